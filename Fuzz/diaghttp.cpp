// Fuzz target for the diagnostic's HTTP reply: the first input byte chooses how many
// split points follow (each two bytes), then the rest is the reply, fed in the pieces
// the split points make, as a server's segments would arrive. The collected reply must
// equal the bytes fed (up to its cap), and a found body must lie inside the reply,
// after a "<body>" and before a "</body>".
#include "Net/DiagLib/DiagHttp.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    size_t splits = data[0] % 8;
    size_t head = 1 + splits * 2;
    if (size < head)
        return 0;
    std::vector<size_t> points;
    size_t bodyBytes = size - head;
    for (size_t i = 0; i < splits; ++i)
        points.push_back(bodyBytes ? ((size_t)data[1 + 2 * i] << 8 | data[2 + 2 * i]) % (bodyBytes + 1) : 0);
    points.push_back(bodyBytes);
    std::sort(points.begin(), points.end());
    const char* reply = (const char*)data + head;
    DiagHttpReply collected;
    size_t at = 0;
    for (size_t point : points) {
        DiagHttpAdd(&collected, reply + at, point - at);
        at = point;
    }
    if (collected.data.size() != std::min(bodyBytes, DIAG_HTTP_REPLY_MAX) ||
        memcmp(collected.data.data(), reply, collected.data.size()) != 0)
        __builtin_trap();
    size_t start = 0, length = 0;
    if (DiagHttpBody(&collected, &start, &length)) {
        if (start < 6 || start + length + 7 > collected.data.size() ||
            collected.data.compare(start - 6, 6, "<body>") != 0 ||
            collected.data.compare(start + length, 7, "</body>") != 0)
            __builtin_trap();
    }
    return 0;
}

// Fuzz target: the natural compare of row texts (names from servers and string files).
//
// The bytes are split at the first 0xFF byte into two strings of little-endian 16-bit
// words, each copied into an exactly sized block ending in its terminator, so a read past
// either terminator is caught. A text compares equal to itself, and swapping the two
// texts turns the answer round.
#include "Engine/Controls/Ctl.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
std::vector<char16_t> Words(const uint8_t* data, size_t size) {
    std::vector<char16_t> words(size / 2 + 1, u'\0');
    for (size_t i = 0; i + 1 < size; i += 2)
        words[i / 2] = (char16_t)(data[i] | data[i + 1] << 8);
    words.back() = u'\0';
    return words;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    const uint8_t* split = size ? (const uint8_t*)memchr(data, 0xFF, size) : nullptr;
    const size_t first = split ? (size_t)(split - data) : size;
    const std::vector<char16_t> a = Words(data, first);
    const std::vector<char16_t> b = split ? Words(split + 1, size - first - 1) : std::vector<char16_t>{u'\0'};
    if (CtlTextSelectableCompare(a.data(), a.data()) != 0 || CtlTextSelectableCompare(b.data(), b.data()) != 0)
        abort();
    const int ab = CtlTextSelectableCompare(a.data(), b.data());
    const int ba = CtlTextSelectableCompare(b.data(), a.data());
    if (ab < -1 || ab > 1 || ab != -ba)
        abort();
    return 0;
}

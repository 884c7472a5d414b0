// Fuzz target for the report mail's reply matcher: the input is a stream of server
// replies; its first byte seeds where the stream is split into receives. The
// matcher must never look past the bytes received: every match is repeated on a
// copy whose unused buffer space holds reply-like bytes, and both must agree.
#include "Game/Main/MainCli.h"

#include <cstdint>
#include <cstring>

namespace {
bool MatchBothWays(ErrSmtpReader* reader, const char* pattern) {
    static ErrSmtpReader s_copy;
    s_copy = *reader;
    for (size_t i = reader->length; i < ERR_SMTP_BUFFER; ++i) {
        reader->buffer[i] = 'x';
        s_copy.buffer[i] = "250 \n"[i % 5];
    }
    bool a = ErrSmtpReaderMatch(reader, pattern);
    bool b = ErrSmtpReaderMatch(&s_copy, pattern);
    if (a != b || reader->length != s_copy.length || reader->length > ERR_SMTP_BUFFER ||
        memcmp(reader->buffer, s_copy.buffer, reader->length) != 0)
        __builtin_trap();
    return a;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    uint32_t seed = data[0];
    ++data;
    --size;
    static ErrSmtpReader s_reader;
    ErrSmtpReaderInit(&s_reader);
    int state = 0;
    size_t at = 0;
    while (at < size) {
        seed = seed * 1103515245u + 12345u;
        size_t chunk = 1 + (seed >> 16) % 600;
        size_t room = 0;
        char* space = ErrSmtpReaderSpace(&s_reader, &room);
        if (room == 0 || space < s_reader.buffer || space + room > s_reader.buffer + ERR_SMTP_BUFFER)
            __builtin_trap();
        if (chunk > room)
            chunk = room;
        if (chunk > size - at)
            chunk = size - at;
        memcpy(space, data + at, chunk);
        ErrSmtpReaderAdded(&s_reader, chunk);
        at += chunk;
        while (MatchBothWays(&s_reader, state == 4 ? "354 " : "2?? "))
            state = state == 5 ? 5 : state + 1;
    }
    return 0;
}

// Fuzz target: ChatCopyNameNoSuffix over random texts and destination sizes. Source
// and destination lie in blocks of their exact sizes, so a read or write beyond
// either is caught; the copy must be terminated within the destination and be a
// prefix of the source.
//
// Input: u8 destination size (0 becomes 1), then the source as UTF-16 units.
#include "Game/Chat/Chat.h"

#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096)
        return 0;
    const unsigned destChars = data[0] ? data[0] : 1;
    const size_t units = (size - 1) / 2;
    std::unique_ptr<char16_t[]> source(new char16_t[units + 1]);
    for (size_t i = 0; i < units; ++i)
        source[i] = (char16_t)(data[1 + 2 * i] | data[2 + 2 * i] << 8);
    source[units] = 0;
    std::unique_ptr<char16_t[]> dest(new char16_t[destChars]);
    ChatCopyNameNoSuffix(dest.get(), source.get(), destChars);
    unsigned n = 0;
    while (n < destChars && dest[n])
        ++n;
    if (n >= destChars)
        __builtin_trap(); // not terminated within the destination
    for (unsigned i = 0; i < n; ++i)
        if (dest[i] != source[i])
            __builtin_trap();
    return 0;
}

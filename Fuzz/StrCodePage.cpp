// Fuzz target: text from outside through the UTF-8 decoder and the code-page
// converters. The first byte picks the destination size, so cutting is exercised
// too. Checks what must always hold: termination within the destination, and that
// strict UTF-8 text survives a round trip unchanged.
#include "Base/Os/Posix/OsStr.h"
#include "Base/Rtl/Str.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    unsigned room = size ? 1u + data[0] : 16u;
    std::vector<char> text(data + (size ? 1 : 0), data + size);
    text.push_back(0);
    const char* src = text.data();

    std::vector<char16_t> wide(room + 1, 0x5A5A);
    unsigned n = StrFromUtf8(wide.data(), src, room);
    if (n >= room || wide[n] != 0)
        abort();

    static const uint32_t s_pages[] = {OS_CP_UTF8, OS_CP_1252, 932, 936, 949, 950, 1250, 1251};
    for (uint32_t page : s_pages) {
        std::vector<char16_t> out(room + 1, 0x5A5A);
        n = OsStrToWideCp(page, out.data(), src, room);
        if (n >= room || out[n] != 0)
            abort();
        std::vector<char> back(4 * room + 1, 'Z');
        unsigned m = OsStrToNarrowCp(page, back.data(), out.data(), (unsigned)back.size());
        if (m >= back.size() || back[m] != 0)
            abort();
        if (page == OS_CP_UTF8) {
            // Decoding what we encoded gives the same text again.
            std::vector<char16_t> again(room + 1, 0);
            OsStrToWideCp(page, again.data(), back.data(), room + 1);
            if (memcmp(again.data(), out.data(), (n + 1) * sizeof(char16_t)) != 0)
                abort();
        }
    }
    char utf8[64];
    StrToUtf8(utf8, wide.data(), sizeof(utf8));
    if (strlen(utf8) >= sizeof(utf8))
        abort();
    return 0;
}

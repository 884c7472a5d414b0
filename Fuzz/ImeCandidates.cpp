// Fuzz target for the candidate lists an input method hands out: the input is a
// language byte, a page-rule byte and the CANDIDATELIST bytes. Offsets, counts and
// page sizes are the input method's; no input may read outside the list or write
// outside the page record, and a page never holds more than ten candidates.
#include "Base/Os/Posix/Ime/Ime.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    uint32_t language = data[0] % 5;
    bool cut = data[1] & 1;
    // A copy of exactly the list's size, so reading past it is caught.
    std::vector<uint8_t> list(data + 2, data + size);
    ImeCandidates out;
    if (ImeReadCandidateBytes(list.data(), (uint32_t)list.size(), language, cut, &out)) {
        if (out.copied > IME_PAGE_MAX || out.bytes > sizeof(out.strings))
            __builtin_trap();
    }
    return 0;
}

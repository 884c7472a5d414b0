// Fuzz target: arbitrary bytes as a Water chunk with its name block, loaded as a map
// does. Input: a byte n (names, at most 63), then n names each as a length byte and
// that many 16-bit characters (a length of 0 gives an empty name, which ends the
// block early), then the chunk body (in an exactly sized block, so a read beyond it is
// caught). Every input must end in a water object or a logged failure: no read
// outside the input, no assertion, no leak.
#include "Base/Rtl/Startup.h"
#include "Engine/Map/Water/WaterLocal.h"
#include "Fuzz/FuzzCheck.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16))
        return 0;
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    const unsigned count = *p++ & 63;
    std::u16string names;
    for (unsigned i = 0; i < count && p < end; ++i) {
        unsigned length = *p++;
        for (; length && end - p >= 2; --length, p += 2) {
            const char16_t c = (char16_t)(p[0] | p[1] << 8);
            names += c ? c : u'?';
        }
        names += u'\0';
    }
    names += u'\0';
    const std::vector<uint8_t> body(p, end);
    const std::vector<char16_t> block(names.begin(), names.end()); // ends exactly after the last NUL
    MapWater* water =
        MapWaterCreateFromData((uint32_t)body.size(), body.data(), count ? block.data() : nullptr, u"fuzz.map");
    if (water) {
        // The copy holds 32 names and the closing empty one, each within the block.
        FuzzCheck(water->noiseNames.Count() >= 2 * 32 + 1);
        FuzzCheck(water->m_reflectQuality <= 1);
    }
    MapWaterDestroy(water);
    return 0;
}

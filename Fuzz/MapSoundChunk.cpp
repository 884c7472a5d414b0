// Fuzz target: arbitrary bytes as a Sound chunk with a fuzzed name block. Input: a byte n
// (names, at most 7), then n names each as a length byte and that many 16-bit characters,
// then the chunk (an exactly sized copy, so a read beyond it is caught). Every input must
// end in an object whose sources have ordered, non-empty radii and names from the block,
// or in a logged failure; either way, once the object is gone no interned name is left:
// no read outside the input, no assertion, no leak.
#include "Base/Rtl/Startup.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/Sound/MapSound.h"
#include "Fuzz/FuzzCheck.h"
#include "Fuzz/FuzzNameBlock.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    return 0;
}

namespace {

bool Listed(const char16_t* name, const std::vector<std::u16string>& list) {
    if (!name)
        return true;
    for (const std::u16string& n : list)
        if (StrCmpI(n.c_str(), name) == 0)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20))
        return 0;
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    std::vector<std::u16string> list;
    const std::u16string names = FuzzReadNameBlock(p, end, 7, &list);
    const std::vector<uint8_t> chunk(p, end);
    const unsigned before = MapSoundNameTableCount();
    MapSound* sound =
        MapSoundCreateFromData((uint32_t)chunk.size(), chunk.empty() ? nullptr : chunk.data(), names.c_str());
    if (sound) {
        FuzzCheck(Listed(sound->defaults.nameA, list) && Listed(sound->defaults.nameB, list));
        for (const MapSoundSource& s : sound->sources) {
            FuzzCheck(s.inner2 > 0 && s.inner2 <= s.middle2 && s.middle2 <= s.outer2);
            FuzzCheck(Listed(s.nameA, list) && Listed(s.nameB, list));
        }
        MapSoundDestroy(sound);
    }
    FuzzCheck(MapSoundNameTableCount() == before);
    return 0;
}

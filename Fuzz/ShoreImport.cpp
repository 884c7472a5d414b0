// Fuzz target: arbitrary bytes as a Shore chunk with a fuzzed name block. Input: a byte
// n (names, at most 7), then n names each as a length byte and that many 16-bit
// characters, then the chunk (an exactly sized copy, so a read beyond it is caught).
// Every input must end in a shore whose chains all have at least 2 points, an opacity
// within 0..1 and a texture name from the block, or in a logged failure: no read
// outside the input, no assertion, no leak.
#include "Base/Rtl/Startup.h"
#include "Engine/Map/Shore/ShrLocal.h"
#include "Fuzz/FuzzCheck.h"
#include "Fuzz/FuzzNameBlock.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20))
        return 0;
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    std::vector<std::u16string> list;
    const std::u16string names = FuzzReadNameBlock(p, end, 7, &list);
    const std::vector<uint8_t> chunk(p, end);
    const float rect[4] = {-6144, -6144, 6144, 6144};
    Shore* shore = ShoreCreateFromData(rect, (uint32_t)chunk.size(), chunk.empty() ? nullptr : chunk.data(),
                                       names.c_str());
    if (shore) {
        for (ShrChain* chain : shore->chains) {
            FuzzCheck(chain->points.Count() >= 2);
            FuzzCheck(chain->opacity >= 0.0f && chain->opacity <= 1.0f);
            bool known = false;
            for (const std::u16string& name : list)
                known |= name == std::u16string(chain->texture.Data());
            FuzzCheck(known);
        }
        ShoreDestroy(shore);
    }
    return 0;
}

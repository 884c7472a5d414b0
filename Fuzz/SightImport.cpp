// Fuzz target: arbitrary bytes (in an exactly sized block) as a map's stripped sight chunk
// to convert, and as a bloated sight chunk to import.
// A refused chunk gives null; one that loads answers thin and wide queries, with state
// changes between them, without reading outside its data or walking without end, and
// every fraction it reports lies in [0, 1).
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Map/Sight/Sight.h"
#include "Fuzz/FuzzCheck.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size ? size : 1]);
    if (size)
        memcpy(exact.get(), data, size);
    // The same bytes as the stripped chunk: its conversion (of a map without props or
    // zones) either refuses them and leaves the buffer alone or gives a chunk that imports.
    TArray<uint8_t> bloated;
    ArrayAdd(&bloated, (uint8_t)0x5A);
    if (StBloatData(nullptr, 0, (uint32_t)size, size ? exact.get() : nullptr, nullptr, nullptr, nullptr, &bloated)) {
        SightData* built = StCreateFromData(nullptr, nullptr, bloated.Count() - 1, bloated.Data() + 1);
        FuzzCheck(built != nullptr);
        StDestroy(built);
    } else {
        FuzzCheck(bloated.Count() == 1);
    }
    SightData* sight = StCreateFromData(nullptr, nullptr, (uint32_t)size, size ? exact.get() : nullptr);
    if (!sight)
        return 0;
    static const float SEGMENTS[][6] = {
        {-100, 0, 0, 100, 0, 0}, {0, -100, 5, 0, 100, 5}, {-50, -50, -50, 50, 50, 50}, {3, 3, 3, 3, 3, 3},
        {1e30f, 0, 0, -1e30f, 0, 0},
    };
    static const float RADII[] = {0, 20, -1};
    for (uint32_t round = 0; round < 3; ++round) {
        for (const float* s : SEGMENTS)
            for (float r : RADII) {
                float fraction = 2;
                if (StQueryLine(sight, s, s + 3, round * 4, &fraction, r))
                    FuzzCheck(fraction >= 0 && fraction < 1);
            }
        StSetPlacementState(sight, round, round % 3);
        StSetPlacementState(sight, 0xFFFFFFFF, 1);
    }
    StDestroy(sight);
    return 0;
}

// Fuzz target: arbitrary bytes as a VisData chunk body of a map of 4 x 4 chunks, loaded
// and then applied to every chunk (and to chunks past the map's edge). Each chunk's
// 256 block tops sit in an exactly sized array, so a write outside them is caught; a
// top may only be raised (made smaller), never lowered; no read outside the input, no
// assertion.
#include "Base/Rtl/Startup.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/MapVis.h"
#include "Fuzz/FuzzCheck.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 22))
        return 0;
    const std::vector<uint8_t> body(data, data + size);
    MapParams params = {};
    params.x0 = params.y0 = -6144.0f;
    params.x1 = params.y1 = 6144.0f;
    MapVisData* visData = MapVisDataLoad(&params, (uint32_t)body.size(), body.empty() ? nullptr : body.data());
    if (!visData)
        return 0;
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 5; ++x) {
            std::vector<MapVisBlock> blocks(256);
            for (unsigned i = 0; i < 256; ++i)
                blocks[i] = MapVisBlock{(float)i - 300.0f, 0.0f};
            const uint32_t coord[2] = {x, y};
            MapVisDataApply(visData, coord, blocks.data());
            for (unsigned i = 0; i < 256; ++i)
                FuzzCheck(!(blocks[i].top > (float)i - 300.0f));
            if (x == 4 || y == 4)
                for (unsigned i = 0; i < 256; ++i)
                    FuzzCheck(blocks[i].top == (float)i - 300.0f);
        }
    MapVisDataFree(visData);
    return 0;
}

// Fuzz target: arbitrary bytes as a map's stripped path chunk, converted over a fixed small
// terrain (64 x 64 samples: a hill, a trench and a cliff) and fixed props (a deck over the
// trench with portals at both ends, a prop of only equal points, an unpaired portal point).
// The start points come from the bytes, so the flood, the trace and the build run on what
// they say. A conversion that succeeds imports; nothing may assert, read outside or leak.
#include "Base/Rtl/Startup.h"
#include "Engine/Map/Path/PathLocal.h"
#include "Engine/Map/Props/PropsLocal.h"
#include "Engine/Map/Services/MapServices.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Startup/WorldStartup.h"
#include "Fuzz/FuzzCheck.h"
#include "Fuzz/FuzzFrames.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

constexpr float kRect[4] = {-3072, -3072, 3072, 3072};

TrnTerrain* s_terrain;
Props* s_props;

void MakeTerrain() {
    s_terrain = TrnCreate(kRect, 0);
    BlockGridCursor<float> cursor;
    for (uint32_t y = 0; y <= 64; ++y)
        for (uint32_t x = 0; x <= 64; ++x) {
            const uint32_t one[4] = {x, y, x + 1, y + 1};
            TrnMapHeightCursor(&cursor, s_terrain, one);
            const double dx = x - 20.0, dy = y - 20.0;
            float h = (float)(-400.0 * std::exp(-(dx * dx + dy * dy) / 40.0)); // a hill (z grows downward)
            if (x >= 30 && x < 33)
                h = 200; // a trench under water
            if (x >= 50)
                h -= 300; // a cliff
            *cursor.cell = h;
        }
}

void AddPoint(float x, float y, uint16_t map, uint32_t flags, uint16_t pair = 0) {
    ArrayAdd(&s_props->collisionPoints, PropCollisionPoint{x, y, 0, map, flags, pair, 0});
}

void MakeProps() {
    s_props = PropsCreate(kRect);
    // A deck across the trench (map 1), its west and east ends portals to the terrain.
    const float x0 = -384, x1 = 288, y0 = 200, y1 = -200;
    AddPoint(x0, y0, 1, 0);
    AddPoint(x1, y0, 1, 0x0C, 1);
    AddPoint(x1, y1, 1, 0);
    AddPoint(x0, y1, 1, 0x0C, 2);
    AddPoint(x0, y0, 1, 2);
    AddPoint(0, 0, 1, 3);
    // Only equal points (map 2).
    AddPoint(1000, 1000, 2, 0);
    AddPoint(1000, 1000, 2, 2);
    const PropPortalPoint portals[] = {{x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}, {0, 0}};
    ArrayAppend(&s_props->portalPoints, portals, 5);
    const uint16_t table[] = {0, 0, 1};
    ArrayAppend(&s_props->layerProps, table, 3);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzFramesStartup(); // the terrain makes its solid texture through the graphics tables
    StartupRun(g_startupWorld, g_startupWorldCount);
    MakeTerrain();
    MakeProps();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    if (!s_terrain)
        LLVMFuzzerInitialize(nullptr, nullptr);
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size ? size : 1]);
    if (size)
        memcpy(exact.get(), data, size);
    // The props' table may or may not announce the equal-points prop's map (bit 0 of the
    // header's sequence number says which).
    ArraySetCount(&s_props->layerProps, size > 5 && (data[5] & 1) ? 3 : 2);
    PathBloatInputs inputs{};
    inputs.level = size ? data[0] % 3 : 0;
    inputs.flags = size > 1 ? data[1] & 1 : 0;
    inputs.terrain = s_terrain;
    inputs.props = s_props;
    memcpy(inputs.mapRect, kRect, sizeof(kRect));
    TArray<uint8_t> out;
    ArrayAdd(&out, (uint8_t)0x5A);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    const int ok = PathBloatData(inputs, (uint32_t)size, size ? exact.get() : nullptr, &progress, &out);
    FuzzCheck(out[0] == 0x5A);
    if (!ok) {
        FuzzCheck(out.Count() == 1);
        return 0;
    }
    const uint32_t guid[4] = {1, 2, 3, 4};
    Path* path = PathCreateFromData(guid, out.Count() - 1, out.Data() + 1, &progress);
    FuzzCheck(path != nullptr);
    PathDestroy(path);
    return 0;
}

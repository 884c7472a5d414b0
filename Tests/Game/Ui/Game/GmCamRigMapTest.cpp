// The camera rig on a map written to a file and loaded through the map facade: a focus
// walks across a terrain ridge and past a wall for ten seconds of frames, and the trace of eye, target
// and fov is the same on two runs and equals the golden text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Sight/Sight.h"
#include "Engine/Map/Terrain/TerrainLocal.h"
#include "Game/Ui/Game/GmApi.h"
#include "Tests/Engine/Map/MapTestFiles.h"
#include "Tests/Fixtures/MapFileWriter.h"
#include "Tests/Fixtures/TerrainChunkWriter.h"
#include "Tests/Support/GoldenFile.h"

namespace GmCamRigMapTestLocal {

// 64 x 64 samples over {-3072, -3072, 3072, 3072}; ground 100 below zero (z down) with a
// ridge 300 high across the middle column, eight samples wide.
float RidgeHeight(unsigned column, unsigned) {
    const float t = 1.0f - std::fabs((float)column - 32.0f) / 4.0f;
    return -100.0f - 300.0f * (t > 0.0f ? t : 0.0f);
}

std::string RidgeTerrain() {
    TerrainBloated t = TerrainBloated::Flat(64, 64, 0);
    size_t i = 0;
    for (unsigned cy = 0; cy < 2; ++cy)
        for (unsigned cx = 0; cx < 2; ++cx)
            for (unsigned r = 0; r < 32; ++r)
                for (unsigned c = 0; c < 32; ++c)
                    t.heights[i++] = RidgeHeight(32 * cx + c, 32 * cy + r);
    return t.Body();
}

// A wall across the walk stands in for a wall prop's solids in the map's sight data: the
// plane x = 600 for |y| <= 300, from the ground up to z = -700.
int Wall(const float from[3], const float to[3], uint32_t, float* fraction, float) {
    const float dx = to[0] - from[0];
    if (dx == 0.0f)
        return 0;
    const float t = (600.0f - from[0]) / dx;
    if (t < 0.0f || t > 1.0f)
        return 0;
    const float y = from[1] + (to[1] - from[1]) * t, z = from[2] + (to[2] - from[2]) * t;
    if (std::fabs(y) > 300.0f || z < -700.0f)
        return 0;
    *fraction = t;
    return 1;
}

class GmCamRigMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        ExeIoInitialize();
        MapFileWriter file;
        file.Header();
        file.Body(MAP_KIND_PARAMS, MapFileWriter::ParamsBody(-3072, -3072, 3072, 3072, 0x03000000));
        file.Body(MAP_KIND_TERRAIN, RidgeTerrain());
        ASSERT_EQ(MapTestCreate("CamRidge.map", file.String()), 1);
        // The profile follows the ground as it is drawn: let the terrain build its
        // detail around the walk as a view from above would.
        TrnTerrain* terrain = (TrnTerrain*)MapGetContext()->terrain;
        ASSERT_TRUE(terrain);
        const float camera[3] = {0, 0, -2000}, look[3] = {0, 10, 0};
        TrnSetBudget(terrain, 2);
        for (unsigned f = 0; f < 50 && (f == 0 || terrain->tasks.total); ++f)
            TrnUpdateFrame(terrain, camera, look, 1);
        GmCamRigSetQueries(nullptr); // the facade
        StSetQuerySeam(Wall);
    }
    void TearDown() override {
        StSetQuerySeam(nullptr);
        MapDestroy();
    }

    // Six hundred frames of 1/60 s; one trace line every fifth frame, floats as hex.
    static std::string Walk() {
        GmCamRig rig;
        GmCamRigReset(&rig, 1.0471976f);
        rig.pitchKind = GM_CAM_PITCH_CURVE;
        rig.goalDistance = 600.0f;
        std::string trace;
        for (int frame = 0; frame < 600; ++frame) {
            const float x = -1500.0f + 5.0f * (float)frame, y = 10.0f;
            const MapPoint at = {x, y, 0, 0};
            const float focus[3] = {x, y, MapGetAltitude(at, 0.0f) - 80.0f};
            const float facing[2] = {1.0f, 0.0f};
            GmCamRigUpdate(&rig, 1.0f / 60.0f, 6.0f, focus, facing, 0.9f);
            if (frame % 5 == 0)
                trace += GoldenLine("%3d eye %a %a %a target %a %a %a fov %a", frame, rig.eye.current[0],
                                    rig.eye.current[1], rig.eye.current[2], rig.target.current[0],
                                    rig.target.current[1], rig.target.current[2], rig.fov.current);
        }
        return trace;
    }
};

TEST_F(GmCamRigMapTest, AWalkOverARidgeTracesTheSameEveryRun) {
    const std::string first = Walk();
    const std::string second = Walk();
    EXPECT_EQ(first, second);
    ExpectSourceFile("Tests/Game/Ui/Game/Golden/CamRidgeWalk.txt", first);
}

} // namespace GmCamRigMapTestLocal

// The visibility grid over loaded maps: level sizes and the 2 x 2 reduction, the sweep
// over flat ground, behind a ridge and out of the map's corner, the conditions that
// redo the height grid and the sweep, and the frustum's cut.
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/MapVis.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Engine/Gr/Gr.h"
#include "Tests/Engine/Gr/GrTestFixture.h"
#include "Tests/Engine/Map/MapTestFiles.h"
#include "Tests/Fixtures/MapFileWriter.h"
#include "Tests/Fixtures/TerrainChunkWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace MapVisTestLocal {

// Samples of a terrain of chunksX x chunksY chunks, height(column, row) with rows from
// the map's high-y edge, in the chunk order the terrain body stores.
TerrainBloated VisTerrain(uint32_t chunksX, uint32_t chunksY, const std::function<float(unsigned, unsigned)>& height) {
    TerrainBloated t = TerrainBloated::Flat(32 * chunksX, 32 * chunksY, 0);
    size_t i = 0;
    for (unsigned cy = 0; cy < chunksY; ++cy)
        for (unsigned cx = 0; cx < chunksX; ++cx)
            for (unsigned r = 0; r < 32; ++r)
                for (unsigned c = 0; c < 32; ++c)
                    t.heights[i++] = height(32 * cx + c, 32 * cy + r);
    return t;
}

bool VisBit(const uint32_t* grid, unsigned wordsPerRow, unsigned x, unsigned y) {
    return (grid[y * wordsPerRow + x / 32] >> (x % 32)) & 1;
}

class MapVisGrid : public GrViewTestBase {
protected:
    void SetUp() override {
        GrViewTestBase::SetUp();
        ExeIoInitialize();
        MapSeamResetAnswers();
    }
    void TearDown() override {
        MapDestroy();
        GrViewTestBase::TearDown();
    }
    // A map of chunksX x chunksY chunks around the origin with the terrain given.
    void Load(uint32_t chunksX, uint32_t chunksY, const TerrainBloated& terrain, const std::string& visData = "") {
        MapFileWriter file;
        file.Header();
        const float hx = 1536.0f * (float)chunksX, hy = 1536.0f * (float)chunksY;
        file.Body(MAP_KIND_PARAMS, MapFileWriter::ParamsBody(-hx, -hy, hx, hy, 0x03000000));
        file.Body(MAP_KIND_TERRAIN, terrain.Body());
        if (!visData.empty())
            file.Body(MAP_KIND_VISDATA, visData);
        ASSERT_EQ(MapTestCreate("Vis.map", file.String()), 1);
    }
    static void Look(const float eye[3], const float target[3], const float up[3], float angle, float depth) {
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, angle, depth, 1.0f, GR_PERSPECTIVE_VERTICAL);
    }
    static int Update(const float eye[3], float waterZ, int* reflection = nullptr) {
        int changed = 0, visible = 0;
        MapVisUpdate(eye, waterZ, &changed, &visible);
        if (reflection)
            *reflection = visible;
        return changed;
    }
    static MapVisTestState State() {
        MapVisTestState state;
        MapVisGetTestState(&state);
        return state;
    }
};

TEST(MapVisLevels, SizesAndThePairReduction) {
    struct Case {
        unsigned level, words, wordsPerRow;
    } cases[] = {{0, 5200, 13}, {1, 1400, 7}, {2, 400, 4}, {3, 100, 2}, {4, 25, 1}};
    for (const Case& c : cases)
        for (uint32_t visType = 0; visType < 2; ++visType) {
            const uint32_t* end = nullptr;
            const uint32_t* words = MapVisGetLevel(visType, c.level, &end);
            EXPECT_EQ(end - words, (ptrdiff_t)c.words) << c.level;
            EXPECT_EQ(c.words, (400u >> c.level) * c.wordsPerRow);
        }
    for (uint32_t v = 0; v < 65536; ++v) {
        const uint16_t r = MapVisPairReduce((uint16_t)v);
        for (unsigned k = 0; k < 16; ++k) {
            const bool want = k < 8 && ((v >> (2 * k)) & 3);
            ASSERT_EQ(((r >> k) & 1) != 0, want) << "value " << v << " bit " << k;
        }
    }
}

TEST(MapVisNoDevice, WithoutADeviceTheSweepStandsUncut) {
    ASSERT_FALSE(GrDeviceIsCreated());
    MapVisReset();
    const float eye[3] = {0, 0, -500};
    int changed = 0, reflection = 0;
    MapVisUpdate(eye, 100, &changed, &reflection);
    EXPECT_EQ(changed, 1);
    const uint32_t* level0 = MapVisGetLevel(0, 0, nullptr);
    const uint32_t* sweep = MapVisGetSweepGrid(0);
    EXPECT_EQ(memcmp(level0, sweep, 400 * 13 * 4), 0);
    EXPECT_NE(sweep[200 * 13 + 6], 0u) << "the ground around the eye is seen";
}

TEST_F(MapVisGrid, FlatGroundSeenFromAboveIsVisibleInTheFrustumAndTheLevelsAreItsReduction) {
    Load(4, 4, VisTerrain(4, 4, [](unsigned, unsigned) { return 0.0f; }));
    // Straight down from high up: the frustum's footprint covers the whole map.
    const float eye[3] = {100, -100, -20000}, target[3] = {100, -100, 0}, up[3] = {0, 1, 0};
    Look(eye, target, up, 1.0f, 40000);
    MapVisReset();
    EXPECT_EQ(Update(eye, 5000), 1);
    const MapVisTestState s = State();
    // The eye is on sample (65, 65) of chunk (2, 2): the map's 128 samples lie at
    // samples 320..447 of the window, blocks 160..223.
    EXPECT_EQ(s.origin[0], -320);
    EXPECT_EQ(s.origin[1], -320);
    const uint32_t* level0 = MapVisGetLevel(0, 0, nullptr);
    for (unsigned y = 1; y < 399; ++y)
        for (unsigned x = 1; x < 399; ++x) {
            const bool inMap = x >= 160 && x < 224 && y >= 160 && y < 224;
            ASSERT_EQ(VisBit(level0, 13, x, y), inMap) << x << ", " << y;
        }
    // Every coarser bit is the OR of the 2 x 2 bits below it, in both grids.
    for (uint32_t visType = 0; visType < 2; ++visType)
        for (unsigned level = 1; level < 5; ++level) {
            const unsigned n = 400 >> level, words = (n + 31) / 32, below = ((800 >> level) + 31) / 32;
            const uint32_t* fine = MapVisGetLevel(visType, level - 1, nullptr);
            const uint32_t* coarse = MapVisGetLevel(visType, level, nullptr);
            for (unsigned y = 0; y < n; ++y)
                for (unsigned x = 0; x < 32 * words; ++x) {
                    const bool want = x < n && (VisBit(fine, below, 2 * x, 2 * y) || VisBit(fine, below, 2 * x + 1, 2 * y) ||
                                                VisBit(fine, below, 2 * x, 2 * y + 1) ||
                                                VisBit(fine, below, 2 * x + 1, 2 * y + 1));
                    ASSERT_EQ(VisBit(coarse, words, x, y), want) << visType << " " << level << " " << x << " " << y;
                }
        }
}

TEST_F(MapVisGrid, ARidgeHidesTheGroundBehindIt) {
    // Flat ground at 0 with a ridge 2,000 units high on sample rows 40..44 across the
    // whole map. The eye stands 300 units up at sample row 100, column 64.
    Load(4, 4, VisTerrain(4, 4, [](unsigned, unsigned r) { return r >= 40 && r <= 44 ? -2000.0f : 0.0f; }));
    const float eye[3] = {0.0f + 48.0f, -6144.0f + 96.0f * 27.5f, -300.0f}; // sample (64, 100)
    const float target[3] = {eye[0], eye[1] + 100, eye[2]}, up[3] = {0, 0, -1};
    Look(eye, target, up, 1.0f, 40000);
    MapVisReset();
    Update(eye, 5000);
    const MapVisTestState s = State();
    // Window origin (-320, -288): the camera is block (192, 194) and map row r is
    // window sample 288 + r. Block rows 164 and 165 lie on the ridge (bottom -2,000),
    // 163 and 166 straddle its edges (top -2,240, bottom 0). From e = -350 the line
    // over the ridge falls 1,650 / 29 per block row beyond row 165: -2,056.9 at 164
    // and -2,113.8 at 163 are still below the straddling tops, -2,170.7 at 162 is
    // above the ground's top of -240, so rows 162 and beyond are hidden.
    ASSERT_EQ(s.cameraBlock[0], 192u);
    ASSERT_EQ(s.cameraBlock[1], 194u);
    const uint32_t* sweep = MapVisGetSweepGrid(0);
    struct Case {
        unsigned y;
        bool visible;
    } cases[] = {{193, true}, {180, true}, {166, true}, {165, true}, {164, true},
                 {163, true}, {162, false}, {150, false}, {144, false}};
    for (unsigned x : {170u, 192u, 215u})
        for (const Case& c : cases)
            EXPECT_EQ(VisBit(sweep, 13, x, c.y), c.visible) << "block " << x << ", " << c.y;
}

TEST_F(MapVisGrid, ACameraInTheCornerMarksTheReflectionThroughTheGroundOutsideTheMap) {
    Load(4, 4, VisTerrain(4, 4, [](unsigned, unsigned) { return 0.0f; }));
    const float eye[3] = {-6144, 6144, -400}, target[3] = {-6000, 6000, 0}, up[3] = {0, 0, -1};
    Look(eye, target, up, 1.0f, 40000);
    MapVisReset();
    Update(eye, 100); // the water lies below the ground everywhere in the map
    const MapVisTestState s = State();
    EXPECT_EQ(s.origin[0], -384);
    EXPECT_EQ(s.origin[1], -384);
    const uint32_t* normal = MapVisGetSweepGrid(0);
    const uint32_t* reflect = MapVisGetSweepGrid(1);
    bool outside = false, inside = false, normalOutside = false;
    for (unsigned y = 1; y < 399; ++y)
        for (unsigned x = 1; x < 399; ++x) {
            const bool inMap = x >= 192 && x < 256 && y >= 192 && y < 256;
            (inMap ? inside : outside) |= VisBit(reflect, 13, x, y);
            normalOutside |= !inMap && VisBit(normal, 13, x, y);
        }
    EXPECT_TRUE(outside) << "rays looking down into the no-ground blocks mark them";
    EXPECT_FALSE(inside) << "the water is below the ground";
    EXPECT_FALSE(normalOutside);
    EXPECT_EQ(MapVisGetBlock(191, 200)->top, MAP_VIS_NO_GROUND);
    EXPECT_EQ(MapVisGetBlock(0, 200)->top, -std::numeric_limits<float>::infinity());
}

TEST_F(MapVisGrid, WhatRedoesTheSweepAndTheHeightGrid) {
    // 28 chunks across: a one-chunk move brings in one column of four chunks.
    Load(28, 4, VisTerrain(28, 4, [](unsigned, unsigned) { return 0.0f; }));
    const float up[3] = {0, 0, -1};
    float eye[3] = {1000, 0, -500};
    const float target[3] = {1000, 100, 0};
    Look(eye, target, up, 1.0f, 40000);
    MapVisReset();
    Update(eye, 0);
    const MapVisTestState first = State();
    EXPECT_EQ(first.slotRefills, 4u * 25u) << "25 chunk columns of the map in the window";
    struct Step {
        const char* what;
        float dx, dz, water;
        int changed;
        unsigned sweeps, builds, refills; // added by the step
    } steps[] = {
        {"the same eye", 0, 0, 0, 0, 0, 0, 0},
        {"moving down", 0, 400, 0, 0, 0, 0, 0},
        {"rising 50 above the last sweep point", 0, -450, 0, 0, 0, 0, 0},
        {"rising more than 50", 0, -1, 0, 1, 1, 0, 0},
        {"the water alone", 0, 0, 10, 1, 1, 0, 0},
        {"one block across", 192, 0, 10, 1, 1, 0, 0},
        {"one chunk across", 3072, 0, 10, 1, 1, 1, 4},
        {"back again", -3072, 0, 10, 1, 1, 1, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const MapVisTestState before = State();
        eye[0] += step.dx;
        eye[2] += step.dz;
        EXPECT_EQ(Update(eye, step.water), step.changed);
        const MapVisTestState after = State();
        EXPECT_EQ(after.sweeps - before.sweeps, step.sweeps);
        EXPECT_EQ(after.heightGridBuilds - before.heightGridBuilds, step.builds);
        EXPECT_EQ(after.slotRefills - before.slotRefills, step.refills);
    }
}

TEST_F(MapVisGrid, WithNoWaterInViewTheReflectionLevelIsEmptyAndTheMapSkipsTheWater) {
    // Ground 100 units above the water; the view looks down inside the map.
    Load(4, 4, VisTerrain(4, 4, [](unsigned, unsigned) { return -100.0f; }));
    const float eye[3] = {0, 0, -1500}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    Look(eye, target, up, 0.5f, 2000);
    MapContext* map = MapGetContext();
    ASSERT_TRUE(map);
    map->viewFlags = 0xFFFFFFFF;
    MapUpdate(0.1f, eye, target, up, nullptr);
    MapUpdate(0.1f, eye, target, up, nullptr); // the first update shows every cell
    const uint32_t* end = nullptr;
    const uint32_t* words = MapVisGetLevel(1, 4, &end);
    for (const uint32_t* w = words; w < end; ++w)
        EXPECT_EQ(*w, 0u);
    EXPECT_EQ(map->viewFlags & 2, 0u);
    EXPECT_NE(MapVisGetLevel(0, 4, nullptr)[12] & (1u << 12), 0u) << "the ground under the eye is seen";
}

TEST_F(MapVisGrid, TogglingVisDataRestoresTheDefaultAllowance) {
    // A VisData chunk with no records and an allowance of 100.
    std::string body = "VISD" + MapFileWriter::Le32(0);
    const float allowance = 100;
    uint32_t bits;
    memcpy(&bits, &allowance, 4);
    body += MapFileWriter::Le32(bits) + MapFileWriter::Le32(64);
    for (unsigned i = 0; i < 16; ++i)
        body += MapFileWriter::Le32(0xFFFFFFFF);
    Load(4, 4, VisTerrain(4, 4, [](unsigned, unsigned) { return 0.0f; }), body);
    EXPECT_EQ(State().heightAllowance, 100.0f);
    const uint32_t used = State().visDataUsed;
    MapVisToggleVisData();
    EXPECT_EQ(State().heightAllowance, 240.0f);
    EXPECT_NE(State().visDataUsed, used);
    MapVisToggleVisData();
    EXPECT_EQ(State().visDataUsed, used);
}

TEST_F(MapVisGrid, TheDebugPictureShowsGroundWaterAndHiddenBlocks) {
    // The west half stands 100 above the water, the east half lies 100 below it.
    Load(4, 4, VisTerrain(4, 4, [](unsigned c, unsigned) { return c < 64 ? -100.0f : 100.0f; }));
    const float eye[3] = {100, -100, -20000}, target[3] = {100, -100, 0}, up[3] = {0, 1, 0};
    Look(eye, target, up, 1.0f, 40000);
    MapVisReset();
    Update(eye, 0);
    MapVisDebugDraw();
    const uint16_t* image = MapVisDebugImage();
    // Map blocks are pixels 160..223; a block takes the colour of its last sample.
    EXPECT_EQ(image[170 * 256 + 200], 0x3391) << "below the water";
    EXPECT_NE(image[170 * 256 + 170], 0x3391) << "above the water: the tile's colour";
    EXPECT_NE(image[170 * 256 + 191], 0x3391) << "block 31: samples 62 and 63";
    EXPECT_EQ(image[170 * 256 + 192], 0x3391) << "block 32: samples 64 and 65";
    // Outside the map: clear at level 0 and at level 4, so dimmed twice.
    EXPECT_EQ(image[10 * 256 + 10], MapVisDebugDim(MapVisDebugDim(0x5555)));
    struct Case {
        uint16_t in, out;
    } cases[] = {{0xFFFF, 0x7BEF}, {0x5555, 0x3A49}, {0x0000, 0x0000}, {0xF800, 0x38E3}};
    for (const Case& c : cases)
        EXPECT_EQ(MapVisDebugDim(c.in), c.out) << std::hex << c.in;
    // The boxes of the 32 x 32 blocks around the camera's, 12 lines of 3 vertices each.
    EXPECT_EQ(MapVisDebugLineVertexCount(), 32u * 32u * 36u);
    TArray<HGrModel> lines;
    MapVisDebugAddLineModel(&lines);
    EXPECT_EQ(lines.Count(), 1u);
    TArray<HGrModel> models;
    MapVisDebugAddImageModel(&models);
    EXPECT_EQ(models.Count(), 1u);
    MapVisDebugDraw(); // the next frame keeps the model
    TArray<HGrModel> again;
    MapVisDebugAddImageModel(&again);
    EXPECT_EQ(again.Count() ? again[0] : nullptr, models[0]);
    MapVisDebugRelease();
}

} // namespace MapVisTestLocal

// The zone map's windows: where each level's window is centred after steps and jumps of
// the eye, the target kept or refreshed, windows moved along a path holding exactly what
// a direct jump gives (no cell filled twice, no record lost from the pools), the gather
// of the visible cells from the visibility bitmaps, and the stale-list check of a render.
#include "Tests/Engine/Map/Zones/ZnTestWorld.h"

#include "Engine/Map/Map.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace ZnMapTestLocal {

using namespace IZones;

const MapParams kWide = {-24576, -24576, 24576, 24576, 0, {0, 0, 0, 0}};

// The eye over the middle of sample cell (x, y).
void EyeAt(ZoneSet* set, int32_t x, int32_t y, float targetDy = 1000) {
    const float eye[3] = {(float)x * 96 + 48, (float)y * 96 + 48, -800};
    const float target[3] = {eye[0], eye[1] + targetDy, -200};
    ZnUpdate(set, eye, target);
}

int32_t CentreX(const ZoneSet* set, unsigned level) {
    return set->m_map.m_levels[level].active[0] + (int32_t)LevelHalfSize(1, level);
}

TEST(ZnWindows, LevelZeroStepsTruncateTowardZeroAndJumpsRoundDown) {
    struct Case {
        const char* what;
        std::vector<int32_t> path; // sample cells along x
        int32_t level0;
    } cases[] = {
        {"small steps to -5 centre on -4", {0, -1, -2, -3, -4, -5}, -4},
        {"a jump to -5 centres on -8", {100, -5}, -8},
        {"32 cells is a step: -1 to -33 centres on -32", {-1, -33}, -32},
        {"33 cells is a jump: -1 to -34 centres on -36", {-1, -34}, -36},
        {"positive cells round down either way", {0, 7}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZoneSet* set = ZnCreate(&kWide, 0);
        for (int32_t x : c.path)
            EyeAt(set, x, 0);
        EXPECT_EQ(CentreX(set, 0), c.level0);
        for (unsigned level = 1; level < ZONE_LEVEL_COUNT; ++level)
            EXPECT_EQ(CentreX(set, level), c.path.back() >> level) << level;
        ZnDestroy(set);
    }
}

TEST(ZnWindows, AMovingEyeKeepsTheTargetAndAStillOneTakesTheNew) {
    ZoneSet* set = ZnCreate(&kWide, 0);
    const float eye[3] = {100, 100, -500}, first[3] = {100, 900, 0};
    ZnUpdate(set, eye, first);
    const float moved[3] = {300, 100, -500}, second[3] = {300, 2000, 0};
    ZnUpdate(set, moved, second);
    EXPECT_EQ(set->m_map.m_target[1], 0.0f) << "a frame that moves the eye keeps the target it had";
    EXPECT_EQ(set->m_map.m_propsInvalid, 0u);
    ZnUpdate(set, moved, second);
    EXPECT_EQ(set->m_map.m_target[1], 2000.0f) << "a still eye takes the new target";
    EXPECT_NEAR(set->m_map.m_viewDist, std::sqrt(1900.0f * 1900 + 500 * 500), 0.01f);
    ZnDestroy(set);
}

// ---- windows along a path ------------------------------------------------------------------------
const MapParams kNarrow = {-3072, -12288, 3072, 12288, 0, {0, 0, 0, 0}};

ZoneChunkWriter Cover() {
    ZoneChunkWriter w;
    ZoneDefSpec d;
    ZoneLayerSpec grass, stone, bush, rock, tree;
    grass.radius = 4;
    grass.models = {u"grass.mdl"};
    stone.radius = 12;
    stone.models = {u"stone.mdl"};
    bush.radius = 30;
    bush.models = {u"bush.mdl"};
    rock.radius = 50;
    rock.models = {u"rock.mdl"};
    tree.radius = 100;
    tree.spacing = 40;
    tree.models = {u"tree.mdl"};
    d.layers = {grass, stone, bush, rock, tree};
    w.defs = {d};
    w.clusterIndices = {0};
    w.clusterCodes = {2};
    ZoneSpec z;
    z.defId = 1;
    z.seed = 11;
    z.vertices = {{-3000, -12000}, {-3000, 12000}, {3000, 12000}, {3000, -12000}};
    w.zones = {z};
    return w;
}

struct CoverWorld {
    explicit CoverWorld(const MapParams& params) {
        set = ZnTestZoneSet(Cover(), params);
        terrain = ZnTestTerrain(params, [](uint32_t x, uint32_t y) { return -150.0f - (float)((x * 7 + y * 3) % 40); });
        if (set)
            ZnSetTerrain(set, terrain);
    }
    ~CoverWorld() {
        if (set)
            ZnDestroy(set);
        TrnDestroy(terrain);
    }
    ZoneSet* set = nullptr;
    TrnTerrain* terrain = nullptr;
};

std::vector<std::string> AllLevels(ZoneSet* set) {
    std::vector<std::string> out;
    for (unsigned level = 0; level < ZONE_LEVEL_COUNT; ++level) {
        const std::vector<std::string> text = ZnTestLevelText(set, level);
        out.insert(out.end(), text.begin(), text.end());
    }
    return out;
}

// Every record of every pool is either held by a cell or in a free run.
void ExpectPoolsAccountedFor(ZoneSet* set) {
    CMap& map = set->m_map;
    for (unsigned n = 1; n <= SLOTS_PER_CHUNK; ++n) {
        unsigned held = 0, free = 0;
        for (unsigned level = 0; level < ZONE_LEVEL_COUNT; ++level)
            for (uint32_t word : map.m_levels[level].cells)
                held += (word >> 29) == n;
        for (uint32_t run = map.m_freeHead[n - 1]; run != ZONE_NO_RUN;
             run = (uint32_t)map.m_props[n - 1].Data()[run].model) {
            ASSERT_LT(run, map.m_props[n - 1].Count());
            ++free;
            ASSERT_LE(free, map.m_props[n - 1].Count());
        }
        EXPECT_EQ((held + free) * n, map.m_props[n - 1].Count()) << "runs of " << n;
    }
}

TEST(ZnWindows, APathOfMovesHoldsWhatAJumpThereHolds) {
    // The narrow map clips levels 1 to 4 on both sides across x: a diagonal move changes
    // only their rows, and level 0's columns on one side.
    struct Step {
        int32_t x, y;
    };
    const Step path[] = {{0, -120}, {1, -119}, {3, -110}, {-2, -100}, {10, -60}, {-20, -20}, {20, 25},
                         {5, 90},   {6, 91},   {2, 60},   {30, 126},  {3, 40},   {4, 44}};
    CoverWorld walker(kNarrow), jumper(kNarrow);
    ASSERT_TRUE(walker.set && jumper.set);
    for (const Step& s : path) {
        EyeAt(walker.set, s.x, s.y);
        ExpectPoolsAccountedFor(walker.set);
    }
    EyeAt(jumper.set, path[std::size(path) - 1].x, path[std::size(path) - 1].y);
    const std::vector<std::string> held = AllLevels(walker.set);
    EXPECT_GT(held.size(), 1000u);
    EXPECT_EQ(held, AllLevels(jumper.set));
    for (unsigned level = 0; level < ZONE_LEVEL_COUNT; ++level)
        EXPECT_EQ(0, memcmp(walker.set->m_map.m_levels[level].active, jumper.set->m_map.m_levels[level].active,
                            sizeof(int32_t) * 4))
            << level;
}

TEST(ZnWindows, ARenderWithStaleListsIsReported) {
    ZoneSet* set = ZnCreate(&kWide, 0);
    TArray<HGrModel> models;
    EXPECT_ASSERT_DEATH(ZnRender(set, 0, 0.1f, 1, 1, &models), "!m_propsInvalid");
    ZnDestroy(set);
}

// ---- gather ---------------------------------------------------------------------------------------
const MapParams kSmall = {-6144, -6144, 6144, 6144, 0, {0, 0, 0, 0}};

class ZnGatherTest : public ::testing::Test {
protected:
    void SetUp() override { MapSeamResetVis(); }
    void TearDown() override { MapSeamResetVis(); }
};

unsigned Records(ZoneSet* set, unsigned level) {
    unsigned n = 0;
    const LevelWindow& w = set->m_map.m_levels[level];
    for (int32_t cy = w.active[1]; cy < w.active[3]; ++cy)
        for (int32_t cx = w.active[0]; cx < w.active[2]; ++cx)
            n += (unsigned)ZnTestCell(set, level, cx, cy).size();
    return n;
}

std::map<unsigned, unsigned> ByLevel(const TArray<Prop*>& list) {
    std::map<unsigned, unsigned> out;
    for (const Prop* p : list)
        ++out[p->mipLevel];
    return out;
}

TEST_F(ZnGatherTest, EachLevelReadsTheVisibilityLevelBelowIt) {
    CoverWorld world(kSmall);
    ASSERT_TRUE(world.set);
    EyeAt(world.set, 0, 0);
    const CMap& map = world.set->m_map;
    std::map<unsigned, unsigned> all;
    for (unsigned level = 1; level < ZONE_LEVEL_COUNT; ++level)
        if (unsigned n = Records(world.set, level))
            all[level] = n;
    ASSERT_EQ(all.size(), 4u) << "every level holds instances";
    EXPECT_EQ(ByLevel(map.m_visibleProps[0]), all);
    EXPECT_EQ(ByLevel(map.m_visibleProps[1]), all);
    const unsigned clusters = map.m_visibleClusters[0].Count();
    EXPECT_GT(clusters, 0u);
    EXPECT_EQ(map.m_visibleClusters[1].Count(), clusters);

    // The normal bitmap of vis level 1 cleared: level-2 props and the clusters leave the
    // normal lists only.
    for (uint32_t row = 0; row < 200; ++row)
        for (uint32_t column = 0; column < 200; ++column)
            MapSeamSetVisBit(0, 1, column, row, false);
    EyeAt(world.set, 0, 0, 1200); // a new target marks the lists stale
    std::map<unsigned, unsigned> less = all;
    less.erase(2);
    EXPECT_EQ(ByLevel(map.m_visibleProps[0]), less);
    EXPECT_EQ(ByLevel(map.m_visibleProps[1]), all);
    EXPECT_EQ(map.m_visibleClusters[0].Count(), 0u);
    EXPECT_EQ(map.m_visibleClusters[1].Count(), clusters);
}

TEST_F(ZnGatherTest, OneVisibleBitShowsItsOneCell) {
    CoverWorld world(kSmall);
    ASSERT_TRUE(world.set);
    for (uint32_t row = 0; row < 50; ++row)
        for (uint32_t column = 0; column < 50; ++column)
            MapSeamSetVisBit(0, 3, column, row, false);
    // The eye's terrain chunk (column 2 from the left, row 1 from the top) is the 13th of
    // the visibility window's 25 across and down, so the window starts at x = -36864 and
    // y = 39936 (rows run downward); vis-level-3 bit (25, 24), 1,536 units a bit, covers
    // [1536, 3072)^2: level-4 cell (1, 1).
    MapSeamSetVisBit(0, 3, 25, 24, true);
    EyeAt(world.set, 0, 0);
    const std::vector<Prop> cell = ZnTestCell(world.set, 4, 1, 1);
    ASSERT_FALSE(cell.empty());
    std::vector<std::string> seen, expected;
    for (const Prop* p : world.set->m_map.m_visibleProps[0])
        if (p->mipLevel == 4)
            seen.push_back(ZnTestRecordText(*p));
    for (const Prop& p : cell)
        expected.push_back(ZnTestRecordText(p));
    EXPECT_EQ(seen, expected);
}

} // namespace ZnMapTestLocal

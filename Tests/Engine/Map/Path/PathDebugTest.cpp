// The wall drawing: which stretches of the trapezoids' outlines it draws, and the model's
// life (built on the first toggle, closed on the second and with the path object).
#include "Engine/Map/Path/PathLocal.h"

#include "Tests/Engine/Gr/GrTestFixture.h"
#include "Tests/Engine/Map/Path/PathTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>

namespace PathDebugTestLocal {

namespace {

typedef std::array<float, 4> Stretch;

std::vector<Stretch> Walls(Path* path) {
    std::vector<PathWallStretch> walls;
    PathCollectWalls(path, &walls);
    std::vector<Stretch> out;
    for (const PathWallStretch& w : walls)
        out.push_back({w.x0, w.y0, w.x1, w.y1});
    std::sort(out.begin(), out.end());
    return out;
}

// Trapezoid 0 (0..100 x 0..50) under two neighbours that cover its top at 0..30 and 60..100.
PcwPlane TwoAboveWithAGap() {
    PcwPlane plane;
    plane.rootKind = 1;
    plane.vertices = {{0, 50}};
    plane.yNodes = {{0, PCW_NONE, PCW_NONE}};
    PcwTrapezoid below = PcwRect(0, 0, 100, 50);
    below.above[0] = 1;
    below.above[1] = 2;
    PcwTrapezoid west = PcwRect(0, 50, 30, 80), east = PcwRect(60, 50, 100, 80);
    west.below[0] = east.below[0] = 0;
    plane.yNodes[0].child1 = PcwAddBoxedTrapezoid(&plane, below);
    plane.yNodes[0].child0 = PcwAddBoxedTrapezoid(&plane, west);
    PcwAddBoxedTrapezoid(&plane, east);
    return plane;
}

} // namespace

TEST(PathWalls, UncoveredStretchesAndSidesWithoutPortals) {
    PathOwner gap(PathImportBytes(PcwBloated(PathOnePlaneChunk(TwoAboveWithAGap()))));
    ASSERT_TRUE(gap.path);
    EXPECT_EQ(Walls(gap.path), (std::vector<Stretch>{
                                   {0, 0, 0, 50},     // trapezoid 0's west side
                                   {0, 0, 100, 0},    // its bottom, nothing below
                                   {0, 50, 0, 80},    // the west neighbour's sides
                                   {0, 80, 30, 80},   // and tops
                                   {30, 50, 30, 80},  //
                                   {30, 50, 60, 50},  // the gap between the neighbours
                                   {60, 50, 60, 80},  // the east neighbour
                                   {60, 80, 100, 80}, //
                                   {100, 0, 100, 50}, // trapezoid 0's east side
                                   {100, 50, 100, 80},
                               }));
    // Two planes joined by a portal: the shared side is drawn by neither.
    PathOwner portals(PathImportBytes(PcwBloated(PcwPortalPlanes())));
    ASSERT_TRUE(portals.path);
    const std::vector<Stretch> walls = Walls(portals.path);
    EXPECT_EQ(std::count(walls.begin(), walls.end(), Stretch{100, 0, 100, 100}), 0);
    EXPECT_EQ(walls.size(), 6u) << "the other three sides of each square";
}

class PathWallModel : public GrViewTestBase {};

TEST_F(PathWallModel, ToggleBuildsOnceAndClosesAndTheRenderListGetsIt) {
    PathOwner path(PathImportBytes(PcwBloated(PathOnePlaneChunk(TwoAboveWithAGap()))));
    ASSERT_TRUE(path.path);
    const unsigned handles = HandleGetAllocCount();
    TArray<HGrModel> models;
    PathAddDebugModel(path.path, &models);
    EXPECT_EQ(models.Count(), 0u) << "nothing before the first toggle";
    PathToggleDebugModel(path.path, 0xFF00FF00);
    ASSERT_TRUE(path->debugModel);
    PathAddDebugModel(path.path, &models);
    ASSERT_EQ(models.Count(), 1u);
    EXPECT_EQ(models[0], path->debugModel);
    PathToggleDebugModel(path.path, 0xFF00FF00);
    EXPECT_FALSE(path->debugModel);
    EXPECT_EQ(HandleGetAllocCount(), handles) << "no handle left";
    // A path object ended with its drawing shown closes it too.
    PathToggleDebugModel(path.path, 0xFFFF0000);
    EXPECT_TRUE(path->debugModel);
    PathDestroy(path.path);
    path.path = nullptr;
    EXPECT_EQ(HandleGetAllocCount(), handles);
    // No planes: nothing to draw, no model.
    const float seeds[1][2] = {{0, 0}};
    PathOwner points(PathCreateFromPoints(nullptr, 1, seeds));
    PathToggleDebugModel(points.path, 0xFF00FF00);
    EXPECT_FALSE(points->debugModel);
}

} // namespace PathDebugTestLocal

// The straight walk on writer-made planes: the end point's rule, the direction kept off
// the axes, stopping at and sliding along walls, leaving through the point where two
// neighbours meet, portals (open, closed, unpaired, slid through at a corner), the output
// limit, and the crossing, slide and boundary limits with their once-per-run message.
#include "Engine/Map/Path/PathLocal.h"

#include "Tests/Engine/Map/Path/PathTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include <array>
#include <cmath>

namespace PathWalkTestLocal {

namespace {

struct Walk {
    int result;
    std::vector<MapPoint> points;
};

Walk WalkOn(Path* path, MapPoint start, float dx, float dy, float distance, uint32_t mode, unsigned maxCount = 16) {
    std::vector<MapPoint> out(maxCount);
    unsigned count = 99;
    const float direction[2] = {dx, dy};
    const int result = PathWalkDirect(path, start, direction, distance, mode, maxCount, &count, out.data());
    out.resize(count);
    return {result, out};
}

// A walk that reaches a step limit fails with no points; the limit's message is logged
// by the first such walk after a reset and by no later one.
void ExpectLimitFailsLoggedOnce(Path* path, MapPoint start, float dx, float dy, float distance, uint32_t mode,
                                const char* message) {
    PathWalkResetMessages();
    for (int run = 0; run < 2; ++run) {
        PathLines lines;
        const Walk w = WalkOn(path, start, dx, dy, distance, mode);
        EXPECT_EQ(w.result, 0);
        EXPECT_TRUE(w.points.empty());
        EXPECT_EQ(lines.SeveritiesOf(message).size(), run == 0 ? 1u : 0u) << run;
    }
}

// Trapezoid 0 (0..20 x 0..10) with two above neighbours meeting at x = 10: 1 west, 2 east.
PcwPlane TwoAbove() {
    PcwPlane plane;
    plane.rootKind = 1;
    plane.vertices = {{0, 10}, {10, 20}, {10, 10}};
    plane.yNodes = {{0, PCW_NONE, PCW_NONE}};
    plane.xNodes = {{1, 2, PCW_NONE, PCW_NONE}};
    PcwTrapezoid below = PcwRect(0, 0, 20, 10);
    below.above[0] = 1;
    below.above[1] = 2;
    plane.yNodes[0].child1 = PcwAddBoxedTrapezoid(&plane, below);
    PcwTrapezoid west = PcwRect(0, 10, 10, 20), east = PcwRect(10, 10, 20, 20);
    west.below[0] = east.below[0] = 0;
    plane.xNodes[0].child0 = PcwAddBoxedTrapezoid(&plane, west);
    plane.xNodes[0].child1 = PcwAddBoxedTrapezoid(&plane, east);
    plane.yNodes[0].child0 = PcwX(0);
    return plane;
}

TEST(PathWalk, EndsStopsAndSlidesAsComputedByHand) {
    PathOwner square(PathImportBytes(PcwBloated(PathOnePlaneChunk(PcwSquarePlane(-2000, -2000, 2000, 2000)))));
    ASSERT_TRUE(square.path);
    float* rect = square->staticData->mapRect;
    rect[0] = rect[1] = -10;
    rect[2] = rect[3] = 10;
    struct Case {
        const char* what;
        MapPoint start;
        float dx, dy, distance;
        uint32_t mode;
        std::vector<std::array<float, 2>> expected;
    } cases[] = {
        {"length 0 inside the grown rectangle", PathPointAt(1000, 0), 1, 0, 0, 1, {{1000, 0}}},
        {"length 0 outside the grown rectangle", PathPointAt(1500, 0), 1, 0, 0, 1, {}},
        {"along x, east", PathPointAt(0, 0), 1, 0, 50, 1, {{50 * 0.999999f, 50 * 0.001f}}},
        {"along x, west", PathPointAt(0, 0), -1, 0, 50, 1, {{-50 * 0.999999f, 50 * 0.001f}}},
        {"along y, south", PathPointAt(0, 0), 0, -1, 50, 1, {{50 * 0.001f, -50 * 0.999999f}}},
        {"into the north wall, stopping", PathPointAt(0, 1700), 0.6f, 0.8f, 1000, 1, {{225, 2000}}},
        {"into the north wall, sliding east", PathPointAt(0, 1700), 0.6f, 0.8f, 500, 0, {{225, 2000}, {350, 2000}}},
        {"sliding into the corner", PathPointAt(1700, 1700), 0.6f, 0.8f, 1000, 0, {{1925, 2000}, {2000, 2000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Walk w = WalkOn(square.path, c.start, c.dx, c.dy, c.distance, c.mode);
        EXPECT_EQ(w.result, 1);
        ASSERT_EQ(w.points.size(), c.expected.size());
        for (size_t i = 0; i < w.points.size(); ++i) {
            EXPECT_NEAR(w.points[i].x, c.expected[i][0], 0.01f) << i;
            EXPECT_NEAR(w.points[i].y, c.expected[i][1], 0.01f) << i;
            EXPECT_EQ(w.points[i].plane, 0u);
            EXPECT_EQ(w.points[i].pathHint, 1u);
        }
    }
    // A start that cannot be located: success without points.
    const Walk lost = WalkOn(square.path, PathPointAt(5000, 5000), 1, 0, 10, 1);
    EXPECT_EQ(lost.result, 1);
    EXPECT_TRUE(lost.points.empty());
}

TEST(PathWalk, LeavingWhereTwoAboveNeighboursMeet) {
    PathOwner path(PathImportBytes(PcwBloated(PathOnePlaneChunk(TwoAbove()))));
    ASSERT_TRUE(path.path);
    // Both walks leave the lower trapezoid exactly at (10, 10).
    const Walk east = WalkOn(path.path, PathPointAt(6.25f, 5), 0.6f, 0.8f, 10, 1);
    ASSERT_EQ(east.points.size(), 1u);
    EXPECT_EQ(east.points[0].pathHint, PathHintOf(&path.Plane(0).trapezoids[2]));
    const Walk west = WalkOn(path.path, PathPointAt(13.75f, 5), -0.6f, 0.8f, 10, 1);
    ASSERT_EQ(west.points.size(), 1u);
    EXPECT_EQ(west.points[0].pathHint, PathHintOf(&path.Plane(0).trapezoids[1]));
}

TEST(PathWalk, PortalsOpenClosedAndUnpaired) {
    PathOwner open(PathImportBytes(PcwBloated(PcwPortalPlanes())));
    ASSERT_TRUE(open.path);
    const Walk across = WalkOn(open.path, PathPointAt(50, 50), 1, 0, 100, 1);
    ASSERT_EQ(across.points.size(), 2u);
    EXPECT_NEAR(across.points[0].x, 100, 0.001f);
    EXPECT_EQ(across.points[0].plane, 1u) << "the crossing point carries the target plane";
    EXPECT_EQ(across.points[1].plane, 1u);
    EXPECT_NEAR(across.points[1].x, 150, 0.01f);

    const Walk first = WalkOn(open.path, PathPointAt(50, 50), 1, 0, 100, 1, 1);
    ASSERT_EQ(first.points.size(), 1u) << "maxCount 1 holds only the first bend";
    EXPECT_NEAR(first.points[0].x, 100, 0.001f);

    open->planeFlags[1] = PATH_PLANE_CLOSED;
    const Walk closed = WalkOn(open.path, PathPointAt(50, 50), 1, 0, 100, 1);
    ASSERT_EQ(closed.points.size(), 1u);
    EXPECT_NEAR(closed.points[0].x, 100, 0.001f);
    EXPECT_EQ(closed.points[0].plane, 0u) << "a closed plane is a wall";

    PathOwner unpaired(PathImportBytes(PcwBloated(PcwPortalPlanes(6))));
    ASSERT_TRUE(unpaired.path);
    const Walk wall = WalkOn(unpaired.path, PathPointAt(50, 50), 1, 0, 100, 1);
    ASSERT_EQ(wall.points.size(), 1u);
    EXPECT_EQ(wall.points[0].plane, 0u) << "a portal without a pair is a wall";
}

TEST(PathWalk, CrossingAndSlideLimitsFailOnceLogged) {
    // 600 stacked trapezoids one unit high.
    PcwPlane plane;
    plane.rootKind = 1;
    for (int i = 0; i < 600; ++i) {
        PcwTrapezoid z = PcwRect(0, (float)i, 100, (float)i + 1);
        if (i)
            z.below[0] = i - 1;
        if (i < 599)
            z.above[0] = i + 1;
        if (i == 0)
            PcwAddBoxedTrapezoid(&plane, z);
        else
            plane.trapezoids.push_back(z);
    }
    PathOwner path(PathImportBytes(PcwBloated(PathOnePlaneChunk(plane))));
    ASSERT_TRUE(path.path);
    ExpectLimitFailsLoggedOnce(path.path, PathPointAt(50, 0.5f), 0, 1, 1000, 1, "value < 500");
    // A walk within the limit still succeeds.
    EXPECT_EQ(WalkOn(path.path, PathPointAt(50, 0.5f), 0, 1, 400, 1).result, 1);

    // Sliding north along the east wall takes one wall piece per trapezoid: the 501st
    // piece fails the walk, again with one line per run.
    ExpectLimitFailsLoggedOnce(path.path, PathPointAt(50, 0.5f), 0.995f, 0.0995f, 2000, 0, "value < 500");
    // A shorter slide ends on the wall.
    const Walk slide = WalkOn(path.path, PathPointAt(50, 0.5f), 0.995f, 0.0995f, 100, 0);
    EXPECT_EQ(slide.result, 1);
    ASSERT_FALSE(slide.points.empty());
    EXPECT_EQ(slide.points.back().x, 100);
}

// Sliding into a corner of a portal edge goes on along the wall of the plane beyond, on
// either side of the portal and in either sense around the boundary.
TEST(PathWalk, SlidingIntoAPortalCornerCarriesOnAlongThePlaneBeyond) {
    PathOwner open(PathImportBytes(PcwBloated(PcwPortalPlanes())));
    ASSERT_TRUE(open.path);
    PathWalkResetMessages();
    PathLines lines;
    const struct {
        const char* what;
        MapPoint start;
        float dx, dy;
        std::array<float, 2> wall, corner, end;
        uint32_t endPlane;
    } cases[] = {
        {"east along the north wall", PathPointAt(50, 90), 0.6f, 0.8f, {57.5f, 100}, {100, 100}, {150, 100}, 1},
        {"east along the south wall", PathPointAt(50, 10), 0.6f, -0.8f, {57.5f, 0}, {100, 0}, {150, 0}, 1},
        {"west along the north wall", PathPointAt(150, 90, 1), -0.6f, 0.8f, {142.5f, 100}, {100, 100}, {50, 100}, 0},
        {"west along the south wall", PathPointAt(150, 10, 1), -0.6f, -0.8f, {142.5f, 0}, {100, 0}, {50, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // 12.5 to the wall, 42.5 to the corner, 50 beyond it.
        const Walk w = WalkOn(open.path, c.start, c.dx, c.dy, 12.5f + 42.5f + 50, 0);
        EXPECT_EQ(w.result, 1);
        ASSERT_EQ(w.points.size(), 3u);
        const std::array<float, 2> expected[3] = {c.wall, c.corner, c.end};
        for (unsigned i = 0; i < 3; ++i) {
            EXPECT_NEAR(w.points[i].x, expected[i][0], 0.01f) << i;
            EXPECT_NEAR(w.points[i].y, expected[i][1], 0.01f) << i;
        }
        EXPECT_EQ(w.points[1].plane, c.endPlane) << "the corner is emitted on the plane beyond";
        EXPECT_EQ(w.points[2].plane, c.endPlane);
    }
    EXPECT_TRUE(lines.SeveritiesOf("PathDir:").empty());
}

// Storeys of the same square, each one's east side a portal to the next storey's: a
// slide into the north-east corner examines one east side per storey. The 21st
// examination may still find a wall; a 22nd fails the walk, logged once per run.
PcwChunk StackedStoreys(unsigned storeys) {
    PcwChunk chunk;
    for (unsigned i = 0; i < storeys; ++i) {
        PcwPlane plane = PcwSquarePlane(0, 0, 100, 100);
        plane.portalTrapezoids = {0};
        if (i + 1 < storeys) {
            plane.trapezoids[0].portalRight = (uint16_t)plane.portals.size();
            plane.portals.push_back({1, 0, (uint16_t)(i + 1), (uint16_t)(100 + i), 0});
        }
        if (i)
            plane.portals.push_back({1, 0, (uint16_t)(i - 1), (uint16_t)(100 + i - 1), 0});
        chunk.planes.push_back(plane);
    }
    return chunk;
}

TEST(PathWalk, BoundaryLimitAllowsTwentyOneExaminationsPerPiece) {
    PathOwner within(PathImportBytes(PcwBloated(StackedStoreys(21))));
    PathOwner beyond(PathImportBytes(PcwBloated(StackedStoreys(22))));
    ASSERT_TRUE(within.path && beyond.path);
    PathWalkResetMessages();
    {
        PathLines lines;
        const Walk w = WalkOn(within.path, PathPointAt(50, 90), 0.6f, 0.8f, 100, 0);
        EXPECT_EQ(w.result, 1);
        ASSERT_GE(w.points.size(), 2u);
        EXPECT_EQ(w.points[1].plane, 20u) << "the top storey's east side is the wall";
        EXPECT_TRUE(lines.SeveritiesOf("PathDir:").empty());
    }
    ExpectLimitFailsLoggedOnce(beyond.path, PathPointAt(50, 90), 0.6f, 0.8f, 100, 0, "value < 20");
    PathWalkResetMessages();
}

} // namespace

namespace {

// Seeded walks in both modes on the maze: each succeeds within the limits, and every
// point it emits lies in (or on the outline of) the trapezoid its hint names.
TEST(PathWalkEndToEnd, MazeWalksEmitPointsInTheirTrapezoids) {
    PathOwner maze(PathImportBytes(PcwBloated(PathOnePlaneChunk(PcwMakeMaze(64, 64, 100, 50, 21).plane))));
    ASSERT_TRUE(maze.path);
    const PathMap& plane = maze.Plane(0);
    PcwRandom random(5);
    for (int i = 0; i < 2000; ++i) {
        const MapPoint start = PathPointAt(1 + random.Unit() * 6398, 1 + random.Unit() * 3198);
        const float angle = random.Unit() * 6.2831853f;
        const Walk w = WalkOn(maze.path, start, std::cos(angle), std::sin(angle), random.Unit() * 800, i % 2, 64);
        ASSERT_EQ(w.result, 1) << i;
        for (const MapPoint& p : w.points) {
            ASSERT_GT(p.pathHint, 0u) << i;
            ASSERT_LE(p.pathHint, plane.trapezoidCount) << i;
            EXPECT_LT(TrapezoidDistanceSq(p, &plane.trapezoids[p.pathHint - 1]), 1e-4f)
                << i << ": " << p.x << ", " << p.y;
        }
    }
}

} // namespace

} // namespace PathWalkTestLocal

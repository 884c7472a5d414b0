// The path search on writer-made planes: the single-trapezoid answer, the snapped goal,
// the straight-walk fallbacks, portals and what the search must not enter, the output
// limit, the empty scratch and allocation-free warm searches, the funnel's step limit,
// and seeded paths on a maze against their stored result, none crossing a wall.
#include "Engine/Map/Path/PathLocal.h"

#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Tests/Engine/Map/Path/PathTestSupport.h"
#include "Tests/Engine/Map/Path/PathWallCheck.h"
#include "Tests/Support/GoldenFile.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <cstdio>
#include <functional>

namespace PathSearchTestLocal {

namespace {

std::vector<MapPoint> Find(Path* path, MapPoint start, MapPoint goal, float radius, unsigned maxCount = 64) {
    std::vector<MapPoint> out(maxCount);
    unsigned count = 99;
    PathFindPath(path, start, goal, radius, maxCount, &count, out.data());
    out.resize(count);
    return out;
}

void ExpectScratchEmpty(Path* path) {
    EXPECT_EQ(path->openQueue.Count(), 0u);
    EXPECT_EQ(path->liveNodes.Count(), 0u);
    EXPECT_EQ(path->crossings.Count(), 0u);
    EXPECT_EQ(path->descentStack.Count(), 0u);
    EXPECT_EQ(path->nodeCache.m_count, 0u);
    for (unsigned i = 0; i < path->nodeTable.Count(); ++i)
        ASSERT_EQ(path->nodeTable[i], nullptr) << i;
}

// Trapezoid 0 (y 0..10) above trapezoid 1 (y -10..0), joined along y = 0.
PcwPlane Stacked() {
    PcwPlane plane;
    plane.rootKind = 1;
    plane.vertices = {{-10, 0}};
    plane.yNodes = {{0, PCW_NONE, PCW_NONE}};
    PcwTrapezoid above = PcwRect(-10, 0, 10, 10), below = PcwRect(-10, -10, 10, 0);
    above.below[0] = 1;
    below.above[0] = 0;
    plane.yNodes[0].child0 = PcwAddBoxedTrapezoid(&plane, above);
    plane.yNodes[0].child1 = PcwAddBoxedTrapezoid(&plane, below);
    return plane;
}

// Ground (plane 0): A west of x = 100, and D east of it, which no ground path reaches. The
// bridge (plane 1) over D is entered from A through the portal on A's east side.
PcwChunk Bridge() {
    PcwPlane ground;
    ground.rootKind = 0;
    ground.vertices = {{100, 100}, {100, 0}};
    ground.xNodes = {{0, 1, PCW_NONE, PCW_NONE}};
    PcwTrapezoid a = PcwRect(0, 0, 100, 30), d = PcwRect(100, 0, 200, 100);
    a.portalRight = 0;
    ground.xNodes[0].child0 = PcwAddBoxedTrapezoid(&ground, a);
    ground.xNodes[0].child1 = PcwAddBoxedTrapezoid(&ground, d);
    ground.portalTrapezoids = {0};
    ground.portals = {{1, 0, 1, 3, 0}};
    PcwPlane bridge = PcwSquarePlane(100, 0, 200, 100);
    bridge.trapezoids[0].portalLeft = 0;
    bridge.portalTrapezoids = {0};
    bridge.portals = {{1, 0, 0, 3, 0}};
    PcwChunk chunk;
    chunk.planes = {ground, bridge};
    return chunk;
}

TEST(PathSearch, AnswersAndFallbacks) {
    PathOwner stacked(PathImportBytes(PcwBloated(PathOnePlaneChunk(Stacked()))));
    PathOwner portals(PathImportBytes(PcwBloated(PcwPortalPlanes())));
    PathOwner noSearch(PathImportBytes(PcwBloated(PcwPortalPlanes(5, PATH_PORTAL_NO_SEARCH))));
    PcwChunk apart;
    apart.planes = {PcwSquarePlane(60, 0, 160, 100), PcwSquarePlane(0, 0, 100, 100)};
    PathOwner separate(PathImportBytes(PcwBloated(apart)));
    PathOwner bridge(PathImportBytes(PcwBloated(Bridge())));
    ASSERT_TRUE(stacked.path && portals.path && noSearch.path && separate.path && bridge.path);

    struct Case {
        const char* what;
        Path* path;
        MapPoint start, goal;
        float radius;
        std::function<void(const std::vector<MapPoint>&)> check;
    } cases[] = {
        {"one trapezoid: the goal alone", stacked.path, PathPointAt(0, 2), PathPointAt(5, 7), 100,
         [&](const std::vector<MapPoint>& p) {
             ASSERT_EQ(p.size(), 1u);
             EXPECT_EQ(p[0].x, 5);
             EXPECT_EQ(p[0].y, 7);
             EXPECT_EQ(p[0].pathHint, PathHintOf(&stacked.Plane(0).trapezoids[0]));
         }},
        {"a goal 30 outside ends at its snapped point", stacked.path, PathPointAt(0, -5), PathPointAt(0, 40), 100,
         [](const std::vector<MapPoint>& p) {
             ASSERT_FALSE(p.empty());
             EXPECT_EQ(p.back().x, 0);
             EXPECT_EQ(p.back().y, 10);
         }},
        {"a radius short of the first window walks straight", stacked.path, PathPointAt(0, -9), PathPointAt(0, 5), 3,
         [](const std::vector<MapPoint>& p) {
             ASSERT_EQ(p.size(), 1u);
             EXPECT_NEAR(p[0].y, -6, 0.05f);
             EXPECT_NEAR(p[0].x, 0, 0.05f);
         }},
        {"through a portal", portals.path, PathPointAt(50, 50), PathPointAt(150, 60, 1), 1000,
         [](const std::vector<MapPoint>& p) {
             ASSERT_EQ(p.size(), 2u);
             EXPECT_NEAR(p[0].x, 100, 0.001f);
             EXPECT_EQ(p[0].plane, 1u) << "the crossing carries the target plane";
             EXPECT_EQ(p[1].x, 150);
             EXPECT_EQ(p[1].y, 60);
             EXPECT_EQ(p[1].plane, 1u);
         }},
        {"a portal with flag 4: the search stays out, the fallback walk does not end at the goal", noSearch.path,
         PathPointAt(50, 50), PathPointAt(150, 60, 1), 1000,
         [](const std::vector<MapPoint>& p) {
             ASSERT_FALSE(p.empty());
             EXPECT_FALSE(p.back().x == 150 && p.back().y == 60);
         }},
        {"a ground goal reachable only on the bridge", bridge.path, PathPointAt(50, 15), PathPointAt(150, 50), 1000,
         [](const std::vector<MapPoint>& p) {
             ASSERT_FALSE(p.empty());
             EXPECT_EQ(p.back().x, 150);
             EXPECT_EQ(p.back().y, 50);
             EXPECT_EQ(p.back().plane, 1u);
         }},
        {"no start within 50 units", stacked.path, PathPointAt(500, 500), PathPointAt(0, 5), 100,
         [](const std::vector<MapPoint>& p) { EXPECT_TRUE(p.empty()); }},
        {"same x and y on an unreachable plane", separate.path, PathPointAt(50, 50), PathPointAt(50, 50, 1), 100,
         [](const std::vector<MapPoint>& p) { EXPECT_TRUE(p.empty()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(Find(c.path, c.start, c.goal, c.radius));
        ExpectScratchEmpty(c.path);
    }

    // A closed plane is never entered: the search falls back to the walk, which stops at the portal.
    portals->planeFlags[1] = PATH_PLANE_CLOSED;
    const std::vector<MapPoint> closed = Find(portals.path, PathPointAt(50, 50), PathPointAt(150, 60, 1), 1000);
    for (const MapPoint& p : closed)
        EXPECT_EQ(p.plane, 0u);
    ExpectScratchEmpty(portals.path);
}

struct Maze {
    PathOwner path;
    explicit Maze(unsigned side)
        : path(PathImportBytes(PcwBloated(PathOnePlaneChunk(PcwMakeMaze(side, side, 100, 50, 21).plane)))) {}
};

// Brick centres: row r, column c of the even rows.
MapPoint Brick(unsigned column, unsigned row) {
    return PathPointAt(column * 100 + 50 + (row % 2 ? 50 : 0), row * 50 + 25);
}

size_t s_requests;
bool CountRequest(size_t) {
    ++s_requests;
    return false;
}

TEST(PathSearch, OutputLimitScratchAndWarmAllocation) {
    Maze maze(8);
    ASSERT_TRUE(maze.path.path);
    const std::vector<MapPoint> full = Find(maze.path.path, Brick(0, 0), Brick(6, 7), 1e6f);
    ASSERT_GT(full.size(), 2u);
    const std::vector<MapPoint> first = Find(maze.path.path, Brick(0, 0), Brick(6, 7), 1e6f, 1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].x, full[0].x);
    EXPECT_EQ(first[0].y, full[0].y);
    ExpectScratchEmpty(maze.path.path);

    ExeHeapTestSeam seam{};
    seam.failAlloc = CountRequest;
    s_requests = 0;
    std::vector<MapPoint> out(64);
    unsigned count = 0;
    ExeHeapSetTestSeam(&seam);
    PathFindPath(maze.path.path, Brick(0, 0), Brick(6, 7), 1e6f, 64, &count, out.data());
    ExeHeapSetTestSeam(nullptr);
    EXPECT_EQ(count, full.size());
    EXPECT_EQ(s_requests, 0u) << "a warm search allocates nothing";
}

TEST(PathSearch, FunnelStepLimitStopsWithThePointsSoFar) {
    Maze maze(8);
    ASSERT_TRUE(maze.path.path);
    const std::vector<MapPoint> full = Find(maze.path.path, Brick(0, 0), Brick(6, 7), 1e6f);
    PathSearchSetStepLimit(4);
    PathLines lines;
    const std::vector<MapPoint> cut = Find(maze.path.path, Brick(0, 0), Brick(6, 7), 1e6f);
    PathSearchSetStepLimit(0);
    EXPECT_LT(cut.size(), full.size());
    for (size_t i = 0; i < cut.size(); ++i)
        EXPECT_EQ(cut[i].x, full[i].x) << i;
    EXPECT_EQ(lines.SeveritiesOf("PathFind: map=").size(), 1u);
    ExpectScratchEmpty(maze.path.path);
}

// One path as a line of the golden file: its number, start and goal, then every point
// as x y and the hint of its trapezoid (the maze has one plane). Floats are written
// with the digits that give them back exactly.
std::string MazePathLine(int i, const MapPoint& start, const MapPoint& goal, const std::vector<MapPoint>& points) {
    char field[160];
    snprintf(field, sizeof field, "%d (%.9g %.9g) -> (%.9g %.9g):", i, start.x, start.y, goal.x, goal.y);
    std::string line = field;
    for (const MapPoint& p : points) {
        snprintf(field, sizeof field, " %.9g %.9g h%u;", p.x, p.y, p.pathHint);
        line += field;
    }
    return line + "\n";
}

// The wall check the end-to-end test and the benchmark share: a leg through a wall counts,
// a leg that passes a wall's end, or stops on the wall, within a hair does not (the walk's
// edge window and the funnel's tolerance for nearly parallel sides allow that much).
TEST(PathSearchEndToEnd, WallCheckCountsCrossingsNotHairs) {
    const PcwMaze maze = PcwMakeMaze(2, 2, 100, 50, 3); // x = 100 is a wall for 0 <= y <= 50
    PathOwner path(PathImportBytes(PcwBloated(PathOnePlaneChunk(maze.plane))));
    ASSERT_TRUE(path.path);
    const struct {
        MapPoint a, b;
        bool crosses;
    } cases[] = {
        {PathPointAt(95, 10), PathPointAt(105, 40), true},         // through the middle
        {PathPointAt(50, 25), PathPointAt(100.5f, 25), true},      // half a unit past it
        {PathPointAt(50, 25), PathPointAt(100.00001f, 25), false}, // ends on it, as floats do
        {PathPointAt(99.99f, 40), PathPointAt(100.01f, 60), false}, // past its end by 0.002
        {PathPointAt(50, 25), PathPointAt(99, 25), false},          // short of it
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.crosses, PathLegCrossesWall(path.Plane(0), c.a, c.b))
            << c.a.x << ", " << c.a.y << " to " << c.b.x << ", " << c.b.y;
        EXPECT_EQ(!c.crosses, PathLegRewalks(path.path, path.Plane(0), c.a, c.b))
            << "re-walked: " << c.a.x << ", " << c.a.y << " to " << c.b.x << ", " << c.b.y;
    }
}

// Rooms joined in more than one way (the benchmark's map, small): from the first room every
// room's centre is reached, no leg crosses a wall and every leg re-walks.
TEST(PathSearchEndToEnd, EveryRoomIsReachedWithoutCrossingAWall) {
    const PcwMaze rooms = PcwMakeRooms(300, 3000, 7);
    PathOwner path(PathImportBytes(PcwBloated(PathOnePlaneChunk(rooms.plane))));
    ASSERT_TRUE(path.path);
    const PathMap& plane = path.Plane(0);
    const PathTrapezoid& first = plane.trapezoids[0];
    const MapPoint start = PathPointAt((first.bottomLeftX + first.bottomRightX) / 2, (first.bottomY + first.topY) / 2);
    for (uint32_t i = 1; i < plane.trapezoidCount; ++i) {
        const PathTrapezoid& t = plane.trapezoids[i];
        const MapPoint goal = PathPointAt((t.bottomLeftX + t.bottomRightX) / 2, (t.bottomY + t.topY) / 2);
        const std::vector<MapPoint> p = Find(path.path, start, goal, 1e7f, 4096);
        ASSERT_FALSE(p.empty()) << i;
        EXPECT_EQ(p.back().x, goal.x) << i;
        EXPECT_EQ(p.back().y, goal.y) << i;
        MapPoint from = start;
        for (const MapPoint& q : p) {
            EXPECT_FALSE(PathLegCrossesWall(plane, from, q)) << i << ": " << from.x << ", " << from.y << " to " << q.x
                                                             << ", " << q.y;
            EXPECT_TRUE(PathLegRewalks(path.path, plane, from, q))
                << i << ": " << from.x << ", " << from.y << " to " << q.x << ", " << q.y;
            from = q;
        }
    }
    ExpectScratchEmpty(path.path);
}

// 1,000 seeded start and goal pairs on the 64 x 64 maze: the points equal the stored
// result (Golden/MazePaths.txt, checked by a person once), every path ends at its goal,
// every point lies in the trapezoid its hint names, no leg crosses a wall, and every leg
// re-walked with the straight walk reaches its end.
TEST(PathSearchEndToEnd, MazePathsEqualTheStoredResultEndAtTheGoalAndCrossNoWall) {
    Maze maze(64);
    ASSERT_TRUE(maze.path.path);
    PcwRandom random(99);
    std::string text;
    for (int i = 0; i < 1000; ++i) {
        const MapPoint start = PathPointAt(1 + random.Unit() * 6398, 1 + random.Unit() * 3198);
        const MapPoint goal = PathPointAt(1 + random.Unit() * 6398, 1 + random.Unit() * 3198);
        const std::vector<MapPoint> p = Find(maze.path.path, start, goal, 1e7f, 4096);
        text += MazePathLine(i, start, goal, p);
        ASSERT_FALSE(p.empty()) << i;
        ASSERT_EQ(p.back().x, goal.x) << i;
        ASSERT_EQ(p.back().y, goal.y) << i;
        MapPoint from = start;
        for (size_t k = 0; k < p.size(); ++k) {
            ASSERT_GT(p[k].pathHint, 0u);
            EXPECT_LT(TrapezoidDistanceSq(p[k], &maze.path.Plane(0).trapezoids[p[k].pathHint - 1]), 1e-4f)
                << i << " point " << k << " lies in the trapezoid of its hint";
            EXPECT_FALSE(PathLegCrossesWall(maze.path.Plane(0), from, p[k]))
                << i << " leg " << k << ": " << from.x << ", " << from.y << " to " << p[k].x << ", " << p[k].y;
            EXPECT_TRUE(PathLegRewalks(maze.path.path, maze.path.Plane(0), from, p[k]))
                << i << " leg " << k << ": " << from.x << ", " << from.y << " to " << p[k].x << ", " << p[k].y;
            from = p[k];
        }
    }
    ExpectScratchEmpty(maze.path.path);
    ExpectSourceFile("Tests/Engine/Map/Path/Golden/MazePaths.txt", text);
}

} // namespace

} // namespace PathSearchTestLocal

// Point location: the exact descent's tie rules, the tolerant descent's node cache, the
// pop limit on corrupt graphs, snapping onto the nearest trapezoid, and, end to end, a
// maze and a map of rectangles answering seeded random points as brute force does.
#include "Engine/Map/Path/PathLocal.h"

#include "Tests/Engine/Map/Path/PathTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace PathLocateTestLocal {

namespace {

// Sends the plane through the writer and the importer, so the searches run on a model laid out as
// the importer builds it. The result is null if the import refuses the plane. The tests hand it to
// a PathOwner.
Path* ImportPlane(const PcwPlane& plane) {
    return PathImportBytes(PcwBloated(PathOnePlaneChunk(plane)));
}

// A Y node at (0, 0) between trapezoid 0 above and trapezoid 1 below; its child0 is given.
PcwPlane YNodeOnPoint(uint32_t child0) {
    PcwPlane plane;
    plane.rootKind = 1;
    plane.trapezoids = {PcwRect(-10, 0, 10, 10), PcwRect(-10, -10, 10, 0)};
    plane.vertices = {{0, 0}, {0, 10}, {0, -10}};
    plane.yNodes = {{0, child0, PcwSink(1)}};
    // This X node has no child on either side. When child0 names it, the search above the point
    // comes to a dead end, and only a descent that also examines the lower side reaches trapezoid
    // 1.
    plane.xNodes = {{1, 2, PCW_NONE, PCW_NONE}};
    plane.sinks = {0, 1};
    return plane;
}

// Trapezoid 0 above trapezoid 1, sharing the edge y = 0.
PcwPlane Stacked() {
    PcwPlane plane;
    plane.rootKind = 1;
    plane.vertices = {{-10, 0}};
    // The root goes in before the boxed trapezoids add their nodes, because kind 1 takes Y node 0
    // as root. Its children are filled in afterwards, once the two calls have returned the ids to
    // point at.
    plane.yNodes = {{0, PCW_NONE, PCW_NONE}};
    const uint32_t above = PcwAddBoxedTrapezoid(&plane, PcwRect(-10, 0, 10, 10));
    const uint32_t below = PcwAddBoxedTrapezoid(&plane, PcwRect(-10, -10, 10, 0));
    plane.yNodes[0].child0 = above;
    plane.yNodes[0].child1 = below;
    return plane;
}

TEST(PathLocate, DescentTiesAndEdges) {
    struct Case {
        const char* what;
        PcwPlane plane;
        MapPoint point;
        int expected; // trapezoid index, -1 for none
    } cases[] = {
        {"on a Y node's point: the above side first", YNodeOnPoint(PcwSink(0)), PathPointAt(0, 0), 0},
        {"on a Y node's point: both sides examined", YNodeOnPoint(PcwX(0)), PathPointAt(0, 0), 1},
        {"on the shared horizontal edge", Stacked(), PathPointAt(3, 0), 0},
        {"on a left side edge: inside", PcwSquarePlane(0, 0, 10, 10), PathPointAt(0, 5), 0},
        {"on a right side edge: inside", PcwSquarePlane(0, 0, 10, 10), PathPointAt(10, 5), 0},
        {"outside", PcwSquarePlane(0, 0, 10, 10), PathPointAt(10.5f, 5), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PathOwner path(ImportPlane(c.plane));
        ASSERT_TRUE(path.path);
        const PathTrapezoid* t = FindTrapezoid(path.path, c.point);
        EXPECT_EQ(t, c.expected < 0 ? nullptr : &path.Plane(0).trapezoids[c.expected]);
        // The stack belongs to the path and serves every search, so each one has to leave it
        // empty, whether it found a trapezoid or not.
        EXPECT_EQ(path->descentStack.Count(), 0u);
    }
    // The edge point lies in neither trapezoid, though the descent ended in one.
    PathOwner stacked(ImportPlane(Stacked()));
    // The height y = 0 is trapezoid 0's bottom and trapezoid 1's top, and containment leaves out
    // both the top and the bottom line.
    EXPECT_FALSE(TrapezoidContains(PathPointAt(3, 0), &stacked.Plane(0).trapezoids[0]));
    EXPECT_FALSE(TrapezoidContains(PathPointAt(3, 0), &stacked.Plane(0).trapezoids[1]));
}

TEST(PathLocate, SnapsWithinFiftyUnitsOntoTheNearestEdge) {
    PathOwner path(ImportPlane(PcwSquarePlane(-100, -100, 100, 100)));
    ASSERT_TRUE(path.path);
    const PathTrapezoid* square = &path.Plane(0).trapezoids[0];
    // The square reaches from -100 to 100. A point 30 units out is snapped: onto the top or bottom
    // line exactly, but 0.01 inside a side edge. At (160, 0) the distance is 60, and at (140, 140)
    // it is 40 * sqrt(2), about 56.6, so both are beyond 50 and come back unchanged with hint 0.
    struct Case {
        MapPoint point;
        bool located;
        float x, y;
    } cases[] = {
        {PathPointAt(5, 6), true, 5, 6},           {PathPointAt(130, 0), true, 100 - 0.01f, 0},
        {PathPointAt(-20, -130), true, -20, -100}, {PathPointAt(0, 130), true, 0, 100},
        {PathPointAt(160, 0), false, 160, 0},      {PathPointAt(140, 140), false, 140, 140},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << ", " << c.point.y);
        MapPoint out;
        const PathTrapezoid* t = LocatePoint(path.path, c.point, &out);
        EXPECT_EQ(t, c.located ? square : nullptr);
        EXPECT_EQ(out.x, c.x);
        EXPECT_EQ(out.y, c.y);
        EXPECT_EQ(out.plane, 0u);
        EXPECT_EQ(out.pathHint, c.located ? PathHintOf(square) : 0u);
    }
}

TEST(PathLocate, PointsSnappedOntoASideEdgeLieInside) {
    // The left edge runs from (-10, 10) to (-30, -10) and the right edge from (10, 10) to (20,
    // -10). With slanted sides, the snapped x depends on y, so rounding could leave a point just
    // outside.
    PcwTrapezoid slanted;
    slanted.topY = 10;
    slanted.bottomY = -10;
    slanted.topLeftX = -10;
    slanted.topRightX = 10;
    slanted.bottomLeftX = -30;
    slanted.bottomRightX = 20;
    PathOwner path(ImportPlane(PcwSingleTrapezoidPlane(slanted)));
    ASSERT_TRUE(path.path);
    const PathTrapezoid* t = &path.Plane(0).trapezoids[0];
    bool sawSide[2] = {};
    for (int i = 0; i < 720; ++i) {
        // Half a degree a step, so 720 steps go once round an ellipse that reaches 40 units
        // sideways and 25 up and down.
        const float angle = i * 3.14159265f / 360;
        const MapPoint p = PathPointAt(40 * std::cos(angle), 25 * std::sin(angle));
        MapPoint out;
        if (FindTrapezoid(path.path, p) || !LocatePoint(path.path, p, &out))
            continue;
        // Points snapped onto the top or bottom line are left out, since containment excludes
        // those lines. What remains was snapped to a side edge.
        if (out.y > t->bottomY && out.y < t->topY) {
            // The left edge lies wholly at negative x and the right edge wholly at positive x, so
            // the sign tells which side was reached.
            sawSide[out.x > 0] = true;
            EXPECT_TRUE(TrapezoidContains(out, t)) << out.x << ", " << out.y;
            EXPECT_EQ(FindTrapezoid(path.path, out), t);
        }
    }
    EXPECT_TRUE(sawSide[0] && sawSide[1]) << "the ring reaches both side edges";
}

TEST(PathLocate, PlaneBeyondTheCountFindsNothingQuietly) {
    PathOwner path(ImportPlane(PcwSquarePlane(0, 0, 10, 10)));
    PathLines lines;
    MapPoint out;
    EXPECT_EQ(FindTrapezoid(path.path, PathPointAt(5, 5, 1)), nullptr);
    EXPECT_EQ(FindBufferTrapezoid(path.path, PathPointAt(5, 5, 1)), nullptr);
    EXPECT_EQ(LocatePoint(path.path, PathPointAt(5, 5, 1), &out), nullptr);
    EXPECT_EQ(out.pathHint, 0u);
    EXPECT_TRUE(g_pathLines.empty());
}

TEST(PathLocate, CorruptGraphsEndAtThePopLimit) {
    // An X node whose left child is itself: the exact descent loops, the tolerant one's
    // node cache visits it once and goes on to the sink.
    PcwPlane cycle;
    cycle.rootKind = 0;
    cycle.trapezoids = {PcwRect(-100, -100, 100, 100)};
    cycle.vertices = {{0, 10}, {0, -10}};
    // The segment runs down x = 0, and the test point (-5, 0) is on its left, where child0 leads
    // back to this node. The point is only 5 units away, within the buffer, so the tolerant
    // descent also follows child1 to the sink.
    cycle.xNodes = {{0, 1, PcwX(0), PcwSink(0)}};
    cycle.sinks = {0};
    PathOwner path(ImportPlane(cycle));
    ASSERT_TRUE(path.path);
    {
        PathLines lines;
        EXPECT_EQ(FindTrapezoid(path.path, PathPointAt(-5, 0)), nullptr);
        EXPECT_EQ(lines.SeveritiesOf("Path: FindTrapezoid loop count exceeded"), std::vector<int>{LOG_PERF});
    }
    {
        PathLines lines;
        EXPECT_EQ(FindBufferTrapezoid(path.path, PathPointAt(-5, 0)), &path.Plane(0).trapezoids[0]);
        EXPECT_TRUE(g_pathLines.empty());
        // The cache must be empty after a search, or the next one would take this node for already
        // visited and skip it.
        EXPECT_EQ(path->nodeCache.m_count, 0u);
    }

    // A chain of 50,000 distinct nodes is too deep for the tolerant descent as well.
    PcwPlane chain;
    chain.rootKind = 0;
    chain.trapezoids = {PcwRect(-100, -100, 100, 100)};
    chain.vertices = {{0, 10}, {0, -10}};
    for (uint32_t i = 0; i < 50000; ++i)
        chain.xNodes.push_back({0, 1, PcwX(i + 1), PCW_NONE});
    // The loop gave the last node a child X 50000, which does not exist and would have the import
    // refused. It becomes the chain's way to the sink, which the search must give up before
    // reaching.
    chain.xNodes.back().child0 = PcwSink(0);
    chain.sinks = {0};
    PathOwner deep(ImportPlane(chain));
    ASSERT_TRUE(deep.path);
    PathLines lines;
    EXPECT_EQ(FindBufferTrapezoid(deep.path, PathPointAt(-5, 0)), nullptr);
    EXPECT_EQ(lines.SeveritiesOf("Path: FindBufferTrapezoid loop count exceeded"), std::vector<int>{LOG_PERF});
    // Giving up early must also clear the cache and the stack, not just a search that runs to its
    // end.
    EXPECT_EQ(deep->nodeCache.m_count, 0u);
    EXPECT_EQ(deep->descentStack.Count(), 0u);
}

// Brute force over the trapezoids near a point (a bucket grid of the trapezoids' boxes
// grown by the 50-unit buffer), with the model's own containment and distance.
struct BruteForce {
    const PathMap* plane;
    float x0, y0, cell;
    unsigned columns, rows;
    std::vector<std::vector<const PathTrapezoid*>> buckets;
    // Exact coordinates of the edges, so that points on one can be passed over. Only the top
    // corners' x values are collected, which is enough where the sides are vertical.
    std::set<float> edgeXs, edgeYs;

    BruteForce(const PathMap* m, float width, float height) : plane(m), x0(-100), y0(-100), cell(100) {
        columns = (unsigned)((width + 200) / cell) + 1;
        rows = (unsigned)((height + 200) / cell) + 1;
        buckets.resize(columns * rows);
        for (uint32_t i = 0; i < m->trapezoidCount; ++i) {
            const PathTrapezoid* t = &m->trapezoids[i];
            // The box grows by 51, one more than the buffer, as a margin for rounding. A trapezoid
            // goes into every bucket its grown box touches, so a point needs to look in one bucket
            // only. For x from 0 to 100 the box spans -51 to 151, which is columns 0 to 2.
            const float left = std::min(t->topLeftX, t->bottomLeftX) - 51,
                        right = std::max(t->topRightX, t->bottomRightX) + 51;
            for (unsigned c = Column(left); c <= Column(right); ++c)
                for (unsigned r = Row(t->bottomY - 51); r <= Row(t->topY + 51); ++r)
                    buckets[r * columns + c].push_back(t);
            edgeXs.insert({t->topLeftX, t->topRightX});
            edgeYs.insert({t->topY, t->bottomY});
        }
    }
    unsigned Column(float x) const {
        // Rounding down and clamping happen on signed values, before the conversion to unsigned,
        // so an x left of the grid lands in column 0 instead of wrapping to a huge index.
        return (unsigned)std::clamp((int)std::floor((x - x0) / cell), 0, (int)columns - 1);
    }
    unsigned Row(float y) const { return (unsigned)std::clamp((int)std::floor((y - y0) / cell), 0, (int)rows - 1); }
    // Holds every trapezoid within 50 units of the point, but farther ones may be missing. A least
    // distance taken from it is therefore exact only inside the buffer; beyond that it just tells
    // that nothing is near.
    const std::vector<const PathTrapezoid*>& Near(const MapPoint& p) const {
        return buckets[Row(p.y) * columns + Column(p.x)];
    }
};

void AnswersAsBruteForceDoes(const PcwMaze& map, float width, float height, uint32_t seed) {
    PathOwner path(ImportPlane(map.plane));
    ASSERT_TRUE(path.path);
    const BruteForce brute(&path.Plane(0), width, height);
    PcwRandom random(seed);
    unsigned inside = 0, buffered = 0;
    for (int i = 0; i < 100000; ++i) {
        // Points reach 60 units past the map on each side, so some fall outside even the 50-unit
        // buffer.
        const MapPoint p = PathPointAt(-60 + random.Unit() * (width + 120), -60 + random.Unit() * (height + 120));
        // On an edge the descent follows its tie rules and can name a trapezoid that containment
        // rejects, so the two answers may rightly differ there.
        if (brute.edgeXs.count(p.x) || brute.edgeYs.count(p.y))
            continue;
        const PathTrapezoid* containing = nullptr;
        float least = INFINITY;
        for (const PathTrapezoid* t : brute.Near(p)) {
            if (TrapezoidContains(p, t))
                containing = t;
            least = std::min(least, TrapezoidDistanceSq(p, t));
        }
        const PathTrapezoid* found = FindTrapezoid(path.path, p);
        ASSERT_EQ(found, containing) << p.x << ", " << p.y;
        inside += found != nullptr;

        // Within half a unit of the buffer's limit, rounding could decide either way, so the
        // tolerant search is not compared there. An empty bucket leaves the distance infinite,
        // which passes this test and expects no trapezoid.
        if (std::fabs(std::sqrt(least) - 50) >= 0.5f) {
            const PathTrapezoid* near = FindBufferTrapezoid(path.path, p);
            if (least < 2500) {
                ASSERT_TRUE(near) << p.x << ", " << p.y;
                // Distances are compared rather than trapezoids, because two can be equally near.
                // The limit 2500 is 50 squared, as the distances are squared too.
                ASSERT_EQ(TrapezoidDistanceSq(p, near), least) << p.x << ", " << p.y;
                buffered += least > 0;
            } else {
                ASSERT_EQ(near, nullptr) << p.x << ", " << p.y;
            }
        }
        if (found) {
            MapPoint out;
            ASSERT_EQ(LocatePoint(path.path, p, &out), found);
            ASSERT_EQ(out.x, p.x);
            ASSERT_EQ(out.y, p.y);
            ASSERT_EQ(out.pathHint, PathHintOf(found));
        }
    }
    // The points reach the walkable area and its buffer alike.
    EXPECT_GT(inside, 1000u);
    EXPECT_GT(buffered, 1000u);
}

TEST(PathLocateEndToEnd, MazeOfSixtyFourBySixtyFourBricks) {
    // 64 bricks of 100 by 50 make a map of 6400 by 3200. These sizes must match the maze, because
    // both the random points and the bucket grid are laid out from them.
    AnswersAsBruteForceDoes(PcwMakeMaze(64, 64, 100, 50, 11), 6400, 3200, 5);
}

TEST(PathLocateEndToEnd, MapOfRandomRectangles) {
    AnswersAsBruteForceDoes(PcwMakeRectangles(1500, 12000, 17), 12000, 12000, 6);
}

} // namespace

} // namespace PathLocateTestLocal

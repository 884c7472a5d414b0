// The segment BSP: what each query reports against the walls stored before it (ends,
// crossings, touching points, collinear overlaps and the folding of equal fractions), and
// that a wholly covered wall is not stored.
#include "Engine/Map/Path/PathBuild.h"

#include "Tests/Support/TestSupport.h"

#include <vector>

namespace PathBspTestLocal {

namespace {

PathSegment Seg(double x0, double y0, double x1, double y1) {
    PathSegment s;
    EXPECT_TRUE(PathSegmentMake(x0, y0, x1, y1, 0, -1, &s));
    return s;
}

struct Query {
    std::vector<SplitPoint> points;
    PathSegment trimmed;
};

Query Insert(PathBsp* bsp, const PathSegment& s) {
    Query q;
    PathBspSplitInsert(bsp, s, &q.trimmed, &q.points);
    return q;
}

struct Expected {
    double t;
    uint32_t newVertex;
};

TEST(PathBsp, SplitPointsAgainstStoredWalls) {
    struct Case {
        const char* what;
        std::vector<PathSegment> stored;
        PathSegment query;
        std::vector<Expected> expected;
    } cases[] = {
        {"the first wall: both ends new", {}, Seg(0, 10, 0, 0), {{0, 1}, {1, 1}}},
        {"starting at a stored end", {Seg(0, 10, 10, 10)}, Seg(0, 10, -5, 0), {{0, 0}, {1, 1}}},
        {"ending at a stored end", {Seg(0, 10, 10, 10)}, Seg(5, 20, 10, 10), {{0, 1}, {1, 0}}},
        {"through a stored end", {Seg(0, 0, 10, 0)}, Seg(0, 5, 0, -5), {{0, 1}, {0.5, 0}, {1, 1}}},
        {"a proper crossing", {Seg(-5, 0, 5, 0)}, Seg(0, 5, 0, -5), {{0, 1}, {0.5, 1}, {1, 1}}},
        {"passing the line beyond the stored wall", {Seg(1, 0, 5, 0)}, Seg(0, 5, 0, -5), {{0, 1}, {1, 1}}},
        {"overlap in the middle keeps the overlap's ends, drops what lies inside",
         {Seg(0, 4, 0, 6), Seg(-1, 5, 1, 5)},
         Seg(0, 10, 0, 0),
         {{0, 1}, {0.4, 0}, {0.6, 0}, {1, 1}}},
        {"two candidates at one fraction fold; flagged only when both were",
         {Seg(-5, 0, 5, 0), Seg(-5, -5, 5, 5)},
         Seg(0, 5, 0, -5),
         {{0, 1}, {0.5, 1}, {1, 1}}},
        {"a crossing folded with a touching end loses the flag",
         {Seg(-5, 0, 5, 0), Seg(0, 0, 5, 5)},
         Seg(0, 5, 0, -5),
         {{0, 1}, {0.5, 0}, {1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PathBsp* bsp = PathBspCreate(0);
        for (const PathSegment& s : c.stored)
            Insert(bsp, s);
        const Query q = Insert(bsp, c.query);
        ASSERT_EQ(q.points.size(), c.expected.size());
        for (size_t i = 0; i < q.points.size(); ++i) {
            EXPECT_DOUBLE_EQ(q.points[i].t, c.expected[i].t) << i;
            EXPECT_EQ(q.points[i].newVertex, c.expected[i].newVertex) << i;
        }
        PathBspDestroy(bsp);
    }
}

TEST(PathBsp, CoveredWallIsNotStored) {
    PathBsp* bsp = PathBspCreate(0);
    Insert(bsp, Seg(0, 0, 0, 6));
    Insert(bsp, Seg(0, 5, 0, 10));
    // Wholly on the two: nothing, and it is not stored.
    EXPECT_TRUE(Insert(bsp, Seg(0, 1, 0, 9)).points.empty());
    // A wall ending at the refused wall's end (0, 9) meets the stored wall's middle there:
    // had the refused one been stored, the point would be a known end without the flag.
    const Query q = Insert(bsp, Seg(-1, 9, 0, 9));
    ASSERT_EQ(q.points.size(), 2u);
    EXPECT_EQ(q.points[0].t, 0);
    EXPECT_EQ(q.points[0].newVertex, 1u);
    PathBspDestroy(bsp);
}

TEST(PathBsp, OverlapMarksCoveredStretchAndTrims) {
    PathBsp* bsp = PathBspCreate(0);
    Insert(bsp, Seg(0, 4, 0, 6));
    const Query middle = Insert(bsp, Seg(0, 10, 0, 0));
    ASSERT_EQ(middle.points.size(), 4u);
    EXPECT_EQ(middle.points[0].coveredAfter, 0u);
    EXPECT_EQ(middle.points[1].coveredAfter, 1u);
    EXPECT_EQ(middle.points[2].coveredAfter, 0u);

    // From (0, 20) down to (0, 8): the end lies inside the stored (0, 10)-(0, 0), so the
    // copy runs from the start to the last emitted point, the stored wall's top.
    const Query q = Insert(bsp, Seg(0, 20, 0, 8));
    ASSERT_EQ(q.points.size(), 2u);
    EXPECT_EQ(q.points[0].newVertex, 1u);
    EXPECT_EQ(q.points[1].newVertex, 0u);
    EXPECT_EQ(q.trimmed.start.y, 20);
    EXPECT_EQ(q.trimmed.end.y, 10);
    EXPECT_EQ(q.trimmed.vector.y, -10);
    PathBspDestroy(bsp);
}

} // namespace

} // namespace PathBspTestLocal

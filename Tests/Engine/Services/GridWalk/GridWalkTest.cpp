// Grid walks, the point-in-polygon test, the bounding circle and the visibility
// window: the hand-worked cases as tables, and random segments whose walked cells are
// checked against each cell's own stretch of the segment found by brute force.
#include "Engine/Services/GridWalk/GridWalk.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace GridWalkTestLocal {

namespace {

typedef std::pair<uint32_t, uint32_t> Cell; // column, row

std::vector<Cell> Walk(GridWalk* walk) {
    std::vector<Cell> cells;
    do {
        cells.emplace_back(walk->cell[0], walk->cell[1]);
        if (cells.size() > 10000)
            break;
    } while (GridWalkNext(walk));
    return cells;
}

// A 4 x 4 grid of 10-unit cells over {0, 0, 40, 40}: row 0 is y 30..40.
const float kGrid[4] = {0, 0, 40, 40};

struct SegmentCase {
    const char* name;
    MathVec2 start, end;
    bool reaches;
    std::vector<Cell> cells;
    MathVec2 entry;  // the position after the start
    float remaining; // after the start
};

TEST(GridWalkSegment, HandWorkedCases) {
    const SegmentCase cases[] = {
        {"misses the grid from outside", {-10, 50}, {-5, 60}, false, {}, {}, 0},
        {"stops short of the grid", {-20, 15}, {-1, 15}, false, {}, {}, 0},
        {"enters through the left border", {-10, 15}, {25, 15}, true, {{0, 2}, {1, 2}, {2, 2}}, {0, 15}, 25},
        {"enters through the top border", {15, 50}, {15, 5}, true, {{1, 0}, {1, 1}, {1, 2}, {1, 3}}, {15, 40}, 35},
        {"enters through the right border", {50, 5}, {32, 5}, true, {{3, 3}}, {40, 5}, 8},
        {"enters through the bottom border", {35, -5}, {35, 12}, true, {{3, 3}, {3, 2}}, {35, 0}, 12},
        {"starts inside", {12, 12}, {12, 12}, true, {{1, 2}}, {12, 12}, 0},
        {"a point outside", {-1, 12}, {-1, 12}, false, {}, {}, 0},
        {"leaves through the left edge", {15, 25}, {-15, 25}, true, {{1, 1}, {0, 1}}, {15, 25}, 30},
        {"leaves through the top edge", {25, 35}, {25, 60}, true, {{2, 0}}, {25, 35}, 25},
        {"through two corners, vertical first",
         {5, 5},
         {25, 25},
         true,
         {{0, 3}, {0, 2}, {1, 2}, {1, 1}, {2, 1}},
         {5, 5},
         std::sqrt(800.0f)},
    };
    for (const SegmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        GridWalk walk;
        GridWalkInit(&walk, kGrid, 4, 4);
        ASSERT_EQ(c.reaches, GridWalkSegment(&walk, c.start, c.end));
        if (!c.reaches)
            continue;
        EXPECT_FLOAT_EQ(c.entry.x, walk.position.x);
        EXPECT_FLOAT_EQ(c.entry.y, walk.position.y);
        EXPECT_NEAR(c.remaining, walk.remaining, 1e-4f);
        EXPECT_EQ(c.cells, Walk(&walk));
    }
}

TEST(GridWalkSegment, CellRectangleFollowsTheWalk) {
    GridWalk walk;
    const float grid[4] = {100, -50, 160, 10}; // 6 x 3 cells of 10 x 20
    GridWalkInit(&walk, grid, 6, 3);
    ASSERT_TRUE(GridWalkSegment(&walk, MathVec2{95, -45}, MathVec2{135, -45}));
    float rect[4];
    GridWalkGetCellRect(&walk, rect);
    EXPECT_EQ(Cell(0, 2), Cell(walk.cell[0], walk.cell[1]));
    EXPECT_EQ(std::vector<float>({100, -50, 110, -30}), std::vector<float>(rect, rect + 4));
    ASSERT_TRUE(GridWalkNext(&walk));
    ASSERT_TRUE(GridWalkNext(&walk));
    GridWalkGetCellRect(&walk, rect);
    EXPECT_EQ(Cell(2, 2), Cell(walk.cell[0], walk.cell[1]));
    EXPECT_EQ(std::vector<float>({120, -50, 130, -30}), std::vector<float>(rect, rect + 4));
}

TEST(GridWalkRay, StopsAtItsClipWindow) {
    struct Case {
        const char* name;
        MathVec2 start, direction;
        float clip[4];
        bool reaches;
        std::vector<Cell> cells;
    };
    const Case cases[] = {
        // Clip x 10..30 covers columns 1 and 2; the ray runs on to the right.
        {"clipped on the right", {12, 25}, {3, 0}, {10, 0, 30, 40}, true, {{1, 1}, {2, 1}}},
        // Clip reaching past the grid is cut to it: the walk ends at the grid's edge.
        {"clip wider than the grid",
         {5, 35},
         {0, -0.5f},
         {-100, -100, 100, 100},
         true,
         {{0, 0}, {0, 1}, {0, 2}, {0, 3}}},
        // Clip y 12..28 covers rows 1 and 2 (y 10..30); the ray starts below it.
        {"enters the grid below the clip window", {15, -5}, {0, 1}, {0, 12, 40, 28}, false, {}},
        {"starts inside the clip window going up", {15, 15}, {0, 1}, {0, 12, 40, 28}, true, {{1, 2}, {1, 1}}},
        {"clip beside the grid", {15, 15}, {1, 0}, {50, 0, 60, 40}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridWalk walk;
        GridWalkInit(&walk, kGrid, 4, 4);
        ASSERT_EQ(c.reaches, GridWalkRay(&walk, c.start, c.direction, c.clip));
        if (c.reaches) {
            EXPECT_EQ(c.cells, Walk(&walk));
        }
    }
}

// Each cell's stretch [in, out] of the segment, in double: the reference the walk must
// follow. Cells the segment only grazes (a stretch shorter than tolerance) may or may
// not be walked; every other touched cell must be, in the order the segment meets them.
struct Stretch {
    Cell cell;
    double in, out;
};

std::vector<Stretch> Stretches(const float grid[4], uint32_t columns, uint32_t rows, MathVec2 a, MathVec2 b) {
    std::vector<Stretch> result;
    const double w = ((double)grid[2] - grid[0]) / columns, h = ((double)grid[3] - grid[1]) / rows;
    const double dx = (double)b.x - a.x, dy = (double)b.y - a.y;
    for (uint32_t row = 0; row < rows; ++row)
        for (uint32_t column = 0; column < columns; ++column) {
            const double x0 = grid[0] + w * column, x1 = x0 + w, y1 = grid[3] - h * row, y0 = y1 - h;
            double in = 0, out = 1;
            const double p[2] = {a.x, a.y}, d[2] = {dx, dy}, lo[2] = {x0, y0}, hi[2] = {x1, y1};
            for (int k = 0; k < 2 && in <= out; ++k) {
                if (d[k] == 0) {
                    if (p[k] < lo[k] || p[k] > hi[k])
                        out = -1;
                    continue;
                }
                double t0 = (lo[k] - p[k]) / d[k], t1 = (hi[k] - p[k]) / d[k];
                if (t0 > t1)
                    std::swap(t0, t1);
                in = std::max(in, t0);
                out = std::min(out, t1);
            }
            if (in <= out)
                result.push_back({Cell(column, row), in, out});
        }
    std::sort(result.begin(), result.end(), [](const Stretch& x, const Stretch& y) { return x.in < y.in; });
    return result;
}

TEST(GridWalkSegment, RandomSegmentsWalkTheCellsTheyCross) {
    const float grid[4] = {3.5f, -7.25f, 203.5f, 192.75f}; // 16 x 20 cells of 12.5 x 10
    const uint32_t columns = 16, rows = 20;
    std::mt19937 random(20261213);
    std::uniform_real_distribution<float> coordinate(-40.0f, 240.0f);
    int walked = 0;
    for (int i = 0; i < 3000; ++i) {
        const MathVec2 a = {coordinate(random), coordinate(random)}, b = {coordinate(random), coordinate(random)};
        const double length = std::hypot((double)b.x - a.x, (double)b.y - a.y);
        const double graze = 1e-3 * 10.0 / std::max(length, 1e-9); // a thousandth of a cell, as a fraction
        std::vector<Cell> expected, optional;
        for (const Stretch& s : Stretches(grid, columns, rows, a, b))
            (s.out - s.in > graze ? expected : optional).push_back(s.cell);
        GridWalk walk;
        GridWalkInit(&walk, grid, columns, rows);
        const bool reaches = GridWalkSegment(&walk, a, b);
        SCOPED_TRACE(testing::Message() << "segment " << i << " (" << a.x << ", " << a.y << ") - (" << b.x << ", "
                                        << b.y << ")");
        if (!reaches) {
            EXPECT_TRUE(expected.empty());
            continue;
        }
        ++walked;
        std::vector<Cell> got;
        for (const Cell& c : Walk(&walk)) {
            if (std::find(optional.begin(), optional.end(), c) != optional.end())
                continue;
            got.push_back(c);
        }
        ASSERT_EQ(expected, got);
    }
    EXPECT_GT(walked, 1000); // the random segments did reach the grid
}

TEST(PolygonContainsPoint, SquareAndTruncatedEdges) {
    TArray<MathVec2> square;
    for (MathVec2 p : {MathVec2{0, 0}, MathVec2{10, 0}, MathVec2{10, 10}, MathVec2{0, 10}})
        ArrayAdd(&square, p);
    struct Case {
        MathVec2 point;
        bool inside;
    };
    const Case cases[] = {
        {{5, 5}, true},      {{15, 5}, false},    {{-0.5f, 5}, false},
        {{5, 10.5f}, false}, {{9.95f, 5}, false}, // cross product 0.5 with the right edge: truncated to 0, not counted
        {{9.85f, 5}, true},                       // 1.5 truncates to 1
        {{0.05f, 5}, true},                       // the left edge goes down and is not the one counted
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.inside, PolygonContainsPoint(c.point, square)) << c.point.x << ", " << c.point.y;

    // Clockwise order winds the other way and still contains the centre.
    TArray<MathVec2> clockwise;
    for (unsigned i = square.Count(); i-- > 0;)
        ArrayAdd(&clockwise, square[i]);
    EXPECT_TRUE(PolygonContainsPoint(MathVec2{5, 5}, clockwise));

    // Far-apart points give cross products beyond the 32-bit range.
    TArray<MathVec2> huge;
    for (MathVec2 p : {MathVec2{-3e9f, -3e9f}, MathVec2{3e9f, -3e9f}, MathVec2{0, 3e9f}})
        ArrayAdd(&huge, p);
    EXPECT_TRUE(PolygonContainsPoint(MathVec2{0, 0}, huge));
    EXPECT_FALSE(PolygonContainsPoint(MathVec2{-2.9e9f, 2.9e9f}, huge));

    TArray<MathVec2> empty;
    EXPECT_FALSE(PolygonContainsPoint(MathVec2{0, 0}, empty));
}

TEST(PointsBoundingCircle, CentroidAndFarthestPoint) {
    TArray<MathVec2> points;
    MathVec2 centre;
    float radius2 = -1;
    PointsBoundingCircle(points, &centre, &radius2);
    EXPECT_EQ(0.0f, centre.x);
    EXPECT_EQ(0.0f, centre.y);
    EXPECT_EQ(0.0f, radius2);

    for (MathVec2 p : {MathVec2{0, 0}, MathVec2{4, 0}, MathVec2{4, 4}, MathVec2{0, 4}, MathVec2{12, 2}})
        ArrayAdd(&points, p);
    PointsBoundingCircle(points, &centre, &radius2);
    EXPECT_FLOAT_EQ(4.0f, centre.x); // (0 + 4 + 4 + 0 + 12) / 5
    EXPECT_FLOAT_EQ(2.0f, centre.y);
    EXPECT_FLOAT_EQ(64.0f, radius2); // (12, 2) is 8 away; the centroid is not the circle's best centre
}

TEST(PartitionVisRectToWindow, HandComputedWindows) {
    struct Case {
        int32_t rect[4];
        int32_t cx, cy;
        unsigned level;
        int32_t expect[4];
    };
    const Case cases[] = {
        // Level 0: 16 bits a chunk. x0 = 165 is bit 5 of chunk 10; centre chunk 10 sits at
        // index 12, so x0' = 5 + 12 * 16 = 197. y0 = 40 is bit 8 of chunk 2; centre 3:
        // 8 + 11 * 16 = 184.
        {{165, 40, 170, 50}, 10, 3, 0, {197, 184, 202, 194}},
        // Level 4: one bit a chunk: x0' = x0 - cx + 12.
        {{7, 9, 9, 12}, 5, 9, 4, {14, 12, 16, 15}},
        // A start thirteen chunks left of the centre falls off the window: set to 0, the
        // width kept.
        {{0, 20, 4, 22}, 13, 20, 4, {0, 12, 4, 14}},
        {{3, 0, 40, 16}, 20, 1, 0, {0, 176, 37, 192}},
    };
    for (const Case& c : cases) {
        int32_t out[4];
        PartitionVisRectToWindow(c.rect, c.cx, c.cy, c.level, out);
        EXPECT_EQ(std::vector<int32_t>(c.expect, c.expect + 4), std::vector<int32_t>(out, out + 4))
            << c.rect[0] << " at level " << c.level;
    }
}

} // namespace

} // namespace GridWalkTestLocal

// The partition grid: its edge cases as one table, and a randomised run of creates,
// moves, growths, shrinks, removes and clears checked against a brute-force set of
// (object, cell) pairs on a grid of whole cells and on one that is not.
#include "Engine/Services/Partition/Partition.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace PartitionTestLocal {

namespace {

// Runs the partition through a thin Grid wrapper and compares what it stores with cells worked out
// by hand or by a simple model. The same tags are read two ways, from an object's own list and
// from the cells' lists, so a tag linked on one side only shows up as a difference. Rectangles are
// {x0, y0, x1, y1} in world units, while cells are (column, row) with row 0 at the highest y. Tags
// tie objects to the grid, so an object must either be untagged before it dies or outlive the
// Grid, whose destructor clears whatever is still tagged.
struct Object {
    PartitionObject record; // at offset 0: the partition's object-record offset
    int id = 0;
};

typedef std::pair<int, int> Cell; // column, row
typedef std::map<Cell, const IPartition::Tag*> CellTags;

class Grid {
public:
    Grid(const float world[4], uint32_t tiles) {
        PartitionInit(&m_partition);
        // Calls into the partition pass a pointer to the whole Object, so this offset has to be
        // set before the first object is handed over.
        m_partition.m_objectOffset = (int)offsetof(Object, record);
        PartitionCreate(&m_partition, world, tiles);
    }
    // Clearing resets the records of objects that are still tagged, so those objects must be alive
    // here. A local declared after the Grid dies before it and has to be removed by hand first.
    ~Grid() {
        PartitionClear(&m_partition);
        PartitionDestroy(&m_partition);
    }
    // The object's tags by cell; a second tag in one cell fails the test.
    CellTags Tags(const Object& o) const {
        CellTags tags;
        for (const IPartition::Tag* t = o.record.tags.Head(); t; t = o.record.tags.Next(t)) {
            EXPECT_EQ(t->object, &o);
            EXPECT_TRUE(tags.emplace(Cell(t->cellX, t->cellY), t).second) << "two tags in one cell";
        }
        return tags;
    }
    // Every (object id, cell) pair found through the cells' lists.
    std::set<std::pair<int, Cell>> PairsByCell() const {
        // Cells are stored row by row, so (x, y) is at x + y * columns. Each tag's own cellX and
        // cellY are checked against the list it was found in, which catches a tag linked into the
        // wrong cell.
        std::set<std::pair<int, Cell>> pairs;
        for (uint32_t y = 0; y < m_partition.m_dims[1]; ++y)
            for (uint32_t x = 0; x < m_partition.m_dims[0]; ++x) {
                const TList<IPartition::Tag>& tags = m_partition.m_cells[x + y * m_partition.m_dims[0]].tags;
                for (const IPartition::Tag* t = tags.Head(); t; t = tags.Next(t)) {
                    EXPECT_EQ(t->cellX, x);
                    EXPECT_EQ(t->cellY, y);
                    pairs.emplace(((const Object*)t->object)->id, Cell(x, y));
                }
            }
        return pairs;
    }
    // The result holds cell pointers without coordinates, so each cell's position is read from its
    // first tag. That works because a query should return only cells that hold a tag; an empty one
    // fails the test. A cell listed twice would go unnoticed, as the set merges it.
    std::set<Cell> Query(const float rect[4]) {
        uint32_t cells[4];
        PartitionRectToCells(&m_partition, rect, cells);
        PartitionQueryRect(&m_partition, cells);
        std::set<Cell> found;
        for (PartitionCell* cell : m_partition.m_result) {
            const IPartition::Tag* t = cell->tags.Head();
            EXPECT_TRUE(t) << "an empty cell in the result";
            if (t)
                found.emplace(t->cellX, t->cellY);
        }
        return found;
    }
    Partition m_partition;
};

// Drops the tag pointers so that the cells alone can be compared with an expected set.
std::set<Cell> Keys(const CellTags& tags) {
    std::set<Cell> keys;
    for (const auto& [cell, tag] : tags)
        keys.insert(cell);
    return keys;
}

constexpr float C16 = 16 * 96; // a cell of 16 tiles

// When `remove` is set the rectangle is ignored and the object is taken out of the grid instead.
struct Placement {
    float rect[4];
    bool remove;
};

// Each case places one object by the placements in order. `kept`: the tags in cells
// that the last two placements share are the same tag records (only edges changed).
struct EdgeCase {
    const char* name;
    float world[4];
    // The expected columns and rows for `world` at 16 tiles per cell.
    uint32_t dims[2];
    std::vector<Placement> placements;
    // The expected cells after the last placement; an empty set also means that the object's
    // record must be back in its reset state.
    std::set<Cell> cells;
    bool kept;
};

} // namespace

TEST(Partition, EdgeCases) {
    const float one[4] = {0, 0, C16, C16};
    const float two[4] = {0, 0, 2 * C16, C16};
    const float tall[4] = {0, 0, 3 * C16, 3 * C16};
    const auto R = [](float x0, float y0, float x1, float y1) { return Placement{{x0, y0, x1, y1}, false}; };
    const Placement remove = {{}, true};
    // With C16 = 1536 the tall world is 4608 high. A rectangle from y 4606 to 4607 lies 1 to 2
    // units below the top, hence row 0. One from 1531 to 1541 lies 3067 to 3077 below the top and
    // so crosses the line at 3072 between rows 1 and 2.
    const std::vector<EdgeCase> cases = {
        {"one cell", {one[0], one[1], one[2], one[3]}, {1, 1}, {R(10, 10, 20, 20)}, {{0, 0}}, false},
        {"two columns", {two[0], two[1], two[2], two[3]}, {2, 1}, {R(C16 + 5, 5, C16 + 6, 6)}, {{1, 0}}, false},
        {"row 0 is the top row",
         {tall[0], tall[1], tall[2], tall[3]},
         {3, 3},
         {R(5, 3 * C16 - 2, 6, 3 * C16 - 1)},
         {{0, 0}},
         false},
        {"touching only the right edge",
         {two[0], two[1], two[2], two[3]},
         {2, 1},
         {R(2 * C16, 5, 2 * C16 + 50, 6)},
         {},
         false},
        {"the same rectangle twice",
         {tall[0], tall[1], tall[2], tall[3]},
         {3, 3},
         {R(C16 - 5, C16 - 5, C16 + 5, C16 + 5), R(C16 - 5, C16 - 5, C16 + 5, C16 + 5)},
         {{0, 1}, {1, 1}, {0, 2}, {1, 2}},
         true},
        {"one cell to the right",
         {tall[0], tall[1], tall[2], tall[3]},
         {3, 3},
         {R(C16 - 5, 5, C16 + 5, 6), R(2 * C16 - 5, 5, 2 * C16 + 5, 6)},
         {{1, 2}, {2, 2}},
         true},
        {"shrinking on both sides",
         {tall[0], tall[1], tall[2], tall[3]},
         {3, 3},
         {R(5, 5, 3 * C16 - 5, 6), R(C16 + 5, 5, C16 + 6, 6)},
         {{1, 2}},
         true},
        {"growing on both sides",
         {tall[0], tall[1], tall[2], tall[3]},
         {3, 3},
         {R(C16 + 5, C16 + 5, C16 + 6, C16 + 6), R(5, 5, 3 * C16 - 5, 3 * C16 - 5)},
         {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}},
         false},
        {"removing an untagged object", {one[0], one[1], one[2], one[3]}, {1, 1}, {remove}, {}, false},
        {"removing a tagged object",
         {tall[0], tall[1], tall[2], tall[3]},
         {3, 3},
         {R(5, 5, 2 * C16, 6), remove},
         {},
         false},
        {"wholly outside",
         {one[0], one[1], one[2], one[3]},
         {1, 1},
         {R(10, 10, 20, 20), R(-50, -50, -10, -10)},
         {},
         false},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Grid grid(c.world, 16);
        EXPECT_EQ(grid.m_partition.m_dims[0], c.dims[0]);
        EXPECT_EQ(grid.m_partition.m_dims[1], c.dims[1]);
        Object o;
        // Values unlike the reset value 0xFFFFFFFF, so that the check below proves the partition
        // wrote the fields. This matters most for objects that never received a tag.
        o.record.stamp = o.record.owner2 = 7;
        CellTags before;
        for (const Placement& p : c.placements) {
            // Taken anew ahead of each placement, so after the loop it holds the tags from just
            // before the last one. Tags of cells left since then may be gone, so below only their
            // addresses are compared, and only for cells still in use.
            before = grid.Tags(o);
            if (p.remove)
                PartitionRemove(&grid.m_partition, &o);
            else
                PartitionUpdateRect(&grid.m_partition, &o, p.rect);
        }
        const CellTags after = grid.Tags(o);
        EXPECT_EQ(Keys(after), c.cells);
        if (c.kept)
            for (const auto& [cell, tag] : after)
                if (before.count(cell)) {
                    EXPECT_EQ(before.at(cell), tag) << "cell " << cell.first << ", " << cell.second;
                }
        if (c.cells.empty()) {
            const uint8_t zero[4] = {};
            EXPECT_EQ(0, memcmp(o.record.rect, zero, 4));
            EXPECT_EQ(o.record.stamp, 0xFFFFFFFFu) << "the record is reset";
            EXPECT_EQ(o.record.owner2, 0xFFFFFFFFu);
        }
        // `o` is destroyed before `grid`, so its tags must go now, or the Grid's destructor would
        // reach into a dead object.
        PartitionRemove(&grid.m_partition, &o);
    }
}

// The cell rectangle is {first column, first row, end column, end row} with the ends exclusive:
// the whole 2 by 1 grid is {0, 0, 2, 1}. Rectangles without area inside the world give all zeros.
TEST(Partition, RectangleToCells) {
    const float two[4] = {0, 0, 2 * C16, C16};
    Grid grid(two, 16);
    struct Row {
        float rect[4];
        uint32_t cells[4];
    };
    const Row rows[] = {
        {{2 * C16, 5, 2 * C16 + 50, 6}, {0, 0, 0, 0}}, // touches only the right edge
        {{-100, -100, 3 * C16, 2 * C16}, {0, 0, 2, 1}},
        {{C16 - 1, C16 - 1, C16 + 1, C16}, {0, 0, 2, 1}},
        {{5, 5, 5, 6}, {0, 0, 0, 0}}, // no width
    };
    for (const Row& row : rows) {
        // Filled with 9 so that an expected zero can only come from the function having written
        // it.
        uint32_t cells[4] = {9, 9, 9, 9};
        PartitionRectToCells(&grid.m_partition, row.rect, cells);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(cells[i], row.cells[i]) << row.rect[0] << ", " << row.rect[1] << " value " << i;
    }
}

TEST(Partition, QueryListsEveryNonEmptyCellOfTheRectangle) {
    const float world[4] = {0, 0, 3 * C16, 3 * C16};
    Grid grid(world, 16);
    const float everything[4] = {-1, -1, 4 * C16, 4 * C16};
    EXPECT_TRUE(grid.Query(everything).empty());
    Object o;
    const float three[4] = {5, C16 + 5, 3 * C16 - 5, C16 + 6}; // the middle row, three columns
    PartitionUpdateRect(&grid.m_partition, &o, three);
    EXPECT_EQ(grid.Query(everything), (std::set<Cell>{{0, 1}, {1, 1}, {2, 1}}));
    const float left[4] = {0, 0, C16 - 1, 3 * C16};
    EXPECT_EQ(grid.Query(left), (std::set<Cell>{{0, 1}}));
    // Cells wholly beyond the 3 by 3 grid must give an empty result. The query before left one
    // cell in m_result, so this also shows that old results are dropped.
    const uint32_t offGrid[4] = {5, 5, 9, 9};
    PartitionQueryRect(&grid.m_partition, offGrid);
    EXPECT_EQ(grid.m_partition.m_result.Count(), 0u);
    PartitionRemove(&grid.m_partition, &o);
}

TEST(Partition, RebuildingClearsEveryObject) {
    const float world[4] = {0, 0, 2 * C16, 2 * C16};
    Grid grid(world, 16);
    Object o;
    const float r[4] = {5, 5, 2 * C16 - 5, 6};
    PartitionUpdateRect(&grid.m_partition, &o, r);
    // Halving the tiles per cell doubles the columns from 2 to 4. The object needs no removal
    // afterwards, as rebuilding has already taken its tags and reset its record.
    PartitionCreate(&grid.m_partition, world, 8);
    EXPECT_FALSE(o.record.tags.Head());
    EXPECT_EQ(grid.m_partition.m_dims[0], 4u);
    EXPECT_EQ(o.record.stamp, 0xFFFFFFFFu);
}

// Randomised: after every step each object holds exactly one tag in each cell of the
// cells its clipped rectangle touches (the last column and row reaching to the world's
// edge) and no other, and a query over any rectangle finds every object overlapping it.
class PartitionRandom : public ::testing::TestWithParam<float> {};

// `placed` and `rects` model what the grid should hold. Each step changes the model and the grid
// alike, compares all tags, then runs one random query.
TEST_P(PartitionRandom, TagsMatchABruteForceSet) {
    const float cell = 2 * 96;
    const float across = GetParam();
    // The origin is away from zero, so code that forgets to subtract it fails. For 4 cells across,
    // the world is {100, -50, 868, 526}.
    const float world[4] = {100, -50, 100 + across * cell, -50 + across * 0.75f * cell};
    constexpr int OBJECTS = 12;
    std::vector<Object> objects(OBJECTS); // outlives the grid, which clears them
    Grid grid(world, 2);
    const uint32_t cols = grid.m_partition.m_dims[0], rows = grid.m_partition.m_dims[1];
    std::mt19937 rng(1234);
    // Coordinates off the cell lines, reaching beyond the world on every side.
    auto coordinate = [&](float lo, float hi) {
        // Cell lines lie on whole numbers here, and these values end in .5, so they never meet.
        // Steps of 7 keep the fraction, but squaring a rectangle for a circle can move its y
        // values onto whole numbers.
        std::uniform_int_distribution<int> d(0, (int)((hi - lo + 200) / 7));
        return lo - 100 + 7.0f * (float)d(rng) + 0.5f;
    };
    std::vector<bool> placed(OBJECTS, false);
    std::vector<std::array<float, 4>> rects(OBJECTS);
    for (int i = 0; i < OBJECTS; ++i)
        objects[i].id = i;

    // Clips to the world first; nothing left means no cells. Columns are measured from the left
    // edge and rows from the top edge downwards, both in units of one cell.
    auto touched = [&](const std::array<float, 4>& r) {
        std::set<Cell> cells;
        const double x0 = fmax(r[0], world[0]), x1 = fmin(r[2], world[2]);
        const double y0 = fmax(r[1], world[1]), y1 = fmin(r[3], world[3]);
        if (!(x0 < x1) || !(y0 < y1))
            return cells;
        const double a = (x0 - world[0]) / cell, b = (x1 - world[0]) / cell;
        const double top0 = (world[3] - y1) / cell, top1 = (world[3] - y0) / cell;
        for (uint32_t c = 0; c < cols; ++c)
            for (uint32_t rw = 0; rw < rows; ++rw) {
                // The last column has no right limit. With 2.5 cells across there are 2 columns,
                // and a span from 2.2 to 2.4 fails a < 2 for column 1 but is still counted there.
                const bool inX = (a < c + 1 || c == cols - 1) && b > c;
                const bool inY = (top0 < rw + 1 || rw == rows - 1) && top1 > rw;
                if (inX && inY)
                    cells.emplace(c, rw);
            }
        return cells;
    };
    auto check = [&](int step) {
        std::set<std::pair<int, Cell>> expected;
        for (int i = 0; i < OBJECTS; ++i) {
            const std::set<Cell> want = placed[i] ? touched(rects[i]) : std::set<Cell>{};
            ASSERT_EQ(Keys(grid.Tags(objects[i])), want) << "object " << i << " after step " << step;
            for (const Cell& c : want)
                expected.emplace(i, c);
        }
        ASSERT_EQ(grid.PairsByCell(), expected) << "after step " << step;
    };

    for (int step = 0; step < 600; ++step) {
        const int i = (int)(rng() % OBJECTS);
        // Out of 20: 0 clears, 1 and 2 remove, 3 to 7 place anew, 8 to 13 move, 14 to 19 resize.
        // An object that is not placed is created for any value from 3 up.
        const unsigned op = rng() % 20;
        std::array<float, 4>& r = rects[i];
        if (op == 0) {
            PartitionClear(&grid.m_partition);
            placed.assign(OBJECTS, false);
        } else if (op < 3) {
            PartitionRemove(&grid.m_partition, &objects[i]);
            placed[i] = false;
        } else if (op < 8 || !placed[i]) { // create or jump anywhere
            const float x0 = coordinate(world[0], world[2]), y0 = coordinate(world[1], world[3]);
            r = {x0, y0, x0 + 7.0f * (float)(rng() % 90) + 7, y0 + 7.0f * (float)(rng() % 90) + 7};
            placed[i] = true;
        } else if (op < 14) { // a short move
            // At most 140 units each way, less than a cell of 192, so old and new cells often
            // overlap. The casts to int keep the subtraction from wrapping in unsigned arithmetic.
            const float dx = 7.0f * ((int)(rng() % 41) - 20), dy = 7.0f * ((int)(rng() % 41) - 20);
            r = {r[0] + dx, r[1] + dy, r[2] + dx, r[3] + dy};
        } else { // grow or shrink on one or both sides
            // A negative `d` shrinks. The bottom and right edges always shift, the left one for
            // odd `op` and the top one when bit 1 is set, so both one-sided and two-sided changes
            // occur.
            const float d = 7.0f * ((int)(rng() % 31) - 15);
            r = {r[0] - (op & 1 ? d : 0), r[1] - d, r[2] + d, r[3] + (op & 2 ? d : 0)};
            // Shrinking may turn the rectangle inside out; it then becomes a 7 by 7 square at its
            // new lower left corner.
            if (!(r[0] < r[2]) || !(r[1] < r[3]))
                r = {r[0], r[1], r[0] + 7, r[1] + 7};
        }
        // Picks 3, 8, 13 and 18, so placing, moving and resizing each end in a circle at times.
        // The square is stored back into `rects` because `check` works from it.
        if (op >= 3 && op % 5 == 3) { // a circle is tagged by the square about it
            const float cx = (r[0] + r[2]) / 2, cy = (r[1] + r[3]) / 2, radius = (r[2] - r[0]) / 2;
            r = {cx - radius, cy - radius, cx + radius, cy + radius};
            PartitionUpdateCircle(&grid.m_partition, &objects[i], cx, cy, radius);
        } else if (op >= 3) {
            PartitionUpdateRect(&grid.m_partition, &objects[i], r.data());
        }
        check(step);
        // A failed ASSERT inside `check` leaves only the lambda, so the test has to stop here
        // itself.
        if (HasFatalFailure())
            return;

        // A query finds every object that overlaps its rectangle inside the world.
        const float qx = coordinate(world[0], world[2]), qy = coordinate(world[1], world[3]);
        const float q[4] = {qx, qy, qx + 7.0f * (float)(rng() % 40) + 7, qy + 7.0f * (float)(rng() % 40) + 7};
        uint32_t cells[4];
        PartitionRectToCells(&grid.m_partition, q, cells);
        PartitionQueryRect(&grid.m_partition, cells);
        // Checked one way only: a query works by whole cells, so it may also return objects that
        // merely share a cell with the rectangle.
        std::set<int> found;
        for (PartitionCell* c : grid.m_partition.m_result)
            for (const IPartition::Tag* t = c->tags.Head(); t; t = c->tags.Next(t))
                found.insert(((const Object*)t->object)->id);
        for (int k = 0; k < OBJECTS; ++k) {
            if (!placed[k])
                continue;
            const float x0 = fmaxf(fmaxf(q[0], rects[k][0]), world[0]), x1 = fminf(fminf(q[2], rects[k][2]), world[2]);
            const float y0 = fmaxf(fmaxf(q[1], rects[k][1]), world[1]), y1 = fminf(fminf(q[3], rects[k][3]), world[3]);
            if (x0 < x1 && y0 < y1) {
                EXPECT_TRUE(found.count(k)) << "object " << k << " missed by a query at step " << step;
            }
        }
    }
    PartitionClear(&grid.m_partition);
}

// 4 cells and 3 rows of whole cells; and 2.5 cells across and 1.875 high, which round to
// 2 columns and 2 rows with a strip beyond the last whole cell.
INSTANTIATE_TEST_SUITE_P(Grids, PartitionRandom, ::testing::Values(4.0f, 2.5f));

TEST(Partition, FarStripOfAGridOfPartCellsUsesTheBorderCells) {
    const float cell = 2 * 96;
    const float world[4] = {0, 0, 2.5f * cell, 2.5f * cell};
    Grid grid(world, 2);
    ASSERT_EQ(grid.m_partition.m_dims[0], 2u);
    ASSERT_EQ(grid.m_partition.m_dims[1], 2u);
    Object o;
    const float corner[4] = {2.2f * cell, 0.1f * cell, 2.4f * cell, 0.2f * cell}; // right, bottom strip
    // Both axes have 2.5 cells rounded to 2. The corner spans 2.2 to 2.4 from the left and 2.3 to
    // 2.4 from the top, past the last whole cell, so it falls to cell (1, 1). The returned bytes,
    // lowest first, are 1, 1, 2, 2: first column and row, then the exclusive ends.
    EXPECT_EQ(PartitionUpdateRect(&grid.m_partition, &o, corner), 0x02020101u);
    EXPECT_EQ(Keys(grid.Tags(o)), (std::set<Cell>{{1, 1}}));
    EXPECT_EQ(grid.Query(corner), (std::set<Cell>{{1, 1}}));
    PartitionRemove(&grid.m_partition, &o);
}

} // namespace PartitionTestLocal

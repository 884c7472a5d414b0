// Block grids: the storage layout of interior and shared edge blocks, seeking, and the
// cursor walks (next, skip, the cell above and to the left) against a plain 2-D array.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Tests/Support/TestSupport.h"

#include <cstring>
#include <random>
#include <vector>

namespace TrnBlockGridTestLocal {

namespace {

template <class T>
struct Grid {
    BlockGrid<T> grid;
    explicit Grid(uint32_t x, uint32_t y) {
        const uint32_t dims[2] = {x, y};
        BlockGridInit(&grid, dims);
    }
    ~Grid() { BlockGridFree(&grid); }
    Grid(const Grid&) = delete;
    Grid& operator=(const Grid&) = delete;

    BlockGridCursor<T> Cursor(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const {
        BlockGridCursor<T> c{};
        c.grid = &grid;
        c.rect[0] = x0;
        c.rect[1] = y0;
        c.rect[2] = x1;
        c.rect[3] = y1;
        BlockGridCursorSeek(&c, x0, y0);
        return c;
    }
    T* At(uint32_t x, uint32_t y) const { return Cursor(x, y, grid.dims[0] + 1, grid.dims[1] + 1).cell; }
};

ptrdiff_t Bytes(const void* a, const void* b) {
    return (const uint8_t*)a - (const uint8_t*)b;
}

} // namespace

TEST(BlockGrid, SixtyFourSquareSharesItsEdgeBlocks) {
    Grid<float> g(64, 64);
    ASSERT_EQ(g.grid.blocksX, 3u);
    ASSERT_EQ(g.grid.blocksY, 3u);
    float* const* b = g.grid.blocks.Data();
    const ptrdiff_t block = 1024 * sizeof(float);
    // Four interior blocks in pointer order, then the edge area.
    EXPECT_EQ(Bytes(b[1], b[0]), block);
    EXPECT_EQ(Bytes(b[3], b[0]), 2 * block);
    EXPECT_EQ(Bytes(b[4], b[0]), 3 * block);
    // The two right-edge blocks are columns 0 and 1 of the first shared block.
    EXPECT_EQ(Bytes(b[2], b[0]), 4 * block);
    EXPECT_EQ(Bytes(b[5], b[2]), (ptrdiff_t)sizeof(float));
    // The three bottom blocks are rows 0, 1 and 2 of the second.
    EXPECT_EQ(Bytes(b[6], b[0]), 5 * block);
    EXPECT_EQ(Bytes(b[7], b[6]), 32 * (ptrdiff_t)sizeof(float));
    EXPECT_EQ(Bytes(b[8], b[6]), 64 * (ptrdiff_t)sizeof(float));
    // The edge area (2 blocks) starts zeroed.
    for (unsigned i = 0; i < 2 * 1024; ++i)
        ASSERT_EQ(b[2][i], 0.0f) << i;
}

TEST(BlockGrid, ThirtyTwoBlocksAcrossGetAnExtraEdgeBlockForTheirBottomRow) {
    struct Case {
        uint32_t x, y;
        unsigned lastBottomSharedBlock; // shared block (after the right-edge ones) of the corner
    } cases[] = {{1024, 32, 1}, {992, 32, 0}, {2048, 64, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        Grid<uint8_t> g(c.x, c.y);
        uint8_t* const* b = g.grid.blocks.Data();
        const unsigned bottom = (g.grid.blocksY - 1) * g.grid.blocksX;
        const unsigned corner = g.grid.blocksX * g.grid.blocksY - 1;
        EXPECT_EQ(Bytes(b[corner], b[bottom]), (ptrdiff_t)c.lastBottomSharedBlock * 1024 + (ptrdiff_t)(corner - bottom) % 32 * 32);
        // Every bottom block's row 0 is writable and distinct from the others.
        for (unsigned k = bottom; k <= corner; ++k)
            for (unsigned x = 0; x < (k == corner ? 1u : 32u); ++x)
                b[k][x] = (uint8_t)(k + x);
        for (unsigned k = bottom; k <= corner; ++k)
            for (unsigned x = 0; x < (k == corner ? 1u : 32u); ++x)
                ASSERT_EQ(b[k][x], (uint8_t)(k + x)) << k << ", " << x;
    }
}

TEST(BlockGrid, SeekingPlacesTheCursorByTheBlockRule) {
    Grid<float> g(64, 64);
    float* const* b = g.grid.blocks.Data();
    struct Case {
        uint32_t x, y, x1;
        unsigned block;
        uint32_t cx, cy, run;
    } cases[] = {
        {64, 5, 65, 2, 0, 5, 1},   // the row's right-edge block, run min(x1 - 64, 32)
        {64, 5, 64, 2, 0, 5, 0},   // nothing left of the rectangle
        {3, 40, 65, 3, 3, 8, 29},  // inside an interior block: to the block's end
        {33, 64, 40, 7, 1, 0, 7},  // a bottom block: to x1
        {10, 96, 65, 0, 0, 0, 32}, // below the last block row: cell (0, 0)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        BlockGridCursor<float> cursor = g.Cursor(0, 0, c.x1, 65);
        BlockGridCursorSeek(&cursor, c.x, c.y);
        EXPECT_EQ(cursor.block, b + c.block);
        EXPECT_EQ(cursor.cell, b[c.block] + 32 * c.cy + c.cx);
        EXPECT_EQ(cursor.run, c.run);
        EXPECT_EQ(cursor.runEnd, cursor.cell + (ptrdiff_t)c.run - 1);
    }
}

// Every addressable sample (0 .. dims on each axis) lies inside the storage (the address
// checker watches) and has a cell of its own.
TEST(BlockGrid, EverySampleUpToDimsInclusiveHasItsOwnCell) {
    const uint32_t sizes[][2] = {{32, 32},   {64, 64},   {96, 32},    {32, 1056}, {992, 64},
                                 {1024, 32}, {1056, 96}, {2048, 128}, {4096, 64}, {64, 4096}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1]);
        Grid<float> g(size[0], size[1]);
        Grid<uint8_t> bytes(size[0], size[1]);
        const uint32_t w = size[0] + 1;
        for (uint32_t y = 0; y <= size[1]; ++y)
            for (uint32_t x = 0; x <= size[0]; ++x) {
                const uint32_t v = y * w + x;
                memcpy(g.At(x, y), &v, sizeof(v));
                *bytes.At(x, y) = (uint8_t)(v * 7 + (v >> 8));
            }
        BlockGridCursor<float> cursor = g.Cursor(0, 0, size[0] + 1, size[1] + 1);
        BlockGridCursor<uint8_t> byteCursor = bytes.Cursor(0, 0, size[0] + 1, size[1] + 1);
        for (uint32_t y = 0; y <= size[1]; ++y)
            for (uint32_t x = 0; x <= size[0]; ++x) {
                const uint32_t v = y * w + x;
                uint32_t read;
                memcpy(&read, cursor.cell, sizeof(read));
                ASSERT_EQ(read, v) << x << ", " << y;
                ASSERT_EQ(*byteCursor.cell, (uint8_t)(v * 7 + (v >> 8))) << x << ", " << y;
                TrnGridCursorNext(&cursor);
                TrnGridByteCursorNext(&byteCursor);
            }
    }
}

// Walks of random rectangles (many crossing block borders, some to dims + 1) against an
// array holding the same values.
TEST(BlockGrid, CursorWalksMatchAPlainArray) {
    const uint32_t dx = 96, dy = 64, w = dx + 1, h = dy + 1;
    Grid<float> g(dx, dy);
    std::vector<float> oracle(w * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            *g.At(x, y) = oracle[y * w + x] = (float)(y * 1000 + x);

    std::mt19937 random(186);
    for (unsigned trial = 0; trial < 300; ++trial) {
        uint32_t x0 = random() % w, x1 = random() % (w + 1), y0 = random() % h, y1 = random() % (h + 1);
        if (trial % 4 == 0)
            x1 = w; // the last column of samples
        if (x0 > x1)
            std::swap(x0, x1);
        if (y0 > y1)
            std::swap(y0, y1);
        if (x0 == x1 || y0 == y1)
            continue;
        SCOPED_TRACE(testing::Message() << x0 << ", " << y0 << ", " << x1 << ", " << y1);
        const uint32_t cells = (x1 - x0) * (y1 - y0);

        BlockGridCursor<float> cursor = g.Cursor(x0, y0, x1, y1);
        uint32_t i = 0;
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x, ++i, TrnGridCursorNext(&cursor)) {
                ASSERT_EQ(*cursor.cell, oracle[y * w + x]) << x << ", " << y;
                ASSERT_EQ(cursor.x, x);
                ASSERT_EQ(cursor.y, y);
                if (y > 0) {
                    ASSERT_EQ(TrnGridCursorAbove(&cursor), oracle[(y - 1) * w + x]) << x << ", " << y;
                }
                if (x > 0) {
                    ASSERT_EQ(TrnGridCursorLeft(&cursor), oracle[y * w + x - 1]) << x << ", " << y;
                }
            }

        // Skip(n) lands where n single steps land.
        const uint32_t n = random() % cells;
        BlockGridCursor<float> stepped = g.Cursor(x0, y0, x1, y1);
        for (uint32_t s = 0; s < n; ++s)
            TrnGridCursorNext(&stepped);
        BlockGridCursor<float> skipped = g.Cursor(x0, y0, x1, y1);
        TrnGridCursorSkip(&skipped, n);
        EXPECT_EQ(skipped.cell, stepped.cell) << n;
        EXPECT_EQ(skipped.x, stepped.x);
        EXPECT_EQ(skipped.y, stepped.y);
        EXPECT_EQ(skipped.runEnd, stepped.runEnd);
    }
}

TEST(BlockGrid, TheCellAboveTheGridsFirstRowIsReported) {
    Grid<float> g(64, 64);
    BlockGridCursor<float> cursor = g.Cursor(0, 0, 65, 65);
    AssertCapture asserts;
    EXPECT_EQ(TrnGridCursorAbove(&cursor), 0.0f);
    EXPECT_TRUE(asserts.Saw("index < m_count"));
}

} // namespace TrnBlockGridTestLocal

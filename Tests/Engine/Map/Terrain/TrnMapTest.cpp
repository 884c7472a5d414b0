// The per-sample maps: the height export, the chunk height ranges and boxes, the cell
// map read from its stored chunk order, and the cursors' rectangles.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Tests/Support/TestSupport.h"

#include <vector>

namespace TrnMapTestLocal {

namespace {

// Owns one terrain for the length of a test: the constructor creates it over a world rectangle and
// the destructor destroys it. Copying is deleted because two copies would destroy the same
// terrain.
struct Terrain {
    TrnTerrain* t;
    explicit Terrain(float x0, float y0, float x1, float y1) {
        const float rect[4] = {x0, y0, x1, y1};
        t = TrnCreate(rect, 0);
    }
    ~Terrain() { TrnDestroy(t); }
    Terrain(const Terrain&) = delete;
    Terrain& operator=(const Terrain&) = delete;

    // Yields a writable pointer into the terrain's own height samples, found through a cursor over
    // a one-sample rectangle. x and y may equal the cell counts, since each direction has one more
    // sample than cells.
    float* Height(uint32_t x, uint32_t y) const {
        const uint32_t rect[4] = {x, y, x + 1, y + 1};
        BlockGridCursor<float> cursor;
        TrnMapHeightCursor(&cursor, t, rect);
        return cursor.cell;
    }
};

} // namespace

TEST(TrnMap, ExportedHeightsLeaveOutTheLastRowAndColumn) {
    Terrain terrain(-3000, -1500, 3000, 1500); // 64 x 32
    // Fills 65 x 33 samples. x stays below 100, so y * 100 + x differs for each sample. An export
    // that kept column 64 would hold 64 at index 64, where row 1 should start with 100.
    for (uint32_t y = 0; y <= 32; ++y)
        for (uint32_t x = 0; x <= 64; ++x)
            *terrain.Height(x, y) = (float)(y * 100 + x);
    uint32_t dims[2] = {};
    TArray<float> heights;
    TrnMapExportHeights(terrain.t, dims, &heights);
    EXPECT_EQ(dims[0], 64u);
    EXPECT_EQ(dims[1], 32u);
    ASSERT_EQ(heights.Count(), 2048u);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            ASSERT_EQ(heights[y * 64 + x], (float)(y * 100 + x)) << x << ", " << y;
}

TEST(TrnMap, ChunkRangesIncludeTheSharedRowAndColumn) {
    Terrain terrain(0, 0, 6144, 6144); // 2 x 2 chunks
    for (uint32_t y = 0; y <= 64; ++y)
        for (uint32_t x = 0; x <= 64; ++x)
            *terrain.Height(x, y) = 0;
    *terrain.Height(32, 10) = -500; // on the border of chunks (0, 0) and (1, 0)
    *terrain.Height(64, 64) = 7;    // the far corner, only chunk (1, 1)'s
    TrnMapMgr* mgr = &terrain.t->mapMgr;
    TrnMapUpdateAllChunkRanges(mgr);
    // Chunks are numbered row by row, so (1, 0) is 1 and (0, 1) is 2. Sample (32, 10) is the last
    // column of chunk 0 and the first of chunk 1, so both report -500.
    struct Case {
        unsigned chunk;
        float lowest, highest;
    } cases[] = {{0, -500, 0}, {1, -500, 0}, {2, 0, 0}, {3, 0, 7}};
    for (const Case& c : cases) {
        EXPECT_EQ(mgr->chunkRanges[c.chunk].lowest, c.lowest) << c.chunk;
        EXPECT_EQ(mgr->chunkRanges[c.chunk].highest, c.highest) << c.chunk;
    }

    // Only the chunks of the rectangle are brought up to date.
    *terrain.Height(40, 40) = 9;
    // Chunk rectangles exclude their end, so this one names chunks 0 and 2. Sample (40, 40) lies
    // in chunk 3, whose highest stays 7 until a rectangle that holds it is updated.
    const uint32_t firstColumn[4] = {0, 0, 1, 2};
    TrnMapUpdateChunkRanges(mgr, firstColumn);
    EXPECT_EQ(mgr->chunkRanges[3].highest, 7.0f);
    const uint32_t lastChunk[4] = {1, 1, 2, 2};
    TrnMapUpdateChunkRanges(mgr, lastChunk);
    EXPECT_EQ(mgr->chunkRanges[3].highest, 9.0f);

    float box[6];
    const uint32_t chunk[2] = {1, 0};
    // The box takes x and y from the rectangle passed in, not from the terrain's own: chunk (1, 0)
    // starts at -3000 + 3072 = 72. Its last two values are the chunk's stored range.
    const float rect[4] = {-3000, -1572, 3144, 1500};
    TrnMapChunkBounds(mgr, rect, chunk, box);
    const float expected[6] = {72, -1572, 3144, 1500, -500, 0};
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_EQ(box[i], expected[i]) << i;
}

TEST(TrnMap, TheCellMapIsReadFromChunkOrderIntoRows) {
    Terrain terrain(0, 0, 6144, 6144); // 64 x 64 cells: 16 bytes a row
    TrnCellBits* bits = &terrain.t->mapMgr.cellBits;
    std::vector<uint8_t> stored(1024);
    // Adding i / 256 tells the chunks apart: 256 * 13 is a multiple of 256, so without it the four
    // chunks of 256 bytes would hold the same bytes.
    for (unsigned i = 0; i < stored.size(); ++i)
        stored[i] = (uint8_t)(i * 13 + i / 256);
    const uint8_t* cursor = stored.data();

    // One byte short: nothing read, the cursor where it was.
    EXPECT_FALSE(TrnVariantMapRead(bits, &cursor, stored.data() + stored.size() - 1));
    EXPECT_EQ(cursor, stored.data());
    EXPECT_EQ(bits->bits[0], 0u);

    ASSERT_TRUE(TrnVariantMapRead(bits, &cursor, stored.data() + stored.size()));
    EXPECT_EQ(cursor, stored.data() + stored.size());
    // Chunk (1, 0) is stored second; its row 3 lands on row 3 at byte 8.
    EXPECT_EQ(std::vector<uint8_t>(bits->bits.Data() + 3 * 16 + 8, bits->bits.Data() + 3 * 16 + 16),
              std::vector<uint8_t>(stored.begin() + 256 + 3 * 8, stored.begin() + 256 + 4 * 8));
    // Chunk 3 as an example: its first byte, stored[768], lands in row 32 at byte 8, which is
    // index 520.
    for (unsigned chunk = 0; chunk < 4; ++chunk)
        for (unsigned r = 0; r < 32; ++r)
            for (unsigned b = 0; b < 8; ++b)
                ASSERT_EQ(bits->bits[(32 * (chunk / 2) + r) * 16 + 8 * (chunk % 2) + b],
                          stored[chunk * 256 + r * 8 + b])
                    << chunk << ", " << r << ", " << b;
}

TEST(TrnMap, CursorRectanglesBeyondTheSamplesAreReportedAndClamped) {
    Terrain terrain(0, 0, 3072, 3072); // 32 x 32
    const uint32_t last[4] = {32, 0, 33, 33};
    BlockGridCursor<float> cursor;
    TrnMapHeightCursor(&cursor, terrain.t, last); // the last column is allowed
    EXPECT_EQ(*cursor.cell, 0.0f);

    const uint32_t beyond[4] = {0, 0, 40, 34};
    // The capture records failed checks and lets the call go on, so the clamped rectangle can be
    // looked at. 33 is the 32 cells plus one, the largest end accepted.
    AssertCapture asserts;
    BlockGridCursor<uint8_t> tiles;
    TrnMapTileCursor(&tiles, terrain.t, beyond);
    EXPECT_TRUE(asserts.Saw("rect.x1 <= terrain->dims.x + 1"));
    EXPECT_TRUE(asserts.Saw("rect.y1 <= terrain->dims.y + 1"));
    EXPECT_EQ(tiles.rect[2], 33u);
    EXPECT_EQ(tiles.rect[3], 33u);
}

TEST(TrnMap, ATileIdBeyondTheListIsReportedAndAnswersZero) {
    Terrain terrain(0, 0, 3072, 3072);
    const uint32_t flags[3] = {0x4, 0x3C, 0x8};
    TrnMapSetTileFlags(&terrain.t->mapMgr, 3, flags);
    const uint8_t types[3] = {0, 1, 1};
    TrnMapSetTileTypes(&terrain.t->mapMgr, 3, types);
    const uint32_t rect[4] = {5, 6, 6, 7};
    BlockGridCursor<uint8_t> tile;
    TrnMapTileCursor(&tile, terrain.t, rect);
    *tile.cell = 1;
    const uint32_t sample[2] = {5, 6};
    EXPECT_EQ(TrnMapGetTileFlags(terrain.t, sample), 0x3Cu);
    *tile.cell = 3;
    EXPECT_ASSERT_DEATH(TrnMapGetTileFlags(terrain.t, sample), "tileId < terrain->mapMgr.GetTileCount()");
    // Has to follow the death check above, which needs the failed check to be fatal. Under the
    // capture the same call goes on and returns 0. Id 3 is the first beyond a list of three.
    AssertCapture asserts;
    EXPECT_EQ(TrnMapGetTileFlags(terrain.t, sample), 0u);
}

} // namespace TrnMapTestLocal

// The chunk manager: the grid of chunk records, their reuse through the free list, the
// links between built neighbours, the rectangle cursor, the scratch slots and the quad
// indices of the per-cell variant.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Tests/Support/TestSupport.h"

#include <vector>

namespace TrnChunkMgrTestLocal {

namespace {

// Owns one terrain for the length of a test. Copying is disabled because the destructor destroys
// the terrain, and a second owner would destroy it again.
struct MgrTerrain {
    TrnTerrain* t;
    MgrTerrain(float width, float height) {
        const float rect[4] = {0, 0, width, height};
        t = TrnCreate(rect, 0);
    }
    ~MgrTerrain() { TrnDestroy(t); }
    MgrTerrain(const MgrTerrain&) = delete;
    MgrTerrain& operator=(const MgrTerrain&) = delete;
    // Points into the terrain itself, so the pointer is good only while this object lives.
    TrnChunkMgr* Mgr() const { return &t->chunkMgr; }
    TrnChunk* Acquire(uint32_t x, uint32_t y) const {
        const uint32_t coord[2] = {x, y};
        return TrnChunkAcquire(Mgr(), coord);
    }
    TrnChunk* Get(uint32_t x, uint32_t y) const {
        const uint32_t coord[2] = {x, y};
        return TrnChunkGet(Mgr(), coord);
    }
    // Acquired and marked built, as the first build step leaves it (coord and links).
    TrnChunk* Built(uint32_t x, uint32_t y) const {
        TrnChunk* chunk = Acquire(x, y);
        const uint32_t coord[2] = {x, y};
        TrnChunkSetCoord(chunk, coord, t->rect);
        // Linking looks at the built flag of the neighbours, not of the chunk being linked, so it
        // can run before the flag is set below. The record must already be in the grid, since only
        // its coordinate is passed.
        TrnLinkNeighbours(Mgr(), t->chunkDims, coord);
        chunk->flags |= CHUNK_FLAG_BUILT;
        return chunk;
    }
    void Release(uint32_t x, uint32_t y) const {
        const uint32_t coord[2] = {x, y};
        // Unlinking goes first: it is given only a coordinate, and after the release the grid
        // entry for that coordinate is empty.
        TrnUnlinkNeighbours(Mgr(), coord);
        TrnChunkRelease(Mgr(), coord);
    }
};

// Shared by all tests here, which compare it with absolute counts, so each test must bring it back
// to 0.
int s_probesAlive;
class Probe : public CHandleObject {
public:
    Probe() { ++s_probesAlive; }
    ~Probe() override { --s_probesAlive; }
};
// The handle type is only a cast over a Probe, so the result may be duplicated and closed but not
// used as a real texture, geoset or material. The caller owns it and must close it.
template <class H>
H NewProbeHandle() {
    return (H)HandleCreate(new Probe, "Probe", HANDLE_KEY_ANY, nullptr, nullptr);
}

} // namespace

TEST(TrnChunkMgr, TheGridHasOneEmptyEntryPerChunk) {
    // A chunk is 3072 units on a side: 64 * 96 = 6144 gives two columns and 32 * 96 = 3072 gives
    // one row.
    MgrTerrain terrain(64 * 96, 32 * 96);
    EXPECT_EQ(terrain.Mgr()->m_gridDims[0], 2u);
    EXPECT_EQ(terrain.Mgr()->m_gridDims[1], 1u);
    EXPECT_EQ(terrain.Get(0, 0), nullptr);
    EXPECT_EQ(terrain.Get(1, 0), nullptr);
    EXPECT_EQ(terrain.Mgr()->chains.m_chunkBuffer.Count(), 1u) << "node 0, never handed out";
}

TEST(TrnChunkMgr, ACoordinateOutsideTheGridIsReportedAndFindsNothing) {
    MgrTerrain terrain(64 * 96, 32 * 96);
    terrain.Acquire(1, 0);
    // While this is in scope a failed assert is recorded and the call carries on, so the return
    // values can be checked too.
    AssertCapture asserts;
    EXPECT_EQ(terrain.Get(2, 0), nullptr);
    EXPECT_TRUE(asserts.Saw("coord.x < m_gridDims.x"));
    EXPECT_EQ(terrain.Get(0, 1), nullptr);
    EXPECT_TRUE(asserts.Saw("coord.y < m_gridDims.y"));
    EXPECT_EQ(terrain.Acquire(5, 0), nullptr);

    // Rectangles are x0, y0, x1, y1. Here x1 = 3 exceeds the two columns, and the rectangle is
    // refused whole, not clipped to the part that fits.
    const uint32_t beyond[4] = {0, 0, 3, 1};
    TrnChunkCursor cursor;
    TrnChunkCursorStart(&cursor, terrain.Mgr(), beyond);
    TrnChunk* chunk;
    uint32_t coord[2];
    EXPECT_FALSE(TrnChunkCursorNext(&cursor, &chunk, coord)) << "visits nothing";
    EXPECT_TRUE(asserts.Saw("rect.x1 <= m_mgr->m_gridDims.x && rect.y1 <= m_mgr->m_gridDims.y"));
    // Both corners lie within the grid, so only the order check (x1 = 0 below x0 = 1) can reject
    // this one.
    const uint32_t inverted[4] = {1, 0, 0, 1};
    TrnChunkCursorStart(&cursor, terrain.Mgr(), inverted);
    EXPECT_FALSE(TrnChunkCursorNext(&cursor, &chunk, coord));
    EXPECT_TRUE(asserts.Saw("rect.x1 >= rect.x0 && rect.y1 >= rect.y0"));
}

TEST(TrnChunkMgr, TheCursorVisitsARectangleRowByRow) {
    MgrTerrain terrain(4 * 3072, 3 * 3072);
    TrnChunk* built = terrain.Acquire(2, 2);
    // The end corner is exclusive: columns 1 and 2 of rows 1 and 2, four entries, with the
    // acquired chunk in the last.
    const uint32_t rect[4] = {1, 1, 3, 3};
    TrnChunkCursor cursor;
    TrnChunkCursorStart(&cursor, terrain.Mgr(), rect);
    TrnChunk* chunk;
    uint32_t coord[2];
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    std::vector<TrnChunk*> entries;
    while (TrnChunkCursorNext(&cursor, &chunk, coord)) {
        seen.emplace_back(coord[0], coord[1]);
        // An empty entry is still visited, with a null chunk and a valid coordinate, so users of
        // the cursor must test the pointer.
        entries.push_back(chunk);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}, {2, 1}, {1, 2}, {2, 2}}));
    EXPECT_EQ(entries, (std::vector<TrnChunk*>{nullptr, nullptr, nullptr, built}));
}

TEST(TrnChunkMgr, AReleasedRecordComesBackResetForAnotherCoordinate) {
    MgrTerrain terrain(64 * 96, 32 * 96);
    TrnChunk* first = terrain.Built(0, 0);
    EXPECT_EQ(first->flags, CHUNK_FLAGS_RESET | CHUNK_FLAG_BUILT);
    EXPECT_EQ(first->m_errorField, first->m_peakField + 682);
    uint8_t* const peaks = first->m_peakField;
    first->textureLevel[0] = 3;
    first->textureLevel[1] = 2;
    first->receiveBits = 5;
    // The cells flag has to be set before TrnChunkSetGeoset, which copies its state at that
    // moment.
    first->flags |= CHUNK_FLAG_CELLS | CHUNK_FLAG_TEXTURE_QUEUED;
    HGrTexture light = NewProbeHandle<HGrTexture>();
    TrnChunkSetLightTexture(first, light);
    HandleClose(light); // the chunk keeps its own duplicate
    HGrGeoset geoset = NewProbeHandle<HGrGeoset>();
    TrnChunkSetGeoset(first, geoset);
    HandleClose(geoset);
    EXPECT_NE(first->flags & CHUNK_FLAG_GEOSET_CELLS, 0u) << "copied from the cells flag";
    EXPECT_EQ(s_probesAlive, 2);

    terrain.Release(0, 0);
    EXPECT_EQ(s_probesAlive, 0) << "release closes the handles";
    // The record can still be read after its release because it goes to the free list instead of
    // being freed.
    EXPECT_NE(first->flags & CHUNK_FLAG_DESTROYED, 0u);
    EXPECT_EQ(terrain.Get(0, 0), nullptr);

    TrnChunk* second = terrain.Acquire(1, 0);
    EXPECT_EQ(second, first) << "the same record";
    EXPECT_EQ(terrain.Get(1, 0), second);
    // An exact comparison, so any flag left from the earlier use, such as built or destroyed,
    // fails here.
    EXPECT_EQ(second->flags, 0xA00u);
    EXPECT_EQ(second->textureLevel[0], -1);
    EXPECT_EQ(second->textureLevel[1], -1);
    EXPECT_EQ(second->receiveBits, 0u);
    EXPECT_EQ(second->texture, nullptr);
    EXPECT_EQ(second->newGeoset, nullptr);
    EXPECT_EQ(second->m_peakField, peaks) << "the peak block stays with the record";
    EXPECT_EQ(second->m_errorField, peaks + 682);
    EXPECT_EQ(second->liveBoxMap, &second->boxMaps[0]);
    EXPECT_EQ(second->boxMaps[0].leafCount, 1u);
    EXPECT_EQ(second->boxMaps[1].chain.m_allocator, &terrain.Mgr()->chains);
    EXPECT_EQ(terrain.Acquire(0, 0) == second, false) << "a new record for the other coordinate";
}

TEST(TrnChunkMgr, NeighboursLinkOnlyWhenBuiltAndFollowTheEdgeLists) {
    MgrTerrain terrain(3 * 3072, 2 * 3072);
    // (1, 0) exists but is not built: (0, 0) keeps a null right pointer.
    terrain.Acquire(1, 0);
    TrnChunk* left = terrain.Built(0, 0);
    // Directions are 0 for x - 1, 1 for x + 1, 2 for y - 1 and 3 for y + 1, so d ^ 1 is the
    // opposite of d.
    EXPECT_EQ(left->neighbours[1], nullptr);
    EXPECT_EQ(left->neighbours[0], nullptr) << "x = 0 has no left neighbour";
    EXPECT_EQ(left->neighbours[3], nullptr);

    // The bottom neighbour holds splits for (0, 0): (0, 0) receives from below; (0, 0)'s
    // right list is not empty: its right neighbour receives from the left.
    TrnChunk* below = terrain.Acquire(0, 1);
    // Must be set before linking, which derives the receive bits from the edge counts. List 2 of
    // this chunk faces (0, 0), which therefore gets bit 3, its own direction towards this chunk.
    below->edges[2].count = 2;
    const uint32_t belowCoord[2] = {0, 1};
    TrnLinkNeighbours(terrain.Mgr(), terrain.t->chunkDims, belowCoord);
    below->flags |= CHUNK_FLAG_BUILT;
    EXPECT_EQ(below->neighbours[2], left);
    EXPECT_EQ(left->neighbours[3], below);
    EXPECT_EQ(left->receiveBits, 1u << 3);
    EXPECT_EQ(below->receiveBits, 0u);

    // Set after this chunk was linked; it takes effect when the right neighbour links, since
    // linking reads the lists of both sides.
    left->edges[1].count = 1;
    TrnChunk* right = terrain.Built(1, 0);
    EXPECT_EQ(right->neighbours[0], left);
    EXPECT_EQ(left->neighbours[1], right);
    EXPECT_EQ(right->receiveBits, 1u << 0);
    EXPECT_EQ(left->receiveBits, 1u << 3) << "its right neighbour holds nothing for it";
    // The counts were set with no list entries behind them, so they go back to 0 before the
    // terrain is destroyed.
    below->edges[2].count = 0;
    left->edges[1].count = 0;
}

TEST(TrnChunkMgr, ReleasingClearsEachBuiltNeighboursBackPointerAndReceiveBit) {
    MgrTerrain terrain(3 * 3072, 3 * 3072);
    // Ordered by direction from the centre, so around[d] sees the centre in direction d ^ 1.
    TrnChunk* around[4] = {terrain.Built(0, 1), terrain.Built(2, 1), terrain.Built(1, 0), terrain.Built(1, 2)};
    TrnChunk* centre = terrain.Built(1, 1);
    for (unsigned d = 0; d < 4; ++d) {
        EXPECT_EQ(around[d]->neighbours[d ^ 1], centre) << d;
        // All four bits are set so that the release can be seen to clear just one: for d = 0 bit 1
        // goes and 0xD remains.
        around[d]->receiveBits = 0xF;
    }
    terrain.Release(1, 1);
    for (unsigned d = 0; d < 4; ++d) {
        EXPECT_EQ(around[d]->neighbours[d ^ 1], nullptr) << d;
        EXPECT_EQ(around[d]->receiveBits, 0xF & ~(1u << (d ^ 1))) << d;
    }
}

TEST(TrnChunkMgr, QuadIndicesCoverTheWholeBlock) {
    // 6144 indices are 1024 quads of six, over four vertices each. The last quad starts at vertex
    // 4 * 1023 = 4092. The filler is above the highest index, 4095, so an unwritten entry cannot
    // pass for a real one.
    std::vector<uint16_t> indices(6144, 0xEEEE);
    TrnQuadIndices(indices.data());
    EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.begin() + 12),
              (std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7}));
    EXPECT_EQ(std::vector<uint16_t>(indices.end() - 6, indices.end()),
              (std::vector<uint16_t>{4092, 4093, 4094, 4094, 4093, 4095}));
}

TEST(TrnScratch, SlotsAreLentOneAtATime) {
    uint8_t* block = (uint8_t*)TrnScratchAlloc(2);
    ASSERT_NE(block, nullptr);
    block[16375] = 7; // the whole block is usable
    EXPECT_EQ(TrnScratchGet(2), block);
    EXPECT_ASSERT_DEATH(TrnScratchAlloc(2), "!s_stack[index]");
    TrnScratchFree(2);
    EXPECT_ASSERT_DEATH(TrnScratchFree(2), "s_stack[index]");
    EXPECT_ASSERT_DEATH(TrnScratchGet(2), "s_stack[index]");
    EXPECT_ASSERT_DEATH(TrnScratchAlloc(4), "index < arrsize(s_stack)");

    AssertCapture asserts;
    TrnScratchAlloc(1);
    void* second = TrnScratchAlloc(1); // reported; the second block replaces the first
    EXPECT_TRUE(asserts.Saw("!s_stack[index]"));
    EXPECT_EQ(TrnScratchGet(1), second);
    TrnScratchFree(1);
}

// LeakSanitizer checks the records, peak blocks and box maps; the probe the handles.
TEST(TrnChunkMgr, DestroyingAfterALongRunLeavesNothingBehind) {
    {
        // The inner scope destroys the terrain, with chunks still live and one holding a material,
        // before the final count.
        MgrTerrain terrain(8 * 3072, 8 * 3072);
        for (unsigned round = 0; round < 6; ++round) {
            // Fills one colour of a checkerboard, the other colour in the next round. Round 0
            // builds 32 chunks; each later round adds 32 to the 16 left over, partly from released
            // records.
            for (uint32_t y = 0; y < 8; ++y)
                for (uint32_t x = (round + y) % 2; x < 8; x += 2)
                    if (!terrain.Get(x, y))
                        terrain.Built(x, y);
            // Empties the even rows in even rounds and the odd rows in odd ones, leaving 16 chunks
            // each time. Round 5 clears the odd rows, so (1, 1) is built afresh below.
            for (uint32_t y = round % 2; y < 8; y += 2)
                for (uint32_t x = 0; x < 8; ++x)
                    if (terrain.Get(x, y))
                        terrain.Release(x, y);
        }
        HGrMaterial material = NewProbeHandle<HGrMaterial>();
        TrnChunkSetMaterial(terrain.Get(1, 1) ? terrain.Get(1, 1) : terrain.Built(1, 1), material);
        HandleClose(material);
        EXPECT_EQ(s_probesAlive, 1);
    }
    EXPECT_EQ(s_probesAlive, 0);
}

} // namespace TrnChunkMgrTestLocal

// TrnChunkMgr: the records of the chunks that hold state, kept in a grid by chunk
// coordinate, recycled through a free list, linked to their built neighbours; the pool of
// the box chains; and the four process-wide scratch blocks.
//
// A record, once made, lives as long as the manager: releasing it frees its graphics
// handles and chains but keeps its peak block and box-map buffers for the next chunk. A
// coordinate outside the grid is reported and finds no chunk, so no caller ever writes
// outside the grid.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Base/Rtl/Mem.h"
#include "Base/Services/Space.h"

#include <cstring>
#include <new>

namespace {

void* s_trnScratch[TRN_SCRATCH_SLOTS];

bool TrnChunkCoordInGrid(const TrnChunkMgr* mgr, const uint32_t coord[2]) {
    ASSERTMSG(coord[0] < mgr->m_gridDims[0], "coord.x < m_gridDims.x");
    ASSERTMSG(coord[1] < mgr->m_gridDims[1], "coord.y < m_gridDims.y");
    return coord[0] < mgr->m_gridDims[0] && coord[1] < mgr->m_gridDims[1];
}

// Rows lie one after another: with 4 columns, coordinate (3, 2) is entry 2 * 4 + 3 = 11. Nothing
// is checked here, so the coordinate must already have passed TrnChunkCoordInGrid or come from a
// rectangle TrnChunkCursorStart has checked.
TrnChunk** TrnChunkSlot(const TrnChunkMgr* mgr, const uint32_t coord[2]) {
    return &mgr->grid[coord[1] * mgr->m_gridDims[0] + coord[0]];
}

void TrnChunkCloseHandle(void** handle) {
    HandleCloseSafe(*handle);
    *handle = nullptr;
}

void TrnChunkReplaceHandle(void** slot, void* handle) {
    // The new handle gets its own reference before the old one is closed, so storing the handle a
    // slot already holds cannot drop its last reference in between. The caller keeps, and must
    // close, the handle it passed in.
    void* kept = handle ? HandleDuplicate(handle) : nullptr;
    HandleCloseSafe(*slot);
    *slot = kept;
}

void TrnChunkFreeRecord(TrnChunk* chunk) {
    TrnChunkFreeResources(chunk);
    ASSERTMSG(chunk->m_peakField, "m_peakField");
    MemFree(chunk->m_peakField);
    chunk->m_peakField = nullptr;
    chunk->m_errorField = nullptr;
    for (TrnEdgeList& edge : chunk->edges)
        TrnEdgeListFree(&edge);
    TrnEdgePoolLeave();
    TrnBoxMapFree(&chunk->boxMaps[0]);
    TrnBoxMapFree(&chunk->boxMaps[1]);
    chunk->~TrnChunk();
    MemFree(chunk);
}

} // namespace

void TrnChunkMgrInit(TrnChunkMgr* mgr, const uint32_t dims[2]) {
    ArraySetCount(&mgr->chains.m_chunkBuffer, 1);
    mgr->chains.m_chunkBuffer[0] = TrnChainNode{};
    mgr->chains.freeHead = 0;
    mgr->m_gridDims[0] = dims[0] / CHUNK_SIZE;
    mgr->m_gridDims[1] = dims[1] / CHUNK_SIZE;
    ArraySetCount(&mgr->grid, mgr->m_gridDims[0] * mgr->m_gridDims[1]);
    // Null is what marks a coordinate without a chunk; TrnChunkAcquire would hand out anything
    // else it found here as a live record.
    for (TrnChunk*& entry : mgr->grid)
        entry = nullptr;
}

// A record is either in its grid slot or on the free list, since TrnChunkRelease moves it from one
// to the other and TrnChunkAcquire back, so the two loops together free each record once.
void TrnChunkMgrDestroy(TrnChunkMgr* mgr) {
    for (TrnChunk*& entry : mgr->grid)
        if (entry) {
            TrnChunkFreeRecord(entry);
            entry = nullptr;
        }
    while (TrnChunk* chunk = mgr->freeList.Head()) {
        mgr->freeList.Unlink(chunk);
        TrnChunkFreeRecord(chunk);
    }
    ArrayClear(&mgr->grid);
    // The node pool goes after the records, because freeing a record releases the two chains whose
    // nodes lie in it.
    ArrayClear(&mgr->chains.m_chunkBuffer);
    mgr->chains.freeHead = 0;
}

TrnChunk* TrnChunkGet(const TrnChunkMgr* mgr, const uint32_t coord[2]) {
    if (!TrnChunkCoordInGrid(mgr, coord))
        return nullptr;
    return *TrnChunkSlot(mgr, coord);
}

// Hands back the record already at the coordinate unchanged; otherwise takes one from the free
// list, or allocates when the list is empty, and resets it. A reset record has coordinate (0, 0)
// until TrnChunkSetCoord is called.
TrnChunk* TrnChunkAcquire(TrnChunkMgr* mgr, const uint32_t coord[2]) {
    if (!TrnChunkCoordInGrid(mgr, coord))
        return nullptr;
    TrnChunk** slot = TrnChunkSlot(mgr, coord);
    if (*slot)
        return *slot;
    TrnChunk* chunk = mgr->freeList.Head();
    if (chunk) {
        ASSERTMSG(chunk->FlagTest(CHUNK_FLAG_DESTROYED), "chunk->FlagTest(CHUNK_FLAG_DESTROYED)");
        mgr->freeList.Unlink(chunk);
    } else {
        // Zeroed because TrnChunkReset looks before it writes: a null m_peakField tells it to
        // allocate the peak block, and it frees the edge lists whatever they hold.
        chunk = new (MEM_ALLOC(sizeof(TrnChunk), MEM_FLAG_ZERO)) TrnChunk;
        TrnBoxMapInit(&chunk->boxMaps[0]);
        TrnBoxMapInit(&chunk->boxMaps[1]);
        TrnEdgePoolJoin();
    }
    TrnChunkReset(chunk, mgr);
    *slot = chunk;
    return chunk;
}

// Handles are overwritten here without being closed, so the record must be new or have gone
// through TrnChunkFreeResources; on a live chunk each of them would leak.
void TrnChunkReset(TrnChunk* chunk, TrnChunkMgr* mgr) {
    chunk->coord[0] = chunk->coord[1] = 0;
    chunk->origin[0] = chunk->origin[1] = 0;
    for (TrnChunk*& neighbour : chunk->neighbours)
        neighbour = nullptr;
    chunk->lodDistance = 0;
    memset(chunk->corners, 0, sizeof(chunk->corners));
    chunk->indexCount = 0;
    chunk->indexRange = 0;
    chunk->heightRange[0] = chunk->heightRange[1] = 0;
    chunk->triangleCount = 0;
    chunk->receiveBits = 0;
    chunk->m_splitsToBeSent = 0;
    chunk->geoset = chunk->newGeoset = nullptr;
    chunk->material = chunk->newMaterial = nullptr;
    chunk->model = chunk->overlayModel = nullptr;
    chunk->texture = nullptr;
    for (TrnEdgeList& edge : chunk->edges)
        TrnEdgeListFree(&edge);
    // One block, allocated on a record's first reset, carries the peaks at its start and the
    // errors further in. It is not cleared, so a recycled record holds the old chunk's values
    // until they are computed again.
    if (!chunk->m_peakField) {
        ASSERTMSG(!chunk->m_errorField, "!m_errorField");
        chunk->m_peakField = (uint8_t*)MEM_ALLOC(TRN_PEAK_BLOCK_BYTES, 0);
        chunk->m_errorField = chunk->m_peakField + TRN_ERROR_FIELD_OFFSET;
    }
    TrnBoxMapReset(&chunk->boxMaps[0], &mgr->chains);
    TrnBoxMapReset(&chunk->boxMaps[1], &mgr->chains);
    chunk->liveBoxMap = &chunk->boxMaps[0];
    chunk->flags = CHUNK_FLAGS_RESET;
    chunk->textureLevel[0] = chunk->textureLevel[1] = -1;
}

void TrnChunkRelease(TrnChunkMgr* mgr, const uint32_t coord[2]) {
    TrnChunk* chunk = TrnChunkGet(mgr, coord);
    ASSERTMSG(chunk, "chunk");
    if (!chunk)
        return;
    TrnChunkFreeResources(chunk);
    mgr->freeList.LinkBefore(chunk); // at the end
    *TrnChunkSlot(mgr, coord) = nullptr;
}

// Runs a second time when a released record is finally destroyed, which is why each closed handle
// and the freed index buffer are nulled.
void TrnChunkFreeResources(TrnChunk* chunk) {
    TrnChunkCloseHandle((void**)&chunk->geoset);
    TrnChunkCloseHandle((void**)&chunk->newGeoset);
    TrnChunkCloseHandle((void**)&chunk->material);
    TrnChunkCloseHandle((void**)&chunk->newMaterial);
    TrnChunkCloseHandle((void**)&chunk->model);
    TrnChunkCloseHandle((void**)&chunk->texture);
    TrnChunkCloseHandle((void**)&chunk->overlayModel);
    MemFree(chunk->m_indexBuffer.indices);
    chunk->m_indexBuffer.indices = nullptr;
    chunk->indexCount = 0;
    TrnChainRelease(&chunk->boxMaps[0].chain);
    TrnChainRelease(&chunk->boxMaps[1].chain);
    chunk->flags |= CHUNK_FLAG_DESTROYED;
}

// Does not move the record in the grid; the coordinate should be that of its slot. World y falls
// as rows rise: chunk (2, 1) starts at terrainRect[0] + 2 * CHUNK_DIMS and terrainRect[3] -
// CHUNK_DIMS.
void TrnChunkSetCoord(TrnChunk* chunk, const uint32_t coord[2], const float terrainRect[4]) {
    ASSERTMSG(!chunk->FlagTest(CHUNK_FLAG_DESTROYED), "!FlagTest(CHUNK_FLAG_DESTROYED)");
    chunk->coord[0] = coord[0];
    chunk->coord[1] = coord[1];
    chunk->origin[0] = terrainRect[0] + (float)coord[0] * CHUNK_DIMS;
    chunk->origin[1] = terrainRect[3] - (float)coord[1] * CHUNK_DIMS;
}

void TrnChunkSetCorners(TrnChunk* chunk, float topLeft, float topRight, float bottomLeft, float bottomRight) {
    chunk->corners[0] = topLeft;
    chunk->corners[1] = topRight;
    chunk->corners[2] = bottomLeft;
    chunk->corners[3] = bottomRight;
}

// Stores the geoset as pending, closing an earlier one not yet installed; the model goes on using
// the current geoset until TrnChunkInstall.
void TrnChunkSetGeoset(TrnChunk* chunk, HGrGeoset geoset) {
    ASSERTMSG(!chunk->FlagTest(CHUNK_FLAG_DESTROYED), "!FlagTest(CHUNK_FLAG_DESTROYED)");
    TrnChunkReplaceHandle((void**)&chunk->newGeoset, geoset);
    // The variant is noted with the geoset because CHUNK_FLAG_CELLS may change before
    // installation, and TrnChunkInstall compares this copy with the model's.
    chunk->flags = (chunk->flags & ~CHUNK_FLAG_GEOSET_CELLS) |
                   (chunk->FlagTest(CHUNK_FLAG_CELLS) ? CHUNK_FLAG_GEOSET_CELLS : 0);
}

void TrnChunkSetMaterial(TrnChunk* chunk, HGrMaterial material) {
    ASSERTMSG(!chunk->FlagTest(CHUNK_FLAG_DESTROYED), "!FlagTest(CHUNK_FLAG_DESTROYED)");
    TrnChunkReplaceHandle((void**)&chunk->newMaterial, material);
    chunk->flags = (chunk->flags & ~CHUNK_FLAG_MATERIAL_CELLS) |
                   (chunk->FlagTest(CHUNK_FLAG_CELLS) ? CHUNK_FLAG_MATERIAL_CELLS : 0);
}

void TrnChunkSetLightTexture(TrnChunk* chunk, HGrTexture texture) {
    ASSERTMSG(!chunk->FlagTest(CHUNK_FLAG_DESTROYED), "!FlagTest(CHUNK_FLAG_DESTROYED)");
    TrnChunkReplaceHandle((void**)&chunk->texture, texture);
}

// ---- neighbours ------------------------------------------------------------------------------------
namespace {

// The coordinate one step in direction d; false when it leaves the grid.
bool TrnChunkStep(const uint32_t chunkDims[2], const uint32_t coord[2], unsigned d, uint32_t out[2]) {
    // Opposite directions sit in pairs, 0 with 1 and 2 with 3, so that d ^ 1 turns a direction
    // round; reordering the table would break both link functions.
    static const int kStep[DIRECTIONS][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    const int64_t x = (int64_t)coord[0] + kStep[d][0];
    const int64_t y = (int64_t)coord[1] + kStep[d][1];
    if (x < 0 || y < 0 || x >= (int64_t)chunkDims[0] || y >= (int64_t)chunkDims[1])
        return false;
    out[0] = (uint32_t)x;
    out[1] = (uint32_t)y;
    return true;
}

} // namespace

void TrnLinkNeighbours(TrnChunkMgr* mgr, const uint32_t chunkDims[2], const uint32_t coord[2]) {
    TrnChunk* chunk = TrnChunkGet(mgr, coord);
    if (!chunk)
        return;
    for (unsigned d = 0; d < DIRECTIONS; ++d) {
        uint32_t at[2];
        TrnChunk* neighbour = TrnChunkStep(chunkDims, coord, d, at) ? TrnChunkGet(mgr, at) : nullptr;
        // Only the chunk's own pointer is cleared; a neighbour built later sets both sides when it
        // is linked itself.
        if (!neighbour || !ChunkIsBuilt(neighbour)) {
            chunk->neighbours[d] = nullptr;
            continue;
        }
        const unsigned back = d ^ 1;
        chunk->neighbours[d] = neighbour;
        neighbour->neighbours[back] = chunk;
        // Bit d of receiveBits says that the neighbour in direction d has entries in the edge list
        // facing this chunk. If this chunk's list 0 is filled, the neighbour there gets bit 1,
        // value 2.
        if (chunk->edges[d].count)
            neighbour->receiveBits |= (uint8_t)(1u << back);
        if (neighbour->edges[back].count)
            chunk->receiveBits |= (uint8_t)(1u << d);
    }
}

void TrnUnlinkNeighbours(TrnChunkMgr* mgr, const uint32_t coord[2]) {
    for (unsigned d = 0; d < DIRECTIONS; ++d) {
        uint32_t at[2];
        if (!TrnChunkStep(mgr->m_gridDims, coord, d, at))
            continue;
        TrnChunk* neighbour = TrnChunkGet(mgr, at);
        if (!neighbour || !ChunkIsBuilt(neighbour))
            continue;
        const unsigned back = d ^ 1;
        neighbour->neighbours[back] = nullptr;
        neighbour->receiveBits &= (uint8_t)~(1u << back);
    }
}

// ---- rectangle cursor ---------------------------------------------------------------------------------
void TrnChunkCursorStart(TrnChunkCursor* cursor, const TrnChunkMgr* mgr, const uint32_t rect[4]) {
    cursor->m_mgr = mgr;
    memcpy(cursor->rect, rect, sizeof(cursor->rect));
    const bool inside = rect[2] <= mgr->m_gridDims[0] && rect[3] <= mgr->m_gridDims[1];
    const bool ordered = rect[2] >= rect[0] && rect[3] >= rect[1];
    ASSERTMSG(inside, "rect.x1 <= m_mgr->m_gridDims.x && rect.y1 <= m_mgr->m_gridDims.y");
    ASSERTMSG(ordered, "rect.x1 >= rect.x0 && rect.y1 >= rect.y0");
    // A zero-width rectangle needs this because TrnChunkCursorNext tests only the row: {2, 0, 2,
    // 3} would otherwise yield column 2 in three rows.
    if (!inside || !ordered || rect[0] == rect[2])
        cursor->rect[1] = cursor->rect[3] = 0; // visits nothing
    cursor->x = cursor->rect[0];
    cursor->y = cursor->rect[1];
}

// Visits row by row, {1, 0, 3, 2} giving (1, 0), (2, 0), (1, 1), (2, 1). Empty slots are visited
// too, with a null chunk the caller must expect; when false is returned, both outputs are left
// alone.
bool TrnChunkCursorNext(TrnChunkCursor* cursor, TrnChunk** chunk, uint32_t coord[2]) {
    ASSERTMSG(cursor->m_mgr, "m_mgr");
    if (!cursor->m_mgr || cursor->y >= cursor->rect[3])
        return false;
    coord[0] = cursor->x;
    coord[1] = cursor->y;
    *chunk = *TrnChunkSlot(cursor->m_mgr, coord);
    if (++cursor->x >= cursor->rect[2]) {
        cursor->x = cursor->rect[0];
        ++cursor->y;
    }
    return true;
}

// ---- scratch blocks ------------------------------------------------------------------------------------
void* TrnScratchAlloc(unsigned index) {
    ASSERTMSG(index < TRN_SCRATCH_SLOTS, "index < arrsize(s_stack)");
    if (index >= TRN_SCRATCH_SLOTS)
        return nullptr;
    ASSERTMSG(!s_trnScratch[index], "!s_stack[index]");
    if (s_trnScratch[index]) // the second allocation replaces the block; the first goes back
        SpaceFree(s_trnScratch[index]);
    s_trnScratch[index] = SpaceAlloc(TRN_SCRATCH_BYTES, 0);
    return s_trnScratch[index];
}

void* TrnScratchGet(unsigned index) {
    ASSERTMSG(index < TRN_SCRATCH_SLOTS, "index < arrsize(s_stack)");
    if (index >= TRN_SCRATCH_SLOTS)
        return nullptr;
    ASSERTMSG(s_trnScratch[index], "s_stack[index]");
    return s_trnScratch[index];
}

void TrnScratchFree(unsigned index) {
    ASSERTMSG(index < TRN_SCRATCH_SLOTS, "index < arrsize(s_stack)");
    if (index >= TRN_SCRATCH_SLOTS)
        return;
    ASSERTMSG(s_trnScratch[index], "s_stack[index]");
    if (s_trnScratch[index])
        SpaceFree(s_trnScratch[index]);
    s_trnScratch[index] = nullptr;
}

// Corners are numbered 0 and 1 along the top, 2 and 3 below, as TrnBuildCellVertices lays them
// out. The triangles 0 1 2 and 2 1 3 share the diagonal and wind the same way; quad 1 becomes 4 5
// 6, 6 5 7.
void TrnQuadIndices(uint16_t* indices) {
    for (unsigned q = 0; q < TRN_QUAD_INDICES / 6; ++q) {
        const uint16_t base = (uint16_t)(4 * q);
        uint16_t* out = indices + 6 * q;
        out[0] = base;
        out[1] = (uint16_t)(base + 1);
        out[2] = (uint16_t)(base + 2);
        out[3] = (uint16_t)(base + 2);
        out[4] = (uint16_t)(base + 1);
        out[5] = (uint16_t)(base + 3);
    }
}

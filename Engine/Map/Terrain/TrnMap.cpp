// TrnMap: the terrain's per-sample maps (heights, tile ids, intensity, the two-bit cell
// map), the per-tile lists, the per-chunk height ranges and the cursors the map and its
// modules walk them with.
//
// A cursor never leaves a grid's storage: its rectangle is clamped to dims + 1 (after the
// report of a caller's rectangle beyond it), and the grid's layout puts every sample from
// 0 to dims inclusive inside the storage. The cell map is read only when all of its bytes
// are there.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include <cmath>
#include <cstring>

namespace {

// Opens a cursor on a half-open rectangle {x0, y0, x1, y1} counted in samples. The limit is dims +
// 1 rather than dims because the grids keep one closing row and column of samples: with dims.x =
// 64 the largest x1 is 65, which takes in sample 64.
template <class T>
void OpenCursor(BlockGridCursor<T>* out, const BlockGrid<T>* grid, const uint32_t dims[2], const uint32_t rect[4]) {
    ASSERTMSG(rect[2] <= dims[0] + 1, "rect.x1 <= terrain->dims.x + 1");
    ASSERTMSG(rect[3] <= dims[1] + 1, "rect.y1 <= terrain->dims.y + 1");
    ASSERTMSG(rect[0] <= rect[2], "rect.x0 <= rect.x1");
    ASSERTMSG(rect[1] <= rect[3], "rect.y0 <= rect.y1");
    out->grid = grid;
    out->rect[2] = rect[2] <= dims[0] + 1 ? rect[2] : dims[0] + 1;
    out->rect[3] = rect[3] <= dims[1] + 1 ? rect[3] : dims[1] + 1;
    // The far edges have to be clamped first, because the near edges are held against the clamped
    // values. With dims.x = 64, a rectangle from x = 10 to 200 becomes 10 to 65.
    out->rect[0] = rect[0] <= out->rect[2] ? rect[0] : out->rect[2];
    out->rect[1] = rect[1] <= out->rect[3] ? rect[1] : out->rect[3];
    BlockGridCursorSeek(out, out->rect[0], out->rect[1]);
}

bool TerrainUsable(const TrnTerrain* terrain) {
    ASSERTMSG(terrain, "terrain");
    return terrain != nullptr;
}

} // namespace

// ---- the record ----------------------------------------------------------------------------------
void TrnMapInit(TrnMapMgr* mapMgr, const uint32_t dims[2]) {
    mapMgr->dims[0] = dims[0];
    mapMgr->dims[1] = dims[1];
    BlockGridInit(&mapMgr->heights, dims);
    // Whole chunks only, so 64 x 96 cells give 2 * 3 = 6 ranges. They start at zero and mean
    // nothing until TrnMapUpdateChunkRanges has run over the heights.
    const unsigned chunks = dims[0] / CHUNK_SIZE * (dims[1] / CHUNK_SIZE);
    ArraySetCount(&mapMgr->chunkRanges, chunks);
    memset(mapMgr->chunkRanges.Data(), 0, (size_t)chunks * sizeof(TrnChunkRange));
    BlockGridInit(&mapMgr->tileIds, dims);
    BlockGridInit(&mapMgr->intensity, dims);
    TrnShadowDataConstruct(&mapMgr->shadow, dims);
    mapMgr->cellBits.width = dims[0];
    mapMgr->cellBits.height = dims[1];
    // Two bits a cell make four cells a byte: 64 x 64 cells take 1024 bytes. TrnVariantMapRead
    // checks against this count before it fills the array.
    const unsigned cellBytes = dims[0] * dims[1] / 4;
    ArraySetCount(&mapMgr->cellBits.bits, cellBytes);
    memset(mapMgr->cellBits.bits.Data(), 0, cellBytes);
}

void TrnMapFree(TrnMapMgr* mapMgr) {
    // Released in the reverse of the order in which TrnMapInit sets the members up; tileTypes and
    // tileFlags, which are filled by their own setters, go in between.
    ArrayClear(&mapMgr->cellBits.bits);
    TrnShadowDataDestroy(&mapMgr->shadow);
    BlockGridFree(&mapMgr->intensity);
    ArrayClear(&mapMgr->tileTypes);
    ArrayClear(&mapMgr->tileFlags);
    BlockGridFree(&mapMgr->tileIds);
    ArrayClear(&mapMgr->chunkRanges);
    BlockGridFree(&mapMgr->heights);
}

// ---- tiles ---------------------------------------------------------------------------------------
void TrnMapSetTileFlags(TrnMapMgr* mapMgr, unsigned count, const uint32_t* values) {
    ArrayAssign(&mapMgr->tileFlags, values, count);
}

void TrnMapSetTileTypes(TrnMapMgr* mapMgr, unsigned count, const uint8_t* values) {
    ArrayAssign(&mapMgr->tileTypes, values, count);
}

uint32_t TrnMapGetTileFlags(const TrnTerrain* terrain, const uint32_t sample[2]) {
    if (!TerrainUsable(terrain))
        return 0;
    // A rectangle of one sample, so the cursor stands on the wanted tile id as soon as it is
    // opened.
    const uint32_t rect[4] = {sample[0], sample[1], sample[0] + 1, sample[1] + 1};
    BlockGridCursor<uint8_t> cursor;
    OpenCursor(&cursor, &terrain->mapMgr.tileIds, terrain->dims, rect);
    const uint32_t tileId = *cursor.cell;
    const TrnMapMgr& mgr = terrain->mapMgr;
    ASSERTMSG(tileId < mgr.GetTileCount(), "tileId < terrain->mapMgr.GetTileCount()");
    // The id comes from map data and the flags from a separate call, so the id is held against
    // both counts before it is used as an index. An id without an entry reads as no flags.
    if (tileId >= mgr.GetTileCount() || tileId >= mgr.tileFlags.Count())
        return 0;
    return mgr.tileFlags.Data()[tileId];
}

const uint32_t* TrnMapGetTileFlagList(const TrnTerrain* terrain, uint32_t* count) {
    ASSERTMSG(count, "count");
    if (!TerrainUsable(terrain)) {
        if (count)
            *count = 0;
        return nullptr;
    }
    if (count)
        *count = terrain->mapMgr.GetTileCount();
    return terrain->mapMgr.tileFlags.Data();
}

// ---- cursors -------------------------------------------------------------------------------------
void TrnMapHeightCursor(BlockGridCursor<float>* out, const TrnTerrain* terrain, const uint32_t rect[4]) {
    if (!TerrainUsable(terrain)) {
        *out = BlockGridCursor<float>{};
        return;
    }
    OpenCursor(out, &terrain->mapMgr.heights, terrain->dims, rect);
}

float TrnMapHeightAt(const TrnTerrain* terrain, uint32_t x, uint32_t y) {
    const uint32_t rect[4] = {x, y, x + 1, y + 1};
    BlockGridCursor<float> cursor;
    TrnMapHeightCursor(&cursor, terrain, rect);
    // A null terrain leaves the cursor value-initialised, and this test turns its empty cell into
    // height 0.
    return cursor.cell ? *cursor.cell : 0.0f;
}

void TrnMapTileCursor(BlockGridCursor<uint8_t>* out, const TrnTerrain* terrain, const uint32_t rect[4]) {
    if (!terrain) { // the caller's error; there is nothing to walk
        *out = BlockGridCursor<uint8_t>{};
        return;
    }
    OpenCursor(out, &terrain->mapMgr.tileIds, terrain->dims, rect);
}

void TrnMapExportHeights(const TrnTerrain* terrain, uint32_t dims[2], TArray<float>* heights) {
    if (!TerrainUsable(terrain))
        return;
    dims[0] = terrain->dims[0];
    dims[1] = terrain->dims[1];
    // Exports dims.x * dims.y samples, without the closing row and column that the grid also
    // holds. The loop below counts samples and never asks the cursor for its end, so count and
    // rect must describe the same area.
    const unsigned count = dims[0] * dims[1];
    ArraySetCount(heights, count);
    const uint32_t rect[4] = {0, 0, dims[0], dims[1]};
    BlockGridCursor<float> cursor;
    OpenCursor(&cursor, &terrain->mapMgr.heights, terrain->dims, rect);
    float* out = heights->Data();
    for (unsigned i = 0; i < count; ++i, TrnGridCursorNext(&cursor))
        out[i] = *cursor.cell;
}

// ---- chunk height ranges ---------------------------------------------------------------------------
void TrnMapUpdateChunkRanges(TrnMapMgr* mapMgr, const uint32_t chunkRect[4]) {
    const uint32_t chunksX = mapMgr->dims[0] / CHUNK_SIZE;
    const uint32_t chunksY = mapMgr->dims[1] / CHUNK_SIZE;
    // chunkRect is half-open and counted in chunks. Only its far edges are clamped; a near edge at
    // or past them simply leaves the loops with nothing to do.
    const uint32_t x1 = chunkRect[2] < chunksX ? chunkRect[2] : chunksX;
    const uint32_t y1 = chunkRect[3] < chunksY ? chunkRect[3] : chunksY;
    for (uint32_t cy = chunkRect[1]; cy < y1; ++cy)
        for (uint32_t cx = chunkRect[0]; cx < x1; ++cx) {
            // A chunk is drawn from 33 x 33 samples: its own and the first row and column
            // of the next chunk.
            BlockGridCursor<float> cursor;
            cursor.grid = &mapMgr->heights;
            cursor.rect[0] = cx * CHUNK_SIZE;
            cursor.rect[1] = cy * CHUNK_SIZE;
            // Neighbouring chunks share their border samples, so a changed height in column 32
            // affects the ranges of chunk columns 0 and 1 alike. For the last chunk of a 64-cell
            // map the rectangle is 32 to 65, which ends with the closing sample 64.
            cursor.rect[2] = cursor.rect[0] + CHUNK_SIZE + 1;
            cursor.rect[3] = cursor.rect[1] + CHUNK_SIZE + 1;
            BlockGridCursorSeek(&cursor, cursor.rect[0], cursor.rect[1]);
            // Starting from the infinities lets the first height set both ends. A height that is
            // not a number fails both comparisons and leaves the range as it was.
            float lowest = INFINITY;
            float highest = -INFINITY;
            for (unsigned i = 0; i < (CHUNK_SIZE + 1) * (CHUNK_SIZE + 1); ++i, TrnGridCursorNext(&cursor)) {
                const float h = *cursor.cell;
                lowest = h < lowest ? h : lowest;
                highest = h > highest ? h : highest;
            }
            // Row by row: chunk (2, 1) of a map four chunks wide is entry 6. TrnMapChunkBounds and
            // the segment query index the array the same way.
            mapMgr->chunkRanges.Data()[cy * chunksX + cx] = {lowest, highest};
        }
}

void TrnMapUpdateAllChunkRanges(TrnMapMgr* mapMgr) {
    const uint32_t all[4] = {0, 0, mapMgr->dims[0] / CHUNK_SIZE, mapMgr->dims[1] / CHUNK_SIZE};
    TrnMapUpdateChunkRanges(mapMgr, all);
}

void TrnMapChunkBounds(const TrnMapMgr* mapMgr, const float rect[4], const uint32_t chunk[2], float box[6]) {
    const uint32_t chunksX = mapMgr->dims[0] / CHUNK_SIZE;
    const unsigned index = chunk[1] * chunksX + chunk[0];
    ASSERTMSG(index < mapMgr->chunkRanges.Count(), "index < m_count");
    // An index past the array yields a flat range at height 0.
    const TrnChunkRange range = index < mapMgr->chunkRanges.Count() ? mapMgr->chunkRanges.Data()[index]
                                                                     : TrnChunkRange{0, 0};
    // The box is laid out as {x0, y0, x1, y1, z0, z1}. Chunk rows count downwards from the top
    // edge rect[3], so y falls as chunk[1] grows, and box[3] has to be known before box[1].
    box[0] = rect[0] + CHUNK_DIMS * (float)chunk[0];
    box[2] = box[0] + CHUNK_DIMS;
    box[3] = rect[3] - CHUNK_DIMS * (float)chunk[1];
    box[1] = box[3] - CHUNK_DIMS;
    box[4] = range.lowest;
    box[5] = range.highest;
}

// ---- cell bits -----------------------------------------------------------------------------------
bool TrnVariantMapRead(TrnCellBits* cellBits, const uint8_t** cursor, const uint8_t* end) {
    const size_t need = (size_t)cellBits->width * cellBits->height / 4;
    // The order of the pointers is tested before the subtraction, since a negative difference cast
    // to size_t would pass as a huge one. On failure neither the bits nor the caller's cursor
    // change.
    if (end < *cursor || (size_t)(end - *cursor) < need || cellBits->bits.Count() < need)
        return false;
    // Stored chunk by chunk (32 rows of 8 bytes each); kept row by row.
    const uint32_t rowBytes = cellBits->width / 4;
    const uint8_t* in = *cursor;
    uint8_t* bits = cellBits->bits.Data();
    // The input runs straight on while the target jumps. At width 64 a row is 16 bytes, so the
    // first row of chunk (1, 1) lands at 32 * 16 + 8 = 520, and its next row 16 bytes further on.
    for (uint32_t cy = 0; cy < cellBits->height / CHUNK_SIZE; ++cy)
        for (uint32_t cx = 0; cx < cellBits->width / CHUNK_SIZE; ++cx)
            for (uint32_t r = 0; r < CHUNK_SIZE; ++r, in += CHUNK_SIZE / 4)
                memcpy(bits + (size_t)(CHUNK_SIZE * cy + r) * rowBytes + (CHUNK_SIZE / 4) * cx, in, CHUNK_SIZE / 4);
    *cursor += need;
    return true;
}

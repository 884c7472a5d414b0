// TrnGeometry: a chunk's heights made into graphics objects: the 33 x 33 shared vertices
// (or 4,096 separate cell vertices in the per-cell variant), the per-box peaks and height
// range the queries read, the geoset, the installation that swaps new geosets, materials
// and index buffers into the chunk's one model, and the debug overlay of chunk borders.
//
// Guarantees: a chunk's model changes only here, at installation, and only to a pair of
// geoset and material of the same variant; an index buffer is always either handed to a
// geoset or freed. Game thread only; the shared vertex scratch remembers its chunk.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Base/Rtl/Mem.h"
#include "Base/Services/Space.h"
#include "Engine/Gr/GrStage.h"

#include <cstring>

namespace {

constexpr unsigned kGeoSide = TRN_GRID_SIDE;          // 33 samples a chunk side
constexpr unsigned kGeoBlockSide = TRN_GRID_SIDE + 2; // with one clamped sample around
constexpr float kGeoWedgeHalfWidth = 12.0f;
constexpr float kGeoWedgeRise = 50.0f;

// The chunk's samples with a border of one, each clamped into the terrain: block[j + 1][i + 1]
// is sample (32x + i, 32y + j) for i, j from -1 to 33.
struct GeoHeights {
    float h[kGeoBlockSide][kGeoBlockSide];
};

// Reads the part of the 35 x 35 block that exists into s_read, then spreads it over the block,
// repeating edge samples. A terrain 64 cells wide has samples 0 to 64: chunk 1 wants 31 to 65,
// reads 31 to 64, 34 columns, and its last column repeats sample 64.
void GeoReadHeights(const TrnTerrain* terrain, const uint32_t coord[2], GeoHeights* out) {
    const uint32_t* dims = terrain->dims;
    const int64_t x0 = (int64_t)coord[0] * CHUNK_SIZE - 1, y0 = (int64_t)coord[1] * CHUNK_SIZE - 1;
    uint32_t rect[4] = {(uint32_t)(x0 < 0 ? 0 : x0), (uint32_t)(y0 < 0 ? 0 : y0),
                        (uint32_t)(x0 + kGeoBlockSide), (uint32_t)(y0 + kGeoBlockSide)};
    // A terrain of dims cells has dims + 1 samples a side, which makes dims + 1 the exclusive end.
    rect[2] = rect[2] > dims[0] + 1 ? dims[0] + 1 : rect[2];
    rect[3] = rect[3] > dims[1] + 1 ? dims[1] + 1 : rect[3];
    const unsigned w = rect[2] - rect[0], h = rect[3] - rect[1];
    static float s_read[kGeoBlockSide * kGeoBlockSide]; // game thread only
    BlockGridCursor<float> cursor;
    TrnMapHeightCursor(&cursor, terrain, rect);
    for (unsigned i = 0; i < w * h; ++i) {
        s_read[i] = *cursor.cell;
        if (i + 1 < w * h)
            TrnGridCursorNext(&cursor);
    }
    for (unsigned j = 0; j < kGeoBlockSide; ++j)
        for (unsigned i = 0; i < kGeoBlockSide; ++i) {
            int64_t sx = x0 + i, sy = y0 + j;
            sx = sx < (int64_t)rect[0] ? rect[0] : sx >= (int64_t)rect[2] ? rect[2] - 1 : sx;
            sy = sy < (int64_t)rect[1] ? rect[1] : sy >= (int64_t)rect[3] ? rect[3] - 1 : sy;
            out->h[j][i] = s_read[(sy - rect[1]) * w + (sx - rect[0])];
        }
}

// Twice the vector (dh/dx, dh/dy, -1): each difference spans two samples but is divided by one
// XY_DIST, and -2 matches that scale. The y difference takes the upper row minus the lower because
// world y falls as rows rise. The result is not of unit length; flat ground gives (0, 0, -2).
void GeoNormal(float hL, float hR, float hU, float hD, float normal[3]) {
    normal[0] = (hR - hL) / (float)XY_DIST;
    normal[1] = (hU - hD) / (float)XY_DIST;
    normal[2] = -2.0f;
}

// The normal of chunk sample (i, j) from the clamped block: a neighbour beyond the
// terrain is the sample itself, which the clamping gives.
void GeoBlockNormal(const GeoHeights& block, unsigned i, unsigned j, float normal[3]) {
    GeoNormal(block.h[j + 1][i], block.h[j + 1][i + 2], block.h[j][i + 1], block.h[j + 2][i + 1], normal);
}

// Each user fills it by GeoReadHeights before reading, because it may hold another chunk;
// TrnBuildVertices can even return without filling it.
GeoHeights s_geoBlock; // game thread only

// Vertices are already in world coordinates, so the model takes an identity transform; push and
// pop keep the caller's world transform intact.
void GeoIdentityTransform(HGrModel model) {
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

bool GeoCellsAgree(const TrnChunk* chunk, uint32_t flag) {
    return chunk->FlagTest(flag) == chunk->FlagTest(CHUNK_FLAG_MODEL_CELLS);
}

void GeoClose(void** handle) {
    HandleCloseSafe(*handle);
    *handle = nullptr;
}

// Wedges along a line of samples of the chunk: from sample (i0, j0), count steps of (di, dj).
void GeoAddWedges(const TrnChunk* chunk, const GeoHeights& block, unsigned i0, unsigned j0, unsigned di, unsigned dj,
                  unsigned count, float* positions, uint16_t* indices, unsigned* vertexCount, unsigned* indexCount) {
    // The side offset is perpendicular to the line in the world plane (rows run against y).
    const float sideX = dj ? kGeoWedgeHalfWidth : 0.0f, sideY = di ? kGeoWedgeHalfWidth : 0.0f;
    // Each step makes a separate wedge of 6 vertices and 12 indices, so the arrays must have room
    // for count times that beyond the running totals.
    for (unsigned k = 0; k < count; ++k) {
        const unsigned ia = i0 + k * di, ja = j0 + k * dj, ib = ia + di, jb = ja + dj;
        const float ends[2][3] = {
            {chunk->origin[0] + (float)(XY_DIST * ia), chunk->origin[1] - (float)(XY_DIST * ja), block.h[ja + 1][ia + 1]},
            {chunk->origin[0] + (float)(XY_DIST * ib), chunk->origin[1] - (float)(XY_DIST * jb), block.h[jb + 1][ib + 1]}};
        const uint16_t base = (uint16_t)*vertexCount;
        float* out = positions + 3 * *vertexCount;
        for (unsigned e = 0; e < 2; ++e) {
            const float* p = ends[e];
            const float v[3][3] = {{p[0], p[1], p[2]},
                                   {p[0] - sideX, p[1] - sideY, p[2] - kGeoWedgeRise},
                                   {p[0] + sideX, p[1] + sideY, p[2] - kGeoWedgeRise}};
            for (unsigned r = 0; r < 3; ++r)
                memcpy(out + 3 * (3 * e + r), v[r], sizeof(v[r]));
        }
        *vertexCount += 6;
        // Vertices: ridge a 0, sides a 1 and 2; ridge b 3, sides b 4 and 5.
        static const uint16_t kFaces[12] = {0, 3, 4, 0, 4, 1, 0, 2, 5, 0, 5, 3};
        for (uint16_t f : kFaces)
            indices[(*indexCount)++] = (uint16_t)(base + f);
    }
}

} // namespace

// ---- vertices ----------------------------------------------------------------------------------------
void TrnSampleNormal(const TrnTerrain* terrain, const uint32_t sample[2], float normal[3]) {
    // Gives for one sample what GeoBlockNormal gives from the block: x may equal dims[0], the last
    // sample, and a neighbour beyond the terrain is replaced by the sample's own height.
    const uint32_t x = sample[0], y = sample[1];
    const float h = TrnMapHeightAt(terrain, x, y);
    const float hL = x > 0 ? TrnMapHeightAt(terrain, x - 1, y) : h;
    const float hR = x < terrain->dims[0] ? TrnMapHeightAt(terrain, x + 1, y) : h;
    const float hU = y > 0 ? TrnMapHeightAt(terrain, x, y - 1) : h;
    const float hD = y < terrain->dims[1] ? TrnMapHeightAt(terrain, x, y + 1) : h;
    GeoNormal(hL, hR, hU, hD, normal);
}

// The scratch keeps the last chunk built and a repeat call returns at once. The test knows only
// the coordinate, so whoever changes heights must also change vertexCoord for the chunk to be
// built again.
void TrnBuildVertices(TrnUpdate* update, TrnTerrain* terrain, const uint32_t coord[2]) {
    if (update->vertexCoord[0] == (int32_t)coord[0] && update->vertexCoord[1] == (int32_t)coord[1])
        return;
    GeoReadHeights(terrain, coord, &s_geoBlock);
    const float x0 = terrain->rect[0] + (float)coord[0] * CHUNK_DIMS;
    const float top = terrain->rect[3] - (float)coord[1] * CHUNK_DIMS;
    TrnVertex* vertices = (TrnVertex*)update->vertexScratch;
    for (unsigned j = 0; j < kGeoSide; ++j)
        for (unsigned i = 0; i < kGeoSide; ++i) {
            // Vertices are stored by grid id, not row by row; g_trnIdPoint, used for the peaks, is
            // the way back.
            TrnVertex& v = vertices[g_trnGridId[j][i]];
            v.position[0] = x0 + (float)(XY_DIST * i);
            v.position[1] = top - (float)(XY_DIST * j);
            v.position[2] = s_geoBlock.h[j + 1][i + 1];
            GeoBlockNormal(s_geoBlock, i, j, v.normal);
            v.tex[0] = g_trnTexCoord[i];
            v.tex[1] = g_trnTexCoord[j];
        }
    update->vertexCoord[0] = (int32_t)coord[0];
    update->vertexCoord[1] = (int32_t)coord[1];
}

// Shift binds tighter than xor: chunk (2, 3) seeds with 131072 ^ 3 = 131075. Coordinates below
// 65536 give distinct seeds, and a chunk gets the same seed at each rebuild.
void TrnTexSeedChunk(TrnTex* tex, const uint32_t coord[2]) {
    RandomSeedInit(&tex->random, coord[0] << 16 ^ coord[1]);
}

// Leaves the finished block in update->cellVertices, owned by the update until TrnMakeGeoset hands
// it to a geoset. Seeding per chunk starts the random sequence from the coordinate, whatever
// chunks were built before.
void TrnBuildCellVertices(TrnUpdate* update, TrnTerrain* terrain, const uint32_t coord[2]) {
    if (TrnChunk* chunk = TrnChunkGet(&terrain->chunkMgr, coord))
        TrnTexBeginChunk(terrain, chunk);
    TrnTexSeedChunk(&terrain->tex, coord);
    MemFree(update->cellVertices);
    TrnCellVertex* cells = (TrnCellVertex*)MEM_ALLOC(TRN_CELL_VERTICES * sizeof(TrnCellVertex), MEM_FLAG_ZERO);
    update->cellVertices = cells;
    GeoReadHeights(terrain, coord, &s_geoBlock);
    float(*normals)[3] = (float(*)[3])SpaceAlloc(sizeof(float) * 3 * TRN_GRID_POINTS, 0);
    for (unsigned j = 0; j < kGeoSide; ++j)
        for (unsigned i = 0; i < kGeoSide; ++i)
            GeoBlockNormal(s_geoBlock, i, j, normals[j * kGeoSide + i]);
    const float x0 = terrain->rect[0] + (float)coord[0] * CHUNK_DIMS;
    const float top = terrain->rect[3] - (float)coord[1] * CHUNK_DIMS;
    for (unsigned j = 0; j < CHUNK_SIZE; ++j)
        for (unsigned i = 0; i < CHUNK_SIZE; ++i) {
            TrnCellVertex* quad = cells + 4 * (j * CHUNK_SIZE + i);
            for (unsigned k = 0; k < 4; ++k) {
                // Bit 0 of k steps right and bit 1 steps down: k = 2 is the lower left corner, the
                // numbering TrnQuadIndices expects.
                const unsigned ci = i + (k & 1), cj = j + (k >> 1);
                TrnCellVertex& v = quad[k];
                v.position[0] = x0 + (float)(XY_DIST * ci);
                v.position[1] = top - (float)(XY_DIST * cj);
                v.position[2] = s_geoBlock.h[cj + 1][ci + 1];
                memcpy(v.normal, normals[cj * kGeoSide + ci], sizeof(v.normal));
                // Set 3 addresses the chunk's texture; sets 0 to 2 the tile atlas (below).
                v.tex[3][0] = (float)ci / (float)CHUNK_SIZE;
                v.tex[3][1] = (float)cj / (float)CHUNK_SIZE;
            }
        }
    SpaceFree(normals);
    TrnTexBlendHiChunk(terrain, coord, cells);
}

// Finds for each box the id of the sample with the smallest height value, leaves first, then
// parents from their children, and takes the chunk's height range on the way.
void TrnChunkComputePeaks(TrnUpdate*, TrnTerrain* terrain, const uint32_t coord[2]) {
    TrnChunk* chunk = TrnChunkGet(&terrain->chunkMgr, coord);
    if (!chunk)
        return;
    GeoReadHeights(terrain, coord, &s_geoBlock);
    auto heightOf = [](uint16_t id) { return s_geoBlock.h[g_trnIdPoint[id][1] + 1][g_trnIdPoint[id][0] + 1]; };
    uint16_t peaks[TRN_SPLIT_BOXES];
    float largest = s_geoBlock.h[1][1], smallest = largest;
    const unsigned firstSize2 = (TRN_SPLIT_BOXES - 1) / 4; // 85
    // The 256 leaf boxes, 85 to 340, each look at 3 x 3 samples, so border samples are shared with
    // the next box. The strict comparison keeps the first sample found on a tie.
    for (unsigned box = firstSize2; box < TRN_SPLIT_BOXES; ++box) {
        const TrnBoxInfo& info = g_trnBoxes[box];
        uint16_t best = g_trnGridId[info.v][info.u];
        float bestHeight = heightOf(best);
        for (unsigned j = 0; j <= 2; ++j)
            for (unsigned i = 0; i <= 2; ++i) {
                const float h = s_geoBlock.h[info.v + j + 1][info.u + i + 1];
                largest = h > largest ? h : largest;
                smallest = h < smallest ? h : smallest;
                if (h < bestHeight) {
                    bestHeight = h;
                    best = g_trnGridId[info.v + j][info.u + i];
                }
            }
        peaks[box] = best;
    }
    // Counts down from 84 to 0 so that children, at 4 * box + 1 to 4 * box + 4, are done before
    // their parent: box 84 reads 337 to 340, box 0 reads 1 to 4.
    for (unsigned box = firstSize2; box-- > 0;) {
        uint16_t best = peaks[4 * box + 1];
        for (unsigned k = 2; k <= 4; ++k)
            if (heightOf(peaks[4 * box + k]) < heightOf(best))
                best = peaks[4 * box + k];
        peaks[box] = best;
    }
    // m_errorField points further into the same allocation, so the peaks must not outgrow
    // TRN_ERROR_FIELD_OFFSET bytes.
    memcpy(chunk->m_peakField, peaks, sizeof(peaks));
    chunk->heightRange[0] = largest;
    chunk->heightRange[1] = smallest;
}

// ---- geosets and installation ------------------------------------------------------------------------
void TrnMakeGeoset(TrnTerrain* terrain, TrnChunk* chunk) {
    TrnUpdate* update = &terrain->update;
    if (chunk->FlagTest(CHUNK_FLAG_NEEDS_ERRORS)) {
        TrnChunkComputeErrors(terrain, chunk->coord);
        TrnChunkComputePeaks(update, terrain, chunk->coord);
        chunk->flags &= ~CHUNK_FLAG_NEEDS_ERRORS;
    }
    HGrGeoset geoset;
    if (chunk->FlagTest(CHUNK_FLAG_CELLS)) {
        // A chunk that turned per-cell after its vertices were built has them made now.
        if (!update->cellVertices)
            TrnBuildCellVertices(update, terrain, chunk->coord);
        uint16_t* indices = (uint16_t*)MEM_ALLOC(TRN_QUAD_INDICES * sizeof(uint16_t), 0);
        TrnQuadIndices(indices);
        geoset = GrGeosetCreate(TRN_CELL_VERTICES, TRN_CELL_VERTEX_FVF, update->cellVertices, TRN_QUAD_INDICES,
                                indices, GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
        // The geoset owns the block now; left set, the pointer would be freed again by the next
        // TrnBuildCellVertices.
        update->cellVertices = nullptr;
    } else {
        TrnBuildVertices(update, terrain, chunk->coord); // nothing to do when the scratch holds the chunk
        // The scratch is not adopted, as it is used again for other chunks, and there are no
        // indices yet: TrnChunkInstall supplies them from m_indexBuffer.
        geoset = GrGeosetCreate(TRN_CHUNK_VERTICES, TRN_VERTEX_FVF, update->vertexScratch, 0, nullptr, 0);
    }
    TrnChunkSetGeoset(chunk, geoset);
    HandleCloseSafe(geoset);
    chunk->flags &= ~CHUNK_FLAG_GEOMETRY_READY;
    chunk->flags |= CHUNK_FLAG_GEOSET_CHANGED;
    TrnUpdateAddInstall(update, chunk);
}

// Moves pending pieces into the model. A piece of the model's own variant is swapped in place; one
// of the other variant waits until its partner is pending too, and then both go into a new model,
// so the old model keeps a matching pair meanwhile.
void TrnChunkInstall(TrnChunk* chunk, TrnTerrain* terrain) {
    TrnSeamRecord("TrnChunkInstall(%u, %u)", chunk->coord[0], chunk->coord[1]);
    bool waited = false;
    if (chunk->newGeoset) {
        // The overlay follows the old heights, so it is dropped and TrnChunkDebugOverlay builds it
        // afresh.
        GeoClose((void**)&chunk->overlayModel);
        if (chunk->model && GeoCellsAgree(chunk, CHUNK_FLAG_GEOSET_CELLS)) {
            GeoClose((void**)&chunk->geoset);
            chunk->geoset = chunk->newGeoset;
            chunk->newGeoset = nullptr;
            GrModelSetGeoset(chunk->model, 0, chunk->geoset);
        } else {
            waited = true;
        }
    }
    if (chunk->newMaterial) {
        if (chunk->model && GeoCellsAgree(chunk, CHUNK_FLAG_MATERIAL_CELLS)) {
            GeoClose((void**)&chunk->material);
            chunk->material = chunk->newMaterial;
            chunk->newMaterial = nullptr;
            GrModelSetMaterial(chunk->model, 0, chunk->material);
        } else {
            waited = true;
        }
    }
    // Also the path of a first installation, where no model exists and both pieces have waited.
    // With just one of them pending, or with differing variants, no model is built and what waited
    // stays pending.
    if (waited && chunk->newGeoset && chunk->newMaterial &&
        chunk->FlagTest(CHUNK_FLAG_GEOSET_CELLS) == chunk->FlagTest(CHUNK_FLAG_MATERIAL_CELLS)) {
        GeoClose((void**)&chunk->geoset);
        GeoClose((void**)&chunk->material);
        GeoClose((void**)&chunk->model);
        chunk->geoset = chunk->newGeoset;
        chunk->material = chunk->newMaterial;
        chunk->newGeoset = nullptr;
        chunk->newMaterial = nullptr;
        const void* geometry = chunk->geoset;
        chunk->model = GrModelCreate(1, &geometry, &chunk->material, nullptr, nullptr);
        if (chunk->model) {
            GeoIdentityTransform(chunk->model);
            GrModelSetCategory(chunk->model, 5);
        }
        // Recorded from the geoset's bit, equal to the material's at this point; later swaps in
        // place are judged by it.
        chunk->flags = (chunk->flags & ~CHUNK_FLAG_MODEL_CELLS) |
                       (chunk->FlagTest(CHUNK_FLAG_GEOSET_CELLS) ? CHUNK_FLAG_MODEL_CELLS : 0);
    }
    // Ownership is taken out of the chunk first, so TrnChunkFreeResources cannot free a buffer
    // that a geoset has adopted.
    if (uint16_t* indices = chunk->m_indexBuffer.indices) {
        chunk->m_indexBuffer.indices = nullptr;
        // Without an installed geoset the buffer goes with the pending one, which is
        // installed with its material; a buffer is never dropped while a geoset could use it.
        HGrGeoset target = chunk->geoset ? chunk->geoset : chunk->newGeoset;
        // Per-cell geosets carry the fixed indices of TrnQuadIndices, so a buffer made for shared
        // vertices has no use there.
        if (chunk->FlagTest(CHUNK_FLAG_CELLS) || chunk->FlagTest(CHUNK_FLAG_MODEL_CELLS) || !target) {
            MemFree(indices);
        } else {
            GrGeosetSetIndices(target, chunk->indexCount, indices, chunk->indexRange, GR_GEOSET_ADOPT_INDICES);
            if (target == chunk->geoset)
                chunk->triangleCount = chunk->indexCount / 3;
        }
    }
    // Cleared even when a piece is still waiting; it stays in newGeoset or newMaterial for a later
    // call.
    chunk->flags &= ~(CHUNK_FLAG_DETAIL_PENDING | CHUNK_FLAG_AWAITING_INSTALL);
    if (chunk->model && terrain->tex.m_displayMode == 1) {
        // Maps the chunk's texture coordinates to its share of a texture spanning the terrain:
        // scale 1 / cx, offset coord / cx less 1/64 of a chunk. With 4 chunks across, chunk 1 gets
        // the offset 0.25 - 1/256 = 0.24609375.
        const float cx = (float)terrain->chunkDims[0], cy = (float)terrain->chunkDims[1];
        const float offset[3] = {(float)chunk->coord[0] / cx - 1.0f / (64.0f * cx),
                                 (float)chunk->coord[1] / cy - 1.0f / (64.0f * cy), 0};
        const float scale[3] = {1.0f / cx, 1.0f / cy, 0};
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, offset);
        GrTransformScale3(GR_TRANSFORM_TEXTURE, scale);
        GrModelSetTextureTransform(chunk->model, 0);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
}

HGrMaterial TrnPlaceholderMaterial() {
    HGrTexture white = GrBuildSolidTexture(0xFFFFFFFF);
    const uint32_t op = GR_TEXOP_LOAD, layerFlags = GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_VERTEX_COLOR;
    HGrMaterial material = GrMaterialCreate(1, &white, &op, &layerFlags, nullptr, nullptr, 0, 0);
    HandleCloseSafe(white);
    return material;
}

// ---- debug overlay ----------------------------------------------------------------------------------
HGrModel TrnChunkDebugOverlay(TrnChunk* chunk, TrnTerrain* terrain) {
    if (!terrain->debugOverlay) {
        GeoClose((void**)&chunk->overlayModel);
        return nullptr;
    }
    // Kept until new geometry is installed, the chunk is released or the overlay is switched off;
    // the chunk owns the handle, so the caller must not close it.
    if (chunk->overlayModel)
        return chunk->overlayModel;
    GeoReadHeights(terrain, chunk->coord, &s_geoBlock);
    const uint32_t x = chunk->coord[0], y = chunk->coord[1];
    const uint32_t cx = terrain->chunkDims[0], cy = terrain->chunkDims[1];
    // Selects the ring one chunk in from the rim: with 8 x 8 chunks, columns 1 and 6 for rows 1 to
    // 6, and rows likewise. Adding 2 to x avoids the unsigned wrap of cx - 2 on a terrain one
    // chunk wide.
    const bool middleColumn = (x == 1 || x + 2 == cx) && y >= 1 && y + 2 <= cy;
    const bool middleRow = (y == 1 || y + 2 == cy) && x >= 1 && x + 2 <= cx;

    const void* geosets[2];
    HGrMaterial materials[2];
    unsigned count = 0;
    for (unsigned part = 0; part < 2; ++part) {
        const unsigned lines = part == 0 ? 2 : (unsigned)middleColumn + (unsigned)middleRow;
        if (!lines)
            continue;
        const unsigned wedges = lines * CHUNK_SIZE;
        float* positions = (float*)MEM_ALLOC(wedges * 6 * 3 * sizeof(float), 0);
        uint16_t* indices = (uint16_t*)MEM_ALLOC(wedges * 12 * sizeof(uint16_t), 0);
        unsigned vertexCount = 0, indexCount = 0;
        if (part == 0) {
            // Only the top and left sides are drawn; the other two are the left and top sides of
            // the chunks beyond them.
            GeoAddWedges(chunk, s_geoBlock, 0, 0, 1, 0, CHUNK_SIZE, positions, indices, &vertexCount, &indexCount);
            GeoAddWedges(chunk, s_geoBlock, 0, 0, 0, 1, CHUNK_SIZE, positions, indices, &vertexCount, &indexCount);
        } else {
            if (middleColumn)
                GeoAddWedges(chunk, s_geoBlock, CHUNK_SIZE / 2, 0, 0, 1, CHUNK_SIZE, positions, indices, &vertexCount,
                             &indexCount);
            if (middleRow)
                GeoAddWedges(chunk, s_geoBlock, 0, CHUNK_SIZE / 2, 1, 0, CHUNK_SIZE, positions, indices, &vertexCount,
                             &indexCount);
        }
        HGrGeoset geoset = GrGeosetCreate(vertexCount, GR_FVF_POSITION, positions, indexCount, indices,
                                          GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
        HGrTexture texture = GrBuildSolidTexture(part == 0 ? TRN_OVERLAY_BORDER_COLOR : TRN_OVERLAY_MIDDLE_COLOR);
        const uint32_t op = GR_TEXOP_BLEND_TEXTURE_ALPHA;
        HGrMaterial material =
            GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, GR_MATERIAL_DISABLE_CULLING, 0);
        HandleCloseSafe(texture);
        // A geoset and its material are kept only as a pair, so both arrays stay in step and count
        // never covers a null entry.
        if (geoset && material) {
            geosets[count] = geoset;
            materials[count++] = material;
        } else {
            HandleCloseSafe(geoset);
            HandleCloseSafe(material);
        }
    }
    if (count) {
        chunk->overlayModel = GrModelCreate(count, geosets, materials, nullptr, nullptr);
        if (chunk->overlayModel)
            GeoIdentityTransform(chunk->overlayModel);
    }
    // These creating handles are closed whether or not the model was made; the chunk keeps only
    // the model.
    for (unsigned i = 0; i < count; ++i) {
        HandleCloseSafe((void*)geosets[i]);
        HandleCloseSafe(materials[i]);
    }
    return chunk->overlayModel;
}

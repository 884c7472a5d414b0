// TrnLod: how finely each chunk is drawn: the distance measure, the per-box error bytes,
// the choice of the boxes to split, the predecimate step that runs it and marks what must
// be triangulated again, and the classification of a chunk by distance (full detail, the
// per-cell variant, the texture level).
//
// Every decision uses the runtime's table-driven approximations and single-precision
// arithmetic without contraction, so the same camera gives the same splits on every run
// and machine. The LOD scale is process-wide and game-thread only.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Engine/Gr/Gr.h"

#include <cmath>
#include <cstring>

namespace {

// The reciprocal of the factor given to TrnSetLodFactor, used by both the box measure and the
// chunk classification.
float s_trnLodScale = 1.0f;

// Weights the fourth power of the distance. The term overtakes the plain distance at about 21,500
// units, where d^3 reaches 1e13, so far chunks coarsen much faster than near ones.
constexpr float kTrnLodFarTerm = 1.0e-13f;
constexpr float kTrnLodDivisor = 5000.0f;
// Compared with the error bytes from TrnBoxError: a box above this is split even when distance
// alone would leave it whole.
constexpr uint32_t kTrnSplitError = 40;
constexpr uint32_t kTrnCoarsenError = 6;
constexpr float kTrnMeasureCap = 16777216.0f; // 2^24: far beyond the coarsest box already
// One more than the chunk's cells, because both border rows and columns of samples are included.
constexpr unsigned kTrnBlockSide = CHUNK_SIZE + 1;
constexpr float kTrnTextureThreshold[MAP_PREF_TEX_QUALITY_TERM] = {1535.69287109375f, 1535.69287109375f,
                                                                    3071.69287109375f, 3071.69287109375f,
                                                                    3071.69287109375f};

// The chunk's 33 x 33 samples, row-major.
void TrnReadChunkBlock(const TrnTerrain* terrain, const uint32_t coord[2], float* block) {
    const uint32_t rect[4] = {coord[0] * CHUNK_SIZE, coord[1] * CHUNK_SIZE, coord[0] * CHUNK_SIZE + kTrnBlockSide,
                              coord[1] * CHUNK_SIZE + kTrnBlockSide};
    BlockGridCursor<float> cursor;
    TrnMapHeightCursor(&cursor, terrain, rect);
    for (unsigned i = 0; i < kTrnBlockSide * kTrnBlockSide; ++i) {
        block[i] = *cursor.cell;
        // The cursor is not advanced after the last sample, so it never steps out of the rect.
        if (i + 1 < kTrnBlockSide * kTrnBlockSide)
            TrnGridCursorNext(&cursor);
    }
}

float TrnBilinear(float m00, float m10, float m01, float m11, unsigned u, unsigned v) {
    const float fu = (float)u / (float)CHUNK_SIZE;
    const float fv = (float)v / (float)CHUNK_SIZE;
    const float a = m00 + (m10 - m00) * fu;
    const float b = m01 + (m11 - m01) * fu;
    return a + (b - a) * fv;
}

// Boxes past the split boxes have no stored error and count as flat.
unsigned TrnErrorOf(const TrnChunk* chunk, unsigned box) {
    return box < TRN_SPLIT_BOXES ? chunk->m_errorField[box] : 0;
}

} // namespace

// The floor of 0.1 also covers zero and negative factors and limits the scale to about 10. The
// scale affects every terrain, but only the one passed in is flagged for re-evaluation; null
// changes the scale alone.
void TrnSetLodFactor(TrnTerrain* terrain, float factor) {
    float scale = factor < 0.1f ? 0.1f : factor;
    MathFastRecip(&scale);
    s_trnLodScale = scale;
    if (terrain)
        terrain->update.flags |= TRN_UPDATE_REEVALUATE;
}

float TrnGetLodScale() {
    return s_trnLodScale;
}

void TrnLodResetForTests() {
    s_trnLodScale = 1.0f;
}

float TrnLodDistance(const float point[3], const float corner[3]) {
    const float dx = point[0] - corner[0];
    const float dy = point[1] - corner[1];
    const float dz = point[2] - corner[2];
    const float d2 = dx * dx + dy * dy + dz * dz;
    float root = d2;
    MathFastSqrt(&root);
    float perFactor = s_trnLodScale * kTrnLodDivisor;
    MathFastRecip(&perFactor);
    return (d2 * d2 * kTrnLodFarTerm + root) * perFactor;
}

// Measures how far the samples lie from the two triangles that would replace the box, split along
// the diagonal from its top right to its bottom left corner. The root of the squared sum is
// divided by the sample count and multiplied by 4: for size 2, a root of 3 gives 4 * 3 / 9 = 1.33,
// stored as 1.
uint8_t TrnBoxError(unsigned u, unsigned v, unsigned size, float worldSize, const float* block, unsigned stride) {
    const float step = worldSize / (float)size;
    auto height = [&](unsigned i, unsigned j) { return block[(v + j) * stride + u + i]; };
    const float p00[3] = {0, 0, height(0, 0)};
    const float p10[3] = {worldSize, 0, height(size, 0)};
    const float p01[3] = {0, -worldSize, height(0, size)};
    const float p11[3] = {worldSize, -worldSize, height(size, size)};
    float first[4], second[4];
    GrPlaneFromPoints(first, p00, p10, p01);
    GrPlaneFromPoints(second, p11, p01, p10);
    float sum = 0;
    for (unsigned j = 0; j <= size; ++j)
        for (unsigned i = 0; i <= size; ++i) {
            // Samples on the diagonal belong to both triangles and are measured against the first.
            const float* plane = i + j <= size ? first : second;
            const float x = step * (float)i, y = -step * (float)j;
            const float d = plane[0] * x + plane[1] * y + plane[2] * height(i, j) + plane[3];
            sum += d * d;
        }
    float root = sum;
    MathFastSqrt(&root);
    float area = (float)((size + 1) * (size + 1));
    MathFastRecip(&area);
    const float error = 4.0f * root * area;
    // Saturates before the conversion, since a larger value would wrap in the byte.
    return error >= 255.0f ? (uint8_t)255 : (uint8_t)MathRoundToUnsigned(error);
}

// The stored errors depend only on the heights, so they must be recomputed when the heights
// change. Does nothing when the chunk manager has no chunk at coord.
void TrnChunkComputeErrors(TrnTerrain* terrain, const uint32_t coord[2]) {
    TrnChunk* chunk = TrnChunkGet(&terrain->chunkMgr, coord);
    if (!chunk)
        return;
    static float s_block[kTrnBlockSide * kTrnBlockSide]; // game thread only
    TrnReadChunkBlock(terrain, coord, s_block);
    for (unsigned box = 0; box < TRN_SPLIT_BOXES; ++box) {
        const TrnBoxInfo& info = g_trnBoxes[box];
        chunk->m_errorField[box] =
            TrnBoxError(info.u, info.v, info.size, (float)(info.size * XY_DIST), s_block, kTrnBlockSide);
    }
}

// Rebuilds boxMaps[0] from the root down for the given point and compares it with boxMaps[1],
// which must already hold the last split state. The edge mask collects the chunk edges touched by
// boxes whose split state differs.
void TrnChunkRefineBoxes(TrnChunk* chunk, const float point[3], uint32_t* edgeMask, bool* changed) {
    const float x0 = chunk->origin[0], top = chunk->origin[1];
    const float c00[3] = {x0, top, chunk->corners[0]};
    const float c10[3] = {x0 + CHUNK_DIMS, top, chunk->corners[1]};
    const float c11[3] = {x0 + CHUNK_DIMS, top - CHUNK_DIMS, chunk->corners[3]};
    const float c01[3] = {x0, top - CHUNK_DIMS, chunk->corners[2]};
    // The measure is computed only at the four chunk corners and interpolated for the boxes
    // between.
    const float m00 = TrnLodDistance(point, c00), m10 = TrnLodDistance(point, c10);
    const float m11 = TrnLodDistance(point, c11), m01 = TrnLodDistance(point, c01);

    TrnBoxMap* current = &chunk->boxMaps[0];
    const TrnBoxMap* previous = &chunk->boxMaps[1];
    TrnBoxMapReset(current, current->chain.m_allocator);
    *edgeMask = 0;

    // Each split pops one box and pushes four, a net gain of three per level, so the depth-first
    // walk stays within this size. Box 0 is the whole chunk and the children of box n are 4n + 1
    // to 4n + 4.
    uint16_t stack[4 * CHUNK_SIZE_LOG2 + 1];
    unsigned depth = 0;
    stack[depth++] = 0;
    while (depth) {
        const unsigned box = stack[--depth];
        const TrnBoxInfo& info = g_trnBoxes[box];
        const unsigned size = info.size;
        ASSERTMSG(size >= 2, "boxSize >= 2");
        float measure = TrnBilinear(m00, m10, m01, m11, info.u, info.v);
        // The cap keeps the conversion to an integer in range.
        measure = measure < kTrnMeasureCap ? measure : kTrnMeasureCap;
        const uint32_t third = measure > 0 ? (uint32_t)std::floor(2.0f / 3.0f * measure) : 0;
        // The wanted size is the largest power of two not above 2 * third + 1. A measure of 7
        // gives third 4, then 9, then size 8; anything below 1.5 gives size 1.
        unsigned wanted = 1u << MathHighBitPos(2 * third + 1);
        if (size < wanted)
            wanted = size;
        unsigned j = box;
        // Follows first children down to the wanted size, so j is the first of four siblings and j
        // + k reaches the others.
        while (g_trnBoxes[j].size > wanted)
            j = 4 * j + 1;
        // Climbs back towards the box while merging four siblings into their parent costs little.
        // A parent error of 10 with child errors of 5 passes; a child error of 3 leaves a gap of 7
        // and stops the climb.
        if (j == 0 || j % 4 == 1)
            while (wanted < size) {
                const unsigned parent = (j - 1) / 4;
                const uint32_t parentError = TrnErrorOf(chunk, parent);
                bool close = true;
                for (unsigned k = 0; k < 4 && close; ++k) {
                    const uint32_t childError = wanted == 1 ? 0 : TrnErrorOf(chunk, j + k);
                    // The subtraction is unsigned, so a child error above the parent's wraps to a
                    // huge value and also stops the climb.
                    close = parentError - childError <= kTrnCoarsenError;
                }
                if (!close)
                    break;
                j = parent;
                wanted *= 2;
            }
        const bool split = wanted < size || TrnErrorOf(chunk, box) > kTrnSplitError;
        if (split) {
            if (TrnBoxIsSplit(current, box))
                continue;
            TrnBoxMapSplit(current, box);
            if (!TrnBoxIsSplit(previous, box))
                *edgeMask |= info.edgeMask;
            // Children of a size 2 box would be single cells, which are not refined. Pushing in
            // reverse makes the first child the next one handled.
            if (size > 2)
                for (unsigned k = 4; k >= 1; --k)
                    stack[depth++] = (uint16_t)(4 * box + k);
        } else if (TrnBoxIsSplit(previous, box)) {
            *edgeMask |= info.edgeMask;
        }
    }
    *changed = current->leafCount != previous->leafCount || current->hash != previous->hash;
}

// Chooses the chunk's new splits and queues whatever must be triangulated again. The current map
// is copied to the previous one first, because the refinement resets the current map and needs the
// old state for comparison.
void TrnChunkPredecimate(TrnTerrain* terrain, TrnChunk* chunk) {
    TrnBoxMap* current = &chunk->boxMaps[0];
    TrnBoxMap* previous = &chunk->boxMaps[1];
    TrnBoxMapCopy(previous, current);
    uint32_t edgeMask = 0;
    bool changed = false;
    if (chunk->FlagTest(CHUNK_FLAG_FULL_DETAIL)) {
        // The hash is taken before splitting everything, so a chunk already at full detail reports
        // no change and is not queued again.
        const uint32_t hash = current->hash;
        TrnBoxMapSplitAll(current);
        changed = current->hash != hash;
        edgeMask = changed ? 15 : 0;
    } else {
        TrnChunkRefineBoxes(chunk, terrain->update.camera, &edgeMask, &changed);
    }
    ASSERTMSG(!chunk->m_splitsToBeSent, "!m_splitsToBeSent");
    // A geoset change forces a new triangulation even when the splits are the same; clearing the
    // flag makes it count once.
    if (chunk->FlagTest(CHUNK_FLAG_GEOSET_CHANGED)) {
        chunk->flags &= ~CHUNK_FLAG_GEOSET_CHANGED;
        changed = true;
    }
    // A new chunk affects all four neighbours, whether or not its own splits changed.
    if (chunk->FlagTest(CHUNK_FLAG_NEW))
        edgeMask = 15;
    TArray<TrnChunkCoord>* list = &terrain->update.triangulationList;
    if (changed) {
        chunk->liveBoxMap = previous; // the shown triangulation stays valid until the new one is installed
        // The flag means the chunk is already in the list, which prevents duplicates.
        if (!chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION)) {
            chunk->flags |= CHUNK_FLAG_AWAITING_TRIANGULATION;
            ArrayAdd(list, TrnChunkCoord{chunk->coord[0], chunk->coord[1]});
        }
    } else {
        TrnBoxMapMoveChain(current, previous);
    }
    // A neighbour shares the samples along the changed edge, so its triangulation must follow.
    // Neighbours not yet built or already queued are skipped, and the marking goes no further than
    // these four.
    for (unsigned d = 0; d < DIRECTIONS; ++d) {
        TrnChunk* neighbour = chunk->neighbours[d];
        if (!(edgeMask & 1u << d) || !neighbour || !ChunkIsBuilt(neighbour) ||
            neighbour->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION))
            continue;
        neighbour->flags |= CHUNK_FLAG_AWAITING_TRIANGULATION;
        ArrayAdd(list, TrnChunkCoord{neighbour->coord[0], neighbour->coord[1]});
    }
}

int TrnChunkClassify(TrnTerrain* terrain, TrnChunk* chunk) {
    const float* point = terrain->update.camera;
    const float x0 = chunk->origin[0], top = chunk->origin[1];
    // Distance to the chunk's rectangle along each axis, 0 while the camera is within its span.
    // The larger axis counts and height is ignored.
    const float dx = point[0] > x0 + CHUNK_DIMS ? point[0] - (x0 + CHUNK_DIMS) : point[0] < x0 ? x0 - point[0] : 0.0f;
    const float dy = point[1] > top ? point[1] - top : point[1] < top - CHUNK_DIMS ? (top - CHUNK_DIMS) - point[1] : 0.0f;
    const float distance = (dx > dy ? dx : dy) * s_trnLodScale;
    chunk->lodDistance = distance;
    const uint32_t quality =
        terrain->tex.texQuality < MAP_PREF_TEX_QUALITY_TERM ? terrain->tex.texQuality : MAP_PREF_TEX_QUALITY_TERM - 1;
    int32_t level = 0;
    if (distance != 0) {
        const float beyond = distance - kTrnTextureThreshold[quality];
        // Each started chunk width past the threshold adds one level, up to 3: just beyond it is
        // level 1, more than two widths beyond is level 3.
        level = beyond > 0 ? (int32_t)std::ceil(beyond / CHUNK_DIMS) : 0;
        level = level < 3 ? level : 3;
    }
    // The old level must be saved before the new one replaces it, since the return value depends
    // on the difference.
    const int32_t previous = chunk->textureLevel[0];
    chunk->textureLevel[0] = level;
    const bool hadFull = chunk->FlagTest(CHUNK_FLAG_FULL_DETAIL);
    constexpr uint32_t kDetail = CHUNK_FLAG_CELLS | CHUNK_FLAG_FULL_DETAIL | CHUNK_FLAG_DETAIL_PENDING;
    if (quality >= 2) {
        if (level == 0) {
            // Detail becomes pending only on entering the per-cell state, not on each pass while
            // the chunk stays near.
            if (!chunk->FlagTest(CHUNK_FLAG_CELLS))
                chunk->flags |= CHUNK_FLAG_DETAIL_PENDING;
            chunk->flags |= CHUNK_FLAG_CELLS | CHUNK_FLAG_FULL_DETAIL;
            return hadFull ? TRN_CLASSIFY_KEEP : TRN_CLASSIFY_REBUILD;
        }
        // Leaving level 0 drops all detail flags together. A chunk that had full detail needs a
        // rebuild, which takes precedence over a texture change.
        chunk->flags &= ~kDetail;
        if (hadFull)
            return TRN_CLASSIFY_REBUILD;
        return level != previous ? TRN_CLASSIFY_RETEXTURE : TRN_CLASSIFY_KEEP;
    }
    // Below quality 2 the per-cell variant is not used, and the answer depends on the texture
    // level alone.
    chunk->flags &= ~kDetail;
    if (level == 0)
        chunk->flags |= CHUNK_FLAG_FULL_DETAIL;
    return level != previous ? TRN_CLASSIFY_RETEXTURE : TRN_CLASSIFY_KEEP;
}

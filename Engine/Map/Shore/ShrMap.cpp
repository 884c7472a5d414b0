// ShrMap: the window of at most 10 x 10 terrain chunks around the camera whose shore
// strips are built, kept in 11 x 11 storage that scrolls with the camera so that a
// one-chunk move builds one row or column; and the strips' animation.
#include "Engine/Map/Shore/ShrLocal.h"

#include "Engine/Map/Map.h"
#include "Engine/Map/MapLocal.h"

#include <cmath>
#include <algorithm>
#include <utility>

namespace {

constexpr double kShrPi = 3.14159265358979323846;

int32_t ShrRound(float value) {
    return (int32_t)lrintf(value);
}

// Takes a chunk's column and row on the map and finds its storage cell relative to the current
// origin: with origin (3, 2), chunk (5, 4) is cell 2 * 11 + 2 = 24. The answer changes whenever
// the origin does.
ShrCell* ShrCellAt(ShrMap* map, int32_t j, int32_t i) {
    const int32_t ox = j - map->origin[0], oy = i - map->origin[1];
    ASSERTMSG(ox >= 0 && ox < map->gridDims[0], "offset.x < m_gridDims.x");
    ASSERTMSG(oy >= 0 && oy < map->gridDims[1], "offset.y < m_gridDims.y");
    if (ox < 0 || ox >= map->gridDims[0] || oy < 0 || oy >= map->gridDims[1])
        return nullptr;
    return &map->cells[oy * SHR_GRID_SIDE + ox];
}

bool ShrWindowHas(const int32_t window[4], int32_t j, int32_t i) {
    return j >= window[0] && j < window[2] && i >= window[1] && i < window[3];
}

// Builds the cells of a window, leaving out those in skip, which already hold their strips; a null
// skip builds them all. The origin must already be that of the window.
void ShrMapBuildCells(ShrMap* map, const TArray<ShrChain*>& chains, const int32_t window[4], const int32_t skip[4]) {
    for (int32_t i = window[1]; i < window[3]; ++i)
        for (int32_t j = window[0]; j < window[2]; ++j) {
            if (skip && ShrWindowHas(skip, j, i))
                continue;
            // Neighbouring chunks compute their common edge with the same expression, so the
            // values are equal and no point falls between them.
            const float rect[4] = {map->rect[0] + SHR_CHUNK_DIMS * (float)j, map->rect[1] + SHR_CHUNK_DIMS * (float)i,
                                   map->rect[0] + SHR_CHUNK_DIMS * (float)(j + 1),
                                   map->rect[1] + SHR_CHUNK_DIMS * (float)(i + 1)};
            ShrCell* cell = ShrCellAt(map, j, i);
            if (!cell)
                continue;
            // Only bounds are compared here. A chain that passes the test without a point in the
            // chunk gets no geoset from ShrBuildStrip and is dropped there.
            ArrayClear(&map->scratch);
            // A chain drawn straight along x or y has bounds of no height or width; it
            // still crosses the chunks its points lie in.
            for (ShrChain* chain : chains)
                if (fmaxf(chain->x0, rect[0]) < fminf(chain->x1, rect[2]) + (chain->x0 == chain->x1 ? 1.0f : 0.0f) &&
                    fmaxf(chain->y0, rect[1]) < fminf(chain->y1, rect[3]) + (chain->y0 == chain->y1 ? 1.0f : 0.0f))
                    ArrayAdd(&map->scratch, chain);
            ShrCellBuild(map, cell, rect, map->scratch);
        }
}

} // namespace

void ShrMapInit(ShrMap* map, const float rect[4]) {
    for (unsigned k = 0; k < 4; ++k)
        map->rect[k] = rect[k];
    // The camera starts a full map size outside the map, so the first ShrMapSetCamera, which
    // clamps to the map, sees a new chunk and builds the window. For a map from 0 to 6144 it
    // starts at (-6144, 12288), chunk (-2, 4).
    map->camera[0] = 2 * rect[0] - rect[2];
    map->camera[1] = 2 * rect[3] - rect[1];
    map->camera[2] = 0;
    map->limits[0] = map->limits[1] = 0;
    map->limits[2] = ShrRound((rect[2] - rect[0]) / SHR_CHUNK_DIMS);
    map->limits[3] = ShrRound((rect[3] - rect[1]) / SHR_CHUNK_DIMS);
}

void ShrMapRelease(ShrMap* map) {
    for (ShrCell& cell : map->cells)
        ShrCellRelease(&cell);
    // The render list only repeats handles the cells own, so it is emptied without closing them.
    ArrayClear(&map->render);
    ArrayClear(&map->scratch);
}

void ShrMapSetCamera(ShrMap* map, const TArray<ShrChain*>& chains, const float position[3]) {
    const float x = fminf(fmaxf(position[0], map->rect[0]), map->rect[2]);
    const float y = fminf(fmaxf(position[1], map->rect[1]), map->rect[3]);
    if (x == map->camera[0] && y == map->camera[1])
        return;
    // The old chunk has to be worked out before the camera is overwritten. Moves within one chunk
    // end here without touching the window.
    const int32_t oldX = (int32_t)floorf((map->camera[0] - map->rect[0]) / SHR_CHUNK_DIMS);
    const int32_t oldY = (int32_t)floorf((map->camera[1] - map->rect[1]) / SHR_CHUNK_DIMS);
    map->camera[0] = x;
    map->camera[1] = y;
    map->camera[2] = position[2];
    const int32_t cx = (int32_t)floorf((x - map->rect[0]) / SHR_CHUNK_DIMS);
    const int32_t cy = (int32_t)floorf((y - map->rect[1]) / SHR_CHUNK_DIMS);
    if (cx != oldX || cy != oldY)
        ShrMapMoveWindow(map, chains, cx, cy);
}

// Clips the new window to the map, keeps the cells both windows share and builds the rest. The
// window is half-open: chunk 7 of a map 20 wide gives columns 2 to 11, and chunk 1 gives 0 to 5.
void ShrMapMoveWindow(ShrMap* map, const TArray<ShrChain*>& chains, int32_t cx, int32_t cy) {
    int32_t next[4] = {cx - SHR_WINDOW_RADIUS, cy - SHR_WINDOW_RADIUS, cx + SHR_WINDOW_RADIUS, cy + SHR_WINDOW_RADIUS};
    for (unsigned k = 0; k < 2; ++k) {
        next[k] = next[k] < map->limits[k] ? map->limits[k] : next[k];
        next[k + 2] = next[k + 2] > map->limits[k + 2] ? map->limits[k + 2] : next[k + 2];
    }
    // Every empty window becomes all zeros, so two empty ones compare equal below.
    if (next[2] <= next[0] || next[3] <= next[1])
        next[0] = next[1] = next[2] = next[3] = 0;
    // This points at the live window, which is why map->window is written only at the end, after
    // the loops that read the old bounds.
    int32_t* old = map->window;
    if (next[0] == old[0] && next[1] == old[1] && next[2] == old[2] && next[3] == old[3])
        return;
    // With no chunk in common, as after a long jump, nothing can be kept and everything is
    // rebuilt.
    const bool overlap = std::max(next[0], old[0]) < std::min(next[2], old[2]) &&
                         std::max(next[1], old[1]) < std::min(next[3], old[3]);
    if (overlap) {
        // Cells leaving the window are released; those staying move to their place
        // under the new origin.
        for (int32_t i = old[1]; i < old[3]; ++i)
            for (int32_t j = old[0]; j < old[2]; ++j)
                if (!ShrWindowHas(next, j, i))
                    if (ShrCell* cell = ShrCellAt(map, j, i))
                        ShrCellRelease(cell);
        // Cells go through a second array so that none lands on a cell still waiting to move. With
        // the origin going from column 2 to 3, chunk 5 passes from storage column 3 to 2. What is
        // left in this array afterwards is empty cells, so it can be dropped without a release.
        ShrCell moved[SHR_GRID_SIDE * SHR_GRID_SIDE];
        for (int32_t i = old[1]; i < old[3]; ++i)
            for (int32_t j = old[0]; j < old[2]; ++j)
                if (ShrWindowHas(next, j, i))
                    if (ShrCell* cell = ShrCellAt(map, j, i))
                        std::swap(moved[(i - next[1]) * SHR_GRID_SIDE + (j - next[0])], *cell);
        for (unsigned k = 0; k < SHR_GRID_SIDE * SHR_GRID_SIDE; ++k)
            std::swap(map->cells[k], moved[k]);
        // The origin changes between the two uses of ShrCellAt: the loops above look cells up
        // under the old one, the build below under the new one.
        map->origin[0] = next[0];
        map->origin[1] = next[1];
        int32_t kept[4];
        for (unsigned k = 0; k < 4; ++k)
            kept[k] = old[k];
        // Going from columns 2..11 to 3..12 builds column 12 alone.
        ShrMapBuildCells(map, chains, next, kept);
    } else {
        for (ShrCell& cell : map->cells)
            ShrCellRelease(&cell);
        map->origin[0] = next[0];
        map->origin[1] = next[1];
        ShrMapBuildCells(map, chains, next, nullptr);
    }
    for (unsigned k = 0; k < 4; ++k)
        map->window[k] = next[k];
}

// Sets the texture shift and colour of one strip for phase t in 0..1. In the first half alpha
// climbs from 0.5 to 0.9, nearly all of it late because of the eighth power, and s goes from 0 to
// 1; in the second half alpha falls to 0 and s to about 0.71. Both halves give alpha 0.9 and s 1
// at t = 0.5, so they join without a jump.
void ShrCellAnimateLayer(const ShrMap* map, float t, HGrModel layer, unsigned index, bool layerB) {
    if (!layer)
        return;
    float alpha, s;
    if (t < 0.5f) {
        alpha = 0.4f * powf(2.0f * t, 8.0f) + 0.5f;
        s = (float)sin(kShrPi * t);
    } else {
        const double d = kShrPi * (t - 0.5);
        alpha = 0.9f * (float)cos(d);
        s = (float)cos(d / 2);
    }
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    // The shift across the strip runs from -1 at t = 0 to 0.0625 at the middle and back to about
    // -0.25. The second layer is also moved along the strip, so the two copies do not show the
    // same foam side by side.
    const float shift[3] = {layerB ? -0.65f : 0.0f, 1.0625f * s - 1.0f, 0.0f};
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, shift);
    GrModelSetTextureTransform(layer, index);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    float a = 255.0f * alpha;
    a = a < 0 ? 0 : a > 255 ? 255 : a;
    // Packed as alpha, red, green, blue from the top byte down; alpha 0.9 becomes 229. The clamp
    // above keeps it from spilling out of its byte.
    const uint32_t color = (uint32_t)floorf(a) << 24 | (uint32_t)map->color[2] << 16 | (uint32_t)map->color[1] << 8 |
                           map->color[0];
    GrModelSetSubmodelColor(layer, index, &color);
}

void ShrMapAnimate(ShrMap* map, float elapsed, float waterHeight) {
    map->time += elapsed;
    // The strips follow the water down but not up: a height of -20 lowers them by 20, a height of
    // 5 leaves them where they were built.
    const float lift[3] = {0, 0, waterHeight < 0 ? waterHeight : 0.0f};
    for (ShrCell& cell : map->cells) {
        if (!cell.layerA)
            continue;
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, lift);
        GrModelSetTransform(cell.layerA, 0);
        if (cell.layerB)
            GrModelSetTransform(cell.layerB, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        for (unsigned i = 0; i < cell.strips && i < cell.periods.Count(); ++i) {
            const double period = cell.periods[i];
            float a = 0.5f, b = 0.5f;
            // A still strip keeps phase 0.5, where alpha is at its peak, on both layers. Otherwise
            // the layers run half a period apart: at time 10 with period 4, a is 0.5 and b is 0.
            if (period != 0) {
                double unused;
                a = (float)modf(map->time / period, &unused);
                b = (float)modf((map->time + period * 0.5) / period, &unused);
                // modf keeps the sign of its argument, so a negative period gives a negative
                // fraction; -0.25 becomes 0.75.
                a = a < 0 ? a + 1 : a;
                b = b < 0 ? b + 1 : b;
            }
            ShrCellAnimateLayer(map, a, cell.layerA, i, false);
            ShrCellAnimateLayer(map, b, cell.layerB, i, true);
        }
    }
}

void ShrMapCollectVisible(ShrMap* map) {
    ArrayClear(&map->render);
    // 32 squares of 96 units make one chunk of 3072, so the shift by 5 turns squares into chunks.
    const int32_t camColumn = (int32_t)floorf((map->camera[0] - map->rect[0]) / 96.0f) >> 5;
    const int32_t camRow = (int32_t)floorf((map->rect[3] - map->camera[1]) / 96.0f) >> 5;
    const uint32_t* end = nullptr;
    const uint32_t* rows = MapVisGetLevel(0, 4, &end);
    const int32_t down = map->limits[3];
    for (int32_t r = map->window[1]; r < map->window[3]; ++r)
        for (int32_t c = map->window[0]; c < map->window[2]; ++c) {
            const int32_t bit = c - (camColumn - 12);
            // The visibility rows count from the map's y1 edge while the window's count from y0,
            // so the row is flipped first. The grid is 25 x 25 with the camera's chunk at 12: with
            // 20 rows and the camera in row 8, window row 10 is map row 9 and grid row 13.
            const int32_t row = (down - 1 - r) - (camRow - 12);
            if (bit < 0 || bit >= 25 || row < 0 || rows + row >= end || !((rows[row] >> bit) & 1))
                continue;
            ShrCell* cell = ShrCellAt(map, c, r);
            if (!cell)
                continue;
            if (cell->layerA)
                ArrayAdd(&map->render, cell->layerA);
            if (cell->layerB)
                ArrayAdd(&map->render, cell->layerB);
        }
}

unsigned ShrMapBuiltCells(const ShrMap* map) {
    unsigned count = 0;
    // layerA alone marks a built cell, since layerB can be null when the clone failed.
    for (const ShrCell& cell : map->cells)
        count += cell.layerA ? 1 : 0;
    return count;
}

// MapVis: the visibility grid. Once a frame it decides which blocks of the ground
// around the camera can be seen and which can be seen mirrored in the water: a horizon
// sweep from 50 units above the eye over the blocks' height ranges, cut by the view
// frustum's footprint, then reduced 2 x 2 into four coarser levels that the terrain,
// props, zones, shore and agent views read to skip what cannot be seen.
//
// Everything is module static and sized at start-up: the words handed out by
// MapVisGetLevel never move. The chunk cache keeps the block heights of up to 676
// terrain chunks so that a window move recomputes only the chunks it brings in.
#include "Engine/Map/MapVis.h"

#include "Engine/Gr/Gr.h"
#include "Engine/Map/MapLocal.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Infinity means "not worked out yet": a finite eye height is less than it and so forces a sweep,
// and s_minTop equal to it forces a rebuild of the height grid.
constexpr float kVisInf = std::numeric_limits<float>::infinity();
// Rows times words per row, with the words rounded up: 400 x 13, 200 x 7, 100 x 4, 50 x 2 and 25 x
// 1. The offsets below are the running sums, so these tables must change together with MAP_CX and
// MAP_CY.
constexpr unsigned kVisLevelWords[MAP_VIS_MIP_LEVELS] = {5200, 1400, 400, 100, 25};
constexpr unsigned kVisLevelOffset[MAP_VIS_MIP_LEVELS] = {0, 5200, 6600, 7000, 7100};
constexpr unsigned kVisLevelTotal = 7125;
constexpr unsigned kVisCacheSlots = MAP_VIS_CACHE_SIDE * MAP_VIS_CACHE_SIDE;
constexpr float kVisSampleDist = 96.0f;
constexpr float kVisBlockDist = 192.0f;
constexpr float kVisEyeLift = 50.0f;
constexpr unsigned kVisFarStep = 10; // a hidden block nearer than this asks for the second ray

// Chunks 26 apart share a slot, so cx and cy tell which one it holds. The stored tops already
// include the height allowance and the visibility data; a change to either reaches a filled slot
// only after the slot is made invalid.
struct MapVisCacheSlot {
    MapVisBlock blocks[BLOCKS_PER_CHUNK_Y][BLOCKS_PER_CHUNK_X];
    float minTop;
    uint32_t valid;
    uint32_t cx, cy;
};

struct MapVisPoint {
    int32_t x, y;
};

// In both arrays index 0 is ground seen directly and index 1 is the water's mirror grid. s_level
// holds the result after the frustum cut; s_sweep keeps the uncut sweep, so turning the camera
// needs no new sweep.
uint32_t s_level[2][kVisLevelTotal];
uint32_t s_sweep[2][MAP_CY * MAP_CX_DWORDS];
MapVisBlock s_grid[MAP_CY][MAP_VIS_GRID_STRIDE];
MapVisCacheSlot s_cache[kVisCacheSlots];
uint16_t s_pairReduce[65536];
GrCullLine s_spans[MAP_CY];

// No real window starts here, so the first update sees a move and builds the grid.
int32_t s_origin[2] = {INT32_MIN, INT32_MIN};
int32_t s_intersection[4];
MapVisPoint s_cameraBlock = {-1, -1};
float s_sweepHeight = kVisInf;
float s_sweepWaterZ = kVisInf;
float s_minTop = kVisInf;
float s_stopLevel;
float s_heightAllowance = MAP_VIS_DEFAULT_ALLOWANCE;
bool s_visDataUsed = true;
int32_t s_cullX0;
unsigned s_heightGridBuilds, s_sweeps, s_slotRefills;

// The trace's state for one ray.
struct MapVisRay {
    float e;      // the sweep height
    float waterZ; // the water's z
    unsigned m;   // the nearest step at which a block was hidden
};

// Rounding to nearest keeps a quotient such as 11.9999 at 12, where a plain cast would lose a
// whole sample or cell.
int32_t VisRound(float value) {
    return (int32_t)lrintf(value);
}

uint32_t* VisLevel(unsigned visType, unsigned level) {
    return s_level[visType] + kVisLevelOffset[level];
}

unsigned VisLevelRows(unsigned level) {
    return MAP_CY >> level;
}

unsigned VisLevelRowWords(unsigned level) {
    return ((MAP_CX >> level) + 31) >> 5;
}

void VisSetBit(uint32_t* grid, unsigned x, unsigned y) {
    grid[y * MAP_CX_DWORDS + (x >> 5)] |= 1u << (x & 31);
}

// Block heights of one terrain chunk from its 33 x 33 samples (rows from the map's
// high-y edge); samples above z = 0 count as 0, as the water's surface would hide them.
void VisFillSlot(MapVisCacheSlot* slot, uint32_t cx, uint32_t cy) {
    constexpr unsigned side = MAP_CHUNK_SIZE + 1;
    float samples[side * side] = {};
    // A terrain smaller than the map's rectangle is read where it has samples; the
    // ground beyond it lies at 0.
    MapContext* map = MapGetContext();
    uint32_t dims[2] = {0, 0};
    if (map && map->terrain)
        TrnGetDims((const TrnTerrain*)map->terrain, dims);
    const uint32_t x0 = cx * MAP_CHUNK_SIZE, y0 = cy * MAP_CHUNK_SIZE;
    // A terrain of n tiles has n + 1 samples, hence the + 1. With 64 tiles, chunk 1 reads samples
    // 32 to 64, and chunk 2 gets just the shared edge, sample 64; its other samples stay 0.
    const uint32_t x1 = x0 + side < dims[0] + 1 ? x0 + side : dims[0] + 1;
    const uint32_t y1 = y0 + side < dims[1] + 1 ? y0 + side : dims[1] + 1;
    if (map && map->terrain && x0 < x1 && y0 < y1) {
        const uint32_t rect[4] = {x0, y0, x1, y1};
        BlockGridCursor<float> cursor;
        MapGetTerrainHeightCursor(&cursor, rect);
        const unsigned w = x1 - x0, count = w * (y1 - y0);
        for (unsigned i = 0; cursor.cell && i < count; ++i) {
            // The cursor delivers w samples to a row while the array's rows are 33 long, so a
            // clipped chunk has to be indexed again here.
            samples[(i / w) * side + i % w] = *cursor.cell > 0.0f ? 0.0f : *cursor.cell;
            if (i + 1 < count)
                TrnGridCursorNext(&cursor);
        }
    }
    slot->minTop = kVisInf;
    for (unsigned by = 0; by < BLOCKS_PER_CHUNK_Y; ++by)
        for (unsigned bx = 0; bx < BLOCKS_PER_CHUNK_X; ++bx) {
            float lo = kVisInf, hi = -kVisInf;
            for (unsigned j = 0; j < 3; ++j)
                for (unsigned i = 0; i < 3; ++i) {
                    // Neighbouring blocks share their edge samples: block 0 reads 0 to 2, block 1
                    // reads 2 to 4 and block 15 reads 30 to 32, which is why a chunk needs 33.
                    const float h = samples[(2 * by + j) * side + 2 * bx + i];
                    lo = fminf(lo, h);
                    hi = fmaxf(hi, h);
                }
            MapVisBlock& block = slot->blocks[by][bx];
            // Samples from -300 to -100 with an allowance of 240 give top -540 and bottom -100.
            // The top decides whether the block can be seen and the bottom how much it hides
            // behind it, so both err towards visible.
            block.top = lo - s_heightAllowance;
            block.bottom = hi;
            slot->minTop = fminf(slot->minTop, block.top);
        }
    if (map && map->visData && s_visDataUsed) {
        const uint32_t coord[2] = {cx, cy};
        // This must follow the loop above, because it raises tops that the loop has just written.
        MapVisDataApply((MapVisData*)map->visData, coord, &slot->blocks[0][0]);
    }
    slot->cx = cx;
    slot->cy = cy;
    slot->valid = 1;
    ++s_slotRefills;
}

void MapVisBuildHeightGrid() {
    ++s_heightGridBuilds;
    ASSERTMSG(!(s_intersection[0] % (int32_t)MAP_CHUNK_SIZE), "!(s_intersection.x0 % MAP_CHUNK_SIZE)");
    ASSERTMSG(!(s_intersection[1] % (int32_t)MAP_CHUNK_SIZE), "!(s_intersection.y0 % MAP_CHUNK_SIZE)");
    ASSERTMSG(!(s_intersection[2] % (int32_t)MAP_CHUNK_SIZE), "!(s_intersection.x1 % MAP_CHUNK_SIZE)");
    ASSERTMSG(!(s_intersection[3] % (int32_t)MAP_CHUNK_SIZE), "!(s_intersection.y1 % MAP_CHUNK_SIZE)");
    ASSERTMSG(!((s_intersection[2] - s_intersection[0]) % (int32_t)MAP_CHUNK_SIZE),
              "!((s_intersection.x1 - s_intersection.x0) % MAP_CHUNK_SIZE)");
    ASSERTMSG(!((s_intersection[3] - s_intersection[1]) % (int32_t)MAP_CHUNK_SIZE),
              "!((s_intersection.y1 - s_intersection.y0) % MAP_CHUNK_SIZE)");
    s_minTop = kVisInf;
    for (int32_t cy = s_intersection[1] / (int32_t)MAP_CHUNK_SIZE;
         cy < s_intersection[3] / (int32_t)MAP_CHUNK_SIZE; ++cy)
        for (int32_t cx = s_intersection[0] / (int32_t)MAP_CHUNK_SIZE;
             cx < s_intersection[2] / (int32_t)MAP_CHUNK_SIZE; ++cx) {
            // The window spans 25 chunks and the cache 26, so two chunks of one window cannot
            // claim the same slot. Chunk (27, 3) uses slot 3 * 26 + 1 = 79, the same as chunk (1,
            // 3). The clipped rectangle starts at 0 or more, which keeps the remainders from going
            // negative.
            MapVisCacheSlot& slot =
                s_cache[(cy % MAP_VIS_CACHE_SIDE) * MAP_VIS_CACHE_SIDE + cx % MAP_VIS_CACHE_SIDE];
            if (!slot.valid || slot.cx != (uint32_t)cx || slot.cy != (uint32_t)cy)
                VisFillSlot(&slot, (uint32_t)cx, (uint32_t)cy);
            // With the camera in chunk 0 the origin is -384 samples, so chunk 0 lands at row or
            // column 192, and what comes before it is outside the map.
            const int32_t row = ((int32_t)MAP_CHUNK_SIZE * cy - s_origin[1]) / 2;
            const int32_t column = ((int32_t)MAP_CHUNK_SIZE * cx - s_origin[0]) / 2;
            for (unsigned by = 0; by < BLOCKS_PER_CHUNK_Y; ++by)
                memcpy(&s_grid[row + (int32_t)by][column], slot.blocks[by], sizeof(slot.blocks[by]));
            s_minTop = fminf(s_minTop, slot.minTop);
        }
    // Blocks outside the map stop every ray that reaches them; the border ends rays.
    const int32_t inside[4] = {(s_intersection[0] - s_origin[0]) / 2, (s_intersection[1] - s_origin[1]) / 2,
                               (s_intersection[2] - s_origin[0]) / 2, (s_intersection[3] - s_origin[1]) / 2};
    for (int32_t y = 0; y < (int32_t)MAP_CY; ++y)
        for (int32_t x = 0; x < (int32_t)MAP_CX; ++x) {
            MapVisBlock& block = s_grid[y][x];
            // The border test comes first, so border cells outside the map end rays as well.
            // MAP_VIS_NO_GROUND is finite and thus differs from the border's value, which lets
            // VisTestBlock mark the water there before it ends the ray. These writes also replace
            // whatever an earlier window left in the cells.
            if (x == 0 || y == 0 || x == (int32_t)MAP_CX - 1 || y == (int32_t)MAP_CY - 1)
                block = {-kVisInf, -kVisInf};
            else if (x < inside[0] || x >= inside[2] || y < inside[1] || y >= inside[3])
                block = {MAP_VIS_NO_GROUND, MAP_VIS_NO_GROUND};
        }
}

// One sampling offset pair per quadrant and major axis: {gx, gy, kx, ky}.
struct MapVisOffsets {
    int32_t gx, gy, kx, ky;
};

// Rays run between block corners, and these offsets turn a corner into the block the ray crosses:
// g after a step along the major axis, k after a minor step. Going +x from corner (10, 5), the
// step to x = 11 with g = (-1, 0) names block (10, 5). The quadrants are half open, so a nonzero
// direction matches exactly one case.
MapVisOffsets VisQuadrantOffsets(int32_t sx, int32_t sy, bool xMajor) {
    if (sx > 0 && sy >= 0)
        return xMajor ? MapVisOffsets{-1, 0, -1, 0} : MapVisOffsets{0, -1, -1, 0};
    if (sy > 0 && sx <= 0)
        return xMajor ? MapVisOffsets{0, 0, -1, -1} : MapVisOffsets{-1, -1, -1, -1};
    if (sx < 0 && sy <= 0)
        return xMajor ? MapVisOffsets{0, -1, 0, -1} : MapVisOffsets{-1, 0, 0, -1};
    ASSERTMSG(sy < 0, "dirSign.y < 0");
    ASSERTMSG(sx >= 0, "dirSign.x >= 0");
    return xMajor ? MapVisOffsets{-1, -1, 0, 0} : MapVisOffsets{0, 0, 0, 0};
}

// The block a lattice point's offset names; anything outside the window is the border.
void VisClampBlock(int32_t* x, int32_t* y) {
    // The unsigned compare catches negative values too: -1 becomes 399, a border cell, and the ray
    // ends there.
    if ((uint32_t)*x >= MAP_CX)
        *x = MAP_CX - 1;
    if ((uint32_t)*y >= MAP_CY)
        *y = MAP_CY - 1;
}

struct MapVisTrace {
    MapVisRay* ray;
    float v; // the sight line's height at the current step
    float s; // its slope per step
    unsigned n;
    bool water;
};

// Tests one block; false ends the ray.
bool VisTestBlock(MapVisTrace* t, int32_t x, int32_t y) {
    VisClampBlock(&x, &y);
    const MapVisBlock& block = s_grid[y][x];
    // Up is -z, so a line at or above the block's top passes over it and the block is hidden. The
    // ray goes on, since higher ground may still rise into view farther out.
    if (t->v <= block.top) {
        if (t->n < t->ray->m)
            t->ray->m = t->n;
        return true;
    }
    // Even the block's lowest point stands above the line, so the block covers everything below
    // that point and the line is lifted to it.
    if (block.bottom < t->v) {
        t->v = block.bottom;
        // Above the stop level the line clears the tops recorded in s_minTop and no longer
        // descends, so the ray can end.
        if (t->v <= s_stopLevel) {
            // Looking down into blocks outside the map: the water plane extends there.
            if (t->v == MAP_VIS_NO_GROUND && t->s > 0)
                VisSetBit(s_sweep[1], (unsigned)x, (unsigned)y);
            return false;
        }
        // The line is aimed again from the eye through the new height. With e = -1000 and a bottom
        // of -400 at step 3, the slope is 600 / 3 = 200, and step 4 tests at -200.
        t->s = (t->v - t->ray->e) / (float)t->n;
    }
    // The flag is never cleared within a ray: once the line has come down to the water's height,
    // the visible blocks after it go into the mirror grid as well.
    if (t->ray->waterZ <= t->v)
        t->water = true;
    VisSetBit(s_sweep[0], (unsigned)x, (unsigned)y);
    if (t->water)
        VisSetBit(s_sweep[1], (unsigned)x, (unsigned)y);
    return true;
}

void MapVisTraceRay(MapVisRay* ray, MapVisPoint from, MapVisPoint to) {
    const int32_t dx = to.x - from.x, dy = to.y - from.y;
    const int32_t sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
    const int32_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    const bool xMajor = ay <= ax;
    const MapVisOffsets o = VisQuadrantOffsets(sx, sy, xMajor);
    const int32_t steps = xMajor ? ax : ay, minor = xMajor ? ay : ax;
    ASSERTMSG(steps, "steps");
    // The infinite slope makes the height infinite at step 1, so the first block is never hidden,
    // and its bottom gives the line its first real slope.
    MapVisTrace t = {ray, ray->e, kVisInf, 0, false};
    int32_t x = from.x, y = from.y, error = steps / 2;
    for (int32_t i = 0; i < steps; ++i) {
        if (xMajor)
            x += sx;
        else
            y += sy;
        t.v += t.s;
        ++t.n;
        if (t.v <= s_stopLevel)
            return;
        if (!VisTestBlock(&t, x + o.gx, y + o.gy))
            return;
        // Integer line stepping: with 4 steps and a minor distance of 1 the error runs 2, 3, 4, so
        // the sideways move comes at the second step.
        error += minor;
        if (error >= steps) {
            error -= steps;
            if (xMajor)
                y += sy;
            else
                x += sx;
            // The sideways move enters a second block at the same distance, so neither the height
            // nor the step count advances.
            if (!VisTestBlock(&t, x + o.kx, y + o.ky))
                return;
        }
    }
}

void MapVisSweep() {
    ++s_sweeps;
    // Rays only set bits, so the old sweep has to be cleared first.
    memset(s_sweep, 0, sizeof(s_sweep));
    const float e = s_sweepHeight;
    // Taking the minimum with the eye height keeps descending lines alive. With the eye at -2000
    // and s_minTop at -540, a line at -1900 is already above -541 but is still coming down to
    // visible ground; it stops only at -2000 or above.
    s_stopLevel = fminf(s_minTop - 1.0f, e);
    const int32_t cx = s_cameraBlock.x, cy = s_cameraBlock.y;
    const int32_t last = (int32_t)MAP_CX - 1;
    bool previousNear = false;
    // Casts towards one border block. a and b pick corners so that the two possible rays cross
    // between the camera's block and the target: due east, the first runs from (cx + 1, cy) to (x,
    // y + 1) and the second from (cx, cy + 1) to (x + 1, y).
    auto cast = [&](int32_t x, int32_t y) {
        const int32_t a = (cx < x || (x == cx && y < cy)) ? 1 : 0;
        const int32_t b = (y < cy || (y == cy && x < cx)) ? 1 : 0;
        MapVisRay ray1 = {e, s_sweepWaterZ, UINT32_MAX};
        MapVisTraceRay(&ray1, {cx - b + 1, cy - a + 1}, {x + b, y + a});
        const bool near = ray1.m < kVisFarStep;
        // Ground hidden at steps 1 to 9, for this target or the one before it, earns the second
        // ray. That ray can only add visible blocks.
        if (near || previousNear) {
            MapVisRay ray2 = {e, s_sweepWaterZ, UINT32_MAX};
            MapVisTraceRay(&ray2, {cx + b, cy + a}, {x - b + 1, y - a + 1});
        }
        previousNear = near;
    };
    // The five loops visit the 1596 border blocks once each, starting due east of the camera.
    // Consecutive targets must be neighbours, because previousNear carries over from one to the
    // next.
    int32_t x = last, y = cy;
    for (; y < last; ++y)
        cast(x, y);
    ASSERTMSG(y == (int32_t)MAP_CY - 1, "occluder.y == MAP_CY - 1");
    for (; x > 0; --x)
        cast(x, y);
    for (; y > 0; --y)
        cast(x, y);
    for (; x < last; ++x)
        cast(x, y);
    for (; y < cy; ++y)
        cast(x, y);
}

void MapVisApplyFrustum(unsigned visType) {
    uint32_t* dest = VisLevel(visType, 0);
    const uint32_t* source = s_sweep[visType];
    for (unsigned r = 0; r < MAP_CY; ++r) {
        ASSERTMSG((unsigned)(dest - VisLevel(visType, 0)) == r * MAP_CX_DWORDS,
                  "(unsigned)(dest - s_level[visType][0].Ptr()) == y * MAP_CX_DWORDS");
        // Grid rows start at the high-y edge while the spans run from low y upwards, so the order
        // is reversed.
        const GrCullLine& span = s_spans[MAP_CY - 1 - r];
        const int32_t first = span.x0 - s_cullX0 > 0 ? span.x0 - s_cullX0 : 0;
        // A span reaching past the window keeps the whole last word. That sets no bit beyond
        // column 399, because the sweep has none there.
        const int32_t end = span.x1 > s_cullX0 + (int32_t)MAP_CX ? (int32_t)(MAP_CX_DWORDS * 32) : span.x1 - s_cullX0;
        for (unsigned w = 0; w < MAP_CX_DWORDS; ++w, ++dest) {
            if (first >= end) {
                *dest = 0;
                continue;
            }
            const int32_t lo = (int32_t)w * 32, hi = lo + 32;
            uint32_t mask = 0;
            if (first < hi && end > lo) {
                const int32_t from = first > lo ? first - lo : 0, to = end < hi ? end - lo : 32;
                // A shift by 32 is undefined, hence the separate case. Columns 40 to 69 give word
                // 1 the bits 8 to 31 and word 2 the mask 0x3F.
                mask = (to == 32 ? 0xFFFFFFFFu : (1u << to) - 1) & ~((1u << from) - 1);
            }
            *dest = source[r * MAP_CX_DWORDS + w] & mask;
        }
    }
    ASSERTMSG(dest == VisLevel(visType, 0) + kVisLevelWords[0], "dest == s_level[visType][0].Term()");
}

void VisReduceLevel(unsigned visType, unsigned level) {
    const unsigned rows = VisLevelRows(level), cols = MAP_CX >> level;
    ASSERTMSG(cols << level == MAP_CX, "cols << level == MAP_CX");
    ASSERTMSG(rows << level == MAP_CY, "rows << level == MAP_CY");
    const unsigned inWords = VisLevelRowWords(level - 1);
    const uint32_t* source = VisLevel(visType, level - 1);
    uint32_t* target = VisLevel(visType, level);
    for (unsigned r = 0; r < rows; ++r) {
        const uint32_t* a = source + (2 * r) * inWords;
        const uint32_t* b = a + inWords;
        // Two source words make one target word. A row of 13 words ends with a single one, which
        // fills just the low half of the seventh target word.
        for (unsigned i = 0; i < inWords; i += 2) {
            uint32_t word = 0;
            for (unsigned k = 0; k < 2 && i + k < inWords; ++k) {
                const uint32_t wa = a[i + k], wb = b[i + k];
                // A coarse bit is set if at least one of its four cells is. Bit 34 is bit 2 of
                // word 1; the table moves it to bit 1, and the shift by 16 puts it at bit 17, half
                // of 34.
                const uint32_t half = (uint32_t)(s_pairReduce[wa >> 16] | s_pairReduce[wb >> 16]) << 8 |
                                      s_pairReduce[wa & 0xFFFF] | s_pairReduce[wb & 0xFFFF];
                word |= half << (16 * k);
            }
            *target++ = word;
        }
    }
    ASSERTMSG(target == VisLevel(visType, level) + kVisLevelWords[level],
              "target == (word *)s_level[visType][level].Term()");
}

} // namespace

void MapVisStartup() {
    for (uint32_t v = 0; v < 65536; ++v) {
        uint16_t r = 0;
        // Each pair of neighbouring bits becomes one bit, set if either was: 0x000C becomes
        // 0x0002.
        for (unsigned k = 0; k < 8; ++k)
            if (v & (3u << (2 * k)))
                r |= (uint16_t)(1u << k);
        s_pairReduce[v] = r;
    }
    // Until the first sweep nothing is known to be hidden.
    MapVisSetAllVisible();
}

// The infinite s_minTop makes the next MapVisUpdate rebuild the grid even if the window has not
// moved, and the rebuild forces a sweep. The allowance returns to its default, so a map's own
// value has to be set after the reset.
void MapVisReset() {
    for (MapVisCacheSlot& slot : s_cache)
        slot.valid = 0;
    s_sweepHeight = kVisInf;
    s_minTop = kVisInf;
    s_heightAllowance = MAP_VIS_DEFAULT_ALLOWANCE;
    s_slotRefills = 0;
}

void MapVisToggleVisData() {
    // The cached tops have the visibility data baked in, so the slots must be refilled for the
    // switch to show.
    s_visDataUsed = !s_visDataUsed;
    MapVisReset();
}

void MapVisSetHeightAllowance(float allowance) {
    // Applies to slots filled from now on; slots already valid keep their old margin.
    s_heightAllowance = allowance;
}

void MapVisSetAllVisible() {
    for (unsigned visType = 0; visType < 2; ++visType)
        for (unsigned level = 0; level < MAP_VIS_MIP_LEVELS; ++level) {
            const unsigned cols = MAP_CX >> level, words = VisLevelRowWords(level);
            uint32_t* row = VisLevel(visType, level);
            for (unsigned r = 0; r < VisLevelRows(level); ++r, row += words)
                for (unsigned j = 0; j < words; ++j) {
                    // The last word is partly used: 400 columns leave 16 bits in word 12, and 200
                    // columns leave 8 bits in word 6.
                    const unsigned left = cols - 32 * j;
                    row[j] = left >= 32 ? 0xFFFFFFFFu : (1u << left) - 1;
                }
        }
}

const uint32_t* MapVisGetLevel(uint32_t visType, uint32_t level, const uint32_t** end) {
    ASSERTMSG(visType < 2, "visType < 2");
    ASSERTMSG(level < MAP_VIS_MIP_LEVELS, "level < MAP_VIS_MIP_LEVELS");
    // Out-of-range arguments fall back to the mirror grid and the coarsest level, so the returned
    // pointer stays inside the array.
    visType = visType < 2 ? visType : 1;
    level = level < MAP_VIS_MIP_LEVELS ? level : MAP_VIS_MIP_LEVELS - 1;
    uint32_t* words = VisLevel(visType, level);
    if (end)
        *end = words + kVisLevelWords[level];
    return words;
}

void MapVisUpdate(const float eye[3], float waterZ, int* changed, int* reflectionVisible) {
    *changed = 0;
    // The loaded map's rectangle (the facade's rectangle query answers for an empty map).
    float rect[4];
    if (const MapContext* map = MapGetContext()) {
        const float own[4] = {map->params.x0, map->params.y0, map->params.x1, map->params.y1};
        memcpy(rect, own, sizeof(rect));
    } else {
        MapGetRect(rect);
    }
    // An eye outside the map is moved to its edge, so the window still overlaps the map.
    const float x = fminf(fmaxf(eye[0], rect[0]), rect[2]);
    const float y = fminf(fmaxf(eye[1], rect[1]), rect[3]);
    const int32_t sampleX = (int32_t)floorf((x - rect[0]) / kVisSampleDist);
    const int32_t sampleY = (int32_t)floorf((rect[3] - y) / kVisSampleDist);

    // An eye 10000 units from the left edge is at sample 104, in chunk 3, so the window starts at
    // (3 - 12) * 32 = -288 and the camera's block is (104 + 288) / 2 = 196.
    const int32_t originX = ((sampleX >> 5) - (int32_t)CAMERA_CHUNK_X) * (int32_t)MAP_CHUNK_SIZE;
    const int32_t originY = ((sampleY >> 5) - (int32_t)CAMERA_CHUNK_Y) * (int32_t)MAP_CHUNK_SIZE;
    const int32_t windowSamples = (int32_t)(2 * MAP_CX);
    const int32_t mapX = VisRound((rect[2] - rect[0]) / kVisSampleDist);
    const int32_t mapY = VisRound((rect[3] - rect[1]) / kVisSampleDist);
    s_intersection[0] = originX > 0 ? originX : 0;
    s_intersection[1] = originY > 0 ? originY : 0;
    s_intersection[2] = mapX < originX + windowSamples ? mapX : originX + windowSamples;
    s_intersection[3] = mapY < originY + windowSamples ? mapY : originY + windowSamples;
    // A different map whose window has the same origin is noticed only through s_minTop, so the
    // cache has to be reset when the map changes.
    if (originX != s_origin[0] || originY != s_origin[1] || s_minTop == kVisInf) {
        s_origin[0] = originX;
        s_origin[1] = originY;
        *changed = 1;
        MapVisBuildHeightGrid();
        s_sweepHeight = kVisInf;
    }

    MapVisPoint block = {(sampleX - originX) >> 1, (sampleY - originY) >> 1};
    ASSERTMSG(block.x >= (int32_t)(CAMERA_CHUNK_X * BLOCKS_PER_CHUNK_X),
              "cameraBlock.x >= CAMERA_CHUNK_X * BLOCKS_PER_CHUNK_X");
    ASSERTMSG(block.x < (int32_t)((CAMERA_CHUNK_X + 1) * BLOCKS_PER_CHUNK_X),
              "cameraBlock.x < (CAMERA_CHUNK_X + 1) * BLOCKS_PER_CHUNK_X");
    ASSERTMSG(block.y >= (int32_t)(CAMERA_CHUNK_Y * BLOCKS_PER_CHUNK_Y),
              "cameraBlock.y >= CAMERA_CHUNK_Y * BLOCKS_PER_CHUNK_Y");
    ASSERTMSG(block.y < (int32_t)((CAMERA_CHUNK_Y + 1) * BLOCKS_PER_CHUNK_Y),
              "cameraBlock.y < (CAMERA_CHUNK_Y + 1) * BLOCKS_PER_CHUNK_Y");
    // A camera block off the border leaves each ray at least one step long, as MapVisTraceRay
    // requires.
    block.x = block.x < 1 ? 1 : block.x > (int32_t)MAP_CX - 2 ? (int32_t)MAP_CX - 2 : block.x;
    block.y = block.y < 1 ? 1 : block.y > (int32_t)MAP_CY - 2 ? (int32_t)MAP_CY - 2 : block.y;
    // The sweep runs 50 units above the eye, so it holds while the eye stays below that height:
    // swept from -1000 it is made at -1050, still serves at -1040 and is redone at -1051. Entering
    // another block redoes it too.
    if (block.x != s_cameraBlock.x || block.y != s_cameraBlock.y || eye[2] < s_sweepHeight ||
        waterZ != s_sweepWaterZ) {
        s_cameraBlock = block;
        s_sweepWaterZ = waterZ;
        s_sweepHeight = eye[2] - kVisEyeLift;
        *changed = 1;
        MapVisSweep();
    }

    // The window's high-y corner, turned into whole 192-unit cells, lines the cull spans up with
    // the grid's columns and rows.
    const float cornerX = rect[0] + kVisSampleDist * (float)originX;
    const float cornerY = rect[3] - kVisSampleDist * (float)originY;
    s_cullX0 = VisRound(cornerX / kVisBlockDist);
    const int32_t rowTop = VisRound(cornerY / kVisBlockDist);
    const float cell[2] = {kVisBlockDist, kVisBlockDist};
    if (GrDeviceIsCreated()) {
        GrCullGrid(cell, GrCullLineRange{rowTop - (int32_t)MAP_CY, rowTop}, s_spans, nullptr);
    } else {
        // No device, no view to cull by: the sweep's answer stands alone.
        for (GrCullLine& span : s_spans)
            span = {s_cullX0, s_cullX0 + (int32_t)MAP_CX + 1};
    }

    for (unsigned visType = 0; visType < 2; ++visType) {
        MapVisApplyFrustum(visType);
        // Each level is reduced from the one before it, so the order must run from fine to coarse.
        for (unsigned level = 1; level < MAP_VIS_MIP_LEVELS; ++level)
            VisReduceLevel(visType, level);
    }
    *reflectionVisible = 0;
    // The coarsest level has a bit for each 16 x 16 blocks, so these 25 words answer for the whole
    // mirror grid.
    const uint32_t* coarse = VisLevel(1, MAP_VIS_MIP_LEVELS - 1);
    for (unsigned i = 0; i < kVisLevelWords[MAP_VIS_MIP_LEVELS - 1]; ++i)
        if (coarse[i]) {
            *reflectionVisible = 1;
            break;
        }
}

// The developer view of the grid (MapVisDebug.cpp): the picture of the window's first
// 256 x 256 blocks, uploaded as the image model's texture.
void MapVisDebugDraw() {
    // Draws the state left by the last MapVisUpdate; the picture must be painted before it is
    // uploaded.
    MapVisDebugPaint(s_origin, s_intersection, s_sweepWaterZ);
    MapVisDebugUpload();
    float rect[4] = {};
    if (const MapContext* map = MapGetContext()) {
        rect[0] = map->params.x0;
        rect[3] = map->params.y1;
    }
    const float corner[2] = {rect[0] + kVisSampleDist * (float)s_origin[0], rect[3] - kVisSampleDist * (float)s_origin[1]};
    const uint32_t camera[2] = {(uint32_t)s_cameraBlock.x, (uint32_t)s_cameraBlock.y};
    MapVisDebugBuildLines(corner, camera);
}

// ---- tests ----------------------------------------------------------------------------------------
void MapVisGetTestState(MapVisTestState* state) {
    memcpy(state->origin, s_origin, sizeof(s_origin));
    memcpy(state->intersection, s_intersection, sizeof(s_intersection));
    // Reads as 0xFFFFFFFF until the first update has placed the camera.
    state->cameraBlock[0] = (uint32_t)s_cameraBlock.x;
    state->cameraBlock[1] = (uint32_t)s_cameraBlock.y;
    state->sweepHeight = s_sweepHeight;
    state->minTop = s_minTop;
    state->heightAllowance = s_heightAllowance;
    state->visDataUsed = s_visDataUsed ? 1 : 0;
    state->cullX0 = s_cullX0;
    // This count and the sweeps are not cleared by MapVisReset, so compare differences;
    // slotRefills does restart there.
    state->heightGridBuilds = s_heightGridBuilds;
    state->sweeps = s_sweeps;
    state->slotRefills = s_slotRefills;
}

const MapVisBlock* MapVisGetBlock(unsigned x, unsigned y) {
    return x < MAP_CX && y < MAP_CY ? &s_grid[y][x] : nullptr;
}

const uint32_t* MapVisGetSweepGrid(uint32_t visType) {
    // The grid before the frustum cut; a nonzero visType selects the mirror grid.
    return s_sweep[visType ? 1 : 0];
}

uint16_t MapVisPairReduce(uint16_t value) {
    // The table is all zero until MapVisStartup has run.
    return s_pairReduce[value];
}

// Tests of the map's callers mark single cells hidden; reset makes every cell visible.
void MapSeamSetVisBit(uint32_t visType, uint32_t level, uint32_t column, uint32_t row, bool visible) {
    if (visType >= 2 || level >= MAP_VIS_MIP_LEVELS || column >= (MAP_CX >> level) || row >= VisLevelRows(level))
        return;
    // Changes this one level and leaves the coarser ones as they are; the next MapVisUpdate
    // overwrites it. Level 1, row 3, column 40 is word 3 * 7 + 1 = 22, bit 8.
    uint32_t& word = VisLevel(visType, level)[row * VisLevelRowWords(level) + column / 32];
    word = visible ? word | 1u << column % 32 : word & ~(1u << column % 32);
}

void MapSeamResetVis() {
    MapVisSetAllVisible();
}

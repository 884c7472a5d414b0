// TrnQueryGeo: the queries that follow the ground as it is drawn: the altitude over the
// chunks' current level-of-detail triangles, the surface pieces under a circle or a
// quadrilateral handed out as a position-only geoset that the map draws over the ground,
// and the profile of a line across the drawn triangles.
//
// A chunk with a record is brought up to date first and then read through its current
// triangles (every cell for the per-cell variant); a chunk without one is read at full
// resolution. Cells split along the TR-BL diagonal as everywhere in the terrain. The
// collection stops at 16,383 vertices, the most a 16-bit index list can name here, with
// one log line per query; game thread only.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Engine/Services/GridWalk/GridWalk.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr unsigned kGeoMaxVertices = 16 * 1024 - 1;

TArray<MathVec3> s_geoCollected{1024};
bool s_geoFull;
uint16_t s_geoIndices[TRN_QUAD_INDICES];

MathVec3 GeoQueryPoint(const TrnTerrain* terrain, uint32_t x, uint32_t y) {
    return MathVec3{terrain->rect[0] + (float)(XY_DIST * x), terrain->rect[3] - (float)(XY_DIST * y),
                    TrnMapHeightAt(terrain, x, y)};
}

// Calls visit(a, b, c) for each triangle of chunk (cx, cy) as it is drawn now (full
// resolution without a record) whose cells meet the sample rect {x0, y0, x1, y1}.
template <class Visit>
void GeoQueryChunkTriangles(TrnTerrain* terrain, uint32_t cx, uint32_t cy, const uint32_t rect[4], Visit visit) {
    const uint32_t coord[2] = {cx, cy};
    TrnChunk* chunk = TrnChunkGet(&terrain->chunkMgr, coord);
    if (chunk) {
        TrnCompleteChunk(terrain, chunk, 3);
        chunk = TrnChunkGet(&terrain->chunkMgr, coord);
    }
    if (chunk && ChunkIsBuilt(chunk) && !chunk->FlagTest(CHUNK_FLAG_CELLS) && !chunk->FlagTest(CHUNK_FLAG_NEW)) {
        unsigned range = 0;
        const unsigned count = TrnChunkEmitIndices(chunk, s_geoIndices, &range);
        for (unsigned i = 0; i + 2 < count; i += 3) {
            MathVec3 k[3];
            for (unsigned v = 0; v < 3; ++v)
                k[v] = GeoQueryPoint(terrain, CHUNK_SIZE * cx + g_trnIdPoint[s_geoIndices[i + v]][0],
                                     CHUNK_SIZE * cy + g_trnIdPoint[s_geoIndices[i + v]][1]);
            visit(k[0], k[1], k[2]);
        }
        return;
    }
    const uint32_t c0 = std::max(rect[0], cx * CHUNK_SIZE), c1 = std::min(rect[2], cx * CHUNK_SIZE + CHUNK_SIZE);
    const uint32_t r0 = std::max(rect[1], cy * CHUNK_SIZE), r1 = std::min(rect[3], cy * CHUNK_SIZE + CHUNK_SIZE);
    for (uint32_t r = r0; r < r1; ++r)
        for (uint32_t c = c0; c < c1; ++c) {
            const MathVec3 tl = GeoQueryPoint(terrain, c, r), tr = GeoQueryPoint(terrain, c + 1, r);
            const MathVec3 bl = GeoQueryPoint(terrain, c, r + 1), br = GeoQueryPoint(terrain, c + 1, r + 1);
            visit(tl, tr, bl);
            visit(tr, br, bl);
        }
}

// The altitude over a chunk as drawn now, for a circle of raised radius r: the box
// quadtree from the whole chunk down. A box wholly inside the circle gives its peak, its
// highest sample (a point of its drawn surface at full detail, at or above it otherwise),
// without a look at its triangles; a box the circle's bounding square misses is skipped;
// a leaf box's triangles (its cells in the per-cell variant) go through the triangle test.
void GeoQueryLodAltitude(TrnTerrain* terrain, TrnChunk* chunk, const MathCircle& circle, float r, float* lowest,
                         bool* touched) {
    const uint32_t cx = chunk->coord[0], cy = chunk->coord[1];
    const float r2 = r * r;
    const float square[4] = {circle.x - r, circle.y - r, circle.x + r, circle.y + r};
    auto strictlyInside = [&](float x, float y) {
        const float dx = x - circle.x, dy = y - circle.y;
        return dx * dx + dy * dy < r2;
    };
    auto meetsSquare = [&](float x0, float y0, float x1, float y1) {
        return x0 <= square[2] && x1 >= square[0] && y0 <= square[3] && y1 >= square[1];
    };
    auto test = [&](MathVec3 a, MathVec3 b, MathVec3 c) {
        for (MathVec3* k : {&a, &b, &c}) {
            k->x -= circle.x;
            k->y -= circle.y;
        }
        *touched |= TrnQueryAltitudeTriangle(a, b, c, r, 1, lowest, nullptr);
    };
    TrnBoxMap* map = &chunk->boxMaps[0];
    const bool cells = chunk->FlagTest(CHUNK_FLAG_CELLS);
    uint16_t boxes[4 * 6];
    unsigned depth = 0;
    boxes[depth++] = 0;
    while (depth) {
        const unsigned box = boxes[--depth];
        const TrnBoxInfo& info = g_trnBoxes[box];
        const uint32_t u = CHUNK_SIZE * cx + info.u, v = CHUNK_SIZE * cy + info.v;
        const MathVec3 tl = GeoQueryPoint(terrain, u, v), br = GeoQueryPoint(terrain, u + info.size, v + info.size);
        if (strictlyInside(tl.x, tl.y) && strictlyInside(br.x, tl.y) && strictlyInside(tl.x, br.y) &&
            strictlyInside(br.x, br.y)) {
            if (box < TRN_SPLIT_BOXES) {
                const uint16_t peak = ((const uint16_t*)chunk->m_peakField)[box];
                *lowest = std::fmin(*lowest, TrnMapHeightAt(terrain, CHUNK_SIZE * cx + g_trnIdPoint[peak][0],
                                                            CHUNK_SIZE * cy + g_trnIdPoint[peak][1]));
            } else { // a box of one cell keeps no peak: its highest corner
                const MathVec3 tr = GeoQueryPoint(terrain, u + 1, v), bl = GeoQueryPoint(terrain, u, v + 1);
                *lowest = std::fmin(*lowest, std::fmin(std::fmin(tl.z, tr.z), std::fmin(bl.z, br.z)));
            }
            *touched = true;
            continue;
        }
        if (!meetsSquare(tl.x, br.y, br.x, tl.y))
            continue;
        if (TrnBoxIsSplit(map, box)) {
            for (unsigned k = 4; k >= 1; --k)
                boxes[depth++] = (uint16_t)(4 * box + k);
            continue;
        }
        if (cells) {
            for (uint32_t j = v; j < v + info.size; ++j)
                for (uint32_t i = u; i < u + info.size; ++i) {
                    const MathVec3 ctl = GeoQueryPoint(terrain, i, j), ctr = GeoQueryPoint(terrain, i + 1, j);
                    const MathVec3 cbl = GeoQueryPoint(terrain, i, j + 1), cbr = GeoQueryPoint(terrain, i + 1, j + 1);
                    if (!meetsSquare(ctl.x, cbl.y, ctr.x, ctl.y))
                        continue;
                    test(ctl, ctr, cbl);
                    test(ctr, cbr, cbl);
                }
            continue;
        }
        // The leaf's triangle bintree from its two roots; a node the square misses is not
        // descended.
        const TrnTriMapView view = TrnTriMapOf(map, box);
        unsigned shift = 0;
        while ((CHUNK_SIZE >> shift) > info.size)
            ++shift;
        const unsigned finestFirst = view.nodeCount / 2 - 1;
        unsigned nodes[2 * 11 + 2];
        unsigned count = 0;
        nodes[count++] = 1;
        nodes[count++] = 0;
        while (count) {
            const unsigned t = nodes[--count];
            MathVec3 k[3];
            for (unsigned e = 0; e < 3; ++e) {
                const uint8_t* p = g_trnIdPoint[g_trnTris[t].vertex[e]];
                k[e] = GeoQueryPoint(terrain, u + (p[0] >> shift), v + (p[1] >> shift));
            }
            const float x0 = std::fmin(k[0].x, std::fmin(k[1].x, k[2].x)), x1 = std::fmax(k[0].x, std::fmax(k[1].x, k[2].x));
            const float y0 = std::fmin(k[0].y, std::fmin(k[1].y, k[2].y)), y1 = std::fmax(k[0].y, std::fmax(k[1].y, k[2].y));
            if (!meetsSquare(x0, y0, x1, y1))
                continue;
            if (t < finestFirst && TrnTriExists(view, t) && TrnTriIsSplit(view, t)) {
                nodes[count++] = 2 * t + 3;
                nodes[count++] = 2 * t + 2;
                continue;
            }
            test(k[0], k[1], k[2]);
        }
    }
}

void GeoQueryCollect(const MathVec3& a, const MathVec3& b, const MathVec3& c) {
    if (s_geoCollected.Count() + 3 > kGeoMaxVertices) {
        if (!s_geoFull)
            LogMsg(LOG_ERROR, u"Terrain: a surface piece stops at %u vertices.", kGeoMaxVertices / 3 * 3);
        s_geoFull = true;
        return;
    }
    ArrayAdd(&s_geoCollected, a);
    ArrayAdd(&s_geoCollected, b);
    ArrayAdd(&s_geoCollected, c);
}

void GeoQueryBuild(HGrGeoset* geoset, uint32_t* hash, bool* changed) {
    const unsigned count = s_geoCollected.Count();
    if (!count) {
        *hash = 0;
        HandleCloseSafe(*geoset);
        *geoset = nullptr;
        *changed = true;
        return;
    }
    const uint32_t h = HashKeyBytes(s_geoCollected.Data(), count * (unsigned)sizeof(MathVec3)) ^ count;
    if (h == *hash && *geoset) {
        *changed = false;
        return;
    }
    *hash = h;
    HandleCloseSafe(*geoset);
    // One index per vertex, exactly: a list padded to an even length would name a
    // vertex that does not exist.
    TArray<uint16_t> indices;
    ArraySetCount(&indices, count);
    for (unsigned i = 0; i < count; ++i)
        indices[i] = (uint16_t)i;
    *geoset = GrGeosetCreate(count, GR_FVF_POSITION, s_geoCollected.Data(), count, indices.Data(), 0);
    *changed = true;
}

bool GeoQuerySegmentsCross(const MathVec2& a, const MathVec2& b, const MathVec2& c, const MathVec2& d) {
    auto side = [](const MathVec2& p, const MathVec2& q, const MathVec2& r) {
        const float v = (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
        return (v > 0) - (v < 0);
    };
    const int s1 = side(a, b, c), s2 = side(a, b, d), s3 = side(c, d, a), s4 = side(c, d, b);
    return s1 != s2 && s3 != s4 && s1 * s2 <= 0 && s3 * s4 <= 0;
}

// Left of a->b as the quadrilateral's inside test takes it.
bool GeoQueryLeftOf(const MathVec2& a, const MathVec2& b, const MathVec2& p) {
    return (b.x - a.x) * (p.y - a.y) < (b.y - a.y) * (p.x - a.x);
}

bool GeoQueryInside(const MathVec2* polygon, unsigned count, const MathVec2& p) {
    for (unsigned i = 0; i < count; ++i)
        if (!GeoQueryLeftOf(polygon[i], polygon[(i + 1) % count], p))
            return false;
    return true;
}

void GeoQueryStart() {
    ArraySetCount(&s_geoCollected, 0);
    s_geoFull = false;
}

} // namespace

bool TrnQueryAltitudeLod(TrnTerrain* terrain, const MathCircle& circle, float* altitude) {
    ASSERTMSG(terrain, "terrainPtr");
    ASSERTMSG(circle.radius >= 0, "circle.radius >= 0");
    if (!terrain || !altitude)
        return false;
    ASSERTMSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    MathCircle search = circle;
    search.radius = circle.radius < 1.0f ? 1.0f : circle.radius;
    uint32_t vertexRect[4], chunkRect[4];
    if (!TrnQueryCircleRect(terrain, search, vertexRect, chunkRect)) {
        *altitude = 0;
        return false;
    }
    float lowest = INFINITY;
    bool touched = false;
    for (uint32_t cy = chunkRect[1]; cy < chunkRect[3]; ++cy)
        for (uint32_t cx = chunkRect[0]; cx < chunkRect[2]; ++cx) {
            const uint32_t coord[2] = {cx, cy};
            TrnChunk* chunk = TrnChunkGet(&terrain->chunkMgr, coord);
            if (chunk) {
                TrnCompleteChunk(terrain, chunk, 3);
                chunk = TrnChunkGet(&terrain->chunkMgr, coord);
            }
            if (chunk && ChunkIsBuilt(chunk) && !chunk->FlagTest(CHUNK_FLAG_NEW) &&
                !chunk->FlagTest(CHUNK_FLAG_NEEDS_ERRORS)) {
                GeoQueryLodAltitude(terrain, chunk, circle, search.radius, &lowest, &touched);
                continue;
            }
            // Without a record (or before its first triangulation): full resolution.
            GeoQueryChunkTriangles(terrain, cx, cy, vertexRect, [&](MathVec3 a, MathVec3 b, MathVec3 c) {
                for (MathVec3* k : {&a, &b, &c}) {
                    k->x -= circle.x;
                    k->y -= circle.y;
                }
                touched |= TrnQueryAltitudeTriangle(a, b, c, search.radius, 1, &lowest, nullptr);
            });
        }
    if (lowest > 0 && (terrain->flags & 1)) {
        *altitude = 0;
        return true;
    }
    *altitude = touched ? lowest : 0.0f;
    return touched;
}

void TrnQueryGeoCircle(TrnTerrain* terrain, const MathCircle& circle, HGrGeoset* geoset, uint32_t* hash,
                       bool* changed) {
    ASSERTMSG(terrain, "terrainPtr");
    if (!terrain)
        return;
    ASSERTMSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    GeoQueryStart();
    uint32_t vertexRect[4], chunkRect[4];
    if (circle.radius > 0 && TrnQueryCircleRect(terrain, circle, vertexRect, chunkRect)) {
        const uint32_t* window = terrain->update.window;
        for (unsigned i = 0; i < 2; ++i) {
            chunkRect[i] = std::max(chunkRect[i], window[i]);
            chunkRect[2 + i] = std::min(chunkRect[2 + i], window[2 + i]);
        }
        for (uint32_t cy = chunkRect[1]; cy < chunkRect[3]; ++cy)
            for (uint32_t cx = chunkRect[0]; cx < chunkRect[2]; ++cx)
                GeoQueryChunkTriangles(terrain, cx, cy, vertexRect, [&](const MathVec3& a, const MathVec3& b,
                                                                        const MathVec3& c) {
                    MathVec3 k[3] = {a, b, c};
                    for (MathVec3& p : k) {
                        p.x -= circle.x;
                        p.y -= circle.y;
                    }
                    if (TrnQueryAltitudeTriangle(k[0], k[1], k[2], circle.radius, 0, nullptr, nullptr))
                        GeoQueryCollect(a, b, c);
                });
    }
    GeoQueryBuild(geoset, hash, changed);
}

void TrnQueryGeoQuad(TrnTerrain* terrain, const MathVec2 quad[4], HGrGeoset* geoset, uint32_t* hash, bool* changed) {
    ASSERTMSG(terrain, "terrainPtr");
    if (!terrain)
        return;
    ASSERTMSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    GeoQueryStart();
    float box[4] = {quad[0].x, quad[0].y, quad[0].x, quad[0].y};
    for (unsigned i = 1; i < 4; ++i) {
        box[0] = std::fmin(box[0], quad[i].x), box[1] = std::fmin(box[1], quad[i].y);
        box[2] = std::fmax(box[2], quad[i].x), box[3] = std::fmax(box[3], quad[i].y);
    }
    // The box as a circle's rects would be: its centre and its larger half side.
    const float half = std::fmax(box[2] - box[0], box[3] - box[1]) / 2;
    const MathCircle around = {(box[0] + box[2]) / 2, (box[1] + box[3]) / 2, half > 0 ? half : 1};
    uint32_t vertexRect[4], chunkRect[4];
    if (TrnQueryCircleRect(terrain, around, vertexRect, chunkRect))
        for (uint32_t cy = chunkRect[1]; cy < chunkRect[3]; ++cy)
            for (uint32_t cx = chunkRect[0]; cx < chunkRect[2]; ++cx)
                GeoQueryChunkTriangles(terrain, cx, cy, vertexRect, [&](const MathVec3& a, const MathVec3& b,
                                                                        const MathVec3& c) {
                    const MathVec2 tri[3] = {{a.x, a.y}, {b.x, b.y}, {c.x, c.y}};
                    bool overlap = GeoQueryInside(tri, 3, quad[0]) || GeoQueryInside(quad, 4, tri[0]);
                    for (unsigned i = 0; i < 4 && !overlap; ++i)
                        for (unsigned j = 0; j < 3 && !overlap; ++j)
                            overlap = GeoQuerySegmentsCross(quad[i], quad[(i + 1) % 4], tri[j], tri[(j + 1) % 3]);
                    if (overlap)
                        GeoQueryCollect(a, b, c);
                });
    GeoQueryBuild(geoset, hash, changed);
}

bool TrnQueryTextureOpaque(TrnTerrain* terrain, const MathVec2& point) {
    if (!terrain)
        return false;
    const float* rect = terrain->rect;
    if (!(point.x > rect[0] && point.x < rect[2] && point.y > rect[1] && point.y < rect[3]))
        return false;
    const float fx = (point.x - rect[0]) * 0.00032552084f, fy = (rect[3] - point.y) * 0.00032552084f;
    const uint32_t coord[2] = {(uint32_t)std::floor(fx), (uint32_t)std::floor(fy)};
    if (coord[0] >= terrain->chunkDims[0] || coord[1] >= terrain->chunkDims[1])
        return false;
    const uint32_t sample[2] = {coord[0] * CHUNK_SIZE, coord[1] * CHUNK_SIZE};
    int32_t level = 0;
    HGrTexture texture = TrnTexGetChunkLightMap(terrain, sample, &level);
    if (!texture)
        return false;
    const MathVec2 uv = {fx - (float)coord[0], fy - (float)coord[1]};
    const unsigned alpha = GrTextureSampleAlpha(texture, uv, level == 0 || level == 1 ? (unsigned)(2 - level) : 0);
    HandleClose(texture);
    return alpha == 255;
}

namespace {

TArray<MathVec3> s_geoLine{256};
TArray<MathVec3> s_geoLineTris{1024}; // the current chunk's drawn triangles, three corners each

// The triangles around each grid point of the current chunk: the first (triangle, corner)
// entry of a point, and each entry's next; kGeoLineNone ends a list.
constexpr uint16_t kGeoLineNone = 0xFFFF;
uint16_t s_geoLineFirst[TRN_GRID_POINTS];
uint16_t s_geoLineNext[TRN_QUAD_INDICES];

// The profile of one line across the chunks' drawn triangles: stepping from the triangle
// that holds the line's entry into a chunk to the neighbour across the edge the line
// leaves by, a point on every edge crossed.
struct GeoLine {
    TrnTerrain* terrain;
    MathVec2 start;
    float lx, ly, length2;
    float lastS; // where the last point lies along the line, 0 to 1

    MathVec2 At(float s) const { return MathVec2{start.x + s * lx, start.y + s * ly}; }

    unsigned PointKey(const MathVec3& p, uint32_t cx, uint32_t cy) const {
        const int i = (int)std::lround((p.x - terrain->rect[0]) / (float)XY_DIST) - (int)(CHUNK_SIZE * cx);
        const int j = (int)std::lround((terrain->rect[3] - p.y) / (float)XY_DIST) - (int)(CHUNK_SIZE * cy);
        return (unsigned)(j * (int)TRN_GRID_SIDE + i);
    }

    // Whether triangle t holds point q, its edges taken with a small tolerance.
    bool Holds(unsigned t, const MathVec2& q) const {
        const MathVec3* k = &s_geoLineTris[3 * t];
        int sides = 0;
        for (unsigned e = 0; e < 3; ++e) {
            const MathVec3& p = k[e];
            const MathVec3& n = k[(e + 1) % 3];
            const float ex = n.x - p.x, ey = n.y - p.y;
            const float side = ex * (q.y - p.y) - ey * (q.x - p.x);
            const float slack = 1e-3f * std::sqrt(ex * ex + ey * ey);
            if (side > slack)
                sides |= 1;
            else if (side < -slack)
                sides |= 2;
        }
        return sides != 3;
    }

    unsigned Locate(const MathVec2& q, unsigned besides) const {
        const unsigned count = s_geoLineTris.Count() / 3;
        for (unsigned t = 0; t < count; ++t)
            if (t != besides && Holds(t, q))
                return t;
        return kGeoLineNone;
    }

    // The triangle other than t with corners a and b (grid point keys).
    unsigned Across(unsigned t, unsigned a, unsigned b, uint32_t cx, uint32_t cy) const {
        for (uint16_t entry = s_geoLineFirst[a]; entry != kGeoLineNone; entry = s_geoLineNext[entry]) {
            const unsigned u = entry / 3u;
            if (u == t)
                continue;
            for (unsigned e = 0; e < 3; ++e)
                if (PointKey(s_geoLineTris[3 * u + e], cx, cy) == b)
                    return u;
        }
        return kGeoLineNone;
    }

    void Add(float s, const MathVec3& point) {
        if (s <= lastS + 1e-6f)
            return;
        ArrayAdd(&s_geoLine, point);
        lastS = s;
    }

    void Chunk(uint32_t cx, uint32_t cy) {
        // The line inside the chunk's square.
        const float x0 = terrain->rect[0] + (float)(XY_DIST * CHUNK_SIZE * cx);
        const float y1 = terrain->rect[3] - (float)(XY_DIST * CHUNK_SIZE * cy);
        const float side = (float)(XY_DIST * CHUNK_SIZE);
        float sIn = 0, sOut = 1;
        const float lo[2] = {x0, y1 - side}, hi[2] = {x0 + side, y1}, from[2] = {start.x, start.y}, d[2] = {lx, ly};
        for (unsigned i = 0; i < 2; ++i) {
            if (d[i] == 0) {
                if (from[i] < lo[i] || from[i] > hi[i])
                    return;
                continue;
            }
            float a = (lo[i] - from[i]) / d[i], b = (hi[i] - from[i]) / d[i];
            if (a > b)
                std::swap(a, b);
            sIn = std::fmax(sIn, a);
            sOut = std::fmin(sOut, b);
        }
        if (!(sIn < sOut))
            return;
        const float nudge = std::fmin(0.01f / std::sqrt(length2), (sOut - sIn) / 2);

        const uint32_t all[4] = {cx * CHUNK_SIZE, cy * CHUNK_SIZE, cx * CHUNK_SIZE + CHUNK_SIZE,
                                 cy * CHUNK_SIZE + CHUNK_SIZE};
        ArraySetCount(&s_geoLineTris, 0);
        GeoQueryChunkTriangles(terrain, cx, cy, all, [](const MathVec3& a, const MathVec3& b, const MathVec3& c) {
            if (s_geoLineTris.Count() + 3 > TRN_QUAD_INDICES)
                return;
            ArrayAdd(&s_geoLineTris, a);
            ArrayAdd(&s_geoLineTris, b);
            ArrayAdd(&s_geoLineTris, c);
        });
        std::fill(std::begin(s_geoLineFirst), std::end(s_geoLineFirst), kGeoLineNone);
        for (unsigned entry = 0; entry < s_geoLineTris.Count(); ++entry) {
            const unsigned key = PointKey(s_geoLineTris[entry], cx, cy);
            if (key >= TRN_GRID_POINTS)
                continue;
            s_geoLineNext[entry] = s_geoLineFirst[key];
            s_geoLineFirst[key] = (uint16_t)entry;
        }

        unsigned t = Locate(At(sIn + nudge), kGeoLineNone);
        ASSERTMSG(t != kGeoLineNone, "found");
        float s = sIn;
        const float stop = 10.0f / length2; // the rest shorter than sqrt(10): done
        for (unsigned loop = 0; t != kGeoLineNone; ++loop) {
            // A chunk holds far fewer crossings than this; more means the walk went round
            // between triangles. The camera asks for such lines every frame, so the line
            // ends here with what it has (its points so far stay right) instead of ending
            // the program; the log names the line so that it can be followed up.
            if (loop == 1000) {
                LogMsgAnsi(LOG_ERROR, "Terrain: the line (%g, %g) + (%g, %g) went round in chunk (%u, %u); cut short",
                           (double)start.x, (double)start.y, (double)lx, (double)ly, cx, cy);
                break;
            }
            // The edge the line leaves by: the crossing farthest along it.
            const MathVec3* k = &s_geoLineTris[3 * t];
            float best = s;
            unsigned exit = 3;
            MathVec3 point{};
            for (unsigned e = 0; e < 3; ++e) {
                const MathVec3& p = k[e];
                const MathVec3& q = k[(e + 1) % 3];
                const float ex = q.x - p.x, ey = q.y - p.y;
                const float denom = lx * ey - ly * ex;
                if (denom == 0)
                    continue; // along the edge: its ends are crossings of the other edges
                const float wx = p.x - start.x, wy = p.y - start.y;
                const float along = (wx * ey - wy * ex) / denom; // on the line
                float on = (wx * ly - wy * lx) / denom;          // on the edge
                if (on < -1e-6f || on > 1 + 1e-6f || !(along > best))
                    continue;
                on = std::clamp(on, 0.0f, 1.0f);
                best = along;
                exit = e;
                point = MathVec3{p.x + on * ex, p.y + on * ey, p.z + on * (q.z - p.z)};
            }
            if (exit == 3 || best > 1 || (1 - best) * (1 - best) < stop) {
                // Nothing crossed after s (the line ends here, or it left through a corner
                // into a triangle that only touches this one): look again a little on.
                if (exit == 3 && s + nudge < sOut && (1 - s) * (1 - s) >= stop) {
                    const unsigned next = Locate(At(s + nudge), t);
                    if (next != kGeoLineNone) {
                        t = next;
                        s += nudge;
                        continue;
                    }
                }
                break;
            }
            Add(best, point);
            s = best;
            if (s >= sOut)
                break;
            const unsigned a = PointKey(k[exit], cx, cy), b = PointKey(k[(exit + 1) % 3], cx, cy);
            unsigned next = a < TRN_GRID_POINTS ? Across(t, a, b, cx, cy) : kGeoLineNone;
            if (next == kGeoLineNone)
                next = Locate(At(std::fmin(s + nudge, sOut)), t);
            t = next;
        }
    }
};

} // namespace

bool TrnQueryLine(TrnTerrain* terrain, const MathVec2& start, const MathVec2& end, TArray<MathVec3>* lineVertices) {
    ASSERTMSG(terrain, "terrainPtr");
    ASSERTMSG(lineVertices, "lineVertices");
    if (!terrain || !lineVertices)
        return false;
    ASSERTMSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    ArraySetCount(&s_geoLine, 0);
    GridWalk walk;
    GridWalkInit(&walk, terrain->rect, terrain->chunkDims[0], terrain->chunkDims[1]);
    const bool found = GridWalkSegment(&walk, start, end);
    if (found) {
        const MathVec2 first = walk.position;
        float z = 0;
        TrnQueryAltitudeLod(terrain, MathCircle{first.x, first.y, 0}, &z);
        ArrayAdd(&s_geoLine, MathVec3{first.x, first.y, z});
        GeoLine line{terrain, start, end.x - start.x, end.y - start.y, 0, 0};
        line.length2 = line.lx * line.lx + line.ly * line.ly;
        const float s0 = (first.x - start.x) * line.lx + (first.y - start.y) * line.ly;
        line.lastS = line.length2 > 0 ? s0 / line.length2 : 0;
        do {
            const uint32_t coord[2] = {walk.cell[0], walk.cell[1]};
            if (TrnChunkGet(&terrain->chunkMgr, coord) && line.length2 > 0) // chunks without a record are skipped
                line.Chunk(walk.cell[0], walk.cell[1]);
        } while (GridWalkNext(&walk));
        ArrayAssign(lineVertices, s_geoLine.Data(), s_geoLine.Count());
    }
    if (lineVertices->Count() < 2) {
        ArraySetCount(lineVertices, 2);
        (*lineVertices)[0] = MathVec3{start.x, start.y, 0};
        (*lineVertices)[1] = MathVec3{end.x, end.y, 0};
    }
    return found;
}

unsigned TrnQueryCollectedCount() {
    return s_geoCollected.Count();
}

void TrnQueryReleaseScratch() {
    ArrayClear(&s_geoCollected);
    ArrayClear(&s_geoLine);
    ArrayClear(&s_geoLineTris);
}

// TrnQueryGeo: the queries that follow the ground as it is drawn: the altitude over the
// chunks' current level-of-detail triangles, and the surface pieces under a circle or a
// quadrilateral handed out as a position-only geoset that the map draws over the ground.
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
        for (uint32_t cx = chunkRect[0]; cx < chunkRect[2]; ++cx)
            GeoQueryChunkTriangles(terrain, cx, cy, vertexRect, [&](MathVec3 a, MathVec3 b, MathVec3 c) {
                for (MathVec3* k : {&a, &b, &c}) {
                    k->x -= circle.x;
                    k->y -= circle.y;
                }
                touched |= TrnQueryAltitudeTriangle(a, b, c, search.radius, 1, &lowest, nullptr);
            });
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
    TrnChunk* chunk = TrnChunkGet(&terrain->chunkMgr, coord);
    if (!chunk)
        return false;
    int32_t level = 0;
    HGrTexture texture = TrnTexGetChunkLightMap(terrain, chunk, &level);
    if (!texture)
        return false;
    const MathVec2 uv = {fx - (float)coord[0], fy - (float)coord[1]};
    const unsigned alpha = GrTextureSampleAlpha(texture, uv, level == 0 || level == 1 ? (unsigned)(2 - level) : 0);
    HandleClose(texture);
    return alpha == 255;
}

namespace {

TArray<MathVec3> s_geoLine{256};

struct GeoLineCrossing {
    float s; // fraction along the line
    MathVec3 point;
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
        const float lx = end.x - start.x, ly = end.y - start.y;
        const float length2 = lx * lx + ly * ly;
        float lastS = (first.x - start.x) * lx + (first.y - start.y) * ly;
        lastS = length2 > 0 ? lastS / length2 : 0;
        std::vector<GeoLineCrossing> crossings;
        do {
            const uint32_t cx = walk.cell[0], cy = walk.cell[1];
            const uint32_t coord[2] = {cx, cy};
            if (!TrnChunkGet(&terrain->chunkMgr, coord) || length2 <= 0)
                continue; // chunks without a record are skipped
            const uint32_t all[4] = {cx * CHUNK_SIZE, cy * CHUNK_SIZE, cx * CHUNK_SIZE + CHUNK_SIZE,
                                     cy * CHUNK_SIZE + CHUNK_SIZE};
            crossings.clear();
            GeoQueryChunkTriangles(terrain, cx, cy, all, [&](const MathVec3& a, const MathVec3& b, const MathVec3& c) {
                const MathVec3* k[3] = {&a, &b, &c};
                for (unsigned e = 0; e < 3; ++e) {
                    const MathVec3& p = *k[e];
                    const MathVec3& q = *k[(e + 1) % 3];
                    const float ex = q.x - p.x, ey = q.y - p.y;
                    const float denom = lx * ey - ly * ex;
                    if (denom == 0)
                        continue; // along the edge: its ends are crossings of the other edges
                    const float wx = p.x - start.x, wy = p.y - start.y;
                    const float along = (wx * ey - wy * ex) / denom; // on the line
                    const float on = (wx * ly - wy * lx) / denom;     // on the edge
                    if (along < 0 || along > 1 || on < 0 || on > 1)
                        continue;
                    crossings.push_back({along, MathVec3{p.x + on * ex, p.y + on * ey, p.z + on * (q.z - p.z)}});
                }
            });
            std::sort(crossings.begin(), crossings.end(),
                      [](const GeoLineCrossing& x, const GeoLineCrossing& y) { return x.s < y.s; });
            const float stop = 10.0f / length2; // the rest shorter than sqrt(10): done
            for (const GeoLineCrossing& crossing : crossings) {
                if (crossing.s <= lastS + 1e-6f || (1 - crossing.s) * (1 - crossing.s) < stop)
                    continue;
                ArrayAdd(&s_geoLine, crossing.point);
                lastS = crossing.s;
            }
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
}

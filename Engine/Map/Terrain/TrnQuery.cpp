// TrnQuery: the questions the rest of the client asks the ground at full resolution:
// the highest point under a circle with its averaged normal, the normal at a point or
// over a circle, where a segment or ray first meets the ground, and the conversions
// between world positions and the sample grid.
//
// Every cell is split along its TR-BL diagonal into (TL, TR, BL) and (TR, BR, BL), the
// same two triangles for every query, so that the answers agree with each other. Up is
// -z: the highest point has the smallest z. Nothing here allocates; game thread only.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Base/Rtl/RtlMath.h"
#include "Engine/Services/GridWalk/GridWalk.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kQueryCell = (float)XY_DIST;
// The longest reach of TrnQueryIntersect; ground beyond it is not found, whatever distance the
// caller passes.
constexpr float kQueryRayLimit = 40000.0f;

MathVec3 QuerySub(const MathVec3& a, const MathVec3& b) {
    return MathVec3{a.x - b.x, a.y - b.y, a.z - b.z};
}
MathVec3 QueryCross(const MathVec3& a, const MathVec3& b) {
    return MathVec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float QueryDot(const MathVec3& a, const MathVec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// v scaled to unit length with the fast reciprocal square root; zero stays zero.
MathVec3 QueryFastUnit(const MathVec3& v) {
    float s = QueryDot(v, v);
    if (s <= 0)
        return v;
    // s goes in as the squared length and comes back as one over the length, so multiplying by it
    // scales v without a division.
    MathFastRecipSqrt(&s);
    return MathVec3{v.x * s, v.y * s, v.z * s};
}

// The z component of (edge vector) x (point - edge start): > 0 when the point lies
// outside the edge of a triangle wound as the cells' triangles are.
float QueryEdgeSide(const MathVec3& start, const MathVec3& end, float px, float py) {
    // For the top edge from (0, 0) to (96, 0), the point (10, -10) below it gives 96 * -10 = -960,
    // which is inside. A point on the edge gives 0, and the callers count that as inside too.
    const float dx = end.x - start.x, dy = end.y - start.y;
    return dx * (py - start.y) - dy * (px - start.x);
}

// The corners of cell (c, r) relative to (cx, cy): TL, TR, BL, BR.
void QueryCellCorners(const TrnTerrain* terrain, uint32_t c, uint32_t r, float cx, float cy, MathVec3 corners[4]) {
    // (cx, cy) moves the origin: the altitude query passes the circle's centre so that its tests
    // can measure from zero, while the segment query passes 0, 0 to get world positions. The cell
    // must satisfy c < dims.x and r < dims.y, because the samples at c + 1 and r + 1 are read as
    // well.
    const float x = terrain->rect[0] + kQueryCell * (float)c - cx;
    const float y = terrain->rect[3] - kQueryCell * (float)r - cy;
    corners[0] = {x, y, TrnMapHeightAt(terrain, c, r)};
    corners[1] = {x + kQueryCell, y, TrnMapHeightAt(terrain, c + 1, r)};
    corners[2] = {x, y - kQueryCell, TrnMapHeightAt(terrain, c, r + 1)};
    corners[3] = {x + kQueryCell, y - kQueryCell, TrnMapHeightAt(terrain, c + 1, r + 1)};
}

// The points p with n . p + d = 0. With n at unit length, n . p + d is the signed distance of p
// from the plane, positive on the side n points to.
struct QueryPlane {
    MathVec3 n;
    float d;
};
QueryPlane QueryPlaneOf(const MathVec3& a, const MathVec3& b, const MathVec3& c) {
    // The order of the corners decides which way the plane faces. The flat triangle TL, TR, BL
    // gives a negative z here, so the cells' planes face up, and QueryPlaneHit relies on that to
    // tell front from back.
    MathVec3 n = QueryCross(QuerySub(b, a), QuerySub(c, a));
    const float length = std::sqrt(QueryDot(n, n));
    if (length > 0)
        n = MathVec3{n.x / length, n.y / length, n.z / length};
    return QueryPlane{n, -QueryDot(n, a)};
}

// The segment p0-p1 against a plane, back faces ignored; t from p0.
bool QueryPlaneHit(const QueryPlane& plane, const MathVec3& p0, const MathVec3& p1, const MathVec3& unit, float* t) {
    // Terrain normals point up, so a segment that climbs out through the ground from below is a
    // back face and is skipped. One that runs parallel to the plane goes on to the next test.
    if (QueryDot(plane.n, unit) > 0)
        return false;
    // The segment meets the plane only if its ends do not lie strictly on the same side. Distances
    // of 30 and -10 give t = 30 / 40 = 0.75. Equal distances that get past the test are both zero:
    // the segment lies in the plane, t is 0 and the division is avoided.
    const float d0 = QueryDot(plane.n, p0) + plane.d, d1 = QueryDot(plane.n, p1) + plane.d;
    if (!((d0 <= 0 || d1 <= 0) && (d0 >= 0 || d1 >= 0)))
        return false;
    *t = d0 == d1 ? 0.0f : d0 / (d0 - d1);
    return *t >= 0;
}

// Starts a walk along the segment's projection. A walk's rectangle leaves out its top
// edge, while a point on a row border belongs to the row below, whose top edge it is
// (and whose top row of cells owns that edge): a projection lying along the top edge
// would find no cell. Such a projection is walked just inside, along the top row; the
// triangle tests still take the segment itself.
bool WalkAlong(GridWalk* walk, const float rect[4], const MathVec3& p0, const MathVec3& p1) {
    MathVec2 from = {p0.x, p0.y}, to = {p1.x, p1.y};
    if (from.y == rect[3] && to.y == rect[3])
        from.y = to.y = std::nextafter(rect[3], -INFINITY);
    return GridWalkSegment(walk, from, to);
}

// The first hit of the segment in one chunk, or false.
bool QueryChunkSegment(const TrnTerrain* terrain, uint32_t chunkX, uint32_t chunkY, const MathVec3& p0,
                       const MathVec3& p1, const MathVec3& unit, float* t) {
    const float* rect = terrain->rect;
    const float x0 = rect[0] + CHUNK_DIMS * (float)chunkX, top = rect[3] - CHUNK_DIMS * (float)chunkY;
    // The stored range is what lets a chunk be rejected early, so it must be brought up to date
    // after heights change; a stale range can hide a hit.
    const TrnChunkRange range = terrain->mapMgr.chunkRanges[chunkY * terrain->chunkDims[0] + chunkX];
    const float box[3][2] = {{x0, x0 + CHUNK_DIMS},
                             {top - CHUNK_DIMS, top},
                             {std::fmin(range.lowest, range.highest), std::fmax(range.lowest, range.highest)}};
    const float from[3] = {p0.x, p0.y, p0.z}, to[3] = {p1.x, p1.y, p1.z};
    // The bounds of the segment are held against the chunk's box one axis at a time. The
    // comparisons are strict, so a segment that only touches the box, or a perfectly flat chunk,
    // is still walked.
    for (unsigned axis = 0; axis < 3; ++axis)
        if (std::fmax(from[axis], to[axis]) < box[axis][0] || std::fmin(from[axis], to[axis]) > box[axis][1])
            return false;

    GridWalk walk;
    const float chunkRect[4] = {x0, top - CHUNK_DIMS, x0 + CHUNK_DIMS, top};
    GridWalkInit(&walk, chunkRect, CHUNK_SIZE, CHUNK_SIZE);
    if (!WalkAlong(&walk, chunkRect, p0, p1))
        return false;
    do {
        MathVec3 k[4];
        // The walk counts cells within the chunk, and the chunk's own offset turns them into
        // terrain cells: cell 5 of chunk 2 is column 69.
        QueryCellCorners(terrain, CHUNK_SIZE * chunkX + walk.cell[0], CHUNK_SIZE * chunkY + walk.cell[1], 0, 0, k);
        const MathVec3 tris[2][3] = {{k[0], k[1], k[2]}, {k[1], k[3], k[2]}};
        for (unsigned i = 0; i < 2; ++i) {
            float hit;
            if (!QueryPlaneHit(QueryPlaneOf(tris[i][0], tris[i][1], tris[i][2]), p0, p1, unit, &hit))
                continue;
            // The plane has no borders, so the point of the hit is tested against the triangle in
            // x and y alone. hit is a fraction of the whole segment, not of the part inside this
            // chunk, which lets the caller compare it with other hits.
            const float x = p0.x + hit * (p1.x - p0.x), y = p0.y + hit * (p1.y - p0.y);
            const MathVec3& tr = k[1];
            // The cells are square, so the TR-BL diagonal is the line where x - tr.x equals y -
            // tr.y. Measured from TR, (-60, -20) belongs to the first triangle and (-20, -60) to
            // the second. A point on the diagonal passes for both, so no gap opens between them.
            const bool inside = i == 0 ? x >= k[0].x && y <= k[0].y && x - tr.x <= y - tr.y
                                       : x <= k[3].x && y >= k[3].y && x - tr.x >= y - tr.y;
            if (inside) {
                *t = hit;
                return true;
            }
        }
    } while (GridWalkNext(&walk));
    return false;
}

} // namespace

// ---- altitude -----------------------------------------------------------------------------------------
bool TrnQueryCircleRect(const TrnTerrain* terrain, const MathCircle& circle, uint32_t vertexRect[4],
                        uint32_t chunkRect[4]) {
    ASSERTMSG(circle.radius, "circle.radius");
    const float r = circle.radius < 1.0f ? 1.0f : circle.radius;
    const float* t = terrain->rect;
    const float left = std::fmax(circle.x - r, t[0]), right = std::fmin(circle.x + r, t[2]);
    const float bottom = std::fmax(circle.y - r, t[1]), top = std::fmin(circle.y + r, t[3]);
    // A circle that merely touches the terrain's border from outside has no width left after
    // clipping and is refused.
    if (!(left < right) || !(bottom < top))
        return false;
    // Rounding outwards gives the half-open range of cells the circle's square reaches. With
    // 96-unit cells, offsets 100 to 200 become 1 to 3, that is cells 1 and 2. Rows count from the
    // top, so top yields the first row and bottom the last.
    vertexRect[0] = (uint32_t)std::floor((left - t[0]) / kQueryCell);
    vertexRect[1] = (uint32_t)std::floor((t[3] - top) / kQueryCell);
    vertexRect[2] = (uint32_t)std::ceil((right - t[0]) / kQueryCell);
    vertexRect[3] = (uint32_t)std::ceil((t[3] - bottom) / kQueryCell);
    for (unsigned i = 0; i < 2; ++i) {
        vertexRect[2 + i] = vertexRect[2 + i] > terrain->dims[i] ? terrain->dims[i] : vertexRect[2 + i];
        chunkRect[i] = vertexRect[i] / CHUNK_SIZE;
        // The far chunk edge is rounded up: a range ending at cell 32 needs one chunk, one ending
        // at 33 needs two.
        chunkRect[2 + i] = (vertexRect[2 + i] + CHUNK_SIZE - 1) / CHUNK_SIZE;
    }
    return true;
}

bool TrnQueryAltitudeTriangle(const MathVec3& a, const MathVec3& b, const MathVec3& c, float radius, unsigned flags,
                              float* altitude, MathVec3* normalSum) {
    // The corners are relative to the circle's centre. Bit 1 of flags lowers *altitude and bit 2
    // adds to *normalSum; both build up over many calls, so the caller seeds them with INFINITY
    // and zero. The result tells whether the circle reaches the triangle.
    const MathVec3* corners[3] = {&a, &b, &c};
    const float r2 = radius * radius;
    float zEdge = INFINITY;
    bool edgeTouched = false;
    for (unsigned e = 0; e < 3; ++e) {
        const MathVec3& p = *corners[e];
        const MathVec3 d = QuerySub(*corners[(e + 1) % 3], p);
        const bool startIn = p.x * p.x + p.y * p.y < r2;
        const bool endIn = (p.x + d.x) * (p.x + d.x) + (p.y + d.y) * (p.y + d.y) < r2;
        if (startIn && endIn) {
            // Height is linear along an edge, so with both ends inside the circle the smaller end
            // is the edge's extreme.
            zEdge = std::fmin(zEdge, std::fmin(p.z, p.z + d.z));
            edgeTouched = true;
            continue;
        }
        // The crossings solve |p + t * d| = radius in x and y. For radius 50 and an edge from
        // (-100, 30) to (100, 30) the roots are 0.3 and 0.7, which are x = -40 and x = 40 on the
        // rim.
        const float qa = d.x * d.x + d.y * d.y, qb = 2 * (p.x * d.x + p.y * d.y), qc = p.x * p.x + p.y * p.y - r2;
        const float disc = qb * qb - 4 * qa * qc;
        // An edge without horizontal extent would divide by zero, and a negative discriminant
        // means that even the extended edge misses the circle.
        if (qa == 0 || disc < 0)
            continue;
        const float root = std::sqrt(disc);
        for (float tt : {(-qb - root) / (2 * qa), (-qb + root) / (2 * qa)})
            if (tt >= 0 && tt <= 1) {
                zEdge = std::fmin(zEdge, p.z + tt * d.z);
                edgeTouched = true;
            }
    }
    bool cornerOnly = false;
    if (!edgeTouched) {
        float lowest = INFINITY;
        for (const MathVec3* k : corners)
            if (k->x * k->x + k->y * k->y < r2) {
                cornerOnly = true;
                lowest = std::fmin(lowest, k->z);
            }
        if (cornerOnly) {
            if (flags & 1)
                *altitude = std::fmin(*altitude, lowest);
        } else {
            // With no edge crossed and no corner inside, the circle lies either wholly within the
            // triangle or wholly outside it, so testing its centre, the origin, decides for all of
            // it.
            for (unsigned e = 0; e < 3; ++e)
                if (QueryEdgeSide(*corners[e], *corners[(e + 1) % 3], 0, 0) > 0)
                    return false; // the circle lies outside the triangle
        }
    }
    if ((flags & 1) && !cornerOnly) {
        *altitude = std::fmin(*altitude, zEdge);
        const QueryPlane plane = QueryPlaneOf(a, b, c);
        const float sx = plane.n.x, sy = plane.n.y, sz = plane.n.z;
        // A level plane has no slope direction to normalise, and a vertical one would divide by a
        // zero sz; both use the height of corner a instead.
        if ((sx != 0 || sy != 0) && sz != 0) {
            // The rim point up the plane's slope: of the two rim points along the slope's
            // direction, the one whose plane height is smaller.
            const float length = std::sqrt(sx * sx + sy * sy);
            const float ux = sx / length * radius, uy = sy / length * radius;
            // The plane equation solved for z at the two opposite rim points. For ground with z =
            // 0.5 * x and radius 96 the heights are 48 and -48, so the point at x = -96 is taken.
            const float z1 = -(sx * ux + sy * uy + plane.d) / sz, z2 = -(-sx * ux - sy * uy + plane.d) / sz;
            const float px = z1 <= z2 ? ux : -ux, py = z1 <= z2 ? uy : -uy, pz = z1 <= z2 ? z1 : z2;
            bool counts = true;
            // A circle that crosses no edge is wholly inside, and so is its rim point. Otherwise
            // the point may lie past an edge, where this plane is no longer the ground, and it
            // counts only if it is inside all three.
            if (edgeTouched)
                for (unsigned e = 0; e < 3 && counts; ++e)
                    counts = QueryEdgeSide(*corners[e], *corners[(e + 1) % 3], px, py) <= 0;
            if (counts)
                *altitude = std::fmin(*altitude, pz);
        } else {
            *altitude = std::fmin(*altitude, a.z);
        }
    }
    if (flags & 2) {
        // Turning the corners round one place keeps the direction that QueryPlaneOf gives, so this
        // normal also points up. Each touched triangle adds a unit vector, however much of it the
        // circle covers.
        const MathVec3 n = QueryFastUnit(QueryCross(QuerySub(c, b), QuerySub(a, b)));
        normalSum->x += n.x;
        normalSum->y += n.y;
        normalSum->z += n.z;
    }
    return true;
}

bool TrnQueryAltitude(const TrnTerrain* terrain, const MathCircle& circle, float* altitude, MathVec3* normal) {
    ASSERTMSG(terrain, "terrain");
    ASSERTMSG(circle.radius >= 0, "circle.radius >= 0");
    if (!terrain)
        return false;
    MathCircle search = circle;
    // A query for a single point has radius 0, for which the strict inside tests could never
    // succeed, so it is widened to a small circle.
    search.radius = circle.radius < 1.0f ? 1.0f : circle.radius;
    uint32_t vertexRect[4], chunkRect[4];
    if (!TrnQueryCircleRect(terrain, search, vertexRect, chunkRect)) {
        if (altitude)
            *altitude = 0;
        return false;
    }
    const unsigned flags = (altitude ? 1u : 0u) | (normal ? 2u : 0u);
    float lowest = INFINITY;
    MathVec3 sum = {0, 0, 0};
    bool touched = false;
    for (uint32_t cy = chunkRect[1]; cy < chunkRect[3]; ++cy)
        for (uint32_t cx = chunkRect[0]; cx < chunkRect[2]; ++cx) {
            // Cuts the cell range down to this chunk. Chunks do not overlap, so a cell is visited
            // once and its normal is not summed twice.
            const uint32_t r0 = std::max(vertexRect[1], cy * CHUNK_SIZE);
            const uint32_t r1 = std::min(vertexRect[3], cy * CHUNK_SIZE + CHUNK_SIZE);
            const uint32_t c0 = std::max(vertexRect[0], cx * CHUNK_SIZE);
            const uint32_t c1 = std::min(vertexRect[2], cx * CHUNK_SIZE + CHUNK_SIZE);
            for (uint32_t r = r0; r < r1; ++r)
                for (uint32_t c = c0; c < c1; ++c) {
                    MathVec3 k[4];
                    QueryCellCorners(terrain, c, r, circle.x, circle.y, k);
                    // |= evaluates its right side even when touched is already set; a
                    // short-circuiting || would drop triangles from the height and the normal.
                    touched |= TrnQueryAltitudeTriangle(k[0], k[1], k[2], search.radius, flags, &lowest, &sum);
                    touched |= TrnQueryAltitudeTriangle(k[1], k[3], k[2], search.radius, flags, &lowest, &sum);
                }
        }
    if (normal)
        *normal = touched ? QueryFastUnit(sum) : MathVec3{0, 0, 0};
    if (altitude) {
        // With flag 1 the level z = 0 acts as a surface over the ground. As up is -z, a positive
        // lowest means the ground lies beneath that level, so the answer is 0 with a normal
        // pointing straight up.
        if (lowest > 0 && (terrain->flags & 1)) {
            *altitude = 0;
            if (normal)
                *normal = MathVec3{0, 0, -1};
            return true;
        }
        *altitude = touched ? lowest : 0.0f;
    }
    return touched;
}

// ---- normals ------------------------------------------------------------------------------------------
void TrnQueryNormalAtPoint(const TrnTerrain* terrain, const MathVec2& point, MathVec3* normal) {
    ASSERTMSG(terrain, "terrainPtr");
    if (!terrain)
        return;
    const float fx = std::floor((point.x - terrain->rect[0]) / kQueryCell);
    const float fy = std::floor((terrain->rect[3] - point.y) / kQueryCell);
    // A point beyond the terrain takes the nearest cell's plane.
    const uint32_t c = fx < 0 ? 0 : fx >= (float)terrain->dims[0] ? terrain->dims[0] - 1 : (uint32_t)fx;
    // The range is tested while the value is still a float, because converting a negative or too
    // large float to uint32_t is undefined.
    const uint32_t r = fy < 0 ? 0 : fy >= (float)terrain->dims[1] ? terrain->dims[1] - 1 : (uint32_t)fy;
    const float dx = point.x - (terrain->rect[0] + kQueryCell * (float)c);
    const float dy = (terrain->rect[3] - kQueryCell * (float)r) - point.y;
    const float h00 = TrnMapHeightAt(terrain, c, r), h10 = TrnMapHeightAt(terrain, c + 1, r);
    const float h01 = TrnMapHeightAt(terrain, c, r + 1), h11 = TrnMapHeightAt(terrain, c + 1, r + 1);
    // dx and dy run right and down from TL, so their sum equals the cell size on the TR-BL
    // diagonal: 30 + 50 = 80 falls in the first triangle. The vector is (dz/dx, dz/dy, -1) times
    // 96 * 96, so the constants hold for a cell size of 96. A rise in z of 96 to the right gives
    // (9216, 0, -9216), a lean of 45 degrees.
    const MathVec3 n = dx + dy <= kQueryCell ? MathVec3{(h10 - h00) * 96, (h00 - h01) * 96, -9216}
                                             : MathVec3{(h11 - h01) * 96, (h10 - h11) * 96, -9216};
    MathVec3NormalizeTo(normal, n);
}

void TrnQueryNormal(const TrnTerrain* terrain, const MathCircle& circle, MathVec3* normal) {
    ASSERTMSG(terrain, "terrainPtr");
    ASSERTMSG(circle.radius >= 0, "circle.radius >= 0");
    if (!terrain)
        return;
    // A circle narrower than a cell might hold no sample at all, so the plane under its centre
    // answers for it.
    if (circle.radius < kQueryCell) {
        TrnQueryNormalAtPoint(terrain, MathVec2{circle.x, circle.y}, normal);
        return;
    }
    const float* t = terrain->rect;
    const MathRect square = {circle.x - circle.radius, circle.y - circle.radius, circle.x + circle.radius,
                             circle.y + circle.radius};
    const MathRect whole = {t[0], t[1], t[2], t[3]};
    MathRect bounds;
    MathRectIntersect(&bounds, square, whole);
    if (MathRectIsEmpty(bounds)) {
        // A circle off the terrain has level ground under it.
        *normal = MathVec3{0, 0, -1};
        return;
    }
    int64_t c0 = (int64_t)std::floor((bounds.left - t[0]) / kQueryCell);
    int64_t c1 = (int64_t)std::ceil((bounds.right - t[0]) / kQueryCell);
    // The square's larger y is in bottom here, and since rows count downwards from t[3] it gives
    // the first row.
    int64_t r0 = (int64_t)std::floor((t[3] - bounds.bottom) / kQueryCell);
    int64_t r1 = (int64_t)std::ceil((t[3] - bounds.top) / kQueryCell);
    // The normal of a sample is taken from its neighbours on both sides, so the samples on the
    // border are left out; column 0 would otherwise read column -1.
    c0 = c0 == 0 ? 1 : c0;
    r0 = r0 == 0 ? 1 : r0;
    c1 = c1 == (int64_t)terrain->dims[0] ? c1 - 1 : c1;
    r1 = r1 == (int64_t)terrain->dims[1] ? r1 - 1 : r1;
    const float inverseR2 = 1.0f / (circle.radius * circle.radius);
    MathVec3 sum = {0, 0, 0};
    for (int64_t r = r0; r < r1; ++r)
        for (int64_t c = c0; c < c1; ++c) {
            const float dx = t[0] + kQueryCell * (float)c - circle.x, dy = t[3] - kQueryCell * (float)r - circle.y;
            // The weight is 1 at the centre and falls to 0 at the rim: for radius 192, a sample 96
            // away counts 1 - 0.25 = 0.75. Samples in the corners of the square come out negative
            // and are skipped.
            const float w = 1.0f - (dx * dx + dy * dy) * inverseR2;
            if (w < 0)
                continue;
            const uint32_t x = (uint32_t)c, y = (uint32_t)r;
            // Central differences span two cells, 192 units, and the vector is scaled by 192 * 192
            // = 36864, which spares the divisions. The y difference is row above minus row below,
            // because y grows upwards.
            const MathVec3 n = QueryFastUnit(MathVec3{(TrnMapHeightAt(terrain, x + 1, y) - TrnMapHeightAt(terrain, x - 1, y)) * 192,
                                                      (TrnMapHeightAt(terrain, x, y - 1) - TrnMapHeightAt(terrain, x, y + 1)) * 192,
                                                      -36864});
            sum = MathVec3{sum.x + w * n.x, sum.y + w * n.y, sum.z + w * n.z};
        }
    *normal = QueryDot(sum, sum) > 0 ? QueryFastUnit(sum) : MathVec3{0, 0, -1};
}

// ---- segments and rays --------------------------------------------------------------------------------
bool TrnQuerySegment(const TrnTerrain* terrain, const MathVec3& p0, const MathVec3& p1, float* t) {
    ASSERTMSG(terrain, "terrain");
    if (!terrain)
        return false;
    GridWalk walk;
    // Two walks are nested: this one steps through the chunks under the segment, and
    // QueryChunkSegment steps through the cells of each. It relies on the chunks coming in order
    // from p0, since the first chunk with a hit ends the search.
    GridWalkInit(&walk, terrain->rect, terrain->chunkDims[0], terrain->chunkDims[1]);
    if (!WalkAlong(&walk, terrain->rect, p0, p1))
        return false;
    const MathVec3 unit = QueryFastUnit(QuerySub(p1, p0));
    float tZero = 0;
    bool zeroHit = false;
    if (terrain->flags & 1) {
        // The z = 0 surface as an upward-facing plane, so it too is hit only from above. A segment
        // from z = -50 to z = 150 meets it at 50 / 200 = 0.25. The plane is endless, hence the
        // test that the point lies over the terrain.
        static const QueryPlane s_zeroLevel = {{0, 0, -1}, 0};
        if (QueryPlaneHit(s_zeroLevel, p0, p1, unit, &tZero)) {
            const float x = p0.x + tZero * (p1.x - p0.x), y = p0.y + tZero * (p1.y - p0.y);
            const float* r = terrain->rect;
            zeroHit = x > r[0] && x < r[2] && y > r[1] && y < r[3];
        }
    }
    do {
        float hit;
        // Both fractions are measured along the whole segment, so the nearer of ground and zero
        // level is simply the smaller one.
        if (QueryChunkSegment(terrain, walk.cell[0], walk.cell[1], p0, p1, unit, &hit)) {
            *t = zeroHit && tZero < hit ? tZero : hit;
            return true;
        }
    } while (GridWalkNext(&walk));
    *t = zeroHit ? tZero : 0.0f;
    return zeroHit;
}

bool TrnQueryIntersect(const TrnTerrain* terrain, const MathVec3& origin, const MathVec3& direction, float* distance) {
    ASSERTMSG(terrain, "terrain");
    if (!terrain)
        return false;
    // *distance is the search limit on entry and the distance of the hit on success; a miss leaves
    // it alone. Passing INFINITY works, as it falls back to the ray limit. The result is in world
    // units only if direction has unit length.
    const float d = *distance < kQueryRayLimit ? *distance : kQueryRayLimit;
    const MathVec3 end = {origin.x + direction.x * d, origin.y + direction.y * d, origin.z + direction.z * d};
    float t;
    if (!TrnQuerySegment(terrain, origin, end, &t))
        return false;
    *distance = t * d;
    return true;
}

// ---- the sample grid ----------------------------------------------------------------------------------
void TrnGetElementSize(float size[2], unsigned element) {
    // Element 0 is a chunk and 1 a cell; anything else is reported and gets size 0.
    switch (element) {
    case 0:
        size[0] = size[1] = CHUNK_DIMS;
        return;
    case 1:
        size[0] = size[1] = kQueryCell;
        return;
    default:
        ASSERT_UNREACHABLE("No valid case for switch variable 'element'");
        size[0] = size[1] = 0;
        return;
    }
}

bool TrnGetVertexCoord(const TrnTerrain* terrain, const float point[2], uint32_t coord[2]) {
    ASSERTMSG(coord, "coord");
    if (!terrain || !coord)
        return false;
    const float dx = point[0] - terrain->rect[0], dy = terrain->rect[3] - point[1];
    const float half = kQueryCell / 2;
    // Every sample owns the half cell around it, so points up to half a cell outside the terrain
    // are still accepted. The condition is written positively and then negated so that a
    // coordinate that is not a number is refused as well.
    if (!(dx >= -half && dx < (float)terrain->dims[0] * kQueryCell + half && dy >= -half &&
          dy < (float)terrain->dims[1] * kQueryCell + half))
        return false;
    coord[0] = (uint32_t)MathRoundToInt(dx / kQueryCell);
    coord[1] = (uint32_t)MathRoundToInt(dy / kQueryCell);
    return true;
}

void TrnGetFullVertexRect(const TrnTerrain* terrain, uint32_t rect[4]) {
    rect[0] = rect[1] = 0;
    // One past dims, so that the half-open rectangle includes the closing row and column of
    // samples.
    rect[2] = terrain->dims[0] + 1;
    rect[3] = terrain->dims[1] + 1;
}

bool TrnGetVertexRect(const TrnTerrain* terrain, const float worldRect[4], uint32_t alignment, uint32_t vertexRect[4],
                      int32_t origin[2], int32_t size[2]) {
    ASSERTMSG(terrain, "terrain");
    ASSERTMSG(vertexRect, "vertexRect");
    if (!terrain || !vertexRect)
        return false;
    // Cleared before the checks that follow, so those failures leave an empty rectangle behind.
    vertexRect[0] = vertexRect[1] = vertexRect[2] = vertexRect[3] = 0;
    ASSERTMSG(worldRect[2] >= worldRect[0], "worldRect.x1 >= worldRect.x0");
    ASSERTMSG(worldRect[3] >= worldRect[1], "worldRect.y1 >= worldRect.y0");
    const bool power = MathBitCount(alignment) == 1;
    ASSERTMSG(power, "MathBitCount(alignment) == 1");
    if (!power)
        return false;
    const float* t = terrain->rect;
    const float hx = (worldRect[2] - worldRect[0]) / 2, hy = (worldRect[3] - worldRect[1]) / 2;
    // Only the centre is snapped to a whole number of cells and the half sizes stay as they are,
    // so a rectangle that follows a moving point keeps its sample count.
    const float cx = (float)MathRoundToInt((worldRect[0] + hx) / kQueryCell) * kQueryCell;
    const float cy = (float)MathRoundToInt((worldRect[1] + hy) / kQueryCell) * kQueryCell;
    // size and origin describe the snapped rectangle before it is clipped, so origin can be
    // negative and both are filled in even when the rectangle misses the terrain. A half width of
    // 96 around 960 covers columns 9 to 11, so size is 3.
    if (size) {
        size[0] = MathRoundToInt((cx + hx) / kQueryCell) + 1 - MathRoundToInt((cx - hx) / kQueryCell);
        size[1] = MathRoundToInt((cy + hy) / kQueryCell) + 1 - MathRoundToInt((cy - hy) / kQueryCell);
    }
    if (origin) {
        origin[0] = MathRoundToInt((cx - t[0]) / kQueryCell);
        origin[1] = MathRoundToInt((t[3] - cy) / kQueryCell);
    }
    const float left = std::fmax(cx - hx, t[0]), right = std::fmin(cx + hx, t[2]);
    const float bottom = std::fmax(cy - hy, t[1]), top = std::fmin(cy + hy, t[3]);
    if (left > right || bottom > top)
        return false;
    int64_t v[4] = {MathRoundToInt((left - t[0]) / kQueryCell), MathRoundToInt((t[3] - top) / kQueryCell),
                    MathRoundToInt((right - t[0]) / kQueryCell) + 1, MathRoundToInt((t[3] - bottom) / kQueryCell) + 1};
    // Widens the rectangle outwards to multiples of the alignment: with 32, samples 37 to 41
    // become 32 to 64. The far edge then stops at dims, not dims + 1, so an aligned rectangle
    // leaves out the closing samples.
    if (alignment > 1) {
        const int64_t a = alignment;
        for (unsigned i = 0; i < 2; ++i) {
            v[i] = v[i] / a * a;
            v[2 + i] = (v[2 + i] + a - 1) / a * a;
            v[2 + i] = v[2 + i] > (int64_t)terrain->dims[i] ? terrain->dims[i] : v[2 + i];
        }
    }
    for (unsigned i = 0; i < 4; ++i)
        vertexRect[i] = (uint32_t)(v[i] < 0 ? 0 : v[i]);
    // Alignment can empty a rectangle that did touch the terrain. On a 64-cell map aligned to 32,
    // one lying on the far border starts at 64 and is cut back to end at 64, so the answer is
    // false.
    return vertexRect[0] < vertexRect[2] && vertexRect[1] < vertexRect[3];
}

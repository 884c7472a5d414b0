// GrRay: picking and collision queries against the triangles of a geoset: the
// nearest hit of a thin ray, of a cone around a ray (a pick whose tolerance grows
// with distance) or of a cylinder around a ray (a vertical probe of some radius),
// and the list of every triangle a ray or cylinder touches.
//
// Every query moves the vertices in use once into a ray frame in which the ray
// starts at the origin and runs along +z, gives each a six-bit outcode against the
// query volume and rejects the whole geoset, or a triangle, whose outcodes share a
// bit; only the triangles left facing the ray get the exact test. Distances are the
// frame's z. A query only ever lowers the caller's distance, and answers whether it
// did, so a caller can run several geosets against one running nearest hit.
//
// The transformed points and outcodes live in process-wide scratch arrays that only
// grow: queries belong to the game thread.
#include "Engine/Gr/GrGeoLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/RtlMath.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr float TOLERANCE = 0.1f;
constexpr float INF = std::numeric_limits<float>::infinity();

enum Volume { VOLUME_RAY, VOLUME_CYLINDER, VOLUME_CONE };

TArray<MathVec3> s_points;
TArray<uint8_t> s_outcodes;

float Dot(const MathVec3& a, const MathVec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

MathVec3 Vec(const float v[3]) {
    return {v[0], v[1], v[2]};
}

// Rows X, Y, D with each row's translation -(row . origin): a point p maps to
// (X.(p - O), Y.(p - O), D.(p - O)).
void RayFrame(GrMatrix* frame, const float origin[3], const float direction[3]) {
    const MathVec3 d = Vec(direction);
    const MathVec3 aux = fabsf(d.y) > fabsf(d.x) ? MathVec3{1, 0, 0} : MathVec3{0, 1, 0};
    MathVec3 x, y;
    MathVec3Cross(&x, aux, d);
    MathNormalize(&x);
    MathVec3Cross(&y, d, x);
    MathNormalize(&y);
    const MathVec3 rows[3] = {x, y, d};
    const MathVec3 o = Vec(origin);
    for (int r = 0; r < 3; ++r) {
        frame->m[r][0] = rows[r].x;
        frame->m[r][1] = rows[r].y;
        frame->m[r][2] = rows[r].z;
        frame->m[r][3] = -Dot(rows[r], o);
    }
    frame->flags = GR_MATRIX_ROTATION;
}

MathVec3 Transform(const GrMatrix& m, const float p[3]) {
    MathVec3 out;
    float* o = &out.x;
    for (int r = 0; r < 3; ++r)
        o[r] = m.m[r][0] * p[0] + m.m[r][1] * p[1] + m.m[r][2] * p[2] + m.m[r][3];
    return out;
}

uint8_t Outcode(const MathVec3& p, Volume volume, float param, float maxDist) {
    float lo = 0, hi = 0; // x and y are outside below lo or beyond hi
    bool strictHi = false;
    uint8_t z = 0;
    switch (volume) {
        case VOLUME_RAY:
            z = (p.z < 0 ? 16 : 0) | (p.z > maxDist ? 32 : 0);
            break;
        case VOLUME_CYLINDER:
            lo = -param, hi = param, strictHi = true;
            z = (p.z < 0 ? 16 : 0) | (p.z > maxDist ? 32 : 0);
            break;
        case VOLUME_CONE:
            if (p.z > 0) {
                lo = -param * p.z, hi = param * p.z, strictHi = true;
                z = p.z > maxDist ? 32 : 0;
            } else {
                z = 16;
            }
            break;
    }
    const auto side = [&](float v, uint8_t below, uint8_t above) -> uint8_t {
        return (v < lo ? below : 0) | ((strictHi ? v > hi : v >= hi) ? above : 0);
    };
    return side(p.x, 1, 2) | side(p.y, 4, 8) | z;
}

void Lower(float* dist, float z) {
    if (z < *dist)
        *dist = z;
}

// The z of (T - S) x (P - S) in the frame's xy plane: <= 0 when P lies on the inner
// side of the edge S->T of a triangle that faces the origin.
float EdgeValue(const MathVec3& p, const MathVec3& s, const MathVec3& t) {
    return (p.y - s.y) * (t.x - s.x) - (t.y - s.y) * (p.x - s.x);
}

// Edge values of 0 count as inside, so a ray through an edge shared by two
// triangles hits.
bool InsideProjection(const MathVec3& p, const MathVec3& a, const MathVec3& b, const MathVec3& c) {
    return EdgeValue(p, a, b) <= 0 && EdgeValue(p, b, c) <= 0 && EdgeValue(p, c, a) <= 0;
}

float MinZ(const MathVec3& a, const MathVec3& b, const MathVec3& c) {
    return fminf(fminf(a.z, b.z), c.z);
}

void TestRay(const MathVec3& a, const MathVec3& b, const MathVec3& c, float* dist) {
    if (!InsideProjection(MathVec3{0, 0, 0}, a, b, c))
        return;
    MathVec3 cb, ab, n;
    MathVec3Sub(&cb, c, b);
    MathVec3Sub(&ab, a, b);
    MathVec3Cross(&n, cb, ab);
    MathVec3NormalizeTo(&n, n);
    if (std::isnan(n.z)) {
        ASSERT_UNREACHABLE("!isnan(normal.z)");
        return;
    }
    const float minZ = MinZ(a, b, c);
    if (n.z == 0) { // seen edge-on
        Lower(dist, minZ);
        return;
    }
    float z = Dot(n, a) / n.z;
    if (std::isnan(z)) {
        ASSERT_UNREACHABLE("!isnan(z)");
        return;
    }
    const float maxZ = fmaxf(fmaxf(a.z, b.z), c.z);
    Lower(dist, fminf(fmaxf(z, minZ), maxZ));
}

// The part of edge P + tE (t in [0, 1]) inside the volume whose boundary crosses the
// edge's line at t1 <= t2: the point of it nearest along the ray.
void EdgeFromRoots(float t1, float t2, const MathVec3& p, const MathVec3& e, float* dist) {
    const bool in1 = t1 >= 0 && t1 <= 1, in2 = t2 >= 0 && t2 <= 1;
    float t;
    if (in1 && in2)
        t = e.z <= 0 ? t2 : t1;
    else if (in1)
        t = e.z < 0 ? 1 : t1;
    else if (in2)
        t = e.z < 0 ? t2 : 0;
    else
        return;
    Lower(dist, p.z + t * e.z);
}

void CylinderEdge(const MathVec3& p, const MathVec3& e, float r, float* dist) {
    const float a = e.x * e.x + e.y * e.y;
    const float b = 2 * (p.x * e.x + p.y * e.y);
    const float c = p.x * p.x + p.y * p.y - r * r;
    if (a == 0) { // parallel to the ray: inside for its whole length, or not at all
        if (c <= 0)
            Lower(dist, p.z + fminf(0, e.z));
        return;
    }
    const float disc = b * b - 4 * a * c;
    if (disc < 0)
        return;
    const float s = sqrtf(disc);
    EdgeFromRoots((-b - s) / (2 * a), (-b + s) / (2 * a), p, e, dist);
}

void ConeEdge(const MathVec3& p, const MathVec3& e, float k, float* dist) {
    const float k2 = k * k;
    const float a = e.x * e.x + e.y * e.y - k2 * e.z * e.z;
    const float b = 2 * (p.x * e.x + p.y * e.y - k2 * e.z * p.z);
    const float c = p.x * p.x + p.y * p.y - k2 * p.z * p.z;
    const float disc = b * b - 4 * a * c;
    if (disc < 0)
        return;
    if (a == 0) { // the line runs parallel to the cone's surface: one crossing
        if (b == 0)
            return;
        const float t = -c / b;
        EdgeFromRoots(t, t, p, e, dist);
        return;
    }
    const float s = sqrtf(disc);
    float t1 = (-b - s) / (2 * a), t2 = (-b + s) / (2 * a);
    if (t1 > t2) {
        const float swap = t1;
        t1 = t2;
        t2 = swap;
    }
    EdgeFromRoots(t1, t2, p, e, dist);
}

// The cylinder (volume CYLINDER, radius param) or cone (CONE, slope param) test.
void TestSwept(Volume volume, float param, const MathVec3& a, const MathVec3& b, const MathVec3& c, float* dist) {
    const float minZ = MinZ(a, b, c);
    if (*dist < minZ)
        return;
    const MathVec3* tri[3] = {&a, &b, &c};
    bool allInside = true;
    for (const MathVec3* p : tri) {
        const float reach = volume == VOLUME_CONE ? param * p->z : param;
        allInside = allInside && p->x * p->x + p->y * p->y <= reach * reach;
    }
    if (allInside) {
        *dist = minZ;
        return;
    }
    MathPlane plane;
    MathPlaneFromPoints(&plane, a, b, c);
    if (plane.nz != 0) {
        MathVec3 contact = {0, 0, 0};
        float z;
        const float m = sqrtf(plane.nx * plane.nx + plane.ny * plane.ny);
        if (plane.nx == 0 && plane.ny == 0) {
            z = -plane.d * plane.nz;
        } else if (volume == VOLUME_CYLINDER) {
            contact = {param * -plane.nx / m, param * -plane.ny / m, 0};
            z = -(plane.nx * contact.x + plane.ny * contact.y + plane.d) / plane.nz;
        } else { // where the cone's surface first meets the plane
            const float z0 = -plane.d / plane.nz;
            const float s = param * z0 / (1 - param * m / plane.nz);
            contact = {-plane.nx * s / m, -plane.ny * s / m, 0};
            z = z0 + (m / plane.nz) * s;
        }
        if (*dist <= z)
            return;
        // The contact point is tested with the same sides as the thin ray: the
        // face of a triangle wider than the cylinder is hit where the rim meets it.
        if (InsideProjection(contact, a, b, c)) {
            *dist = z;
            ASSERTMSG(minZ <= *dist + TOLERANCE, "minDist <= *dist + TOLERANCE");
            return;
        }
    }
    for (int i = 0; i < 3; ++i) {
        MathVec3 edge;
        MathVec3Sub(&edge, *tri[(i + 1) % 3], *tri[i]);
        if (volume == VOLUME_CONE)
            ConeEdge(*tri[i], edge, param, dist);
        else
            CylinderEdge(*tri[i], edge, param, dist);
    }
    ASSERTMSG(minZ <= *dist + TOLERANCE, "minDist <= *dist + TOLERANCE");
}

void TestTriangle(Volume volume, float param, const MathVec3& a, const MathVec3& b, const MathVec3& c, float* dist) {
    if (volume == VOLUME_RAY)
        TestRay(a, b, c, dist);
    else
        TestSwept(volume, param, a, b, c, dist);
}

const float* PositionOf(const CIGrGeosetData* data, unsigned vertex) {
    return (const float*)(data->m_vertices.Data() + (size_t)vertex * data->m_vertexSize);
}

// The common walk. Vertices of group g go through groupMatrices[g], or all through
// world. With collect set every touching triangle is appended (at any distance) and
// dist is not used.
bool Query(const CIGrGeoset* geoset, const GrMatrix* groupMatrices, const GrMatrix* world, const float origin[3],
           const float direction[3], Volume volume, float param, float* dist, TArray<MathVec3>* collect) {
    const CIGrGeosetData* data = geoset->m_data;
    const unsigned used = data->m_verticesInUse;
    if (s_points.Count() < used) {
        ArrayResize(&s_points, used, used);
        ArrayResize(&s_outcodes, used, used);
    }
    GrMatrix frame;
    RayFrame(&frame, origin, direction);
    unsigned first = 0;
    for (unsigned g = 0; g < data->m_groupsInUse && first < used; ++g) {
        unsigned count = data->m_groupVertexCount.Data()[g];
        if (count > used - first)
            count = used - first;
        GrMatrix m;
        GrMatrixMultiply(&m, frame, groupMatrices ? groupMatrices[g] : *world);
        for (unsigned v = first; v < first + count; ++v)
            s_points.Data()[v] = Transform(m, PositionOf(data, v));
        first += count;
    }

    const float entry = collect ? INF : *dist;
    MathVec3* points = s_points.Data();
    uint8_t* outcodes = s_outcodes.Data();
    uint8_t all = 0x3F;
    for (unsigned v = 0; v < used; ++v) {
        outcodes[v] = Outcode(points[v], volume, param, entry);
        all &= outcodes[v];
    }
    if (all)
        return false;

    const uint16_t* index = data->m_index.Data();
    const unsigned triangles = data->m_index.Count() / 3;
    for (unsigned t = 0; t < triangles; ++t, index += 3) {
        if (index[0] >= used || index[1] >= used || index[2] >= used) {
            ASSERTMSG(false, "index < m_count");
            continue;
        }
        if (outcodes[index[0]] & outcodes[index[1]] & outcodes[index[2]])
            continue;
        const MathVec3 &p0 = points[index[0]], &p1 = points[index[1]], &p2 = points[index[2]];
        // (P2 - P1) x (P0 - P1) pointing along +z: the triangle faces away.
        if ((p2.x - p1.x) * (p0.y - p1.y) - (p2.y - p1.y) * (p0.x - p1.x) > 0)
            continue;
        if (!collect) {
            TestTriangle(volume, param, p0, p1, p2, dist);
            continue;
        }
        float hit = INF;
        TestTriangle(volume, param, p0, p1, p2, &hit);
        if (std::isfinite(hit))
            for (int i = 0; i < 3; ++i)
                ArrayAdd(collect, Vec(PositionOf(data, index[i])));
    }
    return *dist != entry;
}

const GrMatrix* WorldTop() {
    return GrTransformGetTop(GR_TRANSFORM_WORLD);
}

// A handle that is no geoset has been reported by the lookup.
CIGrGeoset* Resolve(HGrGeoset geoset) {
    return IGrGeosetDeref(geoset);
}

bool Swept(const CIGrGeoset* geoset, const GrMatrix* groupMatrices, const GrMatrix* world, const float origin[3],
           const float direction[3], Volume volume, float param, float* dist) {
    ASSERTMSG(param != 0, "r");
    return Query(geoset, groupMatrices, world, origin, direction, volume, param, dist, nullptr);
}

} // namespace

bool IGrGeosetIntersectRay(const CIGrGeoset* geoset, const GrMatrix* groupMatrices, const float origin[3],
                           const float direction[3], float slope, float* dist) {
    if (slope == 0)
        return Query(geoset, groupMatrices, nullptr, origin, direction, VOLUME_RAY, 0, dist, nullptr);
    return Swept(geoset, groupMatrices, nullptr, origin, direction, VOLUME_CONE, slope, dist);
}

bool GrGeosetIntersectRay(HGrGeoset geoset, const float origin[3], const float direction[3], float slope, float* dist) {
    const CIGrGeoset* ptr = Resolve(geoset);
    if (!ptr)
        return false;
    if (slope == 0)
        return Query(ptr, nullptr, WorldTop(), origin, direction, VOLUME_RAY, 0, dist, nullptr);
    return Swept(ptr, nullptr, WorldTop(), origin, direction, VOLUME_CONE, slope, dist);
}

bool GrGeosetIntersectCylinder(HGrGeoset geoset, const float origin[3], const float direction[3], float radius,
                               float* dist) {
    const CIGrGeoset* ptr = Resolve(geoset);
    if (!ptr)
        return false;
    if (radius == 0)
        return Query(ptr, nullptr, WorldTop(), origin, direction, VOLUME_RAY, 0, dist, nullptr);
    return Swept(ptr, nullptr, WorldTop(), origin, direction, VOLUME_CYLINDER, radius, dist);
}

void GrGeosetCollectHits(HGrGeoset geoset, const float origin[3], const float direction[3], float radius,
                         TArray<MathVec3>* points) {
    const CIGrGeoset* ptr = Resolve(geoset);
    if (!ptr || !points)
        return;
    float unused = INF;
    Query(ptr, nullptr, WorldTop(), origin, direction, radius == 0 ? VOLUME_RAY : VOLUME_CYLINDER, radius, &unused,
          points);
}

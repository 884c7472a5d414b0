// Ray queries on geosets: the thin ray, the cone and the cylinder on one table of
// small triangles; random front-facing triangles against a ray-triangle intersection
// of our own; the collected hits in index order, untransformed; group placement.
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrGeoLocal.h"
#include "Tests/Engine/Gr/GrTestFixture.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace GrRayTestLocal {

namespace {

// Checks ray, cone and cylinder queries on geosets built from small triangles whose answers are
// known by hand or computed separately. The fixture builds the geosets and closes them in
// TearDown, and it resets the transforms around each test because several tests load a world
// matrix. A query takes its distance as input and output: the caller passes the farthest distance
// it will accept, and a hit lowers it. The random test compares the engine with Intersect, while
// the last two tests fix which space results are in and which matrix places each group.
typedef std::array<float, 3> P3;
typedef std::array<P3, 3> Tri;

// As a start distance it sets no limit; as an expected distance it means that a miss left the
// value alone.
constexpr float INF = std::numeric_limits<float>::infinity();

class GrRayTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        GrTransformStartup();
    }
    void TearDown() override {
        for (HGrGeoset geoset : m_geosets)
            HandleClose(geoset);
        GrTransformStartup();
        GrTest::TearDown();
    }
    // One triangle per entry, vertices not shared, indices 0, 1, 2, 3, ...
    HGrGeoset Triangles(const std::vector<Tri>& triangles) {
        std::vector<P3> points;
        std::vector<uint16_t> indices;
        for (const Tri& t : triangles)
            for (const P3& p : t) {
                // The index is taken before the point is added, so it is the position the point is
                // about to get: 0 for the first.
                indices.push_back((uint16_t)points.size());
                points.push_back(p);
            }
        return Make(points, indices);
    }
    HGrGeoset Make(const std::vector<P3>& points, const std::vector<uint16_t>& indices) {
        HGrGeoset geoset = GrGeosetCreate((unsigned)points.size(), GR_FVF_POSITION, points.data(),
                                          (unsigned)indices.size(), indices.data(), 0);
        EXPECT_TRUE(geoset);
        // Hands the handle to TearDown. A test that closes a geoset itself must also take it off
        // this list, or it would be closed twice.
        m_geosets.push_back(geoset);
        return geoset;
    }
    std::vector<HGrGeoset> m_geosets;
};

// Front-facing seen from the origin looking along +z: clockwise with x right, y up.
Tri At(float z, Tri t) {
    for (P3& p : t)
        p[2] = z;
    return t;
}
// Covers the half y >= x of the square and kUpperRight the half y <= x, so a ray along +z from the
// origin runs exactly through the edge they share.
const Tri kLowerLeft = {P3{-1, -1, 0}, P3{-1, 1, 0}, P3{1, 1, 0}}; // shares the diagonal y = x
const Tri kUpperRight = {P3{-1, -1, 0}, P3{1, 1, 0}, P3{1, -1, 0}};
// The corners of kLowerLeft with the last two exchanged, which turns the winding and makes it face
// away.
const Tri kLowerLeftReversed = {P3{-1, -1, 0}, P3{1, 1, 0}, P3{-1, 1, 0}};

// Rotation by angle about axis (Rodrigues' formula), then the move. Vectors are columns, so the
// move sits in column 3, as Apply reads it. The axis may have any length but zero; the random test
// passes z = 1, which keeps len at 1 or more.
GrMatrix RotationTranslation(float angle, const P3& axis, const P3& move) {
    GrMatrix m;
    GrMatrixIdentity(&m);
    const float len = sqrtf(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    const float x = axis[0] / len, y = axis[1] / len, z = axis[2] / len, c = cosf(angle), s = sinf(angle);
    const float r[3][3] = {{c + x * x * (1 - c), x * y * (1 - c) - z * s, x * z * (1 - c) + y * s},
                           {y * x * (1 - c) + z * s, c + y * y * (1 - c), y * z * (1 - c) - x * s},
                           {z * x * (1 - c) - y * s, z * y * (1 - c) + x * s, c + z * z * (1 - c)}};
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k)
            m.m[i][k] = r[i][k];
        m.m[i][3] = move[i];
    }
    m.flags = GR_MATRIX_ROTATION;
    return m;
}

P3 Apply(const GrMatrix& m, const P3& p) {
    P3 out;
    for (int r = 0; r < 3; ++r)
        out[r] = m.m[r][0] * p[0] + m.m[r][1] * p[1] + m.m[r][2] * p[2] + m.m[r][3];
    return out;
}

// Moeller-Trumbore in double: the distance along the ray, or -1 for a miss; nearEdge
// is set when a barycentric coordinate lies within 1e-3 of a triangle edge.
double Intersect(const P3& o, const P3& d, const Tri& t, bool* nearEdge) {
    // Worked example: from the origin along +z to kLowerLeft at z 5, e1 = (0, 2, 0), e2 = (2, 2,
    // 0) and s = (1, 1, -5). Then p = (-2, 2, 0), det = 4, u = 0, q = (10, 0, 2), v = 2/4 = 0.5,
    // and the distance is 20/4 = 5. As u is 0, the ray lies on the shared diagonal and nearEdge is
    // set. The winding plays no part, so callers must orient the triangle themselves.
    double e1[3], e2[3], p[3], s[3], q[3];
    for (int i = 0; i < 3; ++i) {
        e1[i] = (double)t[1][i] - t[0][i];
        e2[i] = (double)t[2][i] - t[0][i];
        s[i] = (double)o[i] - t[0][i];
    }
    auto cross = [](double* out, const double* a, const double* b) {
        out[0] = a[1] * b[2] - a[2] * b[1];
        out[1] = a[2] * b[0] - a[0] * b[2];
        out[2] = a[0] * b[1] - a[1] * b[0];
    };
    auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const double dd[3] = {d[0], d[1], d[2]};
    cross(p, dd, e2);
    const double det = dot(e1, p);
    *nearEdge = false;
    // The ray runs parallel to the plane, or the triangle has no area. This counts as a plain miss
    // with nearEdge false, and it avoids dividing by zero.
    if (fabs(det) < 1e-9)
        return -1;
    const double u = dot(s, p) / det;
    cross(q, s, e1);
    const double v = dot(dd, q) / det;
    *nearEdge = fabs(u) < 1e-3 || fabs(v) < 1e-3 || fabs(1 - u - v) < 1e-3;
    // Tested after nearEdge is set, so a near miss is flagged just like a near hit and the caller
    // can skip both.
    if (u < 0 || v < 0 || u + v > 1)
        return -1;
    return dot(e2, q) / det;
}

} // namespace

TEST_F(GrRayTest, VolumesAgainstSmallTrianglesAsOneTable) {
    enum Query { RAY, CONE, CYLINDER };
    struct Row {
        const char* name;
        std::vector<Tri> triangles;
        Query query;
        // The cylinder's radius, or how much the cone widens per unit of depth. At depth 10 a cone
        // of 0.1 is 1 wide and takes in a triangle that starts at x 0.5, while 0.01 gives only 0.1
        // and misses it.
        float param;
        float start;
        bool hit;
        float dist;
    };
    const float up[3] = {0, 0, 1};
    // How some distances arise: the slanted plane is z = 4 + 2(x + 1), which is 6 at x 0. The
    // plane under the cylinder is z = x + 20, so a rim of radius 1 touches it first at x -1, at
    // 19. The triangles with an edge parallel to the ray are seen edge-on, as a line. With the
    // edge at x 1.5 that line passes 1.2 from the axis, outside radius 1; with x 0.5 it passes
    // inside, and the near end at z 3 counts.
    const std::vector<Row> rows = {
        {"a thin ray through the shared edge of two triangles hits",
         {At(5, kLowerLeft), At(5, kUpperRight)},
         RAY,
         0,
         INF,
         true,
         5},
        {"the shared edge hits through either triangle alone", {At(5, kUpperRight)}, RAY, 0, INF, true, 5},
        {"a back-facing triangle across the ray is never hit", {At(5, kLowerLeftReversed)}, RAY, 0, INF, false, INF},
        {"a triangle at 12 keeps a start distance of 10", {At(12, kLowerLeft)}, RAY, 0, 10, false, 10},
        {"a nearer triangle lowers the distance", {At(12, kLowerLeft), At(7, kUpperRight)}, RAY, 0, 10, true, 7},
        {"a slanted triangle is hit on its plane",
         {Tri{P3{-1, -1, 4}, P3{-1, 1, 4}, P3{1, 1, 8}}},
         RAY,
         0,
         INF,
         true,
         6},
        {"a cylinder covering all three vertices reports the smallest z",
         {Tri{P3{-1, -1, 3}, P3{-1, 1, 4}, P3{1, 1, 6}}},
         CYLINDER,
         5,
         INF,
         true,
         3},
        {"an edge parallel to the ray beyond the radius misses the cylinder",
         {Tri{P3{1.5f, 0, 3}, P3{1.5f, 0, 6}, P3{-3, 6, 4}}},
         CYLINDER,
         1,
         INF,
         false,
         INF},
        {"the same edge inside the radius is hit at its near end",
         {Tri{P3{0.5f, 0, 3}, P3{0.5f, 0, 6}, P3{-3, 6, 4}}},
         CYLINDER,
         1,
         INF,
         true,
         3},
        {"a cylinder meets a plane across it where its rim first touches",
         {Tri{P3{-10, -10, 10}, P3{-10, 10, 10}, P3{10, 10, 30}}},
         CYLINDER,
         1,
         INF,
         true,
         19},
        {"a cylinder inside a wide floor triangle hits its face",
         {At(8, Tri{P3{-20, -40, 0}, P3{-20, 40, 0}, P3{40, 40, 0}})},
         CYLINDER,
         1,
         INF,
         true,
         8},
        {"a cone wide enough at 10 takes in a triangle beside the ray",
         {Tri{P3{0.5f, -0.2f, 10}, P3{0.5f, 0.2f, 10}, P3{0.9f, 0.2f, 10}}},
         CONE,
         0.1f,
         INF,
         true,
         10},
        {"a narrower cone misses it",
         {Tri{P3{0.5f, -0.2f, 10}, P3{0.5f, 0.2f, 10}, P3{0.9f, 0.2f, 10}}},
         CONE,
         0.01f,
         INF,
         false,
         INF},
        {"the thin ray misses it",
         {Tri{P3{0.5f, -0.2f, 10}, P3{0.5f, 0.2f, 10}, P3{0.9f, 0.2f, 10}}},
         RAY,
         0,
         INF,
         false,
         INF},
        {"a cone never reaches behind its apex", {At(-5, kLowerLeft)}, CONE, 0.5f, INF, false, INF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HGrGeoset geoset = Triangles(row.triangles);
        const float origin[3] = {0, 0, 0};
        float dist = row.start;
        AssertCapture capture;
        // The thin ray and the cone share one function; a param of 0 makes the cone a thin ray.
        const bool hit = row.query == CYLINDER ? GrGeosetIntersectCylinder(geoset, origin, up, row.param, &dist)
                                               : GrGeosetIntersectRay(geoset, origin, up, row.param, &dist);
        EXPECT_TRUE(capture.Reports().empty());
        EXPECT_EQ(hit, row.hit);
        // Infinity needs an exact comparison: the relative tolerance would be infinite too and
        // would accept any finite distance.
        if (std::isinf(row.dist))
            EXPECT_EQ(dist, row.dist);
        else
            EXPECT_NEAR(dist, row.dist, 1e-4f * row.dist);
    }
}

// Random rays and front-facing triangles, with the geoset placed by a random world
// matrix: the nearest hit agrees with the double-precision intersection of the moved
// triangle wherever the ray does not graze an edge.
TEST_F(GrRayTest, ThinRayDistanceAgreesWithAnIndependentIntersection) {
    // The fixed seed repeats the trials from run to run. Other compilers may draw other trials,
    // since the order in which function arguments are evaluated is left open.
    std::mt19937 rng(94);
    std::uniform_real_distribution<float> unit(-1, 1), along(5, 30), offset(-2, 2), angle(0, 6.2831853f);
    unsigned hits = 0, misses = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        P3 d = {unit(rng), unit(rng), unit(rng)};
        const float len = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // A very short direction is skipped before the division. Unit length matters because it
        // makes the ray parameter a true distance.
        if (len < 0.1f)
            continue;
        for (float& c : d)
            c /= len;
        const P3 o = {5 * unit(rng), 5 * unit(rng), 5 * unit(rng)};
        const GrMatrix world =
            RotationTranslation(angle(rng), P3{unit(rng), unit(rng), 1}, P3{offset(rng), offset(rng), offset(rng)});
        // A triangle around a point of the ray, in world space, then moved into model space.
        const float t = along(rng);
        // Each corner lies up to 2 per axis from a point 5 to 30 along the ray, so at most about
        // 3.5 away from it. The triangle is therefore always in front of the origin, yet small
        // enough for the ray to miss it often.
        Tri worldTri;
        for (P3& p : worldTri)
            for (int i = 0; i < 3; ++i)
                p[i] = o[i] + t * d[i] + offset(rng);
        // Facing the origin: (C - B) x (A - B) against the direction.
        P3 cb, ab;
        for (int i = 0; i < 3; ++i) {
            cb[i] = worldTri[2][i] - worldTri[1][i];
            ab[i] = worldTri[0][i] - worldTri[1][i];
        }
        const float nd = (cb[1] * ab[2] - cb[2] * ab[1]) * d[0] + (cb[2] * ab[0] - cb[0] * ab[2]) * d[1] +
                         (cb[0] * ab[1] - cb[1] * ab[0]) * d[2];
        // A positive nd means that the triangle faces away and the query would ignore it;
        // exchanging A and C reverses the winding. For kLowerLeft at z 5 and direction +z, nd is
        // -4, so it stays as it is.
        if (nd > 0)
            std::swap(worldTri[0], worldTri[2]);
        GrMatrix inverse = world;
        GrMatrixInvert(&inverse);
        Tri model;
        for (int v = 0; v < 3; ++v)
            model[v] = Apply(inverse, worldTri[v]);
        Tri placed; // where the query puts the model triangle
        for (int v = 0; v < 3; ++v)
            placed[v] = Apply(world, model[v]);

        bool nearEdge;
        // Measured on placed and not on worldTri, so rounding from the trip through the inverse is
        // in both results and does not count as a difference.
        const double expected = Intersect(o, d, placed, &nearEdge);
        // So close to an edge, float rounding alone may turn a hit into a miss.
        if (nearEdge)
            continue;
        HGrGeoset geoset = Triangles({model});
        GrTransformLoad(GR_TRANSFORM_WORLD, world);
        float dist = INF;
        const bool hit = GrGeosetIntersectRay(geoset, o.data(), d.data(), 0, &dist);
        HandleClose(geoset);
        // Just closed, so it must leave the list before TearDown runs.
        m_geosets.pop_back();
        SCOPED_TRACE(trial);
        // The triangle lies in front of the origin, so a negative value is Intersect's -1 for a
        // miss and never a hit behind the ray.
        if (expected < 0) {
            EXPECT_FALSE(hit);
            ++misses;
            continue;
        }
        ++hits;
        ASSERT_TRUE(hit);
        EXPECT_NEAR(dist, expected, 2e-3 * expected);
    }
    // Without these counts the test would still pass if nearly every trial were skipped or gave
    // the same outcome.
    EXPECT_GT(hits, 100u);
    EXPECT_GT(misses, 100u);
}

TEST_F(GrRayTest, CollectedHitsAreTheStoredPositionsInIndexOrder) {
    // Shared vertices, triangles listed out of vertex order; the world moves
    // everything 100 along x, so stored and placed positions differ.
    const std::vector<P3> points = {
        P3{-101, -1, 9}, P3{-101, 1, 9}, P3{-99, 1, 9},  // 0-2: hit at 9
        P3{-101, -1, 4}, P3{-99, 1, 4},  P3{-99, -1, 4}, // 3-5: hit at 4
        P3{-90, 5, 4},   P3{-90, 6, 4},  P3{-89, 6, 4},  // 6-8: beside the ray
    };
    // The triangle at z 4 comes first here although its vertices are stored after those at z 9, so
    // output in vertex order would fail. The last triangle reuses points 0 to 2 with the winding
    // reversed and must add nothing.
    const std::vector<uint16_t> indices = {3, 4, 5, /* beside */ 6, 7, 8, 0, 1, 2, /* back-facing */ 0, 2, 1};
    HGrGeoset geoset = Make(points, indices);
    GrMatrix world;
    GrMatrixIdentity(&world);
    // Moves x by 100: stored x -101 to -99 becomes -1 to 1, across the ray, while points 6 to 8
    // land at x 10 to 11, clear of both radii.
    world.m[0][3] = 100;
    GrTransformLoad(GR_TRANSFORM_WORLD, world);
    const float origin[3] = {0, 0, 0}, up[3] = {0, 0, 1};
    for (float radius : {0.0f, 0.5f}) {
        SCOPED_TRACE(radius);
        TArray<MathVec3> hits;
        GrGeosetCollectHits(geoset, origin, up, radius, &hits);
        std::vector<P3> got;
        for (const MathVec3& p : hits)
            got.push_back(P3{p.x, p.y, p.z});
        const std::vector<P3> expected = {points[3], points[4], points[5], points[0], points[1], points[2]};
        // Exact equality is right here, since stored positions must come back without any
        // arithmetic. Both triangles on the ray are expected, not just the nearer one.
        EXPECT_EQ(got, expected);
    }
}

// The model's form: each group placed by its own matrix.
TEST_F(GrRayTest, GroupsArePlacedByTheirOwnMatrices) {
    // Must match the vertex format passed below: the position first, then the group index that
    // selects the matrix.
    struct Vertex {
        float p[3];
        uint32_t group;
    };
    // Group 0's triangle lies beside the ray; group 1's on it at z 5.
    const std::vector<Vertex> vertices = {
        {{9, -1, 5}, 0}, {{9, 1, 5}, 0}, {{11, 1, 5}, 0}, {{-1, -1, 5}, 1}, {{-1, 1, 5}, 1}, {{1, 1, 5}, 1},
    };
    const uint16_t indices[] = {0, 1, 2, 3, 4, 5};
    HGrGeoset handle =
        GrGeosetCreateGroups(6, GR_FVF_POSITION | GR_FVF_GROUP, vertices.data(), 6, indices, 2, nullptr, 0, nullptr, 0);
    ASSERT_TRUE(handle);
    // Not built through Make, so it has to be listed by hand for TearDown.
    m_geosets.push_back(handle);
    const CIGrGeoset* geoset = IGrGeosetDeref(handle);
    GrMatrix groups[2];
    GrMatrixIdentity(&groups[0]);
    GrMatrixIdentity(&groups[1]);
    const float origin[3] = {0, 0, 0}, up[3] = {0, 0, 1};
    float dist = INF;
    // With identity matrices group 0 stays at x 9 to 11, off the ray, so the hit at 5 is group
    // 1's.
    EXPECT_TRUE(IGrGeosetIntersectRay(geoset, groups, origin, up, 0, &dist));
    EXPECT_FLOAT_EQ(dist, 5);
    // Group 0 brought onto the ray and nearer; group 1 moved away.
    groups[0].m[0][3] = -10;
    groups[0].m[2][3] = -2;
    groups[1].m[0][3] = 50;
    // Reset so that the 5 from the first query does not limit the second. Group 0 now spans x -1
    // to 1 at z 5 - 2 = 3, and group 1 has moved to x 49 to 51, so only group 0 can give the 3.
    dist = INF;
    EXPECT_TRUE(IGrGeosetIntersectRay(geoset, groups, origin, up, 0, &dist));
    EXPECT_FLOAT_EQ(dist, 3);
}

} // namespace GrRayTestLocal

// Geometry occlusion: polygon planes and boxes, the segment test (sides,
// edges, products, the early stop), moved and rotated geometry, and the
// system's query with its use in the 3-D reverb update.
#include "External/Src/Tonal/src/tonal_geometry.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_output.h"
#include "External/Src/Tonal/src/tonal_reverbi.h"
#include "External/Src/Tonal/src/tonal_system.h"
#include "External/Src/Tonal/src/tonal_systemi.h"
#include "Tests/External/Src/Tonal/TonalTestSupport.h"

#include <math.h>

#include <new>
#include <random>
#include <vector>

namespace TonalGeometryTestLocal {

namespace {

using namespace Tonal;

class TonalGeometry : public TonalTest {
protected:
    void SetUp() override {
        TonalTest::SetUp();
        ASSERT_EQ(TONAL_OK, TONAL_System_Create(&m_sys));
    }
    void TearDown() override {
        EXPECT_EQ(TONAL_OK, TONAL_System_Release(m_sys));
        TonalTest::TearDown();
    }
    GeometryI* geometry(int polygons = 16) {
        GeometryI* g = nullptr;
        EXPECT_EQ(TONAL_OK, m_sys->createGeometry(polygons, polygons * 4, &g));
        return g;
    }
    // A square of side 2 centred at (cx, cy) in the plane z = z, its normal +z.
    static int square(GeometryI* g, float z, float direct, float reverb, bool doubleSided, float cx = 0, float cy = 0) {
        const float v[12] = {cx - 1, cy - 1, z, cx + 1, cy - 1, z, cx + 1, cy + 1, z, cx - 1, cy + 1, z};
        int index = -1;
        EXPECT_EQ(TONAL_OK, g->addPolygon(direct, reverb, doubleSided, 4, v, &index));
        return index;
    }
    struct Result {
        float direct = 1.0f, reverb = 1.0f;
        bool hit = false, ran = true;
    };
    static Result test(GeometryI* g, const float a[3], const float b[3]) {
        Result r;
        EXPECT_EQ(TONAL_OK, g->update());
        r.ran = g->testSegment(a, b, &r.direct, &r.reverb, &r.hit);
        return r;
    }
    SystemI* m_sys = nullptr;
};

TEST_F(TonalGeometry, APolygonsPlaneAndBoxFollowItsVertices) {
    GeometryI* g = geometry();
    // Clockwise seen from +z: the normal points down.
    const float cw[12] = {0, 0, 5, 0, 1, 5, 2, 1, 5, 2, 0, 5};
    int index = -1;
    ASSERT_EQ(TONAL_OK, g->addPolygon(0.5f, 0.5f, false, 4, cw, &index));
    ASSERT_EQ(TONAL_OK, g->update());
    const Polygon& p = g->m_polygons[index];
    EXPECT_FLOAT_EQ(0.0f, p.m_normal[0]);
    EXPECT_FLOAT_EQ(0.0f, p.m_normal[1]);
    EXPECT_FLOAT_EQ(-1.0f, p.m_normal[2]);
    EXPECT_FLOAT_EQ(-5.0f, p.m_distance);
    EXPECT_FALSE(p.m_sides & TONAL_POLYGON_DEGENERATE);
    // The vertices' box widened by 1% of its largest extent (2) on each side.
    const float want[6] = {-0.02f, 2.02f, -0.02f, 1.02f, 4.98f, 5.02f};
    for (int k = 0; k < 6; ++k)
        EXPECT_FLOAT_EQ(want[k], p.box[k]) << k;
    EXPECT_TRUE(p.flags & TONAL_GEOMNODE_INSERTED);
}

TEST_F(TonalGeometry, ADegeneratePolygonIsMarkedAndNeverOccludes) {
    GeometryI* g = geometry();
    const float line[9] = {0, 0, 0, 1, 1, 1, 3, 3, 3};
    int index = -1;
    ASSERT_EQ(TONAL_OK, g->addPolygon(1.0f, 1.0f, true, 3, line, &index));
    // Nearly on a line, but spanning a plane: normalised as any other.
    const float thin[9] = {0, 0, 0, 1, 0, 0, 2, 1e-3f, 0};
    int other = -1;
    ASSERT_EQ(TONAL_OK, g->addPolygon(0.0f, 0.0f, true, 3, thin, &other));
    ASSERT_EQ(TONAL_OK, g->update());
    const Polygon& p = g->m_polygons[index];
    EXPECT_TRUE(p.m_sides & TONAL_POLYGON_DEGENERATE);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(0.0f, p.m_normal[k]) << "the raw sum is kept";
    EXPECT_EQ(0.0f, p.m_distance);
    EXPECT_FALSE(g->m_polygons[other].m_sides & TONAL_POLYGON_DEGENERATE);
    EXPECT_NEAR(1.0f, fabsf(g->m_polygons[other].m_normal[2]), 1e-6f);
    // Segments through the line itself and across it.
    const float seg[][6] = {{1, 1, 1, 2, 2, 2}, {-1, 1, 1, 3, 1, 1}, {1, 1, -5, 1, 1, 5}, {2, 0, 2, 0, 2, 0}};
    for (const auto& s : seg) {
        const Result r = test(g, s, s + 3);
        EXPECT_EQ(1.0f, r.direct);
        EXPECT_EQ(1.0f, r.reverb);
    }
}

// One square at z = 0 (normal +z) against segments along z.
TEST_F(TonalGeometry, TheSegmentTestFollowsPlaneSidesAndEdges) {
    struct Case {
        const char* what;
        bool doubleSided;
        float a[3], b[3];
        bool hit;
    } cases[] = {
        {"in front, not crossing", false, {0, 0, 1}, {0, 0, 2}, false},
        {"behind, not crossing", true, {0, 0, -1}, {0, 0, -2}, false},
        {"behind to front, single", false, {0, 0, -1}, {0, 0, 1}, true},
        {"front to behind, single", false, {0, 0, 1}, {0, 0, -1}, false},
        {"front to behind, double", true, {0, 0, 1}, {0, 0, -1}, true},
        {"behind to front, double", true, {0.5f, -0.5f, -3}, {-0.5f, 0.5f, 2}, true},
        {"first point on the plane", false, {0, 0, 0}, {0, 0, 1}, false},
        {"first point on the plane, double", true, {0, 0, 0}, {0, 0, -1}, false},
        {"crossing outside an edge", true, {3, 0, -1}, {3, 0, 1}, false},
        {"crossing beyond a corner", false, {1.2f, 1.2f, -1}, {1.2f, 1.2f, 1}, false},
        {"slanted, crossing inside", false, {-5, 0, -1}, {5, 0, 1}, true},
        {"slanted, crossing outside", false, {2, 0, -0.1f}, {4, 0, 0.1f}, false},
    };
    for (const Case& c : cases) {
        GeometryI* g = geometry();
        square(g, 0.0f, 0.5f, 0.25f, c.doubleSided);
        const Result r = test(g, c.a, c.b);
        EXPECT_EQ(c.hit, r.hit) << c.what;
        EXPECT_EQ(c.hit ? 0.5f : 1.0f, r.direct) << c.what;
        EXPECT_EQ(c.hit ? 0.75f : 1.0f, r.reverb) << c.what;
        EXPECT_TRUE(r.ran) << c.what;
        g->release();
    }
}

TEST_F(TonalGeometry, TransmissionsMultiplyAndStopBelowTheThreshold) {
    // Two halves in a row.
    GeometryI* two = geometry();
    square(two, 0.0f, 0.5f, 0.0f, true);
    square(two, 1.0f, 0.5f, 0.0f, true);
    const float a[3] = {0, 0, -1}, b[3] = {0, 0, 9};
    Result r = test(two, a, b);
    EXPECT_EQ(0.25f, r.direct);
    EXPECT_EQ(1.0f, r.reverb);
    EXPECT_TRUE(r.ran);

    // Ten halves: the fifth takes both below 0.05, and no later one counts.
    GeometryI* ten = geometry();
    for (int i = 0; i < 10; ++i)
        square(ten, (float)i * 0.5f, 0.5f, 0.5f, true);
    r = test(ten, a, b);
    EXPECT_FALSE(r.ran);
    EXPECT_EQ(0.03125f, r.direct);
    EXPECT_EQ(0.03125f, r.reverb);

    // Only the direct path below the threshold: the walk goes on.
    GeometryI* direct = geometry();
    for (int i = 0; i < 10; ++i)
        square(direct, (float)i * 0.5f, 0.5f, 0.0f, true);
    r = test(direct, a, b);
    EXPECT_TRUE(r.ran);
    EXPECT_EQ(1.0f / 1024.0f, r.direct);
}

TEST_F(TonalGeometry, APolygonKeptOutOfTheTreeNeverOccludes) {
    GeometryI* g = geometry();
    const int index = square(g, 0.0f, 1.0f, 1.0f, true);
    ASSERT_EQ(TONAL_OK, g->setPolygonInserted(index, false));
    const float a[3] = {0, 0, -1}, b[3] = {0, 0, 1};
    Result r = test(g, a, b);
    EXPECT_FALSE(r.hit);
    EXPECT_FALSE(g->m_polygons[index].flags & TONAL_GEOMNODE_INSERTED);
    ASSERT_EQ(TONAL_OK, g->setPolygonInserted(index, true));
    r = test(g, a, b);
    EXPECT_TRUE(r.hit);
    EXPECT_EQ(0.0f, r.direct);
}

TEST_F(TonalGeometry, BadPolygonsAndRotationsAreRefused) {
    GeometryI* g = geometry(1);
    const float v[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    int index = 7;
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, g->addPolygon(0.5f, 0.5f, false, 2, v, &index));
    EXPECT_EQ(-1, index);
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, g->addPolygon(1.5f, 0.5f, false, 4, v, &index));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, g->addPolygon(0.5f, -0.1f, false, 4, v, &index));
    const float nan[9] = {0, 0, 0, NAN, 0, 0, 1, 1, 0};
    EXPECT_EQ(TONAL_ERR_INVALID_VECTOR, g->addPolygon(0.5f, 0.5f, false, 3, nan, &index));
    ASSERT_EQ(TONAL_OK, g->addPolygon(0.5f, 0.5f, false, 4, v, &index));
    EXPECT_EQ(TONAL_ERR_MEMORY, g->addPolygon(0.5f, 0.5f, false, 3, v, &index)) << "room for one only";
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, g->setPolygonVertex(index, 4, v));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, g->setPolygonAttributes(1, 0.5f, 0.5f, false));
    const float singular[9] = {1, 0, 0, 2, 0, 0, 0, 0, 1};
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, g->setRotation(singular));
    GeometryI* none = nullptr;
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, m_sys->createGeometry(0, 4, &none));
    EXPECT_EQ(nullptr, none);
}

// A geometry moved and turned occludes a world segment exactly as an
// unmoved copy occludes the segment taken into its space; its world box is
// centre = position + R x local centre, half = sum of |R| x local half.
TEST_F(TonalGeometry, AMovedAndRotatedGeometryOccludesInItsOwnSpace) {
    const float angle = 0.6f;
    const float c = cosf(angle), s = sinf(angle);
    // A turn about z, then a tilt about x.
    const float rz[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
    const float rx[9] = {1, 0, 0, 0, c, -s, 0, s, c};
    float rot[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            rot[3 * i + j] = rx[3 * i] * rz[j] + rx[3 * i + 1] * rz[3 + j] + rx[3 * i + 2] * rz[6 + j];
    const float position[3] = {10, -4, 7};

    GeometryI* moved = geometry();
    GeometryI* local = geometry();
    for (GeometryI* g : {moved, local}) {
        square(g, 0.0f, 0.5f, 0.5f, false, 0, 0);
        square(g, 2.0f, 0.5f, 0.5f, true, 1, 0.5f);
    }
    ASSERT_EQ(TONAL_OK, moved->setRotation(rot));
    ASSERT_EQ(TONAL_OK, moved->setPosition(position));
    ASSERT_EQ(TONAL_OK, moved->update());
    ASSERT_EQ(TONAL_OK, local->update());
    // The local copy stays away from the world segments.
    const float away[3] = {1000, 1000, 1000};
    ASSERT_EQ(TONAL_OK, local->setPosition(away));

    for (int axis = 0; axis < 3; ++axis) {
        float centre = position[axis], half = 0.0f;
        for (int k = 0; k < 3; ++k) {
            centre += rot[3 * axis + k] * (moved->m_localBox[2 * k] + moved->m_localBox[2 * k + 1]) * 0.5f;
            half += fabsf(rot[3 * axis + k]) * (moved->m_localBox[2 * k + 1] - moved->m_localBox[2 * k]) * 0.5f;
        }
        EXPECT_NEAR(centre - half, moved->box[2 * axis], 1e-4f) << axis;
        EXPECT_NEAR(centre + half, moved->box[2 * axis + 1], 1e-4f) << axis;
    }

    std::mt19937 random(4);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f);
    int hits = 0;
    for (int i = 0; i < 400; ++i) {
        const float la[3] = {u(random) * 0.5f, u(random) * 0.5f, u(random)};
        const float lb[3] = {u(random) * 0.5f, u(random) * 0.5f, u(random)};
        float wa[3], wb[3];
        for (int r = 0; r < 3; ++r) {
            wa[r] = position[r] + rot[3 * r] * la[0] + rot[3 * r + 1] * la[1] + rot[3 * r + 2] * la[2];
            wb[r] = position[r] + rot[3 * r] * lb[0] + rot[3 * r + 1] * lb[1] + rot[3 * r + 2] * lb[2];
        }
        const Result w = test(moved, wa, wb);
        const float ta[3] = {la[0] + away[0], la[1] + away[1], la[2] + away[2]};
        const float tb[3] = {lb[0] + away[0], lb[1] + away[1], lb[2] + away[2]};
        const Result l = test(local, ta, tb);
        // Points within a hair of a plane or an edge may fall either way.
        if (w.hit != l.hit)
            continue;
        EXPECT_FLOAT_EQ(l.direct, w.direct) << i;
        hits += w.hit;
    }
    EXPECT_GT(hits, 40);
}

// ---- the system's query ----

TEST_F(TonalGeometry, WithoutGeometryTheQueryAnswersNoOcclusion) {
    const float a[3] = {0, 0, -5}, b[3] = {0, 0, 5};
    float direct = -1, reverb = -1;
    EXPECT_EQ(TONAL_OK, m_sys->getGeometryOcclusion(a, b, &direct, &reverb));
    EXPECT_EQ(0.0f, direct);
    EXPECT_EQ(0.0f, reverb);
    EXPECT_EQ(nullptr, m_sys->m_geometry);
}

TEST_F(TonalGeometry, TheQueryMultipliesEveryGeometryAlongTheSegment) {
    GeometryI* first = geometry();
    GeometryI* second = geometry();
    GeometryI* aside = geometry();
    square(first, 0.0f, 0.5f, 0.2f, true);
    square(second, 0.0f, 0.5f, 0.2f, true);
    square(aside, 0.0f, 1.0f, 1.0f, true);
    const float p2[3] = {0, 0, 2}, p50[3] = {50, 0, 0};
    ASSERT_EQ(TONAL_OK, second->setPosition(p2));
    ASSERT_EQ(TONAL_OK, aside->setPosition(p50));
    const float a[3] = {0, 0, -5}, b[3] = {0, 0, 5};
    float direct = -1, reverb = -1;
    // The pending changes are applied by the query itself.
    ASSERT_EQ(TONAL_OK, m_sys->getGeometryOcclusion(a, b, &direct, &reverb));
    EXPECT_FLOAT_EQ(0.75f, direct);
    EXPECT_FLOAT_EQ(1.0f - 0.8f * 0.8f, reverb);
    int hits = 0;
    for (GeometryI* g = m_sys->m_geometry->m_hits; g; g = g->m_nextHit) {
        EXPECT_TRUE(g == first || g == second);
        ++hits;
    }
    EXPECT_EQ(2, hits);
    m_sys->resetGeometryHits();
    EXPECT_EQ(nullptr, m_sys->m_geometry->m_hits);

    // A segment that passes beside every polygon.
    const float c[3] = {20, 20, -5}, d[3] = {20, 20, 5};
    ASSERT_EQ(TONAL_OK, m_sys->getGeometryOcclusion(c, d, &direct, &reverb));
    EXPECT_EQ(0.0f, direct);
    EXPECT_EQ(0.0f, reverb);

    // Moved away, released: the rest answer alone.
    const float far[3] = {0, 1000, 0};
    ASSERT_EQ(TONAL_OK, second->setPosition(far));
    ASSERT_EQ(TONAL_OK, m_sys->getGeometryOcclusion(a, b, &direct, &reverb));
    EXPECT_FLOAT_EQ(0.5f, direct);
    ASSERT_EQ(TONAL_OK, first->release());
    ASSERT_EQ(TONAL_OK, m_sys->getGeometryOcclusion(a, b, &direct, &reverb));
    EXPECT_EQ(0.0f, direct);
}

// A user 3-D reverb halfway through its range behind a polygon of reverb
// occlusion 0.5: both presence weights are halved, and the blend the update
// sends follows (decay 0.25 x 4 + 0.75 x 2 s instead of 0.5 x 4 + 0.5 x 2).
TEST_F(TonalGeometry, AReverbBehindAPolygonWeighsHalfInTheThreeDBlend) {
    ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(m_sys, TONAL_OUTPUTTYPE_NOSOUND_NRT));
    ASSERT_EQ(TONAL_OK, TONAL_System_Init(m_sys, 4, 0, nullptr));
    ReverbI* reverbs[2];
    for (int kind = 1; kind <= 2; ++kind) {
        reverbs[kind - 1] = TonalUser3DReverb(m_sys, 15.0f, 10.0f, 20.0f, 4.0f, true);
        reverbs[kind - 1]->m_kind = kind;
    }
    ReverbProperties ambient;
    reverbDefaultProperties(&ambient, 0);
    ambient.Environment = 0;
    ambient.DecayTime = 2.0f;
    ASSERT_EQ(TONAL_OK, m_sys->setReverbAmbientProperties(&ambient));

    auto decayAfterUpdate = [&] {
        EXPECT_EQ(TONAL_OK, m_sys->update());
        ReverbProperties out;
        out.Instance = 0;
        m_sys->m_reverb3D->getProperties(&out);
        return out.DecayTime;
    };
    EXPECT_NEAR(3.0f, decayAfterUpdate(), 1e-3f) << "no geometry: the weight of halfway";
    const float presence = reverbs[0]->m_presence;
    EXPECT_NEAR(powf(10.0f, -1.5f), presence, 1e-5f);

    // A wall across the line from the listener (at the origin) to the reverbs.
    GeometryI* g = geometry();
    const float wall[12] = {5, -1, -1, 5, 1, -1, 5, 1, 1, 5, -1, 1};
    ASSERT_EQ(TONAL_OK, g->addPolygon(0.9f, 0.5f, true, 4, wall, nullptr));
    ASSERT_EQ(TONAL_OK, g->update());
    EXPECT_TRUE(m_sys->m_geometry->m_changed);
    EXPECT_NEAR(2.5f, decayAfterUpdate(), 1e-3f);
    EXPECT_NEAR(presence * 0.5f, reverbs[0]->m_presence, 1e-6f);
    EXPECT_FALSE(m_sys->m_geometry->m_changed) << "the update clears the changed flag";
    ASSERT_EQ(TONAL_OK, g->release());
    EXPECT_NEAR(3.0f, decayAfterUpdate(), 1e-3f);
}

} // namespace

} // namespace TonalGeometryTestLocal

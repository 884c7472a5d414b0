// Cloth: the fixed step and the reset, teleports, scale and drag; relaxation and the
// colliders; locked targets, bounds and normals; levels of detail and soft lock; the
// fill with its interpolation, double sides and the vertex outputs; the global
// switch; and the values from model files that are refused or dropped.
#include "Engine/Gr/GrClothLocal.h"
#include "Tests/Engine/Gr/GrModelTestUtil.h"

#include <cmath>
#include <functional>
#include <vector>

namespace GrClothTestLocal {

namespace {

// Each row holds three coefficients and then the translation. Building through GrMatrixFromAxes
// also leaves the matrix flags to the engine, and the stretched anchor test depends on them.
GrMatrix Rows(const float r0[4], const float r1[4], const float r2[4]) {
    GrMatrix m;
    GrMatrixFromAxes(&m, r0, r1, r2);
    return m;
}

GrMatrix Translate(float x, float y, float z) {
    const float r0[4] = {1, 0, 0, x}, r1[4] = {0, 1, 0, y}, r2[4] = {0, 0, 1, z};
    return Rows(r0, r1, r2);
}

GrMatrix Scaled(float s) {
    const float r0[4] = {s, 0, 0, 0}, r1[4] = {0, s, 0, 0}, r2[4] = {0, 0, s, 0};
    return Rows(r0, r1, r2);
}

// A quarter turn about z, then a translation.
GrMatrix Turned(float x, float y, float z) {
    // Maps (x, y) to (-y, x) before translating: with the translation (3, 0, 0), the point (2, 1,
    // 0) lands on (2, 2, 0).
    const float r0[4] = {0, -1, 0, x}, r1[4] = {1, 0, 0, y}, r2[4] = {0, 0, 1, z};
    return Rows(r0, r1, r2);
}

// Treats the point as a column vector, with the translation in column 3. This is the test's own
// reference for placement, independent of the engine's transform code: Turned(5, 6, 7) takes (0,
// 0, -1) to (5, 6, 6).
MathVec3 Apply(const GrMatrix& m, const MathVec3& p) {
    return {m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z + m.m[0][3],
            m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z + m.m[1][3],
            m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z + m.m[2][3]};
}

// Exact comparison, for values that must be carried over or placed without rounding. -0 equals 0,
// which the negated normals of back copies rely on, and a NaN makes it fail.
bool Same(const MathVec3& a, const MathVec3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

::testing::AssertionResult Near(const MathVec3& a, const MathVec3& b, float tolerance) {
    // The tolerance applies to each axis by itself and includes its limit, so a tolerance of 0
    // asks for equality. A NaN fails the comparison.
    if (fabsf(a.x - b.x) <= tolerance && fabsf(a.y - b.y) <= tolerance && fabsf(a.z - b.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                         << ", " << b.z << ")";
}

// Input for Create, with defaults for the smallest useful cloth: one locked vertex, one group, one
// texture coordinate set, single sided. Tests change only the fields they are about.
struct ClothSpec {
    std::vector<MathVec3> positions;
    std::vector<uint16_t> indices;
    // Counts from the front of positions: the locked vertices come first and the free ones follow.
    unsigned locked = 1;
    // One entry per locked vertex, or one per vertex when the cloth is soft locked.
    std::vector<uint32_t> groups; // empty: all group 0
    unsigned groupCount = 1;      // group g follows world g
    uint32_t flags = 0;
    unsigned sets = 1;
};

// Vertex records: the position, then set k's pair (i + k, 0.5 i).
std::vector<float> Records(const ClothSpec& s) {
    // A record is 3 + 2 x sets floats. With two sets, vertex 3 carries the pairs (3, 1.5) and (4,
    // 1.5), so a swapped set or vertex shows up in the values.
    std::vector<float> out;
    for (unsigned i = 0; i < s.positions.size(); ++i) {
        out.insert(out.end(), {s.positions[i].x, s.positions[i].y, s.positions[i].z});
        for (unsigned k = 0; k < s.sets; ++k)
            out.insert(out.end(), {(float)(i + k), 0.5f * (float)i});
    }
    return out;
}

HGrCloth Create(const ClothSpec& s) {
    const std::vector<float> records = Records(s);
    // The table maps group g to world matrix g, so a test can move one group by setting the world
    // matrix of the same number.
    std::vector<uint32_t> transforms(s.groupCount);
    for (unsigned g = 0; g < s.groupCount; ++g)
        transforms[g] = g;
    return GrClothCreate(s.sets, (unsigned)s.positions.size(), records.data(), (unsigned)s.indices.size(),
                         s.indices.data(), s.locked, s.groups.empty() ? nullptr : s.groups.data(), s.groupCount,
                         nullptr, s.groupCount, transforms.data(), s.flags);
}

class ClothTest : public GrModelFixture {
protected:
    // The cloth switch is global state. It is set on before a test and again in TearDown, so a
    // test that turned it off and stopped early does not disable cloth for those after it.
    void SetUp() override {
        GrModelFixture::SetUp();
        GrClothEnable(1);
    }
    void TearDown() override {
        GrClothEnable(1);
        GrModelFixture::TearDown();
    }

    // Creates a cloth that the test expects to succeed and adds it to the fixture's handle list.
    // Tests of refused input call GrClothCreate directly, since a null result here counts as a
    // failure.
    HGrCloth Cloth(const ClothSpec& spec) {
        HGrCloth cloth = Create(spec);
        EXPECT_TRUE(cloth);
        if (cloth)
            m_handles.push_back(cloth);
        return cloth;
    }
    // A model carrying the cloth as its one submodel; every world matrix the identity.
    HGrModel Hang(HGrCloth cloth) {
        const void* geometry[1] = {cloth};
        HGrMaterial material = Material();
        HGrModel model = Keep(GrModelCreate(1, geometry, &material, nullptr, nullptr));
        // Covers each transform that the cloth's groups name: one for a plain spec, two with
        // groupCount 2. Tests then move only the matrices they care about.
        for (unsigned w = 0; w < C(cloth)->m_groups.m_transformCount; ++w)
            SetWorld(model, w, Translate(0, 0, 0));
        return model;
    }
    // GrModelSetTransform takes no matrix but picks up the current world transform, so the matrix
    // is loaded onto the stack first. The push and pop keep the caller's world transform as it
    // was.
    static void SetWorld(HGrModel model, unsigned w, const GrMatrix& m) {
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformLoad(GR_TRANSFORM_WORLD, m);
        GrModelSetTransform(model, w);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
    // The defaults give one relaxation pass, no acceleration and a drag divisor of 1, so a
    // particle at rest under a still anchor does not move. A dt of 1 is simply long enough to
    // force a step.
    static void Update(HGrCloth cloth, HGrModel model, float dt, unsigned iterations = 1, MathVec3 accel = {0, 0, 0},
                       float drag = 1) {
        const float a[3] = {accel.x, accel.y, accel.z};
        GrClothUpdate(cloth, dt, iterations, model, 0, a, drag);
    }
    static CIGrCloth* C(HGrCloth cloth) { return IGrClothDeref(cloth); }
    // Reads the level of detail in use, so the same index can name another array after
    // GrClothSetLod. Positions are in world space: they are compared with rest positions put
    // through the anchor's matrix.
    static MathVec3 P(HGrCloth cloth, unsigned i) {
        const CIGrCloth* c = C(cloth);
        return c->m_cps[c->m_lodLevel].m_positions.Data()[i];
    }
    // The position one step earlier. The difference from P is the particle's velocity, so equal
    // values mean that it is at rest.
    static MathVec3 Prev(HGrCloth cloth, unsigned i) {
        const CIGrCloth* c = C(cloth);
        return c->m_cps[c->m_lodLevel].m_prevPositions.Data()[i];
    }

    // The fill into buffers of exactly the counts the cloth reports.
    struct Filled {
        std::vector<float> vertices;
        std::vector<uint16_t> indices;
        // Position, normal, then two floats per texture coordinate set: 8 with one set, 10 with
        // two.
        unsigned stride; // floats per vertex
        MathVec3 Position(unsigned i) const {
            return {vertices[i * stride], vertices[i * stride + 1], vertices[i * stride + 2]};
        }
        MathVec3 Normal(unsigned i) const {
            return {vertices[i * stride + 3], vertices[i * stride + 4], vertices[i * stride + 5]};
        }
    };
    // Calls the cloth's output directly, without drawing. The matrices go one per group, and the
    // buffers have exactly the reported size, prefilled with -1 and 0xFFFF so that an entry left
    // unwritten stands out.
    static Filled Fill(HGrCloth cloth, const std::vector<GrMatrix>& matrices) {
        CIGrCloth* c = C(cloth);
        Filled f;
        f.stride = c->m_vertexSize / 4;
        f.vertices.assign((size_t)c->GetVertexCount() * f.stride, -1.0f);
        f.indices.assign(c->GetIndexCount(), 0xFFFF);
        // Starts at 0 and must come back as 1: the cloth reports that its vertices have already
        // been transformed.
        uint32_t transformed = 0;
        c->OutputVertices(c->GetVertexCount(), f.vertices.data(), c->GetVertexFvf(), c->GetIndexCount(),
                          f.indices.data(), matrices.data(), nullptr, &transformed, 0);
        EXPECT_EQ(transformed, 1u);
        return f;
    }
};

// One locked vertex at the origin and free ones below it.
ClothSpec Hanging(unsigned freeCount) {
    ClothSpec s;
    // Vertex 0 is the anchor through the default of one locked vertex. The free vertices hang one
    // unit apart, and without indices there are no triangles.
    s.positions.push_back({0, 0, 0});
    for (unsigned i = 1; i <= freeCount; ++i)
        s.positions.push_back({0, 0, -(float)i});
    return s;
}

} // namespace

// ---- the fixed step ------------------------------------------------------------------------------

TEST_F(ClothTest, TheFirstUpdatePlacesEveryParticleByTheAnchorAndLeavesItAtRest) {
    HGrCloth cloth = Cloth(Hanging(2));
    HGrModel model = Hang(cloth);
    // A turn together with a translation, so that applying them in the wrong order would give
    // other positions.
    const GrMatrix anchor = Turned(5, 6, 7);
    SetWorld(model, 0, anchor);
    Update(cloth, model, 0); // elapsed 0: the pending reset forces the step
    EXPECT_EQ(C(cloth)->m_reset, 0u);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_TRUE(Same(P(cloth, i), Apply(anchor, C(cloth)->m_restPositions.Data()[i]))) << i;
        // Equal previous and current positions mean no velocity; otherwise the cloth would start
        // with a jerk from wherever it was before the reset.
        EXPECT_TRUE(Same(Prev(cloth, i), P(cloth, i))) << "at rest " << i;
    }
    // m_stepTime counts down to the next step, and a full step remains after this one.
    EXPECT_EQ(C(cloth)->m_stepTime, GR_CLOTH_STEP);
}

// m_stepTime loses the elapsed time, and a step is taken once it reaches 0, after which a full
// step is added. Half a second would leave it far below 0, so it is held at 0: a slow frame causes
// no run of catch-up steps.
TEST_F(ClothTest, EachUpdateTakesAtMostOneStep) {
    const struct {
        const char* what;
        float dt;
        bool steps;
        float stepTimeAfter;
    } cases[] = {
        {"half a second: one step, no debt", 0.5f, true, 0.0f},
        {"a hundredth: no step yet", 0.01f, false, GR_CLOTH_STEP - 0.01f},
        {"no time without a reset: nothing", 0.0f, false, GR_CLOTH_STEP},
        {"exactly one step", GR_CLOTH_STEP, true, GR_CLOTH_STEP},
    };
    for (const auto& c : cases) {
        HGrCloth cloth = Cloth(Hanging(1));
        HGrModel model = Hang(cloth);
        Update(cloth, model, 0); // the first step; m_stepTime is a full step now
        const MathVec3 before = P(cloth, 1);
        // The acceleration is there to make a step visible: without it the particle would stay at
        // rest whether or not the cloth stepped.
        Update(cloth, model, c.dt, 1, {0, 0, -980});
        EXPECT_EQ(!Same(P(cloth, 1), before), c.steps) << c.what;
        EXPECT_FLOAT_EQ(C(cloth)->m_stepTime, c.stepTimeAfter) << c.what;
    }
}

TEST_F(ClothTest, AnAnchorJumpingFartherThan40UnitsCarriesTheClothAlong) {
    const struct {
        // One distance on either side of the limit of 40, with the rest of the set-up the same.
        float distance;
        bool carried;
    } cases[] = {{41, true}, {39, false}};
    for (const auto& c : cases) {
        HGrCloth cloth = Cloth(Hanging(1));
        HGrModel model = Hang(cloth);
        Update(cloth, model, 0);
        SetWorld(model, 0, Translate(c.distance, 0, 0));
        // One step, however long the elapsed time, so the jump is seen as a single movement.
        Update(cloth, model, 1);
        EXPECT_TRUE(Same(P(cloth, 0), MathVec3{c.distance, 0, 0})) << "the locked vertex follows its bone";
        if (c.carried) {
            EXPECT_TRUE(Same(P(cloth, 1), MathVec3{c.distance, 0, -1})) << c.distance;
            // Moving both the current and the previous position keeps the jump of 41 units from
            // turning into velocity on the next step.
            EXPECT_TRUE(Same(Prev(cloth, 1), P(cloth, 1))) << "no velocity after a jump";
        } else {
            // The anchor's velocity (39 / h) pulls the free particle back by 39 h.
            EXPECT_TRUE(Near(P(cloth, 1), MathVec3{-c.distance * GR_CLOTH_STEP, 0, -1}, 1e-3f)) << c.distance;
        }
    }
}

TEST_F(ClothTest, TheDragDivisorScalesTheAnchorsDragAndZeroCountsAsTiny) {
    // One unit in one step of length h is a velocity of 1 / h. Acting as an acceleration over h
    // squared, it moves the particle by h against the motion, and the divisor scales that: -h for
    // 1, -h / 4 for 4.
    const struct {
        float drag;
        float expectedX; // after the anchor moved one unit in one step
    } cases[] = {{1, -GR_CLOTH_STEP}, {4, -GR_CLOTH_STEP / 4}};
    for (const auto& c : cases) {
        HGrCloth cloth = Cloth(Hanging(1));
        HGrModel model = Hang(cloth);
        Update(cloth, model, 0);
        SetWorld(model, 0, Translate(1, 0, 0));
        Update(cloth, model, 1, 1, {0, 0, 0}, c.drag);
        EXPECT_TRUE(Near(P(cloth, 1), MathVec3{c.expectedX, 0, -1}, 1e-4f)) << c.drag;
    }
    HGrCloth cloth = Cloth(Hanging(1));
    HGrModel model = Hang(cloth);
    Update(cloth, model, 0);
    SetWorld(model, 0, Translate(1, 0, 0));
    Update(cloth, model, 1, 1, {0, 0, 0}, 0);
    // With 1e-8 as the divisor the pull is h x 1e8. Since h is above 0.01, as the step test shows,
    // the result lies beyond -1e6, and a NaN would fail the comparison.
    EXPECT_LT(P(cloth, 1).x, -1e6f) << "a divisor of 0 is 1e-8: a huge pull, but a number";
}

TEST_F(ClothTest, AnchorScaleIsAppliedToTheRestLengths) {
    ClothSpec spec = Hanging(2);
    HGrCloth cloth = Cloth(spec);
    const uint16_t pairs[4] = {1, 0, 1, 2};
    const float lengths[2] = {1.0f, 0.5f};
    // The lengths are given for an unscaled anchor; the first update multiplies them by the
    // anchor's scale.
    GrClothSetConstraints(cloth, 0, 2, pairs, lengths);
    HGrModel model = Hang(cloth);
    const GrMatrix two = Scaled(2), three = Scaled(3);
    // The expected scale is taken from the engine's own function, since it need not be exactly 2,
    // and the lengths below are compared for equality.
    const float f2 = GrMatrixGetMaxScale(two), f3 = GrMatrixGetMaxScale(three);
    ASSERT_NEAR(f2, 2, 0.01);
    SetWorld(model, 0, two);
    Update(cloth, model, 0);
    // A reference to the live array, so the reads after the second update see the rescaled
    // lengths.
    const TArray<GrClothConstraint>& k = C(cloth)->m_cps[0].m_constraints;
    // Sorted by first index, then second.
    EXPECT_EQ(k.Data()[0].index[0], 1u);
    EXPECT_EQ(k.Data()[0].index[1], 0u);
    EXPECT_EQ(k.Data()[0].restLength, 1.0f * f2);
    EXPECT_EQ(k.Data()[1].restLength, 0.5f * f2);
    SetWorld(model, 0, three);
    Update(cloth, model, 1);
    // The second update multiplies by the ratio of new to old scale, not by the new scale: 1 x 2 x
    // (3 / 2) = 3. Using the full scale again would give 6.
    EXPECT_FLOAT_EQ(k.Data()[0].restLength, 1.0f * f2 * (f3 / f2));
    EXPECT_FLOAT_EQ(k.Data()[1].restLength, 0.5f * f2 * (f3 / f2));
    // The scale now in the lengths is remembered, because the next change divides by it.
    EXPECT_EQ(C(cloth)->m_scale, f3);
}

TEST_F(ClothTest, ConstraintsAreSortedByFirstThenSecondIndex) {
    HGrCloth cloth = Cloth(Hanging(3));
    // The pairs (3, 1), (1, 2), (3, 0) and (0, 3) have the lengths 1 to 4. After sorting, the
    // lengths must read 4, 2, 3, 1, so they have to travel with their pairs. The order inside a
    // pair stays: (3, 1) does not become (1, 3).
    const uint16_t pairs[8] = {3, 1, 1, 2, 3, 0, 0, 3};
    const float lengths[4] = {1, 2, 3, 4};
    GrClothSetConstraints(cloth, 0, 4, pairs, lengths);
    const TArray<GrClothConstraint>& k = C(cloth)->m_cps[0].m_constraints;
    ASSERT_EQ(k.Count(), 4u);
    const uint32_t expected[4][2] = {{0, 3}, {1, 2}, {3, 0}, {3, 1}};
    const float expectedLengths[4] = {4, 2, 3, 1};
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(k.Data()[i].index[0], expected[i][0]);
        EXPECT_EQ(k.Data()[i].index[1], expected[i][1]);
        EXPECT_EQ(k.Data()[i].restLength, expectedLengths[i]);
    }
}

// ---- relaxation and colliders --------------------------------------------------------------------

TEST_F(ClothTest, OneRelaxationMovesBothEndsAndTheLockedEndIsPutBack) {
    ClothSpec spec;
    spec.positions = {{0, 0, 0}, {2, 0, 0}};
    HGrCloth cloth = Cloth(spec);
    const uint16_t pair[2] = {0, 1};
    // The particles start 2 apart with a rest length of 1, so relaxation has to pull them
    // together.
    const float length = 1;
    GrClothSetConstraints(cloth, 0, 1, pair, &length);
    HGrModel model = Hang(cloth);
    Update(cloth, model, 0, 1);
    // delta = (2, 0, 0); q = 4 + 1; l = q / 2L; w = min(2L / q, 1); k = (l - L) w / 2.
    float recipTwoL = 2, recipQ = 5;
    // The expected value uses the same fast reciprocal, because an exact division could differ in
    // the low bits and the check is for equality. With exact numbers l = 2.5, w = 0.4 and k = 0.3,
    // so the free end goes from 2 to 1.4.
    MathFastRecip(&recipTwoL);
    MathFastRecip(&recipQ);
    const float l = 5 * recipTwoL, w = 2 * recipQ;
    const float k = 0.5f * (l - 1) * w;
    EXPECT_EQ(P(cloth, 1).x, 2 - k * 2) << "the free end moved by k delta";
    EXPECT_TRUE(Same(P(cloth, 0), MathVec3{0, 0, 0})) << "the locked end moved too, and was put back";

    // Two iterations: the second pass starts from the locked end put back.
    HGrCloth twice = Cloth(spec);
    GrClothSetConstraints(twice, 0, 1, pair, &length);
    HGrModel model2 = Hang(twice);
    Update(twice, model2, 0, 2);
    // The second pass starts with the ends 1.4 apart and still too long, so it pulls on, to about
    // 1.17.
    EXPECT_LT(P(twice, 1).x, P(cloth, 1).x);
    EXPECT_TRUE(Same(P(twice, 0), MathVec3{0, 0, 0}));
    // No pass at all with 0 iterations.
    HGrCloth none = Cloth(spec);
    GrClothSetConstraints(none, 0, 1, pair, &length);
    HGrModel model3 = Hang(none);
    // The step itself still runs because of the pending reset; only the constraint passes are left
    // out, so the particle keeps its rest place.
    Update(none, model3, 0, 0);
    EXPECT_EQ(P(none, 1).x, 2.0f);
}

TEST_F(ClothTest, CollidersPushFreeParticlesOnlyAndLeaveOthersAlone) {
    const MathVec3 up = {0, 0, 1}, along = {1, 0, 0};
    const struct {
        const char* what;
        unsigned type;
        // The normal for the plane and the direction for the half cylinder, given in the frame of
        // the collider's bone.
        MathVec3 axis;
        MathVec3 start;
        MathVec3 expected;
        // Zero asks for the exact value, which holds for untouched particles and for the sphere's
        // formula.
        float tolerance;
    } cases[] = {
        // 0.5 x 1 / ((0.25 + 1) / 2 + 1e-8): exact, the bone has no scale.
        {"sphere: inside to its surface",
         GR_CLOTH_COLLIDER_SPHERE,
         up,
         {0.5f, 0, 0},
         {0.5f * 1 / ((0.25f + 1) / 2 + 1e-8f), 0, 0},
         0},
        {"sphere: outside untouched", GR_CLOTH_COLLIDER_SPHERE, up, {1.5f, 0, 0}, {1.5f, 0, 0}, 0},
        {"plane: crossed, back onto it", GR_CLOTH_COLLIDER_PLANE, up, {0.3f, 0, -0.5f}, {0.3f, 0, 0}, 0.01f},
        {"plane: in front untouched", GR_CLOTH_COLLIDER_PLANE, up, {0.3f, 0, 0.5f}, {0.3f, 0, 0.5f}, 0},
        {"half cylinder: inside to its surface",
         GR_CLOTH_COLLIDER_HALF_CYLINDER,
         along,
         {1, 0.5f, 0},
         {1, 0.8f, 0},
         0.01f},
        {"half cylinder: behind its start untouched",
         GR_CLOTH_COLLIDER_HALF_CYLINDER,
         along,
         {-1, 0.5f, 0},
         {-1, 0.5f, 0},
         0},
    };
    for (const auto& c : cases) {
        ClothSpec spec;
        spec.positions = {{0.2f, 0, 0}, c.start}; // the locked vertex lies inside every collider
        HGrCloth cloth = Cloth(spec);
        // The colliders sit at the origin of bone 0, which stays the identity, so their frame is
        // world space here.
        const float origin[3] = {0, 0, 0}, axis[3] = {c.axis.x, c.axis.y, c.axis.z};
        // The radius is 1. A particle 0.5 from the centre is scaled by 1 / 0.625, as its distance
        // is estimated as (0.25 + 1) / 2, and so ends at 0.8. The plane passes through the origin
        // whatever the radius: z = -0.5 comes back to 0.
        GrClothAddCollider(cloth, c.type, 0, origin, axis, 1);
        HGrModel model = Hang(cloth);
        Update(cloth, model, 0);
        EXPECT_TRUE(Near(P(cloth, 1), c.expected, c.tolerance)) << c.what;
        EXPECT_TRUE(Same(P(cloth, 0), MathVec3{0.2f, 0, 0})) << c.what << ": the locked particle";
    }
}

TEST_F(ClothTest, CollidersFollowTheirBones) {
    ClothSpec spec;
    spec.positions = {{0, 0, 0}, {10.5f, 0, 0}};
    spec.groupCount = 2; // world 1 exists for the collider's bone
    HGrCloth cloth = Cloth(spec);
    const float origin[3] = {0, 0, 0}, axis[3] = {0, 0, 1};
    GrClothAddCollider(cloth, GR_CLOTH_COLLIDER_SPHERE, 1, origin, axis, 1);
    HGrModel model = Hang(cloth);
    // The particle lies 0.5 from the moved centre, so it ends at 10 + 0.8. A sphere left at the
    // world origin would not reach it and it would stay at 10.5.
    SetWorld(model, 1, Translate(10, 0, 0));
    Update(cloth, model, 0);
    EXPECT_TRUE(Near(P(cloth, 1), MathVec3{10.8f, 0, 0}, 1e-5f));
}

// ---- bounds and normals --------------------------------------------------------------------------

TEST_F(ClothTest, TheBoundHoldsTheClothInTheAnchorsFrameHoweverItIsTurned) {
    ClothSpec spec;
    spec.positions = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}};
    HGrCloth cloth = Cloth(spec);
    HGrModel model = Hang(cloth);
    // In world space the 2 by 1 sheet now spans 2 to 3 in x and 0 to 2 in y, so a bound left in
    // world axes would have its sides exchanged.
    SetWorld(model, 0, Turned(3, 0, 0));
    Update(cloth, model, 0);
    const GrBound& b = C(cloth)->m_bound;
    // A quarter turn has a -1 in its matrix; carried into an extent without its absolute value,
    // that would make the extent negative.
    for (int a = 0; a < 3; ++a)
        EXPECT_GE(b.m_boxExtent[a], 0) << a;
    for (unsigned i = 0; i < 4; ++i) {
        // No force has acted, so the rest positions are also where the cloth now lies in the
        // anchor's frame.
        const MathVec3 rest = C(cloth)->m_restPositions.Data()[i]; // the anchor frame
        EXPECT_LE(fabsf(rest.x - b.centre[0]), b.m_boxExtent[0] + 1e-5f) << i;
        EXPECT_LE(fabsf(rest.y - b.centre[1]), b.m_boxExtent[1] + 1e-5f) << i;
    }
    EXPECT_NEAR(b.centre[0], 1, 1e-5);
    EXPECT_NEAR(b.centre[1], 0.5f, 1e-5);
}

TEST_F(ClothTest, AnAnchorScaledAlongOneAxisStillGetsABoundThatHoldsTheCloth) {
    ClothSpec spec;
    spec.positions = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}};
    HGrCloth cloth = Cloth(spec);
    HGrModel model = Hang(cloth);
    const float r0[4] = {1, 0, 0, 0}, r1[4] = {0, 3, 0, 0}, r2[4] = {0, 0, 1, 0};
    const GrMatrix stretched = Rows(r0, r1, r2);
    // Guards the premise: without this flag the test would pass without reaching the case it is
    // for.
    ASSERT_TRUE(stretched.flags & GR_MATRIX_NON_UNIFORM_SCALE);
    SetWorld(model, 0, stretched);
    AssertCapture capture;
    Update(cloth, model, 0);
    EXPECT_TRUE(capture.Reports().empty()) << "no point is mapped through the rigid inverse";
    const GrBound& b = C(cloth)->m_bound;
    EXPECT_NEAR(b.centre[0], 1, 1e-5);
    EXPECT_NEAR(b.centre[1], 0.5f, 1e-5);
    // The sheet is 3 high in world space, but its extent is 0.5 because the bound is expressed in
    // the anchor's unscaled coordinates.
    EXPECT_NEAR(b.m_boxExtent[1], 0.5f, 1e-5);
}

TEST_F(ClothTest, NormalsComeFromTheFrontTrianglesAndAreUnitWhenAsked) {
    // A flat strip in z = 0 facing +z: 10 vertices, 4 triangles.
    ClothSpec spec;
    // Even vertices lie at y = 0 and odd ones at y = 1. The triangles use vertices 0 to 5, which
    // leaves 6 to 9 without a face.
    for (unsigned i = 0; i < 5; ++i) {
        spec.positions.push_back({(float)i, 0, 0});
        spec.positions.push_back({(float)i, 1, 0});
    }
    spec.indices = {0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5};
    // Both passes are double sided; the second adds unit length, which is checked loosely, while
    // the first asks only for the right direction.
    for (uint32_t flags : {(uint32_t)GR_CLOTH_DOUBLE_SIDED, (uint32_t)(GR_CLOTH_DOUBLE_SIDED | GR_CLOTH_NORMALIZE)}) {
        spec.flags = flags;
        HGrCloth cloth = Cloth(spec);
        HGrModel model = Hang(cloth);
        Update(cloth, model, 0);
        const TArray<MathVec3>& n = C(cloth)->m_normals;
        for (unsigned i = 0; i < 6; ++i) {
            EXPECT_EQ(n.Data()[i].x, 0.0f);
            EXPECT_EQ(n.Data()[i].y, 0.0f);
            // The back copies would cancel every normal; only the front counts.
            if (flags & GR_CLOTH_NORMALIZE)
                EXPECT_NEAR(n.Data()[i].z, 1, 0.01) << i;
            else
                EXPECT_GT(n.Data()[i].z, 0) << i;
        }
        // Holds with normalizing on as well: a zero sum must stay zero and not turn into a NaN
        // through a division by its length.
        EXPECT_TRUE(Same(n.Data()[9], MathVec3{0, 0, 0})) << "in no triangle";
        EXPECT_TRUE(Same(C(cloth)->m_normalsPrev.Data()[0], MathVec3{0, 0, 0})) << "the step before: none";
    }
}

// ---- the fill ------------------------------------------------------------------------------------

TEST_F(ClothTest, DoubleSidedClothOutputsABackCopyWithReversedTriangles) {
    ClothSpec spec;
    for (unsigned i = 0; i < 5; ++i) {
        spec.positions.push_back({(float)i, 0, 0});
        spec.positions.push_back({(float)i, 1, 0});
    }
    spec.indices = {0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5};
    spec.flags = GR_CLOTH_DOUBLE_SIDED;
    spec.sets = 2;
    HGrCloth cloth = Cloth(spec);
    // Twice the 10 vertices and twice the 12 indices: the front half comes first, the back copy
    // after it.
    EXPECT_EQ(C(cloth)->GetVertexCount(), 20u);
    EXPECT_EQ(C(cloth)->GetIndexCount(), 24u);
    EXPECT_EQ(C(cloth)->GetVertexFvf(), (uint32_t)(GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(2)));
    HGrModel model = Hang(cloth);
    Update(cloth, model, 0);
    const Filled f = Fill(cloth, {Translate(0, 0, 0)});
    // 3 for the position, 3 for the normal and 2 for each of the two sets.
    ASSERT_EQ(f.stride, 10u);
    for (unsigned t = 0; t < 4; ++t) {
        // Back triangles start at index 12, run in reverse and name the copies 10 further on: (0,
        // 2, 1) becomes (11, 12, 10). Reversing flips the winding, so that they face the other
        // way.
        EXPECT_EQ(f.indices[12 + 3 * t], spec.indices[3 * t + 2] + 10);
        EXPECT_EQ(f.indices[12 + 3 * t + 1], spec.indices[3 * t + 1] + 10);
        EXPECT_EQ(f.indices[12 + 3 * t + 2], spec.indices[3 * t] + 10);
    }
    for (unsigned i = 0; i < 10; ++i) {
        EXPECT_TRUE(Same(f.Position(i + 10), f.Position(i))) << i;
        const MathVec3 n = f.Normal(i), back = f.Normal(i + 10);
        EXPECT_TRUE(Same(back, MathVec3{-n.x, -n.y, -n.z})) << i;
        for (unsigned k = 0; k < 2; ++k)
            for (unsigned side = 0; side < 2; ++side) {
                const unsigned v = i + 10 * side;
                // Set k starts at float 6 + 2k, and both sides share the coordinates: vertex 13,
                // the back copy of 3, has (4, 1.5) in set 1.
                EXPECT_EQ(f.vertices[v * 10 + 6 + 2 * k], (float)(i + k)) << "u of set " << k;
                EXPECT_EQ(f.vertices[v * 10 + 7 + 2 * k], 0.5f * (float)i) << "v of set " << k;
            }
    }
}

TEST_F(ClothTest, AFillHalfwayBetweenStepsOutputsTheMidpointThroughO) {
    HGrCloth cloth = Cloth(Hanging(1));
    HGrModel model = Hang(cloth);
    const GrMatrix anchor = Translate(5, 0, 0);
    SetWorld(model, 0, anchor);
    Update(cloth, model, 0);
    Update(cloth, model, 1, 1, {0, 0, -980}); // falling: previous and current differ
    const MathVec3 prev = Prev(cloth, 1), cur = P(cloth, 1);
    // Without movement between the steps any blend would give the same point, and the test would
    // show nothing.
    ASSERT_FALSE(Same(prev, cur));
    // Set by hand to half a step remaining, so the fill must weigh the previous and current
    // positions equally.
    C(cloth)->m_stepTime = GR_CLOTH_STEP / 2;
    // O = M0 I^-1 with I the anchor (it did not move): a shift of (-5, 10, 0).
    const GrMatrix m0 = Translate(0, 10, 0);
    const Filled f = Fill(cloth, {m0});
    EXPECT_TRUE(Near(f.Position(1), MathVec3{(prev.x + cur.x) / 2 - 5, (prev.y + cur.y) / 2 + 10, (prev.z + cur.z) / 2},
                     1e-5f));
    EXPECT_TRUE(Same(f.Position(0), Apply(m0, {0, 0, 0}))) << "locked: skinned by its group's matrix";
    // The count covers the cloth's two vertices, whose interpolated positions need room outside
    // the particle arrays.
    EXPECT_GE(GrClothGetScratchCount(), 2u);
}

TEST_F(ClothTest, SoftLockWeightsBlendFromSimulatedToSkinned) {
    const struct {
        float weight;
        // The blend is linear: weight 0.25 gives 2 + 0.25 x 10 = 4.5.
        float expectedX; // simulated x is 2 (the rest place), skinned x is 2 + 10
    } cases[] = {{0, 2}, {1, 12}, {0.25f, 4.5f}};
    for (const auto& c : cases) {
        ClothSpec spec;
        spec.positions = {{0, 0, 0}, {2, 0, 0}};
        spec.flags = GR_CLOTH_SOFT_LOCK;
        spec.groupCount = 2;
        // Vertex 1 belongs to group 1 although it is free; soft lock needs a group for each vertex
        // to have a skinned position to blend towards.
        spec.groups = {0, 1};
        HGrCloth cloth = Cloth(spec);
        GrClothSetSoftLock(cloth, 1, &c.weight);
        HGrModel model = Hang(cloth);
        Update(cloth, model, 0);
        // Group 0, the anchor, stays put, so the simulated position is unchanged; only the skinned
        // one moves, by 10.
        const Filled f = Fill(cloth, {Translate(0, 0, 0), Translate(10, 0, 0)});
        EXPECT_FLOAT_EQ(f.Position(1).x, c.expectedX) << c.weight;
    }
}

TEST_F(ClothTest, SoftLockWithoutItsWeightsDrawsTheSimulatedCloth) {
    ClothSpec spec;
    spec.positions = {{0, 0, 0}, {2, 0, 0}};
    spec.flags = GR_CLOTH_SOFT_LOCK;
    spec.groupCount = 2;
    spec.groups = {0, 1};
    HGrCloth cloth = Cloth(spec);
    // The flag is set but GrClothSetSoftLock is not called, so there is no weight array to read.
    // The result is the simulated 2, not the skinned 12, and no assertion is reported.
    HGrModel model = Hang(cloth);
    Update(cloth, model, 0);
    AssertCapture capture;
    const Filled f = Fill(cloth, {Translate(0, 0, 0), Translate(10, 0, 0)});
    EXPECT_TRUE(capture.Reports().empty());
    EXPECT_EQ(f.Position(1).x, 2.0f);
}

TEST_F(ClothTest, GoingFromLevel1ToLevel0RebuildsTheExtraVerticesFromTheirWeights) {
    ClothSpec spec;
    // Vertex 3 exists only in level 0. Its rest place is far from the others, so keeping it
    // instead of rebuilding the vertex would be noticed.
    spec.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {9, 9, 9}};
    spec.indices = {0, 1, 2, 1, 3, 2};
    HGrCloth cloth = Cloth(spec);
    const uint16_t lodIndices[3] = {0, 1, 2};
    // Three weights and three level 1 vertices for the one extra vertex: 0.5 of vertex 0 and 0.25
    // each of 1 and 2. With the anchor at z = 4 it comes out at (0.25, 0.25, 4).
    const float weights[3] = {0.5f, 0.25f, 0.25f};
    const uint16_t weightIndices[3] = {0, 1, 2};
    GrClothSetLodData(cloth, 3, 3, lodIndices, weights, weightIndices);
    EXPECT_EQ(C(cloth)->m_numLodLevels, 2u);
    GrClothSetLod(cloth, 1);
    EXPECT_EQ(C(cloth)->GetVertexCount(), 3u);
    EXPECT_EQ(C(cloth)->GetIndexCount(), 3u);
    HGrModel model = Hang(cloth);
    SetWorld(model, 0, Translate(0, 0, 4));
    Update(cloth, model, 0);
    // Taken before the switch, since P reads whichever level is in use.
    const MathVec3 p0 = P(cloth, 0), p1 = P(cloth, 1), p2 = P(cloth, 2);
    GrClothSetLod(cloth, 0);
    EXPECT_EQ(C(cloth)->m_lodLevel, 0u);
    EXPECT_EQ(C(cloth)->m_stepTime, 0.0f);
    // The normals follow the vertex count of the level: back from 3 to 4.
    EXPECT_EQ(C(cloth)->m_normals.Count(), 4u);
    const MathVec3 rebuilt = {0.5f * p0.x + 0.25f * p1.x + 0.25f * p2.x, 0.5f * p0.y + 0.25f * p1.y + 0.25f * p2.y,
                              0.5f * p0.z + 0.25f * p1.z + 0.25f * p2.z};
    EXPECT_TRUE(Same(P(cloth, 3), rebuilt));
    // The previous position gets the same value, so a rebuilt vertex starts without velocity.
    EXPECT_TRUE(Same(Prev(cloth, 3), rebuilt));
    EXPECT_TRUE(Same(P(cloth, 1), p1)) << "the shared vertices carry over";
    GrClothSetLod(cloth, 7);
    EXPECT_EQ(C(cloth)->m_lodLevel, 1u) << "levels beyond the last mean the last";
}

TEST_F(ClothTest, WithTheSwitchOffNothingStepsOrDraws) {
    HGrCloth cloth = Cloth(Hanging(2));
    HGrModel model = Hang(cloth);
    GrClothEnable(0);
    // Counts of zero are how the cloth keeps itself from being drawn: a caller sizing its buffers
    // by them has nothing to fill.
    EXPECT_EQ(C(cloth)->GetVertexCount(), 0u);
    EXPECT_EQ(C(cloth)->GetIndexCount(), 0u);
    SetWorld(model, 0, Translate(3, 0, 0));
    Update(cloth, model, 1);
    // If the reset were used up while the switch is off, the cloth would later swing from its old
    // place instead of being set down at the anchor.
    EXPECT_EQ(C(cloth)->m_reset, 1u) << "the pending reset waits too";
    EXPECT_TRUE(Same(P(cloth, 1), MathVec3{0, 0, -1}));
    GrClothEnable(1);
    // No time passes, yet this update steps, because the reset is still pending.
    Update(cloth, model, 0);
    EXPECT_TRUE(Same(P(cloth, 1), MathVec3{3, 0, -1}));
}

TEST_F(ClothTest, TheEightOutputsAreRegisteredAndNoneBeyondFourSets) {
    for (uint32_t back = 0; back < 2; ++back) {
        for (uint32_t sets = 1; sets <= 4; ++sets) {
            const GrClothOutput* o = GrClothOutputFind(sets, back);
            ASSERT_TRUE(o) << sets << " " << back;
            const MathVec3 p = {1, 2, 3}, n = {0, 0, 1};
            const float uvs[8] = {1, 2, 3, 4, 5, 6, 7, 8};
            // Six floats for position and normal, two per set, and one more holding -7 to catch a
            // write past the vertex.
            std::vector<float> dest(6 + 2 * sets + 1, -7.0f);
            o->Convert(dest.data(), &p, &n, uvs, 1);
            // Float 5 is the normal's z, negated for the back copy.
            EXPECT_EQ(dest[5], back ? -1.0f : 1.0f);
            // The coordinates are 1 to 8, so the last float written must be 2 x sets: 6 for three
            // sets. This catches a set that is skipped or read twice.
            EXPECT_EQ(dest[6 + 2 * sets - 1], (float)(2 * sets));
            EXPECT_EQ(dest[6 + 2 * sets], -7.0f) << "nothing past the vertex";
        }
        EXPECT_FALSE(GrClothOutputFind(5, back));
        EXPECT_FALSE(GrClothOutputFind(0, back));
    }
}

// ---- values from model files ---------------------------------------------------------------------

TEST_F(ClothTest, CreationRefusesWhatWouldIndexOutsideItsArrays) {
    const uint32_t zeroTransforms[1] = {0};
    const struct {
        const char* what;
        // Applied to a valid cloth of three vertices, so a row has a single reason to be refused
        // and the log text can be tied to it.
        std::function<void(ClothSpec*)> change;
        const uint32_t* groupTransformCounts;
        const char* log;
    } cases[] = {
        {"no texture set", [](ClothSpec* s) { s->sets = 0; }, nullptr, "0 texture coordinate sets"},
        {"five texture sets", [](ClothSpec* s) { s->sets = 5; }, nullptr, "5 texture coordinate sets"},
        {"an index at the vertex count",
         [](ClothSpec* s) {
             // The three vertices are 0 to 2, so 3 is the first index out of range.
             s->indices = {0, 1, 3};
         },
         nullptr, "names vertex 3"},
        {"an unfinished triangle",
         [](ClothSpec* s) {
             s->indices = {0, 1};
         },
         nullptr, "no triangle list"},
        {"more locked vertices than vertices", [](ClothSpec* s) { s->locked = 4; }, nullptr, "4 locked vertices"},
        {"no anchor", [](ClothSpec* s) { s->locked = 0; }, nullptr, "no anchor"},
        {"no vertex", [](ClothSpec* s) { s->positions.clear(); }, nullptr, "0 vertices"},
        {"a group that follows no transform", [](ClothSpec*) {}, zeroTransforms, "follows 0 transforms"},
    };
    for (const auto& c : cases) {
        ClothSpec spec = Hanging(2);
        c.change(&spec);
        s_log.clear();
        AssertCapture capture;
        const std::vector<float> records = Records(spec);
        // Called directly because Create would supply a valid transform table and no counts; here
        // the count array comes from the row and the table is null.
        HGrCloth cloth =
            GrClothCreate(spec.sets, (unsigned)spec.positions.size(), records.data(), (unsigned)spec.indices.size(),
                          spec.indices.data(), spec.locked, nullptr, 1, c.groupTransformCounts, 0, nullptr, spec.flags);
        EXPECT_FALSE(cloth) << c.what;
        EXPECT_TRUE(Logged(c.log)) << c.what;
        // Bad data must be refused through the log and a null handle, without an assertion report.
        EXPECT_TRUE(capture.Reports().empty()) << c.what;
    }
    // Soft lock gives every vertex a group, so no locked vertex is needed then.
    ClothSpec spec = Hanging(2);
    spec.locked = 0;
    spec.flags = GR_CLOTH_SOFT_LOCK;
    EXPECT_TRUE(Cloth(spec));
}

TEST_F(ClothTest, SetUpCallsDropOrRefuseBadEntries) {
    const struct {
        const char* what;
        std::function<void(HGrCloth)> call;
        const char* log;
        // Judges the state after the call. For some rows that is the unchanged cloth, for others
        // what remains once the bad entries are dropped.
        std::function<bool(CIGrCloth*)> unchanged;
    } cases[] = {
        {"a constraint beyond the vertices",
         [](HGrCloth h) {
             // The cloth has vertices 0 to 2: the pair (0, 1) is kept, and (1, 3) is dropped on
             // its own.
             const uint16_t pairs[4] = {0, 1, 1, 3};
             const float lengths[2] = {1, 1};
             GrClothSetConstraints(h, 0, 2, pairs, lengths);
         },
         "1 of 2 constraints", [](CIGrCloth* c) { return c->m_cps[0].m_constraints.Count() == 1; }},
        {"a constraint of length 0",
         [](HGrCloth h) {
             const uint16_t pairs[2] = {0, 1};
             const float length = 0;
             GrClothSetConstraints(h, 0, 1, pairs, &length);
         },
         "have no length", [](CIGrCloth* c) { return c->m_cps[0].m_constraints.Count() == 0; }},
        {"constraints of a level that does not exist",
         [](HGrCloth h) {
             const uint16_t pairs[2] = {0, 1};
             const float length = 1;
             // A cloth has level 0 only until GrClothSetLodData succeeds, so level 1 is refused
             // here and its array stays empty.
             GrClothSetConstraints(h, 1, 1, pairs, &length);
         },
         "level 1 of 1", [](CIGrCloth* c) { return c->m_cps[1].m_constraints.Count() == 0; }},
        {"a level 1 below the locked vertices",
         [](HGrCloth h) { GrClothSetLodData(h, 0, 0, nullptr, nullptr, nullptr); }, "level 1 of 0 vertices",
         [](CIGrCloth* c) { return c->m_numLodLevels == 1; }},
        {"a level 1 above level 0", [](HGrCloth h) { GrClothSetLodData(h, 4, 0, nullptr, nullptr, nullptr); },
         "level 1 of 4 vertices", [](CIGrCloth* c) { return c->m_numLodLevels == 1 && c->m_cps[1].m_count == 0; }},
        {"level 1 triangles beyond its vertices",
         [](HGrCloth h) {
             // Level 1 has 2 vertices, so (0, 1, 2) is dropped and (0, 1, 1) stays, leaving 3
             // indices. The level itself is accepted.
             const uint16_t indices[6] = {0, 1, 2, 0, 1, 1};
             const float weights[3] = {0.5f, 0.5f, 0};
             const uint16_t weightIndices[3] = {0, 1, 1};
             GrClothSetLodData(h, 2, 6, indices, weights, weightIndices);
         },
         "1 triangles of level 1", [](CIGrCloth* c) { return c->m_numLodLevels == 2 && c->m_ib[1].Count() == 3; }},
        {"a level 1 weight naming a vertex level 1 lacks",
         [](HGrCloth h) {
             const uint16_t indices[3] = {0, 1, 1};
             const float weights[3] = {0.5f, 0.5f, 1};
             // The third weight names vertex 2, but level 1 has only 0 and 1. Unlike a bad
             // triangle this refuses the whole level, as the extra vertex could not be rebuilt
             // without it.
             const uint16_t weightIndices[3] = {0, 1, 2};
             GrClothSetLodData(h, 2, 3, indices, weights, weightIndices);
         },
         "weight 2 names vertex 2 of 2",
         [](CIGrCloth* c) { return c->m_numLodLevels == 1 && c->m_lodWeights.Count() == 0; }},
        {"a second level 1",
         [](HGrCloth h) {
             const float weights[3] = {1, 0, 0};
             const uint16_t weightIndices[3] = {0, 0, 0};
             GrClothSetLodData(h, 2, 0, nullptr, weights, weightIndices);
             // The first call stands: level 1 keeps its 2 vertices and does not take the 3 given
             // here.
             GrClothSetLodData(h, 3, 0, nullptr, nullptr, nullptr);
         },
         "a second level", [](CIGrCloth* c) { return c->m_numLodLevels == 2 && c->m_cps[1].m_count == 2; }},
        {"soft lock without a group per vertex",
         [](HGrCloth h) {
             // The cloth was created without the soft-lock flag and so has groups for its locked
             // vertex only; the weights would have no skinned positions to blend with.
             const float weights[2] = {1, 1};
             GrClothSetSoftLock(h, 2, weights);
         },
         "locked vertices only",
         [](CIGrCloth* c) { return !(c->m_flags & GR_CLOTH_SOFT_LOCK) && c->m_softLock.Count() == 0; }},
        {"a collider of type 3",
         [](HGrCloth h) {
             const float p[3] = {0, 0, 0};
             GrClothAddCollider(h, 3, 0, p, p, 1);
         },
         "collider of type 3", [](CIGrCloth* c) { return c->m_colliders.Count() == 0; }},
    };
    for (const auto& c : cases) {
        HGrCloth cloth = Cloth(Hanging(2));
        s_log.clear();
        AssertCapture capture;
        c.call(cloth);
        EXPECT_TRUE(Logged(c.log)) << c.what;
        EXPECT_TRUE(c.unchanged(C(cloth))) << c.what;
        EXPECT_TRUE(capture.Reports().empty()) << c.what;
        HGrModel model = Hang(cloth);
        // Goes on to step and fill after the rejected call, since an entry dropped only halfway
        // would show up here rather than in the call itself. Four passes exercise the constraints
        // that were kept.
        Update(cloth, model, 0, 4);
        GrClothSetLod(cloth, 0);
        Fill(cloth, {Translate(0, 0, 0)});
        EXPECT_TRUE(capture.Reports().empty()) << c.what << ": stepping and filling afterwards";
    }

    // Soft-lock weights of the wrong count on a cloth with a group per vertex.
    ClothSpec spec = Hanging(2);
    spec.flags = GR_CLOTH_SOFT_LOCK;
    HGrCloth soft = Cloth(spec);
    s_log.clear();
    // Weights belong to the free vertices, of which there are 2. A wrong count stores nothing, not
    // even the part that would fit.
    const float weights[3] = {1, 1, 1};
    GrClothSetSoftLock(soft, 3, weights);
    EXPECT_TRUE(Logged("3 soft-lock weights for 2 free vertices"));
    EXPECT_EQ(C(soft)->m_softLock.Count(), 0u);
}

// A cloth anchored by groups alone has no locked vertex, so nothing else holds level 1
// above 0 vertices; going back to level 0 would rebuild the vertices from none.
TEST_F(ClothTest, ALevel1WithoutVerticesIsRefusedOnASoftLockedCloth) {
    ClothSpec spec = Hanging(2);
    spec.locked = 0;
    spec.flags = GR_CLOTH_SOFT_LOCK;
    spec.groups = {0, 0, 0};
    HGrCloth cloth = Cloth(spec);
    // Sized for the three vertices a level 1 of none would leave to rebuild, so the arrays are
    // present and the vertex count is the reason for refusal.
    const float weights[9] = {1, 0, 0, 1, 0, 0, 1, 0, 0};
    const uint16_t weightIndices[9] = {};
    s_log.clear();
    AssertCapture capture;
    GrClothSetLodData(cloth, 0, 0, nullptr, weights, weightIndices);
    EXPECT_TRUE(Logged("level 1 of 0 vertices"));
    EXPECT_EQ(C(cloth)->m_numLodLevels, 1u);
    HGrModel model = Hang(cloth);
    // Level 1 was refused, so this selects the last level there is, level 0, and the update must
    // work on its full set of particles.
    GrClothSetLod(cloth, 1);
    Update(cloth, model, 0.05f);
    GrClothSetLod(cloth, 0);
    // Three vertices of m_vertexSize bytes, counted in floats.
    EXPECT_EQ(Fill(cloth, {Translate(0, 0, 0)}).vertices.size(), 3u * C(cloth)->m_vertexSize / 4);
    EXPECT_TRUE(capture.Reports().empty());
}

TEST_F(ClothTest, IndicesBeyondTheModelAreSkippedForTheStepAndLoggedOnce) {
    const struct {
        const char* what;
        // One group for each of the two locked vertices; the first is the anchor's.
        std::vector<uint32_t> groups;
        unsigned bone;
        const char* log;
        // Without the anchor there is no frame to simulate in, so the step is skipped. A missing
        // target or collider bone costs only that one item.
        bool steps;
    } cases[] = {
        {"an anchor group the submodel lacks", {5, 0}, 0, "group index 5 is beyond the model's 1", false},
        {"a locked group the submodel lacks", {0, 7}, 0, "group index 7 is beyond the model's 1", true},
        {"a collider bone the model lacks", {0, 0}, 9, "collider bone 9 is beyond the model's 1", true},
    };
    for (const auto& c : cases) {
        ClothSpec spec;
        spec.positions = {{0, 0, 0}, {0, 1, 0}, {0.5f, 0, 0}};
        spec.locked = 2;
        spec.groups = c.groups;
        HGrCloth cloth = Cloth(spec);
        const float origin[3] = {0, 0, 0}, axis[3] = {0, 0, 1};
        GrClothAddCollider(cloth, GR_CLOTH_COLLIDER_SPHERE, c.bone, origin, axis, 1);
        HGrModel model = Hang(cloth);
        SetWorld(model, 0, Translate(1, 0, 0));
        s_log.clear();
        AssertCapture capture;
        Update(cloth, model, 0);
        // The second update meets the same bad index, so a message per step would be counted twice
        // below.
        Update(cloth, model, 1);
        // The reset is cleared by the first step that runs, so a reset still pending shows that
        // neither update stepped.
        EXPECT_EQ(C(cloth)->m_reset == 0, c.steps) << c.what;
        unsigned logged = 0;
        for (const std::string& line : s_log)
            logged += line.find(c.log) != std::string::npos ? 1 : 0;
        EXPECT_EQ(logged, 1u) << c.what;
        const Filled f = Fill(cloth, {Translate(1, 0, 0)});
        (void)f;
        EXPECT_TRUE(capture.Reports().empty()) << c.what;
        if (c.steps && c.groups[1] == 7) {
            // The rest place (0, 1, 0) moved by the anchor's (1, 0, 0).
            EXPECT_TRUE(Same(P(cloth, 1), MathVec3{1, 1, 0})) << "pinned to the anchor instead";
        }
    }
}

} // namespace GrClothTestLocal

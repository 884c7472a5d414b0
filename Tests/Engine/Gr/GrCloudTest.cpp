// Clouds: births along the emitter path and the skipping of births that would be
// dead, the five shapes and the order of the random draws against a reference over
// the same sequence, motion and obstacles, bounds, ramp tables, flipbooks, the fill
// into the back end's buffers, and the limits of model-file numbers.
#include "Tests/Engine/Gr/GrEffectTestUtil.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace GrCloudTestLocal {

namespace {

// Drives particle clouds through the public calls and checks the particles, emitters, tables and
// bounds inside the cloud object after each step. A test makes a cloud, gives it emitters or puts
// particles straight into its array, runs an update, then reads the array or fills vertex buffers
// from it. The tests on random births seed the engine's generator just before the update and
// repeat the draws on a reference with the same seed, so the order and number of draws matter as
// much as their values. Expected results are worked out beside the checks, mostly from times and
// sizes that floats hold exactly.
const GrRange kZero = {0, 0};
const GrRange kOne = {1, 1};
const float kNoVelocity[3] = {0, 0, 0};

class GrCloudTest : public GrEffectFixture {
protected:
    // The defaults keep hand calculation short: every birth lives exactly 1 s, the size is 1, and
    // no drag, force or gravity bends a path. A null handle is recorded as a failure but still
    // returned, so tests of refused creation call GrCloudCreate themselves.
    HGrCloud Cloud(GrRange lifetime = {1, 1}, uint32_t flags = 0, float size = 1, float drag = 0,
                   const float* force = nullptr, const float* gravity = nullptr) {
        HGrCloud cloud = KeepEffect(GrCloudCreate(0, size, force, gravity, drag, lifetime, 0, nullptr, flags));
        EXPECT_TRUE(cloud);
        return cloud;
    }
    using GrEffectFixture::Obj;
    // Declaring an Obj here would hide the fixture's overloads, so the using line above is needed
    // for the tests that also call Obj on a model.
    static CIGrCloud* Obj(HGrCloud cloud) { return IGrCloudDeref(cloud); }
    // Returns the new emitter's index, or -1 when the emitter is refused. With the default ranges
    // a birth has no velocity and stays where it was placed.
    static int Emitter(HGrCloud cloud, unsigned shape, float period, GrRange placement = kZero,
                       const float* velocity = kNoVelocity, GrRange inherit = kZero, GrRange outward = kZero,
                       GrRange random = kZero, GrRange mass = kOne) {
        return GrCloudAddEmitter(cloud, shape, period, placement, velocity, inherit, outward, random, mass);
    }
    // Passes a single switch, so it suits clouds with at most one emitter. The result says whether
    // particles exist after the step, which several tests use as the sign of life or death.
    static int Update(HGrCloud cloud, float dt, uint32_t switches = 1) {
        return GrCloudUpdate(cloud, dt, nullptr, 1, &switches);
    }
    // Zeroing the struct first leaves acceleration and variant at 0, so the particle moves by its
    // velocity alone. The default lifetime of 100 s outlasts the updates in these tests, so a
    // particle that vanishes was killed by something else.
    static GrCloudParticle Particle(const float p[3], const float v[3], float age = 0, float lifetime = 100) {
        GrCloudParticle pa = {};
        memcpy(pa.position, p, sizeof(pa.position));
        memcpy(pa.velocity, v, sizeof(pa.velocity));
        pa.inverseMass = 1;
        pa.age = age;
        pa.lifetime = lifetime;
        return pa;
    }
    // Bypasses the emitters and draws no random numbers. The bound does not know of the particle
    // until the next update.
    static void Put(HGrCloud cloud, const GrCloudParticle& pa) { ArrayAdd(&Obj(cloud)->m_particleArray, pa); }
    // The emitter's transform: rows 0 and 1 are axes 0 and 1, column 3 the position.
    static void Place(HGrCloud cloud, unsigned emitter, const GrMatrix& m) {
        // The emitter takes its matrix from the top of the world stack, so the matrix is loaded on
        // a pushed level and popped again, which leaves the stack as it was for the next caller.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformLoad(GR_TRANSFORM_WORLD, m);
        GrCloudSetEmitterTransform(cloud, emitter);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
};

void ExpectNear3(const float* actual, const float* expected, float tolerance, const std::string& what) {
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(actual[c], expected[c], tolerance) << what << " coordinate " << c;
}

// ---- births -------------------------------------------------------------------------------

TEST_F(GrCloudTest, ALongFirstUpdateBornsOnlyParticlesThatCanStillBeAlive) {
    HGrCloud cloud = Cloud({1, 1});
    ASSERT_EQ(0, Emitter(cloud, GR_CLOUD_SHAPE_BALL, 0.25f));
    // A new emitter starts with a full period on its clock, so 5 s make 5.25. Unskipped, that
    // would be 21 births; 17 periods are dropped because those particles would already be dead.
    EXPECT_TRUE(Update(cloud, 5));
    // T = 5.25 - round(4.25 / 0.25) x 0.25 = 1.0, then a birth every 0.25 s of it.
    std::vector<float> ages;
    for (const GrCloudParticle& pa : Obj(cloud)->m_particleArray)
        ages.push_back(pa.age);
    std::sort(ages.begin(), ages.end());
    // The four births come at clock values 1.0, 0.75, 0.5 and 0.25, and each is aged by what is
    // left after taking off one period: 0.75, 0.5, 0.25 and 0. Multiples of 0.25 are exact in a
    // float, so equality is a fair test.
    EXPECT_EQ((std::vector<float>{0, 0.25f, 0.5f, 0.75f}), ages);
    EXPECT_EQ(0.0f, Obj(cloud)->m_emitters[0].timeSinceBirth);
}

TEST_F(GrCloudTest, AnUpdateShorterThanThePeriodOnlyCountsTime) {
    HGrCloud cloud = Cloud({1, 1});
    Emitter(cloud, GR_CLOUD_SHAPE_BALL, 1);
    EXPECT_TRUE(Update(cloud, 0.5f)); // 1 + 0.5: one birth aged 0.5
    ASSERT_EQ(1u, Obj(cloud)->m_particleArray.Count());
    EXPECT_EQ(0.5f, Obj(cloud)->m_particleArray[0].age);
    Update(cloud, 0.25f); // 0.5 + 0.25 < 1
    EXPECT_EQ(1u, Obj(cloud)->m_particleArray.Count());
    EXPECT_EQ(0.75f, Obj(cloud)->m_emitters[0].timeSinceBirth);
    Update(cloud, 0.25f, 0); // switched off: no time counted for the emitter
    EXPECT_EQ(0.75f, Obj(cloud)->m_emitters[0].timeSinceBirth);
}

TEST_F(GrCloudTest, NoTimeChangesNothingAndSaysWhetherParticlesExist) {
    HGrCloud cloud = Cloud();
    Emitter(cloud, GR_CLOUD_SHAPE_BALL, 1);
    // An emitter alone does not make the result true; it reports particles, and none has been
    // born.
    EXPECT_FALSE(Update(cloud, 0));
    // The update is marked as done even though no time passed.
    EXPECT_EQ(1u, Obj(cloud)->m_updated);
    EXPECT_EQ(0u, Obj(cloud)->m_particleArray.Count());
    const float p[3] = {1, 2, 3}, v[3] = {4, 5, 6};
    Put(cloud, Particle(p, v, 0.5f));
    // The copies are compared byte by byte below, so even a change in a field this test does not
    // name would show.
    const GrCloudParticle before = Obj(cloud)->m_particleArray[0];
    const GrBound bound = Obj(cloud)->m_bound;
    // NaN fails every ordered comparison and infinity passes a test for being positive, so a plain
    // check for dt <= 0 would let both through to the ages and positions.
    for (float dt : {0.0f, -1.0f, std::nanf(""), INFINITY}) {
        EXPECT_TRUE(Update(cloud, dt)) << dt;
        EXPECT_EQ(0, memcmp(&before, &Obj(cloud)->m_particleArray[0], sizeof(before))) << dt;
        EXPECT_EQ(0, memcmp(&bound, &Obj(cloud)->m_bound, sizeof(bound))) << dt;
        // Still the full period the emitter was created with: neither a negative nor an infinite
        // step reached its clock.
        EXPECT_EQ(1.0f, Obj(cloud)->m_emitters[0].timeSinceBirth) << dt;
    }
}

// The emitter moves from the origin to (10, 0, 0) in one update: births lie on the
// Hermite curve at s = (dt - T) / dt and inherit its tangent.
TEST_F(GrCloudTest, BirthsFollowTheHermitePathBetweenUpdates) {
    // A lifetime of 10 s keeps the births of the first update alive through the second, so nothing
    // is removed and the new particles sit at the end of the array.
    HGrCloud cloud = Cloud({10, 10});
    Emitter(cloud, GR_CLOUD_SHAPE_BALL, 0.25f, kZero, kNoVelocity, {1, 1});
    const float r0[4] = {1, 0, 0, 0}, r1[4] = {0, 1, 0, 0}, r2[4] = {0, 0, 1, 0};
    Place(cloud, 0, MatrixRows(r0, r1, r2));
    Update(cloud, 1); // standing still: prev velocity stays 0
    // The full period on a fresh clock makes this update give five births, at 1.25, 1.0, 0.75, 0.5
    // and 0.25. The second one starts from 0 and gives four, so the count has to be taken here.
    const unsigned first = Obj(cloud)->m_particleArray.Count();
    const float t0[4] = {1, 0, 0, 10};
    Place(cloud, 0, MatrixRows(t0, r1, r2));
    Update(cloud, 1);
    const auto& particles = Obj(cloud)->m_particleArray;
    ASSERT_EQ(first + 4, particles.Count());
    // P(s) from 0 to 10 with tangents 0 and w x dt = 10.
    for (unsigned i = first; i < particles.Count(); ++i) {
        const GrCloudParticle& pa = particles[i];
        // With dt = 1 the curve parameter (dt - T) / dt is simply 1 - T: the oldest birth lies
        // nearest the start of the path.
        const float T = pa.age, s = 1 - T;
        const float s2 = s * s, s3 = s2 * s;
        // The start point and start tangent are 0, so two of the four Hermite terms drop out. At
        // age 0.5, s = 0.5 and p = 0.5 x 10 - 0.125 x 10 = 3.75.
        const float p = (-2 * s3 + 3 * s2) * 10 + (s3 - s2) * 10;
        // The derivative by s is also the velocity, since dt is 1. At s = 0.5 it is 1.5 x 10 -
        // 0.25 x 10 = 12.5.
        const float dp = (-6 * s2 + 6 * s) * 10 + (3 * s2 - 2 * s) * 10;
        EXPECT_NEAR(dp, pa.velocity[0], 1e-5f) << "age " << T;
        // After its birth the particle flies on along the tangent for its age: at age 0.5 that is
        // 3.75 + 12.5 x 0.5 = 10.
        EXPECT_NEAR(p + dp * T, pa.position[0], 1e-5f) << "age " << T;
    }
    // The stored velocity is the distance covered over the time, 10 units in 1 s, and becomes the
    // start tangent of the next update's curve.
    EXPECT_EQ(10.0f, Obj(cloud)->m_emitters[0].previousVelocity[0]);
}

// One birth per shape, from a seed, on an emitter turned 90 degrees about z and
// standing at (5, 6, 7); the reference draws from its own copy of the generator.
TEST_F(GrCloudTest, ShapesPlaceBirthsAsTheReferenceOverTheSameSequence) {
    // The axes are rows and the position is the last column, so axis 0 points along world y and
    // axis 1 along world -x. A shape that ignored the matrix or swapped the axes would land
    // elsewhere.
    const float r0[4] = {0, 1, 0, 5}, r1[4] = {-1, 0, 0, 6}, r2[4] = {0, 0, 1, 7};
    const GrMatrix m = MatrixRows(r0, r1, r2);
    const float c[3] = {5, 6, 7}, axis0[3] = {0, 1, 0}, axis1[3] = {-1, 0, 0};
    // The range {0, 0} must place the birth on the emitter without a draw, while {0, 2} must still
    // draw although its min is 0. The range {2, 2} covers equal ends.
    const struct {
        const char* name;
        unsigned shape;
        GrRange placement;
    } cases[] = {
        {"ring", GR_CLOUD_SHAPE_RING, {1, 3}},
        {"ring without a range", GR_CLOUD_SHAPE_RING, {0, 0}},
        {"line", GR_CLOUD_SHAPE_LINE, {1, 3}},
        {"rectangle", GR_CLOUD_SHAPE_RECTANGLE, {1, 3}},
        {"ball shell", GR_CLOUD_SHAPE_BALL, {1, 3}},
        {"ball of radius 2", GR_CLOUD_SHAPE_BALL, {0, 2}},
        {"ball of fixed radius", GR_CLOUD_SHAPE_BALL, {2, 2}},
    };
    for (const auto& k : cases) {
        HGrCloud cloud = Cloud({10, 10});
        Emitter(cloud, k.shape, 1, k.placement);
        Place(cloud, 0, m);
        // Seeding comes last before the update so that no draw made while creating or placing the
        // emitter can shift the sequence.
        RandomCrtSetSeed(7);
        // The clock reads 1 + 0.1, which gives one birth aged 0.1. It has no velocity, so its
        // position is still the point where it was placed.
        Update(cloud, 0.1f);
        ASSERT_EQ(1u, Obj(cloud)->m_particleArray.Count()) << k.name;
        const GrCloudParticle& pa = Obj(cloud)->m_particleArray[0];

        RefCrt ref(7);
        float d[3] = {0, 0, 0};
        const float min = k.placement.min, max = k.placement.max;
        // Both ends must be 0 to skip the draws; testing min alone would lose the ball of radius
        // 2.
        if (min != 0 || max != 0) {
            switch (k.shape) {
                case GR_CLOUD_SHAPE_RING: {
                    // The angle is drawn before the radius. Drawn the other way round, the same
                    // two numbers would give a different point.
                    const float theta = 2 * 3.1415927f * ref.U();
                    const float r = ref.Sample(min, max);
                    for (int a = 0; a < 3; ++a)
                        d[a] = r * (cosf(theta) * axis0[a] + sinf(theta) * axis1[a]);
                    break;
                }
                case GR_CLOUD_SHAPE_LINE: {
                    const float r = ref.Sample(min, max);
                    for (int a = 0; a < 3; ++a)
                        d[a] = r * axis0[a];
                    break;
                }
                case GR_CLOUD_SHAPE_RECTANGLE: {
                    // For a rectangle the two numbers are half sides, not the ends of a range: {1,
                    // 3} spans -3 to 3 along axis 0 and -1 to 1 along axis 1. Two draws are taken,
                    // axis 0 first.
                    const float u1 = ref.U(), u2 = ref.U();
                    for (int a = 0; a < 3; ++a)
                        d[a] = max * (2 * u1 - 1) * axis0[a] + min * (2 * u2 - 1) * axis1[a];
                    break;
                }
                default:
                    // The ball's vector is used as drawn, without turning it by the emitter's
                    // axes.
                    ref.Vector(min, max, d);
                    break;
            }
        }
        const float expected[3] = {c[0] + d[0], c[1] + d[1], c[2] + d[2]};
        ExpectNear3(pa.position, expected, 1e-5f, k.name);
        // Because it is drawn last, a matching variant also shows that the update took exactly as
        // many draws as the reference. The reference takes none for velocity, mass and lifetime,
        // whose ranges have equal ends here.
        EXPECT_EQ((uint32_t)(ref.Next() & 15), pa.variant) << k.name << ": the variant is the last draw";
    }
}

// Inherit, outward and random-velocity samples, then mass, lifetime and variant.
TEST_F(GrCloudTest, VelocityMassAndLifetimeAreDrawnInTheirOrder) {
    const float force[3] = {0, 0, 6}, gravity[3] = {0, -10, 0}, base[3] = {1, 2, 3};
    HGrCloud cloud = Cloud({1, 2}, 0, 1, 0.5f, force, gravity);
    // Every range has two different ends, so each sample uses up a draw and a swapped pair would
    // show in the results.
    Emitter(cloud, GR_CLOUD_SHAPE_LINE, 1, {1, 3}, base, {1, 2}, {2, 3}, {0.5f, 1}, {1, 3});
    const float r0[4] = {1, 0, 0, 0}, r1[4] = {0, 1, 0, 0}, r2[4] = {0, 0, 1, 0};
    Place(cloud, 0, MatrixRows(r0, r1, r2));
    RandomCrtSetSeed(99);
    Update(cloud, 0.1f);
    ASSERT_EQ(1u, Obj(cloud)->m_particleArray.Count());
    const GrCloudParticle& pa = Obj(cloud)->m_particleArray[0];

    RefCrt ref(99);
    const float r = ref.Sample(1, 3);
    const float d[3] = {r, 0, 0};
    // The value is thrown away, but the draw must be taken or each later sample would read its
    // predecessor's number.
    ref.Sample(1, 2); // inherit: the emitter stands still, so its tangent is 0
    const float out = ref.Sample(2, 3);
    float rv[3];
    ref.Vector(0.5f, 1, rv);
    const float mass = ref.Sample(1, 3);
    const float lifetime = ref.Sample(1, 2);
    const uint32_t variant = (uint32_t)ref.Next() & 15;
    float v[3], a[3], p[3];
    for (int c = 0; c < 3; ++c) {
        // The outward factor multiplies the offset from the emitter, so births farther out leave
        // faster: an offset of 2 with a factor of 2.5 adds 5.
        v[c] = base[c] + d[c] * out + rv[c];
        // Force is divided by the mass and gravity is not: with mass 2 the force of 6 gives 3
        // along z, while gravity stays -10 along y.
        a[c] = force[c] / mass + gravity[c];
        // Then one step of 0.1 s with drag 0.5.
        const float dv = (a[c] - 0.5f * v[c]) * 0.1f;
        // The position moves with the mean of the old and new velocity, so it has to be computed
        // before v takes dv. In the other order dv would count one and a half times.
        p[c] = d[c] + (v[c] + dv / 2) * 0.1f;
        v[c] += dv;
    }
    EXPECT_NEAR(1 / mass, pa.inverseMass, 1e-6f);
    EXPECT_NEAR(lifetime, pa.lifetime, 1e-6f);
    EXPECT_EQ(variant, pa.variant);
    // The stored acceleration holds force and gravity without the drag, which depends on the
    // velocity and is worked out in the step.
    ExpectNear3(pa.acceleration, a, 1e-5f, "acceleration");
    ExpectNear3(pa.velocity, v, 1e-5f, "velocity");
    ExpectNear3(pa.position, p, 1e-5f, "position");
}

// A surface emitter draws its submodel, then a vertex of it (in world space), then a
// vector of the placement range turned into the vertex normal's half space.
TEST_F(GrCloudTest, SurfaceBirthsSitOnTheSubmodelsVerticesOutsideTheirNormals) {
    // The members follow the order of the vertex format flags given below, position and then
    // normal, because the geoset is made from this memory as it lies.
    struct V {
        float p[3], n[3];
    } vertices[3] = {{{0, 0, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {0, 0, 1}}};
    const uint16_t indices[3] = {0, 1, 2};
    HGrGeoset geoset = GrGeosetCreate(3, GR_FVF_POSITION | GR_FVF_NORMAL, vertices, 3, indices, 0);
    ASSERT_TRUE(geoset);
    m_handles.push_back(geoset);
    HGrModel model = Model({{geoset, Material()}});
    // Shifting the model by 100 along x tells world positions from model positions: a birth at an
    // untransformed vertex would be off by 100.
    const float r0[4] = {1, 0, 0, 100}, r1[4] = {0, 1, 0, 0}, r2[4] = {0, 0, 1, 0};
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoad(GR_TRANSFORM_WORLD, MatrixRows(r0, r1, r2));
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);

    // With a placement of {0, 0} a birth sits on its vertex and no vector is drawn; with {1, 1} it
    // lies 1 away from it.
    for (GrRange placement : {kZero, GrRange{1, 1}}) {
        HGrCloud cloud = Cloud({10, 10});
        Emitter(cloud, GR_CLOUD_SHAPE_SURFACE, 0.5f, placement, kNoVelocity, kZero, {1, 1});
        const uint32_t submodel = 0;
        GrCloudSetEmitterModel(cloud, 0, model, 1, &submodel);
        RandomCrtSetSeed(3);
        Update(cloud, 0.9f); // T = 0.5 + 0.9: births aged 0.9 and 0.4
        const auto& particles = Obj(cloud)->m_particleArray;
        ASSERT_EQ(2u, particles.Count());
        RefCrt ref(3);
        // This draw is taken although there is one submodel to choose from, and it comes before
        // the first birth, not once for each.
        ref.Next(); // the submodel, once per update
        for (unsigned i = 0; i < 2; ++i) {
            const V& vertex = vertices[(unsigned)ref.Next() % 3];
            float d[3] = {0, 0, 0};
            if (placement.min != 0) {
                ref.Vector(placement.min, placement.max, d);
                // The normals are (0, 0, 1), so the sign of z alone tells the side. The whole
                // vector is negated, not just z: (0.6, 0, -0.8) becomes (-0.6, 0, 0.8).
                if (d[2] < 0)
                    for (float& x : d)
                        x = -x;
            }
            const float k = ref.Sample(1, 1); // outward: no draw
            const float T = particles[i].age;
            float expected[3];
            // The last term is the outward flight: the velocity is d x k, and the particle has
            // moved with it for its age.
            for (int c = 0; c < 3; ++c)
                expected[c] = vertex.p[c] + (c == 0 ? 100 : 0) + d[c] + d[c] * k * T;
            ExpectNear3(particles[i].position, expected, 1e-5f, "birth " + std::to_string(i));
            EXPECT_GE(particles[i].velocity[2], 0) << "outward from the surface";
            // The value is not compared here, but it stands between this birth and the next one's
            // vertex draw.
            ref.Next(); // variant
        }
    }
}

// ---- motion and obstacles ---------------------------------------------------------------------

// The plane z = 0 faces +z; each particle takes one step of 0.5 s without drag.
TEST_F(GrCloudTest, ObstaclesActOnParticlesThatCrossFromTheFront) {
    // Unhindered, (0, 0, 1) with velocity (2, 0, -4) ends at (1, 0, -1), crossing the plane after
    // 0.25 s at (0.5, 0, 0). Friction 0.5 halves the velocity for the other 0.25 s: reflected, it
    // is (1, 0, 2) and the end is (0.75, 0, 0.5). Stop leaves the particle at the crossing point
    // with no velocity.
    const struct {
        const char* name;
        uint32_t type;
        float friction;
        float p[3], v[3];
        bool alive;
        float endP[3], endV[3];
    } cases[] = {
        {"reflect", GR_CLOUD_OBSTACLE_REFLECT, 0, {0, 0, 1}, {2, 0, -4}, true, {1, 0, 1}, {2, 0, 4}},
        {"reflect with friction",
         GR_CLOUD_OBSTACLE_REFLECT,
         0.5f,
         {0, 0, 1},
         {2, 0, -4},
         true,
         {0.75f, 0, 0.5f},
         {1, 0, 2}},
        {"no reflection", GR_CLOUD_OBSTACLE_NO_REFLECTION, 0, {0, 0, 1}, {2, 0, -4}, true, {1, 0, -1}, {2, 0, -4}},
        {"no reflection with friction",
         GR_CLOUD_OBSTACLE_NO_REFLECTION,
         0.5f,
         {0, 0, 1},
         {2, 0, -4},
         true,
         {0.75f, 0, -0.5f},
         {1, 0, -2}},
        {"stop", GR_CLOUD_OBSTACLE_STOP, 0.5f, {0, 0, 1}, {2, 0, -4}, true, {0.5f, 0, 0}, {0, 0, 0}},
        {"kill", GR_CLOUD_OBSTACLE_KILL, 0, {0, 0, 1}, {2, 0, -4}, false, {}, {}},
        {"kill, starting behind", GR_CLOUD_OBSTACLE_KILL, 0, {0, 0, -1}, {0, 0, -4}, true, {0, 0, -3}, {0, 0, -4}},
        {"reflect, crossing from behind",
         GR_CLOUD_OBSTACLE_REFLECT,
         0,
         {0, 0, -1},
         {0, 0, 4},
         true,
         {0, 0, 1},
         {0, 0, 4}},
        {"kill, not reaching it", GR_CLOUD_OBSTACLE_KILL, 0, {0, 0, 3}, {0, 0, -4}, true, {0, 0, 1}, {0, 0, -4}},
        {"an unknown type", 4, 0, {0, 0, 1}, {2, 0, -4}, false, {}, {}},
    };
    const float plane[4] = {0, 0, 1, 0};
    for (const auto& k : cases) {
        HGrCloud cloud = Cloud();
        Put(cloud, Particle(k.p, k.v));
        GrCloudSetObstacles(cloud, 1, plane, &k.type, &k.friction);
        // The cloud has no emitter, so the result depends on this one particle.
        EXPECT_EQ(k.alive, Update(cloud, 0.5f) != 0) << k.name;
        // A dead particle has left the array, so there is no element 0 to read.
        if (!k.alive)
            continue;
        const GrCloudParticle& pa = Obj(cloud)->m_particleArray[0];
        ExpectNear3(pa.position, k.endP, 1e-6f, k.name);
        ExpectNear3(pa.velocity, k.endV, 1e-6f, k.name);
    }
}

// A kill plane takes only the particle that crosses it; the last particle takes the
// dead one's place and is not moved twice.
TEST_F(GrCloudTest, RemovalSwapsWithTheLastParticle) {
    HGrCloud cloud = Cloud();
    const float plane[4] = {0, 0, 1, 0};
    const uint32_t kill = GR_CLOUD_OBSTACLE_KILL;
    const float none = 0;
    GrCloudSetObstacles(cloud, 1, plane, &kill, &none);
    const float down[3] = {0, 0, -4}, still[3] = {0, 0, 0};
    const float a[3] = {1, 0, 1}, b[3] = {2, 0, 5}, c[3] = {3, 0, 5};
    // Two deaths in one update test the swap twice over: the first particle crosses the plane and
    // the last one outlives its 0.25 s, so a particle moved into a free place may itself be due
    // for removal.
    Put(cloud, Particle(a, down));
    Put(cloud, Particle(b, still));
    Put(cloud, Particle(c, down, 0, 0.25f)); // dies of age
    Update(cloud, 0.5f);
    const auto& particles = Obj(cloud)->m_particleArray;
    ASSERT_EQ(1u, particles.Count());
    EXPECT_EQ(2.0f, particles[0].position[0]);
    EXPECT_EQ(5.0f, particles[0].position[2]);
    // This particle stands still, so its age is what tells: 0 would mean it was skipped after the
    // swap, 1 that it was stepped twice.
    EXPECT_EQ(0.5f, particles[0].age);
}

TEST_F(GrCloudTest, BoundsHoldTheParticlesWidenedByTheirSizeOrReset) {
    HGrCloud cloud = Cloud({1, 1}, 0, 2);
    const float p[3] = {1, 2, 3}, still[3] = {0, 0, 0};
    Put(cloud, Particle(p, still));
    Update(cloud, 0.5f);
    // A reference, not a copy, so the checks further down see the bound of the latest update.
    const GrBound& bound = Obj(cloud)->m_bound;
    EXPECT_EQ(1.0f, bound.centre[0]);
    EXPECT_EQ(3.0f, bound.centre[2]);
    EXPECT_EQ(3.0f, bound.m_boxExtent[1]) << "1.5 x the size on every side";

    // With no particles left the bound is zero, as it is for one too far away.
    ArrayClear(&Obj(cloud)->m_particleArray);
    EXPECT_FALSE(Update(cloud, 0.5f));
    const GrBound zero = {};
    EXPECT_EQ(0, memcmp(&zero, &bound, sizeof(zero)));
    const float far[3] = {0, 2000000, 0};
    Put(cloud, Particle(p, still));
    Update(cloud, 0.5f);
    EXPECT_NE(0, memcmp(&zero, &bound, sizeof(zero)));
    // The particle at (1, 2, 3) is still there. One particle too far away is enough to reset the
    // bound of the whole cloud.
    Put(cloud, Particle(far, still));
    Update(cloud, 0.5f);
    EXPECT_EQ(0, memcmp(&zero, &bound, sizeof(zero)));
}

TEST_F(GrCloudTest, LifeTellsTheLongestRemainingLifeAndKeepsTheEmitters) {
    HGrCloud cloud = Cloud();
    EXPECT_EQ(0.0f, GrCloudGetLife(cloud));
    Emitter(cloud, GR_CLOUD_SHAPE_SURFACE, 1);
    const float p[3] = {0, 0, 0}, still[3] = {0, 0, 0};
    Put(cloud, Particle(p, still, 1, 3));
    Put(cloud, Particle(p, still, 2, 2.5f));
    // The remaining lives are 3 - 1 = 2 and 2.5 - 2 = 0.5. Asking for them leaves the emitter in
    // place, unlike GrCloudStop.
    EXPECT_EQ(2.0f, GrCloudGetLife(cloud));
    EXPECT_EQ(1u, Obj(cloud)->m_emitters.Count());
}

TEST_F(GrCloudTest, StopRemovesTheEmittersAndTellsTheLongestRemainingLife) {
    HGrCloud cloud = Cloud();
    EXPECT_EQ(0.0f, GrCloudStop(cloud));
    // One vertex used three times is enough: the geoset is there to give the model something to
    // hold, not to be drawn.
    const uint16_t indices[3] = {0, 0, 0};
    const float p[3] = {0, 0, 0};
    HGrGeoset geoset = GrGeosetCreate(1, GR_FVF_POSITION, p, 3, indices, 0);
    m_handles.push_back(geoset);
    HGrModel model = Model({{geoset, Material()}});
    // Counted before the emitter knows the model, so the checks measure just the emitter's own
    // reference: one taken when the model is set, one given back when the emitter is removed.
    const int32_t refs = Obj(model)->m_refCount;
    Emitter(cloud, GR_CLOUD_SHAPE_SURFACE, 1);
    const uint32_t submodel = 0;
    GrCloudSetEmitterModel(cloud, 0, model, 1, &submodel);
    EXPECT_EQ(refs + 1, Obj(model)->m_refCount);
    const float still[3] = {0, 0, 0};
    Put(cloud, Particle(p, still, 1, 3));
    Put(cloud, Particle(p, still, 0.5f, 4));
    Put(cloud, Particle(p, still, 2, 2.5f));
    // The remaining lives are 2, 3.5 and 0.5. The longest is in the middle of the array, so taking
    // the first or the last particle would fail.
    EXPECT_EQ(3.5f, GrCloudStop(cloud));
    EXPECT_EQ(0u, Obj(cloud)->m_emitters.Count());
    EXPECT_EQ(refs, Obj(model)->m_refCount);
    // After one more second the ages are 2, 1.5 and 3 against lifetimes of 3, 4 and 2.5, so two
    // particles are left.
    EXPECT_TRUE(Update(cloud, 1)) << "the particles live on";
}

// ---- ramps --------------------------------------------------------------------------------

TEST_F(GrCloudTest, OneColourKeyGivesOneEntryUntilATwoKeyScaleRampWidensIt) {
    HGrCloud cloud = Cloud({2, 2});
    const float times[2] = {0, 2};
    const uint32_t color = 0x80402010;
    GrCloudSetColorRamp(cloud, 1, times, &color);
    EXPECT_EQ(1u, Obj(cloud)->m_colorTable.Count());
    EXPECT_EQ(color, Obj(cloud)->m_colorTable[0]);
    // With a rate of 0 any age leads to entry 0, the one entry there is.
    EXPECT_EQ(0.0f, Obj(cloud)->m_rampRate);

    const float scales[2] = {1, 3};
    GrCloudSetScaleRamp(cloud, 2, times, scales);
    const unsigned n = 121; // floor(60 x 2) + 1
    // Both tables are read at the same rate, so the colour table has to grow to the length of the
    // scale table, repeating its one colour.
    ASSERT_EQ(n, Obj(cloud)->m_colorTable.Count());
    ASSERT_EQ(n, Obj(cloud)->m_scaleTable.Count());
    EXPECT_EQ(60.0f, Obj(cloud)->m_rampRate);
    for (unsigned j = 0; j < n; ++j)
        ASSERT_EQ(color, Obj(cloud)->m_colorTable[j]) << j;
    // Entry 60 is age 1, halfway between the keys at 0 and 2: (1 + 3) / 2 = 2.
    EXPECT_EQ(2.0f, Obj(cloud)->m_scaleTable[60]);
    EXPECT_EQ(3.0f, Obj(cloud)->m_size) << "the largest key sizes the bounds";

    // A single scale key needs no table. The size returns to 1, which here is both that key's
    // value and the size the cloud was made with.
    GrCloudSetScaleRamp(cloud, 1, times, scales);
    EXPECT_EQ(0u, Obj(cloud)->m_scaleTable.Count());
    EXPECT_EQ(1.0f, Obj(cloud)->m_size);
}

TEST_F(GrCloudTest, TablesHoldSixtyEntriesASecondUpTo256) {
    // The longest lifetime sets the length: 60 x 10 + 1 = 601 entries are cut to 256, and the rate
    // becomes 255 / 10 = 25.5 so that the last entry still falls on age 10.
    const struct {
        GrRange lifetime;
        unsigned entries;
        float rate;
    } cases[] = {
        {{5, 10}, 256, 25.5f}, // 601 capped
        {{1, 1}, 61, 60},
        {{0.5f, 0.5f}, 31, 60},
    };
    const float times[2] = {0, 1};
    const uint32_t colors[2] = {0, 0xFFFFFFFF};
    for (const auto& k : cases) {
        HGrCloud cloud = Cloud(k.lifetime);
        GrCloudSetColorRamp(cloud, 2, times, colors);
        EXPECT_EQ(k.entries, Obj(cloud)->m_colorTable.Count()) << k.lifetime.max;
        EXPECT_EQ(k.rate, Obj(cloud)->m_rampRate) << k.lifetime.max;
    }
}

// Each byte goes its own way and is truncated: a 32-bit interpolation would carry
// between channels and round.
TEST_F(GrCloudTest, ColourRampsInterpolateEachByteAndTruncate) {
    const float times[3] = {0.5f, 1.5f, 2};
    const uint32_t colors[3] = {0x00FF0080, 0xFF00FF01, 0x10101010};
    // At age 1.75 the bytes lie halfway between the second and third key: (255 + 16) / 2 = 135.5
    // gives 0x87, (0 + 16) / 2 = 8 gives 0x08, and (1 + 16) / 2 = 8.5 also gives 0x08.
    const struct {
        float age;
        uint32_t color;
    } cases[] = {
        {0, 0x00FF0080},     // before the first key: its value
        {0.5f, 0x00FF0080},  // at a key
        {1.0f, 0x7F7F7F40},  // halfway: 127.5, 127.5, 127.5, 64.5 each truncated
        {1.5f, 0xFF00FF01},  // at the next key
        {1.75f, 0x87088708}, // halfway to the third
        {5, 0x10101010},     // beyond the last key
    };
    for (const auto& k : cases)
        EXPECT_EQ(k.color, GrEffectRampColor(k.age, 3, times, colors)) << k.age;

    HGrCloud cloud = Cloud({2, 2}); // 60 entries a second: entry 60 is age 1, entry 30 age 0.5
    GrCloudSetColorRamp(cloud, 3, times, colors);
    EXPECT_EQ(0x7F7F7F40u, Obj(cloud)->m_colorTable[60]);
    EXPECT_EQ(0x00FF0080u, Obj(cloud)->m_colorTable[30]);
    EXPECT_EQ(0xFF00FF01u, Obj(cloud)->m_colorTable[90]);
}

// ---- the fill ------------------------------------------------------------------------------

TEST_F(GrCloudTest, QuadsFaceTheCameraWithTheirIndexPattern) {
    HGrCloud cloud = Cloud({1, 1}, GR_CLOUD_QUAD_GEOMETRY, 2);
    const float p[2][3] = {{1, 0, 0}, {0, 5, 0}}, still[3] = {0, 0, 0};
    Put(cloud, Particle(p[0], still));
    Put(cloud, Particle(p[1], still));
    // The cloud's matrix doubles and moves by (0, 0, 10); the view turns 90 degrees about x.
    const float m0[4] = {2, 0, 0, 0}, m1[4] = {0, 2, 0, 0}, m2[4] = {0, 0, 2, 10};
    const float v0[4] = {1, 0, 0, 0}, v1[4] = {0, 0, -1, 0}, v2[4] = {0, 1, 0, 0};
    const GrMatrix M = MatrixRows(m0, m1, m2), V = MatrixRows(v0, v1, v2);
    const EffectFill fill = FillEffect(Obj(cloud), &M, &V);
    ASSERT_EQ(8u, fill.vertices.size());
    ASSERT_EQ(12u, fill.indices.size());
    // Set because the positions already contain the cloud's matrix.
    EXPECT_EQ(1u, fill.transformed);
    // The 4 is the squared length of a row of the cloud's matrix, which scales by 2. Using
    // FastSqrt here as well keeps its rounding out of the comparison.
    const float sigma = FastSqrt(4), size = 2;
    const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (unsigned i = 0; i < 2; ++i) {
        // The particle's centre goes through the cloud's matrix first: (1, 0, 0) becomes (2, 0,
        // 10). The corners are then laid around that point.
        const float c[3] = {2 * p[i][0], 2 * p[i][1], 2 * p[i][2] + 10};
        for (unsigned k = 0; k < 4; ++k) {
            const GrEffectVertex& v = fill.vertices[4 * i + k];
            // Back in view space the corner is (+-sigma / 2, +-sigma / 2, 0) x size.
            const float d[3] = {v.position[0] - c[0], v.position[1] - c[1], v.position[2] - c[2]};
            // This multiplies the offset by the rows of the view matrix: row 1 is (0, 0, -1) and
            // row 2 is (0, 1, 0). A third component of 0 means the quad is parallel to the screen.
            const float inView[3] = {d[0], -d[2], d[1]};
            const float expected[3] = {corners[k][0] * sigma / 2 * size, corners[k][1] * sigma / 2 * size, 0};
            ExpectNear3(inView, expected, 1e-5f, "corner " + std::to_string(k));
            EXPECT_EQ(0xFFFFFFFFu, v.color);
            EXPECT_EQ(uv[k][0], v.uv[0]);
            EXPECT_EQ(uv[k][1], v.uv[1]);
        }
    }
    // Each quad is two triangles, 0 1 3 and 3 1 2, sharing the edge from corner 1 to corner 3. The
    // second particle adds 4 to each index.
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 3, 3, 1, 2, 4, 5, 7, 7, 5, 6}), fill.indices);
}

TEST_F(GrCloudTest, TrianglesHoldTheTextureSquareAndHaveNoIndices) {
    HGrCloud cloud = Cloud({1, 1}, 0, 1);
    const float p[3] = {1, 2, 3}, still[3] = {0, 0, 0};
    Put(cloud, Particle(p, still));
    EXPECT_EQ(3u, Obj(cloud)->GetVertexCount());
    EXPECT_EQ(0u, Obj(cloud)->GetIndexCount());
    const EffectFill fill = FillEffect(Obj(cloud));
    const float s = FastSqrt(1);
    // The triangle is just large enough for the unit texture square: at v = 0 its sides pass
    // through u = 0 and u = 1, and at v = 1 it reaches from -0.5 to 1.5. The top corner is 1.5
    // sizes from the centre, which is the margin the bounds allow.
    const float expected[3][5] = {
        {1, 2 + 1.5f * s, 3, 0.5f, -1}, {1 + s, 2 - 0.5f * s, 3, 1.5f, 1}, {1 - s, 2 - 0.5f * s, 3, -0.5f, 1}};
    for (unsigned k = 0; k < 3; ++k) {
        ExpectNear3(fill.vertices[k].position, expected[k], 1e-6f, "corner " + std::to_string(k));
        EXPECT_EQ(expected[k][3], fill.vertices[k].uv[0]);
        EXPECT_EQ(expected[k][4], fill.vertices[k].uv[1]);
    }
}

TEST_F(GrCloudTest, TurnedQuadsUseTheCircleTableFromTheVariant) {
    HGrCloud cloud = Cloud({1, 1}, GR_CLOUD_TURNED_QUADS, 3);
    // Asking for turned quads brings the quad geometry flag with it, though the caller did not
    // pass it.
    EXPECT_EQ(GR_CLOUD_TURNED_QUADS | GR_CLOUD_QUAD_GEOMETRY, Obj(cloud)->m_flags);
    const float p[3] = {0, 0, 0}, still[3] = {0, 0, 0};
    GrCloudParticle pa = Particle(p, still);
    pa.variant = 13;
    Put(cloud, pa);
    const float m0[4] = {2, 0, 0, 0}, m1[4] = {0, 2, 0, 0}, m2[4] = {0, 0, 2, 0};
    const GrMatrix M = MatrixRows(m0, m1, m2);
    const EffectFill fill = FillEffect(Obj(cloud), &M);
    // The corners are a quarter turn apart, 4 of the 16 entries, starting at the variant and
    // wrapping: 13, 17 - 16 = 1, 5 and 9.
    const unsigned entries[4] = {13, 1, 5, 9};
    for (unsigned k = 0; k < 4; ++k) {
        const float* e = GrCloudCircleEntry(entries[k]);
        // The table entry is scaled by the matrix, about 2 here, and by the size of 3.
        const float expected[3] = {FastSqrt(4) * e[0] * 3, FastSqrt(4) * e[1] * 3, 0};
        ExpectNear3(fill.vertices[k].position, expected, 1e-6f, "corner " + std::to_string(k));
    }
}

TEST(GrCloudCircle, TheTableToSixDecimals) {
    for (unsigned k = 0; k < 16; ++k) {
        const double a = 22.5 * k * 3.14159265358979323846 / 180;
        const float* e = GrCloudCircleEntry(k);
        // Entry 14 holds 0.353554, while rounding half the cosine of 315 degrees gives 0.353553.
        // The comparison is exact, so this entry is listed on its own.
        const double x = k == 14 ? 0.353554 : std::round(0.5 * cos(a) * 1e6) / 1e6;
        const double y = std::round(-0.5 * sin(a) * 1e6) / 1e6;
        EXPECT_EQ((float)x, e[0]) << k;
        EXPECT_EQ((float)(y == 0 ? 0 : y), e[1]) << k;
    }
}

// Frame (start + round(fps x age)) mod count of the table that begins at start.
TEST_F(GrCloudTest, FlipbookFramesAdvanceWithAge) {
    HGrCloud cloud = Cloud({1, 1});
    // The sheet is 4 by 4 cells; the table starts at cell 2 and holds 4 frames, the cells 2, 3, 4
    // and 5, played at 10 a second.
    GrCloudSetFlipbook(cloud, 4, 4, 2, 4, 10);
    EXPECT_TRUE(Obj(cloud)->m_flags & GR_CLOUD_QUAD_GEOMETRY);
    const float p[3] = {0, 0, 0}, still[3] = {0, 0, 0};
    for (float age : {0.0f, 0.1f, 0.2f, 0.3f})
        Put(cloud, Particle(p, still, age));
    const EffectFill fill = FillEffect(Obj(cloud));
    // At age 0 the index is (2 + 0) mod 4 = 2, which is cell 4. At age 0.2 it is (2 + 2) mod 4 =
    // 0, which is cell 2: the start counts in the index as well as in the table.
    const unsigned frames[4] = {4, 5, 2, 3}; // table entries 2, 3, 0, 1
    for (unsigned i = 0; i < 4; ++i) {
        // Cells run along a row first: cell 5 is column 1 of row 1, so its corner is at (0.25,
        // 0.25).
        const float u0 = (float)(frames[i] % 4) / 4, v0 = (float)(frames[i] / 4) / 4;
        const float uv[4][2] = {{u0, v0}, {u0 + 0.25f, v0}, {u0 + 0.25f, v0 + 0.25f}, {u0, v0 + 0.25f}};
        for (unsigned k = 0; k < 4; ++k) {
            EXPECT_EQ(uv[k][0], fill.vertices[4 * i + k].uv[0]) << "particle " << i << " corner " << k;
            EXPECT_EQ(uv[k][1], fill.vertices[4 * i + k].uv[1]) << "particle " << i << " corner " << k;
        }
    }
}

TEST_F(GrCloudTest, ColourAndSizeComeFromTheTablesAtTheParticlesAge) {
    HGrCloud cloud = Cloud({1, 1}, GR_CLOUD_QUAD_GEOMETRY, 1);
    const float times[2] = {0, 1};
    const uint32_t colors[2] = {0xFF000000, 0xFF0000FF};
    const float scales[2] = {2, 4};
    GrCloudSetColorRamp(cloud, 2, times, colors);
    GrCloudSetScaleRamp(cloud, 2, times, scales);
    const float p[3] = {0, 0, 0}, still[3] = {0, 0, 0};
    Put(cloud, Particle(p, still, 0.5f));
    // The half-colour flag halves each byte of the table's colour and truncates: 0xFF becomes 0x7F
    // and 0x7F becomes 0x3F. The size must be the same in both passes.
    for (uint32_t extra : {0u, GR_EFFECT_EXTRA_HALF_COLOR}) {
        const EffectFill fill = FillEffect(Obj(cloud), nullptr, nullptr, extra);
        // Entry round(0.5 x 60) = 30: colour 0xFF00007F, size 3.
        EXPECT_EQ(extra ? 0x7F00003Fu : 0xFF00007Fu, fill.vertices[0].color);
        EXPECT_EQ(-FastSqrt(1) / 2 * 3, fill.vertices[0].position[0]);
        EXPECT_EQ(FastSqrt(1) / 2 * 3, fill.vertices[0].position[1]);
    }
}

TEST_F(GrCloudTest, DepthSortOrdersTheParticlesBackToFront) {
    HGrCloud cloud = Cloud();
    const float still[3] = {0, 0, 0};
    // NaN compares false with everything, which breaks the ordering a sort relies on. The test
    // asks that such a particle end up last and leave the order of the others intact.
    for (float z : {1.0f, 3.0f, 2.0f, std::nanf("")}) {
        const float p[3] = {0, 0, z};
        Put(cloud, Particle(p, still));
    }
    FillEffect(Obj(cloud));
    EXPECT_EQ(1.0f, Obj(cloud)->m_particleArray[0].position[2]) << "no sort without the flags";
    FillEffect(Obj(cloud), nullptr, nullptr, 0x40000);
    // The sort rearranges the cloud's own particle array, not a copy, so the new order stays after
    // the fill.
    const auto& particles = Obj(cloud)->m_particleArray;
    EXPECT_EQ(3.0f, particles[0].position[2]);
    EXPECT_EQ(2.0f, particles[1].position[2]);
    EXPECT_EQ(1.0f, particles[2].position[2]);
    EXPECT_TRUE(std::isnan(particles[3].position[2]));
}

// What the back end pulls through slots 10 to 13 by DDI id is the fill with the
// view of the draw's snapshot.
TEST_F(GrCloudTest, TheBackEndPullsTheFillThroughTheDynamicGeometrySlots) {
    const float eye[3] = {3, 4, -10}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    // The view must be set before the snapshot is taken, since the back end is given the
    // snapshot's id and not a matrix.
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    HGrCloud cloud = Cloud({1, 1}, GR_CLOUD_QUAD_GEOMETRY, 2);
    const float p[2][3] = {{1, 0, 0}, {0, 5, 0}}, still[3] = {0, 0, 0};
    Put(cloud, Particle(p[0], still));
    Put(cloud, Particle(p[1], still));
    const uint32_t id = Obj(cloud)->m_id;
    GrViewSnapshot* snapshot = GrViewGetCurrent();
    EXPECT_EQ(GR_CLOUD_VERTEX_FVF, DdiDynGetVertexFvf(id));
    // Asserted rather than expected, because the buffers below are made for exactly these counts.
    ASSERT_EQ(8u, DdiDynGetVertexCount(id));
    ASSERT_EQ(12u, DdiDynGetIndexCount(id));
    std::vector<GrEffectVertex> vertices(8);
    std::vector<uint16_t> indices(12);
    GrMatrix identity;
    GrMatrixIdentity(&identity);
    uint32_t transformed = 0;
    DdiDynOutput(8, vertices.data(), GR_CLOUD_VERTEX_FVF, 12, indices.data(), id, snapshot->m_id, &identity,
                 &transformed, 0);
    EXPECT_EQ(1u, transformed);
    // The same cloud is filled directly with the same two matrices, so the buffers have to agree
    // byte for byte.
    const EffectFill direct = FillEffect(Obj(cloud), &identity, &snapshot->m_view);
    EXPECT_EQ(0, memcmp(direct.vertices.data(), vertices.data(), 8 * sizeof(GrEffectVertex)));
    EXPECT_EQ(direct.indices, indices);
    // Both particles lie at z = 0, and vertices 0 and 1 are the two upper corners of one quad.
    // They differ in z because the eye stands off to the side; facing straight along z they would
    // be equal.
    EXPECT_NE(vertices[0].position[2], vertices[1].position[2]) << "turned toward the eye, not the z axis";
}

// ---- limits ---------------------------------------------------------------------------------

TEST_F(GrCloudTest, QuadsBeyond16384ParticlesAreNotDrawn) {
    HGrCloud cloud = Cloud({1, 1}, GR_CLOUD_QUAD_GEOMETRY);
    const float p[3] = {0, 0, 0}, still[3] = {0, 0, 0};
    for (int i = 0; i < 20000; ++i)
        Put(cloud, Particle(p, still));
    // Indices have 16 bits, and 16384 quads of 4 vertices use up the 65536 values. The particles
    // beyond that stay in the array but get no vertices.
    EXPECT_EQ(4u * 16384, Obj(cloud)->GetVertexCount());
    EXPECT_EQ(6u * 16384, Obj(cloud)->GetIndexCount());
    const EffectFill fill = FillEffect(Obj(cloud));
    EXPECT_EQ(65535, *std::max_element(fill.indices.begin(), fill.indices.end()));
    // The last quad drawn is number 16383, so its first index is 4 x 16383 = 65532.
    EXPECT_EQ(65532, fill.indices[fill.indices.size() - 6]);
}

TEST_F(GrCloudTest, FlipbooksWithoutCellsOrFramesAreRefused) {
    // The cell counts are divisors in the texture coordinates and the frame count is the modulus
    // of the frame index, so a 0 in any of them cannot be used.
    const struct { unsigned x, y, count; } cases[] = {{0, 4, 4}, {4, 0, 4}, {4, 4, 0}};
    for (const auto& k : cases) {
        // Cleared for each case, or the message of the first would satisfy the checks of the
        // others.
        s_log.clear();
        HGrCloud cloud = Cloud();
        GrCloudSetFlipbook(cloud, k.x, k.y, 0, k.count, 10);
        EXPECT_TRUE(Logged("flipbook")) << k.x << " " << k.y << " " << k.count;
        EXPECT_EQ(nullptr, Obj(cloud)->m_flipbook);
        EXPECT_EQ(0u, Obj(cloud)->m_flags) << "still triangles";
        const float p[3] = {0, 0, 0}, still[3] = {0, 0, 0};
        Put(cloud, Particle(p, still));
        // The first vertex of a triangle has u = 0.5, while a quad would begin at 0.
        EXPECT_EQ(0.5f, FillEffect(Obj(cloud)).vertices[0].uv[0]);
    }
}

// Below 1/60 s a table has one entry, age 0: its value is the ramp's at age 0.
TEST_F(GrCloudTest, AShortLifetimeBakesOneEntryAtAgeZero) {
    // floor(60 x 0.01) + 1 = 1 entry. Its age of 0 lies before the first key at 0.5, so it takes
    // that key's colour.
    HGrCloud cloud = Cloud({0.01f, 0.01f});
    const float times[2] = {0.5f, 1};
    const uint32_t colors[2] = {0x11223344, 0xFFFFFFFF};
    GrCloudSetColorRamp(cloud, 2, times, colors);
    ASSERT_EQ(1u, Obj(cloud)->m_colorTable.Count());
    EXPECT_EQ(0x11223344u, Obj(cloud)->m_colorTable[0]);
    EXPECT_EQ(0.0f, Obj(cloud)->m_rampRate);
}

TEST_F(GrCloudTest, ModelFileNumbersThatMeanNothingAreLoggedNeverAsserted) {
    // Has to exist before the first case and outlive the last, as its reports are checked after
    // the loop.
    AssertCapture capture;
    // The flag tells a value that is logged and then used from one that makes the call fail.
    const struct {
        const char* name;
        const char* logged;
        bool refused;
    } cases[] = {
        {"lifetime min above max", "range.min <= range.max", false},
        {"lifetime min 0", "particleLifetime.min > 0", true},
        {"period 0", "period > 0", true},
        {"mass min 0", "particleMass.min > 0", true},
        {"shape 5", "emitter shape 5", true},
        {"obstacle type 4", "No valid case for switch variable 'obstacle->type'", false},
    };
    for (const auto& k : cases) {
        s_log.clear();
        const std::string name = k.name;
        bool refused = false;
        if (name == "lifetime min above max") {
            HGrCloud cloud = Cloud({2, 1});
            refused = !cloud;
            Emitter(cloud, GR_CLOUD_SHAPE_BALL, 0.1f);
            RandomCrtSetSeed(5);
            Update(cloud, 1);
            for (const GrCloudParticle& pa : Obj(cloud)->m_particleArray)
                EXPECT_TRUE(pa.lifetime >= 1 && pa.lifetime <= 2) << "the range used as given";
        } else if (name == "lifetime min 0") {
            // Calls the library directly, because the Cloud helper would count the null handle as
            // a failure.
            refused = !GrCloudCreate(0, 1, nullptr, nullptr, 0, {0, 1}, 0, nullptr, 0);
        } else if (name == "obstacle type 4") {
            HGrCloud cloud = Cloud();
            const float plane[4] = {0, 0, 1, 0}, p[3] = {0, 0, 1}, v[3] = {0, 0, -4}, f = 0;
            const uint32_t type = 4;
            Put(cloud, Particle(p, v));
            GrCloudSetObstacles(cloud, 1, plane, &type, &f);
            EXPECT_FALSE(Update(cloud, 0.5f)) << "the particle dies";
        } else {
            HGrCloud cloud = Cloud();
            const unsigned shape = name == "shape 5" ? 5u : (unsigned)GR_CLOUD_SHAPE_BALL;
            const float period = name == "period 0" ? 0 : 1;
            const GrRange mass = name == "mass min 0" ? GrRange{0, 1} : kOne;
            // A refused emitter returns -1 and must not leave an entry behind, which the count
            // below confirms.
            refused = Emitter(cloud, shape, period, kZero, kNoVelocity, kZero, kZero, kZero, mass) == -1;
            EXPECT_EQ(refused ? 0u : 1u, Obj(cloud)->m_emitters.Count());
        }
        EXPECT_EQ(k.refused, refused) << k.name;
        EXPECT_TRUE(Logged(k.logged)) << k.name;
    }
    EXPECT_TRUE(capture.Reports().empty());
}

// Without vertices (none in use, or geometry that is not a geoset) a surface emitter
// gives birth on its path.
TEST_F(GrCloudTest, ASurfaceWithoutVerticesEmitsOnThePath) {
    // A geoset with no vertices is still a valid handle, so the emitter has a real submodel and
    // nothing in it to choose from.
    HGrGeoset empty = GrGeosetCreate(0, GR_FVF_POSITION | GR_FVF_NORMAL, nullptr, 0, nullptr, 0);
    ASSERT_TRUE(empty);
    m_handles.push_back(empty);
    HGrModel model = Model({{empty, Material()}});
    HGrCloud cloud = Cloud({10, 10});
    // The placement range {1, 1} would move a birth 1 unit from a vertex. The exact positions
    // checked below show that it is not applied when there is no vertex.
    Emitter(cloud, GR_CLOUD_SHAPE_SURFACE, 1, {1, 1});
    const uint32_t submodels[2] = {0, 7}; // 7: beyond the model, logged
    GrCloudSetEmitterModel(cloud, 0, model, 2, submodels);
    EXPECT_TRUE(Logged("submodel 7"));
    const float r0[4] = {1, 0, 0, 4}, r1[4] = {0, 1, 0, 5}, r2[4] = {0, 0, 1, 6};
    Place(cloud, 0, MatrixRows(r0, r1, r2));
    // Several updates give the random choice of submodel more than one chance to meet each entry
    // of the list. With a lifetime of 10 s none dies, so the last particle in the array is a birth
    // of the latest update.
    for (int i = 0; i < 4; ++i) {
        Update(cloud, 1);
        const GrCloudParticle& pa = Obj(cloud)->m_particleArray[Obj(cloud)->m_particleArray.Count() - 1];
        EXPECT_EQ(4.0f, pa.position[0]);
        EXPECT_EQ(6.0f, pa.position[2]);
    }
}

TEST_F(GrCloudTest, EmittersReserveRoomForWhatTheyCanKeepAlive) {
    HGrCloud cloud = Cloud({1, 2});
    Emitter(cloud, GR_CLOUD_SHAPE_BALL, 0.5f);   // trunc(2 / 0.5) + 1 = 5
    Emitter(cloud, GR_CLOUD_SHAPE_BALL, 0.001f); // 2001, at most 128
    // The longest lifetime, 2 s, counts. The emitters' shares add up to 133, and the array may
    // hold more because its growth can round up.
    EXPECT_GE(Obj(cloud)->m_particleArray.Alloc(), 5u + 128u);
}

} // namespace

} // namespace GrCloudTestLocal

// Streaks: emitter arguments, births on the curve with their age, fading and removal
// from the old end, progress by distance, the ring that never overflows, bounds, and
// the fill with its colours, texture coordinates and indices.
#include "Engine/Gr/GrStreakLocal.h"
#include "Tests/Engine/Gr/GrTestFixture.h"

#include <cmath>
#include <limits>
#include <vector>

namespace GrStreakTestLocal {

namespace {

// Drives streaks through the public operations and compares the resulting drop rings, fills and
// bounds with values worked out by hand. A test normally adds an emitter, feeds it time steps with
// the two edge points A and B, then reads the emitter's ring or fills buffers and checks the
// vertices and indices. Updates build on each other, because the time left since the last birth
// and the earlier points carry over, so their order matters. Where a ring state is hard to reach
// by updates, a hand-filled emitter is updated directly.
class StreakTest : public GrTest {
protected:
    void TearDown() override {
        // The streaks must go before the base teardown, which resets the hooks and the id table
        // under any object still alive.
        for (HGrStreak s : m_streaks)
            HandleClose(s);
        GrTest::TearDown();
    }
    HGrStreak Streak() {
        HGrStreak s = GrStreakCreate(0);
        EXPECT_TRUE(s);
        m_streaks.push_back(s);
        return s;
    }
    static CIGrStreak* S(HGrStreak s) { return IGrStreakDeref(s); }
    // The array holds pointers to emitters, and the index is not checked here, so the emitter must
    // have been added first.
    static GrStreakEmitter* E(HGrStreak s, unsigned e) { return S(s)->m_emitters.Data()[e]; }
    // The operation wants each point followed by its velocity (A, velocity of A, B, velocity of
    // B), while this helper takes both points first so that the velocities can default to zero.
    static void Update(HGrStreak s, unsigned e, float dt, MathVec3 a, MathVec3 b, MathVec3 va = {0, 0, 0},
                       MathVec3 vb = {0, 0, 0}) {
        const float pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z};
        const float qa[3] = {va.x, va.y, va.z}, qb[3] = {vb.x, vb.y, vb.z};
        GrStreakUpdateEmitter(s, e, dt, pa, qa, pb, qb);
    }

    struct Filled {
        std::vector<GrStreakVertex> vertices;
        std::vector<uint16_t> indices;
    };
    // The buffers are sized to exactly the counts the streak reports, so one vertex or index too
    // many would land outside them. The extra bits go to the fill as its last argument.
    static Filled Fill(HGrStreak s, uint32_t extra = 0) {
        CIGrStreak* p = S(s);
        Filled f;
        f.vertices.resize(p->GetVertexCount());
        f.indices.resize(p->GetIndexCount());
        // Starts at a value other than 0, so the check below shows that the fill really wrote its
        // answer.
        uint32_t transformed = 7;
        p->OutputVertices(p->GetVertexCount(), f.vertices.data(), p->GetVertexFvf(), p->GetIndexCount(),
                          f.indices.data(), nullptr, nullptr, &transformed, extra);
        EXPECT_EQ(transformed, 0u);
        return f;
    }

    std::vector<HGrStreak> m_streaks;
};

// An emitter of its own with a hand-filled ring (oldest first).
struct OwnEmitter {
    OwnEmitter(float lifeTime, float period, unsigned capacity) {
        e.lifeTime = lifeTime;
        e.dropPeriod = period;
        e.capacity = capacity;
        e.drops = ring.data();
        ring.resize(capacity);
        // Resizing may move the storage, so the pointer the emitter works with has to be taken
        // after it.
        e.drops = ring.data();
        // The ring is filled by hand, so the next update must treat it as history instead of
        // starting afresh. A test that leaves the ring empty sets this back to 1.
        e.firstUpdate = 0;
    }
    // Writes behind the newest drop, wrapping at the capacity. There is no check for a full ring,
    // so push at most as many drops as the capacity.
    void Push(float fade) {
        GrStreakDrop& d = e.drops[(e.oldest + e.m_count++) % e.capacity];
        d = GrStreakDrop{};
        d.fade = fade;
    }
    std::vector<GrStreakDrop> ring;
    GrStreakEmitter e;
};

} // namespace

TEST_F(StreakTest, TheFirstUpdateLeavesTwoInterpolatedDropsAndTheTip) {
    HGrStreak s = Streak();
    ASSERT_EQ(GrStreakAddEmitter(s, 1, 0.05f, 1, 0), 0);
    EXPECT_EQ(E(s, 0)->capacity, 23u) << "ceil(1 / 0.05) + 3";
    const MathVec3 a = {1, 2, 3}, b = {1, 2, 4}, va = {10, 0, 0};
    Update(s, 0, 0.1f, a, b, va);
    const GrStreakEmitter* e = E(s, 0);
    ASSERT_EQ(e->m_count, 3u);
    // Each drop is an edge of two vertices, and each gap between neighbours takes six indices: 3
    // drops give 6 vertices, and 2 gaps give 12 indices.
    EXPECT_EQ(S(s)->GetVertexCount(), 6u);
    EXPECT_EQ(S(s)->GetIndexCount(), 12u);
    // Ages 0.05 and 0 on a curve whose history is the first point: each drop sits at
    // A moved by its age.
    EXPECT_FLOAT_EQ(e->At(0).fade, 0.95f);
    EXPECT_FLOAT_EQ(e->At(0).a.x, 1 + 10 * 0.05f);
    EXPECT_FLOAT_EQ(e->At(0).path, 0.05f);
    EXPECT_FLOAT_EQ(e->At(1).fade, 1);
    EXPECT_FLOAT_EQ(e->At(1).a.x, 1);
    EXPECT_EQ(e->At(2).fade, 1.0f) << "the tip";
    EXPECT_EQ(e->At(2).a.x, 1.0f);
    EXPECT_EQ(e->At(2).b.z, 4.0f);
}

TEST_F(StreakTest, BirthsLieOnTheCurveThroughTheLastPoints) {
    HGrStreak s = Streak();
    GrStreakAddEmitter(s, 10, 0.5f, 1, 0);
    Update(s, 0, 0.25f, {0, 0, 0}, {0, 1, 0}); // tip only
    Update(s, 0, 0.25f, {1, 0, 0}, {1, 1, 0}); // T = 0.5: one birth with s = 1, at the new A
    // The pointer is kept across the next update, which changes the emitter in place.
    const GrStreakEmitter* e = E(s, 0);
    ASSERT_EQ(e->m_count, 3u) << "the first tip stays as a drop, one birth, the new tip";
    EXPECT_FLOAT_EQ(e->At(1).a.x, 1);
    Update(s, 0, 1.0f, {2, 0, 0}, {2, 1, 0}); // two births: s = 0.5 and 1
    // Halfway along the curve from (0) through (1) to (2): c = 0.75/4 - 0.25/8.
    const float sHalf = 0.5f, c = 0.75f * sHalf * sHalf - 0.25f * sHalf * sHalf * sHalf;
    // With s = 0.5, c is 0.15625 and the weights of the points 0, 1 and 2 are -0.09375, 0.6875 and
    // 0.40625. They add up to 1 and give 1.5. At s = 1 the weights become 0, 0 and 1, so that
    // birth lies on the newest point.
    const float expected = 0 * (c - sHalf / 2) + 1 * (1 - 2 * c) + 2 * (c + sHalf / 2);
    // Only the first tip stays as a drop. The tip of the second update is replaced, so the three
    // drops become five: first tip, one old birth, two new births, new tip.
    ASSERT_EQ(e->m_count, 5u);
    EXPECT_FLOAT_EQ(e->At(2).a.x, expected);
    EXPECT_FLOAT_EQ(e->At(3).a.x, 2);
}

TEST_F(StreakTest, ADropWhoseSuccessorFadesOutGoesAndTheOldestSurvivorEndsAtZero) {
    // A period of 10 against a step of 0.1 keeps births out, so only fading, removal and the tip's
    // replacement act on the ring.
    OwnEmitter own(1, 10, 8);
    for (float fade : {0.05f, 0.1f, 0.6f, 1.0f})
        own.Push(fade); // the last is the previous tip
    // The step takes 0.1 off each fade: 0.05 falls below 0, 0.1 reaches 0 and 0.6 becomes 0.5. The
    // first drop goes because its successor has reached 0 as well; the second stays because its
    // own successor is still visible.
    GrStreakEmitterUpdate(&own.e, 0.1f, {0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 0});
    ASSERT_EQ(own.e.m_count, 3u);
    EXPECT_EQ(own.e.At(0).fade, 0.0f) << "faded to exactly 0, not below";
    EXPECT_FLOAT_EQ(own.e.At(1).fade, 0.5f);
    EXPECT_EQ(own.e.At(2).fade, 1.0f) << "the new tip";
    // Removal moves the start of the ring forward and leaves the surviving drops in their slots.
    EXPECT_EQ(own.e.oldest, 1u);
}

TEST_F(StreakTest, ByDistanceAStillPointAgesNothingAndDropsNothing) {
    HGrStreak s = Streak();
    // The period and the distance moved below are exact in binary, so 0.25 / 0.0625 is exactly 4
    // and no birth hangs on rounding.
    GrStreakAddEmitter(s, 1, 0.0625f, 1, GR_STREAK_BY_DISTANCE);
    // The first update has no earlier point to measure from, so it leaves just the tip, although
    // 0.5 s would span eight periods if they were counted in time.
    Update(s, 0, 0.5f, {0, 0, 0}, {0, 1, 0}, {1, 0, 0});
    Update(s, 0, 0.5f, {0.25f, 0, 0}, {0.25f, 1, 0}); // moved 0.25: four births
    const unsigned count = E(s, 0)->m_count;
    const float fade = E(s, 0)->At(0).fade;
    // Each of these steps lasts three lifetimes, so counting time instead of distance would fade
    // the whole streak out.
    for (int i = 0; i < 5; ++i)
        Update(s, 0, 3.0f, {0.25f, 0, 0}, {0.25f, 1, 0});
    EXPECT_EQ(E(s, 0)->m_count, count);
    EXPECT_EQ(E(s, 0)->At(0).fade, fade);
    EXPECT_EQ(count, 6u) << "the first tip, four births, the tip";
}

TEST_F(StreakTest, TheFillColoursAndMapsEachDrop) {
    HGrStreak s = Streak();
    GrStreakAddEmitter(s, 1, 0.25f, 2, 0);                      // fading, texture slides with the tip
    GrStreakAddEmitter(s, 1, 0.25f, 2, GR_STREAK_OPAQUE);       // opaque
    GrStreakAddEmitter(s, 1, 0.25f, 2, GR_STREAK_PATH_TEXTURE); // texture fixed to the path
    const uint32_t color = 0x80FF4020;
    for (unsigned e = 0; e < 3; ++e) {
        GrStreakSetColor(s, e, &color);
        // 0.1 s is less than a period and leaves only the tip. The next 0.5 s bring the sum to
        // 0.6, which gives two births and leaves 0.1 over.
        Update(s, e, 0.1f, {0, 0, 0}, {0, 1, 0});
        Update(s, e, 0.5f, {1, 0, 0}, {1, 1, 0});
    }
    const GrStreakEmitter* e0 = E(s, 0);
    ASSERT_EQ(e0->m_count, 4u) << "the first tip, two births, the tip";
    const Filled f = Fill(s);
    ASSERT_EQ(f.vertices.size(), 24u);
    for (unsigned e = 0; e < 3; ++e) {
        const GrStreakEmitter* em = E(s, e);
        // The tip lies beyond the last birth by the part of a period not yet used up, here 0.5 +
        // 0.1 = 0.6.
        const float tipPath = em->pathLength + em->sinceDrop;
        for (unsigned i = 0; i < 4; ++i) {
            const GrStreakDrop& d = em->At(i);
            // Every emitter has 4 drops and so 8 vertices, with A at the even place and B at the
            // odd one.
            const GrStreakVertex& va = f.vertices[e * 8 + 2 * i];
            const GrStreakVertex& vb = f.vertices[e * 8 + 2 * i + 1];
            EXPECT_EQ(va.position[0], d.a.x);
            EXPECT_EQ(vb.position[1], d.b.y);
            EXPECT_EQ(va.uv[1], 0.0f);
            EXPECT_EQ(vb.uv[1], 1.0f);
            EXPECT_EQ(va.uv[0], vb.uv[0]);
            // The opaque emitter ignores both the fade and the alpha of its colour. The others
            // scale the colour's alpha of 0x80 and round down: a fade of 0.65 gives 83.2 and so
            // 83.
            const uint32_t alpha = e == 1 ? 0xFFu : (uint32_t)floorf(d.fade * 0x80);
            EXPECT_EQ(va.color, (alpha << 24) | 0xFF4020) << e << " " << i;
            if (e == 2)
                EXPECT_FLOAT_EQ(va.uv[0], d.path / 1 * 2) << "on the path";
            else
                EXPECT_FLOAT_EQ(va.uv[0], (d.path - tipPath) / 1 * 2 + 1);
        }
        EXPECT_EQ(f.vertices[e * 8 + 6].uv[0], e == 2 ? tipPath * 2 : 1.0f) << "the tip";
    }
    // Halved colours for draws that ask for them.
    const Filled half = Fill(s, 0x2000);
    // Vertex 14 is the tip of the opaque emitter, coloured 0xFFFF4020. The shift pushes the lowest
    // bit of each channel into the top of the next, and the mask removes it.
    EXPECT_EQ(half.vertices[14].color, (f.vertices[14].color >> 1) & 0x7F7F7F7F);
    EXPECT_EQ(half.vertices[14].color, 0x7F7F2010u);

    // Two quads per gap, each emitter after the last vertex of the one before.
    std::vector<uint16_t> expected;
    // Each emitter has three gaps, each drawn as two triangles; the first one gives 0, 2, 3 and 0,
    // 3, 1. No quad joins vertex 7 to 8, which would tie two emitters together.
    for (uint16_t first : {0, 8, 16})
        for (uint16_t v = first; v < first + 6; v += 2)
            expected.insert(expected.end(),
                            {v, (uint16_t)(v + 2), (uint16_t)(v + 3), v, (uint16_t)(v + 3), (uint16_t)(v + 1)});
    EXPECT_EQ(f.indices, expected);
}

TEST_F(StreakTest, ADropPastItsLifetimeHasNoAlphaRatherThanAWrappedOne) {
    HGrStreak s = Streak();
    GrStreakAddEmitter(s, 1, 0.25f, 1, 0);
    Update(s, 0, 0.1f, {0, 0, 0}, {0, 1, 0});
    // Set straight in the ring, with no update afterwards that could fade or remove the drop
    // before the fill.
    E(s, 0)->At(0).fade = -0.5f;
    EXPECT_EQ(Fill(s).vertices[0].color >> 24, 0u);
    E(s, 0)->At(0).fade = 7;
    EXPECT_EQ(Fill(s).vertices[0].color >> 24, 0xFFu);
}

TEST_F(StreakTest, WithBit1TheTextureStaysOnThePath) {
    for (uint32_t flags : {0u, (uint32_t)GR_STREAK_PATH_TEXTURE}) {
        HGrStreak s = Streak();
        GrStreakAddEmitter(s, 1, 0.25f, 1, flags);
        Update(s, 0, 0.1f, {0, 0, 0}, {0, 1, 0});
        Update(s, 0, 0.3f, {1, 0, 0}, {1, 1, 0});
        // Vertex 0 belongs to the same drop in both fills, since after 0.4 s of a 1 s lifetime the
        // oldest one is still there. The last step moves the tip on by 0.1, so the sliding
        // coordinate falls by about 0.1.
        const float before = Fill(s).vertices[0].uv[0];
        Update(s, 0, 0.1f, {2, 0, 0}, {2, 1, 0});
        const float after = Fill(s).vertices[0].uv[0];
        if (flags)
            EXPECT_EQ(after, before) << "fixed to the path";
        else
            EXPECT_LT(after, before) << "slides with the tip";
    }
}

TEST_F(StreakTest, AFullRingGivesUpItsOldestDropAndIsNeverOverrun) {
    // A ring of 3 asked for five births and the tip: the newest three stay.
    OwnEmitter own(100, 0.01f, 3);
    // The ring is empty here, so this update has to be a first one.
    own.e.firstUpdate = 1;
    GrStreakEmitterUpdate(&own.e, 0.05f, {1, 0, 0}, {0, 0, 0}, {1, 1, 0}, {0, 0, 0});
    EXPECT_EQ(own.e.m_count, 3u);
    EXPECT_EQ(own.e.At(2).fade, 1.0f) << "the tip is the newest";
    EXPECT_FLOAT_EQ(own.e.At(1).path, own.e.pathLength);

    // Through the operations: a tiny period kept full over many updates of every size.
    HGrStreak s = Streak();
    ASSERT_EQ(GrStreakAddEmitter(s, 1, 0.001f, 1, 0), 0);
    // The steps range from a tenth of a period through exactly one lifetime to millions of
    // lifetimes, mixed so that a full ring meets both tiny and huge steps.
    const float steps[] = {0.016f, 0.5f, 3.0f, 1e-4f, 1.0f, 1000.0f, 0.0017f, 2e6f, 0.033f};
    float x = 0;
    for (int round = 0; round < 50; ++round)
        for (float dt : steps) {
            x += 0.1f;
            Update(s, 0, dt, {x, 0, 0}, {x, 1, 0}, {1, 0, 0}, {1, 0, 0});
            ASSERT_LE(E(s, 0)->m_count, E(s, 0)->capacity);
            ASSERT_EQ(S(s)->GetVertexCount(), 2 * E(s, 0)->m_count);
            Fill(s); // every vertex and index stays inside the buffers (sanitizer build)
        }
}

TEST_F(StreakTest, AStepFarBeyondTheLifetimeOwesOneLifetimeOfDropsAtMost) {
    // 1 s over a lifetime of 1e-20 leaves 6e-8 after taking whole periods off in
    // single precision: far more than a period of 3e-21 can ever take off again.
    HGrStreak s = Streak();
    // 1e-20 / 3e-21 rounds up to 4, so the ring has room for 7 drops.
    ASSERT_EQ(GrStreakAddEmitter(s, 1e-20f, 3e-21f, 1, 0), 0);
    Update(s, 0, 1, {0, 0, 0}, {0, 1, 0});
    Update(s, 0, 1, {1, 0, 0}, {1, 1, 0});
    const GrStreakEmitter* e = E(s, 0);
    EXPECT_LE(e->m_count, e->capacity);
    // A remainder left at 6e-8 would stand for about 2e13 periods, each owed as a birth in the
    // next step.
    EXPECT_LT(e->sinceDrop, e->dropPeriod);
}

TEST_F(StreakTest, BoundsUniteTheEmittersOrResetWithoutDrops) {
    HGrStreak s = Streak();
    // A radius other than 0 is planted first, so the zero below can only come from the update.
    S(s)->m_bound.m_sphereRadius = 5;
    GrStreakUpdateBounds(s);
    EXPECT_EQ(S(s)->m_bound.m_sphereRadius, 0.0f) << "no emitter: a zero bound";
    GrStreakAddEmitter(s, 1, 0.25f, 1, 0);
    GrStreakAddEmitter(s, 1, 0.25f, 1, 0);
    S(s)->m_bound.m_sphereRadius = 5;
    GrStreakUpdateBounds(s);
    EXPECT_EQ(S(s)->m_bound.m_sphereRadius, 0.0f) << "emitters without drops";
    Update(s, 0, 0.1f, {0, 0, 0}, {0, 1, 0});
    // Each emitter holds just its tip, so the box runs from (0, 0, 0) to (4, 1, 2). Its centre is
    // (2, 0.5, 1), and the extent is half the width, 2.
    Update(s, 1, 0.1f, {4, 0, 0}, {4, 0, 2});
    GrStreakUpdateBounds(s);
    const GrBound& b = S(s)->m_bound;
    EXPECT_FLOAT_EQ(b.centre[0], 2);
    EXPECT_FLOAT_EQ(b.centre[1], 0.5f);
    EXPECT_FLOAT_EQ(b.centre[2], 1);
    EXPECT_FLOAT_EQ(b.m_boxExtent[0], 2);
}

TEST_F(StreakTest, UnusableEmitterArgumentsAreRefusedWithALogLine) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* what;
        float lifeTime, period;
        // Part of the expected log line: one text for values that are not positive numbers,
        // another for too many drops. An endless lifetime is positive and so fails only at the
        // count.
        const char* log;
    } cases[] = {
        {"a period of 0", 1, 0, "refused"},
        {"a negative period", 1, -0.1f, "refused"},
        {"no period", 1, nan, "refused"},
        {"a lifetime of 0", 0, 0.1f, "refused"},
        {"no lifetime", nan, 0.1f, "refused"},
        {"an endless lifetime", inf, 0.1f, "drops beside"},
        {"more drops than 32 bits hold", 1e30f, 1e-10f, "drops beside"},
        {"more drops than 16-bit indices reach", 1, 1.0f / 40000, "drops beside"},
    };
    for (const auto& c : cases) {
        HGrStreak s = Streak();
        s_log.clear();
        // Shows that a refusal is only logged and raises no assertion report.
        AssertCapture capture;
        EXPECT_EQ(GrStreakAddEmitter(s, c.lifeTime, c.period, 1, 0), -1) << c.what;
        EXPECT_TRUE(Logged(c.log)) << c.what;
        EXPECT_TRUE(capture.Reports().empty()) << c.what;
        EXPECT_EQ(S(s)->m_emitters.Count(), 0u) << c.what;
    }
    // The limit counts every emitter of the object.
    HGrStreak s = Streak();
    // About 20,003 drops make some 40,006 vertices, which 16-bit indices can reach. A second
    // emitter of that size would bring the object to about 80,000, past 65,536, although it would
    // fit alone.
    EXPECT_EQ(GrStreakAddEmitter(s, 1, 1.0f / 20000, 1, 0), 0);
    EXPECT_EQ(GrStreakAddEmitter(s, 1, 1.0f / 20000, 1, 0), -1);
}

} // namespace GrStreakTestLocal

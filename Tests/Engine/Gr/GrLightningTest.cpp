// Lightning: targets and their limit, the source timers, target choice and the order
// of the random draws of a bolt against a reference over the same sequence, the
// midpoint displacement, ageing with reused point buffers, moving endpoints, the
// colour table, the fill into the back end's buffers, and the limits of model-file
// numbers.
#include "Tests/Engine/Gr/GrEffectTestUtil.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace GrLightningTestLocal {

namespace {

// With a range of 0 to 0 an endpoint gets no random offset, so bolts start and end exactly on the
// given positions whatever the generator returns.
const GrRange kZero = {0, 0};
const float kLeft[3] = {-100, 0, 0};
const float kRight[3] = {100, 0, 0};

class GrLightningTest : public GrEffectFixture {
protected:
    // The defaults give a straight bolt: one segment, no jitter and amplitude 0. The parameter
    // order is not that of GrLightningCreate, which takes the segment count after the jitter rate
    // and the amplitude after the half width, so check both lists when adding a parameter.
    HGrLightning Lightning(unsigned segments = 1, GrRange lifetime = {1, 1}, float jitterRate = 0, float amplitude = 0,
                           uint32_t flags = 0, float scroll = 0, float textureLength = 1, float halfWidth = 1) {
        HGrLightning lightning = KeepEffect(
            GrLightningCreate(0, lifetime, jitterRate, segments, scroll, textureLength, halfWidth, amplitude, flags));
        // EXPECT rather than ASSERT, because gtest's fatal assertions return void and do not
        // compile in a function that returns a value.
        EXPECT_TRUE(lightning);
        return lightning;
    }
    using GrEffectFixture::Obj;
    // The using declaration above keeps the base class's Obj overloads visible; this declaration
    // alone would hide them by name.
    static CIGrLightning* Obj(HGrLightning lightning) { return IGrLightningDeref(lightning); }
    // A source that fires on the next update of dt > 0 (its timer at its period).
    static int ReadySource(HGrLightning lightning, float period, uint32_t targetMask, const float* at = kLeft,
                           unsigned shape = 2, GrRange range = kZero) {
        const int index = GrLightningAddSource(lightning, shape, period, range, at, targetMask);
        // A source fires only when its timer is strictly above the period, hence the need for dt >
        // 0. Period 1 and dt 0.5 give 1.5, one bolt and 0.5 left. A dt above the period fires more
        // than once.
        Obj(lightning)->m_sources[index].timer = period;
        return index;
    }
    // Target indices come in the order of m_bolts, so a comparison also fixes the number of bolts.
    static std::vector<unsigned> Targets(HGrLightning lightning) {
        std::vector<unsigned> out;
        for (const GrLightningBolt& bolt : Obj(lightning)->m_bolts)
            out.push_back(bolt.target);
        return out;
    }
};

// ---- targets and firing -------------------------------------------------------------------

TEST_F(GrLightningTest, ThirtyTwoTargetsFitTheMasksAndAThirtyThirdIsRefused) {
    HGrLightning lightning = Lightning();
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(i, GrLightningAddTarget(lightning, 2, kZero, kRight));
    // Each target owns one bit of a 32-bit mask, which is why the limit is 32: a thirty-third
    // would have no bit.
    EXPECT_EQ(0xFFFFFFFFu, Obj(lightning)->m_targetBits);
    // The refusal has to appear in the log and nowhere else; the capture shows at the end that no
    // assert was reported.
    AssertCapture capture;
    EXPECT_EQ(-1, GrLightningAddTarget(lightning, 2, kZero, kRight));
    EXPECT_TRUE(Logged("m_targets.Count() < 32"));
    EXPECT_EQ(32u, Obj(lightning)->m_targets.Count());
    EXPECT_TRUE(capture.Reports().empty());
    // The highest target can still be hit.
    ReadySource(lightning, 1, 0x80000000u);
    // The third argument switches sources on by bit, the fourth allows targets by bit. A source
    // can hit only targets present both in its own mask and in the fourth argument. Here one bit
    // is left, so the result does not depend on the seed.
    GrLightningUpdate(lightning, 0.5f, 1, 0xFFFFFFFF);
    EXPECT_EQ((std::vector<unsigned>{31}), Targets(lightning));
}

TEST_F(GrLightningTest, ASourceFiresEachTimeItsTimerExceedsThePeriod) {
    // The case that just reaches the period uses 0.125 and 0.25, which are exact in binary, so no
    // rounding can push the timer past the period. The cases starting at 0.1 are inexact, hence
    // the tolerance on the timer below.
    const struct {
        float timer, dt;
        unsigned bolts;
        float timerAfter;
    } cases[] = {
        {0.1f, 0.5f, 2, 0.1f},      // 0.6 -> 0.35 -> 0.1
        {0.125f, 0.125f, 0, 0.25f}, // reaching the period exactly fires nothing
        {0.125f, 0.25f, 1, 0.125f}, // 0.375 -> 0.125
        {0.1f, 3.0f, 4, 0.1f},      // 3 s count as 1: 1.1 -> ... -> 0.1
    };
    for (const auto& k : cases) {
        HGrLightning lightning = Lightning();
        GrLightningAddTarget(lightning, 2, kZero, kRight);
        GrLightningAddSource(lightning, 2, 0.25f, kZero, kLeft, 1);
        Obj(lightning)->m_sources[0].timer = k.timer;
        // The update's result must be non-zero exactly when the lightning holds a bolt afterwards,
        // which lets a caller skip an effect with nothing to draw.
        EXPECT_EQ(k.bolts != 0, GrLightningUpdate(lightning, k.dt, 1, 1) != 0) << k.timer << " + " << k.dt;
        EXPECT_EQ(k.bolts, Obj(lightning)->m_bolts.Count()) << k.timer << " + " << k.dt;
        EXPECT_NEAR(k.timerAfter, Obj(lightning)->m_sources[0].timer, 1e-6f) << k.timer << " + " << k.dt;
    }
}

TEST_F(GrLightningTest, AnUpdateCountsAtMostOneSecond) {
    // A lifetime of 5 s keeps the bolt alive through both updates, so its age can still be read at
    // the end.
    HGrLightning lightning = Lightning(1, {5, 5});
    GrLightningAddTarget(lightning, 2, kZero, kRight);
    ReadySource(lightning, 4, 1);
    GrLightningUpdate(lightning, 0.5f, 1, 1);
    ASSERT_EQ(1u, Obj(lightning)->m_bolts.Count());
    GrLightningUpdate(lightning, 3, 0, 1);
    // A new bolt does not age in the update that fires it. Its age is therefore 0 plus the second
    // update's 3 s cut to 1, not 1.5 or 3.
    EXPECT_EQ(1.0f, Obj(lightning)->m_bolts[0].age);
    // The first update left 4 + 0.5 - 4 = 0.5. Had the second one run the timer of the disabled
    // source, it would stand at 1.5.
    EXPECT_EQ(0.5f, Obj(lightning)->m_sources[0].timer) << "a source switched off keeps its time";
}

// The target is the r-th allowed bit of the source's mask, r = rand mod their count.
TEST_F(GrLightningTest, TheTargetIsChosenAmongTheAllowedBits) {
    HGrLightning lightning = Lightning();
    for (int i = 0; i < 5; ++i)
        GrLightningAddTarget(lightning, 2, kZero, kRight);
    ReadySource(lightning, 1, 0b11010); // targets 1, 3 and 4
    // Seed directly before the update: any draw in between would shift the sequence and change the
    // chosen target.
    RandomCrtSetSeed(1);                // rand() = 41, 41 mod 3 = 2
    GrLightningUpdate(lightning, 0.5f, 1, 0xFFFFFFFF);
    // Bits are counted from the lowest, so r = 0 is target 1, r = 1 is target 3 and r = 2 is
    // target 4.
    EXPECT_EQ((std::vector<unsigned>{4}), Targets(lightning));

    // Allowed targets that the source may not hit: nothing, though the timer runs.
    HGrLightning other = Lightning();
    for (int i = 0; i < 3; ++i)
        GrLightningAddTarget(other, 2, kZero, kRight);
    ReadySource(other, 1, 0b001);
    AssertCapture capture;
    EXPECT_FALSE(GrLightningUpdate(other, 0.5f, 1, 0b110));
    EXPECT_EQ(0u, Obj(other)->m_bolts.Count());
    // The period is subtracted even when no target can be hit: 1 + 0.5 - 1 = 0.5. A source without
    // a permitted target thus stores up no bolts for the moment one is allowed again.
    EXPECT_EQ(0.5f, Obj(other)->m_sources[0].timer);
    EXPECT_TRUE(capture.Reports().empty());
}

// One bolt from a seed: target, end point (half ball turned back toward the source),
// lifetime, start point (horizontal ring), the jag, then the bolt's own offset.
TEST_F(GrLightningTest, ABoltDrawsItsNumbersInTheirOrder) {
    HGrLightning lightning = Lightning(2, {1, 3}, 0, 0.5f);
    GrLightningAddTarget(lightning, 1, {0.5f, 1}, kRight);
    // Shape 0 is the horizontal ring and the target's shape 1 the half ball; their ranges give the
    // radii. Period 0.5 and dt 0.25 take the timer to 0.75, enough for exactly one bolt.
    ReadySource(lightning, 0.5f, 1, kLeft, 0, {1, 2});
    RandomCrtSetSeed(11);
    GrLightningUpdate(lightning, 0.25f, 1, 1);
    ASSERT_EQ(1u, Obj(lightning)->m_bolts.Count());
    const GrLightningBolt& bolt = Obj(lightning)->m_bolts[0];

    // The reference starts from the same seed and must draw in the same order as the update. One
    // draw added, dropped or moved in the engine shifts every value after it.
    RefCrt ref(11);
    // The number is drawn even though one candidate leaves no choice; without this call all later
    // values would be off by one draw.
    ref.Next(); // the target: rand mod 1
    float x[3];
    ref.Vector(0.5f, 1, x);
    // The whole vector is mirrored, not just x: (0.6, 0.2, 0) becomes (-0.6, -0.2, 0). That keeps
    // its length, so the radius stays within 0.5 to 1.
    if (x[0] > 0) // toward the source, which lies at -x
        for (float& v : x)
            v = -v;
    const float lifetime = ref.Sample(1, 3);
    // The angle is drawn before the radius; swapping these two lines would give a different start
    // point.
    const float theta = 2 * 3.1415927f * ref.U();
    const float r = ref.Sample(1, 2);
    // The jag of N = 2 over points 0..3: midpoint 1 of [0, 3], then 2 of [1, 3].
    float points[4][2] = {};
    // Two segments give N + 2 = 4 points, each with two sideways offsets. The outer points stay at
    // 0, and the second midpoint builds on the first, so the rows cannot be exchanged.
    const unsigned mids[2][3] = {{0, 1, 3}, {1, 2, 3}};
    for (const auto& m : mids) {
        // The first draw moves the second component and the second draw the first. Naming both
        // fixes their order, which two calls inside one expression would not.
        const float u1 = ref.U(), u2 = ref.U();
        // The shift shrinks with the span: 3 / 2 = 1.5 for the first midpoint and 2 / 2 = 1 for
        // the second. Times the amplitude 0.5 that allows at most 0.75, then 0.5, to either side.
        const float scale = (float)(m[2] - m[0]) / 2;
        points[m[1]][0] = (points[m[0]][0] + points[m[2]][0]) / 2 + (2 * u2 - 1) * scale * 0.5f;
        points[m[1]][1] = (points[m[0]][1] + points[m[2]][1]) / 2 + (2 * u1 - 1) * scale * 0.5f;
    }
    const float offset = ref.U();

    const float end[3] = {100 + x[0], x[1], x[2]};
    const float start[3] = {-100 + r * cosf(theta), r * sinf(theta), 0};
    for (int c = 0; c < 3; ++c) {
        // Near 100 neighbouring floats lie about 8e-6 apart, and the ring adds a sine and cosine,
        // so positions get a tolerance. The lifetime and the texture offset come straight from a
        // draw and are compared exactly.
        EXPECT_NEAR(end[c], bolt.end[c], 1e-4f) << c;
        EXPECT_NEAR(start[c], bolt.start[c], 1e-4f) << c;
    }
    EXPECT_EQ(lifetime, bolt.lifetime);
    for (unsigned k = 0; k < 4; ++k) {
        EXPECT_NEAR(points[k][0], bolt.points[2 * k], 1e-6f) << k;
        EXPECT_NEAR(points[k][1], bolt.points[2 * k + 1], 1e-6f) << k;
    }
    // The offset is the last number drawn, so an exact match also shows that the steps before it
    // used as many numbers as the reference.
    EXPECT_EQ(offset, bolt.textureOffset);
    EXPECT_EQ(0u, bolt.source);
}

// N = 3: u1 then u2 for midpoint 2 of [0, 4], then [0, 2] (midpoint 1) before [2, 4]
// (midpoint 3).
TEST_F(GrLightningTest, TheJagRecursesLeftBeforeRight) {
    HGrLightning lightning = Lightning(3, {1, 1}, 0, 2);
    // The 9s mark entries not yet written. The expected end points are 0, so the jag has to clear
    // points 0 and 4 itself and not rely on a zeroed buffer.
    float points[10] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    GrLightningBolt bolt = {};
    // The bolt may borrow a stack array because it never enters m_bolts; bolts that do need heap
    // buffers, since those move on to m_freePoints.
    bolt.points = points;
    RandomCrtSetSeed(1234);
    GrLightningJag(Obj(lightning), &bolt);

    RefCrt ref(1234);
    float expected[5][2] = {};
    // The halves need the midpoint of the whole span first. The spans 4, 2, 2 over N = 3 and the
    // amplitude 2 allow shifts up to 8/3, then 4/3 twice.
    const unsigned order[3][3] = {{0, 2, 4}, {0, 1, 2}, {2, 3, 4}};
    for (const auto& m : order) {
        const float u1 = ref.U(), u2 = ref.U();
        const float scale = (float)(m[2] - m[0]) / 3;
        expected[m[1]][0] = (expected[m[0]][0] + expected[m[2]][0]) / 2 + (2 * u2 - 1) * scale * 2;
        expected[m[1]][1] = (expected[m[0]][1] + expected[m[2]][1]) / 2 + (2 * u1 - 1) * scale * 2;
    }
    for (unsigned k = 0; k < 5; ++k) {
        // The comparison is exact, so both sides must do the same float operations in the same
        // order. Rearranging the formula on one side can fail here by the last bit.
        EXPECT_EQ(expected[k][0], points[2 * k]) << k;
        EXPECT_EQ(expected[k][1], points[2 * k + 1]) << k;
    }
    EXPECT_EQ(ref.U(), bolt.textureOffset);
}

// ---- ageing, re-jagging and moving ------------------------------------------------------------

TEST_F(GrLightningTest, DeadBoltsLeaveTheirPointsForTheNextBolt) {
    HGrLightning lightning = Lightning(4, {0.5f, 0.5f});
    GrLightningAddTarget(lightning, 2, kZero, kRight);
    ReadySource(lightning, 1, 1);
    GrLightningUpdate(lightning, 0.25f, 1, 1);
    ASSERT_EQ(1u, Obj(lightning)->m_bolts.Count());
    // Only the address is kept, to recognise the buffer later; the bolt itself is gone by then.
    const float* points = Obj(lightning)->m_bolts[0].points;
    // With the source switched off nothing new is fired, so the false result means that the only
    // bolt has died: its age 0.75 is above 0.5.
    EXPECT_FALSE(GrLightningUpdate(lightning, 0.75f, 0, 1)); // older than its 0.5 s
    ASSERT_EQ(1u, Obj(lightning)->m_freePoints.Count());
    EXPECT_EQ(points, Obj(lightning)->m_freePoints[0]);
    Obj(lightning)->m_sources[0].timer = 1;
    GrLightningUpdate(lightning, 0.25f, 1, 1);
    ASSERT_EQ(1u, Obj(lightning)->m_bolts.Count());
    // A freed buffer fits the next bolt because every bolt of one lightning has the same segment
    // count, and so the same N + 2 points.
    EXPECT_EQ(points, Obj(lightning)->m_bolts[0].points);
    EXPECT_EQ(0u, Obj(lightning)->m_freePoints.Count());
}

// The last bolt takes a dead one's place and is examined in the same pass; the bound
// holds the ends of the survivors.
TEST_F(GrLightningTest, AgeingRemovesEveryDeadBoltInOnePass) {
    HGrLightning lightning = Lightning(1);
    CIGrLightning* obj = Obj(lightning);
    // All three reach age 0.9 + 0.2 = 1.1, which kills the two with lifetime 1 and spares the one
    // with 5. The x values tell the bolts apart afterwards.
    const struct { float lifetime, x; } bolts[3] = {{1, 1}, {5, 2}, {1, 3}};
    for (const auto& b : bolts) {
        GrLightningBolt bolt = {};
        bolt.age = 0.9f;
        bolt.lifetime = b.lifetime;
        bolt.start[0] = b.x;
        bolt.end[0] = b.x + 10;
        bolt.points = (float*)MEM_ALLOC(3 * 2 * sizeof(float), 0);
        ArrayAdd(&obj->m_bolts, bolt);
    }
    // Slot 0 dies and receives the third bolt, which is dead as well; examined again, the slot
    // receives the second bolt, which lives. Stepping on after the first removal would leave a
    // dead bolt behind.
    EXPECT_TRUE(GrLightningUpdate(lightning, 0.2f, 0, 0));
    ASSERT_EQ(1u, obj->m_bolts.Count());
    EXPECT_EQ(2.0f, obj->m_bolts[0].start[0]);
    EXPECT_EQ(2u, obj->m_freePoints.Count());
    // The survivor runs from x = 2 to x = 12: centre 7, half extent 5. With the dead bolts
    // included the box would run from 1 to 13, with the same centre but an extent of 6, so the
    // extent is the check that tells.
    EXPECT_EQ(7.0f, obj->m_bound.centre[0]);
    EXPECT_EQ(5.0f, obj->m_bound.m_boxExtent[0]);
}

TEST_F(GrLightningTest, BoltsAreJaggedAnewAtTheJitterRate) {
    HGrLightning lightning = Lightning(3, {5, 5}, 4, 1);
    // A rate of 4 a second gives 1 / 4 = 0.25 s between two jags.
    EXPECT_EQ(0.25f, Obj(lightning)->m_jitterTime);
    GrLightningAddTarget(lightning, 2, kZero, kRight);
    ReadySource(lightning, 10, 1);
    GrLightningUpdate(lightning, 0.125f, 1, 1);
    ASSERT_EQ(1u, Obj(lightning)->m_bolts.Count());
    // The values are copied because a new jag overwrites the same buffer; comparing pointers would
    // show no change.
    const std::vector<float> before(Obj(lightning)->m_bolts[0].points, Obj(lightning)->m_bolts[0].points + 10);
    EXPECT_EQ(0.0f, Obj(lightning)->m_textureJitter);

    // Seeded only after the bolt has fired, and the next update has its source off. The first
    // number therefore goes to the texture jitter, mapped from 0..1 to -1..1, ahead of the bolts'
    // own jags.
    RandomCrtSetSeed(77);
    GrLightningUpdate(lightning, 0.125f, 0, 1); // 0.25 - 0.125 - 0.125 = 0: re-jag
    RefCrt ref(77);
    EXPECT_EQ(2 * ref.U() - 1, Obj(lightning)->m_textureJitter);
    EXPECT_EQ(0.25f, Obj(lightning)->m_jitterTime);
    const std::vector<float> after(Obj(lightning)->m_bolts[0].points, Obj(lightning)->m_bolts[0].points + 10);
    EXPECT_NE(before, after);
}

TEST_F(GrLightningTest, MovingAnEndpointMovesTheEndsOfItsBolts) {
    HGrLightning lightning = Lightning(1, {5, 5});
    GrLightningAddTarget(lightning, 2, kZero, kRight);
    GrLightningAddTarget(lightning, 2, kZero, kRight);
    // Each source can hit just one target, so bolt and endpoints pair up as 0 with 0 and 1 with 1,
    // whatever is drawn.
    ReadySource(lightning, 0.5f, 0b01);
    ReadySource(lightning, 0.5f, 0b10);
    GrLightningUpdate(lightning, 0.25f, 0b11, 0b11);
    ASSERT_EQ(2u, Obj(lightning)->m_bolts.Count());
    const float up[3] = {-100, 0, 7}, right[3] = {100, 3, 0};
    GrLightningSetSource(lightning, 0, 2, 0.5f, kZero, up, 0b01);
    GrLightningSetTarget(lightning, 1, 2, kZero, right);
    // No update runs in between: both setters must reach the living bolts themselves. The bolt of
    // source 0 gets a new start and that of target 1 a new end, while their other ends stay put.
    for (const GrLightningBolt& bolt : Obj(lightning)->m_bolts) {
        EXPECT_EQ(bolt.source == 0 ? 7.0f : 0.0f, bolt.start[2]);
        EXPECT_EQ(bolt.target == 1 ? 3.0f : 0.0f, bolt.end[1]);
    }
}

// ---- colour table ---------------------------------------------------------------------------

TEST_F(GrLightningTest, TheColourTableHoldsAtMostSixteenEntries) {
    const float times[2] = {0, 10};
    const uint32_t colors[2] = {0xFF000000, 0xFFFFFFFF};
    // The rate is (entries - 1) / longest lifetime: 15 / 10 = 1.5 and 6 / 0.1 = 60. A table of one
    // entry has nothing to step through, so its rate is 0.
    const struct {
        GrRange lifetime;
        unsigned entries;
        float rate;
    } cases[] = {
        {{1, 10}, 16, 1.5f},
        {{0.1f, 0.1f}, 7, 60},
        {{0.01f, 0.01f}, 1, 0},
    };
    for (const auto& k : cases) {
        HGrLightning lightning = Lightning(1, k.lifetime);
        GrLightningSetColorRamp(lightning, 2, times, colors);
        EXPECT_EQ(k.entries, Obj(lightning)->m_colorTable.Count()) << k.lifetime.max;
        EXPECT_EQ(k.rate, Obj(lightning)->m_colorRate) << k.lifetime.max;
        EXPECT_EQ(0xFF000000u, Obj(lightning)->m_colorTable[0]);
    }
    HGrLightning one = Lightning(1, {1, 10});
    // A ramp of one key is one colour at any age, so a single entry is enough although the
    // lifetime of 10 s would otherwise fill all sixteen.
    GrLightningSetColorRamp(one, 1, times, colors + 1);
    EXPECT_EQ(1u, Obj(one)->m_colorTable.Count());
    EXPECT_EQ(0.0f, Obj(one)->m_colorRate);
}

// ---- the fill ------------------------------------------------------------------------------

TEST_F(GrLightningTest, OneSegmentGivesFourVerticesAndTwoTrianglesABolt) {
    HGrLightning lightning = Lightning(1, {5, 5});
    GrLightningAddTarget(lightning, 2, kZero, kRight);
    ReadySource(lightning, 0.25f, 1);
    GrLightningUpdate(lightning, 0.3f, 1, 1); // 0.55 -> 0.3 -> 0.05: two bolts
    ASSERT_EQ(2u, Obj(lightning)->m_bolts.Count());
    const EffectFill fill = FillEffect(Obj(lightning));
    EXPECT_EQ(8u, fill.vertices.size());
    EXPECT_EQ(0u, fill.transformed);
    // A bolt is a tip, one pair of vertices for each inner point and another tip, so 2N + 2
    // vertices. The second bolt repeats the pattern with 4 added to each index.
    EXPECT_EQ((std::vector<uint16_t>{0, 2, 1, 1, 2, 3, 4, 6, 5, 5, 6, 7}), fill.indices);
}

TEST_F(GrLightningTest, TheIndexPatternOfLongerBolts) {
    HGrLightning lightning = Lightning(3, {5, 5});
    GrLightningAddTarget(lightning, 2, kZero, kRight);
    ReadySource(lightning, 1, 1);
    GrLightningUpdate(lightning, 0.25f, 1, 1);
    const EffectFill fill = FillEffect(Obj(lightning));
    EXPECT_EQ(8u, fill.vertices.size());
    // Three segments give 2 x 3 + 2 = 8 vertices and 6 x 3 = 18 indices. Each further segment
    // repeats the six indices 2 higher, and the swapped order in every other triangle keeps them
    // all wound the same way.
    EXPECT_EQ((std::vector<uint16_t>{0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5, 4, 6, 5, 5, 6, 7}), fill.indices);
}

// A bolt along z has no sideways axes: its jag cannot move it off the axis.
TEST_F(GrLightningTest, ABoltParallelToTheZAxisIsDrawnStraight) {
    // The amplitude of 3 is there on purpose: if the jag were applied to this bolt, the zero x
    // positions below would fail.
    HGrLightning lightning = Lightning(4, {5, 5}, 0, 3, 0, 0, 1, 0.5f);
    const float top[3] = {0, 0, 10}, origin[3] = {0, 0, 0};
    GrLightningAddTarget(lightning, 2, kZero, top);
    ReadySource(lightning, 1, 1, origin);
    GrLightningUpdate(lightning, 0.25f, 1, 1);
    const float v0[4] = {1, 0, 0, -5}, v1[4] = {0, 1, 0, 0}, v2[4] = {0, 0, 1, 0};
    const GrMatrix view = MatrixRows(v0, v1, v2); // the eye at (5, 0, 0)
    const EffectFill fill = FillEffect(Obj(lightning), nullptr, &view);
    ASSERT_EQ(10u, fill.vertices.size());
    // Only the inner points have a pair of vertices, 2k - 1 and 2k; vertices 0 and 9 are the tips.
    // Point k lies at k / 5 of the length, here z = 2, 4, 6 and 8.
    for (unsigned k = 1; k <= 4; ++k) {
        const GrEffectVertex& plus = fill.vertices[2 * k - 1];
        const GrEffectVertex& minus = fill.vertices[2 * k];
        EXPECT_EQ(0.0f, plus.position[0]) << k;
        EXPECT_EQ(0.0f, minus.position[0]) << k;
        EXPECT_NEAR(10.0f * (float)k / 5, plus.position[2], 1e-5f) << k;
        EXPECT_EQ(-plus.position[1], minus.position[1]) << "facing the eye, " << k;
        EXPECT_NEAR(0.5f, fabsf(plus.position[1]), 0.5f * 0.004f) << k;
    }
}

TEST_F(GrLightningTest, TextureCoordinatesScrollWithAgeAndJitter) {
    HGrLightning lightning = Lightning(2, {1, 10}, 0, 0, 1, 2, 5);
    const uint32_t colors[2] = {0xFF000000, 0xFFFFFFFF};
    const float times[2] = {0, 10};
    GrLightningSetColorRamp(lightning, 2, times, colors);
    CIGrLightning* obj = Obj(lightning);
    // Built by hand, so that each term of the texture coordinate is known: age, offset and jitter
    // come from no random draw.
    GrLightningBolt bolt = {};
    bolt.end[0] = 12;
    bolt.age = 0.3f;
    bolt.lifetime = 5;
    bolt.textureOffset = 0.5f;
    bolt.points = (float*)MEM_ALLOC(4 * 2 * sizeof(float), 0);
    // No jag has run for this bolt, and the fill reads these offsets, so they must be set here.
    memset(bolt.points, 0, 4 * 2 * sizeof(float));
    ArrayAdd(&obj->m_bolts, bolt);
    obj->m_textureJitter = 0.25f;
    for (uint32_t extra : {0u, GR_EFFECT_EXTRA_HALF_COLOR}) {
        const EffectFill fill = FillEffect(obj, nullptr, nullptr, extra);
        // u0 = 0.25 + 2 fmod(-0.3, 0.5) + 0.5; a step of 12 / 3 / 5 a segment.
        const float u0 = 0.25f + 2 * fmodf(-0.3f, 0.5f) + 0.5f, step = 0.8f;
        // The numbers are u0 = 0.25 - 0.6 + 0.5 = 0.15, then 0.95, 1.75 and 2.55. Taking the age
        // modulo 0.5 s drops only whole repeats, as a scroll of 2 covers one in that time. The
        // tips sit at v = 0.5, the pairs at 0 and 1.
        const float expected[6][2] = {{u0, 0.5f},         {u0 + step, 0},     {u0 + step, 1},
                                      {u0 + 2 * step, 0}, {u0 + 2 * step, 1}, {u0 + 3 * step, 0.5f}};
        for (unsigned k = 0; k < 6; ++k) {
            EXPECT_NEAR(expected[k][0], fill.vertices[k].uv[0], 1e-6f) << k;
            EXPECT_EQ(expected[k][1], fill.vertices[k].uv[1]) << k;
        }
        // Entry round(0.3 x 1.5) = 0.
        const uint32_t color = obj->m_colorTable[0];
        EXPECT_EQ(extra ? GrEffectHalveColor(color) : color, fill.vertices[3].color);
    }
}

// Source and target in one place, and a texture length of 0, from model data: the bolt
// has no direction and no texture repeat, and every number of the fill stays finite.
TEST_F(GrLightningTest, ABoltOfNoLengthAndATextureLengthOfZeroStayFinite) {
    HGrLightning lightning = Lightning(2, {5, 5}, 0, 1, 0, 2, 0);
    const float here[3] = {1, 2, 3};
    GrLightningAddTarget(lightning, 2, kZero, here);
    ReadySource(lightning, 1, 1, here);
    GrLightningUpdate(lightning, 0.25f, 1, 1);
    const EffectFill fill = FillEffect(Obj(lightning));
    ASSERT_EQ(6u, fill.vertices.size());
    for (const GrEffectVertex& v : fill.vertices) {
        // Without a direction there is no sideways axis either, so neither amplitude nor half
        // width may move a vertex: all of them lie exactly on the shared point.
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(here[c], v.position[c]);
        EXPECT_TRUE(std::isfinite(v.uv[0]));
        // The step along the texture has to be 0 here; computed plainly it would be 0 / 3 / 0,
        // which is not a number.
        EXPECT_EQ(fill.vertices[0].uv[0], v.uv[0]);
    }
}

// ---- limits ---------------------------------------------------------------------------------

TEST_F(GrLightningTest, SegmentCountsOutsideOneTo32767AreRefused) {
    AssertCapture capture;
    // With 2N + 2 vertices a bolt of 32767 segments has 65536, whose highest index 65535 is the
    // last that fits 16 bits. One segment more would need 65538 vertices.
    for (unsigned n : {0u, 32768u}) {
        // Cleared for each count, or the first refusal's message would satisfy the check for the
        // second.
        s_log.clear();
        EXPECT_FALSE(GrLightningCreate(0, {1, 1}, 0, n, 0, 1, 1, 0, 0)) << n;
        EXPECT_TRUE(Logged("numSegments")) << n;
    }
    EXPECT_TRUE(Lightning(32767));
    EXPECT_TRUE(capture.Reports().empty());
}

TEST_F(GrLightningTest, ALifetimeOfZeroKeepsTheRampsFirstColour) {
    HGrLightning lightning = Lightning(1, {0, 0});
    const float times[2] = {0, 1};
    const uint32_t colors[2] = {0x12345678, 0xFFFFFFFF};
    GrLightningSetColorRamp(lightning, 2, times, colors);
    // The table's rate divides by the longest lifetime, so 0 needs its own path: one entry, rate 0
    // and a line in the log.
    EXPECT_TRUE(Logged("keeps its first colour"));
    ASSERT_EQ(1u, Obj(lightning)->m_colorTable.Count());
    EXPECT_EQ(0x12345678u, Obj(lightning)->m_colorTable[0]);
    EXPECT_EQ(0.0f, Obj(lightning)->m_colorRate);
}

// A period of 0 set on a source would fire forever within one update; a timer left
// from a long period fires a bounded burst and then starts over.
TEST_F(GrLightningTest, NoUpdateFiresWithoutEnd) {
    HGrLightning lightning = Lightning(1, {5, 5});
    GrLightningAddTarget(lightning, 2, kZero, kRight);
    GrLightningAddSource(lightning, 2, 0, kZero, kLeft, 1);
    EXPECT_EQ(GR_LIGHTNING_MIN_PERIOD, Obj(lightning)->m_sources[0].period);
    // Adding and changing a source are separate ways in, and both must raise the period; the
    // firing loop subtracts it and would never finish with 0.
    GrLightningSetSource(lightning, 0, 2, 0, kZero, kLeft, 1);
    EXPECT_EQ(GR_LIGHTNING_MIN_PERIOD, Obj(lightning)->m_sources[0].period);
    GrLightningUpdate(lightning, 1, 1, 1);
    EXPECT_LE(Obj(lightning)->m_bolts.Count(), 101u);

    HGrLightning backlog = Lightning(1, {5, 5});
    GrLightningAddTarget(backlog, 2, kZero, kRight);
    GrLightningAddSource(backlog, 2, 1000000, kZero, kLeft, 1);
    Obj(backlog)->m_sources[0].timer = 500000;
    // The change of period keeps the old timer. Near 500000 floats lie 0.03125 apart, so
    // subtracting 0.01 rounds back to the same number and a plain loop would not end at all; the
    // cap on fires is what stops it.
    GrLightningSetSource(backlog, 0, 2, 0.01f, kZero, kLeft, 1);
    GrLightningUpdate(backlog, 0.5f, 1, 1);
    EXPECT_EQ(GR_LIGHTNING_MAX_FIRES, Obj(backlog)->m_bolts.Count());
    // The remaining backlog is dropped instead of carried over, or each later update would fire a
    // full burst again.
    EXPECT_LT(Obj(backlog)->m_sources[0].timer, 0.01f);
}

// Bolts whose vertices would pass 16-bit indices are not drawn.
TEST_F(GrLightningTest, BoltsBeyondSixteenBitIndicesAreNotDrawn) {
    HGrLightning lightning = Lightning(1000, {5, 5});
    GrLightningAddTarget(lightning, 2, kZero, kRight);
    ReadySource(lightning, 0.01f, 1);
    // Overrides the timer set by ReadySource: 0.406 s at a period of 0.01 fire about 40 bolts,
    // safely more than the 32 that can be drawn.
    Obj(lightning)->m_sources[0].timer = 0.405f;
    GrLightningUpdate(lightning, 0.001f, 1, 1);
    ASSERT_GE(Obj(lightning)->m_bolts.Count(), 33u);
    // A bolt has 2002 vertices. 32 bolts make 64064, but 33 would make 66066 and pass the 65536
    // that 16-bit indices reach. Whole bolts are left out, and both counts must agree on how many.
    EXPECT_EQ(32u * 2002, Obj(lightning)->GetVertexCount());
    EXPECT_EQ(32u * 6000, Obj(lightning)->GetIndexCount());
    const EffectFill fill = FillEffect(Obj(lightning));
    // The last drawn bolt starts at vertex 31 x 2002 = 62062 and ends at 64063, so no index has
    // wrapped round.
    EXPECT_EQ(32 * 2002 - 1, *std::max_element(fill.indices.begin(), fill.indices.end()));
}

} // namespace

} // namespace GrLightningTestLocal

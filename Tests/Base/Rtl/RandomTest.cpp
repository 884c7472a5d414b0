// Random: the context generator's sequence and seeding, the seed object's own
// step, and which context's generator a call uses.
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Random.h"
#include "Tests/Support/TestSupport.h"

#include <thread>
#include <vector>

namespace RandomTestLocal {

namespace {

// Each test runs inside a fresh context of its own, so the default context's
// generator is left alone.
class RandomTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(0);
        PropContextSet(m_context);
    }
    void TearDown() override {
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    PropContext* m_context = nullptr;
};

TEST_F(RandomTest, FreshGeneratorSequence) {
    EXPECT_EQ(0x30ED45A2u, RandomGet());
    const RandomContext* state = (const RandomContext*)PropContextGetSlot(PROP_SLOT_RANDOM);
    EXPECT_EQ(0x30742087u, state->stateZ);
    EXPECT_EQ(0x106645A2u, state->stateW);
    EXPECT_EQ(RANDOM_DEFAULT_SEED_W, state->seedW);
}

TEST_F(RandomTest, ZeroSeedsEqualAFreshGenerator) {
    std::vector<uint32_t> fresh;
    for (int i = 0; i < 100; ++i)
        fresh.push_back(RandomGet());
    RandomSetSeeds(0x1234, 0x5678);
    EXPECT_NE(fresh[0], RandomGet());
    RandomSetSeeds(0, 0);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(fresh[i], RandomGet()) << i;
}

// A digit of 0 and a carry of 0 make a state 0, which would stick: it restarts at
// the default instead.
TEST_F(RandomTest, ZeroStateRestartsAtTheDefault) {
    RandomContext* state = (RandomContext*)PropContextGetSlot(PROP_SLOT_RANDOM);
    state->stateZ = 0;
    state->stateW = 0;
    RandomGet();
    EXPECT_EQ(RANDOM_DEFAULT_SEED_Z, state->stateZ);
    EXPECT_EQ(RANDOM_DEFAULT_SEED_W, state->stateW);
}

// States chosen so the next value is 0xFFFFFFFF, which rounds to 2^32 as a float.
TEST_F(RandomTest, LargestValueGivesAFloatBelowOne) {
    RandomContext* state = (RandomContext*)PropContextGetSlot(PROP_SLOT_RANDOM);
    state->stateZ = 0xFFFF0000;
    state->stateW = 0xFFFF0000;
    float f = RandomGetFloat();
    EXPECT_EQ(0xFFFFu, state->stateZ);
    EXPECT_EQ(0xFFFFu, state->stateW);
    EXPECT_LT(f, 1.0f);
    EXPECT_EQ(0.99999994f, f);
}

TEST_F(RandomTest, FloatsAndRanges) {
    for (int i = 0; i < 10000; ++i) {
        float f = RandomGetFloat();
        ASSERT_GE(f, 0.0f);
        ASSERT_LT(f, 1.0f);
        float r = RandomGetRange(-2.0f, 3.0f);
        ASSERT_GE(r, -2.0f);
        ASSERT_LE(r, 3.0f);
        int n = RandomGetRangeInt(-5, 5);
        ASSERT_GE(n, -5);
        ASSERT_LT(n, 5);
    }
    EXPECT_ASSERT_DEATH(RandomGetRangeInt(3, 3), "high > low");
}

TEST_F(RandomTest, EachContextHasItsOwnSequence) {
    uint32_t first = RandomGet();
    PropContext* other = PropContextCreate(0);
    PropContextSet(other);
    EXPECT_EQ(first, RandomGet()); // a new context starts from the defaults
    PropContextSet(m_context);
    EXPECT_NE(first, RandomGet());
    PropContextDestroy(other);
}

TEST_F(RandomTest, ContextWithoutGeneratorIsReported) {
    PropContext* empty = PropContextCreate(PROP_FLAG_NO_CREATE);
    PropContextSet(empty);
    EXPECT_ASSERT_DEATH(RandomGet(), "context");
    PropContextSet(m_context);
    PropContextDestroy(empty);
}

// ---- seed object ------------------------------------------------------------------

TEST(RandomSeed, ZeroSeedMeansTheDefault) {
    RandomSeed a, b;
    RandomSeedInit(&a, 0);
    RandomSeedInit(&b, 123459876);
    EXPECT_EQ(123459876u, a.initialSeed);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(RandomSeedNext(&b), RandomSeedNext(&a));
}

// The step clears the sign bit of a negative intermediate (adds 2^31) instead of
// adding 2^31 - 1, so it parts from the textbook generator there.
TEST(RandomSeed, OwnStepFormula) {
    const struct {
        uint32_t from, next;
    } cases[] = {
        {44488, 2147480249u}, // textbook: 2,147,480,248
        {1, 48271},
        {123459876, (uint32_t)((48271ull * 123459876ull) % 2147483647ull)}, // no negative intermediate
        {2147483646, 2147435377u},                                          // textbook -48271 mod p = 2,147,435,376
    };
    for (const auto& c : cases) {
        RandomSeed seed;
        RandomSeedInit(&seed, c.from);
        EXPECT_EQ(c.next, RandomSeedNext(&seed)) << c.from;
        EXPECT_EQ(c.from, seed.initialSeed);
        EXPECT_EQ(c.next, seed.value);
    }
}

TEST(RandomSeed, RangesAndFloats) {
    RandomSeed seed;
    RandomSeedInit(&seed, 77);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(5, RandomSeedRange(&seed, 5, 5));
        int n = RandomSeedRange(&seed, -3, 3);
        ASSERT_GE(n, -3);
        ASSERT_LE(n, 3);
        float f = RandomSeedNextFloat(&seed);
        ASSERT_GE(f, 0.0f);
        ASSERT_LT(f, 1.0f);
    }
}

// The step's largest results (within 64 of 2^31) round to 2^31 as floats; they
// must still map below 1.
TEST(RandomSeed, FloatStaysBelowOne) {
    RandomSeed seed;
    RandomSeedInit(&seed, 1);
    seed.value = 818180103; // steps to 2,147,483,584
    float f = RandomSeedNextFloat(&seed);
    EXPECT_EQ(2147483584u, seed.value);
    EXPECT_LT(f, 1.0f);
    EXPECT_GT(f, 0.99999f);
}

// ---- C runtime generator --------------------------------------------------------

std::vector<int> CrtDraws(int count) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i)
        out.push_back(RandomCrtGet());
    return out;
}

const std::vector<int> kCrtSeed1 = {41, 18467, 6334, 26500, 19169, 15724};

TEST(RandomCrt, SeedOneGivesTheClassicSequence) {
    RandomCrtSetSeed(1);
    EXPECT_EQ(kCrtSeed1, CrtDraws(6));
    RandomCrtSetSeed(0); // 0 is a seed like any other: the first step gives 2531011
    EXPECT_EQ((int)((2531011u >> 16) & 0x7FFF), RandomCrtGet());
}

// Results never leave 0..32767, however far the state has run.
TEST(RandomCrt, ResultsStayInRange) {
    RandomCrtSetSeed(0xFFFFFFFF);
    for (int i = 0; i < 100000; ++i) {
        const int r = RandomCrtGet();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, RANDOM_CRT_MAX);
    }
}

// A thread that never seeded starts from 1, and draws on one thread leave the
// other's sequence where it was.
TEST(RandomCrt, EachThreadHasItsOwnState) {
    RandomCrtSetSeed(1);
    EXPECT_EQ(41, RandomCrtGet());
    std::vector<int> first, second;
    std::thread a([&] { first = CrtDraws(6); });
    a.join();
    std::thread b([&] {
        RandomCrtSetSeed(12345);
        CrtDraws(100);
        second = CrtDraws(1);
    });
    b.join();
    EXPECT_EQ(kCrtSeed1, first);
    EXPECT_NE(41, second[0]);
    EXPECT_EQ(18467, RandomCrtGet()) << "the main thread's sequence went on where it stopped";
}

} // namespace

} // namespace RandomTestLocal

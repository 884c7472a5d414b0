// Health and energy pools on the agent clock, the agent events and value changes that
// change them, and the professions of agents.
#include "Tests/Game/Char/CharCliTestSupport.h"

#include <cmath>
#include <functional>
#include <limits>

namespace {

// Checks pools that store a value, a maximum, a rate per second and the time of their last change,
// and work out the present value from the clock when asked. The first tests use bare pools with
// times passed in; the fixture's tests go through the agent handlers, where a channel or event
// number selects the pool and the operation. Channel amounts are fractions of the pool's maximum,
// so the maximum has to be set first. The last tests cover professions, kept in an array sorted by
// agent.
class CharPoolTest : public CharCliTest {
protected:
    // Only the synchronous world's clock moves, in one step; the pools of agents are timed by it.
    static void AdvanceServerClock(uint32_t ms) { AgTimerAdvance(&AgGetContext()->world[WORLD_SYNC].timerQueue, ms); }
    static CharPool Pool(uint32_t agent, uint32_t pool) {
        CharPool out;
        EXPECT_TRUE(CharCliPoolGet(agent, pool, &out));
        return out;
    }
    // Works on a copy brought to the present time, so reading a value here does not change the
    // stored pool.
    static float Value(uint32_t agent, uint32_t pool) {
        CharPool out = Pool(agent, pool);
        return CharPoolGet(&out, AgentGetTimeMs());
    }
};

// The pools are written as current, maximum, rate per second and time in milliseconds. After 1,000
// ms at 0.1 the value 0.5 is 0.6; after 10,000 ms it would be 1.5 and stops at 1. In the last row
// the start lies 1,000 ms before the 32-bit wrap, and the unsigned difference to 0 is still 1,000.
TEST(CharPool, ValuesFollowTheClockBetweenTheirFloorAndTheirMaximum) {
    struct Case {
        const char* name;
        CharPool pool;
        uint32_t at;
        float value;
    } cases[] = {
        {"regenerates", {0.5f, 1.0f, 0.1f, 1000}, 2000, 0.6f},
        {"stops at the maximum", {0.5f, 1.0f, 0.1f, 1000}, 11000, 1.0f},
        {"a pool at or below zero sinks no further", {-0.2f, 1.0f, -1.0f, 1000}, 5000, -0.2f},
        {"a pool above zero sinks to zero", {0.2f, 1.0f, -1.0f, 1000}, 5000, 0.0f},
        {"the clock wraps", {0.5f, 1.0f, 0.1f, 0xFFFFFC18}, 0, 0.6f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(CharPoolGet(&c.pool, c.at), c.value) << c.name;
        CharPool updated = c.pool;
        // An update stores the value together with the new time. Without the new time the same
        // interval would count again at the next read.
        CharPoolUpdate(&updated, c.at);
        EXPECT_FLOAT_EQ(updated.current, c.value) << c.name;
        EXPECT_EQ(updated.time, c.at) << c.name;
    }
    CharPool fresh;
    CharPoolInit(&fresh);
    EXPECT_EQ(fresh.current, 1.0f);
    EXPECT_EQ(fresh.max, 1.0f);
    EXPECT_EQ(fresh.regen, 0.0f);
}

// An add starts from the base passed in, not from the pool's own value. Clamped, it stops at the
// maximum and at zero, but a base already below zero stays put: -0.1 with -0.5 remains -0.1.
TEST(CharPool, AddsSetsAndMaximaKeepTheirRules) {
    struct AddCase {
        float base, delta, result;
    } adds[] = {{0.3f, -0.5f, 0.0f}, {-0.1f, -0.5f, -0.1f}, {0.5f, 0.8f, 1.0f}, {0.5f, -0.2f, 0.3f}};
    for (const AddCase& c : adds) {
        CharPool pool;
        CharPoolInit(&pool);
        CharPoolAdd(&pool, 7, c.base, c.delta, true);
        EXPECT_FLOAT_EQ(pool.current, c.result) << c.base << " " << c.delta;
        EXPECT_EQ(pool.time, 7u);
    }
    CharPool unclamped;
    CharPoolInit(&unclamped);
    CharPoolAdd(&unclamped, 0, 0.3f, -0.5f, false);
    EXPECT_FLOAT_EQ(unclamped.current, -0.2f);

    // With adjust the current value moves by the change of the maximum: 450 of 500 becomes 550 of
    // 600. There is no floor, so 100 falls to -350 when the maximum drops to 50. The result is 1
    // only if the maximum changed.
    struct MaxCase {
        float max, current;
        uint32_t range;
        bool adjust;
        float current2;
        uint32_t result;
    } maxima[] = {
        {500, 450, 600, true, 550, 1},  {500, 100, 50, true, -350, 1}, {500, 480, 600, true, 580, 1},
        {500, 450, 600, false, 450, 1}, {500, 450, 500, true, 450, 0},
    };
    for (const MaxCase& c : maxima) {
        CharPool pool = {c.current, c.max, 0, 0};
        EXPECT_EQ(CharPoolSetMax(&pool, 10, c.range, c.adjust), c.result) << c.range;
        EXPECT_FLOAT_EQ(pool.current, c.current2) << c.range;
        EXPECT_EQ(pool.max, (float)c.range);
    }
    CharPool pool = {0.5f, 1.0f, 0.1f, 0};
    // An equal rate leaves even the time alone, so the next call still has the full second to
    // settle: 0.5 + 0.1 gives 0.6 before 0.2 takes over.
    EXPECT_EQ(CharPoolSetRegen(&pool, 1000, 0.1f), 0u) << "an equal rate changes nothing";
    EXPECT_EQ(pool.time, 0u);
    EXPECT_EQ(CharPoolSetRegen(&pool, 1000, 0.2f), 1u);
    EXPECT_FLOAT_EQ(pool.current, 0.6f) << "the old rate ran until the change";
    CharPoolSet(&pool, 2000, 5.0f);
    EXPECT_EQ(pool.current, 1.0f);
    CharPoolSetFraction(&pool, 3000, 0.25f);
    EXPECT_EQ(pool.current, 0.25f);
}

TEST_F(CharPoolTest, EventsAndValueChangesMoveTheAgentsPools) {
    constexpr uint32_t kAgent = 30;
    // Event 42 sets the maximum of health. A new pool holds 1 of 1, and raising the maximum by 499
    // raises the value with it to 500.
    CharCliPoolEvent(kAgent, 42, 500);
    EXPECT_EQ(Pool(kAgent, CHAR_POOL_HEALTH).max, 500.0f);
    EXPECT_FLOAT_EQ(Value(kAgent, CHAR_POOL_HEALTH), 500.0f) << "a raise with adjust stops at the new maximum";
    CharCliPoolChange(kAgent, 34, 0.5f); // health 250
    CharCliPoolChange(kAgent, 44, 0.1f); // 50 per second
    AdvanceServerClock(1000);
    EXPECT_FLOAT_EQ(Value(kAgent, CHAR_POOL_HEALTH), 300.0f);
    CharCliPoolChange(kAgent, 16, -0.2f); // 300 - 100
    EXPECT_FLOAT_EQ(Value(kAgent, CHAR_POOL_HEALTH), 200.0f);
    CharCliPoolChange(kAgent, 55, -1.0f); // clamped at zero
    EXPECT_FLOAT_EQ(Value(kAgent, CHAR_POOL_HEALTH), 0.0f);
    CharCliPoolEvent(kAgent, 32, 0); // full health, no regeneration
    EXPECT_FLOAT_EQ(Value(kAgent, CHAR_POOL_HEALTH), 500.0f);
    EXPECT_EQ(Pool(kAgent, CHAR_POOL_HEALTH).regen, 0.0f);

    // Energy spends from the smaller of the two energy pools.
    CharCliPoolEvent(kAgent, 41, 100);
    CharCliPoolChange(kAgent, 33, 0.8f);   // energy 80
    CharCliPoolSetSecond(kAgent, 0.3f, 0); // second pool 30
    // Both channels spend 10 from the smaller pool, 30, and store 20 as the energy. That the
    // second round gives 20 again shows that the second pool itself was not lowered.
    for (uint32_t channel : {52u, 62u}) {
        CharCliPoolChange(kAgent, channel, -0.1f);
        EXPECT_FLOAT_EQ(Value(kAgent, CHAR_POOL_ENERGY), 20.0f) << channel;
        // Puts the energy back to 80; left at 20, it would be the smaller pool in the next round.
        CharCliPoolChange(kAgent, 33, 0.8f);
    }
    CharCliPoolChange(kAgent, 43, 0.05f);
    EXPECT_FLOAT_EQ(Pool(kAgent, CHAR_POOL_ENERGY).regen, 5.0f);
    CharCliPoolChange(kAgent, 99, 0.5f);
    EXPECT_FLOAT_EQ(Value(kAgent, CHAR_POOL_ENERGY), 80.0f) << "other channels leave the pools alone";
}

// The rates are set before the status, so that the zeros afterwards come from dying and not from a
// new pool's defaults.
TEST_F(CharPoolTest, StatusDeadEmptiesEveryPoolAndItsRegeneration) {
    constexpr uint32_t kAgent = 31;
    CharCliPoolChange(kAgent, 43, 0.5f);
    CharCliPoolChange(kAgent, 44, 0.5f);
    CharCliPoolSetSecond(kAgent, 1.0f, 0.5f);
    CharCliPoolSetStatus(kAgent, 0x10);
    for (uint32_t pool = 0; pool < CHAR_POOLS; ++pool) {
        EXPECT_EQ(Pool(kAgent, pool).current, 0.0f) << pool;
        EXPECT_EQ(Pool(kAgent, pool).regen, 0.0f) << pool;
    }
    EXPECT_EQ(CharCliPoolGetStatus(kAgent), 0x10u);
    // A dead character's range changes keep the current value.
    CharCliPoolEvent(kAgent, 42, 600);
    EXPECT_EQ(Pool(kAgent, CHAR_POOL_HEALTH).current, 0.0f);
    EXPECT_EQ(Pool(kAgent, CHAR_POOL_HEALTH).max, 600.0f);
}

// Each change has to be refused before it touches the pool, so the record is compared with a copy
// taken beforehand. 3e38 is itself a finite float, but times the maximum of 500 it is not, so the
// check has to cover the product.
TEST_F(CharPoolTest, ValuesThatWouldBreakAPoolAreLoggedAndChangeNothing) {
    constexpr uint32_t kAgent = 32;
    CharCliPoolEvent(kAgent, 42, 500);
    CharCliPoolChange(kAgent, 34, 0.5f);
    const CharPool before = Pool(kAgent, CHAR_POOL_HEALTH);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::function<void()> change;
        const char* logged;
    } cases[] = {
        {"NaN", [=] { CharCliPoolChange(kAgent, 16, nan); }, "channel 16"},
        {"infinity", [=] { CharCliPoolChange(kAgent, 44, inf); }, "channel 44"},
        {"fraction 1.5", [=] { CharCliPoolChange(kAgent, 34, 1.5f); }, "channel 34"},
        {"a rate no float holds", [=] { CharCliPoolChange(kAgent, 44, 3e38f); }, "channel 44"},
        {"range 0", [=] { CharCliPoolEvent(kAgent, 42, 0); }, "range > 0"},
        {"second pool NaN", [=] { CharCliPoolSetSecond(kAgent, nan, 0); }, "CharCliPoolSetSecond"},
        {"agent past the limit", [=] { CharCliPoolSetStatus(AGENT_ID_LIMIT, 0x10); }, "agent id out of range"},
    };
    for (const Case& c : cases) {
        // Two rows expect "channel 44"; without clearing, the second could pass on the first one's
        // entry.
        g_logged.clear();
        c.change();
        EXPECT_TRUE(Logged(c.logged)) << c.name;
        const CharPool after = Pool(kAgent, CHAR_POOL_HEALTH);
        EXPECT_EQ(after.current, before.current) << c.name;
        EXPECT_EQ(after.max, before.max) << c.name;
        EXPECT_EQ(after.regen, before.regen) << c.name;
    }
    EXPECT_LE(Ctx()->charPoolArray.Count(), kAgent + 1) << "no record past the limit";
}

// The object receives the whole status word, not just the dead bit 0x10.
TEST_F(CharPoolTest, TheStatusReachesTheCharacterObject) {
    SetObject(33, CHAR_CLASS_MONSTER_BASE + 1);
    CharCliPoolSetStatus(33, 0x110);
    EXPECT_EQ(CharCliCharGet(33)->m_status, 0x110u);
}

// ---- professions ------------------------------------------------------------------------------

TEST_F(CharPoolTest, ProfessionsAreSetGivenBitsAndForgotten) {
    // The old recorder is destroyed first. Assigning the new one directly would build it while the
    // old one still existed.
    m_recorder.reset();
    m_recorder = std::make_unique<UiMsgRecorder>(std::initializer_list<UiMsgShape>{
        {UI_MSG_CHAR_PROFESSION_BITS, 2},
        {UI_MSG_CHAR_PROFESSIONS, 3},
    });
    // CHAR_PROFESSIONS is the answer for "none". 0 could not serve, because it can be stored like
    // any other profession, as agent 20's secondary shows.
    EXPECT_EQ(CharCliProfessionGetPrimary(40), CHAR_PROFESSIONS);
    EXPECT_EQ(CharCliProfessionGetSecondary(40), CHAR_PROFESSIONS);
    CharCliProfessionSet(40, 2, 5, 7);
    CharCliProfessionSet(20, 1, 0, 0);
    OnProfessionSecondaryBits(40, 0x24);
    EXPECT_EQ(CharCliProfessionGetPrimary(40), 2u);
    EXPECT_EQ(CharCliProfessionGetSecondary(40), 5u);
    EXPECT_EQ(CharCliProfessionGetBits(40), 0x24u);
    EXPECT_EQ(CharCliProfessionGetFlag(40), 1u) << "any flag counts as 1";
    // Agent 40 was added first, yet 20 is in front: entries are inserted by agent id.
    EXPECT_EQ(Ctx()->professionSortArray.Data()[0].agent, 20u) << "sorted by agent";
    struct HasCase {
        uint32_t agent, profession;
        bool has;
    } has[] = {{40, 2, true}, {40, 5, true}, {40, 1, false}, {20, 0, true}, {41, 11, false}};
    for (const HasCase& c : has)
        EXPECT_EQ(CharCliProfessionHas(c.agent, c.profession), c.has) << c.agent << " " << c.profession;
    CharCliProfessionSet(40, 3, 4, 0);
    EXPECT_EQ(CharCliProfessionGetBits(40), 0x24u) << "a new set keeps the bits";
    // Forgetting drops the bits along with the entry and sends no message, so the list below ends
    // with the second set.
    CharCliProfessionForget(40);
    EXPECT_EQ(CharCliProfessionGetPrimary(40), CHAR_PROFESSIONS);
    EXPECT_EQ(CharCliProfessionGetBits(40), 0u);
    EXPECT_EQ(CharCliProfessionGetPrimary(20), 1u);
    const std::vector<UiMsgRecord> expected = {
        {UI_MSG_CHAR_PROFESSIONS, {40, 2, 5}},
        {UI_MSG_CHAR_PROFESSIONS, {20, 1, 0}},
        {UI_MSG_CHAR_PROFESSION_BITS, {40, 0x24}},
        {UI_MSG_CHAR_PROFESSIONS, {40, 3, 4}},
    };
    EXPECT_EQ(Messages(), expected);
}

// The bits belong to an existing entry. A message that arrives before the professions does not
// create one, and the bits are not kept for later.
TEST_F(CharPoolTest, BitsForAnAgentWithoutProfessionsAreOnlyLogged) {
    OnProfessionSecondaryBits(50, 3);
    EXPECT_TRUE(Logged("OnProfessionSecondaryBits (agent 50, secondaryBits 3): Agent not found in sort array"));
    EXPECT_EQ(Ctx()->professionSortArray.Count(), 0u);
    EXPECT_EQ(CharCliProfessionGetBits(50), 0u);
}

} // namespace

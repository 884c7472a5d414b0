// Character data: the clamp-add, the maximum's rescale, death zeroing the bars, the rows
// without a view and the interface's notices, bad server ids and stats, and the health
// bar's geometry checked against values worked out by hand.
#include "Tests/Game/AgentView/AvTestSupport.h"

namespace {

using AvCharDataTest = AvTest;

// The floor depends on the start: it is 0 for a start at or above 0, and the start itself for one
// below 0. The applied amount is the change that really took place, value minus start: 0.5 plus
// 0.7 would be 1.2, is held at 1.0 and reports 0.5.
TEST(AvCharDataRules, ClampAddKeepsAFloorAndACeiling) {
    struct Case {
        float start, delta, value, applied;
    } cases[] = {
        {0.0f, -0.1f, 0.0f, 0.0f},   // at 0 a blow takes nothing more
        {-0.2f, -0.1f, -0.2f, 0.0f}, // below 0 (a shrunk maximum) it never falls further
        {0.5f, 0.7f, 1.0f, 0.5f},    // any sum above 1.0 is 1.0
        {0.3f, -0.5f, 0.0f, -0.3f},  // a positive start stops at 0
        {-0.2f, 0.5f, 0.3f, 0.5f},   // healing from below 0 counts in full
        {0.25f, 0.25f, 0.5f, 0.25f},
    };
    for (const Case& c : cases) {
        // Seeded with a number no case expects, so a call that leaves the output unwritten fails.
        float applied = 99.0f;
        EXPECT_FLOAT_EQ(CharClampAdd(c.start, c.delta, &applied), c.value) << c.start << " " << c.delta;
        EXPECT_FLOAT_EQ(applied, c.applied) << c.start << " " << c.delta;
    }
}

// A new maximum keeps the missing points, not the fraction. At 0.5 of 100, 50 points are missing,
// and 50 missing of 200 gives 0.75; at 0.2 of 100, 80 are missing, and of 50 that gives 1 - 80/50
// = -0.6. The cap follows the same rule. Both rates keep their points per unit of time, so 0.2 of
// 100 becomes 0.1 of 200. With an old maximum of 0 there is nothing to scale from, and the
// fractions stay.
TEST(AvCharDataRules, AMaximumRescalesValueCapAndRate) {
    struct Case {
        const char* name;
        // The initialisers run in the order cap rate, rate, cap, value, maximum: the current
        // fraction is the fourth number, not the first.
        AvStatBar before;
        uint32_t points;
        AvStatBar after;
    } cases[] = {
        {"raised", {0.0f, 0.2f, 1.0f, 0.5f, 100}, 200, {0.0f, 0.1f, 1.0f, 0.75f, 200}},
        {"lowered", {0.0f, 0.2f, 1.0f, 0.2f, 100}, 50, {0.0f, 0.4f, 1.0f, -0.6f, 50}},
        {"zero restores the defaults", {0.1f, 0.2f, 0.5f, 0.2f, 100}, 0, {0.0f, 0.0f, 1.0f, 1.0f, 0}},
        {"first maximum keeps the fractions", {0.0f, 0.2f, 0.8f, 0.4f, 0}, 150, {0.0f, 0.2f, 0.8f, 0.4f, 150}},
        {"cap raised with the growth", {0.3f, 0.0f, 0.5f, 0.5f, 100}, 200, {0.15f, 0.0f, 0.75f, 0.75f, 200}},
    };
    for (const Case& c : cases) {
        AvStatBar bar = c.before;
        CharBarSetMax(&bar, c.points);
        EXPECT_FLOAT_EQ(bar.value, c.after.value) << c.name;
        EXPECT_FLOAT_EQ(bar.cap, c.after.cap) << c.name;
        EXPECT_FLOAT_EQ(bar.rate, c.after.rate) << c.name;
        EXPECT_FLOAT_EQ(bar.capRate, c.after.capRate) << c.name;
        EXPECT_EQ(bar.max, c.after.max) << c.name;
    }
    // A fraction below 0 is shown as 0.
    IAgentView::CCharData data;
    // The state the "lowered" case ends in: the record may hold -0.6, but the stats handed out
    // must not.
    data.bar[AV_CHAR_STAT_HEALTH] = AvStatBar{0.0f, 0.0f, 1.0f, -0.6f, 50};
    AvCharStats stats;
    CharDataGetStats(&data, AV_CHAR_STAT_HEALTH, &stats);
    EXPECT_EQ(stats.value, 0.0f);
}

// Each step adds rate times time to the value, and cap rate times time to the cap. After a step of
// 1, energy is 0.2 + 0.5 = 0.7, health is 0.5 - 0.25 = 0.25, and the health cap is 0.9 - 0.1 =
// 0.8.
TEST(AvCharDataRules, RegenerationMovesValueAndCapEnergyFirstAndStopsAtTheCeiling) {
    IAgentView::CCharData data;
    data.bar[AV_CHAR_STAT_ENERGY] = AvStatBar{0.0f, 0.5f, 1.0f, 0.2f, 30};
    data.bar[AV_CHAR_STAT_HEALTH] = AvStatBar{-0.1f, -0.25f, 0.9f, 0.5f, 400};
    CharDataRegenerate(&data, 1.0f);
    EXPECT_FLOAT_EQ(data.bar[AV_CHAR_STAT_ENERGY].value, 0.7f);
    EXPECT_FLOAT_EQ(data.bar[AV_CHAR_STAT_HEALTH].value, 0.25f);
    EXPECT_FLOAT_EQ(data.bar[AV_CHAR_STAT_HEALTH].cap, 0.8f);
    // Long enough to overshoot both ends: energy would reach 0.7 + 2.0 = 2.7 and stops at 1.0,
    // health would reach 0.25 - 1.0 and stops at 0.
    CharDataRegenerate(&data, 4.0f);
    EXPECT_FLOAT_EQ(data.bar[AV_CHAR_STAT_ENERGY].value, 1.0f);
    EXPECT_FLOAT_EQ(data.bar[AV_CHAR_STAT_HEALTH].value, 0.0f);
}

// The bar by hand: y = 27a - 13.5, u from (252b + 2)/256 over 252w/256, v from
// (32 row + 2)/128 over 28/128; the second set from the position a and row 0.
TEST(AvCharDataRules, TheBarAtFillOneHundredthAndAtFull) {
    struct Quad {
        float y0, y1, u0, u1, v0, s0, s1;
    };
    // An end piece is normally 4/252 of the bar, but at this fill it shrinks to half the fill,
    // 0.005, which leaves the middle quad empty. The right end takes its first texture set from
    // the texture's right edge, b from 0.995 to 1, while the second set stays with the position, a
    // from 0.005 to 0.01. The fourth quad is the unfilled rest, on row 3 instead of row 2.
    const Quad hundredth[4] = {
        {-13.5f, -13.365f, 0.0078125f, 0.012734375f, 0.515625f, 0.0078125f, 0.012734375f},
        {-13.365f, -13.365f, 0.012734375f, 0.012734375f, 0.515625f, 0.012734375f, 0.012734375f},
        {-13.365f, -13.23f, 0.987265625f, 0.9921875f, 0.515625f, 0.012734375f, 0.017656250f},
        {-13.23f, 13.5f, 0.01765625f, 0.9921875f, 0.765625f, 0.01765625f, 0.9921875f},
    };
    // Here the end pieces have their full width: 27 * 4/252 = 0.428572 puts the first edge at
    // -13.071428. The unfilled rest has no length but is still written, so the vertex and index
    // counts do not depend on the fill.
    const Quad full[4] = {
        {-13.5f, -13.071428f, 0.0078125f, 0.0234375f, 0.515625f, 0.0078125f, 0.0234375f},
        {-13.071428f, 13.071428f, 0.0234375f, 0.9765625f, 0.515625f, 0.0234375f, 0.9765625f},
        {13.071428f, 13.5f, 0.9765625f, 0.9921875f, 0.515625f, 0.9765625f, 0.9921875f},
        {13.5f, 13.5f, 0.9921875f, 0.9921875f, 0.765625f, 0.9921875f, 0.9921875f},
    };
    const std::pair<float, const Quad*> fills[] = {{0.01f, hundredth}, {1.0f, full}};
    for (const auto& fill : fills) {
        float v[AV_BAR_VERTICES][AV_BAR_FLOATS];
        uint16_t indices[AV_BAR_INDICES];
        CharBarBuildGeometry(fill.first, 0, v, indices);
        for (unsigned q = 0; q < AV_BAR_QUADS; ++q) {
            const Quad& e = fill.second[q];
            // Four vertices to a quad: 0 and 1 differ along the bar (y), 0 and 2 across it (z).
            // Floats 0 to 2 are the position, 3 and 4 the first texture set, 5 and 6 the second.
            const float(*c)[AV_BAR_FLOATS] = v + 4 * q;
            SCOPED_TRACE(testing::Message() << "fill " << fill.first << " quad " << q);
            EXPECT_NEAR(c[0][1], e.y0, 1e-5f);
            EXPECT_NEAR(c[1][1], e.y1, 1e-5f);
            EXPECT_NEAR(c[0][3], e.u0, 1e-6f);
            EXPECT_NEAR(c[1][3], e.u1, 1e-6f);
            EXPECT_NEAR(c[0][4], e.v0, 1e-6f);
            EXPECT_NEAR(c[2][4], e.v0 + 0.21875f, 1e-6f);
            EXPECT_NEAR(c[0][5], e.s0, 1e-6f);
            EXPECT_NEAR(c[1][5], e.s1, 1e-6f);
            EXPECT_NEAR(c[0][6], 0.015625f, 1e-6f); // row 0 of the second set
            EXPECT_EQ(c[0][0], 0.0f);
            EXPECT_EQ(c[0][2], 1.5f);
            EXPECT_EQ(c[2][2], -1.5f);
            // Indices count from the start of the whole bar, six to a quad, so each quad must add
            // its own vertex offset: for quad 1, index 9 names vertex 6.
            EXPECT_EQ(indices[6 * q + 3], 4 * q + 2);
        }
    }
    float v[AV_BAR_VERTICES][AV_BAR_FLOATS];
    uint16_t indices[AV_BAR_INDICES];
    CharBarBuildGeometry(0.5f, 1, v, indices);
    EXPECT_NEAR(v[0][6], 0.265625f, 1e-6f) << "the large bar's frame is row 1";
}

// Death arrives here as a status update. It clears value and rate of both bars but keeps the
// maximum, so the 480 must still be there afterwards.
TEST_F(AvCharDataTest, ADeathZeroesBothBarsAndTheGettersSayNothingIsLeft) {
    AvCharSetValue(4, AV_CHAR_STAT_HEALTH, 0.7f);
    AvCharSetRate(4, AV_CHAR_STAT_HEALTH, 0.1f);
    AvCharSetRate(4, AV_CHAR_STAT_ENERGY, 0.2f);
    AvCharSetMax(4, AV_CHAR_STAT_HEALTH, 480);
    AvCharUpdateStatus(4, 0x10 | 0x4);
    const IAgentView::CCharData* data = CharDataFind(4);
    ASSERT_TRUE(data);
    for (const AvStatBar& bar : data->bar) {
        EXPECT_EQ(bar.value, 0.0f);
        EXPECT_EQ(bar.rate, 0.0f);
    }
    // Checked through the getter rather than the record: what counts is that a value arriving
    // after the death is not shown.
    AvCharSetValue(4, AV_CHAR_STAT_HEALTH, 0.5f); // a dead character still reads empty
    AvCharStats stats;
    AvCharGetStats(4, &stats);
    EXPECT_EQ(stats.value, 0.0f);
    EXPECT_EQ(stats.rate, 0.0f);
    EXPECT_EQ(stats.max, 480u);
    EXPECT_EQ(stats.status, 0x14u);
    EXPECT_EQ(AvCharGetFlags(4), 0x14u);
}

TEST_F(AvCharDataTest, WithoutARecordTheGettersGiveTheDefaults) {
    AvCharStats stats = {};
    AvCharGetStats(9, &stats);
    EXPECT_EQ(stats.value, 1.0f);
    EXPECT_EQ(stats.max, 0u);
    EXPECT_EQ(AvCharGetLevel(9), 255u);
    EXPECT_EQ(AvCharGetFlags(9), 0u);
    EXPECT_FALSE(AvCharExists(9));
    // Nonzero seeds, so the zeros below must have been written by the getter.
    uint8_t p0 = 9, p1 = 9;
    AvCharGetProfessions(9, &p0, &p1);
    EXPECT_EQ(p0, 0u);
    EXPECT_EQ(p1, 0u);
    // A setter creates the missing record, whereas the getters above left the agent without one.
    AvCharSetLevel(9, 14);
    EXPECT_TRUE(AvCharExists(9)) << "a record with a level";
    AvCharResetData(9);
    EXPECT_EQ(AvCharGetLevel(9), 255u);
}

// A status notice carries the new status and the changed bits, both cut to the mask 0x80008892.
// The first call sets 0x8022 and reports 0x8002, with the whole mask as changed. The last goes
// from 0x8023 to 0x82: the bits that differ are 0x80A1, of which the mask leaves 0x8080.
TEST_F(AvCharDataTest, WithoutAViewTheRecordChangesAndTheInterfaceHears) {
    Messages().clear();
    AvCharSetLevel(6, 20);
    AvCharSetProfessions(6, 3, 7);
    AvCharSetStatus(6, 0x8002 | 0x20);
    AvCharUpdateStatus(6, 0x8002 | 0x20 | 0x1); // no bit of the notice's mask moved
    AvCharUpdateStatus(6, 0x2 | 0x80);
    const std::vector<std::vector<uint32_t>> expected = {
        {AV_MSG_CHAR_LEVEL, 6, 20},
        {AV_MSG_CHAR_PROFESSIONS, 6, 3, 7},
        {AV_MSG_CHAR_STATUS, 6, 0x8002, 0x80008892},
        {AV_MSG_CHAR_STATUS, 6, 0x82, 0x8080},
    };
    // Five calls but four notices, as the second status change is silent. This must be fatal,
    // since the loop indexes the messages by the expected count.
    ASSERT_EQ(Messages().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(Messages()[i].id, expected[i][0]) << i;
        for (size_t w = 1; w < expected[i].size(); ++w)
            EXPECT_EQ(Messages()[i].words[w - 1], expected[i][w]) << i << " word " << w - 1;
    }
    EXPECT_EQ(AvCharGetLevel(6), 20u);
    uint8_t p0 = 0, p1 = 0;
    AvCharGetProfessions(6, &p0, &p1);
    EXPECT_EQ(p0, 3u);
    EXPECT_EQ(p1, 7u);
}

TEST_F(AvCharDataTest, AChangeFlaggedAsShownElsewhereLeavesTheRecord) {
    AvCharStatChange(5, AV_CHAR_STAT_HEALTH, 2, -0.3f, 0, 1);
    AvCharDamage(5, 2, -0.3f, 0, 2);
    EXPECT_EQ(CharDataFind(5), nullptr);
    AvCharStatChange(5, AV_CHAR_STAT_HEALTH, 2, -0.3f, 0, 0);
    AvCharDamage(5, 2, -0.2f, 0, 0);
    AvCharEnergyChange(5, AV_CHAR_STAT_ENERGY, -0.25f);
    AvCharStats health, energy;
    AvCharGetStats(5, &health);
    AvCharGetEnergy(5, &energy);
    EXPECT_FLOAT_EQ(health.value, 0.5f);
    EXPECT_FLOAT_EQ(energy.value, 0.75f);
}

TEST_F(AvCharDataTest, BadIdsAndStatsFromTheServerAreLoggedAndChangeNothing) {
    struct Case {
        // The function expected in the log line, which need not be the one called: the level and
        // profession setters have their agent id refused in CharDataGet.
        const char* name;
        void (*call)();
    } cases[] = {
        {"AvCharSetValue", [] { AvCharSetValue(3, 2, 0.5f); }},
        {"AvCharSetMax", [] { AvCharSetMax(3, 7, 100); }},
        {"AvCharEnergyChange", [] { AvCharEnergyChange(3, AV_CHAR_STAT_HEALTH, -0.5f); }},
        {"CharDataGet", [] { AvCharSetLevel(AGENT_ID_LIMIT, 3); }},
        {"CharDataGet", [] { AvCharSetProfessions(AGENT_ID_LIMIT + 5, 1, 2); }},
        {"AvCharGetStats", [] { AvCharGetStats(3, nullptr); }},
    };
    // Each bad call must log exactly once, send no notice and create no record; log and messages
    // are cleared first so that no case counts another's.
    for (const Case& c : cases) {
        s_log.clear();
        Messages().clear();
        c.call();
        EXPECT_EQ(s_log.size(), 1u) << c.name;
        EXPECT_EQ(LogCount(c.name), 1u) << c.name;
        EXPECT_TRUE(Messages().empty()) << c.name;
        EXPECT_EQ(CharDataFind(3), nullptr) << c.name;
    }
    // The limit itself is already out of range, and reading it gives the same default level as an
    // agent without a record.
    EXPECT_EQ(AvCharGetLevel(AGENT_ID_LIMIT), 255u);
}

} // namespace

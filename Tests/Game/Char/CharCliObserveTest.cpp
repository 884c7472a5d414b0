// Morale, the observer's team ranking on the fake agent clock and the score series:
// what the windows are told, when the ranking repeats and stops, and which score
// messages the store refuses.
#include "Tests/Game/Char/CharCliQuestUiText.h"
#include "Tests/Game/Char/CharCliTestSupport.h"

#include "Engine/Agent/AgLocal.h"
#include "Game/AgentView/AgentView.h"

#include <map>

namespace CharCliObserveTestLocal {

using CharCliQuestUiTextLocal::CharCliQuestUiText;
using Lines = std::vector<std::string>;

constexpr uint32_t kRed = 7, kBlue = 9;

class CharCliObserveTest : public CharCliTest {
protected:
    void SetUp() override {
        CharCliTest::SetUp();
        m_text = std::make_unique<CharCliQuestUiText>();
    }
    void TearDown() override {
        m_text.reset();
        CharCliTest::TearDown();
    }
    // A player's character of the team standing at (x, y).
    static void AddPlayer(uint32_t player, AgentId agent, uint32_t token, float x, float y) {
        for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC}) {
            AgentCreateInfo info;
            info.agent = agent;
            info.def = QV_AGENTDEF_CHAR;
            info.position = AgentTestPoint(x, y);
            info.facing[0] = 1;
            info.facingMode = 1;
            info.maxSpeed = 500;
            info.moveSpeed = 1;
            info.boundingRadius = 20;
            info.teamRadius = 10;
            info.teamToken = token;
            info.movement.pointTime = AgGetContext()->world[world].timerQueue.GetTime();
            AgAgentCreate(world, info);
        }
        SetObject(agent, CHAR_CLASS_PLAYER_BASE + 1);
        if (player)
            CharCliPlayerInfo(player, agent, 0, 0, 0, u"Player");
    }
    static void Advance(uint32_t ms) {
        for (uint32_t left = ms; left;) {
            const uint32_t step = left < 10 ? left : 10;
            AgTimerAdvance(&AgGetContext()->world[WORLD_SYNC].timerQueue, step);
            left -= step;
        }
    }
    static std::map<uint32_t, float> Scores() {
        std::map<uint32_t, float> out;
        for (const CCharCliObserver::Team& team : Ctx()->observer.m_teams)
            out[team.token] = team.score;
        return out;
    }
    Lines Told() {
        Lines out = m_text->lines;
        m_text->lines.clear();
        return out;
    }
    // Two red players 1,000 units from the origin and one 3,000 away; a blue one at 1,600.
    static void TwoTeams() {
        AddPlayer(1, 11, kRed, 1000, 0);
        AddPlayer(2, 12, kRed, 0, -1000);
        AddPlayer(3, 13, kRed, 3000, 0);
        AddPlayer(4, 14, kBlue, 0, 1600);
        ASSERT_TRUE(CharCliMarkerSet(1, CharCliPoint{0, 0, 0, 0}, 0, 0, 0, nullptr));
    }

    std::unique_ptr<CharCliQuestUiText> m_text;
};

TEST_F(CharCliObserveTest, TeamsScoreByTheirCharactersDistanceFromTheObservedMarker) {
    TwoTeams();
    // A player without an agent, and one whose agent is gone, bring no team.
    CharCliPlayerInfo(5, 0, 0, 0, 0, u"Away");
    CharCliPlayerInfo(6, 40, 0, 0, 0, u"Gone");
    // A character of a team no player holds counts for nobody.
    AddPlayer(0, 15, 33, 0, 0);
    Told();
    ObserveMarker(1);
    EXPECT_EQ(Scores(), (std::map<uint32_t, float>{{kRed, 2.25f}, {kBlue, 0.5f}}));
    EXPECT_EQ(Told(), Lines{"0x1000010C {2, [7 9]}"});
    EXPECT_EQ(ObserverGetMarker(), 1u);
    EXPECT_EQ(ObserverGetAgent(), 0u);
}

TEST_F(CharCliObserveTest, TheObservedAgentsTeamRanksFirstUnlessTheManualTargetOutweighsIt) {
    TwoTeams();
    Told();
    ObserveAgent(14);
    EXPECT_EQ(Scores()[kBlue], 100.0f);
    EXPECT_EQ(Told(), (Lines{"0x10000022 14", "0x1000010C {2, [9 7]}"}));
    // The manual target gives its own team 100 as well; red then has more.
    AvSelectSetManualTarget(13);
    Advance(CHAR_OBSERVE_PERIOD_MS);
    EXPECT_GT(Scores()[kRed], 100.0f);
    Lines told = Told();
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), "0x1000010C {2, [7 9]}");
}

TEST_F(CharCliObserveTest, TheRankingRepeatsEveryPeriodAndStopsWhenNothingIsObserved) {
    TwoTeams();
    ObserveMarker(1);
    Told();
    Advance(CHAR_OBSERVE_PERIOD_MS - 10);
    EXPECT_EQ(Told(), Lines{});
    Advance(10);
    EXPECT_EQ(Told(), Lines{"0x1000010C {2, [7 9]}"});
    // Blue walks in: the next ranking puts it first.
    AddPlayer(0, 16, kBlue, 10, 10);
    AddPlayer(0, 17, kBlue, 20, 10);
    AddPlayer(0, 18, kBlue, 30, 10);
    Advance(CHAR_OBSERVE_PERIOD_MS);
    EXPECT_EQ(Told(), Lines{"0x1000010C {2, [9 7]}"});
    // Marker 0: no ranking now, none later, and the timer leaves its queue.
    ObserveMarker(0);
    Advance(3 * CHAR_OBSERVE_PERIOD_MS);
    EXPECT_EQ(Told(), Lines{});
    EXPECT_FALSE(Ctx()->observer.IsLinked());
    // The reset forgets the observer.
    ObserveMarker(1);
    CharCliReset();
    EXPECT_FALSE(Ctx()->observer.IsLinked());
    EXPECT_EQ(ObserverGetMarker(), 0u);
    EXPECT_TRUE(Ctx()->observer.m_teams.Count() == 0);
}

TEST_F(CharCliObserveTest, MoraleIsKeptPerAgentUntilTheReset) {
    MoraleSet(5, 10);
    MoraleSet(5, 12);
    MoraleSet(900000, 3);
    EXPECT_EQ(Told(), (Lines{"0x10000047 {5, 10}", "0x10000047 {5, 12}", "0x10000047 {900000, 3}"}));
    EXPECT_EQ(MoraleGet(5), 12u);
    EXPECT_EQ(MoraleGet(900000), 3u);
    EXPECT_EQ(MoraleGet(6), 0u);
    CharCliReset();
    EXPECT_EQ(MoraleGet(5), 0u);
}

std::string Column(uint32_t column) {
    std::string out;
    for (uint32_t part = 0; part < 3; ++part) {
        uint32_t values[16] = {};
        const uint32_t n = ScoreGetColumn(column, part, values, 16);
        out += part ? " | " : "";
        for (uint32_t i = 0; i < n; ++i)
            out += (i ? " " : "") + std::to_string(values[i]);
    }
    return out;
}

TEST_F(CharCliObserveTest, ScoreSeriesFillColumnsBySliceAndRefuseValuesThatDoNotFit) {
    // Mask 0b101: columns 0 and 2 take two slices each; column 1 stays empty.
    const uint32_t all[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_TRUE(ScoreSetAll(2, 0b101, 12, all));
    EXPECT_EQ(Column(0), "1 4 | 2 5 | 3 6");
    EXPECT_EQ(Column(1), " |  | ");
    EXPECT_EQ(Column(2), "7 10 | 8 11 | 9 12");
    // Slices 2 and 3 for column 1 only: it holds zeros up to them.
    const uint32_t one[3] = {20, 21, 22};
    ASSERT_TRUE(ScoreAddSlice(2, 0b10, 3, one));
    ASSERT_TRUE(ScoreAddSlice(3, 0b1, 3, one));
    EXPECT_EQ(Column(1), "0 0 20 | 0 0 21 | 0 0 22");
    EXPECT_EQ(Column(0), "1 4 0 20 | 2 5 0 21 | 3 6 0 22");
    EXPECT_EQ(ScoreGetSliceCount(), 4u);
    uint32_t index = 0, column = 0;
    std::string columns;
    while (ScoreNextColumn(&index, &column))
        columns += std::to_string(column);
    EXPECT_EQ(columns, "012");

    struct Case {
        const char* what;
        bool (*call)();
    };
    const Case refused[] = {
        {"set: a short list", [] { return ScoreSetAll(4, 0b11, 23, nullptr); }},
        {"set: a long list", [] { return ScoreSetAll(1, 0b1, 4, nullptr); }},
        {"set: slices past the cap", [] { return ScoreSetAll(0x55555556u, 0b111, 2, nullptr); }},
        {"set: no columns, too many slices", [] { return ScoreSetAll(CHAR_CLI_ACCUM_CAP + 1, 0, 0, nullptr); }},
        {"add: a short list", [] { return ScoreAddSlice(4, 0b11, 3, nullptr); }},
        {"add: not the next slice", [] { return ScoreAddSlice(7, 0b1, 3, nullptr); }},
        {"add: a slice already held", [] { return ScoreAddSlice(3, 0b1, 3, nullptr); }},
    };
    for (const Case& c : refused) {
        g_logged.clear();
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_TRUE(Logged("values do not fit")) << c.what;
        EXPECT_EQ(Column(0), "1 4 0 20 | 2 5 0 21 | 3 6 0 22") << c.what;
        EXPECT_EQ(ScoreGetSliceCount(), 4u) << c.what;
    }
    CharCliReset();
    index = 0;
    EXPECT_FALSE(ScoreNextColumn(&index, &column));
    EXPECT_EQ(ScoreGetSliceCount(), 0u);
}

} // namespace CharCliObserveTestLocal

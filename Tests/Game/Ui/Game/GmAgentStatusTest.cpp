// The agent status panel: what its bars are told for the agent's statistics and the
// panel's styles, the name line's colour, the manual-target mark, what a press selects
// or calls out, its size and the party-flag image.
#include "Tests/Game/Ui/Game/GmAgentStatusTestSupport.h"

#include "Tests/Support/TestSupport.h"

namespace GmAgentStatusTestLocal {

using namespace GmAgentStatusTestSupport;

// Creates status panels of various styles under the recording host, lets them follow a fake agent
// or player, and compares what the bars were told, the name colour, the panel flags, the heard
// selections and the sizes. Most tests are tables: each case writes s_game, makes a panel,
// triggers it and destroys it again. State goes in before the panel follows its agent, since
// following reads it. Bar values are refreshed by a tick, while flags and name colour change on
// messages.
constexpr uint32_t kAgent = 7, kOther = 9, kPlayer = 21;
// The interactive style matters twice: it puts numbers and regeneration marks on the bars, and it
// allows a press with the call key to call out.
constexpr uint32_t kInteractiveHealth = AGENT_STATUS_STYLE_INTERACTIVE | AGENT_STATUS_STYLE_SHOW_HEALTH;
constexpr uint32_t kInteractiveEnergy = AGENT_STATUS_STYLE_INTERACTIVE | AGENT_STATUS_STYLE_SHOW_ENERGY;
constexpr uint32_t kBoth = AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_SHOW_ENERGY;

class GmAgentStatusTest : public GmAgentStatusTestBase {};

// One row of the bar table. The fake is stored under kAgent in every case, but with agent false
// the panel follows 0 and never looks at it. The disabled state is applied by a message after the
// panel has been made.
struct BarCase {
    const char* what;
    uint32_t styles;
    int32_t bar; // the child compared
    bool agent;  // the panel follows kAgent (else no agent)
    FakeAgent fake;
    bool disabled;
    BarTold expected;
};

// Value and cap are fractions of the bar, max is in points, and status holds the statistics flags
// that pick the skin, the dead reading and the short bar.
FakeAgent Health(float value, uint32_t max, float rate, float cap, uint32_t status) {
    FakeAgent a;
    a.health = {value, max, rate, cap, status};
    return a;
}
// Leaves the statistics flags at 0, so an energy case differs only by its numbers.
FakeAgent Energy(float value, uint32_t max, float rate, float cap) {
    FakeAgent a;
    a.energy = {value, max, rate, cap, 0};
    return a;
}
// Works on a copy and keeps type and character in step, because the panel can ask the sources for
// either one. Type 0x200 stands for anything that is not a character.
FakeAgent With(FakeAgent a, bool valid, bool character, uint32_t colorId) {
    a.valid = valid;
    a.character = character;
    a.type = character ? GM_AGENT_TYPE_CHARACTER : 0x200u;
    a.colorId = colorId;
    return a;
}

// Skins follow the first flag that holds: 0x41 gives 7 because 0x40 goes before 0x1, 0x401 gives 0
// because 0x1 goes before 0x400, and no flag gives 5. With the team colour style flag 0x40 leaves
// the skin at 5. Colour 8 is told when that style is not set.
TEST_F(GmAgentStatusTest, TheBarsShowTheStatisticsByTheirStylesAndFlags) {
    constexpr int32_t H = GM_AGENT_STATUS_CHILD_HEALTH, E = GM_AGENT_STATUS_CHILD_ENERGY;
    // A NaN compares false with everything, so clamping by comparisons alone could let it through.
    // The case expects an empty bar and the health minimum of 1.
    const float nan = std::nanf("");
    // A full bar is 2048 and fractions are rounded to it: 37.6 / 480 gives 160.4, told as 160,
    // while the text cuts to 37. The short bar is 0.5 x 0.8 x 2048 = 819 of 1638. The lowered
    // maximum is 0.6 x 2048 = 1229, and the value 0.9 is held to it, so 60 points. Marks are 0.01
    // x 480 / 2 = 2.4, told as 2, and -0.04 x 50 / 0.33 = -6.06, told as -6.
    const BarCase cases[] = {
        // Numbers on interactive bars: 37.6 points of 480 show 37, never rounded up.
        {"37.6 of 480", kInteractiveHealth, H, true, Health(37.6f / 480, 480, 0, 1, 0), false, {160, 2048, 5, 8, 0, "4(1=37)"}},
        {"dead statistics read 0", kInteractiveHealth, H, true, Health(0.5f, 480, 0, 1, 0x10), false, {1024, 2048, 5, 8, 0, "4(1=0)"}},
        {"health at least 1", kInteractiveHealth, H, true, Health(0, 480, 0, 1, 0), false, {0, 2048, 5, 8, 0, "4(1=1)"}},
        {"energy at least 0", kInteractiveEnergy, E, true, Energy(0, 30, 0, 1), false, {0, 2048, 3, 8, 0, "4(1=0)"}},
        // Regeneration marks: rate x maximum / divisor, rounded (health 2, energy 0.33).
        {"health marks", kInteractiveHealth, H, true, Health(1, 480, 0.01f, 1, 0), false, {2048, 2048, 5, 8, 2, "4(1=480)"}},
        {"energy marks", kInteractiveEnergy, E, true, Energy(1, 60, 0.05f, 1), false, {2048, 2048, 3, 8, 9, "4(1=60)"}},
        {"energy draining", kInteractiveEnergy, E, true, Energy(1, 50, -0.04f, 1), false, {2048, 2048, 3, 8, -6, "4(1=50)"}},
        {"no numbers off interactive bars", kBoth, H, true, Health(1, 480, 0.01f, 1, 0), false, {2048, 2048, 5, 8, 0, ""}},
        // The health skins by statistics flags, the first that holds.
        {"flag 0x40", kBoth, H, true, Health(1, 100, 0, 1, 0x41), false, {2048, 2048, 7, 8, 0, ""}},
        {"flag 0x1", kBoth, H, true, Health(1, 100, 0, 1, 0x401), false, {2048, 2048, 0, 8, 0, ""}},
        {"flag 0x400", kBoth, H, true, Health(1, 100, 0, 1, 0x400), false, {2048, 2048, 1, 8, 0, ""}},
        // The agent's colour: its id, 7 for an agent whose view has gone.
        {"team colour", AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_TEAM_COLOR, H, true,
         With(Health(1, 100, 0, 1, 0x40), true, true, 3), false, {2048, 2048, 5, 3, 0, ""}},
        {"team colour gone", AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_TEAM_COLOR, H, true,
         With(Health(1, 100, 0, 1, 0), false, true, 3), false, {2048, 2048, 5, 7, 0, ""}},
        // Statistics flag 0x20: 0.8 of the bar.
        {"short bar", kBoth, H, true, Health(0.5f, 100, 0, 1, 0x20), false, {819, 1638, 5, 8, 0, ""}},
        // A non-character is full only with style 0x400000.
        {"full non-character", AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_FULL_NON_CHAR, H, true,
         With(FakeAgent{}, true, false, 0), false, {2048, 2048, 5, 8, 0, ""}},
        {"plain non-character", AGENT_STATUS_STYLE_SHOW_HEALTH, H, true, With(FakeAgent{}, true, false, 0), false,
         {0, 2048, 8, 8, 0, ""}},
        // Empty bars: skin 8 without an agent, 2 when disabled.
        {"no agent", kBoth, H, false, FakeAgent{}, false, {0, 2048, 8, 8, 0, ""}},
        {"no agent energy", kBoth, E, false, FakeAgent{}, false, {0, 2048, 8, 8, 0, ""}},
        {"disabled", kBoth, E, true, FakeAgent{}, true, {0, 2048, 2, 8, 0, ""}},
        // Fractions from the peer: above 1 reads 1, a NaN 0, the value never past the
        // lowered maximum.
        {"above one", kInteractiveHealth, H, true, Health(1.7f, 100, 0, 3, 0), false, {2048, 2048, 5, 8, 0, "4(1=100)"}},
        {"not a number", kInteractiveHealth, H, true, Health(nan, 100, 0, 1, 0), false, {0, 2048, 5, 8, 0, "4(1=1)"}},
        {"lowered maximum", kInteractiveHealth, H, true, Health(0.9f, 100, 0, 0.6f, 0), false, {1229, 1229, 5, 8, 0, "4(1=60)"}},
    };
    for (const BarCase& c : cases) {
        SCOPED_TRACE(c.what);
        s_game.agents[kAgent] = c.fake;
        const uint32_t panel = Panel(c.styles, c.agent ? kAgent : 0);
        // Disabling has to come after Panel, which follows the agent, because following a new
        // agent clears the disabled flag.
        if (c.disabled)
            Send(panel, GM_AGENT_STATUS_MSG_ENABLE, 0);
        Tick(panel);
        // A copy of the last values told, so it does not change while the six parts are compared.
        const BarTold told = Bar(panel, c.bar);
        EXPECT_EQ(told.value, c.expected.value);
        EXPECT_EQ(told.lowMax, c.expected.lowMax);
        EXPECT_EQ(told.skin, c.expected.skin);
        EXPECT_EQ(told.color, c.expected.color);
        EXPECT_EQ(told.marks, c.expected.marks);
        EXPECT_EQ(told.text, c.expected.text);
        // The next case needs a panel created with its own styles, and nothing may remain of this
        // one's disabled state.
        FrameDestroy(panel);
    }
}

// No message announces the change; the tick alone must read the statistics again.
TEST_F(GmAgentStatusTest, TheBarsFollowTheStatisticsEveryFrame) {
    s_game.agents[kAgent] = Health(1, 200, 0, 1, 0);
    const uint32_t panel = Panel(kInteractiveHealth, kAgent);
    // A quarter of the bar is 0.25 x 2048 = 512, and a quarter of 200 points is 50.
    s_game.agents[kAgent].health.value = 0.25f;
    Tick(panel);
    EXPECT_EQ(Bar(panel, GM_AGENT_STATUS_CHILD_HEALTH).value, 512u);
    EXPECT_EQ(Bar(panel, GM_AGENT_STATUS_CHILD_HEALTH).text, "4(1=50)");
}

TEST_F(GmAgentStatusTest, ATickOnAPanelWithoutBarsIsOurOwnMisuse) {
    // Style 0 asks for neither bar. The panel is created directly, since there is no bar to record
    // and no agent to follow.
    const uint32_t panel = FrameCreate(m_host, 0, 1, GmAgentStatusProc, nullptr, nullptr);
    EXPECT_ASSERT_DEATH(Tick(panel), "FrameTestStyles(frameId, AGENT_STATUS_STYLE_SHOW_ENERGY");
}

// The order proved here is disabled, then dead, then manual target with the highlight style, then
// normal. The states are held as separate flags, so the next one in order shows as soon as the one
// before it goes.
TEST_F(GmAgentStatusTest, TheNameLineTakesTheColourOfTheFirstStateThatApplies) {
    constexpr uint32_t kStyles = AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_HIGHLIGHT;
    // A dead character stays grey while it is the manual target.
    s_game.agents[kAgent].flags = 0x10;
    // Set before the panel exists and without a broadcast, so the panel has to read the manual
    // target when it starts following.
    s_game.manual = kAgent;
    uint32_t panel = Panel(kStyles, kAgent);
    EXPECT_EQ(NameColor(), (uint32_t)GM_AGENT_STATUS_NAME_DEAD);
    // Both flags are set at once; the colour alone decides between them, in favour of dead.
    EXPECT_EQ(Flags(panel), (uint32_t)(AGENT_STATUS_FLAG_DEAD | AGENT_STATUS_FLAG_MANUAL_TARGET));
    // The agent views report it alive again.
    const uint32_t alive[3] = {kAgent, 0, 0x10};
    // The words are agent, new values and the bits concerned, so 0 under 0x10 clears the dead
    // state. The fake still holds 0x10, hence the change comes from the message.
    FrameBroadcastMessage(AV_MSG_CHAR_STATUS, alive, nullptr);
    EXPECT_EQ(NameColor(), (uint32_t)GM_AGENT_STATUS_NAME_TARGET);
    // Disabled is grey before everything.
    Send(panel, GM_AGENT_STATUS_MSG_ENABLE, 0);
    EXPECT_EQ(NameColor(), (uint32_t)GM_AGENT_STATUS_NAME_DISABLED);
    FrameDestroy(panel);
    // Without the highlight style the manual target is white.
    s_game.agents[kAgent].flags = 0;
    // The broadcast did not touch the fake, so its flags were cleared by hand for the new panel to
    // read. The manual target is still kAgent, which leaves the absent highlight style as the
    // reason for the normal colour.
    panel = Panel(AGENT_STATUS_STYLE_SHOW_HEALTH, kAgent);
    EXPECT_EQ(NameColor(), (uint32_t)GM_AGENT_STATUS_NAME_NORMAL);
    FrameDestroy(panel);
    // A panel that notices presence: the view removed, then created again.
    panel = Panel(AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_PRESENCE, kAgent);
    // These two messages carry the agent id in the pointer value itself, unlike the status
    // message, which points at an array of words.
    FrameBroadcastMessage(AV_MSG_CHAR_DESTROYED, (void*)(uintptr_t)kOther, nullptr);
    EXPECT_EQ(NameColor(), (uint32_t)GM_AGENT_STATUS_NAME_NORMAL) << "another agent's view";
    // The fake stays valid throughout, so the absent colour comes from the broadcast and not from
    // asking the sources.
    FrameBroadcastMessage(AV_MSG_CHAR_DESTROYED, (void*)(uintptr_t)kAgent, nullptr);
    EXPECT_EQ(NameColor(), (uint32_t)GM_AGENT_STATUS_NAME_ABSENT);
    FrameBroadcastMessage(AV_MSG_CHAR_CREATED, (void*)(uintptr_t)kAgent, nullptr);
    EXPECT_EQ(NameColor(), (uint32_t)GM_AGENT_STATUS_NAME_NORMAL);
}

// Runs the same two selections in both map kinds. The outpost panel keeps its mark and highlight
// colour when the target moves on, while the explorable one drops them.
TEST_F(GmAgentStatusTest, InAnOutpostTheManualTargetMarkStaysWhenTheTargetMovesAway) {
    constexpr uint32_t kStyles = AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_HIGHLIGHT;
    s_game.agents[kOther] = FakeAgent{};
    for (const uint32_t map : {(uint32_t)MISSION_MAP_OUTPOST, (uint32_t)MISSION_MAP_GAME}) {
        SCOPED_TRACE(map);
        s_game.mapKind = map;
        // The recorder is shared by both rounds, so it is emptied before each to keep the outpost
        // notification out of the explorable check.
        s_heard.clear();
        const uint32_t panel = Panel(kStyles, kAgent);
        Select(kAgent);
        EXPECT_TRUE(Flags(panel) & AGENT_STATUS_FLAG_MANUAL_TARGET);
        EXPECT_EQ(NameColor(), (uint32_t)GM_AGENT_STATUS_NAME_TARGET);
        // In the outpost the parent hears notification 6 with data 1 when the panel becomes the
        // target; in the explorable map it hears nothing.
        EXPECT_EQ(s_heard, map == MISSION_MAP_OUTPOST ? std::vector<std::string>{"notify 6 1"}
                                                      : std::vector<std::string>{});
        // Besides moving the target, this leaves kOther selected, so the second round's panel
        // starts without the mark.
        Select(kOther);
        const bool kept = map == MISSION_MAP_OUTPOST;
        EXPECT_EQ((Flags(panel) & AGENT_STATUS_FLAG_MANUAL_TARGET) != 0, kept);
        EXPECT_EQ(NameColor(), kept ? (uint32_t)GM_AGENT_STATUS_NAME_TARGET : (uint32_t)GM_AGENT_STATUS_NAME_NORMAL);
        FrameDestroy(panel);
    }
}

// A single press sends flags 6 throughout. A double press sends 3 on plain bars and 7 on
// interactive ones, so value 4 is left out in the one case that interacts. The call kinds are 1
// for health, 5 for energy and 0 for the dead. With both bars energy is called first, and for a
// dead agent a single call replaces them.
TEST_F(GmAgentStatusTest, APressSelectsTheAgentOrPlayerAndInteractiveBarsCallItOut) {
    struct Case {
        const char* what;
        uint32_t styles;
        bool twice, callKey, character, dead, player, outpost;
        std::vector<std::string> heard;
        std::vector<std::pair<uint32_t, uint32_t>> calls;
    };
    const Case cases[] = {
        {"a press selects without interacting", kBoth, false, false, true, false, false, false, {"agent 7 flags 6"}, {}},
        {"a double click interacts", kBoth, true, false, true, false, false, false, {"agent 7 flags 3"}, {}},
        {"interactive bars never interact", kInteractiveHealth, true, false, true, false, false, false,
         {"agent 7 flags 7"}, {}},
        {"the call key calls out health", kInteractiveHealth, false, true, true, false, false, false,
         {"agent 7 flags 6"}, {{1, kAgent}}},
        {"and energy", kInteractiveEnergy, false, true, true, false, false, false, {"agent 7 flags 6"}, {{5, kAgent}}},
        {"both bars both", kInteractiveHealth | kInteractiveEnergy, false, true, true, false, false, false,
         {"agent 7 flags 6"}, {{5, kAgent}, {1, kAgent}}},
        {"the dead", kInteractiveHealth | kInteractiveEnergy, false, true, true, true, false, false,
         {"agent 7 flags 6"}, {{0, kAgent}}},
        {"no call for a non-character", kInteractiveHealth, false, true, false, false, false, false,
         {"agent 7 flags 6"}, {}},
        {"no call without the interactive style", kBoth, false, true, true, false, false, false,
         {"agent 7 flags 6"}, {}},
        {"a player's panel selects the player", kInteractiveHealth, false, false, true, false, true, false,
         {"player 21 flags 6"}, {}},
        {"an outpost tells the parent", kBoth, false, false, true, false, false, true, {"agent 7 flags 6", "notify 6 1"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Type and character change together here, so the non-character case is one whichever
        // source the panel asks.
        FakeAgent agent = With(FakeAgent{}, true, c.character, 0);
        agent.flags = c.dead ? 0x10 : 0;
        s_game.agents[kAgent] = agent;
        // Maps player 21 to the same agent, so the player case differs only in the panel having
        // been given a player, and it must then name the player and not the agent.
        s_game.playerAgents[kPlayer] = kAgent;
        s_game.callKey = c.callKey;
        s_game.mapKind = c.outpost ? MISSION_MAP_OUTPOST : MISSION_MAP_GAME;
        // Calls and map kind live in the shared game state, so each case sets or empties them
        // before its panel is made.
        s_game.calls.clear();
        const uint32_t panel = Panel(c.styles, kAgent);
        if (c.player)
            Send(panel, GM_AGENT_STATUS_MSG_PLAYER, kPlayer);
        // Emptied after the set-up, so only what the press itself causes is compared.
        s_heard.clear();
        Press(panel, c.twice);
        EXPECT_EQ(s_heard, c.heard);
        EXPECT_EQ(s_game.calls, c.calls);
        FrameDestroy(panel);
    }
}

// Compact bars are 0.08 of the longer side but at least 4: 200 wide gives 16, while 30 wide gives
// 2.4 and so 4. A tall offer swaps the axes, so 100 high gives 8 across. When not compact the
// first bar is 22, and a second bar adds 12: 34, or 28 when compact.
TEST_F(GmAgentStatusTest, ThePanelAsksForABarHeightAndTwelveMoreForTheSecondBar) {
    struct Case {
        uint32_t styles;
        float w, h;
        FrameVec2 expected;
    };
    constexpr uint32_t C = AGENT_STATUS_STYLE_COMPACT, H = AGENT_STATUS_STYLE_SHOW_HEALTH;
    // The minimum goes before the offer: with only 2 across offered the panel still asks for 4.
    const Case cases[] = {
        {C | H, 200, 100, {200, 16}},        // 0.08 of the width
        {C | H, 30, 20, {30, 4}},            // at least 4
        {C | H, 10, 100, {8, 100}},          // taller than wide: 0.08 of the height across
        {C | H, 2, 100, {4, 100}},           // at least 4 across
        {H, 200, 100, {200, 22}},            // not compact
        {H | AGENT_STATUS_STYLE_SHOW_ENERGY, 200, 100, {200, 34}},
        {C | kBoth, 200, 100, {200, 28}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.styles << " " << c.w << "x" << c.h);
        // No agent is followed, so the size can depend on nothing but the styles and the offer.
        const uint32_t panel = FrameCreate(m_host, c.styles, 1, GmAgentStatusProc, nullptr, nullptr);
        const FrameVec2 size = SizeFor(panel, c.w, c.h);
        EXPECT_FLOAT_EQ(size.x, c.expected.x);
        EXPECT_FLOAT_EQ(size.y, c.expected.y);
        FrameDestroy(panel);
    }
}

// Of the 40 high panel the energy bar gets 12 at the bottom and the health bar the 28 above it,
// with no gap between them.
TEST_F(GmAgentStatusTest, TheEnergyBarTakesTheBottomTwelveAndTheHealthBarTheRest) {
    const uint32_t panel = Panel(kBoth, kAgent);
    FrameLayoutPass();
    const FrameRect p = FrameGetFrameRect(panel);
    const FrameRect e = FrameGetFrameRect(FrameGetChild(panel, GM_AGENT_STATUS_CHILD_ENERGY));
    const FrameRect h = FrameGetFrameRect(FrameGetChild(panel, GM_AGENT_STATUS_CHILD_HEALTH));
    EXPECT_FLOAT_EQ(e.bottom, p.bottom);
    EXPECT_FLOAT_EQ(e.top - e.bottom, 12);
    EXPECT_FLOAT_EQ(e.right - e.left, p.right - p.left);
    EXPECT_FLOAT_EQ(h.bottom, e.top);
    EXPECT_FLOAT_EQ(h.top, p.top);
}

// Each case after the first spoils a condition, and the image child must then not exist at all.
// Where it exists, its visibility is a second matter that follows the member's flag.
TEST_F(GmAgentStatusTest, ThePartyFlagImageIsForAnotherMemberOfTheOwnPartyInAnOutpost) {
    struct Case {
        const char* what;
        bool member, controlled, outpost, observer;
    };
    const Case cases[] = {
        {"a member in an outpost", true, false, true, false},
        {"not a member", false, false, true, false},
        {"the controlled agent", true, true, true, false},
        {"an explorable map", true, false, false, false},
        {"observing", true, false, true, true},
    };
    // Lets the panel find the agent of the player it is given, which it needs to tell whether that
    // is the controlled one.
    s_game.playerAgents[kPlayer] = kAgent;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_game.members = c.member ? std::set<uint32_t>{kPlayer} : std::set<uint32_t>{};
        s_game.controlled = c.controlled ? kAgent : 0;
        s_game.mapKind = c.outpost ? MISSION_MAP_OUTPOST : MISSION_MAP_GAME;
        s_game.observer = c.observer;
        s_game.flagged.clear();
        // Starts with no agent; the player message then decides about the image, so party, map and
        // observer state must be in place before it.
        const uint32_t panel = Panel(AGENT_STATUS_STYLE_SHOW_HEALTH, 0);
        Send(panel, GM_AGENT_STATUS_MSG_PLAYER, kPlayer);
        const uint32_t image = FrameGetChild(panel, GM_AGENT_STATUS_CHILD_PARTY_FLAG);
        const bool wanted = c.member && !c.controlled && c.outpost && !c.observer;
        // Stops the test on a mismatch, because the checks below use the image frame.
        ASSERT_EQ(image != 0, wanted);
        if (image) {
            EXPECT_FALSE(FrameIsShown(image)) << "hidden while the member's flag 2 is clear";
            // Set before either broadcast, so when the first one leaves the image hidden, that is
            // due to the party it names.
            s_game.flagged = {kPlayer};
            const PartyPlayer entry = {kPlayer, 0, 2};
            // Both pairs carry the same member and differ only in the party, 3 against the own
            // party 0.
            const PartyUiPair other = {3, &entry}, own = {0, &entry};
            FrameBroadcastMessage(GM_UI_MSG_PARTY_MEMBER_FLAG, &other, nullptr);
            EXPECT_FALSE(FrameIsShown(image)) << "another party's member";
            FrameBroadcastMessage(GM_UI_MSG_PARTY_MEMBER_FLAG, &own, nullptr);
            EXPECT_TRUE(FrameIsShown(image));
            // Offered 100 by 100, the image asks for only 24 across.
            EXPECT_EQ(SizeFor(image, 100, 100).x, 24.0f);
        }
        FrameDestroy(panel);
    }
}

// Per-agent state must not leak to the next agent: after a disabled panel follows kOther, the
// flags are 0, the marks are visible and the bar has its ordinary skin.
TEST_F(GmAgentStatusTest, ANewAgentStartsFromNoFlagsAndEnablesTheMarks) {
    const uint32_t panel = Panel(AGENT_STATUS_STYLE_SHOW_HEALTH, kAgent);
    Send(panel, GM_AGENT_STATUS_MSG_ENABLE, 0);
    const uint32_t marks = FrameGetChild(panel, GM_AGENT_STATUS_CHILD_MARKS);
    ASSERT_TRUE(marks);
    EXPECT_FALSE(FrameIsShown(marks));
    EXPECT_EQ(Flags(panel), (uint32_t)AGENT_STATUS_FLAG_DISABLED);
    s_game.agents[kOther] = FakeAgent{};
    // No tick runs after this, so following by itself must tell the health bar skin 5 in place of
    // the disabled one.
    Follow(panel, kOther);
    EXPECT_EQ(Flags(panel), 0u);
    EXPECT_TRUE(FrameIsShown(marks));
    EXPECT_EQ(Bar(panel, GM_AGENT_STATUS_CHILD_HEALTH).skin, 5u);
}

} // namespace GmAgentStatusTestLocal

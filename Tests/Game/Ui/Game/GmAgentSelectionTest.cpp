// The target panel (its size, tint, fade and close button) and the status dot (which
// marks it shows, in which order, and what it makes of the server's combo states).
#include "Tests/Game/Ui/Game/GmAgentStatusTestSupport.h"

#include "Tests/Support/LogCapture.h"

namespace GmAgentSelectionTestLocal {

using namespace GmAgentStatusTestSupport;

// Builds the target panel and the status dot as real frames under a host, feeds them a made-up
// game state and broadcast messages, and reads back visibility, opacity, rectangles and log lines.
// The state has to be in s_game before a frame is created or a message is sent, because the frames
// read it through the installed sources. The target panel reacts to selection broadcasts, not to
// changes in the state alone. The dot reads its agent when it is created and afterwards takes
// flags and combo states from the messages.
constexpr uint32_t kAgent = 7, kOther = 9;

class GmAgentSelectionTest : public GmAgentStatusTestBase {
protected:
    // The panel is created without a target, so its children stay hidden until a selection
    // broadcast such as Select arrives.
    uint32_t Target() {
        const uint32_t panel = FrameCreate(m_host, 0, 2, GmAgentSelectionProc, nullptr, nullptr);
        FrameMove(panel, FrameVec2{0, 0}, FrameVec2{300, 60});
        FrameLayoutPass();
        return panel;
    }
    // The answer is always in the order status, background, close, so a whole visibility state
    // compares as one vector.
    static std::vector<bool> Shown(uint32_t panel) {
        std::vector<bool> shown;
        for (int32_t code : {GM_AGENT_SELECTION_CHILD_STATUS, GM_AGENT_SELECTION_CHILD_BACKGROUND,
                             GM_AGENT_SELECTION_CHILD_CLOSE})
            shown.push_back(FrameIsShown(FrameGetChild(panel, code)));
        return shown;
    }
};

TEST_F(GmAgentSelectionTest, OfferedThreeHundredByTwoHundredItWantsThreeHundredBySixty) {
    const uint32_t panel = Target();
    // The width is taken as offered while the height stops at 60, so 200 offered gives 60 and 40
    // offered gives 40.
    const FrameVec2 size = SizeFor(panel, 300, 200);
    EXPECT_FLOAT_EQ(size.x, 300);
    EXPECT_FLOAT_EQ(size.y, 60);
    EXPECT_FLOAT_EQ(SizeFor(panel, 300, 40).y, 40) << "never more than offered";
}

// Walks the conditions one by one. Without mission flag 0x20000 allegiance 1 is tinted. With it
// allegiance 3 is tinted and 2 is not. Either neutral token switches the tint off even in a map
// that otherwise allows it.
TEST_F(GmAgentSelectionTest, TheBackgroundIsTintedOnlyForACharacterTheMissionLetsBeColoured) {
    struct Case {
        const char* what;
        uint32_t map;
        bool character;
        uint32_t missionFlags;
        uint8_t allegiance;
        uint32_t token;
        uint32_t expected;
    };
    const Case cases[] = {
        {"a character in an explorable map", MISSION_MAP_GAME, true, 0, 1, 0x12345678, 0x80405060},
        {"in an outpost", MISSION_MAP_OUTPOST, true, 0, 1, 0, 0},
        {"not a character", MISSION_MAP_GAME, false, 0, 1, 0, 0},
        {"flag 0x20000 and hostile", MISSION_MAP_GAME, true, 0x20000, 3, 0, 0x80405060},
        {"flag 0x20000 and an ally", MISSION_MAP_GAME, true, 0x20000, 2, 0, 0},
        {"the first neutral team", MISSION_MAP_GAME, true, 0, 3, GM_TEAM_TOKEN_NEUTRAL_A, 0},
        {"the second neutral team", MISSION_MAP_GAME, true, 0, 3, GM_TEAM_TOKEN_NEUTRAL_B, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeAgent agent;
        agent.type = c.character ? GM_AGENT_TYPE_CHARACTER : 0x200u;
        agent.character = c.character;
        agent.allegiance = c.allegiance;
        agent.token = c.token;
        // The tint keeps the colour bits and replaces the alpha: 0xFF405060 becomes 0x80405060. An
        // untinted agent gives a plain 0.
        agent.color = 0xFF405060;
        s_game.agents[kAgent] = agent;
        s_game.mapKind = c.map;
        s_game.missionFlags = c.missionFlags;
        EXPECT_EQ(GmAgentSelectionTint(kAgent), c.expected);
    }
    // With the entry erased the sources answer type 0 and not valid for this agent. The map is set
    // to the explorable kind so that it cannot be the reason for the 0.
    s_game.agents.erase(kAgent);
    s_game.mapKind = MISSION_MAP_GAME;
    EXPECT_EQ(GmAgentSelectionTint(kAgent), 0u) << "an agent without a view";
}

// Separates the two halves of closing: the click only changes the manual target in the game state,
// and hiding waits for the selection broadcast that Select(0) sends.
TEST_F(GmAgentSelectionTest, TheCloseButtonClearsTheManualTargetAndThePanelHidesOnTheChange) {
    s_game.agents[kAgent] = FakeAgent{};
    const uint32_t panel = Target();
    EXPECT_EQ(Shown(panel), (std::vector<bool>{false, false, false})) << "no target";
    Select(kAgent);
    EXPECT_EQ(Shown(panel), (std::vector<bool>{true, true, true}));
    GmAgentStatusInfo info = {};
    ASSERT_TRUE(GmAgentStatusGetInfo(FrameGetChild(panel, GM_AGENT_SELECTION_CHILD_STATUS), &info));
    EXPECT_EQ(info.agent, kAgent) << "the status panel follows the target";
    // The close button clicked.
    FrameSendMessage(FrameGetChild(panel, GM_AGENT_SELECTION_CHILD_CLOSE), 70, nullptr, nullptr);
    // The fake setter clears the manual target without broadcasting anything, which is why the
    // panel is still fully shown on the next check.
    EXPECT_EQ(s_game.manual, 0u);
    EXPECT_EQ(Shown(panel), (std::vector<bool>{true, true, true})) << "until the selection says so";
    Select(0);
    EXPECT_EQ(Shown(panel), (std::vector<bool>{false, false, false}));
    // An automatic target alone shows nothing.
    s_game.target = kAgent;
    // The third word, where Select puts the manual target, is 0 here, and s_game.manual is still 0
    // from Select(0). The agent is therefore the effective target without being a manual one.
    const AvSelectionMsg automatic = {kAgent, kAgent, 0, 1, 1, 0};
    FrameBroadcastMessage(AV_MSG_SELECTION, &automatic, nullptr);
    EXPECT_EQ(Shown(panel), (std::vector<bool>{false, false, false}));
}

// The fade belongs to a change from one target to another while the panel is already shown; coming
// up from hidden starts at full opacity.
TEST_F(GmAgentSelectionTest, AShownPanelFadesInFromSixtyFivePercentOnATargetChange) {
    s_game.agents[kAgent] = FakeAgent{};
    s_game.agents[kOther] = FakeAgent{};
    const uint32_t panel = Target();
    const uint32_t status = FrameGetChild(panel, GM_AGENT_SELECTION_CHILD_STATUS);
    Select(kAgent);
    EXPECT_FLOAT_EQ(FrameGetOpacity(status), 1.0f) << "a first show is whole at once";
    Select(kOther);
    EXPECT_FLOAT_EQ(FrameGetOpacity(status), GM_AGENT_SELECTION_FADE_FROM);
    // After 0.1 the opacity must lie strictly between the start value and 1, and after 0.3 in all
    // it must have reached exactly 1.
    Advance(0.1f);
    EXPECT_GT(FrameGetOpacity(status), GM_AGENT_SELECTION_FADE_FROM);
    EXPECT_LT(FrameGetOpacity(status), 1.0f);
    Advance(0.2f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(status), 1.0f);
}

TEST_F(GmAgentSelectionTest, TheCloseButtonSitsRightAndTheStatusPanelFillsTheRest) {
    s_game.agents[kAgent] = FakeAgent{};
    const uint32_t panel = Target();
    Select(kAgent);
    // Target ran its layout pass while the children were still hidden, so layout runs again now
    // that Select has shown them.
    FrameLayoutPass();
    FrameLayoutPass();
    const FrameRect p = FrameGetFrameRect(panel);
    const FrameRect close = FrameGetFrameRect(FrameGetChild(panel, GM_AGENT_SELECTION_CHILD_CLOSE));
    const FrameRect status = FrameGetFrameRect(FrameGetChild(panel, GM_AGENT_SELECTION_CHILD_STATUS));
    EXPECT_FLOAT_EQ(close.right - close.left, 16);
    EXPECT_FLOAT_EQ(close.top - close.bottom, 16);
    // In the 300 wide panel the button spans 277 to 293 from the left edge, and the status panel
    // takes 0 to 277.
    EXPECT_FLOAT_EQ(close.right, p.right - 7);
    EXPECT_FLOAT_EQ(status.right, close.left);
    EXPECT_FLOAT_EQ(status.left, p.left);
    // The client border {0, 1, 0, 2} and the insets 9 below and 7 above.
    EXPECT_FLOAT_EQ(status.bottom, p.bottom + 1 + 9);
    // Y grows upward. Of the 60 high panel, 10 go below and 9 above, which leaves the status panel
    // 41 high.
    EXPECT_FLOAT_EQ(status.top, p.top - 2 - 7);
}

class GmAgentStatusDotTest : public GmAgentStatusTestBase {
protected:
    // The agent id travels in the create parameter itself, not behind a pointer. The agent must
    // already be in s_game.agents, because its flags and combo state are shown without any further
    // message.
    uint32_t Dot(uint32_t agent) {
        const uint32_t dot = FrameCreate(m_host, 0, 3, GmAgentStatusDotProc, (void*)(uintptr_t)agent, nullptr);
        FrameMove(dot, FrameVec2{0, 0}, FrameVec2{100, 20});
        FrameLayoutPass();
        FrameLayoutPass();
        return dot;
    }
    // The codes of the marks shown, from the right edge leftward.
    static std::vector<int32_t> RightToLeft(uint32_t dot) {
        std::vector<std::pair<float, int32_t>> shown;
        for (int32_t code = 0; code < GM_AGENT_STATUS_DOT_MARKS; ++code) {
            const uint32_t mark = FrameGetChild(dot, code);
            if (FrameIsShown(mark))
                shown.push_back({-FrameGetFrameRect(mark).left, code});
        }
        // The left edge was stored negated, so an ascending sort puts the rightmost mark first.
        std::sort(shown.begin(), shown.end());
        std::vector<int32_t> codes;
        for (const auto& [x, code] : shown)
            codes.push_back(code);
        return codes;
    }
    // Sends the two words the dot expects, agent then state, and lays out again so that
    // RightToLeft reads settled positions.
    static void Combo(uint32_t agent, uint32_t state) {
        const uint32_t words[2] = {agent, state};
        FrameBroadcastMessage(GM_UI_MSG_COMBO_STATE, words, nullptr);
        FrameLayoutPass();
        FrameLayoutPass();
    }
};

// Marks are packed against the right edge without gaps for hidden ones. Flags 0x80 and 0x8000 show
// marks 1 and 4, and a combo mark, code 0, pushes both leftward.
TEST_F(GmAgentStatusDotTest, TwoFlagsShowTwoMarksWithTheComboMarkRightmost) {
    FakeAgent member;
    member.flags = 0x80 | 0x8000;
    s_game.agents[kAgent] = member;
    const uint32_t dot = Dot(kAgent);
    EXPECT_EQ(RightToLeft(dot), (std::vector<int32_t>{1, 4}));
    // Two marks of 16 make 32; hidden marks take no width.
    EXPECT_FLOAT_EQ(SizeFor(dot, 100, 20).x, 32);
    Combo(kAgent, 2);
    EXPECT_EQ(RightToLeft(dot), (std::vector<int32_t>{0, 1, 4}));
    const FrameRect d = FrameGetFrameRect(dot), combo = FrameGetFrameRect(FrameGetChild(dot, 0));
    EXPECT_FLOAT_EQ(combo.right, d.right);
    // A 16 high mark in a 20 high row leaves 4, half of it below.
    EXPECT_FLOAT_EQ(combo.bottom, d.bottom + 2) << "centred in the 20 high row";
    // A row of 10 gives three marks of 10 each, hence 30.
    EXPECT_FLOAT_EQ(SizeFor(dot, 100, 10).x, 30) << "marks as high as the row offered, 16 at most";
    HFrameImageList list = nullptr;
    // Starts at 9 so that an index left unwritten cannot pass for the expected 1.
    uint32_t index = 9;
    CtlImageListGetImage(FrameGetChild(dot, 0), &list, &index);
    EXPECT_EQ(index, 1u) << "combo state 2 is image 1";
}

TEST_F(GmAgentStatusDotTest, TheFlagMarksFollowOnlyTheirOwnBitsOfTheAgentsFlags) {
    s_game.agents[kAgent] = FakeAgent{};
    const uint32_t dot = Dot(kAgent);
    EXPECT_TRUE(RightToLeft(dot).empty());
    // The words are the agent, the flag values and the bits they apply to. Bit 0x10 has no mark on
    // the dot.
    const uint32_t unrelated[3] = {kAgent, 0x10, 0x10};
    FrameBroadcastMessage(AV_MSG_CHAR_STATUS, unrelated, nullptr);
    EXPECT_TRUE(RightToLeft(dot).empty());
    // The same bits light two marks in the next message, so here the agent id alone must keep them
    // dark.
    const uint32_t other[3] = {kOther, 0x802, 0x802};
    FrameBroadcastMessage(AV_MSG_CHAR_STATUS, other, nullptr);
    EXPECT_TRUE(RightToLeft(dot).empty()) << "another agent's";
    // The fake agent's own flags stay 0, so marks 2 and 3 can come only from the message.
    const uint32_t own[3] = {kAgent, 0x802, 0x802};
    FrameBroadcastMessage(AV_MSG_CHAR_STATUS, own, nullptr);
    FrameLayoutPass();
    FrameLayoutPass();
    EXPECT_EQ(RightToLeft(dot), (std::vector<int32_t>{2, 3}));
    // A dot of a non-character shows nothing.
    FakeAgent gadget;
    // The character field keeps its default of true, so it is the type that rules this agent out.
    // Flag 0x80 would show a mark on a character.
    gadget.type = 0x200;
    gadget.flags = 0x80;
    s_game.agents[kOther] = gadget;
    uint32_t word = kOther;
    FrameSendMessage(dot, GM_AGENT_STATUS_MSG_AGENT, &word, nullptr);
    EXPECT_TRUE(RightToLeft(dot).empty());
}

// The combo mark shows one agent's valid state or nothing: a message naming another agent clears
// it instead of being ignored.
TEST_F(GmAgentStatusDotTest, AComboMessageForAnotherAgentOrOutsideTheStatesHidesTheComboMark) {
    FakeAgent agent;
    agent.combo = 3;
    s_game.agents[kAgent] = agent;
    const uint32_t dot = Dot(kAgent);
    EXPECT_EQ(RightToLeft(dot), (std::vector<int32_t>{0}));
    Combo(kOther, 1);
    EXPECT_TRUE(RightToLeft(dot).empty()) << "another agent's combo";
    Combo(kAgent, 1);
    EXPECT_EQ(RightToLeft(dot), (std::vector<int32_t>{0}));
    const struct {
        uint32_t state;
        const char* logged;
    } bad[] = {{CHAR_COMBO_STATES, "comboState != CHAR_COMBO_STATES"},
               {5, "No valid case for switch variable 'comboState'"}};
    for (const auto& b : bad) {
        SCOPED_TRACE(b.state);
        // Brings the mark back first; otherwise the check for a hidden mark would pass on what the
        // previous message left.
        Combo(kAgent, 1);
        // Capturing starts after the valid message, so the single entry expected belongs to the
        // bad state.
        LogCapture capture;
        Combo(kAgent, b.state);
        EXPECT_TRUE(RightToLeft(dot).empty());
        ASSERT_EQ(g_logged.size(), 1u);
        EXPECT_NE(g_logged[0].find(b.logged), std::string::npos) << g_logged[0];
    }
}

} // namespace GmAgentSelectionTestLocal

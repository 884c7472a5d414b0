// The agent doll: the display options as one table over the map kinds and mission flags,
// setting the agent (0 hides the doll and drops its tooltip, the same agent again does
// nothing), equipment changes of another inventory left alone, a given team colour that
// hides the costume slots, an item dropped on the doll offered to its agent, and the
// doll's own messages sent to it as our own misuse.
#include "Game/Ui/Game/GmApi.h"

#include "Game/Composite/Composite.h"
#include "Game/Item/Cli/ItemCli.h"
#include "Tests/Game/Ui/Game/GmDollFixture.h"
#include "Tests/Fixtures/UiMsgRecorder.h"

#include <gtest/gtest.h>

namespace GmAgentDollTestLocal {

TEST(GmAgentDollRulesTest, DisplayOptionsFollowTheMapKindTheOptionsAndTheMissionFlags) {
    const struct {
        bool joined, outpost;
        uint32_t playerFlags, missionFlags;
        bool own;
        uint32_t expected;
    } rows[] = {
        {false, false, 0, 0, false, 0},                  // before the first join: all shown
        {true, true, 0, 0, false, 0xF},                  // no option ticked: every bit set
        {true, true, 0x2 | 0x80, 0, false, 0x6},         // outpost options 0x2 and 0x80 ticked
        {true, false, 0x1 | 0x4 | 0x10 | 0x40, 0, false, 0},
        {true, false, 0x1 | 0x4 | 0x10 | 0x40, 0x40000, false, 0xC},   // the mission hides the costume
        {true, false, 0x1 | 0x4 | 0x10 | 0x40, 0x40040000, false, 0}, // unless 0x40000000 comes with it
        {true, true, 0x2 | 0x80, 0x40000, false, 0x6},   // outposts ignore the mission flag
        {true, false, 0, 0, true, 0xE},                  // a team colour of its own: shown, costume hidden
        {false, false, 0, 0, true, 0xC},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.expected, GmAgentDollDisplayOptions(r.joined, r.outpost, r.playerFlags, r.missionFlags, r.own))
            << r.joined << r.outpost << " " << r.playerFlags << " " << r.missionFlags << " " << r.own;
}

class GmAgentDollTest : public GmDollFixture {
protected:
    void SetUp() override {
        GmDollFixture::SetUp();
        if (HasFatalFailure())
            return;
        m_frame = FrameCreate(0, GM_DOLL_STYLE_CLOSE_UP, 1, GmAgentDollProc, nullptr, u"AgentDoll");
        FrameMove(m_frame, FrameVec2{0, 0}, FrameVec2{200, 200});
        m_doll = FrameGetChild(m_frame, GM_AGENT_DOLL_CHILD_DOLL);
    }
    GmDollState Doll() const { return DollState(m_doll); }
    uint32_t m_doll = 0;
};

TEST_F(GmAgentDollTest, AgentZeroHidesTheDollAndDropsItsTooltipAndTheSameAgentAgainDoesNothing) {
    ASSERT_TRUE(m_doll);
    EXPECT_FALSE(FrameIsShown(m_doll));
    FrameSendMessage(m_frame, GM_AGENT_DOLL_MSG_SET_AGENT, (void*)(uintptr_t)40, nullptr);
    EXPECT_TRUE(FrameIsShown(m_doll));
    FrameSetTooltip(m_doll, 0, FrameDefProc, nullptr, 0);
    // The same agent again: nothing is sent (the tooltip stays, the slots stay).
    FrameSendMessage(m_frame, GM_AGENT_DOLL_MSG_SET_AGENT, (void*)(uintptr_t)40, nullptr);
    EXPECT_TRUE(FrameHasTooltip(m_doll));
    FrameSendMessage(m_frame, GM_AGENT_DOLL_MSG_SET_AGENT, nullptr, nullptr);
    EXPECT_FALSE(FrameIsShown(m_doll));
    EXPECT_FALSE(FrameHasTooltip(m_doll));
}

TEST_F(GmAgentDollTest, AnotherInventorysEquipmentLeavesTheDollAloneAndADroppedItemIsOfferedToTheAgent) {
    FrameSendMessage(m_frame, GM_AGENT_DOLL_MSG_SET_AGENT, (void*)(uintptr_t)40, nullptr);
    const uint32_t equipped[4] = {9999, 123, 2, 1};
    FrameBroadcastMessage(UI_MSG_ITEM_EQUIPPED, equipped, nullptr);
    EXPECT_EQ(0u, Doll().items[2]);

    UiMsgRecorder recorder({{GM_UI_MSG_ITEM_DROPPED_ON_AGENT, 2}});
    const uint32_t item = 321;
    FrameMsgDrag drop = {};
    drop.type = 5;
    drop.data = &item;
    FrameDispatch(FrameRequire(m_frame), FRAME_MSG_DROP, &drop, nullptr);
    ASSERT_EQ(1u, recorder.Messages().size());
    EXPECT_EQ(321u, recorder.Messages()[0].words[0]);
    EXPECT_EQ(40u, recorder.Messages()[0].words[1]);
}

TEST_F(GmAgentDollTest, AGivenTeamColourShowsAndHidesTheCostumeSlotsWhateverThePlayersOptions) {
    FrameSendMessage(m_frame, GM_AGENT_DOLL_MSG_SET_AGENT, (void*)(uintptr_t)40, nullptr);
    EXPECT_FALSE(Doll().hasTeamColor);
    const CpsTabard tabard = {0x11, 0x22, 0x33, 1, 2, 3, 0};
    FrameSendMessage(m_frame, GM_AGENT_DOLL_MSG_TEAM_COLOR, (void*)&tabard, nullptr);
    EXPECT_TRUE(Doll().hasTeamColor);
    EXPECT_EQ(GM_DOLL_FLAG_HIDE_SLOT_7 | GM_DOLL_FLAG_HIDE_SLOT_8, Doll().flags & 0xF);
    FrameSendMessage(m_frame, GM_AGENT_DOLL_MSG_TEAM_COLOR, nullptr, nullptr);
    EXPECT_FALSE(Doll().hasTeamColor);
}

TEST_F(GmAgentDollTest, TheDollsOwnMessagesSentToTheAgentDollAreOurOwnMisuse) {
    const uint32_t word = 5;
    EXPECT_DEATH(FrameSendMessage(m_frame, GM_DOLL_MSG_APPEARANCE, (void*)(uintptr_t)word, nullptr),
                 "hdr.msgId >= FRAME_MSG_EX");
}

} // namespace GmAgentDollTestLocal

// Party marks: the roster line for the party's first number, the icon and the number for
// the others, over the player's agent's head, and a click on a mark selects that agent.
#include "Tests/Game/Ui/Game/AgentText/AtPlateFixture.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Img/Img.h"
#include "Game/Ui/Game/GmOwnerSeams.h"
#include "Game/Ui/Game/GmPosseRoster.h"
#include "Tests/Fixtures/UiMsgRecorder.h"

#include <string>

namespace AtPartyTestLocal {

using namespace AtPlateFixture;

// The tests create party marks with AtPartyProc from a request of player, number and colour, and
// check which children the number brings, where the mark is placed and what a click sends. The
// request names a player while the mark belongs to an agent, so the fixture's playerAgents map
// links the two. Player 3 and agent 7 differ so that a mix-up shows.
constexpr uint32_t kPlayer = 3, kAgent = 7;
constexpr uint32_t kColour = 0xFF80C0FF;

class AtPartyTest : public AtPlateTest {
protected:
    void SetUp() override {
        AtPlateTest::SetUp();
        if (HasFatalFailure())
            return;
        s_agents[kAgent] = {0, 1, 0, 50};
        // Without this entry the source would return agent 0 for the player.
        m_world.playerAgents[kPlayer] = kAgent;
        GmOwnerSeamCallsReset();
    }
    uint32_t Mark(uint32_t number) {
        // The request lives only until Mark returns, while the frame stays, so a mark cannot rely
        // on this pointer after creation.
        const AtPartyRequest request = {kPlayer, number, kColour};
        const uint32_t frame =
            FrameCreate(m_view, 0x100, (int32_t)(AT_CODE_PARTY + kAgent), AtPartyProc, (void*)&request, nullptr);
        EXPECT_TRUE(PumpIdle());
        return frame;
    }
};

TEST_F(AtPartyTest, TheFirstNumberShowsTheRosterLineTheOthersTheIconAndTheNumber) {
    struct Case {
        // The cases stand on both sides of the limit: 0 and 1 give the roster line, 2 is the first
        // number with an icon, and 11 has two digits.
        uint32_t number;
        bool roster;
    } cases[] = {{0, true}, {1, true}, {2, false}, {11, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        GmOwnerSeamCallsReset();
        const uint32_t mark = Mark(c.number);
        const uint32_t roster = FrameGetChild(mark, AT_PARTY_CHILD_ROSTER);
        const uint32_t icon = FrameGetChild(mark, AT_PARTY_CHILD_ICON);
        const uint32_t text = FrameGetChild(mark, AT_PARTY_CHILD_TEXT);
        // All three children are checked each time, because the roster line and the icon with its
        // number exclude each other.
        EXPECT_EQ(c.roster, roster != 0);
        EXPECT_EQ(!c.roster, icon != 0);
        EXPECT_EQ(!c.roster, text != 0);
        if (c.roster) {
            GmAgentLabelInfo info = {};
            ASSERT_TRUE(GmAgentLabelGetInfo(roster, &info));
            EXPECT_EQ(kPlayer, info.player);
            EXPECT_EQ(kColour, info.color);
            EXPECT_EQ(16u, info.fontFlags);
        } else {
            HFrameImageList list = nullptr;
            // Starts at a value other than the expected 0, so the check below fails if the call
            // does not write the index.
            uint32_t index = 99;
            CtlImageListGetImage(icon, &list, &index);
            // A new reference of the 16 x 16 icon list.
            ASSERT_TRUE(list);
            EXPECT_EQ(16u, FrameImageListGetImageDims(list).x);
            EXPECT_EQ(16u, FrameImageListGetImageDims(list).y);
            EXPECT_EQ(0u, index);
            // The reference obtained above belongs to the test and has to be closed here.
            HandleCloseSafe(list);
            // The number as string 4 with it as its argument, in the party's colour.
            TArray<char16_t> coded;
            CtlTextGetCodedText(text, &coded);
            const std::u16string expected =
                TextMakeCodedParams(AT_PARTY_NUMBER_STRING, {TextParamNumber(PARAM_NUM1, c.number)});
            // Decoded only copies the array into a string here. Comparing the coded form checks
            // string id and argument without depending on the words.
            EXPECT_EQ(expected, Decoded(coded));
            EXPECT_EQ(kColour, CtlQueryMsg(text, 71));
        }
        FrameDestroy(mark);
    }
}

TEST_F(AtPartyTest, AMarkStandsOverThePlayersHeadAndTakesClicks) {
    const uint32_t mark = Mark(2);
    const AtBase* item = Item(mark);
    EXPECT_EQ(kAgent, item->m_agent);
    // Compared as a whole, so an extra flag fails as well. AT_FLAG_HIDDEN is expected because no
    // placement pass has run yet.
    EXPECT_EQ(AT_FLAG_HEAD | AT_FLAG_INTERACTIVE | AT_FLAG_BACKGROUND | AT_FLAG_HIDDEN, item->m_flags);
    AtAvoidUpdate(0.016f);
    ASSERT_TRUE(FrameIsShown(mark));
    // The head is 50 + 12 over the agent's point: the view's point (400, 362).
    EXPECT_FLOAT_EQ(362.0f, (item->m_rect.bottom + item->m_rect.top) / 2);
    EXPECT_FLOAT_EQ(400.0f, (item->m_rect.left + item->m_rect.right) / 2);
    // Anywhere over it: a mark has no description line.
    uint32_t hit = 0;
    FrameMsgHitTest test = {{1, 1}, {40, 20}, &hit};
    SendSystem(mark, FRAME_MSG_HIT_TEST_CLIENT, &test);
    EXPECT_EQ(1u, hit);
    UiMsgRecorder select({{AT_MSG_SELECT, 2}});
    FrameMsgMouse press = {0, 0, {5, 5}, 1, 1, 0};
    SendSystem(mark, FRAME_MSG_MOUSE_DOWN, &press);
    // The message must carry agent 7, not the player number 3 from the request.
    const std::vector<UiMsgRecord> expected = {{AT_MSG_SELECT, {AT_SELECT_DUE_TO_CLICK, kAgent}}};
    EXPECT_EQ(expected, select.Messages());
}

TEST_F(AtPartyTest, TheIconStandsRightOfTheNumber) {
    const uint32_t mark = Mark(2);
    FrameMove(mark, FrameVec2{0, 0}, FrameVec2{60, 30});
    // FrameMove gives the mark its size; the children's places are read after this pass.
    FrameLayoutPass();
    // Measured within the mark's own 60 x 30, so that the width matches the one the icon is placed
    // after.
    const FrameVec2 number = FrameCalcFitDims(FrameGetChild(mark, AT_PARTY_CHILD_TEXT), FrameVec2{60, 30});
    FrameVec2 at = {}, dims = {}, parent = {};
    FrameGetRectInfo(FrameGetChild(mark, AT_PARTY_CHILD_ICON), &at, &dims, &parent, nullptr);
    EXPECT_FLOAT_EQ(number.x + 3, at.x);
    EXPECT_FLOAT_EQ(7.0f, at.y); // (30 - 16) / 2
    EXPECT_FLOAT_EQ(16.0f, dims.x);
    // Measured: the number, 17 for the icon, 4 of margin; at least the icon's height.
    const FrameVec2 wants = FrameCalcFitDims(mark, FrameVec2{0, 0});
    const FrameVec2 alone = FrameCalcFitDims(FrameGetChild(mark, AT_PARTY_CHILD_TEXT), FrameVec2{0, 0});
    EXPECT_FLOAT_EQ(alone.x + 17 + 4, wants.x);
    // A number 12 high is raised to the icon's 16 and gives 20; one 18 high gives 22.
    EXPECT_FLOAT_EQ(std::max(alone.y, 16.0f) + 4, wants.y);
}

} // namespace AtPartyTestLocal

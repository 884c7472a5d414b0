// The agent doll: the display options as one table over the map kinds and mission flags,
// setting the agent (0 hides the doll and drops its tooltip, the same agent again does
// nothing), equipment changes of another inventory left alone, a given team colour that
// hides the costume slots, an item dropped on the doll offered to its agent, and the
// doll's own messages sent to it as our own misuse.
#include "Game/Ui/Game/GmApi.h"

#include "Engine/Frame/FrLocal.h"
#include "Game/Char/Cli/CharCliLocal.h"
#include "Game/Composite/Composite.h"
#include "Game/Item/Cli/ItemCli.h"
#include "Game/Item/Cli/ItemCliLocal.h"
#include "Base/Rtl/Prop.h"
#include "Tests/Game/Ui/Game/GmDollFixture.h"
#include "Tests/Fixtures/UiMsgRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

// A hero's equipment is that of the inventory the server named when it activated the
// hero: its changes reach the hero's doll, another inventory's do not, and an agent that
// is neither the player's nor a hero follows none.
TEST_F(GmAgentDollTest, AHerosEquipmentFollowsTheInventoryItsActivationNamed) {
    constexpr uint32_t kHero = 3, kHeroAgent = 41, kOtherAgent = 42, kHeroInventory = 200, kOtherInventory = 201;
    void* const savedChar = PropContextGetSlot(PROP_SLOT_CHARACTER);
    void* const savedItem = PropContextGetSlot(PROP_SLOT_ITEM);
    PropContextSetSlot(PROP_SLOT_CHARACTER, CharCliContextCreate());
    PropContextSetSlot(PROP_SLOT_ITEM, ItemCliContextCreate());
    ItemCliInvCreate(ItemCliGetContext(), kHeroInventory, 1);
    ItemCliInvCreate(ItemCliGetContext(), kOtherInventory, 1);
    for (uint32_t item : {301u, 302u}) {
        bool existed = false;
        ASSERT_TRUE(ItemCliItemSetGeneral(ItemCliGetContext(), item, 1000, 2, 0, 0, 0, 0, 0, 0, &existed));
    }
    HeroActivate(kHero, kHeroAgent, kHeroInventory, 0);
    const struct {
        uint32_t agent;
        uint32_t msg;
        uint32_t record[4]; // {inventory, item, slot, valid}
        uint32_t slot, expected;
    } rows[] = {
        {kHeroAgent, UI_MSG_ITEM_EQUIPPED, {kHeroInventory, 301, 2, 1}, 2, 301},
        {kHeroAgent, UI_MSG_ITEM_EQUIPPED, {kOtherInventory, 302, 3, 1}, 3, 0},
        {kHeroAgent, UI_MSG_ITEM_UNEQUIPPED, {kHeroInventory, 0, 2, 0}, 2, 0},
        {kOtherAgent, UI_MSG_ITEM_EQUIPPED, {kHeroInventory, 302, 4, 1}, 4, 0},
    };
    for (const auto& r : rows) {
        FrameSendMessage(m_frame, GM_AGENT_DOLL_MSG_SET_AGENT, (void*)(uintptr_t)r.agent, nullptr);
        FrameBroadcastMessage(r.msg, (void*)r.record, nullptr);
        EXPECT_EQ(r.expected, Doll().items[r.slot]) << r.agent << " " << r.record[0] << " " << r.record[1];
    }
    FrameSendMessage(m_frame, GM_AGENT_DOLL_MSG_SET_AGENT, nullptr, nullptr);
    ItemCliContextDestroy(PropContextGetSlot(PROP_SLOT_ITEM));
    PropContextSetSlot(PROP_SLOT_ITEM, savedItem);
    CharCliContextDestroy(PropContextGetSlot(PROP_SLOT_CHARACTER));
    PropContextSetSlot(PROP_SLOT_CHARACTER, savedChar);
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

namespace GmAgentDollTestLocal {

// The doll's messages from the agent doll as lines: "71 <word>", "74 null", "76 <item>
// <slot>", "83 <id> <flag> <value>", the rest by number; the doll still gets each.
std::vector<std::string> s_dollLines;
int32_t DollRecorder(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId >= GM_DOLL_MSG_PAUSE && hdr->msgId < DOLL_MSG_EX) {
        std::string line = std::to_string(hdr->msgId);
        if (hdr->msgId == GM_DOLL_MSG_APPEARANCE) {
            line += " " + std::to_string((uint32_t)(uintptr_t)msg);
        } else if (hdr->msgId == GM_DOLL_MSG_COMPOSITE) {
            line += msg ? " composite" : " null";
        } else if (hdr->msgId == GM_DOLL_MSG_EQUIP && msg) {
            const GmDollEquip* e = (const GmDollEquip*)msg;
            line += " " + std::to_string(e->item) + " " + std::to_string(e->slot);
        } else if (hdr->msgId == GM_DOLL_MSG_COMPONENT && msg) {
            const GmDollComponent* c = (const GmDollComponent*)msg;
            line += " " + std::to_string(c->id) + " " + std::to_string(c->flag) + " " + std::to_string(c->value);
        }
        s_dollLines.push_back(line);
    }
    return GmDollProc(hdr, msg, result);
}

TEST_F(GmAgentDollTest, AnAgentWithAnEncodedAppearanceShowsItAndItsFiveComponents) {
    constexpr uint32_t kAgent = 41, kWord = 0x00123405;
    CharCliContext* context = CharCliGetContext();
    ASSERT_TRUE(context);
    CharCliAgentChar* record = CharCliAgentCharGrow(context, kAgent);
    ASSERT_TRUE(record);
    record->appearance = kWord;
    // Components 0 and 3 worn (id in the low half, value in the high), 1, 2 and 4 empty.
    record->compositeItems[0] = 0x00050011;
    record->compositeColors[0] = 1;
    record->compositeItems[3] = 0x00070022;
    for (FrameClass& c : FrameRequire(m_doll)->msg.m_classes)
        if (c.proc == GmDollProc)
            c.proc = DollRecorder;
    s_dollLines.clear();
    FrameSendMessage(m_frame, GM_AGENT_DOLL_MSG_SET_AGENT, (void*)(uintptr_t)kAgent, nullptr);
    std::vector<std::string> look;
    for (const std::string& line : s_dollLines)
        if (line.rfind("71 ", 0) == 0 || line.rfind("74 ", 0) == 0 || line.rfind("83 ", 0) == 0)
            look.push_back(line);
    EXPECT_EQ((std::vector<std::string>{"74 null", "71 " + std::to_string(kWord), "83 17 1 5", "83 34 0 7"}), look);
    EXPECT_EQ(kWord, Doll().appearance);
    // Its nine slots were emptied first; an agent without an inventory of the player's
    // gets no item.
    for (uint32_t slot = 0; slot < GM_DOLL_SLOTS; ++slot)
        EXPECT_NE(std::find(s_dollLines.begin(), s_dollLines.end(), "76 0 " + std::to_string(slot)), s_dollLines.end())
            << slot;
    for (FrameClass& c : FrameRequire(m_doll)->msg.m_classes)
        if (c.proc == DollRecorder)
            c.proc = GmDollProc;
}

// A window that tints the background before it names the agent: the waiting doll hides
// every part, and the agent set then shows its parts again (they stayed hidden, the
// doll drawing its model's bare skeleton). Message 90 sets the mask it names.
TEST_F(GmAgentDollTest, TheBackgroundBeforeTheAgentLeavesTheAgentsPartsShown) {
    constexpr uint32_t kAgent = 42, kWord = 0x00100000;
    CharCliAgentChar* record = CharCliGetContext() ? CharCliAgentCharGrow(CharCliGetContext(), kAgent) : nullptr;
    ASSERT_TRUE(record);
    record->appearance = kWord;
    FrameDestroy(m_frame);
    m_frame = FrameCreate(0, AGENT_DOLL_STYLE_ENABLE_BACKGROUND, 1, GmAgentDollProc, nullptr, u"AgentDoll");
    m_doll = FrameGetChild(m_frame, GM_AGENT_DOLL_CHILD_DOLL);
    const GmDollBackgroundColor white = {255, 255, 255, 255, 1};
    FrameSendMessage(m_frame, GM_AGENT_DOLL_MSG_BACKGROUND, (void*)&white, nullptr);
    EXPECT_EQ(0xFFFFFFFFu, Doll().partMask) << "no agent yet: nothing to show";
    FrameSendMessage(m_frame, GM_AGENT_DOLL_MSG_SET_AGENT, (void*)(uintptr_t)kAgent, nullptr);
    EXPECT_EQ(0u, Doll().partMask);
    EXPECT_EQ(kWord, Doll().appearance);
    const GmDollView toFit = {3, 1};
    FrameSendMessage(m_frame, GM_AGENT_DOLL_MSG_VIEW, (void*)&toFit, nullptr);
    EXPECT_EQ(0xFF70u, Doll().partMask);
    // Another agent keeps the mask the view gave.
    record = CharCliAgentCharGrow(CharCliGetContext(), kAgent + 1);
    ASSERT_TRUE(record);
    record->appearance = kWord;
    FrameSendMessage(m_frame, GM_AGENT_DOLL_MSG_SET_AGENT, (void*)(uintptr_t)(kAgent + 1), nullptr);
    EXPECT_EQ(0xFF70u, Doll().partMask);
}

} // namespace GmAgentDollTestLocal

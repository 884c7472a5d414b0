// The vendor row over made-up items and the item windows' stand-ins: which item a row
// answers after it is shown, forgotten or given a record, the icon state of items in use
// as a table, the name flags with and without a shown quantity, the detail row's
// description, the item messages that do and do not concern the row, its clicks, and the
// guards on null out pointers.
#include "Tests/Engine/Controls/CtlTextFixture.h"
#include "Tests/Game/Ui/Game/GmCharStatTestSupport.h"
#include "Tests/Game/Ui/Game/Vendor/VnTestItems.h"

#include "Game/Item/Cli/ItemCli.h"
#include "Game/Ui/Game/GmOwnerSeams.h"
#include "Game/Ui/UiIcon.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace VnItemTestLocal {

// The recorded strings spell these ids out, as in "11 77 0" and "GmCtlItemImage.75 12", so a new
// number here needs new expected strings below.
constexpr uint32_t SWORD = 11, SHIELD = 12;

// m_items puts the made-up item sources in place when the fixture is constructed, before SetUp
// fills the items, and takes them away only after TearDown has run.
class VnItemTest : public CtlTextTest {
protected:
    void SetUp() override {
        CtlTextTest::SetUp();
        // The vector is static and outlives a test, so notes of the test before would still be in
        // it.
        s_notes.clear();
        GmOwnerSeamCallsReset();
        // The three values are kind, element and quantity. The rest keep their defaults: no flag
        // 4, slot 9, not in use and no description.
        VnTestItems::s_items[SWORD] = {10, 41, 1};
        VnTestItems::s_items[SHIELD] = {10, 41, 1};
        Class(0).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            // Only notifications from FRAME_NOTIFY_EX up are written down; whether noted or not,
            // the message still goes on to FrameDefProc.
            if (hdr->msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify*)msg)->notifyId >= FRAME_NOTIFY_EX)
                s_notes.push_back(((const FrameMsgNotify*)msg)->notifyId);
            return FrameDefProc(hdr, msg, result);
        };
        m_parent = Place<0>("page", 0, 0, 0, 0, 600, 400);
    }
    void TearDown() override {
        GmOwnerSeamCallsReset();
        CtlTextTest::TearDown();
    }
    // Item id 0 makes a row without an item. The create record is a local, so its address is good
    // only until this function returns.
    uint32_t Row(uint32_t itemId, uint32_t styles = 0) {
        VnItemCreate create = {itemId};
        const uint32_t row = FrameCreate(m_parent, styles, 5, VnItemProc, &create, nullptr);
        FrameMove(row, FrameVec2{10, 10}, FrameVec2{200, 40});
        FrameLayoutPass();
        return row;
    }
    // The stand-ins' records that start with the prefix.
    static std::vector<std::string> Seams(const std::string& prefix) {
        // rfind with position 0 can match only at the start, so this is a starts-with test:
        // "GmCtlItemImage" finds both the .73 and the .75 records.
        std::vector<std::string> calls;
        for (unsigned i = 0; i < GmOwnerSeamCallCount(); ++i)
            if (std::string(GmOwnerSeamCallGet(i)).rfind(prefix, 0) == 0)
                calls.push_back(GmOwnerSeamCallGet(i));
        return calls;
    }
    // Gives the outline of a frame's coded text, or an empty string when the frame has none, so
    // that Data is not read from an empty array.
    static std::string MlText(uint32_t frame) {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(frame, &coded);
        return coded.Count() ? CodedOutline(coded.Data()) : "";
    }

    static inline std::vector<uint32_t> s_notes;
    uint32_t m_parent = 0;
    VnTestItems m_items;
};

TEST_F(VnItemTest, ARowAnswersItsItemUntilItIsForgotten) {
    const uint32_t row = Row(SWORD);
    EXPECT_EQ(CtlQueryMsg74(row), SWORD);
    // 99 is neither the item nor 0, so a query that leaves the word unwritten fails the check. It
    // is set again before the second query for the same reason.
    uint32_t out = 99;
    CtlQueryMsg73Out(row, &out);
    EXPECT_EQ(out, SWORD);
    CtlSendMsg72(row);
    EXPECT_EQ(CtlQueryMsg74(row), 0u);
    out = 99;
    CtlQueryMsg73Out(row, &out);
    EXPECT_EQ(out, 0u);
}

TEST_F(VnItemTest, MessageSeventyFiveTakesARecordNotAnId) {
    const uint32_t row = Row(0);
    EXPECT_EQ(CtlQueryMsg74(row), 0u);
    EXPECT_TRUE(Seams("GmCtlItemImage.75").empty()) << "a row made without an item shows none";
    const VnItemCreate record = {SHIELD};
    // The message value is the address of a record, not the number 12; the row takes the id out of
    // it and hands 12 on to its image.
    CtlSendMsg75Value(row, (uintptr_t)&record);
    EXPECT_EQ(CtlQueryMsg74(row), SHIELD);
    EXPECT_EQ(Seams("GmCtlItemImage.75"), (std::vector<std::string>{"GmCtlItemImage.75 12"}));
    EXPECT_TRUE(FrameHasTooltip(row)) << "a list row gets the item's tooltip";
    EXPECT_EQ(MlText(FrameGetChild(row, VN_ITEM_CHILD_NAME)), CodedOutline(TextMakeCoded(SHIELD)));
}

// State 66 is the plain state 2 plus 64. It needs flag 4 together with either an equipped slot (3
// here, where 9 stands for none) or the in-use mark. The last case has both of those but no flag
// 4, and stays at 2.
TEST_F(VnItemTest, ItemsInUseShowTheirIconState) {
    const struct {
        const char* what;
        bool flag4;
        uint32_t equipped;
        bool inUse;
        uint32_t state;
    } cases[] = {
        {"a plain item", false, 9, false, 2},           {"flag 4 alone", true, 9, false, 2},
        {"flag 4, equipped", true, 3, false, 66},       {"flag 4, in use", true, 9, true, 66},
        {"equipped without flag 4", false, 3, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The item is set before the row is made because the state is recorded during the row's
        // creation. Clearing the records first lets the check ask for exactly one.
        VnTestItems::s_items[SWORD] = {10, 41, 1, c.flag4, c.equipped, c.inUse};
        GmOwnerSeamCallsReset();
        const uint32_t row = Row(SWORD);
        EXPECT_EQ(Seams("GmCtlItemImage.73"),
                  (std::vector<std::string>{"GmCtlItemImage.73 " + std::to_string(c.state)}));
        FrameDestroy(row);
    }
}

// Creation makes the first name call, "11 77 0". Quantity 25 turns the flags from 77 to 79 and is
// passed along, and going back to 0 restores 77. Sending 0 at the start adds no call, which leaves
// three.
TEST_F(VnItemTest, TheNameShowsTheQuantityOnlyWhenTheRowIsGivenOne) {
    const uint32_t row = Row(SWORD);
    CtlSendMsg76Value(row, 0); // unchanged: no refresh
    CtlSendMsg76Value(row, 25);
    CtlSendMsg76Value(row, 0);
    EXPECT_EQ(VnTestItems::s_names, (std::vector<std::string>{"11 77 0", "11 79 25", "11 77 0"}));
}

TEST_F(VnItemTest, TheDetailRowShowsTheDescriptionOrTextOne) {
    // The sword keeps description 0, for which the source answers an empty text and the row shows
    // string 1 instead. The shield gets string 40.
    VnTestItems::s_items[SHIELD].description = 40;
    const uint32_t detail = Row(SWORD, VN_ITEM_STYLE_DETAIL);
    const uint32_t desc = FrameGetChild(detail, VN_ITEM_CHILD_DESC);
    ASSERT_TRUE(desc);
    EXPECT_EQ(MlText(desc), CodedOutline(TextMakeCoded(1))) << "an empty description";
    const VnItemCreate shield = {SHIELD};
    // The same description child is read before and after, so the new item must change its text in
    // place.
    CtlSendMsg75Value(detail, (uintptr_t)&shield);
    EXPECT_EQ(MlText(desc), CodedOutline(TextMakeCoded(40)));
    EXPECT_FALSE(FrameHasTooltip(detail)) << "detail rows have no tooltip";
    EXPECT_FALSE(FrameGetChild(Row(SWORD), VN_ITEM_CHILD_DESC)) << "list rows have no description";
}

TEST_F(VnItemTest, OnlyTheRowsOwnItemRefreshesIt) {
    const uint32_t row = Row(SWORD);
    VnTestItems::s_names.clear();
    GmOwnerSeamCallsReset();
    // The two broadcasts carry the id differently: the item change points to an array whose first
    // word is the id, while the icon change has the id itself as the pointer value.
    const uint32_t other[1] = {SHIELD}, own[1] = {SWORD};
    FrameBroadcastMessage(UI_MSG_ITEM_CHANGED, other, nullptr);
    FrameBroadcastMessage(UI_MSG_ITEM_ICON_CHANGED, (const void*)(uintptr_t)SHIELD, nullptr);
    EXPECT_TRUE(VnTestItems::s_names.empty());
    EXPECT_TRUE(Seams("GmCtlItemImage").empty());
    FrameBroadcastMessage(UI_MSG_ITEM_CHANGED, own, nullptr);
    EXPECT_EQ(VnTestItems::s_names, (std::vector<std::string>{"11 77 0"}));
    // Flag 4 with slot 2 counts as equipped, so the icon broadcast must give state 66. Only the
    // last image record is compared, as the item change before it may have left some too.
    VnTestItems::s_items[SWORD] = {10, 41, 1, true, 2, false};
    FrameBroadcastMessage(UI_MSG_ITEM_ICON_CHANGED, (const void*)(uintptr_t)SWORD, nullptr);
    EXPECT_EQ(Seams("GmCtlItemImage.73").back(), "GmCtlItemImage.73 66");
    EXPECT_EQ(VnTestItems::s_names.size(), 1u) << "a new icon leaves the name alone";
    // Once forgotten, the item's own broadcast no longer matches the row, and the name log stays
    // at its one entry.
    CtlSendMsg72(row);
    FrameBroadcastMessage(UI_MSG_ITEM_CHANGED, own, nullptr);
    EXPECT_EQ(VnTestItems::s_names.size(), 1u) << "a forgotten item is no longer the row's";
}

TEST_F(VnItemTest, SelectionAndHoverReachTheSelectionChild) {
    const uint32_t row = Row(SWORD);
    GmOwnerSeamCallsReset();
    // The row's messages 71 and 70 both reach the child as its message 71, with the value 1 for
    // the first and 0 for the second.
    FrameSendMessage(row, 71, nullptr, nullptr);
    FrameSendMessage(row, 70, nullptr, nullptr);
    EXPECT_EQ(Seams("GmCtlSelection.71"), (std::vector<std::string>{"GmCtlSelection.71 1", "GmCtlSelection.71 0"}));
}

TEST_F(VnItemTest, AListOfRowsTellsThePageWhichItemWasPicked) {
    const uint32_t list = VnListCreate(m_parent, 0, 3);
    FrameMove(list, FrameVec2{0, 0}, FrameVec2{300, 200});
    VnListAddItem(list, 0, SWORD, VnItemProc);
    VnListAddItem(list, 0, SHIELD, VnItemProc);
    FrameLayoutPass();
    const uint32_t shield = CtlFrameListGetItemFrameId(list, SHIELD);
    ASSERT_TRUE(shield);
    EXPECT_EQ(CtlQueryMsg74(shield), SHIELD) << "the row's code is its item";
    // Notes from building the list are dropped, so the last one can only come from the pick. The
    // row sends 7 to the list, and the page receives 8.
    s_notes.clear();
    FrameNotifyParent(shield, 7, nullptr, nullptr); // the row asks to be selected
    ASSERT_FALSE(s_notes.empty());
    EXPECT_EQ(s_notes.back(), 8u) << "the page hears of the selection";
    GmOwnerSeamCallsReset();
    // The shield is still selected from the first pick, so picking the sword must unselect one row
    // before it selects the other; the order of the records is part of the check.
    FrameNotifyParent(CtlFrameListGetItemFrameId(list, SWORD), 7, nullptr, nullptr);
    EXPECT_EQ(Seams("GmCtlSelection.71"), (std::vector<std::string>{"GmCtlSelection.71 0", "GmCtlSelection.71 1"}))
        << "the old row shows unselected, the new one selected";
}

using VnItemDeathTest = VnItemTest;

// GoogleTest runs suites whose names end in DeathTest before the others. The second query sends
// message 74 directly, because CtlQueryMsg74 returns the answer and takes no out pointer.
TEST_F(VnItemDeathTest, QueriesWithoutAnOutWordAreOurOwnFaults) {
    const uint32_t row = Row(SWORD);
    EXPECT_ASSERT_DEATH(CtlQueryMsg73Out(row, nullptr), "itemInfo");
    EXPECT_ASSERT_DEATH(CtlSendMsgOut(row, 74, nullptr), "itemId");
}

} // namespace VnItemTestLocal

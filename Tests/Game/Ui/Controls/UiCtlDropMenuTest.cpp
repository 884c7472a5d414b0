// The drop menu on live frames: the owner fills the list when it opens and hears the
// chosen entry's value; a disabled entry is grey and cannot be chosen; disabling the menu
// closes the list; a refill asks the owner again; and the click that closes the list does
// not open it again until the next frame update.
#include "Game/Ui/Controls/UiCtlDropMenu.h"

#include "Engine/Controls/Ctl.h"
#include "Tests/Engine/Controls/CtlTextFixture.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace UiCtlDropMenuTestLocal {

std::vector<uint32_t> s_chosen;
unsigned s_fills = 0;
uint32_t s_menu = 0;

// The owner: fills three entries (the second disabled) each time the menu opens.
int32_t OwnerProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY && msg) {
        const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
        if (n->childId == s_menu && n->notifyId == UI_DROPMENU_NOTIFY_FILL) {
            ++s_fills;
            for (uint32_t value : {11u, 22u, 33u}) {
                UiDropMenuEntryRecord r = {value, nullptr, {nullptr, nullptr, nullptr, TextMakeCoded(32 + value % 4)}};
                FrameSendMessage(s_menu, value == 22 ? 71 : 70, &r, nullptr);
            }
        } else if (n->childId == s_menu && n->notifyId == UI_DROPMENU_NOTIFY_CHOSEN) {
            s_chosen.push_back((uint32_t)(uintptr_t)n->notifyData);
        }
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

class UiCtlDropMenuTest : public CtlTextTest {
protected:
    void SetUp() override {
        CtlTextTest::SetUp();
        s_chosen.clear();
        s_fills = 0;
        m_owner = FrameCreate(0, 0, 0, OwnerProc, nullptr, nullptr);
        FrameMove(m_owner, FrameVec2{100, 100}, FrameVec2{600, 600});
        UiDropMenuCreate create = {UiCtlDropMenuBtnProc, (void*)(uintptr_t)5};
        s_menu = FrameCreate(m_owner, 0, 0, UiCtlDropMenuProc, &create, nullptr);
        FrameMove(s_menu, FrameVec2{100, 400}, FrameVec2{24, 24});
        FrameLayoutPass();
    }
    static uint32_t ButtonFrame() {
        uint32_t button = 0;
        FrameSendMessage(s_menu, 73, nullptr, &button);
        return button;
    }
    static uint32_t List() { return FrameGetChild(s_menu, UI_DROPMENU_CHILD_LIST); }
    static uint32_t Entry(int32_t code) { return CtlFrameListGetItemFrameId(List(), code); }
    static uint32_t ButtonFlags() {
        uint32_t flags = 0;
        FrameSendMessage(ButtonFrame(), 0x7FFF0201, nullptr, &flags);
        return flags;
    }
    void Update() {
        Tick(16);
        Render();
    }
    uint32_t m_owner = 0;
};

TEST_F(UiCtlDropMenuTest, ChoosingNotifiesTheValueAndADisabledEntryIsGreyAndInert) {
    EXPECT_EQ(FrameGetChild(s_menu, UI_DROPMENU_CHILD_BUTTON), ButtonFrame());
    FrameNotifyParent(ButtonFrame(), 7, nullptr, nullptr); // pressed open
    ASSERT_TRUE(List());
    EXPECT_EQ(1u, s_fills);
    ASSERT_TRUE(Entry(1));
    Render(); // the entries paint with no entry under the pointer: no selection art, no fault
    const uint32_t greyText = FrameGetChild(Entry(1), 1);
    const uint32_t plainText = FrameGetChild(Entry(0), 1);
    EXPECT_EQ(0xFFA0A0A0u, CtlQueryMsg(greyText, 71)) << "disabled";
    EXPECT_EQ(0xFFF0F0F0u, CtlQueryMsg(plainText, 71));

    FrameNotifyParent(Entry(1), 6, nullptr, nullptr);
    EXPECT_TRUE(s_chosen.empty()) << "a disabled entry cannot be chosen";
    EXPECT_TRUE(List());
    FrameNotifyParent(Entry(2), 6, nullptr, nullptr);
    EXPECT_EQ((std::vector<uint32_t>{33}), s_chosen);
    EXPECT_FALSE(List()) << "a choice closes the list";
    EXPECT_FALSE(ButtonFlags() & UI_DROPMENU_BTN_OPEN);
}

TEST_F(UiCtlDropMenuTest, DisablingClosesAndARefillAsksTheOwnerAgain) {
    FrameNotifyParent(ButtonFrame(), 7, nullptr, nullptr);
    ASSERT_TRUE(List());
    FrameSendMessage(s_menu, 74, nullptr, nullptr);
    EXPECT_EQ(2u, s_fills);
    EXPECT_TRUE(Entry(2)) << "filled anew, numbered from the start";
    EXPECT_FALSE(Entry(3));
    FrameEnable(s_menu, 0);
    EXPECT_FALSE(List());
    EXPECT_FALSE(FrameIsEnabled(ButtonFrame()));
    FrameSendMessage(s_menu, 74, nullptr, nullptr);
    EXPECT_EQ(2u, s_fills) << "nothing to refill while closed";
}

TEST_F(UiCtlDropMenuTest, TheClickThatClosesTheListDoesNotReopenIt) {
    FrameNotifyParent(ButtonFrame(), 7, nullptr, nullptr);
    ASSERT_TRUE(List());
    // The press outside the popup ends the list first; then the same press reaches the
    // button, which toggles itself open again.
    FrameDestroy(List());
    FrameNotifyParent(ButtonFrame(), 7, nullptr, nullptr);
    EXPECT_FALSE(List());
    EXPECT_FALSE(ButtonFlags() & UI_DROPMENU_BTN_OPEN);
    EXPECT_EQ(1u, s_fills);
    Update();
    FrameNotifyParent(ButtonFrame(), 7, nullptr, nullptr);
    EXPECT_TRUE(List()) << "a later press opens it";
}

TEST_F(UiCtlDropMenuTest, TheListTakesTheWidthOfItsTextsWhenTheyArriveDecoded) {
    FrameNotifyParent(ButtonFrame(), 7, nullptr, nullptr); // the texts' file is held back
    ASSERT_TRUE(List());
    FrameLayoutPass();
    const auto width = [] {
        const FrameRect r = FrameGetFrameRect(List());
        return r.right - r.left;
    };
    const float before = width();
    ASSERT_TRUE(Deliver());
    FrameLayoutPass();
    EXPECT_GT(width(), before);
    EXPECT_FLOAT_EQ(width(), FrameCalcFitDims(List(), FrameVec2{4096, 4096}).x);
}

} // namespace UiCtlDropMenuTestLocal

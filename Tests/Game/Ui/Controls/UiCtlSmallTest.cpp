// The group header's notifications and open state, the bullet's image by
// its state, the shy text fading for its watched sibling only, and the hover-fade
// container fading up while the pointer is inside it; fades run on the fake clock.
#include "Game/Ui/Controls/UiCtlSmall.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrLocal.h"
#include "Tests/Engine/Controls/CtlTextFixture.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace UiCtlSmallTestLocal {

// Pairs of notification id and data in order of arrival, filled by OwnerProc. It is shared by all
// tests in this namespace, so SetUp empties it.
std::vector<std::pair<uint32_t, uintptr_t>> s_notes;

// Stands in as the parent of the controls under test and also as a plain child. It records a
// notification and still passes it on to the default handling; messages without a frame are
// answered with 0.
int32_t OwnerProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY && msg) {
        const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
        // Ids below 6 are left out, so the list holds only the ones the tests compare.
        if (n->notifyId >= 6)
            s_notes.emplace_back(n->notifyId, (uintptr_t)n->notifyData);
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

class UiCtlSmallTest : public CtlTextTest {
protected:
    void SetUp() override {
        CtlTextTest::SetUp();
        s_notes.clear();
        m_owner = FrameCreate(0, 0, 0, OwnerProc, nullptr, nullptr);
    }
    // Pretends the pointer moved from one frame to another. It is broadcast, so controls that are
    // neither of the two frames can react too.
    static void Focus(uint32_t now, uint32_t before) {
        const FrameMsgPointerFocus f = {now, before};
        FrameBroadcastInternal(FRAME_MSG_POINTER_FOCUS, &f, nullptr);
    }
    // Advances the clock in steps of 0.05 s until the time is reached, so the last step may
    // overshoot slightly. Calls add up: each goes on from where the previous one left the fade.
    static float OpacityAfter(uint32_t frameId, float seconds) {
        for (float t = 0; t < seconds; t += 0.05f)
            FrameContentAdvance(0.05f);
        return FrameGetOpacity(frameId);
    }
    uint32_t m_owner = 0;
};

TEST_F(UiCtlSmallTest, TheGroupHeaderTellsOpenAndClosedAndItsNameOpensIt) {
    const uint32_t header = FrameCreate(m_owner, 0, 0, UiCtlGroupHeaderProc, (void*)Coded(1), nullptr);
    const uint32_t check = FrameGetChild(header, 0), name = FrameGetChild(header, 1);
    ASSERT_TRUE(check && name);
    // Drops whatever creating the header may have reported, so the exact comparison below sees
    // only the three notifications sent here.
    s_notes.clear();
    FrameNotifyParent(check, 7, nullptr, nullptr);
    FrameNotifyParent(check, 8, nullptr, nullptr);
    FrameNotifyParent(name, 8, (void*)(uintptr_t)3, nullptr);
    // The check's 7 and 8 both become notification 6, with data 1 for open and 0 for closed. The
    // name's 8 becomes 7 and keeps its data, 3.
    EXPECT_EQ((std::vector<std::pair<uint32_t, uintptr_t>>{{6, 1}, {6, 0}, {7, 3}}), s_notes);

    // Starting from 9, neither 0 nor 1, shows that message 70 really wrote an answer.
    uint32_t open = 9;
    FrameSendMessage(header, 70, nullptr, &open);
    EXPECT_EQ(0u, open);
    FrameSendMessage(header, 72, (void*)1, nullptr);
    FrameSendMessage(header, 70, nullptr, &open);
    EXPECT_EQ(1u, open);
    FrameSendMessage(header, 72, (void*)0, nullptr);
    FrameSendMessage(header, 70, nullptr, &open);
    EXPECT_EQ(0u, open);

    const uint32_t fixed = FrameCreate(m_owner, UI_GROUP_HEADER_STYLE_FIXED, 1, UiCtlGroupHeaderProc, nullptr, nullptr);
    // A fixed header still has both children, but the check is hidden and the name disabled.
    EXPECT_FALSE(FrameIsShown(FrameGetChild(fixed, 0)));
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(fixed, 1)));
}

TEST_F(UiCtlSmallTest, TheBulletShowsImageZeroOnAndOneOff) {
    const uint32_t bullet = FrameCreate(m_owner, 0, 2, UiCtlBulletProc, nullptr, nullptr);
    uint32_t index = 9;
    CtlImageListGetImage(bullet, nullptr, &index);
    EXPECT_EQ(0u, index);
    FrameSendMessage(bullet, 74, (void*)0, nullptr);
    CtlImageListGetImage(bullet, nullptr, &index);
    EXPECT_EQ(1u, index);
    FrameSendMessage(bullet, 74, (void*)1, nullptr);
    CtlImageListGetImage(bullet, nullptr, &index);
    EXPECT_EQ(0u, index);
    EXPECT_EQ("{0, 0, 2, 0}", FrameRectText(FrameGetBorder(bullet)));
}

TEST_F(UiCtlSmallTest, TheShyTextMakesWayForItsSiblingOnly) {
    const uint32_t sibling = FrameCreate(m_owner, 0, 7, OwnerProc, nullptr, nullptr);
    const uint32_t inner = FrameCreate(sibling, 0, 0, OwnerProc, nullptr, nullptr);
    const uint32_t other = FrameCreate(m_owner, 0, 3, OwnerProc, nullptr, nullptr);
    const uint32_t shy = FrameCreate(m_owner, 0, 4, UiCtlTextShyProc, (void*)Coded(1), nullptr);
    FrameSendMessage(shy, 78, (void*)(intptr_t)2, nullptr); // no child has code 2
    Focus(inner, other);
    EXPECT_FLOAT_EQ(1, OpacityAfter(shy, 1));
    // The pointer leaves again before the watched code changes, so the next move is a real entry
    // into the sibling.
    Focus(other, inner);

    FrameSendMessage(shy, 78, (void*)(intptr_t)7, nullptr);
    Focus(inner, other);
    EXPECT_NEAR(UI_SHY_FADED, OpacityAfter(shy, 0.5f), 1e-3f) << "a descendant of the sibling counts";
    Focus(sibling, inner);
    EXPECT_NEAR(UI_SHY_FADED, OpacityAfter(shy, 0.5f), 1e-3f) << "still inside";
    Focus(other, sibling);
    // 0.3 s is half of the way back. The further 0.5 s below brings the total to 0.8 s, past the
    // end of the fade.
    EXPECT_NEAR(0.6f, OpacityAfter(shy, 0.3f), 0.05f) << "back over 0.6 s";
    EXPECT_NEAR(1, OpacityAfter(shy, 0.5f), 1e-3f);
}

TEST_F(UiCtlSmallTest, TheHoverFadeContainerBrightensWhileThePointerIsInside) {
    const uint32_t box = FrameCreate(m_owner, 0, 5, UiCtlHoverFadeProc, nullptr, nullptr);
    const uint32_t child = FrameCreate(box, 0, 0, OwnerProc, nullptr, nullptr);
    EXPECT_FLOAT_EQ(UI_HOVER_FADE_REST, FrameGetOpacity(box));
    // The pointer enters a child and not the box itself, so descendants have to count as inside.
    Focus(child, m_owner);
    EXPECT_NEAR(1, OpacityAfter(box, 0.3f), 1e-3f);
    Focus(m_owner, child);
    EXPECT_NEAR(UI_HOVER_FADE_REST, OpacityAfter(box, 0.3f), 1e-3f);
}

} // namespace UiCtlSmallTestLocal

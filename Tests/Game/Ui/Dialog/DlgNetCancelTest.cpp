// The network-cancel box: hidden through its first three seconds of frame time, then
// shown with the keyboard focus; a parent that destroys it at 2.9 s never sees it; its
// cancel button tells the parent 7; a timer code other than 0 is reported.
#include "Tests/Engine/Controls/CtlTextFixture.h"

#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrLocal.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Dialog/DlgNetCancel.h"
#include "Tests/Support/TestSupport.h"

#include <vector>

namespace DlgNetCancelTestLocal {

std::vector<uint32_t> s_heard;
unsigned s_focusTaken;

// Above the box: notes the focus it is given (the dialog hands it on to a child that
// takes keys, or to nobody).
int32_t FocusProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_FOCUS && msg)
        ++s_focusTaken;
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

int32_t ParentProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY && msg &&
        ((const FrameMsgNotify*)msg)->notifyId >= FRAME_NOTIFY_EX) {
        s_heard.push_back(((const FrameMsgNotify*)msg)->notifyId);
        return 1;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

class DlgNetCancelTest : public CtlTextTest {
protected:
    void SetUp() override {
        CtlTextTest::SetUp();
        s_heard.clear();
        s_focusTaken = 0;
        m_parent = FrameCreate(0, 0, 0, ParentProc, nullptr, nullptr);
        m_box = FrameCreate(m_parent, 0, 13, DlgNetCancelProc, nullptr, nullptr);
        FrameSubclass(m_box, FocusProc, 0);
        FrameLayoutPass();
    }
    static void Advance(float seconds) { FrameTimersAdvance(seconds); }
    uint32_t m_parent = 0, m_box = 0;
};

TEST_F(DlgNetCancelTest, ShowsWithTheFocusOnlyAfterThreeSeconds) {
    EXPECT_FALSE(FrameIsShown(m_box));
    EXPECT_TRUE(FrameTestStyles(m_box, DLG_MSG_STYLE_BTN_CANCEL | DLG_MSG_STYLE_KEEP));
    EXPECT_TRUE(FrameGetChild(m_box, DLG_MSG_CHILD_CANCEL));
    for (int i = 0; i < 29; ++i)
        Advance(0.1f);
    EXPECT_FALSE(FrameIsShown(m_box)) << "2.9 s";
    EXPECT_EQ(0u, s_focusTaken);
    Advance(0.2f);
    EXPECT_TRUE(FrameIsShown(m_box));
    EXPECT_EQ(1u, s_focusTaken);
}

TEST_F(DlgNetCancelTest, AQuickRequestNeverShowsIt) {
    Advance(2.9f);
    FrameDestroy(m_box);
    Advance(1.0f);
    EXPECT_FALSE(FrameIsValid(m_box));
    EXPECT_EQ(0u, s_focusTaken);
}

TEST_F(DlgNetCancelTest, ItsButtonTellsTheParentSevenAndTheBoxStays) {
    DlgMsgClose(m_box, DLG_MSG_NOTIFY_CANCEL, nullptr);
    EXPECT_EQ((std::vector<uint32_t>{DLG_MSG_NOTIFY_CANCEL}), s_heard);
    EXPECT_TRUE(FrameIsValid(m_box)) << "the parent destroys it";
}

TEST_F(DlgNetCancelTest, ATimerOfAnotherCodeIsReported) {
    FrameMsgTimer timer;
    timer.code = 1;
    timer.elapsed = 0;
    EXPECT_ASSERT_DEATH(FrameDispatch(FrameRequire(m_box), FRAME_MSG_TIMER, &timer, nullptr),
                        "((FrameMsgTimer const *)msg)->code == 0");
}

} // namespace DlgNetCancelTestLocal

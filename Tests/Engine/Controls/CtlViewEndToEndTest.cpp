// End to end: a window holds a scrolling view around a column of forty labels. Wheel
// notches, a drag of the thumb, Page Down on the focused bar go in through the headless
// game window and come out of the event layer as input; the view's content moves by
// the bar's position after each, and ensure-visible brings the last label in. The final
// rendered frame, decoded from the command stream, equals a golden text
// (QV_UPDATE_GOLDEN=1 writes it anew).
#include "Tests/Engine/Controls/CtlEndToEndFixture.h"

namespace CtlViewEndToEndTestLocal {

namespace {

constexpr int kLabels = 40;
constexpr float kRow = 30, kViewHeight = 300, kColumn = kLabels * kRow;
constexpr uint32_t SCAN_PAGE_DOWN = 0x51;

class CtlViewEndToEndTest : public CtlEndToEndTest {
protected:
    void Frames(int count) {
        for (int i = 0; i < count; ++i)
            Step();
    }
    int32_t Position() const {
        CtlViewScrollState s = {};
        CtlSendMsg7FFFFFFBOut(m_view, &s);
        return s.pos;
    }
    // How far the content's top edge lies above the view's client top.
    float Offset() const { return FrameGetFrameRect(CtlQueryMsg7FFFFFFC(m_view)).top - FrameGetClientRect(m_view).top; }
    uint32_t m_view = 0;
};

TEST_F(CtlViewEndToEndTest, WheelDragPageDownAndEnsureVisibleGiveTheGoldenFrame) {
    const uint32_t window = Place<0>("window", 0, 0, 100, 100, 400, 400);
    Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_CALC_SIZE) {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (calc->answer)
                *calc->answer = FrameVec2{280, kColumn};
            return 0;
        }
        return FrameDefProc(hdr, msg, result);
    };
    CtlViewFrameRecord record = {0, FrClassProc<2>, nullptr};
    m_view = FrameCreate(window, CTL_VIEW_STYLE_SCROLL_ON_RIGHT, 0, CtlViewProc, &record, nullptr);
    FrameMove(m_view, FrameVec2{20, 50}, FrameVec2{300, kViewHeight});
    const uint32_t content = CtlQueryMsg7FFFFFFC(m_view);
    ASSERT_NE(0u, content);
    const uint32_t texts[] = {STR_PLAIN, STR_PACKED, STR_SHIELD};
    uint32_t last = 0;
    for (int i = 0; i < kLabels; ++i) {
        last = FrameCreate(content, 0, 0, CtlTextProc, (void*)Coded(texts[i % 3]), nullptr);
        FrameMove(last, FrameVec2{0, kColumn - kRow * (float)(i + 1)}, FrameVec2{280, kRow});
    }
    FrameLayoutPass();
    ASSERT_TRUE(PumpIdle());
    Step();
    const uint32_t bar = FrameGetChild(m_view, CTL_VIEW_CHILD_VSCROLL);
    ASSERT_NE(0u, bar);
    EXPECT_EQ(0, Position());
    EXPECT_FLOAT_EQ(0, Offset());

    // Two wheel notches over the view, each eased over a quarter second.
    const FrameRect viewRect = FrameGetFrameRect(m_view);
    int x = 0, y = 0;
    Pixel((viewRect.left + viewRect.right) / 2, (viewRect.bottom + viewRect.top) / 2, &x, &y);
    for (int notch = 1; notch <= 2; ++notch) {
        PlatWindowInjectWheel(m_window, -120, x, y);
        Frames(20);
        EXPECT_EQ(32 * notch, Position());
        EXPECT_FLOAT_EQ(32.f * (float)notch, Offset());
    }

    // The thumb dragged by its middle to the middle of the bar: it ends centred there,
    // which puts the content half way.
    const FrameRect b = FrameGetFrameRect(bar);
    const float across = b.right - b.left, along = b.top - b.bottom;
    const float track = along - 2 * across, thumb = track * kViewHeight / kColumn;
    const float step = (track - thumb) / (kColumn - kViewHeight);
    const float thumbMiddle = b.top - across - step * (float)Position() - thumb / 2;
    const float barX = (b.left + b.right) / 2;
    Pixel(barX, thumbMiddle, &x, &y);
    PlatWindowInjectButton(m_window, 0, true, false, x, y);
    Step();
    int tx = 0, ty = 0;
    Pixel(barX, (b.bottom + b.top) / 2, &tx, &ty);
    PlatWindowInjectMouseMove(m_window, tx, ty);
    Step();
    PlatWindowInjectButton(m_window, 0, false, false, tx, ty);
    Step();
    const int32_t middle = (int32_t)(kColumn - kViewHeight) / 2;
    EXPECT_NEAR(middle, Position(), 4) << "within a few window pixels of the middle";
    EXPECT_FLOAT_EQ((float)Position(), Offset());

    // Page Down on the focused bar: a page less one step.
    FrameSetFocus(bar);
    ASSERT_EQ(bar, FrameGetFocus());
    const int32_t beforePage = Position();
    PlatWindowInjectKey(m_window, SCAN_PAGE_DOWN, true, true, false);
    PlatWindowInjectKey(m_window, SCAN_PAGE_DOWN, true, false, false);
    Frames(20);
    EXPECT_EQ(beforePage + (int32_t)kViewHeight - 32, Position());
    EXPECT_FLOAT_EQ((float)Position(), Offset());

    // The last label brought into view: the content's end.
    const FrameRect lastRect = {0, 0, 280, kRow};
    CtlViewEnsureVisible(m_view, &lastRect);
    Frames(20);
    EXPECT_EQ((int32_t)(kColumn - kViewHeight), Position());
    EXPECT_FLOAT_EQ(kColumn - kViewHeight, Offset());
    const FrameRect shown = FrameGetFrameRect(last);
    EXPECT_GE(shown.bottom, FrameGetClientRect(m_view).bottom);

    GrDeviceFlush(m_device);
    GrRecordingClearBuffers();
    Step();
    std::string commands;
    for (const GrRecordedBuffer& buffer : GrRecordingBuffers())
        commands += "-- buffer\n" + GrCmdDecode(buffer.bytes.data(), buffer.bytes.size());
    GrExpectGolden("Tests/Engine/Controls/Golden", "ViewEndToEnd", Canonical(commands, {}));
}

} // namespace

} // namespace CtlViewEndToEndTestLocal

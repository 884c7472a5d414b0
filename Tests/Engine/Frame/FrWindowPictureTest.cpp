// End to end on the Direct3D 9 stand-in without a hardware cursor: a window is moved
// by its bar and resized by its corner with injected mouse drags, the pointer rests on
// a frame with a tooltip, and the back buffer, the software cursor drawn last
// included, equals a golden PNG exactly. Written anew with
//   QV_UPDATE_GOLDEN=1 QV_SOURCE_DIR=<source> ./Tests_Engine_Frame --gtest_filter='FrWindowPictureTest.*'
// and then looked at by a person once.
#include "Tests/Engine/Frame/FrGolden.h"
#include "Tests/Engine/Frame/FrTextFixture.h"

#include "Tests/Fixtures/D3dScene.h"

namespace FrWindowPictureTestLocal {

namespace {

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;
constexpr uint32_t kHardwareCursor = 0x40;

std::vector<uint8_t>* s_capture;

// The software cursor, then the back buffer as it is before the frame ends.
void DrawCursorAndCapture() {
    FrameCursorDraw();
    if (s_capture)
        *s_capture = FrBackBufferRgb(kWidth, kHeight);
}

// Elements of the window (frame-local point in a frame of dims): a bar of 60 units
// at the top, a corner of 40 at the bottom right.
uint32_t WindowElement(FrameVec2 p, FrameVec2 dims) {
    if (p.x >= dims.x - 40 && p.y < 40)
        return FRAME_NC_SIZE_TOPLEFT + 2; // the bottom-right corner
    if (p.y >= dims.y - 60)
        return FRAME_NC_MOVE;
    return FRAME_NC_CLIENT;
}

class FrWindowPictureTest : public FrTextFixture {
protected:
    void SetUp() override {
        m_contextFlags = EVENT_FLAG_INTERACTIVE;
        m_realDevice = true;
        FrTextFixture::SetUp();
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, kWidth);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, kHeight);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        ASSERT_TRUE(GrDeviceValidate(m_device));
        const uint32_t mode = GrDeviceGetMode(m_device);
        GrDeviceSetModeMetric(m_device, mode, GR_METRIC_CAPS,
                              GrDeviceGetMetric(m_device, GR_METRIC_CAPS) & ~kHardwareCursor);
        Size(kWidth, kHeight);
        m_dims = FrameGetScreenDims();
        FrameGetHooks()->cursorDraw = DrawCursorAndCapture;
    }
    void TearDown() override {
        s_capture = nullptr;
        FrTestState::Reset();
        FrameTest::TearDown(); // the frames first: their layers hold the materials
        for (HGrMaterial material : m_materials)
            HandleCloseSafe(material);
    }
    void Mouse(unsigned id, float x, float y, uint32_t button, uint32_t buttons) {
        const EventMouse event = {button, 0, x / m_dims.x, y / m_dims.y, buttons, 0};
        Dispatch(id, &event, sizeof(event));
        FrameLayoutPass();
    }
    void Drag(FrameVec2 from, FrameVec2 to) {
        Mouse(EVENT_MOUSE_MOVE, from.x, from.y, 5, 0);
        Mouse(EVENT_MOUSE_DOWN, from.x, from.y, 0, 1);
        Mouse(EVENT_MOUSE_MOVE, (from.x + to.x) / 2, (from.y + to.y) / 2, 5, 1);
        Mouse(EVENT_MOUSE_MOVE, to.x, to.y, 5, 1);
        Mouse(EVENT_MOUSE_UP, to.x, to.y, 0, 0);
    }

    FrameVec2 m_dims = {};
    HGrMaterial m_materials[3] = {};
};

TEST_F(FrWindowPictureTest, AMovedAndResizedWindowWithATooltipGivesTheGoldenPicture) {
    // Every class fills its layers with the layer colours of the content base class;
    // class 0 is the window (its nonclient elements by WindowElement), class 1 a
    // button with a tooltip of class 2.
    // Each class paints layer 1 in a colour of its own.
    const uint32_t colours[3] = {0xFF506070, 0xFFC08030, 0xFFF0E0A0};
    for (int n : {0, 1, 2}) {
        Class(n).base = FrameContentProc;
        m_materials[n] = GrBuildSolidMaterial(colours[n], 0x3E0, 0);
    }
    static HGrMaterial* s_materials;
    s_materials = m_materials;
    auto paint = [](int n, const FrameMsgHdr* hdr, void* msg) {
        const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
        if (hdr->msgId != FRAME_MSG_PAINT || !(paint->layers & 2))
            return;
        const float rect[4] = {0, 0, paint->width, paint->height};
        FrameSetContentMaterial(hdr->frameId, rect, s_materials[n], FrameVec2{1, 1}, FrameVec2{0, 0}, 1, nullptr);
    };
    Class(1).on = [paint](const FrameMsgHdr* hdr, void* msg, void* result) {
        paint(1, hdr, msg);
        return FrameDefProc(hdr, msg, result);
    };
    Class(0).on = [paint](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_HIT_TEST) {
            const FrameMsgHitTest* hit = (const FrameMsgHitTest*)msg;
            if (*hit->hit)
                *hit->hit = WindowElement(hit->point, hit->dims);
        }
        if (hdr->msgId == FRAME_MSG_RENDERED)
            GrDeviceClear(FrameGetDevice(), GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0xFF203040);
        paint(0, hdr, msg);
        return FrameDefProc(hdr, msg, result);
    };
    Class(2).on = [paint](const FrameMsgHdr* hdr, void* msg, void* result) {
        paint(2, hdr, msg);
        if (hdr->msgId == FRAME_MSG_CALC_SIZE)
            *((FrameMsgCalcSize*)msg)->answer = FrameVec2{160, 60};
        return FrameDefProc(hdr, msg, result);
    };
    const uint32_t window = Make<0>("window");
    FrameSubscribe(window, FRAME_MSG_RENDERED);
    FrameMove(window, FrameVec2{60, 60}, FrameVec2{300, 240});
    const uint32_t button = Make<1>("button", window);
    FrameMove(button, FrameVec2{40, 40}, FrameVec2{120, 60});
    FrameSetTooltip(button, 0, FrClassProc<2>, nullptr, 0);
    FrameLayoutPass();

    Drag(FrameVec2{200, 270}, FrameVec2{260, 330}); // the bar: moved by (60, 60)
    Drag(FrameVec2{410, 130}, FrameVec2{510, 90});  // the corner: 100 wider, 40 taller
    const FrameRect r = FrameGetFrameRect(window);
    EXPECT_FLOAT_EQ(r.left, 120);
    EXPECT_FLOAT_EQ(r.right, 520);
    EXPECT_FLOAT_EQ(r.top, 360);
    EXPECT_FLOAT_EQ(r.bottom, 80);
    Mouse(EVENT_MOUSE_MOVE, 200, 150, 5, 0); // onto the button
    ASSERT_TRUE(FrameGetChild(0, -1)) << "the tooltip is shown";

    std::vector<uint8_t> picture;
    s_capture = &picture;
    Tick(16);
    Render();
    Tick(16);
    Render();
    ASSERT_EQ(picture.size(), (size_t)kWidth * kHeight * 3);
    EXPECT_EQ("", D3dCompareGolden("Tests/Engine/Frame/Golden/WindowPicture.png", picture, kWidth, kHeight, false));
}

} // namespace

} // namespace FrWindowPictureTestLocal

// A gamepad session end to end: the fake pad provider's states go through the event
// layer's pad poll into the frame system's handlers, over a window with a 3 x 3 grid
// and a focusable container. The trace of actions (15), focus changes (35, 65) and the
// cursor frame's positions equals a golden file.
#include "Base/Os/Posix/OsInputGamepad.h"
#include "Platform/Gamepad/PlatGamepad.h"
#include "Tests/Engine/Frame/FrGolden.h"
#include "Tests/Engine/Frame/FrTestFixture.h"

namespace FrGamepadSessionTestLocal {

namespace {

class FrGamepadSessionTest : public FrameTest {
public:
    void SetUp() override {
        OsInputGamepadUnload();
        PlatGamepadFakeReset();
        static const PlatGamepadProvider* const kFake[] = {&g_platGamepadFake};
        PlatGamepadSetProbeList(kFake, 1);
        FrameTest::SetUp();
        Size(1000, 1000);
        FrameLayoutPass();
        EvtQueueInit(&m_queue, true);
    }
    void TearDown() override {
        EvtQueueDestroy(&m_queue);
        FrameScaleRecompute(1024, 768);
        FrameTest::TearDown();
        OsInputGamepadUnload();
        PlatGamepadFakeReset();
        PlatGamepadSetProbeList(nullptr, 0);
        EvtOsResetForTests();
    }
    // The pad's buttons become this state; the poll's events go to the handlers.
    void PadState(uint16_t buttons) {
        PlatGamepadRaw raw = {};
        raw.buttons = buttons;
        PlatGamepadFakeSet(0, &raw);
        EvtOsPollGamepads(&m_queue);
        DeliverQueued(&m_queue);
        FrameLayoutPass();
    }
    void Tap(uint16_t button, const char* what) {
        m_trace += GoldenLine("# %s", what);
        PadState(button);
        PadState(0);
        const uint32_t cursor = FrameGetChild(0, -3);
        const FrameRect r = FrameGetFrameRect(cursor);
        m_trace += GoldenLine("cursor %s at %g,%g", FrameIsShown(cursor) ? "shown" : "hidden", r.left, r.bottom);
    }
    uint32_t Cell(const std::string& name, uint32_t parent, float x, float y, float size) {
        const uint32_t id = Make<0>(name.c_str(), parent);
        FrameMove(id, FrameVec2{x, y}, FrameVec2{size, size});
        FrameSetGamepadFlags(id, FRAME_GAMEPAD_ENABLE_FOCUS, 0);
        return id;
    }

    EvtQueue m_queue = {};
    std::string m_trace;
};

TEST_F(FrGamepadSessionTest, AGridAndAContainerGiveTheGoldenTrace) {
    // The window: a 3 x 3 grid of cells on the left, a focusable container with two
    // cells on the right; the focus of the container's first cell takes actions first
    // and lets them pass.
    const uint32_t window = Make<0>("window");
    FrameMove(window, FrameVec2{50, 50}, FrameVec2{900, 700});
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            Cell("g" + std::to_string(row) + std::to_string(col), window, 50.0f + 150 * col, 450.0f - 150 * row, 100);
    const uint32_t box = Make<0>("box", window);
    FrameMove(box, FrameVec2{550, 350}, FrameVec2{300, 300});
    FrameSetGamepadFlags(box, FRAME_GAMEPAD_ENABLE_FOCUS, 0);
    FrameSetGamepadFlags(Cell("b0", box, 50, 150, 80), FRAME_GAMEPAD_ACTIONS, 0);
    Cell("b1", box, 170, 150, 80);
    FrameSetGamepadCursor(u"missing-pad-cursor.tga", FrameVec2{32, 32}, FrameVec2{8, 8});
    const uint32_t watcher = Make<1>("watcher");
    FrameSubscribe(watcher, FRAME_MSG_POINTER_FOCUS);
    FrameLayoutPass();
    Class(0).on = [this](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_MOUSE_HOVER)
            m_trace += GoldenLine("35 %s %d", FrTestState::Name(hdr->frameId).c_str(), (int)(uintptr_t)msg);
        if (hdr->msgId == FRAME_MSG_GAMEPAD_ACTION)
            m_trace += GoldenLine("15 %s action %u", FrTestState::Name(hdr->frameId).c_str(),
                                  ((const FrameMsgGamepadButton*)msg)->value);
        return FrameDefProc(hdr, msg, result);
    };
    Class(1).on = [this](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_POINTER_FOCUS) {
            const FrameMsgPointerFocus* m = (const FrameMsgPointerFocus*)msg;
            m_trace += GoldenLine("65 %s from %s", FrTestState::Name(m->newFrameId).c_str(),
                                  FrTestState::Name(m->oldFrameId).c_str());
        }
        return FrameDefProc(hdr, msg, result);
    };
    Tap(PLAT_PAD_BACK, "button 6: navigation starts");
    Tap(PLAT_PAD_DPAD_RIGHT, "right");
    Tap(PLAT_PAD_DPAD_RIGHT, "right");
    Tap(PLAT_PAD_DPAD_DOWN, "down");
    Tap(PLAT_PAD_DPAD_RIGHT, "right: onto the container");
    Tap(PLAT_PAD_A, "action 1: into the container");
    Tap(PLAT_PAD_B, "action 2: back to the container");
    Tap(PLAT_PAD_BACK, "button 6: navigation stops");
    ExpectGolden("GamepadSession", m_trace);
}

} // namespace

} // namespace FrGamepadSessionTestLocal

// CtlTestFixture: the frame fixture for the controls' tests: a 1000 x 1000 screen of UI
// units, frames placed and laid out by the test, and key presses and mouse clicks handed
// to the frame system as the event layer delivers them.
#pragma once

#include "Engine/Controls/Ctl.h"
#include "Tests/Engine/Frame/FrTestFixture.h"

constexpr uint32_t CTL_TEST_KEY_TAB = 22;
constexpr uint32_t CTL_TEST_SHIFT = 0x4;

class CtlTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        FrameScaleRecompute(1000, 1000);
        FrameLayoutPass();
        m_dims = FrameGetScreenDims();
    }
    void TearDown() override {
        FrameScaleRecompute(1024, 768);
        FrameTest::TearDown();
    }
    // A frame of test class N placed at (x, y) with size (w, h) in its parent.
    template <int N>
    uint32_t Place(const char* name, uint32_t parent, uint32_t styles, float x, float y, float w, float h,
                   void* createParam = nullptr) {
        const uint32_t id = Make<N>(name, parent, styles, createParam);
        FrameMove(id, FrameVec2{x, y}, FrameVec2{w, h});
        FrameLayoutPass();
        return id;
    }
    // A key pressed (and, unless it repeats, released) as the event layer delivers it.
    void Key(uint32_t key, uint32_t modifiers = 0, uint32_t repeat = 0) {
        const EventKey down = {key, repeat, modifiers};
        Dispatch(EVENT_KEY_DOWN, &down, sizeof(down));
    }
    void KeyUp(uint32_t key) {
        const EventKey up = {key, 0, 0};
        Dispatch(EVENT_KEY_UP, &up, sizeof(up));
    }
    void Tab(uint32_t modifiers = 0) {
        Key(CTL_TEST_KEY_TAB, modifiers);
        KeyUp(CTL_TEST_KEY_TAB);
    }
    // A click of the button at the centre of the frame (screen coordinates).
    void Click(uint32_t frameId, uint32_t button = 0) {
        const FrameRect r = FrameGetFrameRect(frameId);
        const float x = (r.left + r.right) / 2 / m_dims.x, y = (r.bottom + r.top) / 2 / m_dims.y;
        const EventMouse down = {button, 0, x, y, 1u << button, 0};
        Dispatch(EVENT_MOUSE_DOWN, &down, sizeof(down));
        const EventMouse up = {button, 0, x, y, 0, 0};
        Dispatch(EVENT_MOUSE_UP, &up, sizeof(up));
    }
    static std::string Focus() { return FrTestState::Name(FrameGetFocus()); }

    FrameVec2 m_dims = {};
};

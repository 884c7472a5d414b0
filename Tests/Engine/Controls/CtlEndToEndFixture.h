// CtlEndToEndFixture: the controls' end-to-end fixture: a frame system started in the
// game's interactive context on the recording device, with the headless game window
// whose injected keys and clicks come out of the event layer as input events.
#pragma once

#include "Tests/Engine/Controls/CtlTextFixture.h"

#include "Base/Os/Posix/OsInput.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Img/Img.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Engine/Gr/GrGoldenText.h"
#include "Tests/Fixtures/GrCmdDecoder.h"
#include "Tests/Fixtures/GrRecordingEntry.h"

#include <string>
#include <vector>

inline constexpr int kSize = 1000;
inline constexpr uint32_t SCAN_TAB = 0x0F;
inline constexpr uint32_t SCAN_SHIFT = 0x2A;

inline intptr_t GameWindowProc(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return OsInputWindowProc(window, message, wParam, lParam);
}

class CtlEndToEndTest : public CtlTextTest {
protected:
    void SetUp() override {
        m_contextFlags = EVENT_FLAG_INTERACTIVE; // input is pumped from the game window
        PlatWindowResetModel();
        OsInputResetForTests();
        EvtOsResetForTests();
        CtlTextTest::SetUp();
        m_window = PlatWindowCreate(u"QvGame", u"Veldrun", true);
        ASSERT_NE(0u, m_window);
        PlatWindowSetProc(m_window, GameWindowProc);
        PlatWindowSetClientRect(m_window, 0, 0, kSize, kSize);
        PlatWindowSetFocus(m_window);
        PlatWindowPostMessage(m_window, PLAT_WM_SIZE, 0, (intptr_t)(kSize << 16 | kSize));
        Class(0).base = CtlDefDlgProc;
        Class(1).base = CtlDefProc;
        m_material = GrBuildSolidMaterial(0xFF3060C0, 0x3E0, 0);
        m_list = FrameImageListCreate(GR_FORMAT_ARGB8888, 2, 0, ImgDims{16, 16});
        // The context started as a plain one, which may wait up to ten minutes; once
        // it has stepped as the interactive one, every pump is a frame.
        Step(600001);
        Step();
    }
    void TearDown() override {
        CtlTextTest::TearDown();
        HandleCloseSafe(m_material);
        HandleCloseSafe(m_list);
        OsInputResetForTests();
        EvtOsResetForTests();
        PlatWindowResetModel();
    }
    // One frame of the interactive context: the window's messages become input events,
    // then frame time, the input, and the render.
    void Step(uint32_t ms = 17) {
        AdvanceMs(ms);
        EventPump(Now(), 1);
        PropContextSet(m_context->property); // the pump leaves no context current
    }
    void Press(uint32_t scan, bool down) { PlatWindowInjectKey(m_window, scan, false, down, false); }
    void Tab(bool shift = false) {
        if (shift)
            Press(SCAN_SHIFT, true);
        Press(SCAN_TAB, true);
        Press(SCAN_TAB, false);
        if (shift)
            Press(SCAN_SHIFT, false);
        Step();
    }
    // Window pixels of a point given in screen units. The input places the pointer by the
    // size the last window reported; a real device draws into a window of its own, which
    // reports after the game window when the device changes size (a picture test's
    // canvas), so the pixels are the device window's then.
    void Pixel(float sx, float sy, int* x, int* y) const {
        const FrameVec2 screen = FrameGetScreenDims();
        int width = kSize, height = kSize; // the device may have resized the window
        const uint32_t drawn = m_device ? (uint32_t)GrDeviceGetWindow(m_device) : 0;
        if (!drawn || !PlatWindowGetClientSize(drawn, &width, &height))
            PlatWindowGetClientSize(m_window, &width, &height);
        *x = (int)(sx / screen.x * width);
        *y = height - 1 - (int)(sy / screen.y * height);
    }
    void ClickOn(uint32_t frameId) {
        const FrameRect r = FrameGetFrameRect(frameId);
        int x = 0, y = 0;
        Pixel((r.left + r.right) / 2, (r.bottom + r.top) / 2, &x, &y);
        PlatWindowInjectButton(m_window, 0, true, false, x, y);
        PlatWindowInjectButton(m_window, 0, false, false, x, y);
        Step();
    }

    // The command stream of one frame of its own, decoded, buffer by buffer.
    std::string RecordFrame() {
        GrDeviceFlush(m_device);
        GrRecordingClearBuffers();
        Step();
        std::string commands;
        for (const GrRecordedBuffer& buffer : GrRecordingBuffers())
            commands += "-- buffer\n" + GrCmdDecode(buffer.bytes.data(), buffer.bytes.size());
        return commands;
    }

    uint32_t m_window = 0;
    HGrMaterial m_material = nullptr;
    HFrameImageList m_list = nullptr;
};

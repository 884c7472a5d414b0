// End to end: a dialog holding a label, a letterboxed image, an image-list image and
// three focusable controls, under the root of a frame system started in the game's
// interactive context on the recording device. Keys and clicks go in through the
// headless game window and come out of the event layer as input events; Tab, Shift+Tab
// and clicks move the focus in tab order. After a language change the rendered frame,
// decoded from the command stream, equals a golden text (QV_UPDATE_GOLDEN=1 writes it
// anew on a developer's machine; a person read it once).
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

namespace {

constexpr int kSize = 1000;
constexpr uint32_t SCAN_TAB = 0x0F;
constexpr uint32_t SCAN_SHIFT = 0x2A;

intptr_t GameWindowProc(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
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
    void ClickOn(uint32_t frameId) {
        const FrameRect r = FrameGetFrameRect(frameId);
        const FrameVec2 screen = FrameGetScreenDims();
        const int x = (int)((r.left + r.right) / 2 / screen.x * kSize);
        const int y = kSize - 1 - (int)((r.bottom + r.top) / 2 / screen.y * kSize);
        PlatWindowInjectButton(m_window, 0, true, false, x, y);
        PlatWindowInjectButton(m_window, 0, false, false, x, y);
        Step();
    }

    uint32_t m_window = 0;
    HGrMaterial m_material = nullptr;
    HFrameImageList m_list = nullptr;
};

TEST_F(CtlEndToEndTest, TabClicksAndALanguageChangeGiveTheGoldenFrame) {
    const uint32_t dialog = Place<0>("dialog", 0, 0, 100, 100, 600, 400);
    const std::u16string coded = Coded(STR_PACKED);
    const uint32_t label = FrameCreate(dialog, CTL_TEXT_STYLE_CENTER, 0, CtlTextProc, (void*)coded.c_str(), nullptr);
    FrameMove(label, FrameVec2{20, 340}, FrameVec2{560, 40});
    const CtlImgImage picture = {m_material, {1, 1}, {0, 0}, {200, 100}};
    const uint32_t image = FrameCreate(dialog, CTL_IMG_STYLE_FIT, 0, CtlImgProc, (void*)&picture, nullptr);
    FrameMove(image, FrameVec2{20, 200}, FrameVec2{120, 120});
    const CtlImageListImage icon = {m_list, FrameImageListAllocIndex(m_list)};
    const uint32_t iconFrame = FrameCreate(dialog, 0, 0, CtlImageListProc, (void*)&icon, nullptr);
    FrameMove(iconFrame, FrameVec2{160, 240}, FrameVec2{32, 32});
    const uint32_t a = Place<1>("A", dialog, CTL_STYLE_TABSTOP, 20, 20, 100, 40);
    Place<1>("B", dialog, CTL_STYLE_TABSTOP, 140, 20, 100, 40);
    const uint32_t c = Place<1>("C", dialog, CTL_STYLE_TABSTOP, 260, 20, 100, 40);
    ASSERT_TRUE(PumpIdle());
    Step();

    FrameSetFocus(dialog);
    EXPECT_EQ("A", Focus()) << "the dialog hands the focus to its first control";
    std::vector<std::string> order;
    for (bool shift : {false, false, false, true, true}) {
        Tab(shift);
        order.push_back(Focus());
    }
    EXPECT_EQ((std::vector<std::string>{"B", "C", "A", "C", "B"}), order);
    ClickOn(c);
    EXPECT_EQ("C", Focus());
    ClickOn(a);
    EXPECT_EQ("A", Focus());

    FrameSetLanguage(0, 3); // the label decodes its text again
    ASSERT_TRUE(PumpIdle());
    GrDeviceFlush(m_device);
    GrRecordingClearBuffers();
    Step();
    std::string commands;
    for (const GrRecordedBuffer& buffer : GrRecordingBuffers())
        commands += "-- buffer\n" + GrCmdDecode(buffer.bytes.data(), buffer.bytes.size());
    GrExpectGolden("Tests/Engine/Controls/Golden", "EndToEnd", Canonical(commands, {}));
}

} // namespace

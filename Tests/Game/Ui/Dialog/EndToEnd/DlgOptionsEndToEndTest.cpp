// End to end: the program's main context run in process on the fake clocks, drawing with
// the Direct3D 9 stand-in whose adapter lists two full-screen sizes. F11 pressed in the
// game window opens the options window; a click in the window chooses the graphics tab,
// and the second size is chosen in the resolution list: the device goes full screen at
// that size and the countdown opens; left to run out on the fake clock, it puts the
// device back in its window. The window is drawn at three points and each picture
// equals a golden: the graphics page (its resolution list showing the window kind),
// the countdown over the page in full screen, and the page back in its window after
// the countdown ran out. The quality slider moved to 3 writes the preset, and the next
// start reads it back from the local preference file.
#include "Tests/Game/Main/MainTestFixture.h"
#include "Tests/Game/Ui/Dialog/EndToEnd/EndToEndPicture.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Event/EvtLocal.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrLocal.h"
#include "Engine/Frame/FrameRedraw.h"
#include "Engine/Gr/Img/Img.h"
#include "Game/Ui/Dialog/DlgOptions.h"
#include "Game/Ui/UiRoot.h"
#include "Game/Ui/UiScreen.h"
#include "Platform/D3d9/PlatD3d9.h"
#include "Tests/Fixtures/D3dScene.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace DlgOptionsEndToEndTestLocal {

constexpr uint32_t kF11Scan = 0x57;
constexpr uint32_t kEscapeScan = 0x01;

class DlgOptionsEndToEndTest : public MainTest {
protected:
    void SetUp() override {
        MainTest::SetUp();
        PlatD3d9Profile* profile = PlatD3d9GetProfile();
        m_saved = *profile;
        profile->modeCount = 0;
        for (const D3DDISPLAYMODE& mode :
             {D3DDISPLAYMODE{1024, 768, 60, D3DFMT_X8R8G8B8}, D3DDISPLAYMODE{1280, 1024, 60, D3DFMT_X8R8G8B8}})
            profile->modes[profile->modeCount++] = mode;
        // Only the three pictures are read: the other frames are drawn but not filled in.
        PlatD3d9SetBackBufferFillForTests(false);
    }
    void TearDown() override {
        FrameSetDrawOnlyChanged(false);
        PlatD3d9SetBackBufferFillForTests(true);
        *PlatD3d9GetProfile() = m_saved;
        MainTest::TearDown();
    }
    static uint32_t Window() {
        const HGrDevice device = GrDeviceGetDefault();
        return device ? (uint32_t)GrDeviceGetWindow(device) : 0;
    }
    static void Press(uint32_t scan) {
        PlatWindowInjectKey(Window(), scan, false, true, false);
        PlatWindowInjectKey(Window(), scan, false, false, false);
    }
    // One step of the loop; the main context's property context is current again after
    // it, as the frames need it between steps.
    void StepMs(uint32_t ms) {
        PropContextSet(nullptr);
        AdvanceMs(ms);
        EventPump(Now(), 1);
        if (m_main)
            PropContextSet(m_main->property);
    }
    void Step() { StepMs(20); }
    // A control's own report of the user's choice, as its mouse handling sends it.
    static void Notify(uint32_t control, uint32_t notifyId, uintptr_t data) {
        FrameNotifyParent(control, notifyId, (void*)data, nullptr);
    }
    // A left click at a point of the screen, as the game window's pixels carry it.
    void ClickAt(FrameVec2 at) {
        const FrameVec2 screen = FrameGetScreenDims();
        int width = 0, height = 0;
        PlatWindowGetClientSize(Window(), &width, &height);
        const int x = (int)(at.x / screen.x * width), y = height - 1 - (int)(at.y / screen.y * height);
        PlatWindowInjectButton(Window(), 0, true, false, x, y);
        Step();
        PlatWindowInjectButton(Window(), 0, false, false, x, y);
        Step();
    }
    void ClickOn(uint32_t frameId) {
        const FrameRect r = FrameGetFrameRect(frameId);
        ClickAt(FrameVec2{(r.left + r.right) / 2, (r.bottom + r.top) / 2});
    }
    // The next drawn frame, compared with the golden of that name.
    void ExpectGolden(const char* name) {
        EndToEndPicture::Expect(std::string("Tests/Game/Ui/Dialog/Golden/EndToEnd") + name + ".png", [&] { Step(); });
    }
    // StartContext, keeping the main context, whose property context the frames need
    // between its steps.
    void Start(const char16_t* commandLine = u"-windowed") {
        PropContextSet(nullptr);
        ParamParseCommandLine(commandLine);
        MainSetInstallStrings();
        PrefInitialize();
        // A small window: every step draws it on the rasteriser.
        PrefStoreValue(32, 640, false);
        PrefStoreValue(33, 480, false);
        MainStartRecord record;
        MainCliGetLoginDefaults(&record);
        m_main = EventContextCreate(MainContextCreate, sizeof(record), &record, nullptr);
        ASSERT_NE(m_main, nullptr);
        EventPump(Now(), 1);
        PropContextSet(m_main->property);
    }
    PlatD3d9Profile m_saved = {};
    EventContext* m_main = nullptr;
};

TEST_F(DlgOptionsEndToEndTest, TheCountdownRevertsTheModeAndThePresetOutlivesARestart) {
    Start();
    for (int i = 0; i < 3; ++i)
        Step();
    const uint32_t root = UiRootGetFrame();
    ASSERT_TRUE(root);
    const HGrDevice device = GrDeviceGetDefault();
    ASSERT_TRUE(device);
    ASSERT_EQ(GrDeviceGetMode(device), 2u);

    Press(kF11Scan);
    Step();
    const uint32_t window = FrameGetChild(root, UI_ROOT_CHILD_OPTIONS);
    ASSERT_TRUE(window) << "F11 opened the options window";
    ASSERT_TRUE(FrameHasClass(window, DlgOptionsProc));
    const uint32_t pages = FrameGetChild(window, DLG_OPTIONS_CHILD_PAGES);
    ClickOn(FrameGetChild(pages, ~DLG_OPTIONS_TAB_GRAPHICS));
    const uint32_t page = DlgOptionsGetPage(window, DLG_OPTIONS_TAB_GRAPHICS);
    ASSERT_TRUE(page) << "the click on the tab showed the graphics page";
    ASSERT_TRUE(FrameIsVisible(page));
    const uint32_t resolution = FrameGetChild(page, DLG_OPT_GR_RESOLUTION);
    ASSERT_EQ(CtlDropListGetCount(resolution), 5u) << "three windows and the two sizes";
    const uint32_t kept = CtlDropListGetSelection(resolution);
    ASSERT_LT(kept, 3u) << "a window kind";
    ExpectGolden("OptionsGraphicsPage");

    // A click on the list's face opens it and a second one closes it unchanged. The
    // size is then chosen as the list reports a chosen row: its popup here is too short
    // to show the row under a pointer.
    ClickOn(resolution);
    EXPECT_TRUE(CtlDropListIsOpen(resolution));
    ClickOn(resolution);
    EXPECT_FALSE(CtlDropListIsOpen(resolution));
    EXPECT_EQ(CtlDropListGetSelection(resolution), kept);
    EXPECT_EQ(GrDeviceGetMode(device), 2u);
    CtlSendMsgValue(resolution, 81, 4);
    Notify(resolution, 6, 4); // 1280 x 1024
    Step();
    EXPECT_EQ(GrDeviceGetMode(device), 0u);
    EXPECT_EQ(GrDeviceGetModeMetric(device, 0, GR_METRIC_WIDTH), 1280u);
    EXPECT_EQ(GrDeviceGetModeMetric(device, 0, GR_METRIC_HEIGHT), 1024u);
    const uint32_t countdown = FrameGetChild(page, DLG_OPT_GR_TIMEOUT);
    ASSERT_TRUE(countdown) << "the countdown asks to keep the mode";
    ExpectGolden("OptionsCountdown");

    // Long frames: each takes whole seconds off the count.
    for (int i = 0; i < 20 && FrameIsValid(countdown); ++i)
        StepMs(4000);
    EXPECT_FALSE(FrameIsValid(countdown)) << "it ran out";
    EXPECT_EQ(GrDeviceGetMode(device), 2u) << "the device is back in its window";
    EXPECT_EQ(CtlDropListGetSelection(resolution), kept);
    ExpectGolden("OptionsReverted");

    const uint32_t quality = FrameGetChild(page, DLG_OPT_GR_QUALITY);
    CtlSendMsgValue(quality, 71, 3);
    Notify(quality, 7, 3);
    Step();
    EXPECT_EQ(PrefGetEnum(5), 3);
    EXPECT_EQ(PrefGetEnum(2), 3);
    EXPECT_EQ(PrefGetEnum(4), 4);
    EXPECT_EQ(PrefGetValue(23), 1u);
    EXPECT_EQ(PrefGetFlag(82), 1u);
    PropContextSet(nullptr);
    End();
    m_main = nullptr;

    // The next start reads the local preference file.
    m_main = nullptr;
    UiTestReset();
    ParamResetForTests();
    PrefResetForTests();
    InstallResetForTests();
    MainResetForTests();
    Start();
    Step();
    EXPECT_EQ(PrefGetEnum(5), 3);
    EXPECT_EQ(PrefGetEnum(2), 3);
    EXPECT_EQ(PrefGetEnum(3), 3);
    EXPECT_EQ(PrefGetEnum(4), 4);
    EXPECT_EQ(PrefGetValue(23), 1u);
    EXPECT_EQ(PrefGetValue(22), 0u);
    EXPECT_EQ(PrefGetFlag(82), 1u);
    PropContextSet(nullptr);
    End();
    m_main = nullptr;
}

// The options window closes every way the player has: its toggle (F11 again), its close
// key (Escape) and its close button; each time it opens again with F11. The keys and the
// click are taken by the next frame, also at a low frame rate (forced with -fps).
TEST_F(DlgOptionsEndToEndTest, TheWindowClosesByItsToggleItsCloseKeyAndItsCloseButtonAndOpensAgain) {
    struct Rate {
        const char16_t* commandLine;
        uint32_t frameMs;
    };
    for (const Rate& rate : {Rate{u"-windowed", 20}, Rate{u"-windowed -fps 15", 1000 / 15 + 1}}) {
        SCOPED_TRACE(rate.frameMs);
        Start(rate.commandLine);
        for (int i = 0; i < 3; ++i)
            StepMs(rate.frameMs);
        const uint32_t root = UiRootGetFrame();
        ASSERT_TRUE(root);
        struct Way {
            const char* name;
            std::function<void()> close;
        };
        const Way ways[] = {
            {"F11 again", [&] { Press(kF11Scan); }},
            {"Escape", [&] { Press(kEscapeScan); }},
            {"the close button",
             [&] {
                 // The close button sits in the title bar's right end.
                 const FrameRect r = FrameGetFrameRect(FrameGetChild(root, UI_ROOT_CHILD_OPTIONS));
                 ClickAt(FrameVec2{r.right - 16, r.top - 10});
             }},
        };
        for (const Way& way : ways) {
            SCOPED_TRACE(way.name);
            Press(kF11Scan);
            StepMs(rate.frameMs);
            ASSERT_TRUE(FrameGetChild(root, UI_ROOT_CHILD_OPTIONS)) << "F11 opened the options window in one frame";
            way.close();
            StepMs(rate.frameMs);
            EXPECT_FALSE(FrameGetChild(root, UI_ROOT_CHILD_OPTIONS)) << "the window stayed open";
            if (const uint32_t open = FrameGetChild(root, UI_ROOT_CHILD_OPTIONS))
                FrameDestroy(open);
            StepMs(rate.frameMs);
        }
        PropContextSet(nullptr);
        End();
        m_main = nullptr;
        UiTestReset();
        ParamResetForTests();
        PrefResetForTests();
        InstallResetForTests();
        MainResetForTests();
    }
}

// As the program draws (only frames that change, each drawn one from black), the frame
// after the options window closed shows the screen as it was before it opened: nothing
// draws where the window was, and no pixel of it is left there.
TEST_F(DlgOptionsEndToEndTest, TheScreenAfterTheWindowClosedHasNothingOfItLeft) {
    FrameSetDrawOnlyChanged(true);
    Start();
    for (int i = 0; i < 3; ++i)
        Step();
    const uint32_t root = UiRootGetFrame();
    ASSERT_TRUE(root);
    const auto step = [&] { Step(); };
    const std::vector<uint8_t> before = EndToEndPicture::Next(step, false);
    ASSERT_FALSE(before.empty());
    Press(kF11Scan);
    const std::vector<uint8_t> open = EndToEndPicture::Next(step, false);
    ASSERT_TRUE(FrameGetChild(root, UI_ROOT_CHILD_OPTIONS));
    EXPECT_NE(open, before) << "the window shows";
    Press(kF11Scan);
    const std::vector<uint8_t> after = EndToEndPicture::Next(step, false);
    ASSERT_FALSE(FrameGetChild(root, UI_ROOT_CHILD_OPTIONS));
    EXPECT_TRUE(after == before) << "the window's pixels are left on the screen";
    PropContextSet(nullptr);
    End();
    m_main = nullptr;
}

} // namespace DlgOptionsEndToEndTestLocal

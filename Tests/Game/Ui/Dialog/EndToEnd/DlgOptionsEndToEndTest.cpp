// End to end: the program's main context run in process on the fake clocks, drawing with
// the Direct3D 9 stand-in whose adapter lists two full-screen sizes. F11 pressed in the
// game window opens the options window; on the graphics tab the second size is chosen:
// the device goes full screen at that size and the countdown opens; left to run out on
// the fake clock, it puts the device back in its window. The quality slider moved to 3
// writes the preset, and the next start reads it back from the local preference file.
#include "Tests/Game/Main/MainTestFixture.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Event/EvtLocal.h"

#include "Engine/Controls/Ctl.h"
#include "Game/Ui/Dialog/DlgOptions.h"
#include "Game/Ui/UiRoot.h"
#include "Game/Ui/UiScreen.h"
#include "Platform/D3d9/PlatD3d9.h"

#include <gtest/gtest.h>

namespace DlgOptionsEndToEndTestLocal {

constexpr uint32_t kF11Scan = 0x57;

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
    }
    void TearDown() override {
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
    // StartContext, keeping the main context, whose property context the frames need
    // between its steps.
    void Start() {
        PropContextSet(nullptr);
        ParamParseCommandLine(u"-windowed");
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
    CtlSendMsgPlain(FrameGetChild(pages, ~DLG_OPTIONS_TAB_GRAPHICS), 70); // the tab's click
    Step();
    const uint32_t page = DlgOptionsGetPage(window, DLG_OPTIONS_TAB_GRAPHICS);
    ASSERT_TRUE(page);
    const uint32_t resolution = FrameGetChild(page, DLG_OPT_GR_RESOLUTION);
    ASSERT_EQ(CtlDropListGetCount(resolution), 5u) << "three windows and the two sizes";

    const uint32_t kept = CtlDropListGetSelection(resolution);
    ASSERT_LT(kept, 3u) << "a window kind";
    CtlSendMsgValue(resolution, 81, 4);
    Notify(resolution, 6, 4); // 1280 x 1024
    Step();
    EXPECT_EQ(GrDeviceGetMode(device), 0u);
    EXPECT_EQ(GrDeviceGetModeMetric(device, 0, GR_METRIC_WIDTH), 1280u);
    EXPECT_EQ(GrDeviceGetModeMetric(device, 0, GR_METRIC_HEIGHT), 1024u);
    const uint32_t countdown = FrameGetChild(page, DLG_OPT_GR_TIMEOUT);
    ASSERT_TRUE(countdown) << "the countdown asks to keep the mode";

    // Long frames: each takes whole seconds off the count.
    for (int i = 0; i < 20 && FrameIsValid(countdown); ++i)
        StepMs(4000);
    EXPECT_FALSE(FrameIsValid(countdown)) << "it ran out";
    EXPECT_EQ(GrDeviceGetMode(device), 2u) << "the device is back in its window";
    EXPECT_EQ(CtlDropListGetSelection(resolution), kept);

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

} // namespace DlgOptionsEndToEndTestLocal

// The graphics device of the interface on the recording entry: the wanted full-screen
// mode from the adapter's list, the preferences and safe start, the windowed path with
// the borderless migration, "mce", the fallback list walked until a mode validates, a
// creation that fails, and the video-card rule over vendor, device and LastDevice.
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiLocal.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrLocal.h"
#include "Game/Param/Param.h"
#include "Game/Pref/Pref.h"
#include "Tests/Engine/Frame/FrTestFixture.h"
#include "Tests/Fixtures/GrRecordingEntry.h"
#include "Tests/Support/TestSupport.h"

#include <string>
#include <vector>

namespace UiDeviceTestLocal {

namespace {

// The validation results the entry answers, one per validation, in order (then OK).
std::vector<uint32_t> s_validations;
// Counts the validations seen since the last Script call, and so is also the index of the answer
// the next validation gets.
size_t s_validated;

// Answers one validation ahead. The result for the record in hand is already in place when this
// runs, so it only loads the following one. With {NO, OK}, Script loads NO; the first validation
// raises the count to 1 and loads OK for the second. Records of other commands must not count, or
// the script would run ahead of the validations.
void AnswerValidations(uint32_t, const uint8_t* record) {
    if (DdiGetU32(record, 4) != DDI_CMD_APPLY_CHANGES)
        return;
    ++s_validated;
    GrRecordingSetResult(DDI_CMD_APPLY_CHANGES, s_validated < s_validations.size() ? s_validations[s_validated] : 0);
}

// Inside an interactive event context of its own, as the game's start runs it.
class UiDeviceTest : public FrameTest {
protected:
    void SetUp() override {
        // Both members are set before the base SetUp, so that it finds them in place when it runs.
        m_startFrames = false;
        m_contextFlags = EVENT_FLAG_INTERACTIVE;
        FrameTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so without this test
        // the code below would go on to use a context that may not exist.
        if (HasFatalFailure())
            return;
        m_context->property->flags = 0; // the game's device lives on the interactive context
        GrRecordingInstall();
        // The default interface is reset after every change of entry, here after the install and
        // in TearDown after the uninstall.
        GrDeviceResetDefaultInterface();
        ParamResetForTests();
        PrefResetForTests();
        PrefInitialize();
        s_validations.clear();
        s_validated = 0;
    }
    void TearDown() override {
        // The action goes first, so commands sent while the device is torn down no longer step
        // through the script.
        GrRecordingSetAction(nullptr);
        ParamResetForTests();
        PrefResetForTests();
        FrameTest::TearDown(); // its device goes while the entry still answers
        GrRecordingUninstall();
        GrDeviceResetDefaultInterface();
    }
    // Must run before each device creation. It loads the first answer itself, because
    // AnswerValidations loads an answer only for the validation after the one it sees. An empty
    // list answers 0 throughout.
    static void Script(std::vector<uint32_t> validations) {
        s_validations = std::move(validations);
        s_validated = 0;
        GrRecordingSetResult(DDI_CMD_APPLY_CHANGES, s_validations.empty() ? 0 : s_validations[0]);
        GrRecordingSetAction(AnswerValidations);
    }
};

// Short names keep the scripts in the table readable; 0 is also the answer once a script has run
// out.
constexpr uint32_t NO = DDI_FAILED, OK = 0;

TEST_F(UiDeviceTest, TheModeAndItsMetricsFollowTheAdapterPrefsAndOptions) {
    struct Case {
        const char* what;
        std::vector<GrRecordingMode> modes;
        uint32_t sizeX, sizeY, refresh;
        uint32_t safeStart;
        const char16_t* line;
        bool windowedPref;
        std::vector<uint32_t> validations;
        // In the rows below, 0 is full screen and 2 is the window. Mode 0's metrics are checked
        // even when the device ends in mode 2.
        unsigned mode;                         // the mode the device ends in
        uint32_t width, height, rate, depth;   // mode 0's metrics
        // The refusals plus the one that succeeds: {NO, NO, OK} uses 3.
        size_t validationsUsed;
    };
    // No 85 Hz entry exists, so asking for 1280 x 1024 at 85 keeps the size and gets rate 0. 1600
    // x 1200 is missing altogether and gives 800 x 600 at rate 0.
    const std::vector<GrRecordingMode> listed = {{1280, 1024, 24, 60}, {1280, 1024, 24, 75}, {800, 600, 24, 60}};
    const Case cases[] = {
        {"listed with its rate", listed, 1280, 1024, 75, 0, u"", false, {OK}, 0, 1280, 1024, 75, 24, 1},
        {"listed without the rate", listed, 1280, 1024, 85, 0, u"", false, {OK}, 0, 1280, 1024, 0, 24, 1},
        {"not listed", listed, 1600, 1200, 60, 0, u"", false, {OK}, 0, 800, 600, 0, 24, 1},
        {"listed at another depth only", {{1280, 1024, 32, 75}}, 1280, 1024, 75, 0, u"", false, {OK}, 0, 800, 600, 0,
         24, 1},
        {"safe start", listed, 1280, 1024, 75, 1, u"", false, {OK}, 0, 800, 600, 0, 24, 1},
        {"the windowed option", listed, 1280, 1024, 75, 0, u"-windowed", false, {OK}, 2, 1280, 1024, 75, 24, 1},
        {"the windowed pref", listed, 1280, 1024, 75, 0, u"", true, {OK}, 2, 1280, 1024, 75, 24, 1},
        {"mce forces full screen first", listed, 1280, 1024, 75, 0, u"-mce -windowed", false, {OK}, 0, 1280, 1024,
         75, 24, 1},
        {"full screen refused: windowed", listed, 1280, 1024, 75, 0, u"", false, {NO, OK}, 2, 1280, 1024, 75, 24, 2},
        {"both refused: 1024 x 768 x 32", listed, 1280, 1024, 75, 0, u"", false, {NO, NO, OK}, 0, 1024, 768, 0, 32,
         3},
        {"then x 16", listed, 1280, 1024, 75, 0, u"", false, {NO, NO, NO, OK}, 0, 1024, 768, 0, 16, 4},
        {"then 800 x 600 x 32", listed, 1280, 1024, 75, 0, u"", false, {NO, NO, NO, NO, OK}, 0, 800, 600, 0, 32, 5},
        {"then x 16", listed, 1280, 1024, 75, 0, u"", false, {NO, NO, NO, NO, NO, OK}, 0, 800, 600, 0, 16, 6},
        {"then 640 x 480", listed, 1280, 1024, 75, 0, u"", false, {NO, NO, NO, NO, NO, NO, OK}, 0, 640, 480, 0, 16,
         7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture resets options and preferences once per test, not per row. Without this
        // reset and the writes below, a row's "-windowed" or windowed preference would leak into
        // the rows after it.
        ParamResetForTests();
        ParamParseCommandLine(c.line);
        PrefSetValue(UI_PREF_VALUE_SCREEN_SIZE_X, c.sizeX);
        PrefSetValue(UI_PREF_VALUE_SCREEN_SIZE_Y, c.sizeY);
        PrefSetValue(UI_PREF_VALUE_REFRESH, c.refresh);
        PrefSetFlag(UI_PREF_FLAG_WINDOWED, c.windowedPref ? 1 : 0);
        // 1000 x 700 matches no screen size in the table, so a width of 1000 in mode 2 can only
        // have come from the window preferences.
        PrefSetValue(UI_PREF_VALUE_WINDOW_SIZE_X, 1000);
        PrefSetValue(UI_PREF_VALUE_WINDOW_SIZE_Y, 700);
        GrRecordingSetModes(c.modes);
        Script(c.validations);
        HGrDevice device = UiCreateGraphicsDevice(c.safeStart);
        ASSERT_TRUE(device);
        EXPECT_EQ(GrDeviceGetMode(device), c.mode);
        EXPECT_EQ(GrDeviceGetModeMetric(device, 0, GR_METRIC_WIDTH), c.width);
        EXPECT_EQ(GrDeviceGetModeMetric(device, 0, GR_METRIC_HEIGHT), c.height);
        EXPECT_EQ(GrDeviceGetModeMetric(device, 0, GR_METRIC_REFRESH), c.rate);
        EXPECT_EQ(GrDeviceGetModeMetric(device, 0, GR_METRIC_COLOR_BITS), c.depth);
        EXPECT_EQ(GrDeviceGetModeMetric(device, 2, GR_METRIC_WIDTH), 1000u) << "the window's size";
        EXPECT_EQ(s_validated, c.validationsUsed);
        // The third validation is the first from the fallback list, after full screen and windowed
        // have both been refused. From there on multisampling is expected to be off in both modes.
        if (c.validationsUsed > 2) {
            EXPECT_EQ(GrDeviceGetModeMetric(device, 0, GR_METRIC_MULTISAMPLE), 0u);
            EXPECT_EQ(GrDeviceGetModeMetric(device, 2, GR_METRIC_MULTISAMPLE), 0u);
        }
        // The pointer is used while the handle is still open; the close comes after the title is
        // compared.
        CIGrDevice* ptr = GrDeviceDeref(device);
        ASSERT_TRUE(ptr && ptr->m_title);
        EXPECT_EQ(std::string(ptr->m_title), "Veldrun");
        HandleClose(device);
        GrRecordingSetAction(nullptr);
    }
}

TEST_F(UiDeviceTest, EveryModeRefusedFailsTheCreation) {
    GrRecordingSetModes({{800, 600, 24, 60}});
    PrefSetFlag(UI_PREF_FLAG_WINDOWED, 0);
    // Seven refusals cover the whole walk. The entry answers 0 after them, so an eighth attempt
    // would succeed and show up as a device that is not null.
    Script({NO, NO, NO, NO, NO, NO, NO});
    EXPECT_EQ(UiCreateGraphicsDevice(0), nullptr);
    EXPECT_EQ(s_validated, 7u) << "full screen, windowed and the five fallbacks";
}

// The first run starts with the old full-screen-window flag set: the style becomes 2 and the flag
// is cleared. The second run sets the borderless value back to 1 with the flag already clear, and
// the style stays 1, which proves that the flag triggers the migration and not the value.
TEST_F(UiDeviceTest, TheBorderlessWindowIsMigratedOnce) {
    GrRecordingSetModes({{800, 600, 24, 60}});
    PrefSetFlag(UI_PREF_FLAG_WINDOWED, 1);
    PrefSetValue(UI_PREF_VALUE_SCREEN_BORDERLESS, 1);
    PrefSetFlag(UI_PREF_FLAG_WINDOWED_FULLSCREEN, 1);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        if (run)
            PrefSetValue(UI_PREF_VALUE_SCREEN_BORDERLESS, 1); // the player chose again since
        Script({OK});
        HGrDevice device = UiCreateGraphicsDevice(0);
        ASSERT_TRUE(device);
        EXPECT_EQ(GrDeviceGetMode(device), 2u);
        EXPECT_EQ(GrDeviceGetModeMetric(device, 2, GR_METRIC_WINDOW_STYLE), run ? 1u : 2u);
        EXPECT_EQ(PrefGetFlag(UI_PREF_FLAG_WINDOWED_FULLSCREEN), 0u);
        HandleClose(device);
        GrRecordingSetAction(nullptr);
    }
}

// (vendor, device, LastDevice before) -> asked, LastDevice after.
TEST_F(UiDeviceTest, TheVideoCardRule) {
    struct Case {
        const char* what;
        uint32_t vendor, device, lastDevice;
        bool warns;
        uint32_t lastAfter;
    };
    // An always-warn row leaves LastDevice alone, so 0 stays 0 and the warning returns at each
    // start. The other rows store the device. An unknown vendor or a warn-when-changed row warns
    // if the stored device differs: 0x99 against 0x7125 warns, 0x7125 against itself does not. A
    // known vendor's card outside the rows is stored without a warning.
    const Case cases[] = {
        {"always-warn row, first start", 0x10DE, 0x28, 0, true, 0},
        {"always-warn row, same card again", 0x10DE, 0x2D, 0x2D, true, 0x2D},
        {"always-warn S3 card", 0x5333, 0x8D04, 0x8D04, true, 0x8D04},
        {"unknown vendor, first start", 0x1234, 0x42, 0, true, 0x42},
        {"unknown vendor, the card it stored", 0x1234, 0x42, 0x42, false, 0x42},
        {"warn-when-changed, new card", 0x8086, 0x7125, 0x99, true, 0x7125},
        {"warn-when-changed, same card", 0x8086, 0x7125, 0x7125, false, 0x7125},
        {"warn-when-changed, bounds included", 0x10DE, 0x15F, 0, true, 0x15F},
        {"known vendor, other card", 0x10DE, 0x400, 0, false, 0x400},
        {"just outside a row", 0x1002, 0x4C5B, 7, false, 0x4C5B},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The call under test writes this preference, so each row seeds it anew and reads it back
        // after the call.
        PrefSetValue(UI_PREF_VALUE_LAST_DEVICE, c.lastDevice);
        EXPECT_EQ(UiVideoCardWarns(c.vendor, c.device), c.warns);
        EXPECT_EQ(PrefGetValue(UI_PREF_VALUE_LAST_DEVICE), c.lastAfter);
    }
}

} // namespace

} // namespace UiDeviceTestLocal

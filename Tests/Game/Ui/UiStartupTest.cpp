// The interface's start and end as the main context runs them: on the recording entry
// (the device's commands) and the recording seams of the in-game view: the start
// record copied whole, the languages tried, the options that switch shaders and the
// interface off, the gamepad maps, the fonts' and styles' colours, the volumes, the
// camera, and the end in its order. On the Direct3D 9 stand-in: a device that cannot
// be created shows alert 59 (against its golden picture), which a key closes, and the
// context ends; a graphics-driver error shows alert 58 and ends the context.
#include "Tests/Game/Main/MainTestFixture.h"

#include "Base/Os/Posix/OsWindow.h"
#include "Engine/Controls/CtlTextMlLocal.h"
#include "Engine/Event/EvtLocal.h"
#include "Engine/Frame/FrLocal.h"
#include "Engine/Model/MdlImpostorLocal.h"
#include "Base/Services/Url.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Map/Map.h"
#include "Game/Const/ConstText.h"
#include "Game/Ui/Alert/Alert.h"
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/Game/GmCamLocal.h"
#include "Game/Ui/Game/GmOwnerSeams.h"
#include "Game/Ui/UiLocal.h"
#include "Platform/D3d9/PlatD3d9.h"
#include "Platform/Dialog/PlatDialog.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Engine/Controls/CtlTextMlHelpers.h"
#include "Tests/Fixtures/GrRecordingEntry.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace UiStartupTestLocal {

namespace {

class UiStartupTest : public MainTest {
protected:
    void SetUp() override {
        MainTest::SetUp();
        GrRecordingInstall();
        GrRecordingSetModes({{800, 600, 24, 60}});
        GrDeviceResetDefaultInterface();
        GmOwnerSeamCallsReset();
        UiLanguageResetForTests(-1, -1);
        UrlSetLanguage(0); // as start-up sets it: the alerts' links format their addresses
        PlatD3d9ResetForTests();
    }
    void TearDown() override {
        MainTest::TearDown();
        GrRecordingUninstall();
        GrDeviceResetDefaultInterface();
        UiLanguageResetForTests(0, 0);
        AlertSetStepHook(nullptr);
        PlatD3d9ResetForTests();
    }
    // Preferences as a saved profile would leave them, before the context starts.
    static void Prefs(std::initializer_list<std::pair<unsigned, uint32_t>> values,
                      std::initializer_list<std::pair<unsigned, uint32_t>> flags = {}) {
        PrefInitialize();
        for (const auto& v : values)
            PrefStoreValue(v.first, v.second, false);
        for (const auto& f : flags)
            PrefStoreFlag(f.first, f.second, false);
    }
    // What an earlier start in this process left, so a table's next case starts afresh.
    static void ForgetEarlierStart() {
        UiTestReset();
        ParamResetForTests();
        PrefResetForTests();
        InstallResetForTests();
        MainResetForTests();
    }
    static std::vector<std::string> GmCalls() {
        std::vector<std::string> names;
        for (unsigned i = 0; i < GmOwnerSeamCallCount(); ++i)
            names.push_back(GmOwnerSeamCallGet(i));
        return names;
    }
    // The first recorded command of the type, or null.
    static const uint8_t* FirstCommand(uint32_t type) {
        for (const GrRecordedBuffer& buffer : GrRecordingBuffers()) {
            uint32_t at = 0;
            while (at + DDI_HEADER <= buffer.bytes.size()) {
                const uint8_t* record = buffer.bytes.data() + at;
                if (DdiGetU32(record, 4) == type)
                    return record;
                const uint32_t size = DdiGetU32(record, 0);
                if (size < DDI_HEADER)
                    break;
                at += size;
            }
        }
        return nullptr;
    }
};

TEST_F(UiStartupTest, TheStartTakesTheRecordTheLanguagesAndTheSettings) {
    Prefs({{UI_PREF_VALUE_LANGUAGE, 6}, {UI_PREF_VALUE_LANGUAGE_AUDIO, 2}, {UI_PREF_VALUE_CAMERA_FOV, 70},
           {UI_PREF_VALUE_CAMERA_ROTATION_SPEED, 150}, {PREF_VALUE_VOL_MUSIC, 40}},
          {{UI_PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, 1}});
    GrRecordingSetWindow(77);
    StartContext(u"");
    const UiTestRecord* ui = UiTestGetRecord();
    ASSERT_EQ(ui->startups, 1u);
    EXPECT_EQ(memcmp(UiGetStartRecord(), MainGetStartRecord(), sizeof(MainStartRecord)), 0)
        << "the start record is copied whole";
    EXPECT_NE((const void*)UiGetStartRecord(), (const void*)MainGetStartRecord());

    // The audio starts from "Language" too: 6 has no audio, so 0, the first of 0 to 10
    // the audio takes.
    EXPECT_EQ(UiLanguageGetChosen(0), 6);
    EXPECT_EQ(UiLanguageGetChosen(1), 0);

    // The UI context with the in-game windows' contexts, and the camera from the prefs.
    EXPECT_TRUE(GmContextGet());
    const std::vector<std::string> calls = GmCalls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3),
              (std::vector<std::string>{"AtnContextCreate", "GuildContextCreate", "ObContextCreate"}));
    EXPECT_FLOAT_EQ(GmCamGetDefaultFov(), 70.0f * 3.1415927f / 180.0f);
    EXPECT_FLOAT_EQ(GmCamGetSensitivity(), 1.5f);

    // Text styles: the row's blue, green and red bytes with alpha 255.
    for (unsigned row = 0; row < TEXT_STYLES; ++row) {
        const ConstTextStyle* style = ConstTxtStyleGet(row);
        EXPECT_EQ(FrameTextStyleGet((int32_t)row).color, 0xFF000000u | style->red << 16 | style->green << 8 | style->blue)
            << row;
    }
    // The volumes of types 3, 0, 1, 4 and 2 from the record's percentages.
    const MainStartRecord* start = UiGetStartRecord();
    const uint32_t percent[5] = {start->valuePref24, start->valuePref26, start->valuePref28, start->valuePref27,
                                 start->valuePref25};
    for (unsigned type = 0; type < 5; ++type)
        EXPECT_NEAR(SndGetVolume(type), percent[type] / 100.0f * start->valuePref39 / 100.0f, 2e-3)
            << type << ": volumes are kept as attenuations";
    EXPECT_EQ(start->valuePref27, 40u);
    // The map's preferences from the record's reflections and terrain quality.
    EXPECT_EQ(MapGetPref(MAP_PREF_REFLECTIONS), start->enumPref2);
    EXPECT_EQ(MapGetPref(MAP_PREF_TEXTURE_QUALITY), start->enumPref5);
    EXPECT_TRUE(FrameIsDrawAll());
    EXPECT_EQ(FirstCommand(DDI_CMD_DISABLE_CAPS), nullptr);

    EXPECT_EQ(SndGetWindow(), 77u) << "sound has the device's window";

    End();
    EXPECT_EQ(ui->shutdowns, 1u);
    EXPECT_EQ(SndGetWindow(), 0u);
    EXPECT_EQ(GmCalls().back(), "ObContextDestroy") << "the UI context goes last";
}

TEST_F(UiStartupTest, TheLanguagesStartFromTheirOwnPrefs) {
    Prefs({{UI_PREF_VALUE_LANGUAGE, 4}, {UI_PREF_VALUE_LANGUAGE_AUDIO, 2}},
          {{UI_PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, 0}});
    StartContext(u"");
    EXPECT_EQ(UiLanguageGetChosen(0), 4);
    EXPECT_EQ(UiLanguageGetChosen(1), 2);
    End();
}

TEST_F(UiStartupTest, NoShadersAndNoUi) {
    StartContext(u"-noshaders -noui");
    const uint8_t* caps = FirstCommand(DDI_CMD_DISABLE_CAPS);
    ASSERT_TRUE(caps);
    EXPECT_EQ(DdiGetU32(caps, 8), 0xC08000u);
    EXPECT_FALSE(FrameIsDrawAll()) << "the draw-all count dropped";
    End();
}

// The three gamepad maps (no modifier, and the two modifier buttons) come with the
// preference and only with it; the end of the interface takes them away again.
TEST_F(UiStartupTest, TheGamepadMapsComeOnlyWithTheirPreference) {
    const std::vector<uint32_t> none(GAMEPAD_BUTTON_COUNT, 0);
    const std::vector<uint32_t> maps[3] = {
        {0, 128, 302, 304, 205, 303, 0, 0, 134, 0, 0, 183, 301, 202, 306, 203, 305},
        {0, 167, 166, 165, 164, 136, 161, 0, 0, 160, 0, 183, 0, 196, 0, 197, 0},
        {0, 171, 170, 169, 168, 139, 140, 0, 0, 159, 0, 183, 0, 132, 130, 129, 131},
    };
    const uint32_t modifiers[3] = {0, 9, 10};
    for (const uint32_t enabled : {1u, 0u}) {
        ForgetEarlierStart();
        Prefs({}, {{UI_PREF_FLAG_ENABLE_GAMEPAD, enabled}});
        StartContext(u"");
        ASSERT_EQ(UiTestGetRecord()->rootFrames, 1u);
        for (unsigned i = 0; i < 3; ++i) {
            std::vector<uint32_t> table(GAMEPAD_BUTTON_COUNT, 99);
            ASSERT_TRUE(FrameGamepadGetMapping(modifiers[i], table.data()));
            EXPECT_EQ(table, enabled ? maps[i] : none) << "modifier " << modifiers[i] << ", enabled " << enabled;
        }
        End();
    }
}

// The impostors' sheets and the markup texts' bullet (archive file 192402: 16 x 16 art,
// view (0, 0) to (16, 16), offset (0, 3)) live from the interface's start to its end,
// and a second start in the same process makes them again.
TEST_F(UiStartupTest, TheImpostorSheetsAndTheBulletLiveWithTheInterface) {
    GrRecordingUninstall(); // the Direct3D 9 stand-in renders to textures
    GrDeviceResetDefaultInterface();
    {
        const std::string tga = CtlTextMlTgaBytes(0xFFE0E0E0, 0xFF2080E0);
        uint32_t error = 0;
        HFile file = FileOpenId(192402, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(file) << error;
        FileWrite(file, tga.data(), (uint32_t)tga.size());
        HandleClose(file);
    }
    for (int run = 0; run < 2; ++run) {
        ForgetEarlierStart();
        Prefs({{UI_PREF_VALUE_LAST_DEVICE, PlatD3d9GetProfile()->identifier.DeviceId}});
        StartContext(u"");
        ASSERT_EQ(UiTestGetRecord()->rootFrames, 1u) << run;
        EXPECT_TRUE(ImpostorsAvailable()) << run;
        EXPECT_EQ(ImpostorSheetCounts(nullptr), 14u) << run;
        const CtlTextMlBulletView bullet = CtlTextMlGetBullet();
        EXPECT_TRUE(bullet.loaded) << run;
        EXPECT_EQ((std::vector<float>{bullet.artSize.x, bullet.artSize.y, bullet.viewPos.x, bullet.viewPos.y,
                                      bullet.viewSize.x, bullet.viewSize.y, bullet.offset.x, bullet.offset.y}),
                  (std::vector<float>{16, 16, 0, 0, 16, 16, 0, 3}));
        End();
        EXPECT_FALSE(ImpostorsAvailable()) << run;
        EXPECT_EQ(ImpostorSheetCounts(nullptr), 0u) << run;
        EXPECT_FALSE(CtlTextMlGetBullet().loaded) << run;
    }
}

// ---- failures ---------------------------------------------------------------------------------------

std::vector<std::string> s_alertTexts;
std::string s_goldenFailure;

// Looks at the alert once it painted, then presses Enter (key 20).
void PressEnterOnAlert(Alert* alert) {
    static int s_step;
    PlatMsg pending;
    if (PlatWindowPeekMessage(&pending))
        return;
    const uint32_t window = OsWindowGetHandle(alert);
    if (s_step++ % 4 != 1)
        return; // let it paint first
    for (unsigned i = 0; i < alert->CtlCount(); ++i) {
        const AlertItem* item = (const AlertItem*)alert->Ctls()[i];
        if (item->kind == ALERT_KIND_TEXT && item->text)
            s_alertTexts.push_back(item->text);
    }
    const uint8_t* pixels = nullptr;
    unsigned width = 0, height = 0;
    if (PlatWindowGetPresented(window, &pixels, &width, &height)) {
        const std::string actualPath = TestTempDir() + "/AlertNoDevice.png";
        std::string actual, golden;
        PlatWindowWritePng(actualPath.c_str(), pixels, width, height);
        TestReadFile(actualPath, &actual);
        const char* source = getenv("QV_SOURCE_DIR");
        const std::string goldenPath = std::string(source ? source : ".") + "/Tests/Game/Ui/AlertNoDevice.png";
        const char* update = getenv("QV_UPDATE_GOLDEN");
        if (update && *update == '1')
            TestWriteFile(goldenPath, actual);
        if (!TestReadFile(goldenPath, &golden) || golden != actual)
            s_goldenFailure = "differs from " + goldenPath;
    } else {
        s_goldenFailure = "nothing presented";
    }
    PlatWindowInjectKey(window, 0x1C, false, true, false);
    PlatWindowInjectKey(window, 0x1C, false, false, false);
}

TEST_F(UiStartupTest, WithoutADeviceAlert59IsAnsweredAndTheContextEnds) {
    GrRecordingUninstall(); // the Direct3D 9 stand-in draws
    GrDeviceResetDefaultInterface();
    PlatWindowSetUserPresent(true);
    PlatD3d9FailCall("CreateDevice", 1, D3DERR_NOTAVAILABLE, true);
    s_alertTexts.clear();
    s_goldenFailure.clear();
    AlertSetStepHook(PressEnterOnAlert);
    LogCapture log;
    StartContext(u"");
    PumpToEnd();
    AlertSetStepHook(nullptr);
    ASSERT_FALSE(s_alertTexts.empty()) << "an alert ran";
    EXPECT_EQ(s_alertTexts[0], ConstTxtEmbGet(59));
    EXPECT_TRUE(s_goldenFailure.empty()) << s_goldenFailure;
    EXPECT_EQ(EvtContextCount(), 0u) << "the context ended";
    EXPECT_EQ(UiTestGetRecord()->rootFrames, 0u);
    EXPECT_FALSE(GrDeviceIsCreated());
    EXPECT_EQ(OsWindowGetLastCreated(), 0u) << "the alert's window is gone";
}

// Answers the video-card question: Enter on Yes, or Tab to No and Enter.
bool s_answerYes;
std::vector<std::string> s_questions;
bool s_minimizedWhileAsked;
void AnswerQuestion(Alert* alert) {
    static int s_step;
    PlatMsg pending;
    if (PlatWindowPeekMessage(&pending) || s_step++ % 4 != 1)
        return;
    for (unsigned i = 0; i < alert->CtlCount(); ++i) {
        const AlertItem* item = (const AlertItem*)alert->Ctls()[i];
        if (item->kind == ALERT_KIND_TEXT && item->text)
            s_questions.push_back(item->text);
    }
    if (HGrDevice device = GrDeviceGetDefault())
        s_minimizedWhileAsked = PlatWindowIsMinimized((uint32_t)GrDeviceGetWindow(device));
    const uint32_t window = OsWindowGetHandle(alert);
    if (!s_answerYes) {
        PlatWindowInjectKey(window, 0x0F, false, true, false);
        PlatWindowInjectKey(window, 0x0F, false, false, false);
    }
    PlatWindowInjectKey(window, 0x1C, false, true, false);
    PlatWindowInjectKey(window, 0x1C, false, false, false);
}

// An unknown card on the stand-in's adapter: the question is asked over the minimised
// game window; Yes goes on, No ends the context without an interface.
TEST_F(UiStartupTest, AnUnknownCardAsksAndTheAnswerDecides) {
    GrRecordingUninstall(); // the Direct3D 9 stand-in draws
    GrDeviceResetDefaultInterface();
    PlatWindowSetUserPresent(true);
    PlatD3d9Profile* profile = PlatD3d9GetProfile();
    const DWORD vendor = profile->identifier.VendorId, device = profile->identifier.DeviceId;
    profile->identifier.VendorId = 0x1234;
    profile->identifier.DeviceId = 0x42;
    AlertSetStepHook(AnswerQuestion);
    for (bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        s_answerYes = yes;
        s_questions.clear();
        s_minimizedWhileAsked = false;
        ForgetEarlierStart();
        Prefs({{UI_PREF_VALUE_LAST_DEVICE, 7}});
        StartContext(u"");
        ASSERT_EQ(s_questions.size(), 2u) << "the question was asked";
        EXPECT_EQ(s_questions[0], ConstTxtEmbGet(57));
        EXPECT_EQ(s_questions[1], ConstTxtEmbGet(56));
        EXPECT_TRUE(s_minimizedWhileAsked);
        EXPECT_EQ(PrefGetValue(UI_PREF_VALUE_LAST_DEVICE), 0x42u) << "the card is remembered";
        if (yes) {
            EXPECT_EQ(EvtContextCount(), 1u);
            EXPECT_EQ(UiTestGetRecord()->rootFrames, 1u);
            EXPECT_FALSE(PlatWindowIsMinimized((uint32_t)GrDeviceGetWindow(GrDeviceGetDefault())))
                << "the window is restored";
        } else {
            PumpToEnd();
            EXPECT_EQ(EvtContextCount(), 0u) << "the context ended";
            EXPECT_EQ(UiTestGetRecord()->rootFrames, 0u);
        }
        End();
    }
    AlertSetStepHook(nullptr);
    profile->identifier.VendorId = vendor;
    profile->identifier.DeviceId = device;
}

TEST_F(UiStartupTest, ADriverErrorShowsAlert58AndEndsTheContext) {
    PlatWindowSetUserPresent(false); // the alert tells its text where message boxes go
    ParamParseCommandLine(u"");
    MainSetInstallStrings();
    PrefInitialize();
    MainStartRecord record;
    MainCliGetLoginDefaults(&record);
    EventContext* context = EventContextCreate(MainContextCreate, sizeof(record), &record, nullptr);
    ASSERT_NE(context, nullptr);
    EventPump(Now(), 1);
    ASSERT_EQ(EvtContextCount(), 1u);
    LogCapture log;
    ASSERT_EQ(EvtQueueAppend(&context->input, 8, 0, nullptr, 0, nullptr, true), 1); // the driver's report
    PumpToEnd();
    EXPECT_EQ(EvtContextCount(), 0u);
    bool logged = false;
    for (const std::string& line : g_logged)
        logged |= line.find("Driver internal error encountered.") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_NE(std::string(PlatDialogGetLastText()).find("graphics driver error"), std::string::npos);
}

} // namespace

} // namespace UiStartupTestLocal

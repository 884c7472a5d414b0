// Main start-up tests in process: the main context's create handler through the
// stand-ins of the services it starts (sound flags, model counters, territory),
// the start record's fall-backs, the install check and the focus handlers fed through
// the headless window model, all on the event loop's fake clocks.
#include "Game/Main/Main.h"
#include "Game/Main/MainLocal.h"

#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/Install/InInstall.h"
#include "Base/Os/Posix/OsInput.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Os/Posix/OsReg.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/Gr.h"
#include "Tests/Fixtures/GrTestDevice.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/SndLocal.h"
#include "Engine/Sound/Sound.h"
#include "Game/Composite/Composite.h"
#include "Game/Download/Download.h"
#include "Tests/Game/Download/DownloadTestSupport.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Param/Param.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiRoot.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Engine/Agent/AgentTestSupport.h"
#include "Tests/Engine/Event/EvtTestClock.h"
#include "Tests/Game/Main/MainTestFixture.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

// The Path and Territory values that WriteRegistry stores must lie where the install code looks
// for them under the current user, or a case would run as if nothing had been stored.
const char16_t kInstallFolder[] = u"Software\\Tolhaven\\Veldrun";
constexpr unsigned PREF_VALUE_TERRITORY = 21;

// The result is copied out of the local buffer into a string. A caller that passes Wide(x).c_str()
// on may use the pointer only until the end of that full expression.
std::u16string Wide(const std::string& posix) {
    char16_t wide[MAX_PATH];
    EXPECT_TRUE(OsPathFromPosix(posix.c_str(), wide, MAX_PATH));
    return wide;
}

// A null pointer skips its write, while an empty string is still written. The number comes by
// pointer so that 0 can be stored as a real value. The ASSERT leaves only this helper, not the
// calling test.
void WriteRegistry(const char16_t* value, const char16_t* string, const uint32_t* dword) {
    HKEY key = OsRegCreateKey(OS_HKEY_CURRENT_USER, kInstallFolder, OS_KEY_ALL_ACCESS);
    ASSERT_NE(key, nullptr);
    if (string) {
        EXPECT_EQ(OsRegWriteString(key, value, string), 0);
    }
    if (dword) {
        EXPECT_EQ(OsRegWriteDword(key, value, *dword), 0);
    }
    OsRegCloseKey(key);
}

// Returns a copy, so the counters must be fetched again after each action whose effect is to be
// checked.
DownloadTestState DownloadState() {
    DownloadTestState state;
    DownloadGetTestState(&state);
    return state;
}

bool GcStepSeen(GcStep step) {
    const GcStandInState* gc = GcStandInGetState();
    for (unsigned i = 0; i < gc->steps; ++i)
        if (gc->step[i] == step)
            return true;
    return false;
}

// ---- the create handler -----------------------------------------------------------------------

TEST_F(MainTest, FirstSoundFlagInTheFixedOrderChoosesTheOutput) {
    struct Case {
        const char16_t* commandLine;
        uint32_t kind; // 0: never set
        std::vector<uint32_t> globals;
        // The device the choice stands for, with the software voices of the start.
        SoundDevice* chosen() const {
            // Kind 0 shares the default branch with SND_OUTPUT_ENGINE: with no choice made, the
            // engine device is still the one expected, as in the first and last rows.
            switch (kind) {
                case SND_OUTPUT_NONE:
                    return SndNullDevice();
                case SND_OUTPUT_MUTE:
                    return SndMuteDevice();
                case SND_OUTPUT_DSOUND:
                    return SndDSoundDevice();
                default:
                    return SndEngineDevice();
            }
        }
    };
    // Where several flags are given, the winner is written last, so a handler that took the first
    // flag on the line would fail. Only the winner takes effect: "-sndfastbuf -sndwinmm -sndasio"
    // sets the ASIO global and leaves the other two at 0. "-sndfastbuf" alone sets its global but
    // leaves the choice at 0.
    const Case cases[] = {
        {u"", 0, {}},
        {u"-sndfastbuf -sndwinmm -sndasio -dsound -mute -nosound", SND_OUTPUT_NONE, {}},
        {u"-sndasio -dsound -mute", SND_OUTPUT_MUTE, {}},
        {u"-sndwinmm -dsound", SND_OUTPUT_DSOUND, {}},
        {u"-sndfastbuf -sndwinmm -sndasio", SND_OUTPUT_ENGINE, {SND_GLOBAL_ASIO}},
        {u"-sndfastbuf -sndwinmm", SND_OUTPUT_ENGINE, {SND_GLOBAL_WINMM}},
        {u"-sndfastbuf", 0, {SND_GLOBAL_FASTBUF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.commandLine, c.commandLine + StrLen(c.commandLine)));
        // The rows share one process, so parameters, preferences, install and sound state are
        // cleared first. Otherwise the flags and globals of one row could show up in the next.
        ParamResetForTests();
        PrefResetForTests();
        InstallResetForTests();
        SndResetForTests();
        // A device that opens, so the globals set before the start outlive it.
        SndUseQuietDeviceForTests(true);
        StartContext(c.commandLine);
        EXPECT_EQ(SndGetDeviceChoice(), c.kind);
        EXPECT_EQ(SndGetChosenDevice(), c.chosen()) << "the output is chosen before SndInit";
        // Only "-nosound" counts as off; the mute output still leaves the sound system running.
        EXPECT_EQ(SndIsOff(), c.kind == SND_OUTPUT_NONE);
        EXPECT_EQ(SndSeamGetCategoryFile(), MAIN_SOUND_TYPE_SETTINGS_FILE);
        EXPECT_EQ(SndSeamGetReverbFile(), MAIN_SOUND_SETTINGS_FILE);
        // All three keys are checked in each row, so a global that was set without being listed
        // fails as well.
        for (uint32_t key : {SND_GLOBAL_ASIO, SND_GLOBAL_WINMM, SND_GLOBAL_FASTBUF}) {
            bool set = std::find(c.globals.begin(), c.globals.end(), key) != c.globals.end();
            EXPECT_EQ(SndGetGlobal(key), set ? 1 : 0) << std::hex << key;
        }
        End();
    }
}

TEST_F(MainTest, LodfullPushesBothModelCounters) {
    // The run without the option shows that the two counters follow it and are not simply 1 after
    // any start. The client flag is 1 both times.
    for (bool lodfull : {false, true}) {
        ParamResetForTests();
        PrefResetForTests();
        InstallResetForTests();
        ModelResetForTests();
        StartContext(lodfull ? u"-lodfull" : u"");
        ModelTestState state;
        ModelGetTestState(&state);
        EXPECT_EQ(state.clientFlag, 1u);
        EXPECT_EQ(state.fullDetail, lodfull ? 1 : 0) << "lodfull " << lodfull;
        EXPECT_EQ(state.staticMaterials, lodfull ? 1 : 0) << "lodfull " << lodfull;
        End();
    }
}

// -1 means the running proc was never called, 0 that it ran but the agent was missing, 1 that the
// agent was found. The proc takes no arguments and returns nothing, so its result has to travel
// through this variable.
int s_agentInContext = -1;

// Runs inside the main context once it has started: one agent enters its worlds.
void AddAgentInContext() {
    AgentTestSetUpWorld();
    AgentTestAdd({.agent = 7});
    AgentUpdate(0);
    s_agentInContext = AgentExists(7);
}

TEST_F(MainTest, CreateStartsTheServicesAndEndReleasesThemInOrder) {
    SndUseQuietDeviceForTests(true);
    AgentTestResetNotes();
    s_agentInContext = -1;
    // The proc has to be in place before the context starts. It is cleared straight afterwards so
    // that a later context does not add the agent again.
    MainSetRunningProc(AddAgentInContext);
    StartContext(u"");
    MainSetRunningProc(nullptr);
    EXPECT_EQ(s_agentInContext, 1) << "the context has its own agent worlds";
    EXPECT_EQ(g_agentObjectsCreated, 1u);
    EXPECT_FALSE(SndIsOff()) << "sound started";
    EXPECT_TRUE(CpsIsInitializedForTests()) << "the composite data was loaded";
    EXPECT_TRUE(GcStepSeen(GC_STEP_FIRST_CONNECT)) << "the network client started and began its connection";
    EXPECT_EQ(DownloadState().starts, 1u);
    // This pointer leads to the live record, not to a copy: the same pointer shows the shutdown
    // count after End(). The download, connection and model states are snapshots that have to be
    // fetched.
    const UiTestRecord* ui = UiTestGetRecord();
    EXPECT_EQ(ui->startups, 1u);
    EXPECT_EQ(ui->rootFrames, 1u);
    EXPECT_EQ(ui->startRecord, MainGetStartRecord()) << "the user interface gets the start record";
    GcConnTestState gc;
    GcConnGetTestState(&gc);
    EXPECT_FALSE(gc.fixedAddress);
    End();
    EXPECT_EQ(ui->shutdowns, 1u);
    EXPECT_EQ(g_agentObjectsDestroyed, 1u) << "the end of the game removed the agent and its game object";
    EXPECT_TRUE(GcStepSeen(GC_STEP_QUEUE_DESTROY)) << "the network client shut down";
    EXPECT_FALSE(CpsIsInitializedForTests());
    ModelTestState model;
    ModelGetTestState(&model);
    EXPECT_EQ(model.purgesUnused, 1u) << "the unused model records are purged at shutdown";
    EXPECT_TRUE(SndIsOff()) << "sound shut down";
}

// Until the user interface exists, its stand-in runs the downloader's update (the
// batch sent, the file client's archive work) once a frame of the main context.
TEST_F(MainTest, EveryFrameRunsTheDownloadersUpdate) {
    DownloadTestCli cli;
    cli.Install();
    StartContext(u"");
    // Counted after the start, which may already have run updates of its own. The check below asks
    // for at least three more, one for each step.
    const unsigned before = cli.updates;
    for (int frame = 0; frame < 3; ++frame)
        Step();
    EXPECT_GE(cli.updates, before + 3);
    End();
}

TEST_F(MainTest, EveryFrameRunsTheSoundSystemsUpdate) {
    StartContext(u"");
    for (int frame = 0; frame < 3; ++frame)
        Step();
    // No step runs between the last frame and this check, so the fake clock still stands at the
    // time that frame read.
    EXPECT_EQ(SndGetNowMs(), ExeTimeGetMs()) << "the last frame's update read the clock";
    EXPECT_EQ(SndGetElapsedMs(), 20u) << "one step of the loop's clock";
    End();
}

// The create handler sets the loop's frame rate: the loop starts unpaced here (its
// reset), so the main context is due again at once unless a rate was set, and with 60
// frames a second within the 16 ms left of its first frame (on the fake clocks, which
// move only as the test says, bar the step's own clock reads). 30 would leave 33 ms.
TEST_F(MainTest, CreateSetsTheFrameRateToSixty) {
    // The context is built by hand here because the test needs its pointer for the due time and
    // must look before the first tick. The login defaults draw on both parameters and preferences,
    // so those two come first.
    ParamParseCommandLine(u"");
    MainSetInstallStrings();
    PrefInitialize();
    MainStartRecord record;
    MainCliGetLoginDefaults(&record);
    EventContext* context = EventContextCreate(MainContextCreate, sizeof(record), &record, nullptr);
    ASSERT_NE(context, nullptr);
    EventPump(Now(), 1);
    ASSERT_EQ(UiTestGetRecord()->startups, 1u) << "the create handler ran";
    EXPECT_EQ(UiTestGetRecord()->fpsLimitCalls, 0u) << "no tick has set a rate yet";
    // The subtraction is unsigned. A context already overdue would wrap to a huge value and fail
    // the upper bound, and one due at once gives 0 and fails the lower one. The bound 1000 / 60 is
    // an integer division and gives 16.
    uint32_t left = EvtContextGetDue(context) - Now();
    EXPECT_GT(left, 0u);
    EXPECT_LE(left, 1000u / 60u);
    End();
}

// Start-up creates a replay before it initialises the preferences for a live run;
// the replayed main context reads them all the same (the territory fix-up, the frame
// cap of every tick), so the replay path initialises them itself.
TEST_F(MainTest, ReplayFromStartUpRunsTheMainContextWithPreferences) {
    // Writes the low byte first, whatever the byte order of the machine: 16 becomes the bytes 10
    // 00 00 00 in hex.
    auto le32 = [](uint32_t v) {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i)
            s[i] = (char)(v >> (8 * i));
        return s;
    };
    // Event 4 {real time, context time, create bytes 0}, then one frame: 1, 2 and 41.
    std::string start(16, '\0');
    start[7] = 1; // a real time that is not 0
    // The build id is asked for at run time, so the header matches the build that plays the
    // recording.
    std::string bytes = "rtve" + le32(RtlGetBuildId());
    // Each event number is written with its high bit set. The size of the start data follows as
    // 0x10 and a zero byte; the cast keeps only the low eight bits, so data of 256 bytes or more
    // would need the second byte filled in. The zero must be added as a char, since appending it
    // as a string literal would add nothing.
    bytes += std::string(1, (char)(EVENT_START | 0x80)) + (char)start.size() + '\0' + start;
    bytes += std::string(1, (char)(EVENT_FRAME_TIME | 0x80)) + le32(16);
    bytes += std::string(1, (char)(EVENT_FRAME | 0x80)) + le32(16);
    bytes += std::string(1, (char)(EVENT_CHECK | 0x80)) + le32(0) + le32(0);
    std::string posix = TestTempDir() + "/main.rec";
    ASSERT_TRUE(TestWriteFile(posix, bytes));

    // PrefInitialize is not called here, unlike in the live test above: calling it would hide a
    // replay path that fails to do so itself.
    ParamParseCommandLine(u"");
    MainSetInstallStrings();
    // Created before the playback context, so that it covers both the creation and the pumped
    // frames. Whatever it caught is turned into test failures below.
    AssertCapture capture;
    ASSERT_TRUE(MainCreatePlaybackContext(Wide(posix).c_str()));
    PumpToEnd();
    EXPECT_EQ(UiTestGetRecord()->startups, 1u) << "the recorded start reached the create handler";
    EXPECT_EQ(UiTestGetRecord()->lastFpsCap, 60u) << "the replayed frame ticked";
    ModelTestState model;
    ModelGetTestState(&model);
    EXPECT_EQ(model.staticMaterials, 1) << "a replay pushes the static materials";
    for (const CapturedAssert& report : capture.Reports())
        ADD_FAILURE() << report.expression;
    EventResetForTests();
}

TEST_F(MainTest, FailedNetworkStartQuitsBeforeTheUserInterface) {
    // The setting outlives the context, so the test takes it back on its last line. The checks in
    // between are EXPECTs, which do not return early, so that line is reached even when one fails.
    // The zero load count also shows that the network client starts ahead of the sound.
    GcStandInSetPortalRightsMissing(true); // the login library could not be written
    StartContext(u"");
    PumpToEnd();
    EXPECT_EQ(EvtContextCount(), 0u) << "the context ended";
    EXPECT_EQ(UiTestGetRecord()->startups, 0u);
    EXPECT_EQ(SndSeamGetLoadCount(), 0u) << "sound never started";
    GcStandInSetPortalRightsMissing(false);
}

TEST_F(MainTest, TerritoryOutsideZeroToSixIsReplacedByTheValuePref) {
    struct Case {
        uint32_t stored;
        int expected; // -2: the value pref
    };
    // 7 is the first value above the range and 0xFFFFFFFF is -1 when read as signed, so both ends
    // of the check are tried. 0 and 6 are the limits that must be kept. For the -2 rows the result
    // is 2, the preference stored below, which no kept row uses.
    const Case cases[] = {{7, -2}, {0xFFFFFFFF, -2}, {0, 0}, {6, 6}, {3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ParamResetForTests();
        PrefResetForTests();
        InstallResetForTests();
        std::u16string folder = Wide(TestTempDir() + "/Game");
        WriteRegistry(u"Path", folder.c_str(), nullptr);
        WriteRegistry(u"Territory", nullptr, &c.stored);
        // The create handler does the territory fix-up, so the preference must already hold 2 when
        // StartContext runs. The ASSERT makes sure that it does, as the fall-back rows would
        // otherwise prove nothing.
        ParamParseCommandLine(u"");
        PrefInitialize();
        PrefStoreValue(PREF_VALUE_TERRITORY, 2, false);
        ASSERT_EQ(PrefGetValue(PREF_VALUE_TERRITORY), 2u);
        StartContext(u"");
        EXPECT_EQ(InstallGetTerritory(), c.expected == -2 ? 2 : c.expected);
        End();
    }
}

// The user interface runs the self-test once a frame only with "stress", with the
// option's value as its budget, and a failed check ends the program.
std::vector<uint32_t> s_hwRuns;
// Number of the run that reports a failure, counted from 1.
int s_hwFailAfter;
unsigned s_hwFails;

// The run is recorded before the comparison, so the size includes it. With s_hwFailAfter at 3,
// runs one and two see 1 < 3 and 2 < 3 and return 1 for a pass; run three sees 3 < 3 and returns
// 0.
int FakeHwTestRun(uint32_t budgetMs) {
    s_hwRuns.push_back(budgetMs);
    return (int)s_hwRuns.size() < s_hwFailAfter ? 1 : 0;
}

// Counts the call instead of ending the program, so the test can go on and check it.
void FakeHwTestFail() {
    ++s_hwFails;
}

TEST_F(MainTest, StressRunsTheSelfTestEachFrameAndEndsOnAFailure) {
    struct Case {
        const char16_t* commandLine;
        uint32_t budget; // 0: never run
    };
    for (const Case& c : {Case{u"", 0}, Case{u"-stress 5", 5}}) {
        SCOPED_TRACE(c.budget);
        ParamResetForTests();
        PrefResetForTests();
        InstallResetForTests();
        s_hwRuns.clear();
        s_hwFails = 0;
        s_hwFailAfter = 3;
        UiRootSeamSetHwTestProcs(FakeHwTestRun, FakeHwTestFail);
        StartContext(c.commandLine);
        Step();
        Step();
        EXPECT_EQ(s_hwFails, 0u);
        if (c.budget) {
            // The loop below would pass silently on an empty list, so the list must first be shown
            // to hold a run.
            ASSERT_FALSE(s_hwRuns.empty());
            for (uint32_t budget : s_hwRuns)
                EXPECT_EQ(budget, c.budget);
            // Two frames passed without a failure. This third one brings the run that returns 0,
            // and the fail proc is called once.
            Step();
            EXPECT_EQ(s_hwFails, 1u) << "the failed check ends the program";
        } else {
            EXPECT_TRUE(s_hwRuns.empty());
        }
        End();
        // Removed only after End(), because the context can call the procs as long as it lives.
        UiRootSeamSetHwTestProcs(nullptr, nullptr);
    }
}

// A start-up stopped before the downloader ("exit", "diag", the install check) leaves
// nothing for the shutdown to close.
TEST_F(MainTest, ShutdownLeavesAnUnstartedDownloaderAlone) {
    // No context was started, so the shutdown runs against services that never came up.
    MainShutdown();
    EXPECT_EQ(DownloadState().shutdowns, 0u);
}

// ---- the start record ----------------------------------------------------------------------------

TEST_F(MainTest, CommandLineEmailAndCharacterWinUnlessEmpty) {
    struct Case {
        const char16_t* commandLine;
        const char16_t* email;
        const char16_t* character;
    };
    // An option given as an empty string counts like one not given, so the second row expects the
    // same stored values as the first. The middle rows give one option each and show that the two
    // fields fall back independently.
    const Case cases[] = {
        {u"", u"stored@mail.example", u"Stored Name"},
        {u"-email \"\" -character \"\"", u"stored@mail.example", u"Stored Name"},
        {u"-email given@mail.example", u"given@mail.example", u"Stored Name"},
        {u"-character \"Given Name\"", u"stored@mail.example", u"Given Name"},
        {u"-email given@mail.example -character \"Given Name\" -password secret", u"given@mail.example", u"Given Name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.commandLine, c.commandLine + StrLen(c.commandLine)));
        ParamResetForTests();
        PrefResetForTests();
        ParamParseCommandLine(c.commandLine);
        PrefInitialize();
        // String preference 0 holds the email and 2 the character name. They are stored after
        // PrefInitialize and before the defaults are read, which is when the fall-back looks them
        // up.
        PrefStoreString(0, u"stored@mail.example", false);
        PrefStoreString(2, u"Stored Name", false);
        MainStartRecord record;
        // The filler makes a field that was left unwritten show up as rubbish; in zeroed memory
        // the check for a zero modifierChord would pass by luck.
        MemSet(&record, 0xAB, sizeof(record));
        MainCliGetLoginDefaults(&record);
        EXPECT_EQ(std::u16string(record.email), c.email);
        EXPECT_EQ(std::u16string(record.securityCharacterName), c.character);
        // The password has no stored fall-back: it is compared with the parameter alone, also in
        // the rows that give none.
        EXPECT_EQ(std::u16string(record.password), std::u16string(ParamGetString(PARAM_STRING_PASSWORD)));
        EXPECT_EQ(record.modifierChord, 0u);
    }
}

TEST_F(MainTest, LongNamesAreCutToTheirFields) {
    std::u16string longName(40, u'n');
    std::u16string commandLine = u"-character " + longName;
    ParamParseCommandLine(commandLine.c_str());
    PrefInitialize();
    MainStartRecord record;
    MainCliGetLoginDefaults(&record);
    // MAIN_CHAR_NAME_CHARS counts the terminator, so one character fewer survives. The 40
    // characters must stay longer than the field, or nothing would be cut.
    EXPECT_EQ(std::u16string(record.securityCharacterName), longName.substr(0, MAIN_CHAR_NAME_CHARS - 1));
}

// ---- focus --------------------------------------------------------------------------------------

class MainFocusTest : public MainTest {
protected:
    // The window's messages go to OsInputWindowProc, the way by which posted focus changes reach
    // the main code. If the window cannot be made, the ASSERT keeps the test body from running.
    void SetUp() override {
        MainTest::SetUp();
        m_window = PlatWindowCreate(u"QvGame", u"Veldrun", true);
        ASSERT_NE(m_window, 0u);
        PlatWindowSetProc(m_window, OsInputWindowProc);
    }
    // A posted message only waits in the queue. The step that follows delivers it, so callers can
    // check its effect as soon as this returns.
    void Post(uint32_t message, uintptr_t wParam = 0) {
        PlatWindowPostMessage(m_window, message, wParam, 0);
        Step();
    }
    uint32_t m_window = 0;
};

TEST_F(MainFocusTest, EveryTickCapsAtSixtyWhileTheFocusIsAway) {
    StartContext(u"");
    Step();
    EXPECT_FALSE(MainIsFocused()) << "the focus starts away";
    EXPECT_EQ(UiTestGetRecord()->lastFpsCap, 60u);
    Post(PLAT_WM_SETFOCUS);
    EXPECT_TRUE(MainIsFocused());
    EXPECT_EQ(SndGetFocus(), 1u);
    for (int i = 0; i < 3; ++i) {
        Step();
        // A cap of 0 stands for no limit.
        EXPECT_EQ(UiTestGetRecord()->lastFpsCap, 0u) << "tick " << i;
    }
    Post(PLAT_WM_KILLFOCUS);
    EXPECT_FALSE(MainIsFocused());
    EXPECT_EQ(SndGetFocus(), 0u);
    for (int i = 0; i < 3; ++i) {
        // The last cap is already 60 after the first of these ticks, so its value alone could not
        // show that later ticks set it again. The growing call count does.
        unsigned calls = UiTestGetRecord()->fpsLimitCalls;
        Step();
        EXPECT_GT(UiTestGetRecord()->fpsLimitCalls, calls) << "tick " << i;
        EXPECT_EQ(UiTestGetRecord()->lastFpsCap, 60u) << "tick " << i;
    }
    End();
}

// In mode 0 the four messages leave the focus on, on, off, off. In modes 1 and 2 they leave it
// off, on, on, off, because both activation messages are ignored and only the focus events change
// it.
TEST_F(MainFocusTest, ActivationCountsOnlyInDeviceModeZero) {
    for (unsigned mode : {0u, 1u, 2u}) {
        SCOPED_TRACE(mode);
        GrTestReset();
        ParamResetForTests();
        PrefResetForTests();
        InstallResetForTests();
        MainResetForTests();
        StartContext(u"");
        GrDeviceSetMode(GrDeviceGetDefault(), mode); // the interface's device, in the mode of the case
        Post(PLAT_WM_ACTIVATEAPP, 1);
        EXPECT_EQ(MainIsFocused(), mode == 0);
        Post(PLAT_WM_SETFOCUS);
        EXPECT_TRUE(MainIsFocused()) << "the focus events count in every mode";
        Post(PLAT_WM_ACTIVATEAPP, 0);
        EXPECT_EQ(MainIsFocused(), mode != 0);
        Post(PLAT_WM_KILLFOCUS);
        EXPECT_FALSE(MainIsFocused());
        End();
    }
}

// ---- the install check ------------------------------------------------------------------------

std::u16string s_programFile;

// Replaces the lookup of the running program's path, so a test decides where the program seems to
// lie by setting s_programFile. The copy is limited to the caller's buffer.
void ProgramFile(char16_t* dst, unsigned chars) {
    StrCopy(dst, s_programFile.c_str(), chars);
}

// The user of the install-choice dialog: clicks the link with the id (1 to 3) or, with
// 0, closes the window. Either answers before the dialog polls again, so every poll is
// one dialog shown; a dialog that ignores the user loses its window.
int32_t s_splashChoice;
unsigned s_splashShown;
// Installed as the downloader's sleep proc, so it runs when the waiting dialog sleeps. Without a
// window it returns before counting, which keeps s_splashShown to real dialogs.
void SplashUser(uint32_t) {
    const uint32_t window = OsWindowGetLastCreated();
    if (!window)
        return;
    // The count runs over the whole test, as only SetUp clears it. Past 100 the window is
    // destroyed, so a dialog that never reacts ends in a failure and not in an endless wait.
    if (++s_splashShown > 100) {
        ADD_FAILURE() << "the install-choice dialog ignored the user";
        PlatWindowDestroy(window);
        return;
    }
    if (s_splashChoice == 0) {
        PlatWindowPostMessage(window, PLAT_WM_CLOSE, 0, 0);
        return;
    }
    // These heights have to follow the dialog's layout: a click that misses its link leaves the
    // dialog open. Link 3 takes the last branch, 324.
    const int y = s_splashChoice == 1 ? 252 : s_splashChoice == 2 ? 300 : 324; // the link's row
    // A click takes both events, the press and then the release, at the same point.
    PlatWindowInjectButton(window, 0, true, false, 120, y);
    PlatWindowInjectButton(window, 0, false, false, 120, y);
}

class MainInstTest : public MainTest {
protected:
    void SetUp() override {
        MainTest::SetUp();
        MainSetInstallStrings();
        MainInstSetProgramFileProc(ProgramFile);
        m_game = TestTempDir() + "/Game";
        m_other = TestTempDir() + "/Other";
        mkdir(m_game.c_str(), 0755);
        mkdir(m_other.c_str(), 0755);
        PlatWindowSetUserPresent(true); // the test acts as the user
        s_splashChoice = 0;
        s_splashShown = 0;
        // From here on, any sleep of the dialog calls the simulated user, whose default answer of
        // 0 closes the window.
        DownloadSetSleepProc(SplashUser);
    }
    void TearDown() override {
        // Taken away before the base class cleans up, so the simulated user cannot act in a later
        // test.
        DownloadSetSleepProc(nullptr);
        // Collects child processes that have ended, such as a program started by the install
        // check. WNOHANG keeps it from blocking: the loop stops at 0 when children still run and
        // at -1 when there are none.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        MainTest::TearDown();
    }
    // Writes only the registry path and creates no file, so the installed program exists on disk
    // only where a test writes it.
    void Install(const std::string& program) {
        std::u16string path = Wide(program);
        WriteRegistry(u"Path", path.c_str(), nullptr);
    }
    std::string m_game;
    std::string m_other;
};

TEST_F(MainInstTest, WhenTheProgramGoesOnWithoutTheSplash) {
    struct Case {
        const char* name;
        bool installed; // an install path in the registry
        std::string program;
        bool archiveBeside;
        bool expectInstalled;
    };
    // All four rows return 1 and differ only in whether the program counts as installed. The third
    // spells the name QV.EXE against a registered Qv.exe, so the comparison must ignore case. The
    // last is not the registered program but counts because Qv.dat lies beside it.
    const Case cases[] = {
        {"no install path", false, m_other + "/Qv.exe", false, false},
        {"not an .exe", true, m_other + "/Qv.bin", false, false},
        {"the installed program", true, m_game + "/QV.EXE", false, true},
        {"a copy with its own archive", true, m_other + "/Qv.exe", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallResetForTests();
        MainResetForTests();
        MainSetInstallStrings();
        MainInstSetProgramFileProc(ProgramFile);
        // Drops an archive left in the folder, since its mere presence would make a row count as
        // installed. A missing file is no error here.
        std::filesystem::remove(m_other + "/Qv.dat");
        // An empty Path stands for no install path, and writing it replaces any path stored
        // before.
        if (c.installed)
            Install(m_game + "/Qv.exe");
        else
            WriteRegistry(u"Path", u"", nullptr);
        if (c.archiveBeside) {
            ASSERT_TRUE(TestWriteFile(m_other + "/Qv.dat", "archive"));
        }
        s_programFile = Wide(c.program);
        // The dialog count is not cleared between rows, so each row compares with its own starting
        // value.
        unsigned splashes = s_splashShown;
        EXPECT_EQ(MainInstCheck(0), 1);
        EXPECT_EQ(MainInstIsInstalled(), c.expectInstalled);
        EXPECT_EQ(s_splashShown, splashes) << "no splash";
    }
}

TEST_F(MainInstTest, UninstallAndAUserWithoutRights) {
    Install(m_game + "/Qv.exe");
    s_programFile = Wide(m_game + "/Qv.exe");
    ParamParseCommandLine(u"-uninstall");
    EXPECT_EQ(MainInstCheck(0), 0) << "the splash is closed: stop";
    EXPECT_EQ(s_splashShown, 1u) << "uninstall asks even for the installed program";
    EXPECT_FALSE(MainInstIsInstalled());

    s_programFile = Wide(m_other + "/Qv.exe");
    // "-uninstall" is still in force, so this check would ask again if the rights were there. It
    // returns 0 without a dialog, which the unchanged count of 1 shows.
    InstallSetMachineFoldersReadOnly(true);
    EXPECT_EQ(MainInstCheck(0), 0);
    EXPECT_EQ(s_splashShown, 1u) << "no splash without rights";
}

TEST_F(MainInstTest, SplashAnswers) {
    s_programFile = Wide(m_other + "/Qv.exe");
    struct Case {
        int32_t choice; // the link clicked, 0 closes the window
        bool installedExists;
        int expected;
        bool expectInstalled;
    };
    // Link 1 asks for the installed program, but its file is missing in that row, so the check
    // returns 1 and this program goes on. Link 2 goes on from here although the file exists.
    // Closing the window returns 0, which means stop.
    const Case cases[] = {{1, false, 1, false}, {2, true, 1, false}, {0, true, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        std::filesystem::remove(m_game + "/Qv.exe");
        if (c.installedExists) {
            ASSERT_TRUE(TestWriteFile(m_game + "/Qv.exe", "program"));
        }
        Install(m_game + "/Qv.exe");
        s_splashChoice = c.choice;
        EXPECT_EQ(MainInstCheck(7), c.expected);
        EXPECT_EQ(MainInstIsInstalled(), c.expectInstalled);
    }
}

TEST_F(MainInstTest, SplashAnswerZeroStartsTheInstalledProgram) {
    std::string marker = TestTempDir() + "/started";
    // The installed program is a small shell script that leaves a marker file, which proves that
    // it really ran. It needs the execute permission set below to be startable.
    ASSERT_TRUE(TestWriteFile(m_game + "/Qv.exe", "#!/bin/sh\ntouch '" + marker + "'\n"));
    chmod((m_game + "/Qv.exe").c_str(), 0755);
    Install(m_game + "/Qv.exe");
    s_programFile = Wide(m_other + "/Qv.exe");
    // The links count from 1 and the answers in the test names from 0, so link 1 is answer 0, and
    // link 3 in the next test is answer 2.
    s_splashChoice = 1; // run it from where it is installed
    EXPECT_EQ(MainInstCheck(0), 0) << "handed over";
    bool started = false;
    // The program runs as a process of its own and may finish after the check returns, so the
    // marker is polled. 6000 rounds of 10 ms allow about a minute; normally the loop ends as soon
    // as the file appears.
    for (int i = 0; i < 6000 && !started; ++i) { // bounds a hang only
        started = TestFileExists(marker);
        if (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(started);
}

TEST_F(MainInstTest, SplashAnswerTwoUninstalls) {
    Install(m_game + "/Qv.exe");
    s_programFile = Wide(m_other + "/Qv.exe");
    s_splashChoice = 3;
    EXPECT_EQ(MainInstCheck(0), 0);
    char16_t path[MAX_PATH];
    // A length of 0 means that no path was found, though Install stored one at the start of this
    // test.
    EXPECT_EQ(InstallGetPath(MAX_PATH, path), 0u) << "the registry folder is gone";
}

} // namespace

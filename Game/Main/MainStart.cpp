// MainStart: the ordered start-up on the main thread, the main context's handlers and
// the shutdown after the loop has ended.
//
// The statics of start-up are written before the main context exists and read by
// MainShutdown after the loop has ended, so they need no lock; the focus state is
// touched only by the handlers on the context's own worker thread.
#include "Game/Main/Main.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeThread.h"
#include "Base/Os/Posix/Install/InInstall.h"
#include "Base/Os/Posix/OsInput.h"
#include "Base/Os/Posix/OsPatch.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Os/Posix/OsSettings.h"
#include "Base/Os/Posix/OsSysInfo.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Url.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Sound.h"
#include "Game/Composite/Composite.h"
#include "Game/Download/Download.h"
#include "Game/Main/MainLocal.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Param/Param.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiPregame.h"
#include "Net/DiagLib/DiagLib.h"
#include "Net/FileCli/FileCli.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Command-line ids without an option row, which only code could set.
constexpr unsigned PARAM_FLAG_LOCAL_SERVERS = 10;
constexpr unsigned PARAM_FLAG_START_16 = 16;
constexpr unsigned PARAM_FLAG_NO_DOWNLOAD = 17;
constexpr unsigned PARAM_FLAG_START_23 = 23;
constexpr unsigned PARAM_STRING_PLAYBACK = 44;
constexpr unsigned PARAM_STRING_RECORD = 48;

// Preference ids the start record and the create handler read.
constexpr unsigned PREF_STRING_EMAIL = 0;
constexpr unsigned PREF_STRING_CHAR_NAME = 2;
constexpr unsigned PREF_VALUE_TERRITORY = 21;

constexpr int MAIN_TERRITORY_MAX = 6;

HLogQueue s_logQueue;
unsigned s_logFile;
bool s_downloadStarted;
int s_focused;
MainStartRecord s_startRecord;
int s_exitCode;
MainRunningProc s_runningProc;
MainDesktopProc s_desktopProc;

// The "stop" of start-up: with no context alive, this releases the main thread.
void Stop() {
    EventQuit();
}

// A start-up that cannot go on: the loop is released and the process fails.
void StopFailed() {
    s_exitCode = 1;
    EventQuit();
}

void AnnounceRunning() {
    if (s_runningProc)
        s_runningProc();
}

void CopyOrFallBack(char16_t* dst, unsigned chars, const char16_t* given, unsigned pref, const char* name) {
    const char16_t* text = given;
    if (!text || !*text)
        text = PrefGetString(pref);
    if (!text) {
        ASSERT_UNREACHABLE(name);
        text = u"";
    }
    StrCopy(dst, text, chars);
}

// The test entry of whole-program tests: QV_TEST_LOCAL_PREF="<enum pref>:<value>" logs
// the enum preference as this run read it and then changes it, so a second run shows
// whether the change was stored; QV_TEST_SOUND="<file on disk>" plays that sound once
// the sound system runs, so a test can hear it where a person would;
// QV_TEST_STILL_SCENE=1 holds the pre-game scene's login camera, the world's own
// clocks (water, wind, clouds, sky) and the caret's blink still, so that the screens'
// pictures do not depend on how long they have been up.
void RunTestEntry() {
    if (const char* still = getenv("QV_TEST_STILL_SCENE"); still && !strcmp(still, "1")) {
        UiPregameHoldLoginDriftForTests(true);
        MapHoldAnimationForTests(true);
        FrameHoldCaretForTests(true);
        LogMsgAnsi(LOG_DEBUG, "Main: test entry: the pre-game scene's camera holds still");
    }
    if (const char* sound = getenv("QV_TEST_SOUND"); sound && *sound) {
        char16_t path[1024];
        if (OsPathFromPosix(sound, path, 1024)) {
            SndPlay(path, SND_FLAG_NO_HANDLE);
            LogMsgAnsi(LOG_DEBUG, "Main: test entry: sound %s asked for", sound);
        }
    }
    const char* entry = getenv("QV_TEST_LOCAL_PREF");
    unsigned pref = 0;
    int value = 0;
    if (!entry || sscanf(entry, "%u:%d", &pref, &value) != 2 || pref >= PREF_ENUMS)
        return;
    LogMsgAnsi(LOG_DEBUG, "Main: test entry: enum pref %u is %d", pref, PrefGetEnum(pref));
    PrefSetEnum(pref, value);
}

// Why no sound output is wanted, null when one is. Neither the null device of -nosound
// nor the mute device of -mute plays into an output, so the desktop's device is left
// alone rather than opened to play silence.
const char* SoundOffReason() {
    if (ParamGetFlag(PARAM_FLAG_NOSOUND))
        return "-nosound";
    if (ParamGetFlag(PARAM_FLAG_MUTE))
        return "-mute";
    return nullptr;
}

void ApplyFocus(int active) {
    SndSetFocus(active ? 1 : 0);
    UiApplyFpsLimit(active ? 0 : MAIN_UNFOCUSED_FPS_CAP);
}

} // namespace

// ---- start-up -------------------------------------------------------------------------------
void MainInit() {
    MainStartup();
}

void MainStartup() {
    OsSetCurrentDirToProgramDir();
    UrlSetLanguage(OsGetUserLanguage());
    MainSetErrorDialogTexts();
    ExeDeadlockSetFlags(EXE_DEADLOCK_FLAG_KEYS, 0);

    ParamParse();
    if (ParamGetFlag(PARAM_FLAG_LOCAL_SERVERS)) {
        ParamSetString(PARAM_STRING_AUTHSRV, u"127.0.0.1");
        ParamSetString(PARAM_STRING_PORTAL, u"127.0.0.1");
    }

    s_logQueue = LogQueueCreate(0);
    if (ParamGetFlag(PARAM_FLAG_LOG)) {
        char16_t path[MAX_PATH];
        char16_t folder[MAX_PATH];
        PathGetProgramDir(folder, MAX_PATH);
        PathJoin(path, folder, PropGetProductPrefix(), MAX_PATH);
        PathDefaultExt(path, path, u".log", MAX_PATH);
        s_logFile = LogFileOpen(path);
    }
    LogMsgAnsi(LOG_DEBUG, "Main: start-up");
    if (ParamGetFlag(PARAM_FLAG_EXIT)) {
        LogMsgAnsi(LOG_DEBUG, "Main: exit requested");
        Stop();
        return;
    }
    // The desktop is up, or known to be absent, before the install check, the
    // diagnostic, the update dialog or the graphics device can ask for a window: each
    // of them then finds the same screen, and the device the same executor, on every
    // start.
    if (s_desktopProc)
        s_desktopProc(SoundOffReason());

    MainSetInstallStrings();
    char16_t userData[MAX_PATH];
    // Without a documents folder the user data stays in the program's folder, where a
    // later read of the setting puts it.
    if (InstallGetUserDataPath(userData, MAX_PATH) && userData[0])
        OsSetUserDataDir(userData);

    if (ParamGetFlag(PARAM_FLAG_DIAG)) {
        char16_t folder[MAX_PATH];
        char16_t report[MAX_PATH];
        OsGetUserDataDir(folder, MAX_PATH);
        PathJoin(report, folder, DiagGetLogFileName(), MAX_PATH);
        DiagRun(report);
        Stop();
        return;
    }
    if (!MainInstCheck(0)) {
        LogMsgAnsi(LOG_DEBUG, "Main: install check stopped the start");
        Stop();
        return;
    }

    const char16_t* authServer = ParamGetString(PARAM_STRING_AUTHSRV);
    if (authServer && *authServer)
        GcSetAuthServer(authServer);

    s_downloadStarted = true;
    DownloadSetEnabled(!ParamGetFlag(PARAM_FLAG_NO_DOWNLOAD));
    if (!DownloadInitialize()) {
        LogMsgAnsi(LOG_ERROR, "Main: the downloader did not start");
        StopFailed();
        return;
    }

    const char16_t* playback = ParamGetString(PARAM_STRING_PLAYBACK);
    if (playback && *playback) {
        // The replay runs on the loop's workers; the loop releases the main thread when
        // its last context has ended. Releasing it now would end the process before the
        // replay ran, so only a replay that could not start stops at once.
        if (!MainCreatePlaybackContext(playback))
            StopFailed();
        return;
    }

    PrefInitialize();
    MainStartRecord record;
    MainCliGetLoginDefaults(&record);
    const char16_t* recordFile = ParamGetString(PARAM_STRING_RECORD);
    EventContextCreate(MainContextCreate, sizeof(record), &record, recordFile && *recordFile ? recordFile : nullptr);
    // The record holds the password: leave no copy on the stack.
    MemZero(&record, sizeof(record));
}

void MainCliGetLoginDefaults(MainStartRecord* record) {
    ASSERT(record);
    if (!record)
        return;
    MemZero(record, sizeof(*record));
    record->startFlags = (ParamGetFlag(PARAM_FLAG_START_16) ? (uint32_t)MAIN_START_FLAG_16 : 0u) |
                         (ParamGetFlag(PARAM_FLAG_START_23) ? (uint32_t)MAIN_START_FLAG_23 : 0u);
    record->flagPref54 = PrefGetFlag(54);
    record->flagPref78 = PrefGetFlag(78);
    CopyOrFallBack(record->email, MAIN_EMAIL_CHARS, ParamGetString(PARAM_STRING_EMAIL), PREF_STRING_EMAIL, "email");
    record->modifierChord =
        OsInputIsKeyDownAsync(OS_KEY_ALT) && OsInputIsKeyDownAsync(OS_KEY_CTRL) && OsInputIsKeyDownAsync(OS_KEY_SHIFT)
            ? 1
            : 0;
    record->flagPref44 = PrefGetFlag(44);
    record->flagPref55 = PrefGetFlag(55);
    record->flagPref56 = PrefGetFlag(56);
    const char16_t* password = ParamGetString(PARAM_STRING_PASSWORD);
    StrCopy(record->password, password ? password : u"", MAIN_PASSWORD_CHARS);
    CopyOrFallBack(record->securityCharacterName, MAIN_CHAR_NAME_CHARS, ParamGetString(PARAM_STRING_CHARACTER),
                   PREF_STRING_CHAR_NAME, "securityCharacterName");
    record->enumPref2 = (uint32_t)PrefGetEnum(2);
    record->enumPref4 = (uint32_t)PrefGetEnum(4);
    record->enumPref5 = (uint32_t)PrefGetEnum(5);
    record->valuePref22 = PrefGetValue(22);
    record->flagPref84 = PrefGetFlag(84);
    record->valuePref39 = PrefGetValue(39);
    record->valuePref27 = PrefGetValue(27);
    record->valuePref24 = PrefGetValue(24);
    record->valuePref25 = PrefGetValue(25);
    record->valuePref26 = PrefGetValue(26);
    record->valuePref28 = PrefGetValue(28);
    record->valuePref19 = PrefGetValue(19);
}

// ---- the main context ---------------------------------------------------------------------
void MainContextCreate(EventDispatch* dispatch, const void* data) {
    EventRegisterHandler(EVENT_END, MainOnContextEnd, 0);
    EventRegisterHandler(EVENT_ACTIVATE, MainOnActivate, 0);
    EventRegisterHandler(EVENT_FOCUS_GAINED, MainOnFocusGained, 0);
    EventRegisterHandler(EVENT_FOCUS_LOST, MainOnFocusLost, 0);
    EventRegisterHandler(EVENT_FRAME_TIME, MainOnTick, 0);

    // The payload is the start record {real time, context time, create bytes} and
    // then the create data; a short one leaves the record empty.
    MemZero(&s_startRecord, sizeof(s_startRecord));
    if (data && dispatch && dispatch->bytes >= sizeof(EventStartData)) {
        EventStartData start;
        MemCopy(&start, data, sizeof(start));
        uint32_t bytes = dispatch->bytes - (uint32_t)sizeof(EventStartData);
        if (start.createBytes < bytes)
            bytes = start.createBytes;
        if (bytes > sizeof(s_startRecord))
            bytes = sizeof(s_startRecord);
        MemCopy(&s_startRecord, (const uint8_t*)data + sizeof(EventStartData), bytes);
    }

    EventSetFrameRate(MAIN_FRAME_RATE);
    LogMsgAnsi(LOG_DEBUG, "Main: main context at %u frames per second", MAIN_FRAME_RATE);

    uint64_t now = TimeGetFileTime();
    uint32_t lo = (uint32_t)now;
    uint32_t hi = (uint32_t)(now >> 32);
    uint32_t a = ~hi ^ lo;
    uint32_t b = ((hi << 22) | (lo >> 10)) ^ ~lo;
    RandomSetSeeds(HashKeyBytes(&b, sizeof(b)), HashKeyBytes(&a, sizeof(a)));

    MainSetSecureStrings();

    ModelSetClientFlag(1);
    if (EventContextIsPlayback())
        ModelSetStaticMaterials(1);

    int territory = InstallGetTerritory();
    if (territory < 0 || territory > MAIN_TERRITORY_MAX)
        InstallSetTerritory((int)PrefGetValue(PREF_VALUE_TERRITORY));

    if (!DownloadStart(MainInstIsInstalled() ? 0 : 1, ParamGetFlag(PARAM_FLAG_IMAGE),
                       ParamGetFlag(PARAM_FLAG_UPDATE) || ParamGetFlag(PARAM_FLAG_REPAIR) ? 1 : 0, 0,
                       ParamGetFlag(PARAM_FLAG_FQDN))) {
        // A new executable that took over ends this run as well as a quit does.
        if (DownloadHandedOver()) {
            LogMsgAnsi(LOG_DEBUG, "Main: the new executable runs; this one ends");
            Stop();
            return;
        }
        // An image run ends once it has the whole content: that is its success.
        if (DownloadImageComplete()) {
            LogMsgAnsi(LOG_DEBUG, "Main: the image run downloaded the whole content; this run ends");
            Stop();
            return;
        }
        LogMsgAnsi(LOG_ERROR, "Main: the content download did not start");
        // Quitting (Ctrl+C) while the start-up update waited is no failure.
        if (EventQuitPending())
            Stop();
        else
            StopFailed();
        return;
    }
    CpsInit();
    if (!GcInit(FileCliGetPort())) {
        LogMsgAnsi(LOG_ERROR, "Main: the network client did not start");
        StopFailed();
        return;
    }
    // A user interface that fails reports it itself; the context stays.
    if (!UiStartup(s_logQueue, &s_startRecord)) {
        AnnounceRunning();
        return;
    }

    // The first sound option given wins.
    if (ParamGetFlag(PARAM_FLAG_NOSOUND)) {
        SndSetDeviceChoice(SND_OUTPUT_NONE);
    } else if (ParamGetFlag(PARAM_FLAG_MUTE)) {
        SndSetDeviceChoice(SND_OUTPUT_MUTE);
    } else if (ParamGetFlag(PARAM_FLAG_DSOUND)) {
        SndSetDeviceChoice(SND_OUTPUT_DSOUND);
    } else if (ParamGetFlag(PARAM_FLAG_SNDASIO)) {
        SndSetGlobal(SND_GLOBAL_ASIO, 1);
        SndSetDeviceChoice(SND_OUTPUT_ENGINE);
    } else if (ParamGetFlag(PARAM_FLAG_SNDWINMM)) {
        SndSetGlobal(SND_GLOBAL_WINMM, 1);
        SndSetDeviceChoice(SND_OUTPUT_ENGINE);
    } else if (ParamGetFlag(PARAM_FLAG_SNDFASTBUF)) {
        SndSetGlobal(SND_GLOBAL_FASTBUF, 1);
    }
    char16_t file[8];
    FileIdToPath(file, MAIN_SOUND_TYPE_SETTINGS_FILE);
    SndCategoryLoad(file);
    FileIdToPath(file, MAIN_SOUND_SETTINGS_FILE);
    SndReverbLoad(file);
    SndInit(0);

    UiCreateRootFrame();
    if (ParamGetFlag(PARAM_FLAG_LODFULL)) {
        ModelForceFullDetail(1);
        ModelSetStaticMaterials(1);
    }
    DownloadCloseDialog();
    RunTestEntry();
    AnnounceRunning();
}

void MainOnContextEnd(EventDispatch*, const void*) {
    LogMsgAnsi(LOG_DEBUG, "Main: context end");
    PrefFlushLocal();
    UiShutdown();
    AgentRemoveAll(true);
    GcShutdown();
    CpsShutdown();
    ModelPurgeUnused();
    SndShutdown();
}

void MainOnActivate(EventDispatch* dispatch, const void* data) {
    uint32_t active = 0;
    if (!data || !dispatch || dispatch->bytes < sizeof(active))
        return;
    MemCopy(&active, data, sizeof(active));
    if (GrDeviceGetMode(0) == 0)
        MainSetFocused((int)active);
}

void MainSetFocused(int active) {
    int focused = active ? 1 : 0;
    if (s_focused == focused)
        return;
    s_focused = focused;
    ApplyFocus(focused);
}

void MainOnFocusGained(EventDispatch*, const void*) {
    MainSetFocused(1);
}

void MainOnFocusLost(EventDispatch*, const void*) {
    MainSetFocused(0);
}

void MainOnTick(EventDispatch*, const void*) {
    UiApplyFpsLimit(s_focused ? 0 : MAIN_UNFOCUSED_FPS_CAP);
}

// ---- shutdown -------------------------------------------------------------------------------
void MainShutdown() {
    LogMsgAnsi(LOG_DEBUG, "Main: shutdown");
    if (s_downloadStarted) {
        s_downloadStarted = false;
        DownloadShutdown();
    }
    if (s_logQueue) {
        LogQueueDestroy(s_logQueue);
        s_logQueue = nullptr;
    }
    if (s_logFile) {
        LogFileClose(s_logFile);
        s_logFile = 0;
    }
    if (ParamGetFlag(PARAM_FLAG_MCE))
        OsStartMediaCenterShell();
    InstallRelaunchElevated();
}

int MainGetExitCode() {
    return s_exitCode;
}

void MainSetRunningProc(MainRunningProc proc) {
    s_runningProc = proc;
}

void MainSetDesktopProc(MainDesktopProc proc) {
    s_desktopProc = proc;
}

// ---- seams ------------------------------------------------------------------------------------
bool MainIsFocused() {
    return s_focused != 0;
}

const MainStartRecord* MainGetStartRecord() {
    return &s_startRecord;
}

void MainResetForTests() {
    if (s_logQueue)
        LogQueueDestroy(s_logQueue);
    if (s_logFile)
        LogFileClose(s_logFile);
    s_logQueue = nullptr;
    s_logFile = 0;
    s_downloadStarted = false;
    s_focused = 0;
    s_exitCode = 0;
    MemZero(&s_startRecord, sizeof(s_startRecord));
    MainInstResetForTests();
}

// Main: the program's start-up and shutdown in the game layer.
//
// MainInit runs the ordered start-up on the main thread before any window, device
// or connection exists and ends by creating the main (interactive) event context,
// or by quitting the event loop when the program must not go on; the process entry
// then waits in ExeIoRun and calls MainShutdown. The main context's handlers run on
// the worker thread bound to it. Guarantees:
// - every start-up path that creates no context calls EventQuit, so the main
//   thread is released at once;
// - "exit" stops before the user-data folder, the preferences and any context are
//   touched; "diag" runs the diagnostic and stops before the downloader;
// - the start record is filled field by field, with the command line's e-mail and
//   character name winning over the stored ones when they are not empty;
// - MainShutdown undoes only what start-up did (the downloader only once started).
#pragma once

#include <cstddef>
#include <cstdint>

struct EventDispatch;

constexpr unsigned MAIN_EMAIL_CHARS = 256;
constexpr unsigned MAIN_PASSWORD_CHARS = 256;
constexpr unsigned MAIN_CHAR_NAME_CHARS = 20;
constexpr uint32_t MAIN_FRAME_RATE = 60;        // the main context's frame rate
constexpr uint32_t MAIN_UNFOCUSED_FPS_CAP = 60; // the cap while the window lacks the focus
constexpr unsigned MAIN_SECURE_STRING_COUNT = 100298;
constexpr uint32_t MAIN_SOUND_TYPE_SETTINGS_FILE = 175192;
constexpr uint32_t MAIN_SOUND_SETTINGS_FILE = 175191;

// Start flags of the record.
enum : uint32_t {
    MAIN_START_FLAG_16 = 0x1, // command-line flag 16
    MAIN_START_FLAG_23 = 0x2, // command-line flag 23
};

// The main context's create data, handed on to the user interface's start. It is
// copied into the start event and so into event records: its layout is fixed, 1,140
// bytes of 32-bit words and UTF-16 characters without padding.
struct MainStartRecord {
    uint32_t startFlags;
    uint32_t flagPref54;
    uint32_t flagPref78;
    char16_t email[MAIN_EMAIL_CHARS];
    uint32_t modifierChord; // 1 when Alt, Ctrl and Shift were all down
    uint32_t flagPref44;
    uint32_t flagPref55;
    uint32_t flagPref56;
    char16_t password[MAIN_PASSWORD_CHARS];
    char16_t securityCharacterName[MAIN_CHAR_NAME_CHARS];
    uint32_t enumPref2;
    uint32_t enumPref4;
    uint32_t enumPref5;
    uint32_t valuePref22;
    uint32_t flagPref84;
    uint32_t valuePref39;
    uint32_t valuePref27;
    uint32_t valuePref24;
    uint32_t valuePref25;
    uint32_t valuePref26;
    uint32_t valuePref28;
    uint32_t valuePref19;
};
static_assert(sizeof(MainStartRecord) == 1140, "MainStartRecord keeps its 1,140 bytes");
static_assert(offsetof(MainStartRecord, email) == 12, "MainStartRecord email");
static_assert(offsetof(MainStartRecord, modifierChord) == 524, "MainStartRecord chord");
static_assert(offsetof(MainStartRecord, password) == 540, "MainStartRecord password");
static_assert(offsetof(MainStartRecord, securityCharacterName) == 1052, "MainStartRecord character");
static_assert(offsetof(MainStartRecord, enumPref2) == 1092, "MainStartRecord enums");
static_assert(offsetof(MainStartRecord, valuePref19) == 1136, "MainStartRecord last value");

// Start-up (once, from the process entry).
void MainInit();
void MainStartup();
// Shutdown on the main thread after the event loop has ended.
void MainShutdown();
// The process's exit code: 0 after a run or a stop that was asked for ("exit",
// "diag", the install check), 1 when start-up failed (the archive could not be
// opened, a replay or the main context could not start).
int MainGetExitCode();
// Called once, on the context's thread, when the main context has started and the
// loop runs it (the process entry announces it); null: nothing is called.
typedef void (*MainRunningProc)();
void MainSetRunningProc(MainRunningProc proc);
// Called once by start-up on its own thread, once the log is open and before anything
// can ask for a window or a graphics device: it brings up the desktop that shows the
// windows (or learns that there is none), and the sound output unless `soundOff` says
// why none is wanted (the command line's -nosound or -mute). Null: the windows stay
// headless.
typedef void (*MainDesktopProc)(const char* soundOff);
void MainSetDesktopProc(MainDesktopProc proc);

// Fills the start record from the command line and the preferences.
void MainCliGetLoginDefaults(MainStartRecord* record);

// 1: go on starting; 0: stop (handed over to another executable, uninstalled, or
// cancelled).
int MainInstCheck(int splashParam);
// Whether the running program is the installed one, or a copy with its own archive.
bool MainInstIsInstalled();
// Hands the installer its 15 texts and the Game Explorer GUID.
void MainSetInstallStrings();

// The main context's handlers.
void MainContextCreate(EventDispatch* dispatch, const void* data); // event 4
void MainOnContextEnd(EventDispatch* dispatch, const void* data);  // event 6
void MainOnActivate(EventDispatch* dispatch, const void* data);    // event 0
void MainOnFocusGained(EventDispatch* dispatch, const void* data); // event 36
void MainOnFocusLost(EventDispatch* dispatch, const void* data);   // event 27
void MainOnTick(EventDispatch* dispatch, const void* data);        // event 1
// Records whether the game window is active with the keyboard focus; on a change
// tells the sound and the frame-rate limit.
void MainSetFocused(int active);

// ---- test seams ---------------------------------------------------------------------------
// The program file the install check examines (null: the running program's).
typedef void (*MainProgramFileProc)(char16_t* dst, unsigned chars);
void MainInstSetProgramFileProc(MainProgramFileProc proc);
bool MainIsFocused();
// The start record the main context was created with (valid after its create handler).
const MainStartRecord* MainGetStartRecord();
// Forgets the statics of start-up (no context may exist).
void MainResetForTests();

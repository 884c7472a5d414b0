// Ui: the game UI shell's services to the application core.
//
// The start and end of the user interface on the interactive context, the root
// frame, and the frame-rate limit that turns a cap and the player's limit into the
// event loop's frame rate.
//
// STAND-IN: until the UI shell exists, UiStandIn.cpp serves these calls. UiApplyFpsLimit
// is the real rule over the frame-rate preference and the default device's metrics;
// the mapping tables of the user interface's value prefs are small real tables;
// UiStartup, UiShutdown and UiCreateRootFrame only record their calls and succeed. The
// real module replaces UiStandIn.cpp and the seam section of this header.
#pragma once

#include <cstdint>

struct LogQueue;

// The user interface's start on the interactive context; false when it failed.
bool UiStartup(LogQueue* logQueue, const void* startRecord);
// Unregisters the user interface's handlers and releases its state.
void UiShutdown();
// The event loop's frame rate from a cap (0 counts as 400) and the player's limit:
// the "fps" option when given, else the frame-rate preference "FpsLimit" (1: 30, 2: 60,
// 3: the display's refresh rate, 60 when the device cannot tell), kept within 15 to
// 400; 0 (unpaced) when a device exists, vertical sync is on and the rate reaches the
// display's refresh rate. Sets the rate with EventSetFrameRate and returns it.
uint32_t UiApplyFpsLimit(uint32_t cap);
// Creates the frame "Root" and applies the form "SCREEN".
void UiCreateRootFrame();

// Hands the store the mapping tables of the value prefs that belong to the user
// interface (the skill list's and the automatic tournament party list's); start-up
// table.
void UiRegisterPrefMappings();

// ---- interface sounds and the interface language ---------------------------------------
typedef struct HSoundTag* HSound;
// Plays an interface sound (2-D) by file name; the handle is the caller's to close
// (null when nothing plays).
HSound UiPlaySound(const char16_t* fileName, uint32_t flag);
// The interface language of a use (0: texts): the alternate when one is set, else the
// chosen one. STAND-IN: the language a test set with UiStandInSetLanguage, else 0.
int32_t UiLanguageGet(uint32_t use);
void UiStandInSetLanguage(int32_t language);

// ---- stand-in seam (tests) --------------------------------------------------------------
struct UiStandInCalls {
    unsigned startups;
    unsigned shutdowns;
    unsigned rootFrames;
    LogQueue* logQueue;      // of the last UiStartup
    const void* startRecord; // of the last UiStartup
    unsigned fpsLimitCalls;
    uint32_t lastFpsCap; // the cap of the last UiApplyFpsLimit
};
const UiStandInCalls* UiStandInGetCalls();
// Forgets the calls.
void UiStandInReset();
// The self-test the "stress" option runs once a frame (null: the platform's
// HwTestRun and HwTestFail).
typedef int (*UiHwTestRunProc)(uint32_t budgetMs);
typedef void (*UiHwTestFailProc)();
void UiStandInSetHwTestProcs(UiHwTestRunProc run, UiHwTestFailProc fail);

// ---- links (stand-in seam) --------------------------------------------------------------
// Formats the address of a URL id and broadcasts the open-URL request. STAND-IN: until
// the shell's links exist, UiUrlSeams.cpp records the id and broadcasts nothing.
void UiOpenUrlId(uint32_t urlId);
unsigned UiUrlSeamCount();
uint32_t UiUrlSeamLast(); // 0 before any
void UiUrlSeamReset();

// Ui: the game UI shell's services to the application core.
//
// The start and end of the user interface on the interactive context, the root
// frame, and the frame-rate limit that turns a cap and the player's limit into the
// event loop's frame rate.
//
// STAND-IN: until the UI shell, the graphics device and the preference store exist,
// UiStandIn.cpp serves these calls. UiApplyFpsLimit is the real rule; the frame-rate
// preference and the device's display figures come from the seam below; UiStartup,
// UiShutdown and UiCreateRootFrame only record their calls and succeed. The real
// module replaces UiStandIn.cpp and the seam section of this header.
#pragma once

#include <cstdint>

struct LogQueue;

// The user interface's start on the interactive context; false when it failed.
bool UiStartup(LogQueue* logQueue, const void* startRecord);
// Unregisters the user interface's handlers and releases its state.
void UiShutdown();
// The event loop's frame rate from a cap (0 counts as 400) and the player's limit:
// the "fps" option when given, else the frame-rate preference (1: 30, 2: 60, 3: the
// display's refresh rate, 60 when unknown), kept within 15 to 400; 0 (unpaced) when a
// device exists, presents in step with the display and the rate reaches the display's
// refresh rate. Sets the rate with EventSetFrameRate and returns it.
uint32_t UiApplyFpsLimit(uint32_t cap);
// Creates the frame "Root" and applies the form "SCREEN".
void UiCreateRootFrame();

// ---- stand-in seam (tests) --------------------------------------------------------------
struct UiStandInDisplay {
    bool deviceExists;
    uint32_t refreshRate;   // 0: the device cannot tell
    bool presentsInStep;    // presents in step with the display
    uint32_t frameRatePref; // preference enum 7: 0 none, 1 30 fps, 2 60 fps, 3 the refresh rate
};
// Replaces the display figures and the preference (null: no device, no preference).
void UiStandInSetDisplay(const UiStandInDisplay* display);

struct UiStandInCalls {
    unsigned startups;
    unsigned shutdowns;
    unsigned rootFrames;
    LogQueue* logQueue;      // of the last UiStartup
    const void* startRecord; // of the last UiStartup
};
const UiStandInCalls* UiStandInGetCalls();
// Forgets the calls and the display figures.
void UiStandInReset();

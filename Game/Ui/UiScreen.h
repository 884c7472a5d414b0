// UiScreen: the root frame's second class (the exit and options dialogs and their keys)
// and the screenshot machinery the root's screenshot key drives.
//
// A screenshot is taken in two steps around one render: UiScreenshotPrepare before it
// (hides the UI and the cursor, raises the graphics detail), UiScreenshotCapture after it
// (reads the frame back, writes "Screens\qvNNN.jpg" or ".bmp" in the user-data folder,
// restores everything). Guarantees: whatever the capture meets (no folder, every number
// taken, a zero-sized mode, a failed write), the settings the prepare changed are back
// afterwards and nothing half-written is announced; a name read from the folder is never
// read past its end.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

enum : uint32_t {
    UI_MSG_SCREEN_EXIT = 0x1000016c,    // as key 135
    UI_MSG_SCREEN_OPTIONS = 0x1000016d, // as key 141
};
enum : uint32_t {
    UI_SCREEN_KEY_EXIT = 135,
    UI_SCREEN_KEY_OPTIONS = 141,
    UI_SCREEN_KEY_OPTIONS_IN_GAME = 193,
};
constexpr uint32_t UI_SCREENSHOT_NUMBERS = 1000; // qv001 to qv999

int32_t UiScreenProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The exit and options keys (the root frame, the key's code).
void UiScreenOnKey(uint32_t rootFrame, uint32_t key);

void UiScreenshotPrepare(int keepUi);
void UiScreenshotCapture();
bool UiScreenshotIsPending();
// The next screenshot's path ("...\Screens\qvNNN.jpg") in buffer (chars characters): 1,
// or 0 when no folder can be made or every number is taken.
int UiScreenshotMakePath(unsigned chars, char16_t* buffer);
// The number a file name ("qv007.jpg") holds: the three characters before the extension
// as a decimal number, 0 when they are not three digits or the name is too short.
uint32_t UiScreenshotNumberOf(const char16_t* name);
// The next number after the names found: the largest plus one, else (at 1000) the lowest
// free from 1; 0 when 1 to 999 are all taken.
uint32_t UiScreenshotPickNumber(unsigned count, const char16_t* const* names);

// ---- tests ---------------------------------------------------------------------------------------
struct UiScreenState {
    uint32_t optionsStyles;  // of the last options dialog created
    uint32_t optionsFlags;   // the dialog decoration's flags given to it
    uint32_t exitStyles;     // of the last exit dialog created
    uint32_t hiddenForShot;  // the UI is hidden for a pending screenshot
};
const UiScreenState* UiScreenGetState();
void UiScreenResetForTests();

// PlatWindowLocal: what the window list and the window model share inside the module.
#pragma once

#include <cstdint>

// The model forgets a destroyed window (its procedure, client area, capture, focus).
void PlatWindowModelForget(uint32_t window);
// True while the model knows the window.
bool PlatWindowModelKnows(uint32_t window);
// Sends the window its destroy message once, while the model still knows it.
void PlatWindowModelNotifyDestroy(uint32_t window);

// The monitors back to their start (the work area = the screen).
void PlatWindowMonitorReset();
// Cursors, bitmaps, the clip rectangle and Sticky Keys back to their start.
void PlatWindowCursorReset();
// The window list's test seams back to their start.
void PlatWindowListReset();

// ---- the desktop presenter (PlatWindowPresenter.cpp) ----------------------------------------
// Each call does nothing (or answers false) while no presenter runs, so the model
// behaves exactly as it does headless.
bool PresenterRunning();
// Turns the desktop's pending events into the model's messages; owner thread only.
void PresenterPump();
// Waits at most timeoutMs for a desktop event (the model's queue is looked at after).
void PresenterWait(uint32_t timeoutMs);
// A message was posted: ends a PresenterWait of the owner thread.
void PresenterWake();
// The model changed what the window shows of itself: shown state, client rectangle,
// title or style.
void PresenterWindowShown(uint32_t window, bool visible);
void PresenterWindowChanged(uint32_t window);
void PresenterWindowTitle(uint32_t window, const char16_t* title);
void PresenterWindowMinimized(uint32_t window, bool minimized);
void PresenterWindowRaised(uint32_t window);
void PresenterWindowGone(uint32_t window);
// A picture in one of the PLAT_PIXELS_* layouts, rows pitch bytes apart.
void PresenterPresent(uint32_t window, const uint8_t* pixels, unsigned pitch, unsigned layout, unsigned width,
                      unsigned height);
// The character the desktop's layout gives the key of a scan code; false without a
// presenter.
bool PresenterLayoutChar(uint32_t scanCode, char16_t* character);
// The cursor shown, its display count or its confinement changed.
void PresenterCursorChanged();
// The model forgot every window: the desktop ones go too, the screen is the desktop's again.
void PresenterReset();
// The keyboard's keys: an SDL key (USB usage id) and its set-1 scan code with the
// extended bit; 0 / false for keys the model has no scan code for.
bool PresenterScanOfUsage(int32_t usage, uint32_t* scanCode, bool* extended);
int32_t PresenterUsageOfScan(uint32_t scanCode);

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

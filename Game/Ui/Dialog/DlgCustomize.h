// DlgCustomize: the window customisation page of the options window. While it exists,
// every floating window of the game view is covered by a placement frame (UiCtlPlace.h)
// that the player drags, resizes or nudges with the arrow keys; the page lists the
// windows that may be shown or hidden with a check box each, and offers defaults and
// undo. Every change goes at once into the window's preference, from which the game view
// places its windows; undo brings back the preferences as they were when the page opened.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Child codes of the page.
enum : int32_t {
    DLG_CUSTOMIZE_DEFAULTS = 0,
    DLG_CUSTOMIZE_UNDO = 1,
    DLG_CUSTOMIZE_TEXT = 2,
    DLG_CUSTOMIZE_NOTE = 3,
    DLG_CUSTOMIZE_HEADER = 4,
    DLG_CUSTOMIZE_VIEW = 5, // its content is the DlgCustomizeListProc list
};

// The page. createParam: unused. It asks the game view for its floating windows
// (UI_MSG_QUERY_FLOATING_WINDOWS) when it is created, creates their placement frames
// hidden under the game view (UI_MSG_OPTIONS_CUSTOMIZE_PAGE shows them) and destroys
// them when it goes (UI_MSG_CUSTOMIZE_CLOSED).
int32_t DlgCustomizeProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The list of windows: a check box per listed window, child code = its window pref,
// checked while the window is visible. createParam: the game view's UiFloatingWindows.
int32_t DlgCustomizeListProc(const FrameMsgHdr* hdr, void* msg, void* result);

// The list inside the page's view.
uint32_t DlgCustomizeGetList(uint32_t page);

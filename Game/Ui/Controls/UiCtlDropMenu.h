// UiCtlDropMenu: the game's drop-down menu: a button that opens a popup list of entries,
// which the menu's owner makes each time the menu opens (notification 6), and the standard
// entry (an icon and a text).
//
// The click that closes the list (it lands on the button after the list went away) must
// not open it again: the button carries user value 1 from the list's end until the next
// frame update.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

enum : int32_t {
    UI_DROPMENU_CHILD_BUTTON = 0,
    UI_DROPMENU_CHILD_LIST = 1, // CTL_LIST_ENTRIES, while open
};
enum : uint32_t {
    UI_DROPMENU_NOTIFY_FILL = 6,   // the menu opens: fill it with messages 70 to 72
    UI_DROPMENU_NOTIFY_CHOSEN = 7, // notifyData: the entry's value
};
enum : uint32_t {
    UI_DROPMENU_BTN_STYLE_NO_MOUSE = 0x1000, // the button ignores the mouse (and draws no face)
    UI_DROPMENU_BTN_HIGHLIGHT = 0x01,
    UI_DROPMENU_BTN_OPEN = 0x02,
};

// The menu's createParam.
struct UiDropMenuCreate {
    FrameProc buttonProc;
    void* buttonCreateParam;
};
// The standard entry's create record.
struct UiDropMenuEntryCreate {
    FrameProc entryProc;
    FrameProc iconProc; // null: no icon
    void* iconCreateParam;
    const char16_t* codedText; // null: no text
};
// Messages 70 and 71's record.
struct UiDropMenuEntryRecord {
    uint32_t value;
    FrameProc entryProc; // null: UiCtlDropMenuEntryProc
    UiDropMenuEntryCreate create;
};

// Messages: 70 add an enabled entry, 71 a disabled one (UiDropMenuEntryRecord*); 72 a
// separator (its class in the result argument, null: UiCtlBackgroundProc); 73 the button's
// frame id (uint32_t* result); 74 refill an open list; 75 the button's checked state.
int32_t UiCtlDropMenuProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The button: 70 {flag} highlight, 71 {value} target, 72 {flag} open; notifies its parent 7
// when pressed open and 6 when pressed closed. createParam: the target value. It draws its
// parts as content commands to its own chain: kinds 1 (open) or 2 (closed), 4 (open) or 5
// (closed) with the target, and 3 (highlight).
int32_t UiCtlDropMenuBtnProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t UiCtlDropMenuEntryProc(const FrameMsgHdr* hdr, void* msg, void* result);

// The standard entry's text colour.
uint32_t UiCtlDropMenuEntryColor(bool enabled, bool hovered);

// DlgKey: the key-binding page of the options window. The player picks a command, sees
// the keys bound to it, presses a key in the capture box and assigns or removes the
// binding; defaults and undo bring back a whole table. Every change is stored at once
// in the key binding preference, which hands the table on to the frame system's key
// remapping, so closing the window needs no further step. One page at a time.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Child codes of the page.
enum : int32_t {
    DLG_KEY_HEADER = 0,
    DLG_KEY_COMMANDS_TEXT = 1,
    DLG_KEY_COMMANDS = 2, // a view; its content is the selectable list of commands
    DLG_KEY_DESCRIPTION = 3,
    DLG_KEY_BOUND_TEXT = 4,
    DLG_KEY_BOUND = 5, // the keys bound to the selected command (item value: the key)
    DLG_KEY_CAPTURE_TEXT = 6,
    DLG_KEY_BINDING = 7, // what the captured key is bound to now
    DLG_KEY_CAPTURE = 8,
    DLG_KEY_ASSIGN = 9,
    DLG_KEY_REMOVE = 10,
    DLG_KEY_DEFAULTS = 11,
    DLG_KEY_UNDO = 12,
};
// The capture box's notification: a key was captured (notifyData: the key code, -1 when
// the box was cleared).
constexpr uint32_t DLG_KEY_NOTIFY_CAPTURED = 12;

// The page. createParam: unused. Create it as a child of the options window's page
// control; it lays itself out on every size message.
int32_t DlgKeyProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The capture box (base UiCtlEditProc): shows the name of the last key pressed in it and
// tells its parent with DLG_KEY_NOTIFY_CAPTURED.
int32_t DlgKeyCaptureProc(const FrameMsgHdr* hdr, void* msg, void* result);

// The command list's content frame (the selectable frame list inside the view).
uint32_t DlgKeyGetCommandList(uint32_t page);

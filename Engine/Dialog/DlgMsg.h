// DlgMsg: the message dialog, a frame class for modal question and message boxes: an
// optional icon from the dialogs' shared image list, a scrolling markup text, one to
// three buttons chosen by style bits and an optional check box.
//
// The dialog lays itself out (and answers its own natural size) from its children, so a
// caller creates it, sets its labels and leaves its size to the frame system. Whichever
// way it closes, its parent hears it first as a notification naming the button (or the
// link's data); then the dialog is destroyed unless it was made to stay. Every class of
// the dialog runs on the game thread, and the dialog keeps no record of its own: its
// styles and children hold everything it knows.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Dialog styles (frame styles below 0x1000 aside; the class adds modal popup 0x30).
enum : uint32_t {
    DLG_MSG_STYLE_BTN_CANCEL = 0x1000,   // button 2
    DLG_MSG_STYLE_BTN_CHECK = 0x2000,    // the check box (child 3)
    DLG_MSG_STYLE_BTN_NO = 0x4000,       // button 4, with DLG_MSG_STYLE_BTN_YES
    DLG_MSG_STYLE_BTN_OK = 0x8000,       // button 5
    DLG_MSG_STYLE_BTN_YES = 0x10000,     // button 6, with DLG_MSG_STYLE_BTN_NO
    DLG_MSG_STYLE_ICON_IMAGE2 = 0x20000, // the icon shows image 2 of the list
    DLG_MSG_STYLE_ICON_IMAGE1 = 0x40000, // image 1 (when neither other icon style is set)
    DLG_MSG_STYLE_ICON_IMAGE0 = 0x80000, // image 0 (unless DLG_MSG_STYLE_ICON_IMAGE2)
    DLG_MSG_STYLE_KEEP = 0x100000,       // closing tells the parent but keeps the dialog
    DLG_MSG_STYLE_WIDE = 0x400000,       // 560 units of desired width instead of 360
};
constexpr uint32_t DLG_MSG_STYLE_ICON_MASK = 0xE0000;

// Child codes.
enum : int32_t {
    DLG_MSG_CHILD_ICON = 0, // an image control
    DLG_MSG_CHILD_TEXT = 1, // a scrolling view around a markup text
    DLG_MSG_CHILD_CANCEL = 2,
    DLG_MSG_CHILD_CHECK = 3, // a check box
    DLG_MSG_CHILD_NO = 4,
    DLG_MSG_CHILD_OK = 5,
    DLG_MSG_CHILD_YES = 6,
};

// Notifications to the parent: the close ids, and the check box's state.
enum : uint32_t {
    DLG_MSG_NOTIFY_LINK = 6,   // a link of the text closed it (notifyData: the link's data)
    DLG_MSG_NOTIFY_CANCEL = 7, // button 2
    DLG_MSG_NOTIFY_CHECK = 8,  // notifyData: 1 checked, 0 cleared
    DLG_MSG_NOTIFY_NO = 9,     // button 4
    DLG_MSG_NOTIFY_OK = 10,    // button 5
    DLG_MSG_NOTIFY_YES = 11,   // button 6
};

// createParam of the dialog: a record that begins with the coded text (null: no text).
// Classes derived from the dialog may append their own fields.
struct DlgMsgCreate {
    const char16_t* codedText;
};

// Message 70's answer, asked of the dialog's own chain once it is created (both start
// null): a procedure added as the most derived class of every button and of the text view.
struct DlgMsgChildProcs {
    FrameProc buttonProc;
    FrameProc textProc;
};

// Messages: 70 the child procedures (DlgMsgChildProcs* result; answered by a class above);
// 71 the check box's state (uint32_t* result); 72 the text (coded string); 73, 75, 76, 77,
// 78 the label of child 2, 3, 4, 5, 6 (coded string); 74 the check box's state (value);
// 79 the icon's picture (CtlImgImage*). 71 and 74 need DLG_MSG_STYLE_BTN_CHECK.
int32_t DlgMsgProc(const FrameMsgHdr* hdr, void* msg, void* result);
// Sets the label of the dialog's button (or check box) with that child code.
void DlgMsgSetButtonText(uint32_t frameId, int32_t childCode, const char16_t* codedText);
// Tells the parent notifyId with data, then destroys the dialog unless it has
// DLG_MSG_STYLE_KEEP (or the parent already destroyed it).
void DlgMsgClose(uint32_t frameId, uint32_t notifyId, void* data);
// The image list whose images the icons show, shared by every message dialog (the
// dialogs keep a handle of their own; dialogs created later use the new one).
void DlgMsgSetImageList(HFrameImageList imageList);
// Releases the shared image list (the user interface's shut-down).
void DlgMsgReleaseImageList();

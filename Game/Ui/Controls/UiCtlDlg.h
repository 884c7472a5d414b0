// UiCtlDlg: the look of the game's windows. Plain frame classes that paint and answer
// layout and hit-test questions only: the dialog decoration (border, title bar with its
// title and hotkey label, close button, resize grip), the tip panel behind tooltips and
// popup lists, the border and panel art, the hint box and the separator line.
//
// What varies per frame is the class flags word (FrameSubclass, FrameSetClassFlags, or a
// derived class answering message 4 with one of these as its base); the dialog and the
// tip panel also keep an ARGB colour in their param word, set with message
// UI_CTL_MSG_SET_COLOR. Rects are in frame units, y upward: {left, bottom, right, top}.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>
#include <string>

// Dialog flags (only the low byte is read).
enum : uint32_t {
    UI_DLG_FLAG_CLOSE = 0x01,          // close button; key command 9 closes
    UI_DLG_FLAG_NO_CLOSE_KEY = 0x02,   // key command 9 stays unregistered
    UI_DLG_FLAG_NO_MOVE_REPORT = 0x04, // no UI_MSG_DIALOG_MOVED
    UI_DLG_FLAG_RESIZE_WIDTH = 0x08,
    UI_DLG_FLAG_RESIZE_HEIGHT = 0x10,
    UI_DLG_FLAG_NO_INNER_MARGIN = 0x20,
    UI_DLG_FLAG_TITLE = 0x40, // implied by either resize flag
    UI_DLG_FLAG_DIM = 0x80,   // the plain panel tinted
};

enum : uint32_t {
    UI_CTL_MSG_SET_COLOR = 0x7FFFFFFF, // record: {ARGB colour}
    UI_MSG_DIALOG_MOVED = 0x10000083,  // payload: {frame id}
};
constexpr uint32_t UI_DLG_CLOSE_KEY = 9;        // the key command that closes a dialog
constexpr unsigned UI_DLG_PREF_NO_CLOSE_KEY = 69; // flag pref that keeps that key free

// Hit-test element codes answered by these classes.
enum : uint32_t {
    UI_HIT_CLOSE = 2,
    UI_HIT_SIZE_CORNER = 6,
    UI_HIT_SIZE_RIGHT = 9,
    UI_HIT_SIZE_BOTTOM = 10,
    UI_HIT_CAPTION = 12,
};

// Archive file ids of the dialog art.
enum : uint32_t {
    UI_DLG_ART_PANEL = 134710,
    UI_DLG_ART_BODY_BOTH = 134711,
    UI_DLG_ART_BODY_WIDTH = 293020,
    UI_DLG_ART_BODY_HEIGHT = 293021,
    UI_DLG_ART_BODY_COLORED = 158484,
    UI_DLG_ART_BODY_FIXED = 134712,
    UI_DLG_ART_TITLE = 134731,
    UI_DLG_ART_CLOSE = 134733,
};

int32_t UiCtlDlgProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The tip panel; flags bit 0: close button. Param word: colour.
int32_t UiCtlTipProc(const FrameMsgHdr* hdr, void* msg, void* result);
// Panel and border art; flags select the art (see UiCtlBorderArt).
int32_t UiCtlBorderProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The hint box; flags: UI_HINT_FLAG_*.
int32_t UiCtlHintProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The separator line; frame styles UI_SEPARATOR_STYLE_*. It lets the mouse through.
int32_t UiCtlBackgroundProc(const FrameMsgHdr* hdr, void* msg, void* result);

enum : uint32_t {
    UI_HINT_FLAG_CLOSE = 0x01,
    UI_HINT_FLAG_WARNING = 0x02,
    UI_HINT_FLAG_ALTERNATIVE = 0x04,
};
enum : uint32_t {
    UI_SEPARATOR_STYLE_ALT = 0x1000,      // the second plain art
    UI_SEPARATOR_STYLE_ORNAMENT = 0x2000, // the long ornament
    UI_SEPARATOR_STYLE_VERTICAL = 0x4000,
};

// ---- the rules the classes paint and answer by (used by the procedures, open to tests) ----
// The flags word as the decoration reads it: low byte, title implied by a resize flag.
uint32_t UiCtlDlgFlags(uint32_t classFlags);
// The body art under the title bar for flags (after UiCtlDlgFlags) and colour.
uint32_t UiCtlDlgBodyArt(uint32_t flags, uint32_t color);
// The border answered to message 19.
FrameRect UiCtlDlgBorder(uint32_t flags);
// The element of a point in a frame of dims (message 21); 0 when none of the rules hits
// (the frame system's preset stays).
uint32_t UiCtlDlgHitTest(uint32_t flags, FrameVec2 point, FrameVec2 dims);
// The title as drawn: "title  [hotkey]" when a hotkey label exists, cut to 64 characters.
std::u16string UiCtlDlgTitleText(const char16_t* title, const char16_t* hotkey);
// The close image: 0 normal, 1 hovered, 2 pressed.
uint32_t UiCtlCloseImageIndex(uint32_t clickElement, uint32_t trackElement);
// Whether key command 9 is registered for these flags and the state of flag pref 69.
bool UiCtlDlgWantsCloseKey(uint32_t flags, bool prefNoCloseKey);
// With register and enabled both set, registers the close key command for the frame
// unless flag pref 69 keeps it free; otherwise unregisters it. Windows run it again when
// that pref changes.
void UiRegisterCloseKey(uint32_t frameId, bool reg, bool enabled);

struct UiCtlBorderArt {
    uint32_t file;   // 0: none
    uint32_t layer;  // content layer
    uint32_t blend;  // texture op of the art
    bool tinted;     // model tinted 0x80FFFFFF
};
UiCtlBorderArt UiCtlBorderArtOf(uint32_t flags);
// The border answered by UiCtlBorderProc; false when it leaves message 19 to its base.
bool UiCtlBorderBorder(uint32_t flags, FrameRect* border);

// The hint box's panel art for its flags (the warning look before the alternative one).
uint32_t UiCtlHintArt(uint32_t flags);
// The separator's art file for its styles, and its thickness at a pixel size (UI units
// per pixel) along the axis across it.
uint32_t UiCtlSeparatorArt(uint32_t styles);
float UiCtlSeparatorThickness(uint32_t styles, float pixelSize);
FrameRect UiCtlSeparatorBorder(uint32_t styles, float pixelSize);

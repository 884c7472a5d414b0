// Ctl: the standard user-interface controls, built as frame procedures.
//
// A control is a frame class: it keeps one record per frame it serves in its instance
// slot, from its create message to its destroy message, and talks to the rest of the
// program only through messages, notifications to its parent and the one-line senders
// below. Numbers from FRAME_MSG_EX (messages) and FRAME_NOTIFY_EX (notifications) up
// are each control's own; a derived class passes the numbers it does not know down its
// chain. Style bits below 0x1000 are the frame system's, CTL_STYLE_TABSTOP is common to
// every control derived from CtlDefProc, and bits from 0x2000 up belong to each control.
//
// Everything runs on the game thread. A message that reaches a control before its
// create or after its destroy message is reported and ignored, never acted on.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// ---- default procedures and the tab order ---------------------------------------------------
constexpr uint32_t CTL_STYLE_TABSTOP = 0x1000; // a left click focuses it; the tab order stops at it

// Focus walk flags.
enum : uint32_t {
    CTL_FOCUS_BACKWARD = 0x1,  // walk in reverse child order
    CTL_FOCUS_SKIP_SELF = 0x2, // do not search the start frame's own subtree first
};
// A visitor returns nonzero to stop the walk; that value becomes the walk's result.
typedef uint32_t (*CtlFocusVisitor)(uint32_t frameId, void* userData);

// The base of most controls (its own base: FrameContentProc). It draws no background,
// moves the focus with Tab and Shift+Tab inside the nearest dialog, and gives the focus
// to a CTL_STYLE_TABSTOP control on a left press.
int32_t CtlDefProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The root class of dialog frames: a dialog that gains the focus or is pressed while the
// focus is elsewhere hands the focus to its first focusable descendant, and enabling or
// disabling it does the same to its descendants (popups keep their own state).
int32_t CtlDefDlgProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The tab order from start: children before their parent, wrapping inside the nearest
// dialog and stopping after one round. A start of 0 returns 0.
uint32_t CtlFocusWalk(uint32_t startFrameId, uint32_t flags, CtlFocusVisitor visitor, void* userData);
// Focuses a CTL_STYLE_TABSTOP frame and returns 1; 0 for any other frame.
uint32_t CtlFocusTryTake(uint32_t frameId, void* userData);
// Enables or disables every descendant, depth first, except popups and what lies under them.
void CtlDlgEnableChildren(uint32_t frameId, int enable);

// ---- the sender family ------------------------------------------------------------------------
// One body per shape; the control behind the frame id decides what the number means.
// A query starts its result word at 0, so a frame whose chain does not answer gives 0.
int32_t CtlSendMsgPlain(uint32_t frameId, uint32_t msgId);                  // msg and result null
int32_t CtlSendMsgValue(uint32_t frameId, uint32_t msgId, uintptr_t value); // msg = value
int32_t CtlSendMsgOut(uint32_t frameId, uint32_t msgId, void* out);         // result = out
uint32_t CtlQueryMsg(uint32_t frameId, uint32_t msgId);                     // result = a word
uint32_t CtlQueryMsgValue(uint32_t frameId, uint32_t msgId, uintptr_t value);
uint32_t CtlQueryMsgRecord(uint32_t frameId, uint32_t msgId, void* record);

// clang-format off
inline int32_t CtlSendMsg70(uint32_t f) { return CtlSendMsgPlain(f, 70); }
inline int32_t CtlSendMsg72(uint32_t f) { return CtlSendMsgPlain(f, 72); }
inline int32_t CtlSendMsg73(uint32_t f) { return CtlSendMsgPlain(f, 73); }
inline int32_t CtlSendMsg79(uint32_t f) { return CtlSendMsgPlain(f, 79); }
inline int32_t CtlSendMsg80(uint32_t f) { return CtlSendMsgPlain(f, 80); }
inline int32_t CtlSendMsg86(uint32_t f) { return CtlSendMsgPlain(f, 86); }
inline int32_t CtlSendMsg71Value(uint32_t f, uintptr_t v) { return CtlSendMsgValue(f, 71, v); }
inline int32_t CtlSendMsg72Value(uint32_t f, uintptr_t v) { return CtlSendMsgValue(f, 72, v); }
inline int32_t CtlSendMsg73Value(uint32_t f, uintptr_t v) { return CtlSendMsgValue(f, 73, v); }
inline int32_t CtlSendMsg74Value(uint32_t f, uintptr_t v) { return CtlSendMsgValue(f, 74, v); }
inline int32_t CtlSendMsg75Value(uint32_t f, uintptr_t v) { return CtlSendMsgValue(f, 75, v); }
inline int32_t CtlSendMsg76Value(uint32_t f, uintptr_t v) { return CtlSendMsgValue(f, 76, v); }
inline int32_t CtlSendMsg77Value(uint32_t f, uintptr_t v) { return CtlSendMsgValue(f, 77, v); }
inline int32_t CtlSendMsg78Value(uint32_t f, uintptr_t v) { return CtlSendMsgValue(f, 78, v); }
inline int32_t CtlSendMsg79Value(uint32_t f, uintptr_t v) { return CtlSendMsgValue(f, 79, v); }
inline int32_t CtlSendMsg80Value(uint32_t f, uintptr_t v) { return CtlSendMsgValue(f, 80, v); }
inline int32_t CtlSendMsg81Value(uint32_t f, uintptr_t v) { return CtlSendMsgValue(f, 81, v); }
inline int32_t CtlSendMsg82Value(uint32_t f, uintptr_t v) { return CtlSendMsgValue(f, 82, v); }
inline int32_t CtlSendMsg83Value(uint32_t f, uintptr_t v) { return CtlSendMsgValue(f, 83, v); }
inline int32_t CtlSendMsg84Value(uint32_t f, uintptr_t v) { return CtlSendMsgValue(f, 84, v); }
inline int32_t CtlSendMsg88Value(uint32_t f, uintptr_t v) { return CtlSendMsgValue(f, 88, v); }
inline int32_t CtlSendMsg7FFFFFF4Value(uint32_t f, uintptr_t v) { return CtlSendMsgValue(f, 0x7FFFFFF4, v); }
inline int32_t CtlSendMsg7FFFFFFBOut(uint32_t f, void* out) { return CtlSendMsgOut(f, 0x7FFFFFFB, out); }
inline int32_t CtlSendMsg7FFFFFFEOut(uint32_t f, void* out) { return CtlSendMsgOut(f, 0x7FFFFFFE, out); }
inline void* CtlSendMsg74Out(uint32_t f, void* out) { CtlSendMsgOut(f, 74, out); return out; }
inline int32_t CtlQueryMsg73Out(uint32_t f, void* out) { return CtlSendMsgOut(f, 73, out); }
inline uint32_t CtlQueryMsg70(uint32_t f) { return CtlQueryMsg(f, 70); }
inline uint32_t CtlQueryMsg71(uint32_t f) { return CtlQueryMsg(f, 71); }
inline uint32_t CtlQueryMsg72(uint32_t f) { return CtlQueryMsg(f, 72); }
inline uint32_t CtlQueryMsg73(uint32_t f) { return CtlQueryMsg(f, 73); }
inline uint32_t CtlQueryMsg74(uint32_t f) { return CtlQueryMsg(f, 74); }
inline uint32_t CtlQueryMsg77(uint32_t f) { return CtlQueryMsg(f, 77); }
inline uint32_t CtlQueryMsg7FFFFFFC(uint32_t f) { return CtlQueryMsg(f, 0x7FFFFFFC); }
inline uint32_t CtlQueryMsg7FFFFFFF(uint32_t f) { return CtlQueryMsg(f, 0x7FFFFFFF); }
inline uint32_t CtlQueryMsg74Value(uint32_t f, uintptr_t v) { return CtlQueryMsgValue(f, 74, v); }
inline uint32_t CtlQueryMsg75Value(uint32_t f, uintptr_t v) { return CtlQueryMsgValue(f, 75, v); }
inline uint32_t CtlQueryMsg76Value(uint32_t f, uintptr_t v) { return CtlQueryMsgValue(f, 76, v); }
inline uint32_t CtlQueryMsg78Value(uint32_t f, uintptr_t v) { return CtlQueryMsgValue(f, 78, v); }
// record: the caller's five-word record.
inline uint32_t CtlQueryMsg70Record(uint32_t f, void* record) { return CtlQueryMsgRecord(f, 70, record); }
// clang-format on

// ---- text control -----------------------------------------------------------------------------
// A label: one coded string (or a plain string) decoded in the background, laid out in
// the client rectangle with the frame's text style and drawn in layer 6. createParam:
// a coded string, or null for an empty label. Notification 6 (notifyData: the tag of the
// decode) tells the parent that a decoded text arrived.
enum : uint32_t {
    CTL_TEXT_STYLE_CENTER = 0x4000,       // centre each line
    CTL_TEXT_STYLE_RIGHT = 0x8000,        // align right
    CTL_TEXT_STYLE_BOTTOM = 0x10000,      // align to the lower edge
    CTL_TEXT_STYLE_VCENTER = 0x20000,     // centre vertically
    CTL_TEXT_STYLE_SINGLE_LINE = 0x80000, // one line; asks for a font height before any text
    CTLTEXT_STYLE_MODEL = 0x100000,       // keeps its text models, recoloured by message 73
};
// Messages: 70 coded text into a TArray<char16_t> (result); 71 the colour (result word);
// 72 decoded text into a TArray<char16_t>; 73 model colour (model kind); 74 colour;
// 75 font flags; 76 coded text; 77 plain text.
int32_t CtlTextProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The decoded text with its terminator (a lone terminator while none is decoded).
void CtlTextGetText(uint32_t frameId, TArray<char16_t>* decodedText);
// The coded text with its terminator (the plain text after CtlTextSetText).
void CtlTextGetCodedText(uint32_t frameId, TArray<char16_t>* codedText);
void CtlTextSetCodedText(uint32_t frameId, const char16_t* codedText); // decodes it anew
void CtlTextSetText(uint32_t frameId, const char16_t* text);           // shown as it is

// ---- image controls -----------------------------------------------------------------------------
// Both take no mouse input until their creator gives them mouse flags; then they notify
// their parent: 6 pointer entered or left (notifyData: the flag), 7 press (the button
// record's address), 8 drag ended (the drag record's address).
enum : uint32_t {
    CTL_IMG_STYLE_CROP_CENTER = 0x2000, // cover the frame, cut the picture around its centre
    CTL_IMG_STYLE_CROP_ORIGIN = 0x4000, // cover the frame, cut the picture from its origin
    CTL_IMG_STYLE_FIT = 0x8000,         // the whole picture, letterboxed and centred
};
// The picture of an image control (create record and message 72).
struct CtlImgImage {
    HGrMaterial material; // null: nothing to draw
    FrameVec2 texSize;    // the texture window, in texture coordinates
    FrameVec2 texPos;
    FrameVec2 dims; // natural size, UI units
};
// Messages 70 and 71: a point of the picture (0..1 from its left and upper edges) and
// frame coordinates, mapped one into the other through the drawn rectangle.
struct CtlImgMapPoint {
    float x, y;
    FrameVec2* point;
};
// A texture transform of message 73: the basis stored into the model's texture-matrix slot.
struct CtlImgTexTransform {
    uint32_t slot;
    float axes[3][4];
};
struct CtlImgTexTransforms { // message 73
    uint32_t count;
    const CtlImgTexTransform* transforms;
};
// A root class that passes nothing on. createParam: a CtlImgImage or null.
int32_t CtlImgProc(const FrameMsgHdr* hdr, void* msg, void* result);
void CtlImgSetImage(uint32_t frameId, HGrMaterial material, FrameVec2 dims, FrameVec2 texSize, FrameVec2 texPos);

// One image of an image list (create record, and messages 70 and 73).
struct CtlImageListImage {
    HFrameImageList imageList;
    uint32_t imageIndex; // (uint32_t)-1: none
};
// A root class that passes every message on. createParam: a CtlImageListImage or null.
// Messages: 70 the image (a new list reference) into the result; 71 the index; 72 sets
// the index; 73 sets list and index.
int32_t CtlImageListProc(const FrameMsgHdr* hdr, void* msg, void* result);
// Each output may be null; the list comes with a reference the caller releases.
void CtlImageListGetImage(uint32_t frameId, HFrameImageList* imageList, uint32_t* imageIndex);
void CtlImageListSetImage(uint32_t frameId, HFrameImageList imageList, uint32_t imageIndex);

// ---- buttons ----------------------------------------------------------------------------------
// The push button, check box and radio button in one control: an optional icon of an image
// list, a coded label whose "_" marks the keyboard mnemonic (Alt with the letter clicks it),
// and a blinking label. It draws plainly by itself; a skin class above it draws the face
// (content kind 0), the box (content kind 1), the label (message 79) and answers the box
// metrics (message 80). createParam: a coded string or null.
enum : uint32_t {
    CTL_BTN_STYLE_CANCEL = 0x2000,          // Escape clicks it
    CTL_BTN_STYLE_DEFAULT = 0x4000,         // Enter and keypad Enter click it before others; Space too
    CTL_BTN_STYLE_CHECKBOX = 0x8000,        // a click toggles the checked state
    CTL_BTN_STYLE_CLICK_ON_PRESS = 0x10000, // the click comes when the left button goes down
    CTL_BTN_STYLE_NO_BOX = 0x20000,         // a check box or radio button without the box
    CTL_BTN_STYLE_RADIO = 0x40000,          // a click checks it and unchecks its group
    CTL_BTN_STYLE_GROUP = 0x80000,          // starts a radio group among its siblings
    CTL_BTN_STYLE_WIDTH_3 = 0x100000,       // natural width at least 3 x the height
    CTL_BTN_STYLE_WIDTH_4_5 = 0x200000,     // 4.5 x
    CTL_BTN_STYLE_WIDTH_6 = 0x300000,       // 6 x
    CTL_BTN_STYLE_WIDTH_MASK = 0x300000,
    CTL_BTN_STYLE_ENTER = 0x400000, // Enter, keypad Enter and Space click it
};
// Message 80's answer (zeroed before it is asked).
struct CtlBtnCheckMetrics {
    float height, width, gap;
};
// Message 15's record.
struct CtlGamepadAction {
    uint32_t button;
    uint32_t action; // 1: enter
};
// Notifications: 6 clicked; before it 7 checked or 8 unchecked (a radio button only 7).
// Messages: 70 click (unless pushed); 71 set checked, silently; 72 checked; 73 pushed;
// 74 icon index; 75 icon list (HFrameImageList or null); 76 coded label; 77 blink period
// (const float* or null: stop); 78 plain label; 79 draw the label (FrameMsgText; extra bit
// 0x1: hidden); 80 box metrics (CtlBtnCheckMetrics*, answered by a skin).
int32_t CtlBtnProc(const FrameMsgHdr* hdr, void* msg, void* result);
void CtlBtnSetCodedText(uint32_t frameId, const char16_t* codedText);
void CtlBtnSetText(uint32_t frameId, const char16_t* text);

// ---- text buttons -----------------------------------------------------------------------------
// A text that behaves like a button (a link), in a colour and a hover colour. createParam:
// a coded string or null. Notifications: 6 clicked (notifyParam: the double-click bit of
// a press with CTL_TEXTBTN_STYLE_CLICK_ON_PRESS); 7 hover (notifyData: entered); 8 text
// decoded (notifyData: the tag).
enum : uint32_t {
    CTL_TEXTBTN_STYLE_CLICK_ON_PRESS = 0x2000, // the click comes when the button or key goes down
    CTL_TEXTBTN_STYLE_MODEL = 0x4000,          // keeps its text models, recoloured by message 78
};
// Message 73's and 80's record.
struct CtlTextBtnText {
    char16_t* text; // 80: const text in
    uint32_t maxChars;
};
// Messages: 70 click (unless pushed); 71 colour and 72 hover colour (uint32_t* out); 73
// the decoded text (CtlTextBtnText); 74 its length (uint32_t* out); 75 colour, 76 font
// flags, 77 hover colour, 78 model colour (pointers in); 79 coded text (const char16_t**);
// 80 plain text (CtlTextBtnText).
int32_t CtlTextBtnProc(const FrameMsgHdr* hdr, void* msg, void* result);
void CtlTextBtnGetText(uint32_t frameId, char16_t* text, uint32_t maxChars);
void CtlTextBtnSetCodedText(uint32_t frameId, const char16_t* codedText);
void CtlTextBtnSetText(uint32_t frameId, const char16_t* text, uint32_t maxChars);
void CtlTextBtnSetFontFlags(uint32_t frameId, uint32_t fontFlags);

// ---- frame lists ----------------------------------------------------------------------------
// A list of item frames (its children, each known by its child code), stacked from the top
// with the list's width and kept in the sort handler's order. Every item notification from
// FRAME_NOTIFY_EX up reaches the parent as notification 6 with a CtlFrameListItemNotify.
enum : uint32_t {
    CTL_FRAMELIST_STYLE_ALL_ITEMS = 0x2000,      // hidden items are laid out and measured too
    CTL_FRAMELIST_STYLE_FIT_WIDTH = 0x4000,      // the measure answers the widest item's width
    CTL_FRAMELIST_STYLE_KEEP_SELECTION = 0x8000, // a leaving selection moves to a shown neighbour
    CTL_FRAMELIST_STYLE_SELECT_FIRST = 0x10000,  // the first item added is selected
};
enum : uint32_t { // relations to a sibling item
    CTL_FRAMELIST_AFTER = 0,
    CTL_FRAMELIST_BEFORE = 1,
    CTL_FRAMELIST_FIRST = 2, // the sibling is not used
    CTL_FRAMELIST_LAST = 3,
};
// items: the items taking part (shown ones unless CTL_FRAMELIST_STYLE_ALL_ITEMS), in order.
typedef void (*CtlFrameListLayoutHandler)(TArray<uint32_t>* items, const FrameMsgSize* size);
typedef void (*CtlFrameListMeasureHandler)(TArray<uint32_t>* items, const FrameMsgCalcSize* size);
// Nonzero when item A belongs after item B (frame ids).
typedef int32_t (*CtlFrameListSortHandler)(uint32_t itemA, uint32_t itemB);
struct CtlFrameListItemCreate { // message 71
    uint32_t styles;
    int32_t code;
    FrameProc frameProc;
    void* createParam;
};
struct CtlFrameListRelative { // messages 73 and 74; null outputs are skipped
    uint32_t relation;
    int32_t siblingCode;
    uint32_t* itemFrameId;
    int32_t* code;
};
struct CtlFrameListMove { // message 79
    int32_t code;
    uint32_t relation;
    int32_t siblingCode;
};
struct CtlFrameListShow { // message 85
    int32_t code;
    int32_t show;
};
struct CtlFrameListSelection { // message 87's answer
    uint32_t hasSelection;
    int32_t code;
};
struct CtlFrameListItemNotify { // notification 6's notifyData
    uint32_t childId;
    int32_t childCode;
    uint32_t notifyId;
    void* notifyData;
    void* notifyParam;
};
// A root class. Messages: 70 clear; 71 add; 72 remove; 73/74 relative (shown) item; 75 item
// frame id; 76 item rectangle in root coordinates; 77 empty; 78 shown; 79 move; 80 sort;
// 81 re-place one item; 82/83/84 layout, measure and sort handlers; 85 show an item.
int32_t CtlFrameListProc(const FrameMsgHdr* hdr, void* msg, void* result);
// One selected item: items get 71 when selected and 70 when deselected; the parent gets
// 7 (deselected) and 8 (selected) with the item's code. An item asks to be selected with
// its notification 7 and gives up its selection with its notification 6. Messages: 86
// deselect; 87 the selection; 88 select by code.
int32_t CtlFrameListSelectProc(const FrameMsgHdr* hdr, void* msg, void* result);
uint32_t CtlFrameListAddItem(uint32_t frameId, uint32_t styles, int32_t code, FrameProc frameProc, void* createParam);
void CtlFrameListGetRelativeItem(uint32_t frameId, uint32_t relation, int32_t siblingCode, uint32_t* itemFrameId,
                                 int32_t* code);
void CtlFrameListGetRelativeShownItem(uint32_t frameId, uint32_t relation, int32_t siblingCode, uint32_t* itemFrameId,
                                      int32_t* code);
uint32_t CtlFrameListGetItemFrameId(uint32_t frameId, int32_t code); // 0 when none
void CtlFrameListGetItemRect(uint32_t frameId, int32_t code, FrameRect* rect);
void CtlFrameListMoveItem(uint32_t frameId, int32_t code, uint32_t relation, int32_t siblingCode);
void CtlFrameListShowItem(uint32_t frameId, int32_t code, int show);
uint32_t CtlFrameListGetSelection(uint32_t frameId, int32_t* selectedCode); // has a selection

// ---- selectable text ----------------------------------------------------------------------------
// One row of text with an optional number column, hovered, selected and activated; the
// row of a selectable frame list. createParam: a coded string, or null. Notifications: 6
// it can no longer stay selected; 7 asks to be selected; 8 activated (the button record's
// address); 9 text decoded (the tag).
enum : uint32_t {
    CTL_TEXTSEL_STYLE_ACTIVATE_ON_RELEASE = 0x2000, // activated on the release over it
    CTL_TEXTSEL_STYLE_SINGLE_LINE = 0x4000,         // one line; a font height high while empty
    CTL_TEXTSEL_STYLE_SELECT_ON_HOVER = 0x8000,     // a move over it asks to select it
};
struct CtlTextSelectableNumber { // messages 72 and 76
    int32_t number;              // -1: no number column
    float columnWidth;
};
// Messages: 70 deselect; 71 select; 72 the number; 73 selectable; 74 selected; 75 the
// decoded text; 76 the number; 77 set selectable; 78 coded text; 79 plain text; 80, 81 and
// 82 draw the text, the number and the background.
int32_t CtlTextSelectableProc(const FrameMsgHdr* hdr, void* msg, void* result);
void CtlTextSelectableGetText(uint32_t frameId, TArray<char16_t>* text); // decoded, with its terminator
void CtlTextSelectableSetNumber(uint32_t frameId, int32_t number, float columnWidth);
// -1, 0 or 1; runs of digits compare by value (0x hexadecimal, a leading 0 octal).
int CtlTextSelectableCompare(const char16_t* str1, const char16_t* str2);
// A frame-list sort handler: nonzero when A's text comes after B's.
int32_t CtlTextSelectableSortHandler(uint32_t frameIdA, uint32_t frameIdB);

// ---- slider, progress bar and tabbed pages ------------------------------------------------------
// The slider picks a whole value in a range by a thumb dragged along a track, a press
// beside the thumb (which then steps toward the press, repeating while held) or the
// arrow keys. createParam: a CtlSliderRange, or null for {0, 0}. A range whose max is
// not above its min is a fixed slider: value min, thumb at the start, no steps.
// Notifications: 6 pressed; 7 the value changed while moving (notifyData: the value);
// 8 released (notifyData: the final value).
constexpr uint32_t CTL_SLIDER_STYLE_VERTICAL = 0x2000; // runs upwards from the lower edge
struct CtlSliderRange {                                // createParam and message 70
    int32_t min, max;
};
struct CtlSliderMetrics { // message 73's answer, zeroed before it is asked
    float trackThickness, thumbLength, thumbThickness;
};
// Messages: 70 range (const CtlSliderRange*); 71 value, silently; 72 value (int32_t* out);
// 73 metrics (CtlSliderMetrics*, a skin may answer first). Content kinds: 1 track, 2 thumb.
int32_t CtlSliderProc(const FrameMsgHdr* hdr, void* msg, void* result);

// The progress bar: current against maximum, filled from the left edge (from the lower
// edge when taller than wide), with a text of its own or a composed one, and counting by
// itself at a rate. Notification 6 when counting ends.
enum : uint32_t {
    CTL_PROGRESS_STYLE_PERCENT = 0x2000,        // the text is "<current x 100 / maximum>%"
    CTL_PROGRESS_STYLE_FRACTION = 0x4000,       // the text is "<current> / <maximum>"
    CTL_PROGRESS_AUTO_TEXT_STYLE_MASK = 0x6000, // the percent wins when both are set
};
// Message 78's record: what to draw, for a skin to answer first.
struct CtlProgressDrawRecord {
    uint32_t layers;
    FrameRect frameRect;
    FrameRect clientRect;
    uint32_t current;
    uint32_t maximum;
    const char16_t* text; // null when there is none
};
// Messages: 70 current and 71 maximum (uint32_t* out); 72 current; 73 rate (const float*);
// 74 maximum; 75 current as a percent of the maximum; 76 coded text (null: none; not with
// an auto-text style); 77 draw the text (FrameMsgText); 78 draw (CtlProgressDrawRecord);
// 79 invalidate parts (0x1 or 0x2 the bar, 0x4 the text).
int32_t CtlProgressProc(const FrameMsgHdr* hdr, void* msg, void* result);
// Counts by rate per second (negative: down to 0; 0 stops).
void CtlProgressSetIncrementsPerSecond(uint32_t frameId, float incrementsPerSecond);
bool CtlProgressRectIsVertical(const FrameRect& rect); // taller than wide
// A vertical rect turned into its horizontal equivalent in place: {y0, -x1, y1, -x0}.
void CtlProgressRotateRect(FrameRect* rect);
// Gives each model the world transform that turns such a horizontal part back upright.
// The frame system places a layer's models at its corner after each paint, replacing
// that transform; so the bar draws its own vertical fill upright rather than rotated.
void CtlProgressRotateModels(unsigned count, const HGrModel* models);

// Tabbed pages: children that are pages (any class, one shown at a time, child code
// c >= 0) and, for each, a tab button (child code ~c) that selects it. The look comes
// from the skin procedures a class above the control names in its answer to message 78;
// the page's and the tab's user words hold the index of that skin class.
enum : uint32_t {
    CTL_PAGE_STYLE_HIDE_SINGLE_TAB = 0x2000, // a lone tab is hidden; its page fills the control
    CTL_PAGE_STYLE_FIT_PAGE_HEIGHT = 0x8000, // natural height: the current page's
    CTL_PAGE_STYLE_FIT_PAGE_WIDTH = 0x10000, // natural width: the current page's
    CTL_PAGE_STYLE_MULTI_ROW = 0x20000,      // tabs that do not fit start a further row
};
struct CtlPageItem {          // message 70
    const char16_t* tabLabel; // coded string, the tab button's createParam
    uint32_t pageStyles;
    int32_t pageCode; // >= 0
    FrameProc pageProc;
    void* pageCreateParam;
};
struct CtlPageMetrics {     // message 78's answer (msg: 1 in single-tab mode, else 0)
    FrameProc pageSkinProc; // added as a class to every page (null: none)
    FrameProc tabSkinProc;  // added as a class to every tab (null: none)
    float leftMargin;       // of the tab rows
    float tabGap;           // after each tab
    float pageInset;        // between the lowest tab row and the pages
    float tabHeight;
    float minTabWidth;
};
struct CtlPageNotify { // notification 7's notifyData, valid during the call
    int32_t pageCode;
    uint32_t notifyId;
    void* notifyData;
};
// Messages: 70 add a page (const CtlPageItem*; result: the page's frame id, optional);
// 71/72 disable/enable a page's tab; 73 current page code (-1 none); 74 a page's frame id;
// 75 page code of a tab code; 76 a page's tab enabled; 77 select silently; 78 metrics.
// Notifications: 6 the user selected a page (notifyData: its code); 7 a page notified
// (CtlPageNotify*).
int32_t CtlPageProc(const FrameMsgHdr* hdr, void* msg, void* result);

// ---- scroll bar ---------------------------------------------------------------------------------
// A bar that shows a position in a range with a page size. It never moves itself: arrows,
// page areas, keys, thumb drags and smooth-scroll steps are notified to the parent, which
// sends the position it settles on back with message 78.
enum : uint32_t {
    CTL_SCROLL_STYLE_HORIZONTAL = 0x2000,  // else vertical
    CTL_SCROLL_STYLE_REVERSE = 0x4000,     // the position runs from the forward end
    CTL_SCROLL_STYLE_ARROWS_ONLY = 0x8000, // no track, no thumb, minimum length
};
enum : uint32_t {
    CTL_SCROLL_NOTIFY_LINE_FORWARD = 6,
    CTL_SCROLL_NOTIFY_LINE_BACK = 7,
    CTL_SCROLL_NOTIFY_PAGE_FORWARD = 8,
    CTL_SCROLL_NOTIFY_PAGE_BACK = 9,
    CTL_SCROLL_NOTIFY_POSITION = 10, // notifyData: the new position
};
// Elements under the pointer.
enum : uint32_t {
    CTL_SCROLL_ELEMENT_NONE = 0,
    CTL_SCROLL_ELEMENT_FORWARD_ARROW = 1,
    CTL_SCROLL_ELEMENT_BACK_ARROW = 2,
    CTL_SCROLL_ELEMENT_PAGE_FORWARD = 3,
    CTL_SCROLL_ELEMENT_PAGE_BACK = 4,
    CTL_SCROLL_ELEMENT_THUMB = 5,
};
struct CtlScrollRange { // messages 74, 76 and 79
    int32_t min, max;
};
struct CtlScrollArt { // message 70's result, answered by a skin; zero: no art
    float thickness, arrowLength;
};
// Messages: 70 art query (sent to itself); 71 element, 72 page size, 73 position (result
// words); 74 range (result record); 75 smooth scroll by a signed step count; 76 bring a
// range of positions into view; 77 page size; 78 position; 79 range.
int32_t CtlScrollProc(const FrameMsgHdr* hdr, void* msg, void* result);

// ---- scrolling view -----------------------------------------------------------------------------
// A container that shows one content frame, larger than itself, through a clipping child,
// with a scroll bar on each enabled axis while the content does not fit. Every other
// message of FRAME_MSG_EX and up goes on to the content, and the content's notifications
// reach the view's parent unchanged, so a view around a control answers as that control.
enum : uint32_t {
    CTL_VIEW_STYLE_ALIGN_BOTTOM = 0x2000,     // content lower than the view sits at the bottom
    CTL_VIEW_STYLE_ALIGN_RIGHT = 0x4000,      // content narrower than the view sits at the right
    CTL_VIEW_STYLE_SCROLL_ON_BOTTOM = 0x8000, // horizontal scrolling, bar at the bottom
    CTL_VIEW_STYLE_SCROLL_ON_LEFT = 0x10000,  // vertical scrolling, bar at the left
    CTL_VIEW_STYLE_SCROLL_ON_RIGHT = 0x20000, // vertical scrolling, bar at the right
    CTL_VIEW_STYLE_SCROLL_ON_TOP = 0x40000,   // horizontal scrolling, bar at the top
    CTL_VIEW_STYLE_SCROLL_ALWAYS = 0x80000,   // enabled bars are shown even when the content fits
};
constexpr uint32_t CTL_VIEW_NOTIFY_SCROLL = 0x7FFFFFFF; // notifyData: a CtlViewScrollNotify
// A frame to create: the content (createParam of the view, CtlViewSetContent) or the header.
struct CtlViewFrameRecord {
    uint32_t styles;
    FrameProc frameProc;
    void* createParam;
};
// One bar's state; all 0 while the bar does not exist.
struct CtlViewScrollState {
    int32_t size, min, max, pos;
};
struct CtlViewScrollNotify {
    float contentWidth, contentHeight;
    CtlViewScrollState horizontal, vertical;
};
// Child codes of the view.
enum : int32_t {
    CTL_VIEW_CHILD_CLIP = 0,
    CTL_VIEW_CHILD_HEADER = 1,
    CTL_VIEW_CHILD_HSCROLL = 2,
    CTL_VIEW_CHILD_VSCROLL = 3
};
// A root class. createParam: a CtlViewFrameRecord for the content, or null.
int32_t CtlViewProc(const FrameMsgHdr* hdr, void* msg, void* result);
void CtlViewShowHeader(uint32_t frameId, int shown);
void CtlViewSetContent(uint32_t frameId, const CtlViewFrameRecord* content);
void CtlViewSetScrollStep(uint32_t frameId, int32_t step);
void CtlViewSetScrollX(uint32_t frameId, int32_t position);
void CtlViewSetHeader(uint32_t frameId, const CtlViewFrameRecord* header);
void CtlViewEnsureVisible(uint32_t frameId, const FrameRect* rect); // content coordinates
void CtlViewSetScrollBarsShown(uint32_t frameId, int shown);

// ---- markup text control ------------------------------------------------------------------------
// A coded string with a small tag language (line breaks, paragraphs, bold, underline,
// strike-through, colours, text styles, indents, bulleted items, quoted literal runs,
// images and clickable anchors). Tag and value errors are logged and the text goes on.
// createParam: a coded string, or null. Notifications: 6 anchors after a decode (hidden
// links), 7 an anchor was clicked (notifyData: its id), 8 the parent may rewrite the
// decoded text (filter flag), 9 a decode arrived (notifyData: its tag).
enum : uint32_t {
    CTL_TEXTML_STYLE_SINGLE_LINE = 0x2000,   // no wrapping
    CTL_TEXTML_STYLE_HIDE_LINKS = 0x4000,    // anchor texts take no space; reported after each decode
    CTL_TEXTML_STYLE_LINK_ON_PRESS = 0x8000, // anchors fire on press
};
constexpr unsigned CTL_TEXTML_ANCHOR_CHARS = 128;
// The style in force at a point of the text; the control's base values at creation.
struct CtlTextMlStyle {
    uint32_t anchorId = 0;
    uint32_t anchorColor = 0xFF64BEEB;
    uint32_t anchorFontFlags = 0x100;
    uint32_t anchorHoverColor = 0xFF78D2FF;
    uint32_t color = 0; // alpha 0: the text style's colour
    uint32_t fontFlags = 0;
    int32_t textStyle = -1; // -1: the frame's
    uint32_t indentLevel = 0;
    uint32_t anchorActive = 0;
    char16_t anchorText[CTL_TEXTML_ANCHOR_CHARS] = {};
};
static_assert(sizeof(CtlTextMlStyle) == 73 * 4);
// Messages: 70 decode again (filter flag); 71 the visible text of an anchor and 72 its
// "text=" value (CtlTextMlAnchorQuery in, wide buffer as result); 73 decoded text and 74
// coded text into a TArray<char16_t> (result); 75 anchor colour; 76 anchor font flags; 77
// anchor hover colour; 78 text colour; 79 filter flag; 80 font flags; 82 coded text.
int32_t CtlTextMlProc(const FrameMsgHdr* hdr, void* msg, void* result);
void CtlTextMlSetCodedText(uint32_t frameId, const char16_t* codedText);
void CtlTextMlGetDecodedText(uint32_t frameId, TArray<char16_t>* decodedText);
void CtlTextMlGetCodedText(uint32_t frameId, TArray<char16_t>* codedText);
struct CtlTextMlAnchorQuery {
    uint32_t anchorId;
    uint32_t maxChars; // of the buffer, the terminator included
};
// The pieces of an anchor's visible text joined, and its "text=" value; empty when the
// anchor has no piece (its children are made when the control is sized).
void CtlTextMlGetAnchorText(uint32_t frameId, uint32_t anchorId, char16_t* buffer, uint32_t maxChars);
void CtlTextMlGetAnchorParamText(uint32_t frameId, uint32_t anchorId, char16_t* buffer, uint32_t maxChars);
// Message 83: the coded text with the images its image tags index.
struct CtlTextMlImages {
    const char16_t* codedText;
    uint32_t imageCount;
    const char16_t* const* imageFilenames;
};
// Notification 6: the anchors of the decoded text, {id, text} per run inside an anchor.
struct CtlTextMlAnchor {
    uint32_t anchorId;
    const char16_t* text;
};
struct CtlTextMlAnchorList {
    const CtlTextMlAnchor* entries; // null when there are none
    uint32_t count;
};
// The bullet of "<li" items, shared by every markup text; a null file name removes it.
void CtlTextMlSetBulletImage(const char16_t* artFilename, FrameVec2 artSize, FrameVec2 viewPos, FrameVec2 viewSize,
                             FrameVec2 offset);

// ---- edit control -------------------------------------------------------------------------------
// The text entry: an editable text with a caret and a selection, filtered by its styles,
// a clipboard, stars for passwords, a hint while empty, and the input method's composition
// for East-Asian input. Every piece is drawn as a content command to itself (kinds below),
// so a skin above it can draw art instead. createParam: unused.
enum : uint32_t {
    CTL_EDIT_STYLE_ALPHA = 0x2000,             // letters pass the filter
    CTL_EDIT_STYLE_LOWERCASE = 0x4000,         // A-Z become a-z
    CTL_EDIT_STYLE_UPPERCASE = 0x8000,         // a-z become A-Z; with LOWERCASE each word is capitalised
    CTL_EDIT_STYLE_NO_PASTE = 0x10000,         // paste does nothing
    CTL_EDIT_STYLE_ENABLE_IME = 0x20000,       // the input method is on while focused
    CTL_EDIT_STYLE_NO_SCROLLBAR = 0x40000,     // multi-line: no scroll bar
    CTL_EDIT_STYLE_MULTILINE = 0x80000,        // several lines; newline is kept
    CTL_EDIT_STYLE_MULTIWORD = 0x100000,       // whitespace only as one space between words
    CTL_EDIT_STYLE_NO_NEWLINE = 0x200000,      // newline is refused
    CTL_EDIT_STYLE_NO_WHITESPACE = 0x400000,   // whitespace is refused
    CTL_EDIT_STYLE_NUMERIC = 0x800000,         // digits pass the filter
    CTL_EDIT_STYLE_PASSWORD = 0x1000000,       // shown as stars, no copy or cut, Caps Lock indicator
    CTL_EDIT_STYLE_KEEP_SELECTION = 0x2000000, // focus changes keep the selection
};
enum : uint32_t {
    CTL_EDIT_NOTIFY_CHANGE = 6, // the user changed the text, or a composition was dropped
    CTL_EDIT_NOTIFY_FOCUS_GAINED = 7,
    CTL_EDIT_NOTIFY_FOCUS_LOST = 8,
    CTL_EDIT_NOTIFY_ENTER = 9, // Enter or keypad Enter
    CTL_EDIT_NOTIFY_ESCAPE = 10,
    CTL_EDIT_NOTIFY_TAB = 11,
};
// Child codes of the edit.
enum : int32_t {
    CTL_EDIT_CHILD_SCROLL = 0,   // multi-line only
    CTL_EDIT_CHILD_IME_CAND = 1, // the input method's candidate window
    CTL_EDIT_CHILD_IME_READING = 2,
    CTL_EDIT_CHILD_CAPS_LOCK = 3, // password edits
};
// Content kinds the edit asks itself to draw (layer in the command).
enum : uint32_t {
    CTL_EDIT_KIND_BACKGROUND = 0,
    CTL_EDIT_KIND_CARET = 1,
    CTL_EDIT_KIND_MARKER = 2,      // + marker value (1, 8 and 9 have colours)
    CTL_EDIT_KIND_CLAUSE = 5,      // + clause attribute (0 to 4)
    CTL_EDIT_KIND_IME_STATUS = 12, // drawn only by a skin
    CTL_EDIT_KIND_SELECTION = 13,
};
struct CtlEditSelection { // message 77
    uint32_t cursorIndex;
    uint32_t selectionTermIndex;
};
struct CtlEditMarkers { // message 73: one value per character from the start; count 0 clears
    uint32_t count;
    const uint32_t* values;
};
struct CtlEditCapsLock { // message 80's answer: a null createParam shows no indicator
    void* createParam;
    FrameProc frameProc; // added above CtlTextProc when not null
};
struct CtlEditChildProcs { // message 81's answer, preset to the defaults
    FrameProc candidateProc;
    FrameProc readingProc;
    FrameProc scrollProc;
};
struct CtlEditClause { // a composition clause (message 29's runs)
    uint32_t start, end;
    uint32_t attribute; // 0 input, 1 target converted, 2 converted, 3 target not converted, 4 error
};
static_assert(sizeof(CtlEditClause) == 12);
// Messages: 70 read-only flag (uint32_t* out); 71 text into the caller's buffer (value:
// its size in characters); 72 length (uint32_t* out); 73 markers (CtlEditMarkers*); 74
// maximum count with the terminator; 75 read-only; 76 coded hint (null clears); 77
// selection (CtlEditSelection*); 78 text; 79 draw the text (FrameMsgText, sent to itself);
// 80 Caps Lock indicator (CtlEditCapsLock* out); 81 child procedures (CtlEditChildProcs* out).
int32_t CtlEditProc(const FrameMsgHdr* hdr, void* msg, void* result);
uint32_t CtlEditIsReadOnly(uint32_t frameId);
void CtlEditGetText(uint32_t frameId, char16_t* text, uint32_t maxChars);
uint32_t CtlEditGetTextLength(uint32_t frameId);
void CtlEditSetSelection(uint32_t frameId, uint32_t cursorIndex, uint32_t selectionTermIndex);
void CtlEditSetText(uint32_t frameId, const char16_t* text);

// ---- list control -------------------------------------------------------------------------------
// Rows of cells in columns whose widths are fractions of the list's width, with an
// optional header row, one selected row, hover tracking, a vertical scroll bar (child 0)
// and optional drawing by the owner. Rows have the height of their tallest cell; only
// the rows that fit are laid out and drawn. createParam: a CtlListCreate or null (one
// column of the whole width).
enum : uint32_t {
    CTL_LIST_STYLE_HEADER = 0x2000,         // row 0 is a header row from the create record; never scrolled
    CTL_LIST_STYLE_SCROLL_LEFT = 0x4000,    // the scroll bar on the left
    CTL_LIST_STYLE_NO_SELECT = 0x8000,      // selecting does nothing and notifies nothing
    CTL_LIST_STYLE_ORIGIN_BOTTOM = 0x10000, // rows placed from the bottom up (not with a header)
    CTL_LIST_STYLE_OWNER_DRAW = 0x20000,    // the parent draws and measures the cells
    CTL_LIST_STYLE_SCROLL_ALWAYS = 0x40000, // the scroll bar shows even when everything fits
};
constexpr uint32_t CTL_LIST_INDEX_HEADER = 0; // the header row under CTL_LIST_STYLE_HEADER
enum : uint32_t {
    CTL_LIST_NOTIFY_DOUBLE_CLICK = 6,  // CtlListNotifyPoint
    CTL_LIST_NOTIFY_ROW_REMOVED = 7,   // the row index, before its cells are freed
    CTL_LIST_NOTIFY_CLICK = 8,         // CtlListNotifyClick
    CTL_LIST_NOTIFY_DRAW_CELL = 9,     // CtlListNotifyDrawCell (owner draw)
    CTL_LIST_NOTIFY_ACTIVATE = 10,     // CtlListNotifyActivate
    CTL_LIST_NOTIFY_MEASURE_CELL = 11, // CtlListNotifyMeasureCell (owner draw)
    CTL_LIST_NOTIFY_DRAG_END = 12,     // CtlListNotifyDrag, for frame messages 36, 37, 38 and 40
    CTL_LIST_NOTIFY_DRAG_MOVE = 13,
    CTL_LIST_NOTIFY_DROP = 14,
    CTL_LIST_NOTIFY_DRAG_OVER = 15,
    CTL_LIST_NOTIFY_ACTIVATE2 = 16,   // CtlListNotifyActivate (right button)
    CTL_LIST_NOTIFY_SELECT = 17,      // the selected row, also when it did not change
    CTL_LIST_NOTIFY_HOVER_ENTER = 18, // CtlListNotifyHover
    CTL_LIST_NOTIFY_HOVER_LEAVE = 19,
};
// One cell of messages 70 (in), 76 (read) and 85 (change); 13 words.
struct CtlListItem {
    enum : uint32_t {
        FIELD_DATA = 0x1,
        FIELD_FORMAT = 0x2,
        FIELD_IMAGES = 0x4,
        FIELD_INDEX = 0x8, // message 70: insert at index
        FIELD_VALUE = 0x10,
        FIELD_TEXT = 0x20,  // a coded string, decoded in the background
        FIELD_COLOR = 0x40, // colour and font flags: the text is drawn with them directly
    };
    enum : uint32_t {
        FORMAT_HEADER = 0x1,      // a header cell: not selectable, drawn with message 90
        FORMAT_SINGLE_LINE = 0x2, // laid out on one line
    };
    uint32_t fieldMask;
    uint32_t dataBytes;
    void* data;
    uint32_t format;
    uint32_t imageCount;
    uint32_t* images; // image-list indices
    uint32_t index;   // row (-1: the selection, messages 76 and 85)
    uint32_t column;
    uint32_t value;
    uint32_t textChars;   // message 76: the text buffer's size in characters
    const char16_t* text; // 70 and 85: the coded text; 76: the caller's buffer, written
    uint32_t color;
    uint32_t fontFlags;
};
// Message 78's answer, asked of a skin above the list (zero by default).
struct CtlListMetrics {
    FrameProc scrollProc; // appended to the scroll bar's chain when the bar is created
    float leftBorder, topBorder, rightBorder, bottomBorder;
    float rowGap, columnGap;
};
struct CtlListCreate {
    uint32_t columns;
    const float* widths;            // columns - 1 fractions; the last column takes the rest of 1
    const CtlListItem* headerItems; // one per column, under CTL_LIST_STYLE_HEADER
};
struct CtlListCellIndex { // message 73; -1: every row or column
    int32_t row, column;
};
struct CtlListHit { // message 75: in the point, out the row and column ({-1, -1} outside)
    FrameVec2 point;
    int32_t row, column;
};
struct CtlListActivate { // messages 81 and 83
    int32_t row;         // -1: the selection
    uint32_t reserved;
    FrameVec2 point;
};
struct CtlListMoveRow { // message 82
    uint32_t srcIndex, dstIndex;
};
// Notification records; points are in the parent's coordinates unless named otherwise.
struct CtlListNotifyPoint {
    int32_t row, column;
    FrameVec2 point;
};
struct CtlListNotifyClick {
    int32_t row, column;
    uint32_t value;
    FrameVec2 point, cellPoint, cellSize;
    uint32_t buttonState, modifiers;
};
struct CtlListNotifyDrawCell {
    int32_t row, column;
    float rect[4]; // the cell's own {0, 0, width, row height}
    FrameVec2 pos; // where the cell lies in the list's client area
    // The parent draws the cell at pos in the list's client area with the frame's content
    // calls on the list (layer 6) and adds the references it gets (modelOut) here; the list
    // keeps them and shows them again on later paints until the cell is forgotten.
    TArray<HGrModel>* models;
};
struct CtlListNotifyActivate {
    int32_t row;
    FrameVec2 point;
};
struct CtlListNotifyMeasureCell {
    int32_t row, column;
    float maxWidth, maxHeight;
    FrameVec2* size; // {0, 0} before; the parent writes the cell's size
};
struct CtlListNotifyDrag {
    int32_t row;
    uint32_t value;
    FrameVec2 point, cellPoint;
};
struct CtlListNotifyHover {
    int32_t row, column;
    uint32_t value;
    FrameVec2 point, cellPoint;
};
// Messages: 70 insert a row (CtlListItem per column); 71 clear but the header; 72 remove
// a row (-1: the selection); 73 forget cells (CtlListCellIndex*); 74 find (CtlListItem*
// pattern, row into its index); 75 hit test (CtlListHit*); 76 read a cell; 77 row count,
// 79 first row, 80 selection (result words); 81 activate, 83 secondary activate
// (CtlListActivate*); 82 move a row (CtlListMoveRow*); 84 image list; 85 change a cell;
// 86 scroll to a row; 87 a scroll bar class; 88 select without notification. Sent to
// itself: 78 metrics; 89, 90 and 91 draw a cell's text (FrameMsgText: plain, header cell,
// selected row).
int32_t CtlListProc(const FrameMsgHdr* hdr, void* msg, void* result);

// ---- drop-down list -----------------------------------------------------------------------------
// Shows the selected item of a list of coded strings and opens a popup list (child
// CTL_LIST, a list control) below itself, or above when there is no room below, to choose
// another. createParam: coded strings one after the other, each with its terminator,
// ended by an empty one; or null. Under CTL_STYLE_TABSTOP an open popup takes every key
// of the frame and typing finds an item by the start of its text.
enum : uint32_t {
    CTL_DROPLIST_STYLE_SINGLE_LINE = 0x2000, // the popup's rows on one line each
};
constexpr int32_t CTL_LIST = 0;                   // the child code of the popup list
constexpr uint32_t CTL_DROPLIST_INDEX_NULL = ~0u; // no selection
enum : uint32_t {
    CTL_DROPLIST_NOTIFY_SELECT = 6, // the user chose another item (notifyData: its index)
    CTL_DROPLIST_NOTIFY_CLOSED = 7,
    CTL_DROPLIST_NOTIFY_OPENED = 8,
};
// Nonzero when item A belongs before item B.
typedef int32_t (*CtlDropListSortFunc)(const char16_t* textA, uint32_t valueA, const char16_t* textB, uint32_t valueB);
struct CtlDropListAdd { // messages 70 and 71
    const char16_t* text;
    uint32_t value;
};
struct CtlDropListText { // message 77
    uint32_t index;
    char16_t* buffer;
    uint32_t maxChars;
};
struct CtlDropListValue { // messages 78 (value out) and 83 (index -1: the last item)
    uint32_t index;
    uint32_t value;
};
// Message 75's answer, asked of a skin (zeroed before): the popup's class and offsets.
struct CtlDropListPopup {
    FrameProc popupProc; // null: a black list
    float leftOffset, widthOffset, lowerOffset, upperOffset;
};
// Messages: 70 add an item, 71 add a caption (CtlDropListAdd*); 72 clear; 73 close; 74 count
// and 76 selection (uint32_t* in msg); 77 an item's decoded text; 78 an item's value; 79
// open; 80 list extent (const float*); 81 select without notification (-1: the last);
// 82 sort function (or null); 83 set a value. Sent to itself: 75 popup record; 84 draw the
// selected text (FrameMsgText).
int32_t CtlDropListProc(const FrameMsgHdr* hdr, void* msg, void* result);
void CtlDropListAddItem(uint32_t frameId, const char16_t* text, uint32_t value);
void CtlDropListAddCaption(uint32_t frameId, const char16_t* text, uint32_t value);
uint32_t CtlDropListGetCount(uint32_t frameId);
uint32_t CtlDropListGetSelection(uint32_t frameId); // CTL_DROPLIST_INDEX_NULL: none
void CtlDropListGetItemText(uint32_t frameId, uint32_t index, char16_t* buffer, uint32_t maxChars);
uint32_t CtlDropListGetItemValue(uint32_t frameId, uint32_t index);
void CtlDropListSetItemValue(uint32_t frameId, uint32_t index, uint32_t value);
bool CtlDropListIsOpen(uint32_t frameId);
void CtlDropListSetListExtent(uint32_t frameId, float extent);
// The first item holding the value, or CTL_DROPLIST_INDEX_NULL.
uint32_t CtlDropListFindValue(uint32_t frameId, uint32_t value);
// Selects the first item holding the value without notifying (message 81); false when no item holds it.
bool CtlDropListSelectValue(uint32_t frameId, uint32_t value);
// The selected item's value; false, with value untouched, when nothing is selected.
bool CtlDropListGetSelectedValue(uint32_t frameId, uint32_t* value);

// ---- input-method candidate and reading windows -------------------------------------------------
// The edit's children 1 and 2 while the input method composes: the candidate list, whose
// clicks become input-method commands, and the reading string. Each takes its record
// (FrameMsgImeCandidates, FrameMsgImeReading) as message 70.
constexpr int32_t CHILD_CANDIDATE_FIRST = 2; // child codes of the candidate slots
constexpr int32_t CHILD_CANDIDATE_TERM = 12;
enum : int32_t {
    CTL_IMECAND_CHILD_NEXT = 0, // ">"
    CTL_IMECAND_CHILD_PREV = 1, // "<"
    CTL_IMECAND_CHILD_SCROLL = 13,
    CTL_IMECAND_CHILD_COUNTER = 14, // "page/pages"
};
struct CtlImeCandWindow { // message 71's answer, preset to the defaults
    FrameProc nextProc, prevProc, slotProc, scrollProc, counterProc;
    float gapAfterPrev, gapAfterScroll, gapAfterCounter;
    float labelWidth, verticalMinWidth, verticalLabelWidth;
};
// Messages: 70 the candidate list (FrameMsgImeCandidates*); 71 the window record
// (CtlImeCandWindow* out, sent to itself).
int32_t CtlImeCandProc(const FrameMsgHdr* hdr, void* msg, void* result);
// Messages: 70 the reading strings (FrameMsgImeReading*); 71 draw a string (FrameMsgText,
// sent to itself). Content kinds: 0 background, 1 the selected string's highlight.
int32_t CtlImeReadingProc(const FrameMsgHdr* hdr, void* msg, void* result);

// ---- auto-complete edit -------------------------------------------------------------------------
// An edit that proposes the owner's candidate texts beginning with what the user typed
// (ASCII case ignored) in a popup list under it, completes the first into the edit with
// the completed tail selected, and walks them with Up and Down. Base: CtlEditProc.
constexpr uint32_t CTL_EDIT_STYLE_SUGGEST_EMPTY = 0x4000000; // the popup opens on focus and for an empty text
constexpr int32_t CHILD_CANDIDATE_LIST = 0;                  // the popup
struct CtlEditAutoCompleteCandidates {                       // message 82
    const char16_t* texts; // each zero-terminated, one after another; empty ones are skipped
    uintptr_t unused;
    uint32_t totalChars; // nothing at or past it is read
};
struct CtlEditAutoCompleteList { // message 83's answer, preset to the defaults
    FrameProc itemProc, listProc;
    float leftInset, rightExtension, gapAbove, gapBelow, maxHeight;
};
// Messages: 82 replace the candidates (CtlEditAutoCompleteCandidates*); 83 the popup's
// record (CtlEditAutoCompleteList* out, sent to itself).
int32_t CtlEditAutoCompleteProc(const FrameMsgHdr* hdr, void* msg, void* result);

// ---- 3-D model control --------------------------------------------------------------------------
// One animated model in a frame, lit by one light of its own and seen from an eye placed
// by the owner (a character or item preview). The frame needs a 3-D view of its own
// (FRAME_STYLE_MOUSE_NORMALIZED); the control draws it when the frame system sends
// message 49, with a field of view of 30 degrees and a far distance of 1000, and its
// layout places the frame's children. Nothing is drawn while the control lacks a model
// or a light (a report) or while its model gives nothing to draw; a model file that is
// missing or bad is logged and shows the model layer's placeholder. createParam: unused.
struct Ctl3dModelLight {      // message 71
    uint32_t secondaryColor;  // RGB bytes
    float secondaryIntensity; //
    float direction[3];       // the way the light shines
    uint32_t color;           // RGB bytes
    float intensity;          // both intensities 0: no light
};
static_assert(sizeof(Ctl3dModelLight) == 7 * 4);
struct Ctl3dModelModel { // message 73
    const char16_t* fileName;
};
struct Ctl3dModelSequence { // message 74
    uint32_t playFlags;     // MODEL_PLAY_*
    uint32_t sequenceId;
};
// A root class. Messages: 70 the eye and 75 the target (const float[3]); 71 the light;
// 73 a new model from its file (eye, target and light stay); 74 plays a sequence.
int32_t Ctl3dModelProc(const FrameMsgHdr* hdr, void* msg, void* result);
void Ctl3dModelSetEye(uint32_t frameId, const float eye[3]);
void Ctl3dModelSetLight(uint32_t frameId, const Ctl3dModelLight& light);
void Ctl3dModelSetModel(uint32_t frameId, const char16_t* fileName);
void Ctl3dModelPlaySequence(uint32_t frameId, uint32_t sequenceId, uint32_t playFlags);

// ---- drag-a-model control -----------------------------------------------------------------------
// One graphics model shown in content layer 4: the class of the drag frame
// (FrameCreateDragFrame). It takes no pointer input, so what lies beneath it keeps the
// mouse. createParam: the address of an HGrModel handle, or null; the control holds a
// reference of its own (none for a null handle) and the caller keeps its own.
// Message 70: the address of an HGrModel handle: shows that model instead (a null
// handle shows nothing). A root class that passes nothing on.
int32_t CtlDragModelProc(const FrameMsgHdr* hdr, void* msg, void* result);

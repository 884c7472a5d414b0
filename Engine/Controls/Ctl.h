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
// Messages: 70 decode again (filter flag); 73 decoded text and 74 coded text into a
// TArray<char16_t> (result); 75 anchor colour; 76 anchor font flags; 77 anchor hover
// colour; 78 text colour; 79 filter flag; 80 font flags; 82 coded text.
int32_t CtlTextMlProc(const FrameMsgHdr* hdr, void* msg, void* result);
void CtlTextMlSetCodedText(uint32_t frameId, const char16_t* codedText);
void CtlTextMlGetDecodedText(uint32_t frameId, TArray<char16_t>* decodedText);
void CtlTextMlGetCodedText(uint32_t frameId, TArray<char16_t>* codedText);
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

// Frame: the frame system's face: the retained tree of user-interface frames.
//
// A frame is known to everybody outside by its 32-bit id (0 never names a frame; the
// root is 1). A frame has no behaviour of its own: its classes, a chain of frame
// procedures, answer the numbered messages sent to it. Everything runs on the game
// thread and dispatch is re-entrant: a procedure may create, destroy, send, notify
// and broadcast while it runs, so code that keeps using a frame after such a call
// checks FrameIsValid again. An id is never reused within the frame time in which
// its frame died, so a stale id fails FrameIsValid instead of naming a new frame.
#pragma once

#include <cstdint>

typedef struct HGrDeviceTag* HGrDevice;
typedef struct HGrFontTag* HGrFont;
typedef struct HGrModelTag* HGrModel;
typedef struct HGrTextureTag* HGrTexture;
typedef struct HGrMaterialTag* HGrMaterial;
typedef struct HFrameImageListTag* HFrameImageList;
struct ImgDims;
struct GrImageRect;
template <class T>
class TArray;

// ---- messages ---------------------------------------------------------------------------
// A procedure's header, built anew for every call.
struct FrameMsgHdr {
    uint32_t frameId; // 0 for messages 4, 5 and 6
    uint32_t msgId;
    void** param;      // this class's instance slot (null for 4, 5 and 6)
    uint32_t styles;   // the frame's styles at the time of the call
    uint32_t flags;    // the class entry's flags
    uint32_t reserved; // the class's index in the chain (FrameDefProc goes below it)
};
// A frame procedure: msg is the message's record or a small value, result where an
// answer goes (null for most messages).
typedef int32_t (*FrameProc)(const FrameMsgHdr* hdr, void* msg, void* result);

constexpr uint32_t CLASS_FLAG_DISPATCHABLE = 0x80000000; // the frame system's; other bits are the class's
constexpr uint32_t FRAME_MSG_EX = 70;                    // first message id of controls and windows
constexpr uint32_t FRAME_NOTIFY_EX = 6;                  // first notification id of controls and windows

// System message ids.
enum : uint32_t {
    FRAME_MSG_CONTENT = 1,
    FRAME_MSG_ACTIVATE = 2,
    FRAME_MSG_KEY = 3,
    FRAME_MSG_GET_CLASS = 4,
    FRAME_MSG_CLASS_REGISTER = 5,
    FRAME_MSG_CLASS_UNREGISTER = 6,
    FRAME_MSG_CLOSE = 7,
    FRAME_MSG_PAINT = 8,
    FRAME_MSG_CREATE = 9,
    FRAME_MSG_CREATED = 10,
    FRAME_MSG_DESTROY = 11,
    FRAME_MSG_ENABLE = 12,
    FRAME_MSG_GAMEPAD_EVENT_A = 13,
    FRAME_MSG_GAMEPAD_EVENT_B = 14,
    FRAME_MSG_GAMEPAD_ACTION = 15,
    FRAME_MSG_GAMEPAD_INPUT = 16,
    FRAME_MSG_GAMEPAD_BUTTON_DOWN = 17,
    FRAME_MSG_GAMEPAD_BUTTON_UP = 18,
    FRAME_MSG_GET_BORDER = 19,
    FRAME_MSG_HIT_TEST_CLIENT = 20,
    FRAME_MSG_HIT_TEST = 21,
    FRAME_MSG_IME_CANDIDATE_CHANGE = 22,
    FRAME_MSG_IME_CANDIDATE_CLOSE = 23,
    FRAME_MSG_IME_CANDIDATE_OPEN = 24,
    FRAME_MSG_IME_MODE = 25,
    FRAME_MSG_IME_READING_CLOSE = 26,
    FRAME_MSG_IME_READING = 27,
    FRAME_MSG_IME_CURSOR = 28,
    FRAME_MSG_IME_COMPOSITION = 29,
    FRAME_MSG_KEY_COMMAND = 30,
    FRAME_MSG_FOCUS = 31,
    FRAME_MSG_KEY_RELEASE = 32,
    FRAME_MSG_OPACITY = 33,
    FRAME_MSG_MOUSE_DOWN = 34,
    FRAME_MSG_MOUSE_HOVER = 35,
    FRAME_MSG_DRAG_END = 36,
    FRAME_MSG_DRAG_MOVE = 37,
    FRAME_MSG_DROP = 38,
    FRAME_MSG_DRAG_TARGET = 39,
    FRAME_MSG_DRAG_OVER = 40,
    FRAME_MSG_NONCLIENT = 41,
    FRAME_MSG_MOUSE_MOVE = 42,
    FRAME_MSG_MOUSE_MOTION = 43,
    FRAME_MSG_MOUSE_UP = 44,
    FRAME_MSG_MOUSE_WHEEL = 45,
    FRAME_MSG_NOTIFY = 46,
    FRAME_MSG_NOTIFY_SELF = 47,
    FRAME_MSG_MOVE = 48,
    FRAME_MSG_VIEWPORT = 49,
    FRAME_MSG_SHOW = 50,
    FRAME_MSG_SIZE = 51,
    FRAME_MSG_CALC_SIZE = 52,
    FRAME_MSG_TEXT_STYLE = 53,
    FRAME_MSG_TEXT_DECODED = 54,
    FRAME_MSG_TIMER = 55,
    FRAME_MSG_NC_MOVE_BEGIN = 56,
    FRAME_MSG_NC_MOVE_END = 57,
    FRAME_MSG_NC_SIZE_BEGIN = 58,
    FRAME_MSG_NC_SIZE_END = 59,
    FRAME_MSG_UPDATE = 60,
    FRAME_MSG_TICK = 61,
    FRAME_MSG_INPUT_MODE = 62,
    FRAME_MSG_KEY_REMAP = 63,
    FRAME_MSG_LANGUAGE = 64,
    FRAME_MSG_POINTER_FOCUS = 65,
    FRAME_MSG_SERVER = 66,
    FRAME_MSG_RENDERED = 67,
    FRAME_MSG_FRAME_END = 68,
    FRAME_MSG_SCALE = 69,
};

// Internal notification ids (FrameNotifyParent serves FRAME_NOTIFY_EX and up).
enum : uint32_t {
    FRAME_NOTIFY_CLOSE = 1,   // notifyParam: the close result word
    FRAME_NOTIFY_CREATE = 2,  // after creation
    FRAME_NOTIFY_DESTROY = 3, // destruction begins
    FRAME_NOTIFY_RESIZE = 4,  // the size request changed
    FRAME_NOTIFY_CLICK = 5,   // a button went down on the frame
};

// Message 4: a new class is asked for its base (answers preset: null, 0, createParam).
struct FrameMsgGetClass {
    uint32_t parentId;
    uint32_t* styles; // the new frame's style word; a class may OR bits into it
    void* createParam;
    FrameProc* baseProc;
    uint32_t* baseFlags;
    void** baseParam;
};
// Messages 46 and 47.
struct FrameMsgNotify {
    uint32_t childId;
    int32_t childCode;
    uint32_t notifyId;
    void* notifyData;
    void* notifyParam;
    uint32_t handled; // the frame's own chain sets it to keep the notification from the parent
};
// Message 60.
struct FrameMsgUpdate {
    float smoothedElapsed; // seconds
    float rawElapsed;
    uint32_t* param; // the render event's parameter
};
// Message 61.
struct FrameMsgTick {
    float smoothedElapsed;
    float rawElapsed;
};
// Message 62.
struct FrameMsgInputMode {
    uint32_t oldMode;
    uint32_t newMode;
};
// Message 64.
struct FrameMsgLanguage {
    uint32_t fontSet;
    uint32_t flag; // bit 1 of the caller's flags
};
// Message 65.
struct FrameMsgPointerFocus {
    uint32_t newFrameId;
    uint32_t oldFrameId;
};
// Message 66: a posted message (event 35).
struct FrameMsgServer {
    uint32_t code;
    uintptr_t source;
    uint32_t bytes;
    const void* payload;
};
// Message 67.
struct FrameMsgRendered {
    float renderElapsed; // at most 1
};
// Message 55.
struct FrameMsgTimer {
    uint32_t code;
    float elapsed;
};
// The record of FrameSendTextMessage.
struct FrameMsgText {
    const char16_t* text;
    uint32_t maxChars;
    float rect[4];
    uint32_t layoutFlags;
    uint32_t fontFlags;
    uintptr_t extra;
    const void* params;
    const void* models;
};

// ---- state and styles -------------------------------------------------------------------
enum : uint32_t {
    FRAME_STATE_SCROLLED = 0x1,
    FRAME_STATE_CLIPPED = 0x2,
    FRAME_STATE_CREATED = 0x4,
    FRAME_STATE_DESTROYING = 0x8,
    FRAME_STATE_DISABLED = 0x10,
    FRAME_STATE_FOCUS = 0x20,
    FRAME_STATE_HOVER = 0x40,
    FRAME_STATE_DRAG_TARGET = 0x80,
    FRAME_STATE_INITIAL = 0x100,
    FRAME_STATE_HIDDEN = 0x200,
    FRAME_STATE_CUSTOM_OPACITY = 0x400,
    FRAME_STATE_LAID_OUT = 0x800,
    FRAME_STATE_NO_VIEWPORT = 0x1000,
    FRAME_STATE_RECT_DIRTY = 0x2000,
    FRAME_STATE_DRAWN = 0x4000,
    FRAME_STATE_NC_MOVING = 0x8000,
    FRAME_STATE_NC_SIZING = 0x10000,
    FRAME_STATE_FADED = 0x20000,
    FRAME_STATE_HIDDEN_MASK = 0x20202, // any of them: hidden by itself
};
enum : uint32_t {
    FRAME_STYLE_HIDDEN = 0x1,
    FRAME_STYLE_DISABLED = 0x2,
    FRAME_STYLE_EPHEMERAL = 0x8,
    FRAME_STYLE_MODAL = 0x10,
    FRAME_STYLE_POPUP = 0x20,
    FRAME_STYLE_MOUSE_NORMALIZED = 0x40,
    FRAME_STYLE_FILL_PARENT = 0x80,
    FRAME_STYLE_OVERLAY = 0x400,
    FRAME_STYLE_TOP_LEVEL = 0x420, // enabled-ness and layout stop here
};

// ---- frames -------------------------------------------------------------------------------
// A new frame under parentId (0: the root); its chain is built from frameProc by
// asking each procedure for its base. Never fails.
uint32_t FrameCreate(uint32_t parentId, uint32_t styles, int32_t childCode, FrameProc frameProc, void* createParam,
                     const char16_t* controlName);
// Destroys the frame, its children first (last child first).
void FrameDestroy(uint32_t frameId);
// Destroys the frame's children, last first; the frame stays.
void FrameDestroyChildren(uint32_t frameId);
// Asks the frame (message 7), then its parent (notification 1), whether to keep it;
// destroys it otherwise.
void FrameClose(uint32_t frameId);
bool FrameIsValid(uint32_t frameId);                       // any value, 0 included
bool FrameIsDestroying(uint32_t frameId);                  // destruction has begun
void FrameEnable(uint32_t frameId, int enable);            // message 12 on a change
bool FrameIsEnabled(uint32_t frameId);                     // the frame's own bit
bool FrameIsEnabledInTree(uint32_t frameId);               // up to the first top-level frame
void FrameShow(uint32_t frameId, int show);                // message 50 on a change
bool FrameIsShown(uint32_t frameId);                       // the frame's own bit
bool FrameIsVisible(uint32_t frameId);                     // neither it nor an ancestor hidden
bool FrameHasFocus(uint32_t frameId);                      // keyboard focus
bool FrameHasMouseFocus(uint32_t frameId);                 // hover
void FrameSetDrawn(uint32_t frameId, int on);              // off: drawn even with the interface hidden
void FrameSetCustomOpacity(uint32_t frameId, int on);      // told its opacity (message 33)
void FrameEnableViewport(uint32_t frameId, int on);        // off: no message 49
uint32_t FrameTestStyles(uint32_t frameId, uint32_t mask); // styles AND mask
int32_t FrameGetCode(uint32_t frameId);                    // the child code given at creation
void FrameSetUserValue(uint32_t frameId, uint32_t value);  // a word the owner keeps on the frame
uint32_t FrameGetUserValue(uint32_t frameId);              // the word set last; 0 at creation
unsigned FrameGetLiveCount();                              // live frames, the root included

// ---- messages, classes and broadcasts ---------------------------------------------------
// Dispatches an application message (70 and up) to the frame's most derived class.
int32_t FrameSendMessage(uint32_t frameId, uint32_t msgId, void* msg, void* result);
// Dispatches an application message with a FrameMsgText record.
int32_t FrameSendTextMessage(uint32_t frameId, uint32_t msgId, const char16_t* text, uint32_t maxChars,
                             const float rect[4], uint32_t layoutFlags, uint32_t fontFlags, uintptr_t extra,
                             const void* params, const void* models);
// Passes a message to the next class down the chain.
int32_t FrameDefProc(const FrameMsgHdr* hdr, void* msg, void* result);
// Messages 47 to the child, then 46 to its parent unless the child handled it.
void FrameNotifyParent(uint32_t childId, uint32_t notifyId, void* notifyData, void* notifyParam);
void FrameSubscribe(uint32_t frameId, uint32_t msgId);   // once per id and frame
void FrameUnsubscribe(uint32_t frameId, uint32_t msgId); // a broadcast under way skips it
// Calls every frame subscribed to the id (70 and up), in subscription order.
void FrameBroadcastMessage(uint32_t msgId, const void* msg, void* result);
// Appends a most derived class; returns its index.
unsigned FrameSubclass(uint32_t frameId, FrameProc proc, uint32_t flags);
// Drops the last class (destroy it first with FrameSetClassProc(..., null, 0)).
void FrameUnsubclass(uint32_t frameId, unsigned index);
// Replaces the class at index (the old one is destroyed, the new one created); null
// leaves a dead entry.
void FrameSetClassProc(uint32_t frameId, unsigned index, FrameProc proc, uint32_t flags);
// Sets and clears the class bits of every entry of proc in the frame's chain.
void FrameSetClassFlags(uint32_t frameId, FrameProc proc, uint32_t set, uint32_t clear);
bool FrameHasClass(uint32_t frameId, FrameProc proc); // proc is in the frame's chain

// ---- the system ---------------------------------------------------------------------------
// Registers the event handlers on the active context and creates the root (id 1).
void FrameInit(HGrDevice device);
// Destroys every frame.
void FrameShutdown();
// Test hook: the frame time's smoothing as FrameInit leaves it, so a run's elapsed times
// do not depend on how many frames came before.
void FrameTestResetElapsed();
// Gamepad input mode: on hides the hardware cursor and stops hovering; off drops the gamepad focus.
void FrameSetGamepadMode(int on);
// Selects the font set (unless flags bit 0) and broadcasts message 64.
void FrameSetLanguage(uint32_t fontSet, uint32_t flags);
// Selects the font scale step, recomputes the UI scale and lays every frame out again.
void FrameSetTextScale(int32_t scale);
int32_t FrameGetTextScale(); // the current font scale step
bool FrameIsAutoTextScale(); // false: nothing turns an automatic scale on

// ---- timers ------------------------------------------------------------------------------
// Message 55 {code, elapsed} once, after seconds of raw frame time (0 fires in the next
// pass); several timers may share a code. Negative or infinite delays are refused.
void FrameSetTimer(uint32_t frameId, uint32_t code, float seconds);
void FrameKillTimer(uint32_t frameId, uint32_t code); // every timer of the frame with that code

// ---- the tree ----------------------------------------------------------------------------
// Relation codes of FrameGetRelative.
enum : uint32_t {
    FRAME_REL_FIRST_DEPTH = 0, // first child in depth order
    FRAME_REL_FIRST = 1,       // first child in creation order
    FRAME_REL_NEXT_DEPTH = 2,  // next sibling in depth order
    FRAME_REL_LAST = 3,        // last child in creation order
    FRAME_REL_PREV_DEPTH = 4,  // previous sibling in depth order
    FRAME_REL_NEXT = 5,        // next sibling in creation order
    FRAME_REL_PREV = 6,        // previous sibling in creation order
    FRAME_REL_LAST_DEPTH = 7,  // last child in depth order
};
uint32_t FrameGetParent(uint32_t frameId);                         // 0 for the root
uint32_t FrameGetChild(uint32_t frameId, int32_t childCode);       // frameId 0: the root
uint32_t FrameGetChildByName(uint32_t frameId, uint32_t nameHash); // StrHashI of the name
// relativeToId is the sibling for codes 2, 4, 5 and 6.
uint32_t FrameGetRelative(uint32_t frameId, uint32_t relation, uint32_t relativeToId);
bool FrameIsAncestor(uint32_t ancestorId, uint32_t frameId); // itself included
// where 0: after the sibling (first when 0); 1: before it (last when 0).
void FrameSetOrder(uint32_t frameId, uint32_t where, uint32_t siblingId);
void FrameSetDepthLayer(uint32_t frameId, int32_t depth); // higher depths draw above their siblings
void FrameActivate(uint32_t frameId);                     // its popup ancestor goes on top

// ---- rectangles ----------------------------------------------------------------------------
// UI units; the origin is the screen's bottom-left corner and y grows upwards.
struct FrameVec2 {
    float x, y;
};
struct FrameRect {
    float left, bottom, right, top;
};
enum : uint32_t {
    FRAME_ANCHOR_FORM = 0x1, // placed by its form (the value at creation)
    FRAME_ANCHOR_LEFT = 0x2,
    FRAME_ANCHOR_BOTTOM = 0x4,
    FRAME_ANCHOR_RIGHT = 0x8,
    FRAME_ANCHOR_TOP = 0x10,
};
enum : uint32_t {
    FRAME_STYLE_PARENT_RELAYOUT = 0x100, // a size change lays the parent out again
    FRAME_STYLE_PARENT_RESIZE = 0x200,   // a size change is also the parent's size request
};
// The anchors and the offsets of the four edges (their meaning follows the anchors).
struct FramePosition {
    uint32_t anchorFlags;
    float left;
    float bottom;
    float right;
    float top;
};
// Message 19's answer is a FrameRect of insets.
struct FrameMsgSize { // 51
    float width, height;
    FrameRect rect; // the frame rectangle relative to the client origin
};
struct FrameMsgMove { // 48
    FrameVec2 pos;    // the bottom-left corner relative to the parent's client origin
    FrameVec2 dims;
    FrameVec2 parentDims;
};
struct FrameMsgCalcSize { // 52
    FrameVec2 maxDims;
    FrameVec2* answer; // (0, 0): no answer
};
struct FrameMsgHitTest { // 21 (frame rectangle) and 20 (client rectangle)
    FrameVec2 point;
    FrameVec2 dims;
    uint32_t* hit;
};

// Stores the anchors and edge offsets and queues the frame for layout.
void FrameSetPosition(uint32_t frameId, const FramePosition* position);
void FrameGetPosition(uint32_t frameId, FramePosition* position); // the anchors and offsets as stored
// pos: the bottom-left corner relative to the parent's client origin.
void FrameMoveAnchored(uint32_t frameId, FrameVec2 pos, FrameVec2 size, uint32_t anchorFlags);
void FrameMove(uint32_t frameId, FrameVec2 pos, FrameVec2 size); // anchors LEFT and BOTTOM
void FrameSetPos(uint32_t frameId, FrameVec2 pos);               // keeps the size
void FrameSetSize(uint32_t frameId, FrameVec2 dims);             // a negative value counts as 1
void FrameSetWidth(uint32_t frameId, float width);               // keeps the height
void FrameSetHeight(uint32_t frameId, float height);             // keeps the width
void FrameSetMinSize(uint32_t frameId, FrameVec2 dims);          // 0..65535; 0: the form's
void FrameSetMaxSize(uint32_t frameId, FrameVec2 dims);          // 0..65535; 0: none
// Shifts the children by the offset (whole units); the frame itself stays.
void FrameSetScrollOffset(uint32_t frameId, FrameVec2 offset);
void FrameInvalidateLayout(uint32_t frameId); // laid out again in the next pass
// The size wish changed: the parent hears notification 4 and may resize or lay out again.
void FrameRequestResize(uint32_t frameId);
FrameRect FrameGetBorder(uint32_t frameId);      // the insets message 19 answers; 0 unanswered
FrameRect FrameGetVisibleRect(uint32_t frameId); // the frame rectangle clipped by its parents
FrameRect FrameGetClientRect(uint32_t frameId);  // the frame rectangle less its border
FrameRect FrameGetFrameRect(uint32_t frameId);   // in screen UI units, as last laid out
FrameVec2 FrameGetMinSize(uint32_t frameId);     // its own minimum, else the form's
FrameVec2 FrameCalcSize(uint32_t frameId);       // natural size without a limit
// The size the frame asks for within maxDims (message 52, else its layout rules).
FrameVec2 FrameCalcFitDims(uint32_t frameId, FrameVec2 maxDims);
// Each output optional; frameId 0 is the root.
void FrameGetRectInfo(uint32_t frameId, FrameVec2* posInParent, FrameVec2* dims, FrameVec2* parentDims,
                      uint32_t* anchorFlags);
FrameVec2 FrameGetScreenDims(); // the root's size in UI units
// A point of the source's client area in the destination's (0: the root).
void FrameMapPoint(FrameVec2* out, uint32_t srcFrameId, FrameVec2 point, uint32_t dstFrameId);
// A point in -1..1 of the frame's client area in units of it.
void FrameMapNormalizedPoint(FrameVec2* out, uint32_t frameId, FrameVec2 point);
// A point in units of the frame's client area in -1..1 of it.
void FrameUnmapNormalizedPoint(FrameVec2* out, uint32_t frameId, FrameVec2 point);
float FramePixelSize();                             // UI units per screen pixel
float FrameAlignToPixel(float x);                   // up to the next whole pixel
FrameVec2 FrameAlignPoint(FrameVec2 p);             // each coordinate to the nearest pixel
FrameRect FrameAlignRect(const FrameRect& r);       // each edge up to the next pixel
FrameRect FrameSnapRectOutward(const FrameRect& r); // to whole pixels, never smaller
// A perspective projection with the client area's aspect (flags: fov given for 4:3).
void FrameSetPerspective(uint32_t frameId, float fov, float zFar, uint32_t flags);

// Margins: placement flags, and the caller's sizing request.
enum : uint32_t {
    FRAME_MARGINS_BOTTOM = 0x1,
    FRAME_MARGINS_CENTER = 0x2,
    FRAME_MARGINS_LEFT = 0x4,
    FRAME_MARGINS_RIGHT = 0x8,
    FRAME_MARGINS_TOP = 0x10,
    FRAME_MARGINS_FILL_H = 0x20,
    FRAME_MARGINS_FILL_V = 0x40,
    FRAME_MARGINS_CONSUME_H = 0x80,
    FRAME_MARGINS_CONSUME_V = 0x100,
    FRAME_MARGINS_EDGE_FLAGS = 0x1d,
};
struct FrameMarginsParams {
    enum : uint32_t {
        INPUT_WIDTH = 0x1,
        INPUT_WIDTH_MAX = 0x2,
        INPUT_WIDTH_MIN = 0x4,
        INPUT_HEIGHT = 0x8,
        INPUT_HEIGHT_MAX = 0x10,
        INPUT_HEIGHT_MIN = 0x20,
        INPUT_ILLEGAL_BIT_FIRST = 0x40,
    };
    uint32_t inputMask;
    float width, height;
    float x, y, placedWidth, placedHeight; // on return
};
// Places the frame in the free margins rectangle by the flags and takes its room out of it.
void FrameSetMargins(uint32_t frameId, uint32_t placementFlags, FrameRect* margins, FrameMarginsParams* params);
// As FrameSetMargins without moving the frame; occupiedDims grows by what it would take.
void FrameCalcMargins(uint32_t frameId, uint32_t placementFlags, FrameRect* margins, FrameVec2* occupiedDims,
                      FrameMarginsParams* params);
// Takes x units out of the margins at the flagged edges and counts them as occupied.
void FrameMarginsConsume(float x, uint32_t marginsFlags, FrameRect* margins, FrameVec2* occupiedDims);
// Moves the flagged edges of the margins inwards by x, never past the opposite edge.
void FrameMarginsInset(float x, uint32_t marginsFlags, FrameRect* margins);

// ---- layout rules -------------------------------------------------------------------------
// A rule places one child (by child code) at a side of its frame's client area, at
// the child's natural size; the rules also give the frame a natural size when it has
// none of its own. Without LEFT or RIGHT the child is centred horizontally, without
// BOTTOM or TOP vertically.
enum : uint32_t {
    FRAME_LAYOUT_BOTTOM = 0x40,
    FRAME_LAYOUT_LEFT = 0x100,
    FRAME_LAYOUT_RIGHT = 0x200,
    FRAME_LAYOUT_TOP = 0x400,
    FRAME_LAYOUT_PARENT = 0x800, // placed in the client area (the first rule of a frame gets it)
};
// Appends a rule (siblingCode is kept for rules placed against a sibling, -1: none),
// asks for the frame's resize and queues it for layout.
void FrameAddLayoutRule(uint32_t frameId, int32_t childCode, uint32_t flags, int32_t siblingCode);

// ---- forms ---------------------------------------------------------------------------------
// A form places the children of the frame that opened it by a table of control specs
// measured within a default size. Placement letters of a spec:
enum : uint32_t {
    FRAME_FORM_BOTTOM = 0x1,            // the vertical offset follows the reference's height
    FRAME_FORM_LEFT = 0x2,              // the horizontal offset is kept
    FRAME_FORM_RIGHT = 0x4,             // the horizontal offset follows the reference's width
    FRAME_FORM_TOP = 0x8,               // the vertical offset is kept
    FRAME_FORM_SCREEN = 0x10,           // the reference is the screen, not the parent
    FRAME_FORM_CHILD_CODE = 0x80000000, // the spec names a child code (forms from code)
};
struct FrameFormDims {
    int32_t width, height;
};
// One control of a form from code (values beyond 16 bits are truncated).
struct FrameFormControl {
    int32_t childCode;
    int32_t x, y; // from the form's left and top edges
    int32_t w, h;
    int32_t flags; // FRAME_FORM_ letters
    int32_t minWidth, minHeight;
};
// Loads the forms of a form file (a profile file, one section per form).
void FrameLoadForms(const char16_t* fileName);
// Registers a form from a table (unless one of that name exists) and opens it for the
// frame (0: the root).
void FrameFormCreate(uint32_t frameId, const char16_t* formName, FrameFormDims defSize, unsigned controlCount,
                     const FrameFormControl* controls);
// Opens the form for the frame (0: the root): its children that exist now and match a
// control are placed by the form until they are given a position of their own.
void FrameFormOpen(uint32_t frameId, const char16_t* formName);
// Test hook: forgets every form (forms otherwise live until the process ends).
void FrameFormTestReset();

// ---- fonts and text styles ------------------------------------------------------------
// Fonts are described once at start-up by font set, scale step and font index; the
// engine fonts are built from the descriptions of the current set and step when first
// asked for, and dropped whenever either changes. Heights given out are UI units.
struct FrameFontExtents {
    uint32_t x;
    uint32_t y; // the font height in pixels; never 0
};
// A range of characters one font file supplies: first .. end - 1 (end is the engine's
// termination character).
struct FrameCharRange {
    char16_t first;
    char16_t end;
};
// Describes one font. filenames and charRange hold fileCount entries (a null or empty
// name for a missing file); both are copied. fileCount 0 uses the engine's default font
// at this height. A description that already has files is never replaced.
void FrameFontRegister(uint32_t fontSet, uint32_t scaleStep, uint32_t fontIndex, uint32_t flags,
                       FrameFontExtents extents, uint32_t fileCount, const char16_t* const* filenames,
                       const FrameCharRange* charRange);
void FrameFontSelectSet(uint32_t fontSet); // drops the cached fonts
// Steps below 0 (down to -9) shrink the UI scale by a tenth each and keep the fonts
// of step 0; drops the cached fonts.
void FrameFontSelectScale(int32_t scaleStep);
void FrameFontFlush(); // releases every cached engine font
// The font of a font index: a new reference for the caller (null only when no engine
// font could be made); its flags and height in UI units (each optional).
HGrFont FrameFontGet(uint32_t fontIndex, uint32_t* fontFlags, float* height);
// The UI scale the current font set and scale step ask for (1 for the first set's).
float FrameGetTextScaleFactor();

constexpr int32_t FRAME_TEXT_STYLE_DEFAULT = -1; // the frame's own style
struct FrameTextStyle {
    uint32_t fontIndex;
    uint32_t fontFlags;
    uint32_t color;          // 0xAARRGGBB; alpha 0 marks an unregistered style
    const char16_t* tagName; // the markup tag that selects it (the caller's string)
};
// color's alpha must not be 0; tagName must outlive the registration (or be null).
void FrameTextStyleRegister(int32_t style, uint32_t fontIndex, uint32_t fontFlags, uint32_t color,
                            const char16_t* tagName);
// An unregistered style gives the nearest lower registered one; no styles at all give
// a built-in white style of font 0.
FrameTextStyle FrameTextStyleGet(int32_t style);
int32_t FrameTextStyleFindByTag(const char16_t* tagName); // -1 when no style has it
// Stores the frame's style (a new frame starts with its parent's) and sends it 53.
void FrameSetTextStyle(uint32_t frameId, int32_t style);
int32_t FrameGetTextStyle(uint32_t frameId); // 0 for a frame that never had one
// The height of the font of the frame's text style (0 for the id 0).
float FrameGetFontHeight(uint32_t frameId);
// The height of the style's font; FRAME_TEXT_STYLE_DEFAULT names no style and gives 0.
float FrameTextStyleGetFontHeight(int32_t style);

// ---- text layout -------------------------------------------------------------------------
// Layout flags.
enum : uint32_t {
    FRAME_TEXT_CENTER_H = 0x1,
    FRAME_TEXT_RIGHT = 0x2,
    FRAME_TEXT_CENTER_V = 0x4,
    FRAME_TEXT_BOTTOM = 0x8,
    FRAME_TEXT_SINGLE_LINE = 0x10,
};
// The most lines one layout gives.
constexpr unsigned FRAME_TEXT_MAX_LINES = 1000;
// One laid-out line.
struct FrameTextLine {
    const char16_t* text; // its first character
    uint32_t drawn;       // characters drawn
    uint32_t consumed;    // characters up to the next line's first
    float x0, y0, x1, y1; // y1 - y0 is the font height
};
static_assert(sizeof(FrameTextLine) == 16 + 4 * sizeof(float));
// What a layout reports; an output whose flag is clear or whose pointer is null is skipped.
struct FrameTextParams {
    enum : uint32_t {
        BOUNDS = 0x1,    // the union of the line rectangles (inverted when there is none)
        CHARS = 0x2,     // characters consumed
        LINE_DATA = 0x4, // one record per line appended
        PEN = 0x8,       // in: {x offset of the first line, offset of the upper edge}
                         // out: {end of the last line from x0, y lowered per further line}
    };
    uint32_t flags;
    FrameRect* bounds;
    uint32_t* chars;
    TArray<FrameTextLine>* lineData;
    float* pen;
};
// Lays out up to maxChars characters of text in rect with the frame's style. colour
// alpha 0 takes the style's colour. Either params or models must be given; models
// receives one text model per line (the caller owns them).
void FrameLayoutText(uint32_t frameId, const char16_t* text, uint32_t maxChars, const FrameRect& rect,
                     uint32_t layoutFlags, uint32_t fontFlags, uint32_t color, FrameTextParams* params,
                     TArray<HGrModel>* models);
// The width and height of what the layout covers; (0, 0) when nothing is laid out.
void FrameMeasureText(FrameVec2* out, uint32_t frameId, const char16_t* text, uint32_t maxChars, const FrameRect& rect,
                      uint32_t layoutFlags, uint32_t fontFlags);

// ---- decoding coded strings -----------------------------------------------------------------
// Message 54.
struct FrameMsgTextDecoded {
    uint32_t slot;
    const char16_t* text; // valid during the message
};
// Decodes a coded string (the program's own, or one that passed TextValidateCoded) for
// the owner, which later gets message 54 with the slot. A newer decode for the same
// owner and slot replaces the older one, which never reports; a destroyed owner's
// decodes never report.
void FrameTextDecode(uint32_t ownerId, const char16_t* codedString, uint32_t slot);

// ---- keys ----------------------------------------------------------------------------------
// Key codes are the event layer's (below FRAME_KEYS); keys 0, 1 and 2 are the modifier
// keys, bits 0x1, 0x2 and 0x4 of a modifier mask.
constexpr unsigned FRAME_KEYS = 117;
// Registration flags.
enum : uint32_t {
    FRAME_KEY_PREFERRED = 0x1,  // wins over a registration without it
    FRAME_KEY_NEED_MOD0 = 0x2,  // modifier bit 0x1 required
    FRAME_KEY_ANY_MODS = 0x4,   // any modifiers; loses against a registration without it
    FRAME_KEY_NEED_MOD1 = 0x8,  // modifier bit 0x2 required
    FRAME_KEY_UNFOCUSED = 0x10, // auto-repeats reach it without the focus
    FRAME_KEY_NEED_MOD2 = 0x20, // modifier bit 0x4 required
    FRAME_KEY_SINGLE = 0x40,    // set on every single-key registration
};
// Messages 3 (character), 30 (press: the repeat flag in flags) and 32 (release: the
// release event's words).
struct FrameMsgKey {
    uint32_t key;
    uint32_t flags;
    uint32_t modifiers;
};
// Messages 22 and 24 (input-method candidates): the head words, then the data behind them.
struct FrameMsgImeCandidates {
    uint32_t words[8];
    const void* data;
};
// Message 27 (input-method reading).
struct FrameMsgImeReading {
    uint32_t words[4];
    const void* data;
};
// Message 28 (input-method selection).
struct FrameMsgImeSelection {
    uint32_t words[3];
};
// Message 29 (input-method composition).
struct FrameMsgImeComposition {
    uint32_t words[5];
    const char16_t* text; // valid during the message
    uint32_t chars;       // without a terminator
    const void* runs;     // null when there are none
    uint32_t runCount;
};
// Message 25 (the input mode changed).
struct FrameMsgImeMode {
    uint32_t value;
    uint32_t mode;
};

// ---- content layers ------------------------------------------------------------------------
// A frame draws itself as models in ten layers, drawn in layer order: 0-3 and 9 placed
// in the frame rectangle, 4-8 in the client rectangle; 6 holds text, 7 the caret. Stale
// layers are rebuilt once per render from the frame's paint message (8); models may be
// added to a layer only while it is being rebuilt.
constexpr unsigned FRAME_CONTENT_LAYERS = 10;
constexpr uint32_t FRAME_CONTENT_FRAME_LAYERS = 0x20F;
constexpr uint32_t FRAME_CONTENT_CLIENT_LAYERS = 0x1F0;
enum : uint32_t {
    FRAME_FADE_DESTROY = 0x1,     // destroy the frame when the fade ends
    FRAME_FADE_FOCUS = 0x2,       // give it the keyboard focus when the fade ends
    FRAME_FADE_FROM_SOURCE = 0x4, // jump to the source opacity first
};
// Message 1 (kind 0: the frame system asks for layer 0's background).
struct FrameMsgContent {
    uint32_t kind;
    uint32_t value;
    float rect[4]; // x0, y0, x1, y1
    uint32_t layer;
    HGrModel* modelOut; // may be null
};
// Message 8.
struct FrameMsgPaint {
    uint32_t layers; // the layers being rebuilt
    float width, height;
    FrameRect frameRect;  // (0, 0, width, height)
    FrameRect clientRect; // relative to the frame's origin
    uint32_t clickElement;
    uint32_t trackElement;
};
// Adds models to a layer being rebuilt; the layer takes a reference of its own.
void FrameSetContentModels(uint32_t frameId, unsigned modelCount, const HGrModel* models, uint32_t layer);
// Sends message 1 through the frame's classes.
void FrameContentCommand(uint32_t frameId, uint32_t kind, uint32_t value, const float rect[4], uint32_t layer,
                         HGrModel* modelOut);
// Gives a model of the frame's layers its own transform (the top of the world
// transform); the frame places it composed with its rectangle's placement, now and
// after every move. A transform set straight on a layer model is kept the same way.
void FrameSetContentModelTransform(uint32_t frameId, HGrModel model);
void FrameInvalidateContent(uint32_t frameId);                       // every layer rebuilt in the next render
void FrameInvalidateContentLayers(uint32_t frameId, uint32_t flags); // the layers of the mask
void FrameSetOpacity(uint32_t frameId, float opacity);               // 0 hides the frame and its subtree
float FrameGetOpacity(uint32_t frameId);                             // its own content opacity (0 for the id 0)
// Fades the opacity from where it is (or from sourceOpacity with FRAME_FADE_FROM_SOURCE).
void FrameFadeOpacity(uint32_t frameId, float sourceOpacity, float targetOpacity, float seconds, uint32_t flags);

// Models built for a layer being rebuilt. Rectangles are in the coordinates of the
// layer's rectangle (frame or client) and are snapped to pixels. With modelOut the
// caller gets a reference of its own; else the layer holds the only one.
// A quad of one image of an image list.
void FrameSetContentImage(uint32_t frameId, const float rect[4], HFrameImageList imageList, uint32_t imageIndex,
                          uint32_t layer, HGrModel* modelOut);
// A quad of the material, texture coordinates texPos to texPos + texDims (top left first).
void FrameSetContentMaterial(uint32_t frameId, const float rect[4], HGrMaterial material, FrameVec2 texDims,
                             FrameVec2 texPos, uint32_t layer, HGrModel* modelOut);
// A quad of the srcSize texels at srcPos of an art file of artDims (powers of two, x >= y);
// an empty rect adds nothing.
void FrameSetContentArt(uint32_t frameId, const float rect[4], const char16_t* artFilename, const ImgDims& artDims,
                        FrameVec2 srcPos, FrameVec2 srcSize, uint32_t texOp, uint32_t flags, uint32_t layer,
                        HGrModel* modelOut);
// Nine-slice insets in art texels, drawn one UI unit per texel.
struct FrameSlices {
    float left, top, right, bottom;
};
// The art as a nine-slice grid: the corners keep their size, the edges and the middle stretch.
void FrameSetContentArtSliced(uint32_t frameId, const float rect[4], const FrameSlices& slices,
                              const char16_t* artFilename, const ImgDims& artDims, uint32_t texOp, uint32_t flags,
                              uint32_t layer, HGrModel* modelOut);
// The same with slices of a third of artDims on every side.
void FrameSetContentArtSlicedThirds(uint32_t frameId, const float rect[4], const char16_t* artFilename,
                                    const ImgDims& artDims, uint32_t texOp, uint32_t flags, uint32_t layer,
                                    HGrModel* modelOut);
struct FrameContentOutline {
    uint32_t frameId;
    FrameRect rect;
    uint32_t color;   // ARGB
    uint32_t pattern; // bit i set: texel i of every 32 along an edge has the colour
    uint32_t layer;
    HGrModel* modelOut;
};
// A one-pixel outline of the rect, stippled by the pattern.
void FrameSetContentOutline(const FrameContentOutline& outline);
// Lays the text out with the style (FRAME_TEXT_STYLE_DEFAULT: the frame's) and adds the
// line models to the layer; models, when given, also receive them with references of
// the caller's own.
void FrameSetContentText(uint32_t frameId, const char16_t* text, uint32_t maxChars, const FrameRect& rect,
                         uint32_t layoutFlags, int32_t style, uint32_t fontFlags, uint32_t color,
                         FrameTextParams* params, TArray<HGrModel>* models, uint32_t layer);
// The same from a text record (params and models as FrameTextParams* and
// TArray<HGrModel>*), the frame's style and its colour, in layer 6.
void FrameSetContentTextParams(uint32_t frameId, const FrameMsgText* record);
// The base class of content commands: fills the record's rect in its layer with that
// layer's default colour; other messages go down the chain.
int32_t FrameContentProc(const FrameMsgHdr* hdr, void* msg, void* result);

// ---- drawing -------------------------------------------------------------------------------
// Message 49, to frames with FRAME_STYLE_MOUSE_NORMALIZED (their own 3-D view) unless
// FRAME_STATE_NO_VIEWPORT: draw now, inside the viewport (fractions of the screen).
struct FrameMsgViewport {
    float elapsed;
    float viewport[4]; // x0, y0, x1, y1
};
// Adds 1 to the draw-all count for on, subtracts 1 for off; true while the count is 0
// or more, when every visible frame draws. Below 0 the interface is hidden: only frames
// that cleared FRAME_STATE_DRAWN (the world's views, backgrounds) draw their own content,
// and the children of the others are walked all the same.
bool FrameDrawAllPush(int on);
bool FrameIsDrawAll(); // the draw-all count is 0 or more
// Drops the drawing's cached models and the art textures frames share.
void FrameFreeModels();

// ---- image lists ---------------------------------------------------------------------------
// Images of one size on texture pages of one or two layers, addressed by index. Close
// a list with HandleClose. Texture formats, ops and layer flags are the graphics core's.
// A list whose pages hold one image each; image dims of 1 to 512 each way.
HFrameImageList FrameImageListCreate(unsigned format, uint32_t texOp, uint32_t layerFlags, const ImgDims& imgDims);
// The art file is page 0 of layer 0 and holds imageCount images.
HFrameImageList FrameImageListCreateFromArt(unsigned format, uint32_t texOp, uint32_t layerFlags,
                                            const ImgDims& imgDims, const ImgDims& artDims, const char16_t* artFilename,
                                            unsigned imageCount);
// Adds the second layer of pages; a list has at most two.
void FrameImageListAddLayer(HFrameImageList imgList, unsigned format, uint32_t texOp, uint32_t layerFlags);
uint32_t FrameImageListAllocIndex(HFrameImageList imgList);            // the last index freed first
void FrameImageListFreeIndex(HFrameImageList imgList, uint32_t index); // to be handed out again
// The image's page material (a new handle) and its texture rectangle, half a texel inside.
HGrMaterial FrameImageListGetImage(HFrameImageList imgList, uint32_t index, FrameVec2* texDims, FrameVec2* texPos);
ImgDims FrameImageListGetImageDims(HFrameImageList imgList); // (0, 0) for a bad list
// Blits a texture rectangle into the image at offset; flags bit 1 selects layer 1, bit 0
// blends by the source's alpha.
void FrameImageListSetImage(HFrameImageList imgList, uint32_t index, const ImgDims& offset, HGrTexture srcTexture,
                            const GrImageRect& srcRect, uint32_t filter, uint32_t flags);
// Blits the image-sized rectangle of the texture at srcPos; flags as above.
void FrameImageListBltImage(HFrameImageList imgList, uint32_t index, HGrTexture srcTexture, const ImgDims& srcPos,
                            uint32_t filter, uint32_t flags);
// Copies an image (layer 0 of the source) between lists of equal image dims.
void FrameImageListCopyImage(HFrameImageList dstList, uint32_t dstIndex, HFrameImageList srcList, uint32_t srcIndex,
                             uint32_t flags);
// A new ARGB 8888 texture of the image (its layers in order), power-of-two dims.
HGrTexture FrameImageListCreateImageTexture(HFrameImageList imgList, uint32_t index, FrameVec2* texDims,
                                            FrameVec2* texPos);
// Material flags and sort order of page materials made from now on.
void FrameImageListSetTextureValue(HFrameImageList imgList, uint32_t materialFlags, unsigned sortOrder);

// ---- keyboard focus and key registrations ---------------------------------------------------
void FrameSetFocus(uint32_t frameId); // 0: none; a frame that is not visible is refused
uint32_t FrameGetFocus();             // 0: none
// Whole-program tests: while held, the focused field's caret stays shown instead of
// blinking with the clock, so a screen where nothing moves draws one picture frame after frame.
void FrameHoldCaretForTests(bool hold);
// A single-key registration (flags | FRAME_KEY_SINGLE).
void FrameRegisterKey(uint32_t frameId, uint32_t key, uint32_t flags);
void FrameRegisterAllKeys(uint32_t frameId, uint32_t flags); // replaces the frame's previous one
// Removes the frame's registrations of the key whose flags equal flags (FRAME_KEY_SINGLE aside).
void FrameUnregisterKey(uint32_t frameId, uint32_t key, uint32_t flags);
void FrameUnregisterAllKeys(uint32_t frameId); // its all-keys registration
void FrameUnregisterKeys(uint32_t frameId);    // every registration of the frame
// Replaces the key remap table (count FRAME_KEYS; entry i: the key physical key i stands
// for) and broadcasts message 63. Works before FrameInit too.
int FrameSetKeyRemapTable(unsigned count, const uint32_t* table);
// Copies the table out; count must be FRAME_KEYS.
int FrameGetKeyRemapTable(unsigned count, uint32_t* table);
// From *enumIndex on, the next physical key that stands for key; advances *enumIndex.
bool FrameEnumKeyMapping(uint32_t key, unsigned* enumIndex, uint32_t* osKey);
uint32_t FrameGetInputMode(); // the last input mode the event layer announced
// Test hook: the identity table again.
void FrameKeyResetRemapTable();

// ---- the pointer ----------------------------------------------------------------------------
// Mouse flags (a new frame has LEFT | HOVER). Bit n takes presses of button n, in the
// event layer's numbering of buttons: 0 left, 1 middle, 2 right.
enum : uint32_t {
    FRAME_MOUSE_LEFT = 0x1,   // takes left presses
    FRAME_MOUSE_MIDDLE = 0x2, // middle presses
    FRAME_MOUSE_RIGHT = 0x4,  // right presses
    FRAME_MOUSE_DROP = 0x8,   // a drop target
    FRAME_MOUSE_HOVER = 0x10, // hover and moves
    FRAME_MOUSE_WHEEL = 0x20, // the wheel
};
// Messages 34, 35 (no record: 1 entered, 0 left), 42, 43 (the event's raw point), 44 and 45.
struct FrameMsgMouse {
    uint32_t button; // the wheel's delta for 45
    uint32_t flag;   // the event's low flag bit (a double click)
    FrameVec2 point; // from the client origin; -1..1 of the client for FRAME_STYLE_MOUSE_NORMALIZED
    uint32_t inside; // 1 when the frame is the one under the pointer
    uint32_t buttonState;
    uint32_t modifiers;
};
// Messages 36 (result holds the result itself), 37, 38 and 40 (a target may set *result).
struct FrameMsgDrag {
    FrameVec2 point;
    uint32_t type;
    const void* data;
    int32_t* result;
    uint32_t modifiers;
    uint32_t flag;
};
void FrameSetMouseFlags(uint32_t frameId, uint32_t set, uint32_t clear); // FRAME_MOUSE_ bits
uint32_t FrameGetPointerFocus(); // the hover frame, or the gamepad focus in gamepad mode
// Starts a drag from the source (bytes 0: data is the caller's pointer, else copied);
// flags bit 0: the drag ends when the button goes down rather than up.
void FrameDragStart(uint32_t sourceFrameId, uint32_t button, uint32_t flags, uint32_t type, const void* data,
                    uint32_t bytes);
void FrameDragCancel();        // ends a drag with result 0
uint32_t FrameGetDragSource(); // 0 when no drag runs
// Gives up the window's capture of a held button (not while replaying); every button
// still down is released with message 44 as its up event arrives.
void FrameReleaseButtonCapture(uint32_t button);
uint32_t FrameGetEphemeral(); // the open ephemeral frame (menu), or 0

// ---- cursors -------------------------------------------------------------------------------
// The pointer shows the hover frame's own cursor, system cursor 0 for a hover frame
// without one, and the current system cursor over no frame. Hot spots are texels of
// the 32 x 32 image from its top left.
constexpr uint32_t FRAME_CURSORS = 6;
struct GrPoint;
void FrameSetCursor(uint32_t frameId, uint32_t cursor); // a copy of the system cursor
// The frame's own cursor, from an art file.
void FrameSetCursorArt(uint32_t frameId, const char16_t* artFilename, const GrPoint& hotSpot);
void FrameSetCursorFile(uint32_t frameId, const char16_t* filename); // keeps the hot spot
void FrameSetCursorTexture(uint32_t frameId, HGrTexture texture);    // copies the texture in
void FrameClearCursor(uint32_t frameId);                             // back to system cursor 0
// Replaces the image of one of the FRAME_CURSORS system cursors.
void FrameSetSystemCursorArt(uint32_t cursor, const char16_t* filename, const GrPoint& hotSpot);
void FrameSelectSystemCursor(uint32_t cursor); // the current system cursor
void FrameShowCursor(int show);                // a counter: shown while the shows at least match the hides
// The frame that follows the pointer during drag and drop (at most one); it takes no
// pointer input. dims and grabOffset in UI units.
uint32_t FrameCreateDragFrame(uint32_t styles, FrameProc frameProc, void* createParam, FrameVec2 dims,
                              FrameVec2 grabOffset);
void FrameDestroyDragFrame();            // nothing when there is none
bool FrameIsDragFrame(uint32_t frameId); // it follows the pointer in a drag

// ---- tooltips ------------------------------------------------------------------------------
// When the pointer focus comes to a frame with a tooltip, the tooltip frame is made from
// the procedure and create parameter as a popup under the root and placed beside the
// frame; it goes when the focus leaves. createBytes above 0: the create data is copied.
// Anchor flags pick the point of the frame's rectangle (0x2 left, 0x4 right, else the
// middle; 0x1 bottom, 0x8 top, else the middle); alignment flags put the tooltip's
// matching edge there (0x2 its left, 0x4 its right; 0x1 its bottom, 0x8 its top; else
// its middle); the offset is added last.
constexpr uint32_t FRAME_TIP_ANCHOR_DEFAULT = 12; // the top-right corner
constexpr uint32_t FRAME_TIP_ALIGN_DEFAULT = 3;   // the tooltip's bottom-left corner
// Gives the frame a tooltip made from the procedure (never null) when the pointer comes.
void FrameSetTooltip(uint32_t frameId, uint32_t styles, FrameProc frameProc, void* createParam, uint32_t createBytes);
// Where the tooltip goes beside the frame (the flags and offset as above).
void FrameSetTooltipPlacement(uint32_t frameId, uint32_t anchorFlags, uint32_t alignFlags, FrameVec2 offset);
// Drops the tooltip; a shown one goes at once.
void FrameClearTooltip(uint32_t frameId);
bool FrameHasTooltip(uint32_t frameId); // a procedure is set

// ---- nonclient parts ------------------------------------------------------------------------
// Elements of a frame's nonclient area, as its hit test (message 21) answers them.
enum : uint32_t {
    FRAME_NC_NONE = 0,
    FRAME_NC_CLIENT = 1,
    FRAME_NC_CLOSE = 2,        // released over itself, closes the frame
    FRAME_NC_SIZE_TOPLEFT = 4, // 4 to 11: the resize handles (corners, then edges)
    FRAME_NC_SIZE_LEFT = 11,
    FRAME_NC_MOVE = 12, // the bar that moves the frame
};
// Message 41: the left button's element and the element under the pointer changed;
// changed has bit e set for every element whose state changed.
struct FrameMsgNonclient {
    uint32_t clickElement;
    uint32_t trackElement;
    uint32_t changed;
    uint32_t modifiers;
    uint32_t flag; // the press that set the click element: 1 for a double click, else 0
};
// Coded strings, decoded for the current language; the frame's content is rebuilt when
// the text arrives. A language change decodes titles again, not hotkey labels.
void FrameSetTitle(uint32_t frameId, const char16_t* encodedTitle);
void FrameSetHotkey(uint32_t frameId, const char16_t* encodedHotkey); // the label beside the title
const char16_t* FrameGetTitle(uint32_t frameId);                      // the decoded text, empty until it arrives
const char16_t* FrameGetHotkey(uint32_t frameId);                     // the same for the hotkey label

// ---- gamepad navigation ------------------------------------------------------------------------
// Button 6 starts and stops navigation; 9 and 10 are modifiers; 1 enters a focusable
// container, 2 climbs out; 13 to 16 move down, left, up and right.
constexpr unsigned GAMEPAD_BUTTON_COUNT = 17;
enum : uint32_t {
    FRAME_GAMEPAD_ACTIONS = 0x1,      // the focus hears actions first (message 15)
    FRAME_GAMEPAD_ANALOG = 0x2,       // a raised frame hears the sticks (message 16)
    FRAME_GAMEPAD_BUTTONS = 0x4,      // a raised frame hears buttons (messages 17 and 18)
    FRAME_GAMEPAD_ENABLE_FOCUS = 0x8, // can take the gamepad focus
};
// Messages 15 {pad, action} and 17, 18 {pad, button}; a handler sets the result word
// to consume it. Message 16 carries the pad's EventPadAxes record.
struct FrameMsgGamepadButton {
    uint32_t pad;
    uint32_t value;
};
void FrameSetGamepadFlags(uint32_t frameId, uint32_t set, uint32_t clear); // FRAME_GAMEPAD_ bits
// From the frame rectangle's origin; (-1, -1): its centre.
void FrameSetGamepadFocusPoint(uint32_t frameId, FrameVec2 point);
// To the end of the listeners (those frames alone hear messages 16 to 18).
void FrameRaiseGamepadFrame(uint32_t frameId);
// In gamepad mode only: navigation starts within the frame (0: the root).
void FrameSetGamepadFocus(uint32_t frameId);
// The keys of the 17 buttons while modifier 0 (none), 9 or 10 is held.
void FrameSetGamepadMapping(uint32_t modifier, unsigned buttonsCount, const uint32_t* table);
// The image shown at the gamepad focus while navigating (null: none); the hot spot is
// measured from the image's upper-left corner and lies on the focus point.
void FrameSetGamepadCursor(const char16_t* artFilename, FrameVec2 dims, FrameVec2 hotSpot);

// ---- the event layer's input state -----------------------------------------------------------
// As the delivered events left it, so a replay answers as the recorded session did.
bool FrameGetButtonState(uint32_t button); // held; buttons below 5 (0 left, 1 middle, 2 right)
bool FrameGetKeyState(uint32_t key);       // held; keys below FRAME_KEYS
bool FrameGetKeyToggle(uint32_t key);      // the platform's toggle state; Caps Lock (5) only

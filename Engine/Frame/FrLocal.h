// FrLocal: the insides of the frame system (only its own files and tests).
//
// A Frame record owns its eighteen parts by value, in a fixed order; each part is set
// up at creation and torn down at destruction in the order FrApi gives, and each can
// reach the whole record (Owner). Parts whose behaviour is not built yet keep their
// hook slots here as no-ops, so creation, destruction and state changes already call
// them where they belong.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/IdMgr.h"
#include "Base/Rtl/List.h"
#include "Engine/Frame/Frame.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct Frame;

// A part's way back to its record.
#define FR_PART_OWNER() Frame* Owner() const;

// ---- parts whose behaviour later modules bring (empty records, no-op hooks) ---------------
// ---- cache part (FrCache) ------------------------------------------------------------------------
struct FrCachePart {
    uint32_t m_number = 0; // the draw-order number, valid while the draw order is
    void Init();
    void Destroy();
    void StateChanged(uint32_t now, uint32_t changed);
    FR_PART_OWNER()
};
// ---- content part (FrContent) ------------------------------------------------------------------------
struct FrContentFade {
    float seconds;
    float elapsed;
    uint32_t flags;
    float source;
    float target;
};
// A layer model's own transform, kept apart from the placement the frame composes
// with it, and the matrix last written, to tell when the model's owner changed it.
struct FrOwnTransform {
    const void* object; // the model, whichever handle names it
    float own[3][4];
    uint32_t ownFlags;
    float written[3][4]; // valid once placed
    bool placed;
};
struct FrContentPart {
    FrContentFade m_fade = {};
    uint32_t m_invalid = 0xFFFFFFFF;             // bit n: layer n must be rebuilt
    struct FrBackdrop* m_backdrop = nullptr;     // modal frames' dimmed screen
    std::vector<std::vector<HGrModel>> m_layers; // one reference each
    std::vector<FrOwnTransform> m_own;           // the models placed so far, any layer
    float m_opacity = 1.0f;
    TLink m_rebuildLink;
    TLink m_fadeLink;                 // in the fade list, or the pending-destroy list once a destroying fade ended
    FrameVec2 m_frameSize = {-1, -1}; // the sizes last seen by the layout, to tell a move from a resize
    FrameVec2 m_clientSize = {-1, -1};

    void Init();
    void InitStyles(); // a modal frame's backdrop
    void Destroy();
    void StateChanged(uint32_t now, uint32_t changed);
    FR_PART_OWNER()
};
// ---- cursor part (FrCursor) ----------------------------------------------------------------------
struct FrCursorArt;
struct FrCursorPart {
    FrCursorArt* m_art = nullptr; // the frame's own cursor, or null
    void Init();
    void Destroy(); // the own art; the active art falls back; the last frame frees the system arts
    FR_PART_OWNER()
};
struct FrFormPart {
    int32_t ctlSpec = -1;  // the control spec that places this frame
    int32_t openForm = -1; // the hash of the form this frame opened
    void Init() {
        ctlSpec = -1;
        openForm = -1;
    }
    FR_PART_OWNER()
};
// ---- gamepad part (FrGamepad) -------------------------------------------------------------------
struct FrGamepadPart {
    FrameVec2 m_point = {-1, -1}; // the focus point from the rectangle's origin; -1, -1: the centre
    uint32_t m_flags = 0;         // FRAME_GAMEPAD_ flags
    void Init() {
        m_point = FrameVec2{-1, -1};
        m_flags = 0;
    }
    void Destroy();                                    // leaves the raised frames and every role
    void StateChanged(uint32_t now, uint32_t changed); // destroying or no longer laid out: navigation stops
    FR_PART_OWNER()
};
// ---- key part (FrKey) -----------------------------------------------------------------------------
// A press delivered to a frame whose release is still owed.
struct FrKeyDispatch {
    uint32_t key; // as delivered
    uint32_t flags;
    Frame* frame;
    TLink downLink;  // in the pressed key's record
    TLink frameLink; // in the frame's m_dispatchList
};
struct FrKeyReg {
    uint32_t key; // (uint32_t)-1: all keys
    uint32_t flags;
    Frame* frame;
    TLink frameLink; // in the frame's m_registerList
    TLink keyLink;   // in the single-key or the all-keys list
};
struct FrKeyPart {
    TList<FrKeyDispatch> m_dispatchList{LIST_OFFSET(FrKeyDispatch, frameLink)};
    TList<FrKeyReg> m_registerList{LIST_OFFSET(FrKeyReg, frameLink)};
    void Init() {}
    void InitStyles();   // a modal frame takes the focus
    void DestroyFocus(); // first stage: modal pop, focus, registrations, owed presses
    void Destroy();      // the destruction checks
    void StateChanged(uint32_t now, uint32_t changed);
    FR_PART_OWNER()
};
struct FrLayoutRule;
struct FrLayoutPart {
    TArray<FrLayoutRule*> m_rules; // in the order added
    void Init() {}
    void Destroy(); // the rules, last first
    FR_PART_OWNER()
};
// ---- mouse part (FrMouse) ----------------------------------------------------------------------------
// A press delivered to a frame whose release is still owed.
struct FrMousePress {
    uint32_t button;
    Frame* frame;
    TLink globalLink; // in the list of every press
    TLink frameLink;  // in the frame's m_dispatchList
};
struct FrMousePart {
    uint32_t m_buttonState = 0; // the buttons whose release this frame is owed
    uint32_t m_flags = 0;       // FRAME_MOUSE_ flags
    TList<FrMousePress> m_dispatchList{LIST_OFFSET(FrMousePress, frameLink)};
    void Init();
    void InitStyles();     // an ephemeral frame replaces the previous one
    void DestroyCapture(); // first stage: presses and roles
    void Destroy();        // the destruction checks
    void StateChanged(uint32_t now, uint32_t changed);
    FR_PART_OWNER()
};
struct FrNonclientPart {
    void Init() {}
    void Destroy(); // the title and hotkey texts and their decodes
    FR_PART_OWNER()
};
// ---- text part (FrFont, FrText) ------------------------------------------------------------------
struct FrTextPart {
    int32_t m_style = 0;
    void Init(const Frame* parent); // the parent's style, 0 for the root
    void Destroy();                 // cancels the frame's decodes
    void StateChanged(uint32_t, uint32_t) {}
    FR_PART_OWNER()
};
// ---- timer part (FrTimer) --------------------------------------------------------------------------
struct FrTimerNode;
struct FrTimerPart {
    TLink m_globalLink;         // in the list of frames with timers (a pass's marker has no frame)
    TList<FrTimerNode> m_nodes; // in the order set
    uint32_t m_pass = 0;        // the last timer pass that advanced this frame
    bool m_marker = false;      // a pass's place holder, not a frame's part

    FrTimerPart();
    void Init() {}
    void Destroy(); // every node; leaves the global list
    FR_PART_OWNER()
};
struct FrTip;
struct FrTipPart {
    FrTip* m_tip = nullptr; // the tooltip description, or null
    void Init() { m_tip = nullptr; }
    void Destroy(); // the description; a shown tooltip of this frame goes
    FR_PART_OWNER()
};

// ---- msg part ---------------------------------------------------------------------------------
struct FrameClass {
    FrameProc proc;
    void* param; // the class's instance slot
    uint32_t flags;
};

struct FrSubscription {
    uint32_t frameId;
    uint32_t msgId;
    TLink msgLink;   // in the message's list (or a broadcast's private list)
    TLink frameLink; // in the frame's own list
};

struct FrMsgPart {
    TArray<FrameClass> m_classes;
    int32_t m_childCode = 0;
    uint32_t m_id = 0;
    TList<FrSubscription> m_subscriptions{LIST_OFFSET(FrSubscription, frameLink)};
    FR_PART_OWNER()
};

// ---- relation part (FrRelation) ------------------------------------------------------------------
// A relation part whose parent link is null inside a child list is a position marker
// of a walk (the root is in no list).
struct FrRelationPart {
    Frame* m_parent = nullptr;
    int32_t m_childCode = 0;
    uint32_t m_nameHash = 0;
    TList<FrRelationPart> m_childList; // creation order
    TList<FrRelationPart> m_depthList; // ascending depth, equal depths in order of entry
    TLink m_childLink;
    TLink m_depthLink;
    int32_t m_depth = 0;
    THashLink m_codeLink;
    THashLink m_nameLink;

    FrRelationPart();
    Frame* GetParent() const;
    // At creation: the lists, the code table and the name table.
    void Link(Frame* parent, int32_t childCode, const char16_t* controlName);
    void InitStyles();      // popup and overlay registration
    void DestroyTopLevel(); // first step of the unlinking
    void Unlink();          // second step
    FR_PART_OWNER()
};
// The root record (the first entry of the code table).
Frame* RootFrame();
void FrameRelationMarkerInit(FrRelationPart* marker);
// The next frame of a walk over frame's children; the marker keeps the walk's place.
Frame* FrameRelationStep(Frame* frame, uint32_t relation, FrRelationPart* marker);
Frame* FrameRelationGet(Frame* frame, uint32_t relation, Frame* sibling);
Frame* FrameGetRelativeLayer(Frame* frame, uint32_t relation, Frame* sibling, bool* layerChanged);
void FrameCollectOverlays(TArray<Frame*>* array);
void FrameCollectPopups(TArray<Frame*>* array); // bottom-most first
Frame* FrameChildFirst(Frame* frame);           // creation order, markers skipped
Frame* FrameChildNext(Frame* frame, Frame* child);
Frame* FrameChildLast(Frame* frame);
Frame* FrameChildPrev(Frame* frame, Frame* child);

// ---- rect part (FrRect) ---------------------------------------------------------------------------
struct FrRectPart {
    TLink m_pendingLink;
    FramePosition m_position = {FRAME_ANCHOR_FORM, 0, 0, 0, 0};
    FrameRect m_client = {};
    FrameRect m_visible = {};
    FrameRect m_frame = {};
    uint16_t m_maxWidth = 0, m_maxHeight = 0;
    uint16_t m_minWidth = 0, m_minHeight = 0;
    int16_t m_scrollX = 0, m_scrollY = 0;

    void Init() {}
    void InitStyles();           // the parent's resize and relayout steps
    void Destroy(Frame* parent); // the same steps; leaves the pending list
    FR_PART_OWNER()
};
struct FrStatePart {
    uint32_t m_word = FRAME_STATE_INITIAL | FRAME_STATE_DRAWN;
    bool Test(uint32_t bits) const { return (m_word & bits) != 0; }
};

// ---- the record --------------------------------------------------------------------------------
struct Frame {
    FrCachePart cache;
    FrContentPart content;
    FrCursorPart cursor;
    FrFormPart form;
    FrGamepadPart gamepad;
    FrKeyPart key;
    FrLayoutPart layout;
    FrMousePart mouse;
    FrMsgPart msg;
    FrNonclientPart nonclient;
    FrRectPart rect;
    FrRelationPart relation;
    FrStatePart state;
    uint32_t styles = 0;
    FrTextPart text;
    FrTimerPart timer;
    FrTipPart tip;
    uint32_t user = 0;

    // Lifecycle bookkeeping of this module (not a part).
    bool m_destroyWhenCreated = false; // a destroy met it while it was being created
    bool m_tearingDown = false;        // its teardown has begun

    // The record of a live id; reports "Validate(id)" and answers null otherwise.
    static Frame* FromId(uint32_t id);
    static bool Validate(uint32_t id);
};

#define FR_DEFINE_OWNER(Type, member)                                                                                  \
    inline Frame* Type::Owner() const {                                                                                \
        return (Frame*)((uintptr_t)this - offsetof(Frame, member));                                                    \
    }
FR_DEFINE_OWNER(FrCachePart, cache)
FR_DEFINE_OWNER(FrContentPart, content)
FR_DEFINE_OWNER(FrCursorPart, cursor)
FR_DEFINE_OWNER(FrFormPart, form)
FR_DEFINE_OWNER(FrGamepadPart, gamepad)
FR_DEFINE_OWNER(FrKeyPart, key)
FR_DEFINE_OWNER(FrLayoutPart, layout)
FR_DEFINE_OWNER(FrMousePart, mouse)
FR_DEFINE_OWNER(FrMsgPart, msg)
FR_DEFINE_OWNER(FrNonclientPart, nonclient)
FR_DEFINE_OWNER(FrRectPart, rect)
FR_DEFINE_OWNER(FrRelationPart, relation)
FR_DEFINE_OWNER(FrTextPart, text)
FR_DEFINE_OWNER(FrTimerPart, timer)
FR_DEFINE_OWNER(FrTipPart, tip)

// ---- FrApi: records, ids, lifecycle ------------------------------------------------------------
extern TIdMgr<Frame> g_frameIds;
Frame* FrameGetRoot();
// The record of a frame id a caller must name: reports "frameId" for 0 and
// "Validate(id)" for a dead id, and answers null for both.
Frame* FrameRequire(uint32_t frameId);
Frame* FrameCreateInternal(Frame* parent, uint32_t styles, int32_t childCode, FrameProc frameProc, void* createParam,
                           const char16_t* controlName);
// The root: every part set up, no parent, no chain, created.
Frame* FrameCreateRoot();
void FrameDestroyInternal(Frame* frame);
// 1 when the frame was destroyed or died meanwhile, 0 when a procedure kept it.
int FrameCloseInternal(Frame* frame);
// new = toggle ^ (set | (old & ~clear)); the parts learn of the changed bits.
void FrameStateChange(Frame* frame, uint32_t set, uint32_t clear, uint32_t toggle);
// True when the change made the frame hidden by itself, or shown by itself.
bool FrameStateVisibilityChanged(uint32_t newState, uint32_t changed);
// Frees the ids of frames that died since the last call.
void FrameReleaseIds();

// ---- FrMsg: chains, dispatch, notifications, broadcasts -------------------------------------------
// Builds the chain from proc (the registry learns new procedures), reversed so the
// most basic class is first; the create messages follow with FrameMsgCreateChain.
void FrameMsgBuildChain(Frame* frame, FrameProc proc, void* createParam, TArray<void*>* createParams);
void FrameMsgCreateChain(Frame* frame, const TArray<void*>& createParams);
// Every class gets message 11, most derived first; the chain is freed.
void FrameMsgDestroyChain(Frame* frame);
// Drops the frame's subscriptions; at the last frame the registry is torn down.
void FrameMsgDestroy(Frame* frame);
int32_t FrameDispatch(Frame* frame, uint32_t msgId, void* msg, void* result);
void FrameNotifyInternal(Frame* frame, uint32_t notifyId, void* notifyData, void* notifyParam);
void FrameBroadcastInternal(uint32_t msgId, const void* msg, void* result);
// True when some frame is subscribed to the message.
bool FrameHasSubscribers(uint32_t msgId);
void FrameMsgCountUp();
// Live msg parts; at zero the registry has been torn down.
unsigned FrameMsgLiveCount();

// ---- FrInit: the hooks of the passes ------------------------------------------------------------
// The calls of the per-frame passes into parts other modules bring. Each slot starts as
// a no-op; those modules (and tests, with recorders) fill them.
struct FrameHooks {
    void (*timerAdvance)(float rawElapsed);
    void (*layoutPass)();
    void (*hoverUpdate)();
    void (*contentAdvance)(float renderElapsed);
    void (*cursorUpdate)();
    void (*drawTree)(float renderElapsed);
    void (*cursorDraw)();
    void (*scaleRecompute)(uint32_t width, uint32_t height);
    void (*layoutMarkAll)();
    void (*cursorScreenSize)(uint32_t width, uint32_t height);
    void (*cursorShowHardware)(int show);
    void (*hoverEnable)(int on);
    void (*tipClose)();
    void (*gamepadDropFocus)();
    void (*gamepadShutdown)();
    void (*cacheShutdown)();
    void (*fontShutdown)();
    void (*fontSelectSet)(uint32_t fontSet);
    void (*fontSelectScale)(int32_t scale);
    void (*nonclientRetitle)();
    // Input the key, mouse and gamepad parts will route (the event's dispatch and data).
    void (*keyInputMode)(const void* data);
    void (*inputEvent)(unsigned eventId, uint32_t bytes, const void* data);
    // The parts of the layout that the form, layout-rule, content, font, render-cache
    // and cursor parts bring.
    float (*fontScaleFactor)();
    void (*drawOrderDirty)();
    void (*contentRectsChanged)(Frame* frame, bool frameChanged, bool clientChanged, bool visibleChanged);
    bool (*isDragFrame)(const Frame* frame);
    // Sizes and positions a form gives (0: none).
    FrameVec2 (*formCalcSize)(Frame* frame, FrameVec2 parentDims);
    bool (*formCalcPosition)(Frame* frame, FrameVec2 parentDims, FrameVec2 size, FrameVec2 offset, FrameVec2* pos);
    FrameVec2 (*formGetDefSize)(Frame* frame);
    FrameVec2 (*formGetMinSize)(Frame* frame);
    void (*layoutRulesArrange)(Frame* frame, FrameVec2 clientDims);
    FrameVec2 (*layoutRulesMeasure)(Frame* frame, FrameVec2 maxDims);
    // Key 9 offered to the drag and the ephemeral frame first: true when it was used.
    bool (*keyCancel)();
    // The draw order (the visible frames, first drawn first, rebuilt when stale) and a
    // frame's number in it.
    const TArray<Frame*>* (*drawOrder)();
    uint32_t (*drawOrderNumber)(const Frame* frame);
};
FrameHooks* FrameGetHooks();
// The device FrameInit was given (null outside it).
HGrDevice FrameGetDevice();
// Puts every slot back to its default: the layout pass, the UI scale, the marking of
// the tree, the forms and the layout rules are this module's own; the others do nothing.
void FrameResetHooks();

// ---- FrKey: keyboard focus, modal frames and key routing ------------------------------------------
// Visible, enabled up to its top-level frame and, while a modal frame is open, the
// focus or inside the top modal frame.
bool FrameKeyIsEligible(const Frame* frame);
// No DISABLED state on it or an ancestor up to and including its popup or overlay frame.
bool FrameEnabledInTree(const Frame* frame);
void FrameKeySetFocus(Frame* frame);
// Events 3, 15 to 18, 20 to 23, 25 and 26; the input mode's half of event 19.
void FrameKeyInput(unsigned eventId, uint32_t bytes, const void* data);
void FrameKeyInputMode(const void* data);
// A first press or a release of a key as the platform would deliver it.
void FrameKeyPress(uint32_t key, uint32_t repeat, uint32_t modifiers);
void FrameKeyRelease(uint32_t key, uint32_t flags, uint32_t modifiers);
// Shutdown: forgets the pressed keys and the modal stack; the table stays.
void FrameKeyShutdown();
// ---- FrMouse: pointer input, hover, capture, ephemeral frames, drag and drop ------------------------
// Key 9: ends a drag, else closes the ephemeral frame; true when it did either.
bool FrameMouseKeyCancel();
void FrameMouseInput(unsigned eventId, uint32_t bytes, const void* data);
void FrameMouseHoverUpdate(); // the render pass: a dirty hover is computed again
void FrameMouseHoverEnable(int on);
void FrameMouseMarkHoverDirty();
void FrameMouseShutdown();
// The whole input dispatch the frame system registers (key, mouse, gamepad).
void FrameInputRoute(unsigned eventId, uint32_t bytes, const void* data);

// ---- FrCursor: the pointer image and the drag frame ---------------------------------------------
// The hover frame changed (null: none): its art, system art 0, or the current system cursor.
void FrameCursorHoverChanged(Frame* hover);
// The pointer's position in screen UI units; the drag frame follows it.
void FrameCursorPointerMoved(FrameVec2 point);
void FrameCursorUpdate(); // the render pass: a changed art goes to the hardware cursor
void FrameCursorShowHardware(int show);
void FrameCursorInput(uint32_t bytes, const void* data); // event 5: its word shows (1) or hides (0) the cursor
// The render pass's last draw: the software cursor, on a device without a hardware one.
void FrameCursorDraw();
// The screen size changed: the software cursor is made again for the new pixel size.
void FrameCursorScreenSize(uint32_t width, uint32_t height);
// Where the software cursor's quad of the given size goes relative to the pointer so
// that the centre of the hot texel lies on it.
FrameVec2 FrameCursorHotSpotOffset(GrPoint hotSpot, float size);
HGrModel FrameCursorSoftwareModel(); // null while none is made
uint32_t FrameGetSystemCursor();     // the current system cursor
bool FrameCursorIsDragFrame(const Frame* frame);

// ---- FrGamepad: gamepad navigation -------------------------------------------------------------------
void FrameGamepadInput(unsigned eventId, uint32_t bytes, const void* data); // events 12 to 14
void FrameGamepadDropFocus();                                               // navigation stops
void FrameGamepadShutdown();
uint32_t FrameGamepadFocus(); // 0 for none
bool FrameGamepadIsActive();
// The keys an installed map gives buttons 0 to 16 under a modifier (0 for none); false for
// a modifier that has no map.
bool FrameGamepadGetMapping(uint32_t modifier, uint32_t table[GAMEPAD_BUTTON_COUNT]);
// FrInit's gamepad input mode.
bool FrameGamepadModeIsOn();

// ---- FrNonclient: title, hotkey label, move and resize ---------------------------------------------------
struct EventMouse;
// The mouse part's calls: the frame whose nonclient area is under the pointer, and the
// left button's press, the moves and the release with the element under the pointer
// (0 when the pointer is not over that frame).
void FrameNonclientEnter(Frame* frame);
void FrameNonclientLeave(Frame* frame);
void FrameNonclientPress(Frame* frame, const EventMouse& event, uint32_t element);
void FrameNonclientMove(Frame* frame, const EventMouse& event, uint32_t element);
void FrameNonclientRelease(Frame* frame, const EventMouse& event, uint32_t element);
// The click and track elements the paint message carries (0, 0 unless the frame's
// nonclient area is under the pointer).
void FrameNonclientElements(const Frame* frame, uint32_t* clickElement, uint32_t* trackElement);
// The language changed: every title is decoded again (hotkey labels stay).
void FrameNonclientRetitle();

// ---- FrTip: tooltips ------------------------------------------------------------------------------
// The pointer focus (the frame under the mouse or the gamepad focus) moved to frame
// (null: none): the tooltip follows it, unless the pointer moved onto the tooltip.
void FrameTipPointerFocus(Frame* frame);
void FrameTipClose();      // the shown tooltip goes and none is wanted
uint32_t FrameTipActive(); // the frame whose tooltip is shown or wanted, 0 for none
// Where a tooltip of size goes beside the rectangle r (root coordinates).
FrameVec2 FrameTipPlace(const FrameRect& r, FrameVec2 size, uint32_t anchorFlags, uint32_t alignFlags,
                        FrameVec2 offset);

// ---- FrLayout: layout rules ------------------------------------------------------------------
// Places the frame's rule children in its client area (the layout pass, after the
// frame's rectangles are applied).
void FrameLayoutRulesArrange(Frame* frame, FrameVec2 clientDims);
// The natural size the rules give within maxDims; (0, 0) without rules.
FrameVec2 FrameLayoutRulesMeasure(Frame* frame, FrameVec2 maxDims);

// ---- FrForm: forms -----------------------------------------------------------------------------
// Loads a form file (reload 0), or rereads the numbers of the forms and keys already
// loaded (reload 1).
void FrameFormLoad(const char16_t* fileName, int reload);
// A form from a table in code; nothing happens when its hash exists.
void FrameFormRegister(const char16_t* formName, FrameFormDims defSize, unsigned controlCount,
                       const FrameFormControl* controls);
// What the frame's control spec and open form give; zeros without them.
FrameVec2 FormGetDefSize(Frame* frame);
FrameVec2 FormGetMinSize(Frame* frame);
FrameVec2 FormCalcSize(Frame* frame, FrameVec2 parentDims);
// False (and no position) when the frame has no control spec; the y it gives is
// counted down from the parent's top edge.
bool FormCalcPosition(Frame* frame, FrameVec2 parentDims, FrameVec2 ownDims, FrameVec2 offset, FrameVec2* pos);

// ---- FrRect: the layout ------------------------------------------------------------------------
void FrameScaleRecompute(uint32_t width, uint32_t height);
void FrameLayoutMarkAll();
void FrameLayoutPass();
void FrameLayoutQueue(Frame* frame); // already queued: moves to the tail
FrameRect FrameCalcRect(Frame* frame);
void FrameApplyRect(Frame* frame, FrameRect rect);
FrameRect FrameClipRect(Frame* frame); // the parent's visible rectangle snapped outward, or the screen
// 1 when the point (screen UI units) hits the frame (messages 21 and 20).
uint32_t FrameHitTest(Frame* frame, FrameVec2 point);
// Resizing by a nonclient drag of the given kind (4 to 11) by (dx, dy) since the drag
// began at startSize and startTopLeft (the left edge's distance from the parent's left
// and the top edge's distance down from the parent's top).
void FrameNonclientResize(Frame* frame, uint32_t kind, FrameVec2 delta, FrameVec2 startSize, FrameVec2 startTopLeft);
void FrameSetViewTransform(Frame* frame);
void FrameSetClipTransform(Frame* frame);
FrameRect FrameClientRectSnapped(Frame* frame);

// ---- FrFont: the font registry, the font cache and the text styles ---------------------------------
// Forgets every description, name, range and style and the selection (tests).
void FrameFontResetRegistry();
// The font flags with only the first of the exclusive bits 0x1, 0x8, 0x40, 0x10 kept.
uint32_t FrameFontFlagsExclusive(uint32_t fontFlags);

// ---- FrContent: the content layers -----------------------------------------------------------------
// The per-frame pass: rebuilds, pending destroys, caret blink, fades, backdrops.
void FrameContentAdvance(float elapsed);
// Closes the models released while the tree was drawn (the pass does it first).
void FrameContentCloseReleased();
// The layout's report of changed rectangles (a resize rebuilds every layer).
void FrameContentRectsChanged(Frame* frame, bool frameChanged, bool clientChanged, bool visibleChanged);
// The product of the opacities up to the first popup or overlay, itself included.
float FrameContentEffectiveOpacity(const Frame* frame);
// The models of one layer (none when the layer was never used).
const std::vector<HGrModel>* FrameContentLayer(const Frame* frame, unsigned layer);
// A modal frame's full-screen backdrop model (drawn first in layer 0), or null.
HGrModel FrameContentBackdropModel(const Frame* frame);
// The material all backdrops share; null while no modal frame lives.
HGrMaterial FrameContentBackdropMaterial();

// ---- FrCache: the draw order and the draw list --------------------------------------------------------
// Drops the draw order (and the list) and marks the hover for recomputation: the tree
// or a frame's visibility changed.
void FrameCacheDiscardOrder();
// Drops the draw list and the cache counts of its models: call before any content
// model is closed or any layer changes.
void FrameCacheDiscardList();
// The visible frames by draw-order number (built when stale).
const TArray<Frame*>* FrameCacheDrawOrder();
uint32_t FrameCacheDrawOrderNumber(const Frame* frame);
// Builds the draw order and the draw list when stale (the draw does it first).
void FrameCacheBuild();
// The render handler's draw: builds what is stale, then runs the list.
void FrameCacheDraw(float elapsed);
bool FrameCacheIsDrawing();
// Builds what is stale, then answers whether the draw list is the one drawn by the
// draw that set *generation (which gets the list's generation): the same frames with
// the same models, and none of them draws a 3-D view of its own, which moves on its own.
bool FrameCacheListSteady(uint32_t* generation);
void FrameCacheShutdown();
// The draw list as it stands (built when stale), for tests: kinds 0 draw models, 1 the
// view call of frameId, 2 and 3 its client and frame viewports.
struct FrameDrawCommandInfo {
    uint32_t kind;
    uint32_t frameId;
    std::vector<HGrModel> models;
};
std::vector<FrameDrawCommandInfo> FrameCacheDrawList();

// ---- FrModel: the quad builders and the art cache ---------------------------------------------------
// Each model: owner 'frme', category 6, the current world transform; null when a
// graphics object could not be made. Texture coordinates from the top left.
HGrModel FrameModelQuad(const FrameRect& rect, HGrMaterial material, FrameVec2 texPos, FrameVec2 texDims);
// Half a texel inside the source rectangle; null for an empty rect.
HGrModel FrameModelArt(const FrameRect& rect, const char16_t* artFilename, ImgDims artDims, FrameVec2 srcPos,
                       FrameVec2 srcSize, uint32_t texOp, uint32_t flags);
HGrModel FrameModelArtSliced(const FrameRect& rect, const FrameSlices& slices, const char16_t* artFilename,
                             ImgDims artDims, uint32_t texOp, uint32_t flags);
HGrModel FrameModelOutline(const FrameRect& rect, uint32_t color, uint32_t pattern);
HGrModel FrameModelSolid(const FrameRect& rect, uint32_t color);
// Releases every art texture the cache holds.
void FrameModelFreeArt();
unsigned FrameModelArtCount();

// ---- FrTimer: the timers ------------------------------------------------------------------------------
// The per-frame pass over every frame's timers (the render handler's timer slot).
void FrameTimersAdvance(float rawElapsed);

// ---- FrText: the text layout and the pending decodes --------------------------------------------------
// Lays out text with a resolved style (not FRAME_TEXT_STYLE_DEFAULT); FrameLayoutText
// and the content part come here.
void FrameTextLayout(int32_t style, const char16_t* text, uint32_t maxChars, const FrameRect& rect,
                     uint32_t layoutFlags, uint32_t fontFlags, uint32_t color, FrameTextParams* params,
                     TArray<HGrModel>* models);
// The line-break rules: may a line that starts at s break before p (s <= p, text[p]
// readable)?
bool FrameTextCanBreak(const char16_t* s, const char16_t* p);
bool FrameTextIsEastAsian(char16_t c);
// Frame-system shutdown: releases the cached fonts, cancels and frees every pending decode.
void FrameTextShutdown();
unsigned FrameTextDecodePendingCount();
// Rounds UI units to whole ones (values beyond the base library's range stay).
float FrameRoundUi(float v);

// FrApi: frame records, their ids, creation, destruction, closing and the state word,
// and the public queries of the event layer's input state.
//
// Guarantees: an id is never reused within the frame time in which its frame died
// (released ids are marked until the next positive frame time frees them); no freed
// record is touched when a procedure destroys its frame, or an ancestor, in the
// middle of a create, close or destroy sequence; a record whose child is still being
// created is not freed until that creation has ended.
#include "Engine/Frame/FrLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/Event.h"

#include <algorithm>

TIdMgr<Frame> g_frameIds;

namespace {

Frame* s_root;
// Ids of the frames whose destruction waits for a child (its creation or its own
// teardown), in the order they began. Ids, not records: a procedure run by another
// teardown may destroy a waiting frame first.
TArray<uint32_t> s_waiting;
bool s_finishing;

bool IsWaiting(const Frame* frame) {
    for (unsigned i = 0; i < s_waiting.Count(); ++i)
        if (s_waiting.Data()[i] == frame->msg.m_id)
            return true;
    return false;
}

unsigned Depth(const Frame* frame) {
    unsigned depth = 0;
    for (const Frame* f = frame->relation.GetParent(); f; f = f->relation.GetParent())
        ++depth;
    return depth;
}

// Finishes the destructions that waited, innermost first; one that is still blocked
// waits again for the next creation end or teardown.
void FinishWaiting() {
    if (s_finishing)
        return;
    s_finishing = true;
    TArray<uint32_t> ids;
    for (unsigned i = 0; i < s_waiting.Count(); ++i)
        if (Frame::Validate(s_waiting.Data()[i]))
            ArrayAdd(&ids, s_waiting.Data()[i]);
    ArrayResize(&s_waiting, 0, 0);
    std::stable_sort(ids.Data(), ids.Data() + ids.Count(),
                     [](uint32_t a, uint32_t b) { return Depth(g_frameIds.GetRef(a)) > Depth(g_frameIds.GetRef(b)); });
    for (unsigned i = 0; i < ids.Count(); ++i)
        if (Frame::Validate(ids.Data()[i]))
            FrameDestroyInternal(g_frameIds.GetRef(ids.Data()[i]));
    s_finishing = false;
}

// Every part set up in record order; the parts that depend on the final style word
// wait for InitStyleParts.
Frame* AllocRecord(Frame* parent, uint32_t styles, int32_t childCode, const char16_t* controlName) {
    Frame* frame = new Frame;
    frame->cache.Init();
    frame->content.Init();
    frame->cursor.Init();
    frame->form.Init();
    frame->gamepad.Init();
    frame->key.Init();
    frame->layout.Init();
    frame->mouse.Init();
    frame->msg.m_childCode = childCode;
    frame->msg.m_id = g_frameIds.Add(frame);
    FrameMsgCountUp();
    frame->nonclient.Init();
    frame->rect.Init();
    frame->relation.Link(parent, childCode, controlName);
    frame->state.m_word = FRAME_STATE_INITIAL | FRAME_STATE_DRAWN;
    frame->styles = styles;
    frame->text.Init(parent);
    frame->timer.Init();
    frame->tip.Init();
    frame->user = 0;
    return frame;
}

void InitStyleParts(Frame* frame) {
    frame->content.InitStyles();
    frame->key.InitStyles();
    frame->mouse.InitStyles();
    frame->rect.InitStyles();
    frame->relation.InitStyles();
    uint32_t set = 0;
    if (frame->styles & FRAME_STYLE_HIDDEN)
        set |= FRAME_STATE_HIDDEN;
    if (frame->styles & FRAME_STYLE_DISABLED)
        set |= FRAME_STATE_DISABLED;
    if (set)
        FrameStateChange(frame, set, 0, 0);
}

// The teardown after the children are gone; frees the record.
void Teardown(Frame* frame) {
    frame->m_tearingDown = true;
    for (unsigned i = 0; i < s_waiting.Count(); ++i)
        if (s_waiting.Data()[i] == frame->msg.m_id)
            s_waiting.Data()[i] = 0; // no longer waiting (0 fails Validate)
    frame->relation.DestroyTopLevel();
    FrameMsgDestroyChain(frame);
    frame->key.DestroyFocus();
    frame->mouse.DestroyCapture();
    frame->text.Destroy();
    frame->tip.Destroy();
    frame->timer.Destroy();
    Frame* parent = frame->relation.GetParent();
    frame->relation.Unlink();
    frame->rect.Destroy(parent);
    frame->nonclient.Destroy();
    g_frameIds.Release(frame->msg.m_id);
    FrameMsgDestroy(frame);
    frame->mouse.Destroy();
    frame->layout.Destroy();
    frame->key.Destroy();
    frame->gamepad.Destroy();
    frame->cursor.Destroy();
    frame->content.Destroy();
    frame->cache.Destroy();
    if (frame == s_root)
        s_root = nullptr;
    delete frame;
}

// Destroys the frame's children, last first. A child still being created cannot go
// now: it is marked to be destroyed when its creation ends and the loop goes on with
// the child before it; so does a child whose own destruction waits or is under way.
// -1: the frame itself died meanwhile; 1: some child is left; 0: none is.
int DestroyChildren(Frame* frame) {
    const uint32_t id = frame->msg.m_id;
    bool blocked = false;
    Frame* child = FrameChildLast(frame);
    while (child) {
        if (!child->state.Test(FRAME_STATE_CREATED)) {
            child->m_destroyWhenCreated = true;
            blocked = true;
            child = FrameChildPrev(frame, child);
            continue;
        }
        if (child->m_tearingDown || IsWaiting(child)) {
            blocked = true;
            child = FrameChildPrev(frame, child);
            continue;
        }
        const uint32_t childId = child->msg.m_id;
        FrameDestroyInternal(child);
        if (!Frame::Validate(id))
            return -1;
        if (Frame::Validate(childId)) {
            blocked = true; // it waits for a child of its own
            child = FrameChildPrev(frame, child);
            continue;
        }
        // Procedures may have destroyed other children meanwhile: walk again from the
        // last one; those that cannot go are stepped over, so this ends.
        child = FrameChildLast(frame);
    }
    return blocked ? 1 : 0;
}

} // namespace

// ---- ids ----------------------------------------------------------------------------------------

bool Frame::Validate(uint32_t id) {
    return g_frameIds.Validate(id);
}

Frame* Frame::FromId(uint32_t id) {
    ASSERTMSG(Validate(id), "Validate(id)");
    return Validate(id) ? g_frameIds.GetRef(id) : nullptr;
}

Frame* FrameRequire(uint32_t frameId) {
    ASSERTMSG(frameId, "frameId");
    return frameId ? Frame::FromId(frameId) : nullptr;
}

void FrameReleaseIds() {
    g_frameIds.ReleasePending();
}

Frame* FrameGetRoot() {
    return s_root;
}

// ---- creation -------------------------------------------------------------------------------------

namespace {

// Creation in the order the record's parts ask for. *outId receives the id even when
// the frame was destroyed by the end of its own creation (null is returned then).
Frame* Create(Frame* parent, uint32_t styles, int32_t childCode, FrameProc frameProc, void* createParam,
              const char16_t* controlName, uint32_t* outId) {
    Frame* frame = AllocRecord(parent, styles, childCode, controlName);
    const uint32_t id = frame->msg.m_id;
    *outId = id;
    TArray<void*> createParams;
    FrameMsgBuildChain(frame, frameProc, createParam, &createParams);
    InitStyleParts(frame);
    FrameMsgCreateChain(frame, createParams);
    // The record cannot die while it is being created: a destroy that meets it only
    // marks it, so the steps below may use it.
    FrameStateChange(frame, FRAME_STATE_CREATED, 0, 0);
    FrameNotifyInternal(frame, FRAME_NOTIFY_CREATE, nullptr, nullptr);
    if (Frame::Validate(id))
        FrameDispatch(frame, FRAME_MSG_CREATED, nullptr, nullptr);
    if (Frame::Validate(id) && frame->m_destroyWhenCreated) {
        frame->m_destroyWhenCreated = false;
        FrameDestroyInternal(frame);
        FinishWaiting();
    }
    return Frame::Validate(id) ? frame : nullptr;
}

} // namespace

Frame* FrameCreateInternal(Frame* parent, uint32_t styles, int32_t childCode, FrameProc frameProc, void* createParam,
                           const char16_t* controlName) {
    ASSERTMSG(parent, "parent");
    if (!parent)
        return nullptr;
    uint32_t id;
    return Create(parent, styles, childCode, frameProc, createParam, controlName, &id);
}

Frame* FrameCreateRoot() {
    Frame* frame = AllocRecord(nullptr, 0, 0, nullptr);
    s_root = frame;
    InitStyleParts(frame);
    FrameStateChange(frame, FRAME_STATE_CREATED, 0, 0);
    return frame;
}

uint32_t FrameCreate(uint32_t parentId, uint32_t styles, int32_t childCode, FrameProc frameProc, void* createParam,
                     const char16_t* controlName) {
    Frame* parent = parentId ? Frame::FromId(parentId) : s_root;
    ASSERTMSG(parent, "parent");
    if (!parent)
        return 0;
    uint32_t id;
    Create(parent, styles, childCode, frameProc, createParam, controlName, &id);
    return id;
}

// ---- destruction ------------------------------------------------------------------------------------

void FrameDestroyInternal(Frame* frame) {
    ASSERTMSG(frame->state.Test(FRAME_STATE_CREATED), "frame->state.Test(FRAME_STATE_CREATED)");
    if (!frame->state.Test(FRAME_STATE_CREATED) || frame->m_tearingDown)
        return;
    const uint32_t id = frame->msg.m_id;
    if (!frame->state.Test(FRAME_STATE_DESTROYING)) {
        FrameStateChange(frame, FRAME_STATE_DESTROYING, 0, 0);
        FrameNotifyInternal(frame, FRAME_NOTIFY_DESTROY, nullptr, nullptr);
        if (!Frame::Validate(id))
            return;
    }
    const int children = DestroyChildren(frame);
    if (children < 0)
        return;
    if (children > 0) {
        if (!IsWaiting(frame))
            ArrayAdd(&s_waiting, frame->msg.m_id);
        return;
    }
    Teardown(frame);
    if (s_waiting.Count())
        FinishWaiting();
}

void FrameDestroy(uint32_t frameId) {
    if (!Frame::Validate(frameId))
        return;
    FrameDestroyInternal(g_frameIds.GetRef(frameId));
}

void FrameDestroyChildren(uint32_t frameId) {
    if (Frame* frame = FrameRequire(frameId))
        DestroyChildren(frame);
}

// ---- closing ---------------------------------------------------------------------------------------

int FrameCloseInternal(Frame* frame) {
    const uint32_t id = frame->msg.m_id;
    uint32_t word = 0;
    FrameDispatch(frame, FRAME_MSG_CLOSE, nullptr, &word);
    if (!Frame::Validate(id))
        return 1;
    if (word)
        return 0;
    FrameNotifyInternal(frame, FRAME_NOTIFY_CLOSE, nullptr, &word);
    if (!Frame::Validate(id))
        return 1;
    if (word)
        return 0;
    FrameDestroyInternal(frame);
    return 1;
}

void FrameClose(uint32_t frameId) {
    if (Frame* frame = FrameRequire(frameId))
        FrameCloseInternal(frame);
}

// ---- state -----------------------------------------------------------------------------------------

bool FrameStateVisibilityChanged(uint32_t newState, uint32_t changed) {
    const bool hiddenBefore = ((newState ^ changed) & FRAME_STATE_HIDDEN_MASK) != 0;
    const bool hiddenNow = (newState & FRAME_STATE_HIDDEN_MASK) != 0;
    return hiddenBefore != hiddenNow;
}

void FrameStateChange(Frame* frame, uint32_t set, uint32_t clear, uint32_t toggle) {
    const uint32_t old = frame->state.m_word;
    const uint32_t now = toggle ^ (set | (old & ~clear));
    frame->state.m_word = now;
    const uint32_t changed = old ^ now;
    // The key and mouse parts run procedures (focus, release, hover messages) that may
    // destroy the frame; the parts after them are told only while it lives.
    const uint32_t id = frame->msg.m_id;
    frame->cache.StateChanged(now, changed);
    frame->content.StateChanged(now, changed);
    frame->gamepad.StateChanged(now, changed);
    frame->key.StateChanged(now, changed);
    if (!Frame::Validate(id))
        return;
    frame->mouse.StateChanged(now, changed);
    if (!Frame::Validate(id))
        return;
    frame->text.StateChanged(now, changed);
}

bool FrameIsValid(uint32_t frameId) {
    return Frame::Validate(frameId);
}

bool FrameIsDestroying(uint32_t frameId) {
    Frame* frame = FrameRequire(frameId);
    return frame && frame->state.Test(FRAME_STATE_DESTROYING);
}

void FrameEnable(uint32_t frameId, int enable) {
    Frame* frame = FrameRequire(frameId);
    if (!frame || frame->state.Test(FRAME_STATE_DISABLED) == !enable)
        return;
    FrameStateChange(frame, 0, 0, FRAME_STATE_DISABLED);
    if (Frame::Validate(frameId))
        FrameDispatch(frame, FRAME_MSG_ENABLE, (void*)(uintptr_t)(enable ? 1 : 0), nullptr);
}

bool FrameIsEnabled(uint32_t frameId) {
    Frame* frame = FrameRequire(frameId);
    return frame && !frame->state.Test(FRAME_STATE_DISABLED);
}

bool FrameIsEnabledInTree(uint32_t frameId) {
    Frame* frame = FrameRequire(frameId);
    return !frame || FrameEnabledInTree(frame);
}

void FrameShow(uint32_t frameId, int show) {
    Frame* frame = FrameRequire(frameId);
    if (!frame || frame->state.Test(FRAME_STATE_HIDDEN) == !show)
        return;
    FrameStateChange(frame, 0, 0, FRAME_STATE_HIDDEN);
    if (Frame::Validate(frameId))
        FrameDispatch(frame, FRAME_MSG_SHOW, (void*)(uintptr_t)(show ? 1 : 0), nullptr);
}

bool FrameIsShown(uint32_t frameId) {
    Frame* frame = FrameRequire(frameId);
    return frame && !frame->state.Test(FRAME_STATE_HIDDEN);
}

bool FrameIsVisible(uint32_t frameId) {
    Frame* frame = FrameRequire(frameId);
    if (!frame)
        return false;
    for (; frame; frame = frame->relation.GetParent())
        if (frame->state.Test(FRAME_STATE_HIDDEN_MASK))
            return false;
    return true;
}

bool FrameHasFocus(uint32_t frameId) {
    Frame* frame = FrameRequire(frameId);
    return frame && frame->state.Test(FRAME_STATE_FOCUS);
}

bool FrameHasMouseFocus(uint32_t frameId) {
    Frame* frame = FrameRequire(frameId);
    return frame && frame->state.Test(FRAME_STATE_HOVER);
}

void FrameSetDrawn(uint32_t frameId, int on) {
    if (Frame* frame = FrameRequire(frameId))
        FrameStateChange(frame, on ? (uint32_t)FRAME_STATE_DRAWN : 0u, on ? 0u : (uint32_t)FRAME_STATE_DRAWN, 0);
}

void FrameSetCustomOpacity(uint32_t frameId, int on) {
    if (Frame* frame = FrameRequire(frameId))
        FrameStateChange(frame, on ? (uint32_t)FRAME_STATE_CUSTOM_OPACITY : 0u,
                         on ? 0u : (uint32_t)FRAME_STATE_CUSTOM_OPACITY, 0);
}

void FrameEnableViewport(uint32_t frameId, int on) {
    if (Frame* frame = FrameRequire(frameId))
        FrameStateChange(frame, on ? 0u : (uint32_t)FRAME_STATE_NO_VIEWPORT,
                         on ? (uint32_t)FRAME_STATE_NO_VIEWPORT : 0u, 0);
}

uint32_t FrameTestStyles(uint32_t frameId, uint32_t mask) {
    Frame* frame = FrameRequire(frameId);
    return frame ? frame->styles & mask : 0;
}

int32_t FrameGetCode(uint32_t frameId) {
    Frame* frame = FrameRequire(frameId);
    return frame ? frame->msg.m_childCode : 0;
}

void FrameSetUserValue(uint32_t frameId, uint32_t value) {
    if (Frame* frame = FrameRequire(frameId))
        frame->user = value;
}

uint32_t FrameGetUserValue(uint32_t frameId) {
    Frame* frame = FrameRequire(frameId);
    return frame ? frame->user : 0;
}

unsigned FrameGetLiveCount() {
    return FrameMsgLiveCount();
}

// ---- the event layer's input state ---------------------------------------------------------------
// Frames ask the event layer through these, so a replay answers from the delivered
// events. A bad argument is reported here and goes no further.

bool FrameGetButtonState(uint32_t button) {
    ASSERTMSG(button < BUTTONS, "button < BUTTONS");
    return button < BUTTONS && EventOsIsButtonDown(button);
}

bool FrameGetKeyState(uint32_t key) {
    ASSERTMSG(key < KEYS, "key < KEYS");
    return key < KEYS && EventOsIsKeyDown(key);
}

bool FrameGetKeyToggle(uint32_t key) {
    return EventOsIsKeyToggled(key);
}

void FrameReleaseButtonCapture(uint32_t button) {
    EventReleaseButtonCapture(button);
}

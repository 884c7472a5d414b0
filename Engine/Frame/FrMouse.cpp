// FrMouse: pointer input: the hit test over the draw order, the hover frame, the
// capture of pressed buttons, ephemeral frames (menus) and drag and drop.
//
// Guarantees: every press a frame received (message 34) is answered by one message
// 44, when the button comes up, the frame becomes disabled or it dies; a frame that
// dies holds no press and no role (hover, nonclient focus, ephemeral, drag source or
// target); records no platform produces (buttons past the fifth, relative motion
// without a held button) are logged and dropped.
#include "Engine/Frame/FrLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Event/Event.h"

#include <cmath>
#include <initializer_list>

namespace {

// The offset is added to the button number itself, so the first extra button, 3, arrives as key
// 110 and button 4 as key 111.
constexpr uint32_t KEY_FIRST_EXTRA_BUTTON = 107; // button b (3 and up) is key 107 + b
constexpr uint32_t BUTTON_EXTRA = 3;

Frame* s_focus; // the hover frame
Frame* s_nonclientFocus;
Frame* s_ephemeral;
Frame* s_dragSource;
Frame* s_dragTarget;
uint32_t s_dragButton;
// Bit 0 selects what ends the drag: set, a press of s_dragButton; clear, its release.
uint32_t s_dragFlags;
uint32_t s_dragType;
// Owned by this code only while s_dragBytes is nonzero; with zero bytes it is the caller's own
// pointer and must not be freed.
void* s_dragData;
uint32_t s_dragBytes;
// The drag target's answer, written through FrameMsgDrag::result. It is -1 from the start of a
// drag until the first move or ending button, and is reset to 0 before each target is asked, so a
// target that stays silent refuses.
int32_t s_dragResult;
// NAN marks that no position is known yet: HitTest finds nothing there and FrameMouseHoverUpdate
// makes no move from it. The value BUTTONS is one past the last button and stands for no button.
EventMouse s_last = {BUTTONS, 0, NAN, NAN, 0, 0};
bool s_pointerOutside; // the pointer left the window and has not come back
bool s_hoverDirty;
bool s_hoverSuspended;
// Each press hangs in two lists, this one over all frames and its frame's m_dispatchList. The
// loops that delete the head until none is left depend on the delete unlinking the press.
TList<FrMousePress> s_presses{LIST_OFFSET(FrMousePress, globalLink)};

uint32_t IdOf(const Frame* frame) {
    return frame ? frame->msg.m_id : 0;
}

FrameVec2 ScreenPoint(const EventMouse& event) {
    // Event positions are fractions of the screen: x = 0.25 on a screen 800 wide gives 200.
    const FrameVec2 dims = FrameGetScreenDims();
    return FrameVec2{event.x * dims.x, event.y * dims.y};
}

// The point in the frame's client coordinates, or in -1..1 of its client rectangle.
FrameVec2 LocalPoint(const Frame* frame, FrameVec2 screen) {
    const FrameRect& c = frame->rect.m_client;
    FrameVec2 p = {screen.x - c.left, screen.y - c.bottom};
    if (frame->styles & FRAME_STYLE_MOUSE_NORMALIZED) {
        // For a client 200 wide, a point 50 from its left edge becomes 50 / 200 * 2 - 1 = -0.5. An
        // empty side gives 0 in place of a division by zero. Points outside the client are not
        // clamped, so captured frames can see values beyond -1..1.
        const float w = c.right - c.left;
        const float h = c.top - c.bottom;
        p.x = w > 0 ? p.x / w * 2 - 1 : 0;
        p.y = h > 0 ? p.y / h * 2 - 1 : 0;
    }
    return p;
}

// The frame under the point taking flag r, with the element hit; nothing below a
// modal frame is found.
Frame* HitTest(FrameVec2 point, uint32_t r, uint32_t* element) {
    ASSERTMSG(element, "element");
    *element = 0;
    if (std::isinf(point.x) || std::isinf(point.y) || std::isnan(point.x) || std::isnan(point.y))
        return nullptr;
    // By id: a hit-test handler may change the tree while the walk goes on.
    TArray<uint32_t> ids;
    const TArray<Frame*>* order = FrameGetHooks()->drawOrder();
    for (unsigned i = 0; i < order->Count(); ++i)
        ArrayAdd(&ids, order->Data()[i]->msg.m_id);
    // The draw order runs from back to front, so the walk starts at its end and the topmost frame
    // that answers wins.
    for (unsigned i = ids.Count(); i-- > 0;) {
        if (!Frame::Validate(ids.Data()[i]))
            continue;
        Frame* frame = g_frameIds.GetRef(ids.Data()[i]);
        // Any one bit of r is enough. A frame without it is passed over without being asked, but
        // if it is modal it still ends the walk below.
        if (frame->mouse.m_flags & r) {
            const uint32_t id = frame->msg.m_id;
            const uint32_t hit = FrameHitTest(frame, point);
            if (!Frame::Validate(id))
                return nullptr; // a hit-test handler changed the tree; the next move tries again
            if (hit) {
                *element = hit;
                return frame;
            }
        }
        if (frame->styles & FRAME_STYLE_MODAL)
            break;
    }
    return nullptr;
}

FrameMsgMouse ButtonRecord(const Frame* frame, uint32_t button, const EventMouse& event, bool inside) {
    FrameMsgMouse msg;
    msg.button = button;
    msg.flag = event.flag & 1;
    msg.point = LocalPoint(frame, ScreenPoint(event));
    msg.inside = inside ? 1 : 0;
    // This is the state at the time of the call. Callers change the bit first, so a down message
    // already includes its button and an up message no longer does.
    msg.buttonState = frame->mouse.m_buttonState;
    msg.modifiers = event.modifiers;
    return msg;
}

// A previous hover that died, or is being torn down, is reported as none.
void Broadcast(Frame* now, uint32_t previousId) {
    const bool alive = Frame::Validate(previousId) && !g_frameIds.GetRef(previousId)->m_tearingDown;
    FrameMsgPointerFocus msg = {IdOf(now), alive ? previousId : 0};
    FrameBroadcastInternal(FRAME_MSG_POINTER_FOCUS, &msg, nullptr);
}

void SetHover(Frame* frame) {
    if (frame == s_focus)
        return;
    // The id is taken while the frame is known to be alive; after the old frame's handlers have
    // run, only the id can tell whether the pointer may still be used.
    const uint32_t id = IdOf(frame);
    Frame* old = s_focus;
    const uint32_t oldId = IdOf(old);
    // Cleared before the old frame is told, so a handler that asks for the hover, or sets another
    // one, does not find the frame that is just losing it.
    s_focus = nullptr;
    if (old) {
        FrameStateChange(old, 0, FRAME_STATE_HOVER, 0);
        FrameDispatch(old, FRAME_MSG_MOUSE_HOVER, (void*)(uintptr_t)0, nullptr);
        // The old frame's handlers may have set a hover of their own, which then stands, or
        // destroyed the frame that was to get it.
        if (s_focus || (id && !Frame::Validate(id)))
            return;
    }
    if (frame) {
        s_focus = frame;
        FrameStateChange(frame, FRAME_STATE_HOVER, 0, 0);
        FrameDispatch(frame, FRAME_MSG_MOUSE_HOVER, (void*)(uintptr_t)1, nullptr);
    }
    FrameCursorHoverChanged(s_focus);
    Broadcast(s_focus, oldId);
}

// The hover and the nonclient focus follow the hit frame (none when disabled).
void SetNonclientFocus(Frame* frame) {
    if (frame == s_nonclientFocus)
        return;
    Frame* old = s_nonclientFocus;
    // The new focus is stored before either call, so code run by the leave or the enter already
    // sees the new state, and a repeated request for the same frame returns at the top.
    s_nonclientFocus = frame;
    FrameNonclientLeave(old);
    FrameNonclientEnter(frame);
}

// The element of the nonclient focus frame under the pointer (0: the pointer is elsewhere).
uint32_t NonclientElement(const Frame* hit, uint32_t element) {
    return hit && hit == s_nonclientFocus ? element : 0;
}

void MoveFocus(Frame* hit, uint32_t element) {
    // A disabled frame is treated as no frame at all: the pointer does not fall through to what
    // lies below it.
    if (hit && !FrameEnabledInTree(hit))
        hit = nullptr;
    const uint32_t id = IdOf(hit);
    SetNonclientFocus(hit);
    if (hit && !Frame::Validate(id))
        hit = nullptr;
    // Only element 1 gives the hover. With another element the frame holds the nonclient focus
    // alone, and the hover goes to none.
    SetHover(hit && element == 1 ? hit : nullptr);
}

void DragRecord(FrameMsgDrag* msg, const Frame* frame, const EventMouse& event) {
    msg->point = LocalPoint(frame, ScreenPoint(event));
    msg->type = s_dragType;
    msg->data = s_dragData;
    // The address is handed out so that the receiver can write its answer; DragEnd replaces it
    // with the value itself.
    msg->result = &s_dragResult;
    msg->modifiers = event.modifiers;
    msg->flag = event.flag & 1;
}

void SetDragTarget(Frame* frame) {
    if (frame == s_dragTarget)
        return;
    if (Frame* old = s_dragTarget) {
        // The role is given up before the old target hears of it, so a handler that drops roles
        // again does not send a second leave.
        s_dragTarget = nullptr;
        FrameStateChange(old, 0, FRAME_STATE_DRAG_TARGET, 0);
        FrameDispatch(old, FRAME_MSG_DRAG_TARGET, (void*)(uintptr_t)0, nullptr);
    }
    if (frame && Frame::Validate(IdOf(frame))) {
        s_dragTarget = frame;
        FrameStateChange(frame, FRAME_STATE_DRAG_TARGET, 0, 0);
        FrameDispatch(frame, FRAME_MSG_DRAG_TARGET, (void*)(uintptr_t)1, nullptr);
    }
}

void DragEnd() {
    Frame* source = s_dragSource;
    if (!source)
        return;
    // Cleared first, so that a cancel from within the handlers below, or the source dying in them,
    // finds no drag and returns at once.
    s_dragSource = nullptr;
    FrameMsgDrag msg = {};
    DragRecord(&msg, source, s_last);
    // The end message carries the result as a number in the pointer field; the receiver must not
    // dereference it.
    msg.result = (int32_t*)(intptr_t)s_dragResult;
    // Only a copy made by FrameDragStart is freed, and only after the dispatch, because the source
    // may still read msg.data in its handler.
    void* data = s_dragBytes ? s_dragData : nullptr;
    FrameDispatch(source, FRAME_MSG_DRAG_END, &msg, nullptr);
    MemFree(data);
    s_dragData = nullptr;
    s_dragBytes = 0;
    SetDragTarget(nullptr);
    FrameDestroyDragFrame();
}

// A press or release of the drag button that matches the drag's end condition.
bool DragButton(uint32_t button, bool down, const EventMouse& event) {
    // With s_dragFlags 0 the drag ends on release: a press has down = true against false, differs,
    // and is left to the normal path, while the release matches. With bit 0 set it is the other
    // way round.
    if (!s_dragSource || button != s_dragButton || down != ((s_dragFlags & 1) != 0))
        return false;
    s_dragResult = 0;
    if (Frame* target = s_dragTarget) {
        FrameMsgDrag msg = {};
        DragRecord(&msg, target, event);
        FrameDispatch(target, FRAME_MSG_DRAG_OVER, &msg, nullptr);
        // The target is asked once more at the final point, and the drop follows only if it
        // answered nonzero and is still the target, since its handler may have cancelled the drag
        // or destroyed the frame. The record is built anew so that nothing the handler wrote into
        // it is carried over.
        if (s_dragResult && s_dragTarget == target) {
            DragRecord(&msg, target, event);
            FrameDispatch(target, FRAME_MSG_DROP, &msg, nullptr);
        }
    }
    DragEnd();
    return true;
}

void DestroyEphemeral() {
    // s_ephemeral is not cleared here; DestroyCapture moves it on to the next ephemeral ancestor
    // when the frame is torn down.
    if (Frame* frame = s_ephemeral)
        FrameDestroyInternal(frame);
}

// Every press the frame holds ends with message 44 at the last pointer position.
void ReleaseAll(Frame* frame) {
    const uint32_t id = IdOf(frame);
    while (Frame::Validate(id)) {
        // The head is fetched anew on each round because the handler may add or remove presses, or
        // destroy the frame, which ends the loop.
        FrMousePress* press = frame->mouse.m_dispatchList.Head();
        if (!press)
            break;
        const uint32_t button = press->button;
        // The press and its bit go before the dispatch, so if the handler disables or destroys the
        // frame, the nested ReleaseAll cannot answer the same press twice.
        delete press;
        frame->mouse.m_buttonState &= ~(1u << button);
        FrameMsgMouse msg = ButtonRecord(frame, button, s_last, frame == s_focus);
        FrameDispatch(frame, FRAME_MSG_MOUSE_UP, &msg, nullptr);
    }
}

// The frame leaves every role it holds.
void DropRoles(Frame* frame) {
    const uint32_t id = IdOf(frame);
    // The presses end first, while s_focus may still name this frame, so their up messages can
    // report the pointer as inside. Each step can run handlers that destroy the frame, hence the
    // check of the id before the next one. The ephemeral role is left to DestroyCapture: a frame
    // that is merely disabled keeps it.
    ReleaseAll(frame);
    if (Frame::Validate(id) && s_dragSource == frame) {
        s_dragResult = 0;
        DragEnd();
    }
    if (Frame::Validate(id) && s_dragTarget == frame)
        SetDragTarget(nullptr);
    if (Frame::Validate(id) && s_focus == frame)
        SetHover(nullptr);
    if (s_nonclientFocus == frame) {
        s_nonclientFocus = nullptr;
        FrameNonclientLeave(frame);
    }
}

// Every frame holding a press of a held button gets the message once.
void SendCaptured(uint32_t msgId, const EventMouse& event, const Frame* hit, bool raw) {
    // Ids are collected before anything is sent, because handlers may change s_presses or destroy
    // frames. A frame that holds left and right (buttons 0b101) has two presses but enters the
    // list once.
    TArray<uint32_t> ids;
    for (FrMousePress* p = s_presses.Head(); p; p = s_presses.Next(p)) {
        if (!(event.buttons & (1u << p->button)))
            continue;
        bool seen = false;
        for (unsigned i = 0; i < ids.Count(); ++i)
            seen |= ids.Data()[i] == p->frame->msg.m_id;
        if (!seen)
            ArrayAdd(&ids, p->frame->msg.m_id);
    }
    for (unsigned i = 0; i < ids.Count(); ++i) {
        if (!Frame::Validate(ids.Data()[i]))
            continue;
        Frame* frame = g_frameIds.GetRef(ids.Data()[i]);
        FrameMsgMouse msg = ButtonRecord(frame, event.value, event, frame == hit);
        // Relative motion is passed on as it came, neither scaled to the screen nor made local to
        // the frame.
        if (raw)
            msg.point = FrameVec2{event.x, event.y};
        FrameDispatch(frame, msgId, &msg, nullptr);
    }
}

// ---- events ----------------------------------------------------------------------------------------

void OnPress(const EventMouse& event) {
    const uint32_t button = event.value;
    // A press that ends the drag is used up by it and reaches no frame; any other press during a
    // drag goes on as usual.
    if (s_dragSource && DragButton(button, true, event))
        return;
    uint32_t element;
    static const uint32_t s_required[3] = {FRAME_MOUSE_LEFT, FRAME_MOUSE_MIDDLE, FRAME_MOUSE_RIGHT};
    // The table has three entries, so button must be below BUTTON_EXTRA; FrameMouseInput sends the
    // higher ones to the key input before this point.
    Frame* hit = HitTest(ScreenPoint(event), s_required[button], &element);
    const uint32_t hitId = IdOf(hit);
    if (hit) {
        // Activation can run handlers that destroy the frame, so hit is checked by id before
        // further use.
        FrameActivate(hitId);
        if (!Frame::Validate(hitId))
            hit = nullptr;
    }
    if (s_ephemeral && s_ephemeral != hit) {
        Frame* eph = s_ephemeral;
        // A press keeps the ephemeral frame open on the frame itself, on a descendant, or on its
        // direct parent, such as the button a menu hangs from. A press anywhere else, or on
        // nothing, destroys it. Only the innermost one goes: an outer ephemeral frame that takes
        // its place is not tested against this press.
        const bool keep = hit && (FrameIsAncestor(IdOf(eph), hitId) || eph->relation.GetParent() == hit);
        if (!keep) {
            DestroyEphemeral();
            if (hit && !Frame::Validate(hitId))
                hit = nullptr;
        }
    }
    // Only the first button held moves the focus. With left down and right pressed, 0b101 & ~0b100
    // = 0b001 is not zero, so the second press goes to the frame that has the first, even if the
    // pointer is now over another.
    if ((event.buttons & ~(1u << button)) == 0)
        MoveFocus(hit, element);
    if (Frame* frame = s_focus) {
        FrMousePress* press = new FrMousePress;
        press->button = button;
        press->frame = frame;
        // The press is linked and its bit set before the message goes out. If the handler disables
        // or destroys the frame, ReleaseAll then finds the press and answers it.
        s_presses.LinkBefore(press);
        frame->mouse.m_dispatchList.LinkBefore(press);
        frame->mouse.m_buttonState |= 1u << button;
        const uint32_t id = frame->msg.m_id;
        FrameMsgMouse msg = ButtonRecord(frame, button, event, frame == hit);
        FrameDispatch(frame, FRAME_MSG_MOUSE_DOWN, &msg, nullptr);
        // The click notification needs a parent to go to, and is skipped if the down handler
        // destroyed the frame.
        if (Frame::Validate(id) && frame->relation.GetParent())
            FrameNotifyInternal(frame, FRAME_NOTIFY_CLICK, nullptr, nullptr);
    }
    if (Frame* frame = s_nonclientFocus)
        FrameNonclientPress(frame, event, hit && Frame::Validate(hitId) ? NonclientElement(hit, element) : 0);
}

void OnRelease(const EventMouse& event) {
    const uint32_t button = event.value;
    // Unlike a press, a release that ends the drag continues below, because the frame that got the
    // down message is still owed its up message.
    if (s_dragSource)
        DragButton(button, false, event);
    uint32_t element;
    Frame* under = HitTest(ScreenPoint(event), 0x10, &element);
    const uint32_t underId = IdOf(under);
    if (Frame* frame = s_nonclientFocus)
        FrameNonclientRelease(frame, event, NonclientElement(under, element));
    if (under && !Frame::Validate(underId))
        under = nullptr;
    TArray<uint32_t> ids;
    FrMousePress* next;
    // All presses of this button are removed before any message is sent. A handler that disables
    // its own frame then finds nothing left to release and causes no second up message; next is
    // read before p is deleted.
    for (FrMousePress* p = s_presses.Head(); p; p = next) {
        next = s_presses.Next(p);
        if (p->button != button)
            continue;
        Frame* frame = p->frame;
        ASSERTMSG(frame->mouse.m_buttonState & (1u << button), "m_buttonState & (1 << evt.button)");
        frame->mouse.m_buttonState &= ~(1u << button);
        ArrayAdd(&ids, frame->msg.m_id);
        delete p;
    }
    for (unsigned i = 0; i < ids.Count(); ++i) {
        if (!Frame::Validate(ids.Data()[i]))
            continue;
        Frame* frame = g_frameIds.GetRef(ids.Data()[i]);
        FrameMsgMouse msg = ButtonRecord(frame, button, event, frame == under);
        FrameDispatch(frame, FRAME_MSG_MOUSE_UP, &msg, nullptr);
    }
}

void OnMove(const EventMouse& event) {
    s_last = event;
    s_hoverDirty = false;
    FrameCursorPointerMoved(ScreenPoint(event));
    uint32_t element;
    // During a drag the hover and the captured frames get no moves. The target is asked first and
    // the source told afterwards, so the source can read through msg.result what the target
    // answered for this very position.
    if (s_dragSource) {
        Frame* hit = HitTest(ScreenPoint(event), 0x8, &element);
        const uint32_t hitId = IdOf(hit);
        FrameTipPointerFocus(hit);
        if (hit && !Frame::Validate(hitId))
            hit = nullptr;
        SetDragTarget(hit);
        s_dragResult = 0;
        if (Frame* target = s_dragTarget) {
            FrameMsgDrag msg = {};
            DragRecord(&msg, target, event);
            FrameDispatch(target, FRAME_MSG_DRAG_OVER, &msg, nullptr);
        }
        // Read again because the target's handler may have ended the drag.
        if (Frame* source = s_dragSource) {
            FrameMsgDrag msg = {};
            DragRecord(&msg, source, event);
            FrameDispatch(source, FRAME_MSG_DRAG_MOVE, &msg, nullptr);
        }
        return;
    }
    // While suspended, moves only update the cursor and s_last; captured frames get none either.
    // Drags are handled above and are not affected.
    if (s_hoverSuspended)
        return;
    Frame* hit = HitTest(ScreenPoint(event), 0x10, &element);
    const uint32_t hitId = IdOf(hit);
    FrameTipPointerFocus(hit);
    if (hit && !Frame::Validate(hitId))
        hit = nullptr;
    // With five buttons the mask is (1 << 5) - 1 = 31. While one is held the hover stays where it
    // is and the moves go to the frames that hold presses; their inside flag tells whether the
    // pointer is over them.
    if (event.buttons & ((1u << BUTTONS) - 1)) {
        SendCaptured(FRAME_MSG_MOUSE_MOVE, event, hit, false);
    } else {
        MoveFocus(hit, element);
        if (hit && !Frame::Validate(hitId))
            hit = nullptr;
        if (Frame* frame = s_focus) {
            FrameMsgMouse msg = ButtonRecord(frame, event.value, event, true);
            FrameDispatch(frame, FRAME_MSG_MOUSE_MOVE, &msg, nullptr);
        }
    }
    if (hit && !Frame::Validate(hitId))
        hit = nullptr;
    if (Frame* frame = s_nonclientFocus)
        FrameNonclientMove(frame, event, NonclientElement(hit, element));
}

void OnWheel(const EventMouse& event) {
    uint32_t element;
    Frame* hit = HitTest(ScreenPoint(event), 0x20, &element);
    // The wheel goes to the frame under the pointer, whoever has the hover or holds a press. If
    // that frame is disabled the event is dropped, not offered to the frames below.
    if (hit && FrameEnabledInTree(hit)) {
        FrameMsgMouse msg = ButtonRecord(hit, event.value, event, true);
        FrameDispatch(hit, FRAME_MSG_MOUSE_WHEEL, &msg, nullptr);
    }
}

} // namespace

// ---- the part's hooks -----------------------------------------------------------------------------

void FrMousePart::Init() {
    m_flags = FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER;
    m_buttonState = 0;
}

void FrMousePart::InitStyles() {
    Frame* frame = Owner();
    // A new frame may lie under a pointer that does not move.
    s_hoverDirty = true;
    // The root has no procedure to answer the pointer: it never takes input.
    if (!frame->relation.GetParent())
        m_flags = 0;
    if (!(frame->styles & FRAME_STYLE_EPHEMERAL))
        return;
    Frame* old = s_ephemeral;
    // The new frame takes the role before the old one is destroyed, so DestroyCapture of the old
    // frame no longer matches and leaves s_ephemeral alone. An old frame that is an ancestor
    // stays, which allows chains: submenu B opened in menu A takes the role, and A stays open.
    s_ephemeral = frame;
    if (old && !FrameIsAncestor(IdOf(old), IdOf(frame)))
        FrameDestroyInternal(old);
}

void FrMousePart::DestroyCapture() {
    Frame* frame = Owner();
    if (s_ephemeral == frame) {
        // The role returns to the nearest ephemeral ancestor: when submenu B dies, menu A holds it
        // again, or none if no ancestor is ephemeral.
        Frame* up = frame->relation.GetParent();
        while (up && !(up->styles & FRAME_STYLE_EPHEMERAL))
            up = up->relation.GetParent();
        s_ephemeral = up;
    }
    DropRoles(frame);
    s_hoverDirty = true;
}

void FrMousePart::Destroy() {
    Frame* frame = Owner();
    // DestroyCapture must have run before this: it sends the owed messages and gives up the roles.
    // What follows here only drops leftover presses without a message and clears leftover
    // pointers, so that no static outlives the frame it names.
    ASSERTMSG(!m_dispatchList.Head(), "!m_dispatchList.Head()");
    ASSERTMSG(frame != s_dragSource, "Frame::FromMouse(this) != s_dragSource");
    ASSERTMSG(frame != s_dragTarget, "Frame::FromMouse(this) != s_dragTarget");
    ASSERTMSG(frame != s_ephemeral, "Frame::FromMouse(this) != s_ephemeral");
    ASSERTMSG(frame != s_focus, "Frame::FromMouse(this) != s_focus");
    ASSERTMSG(frame != s_nonclientFocus, "Frame::FromMouse(this) != s_nonclientFocus");
    ASSERTMSG(!m_buttonState, "!m_buttonState");
    while (FrMousePress* press = m_dispatchList.Head())
        delete press;
    for (Frame** role : {&s_dragSource, &s_dragTarget, &s_ephemeral, &s_focus, &s_nonclientFocus})
        if (*role == frame)
            *role = nullptr;
}

void FrMousePart::StateChanged(uint32_t now, uint32_t changed) {
    if (FrameStateVisibilityChanged(now, changed))
        s_hoverDirty = true;
    // True only on the change to disabled. When a frame is enabled again the bit is in changed but
    // not in now, and nothing is dropped.
    if (changed & now & FRAME_STATE_DISABLED)
        DropRoles(Owner());
}

// ---- interface ---------------------------------------------------------------------------------------

void FrameSetMouseFlags(uint32_t frameId, uint32_t set, uint32_t clear) {
    if (Frame* frame = FrameRequire(frameId))
        frame->mouse.m_flags = (frame->mouse.m_flags & ~clear) | set;
}

uint32_t FrameGetPointerFocus() {
    return FrameGamepadModeIsOn() ? FrameGamepadFocus() : IdOf(s_focus);
}

void FrameDragStart(uint32_t sourceFrameId, uint32_t button, uint32_t flags, uint32_t type, const void* data,
                    uint32_t bytes) {
    ASSERTMSG(sourceFrameId, "sourceFrameId");
    Frame* source = sourceFrameId ? Frame::FromId(sourceFrameId) : nullptr;
    if (!source)
        return;
    // A running drag ends first with result 0. Its handlers may destroy the new source, so the id
    // is checked again before anything is stored.
    if (s_dragSource) {
        s_dragResult = 0;
        DragEnd();
        if (!Frame::Validate(sourceFrameId))
            return;
    }
    s_dragButton = button;
    s_dragFlags = flags;
    s_dragType = type;
    s_dragBytes = bytes;
    // With a size the data is copied and the caller may release its own at once. With bytes 0 the
    // pointer is passed through as it is, so whatever it points to must live until the drag has
    // ended.
    if (bytes) {
        s_dragData = MemDuplicate(data, bytes, 0, __FILE__, __LINE__);
    } else {
        s_dragData = (void*)data;
    }
    s_dragResult = -1;
    s_dragSource = source;
    // Comes last, so that handlers run by the hover change already see the complete drag.
    SetHover(source);
}

void FrameDragCancel() {
    // Without a drag in progress DragEnd returns at once, so cancelling is harmless at any time.
    s_dragResult = 0;
    DragEnd();
}

uint32_t FrameGetDragSource() {
    return IdOf(s_dragSource);
}

uint32_t FrameGetEphemeral() {
    return IdOf(s_ephemeral);
}

bool FrameMouseKeyCancel() {
    // One call cancels one thing, the drag before the ephemeral frame; with nested menus each call
    // closes the innermost. The return value tells whether there was anything to cancel.
    if (s_dragSource) {
        FrameDragCancel();
        return true;
    }
    if (s_ephemeral) {
        DestroyEphemeral();
        return true;
    }
    return false;
}

void FrameMouseInput(unsigned eventId, uint32_t bytes, const void* data) {
    if (eventId == EVENT_MOUSE_LEAVE) {
        // The last position stays for the presses still owed, but no longer places
        // the hover: a frame shown under it now is not under the pointer.
        s_pointerOutside = true;
        SetNonclientFocus(nullptr);
        SetHover(nullptr);
        FrameTipPointerFocus(nullptr);
        return;
    }
    EventMouse event;
    if (bytes < sizeof(event)) {
        LogMsgAnsi(LOG_ERROR, "Frame: mouse event %u of %u bytes is too short", eventId, bytes);
        return;
    }
    MemCopy(&event, data, sizeof(event));
    // Relative motion carries distances in x and y, not a position, so it must not replace the
    // last known place of the pointer.
    if (eventId != EVENT_MOUSE_LOOK_MOVE) {
        s_last = event;
        s_pointerOutside = false;
    }
    switch (eventId) {
        case EVENT_MOUSE_DOWN:
        case EVENT_MOUSE_UP:
            if (event.value >= BUTTONS) {
                LogMsgAnsi(LOG_ERROR, "Frame: mouse event %u for button %u dropped", eventId, event.value);
                return;
            }
            // These buttons become key events and never enter s_presses, so they capture no frame
            // and take no part in the hit test.
            if (event.value >= BUTTON_EXTRA) {
                const EventKey key = {KEY_FIRST_EXTRA_BUTTON + event.value, 0, event.modifiers};
                FrameKeyInput(eventId == EVENT_MOUSE_DOWN ? EVENT_KEY_DOWN : EVENT_KEY_UP, sizeof(key), &key);
                return;
            }
            if (eventId == EVENT_MOUSE_DOWN)
                OnPress(event);
            else
                OnRelease(event);
            return;
        case EVENT_MOUSE_MOVE:
            OnMove(event);
            return;
        case EVENT_MOUSE_LOOK_MOVE:
            if (!event.buttons) {
                LogMsgAnsi(LOG_ERROR, "Frame: relative motion without a held button dropped");
                return;
            }
            SendCaptured(FRAME_MSG_MOUSE_MOTION, event, nullptr, true);
            return;
        case EVENT_MOUSE_WHEEL:
            OnWheel(event);
            return;
        default:
            return;
    }
}

void FrameMouseHoverUpdate() {
    // If the pointer is outside or was never seen, the request is dropped, not kept: the next real
    // move does its own hit test anyway.
    if (s_hoverDirty && !s_pointerOutside && !std::isnan(s_last.x)) {
        // A move to where the pointer is: the last event may have been a button's.
        EventMouse move = s_last;
        move.value = BUTTONS;
        OnMove(move);
    }
    s_hoverDirty = false;
}

void FrameMouseHoverEnable(int on) {
    s_hoverSuspended = !on;
    if (!on)
        SetHover(nullptr);
    else
        s_hoverDirty = true;
}

void FrameMouseMarkHoverDirty() {
    s_hoverDirty = true;
}

void FrameMouseShutdown() {
    // No up messages are sent here, unlike in ReleaseAll. The presses and the owned drag data are
    // released and the state returns to its initial values, including the NAN position.
    while (FrMousePress* press = s_presses.Head())
        delete press;
    s_focus = s_nonclientFocus = s_ephemeral = s_dragSource = s_dragTarget = nullptr;
    // Must come before s_dragBytes is reset, since the size tells whether the data is owned.
    MemFree(s_dragBytes ? s_dragData : nullptr);
    s_dragData = nullptr;
    s_dragBytes = 0;
    s_last = EventMouse{BUTTONS, 0, NAN, NAN, 0, 0};
    s_pointerOutside = false;
    s_hoverDirty = false;
    s_hoverSuspended = false;
}

// ---- routing ---------------------------------------------------------------------

void FrameInputRoute(unsigned eventId, uint32_t bytes, const void* data) {
    // The range tests rely on the order of the event ids: the mouse and pad events must each stay
    // contiguous, and EVENT_MOUSE_LOOK outside both ranges, or it would never reach the cursor.
    // Any id not matched here goes to the key input.
    if (eventId >= EVENT_MOUSE_LOOK_MOVE && eventId <= EVENT_MOUSE_WHEEL)
        FrameMouseInput(eventId, bytes, data);
    else if (eventId >= EVENT_PAD_AXES && eventId <= EVENT_PAD_BUTTON_UP)
        FrameGamepadInput(eventId, bytes, data);
    else if (eventId == EVENT_MOUSE_LOOK)
        FrameCursorInput(bytes, data);
    else
        FrameKeyInput(eventId, bytes, data);
}

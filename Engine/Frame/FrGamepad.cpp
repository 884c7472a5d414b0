// FrGamepad: gamepad navigation.
//
// With a gamepad the user moves a focus highlight between frames that can take it
// instead of pointing with a mouse. Button 6 starts and stops navigation; the
// direction buttons move the focus to the best-placed focusable frame in that
// direction within the focus's scope (its nearest focusable ancestor, or the frame
// navigation started in); button 1 enters a focusable container, button 2 climbs out
// of it. Frames that listen to the gamepad hear its buttons and sticks, and the
// mapping tables turn buttons (with the modifier buttons 9 and 10) into keys.
//
// Guarantees: a directional move never leaves the scope; a press consumed by
// navigation never delivers a key release; navigation stops when the focus frame dies
// or is no longer laid out, and no role is left pointing at a destroyed frame; button
// numbers from outside (a replayed record file) beyond the pad's buttons are logged
// and dropped.
#include "Engine/Frame/FrLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Event/Event.h"
#include "Engine/Gr/Gr.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr uint32_t BUTTON_TOGGLE = 6;
constexpr uint32_t BUTTON_MODIFIER_A = 9;
constexpr uint32_t BUTTON_MODIFIER_B = 10;
// Stored in s_buttonKey in place of a key. It differs from 0, for which Release still tells the
// listeners but releases no key.
constexpr int32_t KEY_CONSUMED = -1;
constexpr int32_t CURSOR_DEPTH = 0x7FFFFFFF; // over every other overlay
constexpr int32_t CURSOR_CHILD_CODE = -3;
constexpr uint32_t CURSOR_TEXOP = 7;
constexpr uint32_t CURSOR_LAYER_FLAGS = 18;
constexpr uint32_t CURSOR_TEXTURE_FLAGS = 48;
constexpr uint32_t CURSOR_MATERIAL_FLAGS = 0x3E0;

// LEFT to DOWN must stay consecutive and in this order, because RunAction subtracts ACTION_LEFT to
// index its direction table.
enum : uint32_t {
    ACTION_NONE = 0,
    ACTION_ENTER = 1,
    ACTION_BACK = 2,
    ACTION_LEFT = 3,
    ACTION_RIGHT = 4,
    ACTION_UP = 5,
    ACTION_DOWN = 6,
};
// Indexed by button number: 1 enters, 2 goes back, 13 is down, 14 left, 15 up and 16 right. A zero
// entry leaves the button to the listeners and the key mapping even while navigation runs.
const uint32_t ACTION_MAPPING[GAMEPAD_BUTTON_COUNT] = {
    ACTION_NONE, ACTION_ENTER, ACTION_BACK,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ACTION_DOWN,
    ACTION_LEFT, ACTION_UP,    ACTION_RIGHT,
};

// Navigation state. Dispatching a message can run code that comes back here and changes these
// three, so functions that dispatch update them first and check them again afterwards.
bool s_active;
Frame* s_focus;
Frame* s_scopeRoot;
// What each held button did when it went down: 0 for no key, KEY_CONSUMED for a press navigation
// took, otherwise the key pressed. Release reads it, so a key goes up even if the modifiers or the
// mapping changed in between.
int32_t s_buttonKey[GAMEPAD_BUTTON_COUNT];
bool s_heldA, s_heldB;
// Row 0 applies with no modifier held, row 1 with button 9 and row 2 with button 10. An entry of 0
// means no key.
uint32_t s_mapping[3][GAMEPAD_BUTTON_COUNT];
std::vector<Frame*> s_list; // raised frames, in order
// Held as an id, not a pointer, so that CursorFrame can notice when the frame has been destroyed
// elsewhere.
uint32_t s_cursorId;
// Added to the focus point to get the origin of the cursor frame, so that the hot spot lands on
// the point.
FrameVec2 s_cursorOffset;
FrameVec2 s_cursorDims;
HGrMaterial s_cursorMaterial; // made at the first paint (graphics objects are the game context's)
std::u16string s_cursorArt;

uint32_t IdOf(const Frame* frame) {
    return frame ? frame->msg.m_id : 0;
}

bool Focusable(const Frame* frame) {
    return frame && (frame->gamepad.m_flags & FRAME_GAMEPAD_ENABLE_FOCUS);
}

bool ShownItself(const Frame* frame) {
    return !(frame->state.m_word & FRAME_STATE_HIDDEN_MASK);
}

FrameVec2 Centre(const FrameRect& r) {
    return FrameVec2{(r.left + r.right) / 2, (r.bottom + r.top) / 2};
}

// The point the cursor marks and directional moves are measured from. m_point is relative to the
// lower-left corner of the frame: (10, 20) in a frame at (100, 50) gives (110, 70). The centre is
// used only when both coordinates are negative.
FrameVec2 FocusPoint(const Frame* frame) {
    const FrameRect& r = frame->rect.m_frame;
    const FrameVec2 p = frame->gamepad.m_point;
    if (p.x >= 0 || p.y >= 0)
        return FrameVec2{r.left + p.x, r.bottom + p.y};
    return Centre(r);
}

FrameVec2 UiDims() {
    const FrameVec2 d = FrameGetScreenDims();
    return FrameVec2{std::round(d.x), std::round(d.y)};
}

// ---- the cursor frame --------------------------------------------------------------------------------

int32_t CursorProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // The art name doubles as the request to load: it is set by FrameSetGamepadCursor and cleared
    // here after one attempt, so later paints skip the file.
    if (hdr->msgId == FRAME_MSG_PAINT && !s_cursorMaterial && !s_cursorArt.empty()) {
        if (HGrTexture texture = GrTextureCreateFromFile(s_cursorArt.c_str(), CURSOR_TEXTURE_FLAGS)) {
            const uint32_t op = CURSOR_TEXOP, layerFlags = CURSOR_LAYER_FLAGS;
            s_cursorMaterial = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, CURSOR_MATERIAL_FLAGS,
                                                GR_SORT_DEFAULT);
            // Only the material is kept; the texture handle is closed here whether or not the
            // material could be made.
            HandleClose(texture);
        }
        s_cursorArt.clear(); // a missing file is tried once
    }
    if (hdr->msgId == FRAME_MSG_PAINT && s_cursorMaterial) {
        const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
        // The material is added only when the paint request includes the lowest layer bit, and it
        // covers the whole frame.
        if (paint->layers & 1) {
            const float rect[4] = {0, 0, paint->width, paint->height};
            FrameSetContentMaterial(hdr->frameId, rect, s_cursorMaterial, FrameVec2{1, 1}, FrameVec2{0, 0}, 0, nullptr);
        }
    }
    return FrameDefProc(hdr, msg, result);
}

Frame* CursorFrame() {
    return s_cursorId && Frame::Validate(s_cursorId) ? g_frameIds.GetRef(s_cursorId) : nullptr;
}

void PlaceCursor(FrameVec2 point) {
    if (CursorFrame())
        FrameMove(s_cursorId, FrameVec2{point.x + s_cursorOffset.x, point.y + s_cursorOffset.y}, s_cursorDims);
}

void ShowCursorFrame(bool show) {
    if (CursorFrame())
        FrameShow(s_cursorId, show ? 1 : 0);
}

// Safe to call with no cursor set. The id is cleared before the frame is destroyed, so code that
// runs during the destruction finds no cursor to move or show.
void DestroyCursorFrame() {
    const uint32_t id = s_cursorId;
    s_cursorId = 0;
    if (Frame* frame = id && Frame::Validate(id) ? g_frameIds.GetRef(id) : nullptr)
        FrameDestroyInternal(frame);
    HandleCloseSafe(s_cursorMaterial);
    s_cursorMaterial = nullptr;
    s_cursorArt.clear();
}

// ---- searches ------------------------------------------------------------------------------------------

// The focusable frame inside frame whose rectangle origin lies nearest the screen's
// upper-left corner; the first found stays on a tie.
void NearestToCorner(Frame* frame, float cornerY, Frame** best, float* bestDistance) {
    // Works with squared distances, which order the same as real ones. On a screen 600 high, an
    // origin at (30, 560) scores 900 + 1600 = 2500 and beats one at (0, 500), which scores 10000.
    for (Frame* child = FrameChildFirst(frame); child; child = FrameChildNext(frame, child)) {
        if (!ShownItself(child) || child == CursorFrame())
            continue;
        // A focusable child is a candidate itself and its inside is not searched; its contents are
        // reached by entering it. Other children are only passed through, so focusable frames
        // nested in plain containers are found.
        if (Focusable(child)) {
            const FrameRect& r = child->rect.m_frame;
            const float dy = r.bottom - cornerY;
            const float d = r.left * r.left + dy * dy;
            if (!*best || d < *bestDistance) {
                *best = child;
                *bestDistance = d;
            }
        } else {
            NearestToCorner(child, cornerY, best, bestDistance);
        }
    }
}

Frame* NearestToCorner(Frame* frame) {
    Frame* best = nullptr;
    float distance = 0;
    NearestToCorner(frame, UiDims().y, &best, &distance);
    return best;
}

struct Direction {
    float dx, dy;
};

// Walks the shown frames under frame and keeps the best-scoring focusable one. The focus is
// skipped together with everything inside it, and another focusable frame hides its own contents
// from the search.
void Directional(Frame* frame, Direction dir, FrameVec2 from, FrameVec2 ui, Frame** best, float* bestScore) {
    for (Frame* child = FrameChildFirst(frame); child; child = FrameChildNext(frame, child)) {
        if (!ShownItself(child) || child == s_focus)
            continue;
        if (!Focusable(child)) {
            Directional(child, dir, from, ui, best, bestScore);
            continue;
        }
        const FrameVec2 p = FocusPoint(child);
        const FrameVec2 v = {p.x - from.x, p.y - from.y};
        // A candidate at exactly the same point has no direction, and dividing by its zero length
        // must be avoided.
        const float length = std::sqrt(v.x * v.x + v.y * v.y);
        if (length <= 0)
            continue;
        // The cosine of the angle between the wanted direction and the candidate: 1 straight
        // ahead, 0 at a right angle, negative behind. Only candidates less than 90 degrees off the
        // direction go on.
        const float s = v.x / length * dir.dx + v.y / length * dir.dy;
        if (s <= 0)
            continue;
        // Adds closeness on each axis, as a share of the screen, to the alignment. Moving right
        // from (100, 100) on a 1000 by 500 screen, (300, 100) scores 1 + 0.8 + 1 = 2.8 and (200,
        // 200) about 0.71 + 0.9 + 0.8 = 2.41, so the aligned frame wins although it is farther
        // away.
        const float score = s + (1 - std::fabs(v.x) / ui.x) + (1 - std::fabs(v.y) / ui.y);
        if (!*best || score > *bestScore) {
            *best = child;
            *bestScore = score;
        }
    }
}

// The nearest focusable ancestor of the focus below the scope root, or the scope root.
Frame* Scope(Frame* focus) {
    Frame* p = focus->relation.GetParent();
    while (p && p != s_scopeRoot && !Focusable(p))
        p = p->relation.GetParent();
    return p ? p : s_scopeRoot;
}

Frame* SearchDirection(Direction dir) {
    // When the focus is the scope root itself, the climb in Scope would begin at its parent,
    // outside the scope, so no directional move is offered.
    if (!s_focus || s_focus == s_scopeRoot || !s_scopeRoot)
        return nullptr;
    Frame* best = nullptr;
    float score = 0;
    Directional(Scope(s_focus), dir, FocusPoint(s_focus), UiDims(), &best, &score);
    return best;
}

// ---- focus --------------------------------------------------------------------------------------------

void BroadcastFocus(uint32_t now, uint32_t oldId) {
    // The old frame may have been destroyed by a handler since its id was taken, in which case 0
    // is sent instead.
    FrameMsgPointerFocus msg = {now, Frame::Validate(oldId) ? oldId : 0};
    FrameBroadcastInternal(FRAME_MSG_POINTER_FOCUS, &msg, nullptr);
}

// Moves the focus to a frame, which must not be null. The order is: old frame loses hover, new
// frame gains it, cursor and tip follow, then the broadcast. Each dispatch can re-enter this code,
// so the move is abandoned as soon as a handler has changed the focus or destroyed the target.
void SetFocus(Frame* frame) {
    if (frame == s_focus)
        return;
    // Ids are taken before anything is dispatched, since either pointer may be dangling
    // afterwards.
    const uint32_t id = IdOf(frame);
    Frame* old = s_focus;
    const uint32_t oldId = IdOf(old);
    // With the focus empty during the hover-off message, a non-null value afterwards shows that a
    // handler has set a focus of its own, and that one is left standing.
    s_focus = nullptr;
    if (old) {
        FrameDispatch(old, FRAME_MSG_MOUSE_HOVER, (void*)(uintptr_t)0, nullptr);
        if (s_focus || !s_active || (id && !Frame::Validate(id)))
            return;
    }
    s_focus = frame;
    FrameDispatch(frame, FRAME_MSG_MOUSE_HOVER, (void*)(uintptr_t)1, nullptr);
    if (s_focus != frame || !Frame::Validate(id))
        return;
    PlaceCursor(FocusPoint(frame));
    FrameTipPointerFocus(frame);
    if (s_focus != frame || !Frame::Validate(id))
        return;
    BroadcastFocus(id, oldId);
}

// Ends navigation. A second call does nothing, and neither does one made by a handler during the
// dispatch below, because the state is cleared before any message goes out.
void Stop() {
    if (!s_active && !s_focus)
        return;
    Frame* old = s_focus;
    const uint32_t oldId = IdOf(old);
    s_focus = nullptr;
    s_active = false;
    s_scopeRoot = nullptr;
    // A frame already being torn down is sent no hover message, but the tip still closes and the
    // broadcast still goes out.
    if (old && !old->m_tearingDown)
        FrameDispatch(old, FRAME_MSG_MOUSE_HOVER, (void*)(uintptr_t)0, nullptr);
    FrameTipClose();
    BroadcastFocus(0, oldId);
    ShowCursorFrame(false);
}

void Start(Frame* scope) {
    // Must be set before SetFocus, which gives up after the hover-off message if navigation is not
    // active. It also lets Stop run in full when no target is found.
    s_active = true;
    s_scopeRoot = scope;
    // A focusable scope takes the focus itself and is then entered with button 1; otherwise the
    // focus goes straight to a frame inside it.
    Frame* target = Focusable(scope) ? scope : NearestToCorner(scope);
    if (!target) {
        Stop();
        return;
    }
    ShowCursorFrame(true);
    SetFocus(target);
}

// Needs a non-null s_focus and a nonzero action, both of which Press checks first.
void RunAction(uint32_t action) {
    Frame* focus = s_focus;
    switch (action) {
        case ACTION_ENTER:
            // Entering a frame with nothing focusable inside leaves the focus where it is. After a
            // successful entry the container becomes the scope of directional moves, because Scope
            // finds it as the nearest focusable ancestor.
            if (Frame* target = NearestToCorner(focus))
                SetFocus(target);
            return;
        case ACTION_BACK: {
            Frame* p = focus->relation.GetParent();
            while (p && p != s_scopeRoot && !Focusable(p))
                p = p->relation.GetParent();
            // Reaching the scope root ends navigation even if the root is focusable, and so does
            // going back from the root itself.
            if (!p || p == s_scopeRoot || focus == s_scopeRoot)
                Stop();
            else
                SetFocus(p);
            return;
        }
        default: {
            // Indexed by action minus ACTION_LEFT, so ACTION_UP gives 5 - 3 = 2, the entry (0, 1).
            // Y grows upwards.
            static const Direction s_dirs[] = {{-1, 0}, {1, 0}, {0, 1}, {0, -1}}; // left, right, up, down
            Frame* target = SearchDirection(s_dirs[action - ACTION_LEFT]);
            if (!target)
                return;
            ASSERTMSG(Focusable(target), "target.frame->gamepad.TestFlags(FRAME_GAMEPAD_ENABLE_FOCUS)");
            SetFocus(target);
            return;
        }
    }
}

// Offers the message to the raised frames with the flag, highest depth first and the
// latest raised first among equal depths, until one consumes it.
bool OfferListeners(uint32_t flag, uint32_t msgId, void* msg) {
    struct Listener {
        // The id is copied, not the pointer, because a handler may destroy frames or change s_list
        // while the message is being offered. Ids that have died by their turn are skipped.
        uint32_t id;
        int32_t depth;
        size_t index;
    };
    std::vector<Listener> listeners;
    for (size_t i = 0; i < s_list.size(); ++i)
        if (s_list[i]->gamepad.m_flags & flag)
            listeners.push_back({s_list[i]->msg.m_id, s_list[i]->relation.m_depth, i});
    std::stable_sort(listeners.begin(), listeners.end(), [](const Listener& a, const Listener& b) {
        // Indexes are unique, so no two entries tie. Frames raised in the order A, B, C with
        // depths 0, 5, 5 are asked in the order C, B, A.
        return a.depth != b.depth ? a.depth > b.depth : a.index > b.index;
    });
    for (const Listener& l : listeners) {
        if (!Frame::Validate(l.id))
            continue;
        uint32_t consumed = 0;
        FrameDispatch(g_frameIds.GetRef(l.id), msgId, msg, &consumed);
        if (consumed)
            return true;
    }
    return false;
}

// Handles a button in a fixed order: toggle, modifiers, navigation, then listeners and key
// mapping. The first three return early, so the listeners never hear the toggle or the modifiers.
void Press(const EventPadButton& event) {
    const uint32_t button = event.bit;
    if (button == BUTTON_TOGGLE) {
        if (s_active)
            Stop();
        else
            Start(FrameGetRoot());
        return;
    }
    if (button == BUTTON_MODIFIER_A || button == BUTTON_MODIFIER_B) {
        (button == BUTTON_MODIFIER_A ? s_heldA : s_heldB) = true;
        return;
    }
    ASSERTMSG(button < GAMEPAD_BUTTON_COUNT, "button < arrsize(ACTION_MAPPING)");
    if (button >= GAMEPAD_BUTTON_COUNT)
        return;
    if (s_active && ACTION_MAPPING[button]) {
        ASSERTMSG(s_focus, "s_focus != NULL");
        if (Frame* focus = s_focus) {
            uint32_t consumed = 0;
            if (focus->gamepad.m_flags & FRAME_GAMEPAD_ACTIONS) {
                // The focus receives the action, not the button number, and can consume it to
                // replace the built-in behaviour.
                FrameMsgGamepadButton msg = {event.pad, ACTION_MAPPING[button]};
                FrameDispatch(focus, FRAME_MSG_GAMEPAD_ACTION, &msg, &consumed);
            }
            // The handler may have stopped navigation or moved the focus, so both are read again;
            // RunAction then works from the current focus.
            if (!consumed && s_focus && s_active)
                RunAction(ACTION_MAPPING[button]);
            s_buttonKey[button] = KEY_CONSUMED;
            return;
        }
    }
    FrameMsgGamepadButton msg = {event.pad, button};
    // The result is not used: a listener that consumes the press keeps it from the listeners after
    // it, but the mapped key is still pressed.
    OfferListeners(FRAME_GAMEPAD_BUTTONS, FRAME_MSG_GAMEPAD_BUTTON_DOWN, &msg);
    // Button 10 wins when both modifiers are held.
    const unsigned table = s_heldB ? 2 : s_heldA ? 1 : 0;
    const uint32_t key = s_mapping[table][button];
    // Recorded before the key press runs other code, so the matching release finds it. If button 9
    // is let go before this button, the key from row 1 is still the one released.
    s_buttonKey[button] = (int32_t)key;
    if (key)
        FrameKeyPress(key, 0, 0);
}

void Release(const EventPadButton& event) {
    const uint32_t button = event.bit;
    if (button == BUTTON_TOGGLE)
        return;
    if (button == BUTTON_MODIFIER_A || button == BUTTON_MODIFIER_B) {
        (button == BUTTON_MODIFIER_A ? s_heldA : s_heldB) = false;
        return;
    }
    ASSERTMSG(button < GAMEPAD_BUTTON_COUNT, "button < arrsize(ACTION_MAPPING)");
    if (button >= GAMEPAD_BUTTON_COUNT)
        return;
    const int32_t key = s_buttonKey[button];
    // Cleared before dispatching, so a second release without a new press sends no key release.
    s_buttonKey[button] = 0;
    if (key == KEY_CONSUMED)
        return;
    FrameMsgGamepadButton msg = {event.pad, button};
    OfferListeners(FRAME_GAMEPAD_BUTTONS, FRAME_MSG_GAMEPAD_BUTTON_UP, &msg);
    if (key)
        FrameKeyRelease((uint32_t)key, 0, 0);
}

// Turns a modifier button into a row of s_mapping. On an unknown modifier it returns false and
// leaves the output untouched.
bool ValidModifier(uint32_t modifier, unsigned* table) {
    switch (modifier) {
        case 0:
            *table = 0;
            return true;
        case BUTTON_MODIFIER_A:
            *table = 1;
            return true;
        case BUTTON_MODIFIER_B:
            *table = 2;
            return true;
        default:
            return false;
    }
}

} // namespace

// ---- the part ---------------------------------------------------------------------------------------

void FrGamepadPart::Destroy() {
    Frame* frame = Owner();
    // The list holds raw pointers, so a frame has to leave it before its memory goes away;
    // OfferListeners reads each entry without validating it.
    s_list.erase(std::remove(s_list.begin(), s_list.end(), frame), s_list.end());
    // Its destruction began with a state change that stopped navigation; what is left
    // is a frame torn down without one.
    if (s_focus == frame)
        s_focus = nullptr;
    if (s_scopeRoot == frame) {
        s_scopeRoot = nullptr;
        s_active = false;
    }
}

void FrGamepadPart::StateChanged(uint32_t now, uint32_t changed) {
    Frame* focus = s_focus;
    if (!focus)
        return;
    Frame* frame = Owner();
    if (frame != focus && !FrameIsAncestor(focus->msg.m_id, frame->msg.m_id))
        return;
    // Masking changed with now picks out the moment the bit turns on. Stopping here lets
    // navigation end while the focus frame still exists.
    if (frame == focus && (changed & now & FRAME_STATE_DESTROYING)) {
        Stop();
        return;
    }
    // The bit changed and is now clear, so the layout has just been lost.
    if ((changed & FRAME_STATE_LAID_OUT) && !(now & FRAME_STATE_LAID_OUT)) {
        Stop();
        return;
    }
    if (now & FRAME_STATE_LAID_OUT)
        PlaceCursor(Centre(focus->rect.m_frame));
}

// ---- the frame system's calls ------------------------------------------------------------------------

void FrameGamepadInput(unsigned eventId, uint32_t bytes, const void* data) {
    if (eventId == EVENT_PAD_AXES) {
        EventPadAxes axes;
        // Checked before the copy so that a truncated record is not read past its end. A longer
        // one is accepted and its extra bytes are ignored.
        if (bytes < sizeof(axes)) {
            LogMsgAnsi(LOG_ERROR, "Frame: gamepad event %u of %u bytes is too short", eventId, bytes);
            return;
        }
        MemCopy(&axes, data, sizeof(axes));
        // Stick input goes to the listeners whether or not navigation is running.
        OfferListeners(FRAME_GAMEPAD_ANALOG, FRAME_MSG_GAMEPAD_INPUT, &axes);
        return;
    }
    // Events other than the axes are read as button events; an id that is neither down nor up has
    // no effect.
    EventPadButton event;
    if (bytes < sizeof(event)) {
        LogMsgAnsi(LOG_ERROR, "Frame: gamepad event %u of %u bytes is too short", eventId, bytes);
        return;
    }
    MemCopy(&event, data, sizeof(event));
    // Only a replayed record file names a button the pad does not have.
    if (event.bit >= GAMEPAD_BUTTON_COUNT) {
        LogMsgAnsi(LOG_ERROR, "Frame: gamepad event %u for button %u dropped", eventId, event.bit);
        return;
    }
    if (eventId == EVENT_PAD_BUTTON_DOWN)
        Press(event);
    else if (eventId == EVENT_PAD_BUTTON_UP)
        Release(event);
}

void FrameGamepadDropFocus() {
    Stop();
}

// Resets the state without sending any message, unlike Stop. The cursor frame is only forgotten
// here, not destroyed, while the material is closed because this code owns it.
void FrameGamepadShutdown() {
    s_active = false;
    s_focus = nullptr;
    s_scopeRoot = nullptr;
    s_list.clear();
    s_heldA = s_heldB = false;
    // Forgets held buttons, so a button let go after a restart does not release a key from before
    // it.
    MemZero(s_buttonKey, sizeof(s_buttonKey));
    // The maps belong to the interface that installed them; a later start installs its own.
    MemZero(s_mapping, sizeof(s_mapping));
    s_cursorId = 0;
    HandleCloseSafe(s_cursorMaterial);
    s_cursorMaterial = nullptr;
    s_cursorArt.clear();
    s_cursorOffset = FrameVec2{0, 0};
}

uint32_t FrameGamepadFocus() {
    return IdOf(s_focus);
}

bool FrameGamepadIsActive() {
    return s_active;
}

// ---- interface ---------------------------------------------------------------------------------------

void FrameSetGamepadFlags(uint32_t frameId, uint32_t set, uint32_t clear) {
    if (Frame* frame = FrameRequire(frameId))
        frame->gamepad.m_flags = (frame->gamepad.m_flags & ~clear) | set;
}

void FrameSetGamepadFocusPoint(uint32_t frameId, FrameVec2 point) {
    if (Frame* frame = FrameRequire(frameId))
        frame->gamepad.m_point = point;
}

// Joining this list is what makes a frame a listener: the button and analog flags have no effect
// on a frame that was never raised.
void FrameRaiseGamepadFrame(uint32_t frameId) {
    Frame* frame = FrameRequire(frameId);
    if (!frame)
        return;
    // Removing the old entry first keeps a frame in the list once and moves it to the end, where
    // it comes first among frames of equal depth.
    s_list.erase(std::remove(s_list.begin(), s_list.end(), frame), s_list.end());
    s_list.push_back(frame);
}

// Starts navigation with the given frame as scope root, or the root frame for id 0. If it is
// already running, the scope is replaced. Ignored while gamepad mode is off.
void FrameSetGamepadFocus(uint32_t frameId) {
    Frame* frame = frameId ? FrameRequire(frameId) : FrameGetRoot();
    if (!frame || !FrameGamepadModeIsOn())
        return;
    Start(frame);
}

void FrameSetGamepadMapping(uint32_t modifier, unsigned buttonsCount, const uint32_t* table) {
    unsigned index = 0;
    const bool valid = ValidModifier(modifier, &index);
    ASSERTMSG(valid, "IsValidModifier(modifier)");
    ASSERTMSG(buttonsCount == GAMEPAD_BUTTON_COUNT, "buttonsCount == GAMEPAD_BUTTON_COUNT");
    ASSERTMSG(table, "table");
    // The table is replaced whole or not at all; bad arguments leave the old one in force.
    if (!valid || buttonsCount != GAMEPAD_BUTTON_COUNT || !table)
        return;
    MemCopy(s_mapping[index], table, sizeof(s_mapping[index]));
}

bool FrameGamepadGetMapping(uint32_t modifier, uint32_t table[GAMEPAD_BUTTON_COUNT]) {
    unsigned index = 0;
    if (!ValidModifier(modifier, &index))
        return false;
    // The size comes from the stored row, because the array parameter is really a pointer and its
    // sizeof would be the size of a pointer.
    MemCopy(table, s_mapping[index], sizeof(s_mapping[index]));
    return true;
}

// Replaces the cursor; a null name just removes it. The art is loaded later, in CursorProc, so a
// bad file name is not noticed here.
void FrameSetGamepadCursor(const char16_t* artFilename, FrameVec2 dims, FrameVec2 hotSpot) {
    DestroyCursorFrame();
    if (!artFilename) {
        s_cursorOffset = FrameVec2{0, 0};
        return;
    }
    s_cursorDims = dims;
    // The hot spot is measured from the upper-left corner of the art, while frames are placed by
    // their lower-left corner. For a 32 by 32 cursor with hot spot (4, 6) the offset is (-4, -26):
    // a focus point at (100, 200) puts the frame at (96, 174), its top at 206 and the hot spot at
    // 200.
    s_cursorOffset = FrameVec2{-hotSpot.x, hotSpot.y - dims.y};
    s_cursorArt = artFilename;
    // Created hidden unless navigation is already running; otherwise Start shows it later.
    const uint32_t id = FrameCreate(0, FRAME_STYLE_OVERLAY | (s_active ? 0u : (uint32_t)FRAME_STYLE_HIDDEN),
                                    CURSOR_CHILD_CODE, CursorProc, nullptr, nullptr);
    Frame* frame = Frame::FromId(id);
    if (!frame)
        return;
    frame->mouse.m_flags = 0;
    // Must be set before PlaceCursor, which does nothing while no cursor id is stored.
    s_cursorId = id;
    FrameSetDepthLayer(id, CURSOR_DEPTH);
    PlaceCursor(s_focus ? FocusPoint(s_focus) : FrameVec2{0, 0});
}

// OsInput: the message queue, its translation into input records, the pump and the
// relative mouse mode, over the headless window model (Platform/Window).
//
// The queue keeps read messages until the next trim so that the trim marks can
// count positions; a queued close is remembered so that a close nobody read still
// destroys its window when it is trimmed away.
#include "Base/Os/Posix/OsInput.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Os/Posix/OsServices.h"
#include "Base/Os/Posix/OsSettings.h"
#include "Base/Rtl/Array.h"
#include "Platform/Window/PlatWindow.h"

namespace {

// The two device values repeat numbers used by the messages above them (0x8000 and 0x8004) without
// a clash: they are compared only with the wParam of a device-change message, never with a message
// number.
enum : uint32_t {
    MSG_PRIVATE_0 = 0x8000,
    MSG_PRIVATE_1 = 0x8001,
    MSG_IME_READING = 0x8002,
    MSG_IME_CHAR = 0x8003,
    MSG_IME_POSTED_FIRST = 0x8004,
    MSG_IME_POSTED_LAST = 0x800A,
    DEVICE_ARRIVAL = 0x8000,
    DEVICE_REMOVE_COMPLETE = 0x8004,
};

// Entries below read have been handed out and those from read on are pending. The read index,
// closePos and both trim marks are positions in msgs, so whatever removes entries from the front
// must shift them all by the same amount.
struct Queue {
    TArray<OsInputMsg> msgs;
    unsigned read;
    int closePos; // index of the queued close, -1 when none
    // Queue lengths noted at the last two trims, in positions of the present array. trimWhich
    // selects the older one, which the next trim uses and then overwrites.
    unsigned trimMark[2];
    unsigned trimWhich;
};

Queue s_queue = {{}, 0, -1, {0, 0}, 0};

struct Mouse {
    // Bit n belongs to button n as ButtonOf numbers them. Going from zero to nonzero takes the
    // mouse capture and going back to zero gives it up.
    uint32_t buttons; // bit per button number
    bool leaveArmed;
    bool relative;
    int savedX, savedY; // cursor position before relative mode (screen)
    int basisX, basisY; // where relative mode holds the cursor (screen)
};
Mouse s_mouse;

// Synchronous key state: the key messages taken from the thread's queue so far.
bool s_threadKeyDown[256];

// Static storage starts with null members, so until hooks are registered the wrappers below take
// their pass-through paths.
OsInputImeHooks s_ime;

// The result is signed on purpose: while the mouse is captured, positions left of or above the
// client area are negative, and 0xFFFF must read as -1 rather than 65535.
int16_t LowWord(intptr_t v) {
    return (int16_t)(uint16_t)((uintptr_t)v & 0xFFFF);
}
int16_t HighWord(intptr_t v) {
    return (int16_t)(uint16_t)(((uintptr_t)v >> 16) & 0xFFFF);
}

// For messages that no translation hook will receive. Clearing the field makes a second call on
// the same entry harmless.
void FreePayload(OsInputMsg& msg) {
    if (msg.payload)
        MemFree((void*)msg.payload);
    msg.payload = 0;
}

// The entry is a plain copy, so a payload pointer travels with it. From here the queue is
// responsible for the payload until the message is read or dropped.
void Append(const OsInputMsg& msg) {
    ArrayAdd(&s_queue.msgs, msg);
}

// ---- default input-method hooks: pass everything through --------------------------------
bool ImeFilterMessage(OsInputMsg* msg) {
    return s_ime.filterMessage && s_ime.filterMessage(msg);
}
bool ImeTranslateMessage(const OsInputMsg* msg, OsInputRecord* record) {
    return s_ime.translateMessage && s_ime.translateMessage(msg, record);
}
bool ImeTranslatePosted(const OsInputMsg* msg, OsInputRecord* record) {
    return s_ime.translatePosted && s_ime.translatePosted(msg, record);
}
void ImeOnSetFocus(uint32_t window) {
    if (s_ime.onSetFocus)
        s_ime.onSetFocus(window);
}
void ImeOnKillFocus() {
    if (s_ime.onKillFocus)
        s_ime.onKillFocus();
}
// A registered hook replaces the platform's peek completely. ImeGetMessage follows the same
// pattern, so an input-method layer that needs to see raw thread messages should supply both.
bool ImePeekMessage(OsInputMsg* msg) {
    if (s_ime.peekMessage)
        return s_ime.peekMessage(msg);
    PlatMsg m;
    if (!PlatWindowPeekMessage(&m))
        return false;
    *msg = OsInputMsg{m.window, m.message, m.wParam, m.lParam, 0};
    return true;
}
bool ImeGetMessage(OsInputMsg* msg, bool* eaten) {
    *eaten = false;
    if (s_ime.getMessage)
        return s_ime.getMessage(msg, eaten);
    PlatMsg m;
    if (!PlatWindowGetMessage(&m))
        return false;
    *msg = OsInputMsg{m.window, m.message, m.wParam, m.lParam, 0};
    return true;
}
// Without an input method, paging a candidate list is the key-down the system
// would get from the keyboard.
void PressKey(uint32_t scanCode) {
    PlatWindowInjectKey(PlatWindowGetFocus(), scanCode, true, true, false);
}

// ---- translation -------------------------------------------------------------------------

bool IsKeyMessage(uint32_t message) {
    return message == PLAT_WM_KEYDOWN || message == PLAT_WM_KEYUP || message == PLAT_WM_SYSKEYDOWN ||
           message == PLAT_WM_SYSKEYUP;
}

// Characters below 32 and 127 (control characters) give no record.
bool CharRecord(uint32_t kind, const OsInputMsg& msg, OsInputRecord* record) {
    // One UTF-16 unit per message: a character sent as a surrogate pair gives two records, which
    // the receiver has to join.
    uint32_t c = (uint32_t)(msg.wParam & 0xFFFF);
    if (c < 32 || c == 127)
        return false;
    record->kind = kind;
    record->value = (int32_t)c;
    // Bit 30 of lParam says that the key was already down. Shifted right by 16 it lands on bit 14,
    // so 0x40000000 becomes 0x4000, which is OS_INPUT_FLAG_REPEAT.
    record->flags = (uint32_t)((uintptr_t)msg.lParam >> 16) & OS_INPUT_FLAG_REPEAT;
    return true;
}

// Only the press of Alt+Enter or Alt+F4 is withheld below. Its release still gives a key-up
// record, so a receiver can see a key-up without a key-down before it.
bool KeyRecord(const OsInputMsg& msg, OsInputRecord* record) {
    if (msg.wParam == PLAT_VK_PROCESSKEY)
        return false; // the input method has it
    uint32_t key = OsInputKeyFromMessage(msg.wParam, msg.lParam);
    // Alt+Enter and Alt+F4 stay with the system.
    if (msg.message == PLAT_WM_SYSKEYDOWN && (key == OS_KEY_ENTER || key == OS_KEY_F4))
        return false;
    bool down = msg.message == PLAT_WM_KEYDOWN || msg.message == PLAT_WM_SYSKEYDOWN;
    record->kind = down ? OS_INPUT_KEY_DOWN : OS_INPUT_KEY_UP;
    record->value = (int32_t)key;
    record->flags = (uint32_t)((uintptr_t)msg.lParam >> 16) & OS_INPUT_FLAG_REPEAT;
    return true;
}

// Returns 0 left, 1 middle, 2 right, 3 and 4 for the extra buttons, or -1. Translate also uses -1
// as the test for "not a button message", so an extra button other than 1 or 2 falls through to
// its switch and gives no record.
int ButtonOf(const OsInputMsg& msg) {
    switch (msg.message) {
        case PLAT_WM_LBUTTONDOWN:
        case PLAT_WM_LBUTTONUP:
        case PLAT_WM_LBUTTONDBLCLK:
            return 0;
        case PLAT_WM_MBUTTONDOWN:
        case PLAT_WM_MBUTTONUP:
        case PLAT_WM_MBUTTONDBLCLK:
            return 1;
        case PLAT_WM_RBUTTONDOWN:
        case PLAT_WM_RBUTTONUP:
        case PLAT_WM_RBUTTONDBLCLK:
            return 2;
        case PLAT_WM_XBUTTONDOWN:
        case PLAT_WM_XBUTTONUP:
        case PLAT_WM_XBUTTONDBLCLK: {
            unsigned which = (unsigned)((msg.wParam >> 16) & 0xFFFF);
            return which == 1 ? 3 : which == 2 ? 4 : -1;
        }
        default:
            return -1;
    }
}

void DestroyWindow(uint32_t window) {
    PlatWindowDestroy(window);
}

// One message into at most one record.
bool Translate(const OsInputMsg& msg, OsInputRecord* record) {
    *record = OsInputRecord{};
    if (IsKeyMessage(msg.message))
        return KeyRecord(msg, record);
    if (ButtonOf(msg) >= 0) {
        int button = ButtonOf(msg);
        // A double-click message counts as a press because it arrives in place of the second
        // button-down. Without that, the button's bit would stay clear while it is held.
        bool down = msg.message != PLAT_WM_LBUTTONUP && msg.message != PLAT_WM_MBUTTONUP &&
                    msg.message != PLAT_WM_RBUTTONUP && msg.message != PLAT_WM_XBUTTONUP;
        if (down) {
            // Only the first button takes the capture, so that a release outside the window still
            // reaches it. Left then right gives the bits 1, then 5; releasing left leaves 4 and
            // keeps the capture, and releasing right leaves 0 and gives it up.
            if (!s_mouse.buttons)
                PlatWindowSetCapture(msg.window);
            s_mouse.buttons |= 1u << button;
        } else {
            // The bit goes before the capture does: a capture-change message that follows our own
            // release then finds no buttons down and is not reported as a lost capture.
            s_mouse.buttons &= ~(1u << button);
            if (!s_mouse.buttons)
                PlatWindowReleaseCapture();
        }
        record->kind = down ? OS_INPUT_MOUSE_DOWN : OS_INPUT_MOUSE_UP;
        record->x = LowWord(msg.lParam);
        record->y = HighWord(msg.lParam);
        record->value = button;
        bool dbl = msg.message == PLAT_WM_LBUTTONDBLCLK || msg.message == PLAT_WM_MBUTTONDBLCLK ||
                   msg.message == PLAT_WM_RBUTTONDBLCLK || msg.message == PLAT_WM_XBUTTONDBLCLK;
        record->flags = dbl ? OS_INPUT_FLAG_DOUBLE : 0;
        return true;
    }
    switch (msg.message) {
        // Gives no record, so OsInputGetInput simply goes on to the next message after the window
        // is destroyed.
        case PLAT_WM_CLOSE:
            DestroyWindow(msg.window);
            return false;
        case PLAT_WM_CHAR:
            return CharRecord(OS_INPUT_CHAR, msg, record);
        case MSG_IME_CHAR:
            return CharRecord(OS_INPUT_IME_CHAR, msg, record);
        case PLAT_WM_DEVICECHANGE:
            if (msg.wParam != DEVICE_ARRIVAL && msg.wParam != DEVICE_REMOVE_COMPLETE)
                return false;
            record->kind = OS_INPUT_DEVICE_CHANGE;
            record->value = msg.wParam == DEVICE_ARRIVAL ? 1 : 0;
            return true;
        case MSG_PRIVATE_0:
            record->kind = OS_INPUT_PRIVATE_0;
            return true;
        case MSG_PRIVATE_1:
            record->kind = OS_INPUT_PRIVATE_1;
            return true;
        // The focus hooks run when the message is translated, not when the window receives it. A
        // focus message that is trimmed away unread never reaches them.
        case PLAT_WM_KILLFOCUS:
            ImeOnKillFocus();
            record->kind = OS_INPUT_KILL_FOCUS;
            return true;
        case PLAT_WM_SETFOCUS:
            ImeOnSetFocus(msg.window);
            record->kind = OS_INPUT_SET_FOCUS;
            return true;
        case PLAT_WM_MOUSELEAVE:
            s_mouse.leaveArmed = false; // armed again by the next move
            *record = OsInputRecord{};
            record->kind = OS_INPUT_MOUSE_LEAVE;
            return true;
        case PLAT_WM_MOUSEMOVE: {
            s_mouse.leaveArmed = true;
            record->kind = OS_INPUT_MOUSE_MOVE;
            int x = LowWord(msg.lParam), y = HighWord(msg.lParam);
            if (s_mouse.relative) {
                // The basis is kept in screen coordinates, so the position must be converted
                // before the subtraction. With the basis at 500,350 and the cursor at 507,348 the
                // record holds the movement 7,-2.
                PlatWindowClientToScreen(msg.window, &x, &y);
                record->x = x - s_mouse.basisX;
                record->y = y - s_mouse.basisY;
                // Putting the cursor back makes each move count from the same point and keeps it
                // from stopping at a screen edge. A move message at the basis itself still gives a
                // record, with movement 0,0.
                PlatWindowSetCursorPos(s_mouse.basisX, s_mouse.basisY);
            } else {
                record->x = x;
                record->y = y;
            }
            return true;
        }
        case PLAT_WM_MOUSEWHEEL: {
            int x = LowWord(msg.lParam), y = HighWord(msg.lParam);
            // Wheel messages carry screen coordinates, unlike the other mouse messages. Converting
            // them makes the record's position comparable with those of moves and buttons; if that
            // fails, the message is dropped.
            if (!PlatWindowScreenToClient(msg.window, &x, &y))
                return false;
            record->kind = OS_INPUT_MOUSE_WHEEL;
            record->x = x;
            record->y = y;
            // The high word is a signed distance: 0xFF88 reads as -120, one notch towards the
            // user.
            record->value = HighWord((intptr_t)msg.wParam);
            return true;
        }
        case PLAT_WM_CAPTURECHANGED:
            // With no button down the change comes from our own release or does not concern us.
            // Otherwise one record stands for the release of all held buttons, so the receiver
            // must not wait for an up record for each of them.
            if (!s_mouse.buttons)
                return false;
            s_mouse.buttons = 0;
            record->kind = OS_INPUT_CAPTURE_LOST;
            return true;
        case PLAT_WM_MOVE:
            record->kind = OS_INPUT_WINDOW_MOVE;
            record->x = LowWord(msg.lParam);
            record->y = HighWord(msg.lParam);
            return true;
        case PLAT_WM_ACTIVATEAPP:
            record->kind = OS_INPUT_APP_ACTIVATE;
            record->value = msg.wParam ? 1 : 0;
            return true;
        case PLAT_WM_ACTIVATE:
            record->kind = OS_INPUT_WINDOW_ACTIVATE;
            // The high word carries the minimized state and must be masked off, or deactivating a
            // minimized window would read as an activation.
            record->value = (msg.wParam & 0xFFFF) ? 1 : 0;
            return true;
        case PLAT_WM_SIZE:
            record->kind = OS_INPUT_SIZE;
            // Sizes are never negative, so the sign extension of LowWord is undone: a width of
            // 40000 stays 40000 instead of becoming -25536.
            record->x = (uint16_t)LowWord(msg.lParam);
            record->y = (uint16_t)HighWord(msg.lParam);
            return true;
        case PLAT_WM_TIMER:
            record->kind = OS_INPUT_TIMER;
            return true;
        case PLAT_WM_INPUTLANGCHANGE:
        case PLAT_WM_IME_STARTCOMPOSITION:
        case PLAT_WM_IME_ENDCOMPOSITION:
        case PLAT_WM_IME_COMPOSITION:
        case PLAT_WM_IME_SETCONTEXT:
        case PLAT_WM_IME_NOTIFY:
        case MSG_IME_READING:
            return ImeTranslateMessage(&msg, record);
        default:
            if (msg.message >= MSG_IME_POSTED_FIRST && msg.message <= MSG_IME_POSTED_LAST)
                return ImeTranslatePosted(&msg, record);
            return false;
    }
}

} // namespace

intptr_t OsInputWindowProc(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    OsInputMsg msg = {window, message, wParam, lParam, 0};
    // The filter runs before the message is queued because it may attach a payload, which the
    // queued copy has to include. An eaten message is queued all the same; the result only keeps
    // it from the default procedure.
    intptr_t eaten = ImeFilterMessage(&msg) ? 1 : 0;
    // The count before appending is the index the close is about to get.
    if (message == PLAT_WM_CLOSE)
        s_queue.closePos = (int)s_queue.msgs.Count();
    Append(msg);
    return eaten;
}

int OsInputPostMessage(const OsInputMsg* msg) {
    ASSERT(msg);
    if (msg)
        Append(*msg);
    return 1;
}

// Dispatching is what brings a message to OsInputWindowProc and so into the queue; OsInputGetInput
// reads it from there later. The peek comes first so that an empty thread queue ends the call at
// once.
int OsInputPumpMessage(int* quit) {
    OsInputMsg msg;
    if (!ImePeekMessage(&msg))
        return 0;
    bool eaten = false;
    if (!ImeGetMessage(&msg, &eaten))
        return 0;
    // The flag is only ever set here, never cleared, so the caller must start it at 0.
    if (msg.message == PLAT_WM_QUIT && quit)
        *quit = 1;
    // Recorded before the dispatch and also for eaten messages, so OsInputIsKeyDown follows the
    // messages taken, whatever the input method does with them. The bound keeps the index inside
    // the table.
    if (IsKeyMessage(msg.message) && msg.wParam < 256)
        s_threadKeyDown[msg.wParam] = msg.message == PLAT_WM_KEYDOWN || msg.message == PLAT_WM_SYSKEYDOWN;
    if (!eaten) {
        // Foreign procedures may load their own precision; ours must survive them.
        uint32_t precision = OsGetFpuPrecision();
        PlatMsg m = {msg.window, msg.message, msg.wParam, msg.lParam};
        PlatWindowDispatchMessage(&m);
        OsSetFpuPrecision(precision);
    }
    return 1;
}

// Skips messages that yield no record, so 0 means the queue is used up. Entries that were read
// stay in the array until OsInputTrimQueue removes them.
int OsInputGetInput(OsInputRecord* record) {
    ASSERTMSG(record, "osMsg");
    if (!record)
        return 0;
    OsInputInitKeyTables();
    while (s_queue.read < s_queue.msgs.Count()) {
        if ((int)s_queue.read == s_queue.closePos)
            s_queue.closePos = -1; // read now: the trim must not destroy the window again
        // The message is copied and the read position advanced before translating: destroying a
        // window or calling a hook may queue more messages, which can move the array's storage.
        OsInputMsg msg = s_queue.msgs[s_queue.read++];
        if (Translate(msg, record))
            return 1;
    }
    return 0;
}

// Shares the mouse state and the hooks with the queued path, so buttons pressed through either one
// count towards the same capture.
int OsInputTranslateMessage(const OsInputMsg* msg, OsInputRecord* record) {
    ASSERT(msg && record);
    if (!msg || !record)
        return 0;
    OsInputInitKeyTables();
    return Translate(*msg, record) ? 1 : 0;
}

void OsInputTrimQueue(uint32_t window) {
    // A reference, so that storing the new length below replaces the older mark in place. The
    // switch of trimWhich makes the other mark the one used next time.
    unsigned& mark = s_queue.trimMark[s_queue.trimWhich];
    s_queue.trimWhich ^= 1;
    // Everything already read goes, and so does everything that was queued two trims ago, read or
    // not.
    unsigned drop = s_queue.read > mark ? s_queue.read : mark;
    unsigned count = s_queue.msgs.Count();
    if (drop > count)
        drop = count;
    // Stored before the early return, since the first trims drop nothing but must still leave
    // their marks.
    mark = count;
    if (!drop)
        return;
    bool destroy = false;
    uint32_t closeWindow = window;
    if (s_queue.closePos >= 0) {
        // Reading a close clears closePos, so a position below drop means that nobody read it. Its
        // window is fetched now, because the move below overwrites the entry.
        if ((unsigned)s_queue.closePos < drop) {
            closeWindow = s_queue.msgs[(unsigned)s_queue.closePos].window;
            s_queue.closePos = -1;
            destroy = true;
        } else {
            // The close survives and moves with its message: position 7 with 5 dropped becomes 2.
            s_queue.closePos -= (int)drop;
        }
    }
    // Starts at the read position because the payloads of read messages already belong to the
    // translation hooks. This must come before the survivors are moved over these entries.
    OsInputMsg* data = s_queue.msgs.Data();
    for (unsigned i = s_queue.read; i < drop; ++i)
        FreePayload(data[i]); // dropped unread: nobody else will free it
    for (unsigned i = drop; i < count; ++i)
        data[i - drop] = data[i];
    ArraySetCount(&s_queue.msgs, count - drop);
    s_queue.read = s_queue.read > drop ? s_queue.read - drop : 0;
    // Both marks move to the new positions. With nothing read and lengths of 5, 8 and 9 at three
    // trims, the third drops 5 messages and leaves the marks at 4 and 3, so the fourth drops the 3
    // that arrived between the first two.
    for (unsigned& m : s_queue.trimMark)
        m = m > drop ? m - drop : 0;
    // Comes last because destroying the window can send it messages, which OsInputWindowProc
    // appends; the queue's positions must be consistent by then.
    if (destroy)
        DestroyWindow(closeWindow ? closeWindow : window);
}

// Asks for the key's state at this moment, which may be ahead of the messages still waiting.
// OsInputIsKeyDown gives the state as of the last message pumped.
bool OsInputIsKeyDownAsync(uint32_t key) {
    switch (key) {
        case OS_KEY_ALT:
            return PlatWindowIsKeyDownAsync(PLAT_VK_MENU);
        case OS_KEY_CTRL:
            return PlatWindowIsKeyDownAsync(PLAT_VK_CONTROL);
        case OS_KEY_SHIFT:
            return PlatWindowIsKeyDownAsync(PLAT_VK_SHIFT);
        case OS_KEY_SPACE:
            return PlatWindowIsKeyDownAsync(PLAT_VK_SPACE);
        case OS_KEY_RIGHT:
            return PlatWindowIsKeyDownAsync(PLAT_VK_RIGHT);
        default:
            ASSERT_UNREACHABLE("No valid case for switch variable 'key'");
            return false;
    }
}

bool OsInputIsKeyDown(uint32_t key) {
    switch (key) {
        case OS_KEY_SHIFT:
            return s_threadKeyDown[PLAT_VK_SHIFT];
        default:
            ASSERT_UNREACHABLE("No valid case for switch variable 'key'");
            return false;
    }
}

bool OsInputIsKeyToggled(uint32_t key) {
    switch (key) {
        case OS_KEY_CAPS_LOCK:
            return PlatWindowIsKeyToggled(PLAT_VK_CAPITAL);
        default:
            ASSERT_UNREACHABLE("No valid case for switch variable 'key'");
            return false;
    }
}

int OsInputBeginMouseLook() {
    int x, y;
    PlatWindowGetCursorPos(&x, &y);
    uint32_t focus = PlatWindowGetFocus();
    int width, height;
    // The failure returns come before any change to the mouse state, so a failed call leaves the
    // mode as it was.
    if (!focus || !PlatWindowGetClientSize(focus, &width, &height))
        return 0;
    // The centre is computed in client coordinates and converted in place: an 800 by 600 client
    // area whose origin is at 100,50 on the screen gives 400,300 and then 500,350.
    int bx = width / 2, by = height / 2;
    if (!PlatWindowClientToScreen(focus, &bx, &by))
        return 0;
    if (!s_mouse.relative) { // a second look keeps the place to return to
        s_mouse.savedX = x;
        s_mouse.savedY = y;
    }
    // Set on a repeated call too, so the cursor is held at the new centre after the window has
    // moved or changed size.
    s_mouse.basisX = bx;
    s_mouse.basisY = by;
    PlatWindowSetCursorPos(bx, by);
    if (!s_mouse.relative)
        PlatWindowShowCursor(false);
    s_mouse.relative = true;
    return 1;
}

void OsInputEndMouseLook() {
    if (!s_mouse.relative)
        return; // showing the cursor twice would leave it counted up
    s_mouse.relative = false;
    PlatWindowSetCursorPos(s_mouse.savedX, s_mouse.savedY);
    PlatWindowShowCursor(true);
}

bool OsInputIsMouseLook() {
    return s_mouse.relative;
}

void OsInputReleaseCapture() {
    // Read before the release, after which there would be no holder to notify. The button bits are
    // left alone here: translating the posted message clears them and produces the record.
    const uint32_t window = PlatWindowGetCapture();
    PlatWindowReleaseCapture();
    // The window that held the capture is told, as the system tells it; the change
    // message ends the buttons still down with their releases.
    if (window)
        PlatWindowPostMessage(window, PLAT_WM_CAPTURECHANGED, 0, 0);
}

void OsInputPressPageDown() {
    if (s_ime.candidatePageDown)
        s_ime.candidatePageDown();
    else
        PressKey(0x51);
}

void OsInputPressPageUp() {
    if (s_ime.candidatePageUp)
        s_ime.candidatePageUp();
    else
        PressKey(0x49);
}

void OsImeSetText(const char16_t* text, unsigned count) {
    if (s_ime.setText)
        s_ime.setText(text, count);
}

int OsImeSetTextRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return s_ime.setTextRect ? s_ime.setTextRect(left, top, right, bottom) : 0;
}

// Without a hook the given end is returned unchanged, whereas OsImeSetTextRect returns 0 in that
// case.
int OsImeSetSelection(int32_t cursor, int32_t start, int32_t end) {
    return s_ime.setSelection ? s_ime.setSelection(cursor, start, end) : end;
}

// The table is copied, so the caller's structure need not outlive the call. Null clears every
// member and restores the pass-through paths.
void OsInputSetImeHooks(const OsInputImeHooks* hooks) {
    s_ime = hooks ? *hooks : OsInputImeHooks{};
}

void OsInputResetForTests() {
    // Only unread entries are freed, as in the trim. The registered hooks are not reset; a test
    // that set them must clear them itself.
    for (unsigned i = s_queue.read; i < s_queue.msgs.Count(); ++i)
        FreePayload(s_queue.msgs[i]);
    ArrayClear(&s_queue.msgs);
    s_queue.read = 0;
    s_queue.closePos = -1;
    s_queue.trimMark[0] = s_queue.trimMark[1] = 0;
    s_queue.trimWhich = 0;
    s_mouse = Mouse{};
    for (bool& down : s_threadKeyDown)
        down = false;
}

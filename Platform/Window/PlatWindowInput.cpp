// PlatWindowInput: the window model's message source, mouse, focus and key state.
//
// The message queue is the only part other threads touch besides the key state: a
// post takes the queue's mutex, and the key state is a table of atomic bytes, so the
// watchdog may read it while the owner thread injects. Everything else (procedures,
// client areas, capture, cursor, focus, foreground, timers, paints) is the owner
// thread's; a waiting owner sleeps on the queue's condition.
#include "Platform/Window/PlatWindow.h"
#include "Platform/Window/PlatWindowLocal.h"

#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// Models a desktop's windows in memory. Injected input updates the key, button and cursor state
// and is posted to a queue; the owner takes messages with PlatWindowGetMessage and hands them to
// PlatWindowDispatchMessage, which calls the window's procedure. Paints and timers are derived
// from flags and due times once the queue is empty. Records are made by the first setter that
// needs one and are looked up by id. Messages a procedure passes on end in DefWindowProc, while
// finished pictures go through PlatWindowPresentPixels to a kept copy and the presenter.
struct ModelWindow {
    uint32_t id;
    PlatWindowProc proc;
    int left, top, width, height; // client area: screen position of its corner, size
    uintptr_t userData;
    bool invalid;
    bool minimized;
    bool destroying;
    uint32_t systemMenuOpens;
    uint32_t lastDefProc;       // PLAT_DEFPROC_*
    std::vector<uint8_t> shown; // the presented picture, rows of shownWidth x 3 bytes
    unsigned shownWidth, shownHeight;
    std::vector<std::pair<uint32_t, std::u16string>> itemTexts; // child control id, text
};

// The window and id together name a timer; PlatWindowSetTimer re-arms an existing pair instead of
// adding a second.
struct Timer {
    uint32_t window;
    uint32_t id;
    uint32_t periodMs;
    uint32_t dueMs; // ExeTimeGetMs time; compared by signed difference
};

// Two independent bits share one byte of s_keys. They are changed with atomic or, and, xor, so a
// change to one keeps the other.
enum : uint8_t {
    KEY_DOWN = 1,
    KEY_TOGGLED = 2,
};

std::vector<ModelWindow> s_windows;
std::vector<Timer> s_timers;
int s_screenWidth = 1024, s_screenHeight = 768;
std::mutex s_queueLock;
std::condition_variable s_queueCond;
std::vector<PlatMsg> s_queue; // from s_queueHead on (a vector: no allocation before start-up)
// Index of the next message to hand out. Entries before it are already taken and stay in the
// vector until the queue runs empty.
size_t s_queueHead;
std::atomic<uint8_t> s_keys[256];
std::atomic<bool> s_keepPresented{true}; // PlatWindowKeepPresented
uint32_t s_capture;
int s_cursorX, s_cursorY;
int s_cursorCount;
uint32_t s_focus;
uint32_t s_active;
uint32_t s_foreground;
uint32_t s_foregroundChanges;
// Mouse buttons the injection holds (the key-state bits of the button messages).
unsigned s_buttonsDown;

// The pointer leads into s_windows, so adding or erasing a record can make it dangle. Don't hold
// it across FindOrAdd, PlatWindowModelForget or a call to a window procedure.
ModelWindow* Find(uint32_t window) {
    for (ModelWindow& w : s_windows)
        if (w.id == window)
            return &w;
    return nullptr;
}

ModelWindow* FindOrAdd(uint32_t window) {
    if (ModelWindow* w = Find(window))
        return w;
    // The new record starts zeroed: no procedure, an empty client area, not invalid.
    s_windows.push_back(ModelWindow{});
    s_windows.back().id = window;
    return &s_windows.back();
}

// The low-priority messages, made up only when no posted message waits (the lock
// is held): a paint for the first invalid window, else a timer message for the
// first timer that is due and has none waiting, which is posted like any other.
bool MadeUpLocked(PlatMsg* msg) {
    // The paint is not queued and the flag stays set, so it is made up again on each call until
    // PlatWindowValidate clears it, and timers wait behind it. A window without a procedure is
    // passed over.
    for (const ModelWindow& w : s_windows)
        if (w.invalid && w.proc) {
            *msg = PlatMsg{w.id, PLAT_WM_PAINT, 0, 0};
            return true;
        }
    if (s_timers.empty())
        return false;
    uint32_t now = ExeTimeGetMs();
    for (Timer& t : s_timers) {
        // The signed difference survives the wrap of the clock: with dueMs 0xFFFFFFFB and now 5 it
        // is 10, so the timer is due although now is the smaller number.
        if ((int32_t)(now - t.dueMs) < 0)
            continue;
        // Counted from now, not from the missed due time, so a late timer doesn't catch up. With
        // period 100, due at 1000 and seen at 1350, it sends one message and is next due at 1450.
        t.dueMs = now + t.periodMs;
        *msg = PlatMsg{t.window, PLAT_WM_TIMER, t.id, 0};
        // The timer is already re-armed, so its message must be queued or a mere peek would lose
        // it. PlatWindowGetMessage relies on finding it there.
        s_queue.push_back(*msg);
        return true;
    }
    return false;
}

// Puts x in the low 16 bits and y in the next 16, each cut to a signed 16-bit value: (-1, 2)
// becomes 0x0002FFFF. The receiver has to sign-extend each half.
intptr_t PackPoint(int x, int y) {
    return (intptr_t)(((uint32_t)(uint16_t)(int16_t)x) | ((uint32_t)(uint16_t)(int16_t)y << 16));
}

// The button bits of the mouse messages' first argument.
uintptr_t ButtonKeyState() {
    // Indexed by the button number of PlatWindowInjectButton: left, middle, right, then the two
    // extra buttons. Left and middle held with Shift give 0x1 | 0x10 | 0x4 = 0x15.
    static const uintptr_t kBits[5] = {0x1, 0x10, 0x2, 0x20, 0x40};
    uintptr_t state = 0;
    for (unsigned b = 0; b < 5; ++b)
        if (s_buttonsDown & (1u << b))
            state |= kBits[b];
    if (s_keys[PLAT_VK_SHIFT].load() & KEY_DOWN)
        state |= 0x4;
    if (s_keys[PLAT_VK_CONTROL].load() & KEY_DOWN)
        state |= 0x8;
    return state;
}

// The virtual key the keyboard driver reports for a key event: the US mapping, with
// the extended and Num Lock variants the driver tells apart.
uint32_t ReportedVirtualKey(uint32_t scanCode, bool extended) {
    // Extended keys are settled first, so Num Lock can't turn the separate arrow and navigation
    // keys into digits.
    if (extended) {
        switch (scanCode) {
            case 0x35:
                return 0x6F; // numeric pad divide
            case 0x37:
                return PLAT_VK_SNAPSHOT;
            case 0x45:
                return PLAT_VK_NUMLOCK;
            default:
                return PlatWindowScanToVirtualKey(scanCode);
        }
    }
    if (scanCode == 0x45)
        return 0x13; // Pause shares Num Lock's scan code without the extended bit
    // With Num Lock on, the table is indexed from scan code 0x47: 0x4C gives entry 5, which is
    // 0x65. A zero entry falls through to the plain mapping below.
    if (s_keys[PLAT_VK_NUMLOCK].load() & KEY_TOGGLED) {
        static const uint8_t kPad[] = {0x67, 0x68, 0x69, 0, 0x64, 0x65, 0x66, 0, 0x61, 0x62, 0x63, 0x60, 0x6E};
        if (scanCode >= 0x47 && scanCode <= 0x53 && kPad[scanCode - 0x47])
            return kPad[scanCode - 0x47];
    }
    return PlatWindowScanToVirtualKey(scanCode);
}

} // namespace

// Calls the procedure directly, not through the queue. The record itself stays until
// PlatWindowModelForget.
void PlatWindowModelNotifyDestroy(uint32_t window) {
    ModelWindow* w = Find(window);
    if (!w || w->destroying || !w->proc)
        return;
    w->destroying = true; // a procedure that destroys its window again gets one message
    // The procedure may add or forget windows during the first call, which would leave w dangling;
    // the copy lets the second message go out regardless.
    PlatWindowProc proc = w->proc;
    proc(window, PLAT_WM_DESTROY, 0, 0);
    // The last message a window gets, after its children would have gone.
    proc(window, PLAT_WM_NCDESTROY, 0, 0);
}

// Drops the record, its timers and its hold on capture, focus and activation. Messages already
// queued for the window stay, and PlatWindowDispatchMessage returns 0 for them once no record
// matches.
void PlatWindowModelForget(uint32_t window) {
    // After an erase the next timer slides into place i, so the index moves on only when nothing
    // was removed.
    for (size_t i = 0; i < s_timers.size();)
        if (s_timers[i].window == window)
            s_timers.erase(s_timers.begin() + (long)i);
        else
            ++i;
    for (size_t i = 0; i < s_windows.size(); ++i)
        if (s_windows[i].id == window) {
            s_windows.erase(s_windows.begin() + (long)i);
            break;
        }
    if (s_capture == window)
        s_capture = 0;
    if (s_focus == window)
        s_focus = 0;
    if (s_active == window)
        s_active = 0;
}

bool PlatWindowModelKnows(uint32_t window) {
    return Find(window) != nullptr;
}

void PlatWindowSetProc(uint32_t window, PlatWindowProc proc) {
    // Id 0 means no window. A record for it would let messages posted to no window, such as the
    // quit message, reach a procedure.
    if (window)
        FindOrAdd(window)->proc = proc;
}

void PlatWindowSetClientRect(uint32_t window, int screenLeft, int screenTop, int width, int height) {
    if (!window)
        return;
    ModelWindow* w = FindOrAdd(window);
    w->left = screenLeft;
    w->top = screenTop;
    w->width = width;
    w->height = height;
    // Told after the new values are stored, so a query made during the call sees the new area.
    PresenterWindowChanged(window);
}

// Replaces the text of a known control or adds a new entry; null text is stored as an empty
// string. Control id 0 is refused.
bool PlatWindowSetItemText(uint32_t window, uint32_t controlId, const char16_t* text) {
    if (!controlId || !PlatWindowIsWindow(window))
        return false;
    ModelWindow* w = FindOrAdd(window);
    for (auto& item : w->itemTexts)
        if (item.first == controlId) {
            item.second = text ? text : u"";
            return true;
        }
    w->itemTexts.emplace_back(controlId, text ? text : u"");
    return true;
}

unsigned PlatWindowGetItemText(uint32_t window, uint32_t controlId, char16_t* dst, unsigned chars) {
    // Terminated up front, so an unknown window or control yields an empty string along with the
    // result 0.
    if (chars)
        dst[0] = 0;
    const ModelWindow* w = Find(window);
    if (!w)
        return 0;
    for (const auto& item : w->itemTexts)
        if (item.first == controlId)
            return StrCopyCount(dst, item.second.c_str(), chars);
    return 0;
}

bool PlatWindowGetClientSize(uint32_t window, int* width, int* height) {
    const ModelWindow* w = Find(window);
    if (!w)
        return false;
    *width = w->width;
    *height = w->height;
    return true;
}

// Shifts the point in place: with the client corner at (100, 50), (10, 20) becomes (110, 70). An
// unknown window leaves it unchanged and returns false. PlatWindowScreenToClient is the inverse.
bool PlatWindowClientToScreen(uint32_t window, int* x, int* y) {
    const ModelWindow* w = Find(window);
    if (!w)
        return false;
    *x += w->left;
    *y += w->top;
    return true;
}

bool PlatWindowScreenToClient(uint32_t window, int* x, int* y) {
    const ModelWindow* w = Find(window);
    if (!w)
        return false;
    *x -= w->left;
    *y -= w->top;
    return true;
}

void PlatWindowPostMessage(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    {
        // Held for the push alone, so that a woken owner doesn't run straight into the lock and
        // the presenter is not called under it.
        std::lock_guard<std::mutex> lock(s_queueLock);
        s_queue.push_back(PlatMsg{window, message, wParam, lParam});
    }
    // The owner sleeps in one of two places in PlatWindowWaitMessage, on this condition or in
    // PresenterWait, so both the condition and the presenter are signalled.
    s_queueCond.notify_all();
    PresenterWake();
}

// Queued like any other message, so everything posted earlier is handed out first. The exit code
// travels in wParam.
void PlatWindowPostQuit(int exitCode) {
    PlatWindowPostMessage(0, PLAT_WM_QUIT, (uintptr_t)(intptr_t)exitCode, 0);
}

bool PlatWindowPeekMessage(PlatMsg* msg) {
    // Must run before the lock is taken: it can post messages, and the mutex is not recursive.
    PresenterPump();
    std::lock_guard<std::mutex> lock(s_queueLock);
    if (s_queueHead == s_queue.size())
        return MadeUpLocked(msg);
    *msg = s_queue[s_queueHead];
    return true;
}

// Doesn't block: false means that nothing is waiting and no paint or timer is due. Use
// PlatWindowWaitMessage to sleep.
bool PlatWindowGetMessage(PlatMsg* msg) {
    PresenterPump();
    std::lock_guard<std::mutex> lock(s_queueLock);
    if (s_queueHead == s_queue.size()) {
        // A timer message made up here is in the queue as well, so it drops through and is taken
        // from the head like a posted one.
        if (!MadeUpLocked(msg))
            return false;
        if (msg->message == PLAT_WM_PAINT)
            return true; // stays until the window is validated
    }
    *msg = s_queue[s_queueHead++];
    // Once the last entry is taken the vector is emptied but keeps its memory, so later posts can
    // reuse it.
    if (s_queueHead == s_queue.size()) {
        s_queue.clear();
        s_queueHead = 0;
    }
    return true;
}

// Returns 0 without calling anything when the window has no record or no procedure.
intptr_t PlatWindowDispatchMessage(const PlatMsg* msg) {
    const ModelWindow* w = Find(msg->window);
    if (!w || !w->proc)
        return 0;
    PlatWindowProc proc = w->proc; // the procedure may forget its own window
    return proc(msg->window, msg->message, msg->wParam, msg->lParam);
}

void PlatWindowSetCapture(uint32_t window) {
    s_capture = window;
}

void PlatWindowReleaseCapture() {
    s_capture = 0;
}

uint32_t PlatWindowGetCapture() {
    return s_capture;
}

void PlatWindowSetCursorPos(int screenX, int screenY) {
    s_cursorX = screenX;
    s_cursorY = screenY;
}

void PlatWindowGetCursorPos(int* screenX, int* screenY) {
    *screenX = s_cursorX;
    *screenY = s_cursorY;
}

// Keeps a count, not a flag: two hides bring it from 0 to -2, and two shows are needed to get back
// to 0.
int PlatWindowShowCursor(bool show) {
    s_cursorCount += show ? 1 : -1;
    PresenterCursorChanged();
    return s_cursorCount;
}

int PlatWindowGetCursorCount() {
    return s_cursorCount;
}

void PlatWindowSetFocus(uint32_t window) {
    s_focus = window;
}

uint32_t PlatWindowGetFocus() {
    return s_focus;
}

void PlatWindowSetActive(uint32_t window) {
    // An id that names no window leaves no window active.
    s_active = PlatWindowIsWindow(window) ? window : 0;
}

uint32_t PlatWindowGetActive() {
    return s_active;
}

void PlatWindowSetForeground(uint32_t window) {
    // Counts real changes; setting the same window again adds nothing.
    if (s_foreground != window)
        ++s_foregroundChanges;
    s_foreground = window;
}

uint32_t PlatWindowGetForeground() {
    return s_foreground;
}

uint32_t PlatWindowGetForegroundChanges() {
    return s_foregroundChanges;
}

// Codes of 256 and above read as not down instead of running past the table.
bool PlatWindowIsKeyDownAsync(uint32_t virtualKey) {
    return virtualKey < 256 && (s_keys[virtualKey].load() & KEY_DOWN);
}

void PlatWindowSetKeyDown(uint32_t virtualKey, bool down) {
    if (virtualKey >= 256)
        return;
    if (down)
        s_keys[virtualKey].fetch_or(KEY_DOWN);
    else
        s_keys[virtualKey].fetch_and((uint8_t)~KEY_DOWN);
}

bool PlatWindowIsKeyToggled(uint32_t virtualKey) {
    return virtualKey < 256 && (s_keys[virtualKey].load() & KEY_TOGGLED);
}

void PlatWindowSetKeyToggled(uint32_t virtualKey, bool toggled) {
    if (virtualKey >= 256)
        return;
    if (toggled)
        s_keys[virtualKey].fetch_or(KEY_TOGGLED);
    else
        s_keys[virtualKey].fetch_and((uint8_t)~KEY_TOGGLED);
}

namespace {

unsigned s_refusedInjections; // input aimed at ids that name no window, ever: resets keep it

// Input reaches only a window that exists: as a post to a window handle that names
// none fails on the desktop, input aimed at an unknown id is dropped whole (the key
// and button state included) with a log line and a failed result, never queued for no
// one, and counted, so a test that aimed at the wrong id can be caught.
bool InjectTarget(uint32_t window, const char* what) {
    if (PlatWindowIsWindow(window))
        return true;
    ++s_refusedInjections;
    LogMsgAnsi(LOG_ERROR, "Window: %s: window %u does not exist; the input is dropped", what, window);
    return false;
}

} // namespace

// Updates the key state first and posts afterwards, so a procedure that looks up the key while
// handling the message finds the new state. It posts no character message; that is up to
// PlatWindowInjectChar.
bool PlatWindowInjectKey(uint32_t window, uint32_t scanCode, bool extended, bool down, bool system) {
    if (!InjectTarget(window, "PlatWindowInjectKey"))
        return false;
    scanCode &= 0xFF;
    uint32_t vk = ReportedVirtualKey(scanCode, extended);
    // Read before the state changes; afterwards each press would look like a repeat.
    bool wasDown = PlatWindowIsKeyDownAsync(vk);
    if (vk) {
        // Toggles on the first press alone, so a held key that repeats doesn't flip the lock back
        // and forth.
        if (down && !wasDown && (vk == PLAT_VK_CAPITAL || vk == PLAT_VK_NUMLOCK || vk == PLAT_VK_SCROLL))
            s_keys[vk].fetch_xor(KEY_TOGGLED);
        PlatWindowSetKeyDown(vk, down);
    }
    // Low word: repeat count 1; bits 16 to 23: scan code; 24: extended; 29: Alt held; 30: was down
    // before; 31: release. Scan code 0x1E gives 0x001E0001 on the first press and 0xC01E0001 on
    // release.
    uint32_t lParam = 1u | scanCode << 16;
    if (extended)
        lParam |= 1u << 24;
    // Tested after the state update, so the release of Alt itself doesn't carry the Alt bit.
    if (system && PlatWindowIsKeyDownAsync(PLAT_VK_MENU))
        lParam |= 1u << 29;
    if (!down || wasDown)
        lParam |= 1u << 30;
    if (!down)
        lParam |= 1u << 31;
    uint32_t message =
        down ? (system ? PLAT_WM_SYSKEYDOWN : PLAT_WM_KEYDOWN) : (system ? PLAT_WM_SYSKEYUP : PLAT_WM_KEYUP);
    // Going through int32_t extends bit 31, so the argument of a release is negative at any
    // pointer width. A key without a virtual code is still posted, with 0 as its code.
    PlatWindowPostMessage(window, message, vk, (intptr_t)(int32_t)lParam);
    return true;
}

// Leaves the key state alone and sends no scan code; apart from the count of 1, only the repeat
// bit is filled in.
bool PlatWindowInjectChar(uint32_t window, char16_t character, bool repeat) {
    if (!InjectTarget(window, "PlatWindowInjectChar"))
        return false;
    uint32_t lParam = 1u | (repeat ? 1u << 30 : 0u);
    PlatWindowPostMessage(window, PLAT_WM_CHAR, character, (intptr_t)(int32_t)lParam);
    return true;
}

bool PlatWindowInjectMouseMove(uint32_t window, int x, int y) {
    if (!InjectTarget(window, "PlatWindowInjectMouseMove"))
        return false;
    int sx = x, sy = y;
    // The position is given in client coordinates. Without a record there is no corner to add, so
    // the cursor stays put while the message still goes out.
    if (PlatWindowClientToScreen(window, &sx, &sy))
        PlatWindowSetCursorPos(sx, sy);
    PlatWindowPostMessage(window, PLAT_WM_MOUSEMOVE, ButtonKeyState(), PackPoint(x, y));
    return true;
}

// The press or release doesn't move the stored cursor position; x and y go into the message alone.
bool PlatWindowInjectButton(uint32_t window, unsigned button, bool down, bool doubleClick, int x, int y) {
    if (!InjectTarget(window, "PlatWindowInjectButton"))
        return false;
    static const uint32_t kDown[5] = {PLAT_WM_LBUTTONDOWN, PLAT_WM_MBUTTONDOWN, PLAT_WM_RBUTTONDOWN,
                                      PLAT_WM_XBUTTONDOWN, PLAT_WM_XBUTTONDOWN};
    if (button >= 5)
        return false;
    // Done before ButtonKeyState is read, so a press reports its own button as held and a release
    // doesn't.
    if (down)
        s_buttonsDown |= 1u << button;
    else
        s_buttonsDown &= ~(1u << button);
    // Double clicks are the message after the down one, ups the one after that.
    uint32_t message = kDown[button] + (down ? (doubleClick ? 2 : 0) : 1);
    uintptr_t wParam = ButtonKeyState();
    // The two extra buttons share their messages and are told apart in the high word as 1 and 2.
    // Button 3 pressed alone gives 0x20 | 0x10000 = 0x10020.
    if (button >= 3)
        wParam |= (uintptr_t)(button - 2) << 16;
    PlatWindowPostMessage(window, message, wParam, PackPoint(x, y));
    return true;
}

bool PlatWindowInjectWheel(uint32_t window, int delta, int x, int y) {
    if (!InjectTarget(window, "PlatWindowInjectWheel"))
        return false;
    int sx = x, sy = y;
    // The wheel message carries screen coordinates, unlike the move and button messages.
    PlatWindowClientToScreen(window, &sx, &sy);
    // The delta is cut to 16 bits before the shift, so -120 arrives as 0xFF88 in the high word and
    // can't spill into the bits above.
    uintptr_t wParam = ButtonKeyState() | (uintptr_t)(uint16_t)(int16_t)delta << 16;
    PlatWindowPostMessage(window, PLAT_WM_MOUSEWHEEL, wParam, PackPoint(sx, sy));
    return true;
}

void PlatWindowInjectCaptureLost() {
    uint32_t loser = s_capture;
    // Cleared before the post, so the window finds the capture gone when it handles the message.
    // With no capture held, nothing is posted.
    s_capture = 0;
    if (loser)
        PlatWindowPostMessage(loser, PLAT_WM_CAPTURECHANGED, 0, 0);
}

namespace {
bool s_userPresent; // nothing drives the model until a presenter or a test says so
} // namespace

void PlatWindowSetUserPresent(bool present) {
    s_userPresent = present;
}

bool PlatWindowIsUserPresent() {
    return s_userPresent;
}

unsigned PlatWindowRefusedInjections() {
    return s_refusedInjections;
}

// Puts the model back to its start without sending destroy messages. The count of refused
// injections and the PlatWindowKeepPresented setting survive.
void PlatWindowResetModel() {
    s_userPresent = false;
    s_windows.clear();
    s_timers.clear();
    s_screenWidth = 1024;
    s_screenHeight = 768;
    PlatWindowMonitorReset();
    PlatWindowCursorReset();
    PlatWindowListReset();
    {
        // The queue is the part that other threads may be posting to at this moment, so it alone
        // is cleared under the lock.
        std::lock_guard<std::mutex> lock(s_queueLock);
        s_queue.clear();
        s_queueHead = 0;
    }
    for (std::atomic<uint8_t>& key : s_keys)
        key.store(0);
    s_capture = 0;
    s_cursorX = s_cursorY = 0;
    s_cursorCount = 0;
    s_focus = 0;
    s_active = 0;
    s_foreground = 0;
    s_foregroundChanges = 0;
    s_buttonsDown = 0;
    PlatWindowSetKeyboardLayout(PLAT_LAYOUT_US);
    PresenterReset();
}

// ---- self-drawn windows ------------------------------------------------------------------

intptr_t PlatWindowSendMessage(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    PlatMsg msg = {window, message, wParam, lParam};
    return PlatWindowDispatchMessage(&msg);
}

namespace {

// The default handling behind both public variants; width records which of the two was called last
// for the window. Follow-up messages go back through the window's own procedure, so it can
// intercept them before they return here.
intptr_t DefWindowProc(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam, uint32_t width) {
    if (ModelWindow* w = Find(window))
        w->lastDefProc = width;
    switch (message) {
        case PLAT_WM_SYSKEYUP:
            if (wParam == PLAT_VK_MENU)
                PlatWindowSendMessage(window, PLAT_WM_SYSCOMMAND, PLAT_SC_KEYMENU, 0);
            return 0;
        case PLAT_WM_SYSCHAR:
            // The typed character travels as the second argument of the system command.
            PlatWindowSendMessage(window, PLAT_WM_SYSCOMMAND, PLAT_SC_KEYMENU, (intptr_t)wParam);
            return 0;
        case PLAT_WM_SYSCOMMAND:
            // The low four bits are masked off, so a command that carries extra values there still
            // counts as the key menu.
            if ((wParam & 0xFFF0) == PLAT_SC_KEYMENU)
                if (ModelWindow* w = Find(window))
                    ++w->systemMenuOpens;
            return 0;
        case PLAT_WM_CLOSE:
            PlatWindowDestroy(window);
            return 0;
        case PLAT_WM_PAINT:
            // A paint that the window leaves to the default must be validated, or it would be made
            // up again without end.
            PlatWindowValidate(window);
            return 0;
        default:
            (void)lParam;
            return 0;
    }
}

} // namespace

intptr_t PlatWindowDefWindowProc(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return DefWindowProc(window, message, wParam, lParam, PLAT_DEFPROC_WIDE);
}

intptr_t PlatWindowDefWindowProcA(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return DefWindowProc(window, message, wParam, lParam, PLAT_DEFPROC_NARROW);
}

uint32_t PlatWindowGetLastDefProc(uint32_t window) {
    const ModelWindow* w = Find(window);
    return w ? w->lastDefProc : PLAT_DEFPROC_NONE;
}

uint32_t PlatWindowGetSystemMenuOpens(uint32_t window) {
    const ModelWindow* w = Find(window);
    return w ? w->systemMenuOpens : 0;
}

void PlatWindowSetUserData(uint32_t window, uintptr_t data) {
    if (window)
        FindOrAdd(window)->userData = data;
}

uintptr_t PlatWindowGetUserData(uint32_t window) {
    const ModelWindow* w = Find(window);
    return w ? w->userData : 0;
}

// Sets a flag, so several calls before the next paint lead to one paint message.
void PlatWindowInvalidate(uint32_t window) {
    if (ModelWindow* w = Find(window)) {
        w->invalid = true;
        s_queueCond.notify_all();
    }
}

void PlatWindowValidate(uint32_t window) {
    if (ModelWindow* w = Find(window))
        w->invalid = false;
}

// Needs an existing record. Setting a timer again restarts its full period, and a period of 0
// makes it due whenever the queue is empty.
bool PlatWindowSetTimer(uint32_t window, uint32_t id, uint32_t periodMs) {
    if (!Find(window))
        return false;
    uint32_t due = ExeTimeGetMs() + periodMs;
    for (Timer& t : s_timers)
        if (t.window == window && t.id == id) {
            t.periodMs = periodMs;
            t.dueMs = due;
            return true;
        }
    s_timers.push_back(Timer{window, id, periodMs, due});
    return true;
}

// Also removes the timer's messages still waiting in the queue, so none arrives after the kill.
// The result tells whether the timer was set, not whether messages were removed.
bool PlatWindowKillTimer(uint32_t window, uint32_t id) {
    bool found = false;
    for (size_t i = 0; i < s_timers.size(); ++i)
        if (s_timers[i].window == window && s_timers[i].id == id) {
            s_timers.erase(s_timers.begin() + (long)i);
            found = true;
            break;
        }
    std::lock_guard<std::mutex> lock(s_queueLock);
    // Starts at the head, because entries before it have already been handed out.
    for (size_t i = s_queueHead; i < s_queue.size();)
        if (s_queue[i].window == window && s_queue[i].message == PLAT_WM_TIMER && s_queue[i].wParam == id)
            s_queue.erase(s_queue.begin() + (long)i);
        else
            ++i;
    if (s_queueHead == s_queue.size()) {
        s_queue.clear();
        s_queueHead = 0;
    }
    return found;
}

// Returns true when a message can be taken, but leaves the taking to PlatWindowGetMessage. A
// timeout of 0 looks once; 0xFFFFFFFF waits without end.
bool PlatWindowWaitMessage(uint32_t timeoutMs) {
    uint32_t start = ExeTimeGetMs();
    for (;;) {
        // The desktop's events become messages before the queue is looked at; they
        // post, so the queue's lock is not held meanwhile.
        PresenterPump();
        std::unique_lock<std::mutex> lock(s_queueLock);
        PlatMsg msg;
        // The message written here can be thrown away: a timer's is in the queue, and a paint is
        // made up again on the next look.
        if (s_queueHead < s_queue.size() || MadeUpLocked(&msg))
            return true;
        // The unsigned difference stays right when the clock wraps during the wait.
        const uint32_t waited = ExeTimeGetMs() - start;
        if (timeoutMs != 0xFFFFFFFFu && waited >= timeoutMs)
            return false;
        // Timers run on the platform clock, which tests may drive: look again often.
        if (PresenterRunning()) {
            // Released so that other threads can post while the presenter waits; the wait below
            // releases the lock by itself.
            lock.unlock();
            // Sleeps 10 ms at most: with a timeout of 25, 10 ms waited leaves 15 and sleeps 10,
            // while 18 ms waited leaves 7 and sleeps 7.
            PresenterWait(timeoutMs == 0xFFFFFFFFu || timeoutMs - waited > 10 ? 10 : timeoutMs - waited);
        } else {
            s_queueCond.wait_for(lock, std::chrono::milliseconds(10));
        }
    }
}

bool PlatWindowShowWindow(uint32_t window, uint32_t command) {
    if (command != PLAT_SW_MINIMIZE && command != PLAT_SW_RESTORE)
        return false;
    // Checked before FindOrAdd, so an id that names no window doesn't get a record.
    if (!PlatWindowIsWindow(window))
        return false;
    FindOrAdd(window)->minimized = command == PLAT_SW_MINIMIZE;
    PresenterWindowMinimized(window, command == PLAT_SW_MINIMIZE);
    return true;
}

bool PlatWindowIsMinimized(uint32_t window) {
    const ModelWindow* w = Find(window);
    return w && w->minimized;
}

void PlatWindowSetScreenSize(int width, int height) {
    s_screenWidth = width;
    s_screenHeight = height;
}

void PlatWindowGetScreenSize(int* width, int* height) {
    *width = s_screenWidth;
    *height = s_screenHeight;
}

void PlatWindowPresent(uint32_t window, const uint8_t* pixels, unsigned width, unsigned height) {
    PlatWindowPresentPixels(window, pixels, width * 3, PLAT_PIXELS_BGR24, width, height);
}

// Accepts rows of three or four bytes a pixel, with pitch as the distance in bytes between rows.
// Unknown windows, null pixels and other layouts are dropped without reaching the presenter.
void PlatWindowPresentPixels(uint32_t window, const uint8_t* pixels, unsigned pitch, unsigned layout, unsigned width,
                             unsigned height) {
    ModelWindow* w = Find(window);
    if (!w || !pixels || (layout != PLAT_PIXELS_BGR24 && layout != PLAT_PIXELS_BGRX32))
        return;
    // Relaxed order is enough, because the flag guards no other data.
    if (s_keepPresented.load(std::memory_order_relaxed)) {
        // The kept copy has the same size frame after frame: resized in place, never
        // made anew.
        const size_t row = (size_t)width * 3;
        w->shown.resize(row * height);
        uint8_t* to = w->shown.data();
        for (unsigned y = 0; y < height; ++y, to += row) {
            // The copy is packed to three bytes a pixel without row padding. Two four-byte pixels
            // at pitch 8 become a row of 6 bytes, the fourth byte of each being left out.
            const uint8_t* from = pixels + (size_t)y * pitch;
            if (layout == PLAT_PIXELS_BGR24)
                memcpy(to, from, row);
            else
                for (unsigned x = 0; x < width; ++x)
                    to[x * 3] = from[x * 4], to[x * 3 + 1] = from[x * 4 + 1], to[x * 3 + 2] = from[x * 4 + 2];
        }
        w->shownWidth = width;
        w->shownHeight = height;
    }
    PresenterPresent(window, pixels, pitch, layout, width, height);
}

// Lets a caller skip building a picture that would be neither kept nor shown.
bool PlatWindowPresentWanted(uint32_t window) {
    if (!Find(window))
        return false;
    return s_keepPresented.load(std::memory_order_relaxed) || PresenterRunning();
}

const char* PlatWindowFrameFolder() {
    const char* folder = getenv("QV_PRESENT_DIR");
    return folder && *folder ? folder : nullptr;
}

// Broader than PlatWindowPresentWanted: it asks about no particular window, and a set frame folder
// is reason enough.
bool PlatWindowPicturesWanted() {
    return s_keepPresented.load(std::memory_order_relaxed) || PresenterRunning() || PlatWindowFrameFolder();
}

// Turning this off stops new copies but leaves the last one in place, so PlatWindowGetPresented
// still returns it.
void PlatWindowKeepPresented(bool keep) {
    s_keepPresented.store(keep, std::memory_order_relaxed);
}

// The pixels are not copied: the next kept picture for the window overwrites them, and they go
// away with its record.
bool PlatWindowGetPresented(uint32_t window, const uint8_t** pixels, unsigned* width, unsigned* height) {
    const ModelWindow* w = Find(window);
    if (!w || w->shown.empty())
        return false;
    *pixels = w->shown.data();
    *width = w->shownWidth;
    *height = w->shownHeight;
    return true;
}

// Fails when no picture has been kept for the window; otherwise the result is that of the PNG
// writer.
bool PlatWindowSaveSnapshot(uint32_t window, const char* path) {
    const uint8_t* pixels;
    unsigned width, height;
    if (!PlatWindowGetPresented(window, &pixels, &width, &height))
        return false;
    return PlatWindowWritePng(path, pixels, width, height);
}

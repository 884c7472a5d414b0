// PlatWindowInput: the window model's message source, mouse, focus and key state.
//
// The message queue is the only part other threads touch besides the key state: a
// post takes the queue's mutex, and the key state is a table of atomic bytes, so the
// watchdog may read it while the owner thread injects. Everything else (procedures,
// client areas, capture, cursor, focus, foreground) is the owner thread's.
#include "Platform/Window/PlatWindow.h"
#include "Platform/Window/PlatWindowLocal.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace {

struct ModelWindow {
    uint32_t id;
    PlatWindowProc proc;
    int left, top, width, height; // client area: screen position of its corner, size
};

enum : uint8_t {
    KEY_DOWN = 1,
    KEY_TOGGLED = 2,
};

std::vector<ModelWindow> s_windows;
std::mutex s_queueLock;
std::vector<PlatMsg> s_queue; // from s_queueHead on (a vector: no allocation before start-up)
size_t s_queueHead;
std::atomic<uint8_t> s_keys[256];
uint32_t s_capture;
int s_cursorX, s_cursorY;
int s_cursorCount;
uint32_t s_focus;
uint32_t s_foreground;
uint32_t s_foregroundChanges;
// Mouse buttons the injection holds (the key-state bits of the button messages).
unsigned s_buttonsDown;

ModelWindow* Find(uint32_t window) {
    for (ModelWindow& w : s_windows)
        if (w.id == window)
            return &w;
    return nullptr;
}

ModelWindow* FindOrAdd(uint32_t window) {
    if (ModelWindow* w = Find(window))
        return w;
    s_windows.push_back(ModelWindow{window, nullptr, 0, 0, 0, 0});
    return &s_windows.back();
}

intptr_t PackPoint(int x, int y) {
    return (intptr_t)(((uint32_t)(uint16_t)(int16_t)x) | ((uint32_t)(uint16_t)(int16_t)y << 16));
}

// The button bits of the mouse messages' first argument.
uintptr_t ButtonKeyState() {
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
    if (s_keys[PLAT_VK_NUMLOCK].load() & KEY_TOGGLED) {
        static const uint8_t kPad[] = {0x67, 0x68, 0x69, 0, 0x64, 0x65, 0x66, 0, 0x61, 0x62, 0x63, 0x60, 0x6E};
        if (scanCode >= 0x47 && scanCode <= 0x53 && kPad[scanCode - 0x47])
            return kPad[scanCode - 0x47];
    }
    return PlatWindowScanToVirtualKey(scanCode);
}

} // namespace

void PlatWindowModelForget(uint32_t window) {
    for (size_t i = 0; i < s_windows.size(); ++i)
        if (s_windows[i].id == window) {
            s_windows.erase(s_windows.begin() + (long)i);
            break;
        }
    if (s_capture == window)
        s_capture = 0;
    if (s_focus == window)
        s_focus = 0;
}

bool PlatWindowModelKnows(uint32_t window) {
    return Find(window) != nullptr;
}

void PlatWindowSetProc(uint32_t window, PlatWindowProc proc) {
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
}

bool PlatWindowGetClientSize(uint32_t window, int* width, int* height) {
    const ModelWindow* w = Find(window);
    if (!w)
        return false;
    *width = w->width;
    *height = w->height;
    return true;
}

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
    std::lock_guard<std::mutex> lock(s_queueLock);
    s_queue.push_back(PlatMsg{window, message, wParam, lParam});
}

void PlatWindowPostQuit(int exitCode) {
    PlatWindowPostMessage(0, PLAT_WM_QUIT, (uintptr_t)(intptr_t)exitCode, 0);
}

bool PlatWindowPeekMessage(PlatMsg* msg) {
    std::lock_guard<std::mutex> lock(s_queueLock);
    if (s_queueHead == s_queue.size())
        return false;
    *msg = s_queue[s_queueHead];
    return true;
}

bool PlatWindowGetMessage(PlatMsg* msg) {
    std::lock_guard<std::mutex> lock(s_queueLock);
    if (s_queueHead == s_queue.size())
        return false;
    *msg = s_queue[s_queueHead++];
    if (s_queueHead == s_queue.size()) {
        s_queue.clear();
        s_queueHead = 0;
    }
    return true;
}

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

int PlatWindowShowCursor(bool show) {
    s_cursorCount += show ? 1 : -1;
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

void PlatWindowSetForeground(uint32_t window) {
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

void PlatWindowInjectKey(uint32_t window, uint32_t scanCode, bool extended, bool down, bool system) {
    scanCode &= 0xFF;
    uint32_t vk = ReportedVirtualKey(scanCode, extended);
    bool wasDown = PlatWindowIsKeyDownAsync(vk);
    if (vk) {
        if (down && !wasDown && (vk == PLAT_VK_CAPITAL || vk == PLAT_VK_NUMLOCK || vk == PLAT_VK_SCROLL))
            s_keys[vk].fetch_xor(KEY_TOGGLED);
        PlatWindowSetKeyDown(vk, down);
    }
    uint32_t lParam = 1u | scanCode << 16;
    if (extended)
        lParam |= 1u << 24;
    if (system && PlatWindowIsKeyDownAsync(PLAT_VK_MENU))
        lParam |= 1u << 29;
    if (!down || wasDown)
        lParam |= 1u << 30;
    if (!down)
        lParam |= 1u << 31;
    uint32_t message =
        down ? (system ? PLAT_WM_SYSKEYDOWN : PLAT_WM_KEYDOWN) : (system ? PLAT_WM_SYSKEYUP : PLAT_WM_KEYUP);
    PlatWindowPostMessage(window, message, vk, (intptr_t)(int32_t)lParam);
}

void PlatWindowInjectChar(uint32_t window, char16_t character, bool repeat) {
    uint32_t lParam = 1u | (repeat ? 1u << 30 : 0u);
    PlatWindowPostMessage(window, PLAT_WM_CHAR, character, (intptr_t)(int32_t)lParam);
}

void PlatWindowInjectMouseMove(uint32_t window, int x, int y) {
    int sx = x, sy = y;
    if (PlatWindowClientToScreen(window, &sx, &sy))
        PlatWindowSetCursorPos(sx, sy);
    PlatWindowPostMessage(window, PLAT_WM_MOUSEMOVE, ButtonKeyState(), PackPoint(x, y));
}

void PlatWindowInjectButton(uint32_t window, unsigned button, bool down, bool doubleClick, int x, int y) {
    static const uint32_t kDown[5] = {PLAT_WM_LBUTTONDOWN, PLAT_WM_MBUTTONDOWN, PLAT_WM_RBUTTONDOWN,
                                      PLAT_WM_XBUTTONDOWN, PLAT_WM_XBUTTONDOWN};
    if (button >= 5)
        return;
    if (down)
        s_buttonsDown |= 1u << button;
    else
        s_buttonsDown &= ~(1u << button);
    // Double clicks are the message after the down one, ups the one after that.
    uint32_t message = kDown[button] + (down ? (doubleClick ? 2 : 0) : 1);
    uintptr_t wParam = ButtonKeyState();
    if (button >= 3)
        wParam |= (uintptr_t)(button - 2) << 16;
    PlatWindowPostMessage(window, message, wParam, PackPoint(x, y));
}

void PlatWindowInjectWheel(uint32_t window, int delta, int x, int y) {
    int sx = x, sy = y;
    PlatWindowClientToScreen(window, &sx, &sy);
    uintptr_t wParam = ButtonKeyState() | (uintptr_t)(uint16_t)(int16_t)delta << 16;
    PlatWindowPostMessage(window, PLAT_WM_MOUSEWHEEL, wParam, PackPoint(sx, sy));
}

void PlatWindowInjectCaptureLost() {
    uint32_t loser = s_capture;
    s_capture = 0;
    if (loser)
        PlatWindowPostMessage(loser, PLAT_WM_CAPTURECHANGED, 0, 0);
}

void PlatWindowResetModel() {
    s_windows.clear();
    {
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
    s_foreground = 0;
    s_foregroundChanges = 0;
    s_buttonsDown = 0;
    PlatWindowSetKeyboardLayout(PLAT_LAYOUT_US);
}

// OsInput: the game window's messages turned into the program's input records.
//
// The game window's procedure hands every message to OsInputWindowProc, which lets
// the input-method layer see it first and queues it; the event loop pumps the
// thread's messages (OsInputPumpMessage) and drains the queue (OsInputGetInput),
// which translates each queued message into an input record: characters, key
// presses by the program's own key codes (0 to 116), mouse buttons, moves and wheel,
// focus and window changes. A per-frame trim drops what nobody read within two
// trims, so a window whose messages are not drained cannot grow the queue without
// bound, and a close nobody read still closes the window.
//
// Guarantees: records come out in message order; a message yields at most one
// record; the mouse capture is held exactly while a button is down; the x87
// precision control in effect before a dispatch is in effect after it.
// Everything runs on the thread that owns the game window; the queue has no lock.
#pragma once

#include <cstdint>

// A queued message: a window message, or one the input-method layer posts with a
// payload of its own.
struct OsInputMsg {
    uint32_t window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    uintptr_t payload; // 0 for window messages
};

struct OsInputRecord {
    uint32_t kind; // OS_INPUT_*
    int32_t x;     // position, size or movement
    int32_t y;
    int32_t value;  // character, key code, button, wheel delta or flag
    uint32_t flags; // OS_INPUT_FLAG_REPEAT, or 1 for a double click
    uintptr_t data; // the input-method kinds' payload (the receiver frees it)
};

enum : uint32_t {
    OS_INPUT_CHAR = 0,
    OS_INPUT_DEVICE_CHANGE = 1,
    OS_INPUT_PRIVATE_0 = 2,
    OS_INPUT_PRIVATE_1 = 3,
    OS_INPUT_IME_CAND_CHANGE = 4,
    OS_INPUT_IME_CAND_OPEN = 5,
    OS_INPUT_IME_CAND_CLOSE = 6,
    OS_INPUT_IME_CHAR = 7,
    OS_INPUT_IME_STATE = 8,
    OS_INPUT_IME_READING = 9,
    OS_INPUT_IME_READING_CLOSE = 10,
    OS_INPUT_IME_SELECTION = 11,
    OS_INPUT_IME_COMPOSITION = 12,
    OS_INPUT_KEY_DOWN = 13,
    OS_INPUT_KEY_UP = 14,
    OS_INPUT_KILL_FOCUS = 15,
    OS_INPUT_MOUSE_DOWN = 16,
    OS_INPUT_MOUSE_LEAVE = 17,
    OS_INPUT_MOUSE_MOVE = 18,
    OS_INPUT_MOUSE_UP = 19,
    OS_INPUT_CAPTURE_LOST = 20,
    OS_INPUT_MOUSE_WHEEL = 21,
    OS_INPUT_WINDOW_MOVE = 22,
    OS_INPUT_APP_ACTIVATE = 23,
    OS_INPUT_WINDOW_ACTIVATE = 24,
    OS_INPUT_SET_FOCUS = 25,
    OS_INPUT_SIZE = 26,
    OS_INPUT_TIMER = 27,
};

constexpr uint32_t OS_INPUT_FLAG_REPEAT = 0x4000; // the key was already down
constexpr uint32_t OS_INPUT_FLAG_DOUBLE = 1;      // button down of a double click

// The program's key codes (a few by name; the full table is in OsInputKeys.cpp).
constexpr unsigned OS_INPUT_KEYS = 117;
enum : uint32_t {
    OS_KEY_ALT = 0,
    OS_KEY_CTRL = 1,
    OS_KEY_SHIFT = 2,
    OS_KEY_CAPS_LOCK = 5,
    OS_KEY_ESCAPE = 9,
    OS_KEY_NUM_LOCK = 11,
    OS_KEY_PRINT_SCREEN = 16,
    OS_KEY_DELETE = 19,
    OS_KEY_ENTER = 20,
    OS_KEY_SPACE = 21,
    OS_KEY_PAGE_DOWN = 26,
    OS_KEY_PAGE_UP = 27,
    OS_KEY_RIGHT = 30,
    OS_KEY_F1 = 32,
    OS_KEY_F4 = 35,
    OS_KEY_A = 65,
    OS_KEY_PAD_DECIMAL = 92,
    OS_KEY_NONE = 116,
};

// Hands a message of the game window to the input-method layer and queues it.
// Nonzero: the message must not reach the default window procedure.
intptr_t OsInputWindowProc(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Queues a record (the input-method layer's own messages); returns 1.
int OsInputPostMessage(const OsInputMsg* msg);
// Takes one thread message and dispatches it: 0 when none was waiting; *quit is set
// to 1 when it was the quit message.
int OsInputPumpMessage(int* quit);
// The next input record; 0 when no queued message yields one.
int OsInputGetInput(OsInputRecord* record);
// Translates one message at once, without the queue (windows that hand their
// messages straight to their owners, as the dialog windows do): 1 when it yields a
// record. A close destroys the window, as when it is read from the queue.
int OsInputTranslateMessage(const OsInputMsg* msg, OsInputRecord* record);
// The per-frame trim of the queue.
void OsInputTrimQueue(uint32_t window);

// Builds the sorted key tables (start-up step; safe to call again).
void OsInputInitKeyTables();
// The key code of a key message's second argument (scan code, extended bit).
uint32_t OsInputKeyFromMessage(uintptr_t wParam, intptr_t lParam);
// The character the key types without Shift in the current keyboard layout, from
// the key's position on a US keyboard; 0 for a key code without a table row.
char16_t OsInputKeyToChar(uint32_t key);
// Key codes 0, 1, 2, 21 and 30 only; any other is an assertion.
bool OsInputIsKeyDownAsync(uint32_t key);
// Shift (2) only, from the key state of the messages taken so far.
bool OsInputIsKeyDown(uint32_t key);
// Caps Lock (5) only.
bool OsInputIsKeyToggled(uint32_t key);

// Relative mouse mode: the cursor is held at the centre of the focus window's
// client area, hidden, and moves report their movement. 0 when the cursor or the
// focus window cannot be read.
int OsInputBeginMouseLook();
void OsInputEndMouseLook();
bool OsInputIsMouseLook();
// Gives up the mouse capture while buttons are down; the window that held it gets the
// change message, so the buttons still down are released (OS_INPUT_CAPTURE_LOST).
void OsInputReleaseCapture();

// Page a candidate list of the input method.
void OsInputPressPageDown();
void OsInputPressPageUp();
// Forwarders of the edit boxes to the input-method layer.
void OsImeSetText(const char16_t* text, unsigned count);
int OsImeSetTextRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
int OsImeSetSelection(int32_t cursor, int32_t start, int32_t end);

// ---- input-method hooks --------------------------------------------------------------
// The input-method layer registers these at start-up; a null member passes every
// message through unchanged (no method eats, translates or posts anything). A
// queued message's payload belongs to the translation hooks once the message is
// read; one dropped unread is freed here.
struct OsInputImeHooks {
    // true: keep it from the default procedure. The filter may hang a payload on the
    // message before it is queued.
    bool (*filterMessage)(OsInputMsg* msg);
    bool (*translateMessage)(const OsInputMsg* msg, OsInputRecord* record);
    bool (*translatePosted)(const OsInputMsg* msg, OsInputRecord* record);
    void (*onSetFocus)(uint32_t window);
    void (*onKillFocus)();
    bool (*peekMessage)(OsInputMsg* msg);
    bool (*getMessage)(OsInputMsg* msg, bool* eaten);
    void (*candidatePageDown)();
    void (*candidatePageUp)();
    void (*setText)(const char16_t* text, unsigned count);
    int (*setTextRect)(int32_t left, int32_t top, int32_t right, int32_t bottom);
    int (*setSelection)(int32_t cursor, int32_t start, int32_t end);
};
void OsInputSetImeHooks(const OsInputImeHooks* hooks); // null: pass-through

// Tests: forgets the queue, the mouse state and the relative mode.
void OsInputResetForTests();

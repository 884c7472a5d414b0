// PlatWindow: stand-in for the system's list of top-level windows.
//
// There is no window system to ask, so the top-level windows (class, title, owning
// process, visible) are kept in a small file under the machine root (QV_ROOT when
// set), shared by every process on it: a second copy of the program can find the
// first one's window and bring it to the front, which is recorded in the file.
// Windows of processes that have ended are never listed. Every change rewrites the
// file atomically under an flock, so readers never see half a list.
#pragma once

#include <cstdint>

// Adds a window of this process; returns its id (never 0), or 0 on failure.
uint32_t PlatWindowCreate(const char16_t* className, const char16_t* title, bool visible);
void PlatWindowDestroy(uint32_t window);
// Tests: the next count creations fail (answer 0), as when the system has no window
// resources left. PlatWindowResetModel clears it.
void PlatWindowFailCreations(unsigned count);
bool PlatWindowSetTitle(uint32_t window, const char16_t* title);
// Copies the title (cut at chars - 1); returns the characters copied, 0 for none.
unsigned PlatWindowGetTitle(uint32_t window, char16_t* dst, unsigned chars);
bool PlatWindowShow(uint32_t window, bool visible);
// Records that the window was brought to the front (and shows it).
bool PlatWindowBringToFront(uint32_t window);
// How often the window has been brought to the front.
uint32_t PlatWindowGetFrontCount(uint32_t window);

struct PlatWindowInfo {
    uint32_t id;
    int processId;
    bool visible;
    uint32_t frontCount;
    char16_t className[256];
    char16_t title[256];
};
// Calls proc for each window of a live process, oldest first, until it returns
// false.
typedef bool (*PlatWindowEnumProc)(void* context, const PlatWindowInfo& info);
void PlatWindowEnum(PlatWindowEnumProc proc, void* context);

// ---- message source -------------------------------------------------------------------
//
// The headless window model of this process: the windows' messages, the cursor, the
// mouse capture, the keyboard focus and foreground window, the keyboard's state and
// its layout. Messages come from tests and, later, from a real presenter: they are
// posted to the process's message queue and the pump dispatches each to the procedure
// of its window. Everything a program does to the model (capture, cursor position
// and visibility, foreground) is recorded so that tests can read it back. The key
// state may be read from any thread (the deadlock watchdog does); everything else
// belongs to the thread that owns the windows.

// Our message constants (the values of the system whose messages the program was
// written for, so records keep their meaning).
enum : uint32_t {
    PLAT_WM_CREATE = 0x0001,  // sent by the creator; second argument: the creation argument
    PLAT_WM_DESTROY = 0x0002, // sent while the window is destroyed
    PLAT_WM_MOVE = 0x0003,
    PLAT_WM_SIZE = 0x0005,
    PLAT_WM_ACTIVATE = 0x0006,
    PLAT_WM_SETFOCUS = 0x0007,
    PLAT_WM_KILLFOCUS = 0x0008,
    PLAT_WM_PAINT = 0x000F, // made up by the queue while a window is invalid
    PLAT_WM_CLOSE = 0x0010,
    PLAT_WM_QUIT = 0x0012,
    PLAT_WM_ERASEBKGND = 0x0014,
    PLAT_WM_ACTIVATEAPP = 0x001C,
    PLAT_WM_SETCURSOR = 0x0020,
    PLAT_WM_INPUTLANGCHANGE = 0x0051,
    PLAT_WM_DISPLAYCHANGE = 0x007E,
    PLAT_WM_NCDESTROY = 0x0082,
    PLAT_WM_NCHITTEST = 0x0084, // answer PLAT_HTCLIENT: the point lies in the client area
    PLAT_WM_KEYDOWN = 0x0100,
    PLAT_WM_KEYUP = 0x0101,
    PLAT_WM_CHAR = 0x0102,
    PLAT_WM_SYSKEYDOWN = 0x0104,
    PLAT_WM_SYSKEYUP = 0x0105,
    PLAT_WM_SYSCHAR = 0x0106,
    PLAT_WM_IME_STARTCOMPOSITION = 0x010D,
    PLAT_WM_IME_ENDCOMPOSITION = 0x010E,
    PLAT_WM_IME_COMPOSITION = 0x010F,
    PLAT_WM_SYSCOMMAND = 0x0112, // first argument & 0xFFF0: the command (PLAT_SC_*)
    PLAT_WM_TIMER = 0x0113,      // first argument: the timer id
    PLAT_WM_MOUSEMOVE = 0x0200,
    PLAT_WM_LBUTTONDOWN = 0x0201,
    PLAT_WM_LBUTTONUP = 0x0202,
    PLAT_WM_LBUTTONDBLCLK = 0x0203,
    PLAT_WM_RBUTTONDOWN = 0x0204,
    PLAT_WM_RBUTTONUP = 0x0205,
    PLAT_WM_RBUTTONDBLCLK = 0x0206,
    PLAT_WM_MBUTTONDOWN = 0x0207,
    PLAT_WM_MBUTTONUP = 0x0208,
    PLAT_WM_MBUTTONDBLCLK = 0x0209,
    PLAT_WM_MOUSEWHEEL = 0x020A,
    PLAT_WM_XBUTTONDOWN = 0x020B, // high word of the first argument: 1 first, 2 second extra button
    PLAT_WM_XBUTTONUP = 0x020C,
    PLAT_WM_XBUTTONDBLCLK = 0x020D,
    PLAT_WM_CAPTURECHANGED = 0x0215,
    PLAT_WM_DEVICECHANGE = 0x0219, // first argument 0x8000 arrival, 0x8004 remove complete
    PLAT_WM_IME_SETCONTEXT = 0x0281,
    PLAT_WM_IME_NOTIFY = 0x0282,
    PLAT_WM_MOUSELEAVE = 0x02A3,
    PLAT_WM_PRIVATE = 0x8000, // the program's own messages start here
};

// Virtual keys the model and its callers name.
enum : uint32_t {
    PLAT_VK_SHIFT = 0x10,
    PLAT_VK_CONTROL = 0x11,
    PLAT_VK_MENU = 0x12, // Alt
    PLAT_VK_CAPITAL = 0x14,
    PLAT_VK_SPACE = 0x20,
    PLAT_VK_RIGHT = 0x27,
    PLAT_VK_SNAPSHOT = 0x2C, // Print Screen
    PLAT_VK_NUMLOCK = 0x90,
    PLAT_VK_SCROLL = 0x91,
    PLAT_VK_PROCESSKEY = 0xE5, // a key the input method took
};

struct PlatMsg {
    uint32_t window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

// A window's procedure; returns the message's result.
typedef intptr_t (*PlatWindowProc)(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Gives a window its procedure, client size and the screen position of its client
// area's top-left corner. Windows the model does not know get no messages.
void PlatWindowSetProc(uint32_t window, PlatWindowProc proc);
void PlatWindowSetClientRect(uint32_t window, int screenLeft, int screenTop, int width, int height);
bool PlatWindowGetClientSize(uint32_t window, int* width, int* height);
bool PlatWindowClientToScreen(uint32_t window, int* x, int* y);
bool PlatWindowScreenToClient(uint32_t window, int* x, int* y);
// True while the window exists (in the model or the window list).
bool PlatWindowIsWindow(uint32_t window);
// The text of a dialog's child control (controlId > 0), kept by this process's model
// while the window lives: false when the window does not exist or the id is 0.
bool PlatWindowSetItemText(uint32_t window, uint32_t controlId, const char16_t* text);
// Copies the text (cut to chars - 1 characters) and returns its length; 0 and an empty
// dst when the control has none.
unsigned PlatWindowGetItemText(uint32_t window, uint32_t controlId, char16_t* dst, unsigned chars);

// The process's message queue: post from any thread; peek and take on the owner.
void PlatWindowPostMessage(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void PlatWindowPostQuit(int exitCode);
bool PlatWindowPeekMessage(PlatMsg* msg); // without removing it
bool PlatWindowGetMessage(PlatMsg* msg);  // removes it; false when the queue is empty
// Calls the procedure of the message's window (0 when it has none).
intptr_t PlatWindowDispatchMessage(const PlatMsg* msg);

// Mouse capture, cursor and focus as the program sets them.
void PlatWindowSetCapture(uint32_t window);
void PlatWindowReleaseCapture();
uint32_t PlatWindowGetCapture();
void PlatWindowSetCursorPos(int screenX, int screenY); // recorded; posts nothing
void PlatWindowGetCursorPos(int* screenX, int* screenY);
// The display counter of the cursor: shown while >= 0 (starts at 0).
int PlatWindowShowCursor(bool show);
int PlatWindowGetCursorCount();
void PlatWindowSetFocus(uint32_t window);
uint32_t PlatWindowGetFocus();
// The active window of this process (the one its keyboard input belongs to); 0 when
// none, and again when that window goes.
void PlatWindowSetActive(uint32_t window);
uint32_t PlatWindowGetActive();
void PlatWindowSetForeground(uint32_t window);
uint32_t PlatWindowGetForeground();
uint32_t PlatWindowGetForegroundChanges(); // how often the foreground window changed

// ---- keyboard ----------------------------------------------------------------------------
// Asynchronous down state by virtual key (0-255); readable from any thread.
bool PlatWindowIsKeyDownAsync(uint32_t virtualKey);
void PlatWindowSetKeyDown(uint32_t virtualKey, bool down);
// Toggle state of Caps Lock, Num Lock and Scroll Lock (flips on each press).
bool PlatWindowIsKeyToggled(uint32_t virtualKey);
void PlatWindowSetKeyToggled(uint32_t virtualKey, bool toggled);
// The virtual key of a scan code under the US English layout (0 when none), and back
// (0 when the key has no scan code).
uint32_t PlatWindowScanToVirtualKey(uint32_t scanCode);
uint32_t PlatWindowVirtualKeyToScan(uint32_t virtualKey);

// Keyboard layouts: scan code to the unshifted character. Two are built in.
enum : uint32_t {
    PLAT_LAYOUT_US = 0x0409,
    PLAT_LAYOUT_FRENCH = 0x040C,
};
bool PlatWindowSetKeyboardLayout(uint32_t layoutId); // false for an unknown layout
uint32_t PlatWindowGetKeyboardLayout();
char16_t PlatWindowLayoutChar(uint32_t scanCode); // 0 when the key types nothing

// ---- injection (tests, a presenter) ------------------------------------------------------
// A key event as the keyboard sends it: updates the asynchronous state and the
// toggles, then posts the key message with the scan code, the extended bit, the
// previous-state bit (30) and the transition bit (31). system: the Alt-variant
// messages. An extended key that the US table does not know keeps virtual key 0.
// Every injection into a window fails (false) for an id that names no window: nothing
// is posted or changed, an error is logged and PlatWindowRefusedInjections counts it.
bool PlatWindowInjectKey(uint32_t window, uint32_t scanCode, bool extended, bool down, bool system);
bool PlatWindowInjectChar(uint32_t window, char16_t character, bool repeat);
// Moves the cursor to the client position and posts the move.
bool PlatWindowInjectMouseMove(uint32_t window, int x, int y);
// button: 0 left, 1 middle, 2 right, 3 and 4 the extra buttons (others fail).
bool PlatWindowInjectButton(uint32_t window, unsigned button, bool down, bool doubleClick, int x, int y);
// The wheel message carries the screen position.
bool PlatWindowInjectWheel(uint32_t window, int delta, int x, int y);
// Injections refused for unknown ids since the program started (a reset keeps the count, so
// a test's fixture cannot wipe out what its test did).
unsigned PlatWindowRefusedInjections();
// The capture goes to no window; the window that had it gets the change message.
void PlatWindowInjectCaptureLost();
// Forgets every window, message and state of the model (tests), the user's presence too.
void PlatWindowResetModel();
// Whether anyone can act on the windows: a presenter showing them or a test driving
// the model. Without one a dialog that waits for an answer would wait for ever.
void PlatWindowSetUserPresent(bool present);
bool PlatWindowIsUserPresent();

// ---- self-drawn windows ------------------------------------------------------------------
// What the program's own dialog windows ask of the window system: sent messages, a
// default procedure, a user-data word, invalidation and paint messages, timers,
// minimize and restore, the screen size, and the pixels a window shows. A window's
// destruction sends it PLAT_WM_DESTROY, then PLAT_WM_NCDESTROY, before the model
// forgets it.
//
// The queue makes up the low-priority messages as the system does: only when no
// posted message waits, a window that is invalid gets PLAT_WM_PAINT (until it is
// validated), and then a timer whose period has run out posts PLAT_WM_TIMER (at most
// one waiting per timer). Timers read the platform's millisecond clock (ExeTime), so
// tests that replace its source run them without waiting.

enum : uint32_t {
    PLAT_SC_MAXIMIZE = 0xF030,
    PLAT_SC_KEYMENU = 0xF100, // the keyboard asks for the window's system menu
};
enum : uint32_t {
    PLAT_HTCLIENT = 1,
    PLAT_SIZE_MINIMIZED = 1, // first argument of PLAT_WM_SIZE
    PLAT_SIZE_MAXIMIZED = 2,
    PLAT_VK_RETURN = 0x0D,
};

// Calls the window's procedure at once; 0 when it has none.
intptr_t PlatWindowSendMessage(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// The default procedure: Alt released on its own and Alt+character ask for the
// system menu (PLAT_WM_SYSCOMMAND with PLAT_SC_KEYMENU, sent to the window), which
// that command then opens (recorded); a close destroys the window; a paint
// validates it; everything else gives 0.
intptr_t PlatWindowDefWindowProc(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// The same default procedure under the narrow call. A window whose class was registered
// with narrow calls must be answered by this one, a window of a wide class by the one
// above: each reads the text its messages carry in its own width. The model records
// which of the two a window's messages last reached.
intptr_t PlatWindowDefWindowProcA(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);
enum : uint32_t { PLAT_DEFPROC_NONE = 0, PLAT_DEFPROC_NARROW = 1, PLAT_DEFPROC_WIDE = 2 };
uint32_t PlatWindowGetLastDefProc(uint32_t window);
// How often the window's system menu was opened.
uint32_t PlatWindowGetSystemMenuOpens(uint32_t window);

// A word the window's owner keeps with it (0 until set and for unknown windows).
void PlatWindowSetUserData(uint32_t window, uintptr_t data);
uintptr_t PlatWindowGetUserData(uint32_t window);

// The window needs painting / has been painted.
void PlatWindowInvalidate(uint32_t window);
void PlatWindowValidate(uint32_t window);

// Timer id of a window: (re)starts it with the period; false for an unknown window.
bool PlatWindowSetTimer(uint32_t window, uint32_t id, uint32_t periodMs);
// Stops it and drops its waiting message; false when it was not running.
bool PlatWindowKillTimer(uint32_t window, uint32_t id);
// Waits until a message can be taken (a posted one, a paint or a timer), at most
// timeoutMs (0xFFFFFFFF: without limit); false when none came.
bool PlatWindowWaitMessage(uint32_t timeoutMs);

enum : uint32_t {
    PLAT_SW_MINIMIZE = 6,
    PLAT_SW_RESTORE = 9,
};
// Minimize or restore; false for an unknown window or command.
bool PlatWindowShowWindow(uint32_t window, uint32_t command);
bool PlatWindowIsMinimized(uint32_t window);

// The primary screen (1024 x 768 until set).
void PlatWindowSetScreenSize(int width, int height);
void PlatWindowGetScreenSize(int* width, int* height);

// What the window shows: a copy of a top-down picture of 3-byte pixels (blue, green,
// red), rows exactly width x 3 bytes. Replaces what it showed before.
void PlatWindowPresent(uint32_t window, const uint8_t* pixels, unsigned width, unsigned height);
// Layouts of the pixels PlatWindowPresentPixels takes.
enum : unsigned {
    PLAT_PIXELS_BGR24 = 0,  // 3 bytes: blue, green, red
    PLAT_PIXELS_BGRX32 = 1, // 4 bytes: blue, green, red, and one that is not shown
};
// The same for a picture in either layout with rows pitch bytes apart: the desktop
// presenter takes the rows as they are, and the model's copy is made only when the
// model keeps pictures.
void PlatWindowPresentPixels(uint32_t window, const uint8_t* pixels, unsigned pitch, unsigned layout, unsigned width,
                             unsigned height);
// True when a picture presented to the window is looked at: a desktop presenter shows
// the window, or the model keeps pictures. Without either a caller may skip making one.
bool PlatWindowPresentWanted(uint32_t window);
// The folder QV_PRESENT_DIR names, where a device also writes each picture it presents
// as a numbered frame file (whole-program tests look at them there); null when unset.
const char* PlatWindowFrameFolder();
// True when any picture the program presents is looked at: a desktop presenter shows
// the windows, the model keeps pictures, or they go to frame files. Without any of
// them (a headless run) nobody sees a window's picture.
bool PlatWindowPicturesWanted();
// Whether the model keeps a copy of each presented picture for PlatWindowGetPresented
// and the snapshots. On at start, for the programs that read their windows back
// (tests, tools); the client turns it off, as nothing there reads them.
void PlatWindowKeepPresented(bool keep);
// The picture the window shows; false when it has shown none.
bool PlatWindowGetPresented(uint32_t window, const uint8_t** pixels, unsigned* width, unsigned* height);
// Writes the picture the window shows as a PNG file (tests' snapshots); false when
// it has none or the file cannot be written.
bool PlatWindowSaveSnapshot(uint32_t window, const char* path);
// Writes a top-down picture of 3-byte pixels (blue, green, red) as an 8-bit RGB PNG
// file, compressed (a filter chosen per row, then deflate); the bytes depend on
// nothing but the picture. false when the file cannot be written.
bool PlatWindowWritePng(const char* path, const uint8_t* pixels, unsigned width, unsigned height);
// The same pixels with a fast, lighter compression, for pictures written every frame.
bool PlatWindowWritePngQuick(const char* path, const uint8_t* pixels, unsigned width, unsigned height);
// The same for 4-byte pixels (blue, green, red, alpha, as A8R8G8B8 memory holds
// them), written as an 8-bit RGBA file, for pictures whose alpha matters.
bool PlatWindowWritePngRgba(const char* path, const uint8_t* pixels, unsigned width, unsigned height);

// ---- monitors ------------------------------------------------------------------------------
// One monitor, the primary one: the model's screen. Its work area (the screen less the
// system's bars) is the whole screen until a test sets another.
constexpr uintptr_t PLAT_MONITOR_PRIMARY = 1;
// The monitor a window lies on (the nearest one): the primary one for every window.
uintptr_t PlatWindowMonitorFromWindow(uint32_t window);
// A monitor's full and work rectangles {left, top, right, bottom}; false for an unknown monitor.
bool PlatWindowGetMonitorInfo(uintptr_t monitor, int32_t full[4], int32_t work[4]);
void PlatWindowSetWorkArea(int left, int top, int right, int bottom);

// ---- cursors, bitmaps, cursor clipping, Sticky Keys ----------------------------------------------
// Cursors, icons and bitmaps are recorded objects that keep their size, hot spot and
// the bytes of their mask and colour planes, so tests can read back what a program
// built. Handles are never 0. Bitmap rows are word-aligned, as the system's are
// (a 32-pixel 1-bit row is 4 bytes, a 32-bit one 128).
enum : unsigned {
    PLAT_SM_CXCURSOR = 13, // GetSystemMetrics indexes
    PLAT_SM_CYCURSOR = 14,
};
// 32 for both cursor sizes; 0 for any other index.
int PlatWindowGetSystemMetrics(unsigned index);
uintptr_t PlatWindowCreateBitmap(int width, int height, unsigned planes, unsigned bitsPerPixel, const void* bits);
bool PlatWindowDeleteObject(uintptr_t object);
// A cursor (icon false) or icon from a 1-bit mask bitmap and a colour bitmap (copied).
uintptr_t PlatWindowCreateIconIndirect(bool icon, uint32_t hotX, uint32_t hotY, uintptr_t mask, uintptr_t color);
// A monochrome cursor from its AND and XOR planes (rows of ((width + 15) / 16) * 2 bytes).
uintptr_t PlatWindowCreateCursor(int hotX, int hotY, int width, int height, const void* andPlane, const void* xorPlane);
bool PlatWindowDestroyCursor(uintptr_t cursor);
// The cursor shown (0: none); returns the previous one.
uintptr_t PlatWindowSetCursor(uintptr_t cursor);
uintptr_t PlatWindowGetCursor();
// The class cursor of a window's class; returns the previous one.
uintptr_t PlatWindowSetClassCursor(uint32_t window, uintptr_t cursor);
uintptr_t PlatWindowGetClassCursor(uint32_t window);
// What a cursor, icon or bitmap holds; false for an unknown handle. The pointers stay
// valid while the object lives.
struct PlatWindowImageInfo {
    int width, height;
    uint32_t hotX, hotY;
    unsigned colorBits; // bits per pixel of the colour plane (0: none)
    const uint8_t* mask;
    const uint8_t* color;
};
bool PlatWindowGetImageInfo(uintptr_t object, PlatWindowImageInfo* info);
// Objects made and not yet destroyed or deleted.
unsigned PlatWindowImageCount();

// Confines the cursor to a screen rectangle {left, top, right, bottom}; null frees it.
void PlatWindowClipCursor(const int32_t* rect);
// False while the cursor is free.
bool PlatWindowGetClipCursor(int32_t rect[4]);

// The Sticky Keys settings (SystemParametersInfo): the size word must be 8.
constexpr uint32_t PLAT_SKF_HOTKEYACTIVE = 0x4;
struct PlatStickyKeys {
    uint32_t size;
    uint32_t flags;
};
bool PlatWindowGetStickyKeys(PlatStickyKeys* keys);
bool PlatWindowSetStickyKeys(const PlatStickyKeys* keys);

// ---- window styles and rectangles -----------------------------------------------------------------
// A window's style word (SetWindowLongA) decides its frame: a window with a caption
// has our own frame widths around its client area (PLAT_FRAME_*), any other none.
// The window rectangle is the client area grown by the frame.
enum : uint32_t {
    PLAT_WS_POPUP = 0x80000000,
    PLAT_WS_CHILD = 0x40000000,
    PLAT_WS_VISIBLE = 0x10000000,
    PLAT_WS_CAPTION = 0x00C00000,
    PLAT_WS_SYSMENU = 0x00080000,
    PLAT_WS_THICKFRAME = 0x00040000,
    PLAT_WS_MINIMIZEBOX = 0x00020000,
    PLAT_WS_MAXIMIZEBOX = 0x00010000,
    PLAT_WS_OVERLAPPEDWINDOW = 0x00CF0000,
};
constexpr int PLAT_FRAME_SIDE = 8, PLAT_FRAME_TOP = 31, PLAT_FRAME_BOTTOM = 8;
enum : uint32_t {
    PLAT_SWP_NOSIZE = 0x1,
    PLAT_SWP_NOMOVE = 0x2,
    PLAT_SWP_FRAMECHANGED = 0x20,
};
enum : intptr_t { PLAT_HWND_TOPMOST = -1, PLAT_HWND_NOTOPMOST = -2 };
uint32_t PlatWindowGetStyle(uint32_t window);
// Sets the style word; the frame follows only at the next PlatWindowSetWindowPos
// with PLAT_SWP_FRAMECHANGED, as the system's does.
void PlatWindowSetStyle(uint32_t window, uint32_t style);
// Z-order (PLAT_HWND_TOPMOST or PLAT_HWND_NOTOPMOST) and frame change; with
// NOMOVE | NOSIZE the window rectangle stays and the client area follows the frame.
bool PlatWindowSetWindowPos(uint32_t window, intptr_t insertAfter, uint32_t flags);
bool PlatWindowIsTopmost(uint32_t window);
// Makes the window a child of parent (0: top-level again); answers the previous parent,
// 0 also for an unknown window or parent.
uint32_t PlatWindowSetParent(uint32_t window, uint32_t parent);
uint32_t PlatWindowGetParent(uint32_t window);
// {left, top, right, bottom} of the window with its frame, in screen coordinates.
bool PlatWindowGetWindowRect(uint32_t window, int32_t rect[4]);
// Places the window rectangle; sends PLAT_WM_MOVE (client origin) and PLAT_WM_SIZE
// (client size).
bool PlatWindowMoveWindow(uint32_t window, int x, int y, int width, int height);
// The client sizes the user may give a window with a sizing frame (0: no limit on that
// side), as a window answers the system's minimum and maximum size question. False for
// an unknown window; a get answers false when no limit is set.
bool PlatWindowSetSizeLimits(uint32_t window, int minWidth, int minHeight, int maxWidth, int maxHeight);
bool PlatWindowGetSizeLimits(uint32_t window, int limits[4]);

// ---- window classes and icons ---------------------------------------------------------------------
// Classes registered by this process, with narrow (RegisterClassA) or wide
// (RegisterClassW) calls, their style, icon and cursor.
enum : uint32_t { PLAT_CS_VREDRAW = 0x1, PLAT_CS_HREDRAW = 0x2, PLAT_CS_DBLCLKS = 0x8 };
constexpr uint32_t PLAT_IDI_WINLOGO = 32517;
struct PlatWindowClass {
    bool wide;
    uint32_t style;
    uintptr_t icon, cursor;
};
// False when a class of that name (compared without case) is registered already.
bool PlatWindowRegisterClass(const char16_t* name, bool wide, uint32_t style, uintptr_t icon, uintptr_t cursor);
bool PlatWindowGetClass(const char16_t* name, PlatWindowClass* info);
// An icon of the program's resources (none here: 0) or, with fromSystem, a stock icon
// (PLAT_IDI_WINLOGO).
uintptr_t PlatWindowLoadIcon(bool fromSystem, uint32_t resource);

// ---- the desktop ----------------------------------------------------------------------------------
// On a desktop (DISPLAY or WAYLAND_DISPLAY set, and SDL2 loadable at run time) a
// presenter shows every window the model shows as a real window with the model's
// title, client size and position, puts presented pictures on it, and turns the
// desktop's keyboard, mouse, focus, size, move and close events into the model's own
// messages whenever the queue is looked at. Nothing above this module sees the
// difference. Only the program and the presenter's own tests start it: every other
// test program stays headless whatever the environment says. Without a display the
// model stays headless and the log says so once; the answer is false then.
bool PlatWindowStartPresenter();
// Closes the desktop windows; the model is headless again. (The library and its
// display connection stay until the process ends.)
void PlatWindowStopPresenter();
bool PlatWindowHasPresenter();
// Moves each time a desktop window lost its pixels and wants a picture again: made
// (again), shown, uncovered. Readable from any thread; 0 without a presenter.
uint32_t PlatWindowRepaintCount();
// OpenGL on the desktop: one OpenGL 3.3 core context of the desktop's own, made on a
// hidden window of its own, for a renderer that draws into framebuffer objects and
// shows its frames by swapping the desktop windows' buffers, so a frame never comes
// back to host memory to be shown. The context is made once, on the first call while
// the presenter runs, and lives as long as the process. A desktop window is made again
// as an OpenGL window at its first OpenGL frame, and as a plain one at its next picture
// from host memory (the desktop cannot change an existing window's buffers). Null, with
// *why saying what was missing, without a presenter or when the desktop has no such
// OpenGL.
using PlatWindowGlProc = void* (*)(const char* name);
PlatWindowGlProc PlatWindowGlStart(const char** why);
// Makes the context current on the calling thread; false when there is none.
bool PlatWindowGlMakeCurrent();
// Makes the window's desktop window what the context's framebuffer 0 shows, with
// `interval` vertical blanks per swap (0: at once; where the desktop cannot wait for
// the blank, the swap does not wait, said once in the log). *width, *height: the
// drawable's size. False when the window has no desktop window to show a frame in (not
// shown, minimised, or no presenter): the caller shows its frame some other way.
bool PlatWindowGlTarget(uint32_t window, int interval, int* width, int* height);
// Shows what was drawn into framebuffer 0 since the window's PlatWindowGlTarget.
void PlatWindowGlSwap(uint32_t window);
// How many frames the window has shown through OpenGL (tests).
uint32_t PlatWindowGlSwapCount(uint32_t window);

// The desktop's clipboard text (UTF-8 there, UTF-16 here): -1 without a presenter,
// else the text's length in characters, of which at most maxChars are copied.
int PlatWindowGetDesktopText(char16_t* dst, unsigned maxChars);
// Puts count characters on the desktop's clipboard: -1 without a presenter, 0 when
// the desktop refused, 1 done.
int PlatWindowSetDesktopText(const char16_t* text, unsigned count);

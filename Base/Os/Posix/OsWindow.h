// OsWindow: the program's self-drawn native dialog windows (start-up update and
// download progress, alerts), used before the graphics device exists and after it
// has failed.
//
// A dialog derives from OsWindowOwner: its constructor creates the window (a slot
// of the window table and a window of the window model), its destructor destroys
// it. The owner draws the whole window in software into a 24-bit buffer whose rows
// are exactly width x 3 bytes (width and height are rounded up to multiples of 4),
// measures and draws text with the window's fonts, and hears the window's input as
// input records. A dialog runs as: construct, call OsWindowPump(1) until it returns
// 0 or the dialog is finished, destroy.
//
// Guarantees: a slot is reused before the table grows, and the table and its font
// lists are released when the last window is destroyed; no derived operation runs
// once destruction has begun; Alt never opens the window's system menu; drawing and
// measuring outside OnPaint, or with a font number outside the window's list, do
// nothing and return 0; the text-drawing call always makes progress through its
// text (the next-line pointer moves by at least one character per non-empty line).
// Everything runs on the one thread that creates the dialogs and pumps them.
#pragma once

#include <cstdint>

struct OsInputRecord;

// Base of a dialog window. Operations are empty here; derived classes add state.
class OsWindowOwner {
public:
    // OsWindowCreate: title in the narrow code page; closable adds the close box.
    OsWindowOwner(const char* title, unsigned width, unsigned height, bool closable);
    // OsWindowDestroy.
    virtual ~OsWindowOwner();
    OsWindowOwner(const OsWindowOwner&) = delete;
    OsWindowOwner& operator=(const OsWindowOwner&) = delete;

    // OsWindowPump's idle call, for every open window when no message waits.
    virtual void OnIdle() {}
    // The input record a window message translates into.
    virtual void OnInput(const OsInputRecord& input) { (void)input; }
    // Fills the window: width x height pixels of 3 bytes (blue, green, red), rows
    // top-down, a row exactly width x 3 bytes. The buffer holds the dialog face colour.
    virtual void OnPaint(uint8_t* pixels, unsigned width) {
        (void)pixels;
        (void)width;
    }
    // The user asks the window to close. false (the default) lets it be destroyed;
    // true keeps it, the owner having answered the request itself.
    virtual bool OnClose() { return false; }

    uint32_t m_slot; // index of the owner's record in the window table
};

struct OsWindowRect {
    int32_t left, top, right, bottom; // window pixels
};

// Text flags of OsWindowDrawText.
enum : uint32_t {
    OS_TEXT_CENTER = 0x01,
    OS_TEXT_RIGHT = 0x02, // takes precedence over centring
    OS_TEXT_VCENTER = 0x04,
    OS_TEXT_BOTTOM = 0x08, // takes precedence over vertical centring
    OS_TEXT_WRAP = 0x10,
};

// The dialog face colour every paint starts from (blue, green, red).
constexpr uint8_t OS_WINDOW_FACE_BLUE = 0xF0, OS_WINDOW_FACE_GREEN = 0xF0, OS_WINDOW_FACE_RED = 0xF0;

// Called by the owner's constructor and destructor.
void OsWindowCreate(OsWindowOwner* owner, const char* title, unsigned width, unsigned height, bool closable);
void OsWindowDestroy(OsWindowOwner* owner);

// The window procedure of every dialog window (window model procedure).
intptr_t OsWindowProc(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// One step of the thread's messages: 0 at once when no dialog window is open;
// otherwise, when no message waits, every open window gets OnIdle and wait 0
// returns 1; else one message is taken (waiting for one with wait 1) and
// dispatched, and the result is 1.
int OsWindowPump(int wait);
// Whether the thread's next message is the quit message (left in the queue for the
// program's own loop): dialogs that wait stop for it.
bool OsWindowQuitPending();

// Paints the window now; nothing when it has no window.
void OsWindowRedraw(OsWindowOwner* owner);
// Timer 1 of the window with the period; its ticks arrive as timer input records.
int OsWindowSetTimer(OsWindowOwner* owner, uint32_t periodMs);
int OsWindowKillTimer(OsWindowOwner* owner);
// Destroys the window but not the owner; 0 when it had none.
int OsWindowClose(OsWindowOwner* owner);
// The window model id of the owner's window; 0 when it has none (closed, failed).
uint32_t OsWindowGetHandle(OsWindowOwner* owner);
// Width and height as created (rounded up to multiples of 4).
void OsWindowGetSize(OsWindowOwner* owner, unsigned* width, unsigned* height);

// Fonts: height negative for the character height in pixels (its absolute value is
// kept); returns the font number (index in the window's font list).
unsigned OsWindowCreateFont(OsWindowOwner* owner, int height, bool bold, bool underline);
// The stored height; a number outside the list is reported and gives 0.
unsigned OsWindowGetFontHeight(OsWindowOwner* owner, unsigned font);
// Extra pixels between wrapped lines: 0 when the code-page group or the user
// language is 0, else 1 below 12 pixels, 2 below 18, 3 from 18.
unsigned OsWindowGetLineGap(OsWindowOwner* owner, unsigned font);
// Width in pixels of the narrow text; 0 outside OnPaint or for a bad font number.
int OsWindowGetTextWidth(OsWindowOwner* owner, unsigned font, const char* text);
// Draws the first line of the narrow text (up to a line feed; with OS_TEXT_WRAP as
// much as fits, cut at a word boundary unless the locale is Chinese, Japanese or
// Korean) into the rectangle, clipped to it unless wrapping; colour is ARGB (alpha
// ignored). *next (when given) gets where the next line starts: past the cut, any
// spaces and one line feed. Nothing is drawn outside OnPaint or with a bad font.
void OsWindowDrawText(OsWindowOwner* owner, unsigned font, const uint32_t* colour, const OsWindowRect* rect,
                      uint32_t flags, const char* text, const char** next);

// False when nobody can act on the dialog windows (no presenter shows them and no test
// drives them): a dialog that waits for an answer then ends as if closed, after
// telling its text where the platform's message boxes go.
bool OsWindowUserPresent();
// True while a desktop shows the program's windows (a presenter runs): its windows
// then have the desktop's frames, and its window manager moves, sizes and closes them.
bool OsWindowOnDesktop();
// False when nobody looks at any picture the program presents: no desktop shows its
// windows, and no copy or frame file of them is kept (a headless run). A program may
// then leave its pictures undrawn.
bool OsWindowPicturesSeen();
// Moves each time a desktop window lost what it showed and wants its picture again
// (shown anew, uncovered, made again): a program that draws only what changed draws
// its next frame then.
uint32_t OsWindowRepaintCount();
void OsWindowTellUnattended(const char* title, const char* text);

// The window model id of the most recently created dialog window that still
// exists; 0 when there is none.
uint32_t OsWindowGetLastCreated();

// Any window by its id: centre on the primary screen (never off its top-left),
// minimize unless minimized already, restore.
void OsWindowCenter(uint32_t window);
void OsWindowMinimize(uint32_t window);
void OsWindowRestore(uint32_t window);

// The priority the dialogs ask for: normal while the application is active, idle
// while another one is. Kept for whoever can apply it; the process's scheduling is
// left alone, since an unprivileged process could not raise it again.
enum : int {
    OS_WINDOW_PRIORITY_NORMAL = 0,
    OS_WINDOW_PRIORITY_IDLE = 1,
};
int OsWindowGetPriorityClass();
// Sets the kept priority (the game window puts it back to normal when it goes).
void OsWindowSetPriorityClass(int priority);

// ---- font back end -------------------------------------------------------------------
// Text is measured and drawn through these; the built-in back end is a fixed-metrics
// bitmap font of our own (printable ASCII drawn, any other character a box). A font
// of height h advances every single-byte character by the same width and every
// multi-byte character by twice that.
struct OsWindowFontBackEnd {
    void* (*create)(unsigned height, bool bold, bool underline);
    void (*destroy)(void* font);
    // Pixel width of text[0, bytes); *fitBytes: the bytes of the whole characters
    // from the start whose width stays within maxExtent.
    int (*measure)(void* font, const char* text, unsigned bytes, int maxExtent, unsigned* fitBytes);
    // Draws text[0, bytes) with its cell's top-left corner at (x, y) into a buffer of
    // width x height 3-byte pixels, only inside clip (already within the buffer).
    void (*draw)(void* font, uint8_t* pixels, unsigned width, unsigned height, int x, int y, const char* text,
                 unsigned bytes, uint32_t colour, const OsWindowRect* clip);
};
// Replaces the back end for fonts created from now on; null restores the built-in one.
void OsWindowSetFontBackEnd(const OsWindowFontBackEnd* backEnd);
// The built-in back end itself, whichever back end is in use (others draw with its
// glyphs too).
const OsWindowFontBackEnd* OsWindowGetBuiltInFontBackEnd();
// Bytes of the character at text in the active narrow code page: 1 at a byte that
// starts no valid character, 0 at the terminator (never steps over it).
unsigned OsWindowCharBytes(const char* text);

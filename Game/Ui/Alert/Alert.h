// Alert: the control drawing and lookup that alert boxes and the download dialogs
// share.
//
// Controls draw into a native window's 24-bit pixel buffer (blue, green, red; rows
// top-down). Every pixel write blends an ARGB colour over the pixel with the colour's
// alpha, new = (old x (255 - a) + channel x a + 128) / 255 per channel; fills and frames
// are clipped to the buffer. Controls are found by their flag bits or by a point (the
// topmost, i.e. the last in list order, whose rectangle holds it: left and top
// inclusive, right and bottom exclusive), and the keyboard focus moves among the
// controls that can take it.
#pragma once

#include "Base/Os/Posix/OsWindow.h"

#include <cstdint>
#include <vector>

// Control flag bits.
enum : uint32_t {
    ALERT_CTL_BUTTON = 0x01,       // takes the default look when focused
    ALERT_CTL_CANCEL = 0x02,       // given by the alert to its other buttons
    ALERT_CTL_DEFAULT = 0x04,      // the default button
    ALERT_CTL_HOVERABLE = 0x08,    // can be hovered
    ALERT_CTL_FOCUSABLE = 0x10,    // takes the keyboard focus
    ALERT_CTL_DEFAULT_LOOK = 0x20, // shows the default look
    ALERT_CTL_PRESSED = 0x40,
    ALERT_CTL_FOCUSED = 0x80,
    ALERT_CTL_HOVERED = 0x100,
};

struct AlertRect {
    int32_t left, top, right, bottom;
};

// A window's pixels as the paint call hands them over.
struct AlertSurface {
    uint8_t* pixels; // width x height x 3 bytes
    unsigned width, height;
};

// A control: the fields the lookup and focus rules read; kinds derive from it.
struct AlertCtl {
    virtual ~AlertCtl() = default;
    virtual void Paint(const AlertSurface& surface) { (void)surface; }
    uint32_t flags = 0;
    uint32_t id = 0; // the command id
    AlertRect rect = {};
};

void AlertBlendPixel(uint8_t* bgr, uint32_t argb);
void AlertBlendRect(const AlertSurface& surface, uint32_t argb, const AlertRect& rect);
// A band of the given width along the four sides inside the rectangle.
void AlertBlendFrame(const AlertSurface& surface, uint32_t argb, const AlertRect& rect, int32_t band);

// Every second pixel of the rectangle's outline, starting at its top-left corner.
void AlertDrawFocusRect(const AlertSurface& surface, uint32_t argb, const AlertRect& rect);
// A raised face: the face colour over the rectangle, a light band of lightWidth along
// the top and left, and a dark band of darkWidth along the bottom and right whose inner
// lines are half the dark colour per channel.
void AlertDrawBevel(const AlertSurface& surface, const AlertRect& rect, uint32_t face, uint32_t light, uint32_t dark,
                    int32_t lightWidth, int32_t darkWidth);

// The first control in list order whose flags hold every given bit, or null.
AlertCtl* AlertFindCtlByFlags(AlertCtl* const* ctls, unsigned count, uint32_t bits);
// The topmost control whose rectangle holds the point, or null.
AlertCtl* AlertFindCtlAt(AlertCtl* const* ctls, unsigned count, int32_t x, int32_t y);
// flags = (value & mask) | (flags & ~mask).
void AlertCtlSetFlags(AlertCtl* ctl, uint32_t value, uint32_t mask);
// Step 0 keeps the focus where it is; step 1 moves it to the next focusable control
// (backwards: the previous one), wrapping around. The focused button shows the default
// look, else the default button does.
void AlertMoveFocus(AlertCtl* const* ctls, unsigned count, int step, bool backwards);

// Key codes of the alerts' and dialogs' keyboard rules.
enum : int32_t {
    ALERT_KEY_ENTER = 20,
    ALERT_KEY_SPACE = 21,
    ALERT_KEY_TAB = 22,
    ALERT_KEY_DOWN = 28,
    ALERT_KEY_LEFT = 29,
    ALERT_KEY_RIGHT = 30,
    ALERT_KEY_UP = 31,
};
// Tab (backwards with Shift) and the arrow keys move the focus, unless a control is held
// down; true when the focus moved. Other keys do nothing.
bool AlertMoveFocusForKey(AlertCtl* const* ctls, unsigned count, int32_t key);

// Text style word: bits 0-3 the alignment (1 centre, 2 right, 4 vertical centre,
// 8 bottom), bit 4 wrap into lines within the rectangle, bit 5 bold, bit 6 the third
// font column (before bold), bits 7 and 8 the 18- and 22-pixel rows (bit 8 first).
enum : uint32_t {
    ALERT_TEXT_WRAP = 0x10,
    ALERT_TEXT_BOLD = 0x20,
    ALERT_TEXT_COLUMN3 = 0x40,
    ALERT_TEXT_ROW18 = 0x80,
    ALERT_TEXT_ROW22 = 0x100,
};
constexpr unsigned ALERT_FONTS = 9;
// The window's nine fonts: rows of 15, 18 and 22 pixels by normal, bold, underlined.
void AlertCreateFonts(OsWindowOwner* owner, unsigned fonts[ALERT_FONTS]);
// Draws narrow text inside a paint; wrapped text goes line by line, each a line height
// (and the platform's line gap) below the last, until the text ends or the next line
// would start at or below the rectangle's bottom.
void AlertDrawText(OsWindowOwner* owner, const unsigned fonts[ALERT_FONTS], uint32_t argb, const AlertRect& rect,
                   uint32_t style, const char* text);
// Width of the text in the font of the style, and the height of its line (0 outside a
// paint).
int32_t AlertTextWidth(OsWindowOwner* owner, const unsigned fonts[ALERT_FONTS], uint32_t style, const char* text);
int32_t AlertTextHeight(OsWindowOwner* owner, const unsigned fonts[ALERT_FONTS], uint32_t style);

// ---- alert boxes ----------------------------------------------------------------------------
// Modal native windows for messages the game's own frames cannot show (no graphics
// device, an unsupported card, a fatal driver error). Each runs its own message loop
// until closed: a one-button alert with the message and a link to the URL of an id,
// and a yes/no alert with a question. The link minimises the graphics device's window
// and opens its URL. Where nobody can answer (no presenter, no test driving the
// window) the message goes where the platform's message boxes go and the alert ends as
// if its pump ended: the question is answered No.
void AlertRun(const char* text, uint32_t urlId);
// 1 for Yes, 0 otherwise.
int AlertRunQuestion(const char* text, const char* question, uint32_t urlId);

// The kinds of the alerts' controls.
enum : uint32_t {
    ALERT_KIND_TEXT = 0,
    ALERT_KIND_BUTTON = 1,
    ALERT_KIND_LINK = 2,
    ALERT_KIND_BACKGROUND = 3,
};

class Alert;

// A control of an alert: its text (a heap copy) and kind-specific colours and style.
struct AlertItem : AlertCtl {
    ~AlertItem() override;
    void Paint(const AlertSurface& surface) override;
    Alert* owner = nullptr;
    uint32_t kind = ALERT_KIND_TEXT;
    char* text = nullptr;
    uint32_t textBytes = 0; // with the terminator
    int32_t width = 0, height = 0;
    uint32_t colour1 = 0, colour2 = 0;
    uint32_t style = 0;
};
void AlertTextInit(AlertItem* ctl, uint32_t id, const AlertRect& rect, uint32_t colour, uint32_t style,
                   const char* text);
void AlertButtonInit(AlertItem* ctl, uint32_t id, const AlertRect& rect, uint32_t face, uint32_t label,
                     uint32_t extraFlags, const char* text);
void AlertLinkInit(AlertItem* ctl, uint32_t id, const AlertRect& rect, uint32_t normal, uint32_t hovered,
                   uint32_t style, const char* text);
void AlertBackgroundInit(AlertItem* ctl, uint32_t id, const AlertRect& rect, uint32_t fill);

// The alert window: nine fonts, its controls (later ones paint over earlier ones), the
// redraw-pending and closed flags, the URL id of its link.
class Alert : public OsWindowOwner {
public:
    Alert(const char* title, unsigned width, unsigned height, uint32_t urlId);
    ~Alert() override; // the controls last to first, then the window

    void OnIdle() override;                          // AlertOnIdle
    void OnInput(const OsInputRecord& input) override; // AlertOnEvent
    void OnPaint(uint8_t* pixels, unsigned width) override; // AlertPaint
    virtual void OnCommand(uint32_t id);             // AlertOnCommand

    // Adds a control (the alert owns it) and gives the focus its initial place.
    void Add(AlertItem* ctl);
    void Activate(AlertCtl* ctl); // AlertActivate
    // Runs the message loop until the alert closes or the pump ends.
    void Run();

    AlertCtl* const* Ctls() const { return m_ctls.data(); }
    unsigned CtlCount() const { return (unsigned)m_ctls.size(); }
    unsigned m_fonts[ALERT_FONTS] = {};
    bool m_redraw = true;
    bool m_closed = false;
    uint32_t m_urlId;

protected:
    void Close();

private:
    std::vector<AlertCtl*> m_ctls;
};

// The yes/no alert: button 2 answers 1, button 3 answers 0.
class AlertQuestion : public Alert {
public:
    using Alert::Alert;
    void OnCommand(uint32_t id) override; // AlertQuestionOnCommand
    int m_answer = 0;
};

// ---- tests ----------------------------------------------------------------------------------
// Called with the running alert before every step of its message loop, so a test can
// inject input into the window model; while a hook is set the loop does not wait for
// messages (null: none).
typedef void (*AlertStepHook)(Alert* alert);
void AlertSetStepHook(AlertStepHook hook);

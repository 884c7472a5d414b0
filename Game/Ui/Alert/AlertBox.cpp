// AlertBox: the alert windows and their controls (see Alert.h): the one-button and the
// yes/no layouts, the message loop, the keyboard, mouse and hover-timer rules, and the
// controls' painting.
//
// Every change of a control's state marks the window for a redraw, which the next idle
// step paints. A command may close the window: nothing touches the controls after it
// except clearing their pressed state. The controls are destroyed last to first, then
// the window.
#include "Game/Ui/Alert/Alert.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/OsInput.h"
#include "Base/Rtl/Mem.h"
#include "Base/Services/Url.h"
#include "Engine/Gr/Gr.h"
#include "Game/Const/ConstText.h"

#include <cstring>

namespace {

// Builds a modal alert from a list of heap-allocated controls and runs it until it closes.
// AlertRun and AlertRunQuestion add the controls back to front, and Run then pumps the window.
// OnInput turns each record into flag changes on the controls, OnIdle asks for one redraw when
// something changed, and OnPaint draws the list in order. A press only sets ALERT_CTL_PRESSED; the
// release goes through Activate, which clears that flag and passes the control's id to OnCommand.
constexpr unsigned ALERT_WIDTH = 600, ALERT_HEIGHT = 200;
// The timer starts when the pointer enters a hoverable control; moving about inside the same
// control does not restart it.
constexpr uint32_t ALERT_HOVER_MS = 500;
// Colours are ARGB with the alpha in the top byte, as AlertBlendPixel reads them, so 0xFF there
// paints opaque.
constexpr uint32_t ALERT_FACE = 0xFFECE9D8, ALERT_BLACK = 0xFF000000;
constexpr uint32_t ALERT_LINK = 0xFF003399, ALERT_LINK_HOVERED = 0xFFFF3300;
// The one-button alert's OK button also carries ALERT_CMD_YES, so Alert::OnCommand needs one id to
// close. Backgrounds and plain texts use id 0, which no command handles.
constexpr uint32_t ALERT_CMD_LINK = 1, ALERT_CMD_YES = 2, ALERT_CMD_NO = 3;
constexpr uint32_t ALERT_STYLE_CENTRED = 5; // centred both ways
constexpr unsigned ALERT_URL_BYTES = 260;

// Embedded texts.
enum : unsigned {
    TXT_TITLE = 52,
    TXT_YES = 53,
    TXT_NO = 54,
    TXT_OK = 55,
};

// Null until AlertSetStepHook sets it. Run reads it afresh on each pass of its loop.
AlertStepHook s_stepHook;

// Adds delta to blue, green and red, clamps each to 0..255 and keeps the alpha. For ALERT_FACE,
// 0xFFECE9D8, +64 overflows all three channels and gives 0xFFFFFFFF, while -64 gives 0xFFACA998.
uint32_t Shift(uint32_t argb, int delta) {
    uint32_t out = argb & 0xFF000000u;
    for (unsigned k = 0; k < 24; k += 8) {
        // The sum is signed so that a dark channel minus 64 goes below zero and can be clamped,
        // instead of wrapping to a huge value.
        int c = (int)((argb >> k) & 0xFF) + delta;
        c = c < 0 ? 0 : c > 255 ? 255 : c;
        out |= (uint32_t)c << k;
    }
    return out;
}

// Gives the control its own copy of text. The old buffer is freed before the copy, so text must
// not point into it. Null leaves the control without text; an empty string still gets a one-byte
// buffer, as textBytes counts the terminating zero.
void SetText(AlertItem* ctl, const char* text) {
    MemFree(ctl->text);
    ctl->text = nullptr;
    ctl->textBytes = 0;
    if (!text)
        return;
    const size_t bytes = strlen(text) + 1;
    ctl->text = (char*)MEM_ALLOC(bytes, 0);
    memcpy(ctl->text, text, bytes);
    ctl->textBytes = (uint32_t)bytes;
}

// Replaces the flags outright and derives the size from the rectangle, whose right and bottom
// edges are exclusive: {262, 167, 338, 190} gives 76 by 23. Code that changes rect later must
// update width and height too, because PaintButton tests those but draws from rect.
void Place(AlertItem* ctl, uint32_t kind, uint32_t id, const AlertRect& rect, uint32_t flags) {
    ctl->kind = kind;
    ctl->id = id;
    ctl->rect = rect;
    ctl->flags = flags;
    ctl->width = rect.right - rect.left;
    ctl->height = rect.bottom - rect.top;
}

const char* Text(const AlertItem& ctl) {
    return ctl.text ? ctl.text : "";
}

// Paints from the outside in: the black frame of the default look, the bevel, the label, then the
// focus dots. The bevel fills its whole rectangle, so a label drawn before it would be lost.
void PaintButton(const AlertItem& ctl, const AlertSurface& surface) {
    if (ctl.width < 2 || ctl.height < 2)
        return;
    const bool pressed = ctl.flags & ALERT_CTL_PRESSED, defaultLook = ctl.flags & ALERT_CTL_DEFAULT_LOOK;
    AlertRect rect = ctl.rect;
    if (defaultLook) {
        AlertBlendFrame(surface, ALERT_BLACK, rect, 1);
        // Everything below works inside the frame, so a 76 by 23 button leaves 74 by 21 for the
        // bevel.
        rect = {rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1};
    }
    // A raised button has one light line and two dark ones. A pressed one has one of each inside
    // the default frame and two of each without it.
    const int32_t lightWidth = !pressed ? 1 : defaultLook ? 1 : 2;
    const int32_t darkWidth = !pressed ? 2 : defaultLook ? 1 : 2;
    // While pressed, the light side is darkened by 64 as well, which makes the button look sunk.
    AlertDrawBevel(surface, rect, ctl.colour1, Shift(ctl.colour1, pressed ? -64 : 64), Shift(ctl.colour1, -64),
                   lightWidth, darkWidth);
    // The label moves one pixel right and down while pressed; the focus dots below keep to the
    // unmoved rectangle.
    AlertRect label = rect;
    if (pressed)
        label = {label.left + 1, label.top + 1, label.right + 1, label.bottom + 1};
    AlertDrawText(ctl.owner, ctl.owner->m_fonts, ctl.colour2, label, ctl.style, Text(ctl));
    // The dots sit four pixels in from each side. With the default frame rect is already two
    // pixels smaller, so a width of 9 or 10 leaves an empty rectangle, which AlertDrawFocusRect
    // skips.
    if ((ctl.flags & ALERT_CTL_FOCUSED) && ctl.width > 8 && ctl.height > 8)
        AlertDrawFocusRect(surface, ALERT_BLACK, {rect.left + 4, rect.top + 4, rect.right - 4, rect.bottom - 4});
}

// The dots go round the measured text, because the control's rectangle may span the whole line:
// AddLink's callers give it 568 pixels. Mouse hits still count over that whole rectangle. The dots
// start at the top-left corner, so a centred or right-aligned link would not match them.
void PaintLink(const AlertItem& ctl, const AlertSurface& surface) {
    const uint32_t colour = (ctl.flags & ALERT_CTL_HOVERED) ? ctl.colour2 : ctl.colour1;
    AlertDrawText(ctl.owner, ctl.owner->m_fonts, colour, ctl.rect, ctl.style, Text(ctl));
    if (ctl.flags & ALERT_CTL_FOCUSED) {
        const int32_t width = AlertTextWidth(ctl.owner, ctl.owner->m_fonts, ctl.style, Text(ctl));
        const int32_t height = AlertTextHeight(ctl.owner, ctl.owner->m_fonts, ctl.style);
        AlertDrawFocusRect(surface, ALERT_BLACK,
                           {ctl.rect.left, ctl.rect.top, ctl.rect.left + width, ctl.rect.top + height});
    }
}

// The face and the message, which both alerts start with.
void AddCommon(Alert* alert, const char* text, const AlertRect& textRect) {
    // The background must be added first: it covers the whole window and the controls paint in
    // list order.
    AlertItem* background = new AlertItem;
    AlertBackgroundInit(background, 0, {0, 0, (int32_t)ALERT_WIDTH, (int32_t)ALERT_HEIGHT}, ALERT_FACE);
    alert->Add(background);
    AlertItem* message = new AlertItem;
    AlertTextInit(message, 0, textRect, ALERT_BLACK, ALERT_TEXT_WRAP, text);
    alert->Add(message);
}

// With no usable URL id the link is still added, with an empty text, and Alert::OnCommand repeats
// the same range test before it opens anything.
void AddLink(Alert* alert, const AlertRect& rect) {
    char url[ALERT_URL_BYTES] = "";
    if (alert->m_urlId != URL_ID_NONE && alert->m_urlId < URL_IDS)
        UrlFormat(alert->m_urlId, sizeof(url), url);
    AlertItem* link = new AlertItem;
    AlertLinkInit(link, ALERT_CMD_LINK, rect, ALERT_LINK, ALERT_LINK_HOVERED, 0, url);
    alert->Add(link);
}

// The alert owns the button from Add onwards, so the returned pointer is good only while the alert
// lives. extraFlags marks the default or the cancel button.
AlertItem* AddButton(Alert* alert, uint32_t id, const AlertRect& rect, uint32_t extraFlags, unsigned textEmb) {
    AlertItem* button = new AlertItem;
    AlertButtonInit(button, id, rect, ALERT_FACE, ALERT_BLACK, extraFlags, ConstTxtEmbGet(textEmb));
    alert->Add(button);
    return button;
}

} // namespace

// ---- controls ----------------------------------------------------------------------------------

AlertItem::~AlertItem() {
    // Frees the copy made by SetText, so text must never be pointed at a string the control does
    // not own.
    MemFree(text);
}

// Text and links draw through the owner's window and fonts, so a control must have gone through
// Alert::Add, which sets owner, before it is painted.
void AlertItem::Paint(const AlertSurface& surface) {
    switch (kind) {
        case ALERT_KIND_BACKGROUND:
            AlertBlendRect(surface, colour1, rect);
            break;
        case ALERT_KIND_TEXT:
            AlertDrawText(owner, owner->m_fonts, colour1, rect, style, Text(*this));
            break;
        case ALERT_KIND_LINK:
            PaintLink(*this, surface);
            break;
        case ALERT_KIND_BUTTON:
            PaintButton(*this, surface);
            break;
        default:
            break;
    }
}

// With no flags set, a text can take neither the focus nor the hover state.
void AlertTextInit(AlertItem* ctl, uint32_t id, const AlertRect& rect, uint32_t colour, uint32_t style,
                   const char* text) {
    Place(ctl, ALERT_KIND_TEXT, id, rect, 0);
    ctl->colour1 = colour;
    ctl->style = style;
    SetText(ctl, text);
}

void AlertButtonInit(AlertItem* ctl, uint32_t id, const AlertRect& rect, uint32_t face, uint32_t label,
                     uint32_t extraFlags, const char* text) {
    Place(ctl, ALERT_KIND_BUTTON, id, rect,
          extraFlags | ALERT_CTL_BUTTON | ALERT_CTL_HOVERABLE | ALERT_CTL_FOCUSABLE);
    ctl->colour1 = face;
    ctl->colour2 = label;
    ctl->style = ALERT_STYLE_CENTRED;
    SetText(ctl, text);
}

void AlertLinkInit(AlertItem* ctl, uint32_t id, const AlertRect& rect, uint32_t normal, uint32_t hovered,
                   uint32_t style, const char* text) {
    // A link carries ALERT_CTL_BUTTON too, which is what lets Enter and Space press it once it has
    // the focus.
    Place(ctl, ALERT_KIND_LINK, id, rect, ALERT_CTL_BUTTON | ALERT_CTL_HOVERABLE | ALERT_CTL_FOCUSABLE);
    ctl->colour1 = normal;
    ctl->colour2 = hovered;
    ctl->style = style | ALERT_TEXT_COLUMN3; // underlined
    SetText(ctl, text);
}

void AlertBackgroundInit(AlertItem* ctl, uint32_t id, const AlertRect& rect, uint32_t fill) {
    Place(ctl, ALERT_KIND_BACKGROUND, id, rect, 0);
    ctl->colour1 = fill;
}

// ---- the window ----------------------------------------------------------------------------------

Alert::Alert(const char* title, unsigned width, unsigned height, uint32_t urlId)
    : OsWindowOwner(title, width, height, true), m_urlId(urlId) {
    // The alerts here add at most six controls, so the list does not reallocate while it is
    // filled.
    m_ctls.reserve(64);
    AlertCreateFonts(this, m_fonts);
}

Alert::~Alert() {
    // The alert owns every control passed to Add. Testing k before lowering it keeps the unsigned
    // index from wrapping and makes an empty list do nothing.
    for (size_t k = m_ctls.size(); k-- > 0;)
        delete m_ctls[k];
    m_ctls.clear();
}

// Takes ownership of ctl, which must therefore come from new.
void Alert::Add(AlertItem* ctl) {
    ctl->owner = this;
    m_ctls.push_back(ctl);
    // Step 0 keeps a focus that is already set and otherwise picks the first focusable control.
    // Both alerts add their default button before the other buttons and the link, so it starts
    // with the focus.
    AlertMoveFocus(Ctls(), CtlCount(), 0, false);
    m_redraw = true;
}

// m_closed is what ends Run; the Alert object and its controls live on until its destructor.
void Alert::Close() {
    OsWindowClose(this);
    m_closed = true;
}

// Following the link leaves the alert open. Any id but the link's and ALERT_CMD_YES does nothing.
void Alert::OnCommand(uint32_t id) {
    if (id == ALERT_CMD_LINK) {
        // The browser must come up over a full-screen game.
        if (const HGrDevice device = GrDeviceGetDefault())
            OsWindowMinimize((uint32_t)GrDeviceGetWindow(device));
        if (m_urlId != URL_ID_NONE && m_urlId < URL_IDS)
            UrlOpen(m_urlId);
    } else if (id == ALERT_CMD_YES) {
        Close();
    }
}

// Stores 1 for yes or 0 for no before closing, so the answer is ready when Run returns. Other ids,
// such as the link's, get the common handling.
void AlertQuestion::OnCommand(uint32_t id) {
    if (id == ALERT_CMD_YES || id == ALERT_CMD_NO) {
        m_answer = id == ALERT_CMD_YES ? 1 : 0;
        Close();
        return;
    }
    Alert::OnCommand(id);
}

// Runs a command only when the control under the release is the one that was pressed, so sliding
// off a button before letting go cancels it. The flag and the id are read first because the loop
// clears the pressed state everywhere.
void Alert::Activate(AlertCtl* ctl) {
    const bool run = ctl && (ctl->flags & ALERT_CTL_PRESSED);
    const uint32_t id = ctl ? ctl->id : 0;
    for (AlertCtl* each : m_ctls)
        AlertCtlSetFlags(each, 0, ALERT_CTL_PRESSED);
    m_redraw = true;
    if (run)
        OnCommand(id);
}

void Alert::OnIdle() {
    if (!m_redraw)
        return;
    // Cleared before the redraw, so a change made during it asks for another one. Several changes
    // between two idle steps share one redraw.
    m_redraw = false;
    OsWindowRedraw(this);
}

// width is both the clipping limit and the row stride in pixels, so it has to be the buffer's own
// width; the height comes from the window.
void Alert::OnPaint(uint8_t* pixels, unsigned width) {
    unsigned w = 0, h = 0;
    OsWindowGetSize(this, &w, &h);
    const AlertSurface surface = {pixels, width, h};
    for (AlertCtl* ctl : m_ctls)
        ctl->Paint(surface);
}

// Key and button presses only mark a control, and the matching release acts through Activate.
// Handled key presses and mouse presses first kill the hover timer, so a pending hover cannot pull
// the focus away afterwards.
void Alert::OnInput(const OsInputRecord& input) {
    AlertCtl* const* list = Ctls();
    const unsigned count = CtlCount();
    auto press = [this](AlertCtl* ctl) {
        if (ctl) {
            AlertCtlSetFlags(ctl, ALERT_CTL_PRESSED, ALERT_CTL_PRESSED);
            m_redraw = true;
        }
    };
    switch (input.kind) {
        case OS_INPUT_KEY_DOWN:
            switch (input.value) {
                case ALERT_KEY_ENTER: {
                    OsWindowKillTimer(this);
                    // A focused button or link wins; only without one does Enter press the control
                    // that wears the default look. Space has no such fallback.
                    AlertCtl* ctl = AlertFindCtlByFlags(list, count, ALERT_CTL_FOCUSED | ALERT_CTL_BUTTON);
                    press(ctl ? ctl : AlertFindCtlByFlags(list, count, ALERT_CTL_DEFAULT_LOOK));
                    break;
                }
                case ALERT_KEY_SPACE:
                    OsWindowKillTimer(this);
                    press(AlertFindCtlByFlags(list, count, ALERT_CTL_FOCUSED | ALERT_CTL_BUTTON));
                    break;
                case ALERT_KEY_TAB:
                case ALERT_KEY_DOWN:
                case ALERT_KEY_LEFT:
                case ALERT_KEY_RIGHT:
                case ALERT_KEY_UP:
                    OsWindowKillTimer(this);
                    // False means a control is being held down, so no flag changed and no redraw
                    // is needed.
                    if (AlertMoveFocusForKey(list, count, input.value))
                        m_redraw = true;
                    break;
                default:
                    break;
            }
            break;
        case OS_INPUT_KEY_UP:
            // A key release names no control, so the pressed one is found by its flag. If there is
            // none, Activate gets null and runs no command.
            if (input.value == ALERT_KEY_ENTER || input.value == ALERT_KEY_SPACE)
                Activate(AlertFindCtlByFlags(list, count, ALERT_CTL_PRESSED));
            break;
        case OS_INPUT_MOUSE_DOWN:
            OsWindowKillTimer(this);
            // This can mark the background or a text as pressed too; their id 0 makes the release
            // do nothing.
            press(AlertFindCtlAt(list, count, input.x, input.y));
            break;
        case OS_INPUT_MOUSE_UP:
            Activate(AlertFindCtlAt(list, count, input.x, input.y));
            break;
        case OS_INPUT_MOUSE_MOVE: {
            AlertCtl* under = AlertFindCtlAt(list, count, input.x, input.y);
            // The background lies under the whole window and is nearly always hit, so a control
            // that cannot hover has to count as none.
            if (under && !(under->flags & ALERT_CTL_HOVERABLE))
                under = nullptr;
            AlertCtl* hovered = AlertFindCtlByFlags(list, count, ALERT_CTL_HOVERED);
            if (under == hovered)
                break;
            // Either pointer may be null here; AlertCtlSetFlags ignores null.
            AlertCtlSetFlags(hovered, 0, ALERT_CTL_HOVERED);
            AlertCtlSetFlags(under, ALERT_CTL_HOVERED, ALERT_CTL_HOVERED);
            if (under)
                OsWindowSetTimer(this, ALERT_HOVER_MS);
            else
                OsWindowKillTimer(this);
            m_redraw = true;
            break;
        }
        case OS_INPUT_TIMER: {
            // Killed on its first tick, so one entry into a control moves the focus at most once.
            OsWindowKillTimer(this);
            AlertCtl* hovered = AlertFindCtlByFlags(list, count, ALERT_CTL_HOVERED);
            if (!hovered || (hovered->flags & ALERT_CTL_FOCUSED))
                break;
            // The keyboard focus follows the pointer; the default look goes back to the
            // default button.
            for (AlertCtl* each : m_ctls)
                AlertCtlSetFlags(each, 0, ALERT_CTL_FOCUSED | ALERT_CTL_DEFAULT_LOOK);
            AlertCtlSetFlags(hovered, ALERT_CTL_FOCUSED, ALERT_CTL_FOCUSED);
            // Enter still prefers the focused control: after the pointer rests on No, Enter
            // presses No although Yes wears the default look.
            AlertCtlSetFlags(AlertFindCtlByFlags(list, count, ALERT_CTL_DEFAULT), ALERT_CTL_DEFAULT_LOOK,
                             ALERT_CTL_DEFAULT_LOOK);
            m_redraw = true;
            break;
        }
        default:
            break;
    }
}

void Alert::Run() {
    while (!m_closed) {
        // Copied once per pass, so the pump's argument matches the hook that ran even if the hook
        // replaces itself.
        const AlertStepHook hook = s_stepHook;
        if (hook)
            hook(this);
        // The hook may have closed the alert, so m_closed is tested again before the window is
        // used. A missing window handle or a false return from the pump also ends the loop.
        if (m_closed || !OsWindowGetHandle(this) || !OsWindowPump(hook ? 0 : 1))
            break;
    }
}

// ---- the two alerts -------------------------------------------------------------------------------

void AlertRun(const char* text, uint32_t urlId) {
    const char* title = ConstTxtEmbGet(TXT_TITLE);
    // With no user present no window is made, so the caller is not left waiting for an answer.
    if (!OsWindowUserPresent()) {
        OsWindowTellUnattended(title, text);
        return;
    }
    Alert alert(title, ALERT_WIDTH, ALERT_HEIGHT, urlId);
    AddCommon(&alert, text, {16, 16, 584, 128});
    // The button is 76 by 23 and centred on x = 300, half of ALERT_WIDTH.
    AddButton(&alert, ALERT_CMD_YES, {262, 167, 338, 190}, ALERT_CTL_DEFAULT, TXT_OK);
    AddLink(&alert, {16, 128, 584, 144});
    alert.Run();
}

// Returns the stored answer, 1 for yes and 0 for no. With no user present it returns 0, the same
// as a no, and question is not passed on.
int AlertRunQuestion(const char* text, const char* question, uint32_t urlId) {
    const char* title = ConstTxtEmbGet(TXT_TITLE);
    if (!OsWindowUserPresent()) {
        OsWindowTellUnattended(title, text);
        return 0;
    }
    AlertQuestion alert(title, ALERT_WIDTH, ALERT_HEIGHT, urlId);
    // The message ends at y = 96 here, not 128, to make room for the link at 96 to 128 and the
    // question at 128 to 144.
    AddCommon(&alert, text, {16, 16, 584, 96});
    AlertItem* ask = new AlertItem;
    AlertTextInit(ask, 0, {16, 128, 584, 144}, ALERT_BLACK, ALERT_TEXT_WRAP, question);
    alert.Add(ask);
    // The two buttons, 220 to 296 and 304 to 380, leave an 8-pixel gap centred on x = 300.
    AddButton(&alert, ALERT_CMD_YES, {220, 167, 296, 190}, ALERT_CTL_DEFAULT, TXT_YES);
    AddButton(&alert, ALERT_CMD_NO, {304, 167, 380, 190}, ALERT_CTL_CANCEL, TXT_NO);
    AddLink(&alert, {16, 96, 584, 128});
    alert.Run();
    return alert.m_answer;
}

// Null takes the hook out again; a running alert sees the change on its next pass.
void AlertSetStepHook(AlertStepHook hook) {
    s_stepHook = hook;
}

// DownloadDlg: the download dialog base: the window and its fonts, the owned
// controls, repainting, the common layout, the mouse and keyboard rules, and the error
// dialog every start-up step stops with.
//
// Input rules: moving over a focusable control hovers it and starts the 500-ms hover
// timer, after which it takes the focus; pressing the mouse on a button or link
// presses it, and releasing over the pressed control runs the command with its id
// (releasing elsewhere runs nothing); Enter presses the focused control (or the
// default one) and Space the focused one, both running it on release; Tab moves the
// focus forward (backward with Shift), the arrows forward (down, right) or backward
// (left, up); while a control is pressed the focus stays. A command may rebuild the
// screen, so no control is touched after one runs.
#include "Game/Download/DownloadLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsInput.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Event/Event.h"

#include <cstring>

namespace {

constexpr unsigned DLG_WIDTH = 512, DLG_HEIGHT = 360;
constexpr uint32_t HOVER_MS = 500;
constexpr unsigned PUMP_STEPS = 256; // messages taken before a pass gives up waiting for idle
constexpr uint32_t ERROR_POLL_MS = 10;
constexpr AlertRect HEADER_AREA = {28, 50, 488, 186};

// Null until a hook is set, and while it is null DownloadSleep waits with ExeSleep.
void (*s_sleep)(uint32_t ms) = nullptr;

// Command only raises m_done. The loop in DownloadErrorDialog reads it once Pump has returned, so
// the dialog is never destroyed from inside its own input handler. CloseRequest is not overridden,
// so a request to close the window leaves the message up.
class CErrorDlg : public CDownloadDlg {
public:
    void Command(int32_t id) override {
        if (id == 1)
            m_done = true;
    }
    bool m_done = false;
};

} // namespace

void DownloadSleep(uint32_t ms) {
    if (s_sleep)
        s_sleep(ms);
    else
        ExeSleep(ms);
}

bool DownloadQuitAsked() {
    return OsWindowQuitPending() || EventQuitPending();
}

// Passing null brings ExeSleep back.
void DownloadSetSleepProc(void (*sleep)(uint32_t ms)) {
    s_sleep = sleep;
}

CDownloadDlg::CDownloadDlg() : OsWindowOwner("Veldrun", DLG_WIDTH, DLG_HEIGHT, true) {
    AlertCreateFonts(this, m_fonts);
}

// The controls are held by raw pointer, so they must be deleted here. Clear also stops the
// window's timer, which works because the OsWindowOwner base is still alive while this body runs.
CDownloadDlg::~CDownloadDlg() {
    Clear();
}

// Every Add function ends up here. The dialog owns the control, and the returned pointer is good
// only until Clear. Position in the list is the paint order, so a control added later covers an
// earlier one. Right and bottom are exclusive: {388, 258, 468, 282} gives a width of 80 and a
// height of 24.
DownloadCtl* CDownloadDlg::Add(uint32_t kind, int32_t id, const AlertRect& rect, uint32_t flags) {
    DownloadCtl* ctl = new DownloadCtl;
    ctl->dlg = this;
    ctl->kind = kind;
    ctl->id = (uint32_t)id;
    ctl->rect = rect;
    ctl->flags = flags;
    ctl->width = rect.right - rect.left;
    ctl->height = rect.bottom - rect.top;
    ArrayAdd(&m_ctls, ctl);
    m_dirty = true;
    return ctl;
}

// The colours are copied, four bytes each (3 colours make 12 bytes), so the caller's array need
// not outlive the call. With no colours the control stays in the list with null data and a size of
// 0.
DownloadCtl* CDownloadDlg::AddPattern(int32_t id, const AlertRect& rect, const uint32_t* colours, unsigned count) {
    ASSERTMSG(count, "patternCount");
    DownloadCtl* ctl = Add(DOWNLOAD_CTL_PATTERN, id, rect, 0);
    if (count && colours)
        SetCtlData(ctl, colours, count * 4);
    return ctl;
}

DownloadCtl* CDownloadDlg::AddFill(int32_t id, const AlertRect& rect, uint32_t argb) {
    DownloadCtl* ctl = Add(DOWNLOAD_CTL_FILL, id, rect, 0);
    ctl->colour1 = argb;
    return ctl;
}

DownloadCtl* CDownloadDlg::AddFrame(int32_t id, const AlertRect& rect, uint32_t argb) {
    DownloadCtl* ctl = Add(DOWNLOAD_CTL_FRAME, id, rect, 0);
    ctl->colour1 = argb;
    return ctl;
}

// Unlike a control's data, the clock is not copied: the control keeps the pointer, so the variable
// behind it must outlive the control.
DownloadCtl* CDownloadDlg::AddGlow(int32_t id, const AlertRect& rect, uint32_t highlight, uint32_t keyLow,
                                   uint32_t keyHigh, const uint32_t* time) {
    DownloadCtl* ctl = Add(DOWNLOAD_CTL_GLOW, id, rect, 0);
    ctl->colour1 = highlight;
    ctl->colour2 = keyLow;
    ctl->colour3 = keyHigh;
    ctl->time = time;
    return ctl;
}

DownloadCtl* CDownloadDlg::AddBar(int32_t id, const AlertRect& rect, uint32_t argb, uint32_t value) {
    DownloadCtl* ctl = Add(DOWNLOAD_CTL_BAR, id, rect, 0);
    ctl->colour1 = argb;
    SetCtlValue(ctl, value);
    return ctl;
}

DownloadCtl* CDownloadDlg::AddPercentBar(int32_t id, const AlertRect& rect, uint32_t frame, uint32_t text,
                                         uint32_t value) {
    DownloadCtl* ctl = Add(DOWNLOAD_CTL_PERCENT, id, rect, 0);
    ctl->colour1 = frame;
    ctl->colour2 = text;
    SetCtlValue(ctl, value);
    return ctl;
}

// What the two colours mean depends on the kind: a text uses only the first, a button takes face
// and text, and a link takes normal and hovered.
DownloadCtl* CDownloadDlg::AddLabelled(uint32_t kind, int32_t id, const AlertRect& rect, uint32_t flags,
                                       uint32_t colour1, uint32_t colour2, uint32_t style, const char* text) {
    DownloadCtl* ctl = Add(kind, id, rect, flags);
    ctl->colour1 = colour1;
    ctl->colour2 = colour2;
    ctl->style = style;
    SetCtlText(ctl, text);
    return ctl;
}

DownloadCtl* CDownloadDlg::AddText(int32_t id, const AlertRect& rect, uint32_t argb, uint32_t style, const char* text) {
    return AddLabelled(DOWNLOAD_CTL_TEXT, id, rect, 0, argb, 0, style, text);
}

// ALERT_CTL_FOCUSABLE lets the hover and the focus reach the button; ALERT_CTL_BUTTON is what
// OnInput demands before a mouse press counts.
DownloadCtl* CDownloadDlg::AddButton(int32_t id, const AlertRect& rect, uint32_t face, uint32_t text, uint32_t style,
                                     const char* label, uint32_t extraFlags) {
    return AddLabelled(DOWNLOAD_CTL_BUTTON, id, rect, extraFlags | ALERT_CTL_FOCUSABLE | ALERT_CTL_BUTTON, face, text,
                       style, label);
}

DownloadCtl* CDownloadDlg::AddLink(int32_t id, const AlertRect& rect, uint32_t normal, uint32_t hovered, uint32_t style,
                                   const char* text) {
    return AddLabelled(DOWNLOAD_CTL_LINK, id, rect, ALERT_CTL_FOCUSABLE | ALERT_CTL_HOVERABLE | ALERT_CTL_BUTTON,
                       normal, hovered, style, text);
}

// Call this before adding anything else to a screen: the pattern covers the whole window and would
// hide controls added earlier.
void CDownloadDlg::AddCommonLayout(unsigned pattern) {
    unsigned count = 0;
    const uint32_t* colours = DownloadGetPattern(pattern, &count);
    AddPattern(0, {0, 0, (int32_t)DLG_WIDTH, (int32_t)DLG_HEIGHT}, colours, count);
    const DownloadImage* header = DownloadGetHeaderImage();
    // Centres the header in its 460 by 136 area. A 400 by 100 image lands at 28 + 30 = 58 and 50 +
    // 18 = 68. One 600 wide gives 28 - 70 = -42, which the clipping below raises to 0, while its
    // right edge of 558 drops to 512.
    const int32_t left = HEADER_AREA.left + (HEADER_AREA.right - HEADER_AREA.left - (int32_t)header->width) / 2;
    const int32_t top = HEADER_AREA.top + (HEADER_AREA.bottom - HEADER_AREA.top - (int32_t)header->height) / 2;
    // Clipped to the window: a header larger than its area still starts inside it.
    AlertRect rect = {left, top, left + (int32_t)header->width, top + (int32_t)header->height};
    rect.left = rect.left < 0 ? 0 : rect.left;
    rect.top = rect.top < 0 ? 0 : rect.top;
    rect.right = rect.right > (int32_t)DLG_WIDTH ? (int32_t)DLG_WIDTH : rect.right;
    rect.bottom = rect.bottom > (int32_t)DLG_HEIGHT ? (int32_t)DLG_HEIGHT : rect.bottom;
    AddImage(0, rect, header);
}

// The order matters: the fill goes under the frame, and the button comes last because the text's
// rectangle can run beneath it, as it does with a textRight of 476. ALERT_CTL_DEFAULT lets Enter
// press "OK" before anything has the focus.
void CDownloadDlg::AddMessagePanel(int32_t textRight, const char* message, int32_t okId) {
    AddFill(0, {32, 158, 480, 294}, 0xF0804040);
    AddFrame(0, {32, 158, 480, 294}, 0xFF000000);
    AddText(0, {36, 162, textRight, 290}, 0xFFFFFFFF, ALERT_TEXT_WRAP | ALERT_TEXT_BOLD, message);
    AddButton(okId, {388, 258, 468, 282}, 0xFFD4D0C8, 0xFF000000, 0, "OK", ALERT_CTL_DEFAULT);
}

// Returns the first match in list order. Since decoration shares id 0, looking up 0 finds just the
// first such control, so a control that is to be updated later needs an id of its own.
DownloadCtl* CDownloadDlg::FindCtl(int32_t id) const {
    for (DownloadCtl* ctl : m_ctls)
        if (ctl->id == (uint32_t)id)
            return ctl;
    return nullptr;
}

void CDownloadDlg::SetCtlData(DownloadCtl* ctl, const void* data, uint32_t bytes) {
    // The sizes are compared first so that memcmp stays within both buffers, and a size of 0 skips
    // it because the data may then be null.
    if (bytes == ctl->dataBytes && (!bytes || memcmp(ctl->data, data, bytes) == 0))
        return; // the same data draws the same control
    uint8_t* copy = nullptr;
    if (bytes) {
        copy = (uint8_t*)MEM_ALLOC(bytes, 0);
        memcpy(copy, data, bytes);
    }
    // The old buffer is freed only after the copy is made, so the new data may even come from the
    // control's own buffer.
    MemFree(ctl->data);
    ctl->data = copy;
    ctl->dataBytes = bytes;
    m_dirty = true;
}

void CDownloadDlg::SetData(int32_t id, const void* data, uint32_t bytes) {
    DownloadCtl* ctl = FindCtl(id);
    ASSERTMSG(ctl, "control");
    if (ctl)
        SetCtlData(ctl, data, bytes);
}

// The terminator is stored too, so "abc" takes 4 bytes; null is stored as an empty text of 1 byte.
void CDownloadDlg::SetText(int32_t id, const char* text) {
    SetData(id, text ? text : "", text ? (uint32_t)strlen(text) + 1 : 1);
}

void CDownloadDlg::SetValue(int32_t id, uint32_t value) {
    SetData(id, &value, sizeof(value));
}

void CDownloadDlg::SetCtlText(DownloadCtl* ctl, const char* text) {
    SetCtlData(ctl, text ? text : "", text ? (uint32_t)strlen(text) + 1 : 1);
}

// The value is stored as given, without a range check, so callers keep it within the range of
// their kind of bar.
void CDownloadDlg::SetCtlValue(DownloadCtl* ctl, uint32_t value) {
    SetCtlData(ctl, &value, sizeof(value));
}

// Every pointer obtained from Add, FindCtl or Ctls is dead after this. The timer is stopped so
// that a hover begun on the old screen cannot run out on the new one.
void CDownloadDlg::Clear() {
    for (unsigned k = m_ctls.Count(); k-- > 0;)
        delete m_ctls[k];
    ArrayClear(&m_ctls);
    OsWindowKillTimer(this);
    m_dirty = true;
}

// The flag is cleared before drawing, so a change made during the redraw marks the dialog again
// and is picked up by the next idle call.
void CDownloadDlg::Repaint() {
    m_dirty = false;
    OsWindowRedraw(this);
}

// OnIdle sets m_idled, which ends the loop; under a steady stream of messages the step limit ends
// it instead, so the caller's own loop still gets its turn. Members are read after each step, so a
// command run from here must not delete the dialog.
bool CDownloadDlg::Pump() {
    m_idled = false;
    for (unsigned k = 0; k < PUMP_STEPS && !m_idled; ++k)
        if (!OsWindowPump(0) || !IsOpen())
            return false;
    return IsOpen();
}

// Three rows of three fonts: ALERT_TEXT_ROW18 with ALERT_TEXT_BOLD gives 1 * 3 + 1 = 4, and no
// style bits give 0. ALERT_TEXT_ROW22 wins over ALERT_TEXT_ROW18, and ALERT_TEXT_COLUMN3 over
// ALERT_TEXT_BOLD.
unsigned CDownloadDlg::Font(uint32_t style) const {
    const unsigned row = (style & ALERT_TEXT_ROW22) ? 2 : (style & ALERT_TEXT_ROW18) ? 1 : 0;
    const unsigned column = (style & ALERT_TEXT_COLUMN3) ? 2 : (style & ALERT_TEXT_BOLD) ? 1 : 0;
    return m_fonts[row * 3 + column];
}

// Painting waits for idle, so several changes made while handling messages cost one redraw.
void CDownloadDlg::OnIdle() {
    m_idled = true;
    if (m_dirty)
        Repaint();
}

void CDownloadDlg::OnPaint(uint8_t* pixels, unsigned width) {
    unsigned w, h;
    OsWindowGetSize(this, &w, &h);
    const AlertSurface surface = {pixels, width, h};
    for (DownloadCtl* ctl : m_ctls)
        ctl->Paint(surface);
}

bool CDownloadDlg::OnClose() {
    CloseRequest();
    return true; // the dialogs decide themselves when their window goes
}

// Only marks the control; its command waits for Activate on release. Null is accepted because a
// key press may find no control to act on.
void CDownloadDlg::Press(AlertCtl* ctl) {
    if (!ctl)
        return;
    AlertCtlSetFlags(ctl, ALERT_CTL_PRESSED, ALERT_CTL_PRESSED);
    m_dirty = true;
}

// Runs the command only if the control released over is the one pressed. The pressed state is
// cleared on all controls even for null, so releasing elsewhere cancels the press. The id and the
// decision are read first, because the loop wipes the flag and the command may delete the control.
void CDownloadDlg::Activate(AlertCtl* ctl) {
    const bool run = ctl && (ctl->flags & ALERT_CTL_PRESSED);
    const int32_t id = ctl ? (int32_t)ctl->id : 0;
    for (DownloadCtl* each : m_ctls)
        AlertCtlSetFlags(each, 0, ALERT_CTL_PRESSED);
    m_dirty = true;
    if (run)
        Command(id); // may rebuild the screen: the last thing done here
}

void CDownloadDlg::OnInput(const OsInputRecord& input) {
    // Both go stale once Activate has run a command, so the cases that call it leave the switch
    // straight after.
    AlertCtl* const* list = Ctls();
    const unsigned count = m_ctls.Count();
    switch (input.kind) {
        case OS_INPUT_KEY_DOWN:
            switch (input.value) {
                case ALERT_KEY_ENTER:
                case ALERT_KEY_SPACE: {
                    // A hover still waiting to take the focus must not move it now that the
                    // keyboard is in use.
                    OsWindowKillTimer(this);
                    AlertCtl* ctl = AlertFindCtlByFlags(list, count, ALERT_CTL_FOCUSED);
                    // Enter alone falls back, first to the control showing the default look, then
                    // to the one created as the default; Space without a focused control does
                    // nothing.
                    if (!ctl && input.value == ALERT_KEY_ENTER) {
                        ctl = AlertFindCtlByFlags(list, count, ALERT_CTL_DEFAULT_LOOK);
                        if (!ctl)
                            ctl = AlertFindCtlByFlags(list, count, ALERT_CTL_DEFAULT);
                    }
                    Press(ctl);
                    break;
                }
                case ALERT_KEY_TAB:
                case ALERT_KEY_DOWN:
                case ALERT_KEY_LEFT:
                case ALERT_KEY_RIGHT:
                case ALERT_KEY_UP:
                    OsWindowKillTimer(this);
                    if (AlertMoveFocusForKey(list, count, input.value))
                        m_dirty = true;
                    break;
                default:
                    break;
            }
            break;
        case OS_INPUT_KEY_UP:
            // Looks for the pressed control, not the focused one, so the release completes the
            // press that was begun.
            if (input.value == ALERT_KEY_ENTER || input.value == ALERT_KEY_SPACE)
                Activate(AlertFindCtlByFlags(list, count, ALERT_CTL_PRESSED));
            break;
        case OS_INPUT_MOUSE_DOWN:
            if (input.value != 0)
                break; // the left button only
            OsWindowKillTimer(this);
            if (AlertCtl* ctl = AlertFindCtlAt(list, count, input.x, input.y); ctl && (ctl->flags & ALERT_CTL_BUTTON))
                Press(ctl);
            break;
        case OS_INPUT_MOUSE_UP:
            if (input.value == 0)
                Activate(AlertFindCtlAt(list, count, input.x, input.y));
            break;
        case OS_INPUT_MOUSE_MOVE: {
            AlertCtl* under = AlertFindCtlAt(list, count, input.x, input.y);
            // Decoration counts as empty space, so moving from a button onto the background ends
            // the hover.
            if (under && !(under->flags & ALERT_CTL_FOCUSABLE))
                under = nullptr;
            AlertCtl* hovered = AlertFindCtlByFlags(list, count, ALERT_CTL_HOVERED);
            // Movement within the same control stops here; otherwise each move would set the timer
            // again and the focus would wait for the mouse to rest.
            if (under == hovered)
                break;
            // Either pointer may be null: hovered when coming from the background, under when
            // leaving to it.
            AlertCtlSetFlags(hovered, 0, ALERT_CTL_HOVERED);
            AlertCtlSetFlags(under, ALERT_CTL_HOVERED, ALERT_CTL_HOVERED);
            if (under)
                OsWindowSetTimer(this, HOVER_MS);
            else
                OsWindowKillTimer(this);
            m_dirty = true;
            break;
        }
        case OS_INPUT_TIMER: {
            // Stopped at once, so one hover moves the focus at most once.
            OsWindowKillTimer(this);
            AlertCtl* hovered = AlertFindCtlByFlags(list, count, ALERT_CTL_HOVERED);
            if (!hovered || (hovered->flags & ALERT_CTL_FOCUSED))
                break;
            // Taken from every control first, so that only the hovered one ends up with the focus.
            for (unsigned k = 0; k < count; ++k)
                AlertCtlSetFlags(list[k], 0, ALERT_CTL_FOCUSED);
            AlertCtlSetFlags(hovered, ALERT_CTL_FOCUSED, ALERT_CTL_FOCUSED);
            AlertMoveFocus(list, count, 0, false); // the default look follows the focus
            m_dirty = true;
            break;
        }
        default:
            break;
    }
}

void DownloadErrorDialog(const char* message) {
    // The log keeps why the program stopped after the dialog is gone.
    LogMsgAnsi(LOG_ERROR, "Download: %s", message ? message : "");
    CErrorDlg dlg;
    dlg.AddCommonLayout(0);
    dlg.AddMessagePanel(476, message, 1);
    dlg.Repaint();
    // Checked after the first drawing but before the wait, which without a user would never end.
    if (!OsWindowUserPresent()) {
        OsWindowTellUnattended("Veldrun", message);
        return; // nobody could ever press OK
    }
    // Ends on "OK" or when Pump reports the window gone; the short sleep between passes keeps the
    // wait from using up the processor.
    while (!dlg.m_done && dlg.Pump())
        DownloadSleep(ERROR_POLL_MS);
}

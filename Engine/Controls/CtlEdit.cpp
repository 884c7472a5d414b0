// CtlEdit: the text entry control: an editable UTF-16 text with a caret and a selection,
// filtered by the edit's styles, with clipboard commands, stars for passwords, a hint
// while empty, a Caps Lock indicator for passwords and the input method's composition.
//
// Guarantees: after every operation the text is terminated, its count (terminator
// included) is within the maximum, and the caret, the anchor and the composition
// clauses lie inside it, whatever the input method or the clipboard hand in. Anything
// that notifies the parent stops touching the edit when the parent destroyed it.
// Only the edit that last gained the keyboard focus, and only with
// CTL_EDIT_STYLE_ENABLE_IME, ever talks to the platform's input method.
#include "Engine/Controls/CtlEditLocal.h"

#include "Base/Os/Posix/OsClipboard.h"
#include "Base/Os/Posix/OsInput.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/CharClass.h"
#include "Engine/Event/Event.h"
#include "Engine/Gr/Gr.h"

#include <cmath>
#include <cstring>

namespace {

// Layers of the edit's pieces.
constexpr uint32_t LAYER_MARKS = 4; // markers and composition clauses
constexpr uint32_t LAYER_TEXT = 6;
constexpr uint32_t LAYER_CARET = 7; // shown only with the focus, blinking
constexpr uint32_t LAYER_SELECTION = 8;
constexpr uint32_t LAYER_IME_STATUS = 9;

// Text layout flags: one line when measuring, one line centred vertically when drawing.
constexpr uint32_t TEXT_MEASURE_FLAGS = FRAME_TEXT_SINGLE_LINE;
constexpr uint32_t TEXT_DRAW_FLAGS = FRAME_TEXT_SINGLE_LINE | FRAME_TEXT_CENTER_V;
constexpr float UNBOUNDED = 1e9f;
// Horizontal scrolling moves in whole steps of this many units, so the line jumps now and then
// instead of sliding with each character typed at the edge.
constexpr float SCROLL_STEP = 80;
constexpr float DRAG_THRESHOLD = 1.1920929e-7f; // squared distance from the press point
constexpr float BORDER = 4;
constexpr float CAPS_LOCK_FADE = 0.15f;
constexpr float CAPS_LOCK_MAX_WIDTH = 200;
constexpr float CAPS_LOCK_RIGHT_INSET = 16;
constexpr uint32_t MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t CHILD_STYLES = (uint32_t)FRAME_STYLE_POPUP | (uint32_t)FRAME_STYLE_PARENT_RELAYOUT;

// Keys and modifiers of the key commands.
enum : uint32_t {
    KEY_CAPS_LOCK = 5,
    KEY_ESCAPE = 9,
    KEY_BACKSPACE = 18,
    KEY_DELETE = 19,
    KEY_ENTER = 20,
    KEY_TAB = 22,
    KEY_END = 23,
    KEY_HOME = 24,
    KEY_LEFT = 29,
    KEY_RIGHT = 30,
    KEY_A = 65,
    KEY_C = 67,
    KEY_V = 86,
    KEY_X = 88,
    KEY_PAD_ENTER = 105,
};
enum : uint32_t { MOD_ALT = 0x1, MOD_CTRL = 0x2, MOD_SHIFT = 0x4 };

// Commands to the input method of the game window, carried out by the graphics back end
// in frame order.
enum : uint32_t {
    IME_CMD_OFF = 0,
    IME_CMD_ON = 1,
    IME_CMD_CLOSE_CANDIDATES = 2,
    IME_CMD_CANCEL = 5,
    IME_CMD_COMPLETE = 6,
};
constexpr uint32_t IME_STATE_ON = 5;

// The edit that last gained the keyboard focus; one for the process.
uint32_t s_imeFocusEdit = 0;

// Counts tab to carriage return and the plain space, nothing else. The filter and the word moves
// share this test, so a no-break space (160), for example, counts as part of a word in both.
bool IsWhitespace(char16_t c) {
    return (c >= 9 && c <= 13) || c == 32;
}

void ImeCommand(uint32_t command) {
    GrDeviceWindowOp(nullptr, command, 0, 0);
}

bool CapsLockToggled() {
    return FrameGetKeyToggle(KEY_CAPS_LOCK);
}

// The colour of each content kind; 0 draws nothing.
uint32_t KindColor(uint32_t kind, bool focusedEditable) {
    static const uint32_t s_colors[] = {
        0,          // 0 background: chosen below
        0xFFF0F0F0, // 1 caret
        0,          // 2 invalid
        0x80FA3232, // 3 marker 1
        0,          // 4
        0x80C8C832, // 5 clause: input
        0xFF64C864, // 6 clause: target converted
        0x8064C864, // 7 clause: converted
        0xFF32C8C8, // 8 clause: target not converted
        0x80FA3232, // 9 clause: input error
        0x4032C8C8, // 10 marker 8
        0x40C8C832, // 11 marker 9
        0,          // 12 input-method status: a skin's
        0x60A096DC, // 13 selection
    };
    if (kind == CTL_EDIT_KIND_BACKGROUND)
        return focusedEditable ? 0xFF555555 : 0xFF464646;
    // Kinds past the table get 0 too, which DrawKind takes as nothing to draw, so a new kind stays
    // invisible until it has an entry here.
    return kind < sizeof(s_colors) / sizeof(s_colors[0]) ? s_colors[kind] : 0;
}

} // namespace

// Works out which text positions Paint scrolls to and what it draws there. Paint brings secondary
// into view first and primary after it, so primary wins when both do not fit. Caret and
// selectionEnd bound the selection drawn, and showCaret is off while they differ or the edit is
// read-only.
CtlEditVisualFocus CtlEditGetVisualFocus(const CCtlEdit& edit) {
    CtlEditVisualFocus f = {edit.m_cursorIndex,
                            edit.m_cursorIndex,
                            edit.m_cursorIndex,
                            edit.m_selectionIndex,
                            !edit.m_readOnly && edit.m_cursorIndex == edit.m_selectionIndex,
                            false};
    // The composition's target is held in caret and anchor here. It is shown as a blinking
    // selection instead of a caret, and the two indices swap roles: the view follows the anchor
    // first and the caret second.
    if (edit.m_composing && edit.m_targetAsSelection) {
        f.caret = f.primary = edit.m_selectionIndex;
        f.selectionEnd = f.secondary = edit.m_cursorIndex;
        f.showCaret = false;
        f.blink = true;
    } else if (edit.m_composing) {
        // The caret stays where it is, but the view follows the target clauses, attributes 1 and
        // 3: primary becomes the start of the first and secondary the end of the last. With
        // targets 2 to 4 and 4 to 7 that gives 2 and 7. Without a target both stay at the caret.
        bool any = false;
        for (const CtlEditClause& clause : edit.m_clauses) {
            if (clause.attribute != 1 && clause.attribute != 3)
                continue;
            if (!any)
                f.primary = clause.start;
            f.secondary = clause.end;
            any = true;
        }
    }
    // The hint is not the edit's text, so no index may run into it: caret and selection collapse
    // to its start, and with the focus the view is held there too.
    if (edit.HintShown()) {
        f.caret = f.selectionEnd = 0;
        if (FrameHasFocus(edit.m_frameId))
            f.primary = f.secondary = 0;
    }
    return f;
}

namespace {

// Moves an offset so that x lies inside [low, high], in whole steps: rounded up when x
// lies beyond high, and when lies below low, rounded up or down as asked.
float ScrollInto(float offset, float x, float low, float high, bool roundUpLow) {
    // Example: offset 0, x 250 and high 200 give ceil(50 / 80) = 1 step, so the offset becomes -80
    // and x lands at 170.
    if (x > high)
        return offset - std::ceil((x - high) / SCROLL_STEP) * SCROLL_STEP;
    if (x < low) {
        // Example: x 30 units below low is 0.375 steps. Rounded up, the line moves by 80; rounded
        // down, it does not move, so a position less than one step outside is left where it is.
        const float steps = (low - x) / SCROLL_STEP;
        return offset + (roundUpLow ? std::ceil(steps) : std::floor(steps)) * SCROLL_STEP;
    }
    return offset;
}

void Command(uint32_t frameId, uint32_t kind, uint32_t value, float x0, float y0, float x1, float y1, uint32_t layer) {
    const float rect[4] = {x0, y0, x1, y1};
    FrameContentCommand(frameId, kind, value, rect, layer, nullptr);
}

// Size of the frame without its borders. A frame narrower than its borders gives 0 instead of a
// negative size: a width of 6 with 4 on each side is 0.
FrameVec2 InnerDims(uint32_t frameId) {
    FrameVec2 dims = {0, 0};
    FrameGetRectInfo(frameId, nullptr, &dims, nullptr, nullptr);
    const FrameRect border = FrameGetBorder(frameId);
    const float width = dims.x - border.left - border.right;
    const float height = dims.y - border.bottom - border.top;
    return FrameVec2{width > 0 ? width : 0, height > 0 ? height : 0};
}

} // namespace

// ---- the filter ------------------------------------------------------------------------------------

char16_t CtlEditFilter(char16_t c, char16_t prev, char16_t next, uint32_t styles) {
    // Control characters become spaces before the other rules run, so a line feed in a single-line
    // edit is handled as a space from here on. With MULTILINE the line feed stays one, and
    // NO_NEWLINE can still refuse it below.
    if ((c < 32 || c == 127) && !(c == 10 && (styles & CTL_EDIT_STYLE_MULTILINE)))
        c = u' ';
    // Either case style alone forces that case; both together capitalise each word, judged by the
    // character before. Just the letters a to z and A to Z are converted, others keep their case.
    const uint32_t caseStyles = styles & (CTL_EDIT_STYLE_LOWERCASE | CTL_EDIT_STYLE_UPPERCASE);
    bool upper = caseStyles == CTL_EDIT_STYLE_UPPERCASE;
    if (caseStyles == (CTL_EDIT_STYLE_LOWERCASE | CTL_EDIT_STYLE_UPPERCASE))
        upper = prev == 0 || prev == u' ' || (prev >= 9 && prev <= 13); // each word capitalised
    if (caseStyles && upper && c >= u'a' && c <= u'z')
        c = (char16_t)(c - u'a' + u'A');
    else if (caseStyles && !upper && c >= u'A' && c <= u'Z')
        c = (char16_t)(c - u'A' + u'a');

    const uint32_t restricting = CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_NO_NEWLINE |
                                 CTL_EDIT_STYLE_NO_WHITESPACE | CTL_EDIT_STYLE_NUMERIC;
    // Without a restricting style the character is accepted here. Beyond this point a return of 0
    // means refused, and callers drop the character.
    if (!(styles & restricting))
        return c;
    if ((styles & CTL_EDIT_STYLE_NO_NEWLINE) && c == 10)
        return 0;
    if ((styles & CTL_EDIT_STYLE_NO_WHITESPACE) && IsWhitespace(c))
        return 0;
    if ((styles & CTL_EDIT_STYLE_MULTIWORD) && IsWhitespace(c)) {
        // Refuses a space at the start, after another space and before one. In "a  b" the first
        // space goes because a second follows, and the second stays between a and b. A space at
        // the very end is kept, since next is then the terminator; the text getters hide it.
        if (prev == 0 || IsWhitespace(prev) || IsWhitespace(next))
            return 0;
        c = u' ';
    }
    // The single space MULTIWORD kept stays: MULTIWORD always comes with a character
    // class, so refusing it here would leave no way to type two words.
    if (!(styles & (CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC)) || c == u' ')
        return c;
    // ALPHA and NUMERIC add up: with both set, a character passes if either class takes it.
    if ((styles & CTL_EDIT_STYLE_ALPHA) && StrIsLetter(c))
        return c;
    if ((styles & CTL_EDIT_STYLE_NUMERIC) && c >= u'0' && c <= u'9')
        return c;
    return 0;
}

// ---- the object ------------------------------------------------------------------------------------

CCtlEdit::CCtlEdit(uint32_t frameId) : m_frameId(frameId) {
    // The array starts out with its terminator, because the other methods read the character at
    // Length() and move it along with the text.
    ArrayAdd(&m_text, u'\0');
}

CCtlEdit::~CCtlEdit() = default;

// Both halves matter: the focus alone is not enough for an edit without the style, and an edit
// with the style must stay silent once another edit has taken the focus.
bool CCtlEdit::IsImeTarget() const {
    return s_imeFocusEdit == m_frameId && Has(CTL_EDIT_STYLE_ENABLE_IME);
}

// Returns what is painted and measured: the hint, the text or one star per UTF-16 unit. The
// one-to-one stars let text indices be used on the display unchanged. The result may point into
// scratch, so the caller must keep scratch alive and unchanged as long as it uses the pointer.
const char16_t* CCtlEdit::DisplayText(TArray<char16_t>* scratch) const {
    if (HintShown())
        return m_hint.Decoded();
    if (!Has(CTL_EDIT_STYLE_PASSWORD))
        return m_text.Data();
    ArrayClear(scratch);
    for (uint32_t i = 0; i < Length(); ++i)
        ArrayAdd(scratch, u'*');
    ArrayAdd(scratch, u'\0');
    return scratch->Data();
}

// How many characters may come in if they replace the selection. With a maximum of 10, the text
// "hello" (count 6) and two characters selected, that is 2 + 10 - 6 = 6: three remain, six arrive,
// and the terminator makes 10.
uint32_t CCtlEdit::Room() const {
    const uint32_t selection = SelMax() - SelMin();
    ASSERTMSG(selection < m_text.Count(), "selLength < m_text.Count()");
    // A composition may hold the text above the maximum by its selection.
    if (!m_composing)
        ASSERTMSG(m_text.Count() <= m_maxCharCount, "m_text.Count() <= m_maxCharCount");
    // Computed in 64 bits, since a composition can hold more than the maximum and the result would
    // wrap around as an unsigned 32-bit value. Zero or less means no room.
    const int64_t room = (int64_t)selection + m_maxCharCount - m_text.Count();
    return selection < m_text.Count() && room > 0 ? (uint32_t)room : 0;
}

// Puts count characters before index, or changes nothing and returns false. Caret and anchor are
// not moved; the callers do that after success. The source must not lie in m_text, whose contents
// shift before the copy.
bool CCtlEdit::Insert(uint32_t index, const char16_t* source, uint32_t count) {
    const uint32_t sourceLen = Length();
    // The comparison is "greater or equal" because the terminator needs a place as well: a maximum
    // of 10 holds 9 characters. The 64-bit sum cannot overflow for a huge count.
    if ((uint64_t)sourceLen + count >= m_maxCharCount) {
        ErrAssertFailed("(sourceLen + insertLen) < maxCharCount", __FILE__, __LINE__);
        return false;
    }
    if (index > sourceLen) {
        ErrAssertFailed("index <= sourceLen", __FILE__, __LINE__);
        return false;
    }
    if (!count)
        return true;
    // The count grows before the data pointer is fetched, as growing may move the storage. The
    // tail then shifts right with its terminator, and memmove is needed because source and
    // destination overlap.
    ArraySetCount(&m_text, m_text.Count() + count);
    char16_t* text = m_text.Data();
    memmove(text + index + count, text + index, (sourceLen + 1 - index) * sizeof(char16_t));
    MemCopy(text + index, source, count * sizeof(char16_t));
    return true;
}

// Removes the characters from min up to, not including, max and brings caret and anchor along. A
// bad range changes nothing and returns false, an empty one returns true.
bool CCtlEdit::Delete(uint32_t min, uint32_t max) {
    const uint32_t length = Length();
    if (min > max) {
        ErrAssertFailed("clip.min <= clip.max", __FILE__, __LINE__);
        return false;
    }
    if (max > length) {
        ErrAssertFailed("clip.max <= length", __FILE__, __LINE__);
        return false;
    }
    const uint32_t removed = max - min;
    if (!removed)
        return true;
    char16_t* text = m_text.Data();
    // The tail moves down together with its terminator, so the text is already terminated when the
    // count shrinks; shrinking first would cut off characters still to be moved.
    memmove(text + min, text + max, (length + 1 - max) * sizeof(char16_t));
    ArraySetCount(&m_text, m_text.Count() - removed);
    // Indices behind the range move back by its length, those inside it fall to min, those before
    // it stay. Removing 2 to 5 turns 7 into 4, 3 into 2 and leaves 1.
    for (uint32_t* index : {&m_cursorIndex, &m_selectionIndex})
        *index = *index >= max ? *index - removed : *index > min ? min : *index;
    return true;
}

// Brings text, indices and clauses back within the rules after a change. Pass filter as false when
// unfiltered text came in, as with Paste and SetText: the whole text is then filtered. Pass true
// when at most a character that was already filtered came in: the text is then run again just for
// styles that look at neighbours. Force hands the result to the input method even if nothing was
// cut or filtered.
void CCtlEdit::Normalise(bool filter, bool force) {
    const uint32_t styles = FrameTestStyles(m_frameId, 0xFFFFFFFF);
    const uint32_t neighbourStyles = CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_LOWERCASE | CTL_EDIT_STYLE_UPPERCASE;
    bool filtered = false;
    // A running composition is not filtered, since dropping characters would put the text out of
    // step with the input method's own copy and its indices.
    if (!m_composing && (!filter || (styles & neighbourStyles))) {
        filtered = true;
        char16_t* text = m_text.Data();
        const uint32_t length = Length();
        const uint32_t cursor = m_cursorIndex, anchor = m_selectionIndex;
        uint32_t kept = 0;
        char16_t prev = 0;
        // Compacts in place: kept never passes read, so the character ahead is still the original
        // one when it serves as next, while prev is the last character that was kept.
        for (uint32_t read = 0; read < length; ++read) {
            const char16_t c = CtlEditFilter(text[read], prev, text[read + 1], styles);
            if (!c) {
                // Compared with the positions from before the loop, since the members change
                // during it. In "a  b" with the caret at 3, dropping the first space moves it to
                // 2, still in front of b.
                if (read < cursor)
                    --m_cursorIndex;
                if (read < anchor)
                    --m_selectionIndex;
                continue;
            }
            text[kept++] = c;
            prev = c;
        }
        text[kept] = 0;
        ArraySetCount(&m_text, kept + 1);
    }

    bool cut = false;
    // While composing, the selected part does not count against the maximum. With a maximum of 10,
    // a count of 12 and 3 selected, 9 are usable and nothing is cut.
    const uint32_t usable = m_text.Count() - (m_composing ? SelMax() - SelMin() : 0);
    if (usable > m_maxCharCount) {
        // Cuts at the end of the text, leaving one place of the maximum for the terminator.
        const uint32_t length = m_maxCharCount - 1;
        ArraySetCount(&m_text, length + 1);
        m_text.Data()[length] = 0;
        cut = true;
    }
    // Whatever shortened the text, nothing may point past it.
    const uint32_t length = Length();
    if (m_cursorIndex > length)
        m_cursorIndex = length;
    if (m_selectionIndex > length)
        m_selectionIndex = length;
    for (CtlEditClause& clause : m_clauses) {
        // End is limited before start, so start can never exceed end. A clause wholly past the
        // text becomes empty, and Paint skips it.
        clause.end = clause.end > length ? length : clause.end;
        clause.start = clause.start > clause.end ? clause.end : clause.start;
    }

    // The input method keeps its own text, so it gets the text first and then the selection that
    // refers to it.
    if ((cut || filtered || force) && IsImeTarget()) {
        OsImeSetText(m_text.Data(), Length());
        OsImeSetSelection((int32_t)m_cursorIndex, (int32_t)m_cursorIndex, (int32_t)m_selectionIndex);
    }
}

// Passes the caret, the caret again and the anchor. Read back by the rule in OnImeCursor, this
// triple yields the same caret and anchor, also when the two are equal.
void CCtlEdit::HandSelectionToIme() const {
    if (IsImeTarget())
        OsImeSetSelection((int32_t)m_cursorIndex, (int32_t)m_cursorIndex, (int32_t)m_selectionIndex);
}

void CCtlEdit::Redraw(bool resize) const {
    FrameInvalidateContent(m_frameId);
    if (resize)
        FrameRequestResize(m_frameId);
}

// Returns whether the edit still lives. On false the object may already be deleted, so each caller
// must return at once without touching a member. That is why redraws and state changes come before
// this call.
bool CCtlEdit::Notify(uint32_t notifyId) const {
    const uint32_t frameId = m_frameId; // the object may be gone when the parent returns
    FrameNotifyParent(frameId, notifyId, nullptr, nullptr);
    return FrameIsValid(frameId) && !FrameIsDestroying(frameId);
}

// Merely sends the request; m_composing does not change here. It changes when the next composition
// message arrives or when EndIme runs.
void CCtlEdit::CompleteComposition() const {
    if (m_composing)
        ImeCommand(IME_CMD_COMPLETE);
}

// First steps back over whitespace at index, then to the beginning of the word found. Ctrl+Left
// passes the caret minus one: in "ab cd" a caret at 5 goes to 3, and from 3 it goes to 0, since
// the space between is skipped.
uint32_t CCtlEdit::PrevWordStart(uint32_t index) const {
    const char16_t* text = m_text.Data();
    if (index > Length())
        index = Length();
    while (index > 0 && IsWhitespace(text[index]))
        --index;
    if (!index)
        return 0;
    while (index > 0 && !IsWhitespace(text[index - 1]))
        --index;
    return index;
}

// Skips the rest of the word and then the whitespace behind it, so the result is the start of the
// following word or the end of the text. In "ab cd" index 1 gives 3.
uint32_t CCtlEdit::NextWordStart(uint32_t index) const {
    const char16_t* text = m_text.Data();
    const uint32_t length = Length();
    while (index < length && !IsWhitespace(text[index]))
        ++index;
    while (index < length && IsWhitespace(text[index]))
        ++index;
    return index < length ? index : length;
}

// Measures the first chars characters as one run in an unbounded box, so the box does not limit
// the width. Positions in the line come from measuring such prefixes, not from adding up single
// characters.
float CCtlEdit::MeasureWidth(const char16_t* text, uint32_t chars) const {
    if (!chars)
        return 0;
    FrameVec2 size = {0, 0};
    FrameMeasureText(&size, m_frameId, text, chars, FrameRect{0, 0, UNBOUNDED, UNBOUNDED}, TEXT_MEASURE_FLAGS, 0);
    return size.x;
}

// ---- clipboard -------------------------------------------------------------------------------------

void CCtlEdit::Copy() const {
    // Checked here as well as in Cut, so that neither the password nor its length reaches the
    // clipboard by either command.
    if (Has(CTL_EDIT_STYLE_PASSWORD))
        return;
    if (HintShown()) {
        ClipboardSetText(m_hint.Decoded());
        return;
    }
    if (SelMin() == SelMax())
        return;
    TArray<char16_t> copy;
    // The selection is copied out first because the clipboard call takes terminated text, and
    // inside m_text the selection has no terminator of its own.
    ArrayAssign(&copy, m_text.Data() + SelMin(), SelMax() - SelMin());
    ArrayAdd(&copy, u'\0');
    ClipboardSetText(copy.Data());
}

// The result says whether the edit still exists, not whether something was cut: a refusal returns
// true as well. Paste follows the same convention.
bool CCtlEdit::Cut() {
    if (m_readOnly || Has(CTL_EDIT_STYLE_PASSWORD))
        return true;
    const bool hint = HintShown();
    if (!hint && SelMin() == SelMax())
        return true;
    Copy();
    if (SelMin() != SelMax())
        DeleteSelection();
    Normalise(true, false);
    Redraw(true);
    return Notify(CTL_EDIT_NOTIFY_CHANGE);
}

bool CCtlEdit::Paste() {
    if (m_readOnly || Has(CTL_EDIT_STYLE_NO_PASTE))
        return true;
    CompleteComposition();
    // Taken before the selection goes, because Room already counts the selected characters as
    // free. With no room the selection stays untouched.
    const uint32_t room = Room();
    if (!room)
        return true;
    TArray<char16_t> pasted;
    // Room counts characters without a terminator, so one more is asked for.
    ClipboardGetText(room + 1, &pasted);
    const uint32_t count = StrLen(pasted.Data());
    DeleteSelection();
    if (Insert(m_cursorIndex, pasted.Data(), count))
        m_cursorIndex = m_selectionIndex = m_cursorIndex + count;
    // The clipboard text went in unfiltered, so the whole text is filtered now, which also moves
    // the caret back for characters dropped in front of it. The input method gets the result in
    // any case.
    Normalise(false, true);
    Redraw(true);
    return Notify(CTL_EDIT_NOTIFY_CHANGE);
}

// ---- typing and key commands -------------------------------------------------------------------------

bool CCtlEdit::OnCharacter(const FrameMsgKey* key) {
    if (m_readOnly)
        return true;
    if (Has(CTL_EDIT_STYLE_PASSWORD))
        FadeOutCapsLock(); // whoever types sees what the key did
    // Room and filter are both checked before the composition or the selection is touched, so a
    // refused key does not delete what was selected.
    if (!Room())
        return true;
    const char16_t* text = m_text.Data();
    // The neighbours are the characters around the caret. At index 0 the previous one is 0, which
    // the filter reads as the start of the text; at the end the next one is the terminator.
    const char16_t c = CtlEditFilter((char16_t)(key->key & 0xFFFF), m_cursorIndex ? text[m_cursorIndex - 1] : 0,
                                     text[m_cursorIndex], FrameTestStyles(m_frameId, 0xFFFFFFFF));
    if (!c)
        return true;
    CompleteComposition();
    DeleteSelection();
    if (Insert(m_cursorIndex, &c, 1))
        m_cursorIndex = m_selectionIndex = m_cursorIndex + 1;
    // A new character can change the verdict on its neighbours. With both case styles, typing x in
    // front of "Bob" first gives "XBob", and this pass makes it "Xbob".
    Normalise(true, true);
    Redraw(true);
    return Notify(CTL_EDIT_NOTIFY_CHANGE);
}

bool CCtlEdit::OnKeyCommand(const FrameMsgKey* key) {
    // Combinations with Alt are left alone: no state changes and no redraw, and the message goes
    // on to the default procedure.
    if (key->modifiers & MOD_ALT)
        return true;
    const bool ctrl = key->modifiers & MOD_CTRL, shift = key->modifiers & MOD_SHIFT;
    const uint32_t length = Length();
    bool moved = false;    // the caret moved; the anchor follows without Shift
    bool placed = false;   // caret and anchor were both placed
    uint32_t notifyId = 0; // sent after the redraw
    switch (key->key) {
        case KEY_CAPS_LOCK:
            UpdateCapsLock(CapsLockToggled());
            break;
        case KEY_ESCAPE:
            notifyId = CTL_EDIT_NOTIFY_ESCAPE;
            break;
        case KEY_BACKSPACE:
        case KEY_DELETE:
            if (m_readOnly)
                break;
            if (SelMin() != SelMax())
                DeleteSelection();
            else if (key->key == KEY_BACKSPACE && m_cursorIndex > 0)
                Delete(m_cursorIndex - 1, m_cursorIndex);
            else if (key->key == KEY_DELETE && m_cursorIndex < length)
                Delete(m_cursorIndex, m_cursorIndex + 1);
            // Deleting brings characters together that were apart. With both case styles, removing
            // the space from "Ab Cd" leaves "AbCd", which becomes "Abcd" here.
            Normalise(true, false);
            notifyId = CTL_EDIT_NOTIFY_CHANGE;
            break;
        case KEY_ENTER:
        case KEY_PAD_ENTER:
            notifyId = CTL_EDIT_NOTIFY_ENTER;
            break;
        case KEY_TAB:
            notifyId = CTL_EDIT_NOTIFY_TAB;
            break;
        case KEY_END:
            m_cursorIndex = length;
            moved = true;
            break;
        case KEY_HOME:
            m_cursorIndex = 0;
            moved = true;
            break;
        case KEY_LEFT:
            if (ctrl) {
                if (m_cursorIndex)
                    m_cursorIndex = PrevWordStart(m_cursorIndex - 1);
            } else if (SelMin() != SelMax() && !shift) {
                // Without Shift, an arrow on a selection does not step: it drops the selection and
                // leaves the caret at the edge on that side. Characters 2 to 5 selected give 2 for
                // Left and 5 for Right.
                m_cursorIndex = m_selectionIndex = SelMin();
            } else if (m_cursorIndex) {
                --m_cursorIndex;
            }
            moved = true;
            break;
        case KEY_RIGHT:
            if (ctrl) {
                if (m_cursorIndex < length)
                    m_cursorIndex = NextWordStart(m_cursorIndex + 1);
            } else if (SelMin() != SelMax() && !shift) {
                m_cursorIndex = m_selectionIndex = SelMax();
            } else if (m_cursorIndex < length) {
                ++m_cursorIndex;
            }
            moved = true;
            break;
        case KEY_A:
            // The letters are commands just with Ctrl. Plain letters are entered through
            // OnCharacter, which a different message reaches.
            if (!ctrl)
                return true;
            m_cursorIndex = length;
            // The anchor is at the start and the caret at the end, which the placed flag protects
            // from the collapse that a plain move gets below.
            m_selectionIndex = 0;
            placed = true;
            break;
        case KEY_C:
            if (!ctrl)
                return true;
            Copy();
            break;
        case KEY_V:
            if (!ctrl)
                return true;
            // On false the parent destroyed the edit during the notification, so the shared redraw
            // below must not run.
            if (!Paste())
                return false;
            break;
        case KEY_X:
            if (!ctrl)
                return true;
            if (!Cut())
                return false;
            break;
        default:
            return true;
    }
    // Shift keeps the anchor where it was, and the distance to the moved caret becomes the
    // selection.
    if (moved && !shift)
        m_selectionIndex = m_cursorIndex;
    if (moved || placed)
        HandSelectionToIme();
    Redraw(true);
    // Comes last because the parent may destroy the edit while it handles the notification.
    return notifyId ? Notify(notifyId) : true;
}

// ---- the single line -------------------------------------------------------------------------------------

void CCtlEdit::SetCursorFromPoint(FrameVec2 point) {
    if (HintShown()) {
        m_cursorIndex = 0;
        return;
    }
    // Paint adds the scroll offset to text positions, so it is taken off again here. With an
    // offset of -80, a point at 30 is 110 units into the text.
    const float x = point.x - m_scrollOffset;
    const uint32_t length = Length();
    if (x <= 0) {
        m_cursorIndex = 0;
        return;
    }
    if (x > InnerDims(m_frameId).x) {
        m_cursorIndex = length;
        return;
    }
    TArray<char16_t> scratch;
    m_cursorIndex = NearestBoundary(DisplayText(&scratch), length, x);
}

// Binary search over prefix widths, which relies on them growing with the length. It takes few
// measurements even for a long text. With three characters of 10 units each, x 14 finds boundary 2
// first, then picks 1, since 14 is 4 from 10 and 6 from 20; 15 is a tie and goes right to 2.
uint32_t CCtlEdit::NearestBoundary(const char16_t* text, uint32_t chars, float x) const {
    if (x <= 0)
        return 0;
    // The first boundary right of x; the caret goes to the nearer side of the character.
    uint32_t low = 1, high = chars + 1;
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (MeasureWidth(text, mid) > x)
            high = mid;
        else
            low = mid + 1;
    }
    // No boundary lies right of x, so x is at or past the end of the text.
    if (low > chars)
        return chars;
    const float left = MeasureWidth(text, low - 1), right = MeasureWidth(text, low);
    return x - left < right - x ? low - 1 : low;
}

// Replaces the text and puts the caret at its end without notifying the parent, so a parent may
// call this from its change handler without setting off another one. The text passed in must not
// be the edit's own buffer, which is cleared before it is read.
void CCtlEdit::SetText(const char16_t* text) {
    ArrayClear(&m_text);
    ArrayAppend(&m_text, text, StrLen(text));
    ArrayAdd(&m_text, u'\0');
    m_cursorIndex = m_selectionIndex = Length();
    CompleteComposition();
    Normalise(false, true);
    Redraw(true);
}

// Lays out the line and issues content for the layers asked for. The scroll offset is worked out
// on every paint, whatever the layers, and it is kept in the edit because SetCursorFromPoint needs
// it to turn a mouse position into an index.
void CCtlEdit::Paint(const FrameMsgPaint* paint) {
    const uint32_t frameId = m_frameId;
    const FrameRect& client = paint->clientRect;
    const float width = client.right - client.left, height = client.top - client.bottom;
    const float fontHeight = FrameGetFontHeight(frameId);
    // With a status to show, the line starts 1.2 font heights further right, which keeps the
    // indicator clear of the text.
    const float inset = m_imeStatusFlags ? 1.2f * fontHeight : 0;

    TArray<char16_t> scratch;
    const char16_t* display = DisplayText(&scratch);
    const uint32_t chars = StrLen(display);
    const CtlEditVisualFocus focus = CtlEditGetVisualFocus(*this);
    // Limits the index to the displayed characters, since the display may be the hint instead of
    // the text the indices belong to.
    auto at = [&](uint32_t index) { return MeasureWidth(display, index < chars ? index : chars); };
    const float textWidth = at(chars);
    const float xPrimary = at(focus.primary), xSecondary = at(focus.secondary);
    const float xCaret = at(focus.caret), xSelectionEnd = at(focus.selectionEnd);

    // A line that does not fit is scrolled and then limited, so that no gap opens at its right end
    // and its start goes no further right than the inset. With width 200, text 500, no inset and
    // the caret at 450, four steps give -320, which the limit turns into -300.
    if (textWidth >= width - inset) {
        m_scrollOffset = ScrollInto(m_scrollOffset, m_scrollOffset + xSecondary, inset, width, false);
        m_scrollOffset = ScrollInto(m_scrollOffset, m_scrollOffset + xPrimary, inset, width, true);
        if (m_scrollOffset < width - textWidth)
            m_scrollOffset = width - textWidth;
        if (m_scrollOffset > inset)
            m_scrollOffset = inset;
    } else {
        m_scrollOffset = inset;
    }
    const float scroll = m_scrollOffset;

    if (paint->layers & (1u << LAYER_TEXT)) {
        const float rect[4] = {scroll, 0, scroll + textWidth + fontHeight + width, height};
        // The text goes through message 79 to the edit's own frame, so a derived class can change
        // how it is drawn. Its handler may destroy the frame; the check therefore uses the local
        // id, and painting ends there.
        FrameSendTextMessage(frameId, 79, display, chars, rect, TEXT_DRAW_FLAGS, 0, 0, nullptr, nullptr);
        if (!FrameIsValid(frameId))
            return;
    }

    // A blinking selection goes on the caret's layer, which supplies the blinking and shows just
    // with the focus.
    const uint32_t selectionLayer = focus.blink ? LAYER_CARET : LAYER_SELECTION;
    if (focus.caret != focus.selectionEnd && (paint->layers & (1u << selectionLayer))) {
        // Caret and anchor may stand in either order, so the ends are sorted, then cut to the
        // visible width. A selection scrolled out of view leaves nothing to draw.
        float x0 = scroll + (xCaret < xSelectionEnd ? xCaret : xSelectionEnd);
        float x1 = scroll + (xCaret < xSelectionEnd ? xSelectionEnd : xCaret);
        x0 = x0 < 0 ? 0 : x0;
        x1 = x1 > width ? width : x1;
        if (x0 < x1)
            Command(frameId, CTL_EDIT_KIND_SELECTION, 0, x0, 0, x1, height, selectionLayer);
    }

    if (focus.showCaret && (paint->layers & (1u << LAYER_CARET))) {
        // The caret is two pixels wide, centred on its position. At either edge it is shifted by
        // one pixel, as half of it would otherwise fall outside: with a pixel of 1, position 0 is
        // drawn from 0 to 2.
        const float pixel = FramePixelSize();
        float x = scroll + xCaret;
        if (x - pixel < 0)
            x += pixel;
        else if (x + pixel > width)
            x -= pixel;
        Command(frameId, CTL_EDIT_KIND_CARET, 0, x - pixel, 0, x + pixel, height, LAYER_CARET);
    }

    if (m_imeStatusFlags) {
        if (paint->layers & (1u << LAYER_IME_STATUS)) {
            const float pixel16 = 16 * FramePixelSize();
            const float size = fontHeight > pixel16 ? fontHeight : pixel16;
            const float x0 = client.left + 1, y0 = client.bottom + (height - size) / 2;
            Command(frameId, CTL_EDIT_KIND_IME_STATUS, 0, x0, y0, x0 + size, y0 + size, LAYER_IME_STATUS);
        }
        // The input method's windows follow the caret, so the anchor is renewed on each paint that
        // has a status. PlaceImeWindows reads it here and again when the size changes.
        m_imeAnchor = FrameVec2{scroll + xCaret, 0};
        PlaceImeWindows();
    }

    if (!(paint->layers & (1u << LAYER_MARKS)))
        return;
    // Markers: runs of one value, one unit above and below the line.
    ForEachColouredMarkerRun(chars, [&](uint32_t start, uint32_t end, uint32_t value) {
        Command(frameId, CTL_EDIT_KIND_MARKER + value, value, scroll + at(start), -1, scroll + at(end), height + 1,
                LAYER_MARKS);
    });
    // Clauses stand in one unit at each end.
    for (const CtlEditClause& clause : m_clauses) {
        // Clauses are limited to the displayed characters, and empty ones are skipped. The one
        // unit left free at each end keeps neighbouring clauses apart on screen.
        const uint32_t end = clause.end < chars ? clause.end : chars;
        const uint32_t start = clause.start < end ? clause.start : end;
        if (start < end)
            Command(frameId, CTL_EDIT_KIND_CLAUSE + clause.attribute, clause.attribute, scroll + at(start) + 1, 0,
                    scroll + at(end) - 1, height, LAYER_MARKS);
    }
}

void CCtlEdit::OnCreated() {
    FrameSetScrollOffset(m_frameId, FrameVec2{0, 0});
}

void CCtlEdit::OnMouseDown(const FrameMsgMouse* mouse) {
    if (mouse->button != 0)
        return;
    // A press during a composition just completes it. Caret and anchor belong to the input method
    // until then, so they are not moved.
    if (m_composing) {
        ImeCommand(IME_CMD_COMPLETE);
        return;
    }
    m_pressPoint = mouse->point;
    // Selects the word around the caret as it already stands; the pressed point is not looked up.
    // In "ab cd" with the caret at 1 this selects 0 to 3, the space behind the word included.
    if (mouse->flag & 1) {
        const uint32_t caret = m_cursorIndex;
        m_selectionIndex = PrevWordStart(caret);
        m_cursorIndex = NextWordStart(caret);
    } else {
        SetCursorFromPoint(mouse->point);
        if (!(mouse->modifiers & MOD_SHIFT))
            m_selectionIndex = m_cursorIndex;
    }
    Redraw(false);
    HandSelectionToIme();
}

// A single line has nothing to scroll up or down, so the wheel is ignored.
void CCtlEdit::OnWheel(int32_t) {}

void CCtlEdit::OnChildNotify(const FrameMsgNotify*) {}

// ---- focus and the input method ---------------------------------------------------------------------------

bool CCtlEdit::OnFocus(bool gained) {
    const uint32_t frameId = m_frameId;
    if (!gained) {
        // Cleared just if it still names this edit: another one may have gained the focus already,
        // and its claim must stand.
        if (s_imeFocusEdit == frameId)
            s_imeFocusEdit = 0;
        if (Has(CTL_EDIT_STYLE_PASSWORD))
            FadeOutCapsLock();
        // EndIme may notify the parent, so the edit can be gone before the selection is dropped
        // and the loss of focus is reported.
        if (!EndIme(true))
            return false;
        if (!Has(CTL_EDIT_STYLE_KEEP_SELECTION))
            m_selectionIndex = m_cursorIndex;
        Redraw(true);
        return Notify(CTL_EDIT_NOTIFY_FOCUS_LOST);
    }
    // Set before anything else, because IsImeTarget and the check after the notification both
    // depend on it.
    s_imeFocusEdit = frameId;
    if (Has(CTL_EDIT_STYLE_PASSWORD))
        UpdateCapsLock(CapsLockToggled());
    if (!m_readOnly && !Has(CTL_EDIT_STYLE_KEEP_SELECTION)) {
        // Gaining the focus selects the whole text, so that typing replaces it. Read-only edits
        // and those with KEEP_SELECTION keep what they had.
        m_selectionIndex = 0;
        m_cursorIndex = Length();
    }
    Redraw(true);
    if (!Notify(CTL_EDIT_NOTIFY_FOCUS_GAINED))
        return false;
    // The parent may have moved the focus on meanwhile; then the input method stays off.
    if (Has(CTL_EDIT_STYLE_ENABLE_IME) && s_imeFocusEdit == frameId) {
        if (!m_imeActive) {
            ImeCommand(IME_CMD_ON);
            EventOsSetImeState(IME_STATE_ON, m_imeMode);
            m_imeActive = 1;
        }
        // Runs on each gain, even if the input method was already on: it must know this edit's
        // text before it is told a selection within it.
        OsImeSetText(m_text.Data(), Length());
        HandSelectionToIme();
    }
    return true;
}

// Switches the input method off and returns whether the edit still exists. Nothing happens if it
// was not on, so calling it again does no harm. With notify set, the change notification comes
// last, when the state is already reset and the parent finds no composition.
bool CCtlEdit::EndIme(bool notify) {
    if (!m_imeActive)
        return true;
    // The composition is dropped before the input method goes off, and its clauses go with it,
    // since they would otherwise still be painted over the text.
    if (m_composing) {
        m_composing = 0;
        ArrayClear(&m_clauses);
        ImeCommand(IME_CMD_CANCEL);
    }
    if (const uint32_t candidates = FrameGetChild(m_frameId, CTL_EDIT_CHILD_IME_CAND)) {
        FrameDestroy(candidates);
        ImeCommand(IME_CMD_CLOSE_CANDIDATES);
    }
    if (const uint32_t reading = FrameGetChild(m_frameId, CTL_EDIT_CHILD_IME_READING))
        FrameDestroy(reading);
    m_imeActive = 0;
    ImeCommand(IME_CMD_OFF);
    EventOsSetImeState(0, m_imeMode);
    // Without the status the line needs no inset, so the next paint moves the text back to the
    // left.
    m_imeStatusFlags = 0;
    Redraw(false);
    return notify ? Notify(CTL_EDIT_NOTIFY_CHANGE) : true;
}

void CCtlEdit::OnImeCursor(const FrameMsgImeSelection* selection) {
    // The platform's indices are outside data: nothing may point past the text.
    const uint32_t length = Length();
    const uint32_t caret = selection->words[0];
    // Words 1 and 2 are the ends of the selection and word 0 is the caret, so the anchor is the
    // end that is not the caret. The words 5, 2, 5 give anchor 2, and 2, 2, 5 give anchor 5.
    const uint32_t anchor = selection->words[2] == caret ? selection->words[1] : selection->words[2];
    m_cursorIndex = caret < length ? caret : length;
    m_selectionIndex = anchor < length ? anchor : length;
    Redraw(false);
}

bool CCtlEdit::OnImeComposition(const FrameMsgImeComposition* composition) {
    // A composition exists only while this edit has the input method on.
    if (m_readOnly || !m_imeStatusFlags || !m_imeActive)
        return true;
    // The message carries the edit's whole text, not just the part being composed, so it replaces
    // m_text. A null text empties the edit.
    ArrayClear(&m_text);
    if (composition->text)
        ArrayAppend(&m_text, composition->text, composition->chars);
    ArrayAdd(&m_text, u'\0');
    const uint32_t length = StrLen(m_text.Data()); // a zero inside ends the text
    ArraySetCount(&m_text, length + 1);
    m_cursorIndex = composition->words[0] < length ? composition->words[0] : length;
    m_selectionIndex = composition->words[1] < length ? composition->words[1] : length;
    m_composing = composition->words[3] != 0;
    m_targetAsSelection = composition->words[4] != 0;
    ArrayClear(&m_clauses);
    const uint8_t* runs = (const uint8_t*)composition->runs;
    for (uint32_t i = 0; runs && i < composition->runCount; ++i) {
        CtlEditClause clause;
        // The record is copied out byte by byte, so the run data need not be aligned for it.
        MemCopy(&clause, runs + i * sizeof(clause), sizeof(clause));
        if (clause.attribute > 4) // no clause colour; the kinds beyond are not clauses
            continue;
        // Same limits as in Normalise: in a text of 4, a clause from 3 to 9 becomes 3 to 4, and
        // one from 6 to 9 becomes empty.
        clause.end = clause.end > length ? length : clause.end;
        clause.start = clause.start > clause.end ? clause.end : clause.start;
        ArrayAdd(&m_clauses, clause);
    }
    // While composing, this just enforces the maximum. The message that ends a composition arrives
    // with m_composing off, and then the styles that look at neighbours are applied too.
    Normalise(true, false);
    Redraw(false);
    return Notify(CTL_EDIT_NOTIFY_CHANGE);
}

// Opens the candidate or the reading window, or reuses the one already open, and passes it the
// record.
void CCtlEdit::OpenImeWindow(int32_t childCode, const void* record) {
    uint32_t child = FrameGetChild(m_frameId, childCode);
    if (!child) {
        // The procedures are preset and message 81 offers them for replacement, so an edit that
        // does not answer gets the standard windows. A null procedure in the answer means no
        // window.
        CtlEditChildProcs procs = {CtlImeCandProc, CtlImeReadingProc, CtlScrollProc};
        FrameSendMessage(m_frameId, 81, nullptr, &procs);
        const FrameProc proc = childCode == CTL_EDIT_CHILD_IME_CAND ? procs.candidateProc : procs.readingProc;
        if (!proc)
            return;
        child = FrameCreate(m_frameId, CHILD_STYLES, childCode, proc, nullptr, nullptr);
    }
    FrameSendMessage(child, FRAME_MSG_EX, (void*)record, nullptr);
    Redraw(false); // painting places the windows
}

void CCtlEdit::PlaceImeWindows() const {
    const uint32_t frameId = m_frameId;
    const float innerWidth = InnerDims(frameId).x;
    float x = m_imeAnchor.x;
    // The reading window is placed first and the candidates start at its right end. Either one is
    // pushed left to stay within the edit: at anchor 150 in a width of 200, a window 80 wide
    // starts at 120. One wider than the edit starts at 0.
    for (int32_t code : {CTL_EDIT_CHILD_IME_READING, CTL_EDIT_CHILD_IME_CAND}) {
        const uint32_t child = FrameGetChild(frameId, code);
        if (!child)
            continue;
        const FrameVec2 size = FrameCalcFitDims(child, FrameVec2{0, 0});
        float left = x + size.x > innerWidth ? innerWidth - size.x : x;
        left = left < 0 ? 0 : left;
        FrameMove(child, FrameVec2{left, m_imeAnchor.y - size.y}, size);
        x = left + size.x;
    }
    if (!IsImeTarget())
        return;
    // Tells the platform where the text lies, so that its own windows can keep clear of it. Frame
    // coordinates grow upwards and the platform's downwards, hence the subtraction from the screen
    // height: with a pixel of 1 and a height of 768, y 700 becomes 68.
    FrameVec2 pos = {0, 0}, dims = {0, 0};
    FrameGetRectInfo(frameId, &pos, &dims, nullptr, nullptr);
    const uint32_t parent = FrameGetParent(frameId);
    FrameVec2 topLeft = {0, 0}, bottomRight = {0, 0};
    FrameMapPoint(&topLeft, parent, FrameVec2{pos.x + m_imeAnchor.x, pos.y + dims.y}, 0);
    FrameMapPoint(&bottomRight, parent, FrameVec2{pos.x + dims.x, pos.y + m_imeAnchor.y}, 0);
    const float pixel = FramePixelSize();
    const float rootHeight = FrameGetScreenDims().y;
    OsImeSetTextRect((int32_t)(topLeft.x / pixel), (int32_t)((rootHeight - topLeft.y) / pixel),
                     (int32_t)(bottomRight.x / pixel), (int32_t)((rootHeight - bottomRight.y) / pixel + 0.5f));
}

// ---- the Caps Lock indicator -------------------------------------------------------------------------------

void CCtlEdit::UpdateCapsLock(bool on) {
    if (!Has(CTL_EDIT_STYLE_PASSWORD))
        return;
    const uint32_t indicator = FrameGetChild(m_frameId, CTL_EDIT_CHILD_CAPS_LOCK);
    if (!on) {
        FadeOutCapsLock();
        return;
    }
    if (indicator)
        return;
    // Message 80 asks for the indicator's text and, optionally, a procedure to subclass it. Both
    // are preset to null, so without an answer no indicator appears.
    CtlEditCapsLock answer = {nullptr, nullptr};
    FrameSendMessage(m_frameId, 80, nullptr, &answer);
    if (!answer.createParam || !FrameIsValid(m_frameId))
        return;
    const uint32_t child =
        FrameCreate(m_frameId, CHILD_STYLES, CTL_EDIT_CHILD_CAPS_LOCK, CtlTextProc, answer.createParam, nullptr);
    if (answer.frameProc)
        FrameSubclass(child, answer.frameProc, 0);
    // Made invisible before the fade starts, so that it does not flash at full opacity first.
    FrameSetOpacity(child, 0);
    FrameFadeOpacity(child, 0, 1, CAPS_LOCK_FADE, 0);
}

// Does nothing if there is no indicator, so callers need not check. The child is not destroyed
// here; the flag leaves that to the end of the fade.
void CCtlEdit::FadeOutCapsLock() const {
    if (const uint32_t indicator = FrameGetChild(m_frameId, CTL_EDIT_CHILD_CAPS_LOCK))
        FrameFadeOpacity(indicator, 1, 0, CAPS_LOCK_FADE, FRAME_FADE_DESTROY);
}

void CCtlEdit::PlaceCapsLock(const FrameMsgSize* size) const {
    const uint32_t indicator = FrameGetChild(m_frameId, CTL_EDIT_CHILD_CAPS_LOCK);
    if (!indicator || !size)
        return;
    const FrameVec2 dims = FrameCalcFitDims(indicator, FrameVec2{CAPS_LOCK_MAX_WIDTH, 0});
    const FrameRect client = FrameGetClientRect(m_frameId);
    const float clientWidth = client.right - client.left, clientHeight = client.top - client.bottom;
    // Places it at the top right, 16 units in from the right edge. In a client 300 wide, an
    // indicator of 100 starts at 184.
    FrameMove(indicator, FrameVec2{clientWidth - CAPS_LOCK_RIGHT_INSET - dims.x, clientHeight - dims.y}, dims);
}

void CtlEditFillSolid(uint32_t frameId, const float rect[4], uint32_t color, uint32_t layer, HGrModel* modelOut) {
    HGrMaterial material = GrBuildSolidMaterial(color, MATERIAL_FLAGS, 0);
    if (!material)
        return;
    FrameSetContentMaterial(frameId, rect, material, FrameVec2{1, 1}, FrameVec2{0, 0}, layer, modelOut);
    // The material is needed just to set the content, so this call closes it again and the caller
    // has nothing to release.
    HandleClose(material);
}

// Reads the next of several zero-terminated texts stored back to back and moves the position past
// its terminator. For "ab" and "c" with a limit of 5, the first call leaves 3 and the second 5;
// from then on the result is empty. The limit also ends a text that has no terminator.
void CtlEditNextPackedText(const char16_t* data, uint32_t limit, uint32_t* at, TArray<char16_t>* out) {
    ArrayClear(out);
    while (data && *at < limit) {
        char16_t c;
        MemCopy(&c, data + (*at)++, sizeof(c)); // the texts need not be aligned
        if (!c)
            break;
        ArrayAdd(out, c);
    }
    ArrayAdd(out, u'\0');
}

// ---- the procedure ---------------------------------------------------------------------------------------

namespace {

// Adds the tab stop and asserts on style pairs that contradict each other. MULTIWORD needs a
// character class beside it and cannot go with NO_WHITESPACE, which would refuse the very spaces
// it keeps.
void ClassQuery(FrameMsgGetClass* query) {
    *query->baseProc = CtlDefProc;
    *query->styles |= CTL_STYLE_TABSTOP;
    const uint32_t styles = *query->styles;
    if ((styles & CTL_EDIT_STYLE_ENABLE_IME) && (styles & CTL_EDIT_STYLE_PASSWORD))
        ErrAssertFailed("!( (*msg.styles & CTL_EDIT_STYLE_ENABLE_IME) && (*msg.styles & CTL_EDIT_STYLE_PASSWORD) )",
                        __FILE__, __LINE__);
    if ((styles & CTL_EDIT_STYLE_MULTIWORD) && !(styles & (CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC)))
        ErrAssertFailed("!( (*msg.styles & CTL_EDIT_STYLE_MULTIWORD) && !(*msg.styles & (CTL_EDIT_STYLE_ALPHA | "
                        "CTL_EDIT_STYLE_NUMERIC)) )",
                        __FILE__, __LINE__);
    if ((styles & CTL_EDIT_STYLE_MULTIWORD) && (styles & CTL_EDIT_STYLE_NO_WHITESPACE))
        ErrAssertFailed("!( (*msg.styles & CTL_EDIT_STYLE_MULTIWORD) && (*msg.styles & CTL_EDIT_STYLE_NO_WHITESPACE) )",
                        __FILE__, __LINE__);
}

// Message 1: every kind filled with its colour; the edit consumes them all.
void DrawKind(const CCtlEdit* edit, const FrameMsgContent* content) {
    // Cleared first, so that each early return below leaves the caller with a null model instead
    // of an unset one.
    if (content->modelOut)
        *content->modelOut = nullptr;
    // A marker's kind is this base plus its value, so the base itself would be a marker of value
    // 0, which is not a marker to draw.
    if (content->kind == CTL_EDIT_KIND_MARKER) {
        ErrAssertFailed("content.kind != 2", __FILE__, __LINE__);
        return;
    }
    const uint32_t frameId = edit->m_frameId;
    const uint32_t color = KindColor(content->kind, FrameHasFocus(frameId) && !edit->m_readOnly);
    if (!color || content->layer >= FRAME_CONTENT_LAYERS)
        return;
    float rect[4] = {content->rect[0], content->rect[1], content->rect[2], content->rect[3]};
    if (content->kind == CTL_EDIT_KIND_BACKGROUND)
        rect[0] += 1, rect[1] += 1, rect[2] -= 1, rect[3] -= 1;
    CtlEditFillSolid(frameId, rect, color, content->layer, content->modelOut);
}

// Lists the messages that need the edit object; the rest go straight to the default procedure. It
// must match the second switch in CtlEditProc: a message handled there but not listed here would
// not reach its case.
bool IsEditMessage(uint32_t msgId) {
    switch (msgId) {
        case FRAME_MSG_CONTENT:
        case FRAME_MSG_KEY:
        case FRAME_MSG_PAINT:
        case FRAME_MSG_CREATED:
        case FRAME_MSG_IME_CANDIDATE_CHANGE:
        case FRAME_MSG_IME_CANDIDATE_CLOSE:
        case FRAME_MSG_IME_CANDIDATE_OPEN:
        case FRAME_MSG_IME_MODE:
        case FRAME_MSG_IME_READING_CLOSE:
        case FRAME_MSG_IME_READING:
        case FRAME_MSG_IME_CURSOR:
        case FRAME_MSG_IME_COMPOSITION:
        case FRAME_MSG_KEY_COMMAND:
        case FRAME_MSG_FOCUS:
        case FRAME_MSG_MOUSE_DOWN:
        case FRAME_MSG_MOUSE_MOVE:
        case FRAME_MSG_MOUSE_WHEEL:
        case FRAME_MSG_NOTIFY:
        case FRAME_MSG_SIZE:
        case FRAME_MSG_CALC_SIZE:
        case FRAME_MSG_TEXT_STYLE:
        case FRAME_MSG_TEXT_DECODED:
        case FRAME_MSG_LANGUAGE:
            return true;
        default:
            return msgId >= 70 && msgId <= 81;
    }
}

} // namespace

int32_t CtlEditProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    // These messages are handled apart because they come before the object exists, end it, or do
    // not need it.
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            ClassQuery((FrameMsgGetClass*)msg);
            return 0;
        case FRAME_MSG_CREATE:
            if (CtlRecordSlotFree(hdr, "!obj"))
                *hdr->param =
                    (hdr->styles & CTL_EDIT_STYLE_MULTILINE) ? CtlEditMultiLineNew(frameId) : new CCtlEdit(frameId);
            return FrameDefProc(hdr, msg, result);
        case FRAME_MSG_DESTROY:
            if (CCtlEdit* edit = CtlRecordTake<CCtlEdit>(hdr, "*hdr.param")) {
                if (s_imeFocusEdit == frameId)
                    s_imeFocusEdit = 0;
                // Same order as in EndIme: cancel the composition, switch off, then report the
                // state. It is written out here because redrawing and notifying make no sense for
                // a frame being destroyed.
                if (edit->m_imeActive) { // the input method does not outlive its edit
                    if (edit->m_composing)
                        ImeCommand(IME_CMD_CANCEL);
                    ImeCommand(IME_CMD_OFF);
                    EventOsSetImeState(0, edit->m_imeMode);
                }
                delete edit;
            }
            return FrameDefProc(hdr, msg, result);
        case FRAME_MSG_GET_BORDER:
            if (result)
                *(FrameRect*)result = FrameRect{BORDER, BORDER, BORDER, BORDER};
            return FrameDefProc(hdr, msg, result);
        default:
            break;
    }
    if (!IsEditMessage(hdr->msgId))
        return FrameDefProc(hdr, msg, result);
    CCtlEdit* edit = CtlRecord<CCtlEdit>(hdr, "obj");
    if (!edit)
        return hdr->msgId == FRAME_MSG_CONTENT ? 0 : FrameDefProc(hdr, msg, result);

    bool alive = true; // false once a notification's handler destroyed the edit
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT:
            if (msg)
                DrawKind(edit, (const FrameMsgContent*)msg);
            // Returned without the default procedure, so nothing else draws this content, even if
            // no colour was found for it.
            return 1;
        case FRAME_MSG_KEY:
            alive = edit->OnCharacter((const FrameMsgKey*)msg);
            break;
        case FRAME_MSG_PAINT:
            edit->Paint((const FrameMsgPaint*)msg);
            break;
        case FRAME_MSG_CREATED:
            edit->OnCreated();
            break;
        case FRAME_MSG_IME_CANDIDATE_CHANGE:
            if (const uint32_t child = FrameGetChild(frameId, CTL_EDIT_CHILD_IME_CAND))
                FrameSendMessage(child, FRAME_MSG_EX, msg, nullptr);
            break;
        case FRAME_MSG_IME_CANDIDATE_CLOSE:
            if (const uint32_t child = FrameGetChild(frameId, CTL_EDIT_CHILD_IME_CAND))
                FrameDestroy(child);
            break;
        case FRAME_MSG_IME_CANDIDATE_OPEN:
            edit->OpenImeWindow(CTL_EDIT_CHILD_IME_CAND, msg);
            break;
        case FRAME_MSG_IME_MODE: {
            // {mode, status flags}: the input method's language makes the status nonzero.
            const FrameMsgImeMode* mode = (const FrameMsgImeMode*)msg;
            // A status that appears or goes changes the inset of the line, so the edit is redrawn
            // and its size asked for again. An unchanged mode costs nothing.
            if (mode && (mode->value != edit->m_imeMode || mode->mode != edit->m_imeStatusFlags)) {
                edit->m_imeMode = mode->value;
                edit->m_imeStatusFlags = mode->mode;
                edit->Redraw(true);
            }
            break;
        }
        case FRAME_MSG_IME_READING_CLOSE:
            if (const uint32_t child = FrameGetChild(frameId, CTL_EDIT_CHILD_IME_READING))
                FrameDestroy(child);
            break;
        case FRAME_MSG_IME_READING:
            edit->OpenImeWindow(CTL_EDIT_CHILD_IME_READING, msg);
            break;
        case FRAME_MSG_IME_CURSOR:
            if (msg)
                edit->OnImeCursor((const FrameMsgImeSelection*)msg);
            break;
        case FRAME_MSG_IME_COMPOSITION:
            if (msg)
                alive = edit->OnImeComposition((const FrameMsgImeComposition*)msg);
            break;
        case FRAME_MSG_KEY_COMMAND:
            alive = edit->OnKeyCommand((const FrameMsgKey*)msg);
            break;
        case FRAME_MSG_FOCUS:
            alive = edit->OnFocus(msg != nullptr);
            break;
        case FRAME_MSG_MOUSE_DOWN:
            edit->OnMouseDown((const FrameMsgMouse*)msg);
            break;
        case FRAME_MSG_MOUSE_MOVE: {
            const FrameMsgMouse* mouse = (const FrameMsgMouse*)msg;
            // Dragging needs the first button held, and during a composition the caret is not the
            // mouse's to move.
            if (!(mouse->buttonState & 1) || edit->m_composing)
                break;
            const float dx = mouse->point.x - edit->m_pressPoint.x, dy = mouse->point.y - edit->m_pressPoint.y;
            // A move message without real movement must not act: after a press that selected a
            // word, it would put the caret at the pointer and spoil the selection. A move of 0.001
            // already counts, as its square, 0.000001, is above the threshold.
            if (dx * dx + dy * dy > DRAG_THRESHOLD) {
                edit->SetCursorFromPoint(mouse->point);
                edit->Redraw(false);
                edit->HandSelectionToIme();
            }
            break;
        }
        case FRAME_MSG_MOUSE_WHEEL: {
            // For the wheel message the button field carries the signed distance. Just its
            // direction is passed on, so a large distance still counts as one step.
            const int32_t delta = (int32_t)((const FrameMsgMouse*)msg)->button;
            edit->OnWheel(delta > 0 ? 1 : delta < 0 ? -1 : 0);
            break;
        }
        case FRAME_MSG_NOTIFY:
            edit->OnChildNotify((const FrameMsgNotify*)msg);
            break;
        case FRAME_MSG_SIZE:
            edit->PlaceImeWindows();
            edit->PlaceCapsLock((const FrameMsgSize*)msg);
            break;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* size = (const FrameMsgCalcSize*)msg;
            TArray<char16_t> scratch;
            const char16_t* display = edit->DisplayText(&scratch);
            FrameVec2 answer = {0, 0};
            // With neither text nor hint there is nothing to measure, so the edit asks for a
            // square of one font height instead of shrinking to nothing.
            if (*display) {
                FrameMeasureText(&answer, frameId, display, 0xFFFFFFFF,
                                 FrameRect{0, 0, size->maxDims.x, size->maxDims.y}, TEXT_MEASURE_FLAGS, 0);
            } else {
                const float fontHeight = FrameGetFontHeight(frameId);
                answer = FrameVec2{fontHeight, fontHeight};
            }
            if (size->answer)
                *size->answer = answer;
            break;
        }
        case FRAME_MSG_TEXT_STYLE:
            edit->Redraw(true);
            break;
        case FRAME_MSG_TEXT_DECODED: {
            const FrameMsgTextDecoded* decoded = (const FrameMsgTextDecoded*)msg;
            // Accept runs before the length is looked at, because the decoded hint must be stored
            // even while there is text: it shows as soon as the text is deleted. The language
            // change below keeps to the same order.
            if (decoded->slot == 0 && edit->m_hint.Accept(decoded) && !edit->Length())
                edit->Redraw(true);
            break;
        }
        case FRAME_MSG_LANGUAGE:
            if (edit->m_hint.Redecode(frameId, 0) && !edit->Length())
                edit->Redraw(true);
            break;
        case 70:
            ASSERTMSG(result, "readOnly");
            if (result)
                *(uint32_t*)result = edit->m_readOnly;
            break;
        case 71: {
            ASSERTMSG(result, "text");
            if (!result)
                break;
            char16_t* buffer = (char16_t*)result;
            const uint32_t copied = StrCopyCount(buffer, edit->m_text.Data(), (uint32_t)(uintptr_t)msg);
            // The filter lets a space stand at the end so that the next word can be typed. Readers
            // do not see it: "ab " is returned as "ab".
            if (copied && edit->Has(CTL_EDIT_STYLE_MULTIWORD) && IsWhitespace(buffer[copied - 1]))
                buffer[copied - 1] = 0;
            break;
        }
        case 72: {
            ASSERTMSG(result, "textLen");
            if (!result)
                break;
            uint32_t length = edit->Length();
            // Leaves out the same trailing space as message 71, so that length and text agree.
            if (length && edit->Has(CTL_EDIT_STYLE_MULTIWORD) && IsWhitespace(edit->m_text[length - 1]))
                --length;
            *(uint32_t*)result = length;
            break;
        }
        case 73: {
            const CtlEditMarkers* markers = (const CtlEditMarkers*)msg;
            const uint32_t count = markers && markers->values ? markers->count : 0;
            // Setting the markers that are already there does not cause a redraw. A null record or
            // null values count as no markers and clear them.
            if (count == edit->m_markers.Count() &&
                (!count || !MemCmp(edit->m_markers.Data(), markers->values, count * sizeof(uint32_t))))
                break;
            ArrayAssign(&edit->m_markers, count ? markers->values : nullptr, count);
            FrameInvalidateContentLayers(frameId, 1u << LAYER_MARKS);
            break;
        }
        case 74: {
            const uint32_t maximum = (uint32_t)(uintptr_t)msg;
            if (!maximum) {
                ErrAssertFailed("charCount >= 1", __FILE__, __LINE__);
                break;
            }
            edit->m_maxCharCount = maximum;
            // The maximum includes the terminator, so 1 allows just an empty text. A text that
            // still fits is left alone; a longer one is cut, without a notification to the parent.
            if (maximum < edit->m_text.Count()) {
                edit->Normalise(true, false);
                edit->Redraw(true);
            }
            break;
        }
        case 75:
            edit->CompleteComposition();
            edit->m_readOnly = msg != nullptr;
            edit->Redraw(false);
            break;
        case 76: {
            const char16_t* coded = (const char16_t*)msg;
            FrameSubscribe(frameId, FRAME_MSG_LANGUAGE);
            // A null or empty text removes the hint.
            edit->m_hint.SetCoded(frameId, coded && *coded ? coded : nullptr, 0);
            if (!edit->Length())
                edit->Redraw(true);
            break;
        }
        case 77: {
            const CtlEditSelection* selection = (const CtlEditSelection*)msg;
            ASSERTMSG(selection, "selection");
            if (!selection)
                break;
            // The count includes the terminator, so the position behind the last character is
            // allowed: "abc" takes 0 to 3. Both indices are checked before either is stored, and a
            // refused request leaves the selection as it was.
            if (selection->cursorIndex >= edit->m_text.Count()) {
                ErrAssertFailed("selection.cursorIndex < m_text.Count()", __FILE__, __LINE__);
                break;
            }
            if (selection->selectionTermIndex >= edit->m_text.Count()) {
                ErrAssertFailed("selection.selectionTermIndex < m_text.Count()", __FILE__, __LINE__);
                break;
            }
            edit->m_cursorIndex = selection->cursorIndex;
            edit->m_selectionIndex = selection->selectionTermIndex;
            edit->Redraw(false);
            edit->HandSelectionToIme();
            break;
        }
        case 78:
            ASSERTMSG(msg, "text");
            if (msg)
                edit->SetText((const char16_t*)msg);
            break;
        case 79:
            // The default for the text message that Paint sends. A derived class can catch it
            // before it gets here and change the text parameters.
            if (msg)
                FrameSetContentTextParams(frameId, (const FrameMsgText*)msg);
            break;
        default: // 80 and 81 are answered by derived classes; the presets stand otherwise
            break;
    }
    // The default procedure must not see a frame whose edit was destroyed during the notification.
    if (!alive)
        return 0;
    return FrameDefProc(hdr, msg, result);
}

uint32_t CtlEditIsReadOnly(uint32_t frameId) {
    uint32_t readOnly = 0;
    FrameSendMessage(frameId, 70, nullptr, &readOnly);
    return readOnly;
}

// The size of the buffer, in characters, travels in the message pointer itself, and message 71
// turns it back into a number.
void CtlEditGetText(uint32_t frameId, char16_t* text, uint32_t maxChars) {
    ASSERTMSG(text, "text");
    if (text)
        FrameSendMessage(frameId, 71, (void*)(uintptr_t)maxChars, text);
}

uint32_t CtlEditGetTextLength(uint32_t frameId) {
    // Preset, so that a frame that does not answer the message reads as empty.
    uint32_t length = 0;
    FrameSendMessage(frameId, 72, nullptr, &length);
    return length;
}

// The indices are not checked here; message 77 refuses those past the end of the text.
void CtlEditSetSelection(uint32_t frameId, uint32_t cursorIndex, uint32_t selectionTermIndex) {
    CtlEditSelection selection = {cursorIndex, selectionTermIndex};
    FrameSendMessage(frameId, 77, &selection, nullptr);
}

void CtlEditSetText(uint32_t frameId, const char16_t* text) {
    ASSERTMSG(text, "text");
    if (text)
        FrameSendMessage(frameId, 78, (void*)text, nullptr);
}

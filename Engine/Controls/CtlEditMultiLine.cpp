// CtlEditMultiLine: the edit of several lines: the text wraps in the text rectangle, a
// window of whole lines is shown and moves by lines and pages, a vertical scroll bar
// (child 0) follows it, and Up and Down keep the caret's column.
//
// Guarantees: every line of a text of any length the edit holds can be scrolled to and
// edited (the text is laid out in successive runs, each starting after the last line of
// the one before); the displayed range always lies inside the display text; a click
// below every line leaves the caret where it was.
#include "Engine/Controls/CtlEditLocal.h"

#include "Base/Rtl/Str.h"

#include <vector>

namespace {

constexpr uint32_t LAYER_MARKS = 4;
constexpr uint32_t LAYER_TEXT = 6;
constexpr uint32_t LAYER_CARET = 7;
constexpr uint32_t LAYER_SELECTION = 8;
constexpr uint32_t LAYER_IME_STATUS = 9;
constexpr float UNBOUNDED = 1e9f;

enum : uint32_t {
    KEY_ENTER = 20,
    KEY_END = 23,
    KEY_HOME = 24,
    KEY_PAGE_DOWN = 26,
    KEY_PAGE_UP = 27,
    KEY_DOWN = 28,
    KEY_UP = 31,
    KEY_PAD_ENTER = 105,
};
enum : uint32_t { MOD_ALT = 0x1, MOD_CTRL = 0x2, MOD_SHIFT = 0x4 };

struct Range {
    uint32_t min, max;
    bool operator==(const Range&) const = default;
};

// One laid-out line of the display text.
struct Line {
    uint32_t start; // its first character
    uint32_t drawn; // characters drawn
    uint32_t end;   // the next line's first character
    float height;
};

void Command(uint32_t frameId, uint32_t kind, uint32_t value, float x0, float y0, float x1, float y1, uint32_t layer) {
    const float rect[4] = {x0, y0, x1, y1};
    FrameContentCommand(frameId, kind, value, rect, layer, nullptr);
}

class CCtlEditMultiLine : public CCtlEdit {
public:
    explicit CCtlEditMultiLine(uint32_t frameId) : CCtlEdit(frameId) {}

    void SetCursorFromPoint(FrameVec2 point) override;
    void SetText(const char16_t* text) override;
    void Paint(const FrameMsgPaint* paint) override;
    void OnCreated() override;
    bool OnKeyCommand(const FrameMsgKey* key) override;
    void OnWheel(int32_t delta) override;
    void OnChildNotify(const FrameMsgNotify* notify) override;

    Range m_displayedChars = {0, 0};
    Range m_lineUp = {0, 0};
    Range m_lineDown = {0, 0};
    Range m_pageUp = {0, 0};
    Range m_pageDown = {0, 0};
    Range m_caretWindow = {0, 0};
    Range m_currentLine = {0, 0};
    Range m_prevLine = {0, 0};
    Range m_nextLine = {0, 0};
    int32_t m_scrollLine = -1;
    float m_targetX = 0;
    uint32_t m_caretFromPointer = 0;
    FrameRect m_textRect = {0, 0, 0, 0};

private:
    uint32_t ScrollBar() const { return FrameGetChild(m_frameId, CTL_EDIT_CHILD_SCROLL); }
    void LayOut(const char16_t* display, uint32_t chars, float width, std::vector<Line>* lines) const;
    static uint32_t LineOf(const std::vector<Line>& lines, uint32_t index);
    bool Holds(Range range, uint32_t index) const { // a range holds its end only at the text's end
        return index >= range.min && (index < range.max || (index == range.max && index == Length()));
    }
    void Show(Range window);
    // After a move: the window that brings the caret into view, or the column follows it.
    void FollowCaret();
    uint32_t FitChars(const Line& line, const char16_t* display, float x) const;
    void MoveVertically(bool down);
    void ResetWindows();
    // The caret window of the last paint, or, when the caret has jumped since, a window
    // from the caret's own line.
    Range CaretWindow() const {
        return Holds(m_caretWindow, m_cursorIndex) ? m_caretWindow : Range{m_cursorIndex, m_cursorIndex};
    }
};

void CCtlEditMultiLine::LayOut(const char16_t* display, uint32_t chars, float width, std::vector<Line>* lines) const {
    lines->clear();
    TArray<FrameTextLine> data;
    uint32_t start = 0;
    // One layout gives a bounded number of lines: each run starts after the last line of
    // the one before, until the text is used up.
    while (start < chars) {
        ArrayClear(&data);
        uint32_t consumed = 0;
        // The lines run downwards from 0, where float keeps their heights exact.
        FrameTextParams params = {FrameTextParams::CHARS | FrameTextParams::LINE_DATA, nullptr, &consumed, &data,
                                  nullptr};
        FrameLayoutText(m_frameId, display + start, chars - start, FrameRect{0, -UNBOUNDED, width, 0}, 0, 0, 0, &params,
                        nullptr);
        if (!data.Count())
            break;
        uint32_t next = start;
        for (const FrameTextLine& l : data) {
            const uint32_t first = (uint32_t)(l.text - display);
            uint32_t end = first + l.consumed;
            end = end > chars ? chars : end;
            if (first < next || first >= chars)
                continue;
            lines->push_back(Line{first, l.drawn, end, l.y1 - l.y0});
            next = end;
        }
        if (next <= start)
            break; // nothing consumed: never loop forever
        start = next;
    }
    // A caret after a final newline stands on an empty line of its own.
    const float fontHeight = FrameGetFontHeight(m_frameId);
    if (chars && display[chars - 1] == u'\n' && (lines->empty() || lines->back().start < chars))
        lines->push_back(Line{chars, 0, chars, fontHeight});
}

uint32_t CCtlEditMultiLine::LineOf(const std::vector<Line>& lines, uint32_t index) {
    uint32_t low = 0, high = (uint32_t)lines.size();
    while (high - low > 1) { // the last line starting at or before index
        const uint32_t mid = low + (high - low) / 2;
        if (lines[mid].start <= index)
            low = mid;
        else
            high = mid;
    }
    return low;
}

void CCtlEditMultiLine::Show(Range window) {
    if (window == m_displayedChars)
        return;
    m_displayedChars = window;
    Redraw(true);
}

void CCtlEditMultiLine::FollowCaret() {
    if (Holds(m_displayedChars, m_cursorIndex)) {
        m_caretFromPointer = 1;
        return;
    }
    Show(Holds(m_lineDown, m_cursorIndex) ? m_lineDown : CaretWindow());
}

uint32_t CCtlEditMultiLine::FitChars(const Line& line, const char16_t* display, float x) const {
    // The line's characters without its newline, measured as one line.
    uint32_t chars = line.end - line.start;
    if (chars && display[line.end - 1] == u'\n')
        --chars;
    uint32_t low = 0, high = chars;
    while (low < high) {
        const uint32_t mid = low + (high - low + 1) / 2;
        if (MeasureWidth(display + line.start, mid) <= x)
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

void CCtlEditMultiLine::ResetWindows() {
    m_displayedChars = m_lineUp = m_lineDown = m_pageUp = m_pageDown = m_caretWindow = Range{0, 0};
    m_currentLine = m_prevLine = m_nextLine = Range{0, 0};
    m_scrollLine = -1;
}

void CCtlEditMultiLine::SetText(const char16_t* text) {
    m_targetX = 0;
    m_cursorIndex = m_selectionIndex = 0;
    ResetWindows();
    ArrayClear(&m_text);
    ArrayAppend(&m_text, text, StrLen(text));
    ArrayAdd(&m_text, u'\0');
    CompleteComposition();
    Normalise(false, true);
    Redraw(true);
}

void CCtlEditMultiLine::OnCreated() {
    CtlEditChildProcs procs = {CtlImeCandProc, CtlImeReadingProc, CtlScrollProc};
    FrameSendMessage(m_frameId, 81, nullptr, &procs);
    if (!FrameIsValid(m_frameId))
        return;
    const uint32_t bar = FrameCreate(m_frameId, 0, CTL_EDIT_CHILD_SCROLL,
                                     procs.scrollProc ? procs.scrollProc : CtlScrollProc, nullptr, nullptr);
    if (bar && Has(CTL_EDIT_STYLE_NO_SCROLLBAR))
        FrameShow(bar, 0);
    FrameAddLayoutRule(m_frameId, CTL_EDIT_CHILD_SCROLL, FRAME_LAYOUT_PARENT | FRAME_LAYOUT_RIGHT, -1);
    FrameSetMouseFlags(m_frameId, 0x20, 0);
    FrameSetScrollOffset(m_frameId, FrameVec2{0, 0});
}

void CCtlEditMultiLine::Paint(const FrameMsgPaint* paint) {
    const uint32_t frameId = m_frameId;
    const FrameRect& client = paint->clientRect;
    const float width = client.right - client.left, height = client.top - client.bottom;
    const float fontHeight = FrameGetFontHeight(frameId);
    const float inset = m_imeStatusFlags ? 1.2f * fontHeight : 0;

    TArray<char16_t> scratch;
    const char16_t* display = DisplayText(&scratch);
    const uint32_t chars = StrLen(display);
    const CtlEditVisualFocus focus = CtlEditGetVisualFocus(*this);

    // 2. The text rectangle, left of the scroll bar when it is shown.
    const uint32_t bar = ScrollBar();
    if (!bar)
        ErrAssertFailed("scrollFrameId", __FILE__, __LINE__);
    const float left = inset < width ? inset : width;
    float right = width;
    if (bar && FrameIsShown(bar)) {
        const FrameVec2 barDims = FrameCalcFitDims(bar, FrameVec2{width, height});
        right = width - barDims.x - fontHeight / 4;
        right = right < left ? left : right;
    }
    m_textRect = FrameRect{left, 0, right, height};

    // 3. Every line of the display text.
    std::vector<Line> lines;
    LayOut(display, chars, right - left, &lines);
    const uint32_t count = (uint32_t)lines.size();

    // 4 and 5. The shown lines.
    uint32_t first = 0, last = 0; // shown lines [first, last]
    float total = 0;
    for (const Line& l : lines)
        total += l.height;
    if (total <= height) {
        if (bar) {
            FrameSendMessage(bar, 77, (void*)(intptr_t)count, nullptr);
            CtlScrollRange range = {0, count ? (int32_t)count - 1 : 0};
            FrameSendMessage(bar, 79, &range, nullptr);
        }
        last = count ? count - 1 : 0;
    } else {
        uint32_t lastPageFirst = count - 1;
        for (float used = lines[lastPageFirst].height;
             lastPageFirst > 0 && used + lines[lastPageFirst - 1].height <= height; --lastPageFirst)
            used += lines[lastPageFirst - 1].height;
        if (m_scrollLine >= 0) {
            first = (uint32_t)m_scrollLine < count ? (uint32_t)m_scrollLine : count - 1;
            m_scrollLine = -1;
        } else {
            first = LineOf(lines, m_displayedChars.min);
        }
        first = first > lastPageFirst ? lastPageFirst : first;
        if (bar) {
            FrameSendMessage(bar, 77, (void*)(intptr_t)1, nullptr);
            CtlScrollRange range = {0, (int32_t)lastPageFirst};
            FrameSendMessage(bar, 79, &range, nullptr);
            FrameSendMessage(bar, 78, (void*)(intptr_t)first, nullptr);
        }
        last = first;
        for (float used = lines[first].height; last + 1 < count && used + lines[last + 1].height <= height; ++last)
            used += lines[last + 1].height;
    }
    if (!FrameIsValid(frameId))
        return;

    // 6. The windows around the shown lines and the caret's lines.
    auto window = [&](uint32_t a, uint32_t b) { return count ? Range{lines[a].start, lines[b].end} : Range{0, chars}; };
    // The lines from a that fit, walking forwards or backwards.
    auto fitFrom = [&](uint32_t a, bool forward) {
        uint32_t b = a;
        float used = lines[a].height;
        while (forward ? b + 1 < count && used + lines[b + 1].height <= height
                       : b > 0 && used + lines[b - 1].height <= height) {
            b = forward ? b + 1 : b - 1;
            used += lines[b].height;
        }
        return b;
    };
    if (count) {
        m_lineUp = window(first ? first - 1 : 0, first && last ? last - 1 : last);
        m_lineDown = window(first + 1 < count ? first + 1 : first, last + 1 < count ? last + 1 : last);
        m_pageUp = first ? window(fitFrom(first - 1, false), first - 1) : window(first, last);
        m_pageDown = last + 1 < count ? window(last + 1, fitFrom(last + 1, true)) : window(first, last);
        const uint32_t caretLine = LineOf(lines, m_cursorIndex);
        uint32_t a = caretLine, b = caretLine;
        float used = lines[caretLine].height;
        for (bool grew = true; grew;) {
            grew = false;
            if (a > 0 && used + lines[a - 1].height <= height)
                used += lines[--a].height, grew = true;
            if (b + 1 < count && used + lines[b + 1].height <= height)
                used += lines[++b].height, grew = true;
        }
        m_caretWindow = window(a, b);
        // The caret's lines as drawn: End stops before a newline or a wrapped line's spaces.
        auto drawnLine = [&](uint32_t i) { return Range{lines[i].start, lines[i].start + lines[i].drawn}; };
        m_currentLine = drawnLine(caretLine);
        m_prevLine = drawnLine(caretLine ? caretLine - 1 : caretLine);
        m_nextLine = drawnLine(caretLine + 1 < count ? caretLine + 1 : caretLine);
    } else {
        m_lineUp = m_lineDown = m_pageUp = m_pageDown = m_caretWindow = Range{0, 0};
        m_currentLine = m_prevLine = m_nextLine = Range{0, 0};
    }

    // 7. The shown text.
    m_displayedChars = window(first, last);
    ASSERTMSG(m_displayedChars.min <= chars, "m_displayedChars.min <= displayText.Count()");
    ASSERTMSG(m_displayedChars.max <= chars, "m_displayedChars.max <= displayText.Count()");
    if (m_displayedChars.max > chars || m_displayedChars.min > m_displayedChars.max)
        m_displayedChars = Range{0, 0};
    if ((paint->layers & (1u << LAYER_TEXT)) && m_displayedChars.max > m_displayedChars.min) {
        const float rect[4] = {left, 0, right, height};
        FrameSendTextMessage(frameId, 79, display + m_displayedChars.min, m_displayedChars.max - m_displayedChars.min,
                             rect, 0, 0, 0, nullptr, nullptr);
        if (!FrameIsValid(frameId))
            return;
    }

    // Where each shown line stands: its upper edge, from the top down.
    std::vector<float> tops;
    for (uint32_t i = first, n = 0; count && i <= last; ++i, ++n)
        tops.push_back(n ? tops[n - 1] - lines[i - 1].height : height);
    auto xAt = [&](const Line& l, uint32_t index) {
        const uint32_t end = l.start + l.drawn;
        return left + MeasureWidth(display + l.start, (index < end ? index : end) - l.start);
    };
    // A run of characters drawn as one rectangle per shown line.
    auto drawRun = [&](uint32_t a, uint32_t b, uint32_t kind, uint32_t value, uint32_t layer, float grow) {
        for (uint32_t i = first, n = 0; count && i <= last; ++i, ++n) {
            const Line& l = lines[i];
            const uint32_t s = a > l.start ? a : l.start, e = b < l.end ? b : l.end;
            if (s >= e && !(s == e && a < b && l.start == l.end && s == l.start))
                continue;
            float x0 = xAt(l, s), x1 = xAt(l, e);
            if (x1 <= x0)
                x1 = x0 + fontHeight / 4; // a selected newline still shows
            Command(frameId, kind, value, x0 + grow, tops[n] - l.height, x1 - grow, tops[n], layer);
        }
    };

    // 8. Selection and caret.
    const uint32_t selectionLayer = focus.blink ? LAYER_CARET : LAYER_SELECTION;
    if (focus.caret != focus.selectionEnd && (paint->layers & (1u << selectionLayer))) {
        const uint32_t a = focus.caret < focus.selectionEnd ? focus.caret : focus.selectionEnd;
        const uint32_t b = focus.caret < focus.selectionEnd ? focus.selectionEnd : focus.caret;
        drawRun(a, b, CTL_EDIT_KIND_SELECTION, 0, selectionLayer, 0);
    }
    const bool caretShown = count && Holds(m_displayedChars, focus.caret);
    const uint32_t caretLine = count ? LineOf(lines, focus.caret) : 0;
    const float caretX = count ? xAt(lines[caretLine], focus.caret) : left;
    float caretTop = height, caretBottom = height - fontHeight;
    if (caretShown && caretLine >= first && caretLine <= last) {
        caretTop = tops[caretLine - first];
        caretBottom = caretTop - lines[caretLine].height;
    }
    if (focus.showCaret && (caretShown || !count) && (paint->layers & (1u << LAYER_CARET)))
        Command(frameId, CTL_EDIT_KIND_CARET, 0, caretX - 1, caretBottom, caretX + 1, caretTop, LAYER_CARET);

    // 9. The input method's status and windows.
    if (m_imeStatusFlags) {
        if (paint->layers & (1u << LAYER_IME_STATUS)) {
            const float pixel16 = 16 * FramePixelSize();
            const float size = fontHeight > pixel16 ? fontHeight : pixel16;
            Command(frameId, CTL_EDIT_KIND_IME_STATUS, 0, client.left, client.top - size, client.left + size,
                    client.top, LAYER_IME_STATUS);
        }
        m_imeAnchor = FrameVec2{caretX, caretShown ? caretBottom : height};
        PlaceImeWindows();
    }

    // 10. Markers and clauses over the shown lines.
    if (paint->layers & (1u << LAYER_MARKS)) {
        ForEachColouredMarkerRun(chars, [&](uint32_t start, uint32_t end, uint32_t value) {
            drawRun(start, end, CTL_EDIT_KIND_MARKER + value, value, LAYER_MARKS, 0);
        });
        for (const CtlEditClause& clause : m_clauses)
            if (clause.start < clause.end)
                drawRun(clause.start, clause.end, CTL_EDIT_KIND_CLAUSE + clause.attribute, clause.attribute,
                        LAYER_MARKS, 1);
    }

    // 11. A click or a sideways move sets the column Up and Down keep.
    if (m_caretFromPointer) {
        m_targetX = caretX - left;
        m_caretFromPointer = 0;
    }
}

void CCtlEditMultiLine::SetCursorFromPoint(FrameVec2 point) {
    TArray<char16_t> scratch;
    const char16_t* display = DisplayText(&scratch);
    const uint32_t chars = StrLen(display);
    const uint32_t min = m_displayedChars.min < chars ? m_displayedChars.min : chars;
    const uint32_t max = m_displayedChars.max < chars ? m_displayedChars.max : chars;
    std::vector<Line> lines;
    LayOut(display + min, max > min ? max - min : 0, m_textRect.right - m_textRect.left, &lines);
    float lower = m_textRect.top;
    for (const Line& l : lines) {
        lower -= l.height;
        if (point.y < lower)
            continue;
        uint32_t drawable = l.end - l.start;
        if (drawable && display[min + l.end - 1] == u'\n')
            --drawable;
        const uint32_t at = NearestBoundary(display + min + l.start, drawable, point.x - m_textRect.left);
        m_cursorIndex = HintShown() ? 0 : min + l.start + at;
        m_caretFromPointer = 1;
        return;
    }
    if (lines.empty() && !chars) { // an empty edit: the caret can only go to its start
        m_cursorIndex = 0;
        m_caretFromPointer = 1;
    }
}

void CCtlEditMultiLine::MoveVertically(bool down) {
    TArray<char16_t> scratch;
    const char16_t* display = DisplayText(&scratch);
    const uint32_t chars = StrLen(display);
    if (!down && m_cursorIndex == 0)
        return; // at the first line with the caret at 0 the caret stays
    // The line to go to, from the whole text: the caret may stand outside the shown lines.
    std::vector<Line> lines;
    LayOut(display, chars, m_textRect.right - m_textRect.left, &lines);
    if (lines.empty())
        return;
    const uint32_t line = LineOf(lines, m_cursorIndex);
    const uint32_t target = down ? (line + 1 < lines.size() ? line + 1 : line) : (line ? line - 1 : line);
    if (target == line) {
        if (!down)
            m_cursorIndex = 0; // Up on the first line goes to its start
        else
            m_cursorIndex = lines[line].start + FitChars(lines[line], display, m_targetX);
    } else {
        m_cursorIndex = lines[target].start + FitChars(lines[target], display, m_targetX);
    }
    m_cursorIndex = m_cursorIndex > Length() ? Length() : m_cursorIndex;
    if (!Holds(m_displayedChars, m_cursorIndex)) {
        const Range step = down ? m_lineDown : m_lineUp;
        Show(Holds(step, m_cursorIndex) ? step : CaretWindow());
    }
}

bool CCtlEditMultiLine::OnKeyCommand(const FrameMsgKey* key) {
    if (key->modifiers & MOD_ALT)
        return true;
    const bool ctrl = key->modifiers & MOD_CTRL, shift = key->modifiers & MOD_SHIFT;
    switch (key->key) {
        case KEY_ENTER:
        case KEY_PAD_ENTER: {
            const FrameMsgKey newline = {u'\n', 0, 0};
            if (!OnCharacter(&newline))
                return false;
            FollowCaret();
            return Notify(CTL_EDIT_NOTIFY_ENTER);
        }
        case KEY_END:
            m_targetX = m_textRect.right - m_textRect.left;
            if (ctrl)
                m_cursorIndex = Length();
            else
                m_cursorIndex = m_currentLine.max;
            break;
        case KEY_HOME:
            m_targetX = 0;
            m_cursorIndex = ctrl ? 0 : m_currentLine.min;
            break;
        case KEY_PAGE_DOWN:
            m_cursorIndex = m_pageDown.min;
            m_displayedChars = m_pageDown;
            break;
        case KEY_PAGE_UP:
            if (!m_cursorIndex)
                return true;
            m_cursorIndex = m_pageUp.min;
            m_displayedChars = m_pageUp;
            break;
        case KEY_DOWN:
        case KEY_UP:
            MoveVertically(key->key == KEY_DOWN);
            break;
        default: {
            const uint32_t frameId = m_frameId;
            if (!CCtlEdit::OnKeyCommand(key))
                return false;
            if (!FrameIsValid(frameId))
                return false;
            FollowCaret();
            Redraw(true);
            return true;
        }
    }
    const uint32_t length = Length();
    m_cursorIndex = m_cursorIndex > length ? length : m_cursorIndex;
    if (key->key == KEY_END || key->key == KEY_HOME) {
        if (!Holds(m_displayedChars, m_cursorIndex))
            Show(Holds(m_lineDown, m_cursorIndex) ? m_lineDown : CaretWindow());
    }
    if (!shift)
        m_selectionIndex = m_cursorIndex;
    Redraw(true);
    HandSelectionToIme();
    return true;
}

void CCtlEditMultiLine::OnWheel(int32_t delta) {
    Show(delta < 0 ? m_lineDown : m_lineUp);
}

void CCtlEditMultiLine::OnChildNotify(const FrameMsgNotify* notify) {
    if (!notify || notify->childCode != CTL_EDIT_CHILD_SCROLL)
        return;
    switch (notify->notifyId) {
        case CTL_SCROLL_NOTIFY_LINE_FORWARD:
            Show(m_lineDown);
            break;
        case CTL_SCROLL_NOTIFY_LINE_BACK:
            Show(m_lineUp);
            break;
        case CTL_SCROLL_NOTIFY_PAGE_FORWARD:
            Show(m_pageDown);
            break;
        case CTL_SCROLL_NOTIFY_PAGE_BACK:
            Show(m_pageUp);
            break;
        case CTL_SCROLL_NOTIFY_POSITION: {
            const int32_t position = (int32_t)(intptr_t)notify->notifyData;
            ASSERTMSG(0 <= position, "0<=(int)msg.notifyData");
            if (position < 0)
                break;
            m_scrollLine = position;
            Redraw(true);
            break;
        }
        default:
            break;
    }
}

} // namespace

CCtlEdit* CtlEditMultiLineNew(uint32_t frameId) {
    return new CCtlEditMultiLine(frameId);
}

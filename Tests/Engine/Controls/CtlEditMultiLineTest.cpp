// The multi-line edit: the window of shown lines and its scroll bar, the vertical keys
// and the column they keep, the bar's notifications, the wheel, clicks on lines, and
// texts longer than one layout holds.
#include "Tests/Engine/Controls/CtlEditFixture.h"
#include "Tests/Support/TestSupport.h"

#include <string>

namespace CtlEditMultiLineTestLocal {

namespace {

enum : uint32_t {
    K_ENTER = 20,
    K_END = 23,
    K_HOME = 24,
    K_PAGE_DOWN = 26,
    K_PAGE_UP = 27,
    K_DOWN = 28,
    K_RIGHT = 30,
    K_UP = 31,
    CTRL = 0x2,
};

class CtlEditMultiLineTest : public CtlEditTest {
protected:
    // A multi-line edit showing `shown` lines of the font.
    uint32_t MakeMulti(uint32_t styles, float shownLines) {
        m_edit = Place<1>("multi", m_dialog, CTL_EDIT_STYLE_MULTILINE | styles, 10, 10, 400, 1);
        m_font = FrameGetFontHeight(m_edit);
        const FrameRect border = FrameGetBorder(m_edit);
        FrameMove(m_edit, FrameVec2{10, 10}, FrameVec2{400, shownLines * m_font + border.bottom + border.top});
        FrameLayoutPass();
        m_notes.clear();
        return m_edit;
    }
    uint32_t Bar() const { return FrameGetChild(m_edit, CTL_EDIT_CHILD_SCROLL); }
    int32_t BarWord(uint32_t msgId) const {
        int32_t value = -1;
        FrameSendMessage(Bar(), msgId, nullptr, &value);
        return value;
    }
    CtlScrollRange BarRange() const {
        CtlScrollRange range = {-1, -1};
        FrameSendMessage(Bar(), 74, nullptr, &range);
        return range;
    }
    // The text the last paint showed.
    std::u16string Shown() {
        CtlEditSpy::s_texts.clear();
        Paint();
        return CtlEditSpy::s_texts.empty() ? u"" : CtlEditSpy::s_texts.back().first;
    }
    void BarNotify(uint32_t notifyId, intptr_t data = 0) { FrameNotifyParent(Bar(), notifyId, (void*)data, nullptr); }
    std::u16string FullText() const {
        std::u16string out(CtlEditGetTextLength(m_edit) + 1, u'\0');
        CtlEditGetText(m_edit, out.data(), (uint32_t)out.size());
        out.resize(out.size() - 1);
        return out;
    }
    // Lines "L0".."L(n-1)", one per text line.
    static std::u16string Numbered(uint32_t n) {
        std::u16string text;
        for (uint32_t i = 0; i < n; ++i) {
            const std::string line = "L" + std::to_string(i);
            text += std::u16string(line.begin(), line.end());
            if (i + 1 < n)
                text += u'\n';
        }
        return text;
    }
    float m_font = 0;
};

TEST_F(CtlEditMultiLineTest, ATextThatFitsFillsTheBarsTrack) {
    MakeMulti(0, 6);
    Prepare(u"one\ntwo\nthree", 0, 0);
    EXPECT_EQ(Shown(), u"one\ntwo\nthree");
    EXPECT_EQ(BarWord(72), 3);
    EXPECT_EQ(BarRange().min, 0);
    EXPECT_EQ(BarRange().max, 2);
    EXPECT_EQ(BarWord(73), 0);
}

TEST_F(CtlEditMultiLineTest, ALongerTextShowsAWindowAndTheBarCountsItsFirstLines) {
    MakeMulti(0, 3);
    Prepare(Numbered(10).c_str(), 0, 0);
    EXPECT_EQ(Shown(), u"L0\nL1\nL2\n");
    EXPECT_EQ(BarWord(72), 1);
    EXPECT_EQ(BarRange().max, 7); // the last page starts at line 7
}

TEST_F(CtlEditMultiLineTest, SettingTheTextPutsTheCaretAtTheStartUnlikeTheSingleLine) {
    MakeMulti(0, 3);
    CtlEditSetText(m_edit, u"abc\ndef");
    EXPECT_EQ(Sel(), std::make_pair(0u, 0u));
    MakeEdit(0);
    CtlEditSetText(m_edit, u"abc");
    EXPECT_EQ(Sel(), std::make_pair(3u, 3u));
}

TEST_F(CtlEditMultiLineTest, DownOnTheLastShownLineMovesTheWindowAndKeepsTheColumn) {
    MakeMulti(0, 3);
    // Line 1 is shorter than the column; the column comes back on line 2 and 3.
    Prepare(u"abcdefgh\nab\nabcdefgh\nabcdefgh\nabcdefgh", 4, 4);
    Paint();
    Press(K_RIGHT); // column 5 becomes the kept column at the next paint
    Paint();
    Press(K_DOWN);
    EXPECT_EQ(Sel().first, 9u + 2u); // end of the short line
    Paint();
    Press(K_DOWN);
    EXPECT_EQ(Sel().first, 12u + 5u);
    EXPECT_EQ(Shown(), u"abcdefgh\nab\nabcdefgh\n");
    Press(K_DOWN); // off the shown lines: the window moves one line
    EXPECT_EQ(Sel().first, 21u + 5u);
    EXPECT_EQ(Shown(), u"ab\nabcdefgh\nabcdefgh\n");
    Press(K_UP);
    Press(K_UP);
    Press(K_UP);
    EXPECT_EQ(Sel().first, 5u);
    EXPECT_EQ(Shown(), u"abcdefgh\nab\nabcdefgh\n");
}

TEST_F(CtlEditMultiLineTest, PagesAtTheEndsOfTheText) {
    MakeMulti(0, 3);
    Prepare(Numbered(8).c_str(), 0, 0);
    EXPECT_EQ(Shown(), u"L0\nL1\nL2\n");
    Press(K_PAGE_UP); // the caret is at 0: nothing
    EXPECT_EQ(Sel().first, 0u);
    EXPECT_EQ(Shown(), u"L0\nL1\nL2\n");
    Press(K_PAGE_DOWN);
    EXPECT_EQ(Sel().first, 9u);
    EXPECT_EQ(Shown(), u"L3\nL4\nL5\n");
    Press(K_PAGE_DOWN);
    EXPECT_EQ(Shown(), u"L5\nL6\nL7"); // the last page, not beyond it
    Press(K_PAGE_DOWN);
    EXPECT_EQ(Shown(), u"L5\nL6\nL7");
    Press(K_PAGE_UP);
    EXPECT_EQ(Shown(), u"L2\nL3\nL4\n");
}

TEST_F(CtlEditMultiLineTest, EnterInsertsANewlineUnlessRefusedAndAlwaysNotifies) {
    struct Case {
        uint32_t styles;
        const char16_t* text;
    } cases[] = {
        {0, u"ab\ncd"},
        {CTL_EDIT_STYLE_NO_NEWLINE, u"abcd"},
    };
    for (const Case& c : cases) {
        MakeMulti(c.styles, 3);
        Prepare(u"abcd", 2, 2);
        Press(K_ENTER);
        EXPECT_EQ(Text(), c.text);
        const std::vector<uint32_t> inserted = {CTL_EDIT_NOTIFY_CHANGE, CTL_EDIT_NOTIFY_ENTER};
        const std::vector<uint32_t> refused = {CTL_EDIT_NOTIFY_ENTER};
        EXPECT_EQ(NoteIds(), c.styles ? refused : inserted);
        FrameDestroy(m_edit);
    }
}

TEST_F(CtlEditMultiLineTest, EndAndHomeWithAndWithoutCtrl) {
    MakeMulti(0, 3);
    const std::u16string text = u"first\nsecond line\nthird";
    struct Case {
        uint32_t key, modifiers, from, to;
    } cases[] = {
        {K_END, 0, 8, 17},    // end of "second line", before its newline
        {K_END, CTRL, 8, 23}, // end of the text
        {K_HOME, 0, 8, 6},    // start of the line
        {K_HOME, CTRL, 8, 0}, // start of the text
        {K_END, 0, 20, 23},
    };
    for (const Case& c : cases) {
        Prepare(text.c_str(), c.from, c.from);
        Paint();
        Press(c.key, c.modifiers);
        EXPECT_EQ(Sel(), std::make_pair(c.to, c.to)) << c.key << " " << c.modifiers << " " << c.from;
    }
}

TEST_F(CtlEditMultiLineTest, UpOnTheFirstLineAtTheStartStays) {
    MakeMulti(0, 3);
    Prepare(u"abc\ndef", 0, 0);
    Paint();
    Press(K_UP);
    EXPECT_EQ(Sel(), std::make_pair(0u, 0u));
    EXPECT_EQ(Shown(), u"abc\ndef");
}

TEST_F(CtlEditMultiLineTest, BarNotificationsMoveTheWindowAndThePositionSetsTheFirstLine) {
    MakeMulti(0, 3);
    Prepare(Numbered(10).c_str(), 0, 0);
    Paint();
    struct Step {
        uint32_t notifyId;
        intptr_t data;
        const char16_t* shown;
    } steps[] = {
        {CTL_SCROLL_NOTIFY_LINE_BACK, 0, u"L0\nL1\nL2\n"}, // already at the top
        {CTL_SCROLL_NOTIFY_LINE_FORWARD, 0, u"L1\nL2\nL3\n"},
        {CTL_SCROLL_NOTIFY_PAGE_FORWARD, 0, u"L4\nL5\nL6\n"},
        {CTL_SCROLL_NOTIFY_PAGE_BACK, 0, u"L1\nL2\nL3\n"},
        {CTL_SCROLL_NOTIFY_LINE_BACK, 0, u"L0\nL1\nL2\n"},
        {CTL_SCROLL_NOTIFY_POSITION, 6, u"L6\nL7\nL8\n"},
        {CTL_SCROLL_NOTIFY_POSITION, 40, u"L7\nL8\nL9"}, // never beyond the last page
    };
    for (const Step& s : steps) {
        BarNotify(s.notifyId, s.data);
        EXPECT_EQ(Shown(), s.shown) << s.notifyId << " " << s.data;
    }
    EXPECT_EQ(BarWord(73), 7);
}

TEST_F(CtlEditMultiLineTest, TheWheelScrollsByLines) {
    MakeMulti(0, 3);
    Prepare(Numbered(6).c_str(), 0, 0);
    Paint();
    FrameMsgMouse down = {(uint32_t)-120, 0, {0, 0}, 1, 0, 0};
    CtlEditSystemMessage(m_edit, FRAME_MSG_MOUSE_WHEEL, &down, nullptr);
    EXPECT_EQ(Shown(), u"L1\nL2\nL3\n");
    FrameMsgMouse up = {120, 0, {0, 0}, 1, 0, 0};
    CtlEditSystemMessage(m_edit, FRAME_MSG_MOUSE_WHEEL, &up, nullptr);
    EXPECT_EQ(Shown(), u"L0\nL1\nL2\n");
}

TEST_F(CtlEditMultiLineTest, AClickOnALinePlacesTheCaretAndBelowEveryLineChangesNothing) {
    MakeMulti(0, 4);
    const std::u16string text = u"abcdef\nabcdef";
    FrameSetFocus(m_edit); // gaining the focus by the first click would select everything
    Prepare(text.c_str(), 0, 0);
    Paint();
    const float h = 4 * m_font;
    const float w3 = Width(text, 3), w4 = Width(text, 4);
    struct Case {
        float x, y;
        uint32_t caret;
    } cases[] = {
        {w3 + (w4 - w3) * 0.2f, h - m_font / 2, 3},        // first line, nearer the left boundary
        {w3 + (w4 - w3) * 0.8f, h - m_font * 1.5f, 7 + 4}, // second line, nearer the right one
        {1000, h - m_font * 1.5f, 13},                     // right of the text: the line's end
        {w3 + (w4 - w3) * 0.2f, h - m_font * 3.5f, 13},    // below every line: unchanged
    };
    for (const Case& c : cases) {
        FrameMsgMouse press = {0, 0, {c.x, c.y}, 1, 1, 0};
        CtlEditSystemMessage(m_edit, FRAME_MSG_MOUSE_DOWN, &press, nullptr);
        EXPECT_EQ(Sel().first, c.caret) << c.x << " " << c.y;
    }
}

TEST_F(CtlEditMultiLineTest, AThousandAndFiveHundredLinesCanBeScrolledToAndEdited) {
    MakeMulti(0, 3);
    const std::u16string text = Numbered(1500);
    Prepare(text.c_str(), 0, 0);
    Paint();
    BarNotify(CTL_SCROLL_NOTIFY_POSITION, 1499);
    EXPECT_EQ(Shown(), u"L1497\nL1498\nL1499");
    EXPECT_EQ(BarRange().max, 1497);

    const uint32_t line1400 = (uint32_t)text.find(u"L1400");
    CtlEditSetSelection(m_edit, line1400, line1400);
    Press(K_RIGHT); // a move the single-line keys make brings the caret's line into view
    EXPECT_EQ(Sel().first, line1400 + 1);
    const std::u16string shown = Shown();
    EXPECT_NE(shown.find(u"L1400"), std::u16string::npos) << std::string(shown.begin(), shown.end());
    Type(u"X");
    EXPECT_EQ(FullText().substr(line1400, 6), u"LX1400");
    const std::vector<CtlEditDrawn> carets = OfKind(Paint(), CTL_EDIT_KIND_CARET);
    EXPECT_EQ(carets.size(), 1u); // the caret is drawn on its shown line
}

} // namespace

} // namespace CtlEditMultiLineTestLocal

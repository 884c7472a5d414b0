// The edit control: the filter, the limits, the key commands, the clipboard, set text and
// focus, painting and the pointer, the input method's messages and the Caps Lock
// indicator.
#include "Tests/Engine/Controls/CtlEditFixture.h"
#include "Tests/Support/TestSupport.h"

#include "Engine/Event/Event.h"
#include "Platform/Window/PlatWindow.h"

#include <cmath>

namespace CtlEditTestLocal {

namespace {

// The tests drive the edit through system messages and its public calls, then compare its text,
// its caret and anchor, the notifications the dialog received, and the draws and input-method
// calls recorded in the statics of CtlEditSpy. A typical test makes an edit, calls Prepare, acts,
// and compares; MakeEdit and Prepare empty the notes, so a list of notes holds only what came
// after them. The draws and input-method calls are emptied separately, just before the step under
// test. Scroll offset and input-method rectangle are read after Paint, because painting is what
// brings them up to date.
enum : uint32_t {
    K_CAPS = 5,
    K_ESC = 9,
    K_BACK = 18,
    K_DEL = 19,
    K_ENTER = 20,
    K_TAB = 22,
    K_END = 23,
    K_HOME = 24,
    K_LEFT = 29,
    K_RIGHT = 30,
    K_PAD_ENTER = 105,
    ALT = 0x1,
    CTRL = 0x2,
    SHIFT = 0x4,
};

// Replaces each character from 0x80 up by a question mark so failures print readably. Two
// different non-ASCII texts of equal length therefore compare equal: 0x4E00 and 0xAC00 both give
// "?". Use it only where the expected text is ASCII.
std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out += c < 0x80 ? (char)c : '?';
    return out;
}

// ---- the filter ---------------------------------------------------------------------------------------

TEST(CtlEditFilter, StylesCharactersAndNeighbours) {
    // c is the character offered, prev and next are its neighbours, with 0 standing for the edge
    // of the text. An expected 0 means the character is dropped, not replaced.
    struct Case {
        uint32_t styles;
        char16_t c, prev, next, expected;
    };
    // ALPHA is joined in because the class query reports MULTIWORD that comes with neither ALPHA
    // nor NUMERIC. The letters class alone refuses characters such as '-', so these rows show that
    // MULTIWORD lets a space through it, but only between two characters that are not spaces.
    const uint32_t multiword = CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_ALPHA;
    const Case cases[] = {
        {0, 7, u'a', 0, u' '},                       // control characters become a space
        {0, 127, 0, 0, u' '},                        //
        {0, 10, 0, 0, u' '},                         // newline only in multi-line edits
        {CTL_EDIT_STYLE_MULTILINE, 10, u'a', 0, 10}, //
        {CTL_EDIT_STYLE_MULTILINE | CTL_EDIT_STYLE_NO_NEWLINE, 10, u'a', 0, 0},
        {CTL_EDIT_STYLE_LOWERCASE, u'Q', 0, 0, u'q'},        //
        {CTL_EDIT_STYLE_UPPERCASE, u'q', 0, 0, u'Q'},        //
        {CTL_EDIT_STYLE_UPPERCASE, 0xE9, 0, 0, 0xE9},        // only ASCII letters change case
        {0xC000, u'q', 0, 0, u'Q'},                          // capitalised at the start
        {0xC000, u'q', u' ', 0, u'Q'},                       // after a space
        {0xC000, u'q', u'\t', 0, u'Q'},                      // after 9-13
        {0xC000, u'Q', u'x', 0, u'q'},                       // inside a word
        {CTL_EDIT_STYLE_NO_WHITESPACE, u' ', u'a', u'b', 0}, //
        {CTL_EDIT_STYLE_NO_WHITESPACE, u'a', 0, 0, u'a'},    //
        {multiword, u' ', 0, u'b', 0},                       // at the start
        {multiword, u' ', u' ', u'b', 0},                    // after a space
        {multiword, u' ', u'a', u' ', 0},                    // before a space
        {multiword, u' ', u'a', u'b', u' '},                 // one space between words stays
        {CTL_EDIT_STYLE_MULTIWORD, u' ', u'a', u'b', u' '},  // kept without a character class
        {CTL_EDIT_STYLE_MULTIWORD, 9, u'a', u'b', u' '},     // control characters are spaces first
        {CTL_EDIT_STYLE_ALPHA, u'z', 0, 0, u'z'},            //
        {CTL_EDIT_STYLE_ALPHA, 0x4E00, 0, 0, 0x4E00},        // CJK
        {CTL_EDIT_STYLE_ALPHA, 0xAC00, 0, 0, 0xAC00},        // Hangul
        {CTL_EDIT_STYLE_ALPHA, u'5', 0, 0, 0},               //
        {CTL_EDIT_STYLE_ALPHA, u'-', 0, 0, 0},               //
        {CTL_EDIT_STYLE_NUMERIC, u'0', 0, 0, u'0'},          //
        {CTL_EDIT_STYLE_NUMERIC, u'9', 0, 0, u'9'},          //
        {CTL_EDIT_STYLE_NUMERIC, u'a', 0, 0, 0},             //
        {CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC, u'7', 0, 0, u'7'},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, CtlEditFilter(c.c, c.prev, c.next, c.styles))
            << std::hex << "styles " << c.styles << " char " << (unsigned)c.c << " prev " << (unsigned)c.prev;
}

// Adds nothing to the fixture; it gives these tests a suite name apart from the input-method and
// multi-line suites, which derive from the same base.
class CtlEditBasicsTest : public CtlEditTest {};

TEST_F(CtlEditBasicsTest, TypingAppliesTheStyles) {
    struct Case {
        uint32_t styles;
        std::u16string typed, expected;
    };
    // In the second row the leading spaces have no character before them and are dropped, and of
    // the two spaces after "a" the second follows a space and is dropped. The last space stays,
    // since while typing nothing stands after it yet: "  a  b1 " becomes "a b1 ".
    const Case cases[] = {
        {0xC000, u"hELLO wORLD", u"Hello World"},
        {CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC, u"  a  b1 ", u"a b1 "},
        {CTL_EDIT_STYLE_NUMERIC, u"a1b2", u"12"},
        {CTL_EDIT_STYLE_NO_WHITESPACE, u"a b\tc", u"abc"},
        {0, u"a\tb", u"a b"},
    };
    for (const Case& c : cases) {
        MakeEdit(c.styles);
        Type(c.typed);
        char16_t raw[64] = {};
        // Reads the stored text directly, because Text() hides one trailing space of a MULTIWORD
        // edit and the second row would come back as "a b1".
        StrCopy(raw, Edit()->m_text.Data(), 64);
        EXPECT_EQ(Narrow(c.expected), Narrow(raw)) << std::hex << c.styles;
        FrameDestroy(m_edit);
    }
}

// ---- limits ------------------------------------------------------------------------------------------------

TEST_F(CtlEditBasicsTest, AMaximumOfSixAdmitsFiveCharacters) {
    MakeEdit(0);
    // The maximum counts the terminating zero, so 6 leaves room for five characters.
    CtlSendMsg74Value(m_edit, 6);
    Type(u"abcdefgh");
    EXPECT_EQ("abcde", Narrow(Text()));
    EXPECT_EQ(5u, CtlEditGetTextLength(m_edit));
}

TEST_F(CtlEditBasicsTest, LoweringTheMaximumCutsTheTextAndClampsCaretAndAnchor) {
    MakeEdit(0);
    // Caret and anchor both lie beyond the cut. A maximum of 4 keeps three characters, so 7 and 8
    // both come down to 3, the end of the new text.
    Prepare(u"abcdefgh", 7, 8);
    CtlSendMsg74Value(m_edit, 4);
    EXPECT_EQ("abc", Narrow(Text()));
    EXPECT_EQ(std::make_pair(3u, 3u), Sel());
    EXPECT_TRUE(NoteIds().empty()); // set by message: no notification
}

TEST_F(CtlEditBasicsTest, PastingMoreThanTheRoomKeepsWhatFits) {
    MakeEdit(0);
    // A maximum of 8 holds seven characters. Replacing "XY" leaves "abc", which gives room for
    // four, so "1234" goes in at 2 and the caret lands at 2 + 4 = 6. The room is counted after the
    // selection is removed; before it, only two characters would have fitted.
    CtlSendMsg74Value(m_edit, 8);
    Prepare(u"abXYc", 2, 4); // "XY" selected: the paste replaces it
    PlatClipboardSetText(u"123456789", 9);
    Press(86, CTRL);
    EXPECT_EQ("ab1234c", Narrow(Text()));
    EXPECT_EQ(std::make_pair(6u, 6u), Sel());
    EXPECT_EQ(std::vector<uint32_t>{CTL_EDIT_NOTIFY_CHANGE}, NoteIds());
}

TEST_F(CtlEditBasicsTest, MultiwordCollapsesPastedWhitespaceAndHidesOneTrailingSpace) {
    MakeEdit(CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_ALPHA);
    // The leading run is dropped, the tab counts as a space, and the run in the middle shrinks to
    // one space. The run at the end also leaves one, which stays in the stored text but is left
    // out of both the text and the length handed to callers.
    PlatClipboardSetText(u"  ab \t  cd  ", 12);
    Press(86, CTRL);
    EXPECT_EQ("ab cd ", Narrow(Edit()->m_text.Data()));
    EXPECT_EQ("ab cd", Narrow(Text()));
    EXPECT_EQ(5u, CtlEditGetTextLength(m_edit));
    // The copy ends where the buffer does; only a last character it holds is dropped.
    char16_t small[4] = {u'x', u'x', u'x', u'x'};
    CtlEditGetText(m_edit, small, 4);
    EXPECT_EQ("ab", Narrow(small)); // "ab " without its space
    char16_t one[2] = {u'x', u'x'};
    // A buffer of one character has room for the terminator alone. The 'x' behind it must survive,
    // which shows that nothing is written past the given size.
    CtlEditGetText(m_edit, one, 1);
    EXPECT_EQ(0, one[0]);
    EXPECT_EQ(u'x', one[1]);
}

TEST_F(CtlEditBasicsTest, RefusedMaximumAndSelectionKeepTheState) {
    MakeEdit(0);
    Prepare(u"abc", 1, 2);
    std::vector<std::string> reports;
    // The hook is a plain function pointer, so its lambda cannot capture the local vector and
    // reaches it through this static pointer. The pointer has to be set before the hook is
    // installed, and the old hook put back before the vector goes out of scope.
    static std::vector<std::string>* s_reports;
    s_reports = &reports;
    ErrAssertHook old = ErrSetAssertHook([](const char* expression, const char*, unsigned) {
        s_reports->push_back(expression);
        return true;
    });
    // Three refusals in a row: a maximum of zero, a caret of 4 and an anchor of 9. The text "abc"
    // counts four with its terminator, so 3 is the highest index allowed. Each refused selection
    // also carries one valid index, which must not be taken over alone.
    CtlSendMsg74Value(m_edit, 0);
    CtlEditSetSelection(m_edit, 4, 0);
    CtlEditSetSelection(m_edit, 0, 9);
    ErrSetAssertHook(old);
    EXPECT_EQ((std::vector<std::string>{"charCount >= 1", "selection.cursorIndex < m_text.Count()",
                                        "selection.selectionTermIndex < m_text.Count()"}),
              reports);
    EXPECT_EQ(std::make_pair(1u, 2u), Sel());
    // The eight characters replace the selected "b", giving ten in all. A maximum lowered by the
    // refused message would have cut them short.
    Type(u"defghijk");
    EXPECT_EQ("adefghijkc", Narrow(Text())); // the maximum stayed as it was
}

// ---- keys ---------------------------------------------------------------------------------------------------

TEST_F(CtlEditBasicsTest, KeyCommandsOverCaretAnchorAndText) {
    // The caret comes before the anchor in both pairs, so 1, 3 is a selection whose caret is at
    // its left end. notes lists the notifications in the order they must arrive.
    struct Case {
        const char* name;
        const char16_t* text;
        uint32_t caret, anchor, key, modifiers;
        const char16_t* expected;
        uint32_t expectedCaret, expectedAnchor;
        std::vector<uint32_t> notes;
    };
    const std::vector<uint32_t> change = {CTL_EDIT_NOTIFY_CHANGE}, none = {};
    // Backspace at 0 and delete at the end notify a change although the text stays the same. A
    // plain arrow key on a selection goes to the edge on its side without a further step: left
    // takes 3, 1 to 1, 1. Ctrl moves by word starts, in "one two  three" from 11 to 9 and from
    // there to 4. With Alt held, neither backspace nor Ctrl+A has an effect.
    const Case cases[] = {
        {"backspace at 0", u"abc", 0, 0, K_BACK, 0, u"abc", 0, 0, change},
        {"backspace", u"abc", 2, 2, K_BACK, 0, u"ac", 1, 1, change},
        {"backspace selection", u"abcd", 1, 3, K_BACK, 0, u"ad", 1, 1, change},
        {"delete at the end", u"abc", 3, 3, K_DEL, 0, u"abc", 3, 3, change},
        {"delete", u"abc", 0, 0, K_DEL, 0, u"bc", 0, 0, change},
        {"delete selection", u"abcd", 3, 1, K_DEL, 0, u"ad", 1, 1, change},
        {"home", u"abc", 2, 2, K_HOME, 0, u"abc", 0, 0, none},
        {"shift home", u"abc", 2, 2, K_HOME, SHIFT, u"abc", 0, 2, none},
        {"end", u"abc", 1, 0, K_END, 0, u"abc", 3, 3, none},
        {"shift end", u"abc", 1, 1, K_END, SHIFT, u"abc", 3, 1, none},
        {"left", u"abc", 2, 2, K_LEFT, 0, u"abc", 1, 1, none},
        {"left at 0", u"abc", 0, 0, K_LEFT, 0, u"abc", 0, 0, none},
        {"left collapses a selection", u"abcd", 3, 1, K_LEFT, 0, u"abcd", 1, 1, none},
        {"shift left extends", u"abcd", 3, 1, K_LEFT, SHIFT, u"abcd", 2, 1, none},
        {"right", u"abc", 1, 1, K_RIGHT, 0, u"abc", 2, 2, none},
        {"right at the end", u"abc", 3, 3, K_RIGHT, 0, u"abc", 3, 3, none},
        {"right collapses a selection", u"abcd", 1, 3, K_RIGHT, 0, u"abcd", 3, 3, none},
        {"shift right extends", u"abcd", 1, 1, K_RIGHT, SHIFT, u"abcd", 2, 1, none},
        {"ctrl left", u"one two  three", 11, 11, K_LEFT, CTRL, u"one two  three", 9, 9, none},
        {"ctrl left over spaces", u"one two  three", 9, 9, K_LEFT, CTRL, u"one two  three", 4, 4, none},
        {"ctrl left at 0", u"one two", 0, 0, K_LEFT, CTRL, u"one two", 0, 0, none},
        {"ctrl shift left", u"one two", 7, 7, K_LEFT, CTRL | SHIFT, u"one two", 4, 7, none},
        {"ctrl right", u"one two  three", 1, 1, K_RIGHT, CTRL, u"one two  three", 4, 4, none},
        {"ctrl right to the end", u"one two", 5, 5, K_RIGHT, CTRL, u"one two", 7, 7, none},
        {"ctrl right at the end", u"one", 3, 3, K_RIGHT, CTRL, u"one", 3, 3, none},
        {"ctrl a", u"abc", 1, 1, 65, CTRL, u"abc", 3, 0, none},
        {"a without ctrl", u"abc", 1, 1, 65, 0, u"abc", 1, 1, none},
        {"alt backspace", u"abc", 2, 2, K_BACK, ALT, u"abc", 2, 2, none},
        {"alt ctrl a", u"abc", 1, 1, 65, ALT | CTRL, u"abc", 1, 1, none},
        {"escape", u"abc", 1, 1, K_ESC, 0, u"abc", 1, 1, {CTL_EDIT_NOTIFY_ESCAPE}},
        {"enter", u"abc", 1, 1, K_ENTER, 0, u"abc", 1, 1, {CTL_EDIT_NOTIFY_ENTER}},
        {"keypad enter", u"abc", 1, 1, K_PAD_ENTER, 0, u"abc", 1, 1, {CTL_EDIT_NOTIFY_ENTER}},
        {"tab", u"abc", 1, 1, K_TAB, 0, u"abc", 1, 1, {CTL_EDIT_NOTIFY_TAB}},
        {"ctrl x", u"abcd", 1, 3, 88, CTRL, u"ad", 1, 1, change},
        {"ctrl c", u"abcd", 1, 3, 67, CTRL, u"abcd", 1, 3, none},
    };
    // One edit serves all the rows. Prepare sets text, caret and anchor afresh and empties the
    // notes, so no row depends on what the one before left in the edit.
    MakeEdit(0);
    for (const Case& c : cases) {
        Prepare(c.text, c.caret, c.anchor);
        Press(c.key, c.modifiers);
        EXPECT_EQ(Narrow(c.expected), Narrow(Text())) << c.name;
        EXPECT_EQ(std::make_pair(c.expectedCaret, c.expectedAnchor), Sel()) << c.name;
        EXPECT_EQ(c.notes, NoteIds()) << c.name;
    }
}

TEST_F(CtlEditBasicsTest, CopyCutAndPasteThroughTheKeys) {
    MakeEdit(0);
    // The selection from 6 to 11 is "world", hence the clipboard length of 5. The second Prepare
    // changes the edit's text but not the clipboard, so the paste still brings "world".
    Prepare(u"hello world", 6, 11);
    Press(67, CTRL);
    EXPECT_EQ(5u, PlatClipboardGetLength());
    Prepare(u"abc", 3, 3);
    Press(86, CTRL);
    EXPECT_EQ("abcworld", Narrow(Text()));
    Prepare(u"abcworld", 0, 3);
    Press(88, CTRL);
    EXPECT_EQ("world", Narrow(Text()));
    char16_t clip[16] = {};
    // One less than the buffer is passed, which keeps the last element of the zeroed buffer as a
    // terminator whatever the clipboard holds.
    PlatClipboardGetText(clip, 15);
    EXPECT_EQ("abc", Narrow(clip));
}

// ---- the clipboard -------------------------------------------------------------------------------------------

TEST_F(CtlEditBasicsTest, PasswordCopiesAndCutsNothingButAcceptsPaste) {
    MakeEdit(CTL_EDIT_STYLE_PASSWORD);
    // The clipboard is filled first, so that a refused copy can be told from one that ran: it must
    // still hold "keep" after both keys. The refused cut must also leave "secret" in the edit.
    PlatClipboardSetText(u"keep", 4);
    Prepare(u"secret", 0, 6);
    Press(67, CTRL);
    Press(88, CTRL);
    char16_t clip[16] = {};
    PlatClipboardGetText(clip, 15);
    EXPECT_EQ("keep", Narrow(clip));
    EXPECT_EQ("secret", Narrow(Text()));
    // The selection from 0 to 6 is still in place after the refused copy and cut, so the paste
    // replaces the whole text.
    Press(86, CTRL);
    EXPECT_EQ("keep", Narrow(Text()));
}

TEST_F(CtlEditBasicsTest, CopyOnAnEmptyEditWithAHintCopiesTheHint) {
    MakeEdit(0);
    CtlSendMsg76Value(m_edit, (uintptr_t)Coded(STR_PLAIN));
    // The hint is handed over as a coded string. Pumping until idle lets its decoding finish
    // before the test asks whether it is shown and reads the decoded text.
    ASSERT_TRUE(PumpIdle());
    ASSERT_TRUE(Edit()->HintShown());
    Press(67, CTRL);
    char16_t clip[128] = {};
    const unsigned n = PlatClipboardGetText(clip, 127);
    EXPECT_EQ(std::u16string(Edit()->m_hint.Decoded()), std::u16string(clip, n));
    // Without this check, an empty hint and an empty clipboard would also compare equal.
    EXPECT_GT(n, 0u);
}

TEST_F(CtlEditBasicsTest, NoPasteAndReadOnlyRefusePaste) {
    PlatClipboardSetText(u"xyz", 3);
    // The style value also picks the way of refusing: the first edit has NO_PASTE, the second has
    // no style and is made read-only by message 75. Both still take the text that Prepare sets,
    // since only the user's paste is refused.
    for (uint32_t styles : {(uint32_t)CTL_EDIT_STYLE_NO_PASTE, 0u}) {
        MakeEdit(styles);
        if (!styles)
            CtlSendMsg75Value(m_edit, 1);
        Prepare(u"ab", 2, 2);
        Press(86, CTRL);
        EXPECT_EQ("ab", Narrow(Text())) << styles;
        EXPECT_TRUE(NoteIds().empty());
        // Refusing pastes by style does not make an edit read-only, so the query answers 0 for the
        // first edit and 1 for the second.
        EXPECT_EQ(styles ? 0u : 1u, CtlEditIsReadOnly(m_edit));
        FrameDestroy(m_edit);
    }
}

// ---- set text and focus ------------------------------------------------------------------------------------------

TEST_F(CtlEditBasicsTest, SetTextPutsTheCaretAtTheEndAndSendsNoNotification) {
    MakeEdit(CTL_EDIT_STYLE_NUMERIC);
    // The caret goes to the end of the filtered text, not of the text passed in: six characters
    // are given, four remain, and the caret is at 4.
    CtlEditSetText(m_edit, u"12ab34");
    EXPECT_EQ("1234", Narrow(Text())); // what is set is filtered like what is pasted
    EXPECT_EQ(std::make_pair(4u, 4u), Sel());
    EXPECT_TRUE(NoteIds().empty());
}

TEST_F(CtlEditBasicsTest, AParentThatDestroysTheEditInItsHandlerLeavesItAlone) {
    struct Case {
        uint32_t notifyId;
        std::function<void()> act;
    };
    // Each row names a notification and an action that raises it. Backspace works on an empty edit
    // because it notifies a change even when it deletes nothing.
    const Case cases[] = {
        {CTL_EDIT_NOTIFY_ENTER, [this] { Press(K_ENTER); }},
        {CTL_EDIT_NOTIFY_CHANGE, [this] { Type(u"x"); }},
        {CTL_EDIT_NOTIFY_CHANGE, [this] { Press(K_BACK); }},
        {CTL_EDIT_NOTIFY_CHANGE,
         [this] {
             PlatClipboardSetText(u"p", 1);
             Press(86, CTRL);
         }},
        {CTL_EDIT_NOTIFY_FOCUS_GAINED, [this] { FrameSetFocus(m_edit); }},
    };
    for (const Case& c : cases) {
        // With the input method enabled, focus and typing also run the edit's calls to the
        // platform, so a destroyed edit would be touched there too.
        MakeEdit(CTL_EDIT_STYLE_ENABLE_IME);
        const uint32_t edit = m_edit;
        // The handler destroys the edit while the edit is still inside the message that notified,
        // so after a notification the edit may not use its record again. The lambda holds c by
        // reference, which works because the handler is cleared before the row ends.
        m_onNote = [&c, edit](const FrameMsgNotify* n) {
            if (n->notifyId == c.notifyId)
                FrameDestroy(edit);
        };
        c.act();
        EXPECT_FALSE(FrameIsValid(edit)) << c.notifyId;
        m_onNote = nullptr;
    }
}

TEST_F(CtlEditBasicsTest, FocusGainSelectsAllUnlessKeptOrReadOnlyAndLossCollapsesAtTheCaret) {
    struct Case {
        uint32_t styles;
        bool readOnly;
        std::pair<uint32_t, uint32_t> gained, lost;
    };
    // The pairs are caret and anchor. Gaining the focus turns 2, 1 into the whole text, 5, 0, and
    // losing it leaves 5, 5. KEEP_SELECTION keeps the pair through both. A read-only edit keeps it
    // on gain but still collapses to its caret on loss.
    const Case cases[] = {
        {0, false, {5, 0}, {5, 5}},
        {CTL_EDIT_STYLE_KEEP_SELECTION, false, {2, 1}, {2, 1}},
        {0, true, {2, 1}, {2, 2}},
    };
    // A second frame that can take the focus away from the edit; it is made once and used by all
    // the rows.
    const uint32_t other = Place<0>("other", m_dialog, CTL_STYLE_TABSTOP, 500, 500, 10, 10);
    Class(0).base = CtlDefProc; // only for placing; the dialog keeps its chain
    for (const Case& c : cases) {
        MakeEdit(c.styles);
        Prepare(u"hello", 2, 1);
        CtlSendMsg75Value(m_edit, c.readOnly);
        FrameSetFocus(m_edit);
        EXPECT_EQ(c.gained, Sel()) << c.styles << c.readOnly;
        FrameSetFocus(other);
        EXPECT_EQ(c.lost, Sel()) << c.styles << c.readOnly;
        // Message 75 was sent after Prepare had emptied the notes, so this list also shows that
        // changing the read-only state notifies nobody.
        EXPECT_EQ((std::vector<uint32_t>{CTL_EDIT_NOTIFY_FOCUS_GAINED, CTL_EDIT_NOTIFY_FOCUS_LOST}), NoteIds());
        FrameDestroy(m_edit);
    }
}

// ---- painting and the pointer ----------------------------------------------------------------------------------

TEST_F(CtlEditBasicsTest, TheScrollOffsetFollowsTheCaretInStepsOfEighty) {
    struct Case {
        uint32_t chars, caret;
    };
    const Case cases[] = {{10, 10}, {60, 60}, {60, 0}, {60, 30}, {120, 100}, {120, 5}};
    MakeEdit(0, 200);
    // The visible width is the edit's width less 8 for its border, here 192. The offset is zero or
    // negative and is added to a position in the text to get its place in the edit.
    const float inner = 200 - 8;
    for (const Case& c : cases) {
        const std::u16string text(c.chars, u'w');
        Prepare(text.c_str(), c.caret, c.caret);
        Paint();
        const float textWidth = Width(text, c.chars), caretX = Width(text, c.caret);
        const float scroll = Edit()->m_scrollOffset;
        // A text narrower than the visible part never scrolls, wherever the caret is, so the
        // checks on steps below do not apply to it.
        if (textWidth < inner) {
            EXPECT_EQ(0, scroll) << c.chars;
            continue;
        }
        // The caret is inside, the steps are whole, the text never leaves a gap.
        EXPECT_GE(scroll + caretX, 0) << c.chars << "/" << c.caret;
        EXPECT_LE(scroll + caretX, inner) << c.chars << "/" << c.caret;
        // The one offset that need not be a multiple of 80 is the one that sets the end of the
        // text against the right edge. A text 500 wide in 192 could stand at 0, -80, -160, -240 or
        // -308, and at nothing below -308, since that would leave a gap on the right.
        EXPECT_TRUE(std::fmod(scroll, 80.f) == 0 || scroll == inner - textWidth) << scroll;
        EXPECT_GE(scroll, inner - textWidth);
        EXPECT_LE(scroll, 0);
    }
    // From the end back to the start: the offset moves in whole steps and stops at 0.
    const std::u16string text(120, u'w');
    Prepare(text.c_str(), 120, 120);
    Paint();
    EXPECT_EQ(inner - Width(text, 120), Edit()->m_scrollOffset);
    Prepare(text.c_str(), 0, 0);
    Paint();
    EXPECT_EQ(0, Edit()->m_scrollOffset);
}

TEST_F(CtlEditBasicsTest, TheCaretIsTwoPixelsWideAndMovesInwardAtTheEdges) {
    MakeEdit(0, 200);
    const float pixel = FramePixelSize();
    // The focus comes before Prepare, because gaining it selects everything and no caret is drawn
    // while there is a selection.
    FrameSetFocus(m_edit);
    CtlSendMsg75Value(m_edit, 0);
    Prepare(u"abc", 0, 0);
    auto carets = OfKind(Paint(), CTL_EDIT_KIND_CARET);
    ASSERT_EQ(1u, carets.size());
    EXPECT_EQ(7u, carets[0].layer);
    EXPECT_FLOAT_EQ(0, carets[0].x0);
    // Centred on position 0, half of the caret would lie outside the edit, so it is moved right to
    // cover 0 to two pixels.
    EXPECT_FLOAT_EQ(2 * pixel, carets[0].x1);
    Prepare(u"abc", 2, 2);
    carets = OfKind(Paint(), CTL_EDIT_KIND_CARET);
    ASSERT_EQ(1u, carets.size());
    // Away from the edges the caret is centred on the boundary between two characters, so it
    // starts one pixel before it.
    EXPECT_FLOAT_EQ(Width(u"abc", 2) - pixel, carets[0].x0);
    const std::u16string wide(80, u'w');
    Prepare(wide.c_str(), 80, 80); // the caret at the right edge
    carets = OfKind(Paint(), CTL_EDIT_KIND_CARET);
    ASSERT_EQ(1u, carets.size());
    // The text is wider than the edit and scrolled to its end, where the caret is moved left until
    // its right side meets the visible width of 192.
    EXPECT_FLOAT_EQ(200 - 8, carets[0].x1);
    Prepare(u"abc", 0, 3); // a selection: no caret
    const auto drawn = Paint();
    EXPECT_TRUE(OfKind(drawn, CTL_EDIT_KIND_CARET).empty());
    const auto selection = OfKind(drawn, CTL_EDIT_KIND_SELECTION);
    ASSERT_EQ(1u, selection.size());
    EXPECT_EQ(8u, selection[0].layer);
    EXPECT_FLOAT_EQ(Width(u"abc", 3), selection[0].x1);
}

TEST_F(CtlEditBasicsTest, PointToCaretDoubleClickAndDrag) {
    MakeEdit(0, 300);
    Prepare(u"abc def", 0, 0);
    Paint();
    const float w1 = Width(u"abc def", 1), w2 = Width(u"abc def", 2);
    struct Case {
        float x;
        uint32_t caret;
    };
    // The nearer boundary wins. At 0.4 of the first character the caret stays at 0, at 0.6 it goes
    // to 1, and just past the middle between boundaries 1 and 2 it goes to 2. Points left of the
    // text give 0 and points right of it give 7, even outside the edit.
    const Case cases[] = {{-5, 0},  {0, 0},  {w1 * 0.4f, 0}, {w1 * 0.6f, 1}, {(w1 + w2) / 2 + 0.1f, 2},
                          {250, 7}, {400, 7}};
    for (const Case& c : cases) {
        Edit()->SetCursorFromPoint(FrameVec2{c.x, 10});
        EXPECT_EQ(c.caret, Edit()->m_cursorIndex) << c.x;
    }
    // A press places caret and anchor; a drag moves the caret only. (The first press
    // into an edit without the focus gives it the focus, which selects everything.)
    FrameSetFocus(m_edit);
    FrameMsgMouse press = {0, 0, {w1 * 0.9f, 10}, 1, 1, 0};
    CtlEditSystemMessage(m_edit, FRAME_MSG_MOUSE_DOWN, &press, nullptr);
    EXPECT_EQ(std::make_pair(1u, 1u), Sel());
    FrameMsgMouse move = press;
    move.point.x = 250;
    CtlEditSystemMessage(m_edit, FRAME_MSG_MOUSE_MOVE, &move, nullptr);
    EXPECT_EQ(std::make_pair(7u, 1u), Sel());
    // A double click selects the word around the caret.
    CtlEditSetSelection(m_edit, 5, 5);
    // The second field marks a double click. The point lies over "abc" while the caret is in
    // "def", and the result 7, 4 shows that the word is chosen by the caret and not by the point.
    FrameMsgMouse twice = {0, 1, {0, 10}, 1, 1, 0};
    CtlEditSystemMessage(m_edit, FRAME_MSG_MOUSE_DOWN, &twice, nullptr);
    EXPECT_EQ(std::make_pair(7u, 4u), Sel());
}

TEST_F(CtlEditBasicsTest, TheClassQueryReportsTheThreeStyleConflictsAndStillCreates) {
    struct Case {
        uint32_t styles;
        const char* report; // null: none
    };
    // report is matched as a part of the asserted expression. Each row must give exactly one
    // report or none, so a style set that broke two rules at once would fail the size check.
    const Case cases[] = {
        {CTL_EDIT_STYLE_ENABLE_IME | CTL_EDIT_STYLE_PASSWORD, "CTL_EDIT_STYLE_PASSWORD) )"},
        {CTL_EDIT_STYLE_MULTIWORD, "(CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC)) )"},
        {CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_NUMERIC | CTL_EDIT_STYLE_NO_WHITESPACE,
         "CTL_EDIT_STYLE_NO_WHITESPACE) )"},
        {CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_NUMERIC, nullptr},
    };
    static std::vector<std::string> s_reports;
    ErrAssertHook old = ErrSetAssertHook([](const char* expression, const char*, unsigned) {
        s_reports.push_back(expression);
        return true;
    });
    for (const Case& c : cases) {
        s_reports.clear();
        MakeEdit(c.styles);
        ASSERT_EQ(c.report ? 1u : 0u, s_reports.size()) << std::hex << c.styles;
        if (c.report) {
            EXPECT_NE(std::string::npos, s_reports[0].find(c.report)) << s_reports[0];
        }
        // A conflict is reported but does not stop the creation. The edit also gets the tab stop
        // style, which none of the rows asks for.
        EXPECT_TRUE(Edit());
        EXPECT_EQ(CTL_STYLE_TABSTOP, FrameTestStyles(m_edit, CTL_STYLE_TABSTOP));
        FrameDestroy(m_edit);
    }
    ErrSetAssertHook(old);
}

TEST_F(CtlEditBasicsTest, ContentKindTwoIsReportedAndDrawsNothing) {
    MakeEdit(0);
    static std::vector<std::string> s_reports;
    // The vector is static because the hook cannot capture it, so it outlives the test body and
    // has to be emptied in case the test is repeated in one process.
    s_reports.clear();
    ErrAssertHook old = ErrSetAssertHook([](const char* expression, const char*, unsigned) {
        s_reports.push_back(expression);
        return true;
    });
    const float rect[4] = {0, 0, 10, 10};
    // The value is a mark and not a real model. It only has to differ from null, so that the null
    // found afterwards proves the edit wrote to it.
    HGrModel model = (HGrModel)1; // cleared by the edit
    FrameContentCommand(m_edit, CTL_EDIT_KIND_MARKER, 0, rect, 4, &model);
    ErrSetAssertHook(old);
    EXPECT_EQ(std::vector<std::string>{"content.kind != 2"}, s_reports);
    EXPECT_EQ(nullptr, model);
}

TEST_F(CtlEditBasicsTest, TheTextIsDrawnThroughMessage79AsHintStarsOrText) {
    struct Case {
        uint32_t styles;
        const char16_t* text;
        bool hint;
        std::u16string shown; // empty: the decoded hint
    };
    // A password shows one star for each character, but its hint is shown in clear, since the
    // stars stand for text and here there is none. The last row has a hint that must give way to
    // the "x".
    const Case cases[] = {
        {0, u"abc", false, u"abc"},
        {CTL_EDIT_STYLE_PASSWORD, u"abc", false, u"***"},
        {CTL_EDIT_STYLE_PASSWORD, u"", true, u""},
        {0, u"x", true, u"x"}, // a hint shows only while the text is empty
    };
    for (const Case& c : cases) {
        MakeEdit(c.styles);
        if (c.hint) {
            CtlSendMsg76Value(m_edit, (uintptr_t)Coded(STR_PLAIN));
            ASSERT_TRUE(PumpIdle());
        }
        CtlEditSetText(m_edit, c.text);
        // Emptied after the text is set, so the single entry expected below comes from this one
        // paint.
        CtlEditSpy::s_texts.clear();
        Paint();
        ASSERT_EQ(1u, CtlEditSpy::s_texts.size());
        const std::u16string expected = c.shown.empty() ? std::u16string(Edit()->m_hint.Decoded()) : c.shown;
        EXPECT_EQ(Narrow(expected), Narrow(CtlEditSpy::s_texts[0].first));
        EXPECT_EQ(20u, CtlEditSpy::s_texts[0].second);
        FrameDestroy(m_edit);
    }
}

TEST_F(CtlEditBasicsTest, TheHintIsDecodedAgainWhenTheLanguageChanges) {
    MakeEdit(0);
    CtlSendMsg76Value(m_edit, (uintptr_t)Coded(STR_PLAIN));
    ASSERT_TRUE(PumpIdle());
    // Counts how often message number what appears in the trace for the frame named "edit" at
    // class 1.
    auto heard = [](const std::string& what) { return std::count(Trace().begin(), Trace().end(), "edit.C1:" + what); };
    EXPECT_EQ(1, heard("54"));
    FrameSetLanguage(0, 3);
    ASSERT_TRUE(PumpIdle());
    // Message 64 is heard once for the change of language, and message 54 a second time, as it was
    // heard when the hint was first decoded.
    EXPECT_EQ(1, heard("64"));
    EXPECT_EQ(2, heard("54")); // decoded again
    EXPECT_TRUE(Edit()->HintShown());
    // A value of 0 takes the hint away again, so it is no longer shown although the text is still
    // empty.
    CtlSendMsg76Value(m_edit, 0);
    EXPECT_FALSE(Edit()->HintShown());
}

TEST_F(CtlEditBasicsTest, MarkersAreDrawnInLayerFourAroundTheLine) {
    MakeEdit(0);
    CtlEditSetText(m_edit, u"abcdefg");
    // One value for each character of the text. Neighbours with equal values join into one marker,
    // so the two leading 1s give a single one at 0. Value 1 draws kind 3, 8 draws kind 10 and 9
    // draws kind 11, while 0 and 5 draw nothing; that leaves four markers for seven values.
    const uint32_t values[] = {1, 1, 0, 8, 9, 5, 1};
    CtlEditMarkers markers = {7, values};
    FrameSendMessage(m_edit, 73, &markers, nullptr);
    std::vector<std::pair<uint32_t, float>> drawn; // kind, left
    float height = 0;
    for (const CtlEditDrawn& d : Paint())
        if (d.layer == 4) {
            drawn.push_back({d.kind, d.x0});
            EXPECT_EQ(-1, d.y0);
            height = d.y1;
        }
    const std::u16string text = u"abcdefg";
    EXPECT_EQ((std::vector<std::pair<uint32_t, float>>{
                  {3, 0}, {10, Width(text, 3)}, {11, Width(text, 4)}, {3, Width(text, 6)}}),
              drawn);
    // The markers start one unit below the inner area and end one unit above it: 40 less the
    // border of 8 is 32, so the upper edge is at 33.
    EXPECT_FLOAT_EQ(40 - 8 + 1, height);
    // A count of zero removes the markers, whatever the values pointer still refers to.
    markers.count = 0;
    FrameSendMessage(m_edit, 73, &markers, nullptr);
    for (const CtlEditDrawn& d : Paint())
        EXPECT_NE(4u, d.layer);
}

TEST_F(CtlEditBasicsTest, TheSizeIsTheTextsOrASquareOfTheFontHeight) {
    MakeEdit(0);
    const float font = FrameGetFontHeight(m_edit);
    FrameVec2 size = FrameCalcSize(m_edit);
    // An empty edit asks for the font height in both directions, plus 8 for the border. Once there
    // is text, its measured width takes the place of the font height in x.
    EXPECT_FLOAT_EQ(font + 8, size.x);
    EXPECT_FLOAT_EQ(font + 8, size.y);
    CtlEditSetText(m_edit, u"abcd");
    size = FrameCalcSize(m_edit);
    EXPECT_FLOAT_EQ(Width(u"abcd", 4) + 8, size.x);
}

// ---- the input method -----------------------------------------------------------------------------------------------

class CtlEditImeTest : public CtlEditTest {
protected:
    // A focused edit with the input method on and a status shown.
    void Start(uint32_t styles = CTL_EDIT_STYLE_ENABLE_IME) {
        MakeEdit(styles);
        FrameSetFocus(m_edit);
        // The status has to be non-zero, since compositions are ignored without one. The lists are
        // emptied afterwards because the focus and the mode message may have filled them.
        ImeMode(0x11, 0x19);
        CtlEditSpy::s_commands.clear();
        CtlEditSpy::s_ime.clear();
        m_notes.clear();
    }
};

TEST_F(CtlEditImeTest, FocusSwitchesTheInputMethodOnAndPublishesTheState) {
    MakeEdit(CTL_EDIT_STYLE_ENABLE_IME);
    // The mode arrives before the edit has the focus. It must be kept until then, since the flags
    // published on focus are the mode given here, 0x11.
    ImeMode(0x11, 1);
    CtlEditSetText(m_edit, u"ab");
    CtlEditSpy::s_ime.clear();
    FrameSetFocus(m_edit);
    EXPECT_EQ(std::vector<uint32_t>{1}, CtlEditSpy::s_commands);
    EXPECT_EQ(5u, EventOsGetImeValue());
    EXPECT_EQ(0x11u, EventOsGetImeFlags());
    // Gaining the focus selects "ab", caret at 2 and anchor at 0, and that is what the platform
    // gets: cursor 2, range from 2 to 0. The text must come first, as the selection is counted in
    // it.
    const std::vector<CtlEditImeCall> expected = {{"text", {2}, u"ab"}, {"selection", {2, 2, 0}, {}}};
    EXPECT_EQ(expected, CtlEditSpy::s_ime);
}

TEST_F(CtlEditImeTest, CompositionClausesAreDrawnInLayerFourAndNotified) {
    Start();
    // A clause is a start, an end and an attribute, and it is drawn as kind 5 plus the attribute.
    // Attributes 1 and 2 therefore appear as kinds 6 and 7.
    Compose(u"\x304B\x3093\x5B57", 3, 3, {{0, 2, 1}, {2, 3, 2}});
    EXPECT_EQ(std::vector<uint32_t>{CTL_EDIT_NOTIFY_CHANGE}, NoteIds());
    const auto drawn = Paint();
    std::vector<std::pair<uint32_t, uint32_t>> clauses;
    for (const CtlEditDrawn& d : drawn)
        if (d.kind >= 5 && d.kind <= 9)
            clauses.push_back({d.kind, d.layer});
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{6, 4}, {7, 4}}), clauses);
    const auto status = OfKind(drawn, CTL_EDIT_KIND_IME_STATUS);
    ASSERT_EQ(1u, status.size());
    EXPECT_EQ(9u, status[0].layer);
}

TEST_F(CtlEditImeTest, TargetAsSelectionBlinksInTheCaretLayerWithoutACaret) {
    Start();
    Compose(u"\x304B\x3093", 2, 0, {{0, 2, 1}}, true, true);
    const auto drawn = Paint();
    EXPECT_TRUE(OfKind(drawn, CTL_EDIT_KIND_CARET).empty());
    const auto selection = OfKind(drawn, CTL_EDIT_KIND_SELECTION);
    ASSERT_EQ(1u, selection.size());
    // An ordinary selection is drawn in layer 8. As the target of a composition it moves to layer
    // 7, the caret's, and takes the caret's place there.
    EXPECT_EQ(7u, selection[0].layer);
}

TEST_F(CtlEditImeTest, CompositionIsIgnoredWhileReadOnlyOrWithoutStatus) {
    Start();
    CtlSendMsg75Value(m_edit, 1);
    Compose(u"x", 1, 1, {});
    EXPECT_EQ("", Narrow(Text()));
    CtlSendMsg75Value(m_edit, 0);
    // The edit accepts input again, but a status of 0 blocks the composition by itself. The last
    // composition below is accepted, which shows that neither refusal lasts.
    ImeMode(0x11, 0);
    Compose(u"x", 1, 1, {});
    EXPECT_EQ("", Narrow(Text()));
    EXPECT_TRUE(NoteIds().empty());
    ImeMode(0x11, 0x19);
    Compose(u"x", 1, 1, {});
    EXPECT_EQ("x", Narrow(Text()));
}

TEST_F(CtlEditImeTest, CandidatesOpenChildOneAsAPopup) {
    Start();
    FrameMsgImeCandidates candidates = {};
    CtlEditSystemMessage(m_edit, FRAME_MSG_IME_CANDIDATE_OPEN, &candidates, nullptr);
    const uint32_t child = FrameGetChild(m_edit, CTL_EDIT_CHILD_IME_CAND);
    ASSERT_NE(0u, child);
    // Comparing with the whole mask demands that both style bits are set; a test for non-zero
    // would pass with one of them.
    EXPECT_EQ(0x120u, FrameTestStyles(child, 0x120));
    CtlEditSystemMessage(m_edit, FRAME_MSG_IME_CANDIDATE_CLOSE, nullptr, nullptr);
    EXPECT_FALSE(FrameIsValid(child));
}

TEST_F(CtlEditImeTest, TheCompositionRectangleReachesThePlatformInWindowPixels) {
    Start();
    Compose(u"ab", 2, 2, {{0, 2, 0}});
    // Emptied so that the rectangle found below comes from the paint and not from the composition
    // message. The loop keeps the last one, which is the one in force.
    CtlEditSpy::s_ime.clear();
    Paint();
    const CtlEditImeCall* rect = nullptr;
    for (const CtlEditImeCall& call : CtlEditSpy::s_ime)
        if (call.name == "rect")
            rect = &call;
    ASSERT_TRUE(rect);
    const float pixel = FramePixelSize(), rootHeight = FrameGetScreenDims().y;
    const FrameRect frame = FrameGetFrameRect(m_edit);
    // The rectangle runs from the composition's anchor to the frame's right and top edges. Frame
    // positions count upwards from the bottom and window pixels downwards from the top, so heights
    // are subtracted from the root's: with a root of 1000, a top edge of 50 and a pixel size of 1,
    // the window's top is 950. Only the lower edge is rounded to the nearest pixel; the others are
    // cut off.
    const float anchorX = frame.left + Edit()->m_imeAnchor.x + 0, anchorY = frame.bottom + Edit()->m_imeAnchor.y;
    EXPECT_EQ((int32_t)(anchorX / pixel), rect->args[0]);
    EXPECT_EQ((int32_t)((rootHeight - frame.top) / pixel), rect->args[1]);
    EXPECT_EQ((int32_t)(frame.right / pixel), rect->args[2]);
    EXPECT_EQ((int32_t)((rootHeight - anchorY) / pixel + 0.5f), rect->args[3]);
}

TEST_F(CtlEditImeTest, OnlyTheFocusEditWithTheStyleCallsThePlatform) {
    MakeEdit(0, 400, "plain");
    FrameSetFocus(m_edit);
    ImeMode(5, 0x19);
    Type(u"ab");
    Paint();
    EXPECT_TRUE(CtlEditSpy::s_ime.empty());
    EXPECT_TRUE(CtlEditSpy::s_commands.empty());
    // Kept because the next MakeEdit overwrites m_edit, and the plain edit is typed into once more
    // at the end.
    const uint32_t plain = m_edit;
    MakeEdit(CTL_EDIT_STYLE_ENABLE_IME, 400, "ime");
    const uint32_t ime = m_edit;
    Type(u"cd"); // not focused
    EXPECT_TRUE(CtlEditSpy::s_ime.empty());
    FrameSetFocus(ime);
    EXPECT_FALSE(CtlEditSpy::s_ime.empty());
    CtlEditSpy::s_ime.clear();
    // The edit with the style has the focus here, but the typing goes to the plain one, which must
    // not reach the platform on the other's behalf.
    Type(u"x", plain);
    EXPECT_TRUE(CtlEditSpy::s_ime.empty());
}

TEST_F(CtlEditImeTest, FocusLossDuringACompositionEndsTheInputMethod) {
    Start();
    Compose(u"\x304B", 1, 1, {{0, 1, 0}});
    FrameMsgImeCandidates candidates = {};
    CtlEditSystemMessage(m_edit, FRAME_MSG_IME_CANDIDATE_OPEN, &candidates, nullptr);
    const uint32_t child = FrameGetChild(m_edit, CTL_EDIT_CHILD_IME_CAND);
    ASSERT_NE(0u, child);
    // Removes the change that the composition notified, so the change expected below is the one
    // sent when the focus is lost.
    m_notes.clear();
    FrameSetFocus(0);
    // The exact list also shows that composing and opening the candidates sent no command, since
    // Start emptied it before both.
    EXPECT_EQ((std::vector<uint32_t>{5, 2, 0}), CtlEditSpy::s_commands);
    EXPECT_FALSE(FrameIsValid(child));
    EXPECT_EQ(0u, EventOsGetImeValue());
    EXPECT_EQ(0x11u, EventOsGetImeFlags());
    // The change has to arrive before the loss of focus, so the parent has heard of the final text
    // by the time it learns that the edit is no longer active.
    EXPECT_EQ((std::vector<uint32_t>{CTL_EDIT_NOTIFY_CHANGE, CTL_EDIT_NOTIFY_FOCUS_LOST}), NoteIds());
    EXPECT_EQ(0u, Edit()->m_composing);
}

TEST_F(CtlEditImeTest, APressWhileComposingOnlyCompletesTheComposition) {
    Start();
    Compose(u"ab", 1, 1, {{0, 2, 0}});
    // The point is far right of "ab", so an ordinary press would move the caret to 2. It stays at
    // 1, and the only effect is the one command sent to the device.
    FrameMsgMouse press = {0, 0, {300, 10}, 1, 1, 0};
    CtlEditSystemMessage(m_edit, FRAME_MSG_MOUSE_DOWN, &press, nullptr);
    EXPECT_EQ(std::vector<uint32_t>{6}, CtlEditSpy::s_commands);
    EXPECT_EQ(std::make_pair(1u, 1u), Sel());
}

TEST_F(CtlEditImeTest, ThePlatformGetsTheTextWhenItWasForcedFilteredOrCut) {
    struct Case {
        const char* name;
        uint32_t styles;
        std::function<void()> act;
        bool told;
    };
    const Case cases[] = {
        {"typing forces", 0, [this] { Type(u"b"); }, true},
        {"deleting does not", 0, [this] { Press(K_BACK); }, false},
        {"deleting refilters a case style", CTL_EDIT_STYLE_UPPERCASE, [this] { Press(K_BACK); }, true},
        {"a lower maximum cuts", 0, [this] { CtlSendMsg74Value(m_edit, 2); }, true},
    };
    for (const Case& c : cases) {
        Start(CTL_EDIT_STYLE_ENABLE_IME | c.styles);
        Prepare(u"aa", 2, 2);
        // Emptied after Prepare, because setting the text may call the platform too and would
        // count as a result of the action.
        CtlEditSpy::s_ime.clear();
        c.act();
        bool told = false;
        // A call counts only if it carries the text as it stands after the action. For typing that
        // is "aab" and for the lower maximum "a"; a call with the earlier text does not pass.
        for (const CtlEditImeCall& call : CtlEditSpy::s_ime)
            told |= call.name == "text" && call.text == Text();
        EXPECT_EQ(c.told, told) << c.name;
        FrameDestroy(m_edit);
    }
}

TEST_F(CtlEditImeTest, TheReadingAndCandidateWindowsHangSideBySideBelowTheCaret) {
    static int32_t s_sized;
    // The fixture gives this procedure to the edit when it asks for its child procedures with
    // message 81, so it has to be set before the candidates open. It has a fixed size of 150 by
    // 60, which makes the expected positions computable.
    CtlEditSpy::s_candidateProc = [](const FrameMsgHdr* hdr, void* msg, void* result) -> int32_t {
        if (hdr->msgId == FRAME_MSG_CALC_SIZE) {
            *((const FrameMsgCalcSize*)msg)->answer = FrameVec2{150, 60};
            ++s_sized;
            return 1;
        }
        return FrameDefProc(hdr, msg, result);
    };
    Start();
    // MakeEdit places the edit 10 above the bottom of the dialog, and the two windows hang below
    // it, so it is moved up first.
    FrameMove(m_edit, FrameVec2{10, 500}, FrameVec2{400, 40}); // room below it on the screen
    FrameLayoutPass();
    Compose(u"abcdefghij", 10, 10, {});
    FrameMsgImeReading reading = {};
    CtlEditSystemMessage(m_edit, FRAME_MSG_IME_READING, &reading, nullptr);
    FrameMsgImeCandidates candidates = {};
    CtlEditSystemMessage(m_edit, FRAME_MSG_IME_CANDIDATE_OPEN, &candidates, nullptr);
    Paint();           // painting places them
    FrameLayoutPass(); // and the layout pass moves them there
    const uint32_t cand = FrameGetChild(m_edit, CTL_EDIT_CHILD_IME_CAND);
    const uint32_t read = FrameGetChild(m_edit, CTL_EDIT_CHILD_IME_READING);
    ASSERT_TRUE(cand && read);
    EXPECT_GT(s_sized, 0);
    FrameVec2 readPos, readDims, candPos, candDims;
    FrameGetRectInfo(read, &readPos, &readDims, nullptr, nullptr);
    FrameGetRectInfo(cand, &candPos, &candDims, nullptr, nullptr);
    const FrameVec2 anchor = Edit()->m_imeAnchor;
    EXPECT_FLOAT_EQ(anchor.x, readPos.x);
    // Heights count upwards, so a window hanging from the anchor has its lower edge at the anchor
    // less its own height. The candidates do the same with their 60.
    EXPECT_FLOAT_EQ(anchor.y - readDims.y, readPos.y);
    EXPECT_FLOAT_EQ(150, candDims.x);
    // The candidates follow the reading, pushed back inside the edit's inner width.
    const float inner = 400 - 8;
    // The visible width is 392, so the candidates may start at 242 at most. If the reading ended
    // at 300, they would reach 450, and they are moved back to 242, over the reading.
    EXPECT_FLOAT_EQ(std::min(readPos.x + readDims.x, inner - 150), candPos.x);
    EXPECT_FLOAT_EQ(anchor.y - 60, candPos.y);
}

// The platform's indices are outside data: clamped, and nonsense attributes skipped.
TEST_F(CtlEditImeTest, OutOfRangeIndicesAndAttributesAreClampedOrSkipped) {
    Start();
    // Caret 1000 and anchor 7 come down to 5, the text's length, and the end 900 does too.
    // Attribute -3 would give kind 5 - 3 = 2, which the edit reports as an error when drawn, so
    // that clause is skipped. The clause from 9 to 4 is kept as an empty one, which makes two
    // clauses in all.
    Compose(u"abcde", 1000, 7, {{3, 900, 1}, {0, 2, (uint32_t)-3}, {9, 4, 0}});
    EXPECT_EQ(std::make_pair(5u, 5u), Sel());
    ASSERT_EQ(2u, Edit()->m_clauses.Count());
    EXPECT_EQ(3u, Edit()->m_clauses[0].start);
    EXPECT_EQ(5u, Edit()->m_clauses[0].end);
    EXPECT_EQ(Edit()->m_clauses[1].start, Edit()->m_clauses[1].end);
    const auto drawn = Paint();
    for (const CtlEditDrawn& d : drawn)
        EXPECT_FALSE(d.kind == 2 || d.kind == 4 || d.kind > 13) << d.kind;
    // Caret and anchor in this message are clamped in the same way as those of a composition.
    FrameMsgImeSelection cursor = {{1000, 2, 900}};
    CtlEditSystemMessage(m_edit, FRAME_MSG_IME_CURSOR, &cursor, nullptr);
    EXPECT_EQ(std::make_pair(5u, 5u), Sel());
    Compose(u"abcde", 5, 5, {{3, 900, 1}}, false);
    // The caret is at 5. Backspace takes "e", delete at the end takes nothing, and Ctrl+Backspace
    // takes one character and not a word, which leaves "abc".
    Press(K_BACK);
    Press(K_DEL);
    Press(K_BACK, CTRL);
    EXPECT_EQ("abc", Narrow(Text()));
    // The last clause reached to 5 when the text had five characters. With three left, painting
    // still has to cope with it.
    Paint();
}

// ---- Caps Lock
// ------------------------------------------------------------------------------------------------------------

TEST_F(CtlEditBasicsTest, CapsLockIndicatorFadesInAndOut) {
    MakeEdit(CTL_EDIT_STYLE_PASSWORD);
    CtlEditSpy::s_capsLock = {(void*)Coded(STR_PLAIN), nullptr};
    // The key is on before the edit gets the focus, since the indicator is expected to appear as
    // soon as the focus is gained.
    PlatWindowSetKeyToggled(PLAT_VK_CAPITAL, true);
    FrameSetFocus(m_edit);
    const uint32_t indicator = FrameGetChild(m_edit, CTL_EDIT_CHILD_CAPS_LOCK);
    ASSERT_NE(0u, indicator);
    EXPECT_EQ(0x120u, FrameTestStyles(indicator, 0x120));
    EXPECT_EQ(0, FrameGetOpacity(indicator));
    // The fade takes 0.15 seconds, so 0.075 gives half the opacity and a further 0.1 goes past the
    // end, where it stops at exactly 1.
    FrameContentAdvance(0.075f);
    EXPECT_NEAR(0.5f, FrameGetOpacity(indicator), 0.05f);
    FrameContentAdvance(0.1f);
    EXPECT_EQ(1, FrameGetOpacity(indicator));
    FrameLayoutPass();
    const FrameRect client = FrameGetClientRect(m_edit), placed = FrameGetFrameRect(indicator);
    EXPECT_FLOAT_EQ(client.right - 16, placed.right);
    EXPECT_FLOAT_EQ(client.top, placed.top);
    PlatWindowSetKeyToggled(PLAT_VK_CAPITAL, false);
    // Changing the key's state sends the edit nothing; the key command makes it look at the state
    // again. After 0.1 of 0.15 seconds a third of the opacity is left.
    Press(K_CAPS);
    FrameContentAdvance(0.1f);
    EXPECT_NEAR(1 / 3.f, FrameGetOpacity(indicator), 0.05f);
    FrameContentAdvance(0.1f);
    FrameContentAdvance(0.01f); // the frame goes at the pass after its fade ended
    EXPECT_FALSE(FrameIsValid(indicator));
    // Typing fades it out too: whoever types sees what the key does.
    PlatWindowSetKeyToggled(PLAT_VK_CAPITAL, true);
    Press(K_CAPS);
    const uint32_t again = FrameGetChild(m_edit, CTL_EDIT_CHILD_CAPS_LOCK);
    ASSERT_NE(0u, again);
    // Lets the new indicator fade in fully before typing starts its fade out, which then needs
    // 0.15 seconds and one more pass to remove the frame.
    FrameContentAdvance(0.2f);
    Type(u"A");
    FrameContentAdvance(0.2f);
    FrameContentAdvance(0.01f);
    EXPECT_FALSE(FrameIsValid(again));
    // The toggled state belongs to the platform and not to the edit, so it is put back here to
    // keep it from reaching later tests.
    PlatWindowSetKeyToggled(PLAT_VK_CAPITAL, false);
}

} // namespace

} // namespace CtlEditTestLocal

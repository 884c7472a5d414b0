// IMM32 side: compositions mirrored into the edit box's text, candidate pages,
// keys the input method keeps, and the open state, played through the window's
// procedure and the input translation as the system would deliver them.
#include "Base/Os/Posix/OsReg.h"
#include "Tests/Base/Os/Posix/Ime/ImeTestSupport.h"
#include "Tests/Support/TestSupport.h"

namespace ImeInputTestLocal {

namespace {

// Plays the system's part towards the IMM32 code. A test first loads the model with a composition,
// a result, a candidate list or an open state, then sends the window message that makes the code
// fetch it. The records queued in response are taken out and compared. The edit text and selection
// given through ImeSetText and ImeSetSelection must be in place before a composition arrives, and
// a composition stays in the text until a later message replaces or ends it.
constexpr uint32_t GCS_COMP = PLAT_GCS_COMPSTR | PLAT_GCS_COMPATTR | PLAT_GCS_COMPCLAUSE | PLAT_GCS_CURSORPOS;
// The low word is the language, such as 0x0411 for Japanese, and the leading 0xE marks the layout
// of an IMM32 input method.
constexpr uint32_t LAYOUT_JPN = 0xE0010411, LAYOUT_KOR = 0xE0010412, LAYOUT_CHT = 0xE0030404, LAYOUT_CHS = 0xE00E0804;

// Every test begins in Japanese with the window enabled and the record queue empty. Tests for
// other languages go through SwitchLayout.
class ImeInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatWindowResetModel();
        OsInputResetForTests();
        PlatImmReset();
        // Without a factory there is no thread manager, so nothing from a framework test can reach
        // these.
        PlatTsfSetFactory(nullptr);
        ImeStartup();
        m_window = ImeMakeTestWindow();
        Start(LAYOUT_JPN);
    }
    void TearDown() override {
        // Shut down before the models are reset, as the shutdown still works on the window and its
        // input context.
        ImeShutdown(m_window);
        OsInputResetForTests();
        PlatImmReset();
        PlatWindowResetModel();
    }
    // A complete start-up and not only a layout change, because the language bar test calls it
    // again after its own shutdown.
    void Start(uint32_t layout) {
        PlatImeSetKeyboardLayout(layout);
        ImeInit();
        ImeAttachWindow(m_window);
        ImeEnable(m_window);
        // Tells the window that its input context has become active, as the system does when a
        // window gets the focus.
        PlatImmSend(m_window, PLAT_WM_IME_SETCONTEXT, 1, 0);
        ImeTakeRecords();
    }
    // Updates the current layout before sending the message, so that a handler which asks for the
    // layout gets the one named in the message. Records caused by the switch itself are dropped.
    void SwitchLayout(uint32_t layout) {
        PlatImeSetKeyboardLayout(layout);
        PlatImmSend(m_window, PLAT_WM_INPUTLANGCHANGE, 0, (intptr_t)layout);
        ImeTakeRecords();
    }
    // One composition message with the given composition (attributes and clauses).
    std::vector<ImeRec> Compose(const char16_t* text, int32_t cursor, std::vector<uint8_t> attrs,
                                std::vector<uint32_t> clauses, uint32_t extra = 0) {
        // The vectors are parameters and live until this function returns, so the pointers stay
        // valid while the message is handled.
        PlatImmSetComposition(text, cursor, attrs.data(), (unsigned)attrs.size(), clauses.data(),
                              (unsigned)clauses.size());
        // The flags name the parts that have news. A test adds the result flag through extra to
        // deliver a commit and a new composition in one message.
        EXPECT_EQ(PlatImmSend(m_window, PLAT_WM_IME_COMPOSITION, 0, (intptr_t)(GCS_COMP | extra)), 1);
        return ImeTakeRecords();
    }
    // Expects the list to be loaded already. The 1 is a bit mask that names the first candidate
    // list.
    std::vector<ImeRec> OpenCandidates() {
        PlatImmSend(m_window, PLAT_WM_IME_NOTIFY, PLAT_IMN_OPENCANDIDATE, 1);
        return ImeTakeRecords();
    }
    uint32_t m_window = 0;
};

// ---- compositions -------------------------------------------------------------------------------

TEST_F(ImeInputTest, JapaneseCompositionIsInsertedAtTheSelectionWithShiftedRuns) {
    ImeSetText(u"abcd", 5);
    // An empty selection with the caret between "ab" and "cd".
    ImeSetSelection(2, 2, 2);
    PlatImmSend(m_window, PLAT_WM_IME_STARTCOMPOSITION, 0, 0);
    // Seven one-character clauses with attributes 0 to 5 and one out of range (9 -> 6).
    std::vector<ImeRec> recs =
        Compose(u"\u3042\u3044\u3046\u3048\u304A\u304B\u304D", 3, {0, 1, 2, 3, 4, 5, 9}, {0, 1, 2, 3, 4, 5, 6, 7});
    ASSERT_EQ(recs.size(), 1u);
    ASSERT_EQ(recs[0].kind, OS_INPUT_IME_COMPOSITION);
    EXPECT_EQ(recs[0].Text(), u"ab\u3042\u3044\u3046\u3048\u304A\u304B\u304Dcd");
    ImeComposition h = recs[0].Head();
    EXPECT_EQ(h.compStart, 2u);
    EXPECT_EQ(h.compEnd, 9u);
    // The input method counts from the start of its composition: cursor 3 plus the insertion point
    // 2 gives 5. In the same way the seven characters end at 2 + 7 = 9.
    EXPECT_EQ(h.cursor, 5u);
    EXPECT_EQ(h.composing, 1u);
    EXPECT_EQ(h.korean, 0u);
    // Clause i covers one character at 2 + i. The index also serves as the attribute, even for the
    // last clause, where the 9 passed in has become 6.
    std::vector<ImeRun> expected;
    for (int i = 0; i < 7; ++i)
        expected.push_back({2 + i, 3 + i, i});
    EXPECT_EQ(recs[0].Runs(), expected);

    // The next composition replaces this one, not the text around it.
    recs = Compose(u"\u6F22\u5B57", 2, {3, 3}, {0, 2});
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].Text(), u"ab\u6F22\u5B57cd");
    // The offsets 0 and 2 bound a single clause, so both characters share one run, shifted to
    // 2..4.
    EXPECT_EQ(recs[0].Runs(), (std::vector<ImeRun>{{2, 4, 3}}));
}

TEST_F(ImeInputTest, ResultIsCommittedBeforeTheNewCompositionIsInserted) {
    ImeSetText(u"abcd", 5);
    ImeSetSelection(2, 2, 2);
    // Leaves a composition at 2..4 for the result to replace.
    Compose(u"\u304B\u306A", 2, {0, 0}, {0, 2});
    // Loaded before Compose, because the one message sent there announces both strings.
    PlatImmSetResult(u"\u4EEE\u540D");
    std::vector<ImeRec> recs = Compose(u"\u3066", 1, {0}, {0, 1}, PLAT_GCS_RESULTSTR);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].Text(), u"ab\u4EEE\u540D\u3066cd");
    ImeComposition h = recs[0].Head();
    // The two committed characters take the place of the old composition at 2..4, so the new one
    // starts at 4 and ends at 5.
    EXPECT_EQ(h.compStart, 4u);
    EXPECT_EQ(h.compEnd, 5u);
    EXPECT_EQ(h.cursor, 5u);
    EXPECT_EQ(recs[0].Runs(), (std::vector<ImeRun>{{4, 5, 0}}));
}

TEST_F(ImeInputTest, EndOfCompositionGivesARecordWithoutComposingOrRuns) {
    ImeSetText(u"x", 2);
    ImeSetSelection(1, 1, 1);
    // Gives the end message a composition to end. Its own record is already taken out, so only the
    // record of the end is counted below.
    Compose(u"\u3042", 1, {1}, {0, 1});
    PlatImmSend(m_window, PLAT_WM_IME_ENDCOMPOSITION, 0, 0);
    std::vector<ImeRec> recs = ImeTakeRecords();
    ASSERT_EQ(recs.size(), 1u);
    ASSERT_EQ(recs[0].kind, OS_INPUT_IME_COMPOSITION);
    EXPECT_EQ(recs[0].Head().composing, 0u);
    EXPECT_EQ(recs[0].Head().runCount, 0u);
    EXPECT_TRUE(recs[0].Runs().empty());
}

// Clause offsets come from the input method: only increasing offsets inside the
// attribute bytes and the composition are used.
TEST_F(ImeInputTest, BadClauseOffsetsNeverIndexOutsideTheAttributes) {
    // Offset 5000 is out of range, so the rest of the text becomes one run with attribute 0. With
    // 0, 2, 1 the first clause 0..2 takes attrs[0] = 1, and the step back to 1 turns the remainder
    // 2..3 into attribute 0. With a single attribute byte only the first clause can be looked up,
    // and the runs stop there.
    struct Case {
        const char* name;
        std::vector<uint8_t> attrs;
        std::vector<uint32_t> clauses;
        std::vector<ImeRun> runs; // composition of three characters at 0
    } cases[] = {
        {"huge second offset", {1, 2, 3}, {0, 5000}, {{0, 3, 0}}},
        {"decreasing offsets", {1, 2, 3}, {0, 2, 1}, {{0, 2, 1}, {2, 3, 0}}},
        {"fewer attribute bytes", {1}, {0, 1, 2, 3}, {{0, 1, 1}}},
        {"first offset past the text", {1, 2, 3}, {7, 8}, {}},
        {"no offsets", {1, 2, 3}, {}, {}},
    };
    for (const Case& c : cases) {
        // The composition of the previous case is still part of the text, so each round starts
        // again from an empty one.
        ImeSetText(u"", 1);
        ImeSetSelection(0, 0, 0);
        std::vector<ImeRec> recs = Compose(u"abc", 0, c.attrs, c.clauses);
        ASSERT_EQ(recs.size(), 1u) << c.name;
        EXPECT_EQ(recs[0].Runs(), c.runs) << c.name;
    }
}

TEST_F(ImeInputTest, AtMost256ClauseRunsAreKept) {
    std::u16string text(255, u'x');
    // One attribute byte more than there are characters, so it is the text length and not the
    // attributes that ends the usable offsets at 255.
    std::vector<uint8_t> attrs(256, 1);
    std::vector<uint32_t> clauses;
    for (uint32_t i = 0; i < 400; ++i)
        clauses.push_back(i);
    ImeSetText(u"", 1);
    std::vector<ImeRec> recs = Compose(text.c_str(), 0, attrs, clauses);
    ASSERT_EQ(recs.size(), 1u);
    std::vector<ImeRun> runs = recs[0].Runs();
    ASSERT_FALSE(runs.empty());
    EXPECT_LE(runs.size(), IME_MAX_RUNS);
    // Offsets up to 399 are offered, but the last run still closes at the end of the 255
    // characters.
    EXPECT_EQ(runs.back().end, 255);
}

// ---- candidates ---------------------------------------------------------------------------------

std::vector<std::u16string> Numbered(unsigned n) {
    std::vector<std::u16string> s;
    // The letters repeat after 26 strings. The 20 used below are all different, so comparing one
    // string is enough to identify its index.
    for (unsigned i = 0; i < n; ++i)
        s.push_back(u"c" + std::u16string(1, (char16_t)(u'A' + i % 26)));
    return s;
}

TEST_F(ImeInputTest, CandidatePagesFollowTheLanguageRules) {
    // A page size of 0 counts as 10, so selection 13 lies on the page starting at 13 / 10 * 10 =
    // 10. A page start given by the input method is kept: 12 with size 4 shows 12 to 15. From 18
    // only 20 - 18 = 2 strings are left to copy. A hidden selection is reported as -1.
    struct Case {
        const char* name;
        uint32_t layout, selection, pageStart, pageSize;
        uint32_t first, copied;
        int32_t shownSelection;
    } cases[] = {
        {"japanese page size 0 (would divide by zero)", LAYOUT_JPN, 13, 0, 0, 10, 10, 13},
        {"japanese selection off the page start", LAYOUT_JPN, 13, 12, 4, 12, 4, 13},
        {"page size 16 shows at most 10", LAYOUT_JPN, 0, 0, 16, 0, 10, 0},
        {"korean hides the selection", LAYOUT_KOR, 3, 0, 9, 0, 9, -1},
        {"last page runs to the end of the list", LAYOUT_KOR, 0, 18, 9, 18, 2, -1},
    };
    for (const Case& c : cases) {
        SwitchLayout(c.layout);
        std::vector<std::u16string> strings = Numbered(20);
        // The pointers are collected once the list is complete, since a vector that still grows
        // could move its strings.
        std::vector<const char16_t*> ptrs;
        for (auto& s : strings)
            ptrs.push_back(s.c_str());
        PlatImmSetCandidates(c.selection, c.pageStart, c.pageSize, ptrs.data(), 20);
        std::vector<ImeRec> recs = OpenCandidates();
        ASSERT_EQ(recs.size(), 1u) << c.name;
        ASSERT_EQ(recs[0].kind, OS_INPUT_IME_CAND_OPEN) << c.name;
        const ImeCandidates* cand = recs[0].Candidates();
        EXPECT_EQ(cand->count, 20u) << c.name;
        EXPECT_EQ(cand->pageStart, c.first) << c.name;
        EXPECT_EQ(cand->copied, c.copied) << c.name;
        EXPECT_EQ(cand->selection, c.shownSelection) << c.name;
        std::vector<std::u16string> shown = recs[0].Strings();
        // Stops the test before the element access below could read from an empty list.
        ASSERT_FALSE(shown.empty()) << c.name;
        EXPECT_EQ(shown[0], strings[c.first]) << c.name;
    }
}

TEST_F(ImeInputTest, CandidateTextStopsAtTheFirstSpace) {
    const char16_t* strings[] = {u"ab cd", u" lead", u"plain", u"tab\there"};
    PlatImmSetCandidates(0, 0, 9, strings, 4);
    std::vector<ImeRec> recs = OpenCandidates();
    ASSERT_EQ(recs.size(), 1u);
    // A tab ends the text just as a space does, and a leading space leaves an empty string that
    // keeps its place in the list.
    EXPECT_EQ(recs[0].Strings(), (std::vector<std::u16string>{u"ab", u"", u"plain", u"tab"}));
    // The terminators count as well: 3 for "ab", 1 for the empty string, 6 for "plain" and 4 for
    // "tab" make 14 units, or 28 bytes.
    EXPECT_EQ(recs[0].Candidates()->bytes, (3u + 1 + 6 + 4) * 2);
}

TEST_F(ImeInputTest, CandidateListWithOffsetsOutsideItIsRefused) {
    uint32_t list[7] = {28, 1, 1, 0, 0, 9, 4000}; // the only offset points far past the list
    PlatImmSetCandidateBytes(list, sizeof(list));
    std::vector<ImeRec> recs = OpenCandidates();
    ASSERT_EQ(recs.size(), 1u);
    // A bad offset costs only its own string: the candidate stays in the list as an empty one.
    EXPECT_EQ(recs[0].Strings(), (std::vector<std::u16string>{u""}));
    uint32_t truncated[5] = {20, 1, 50, 0, 0}; // claims 50 candidates in 20 bytes
    PlatImmSetCandidateBytes(truncated, sizeof(truncated));
    // Here the list is shorter than its own fixed header of six words, so no record is made at
    // all.
    EXPECT_TRUE(OpenCandidates().empty());
}

TEST_F(ImeInputTest, CloseCandidateGivesItsRecordAndCommandsReachTheInputMethod) {
    // No list was opened before, yet the close is still reported.
    PlatImmSend(m_window, PLAT_WM_IME_NOTIFY, PLAT_IMN_CLOSECANDIDATE, 1);
    std::vector<ImeRec> recs = ImeTakeRecords();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].kind, OS_INPUT_IME_CAND_CLOSE);
    HIMC own = PlatImmGetAssociated(m_window);
    ImeCandidateSelectPage(m_window, 0, 7);
    ImeCompositionCancel(m_window);
    PlatImmNotify n[4];
    // There is room for four, so a surplus notification would show up in the count.
    ASSERT_EQ(PlatImmGetNotifies(n, 4), 3u);
    EXPECT_EQ(n[0].context, own);
    EXPECT_EQ(n[0].action, PLAT_NI_SELECTCANDIDATESTR);
    // Choosing a page takes two notifications: a candidate of the list is selected first, then the
    // page start is set to 7.
    EXPECT_EQ(n[1].action, PLAT_NI_SETCANDIDATE_PAGESTART);
    EXPECT_EQ(n[1].value, 7u);
    EXPECT_EQ(n[2].action, PLAT_NI_COMPOSITIONSTR);
    EXPECT_EQ(n[2].index, PLAT_CPS_CANCEL);
}

// ---- keys the input method keeps ------------------------------------------------------------------

TEST_F(ImeInputTest, ProcessKeyIsEatenOnlyForTheInputMethodsShortcuts) {
    // The space bar is kept only with Ctrl and without Shift. The function keys F2 (0x71), F6
    // (0x75) and F10 (0x79) are kept under each of the modifier states tried here.
    struct Case {
        bool ctrl, shift;
        uint32_t key;
        bool eaten;
    } cases[] = {
        {true, false, PLAT_VK_SPACE, true}, {false, false, PLAT_VK_SPACE, false}, {false, false, 0x71, true},
        {true, true, 0x79, true},           {true, true, PLAT_VK_SPACE, false},   {false, true, 0x75, true},
    };
    for (const Case& c : cases) {
        // Both modifiers are written in every round, up as well as down, so no key stays pressed
        // from the case before.
        PlatWindowSetKeyDown(PLAT_VK_CONTROL, c.ctrl);
        PlatWindowSetKeyDown(PLAT_VK_SHIFT, c.shift);
        // The message only carries the process key code, so the real key has to be asked from the
        // input method.
        PlatImmSetVirtualKey(c.key);
        ImeDispatched().clear();
        PlatWindowPostMessage(m_window, PLAT_WM_KEYDOWN, PLAT_VK_PROCESSKEY, 1);
        int quit = 0;
        // The pump returns 1 whether or not the key is eaten, so the list of dispatched messages
        // has to tell the two apart.
        ASSERT_EQ(OsInputPumpMessage(&quit), 1);
        bool dispatched = !ImeDispatched().empty();
        EXPECT_EQ(dispatched, !c.eaten) << "key " << c.key << " ctrl " << c.ctrl << " shift " << c.shift;
    }
    PlatWindowSetKeyDown(PLAT_VK_CONTROL, false);
    PlatWindowSetKeyDown(PLAT_VK_SHIFT, false);
    ImeTakeRecords();
}

// ---- open state --------------------------------------------------------------------------------------

TEST_F(ImeInputTest, OpenStatusGivesTheStateRecordOfTheLanguage) {
    // Japanese goes by the open flag alone, while Korean and Chinese also need the native mode.
    // For Chinese the low word holds that state and the high word the indicator, so 3 << 16 | 1 is
    // indicator 3 and open.
    struct Case {
        const char* name;
        uint32_t layout;
        bool open;
        uint32_t conversion;
        int32_t value;
        uint32_t language;
    } cases[] = {
        {"japanese open", LAYOUT_JPN, true, 0, 1, IME_LANG_JPN},
        {"japanese closed", LAYOUT_JPN, false, PLAT_IME_CMODE_NATIVE, 0, IME_LANG_JPN},
        {"korean open but not native", LAYOUT_KOR, true, 0, 0, IME_LANG_KOR},
        {"korean native", LAYOUT_KOR, true, PLAT_IME_CMODE_NATIVE, 1, IME_LANG_KOR},
        {"traditional chinese indicator", LAYOUT_CHT, true, PLAT_IME_CMODE_NATIVE, 3 << 16 | 1, IME_LANG_CHT},
        {"simplified chinese indicator", LAYOUT_CHS, true, PLAT_IME_CMODE_NATIVE, 6 << 16 | 1, IME_LANG_CHS},
        {"chinese open but not native", LAYOUT_CHS, true, 0, 0, IME_LANG_CHS},
    };
    for (const Case& c : cases) {
        SwitchLayout(c.layout);
        PlatImmSetOpen(c.open, c.conversion);
        // The message doesn't carry the new state; it makes the code read the open flag and
        // conversion mode loaded above.
        PlatImmSend(m_window, PLAT_WM_IME_NOTIFY, PLAT_IMN_SETOPENSTATUS, 0);
        std::vector<ImeRec> recs = ImeTakeRecords();
        ASSERT_EQ(recs.size(), 1u) << c.name;
        EXPECT_EQ(recs[0].kind, OS_INPUT_IME_STATE) << c.name;
        // Marks the IMM32 side, where framework records carry 1.
        EXPECT_EQ(recs[0].x, 0) << c.name;
        EXPECT_EQ(recs[0].value, c.value) << c.name;
        EXPECT_EQ(recs[0].flags, c.language) << c.name;
    }
}

TEST_F(ImeInputTest, LanguageFromLayoutTable) {
    // 0x0C04 shares its primary language with 0x0404 and 0x0804 but belongs to neither, so the
    // whole word decides and not just its low part.
    struct Case {
        uint32_t lang, expected;
    } cases[] = {{0x0404, IME_LANG_CHT}, {0x0804, IME_LANG_CHS}, {0x0C04, IME_LANG_NONE},
                 {0x0411, IME_LANG_JPN}, {0x0412, IME_LANG_KOR}, {0x0409, IME_LANG_NONE}};
    for (const Case& c : cases)
        EXPECT_EQ(ImeLangFromLayout(c.lang), c.expected) << std::hex << c.lang;
}

TEST_F(ImeInputTest, LanguageBarStaysHiddenWhileTheWindowHasTheFocus) {
    struct Case {
        uint32_t status;
        bool hidden;
    } cases[] = {{1, true}, {0, false}};
    for (const Case& c : cases) {
        // Undoes the start made by SetUp, because the bar's status has to be in place before the
        // code starts.
        ImeShutdown(m_window);
        PlatImmReset();
        PlatImmSetToolbar(true, c.status);
        Start(LAYOUT_JPN);
        EXPECT_EQ(PlatImmGetToolbarHidden(), c.hidden ? 1u : 0u) << c.status;
        // The bar comes back while the window is without the focus and is hidden again on its
        // return, but only if it was showing at the start.
        PlatImmSend(m_window, PLAT_WM_KILLFOCUS, 0, 0);
        ImeTakeRecords();
        EXPECT_EQ(PlatImmGetToolbarHidden(), 0u) << c.status;
        PlatImmSend(m_window, PLAT_WM_SETFOCUS, 0, 0);
        ImeTakeRecords();
        EXPECT_EQ(PlatImmGetToolbarHidden(), c.hidden ? 1u : 0u) << c.status;
    }
    // TearDown shuts the same window down once more, so ImeShutdown has to cope with a window that
    // is already shut down.
    ImeShutdown(m_window);
    EXPECT_EQ(PlatImmGetToolbarHidden(), 0u); // restored at shutdown
    EXPECT_FALSE(PlatImmIsLoaded());
}

// ---- reading ---------------------------------------------------------------------------------------

TEST_F(ImeInputTest, ReadingOfAnImeWithTheReadingExportBecomesAReadingRecord) {
    // Described before the switch, so that the input method is known by the time the layout change
    // is handled.
    PlatImeSetFile(LAYOUT_CHT, "CUSTOM.IME", 6, 0, true);
    SwitchLayout(LAYOUT_CHT);
    PlatImeSetReading(u"\u3105\u3106", 1, false);
    PlatImmSend(m_window, PLAT_WM_IME_NOTIFY, PLAT_IMN_PRIVATE, 0);
    std::vector<ImeRec> recs = ImeTakeRecords();
    ASSERT_EQ(recs.size(), 1u);
    ASSERT_EQ(recs[0].kind, OS_INPUT_IME_READING);
    EXPECT_EQ(recs[0].W(0), 1u); // horizontal
    EXPECT_EQ(recs[0].W(1), 2u);
    EXPECT_EQ((int32_t)recs[0].W(2), 1);
    // The size of the text in bytes. Each character fills a four-byte word of its own, so two make
    // 8, and they follow in words 4 and 5.
    EXPECT_EQ(recs[0].W(3), 8u);
    EXPECT_EQ(recs[0].W(4), 0x3105u);
    EXPECT_EQ(recs[0].W(5), 0x3106u);
}

TEST_F(ImeInputTest, UnknownTraditionalChineseImeComposesIntoAReading) {
    SwitchLayout(LAYOUT_CHT); // no IME file: the IME is unknown
    // Existing text that the composition must leave alone, since it goes into the reading instead.
    ImeSetText(u"ab", 3);
    PlatImmSetComposition(u"\u3105", 1, nullptr, 0, nullptr, 0);
    PlatImmSend(m_window, PLAT_WM_IME_COMPOSITION, 0, PLAT_GCS_COMPSTR);
    std::vector<ImeRec> recs = ImeTakeRecords();
    // The reading is queued while the composition message is filtered, so it comes
    // first; the composition record shows the text untouched.
    ASSERT_EQ(recs.size(), 2u);
    ASSERT_EQ(recs[0].kind, OS_INPUT_IME_READING);
    EXPECT_EQ(recs[0].W(0), 1u);
    EXPECT_EQ(recs[0].W(1), 1u);
    // The input method supplied no such position, which the record shows as -1.
    EXPECT_EQ((int32_t)recs[0].W(2), -1);
    EXPECT_EQ(recs[0].W(4), 0x3105u);
    ASSERT_EQ(recs[1].kind, OS_INPUT_IME_COMPOSITION);
    EXPECT_EQ(recs[1].Text(), u"ab");
}

// Needs no window or input context, only the registry, and so runs without the fixture.
TEST(ImeReadingLayoutTest, TraditionalChineseReadsTheKeyboardMapping) {
    EXPECT_TRUE(ImeIsReadingHorizontal(0));
    HKEY key = OsRegCreateKey(OS_HKEY_CURRENT_USER, u"software\\microsoft\\windows\\currentversion\\MSTCIPH",
                              OS_KEY_ALL_ACCESS);
    ASSERT_NE(key, nullptr);
    OsRegWriteDword(key, u"keyboard mapping", 0x24);
    EXPECT_TRUE(ImeIsReadingHorizontal(0x05010404));
    // The setting is still 0x24 and the language the same; the different high word alone changes
    // the answer.
    EXPECT_FALSE(ImeIsReadingHorizontal(0x06000404));
    OsRegWriteDword(key, u"keyboard mapping", 0x21);
    // The same argument gave true above, so the registry value is read on each call and not
    // remembered.
    EXPECT_FALSE(ImeIsReadingHorizontal(0x05010404));
    OsRegCloseKey(key);
    EXPECT_FALSE(ImeIsReadingHorizontal(0x05030804));
}

} // namespace

} // namespace ImeInputTestLocal

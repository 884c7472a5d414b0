// The input method's candidate and reading windows: slot labels, pages, the counter,
// the highlight, clicks and bar moves as input-method commands, sizes, and lists from
// the platform that break the rules.
#include "Tests/Engine/Controls/CtlEditFixture.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <string>
#include <vector>

namespace CtlImeWindowsTestLocal {

namespace {

// A candidate list record with its packed texts.
struct CandidateList {
    // The defaults describe a horizontal list that starts at label 1. A test sets count and texts
    // separately, so a record can claim more candidates than it brings texts for.
    uint32_t vertical = 0, count = 0, firstLabel = 1;
    // An index into the whole list and not into the page; -1 means none and travels in the record
    // as an unsigned word.
    int32_t selection = -1;
    // pageSize is how many slots a page has and curPageSize how many of them hold candidates now.
    // The last page of 25 candidates at 9 a page starts at 18 and holds 7.
    uint32_t pageStart = 0, pageSize = 10, curPageSize = 10;
    std::vector<std::u16string> texts;
    // Has to be a member because the record points into it: the record is usable as long as this
    // object lives and Record() is not called again.
    std::u16string packed;
    FrameMsgImeCandidates Record() {
        packed.clear();
        // Each text ends with its own zero character, and the packed length counts those too.
        for (const std::u16string& t : texts)
            packed += t + u'\0';
        FrameMsgImeCandidates r = {};
        // The order of these words is the record's layout. The last one is a length in bytes, two
        // per character: "ab" and "cd" pack to 6 characters and give 12.
        const uint32_t words[8] = {vertical,  count,    firstLabel,  (uint32_t)selection,
                                   pageStart, pageSize, curPageSize, (uint32_t)(packed.size() * 2)};
        std::copy(words, words + 8, r.words);
        r.data = packed.data();
        return r;
    }
};

// Static storage, because the hooks and the recording action are lambdas without captures and
// cannot reach the fixture. SetUp empties both vectors.
struct Recorded {
    static inline std::vector<std::pair<uint32_t, uint32_t>> s_commands; // operation, first word
    static inline std::vector<std::string> s_pageKeys;
};

class CtlImeWindowsTest : public CtlEditTest {
protected:
    void SetUp() override {
        CtlEditTest::SetUp();
        Recorded::s_commands.clear();
        Recorded::s_pageKeys.clear();
        // Static, so that the address given to OsInputSetImeHooks stays valid after SetUp returns.
        static const OsInputImeHooks hooks = [] {
            OsInputImeHooks h = {};
            h.candidatePageDown = [] { Recorded::s_pageKeys.push_back("down"); };
            h.candidatePageUp = [] { Recorded::s_pageKeys.push_back("up"); };
            return h;
        }();
        OsInputSetImeHooks(&hooks);
        GrRecordingSetAction([](uint32_t, const uint8_t* record) {
            // Other recorded commands pass by; of a window operation, just the operation and its
            // first word are kept.
            if (DdiGetU32(record, 4) == DDI_CMD_WINDOW_OP)
                Recorded::s_commands.push_back(
                    {DdiGetU32(record, DdiWindowOp::OPERATION), DdiGetU32(record, DdiWindowOp::FIRST)});
        });
        m_window = FrameCreate(m_dialog, (uint32_t)FRAME_STYLE_POPUP, 1, CtlImeCandProc, nullptr, nullptr);
        FrameMove(m_window, FrameVec2{10, 500}, FrameVec2{400, 30});
    }
    // The record lives for the length of this call, its texts as long as the list. The layout pass
    // then brings sizes and positions up to date before a test looks at the children.
    void Send(CandidateList& list) {
        FrameMsgImeCandidates record = list.Record();
        FrameSendMessage(m_window, 70, &record, nullptr);
        FrameLayoutPass();
    }
    uint32_t Child(int32_t code) const { return FrameGetChild(m_window, code); }
    uint32_t Slot(uint32_t i) const { return Child(CHILD_CANDIDATE_FIRST + (int32_t)i); }
    int32_t Label(uint32_t i) const {
        // Starts at -2, because 0 is a real label, that of the tenth slot, and an unanswered query
        // must not look like it.
        CtlTextSelectableNumber number = {-2, 0};
        FrameSendMessage(Slot(i), 72, nullptr, &number);
        return number.number;
    }
    std::u16string SlotText(uint32_t i) const {
        TArray<char16_t> text;
        CtlTextSelectableGetText(Slot(i), &text);
        // An empty array has no terminating zero to stop at, so its data is not read as a string.
        return text.Count() ? std::u16string(text.Data()) : u"";
    }
    std::u16string Counter() const {
        TArray<char16_t> text;
        CtlTextGetText(Child(CTL_IMECAND_CHILD_COUNTER), &text);
        return text.Count() ? std::u16string(text.Data()) : u"";
    }
    uint32_t Selected(uint32_t i) const {
        uint32_t selected = 0;
        // Message numbers belong to the control that receives them: 74 asks a slot for its
        // highlight, while the scroll bar answers the same number with its range.
        FrameSendMessage(Slot(i), 74, nullptr, &selected);
        return selected;
    }
    // Speaks as the child would, without mouse input, so even a disabled or hidden child can be
    // made to notify.
    void Notify(uint32_t child, uint32_t notifyId, intptr_t data = 0) {
        FrameNotifyParent(child, notifyId, (void*)data, nullptr);
    }
    // Makes the texts "c" plus a running number, so a slot's text tells which candidate it shows:
    // Words(9, 18) gives c18 to c26.
    static std::vector<std::u16string> Words(uint32_t n, uint32_t from = 0) {
        std::vector<std::u16string> out;
        for (uint32_t i = 0; i < n; ++i) {
            const std::string s = "c" + std::to_string(from + i);
            // The iterator pair widens each char to a char16_t, which is right for these ASCII
            // texts.
            out.emplace_back(s.begin(), s.end());
        }
        return out;
    }
    uint32_t m_window = 0;
};

TEST_F(CtlImeWindowsTest, SlotsAreLabelledFromTheFirstNumberWithTenShownAsZero) {
    CandidateList list;
    list.count = 10;
    list.texts = Words(10);
    Send(list);
    std::vector<int32_t> labels;
    for (uint32_t i = 0; i < 10; ++i)
        labels.push_back(Label(i));
    // The labels count up from firstLabel, 1, and the tenth slot would be 10 but shows 0.
    EXPECT_EQ(labels, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0}));
    EXPECT_EQ(SlotText(0), u"c0");
    EXPECT_EQ(SlotText(9), u"c9");
}

TEST_F(CtlImeWindowsTest, ClickingTheThirdSlotSelectsThatCandidateThenClosesTheList) {
    CandidateList list;
    list.count = 30;
    list.pageStart = 18;
    list.pageSize = list.curPageSize = 9;
    list.selection = 18;
    list.texts = Words(9, 18);
    Send(list);
    // Drops what showing the list has sent, so that just the click's commands are compared.
    Recorded::s_commands.clear();
    Notify(Child(4), 8);
    // The command names the candidate by its index in the whole list: the page starts at 18 and
    // the third slot is 2 further on, hence 20. Operation 2 has to follow the choice, not precede
    // it.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{3, 20}, {2, 0}};
    EXPECT_EQ(Recorded::s_commands, expected);
}

TEST_F(CtlImeWindowsTest, TheHorizontalCounterAndThePageButtons) {
    // Without a selection the counter shows page and pages: 25 candidates at 9 a page make 3, and
    // start 18 is page 18 / 9 + 1 = 3. With one it shows the candidate, so selection 4 gives 5/25.
    // Next is enabled while pageStart + pageSize is below the count (18 + 9 = 27 is not below 25),
    // previous while pageStart is above 0. Both states are kept even while the buttons are hidden.
    struct Case {
        int32_t selection;
        uint32_t pageStart, curPageSize;
        const char16_t* counter;
        bool buttonsShown, nextEnabled, prevEnabled;
    } cases[] = {
        {-1, 0, 9, u"1/3", false, true, false},   {-1, 18, 7, u"3/3", false, false, true},
        {4, 0, 9, u"5/25", true, true, false},    {12, 9, 9, u"13/25", true, true, true},
        {24, 18, 7, u"25/25", true, false, true},
    };
    for (const Case& c : cases) {
        CandidateList list;
        list.count = 25;
        list.pageSize = 9;
        list.selection = c.selection;
        list.pageStart = c.pageStart;
        list.curPageSize = c.curPageSize;
        list.texts = Words(c.curPageSize, c.pageStart);
        Send(list);
        const uint32_t next = Child(CTL_IMECAND_CHILD_NEXT), prev = Child(CTL_IMECAND_CHILD_PREV);
        EXPECT_EQ(Counter(), c.counter) << c.selection << " " << c.pageStart;
        EXPECT_EQ(FrameIsShown(next), c.buttonsShown);
        EXPECT_EQ(FrameIsShown(prev), c.buttonsShown);
        EXPECT_EQ(FrameIsEnabled(next), c.nextEnabled) << c.selection << " " << c.pageStart;
        EXPECT_EQ(FrameIsEnabled(prev), c.prevEnabled) << c.selection << " " << c.pageStart;
        EXPECT_FALSE(FrameIsShown(Child(CTL_IMECAND_CHILD_SCROLL)));
        EXPECT_TRUE(FrameIsShown(Slot(8))); // shown by the page size, disabled past the current page
        EXPECT_EQ(FrameIsEnabled(Slot(8)), c.curPageSize == 9);
        EXPECT_FALSE(FrameIsShown(Slot(9)));
    }
    // The last case leaves the next button disabled, but the notification is sent directly and
    // still has to reach the page-down hook. Paging by button goes through the hooks and not
    // through window commands.
    Notify(Child(CTL_IMECAND_CHILD_NEXT), 6);
    Notify(Child(CTL_IMECAND_CHILD_PREV), 6);
    EXPECT_EQ(Recorded::s_pageKeys, (std::vector<std::string>{"down", "up"}));
}

TEST_F(CtlImeWindowsTest, AVerticalListsBarGivesPageCommands) {
    CandidateList list;
    list.vertical = 1;
    list.count = 40;
    list.pageSize = list.curPageSize = 5;
    list.pageStart = 10;
    list.selection = 11;
    list.texts = Words(5, 10);
    Send(list);
    const uint32_t bar = Child(CTL_IMECAND_CHILD_SCROLL);
    EXPECT_TRUE(FrameIsShown(bar));
    EXPECT_FALSE(FrameIsShown(Child(CTL_IMECAND_CHILD_COUNTER)));
    EXPECT_FALSE(FrameIsShown(Child(CTL_IMECAND_CHILD_NEXT)));
    // Each step counts from the list's pageStart, 10, because a command does not move it. Lines
    // give 11 and 9; pages move by pageSize - 1 = 4, giving 14 and 6, so one candidate stays in
    // view. A position is passed on as it is.
    struct Step {
        uint32_t notifyId;
        intptr_t data;
        uint32_t page;
    } steps[] = {
        {CTL_SCROLL_NOTIFY_LINE_FORWARD, 0, 11}, {CTL_SCROLL_NOTIFY_LINE_BACK, 0, 9},
        {CTL_SCROLL_NOTIFY_PAGE_FORWARD, 0, 14}, {CTL_SCROLL_NOTIFY_PAGE_BACK, 0, 6},
        {CTL_SCROLL_NOTIFY_POSITION, 33, 33},
    };
    for (const Step& s : steps) {
        Recorded::s_commands.clear();
        Notify(bar, s.notifyId, s.data);
        const std::vector<std::pair<uint32_t, uint32_t>> expected = {{4, s.page}};
        EXPECT_EQ(Recorded::s_commands, expected) << s.notifyId;
    }
}

TEST_F(CtlImeWindowsTest, TheHighlightFollowsTheSelectionOnThePage) {
    CandidateList list;
    list.count = 20;
    list.pageSize = list.curPageSize = 5;
    list.texts = Words(5);
    struct Step {
        int32_t selection;
        uint32_t pageStart;
        int32_t highlighted; // slot, -1 none
    } steps[] = {{1, 0, 1}, {3, 0, 3}, {7, 5, 2}, {-1, 5, -1}, {5, 5, 0}};
    for (const Step& s : steps) {
        list.selection = s.selection;
        list.pageStart = s.pageStart;
        Send(list);
        // Checks the other slots too, so a highlight left over from the step before is caught.
        for (uint32_t i = 0; i < 5; ++i)
            EXPECT_EQ(Selected(i), (int32_t)i == s.highlighted ? 1u : 0u) << s.selection << " slot " << i;
    }
}

// The platform's list may place its selection on a slot the page does not show or that
// holds no candidate: nothing is highlighted then, and no slot is asked to highlight
// while it cannot be selected.
TEST_F(CtlImeWindowsTest, ASelectionBeyondTheShownCandidatesHighlightsNothing) {
    // Three ways to miss: slot 5 lies past a page of 2 and is hidden, slot 4 is on the page but
    // holds no candidate since just 3 are there, and slot 12 lies beyond the ten slots checked
    // below.
    const struct {
        uint32_t pageSize, curPageSize;
        int32_t selection;
    } cases[] = {{2, 2, 5}, {5, 3, 4}, {10, 10, 12}};
    for (const auto& c : cases) {
        CandidateList list;
        list.count = 20;
        list.pageSize = c.pageSize;
        list.curPageSize = c.curPageSize;
        list.selection = c.selection;
        list.texts = Words(c.curPageSize);
        // Set up before the send, so that a report raised while the highlight is applied would be
        // seen.
        AssertCapture reports;
        Send(list);
        EXPECT_TRUE(reports.Reports().empty()) << c.selection;
        for (uint32_t i = 0; i < 10; ++i)
            EXPECT_EQ(Selected(i), 0u) << c.selection << " slot " << i;
    }
}

TEST_F(CtlImeWindowsTest, PageSizesAboveTenAreLoggedAndClampedAndZeroNeverDivides) {
    LogCapture log;
    // A page size of 12 is cut to 10, and 25 candidates then make 3 pages. A size of 0 counts as 1
    // and makes 25 pages. In the third case just the current page size, 14, is too large.
    struct Case {
        uint32_t pageSize, curPageSize;
        const char16_t* counter;
    } cases[] = {{12, 12, u"1/3"}, {0, 0, u"1/25"}, {10, 14, u"1/3"}};
    for (const Case& c : cases) {
        CandidateList list;
        list.count = 25;
        list.pageSize = c.pageSize;
        list.curPageSize = c.curPageSize;
        list.texts = Words(12);
        Send(list);
        EXPECT_EQ(Counter(), c.counter) << c.pageSize;
        EXPECT_EQ(FrameIsShown(Slot(9)), c.pageSize >= 10) << c.pageSize;
    }
    auto logged = [](const std::string& text) {
        // Looks for the text anywhere in a line, so whatever surrounds it in the log does not
        // matter.
        for (const std::string& line : g_logged)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(logged("Controls: input-method candidate page size 12"));
    EXPECT_TRUE(logged("Controls: input-method candidate current page size 14"));
}

// The platform's list may claim any 32-bit count; the bar's positions are signed 32-bit,
// so a list of 2^31 candidates or more ends the bar at its largest position instead of
// handing it a range that ends below its start.
TEST_F(CtlImeWindowsTest, CountsBeyondTheBarsPositionsEndTheBarAtItsLargest) {
    // The bar's end is count - 1, held at INT32_MAX: 40 gives 39. The position is pageStart, held
    // where a page of 5 still ends at the maximum, so 0x90000000 becomes INT32_MAX - 4 while
    // 0x7FFFFFF0 still fits and stays.
    const struct {
        uint32_t count, pageStart;
        int32_t max, position;
    } cases[] = {{0x80000001u, 0x7FFFFFF0u, INT32_MAX, 0x7FFFFFF0},
                 {0xFFFFFFFFu, 0x90000000u, INT32_MAX, INT32_MAX - 4},
                 {40, 10, 39, 10}};
    for (const auto& c : cases) {
        CandidateList list;
        list.vertical = 1;
        list.count = c.count;
        list.pageSize = list.curPageSize = 5;
        list.pageStart = c.pageStart;
        list.selection = 0;
        // The texts of the current page are enough, which is why the count can claim billions.
        list.texts = Words(5);
        AssertCapture reports;
        Send(list);
        EXPECT_TRUE(reports.Reports().empty()) << c.count;
        const uint32_t bar = Child(CTL_IMECAND_CHILD_SCROLL);
        // Both ends start at -1, a value no case expects, so an unanswered query fails the checks.
        CtlScrollRange range = {-1, -1};
        uint32_t position = 0;
        FrameSendMessage(bar, 74, nullptr, &range);
        FrameSendMessage(bar, 73, nullptr, &position);
        EXPECT_EQ(range.min, 0) << c.count;
        EXPECT_EQ(range.max, c.max) << c.count;
        EXPECT_EQ((int32_t)position, c.position) << c.count;
    }
}

TEST_F(CtlImeWindowsTest, TextsAreReadWithinTheRecordsLength) {
    CandidateList list;
    list.count = 3;
    list.pageSize = list.curPageSize = 3;
    list.texts = {u"ab", u"cd"};
    // Record() fills in the other words; the data pointer and the byte length are then replaced,
    // which is why the record is not sent through Send().
    FrameMsgImeCandidates record = list.Record();
    const std::u16string unterminated = u"abcdXYZ"; // no terminator inside the four characters
    record.data = unterminated.data();
    record.words[7] = 4 * 2;
    FrameSendMessage(m_window, 70, &record, nullptr);
    // The 8 bytes hold four characters, so XYZ must stay unread. The first text uses up the whole
    // length, and the two slots left are empty rather than filled from beyond it.
    EXPECT_EQ(SlotText(0), u"abcd");
    EXPECT_EQ(SlotText(1), u"");
    EXPECT_EQ(SlotText(2), u"");
}

// ---- the reading window ------------------------------------------------------------------------

class CtlImeReadingTest : public CtlEditTest {
protected:
    void SetUp() override {
        CtlEditTest::SetUp();
        m_reading = FrameCreate(m_dialog, (uint32_t)FRAME_STYLE_POPUP, 2, CtlImeReadingProc, nullptr, nullptr);
    }
    // Sends the strings and then asks for the size with a maximum of 1000 by 1000. The packed text
    // lives until this returns, so the record's pointer stays valid through both messages.
    FrameVec2 Size(uint32_t sideBySide, const std::vector<std::u16string>& strings, uint32_t count = ~0u) {
        std::u16string packed;
        for (const std::u16string& s : strings)
            packed += s + u'\0';
        FrameMsgImeReading record = {};
        record.words[0] = sideBySide;
        // ~0u means the true number of strings; another value lets a test claim more strings than
        // it packs.
        record.words[1] = count == ~0u ? (uint32_t)strings.size() : count;
        record.words[2] = 0;
        record.words[3] = (uint32_t)packed.size() * 2;
        record.data = packed.data();
        FrameSendMessage(m_reading, 70, &record, nullptr);
        FrameVec2 size = {0, 0};
        FrameMsgCalcSize calc = {FrameVec2{1000, 1000}, &size};
        CtlEditSystemMessage(m_reading, FRAME_MSG_CALC_SIZE, &calc, nullptr);
        return size;
    }
    // Measured with the reading window's own frame on a single line, in a rectangle too large to
    // cut it, so the result can be compared with the window's answer.
    float Width(const std::u16string& s) const {
        FrameVec2 size = {0, 0};
        FrameMeasureText(&size, m_reading, s.c_str(), (uint32_t)s.size(), FrameRect{0, 0, 1e9f, 1e9f},
                         FRAME_TEXT_SINGLE_LINE, 0);
        return size.x;
    }
    uint32_t m_reading = 0;
};

TEST_F(CtlImeReadingTest, StackedAndSideBySideSizes) {
    const float font = FrameGetFontHeight(m_reading);
    const FrameVec2 one = Size(0, {u"ka"});
    EXPECT_EQ(one.y, 4 * font + 3 * 2); // four lines and their gaps
    // The column is at least as wide as the font is high, even if the text is narrower.
    EXPECT_EQ(one.x, Width(u"ka") > font ? Width(u"ka") : font);
    const FrameVec2 side = Size(1, {u"ka", u"kiku", u"a"});
    // Side by side, the widths add up with 3 units in each of the two gaps, while stacked lines
    // are 2 apart.
    EXPECT_EQ(side.x, Width(u"ka") + Width(u"kiku") + Width(u"a") + 2 * 3);
    EXPECT_EQ(side.y, font);
    // Four lines are a minimum and not a limit: six strings take six lines with five gaps.
    const FrameVec2 six = Size(0, {u"a", u"b", u"c", u"d", u"e", u"f"});
    EXPECT_EQ(six.y, 6 * font + 5 * 2);
}

// 25 strings and a claimed count of 1000 both end at 20 lines with 19 gaps. In the second case the
// strings that are not there still take up lines, but no text is read for them.
TEST_F(CtlImeReadingTest, MoreThanTwentyStringsAreCutToTwenty) {
    std::vector<std::u16string> strings;
    for (int i = 0; i < 25; ++i)
        strings.push_back(u"x");
    const float font = FrameGetFontHeight(m_reading);
    EXPECT_EQ(Size(0, strings).y, 20 * font + 19 * 2);
    // A count beyond the strings given reads nothing past them.
    EXPECT_EQ(Size(0, {u"x"}, 1000).y, 20 * font + 19 * 2);
}

TEST_F(CtlImeReadingTest, TheBorderIsThreeAndTwo) {
    FrameRect border = {};
    CtlEditSystemMessage(m_reading, FRAME_MSG_GET_BORDER, nullptr, &border);
    EXPECT_EQ(border.left, 3);
    EXPECT_EQ(border.bottom, 2);
    EXPECT_EQ(border.right, 3);
    EXPECT_EQ(border.top, 2);
}

} // namespace

} // namespace CtlImeWindowsTestLocal

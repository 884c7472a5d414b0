// The message-of-the-day panel: which sections of the server's file show for a region
// and a language, the dated and weekly entries on a fake calendar, the entries' expand
// state and layout, links, and a file that is damaged or missing.
#include "Tests/Game/Ui/Login/LoginFixture.h"

#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Game/Const/Programmer/ConstChar.h"
#include "Engine/Frame/FrLocal.h"
#include "Game/Ui/Account/ActMotd.h"
#include "Tests/Fixtures/ProfileTextWriter.h"
#include "Tests/Engine/Event/EvtTestClock.h"
#include "Tests/Support/LogCapture.h"

#include <chrono>
#include <ctime>

namespace MotdTestLocal {

// UTC calendar time as a file time (100 ns since 1601).
uint64_t FileTime(int year, unsigned month, unsigned day, unsigned hour, unsigned minute = 0, unsigned second = 0) {
    using namespace std::chrono;
    // The cast to sys_days turns the date into whole days since 1 January 1970, with no time zone
    // involved, so the results don't depend on the machine's local time.
    const sys_days date = year_month_day{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    const int64_t unixSeconds = (int64_t)date.time_since_epoch().count() * 86400 + hour * 3600 + minute * 60 + second;
    // 11644473600 is the number of seconds from 1601 to 1970, and the factor turns seconds into
    // units of 100 ns. Midnight of 1 January 1970 has 0 Unix seconds and so gives
    // 116444736000000000.
    return (uint64_t)(unixSeconds + 11644473600LL) * 10000000ull;
}

// The instant kFakeCalendar reports. It is read anew at each call, so a test can move the date
// without installing the clock source again.
uint64_t s_fakeNow;
// The calendar is fake; ticks and counters stay the fixture's fake clock, which the
// frames and the event loop run on.
const ExeClockSource kFakeCalendar = {EvtFakeClock::Tick, [] { return s_fakeNow; }, EvtFakeClock::Counter,
                                      EvtFakeClock::Frequency};

// A substring is enough, so whatever else stands in the logged line doesn't matter.
bool Logged(const std::string& line) {
    for (const std::string& l : g_logged)
        if (l.find(line) != std::string::npos)
            return true;
    return false;
}

// The region source's answer is held in these two statics, because its lambda captures nothing. A
// test sets them before the panel asks.
int32_t s_motdRegion;
bool s_regionKnown;

// Runs the panel against a file in the fixture's archive, a region source and a calendar that the
// tests control. A test writes the file, creates the panel, then reads the entries back through
// their coded texts, so what is compared is what the frames hold.
class MotdTest : public LoginTest {
protected:
    void SetUp() override {
        LoginTest::SetUp();
        s_regionKnown = true;
        s_motdRegion = 2;
        // The region is written even when the source returns false; the return value alone tells
        // the panel whether the region is known.
        ActMotdSetRegionSource([](int32_t* region) {
            *region = s_motdRegion;
            return s_regionKnown;
        });
        // 15 May: no dated entry shows.
        s_fakeNow = FileTime(2026, 5, 15, 12);
        ExeTimeSetClockSource(&kFakeCalendar);
        // String 8 shows its literal, as the game's string files have it.
        m_set.records[8] = StringRecordPlain(u"%str1%");
        // The file's bytes are built after record 8 is changed and then written under the same
        // file id, so the archive holds the changed string. Headers() relies on this record to
        // recognise literals.
        const StringBytes file = m_set.File(1);
        m_archive->Write(m_set.fileIds[1], std::string(file.begin(), file.end()));
    }
    void TearDown() override {
        // A test that destroyed its panel itself leaves m_panel at 0. The panel goes first, while
        // its clock and region sources are still installed and the base fixture still stands.
        if (m_panel && FrameIsValid(m_panel))
            FrameDestroy(m_panel);
        ExeTimeSetClockSource(nullptr);
        ActMotdSetRegionSource(nullptr);
        LoginTest::TearDown();
    }
    // 10 is the archive id the panel reads its file from. Call this before CreatePanel, or send
    // the stored-file notice afterwards to have an open panel read it again.
    void WriteFile(const std::string& text) { m_archive->Write(10, ProfileTextBytes(text)); }
    // With a known region the entries are filled by the time this returns. The frame is kept in
    // m_panel, which Entry() and the header readers use.
    uint32_t CreatePanel() {
        m_panel = FrameCreate(m_scene, 0, ACT_FR_CHILD_MOTD, ActMotdProc, nullptr, u"Motd");
        FrameMove(m_panel, FrameVec2{10, 10}, FrameVec2{360, 400});
        FrameLayoutPass();
        return m_panel;
    }
    // Child 1 of the panel is the list, and the entries' codes count up from 0. The result is 0
    // past the last entry, which ends the loop in Headers().
    uint32_t Entry(int32_t code) const {
        return CtlFrameListGetItemFrameId(FrameGetChild(m_panel, 1), code);
    }
    // The entries' headers: "literal" for a text of the file, "#id" for a text id.
    std::vector<std::string> Headers() const {
        std::vector<std::string> out;
        for (int32_t code = 0; const uint32_t entry = Entry(code); ++code) {
            TArray<char16_t> coded;
            CtlTextMlGetCodedText(FrameGetChild(entry, 1), &coded);
            const std::u16string words(coded.Data(), coded.Count());
            // A literal is coded as string 8, then its first parameter, then the characters up to
            // TERM_INTERMEDIATE. Anything else is read as a plain text id.
            if (words.size() > 2 && words[0] == WORD_VALUE_BASE + 8 && words[1] == WORD_VALUE_BASE + PARAM_STR1) {
                const size_t end = words.find(TERM_INTERMEDIATE, 2);
                std::string literal;
                // The second bound covers a text without the terminator, where end is npos.
                // Characters outside ASCII become '?' to keep the result narrow.
                for (size_t i = 2; i < end && i < words.size(); ++i)
                    literal += words[i] < 0x80 ? (char)words[i] : '?';
                out.push_back(literal);
            } else {
                uint32_t id = 0;
                size_t i = 0;
                // An id is a number in base WORD_DIGIT_BASE, highest digit first, with
                // WORD_BIT_MORE set on each word but the last. Two digits a and b give a *
                // WORD_DIGIT_BASE + b. The mask removes the flag before the base value is
                // subtracted.
                while (i < words.size() && (words[i] & WORD_BIT_MORE))
                    id = (id + (words[i++] & 0x7FFF) - WORD_VALUE_BASE) * WORD_DIGIT_BASE;
                // An empty coded text has no last digit and comes out as "#0".
                if (i < words.size())
                    id += words[i] - WORD_VALUE_BASE;
                out.push_back("#" + std::to_string(id));
            }
        }
        return out;
    }
    // The headers of the file's entries only (the weekly ones follow them).
    std::vector<std::string> FileHeaders() const {
        std::vector<std::string> out;
        // An empty header passes the filter too, since h[0] of an empty string is the null
        // character. The damaged-file test counts on that. A header in a test file must not begin
        // with '#', or it would be dropped here.
        for (const std::string& h : Headers())
            if (h[0] != '#')
                out.push_back(h);
        return out;
    }
    // A mouse button went down on the frame.
    static void Press(uint32_t frame) { FrameNotifyInternal(FrameRequire(frame), FRAME_NOTIFY_CLICK, nullptr, nullptr); }
    // The text id a coded text of one segment names.
    static uint32_t CodedId(const TArray<char16_t>& coded) {
        // Decodes the digits as Headers() does, but gives 0 for an empty text or one that ends on
        // a word promising more.
        uint32_t id = 0;
        unsigned i = 0;
        while (i < coded.Count() && (coded.Data()[i] & WORD_BIT_MORE))
            id = (id + (coded.Data()[i++] & 0x7FFF) - WORD_VALUE_BASE) * WORD_DIGIT_BASE;
        return i < coded.Count() ? id + coded.Data()[i] - WORD_VALUE_BASE : 0;
    }
    // A test that destroys the panel sets this back to 0, so that TearDown leaves it alone.
    uint32_t m_panel = 0;
};

TEST_F(MotdTest, SectionsShowByRegionAndLanguage) {
    // An exact line needs each of its flags, a partial line just one, and letter case doesn't
    // count. The chatfilter section is not an entry, an unknown token keeps its exact section
    // hidden, and a section without flags shows to everyone.
    WriteFile("[Exact]\nexact=LangGerman LocEurope\nheader=Exact\ntext=x\n"
              "[Partial]\npartial=LangGerman\tLangFrench\nheader=Partial\ntext=x\n"
              "[Lower]\nexact=langgerman\nheader=Lower\ntext=x\n"
              "[chatfilter]\nheader=Filter\n"
              "[Unknown]\nexact=LangGerman LangKlingon\nheader=Unknown\n"
              "[Always]\nheader=Always\n");
    struct Case {
        const char* what;
        int32_t region;
        unsigned language;
        std::vector<std::string> shown;
    };
    // German in region 2 meets both flags of Exact. In region 0 LocEurope is missing, so Exact
    // drops out, while Partial needs only the language and stays.
    const Case cases[] = {
        {"German in Europe", 2, 3, {"Exact", "Partial", "Lower", "Always"}},
        {"German elsewhere", 0, 3, {"Partial", "Lower", "Always"}},
        {"French in Europe", 2, 2, {"Partial", "Always"}},
        {"English in Europe", 2, 0, {"Always"}},
        {"region -1 counts as America", -1, 3, {"Partial", "Lower", "Always"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Region and language must be set before the panel is created, because it chooses its
        // sections while filling.
        s_motdRegion = c.region;
        TextSetLanguage(c.language);
        LogCapture log;
        CreatePanel();
        EXPECT_EQ(FileHeaders(), c.shown);
        // Expected in each case, English included: the token is reported whether or not the
        // player's language fits the rest of the line.
        EXPECT_TRUE(Logged("Unknown flag token 'LangKlingon' in MotD file"));
        FrameDestroy(m_panel);
        m_panel = 0;
    }
    EXPECT_EQ(ActMotdPlayerFlags(-1, 3), ActMotdPlayerFlags(0, 3));
}

TEST_F(MotdTest, WithoutARegionTheFillWaitsForNotice10AndNotice51RereadsTheFile) {
    WriteFile("[One]\nheader=One\n");
    s_regionKnown = false;
    CreatePanel();
    // Headers() rather than FileHeaders(): the weekly entries wait for the region as well.
    EXPECT_TRUE(Headers().empty());
    s_regionKnown = true;
    NoticeWord(ACT_NOTICE_REGION, 2);
    EXPECT_EQ(FileHeaders(), (std::vector<std::string>{"One"}));
    WriteFile("[Two]\nheader=Two\n[Three]\nheader=Three\n");
    // The new file's entries replace the old ones; "One" must be gone, not followed by the others.
    NoticeWord(ACT_NOTICE_MOTD_STORED, 0);
    EXPECT_EQ(FileHeaders(), (std::vector<std::string>{"Two", "Three"}));
    NoticeWord(12, 0); // any other notice changes nothing
    EXPECT_EQ(FileHeaders(), (std::vector<std::string>{"Two", "Three"}));
}

TEST_F(MotdTest, DatedEntriesShowStrictlyBetweenTheirInstants) {
    struct Case {
        const char* what;
        uint64_t now;
        std::vector<unsigned> rows;
    };
    // Both ends of a span are exclusive. Row 3 is still hidden at 20:00:00 on its first day and
    // shows one second later; row 0 shows at 19:59:59 on its last day and is gone at 20:00:00.
    const Case cases[] = {
        {"1 January 10:00: row 4, not row 3", FileTime(2027, 1, 1, 10), {4}},
        {"31 December: row 3", FileTime(2026, 12, 31, 23), {3}},
        {"12 December 20:00 exactly: not yet", FileTime(2026, 12, 12, 20), {}},
        {"12 December 20:00:01", FileTime(2026, 12, 12, 20, 0, 1), {3}},
        {"7 February 20:00 exactly: over", FileTime(2026, 2, 7, 20), {}},
        {"7 February 19:59:59", FileTime(2026, 2, 7, 19, 59, 59), {0}},
        {"16 April: two rows overlap", FileTime(2026, 4, 16, 12), {7, 8}},
        {"1 April 12:00", FileTime(2026, 4, 1, 12), {6}},
        {"15 May: none", FileTime(2026, 5, 15, 12), {}},
        {"31 October 12:00", FileTime(2026, 10, 31, 12), {2, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned> rows;
        // Every row is asked, so a row that shows when it shouldn't fails the case too.
        for (unsigned row = 0; row < ACT_MOTD_SEASONS; ++row)
            if (ActMotdSeasonShows(row, c.now))
                rows.push_back(row);
        EXPECT_EQ(rows, c.rows);
    }
    // On the panel, after the file's entries and before the weekly ones.
    WriteFile("[News]\nheader=News\n");
    s_fakeNow = FileTime(2026, 4, 16, 12);
    CreatePanel();
    const std::vector<std::string> headers = Headers();
    // At least three, since weekly entries may follow. The assertion stops the test before the
    // indexing below could run past the end.
    ASSERT_GE(headers.size(), 3u);
    EXPECT_EQ(headers[0], "News");
    EXPECT_EQ(headers[1], "#" + std::to_string(ActMotdSeasonHeader(7)));
    EXPECT_EQ(headers[2], "#" + std::to_string(ActMotdSeasonHeader(8)));
}

TEST_F(MotdTest, WeeklyRotationsMapTheirValuesAndValuesWithoutARowAddNothing) {
    struct Case {
        unsigned rotation;
        uint32_t value, header;
    };
    // A value counts only within its own rotation: 28 has a header in rotation 1 but none in
    // rotation 0, and 24 the reverse. A header of 0 means there is no row.
    const Case cases[] = {{0, 24, 100075}, {0, 132, 100083}, {0, 130, 100071}, {1, 28, 100057},
                          {1, 30, 100061}, {1, 92, 100067},  {0, 28, 0},      {1, 24, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ActMotdRotationHeader(c.rotation, c.value), c.header) << c.rotation << " " << c.value;
    // This week's values on the panel, in the order A then B.
    WriteFile("");
    CreatePanel();
    std::vector<std::string> expected;
    // The expected list comes from the same lookups, so the test holds for whichever values the
    // week has, including ones that add no entry.
    for (unsigned r = 0; r < 2; ++r)
        if (const uint32_t header = ActMotdRotationHeader(r, r ? ConstCharGetWeeklyMapB() : ConstCharGetWeeklyMapA()))
            expected.push_back("#" + std::to_string(header));
    EXPECT_EQ(Headers(), expected);
    if (!expected.empty()) {
        // The body is the text after the header.
        TArray<char16_t> body;
        CtlTextMlGetCodedText(FrameGetChild(Entry(0), 2), &body);
        // Skips the '#' that Headers() puts before an id. A header id of 100075 calls for the body
        // id 100076.
        const uint32_t header = (uint32_t)std::stoul(expected[0].substr(1));
        EXPECT_EQ(CodedId(body), header + 1);
    }
}

TEST_F(MotdTest, OnlyTheFirstEntryIsExpandedAndAClickTogglesWithTheLayout) {
    WriteFile("[A]\nheader=First\ntext=Body one\n[B]\nheader=Second\ntext=Body two\n");
    CreatePanel();
    // The checks below need a second entry, so the test stops here without one.
    ASSERT_TRUE(Entry(1));
    EXPECT_TRUE(ActMotdEntryIsExpanded(Entry(0)));
    EXPECT_FALSE(ActMotdEntryIsExpanded(Entry(1)));

    auto rectOf = [](uint32_t frame) {
        FrameVec2 pos{}, dims{};
        FrameGetRectInfo(frame, &pos, &dims, nullptr, nullptr);
        return std::make_pair(pos, dims);
    };
    const uint32_t first = Entry(0);
    // Rectangles are read only after a layout pass, as are those taken after the collapse.
    FrameLayoutPass();
    const auto [bodyPos, bodyDims] = rectOf(FrameGetChild(first, 2));
    const auto [headerPos, headerDims] = rectOf(FrameGetChild(first, 1));
    const auto [buttonPos, buttonDims] = rectOf(FrameGetChild(first, 0));
    EXPECT_EQ(bodyPos.x, 20);
    EXPECT_EQ(bodyPos.y, 10);
    EXPECT_EQ(headerPos.x, 20);
    EXPECT_EQ(headerPos.y, bodyDims.y + 20) << "the header above the body it opens";
    EXPECT_EQ(buttonPos.x, 0);
    EXPECT_EQ(buttonPos.y, headerPos.y + headerDims.y - 13);
    EXPECT_EQ(buttonDims.x, 16);
    const FrameVec2 expandedSize = FrameCalcFitDims(first, FrameVec2{310, 0});
    // From the bottom up: a margin of 10, the body, a gap of 10, the header, a margin of 10. With
    // a body 40 high and a header 16 high, the header sits at 60 and the entry is 86 high;
    // collapsed, it is 36.
    EXPECT_EQ(expandedSize.y, headerDims.y + 20 + bodyDims.y + 10);

    // The button collapses it; the header's click expands the second.
    Press(FrameGetChild(first, 0));
    EXPECT_FALSE(ActMotdEntryIsExpanded(first));
    // Message 72 asks the button for its state: 0 when collapsed, 1 when expanded.
    EXPECT_EQ(CtlQueryMsg(FrameGetChild(first, 0), 72), 0u) << "the button's state follows";
    FrameLayoutPass();
    EXPECT_EQ(rectOf(FrameGetChild(first, 1)).first.y, 10);
    EXPECT_EQ(FrameCalcFitDims(first, FrameVec2{310, 0}).y, headerDims.y + 20);
    Press(FrameGetChild(Entry(1), 1));
    EXPECT_TRUE(ActMotdEntryIsExpanded(Entry(1)));
    EXPECT_EQ(CtlQueryMsg(FrameGetChild(Entry(1), 0), 72), 1u);
}

TEST_F(MotdTest, ALinkOpensItsUrlOrElseItsText) {
    // The first link carries its address in a text parameter, with other words on show. The second
    // has no parameter, so its visible text has to serve as the address.
    WriteFile("[A]\nheader=Links\ntext=See <a=1 text=http://example.test/news>the news</a> or "
              "<a=2>http://example.test/plain</a>\n");
    CreatePanel();
    const uint32_t body = FrameGetChild(Entry(0), 2);
    ASSERT_TRUE(body);
    FrameLayoutPass();
    ASSERT_TRUE(PumpIdle());
    FrameLayoutPass();
    // Zeroed buffers read as empty strings if a call writes nothing, which then fails the
    // comparisons.
    char16_t param[64] = {}, text[64] = {};
    CtlTextMlGetAnchorParamText(body, 1, param, 64);
    CtlTextMlGetAnchorText(body, 2, text, 64);
    EXPECT_EQ(LgNarrow(param), "http://example.test/news");
    EXPECT_EQ(LgNarrow(text), "http://example.test/plain");
    // Notice 7 from the body carries the link's number, the one given after "a=" in the file. It
    // is sent directly, so no mouse position is needed.
    FrameNotifyParent(body, 7, (void*)(uintptr_t)1, nullptr);
    EXPECT_EQ(s_openedUrl, "http://example.test/news");
    FrameNotifyParent(body, 7, (void*)(uintptr_t)2, nullptr);
    EXPECT_EQ(s_openedUrl, "http://example.test/plain");
}

TEST_F(MotdTest, ADamagedOrMissingFileLeavesTheOtherEntries) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> shown;
    };
    // The last case needs the explicit length because its zero bytes would otherwise end the
    // string. Its 9 bytes are the 2-byte mark, three whole characters "[A]" and half of a line
    // feed. What remains is a section without a header, shown with an empty one.
    const Case cases[] = {
        {"nothing at all", "", {}},
        {"text without a mark is read as narrow text", "[A]\r\nheader=Plain\r\n", {"Plain"}},
        {"the mark alone", "\xFF\xFE", {}},
        {"an odd last byte is dropped: a section without keys", std::string("\xFF\xFE[\0A\0]\0\x0A", 9), {""}},
    };
    // Counts the weekly entries to expect, from 0 to 2; each comparison adds 1 when its rotation's
    // value has a row.
    const size_t weekly = [] {
        size_t n = 0;
        for (unsigned r = 0; r < 2; ++r)
            n += ActMotdRotationHeader(r, r ? ConstCharGetWeeklyMapB() : ConstCharGetWeeklyMapA()) != 0;
        return n;
    }();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The bytes go in as they are, not through WriteFile, whose conversion would replace the
        // damage under test.
        m_archive->Write(10, c.bytes);
        CreatePanel();
        EXPECT_EQ(FileHeaders(), c.shown);
        EXPECT_EQ(Headers().size(), weekly + c.shown.size()) << "the other entries still show";
        FrameDestroy(m_panel);
        m_panel = 0;
    }
    // No file at all, no dated entry, and a week whose values have no rows: nothing shows.
    if (!weekly) {
        CreatePanel();
        EXPECT_TRUE(Headers().empty());
        EXPECT_EQ(FrameGetOpacity(m_panel), 0.0f);
    }
}

} // namespace MotdTestLocal

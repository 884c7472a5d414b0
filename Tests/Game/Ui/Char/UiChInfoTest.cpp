// The character information panel: for characters of every kind (PvP or not, chapter,
// a stored location or a listed map or none, level, professions) which of the seven
// text children are shown and the coded text each holds (string id and arguments, as
// the text controls keep it); an invalid summary; a record that names another
// character; and the queries that must be given a result.
#include "Game/Ui/Char/UiChar.h"

#include "Base/Rtl/Array.h"
#include "Engine/Text/Text.h"
#include "Game/Mission/CharSummary.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Const/ConstMission.h"
#include "Game/Const/Programmer/ConstChar.h"
#include "Tests/Engine/Controls/CtlTextFixture.h"
#include "Tests/Support/TestSupport.h"

#include <map>
#include <string>
#include <vector>

namespace UiChInfoTestLocal {

namespace {

// Shows prepared characters in an information panel and compares its seven text children and its
// answers to queries with expected values. The fixture replaces the panel's two outside sources by
// plain functions: one reads a shared map of 132-byte records keyed by name, the other gives a
// name to a single listed map. A test first stores its characters, then creates the panel with one
// name and may switch it to others by message. Expected texts are built with the text library's
// own coding functions, so they compare word by word.
constexpr uint32_t kChiListedMap = 31, kChiListedName = 4031;

// Answers true for any map id, so an unlisted map reaches the panel as a row without a name and
// not as a failed lookup. Map 31 gets name 4031, map 7 gets TEXT_STRING_NONE.
bool ChiTestMapRows(uint32_t mapId, UiChMapRow* row) {
    row->flags = 0;
    row->name = mapId == kChiListedMap ? kChiListedName : TEXT_STRING_NONE;
    return true;
}

// Shared by the fixture and ChiTestRecord, which is installed as a plain function and has no
// fixture pointer to reach a member. SetUp empties it, because the static map outlives a test.
std::map<std::u16string, std::vector<uint8_t>>& Records() {
    static std::map<std::u16string, std::vector<uint8_t>> records;
    return records;
}
// Zeroes the whole output first, so an unknown or null name yields a record with an empty name and
// length 0; the test that shows "Nobody" relies on this. The copy has no bound of its own: a
// stored record must not exceed 132 bytes, which Record keeps to.
void ChiTestRecord(const char16_t* name, uint8_t out[132]) {
    std::fill(out, out + 132, 0);
    auto found = Records().find(name ? name : u"");
    if (found != Records().end())
        std::copy(found->second.begin(), found->second.end(), out);
}

// A character record: the name at byte 24, the length at byte 4, the summary at byte 64.
std::vector<uint8_t> Record(const std::u16string& name, uint32_t length, const std::vector<uint8_t>& summary) {
    // The length is written low byte first and does not depend on the summary's real size: 200
    // becomes C8 00 00 00 even when 64 bytes follow. A test can thus store a record that
    // contradicts itself.
    std::vector<uint8_t> r(132, 0);
    for (unsigned i = 0; i < 4; ++i)
        r[4 + i] = (uint8_t)(length >> (8 * i));
    // Twenty UTF-16 units fill bytes 24 to 63, so a longer name is cut before it can run into the
    // summary at 64. A name of twenty units leaves no room for a terminator.
    for (unsigned i = 0; i < name.size() && i < 20; ++i) {
        r[24 + 2 * i] = (uint8_t)name[i];
        r[25 + 2 * i] = (uint8_t)(name[i] >> 8);
    }
    // At most 64 bytes are copied, into bytes 64 to 127, and the last four bytes of the record
    // stay zero.
    std::copy(summary.begin(), summary.begin() + std::min<size_t>(summary.size(), 64), r.begin() + 64);
    return r;
}

// The words of a coded string before its end.
std::u16string Words(const char16_t* coded) {
    // Null and empty input both give an empty string, which is what the tests expect of a child
    // without text.
    return coded && *coded ? std::u16string(coded, TextCodedLen(coded)) : std::u16string();
}
std::u16string With(const char16_t* coded, uint32_t suffix) {
    return Words(TextAppendCoded(coded, suffix));
}
std::u16string Id(uint32_t id, uint32_t suffix) {
    return With(TextMakeCoded(id), suffix);
}

class UiChInfoTest : public CtlTextTest {
protected:
    // The sources must be in place before a panel is created, since the panel shows its first
    // character from the create call on.
    void SetUp() override {
        CtlTextTest::SetUp();
        Records().clear();
        UiChInfoSetRecordSource(ChiTestRecord);
        UiChSetMapRowSource(ChiTestMapRows);
        m_host = Place<1>("host", 0, 0, 0, 0, 600, 400);
    }
    // Takes the test functions out before the base class shuts down, so later tests get no
    // characters or map rows from here.
    void TearDown() override {
        UiChInfoSetRecordSource(nullptr);
        UiChSetMapRowSource(nullptr);
        CtlTextTest::TearDown();
    }
    // A character whose summary is the codec's blob of these values.
    void Character(const std::u16string& name, uint32_t appearance, uint32_t chapter, bool location, uint32_t mapId,
                   uint32_t level, bool pvp, uint32_t secondary) {
        uint32_t r[CHAR_SUMMARY_WORDS] = {};
        r[CHAR_SUMMARY_WORD_APPEARANCE] = appearance;
        r[CHAR_SUMMARY_WORD_CHAPTER] = chapter;
        r[CHAR_SUMMARY_WORD_LOCATION + 1] = location ? 77 : 0;
        r[CHAR_SUMMARY_WORD_LEVEL] = level;
        r[CHAR_SUMMARY_WORD_MAP] = mapId;
        r[CHAR_SUMMARY_WORD_PVP] = pvp;
        r[CHAR_SUMMARY_WORD_SECONDARY] = secondary;
        TArray<uint8_t> packed;
        CharSummaryPack(r, &packed);
        const std::vector<uint8_t> blob(packed.begin(), packed.end());
        // The map key and the name inside the record are the same string, which the panel's name
        // check needs. The length is the packed size, so it agrees with the stored blob as long as
        // that fits in 64 bytes.
        Records()[name] = Record(name, (uint32_t)blob.size(), blob);
    }
    uint32_t Panel(const std::u16string& name) {
        // For a literal argument the string behind this pointer is a temporary that ends with the
        // call of Panel.
        const char16_t* first = name.c_str();
        m_panel = FrameCreate(m_host, 0, 1, UiChInfoProc, (void*)first, nullptr);
        return m_panel;
    }
    // Gives one digit per shown child in ascending order: "012346" means that child 5 alone is
    // hidden. A missing child is reported as a failure and left out.
    std::string Shown() const {
        std::string shown;
        for (int32_t child = 0; child < 7; ++child) {
            const uint32_t id = FrameGetChild(m_panel, child);
            EXPECT_TRUE(id) << child;
            if (id && FrameIsShown(id))
                shown += (char)('0' + child);
        }
        return shown;
    }
    std::u16string Text(int32_t child) const {
        TArray<char16_t> coded;
        CtlTextGetCodedText(FrameGetChild(m_panel, child), &coded);
        return coded.Count() ? Words(coded.Data()) : std::u16string();
    }
    int32_t Ask(uint32_t msg) const {
        // A start value that no test expects, so a query that leaves its result unwritten fails
        // the comparison.
        int32_t value = 12345;
        FrameSendMessage(m_panel, msg, nullptr, &value);
        return value;
    }
    uint32_t m_host = 0, m_panel = 0;
};

// The profession starts at bit 20 and the text form sits in the lowest bits: Appearance(3, 1) is
// 0x300001.
constexpr uint32_t Appearance(uint32_t profession, uint32_t textForm) {
    return profession << 20 | textForm;
}

TEST_F(UiChInfoTest, EachKindOfCharacterShowsItsChildrenAndTexts) {
    struct Case {
        const char16_t* name;
        uint32_t appearance, chapter;
        bool location;
        uint32_t mapId, level;
        bool pvp;
        uint32_t secondary;
        std::string shown;
        // 10 for the rows with text form 1, and 11 for Cy, the one row with form 0.
        uint32_t suffix;
        uint32_t chapterText;  // 0: child 0 holds no text
        uint32_t locationText; // 0: child 2 holds no text
        // The professions the text should name, which can differ from the stored ones. Fu's
        // secondary 12 is left out, Gi's primary 12 is named as profession 0 beside 2, and Ed,
        // with 0 and 0, gets the text for none.
        std::vector<uint32_t> professions;
    };
    const Case cases[] = {
        {u"Ann", Appearance(3, 1), 2, false, 0, 5, false, 4, "012346", 10, ConstChapterGetTextId1(2), 0, {3, 4}},
        {u"Bo", Appearance(3, 1), 1, true, 7, 20, true, 0, "12346", 10, 0, 511, {3}},
        {u"Cy", Appearance(6, 0), 3, false, kChiListedMap, 9, false, 0, "012346", 11, ConstChapterGetTextId1(3),
         kChiListedName, {6}},
        {u"Di", Appearance(1, 1), 0, false, UI_CH_MAPS, 1, false, 0, "012346", 10, 0, 0, {1}},
        {u"Ed", Appearance(0, 1), 5, false, 0, 2, false, 0, "012346", 10, ConstChapterGetTextId1(5), 0, {}},
        {u"Fu", Appearance(10, 1), 4, false, 0, 3, false, 12, "012346", 10, ConstChapterGetTextId1(4), 0, {10}},
        {u"Gi", Appearance(12, 1), 1, false, 0, 3, false, 2, "012346", 10, ConstChapterGetTextId1(1), 0, {0, 2}},
    };
    for (const Case& c : cases)
        Character(c.name, c.appearance, c.chapter, c.location, c.mapId, c.level, c.pvp, c.secondary);
    // The first character arrives through the create parameter and the others through the show
    // message, all on one panel. Anything left over from the character before would fail the next
    // row.
    Panel(cases[0].name);
    for (const Case& c : cases) {
        if (&c != &cases[0])
            FrameSendMessage(m_panel, UI_CH_INFO_MSG_SHOW, (void*)c.name, nullptr);
        const std::string what = std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
        EXPECT_EQ(Shown(), c.shown) << what;
        EXPECT_EQ(Text(3), With(TextMakeCodedParams(8, {TextParamText(7, c.name)}), c.suffix)) << what;
        EXPECT_EQ(Text(6), Id(c.pvp ? 457 : 456, c.suffix)) << what;
        // Child 0 is hidden for a PvP character, so what text it holds then is left open.
        if (!c.pvp) {
            EXPECT_EQ(Text(0), c.chapterText ? Id(c.chapterText, c.suffix) : u"") << what;
        }
        EXPECT_EQ(Text(1), With(TextMakeCodedParams(458, {TextParamNumber(1, c.level)}), c.suffix)) << what;
        EXPECT_EQ(Text(2), c.locationText ? With(TextMakeCodedParams(455, {TextParamCoded(
                                                                           10, TextMakeCoded(c.locationText))}),
                                                 c.suffix)
                                          : u"")
            << what;
        // Three forms: string 3 when there is no profession, the profession's own string for one,
        // and string 767 with both names as parameters 10 and 11 for two.
        std::u16string professions;
        if (c.professions.empty())
            professions = Id(3, c.suffix);
        else if (c.professions.size() == 1)
            professions = Id(ConstCharGetProfession(c.professions[0]), c.suffix);
        else
            professions =
                With(TextMakeCodedParams(767, {TextParamCoded(10, TextMakeCoded(ConstCharGetProfession(c.professions[0]))),
                                               TextParamCoded(11, TextMakeCoded(ConstCharGetProfession(c.professions[1])))}),
                     c.suffix);
        EXPECT_EQ(Text(4), professions) << what;
        EXPECT_EQ(Ask(UI_CH_INFO_MSG_CHAPTER), (int32_t)c.chapter) << what;
        EXPECT_EQ(Ask(UI_CH_INFO_MSG_IS_PVP), c.pvp ? 1 : 0) << what;
        EXPECT_EQ(Ask(UI_CH_INFO_MSG_PROF_PRIMARY), (int32_t)CharCliAppearanceDecode(3, c.appearance)) << what;
        // The query gives the stored number, not the one used for the text: Fu answers 12 although
        // the panel names no second profession.
        EXPECT_EQ(Ask(UI_CH_INFO_MSG_PROF_SECONDARY), (int32_t)c.secondary) << what;
        EXPECT_EQ(Ask(UI_CH_INFO_MSG_IS_VALID), 1) << what;
    }
}

TEST_F(UiChInfoTest, AnInvalidSummaryShowsOnlyTheNameAndTheInvalidText) {
    Character(u"Ann", Appearance(3, 1), 2, false, 0, 5, false, 4);
    // Two ways to be invalid: "Long" claims 200 bytes where the record has room for 64, while
    // "Junk" has a length that fits but bytes that do not parse.
    std::vector<uint8_t> junk(64, 0x5A);
    Records()[u"Long"] = Record(u"Long", 200, junk);
    Records()[u"Junk"] = Record(u"Junk", 40, junk);
    Panel(u"Ann");
    for (const char16_t* name : {u"Long", u"Junk"}) {
        FrameSendMessage(m_panel, UI_CH_INFO_MSG_SHOW, (void*)name, nullptr);
        EXPECT_EQ(Shown(), "35");
        EXPECT_EQ(Text(5), Id(460, 11));
        EXPECT_EQ(Text(3), With(TextMakeCodedParams(8, {TextParamText(7, name)}), 11));
        // The answers for an invalid summary are fixed values: chapter -1, not PvP, and 11 for
        // both professions. None of them may be left from Ann, who was shown first.
        EXPECT_EQ(Ask(UI_CH_INFO_MSG_CHAPTER), -1);
        EXPECT_EQ(Ask(UI_CH_INFO_MSG_IS_PVP), 0);
        EXPECT_EQ(Ask(UI_CH_INFO_MSG_PROF_PRIMARY), 11);
        EXPECT_EQ(Ask(UI_CH_INFO_MSG_PROF_SECONDARY), 11);
        EXPECT_EQ(Ask(UI_CH_INFO_MSG_IS_VALID), 0);
    }
    // Back to a valid character: every detail child again, the invalid text hidden.
    FrameSendMessage(m_panel, UI_CH_INFO_MSG_SHOW, (void*)u"Ann", nullptr);
    EXPECT_EQ(Shown(), "012346");
}

TEST_F(UiChInfoTest, ARecordOfAnotherNameIsReportedAndShownInvalid) {
    Character(u"Ann", Appearance(3, 1), 2, false, 0, 5, false, 4);
    Panel(u"Ann");
    // Must exist before the message is sent, so that the assertion is recorded and the panel goes
    // on to show the invalid text, which is checked next.
    AssertCapture capture;
    FrameSendMessage(m_panel, UI_CH_INFO_MSG_SHOW, (void*)u"Nobody", nullptr);
    EXPECT_TRUE(capture.Saw("!StrCmp(m_characterName, characterInfo.characterName)"));
    EXPECT_EQ(Shown(), "35");
    EXPECT_EQ(Ask(UI_CH_INFO_MSG_IS_VALID), 0);
}

TEST_F(UiChInfoTest, ThePanelIsAtLeast256WideAnd140High) {
    Character(u"Ann", Appearance(3, 1), 2, false, 0, 5, false, 4);
    Panel(u"Ann");
    // Ann's lines need no more than the minimum, so the size is compared exactly.
    const FrameVec2 size = FrameCalcSize(m_panel);
    EXPECT_EQ(size.x, 256.0f);
    EXPECT_EQ(size.y, 140.0f);
}

// The shown lines stand one under another from the panel's top, the name first, in the
// order the panel makes them; none overlaps another, also when their texts arrive after
// the panel was placed and after another character with other lines is shown.
TEST_F(UiChInfoTest, TheShownLinesStandOneUnderAnotherUnderTheName) {
    Character(u"Ann", Appearance(3, 1), 2, false, 0, 5, false, 4);
    std::vector<uint8_t> junk(64, 0x5A);
    Records()[u"Junk"] = Record(u"Junk", 40, junk);
    Panel(u"Ann");
    FrameMove(m_panel, FrameVec2{100, 100}, FrameVec2{300, 200});
    FrameLayoutPass();
    ASSERT_TRUE(PumpIdle());
    FrameLayoutPass();
    // Child indices in their order from top to bottom, which is not their numeric order: the name
    // is child 3 and comes first.
    const int32_t order[] = {3, 4, 6, 0, 1, 2, 5};
    for (const char16_t* name : {u"Ann", u"Junk", u"Ann"}) {
        FrameSendMessage(m_panel, UI_CH_INFO_MSG_SHOW, (void*)name, nullptr);
        ASSERT_TRUE(PumpIdle());
        FrameLayoutPass();
        // The texts as the panel's strings would read, one line each, the name taller.
        for (int32_t child : order)
            CtlTextSetText(FrameGetChild(m_panel, child), child == 3 ? u"Ann Name\nSecond" : u"A line");
        FrameLayoutPass();
        const FrameRect panel = FrameGetFrameRect(m_panel);
        // The vertical axis points up, so a line's bottom is the smaller number. Starting at the
        // panel's top, the bottom of one line must be exactly the top of the next.
        float above = panel.top;
        unsigned lines = 0;
        for (int32_t child : order) {
            const uint32_t id = FrameGetChild(m_panel, child);
            // A hidden child takes no space: the next shown line has to join the last shown one
            // directly.
            if (!FrameIsShown(id))
                continue;
            const FrameRect r = FrameGetFrameRect(id);
            EXPECT_EQ(r.left, panel.left) << child;
            EXPECT_EQ(r.right, panel.right) << child;
            EXPECT_EQ(r.top, above) << "child " << child << " right under the line before it";
            EXPECT_LE(r.bottom, r.top) << child;
            above = r.bottom;
            // Counts lines with a real height. A line of height zero would pass the checks above,
            // but then the count falls short of the six lines for Ann or the two for Junk.
            lines += r.top > r.bottom;
        }
        EXPECT_EQ(lines, Shown().size()) << "every shown line has its height";
        EXPECT_GE(above, panel.bottom) << "every line inside the panel";
    }
}

TEST_F(UiChInfoTest, EveryQueryNeedsAResult) {
    Character(u"Ann", Appearance(3, 1), 2, false, 0, 5, false, 4);
    Panel(u"Ann");
    // Pairs a query with the name that must appear in the assertion when its result pointer is
    // null.
    const struct {
        uint32_t msg;
        const char* name;
    } queries[] = {{UI_CH_INFO_MSG_CHAPTER, "chapter"},
                   {UI_CH_INFO_MSG_IS_PVP, "isPvp"},
                   {UI_CH_INFO_MSG_PROF_PRIMARY, "profPrimary"},
                   {UI_CH_INFO_MSG_PROF_SECONDARY, "profSecondary"},
                   {UI_CH_INFO_MSG_IS_VALID, "summaryIsValid"}};
    for (const auto& q : queries)
        EXPECT_ASSERT_DEATH(FrameSendMessage(m_panel, q.msg, nullptr, nullptr), q.name) << q.name;
}

} // namespace

} // namespace UiChInfoTestLocal

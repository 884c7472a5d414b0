// The credits category on a live frame system: its children from decoded texts (reuse,
// surplus, the lone column entry), their layout and natural size, the decodes of two test
// languages and the rebuild on a language change; the credits table's walk by chapter.
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrLocal.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Game/Credits/Credits.h"
#include "Tests/Engine/Controls/CtlTestFixture.h"
#include "Tests/Fixtures/StringFileWriter.h"
#include "Tests/Fixtures/TextTestFont.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace CreditsCategoryTestLocal {

// Drives the credits category's frame procedure and reads back the children it makes. Make creates
// a frame over a row of string indices and waits for the pending decodes, Decoded then hands it a
// chosen list or column text, and Kids or TopRect reports the resulting codes, texts and
// rectangles. The fixture also writes two small string files, so the language tests run through
// real decoding instead of injected messages. The closing test uses no frames and checks how the
// constant table is walked with a cursor.
constexpr uint32_t NONE = TEXT_STRING_NONE;
// Each value serves twice: as the slot of a decode message and as the code of the first child made
// from it. Entry i of a list has code L + i, entry i of the columns C + i.
constexpr int32_t L = CREDITS_CODE_LIST, C = CREDITS_CODE_COLUMN;
using Children = std::vector<std::pair<int32_t, std::u16string>>;

// String indices of the two test languages (file 0 of each).
enum : uint32_t { S_TITLE = 0, S_SUBTITLE = 1, S_LIST = 2, S_COLUMN = 3, S_LONE = 4, S_EMPTY = 5, S_EMPTY2 = 6 };
// The position in the array is the string index, so the order must match the enum above. Indices 5
// and 6 have no text here, which leaves their slots to the texts a test injects.
const char16_t* const kLanguage0[] = {u"Credits", u"Design", u"Ann;Bob;Cy", u"Dee;Eve;Fay", u"Gus"};
// Against language 0 the list shrinks from three entries to one, the columns from three to two,
// and the lone entry grows to two, so a language change has to remove children as well as move
// them.
const char16_t* const kLanguage1[] = {u"Crédits", u"Conception", u"Ann", u"Dee;Eve", u"Gus;Hal"};

class CreditsCategoryTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        // A fatal assertion returns only from the function it is in, so a failed base set-up must
        // be checked for here before its context is used.
        if (HasFatalFailure())
            return;
        m_context->property->flags = 0;
        m_archive = std::make_unique<FrTestArchive>();
        ASSERT_TRUE(TextTestDescribeBoxFont(TestTempDir(), 0, nullptr));
        for (int32_t style : {0, 8, 9})
            FrameTextStyleRegister(style, 0, 0, 0xFFFFFFFF, nullptr);
        // The download callback does nothing, because both files are written to the archive below.
        TextSetDownloadProc([](uint32_t) {}, STRING_TEST_PER_FILE);
        for (unsigned language = 0; language < 2; ++language) {
            StringFileSet set;
            // Ids 2000 and 2001 keep the two languages apart in the one archive.
            set.fileIds = {2000 + language};
            const char16_t* const* texts = language ? kLanguage1 : kLanguage0;
            for (uint32_t i = 0; i < 5; ++i)
                set.records[i] = StringRecordPlain(texts[i]);
            const StringBytes bytes = set.File(0);
            m_archive->Write(set.fileIds[0], std::string(bytes.begin(), bytes.end()));
            // A named variable keeps the path string alive while TextSetLanguageFiles reads the
            // pointer into it.
            const std::vector<std::u16string> paths = set.Paths();
            const char16_t* path = paths[0].c_str();
            TextSetLanguageFiles(language, 1, &path);
        }
        TextSetLanguage(0);
    }
    void TearDown() override {
        // The language is set outside the fixture's own members, so it is put back for the next
        // test.
        TextSetLanguage(0);
        FrameFontResetRegistry();
        CtlTest::TearDown();
        // The archive goes last, after the base class has taken its part down.
        m_archive.reset();
    }
    uint32_t Make(const CreditsCategory* row, float width = 400) {
        const uint32_t frame = FrameCreate(0, 0, 5, CreditsCategoryProc, (void*)row, nullptr);
        FrameMove(frame, FrameVec2{100, 100}, FrameVec2{width, 600});
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value. Without the wait, a late decode of the row's own strings could
        // overwrite an injected text.
        EXPECT_TRUE(PumpIdle()); // the row's texts arrive before a test sends its own
        return frame;
    }
    // Dispatches the decode message straight to the frame without the text engine, so a test
    // controls the exact text and the order of arrival, and can also send a slot the procedure
    // does not know.
    static void Decoded(uint32_t frame, uint32_t slot, const char16_t* text) {
        FrameMsgTextDecoded decoded = {slot, text};
        FrameDispatch(FrameRequire(frame), FRAME_MSG_TEXT_DECODED, &decoded, nullptr);
    }
    static std::u16string Text(uint32_t child) {
        TArray<char16_t> text;
        CtlTextGetText(child, &text);
        // With a count of zero the data pointer is not read, and the result is an empty string.
        return text.Count() ? std::u16string(text.Data()) : std::u16string();
    }
    // Every child in creation order with its code and text.
    static Children Kids(uint32_t frame) {
        Children kids;
        for (uint32_t c = FrameGetRelative(frame, FRAME_REL_FIRST, 0); c; c = FrameGetRelative(frame, FRAME_REL_NEXT, c))
            kids.emplace_back(FrameGetCode(c), Text(c));
        // The result is ordered by code and then text, whatever the sibling order. Expected lists
        // must therefore be written in ascending code: headings, list entries, then columns.
        std::sort(kids.begin(), kids.end());
        return kids;
    }
    // Pumps the text engine until no frame decode is pending. The limit is 60 s of steady time,
    // after which it returns false, so a decode that never arrives fails the test instead of
    // hanging it.
    static bool PumpIdle() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            TextUpdate(32);
            if (FrameTextDecodePendingCount() == 0)
                return true;
            ExeSleep(1);
        }
        return false;
    }
    std::unique_ptr<FrTestArchive> m_archive;
};

// The decodes of a case go to one frame in order, so a case with several of them checks how a
// later text replaces the children an earlier one left.
struct FillCase {
    const char* name;
    uint32_t listText, columnText; // NONE or EMPTY: only whether the row has them counts here
    std::vector<std::pair<uint32_t, const char16_t*>> decodes;
    Children expected;
};

TEST_F(CreditsCategoryTest, EntriesFollowTheDecodedTexts) {
    const FillCase cases[] = {
        {"empty entries vanish", S_EMPTY, NONE, {{L, u";;Ann;;Bob;"}}, {{L, u"Ann"}, {L + 1, u"Bob"}}},
        {"a quoted entry keeps its ';'", S_EMPTY, NONE, {{L, u"\"Smith; J.\";Lee"}}, {{L, u"Smith; J."}, {L + 1, u"Lee"}}},
        {"columns alternate from the left", S_EMPTY, S_EMPTY2, {{C, u"A;B;C"}}, {{C, u"A"}, {C + 1, u"B"}, {C + 2, u"C"}}},
        {"a lone column entry without a list goes full width", NONE, S_EMPTY2, {{C, u";Solo;;"}}, {{L, u"Solo"}}},
        {"a lone column entry beside a list stays in its column", S_EMPTY, S_EMPTY2, {{C, u"Solo"}}, {{C, u"Solo"}}},
        {"a shorter list destroys the surplus", S_EMPTY, NONE, {{L, u"A;B;C;D"}, {L, u"X;Y"}}, {{L, u"X"}, {L + 1, u"Y"}}},
        {"an empty text leaves nothing", S_EMPTY, S_EMPTY2, {{L, u"A;B"}, {C, u"C;D"}, {L, u""}, {C, u";;"}}, {}},
        {"columns that shrink to one entry leave no column behind", NONE, S_EMPTY2, {{C, u"A;B;C"}, {C, u"Z"}}, {{L, u"Z"}}},
        {"a lone entry that grows to columns leaves no full-width entry", NONE, S_EMPTY2, {{C, u"Z"}, {C, u"A;B"}},
         {{C, u"A"}, {C + 1, u"B"}}},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The fields are chapter, title, subtitle, list text and column text. Whether the list
        // text is NONE decides where a lone column entry goes: ";Solo;;" has one non-empty piece,
        // which becomes child L without a list, while "Solo" beside a list becomes child C.
        const CreditsCategory row = {2, NONE, NONE, c.listText, c.columnText};
        const uint32_t frame = Make(&row);
        for (const auto& [slot, text] : c.decodes)
            Decoded(frame, slot, text);
        EXPECT_EQ(c.expected, Kids(frame));
        // Ends the frame before the row it was created with goes out of scope.
        FrameDestroy(frame);
    }
}

TEST_F(CreditsCategoryTest, RefillReusesTheChildrenItHas) {
    const CreditsCategory row = {2, NONE, NONE, S_EMPTY, NONE};
    const uint32_t frame = Make(&row);
    Decoded(frame, L, u"A;B");
    const uint32_t first = FrameGetChild(frame, L);
    Decoded(frame, L, u"X;Y;Z");
    // The same frame id shows that the first child was kept and given the new text, not destroyed
    // and made again.
    EXPECT_EQ(first, FrameGetChild(frame, L));
    EXPECT_EQ((Children{{L, u"X"}, {L + 1, u"Y"}, {L + 2, u"Z"}}), Kids(frame));
}

TEST_F(CreditsCategoryTest, TextClassesAnswerTheirBorders) {
    const CreditsCategory row = {2, S_TITLE, S_SUBTITLE, S_EMPTY, NONE};
    const uint32_t frame = Make(&row);
    Decoded(frame, L, u"A");
    // Code 0 is the title and 1 the subtitle, whose borders are half as large: 32 below and 8
    // above against 64 and 16. A list entry has 4 on each side.
    const struct {
        int32_t code;
        FrameRect border; // left, bottom, right, top
    } expected[] = {{0, {0, 64, 0, 16}}, {1, {0, 32, 0, 8}}, {L, {4, 4, 4, 4}}};
    for (const auto& e : expected) {
        const FrameRect b = FrameGetBorder(FrameGetChild(frame, e.code));
        // As vectors the four sides compare in one step, and a failure prints their numbers.
        EXPECT_EQ((std::vector<float>{e.border.left, e.border.bottom, e.border.right, e.border.top}),
                  (std::vector<float>{b.left, b.bottom, b.right, b.top}))
            << e.code;
    }
}

// Rectangles relative to the category's top left corner: {x, y from the top, w, h}.
std::vector<float> TopRect(uint32_t frame, int32_t code) {
    const FrameRect parent = FrameGetFrameRect(frame);
    const FrameRect r = FrameGetFrameRect(FrameGetChild(frame, code));
    // Frame coordinates grow upwards, so the distance from the top is the parent's top minus the
    // child's: 700 and 660 give 40.
    return {r.left - parent.left, parent.top - r.top, r.right - r.left, r.top - r.bottom};
}

TEST_F(CreditsCategoryTest, LayoutStacksHeadingsAndListThenTwoHalfWidthColumns) {
    const CreditsCategory row = {2, S_TITLE, S_SUBTITLE, S_EMPTY, S_EMPTY2};
    const uint32_t frame = Make(&row, 400);
    Decoded(frame, L, u"Ann;Bob");
    Decoded(frame, C, u"Dee;Eve;Fay");
    // Places the children; their rectangles are read only after this pass.
    FrameLayoutPass();
    // Expected heights come from the children's own measurements, so the test does not depend on
    // the font's line height.
    const float title = FrameCalcFitDims(FrameGetChild(frame, 0), FrameVec2{400, 0}).y;
    const float subtitle = FrameCalcFitDims(FrameGetChild(frame, 1), FrameVec2{400, 0}).y;
    const float entry = FrameCalcFitDims(FrameGetChild(frame, L), FrameVec2{400, 0}).y;
    // The top and bottom borders alone make 8. An entry with no line height would weaken the
    // position checks below.
    ASSERT_GT(entry, 8.0f) << "an entry is its font line and its borders";
    const float stacked = title + subtitle + 2 * entry;
    EXPECT_EQ((std::vector<float>{0, 0, 400, title}), TopRect(frame, 0));
    EXPECT_EQ((std::vector<float>{0, title, 400, subtitle}), TopRect(frame, 1));
    EXPECT_EQ((std::vector<float>{0, title + subtitle + entry, 400, entry}), TopRect(frame, L + 1));
    EXPECT_EQ((std::vector<float>{0, stacked, 200, entry}), TopRect(frame, C));
    EXPECT_EQ((std::vector<float>{200, stacked, 200, entry}), TopRect(frame, C + 1));
    // The third entry wraps to the left column's second row, which makes the left column two
    // entries high and the right one.
    EXPECT_EQ((std::vector<float>{0, stacked + entry, 200, entry}), TopRect(frame, C + 2));
    // Natural size: the stacked part and the taller (left) column.
    const FrameVec2 natural = FrameCalcFitDims(frame, FrameVec2{400, 0});
    EXPECT_EQ(stacked + 2 * entry, natural.y);
}

TEST_F(CreditsCategoryTest, WithoutHeadingsTheEntriesStartAtTheTop) {
    const CreditsCategory row = {2, NONE, NONE, NONE, S_EMPTY2};
    const uint32_t frame = Make(&row, 300);
    // With no list in the row, this single column entry becomes child L and takes the full 300
    // instead of half.
    Decoded(frame, C, u"Solo");
    FrameLayoutPass();
    const float entry = FrameCalcFitDims(FrameGetChild(frame, L), FrameVec2{300, 0}).y;
    EXPECT_EQ((std::vector<float>{0, 0, 300, entry}), TopRect(frame, L));
    EXPECT_EQ(entry, FrameCalcFitDims(frame, FrameVec2{300, 0}).y);
}

TEST_F(CreditsCategoryTest, DecodesItsTextsAndRebuildsOnALanguageChange) {
    const CreditsCategory row = {2, S_TITLE, NONE, S_LIST, S_COLUMN};
    const uint32_t frame = Make(&row);
    ASSERT_TRUE(PumpIdle());
    EXPECT_EQ((Children{{0, u"Credits"},
                        {L, u"Ann"},
                        {L + 1, u"Bob"},
                        {L + 2, u"Cy"},
                        {C, u"Dee"},
                        {C + 1, u"Eve"},
                        {C + 2, u"Fay"}}),
              Kids(frame));
    // The text engine switches before the frames are told, so that the decodes they start anew
    // find language 1. Bob, Cy and Fay must then be gone.
    TextSetLanguage(1);
    FrameSetLanguage(0, 1);
    ASSERT_TRUE(PumpIdle());
    // The title is a text control of its own and decodes anew by itself.
    EXPECT_EQ((Children{{0, u"Crédits"}, {L, u"Ann"}, {C, u"Dee"}, {C + 1, u"Eve"}}), Kids(frame));
}

TEST_F(CreditsCategoryTest, ALoneColumnEntryFollowsTheLanguage) {
    const CreditsCategory row = {2, NONE, NONE, NONE, S_LONE};
    const uint32_t frame = Make(&row);
    ASSERT_TRUE(PumpIdle());
    EXPECT_EQ((Children{{L, u"Gus"}}), Kids(frame));
    TextSetLanguage(1);
    FrameSetLanguage(0, 1);
    ASSERT_TRUE(PumpIdle());
    // "Gus" alone was the full-width child L. "Gus;Hal" has two entries, so both move to the
    // columns and L must disappear.
    EXPECT_EQ((Children{{C, u"Gus"}, {C + 1, u"Hal"}}), Kids(frame));
}

TEST_F(CreditsCategoryTest, AnUnknownDecodeSlotIsOurFault) {
    const CreditsCategory row = {2, NONE, NONE, S_EMPTY, NONE};
    const uint32_t frame = Make(&row);
    // The frame is made outside the death statement, so only the dispatch may end the process.
    // Slot 3 has no case in the procedure's switch.
    EXPECT_ASSERT_DEATH(Decoded(frame, 3, u"A"), "No valid case for switch variable '(int)msg.userParam'");
}

TEST_F(CreditsCategoryTest, AMissingRowIsReported) {
    // A null row must already stop at creation, before any text is asked for.
    EXPECT_ASSERT_DEATH(FrameCreate(0, 0, 5, CreditsCategoryProc, nullptr, nullptr), "msg.createParam");
}

// ---- the table ---------------------------------------------------------------------------------

TEST(ConstCreditsTest, WalkingAChapterGivesItsRowsOnly) {
    const struct {
        uint32_t chapter;
        unsigned first, rows;
    } chapters[] = {{1, 0, 0}, {2, 0, 41}, {3, 41, 85}, {4, 126, 83}, {5, 0, 0}};
    for (const auto& c : chapters) {
        // The index is the walk's cursor, which ConstCreditsGetNext moves on, so it must start at
        // 0 again for each chapter.
        unsigned index = 0, rows = 0;
        const CreditsCategory* first = nullptr;
        while (const CreditsCategory* row = ConstCreditsGetNext(c.chapter, &index)) {
            EXPECT_EQ(c.chapter, row->chapter);
            if (!first)
                first = row;
            ++rows;
        }
        EXPECT_EQ(c.rows, rows) << c.chapter;
        // A chapter without rows leaves first null, while row 0 of the table exists, so the
        // comparison would fail there.
        if (c.rows) {
            EXPECT_EQ(ConstCreditsGetRow(c.first), first) << c.chapter;
        }
    }
    const CreditsCategory* opening = ConstCreditsGetRow(0);
    EXPECT_NE(NONE, opening->title);
    EXPECT_NE(NONE, opening->subtitle);
    EXPECT_EQ(NONE, opening->listText);
    EXPECT_NE(NONE, opening->columnText);
    // A cursor at the end of the table gives null even for chapter 4, which does have rows.
    unsigned past = CONST_CREDITS_ROWS;
    EXPECT_EQ(nullptr, ConstCreditsGetNext(4, &past));
}

} // namespace CreditsCategoryTestLocal

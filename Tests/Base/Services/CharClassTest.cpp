// Character classes: block edges and the gaps between blocks, letter spans, ASCII-only
// case folding on 32-bit values, and the bounds of the CJK class table.
#include "Base/Services/CharClass.h"
#include "Tests/Support/TestSupport.h"

namespace CharClassTestLocal {

namespace {

// Checks character lookups against small tables of code values and expected answers. The values
// sit on the edges of ranges and just outside them, and some lie above 0xFFFF to show what happens
// to the high bits. The class lookup depends on a table shared by the whole process, so the test
// that installs its own must put the built-in one back.
TEST(CharClass, BlockOfAUnitIncludingGapsAndEdges) {
    struct Case {
        uint32_t unit;
        int block;
    } cases[] = {
        {0x0000, 0},  {0x001F, 0},  {0x0020, 1},  {0x007E, 1},   {0x007F, -1},     {0x00A0, -1},
        {0x00A1, 2},  {0x0180, -1}, {0x0391, 3},  {0x2010, 4},   {0x266A, 5},      {0x3094, 7},
        {0x3095, -1}, {0x4E00, 11}, {0x9FA5, 11}, {0xAC00, 12},  {0xD7A4, -1},     {0xFF64, 14},
        {0xFF65, 15}, {0xFFE6, 16}, {0xFFFF, -1}, {0x10020, -1}, {0xFFFFFFFF, -1},
    };
    // 0x10020 must give -1: cut to 16 bits it would be 0x0020 and land in block 1.
    for (const Case& c : cases)
        EXPECT_EQ(SpaceFindRange(c.unit), c.block) << std::hex << c.unit;
}

// Spans count whole, so the multiplication sign 0x00D7 passes as a letter.
TEST(CharClass, LettersTakeTheLatinAndCyrillicSpansWhole) {
    struct Case {
        uint32_t unit;
        int letter;
    } cases[] = {
        {'A', 1},    {'z', 1},    {'0', 0},    {'[', 0},    {0x00BF, 0}, {0x00D7, 1}, {0x017F, 1}, {0x0180, 0},
        {0x0400, 1}, {0x3000, 0}, {0x4E00, 1}, {0xD7A3, 1}, {0xFF21, 1}, {0xFF3B, 0}, {0xFF5A, 1}, {0x10041, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StrIsLetter(c.unit), c.letter) << std::hex << c.unit;
}

// The range test sees all 32 bits, but the result has 16. So 0x10041 is not taken for 'A' and
// comes back as 0x0041, not as 'a'.
TEST(CharClass, CaseFoldingIsAsciiOnlyAndLooksAtTheWholeValue) {
    EXPECT_EQ(CharToLower('A'), u'a');
    EXPECT_EQ(CharToLower('Z'), u'z');
    EXPECT_EQ(CharToLower('a'), u'a');
    EXPECT_EQ(CharToLower(0x00C0), 0x00C0); // no Latin-1 folding here
    EXPECT_EQ(CharToLower(0x10041), 0x0041);
    EXPECT_EQ(CharToUpper('a'), u'A');
    EXPECT_EQ(CharToUpper('{'), u'{');
    EXPECT_EQ(CharToUpper(0x10061), 0x0061);
}

TEST(CharClass, CjkClassOnlyInsideTheCommonBlock) {
    EXPECT_EQ(CharCjkClass(0x4DFF), 0);
    EXPECT_EQ(CharCjkClass(0x9FA6), 0);
    EXPECT_EQ(CharCjkClass(0x14E00), 0);
    // Every byte of the table is a valid class: fields 0-2 hold 0 to 2, field 3 1 or 2.
    for (uint32_t unit : {CHAR_CJK_FIRST, 0x6C34u, CHAR_CJK_LAST}) {
        // Four two-bit fields share the byte, with field 0 lowest. Field 3 is never 0, so a class
        // inside the block differs from the 0 returned outside.
        uint8_t value = CharCjkClass(unit);
        EXPECT_LE(value & 3, 2);
        EXPECT_LE((value >> 2) & 3, 2);
        EXPECT_LE((value >> 4) & 3, 2);
        EXPECT_GE(value >> 6, 1);
        EXPECT_LE(value >> 6, 2);
    }
}

TEST(CharClass, InstalledClassTableAnswersUntilRestored) {
    // Units missing from the installed table, such as 0x4E02, answer 0 even inside the block.
    const CharCjkEntry table[] = {{0x4E00, 0x40}, {0x4E01, 0x10}, {0x9FA5, 0x04}};
    CharSetCjkClassTable(table, 3);
    struct Case {
        uint32_t unit;
        uint8_t cjkClass;
    } cases[] = {{0x4E00, 0x40}, {0x4E01, 0x10}, {0x4E02, 0}, {0x9FA5, 0x04}, {0x9FA6, 0}, {0x4DFF, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CharCjkClass(c.unit), c.cjkClass) << std::hex << c.unit;
    // A null table brings the built-in classes back. 0x4E02 shows it, as its class is no longer 0.
    CharSetCjkClassTable(nullptr, 0);
    EXPECT_EQ(CharCjkClass(0x4E02), CharCjkClass(0x4E00));
    EXPECT_NE(CharCjkClass(0x4E02), 0);
}

} // namespace

} // namespace CharClassTestLocal

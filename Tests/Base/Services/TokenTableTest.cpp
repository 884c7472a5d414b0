// Token tables: the hash length and the slot-count rule, finds that advance the
// cursor, whole-text lookups, letter case, order among shared prefixes, and bad
// tables.
#include "Base/Services/TokenTable.h"
#include "Tests/Support/TestSupport.h"

namespace TokenTableTestLocal {

namespace {

// The two share "{s" and differ from the third character on, so the hash over the shortest token's
// length, 3, still covers a difference.
const TokenTableEntry kMarks[] = {{u"{s}", 0}, {u"{sc}", 1}};

class TokenTableTest : public ::testing::Test {
protected:
    // Runs after failed tests as well. Tests that create a table twice do so without a destroy in
    // between.
    void TearDown() override { TokenTableDestroy(&m_table); }
    TokenTable m_table;
};

TEST_F(TokenTableTest, MarksOfTheTextControls) {
    TokenTableCreate(&m_table, 2, kMarks);
    EXPECT_EQ(m_table.m_hashLength, 3u);

    // Upper case in the text matches the lower-case token, and the cursor moves by the token's 4
    // characters, leaving it on the x.
    const char16_t* text = u"{SC}x";
    const char16_t* cursor = text;
    int32_t id = 99;
    EXPECT_TRUE(TokenTableFind(&m_table, &cursor, &id));
    EXPECT_EQ(id, 1);
    EXPECT_EQ(cursor, text + 4);
    EXPECT_EQ(*cursor, u'x');

    EXPECT_TRUE(TokenTableLookup(&m_table, u"{s}", &id));
    EXPECT_EQ(id, 0);
}

TEST_F(TokenTableTest, FindMissesLeaveTheCursor) {
    TokenTableCreate(&m_table, 2, kMarks);
    // Two texts are shorter than the hash length of 3. "x{s}" shows that a find matches only at
    // the cursor and does not search ahead, and "{sc" has enough characters to hash but ends
    // before its token does.
    for (const char16_t* text : {u"{s", u"", u"x{s}", u"{x}", u"{sc"}) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(text)));
        const char16_t* cursor = text;
        // A miss must overwrite this with -1, so callers cannot pick up a stale id.
        int32_t id = 5;
        EXPECT_FALSE(TokenTableFind(&m_table, &cursor, &id));
        EXPECT_EQ(id, -1);
        EXPECT_EQ(cursor, text);
    }
}

TEST_F(TokenTableTest, LookupNeedsTheWholeToken) {
    TokenTableCreate(&m_table, 2, kMarks);
    // Unlike a find, a lookup rejects text left over after a token: "{s}x" fails here although a
    // find would take "{s}" from it.
    struct Row {
        const char16_t* text;
        bool found;
        int32_t id;
    } rows[] = {
        {u"{S}", true, 0},     {u"{Sc}", true, 1}, {u"{s}x", false, -1},
        {u"{sc}}", false, -1}, {u"{s", false, -1}, {u"", false, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(row.text)));
        int32_t id = 7;
        EXPECT_EQ(TokenTableLookup(&m_table, row.text, &id), row.found);
        EXPECT_EQ(id, row.id);
    }
}

// Twice the count, rounded up to a power of two: 3 tokens give 6 and so 8 slots, 9 give 18 and so
// 32, while 4 give exactly 8.
TEST_F(TokenTableTest, SlotCountIsTwiceTheTokensRoundedUp) {
    static const TokenTableEntry kWords[] = {{u"alpha", 1}, {u"beta", 2}, {u"gamma", 3}, {u"delta", 4}, {u"eps", 5},
                                             {u"zeta", 6},  {u"eta", 7},  {u"theta", 8}, {u"iota", 9}};
    struct Row {
        unsigned count;
        unsigned slots;
    } rows[] = {{1, 2}, {2, 4}, {3, 8}, {4, 8}, {5, 16}, {8, 16}, {9, 32}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.count);
        // Builds over the table of the previous row, so tokens or slots left behind by it would
        // show up below.
        TokenTableCreate(&m_table, row.count, kWords);
        EXPECT_EQ(m_table.m_slots.Count(), row.slots);
        // A power of two lets the mask, slots minus one, pick a slot by its low bits.
        EXPECT_EQ(m_table.m_slotMask + 1, row.slots);
        // Every token of the rebuilt table is found, and only those.
        for (unsigned i = 0; i < 9; ++i) {
            int32_t id;
            // Words past the count must miss, even those shorter than the current hash length,
            // such as "eps" while the table holds only "alpha".
            EXPECT_EQ(TokenTableLookup(&m_table, kWords[i].text, &id), i < row.count) << i;
        }
    }
}

TEST_F(TokenTableTest, EarlierTokenWinsAmongSharedPrefixes) {
    // The shortest token sets the hash length to 2, so both tokens hash alike on "ab" and table
    // order decides. A find does not prefer the longer match: a token listed after its own prefix
    // is never found this way.
    static const TokenTableEntry kShortFirst[] = {{u"ab", 1}, {u"abc", 2}};
    TokenTableCreate(&m_table, 2, kShortFirst);
    const char16_t* cursor = u"abcd";
    int32_t id;
    EXPECT_TRUE(TokenTableFind(&m_table, &cursor, &id));
    EXPECT_EQ(id, 1);
    EXPECT_EQ(std::u16string(cursor), u"cd");
    // Lookup still tells the two apart.
    EXPECT_TRUE(TokenTableLookup(&m_table, u"ABC", &id));
    EXPECT_EQ(id, 2);

    // Listing the longer token first lets a find reach it, so tables with shared prefixes depend
    // on this order.
    static const TokenTableEntry kLongFirst[] = {{u"abc", 2}, {u"ab", 1}};
    TokenTableCreate(&m_table, 2, kLongFirst);
    cursor = u"abcd";
    EXPECT_TRUE(TokenTableFind(&m_table, &cursor, &id));
    EXPECT_EQ(id, 2);
    EXPECT_EQ(std::u16string(cursor), u"d");
}

TEST_F(TokenTableTest, CaseFoldingIsAsciiOnly) {
    static const TokenTableEntry kWords[] = {{u"\u00e9t\u00e9", 1}, {u"Stra\u00dfe", 2}};
    TokenTableCreate(&m_table, 2, kWords);
    int32_t id;
    EXPECT_TRUE(TokenTableLookup(&m_table, u"\u00e9T\u00e9", &id));
    EXPECT_FALSE(TokenTableLookup(&m_table, u"\u00c9T\u00c9", &id));
    EXPECT_TRUE(TokenTableLookup(&m_table, u"STRA\u00dfE", &id));
    EXPECT_EQ(id, 2);
}

TEST(TokenTableBad, EmptyArrayOrEmptyToken) {
    TokenTable table;
    EXPECT_ASSERT_DEATH(TokenTableCreate(&table, 0, kMarks), "count");
    // The empty token brings the shortest length down to 0, which leaves nothing to hash.
    static const TokenTableEntry kEmpty[] = {{u"abc", 1}, {u"", 2}};
    EXPECT_ASSERT_DEATH(TokenTableCreate(&table, 2, kEmpty), "m_hashLength");
    {
        // With the report hooked the table is left empty and finds nothing.
        AssertCapture capture;
        TokenTableCreate(&table, 2, kEmpty);
        EXPECT_TRUE(capture.Saw("m_hashLength"));
        int32_t id;
        // "abc" is a good entry, yet it is not found: one bad token voids the whole table.
        EXPECT_FALSE(TokenTableLookup(&table, u"abc", &id));
        EXPECT_EQ(id, -1);
    }
    TokenTableDestroy(&table);
}

} // namespace

} // namespace TokenTableTestLocal

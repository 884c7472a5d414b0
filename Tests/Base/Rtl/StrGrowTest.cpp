// StrGrowTest: growable texts (StrPrintfAppend, StrTokenArray) and the string key
// of the hash table.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Str.h"

#include "Tests/Support/TestSupport.h"

#include <string>

namespace StrGrowTestLocal {

namespace {

TEST(StrPrintfAppend, EndsWithExactlyOneTerminatorAcrossGrowth) {
    TArray<char16_t> text;
    // The array may start empty. Its count includes the terminator: three characters and the zero
    // make 4.
    StrPrintfAppend(&text, u"%s=%d", u"a", 1);
    EXPECT_EQ(text.Count(), 4u);
    EXPECT_EQ(std::u16string(text.Data()), u"a=1");
    // Longer than the first 128-character round: the room doubles until it fits.
    std::u16string longValue(300, u'x');
    StrPrintfAppend(&text, u";%s", longValue.c_str());
    EXPECT_EQ(std::u16string(text.Data()), u"a=1;" + longValue);
    // The new text starts on the old terminator, so the count grows by just the 301 characters
    // added: 4 + 1 + 300 = 305.
    EXPECT_EQ(text.Count(), 4u + 1 + 300);
    // Exactly 127 characters: the edge between the first round and the second.
    TArray<char> narrow;
    std::string edge(127, 'e');
    StrPrintfAppendAnsi(&narrow, "%s", edge.c_str());
    // 127 characters and the terminator fill the first round to its last place.
    EXPECT_EQ(narrow.Count(), 128u);
    EXPECT_EQ(std::string(narrow.Data()), edge);
    StrPrintfAppendAnsi(&narrow, "%S", u"!");
    EXPECT_EQ(std::string(narrow.Data()), edge + "!");
    EXPECT_EQ(narrow.Data()[narrow.Count() - 1], 0);

    // A non-empty array must already end in a zero, because that is the element an append
    // overwrites. Without one, the last real character would be lost, so the call asserts.
    TArray<char16_t> unterminated;
    ArrayAdd(&unterminated, u'x');
    EXPECT_ASSERT_DEATH(StrPrintfAppend(&unterminated, u"y"), "!*dest->Top()");
}

TEST(StrTokenArray, TakesTokensIntoAGrowableText) {
    const char16_t delims[] = {u' ', u'"', u'\t', 0};
    const char16_t* cursor = u"  \"\"  x \"a long quoted token\"";
    TArray<char16_t> token;
    // The cursor moves on with each call, while the array has to be emptied by the caller in
    // between.
    ASSERT_TRUE(StrTokenArray(&cursor, &token, delims));
    EXPECT_EQ(token.Count(), 1u); // the empty quoted token: just the terminator
    ArrayClear(&token);
    ASSERT_TRUE(StrTokenArray(&cursor, &token, delims));
    EXPECT_EQ(std::u16string(token.Data()), u"x");
    ArrayClear(&token);
    ASSERT_TRUE(StrTokenArray(&cursor, &token, delims));
    EXPECT_EQ(std::u16string(token.Data()), u"a long quoted token");
    ArrayClear(&token);
    EXPECT_FALSE(StrTokenArray(&cursor, &token, delims));
    // The call that found no token still left the array non-empty, so even after a false result
    // the array must be cleared before it is used again.
    EXPECT_ASSERT_DEATH(StrTokenArray(&cursor, &token, delims), "!destArray->Count()");
}

struct Named {
    const char16_t* m_name;
    // The link is part of the item, so an item has to stay in place for as long as the table holds
    // it.
    THashLink m_link;
    const char16_t* GetName() const { return m_name; }
};

TEST(HashFindString, FindsByNameWithoutCase) {
    THash<Named> table(HASH_OFFSET(Named, m_link));
    Named items[] = {{u"C:\\Games\\Qv.dat", {}}, {u"Profile.ini", {}}, {u"readme_", {}}};
    for (Named& n : items) {
        // The link is initialised before Add uses it. The key comes from the same name that the
        // lookups compare, and it has to ignore case as they do, or a name in other case would be
        // sought under another key.
        HashLinkInit(&n.m_link);
        table.Add(&n, HashKeyString(n.m_name));
    }
    EXPECT_EQ(HashFindString(&table, u"c:\\games\\QV.DAT"), &items[0]);
    EXPECT_EQ(HashFindString(&table, u"PROFILE.INI"), &items[1]);
    EXPECT_EQ(HashFindString(&table, u"README_"), &items[2]);
    EXPECT_EQ(HashFindString(&table, u"Profile.in"), nullptr); // whole strings only
    EXPECT_EQ(HashFindString(&table, u"missing"), nullptr);
    // This form is handed the function that reads an item's name.
    EXPECT_EQ(HashFindString<Named>(&table, u"profile.ini", [](const Named* n) { return n->m_name; }), &items[1]);
    // The items are declared after the table and so end before it; the table is emptied while they
    // still exist.
    HashDestroy(&table);
}

} // namespace

} // namespace StrGrowTestLocal

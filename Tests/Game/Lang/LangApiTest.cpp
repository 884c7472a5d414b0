// Languages: own text and the text language by the user's language, the display
// order with the user's language first, name string ids and the flag keywords.
#include "Game/Lang/LangApi.h"
#include "Tests/Support/TestSupport.h"

#include <cstdlib>

namespace {

// The user's language comes from the process environment, which other tests share. The fixture
// therefore saves and clears the locale variables before each test and puts them back afterwards,
// and a test picks its language through UseLocale.
class LangTest : public ::testing::Test {
protected:
    void SetUp() override {
        // LC_ALL and LC_MESSAGES take precedence over LANG, so either one left over from the
        // machine could override the locale a test sets.
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* value = getenv(name);
            // The value is copied into a string before unsetenv, after which getenv's pointer may
            // no longer be valid. The flag tells a variable that was unset from one that was
            // empty, so TearDown can restore either state.
            m_saved.push_back({name, value ? value : "", value != nullptr});
            unsetenv(name);
        }
    }
    void TearDown() override {
        for (const Saved& s : m_saved) {
            if (s.present)
                setenv(s.name, s.value.c_str(), 1);
            else
                unsetenv(s.name);
        }
        // Comes after the variables are restored, so that nothing worked out from a test's locale
        // outlasts it.
        LangReset();
    }
    // The reset must follow setenv, so that the next query works from the new LANG and not from an
    // earlier answer.
    static void UseLocale(const char* lang) {
        setenv("LANG", lang, 1);
        LangReset();
    }
    // Lists the language codes in display order, so a whole ordering can be compared at once.
    static std::vector<int> Order() {
        std::vector<int> order;
        for (unsigned i = 0; i < LangGetCount(); ++i)
            order.push_back(LangGetEnumByIndex(i));
        return order;
    }
    struct Saved {
        const char* name;
        std::string value;
        bool present;
    };
    std::vector<Saved> m_saved;
};

TEST_F(LangTest, TextLanguageFollowsTheUser) {
    // The requested language wins if it has its own text, then the user's language, then English
    // (0). With zh_CN, code 9 has none, so the user's 7 is used; with zh_TW, neither 10 nor the
    // user's language has any, which leaves 0.
    struct Row {
        const char* locale;
        int code;
        int expected;
    } rows[] = {
        {"ko_KR.UTF-8", 8, 1}, // Japanese has no text of its own: the user's Korean
        {"ja_JP.UTF-8", 8, 0}, // neither has the user's Japanese: English
        {"ja_JP.UTF-8", 3, 3},  {"fr_FR.UTF-8", 6, 2},  {"zh_CN.UTF-8", 9, 7},
        {"zh_TW.UTF-8", 10, 0}, {"ru_RU.UTF-8", 17, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.locale) + " " + std::to_string(row.code));
        UseLocale(row.locale);
        EXPECT_EQ(LangGetTextLanguage(row.code), row.expected);
    }
    // Runs one step past both ends, so codes that are no language must answer false as well.
    for (int code = -1; code <= 18; ++code)
        EXPECT_EQ(LangHasOwnText(code), (code >= 0 && code <= 5) || code == 7) << code;
}

TEST_F(LangTest, UserLanguageFirstInTheDisplayOrder) {
    UseLocale("pt_BR.UTF-8"); // outside the twelve: English first
    EXPECT_EQ(Order(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17}));
    UseLocale("ru_RU.UTF-8");
    // The user's language moves to the front and the rest keep their ascending order, so 10
    // appears once and 17 stays last.
    EXPECT_EQ(Order(), (std::vector<int>{10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 17}));
    // Still under the Russian locale: index 0 is code 10 and index 11 is code 17, so these are the
    // name ids of those two codes.
    EXPECT_EQ(LangGetEnumNameByIndex(0), 58781u);
    EXPECT_EQ(LangGetEnumNameByIndex(11), 2572u);
    UseLocale("pl_PL.UTF-8");
    EXPECT_EQ(Order(), (std::vector<int>{9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 17}));
}

TEST_F(LangTest, NameIds) {
    // The last two rows are codes without a language; both functions answer them with the same id,
    // 100298.
    struct Row {
        int code;
        uint32_t name, alt;
    } rows[] = {
        {0, 2563, 57796},   {7, 2570, 57803},  {8, 57795, 57804},    {9, 44179, 57805},
        {10, 58781, 58782}, {17, 2572, 57806}, {11, 100298, 100298}, {-1, 100298, 100298},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(LangGetNameTextId(row.code), row.name) << row.code;
        EXPECT_EQ(LangGetAltNameId(row.code), row.alt) << row.code;
    }
}

TEST_F(LangTest, EveryLanguageButSevenHasAnAlternate) {
    // The range includes -1 and the unused codes 11 to 16, which answer true as well.
    for (int language = -1; language <= 17; ++language)
        EXPECT_EQ(LangSupportsAlternate(language), language != 7) << language;
}

TEST_F(LangTest, IndexOutOfRangeIsAnAssertion) {
    // The display order has twelve entries, so 12 is the first index past the end.
    EXPECT_ASSERT_DEATH(LangGetEnumByIndex(12), "index < arrsize(s_langEnumLUT)");
}

TEST_F(LangTest, FlagKeywords) {
    // Matching ignores case but needs the whole word: "langjpn" is found, while "LangCHSx" and the
    // bare "Lang" are not.
    struct Row {
        const char16_t* keyword;
        bool found;
        uint32_t flag;
    } rows[] = {
        {u"LangEnglish", true, 0x1},  {u"LangCHS", true, 0x80},      {u"LangCHT", true, 0x40},
        {u"langjpn", true, 0x100},    {u"LANGRUSSIAN", true, 0x400}, {u"LocAmerica", true, 0x10000},
        {u"LocKorea", true, 0x20000}, {u"LocCHN", true, 0x400000},   {u"LocJPN", true, 0x100000},
        {u"LangKlingon", false, 0},   {u"LangCHSx", false, 0},       {u"Lang", false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(row.keyword)));
        // Starts at a value no row expects, so a failed lookup passes only if it writes 0 itself.
        uint32_t flag = 77;
        EXPECT_EQ(LangLookupFlagKeyword(row.keyword, &flag), row.found);
        EXPECT_EQ(flag, row.flag);
    }
    // A language keyword's bit is 1 shifted left by the language code.
    const char16_t* byCode[] = {u"LangEnglish", u"LangKorean",  u"LangFrench", u"LangGerman",
                                u"LangItalian", u"LangSpanish", u"LangCHT",    u"LangCHS",
                                u"LangJPN",     u"LangPolish",  u"LangRussian"};
    // The array position is the language code: LangJPN at 8 must give 0x100. The Loc flags in the
    // table above start at 0x10000, clear of these bits.
    for (uint32_t code = 0; code < 11; ++code) {
        uint32_t flag = 0;
        EXPECT_TRUE(LangLookupFlagKeyword(byCode[code], &flag));
        EXPECT_EQ(flag, 1u << code) << code;
    }
    // The find takes the first keyword and moves the cursor just past it, leaving the separating
    // space in place.
    const char16_t* cursor = u"LocEurope LangFrench";
    uint32_t flag = 0;
    EXPECT_TRUE(LangFindFlagKeyword(&cursor, &flag));
    EXPECT_EQ(flag, 0x40000u);
    EXPECT_EQ(std::u16string(cursor), u" LangFrench");
}

} // namespace

// Name rules: the marked copies and failure bits of names and tags in every mode,
// the lengths and modes per territory, e-mail addresses and tidied names, and typed
// texts that fill or overrun small destinations.
#include "Net/GameLib/GameLib.h"

#include "Base/Services/CharClass.h"
#include "Tests/Support/TestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// Feeds names, tags and e-mail addresses to the name functions and compares the marked copy, the
// failure bits and the vacant count with expected values. Type selects which of three checks Check
// calls, and ExpectCases runs rows of NameCase through it. A character that breaks a rule becomes
// '#' in the copy, while a fault of the whole name, such as too few characters, shows in the bits
// alone. The CJK class table is shared state, so tests that rely on ideographs use the fixture
// that installs it before the check and removes it afterwards.
enum Type { TYPE0, TYPE1, TAG };

struct Checked {
    std::u16string copy;
    uint32_t failed;
    unsigned vacant;
};

// The destination starts full of '?' and both outputs start at 0xDEAD, so a result the check fails
// to write shows up as a mismatch instead of passing as zero. The copy is measured up to its
// terminator, which the check must therefore always write; cchMaxDst counts that terminator too.
Checked Check(Type type, unsigned mode, const std::u16string& src, unsigned cchMaxDst = 64) {
    std::vector<char16_t> dst(cchMaxDst, u'?');
    Checked out = {u"", 0xDEAD, 0xDEAD};
    // The conditional works because the three functions share one signature; a check with other
    // parameters would need its own call.
    auto check = type == TYPE0 ? GmNameCheck : type == TYPE1 ? GmNameCheckType1 : GmNameCheckTag;
    check(dst.data(), src.c_str(), cchMaxDst, mode, &out.failed, &out.vacant);
    out.copy.assign(dst.data(), std::char_traits<char16_t>::length(dst.data()));
    return out;
}

// Ideographs of one national set each; CJK class bits 0x40 simplified Chinese, 0x10
// traditional Chinese, 0x04 Japanese.
constexpr char16_t SIMPLIFIED = 0x4E00; // 0x4E00 to 0x4E03
constexpr char16_t TRADITIONAL = 0x4E10;
constexpr char16_t JAPANESE = 0x4E20;
const CharCjkEntry s_cjkTable[] = {{0x4E00, 0x40}, {0x4E01, 0x40}, {0x4E02, 0x40},
                                   {0x4E03, 0x40}, {0x4E10, 0x10}, {0x4E20, 0x04}};

// The class table is process-wide and the registered array has static storage, so the pointer
// stays valid between SetUp and TearDown. Clearing it keeps these classes out of tests that expect
// none.
class NameWithIdeographs : public ::testing::Test {
protected:
    void SetUp() override { CharSetCjkClassTable(s_cjkTable, sizeof(s_cjkTable) / sizeof(s_cjkTable[0])); }
    void TearDown() override { CharSetCjkClassTable(nullptr, 0); }
};

// failed is the exact mask, not a subset: an extra bit fails the case as much as a missing one.
struct NameCase {
    Type type;
    unsigned mode;
    std::u16string src;
    uint32_t failed;
    std::u16string copy;
};

void ExpectCases(const std::vector<NameCase>& cases) {
    // Iterating by reference matters: the failure message derives the row number from the address
    // of c within the vector.
    for (const NameCase& c : cases) {
        Checked r = Check(c.type, c.mode, c.src);
        EXPECT_EQ(r.failed, c.failed) << "mode " << c.mode << " type " << c.type << " case " << (&c - cases.data());
        EXPECT_EQ(r.copy, c.copy) << "mode " << c.mode << " type " << c.type << " case " << (&c - cases.data());
    }
}

// Mode 2 takes 3 to 19 characters. "Ab" is one short and a single word, which gives 0x02 | 0x08 =
// 0x0A. The 23 characters of "Abcdefghij Klmnopqrstuv" keep 19 and have the last 4 marked; as
// TYPE1, with a limit of 31, the same text passes. The 33-character name then loses 2.
TEST(GmName, EnglishNamesMarkWhatBreaksTheRules) {
    ExpectCases({
        {TYPE0, 2, u"Ab Cd", 0, u"Ab Cd"},
        {TYPE0, 2, u"ab cd", 0x10, u"#b #d"},      // words start with a capital
        {TYPE0, 2, u"AB Cd", 0x10, u"A# Cd"},      // and go on in lower case
        {TYPE0, 2, u"Abcd", 0x08, u"Abcd"},        // one word
        {TYPE0, 2, u"Ab  Cd", 0x10, u"Ab #Cd"},    // the second space
        {TYPE0, 2, u"Ab Cd ", 0x10, u"Ab Cd#"},    // a trailing space
        {TYPE0, 2, u"Ab1 Cd", 0x20, u"Ab# Cd"},    // a digit
        {TYPE0, 2, u"Ab1c Cd", 0x20, u"Ab#c Cd"},  // a letter after a digit follows "other"
        {TYPE0, 2, u"Ab C\u00e9", 0x10, u"Ab C#"}, // outside the mode's letters
        {TYPE0, 2, u"", 0x0A, u""},                // empty: too short and not two words
        {TYPE0, 2, u"A b", 0x10, u"A #"},          // too short is not the only fault
        {TYPE0, 2, u"Ab", 0x0A, u"Ab"},
        {TYPE0, 2, u"Abcdefghij Klmnopqrstuv", 0x01, u"Abcdefghij Klmnopqr####"},
        {TYPE1, 2, u"Abcdefghij Klmnopqrstuv", 0, u"Abcdefghij Klmnopqrstuv"},
        {TYPE1, 2, u"Abcdefghijklmno Pqrstuvwxyzabcdef", 0x01, u"Abcdefghijklmno Pqrstuvwxyzabcd##"},
    });
}

TEST(GmName, DestinationShorterThanTheNameCutsTheCopy) {
    // The name has 9 characters, well under the mode's 19, so the flag comes from the buffer
    // alone: 6 units hold 5 characters and the terminator.
    Checked r = Check(TYPE0, 2, u"Abc Defgh", 6);
    EXPECT_EQ(r.failed, NAME_RULE_FLAG_MAXIMUM_CHARS);
    EXPECT_EQ(r.copy, u"Abc D");
    // Cut to the buffer first, then marked from the end beyond the maximum.
    std::u16string longName(40, u'a');
    // A capital at 0, a space at 5 and a capital at 6 make two well-formed words, so length is the
    // one rule left to break. Of 40 characters 29 fit in 30 units; 19 of those stay and 10 are
    // marked.
    longName[0] = u'A';
    longName[5] = u' ';
    longName[6] = u'B';
    r = Check(TYPE0, 2, longName, 30);
    EXPECT_EQ(r.failed, NAME_RULE_FLAG_MAXIMUM_CHARS);
    EXPECT_EQ(r.copy, longName.substr(0, 19) + std::u16string(10, u'#'));
}

// The count is the maximum less what is used: 19 - 5 = 14 for TYPE0, 31 - 5 = 26 for TYPE1 and 4 -
// 2 = 2 for a tag. A name of 23 characters gives 0 and must not wrap below it.
TEST(GmName, VacantCountRunsDownFromTheMaximum) {
    struct Case {
        Type type;
        std::u16string src;
        unsigned vacant;
    } cases[] = {
        {TYPE0, u"", 19}, {TYPE0, u"Ab Cd", 14}, {TYPE1, u"Ab Cd", 26}, {TYPE0, u"Abcdefghij Klmnopqrstuv", 0},
        {TAG, u"AB", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Check(c.type, 2, c.src).vacant, c.vacant) << (&c - cases);
}

// With limits of 4 to 16, one ideograph weighs 2 and is too short, eight weigh exactly 16, and the
// ninth is marked. Two ideographs of the other set weigh 1 each in mode 0, so they fail as too
// short (0x02), without a native character (0x04) and foreign (0x10), together 0x16.
TEST_F(NameWithIdeographs, ChineseCountsIdeographsOfItsSetTwice) {
    // The braces accept these int sums because SIMPLIFIED is constexpr and each value fits a
    // char16_t; with a run-time value this would be a narrowing error.
    const std::u16string four = {SIMPLIFIED, SIMPLIFIED + 1, SIMPLIFIED + 2, SIMPLIFIED + 3};
    Checked r = Check(TYPE0, 0, four);
    EXPECT_EQ(r.failed, 0u);
    EXPECT_EQ(r.vacant, 16u - 8u);
    ExpectCases({
        {TYPE0, 0, std::u16string(1, SIMPLIFIED), 0x02, std::u16string(1, SIMPLIFIED)},
        {TYPE0, 0, std::u16string(8, SIMPLIFIED), 0, std::u16string(8, SIMPLIFIED)},
        {TYPE0, 0, std::u16string(9, SIMPLIFIED), 0x01, std::u16string(8, SIMPLIFIED) + u"#"},
        // Another set's ideograph is foreign, and alone it is no native character.
        {TYPE0, 0, std::u16string(2, TRADITIONAL), 0x16, u"##"},
        {TYPE0, 1, std::u16string(2, TRADITIONAL), 0, std::u16string(2, TRADITIONAL)},
        {TYPE0, 0, four + u"1", 0x20, four + u"#"},
        {TYPE0, 0, four + u" Ab", 0x40, four + u"#Ab"},
        {TYPE0, 0, four + u"ab", 0, four + u"ab"},    // lower case may follow an ideograph
        {TYPE0, 0, four + u"Ab", 0x10, four + u"#b"}, // a capital may not
        {TYPE0, 0, u"Abcd", 0x04, u"Abcd"},
        {TYPE0, 3, std::u16string(2, JAPANESE), 0, std::u16string(2, JAPANESE)},
    });
}

// Kana behave like ideographs in the count: one is too short, two pass, and of nine the last is
// marked. The dot and long mark rules depend on the neighbouring characters, so the same sign
// passes in the middle of "ア・イ" and fails at the end of "アイ・".
TEST_F(NameWithIdeographs, JapaneseMarksItsDotsAndLongMarks) {
    ExpectCases({
        {TYPE0, 3, u"アイウ", 0, u"アイウ"},
        {TYPE0, 3, u"アイ・", 0x10, u"アイ#"},     // a trailing middle dot
        {TYPE0, 3, u"ア・・イ", 0x10, u"ア・#イ"}, // a middle dot after a middle dot
        {TYPE0, 3, u"アイaー", 0x10, u"アイa#"},   // a long mark after a Latin letter
        {TYPE0, 3, u"アーイ", 0, u"アーイ"},
        {TYPE0, 3, u"ア・イ", 0, u"ア・イ"},
        {TYPE0, 3, u"アイ ウ", 0x40, u"アイ#ウ"},
        {TYPE0, 3, u"アイ", 0, u"アイ"},
        {TYPE0, 3, u"ア", 0x02, u"ア"},
        {TYPE0, 3, u"アイウエオカキクケ", 0x01, u"アイウエオカキク#"},
    });
}

// The first row holds a digit and a space and still passes, whereas the tag in the same mode fails
// for both, 0x20 | 0x40 = 0x60. "Ab Cd" has nothing wrong in any single character, so it is
// reported as lacking Hangul and stays unmarked.
TEST(GmName, KoreanKeepsDigitsAndSpacesButNeedsHangul) {
    ExpectCases({
        {TYPE0, 4, u"한국 12", 0, u"한국 12"},
        {TYPE0, 4, u"Ab Cd", 0x04, u"Ab Cd"},
        {TYPE0, 4, u"한국 ", 0x10, u"한국#"},
        {TYPE0, 4, u"한  국", 0x10, u"한 #국"},
        {TYPE0, 4, u"한a1b", 0, u"한a1b"}, // lower case may follow a digit here
        {TYPE0, 4, u"한ア국", 0x10, u"한#국"},
        {TAG, 4, u"한 1", 0x60, u"한##"}, // tags forbid both
    });
}

// A tag holds 2 to 4 characters. Four ideographs fit because each counts once here; counted twice,
// as in a name, they would weigh 8. In mode 2 the same four are foreign, and 0x10 comes alone
// since tags have no rule for native characters.
TEST_F(NameWithIdeographs, TagsAllowCapitalsAnywhereAndCountIdeographsOnce) {
    const std::u16string four = {SIMPLIFIED, SIMPLIFIED + 1, SIMPLIFIED + 2, SIMPLIFIED + 3};
    ExpectCases({
        {TAG, 2, u"ABcd", 0, u"ABcd"},
        {TAG, 2, u"A B", 0x40, u"A#B"},
        {TAG, 2, u"A", 0x02, u"A"},
        {TAG, 2, u"ABCDE", 0x01, u"ABCD#"},
        {TAG, 2, u"aB", 0, u"aB"},
        {TAG, 0, four, 0, four},
        {TAG, 0, four + four[0], 0x01, four + u"#"},
        {TAG, 2, four, 0x10, u"####"},
        {TAG, 3, u"アイウエ", 0, u"アイウエ"},
    });
}

// Mode 5 is the first value out of range. The checks assert on it, while the getters answer with
// zeros, so a caller of the getters has to recognise a 0 to 0 range itself.
TEST(GmName, ModeOutOfRangeIsTheCallersError) {
    char16_t dst[8];
    uint32_t failed;
    unsigned vacant;
    EXPECT_ASSERT_DEATH(GmNameCheck(dst, u"Ab Cd", 8, 5, &failed, &vacant), "(unsigned)nameMode < NAME_MODES");
    EXPECT_ASSERT_DEATH(GmNameCheckTag(dst, u"Ab", 8, 5, &failed, &vacant), "(unsigned)nameMode < NAME_MODES");
    // Both start at 9 so that the zeros must have been written by the call.
    unsigned cchMin = 9, cchMax = 9;
    GmNameGetLimits(5, &cchMin, &cchMax);
    EXPECT_EQ(cchMin + cchMax, 0u);
    GmNameGetTagLimits(5, &cchMin, &cchMax);
    EXPECT_EQ(cchMin + cchMax, 0u);
    EXPECT_EQ(GmNameGetRules(5), 0u);
    // The rule masks use the same bits as the failures: 0x3B contains 0x08 (two words) and 0x20
    // (no digits) but not 0x40, as mode 2 needs its space. 0x17 for mode 4 has none of these
    // three.
    EXPECT_EQ(GmNameGetRules(2), 0x3Bu);
    EXPECT_EQ(GmNameGetRules(4), 0x17u);
    EXPECT_EQ(GmNameGetTagRules(), 0x73u);
}

// TYPE1 widens the maximum to 31 in modes 2 and 4 but leaves mode 3 at 16, so the limits have to
// be looked up by type and mode together.
TEST(GmName, LimitsPerModeAndType) {
    struct Case {
        void (*get)(unsigned, unsigned*, unsigned*);
        unsigned mode, cchMin, cchMax;
    } cases[] = {
        {GmNameGetLimits, 0, 4, 16},      {GmNameGetLimits, 1, 3, 16},      {GmNameGetLimits, 2, 3, 19},
        {GmNameGetType1Limits, 2, 3, 31}, {GmNameGetType1Limits, 3, 4, 16}, {GmNameGetType1Limits, 4, 3, 31},
        {GmNameGetTagLimits, 0, 2, 4},    {GmNameGetTagLimits, 4, 2, 4},
    };
    for (const Case& c : cases) {
        unsigned cchMin, cchMax;
        c.get(c.mode, &cchMin, &cchMax);
        EXPECT_EQ(cchMin, c.cchMin) << (&c - cases);
        EXPECT_EQ(cchMax, c.cchMax) << (&c - cases);
    }
}

// The order of the modes is checked too: where a territory has two, mode 2 comes second.
// Territories 7 and 0xFFFFFFFF get the same answer as 0.
TEST(GmName, ModesByTerritory) {
    struct Case {
        unsigned territory;
        std::vector<unsigned> names;
        unsigned tag;
    } cases[] = {
        {0, {2}, 2},    {1, {4, 2}, 4}, {2, {2}, 2}, {3, {1, 2}, 1},       {4, {3, 2}, 3},
        {5, {0, 2}, 0}, {6, {0, 2}, 0}, {7, {2}, 2}, {0xFFFFFFFF, {2}, 2},
    };
    for (const Case& c : cases) {
        unsigned count = 0;
        const unsigned* modes = GmNameGetModes(c.territory, &count);
        EXPECT_EQ(std::vector<unsigned>(modes, modes + count), c.names) << c.territory;
        modes = GmNameGetTagModes(c.territory, &count);
        // Stops here if the count is wrong, before modes[0] is read.
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(modes[0], c.tag) << c.territory;
    }
}

// Result 27 means incomplete, 28 a character that was marked, and 30 a text that was cut.
// Incomplete outranks marked: "a@b." has its final dot replaced and still returns 27.
TEST(GmName, EmailAddresses) {
    struct Case {
        std::u16string src;
        unsigned flags;
        int result;
        std::u16string copy;
    } cases[] = {
        {u"a@b.c", 0, 0, u"a@b.c"},
        {u"first.last+tag@mail.example.org", 0, 0, u"first.last+tag@mail.example.org"},
        {u"a@b", 0, 27, u"a@b"},
        {u"a@b", GMNAME_EMAIL_DOMAIN_OPTIONAL, 0, u"a@b"},
        {u"@b.c", 0, 27, u"@b.c"},
        {u"a@b.", 0, 27, u"a@b#"},
        {u"", 0, 27, u""},
        {u"A@b.c", 0, 28, u"#@b.c"},
        {u"a@@b.c", 0, 28, u"a@#b.c"},
        {u"a@b..c", 0, 28, u"a@b.#c"},
        {u"a.@b.c", 0, 28, u"a.#b.c"},
        {u"a@b.c-", 0, 28, u"a@b.c#"},
        {u"a@b+c.d", 0, 28, u"a@b#c.d"},
        {u"a\\b.c", 0, 27, u"a#b.c"}, // no at sign: incomplete comes first
        {u"a\\b.c", GMNAME_EMAIL_LENIENT, 0, u"a\\b.c"},
        {u"a;x@b.c", 0, 28, u"a#x@b.c"},
        {u"a;x@b.c", GMNAME_EMAIL_LENIENT, 0, u"a;x@b.c"},
    };
    for (const Case& c : cases) {
        char16_t dst[40];
        EXPECT_EQ(GmNameCopyEmail(dst, c.src.c_str(), 40, c.flags), c.result) << (&c - cases);
        EXPECT_EQ(std::u16string(dst), c.copy) << (&c - cases);
    }
    // Three characters and the terminator fit. The remaining "a@b" would return 27 by itself, so
    // 30 shows that the cut is reported first.
    char16_t small[4] = {u'?', u'?', u'?', u'?'};
    EXPECT_EQ(GmNameCopyEmail(small, u"a@b.c", 4, 0), 30);
    EXPECT_EQ(std::u16string(small), u"a@b");
}

TEST(GmName, TidyingAName) {
    struct Case {
        std::u16string name;
        int result;
        std::u16string tidy;
    } cases[] = {
        {u"  jOHN   smith ", 0, u"John Smith"},
        {u"\tjohn\n\r\vsmith\f", 0, u"John Smith"},
        {u"a", 27, u"A"},
        {u" a  ", 27, u"A"},
        {u"", 27, u""},
        {u"ab", 0, u"Ab"},
        {u"\u00e9ric o'NEIL", 0, u"\u00e9ric O'neil"},
    };
    for (const Case& c : cases) {
        // The function edits in place, so it gets a copy. That string keeps its old size() when
        // the text shrinks, here from 15 to 10 units in the first row, which is why the comparison
        // goes through c_str().
        std::u16string name = c.name;
        EXPECT_EQ(GmNameNormalize(name.data()), c.result) << (&c - cases);
        EXPECT_EQ(std::u16string(name.c_str()), c.tidy) << (&c - cases);
    }
}

// Typed texts of every shape against destinations of 2 units up: the copy stays in
// the destination, is terminated, reads no further than the text, and nothing asserts.
TEST_F(NameWithIdeographs, TypedTextsStayInsideSmallDestinations) {
    const std::u16string texts[] = {
        u"",
        u"A",
        u"Ab Cd",
        u"ab  cd ",
        u"\u4e00\u4e01\u4e02\u4e03\u4e04\u4e05",
        u"ア・ーイ・",
        u"한국 12 ",
        u"\t\uffff\xd800\x0001",
        std::u16string(70, u'W'),
    };
    AssertCapture asserts;
    for (const std::u16string& text : texts) {
        // The text alone in an allocation of its exact size, terminator included.
        std::unique_ptr<char16_t[]> src(new char16_t[text.size() + 1]);
        std::copy(text.begin(), text.end(), src.get());
        src[text.size()] = 0;
        // A capacity of 2 leaves room for one character and the terminator.
        for (unsigned cap = 2; cap <= 8; ++cap) {
            for (unsigned mode = 0; mode < NAME_MODES; ++mode) {
                for (auto check : {GmNameCheck, GmNameCheckType1, GmNameCheckTag}) {
                    std::unique_ptr<char16_t[]> dst(new char16_t[cap]);
                    uint32_t failed;
                    unsigned vacant;
                    check(dst.get(), src.get(), cap, mode, &failed, &vacant);
                    EXPECT_LT(std::char_traits<char16_t>::length(dst.get()), cap);
                    // Tested in one direction only: a text that cannot fit must be flagged, but
                    // one that fits may be flagged as well, since a mode's own maximum can be
                    // lower than the buffer.
                    if (text.size() >= cap) {
                        EXPECT_TRUE(failed & NAME_RULE_FLAG_MAXIMUM_CHARS);
                    }
                }
            }
            std::unique_ptr<char16_t[]> dst(new char16_t[cap]);
            int result = GmNameCopyEmail(dst.get(), src.get(), cap, GMNAME_EMAIL_LENIENT);
            EXPECT_LT(std::char_traits<char16_t>::length(dst.get()), cap);
            if (text.size() >= cap) {
                EXPECT_EQ(result, 30);
            }
        }
        // Tidying writes into its argument, so it works on a second exact-size block and leaves
        // src intact. The result is ignored because this test is about bounds and asserts.
        std::unique_ptr<char16_t[]> copy(new char16_t[text.size() + 1]);
        std::copy(src.get(), src.get() + text.size() + 1, copy.get());
        GmNameNormalize(copy.get());
    }
    EXPECT_TRUE(asserts.Reports().empty());
}

} // namespace

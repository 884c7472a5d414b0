// Text tables: the embedded texts' column by code page and language, key and command
// names, the time formatters' coded strings, and spot checks of the style, glyph,
// agreement and manifest tables.
#include "Base/Os/Posix/OsInput.h"
#include "Base/Os/Posix/OsStr.h"
#include "Base/Rtl/Str.h"
#include "Game/Const/ConstText.h"
#include "Game/Const/Programmer/ConstKey.h"
#include "Game/Const/Programmer/ConstTime.h"
#include "Tests/Support/TestSupport.h"

#include <cstdlib>
#include <ctime>
#include <string>

namespace ConstTextTestLocal {

namespace {

// Compares the text lookups and formatters with coded strings built on the spot from a string id
// and its parameters, so the tests depend on ids and parameter slots rather than on translated
// wording. The helper below lets each expectation pass its parameters as a braced list. Tests that
// depend on the process environment use fixtures, which save the code page, LC_ALL or TZ before
// the test and put it back afterwards. The remaining tests read fixed entries of the constant
// tables and check that out-of-range arguments stop at an assertion.
std::u16string Coded(uint32_t id, std::initializer_list<TextParam> params) {
    return TextMakeCodedParams(id, params);
}

// A language gets its own column only together with its code page group: group 1 serves languages
// 2 to 5, groups 2 to 7 one language each. Any other pair tried here, including groups 0, 8 and
// -1, falls back to column 0, which is English.
TEST(ConstTxtEmb, ColumnByCodePageGroupAndLanguage) {
    struct Case {
        int group, language;
        unsigned column;
    } cases[] = {
        {1, 0, 0}, {1, 1, 0}, {1, 2, 2},   {1, 3, 3}, {1, 4, 4}, {1, 5, 5}, {1, 6, 0}, {1, 10, 0},
        {2, 1, 1}, {2, 2, 0}, {3, 6, 6},   {3, 7, 0}, {4, 7, 7}, {4, 6, 0}, {5, 8, 8}, {5, 1, 0},
        {6, 9, 9}, {6, 3, 0}, {7, 10, 10}, {7, 9, 0}, {0, 3, 0}, {0, 1, 0}, {8, 8, 0}, {-1, 2, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConstTxtEmbGetColumn(c.group, c.language), c.column) << c.group << " " << c.language;
}

// The code page and LC_ALL belong to the whole process, so both are restored after the test, even
// when an ASSERT ends it early.
class ConstTxtEmbSystem : public ::testing::Test {
protected:
    void SetUp() override {
        m_codePage = OsStrGetCodePage();
        const char* all = getenv("LC_ALL");
        // An unset variable and an empty one are different states; the flag lets TearDown unset it
        // again instead of leaving it empty.
        m_hadAll = all != nullptr;
        // The text is copied because a later setenv may invalidate the pointer that getenv
        // returned.
        if (all)
            m_all = all;
    }
    void TearDown() override {
        OsStrSetCodePage(m_codePage);
        if (m_hadAll)
            setenv("LC_ALL", m_all.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }
    uint32_t m_codePage = 0;
    bool m_hadAll = false;
    std::string m_all;
};

TEST_F(ConstTxtEmbSystem, TheSystemsCodePageAndLanguageChooseTheColumn) {
    struct Case {
        uint32_t codePage;
        const char* locale;
        unsigned column;
    } cases[] = {
        {1252, "ko_KR.UTF-8", 0}, // Western code page, Korean user: English
        {1252, "fr_FR", 2},         {1252, "de_DE", 3},        {65001, "ko_KR.UTF-8", 1},
        {65001, "ru_RU.UTF-8", 10}, {65001, "en_US.UTF-8", 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(OsStrSetCodePage(c.codePage));
        setenv("LC_ALL", c.locale, 1);
        // Text 13 can show which column was chosen because its wording differs between columns;
        // EnglishTexts checks that for columns 0 and 2.
        EXPECT_STREQ(ConstTxtEmbGet(13), ConstTxtEmbGetIn(13, c.column)) << c.codePage << " " << c.locale;
        // Text 61 reads the same in English under each of these settings.
        EXPECT_STREQ(ConstTxtEmbGet(61), "Gathering adapter settings");
    }
}

TEST(ConstTxtEmb, EnglishTexts) {
    EXPECT_STREQ(ConstTxtEmbGetIn(0, 0), "Veldrun is currently installed at this location:");
    EXPECT_STREQ(ConstTxtEmbGetIn(35, 0), "C:\\Program Files");
    EXPECT_STREQ(ConstTxtEmbGetIn(17, 0), "Downloading %u.%uMB (%uKB/sec)");
    EXPECT_STREQ(ConstTxtEmbGetIn(71, 0), "&View results");
    EXPECT_STREQ(ConstTxtEmbGetIn(71, 8), "&View results");
    EXPECT_STRNE(ConstTxtEmbGetIn(13, 2), ConstTxtEmbGetIn(13, 0));
    // TEXTEMBS is a count, so it is the first index out of range.
    EXPECT_ASSERT_DEATH(ConstTxtEmbGet(TEXTEMBS), "textEmb < TEXTEMBS");
}

TEST(ConstKey, NamesOfKeysAndCommands) {
    // A key that types a character is named by it.
    char16_t a[2] = {OsInputKeyToChar(OS_KEY_A), 0};
    EXPECT_EQ(std::u16string(ConstKeyGetName(OS_KEY_A)), Coded(8, {TextParamText(PARAM_STR1, a)}));
    // Function keys carry their number; plain keys their own name.
    EXPECT_EQ(std::u16string(ConstKeyGetName(OS_KEY_F4)), Coded(1553, {TextParamNumber(PARAM_NUM1, 4)}));
    EXPECT_EQ(std::u16string(ConstKeyGetName(OS_KEY_ESCAPE)), std::u16string(TextMakeCoded(1530)));
    // The keypad is never named by a character.
    std::u16string pad7 = ConstKeyGetName(102);
    EXPECT_EQ(pad7, Coded(1584, {TextParamNumber(PARAM_NUM1, 7)}));

    // Each command key owns two consecutive string ids: the even one is its name, the odd one its
    // info. With CONST_KEY_FIRST at 128, key 233 lies 105 keys in, so its name is 63000 + 210 =
    // 63210 and its info 63211. number1 and number2 fill the placeholders of numbered commands.
    struct Command {
        unsigned key;
        uint32_t number1, number2; // 0: none
    } commands[] = {{128, 0, 0}, {129, 1, 0}, {157, 8, 0}, {201, 12, 0}, {233, 5, 1},
                    {244, 8, 2}, {262, 1, 4}, {293, 8, 7}, {297, 0, 0}};
    for (const Command& c : commands) {
        std::u16string name = ConstKeyGetName(c.key);
        std::u16string plain = TextMakeCoded(63000 + 2 * (c.key - CONST_KEY_FIRST));
        std::u16string expected =
            !c.number1   ? plain
            : !c.number2 ? Coded(63000 + 2 * (c.key - CONST_KEY_FIRST), {TextParamNumber(PARAM_NUM1, c.number1)})
                         : Coded(63000 + 2 * (c.key - CONST_KEY_FIRST),
                                 {TextParamNumber(PARAM_NUM1, c.number1), TextParamNumber(PARAM_NUM2, c.number2)});
        EXPECT_EQ(name, expected) << c.key;
    }
    EXPECT_EQ(
        std::u16string(ConstKeyGetInfo(233)),
        Coded(63001 + 2 * (233 - CONST_KEY_FIRST), {TextParamNumber(PARAM_NUM1, 5), TextParamNumber(PARAM_NUM2, 1)}));
    EXPECT_ASSERT_DEATH(ConstKeyGetInfo(127), "key >= CONST_KEY_FIRST");
    EXPECT_ASSERT_DEATH(ConstKeyGetInfo(CONST_KEY_TERM), "key < CONST_KEY_TERM");
    EXPECT_ASSERT_DEATH(ConstKeyGetName(CONST_KEY_TERM), "key - CONST_KEY_FIRST < arrsize(s_keyInfo)");
    // The subtraction is unsigned, so a key below CONST_KEY_FIRST wraps to a huge value and fails
    // the same upper-bound check as a key past the end.
    EXPECT_ASSERT_DEATH(ConstKeyGetName(120), "key - CONST_KEY_FIRST < arrsize(s_keyInfo)");
}

// 2024-03-10 (a Sunday) at h:m UTC as a file time.
uint64_t FileTimeAt(unsigned hour, unsigned minute) {
    // 24 years of 365 days plus 6 leap days reach 2024-01-01 at 8766; 31 + 29 + 9 more days make
    // 8835.
    const uint64_t day = 8835; // days from 2000-01-01 to 2024-03-10
    // File times count 100 ns ticks from 1601-01-01, hence the 10000000 ticks per second below.
    // The 64-bit day count keeps the whole product in 64 bits.
    const uint64_t y2000 = 125911584000000000ull;
    return y2000 + ((day * 24 + hour) * 60 + minute) * 60 * 10000000ull;
}

// Pins local time to UTC so that the hour put into a file time is the hour the formatter shows.
// The previous TZ comes back in TearDown, or is unset if there was none.
class ConstTimeUtc : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = getenv("TZ");
        m_hadTz = tz != nullptr;
        if (tz)
            m_tz = tz;
        setenv("TZ", "UTC", 1);
        // The C library takes over a changed TZ only when tzset runs, so it follows the change
        // here and the restoring in TearDown.
        tzset();
    }
    void TearDown() override {
        if (m_hadTz)
            setenv("TZ", m_tz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    bool m_hadTz = false;
    std::string m_tz;
};

// Without CLOCK_24 the hour runs from 12 through 11, so 0:05 shows 12 and 13:40 shows 1. TWODIGITS
// pads the hour, while minutes have two digits in every case. The AMPM flag selects string 1634
// instead of 100275.
TEST_F(ConstTimeUtc, ClockTimes) {
    std::u16string am = TextMakeCoded(1632), pm = TextMakeCoded(1633);
    struct Case {
        unsigned hour, minute;
        uint32_t flags;
        uint32_t string;
        const char16_t* hourText;
        const char16_t* minuteText;
        bool afternoon;
    } cases[] = {
        {0, 5, 0, 100275, u"12", u"05", false},
        {0, 5, CONST_TIME_CLOCK_24, 100275, u"0", u"05", false},
        {0, 5, CONST_TIME_CLOCK_24 | CONST_TIME_CLOCK_TWODIGITS, 100275, u"00", u"05", false},
        {13, 40, CONST_TIME_CLOCK_AMPM, 1634, u"1", u"40", true},
        {13, 40, CONST_TIME_CLOCK_AMPM | CONST_TIME_CLOCK_TWODIGITS, 1634, u"01", u"40", true},
        {12, 0, CONST_TIME_CLOCK_UTC, 100275, u"12", u"00", true},
        {23, 59, CONST_TIME_CLOCK_24, 100275, u"23", u"59", true},
    };
    for (const Case& c : cases) {
        // The half of the day is passed as the third parameter in every case, even for strings
        // chosen without the AMPM flag. Noon already counts as afternoon.
        std::u16string half = c.afternoon ? pm : am;
        std::u16string expected =
            Coded(c.string, {TextParamText(PARAM_STR1, c.hourText), TextParamText(PARAM_STR2, c.minuteText),
                             TextParamCoded(PARAM_SEG3, half.c_str())});
        EXPECT_EQ(std::u16string(ConstTimeFormatClock(FileTimeAt(c.hour, c.minute), c.flags)), expected)
            << c.hour << ":" << c.minute << " " << c.flags;
    }
    // A 24-hour clock with an AM/PM mark is a contradiction, so the two flags must not be
    // combined.
    EXPECT_ASSERT_DEATH(ConstTimeFormatClock(FileTimeAt(1, 0), CONST_TIME_CLOCK_24 | CONST_TIME_CLOCK_AMPM),
                        "!showAmPm || !use24");
}

TEST_F(ConstTimeUtc, Dates) {
    std::u16string sunday = TextMakeCoded(1592), march = TextMakeCoded(1608);
    EXPECT_EQ(std::u16string(ConstTimeFormatDate(FileTimeAt(10, 0))),
              Coded(1631, {TextParamCoded(PARAM_SEG1, sunday.c_str()), TextParamNumber(PARAM_NUM2, 10),
                           TextParamCoded(PARAM_SEG3, march.c_str()), TextParamNumber(PARAM_NUM4, 2024)}));
    // Both numeric forms put day, month and year into the same slots, 2 to 4; the flag changes
    // only the string id, which leaves the order on screen to the string.
    EXPECT_EQ(std::u16string(ConstTimeFormatDateNumeric(FileTimeAt(10, 0), false)),
              Coded(61774, {TextParamNumber(PARAM_NUM2, 10), TextParamNumber(PARAM_NUM3, 3),
                            TextParamNumber(PARAM_NUM4, 2024)}));
    EXPECT_EQ(std::u16string(ConstTimeFormatDateNumeric(FileTimeAt(10, 0), true)),
              Coded(1630, {TextParamNumber(PARAM_NUM2, 10), TextParamNumber(PARAM_NUM3, 3),
                           TextParamNumber(PARAM_NUM4, 2024)}));
}

// Durations below an hour use string 31896, which gets no hours parameter; from 3600 seconds on it
// is 31895. Hours are padded to two digits but not cut: 100 * 3600 + 61 gives 100, 01, 01.
TEST(ConstTime, Durations) {
    EXPECT_EQ(std::u16string(ConstTimeFormatDuration(59)),
              Coded(31896, {TextParamText(PARAM_STR2, u"00"), TextParamText(PARAM_STR3, u"59")}));
    EXPECT_EQ(std::u16string(ConstTimeFormatDuration(3600)),
              Coded(31895, {TextParamText(PARAM_STR1, u"01"), TextParamText(PARAM_STR2, u"00"),
                            TextParamText(PARAM_STR3, u"00")}));
    EXPECT_EQ(std::u16string(ConstTimeFormatDuration(3599)),
              Coded(31896, {TextParamText(PARAM_STR2, u"59"), TextParamText(PARAM_STR3, u"59")}));
    EXPECT_EQ(std::u16string(ConstTimeFormatDuration(100 * 3600 + 61)),
              Coded(31895, {TextParamText(PARAM_STR1, u"100"), TextParamText(PARAM_STR2, u"01"),
                            TextParamText(PARAM_STR3, u"01")}));
}

TEST(ConstTime, ElapsedHoursMinutesAndMonths) {
    std::u16string hours = TextMakeCoded(1638);
    EXPECT_EQ(std::u16string(ConstTimeFormatElapsed({TIME_UNIT_HOURS, 3})),
              Coded(1635, {TextParamNumber(PARAM_NUM1, 3), TextParamCoded(PARAM_SEG1, hours.c_str())}));
    TimeInterval interval;
    // Three weeks in seconds. The expected count and unit come from the same split function, so
    // this checks how the formatter words the split, not which unit is chosen.
    TimeSplitInterval(7 * 86400 * 3, &interval);
    // Unit names follow each other from 1636 in the order of the unit values; 1637 is minutes and
    // 1638 hours.
    std::u16string unit = TextMakeCoded(1636 + interval.unit);
    EXPECT_EQ(std::u16string(ConstTimeFormatElapsedSince(7 * 86400 * 3)),
              Coded(1635, {TextParamNumber(PARAM_NUM1, interval.count), TextParamCoded(PARAM_SEG1, unit.c_str())}));
    std::u16string minutes = TextMakeCoded(1637);
    // The 9 seconds left over are dropped, not rounded.
    EXPECT_EQ(std::u16string(ConstTimeFormatHoursMinutes(2 * 3600 + 5 * 60 + 9)),
              Coded(59835, {TextParamNumber(PARAM_NUM1, 2), TextParamCoded(PARAM_SEG1, hours.c_str()),
                            TextParamNumber(PARAM_NUM2, 5), TextParamCoded(PARAM_SEG2, minutes.c_str())}));
    // Months count from 1, so 0 is rejected as well as 13. Full names start at 1606, which puts
    // March at the 1608 used in Dates.
    EXPECT_EQ(std::u16string(ConstTimeGetMonthName(1, false)), std::u16string(TextMakeCoded(1606)));
    EXPECT_EQ(std::u16string(ConstTimeGetMonthName(12, true)), std::u16string(TextMakeCoded(1629)));
    EXPECT_ASSERT_DEATH(ConstTimeGetMonthName(0, false), "month");
    EXPECT_ASSERT_DEATH(ConstTimeGetMonthName(13, true), "month < arrsize(s_monthStr)");
    // Unit 7 lies outside the table of unit strings, so the assertion stops it before any text is
    // formed.
    EXPECT_ASSERT_DEATH(ConstTimeFormatElapsed({7, 1}), "simpleElapsedDesc.timeUnit < arrsize(s_unitStrs)");
}

TEST(ConstText, StylesGlyphsAgreementsAndManifests) {
    EXPECT_EQ(std::u16string(ConstTxtStyleGet(9)->name), u"BannerSub");
    EXPECT_EQ(ConstTxtStyleGet(14)->blue, 71u);
    EXPECT_EQ(ConstTxtStyleGet(3)->flags, 66u);
    EXPECT_EQ(std::u16string(ConstTxtStyleGet(3)->name), u"");
    const ConstGlyphRange* ranges = ConstFontGetGlyphRanges();
    EXPECT_EQ(ranges[0].first, 33);
    EXPECT_EQ(ranges[9].end, 55204);
    EXPECT_EQ(ranges[12].end, 65511);

    // Territory 0's first file serves as the reference: each territory must repeat it in slot 6
    // and hold a different one in slot 2.
    const char16_t* eula381417 = ConstEulaGet(0)->file[0];
    for (unsigned territory = 0; territory < EULA_TERRITORIES; ++territory) {
        const ConstEulaData* eula = ConstEulaGet(territory);
        EXPECT_EQ(eula->territory, territory);
        EXPECT_EQ(eula->value, 24u);
        EXPECT_EQ(std::u16string(eula->file[6]), std::u16string(eula381417));
        EXPECT_NE(std::u16string(eula->file[2]), std::u16string(eula381417));
    }
    // File 381417's archive path: (id - 1) in base 0xFF00 from U+0100.
    EXPECT_EQ(eula381417[0], char16_t(0x100 + (381417 - 1) % 0xFF00));
    EXPECT_EQ(eula381417[1], char16_t(0x100 + (381417 - 1) / 0xFF00));

    struct Manifest {
        unsigned kind, count;
        uint32_t first[3];
    } manifests[] = {{0, 4704, {8292, 8303, 8308}}, {1, 3659, {8398, 8502, 9087}}, {2, 109, {98034, 98036, 98038}}};
    for (const Manifest& m : manifests) {
        unsigned count = 0;
        // The list comes back as a bare pointer with its length in count; only the length and the
        // first three ids are compared.
        const uint32_t* list = ConstManifestGet(m.kind, &count);
        EXPECT_EQ(count, m.count);
        EXPECT_EQ(list[0], m.first[0]);
        EXPECT_EQ(list[1], m.first[1]);
        EXPECT_EQ(list[2], m.first[2]);
    }
    EXPECT_EQ(ConstManifestGetFileId(), 381488u);
    // Kinds run from 0 to 2; 3 reaches the default branch of the switch. The block gives the call
    // a count of its own.
    EXPECT_ASSERT_DEATH(
        {
            unsigned count;
            ConstManifestGet(3, &count);
        },
        "No valid case for switch variable 'manifest'");
}

TEST(ConstText, StringFilesAndSecureBits) {
    const char16_t* const* english = ConstTextGetFileIds(0);
    const char16_t* const* last = ConstTextGetFileIds(TEXT_LANGUAGES - 1);
    EXPECT_NE(std::u16string(english[0]), std::u16string(last[0]));
    // A file id is stored as its two-character archive path, the same encoding as the EULA files
    // above.
    EXPECT_EQ(StrLen(english[TEXT_FILES_PER_LANGUAGE - 1]), 2u);
    // The set covers every string id below TEXT_STRING_NONE.
    const uint32_t* bits = ConstTextGetSecureBits();
    // One bit per string id, 32 to a word: the word is id / 32 and the bit id % 32. The shift
    // binds tighter than the &, so the last id's bit is moved down before it is masked.
    EXPECT_EQ(bits[(TEXT_STRING_NONE - 1) / 32] >> ((TEXT_STRING_NONE - 1) % 32) & 1, 0u);
}

} // namespace

} // namespace ConstTextTestLocal

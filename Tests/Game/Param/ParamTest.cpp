// Command-line options: every option reaches its store, strings are cut to fit, the
// getters' bounds, the once-only parse that keeps what code set, and an unknown
// switch that ends the parse silently.
#include "Game/Param/Param.h"

#include "Tests/Support/TestSupport.h"

namespace {

// The parameter stores outlive a single test and the command line is parsed just once, so the
// stores are reset on both sides of a test. Without the reset, the first test's parse would turn
// the parse of the next one into a no-op.
class ParamTest : public ::testing::Test {
protected:
    void SetUp() override { ParamResetForTests(); }
    void TearDown() override { ParamResetForTests(); }
};

TEST_F(ParamTest, EveryOptionReachesItsStore) {
    // The switches -port, -portal and -portaldll share a beginning but go to different places:
    // 6112 to value 49, pt to string 47, pd.dll to string 46. A match that stopped at the shorter
    // name would show up here.
    ParamParseCommandLine(u"-authsrv auth.example -bmp -character Zed -diag -dsound -email a@b.c -exit -fps 45 "
                          u"-fqdn -lodfull -image -log -map m1 -mce -mute -nofqdn -noshaders -nosound -noui -oldfov "
                          u"-password pw -perf -port 6112 -portal pt -portaldll pd.dll -prefresetlocal -repair "
                          u"-resetmap -sndasio -sndfastbuf -sndwinmm -sai 9 -stress 16 -uninstall -update -windowed");
    // These 25 ids belong to the 25 switches of the line that take no word after them. Ids left
    // out, such as 0, 2 and 6, have no switch here and must stay 0.
    const unsigned optionFlags[] = {1,  3,  4,  5,  7,  8,  11, 12, 15, 18, 19, 20, 21,
                                    22, 24, 25, 26, 27, 28, 29, 32, 33, 34, 35, 36};
    // The loops walk whole id ranges instead of the expected ids alone, so a switch that writes
    // into a neighbour's slot fails too.
    for (unsigned id = 0; id < PARAM_FLAGS; ++id) {
        bool option = std::find(std::begin(optionFlags), std::end(optionFlags), id) != std::end(optionFlags);
        EXPECT_EQ(option ? 1u : 0u, ParamGetFlag(id)) << "flag " << id;
    }
    const std::map<unsigned, std::u16string> strings = {
        {38, u"auth.example"}, {39, u"Zed"}, {40, u"a@b.c"}, {41, u"m1"}, {43, u"pw"}, {46, u"pd.dll"}, {47, u"pt"},
    };
    for (unsigned id = PARAM_STRING_FIRST; id < PARAM_STRING_FIRST + PARAM_STRINGS; ++id) {
        auto it = strings.find(id);
        EXPECT_EQ(it == strings.end() ? u"" : it->second, std::u16string(ParamGetString(id))) << "string " << id;
    }
    // Values 50 and 52 are given no option and must read 0.
    const std::map<unsigned, uint32_t> values = {{49, 6112}, {51, 45}, {53, 16}, {54, 9}};
    for (unsigned id = PARAM_VALUE_FIRST; id < PARAM_VALUE_FIRST + PARAM_VALUES; ++id) {
        auto it = values.find(id);
        EXPECT_EQ(it == values.end() ? 0u : it->second, ParamGetValue(id)) << "value " << id;
    }
}

TEST_F(ParamTest, OptionsRunTogetherAndTakeTheParsersSpellings) {
    // One switch sets two flags: after -sndasio the ending winmm is taken as a further sound
    // option. The rest of the line covers the slash, upper case, a colon or an equals sign before
    // the value, and quotes that keep spaces inside one string.
    ParamParseCommandLine(u"-sndasiowinmm /WINDOWED -port:80 -fps=30 -email \"a b c\"");
    EXPECT_EQ(1u, ParamGetFlag(PARAM_FLAG_SNDASIO));
    EXPECT_EQ(1u, ParamGetFlag(PARAM_FLAG_SNDWINMM));
    // The three sound switches share the beginning snd; this shows that the shared part alone sets
    // nothing.
    EXPECT_EQ(0u, ParamGetFlag(PARAM_FLAG_SNDFASTBUF));
    EXPECT_EQ(1u, ParamGetFlag(PARAM_FLAG_WINDOWED));
    EXPECT_EQ(80u, ParamGetValue(PARAM_VALUE_PORT));
    EXPECT_EQ(30u, ParamGetValue(PARAM_VALUE_FPS));
    EXPECT_EQ(u"a b c", std::u16string(ParamGetString(PARAM_STRING_EMAIL)));
}

TEST_F(ParamTest, LongStringsAreCutTo259Characters) {
    // 300 characters lose their last 41, while exactly 259 pass whole. That the map is read
    // correctly after the long name shows that the cut-off rest is skipped and not taken as the
    // next option.
    std::u16string longName(300, u'x');
    std::u16string line = u"-character " + longName + u" -map " + std::u16string(259, u'y');
    ParamParseCommandLine(line.c_str());
    EXPECT_EQ(std::u16string(259, u'x'), ParamGetString(PARAM_STRING_CHARACTER));
    EXPECT_EQ(std::u16string(259, u'y'), ParamGetString(PARAM_STRING_MAP));
    // The setter cuts in the same way and still returns 1, so a caller cannot tell from the result
    // that text was lost.
    EXPECT_EQ(1, ParamSetString(PARAM_STRING_EMAIL, longName.c_str()));
    EXPECT_EQ(std::u16string(259, u'x'), ParamGetString(PARAM_STRING_EMAIL));
}

TEST_F(ParamTest, StringsNotGivenAreEmptyNeverNull) {
    ParamParseCommandLine(u"-log");
    for (unsigned id = PARAM_STRING_FIRST; id < PARAM_STRING_FIRST + PARAM_STRINGS; ++id) {
        const char16_t* text = ParamGetString(id);
        // This one must be an ASSERT: the next line reads through the pointer.
        ASSERT_NE(nullptr, text) << id;
        EXPECT_EQ(u'\0', text[0]) << id;
    }
}

TEST_F(ParamTest, ASecondParseKeepsWhatCodeSetInBetween) {
    ParamParseCommandLine(u"-log -email first@x");
    EXPECT_EQ(1, ParamSetFlag(PARAM_FLAG_LOG, 0));
    EXPECT_EQ(1, ParamSetFlag(PARAM_FLAG_FQDN, 1));
    EXPECT_EQ(1, ParamSetString(PARAM_STRING_EMAIL, u"set@x"));
    // Had this line been parsed, it would have set the log flag to 1 again and replaced the
    // address.
    ParamParseCommandLine(u"-log -email second@x -windowed");
    ParamParse();
    EXPECT_EQ(0u, ParamGetFlag(PARAM_FLAG_LOG));
    EXPECT_EQ(1u, ParamGetFlag(PARAM_FLAG_FQDN));
    // Code did not touch this flag, so its 0 shows that the second line was not read at all,
    // rather than merged around the values set by code.
    EXPECT_EQ(0u, ParamGetFlag(PARAM_FLAG_WINDOWED));
    EXPECT_EQ(u"set@x", std::u16string(ParamGetString(PARAM_STRING_EMAIL)));
}

TEST_F(ParamTest, AnUnknownSwitchEndsTheParseSilently) {
    // What stands before -bogus is kept; the window flag and port 7 after it are lost.
    ParamParseCommandLine(u"-log -email a@b -bogus -windowed -port 7");
    EXPECT_EQ(1u, ParamGetFlag(PARAM_FLAG_LOG));
    EXPECT_EQ(u"a@b", std::u16string(ParamGetString(PARAM_STRING_EMAIL)));
    EXPECT_EQ(0u, ParamGetFlag(PARAM_FLAG_WINDOWED));
    EXPECT_EQ(0u, ParamGetValue(PARAM_VALUE_PORT));
}

TEST_F(ParamTest, BadValuesKeepWhatTheParserFound) {
    // The number ends at its first bad character, so 60x gives 60. A flag written with =on stays
    // clear, and a value option at the end of the line without a number leaves 0.
    ParamParseCommandLine(u"-fps 60x -log=on -stress");
    EXPECT_EQ(60u, ParamGetValue(PARAM_VALUE_FPS));
    EXPECT_EQ(0u, ParamGetFlag(PARAM_FLAG_LOG));
    EXPECT_EQ(0u, ParamGetValue(PARAM_VALUE_STRESS));
}

// The ids lie just outside the ranges: flags end at 36, strings run from 37 to 48, values from 49
// to 54. The asserted expression needs one comparison for both ends because the subtraction is
// unsigned: 36 - 37 wraps to a huge number and fails like an id that is too large.
TEST(ParamBounds, GettersAndSettersOutsideTheirRangeAreAssertions) {
    EXPECT_ASSERT_DEATH(ParamGetFlag(37), "flag - PARAM_FLAG_FIRST < (sizeof(s_flags) / sizeof((s_flags)[0]))");
    EXPECT_ASSERT_DEATH(ParamGetValue(48), "value - PARAM_VALUE_FIRST < (sizeof(s_values) / sizeof((s_values)[0]))");
    EXPECT_ASSERT_DEATH(ParamGetString(36),
                        "string - PARAM_STRING_FIRST < (sizeof(s_strings) / sizeof((s_strings)[0]))");
    EXPECT_ASSERT_DEATH(ParamGetString(49),
                        "string - PARAM_STRING_FIRST < (sizeof(s_strings) / sizeof((s_strings)[0]))");
    EXPECT_ASSERT_DEATH(ParamGetValue(55), "value - PARAM_VALUE_FIRST < (sizeof(s_values) / sizeof((s_values)[0]))");
}

TEST(ParamBounds, BadIdsGiveSafeValuesWhenTheReportReturns) {
    // While the capture lives, a failed assertion is recorded and the call goes on, which makes
    // the fallback results visible.
    AssertCapture capture;
    EXPECT_EQ(0u, ParamGetFlag(37));
    // An id out of range gives null, unlike a string that was not given, which is empty.
    EXPECT_EQ(nullptr, ParamGetString(48 + 1));
    EXPECT_EQ(0u, ParamGetValue(48));
    // The setters report a refused id with 0.
    EXPECT_EQ(0, ParamSetFlag(40, 1));
    EXPECT_EQ(0, ParamSetString(12, u"x"));
    EXPECT_TRUE(capture.Saw("flag - PARAM_FLAG_FIRST < (sizeof(s_flags) / sizeof((s_flags)[0]))"));
    EXPECT_TRUE(capture.Saw("string - PARAM_STRING_FIRST < (sizeof(s_strings) / sizeof((s_strings)[0]))"));
    EXPECT_TRUE(capture.Saw("value - PARAM_VALUE_FIRST < (sizeof(s_values) / sizeof((s_values)[0]))"));
}

} // namespace

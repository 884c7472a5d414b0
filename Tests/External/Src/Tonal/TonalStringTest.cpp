// The sound engine's string routines.
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_string.h"
#include "Tests/External/Src/Tonal/TonalTestSupport.h"

#include <string.h>

namespace TonalStringTestLocal {

using namespace Tonal;

namespace {
// Reduces a comparison result to -1, 0 or 1, so the tests depend on the sign of a result and not
// on its size.
int sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}
} // namespace

TEST(TonalString, CopyAtMostNAddsNoTerminatorAfterNCharacters) {
    char buffer[8];
    memset(buffer, '#', sizeof(buffer));
    // The source is longer than the count, so three characters are written and buffer[3] keeps its
    // '#'. A caller that needs a string here must add the terminator itself.
    strCopyN(buffer, "abcdef", 3);
    EXPECT_EQ(0, memcmp(buffer, "abc#####", 8));
    memset(buffer, '#', sizeof(buffer));
    strCopyN(buffer, "ab", 5); // stops after the copied terminator
    EXPECT_EQ(0, memcmp(buffer, "ab\0#####", 8));

    char16_t wide[6] = {u'#', u'#', u'#', u'#', u'#', u'#'};
    strCopyNW(wide, u"xyz", 2);
    // The count is in characters, not bytes: two char16_t are written and the third is untouched.
    EXPECT_EQ(u'#', wide[2]);
    EXPECT_EQ(u'y', wide[1]);
}

TEST(TonalString, AppendAtMostNAlwaysTerminates) {
    struct Case {
        const char* start;
        const char* tail;
        int n;
        const char* expect;
    };
    // The count limits the characters taken from the tail, not the size of the buffer: "ab" plus 2
    // of "cdef" gives four characters and then a terminator. A count of 0 leaves the start as it
    // was.
    const Case cases[] = {{"ab", "cdef", 2, "abcd"}, {"ab", "cd", 10, "abcd"}, {"", "xyz", 0, ""}, {"a", "", 3, "a"}};
    for (const Case& c : cases) {
        char buffer[16];
        memset(buffer, '#', sizeof(buffer));
        // The append looks for the end of the existing string, so the '#' filling must first be
        // replaced by a terminated start.
        strCopy(buffer, c.start);
        strAppendN(buffer, c.tail, c.n);
        EXPECT_STREQ(c.expect, buffer) << c.start << "+" << c.tail;
    }
    char buffer[16] = "sound";
    strAppend(buffer, " on");
    EXPECT_STREQ("sound on", buffer);
    char16_t wide[16] = u"ab";
    strAppendNW(wide, u"cdef", 1);
    EXPECT_EQ(3, strLengthW(wide));
    EXPECT_EQ(0, strCompareW(wide, u"abc"));
}

TEST(TonalString, FindTable) {
    const char* text = "TONAL WavWriter Output";
    struct Case {
        const char* pattern;
        int at; // -1: not found
    };
    // "Writer" sits at 9 because "TONAL " takes 0 to 5 and "Wav" 6 to 8. "Outputs" matches up to
    // the end of the text and then fails on the terminator.
    const Case cases[] = {{"", 0}, {"TONAL", 0}, {"Output", 16}, {"Writer", 9}, {"output", -1}, {"Outputs", -1}};
    for (const Case& c : cases) {
        // The result is a pointer into the searched text, so it is compared as an address and not
        // by content.
        const char* found = strFind(text, c.pattern);
        if (c.at < 0)
            EXPECT_EQ(nullptr, found) << c.pattern;
        else
            EXPECT_EQ(text + c.at, found) << c.pattern;
    }
    const char16_t* wide = u"ab\u00E9cd";
    EXPECT_EQ(wide + 2, strFindW(wide, u"\u00E9c"));
    EXPECT_EQ(wide, strFindW(wide, u""));
    EXPECT_EQ(nullptr, strFindW(wide, u"x"));
}

TEST(TonalString, CompareTable) {
    struct Case {
        const char* a;
        const char* b;
        int n; // -1: whole strings
        int plain;
        int noCase;
    };
    // With n 3, "Wav" against "WAVE" is 1 in the plain compare ('a' is 97, 'A' is 65) and 0
    // without case. With n 4 the terminator meets 'E', so the caseless result turns to -1. "\x80"
    // ranks above "a" because bytes compare as unsigned.
    const Case cases[] = {
        {"abc", "abc", -1, 0, 0},     {"abc", "abd", -1, -1, -1}, {"abc", "ab", -1, 1, 1},
        {"ABC", "abc", -1, -1, 0},    {"abX", "abY", 2, 0, 0},    {"Wav", "WAVE", 3, 1, 0},
        {"Wav", "WAVE", 4, 1, -1},    {"\x80", "a", -1, 1, 1},    {"[", "{", -1, -1, -1}, // '[' is not a letter
        {"\xC4", "\xE4", -1, -1, -1}, // bytes above 127 keep their case
    };
    for (const Case& c : cases) {
        if (c.n < 0) {
            EXPECT_EQ(c.plain, sign(strCompare(c.a, c.b))) << c.a << " " << c.b;
            EXPECT_EQ(c.noCase, sign(strCompareI(c.a, c.b))) << c.a << " " << c.b;
        } else {
            EXPECT_EQ(c.plain, sign(strCompareN(c.a, c.b, c.n))) << c.a << " " << c.b;
            EXPECT_EQ(c.noCase, sign(strCompareNI(c.a, c.b, c.n))) << c.a << " " << c.b;
        }
    }
    EXPECT_EQ(0, strCompareIW(u"TONAL", u"tonal"));
    EXPECT_EQ(1, sign(strCompareW(u"\u00E9", u"e")));
    EXPECT_EQ(0, strCompareNIW(u"WAVx", u"wavy", 3));
    EXPECT_EQ(-1, sign(strCompareNW(u"WAVx", u"wavy", 3)));
}

TEST(TonalString, LowerCaseTouchesAToZOnly) {
    for (int c = 0; c < 256; ++c) {
        // Lower case is 32 above upper case in ASCII, so 'A' (65) becomes 'a' (97); the other byte
        // values must come back unchanged.
        char expect = (c >= 'A' && c <= 'Z') ? (char)(c + 32) : (char)c;
        EXPECT_EQ(expect, charToLower((char)c)) << c;
    }
    EXPECT_EQ(u'\u00C4', charToLowerW(u'\u00C4'));
    EXPECT_EQ(u'q', charToLowerW(u'Q'));
}

TEST(TonalString, OverlappingCopyInBothDirections) {
    char up[] = "0123456789";
    // Copying upwards from the first byte would read bytes already overwritten and give
    // "0101010189", so this direction has to start at the far end.
    memMove(up + 2, up, 6); // source below the destination
    EXPECT_STREQ("0101234589", up);
    char down[] = "0123456789";
    // Here the opposite holds: a copy starting at the far end would overwrite source bytes before
    // reading them.
    memMove(down, down + 3, 6); // source above the destination
    EXPECT_STREQ("3456786789", down);
    EXPECT_EQ(0, memCompare("ab\0c", "ab\0c", 4));
    // 0xFF must rank above 0x01; as signed chars it would be -1 and the sign would flip.
    EXPECT_EQ(1, sign(memCompare("ab\xFF", "ab\x01", 3)));
}

TEST(TonalString, SkipBlanksAndDuplicates) {
    EXPECT_STREQ("x y", strSkipBlanks(" \t\n x y"));
    EXPECT_STREQ("\rx", strSkipBlanks("\rx")); // carriage return is not a blank here
    char* copy = strDuplicate("TONAL Echo", __FILE__, __LINE__);
    ASSERT_NE(nullptr, copy);
    EXPECT_STREQ("TONAL Echo", copy);
    // The caller owns the duplicate and gives it back through the engine's allocator.
    TONAL_Memory_Free(copy);
    char16_t* wide = strDuplicateW(u"Écho", __FILE__, __LINE__);
    ASSERT_NE(nullptr, wide);
    EXPECT_EQ(0, strCompareW(u"Écho", wide));
    TONAL_Memory_Free(wide);

    MemorySeam::install();
    // Makes the first allocation fail, which strDuplicate must report as null.
    MemorySeam::failAt = 1;
    EXPECT_EQ(nullptr, strDuplicate("x", __FILE__, __LINE__));
    MemorySeam::uninstall();
}

TEST(TonalString, Utf16ToUtf8) {
    char out[16];
    // The characters take 1, 2 and 3 bytes; the returned 6 leaves out the terminator.
    EXPECT_EQ(6, strUtf16ToUtf8(u"a\u00E9\u97F3", out, sizeof(out)));
    EXPECT_STREQ("a\xC3\xA9\xE9\x9F\xB3", out);
    // The surrogate pair is joined into one code point and written as one sequence of 4 bytes, not
    // as two of 3.
    EXPECT_EQ(4, strUtf16ToUtf8(u"\U0001F3B5", out, sizeof(out)));
    EXPECT_STREQ("\xF0\x9F\x8E\xB5", out);
    const char16_t lone[] = {0xD800, u'x', 0};
    // A high surrogate with no partner becomes U+FFFD (3 bytes), and the 'x' after it is still
    // converted: 3 + 1 = 4.
    EXPECT_EQ(4, strUtf16ToUtf8(lone, out, sizeof(out)));
    EXPECT_STREQ("\xEF\xBF\xBDx", out);
    EXPECT_EQ(-1, strUtf16ToUtf8(u"abcd", out, 4)); // no room for the terminator
    // Three characters and the terminator fill the 4 bytes exactly, the largest text that fits.
    EXPECT_EQ(3, strUtf16ToUtf8(u"abc", out, 4));
}

} // namespace TonalStringTestLocal

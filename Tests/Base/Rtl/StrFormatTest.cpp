// StrFormatTest: the formatter in wide and narrow formats: numbers against the C
// library, the string and character width rules, truncation.
#include "Base/Rtl/Str.h"

#include "Base/Os/Posix/OsStr.h"
#include "Tests/Support/TestSupport.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

namespace StrFormatTestLocal {

namespace {

// Each byte becomes one character with no UTF-8 decoding. The step through unsigned char
// zero-extends: where char is signed, a byte such as 0x80 would otherwise turn into 0xFF80.
std::u16string Widen(const char* s) {
    std::u16string out;
    for (; *s; ++s)
        out += (char16_t)(unsigned char)*s;
    return out;
}

// A character outside ASCII becomes '?' instead of losing its high byte, so a stray wide character
// shows up as a mismatch and cannot pass for some other letter.
std::string Narrow(const char16_t* s) {
    std::string out;
    for (; *s; ++s)
        out += *s < 0x80 ? (char)*s : '?';
    return out;
}

// Formats the same arguments with our narrow and wide formatters and with the C
// library (reference format: ours without the Windows-only length prefixes).
template <class... A>
void ExpectLikeLibrary(const char* format, const char* reference, A... args) {
    // The longest text compared here, 1e300 with 300 decimals, has 301 + 1 + 300 = 602 characters,
    // so none of the three buffers cuts it and each return value must equal the full length. The
    // same arguments go to both of our formatters, which rules out strings and characters: their
    // width depends on the format's width.
    char expected[1024];
    snprintf(expected, sizeof(expected), reference, args...);
    char narrow[1024];
    int n = StrPrintfAnsi(narrow, sizeof(narrow), format, args...);
    EXPECT_STREQ(narrow, expected) << "narrow " << format;
    EXPECT_EQ(n, (int)strlen(expected)) << format;
    char16_t wide[1024];
    std::u16string wideFormat = Widen(format);
    n = StrPrintf(wide, 1024, wideFormat.c_str(), args...);
    EXPECT_EQ(Narrow(wide), expected) << "wide " << format;
    EXPECT_EQ(n, (int)strlen(expected)) << format;
}

TEST(StrFormat, NumbersAgreeWithTheCLibrary) {
    ExpectLikeLibrary("%d", "%d", 0);
    ExpectLikeLibrary("%d|%i", "%d|%i", INT_MIN, INT_MAX);
    ExpectLikeLibrary("%u", "%u", 4294967295u);
    ExpectLikeLibrary("%x %X", "%x %X", 0xDEADBEEFu, 0xDEADBEEFu);
    // The prefix depends on the value: 255 gives 0xff, but 0 gives a plain 0.
    ExpectLikeLibrary("%#x|%#X|%#x", "%#x|%#X|%#x", 255u, 255u, 0u);
    ExpectLikeLibrary("%08lx", "%08x", 0xBEEFu);
    ExpectLikeLibrary("%03u|%03u", "%03u|%03u", 7u, 12345u);
    ExpectLikeLibrary("%+i|%+i|% d|% d", "%+i|%+i|% d|% d", 5, -5, 5, -5);
    ExpectLikeLibrary("%-6d|%6d|%-6x|", "%-6d|%6d|%-6x|", -42, -42, 0xABu);
    // Zeros go between the sign and the digits: -42 in width 5 becomes -0042. In the next line '-'
    // overrides '0', so 7 is padded with blanks on the right.
    ExpectLikeLibrary("%05d|%+05d|%05d", "%05d|%+05d|%05d", -42, 42, 42);
    ExpectLikeLibrary("%#010x|%-05d|", "%#010x|%-05d|", 0x1234u, 7);
    // A precision sets the least number of digits and switches the '0' flag off: 7 under %08.3d is
    // five blanks and 007. A precision of 0 writes nothing for the value 0.
    ExpectLikeLibrary("%.3d|%8.3d|%08.3d|%.0d|", "%.3d|%8.3d|%08.3d|%.0d|", 7, -7, 7, 0);
    // The h prefix keeps the low 16 bits: 70000 becomes 4464, 65537 becomes 1 and 0x12345 becomes
    // 2345.
    ExpectLikeLibrary("%hd|%hu|%hx", "%hd|%hu|%hx", 70000, 65537, 0x12345);
    // To our formatter l means 32 bits, and the arguments are plain ints. The reference drops the
    // prefix because a C library with a 64-bit long would read the wrong size.
    ExpectLikeLibrary("%ld|%lu|%li", "%d|%u|%i", -123456, 4000000000u, 99);
    ExpectLikeLibrary("%I64d|%lld|%I64x|%llu", "%lld|%lld|%llx|%llu", (long long)INT64_MIN, 1234567890123LL,
                      0xFEDCBA9876543210ULL, 18446744073709551615ULL);
    // A negative width taken from the arguments means left alignment, so -5 with 42 gives 42 and
    // three blanks.
    ExpectLikeLibrary("%*d|%-*d|%*d|", "%*d|%-*d|%*d|", 5, 42, 5, 42, -5, 42);
    ExpectLikeLibrary("%.2f|%0.6f|%3.2f|%f", "%.2f|%0.6f|%3.2f|%f", 3.14159, 2.5, 1234.5678, -0.0);
    ExpectLikeLibrary("%.*f|%10.4f|%-10.1f|%+f", "%.*f|%10.4f|%-10.1f|%+f", 3, M_PI, M_E, 9.99, 1.0);
    ExpectLikeLibrary("%08.3f|%+08.2f|% f", "%08.3f|%+08.2f|% f", -3.14159, 2.5, 2.5);
    ExpectLikeLibrary("%g|%g|%g|%#g|%G", "%g|%g|%g|%#g|%G", 1e-5, 123456789.0, 0.5, 1.0, 1e-20);
    ExpectLikeLibrary("%e|%.2E", "%e|%.2E", 12345.678, 0.000123);
    // The '0' flag does not apply to infinities: -inf in width 5 is padded with a blank.
    ExpectLikeLibrary("%f|%05f|%-5f|%g", "%f|%05f|%-5f|%g", INFINITY, -INFINITY, NAN, NAN);
    ExpectLikeLibrary("%.300f", "%.300f", 1e300); // longer than the formatter's stack buffer
    ExpectLikeLibrary("100%% %d%%", "100%% %d%%", 5);
}

TEST(StrFormat, WideFormatTakesWideLowerAndNarrowUpper) {
    char16_t out[64];
    // The formatter call is an argument of check, so it has filled out before the body compares
    // it. The returned length must match too, and it leaves the terminator out.
    auto check = [&](const char16_t* expected, int written) {
        EXPECT_EQ(std::u16string(out), expected);
        EXPECT_EQ(written, (int)StrLen(expected));
    };
    check(u"abc|xyz", StrPrintf(out, 64, u"%s|%S", u"abc", "xyz"));
    // An l or h prefix fixes the argument's width whatever the case of the letter, as the next
    // line shows with S.
    check(u"abc|xyz", StrPrintf(out, 64, u"%ls|%hs", u"abc", "xyz"));
    check(u"abc|xyz", StrPrintf(out, 64, u"%lS|%hS", u"abc", "xyz"));
    check(u"x|y|z|w", StrPrintf(out, 64, u"%c|%C|%lc|%hc", u'x', 'y', u'z', 'w'));
    // The blank flag is for numbers and adds nothing to a string; the width alone gives 20 - 3 =
    // 17 blanks.
    check(u"                 abc", StrPrintf(out, 64, u"% 20S", "abc"));
    check(u"  abc|abc  |", StrPrintf(out, 64, u"%5s|%-5S|", u"abc", "abc"));
    // The precision caps the characters taken. The star reads its 2 from the arguments, ahead of
    // the string.
    check(u"ab|cd|", StrPrintf(out, 64, u"%.*s|%.2S|", 2, u"abcdef", "cdef"));
    check(u"    x|y    |", StrPrintf(out, 64, u"%5c|%-5C|", u'x', 'y'));
    check(u"(null)|(null)", StrPrintf(out, 64, u"%s|%S", (const char16_t*)nullptr, (const char*)nullptr));
    // The narrow argument is decoded as UTF-8, so its two bytes make one character and the
    // returned length is 2.
    check(u"\u00E9\u20AC", StrPrintf(out, 64, u"%S%s", "\xC3\xA9", u"\u20AC"));
}

TEST(StrFormat, NarrowFormatTakesNarrowLowerAndWideUpper) {
    char out[64];
    auto check = [&](const char* expected, int written) {
        EXPECT_STREQ(out, expected);
        EXPECT_EQ(written, (int)strlen(expected));
    };
    // The plain letters swap roles against a wide format: here s and c are narrow, S and C wide.
    // The h and l prefixes keep their meaning.
    check("abc|xyz", StrPrintfAnsi(out, 64, "%s|%S", "abc", u"xyz"));
    check("abc|xyz", StrPrintfAnsi(out, 64, "%hs|%ls", "abc", u"xyz"));
    check("abc|xyz", StrPrintfAnsi(out, 64, "%hS|%lS", "abc", u"xyz"));
    check("x|y|z|w", StrPrintfAnsi(out, 64, "%c|%C|%hc|%lc", 'x', u'y', 'z', u'w'));
    check("                 abc", StrPrintfAnsi(out, 64, "% 20S", u"abc"));
    check("Error: disk full\n", StrPrintfAnsi(out, 64, "%s: %S\n", "Error", u"disk full"));
    check("ab|cd|", StrPrintfAnsi(out, 64, "%.*s|%.2S|", 2, "abcdef", u"cdef"));
    // A wide string goes through the narrow code page, whole characters only.
    check("\xC3\xA9\xE2\x82\xAC|", StrPrintfAnsi(out, 64, "%S|", u"\u00E9\u20AC"));
    // The precision counts bytes of output here: the first character takes 2 and the second needs
    // 3 more, which passes 4, so the second is left out whole.
    check("\xC3\xA9|", StrPrintfAnsi(out, 64, "%.4S|", u"\u00E9\u20AC"));
    // One character can write several bytes, so the returned length is 3.
    check("\xE2\x82\xAC", StrPrintfAnsi(out, 64, "%C", u'\u20AC'));
}

TEST(StrFormat, WideArgumentsFollowTheActiveCodePage) {
    ASSERT_TRUE(OsStrSetCodePage(OS_CP_1252));
    char out[16];
    // In code page 1252 these three characters are the single bytes 0x80, 0xE9 and 0x9C; the wide
    // formatter below decodes narrow arguments through the same page.
    StrPrintfAnsi(out, 16, "%S|%C", u"\u20AC\u00E9", u'\u0153');
    EXPECT_STREQ(out, "\x80\xE9|\x9C");
    char16_t wide[16];
    StrPrintf(wide, 16, u"%S", "\x80\xE9");
    EXPECT_EQ(std::u16string(wide), u"\u20AC\u00E9");
    // The setting outlives this test, and the UTF-8 bytes expected by the tests above depend on
    // it.
    OsStrSetCodePage(OS_CP_UTF8);
}

TEST(StrFormat, PointersAreFullWidthUpperCaseHex) {
    char out[64];
    // A pointer has 16 digits and no 0x, also when null; width 20 then adds four blanks.
    StrPrintfAnsi(out, 64, "%p|%20p|", (void*)0xABCDEF12u, (void*)nullptr);
    EXPECT_STREQ(out, "00000000ABCDEF12|    0000000000000000|");
}

TEST(StrFormat, CutsAtCountMinusOne) {
    char16_t wide[8];
    // A cut returns count - 1, not the length the full text would have had, which is what snprintf
    // returns. An exact fit, as "abc" in 4 below, returns 3 as well, so the result alone does not
    // reveal a cut.
    EXPECT_EQ(StrPrintf(wide, 4, u"%u", 12345u), 3);
    EXPECT_EQ(std::u16string(wide), u"123");
    char narrow[8];
    EXPECT_EQ(StrPrintfAnsi(narrow, 4, "%u", 12345u), 3);
    EXPECT_STREQ(narrow, "123");
    EXPECT_EQ(StrPrintfAnsi(narrow, 4, "%s", "ab"), 2); // fits: the true length
    EXPECT_EQ(StrPrintfAnsi(narrow, 4, "%s", "abc"), 3);
    EXPECT_EQ(StrPrintfAnsi(narrow, 1, "%s", "abc"), 0);
    EXPECT_STREQ(narrow, "");

    // count 0 writes nothing at all.
    std::memset(narrow, 'Z', sizeof(narrow));
    EXPECT_EQ(StrPrintfAnsi(narrow, 0, "%d", 5), 0);
    EXPECT_EQ(narrow[0], 'Z');
    wide[0] = u'Z';
    EXPECT_EQ(StrPrintf(wide, 0, u"%d", 5), 0);
    EXPECT_EQ(wide[0], u'Z');

    // A huge width is cut like any other output, without building it first.
    EXPECT_EQ(StrPrintfAnsi(narrow, 8, "%1000000000d", 1), 7);
    // The padding alone fills the seven places, so the digit is never reached.
    EXPECT_STREQ(narrow, "       ");
    EXPECT_EQ(StrPrintfAnsi(narrow, 8, "%.*s", 3, "abcdef"), 3);
}

TEST(StrFormat, UnknownConversionsAreWrittenAsTheyStand) {
    char out[32];
    int count = 0;
    // The address is passed so that a formatter honouring %n would change count; it has to stay 0.
    StrPrintfAnsi(out, 32, "a%yb%nc", &count);
    EXPECT_STREQ(out, "a%yb%nc");
    EXPECT_EQ(count, 0);
    // A lone % at the very end is dropped, unlike an unknown conversion, which is copied.
    EXPECT_EQ(StrPrintfAnsi(out, 32, "end%"), 3);
    EXPECT_STREQ(out, "end");
}

} // namespace

} // namespace StrFormatTestLocal

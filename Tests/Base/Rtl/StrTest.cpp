// StrTest: the string functions' edge cases, hashes, number scanning, UTF-8 and
// tokens.
#include "Base/Rtl/Str.h"

#include "Base/Rtl/Mem.h"
#include "Tests/Support/TestSupport.h"

#include <random>
#include <string>

namespace StrTestLocal {

namespace {

std::u16string W(const char16_t* s) {
    return s ? std::u16string(s) : std::u16string(u"<null>");
}

// ---- copy, concatenation and case ----------------------------------------------

TEST(StrCopy, CutsAtCapacityAndTerminates) {
    struct Case {
        const char16_t* src;
        // Capacity in characters, terminator included: 4 leaves room for "abc".
        unsigned dstChars;
        const char16_t* expected;
        // Expected return value: the characters copied, without the terminator.
        unsigned count;
    } cases[] = {
        {u"abcdef", 4, u"abc", 3}, {u"abcdef", 7, u"abcdef", 6}, {u"abcdef", 100, u"abcdef", 6}, {u"abcdef", 1, u"", 0},
        {u"", 5, u"", 0},
    };
    for (const Case& c : cases) {
        char16_t dst[16];
        std::fill(std::begin(dst), std::end(dst), u'#');
        // The row with 100 is limited to the real size of dst, so the capacity passed never
        // exceeds the buffer.
        unsigned dstChars = std::min(c.dstChars, 16u);
        EXPECT_EQ(StrCopyCount(dst, c.src, dstChars), c.count) << c.dstChars;
        EXPECT_EQ(W(dst), c.expected);
        // The place after the terminator must still hold the filler: the rest of the buffer is not
        // padded with zeros as strncpy would do. The largest count is 6, so the index stays within
        // 16.
        EXPECT_EQ(dst[c.count + 1], u'#') << "wrote past the terminator";
        std::fill(std::begin(dst), std::end(dst), u'#');
        StrCopy(dst, c.src, dstChars);
        EXPECT_EQ(W(dst), c.expected);
    }
    // With capacity 0 there is no room even for a terminator, so nothing is written.
    char16_t untouched[2] = {u'x', u'y'};
    StrCopy(untouched, u"abc", 0);
    EXPECT_EQ(untouched[0], u'x');
    char narrow[4];
    StrCopyAnsi(narrow, "abcdef", sizeof(narrow));
    EXPECT_STREQ(narrow, "abc");
}

TEST(StrCat, AppendsTruncatesAndRepairsAMissingTerminator) {
    char16_t dst[8] = u"abc";
    // The capacity is that of the whole buffer, not of the room left: 3 characters are there, 4
    // more fit, and the eighth place takes the terminator.
    StrCat(dst, u"defghij", 8);
    EXPECT_EQ(W(dst), u"abcdefg");

    // No terminator within the capacity: the last character becomes one.
    char16_t full[4] = {u'w', u'x', u'y', u'z'};
    // The repair costs the 'z' and leaves no room, so the 'q' is not appended.
    StrCat(full, u"q", 4);
    EXPECT_EQ(W(full), u"wxy");

    char narrow[6] = "ab";
    StrCatAnsi(narrow, "cdefg", sizeof(narrow));
    EXPECT_STREQ(narrow, "abcde");
}

TEST(StrLower, FoldsOnlyAsciiWithinTheCount) {
    char16_t s[] = u"ABC\u00C9DEF";
    // The count of 4 covers A, B, C and the accented letter, which is not ASCII and stays; D lies
    // beyond it. The second call runs to the terminator.
    StrLower(s, 4);
    EXPECT_EQ(W(s), u"abc\u00C9DEF");
    StrLower(s, STR_UNLIMITED);
    EXPECT_EQ(W(s), u"abc\u00C9def");
    char16_t dst[5];
    // The 5 is a capacity, unlike the count StrLower takes, so four characters and a terminator
    // are written.
    StrCopyLower(dst, u"HeLLo World", 5);
    EXPECT_EQ(W(dst), u"hell");
}

TEST(StrDup, CopiesOntoTheHeap) {
    char16_t* w = StrDup(u"wide");
    char* n = StrDupAnsi("narrow");
    EXPECT_EQ(W(w), u"wide");
    EXPECT_STREQ(n, "narrow");
    // The block has exactly the size StrBytes reports, with no slack. It belongs to the caller,
    // who releases it with MemFree.
    EXPECT_EQ(MemSize(w), StrBytes(u"wide"));
    MemFree(w);
    MemFree(n);
}

// ---- search ------------------------------------------------------------------

TEST(StrSearch, ChrRChrStr) {
    const char16_t* s = u"a.b.c";
    EXPECT_EQ(StrChr(s, u'.'), s + 1);
    // A limit of 1 looks at index 0 alone, and the first dot is at index 1.
    EXPECT_EQ(StrChr(s, u'.', 1), nullptr);
    EXPECT_EQ(StrChr(s, u'\0'), s + 5); // the terminator is part of the search
    // The terminator is at index 5, just past the five characters searched.
    EXPECT_EQ(StrChr(s, u'\0', 5), nullptr);
    EXPECT_EQ(StrRChr(s, u'.'), s + 3);
    EXPECT_EQ(StrRChr(u"", u'.'), nullptr);
    // The search from the end does not count the terminator, unlike StrChr.
    EXPECT_EQ(StrRChr(s, u'\0'), nullptr);
    // An empty search text matches at the very start.
    EXPECT_EQ(StrStr(s, u""), s);
    EXPECT_EQ(StrStr(s, u"b.c"), s + 2);
    EXPECT_EQ(StrStr(s, u"c.d"), nullptr);
    const char16_t* aab = u"aab"; // a partial match must not hide the real one
    EXPECT_EQ(StrStr(aab, u"ab"), aab + 1);
    const char16_t* t = u"xxaAB";
    EXPECT_EQ(StrStrI(t, u"aab"), t + 2);
    EXPECT_EQ(StrStr(t, u"aab"), nullptr);
    const char* n = "Hello World";
    EXPECT_EQ(StrStrIAnsi(n, "WORLD"), n + 6);
    EXPECT_EQ(StrStrAnsi(n, "World"), n + 6);
    EXPECT_EQ(StrChrAnsi(n, 'o'), n + 4);
    EXPECT_EQ(StrRChrAnsi(n, 'o'), n + 7);
}

// ---- the edge cases that callers rely on, as one table ---------------------------

TEST(StrEdgeCases, ComparisonsAndHashes) {
    struct CmpCase {
        const char16_t* a;
        const char16_t* b;
        unsigned maxChars;
        bool folded;
        // Compared exactly: the functions return -1, 0 or 1, not the difference between the
        // characters.
        int expected;
    } cmps[] = {
        {u"abc", u"abd", 2, false, 0},
        {u"abc", u"abd", 3, false, -1},
        {u"abd", u"abc", STR_UNLIMITED, false, 1},
        {u"ABC", u"abc", STR_UNLIMITED, true, 0},
        {u"ABC", u"abc", STR_UNLIMITED, false, -1},
        {u"_", u"a", STR_UNLIMITED, true, -1}, // folds to lower case: '_' before letters
        {u"_", u"A", STR_UNLIMITED, true, -1},
        {u"ab", u"abc", STR_UNLIMITED, false, -1},
        {u"abc", u"xyz", 0, false, 0},
        {u"\u00E9", u"z", STR_UNLIMITED, false, 1},      // wide characters are unsigned
        {u"\u00C9", u"\u00E9", STR_UNLIMITED, true, -1}, // only A-Z fold
    };
    // The limit goes to both variants, and a limit of 0 makes any two texts equal. The texts are
    // narrowed character by character for the failure message.
    for (const CmpCase& c : cmps) {
        int got = c.folded ? StrCmpI(c.a, c.b, c.maxChars) : StrCmp(c.a, c.b, c.maxChars);
        EXPECT_EQ(got, c.expected) << std::string(c.a, c.a + StrLen(c.a)) << " vs "
                                   << std::string(c.b, c.b + StrLen(c.b)) << " max " << c.maxChars;
    }
    // Narrow characters are signed bytes: 0x80 sorts before 'a'.
    EXPECT_EQ(StrCmpAnsi("\x80", "a"), -1);
    EXPECT_EQ(StrCmpIAnsi("\x80", "A"), -1);
    EXPECT_EQ(StrCmpIAnsi("HeLLo", "hello"), 0);

    // This is the hash's starting value, which comes back unchanged when no character is read, be
    // it for an empty text or a limit of 0.
    EXPECT_EQ(StrHash(u""), 0x325D1EAEu);
    EXPECT_EQ(StrHash(u"anything", 0), 0x325D1EAEu);
    EXPECT_EQ(StrHashAnsi(""), 0x325D1EAEu);
    EXPECT_EQ(StrHash(u"ABC"), 0x34EA7428u);
    // The hash folds to upper case, whereas StrCmpI folds to lower. The stored value of an
    // upper-case text can therefore be matched by StrHashI, but not that of a lower-case one.
    EXPECT_EQ(StrHashI(u"abc"), StrHash(u"ABC"));
    EXPECT_EQ(StrHashI(u"aBc"), StrHashI(u"AbC"));
    EXPECT_EQ(StrHash(u"Tolhaven"), 0xA5DDFA1Eu);
    // A limited hash equals the hash of the prefix alone; the length does not enter into it.
    EXPECT_EQ(StrHash(u"ABCDEF", 3), StrHash(u"ABC"));
    // A narrow 0x80 hashes sign-extended, a wide U+0080 zero-extended.
    EXPECT_EQ(StrHashAnsi("\x80"), 0xB3D7E209u);
    EXPECT_EQ(StrHash(u"\u0080"), 0x9FFDDB09u);
    EXPECT_EQ(StrHash(u"\uAC00"), 0x9FFD3489u);
    // For ASCII text both widths give the same hash, so narrow and wide names can be matched by
    // it. The 0x80 case above shows that this ends at 0x7F.
    EXPECT_EQ(StrHashAnsi("ABC"), StrHash(u"ABC"));

    // U+00C0, U+00D6 and U+00DD move up by 0x20, as A does; U+00D7, U+00D8 and U+00DE come back as
    // they are.
    EXPECT_EQ(CharToLowerLatin1(u'A'), u'a');
    EXPECT_EQ(CharToLowerLatin1(u'\u00C0'), u'\u00E0');
    EXPECT_EQ(CharToLowerLatin1(u'\u00D6'), u'\u00F6');
    EXPECT_EQ(CharToLowerLatin1(u'\u00D7'), u'\u00D7');
    EXPECT_EQ(CharToLowerLatin1(u'\u00D8'), u'\u00D8');
    EXPECT_EQ(CharToLowerLatin1(u'\u00DD'), u'\u00FD');
    EXPECT_EQ(CharToLowerLatin1(u'\u00DE'), u'\u00DE');
    EXPECT_EQ(CharToLowerLatin1(u'a'), u'a');
    // The low four bits alone choose the digit: 0x1A gives the digit for 0xA.
    EXPECT_EQ(StrHexDigit(0x1A), u'A');
    EXPECT_EQ(StrHexDigit(7), u'7');
}

TEST(StrEdgeCases, Utf8) {
    char out[8];
    std::memset(out, 'Z', sizeof(out));
    // The capacity is in bytes and includes the terminator, so a 3-byte character needs 4. With 3
    // the output is empty but still terminated.
    EXPECT_EQ(StrToUtf8(out, u"\u20AC", 3), 0u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(StrToUtf8(out, u"\u20AC", 4), 3u);
    EXPECT_STREQ(out, "\xE2\x82\xAC");
    // A character that does not fit stops the output; nothing after it slips in.
    EXPECT_EQ(StrToUtf8(out, u"a\u20ACb", 4), 1u);
    EXPECT_STREQ(out, "a");
    EXPECT_EQ(StrToUtf8(out, u"abc", 0), 0u);
    // Surrogate halves are encoded one by one.
    char pair[8];
    // The halves D83D and DE00 take three bytes each, six in all, where standard UTF-8 would use a
    // single 4-byte sequence.
    EXPECT_EQ(StrToUtf8(pair, u"\U0001F600", sizeof(pair)), 6u);
    EXPECT_STREQ(pair, "\xED\xA0\xBD\xED\xB8\x80");
    // The size includes the terminator: 1 + 2 + 3 + 1 = 7. A limit counts characters of the
    // source, so 2 gives 1 + 2 + 1 = 4, and 0 leaves just the terminator.
    EXPECT_EQ(StrUtf8Bytes(u"a\u00E9\u20AC"), 7u);
    EXPECT_EQ(StrUtf8Bytes(u"a\u00E9\u20AC", 2), 4u);
    EXPECT_EQ(StrUtf8Bytes(u"abc", 0), 1u);

    // How the damaged rows get their values: E2 supplies the bits 2, and 82 shifts them by six and
    // adds 2, which makes 0x82 when the terminator comes next. C3 supplies 3, and the 'A' after it
    // adds no bits and is not written either, so 3 remains.
    struct Case {
        const char* utf8;
        const char16_t* expected;
    } cases[] = {
        {"\xC3\xA9", u"\u00E9"},
        {"\xF0\x9F\x98\x80", u""}, // 4-byte sequences disappear
        {"a\xF0\x9F\x98\x80z", u"az"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\x80\xBFx", u"x"},     // stray continuation bytes are skipped
        {"\xE2\x82", u"\u0082"}, // cut short by the terminator
        {"\xC3"
         "A",
         u"\u0003"},                                 // a consumed non-continuation byte is dropped
        {"\xED\xA0\xBD\xED\xB8\x80", u"\U0001F600"}, // our own encoding of a pair comes back
    };
    for (const Case& c : cases) {
        char16_t dst[16];
        unsigned n = StrFromUtf8(dst, c.utf8, 16);
        EXPECT_EQ(W(dst), c.expected) << c.utf8;
        EXPECT_EQ(n, StrLen(c.expected));
    }
    char16_t small[3];
    // The capacity includes the terminator, and the result leaves it out.
    EXPECT_EQ(StrFromUtf8(small, "abcdef", 3), 2u);
    EXPECT_EQ(W(small), u"ab");
}

TEST(StrUtf8, RoundTripsAnyTextWithoutTerminators) {
    // A fixed seed makes the same 200 texts on each run, so a failure can be repeated.
    std::mt19937 rng(1234);
    for (int round = 0; round < 200; ++round) {
        std::u16string text;
        unsigned length = rng() % 40;
        for (unsigned i = 0; i < length; ++i) {
            char16_t c;
            switch (rng() % 4) {
                case 0:
                    // The range starts at 1 because a zero character would end the text early.
                    // This case gives 1-byte forms, the next one 2-byte forms.
                    c = (char16_t)(1 + rng() % 0x7F);
                    break;
                case 1:
                    c = (char16_t)(0x80 + rng() % 0x780);
                    break;
                default:
                    // Half of the characters come from 0x800 to 0xFFFF, which take three bytes.
                    // Lone surrogate halves are among them, and they come back because each half
                    // is encoded by itself.
                    c = (char16_t)(0x800 + rng() % (0x10000 - 0x800));
                    break;
            }
            text += c;
        }
        // The buffer has exactly the size StrUtf8Bytes asks for, so this also checks that the size
        // and the encoder agree: one byte less and the last character would be dropped.
        std::string utf8(StrUtf8Bytes(text.c_str()), 'Z');
        EXPECT_EQ(StrToUtf8(utf8.data(), text.c_str(), (unsigned)utf8.size()), utf8.size() - 1);
        std::u16string back(text.size() + 1, u'Z');
        EXPECT_EQ(StrFromUtf8(back.data(), utf8.c_str(), (unsigned)back.size()), text.size());
        // The terminator was written inside the string's own length, so it has to go before the
        // comparison.
        back.resize(text.size());
        EXPECT_EQ(back, text);
    }
}

// ---- tokens ------------------------------------------------------------------

const char16_t kCmdDelims[] = {u' ', u'"', u'\t', u'\r', u'\n', 0x1A, 0};

// Collects tokens until StrToken finds no more; each call moves the cursor on. The capacity must
// not exceed the 64 characters of the local buffer.
std::vector<std::u16string> Tokens(const char16_t* text, unsigned dstChars = 64) {
    std::vector<std::u16string> out;
    const char16_t* cursor = text;
    char16_t token[64];
    while (StrToken(&cursor, token, dstChars, kCmdDelims))
        out.push_back(token);
    return out;
}

TEST(StrToken, QuotesEmptyTokensAndTruncation) {
    EXPECT_EQ(Tokens(u"a \"b c\" d"), (std::vector<std::u16string>{u"a", u"b c", u"d"}));
    // Quotes make even an empty token count, while a text of nothing but delimiters, as in the
    // next line, yields none.
    EXPECT_EQ(Tokens(u"  \"\"  x"), (std::vector<std::u16string>{u"", u"x"}));
    EXPECT_EQ(Tokens(u"   "), (std::vector<std::u16string>{}));
    // A missing closing quote is no error: the token runs to the end of the text.
    EXPECT_EQ(Tokens(u"\"unclosed text"), (std::vector<std::u16string>{u"unclosed text"}));
    // Characters beyond the capacity are consumed, not stored.
    EXPECT_EQ(Tokens(u"abcdef gh", 4), (std::vector<std::u16string>{u"abc", u"gh"}));

    // Without '"' among the delimiters a quote is an ordinary character.
    const char16_t* cursor = u",\"a b\",c";
    char16_t token[16];
    ASSERT_TRUE(StrToken(&cursor, token, 16, u","));
    EXPECT_EQ(W(token), u"\"a b\"");
    EXPECT_EQ(*cursor, u','); // an unquoted token leaves the cursor on its delimiter
    // The comma the cursor stands on is skipped as a leading delimiter, so the caller need not
    // step over it.
    ASSERT_TRUE(StrToken(&cursor, token, 16, u","));
    EXPECT_EQ(W(token), u"c");
    EXPECT_FALSE(StrToken(&cursor, token, 16, u","));
    // Counting only: no destination.
    cursor = u"skip me";
    // A null destination with capacity 0 still moves the cursor past the token, here onto the
    // blank after "skip", and still reports that one was found.
    EXPECT_TRUE(StrToken(&cursor, nullptr, 0, u" "));
    EXPECT_EQ(W(cursor), u" me");
}

// ---- number scanning -----------------------------------------------------------

TEST(StrHexDigitValue, ReadsHexDigitsOfEitherWidthAndNothingElse) {
    struct Case {
        char16_t c;
        int value;
    };
    // The rejected characters are mostly the direct neighbours of the valid ranges: '/' and ':'
    // around the digits, '@' and 'G' around A to F, '`' and 'g' around a to f. An off-by-one in a
    // range check would show there.
    const Case cases[] = {
        {u'0', 0},  {u'9', 9},  {u'a', 10}, {u'f', 15}, {u'A', 10}, {u'F', 15}, {u'g', -1},
        {u'G', -1}, {u'/', -1}, {u':', -1}, {u'@', -1}, {u'`', -1}, {0, -1},    {u'\uFF10', -1}, // a full-width 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value, StrHexDigitValue(c.c)) << (unsigned)c.c;
    EXPECT_EQ(12, StrHexDigitValue('c'));
    // 0xB0 is '0' with the top bit set, so a check that ignored that bit would take it for a
    // digit.
    EXPECT_EQ(-1, StrHexDigitValue((char)0xB0)); // a high byte, negative as a char
}

TEST(StrToNumber, FollowsTheLibraryRulesAtWindowsSizes) {
    struct Case {
        const char* text;
        int base;
        // Signed results are held to 32 bits: a value beyond either end becomes INT32_MAX or
        // INT32_MIN.
        int32_t asLong;
        // A minus sign is accepted here too: the magnitude is read first and then negated modulo
        // 2^32, so -2147483649 gives 0x7FFFFFFF. A magnitude above 0xFFFFFFFF stays at that limit.
        uint32_t asUnsigned;
        // Characters from the start of the text to the end pointer. Leading blanks and the sign
        // count, so "  -17xyz" gives 5, and so do digits beyond an overflow.
        unsigned used;
    } cases[] = {
        {"42", 10, 42, 42, 2},
        {"  -17xyz", 10, -17, (uint32_t)-17, 5},
        {"0x1F", 0, 31, 31, 4},
        {"0x1F", 16, 31, 31, 4},
        {"0x", 0, 0, 0, 1}, // "0" is the number, 'x' is left
        {"017", 0, 15, 15, 3},
        {"z", 36, 35, 35, 1},
        {"abc", 10, 0, 0, 0}, // no number: 0, end at the start
        {"", 10, 0, 0, 0},
        {"4294967295", 10, INT32_MAX, 0xFFFFFFFFu, 10},
        {"4294967296", 10, INT32_MAX, 0xFFFFFFFFu, 10},
        {"-2147483648", 10, INT32_MIN, 0x80000000u, 11},
        {"-2147483649", 10, INT32_MIN, 0x7FFFFFFFu, 11},
        {"99999999999999999999", 10, INT32_MAX, 0xFFFFFFFFu, 20},
        {"12", 1, 0, 0, 0}, // an invalid base finds nothing
    };
    for (const Case& c : cases) {
        const char* end = nullptr;
        EXPECT_EQ(StrToLongAnsi(c.text, &end, c.base), c.asLong) << c.text;
        // This has to come before the unsigned call, which writes to the same end pointer.
        EXPECT_EQ((unsigned)(end - c.text), c.used) << c.text;
        EXPECT_EQ(StrToUnsignedAnsi(c.text, &end, c.base), c.asUnsigned) << c.text;
        // The table's texts are ASCII, so copying each byte into a wide character is enough to run
        // the wide functions on the same rows.
        std::u16string wide(c.text, c.text + strlen(c.text));
        const char16_t* wend = nullptr;
        EXPECT_EQ(StrToLong(wide.c_str(), &wend, c.base), c.asLong) << c.text;
        EXPECT_EQ((unsigned)(wend - wide.c_str()), c.used) << c.text;
        // The end pointer is optional.
        EXPECT_EQ(StrToUnsigned(wide.c_str(), nullptr, c.base), c.asUnsigned) << c.text;
    }
}

TEST(StrToNumber, FloatsAreScannedInTheCLocaleAndRoundedToSingle) {
    const char16_t* end;
    EXPECT_EQ(StrToFloat(u"3.25rest", &end), 3.25f);
    EXPECT_EQ(W(end), u"rest");
    EXPECT_EQ(StrToFloat(u"  -1e3", &end), -1000.0f);
    // Compared with the float constant: 0.1 as a double is a different value and would not be
    // equal.
    EXPECT_EQ(StrToFloat(u"0.1", nullptr), 0.1f); // single precision, not double
    const char16_t* text = u"3,5";
    EXPECT_EQ(StrToFloat(text, &end), 3.0f); // a comma never counts as a decimal point
    EXPECT_EQ(end, text + 1);
    text = u"\u0661"; // not ASCII: no number
    // With no number the result is 0 and the end pointer stays at the start, which is how a caller
    // tells this from a real 0.
    EXPECT_EQ(StrToFloat(text, &end), 0.0f);
    EXPECT_EQ(end, text);
}

} // namespace

} // namespace StrTestLocal

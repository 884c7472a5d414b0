// OsStrTest: the code-page converters: cutting, invalid input, and round trips of
// random text in every page.
#include "Base/Os/Posix/OsStr.h"

#include "Tests/Support/TestSupport.h"

#include <random>
#include <string>

namespace OsStrTestLocal {

namespace {

class OsStrTest : public ::testing::Test {
protected:
    void TearDown() override { OsStrSetCodePage(OS_CP_UTF8); }
};

TEST_F(OsStrTest, CutsWholeCharactersAndTerminates) {
    char16_t wide[5];
    EXPECT_EQ(OsStrToWide(wide, "0123456789", 5), 4u);
    EXPECT_EQ(std::u16string(wide), u"0123");
    EXPECT_EQ(OsStrToWide(wide, "abc", 0), 0u);

    char narrow[6];
    // U+20AC is 3 bytes: "a" + 3 fit in 5, the second euro does not.
    EXPECT_EQ(OsStrToNarrow(narrow, u"a\u20AC\u20AC", 6), 4u);
    EXPECT_STREQ(narrow, "a\xE2\x82\xAC");
    // A surrogate pair is never split.
    char16_t pair[3];
    EXPECT_EQ(OsStrToWide(pair, "a\xF0\x9F\x98\x80", 3), 1u);
    EXPECT_EQ(std::u16string(pair), u"a");
    EXPECT_EQ(OsStrToWide(wide, "\xF0\x9F\x98\x80", 5), 2u);
    EXPECT_EQ(std::u16string(wide), u"\U0001F600");
    EXPECT_EQ(OsStrToNarrow(narrow, u"\U0001F600", 6), 4u);
    EXPECT_STREQ(narrow, "\xF0\x9F\x98\x80");
}

TEST_F(OsStrTest, InvalidUtf8BecomesReplacementCharacters) {
    struct Case {
        const char* bytes;
        const char16_t* expected;
    } cases[] = {
        {"\x80x", u"\uFFFDx"},
        {"\xC3", u"\uFFFD"},                               // cut short
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                     // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},           // an encoded surrogate is not UTF-8
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // beyond U+10FFFF
        {"\xE2\x82x", u"\uFFFDx"},
        {"\xFF", u"\uFFFD"},
    };
    for (const Case& c : cases) {
        char16_t out[16];
        OsStrToWideCp(OS_CP_UTF8, out, c.bytes, 16);
        EXPECT_EQ(std::u16string(out), c.expected) << c.bytes;
    }
    // A lone surrogate cannot be written as UTF-8.
    char out[8];
    const char16_t lone[] = {0xD800, u'x', 0};
    OsStrToNarrowCp(OS_CP_UTF8, out, lone, 8);
    EXPECT_STREQ(out, "\xEF\xBF\xBDx");
}

TEST_F(OsStrTest, Windows1252TableAndTheActivePage) {
    EXPECT_FALSE(OsStrSetCodePage(12345));
    EXPECT_EQ(OsStrGetCodePage(), OS_CP_UTF8);
    ASSERT_TRUE(OsStrSetCodePage(OS_CP_1252));
    char16_t wide[8];
    OsStrToWide(wide, "\x80\x9F\xE9\x81", 8);
    EXPECT_EQ(std::u16string(wide), u"\u20AC\u0178\u00E9\u0081");
    char narrow[8];
    EXPECT_EQ(OsStrToNarrow(narrow, u"\u20AC\u4E2D\U0001F600z", 8), 4u);
    EXPECT_STREQ(narrow, "\x80??z"); // one '?' per character the page lacks
}

TEST_F(OsStrTest, IconvPagesConvertBothWays) {
    struct Case {
        uint32_t page;
        const char* bytes;
        const char16_t* text;
    } cases[] = {
        {932, "\x93\xfa\x96\x7b", u"\u65E5\u672C"}, {936, "\xd6\xd0\xce\xc4", u"\u4E2D\u6587"},
        {949, "\xc7\xd1\xb1\xdb", u"\uD55C\uAE00"}, {950, "\xa4\xa4\xa4\xe5", u"\u4E2D\u6587"},
        {1250, "\x8a\xe8", u"\u0160\u010D"},        {1251, "\xcf\xf0\xe8", u"\u041F\u0440\u0438"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(OsStrIsCodePageSupported(c.page)) << c.page;
        char16_t wide[16];
        OsStrToWideCp(c.page, wide, c.bytes, 16);
        EXPECT_EQ(std::u16string(wide), c.text) << c.page;
        char narrow[16];
        OsStrToNarrowCp(c.page, narrow, c.text, 16);
        EXPECT_STREQ(narrow, c.bytes) << c.page;
        // Cut before a double-byte character that does not fit.
        EXPECT_EQ(OsStrToNarrowCp(c.page, narrow, c.text, (unsigned)strlen(c.bytes)),
                  (unsigned)strlen(c.bytes) - (c.page >= 1250 ? 1 : 2))
            << c.page;
    }
    char16_t wide[8];
    OsStrToWideCp(932, wide, "a\x81", 8); // a lead byte without its trail
    EXPECT_EQ(std::u16string(wide), u"a\uFFFD");
}

// Random valid text comes back unchanged through every page that can hold it.
TEST_F(OsStrTest, RoundTripProperty) {
    std::mt19937 rng(42);
    for (int round = 0; round < 300; ++round) {
        // UTF-8: any valid UTF-16, pairs included.
        std::u16string text;
        unsigned length = rng() % 30;
        while (text.size() < length) {
            uint32_t c = rng() % 0x110000;
            if (c == 0 || (c >= 0xD800 && c <= 0xDFFF))
                continue;
            if (c >= 0x10000) {
                c -= 0x10000;
                text += (char16_t)(0xD800 + (c >> 10));
                text += (char16_t)(0xDC00 + (c & 0x3FF));
            } else {
                text += (char16_t)c;
            }
        }
        std::string narrow(4 * text.size() + 1, 'Z');
        OsStrToNarrowCp(OS_CP_UTF8, narrow.data(), text.c_str(), (unsigned)narrow.size());
        std::u16string back(text.size() + 1, u'Z');
        EXPECT_EQ(OsStrToWideCp(OS_CP_UTF8, back.data(), narrow.c_str(), (unsigned)back.size()), text.size());
        EXPECT_EQ(back.c_str(), text);

        // Single-byte pages: any byte string (1252 keeps every byte, 1251 all but 0x98).
        for (uint32_t page : {1252u, 1251u}) {
            std::string bytes;
            while (bytes.size() < length) {
                char b = (char)(1 + rng() % 255);
                if (page == 1251 && b == '\x98')
                    continue;
                bytes += b;
            }
            std::u16string wide(bytes.size() + 1, u'Z');
            OsStrToWideCp(page, wide.data(), bytes.c_str(), (unsigned)wide.size());
            std::string again(bytes.size() + 1, 'Z');
            OsStrToNarrowCp(page, again.data(), wide.c_str(), (unsigned)again.size());
            EXPECT_EQ(again.c_str(), bytes) << page;
        }
    }
}

} // namespace

} // namespace OsStrTestLocal

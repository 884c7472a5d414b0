// URL table and host names: the formatting rule of each URL type by language, page
// names, the encoders' whole-piece cuts, host names, and the launchers (through the
// shell's recorder: nothing is opened).
#include "Base/Services/DnsName.h"
#include "Base/Services/Url.h"
#include "Platform/Shell/PlatShellOpen.h"
#include "Tests/Support/TestSupport.h"

#include <string>
#include <vector>

namespace UrlTestLocal {

namespace {

// The page name defaults to an empty string because null is a caller error.
std::string Format(unsigned urlId, const char* pageName = "") {
    char buffer[512];
    UrlFormatPage(urlId, pageName, sizeof(buffer), buffer);
    return buffer;
}

// Skips past "://" first, so the slashes of the scheme are not taken for the start of the path.
// The result includes any query, and is empty if nothing follows the host.
std::string PathOf(const std::string& url) {
    size_t host = url.find("://");
    size_t path = url.find('/', host == std::string::npos ? 0 : host + 3);
    return path == std::string::npos ? "" : url.substr(path);
}

bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

TEST(Url, LanguageOutsideTheTableSelectsEnglish) {
    // The table covers 0 to 10, so 11 is the first value past it.
    for (int language : {11, -5, 1000, -1}) {
        // Selects French first; if the bad value were merely ignored, the URL would still end in
        // "/fr".
        UrlSetLanguage(2);
        UrlSetLanguage(language);
        EXPECT_TRUE(EndsWith(Format(4), "/en")) << language;
    }
}

TEST(Url, PathsByTypeAndLanguage) {
    struct Case {
        int language;
        unsigned urlId;
        // What a name does depends on the URL type: type 19 uses it in place of its default page,
        // and type 51 accepts it without using it.
        const char* pageName;
        const char* path;
    } cases[] = {
        {2, 4, "", "/fr"},
        {0, 9, "", "/hc/en-us/new-player-faq"},
        {3, 9, "", "/hc/de/new-player-faq"},
        {8, 39, "", "/hc/jpn/articles/115015910888-Error-Code-45"},
        {0, 11, "", "/password-reset"},
        {5, 21, "", "/herald/default.php?id=2&lang=es"},
        {6, 51, "ignored", "/herald/default.php?id=23&lang=cht"},
        {0, 19, "Some_Page", "/wiki/Some_Page"},
        {0, 19, "", "/wiki/Game_updates"},
        {0, 20, "", "/wiki/Main_Page"},
        {0, 5, "", "/wiki/Category:Guides"},
    };
    for (const Case& c : cases) {
        // The language is shared state that outlives a test, so tests whose result depends on it
        // set it first.
        UrlSetLanguage(c.language);
        EXPECT_EQ(PathOf(Format(c.urlId, c.pageName)), c.path) << c.urlId << " " << c.language;
    }
}

TEST(Url, PasswordRecoveryPageByLanguage) {
    UrlSetLanguage(0);
    // The English address stands for all languages without a page of their own.
    std::string fallback = Format(18);
    for (int language = 0; language < 11; ++language) {
        UrlSetLanguage(language);
        // The other six, English included, must give exactly the fallback.
        bool own = language == 2 || language == 3 || language == 4 || language == 5 || language == 8;
        EXPECT_EQ(Format(18) != fallback, own) << language;
    }
}

TEST(Url, FixedUrlsAreWholeAddresses) {
    UrlSetLanguage(0);
    for (unsigned id : {10u, 12u, 15u, 17u, 26u, 29u, 33u, 37u, 38u, 48u}) {
        std::string url = Format(id);
        // A reverse search from position 0 can match only there, so this tests for a prefix.
        EXPECT_EQ(url.rfind("https://", 0), 0u) << id;
        EXPECT_NE(url.find(".example"), std::string::npos) << id;
    }
}

TEST(Url, FormattingCutsToTheBuffer) {
    UrlSetLanguage(0);
    std::string whole = Format(9);
    char buffer[16];
    memset(buffer, 'x', sizeof(buffer));
    // The limit of 10 includes the terminator: 9 characters are written and counted, the
    // terminator lands in buffer[9], and buffer[10] keeps its filler.
    int written = UrlFormat(9, 10, buffer);
    EXPECT_EQ(written, 9);
    EXPECT_EQ(std::string(buffer), whole.substr(0, 9));
    EXPECT_EQ(buffer[10], 'x');
}

TEST(Url, FormattingFaults) {
    EXPECT_ASSERT_DEATH(Format(URL_ID_NONE), "urlId != URL_ID_NONE");
    EXPECT_ASSERT_DEATH(Format(URL_IDS), "urlId < arrsize(s_urls)");
    EXPECT_ASSERT_DEATH(
        {
            char buffer[8];
            UrlFormatPage(4, nullptr, sizeof(buffer), buffer);
        },
        "pageName");
    EXPECT_ASSERT_DEATH(
        {
            char buffer[8];
            UrlFormat(4, 0, buffer);
        },
        "chars > 0");
    // Type 21 has no place for a page name and reports one, whereas type 51 above ignores it.
    EXPECT_ASSERT_DEATH(
        {
            UrlSetLanguage(0);
            Format(21, "page");
        },
        "!pageName[0]");
}

TEST(Url, EncodingWritesWholePieces) {
    // The limit includes the terminator. "+%E9" needs 5; with 4, two places are left after the
    // plus, too few for a three-character escape, so the escape is dropped whole. With 1 there is
    // room for the terminator only.
    struct Case {
        const char* text;
        unsigned chars;
        const char* encoded;
    } cases[] = {
        {" \xE9", 64, "+%E9"}, {" \xE9", 3, "+"},    {" \xE9", 4, "+"},
        {" \xE9", 5, "+%E9"},  {"a_Z9", 64, "a_Z9"}, {"a-b.c~", 64, "a%2Db%2Ec%7E"},
        {"abc", 1, ""},        {"", 4, ""},
    };
    for (const Case& c : cases) {
        char buffer[64];
        memset(buffer, 'x', sizeof(buffer));
        char* end = UrlEncode(buffer, c.text, c.chars);
        EXPECT_STREQ(buffer, c.encoded) << c.text << " " << c.chars;
        // The returned pointer stands on the terminator, so a caller can append there.
        EXPECT_EQ(end, buffer + strlen(c.encoded));
    }
    // Three characters for each byte plus the terminator: 2 * 3 + 1.
    EXPECT_EQ(UrlEncodedMaxBytes(" \xE9"), 7u);
    // Every byte value encodes within the bound.
    std::string all;
    // Starts at 1 because a zero byte would end the text.
    for (int b = 1; b < 256; ++b)
        all += char(b);
    std::vector<char> out(UrlEncodedMaxBytes(all.c_str()));
    char* end = UrlEncode(out.data(), all.c_str(), unsigned(out.size()));
    // 64 bytes take one character and the other 191 take three, 637 in all, within the bound of
    // 766.
    EXPECT_EQ(size_t(end - out.data()), 63 + 1 + 3 * (255 - 64)); // 62 alphanumerics and '_', one '+'
}

TEST(Url, WikiSearchEncodesUtf8) {
    UrlSetLanguage(0);
    char buffer[256];
    UrlEncodeSearch(u"caf\u00e9 au lait", sizeof(buffer), buffer);
    EXPECT_TRUE(EndsWith(buffer, "/wiki/?search=caf%C3%A9+au+lait")) << buffer;
    EXPECT_ASSERT_DEATH(
        {
            char b[16];
            UrlEncodeSearch(u"", sizeof(b), b);
        },
        "searchText[0]");
}

std::vector<std::string> s_opened;
// Stands in for the shell; returning true is what lets the open calls below report success.
bool RecordOpen(const char* url) {
    s_opened.push_back(url);
    return true;
}

TEST(Url, OpenHandsTheFormattedUrlToTheShell) {
    s_opened.clear();
    PlatShellSetOpenRecorder(RecordOpen);
    UrlSetLanguage(3);
    EXPECT_TRUE(UrlOpen(9));
    EXPECT_TRUE(UrlOpenWide(u"https://www.veldrun.example/caf\u00e9"));
    EXPECT_TRUE(UrlOpenAnsi("https://x.example/"));
    // Removed before the checks, because a failing ASSERT would leave the test with the recorder
    // still installed.
    PlatShellSetOpenRecorder(nullptr);
    ASSERT_EQ(s_opened.size(), 3u);
    EXPECT_EQ(s_opened[0], Format(9));
    // The wide URL is only converted to UTF-8, not percent-encoded.
    EXPECT_EQ(s_opened[1], "https://www.veldrun.example/caf\xC3\xA9");
    EXPECT_EQ(s_opened[2], "https://x.example/");
    EXPECT_ASSERT_DEATH(UrlOpenAnsi(""), "url[0]");
}

TEST(DnsName, IndexPartAndFinalDot) {
    // Index 1 is left out of the name unless DNS_NAME_FLAG_INDEX asks for it; other indexes appear
    // without the flag, as with 2. DNS_NAME_FLAG_ROOT adds the final dot.
    struct Case {
        unsigned base;
        unsigned number;
        int index;
        uint32_t flags;
        const char16_t* name;
    } cases[] = {
        {0, 3, 1, 0, u"Auth3.tolhaven.example"},
        {0, 3, 2, 0, u"Auth3.2.tolhaven.example"},
        {0, 3, 1, DNS_NAME_FLAG_ROOT, u"Auth3.tolhaven.example."},
        {0, 3, 1, DNS_NAME_FLAG_INDEX, u"Auth3.1.tolhaven.example"},
        {1, 12, -4, DNS_NAME_FLAG_ROOT | DNS_NAME_FLAG_INDEX, u"Auth12.-4.publisher.example."},
    };
    for (const Case& c : cases) {
        char16_t buffer[64];
        DnsNameBuild(c.base, u"Auth", c.number, c.index, 64, buffer, c.flags);
        EXPECT_EQ(std::u16string(buffer), c.name);
    }
    // Room for five characters and the terminator, so the name is cut right after "File1" and the
    // result, 5, leaves the terminator out.
    char16_t small[6];
    EXPECT_EQ(DnsNameBuild(0, u"File", 1, 1, 6, small, 0), 5);
    EXPECT_EQ(std::u16string(small), u"File1");
    // There are two base names, 0 and 1. The unsigned cast in the condition makes a negative base
    // fail the same check.
    EXPECT_ASSERT_DEATH(
        {
            char16_t b[8];
            DnsNameBuild(2, u"A", 1, 1, 8, b, 0);
        },
        "(unsigned)dnsBase < arrsize(s_dnsBaseNames)");
}

} // namespace

} // namespace UrlTestLocal

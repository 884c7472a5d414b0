// Url: the URL table, its formatting rules, URL encoding and the launchers.
//
// Every scheme and host lives in the one block below; they are placeholders under
// the reserved ".example" domain (RFC 2606) until the product's real sites are
// known. Only the paths, query keys and entry texts carry meaning.
#include "Base/Services/Url.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Rtl/Str.h"
#include "Platform/Shell/PlatShellOpen.h"

#include <atomic>

#ifndef arrsize
// Works on true arrays only; for a pointer the division would not give an element count.
#define arrsize(a) (sizeof(a) / sizeof((a)[0]))
#endif

// ---- sites (placeholders) -------------------------------------------------------------
#define URL_SITE_PRODUCT "https://www.veldrun.example"
// Macros, so that a site and a path join into one string literal at compile time. None ends in a
// slash; each use supplies its own.
#define URL_SITE_ACCOUNT "https://account.veldrun.example"
#define URL_SITE_HELP "https://help.veldrun.example"
#define URL_SITE_WIKI "https://wiki.veldrun.example"
#define URL_SITE_STORE "https://store.veldrun.example"
#define URL_SITE_PUBLISHER "https://www.publisher.example"
#define URL_SITE_PUBLISHER_KR "https://kr.publisher.example"
#define URL_SITE_MAKER "https://www.tolhaven.example"

namespace {

// Selects the format in UrlFormatPage and thereby what an entry's text means. Site, news, help and
// password entries also need a language to be set.
enum : unsigned {
    URL_TYPE_SITE = 0,     // product site: /text/lang or /lang
    URL_TYPE_ACCOUNT = 1,  // account site: /text
    URL_TYPE_NEWS = 2,     // product site news; no page name
    URL_TYPE_FIXED = 3,    // the text is the URL; no page name
    URL_TYPE_HELP = 4,     // help centre: /hc/locale/text
    URL_TYPE_WIKI = 5,     // wiki: /wiki/page
    URL_TYPE_PASSWORD = 6, // password recovery by language
    URL_TYPE_NEWS_ANY = 7, // as URL_TYPE_NEWS, the page name ignored
};

struct UrlData {
    unsigned type;
    const char* text;
};

// Indexed directly by URL id, so the order must match the ids in Url.h. Inserting or moving an
// entry without its id makes later ids open the wrong page.
const UrlData s_urls[] = {
    {URL_TYPE_FIXED, ""}, // URL_ID_NONE
    {URL_TYPE_HELP, "3d-init-failure"},
    {URL_TYPE_HELP, "unsupported-hardware"},
    {URL_TYPE_WIKI, "List_of_fansites"},
    {URL_TYPE_SITE, ""},
    {URL_TYPE_WIKI, "Category:Guides"},
    {URL_TYPE_HELP, "graphics-driver-failure"},
    {URL_TYPE_HELP, "hardware-failure"},
    {URL_TYPE_HELP, "networknews"},
    {URL_TYPE_HELP, "new-player-faq"},
    {URL_TYPE_FIXED, URL_SITE_ACCOUNT "/"},
    {URL_TYPE_ACCOUNT, "password-reset"},
    {URL_TYPE_FIXED, URL_SITE_ACCOUNT "/password-change"},
    {URL_TYPE_HELP, "blocked-region"},
    {URL_TYPE_HELP, "gold-buying"},
    {URL_TYPE_FIXED, URL_SITE_HELP "/hc/en-us/articles/account-security"},
    {URL_TYPE_HELP, "open-proxy"},
    {URL_TYPE_FIXED, URL_SITE_HELP "/hc/en-us"},
    {URL_TYPE_PASSWORD, ""},
    {URL_TYPE_WIKI, "Game_updates"},
    {URL_TYPE_WIKI, ""},
    {URL_TYPE_NEWS, "2"},
    {URL_TYPE_NEWS, "4"},
    {URL_TYPE_NEWS, "5"},
    {URL_TYPE_NEWS, "1"},
    {URL_TYPE_NEWS, "3"},
    {URL_TYPE_FIXED, URL_SITE_PUBLISHER "/chs/create-account"},
    {URL_TYPE_FIXED, URL_SITE_PUBLISHER "/jpn/create-account"},
    {URL_TYPE_FIXED, URL_SITE_PUBLISHER_KR "/create-account"},
    {URL_TYPE_FIXED, URL_SITE_STORE "/"},
    {URL_TYPE_FIXED, URL_SITE_PUBLISHER "/cht/create-account"},
    {URL_TYPE_FIXED, URL_SITE_PUBLISHER "/chs/edit-account"},
    {URL_TYPE_FIXED, URL_SITE_PUBLISHER "/jpn/edit-account"},
    {URL_TYPE_FIXED, URL_SITE_PUBLISHER "/account"},
    {URL_TYPE_FIXED, URL_SITE_PUBLISHER_KR "/edit-account"},
    {URL_TYPE_FIXED, URL_SITE_PUBLISHER "/cht/edit-account"},
    {URL_TYPE_FIXED, URL_SITE_PUBLISHER "/cht/edit-password"},
    {URL_TYPE_FIXED, URL_SITE_PUBLISHER "/login"},
    {URL_TYPE_FIXED, URL_SITE_MAKER "/"},
    {URL_TYPE_HELP, "articles/115015910888-Error-Code-45"},
    {URL_TYPE_NEWS_ANY, "11"},
    {URL_TYPE_NEWS_ANY, "12"},
    {URL_TYPE_NEWS_ANY, "13"},
    {URL_TYPE_NEWS_ANY, "14"},
    {URL_TYPE_NEWS_ANY, "15"},
    {URL_TYPE_NEWS_ANY, "16"},
    {URL_TYPE_NEWS_ANY, "17"},
    {URL_TYPE_NEWS_ANY, "18"},
    {URL_TYPE_FIXED, URL_SITE_STORE "/"},
    {URL_TYPE_NEWS_ANY, "20"},
    {URL_TYPE_NEWS_ANY, "21"},
    {URL_TYPE_NEWS_ANY, "23"},
};
// Catches a missing or extra entry, but not two entries in the wrong order.
static_assert(arrsize(s_urls) == URL_IDS);

// Indexed by language number. PasswordPage switches on the same numbers, 2 for "fr" and 8 for
// "jpn" for instance, so a change of order here must be made there too.
const char* const s_languageAbbrev[] = {"en", "kr", "fr", "de", "it", "es", "cht", "chs", "jpn", "pl", "ru"};
static_assert(arrsize(s_languageAbbrev) == URL_LANGUAGES);

// Password recovery: French, German, Italian, Spanish and Japanese have pages of
// their own; every other language uses the default page.
const char* PasswordPage(int language) {
    switch (language) {
        case 2:
            return URL_SITE_ACCOUNT "/fr/password-recovery";
        case 3:
            return URL_SITE_ACCOUNT "/de/password-recovery";
        case 4:
            return URL_SITE_ACCOUNT "/it/password-recovery";
        case 5:
            return URL_SITE_ACCOUNT "/es/password-recovery";
        case 8:
            return URL_SITE_ACCOUNT "/jpn/password-recovery";
        default:
            return URL_SITE_ACCOUNT "/password-recovery";
    }
}

// Atomic because one thread may set the language while another formats a URL. It holds
// LANGUAGE_INVALID until UrlSetLanguage runs, and entries that depend on the language assert
// against that.
std::atomic<int> s_language{LANGUAGE_INVALID};

// Explicit ASCII ranges keep the answer independent of the locale. Bytes of 128 and above, as in
// multi-byte UTF-8 characters, fall outside and get escaped, and so do '-' and '.'.
bool IsUrlSafe(unsigned char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_';
}

} // namespace

void UrlSetLanguage(int language) {
    // An unknown language becomes 0, English. The sign is tested before the cast to unsigned.
    s_language.store(language >= 0 && unsigned(language) < URL_LANGUAGES ? language : 0);
}

// Builds the URL from the entry's type, its text, the current language and, for wiki entries, the
// page name. The result is StrPrintfAnsi's return value, or 0 when the request is refused.
int UrlFormatPage(unsigned urlId, const char* pageName, unsigned chars, char* buffer) {
    ASSERT(urlId != URL_ID_NONE);
    ASSERT(urlId < arrsize(s_urls));
    ASSERT(pageName);
    ASSERT(chars > 0);
    ASSERT(buffer);
    if (!buffer || !chars)
        return 0;
    // Terminated before the id and language checks, so a refusal leaves an empty string. UrlOpen
    // relies on this, as it does not look at the returned length.
    buffer[0] = 0;
    if (urlId == URL_ID_NONE || urlId >= arrsize(s_urls) || !pageName)
        return 0;

    const UrlData& urlData = s_urls[urlId];
    // Account, fixed and wiki entries skip the language check and so work before a language is
    // set.
    bool byLanguage = urlData.type == URL_TYPE_SITE || urlData.type == URL_TYPE_NEWS || urlData.type == URL_TYPE_HELP ||
                      urlData.type == URL_TYPE_PASSWORD || urlData.type == URL_TYPE_NEWS_ANY;
    // Read once, so that a change from another thread cannot mix two languages within one URL.
    int language = s_language.load();
    const char* abbrev = "";
    if (byLanguage) {
        ASSERT(LANGUAGE_INVALID != language);
        ASSERT((unsigned)language < arrsize(s_languageAbbrev));
        // The cast turns a negative language into a large number, so one comparison covers both
        // ends of the range.
        if ((unsigned)language >= arrsize(s_languageAbbrev))
            return 0;
        abbrev = s_languageAbbrev[language];
    }

    switch (urlData.type) {
        case URL_TYPE_SITE:
            // With an empty text the path is the language alone, "/en"; otherwise the text comes
            // first, which avoids a double slash.
            if (urlData.text[0])
                return StrPrintfAnsi(buffer, chars, URL_SITE_PRODUCT "/%s/%s", urlData.text, abbrev);
            return StrPrintfAnsi(buffer, chars, URL_SITE_PRODUCT "/%s", abbrev);
        case URL_TYPE_ACCOUNT:
            return StrPrintfAnsi(buffer, chars, URL_SITE_ACCOUNT "/%s", urlData.text);
        case URL_TYPE_NEWS:
        case URL_TYPE_NEWS_ANY:
            // The two news types differ only here: URL_TYPE_NEWS asserts that no page name was
            // given, URL_TYPE_NEWS_ANY accepts one and ignores it.
            if (urlData.type == URL_TYPE_NEWS)
                ASSERT(!pageName[0]);
            return StrPrintfAnsi(buffer, chars, URL_SITE_PRODUCT "/herald/default.php?id=%s&lang=%s", urlData.text,
                                 abbrev);
        case URL_TYPE_FIXED:
            ASSERT(!pageName[0]);
            // Passed as an argument rather than as the format, so a percent sign in the text would
            // be copied literally.
            return StrPrintfAnsi(buffer, chars, "%s", urlData.text);
        case URL_TYPE_HELP:
            // Language 0 needs the longer locale "en-us" here; the others use their abbreviation,
            // so language 3 gives "/hc/de/".
            return StrPrintfAnsi(buffer, chars, URL_SITE_HELP "/hc/%s/%s", language == 0 ? "en-us" : abbrev,
                                 urlData.text);
        case URL_TYPE_WIKI: {
            // The caller's page wins, then the entry's own text, then the main page. The page name
            // is inserted unescaped, so callers encode it first, as UrlEncodeSearch does.
            const char* page = pageName[0] ? pageName : urlData.text[0] ? urlData.text : "Main_Page";
            return StrPrintfAnsi(buffer, chars, URL_SITE_WIKI "/wiki/%s", page);
        }
        case URL_TYPE_PASSWORD:
            return StrPrintfAnsi(buffer, chars, "%s", PasswordPage(language));
        default:
            ASSERT_UNREACHABLE("No valid case for switch variable 'urlData.type'");
            return 0;
    }
}

int UrlFormat(unsigned urlId, unsigned chars, char* buffer) {
    return UrlFormatPage(urlId, "", chars, buffer);
}

// Returns the address of the terminator, so a caller can go on appending there. With chars 0
// nothing is written, not even a terminator.
char* UrlEncode(char* buffer, const char* text, unsigned chars) {
    if (!chars)
        return buffer;
    unsigned used = 0;
    for (const unsigned char* p = (const unsigned char*)text; *p; ++p) {
        // Each character's output is built whole before it is copied, so a full buffer never ends
        // in half an escape.
        char piece[3];
        unsigned length;
        if (IsUrlSafe(*p)) {
            piece[0] = char(*p);
            length = 1;
        } else if (*p == ' ') {
            piece[0] = '+';
            length = 1;
        } else {
            // '&' is 0x26 and becomes "%26". The second call passes the whole byte, so StrHexDigit
            // must use only its low four bits.
            piece[0] = '%';
            piece[1] = (char)StrHexDigit(*p >> 4);
            piece[2] = (char)StrHexDigit(*p);
            length = 3;
        }
        // The extra 1 reserves the terminator. For "a&b" with chars 5, 'a' and "%26" use 4, and
        // 'b' would need 4 + 1 + 1 = 6, so the result is "a%26"; with chars 6 it all fits.
        if (used + length + 1 > chars)
            break;
        for (unsigned i = 0; i < length; ++i)
            buffer[used++] = piece[i];
    }
    buffer[used] = 0;
    return buffer + used;
}

unsigned UrlEncodedMaxBytes(const char* text) {
    // The worst case, every byte becoming a three-character escape, plus the terminator. "a b"
    // reserves 10 although "a+b" needs 4.
    return 3 * StrLenAnsi(text) + 1;
}

// Goes from UTF-16 to UTF-8 to escaped text, because the escapes stand for UTF-8 bytes. searchText
// must not be null, as its first character is read unchecked.
int UrlEncodeSearch(const char16_t* searchText, unsigned chars, char* buffer) {
    ASSERT(searchText[0]);
    unsigned utf8Bytes = StrUtf8Bytes(searchText);
    char* utf8 = (char*)MEM_ALLOC(utf8Bytes, 0);
    StrToUtf8(utf8, searchText, utf8Bytes);
    unsigned encodedBytes = UrlEncodedMaxBytes(utf8);
    char* encoded = (char*)MEM_ALLOC(encodedBytes, 0);
    UrlEncode(encoded, utf8, encodedBytes);
    // The query has its own limit of URL_OPEN_CHARS, however large the caller's buffer is.
    char query[URL_OPEN_CHARS];
    StrPrintfAnsi(query, sizeof(query), "?search=%s", encoded);
    MemFree(encoded);
    MemFree(utf8);
    // The query takes the place of the page name, so the URL ends in "/wiki/?search=" and the
    // encoded text.
    return UrlFormatPage(URL_ID_WIKI_SEARCH, query, chars, buffer);
}

bool UrlOpen(unsigned urlId) {
    char url[URL_OPEN_CHARS];
    // The result needs no test: a refused id leaves url empty, and UrlOpenAnsi returns false for
    // an empty string.
    UrlFormat(urlId, sizeof(url), url);
    return UrlOpenAnsi(url);
}

bool UrlOpenAnsi(const char* url) {
    // The first character is read without a null test, so url must point to a string.
    ASSERT(url[0]);
    if (!url[0])
        return false;
    return PlatShellOpenUrl(url);
}

bool UrlOpenWide(const char16_t* url) {
    ASSERT(url[0]);
    if (!url[0])
        return false;
    unsigned bytes = StrUtf8Bytes(url);
    char* utf8 = (char*)MEM_ALLOC(bytes, 0);
    StrToUtf8(utf8, url, bytes);
    // Kept in a local so that the UTF-8 copy can be freed after the launch and before returning.
    bool opened = PlatShellOpenUrl(utf8);
    MemFree(utf8);
    return opened;
}

// Url: the web pages the program opens, by number, and the hand-over of a URL to
// the desktop's browser.
//
// Every page is an entry of one table {type, text}; the type says how the entry
// text, the page name and the URL language (set once with UrlSetLanguage) make the
// address. Formatting never writes past the caller's buffer and always terminates
// it (the text is cut). The encoders write a piece whole or not at all.
#pragma once

#include <cstdint>

constexpr int LANGUAGE_INVALID = -1;
constexpr unsigned URL_ID_NONE = 0;
constexpr unsigned URL_IDS = 52;
constexpr unsigned URL_LANGUAGES = 11;
constexpr unsigned URL_ID_WIKI_SEARCH = 20;
constexpr unsigned URL_OPEN_CHARS = 256;

// Stores the language (0..10) for later URLs; any other value stores 0.
void UrlSetLanguage(int language);
// Formats URL urlId with a page name (narrow, may be empty) into buffer (chars
// bytes); returns the characters written.
int UrlFormatPage(unsigned urlId, const char* pageName, unsigned chars, char* buffer);
int UrlFormat(unsigned urlId, unsigned chars, char* buffer);
// URL-encodes text into buffer (chars bytes, always terminated when chars > 0);
// returns the end of what was written (the terminator's position).
char* UrlEncode(char* buffer, const char* text, unsigned chars);
// 3 x the text's length + 1: the most bytes its encoding can take.
unsigned UrlEncodedMaxBytes(const char* text);
// Formats the wiki search URL of a non-empty search text.
int UrlEncodeSearch(const char16_t* searchText, unsigned chars, char* buffer);
// Formats URL urlId (at most 256 bytes) and opens it. True when the browser was
// started.
bool UrlOpen(unsigned urlId);
bool UrlOpenAnsi(const char* url);
bool UrlOpenWide(const char16_t* url);

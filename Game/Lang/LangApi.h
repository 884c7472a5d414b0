// LangApi: the client's languages: which have text data of their own, the string
// ids of their display names, the order in which the language choice lists them
// (the user's own language first) and the keyword table of language and location
// flags read by the message-of-the-day file.
//
// Language codes are the language indexes of the platform layer (OsSysInfo.h):
// 0 English to 10 Russian, plus 17. The display order and the keyword table are
// built on first use from the user's locale, under a lock, so no start-up step is
// needed and any thread may ask first.
#pragma once

#include <cstdint>

constexpr unsigned LANG_COUNT = 12;
constexpr uint32_t LANG_NO_TEXT = 100298; // the string-id count: no text

unsigned LangGetCount();
// The language code at a position of the display order (user's language first).
int LangGetEnumByIndex(unsigned index);
// The name string id at a position of the display order.
uint32_t LangGetEnumNameByIndex(unsigned index);
// True for the languages with text data of their own (0 to 5 and 7).
bool LangHasOwnText(int code);
// False for language 7, true for every other language.
bool LangSupportsAlternate(int language);
// code when it has own text; else the user's language when that has; else 0.
int LangGetTextLanguage(int code);
uint32_t LangGetNameTextId(int code);
uint32_t LangGetAltNameId(int code);

// The language and location keywords ("LangEnglish" 0x1 ... "LocJPN" 0x100000),
// matched without ASCII case. True with the keyword's flag bit when text is one.
bool LangLookupFlagKeyword(const char16_t* text, uint32_t* flag);
// True when a keyword starts at *cursor: the cursor moves past it.
bool LangFindFlagKeyword(const char16_t** cursor, uint32_t* flag);

// Forgets the order and the keyword table, so the next call reads the user's
// locale again (tests that change the environment).
void LangReset();

// CharClass: classification of UTF-16 code units for the name and chat rules, the
// text controls and the login screen.
//
// Every function takes a 32-bit value and looks at the whole value: a value above
// U+FFFF belongs to no block, is no letter and has no CJK class. Guarantees:
// - SpaceFindRange is a binary search over the 17 character blocks; the others are
//   comparisons or one bounded table read;
// - the case functions know only ASCII A-Z and a-z and always return the low 16 bits.
#pragma once

#include <cstdint>

constexpr unsigned CHAR_BLOCKS = 17;
// The common block of CJK unified ideographs that CharCjkClass knows.
constexpr uint32_t CHAR_CJK_FIRST = 0x4E00;
constexpr uint32_t CHAR_CJK_LAST = 0x9FA5;

// Index 0 to 16 of the character block that holds the value, else -1.
int SpaceFindRange(uint32_t unit);
// 1 when the value lies in a letter range, else 0.
int StrIsLetter(uint32_t unit);
// The low 16 bits, moved by 32 when the whole value is in 'A'-'Z' (or 'a'-'z').
char16_t CharToLower(uint32_t unit);
char16_t CharToUpper(uint32_t unit);
// The class byte of a common CJK ideograph (four 2-bit repertoire fields), else 0.
uint8_t CharCjkClass(uint32_t unit);

// ---- test seam --------------------------------------------------------------------
// One ideograph of a class table installed by a test.
struct CharCjkEntry {
    uint32_t unit;
    uint8_t cjkClass;
};
// Installs a small class table, sorted by unit, in place of the built-in one: listed
// ideographs get their class, every other unit class 0. The entries must stay valid
// while installed; null restores the built-in table. Not for concurrent use.
void CharSetCjkClassTable(const CharCjkEntry* entries, unsigned count);

// CharClass: character blocks, letter ranges, ASCII case folding and the CJK class
// table. The tables are sorted and inclusive; lookups never read outside them.
#include "Base/Services/CharClass.h"

#include <algorithm>
#include <array>

namespace {

struct CharRange {
    uint32_t first;
    uint32_t last;
};

// Ascending and disjoint, so the binary search can look at the last unit alone.
const CharRange s_blocks[CHAR_BLOCKS] = {
    {0x0000, 0x001F}, // control characters
    {0x0020, 0x007E}, // printable ASCII
    {0x00A1, 0x017F}, // Latin-1 and Latin Extended-A
    {0x0391, 0x045F}, // Greek and Cyrillic
    {0x2010, 0x20B5}, // punctuation, super- and subscripts, currency signs
    {0x2100, 0x266A}, // letterlike symbols through miscellaneous symbols
    {0x3000, 0x301F}, // CJK symbols and punctuation
    {0x3041, 0x3094}, // Hiragana
    {0x30A1, 0x30FE}, // Katakana
    {0x3105, 0x3129}, // Bopomofo
    {0x3131, 0x318E}, // Hangul compatibility jamo
    {0x4E00, 0x9FA5}, // CJK unified ideographs
    {0xAC00, 0xD7A3}, // Hangul syllables
    {0xF900, 0xFA6A}, // CJK compatibility ideographs
    {0xFF01, 0xFF64}, // fullwidth forms
    {0xFF65, 0xFF9F}, // halfwidth Katakana
    {0xFFE0, 0xFFE6}, // fullwidth currency signs
};

// The Latin-1 and Greek/Cyrillic spans are taken whole, the few symbols inside them
// included: names in those scripts are checked by the servers as well.
const CharRange s_letters[] = {
    {0x0041, 0x005A}, {0x0061, 0x007A}, {0x00C0, 0x017F}, {0x0391, 0x045F}, {0x3041, 0x3094},
    {0x30A1, 0x30FE}, {0x3105, 0x3129}, {0x3131, 0x318E}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3},
    {0xF900, 0xFA6A}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A},
};

// PLACEHOLDER: the real class bytes are game content (which CJK repertoires hold each
// ideograph) and are not available to this build. Until they are, every common
// ideograph is marked as a member of all four repertoires (fields 0-2 value 1, field 3
// value 1), so the chat and name rules accept it whatever their mask; the shape (one
// byte per ideograph from CHAR_CJK_FIRST to CHAR_CJK_LAST) is the final one.
constexpr uint8_t CJK_CLASS_PLACEHOLDER = 0x55;
constexpr unsigned CJK_CLASS_BYTES = CHAR_CJK_LAST - CHAR_CJK_FIRST + 1;
static_assert(CJK_CLASS_BYTES == 20902, "one class byte per common ideograph");

constexpr std::array<uint8_t, CJK_CLASS_BYTES> MakeCjkClassTable() {
    std::array<uint8_t, CJK_CLASS_BYTES> table{};
    for (uint8_t& value : table)
        value = CJK_CLASS_PLACEHOLDER;
    return table;
}
constexpr std::array<uint8_t, CJK_CLASS_BYTES> s_cjkClass = MakeCjkClassTable();

// A table installed by a test, or null for the built-in one.
const CharCjkEntry* s_testCjk = nullptr;
unsigned s_testCjkCount = 0;

uint8_t TestCjkClass(uint32_t unit) {
    const CharCjkEntry* end = s_testCjk + s_testCjkCount;
    const CharCjkEntry* entry =
        std::lower_bound(s_testCjk, end, unit, [](const CharCjkEntry& e, uint32_t u) { return e.unit < u; });
    return entry != end && entry->unit == unit ? entry->cjkClass : 0;
}

} // namespace

int SpaceFindRange(uint32_t unit) {
    // The first block whose last unit is not below the value.
    unsigned low = 0, high = CHAR_BLOCKS;
    while (low < high) {
        unsigned middle = (low + high) / 2;
        if (s_blocks[middle].last < unit)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == CHAR_BLOCKS || unit < s_blocks[low].first)
        return -1;
    return (int)low;
}

int StrIsLetter(uint32_t unit) {
    for (const CharRange& range : s_letters)
        if (unit >= range.first && unit <= range.last)
            return 1;
    return 0;
}

char16_t CharToLower(uint32_t unit) {
    if (unit >= 'A' && unit <= 'Z')
        return (char16_t)(unit + 32);
    return (char16_t)unit;
}

char16_t CharToUpper(uint32_t unit) {
    if (unit >= 'a' && unit <= 'z')
        return (char16_t)(unit - 32);
    return (char16_t)unit;
}

uint8_t CharCjkClass(uint32_t unit) {
    if (unit < CHAR_CJK_FIRST || unit > CHAR_CJK_LAST)
        return 0;
    if (s_testCjk)
        return TestCjkClass(unit);
    return s_cjkClass[unit - CHAR_CJK_FIRST];
}

void CharSetCjkClassTable(const CharCjkEntry* entries, unsigned count) {
    s_testCjk = entries;
    s_testCjkCount = entries ? count : 0;
}

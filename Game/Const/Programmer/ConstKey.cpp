// ConstKey: key and command names, with the numbers of numbered keys and commands.
#include "Game/Const/Programmer/ConstKey.h"

#include "Base/Os/Posix/OsInput.h"
#include "Game/Const/ConstLocal.h"
#include "Game/Const/Programmer/ConstKeyContent.h"

namespace {

constexpr ConstContent::KeyInfoTable s_keyInfoTable = ConstContent::MakeKeyInfo();
constexpr const ConstKeyInfo (&s_keyInfo)[CONST_KEY_INFOS] = s_keyInfoTable.row;

constexpr uint32_t KEY_NAME_CHAR = 8; // "%str1%": a key named by its character

// Names of the key codes 0..116: codes 0..31 have names of their own, the function
// keys 32..43 share one ("F%num1%"), punctuation and digits are named by their
// character (ids 1 and 4 only stand in when no layout character exists), the keypad
// digits 95..104 and the codes 107..111 share one numbered name each, and the last
// two codes share the last id.
struct KeyNameTable {
    uint32_t id[KEYS];
};
constexpr KeyNameTable MakeKeyNames() {
    KeyNameTable t{};
    for (uint32_t key = 0; key < 32; ++key)
        t.id[key] = 1521 + key;
    for (uint32_t key = 32; key < 44; ++key)
        t.id[key] = 1553;
    for (uint32_t key = 44; key < 65; ++key)
        t.id[key] = key >= 48 && key <= 57 ? 4 : 1;
    uint32_t next = 1554;
    for (uint32_t key = 65; key < KEYS; ++key) {
        bool continues = (key >= 96 && key <= 104) || (key >= 108 && key <= 111);
        if (!continues && key != 65)
            ++next;
        t.id[key] = next > 1591 ? 1591 : next;
    }
    return t;
}
constexpr KeyNameTable s_keyNameTable = MakeKeyNames();
static_assert(s_keyNameTable.id[KEYS - 1] == 1591);

// Numbered commands: [first, last] -> number 1 = key - base, number 2 (0 for none).
struct NumberedRange {
    unsigned first, last, base, number2;
};
const NumberedRange s_numberedCommands[] = {
    {129, 132, 128, 0}, {150, 157, 149, 0}, {164, 171, 163, 0}, {180, 181, 179, 0},
    {198, 201, 189, 0}, {229, 236, 228, 1}, {237, 244, 236, 2}, {245, 252, 244, 3},
    {262, 269, 261, 4}, {270, 277, 269, 5}, {278, 285, 277, 6}, {286, 293, 285, 7},
};
const NumberedRange s_numberedKeys[] = {{32, 43, 31, 0}, {95, 104, 95, 0}, {107, 111, 106, 0}};

template <unsigned N>
const NumberedRange* FindRange(const NumberedRange (&ranges)[N], unsigned key) {
    for (const NumberedRange& r : ranges)
        if (key >= r.first && key <= r.last)
            return &r;
    return nullptr;
}

const char16_t* MakeNumbered(uint32_t stringId, const NumberedRange* range, unsigned key) {
    if (!range)
        return TextMakeCoded(stringId);
    if (!range->number2)
        return TextMakeCodedParams(stringId, {TextParamNumber(PARAM_NUM1, key - range->base)});
    return TextMakeCodedParams(
        stringId, {TextParamNumber(PARAM_NUM1, key - range->base), TextParamNumber(PARAM_NUM2, range->number2)});
}

bool IsPrintable(char16_t ch) {
    return ch > 32 && ch != 127;
}

} // namespace

const char16_t* ConstKeyGetInfo(unsigned key) {
    ASSERT(key >= CONST_KEY_FIRST);
    ASSERT(key < CONST_KEY_TERM);
    if (key < CONST_KEY_FIRST || key >= CONST_KEY_TERM)
        return TextMakeCoded(0);
    return MakeNumbered(s_keyInfo[key - CONST_KEY_FIRST].description, FindRange(s_numberedCommands, key), key);
}

const char16_t* ConstKeyGetName(unsigned key) {
    if (key < KEYS) {
        if (key < 91 || key > 106) {
            char16_t ch = OsInputKeyToChar(key);
            if (IsPrintable(ch)) {
                char16_t literal[2] = {ch, 0};
                return TextMakeCodedParams(KEY_NAME_CHAR, {TextParamText(PARAM_STR1, literal)});
            }
        }
        return MakeNumbered(s_keyNameTable.id[key], FindRange(s_numberedKeys, key), key);
    }
    ASSERT(key - CONST_KEY_FIRST < arrsize(s_keyInfo));
    if (key - CONST_KEY_FIRST >= arrsize(s_keyInfo))
        return TextMakeCoded(0);
    return MakeNumbered(s_keyInfo[key - CONST_KEY_FIRST].name, FindRange(s_numberedCommands, key), key);
}

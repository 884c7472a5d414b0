// OsInputKeys: the program's key codes and their virtual keys.
//
// One table of {virtual key, key code} rows, where a virtual key with the top bit set
// is the extended variant of the key. Two sorted copies serve the two directions: by
// virtual key (unsigned) to translate key messages, by key code to find a key's
// position on the keyboard. Key codes without a row (16, Print Screen, is handled
// before the lookup; 116 means no code) have no position.
#include "Base/Os/Posix/OsInput.h"

#include "Platform/Window/PlatWindow.h"

namespace {

constexpr uint32_t EXT = 0x80000000u;

struct KeyRow {
    uint32_t vk;
    uint32_t key;
};

// clang-format off
constexpr KeyRow kKeys[] = {
    // A to Z, 0 to 9, numeric pad 0 to 9, F1 to F12
    {'A', 65}, {'B', 66}, {'C', 67}, {'D', 68}, {'E', 69}, {'F', 70}, {'G', 71}, {'H', 72}, {'I', 73},
    {'J', 74}, {'K', 75}, {'L', 76}, {'M', 77}, {'N', 78}, {'O', 79}, {'P', 80}, {'Q', 81}, {'R', 82},
    {'S', 83}, {'T', 84}, {'U', 85}, {'V', 86}, {'W', 87}, {'X', 88}, {'Y', 89}, {'Z', 90},
    {'0', 48}, {'1', 49}, {'2', 50}, {'3', 51}, {'4', 52}, {'5', 53}, {'6', 54}, {'7', 55}, {'8', 56}, {'9', 57},
    {0x60, 95}, {0x61, 96}, {0x62, 97}, {0x63, 98}, {0x64, 99}, {0x65, 100}, {0x66, 101}, {0x67, 102},
    {0x68, 103}, {0x69, 104},
    {0x70, 32}, {0x71, 33}, {0x72, 34}, {0x73, 35}, {0x74, 36}, {0x75, 37}, {0x76, 38}, {0x77, 39},
    {0x78, 40}, {0x79, 41}, {0x7A, 42}, {0x7B, 43},
    // Alt, Ctrl, Shift
    {0x12, 0}, {0x11, 1}, {0x10, 2},
    // quote, backslash, Caps Lock, comma, minus, equals
    {0xDE, 3}, {0xDC, 4}, {0x14, 5}, {0xBC, 6}, {0xBD, 7}, {0xBB, 8},
    // Escape, left bracket, period, right bracket, semicolon, slash
    {0x1B, 9}, {0xDB, 10}, {0xBE, 12}, {0xDD, 13}, {0xBA, 14}, {0xBF, 15},
    // grave accent, Backspace, Enter, Space, Tab
    {0xC0, 17}, {0x08, 18}, {0x0D, 20}, {0x20, 21}, {0x09, 22},
    // Num Lock
    {EXT | 0x90, 11},
    // Delete, End, Home, Insert, Page Down, Page Up
    {EXT | 0x2E, 19}, {EXT | 0x23, 23}, {EXT | 0x24, 24}, {EXT | 0x2D, 25}, {EXT | 0x22, 26}, {EXT | 0x21, 27},
    // Down, Left, Right, Up
    {EXT | 0x28, 28}, {EXT | 0x25, 29}, {EXT | 0x27, 30}, {EXT | 0x26, 31},
    // numeric pad plus, decimal, divide, multiply, minus, Enter
    {0x6B, 91}, {0x6E, 92}, {0x6F, 93}, {0x6A, 94}, {0x6D, 106}, {EXT | 0x0D, 105},
    // numeric pad divide as it arrives: the extended slash
    {EXT | 0xBF, 93},
    // the numeric pad's keys without Num Lock
    {0x2E, 92}, {0x2D, 95}, {0x23, 96}, {0x28, 97}, {0x22, 98}, {0x25, 99}, {0x0C, 100}, {0x27, 101},
    {0x24, 102}, {0x26, 103}, {0x21, 104},
    // Kana/Hangul, Hanja/Kanji
    {0x15, 112}, {0x19, 113},
    // right Alt, right Ctrl
    {EXT | 0x12, 114}, {EXT | 0x11, 115},
};
// clang-format on
constexpr unsigned KEY_ROWS = sizeof(kKeys) / sizeof(kKeys[0]);
static_assert(KEY_ROWS == 111, "the key table has 111 rows");

KeyRow s_byKey[KEY_ROWS];
KeyRow s_byVk[KEY_ROWS];
bool s_tablesReady;

template <class Less>
void Sort(KeyRow* rows, Less less) {
    for (unsigned i = 1; i < KEY_ROWS; ++i) {
        KeyRow row = rows[i];
        unsigned j = i;
        for (; j > 0 && less(row, rows[j - 1]); --j)
            rows[j] = rows[j - 1];
        rows[j] = row;
    }
}

// First row whose field is not below the value.
template <class Field>
const KeyRow* LowerBound(const KeyRow* rows, uint32_t value, Field field) {
    unsigned lo = 0, hi = KEY_ROWS;
    while (lo < hi) {
        unsigned mid = (lo + hi) / 2;
        if (field(rows[mid]) < value)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < KEY_ROWS && field(rows[lo]) == value ? &rows[lo] : nullptr;
}

} // namespace

void OsInputInitKeyTables() {
    if (s_tablesReady)
        return;
    for (unsigned i = 0; i < KEY_ROWS; ++i)
        s_byKey[i] = s_byVk[i] = kKeys[i];
    // Equal key codes keep a fixed order (by virtual key), so a key code always
    // finds the same row.
    Sort(s_byKey, [](const KeyRow& a, const KeyRow& b) { return a.key != b.key ? a.key < b.key : a.vk < b.vk; });
    Sort(s_byVk, [](const KeyRow& a, const KeyRow& b) { return a.vk < b.vk; });
    s_tablesReady = true;
}

uint32_t OsInputKeyFromMessage(uintptr_t wParam, intptr_t lParam) {
    if (wParam == PLAT_VK_SNAPSHOT)
        return OS_KEY_PRINT_SCREEN;
    OsInputInitKeyTables();
    uint32_t bits = (uint32_t)(uintptr_t)lParam;
    uint32_t vk = PlatWindowScanToVirtualKey((bits >> 16) & 0xFF);
    if (bits & (1u << 24))
        vk |= EXT;
    const KeyRow* row = LowerBound(s_byVk, vk, [](const KeyRow& r) { return r.vk; });
    return row ? row->key : OS_KEY_NONE;
}

char16_t OsInputKeyToChar(uint32_t key) {
    OsInputInitKeyTables();
    const KeyRow* row = LowerBound(s_byKey, key, [](const KeyRow& r) { return r.key; });
    if (!row)
        return 0;
    uint32_t scan = PlatWindowVirtualKeyToScan(row->vk & ~EXT);
    return scan ? PlatWindowLayoutChar(scan) : 0;
}

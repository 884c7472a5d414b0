// PlatWindowKeys: the keyboard tables of the window model.
//
// The US English table maps the keyboard's scan codes (set 1, as the system reports
// them in bits 16-23 of a key message) to virtual keys, without telling left and
// right modifiers apart, as the system's scan-code mapping does. A layout maps scan
// codes to the character the key types without Shift; the US and French layouts are
// built in, and the current one is a process-wide choice (tests set it).
#include "Platform/Window/PlatWindow.h"
#include "Platform/Window/PlatWindowLocal.h"

#include <atomic>

namespace {

// Scan code -> virtual key under the US layout; 0: no key.
// clang-format off
const uint8_t kUsScanToVk[0x80] = {
    // 0x00
    0, 0x1B, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 0xBD, 0xBB, 0x08, 0x09,
    // 0x10
    'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', 0xDB, 0xDD, 0x0D, 0x11, 'A', 'S',
    // 0x20
    'D', 'F', 'G', 'H', 'J', 'K', 'L', 0xBA, 0xDE, 0xC0, 0x10, 0xDC, 'Z', 'X', 'C', 'V',
    // 0x30
    'B', 'N', 'M', 0xBC, 0xBE, 0xBF, 0x10, 0x6A, 0x12, 0x20, 0x14, 0x70, 0x71, 0x72, 0x73, 0x74,
    // 0x40
    0x75, 0x76, 0x77, 0x78, 0x79, 0x90, 0x91, 0x24, 0x26, 0x21, 0x6D, 0x25, 0x0C, 0x27, 0x6B, 0x23,
    // 0x50
    0x28, 0x22, 0x2D, 0x2E, 0, 0, 0xE2, 0x7A, 0x7B, 0, 0, 0, 0, 0, 0, 0,
    // 0x60
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0x70: the Korean keyboard's Hanja and Hangul keys
    0, 0x19, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
// clang-format on

// Virtual keys that no scan code maps to but that have one.
struct VkScan {
    uint8_t vk;
    uint8_t scan;
};
const VkScan kExtraVkToScan[] = {
    {0x60, 0x52}, {0x61, 0x4F}, {0x62, 0x50}, {0x63, 0x51}, {0x64, 0x4B}, {0x65, 0x4C}, {0x66, 0x4D},
    {0x67, 0x47}, {0x68, 0x48}, {0x69, 0x49}, {0x6E, 0x53}, {0x6F, 0x35}, {0x2C, 0x37}, {0x13, 0x45},
};

struct Layout {
    uint32_t id;
    const char16_t* chars; // indexed by scan code, 0x00 to 0x59
};

// Characters by scan code from 0x00; 0 where the key types nothing.
// clang-format off
constexpr char16_t kUsChars[0x5A] = {
    0,    0x1B, u'1', u'2', u'3', u'4', u'5',  u'6', u'7', u'8',  u'9', u'0', u'-', u'=', 0x08, 0x09,
    u'q', u'w', u'e', u'r', u't', u'y', u'u',  u'i', u'o', u'p',  u'[', u']', 0x0D, 0,    u'a', u's',
    u'd', u'f', u'g', u'h', u'j', u'k', u'l',  u';', u'\'', u'`', 0,    u'\\', u'z', u'x', u'c', u'v',
    u'b', u'n', u'm', u',', u'.', u'/', 0,     u'*', 0,    u' ',  0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,     0,    0,    0,     u'-', 0,    0,    0,    u'+', 0,
    0,    0,    0,    0,    0,    0,    u'\\', 0,    0,    0,
};

// The French (AZERTY) layout; dead keys give their spacing character.
constexpr char16_t kFrenchChars[0x5A] = {
    0,    0x1B, u'&', u'é', u'"', u'\'', u'(', u'-', u'è', u'_', u'ç', u'à', u')', u'=', 0x08, 0x09,
    u'a', u'z', u'e', u'r', u't', u'y',  u'u', u'i', u'o', u'p', u'^', u'$', 0x0D, 0,    u'q', u's',
    u'd', u'f', u'g', u'h', u'j', u'k',  u'l', u'm', u'ù', u'²', 0,    u'*', u'w', u'x', u'c', u'v',
    u'b', u'n', u',', u';', u':', u'!',  0,    u'*', 0,    u' ', 0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,     0,    0,    0,    0,    u'-', 0,    0,    0,    u'+', 0,
    0,    0,    0,    0,    0,    0,     u'<', 0,    0,    0,
};
// clang-format on

const Layout kLayouts[] = {
    {PLAT_LAYOUT_US, kUsChars},
    {PLAT_LAYOUT_FRENCH, kFrenchChars},
};

std::atomic<const Layout*> s_layout{&kLayouts[0]};

} // namespace

uint32_t PlatWindowScanToVirtualKey(uint32_t scanCode) {
    return scanCode < sizeof(kUsScanToVk) ? kUsScanToVk[scanCode] : 0;
}

uint32_t PlatWindowVirtualKeyToScan(uint32_t virtualKey) {
    if (!virtualKey || virtualKey > 0xFF)
        return 0;
    for (const VkScan& extra : kExtraVkToScan)
        if (extra.vk == virtualKey)
            return extra.scan;
    // The first scan code of the key (left Shift before right Shift).
    for (uint32_t scan = 0; scan < sizeof(kUsScanToVk); ++scan)
        if (kUsScanToVk[scan] == virtualKey)
            return scan;
    return 0;
}

bool PlatWindowSetKeyboardLayout(uint32_t layoutId) {
    for (const Layout& layout : kLayouts)
        if (layout.id == layoutId) {
            s_layout.store(&layout);
            return true;
        }
    return false;
}

uint32_t PlatWindowGetKeyboardLayout() {
    return s_layout.load()->id;
}

char16_t PlatWindowLayoutChar(uint32_t scanCode) {
    char16_t desktop;
    if (PresenterLayoutChar(scanCode, &desktop))
        return desktop; // the player's own keyboard layout
    return scanCode < 0x5A ? s_layout.load()->chars[scanCode] : 0;
}

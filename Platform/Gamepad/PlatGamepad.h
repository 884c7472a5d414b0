// PlatGamepad: gamepad providers: pads read from the Linux kernel's event devices
// directly, and a fake one that tests set by hand.
//
// A provider answers for up to four pads with the raw state a pad reports: sticks
// as signed 16-bit values (y up), triggers as 0-255, buttons in the bit layout of
// the pad interface the program was written for. The probe tries the providers in
// order and returns the first that opens; without any, the caller has no pads.
#pragma once

#include <cstdint>

constexpr unsigned PLAT_GAMEPADS = 4;

// Raw button bits.
enum : uint16_t {
    PLAT_PAD_DPAD_UP = 0x0001,
    PLAT_PAD_DPAD_DOWN = 0x0002,
    PLAT_PAD_DPAD_LEFT = 0x0004,
    PLAT_PAD_DPAD_RIGHT = 0x0008,
    PLAT_PAD_START = 0x0010,
    PLAT_PAD_BACK = 0x0020,
    PLAT_PAD_LEFT_THUMB = 0x0040,
    PLAT_PAD_RIGHT_THUMB = 0x0080,
    PLAT_PAD_LEFT_SHOULDER = 0x0100,
    PLAT_PAD_RIGHT_SHOULDER = 0x0200,
    PLAT_PAD_A = 0x1000,
    PLAT_PAD_B = 0x2000,
    PLAT_PAD_X = 0x4000,
    PLAT_PAD_Y = 0x8000,
};

struct PlatGamepadRaw {
    uint16_t buttons;
    uint8_t leftTrigger;
    uint8_t rightTrigger;
    int16_t thumbLX;
    int16_t thumbLY;
    int16_t thumbRX;
    int16_t thumbRY;
};

struct PlatGamepadProvider {
    const char* name;
    bool (*open)(); // false: this provider is not available here
    void (*close)();
    bool (*getState)(unsigned index, PlatGamepadRaw* state); // false: not connected
};

// The first provider of the probe list that opens, or null.
const PlatGamepadProvider* PlatGamepadProbe();
// Tests: the providers the probe tries, in order; null restores the default list
// (the event-device provider).
void PlatGamepadSetProbeList(const PlatGamepadProvider* const* providers, unsigned count);

// ---- event devices ---------------------------------------------------------------------
extern const PlatGamepadProvider g_platGamepadEvdev;
// Where the event devices are looked for ("/dev/input" by default; null restores it).
void PlatGamepadEvdevSetFolder(const char* folder);

// The range of an absolute axis as the device reports it.
struct PlatGamepadAxisRange {
    int32_t minimum;
    int32_t maximum;
};
// What a pad's decoder keeps: the axis ranges (by axis code 0-0x3F, a zero range
// meaning the axis is absent) and the state built so far.
struct PlatGamepadEvdevPad {
    PlatGamepadAxisRange range[0x40];
    PlatGamepadRaw state;
};
// Applies a run of the kernel's event records (24 bytes each on 64-bit) to the
// pad; a partial record at the end is left unread. Returns the bytes consumed.
unsigned PlatGamepadEvdevDecode(PlatGamepadEvdevPad* pad, const void* bytes, unsigned count);

// ---- fake --------------------------------------------------------------------------------
extern const PlatGamepadProvider g_platGamepadFake;
// Connects the pad with the state, or disconnects it (null).
void PlatGamepadFakeSet(unsigned index, const PlatGamepadRaw* state);
void PlatGamepadFakeReset();
// How often the fake provider was opened (tests of the probe).
unsigned PlatGamepadFakeOpenCount();
// While set, the fake refuses to open (a machine without the provider).
void PlatGamepadFakeSetAbsent(bool absent);

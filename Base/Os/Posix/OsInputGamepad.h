// OsInputGamepad: up to four gamepads as normalised state records.
//
// Sticks become vectors with a radial dead zone (radius 0.24) rescaled so that the
// edge of the dead zone is 0 and full deflection 1; triggers become fractions; the
// buttons use the program's own bit layout. The gamepad provider is looked for once,
// at the first read; without one no pad is ever connected.
//
// Guarantees: a pad that is not connected leaves the caller's record untouched;
// every stick component lies in [-1, 1], every trigger in [0, 1]. Called from the
// event loop's thread only.
#pragma once

#include <cstdint>

constexpr unsigned OS_INPUT_MAX_GAMEPADS = 4;

struct OsGamepadState {
    float leftX, leftY;
    float rightX, rightY;
    float leftTrigger, rightTrigger;
    uint32_t buttons; // OS_GAMEPAD_*
};

// The program's button bits (bit 0 is never set).
enum : uint32_t {
    OS_GAMEPAD_A = 0x2,
    OS_GAMEPAD_B = 0x4,
    OS_GAMEPAD_X = 0x8,
    OS_GAMEPAD_Y = 0x10,
    OS_GAMEPAD_START = 0x20,
    OS_GAMEPAD_BACK = 0x40,
    OS_GAMEPAD_LEFT_SHOULDER = 0x80,
    OS_GAMEPAD_RIGHT_SHOULDER = 0x100,
    OS_GAMEPAD_LEFT_TRIGGER = 0x200,
    OS_GAMEPAD_RIGHT_TRIGGER = 0x400,
    OS_GAMEPAD_LEFT_THUMB = 0x800,
    OS_GAMEPAD_RIGHT_THUMB = 0x1000,
    OS_GAMEPAD_DPAD_DOWN = 0x2000,
    OS_GAMEPAD_DPAD_LEFT = 0x4000,
    OS_GAMEPAD_DPAD_UP = 0x8000,
    OS_GAMEPAD_DPAD_RIGHT = 0x10000,
};

struct OsGamepadStick {
    float x, y;
};

// 1 and a filled state when the pad is connected; 0 otherwise. Asserts
// "index < OS_INPUT_MAX_GAMEPADS".
int OsInputGamepadGetState(unsigned index, OsGamepadState* state);
// The stick vector of raw signed 16-bit values.
OsGamepadStick OsInputGamepadNormalizeStick(int16_t rawX, int16_t rawY);
// Lets the provider go (exit step); the next read looks for one again.
void OsInputGamepadUnload();

// OsInputGamepad: over the gamepad providers of Platform/Gamepad.
#include "Base/Os/Posix/OsInputGamepad.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/RtlMath.h"
#include "Platform/Gamepad/PlatGamepad.h"

namespace {

// DEAD_ZONE_SQUARED must stay the square of this (0.24 * 0.24 = 0.0576): were it smaller, a stick
// just past the test would get a negative magnitude and point backwards.
constexpr float DEAD_ZONE = 0.24f;
constexpr float DEAD_ZONE_SQUARED = 0.0576f;

// Null both before the first probe and after one that found nothing; s_loaded tells the two apart.
const PlatGamepadProvider* s_provider;
bool s_loaded;

struct ButtonMap {
    uint16_t raw;
    uint32_t bit;
};
// The triggers have no row: they arrive as analogue values, and OsInputGamepadGetState derives
// their bits.
const ButtonMap kButtons[] = {
    {PLAT_PAD_A, OS_GAMEPAD_A},
    {PLAT_PAD_B, OS_GAMEPAD_B},
    {PLAT_PAD_X, OS_GAMEPAD_X},
    {PLAT_PAD_Y, OS_GAMEPAD_Y},
    {PLAT_PAD_START, OS_GAMEPAD_START},
    {PLAT_PAD_BACK, OS_GAMEPAD_BACK},
    {PLAT_PAD_LEFT_SHOULDER, OS_GAMEPAD_LEFT_SHOULDER},
    {PLAT_PAD_RIGHT_SHOULDER, OS_GAMEPAD_RIGHT_SHOULDER},
    {PLAT_PAD_LEFT_THUMB, OS_GAMEPAD_LEFT_THUMB},
    {PLAT_PAD_RIGHT_THUMB, OS_GAMEPAD_RIGHT_THUMB},
    {PLAT_PAD_DPAD_DOWN, OS_GAMEPAD_DPAD_DOWN},
    {PLAT_PAD_DPAD_LEFT, OS_GAMEPAD_DPAD_LEFT},
    {PLAT_PAD_DPAD_UP, OS_GAMEPAD_DPAD_UP},
    {PLAT_PAD_DPAD_RIGHT, OS_GAMEPAD_DPAD_RIGHT},
};

float Clamp1(float v) {
    return v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v;
}

void Load() {
    s_loaded = true; // found or not, the providers are looked for once
    s_provider = PlatGamepadProbe();
}

} // namespace

int OsInputGamepadGetState(unsigned index, OsGamepadState* state) {
    ASSERTMSG(index < OS_INPUT_MAX_GAMEPADS, "index < OS_INPUT_MAX_GAMEPADS");
    ASSERTMSG(state, "state");
    if (index >= OS_INPUT_MAX_GAMEPADS || !state)
        return 0;
    if (!s_loaded)
        Load();
    PlatGamepadRaw raw;
    // Nothing is written to the caller's record before this test, which keeps it untouched for an
    // absent pad.
    if (!s_provider || !s_provider->getState(index, &raw))
        return 0;
    OsGamepadStick left = OsInputGamepadNormalizeStick(raw.thumbLX, raw.thumbLY);
    OsGamepadStick right = OsInputGamepadNormalizeStick(raw.thumbRX, raw.thumbRY);
    state->leftX = left.x;
    state->leftY = left.y;
    state->rightX = right.x;
    state->rightY = right.y;
    state->leftTrigger = (float)raw.leftTrigger / 255.0f;
    state->rightTrigger = (float)raw.rightTrigger / 255.0f;
    uint32_t buttons = 0;
    for (const ButtonMap& map : kButtons)
        if (raw.buttons & map.raw)
            buttons |= map.bit;
    // Any non-zero pull counts as pressed, even 1 of 255; there is no threshold.
    if (raw.leftTrigger)
        buttons |= OS_GAMEPAD_LEFT_TRIGGER;
    if (raw.rightTrigger)
        buttons |= OS_GAMEPAD_RIGHT_TRIGGER;
    state->buttons = buttons;
    return 1;
}

OsGamepadStick OsInputGamepadNormalizeStick(int16_t rawX, int16_t rawY) {
    // The half step makes the uneven 16-bit range symmetric: -32768 gives exactly -1 and 32767
    // exactly 1.
    float x = ((float)rawX + 0.5f) / 32767.5f;
    float y = ((float)rawY + 0.5f) / 32767.5f;
    float s = x * x + y * y;
    // Returning here also keeps a near-zero length out of the divisions below.
    if (s > -DEAD_ZONE_SQUARED && s < DEAD_ZONE_SQUARED)
        return OsGamepadStick{0.0f, 0.0f};
    float length = s;
    MathFastSqrt(&length);
    float dx = x / length, dy = y / length;
    // Half deflection on one axis gives (0.5 - 0.24) / 0.76, about 0.34. A full diagonal has
    // length 1.41, capped at 1, so each component is about 0.71.
    float magnitude = ((length < 1.0f ? length : 1.0f) - DEAD_ZONE) / (1.0f - DEAD_ZONE);
    return OsGamepadStick{Clamp1(magnitude * dx), Clamp1(magnitude * dy)};
}

void OsInputGamepadUnload() {
    if (s_provider && s_provider->close)
        s_provider->close();
    // With the pointer cleared, a second unload does not close the provider again.
    s_provider = nullptr;
    s_loaded = false;
}

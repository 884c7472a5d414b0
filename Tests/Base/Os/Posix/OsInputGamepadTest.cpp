// Gamepads: stick normalisation with the radial dead zone, triggers and buttons,
// and a machine without a gamepad provider.
#include "Base/Os/Posix/OsInputGamepad.h"

#include "Platform/Gamepad/PlatGamepad.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

namespace OsInputGamepadTestLocal {

namespace {

// Loads the gamepad layer against the fake provider alone. The layer remembers the result of its
// probe, so it is unloaded on both sides of a test to make the next query probe again.
class OsInputGamepadTest : public ::testing::Test {
protected:
    void SetUp() override {
        OsInputGamepadUnload();
        PlatGamepadFakeReset();
        // Static storage keeps the array valid after SetUp returns, while the probe list is still
        // in use.
        static const PlatGamepadProvider* const kFake[] = {&g_platGamepadFake};
        PlatGamepadSetProbeList(kFake, 1);
    }
    void TearDown() override {
        OsInputGamepadUnload();
        PlatGamepadFakeReset();
        PlatGamepadSetProbeList(nullptr, 0);
    }
};

TEST(OsInputGamepadStick, DeadZoneGivesExactlyZero) {
    // The length of the stick vector decides, not either axis alone: (-5500, 5500) is about 7778
    // long, roughly 0.237 of full travel and so below the 0.24 edge. The comparison is exact
    // because a resting stick must not leave a tiny drift.
    const int16_t cases[][2] = {{0, 0}, {7000, 3000}, {-7000, -3000}, {7863, 0}, {0, -7864}, {-5500, 5500}, {-1, -1}};
    for (const auto& c : cases) {
        OsGamepadStick s = OsInputGamepadNormalizeStick(c[0], c[1]);
        EXPECT_EQ(s.x, 0.0f) << c[0] << ", " << c[1];
        EXPECT_EQ(s.y, 0.0f) << c[0] << ", " << c[1];
    }
}

TEST(OsInputGamepadStick, OutsideTheDeadZoneRescalesFromItsEdge) {
    struct Case {
        int16_t x, y;
        float ex, ey;
        float tolerance;
    };
    // The length beyond the edge is stretched to cover 0 to 1 while the direction is kept. For (0,
    // -20479) the length is about 0.625, giving 0.385 / 0.76, or about 0.507, on the negative
    // side. The full diagonal has length 1.414 before clamping, hence 0.7071 on both axes.
    const Case cases[] = {
        {32767, 0, 1.0f, 0.0f, 0.01f},           // full right
        {-32768, 0, -1.0f, 0.0f, 0.01f},         // full left
        {0, 32767, 0.0f, 1.0f, 0.01f},           // full up
        {7864, 0, 0.0f, 0.0f, 0.01f},            // just past the edge: near 0, not near 0.24
        {32767, 32767, 0.7071f, 0.7071f, 0.01f}, // beyond the circle: clamped to length 1
        {0, -20479, 0.0f, -0.5065f, 0.01f},      // (0.625 - 0.24) / 0.76
    };
    for (const Case& c : cases) {
        OsGamepadStick s = OsInputGamepadNormalizeStick(c.x, c.y);
        EXPECT_NEAR(s.x, c.ex, c.tolerance) << c.x << ", " << c.y;
        EXPECT_NEAR(s.y, c.ey, c.tolerance) << c.x << ", " << c.y;
        // The tolerance above would accept 1.005, so the range is checked separately. It matters
        // most for -32768, whose magnitude is one more than the positive maximum.
        EXPECT_LE(s.x, 1.0f);
        EXPECT_GE(s.x, -1.0f);
    }
}

TEST_F(OsInputGamepadTest, TriggersAreFractionsAndSetTheirBits) {
    // All other inputs are zero, so a bit found in the buttons can come only from a trigger.
    PlatGamepadRaw raw = {};
    // The smallest non-zero value, 1 / 255 or about 0.004, already sets the trigger's bit:
    // triggers have no dead zone here.
    raw.leftTrigger = 1;
    raw.rightTrigger = 255;
    PlatGamepadFakeSet(2, &raw);
    OsGamepadState state = {};
    ASSERT_EQ(OsInputGamepadGetState(2, &state), 1);
    EXPECT_FLOAT_EQ(state.leftTrigger, 1.0f / 255.0f);
    EXPECT_FLOAT_EQ(state.rightTrigger, 1.0f);
    EXPECT_EQ(state.buttons, (uint32_t)(OS_GAMEPAD_LEFT_TRIGGER | OS_GAMEPAD_RIGHT_TRIGGER));
}

TEST_F(OsInputGamepadTest, ButtonsUseTheProgramsBits) {
    struct Case {
        uint16_t raw;
        uint32_t bit;
    };
    // The expected bits are written as numbers, so renumbering the program's constants would fail
    // here.
    const Case cases[] = {
        {PLAT_PAD_A, 0x2},
        {PLAT_PAD_B, 0x4},
        {PLAT_PAD_X, 0x8},
        {PLAT_PAD_Y, 0x10},
        {PLAT_PAD_START, 0x20},
        {PLAT_PAD_BACK, 0x40},
        {PLAT_PAD_LEFT_SHOULDER, 0x80},
        {PLAT_PAD_RIGHT_SHOULDER, 0x100},
        {PLAT_PAD_LEFT_THUMB, 0x800},
        {PLAT_PAD_RIGHT_THUMB, 0x1000},
        {PLAT_PAD_DPAD_DOWN, 0x2000},
        {PLAT_PAD_DPAD_LEFT, 0x4000},
        {PLAT_PAD_DPAD_UP, 0x8000},
        {PLAT_PAD_DPAD_RIGHT, 0x10000},
    };
    for (const Case& c : cases) {
        PlatGamepadRaw raw = {};
        raw.buttons = c.raw;
        PlatGamepadFakeSet(0, &raw);
        OsGamepadState state = {};
        ASSERT_EQ(OsInputGamepadGetState(0, &state), 1);
        // One raw button is down per round and the whole word is compared, so a stray second bit
        // fails too.
        EXPECT_EQ(state.buttons, c.bit) << std::hex << c.raw;
    }
}

TEST_F(OsInputGamepadTest, SticksArriveNormalised) {
    PlatGamepadRaw raw = {};
    raw.thumbLX = 32767;
    // The most negative raw value: it must arrive as -1, not slightly beyond it.
    raw.thumbRY = -32768;
    PlatGamepadFakeSet(1, &raw);
    OsGamepadState state = {};
    ASSERT_EQ(OsInputGamepadGetState(1, &state), 1);
    EXPECT_NEAR(state.leftX, 1.0f, 0.01f);
    EXPECT_NEAR(state.leftY, 0.0f, 0.001f);
    EXPECT_NEAR(state.rightY, -1.0f, 0.01f);
}

TEST_F(OsInputGamepadTest, DisconnectedPadLeavesTheRecordAlone) {
    OsGamepadState state = {};
    // A marker value: if the query cleared or filled the record before finding the pad
    // disconnected, it would be lost.
    state.buttons = 0xABC;
    EXPECT_EQ(OsInputGamepadGetState(3, &state), 0);
    EXPECT_EQ(state.buttons, 0xABCu);
}

TEST_F(OsInputGamepadTest, WithoutAProviderNoPadConnectsAndTheProbeRunsOnce) {
    PlatGamepadFakeSetAbsent(true);
    PlatGamepadRaw raw = {};
    PlatGamepadFakeSet(0, &raw); // would be connected if the provider were there
    // Several rounds over every pad index give many queries but a single open: a failed probe is
    // remembered and not repeated per pad or per call.
    for (int round = 0; round < 3; ++round)
        for (unsigned pad = 0; pad < OS_INPUT_MAX_GAMEPADS; ++pad) {
            OsGamepadState state = {};
            EXPECT_EQ(OsInputGamepadGetState(pad, &state), 0);
        }
    EXPECT_EQ(PlatGamepadFakeOpenCount(), 1u);
    OsInputGamepadUnload(); // a new load looks again
    PlatGamepadFakeSetAbsent(false);
    OsGamepadState state = {};
    // The fake kept the pad state that was set while it was absent, so the pad connects without
    // being set again.
    EXPECT_EQ(OsInputGamepadGetState(0, &state), 1);
}

TEST(OsInputGamepadDeathTest, PadIndexIsBounded) {
    OsGamepadState state = {};
    // The valid indexes end at OS_INPUT_MAX_GAMEPADS - 1, so the count itself is the first one
    // refused.
    EXPECT_ASSERT_DEATH(OsInputGamepadGetState(OS_INPUT_MAX_GAMEPADS, &state), "index < OS_INPUT_MAX_GAMEPADS");
}

} // namespace

} // namespace OsInputGamepadTestLocal

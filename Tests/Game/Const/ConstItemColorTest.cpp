// Item colours: identity values, the 16-bit colour-shift fields, the dye mix (with
// server values that name no dye), presets, and the dye, tint and HSL conversions
// underneath.
#include "Game/Const/ConstItem.h"
#include "Game/Const/Programmer/ConstColor.h"
#include "Game/Const/Tool/ConstItemColor.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>

namespace ConstItemColorTestLocal {

namespace {

// Compares field by field within a tolerance, so the failure message names the field that is off.
// The default of 1e-3 is wide on purpose: the packed identity gives shift3 as 14 * 2.214 / 31 =
// 0.99987, about 1.3e-4 short of 1, and a tighter default would reject it.
void ExpectShift(const ConstColorShift& got, const ConstColorShift& expected, float tolerance = 1e-3f) {
    EXPECT_NEAR(got.shift0, expected.shift0, tolerance);
    EXPECT_NEAR(got.shift1, expected.shift1, tolerance);
    EXPECT_NEAR(got.angle, expected.angle, tolerance);
    EXPECT_NEAR(got.shift3, expected.shift3, tolerance);
    EXPECT_NEAR(got.shift4, expected.shift4, tolerance);
}

// Exact float equality, for results that should come from the same arithmetic on the same bytes.
// Two different dyes can lie close together, so a tolerance here could hide a wrong record. It
// returns a bool so that tests can also assert that two shifts differ.
bool SameShift(const ConstColorShift& a, const ConstColorShift& b) {
    return a.shift0 == b.shift0 && a.shift1 == b.shift1 && a.angle == b.angle && a.shift3 == b.shift3 &&
           a.shift4 == b.shift4;
}

// The same number means different things under the two encodings. With the dye flag, 0 names no
// dye and is the identity; without it, 0 puts each packed field at its minimum, which is a real
// shift, and 57400 is the identity.
TEST(ConstItemColor, IdentityDependsOnTheFlag) {
    EXPECT_TRUE(ConstItemColorIsIdentity(57400, 0));
    EXPECT_TRUE(ConstItemColorIsIdentity(0, ITEM_COLOR_FLAG_DYES));
    EXPECT_FALSE(ConstItemColorIsIdentity(0, 0));
    EXPECT_FALSE(ConstItemColorIsIdentity(57400, ITEM_COLOR_FLAG_DYES));
}

TEST(ConstItemColor, PackedFieldsMapLinearly) {
    ConstColorShift shift;
    // 57400 is 0xE038. Bits 7 to 11, the angle, are zero, and bits 2 to 6 hold 14, which is where
    // shift3's 14 steps come from.
    ConstItemColorUnpack(57400, 0, 0, &shift);
    ExpectShift(shift, CONST_COLOR_SHIFT_IDENTITY);
    // Shift 3 of the identity is 14 steps of 2.214 / 31, just below 1.
    EXPECT_NEAR(shift.shift3, 14 * 2.214f / 31, 1e-6f);

    // Every field at its top value reaches the range's maximum.
    ConstItemColorUnpack(0xffff, 0, 0, &shift);
    ExpectShift(shift, {0.0f, 1.25f, 6.28319f, 2.214f, 1.3f}, 1e-5f);
    // And at zero its minimum.
    ConstItemColorUnpack(0, 0, 0, &shift);
    ExpectShift(shift, {-0.25f, 0.5f, 0.0f, 0.0f, 1.0f}, 1e-6f);
    // One field at a time: angle 16 of 31.
    ConstItemColorUnpack(16u << 7, 0, 0, &shift);
    EXPECT_NEAR(shift.angle, 16 * 6.28319f / 31, 1e-5f);
}

// In the low 16 bits of these values each hex digit is 0, 14 or 15, so no dye is left to mix. The
// result must then be the identity for the last material (49) as well as for numbers past the
// table (50 and 1000).
TEST(ConstItemColor, ServerValuesThatNameNoDyeGiveTheIdentity) {
    const uint32_t values[] = {0, 14, 15, 0x00EE, 0x00F0, 0xFFFF, 0xEEEE0000u, 0xFFFFFFFFu, 0xF0F0};
    for (uint32_t packed : values) {
        for (unsigned material : {0u, 49u, 50u, 1000u}) {
            // The nines are a value no correct result has, so an early return that leaves the
            // output unwritten fails the comparison.
            ConstColorShift shift = {9, 9, 9, 9, 9};
            ConstItemColorUnpack(packed, ITEM_COLOR_FLAG_DYES, material, &shift);
            EXPECT_TRUE(SameShift(shift, CONST_COLOR_SHIFT_IDENTITY)) << std::hex << packed << " " << material;
        }
    }
}

// A value below ITEM_COLORS is one lone digit and takes the dye's record unchanged. That is not
// the mixed path: 2 gives dye 2's own record, while 0x20 gives the mixed record with its raised
// second byte. The loop starts at 1 because 0 names no dye.
TEST(ConstItemColor, OneDyeIsItsOwnRecord) {
    for (uint32_t dye = 1; dye < ITEM_COLORS; ++dye) {
        ConstColorShift mixed, expected;
        ConstItemColorUnpack(dye, ITEM_COLOR_FLAG_DYES, 7, &mixed);
        ConstColorUnpackDye(ConstItemGetColorMaterial(dye, 7), &expected);
        EXPECT_TRUE(SameShift(mixed, expected)) << dye;
    }
}

TEST(ConstItemColor, MixSkipsDyeNumbersOutsideTheTable) {
    // 0x1e holds 14 (skipped) and 1: the same mix as dye 1 alone in a mixed value.
    ConstColorShift withSkipped, alone, elsewhere;
    ConstItemColorUnpack(0x1e, ITEM_COLOR_FLAG_DYES, 3, &withSkipped);
    ConstItemColorUnpack(0x10, ITEM_COLOR_FLAG_DYES, 3, &alone);
    // From the low end the digits of 0xF100 are 0, 0, 1 and 15. Only the 1 names a dye, so neither
    // its position nor the 15 above it may change the mix.
    ConstItemColorUnpack(0xF100, ITEM_COLOR_FLAG_DYES, 3, &elsewhere);
    EXPECT_TRUE(SameShift(withSkipped, alone));
    EXPECT_TRUE(SameShift(withSkipped, elsewhere));
    // Without this check the two equalities above would also hold if each value wrongly fell back
    // to the identity.
    EXPECT_FALSE(SameShift(withSkipped, CONST_COLOR_SHIFT_IDENTITY));
    // Only the four low nibbles count.
    ConstColorShift high;
    // The low half of this value is 0x0010, so dyes 1 to 4 named in the upper half must not enter
    // the mean.
    ConstItemColorUnpack(0x12340000u | 0x10, ITEM_COLOR_FLAG_DYES, 3, &high);
    EXPECT_TRUE(SameShift(high, alone));
}

TEST(ConstItemColor, MixAveragesTheDyes) {
    // Two equal dyes mix to the same record as that dye alone in a mixed value; two
    // different dyes give something else, in either order.
    ConstColorShift twice, once, ab, ba;
    ConstItemColorUnpack(0x22, ITEM_COLOR_FLAG_DYES, 5, &twice);
    ConstItemColorUnpack(0x20, ITEM_COLOR_FLAG_DYES, 5, &once);
    // 0x25 and 0x52 hold the same two dyes in swapped digits. The results are compared exactly, so
    // the averaging must not depend on the order in which the digits are read.
    ConstItemColorUnpack(0x25, ITEM_COLOR_FLAG_DYES, 5, &ab);
    ConstItemColorUnpack(0x52, ITEM_COLOR_FLAG_DYES, 5, &ba);
    EXPECT_TRUE(SameShift(twice, once));
    EXPECT_TRUE(SameShift(ab, ba));
    EXPECT_FALSE(SameShift(ab, once));

    // The mixed record of one dye follows the rule: b0 mean, 10 + b1 mean, the HSL
    // of the dye's colour.
    const ConstDye* dye = ConstItemGetColorMaterial(2, 5);
    uint8_t bgr[3];
    ConstColorDyeToRgb(dye, bgr);
    // The dye conversion stores blue first while the HSL conversion takes red first, so the
    // indexes run 2, 1, 0. Copying the bytes straight across would swap red and blue and give a
    // wrong hue.
    float rgb[3] = {bgr[2] / 255.0f, bgr[1] / 255.0f, bgr[0] / 255.0f};
    float h, s, l;
    ConstColorRgbToHsl(rgb, &h, &s, &l);
    // Adding 0.5 before the floor rounds to nearest. Saturation is raised by 0.1 and stored at a
    // quarter of the byte scale: s = 0.5 gives 0.6 * 63.75 = 38.25, stored as 38. The factor of a
    // quarter matches the decoder, where a byte of 64 already means full saturation.
    ConstDye expectedDye = {{dye->b[0], uint8_t(dye->b[1] + 10), uint8_t(std::floor(h * 255 + 0.5f)),
                             uint8_t(std::floor((s + 0.1f) * 255 * 0.25f + 0.5f)),
                             uint8_t(std::floor(l * 255 + 0.5f))}};
    ConstColorShift expected;
    ConstColorUnpackDye(&expectedDye, &expected);
    EXPECT_TRUE(SameShift(once, expected));
}

// 50 is the first number past the table, whose last material is 49. It falls back to material 1,
// not to 0 or to the last one. The mix is called directly here, so the flag test and the identity
// shortcut are not involved.
TEST(ConstItemColor, MaterialsPastTheTableReadMaterialOne) {
    ConstColorShift far, one;
    ConstItemColorUnpackMix(0x34, 50, &far);
    ConstItemColorUnpackMix(0x34, 1, &one);
    EXPECT_TRUE(SameShift(far, one));
}

TEST(ConstItemColor, PresetsEndAtEight) {
    for (unsigned i = 0; i < ITEM_COLOR_PRESETS; ++i)
        EXPECT_NE(ConstItemColorGetPreset(i), nullptr) << i;
    // 8 is the first index past the presets, and ~0u would turn into -1 and pass an upper bound
    // check if the index were compared as signed.
    EXPECT_EQ(ConstItemColorGetPreset(8), nullptr);
    EXPECT_EQ(ConstItemColorGetPreset(~0u), nullptr);
}

// ConstItemColorUnpack accepts 0 with the dye flag and answers with the identity, but the mix
// underneath asserts on it. Code that calls the mix directly has to sort out the identity first.
TEST(ConstItemColor, MixOfTheIdentityIsACallersFault) {
    EXPECT_ASSERT_DEATH(
        {
            ConstColorShift shift;
            ConstItemColorUnpackMix(0, 1, &shift);
        },
        "packed != ITEM_COLOR_IDENTITY");
}

TEST(ConstColor, DyeRecordFormula) {
    // Each input byte picks out one scale. Byte 0 is centred on 128 and divided by 255; 64 gives
    // 1.0 and 32 gives 0.5; the angle is 128 / 256 of a turn, so pi. Dividing by 255 there would
    // give about 3.154 and fail the tolerance.
    ConstDye dye = {{0, 64, 128, 32, 255}};
    ConstColorShift shift;
    ConstColorUnpackDye(&dye, &shift);
    ExpectShift(shift, {-128.0f / 255, 1.0f, 3.14159265f, 0.5f, 510.0f / 256}, 1e-6f);
}

// Lightness covers only the middle half of its range: byte 0 means 0.25 and byte 255 means 0.75.
// For the first case, lightness 0.75 at full saturation gives channels of 1.0 and 0.5, stored as
// 255 and 128 with red last.
TEST(ConstColor, DyeToRgbIsHslStoredBlueFirst) {
    struct Case {
        ConstDye dye;
        uint8_t bgr[3];
    } cases[] = {
        {{{0, 0, 0, 64, 255}}, {128, 128, 255}}, // hue 0, full saturation, lightness 0.75: light red
        {{{0, 0, 85, 64, 0}}, {0, 128, 0}},      // hue 1/3, lightness 0.25: dark green
        {{{0, 0, 170, 255, 0}}, {128, 0, 0}},    // hue 2/3: dark blue; saturation clamps to 1
        {{{0, 0, 40, 0, 255}}, {191, 191, 191}}, // no saturation: grey at 0.75
    };
    for (const Case& c : cases) {
        uint8_t bgr[3];
        ConstColorDyeToRgb(&c.dye, bgr);
        EXPECT_EQ(bgr[0], c.bgr[0]);
        EXPECT_EQ(bgr[1], c.bgr[1]);
        EXPECT_EQ(bgr[2], c.bgr[2]);
    }
}

TEST(ConstColor, HslRoundTrip) {
    // The colours cover the branches of the conversion: red, green and blue as the largest
    // channel, a tie between red and green, and a grey. The grey has no spread between channels,
    // so its hue is arbitrary and saturation must come out as zero for the way back to work.
    const float colors[][3] = {
        {1, 0, 0}, {0.2f, 0.6f, 0.4f}, {0.9f, 0.9f, 0.1f}, {0.5f, 0.5f, 0.5f}, {0.1f, 0.2f, 0.8f}};
    for (const auto& c : colors) {
        float h, s, l, back[3];
        ConstColorRgbToHsl(c, &h, &s, &l);
        ConstColorHslToRgb(h, s, l, back);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(back[i], c[i], 1e-5f);
    }
}

// The three bytes are read as signed. A negative hue byte gets 100 steps added, one full turn at 2
// pi / 100 per step: 0xFF is -1 and gives 99, while 0x80 is -128 and stays negative at -28. The
// other two bytes are percentages around 1, so 0xCE, which is -50, gives 0.5, and 0x80 gives
// -0.28.
TEST(ConstColor, TintBytes) {
    struct Case {
        uint8_t a, b, c;
        float hue, f1, f2;
    } cases[] = {
        {0, 0, 0, 0, 1, 1},
        {10, 50, 0xCE, 10 * 0.06283186f, 1.5f, 1 - 0.5f},
        {0x80, 0, 0, -28 * 0.06283186f, 1, 1},                      // 128 + 100 = 228 read as signed
        {0xFF, 0x80, 0x7F, 99 * 0.06283186f, 1 - 1.28f, 1 + 1.27f}, // 355 wraps to 99
    };
    for (const Case& c : cases) {
        float out[3];
        ConstColorUnpackTint(c.a, c.b, c.c, out);
        EXPECT_NEAR(out[0], c.hue, 1e-5f) << int(c.a);
        EXPECT_NEAR(out[1], c.f1, 1e-5f);
        EXPECT_NEAR(out[2], c.f2, 1e-5f);
    }
}

// Colour ids count from 1. Ids from 8 up share the row of id 7 in each of the four lookups, while
// 0 is not clamped and asserts. The output pointer is optional, and when given it receives the
// same value that is returned.
TEST(ConstColor, InterfaceColorsClampFromEight) {
    EXPECT_EQ(ConstColorGetArgb(nullptr, 9), 0xff606060u);
    uint32_t out = 0;
    EXPECT_EQ(ConstColorGetArgb(&out, 1), 0xff0000ffu);
    EXPECT_EQ(out, 0xff0000ffu);
    for (unsigned id : {8u, 9u, 200u, ~0u}) {
        EXPECT_EQ(ConstColorGetArgb(nullptr, id), ConstColorGetArgb(nullptr, 7)) << id;
        EXPECT_EQ(ConstColorGetArgbLight(nullptr, id), 0xffccccccu) << id;
        EXPECT_EQ(ConstColorGetTextId(id), 2180u) << id;
        EXPECT_EQ(ConstColorGetRecord(id), ConstColorGetRecord(7)) << id;
    }
    EXPECT_EQ(ConstColorGetArgbLight(nullptr, 4), 0xff99ffffu);
    EXPECT_EQ(ConstColorGetTextId(1), 2174u);
    EXPECT_NEAR(ConstColorGetRecord(5)->angle, 4.68f, 1e-6f);
    EXPECT_ASSERT_DEATH(ConstColorGetArgb(nullptr, 0), "colorId");
}

TEST(ConstColor, GuildColorsPackAndShift) {
    // The colour takes the high four bits and the brightness the low four: 3 * 16 + 9 = 57. Both
    // parts must stay below 16, which is why 256 is the first packed value to be refused.
    EXPECT_EQ(ConstColorPackGuildColor({3, 9}), 57u);
    ConstColorGuild back = ConstColorGetGuildColor(57);
    EXPECT_EQ(back.colorId, 3u);
    EXPECT_EQ(back.brightness, 9u);

    ConstColorShift shift;
    ConstColorGuildToShift({4, 0}, &shift);
    ExpectShift(shift, {-1.0f, 1, 1.41f, 1, 0.2f}, 1e-6f);
    // Brightness 15 is the top step, so shift0 reaches the upper end of this colour's own range:
    // -1.0 at brightness 0 and 0.1 at 15. There are 15 steps between the ends, not 16.
    ConstColorPackedGuildToShift(4 * 16 + 15, &shift);
    EXPECT_NEAR(shift.shift0, 0.1f, 1e-6f);
    ConstColorPackedGuildToShift(9 * 16 + 5, &shift); // a third of the way from -0.5 to 0
    ExpectShift(shift, {-0.5f + 0.5f / 3, 1, 3.84f, 0.9f, 0.8f}, 1e-6f);

    EXPECT_ASSERT_DEATH(ConstColorGetGuildColor(256), "packed < 256");
    EXPECT_ASSERT_DEATH(ConstColorPackGuildColor({16, 0}), "colorGuild.colorId < COLOR_COUNT_GUILD");
    EXPECT_ASSERT_DEATH(ConstColorPackGuildColor({0, 16}), "colorGuild.brightness < COLOR_COUNT_GUILD_BRIGHTNESS");
    EXPECT_ASSERT_DEATH(ConstColorGuildToShift({0, 0}, nullptr), "result");
}

} // namespace

} // namespace ConstItemColorTestLocal

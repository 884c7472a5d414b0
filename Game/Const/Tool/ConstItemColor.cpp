// ConstItemColor: the 16-bit colour-shift fields and the dye mix.
//
// The mix converts each dye to the colour it shows, averages the colours, and turns
// the average back into a dye record. Only the four low nibbles are read, so at most
// four dyes take part; a value without a dye number in 1..13 is the identity.
#include "Game/Const/Tool/ConstItemColor.h"

#include "Game/Const/ConstItem.h"
#include "Game/Const/ConstLocal.h"

#include <cmath>

namespace {

// The packed 16-bit record: bit position, width and the mapped range of each field.
struct PackedField {
    unsigned shift, bits;
    float min, max;
};
constexpr PackedField s_fields[5] = {
    {14, 2, -0.25f, 0.0f}, {12, 2, 0.5f, 1.25f}, {7, 5, 0.0f, 6.28319f}, {2, 5, 0.0f, 2.214f}, {0, 2, 1.0f, 1.3f},
};

struct Factors {
    float f[5];
};
constexpr Factors MakeFactors() {
    Factors f{};
    for (unsigned i = 0; i < 5; ++i)
        f.f[i] = (s_fields[i].max - s_fields[i].min) / float((1u << s_fields[i].bits) - 1);
    return f;
}
constexpr Factors s_factors = MakeFactors();

constexpr unsigned MAX_DYES = 4;

uint8_t RoundByte(float v) {
    float r = std::floor(v + 0.5f);
    return r <= 0 ? 0 : r >= 255 ? 255 : uint8_t(r);
}

} // namespace

bool ConstItemColorIsIdentity(uint32_t packed, uint32_t flags) {
    if (flags & ITEM_COLOR_FLAG_DYES)
        return packed == ITEM_COLOR_IDENTITY;
    return packed == ITEM_COLOR_PACKED_IDENTITY;
}

// PLACEHOLDER presets (game content): the identity, then the interface colours'
// records, so that the two never drift apart.
const ConstColorShift* ConstItemColorGetPreset(unsigned index) {
    static_assert(ITEM_COLOR_PRESETS == COLOR_ID_LAST + 1, "a preset per interface colour");
    if (index >= ITEM_COLOR_PRESETS)
        return nullptr;
    return index ? ConstColorGetRecord(index) : &CONST_COLOR_SHIFT_IDENTITY;
}

void ConstItemColorUnpack(uint32_t packed, uint32_t flags, unsigned material, ConstColorShift* shift) {
    ASSERT(shift);
    if (!shift)
        return;
    if (flags & ITEM_COLOR_FLAG_DYES) {
        // An undyed item is an ordinary server value, not a caller's fault.
        if (packed == ITEM_COLOR_IDENTITY)
            *shift = CONST_COLOR_SHIFT_IDENTITY;
        else
            ConstItemColorUnpackMix(packed, material, shift);
        return;
    }
    float v[5];
    for (unsigned i = 0; i < 5; ++i) {
        uint32_t field = (packed >> s_fields[i].shift) & ((1u << s_fields[i].bits) - 1);
        v[i] = s_fields[i].min + float(field) * s_factors.f[i];
    }
    *shift = {v[0], v[1], v[2], v[3], v[4]};
}

void ConstItemColorUnpackMix(uint32_t packed, unsigned material, ConstColorShift* shift) {
    if (material > ITEM_MATERIALS - 1)
        material = 1;
    ASSERT(packed != ITEM_COLOR_IDENTITY);
    ASSERT(shift);
    if (!shift)
        return;
    *shift = CONST_COLOR_SHIFT_IDENTITY;
    if (packed <= 15) {
        if (packed >= 1 && packed < ITEM_COLORS)
            ConstColorUnpackDye(ConstItemGetColorMaterial(packed, material), shift);
        return;
    }

    uint8_t colors[MAX_DYES][3];
    unsigned colorCount = 0;
    unsigned sum0 = 0, sum1 = 0;
    for (unsigned nibble = 0; nibble < MAX_DYES; ++nibble) {
        unsigned dyeNumber = (packed >> (4 * nibble)) & 0xf;
        if (dyeNumber < 1 || dyeNumber >= ITEM_COLORS)
            continue;
        ASSERT(colorCount < arrsize(colors));
        const ConstDye* dye = ConstItemGetColorMaterial(dyeNumber, material);
        ConstColorDyeToRgb(dye, colors[colorCount]);
        sum0 += dye->b[0];
        sum1 += dye->b[1];
        ++colorCount;
    }
    if (!colorCount)
        return;

    // Channel means taken on 255 - value, as the dyes darken the cloth together.
    float rgb[3];
    for (unsigned channel = 0; channel < 3; ++channel) {
        unsigned inverse = 0;
        for (unsigned i = 0; i < colorCount; ++i)
            inverse += 255u - colors[i][channel];
        // colors hold blue, green, red; rgb holds red, green, blue.
        rgb[2 - channel] = float(255u - inverse / colorCount) / 255.0f;
    }
    float h, s, l;
    ConstColorRgbToHsl(rgb, &h, &s, &l);

    unsigned mean1 = 10 + sum1 / colorCount;
    ConstDye mixed = {{uint8_t(sum0 / colorCount), uint8_t(mean1 > 255 ? 255 : mean1), RoundByte(h * 255.0f),
                       RoundByte((s + 0.1f) * 255.0f * 0.25f), RoundByte(l * 255.0f)}};
    ConstColorUnpackDye(&mixed, shift);
}

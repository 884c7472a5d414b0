// ConstColor: interface colour ids, guild colours, dye and tint conversions.
#include "Game/Const/Programmer/ConstColor.h"

#include "Game/Const/ConstLocal.h"

#include <cmath>

namespace {

// Turns small colour numbers and packed bytes into ARGB values, text ids, shift records or RGB.
// Interface lookups all pass through ColorRow, which picks one row shared by four parallel tables.
// A packed guild colour is split into colour and brightness, then interpolated along that colour's
// range. Dye bytes take one of two paths: to a shift record, or through HSL to displayable bytes.
// The functions keep no state, so call order does not matter.
constexpr float PI = 3.14159265358979f;

// Row 0 stands for the invalid id 0 and is never returned.
const uint32_t s_colorArgb[] = {0, 0xff0000ff, 0xffff0000, 0xffffff00, 0xff00ffff, 0xffff00ff, 0xff00ff00, 0xff606060};
const uint32_t s_colorArgbLight[] = {0,          0xff9999ff, 0xffff9999, 0xffffff99,
                                     0xff99ffff, 0xffff99ff, 0xff99ff99, 0xffcccccc};
const uint32_t s_colorTextId[] = {TEXT_STRING_NONE, 2174, 2175, 2176, 2177, 2178, 2179, 2180};
const ConstColorShift s_colorRecord[] = {
    {0, 1, 0, 1, 1},     {0, 1, 3.89f, 0.59f, 1},     {0, 1, 0, 1.01f, 1},     {0, 1, 1.05f, 1.18f, 1.08f},
    {0, 1, 3, 0.73f, 1}, {0, 1, 4.68f, 0.66f, 1.09f}, {0, 1, 1.89f, 0.73f, 1}, {0, 1, 0, 0, 1},
};
// ColorRow clamps against COLOR_ID_LAST alone, so a new id needs a row in all four tables or the
// lookups would read past an end.
static_assert(arrsize(s_colorArgb) == COLOR_ID_LAST + 1 && arrsize(s_colorArgbLight) == COLOR_ID_LAST + 1 &&
              arrsize(s_colorTextId) == COLOR_ID_LAST + 1 && arrsize(s_colorRecord) == COLOR_ID_LAST + 1);

struct GuildColor {
    float shift1, angle, shift3, shift4;
    float low, high; // range of shift 0 over the brightness steps
};
const GuildColor s_guildColor[] = {
    {1, 0, 1, 1, -0.4f, 0.4f},
    {1, 0.6f, 1, 1, -0.1f, 0.3f},
    {1, 0.73f, 0.8f, 0.7f, -0.15f, 0.3f},
    {1, 0.96f, 1, 0.5f, -0.1f, 0.7f},
    {1, 1.41f, 1, 0.2f, -1, 0.1f},
    {1, 1.8f, 0.6f, 1, -0.1f, 0.3f},
    {1, 0.9f, 1, 1, 0.1f, 0.5f},
    {1, 2.78f, 0.8f, 0.8f, -0.1f, 0.35f},
    {1, 4.16f, 1, 1, -0.3f, 0.3f},
    {1, 3.84f, 0.9f, 0.8f, -0.5f, 0},
    {1, 3.42f, 1, 1, -0.1f, 0.6f},
    {1, 5.32f, 0.8f, 0.4f, -0.3f, 0.3f},
    {1, 4.83f, 0.8f, 0.69f, -0.1f, 0.5f},
    {1, 5.55f, 1, 0.15f, -0.4f, 0.7f},
    {1, 5.9f, 0.8f, 0.6f, -0.05f, 0.5f},
    {1, 0, 0, 1, -0.2f, 0.6f},
};
static_assert(arrsize(s_guildColor) == COLOR_COUNT_GUILD);

unsigned ColorRow(unsigned colorId) {
    ASSERT(colorId);
    return colorId > COLOR_ID_LAST ? COLOR_ID_LAST : colorId;
}

// Works out one RGB channel from hue position t, where p is the lowest and q the highest channel
// value. It wraps t only once, so hues must be in 0..1 before the caller's shift of a third.
float HueToChannel(float p, float q, float t) {
    if (t < 0)
        t += 1;
    if (t > 1)
        t -= 1;
    if (t < 1.0f / 6)
        return p + (q - p) * 6 * t;
    if (t < 0.5f)
        return q;
    if (t < 2.0f / 3)
        return p + (q - p) * (2.0f / 3 - t) * 6;
    return p;
}

uint8_t ToByte(float v) {
    float r = std::floor(v * 255 + 0.5f);
    // The bounds are tested while the value is still a float, because converting an out-of-range
    // float to uint8_t is undefined. 0.5 becomes 128.
    return r <= 0 ? 0 : r >= 255 ? 255 : uint8_t(r);
}

} // namespace

uint32_t ConstColorGetArgb(uint32_t* out, unsigned colorId) {
    uint32_t argb = s_colorArgb[ColorRow(colorId)];
    if (out)
        *out = argb;
    return argb;
}

uint32_t ConstColorGetArgbLight(uint32_t* out, unsigned colorId) {
    uint32_t argb = s_colorArgbLight[ColorRow(colorId)];
    if (out)
        *out = argb;
    return argb;
}

const ConstColorShift* ConstColorGetRecord(unsigned colorId) {
    unsigned row = ColorRow(colorId);
    // Row 0 gives null rather than a record, so callers must check before dereferencing.
    return row ? &s_colorRecord[row] : nullptr;
}

uint32_t ConstColorGetTextId(unsigned colorId) {
    return s_colorTextId[ColorRow(colorId)];
}

uint32_t ConstColorPackGuildColor(ConstColorGuild colorGuild) {
    ASSERT(colorGuild.colorId < COLOR_COUNT_GUILD);
    ASSERT(colorGuild.brightness < COLOR_COUNT_GUILD_BRIGHTNESS);
    if (colorGuild.colorId >= COLOR_COUNT_GUILD || colorGuild.brightness >= COLOR_COUNT_GUILD_BRIGHTNESS)
        return 0;
    // Colour 3 at brightness 5 packs to 53, and 53 / 16 and 53 % 16 give 3 and 5 back. The 0
    // returned for bad input is also the valid pack of colour 0, brightness 0.
    return colorGuild.colorId * COLOR_COUNT_GUILD_BRIGHTNESS + colorGuild.brightness;
}

ConstColorGuild ConstColorGetGuildColor(uint32_t packed) {
    ASSERT(packed < 256);
    if (packed >= 256)
        return {0, 0};
    return {packed / COLOR_COUNT_GUILD_BRIGHTNESS, packed % COLOR_COUNT_GUILD_BRIGHTNESS};
}

void ConstColorGuildToShift(ConstColorGuild colorGuild, ConstColorShift* result) {
    ASSERT(result);
    ASSERT(colorGuild.colorId < COLOR_COUNT_GUILD);
    ASSERT(colorGuild.brightness < COLOR_COUNT_GUILD_BRIGHTNESS);
    if (!result)
        return;
    if (colorGuild.colorId >= COLOR_COUNT_GUILD || colorGuild.brightness >= COLOR_COUNT_GUILD_BRIGHTNESS) {
        *result = CONST_COLOR_SHIFT_IDENTITY;
        return;
    }
    const GuildColor& c = s_guildColor[colorGuild.colorId];
    // Dividing by 15, the last step, makes both ends reachable. Colour 1 runs from -0.1 at step 0
    // to 0.3 at step 15, with 0.06 at step 6.
    result->shift0 = c.low + (float(colorGuild.brightness) / 15.0f) * (c.high - c.low);
    result->shift1 = c.shift1;
    result->angle = c.angle;
    result->shift3 = c.shift3;
    result->shift4 = c.shift4;
}

void ConstColorPackedGuildToShift(uint32_t packed, ConstColorShift* result) {
    ConstColorGuildToShift(ConstColorGetGuildColor(packed), result);
}

void ConstColorUnpackDye(const ConstDye* dye, ConstColorShift* shift) {
    // Each byte has its own neutral value: {128, 64, 0, 64, 128} unpacks to the identity shift.
    // The int cast keeps bytes below 128 negative.
    shift->shift0 = float(int(dye->b[0]) - 128) / 255.0f;
    shift->shift1 = float(dye->b[1] * 4) / 256.0f;
    shift->angle = float(dye->b[2] * 2) * PI / 256.0f;
    shift->shift3 = float(dye->b[3] * 4) / 256.0f;
    shift->shift4 = float(dye->b[4] * 2) / 256.0f;
}

void ConstColorUnpackTint(uint8_t a, uint8_t b, uint8_t c, float out[3]) {
    // A hue step is a hundredth of a turn, so adding 100 to a negative byte keeps its angle. Byte
    // 255 (-1) becomes 355, masked to 99; bytes 128 to 155 stay negative, as -28 to -1.
    unsigned wide = (a & 0x80) ? a + 100u : a;
    int hue = int8_t(uint8_t(wide & 0xff));
    out[0] = float(hue) * 0.06283186f;
    out[1] = 1.0f + float(int8_t(b)) * 0.01f;
    out[2] = 1.0f + float(int8_t(c)) * 0.01f;
}

void ConstColorHslToRgb(float h, float s, float l, float rgb[3]) {
    if (s <= 0) {
        rgb[0] = rgb[1] = rgb[2] = l;
        return;
    }
    float q = l < 0.5f ? l * (1 + s) : l + s - l * s;
    // p and q lie equally far from l. Hue 0, saturation 1 and lightness 0.5 give q = 1 and p = 0,
    // which is pure red.
    float p = 2 * l - q;
    rgb[0] = HueToChannel(p, q, h + 1.0f / 3);
    rgb[1] = HueToChannel(p, q, h);
    rgb[2] = HueToChannel(p, q, h - 1.0f / 3);
}

void ConstColorRgbToHsl(const float rgb[3], float* h, float* s, float* l) {
    float r = rgb[0], g = rgb[1], b = rgb[2];
    float max = r > g ? (r > b ? r : b) : (g > b ? g : b);
    float min = r < g ? (r < b ? r : b) : (g < b ? g : b);
    *l = (max + min) / 2;
    // Greys have no hue, and leaving here avoids dividing by a zero d below.
    if (max == min) {
        *h = 0;
        *s = 0;
        return;
    }
    float d = max - min;
    *s = *l > 0.5f ? d / (2 - max - min) : d / (max + min);
    float hue;
    // The largest channel selects the hue sector. Adding 6 when green is below blue keeps hue
    // non-negative: (1, 0, 0.5) gives 5.5 / 6, about 0.917.
    if (max == r)
        hue = (g - b) / d + (g < b ? 6 : 0);
    else if (max == g)
        hue = (b - r) / d + 2;
    else
        hue = (r - g) / d + 4;
    *h = hue / 6;
}

void ConstColorDyeToRgb(const ConstDye* dye, uint8_t bgr[3]) {
    // Lightness is squeezed into 0.25..0.75, so even byte 0 is not black. Saturation is full from
    // byte 64 upward.
    float l = float(dye->b[4]) / 510.0f + 0.25f;
    float s = float(dye->b[3]) / 64.0f;
    if (s > 1)
        s = 1;
    float h = float(dye->b[2]) / 255.0f;
    float rgb[3];
    ConstColorHslToRgb(h, s, l, rgb);
    bgr[0] = ToByte(rgb[2]);
    bgr[1] = ToByte(rgb[1]);
    bgr[2] = ToByte(rgb[0]);
}

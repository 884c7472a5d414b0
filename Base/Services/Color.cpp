// Color: RGB and HSL conversions and pixel averages (see Color.h).
//
// The thirds are the single-precision numbers nearest 0.333333 and 0.666666, not one
// third and two thirds: stored colours were computed with them.
#include "Base/Services/Color.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

namespace {

constexpr float kThird = 0.333333f;
constexpr float kTwoThirds = 0.666666f;

float Clamp01(float v) {
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

float Max3(float a, float b, float c) {
    float m = a > b ? a : b;
    return m > c ? m : c;
}

float Min3(float a, float b, float c) {
    float m = a < b ? a : b;
    return m < c ? m : c;
}

} // namespace

void ColorAverage(unsigned count, const uint8_t* pixels, uint8_t* out) {
    ASSERT(count);
    ASSERT(pixels);
    ASSERT(out);
    if (!out)
        return;
    // A count of 0 must not reach the division below; the output becomes black instead.
    if (!count || !pixels) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    for (unsigned channel = 0; channel < 3; ++channel) {
        // Summing the distances from 255 rounds the mean up, so one bright pixel in a
        // dark run still lifts the average.
        uint64_t sum = 0;
        for (unsigned i = 0; i < count; ++i)
            sum += 255u - pixels[3 * i + channel];
        // The division truncates the distance, which rounds the mean up: channel values 0, 0 and 1
        // sum to 764, 764 / 3 is 254, and the result is 1.
        out[channel] = (uint8_t)(255u - (unsigned)(sum / count));
    }
}

// Around the hue circle the channel climbs from p to q in the first sixth, stays at q until one
// half, falls back to p by two thirds and then rests there. The single wrap covers t from -1 to 2,
// enough for a hue of 0 to 1 moved by a third.
float ColorHueToChannel(float p, float q, float t) {
    if (t < 0.0f)
        t += 1.0f;
    else if (t > 1.0f)
        t -= 1.0f;
    float value;
    if (6.0f * t < 1.0f)
        value = p + (q - p) * 6.0f * t;
    else if (2.0f * t < 1.0f)
        value = q;
    else if (3.0f * t < 2.0f)
        value = p + (q - p) * (kTwoThirds - t) * 6.0f;
    else
        value = p;
    // Since kTwoThirds is slightly below two thirds, the falling branch can land just under p,
    // which is negative when p is 0.
    return Clamp01(value);
}

void ColorHslToRgb(float hue, float saturation, float lightness, float* red, float* green, float* blue) {
    // q and p are the highest and lowest channel levels, with lightness midway: lightness 0.25 and
    // saturation 0.5 give q 0.375 and p 0.125. Both formulas agree at lightness 0.5.
    float q = lightness < 0.5f ? lightness * (1.0f + saturation) : lightness + saturation - lightness * saturation;
    float p = 2.0f * lightness - q;
    if (saturation == 0.0f) {
        *red = *green = *blue = lightness;
        return;
    }
    *red = ColorHueToChannel(p, q, hue + kThird);
    *green = ColorHueToChannel(p, q, hue);
    *blue = ColorHueToChannel(p, q, hue - kThird);
}

void ColorRgbToHsl(float red, float green, float blue, float* hue, float* saturation, float* lightness) {
    float max = Max3(red, green, blue);
    float min = Min3(red, green, blue);
    float d = max - min;
    *lightness = (max + min) / 2.0f;
    // Greys leave here, before the divisions by d and by the saturation divisors, which are 0 for
    // black or white.
    if (d == 0.0f) {
        *hue = 0.0f;
        *saturation = 0.0f;
        return;
    }
    *saturation = *lightness < 0.5f ? d / (max + min) : d / (2.0f - max - min);
    // The halves cancel in the differences below. Red 1, green 0.5, blue 0 gives deltaB - deltaG =
    // 1/12, between red at 0 and yellow at 1/6.
    float deltaR = ((max - red) / 6.0f + d / 2.0f) / d;
    float deltaG = ((max - green) / 6.0f + d / 2.0f) / d;
    float deltaB = ((max - blue) / 6.0f + d / 2.0f) / d;
    float h;
    // The exact comparison works because max is a copy of one of the inputs; on a tie red wins
    // over green, and green over blue.
    if (red == max)
        h = deltaB - deltaG;
    else if (green == max)
        h = kThird + deltaR - deltaB;
    else
        h = kTwoThirds + deltaG - deltaR;
    // Red as maximum with blue above green comes out negative: red 1, green 0, blue 0.5 gives
    // -1/12, wrapped to 11/12.
    if (h < 0.0f)
        h += 1.0f;
    if (h > 1.0f)
        h -= 1.0f;
    *hue = h;
}

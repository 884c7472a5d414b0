// Color: conversions between red-green-blue and hue-saturation-lightness, and the
// average of a run of pixels, for the dye and item-colour code.
//
// Colours are three floats in 0 to 1; hue 0 to 1 covers the whole circle. The
// arithmetic is single precision with fixed constants, so every machine gives the
// same bits (dyed colours must match between clients).
#pragma once

#include <cstdint>

// Per channel the mean rounded up: 255 - floor(sum of (255 - value) / count).
// pixels holds count (at least 1) pixels of 3 bytes; out receives 3 bytes.
void ColorAverage(unsigned count, const uint8_t* pixels, uint8_t* out);
void ColorHslToRgb(float hue, float saturation, float lightness, float* red, float* green, float* blue);
void ColorRgbToHsl(float red, float green, float blue, float* hue, float* saturation, float* lightness);
// One channel of an HSL colour from its two levels and the hue offset t, clamped to 0 to 1.
float ColorHueToChannel(float p, float q, float t);

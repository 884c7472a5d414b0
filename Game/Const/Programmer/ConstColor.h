// ConstColor: the user interface's colour ids, the guild colours and the colour
// conversions every dye and tint goes through.
//
// A colour-shift record is what all item, hair and skin colour operations produce:
// five floats the renderer applies to a texture (the identity is {0, 1, 0, 1, 1}).
// A dye record is the five-byte form the tables store. Colour ids 1 to 7 are the
// interface colours; ids above 7 are read as 7, id 0 is a caller's fault.
#pragma once

#include "Game/Const/Const.h"

#include <cstdint>

struct ConstColorShift {
    float shift0; // -1 .. 1
    float shift1;
    float angle; // hue rotation in radians, 0 .. 2 pi
    float shift3;
    float shift4;
};
constexpr ConstColorShift CONST_COLOR_SHIFT_IDENTITY = {0.0f, 1.0f, 0.0f, 1.0f, 1.0f};

struct ConstDye {
    uint8_t b[5];
};
static_assert(sizeof(ConstDye) == 5);

constexpr unsigned COLOR_ID_LAST = 7;
constexpr unsigned COLOR_COUNT_GUILD = 16;
constexpr unsigned COLOR_COUNT_GUILD_BRIGHTNESS = 16;

struct ConstColorGuild {
    uint32_t colorId;    // < COLOR_COUNT_GUILD
    uint32_t brightness; // < COLOR_COUNT_GUILD_BRIGHTNESS
};

// Interface colours by id (1..7; above 7 reads as 7). Each writes *out when out is
// not null and returns the value.
uint32_t ConstColorGetArgb(uint32_t* out, unsigned colorId);
uint32_t ConstColorGetArgbLight(uint32_t* out, unsigned colorId);
const ConstColorShift* ConstColorGetRecord(unsigned colorId);
uint32_t ConstColorGetTextId(unsigned colorId);

// Guild colours: 16 colours in 16 brightness steps, packed as colorId * 16 + brightness.
uint32_t ConstColorPackGuildColor(ConstColorGuild colorGuild);
ConstColorGuild ConstColorGetGuildColor(uint32_t packed);
void ConstColorGuildToShift(ConstColorGuild colorGuild, ConstColorShift* result);
void ConstColorPackedGuildToShift(uint32_t packed, ConstColorShift* result);

// Dye record -> colour-shift record.
void ConstColorUnpackDye(const ConstDye* dye, ConstColorShift* shift);
// Three tint bytes -> {hue angle, factor, factor}.
void ConstColorUnpackTint(uint8_t a, uint8_t b, uint8_t c, float out[3]);
// Dye record -> the colour it shows, stored blue, green, red.
void ConstColorDyeToRgb(const ConstDye* dye, uint8_t bgr[3]);

// The standard HSL conversions (all components 0..1) the dye mixing uses.
void ConstColorHslToRgb(float h, float s, float l, float rgb[3]);
void ConstColorRgbToHsl(const float rgb[3], float* h, float* s, float* l);

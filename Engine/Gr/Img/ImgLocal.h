// ImgLocal: internals shared by the image library's own files (and its tests): the
// defining formulas of the precision and alpha tables, as compile-time checks.
//
// The tables are written out as data so that a reader sees the values the blitters
// use; these checks prove, when the library is compiled, that the data equal the
// formulas. A mismatch stops the build with the check's text.
#pragma once

#include "Engine/Gr/Img/Img.h"

struct ImgPrecSubTable {
    unsigned first;   // offset of entry 0 in g_imgPrecTable
    unsigned entries; // 2^from
    uint32_t (*formula)(uint32_t a);
};

// In table order; the formulas are the definition (integer division throughout).
inline constexpr ImgPrecSubTable s_imgPrecSubTables[] = {
    {IMG_PREC_UP_5_4, 16, [](uint32_t a) { return a * 2 + a / 8; }},
    {IMG_PREC_UP_6_4, 16, [](uint32_t a) { return a * 4 + a / 4; }},
    {IMG_PREC_UP_8_4, 16, [](uint32_t a) { return a * 17; }},
    {IMG_PREC_DN_4_5, 32, [](uint32_t a) { return (a - a / 16 + 1) / 2; }},
    {IMG_PREC_UP_6_5, 32, [](uint32_t a) { return a * 2 + a / 16; }},
    {IMG_PREC_UP_8_5, 32, [](uint32_t a) { return a * 8 + a / 4; }},
    {IMG_PREC_DN_4_6, 64, [](uint32_t a) { return (a - a / 16 + 2) / 4; }},
    {IMG_PREC_DN_5_6, 64, [](uint32_t a) { return (a - a / 32 + 1) / 2; }},
    {IMG_PREC_UP_8_6, 64, [](uint32_t a) { return a * 4 + a / 16; }},
    {IMG_PREC_DN_4_8, 256, [](uint32_t a) { return (a - a / 16 + 8) / 16; }},
    {IMG_PREC_DN_5_8, 256, [](uint32_t a) { return (a - a / 32 + 4) / 8; }},
    {IMG_PREC_DN_6_8, 256, [](uint32_t a) { return (a - a / 64 + 2) / 4; }},
};

// True when sub-table `index` of the table equals its formula for every input.
constexpr bool ImgPrecSubTableMatches(const uint32_t* table, unsigned index) {
    const ImgPrecSubTable& sub = s_imgPrecSubTables[index];
    for (uint32_t a = 0; a < sub.entries; ++a)
        if (table[sub.first + a] != sub.formula(a))
            return false;
    return true;
}

// True when rows alpha and 15 - alpha of a blend table follow their formulas.
constexpr bool ImgAlphaBlendRowsMatch(const uint32_t (*table)[256], unsigned alpha) {
    for (uint32_t value = 0; value < 256; ++value) {
        if (table[alpha][value] != (value * alpha + 0x8) / 0xf)
            return false;
        if (table[0xf - alpha][value] != value - table[alpha][value])
            return false;
    }
    return true;
}

constexpr bool ImgAlphaExpandMatches(const uint32_t* table) {
    for (uint32_t alpha = 0; alpha < 16; ++alpha)
        if (table[alpha] != 0x11000000 * alpha)
            return false;
    return true;
}

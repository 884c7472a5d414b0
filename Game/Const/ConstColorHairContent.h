// ConstColorHairContent: PLACEHOLDER hair and skin dye records and colour flags,
// generated.
//
// The colour counts of each set and profession are real (they must equal the
// appearance counts of ConstChar); the dye records and flag words are game content
// this client does not carry. Replace this file with the game's content data
// (literal arrays of the same names and sizes). Included by ConstColorHair.cpp only.
#pragma once

#include "Game/Const/ConstColorHair.h"

namespace ConstContent {

struct ColorRun {
    uint32_t first, count;
};

template <unsigned N>
struct ColorTables {
    ColorRun info[COLOR_SETS][CHAR_PROFESSIONS];
    ConstDye dye[2][N]; // sex 0, then sex 1
    uint32_t flags[N];
};

template <unsigned N>
constexpr ColorTables<N> MakeColorTables(const uint32_t (&counts)[COLOR_SETS][CHAR_PROFESSIONS], unsigned salt) {
    ColorTables<N> t{};
    uint32_t next = 0;
    for (unsigned set = 0; set < COLOR_SETS; ++set)
        for (unsigned p = 0; p < CHAR_PROFESSIONS; ++p) {
            t.info[set][p] = {counts[set][p] ? next : 0, counts[set][p]};
            next += counts[set][p];
        }
    for (unsigned i = 0; i < N; ++i) {
        for (unsigned sex = 0; sex < 2; ++sex)
            t.dye[sex][i] = {{uint8_t(110 + (i * 3 + sex * 7) % 40), uint8_t(50 + (i + salt) % 20),
                              uint8_t((i * 29 + salt) % 256), uint8_t(10 + (i * 7) % 50),
                              uint8_t(40 + (i * 11 + sex * 5) % 160)}};
        t.flags[i] = (i + salt) % 5 ? COLOR_FLAG_RANDOM : 0;
    }
    return t;
}

} // namespace ConstContent

// ConstColorHair and ConstColorSkin: the hair and skin colours a character may have,
// by colour set (race), sex and profession.
//
// Each (set, profession) has a run {first, count} of dye records; sex 0 and sex 1
// have arrays of the same layout. Every colour also has a flag word (bit 0: may be
// chosen at random).
#pragma once

#include "Game/Const/Const.h"
#include "Game/Const/Programmer/ConstColor.h"

#include <cstdint>

constexpr unsigned COLOR_SETS = 4;
constexpr unsigned COLOR_HAIR_COLORS = 243;
constexpr unsigned COLOR_SKIN_COLORS = 161;
constexpr uint32_t COLOR_FLAG_RANDOM = 1;

// The first dye record of the colours of (race, sex, profession); *count receives
// how many follow (0 for combinations without colours).
const ConstDye* ConstColorHairGetInfo(unsigned race, unsigned sex, unsigned profession, unsigned* count);
const uint32_t* ConstColorHairGetFlags(unsigned index);
const ConstDye* ConstColorSkinGetInfo(unsigned race, unsigned sex, unsigned profession, unsigned* count);
const uint32_t* ConstColorSkinGetFlags(unsigned index);

// ConstStreak: the streak classes of weapon streaks and projectiles: how many
// segments a ribbon keeps, how long each lives, its texture and the colour shift and
// opacity it is drawn with. Class 0 means no streak.
#pragma once

#include "Game/Const/Const.h"

#include <cstdint>

constexpr unsigned STREAK_CLASSES = 12;

struct ConstStreakClass {
    uint32_t maxSegments;
    float segmentLife;    // seconds
    uint32_t textureFile; // file id; 0: a solid texture
    int8_t hue;           // colour shift, as ConstColorHsvShift takes it
    int8_t saturation;
    int8_t value;
    uint8_t opacity;
};
static_assert(sizeof(ConstStreakClass) == 16);

// The row of a class below STREAK_CLASSES; another index is reported and gives null.
const ConstStreakClass* ConstStreakGetClass(unsigned index);

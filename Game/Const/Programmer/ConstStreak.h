// ConstStreak: the figures of the streak classes that agent views draw, and the
// value pairs the streak code reads alongside.
#pragma once

#include "Game/Const/Const.h"

#include <cstdint>

constexpr unsigned STREAK_CLASSES = 12;

struct ConstStreakClass {
    float width;
    float length;
    float fade;
    uint32_t flags;
};
static_assert(sizeof(ConstStreakClass) == 16);

const ConstStreakClass* ConstStreakGetClass(unsigned index);
// Copies the two words of a pair entry; an index out of range is reported and gives 0, 0.
void ConstStreakGetPair(unsigned index, uint32_t* value, uint32_t* second);

// ConstStreakContent: PLACEHOLDER streak classes and pairs, generated.
//
// The streak figures are game content this client does not carry. Replace this
// file with the game's content data (literal s_streakClass and s_streakPair tables of
// the same types). Included by ConstStreak.cpp only.
#pragma once

#include "Game/Const/Programmer/ConstStreak.h"

namespace ConstContent {

struct StreakPair {
    uint32_t value, second;
};

struct StreakTables {
    ConstStreakClass streakClass[STREAK_CLASSES];
    StreakPair pair[STREAK_CLASSES];
};

constexpr StreakTables MakeStreakTables() {
    StreakTables s{};
    for (uint32_t i = 0; i < STREAK_CLASSES; ++i) {
        s.streakClass[i] = {4.0f + float(i), 64.0f, 0.5f, i % 2};
        s.pair[i] = {i, i + 1};
    }
    return s;
}

} // namespace ConstContent

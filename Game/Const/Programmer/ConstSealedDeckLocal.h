// ConstSealedDeckLocal: the profession seeds of a deck seed, for the module and its
// tests only.
#pragma once

#include "Game/Const/Const.h"

#include <cstdint>

// The list seeds of each profession (index 0 unused), drawn from the deck seed: the
// main seeds first, then the elite seeds, each in the profession order
// 7, 5, 4, 6, 3, 1, 2, 10, 8, 9.
struct ConstSealedDeckSeeds {
    uint32_t main[CHAR_PROFESSIONS];
    uint32_t elite[CHAR_PROFESSIONS];
};
ConstSealedDeckSeeds ConstSealedDeckDrawSeeds(uint32_t seed);

// ConstSealedDeck: the seeded skill decks of sealed-deck matches.
//
// A deck is fixed by its seed: the game server draws the same numbers from the same
// seeded generator over the same lists, so the draw order here is part of the
// protocol and must never change. Guarantees: the same seed always gives the same
// deck and pool; seed 0 allows every skill.
#pragma once

#include "Base/Rtl/Array.h"
#include "Game/Const/Const.h"

#include <cstdint>

constexpr unsigned SEALED_DECK_ALL_PROFESSIONS = 11; // pool selector for all ten
constexpr unsigned SEALED_DECK_STANDARD_SIZE = 20;

// True for the maps that play with sealed decks (796, 823 to 836).
bool ConstSealedDeckIsMap(unsigned mapId);
// True for the second kind of sealed-deck map (721 to 725).
bool ConstSealedDeckIsMap2(unsigned mapId);
// Whether a skill belongs to the deck of a seed and profession (its elite part when
// elite is set).
bool ConstSealedDeckBuild(uint32_t skill, uint32_t seed, unsigned profession, bool elite);
// Appends the deck's skills of one profession (selector 1..10) or of all ten
// (SEALED_DECK_ALL_PROFESSIONS) to out: fixed skills, main picks, then elite picks
// unless noElite. A size of 20 takes the standard pick counts; any other size
// splits into size / 4 elite picks and the rest main picks less the fixed skills.
void ConstSealedDeckBuildPool(TArray<uint32_t>* out, uint32_t seed, unsigned size, unsigned selector, bool noElite);

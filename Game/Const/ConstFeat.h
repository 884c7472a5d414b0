// ConstFeat: the feat boards and the feat texts found by key.
//
// s_featData holds one row per board; the start-up index (ConstFeatInitIndex, from
// the game's start-up table) orders the boards by their figure. The key table is
// sorted by key and walked with ConstFeatFindByKey.
#pragma once

#include "Game/Const/Const.h"

#include <cstdint>

constexpr unsigned FEATS = 13;
constexpr unsigned FEAT_KEYS = 209;

struct ConstFeatData {
    uint32_t featId; // equals the row
    uint32_t figure;
    uint32_t text; // the board's description string id
    uint32_t figure2;
};
static_assert(sizeof(ConstFeatData) == 16);

struct ConstFeatKeyRow {
    uint32_t key;
    uint32_t text[4]; // string ids
};
static_assert(sizeof(ConstFeatKeyRow) == 20);

const ConstFeatData* ConstFeatGet(unsigned index);
// The rows of a key one by one: start with *position = 0; null when there are no more.
const ConstFeatKeyRow* ConstFeatFindByKey(uint32_t key, unsigned* position);
// The feat rows ordered by figure, ascending: position 0 to FEATS - 1.
const ConstFeatData* ConstFeatGetByFigure(unsigned position);
// Start-up: builds the figure index.
void ConstFeatInitIndex();

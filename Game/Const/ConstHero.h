// ConstHero and ConstTitle: the hero list and the title list of the account.
//
// Rows are read-only and indexed by hero or title id (each row holds its own id).
// Hero 0 is none.
#pragma once

#include "Game/Const/Const.h"

#include <cstdint>

constexpr unsigned HEROES = 38;
constexpr unsigned TITLES = 48;

struct ConstHeroClientData {
    uint32_t heroId; // equals the row
    uint32_t figure;
    uint32_t fileId;  // archive file id
    uint32_t text[3]; // string ids
};
static_assert(sizeof(ConstHeroClientData) == 24);

struct ConstTitleClientData {
    uint32_t titleId; // equals the row
    uint32_t text;    // string id
};
static_assert(sizeof(ConstTitleClientData) == 8);

const ConstHeroClientData* ConstHeroGetClientData(unsigned index);
const ConstTitleClientData* ConstTitleGetClientData(unsigned index);

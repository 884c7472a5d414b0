// ConstCostumeContent: PLACEHOLDER costume item numbers, generated.
//
// The kind word of every set (44) is real; the item numbers are game content this
// client does not carry. These are distinct per set, slot and profession. Replace
// this file with the game's content data (literal tables of the same types and
// names). Included by ConstCostume.cpp only.
#pragma once

#include "Game/Const/Programmer/ConstCostume.h"

namespace ConstContent {

struct CostumeBody {
    uint32_t kind;
    uint32_t item[COSTUME_PROFESSIONS][COSTUME_BODY_SLOTS]; // professions 1..10
};
struct CostumeHat {
    uint32_t kind;
    uint32_t item[COSTUME_PROFESSIONS];
};
struct CostumeTables {
    CostumeBody body[COSTUME_BODY_COUNT];
    CostumeHat hat[COSTUME_HAT_COUNT];
};

constexpr CostumeTables MakeCostumeTables() {
    CostumeTables t{};
    for (uint32_t s = 0; s < COSTUME_BODY_COUNT; ++s) {
        t.body[s].kind = 44;
        for (uint32_t p = 0; p < COSTUME_PROFESSIONS; ++p)
            for (uint32_t slot = 0; slot < COSTUME_BODY_SLOTS; ++slot)
                t.body[s].item[p][slot] = 30000 + s * 100 + p * 10 + slot;
    }
    for (uint32_t s = 0; s < COSTUME_HAT_COUNT; ++s) {
        t.hat[s].kind = 44;
        for (uint32_t p = 0; p < COSTUME_PROFESSIONS; ++p)
            t.hat[s].item[p] = 40000 + s * 100 + p;
    }
    return t;
}

} // namespace ConstContent

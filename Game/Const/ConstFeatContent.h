// ConstFeatContent: PLACEHOLDER feat key rows, generated.
//
// The key table is game content this client does not carry: 209 rows sorted by key
// (keys come in runs of one to three rows so the walk has runs to follow). Replace
// this file with the game's content data (a literal s_featKey table of the same
// type). Included by ConstFeat.cpp only.
#pragma once

#include "Game/Const/ConstFeat.h"

namespace ConstContent {

struct FeatKeyTable {
    ConstFeatKeyRow rows[FEAT_KEYS];
};

constexpr FeatKeyTable MakeFeatKeyTable() {
    FeatKeyTable t{};
    uint32_t key = 100;
    for (uint32_t i = 0; i < FEAT_KEYS; ++i) {
        if (i % 3 != 1)
            key += 7; // runs of two rows and of one row
        t.rows[i].key = key;
        for (uint32_t k = 0; k < 4; ++k)
            t.rows[i].text[k] = 80000 + 4 * i + k;
    }
    return t;
}

} // namespace ConstContent

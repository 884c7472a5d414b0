// ConstStoreContent: PLACEHOLDER store rows, generated.
//
// Only the category byte of each row, the shared image file and the language variants
// are real: the category lists of the store pages fix the categories, and the five runs
// of six rows that sell one product (their product ids) are its six language variants.
// Texts, limits, kinds and the other image files are placeholders (every limit at least
// 1, so that every row can be bought); replace this file with the game's content data (a
// literal s_store table of the same type). Included by ConstStore.cpp only.
#pragma once

#include "Game/Const/ConstStore.h"

namespace ConstContent {

// Rows of category 0; every other row is category 1.
constexpr unsigned s_storeCategory0[] = {33, 1,  2,  3,  4,  5,  6, 7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                         18, 43, 65, 64, 66, 36, 0, 48, 47, 46, 45, 44, 67, 31, 32, 63, 34, 35};

// The first rows of the runs of six language variants (1..6 in row order).
constexpr unsigned s_storeVariantRuns[] = {0, 7, 31, 37, 43};

struct StoreTable {
    ConstStoreRow rows[STORE_ROWS];
};

constexpr StoreTable MakeStoreTable() {
    StoreTable t{};
    for (uint32_t i = 0; i < STORE_ROWS; ++i) {
        ConstStoreRow& r = t.rows[i];
        uint32_t category = 1;
        for (unsigned row : s_storeCategory0)
            if (row == i)
                category = 0;
        uint32_t variant = 0;
        for (unsigned first : s_storeVariantRuns)
            if (i >= first && i < first + 6)
                variant = i - first + 1;
        r.rowId = i;
        r.category = uint8_t(category);
        r.maxQuantity = uint8_t(1 + i % 7);
        r.variant = variant;
        r.nameText = 90000 + 4 * i;
        r.shortText = 90001 + 4 * i;
        r.kind = i % 4;
        r.descText = 90003 + 4 * i;
        r.file[0] = 350000 + i;
        r.file[1] = 0;
        r.file[2] = 350602;
        r.file[3] = 0;
    }
    return t;
}

} // namespace ConstContent

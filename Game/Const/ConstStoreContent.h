// ConstStoreContent: PLACEHOLDER store rows, generated.
//
// Only the category byte of each row and the shared image file are real: the
// category lists of the store pages fix them. Texts, figures and the other image
// files are placeholders; replace this file with the game's content data (a literal
// s_store table of the same type). Included by ConstStore.cpp only.
#pragma once

#include "Game/Const/ConstStore.h"

namespace ConstContent {

// Rows of category 0; every other row is category 1.
constexpr unsigned s_storeCategory0[] = {33, 1,  2,  3,  4,  5,  6, 7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                         18, 43, 65, 64, 66, 36, 0, 48, 47, 46, 45, 44, 67, 31, 32, 63, 34, 35};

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
        r.rowId = i;
        r.category = uint8_t(category);
        r.figure = uint8_t(i % 7);
        r.text[0] = 90000 + 4 * i;
        r.text[1] = 90001 + 4 * i;
        r.text[2] = 90002 + 4 * i;
        r.figure2 = i % 4;
        r.text4 = 90003 + 4 * i;
        r.file[0] = 350000 + i;
        r.file[1] = 0;
        r.file[2] = 350602;
        r.file4 = 0;
    }
    return t;
}

} // namespace ConstContent

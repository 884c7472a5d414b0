// ConstStore: the in-game store's item rows and their categories.
//
// Rows are read-only. The categories are built once at start-up
// (ConstStoreInitCategories, from the game's start-up table) by sorting the rows by
// their category byte; the order of rows within a category is the sort's and is
// what the store pages show.
#pragma once

#include "Game/Const/Const.h"

#include <cstdint>

constexpr unsigned STORE_ROWS = 100;

// 44 bytes: the category and the purchase limit share the packed word.
struct ConstStoreRow {
    uint32_t rowId;      // the store item: equals the row
    uint8_t category;    // 0 or 1
    uint8_t maxQuantity; // the most units an account may buy
    uint8_t unused6, unused7;
    uint32_t variant;   // 0: every language; 1..6: one language's (ConstStoreGetPageColumns)
    uint32_t nameText;  // string id
    uint32_t shortText; // string id
    uint32_t kind;      // 0..3: the details page's layout
    uint32_t descText;  // string id
    uint32_t file[4];   // archive file ids of art, 0 = none; the first the tile's, the last the details'
};
static_assert(sizeof(ConstStoreRow) == 44);

// The rows of one category: [first, end) of the sorted row pointers.
struct ConstStoreCategory {
    const ConstStoreRow* const* first;
    const ConstStoreRow* const* end;
};

const ConstStoreRow* ConstStoreGet(unsigned index);
const ConstStoreCategory* ConstStoreGetCategory(unsigned category);
// Columns of a store page: 1 unless the page kind is 2, then by item kind.
unsigned ConstStoreGetPageColumns(unsigned pageKind, unsigned itemKind);
// Start-up: sorts the rows by category and cuts the runs.
void ConstStoreInitCategories();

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

// 44 bytes: the category and the first figure share the packed word.
struct ConstStoreRow {
    uint32_t rowId;   // equals the row
    uint8_t category; // 0 or 1
    uint8_t figure;   // 0..6
    uint8_t unused6, unused7;
    uint32_t text[3]; // string ids
    uint32_t figure2; // 0..3
    uint32_t text4;   // string id
    uint32_t file[3]; // archive file ids; the second is 0 in most rows
    uint32_t file4;   // archive file id or 0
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

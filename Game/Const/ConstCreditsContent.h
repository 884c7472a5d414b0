// ConstCreditsContent: PLACEHOLDER credits rows, generated.
//
// Real: the row count and the chapter of each row (41 rows of chapter 2, 85 of chapter 3,
// 83 of chapter 4, none of chapters 1 and 5), and the shape of chapter 2's first row (a
// title, a subtitle, no list text, a column text). The text ids are generated: each row
// takes four consecutive ids from CREDITS_TEXT_BASE, and a generated pattern leaves some
// of them out. Replace this file with the game's content data (a table of the same name
// and length). Included by ConstCredits.cpp only.
#pragma once

#include "Game/Const/ConstCredits.h"

namespace ConstContent {

constexpr uint32_t CREDITS_TEXT_BASE = 120000;
constexpr unsigned CREDITS_CHAPTER2 = 41, CREDITS_CHAPTER3 = 85, CREDITS_CHAPTER4 = 83;
static_assert(CREDITS_CHAPTER2 + CREDITS_CHAPTER3 + CREDITS_CHAPTER4 == CONST_CREDITS_ROWS);

struct CreditsTable {
    CreditsCategory rows[CONST_CREDITS_ROWS];
};

constexpr CreditsTable MakeCreditsTable() {
    CreditsTable table = {};
    for (unsigned i = 0; i < CONST_CREDITS_ROWS; ++i) {
        CreditsCategory& row = table.rows[i];
        row.chapter = i < CREDITS_CHAPTER2 ? 2 : i < CREDITS_CHAPTER2 + CREDITS_CHAPTER3 ? 3 : 4;
        const uint32_t id = CREDITS_TEXT_BASE + 4 * i;
        row.title = i % 3 == 0 ? id : TEXT_STRING_NONE;
        row.subtitle = i % 6 == 0 ? id + 1 : TEXT_STRING_NONE;
        row.listText = i % 2 == 1 ? id + 2 : TEXT_STRING_NONE;
        row.columnText = i % 4 != 3 ? id + 3 : TEXT_STRING_NONE;
    }
    return table;
}

} // namespace ConstContent

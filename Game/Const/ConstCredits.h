// ConstCredits: the credits table, one row per category of names, sorted by chapter.
//
// The credits window walks one chapter's rows with ConstCreditsGetNext until it answers
// null; the walk never leaves the table, whatever index or chapter it is given.
#pragma once

#include "Game/Const/Const.h"

#include <cstdint>

constexpr unsigned CONST_CREDITS_ROWS = 209;

// One category: texts are string ids, TEXT_STRING_NONE when absent.
struct CreditsCategory {
    uint32_t chapter;
    uint32_t title;
    uint32_t subtitle;
    uint32_t listText;   // the single-column names
    uint32_t columnText; // the two-column names
};
static_assert(sizeof(CreditsCategory) == 20);

// The chapter's next row, or null. An index of 0 first moves to the chapter's first row
// (a binary search); a row is answered while its chapter matches, and *index moves past
// it. Call again with the same index for the following row.
const CreditsCategory* ConstCreditsGetNext(uint32_t chapter, unsigned* index);
// The row at an index, null from CONST_CREDITS_ROWS.
const CreditsCategory* ConstCreditsGetRow(unsigned index);

// ConstCredits: the credits rows by chapter.
#include "Game/Const/ConstCredits.h"

#include "Game/Const/ConstCreditsContent.h"
#include "Game/Const/ConstLocal.h"

namespace {

// Holds the credits rows in one compile-time table and lets a caller step through a chapter with
// an index it owns. The first call finds the chapter by binary search; later calls just advance
// the index. That works because rows of one chapter are adjacent, which the sort check below
// enforces at build time.
constexpr ConstContent::CreditsTable s_credits = ConstContent::MakeCreditsTable();

constexpr bool SortedByChapter() {
    for (unsigned i = 1; i < CONST_CREDITS_ROWS; ++i)
        if (s_credits.rows[i - 1].chapter > s_credits.rows[i].chapter)
            return false;
    return true;
}
static_assert(SortedByChapter(), "the walk by chapter searches a sorted table");

// The first row whose chapter is not below the given one (CONST_CREDITS_ROWS when none).
unsigned LowerBound(uint32_t chapter) {
    unsigned low = 0, high = CONST_CREDITS_ROWS;
    while (low < high) {
        const unsigned mid = low + (high - low) / 2;
        if (s_credits.rows[mid].chapter < chapter)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

} // namespace

const CreditsCategory* ConstCreditsGetNext(uint32_t chapter, unsigned* index) {
    if (!index)
        return nullptr;
    // Chapter 3 starts at row 41; a chapter above the last gives CONST_CREDITS_ROWS.
    if (*index == 0)
        *index = LowerBound(chapter);
    // The bound is tested first, so the row is not read past the table.
    if (*index >= CONST_CREDITS_ROWS || s_credits.rows[*index].chapter != chapter)
        return nullptr;
    return &s_credits.rows[(*index)++];
}

const CreditsCategory* ConstCreditsGetRow(unsigned index) {
    return index < CONST_CREDITS_ROWS ? &s_credits.rows[index] : nullptr;
}

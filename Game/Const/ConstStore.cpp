// ConstStore: store rows, their categories in the start-up sort's order, and the
// column count of a store page.
#include "Game/Const/ConstStore.h"

#include "Game/Const/ConstLocal.h"
#include "Game/Const/ConstStoreContent.h"

namespace {

// Serves store rows by index and by category, and gives the column count of a page.
// ConstStoreInitCategories must run first for categories: it sorts row pointers and records each
// run of equal category, and until then s_categories is 0 and ConstStoreGetCategory returns null.
constexpr ConstContent::StoreTable s_storeTable = ConstContent::MakeStoreTable();
constexpr const ConstStoreRow (&s_store)[STORE_ROWS] = s_storeTable.rows;

// Built at start-up: the rows ordered by category and one record per run.
const ConstStoreRow* s_sorted[STORE_ROWS];
// Sized for the worst case, in which each row has a category of its own.
ConstStoreCategory s_category[STORE_ROWS];
unsigned s_categories;

uint32_t StoreCategoryKey(const void* row) {
    return ((const ConstStoreRow*)row)->category;
}

} // namespace

const ConstStoreRow* ConstStoreGet(unsigned index) {
    ASSERT(index < arrsize(s_store));
    return index < arrsize(s_store) ? &s_store[index] : nullptr;
}

// The argument numbers the runs in ascending order; it equals a row's category value only while
// those values start at 0 without gaps.
const ConstStoreCategory* ConstStoreGetCategory(unsigned category) {
    ASSERT(category < s_categories);
    return category < s_categories ? &s_category[category] : nullptr;
}

unsigned ConstStoreGetPageColumns(unsigned pageKind, unsigned itemKind) {
    if (pageKind != 2)
        return 1;
    switch (itemKind) {
        case 2:
            return 3;
        case 3:
            return 5;
        case 4:
            return 4;
        case 5:
            return 6;
        default:
            return 2;
    }
}

void ConstStoreInitCategories() {
    for (unsigned i = 0; i < STORE_ROWS; ++i)
        s_sorted[i] = &s_store[i];
    ConstSortRows((const void**)s_sorted, STORE_ROWS, StoreCategoryKey);
    s_categories = 0;
    for (unsigned i = 0; i < STORE_ROWS;) {
        unsigned run = i + 1;
        while (run < STORE_ROWS && StoreCategoryKey(s_sorted[run]) == StoreCategoryKey(s_sorted[i]))
            ++run;
        // Stores the run's start and one past its end: sorted categories 0, 0, 1 give ranges 0 to
        // 2 and 2 to 3.
        s_category[s_categories++] = {&s_sorted[i], &s_sorted[0] + run};
        i = run;
    }
}

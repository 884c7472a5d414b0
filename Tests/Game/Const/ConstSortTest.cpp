// The start-up indexes: store categories and feat boards in the order of the
// start-up sort (ties included), and the sort itself on hard inputs.
#include "Game/Const/ConstFeat.h"
#include "Game/Const/ConstLocal.h"
#include "Game/Const/ConstStore.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <random>
#include <vector>

namespace ConstSortTestLocal {

namespace {

// Checks the sorted pointer indexes over the constant tables, then the sort on its own. A store
// category is a half-open range of row pointers, so the helper below walks from first to end and
// returns the row ids in index order for comparison with a written-out list. Feat boards are read
// by position and feat keys through a cursor that the lookup advances. The last test sorts
// pointers to plain integers and compares the keys with what std::sort gives.
std::vector<unsigned> CategoryRows(unsigned category) {
    std::vector<unsigned> rows;
    const ConstStoreCategory* c = ConstStoreGetCategory(category);
    for (const ConstStoreRow* const* row = c->first; row != c->end; ++row) {
        EXPECT_EQ((*row)->category, category);
        rows.push_back((*row)->rowId);
    }
    return rows;
}

// Both ends are included: Range(51, 62) gives 12 ids.
std::vector<unsigned> Range(unsigned first, unsigned last) {
    std::vector<unsigned> out;
    for (unsigned i = first; i <= last; ++i)
        out.push_back(i);
    return out;
}

TEST(ConstStore, CategoriesKeepTheStartupSortOrder) {
    std::vector<unsigned> category0 = {33, 1,  2,  3,  4,  5,  6, 7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                       18, 43, 65, 64, 66, 36, 0, 48, 47, 46, 45, 44, 67, 31, 32, 63, 34, 35};
    // With the appended runs this makes 15 + 12 + 5 + 32 = 64 rows, the length checked below. The
    // 36 rows of category 0 and these 64 name each id from 0 to 99 once.
    std::vector<unsigned> category1 = {29, 30, 38, 39, 40, 41, 21, 28, 27, 26, 25, 24, 37, 49, 23};
    for (unsigned row : Range(51, 62))
        category1.push_back(row);
    for (unsigned row : {22, 42, 20, 19, 50})
        category1.push_back(row);
    for (unsigned row : Range(68, 99))
        category1.push_back(row);
    EXPECT_EQ(CategoryRows(0), category0);
    EXPECT_EQ(CategoryRows(1), category1);
    const ConstStoreCategory* c1 = ConstStoreGetCategory(1);
    EXPECT_EQ(c1->end - c1->first, 64);
    EXPECT_EQ((*c1->first)->rowId, 29u);
}

TEST(ConstStore, RowsShareTheirCommonImage) {
    for (unsigned row = 0; row < STORE_ROWS; ++row) {
        EXPECT_EQ(ConstStoreGet(row)->rowId, row);
        EXPECT_EQ(ConstStoreGet(row)->file[2], 350602u);
    }
}

// Under page 2 the item picks the width, and an item as far out as 99 still gets 2 columns. The
// other pages tried give 1.
TEST(ConstStore, PageColumnsDependOnPageKindTwoOnly) {
    struct Case {
        unsigned page, item, columns;
    } cases[] = {
        {0, 2, 1}, {1, 5, 1}, {3, 3, 1}, {2, 0, 2}, {2, 1, 2},  {2, 2, 3},
        {2, 3, 5}, {2, 4, 4}, {2, 5, 6}, {2, 6, 2}, {2, 99, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConstStoreGetPageColumns(c.page, c.item), c.columns) << c.page << " " << c.item;
}

TEST(ConstFeat, BoardsByFigureKeepTheSortOrderOfTies) {
    // Boards 9 and 10 tie at 467; the sort leaves 10 first.
    const unsigned expected[] = {0, 11, 2, 4, 1, 3, 5, 10, 9, 6, 7, 8, 12};
    for (unsigned position = 0; position < FEATS; ++position)
        EXPECT_EQ(ConstFeatGetByFigure(position)->featId, expected[position]) << position;
    EXPECT_EQ(ConstFeatGet(9)->figure, 467u);
    EXPECT_EQ(ConstFeatGet(12)->text, 97484u);
    EXPECT_EQ(ConstFeatGet(0)->text, TEXT_STRING_NONE);
}

TEST(ConstFeat, FindByKeyWalksOneKeyAndStops) {
    // Collect the key runs through the walk itself and check that every row is
    // reached exactly once and only under its own key.
    unsigned reached = 0;
    uint32_t previousKey = 0;
    for (uint32_t key = 0; key < 2000; ++key) {
        // The cursor starts at 0 for each key; the lookup moves it on, and its null result ends
        // the run.
        unsigned position = 0;
        unsigned run = 0;
        while (const ConstFeatKeyRow* row = ConstFeatFindByKey(key, &position)) {
            EXPECT_EQ(row->key, key);
            // previousKey changes only after a run has ended, so several rows of one key pass. As
            // it starts at 0, a row under key 0 would fail here.
            EXPECT_GT(key, previousKey);
            ++run;
        }
        if (run) {
            previousKey = key;
            reached += run;
        }
    }
    EXPECT_EQ(reached, FEAT_KEYS);
    unsigned position = FEAT_KEYS;
    EXPECT_EQ(ConstFeatFindByKey(0, &position), nullptr);
}

// The sort on the inputs that break naive quicksorts: it must order every one and
// never outgrow its stack of pending ranges.
TEST(ConstSort, OrdersHardInputsWithinItsStack) {
    // The fixed seed gives the same inputs on each run.
    std::mt19937 rng(7);
    std::vector<std::vector<uint32_t>> inputs;
    std::vector<uint32_t> v(5000);
    for (unsigned i = 0; i < v.size(); ++i)
        v[i] = i;
    inputs.push_back(v); // ascending
    std::reverse(v.begin(), v.end());
    inputs.push_back(v);                              // descending
    inputs.push_back(std::vector<uint32_t>(5000, 9)); // all equal
    for (uint32_t& x : v)
        x = rng() % 7;
    inputs.push_back(v); // few distinct keys
    for (uint32_t& x : v)
        x = rng();
    inputs.push_back(v);
    inputs.push_back({5, 1});
    inputs.push_back({1});
    for (const std::vector<uint32_t>& keys : inputs) {
        // The sort moves pointers, not integers, so keys must stay unchanged until the sorted
        // values are read back.
        std::vector<const void*> rows;
        for (const uint32_t& k : keys)
            rows.push_back(&k);
        AssertCapture capture;
        ConstSortRows(rows.data(), (unsigned)rows.size(), [](const void* r) { return *(const uint32_t*)r; });
        EXPECT_TRUE(capture.Reports().empty());
        std::vector<uint32_t> sorted;
        for (const void* r : rows)
            sorted.push_back(*(const uint32_t*)r);
        std::vector<uint32_t> expected = keys;
        std::sort(expected.begin(), expected.end());
        // Only key values are compared, so the order of equal keys is not checked here.
        EXPECT_EQ(sorted, expected);
    }
}

} // namespace

} // namespace ConstSortTestLocal

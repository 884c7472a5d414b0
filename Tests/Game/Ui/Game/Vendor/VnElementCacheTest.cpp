// The element cache over made-up items: stacks walk smallest first with equal sizes in
// arrival order, the cursor past the end, what is not cached (other kinds, no element),
// updates that re-sort and adjust the total, removed nodes reused, the scan of the
// player's containers at creation, and the guards on our own order of calls.
#include "Tests/Game/Ui/Game/Vendor/VnTestItems.h"

#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace VnElementCacheTestLocal {

constexpr uint32_t FIRE = 3, WATER = 4;

// The cache functions take no handle, so all tests work on one shared cache. It is reset on both
// sides of each test, because Create asserts that no table exists yet.
class VnElementCacheTest : public ::testing::Test {
protected:
    void SetUp() override { VnElementCacheTestReset(); }
    void TearDown() override { VnElementCacheTestReset(); }
    // Writes only the made-up item record. The cache learns of it through a later add, update or
    // creation scan, so a quantity changed here stays unseen until then.
    static void Material(uint32_t id, uint32_t element, uint32_t quantity) {
        VnTestItems::s_items[id] = {VN_ITEM_KIND_MATERIAL, element, quantity};
    }
    // The cursor starts at 0 and each call moves it on, until the call that returns the last item
    // sets it to -1. The check comes before the call, so an empty element still makes one call and
    // yields {0}. The guard of 100 ends the loop if a broken list never reaches its end.
    static std::vector<uint32_t> Walk(uint32_t element) {
        std::vector<uint32_t> ids;
        int32_t cursor = 0;
        for (int guard = 0; guard < 100 && cursor != -1; ++guard)
            ids.push_back(VnElementCacheNextItem(element, &cursor));
        return ids;
    }
    VnTestItems m_items;
};

// Items 10 and 12 tie at 5 and 10 was added first, so the walk is 11, 10, 12. The total is 5 + 2 +
// 5 = 12.
TEST_F(VnElementCacheTest, StacksWalkSmallestFirstAndEqualSizesInArrivalOrder) {
    Material(10, FIRE, 5);
    Material(11, FIRE, 2);
    Material(12, FIRE, 5);
    VnElementCacheCreate();
    for (uint32_t id : {10u, 11u, 12u})
        VnElementCacheAddItem(id);
    EXPECT_EQ(Walk(FIRE), (std::vector<uint32_t>{11, 10, 12}));
    EXPECT_EQ(VnElementCacheGetTotal(FIRE), 12u);
    EXPECT_EQ(VnElementCacheGetTotal(WATER), 0u);
    EXPECT_EQ(Walk(WATER), (std::vector<uint32_t>{0})) << "an empty element ends at once";
}

TEST_F(VnElementCacheTest, PastTheEndTheCursorStaysAndAnswersNothing) {
    Material(10, FIRE, 1);
    VnElementCacheCreate();
    VnElementCacheAddItem(10);
    int32_t cursor = 0;
    EXPECT_EQ(VnElementCacheNextItem(FIRE, &cursor), 10u);
    // The -1 arrives together with the last item, not one call later, which is why a walk over a
    // filled list has no trailing 0.
    EXPECT_EQ(cursor, -1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(VnElementCacheNextItem(FIRE, &cursor), 0u);
        EXPECT_EQ(cursor, -1);
    }
}

TEST_F(VnElementCacheTest, OnlyMaterialsWithAnElementAreCached) {
    const struct {
        const char* what;
        uint32_t kind, element;
        // Expected outcome for the total, the update and the removal alike. Elements 40 and 41
        // stand on either side of the limit.
        bool cached;
    } cases[] = {
        {"a material of element 0", VN_ITEM_KIND_MATERIAL, 0, true},
        {"a material of element 40", VN_ITEM_KIND_MATERIAL, 40, true},
        {"a material without element (41)", VN_ITEM_KIND_MATERIAL, 41, false},
        {"a material of element 200", VN_ITEM_KIND_MATERIAL, 200, false},
        {"a weapon", 10, FIRE, false},
        {"an unknown item", 0xFF, FIRE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row creates its own cache, and a second Create without this reset would trip the
        // assertion on an existing table.
        VnElementCacheTestReset();
        VnTestItems::s_items[20] = {c.kind, c.element, 7};
        VnElementCacheCreate();
        VnElementCacheAddItem(20);
        // GetTotal asserts on an element outside the range, so for 41 and 200 only the update and
        // removal results below show that nothing was cached.
        if (c.element < VN_ELEMENTS) {
            EXPECT_EQ(VnElementCacheGetTotal(c.element), c.cached ? 7u : 0u);
        }
        // An update with an unchanged quantity returns false even for a cached item, so the
        // quantity has to move from 7 to 9 for the result to tell cached from not cached.
        VnTestItems::s_items[20].quantity = 9;
        EXPECT_EQ(VnElementCacheUpdateItem(20), c.cached);
        EXPECT_EQ(VnElementCacheRemoveItem(20), c.cached);
    }
}

TEST_F(VnElementCacheTest, AnUpdateReSortsAndAdjustsTheTotal) {
    Material(10, FIRE, 2);
    Material(11, FIRE, 4);
    Material(12, FIRE, 6);
    VnElementCacheCreate();
    for (uint32_t id : {10u, 11u, 12u})
        VnElementCacheAddItem(id);
    EXPECT_FALSE(VnElementCacheUpdateItem(11)) << "same quantity: nothing to do";
    // Item 10 goes from the head to the end: the sizes become 4, 6, 9 and the total 12 - 2 + 9 =
    // 19.
    VnTestItems::s_items[10].quantity = 9;
    EXPECT_TRUE(VnElementCacheUpdateItem(10));
    EXPECT_EQ(Walk(FIRE), (std::vector<uint32_t>{11, 12, 10}));
    EXPECT_EQ(VnElementCacheGetTotal(FIRE), 19u);
    // Now a move towards the front: item 12 drops from 6 to 1 and passes item 11, and the total
    // becomes 19 - 6 + 1 = 14.
    VnTestItems::s_items[12].quantity = 1;
    EXPECT_TRUE(VnElementCacheUpdateItem(12));
    EXPECT_EQ(Walk(FIRE), (std::vector<uint32_t>{12, 11, 10}));
    EXPECT_EQ(VnElementCacheGetTotal(FIRE), 14u);
    // Item 13 has a valid record but was never added. An update must not insert it.
    Material(13, FIRE, 3);
    EXPECT_FALSE(VnElementCacheUpdateItem(13)) << "an item never added";
}

TEST_F(VnElementCacheTest, ARemovedNodeIsReusedByTheNextAdd) {
    Material(10, FIRE, 2);
    Material(11, WATER, 4);
    // A quantity of 1 sorts item 12 ahead of item 11 with 4, so it becomes the head of the water
    // list once added.
    Material(12, WATER, 1);
    VnElementCacheCreate();
    VnElementCacheAddItem(10);
    VnElementCacheAddItem(11);
    int32_t cursor = 0;
    ASSERT_EQ(VnElementCacheNextItem(FIRE, &cursor), 10u);
    EXPECT_TRUE(VnElementCacheRemoveItem(10));
    EXPECT_FALSE(VnElementCacheRemoveItem(10)) << "no longer cached";
    EXPECT_EQ(VnElementCacheGetTotal(FIRE), 0u);
    VnElementCacheAddItem(12);
    // The freed node (the first one handed out, index 1) heads the water list now: a
    // cursor taken from the head steps from it to item 11's node (index 2).
    cursor = 0;
    EXPECT_EQ(VnElementCacheNextItem(WATER, &cursor), 12u);
    EXPECT_EQ(cursor, 2) << "item 12 took node 1 back, so its next is item 11's node 2";
    EXPECT_EQ(VnElementCacheNextItem(WATER, &cursor), 11u);
    EXPECT_EQ(Walk(FIRE), (std::vector<uint32_t>{0}));
}

TEST_F(VnElementCacheTest, CreationScansThePlayersContainerItems) {
    Material(10, FIRE, 5);
    // The weapon adds nothing to the fire total, yet it still uses up one of the places the scan
    // takes.
    VnTestItems::s_items[11] = {10, FIRE, 5}; // a weapon
    Material(12, WATER, 3);
    VnTestItems::s_container = {10, 11, 12};
    for (uint32_t id = 100; id < 200; ++id) { // more than the scan takes
        Material(id, 7, 1);
        VnTestItems::s_container.push_back(id);
    }
    VnElementCacheCreate();
    EXPECT_EQ(VnElementCacheGetTotal(FIRE), 5u);
    EXPECT_EQ(VnElementCacheGetTotal(WATER), 3u);
    // The scan stops at 89 container entries. Items 10, 11 and 12 take three of them, which leaves
    // 86 for the items of element 7, each with quantity 1.
    EXPECT_EQ(VnElementCacheGetTotal(7), VN_ELEMENT_CACHE_SCAN - 3) << "the first 89 container items only";
    // Destroy has to come first, since Create asserts that no table is alive.
    VnElementCacheDestroy();
    VnElementCacheCreate(); // a later crafter page builds it anew
    // Still 5 and not 10: the second creation starts from empty totals.
    EXPECT_EQ(VnElementCacheGetTotal(FIRE), 5u);
}

using VnElementCacheDeathTest = VnElementCacheTest;

// The first four calls must run before Create, while there is no table. The last two need a live
// one: a second Create, and an element one past the last valid index.
TEST_F(VnElementCacheDeathTest, CallsOutsideTheCachesLifeAreOurOwnFaults) {
    int32_t cursor = 0;
    EXPECT_ASSERT_DEATH(VnElementCacheGetTotal(FIRE), "s_elementTable");
    EXPECT_ASSERT_DEATH(VnElementCacheNextItem(FIRE, &cursor), "s_elementTable");
    EXPECT_ASSERT_DEATH(VnElementCacheAddItem(10), "s_elementTable");
    EXPECT_ASSERT_DEATH(VnElementCacheDestroy(), "s_elementTable");
    VnElementCacheCreate();
    EXPECT_ASSERT_DEATH(VnElementCacheCreate(), "!s_elementTable");
    EXPECT_ASSERT_DEATH(VnElementCacheGetTotal(VN_ELEMENTS), "element < VN_ELEMENTS");
}

} // namespace VnElementCacheTestLocal

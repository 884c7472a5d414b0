// Id sets: the slot-count rule, direct inserts versus rebuilds at two-thirds load,
// duplicates, ids that collide in their home slot, and clearing.
#include "Base/Services/IdCache.h"
#include "Tests/Support/TestSupport.h"

namespace IdCacheTestLocal {

namespace {

TEST(IdCache, InitSizesOnlyAnEmptySet) {
    IdCache set;
    IdCacheInit(&set, 5);
    EXPECT_EQ(set.m_slots.Count(), 16u);
    EXPECT_EQ(set.m_mask, 15u);
    IdCacheInit(&set, 4);
    EXPECT_EQ(set.m_slots.Count(), 8u);

    const uint32_t ids[] = {7};
    IdCacheAddList(&set, 1, ids);
    IdCacheInit(&set, 100);
    EXPECT_EQ(set.m_slots.Count(), 8u);
    EXPECT_TRUE(IdCacheContains(&set, 7));
}

TEST(IdCache, InsertsDirectlyBelowTwoThirdsAndRebuildsAtIt) {
    IdCache set;
    IdCacheInit(&set, 4);
    const uint32_t first[] = {3, 11, 19}; // all three share home slot 3 of 8
    IdCacheAddList(&set, 3, first);       // 9 < 16: direct
    EXPECT_EQ(set.m_slots.Count(), 8u);
    const uint32_t more[] = {4, 5, 6}; // 18 >= 16: rebuilt for 6 ids
    IdCacheAddList(&set, 3, more);
    EXPECT_EQ(set.m_slots.Count(), 16u);
    EXPECT_EQ(set.m_count, 6u);
    for (uint32_t id : {3u, 11u, 19u, 4u, 5u, 6u})
        EXPECT_TRUE(IdCacheContains(&set, id)) << id;
    for (uint32_t id : {0u, 1u, 27u, 35u})
        EXPECT_FALSE(IdCacheContains(&set, id)) << id;
}

TEST(IdCache, DuplicatesAreHeldOnceAndZeroIsNeverAnId) {
    IdCache set;
    const uint32_t ids[] = {9, 9, 0, 9, 12, 12};
    IdCacheAddList(&set, 6, ids); // never initialised: rebuilt at once
    EXPECT_EQ(set.m_count, 2u);
    EXPECT_FALSE(IdCacheContains(&set, 0));
    IdCacheAddList(&set, 2, ids);
    EXPECT_EQ(set.m_count, 2u);
    EXPECT_TRUE(IdCacheContains(&set, 9));
    EXPECT_TRUE(IdCacheContains(&set, 12));
}

TEST(IdCache, ManyAddsKeepEveryIdFindable) {
    IdCache set;
    for (uint32_t id = 1; id <= 300; ++id) {
        uint32_t one = id * 64; // all in home slot 0 of a small table
        IdCacheAddList(&set, 1, &one);
    }
    EXPECT_EQ(set.m_count, 300u);
    EXPECT_LT(set.m_count * 3, set.m_slots.Count() * 2);
    for (uint32_t id = 1; id <= 300; ++id)
        EXPECT_TRUE(IdCacheContains(&set, id * 64)) << id;
}

TEST(IdCache, ClearedSetHoldsNothingAndKeepsItsSlots) {
    IdCache set;
    const uint32_t ids[] = {1, 2, 3, 0xFFFFFFFF};
    IdCacheAddList(&set, 4, ids);
    unsigned slots = set.m_slots.Count();
    IdCacheClear(&set);
    EXPECT_EQ(set.m_slots.Count(), slots);
    for (uint32_t id : ids)
        EXPECT_FALSE(IdCacheContains(&set, id));
    IdCacheAddList(&set, 1, ids);
    EXPECT_TRUE(IdCacheContains(&set, 1));
    EXPECT_FALSE(IdCacheContains(&set, 2));
}

} // namespace

} // namespace IdCacheTestLocal

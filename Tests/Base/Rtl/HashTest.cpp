// Hash table: growth by chain length, chain order after a resize, lookups, removal,
// the key hash.
#include "Base/Rtl/Hash.h"
#include "Tests/Support/TestSupport.h"

namespace HashTestLocal {

namespace {

// Checks a hash table that strings its elements together through a link inside each one, so the
// items stay owned by the test. An added element sits on two lists at once: the chain of its slot,
// chosen by the low bits of its hash, and a full list of the whole table. After a resize the
// chains take their order from the full list. A lookup needs the same hash the element was added
// with, so the tests pass matching plain numbers or key hashes at both ends.
struct Item {
    uint32_t key = 0;
    uint32_t key2 = 0;
    THashLink link;
};

constexpr int kLink = HASH_OFFSET(Item, link);

// Items whose hashes all land in slot `slot` of an 8-slot table but differ above.
std::vector<Item> SameSlotItems(unsigned n, uint32_t slot) {
    // Adding 8 * i leaves the low three bits alone: slot 3 gives keys 3, 11, 19, 27, 35. With 16
    // slots they split between 3 and 11.
    std::vector<Item> items(n);
    for (unsigned i = 0; i < n; ++i)
        items[i].key = slot + 8 * i;
    return items;
}

// Reads the slot array directly, so slot must be below the current slot count.
std::vector<Item*> Chain(const THashBase& table, unsigned slot) {
    std::vector<Item*> out;
    const TListBase& list = table.m_slotListArray[slot];
    for (void* e = list.Head(); e; e = list.Next(e))
        out.push_back((Item*)e);
    return out;
}

std::vector<Item*> FullList(const THash<Item>& table) {
    std::vector<Item*> out;
    for (Item* e = table.Head(); e; e = table.Next(e))
        out.push_back(e);
    return out;
}

} // namespace

TEST(HashKey, ZeroBytesGiveTheSeed) {
    EXPECT_EQ(0x325D1EAEu, HashKeyBytes(nullptr, 0));
    const uint32_t given[4] = {0x2EB3C21D, 0xA6F1D482, 0xBE24628F, 0x35699E30};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(given[i], g_hashKeyTable[i]);
}

TEST(HashKey, WordKeysHashTheirLittleEndianBytes) {
    const uint8_t dword[4] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(HashKeyBytes(dword, 4), HashKeyDword(0x12345678));
    const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(HashKeyBytes(eight, 8), HashKey8(0x0807060504030201ull));
    // One step by hand: h = seed + (T[seed >> 24] ^ T[b] ^ (seed >> 6)).
    uint32_t h = 0x325D1EAE;
    // The seed's top byte is 0x32, so the first table index is 50. The right side is worked out
    // from the old h before the sum is stored.
    h += g_hashKeyTable[h >> 24] ^ g_hashKeyTable[3] ^ (h >> 6);
    const uint8_t one = 3;
    EXPECT_EQ(h, HashKeyBytes(&one, 1));
}

TEST(HashKey, TableWordsAreDistinctAndMixed) {
    std::set<uint32_t> seen(g_hashKeyTable, g_hashKeyTable + 256);
    EXPECT_EQ(256u, seen.size());
    unsigned ones = 0;
    for (uint32_t w : g_hashKeyTable)
        ones += (unsigned)__builtin_popcount(w);
    // 256 words of 32 bits hold 8192 bits, so half is 4096, and 3840 to 4352 passes.
    EXPECT_NEAR(16.0 * 256, (double)ones, 256.0); // about half the bits set
}

TEST(HashAdd, GrowsOnlyWhenAChainReachesFour) {
    struct Case {
        unsigned inSlot; // elements already in slot 3 of an 8-slot table
        unsigned limit;
        unsigned slotsAfter;
    };
    const Case cases[] = {
        {3, 1024, 8},  // a chain of three does not grow the table
        {4, 1024, 16}, // a chain of four doubles it
        {4, 8, 8},     // the limit stops the doubling
        {4, 16, 16},
    };
    for (const Case& c : cases) {
        std::vector<Item> items = SameSlotItems(c.inSlot + 1, 3);
        THash<Item> table(kLink, c.limit);
        for (unsigned i = 0; i < c.inSlot; ++i)
            table.Add(&items[i], items[i].key);
        EXPECT_EQ(8u, table.SlotCount());
        // The length before the add decides: with three present the chain may reach four and the
        // table stays at 8, while finding four already there doubles it to 16 if the limit allows.
        table.Add(&items[c.inSlot], items[c.inSlot].key);
        EXPECT_EQ(c.slotsAfter, table.SlotCount()) << c.inSlot << " " << c.limit;
        EXPECT_EQ(c.slotsAfter - 1, table.m_slotMask);
        for (Item& it : items) // every element is still found after the doubling
            EXPECT_EQ(&it, table.Find<uint32_t>({it.key, it.key},
                                                [](const Item* e, const uint32_t& k) { return e->key == k; }));
    }
}

TEST(HashAdd, AtTheLimitChainsGrowWithoutDoubling) {
    THash<Item> table(kLink, 1024);
    // Starts at the limit, so no add can double the table. The hash 5 + 1024 * i keeps the low ten
    // bits at 5.
    HashSetSlotCount(&table, 1024);
    std::vector<Item> items(20);
    for (unsigned i = 0; i < items.size(); ++i) {
        items[i].key = i;
        table.Add(&items[i], 5 + 1024 * i); // all in slot 5
    }
    EXPECT_EQ(1024u, table.SlotCount());
    EXPECT_EQ(20u, Chain(table, 5).size());
}

TEST(HashAdd, DoublingKeepsEveryElementFindable) {
    std::vector<Item> items(2000);
    THash<Item> table(kLink);
    for (unsigned i = 0; i < items.size(); ++i) {
        items[i].key = i * 7919u;
        table.Add(&items[i], HashKeyDword(items[i].key));
    }
    EXPECT_GT(table.SlotCount(), 8u);
    EXPECT_LE(table.SlotCount(), 1024u);
    for (Item& it : items)
        EXPECT_EQ(&it, HashFindDword(&table, it.key));
    // The stored keys are multiples of 7919 and don't wrap, so 3 isn't among them.
    EXPECT_EQ(nullptr, HashFindDword(&table, 3));
}

TEST(HashSetSlotCount, ChainsFollowFullListOrder) {
    std::vector<Item> items(64);
    THash<Item> table(kLink, 8); // no automatic growth
    // The product wraps at 32 bits, which spreads the hashes over the slots; the odd factor keeps
    // them distinct.
    for (unsigned i = 0; i < items.size(); ++i)
        table.Add(&items[i], i * 2654435761u);
    // Reorder the full list, then resize: chains must follow the new order.
    for (unsigned i = 0; i < items.size(); i += 3)
        HashMoveInFullList(&table, &items[i], LIST_LINK_AFTER, nullptr);
    // An explicit resize goes past the limit of 8, which holds back growth during Add.
    HashSetSlotCount(&table, 32);
    std::vector<Item*> full = FullList(table);
    ASSERT_EQ(items.size(), full.size());
    std::map<Item*, size_t> position;
    for (size_t i = 0; i < full.size(); ++i)
        position[full[i]] = i;
    size_t total = 0;
    for (unsigned s = 0; s < 32; ++s) {
        std::vector<Item*> chain = Chain(table, s);
        total += chain.size();
        for (size_t i = 0; i < chain.size(); ++i) {
            EXPECT_EQ(s, chain[i]->link.m_hash & 31);
            if (i) {
                EXPECT_LT(position[chain[i - 1]], position[chain[i]]);
            }
        }
    }
    // Together with the slot check, a total of 64 shows that no element was lost in the resize.
    EXPECT_EQ(items.size(), total);
}

TEST(HashSetSlotCount, RejectsCountsThatAreNotPowersOfTwo) {
    THash<Item> table(kLink);
    // 12 & 11 is 8, so this check fails. 1 & 0 is 0 and passes it, which is why the lower bound is
    // needed as well.
    EXPECT_ASSERT_DEATH(HashSetSlotCount(&table, 12), "!(count & (count - 1))");
    EXPECT_ASSERT_DEATH(HashSetSlotCount(&table, 1), "count >= 2");
    AssertCapture capture;
    // With the assertion captured the call carries on, and must leave the eight slots as they
    // were.
    HashSetSlotCount(&table, 0);
    EXPECT_EQ(8u, table.SlotCount());
}

TEST(HashFind, DuplicatesStayAndTheFirstAddedIsFound) {
    Item a, b, c;
    a.key = b.key = 42;
    c.key = 43;
    THash<Item> table(kLink);
    table.Add(&a, HashKeyDword(42));
    table.Add(&b, HashKeyDword(42));
    table.Add(&c, HashKeyDword(43));
    EXPECT_EQ(&a, HashFindDword(&table, 42));
    // Takes a off both lists, so b becomes the first match.
    HashRemoveNode(&table, &a);
    EXPECT_FALSE(a.link.m_linkToFull.IsLinked());
    EXPECT_FALSE(a.link.m_linkToSlot.IsLinked());
    EXPECT_EQ(&b, HashFindDword(&table, 42));
    EXPECT_EQ((std::vector<Item*>{&b, &c}), FullList(table));
}

TEST(HashFind, EightByteKeysAndGenericComparators) {
    Item a, b;
    a.key = 1;
    a.key2 = 2;
    b.key = 1;
    b.key2 = 3;
    THash<Item> table(kLink);
    // key is the low half of the 64-bit value and key2 the high half: 1 and 2 give
    // 0x0000000200000001.
    table.Add(&a, HashKey8(0x0000000200000001ull));
    table.Add(&b, HashKey8(0x0000000300000001ull));
    EXPECT_EQ(&b, HashFindKey8(&table, 0x0000000300000001ull));
    EXPECT_EQ(nullptr, HashFindKey8(&table, 0x0000000400000001ull));
    // A same-hash element whose key differs is passed over.
    THashKeyVal<uint32_t> key{3, b.link.m_hash};
    EXPECT_EQ(&b, table.Find<uint32_t>(key, [](const Item* e, const uint32_t& k) { return e->key2 == k; }));
    // a has key2 2 but another hash, and b has the hash but key2 3, so nothing matches.
    key.m_key = 2;
    EXPECT_EQ(nullptr, table.Find<uint32_t>(key, [](const Item* e, const uint32_t& k) { return e->key2 == k; }));
}

TEST(HashMoveInFullList, MovesOnlyTableElements) {
    Item a, b, c;
    THash<Item> table(kLink);
    table.Add(&a, 1);
    table.Add(&b, 2);
    HashMoveInFullList(&table, &b, LIST_LINK_AFTER, nullptr);
    EXPECT_EQ((std::vector<Item*>{&b, &a}), FullList(table));
    EXPECT_ASSERT_DEATH(HashMoveInFullList(&table, &c, LIST_LINK_AFTER, nullptr), "link.m_linkToFull.IsLinked()");
}

TEST(HashDestroy, UnlinksEveryElementAndTheTableCanBeUsedAgain) {
    std::vector<Item> items(10);
    THash<Item> table(kLink);
    for (unsigned i = 0; i < items.size(); ++i) {
        items[i].key = i;
        table.Add(&items[i], HashKeyDword(i));
    }
    HashDestroy(&table);
    for (Item& it : items) {
        EXPECT_FALSE(it.link.m_linkToFull.IsLinked());
        EXPECT_FALSE(it.link.m_linkToSlot.IsLinked());
    }
    EXPECT_EQ(nullptr, table.Head());
    EXPECT_EQ(nullptr, HashFindDword(&table, 1));
    table.Add(&items[1], HashKeyDword(1));
    EXPECT_EQ(&items[1], HashFindDword(&table, 1));
}

} // namespace HashTestLocal

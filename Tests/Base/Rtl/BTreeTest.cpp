// BTree: page splits and merges keep every page between 8 and 16 items and every leaf
// at one depth, records come back in order, pages are all freed, and a tree with an
// iterator attached refuses to change.
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Rtl/BTree.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <vector>

namespace BTreeTestLocal {

namespace {

struct Rec {
    uint64_t key;
    uint32_t tag; // not part of the order: tells equal records apart
};

// Compares instead of subtracting, because a 64-bit difference does not fit the int result. The
// tag is ignored, so records with the same key are equal to the tree.
int Order(const void* a, const void* b, void*) {
    uint64_t x = ((const Rec*)a)->key, y = ((const Rec*)b)->key;
    return x < y ? -1 : x > y ? 1 : 0;
}

// The value pointer passes through Find untouched and must point to an int, which counts the
// comparisons.
int ExactKey(const void* key, const void* rec, void* value) {
    ++*(int*)value;
    return Order(key, rec, nullptr);
}

// Checks the page invariants and appends the records in order; returns the depth.
int Check(const BTreePage* page, bool root, std::vector<Rec>* out) {
    if (!page)
        return 0;
    // Only the root may fall below half full, and even it must hold one record, since an empty
    // tree has no root page at all.
    EXPECT_LE(page->m_count, 16u);
    EXPECT_GE(page->m_count, root ? 1u : 8u);
    int depth = -1;
    // A page with n items has n + 1 children. Items are numbered from 1 and children from 0, so
    // child i comes just before item i + 1 in order. Below a leaf every child is null and returns
    // 0, which gives the leaf a depth of 1.
    for (unsigned i = 0; i <= page->m_count; ++i) {
        int d = Check(page->m_child[i], false, out);
        if (depth < 0)
            depth = d;
        EXPECT_EQ(depth, d) << "leaves at different depths";
        if (i < page->m_count) {
            out->push_back(*(const Rec*)page->m_item[i + 1]);
        }
    }
    return depth + 1;
}

std::vector<Rec> Contents(const BTree& tree) {
    std::vector<Rec> out;
    Check(tree.Root(), true, &out);
    // Equal neighbours are allowed, because the tree keeps duplicates.
    for (size_t i = 1; i < out.size(); ++i)
        EXPECT_LE(out[i - 1].key, out[i].key) << "out of order at " << i;
    return out;
}

// Heap blocks charged to the tree's source file (its pages) and to the pool.
struct BlockCount {
    int pages = 0;
    int poolChunks = 0;
};
int CountBlocks(void* context, int, const char* file, size_t, const void*) {
    BlockCount* count = (BlockCount*)context;
    size_t n = strlen(file);
    // Matches the last 9 characters, the length of "BTree.cpp", so the directory part of the path
    // does not matter. Pool chunks carry a fixed label and are compared whole.
    if (n >= 9 && !strcmp(file + n - 9, "BTree.cpp"))
        ++count->pages;
    if (!strcmp(file, "BTreeSpare"))
        ++count->poolChunks;
    // A nonzero result keeps the walk going to the next block.
    return 1;
}

class RecordedHeap {
public:
    // Tests declare this before the tree, so the tree is destroyed first, while the seam is still
    // installed.
    RecordedHeap() { ExeHeapSetTestSeam(&m_seam); }
    ~RecordedHeap() { ExeHeapSetTestSeam(nullptr); }
    BlockCount Count() {
        BlockCount count;
        MemWalkBlocks(CountBlocks, &count);
        return count;
    }

private:
    ExeHeapTestSeam m_seam = {true, false, nullptr};
};

} // namespace

TEST(BTree, SixteenRecordsFillTheRootAndTheSeventeenthSplitsItInHalves) {
    BTree tree;
    tree.Init(Order, sizeof(Rec));
    // The temporary record is gone at the end of the statement. This works because the tree stores
    // its own copy, of the size given to Init.
    for (uint32_t i = 1; i <= 16; ++i)
        tree.Insert(&(const Rec&)Rec{i, i});
    ASSERT_NE(nullptr, tree.Root());
    EXPECT_EQ(16u, tree.Root()->m_count);
    EXPECT_EQ(nullptr, tree.Root()->m_child[0]);

    tree.Insert(&(const Rec&)Rec{17, 17});
    const BTreePage* root = tree.Root();
    ASSERT_EQ(1u, root->m_count);
    // Seventeen records split as 8 + 1 + 8, so the ninth, key 9, moves up as the separator and
    // both halves hold the minimum of 8.
    EXPECT_EQ(9u, ((const Rec*)root->m_item[1])->key);
    ASSERT_NE(nullptr, root->m_child[0]);
    ASSERT_NE(nullptr, root->m_child[1]);
    EXPECT_EQ(8u, root->m_child[0]->m_count);
    EXPECT_EQ(8u, root->m_child[1]->m_count);
    EXPECT_EQ(17u, Contents(tree).size());
}

TEST(BTree, SplitsAtEveryPositionKeepTheOrder) {
    // The incoming record lands left of, at and right of the middle of a full page.
    for (uint64_t incoming : {0, 5, 17, 18, 19, 40}) {
        BTree tree;
        tree.Init(Order, sizeof(Rec));
        // The even keys 2 to 32 fill one page with 16 records. Keys 0 and 5 then land in the left
        // half. Key 17 has eight records below it and is itself the middle one. Keys 18, 19 and 40
        // land to the right, 18 as a duplicate.
        for (uint64_t k = 2; k <= 32; k += 2)
            tree.Insert(&(const Rec&)Rec{k, 0});
        tree.Insert(&(const Rec&)Rec{incoming, 1});
        std::vector<Rec> all = Contents(tree);
        ASSERT_EQ(17u, all.size()) << incoming;
        EXPECT_EQ(1u, tree.Root()->m_count) << incoming;
    }
}

TEST(BTree, EqualRecordsGoAfterTheEqualOnesAlreadyThere) {
    BTree tree;
    tree.Init(Order, sizeof(Rec));
    // Three keys over 200 records give runs of 66 or 67 equal ones, more than a page of 16 can
    // hold, so the order among equals must also survive splits. The tag is the insertion number.
    for (uint32_t i = 0; i < 200; ++i)
        tree.Insert(&(const Rec&)Rec{i % 3, i});
    std::vector<Rec> all = Contents(tree);
    ASSERT_EQ(200u, all.size());
    for (size_t i = 1; i < all.size(); ++i) {
        if (all[i].key == all[i - 1].key) {
            EXPECT_LT(all[i - 1].tag, all[i].tag) << "insertion order lost among equals";
        }
    }
}

TEST(BTree, RandomInsertsAndRemovesMatchAMultiset) {
    // The fixed seed makes every run repeat the same steps, so a failure can be reproduced.
    std::mt19937 rng(7);
    BTree tree;
    tree.Init(Order, sizeof(Rec));
    std::multiset<uint64_t> model;
    for (int step = 0; step < 20000; ++step) {
        uint64_t key = rng() % 600;
        // Three inserts to two removals on average: the tree grows slowly while removals keep
        // merging its pages.
        if (rng() % 5 < 3) {
            tree.Insert(&(const Rec&)Rec{key, (uint32_t)step});
            model.insert(key);
        } else {
            bool removed = tree.Remove(&(const Rec&)Rec{key, 0});
            auto it = model.find(key);
            EXPECT_EQ(it != model.end(), removed);
            // Erasing by iterator takes out one entry, as Remove does. Erasing by key would drop
            // all duplicates from the model and put the two out of step.
            if (it != model.end())
                model.erase(it);
        }
        // The full walk is costly, so it runs every 500 steps, while the lookup below is checked
        // on each step.
        if (step % 500 == 0) {
            std::vector<Rec> all = Contents(tree);
            ASSERT_EQ(model.size(), all.size());
            size_t i = 0;
            for (uint64_t k : model)
                ASSERT_EQ(k, all[i++].key);
        }
        int calls = 0;
        const Rec* found = (const Rec*)tree.Find(&(const Rec&)Rec{key, 0}, ExactKey, &calls);
        EXPECT_EQ(model.count(key) != 0, found != nullptr);
        if (found) {
            EXPECT_EQ(key, found->key);
        }
    }
}

TEST(BTree, RemovingEveryRecordInAnyOrderFreesEveryPage) {
    RecordedHeap heap;
    for (uint32_t seed : {1u, 2u, 3u}) {
        std::mt19937 rng(seed);
        std::vector<uint64_t> keys(3000);
        for (size_t i = 0; i < keys.size(); ++i)
            keys[i] = rng() % 1000; // duplicates included
        BTree tree;
        tree.Init(Order, sizeof(Rec));
        for (uint64_t k : keys)
            tree.Insert(&(const Rec&)Rec{k, 0});
        // 3000 records at no more than 16 a page need at least 188 pages. This also shows that the
        // counter sees pages, so the zero below means something.
        EXPECT_GT(heap.Count().pages, 100);
        std::shuffle(keys.begin(), keys.end(), rng);
        for (uint64_t k : keys)
            ASSERT_TRUE(tree.Remove(&(const Rec&)Rec{k, 0}));
        EXPECT_EQ(nullptr, tree.Root());
        EXPECT_EQ(0, heap.Count().pages);
        tree.Clear();
        // Pool chunks are checked only after Clear, whereas the pages must already be gone once
        // the last record is removed.
        EXPECT_EQ(0, heap.Count().poolChunks);
    }
}

TEST(BTree, RemovingFromAnEmptyTreeOrAMissingKeyChangesNothing) {
    BTree tree;
    tree.Init(Order, sizeof(Rec));
    EXPECT_FALSE(tree.Remove(&(const Rec&)Rec{1, 0}));
    EXPECT_EQ(nullptr, tree.Root());
    for (uint64_t k = 0; k < 100; k += 2)
        tree.Insert(&(const Rec&)Rec{k, 0});
    std::vector<Rec> before = Contents(tree);
    // The tree holds the even keys 0 to 98, so these fall between records and beyond the greatest
    // one.
    for (uint64_t k : {1, 51, 99, 1000})
        EXPECT_FALSE(tree.Remove(&(const Rec&)Rec{k, 0}));
    std::vector<Rec> after = Contents(tree);
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(before[i].key, after[i].key);
}

TEST(BTree, ClearFreesPagesAndPoolAndLeavesAUsableTree) {
    RecordedHeap heap;
    BTree tree;
    tree.Init(Order, sizeof(Rec));
    for (uint64_t k = 0; k < 1000; ++k)
        tree.Insert(&(const Rec&)Rec{k, 0});
    tree.Clear();
    EXPECT_EQ(nullptr, tree.Root());
    BlockCount count = heap.Count();
    EXPECT_EQ(0, count.pages);
    EXPECT_EQ(0, count.poolChunks);
    // There is no second Init: the compare function and record size must survive Clear.
    tree.Insert(&(const Rec&)Rec{5, 0});
    EXPECT_EQ(1u, Contents(tree).size());
}

TEST(BTree, FindWithASteeringCompareFindsTheBestFit) {
    // The archive's best-fit search: never "equal", remembers the least record at
    // least as large as the key.
    struct Fit {
        static int Compare(const void* key, const void* rec, void* value) {
            const Rec* r = (const Rec*)rec;
            const Rec** best = (const Rec**)value;
            // A record that is large enough is remembered, and -1 sends the search to smaller
            // ones; a record that is too small sends it to larger ones. With 10, 20 and 30 and a
            // key of 15, 20 is kept and 10 is rejected. Since 0 is never returned, Find gives null
            // and the answer comes back through value.
            if (r->key >= ((const Rec*)key)->key) {
                if (!*best || r->key < (*best)->key)
                    *best = r;
                return -1;
            }
            return 1;
        }
    };
    BTree tree;
    tree.Init(Order, sizeof(Rec));
    std::mt19937 rng(3);
    std::set<uint64_t> model;
    for (int i = 0; i < 2000; ++i) {
        uint64_t k = rng() % 100000;
        if (model.insert(k).second)
            tree.Insert(&(const Rec&)Rec{k, 0});
    }
    for (int i = 0; i < 2000; ++i) {
        // Keys stay below 100000 but wanted values run up to 100999, so some searches have no fit
        // and best must stay null.
        uint64_t want = rng() % 101000;
        const Rec* best = nullptr;
        EXPECT_EQ(nullptr, tree.Find(&(const Rec&)Rec{want, 0}, Fit::Compare, &best));
        auto it = model.lower_bound(want);
        if (it == model.end()) {
            EXPECT_EQ(nullptr, best);
        } else {
            EXPECT_TRUE(best && best->key == *it) << want;
        }
    }
}

TEST(BTreeIterator, LastGivesTheGreatestRecordOrNothing) {
    BTree tree;
    tree.Init(Order, sizeof(Rec));
    BTreeIterator it;
    EXPECT_EQ(nullptr, it.Last(&tree));
    // With no record to stand on, the iterator does not attach, so the tree may still be changed.
    EXPECT_EQ(0u, tree.m_iterators);

    tree.Insert(&(const Rec&)Rec{42, 0});
    const Rec* last = (const Rec*)it.Last(&tree);
    ASSERT_NE(nullptr, last);
    EXPECT_EQ(42u, last->key);
    EXPECT_EQ(1u, tree.m_iterators);
    // Detaching must come before the inserts below, which assert that no iterator is attached.
    it.Reset();
    EXPECT_EQ(0u, tree.m_iterators);

    for (uint64_t k = 0; k < 5000; ++k)
        tree.Insert(&(const Rec&)Rec{(k * 7919) % 5000, 0});
    // 7919 and 5000 share no factor, so the inserts visit each key from 0 to 4999 once in
    // scattered order, and 4999 is the greatest.
    last = (const Rec*)it.Last(&tree);
    ASSERT_NE(nullptr, last);
    EXPECT_EQ(4999u, last->key);
    it.Reset();
}

TEST(BTreeIteratorDeathTest, ChangesWithAnIteratorAttachedAreFatal) {
    auto withIterator = [](int op) {
        BTree tree;
        tree.Init(Order, sizeof(Rec));
        tree.Insert(&(const Rec&)Rec{1, 0});
        BTreeIterator it;
        it.Last(&tree);
        if (op == 0)
            tree.Insert(&(const Rec&)Rec{2, 0});
        else if (op == 1)
            tree.Remove(&(const Rec&)Rec{1, 0});
        else
            tree.Clear();
    };
    EXPECT_ASSERT_DEATH(withIterator(0), "!m_iterators");
    EXPECT_ASSERT_DEATH(withIterator(1), "!m_iterators");
    EXPECT_ASSERT_DEATH(withIterator(2), "!m_iterators");
}

} // namespace BTreeTestLocal

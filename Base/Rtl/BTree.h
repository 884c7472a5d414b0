// BTree: an in-memory ordered multiset of fixed-size records, a B-tree of order 8.
//
// Records are copied into elements of a block pool, so pages move only pointers and
// insert and remove allocate only when a page splits or the pool runs dry. Every page
// but the root holds 8 to 16 records; equal records are allowed and a new one goes
// after the equal ones already there. Find searches with a comparison of the caller's
// choosing, which may steer the descent without ever answering "equal" (the data
// archive's best-fit search does). While an iterator is attached the tree must not
// change: insert, remove and clear assert "!m_iterators".
#pragma once

#include "Base/Rtl/Pool.h"

#include <cstdint>

// Negative, 0 or positive as record a sorts before, with or after record b. The tree's
// own order function is always called with value null.
typedef int (*BTreeCompare)(const void* a, const void* b, void* value);

constexpr unsigned BTREE_ORDER = 8;
constexpr unsigned BTREE_MAX_ITEMS = 2 * BTREE_ORDER; // 16
constexpr unsigned BTREE_MAX_DEPTH = 32;

struct BTreePage {
    unsigned m_count;                        // items in use: 8 to 16, the root 1 to 16
    BTreePage* m_child[BTREE_MAX_ITEMS + 1]; // child i: records between item i and item i + 1
    void* m_item[BTREE_MAX_ITEMS + 1];       // items 1 to m_count in ascending order; [0] unused
};

class BTree {
public:
    BTree() = default;
    ~BTree() { Destroy(); }
    BTree(const BTree&) = delete;
    BTree& operator=(const BTree&) = delete;

    // An empty tree ordered by order, holding records of recordSize bytes.
    void Init(BTreeCompare order, unsigned recordSize);
    // Copies the record in; equal records go after the existing equal ones.
    void Insert(const void* record);
    // Removes one record equal to key (by the order function); false when none is.
    bool Remove(const void* key);
    // The first record on the search path for which compare(key, record, value) is 0,
    // or null.
    void* Find(const void* key, BTreeCompare compare, void* value) const;
    // Every record back to the pool, every page freed, the pool's memory released.
    void Clear();
    // Clear at the end of the tree's life.
    void Destroy();

    const BTreePage* Root() const { return m_root; }
    bool IsEmpty() const { return !m_root; }

    BTreePage* m_root = nullptr;
    BTreeCompare m_order = nullptr;
    TPool m_pool = {nullptr, nullptr, 0};
    unsigned m_recordSize = 0;
    unsigned m_iterators = 0;
};

// Backward iteration; only the first step (the greatest record) is taken in practice.
class BTreeIterator {
public:
    BTreeIterator() = default;
    ~BTreeIterator() { Reset(); }
    BTreeIterator(const BTreeIterator&) = delete;
    BTreeIterator& operator=(const BTreeIterator&) = delete;

    // Attaches to tree and returns its greatest record; null (and detached) when empty.
    void* Last(BTree* tree);
    // Detaches from the tree, if attached.
    void Reset();

    bool m_forward = false;
    BTree* m_tree = nullptr;
    struct Step {
        BTreePage* page;
        unsigned position;
    } m_stack[BTREE_MAX_DEPTH];
    unsigned m_depth = 0;
};

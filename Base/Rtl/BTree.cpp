// BTree: pages of 8 to 16 item pointers; records live in pool elements.
//
// Insertion splits a full page around its ninth item, removal refills a page that fell
// below 8 from a sibling or merges it with one, so every leaf stays at the same depth
// and a tree of n records is about log9(n) pages deep.
#include "Base/Rtl/BTree.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Rtl/Mem.h"

namespace {

BTreePage* NewPage() {
    BTreePage* page = (BTreePage*)MemAlloc(sizeof(BTreePage), MEM_FLAG_ZERO, __FILE__, __LINE__);
    return page;
}

// The position of key in page: 0 when it sorts before item 1, else the last item it
// does not sort before. *found tells whether it compared equal to that item.
unsigned Position(const BTreePage* page, const void* key, BTreeCompare compare, void* value, bool* found) {
    int first = compare(key, page->m_item[1], value);
    if (first < 0) {
        *found = false;
        return 0;
    }
    unsigned i = page->m_count;
    for (;;) {
        if (i == 1) {
            *found = first == 0;
            return 1;
        }
        int c = compare(key, page->m_item[i], value);
        if (c >= 0) {
            *found = c == 0;
            return i;
        }
        --i;
    }
}

// Opens item slot at (and child slot at) index `at` by shifting later ones right.
void InsertAt(BTreePage* page, unsigned at, void* item, BTreePage* right) {
    for (unsigned i = page->m_count; i >= at; --i) {
        page->m_item[i + 1] = page->m_item[i];
        page->m_child[i + 1] = page->m_child[i];
    }
    page->m_item[at] = item;
    page->m_child[at] = right;
    ++page->m_count;
}

// Removes item `at` and the child to its right.
void RemoveAt(BTreePage* page, unsigned at) {
    for (unsigned i = at; i < page->m_count; ++i) {
        page->m_item[i] = page->m_item[i + 1];
        page->m_child[i] = page->m_child[i + 1];
    }
    page->m_item[page->m_count] = nullptr;
    page->m_child[page->m_count] = nullptr;
    --page->m_count;
}

// Inserts record into the subtree; true when a record moves up out of it, with the
// new right page beside it.
bool InsertRec(const BTree* tree, BTreePage* page, void* record, void** upItem, BTreePage** upRight) {
    if (!page) {
        *upItem = record;
        *upRight = nullptr;
        return true;
    }
    bool found;
    unsigned p = Position(page, record, tree->m_order, nullptr, &found);
    void* item;
    BTreePage* right;
    if (!InsertRec(tree, page->m_child[p], record, &item, &right))
        return false;
    if (page->m_count < BTREE_MAX_ITEMS) {
        InsertAt(page, p + 1, item, right);
        return false;
    }
    // A full page splits: both halves end with 8 items and the ninth moves up.
    BTreePage* split = NewPage();
    if (p > BTREE_ORDER) {
        for (unsigned i = BTREE_ORDER + 2; i <= BTREE_MAX_ITEMS; ++i) {
            split->m_item[i - BTREE_ORDER - 1] = page->m_item[i];
            split->m_child[i - BTREE_ORDER - 1] = page->m_child[i];
            page->m_item[i] = nullptr;
            page->m_child[i] = nullptr;
        }
        split->m_count = BTREE_MAX_ITEMS - BTREE_ORDER - 1;
        page->m_count = BTREE_ORDER + 1;
        InsertAt(split, p - BTREE_ORDER - 1 + 1, item, right);
    } else {
        for (unsigned i = BTREE_ORDER + 1; i <= BTREE_MAX_ITEMS; ++i) {
            split->m_item[i - BTREE_ORDER] = page->m_item[i];
            split->m_child[i - BTREE_ORDER] = page->m_child[i];
            page->m_item[i] = nullptr;
            page->m_child[i] = nullptr;
        }
        split->m_count = BTREE_ORDER;
        page->m_count = BTREE_ORDER;
        InsertAt(page, p + 1, item, right);
    }
    *upItem = page->m_item[BTREE_ORDER + 1];
    split->m_child[0] = page->m_child[BTREE_ORDER + 1];
    page->m_item[BTREE_ORDER + 1] = nullptr;
    page->m_child[BTREE_ORDER + 1] = nullptr;
    page->m_count = BTREE_ORDER;
    *upRight = split;
    return true;
}

// Appends the separator and every item of right to left, then frees right.
void Merge(BTreePage* left, void* separator, BTreePage* right) {
    unsigned n = left->m_count;
    left->m_item[n + 1] = separator;
    left->m_child[n + 1] = right->m_child[0];
    for (unsigned i = 1; i <= right->m_count; ++i) {
        left->m_item[n + 1 + i] = right->m_item[i];
        left->m_child[n + 1 + i] = right->m_child[i];
    }
    left->m_count = n + 1 + right->m_count;
    MemFree(right);
}

// Brings child c of page back to at least 8 items.
void Refill(BTreePage* page, unsigned c) {
    BTreePage* child = page->m_child[c];
    if (child->m_count >= BTREE_ORDER)
        return;
    BTreePage* left = c > 0 ? page->m_child[c - 1] : nullptr;
    BTreePage* right = c < page->m_count ? page->m_child[c + 1] : nullptr;
    if (left && left->m_count > BTREE_ORDER) {
        // The separator comes down in front, the left sibling's last item goes up.
        for (unsigned i = child->m_count; i >= 1; --i) {
            child->m_item[i + 1] = child->m_item[i];
            child->m_child[i + 1] = child->m_child[i];
        }
        child->m_child[1] = child->m_child[0];
        child->m_item[1] = page->m_item[c];
        child->m_child[0] = left->m_child[left->m_count];
        ++child->m_count;
        page->m_item[c] = left->m_item[left->m_count];
        left->m_item[left->m_count] = nullptr;
        left->m_child[left->m_count] = nullptr;
        --left->m_count;
    } else if (right && right->m_count > BTREE_ORDER) {
        // The separator comes down at the end, the right sibling's first item goes up.
        ++child->m_count;
        child->m_item[child->m_count] = page->m_item[c + 1];
        child->m_child[child->m_count] = right->m_child[0];
        page->m_item[c + 1] = right->m_item[1];
        right->m_child[0] = right->m_child[1];
        RemoveAt(right, 1);
    } else if (left) {
        Merge(left, page->m_item[c], child);
        RemoveAt(page, c);
    } else if (right) {
        Merge(child, page->m_item[c + 1], right);
        RemoveAt(page, c + 1);
    }
}

// Removes the least record of the subtree and returns its element.
void* RemoveFirst(BTreePage* page) {
    if (!page->m_child[0]) {
        void* item = page->m_item[1];
        page->m_child[0] = page->m_child[1]; // both null in a leaf
        RemoveAt(page, 1);
        return item;
    }
    void* item = RemoveFirst(page->m_child[0]);
    Refill(page, 0);
    return item;
}

bool RemoveRec(BTree* tree, BTreePage* page, const void* key) {
    if (!page)
        return false;
    bool found;
    unsigned p = Position(page, key, tree->m_order, nullptr, &found);
    if (found) {
        void* element = page->m_item[p];
        if (!page->m_child[0]) {
            RemoveAt(page, p);
        } else {
            // Inner page: the successor takes the removed record's place.
            page->m_item[p] = RemoveFirst(page->m_child[p]);
            Refill(page, p);
        }
        PoolFree(&tree->m_pool, element);
        return true;
    }
    if (!RemoveRec(tree, page->m_child[p], key))
        return false;
    Refill(page, p);
    return true;
}

void ClearRec(BTree* tree, BTreePage* page) {
    if (!page)
        return;
    for (unsigned i = 0; i <= page->m_count; ++i)
        ClearRec(tree, page->m_child[i]);
    for (unsigned i = 1; i <= page->m_count; ++i)
        PoolFree(&tree->m_pool, page->m_item[i]);
    MemFree(page);
}

} // namespace

void BTree::Init(BTreeCompare order, unsigned recordSize) {
    ASSERT(!m_iterators);
    Clear();
    m_order = order;
    m_recordSize = recordSize;
}

void BTree::Insert(const void* record) {
    ASSERT(!m_iterators);
    if (m_iterators)
        return;
    unsigned elementSize = m_recordSize < sizeof(void*) ? (unsigned)sizeof(void*) : m_recordSize;
    void* element = PoolAlloc(&m_pool, elementSize, "BTreeSpare");
    MemCopy(element, record, m_recordSize);
    void* item;
    BTreePage* right;
    if (!InsertRec(this, m_root, element, &item, &right))
        return;
    BTreePage* root = NewPage();
    root->m_count = 1;
    root->m_item[1] = item;
    root->m_child[0] = m_root;
    root->m_child[1] = right;
    m_root = root;
}

bool BTree::Remove(const void* key) {
    ASSERT(!m_iterators);
    if (m_iterators || !m_root)
        return false;
    if (!RemoveRec(this, m_root, key))
        return false;
    if (!m_root->m_count) {
        BTreePage* old = m_root;
        m_root = old->m_child[0];
        MemFree(old);
    }
    return true;
}

void* BTree::Find(const void* key, BTreeCompare compare, void* value) const {
    for (const BTreePage* page = m_root; page;) {
        bool found;
        unsigned p = Position(page, key, compare, value, &found);
        if (found)
            return page->m_item[p];
        page = page->m_child[p];
    }
    return nullptr;
}

void BTree::Clear() {
    ASSERT(!m_iterators);
    if (m_iterators)
        return;
    ClearRec(this, m_root);
    m_root = nullptr;
    PoolDestroy(&m_pool);
}

void BTree::Destroy() {
    Clear();
}

void* BTreeIterator::Last(BTree* tree) {
    Reset();
    m_tree = tree;
    ++tree->m_iterators;
    m_forward = false;
    BTreePage* page = tree->m_root;
    if (!page) {
        Reset();
        return nullptr;
    }
    for (;;) {
        ASSERT(m_depth < BTREE_MAX_DEPTH);
        if (m_depth >= BTREE_MAX_DEPTH)
            break;
        m_stack[m_depth].page = page;
        m_stack[m_depth].position = page->m_count;
        ++m_depth;
        if (!page->m_child[page->m_count])
            break;
        page = page->m_child[page->m_count];
    }
    return page->m_item[page->m_count];
}

void BTreeIterator::Reset() {
    if (m_tree)
        --m_tree->m_iterators;
    m_tree = nullptr;
    m_depth = 0;
}

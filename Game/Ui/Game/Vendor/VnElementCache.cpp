// VnElementCache: the player's crafting materials by element, so a craft row can check and
// pay a material cost without walking the inventory. Each element keeps its total and a
// list of its stacks, smallest first (a later stack of an equal size after the earlier
// one), so a cost is paid from the smallest stacks. Nodes come from one pool whose index
// 0 is reserved to mean "none"; removed nodes are recycled through a free list and the
// pool never shrinks.
#include "Game/Ui/Game/Vendor/Vendor.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Game/Item/Cli/ItemCli.h"

#include <cstring>

namespace {

// Keeps per-element sorted lists of material stacks inside one table that the functions below
// share through s_elementTable. VnElementCacheCreate must run first; it fills the table by passing
// the scanned inventory to VnElementCacheAddItem. Adding takes a node and inserts it, updating
// unlinks and reinserts the same node, and removing unlinks it and puts its index on the free
// list. Each of these first asks the item sources for the item's kind and element, so an item must
// still be readable there when it is removed.
constexpr uint32_t NODE_GROWTH = 21;
constexpr uint32_t FREE_GROWTH = 64;

// total is the sum of the quantities of the listed nodes; head is the index of the smallest stack,
// 0 for an empty list.
struct VnElementEntry {
    uint32_t total;
    uint32_t head;
};
// Links are indices, not pointers, because growing the pool may move it.
struct VnElementNode {
    uint32_t itemId;
    uint32_t quantity;
    uint32_t next;
};
static_assert(sizeof(VnElementNode) == 12);

// nodeCount counts the slots handed out so far, including the reserved slot 0 and those now on the
// free list. freeList is a stack of node indices.
struct VnElementTable {
    VnElementEntry m_elementCache[VN_ELEMENTS];
    VnElementNode* nodes;
    uint32_t nodeCount, nodeAlloc;
    uint32_t* freeList;
    uint32_t freeCount, freeAlloc;
};

VnElementTable* s_elementTable;

// True for a material whose element can index m_elementCache; the range test guards the array
// accesses in the callers.
bool Cached(uint32_t itemId, uint32_t* element) {
    const VnItemSources* items = VnGetItemSources();
    if (items->kind(itemId) != VN_ITEM_KIND_MATERIAL)
        return false;
    *element = items->element(itemId);
    return *element < VN_ELEMENTS;
}

// Reuses the most recently freed node, else takes the next unused slot. The first block of 21
// gives indices 1 to 20, and the next request grows it to 42. The node may hold old or
// uninitialized contents until Insert fills it.
uint32_t TakeNode() {
    VnElementTable* t = s_elementTable;
    if (t->freeCount)
        return t->freeList[--t->freeCount];
    if (t->nodeCount == t->nodeAlloc) {
        t->nodeAlloc += NODE_GROWTH;
        t->nodes = (VnElementNode*)MEM_REALLOC(t->nodes, t->nodeAlloc * sizeof(VnElementNode), 0);
    }
    return t->nodeCount++;
}

// Into stacks of 5, 10 and 10, a new 3 becomes the head and a new 10 goes last. The node must be
// taken before this call, since growing the pool would invalidate the references held here.
void Insert(uint32_t element, uint32_t index, uint32_t itemId, uint32_t quantity) {
    VnElementTable* t = s_elementTable;
    VnElementNode& node = t->nodes[index];
    node = {itemId, quantity, 0};
    VnElementEntry& entry = t->m_elementCache[element];
    if (!entry.head || t->nodes[entry.head].quantity > quantity) {
        node.next = entry.head;
        entry.head = index;
    } else {
        uint32_t at = entry.head;
        while (t->nodes[at].next && t->nodes[t->nodes[at].next].quantity <= quantity)
            at = t->nodes[at].next;
        node.next = t->nodes[at].next;
        t->nodes[at].next = index;
    }
    entry.total += quantity;
}

// Unlinks the item's node from its element's list; its index, or 0 when not listed.
uint32_t Unlink(uint32_t element, uint32_t itemId) {
    VnElementTable* t = s_elementTable;
    VnElementEntry& entry = t->m_elementCache[element];
    // 0 means that the node being looked at is the head.
    uint32_t prev = 0;
    for (uint32_t at = entry.head; at; prev = at, at = t->nodes[at].next) {
        if (t->nodes[at].itemId != itemId)
            continue;
        if (prev)
            t->nodes[prev].next = t->nodes[at].next;
        else
            entry.head = t->nodes[at].next;
        // Subtracts the quantity stored in the node, not the item's current one, so the total
        // stays right when the item has already changed.
        entry.total -= t->nodes[at].quantity;
        t->nodes[at].next = 0;
        return at;
    }
    return 0;
}

uint32_t Find(uint32_t element, uint32_t itemId) {
    for (uint32_t at = s_elementTable->m_elementCache[element].head; at; at = s_elementTable->nodes[at].next)
        if (s_elementTable->nodes[at].itemId == itemId)
            return at;
    return 0;
}

} // namespace

void VnElementCacheCreate() {
    ASSERTMSG(!s_elementTable, "!s_elementTable");
    if (s_elementTable)
        return;
    s_elementTable = (VnElementTable*)MEM_ALLOC(sizeof(VnElementTable), 0);
    // Zero makes every list empty and leaves the free list unallocated until the first removal.
    memset(s_elementTable, 0, sizeof(VnElementTable));
    s_elementTable->nodeCount = 1; // node 0 means "none"
    s_elementTable->nodeAlloc = NODE_GROWTH;
    s_elementTable->nodes = (VnElementNode*)MEM_ALLOC(NODE_GROWTH * sizeof(VnElementNode), 0);
    memset(s_elementTable->nodes, 0, NODE_GROWTH * sizeof(VnElementNode));
    uint32_t ids[VN_ELEMENT_CACHE_SCAN];
    uint32_t count = 0;
    VnGetItemSources()->containerItems(VN_ELEMENT_CACHE_SCAN, ids, &count);
    // The table is complete by now, as VnElementCacheAddItem works on it.
    for (uint32_t i = 0; i < count && i < VN_ELEMENT_CACHE_SCAN; ++i)
        VnElementCacheAddItem(ids[i]);
}

void VnElementCacheDestroy() {
    ASSERTMSG(s_elementTable, "s_elementTable");
    VnElementCacheTestReset();
}

void VnElementCacheTestReset() {
    if (!s_elementTable)
        return;
    MemFree(s_elementTable->nodes);
    MemFree(s_elementTable->freeList);
    MemFree(s_elementTable);
    s_elementTable = nullptr;
}

uint32_t VnElementCacheGetTotal(uint32_t element) {
    ASSERTMSG(s_elementTable, "s_elementTable");
    ASSERTMSG(element < VN_ELEMENTS, "element < VN_ELEMENTS");
    if (!s_elementTable || element >= VN_ELEMENTS)
        return 0;
    return s_elementTable->m_elementCache[element].total;
}

uint32_t VnElementCacheNextItem(uint32_t element, int32_t* cursor) {
    ASSERTMSG(s_elementTable, "s_elementTable");
    ASSERTMSG(element < VN_ELEMENTS, "element < VN_ELEMENTS");
    if (!s_elementTable || element >= VN_ELEMENTS || !cursor || *cursor == -1)
        return 0;
    // The cursor holds the index of the node to return next. For a list of nodes 3 then 7, the
    // first call returns node 3's item and leaves 7, the second returns node 7's and leaves -1.
    // Changing the list during a walk can make that index stale.
    const uint32_t at = *cursor ? (uint32_t)*cursor : s_elementTable->m_elementCache[element].head;
    if (!at || at >= s_elementTable->nodeCount) {
        *cursor = -1;
        return 0;
    }
    const VnElementNode& node = s_elementTable->nodes[at];
    *cursor = node.next ? (int32_t)node.next : -1;
    return node.itemId;
}

// Duplicates are not looked for: an item added twice is listed and counted twice, so callers add
// it once.
void VnElementCacheAddItem(uint32_t itemId) {
    ASSERTMSG(s_elementTable, "s_elementTable");
    uint32_t element;
    if (!s_elementTable || !Cached(itemId, &element))
        return;
    Insert(element, TakeNode(), itemId, VnGetItemSources()->quantity(itemId));
}

// True when a listed stack's quantity changed. An unlisted item is not added.
bool VnElementCacheUpdateItem(uint32_t itemId) {
    ASSERTMSG(s_elementTable, "s_elementTable");
    uint32_t element;
    if (!s_elementTable || !Cached(itemId, &element))
        return false;
    const uint32_t at = Find(element, itemId);
    const uint32_t quantity = VnGetItemSources()->quantity(itemId);
    if (!at || s_elementTable->nodes[at].quantity == quantity)
        return false;
    // Relinking restores the order and the total: going from 10 to 4 subtracts 10, then adds 4 at
    // the new place.
    Unlink(element, itemId);
    Insert(element, at, itemId, quantity);
    return true;
}

bool VnElementCacheRemoveItem(uint32_t itemId) {
    ASSERTMSG(s_elementTable, "s_elementTable");
    uint32_t element;
    if (!s_elementTable || !Cached(itemId, &element))
        return false;
    const uint32_t at = Unlink(element, itemId);
    if (!at)
        return false;
    VnElementTable* t = s_elementTable;
    // Clears the node while it waits on the free list, so an old cursor that lands on it reads
    // item 0.
    t->nodes[at] = {0, 0, 0};
    if (t->freeCount == t->freeAlloc) {
        t->freeAlloc += FREE_GROWTH;
        t->freeList = (uint32_t*)MEM_REALLOC(t->freeList, t->freeAlloc * sizeof(uint32_t), 0);
    }
    t->freeList[t->freeCount++] = at;
    return true;
}

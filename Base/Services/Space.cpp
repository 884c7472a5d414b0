// Space: the recycled-block pool.
//
// Every block handed out has a record in a hash table keyed by the whole block
// pointer (64-bit here). A free block's record also sits in a max-heap by size,
// so the largest free block is on top. The table and the heap change only under
// the pool's lock; the zero fill runs outside it on the caller's block.
#include "Base/Services/Space.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Mem.h"

#include <cstdint>
#include <mutex>

namespace {

constexpr uint32_t kFirstSlots = 8;
constexpr uint32_t kMaxSlots = 1024;
constexpr uint32_t kLongChain = 4;
constexpr uint32_t kQueueChunk = 64;
constexpr uint32_t kNotQueued = UINT32_MAX;

struct SpaceRec {
    void* block;    // the heap block, the record's key
    size_t size;    // bytes the block holds for the pool (its priority)
    uint32_t index; // position in the free heap, kNotQueued while in use
    uint32_t hash;  // of the block pointer
    SpaceRec* next; // chain of the table slot
};

struct SpaceState {
    bool started;
    std::mutex* lock;
    // Record table: power-of-two slots of chains.
    SpaceRec** slots;
    uint32_t slotMask;
    uint32_t records;
    // Free queue: binary max-heap by size, index 0 on top.
    SpaceRec** heap;
    uint32_t heapCount;
    uint32_t heapAlloc;
};

SpaceState s_space;

uint32_t HashPointer(const void* block) {
    uint64_t v = (uint64_t)(uintptr_t)block;
    v ^= v >> 33;
    v *= 0xFF51AFD7ED558CCDull;
    v ^= v >> 33;
    return (uint32_t)v;
}

// ---- record table ---------------------------------------------------------------------------

SpaceRec* TableFind(const void* block) {
    uint32_t hash = HashPointer(block);
    for (SpaceRec* rec = s_space.slots[hash & s_space.slotMask]; rec; rec = rec->next)
        if (rec->block == block)
            return rec;
    return nullptr;
}

void TableGrow() {
    uint32_t count = 2 * (s_space.slotMask + 1);
    SpaceRec** slots = (SpaceRec**)MEM_ALLOC(count * sizeof(SpaceRec*), MEM_FLAG_ZERO);
    for (uint32_t k = 0; k <= s_space.slotMask; ++k) {
        for (SpaceRec* rec = s_space.slots[k]; rec;) {
            SpaceRec* next = rec->next;
            SpaceRec** slot = &slots[rec->hash & (count - 1)];
            rec->next = *slot;
            *slot = rec;
            rec = next;
        }
    }
    MemFree(s_space.slots);
    s_space.slots = slots;
    s_space.slotMask = count - 1;
}

void TableAdd(SpaceRec* rec) {
    rec->hash = HashPointer(rec->block);
    uint32_t chain = 0;
    for (SpaceRec* r = s_space.slots[rec->hash & s_space.slotMask]; r; r = r->next)
        ++chain;
    if (chain >= kLongChain && 2 * (s_space.slotMask + 1) <= kMaxSlots)
        TableGrow();
    SpaceRec** slot = &s_space.slots[rec->hash & s_space.slotMask];
    rec->next = *slot;
    *slot = rec;
    ++s_space.records;
}

void TableRemove(SpaceRec* rec) {
    for (SpaceRec** link = &s_space.slots[rec->hash & s_space.slotMask]; *link; link = &(*link)->next) {
        if (*link == rec) {
            *link = rec->next;
            rec->next = nullptr;
            --s_space.records;
            return;
        }
    }
}

// ---- free queue -----------------------------------------------------------------------------

void HeapPlace(SpaceRec* rec, uint32_t index) {
    s_space.heap[index] = rec;
    rec->index = index;
}

void HeapInsert(SpaceRec* rec) {
    if (s_space.heapCount == s_space.heapAlloc) {
        s_space.heapAlloc += kQueueChunk;
        s_space.heap = (SpaceRec**)MEM_REALLOC(s_space.heap, s_space.heapAlloc * sizeof(SpaceRec*), 0);
    }
    uint32_t index = s_space.heapCount++;
    while (index) {
        uint32_t parent = (index - 1) / 2;
        if (s_space.heap[parent]->size >= rec->size)
            break;
        HeapPlace(s_space.heap[parent], index);
        index = parent;
    }
    HeapPlace(rec, index);
}

SpaceRec* HeapTakeTop() {
    SpaceRec* top = s_space.heap[0];
    top->index = kNotQueued;
    SpaceRec* last = s_space.heap[--s_space.heapCount];
    if (s_space.heapCount) {
        uint32_t index = 0;
        for (;;) {
            uint32_t child = 2 * index + 1;
            if (child >= s_space.heapCount)
                break;
            if (child + 1 < s_space.heapCount && s_space.heap[child + 1]->size > s_space.heap[child]->size)
                ++child;
            if (last->size >= s_space.heap[child]->size)
                break;
            HeapPlace(s_space.heap[child], index);
            index = child;
        }
        HeapPlace(last, index);
    }
    return top;
}

} // namespace

void SpaceStartup() {
    if (s_space.started)
        return;
    s_space.lock = new std::mutex;
    s_space.slots = (SpaceRec**)MEM_ALLOC(kFirstSlots * sizeof(SpaceRec*), MEM_FLAG_ZERO);
    s_space.slotMask = kFirstSlots - 1;
    s_space.records = 0;
    s_space.heap = nullptr;
    s_space.heapCount = 0;
    s_space.heapAlloc = 0;
    s_space.started = true;
}

void SpaceShutdown() {
    if (!s_space.started)
        return;
    // Every block must have come back: each record is then in the free queue.
    bool spaceReleased = s_space.records == s_space.heapCount;
    ASSERT(spaceReleased);
    for (uint32_t k = 0; k <= s_space.slotMask; ++k) {
        for (SpaceRec* rec = s_space.slots[k]; rec;) {
            SpaceRec* next = rec->next;
            MemFree(rec->block);
            delete rec;
            rec = next;
        }
    }
    MemFree(s_space.slots);
    MemFree(s_space.heap);
    delete s_space.lock;
    s_space = SpaceState{};
}

void* SpaceAlloc(size_t bytes, int zero) {
    ASSERT(bytes > 0);
    ASSERTMSG(s_space.started, "s_space.started");
    ASSERTMSG(bytes < MAX_ALLOC, "bytes < MAX_ALLOC");
    if (!bytes || !s_space.started || bytes >= MAX_ALLOC)
        return nullptr;

    void* block = nullptr;
    {
        std::lock_guard<std::mutex> guard(*s_space.lock);
        if (s_space.heapCount && bytes <= SPACE_MAX_RECYCLED) {
            // The largest free block, not the best fit.
            SpaceRec* rec = HeapTakeTop();
            if (rec->size >= bytes) {
                block = rec->block; // keeps its larger recorded size
            } else {
                // The key changes when the block moves: out of the table and back in.
                TableRemove(rec);
                void* grown = MEM_REALLOC(rec->block, bytes, MEM_FLAG_INPLACE);
                if (!grown) {
                    MemFree(rec->block);
                    grown = MEM_ALLOC(bytes, 0);
                }
                rec->block = grown;
                rec->size = bytes;
                TableAdd(rec);
                block = grown;
            }
        } else {
            SpaceRec* rec = new SpaceRec{};
            rec->block = MEM_ALLOC(bytes, 0);
            rec->size = bytes;
            rec->index = kNotQueued;
            TableAdd(rec);
            block = rec->block;
        }
    }
    if (zero)
        MemZero(block, bytes);
    return block;
}

void SpaceFree(void* block) {
    ASSERTMSG(s_space.started, "s_space.started");
    if (!s_space.started)
        return;
    std::lock_guard<std::mutex> guard(*s_space.lock);
    SpaceRec* space = block ? TableFind(block) : nullptr;
    ASSERT(space);
    if (!space)
        return;
    // A block freed twice is already queued.
    ASSERTMSG(space->index == kNotQueued, "!priority->IsLinked()");
    if (space->index != kNotQueued)
        return;
    if (space->size <= SPACE_MAX_RECYCLED) {
        HeapInsert(space);
        return;
    }
    MemFree(space->block);
    TableRemove(space);
    delete space;
}

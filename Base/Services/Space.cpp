// Space: the recycled-block pool.
//
// Every block handed out has a record in a hash table keyed by the whole block
// pointer (64-bit here). A free block's record also sits in a priority queue
// ordered by size, the largest free block on top. The table and the heap change only under
// the pool's lock; the zero fill runs outside it on the caller's block.
#include "Base/Services/Space.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/OsLock.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/PriQ.h"

#include <cstdint>

namespace {

constexpr unsigned kSlotLimit = 1024;

// One per block handed out. The block pointer comes first: it is the table key.
struct SpaceRec {
    void* block;
    size_t size;        // bytes the block holds for the pool
    TPriQLink priority; // queued while the block is free
    THashLink hashLink;
};

struct SpaceState {
    // The queue is a min-heap: a free block's priority is its size negated, so
    // the largest free block is on top. Only blocks up to 64 KB are ever queued,
    // so the negated sizes never wrap against each other.
    TPriQ<SpaceRec> queue{PRIQ_OFFSET(SpaceRec, priority)};
    THash<SpaceRec> table{HASH_OFFSET(SpaceRec, hashLink), kSlotLimit};
    CritSect lock;
};

SpaceState* s_space;

uint32_t BlockHash(const void* block) {
    return HashKey8((uint64_t)(uintptr_t)block);
}

void Queue(SpaceRec* rec) {
    rec->priority.m_priority = 0u - (uint32_t)rec->size;
    s_space->queue.Insert(rec);
}

} // namespace

void SpaceStartup() {
    if (s_space)
        return;
    s_space = new SpaceState;
    CritSectInit(&s_space->lock);
}

void SpaceShutdown() {
    if (!s_space)
        return;
    // Every block must have come back: each record is then in the free queue.
    bool spaceReleased = true;
    for (SpaceRec* rec = s_space->table.Head(); rec; rec = s_space->table.Next(rec))
        if (!rec->priority.IsLinked())
            spaceReleased = false;
    ASSERT(spaceReleased);
    PriQClear(&s_space->queue);
    while (SpaceRec* rec = s_space->table.Head()) {
        s_space->table.Remove(rec);
        MemFree(rec->block);
        delete rec;
    }
    CritSectDestroy(&s_space->lock);
    delete s_space;
    s_space = nullptr;
}

void* SpaceAlloc(size_t bytes, int zero) {
    ASSERT(bytes > 0);
    ASSERTMSG(s_space, "s_space");
    ASSERTMSG(bytes < MAX_ALLOC, "bytes < MAX_ALLOC");
    if (!bytes || !s_space || bytes >= MAX_ALLOC)
        return nullptr;

    void* block = nullptr;
    CritSectEnter(&s_space->lock);
    SpaceRec* rec = bytes <= SPACE_MAX_RECYCLED ? s_space->queue.Dequeue() : nullptr;
    if (rec && rec->size >= bytes) {
        // The largest free block, not the best fit; it keeps its larger size.
        block = rec->block;
    } else if (rec) {
        // The key changes when the block moves: out of the table and back in.
        s_space->table.Remove(rec);
        void* grown = MEM_REALLOC(rec->block, bytes, MEM_FLAG_INPLACE);
        if (!grown) {
            MemFree(rec->block);
            grown = MEM_ALLOC(bytes, 0);
        }
        rec->block = grown;
        rec->size = bytes;
        s_space->table.Add(rec, BlockHash(grown));
        block = grown;
    } else {
        rec = new SpaceRec{};
        rec->block = MEM_ALLOC(bytes, 0);
        rec->size = bytes;
        s_space->table.Add(rec, BlockHash(rec->block));
        block = rec->block;
    }
    CritSectLeave(&s_space->lock);
    // The zero fill runs outside the lock on the caller's own block.
    if (zero)
        MemZero(block, bytes);
    return block;
}

void SpaceFree(void* block) {
    ASSERTMSG(s_space, "s_space");
    if (!s_space)
        return;
    CritSectEnter(&s_space->lock);
    SpaceRec* space = block ? HashFindKey8(&s_space->table, (uint64_t)(uintptr_t)block) : nullptr;
    ASSERT(space);
    // A block freed twice is already queued.
    ASSERTMSG(!space || !space->priority.IsLinked(), "!priority->IsLinked()");
    if (space && !space->priority.IsLinked()) {
        if (space->size <= SPACE_MAX_RECYCLED) {
            Queue(space);
        } else {
            MemFree(space->block);
            s_space->table.Remove(space);
            delete space;
        }
    }
    CritSectLeave(&s_space->lock);
}

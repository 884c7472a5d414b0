// IdCache: linear-probing id set kept under two-thirds load.
#include "Base/Services/IdCache.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Mem.h"

namespace {

// The largest slot count: 2^31 slots of 4 bytes is already beyond any real set.
constexpr uint32_t IDCACHE_SLOTS_MAX = 0x80000000u;

// 2 x count rounded up to a power of two (a power of two stays one).
uint32_t SlotCountFor(uint64_t count) {
    uint64_t want = 2 * count;
    uint64_t slots = 1;
    while (slots < want && slots < IDCACHE_SLOTS_MAX)
        slots <<= 1;
    return (uint32_t)slots;
}

void Allocate(IdCache* set, uint32_t slots) {
    ArraySetCount(&set->m_slots, slots);
    MemZero(set->m_slots.Data(), (size_t)slots * sizeof(uint32_t));
    set->m_mask = slots - 1;
    set->m_count = 0;
}

// Inserts one id into a set with room; true when it was not held yet.
bool Insert(IdCache* set, uint32_t id) {
    uint32_t* slots = set->m_slots.Data();
    uint32_t start = id & set->m_mask;
    uint32_t index = start;
    for (;;) {
        if (slots[index] == id)
            return false;
        if (!slots[index]) {
            slots[index] = id;
            ++set->m_count;
            return true;
        }
        index = (index + 1) & set->m_mask;
        if (index == start) {
            // The load rule never lets the table fill up.
            ASSERTMSG(index != start, "index != start");
            return false;
        }
    }
}

} // namespace

void IdCacheInit(IdCache* set, unsigned count) {
    if (set->m_count)
        return;
    Allocate(set, SlotCountFor(count));
}

void IdCacheAddList(IdCache* set, unsigned count, const uint32_t* ids) {
    if (!count)
        return;
    uint64_t slots = set->m_slots.Count();
    if (((uint64_t)set->m_count + count) * 3 < slots * 2) {
        for (unsigned i = 0; i < count; ++i)
            if (ids[i])
                Insert(set, ids[i]);
        return;
    }
    // Rebuild: gather what is held and what comes, size for all of them, insert again.
    TArray<uint32_t> all;
    ArrayReserveMore(&all, set->m_count + count);
    for (uint32_t id : set->m_slots)
        if (id)
            ArrayAdd(&all, id);
    for (unsigned i = 0; i < count; ++i)
        if (ids[i])
            ArrayAdd(&all, ids[i]);
    Allocate(set, SlotCountFor(all.Count()));
    for (uint32_t id : all)
        Insert(set, id);
}

bool IdCacheContains(const IdCache* set, uint32_t id) {
    if (!set->m_count || !id)
        return false;
    const uint32_t* slots = set->m_slots.Data();
    uint32_t start = id & set->m_mask;
    uint32_t index = start;
    do {
        if (slots[index] == id)
            return true;
        if (!slots[index])
            return false;
        index = (index + 1) & set->m_mask;
    } while (index != start);
    return false;
}

void IdCacheClear(IdCache* set) {
    if (set->m_slots.Count())
        MemZero(set->m_slots.Data(), (size_t)set->m_slots.Count() * sizeof(uint32_t));
    set->m_count = 0;
}

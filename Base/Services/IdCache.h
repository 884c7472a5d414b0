// IdCache: an open-addressing set of 32-bit ids (path finding, missions).
//
// Linear probing over a power-of-two slot array; a slot holding 0 is empty, so 0 is
// never an id (adding it does nothing). The load stays under two thirds: a list that
// would reach it rebuilds the set at twice the number of distinct ids. Guarantees:
// - an id once added is found until IdCacheClear, whatever is added after it;
// - duplicates are held once; the count is the number of distinct ids held.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

struct IdCache {
    unsigned m_count = 0;     // ids held
    uint32_t m_mask = 0;      // slot count - 1 (slot count 0: nothing allocated yet)
    TArray<uint32_t> m_slots; // power-of-two length; 0 is an empty slot
};

// Only for a set that holds no ids: slots = 2 x count rounded up to a power of two,
// all empty. A set that holds ids is left as it is.
void IdCacheInit(IdCache* set, unsigned count);
// Adds count ids, rebuilding the set when they would load it to two thirds or more.
void IdCacheAddList(IdCache* set, unsigned count, const uint32_t* ids);
bool IdCacheContains(const IdCache* set, uint32_t id);
// Empties every slot; the slot count stays.
void IdCacheClear(IdCache* set);

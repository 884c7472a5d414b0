// ExeHeapStat: the heap's running counts, for tests and reports that must show a
// piece of work allocates nothing (a steady frame, say).
//
// The counts only rise; a caller compares two readings. The thread's own counts
// leave out what other threads allocate meanwhile (the socket and file threads of a
// whole client keep working while one thread draws).
#pragma once

#include <cstdint>

struct MemStatistics {
    uint64_t allocations;       // new blocks and moving resizes, every thread
    uint64_t frees;             // blocks given back, every thread
    uint64_t threadAllocations; // new blocks and moving resizes made by the calling thread
    uint64_t threadFrees;       // blocks given back by the calling thread
};

void MemGetStatistics(MemStatistics* statistics);

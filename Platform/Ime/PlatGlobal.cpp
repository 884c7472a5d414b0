// PlatGlobal: global memory blocks (size, lock count, zero-filled on request) for
// data handed between the program and the text framework.
#include "Platform/Ime/PlatTsf.h"

#include <cstdlib>
#include <cstring>

// A handle points to this small header, whose bytes sit in a separate allocation; locking hands
// out that data pointer and counts.
struct PlatGlobalBlock {
    size_t size;
    unsigned locks;
    uint8_t* data;
};

namespace {
bool s_failLocks;
}

PlatHGlobal PlatGlobalAlloc(uint32_t flags, size_t bytes) {
    PlatGlobalBlock* b = (PlatGlobalBlock*)calloc(1, sizeof(PlatGlobalBlock));
    if (!b)
        return nullptr;
    // A zero-byte request still allocates one byte, so null here means failure; the recorded size
    // stays 0.
    b->data = (uint8_t*)malloc(bytes ? bytes : 1);
    if (!b->data) {
        free(b);
        return nullptr;
    }
    if (flags & PLAT_GMEM_ZEROINIT)
        memset(b->data, 0, bytes ? bytes : 1);
    b->size = bytes;
    return b;
}

void* PlatGlobalLock(PlatHGlobal block) {
    if (!block || s_failLocks)
        return nullptr;
    ++block->locks;
    return block->data;
}

bool PlatGlobalUnlock(PlatHGlobal block) {
    if (!block || !block->locks)
        return false;
    // True while locks remain: after two locks, the first unlock gives true and the second false.
    return --block->locks != 0;
}

size_t PlatGlobalSize(PlatHGlobal block) {
    return block ? block->size : 0;
}

// Ignores the lock count, so pointers from PlatGlobalLock dangle afterwards.
void PlatGlobalFree(PlatHGlobal block) {
    if (!block)
        return;
    free(block->data);
    free(block);
}

void PlatGlobalFailLocks(bool fail) {
    s_failLocks = fail;
}

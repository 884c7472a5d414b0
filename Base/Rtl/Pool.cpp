// Pool: the chunk rule. The first chunk of an empty pool holds 256 / size elements
// (at least 1); each later chunk doubles, up to 32768 / size (at least 512).
#include "Base/Rtl/Pool.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"

#include <cstring>

namespace {

// Elements of odd sizes are not pointer-aligned inside a chunk: the free-list word
// is read and written bytewise.
void* LoadNext(const void* element) {
    void* next;
    memcpy(&next, element, sizeof(next));
    return next;
}

void StoreNext(void* element, void* next) {
    memcpy(element, &next, sizeof(next));
}

} // namespace

void PoolInit(TPool* pool) {
    pool->m_freeList = nullptr;
    pool->m_chunkList = nullptr;
    pool->m_chunkSize = 0;
}

void* PoolAlloc(TPool* pool, unsigned elementSize, const char* tag) {
    ASSERTMSG(elementSize >= sizeof(void*), "elementSize >= sizeof(void*)");
    if (elementSize < sizeof(void*))
        elementSize = sizeof(void*);
    if (!pool->m_freeList) {
        unsigned n = 2 * pool->m_chunkSize;
        unsigned minCount = 256 / elementSize;
        if (minCount < 1)
            minCount = 1;
        unsigned maxCount = 32768 / elementSize;
        if (maxCount < 512)
            maxCount = 512;
        if (n < minCount)
            n = minCount;
        if (n > maxCount)
            n = maxCount;
        pool->m_chunkSize = n;
        char* chunk = (char*)MemAlloc(sizeof(void*) + (size_t)n * elementSize, 0, tag, 0);
        StoreNext(chunk, pool->m_chunkList);
        pool->m_chunkList = chunk;
        char* element = chunk + sizeof(void*);
        for (unsigned i = 0; i < n; ++i, element += elementSize) {
            StoreNext(element, pool->m_freeList);
            pool->m_freeList = element;
        }
    }
    void* element = pool->m_freeList;
    pool->m_freeList = LoadNext(element);
    return element;
}

void PoolFree(TPool* pool, void* element) {
    if (!element)
        return;
    StoreNext(element, pool->m_freeList);
    pool->m_freeList = element;
}

void PoolDestroy(TPool* pool) {
    for (void* chunk = pool->m_chunkList; chunk;) {
        void* previous = LoadNext(chunk);
        MemFree(chunk);
        chunk = previous;
    }
    PoolInit(pool);
}

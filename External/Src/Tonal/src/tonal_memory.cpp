// tonal_memory: the sound engine's memory manager (see tonal_memory.h).
//
// Counters change only after the callback has succeeded, so a failed alloc or
// realloc leaves every count as it was and the old block (for realloc) with the
// caller, still counted.
#include "External/Src/Tonal/src/tonal_memory.h"

#include "External/Src/Tonal/src/tonal_os.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace Tonal {

// Hands out the sound engine's memory and keeps count of it. Each block carries a hidden header
// with its size and the thread slot charged for it, so realloc and free can undo exactly what
// alloc added, whichever thread calls them. The callbacks, the counters and the slot table are
// used under one re-entrant lock, while failures are reported after it is released. UsageMark
// reads the slot counters to measure one thread's use, and SharedBlock adds reference counting on
// top of the pool.
constinit MemPool g_memPool;
constinit EngineGlobals g_engineGlobals = {&g_memPool, nullptr, 0xFFFFFFFFu};
constinit EngineGlobals* gGlobal = &g_engineGlobals;

namespace {

// Stored directly in front of the caller's bytes. `size` excludes the header itself, and `slot`
// indexes m_threadBytes.
struct BlockHeader {
    int32_t size;
    int32_t zero1;
    int32_t zero2;
    int32_t slot;
};
static_assert(sizeof(BlockHeader) == TONAL_MEMORY_HEADER, "the block header is 16 bytes");

// Larger requests cannot be described by the header's 32-bit size.
constexpr unsigned int kMaxRequest = 0x7FFFFFFFu - TONAL_MEMORY_HEADER;

BlockHeader* headerOf(void* block) {
    return (BlockHeader*)((char*)block - TONAL_MEMORY_HEADER);
}

} // namespace

void* memoryDefaultAlloc(unsigned int bytes, unsigned int) {
    return ::malloc(bytes);
}
void* memoryDefaultRealloc(void* block, unsigned int bytes, unsigned int) {
    return ::realloc(block, bytes);
}
void memoryDefaultFree(void* block, unsigned int) {
    ::free(block);
}

// The lock pointer starts null and is fetched on first use. It has to be the static section: one
// allocated through the pool would need this very lock.
void MemPool::lock() {
    if (!m_lock)
        criticalSectionCreate(&m_lock, true);
    criticalSectionEnter(m_lock);
}

void MemPool::unlock() {
    criticalSectionLeave(m_lock);
}

// Forgets all counts but leaves m_peakBytes alone. Blocks still allocated at this point would push
// the counters below zero when freed, because free subtracts the size in their header.
void MemPool::reset() {
    m_allocCallback = memoryDefaultAlloc;
    m_reallocCallback = memoryDefaultRealloc;
    m_freeCallback = memoryDefaultFree;
    m_lock = nullptr;
    m_currentBytes = 0;
    memset(m_threadBytes, 0, sizeof(m_threadBytes));
    memset(m_threadIds, 0, sizeof(m_threadIds));
}

int MemPool::slotOfLocked(uint32_t threadId) {
    if (!threadId)
        currentThreadId(&threadId);
    // The whole table is searched for an existing claim before a free entry is taken. If slot 1
    // was released and the thread owns slot 2, a single combined pass would claim slot 1 as well
    // and split its count.
    for (int slot = 1; slot < TONAL_MEMORY_THREAD_SLOTS; ++slot)
        if (m_threadIds[slot] == threadId)
            return slot;
    for (int slot = 1; slot < TONAL_MEMORY_THREAD_SLOTS; ++slot) {
        if (!m_threadIds[slot]) {
            m_threadIds[slot] = threadId;
            m_threadBytes[slot] = 0;
            return slot;
        }
    }
    // This index is valid for m_threadBytes, which has 33 entries, but not for m_threadIds, which
    // has 32.
    return TONAL_MEMORY_THREAD_SLOTS;
}

int MemPool::threadSlot(uint32_t threadId) {
    lock();
    int slot = slotOfLocked(threadId);
    unlock();
    return slot;
}

void MemPool::releaseThreadSlot(uint32_t threadId) {
    lock();
    for (int slot = 1; slot < TONAL_MEMORY_THREAD_SLOTS; ++slot) {
        // Zero marks a free entry, so an id of 0 must match nothing.
        if (m_threadIds[slot] == threadId && threadId) {
            m_threadIds[slot] = 0;
            m_threadBytes[slot] = 0;
            break;
        }
    }
    unlock();
}

int MemPool::slotBytes(int slot) {
    if (slot < 1 || slot > TONAL_MEMORY_THREAD_SLOTS)
        return 0;
    lock();
    int bytes = m_threadBytes[slot];
    unlock();
    return bytes;
}

// `text` lives on this stack frame, so the callback must copy it to keep it. The byte count is
// passed as the pointer value itself, not as an address.
void MemPool::reportFailure(const char* tag, int line, unsigned int bytes) {
    DiagnosticCallback callback = gGlobal->callback;
    if (!callback)
        return;
    char text[512];
    snprintf(text, sizeof(text), "%s (%d)", tag ? tag : "", line);
    callback(nullptr, TONAL_DIAG_ALLOC_FAILED, text, (void*)(uintptr_t)bytes);
}

void* MemPool::alloc(unsigned int bytes, const char* tag, int line, unsigned int flags) {
    lock();
    // A request for 100 bytes asks the callback for 116 and returns the address 16 bytes in, while
    // the counters rise by 100. A request above kMaxRequest never reaches the callback and takes
    // the failure path.
    void* raw =
        bytes <= kMaxRequest ? m_allocCallback(bytes + TONAL_MEMORY_HEADER, flags & gGlobal->allocFlagsMask) : nullptr;
    if (!raw) {
        unlock();
        reportFailure(tag, line, bytes);
        return nullptr;
    }
    BlockHeader* header = (BlockHeader*)raw;
    int slot = slotOfLocked(0);
    header->size = (int32_t)bytes;
    header->zero1 = 0;
    header->zero2 = 0;
    header->slot = slot;
    m_currentBytes += (int)bytes;
    m_threadBytes[slot] += (int)bytes;
    if (m_currentBytes > m_peakBytes)
        m_peakBytes = m_currentBytes;
    unlock();
    return (char*)raw + TONAL_MEMORY_HEADER;
}

void* MemPool::calloc(unsigned int bytes, const char* tag, int line, unsigned int flags) {
    void* block = alloc(bytes, tag, line, flags);
    if (block)
        memset(block, 0, bytes);
    return block;
}

void* MemPool::realloc(void* block, unsigned int bytes, const char* tag, int line, unsigned int flags) {
    if (!block)
        return alloc(bytes, tag, line, flags);
    lock();
    // Size and slot are read before the callback runs, since the old header may no longer exist
    // once the block has moved.
    BlockHeader* old = headerOf(block);
    int oldSize = old->size;
    int oldSlot = old->slot;
    void* raw = bytes <= kMaxRequest
                    ? m_reallocCallback(old, bytes + TONAL_MEMORY_HEADER, flags & gGlobal->allocFlagsMask)
                    : nullptr;
    if (!raw) {
        // The old block is untouched and still the caller's: it stays counted.
        unlock();
        reportFailure(tag, line, bytes);
        return nullptr;
    }
    // The charge moves to the calling thread. If slot 1 holds a 100-byte block and the thread of
    // slot 2 grows it to 150, slot 1 drops by 100, slot 2 gains 150 and the total rises by 50.
    m_currentBytes -= oldSize;
    if (oldSlot >= 1 && oldSlot <= TONAL_MEMORY_THREAD_SLOTS)
        m_threadBytes[oldSlot] -= oldSize;
    BlockHeader* header = (BlockHeader*)raw;
    int slot = slotOfLocked(0);
    header->size = (int32_t)bytes;
    header->zero1 = 0;
    header->zero2 = 0;
    header->slot = slot;
    m_currentBytes += (int)bytes;
    m_threadBytes[slot] += (int)bytes;
    if (m_currentBytes > m_peakBytes)
        m_peakBytes = m_currentBytes;
    unlock();
    return (char*)raw + TONAL_MEMORY_HEADER;
}

void MemPool::free(void* block, const char*, int, unsigned int flags) {
    if (!block)
        return;
    lock();
    BlockHeader* header = headerOf(block);
    m_currentBytes -= header->size;
    // The slot that was charged is credited, not the slot of the freeing thread. A slot number
    // outside 1 to 32 would index past the array, so then only the total changes.
    if (header->slot >= 1 && header->slot <= TONAL_MEMORY_THREAD_SLOTS)
        m_threadBytes[header->slot] -= header->size;
    header->slot = 0;
    m_freeCallback(header, flags & gGlobal->allocFlagsMask);
    unlock();
}

// The swap happens under the pool's lock, so no allocation sees a half-changed set. Blocks already
// allocated will be passed to the new realloc and free callbacks, which must be able to handle
// them.
void memoryTestSetCallbacks(const MemoryTestCallbacks* callbacks) {
    MemPool* pool = gGlobal->memory;
    criticalSectionCreate(&pool->m_lock, true);
    criticalSectionEnter(pool->m_lock);
    pool->m_allocCallback = callbacks && callbacks->alloc ? callbacks->alloc : memoryDefaultAlloc;
    pool->m_reallocCallback = callbacks && callbacks->realloc ? callbacks->realloc : memoryDefaultRealloc;
    pool->m_freeCallback = callbacks && callbacks->free ? callbacks->free : memoryDefaultFree;
    gGlobal->callback = callbacks ? callbacks->diagnostic : nullptr;
    criticalSectionLeave(pool->m_lock);
}

UsageMark::UsageMark() {
    m_slot = gGlobal->memory->threadSlot(0);
    m_start = gGlobal->memory->slotBytes(m_slot);
}

// Negative when the slot lost more than it gained: from a start of 500, allocating 100 and freeing
// 300 older bytes gives -200. On the shared slot 32 other threads' bytes are included.
int UsageMark::bytesSince() const {
    return gGlobal->memory->slotBytes(m_slot) - m_start;
}

// Only the first acquire's `bytes` counts; later callers get the existing block whatever size they
// ask for. A failed first allocation leaves the count at 0, so it needs no release.
void* SharedBlock::acquire(unsigned int bytes, const char* tag, int line) {
    if (!m_block) {
        m_block = gGlobal->memory->alloc(bytes, tag, line, 0);
        if (!m_block)
            return nullptr;
        m_bytes = bytes;
    }
    ++m_count;
    return m_block;
}

void SharedBlock::release(const char* tag, int line) {
    if (m_count <= 0)
        return;
    if (--m_count == 0) {
        gGlobal->memory->free(m_block, tag, line, 0);
        m_block = nullptr;
        m_bytes = 0;
    }
}

} // namespace Tonal

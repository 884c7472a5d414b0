// tonal_memory: the sound engine's memory manager.
//
// Every engine allocation goes through the one `MemPool`. It forwards to three
// allocation callbacks (the C library's by default), puts a 16-byte header in
// front of each block and keeps byte counters: the total in use, its peak and the
// bytes in use per engine thread, so a `UsageMark` can tell what one thread
// allocated while other threads allocate too. A failed allocation returns null,
// changes no counter and is reported to the diagnostic callback with the source
// tag and line of the caller. All operations hold one lock, in static storage.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "External/Src/Tonal/src/tonal_globals.h"

namespace Tonal {

struct CriticalSection;

typedef void* (*MemoryAllocCallback)(unsigned int bytes, unsigned int flags);
typedef void* (*MemoryReallocCallback)(void* block, unsigned int bytes, unsigned int flags);
typedef void (*MemoryFreeCallback)(void* block, unsigned int flags);

// Allocation flags the engine passes on (masked by EngineGlobals::allocFlagsMask).
enum : unsigned int {
    TONAL_MEMORY_STREAM_DECODE = 0x200000, // the codec unit's embedded codec and file
};

constexpr int TONAL_MEMORY_THREAD_SLOTS = 32;    // slot 32 is shared by threads without one
constexpr unsigned int TONAL_MEMORY_HEADER = 16; // bytes in front of every block

class MemPool {
public:
    int m_currentBytes;
    int m_threadBytes[TONAL_MEMORY_THREAD_SLOTS + 1]; // [1..32]; [0] unused
    uint32_t m_threadIds[TONAL_MEMORY_THREAD_SLOTS];  // [1..31]; 0 = free; [0] unused
    int m_peakBytes;
    MemoryAllocCallback m_allocCallback;
    MemoryReallocCallback m_reallocCallback;
    MemoryFreeCallback m_freeCallback;
    CriticalSection* m_lock;

    constexpr MemPool();

    void* alloc(unsigned int bytes, const char* tag, int line, unsigned int flags);
    void* calloc(unsigned int bytes, const char* tag, int line, unsigned int flags);
    void* realloc(void* block, unsigned int bytes, const char* tag, int line, unsigned int flags);
    void free(void* block, const char* tag, int line, unsigned int flags);
    void reset();

    // The slot of a thread (0 = the calling thread): its own slot 1..31, claimed
    // on first use, or 32 when all are taken.
    int threadSlot(uint32_t threadId);
    void releaseThreadSlot(uint32_t threadId);

    // Bytes now counted on a slot, under the lock.
    int slotBytes(int slot);

private:
    void lock();
    void unlock();
    int slotOfLocked(uint32_t threadId);
    void reportFailure(const char* tag, int line, unsigned int bytes);
};

void* memoryDefaultAlloc(unsigned int bytes, unsigned int flags);
void* memoryDefaultRealloc(void* block, unsigned int bytes, unsigned int flags);
void memoryDefaultFree(void* block, unsigned int flags);

constexpr MemPool::MemPool()
    : m_currentBytes(0), m_threadBytes{}, m_threadIds{}, m_peakBytes(0), m_allocCallback(memoryDefaultAlloc),
      m_reallocCallback(memoryDefaultRealloc), m_freeCallback(memoryDefaultFree), m_lock(nullptr) {}

// The engine's one memory manager.
extern MemPool g_memPool;

// Test-only setter (no entry point reaches it): installs other allocation
// callbacks (a null one restores its default) and the diagnostic callback; a
// null record restores every default.
struct MemoryTestCallbacks {
    MemoryAllocCallback alloc;
    MemoryReallocCallback realloc;
    MemoryFreeCallback free;
    DiagnosticCallback diagnostic;
};
void memoryTestSetCallbacks(const MemoryTestCallbacks* callbacks);

// Bytes allocated on the calling thread since the mark was taken.
class UsageMark {
public:
    UsageMark();
    int bytesSince() const;

private:
    int m_slot;
    int m_start;
};

// A reference-counted block: the first acquire allocates it, later ones get the
// same block, the last release frees it.
class SharedBlock {
public:
    constexpr SharedBlock() : m_block(nullptr), m_count(0), m_bytes(0) {}
    void* acquire(unsigned int bytes, const char* tag, int line);
    void release(const char* tag, int line);
    void* block() const { return m_block; }
    int count() const { return m_count; }

private:
    void* m_block;
    int m_count;
    unsigned int m_bytes;
};

} // namespace Tonal

// Every engine allocation names its file and line.
#define TONAL_Memory_Alloc(bytes) ::Tonal::gGlobal->memory->alloc((bytes), __FILE__, __LINE__, 0)
#define TONAL_Memory_Calloc(bytes) ::Tonal::gGlobal->memory->calloc((bytes), __FILE__, __LINE__, 0)
#define TONAL_Memory_AllocType(bytes, flags) ::Tonal::gGlobal->memory->alloc((bytes), __FILE__, __LINE__, (flags))
#define TONAL_Memory_CallocType(bytes, flags) ::Tonal::gGlobal->memory->calloc((bytes), __FILE__, __LINE__, (flags))
#define TONAL_Memory_ReAlloc(block, bytes) ::Tonal::gGlobal->memory->realloc((block), (bytes), __FILE__, __LINE__, 0)
#define TONAL_Memory_Free(block) ::Tonal::gGlobal->memory->free((block), __FILE__, __LINE__, 0)
#define TONAL_Memory_FreeType(block, flags) ::Tonal::gGlobal->memory->free((block), __FILE__, __LINE__, (flags))

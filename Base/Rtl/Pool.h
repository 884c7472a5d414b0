// Pool: fixed-size blocks carved from chunks that double in size.
//
// Allocation and free are constant time; single elements never go back to the heap,
// chunks are freed only by PoolDestroy. A free element holds the pointer to the next
// free one in its first bytes, so elements are at least pointer-sized.
#pragma once

struct TPool {
    void* m_freeList;     // first free element
    void* m_chunkList;    // newest chunk; each chunk starts with the previous chunk
    unsigned m_chunkSize; // element count of the newest chunk
};

// Empties the pool (without freeing anything).
void PoolInit(TPool* pool);
// An element of `elementSize` bytes; `tag` (the element type's name) is the source
// file the chunk's allocation is charged to, with line 0.
void* PoolAlloc(TPool* pool, unsigned elementSize, const char* tag);
// Puts the element back on the free list (it is not checked to belong to the pool).
void PoolFree(TPool* pool, void* element);
// Frees every chunk and empties the pool.
void PoolDestroy(TPool* pool);

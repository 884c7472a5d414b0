// Space: one process-wide pool of recycled heap blocks for code that needs large
// scratch buffers again and again.
//
// A returned block of up to SPACE_MAX_RECYCLED bytes is kept for the next request;
// bigger blocks go straight back to the heap. A request takes the largest free
// block (not the best fit), growing it when it is too small; requests above
// SPACE_MAX_RECYCLED never take a free block. Free blocks are never given back
// before exit, so the pool grows up to the largest number of blocks in use at one
// time. Any thread may allocate and free; one lock serialises the pool. The pool
// is constructed by the start-up table and checked at exit: a block still in use
// then is reported ("spaceReleased").
#pragma once

#include <cstddef>

constexpr size_t SPACE_MAX_RECYCLED = 65536;

// A block of at least bytes bytes (bytes > 0); its first bytes bytes are zero when
// zero is non-zero, also when the block is recycled.
void* SpaceAlloc(size_t bytes, int zero);
// Returns a block that SpaceAlloc handed out.
void SpaceFree(void* block);

// Start-up table steps: construct the pool; check that every block came back,
// then free every block and the pool. Both are safe to call twice.
void SpaceStartup();
void SpaceShutdown();

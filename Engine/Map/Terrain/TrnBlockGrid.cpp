// TrnBlockGrid: the block storage of the per-sample maps and the cursor that walks a
// rectangle of them block by block.
//
// One heap block holds every block of a grid: the interior blocks (left uncleared, their
// owners fill them), then a zeroed edge area in which the right-edge blocks are columns
// and the bottom-edge blocks rows of shared blocks. Every addressable sample (0 .. dims
// on each axis) therefore lies inside the storage, while an edge block costs 1/32 of a
// block.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Base/Rtl/Mem.h"

#include <cstring>

namespace {

constexpr uint32_t kBlockCells = CHUNK_SIZE * CHUNK_SIZE;

uint32_t CeilDiv(uint32_t a, uint32_t b) {
    return (a + b - 1) / b;
}

template <class T>
void Init(BlockGrid<T>* grid, const uint32_t dims[2]) {
    grid->dims[0] = dims[0];
    grid->dims[1] = dims[1];
    const uint32_t bx = dims[0] / CHUNK_SIZE;
    const uint32_t by = dims[1] / CHUNK_SIZE;
    grid->blocksX = bx + 1;
    grid->blocksY = by + 1;

    // Right-edge blocks fill ceil(by / 32) shared blocks; the blocksX bottom blocks fill
    // ceil((bx + 1) / 32), one more than ceil(bx / 32) when bx is a multiple of 32.
    const uint32_t rightShared = CeilDiv(by, 32);
    const uint32_t edgeBlocks = rightShared + CeilDiv(bx, 32) + (bx % 32 == 0 ? 1 : 0);
    const size_t interior = (size_t)bx * by;
    const size_t blockBytes = (size_t)kBlockCells * sizeof(T);
    uint8_t* storage = (uint8_t*)MEM_ALLOC((interior + edgeBlocks) * blockBytes, 0);
    uint8_t* edge = storage + interior * blockBytes;
    memset(edge, 0, edgeBlocks * blockBytes);

    ArraySetCount(&grid->blocks, grid->blocksX * grid->blocksY);
    T** slot = grid->blocks.Data();
    for (uint32_t r = 0; r < by; ++r) {
        for (uint32_t c = 0; c < bx; ++c)
            *slot++ = (T*)(storage + ((size_t)r * bx + c) * blockBytes);
        *slot++ = (T*)(edge + (size_t)(r / 32) * blockBytes + (size_t)(r % 32) * sizeof(T));
    }
    for (uint32_t k = 0; k < grid->blocksX; ++k)
        *slot++ = (T*)(edge + (size_t)(rightShared + k / 32) * blockBytes + (size_t)(k % 32) * 32 * sizeof(T));
}

template <class T>
void Free(BlockGrid<T>* grid) {
    if (grid->blocks.Count())
        MemFree(grid->blocks[0]);
    ArrayClear(&grid->blocks);
    grid->blocksX = grid->blocksY = 0;
}

template <class T>
void Seek(BlockGridCursor<T>* cursor, uint32_t x, uint32_t y) {
    const BlockGrid<T>* grid = cursor->grid;
    uint32_t index = x / CHUNK_SIZE + (y / CHUNK_SIZE) * grid->blocksX;
    // Walking off the rectangle's last row of the grid lands here: the cursor rests on
    // cell (0, 0) rather than outside the storage.
    if (index >= grid->blocks.Count()) {
        x = y = 0;
        index = 0;
    }
    cursor->x = x;
    cursor->y = y;
    cursor->block = grid->blocks.Data() + index;
    const uint32_t inBlock = CHUNK_SIZE - x % CHUNK_SIZE;
    const uint32_t left = cursor->rect[2] > x ? cursor->rect[2] - x : 0;
    cursor->run = left < inBlock ? left : inBlock;
    cursor->cell = *cursor->block + CHUNK_SIZE * (y % CHUNK_SIZE) + x % CHUNK_SIZE;
    cursor->runEnd = cursor->cell + cursor->run - 1;
}

template <class T>
void Next(BlockGridCursor<T>* cursor) {
    if (cursor->cell != cursor->runEnd) {
        ++cursor->cell;
        ++cursor->x;
        return;
    }
    const uint32_t x = cursor->x + 1;
    if (x < cursor->rect[2]) {
        cursor->x = x;
        ++cursor->block;
        const uint32_t left = cursor->rect[2] - x;
        cursor->run = left < CHUNK_SIZE ? left : CHUNK_SIZE;
        cursor->cell = *cursor->block + CHUNK_SIZE * (cursor->y % CHUNK_SIZE);
        cursor->runEnd = cursor->cell + cursor->run - 1;
        return;
    }
    Seek(cursor, cursor->rect[0], cursor->y + 1);
}

template <class T>
T* BlockAt(const BlockGrid<T>* grid, uint32_t index) {
    ASSERTMSG(index < grid->blocks.Count(), "index < m_count");
    return index < grid->blocks.Count() ? grid->blocks.Data()[index] : nullptr;
}

} // namespace

void BlockGridInit(BlockGrid<float>* grid, const uint32_t dims[2]) {
    Init(grid, dims);
}
void BlockGridInit(BlockGrid<uint8_t>* grid, const uint32_t dims[2]) {
    Init(grid, dims);
}
void BlockGridFree(BlockGrid<float>* grid) {
    Free(grid);
}
void BlockGridFree(BlockGrid<uint8_t>* grid) {
    Free(grid);
}
void BlockGridCursorSeek(BlockGridCursor<float>* cursor, uint32_t x, uint32_t y) {
    Seek(cursor, x, y);
}
void BlockGridCursorSeek(BlockGridCursor<uint8_t>* cursor, uint32_t x, uint32_t y) {
    Seek(cursor, x, y);
}

void TrnGridCursorNext(BlockGridCursor<float>* cursor) {
    Next(cursor);
}
void TrnGridByteCursorNext(BlockGridCursor<uint8_t>* cursor) {
    Next(cursor);
}

void TrnGridCursorSkip(BlockGridCursor<float>* cursor, uint32_t n) {
    while (n) {
        const uint32_t ahead = (uint32_t)(cursor->runEnd - cursor->cell);
        if (n <= ahead) {
            cursor->cell += n;
            cursor->x += n;
            return;
        }
        cursor->cell = cursor->runEnd;
        cursor->x += ahead;
        Next(cursor);
        n -= ahead + 1;
    }
}

float TrnGridCursorAbove(const BlockGridCursor<float>* cursor) {
    const uint32_t cy = cursor->y % CHUNK_SIZE;
    if (cy)
        return cursor->cell[-(ptrdiff_t)CHUNK_SIZE];
    const BlockGrid<float>* grid = cursor->grid;
    const uint32_t index = cursor->x / CHUNK_SIZE + (cursor->y / CHUNK_SIZE - 1) * grid->blocksX;
    const float* block = BlockAt(grid, index);
    return block ? block[CHUNK_SIZE * (CHUNK_SIZE - 1) + cursor->x % CHUNK_SIZE] : 0.0f;
}

float TrnGridCursorLeft(const BlockGridCursor<float>* cursor) {
    const uint32_t cx = cursor->x % CHUNK_SIZE;
    if (cx)
        return cursor->cell[-1];
    const BlockGrid<float>* grid = cursor->grid;
    const uint32_t index = cursor->x / CHUNK_SIZE - 1 + (cursor->y / CHUNK_SIZE) * grid->blocksX;
    const float* block = BlockAt(grid, index);
    return block ? block[CHUNK_SIZE * (cursor->y % CHUNK_SIZE) + CHUNK_SIZE - 1] : 0.0f;
}

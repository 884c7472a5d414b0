// Pools: the chunk rule and the free list.
#include "Base/Rtl/Pool.h"
#include "Tests/Support/TestSupport.h"

namespace PoolTestLocal {

namespace {

// Counts the elements handed out before each new chunk appears.
std::vector<unsigned> ChunkSizes(unsigned elementSize, unsigned chunks) {
    TPool pool;
    PoolInit(&pool);
    std::vector<unsigned> sizes;
    void* lastChunk = nullptr;
    while (sizes.size() < chunks) {
        PoolAlloc(&pool, elementSize, "PoolTest");
        if (pool.m_chunkList != lastChunk) {
            lastChunk = pool.m_chunkList;
            sizes.push_back(pool.m_chunkSize);
        }
    }
    PoolDestroy(&pool);
    return sizes;
}

} // namespace

TEST(Pool, ChunksDoubleFromTheFirstUpToTheLargest) {
    EXPECT_EQ((std::vector<unsigned>{21, 42, 84, 168, 336, 672, 1344, 2688, 2730, 2730}), ChunkSizes(12, 10));
    // Large elements: at least one per first chunk, at most 512 per chunk.
    EXPECT_EQ((std::vector<unsigned>{1, 2, 4}), ChunkSizes(300, 3));
    EXPECT_EQ((std::vector<unsigned>{2, 4, 8, 16, 32, 64, 128, 256, 512, 512}), ChunkSizes(100, 10));
}

TEST(Pool, FreedElementsComeBackFirstAndTheLastOfAChunkGoesFirst) {
    TPool pool;
    PoolInit(&pool);
    char* a = (char*)PoolAlloc(&pool, 16, "PoolTest");
    char* b = (char*)PoolAlloc(&pool, 16, "PoolTest");
    EXPECT_EQ(a - 16, b); // handed out from the chunk's end down
    PoolFree(&pool, a);
    EXPECT_EQ(a, PoolAlloc(&pool, 16, "PoolTest"));
    std::set<void*> seen;
    for (int i = 0; i < 1000; ++i) {
        void* e = PoolAlloc(&pool, 16, "PoolTest");
        memset(e, 0xAB, 16); // every element is writable in full
        EXPECT_TRUE(seen.insert(e).second);
    }
    PoolDestroy(&pool);
    EXPECT_EQ(nullptr, pool.m_freeList);
    EXPECT_EQ(nullptr, pool.m_chunkList);
    EXPECT_EQ(0u, pool.m_chunkSize);
}

} // namespace PoolTestLocal

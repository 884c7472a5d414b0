// Memory space: which free block a request takes, which freed blocks are kept,
// the zero fill of recycled blocks, many threads at once, and the caller errors
// (including a block not returned at exit). Each test starts from an empty pool;
// whether a block still lives on the heap is read from the heap's block record.
#include "Base/Services/Space.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Tests/Support/TestSupport.h"

#include <atomic>
#include <thread>

namespace SpaceTestLocal {

namespace {

int CollectBlock(void* context, int, const char*, size_t, const void* block) {
    ((std::set<const void*>*)context)->insert(block);
    return 1;
}

class SpaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        SpaceShutdown();
        ExeHeapTestSeam seam{};
        seam.recordBlocks = true;
        m_seam = seam;
        ExeHeapSetTestSeam(&m_seam);
        SpaceStartup();
    }
    void TearDown() override {
        SpaceShutdown();
        ExeHeapSetTestSeam(nullptr);
        SpaceStartup();
    }
    static bool Live(const void* block) {
        std::set<const void*> live;
        MemWalkBlocks(CollectBlock, &live);
        return live.count(block) != 0;
    }

    ExeHeapTestSeam m_seam;
};

} // namespace

TEST_F(SpaceTest, FreedBlockComesBackForASmallerRequest) {
    void* a = SpaceAlloc(1000, 0);
    SpaceFree(a);
    void* b = SpaceAlloc(800, 0);
    EXPECT_EQ(a, b);
    SpaceFree(b);
    // It keeps its recorded size of 1,000: a request for 1,000 takes it as it is.
    EXPECT_EQ(a, SpaceAlloc(1000, 0));
    SpaceFree(a);
}

TEST_F(SpaceTest, TooSmallFreeBlockIsGrown) {
    void* a = SpaceAlloc(1000, 0);
    SpaceFree(a);
    void* b = SpaceAlloc(2000, 0);
    ASSERT_NE(nullptr, b);
    EXPECT_GE(MemSize(b), 2000u);
    memset(b, 0x11, 2000);
    SpaceFree(b);
    // One block in the pool: its size is now 2,000 and it is taken as it is.
    EXPECT_EQ(b, SpaceAlloc(2000, 0));
    if (a != b) {
        EXPECT_FALSE(Live(a));
    }
    SpaceFree(b);
}

TEST_F(SpaceTest, LargestFreeBlockIsTakenNotTheBestFit) {
    void* small = SpaceAlloc(100, 0);
    void* large = SpaceAlloc(5000, 0);
    void* middle = SpaceAlloc(3000, 0);
    SpaceFree(small);
    SpaceFree(large);
    SpaceFree(middle);
    EXPECT_EQ(large, SpaceAlloc(50, 0));
    EXPECT_EQ(middle, SpaceAlloc(50, 0));
    EXPECT_EQ(small, SpaceAlloc(50, 0));
    SpaceFree(small);
    SpaceFree(middle);
    SpaceFree(large);
}

TEST_F(SpaceTest, OnlyBlocksUpTo64KBAreKept) {
    struct Case {
        size_t bytes;
        bool kept;
    } cases[] = {{65536, true}, {65537, false}, {1, true}, {1 << 20, false}};
    for (const Case& c : cases) {
        void* block = SpaceAlloc(c.bytes, 0);
        SpaceFree(block);
        EXPECT_EQ(c.kept, Live(block)) << c.bytes << " bytes";
    }
}

TEST_F(SpaceTest, LargeRequestNeverTakesAFreeBlock) {
    void* kept = SpaceAlloc(60000, 0);
    SpaceFree(kept);
    void* big = SpaceAlloc(70000, 0);
    EXPECT_NE(kept, big);
    EXPECT_TRUE(Live(kept));
    EXPECT_EQ(kept, SpaceAlloc(10, 0)); // still free for the next small request
    SpaceFree(big);
    SpaceFree(kept);
}

TEST_F(SpaceTest, ZeroFillsRecycledBlocks) {
    for (size_t grow : {0, 1}) {
        unsigned char* a = (unsigned char*)SpaceAlloc(1000, 0);
        memset(a, 0xAB, 1000);
        SpaceFree(a);
        size_t bytes = grow ? 3000 : 800;
        unsigned char* b = (unsigned char*)SpaceAlloc(bytes, 1);
        EXPECT_EQ(std::vector<unsigned char>(bytes, 0), std::vector<unsigned char>(b, b + bytes));
        SpaceFree(b);
    }
}

TEST_F(SpaceTest, ThreadsShareThePool) {
    std::vector<std::thread> threads;
    std::atomic<bool> overwritten{false};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &overwritten] {
            std::mt19937 rng(t);
            struct Held {
                unsigned char* p;
                size_t bytes;
            };
            std::vector<Held> held;
            // The block is ours alone: its first and last bytes still name this thread
            // when it is freed.
            auto release = [t, &overwritten](const Held& h) {
                if (h.p[0] != (unsigned char)t || h.p[h.bytes - 1] != (unsigned char)t)
                    overwritten = true;
                SpaceFree(h.p);
            };
            for (int k = 0; k < 2000; ++k) {
                if (held.size() < 8 && rng() % 2) {
                    size_t bytes = 1 + rng() % 70000;
                    unsigned char* p = (unsigned char*)SpaceAlloc(bytes, 1);
                    p[0] = p[bytes - 1] = (unsigned char)t;
                    held.push_back({p, bytes});
                } else if (!held.empty()) {
                    release(held.back());
                    held.pop_back();
                }
            }
            for (const Held& h : held)
                release(h);
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_FALSE(overwritten) << "another thread wrote into a block it did not own";
}

TEST(SpaceDeath, CallerErrorsAreReported) {
    SpaceStartup();
    EXPECT_ASSERT_DEATH(SpaceAlloc(0, 0), "bytes > 0");
    int local = 0;
    EXPECT_ASSERT_DEATH(SpaceFree(&local), "space");
    EXPECT_ASSERT_DEATH(
        {
            void* p = SpaceAlloc(10, 0);
            SpaceFree(p);
            SpaceFree(p);
        },
        "!priority->IsLinked()");
    EXPECT_ASSERT_DEATH(
        {
            void* p = SpaceAlloc(100000, 0);
            SpaceFree(p);
            SpaceFree(p);
        },
        "space");
}

TEST(SpaceDeath, BlockNotReturnedAtExitIsReported) {
    SpaceStartup();
    EXPECT_ASSERT_DEATH(
        {
            SpaceAlloc(10, 0);
            SpaceShutdown();
        },
        "spaceReleased");
}

} // namespace SpaceTestLocal

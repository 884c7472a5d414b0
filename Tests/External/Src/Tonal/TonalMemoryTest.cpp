// The sound engine's memory manager: counters, failures, slots, marks, shared blocks.
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_thread.h"
#include "Tests/External/Src/Tonal/TonalTestSupport.h"

#include <string.h>

namespace TonalMemoryTestLocal {

using namespace Tonal;

namespace {

// The pool's totals as copied at one moment, so later changes can be measured as differences.
// Tests compare against such a start value because other blocks may already be allocated.
struct Counters {
    int current;
    int slot;
    int peak;
};

// Thread id 0 stands for the calling thread, so the slot value covers just the caller's share
// while the other two cover the whole pool.
Counters snapshot() {
    MemPool* pool = gGlobal->memory;
    int slot = pool->threadSlot(0);
    return {pool->m_currentBytes, pool->slotBytes(slot), pool->m_peakBytes};
}

class TonalMemory : public TonalTest {};

} // namespace

TEST_F(TonalMemory, ScriptKeepsTheCountersOfTheCallingThread) {
    MemPool* pool = gGlobal->memory;
    const Counters start = snapshot();

    char* a = (char*)pool->alloc(100, __FILE__, __LINE__, 0);
    ASSERT_NE(nullptr, a);
    // The counters grow by the bytes asked for; the header in front of the block is not included.
    EXPECT_EQ(start.current + 100, snapshot().current);
    EXPECT_EQ(start.slot + 100, snapshot().slot);

    unsigned char* b = (unsigned char*)pool->calloc(64, __FILE__, __LINE__, 0);
    ASSERT_NE(nullptr, b);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(0, b[i]) << i;
    EXPECT_EQ(start.current + 164, snapshot().current);

    // 13 bytes are the 12 characters and the terminating zero, which the string comparison after
    // the move relies on.
    memcpy(a, "sound engine", 13);
    a = (char*)pool->realloc(a, 1000, __FILE__, __LINE__, 0);
    ASSERT_NE(nullptr, a);
    EXPECT_STREQ("sound engine", a); // contents kept through a larger realloc
    // 1000 for the resized block plus 64 for b: the old 100 bytes have been taken off again.
    EXPECT_EQ(start.current + 1064, snapshot().current);
    EXPECT_EQ(start.slot + 1064, snapshot().slot);
    // Not an exact match, because the peak may already have been higher before this test began.
    EXPECT_GE(snapshot().peak, start.current + 1064);
    const int peak = snapshot().peak;

    a = (char*)pool->realloc(a, 10, __FILE__, __LINE__, 0);
    // Shrinking lowers the count too: 10 + 64 = 74.
    EXPECT_EQ(start.current + 74, snapshot().current);
    EXPECT_EQ(peak, snapshot().peak); // the peak stays where it was

    pool->free(a, __FILE__, __LINE__, 0);
    pool->free(b, __FILE__, __LINE__, 0);
    EXPECT_EQ(start.current, snapshot().current);
    EXPECT_EQ(start.slot, snapshot().slot);
}

TEST_F(TonalMemory, ReallocOfNullAllocates) {
    const Counters start = snapshot();
    void* block = gGlobal->memory->realloc(nullptr, 48, __FILE__, __LINE__, 0);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(start.current + 48, snapshot().current);
    gGlobal->memory->free(block, __FILE__, __LINE__, 0);
    EXPECT_EQ(start.current, snapshot().current);
}

TEST_F(TonalMemory, BlocksCarryTheSixteenByteHeader) {
    // The header lies directly before the address the caller gets. Its first word is the size
    // asked for, 40, and its last is the slot of the allocating thread; the two between are 0 for
    // this plain allocation.
    unsigned char* block = (unsigned char*)gGlobal->memory->alloc(40, __FILE__, __LINE__, 0);
    ASSERT_NE(nullptr, block);
    int32_t header[4];
    memcpy(header, block - 16, 16);
    EXPECT_EQ(40, header[0]);
    EXPECT_EQ(0, header[1]);
    EXPECT_EQ(0, header[2]);
    EXPECT_EQ(gGlobal->memory->threadSlot(0), header[3]);
    gGlobal->memory->free(block, __FILE__, __LINE__, 0);
}

TEST_F(TonalMemory, FailedAllocationsChangeNoCounterAndReportTagAndLine) {
    std::vector<MemorySeam::Report> reports;
    MemorySeam::install(&reports);
    MemPool* pool = gGlobal->memory;
    // Allocated before the start values are taken, so its 32 bytes are part of them; that is why
    // the last counter check expects 32 less than the start.
    void* kept = pool->alloc(32, "keep.cpp", 1, 0);
    ASSERT_NE(nullptr, kept);
    memset(kept, 0x5A, 32);
    const Counters start = snapshot();

    // Makes exactly the next allocation fail, whatever number has been reached. It has to be set
    // anew before each call, and calloc counts along with alloc while realloc has a counter of its
    // own.
    MemorySeam::failAt = MemorySeam::allocs + 1;
    EXPECT_EQ(nullptr, pool->alloc(100, "tonal_sound.cpp", 77, 0));
    MemorySeam::failAt = MemorySeam::allocs + 1;
    EXPECT_EQ(nullptr, pool->calloc(200, "tonal_channel.cpp", 12, 0));
    MemorySeam::failAt = MemorySeam::reallocs + 1;
    EXPECT_EQ(nullptr, pool->realloc(kept, 5000, "tonal_codec.cpp", 345, 0));

    const Counters after = snapshot();
    EXPECT_EQ(start.current, after.current);
    EXPECT_EQ(start.slot, after.slot);
    EXPECT_EQ(start.peak, after.peak);
    // The failed realloc left the old block with the caller, intact and counted.
    EXPECT_EQ(0x5A, ((unsigned char*)kept)[31]);
    // Zero turns the forced failures off again before the block is freed.
    MemorySeam::failAt = 0;
    pool->free(kept, __FILE__, __LINE__, 0);
    EXPECT_EQ(start.current - 32, snapshot().current);

    ASSERT_EQ(3u, reports.size());
    // A report carries the tag and the line as "tag (line)" and the size the caller asked for:
    // 100, without the 16 bytes of the header.
    const struct {
        const char* text;
        uintptr_t bytes;
    } expected[] = {{"tonal_sound.cpp (77)", 100}, {"tonal_channel.cpp (12)", 200}, {"tonal_codec.cpp (345)", 5000}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(TONAL_DIAG_ALLOC_FAILED, reports[i].kind);
        EXPECT_EQ(expected[i].text, reports[i].text);
        EXPECT_EQ(expected[i].bytes, reports[i].value);
    }
    MemorySeam::uninstall();
}

TEST_F(TonalMemory, OversizedRequestFailsInsteadOfWrappingTheHeaderSize) {
    const Counters start = snapshot();
    // With the 16 header bytes added, 0xFFFFFFF8 would wrap to 8 in 32 bits and a tiny block would
    // pass for a huge one.
    EXPECT_EQ(nullptr, gGlobal->memory->alloc(0xFFFFFFF8u, __FILE__, __LINE__, 0));
    EXPECT_EQ(start.current, snapshot().current);
}

TEST_F(TonalMemory, FlagsReachTheCallbacksThroughTheMask) {
    // Static because a member function of a local struct cannot reach the test's ordinary locals.
    static std::atomic<unsigned> seen;
    struct Probe {
        static void* alloc(unsigned int bytes, unsigned int flags) {
            seen = flags;
            return malloc(bytes);
        }
    };
    const MemoryTestCallbacks callbacks = {Probe::alloc, nullptr, nullptr, nullptr};
    memoryTestSetCallbacks(&callbacks);
    const uint32_t mask = gGlobal->allocFlagsMask;
    // Lets the stream-decode flag through and strips the low bits 0x3, so the callback must see
    // the flag alone. The old mask is put back right after the call, before any check can fail.
    gGlobal->allocFlagsMask = 0x00FF0000;
    void* block = gGlobal->memory->alloc(8, __FILE__, __LINE__, TONAL_MEMORY_STREAM_DECODE | 0x3);
    gGlobal->allocFlagsMask = mask;
    EXPECT_EQ(TONAL_MEMORY_STREAM_DECODE, seen.load());
    gGlobal->memory->free(block, __FILE__, __LINE__, 0);
}

TEST_F(TonalMemory, UsageMarkSeesOnlyItsOwnThread) {
    struct Other {
        std::atomic<int> rounds{0};
        std::vector<void*> blocks;
        // Each wake is expected to run this once; the counter goes up after the push, so a seen
        // count of 2 means that both blocks have been allocated and stored.
        static int round(void* p) {
            Other* self = (Other*)p;
            self->blocks.push_back(TONAL_Memory_Alloc(1000));
            self->rounds.fetch_add(1);
            return 0;
        }
    } other;
    other.blocks.reserve(16);
    Thread thread;
    ASSERT_EQ(TONAL_OK, thread.create("TONAL test allocator", Other::round, &other, 0, 0, true, 0));

    // Set before the first wake, so the other thread's 2000 bytes are allocated within the marked
    // span and would show if they were counted. Expected are 123 + 7 = 130 bytes, the caller's
    // own.
    UsageMark mark;
    thread.wake();
    void* mine = TONAL_Memory_Alloc(123);
    thread.wake();
    ASSERT_TRUE(TonalEventually([&] { return other.rounds.load() == 2; }));
    void* more = TONAL_Memory_Calloc(7);
    EXPECT_EQ(130, mark.bytesSince());

    // The thread is closed first, since its vector has no lock and is walked here next.
    thread.close();
    for (void* block : other.blocks)
        TONAL_Memory_Free(block);
    TONAL_Memory_Free(mine);
    TONAL_Memory_Free(more);
}

TEST_F(TonalMemory, ThreadsBeyondThirtyOneShareTheLastSlot) {
    MemPool* pool = gGlobal->memory;
    pool->threadSlot(0); // the test thread holds one slot already
    std::vector<uint32_t> ids;
    int slot = 0;
    // Made-up ids claim slots until the pool answers with the shared one. The id that got the
    // shared slot is not kept, because it owns nothing to give back.
    for (uint32_t id = 0x7FFF0000; slot != TONAL_MEMORY_THREAD_SLOTS; ++id) {
        slot = pool->threadSlot(id);
        if (slot != TONAL_MEMORY_THREAD_SLOTS)
            ids.push_back(id);
        // Ends the loop if the pool never runs out of separate slots.
        ASSERT_LT(ids.size(), 40u);
    }
    EXPECT_EQ(TONAL_MEMORY_THREAD_SLOTS, pool->threadSlot(0x7FFFFFF0));

    // An engine thread started now shares the last slot too.
    struct Probe {
        // -1 means that the thread has not run yet; the wait below depends on no real slot having
        // that value.
        std::atomic<int> slot{-1};
        static int round(void* p) {
            ((Probe*)p)->slot = gGlobal->memory->threadSlot(0);
            return 0;
        }
    } probe;
    Thread thread;
    ASSERT_EQ(TONAL_OK, thread.create("TONAL test slot", Probe::round, &probe, 0, 0, true, 0));
    thread.wake();
    ASSERT_TRUE(TonalEventually([&] { return probe.slot.load() != -1; }));
    EXPECT_EQ(TONAL_MEMORY_THREAD_SLOTS, probe.slot.load());
    thread.close();

    // Releasing an id that holds no slot changes nothing.
    uint32_t idsBefore[TONAL_MEMORY_THREAD_SLOTS];
    // One entry more than there are ids, for the shared slot, which has bytes but no owner.
    int bytesBefore[TONAL_MEMORY_THREAD_SLOTS + 1];
    memcpy(idsBefore, pool->m_threadIds, sizeof(idsBefore));
    memcpy(bytesBefore, pool->m_threadBytes, sizeof(bytesBefore));
    pool->releaseThreadSlot(0x7FFFFFF0);
    EXPECT_EQ(0, memcmp(idsBefore, pool->m_threadIds, sizeof(idsBefore)));
    EXPECT_EQ(0, memcmp(bytesBefore, pool->m_threadBytes, sizeof(bytesBefore)));

    // A released slot is free for the next thread.
    pool->releaseThreadSlot(ids.back());
    // Getting any slot but the shared one proves that the release made room.
    EXPECT_NE(TONAL_MEMORY_THREAD_SLOTS, pool->threadSlot(0x7FFFFFF1));
    pool->releaseThreadSlot(0x7FFFFFF1);
    // The last id was released above already; as just shown, releasing an id without a slot
    // changes nothing, so the whole list can be walked.
    for (uint32_t id : ids)
        pool->releaseThreadSlot(id);
}

TEST_F(TonalMemory, SharedBlockIsOneBlockUntilTheLastRelease) {
    std::vector<void*> freed;
    // Records the address of each block actually given back, so the test can tell a dropped
    // reference from a real free.
    MemorySeam::install(nullptr, &freed);
    SharedBlock shared;
    void* first = shared.acquire(256, __FILE__, __LINE__);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, shared.acquire(256, __FILE__, __LINE__));
    EXPECT_EQ(first, shared.acquire(256, __FILE__, __LINE__));
    // Three references but a single allocation: the second and third acquire return the existing
    // block.
    EXPECT_EQ(1, MemorySeam::allocs.load());
    shared.release(__FILE__, __LINE__);
    shared.release(__FILE__, __LINE__);
    EXPECT_TRUE(freed.empty());
    shared.release(__FILE__, __LINE__);
    ASSERT_EQ(1u, freed.size());
    // What is given back is the start of the underlying block, 16 bytes of header before the
    // caller's address.
    EXPECT_EQ((char*)first - 16, freed[0]);
    EXPECT_EQ(nullptr, shared.block());
    shared.release(__FILE__, __LINE__); // one release too many does nothing
    EXPECT_EQ(1u, freed.size());
    MemorySeam::uninstall();
}

TEST_F(TonalMemory, SharedBlockFailureLeavesNoReference) {
    MemorySeam::install();
    // Fails the first allocation after the seam was installed.
    MemorySeam::failAt = 1;
    SharedBlock shared;
    EXPECT_EQ(nullptr, shared.acquire(64, __FILE__, __LINE__));
    // The count must stay 0 after a failure. A leftover reference would make the next acquire look
    // like a second user of a block that does not exist, and would leave one release too few at
    // the end.
    EXPECT_EQ(0, shared.count());
    MemorySeam::failAt = 0;
    void* block = shared.acquire(64, __FILE__, __LINE__);
    EXPECT_NE(nullptr, block);
    EXPECT_EQ(1, shared.count());
    shared.release(__FILE__, __LINE__);
    MemorySeam::uninstall();
}

} // namespace TonalMemoryTestLocal

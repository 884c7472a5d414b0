// The DSP connection pool: block sizes, growth and its limit, free-list order,
// unlinking on free, and its refusals.
#include "Tests/External/Src/Tonal/TonalDspFixture.h"

namespace TonalDspConnectionPoolTestLocal {

using namespace Tonal;

namespace {

// Gives each test a fresh SystemI with only its DSP network set up. Most tests build their own
// local pool and pass this system to init; the unlinking test uses the pool the system already
// owns.
class TonalDspPool : public TonalTest {
protected:
    void SetUp() override {
        TonalTest::SetUp();
        m_system = new SystemI;
        ASSERT_EQ(TONAL_OK, m_system->initDSPNetwork(0));
    }
    void TearDown() override {
        // The system goes before the base tear-down, mirroring SetUp, where it is created after
        // the base set-up.
        delete m_system;
        TonalTest::TearDown();
    }
    SystemI* m_system = nullptr;
};

} // namespace

// The expected sizes follow (count / 128 + 1) * 128, so an exact multiple still gains a block: 127
// gives 128, 128 gives 256, and 257 gives 384.
TEST_F(TonalDspPool, BlockSizeRoundsUpPastTheCount) {
    const struct {
        int count;
        int block;
    } cases[] = {{0, 128}, {1, 128}, {127, 128}, {128, 256}, {257, 384}};
    for (const auto& c : cases) {
        DSPConnectionPool pool;
        ASSERT_EQ(TONAL_OK, pool.init(m_system, c.count, 2, 6));
        EXPECT_EQ(c.block, pool.m_numConnections) << c.count;
        DSPConnectionI* conn = nullptr;
        // Draining exactly the first block must not touch the second slot; the one further alloc
        // below is what forces growth.
        for (int i = 0; i < c.block; ++i)
            ASSERT_EQ(TONAL_OK, pool.alloc(&conn, true));
        EXPECT_EQ(nullptr, pool.m_connectionMemory[1]) << "the first block served them all";
        ASSERT_EQ(TONAL_OK, pool.alloc(&conn, true));
        EXPECT_NE(nullptr, pool.m_connectionMemory[1]);
        // Every connection's matrices: 2 rows of max(6, 2) floats, 16-byte aligned block.
        EXPECT_EQ(2, conn->m_maxOutputLevels);
        EXPECT_EQ(6, conn->m_maxInputLevels);
        EXPECT_EQ(nullptr, conn->m_levels[2]);
        EXPECT_EQ(0u, (uintptr_t)pool.m_connection[0] % 16);
        pool.release();
    }
}

TEST_F(TonalDspPool, GrowsToOneHundredTwentyEightBlocksThenRefuses) {
    DSPConnectionPool pool;
    ASSERT_EQ(TONAL_OK, pool.init(m_system, 0, 2, 2));
    DSPConnectionI* conn = nullptr;
    // 128 blocks of 128 connections make 16384, the most the pool will serve.
    for (int i = 0; i < 128 * 128; ++i)
        ASSERT_EQ(TONAL_OK, pool.alloc(&conn, false)) << i;
    // The refused call must leave conn on the last connection served, because the next step frees
    // that one.
    EXPECT_EQ(TONAL_ERR_INTERNAL, pool.alloc(&conn, false));
    // A free connection is served again.
    ASSERT_EQ(TONAL_OK, pool.free(conn, false));
    DSPConnectionI* again = nullptr;
    EXPECT_EQ(TONAL_OK, pool.alloc(&again, false));
    EXPECT_EQ(conn, again);
    pool.release();
}

TEST_F(TonalDspPool, FreedConnectionsQueueBehindTheFreeOnes) {
    DSPConnectionPool pool;
    ASSERT_EQ(TONAL_OK, pool.init(m_system, 0, 2, 2));
    DSPConnectionI *a = nullptr, *b = nullptr;
    ASSERT_EQ(TONAL_OK, pool.alloc(&a, true));
    ASSERT_EQ(TONAL_OK, pool.alloc(&b, true));
    ASSERT_EQ(TONAL_OK, pool.free(a, true));
    DSPConnectionI* c = nullptr;
    // Two of the 128 connections were taken, so 126 untouched ones stand ahead of the freed a. It
    // may come back only on the 127th alloc, still without growth.
    for (int i = 0; i < 126; ++i) {
        ASSERT_EQ(TONAL_OK, pool.alloc(&c, true));
        ASSERT_NE(a, c) << i;
    }
    ASSERT_EQ(TONAL_OK, pool.alloc(&c, true));
    EXPECT_EQ(a, c);
    pool.release();
}

TEST_F(TonalDspPool, FreeUnlinksBothSides) {
    DSPConnectionPool& pool = m_system->m_connectionPool;
    DSPConnectionI* c = nullptr;
    ASSERT_EQ(TONAL_OK, pool.alloc(&c, true));
    DSPFilter reader, input;
    reader.m_system = input.m_system = m_system;
    // The links are made by hand: c joins the reader's input list through its input node and the
    // input's output list through its output node. Each node's data points back to c.
    c->m_inputNode.data = c;
    c->m_inputNode.addBefore(&reader.m_inputHead);
    c->m_outputNode.data = c;
    c->m_outputNode.addBefore(&input.m_outputHead);
    c->m_inputUnit = &input;
    c->m_outputUnit = &reader;
    ASSERT_EQ(TONAL_OK, pool.free(c, true));
    EXPECT_TRUE(reader.m_inputHead.isEmpty());
    EXPECT_TRUE(input.m_outputHead.isEmpty());
    for (LinkedListNode* n : {&c->m_inputNode, &c->m_outputNode}) {
        EXPECT_EQ(n, n->next);
        EXPECT_EQ(n, n->prev);
        EXPECT_EQ(nullptr, n->data);
    }
    EXPECT_EQ(nullptr, c->m_inputUnit);
    EXPECT_EQ(nullptr, c->m_outputUnit);
    // The list is circular, so the head's prev is its tail, where a freed connection must land.
    EXPECT_EQ(c, pool.m_freeListHead.prev->data);
}

TEST_F(TonalDspPool, RefusalsAndAllocationFailures) {
    DSPConnectionPool pool;
    DSPConnectionI* c = nullptr;
    EXPECT_EQ(TONAL_ERR_UNINITIALIZED, pool.alloc(&c, true));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, pool.init(m_system, -1, 2, 2));
    ASSERT_EQ(TONAL_OK, pool.init(m_system, 0, 2, 2));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, pool.alloc(nullptr, true));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, pool.free(nullptr, true));
    pool.release();
    EXPECT_EQ(TONAL_ERR_UNINITIALIZED, pool.alloc(&c, true));

    // Fails a different allocation of init on each pass. The same pool object is reused, so a
    // failed init must also leave it fit for another init.
    for (int failAt = 1; failAt <= 3; ++failAt) {
        MemorySeam::install();
        MemorySeam::failAt = failAt;
        const int before = gGlobal->memory->m_currentBytes;
        EXPECT_EQ(TONAL_ERR_MEMORY, pool.init(m_system, 0, 2, 2)) << failAt;
        EXPECT_EQ(before, gGlobal->memory->m_currentBytes) << "nothing kept";
        MemorySeam::uninstall();
    }
    // Growth failure leaves the pool as it was.
    ASSERT_EQ(TONAL_OK, pool.init(m_system, 0, 2, 2));
    // Empties the only block, so the next alloc has to grow the pool and meets the injected
    // failure. The same call must then succeed once the seam is removed.
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(TONAL_OK, pool.alloc(&c, true));
    MemorySeam::install();
    MemorySeam::failAt = 1;
    EXPECT_EQ(TONAL_ERR_MEMORY, pool.alloc(&c, true));
    MemorySeam::uninstall();
    EXPECT_EQ(TONAL_OK, pool.alloc(&c, true));
    pool.release();
}

} // namespace TonalDspConnectionPoolTestLocal

// The flush queue on a fake clock: the wait of an empty and of a fresh queue, the
// wait across the tick's wrap, a flush that sends every member and empties the
// queue, and members detached when their queue or they themselves go.
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"
#include "Tests/Net/Msg/MsgConnTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include <atomic>
#include <cmath>

namespace MsgQueueTestLocal {

namespace {

// A flush queue is driven by a tick that the tests step by hand, starting once at a plain value
// and once 8 ms before the 32-bit wrap. The fixture installs the clock, moves it to the starting
// tick and registers the test channel; TearDown undoes this after destroying the connections. The
// tests attach connections, send small records and then read the wait, the pending bytes and the
// send total.
std::atomic<uint32_t> s_raw;
uint32_t FakeTick() {
    return s_raw.load();
}
uint64_t FakeFileTime() {
    return 0;
}
bool FakeCounter(uint64_t* counter) {
    *counter = 0;
    return true;
}
bool FakeFrequency(uint64_t* perSec) {
    *perSec = 1000;
    return true;
}
const ExeClockSource kFakeSource = {FakeTick, FakeFileTime, FakeCounter, FakeFrequency};

// Parameter: the tick the test starts at.
class MsgQueueTest : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        ExeTimeSetClockSource(&kFakeSource);
        ExeTimeResetOffset();
        s_raw = 0;
        // With the source at 0 the reading is the offset alone. Subtracting it places the clock on
        // the parameter, and unsigned arithmetic keeps that true even when the offset is the
        // larger number.
        const uint32_t offset = ExeTimeGetMs();
        s_raw = GetParam() - offset;
        ASSERT_EQ(GetParam(), ExeTimeGetMs());
        PeerTestChannel::Register(TestDispatch);
    }
    void TearDown() override {
        // Connections go first, while the channel and the fake clock are still in place. A test
        // that destroys one itself has to take it out of m_conns, or it would be destroyed twice.
        for (MsgConn* mc : m_conns)
            MsgConnDestroy(mc, false, 0);
        PeerTestChannel::Unregister();
        ExeTimeSetClockSource(nullptr);
        ExeTimeResetOffset();
    }
    static void Advance(uint32_t ms) { s_raw += ms; }
    MsgConn* Conn() {
        MsgConn* mc = m_server.CreateEncrypted();
        m_conns.push_back(mc);
        return mc;
    }
    // One record is 6 packed bytes, the unit behind the 6 and 12 in the tests.
    static void SendOne(MsgConn* mc, uint32_t value) {
        const PeerBytes record = PeerPackedRecord(TestDesc(14), PeerMsg{14, {PeerField{{value, 0, 0}, {}, {}}}});
        MsgConnSendPacked(mc, (uint32_t)record.size(), record.data());
    }

    COfflineServer m_server;
    std::vector<MsgConn*> m_conns;
};

} // namespace

// From 0xFFFFFFF8 a step of 10 ms lands on tick 2.
INSTANTIATE_TEST_SUITE_P(Ticks, MsgQueueTest, ::testing::Values(0x00100000u, 0xFFFFFFF8u),
                         [](const auto& info) { return info.param < 0x80000000u ? "Plain" : "AcrossWrap"; });

TEST_P(MsgQueueTest, WaitIsInfiniteWhenEmptyAndDueAtOnceAfterCreate) {
    MsgQueue* queue = MsgQueueCreate(16);
    EXPECT_TRUE(std::isinf(MsgQueueGetWait(queue)) && MsgQueueGetWait(queue) > 0);
    MsgConn* mc = Conn();
    MsgConnSetQueue(mc, queue);
    EXPECT_TRUE(std::isinf(MsgQueueGetWait(queue))) << "attached, nothing sent";
    SendOne(mc, 1);
    // A negative wait means the flush is already due.
    EXPECT_FLOAT_EQ(-0.001f, MsgQueueGetWait(queue));
    MsgQueueFlush(queue);
    SendOne(mc, 2);
    EXPECT_FLOAT_EQ(0.016f, MsgQueueGetWait(queue));
    Advance(10); // across the wrap for the second parameter
    EXPECT_FLOAT_EQ(0.006f, MsgQueueGetWait(queue));
    // The new interval counts from the last flush, not from this call: 4 - 10 = -6 ms.
    MsgQueueSetInterval(queue, 4);
    EXPECT_FLOAT_EQ(-0.006f, MsgQueueGetWait(queue));
    MsgQueueDestroy(queue);
}

TEST_P(MsgQueueTest, AFlushSendsEveryMemberAndEmptiesTheQueue) {
    MsgQueue* queue = MsgQueueCreate(16);
    MsgConn* a = Conn();
    MsgConn* b = Conn();
    MsgConn* idle = Conn();
    for (MsgConn* mc : {a, b, idle})
        MsgConnSetQueue(mc, queue);
    SendOne(a, 1);
    SendOne(b, 2);
    SendOne(a, 3);
    EXPECT_TRUE(MsgConnIsQueued(a) && MsgConnIsQueued(b) && !MsgConnIsQueued(idle));
    // The fixture does not reset this total, so the test compares the difference: two records from
    // a, one from b, one packet overhead for each of the two, and nothing for idle.
    const uint32_t sent = MsgPerfGetTotal(MSG_PERF_SEND);
    Advance(3);
    MsgQueueFlush(queue);
    EXPECT_EQ(0u, MsgConnGetSendPending(a));
    EXPECT_EQ(0u, MsgConnGetSendPending(b));
    EXPECT_EQ(12u + 6u + 2 * MSGCONN_PACKET_OVERHEAD, MsgPerfGetTotal(MSG_PERF_SEND) - sent) << "one flush each";
    EXPECT_FALSE(MsgConnIsQueued(a) || MsgConnIsQueued(b));
    EXPECT_TRUE(std::isinf(MsgQueueGetWait(queue)));
    // The clock has not moved since the flush, so the whole interval is left.
    SendOne(b, 4);
    EXPECT_FLOAT_EQ(0.016f, MsgQueueGetWait(queue)) << "the flush time was recorded";
    MsgQueueDestroy(queue);
}

TEST_P(MsgQueueTest, DestroyingEitherSideLeavesNoDanglingLink) {
    MsgQueue* queue = MsgQueueCreate(16);
    MsgConn* queued = Conn();
    MsgConn* attached = Conn();
    MsgConnSetQueue(queued, queue);
    MsgConnSetQueue(attached, queue);
    SendOne(queued, 1);
    // One member is waiting in the queue and the other merely attached; both links have to be cut.
    MsgQueueDestroy(queue);
    EXPECT_FALSE(MsgConnIsQueued(queued));
    // Sends after the queue is gone neither touch it nor lose their bytes.
    SendOne(attached, 2);
    SendOne(queued, 3);
    EXPECT_EQ(12u, MsgConnGetSendPending(queued));
    EXPECT_EQ(6u, MsgConnGetSendPending(attached));

    MsgQueue* second = MsgQueueCreate(16);
    MsgConn* gone = Conn();
    MsgConnSetQueue(gone, second);
    SendOne(gone, 4);
    // Works because gone was the last connection made.
    m_conns.pop_back();
    MsgConnDestroy(gone, false, 0); // unsent bytes are dropped, the queue forgets it
    EXPECT_TRUE(std::isinf(MsgQueueGetWait(second)));
    // Flushing now would reach the destroyed connection if the queue still listed it.
    MsgQueueFlush(second);
    MsgQueueDestroy(second);
}

TEST_P(MsgQueueTest, AttachingWithPendingBytesQueuesAtOnce) {
    MsgQueue* queue = MsgQueueCreate(16);
    MsgConn* mc = Conn();
    SendOne(mc, 1);
    // The earlier send had no queue to enter, so attaching has to look at the pending bytes
    // itself.
    MsgConnSetQueue(mc, queue);
    EXPECT_TRUE(MsgConnIsQueued(mc));
    MsgQueueFlush(queue);
    EXPECT_EQ(0u, MsgConnGetSendPending(mc));
    // Null detaches, and the send after it no longer queues the connection.
    MsgConnSetQueue(mc, nullptr);
    SendOne(mc, 2);
    EXPECT_FALSE(MsgConnIsQueued(mc));
    MsgQueueDestroy(queue);
}

} // namespace MsgQueueTestLocal

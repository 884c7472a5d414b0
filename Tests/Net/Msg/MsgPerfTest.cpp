// Traffic counters on a fake clock: the rate from the oldest period within four
// seconds, silence, large volumes, the wrap of the tick, bad counters, and adds
// from several threads while periods change.
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Net/Msg/Msg.h"
#include "Tests/Support/TestSupport.h"

#include <atomic>
#include <thread>
#include <vector>

namespace MsgPerfTestLocal {

namespace {

// The platform clock's source, stepped by hand. The clock adds its start offset to
// the source's tick; the fixture reads it once to place the tick where it wants.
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

class MsgPerfTest : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        StartupRun(g_startupNet, g_startupNetCount);
        ExeTimeSetClockSource(&kFakeSource);
        ExeTimeResetOffset();
        s_raw = 0;
        const uint32_t offset = ExeTimeGetMs();
        s_raw = GetParam() - offset;
        ASSERT_EQ(GetParam(), ExeTimeGetMs());
        MsgPerfReset();
    }
    void TearDown() override {
        ExeTimeSetClockSource(nullptr);
        ExeTimeResetOffset();
        MsgPerfReset();
    }
    static void Advance(uint32_t ms) { s_raw += ms; }
};

} // namespace

// Starts far from the wrap, and 1,024 ms before it so that every case crosses it.
INSTANTIATE_TEST_SUITE_P(Ticks, MsgPerfTest, ::testing::Values(0x00100000u, 0xFFFFFC00u),
                         [](const auto& info) { return info.param < 0x80000000u ? "Plain" : "AcrossWrap"; });

TEST_P(MsgPerfTest, RateRunsFromTheOldestPeriodInTheWindow) {
    MsgPerfAdd(MSG_PERF_RECV, 5000);
    Advance(2048);
    MsgPerfAdd(MSG_PERF_RECV, 10000);
    // The oldest period began 2,048 ms ago and ended with 5,000.
    EXPECT_EQ(4882u, MsgPerfGetCounter(MSG_PERF_RECV));
    EXPECT_EQ(0u, MsgPerfGetCounter(MSG_PERF_SEND)); // the counters are apart
    // Within the same period the reading stays.
    Advance(511);
    EXPECT_EQ(4882u, MsgPerfGetCounter(MSG_PERF_RECV));

    // More than 4,096 ms of silence: nothing in the window.
    Advance(4096 + 1);
    EXPECT_EQ(0u, MsgPerfGetCounter(MSG_PERF_RECV));
    // Traffic in the current period only, after the silence.
    MsgPerfAdd(MSG_PERF_RECV, 70000);
    EXPECT_EQ(0u, MsgPerfGetCounter(MSG_PERF_RECV));
    EXPECT_EQ(85000u, MsgPerfGetTotal(MSG_PERF_RECV));
}

TEST_P(MsgPerfTest, LargeVolumesAreNotCutTo32Bits) {
    Advance(2048);
    MsgPerfAdd(MSG_PERF_SEND, 10000000);
    // 10^10 / 2048; formed in 32 bits the product wraps and gives 688,508.
    EXPECT_EQ(4882812u, MsgPerfGetCounter(MSG_PERF_SEND));
}

TEST_P(MsgPerfTest, RatesSaturateInsteadOfWrapping) {
    Advance(512);
    MsgPerfAdd(MSG_PERF_SEND, 0xFFFFFFF0u);
    EXPECT_EQ(0xFFFFFFFFu, MsgPerfGetCounter(MSG_PERF_SEND));
}

TEST_P(MsgPerfTest, SteadyTrafficGivesItsRateOnceEverySlotIsInUse) {
    // 1,000 bytes every 512 ms for twelve periods: the eight slots are reused.
    for (int k = 0; k < 12; ++k) {
        if (k)
            Advance(512);
        MsgPerfAdd(MSG_PERF_RECV, 1000);
    }
    // The oldest slot began seven periods ago and closed with five periods' bytes.
    EXPECT_EQ(7000u * 1000 / 3584, MsgPerfGetCounter(MSG_PERF_RECV));
    EXPECT_EQ(1953u, MsgPerfGetCounter(MSG_PERF_RECV));
}

// Slots that have not covered a period yet take no part: early on, the only
// earlier period is the first one, which ended with all of its 1,000 bytes.
TEST_P(MsgPerfTest, UnusedSlotsGiveNoRate) {
    MsgPerfAdd(MSG_PERF_RECV, 1000);
    Advance(1024);
    MsgPerfAdd(MSG_PERF_RECV, 0);
    EXPECT_EQ(0u, MsgPerfGetCounter(MSG_PERF_RECV));
    Advance(1024);
    MsgPerfAdd(MSG_PERF_RECV, 2048);
    EXPECT_EQ(1000u, MsgPerfGetCounter(MSG_PERF_RECV)); // 2,048 bytes over 2,048 ms
}

TEST_P(MsgPerfTest, OnlyTwoCountersExist) {
    EXPECT_ASSERT_DEATH(MsgPerfGetCounter(2), "counter < arrsize(s_tables)");
    EXPECT_ASSERT_DEATH(MsgPerfAdd(2, 1), "counter < arrsize(s_tables)");
    AssertCapture capture;
    EXPECT_EQ(0u, MsgPerfGetCounter(7));
    MsgPerfAdd(MSG_PERF_COUNTERS, 100);
    EXPECT_EQ(0u, MsgPerfGetTotal(MSG_PERF_RECV));
    EXPECT_EQ(0u, MsgPerfGetTotal(MSG_PERF_SEND));
}

TEST_P(MsgPerfTest, ConcurrentAddsAcrossPeriodsLoseNothing) {
    std::atomic<int> running{4};
    std::atomic<uint64_t> added{0};
    std::vector<std::thread> adders;
    for (int t = 0; t < 4; ++t)
        adders.emplace_back([t, &running, &added] {
            uint64_t mine = 0;
            for (uint32_t i = 0; i < 100000; ++i) {
                const uint32_t bytes = 52 + (i * 7 + t) % 1400;
                MsgPerfAdd(MSG_PERF_RECV, bytes);
                mine += bytes;
            }
            added += mine;
            --running;
        });
    // The clock steps through many periods while the adds run.
    while (running.load()) {
        Advance(512);
        MsgPerfGetCounter(MSG_PERF_RECV);
        std::this_thread::yield();
    }
    for (std::thread& t : adders)
        t.join();
    EXPECT_EQ((uint32_t)added.load(), MsgPerfGetTotal(MSG_PERF_RECV));
}

} // namespace MsgPerfTestLocal

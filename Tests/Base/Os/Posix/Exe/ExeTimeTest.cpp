// ExeTime: the start offset, the wrap it leads to, real time, and the interval
// clock against a fake clock source.
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Tests/Support/TestSupport.h"

#include <ctime>

namespace ExeTimeTestLocal {

namespace {

struct FakeClock {
    uint32_t tickMs;
    uint64_t counter;
    uint64_t frequency;
    uint64_t fileTime;
};
FakeClock s_fake;

uint32_t FakeTick() {
    return s_fake.tickMs;
}
uint64_t FakeFileTime() {
    return s_fake.fileTime;
}
bool FakeCounter(uint64_t* counter) {
    *counter = s_fake.counter;
    return true;
}
bool FakeFrequency(uint64_t* perSec) {
    *perSec = s_fake.frequency;
    return true;
}
const ExeClockSource kFakeSource = {FakeTick, FakeFileTime, FakeCounter, FakeFrequency};

class ExeTimeFake : public ::testing::Test {
protected:
    void SetUp() override {
        s_fake = {0x1000, 0, 1000000000u, 0};
        ExeTimeSetClockSource(&kFakeSource);
        ExeTimeResetOffset();
    }
    void TearDown() override {
        ExeTimeSetClockSource(nullptr);
        ExeTimeResetOffset();
    }
    // Both clocks move on together.
    static void Advance(uint32_t ms) {
        s_fake.tickMs += ms;
        s_fake.counter += (uint64_t)ms * s_fake.frequency / 1000u;
    }
};

// ---- the start offset ---------------------------------------------------------

TEST_F(ExeTimeFake, OffsetIsOddAndComputedOnce) {
    const uint32_t firstReadings[] = {0, 1, 0x7F, 0x80, 0xFF, 0x12345678, 0xDEADBEEF, 0xFFFFFFFF, 0x7FFFFF80};
    for (uint32_t t : firstReadings) {
        SCOPED_TRACE(t);
        ExeTimeResetOffset();
        s_fake.tickMs = t;
        uint32_t first = ExeTimeGetMs();
        uint32_t offset = first - t;
        EXPECT_EQ(1u, offset & 1);
        EXPECT_EQ(ExeTimeOffsetFor(t), offset);
        // Bits 16 to 30 set, bit 31 the inverse of bit 7 of t, the low 16 bits
        // those of t; the final "or 1" may add one (and carry, for t = 0xFFFFFFFF).
        uint32_t expected = 0x7FFF0000u | ((t & 0x80) ? 0u : 0x80000000u) | (t & 0xFFFF);
        EXPECT_LE(first - expected, 1u);
        // Later readings keep the offset, whatever the tick does.
        s_fake.tickMs = t + 123456;
        EXPECT_EQ(t + 123456 + offset, ExeTimeGetMs());
        s_fake.tickMs = 0;
        EXPECT_EQ(offset, ExeTimeGetMs());
    }
}

TEST_F(ExeTimeFake, StartUpStepComputesTheOffset) {
    s_fake.tickMs = 0x4242;
    ExeTimeInit();
    s_fake.tickMs = 0x9999;
    EXPECT_EQ(0x9999u + ExeTimeOffsetFor(0x4242), ExeTimeGetMs());
}

// The first reading decides the wrap: bit 7 set meets the signed wrap
// (0x7FFFFFFF to 0x80000000), bit 7 clear the unsigned one (0xFFFFFFFF to 0),
// either within 65,536 ms of start. Signed differences stay right across it.
TEST_F(ExeTimeFake, MeetsItsWrapWithinSixtyFiveSeconds) {
    const struct {
        uint32_t first;
        bool signedWrap;
    } cases[] = {{0x80, true}, {0xFFFFFF80, true}, {0x8000FF80, true}, {0x7F, false}, {0, false}, {0x12345600, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        ExeTimeResetOffset();
        s_fake.tickMs = c.first;
        uint32_t previous = ExeTimeGetMs();
        uint32_t elapsed = 0;
        bool wrapped = false;
        while (!wrapped && elapsed <= 65536 + 1000) {
            Advance(250);
            elapsed += 250;
            uint32_t now = ExeTimeGetMs();
            EXPECT_EQ(250, (int32_t)(now - previous));
            if (c.signedWrap) {
                wrapped = (int32_t)previous >= 0 && (int32_t)now < 0;
                EXPECT_FALSE(now < previous && !wrapped) << "met the unsigned wrap first";
            } else {
                wrapped = now < previous;
                EXPECT_FALSE((int32_t)previous >= 0 && (int32_t)now < 0) << "met the signed wrap first";
            }
            previous = now;
        }
        EXPECT_TRUE(wrapped);
        EXPECT_LE(elapsed, 65536u + 250u);
    }
}

// ---- real time -------------------------------------------------------------------

TEST(ExeTimeReal, FileTimeCountsFrom1601) {
    uint64_t fileTime = ExeTimeGetFileTime();
    int64_t unixSeconds = (int64_t)(fileTime / 10000000u) - 11644473600ll;
    int64_t now = (int64_t)time(nullptr);
    EXPECT_LE(std::llabs(unixSeconds - now), 5);
}

TEST(ExeTimeReal, MillisecondClockMovesForward) {
    ExeTimeResetOffset();
    uint32_t a = ExeTimeGetMs();
    uint32_t b = ExeTimeGetMs();
    EXPECT_GE((int32_t)(b - a), 0);
    ExeIntervalClock clock;
    ExeIntervalStart(&clock);
    EXPECT_EQ(1000000000u, clock.frequency);
    EXPECT_GE((int32_t)(ExeIntervalRead(&clock) - clock.baseMs), 0);
}

// ---- the interval clock --------------------------------------------------------

// An hour of 10-ms steps at a very high counter frequency, with the counter 50 ms
// ahead of the millisecond clock: the interval clock follows the counter all along.
// Without the re-anchoring every second the 64-bit product overflows after 18 s.
TEST_F(ExeTimeFake, FollowsTheCounterForAnHour) {
    s_fake.frequency = 1000000000000000ull; // 1e15 per second
    s_fake.tickMs = 0xFFFFFF00;             // the millisecond clock wraps on the way
    ExeIntervalClock clock;
    ExeIntervalStart(&clock);
    s_fake.counter += 50u * s_fake.frequency / 1000u;
    for (uint32_t step = 0; step < 360000; ++step) {
        Advance(10);
        uint32_t result = ExeIntervalRead(&clock);
        ASSERT_EQ(50, (int32_t)(result - ExeTimeGetMs())) << step;
    }
}

TEST_F(ExeTimeFake, CounterJumpSnapsToMillisecondClock) {
    ExeIntervalClock clock;
    ExeIntervalStart(&clock);
    uint32_t start = clock.baseMs;
    Advance(16);
    EXPECT_EQ(start + 16, ExeIntervalRead(&clock)); // agreeing clocks
    // The counter leaps 5 seconds while the millisecond clock moves 16 ms.
    s_fake.counter += 5u * s_fake.frequency;
    Advance(16);
    uint32_t snapped = ExeIntervalRead(&clock);
    EXPECT_EQ(ExeTimeGetMs(), snapped);
    // From there it follows the counter again.
    Advance(40);
    EXPECT_EQ(snapped + 40, ExeIntervalRead(&clock));
}

TEST_F(ExeTimeFake, MillisecondClockSteppingBackHoldsTheLastValue) {
    ExeIntervalClock clock;
    ExeIntervalStart(&clock);
    Advance(500);
    uint32_t held = ExeIntervalRead(&clock);
    EXPECT_EQ(ExeTimeGetMs(), held);
    // The millisecond clock steps back 2 s; the counter goes on normally.
    s_fake.tickMs -= 2000;
    uint32_t waited = 0;
    uint32_t result = held;
    while ((int32_t)(ExeTimeGetMs() - held) < -100) {
        result = ExeIntervalRead(&clock);
        ASSERT_EQ(held, result) << "ran while the clocks disagreed, after " << waited;
        Advance(20);
        waited += 20;
    }
    EXPECT_LE(waited, 2000u);
    // Once they agree again the interval clock moves on and never went back.
    for (int i = 0; i < 20; ++i) {
        Advance(20);
        uint32_t next = ExeIntervalRead(&clock);
        ASSERT_GE((int32_t)(next - result), 0);
        result = next;
    }
    EXPECT_GT((int32_t)(result - held), 0);
}

} // namespace

} // namespace ExeTimeTestLocal

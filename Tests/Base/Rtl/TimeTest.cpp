// Time: conversions around the 2001 epoch, interval splitting, and which clock
// the getters read in each mode.
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Tests/Support/TestSupport.h"

namespace TimeTestLocal {

namespace {

uint32_t s_fakeTick;
uint64_t s_fakeFileTime;
uint32_t FakeTick() {
    return s_fakeTick;
}
uint64_t FakeFileTime() {
    return s_fakeFileTime;
}
bool FakeCounter(uint64_t* c) {
    *c = 0;
    return true;
}
bool FakeFrequency(uint64_t* f) {
    *f = 1000;
    return true;
}
const ExeClockSource kFake = {FakeTick, FakeFileTime, FakeCounter, FakeFrequency};

// A context of its own and a fake platform clock; the mode goes back to the
// platform's afterwards.
class TimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_fakeTick = 5000;
        s_fakeFileTime = TIME_EPOCH_2001 + 42ull * 10000000u;
        ExeTimeSetClockSource(&kFake);
        ExeTimeResetOffset();
        m_context = PropContextCreate(0);
        PropContextSet(m_context);
    }
    void TearDown() override {
        TimeUsePlatform();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        ExeTimeSetClockSource(nullptr);
        ExeTimeResetOffset();
    }
    PropContext* m_context = nullptr;
};

TEST(TimeConvert, EpochRoundTrip) {
    EXPECT_EQ(126227808000000000ull, TimeFromSeconds(0));
    EXPECT_EQ(0x01C07385C89DC000ull, TimeFromSeconds(0));
    EXPECT_EQ(0u, TimeToSeconds(126227808000000000ull));
    const uint32_t seconds[] = {1, 59, 86400, 0x7FFFFFFF, 0xFFFFFFFF};
    for (uint32_t s : seconds)
        EXPECT_EQ(s, TimeToSeconds(TimeFromSeconds(s))) << s;
    // Fractions of a second are cut, not rounded.
    EXPECT_EQ(7u, TimeToSeconds(TimeFromSeconds(7) + 9999999));
}

TEST(TimeConvert, SplitInterval) {
    const struct {
        uint32_t seconds, unit, count;
    } cases[] = {
        {0, 0, 0},         {59, 0, 59},      {60, 1, 1},           {3599, 1, 59},  {3600, 2, 1},
        {86399, 2, 23},    {86400, 3, 1},    {604799, 3, 6},       {604800, 4, 1}, {2629744, 5, 1},
        {31556925, 5, 11}, {31556926, 6, 1}, {0xFFFFFFFF, 6, 136},
    };
    for (const auto& c : cases) {
        TimeInterval interval = {99, 99};
        TimeSplitInterval(c.seconds, &interval);
        EXPECT_EQ(c.unit, interval.unit) << c.seconds;
        EXPECT_EQ(c.count, interval.count) << c.seconds;
    }
}

TEST_F(TimeTest, MinutesAndSecondsSince2001) {
    TimeSetContext(TimeFromSeconds(119), 1); // 2001-01-01 00:01:59
    TimeUseContext();
    EXPECT_EQ(1u, TimeGetMinutes());
    EXPECT_EQ(119u, TimeGetSeconds());
    TimeAdvance(1000);
    EXPECT_EQ(2u, TimeGetMinutes());
    EXPECT_EQ(120u, TimeGetSeconds());
}

// Mode 0 (load) and mode 2 read the platform; only mode 1 reads the context.
TEST_F(TimeTest, ModesChooseTheClock) {
    uint32_t platform = ExeTimeGetMs();
    TimeSetContext(TimeFromSeconds(1000), 777);
    EXPECT_EQ(platform, TimeGetPlatformMs());

    TimeUseContext();
    EXPECT_EQ(777u, TimeGetMs());
    EXPECT_EQ(TimeFromSeconds(1000), TimeGetFileTime());
    EXPECT_EQ(platform, TimeGetPlatformMs());

    TimeUsePlatform();
    EXPECT_EQ(platform, TimeGetMs());
    EXPECT_EQ(s_fakeFileTime, TimeGetFileTime());
    EXPECT_EQ(42u, TimeGetSeconds());
}

// In mode 1 a thread without a time state (the default context has none) reads
// the platform clock.
TEST_F(TimeTest, ContextModeWithoutStateReadsPlatform) {
    TimeUseContext();
    PropContextSet(nullptr);
    EXPECT_EQ(ExeTimeGetMs(), TimeGetMs());
    EXPECT_EQ(s_fakeFileTime, TimeGetFileTime());
}

TEST_F(TimeTest, AdvanceMovesTickAndRealTimeAndWraps) {
    TimeSetContext(TimeFromSeconds(10), 0xFFFFFF00);
    TimeUseContext();
    EXPECT_EQ(0x00000000u, TimeAdvance(0x100));
    EXPECT_EQ(0x200u, TimeAdvance(0x200));
    EXPECT_EQ(0x200u, TimeGetMs());
    EXPECT_EQ(TimeFromSeconds(10) + 0x300ull * 10000u, TimeGetFileTime());
    // An hour of 16-ms frames keeps tick and real time in step.
    for (int i = 0; i < 225000; ++i)
        TimeAdvance(16);
    EXPECT_EQ(0x200u + 3600000u, TimeGetMs());
    EXPECT_EQ(TimeFromSeconds(10 + 3600) + 0x300ull * 10000u, TimeGetFileTime());
}

TEST_F(TimeTest, MissingOrDoubleSettingsAreReported) {
    EXPECT_ASSERT_DEATH(TimeSetContext(0, 1), "realTime");
    TimeUseContext();
    EXPECT_ASSERT_DEATH(TimeGetMs(), "context->realTime");
    EXPECT_ASSERT_DEATH(TimeAdvance(5), "context->realTime");
    TimeSetContext(TimeFromSeconds(5), 1);
    EXPECT_ASSERT_DEATH(TimeSetContext(TimeFromSeconds(6), 2), "!context->realTime");
}

} // namespace

} // namespace TimeTestLocal

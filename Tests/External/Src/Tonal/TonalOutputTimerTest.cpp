// The timer-driven feed: its period rule, what one tick writes, the first
// tick's scheduling request, and a stop that waits for the tick in progress.
// The output under the feed is a small stand-in whose device position the
// test sets and whose lock records each block it hands out.
#include "Tests/External/Src/Tonal/TonalWasapiFixture.h"

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace TonalOutputTimerTestLocal {

using namespace Tonal;

namespace {

struct FeedOutput {
    OutputTimed timed{};              // first, as the feed expects
    unsigned int position = 0;        // samples
    std::vector<unsigned int> locked; // offsets handed out, in order
    std::vector<float> buffer = std::vector<float>(1024 * 2 * 8);
    int lockResult = TONAL_OK;
};

int feedPosition(OutputState* state, unsigned int* position) {
    *position = ((FeedOutput*)state->pluginData)->position;
    return TONAL_OK;
}

int feedLock(OutputState* state, unsigned int offset, unsigned int length, void** p1, void** p2, unsigned int* l1,
             unsigned int* l2) {
    FeedOutput* f = (FeedOutput*)state->pluginData;
    if (f->lockResult != TONAL_OK)
        return f->lockResult;
    f->locked.push_back(offset);
    *p1 = (unsigned char*)f->buffer.data() + offset;
    *l1 = length;
    *p2 = nullptr;
    *l2 = 0;
    return TONAL_OK;
}

OutputDescription feedDescription() {
    OutputDescription d;
    memset(&d, 0, sizeof(d));
    d.name = "feed test output";
    d.getPosition = feedPosition;
    d.lock = feedLock;
    d.outputType = 99;
    return d;
}

class TonalFeed : public TonalDeviceTest {
protected:
    // An output of 4 blocks of 64 float stereo frames at 48 kHz, fed by `m_feed`.
    Output* feedSystem(unsigned int block = 64, int rate = 48000) {
        makeSystem(block, 2, rate, TONAL_SOUND_FORMAT_PCMFLOAT, 4);
        DSPI* g = makeUnit("counter", TONAL_DSP_CATEGORY_FILTER, counterRead, &m_counter);
        EXPECT_EQ(TONAL_OK, m_soundCard->connect(g, true, nullptr, nullptr, true));
        static const OutputDescription s_description = feedDescription();
        Output* o = makeOutput(&s_description);
        o->m_state.pluginData = &m_feed;
        return o;
    }

    void TearDown() override {
        m_feed.timed.stopFeed();
        for (Output* o : m_outputs)
            o->m_state.pluginData = nullptr; // the record is the test's
        TonalDeviceTest::TearDown();
    }

    FeedOutput m_feed;
};

TEST_F(TonalFeed, PeriodFollowsTheBlockLength) {
    const struct {
        unsigned int block;
        int rate;
        float period;
        uint32_t timerMs;
    } cases[] = {
        {512, 48000, 3.5555556f, 3}, // a third of a 10.67 ms block
        {1024, 48000, 10.0f, 10},    // blocks of 20 ms or more: 10 ms
        {960, 48000, 10.0f, 10},     // exactly 20 ms
        {64, 48000, 1.0f, 1},        // raised to 1 ms
        {256, 44100, 1.9349962f, 1}, // truncated for the timer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.block) + " at " + std::to_string(c.rate));
        useTestClock();
        Output* o = feedSystem(c.block, c.rate);
        ASSERT_EQ(TONAL_OK, m_feed.timed.startFeed(&o->m_state));
        EXPECT_NEAR(c.period, m_feed.timed.period, 1e-4);
        EXPECT_EQ(c.timerMs, PlatWinMmLastPeriod());
        EXPECT_EQ((unsigned int)c.timerMs, OutputPolled::periodMs(c.block, c.rate)) << "the mixer thread's period";
        m_feed.timed.stopFeed();
        m_feed = FeedOutput();
        restart();
    }
}

TEST_F(TonalFeed, RefusedTimerRunsNoTick) {
    useTestClock();
    Output* o = feedSystem();
    PlatWinMmRefuseTimers(true);
    EXPECT_EQ(TONAL_ERR_OUTPUT_INIT, m_feed.timed.startFeed(&o->m_state));
    EXPECT_FALSE(m_feed.timed.running);
    m_feed.position = 3 * 64;
    const uint64_t ticks = PlatWinMmTicks();
    PlatAudioClockAdvance(100000);
    EXPECT_EQ(ticks, PlatWinMmTicks());
    EXPECT_TRUE(m_feed.locked.empty());
}

// Blocks from lastBlock up to (not including) the one being played, in order.
TEST_F(TonalFeed, TickWritesTheBlocksBehindThePlayPosition) {
    Output* o = feedSystem();
    m_feed.timed.running = true;
    m_feed.position = 2 * 64 + 10; // in block 2
    ASSERT_EQ(TONAL_OK, m_feed.timed.tick(&o->m_state));
    ASSERT_EQ((std::vector<unsigned int>{0, 64 * 8}), m_feed.locked) << "blocks 0 and 1, as byte offsets";
    EXPECT_EQ(2, m_feed.timed.lastBlock);
    EXPECT_EQ(counterValue(0), m_feed.buffer[0]);
    EXPECT_EQ(counterValue(64), m_feed.buffer[64 * 2]) << "block 1 holds the next block of mix";
    // The device still in the block written last: nothing more.
    m_feed.position = 2 * 64 + 60;
    ASSERT_EQ(TONAL_OK, m_feed.timed.tick(&o->m_state));
    EXPECT_EQ(2u, m_feed.locked.size());
    // Around the end of the buffer: blocks 2 and 3, then 0.
    m_feed.position = 1 * 64;
    ASSERT_EQ(TONAL_OK, m_feed.timed.tick(&o->m_state));
    EXPECT_EQ((std::vector<unsigned int>{0, 512, 1024, 1536, 0}), m_feed.locked);
    EXPECT_EQ(1, m_feed.timed.lastBlock);
}

TEST_F(TonalFeed, FailingStepEndsTheTickWithItsCode) {
    Output* o = feedSystem();
    m_feed.timed.running = true;
    m_feed.position = 3 * 64;
    m_feed.lockResult = TONAL_ERR_OUTPUT_DRIVER_CALL;
    EXPECT_EQ(TONAL_ERR_OUTPUT_DRIVER_CALL, m_feed.timed.tick(&o->m_state));
    EXPECT_EQ(0, m_feed.timed.lastBlock);
    m_feed.lockResult = TONAL_OK;
    ASSERT_EQ(TONAL_OK, m_feed.timed.tick(&o->m_state));
    EXPECT_EQ((std::vector<unsigned int>{0, 512, 1024}), m_feed.locked) << "the failed block comes again first";
}

TEST_F(TonalFeed, ProAudioIsAskedOnceOnTheFirstTick) {
    Output* o = feedSystem();
    m_feed.timed.running = true;
    m_feed.position = 64;
    ASSERT_EQ(TONAL_OK, m_feed.timed.tick(&o->m_state));
    ASSERT_EQ(TONAL_OK, m_feed.timed.tick(&o->m_state));
    EXPECT_EQ(1, PlatAvrtCalls());
    EXPECT_STREQ("Pro Audio", PlatAvrtLastTask());
    EXPECT_TRUE(m_feed.timed.proAudioSet);

    // Without the library, or without its entry point, the ticks go on.
    for (const char* symbol : {(const char*)nullptr, "AvSetMmThreadCharacteristicsA"}) {
        PlatAvrtReset();
        osHideSystemLibrary("AVRT.DLL", symbol, true);
        m_feed.timed.proAudioSet = false;
        m_feed.locked.clear();
        m_feed.position = (unsigned int)(m_feed.timed.lastBlock + 1) % 4 * 64;
        ASSERT_EQ(TONAL_OK, m_feed.timed.tick(&o->m_state));
        EXPECT_EQ(0, PlatAvrtCalls());
        EXPECT_TRUE(m_feed.timed.proAudioSet);
        EXPECT_EQ(1u, m_feed.locked.size());
        osShowSystemLibraries();
    }
}

TEST_F(TonalFeed, TicksOutsideStartAndStopDoNothing) {
    Output* o = feedSystem();
    m_feed.position = 3 * 64;
    ASSERT_EQ(TONAL_OK, m_feed.timed.tick(&o->m_state));
    EXPECT_TRUE(m_feed.locked.empty()) << "before startFeed";
    useTestClock();
    ASSERT_EQ(TONAL_OK, m_feed.timed.startFeed(&o->m_state));
    PlatAudioClockAdvance(1000);
    EXPECT_EQ(3u, m_feed.locked.size()) << "the first timer tick";
    ASSERT_EQ(TONAL_OK, m_feed.timed.stopFeed());
    EXPECT_EQ(0u, m_feed.timed.timerId);
    m_feed.position = 64;
    ASSERT_EQ(TONAL_OK, m_feed.timed.tick(&o->m_state));
    PlatAudioClockAdvance(10000);
    EXPECT_EQ(3u, m_feed.locked.size()) << "after stopFeed";
}

// A tick held inside the output's position query: the stop returns only once
// that tick has ended, and no tick runs after it.
std::mutex s_holdLock;
std::promise<void>* s_entered = nullptr;
std::shared_future<void> s_release;
std::vector<std::string>* s_events = nullptr;

int heldPosition(OutputState* state, unsigned int* position) {
    if (s_entered) {
        s_entered->set_value();
        s_entered = nullptr;
        s_release.wait();
        std::lock_guard<std::mutex> guard(s_holdLock);
        s_events->push_back("tick ends");
    }
    return feedPosition(state, position);
}

TEST_F(TonalFeed, StopWaitsForTheTickInProgress) {
    useTestClock();
    Output* o = feedSystem();
    o->m_description.getPosition = heldPosition;
    std::vector<std::string> events;
    std::promise<void> entered, release;
    s_events = &events;
    s_entered = &entered;
    s_release = release.get_future().share();
    m_feed.position = 64;
    ASSERT_EQ(TONAL_OK, m_feed.timed.startFeed(&o->m_state));
    std::thread clock([] { PlatAudioClockAdvance(1000); });
    entered.get_future().wait();
    std::future<void> stopped = std::async(std::launch::async, [&] {
        m_feed.timed.stopFeed();
        std::lock_guard<std::mutex> guard(s_holdLock);
        events.push_back("stop returns");
    });
    // Give a stop that does not wait every chance to return first.
    EXPECT_EQ(std::future_status::timeout, stopped.wait_for(std::chrono::milliseconds(50)));
    release.set_value();
    stopped.wait();
    clock.join();
    EXPECT_EQ((std::vector<std::string>{"tick ends", "stop returns"}), events);
    const uint64_t ticks = PlatWinMmTicks();
    PlatAudioClockAdvance(50000);
    EXPECT_EQ(ticks, PlatWinMmTicks()) << "a tick ran after the stop";
    s_events = nullptr;
}

} // namespace

} // namespace TonalOutputTimerTestLocal

// Event contexts and the loop on fake clocks: stepping, scheduling, timers, ending.
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/EvtLocal.h"
#include "Tests/Engine/Event/EvtTestClock.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace EvtApiTestLocal {

namespace {

// What the handlers saw, reset by every test.
struct Seen {
    std::vector<uint32_t> frameTimes; // event 1 payloads
    unsigned frames = 0;              // event 2 deliveries
    std::vector<std::string> starts;  // create data of event 4, in order of delivery
    std::vector<float> timerSeconds;
    std::vector<uint64_t> frameCounters; // fake counter at every event 2
    std::string crashText;
    unsigned ends = 0;
    unsigned endCallbacks = 0;
};
Seen s_seen;

void OnFrameTime(EventDispatch*, const void* data) {
    uint32_t ms;
    MemCopy(&ms, data, 4);
    s_seen.frameTimes.push_back(ms);
}
void OnFrame(EventDispatch*, const void*) {
    ++s_seen.frames;
    s_seen.frameCounters.push_back(EvtFakeClock::s_us);
}
void OnEnd(EventDispatch*, const void*) {
    ++s_seen.ends;
}
void OnStart(EventDispatch* d, const void* data) {
    EventStartData start;
    MemCopy(&start, data, sizeof(start));
    EXPECT_EQ(d->bytes, sizeof(start) + start.createBytes);
    s_seen.starts.emplace_back((const char*)data + sizeof(start), start.createBytes);
    EventRegisterHandler(EVENT_FRAME_TIME, OnFrameTime, 0);
    EventRegisterHandler(EVENT_FRAME, OnFrame, 0);
    EventRegisterHandler(EVENT_END, OnEnd, 0);
}
void OnTimer(EventDispatch* d, const void* data) {
    EXPECT_EQ(d->id, (unsigned)EVENT_TIMER);
    EventTimerData timer;
    MemCopy(&timer, data, sizeof(timer));
    EXPECT_EQ(timer.argument, (uintptr_t)&s_seen);
    s_seen.timerSeconds.push_back(timer.seconds);
}
void OnEndCallback() {
    ++s_seen.endCallbacks;
}

class EvtLoopTest : public EvtTest {
protected:
    void SetUp() override {
        EvtTest::SetUp();
        s_seen = Seen();
    }
    void TearDown() override {
        EventQuit();
        PumpToEnd();
        EvtTest::TearDown();
    }
    static EventContext* CreateInteractive(const char* name = "main") {
        return EventContextCreate(OnStart, (uint32_t)strlen(name), name, nullptr);
    }
    static EventContext* CreateOther(const char* name) {
        EvtCreateRecord record = {};
        record.startHandler = OnStart;
        record.createBytes = (uint32_t)strlen(name);
        record.createData = name;
        return EvtContextCreate(&record);
    }
    // Runs code inside a context, as its handlers would.
    template <class F>
    static void Inside(EventContext* context, F f) {
        PropContextSet(context->property);
        f();
        PropContextSet(nullptr);
    }
};

TEST_F(EvtLoopTest, UnpacedInteractiveContextStepsOnEveryCall) {
    CreateInteractive();
    EXPECT_EQ(EventPump(Now(), 1), 0u); // start
    ASSERT_EQ(s_seen.starts.size(), 1u);
    for (unsigned call = 1; call <= 3; ++call) {
        EXPECT_EQ(EventPump(Now(), 1), 0u); // the clock does not move: stepped all the same
        EXPECT_EQ(s_seen.frames, call);
    }
    EXPECT_TRUE(EvtFakeClock::s_sleeps.empty()); // no waiting in place
}

TEST_F(EvtLoopTest, ElapsedTimeIsClampedAndNeverNegative) {
    CreateInteractive();
    EventPump(Now(), 1);
    struct Case {
        int64_t jumpMs;
        bool stepped;     // a clock behind the last step waits until it catches up
        uint32_t elapsed; // of the last step
    };
    const Case cases[] = {
        {40, true, 40},    {700000, true, 600000}, {600000, true, 600000}, {0, true, 0},
        {-5000, false, 0}, {4993, false, 0},       {14, true, 7}, // 7 ms after the last step, not a wrapped difference
    };
    for (const Case& c : cases) {
        EvtFakeClock::s_us += c.jumpMs * 1000;
        size_t before = s_seen.frameTimes.size();
        EventPump(Now(), 1);
        EXPECT_EQ(s_seen.frameTimes.size() > before, c.stepped) << c.jumpMs;
        if (c.stepped && !s_seen.frameTimes.empty()) {
            EXPECT_EQ(s_seen.frameTimes.back(), c.elapsed) << c.jumpMs;
        }
    }
}

TEST_F(EvtLoopTest, OtherWorkerSleepsWhileTheInteractiveContextIsAtTheRoot) {
    CreateInteractive();
    EXPECT_EQ(EventPump(Now(), 1), 0u); // worker 1 binds it
    unsigned frames = s_seen.frames;
    EXPECT_EQ(EventPump(Now(), 2), 1u);
    EXPECT_EQ(s_seen.frames, frames); // not stepped by the other worker
    EXPECT_EQ(EventPump(Now(), 1), 0u);
    EXPECT_EQ(s_seen.frames, frames + 1);
    EXPECT_ASSERT_DEATH(EventPump(Now(), 0), "threadId");
}

TEST_F(EvtLoopTest, IdleContextIsDueAgainAfterTheMaximumWait) {
    EventContext* other = CreateOther("other");
    EXPECT_EQ(EventPump(Now(), 1), 16u); // started; sleeps are capped while contexts wait
    uint32_t stepped = Now();
    EXPECT_EQ(EvtContextGetDue(other), stepped + 600000);
    AdvanceMs(599999);
    EventPump(Now(), 1);
    EXPECT_EQ(s_seen.frames, 0u);
    AdvanceMs(1);
    EventPump(Now(), 1);
    EXPECT_EQ(s_seen.frames, 1u);

    // A post makes it due now.
    AdvanceMs(5);
    uint32_t word = 1;
    ASSERT_EQ(EventPost(other, 0, 1, &word, 4), 1);
    EXPECT_EQ(EvtContextGetDue(other), Now());
    EXPECT_EQ(EventPump(Now(), 1), 16u);
    EXPECT_EQ(s_seen.frames, 2u);

    // A timer makes it due when the timer is.
    Inside(other, [] { EventTimerAdd(2.0f, OnTimer, (uintptr_t)&s_seen); });
    EXPECT_EQ(EvtContextGetDue(other), Now() + 2000);
}

TEST_F(EvtLoopTest, ContextsDueInTheSameMillisecondRunInCreationOrder) {
    CreateOther("first");
    CreateOther("second");
    CreateOther("third");
    EventPump(Now(), 1);
    ASSERT_EQ(s_seen.starts.size(), 3u);
    EXPECT_EQ(s_seen.starts[0], "first");
    EXPECT_EQ(s_seen.starts[1], "second");
    EXPECT_EQ(s_seen.starts[2], "third");
}

TEST_F(EvtLoopTest, ZeroSecondTimerFiresAtTheNextFrameWithTheElapsedContextTime) {
    EventContext* context = CreateInteractive();
    EventPump(Now(), 1);
    EventPump(Now(), 1);
    Inside(context, [] {
        EventTimerAdd(0.0f, OnTimer, (uintptr_t)&s_seen);
        EventTimerAdd(10.0f, OnTimer, (uintptr_t)&s_seen + 1);
        EventTimerRemove(OnTimer, (uintptr_t)&s_seen + 1); // pending: removed, never fires
    });
    AdvanceMs(250);
    EventPump(Now(), 1);
    ASSERT_EQ(s_seen.timerSeconds.size(), 1u);
    EXPECT_FLOAT_EQ(s_seen.timerSeconds[0], 0.25f);
    Inside(context, [] { EventTimerRemove(OnTimer, (uintptr_t)&s_seen); }); // already fired: nothing happens
    AdvanceMs(20000);
    EventPump(Now(), 1);
    EXPECT_EQ(s_seen.timerSeconds.size(), 1u);
}

TEST_F(EvtLoopTest, QuitWithoutContextsSignalsExitAtOnce) {
    EventQuit();
    EXPECT_EQ(EvtFakeClock::s_exitSignals, 1u);
    // After quitting a new context is not left behind unqueued.
    EXPECT_EQ(CreateInteractive(), nullptr);
    EXPECT_EQ(EvtContextCount(), 0u);
}

TEST_F(EvtLoopTest, EndOfTheInteractiveContextEndsEverything) {
    EventContext* game = CreateInteractive();
    CreateOther("other");
    EventSetEndCallback(OnEndCallback);
    EXPECT_TRUE(EvtFakeClock::s_pumpRegistered); // the loop is an idle procedure while contexts live
    EventPump(Now(), 1);
    EventPump(Now(), 1);
    ASSERT_EQ(s_seen.starts.size(), 2u);
    Inside(game, [] { EventContextEnd(); });
    EventPump(Now(), 1); // the game ends; the quit flag makes the other due
    EXPECT_EQ(s_seen.ends, 1u);
    EXPECT_EQ(s_seen.endCallbacks, 1u);
    EXPECT_EQ(EvtFakeClock::s_exitSignals, 0u);
    EventPump(Now(), 1); // the other context ends on its next step
    EXPECT_EQ(s_seen.ends, 2u);
    EXPECT_EQ(s_seen.endCallbacks, 1u);
    EXPECT_EQ(EvtContextCount(), 0u);
    EXPECT_EQ(EvtFakeClock::s_exitSignals, 1u);
    EXPECT_FALSE(EvtFakeClock::s_pumpRegistered); // the pump is no idle procedure any more
}

TEST_F(EvtLoopTest, CrashContextDescribesTheCurrentStep) {
    static std::string s_text;
    s_text.clear();
    EventContext* game = CreateInteractive();
    Inside(game, [] { EventSetMapId(7); });
    EventPump(Now(), 1);
    AdvanceMs(3723000);
    Inside(game, [] {
        EventRegisterHandler(
            EVENT_FRAME,
            [](EventDispatch*, const void*) {
                char text[128];
                EventWriteCrashContext(text, sizeof(text));
                s_text = text;
            },
            0);
    });
    EventPump(Now(), 1);
    EXPECT_EQ(s_text, "MapId: 7\r\nFlags: 0x41\r\nElapsedTime: 01:02:03\r\n");
    char outside[16] = "x";
    EXPECT_EQ(EventWriteCrashContext(outside, sizeof(outside)), 0u); // no step runs here
    EXPECT_EQ(outside[0], 0);
}

// ---- pacing ------------------------------------------------------------------------------

// Pumps as worker 1 until frames frames have run (bounded), noting for each frame the
// pump calls and the sleeps since the one before.
struct Between {
    size_t calls = 0;
    size_t sleepUntils = 0;
    size_t sleeps = 0;
};
std::vector<Between> PumpFrames(size_t frames) {
    std::vector<Between> between(1);
    size_t seen = s_seen.frameCounters.size();
    for (int guard = 0; guard < 10000 && s_seen.frameCounters.size() < frames; ++guard) {
        size_t untils = EvtFakeClock::s_sleepUntils.size(), sleeps = EvtFakeClock::s_sleeps.size();
        EXPECT_EQ(EventPump(ExeTimeGetMs(), 1), 0u); // the interactive worker waits in place
        between.back().sleepUntils += EvtFakeClock::s_sleepUntils.size() - untils;
        between.back().sleeps += EvtFakeClock::s_sleeps.size() - sleeps;
        ++between.back().calls;
        if (s_seen.frameCounters.size() != seen) {
            seen = s_seen.frameCounters.size();
            between.emplace_back();
        }
    }
    return between;
}

// Between two frames the worker sleeps once, to the frame itself, and reads the clock
// only a few times: every frame starts after its period and at once after the wake.
TEST_F(EvtLoopTest, SixtyFramesPerSecondSleepOnceToTheFrame) {
    EvtFakeClock::s_readStepUs = 1; // every counter read costs a microsecond: spins end
    ExeTimeSetSleepUntil(EvtFakeClock::SleepUntil);
    EventSetFrameRate(60);
    const int64_t period = 1000000 / 60;
    CreateInteractive();
    std::vector<Between> between = PumpFrames(8);
    ASSERT_GE(s_seen.frameCounters.size(), 8u);
    for (size_t k = 1; k < s_seen.frameCounters.size(); ++k) {
        int64_t gap = (int64_t)(s_seen.frameCounters[k] - s_seen.frameCounters[k - 1]);
        EXPECT_GE(gap, period) << "never early, frame " << k;
        EXPECT_LE(gap, period + 50) << "at once after the wake, frame " << k;
        EXPECT_EQ(between[k].sleepUntils, 1u) << "one sleep, frame " << k;
        EXPECT_EQ(between[k].sleeps, 0u) << "no 1-ms sleeps or yields, frame " << k;
        EXPECT_LE(between[k].calls, 3u) << "a few calls, frame " << k;
    }
    // A spin would read the clock once a microsecond: some 16,000 reads a frame.
    EXPECT_LT(EvtFakeClock::s_counterReads, 100u * s_seen.frameCounters.size()) << "no spin";
}

// A caller's own sleep procedure on a clock without a sleep-until gets the whole
// milliseconds to the frame in one call: the frame is never early, and a clock that
// moves only as it sleeps never lands inside the spin.
TEST_F(EvtLoopTest, OwnSleepProcedureWaitsForTheFrameInOneSleep) {
    EventSetFrameRate(60);
    const int64_t period = 1000000 / 60;
    CreateInteractive();
    std::vector<Between> between = PumpFrames(6);
    ASSERT_GE(s_seen.frameCounters.size(), 6u);
    for (size_t k = 1; k < s_seen.frameCounters.size(); ++k) {
        int64_t gap = (int64_t)(s_seen.frameCounters[k] - s_seen.frameCounters[k - 1]);
        EXPECT_GE(gap, period) << k;
        EXPECT_LT(gap, period + 1000) << k;
        EXPECT_EQ(between[k].sleeps, 1u) << k;
        EXPECT_LE(between[k].calls, 3u) << k;
    }
    for (uint32_t ms : EvtFakeClock::s_sleeps)
        EXPECT_GE(ms, 1u);
}

// A new frame rate set during a frame paces from the next frame on; a quit ends the
// context at the next frame, not a frame later.
TEST_F(EvtLoopTest, NewFrameRateAndQuitTakeEffectAtTheNextFrame) {
    EvtFakeClock::s_readStepUs = 1;
    ExeTimeSetSleepUntil(EvtFakeClock::SleepUntil);
    EventSetFrameRate(60);
    CreateInteractive();
    PumpFrames(3);
    ASSERT_EQ(s_seen.frameCounters.size(), 3u);
    EventSetFrameRate(20);
    PumpFrames(5);
    ASSERT_EQ(s_seen.frameCounters.size(), 5u);
    for (size_t k = 3; k < 5; ++k) {
        int64_t gap = (int64_t)(s_seen.frameCounters[k] - s_seen.frameCounters[k - 1]);
        EXPECT_GE(gap, 1000000 / 20) << k;
        EXPECT_LE(gap, 1000000 / 20 + 300) << k;
    }
    uint64_t lastFrame = s_seen.frameCounters.back();
    EventQuit();
    for (int calls = 0; calls < 4 && EvtContextCount(); ++calls)
        EventPump(Now(), 1);
    EXPECT_EQ(EvtContextCount(), 0u) << "ended within a few calls";
    EXPECT_EQ(s_seen.ends, 1u);
    EXPECT_LE(EvtFakeClock::s_us - lastFrame, (uint64_t)(1000000 / 20 + 300)) << "at the next frame";
}

} // namespace

} // namespace EvtApiTestLocal

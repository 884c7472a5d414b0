// EvtTestClock: fake clocks and sleeps for the event loop's tests.
//
// One fake counter in microseconds drives the millisecond tick and the real time,
// so pacing runs without real time. Every counter read may move it on a little (the
// cost of a spin), a 1-ms sleep moves it 1,000 us, a yield a configurable amount,
// and a sleep until a counter deadline (the clock seam's, installed by the tests
// that want the loop's exact pacing) moves it to that deadline. Every sleep is
// written down, so a test can read the loop's waiting pattern.
#pragma once

#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Engine/Event/EvtLocal.h"

#include <gtest/gtest.h>

#include <vector>

struct EvtFakeClock {
    static inline uint64_t s_us;
    static inline uint64_t s_readStepUs;
    static inline uint64_t s_yieldUs = 100;
    static inline uint64_t s_counterReads;
    static inline std::vector<uint32_t> s_sleeps;
    static inline std::vector<uint64_t> s_sleepUntils; // the deadlines asked for
    static inline unsigned s_exitSignals;
    static inline bool s_pumpRegistered;

    static uint32_t Tick() { return (uint32_t)(s_us / 1000); }
    static uint64_t FileTime() { return 132000000000000000ull + s_us * 10; }
    static bool Counter(uint64_t* c) {
        ++s_counterReads;
        s_us += s_readStepUs;
        *c = s_us;
        return true;
    }
    static bool Frequency(uint64_t* f) {
        *f = 1000000;
        return true;
    }
    static void Sleep(uint32_t ms) {
        s_sleeps.push_back(ms);
        s_us += ms ? (uint64_t)ms * 1000 : s_yieldUs;
    }
    static void SleepUntil(uint64_t deadline) {
        s_sleepUntils.push_back(deadline);
        if (deadline > s_us)
            s_us = deadline;
    }
    static void SignalExit() { ++s_exitSignals; }
    static void RegisterPump(bool registered) { s_pumpRegistered = registered; }
};

// Installs the fake clocks and hooks for one test, and checks that the test left
// no context behind. The loop is never registered as an idle procedure here: the
// tests pump by hand, and the platform's workers must not pump beside them.
class EvtTest : public ::testing::Test {
protected:
    void SetUp() override {
        static const ExeClockSource source = {EvtFakeClock::Tick, EvtFakeClock::FileTime, EvtFakeClock::Counter,
                                              EvtFakeClock::Frequency};
        EvtFakeClock::s_us = 5000000000ull; // 5,000 s
        EvtFakeClock::s_readStepUs = 0;
        EvtFakeClock::s_yieldUs = 100;
        EvtFakeClock::s_counterReads = 0;
        EvtFakeClock::s_sleeps.clear();
        EvtFakeClock::s_sleepUntils.clear();
        EvtFakeClock::s_exitSignals = 0;
        EvtFakeClock::s_pumpRegistered = false;
        ExeTimeSetClockSource(&source);
        ExeTimeResetOffset();
        static const EventHooks hooks = {EvtFakeClock::Sleep, EvtFakeClock::SignalExit, EvtFakeClock::RegisterPump};
        EventSetHooks(&hooks);
        EventResetForTests();
        // The keys, buttons and client size the window last delivered are the process's:
        // a test starts from a window that has delivered nothing, as a fresh process does
        // (a size left by an earlier suite lets the frames lay out, and measure text in
        // a context that makes no fonts).
        EvtOsResetForTests();
    }
    void TearDown() override {
        EXPECT_EQ(EvtContextCount(), 0u) << "a test left an event context behind";
        // A test stopped by a failed check ends its contexts here, so the next test of
        // the process starts clean instead of failing too.
        if (EvtContextCount()) {
            EventQuit();
            PumpToEnd();
        }
        EventSetHooks(nullptr);
        ExeTimeSetSleepUntil(nullptr);
        ExeTimeSetClockSource(nullptr);
        ExeTimeResetOffset();
    }
    static uint32_t Now() { return ExeTimeGetMs(); }
    static void AdvanceMs(uint32_t ms) { EvtFakeClock::s_us += (uint64_t)ms * 1000; }
    // Pumps as worker 1 until no context is left (bounded).
    static void PumpToEnd() {
        for (int i = 0; i < 100000 && EvtContextCount(); ++i) {
            EventPump(Now(), 1);
            AdvanceMs(1);
        }
    }
};

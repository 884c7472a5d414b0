// Timers on the "ExeTimer" thread under a fake millisecond clock, and the idle
// procedures' combined sleep request.
#include "Base/Os/Posix/Exe/ExeTimer.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/ExeThread.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/OsEvent.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Log.h"
#include "Tests/Base/Os/Posix/Exe/ExeTestWait.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ExeTimerTestLocal {

namespace {

// Read by the timer thread through FakeTick while the test thread moves it, hence atomic. It
// stands still until a test calls Advance, so due times can be compared exactly.
std::atomic<uint32_t> s_fakeTick{1000};

uint32_t FakeTick() {
    return s_fakeTick.load();
}
uint64_t FakeFileTime() {
    return 132000000000000000ull;
}
// Unlike the tick, the counter runs in real time and Advance does not touch it. It counts
// nanoseconds, 2 s and 5 ns giving 2000000005, and so has to go with the 1000000000 per second of
// NanoFrequency.
bool RealCounter(uint64_t* counter) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    *counter = (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
    return true;
}
bool NanoFrequency(uint64_t* perSec) {
    *perSec = 1000000000ull;
    return true;
}
const ExeClockSource kFakeClock = {FakeTick, FakeFileTime, RealCounter, NanoFrequency};

std::mutex s_logMutex;
std::vector<std::string> s_logLines;

// Keeps only the low byte of each UTF-16 unit, which is enough to find ASCII text. The string is
// built before the lock is taken, so the lock covers just the append.
void LogSink(int, const char16_t* text) {
    std::string narrow;
    for (; *text; ++text)
        narrow += (char)*text;
    std::lock_guard<std::mutex> lock(s_logMutex);
    s_logLines.push_back(narrow);
}

// Counts lines, not occurrences: each comparison adds 0 or 1, so a line with the needle twice
// still counts once.
size_t LogLinesContaining(const char* needle) {
    std::lock_guard<std::mutex> lock(s_logMutex);
    size_t n = 0;
    for (const std::string& line : s_logLines)
        n += line.find(needle) != std::string::npos;
    return n;
}

// Each test runs its own timer thread on the fake clock, polling it every
// millisecond, and ends with every timer gone and the thread stopped.
class ExeTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ExeThreadSetNormalPriorityOnly(true);
        s_fakeTick.store(1000);
        ExeTimeSetClockSource(&kFakeClock);
        // The 120000 matches the wait in milliseconds that the negative-result test expects. The
        // short poll matters because Advance only changes a number and wakes nobody: the thread
        // has to look at the clock again by itself.
        ExeTimerSettings settings = {120000, 1};
        ExeTimerSetSettings(&settings);
        {
            // The inner scope gives the mutex back before the sink is added, since LogSink takes
            // the same one.
            std::lock_guard<std::mutex> lock(s_logMutex);
            s_logLines.clear();
        }
        ASSERT_TRUE(LogAddSink(LogSink));
    }
    void TearDown() override {
        // Comes first, while the sink, the settings and the fake clock are still in place for the
        // running thread. A timer still queued here sets off the assertion that
        // ShutdownWithAQueuedTimerIsAnAssertion expects, so each test has to delete its own.
        ExeTimerShutdown(OS_INFINITE);
        LogRemoveSink(LogSink);
        ExeTimerSetSettings(nullptr);
        ExeTimeSetClockSource(nullptr);
    }
    static void Advance(uint32_t ms) { s_fakeTick.fetch_add(ms); }
};

// A probe timer due now: once it has run, the thread has passed the current time.
std::atomic<int> s_probeCalls{0};
int ProbeProc(uintptr_t) {
    s_probeCalls.fetch_add(1);
    return -1;
}
void WaitForThreadPass() {
    // Read before the probe exists. The probe is due at once, so a later reading could already
    // include its call, and the wait for a higher count would then fail.
    int before = s_probeCalls.load();
    ExeTimer* probe;
    ExeTimerCreate(&probe, ProbeProc, 0, 0, nullptr);
    ASSERT_TRUE(TestWaitFor([&] { return s_probeCalls.load() > before; }));
    ExeTimerDelete(probe, EXE_TIMER_DELETE_WAIT);
}

std::atomic<int> s_calls{0};
// The timer's argument doubles as the procedure's result, so each test picks the result when it
// creates the timer. The cast through intptr_t brings the sign back: (uintptr_t)-1 returns -1 and
// parks the timer, -5 returns -5.
int CountingProc(uintptr_t result) {
    s_calls.fetch_add(1);
    return (int)(intptr_t)result;
}

} // namespace

TEST_F(ExeTimerTest, MinusOneParksTheTimerUntilSet) {
    s_calls.store(0);
    ExeTimer* timer;
    ExeTimerCreate(&timer, CountingProc, -1, (uintptr_t)-1, nullptr);
    EXPECT_FALSE(ExeTimerGetDue(timer, nullptr));
    Advance(1000000);
    // Without this pass a count of 0 would prove nothing, as the thread might not yet have looked
    // at the advanced clock.
    WaitForThreadPass();
    EXPECT_EQ(s_calls.load(), 0);

    ExeTimerSet(timer, 0, 0);
    EXPECT_TRUE(TestWaitFor([] { return s_calls.load() == 1; }));
    // Polled rather than checked once: the count goes up inside the call, but the timer is parked
    // only after the procedure has returned.
    EXPECT_TRUE(TestWaitFor([&] { return !ExeTimerGetDue(timer, nullptr); })); // it returned -1: parked again
    ExeTimerDelete(timer, EXE_TIMER_DELETE_WAIT);
}

TEST_F(ExeTimerTest, SetReschedulesAQueuedTimerByItsFlags) {
    struct Case {
        int delay;
        uint32_t flags;
        bool queued;
        int dueOffset; // from now, when queued
    };
    // Every case starts from a timer due in 5000 ms. With the only-earlier flag the smaller time
    // stays, so 9000 leaves 5000 and 2000 replaces it; a delay of -1 means no due time, which is
    // not earlier than anything. Without the flag the new delay simply replaces the old one.
    const Case cases[] = {
        {-1, EXE_TIMER_SET_ONLY_EARLIER, true, 5000},   // left alone
        {-1, 0, false, 0},                              // parked
        {9000, EXE_TIMER_SET_ONLY_EARLIER, true, 5000}, // later: not moved
        {2000, EXE_TIMER_SET_ONLY_EARLIER, true, 2000}, // earlier: moved
        {9000, 0, true, 9000},                          // moved either way
    };
    for (const Case& c : cases) {
        ExeTimer* timer;
        ExeTimerCreate(&timer, CountingProc, 5000, (uintptr_t)-1, nullptr);
        // The fake tick does not move between create, set and query, so this reading holds for all
        // three and the due time can be tested for equality.
        uint32_t now = ExeTimeGetMs();
        ExeTimerSet(timer, c.delay, c.flags);
        uint32_t due = 0;
        EXPECT_EQ(ExeTimerGetDue(timer, &due), c.queued) << c.delay << " " << c.flags;
        if (c.queued) {
            EXPECT_EQ(due, now + (uint32_t)c.dueOffset) << c.delay << " " << c.flags;
        }
        ExeTimerDelete(timer, EXE_TIMER_DELETE_WAIT);
    }
}

namespace {
ExeTimer* s_selfTimer;
std::atomic<int> s_selfCalls{0};
int s_selfSet, s_selfReturn;
// Makes its own request first, then counts, then returns the second request. A count of 1
// therefore shows that the set was made, not that the result has been applied, which is why the
// test still waits for a thread pass.
int SelfReschedulingProc(uintptr_t) {
    ExeTimerSet(s_selfTimer, s_selfSet, 0);
    s_selfCalls.fetch_add(1);
    return s_selfReturn;
}
} // namespace

// The earlier of the procedure's own ExeTimerSet and its return value wins.
TEST_F(ExeTimerTest, ProcedureThatReschedulesItselfKeepsTheEarlierTime) {
    // Each row holds the delay set inside the call, the delay returned and the delay expected: 10
    // against 1000 leaves 10, 5000 against 100 leaves 100. The clock stands still, so not even the
    // 10 ms run out and the procedure is called once.
    const int cases[][3] = {{10, 1000, 10}, {5000, 100, 100}};
    for (const auto& c : cases) {
        s_selfSet = c[0];
        s_selfReturn = c[1];
        s_selfCalls.store(0);
        ExeTimerCreate(&s_selfTimer, SelfReschedulingProc, 0, 0, nullptr);
        ASSERT_TRUE(TestWaitFor([] { return s_selfCalls.load() == 1; }));
        uint32_t due = 0;
        WaitForThreadPass(); // the call's rescheduling is complete
        ASSERT_TRUE(ExeTimerGetDue(s_selfTimer, &due));
        EXPECT_EQ(due, ExeTimeGetMs() + (uint32_t)c[2]) << c[0] << " " << c[1];
        ExeTimerDelete(s_selfTimer, EXE_TIMER_DELETE_WAIT);
    }
}

namespace {
std::atomic<bool> s_blockEntered{false};
std::atomic<bool> s_blockRelease{false};
std::atomic<bool> s_deleteReturned{false};
std::atomic<bool> s_deleteReturnedDuringCall{false};
std::atomic<int> s_blockCalls{0};
std::atomic<int> s_blockCallsAtDelete{0};
ExeTimer* s_blockTimer;
int BlockingProc(uintptr_t) {
    s_blockCalls.fetch_add(1);
    s_blockEntered.store(true);
    while (!s_blockRelease.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The record must still be alive here: ASan reports a use after free otherwise.
    ExeTimerGetDue(s_blockTimer, nullptr);
    // The deleter sets s_deleteReturned only after its waiting delete has come back. Seeing it
    // here, still inside the call, would mean the delete had not waited for the procedure to end.
    if (s_deleteReturned.load())
        s_deleteReturnedDuringCall.store(true);
    return 0; // due again at once, but it is deleted
}
} // namespace

TEST_F(ExeTimerTest, TimerDeletedWhileItRunsIsFreedAfterTheCallAndNotCalledAgain) {
    s_blockEntered.store(false);
    s_blockRelease.store(false);
    s_deleteReturned.store(false);
    s_deleteReturnedDuringCall.store(false);
    s_blockCalls.store(0);
    ExeTimerCreate(&s_blockTimer, BlockingProc, 0, 0, nullptr);
    ASSERT_TRUE(TestWaitFor([] { return s_blockEntered.load(); }));
    // The delete needs a thread of its own: it blocks until the procedure returns, and the
    // procedure returns only once the test thread has set s_blockRelease.
    std::thread deleter([] {
        ExeTimerDelete(s_blockTimer, EXE_TIMER_DELETE_WAIT);
        s_blockCallsAtDelete.store(s_blockCalls.load());
        s_deleteReturned.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let the delete start waiting
    s_blockRelease.store(true);
    deleter.join();
    EXPECT_FALSE(s_deleteReturnedDuringCall.load());
    // The procedure returned 0, so a timer still in the queue would be due by now. The advance and
    // the pass give the thread its chance to call it again before the counts are compared.
    Advance(10);
    WaitForThreadPass();
    // On a loaded machine the release can come before the delete is queued, and the
    // timer then runs again at once; what matters is that no call follows the delete.
    EXPECT_GE(s_blockCallsAtDelete.load(), 1);
    EXPECT_EQ(s_blockCalls.load(), s_blockCallsAtDelete.load());
}

TEST_F(ExeTimerTest, NegativeResultWarnsOnceAndWaits120Seconds) {
    s_calls.store(0);
    ExeTimer* timer;
    ExeTimerCreate(&timer, CountingProc, 0, (uintptr_t)(intptr_t)-5, nullptr);
    for (int call = 1; call <= 2; ++call) {
        // The clock moves only at the end of a round, so this is also the time at which the
        // round's call is made. The call at now gives a due time of now + 120000; after 119999 ms
        // nothing may have run, and the last millisecond brings the next call.
        uint32_t now = ExeTimeGetMs();
        ASSERT_TRUE(TestWaitFor([&] { return s_calls.load() == call; }));
        WaitForThreadPass();
        uint32_t due = 0;
        ASSERT_TRUE(ExeTimerGetDue(timer, &due));
        EXPECT_EQ(due, now + 120000u);
        Advance(119999);
        WaitForThreadPass();
        EXPECT_EQ(s_calls.load(), call); // not yet due
        Advance(1);
    }
    // At least two calls have returned -5 by now, yet only one line may have been logged.
    EXPECT_EQ(LogLinesContaining("ExeTimer: negative sleep from"), 1u);
    ExeTimerDelete(timer, EXE_TIMER_DELETE_WAIT);
}

TEST_F(ExeTimerTest, ProcedureRunsWithItsPropertyContext) {
    // Static because a lambda has to be without captures to serve as a plain procedure pointer.
    // They outlive the test, so both are reset before use.
    static std::atomic<PropContext*> seen{nullptr};
    static std::atomic<int> calls{0};
    calls.store(0);
    seen.store(nullptr);
    PropContext* context = PropContextCreate(PROP_FLAG_NO_CREATE);
    ExeTimer* timer;
    ExeTimerCreate(
        &timer,
        [](uintptr_t) -> int {
            // Stored before the count goes up, so a test that sees a count of 1 also sees the
            // context.
            seen.store(PropContextGet());
            calls.fetch_add(1);
            return -1;
        },
        0, 0, context);
    ASSERT_TRUE(TestWaitFor([] { return calls.load() == 1; }));
    EXPECT_EQ(seen.load(), context);
    // The waiting delete ends the timer's use of the context, so it has to come before the context
    // is destroyed.
    ExeTimerDelete(timer, EXE_TIMER_DELETE_WAIT);
    PropContextDestroy(context);
}

TEST_F(ExeTimerTest, ShutdownWithAQueuedTimerIsAnAssertion) {
    // The timer is 100000 ms away on a clock that stands still, so it is still queued when the
    // shutdown looks.
    EXPECT_ASSERT_DEATH(
        {
            ExeTimer* timer;
            ExeTimerCreate(&timer, CountingProc, 100000, 0, nullptr);
            ExeTimerShutdown(OS_INFINITE);
        },
        "!s_timerProcs.Root()");
}

namespace {
std::atomic<bool> s_blockerRunning{false};
// Keeps the timer thread inside a procedure, so it cannot free deleted timers.
int BlockForever(uintptr_t) {
    // Tells the test that the timer thread is now held here. Only then may the two deletes start.
    s_blockerRunning.store(true);
    for (;;)
        ExeSleep(1000);
}
} // namespace

TEST_F(ExeTimerTest, DeletingTwiceIsAnAssertion) {
    EXPECT_ASSERT_DEATH(
        {
            // Without the blocker the timer thread could free the timer between the two
            // deletes, and the second would read freed memory instead of asserting.
            ExeTimer* blocker;
            ExeTimerCreate(&blocker, BlockForever, 0, 0, nullptr);
            while (!s_blockerRunning.load())
                ExeSleep(1);
            ExeTimer* timer;
            ExeTimerCreate(&timer, CountingProc, -1, 0, nullptr);
            ExeTimerDelete(timer, 0);
            ExeTimerDelete(timer, 0);
        },
        "!timer->deleteLink.IsLinked()");
}

// ---- idle procedures --------------------------------------------------------------------
namespace {
uint32_t Idle0(uint32_t, unsigned) {
    return 0;
}
uint32_t Idle5(uint32_t, unsigned) {
    return 5;
}
uint32_t Idle7(uint32_t, unsigned) {
    return 7;
}
// The largest 32-bit value, so under the smallest-wins rule it loses to any real request and
// equals the answer of an empty list.
uint32_t IdleNever(uint32_t, unsigned) {
    return 0xFFFFFFFF;
}
} // namespace

TEST(ExeIdle, SmallestRequestWinsAndZeroFromAnyGivesZero) {
    struct Case {
        std::vector<ExeIdleProc> procs;
        uint32_t expected;
    };
    // The zero stands between 7 and 5, so neither the first nor the last procedure's answer can
    // pass for the combined one.
    const Case cases[] = {
        {{}, 0xFFFFFFFF},        {{Idle5, Idle7}, 5},       {{Idle7, Idle0, Idle5}, 0},
        {{IdleNever, Idle7}, 7}, {{IdleNever}, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        // The workers call them too; that changes no procedure's answer.
        for (ExeIdleProc p : c.procs)
            ExeTimerAddIdleProc(p);
        EXPECT_EQ(ExeIdleRun(0, 1), c.expected);
        // Empties the list again, or this case's requests would count in the next one.
        for (ExeIdleProc p : c.procs)
            ExeTimerRemoveIdleProc(p);
    }
    // While this is true a waiting timer delete asserts, as the last test shows, so it is put back
    // to false for the tests that follow.
    ExeIoSetFailWaitCall(false);
}

TEST(ExeIdle, RemovingAnAbsentProcedureChangesNothing) {
    ExeTimerAddIdleProc(Idle5);
    ExeTimerRemoveIdleProc(Idle7);
    EXPECT_EQ(ExeIdleRun(0, 1), 5u);
    ExeTimerRemoveIdleProc(Idle5);
    EXPECT_EQ(ExeIdleRun(0, 1), 0xFFFFFFFFu);
    ExeIoSetFailWaitCall(false);
}

TEST(ExeIdle, WaitingDeleteFromACompletionHandlerIsAnAssertion) {
    // No completion handler runs here: setting the fail-wait state by hand puts the thread in the
    // same position. The timer is parked with -1, so its procedure plays no part.
    EXPECT_ASSERT_DEATH(
        {
            ExeTimer* timer;
            ExeTimerCreate(&timer, CountingProc, -1, 0, nullptr);
            ExeIoSetFailWaitCall(true);
            ExeTimerDelete(timer, EXE_TIMER_DELETE_WAIT);
        },
        "AssertCanWait");
}

} // namespace ExeTimerTestLocal

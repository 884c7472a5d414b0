// Events: auto-reset releases one wait, manual-reset all until reset; a combined
// wait reports the first set event and honours its time limit.
#include "Base/Os/Posix/OsEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace OsEventTestLocal {

TEST(OsEvent, AutoResetIsConsumedByOneWait) {
    // The first argument selects manual reset and the second the initial state, so this event
    // resets itself and starts set.
    OsEvent* event = OsEventCreate(false, true);
    EXPECT_EQ(OsEventWait(event, 0), OS_WAIT_OBJECT_0);
    // A limit of 0 polls: the wait returns at once with the current state, which the first wait
    // has already cleared.
    EXPECT_EQ(OsEventWait(event, 0), OS_WAIT_TIMEOUT);
    OsEventClose(event);
}

TEST(OsEvent, ManualResetStaysSetUntilReset) {
    OsEvent* event = OsEventCreate(true, false);
    EXPECT_EQ(OsEventWait(event, 0), OS_WAIT_TIMEOUT);
    OsEventSet(event);
    EXPECT_EQ(OsEventWait(event, 0), OS_WAIT_OBJECT_0);
    EXPECT_EQ(OsEventWait(event, 0), OS_WAIT_OBJECT_0);
    OsEventReset(event);
    EXPECT_EQ(OsEventWait(event, 5), OS_WAIT_TIMEOUT);
    OsEventClose(event);
}

TEST(OsEvent, CombinedWaitReportsTheFirstSetEvent) {
    // The kinds are mixed on purpose: index 1 keeps its state until it is reset, index 2 is
    // consumed by the wait that reports it, and index 0 is never set.
    OsEvent* events[3] = {OsEventCreate(false, false), OsEventCreate(true, false), OsEventCreate(false, false)};
    EXPECT_EQ(OsEventWaitAny(3, events, 0), OS_WAIT_TIMEOUT);
    OsEventSet(events[2]);
    OsEventSet(events[1]);
    EXPECT_EQ(OsEventWaitAny(3, events, 0), OS_WAIT_OBJECT_0 + 1); // earlier index wins
    OsEventReset(events[1]);
    // Index 2 was set before the previous wait, which reported index 1. Finding it still set shows
    // that a combined wait consumes just the event it reports.
    EXPECT_EQ(OsEventWaitAny(3, events, 0), OS_WAIT_OBJECT_0 + 2);
    EXPECT_EQ(OsEventWaitAny(3, events, 0), OS_WAIT_TIMEOUT); // consumed
    // An empty set is an error, not a timeout.
    EXPECT_EQ(OsEventWaitAny(0, events, 0), OS_WAIT_FAILED);
    for (OsEvent* e : events)
        OsEventClose(e);
}

TEST(OsEvent, SetFromAnotherThreadWakesACombinedWait) {
    OsEvent* events[2] = {OsEventCreate(false, false), OsEventCreate(false, false)};
    // The set may come before or during the wait. Both orders pass, because an auto-reset event
    // stays set until a wait takes it.
    std::thread setter([&] { OsEventSet(events[1]); });
    EXPECT_EQ(OsEventWaitAny(2, events, OS_INFINITE), OS_WAIT_OBJECT_0 + 1);
    setter.join();
    for (OsEvent* e : events)
        OsEventClose(e);
}

// Each set of an auto-reset event releases exactly one of the waiting threads.
TEST(OsEvent, AutoResetReleasesOneWaiterPerSet) {
    OsEvent* event = OsEventCreate(false, false);
    OsEvent* done = OsEventCreate(false, false);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            OsEventWait(event, OS_INFINITE);
            released.fetch_add(1);
            OsEventSet(done);
        });
    // The next set waits for the previous waiter's done signal, so the sets cannot run together. A
    // waiter counts itself before it signals, so after round i the counter has reached i; a higher
    // value would mean that one set had released two threads.
    for (int i = 1; i <= 4; ++i) {
        OsEventSet(event);
        EXPECT_EQ(OsEventWait(done, OS_INFINITE), OS_WAIT_OBJECT_0);
        EXPECT_EQ(released.load(), i);
    }
    // Join before closing: the last waiter may still be inside OsEventSet(done) when the main
    // thread's wait returns.
    for (std::thread& t : waiters)
        t.join();
    OsEventClose(event);
    OsEventClose(done);
}

} // namespace OsEventTestLocal

// The sound engine's thread object and counting semaphore.
#include "External/Src/Tonal/posix/src/MeteredSection.h"
#include "External/Src/Tonal/src/tonal_thread.h"
#include "Tests/External/Src/Tonal/TonalTestSupport.h"

#include <errno.h>
#include <pthread.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>
#include <thread>

namespace TonalThreadTestLocal {

using namespace Tonal;

namespace {

class TonalThread : public TonalTest {};
class TonalSemaphore : public TonalTest {};

// The address of this object is what create gets as the callback's argument. The tests declare it
// before the Thread, so it is destroyed after the Thread and outlives the rounds that write to it.
struct Rounds {
    std::atomic<int> count{0};
    static int round(void* p) {
        ((Rounds*)p)->count.fetch_add(1);
        return 0;
    }
};

} // namespace

// The loop covers the whole accepted range, -2 to 3. With false in the wake argument the thread
// goes round by itself: the test never calls wake(), yet rounds are counted.
TEST_F(TonalThread, CreateStartsEveryPriorityAndRecordsIt) {
    for (int priority = -2; priority <= 3; ++priority) {
        Rounds rounds;
        Thread thread;
        ASSERT_EQ(TONAL_OK, thread.create("TONAL test priority", Rounds::round, &rounds, priority, 0, false, 1));
        EXPECT_TRUE(thread.m_running.load()) << priority; // set by the body before create returned
        EXPECT_EQ(priority, thread.m_priority);
        // More than zero is all that can be asked here, since a free-running thread may have done
        // several rounds by the time the count is read.
        EXPECT_TRUE(TonalEventually([&] { return rounds.count.load() > 0; })) << priority;
        EXPECT_EQ(TONAL_OK, thread.close());
        EXPECT_FALSE(thread.m_running.load());
    }
}

TEST_F(TonalThread, TestMainsKeepEngineThreadsInTheNormalClass) {
    struct Probe {
        // -1 marks a round that has not run yet. Zero would not do, because SCHED_OTHER is itself
        // 0 on Linux and the wait below could not tell the two apart.
        std::atomic<int> policy{-1};
        static int round(void* p) {
            int policy;
            sched_param param;
            // This has to run inside the round, as it asks for the policy of the calling thread.
            // Called from the test body it would describe the test's own thread.
            pthread_getschedparam(pthread_self(), &policy, &param);
            ((Probe*)p)->policy = policy;
            return 0;
        }
    } probe;
    Thread thread;
    ASSERT_EQ(TONAL_OK, thread.create("TONAL mixer thread", Probe::round, &probe, 3, 0, true, 0));
    thread.wake();
    ASSERT_TRUE(TonalEventually([&] { return probe.policy.load() != -1; }));
    EXPECT_EQ(SCHED_OTHER, probe.policy.load());
    // The priority asked for is recorded even though it is not applied. SetUp switched the engine
    // to normal priority only, so m_priority reads 3 while the policy stays SCHED_OTHER.
    EXPECT_EQ(3, thread.m_priority);
    EXPECT_FALSE(thread.m_priorityApplied);
    thread.close();
}

TEST_F(TonalThread, LowPrioritiesBecomeNiceValuesWhenAllowed) {
    // Only the harmless direction is tried for real: lowering a thread's
    // priority is always allowed and takes no core from anyone.
    osSetNormalPriorityOnly(false);
    const struct {
        int priority;
        int nice;
    } cases[] = {{-2, 10}, {-1, 5}};
    for (const auto& c : cases) {
        struct Probe {
            // Nice values run from -20 to 19, so -100 cannot be mistaken for a result.
            std::atomic<int> nice{-100};
            // Linux keeps a nice value per thread, so the round passes its own thread id instead
            // of the process id, which would give the main thread's value.
            static int round(void* p) {
                errno = 0;
                ((Probe*)p)->nice = getpriority(PRIO_PROCESS, (id_t)gettid());
                return 0;
            }
        } probe;
        Thread thread;
        ASSERT_EQ(TONAL_OK, thread.create("TONAL low", Probe::round, &probe, c.priority, 0, true, 0));
        thread.wake();
        ASSERT_TRUE(TonalEventually([&] { return probe.nice.load() != -100; }));
        EXPECT_EQ(c.nice, probe.nice.load());
        EXPECT_TRUE(thread.m_priorityApplied);
        thread.close();
    }
    // A failed ASSERT above returns before this line. The next test is still unaffected, because
    // SetUp sets the flag again.
    osSetNormalPriorityOnly(true);
}

TEST_F(TonalThread, PriorityOutOfRangeStartsNothing) {
    std::vector<MemorySeam::Report> reports;
    // The seam keeps a pointer to this local vector, so it has to be uninstalled before the test
    // returns.
    MemorySeam::install(&reports);
    Rounds rounds;
    Thread thread;
    // 4 and -3 are the nearest values on either side of the accepted range of -2 to 3.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, thread.create("TONAL bad", Rounds::round, &rounds, 4, 0, true, 0));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, thread.create("TONAL bad", Rounds::round, &rounds, -3, 0, true, 0));
    EXPECT_FALSE(thread.m_running.load());
    // The priority is checked before anything is made, so a refused create leaves no semaphore, no
    // allocation and no start report behind, and close() has nothing to undo.
    EXPECT_EQ(nullptr, thread.m_wakeSemaphore);
    EXPECT_EQ(0, MemorySeam::allocs.load()); // not even the wake semaphore
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(TONAL_OK, thread.close());
    MemorySeam::uninstall();
}

TEST_F(TonalThread, NamesAreDefaultedAndCut) {
    struct Case {
        std::string given;
        // A std::string cannot hold a null pointer, so this flag tells the loop to pass nullptr as
        // the name.
        bool null;
        std::string kept;
        std::string osName;
    };
    // 6 + 294 = 300 characters, longer than the engine's buffer. The first 255 are kept and index
    // 255 holds the terminator. Linux keeps just 15: "TONAL " and nine of the n's.
    const std::string longName = "TONAL " + std::string(294, 'n');
    const Case cases[] = {
        {"", true, "?????", "?????"},
        {"TONAL stream thread", false, "TONAL stream thread", "TONAL stream th"},
        {longName, false, longName.substr(0, 255), "TONAL nnnnnnnnn"},
    };
    for (const Case& c : cases) {
        Thread thread;
        ASSERT_EQ(TONAL_OK, thread.create(c.null ? nullptr : c.given.c_str(), nullptr, nullptr, 0, 0, true, 0));
        EXPECT_EQ(c.kept, std::string(thread.m_name));
        EXPECT_EQ(0, thread.m_name[255]);
        // 16 bytes is the Linux limit for a thread name with its terminator. pthread_getname_np
        // fails when given a smaller buffer.
        char osName[16] = {};
        // The name is read before close(), while the handle still stands for a live thread.
        pthread_getname_np((pthread_t)thread.m_handle, osName, sizeof(osName));
        EXPECT_EQ(c.osName, std::string(osName));
        thread.close();
    }
}

TEST_F(TonalThread, CloseOfAThreadThatNeverStartedReturnsAtOnce) {
    Thread thread;
    EXPECT_EQ(TONAL_OK, thread.close());
    EXPECT_EQ(TONAL_OK, thread.wake()); // no wake semaphore: nothing to do
}

TEST_F(TonalThread, OneRoundPerWake) {
    Rounds rounds;
    Thread thread;
    ASSERT_EQ(TONAL_OK, thread.create("TONAL file thread", Rounds::round, &rounds, 1, 0, true, 0));
    // All three wakes may come before the first round begins. They are counted, not merged, so
    // three rounds must still follow.
    for (int i = 0; i < 3; ++i)
        thread.wake();
    ASSERT_TRUE(TonalEventually([&] { return rounds.count.load() == 3; }));
    thread.close();
    EXPECT_EQ(3, rounds.count.load()); // close woke the thread only to end it
}

TEST_F(TonalThread, RunIsCalledWithoutACallback) {
    // With a null callback the thread calls the virtual run() in its place, once for a wake just
    // as it would a callback.
    struct Counting : Thread {
        std::atomic<int> runs{0};
        int run() override {
            runs.fetch_add(1);
            return 0;
        }
    } thread;
    ASSERT_EQ(TONAL_OK, thread.create("TONAL run", nullptr, nullptr, 0, 0, true, 0));
    thread.wake();
    ASSERT_TRUE(TonalEventually([&] { return thread.runs.load() == 1; }));
    // The thread has to end before the object does: runs is destroyed ahead of the Thread base,
    // and a late call to run() would then touch a dead counter.
    thread.close();
    EXPECT_EQ(1, thread.runs.load());
}

TEST_F(TonalThread, CloseOfAPeriodicThreadWaitsForItsRoundAndFreesBothSemaphores) {
    struct Slow {
        std::atomic<bool> inRound{false};
        std::atomic<int> finished{0};
        static int round(void* p) {
            Slow* self = (Slow*)p;
            self->inRound = true;
            // The sleep holds the round open long enough for close() to arrive in the middle of
            // it.
            Tonal::sleep(30);
            // finished goes up before inRound is cleared, so a test that sees inRound false after
            // the round also sees it counted.
            self->finished.fetch_add(1);
            self->inRound = false;
            return 0;
        }
    } slow;
    // Taken before create, so that the comparison at the end covers whatever create allocated.
    const int before = gGlobal->memory->m_currentBytes;
    Thread thread;
    ASSERT_EQ(TONAL_OK, thread.create("TONAL stream thread", Slow::round, &slow, 2, 0, true, 5));
    thread.wake();
    ASSERT_TRUE(TonalEventually([&] { return slow.inRound.load(); }));
    EXPECT_EQ(TONAL_OK, thread.close());
    EXPECT_FALSE(slow.inRound.load()); // the round in progress ran to its end
    EXPECT_EQ(1, slow.finished.load());
    EXPECT_EQ(nullptr, thread.m_wakeSemaphore);
    EXPECT_EQ(nullptr, thread.m_doneSemaphore);
    EXPECT_EQ(before, gGlobal->memory->m_currentBytes); // both semaphores given back
}

TEST_F(TonalThread, EachEngineThreadHoldsItsOwnSlotWhileItRuns) {
    struct Probe {
        std::atomic<int> slot{-1};
        std::atomic<uint32_t> id{0};
        static int round(void* p) {
            Probe* self = (Probe*)p;
            uint32_t id;
            currentThreadId(&id);
            // The id is stored before the slot because the test waits on the slot alone. Once it
            // sees a slot other than -1, the id is there to read as well.
            self->id = id;
            self->slot = gGlobal->memory->threadSlot(0);
            return 0;
        }
    } a, b;
    Thread threadA, threadB;
    ASSERT_EQ(TONAL_OK, threadA.create("TONAL a", Probe::round, &a, 0, 0, true, 0));
    ASSERT_EQ(TONAL_OK, threadB.create("TONAL b", Probe::round, &b, 0, 0, true, 0));
    threadA.wake();
    threadB.wake();
    // Both threads must be alive together for the comparison to mean anything. Had the first been
    // closed already, the second could rightly have taken over its slot.
    ASSERT_TRUE(TonalEventually([&] { return a.slot.load() != -1 && b.slot.load() != -1; }));
    MemPool* pool = gGlobal->memory;
    EXPECT_NE(a.slot.load(), b.slot.load());
    EXPECT_NE(pool->threadSlot(0), a.slot.load());
    // An ASSERT, since the next line uses the slot as an index into m_threadIds.
    ASSERT_LT(a.slot.load(), TONAL_MEMORY_THREAD_SLOTS);
    EXPECT_EQ(a.id.load(), pool->m_threadIds[a.slot.load()]);
    threadA.close();
    threadB.close();
    // Ending a thread takes its id out of the table, which frees the slot for a later thread.
    for (int slot = 1; slot < TONAL_MEMORY_THREAD_SLOTS; ++slot) {
        EXPECT_NE(a.id.load(), pool->m_threadIds[slot]);
        EXPECT_NE(b.id.load(), pool->m_threadIds[slot]);
    }
}

TEST_F(TonalThread, StartIsReportedWithIdAndName) {
    std::vector<MemorySeam::Report> reports;
    MemorySeam::install(&reports);
    Thread thread;
    ASSERT_EQ(TONAL_OK, thread.create("TONAL Record thread", nullptr, nullptr, 3, 0, true, 0));
    // Read without waiting: the start has already been reported, and the thread id filled in, by
    // the time create returns.
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(TONAL_DIAG_THREAD_STARTED, reports[0].kind);
    EXPECT_EQ("TONAL Record thread", reports[0].text);
    EXPECT_EQ((uintptr_t)thread.m_threadId, reports[0].value);
    EXPECT_NE(0u, thread.m_threadId);
    thread.close();
    MemorySeam::uninstall();
}

TEST_F(TonalThread, FailedWakeSemaphoreStartsNothing) {
    MemorySeam::install();
    // Set after install, as allocations are numbered from there. The first one create makes is the
    // wake semaphore, and its failure must come back as TONAL_ERR_MEMORY with no thread started.
    MemorySeam::failAt = 1;
    Thread thread;
    EXPECT_EQ(TONAL_ERR_MEMORY, thread.create("TONAL x", nullptr, nullptr, 0, 0, true, 0));
    EXPECT_FALSE(thread.m_running.load());
    MemorySeam::uninstall();
}

// ---- MeteredSection ---------------------------------------------------------------------

TEST_F(TonalSemaphore, CreateRefusesBadCountsAndNames) {
    struct Case {
        int initial;
        int maximum;
        const char* name;
    };
    // In turn: an initial count over the maximum, a maximum of zero, a negative initial count, a
    // negative maximum, and two names. Even an empty name is refused; nullptr is the accepted
    // value.
    const Case cases[] = {{2, 1, nullptr},  {0, 0, nullptr},  {-1, 5, nullptr},
                          {0, -1, nullptr}, {0, 5, "voices"}, {0, 5, ""}};
    for (const Case& c : cases) {
        // Cleared so that EINVAL below can come from this call alone and not from the case before.
        errno = 0;
        EXPECT_EQ(nullptr, MeteredSection::create(c.initial, c.maximum, c.name)) << c.initial << "/" << c.maximum;
        EXPECT_EQ(EINVAL, errno);
    }
    MeteredSection* ok = MeteredSection::create(1, 1, nullptr);
    ASSERT_NE(nullptr, ok);
    EXPECT_EQ(1, ok->available());
    ok->close();
}

TEST_F(TonalSemaphore, ReleasePastTheMaximumIsRefused) {
    MeteredSection* section = MeteredSection::create(1, 3, nullptr);
    ASSERT_NE(nullptr, section);
    int previous = -1;
    // 1 + 3 = 4 is over the maximum of 3, so the whole release is refused and the count is not
    // topped up to 3. The previous count is reported all the same.
    EXPECT_FALSE(section->release(3, &previous));
    EXPECT_EQ(1, previous);
    EXPECT_EQ(1, section->available());
    EXPECT_FALSE(section->release(-1, &previous));
    EXPECT_EQ(1, section->available());
    // 1 + 2 = 3 reaches the maximum exactly, which is allowed.
    EXPECT_TRUE(section->release(2, &previous));
    EXPECT_EQ(3, section->available());
    section->close();
}

TEST_F(TonalSemaphore, TwoReleasesWakeOneWaiterOnceAndLeaveOne) {
    MeteredSection* section = MeteredSection::create(0, 10, nullptr);
    ASSERT_NE(nullptr, section);
    std::atomic<int> woken{0};
    std::thread waiter([&] {
        if (section->wait(TONAL_WAIT_INFINITE) == 0)
            woken.fetch_add(1);
    });
    // Waits until the thread is counted as waiting, so that the releases meet a sleeper and not a
    // thread still on its way to wait().
    ASSERT_TRUE(TonalEventually([&] { return section->waiting() == 1; }));
    EXPECT_TRUE(section->release(1, nullptr));
    // This may come before the woken thread has run. It must then stay as a count of its own: 2
    // released less 1 taken leaves 1.
    EXPECT_TRUE(section->release(1, nullptr));
    waiter.join();
    EXPECT_EQ(1, woken.load());
    EXPECT_EQ(1, section->available());
    EXPECT_EQ(0, section->waiting());
    section->close();
}

TEST_F(TonalSemaphore, ReleaseOfSeveralWakesAsManyWaiters) {
    // One release of 3 with three waiters: every one of them gets a count; none
    // is left asleep while counts are available.
    MeteredSection* section = MeteredSection::create(0, 10, nullptr);
    ASSERT_NE(nullptr, section);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            // The time-out is finite so that a waiter left asleep shows up as a missing count
            // instead of blocking the join for good.
            if (section->wait(10000) == 0)
                woken.fetch_add(1);
        });
    ASSERT_TRUE(TonalEventually([&] { return section->waiting() == 3; }));
    EXPECT_TRUE(section->release(3, nullptr));
    for (std::thread& t : waiters)
        t.join();
    EXPECT_EQ(3, woken.load());
    EXPECT_EQ(0, section->available());
    section->close();
}

TEST_F(TonalSemaphore, TimeOutLeavesNoWaiterCounted) {
    MeteredSection* section = MeteredSection::create(0, 10, nullptr);
    ASSERT_NE(nullptr, section);
    EXPECT_EQ(TONAL_WAIT_TIMEOUT, section->wait(20));
    EXPECT_EQ(0, section->waiting());
    // A wait of 0 is a poll: it takes a count if there is one and otherwise times out without
    // sleeping.
    EXPECT_EQ(TONAL_WAIT_TIMEOUT, section->wait(0));
    // A later release is then kept for the next wait instead of going to a
    // waiter that left.
    EXPECT_TRUE(section->release(1, nullptr));
    EXPECT_EQ(1, section->available());
    EXPECT_EQ(0, section->wait(0));
    EXPECT_EQ(0, section->available());
    section->close();
}

TEST_F(TonalSemaphore, ProducersAndConsumersLoseAndInventNoCount) {
    // The maximum is far above the 80000 counts released in all, so no release can be refused even
    // if the consumers have not yet run.
    MeteredSection* section = MeteredSection::create(0, 1000000, nullptr);
    ASSERT_NE(nullptr, section);
    constexpr int kProducers = 4, kConsumers = 4, kPerProducer = 20000;
    constexpr int kTotal = kProducers * kPerProducer;
    std::atomic<int> consumed{0};
    std::atomic<int> timeouts{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < kConsumers; ++c) {
        threads.emplace_back([&, c] {
            for (;;) {
                // The consumers that do not take the last count leave here. Their waits time out,
                // they come round and see the total reached; an infinite wait would leave them
                // asleep and the join stuck.
                if (consumed.load() >= kTotal)
                    return;
                // Half the consumers wait with short time-outs, so time-outs race with releases.
                int result = section->wait(c % 2 ? 1 : 50);
                if (result == 0) {
                    // fetch_add returns the value before the addition, so the 1 is added again to
                    // see whether this was the last count.
                    if (consumed.fetch_add(1) + 1 >= kTotal)
                        return;
                } else {
                    timeouts.fetch_add(1);
                }
            }
        });
    }
    for (int p = 0; p < kProducers; ++p) {
        threads.emplace_back([&, p] {
            // Releases of 1 and of 2, kPerProducer counts in all.
            for (int left = kPerProducer; left > 0;) {
                // For p = 0 the releases start at left = 20000 and 19999 with 1 each, then 19998
                // divides by 3 and releases 2. The test left > 1 keeps the last release from going
                // past the producer's share.
                int n = (left > 1 && (left + p) % 3 == 0) ? 2 : 1;
                EXPECT_TRUE(section->release(n, nullptr));
                // Steps of 2 can jump over a multiple of 1000, as from 1001 to 999, so the pause
                // below also accepts a remainder of 1.
                left -= n;
                // Pauses let the consumers run dry, so they sleep and time out too.
                if (left % 1000 < 2)
                    std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(kTotal, consumed.load());
    EXPECT_EQ(0, section->available()); // nothing invented
    EXPECT_EQ(0, section->waiting());   // nobody left counted
    section->close();
}

TEST_F(TonalSemaphore, EngineSemaphoreCountsSignals) {
    Semaphore* semaphore = nullptr;
    ASSERT_EQ(TONAL_OK, semaphoreCreate(&semaphore));
    EXPECT_EQ(TONAL_OK, semaphoreSignal(semaphore));
    EXPECT_EQ(TONAL_OK, semaphoreSignal(semaphore));
    // Neither wait may block, since two signals are already held. Ending at 0 also shows that the
    // semaphore began with no count.
    EXPECT_EQ(TONAL_OK, semaphoreWait(semaphore));
    EXPECT_EQ(TONAL_OK, semaphoreWait(semaphore));
    EXPECT_EQ(0, semaphore->available());
    EXPECT_EQ(TONAL_OK, semaphoreFree(semaphore));
}

} // namespace TonalThreadTestLocal

// The worker threads: operation ids, waiting for operations, per-object queue
// order, the run token under idle procedures that never sleep, and shutdown.
#include "Base/Os/Posix/Exe/Io/W9xLocal.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/ExeThread.h"
#include "Base/Os/Posix/Exe/ExeTimer.h"
#include "Base/Os/Posix/OsEvent.h"
#include "Tests/Base/Os/Posix/Exe/ExeTestWait.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <pthread.h>
#include <set>
#include <thread>
#include <vector>

namespace W9xThreadTestLocal {

namespace {

// An I/O object like a file: its operations take its own lock before leaving the
// completion lock, and record the order in which they ran and on which thread.
class CTestObject : public CW9xIoObject {
public:
    CTestObject() { CritSectInit(&m_lock); }
    ~CTestObject() override {
        CritSectDestroy(&m_lock);
        s_destroyed.fetch_add(1);
    }

    void Run(void* operation, CritSect* completionLock, uint32_t operationId) override {
        CritSectEnter(&m_lock);
        CritSectLeave(completionLock);
        uintptr_t value = (uintptr_t)operation;
        if (m_gate)
            OsEventWait(m_gate, OS_INFINITE);
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_order.push_back(value);
            m_threads.insert(pthread_self());
            m_ids.push_back(operationId);
        }
        CritSectLeave(&m_lock);
    }
    void ReleaseOperation(void*) override {}

    std::vector<uintptr_t> Order() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_order;
    }
    std::set<pthread_t> Threads() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_threads;
    }

    CritSect m_lock;
    OsEvent* m_gate = nullptr; // when set, every operation waits for it
    std::mutex m_mutex;
    std::vector<uintptr_t> m_order;
    std::vector<uint32_t> m_ids;
    std::set<pthread_t> m_threads;
    static std::atomic<int> s_destroyed;
};
std::atomic<int> CTestObject::s_destroyed{0};

CTestObject* NewObject() {
    CTestObject* object = new CTestObject();
    HandleObjectAddRef(object); // the test's own reference
    return object;
}

class W9xThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ExeThreadSetNormalPriorityOnly(true);
        W9xThreadInitialize();
    }
    void TearDown() override { W9xThreadShutdown(OS_INFINITE); }
};

} // namespace

TEST(W9xIds, IdAfterTheLastIsOne) {
    EXPECT_EQ(W9xNextOperationId(0xFFFFFFFEu), 0xFFFFFFFFu);
    EXPECT_EQ(W9xNextOperationId(0xFFFFFFFFu), 1u);
    EXPECT_EQ(W9xNextOperationId(0), 1u);
}

TEST_F(W9xThreadTest, QueuedIdsWrapPastZero) {
    CTestObject* object = NewObject();
    W9xSetLastOperationId(0xFFFFFFFEu);
    uint32_t a = W9xQueueOperation(object, (void*)1);
    uint32_t b = W9xQueueOperation(object, (void*)2);
    EXPECT_EQ(a, 0xFFFFFFFFu);
    EXPECT_EQ(b, 1u);
    EXPECT_EQ(W9xWaitOperation(nullptr, b, OS_INFINITE), 1);
    HandleObjectRelease(object);
}

TEST_F(W9xThreadTest, WaitOnCompletedAndPendingOperations) {
    CTestObject* object = NewObject();
    OsEvent* gate = OsEventCreate(true, false);
    object->m_gate = gate;
    uint32_t id = W9xQueueOperation(object, (void*)1);
    EXPECT_EQ(W9xWaitOperation(nullptr, id, 0), 0);  // pending: answers without blocking
    EXPECT_EQ(W9xWaitOperation(nullptr, id, 20), 0); // still pending after a short wait
    OsEventSet(gate);
    EXPECT_EQ(W9xWaitOperation(nullptr, id, OS_INFINITE), 1);
    EXPECT_EQ(W9xWaitOperation(nullptr, id, 0), 1); // completed: at once
    HandleObjectRelease(object);
    OsEventClose(gate);
}

TEST_F(W9xThreadTest, OperationsOnOneObjectCompleteInQueueOrder) {
    CTestObject* object = NewObject();
    std::vector<uintptr_t> expected;
    uint32_t last = 0;
    for (uintptr_t i = 1; i <= 300; ++i) {
        last = W9xQueueOperation(object, (void*)i);
        expected.push_back(i);
    }
    EXPECT_EQ(W9xWaitOperation(nullptr, last, OS_INFINITE), 1);
    EXPECT_TRUE(TestWaitFor([&] { return object->Order().size() == expected.size(); }));
    EXPECT_EQ(object->Order(), expected);
    HandleObjectRelease(object);
}

TEST_F(W9xThreadTest, ObjectLivesUntilItsLastOperationFinished) {
    int destroyed = CTestObject::s_destroyed.load();
    CTestObject* object = NewObject();
    OsEvent* gate = OsEventCreate(true, false);
    object->m_gate = gate;
    uint32_t id = W9xQueueOperation(object, (void*)1);
    HandleObjectRelease(object); // the owner lets go first
    EXPECT_EQ(CTestObject::s_destroyed.load(), destroyed);
    OsEventSet(gate);
    EXPECT_EQ(W9xWaitOperation(nullptr, id, OS_INFINITE), 1);
    EXPECT_TRUE(TestWaitFor([&] { return CTestObject::s_destroyed.load() == destroyed + 1; }));
    OsEventClose(gate);
}

namespace {
std::mutex s_idleMutex;
std::set<pthread_t> s_idleThreads;
std::set<unsigned> s_idleWorkers;
uint32_t AlwaysRunAgain(uint32_t, unsigned workerId) {
    std::lock_guard<std::mutex> guard(s_idleMutex);
    s_idleThreads.insert(pthread_self());
    s_idleWorkers.insert(workerId);
    return 0;
}
} // namespace

// Idle procedures that never sleep keep the token on one worker; the other worker
// completes every queued operation meanwhile.
TEST_F(W9xThreadTest, TokenStaysWithOneWorkerWhileTheOtherCompletes) {
    {
        std::lock_guard<std::mutex> guard(s_idleMutex);
        s_idleThreads.clear();
        s_idleWorkers.clear();
    }
    ExeTimerAddIdleProc(AlwaysRunAgain);
    CTestObject* object = NewObject();
    W9xQueueOperation(object, (void*)0); // wakes a worker, which takes the token first
    ASSERT_TRUE(TestWaitFor([] {
        std::lock_guard<std::mutex> guard(s_idleMutex);
        return !s_idleThreads.empty();
    }));
    uint32_t last = 0;
    for (uintptr_t i = 1; i <= 200; ++i)
        last = W9xQueueOperation(object, (void*)i);
    EXPECT_EQ(W9xWaitOperation(nullptr, last, OS_INFINITE), 1);
    ExeTimerRemoveIdleProc(AlwaysRunAgain);

    std::set<pthread_t> idle, completing = object->Threads();
    {
        std::lock_guard<std::mutex> guard(s_idleMutex);
        idle = s_idleThreads;
        EXPECT_EQ(s_idleWorkers.size(), 1u);
    }
    ASSERT_EQ(idle.size(), 1u);
    EXPECT_EQ(completing.size(), 1u);
    EXPECT_EQ(completing.count(*idle.begin()), 0u);
    EXPECT_EQ(object->Order().size(), 201u);
    HandleObjectRelease(object);
}

TEST_F(W9xThreadTest, ShutdownWaitsUntilQueuedOperationsAreDone) {
    // One gated operation holds its object's lock; the others go to a second object.
    // (A second operation of the gated object would wait for that lock inside the
    // completion lock, and the next queueing here would wait for it in turn.)
    CTestObject* gated = NewObject();
    CTestObject* object = NewObject();
    OsEvent* gate = OsEventCreate(true, false);
    gated->m_gate = gate;
    W9xQueueOperation(gated, (void*)1);
    for (uintptr_t i = 2; i <= 5; ++i)
        W9xQueueOperation(object, (void*)i);
    std::atomic<bool> shutdownReturned{false};
    std::atomic<size_t> doneAtReturn{0};
    std::thread shutdown([&] {
        W9xThreadShutdown(OS_INFINITE);
        doneAtReturn.store(gated->Order().size() + object->Order().size());
        shutdownReturned.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30)); // the shutdown is waiting now
    EXPECT_FALSE(shutdownReturned.load());
    OsEventSet(gate);
    shutdown.join();
    EXPECT_EQ(doneAtReturn.load(), 5u);
    HandleObjectRelease(gated);
    HandleObjectRelease(object);
    OsEventClose(gate);
}

TEST_F(W9xThreadTest, QueueingAfterShutdownBeganIsAnAssertion) {
    EXPECT_ASSERT_DEATH(
        {
            W9xThreadShutdown(OS_INFINITE);
            CTestObject* object = NewObject();
            W9xQueueOperation(object, nullptr);
        },
        "!s_destroying");
}

TEST_F(W9xThreadTest, RunReturnsOnceExitIsSignalled) {
    std::thread signaller([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        W9xSignalExit();
    });
    W9xRun();
    signaller.join();
    SUCCEED();
}

} // namespace W9xThreadTestLocal

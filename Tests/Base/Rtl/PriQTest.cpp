// Priority queues: wrapping priorities, removal from the middle, equal priorities.
#include "Base/Rtl/PriQ.h"
#include "Tests/Support/TestSupport.h"

namespace PriQTestLocal {

namespace {

struct Job {
    int id = 0;
    TPriQLink link{};
};

constexpr int kLink = PRIQ_OFFSET(Job, link);

// Every parent is not after its children and every element knows its index.
void ExpectValidHeap(const TPriQ<Job>& q) {
    for (unsigned i = 0; i < q.Count(); ++i) {
        Job* e = (Job*)q.m_array.Data()[i];
        EXPECT_EQ(i, e->link.m_index);
        EXPECT_EQ(&q, e->link.m_queue);
        if (i) {
            EXPECT_FALSE(PriQBefore(e->link.m_priority, ((Job*)q.m_array.Data()[(i - 1) / 2])->link.m_priority));
        }
    }
}

} // namespace

TEST(PriQ, WrappingPrioritiesOrderBySignedDifference) {
    Job jobs[4];
    const uint32_t priorities[4] = {0x10, 0xFFFFFFF0, 0x7, 0xFFFFFFFF};
    TPriQ<Job> q(kLink);
    for (int i = 0; i < 4; ++i) {
        jobs[i].id = i;
        jobs[i].link.m_priority = priorities[i];
        q.Insert(&jobs[i]);
    }
    std::vector<uint32_t> order;
    while (Job* j = q.Dequeue()) {
        order.push_back(j->link.m_priority);
        EXPECT_FALSE(j->link.IsLinked());
    }
    EXPECT_EQ((std::vector<uint32_t>{0xFFFFFFF0, 0xFFFFFFFF, 0x7, 0x10}), order);
}

TEST(PriQ, RemovalFromTheMiddleKeepsTheHeapValid) {
    std::vector<Job> jobs(64);
    TPriQ<Job> q(kLink);
    std::mt19937 rng(7);
    for (unsigned i = 0; i < jobs.size(); ++i) {
        jobs[i].id = (int)i;
        jobs[i].link.m_priority = rng() % 50;
        q.Insert(&jobs[i]);
    }
    ExpectValidHeap(q);
    // Removing an element whose replacement must move up, and others that sift down.
    for (unsigned i : {5u, 40u, 1u, 17u, 33u}) {
        Job* j = &jobs[i];
        if (!j->link.IsLinked())
            continue;
        q.Remove(j);
        EXPECT_FALSE(j->link.IsLinked());
        ExpectValidHeap(q);
    }
    uint32_t last = 0;
    while (Job* j = q.Dequeue()) {
        EXPECT_GE(j->link.m_priority, last);
        last = j->link.m_priority;
    }
}

TEST(PriQ, RemovalWhoseReplacementMovesUp) {
    // Heap by priority: [1, 10, 2, 11, 12, 3, 4]; removing index 3 (11) puts 4 there,
    // which is before its parent 10 and must rise.
    const uint32_t priorities[] = {1, 10, 2, 11, 12, 3, 4};
    Job jobs[7];
    TPriQ<Job> q(kLink);
    for (int i = 0; i < 7; ++i) {
        jobs[i].link.m_priority = priorities[i];
        q.Insert(&jobs[i]);
    }
    ASSERT_EQ(&jobs[3], (Job*)q.m_array.Data()[3]);
    PriQRemove(&q, 3);
    ExpectValidHeap(q);
    EXPECT_EQ(&jobs[6], (Job*)q.m_array.Data()[1]);
}

TEST(PriQ, EqualPrioritiesComeOutInHeapOrder) {
    Job jobs[5];
    TPriQ<Job> q(kLink);
    for (int i = 0; i < 5; ++i) {
        jobs[i].id = i;
        jobs[i].link.m_priority = 100;
        q.Insert(&jobs[i]);
    }
    std::vector<int> order;
    while (Job* j = q.Dequeue())
        order.push_back(j->id);
    // Each removal moves the last element to the top; it sinks past its equals.
    EXPECT_EQ((std::vector<int>{0, 1, 3, 4, 2}), order);
}

TEST(PriQ, ClearAndPositionWords) {
    Job jobs[3];
    TPriQ<Job> q(kLink);
    for (int i = 0; i < 3; ++i) {
        jobs[i].link.m_priority = (uint32_t)(3 - i);
        q.Insert(&jobs[i]);
    }
    PriQClearLink(&q, 0);
    Job* top = q.Top();
    EXPECT_FALSE(top->link.IsLinked());
    PriQSetPosition(&q, 0);
    EXPECT_EQ(&q, top->link.m_queue);
    EXPECT_EQ(0u, top->link.m_index);
    PriQClear(&q);
    EXPECT_EQ(0u, q.Count());
    EXPECT_EQ(nullptr, q.m_array.m_data);
    for (Job& j : jobs) {
        EXPECT_FALSE(j.link.IsLinked());
        EXPECT_EQ(0u, j.link.m_index);
    }
}

TEST(PriQDeath, AQueuedElementInsertedTwiceEndsTheProcess) {
    Job job;
    TPriQ<Job> q(kLink);
    q.Insert(&job);
    EXPECT_ASSERT_DEATH(q.Insert(&job), "!priority->IsLinked()");
    TPriQ<Job> unset;
    Job other;
    EXPECT_ASSERT_DEATH(PriQInsert(&unset, &other), "m_linkOffset != LINK_OFFSET_UNINIT");
}

TEST(PriQ, FloatOrderSortsCostsWithInfinityLastAndSurvivesMiddleRemoval) {
    // Negative floats have the sign bit set: as wrapping words they would come last,
    // and 2.0 against 0.5 differs by more than 2^31 in the other direction.
    const float costs[] = {2.0f, HUGE_VALF, 0.5f, -1.0f, 0.0f, 3.5f, 1e-30f, 2.0f};
    constexpr int n = (int)(sizeof costs / sizeof costs[0]);
    Job jobs[n];
    TPriQ<Job> q(kLink);
    PriQSetFloatOrder(&q);
    for (int i = 0; i < n; ++i) {
        jobs[i].id = i;
        jobs[i].link.m_priority = PriQFloatBits(costs[i]);
        q.Insert(&jobs[i]);
    }
    // A priority change re-sifts through removal at the heap index and insertion.
    q.Remove(&jobs[5]);
    jobs[5].link.m_priority = PriQFloatBits(-2.0f);
    q.Insert(&jobs[5]);
    std::vector<float> order;
    while (Job* j = q.Dequeue())
        order.push_back(PriQFloatOf(j->link.m_priority));
    EXPECT_EQ((std::vector<float>{-2.0f, -1.0f, 0.0f, 1e-30f, 0.5f, 2.0f, 2.0f, HUGE_VALF}), order);
}

} // namespace PriQTestLocal

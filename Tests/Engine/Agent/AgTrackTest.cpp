// The predicted world's clock rate, the movement history and the reconciliation of the
// predicted world with the server's.
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Engine/Agent/AgLocal.h"
#include "Tests/Engine/Agent/AgentTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace AgTrackTestLocal {

namespace {

class AgTrackTest : public ::testing::Test {
protected:
    void SetUp() override {
        AgentTestResetNotes();
        MapSeamSetWalkable(true);
        AgentTestSetUpWorld();
        AgentTestFrame(1000); // a predicted clock that is not at 0
        Server(1000);
    }
    void TearDown() override { MapSeamReset(); }

    static AgentContext* Context() { return AgGetContext(); }
    static uint32_t AsyncNow() { return Context()->world[WORLD_ASYNC].timerQueue.GetTime(); }
    static uint32_t SyncNow() { return Context()->world[WORLD_SYNC].timerQueue.GetTime(); }
    // The server's clock moves (as its time messages would move it).
    static void Server(uint32_t ms) {
        AgTimerAdvance(&Context()->world[WORLD_SYNC].timerQueue, ms);
        NotifyFlush();
    }
    static CAgent* Sync(AgentId id) { return AgAgentGet(WORLD_SYNC, id); }
    static CAgent* Async(AgentId id) { return AgAgentGet(WORLD_ASYNC, id); }
    static void Add(AgentId id, float x, float y) {
        AgentTestAdd({.agent = id, .x = x, .y = y});
        AgentTestFrame(0);
    }

    AgentTestScope m_scope;
};

TEST_F(AgTrackTest, TheClockRateFollowsTheTimeMessages) {
    struct Case {
        const char* name;
        uint32_t gapBefore; // ms since the last time message
        int32_t drift;
        std::vector<uint32_t> frames;
        std::vector<uint32_t> advances;
        std::vector<uint32_t> remainders;
    } cases[] = {
        {"level clocks run at the frame time", 0, 0, {10, 16}, {10, 16}, {0, 0}},
        {"the server 300 ms ahead: 33/32", 0, 300, {10, 10, 10, 10}, {10, 10, 10, 11}, {10, 20, 30, 8}},
        {"the server 100 ms behind: 31/32", 0, -100, {32, 32}, {31, 31}, {0, 0}},
        {"2250 ms without a time message: half speed", 2240, 0, {10}, {5}, {0}},
        {"3250 ms without one: the predicted world stands", 3240, 0, {10, 100}, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Context()->msSinceTimeMessage = c.gapBefore;
        Context()->track.previousGap = c.gapBefore;
        Context()->track.rateRemainder = 0;
        Context()->drift = c.drift;
        for (size_t i = 0; i < c.frames.size(); ++i) {
            uint32_t before = AsyncNow();
            AgentUpdate(c.frames[i]);
            EXPECT_EQ(AsyncNow() - before, c.advances[i]) << "frame " << i;
            EXPECT_EQ(Context()->track.rateRemainder, c.remainders[i]) << "frame " << i;
        }
    }
}

TEST_F(AgTrackTest, APredictedAgentIsPutBackOnTheServersPathOrRedirectedToItsEnd) {
    struct Case {
        const char* name;
        float offset; // of the predicted copy from the recorded segment
        float expectX, expectY;
    } cases[] = {
        {"30 units off: put back on the segment", 30, 1000, 1000},
        {"20 units off: only redirected", 20, 1000, 1020},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Add(1, 1000, 1000);
        Sync(1)->MoveTo(AgentTestPoint(3000, 1000), 0, -1); // the server's motion
        Async(1)->SetPosition(AgentTestPoint(1000, 1000 + c.offset));
        // The clocks agree, so the recorded point for now is the segment's start.
        ASSERT_EQ(AsyncNow(), SyncNow());
        AgentTestFrame(0);
        CAgent* a = Async(1);
        EXPECT_EQ(a->m_point.x, c.expectX);
        EXPECT_EQ(a->m_point.y, c.expectY);
        EXPECT_TRUE(a->IsMoving());
        EXPECT_EQ(a->m_targetPoint.x, 3000.0f);
        EXPECT_EQ(a->m_targetPoint.y, 1000.0f);
        AgentRemoveAll(true);
    }
}

// Three predicted segments of agent 1: (1000, 1000) -> (1500, 1000) -> (1500, 1500)
// -> on towards (3000, 1500); agent 2 walks on in the predicted world alone.
void Predict() {
    AgentMoveTo(1, AgentTestPoint(3000, 1000), 1.0f, 1, 0);
    AgentTestFrame(1000);
    AgentMoveTo(1, AgentTestPoint(1500, 3000), 1.0f, 1, 0);
    AgentTestFrame(1000);
    AgentMoveTo(1, AgentTestPoint(3000, 1500), 1.0f, 1, 0);
    AgAgentGet(WORLD_ASYNC, 2)->MoveTo(AgentTestPoint(5000, 5000), 0, -1);
}

TEST_F(AgTrackTest, TheServerNearAPredictedSegmentKeepsControlAndCutsOlderHistory) {
    Add(1, 1000, 1000);
    Add(2, 4000, 4000);
    Predict();
    AgHistoryState* s = TrackGetState(1);
    ASSERT_TRUE(s->history && s->history->older && s->history->older->older);
    AgHistoryNode* middle = s->history->older;
    EXPECT_EQ(middle->point.x, 1500.0f);
    EXPECT_EQ(middle->point.y, 1000.0f);

    Sync(1)->SetPosition(AgentTestPoint(1580, 1250)); // 80 from the middle segment
    EXPECT_TRUE(TrackIsControlled(1));
    EXPECT_EQ(TrackGetState(1)->history->older, middle);
    EXPECT_EQ(middle->older, nullptr);
    EXPECT_TRUE(Async(2)->IsMoving());
}

TEST_F(AgTrackTest, TheServerFarFromThePredictionTakesControlBackAndResyncsEveryAgent) {
    Add(1, 1000, 1000);
    Add(2, 4000, 4000);
    Predict();
    Sync(1)->SetPosition(AgentTestPoint(2500, 2500)); // 1000 and more from everything
    EXPECT_FALSE(TrackIsControlled(1));
    EXPECT_EQ(Async(1)->m_point.x, 2500.0f);
    EXPECT_EQ(Async(1)->m_point.y, 2500.0f);
    EXPECT_FALSE(Async(2)->IsMoving());
    EXPECT_EQ(Async(2)->m_point.x, 4000.0f);
}

// The clocks still at 0, as in a fresh context before the server's first time message.
class AgTrackAtZeroTest : public AgTrackTest {
protected:
    void SetUp() override {
        AgentTestResetNotes();
        MapSeamSetWalkable(true);
        AgentTestSetUpWorld();
    }
};

TEST_F(AgTrackAtZeroTest, SegmentsRecordedAtTimeZeroAreSearchedLikeAnyOthers) {
    ASSERT_EQ(0u, AsyncNow());
    ASSERT_EQ(0u, SyncNow());
    Add(2, 1000, 1000);
    // Two server moves at time 0 record two segments: the older one ends at time 0, a
    // time like any other and not a missing one.
    Sync(2)->MoveTo(AgentTestPoint(3000, 1000), 0, -1);
    Server(0);
    Sync(2)->MoveTo(AgentTestPoint(1000, 3000), 0, -1);
    Server(0);
    AgHistoryState* s = TrackGetState(2);
    ASSERT_TRUE(s && s->history && s->history->older);
    ASSERT_EQ(0u, s->history->time);
    ASSERT_EQ(0u, s->history->older->time);
    ASSERT_NE(0.0f, s->history->older->velocity[0]);

    // The predicted copy moves along the newer segment: the search matches it there and
    // walks on to the older one.
    Async(2)->MoveTo(AgentTestPoint(1000, 3000), 0, -1);
    AgentUpdate(0);
    EXPECT_TRUE(Async(2)->IsMoving());
    EXPECT_EQ(Async(2)->m_point.x, 1000.0f);
    EXPECT_EQ(Async(2)->m_point.y, 1000.0f);
    EXPECT_EQ(Async(2)->m_targetPoint.x, 1000.0f);
    EXPECT_EQ(Async(2)->m_targetPoint.y, 3000.0f);
}

std::atomic<unsigned> s_allocations;
bool CountAllocation(size_t) {
    ++s_allocations;
    return false;
}

TEST_F(AgTrackTest, HistoryPagesAreReusedOnceFiveSecondsOldAndMovementAllocatesNothingWhenWarm) {
    Add(1, 1000, 1000);
    Add(2, 2000, 1000);
    unsigned step = 0; // every recorded point differs from the one before
    auto record = [&step](unsigned n) {
        for (unsigned i = 0; i < n; ++i, ++step)
            Sync(1)->SetPosition(AgentTestPoint(1000.0f + (float)(step % 200), 1000.0f + (float)(step / 200)));
    };
    AgTrack& track = Context()->track;
    record(AG_HISTORY_PAGE_NODES * 2); // both pages full
    ASSERT_EQ(track.pages.Count(), 2u);
    AgHistoryPage* first = track.pages.Data()[0];

    Server(5000); // the first page's newest node is 5000 ms old: kept
    record(1);
    EXPECT_EQ(track.pages.Count(), 3u);
    record(AG_HISTORY_PAGE_NODES - 1);
    Server(1);   // now 5001 ms
    record(1);
    ASSERT_EQ(track.pages.Count(), 3u);
    EXPECT_EQ(track.pages.Data()[2], first);
    EXPECT_EQ(first->count, 1u);
    for (AgHistoryNode* n = TrackGetState(1)->history; n; n = n->older)
        EXPECT_FALSE(n >= first->nodes + 1 && n < first->nodes + AG_HISTORY_PAGE_NODES) << "a link into the reused page";

    // Warm: moves, stops and the predicted world's reconciliation allocate nothing.
    Server(6000);
    for (int warm = 0; warm < 2; ++warm) {
        ExeHeapTestSeam seam = {};
        seam.failAlloc = CountAllocation;
        if (warm)
            ExeHeapSetTestSeam(&seam);
        s_allocations = 0;
        for (int i = 0; i < 300; ++i) {
            Server(20);
            Sync(1 + i % 2)->MoveTo(AgentTestPoint(3000.0f + (float)(i % 50), 1500.0f), 0, -1);
            AgentTestFrame(20);
        }
        ExeHeapSetTestSeam(nullptr);
    }
    EXPECT_EQ(s_allocations.load(), 0u);
}

} // namespace

} // namespace AgTrackTestLocal

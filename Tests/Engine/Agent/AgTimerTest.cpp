// The world clocks' timer queues and the delivery of notifications.
#include "Engine/Agent/AgLocal.h"
#include "Tests/Engine/Agent/AgentTestSupport.h"
#include "Tests/Support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace AgTimerTestLocal {

namespace {

// Checks the order and the times at which a timer queue calls its timers, and then how queued
// notifications are delivered and dropped. Each TestTimer records its key and the queue's time as
// a Fire in the fixture's list, so a test compares one list to see order, time and repetition
// together. AgTimerAdvance drives the queues directly and returns the time left to the next
// target, or -1 when none is left. The notification tests use the same fixture with real agents
// and read what NotifyFlush or a frame has put into g_agentNotes.
struct Fire {
    uint32_t key;
    uint32_t time;
    bool operator==(const Fire&) const = default;
};

struct TestTimer final : CAgentTimer {
    explicit TestTimer(uint32_t key, std::vector<Fire>* fires, AgTimerQueue* queue) : m_fires(fires), m_queue(queue) {
        m_tieKey = key;
    }
    // The fire is recorded before anything can set the timer again, so the time is that of this
    // call. Without onFire the timer takes itself out of the queue and fires once; an onFire
    // function takes over that duty and must remove the timer or set a new target.
    void OnTimer() override {
        m_fires->push_back({m_tieKey, m_queue->GetTime()});
        if (onFire)
            onFire(this);
        else
            AgTimerRemove(this);
    }
    std::vector<Fire>* m_fires;
    AgTimerQueue* m_queue;
    std::function<void(TestTimer*)> onFire;
};

class AgTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        AgentTestResetNotes();
        AgentTestSetUpWorld();
    }
    AgTimerQueue& Sync() { return AgGetContext()->world[WORLD_SYNC].timerQueue; }
    AgTimerQueue& Async() { return AgGetContext()->world[WORLD_ASYNC].timerQueue; }

    AgentTestScope m_scope;
    std::vector<Fire> m_fires;
};

// Three insertion orders must give the same result: 99 at 50 ms, then 10, 20 and 30 at 100 ms in
// the order of their keys.
TEST_F(AgTimerTest, EqualTargetsFireByTheirKeysWhateverTheInsertionOrder) {
    const std::vector<std::vector<uint32_t>> orders = {{30, 10, 20, 99}, {99, 20, 30, 10}, {10, 99, 30, 20}};
    for (const std::vector<uint32_t>& order : orders) {
        m_fires.clear();
        std::vector<TestTimer*> timers;
        for (uint32_t key : order) {
            timers.push_back(new TestTimer(key, &m_fires, &Sync()));
            // Key 99 is due first; the others share one target.
            AgTimerSet(timers.back(), Sync().GetTime() + (key == 99 ? 50 : 100));
        }
        // The clock keeps running from one order to the next, so the expected times are counted
        // from here.
        uint32_t start = Sync().GetTime();
        EXPECT_EQ(AgTimerAdvance(&Sync(), 200), -1);
        EXPECT_EQ(m_fires, (std::vector<Fire>{{99, start + 50}, {10, start + 100}, {20, start + 100}, {30, start + 100}}))
            << "insertion order " << order[0] << ", " << order[1] << ", " << order[2] << ", " << order[3];
        for (TestTimer* timer : timers)
            delete timer;
    }
}

// The first fire and two settings to the current time give three fires at 40 within one advance,
// after which the clock still goes on to 100.
TEST_F(AgTimerTest, ATimerSetAgainToTheSameTimeFiresAgainInTheSameAdvance) {
    TestTimer timer(1, &m_fires, &Sync());
    int again = 2;
    timer.onFire = [&](TestTimer* t) {
        if (again-- > 0)
            AgTimerSet(t, Sync().GetTime());
        else
            AgTimerRemove(t);
    };
    AgTimerSet(&timer, 40);
    EXPECT_EQ(AgTimerAdvance(&Sync(), 100), -1);
    EXPECT_EQ(m_fires, (std::vector<Fire>{{1, 40}, {1, 40}, {1, 40}}));
    EXPECT_EQ(Sync().GetTime(), 100u);
}

// The queue allows AG_REPS_ERROR repetitions at time 10 after the first fire, then pushes the
// timer on by 1 ms each time. That adds one fire for each millisecond from 11 to 20 and leaves the
// next target at 21, hence the returned 1.
TEST_F(AgTimerTest, ATimerThatAlwaysSetsItselfToNowCannotHoldTheAdvance) {
    LogCapture log;
    TestTimer timer(1, &m_fires, &Sync());
    timer.onFire = [&](TestTimer* t) { AgTimerSet(t, Sync().GetTime()); };
    AgTimerSet(&timer, 10);
    EXPECT_EQ(AgTimerAdvance(&Sync(), 20), 1) << "after the limit it waits one millisecond at a time";
    // Must stop the test on failure, as the next line steps AG_REPS_ERROR entries into the list.
    ASSERT_GE(m_fires.size(), AG_REPS_ERROR);
    EXPECT_TRUE(std::all_of(m_fires.begin(), m_fires.begin() + AG_REPS_ERROR, [](const Fire& f) { return f.time == 10; }));
    EXPECT_EQ(m_fires.size(), 1 + AG_REPS_ERROR + 10) << "then once per millisecond up to the end of the advance";
    EXPECT_EQ(m_fires.back().time, 20u);
    EXPECT_EQ(Sync().GetTime(), 20u);
    EXPECT_EQ(Sync().m_errorRepsAtTime, 1);
    EXPECT_NE(std::find(g_logged.begin(), g_logged.end(),
                        "Agent: !m_errorRepsAtTime || ((int)(timer->GetTargetMs() - m_time) > 0)"),
              g_logged.end());
    // The timer is still queued for 21 and lives on this function's stack, while the queue
    // outlives it.
    AgTimerRemove(&timer);
}

TEST_F(AgTimerTest, ATimerSetIntoThePastIsLoggedAndFiresAtTheNextAdvance) {
    AgTimerAdvance(&Sync(), 100);
    LogCapture log;
    TestTimer timer(1, &m_fires, &Sync());
    AgTimerSet(&timer, 60);
    EXPECT_NE(std::find(g_logged.begin(), g_logged.end(), "Agent: (int)(timer->GetTargetMs() - m_time) >= 0"),
              g_logged.end());
    AgTimerAdvance(&Sync(), 0);
    EXPECT_EQ(m_fires, (std::vector<Fire>{{1, 100}})) << "it fires at once, the clock does not go back";
}

// The clock goes from 0 to 1000, so both targets move by 1000 and keep their distance from it.
// Advancing by 150 reaches 1150: the first timer has fired at 1100 and 50 ms remain to the second.
TEST_F(AgTimerTest, SettingTheTimeMovesEveryTargetWithTheClock) {
    TestTimer a(1, &m_fires, &Sync()), b(2, &m_fires, &Sync());
    AgTimerSet(&a, 100);
    AgTimerSet(&b, 200);
    AgTimerSetTime(&Sync(), 1000);
    EXPECT_EQ(a.GetTargetMs(), 1100u);
    EXPECT_EQ(b.GetTargetMs(), 1200u);
    EXPECT_EQ(AgTimerAdvance(&Sync(), 150), 50);
    EXPECT_EQ(m_fires, (std::vector<Fire>{{1, 1100}}));
}

// Targets are ordered by their distance from the clock and not by their plain value. From
// 0xFFFFFF00 the three lie 0x80, 0xF0 and 0x180 ahead, so 0x80 fires last although it is the
// smallest number.
TEST_F(AgTimerTest, TargetsAndClocksThatWrapKeepTheirOrder) {
    AgTimerSetTime(&Sync(), 0xFFFFFF00u);
    TestTimer late(1, &m_fires, &Sync()), early(2, &m_fires, &Sync()), middle(3, &m_fires, &Sync());
    AgTimerSet(&late, 0x00000080u);
    AgTimerSet(&early, 0xFFFFFF80u);
    AgTimerSet(&middle, 0xFFFFFFF0u);
    EXPECT_EQ(AgTimerAdvance(&Sync(), 0x200), -1);
    EXPECT_EQ(m_fires, (std::vector<Fire>{{2, 0xFFFFFF80u}, {3, 0xFFFFFFF0u}, {1, 0x80u}}));
    EXPECT_EQ(Sync().GetTime(), 0x100u);
}

TEST_F(AgTimerTest, GameTimersRunOnTheServerClockAndAgentTimersOnTheirOwnWorld) {
    TestTimer game(1, &m_fires, &Sync());
    AgTimerSet(&game, 30);
    AgentTestAdd({.agent = 4});
    AgentMoveTo(4, AgentTestPoint(1010, 1000), 1, 1, 0); // a 20 ms move in WORLD_ASYNC
    AgentTestFrame(100);
    EXPECT_TRUE(m_fires.empty()) << "the frame time moves the predicted world only";
    // The temporary array lives until the end of the full expression, which is long enough to read
    // the element.
    EXPECT_EQ(AgentGetPositionXY(std::array<float, 2>{}.data(), 4)[0], 1010.0f);
    AgTimerAdvance(&Sync(), 30);
    EXPECT_EQ(m_fires, (std::vector<Fire>{{1, 30}}));
}

// ---- notifications ---------------------------------------------------------------------------

class AgNotifyTest : public AgTimerTest {};

TEST_F(AgNotifyTest, AFlushDeliversWhatItsFirstPassQueuesButNotWhatItsSecondPassQueues) {
    AgentTestAdd({.agent = 3});
    AgentTestFrame(0);
    g_agentNotes.clear();
    CAgent* predicted = AgAgentGet(WORLD_ASYNC, 3);
    // Each delivered token below 3 queues the next one from inside the delivery. Token 1 goes out
    // in the first pass and queues 2, which the second pass delivers; that queues 3, which has to
    // wait for the next flush. Without this limit on passes, a handler that always answers with a
    // new notification would keep the flush from ending.
    g_agentNoteHook = [](const AgentNotifyRecord* note) {
        if (note->type == AGENT_NOTIFY_TEAM_TOKEN && note->value < 3)
            AgAgentGet(WORLD_ASYNC, 3)->SetTeamToken(note->value + 1);
    };
    predicted->SetTeamToken(1);
    NotifyFlush();
    std::vector<uint32_t> values;
    for (const AgentNotifyRecord& note : g_agentNotes)
        values.push_back(note.value);
    EXPECT_EQ(values, (std::vector<uint32_t>{1, 2})) << "the token queued by the second pass waits";
    EXPECT_FALSE(NotifyIsEmpty());
    NotifyFlush();
    EXPECT_EQ(g_agentNotes.back().value, 3u);
    EXPECT_TRUE(NotifyIsEmpty());
}

// The copies are destroyed only when the removal is delivered, so the pointer taken before can
// still be used for the late token. The move under way when the agent is removed does not report
// its value 77 either.
TEST_F(AgNotifyTest, ARemovedAgentsLaterNotificationsAreDroppedAndItsDeliveryDestroysBothCopies) {
    AgentTestAdd({.agent = 8});
    AgentTestAdd({.agent = 9});
    AgentTestFrame(0);
    g_agentNotes.clear();
    CAgent* predicted = AgAgentGet(WORLD_ASYNC, 8);
    AgentMoveTo(8, AgentTestPoint(3000, 1000), 1, 1, 77);
    AgentTestRemove(8);
    predicted->SetTeamToken(5);      // after the removal: dropped
    AgAgentGet(WORLD_ASYNC, 9)->SetTeamToken(6);
    AgentTestFrame(0);
    std::vector<std::string> notes;
    for (const AgentNotifyRecord& note : g_agentNotes)
        notes.push_back(AgentTestNoteText(note));
    EXPECT_EQ(notes, (std::vector<std::string>{"notify 1 agent 8 other 0 value 0", "notify 3 agent 9 other 0 value 6"}))
        << "agent 8's token set after its removal is dropped";
    EXPECT_EQ(AgAgentFind(WORLD_SYNC, 8), nullptr);
    EXPECT_EQ(AgAgentFind(WORLD_ASYNC, 8), nullptr);
    EXPECT_EQ(g_agentObjectsDestroyed, 1u);
    EXPECT_EQ(AgGetContext()->track.m_agentCount, 2u) << "agent 9's two copies remain";
}

} // namespace

} // namespace AgTimerTestLocal

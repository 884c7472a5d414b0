// The server's movement messages, played as traces straight into the handlers.
#include "Engine/Agent/AgLocal.h"
#include "Tests/Engine/Agent/AgentTestSupport.h"
#include "Tests/Fixtures/AgentTrace.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace AgMsgTestLocal {

namespace {

// An agent standing at (1000, 1000), then one moving from (1000, 1000) to (5000, 1000)
// at 100 per second whose segment the server started at its time 1000.
constexpr const char* ADD_5 = "32 agent=5 creationValue=50 def=1 position=1000,1000 facing=1,0 facingMode=1 "
                              "maxSpeed=100 moveSpeed=1 boundingRadius=20 teamRadius=10";

// Feeds server messages written as text through the trace parser into AgentMsgDispatch, then
// compares both worlds, the notifications and the log. WORLD_SYNC holds the server's clock and
// WORLD_ASYNC the predicted one, so many checks look at the same agent in each. A message's
// notifications may wait in the queue until a later time step delivers them. Clocks start wherever
// the setup leaves them; tests that depend on a time send message 31 first.
class AgMsgTest : public ::testing::Test {
protected:
    void SetUp() override {
        AgentTestResetNotes();
        MapSeamSetWalkable(true);
        AgentTestSetUpWorld();
    }
    void TearDown() override { MapSeamReset(); }

    // Plays a trace whose lines carry no time: each message at once, in order.
    static void Play(const std::string& lines) {
        std::string text;
        size_t start = 0;
        while (start < lines.size()) {
            size_t end = lines.find('\n', start);
            // The last line needs no newline: end becomes the text's size, and start then passes
            // it and ends the loop.
            if (end == std::string::npos)
                end = lines.size();
            std::string line = lines.substr(start, end - start);
            // Every line gets the time 0 because the parser wants a time in front and refuses
            // times that go backwards. Empty lines are dropped.
            if (!line.empty())
                text += "0 " + line + "\n";
            start = end + 1;
        }
        std::vector<AgentTraceStep> steps;
        std::string error;
        // A failed ASSERT leaves only Play, not the calling test, so a trace that does not parse
        // is reported here and the test goes on without its messages.
        ASSERT_TRUE(AgentTraceParse(text, &steps, &error)) << error;
        for (const AgentTraceStep& step : steps)
            AgentMsgDispatch(step.record.data());
    }
    static AgentContext* Context() { return AgGetContext(); }
    static uint32_t Time(uint32_t world) { return Context()->world[world].timerQueue.GetTime(); }
    static std::vector<std::string> Notes() {
        std::vector<std::string> notes;
        for (const AgentNotifyRecord& note : g_agentNotes)
            notes.push_back(AgentTestNoteText(note));
        return notes;
    }
    // Everything a refused message must leave as it was.
    static std::string Snapshot() {
        // Both clocks, the drift and the number of delivered notes come first, then a line for
        // each agent found in either world. Floats are printed with %g, so a change beyond six
        // significant digits would not show.
        std::string text = std::to_string(Time(WORLD_SYNC)) + " " + std::to_string(Time(WORLD_ASYNC)) + " " +
                           std::to_string(Context()->drift) + " " + std::to_string(g_agentNotes.size()) + "\n";
        for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC})
            for (AgentId id = 0; id < Context()->world[world].agentArray.Count(); ++id)
                if (CAgent* a = AgAgentFind(world, id)) {
                    // snprintf cuts a longer line at the buffer's end instead of writing past it.
                    char line[200];
                    snprintf(line, sizeof line, "%u %u %g %g %x %u %g %g %g %u %u %g\n", world, id, a->m_point.x,
                             a->m_point.y, a->m_flags, a->m_timeStopMovement, a->m_facing[0], a->m_facing[1],
                             a->m_maxSpeed, a->m_teamToken, a->m_creationValue, a->m_moveSpeed);
                    text += line;
                }
        return text;
    }

    AgentTestScope m_scope;
};

// The drift is how far the server's clock is ahead of the predicted one. A lead of 1500 ms is
// removed by a jump, while 800 ms stays in drift and is worked off by running the predicted clock
// slightly faster. Every time message also restarts msSinceTimeMessage.
TEST_F(AgMsgTest, TimeMessages) {
    struct Case {
        const char* name;
        uint32_t asyncAhead; // the predicted world's lead before the time step
        const char* trace;
        int32_t drift;
        int32_t syncMinusAsync;
    } cases[] = {
        {"1500 ahead: the predicted world jumps at once", 0, "30 time=1500", 0, 0},
        {"800 ahead: the drift stays for the rate control", 0, "30 time=800", 800, 800},
        {"12000 behind: every pending timer fires, then the next step levels the clocks", 12000,
         "30 time=0\n30 time=10", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Message 31 sets both clocks to 1000, so each case starts level whatever the case before
        // it left behind.
        Play("31 time=1000");
        // Advances the predicted clock alone, which puts the server behind without any message
        // saying so.
        AgTimerAdvance(&Context()->world[WORLD_ASYNC].timerQueue, c.asyncAhead);
        Play(c.trace);
        EXPECT_EQ(Context()->drift, c.drift);
        EXPECT_EQ((int32_t)(Time(WORLD_SYNC) - Time(WORLD_ASYNC)), c.syncMinusAsync);
        EXPECT_EQ(Context()->msSinceTimeMessage, 0u);
    }
    // With the server 800 ahead the predicted world runs at 33/32.
    Play("31 time=1000\n30 time=800");
    uint32_t before = Time(WORLD_ASYNC);
    // 32 ms of real time become 33 on the predicted clock, so it gains 1 ms on the server's for
    // every 32.
    AgentUpdate(32);
    EXPECT_EQ(Time(WORLD_ASYNC) - before, 33u);
}

// The times in the message are in server time. With the clocks at 1040 and 1000, the stop time of
// 5000 becomes 4960 in the predicted world, which leaves both copies the same 3960 ms to move. The
// trace is consistent in itself: 400 units at 100 per second from 1000 to 5000.
TEST_F(AgMsgTest, AnAddTranslatesTheStopTimesToEachWorldsClock) {
    Play("31 time=1000\n30 time=40"); // the predicted world 40 ms behind
    Play("32 agent=5 def=1 position=1000,1000 maxSpeed=100 moveSpeed=1 boundingRadius=20 stopTime=5000 "
         "pointTime=1000 velocity=100,0 targetPoint=1400,1000 segmentPoint=1400,1000");
    ASSERT_TRUE(AgentExists(5));
    EXPECT_EQ(AgAgentGet(WORLD_SYNC, 5)->m_timeStopMovement, 5000u);
    EXPECT_EQ(AgAgentGet(WORLD_ASYNC, 5)->m_timeStopMovement, 4960u);
    EXPECT_EQ(Notes(), (std::vector<std::string>{"notify 0 agent 5 other 0 value 0"}));
}

// Agent number 0 in message 34 means all agents. They stop existing for AgentExists at once, but
// the type 1 notification waits for the next delivery. Each case can add agent 5 again because the
// one before it ended with the removal delivered.
TEST_F(AgMsgTest, RemoveAllWaitsForTheNextDelivery) {
    struct Case {
        const char* name;
        const char* after; // messages after the remove-all
        bool queueLogged;
    } cases[] = {
        {"a time step delivers the removals", "30 time=16", false},
        {"a set time logs the waiting notifications, sets both clocks; the next step delivers", "31 time=7000\n30 time=0",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Play(ADD_5);
        g_agentNotes.clear();
        LogCapture log;
        Play("34 agent=0");
        EXPECT_FALSE(AgentExists(5));
        EXPECT_TRUE(Notes().empty());
        Play(c.after);
        EXPECT_EQ(Notes(), (std::vector<std::string>{"notify 1 agent 5 other 0 value 0"}));
        // Only the set time finds the queue filled, so its check on notifyQueue.IsEmpty must
        // appear in the log in that case and be absent in the other.
        bool logged = false;
        for (const std::string& line : g_logged)
            logged |= line.find("notifyQueue.IsEmpty") != std::string::npos;
        EXPECT_EQ(logged, c.queueLogged);
        if (c.queueLogged) {
            EXPECT_EQ(Time(WORLD_SYNC), 7000u);
            EXPECT_EQ(Time(WORLD_ASYNC), 7000u);
        }
    }
}

// The second add arrives while the first pair still waits in the queue, and no time step comes
// between. The add itself must therefore bring the waiting removal to its end, or two pairs would
// share the id.
TEST_F(AgMsgTest, ReAddingAnIdThatWaitsForItsRemovalMakesOneLivePair) {
    Play(ADD_5);
    Play("34 agent=0");
    Play("32 agent=5 creationValue=77 def=1 position=2000,2000 maxSpeed=100 moveSpeed=1 boundingRadius=20");
    // The old pair went with its removal notice before the new one was made.
    EXPECT_EQ(Notes(), (std::vector<std::string>{"notify 0 agent 5 other 0 value 0", "notify 1 agent 5 other 0 value 0",
                                                 "notify 0 agent 5 other 0 value 0"}));
    ASSERT_TRUE(AgentExists(5));
    EXPECT_EQ(g_agentObjectsCreated, 2u);
    EXPECT_EQ(g_agentObjectsDestroyed, 1u);
    // The user pointer of the last add notification leads to the game's object; 77 shows that it
    // is the one made for the second add and not the one destroyed.
    const AgentTestObject* object = (const AgentTestObject*)g_agentNotes.back().user;
    EXPECT_EQ(object->creationValue, 77u);
    EXPECT_EQ(AgAgentGet(WORLD_SYNC, 5)->m_point.x, 2000.0f);
    EXPECT_EQ(AgAgentGet(WORLD_ASYNC, 5)->m_point.x, 2000.0f);
}

// Three directions tell the outcomes apart: the add faces (1, 0), the player turns to (0, 1) and
// the server then sends (-1, 0). The predicted copy has to keep the player's direction.
TEST_F(AgMsgTest, AFacingOfTheControlledAgentTurnsOnlyTheServersCopy) {
    Play(ADD_5);
    const float up[2] = {0, 1};
    AgentSetFacing(5, up, 1); // the player turns it: client-controlled
    Play("37 agent=5 direction=-1,0 facingMode=1");
    EXPECT_EQ(AgAgentGet(WORLD_SYNC, 5)->m_facing[0], -1.0f);
    EXPECT_EQ(AgAgentGet(WORLD_ASYNC, 5)->m_facing[1], 1.0f);
}

TEST_F(AgMsgTest, PositionCheck) {
    Play(ADD_5);
    auto bits = [](float v) {
        uint32_t b;
        memcpy(&b, &v, 4);
        return b;
    };
    // Equal coordinates cancel each other in the XOR and 0.0f has no bits set, so the matching
    // checksum is 0 and the differing one is 1.
    uint32_t same = bits(1000.0f) ^ bits(1000.0f) ^ 0 ^ bits(0.0f) ^ bits(0.0f);
    struct Case {
        const char* name;
        uint32_t checksum;
        bool suppress;
        bool logged;
    } cases[] = {
        {"matching", same, false, false},
        {"differing", same ^ 1, false, true},
        {"differing after the mission client suppressed the warning", same ^ 1, true, false},
    };
    // All cases check the same standing agent. The suppressing case comes last and sends the
    // checksum that has just been logged, so its silence comes from the suppression.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.suppress)
            AgentSuppressSyncWarning();
        LogCapture log;
        Play("35 agent=5 checksum=" + std::to_string(c.checksum));
        std::vector<std::string> expected;
        if (c.logged)
            expected.push_back("Agent 5 position out of sync with server");
        EXPECT_EQ(g_logged, expected);
    }
}

// A target angle beyond a half turn is logged and taken as the same direction within
// one turn, so the turn's end stays a time the clock can hold.
TEST_F(AgMsgTest, ARotationTargetOutOfRangeComesIntoRange) {
    struct Case {
        const char* angle;
        float expected;
    };
    // 6.7831855 less one turn of 6.2831853 is 0.5. For 1e30 no useful remainder can be named in
    // float, so -1 marks cases where only the range from -pi to pi is checked.
    const Case cases[] = {{"6.7831855", 0.5f}, {"-6.7831855", -0.5f}, {"1e30", -1.0f}, {"-1e30", -1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        AgentTestScope scope;
        AgentTestSetUpWorld();
        Play(ADD_5);
        LogCapture log;
        Play(std::string("46 agent=5 rate=0.04 targetAngle=") + c.angle);
        // The message acts on both worlds, but the odd angle is logged once and not once for each
        // copy.
        EXPECT_EQ(g_logged.size(), 1u);
        for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC}) {
            CAgent* a = AgAgentGet(world, 5);
            EXPECT_GE(a->m_targetAngle, -AG_PI);
            EXPECT_LE(a->m_targetAngle, AG_PI);
            if (c.expected != -1.0f) {
                EXPECT_NEAR(a->m_targetAngle, c.expected, 1e-5f);
            }
            // Half a turn at 0.04 rad per second takes about 78540 ms, well under this bound,
            // whereas an unreduced 1e30 would give a time far beyond what the clock holds.
            EXPECT_LE(a->m_timeStopRotation - Time(world), 2u * 100000u) << "at most a half turn";
        }
    }
}

// The same rate of 0 that AgentRotateTo asserts on is accepted from the server: it is logged once
// and raised to pi / 100, so that dividing the angle by it gives a finite time.
TEST_F(AgMsgTest, ARotationAtRateZeroTurnsAtTheMinimumRate) {
    Play(ADD_5);
    LogCapture log;
    Play("46 agent=5 targetAngle=1.5 rate=0");
    for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC}) {
        CAgent* a = AgAgentGet(world, 5);
        EXPECT_EQ(a->m_rotationRate, 0.031415928f);
        // 1.5 rad at pi/100 per second.
        EXPECT_EQ(a->m_timeStopRotation - Time(world), 47746u);
    }
    EXPECT_EQ(g_logged.size(), 1u);
}

TEST_F(AgMsgTest, EachRefusalLogsOneLineAndChangesNothing) {
    Play(ADD_5);
    // Agent 6 gives the list an id that is already alive; 5 is the valid target for bad values, 7
    // a free id for bad adds and 9 an id that does not exist.
    Play("32 agent=6 def=1 position=1500,1000 maxSpeed=100 moveSpeed=1 boundingRadius=20");
    g_agentNotes.clear();
    // The entries cover ids that name no agent, values that are not finite, a time step that is
    // negative when read as a signed number, and adds that must fail as a whole. Agent 0 is
    // refused for message 41 although message 34 takes it as all agents.
    const char* refused[] = {
        "41 agent=0 point=10,10",
        "41 agent=1048576 point=10,10",
        "41 agent=9 point=10,10",
        "40 agent=9",
        "37 agent=5 direction=nan,0",
        "41 agent=5 point=inf,inf",
        "44 agent=5 point=nan,0",
        "39 agent=5 maxSpeed=inf",
        "43 agent=5 moveSpeed=nan",
        "46 agent=5 targetAngle=nan rate=1",
        "30 time=0x80000000",
        "32 agent=7 def=0 position=10,10",
        "32 agent=7 def=9 position=10,10",
        "32 agent=7 def=3 position=10,10",
        "32 agent=6 def=1 position=10,10",
        "32 agent=7 def=1 position=10,10 facing=inf,0",
        "32 agent=7 def=1 position=10,10 stopTime=5000 targetPoint=inf,inf segmentPoint=inf,inf",
    };
    for (const char* message : refused) {
        SCOPED_TRACE(message);
        std::string before = Snapshot();
        LogCapture log;
        Play(message);
        // An ASSERT and not an EXPECT, because the next check reads g_logged[0].
        ASSERT_EQ(g_logged.size(), 1u);
        EXPECT_NE(g_logged[0].find("refused"), std::string::npos) << g_logged[0];
        // Comparing the whole snapshot catches a handler that changes one world or one field
        // before it finds the bad value.
        EXPECT_EQ(Snapshot(), before);
    }
}

// Unlike the refusals above, these values are corrected and the add goes through. Four are out of
// range and each logs a line: the position goes to the world's edge, facing mode 17 becomes 1,
// move speed 3 becomes 1 and the team radius of 50 is cut to the bounding radius of 20.
TEST_F(AgMsgTest, OddValuesAreLoggedAndBroughtIntoRange) {
    LogCapture log;
    Play("32 agent=5 def=1 position=99999,1000 facingMode=17 maxSpeed=100 moveSpeed=3 boundingRadius=20 "
         "teamRadius=50");
    CAgent* a = AgAgentGet(WORLD_SYNC, 5);
    EXPECT_EQ(a->m_point.x, Context()->worldDims[2]);
    EXPECT_EQ(a->m_facingMode, 1u);
    EXPECT_EQ(a->m_moveSpeed, 1.0f);
    EXPECT_EQ(a->m_teamRadius, 20.0f);
    EXPECT_EQ(g_logged.size(), 4u);
    // Without a valid position the agents are made outside the world.
    Play("32 agent=6 def=1 position=inf,inf maxSpeed=100 moveSpeed=1 boundingRadius=20");
    EXPECT_TRUE(AgentExists(6));
    EXPECT_FALSE(AgAgentGet(WORLD_ASYNC, 6)->m_flags & INTERNAL_FLAG_IN_WORLD);
}

// Among the texts are a field given twice, an agent that is not a number, a missing agent and a
// time lower than the line before it. The error must begin with the line's place, so that a
// mistake in a long trace can be found.
TEST_F(AgMsgTest, TheTraceTextRejectsWhatItCannotRead) {
    const char* bad[] = {"0 48 agent=1", "0 41 agent=1 speed=3", "0 41 agent=x", "0 41 agent=1 agent=2",
                         "5 40 agent=1\n4 40 agent=1", "0 41 point=1"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        std::vector<AgentTraceStep> steps;
        std::string error;
        EXPECT_FALSE(AgentTraceParse(text, &steps, &error));
        EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
    }
}

} // namespace

} // namespace AgMsgTestLocal

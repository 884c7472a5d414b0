// Moves, facings and rotations of one agent on the predicted world's clock.
#include "Engine/Agent/AgLocal.h"
#include "Tests/Engine/Agent/AgentTestSupport.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace AgMotionTestLocal {

namespace {

// Drives one agent through the move, rotate and stop calls and checks it against exact times,
// positions and notification texts. The fixture makes a world whose clock has already run 1000 ms,
// an add puts agent 5 into it, and AgentTestFrame then advances the predicted clock and delivers
// what has become due. Delivered notifications collect in the global g_agentNotes, which Add
// empties so that a test sees only what its own calls caused. Tests that loop over cases set up a
// new world for each one.
constexpr AgentId AGENT = 5;
constexpr float PI = 3.1415927f;

class AgMotionTest : public ::testing::Test {
protected:
    // The world must exist before the frame that advances its clock. The non-zero start makes a
    // time taken from zero instead of from the clock show up, which is why tests compare with t0
    // plus a duration.
    void SetUp() override {
        AgentTestResetNotes();
        MapSeamSetWalkable(true);
        AgentTestSetUpWorld();
        AgentTestFrame(1000); // a clock that is not at 0
    }
    void TearDown() override { MapSeamReset(); }

    // The zero-length frame delivers the notifications of the add without moving the clock, and
    // clearing them afterwards lets the tests compare the whole list. The default maximum of 500
    // units per second gives round durations.
    void Add(float maxSpeed = 500, uint32_t flags = 0, float facingX = 1, float facingY = 0) {
        AgentTestSpec spec{.agent = AGENT, .maxSpeed = maxSpeed, .flags = flags};
        spec.facing[0] = facingX;
        spec.facing[1] = facingY;
        AgentTestAdd(spec);
        AgentTestFrame(0);
        g_agentNotes.clear();
    }
    static CAgent* Agent() { return AgAgentGet(WORLD_ASYNC, AGENT); }
    static uint32_t Now() { return AgGetContext()->world[WORLD_ASYNC].timerQueue.GetTime(); }
    // AgentGetPosition fills the buffer it is given and returns its address, so the dereference
    // copies the point out before the local p ends.
    static MapPoint Position() {
        MapPoint p;
        return *AgentGetPosition(&p, AGENT);
    }
    // atan2 gives an angle from -pi to pi, so a turn that passes pi reads as negative afterwards.
    static float Angle() {
        float f[2];
        AgentGetFacing(f, AGENT);
        return std::atan2(f[1], f[0]);
    }
    static std::vector<std::string> Notes() {
        std::vector<std::string> notes;
        for (const AgentNotifyRecord& note : g_agentNotes)
            notes.push_back(AgentTestNoteText(note));
        return notes;
    }

    AgentTestScope m_scope;
};

// 1000 units at 500 * 0.5 = 250 per second take 4000 ms, so the half-way frame must show x = 1500
// with nothing notified yet. The 41 handed to AgentMoveTo comes back as the value of the finishing
// notification, type 5.
TEST_F(AgMotionTest, AMoveRunsAtMaxTimesMoveSpeedAndFinishesAtItsTarget) {
    Add();
    uint32_t t0 = Now();
    AgentMoveTo(AGENT, AgentTestPoint(2000, 1000), 0.5f, 1, 41);
    float v[2];
    AgentGetVelocity(v, AGENT);
    EXPECT_EQ(v[0], 250.0f);
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_EQ(Agent()->m_timeStopMovement, t0 + 4000);
    EXPECT_EQ(Agent()->m_timeStopMovement, Agent()->GetTargetMs()) << "the timer fires at the segment's end";
    AgentTestFrame(2000);
    EXPECT_EQ(Position().x, 1500.0f);
    EXPECT_TRUE(g_agentNotes.empty());
    AgentTestFrame(2000);
    EXPECT_EQ(Position().x, 2000.0f);
    EXPECT_EQ(Notes(), std::vector<std::string>{"notify 5 agent 5 other 0 value 41"});
    AgentGetVelocity(v, AGENT);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_FALSE(Agent()->IsMoving());
    EXPECT_FALSE(Agent()->IsLinked()) << "a standing agent leaves its timer queue";
}

// The limits seen here lie at -1024 and 11024, so x = 12000 is cut to 11024 and y = -5000 to
// -1024. The clamp is already in effect straight after the add, without a frame.
TEST_F(AgMotionTest, PositionsAreClampedToTheWorld) {
    AgentTestAdd({.agent = AGENT, .x = 12000, .y = -5000});
    float xy[2];
    AgentGetPositionXY(xy, AGENT);
    EXPECT_EQ(xy[0], 11024.0f);
    EXPECT_EQ(xy[1], -1024.0f);
}

// The target is 0.5 units away: the position jumps there inside the call and the velocity is 0,
// yet the agent still counts as moving until its timer fires 1 ms later. The caller therefore gets
// the finish from a later frame and not from within AgentMoveTo; the zero-length frame shows that
// it is not early.
TEST_F(AgMotionTest, ATargetWithinOneUnitIsReachedAtOnceAndFinishesOneMillisecondLater) {
    Add();
    uint32_t t0 = Now();
    AgentMoveTo(AGENT, AgentTestPoint(1000.5f, 1000), 1, 1, 9);
    EXPECT_EQ(Agent()->m_point.x, 1000.5f);
    EXPECT_TRUE(Agent()->IsMoving());
    EXPECT_EQ(Agent()->m_timeStopMovement, t0 + 1);
    float v[2];
    EXPECT_EQ(AgentGetVelocity(v, AGENT)[0], 0.0f);
    AgentTestFrame(0);
    EXPECT_TRUE(g_agentNotes.empty());
    AgentTestFrame(1);
    EXPECT_EQ(Notes(), std::vector<std::string>{"notify 5 agent 5 other 0 value 9"});
    EXPECT_FALSE(Agent()->IsMoving());
}

// A speed the clock cannot time leaves the agent standing, as a stop does.
TEST_F(AgMotionTest, AMoveThatCannotBeTimedStopsTheAgentWithMovementStopped) {
    struct Case {
        const char* name;
        float maxSpeed;
        float moveSpeed;
    };
    const Case cases[] = {
        {"max speed 0", 0.0f, 1.0f},
        {"duration above 0x3FFFFF", 0.001f, 0.01f}, // 1000 units at 0.00001 per second
        {"infinite max speed", std::numeric_limits<float>::infinity(), 1.0f},
    };
    for (const Case& c : cases) {
        // The log line is expected once per agent, so each case needs a new agent 5 in a new
        // world, with the notes of the case before it gone.
        AgentTestScope scope;
        AgentTestResetNotes();
        AgentTestSetUpWorld();
        Add(c.maxSpeed);
        LogCapture log;
        AgentMoveTo(AGENT, AgentTestPoint(2000, 1000), c.moveSpeed, 1, 13);
        // The second identical move must be answered with its own type 4 notification, value 14,
        // while the log line is not repeated.
        AgentMoveTo(AGENT, AgentTestPoint(2000, 1000), c.moveSpeed, 1, 14);
        AgentTestFrame(0);
        EXPECT_EQ(Notes(), (std::vector<std::string>{"notify 4 agent 5 other 0 value 13",
                                                     "notify 4 agent 5 other 0 value 14"}))
            << c.name;
        EXPECT_FALSE(Agent()->IsMoving()) << c.name;
        EXPECT_EQ(Position().x, 1000.0f) << c.name;
        EXPECT_FALSE(AgPointIsValid(Agent()->m_targetPoint)) << c.name;
        size_t lines = 0;
        // rfind with position 0 can match only at the start of the line, which makes it a prefix
        // test.
        for (const std::string& line : g_logged)
            lines += line.rfind("Agent: agent 5 cannot move", 0) == 0;
        EXPECT_EQ(lines, 1u) << c.name << ": logged once per agent";
    }
}

// The agent starts facing (0, 1) and moves along (1, 0), so the expected vectors can be read as
// directions relative to the move: mode 1 faces along it, 4 against it, 7 and 8 to its sides, and
// 2 and 3 lie about 27 degrees to either side of it. Mode 0 and the tested modes from 9 up leave
// the facing alone.
TEST_F(AgMotionTest, TheFacingModeOfAMoveSetsTheFacingFromItsDirection) {
    struct Case {
        uint32_t mode;
        float x, y;
        float tolerance;
    };
    const float s5 = std::sqrt(5.0f);
    const Case cases[] = {
        {0, 0, 1, 0},      {1, 1, 0, 0},         {2, 2 / s5, -1 / s5, 4e-3f}, {3, 2 / s5, 1 / s5, 4e-3f},
        {4, -1, 0, 0},     {7, 0, -1, 0},        {8, 0, 1, 0},                {9, 0, 1, 0},
        {12, 0, 1, 0},     {15, 0, 1, 0},
    };
    for (const Case& c : cases) {
        AgentTestScope scope;
        AgentTestSetUpWorld();
        Add(500, 0, 0, 1);
        float before = Agent()->FacingAngleAt(Now());
        AgentMoveTo(AGENT, AgentTestPoint(2000, 1000), 1, c.mode, 0);
        float f[2];
        AgentGetFacing(f, AGENT);
        EXPECT_NEAR(f[0], c.x, c.tolerance) << "mode " << c.mode;
        EXPECT_NEAR(f[1], c.y, c.tolerance) << "mode " << c.mode;
        // Exact equality is meant here: a mode that keeps the facing must not recompute the angle
        // from the vector, which could change its last bits.
        if (c.mode == 0 || c.mode >= 9) {
            EXPECT_EQ(Agent()->m_facingAngle, before) << "mode " << c.mode << " keeps the cached angle";
        }
    }
}

// A quarter turn at pi per second takes 500 ms. The end is compared without tolerance, against the
// cosine and sine of the same float angle; cos(PI / 2) is a tiny non-zero number in float, so
// comparing with 0 would fail.
TEST_F(AgMotionTest, ARotationStopsAtExactlyItsTargetAngle) {
    Add();
    uint32_t t0 = Now();
    AgentRotateTo(AGENT, PI / 2, PI, 21);
    EXPECT_EQ(Agent()->m_timeStopRotation, t0 + 500);
    AgentTestFrame(250);
    EXPECT_NEAR(Angle(), PI / 4, 1e-6);
    EXPECT_TRUE(g_agentNotes.empty());
    AgentTestFrame(250);
    float f[2];
    AgentGetFacing(f, AGENT);
    EXPECT_EQ(f[0], std::cos(PI / 2));
    EXPECT_EQ(f[1], std::sin(PI / 2));
    EXPECT_EQ(Notes(), std::vector<std::string>{"notify 7 agent 5 other 0 value 21"});
}

// From 3.0 up through pi to -3.0 is 2 * pi - 6 = 0.2832 rad, which takes 283 ms at 1 rad per
// second; the way back through 0 would be 6 rad.
TEST_F(AgMotionTest, ARotationTurnsTheShortWayAcrossPi) {
    Add(500, 0, std::cos(3.0f), std::sin(3.0f));
    uint32_t t0 = Now();
    AgentRotateTo(AGENT, -3.0f, 1.0f, 0);
    EXPECT_EQ(Agent()->m_timeStopRotation, t0 + 283);
    AgentTestFrame(100);
    EXPECT_NEAR(Angle(), 3.1f, 1e-5) << "turning in the positive direction";
    AgentTestFrame(183);
    EXPECT_NEAR(Angle(), -3.0f, 1e-6);
}

// An infinite target has no stop time, so after 60 further seconds, 30 whole turns, the agent
// still rotates and has notified nothing. Only AgentStopRotation ends it, with type 6 and the
// caller's value.
TEST_F(AgMotionTest, AnInfiniteAngleTurnsUntilStopped) {
    Add();
    AgentRotateTo(AGENT, std::numeric_limits<float>::infinity(), PI, 0);
    AgentTestFrame(250);
    EXPECT_NEAR(Angle(), PI / 4, 1e-6);
    AgentTestFrame(60000);
    EXPECT_TRUE(Agent()->IsRotating());
    EXPECT_TRUE(g_agentNotes.empty());
    // Taken before the stop with the clock unmoved, so it is the angle at which the agent must
    // stay. A rotation still running would be half a turn further after the last 1000 ms.
    float before = Angle();
    AgentStopRotation(AGENT, 31);
    AgentTestFrame(0);
    EXPECT_EQ(Notes(), std::vector<std::string>{"notify 6 agent 5 other 0 value 31"});
    AgentTestFrame(1000);
    EXPECT_NEAR(Angle(), before, 1e-6) << "it stands where it stopped";
}

TEST_F(AgMotionTest, TheRotationRateIsClamped) {
    struct Case {
        float rate;
        float expected;
    };
    // The limits are 20 * pi and pi / 100 radians per second; a rate between them is stored
    // unchanged.
    const Case cases[] = {{1000.0f, 62.831856f}, {0.001f, 0.031415928f}, {2.0f, 2.0f}};
    for (const Case& c : cases) {
        AgentTestScope scope;
        AgentTestSetUpWorld();
        Add();
        AgentRotateTo(AGENT, 1.0f, c.rate, 0);
        EXPECT_EQ(Agent()->m_rotationRate, c.expected) << "rate " << c.rate;
    }
}

// A local caller must pass a positive rate, since this check comes before the clamp to the minimum
// could help. A rate of 0 in a server message is instead raised to the minimum, as AgMsgTest
// shows.
TEST_F(AgMotionTest, ARateOfZeroIsACallerFault) {
    Add();
    EXPECT_ASSERT_DEATH(AgentRotateTo(AGENT, 1.0f, 0.0f, 0), "rotationRate > 0");
}

// Without the flag the rotation request of a moving agent has no effect. The move uses facing mode
// 0, so it does not touch the facing itself.
TEST_F(AgMotionTest, RotationWhileMovingNeedsTheTurnWhileMovingFlag) {
    for (uint32_t flags : {0u, (uint32_t)AGENT_FLAG_TURN_WHILE_MOVING}) {
        AgentTestScope scope;
        AgentTestResetNotes();
        AgentTestSetUpWorld();
        Add(500, flags);
        AgentMoveTo(AGENT, AgentTestPoint(2000, 1000), 1, 0, 0);
        AgentRotateTo(AGENT, 1.0f, 1.0f, 0);
        EXPECT_EQ(Agent()->IsRotating(), flags != 0) << "flags " << flags;
    }
}

// The rotation has run 100 ms at 1 rad per second when the move ends it, and facing mode 0 keeps
// the 0.1 rad reached.
TEST_F(AgMotionTest, AMoveEndsARotationWithoutANotification) {
    Add();
    AgentRotateTo(AGENT, 2.0f, 1.0f, 5);
    AgentTestFrame(100);
    AgentMoveTo(AGENT, AgentTestPoint(1100, 1000), 1, 0, 6);
    EXPECT_FALSE(Agent()->IsRotating());
    EXPECT_NEAR(Angle(), 0.1f, 1e-6) << "the turn so far stays";
    // Long enough for the 200 ms move and also for the 1900 ms the rotation had left, so a
    // rotation timer left behind would add a note to the list.
    AgentTestFrame(5000);
    EXPECT_EQ(Notes(), std::vector<std::string>{"notify 5 agent 5 other 0 value 6"});
}

// The first call tries to set every internal bit and the second to clear them all; both times the
// bits under INTERNAL_FLAG_MASK must stay as the agent had them, while the remaining bits follow
// the argument.
TEST_F(AgMotionTest, SetFlagsKeepsTheAgentsOwnBits) {
    Add();
    CAgent* a = Agent();
    uint32_t own = a->m_flags & INTERNAL_FLAG_MASK;
    a->SetFlags(0xFFFFFFFFu & ~(uint32_t)AGENT_FLAG_INVISIBLE);
    EXPECT_EQ(a->m_flags, (0xFFFFFFFFu & ~(uint32_t)AGENT_FLAG_INVISIBLE & ~INTERNAL_FLAG_MASK) | own);
    a->SetFlags(AGENT_FLAG_INVISIBLE);
    EXPECT_EQ(a->m_flags, AGENT_FLAG_INVISIBLE | own);
    EXPECT_EQ(AgentExists(AGENT), 1);
}

// The second call must first settle the 0.5 rad turned so far. Applying the new rate of 2 to the
// whole 500 ms would give 1.0 instead. After that, 100 ms add 0.2, because the way up to -3 is
// 2.78 rad and the way down 3.5.
TEST_F(AgMotionTest, ASecondTurnContinuesFromWhereTheFirstHasGot) {
    Add();
    AgentRotateTo(AGENT, 3.0f, 1.0f, 0);
    AgentTestFrame(500);
    AgentRotateTo(AGENT, -3.0f, 2.0f, 0);
    EXPECT_NEAR(Angle(), 0.5f, 1e-6) << "the new rate does not reach back before the change";
    AgentTestFrame(100);
    EXPECT_NEAR(Angle(), 0.7f, 1e-5) << "from 0.5 the short way to -3 is the positive one";
}

} // namespace

} // namespace AgMotionTestLocal

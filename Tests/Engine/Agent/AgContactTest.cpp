// Contacts between agents and with map obstacles: when each agent looks again, and
// whether it stops, finishes at its target agent or steps aside.
#include "Engine/Agent/AgLocal.h"
#include "Tests/Engine/Agent/AgentTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace AgContactTestLocal {

namespace {

// Contact checks run on 64-ms steps, and a check that comes a hair early looks again
// a step on: at 100 units per second an agent may end a few steps past the touch.
constexpr float CHECK_SLACK = 20.0f;

struct Body {
    AgentId agent;
    uint32_t def = QV_AGENTDEF_CHAR;
    float x, y;
    float radius = 20;
    uint32_t flags = AGENT_FLAG_COLLIDE;
    uint32_t teamToken = 0;
    float teamRadius = 0;
    float maxSpeed = 100;
};

// Map obstacles as circles, answered as the path data would: the time until the
// moving disc touches the first of them it moves towards.
struct Circle {
    float x, y, r;
};
std::vector<Circle> s_circles;

float CircleObstacle(const MapPoint& p, const float v[2], float radius, const float*, float centre[2], float* rc) {
    float best = (float)HUGE_VAL;
    for (const Circle& c : s_circles) {
        float px = p.x - c.x, py = p.y - c.y;
        float reach = radius + c.r;
        float a = v[0] * v[0] + v[1] * v[1];
        float b = px * v[0] + py * v[1];
        float k = px * px + py * py - reach * reach;
        float t;
        if (a == 0 || b >= 0)
            continue; // standing, or moving away from it (touching or not)
        if (k <= 0)
            t = 0;
        else if (b * b - a * k <= 0)
            continue;
        else
            t = (-b - std::sqrt(b * b - a * k)) / a;
        if (t < best) {
            best = t;
            centre[0] = c.x;
            centre[1] = c.y;
            *rc = c.r;
        }
    }
    return best;
}

class AgContactTest : public ::testing::Test {
protected:
    void SetUp() override {
        AgentTestResetNotes();
        s_circles.clear();
        MapSeamSetWalkable(true);
        MapSeamPathQueries queries = {};
        queries.obstacle = CircleObstacle;
        MapSeamSetPathQueries(&queries);
        AgentTestSetUpWorld();
        Advance(1000); // a clock that is not at 0
    }
    void TearDown() override {
        MapSeamSetPathQueries(nullptr);
        MapSeamReset();
    }

    static void Add(const Body& body) {
        for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC}) {
            AgentCreateInfo info;
            info.agent = body.agent;
            info.def = body.def;
            info.flags = body.flags;
            info.position = AgentTestPoint(body.x, body.y);
            info.maxSpeed = body.maxSpeed;
            info.boundingRadius = body.radius;
            info.teamToken = body.teamToken;
            info.teamRadius = body.teamRadius;
            info.movement.pointTime = AgGetContext()->world[world].timerQueue.GetTime();
            AgAgentCreate(world, info);
        }
        AgentTestFrame(0);
        g_agentNotes.clear();
    }
    // Moves the predicted copy the way the reconciliation does (no client control).
    static void Move(AgentId agent, float x, float y, AgentId target = 0) {
        Agent(agent)->MoveTo(AgentTestPoint(x, y), target, -1);
    }
    static void Advance(uint32_t ms) {
        AgTimerAdvance(&AgGetContext()->world[WORLD_ASYNC].timerQueue, ms);
        NotifyFlush();
    }
    static CAgent* Agent(AgentId agent) { return AgAgentGet(WORLD_ASYNC, agent); }
    static uint32_t Now() { return AgGetContext()->world[WORLD_ASYNC].timerQueue.GetTime(); }
    static std::vector<std::string> Notes() {
        std::vector<std::string> notes;
        for (const AgentNotifyRecord& note : g_agentNotes)
            notes.push_back(AgentTestNoteText(note));
        return notes;
    }

    AgentTestScope m_scope;
};

TEST_F(AgContactTest, CombinedRadiusByKindAndTeam) {
    struct Case {
        const char* name;
        Body a, b;
        float expected;
    } cases[] = {
        {"different kinds", {.agent = 1, .x = 1000, .y = 1000, .radius = 20},
         {.agent = 2, .def = QV_AGENTDEF_GADGET, .x = 2000, .y = 1000, .radius = 30}, 50 * 50},
        {"same kind keeps the kind's spacing", {.agent = 1, .x = 1000, .y = 1000, .radius = 20},
         {.agent = 2, .x = 2000, .y = 1000, .radius = 30}, 106 * 106},
        {"one team closes up to its team radii",
         {.agent = 1, .x = 1000, .y = 1000, .radius = 20, .teamToken = 7, .teamRadius = 10},
         {.agent = 2, .x = 2000, .y = 1000, .radius = 30, .teamToken = 7, .teamRadius = 15}, 20 * 20},
        {"different teams keep the spacing",
         {.agent = 1, .x = 1000, .y = 1000, .radius = 20, .teamToken = 7, .teamRadius = 10},
         {.agent = 2, .x = 2000, .y = 1000, .radius = 30, .teamToken = 8, .teamRadius = 15}, 106 * 106},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Add(c.a);
        Add(c.b);
        EXPECT_EQ(CombinedRadiusSq(Agent(1), Agent(2)), c.expected);
        EXPECT_EQ(CombinedRadiusSq(Agent(2), Agent(1)), c.expected);
        AgentRemoveAll(true);
    }
}

TEST_F(AgContactTest, CollisionTimeOfApproachingDiscs) {
    // 1000 apart closing at 200 per second, touching at 50.
    EXPECT_FLOAT_EQ(CollisionTime(1000 * 1000, 200 * 200, -1000 * 200, 2500), 4.75f);
    EXPECT_TRUE(std::isinf(CollisionTime(1000 * 1000, 0, 0, 2500)));         // no relative motion
    EXPECT_TRUE(std::isinf(CollisionTime(1000 * 1000, 200 * 200, 0, 2500)));  // passing by
    EXPECT_TRUE(std::isinf(CollisionTime(1000 * 1000, 200 * 200, 1000 * 200, 2500))); // moving apart
}

// Each case builds a scene, lets it run and reports what the agents did.
struct Scene {
    const char* name;
    std::function<void()> run;
    std::vector<std::string> notes;       // deliveries after the scene's moves
    std::function<void()> check = nullptr; // more to look at afterwards
};

TEST_F(AgContactTest, ContactsTable) {
    const Scene scenes[] = {
        {"head-on agents of two kinds set each check 4750 ms ahead and stop at the touch",
         [] {
             Add({.agent = 1, .x = 1000, .y = 5000, .radius = 20});
             Add({.agent = 2, .def = QV_AGENTDEF_GADGET, .x = 2000, .y = 5000, .radius = 30});
             MapSeamSetWalkable(false); // no way around
             uint32_t t0 = Now();
             Move(1, 3000, 5000);
             Move(2, 100, 5000);
             EXPECT_EQ(Agent(1)->m_timeRadiusEvent, t0 + 4750);
             EXPECT_EQ(Agent(2)->m_timeRadiusEvent, t0 + 4750);
             Advance(6000);
         },
         {"notify 4 agent 1 other 0 value 0", "notify 4 agent 2 other 0 value 0"},
         [] {
             float gap = Agent(2)->m_point.x - Agent(1)->m_point.x;
             EXPECT_NEAR(gap, 50.0f, 7.0f); // within one check step (64 ms at 200 per second)
             EXPECT_FALSE(Agent(1)->IsMoving());
         }},
        {"touching the target agent finishes the move naming it",
         [] {
             Add({.agent = 1, .x = 1000, .y = 5000});
             Add({.agent = 2, .x = 1500, .y = 5000});
             Move(1, 1500, 5000, 2);
             Advance(6000);
         },
         {"notify 5 agent 1 other 2 value 0"},
         [] { EXPECT_NEAR(Agent(1)->m_point.x, 1500.0f - 106.0f, CHECK_SLACK); }},
        {"an obstacle over the destination stops the move",
         [] {
             s_circles.push_back({3000, 5000, 100});
             Add({.agent = 1, .x = 1000, .y = 5000});
             Move(1, 3000, 5000);
             Advance(30000);
         },
         {"notify 4 agent 1 other 0 value 0"},
         [] { EXPECT_NEAR(Agent(1)->m_point.x, 3000.0f - 120.0f, 1.0f); }},
        {"without the blocked stop the agent walks on into it",
         [] {
             s_circles.push_back({3000, 5000, 100});
             Add({.agent = 1, .x = 1000, .y = 5000, .flags = AGENT_FLAG_COLLIDE | AGENT_FLAG_NO_BLOCKED_STOP});
             Move(1, 3000, 5000);
             Advance(19500);
             EXPECT_TRUE(Agent(1)->IsMoving());
             EXPECT_GT(Agent(1)->PositionAt(Now()).x, 3000.0f - 120.0f);
         },
         {}},
        {"an obstacle beside the way is passed on a detour",
         [] {
             s_circles.push_back({2000, 5050, 100});
             Add({.agent = 1, .x = 1000, .y = 5000});
             Move(1, 3000, 5000);
             Advance(9500); // the touch comes at 8.98 s
             EXPECT_TRUE(Agent(1)->m_flags & INTERNAL_FLAG_DETOUR);
             EXPECT_EQ(Agent(1)->m_detourCount, 1u);
             EXPECT_LT(Agent(1)->PositionAt(Now()).y, 5000.0f); // away from the obstacle
             Advance(20000);
         },
         {"notify 5 agent 1 other 0 value 0"}},
        {"the sixth detour of a move is still taken",
         [] {
             Add({.agent = 1, .x = 1000, .y = 5000});
             Add({.agent = 2, .x = 1500, .y = 5000});
             Move(1, 3000, 5000);
             Agent(1)->m_detourCount = 5;
             Advance(4500); // the touch comes at 3.94 s
             EXPECT_TRUE(Agent(1)->m_flags & INTERNAL_FLAG_DETOUR);
         },
         {}},
        {"the seventh detour is refused: the agent stops at the agent",
         [] {
             Add({.agent = 1, .x = 1000, .y = 5000});
             Add({.agent = 2, .x = 1500, .y = 5000});
             Move(1, 3000, 5000);
             Agent(1)->m_detourCount = 6;
             Advance(4500);
         },
         {"notify 4 agent 1 other 0 value 0"},
         [] { EXPECT_NEAR(Agent(1)->m_point.x, 1500.0f - 106.0f, CHECK_SLACK); }},
        {"an invisible agent is passed through but finds the visible ones",
         [] {
             Add({.agent = 1, .x = 1000, .y = 5000});
             Add({.agent = 2, .x = 1500, .y = 5000, .flags = AGENT_FLAG_COLLIDE | AGENT_FLAG_INVISIBLE});
             Add({.agent = 3, .x = 2500, .y = 5000});
             MapSeamSetWalkable(false);
             Move(1, 2000, 5000); // through the invisible agent 2
             Move(2, 3000, 5000); // into the visible agent 3
             Advance(12000);
         },
         {"notify 4 agent 2 other 0 value 0", "notify 5 agent 1 other 0 value 0"}},
    };
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        s_circles.clear();
        MapSeamSetWalkable(true);
        g_agentNotes.clear();
        scene.run();
        EXPECT_EQ(Notes(), scene.notes);
        if (scene.check)
            scene.check();
        AgentRemoveAll(true);
    }
}

TEST_F(AgContactTest, TheCellEventFallsWhenTheAgentsCirclesReachTheNextCell) {
    // Radius 20 plus half the spacing 56: r = 48; from x = 1000 moving +x at 100 per
    // second the circle reaches the cell edge at 2048 after (2048 - 1048) / 100 s.
    Add({.agent = 1, .x = 1000, .y = 5000, .flags = 0});
    uint32_t t0 = Now();
    Move(1, 9000, 5000);
    EXPECT_EQ(Agent(1)->m_timeCellEvent, t0 + 10000);
    // A slow agent looks again within a minute all the same.
    AgentRemoveAll(true);
    Add({.agent = 1, .x = 1000, .y = 5000, .flags = 0, .maxSpeed = 1});
    t0 = Now();
    Move(1, 1900, 5000);
    EXPECT_EQ(Agent(1)->m_timeCellEvent, t0 + 60000);
}

} // namespace

} // namespace AgContactTestLocal

// The cell grid at the edges of what a map may be: maps far from the origin and the
// largest ones, agents the server places outside them with the widest radius, the
// rectangles the grid refuses, and what one agent costs the grid whatever its id.
#include "Engine/Agent/AgLocal.h"
#include "Tests/Engine/Agent/AgentTestSupport.h"
#include "Tests/Fixtures/AgentTrace.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace AgGridTestLocal {

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class AgGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        AgentTestResetNotes();
        MapSeamSetWalkable(true);
        AgentRegisterDef(QV_AGENTDEF_CHAR, AgentTestFactory);
        AgentRegisterDef(QV_AGENTDEF_GADGET, AgentTestFactory);
    }
    void TearDown() override { MapSeamReset(); }

    // Hands each line (a message without its time) to the handlers at once.
    static void Play(const std::string& lines) {
        std::string text;
        size_t start = 0;
        while (start < lines.size()) {
            size_t end = lines.find('\n', start);
            if (end == std::string::npos)
                end = lines.size();
            if (end > start)
                text += "0 " + lines.substr(start, end - start) + "\n";
            start = end + 1;
        }
        std::vector<AgentTraceStep> steps;
        std::string error;
        ASSERT_TRUE(AgentTraceParse(text, &steps, &error)) << error;
        for (const AgentTraceStep& step : steps)
            AgentMsgDispatch(step.record.data());
    }
    static void SetMap(float x0, float y0, float x1, float y1) {
        const float rect[4] = {x0, y0, x1, y1};
        AgentSetWorldDims(rect);
    }
    static AgCellGrid& Grid(uint32_t world) { return AgGetContext()->world[world].grid; }
    static size_t GridBytes() { return CellGridBytes(&Grid(WORLD_SYNC)) + CellGridBytes(&Grid(WORLD_ASYNC)); }

    // The agent's stored rectangles lie inside the grid, and the grid holds the agent in
    // exactly their cells.
    static void ExpectCellsMatch(AgentId agent) {
        for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC}) {
            const CAgent* a = AgAgentGet(world, agent);
            const AgCellGrid& grid = Grid(world);
            const CellRectangle& d = grid.m_dims;
            for (unsigned link = 0; link < AG_LINKS; ++link) {
                const CellRectangle& r = a->m_cellRect[link];
                SCOPED_TRACE(testing::Message()
                             << "world " << world << " link " << link << ": " << r.x0 << ", " << r.y0 << ", " << r.x1
                             << ", " << r.y1 << " in " << d.x0 << ", " << d.y0 << ", " << d.x1 << ", " << d.y1);
                EXPECT_TRUE(r.x0 <= r.x1 && r.y0 <= r.y1);
                EXPECT_TRUE(r.x0 >= d.x0 && r.y0 >= d.y0 && r.x1 <= d.x1 && r.y1 <= d.y1);
                unsigned holding = 0, inside = 0;
                for (int y = d.y0; y < d.y1; ++y)
                    for (int x = d.x0; x < d.x1; ++x) {
                        const TArray<AgentId>& cell = grid.cells[link].Data()[(y - d.y0) * (d.x1 - d.x0) + (x - d.x0)];
                        bool held = false;
                        for (AgentId id : cell)
                            held = held || id == agent;
                        bool in = x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
                        holding += held;
                        inside += in;
                        EXPECT_EQ(held, in) << "cell " << x << ", " << y;
                    }
                EXPECT_EQ(holding, inside);
            }
        }
    }

    AgentTestScope m_scope;
};

// Maps far from the origin and the largest ones keep whole, ordered cell rectangles for
// an agent the server puts outside the map (placed on the world's edge) with the widest
// radius, and for its moves and its neighbours.
TEST_F(AgGridTest, FarAndLargeMapsKeepEveryAgentsCellsInsideTheGrid) {
    struct Case {
        const char* what;
        float map[4];
        float x, y;   // where the server puts the agent
        float radius; // as sent (above 65,536 is brought down to it)
        float edgeX;  // where it stands: on the world's edge
    } cases[] = {
        {"262,000 to 362,000, agent at (0, 50000)", {262000, 0, 362000, 100000}, 0, 50000, 20, 260976},
        {"the same with the widest radius", {262000, 0, 362000, 100000}, 0, 50000, 65536, 260976},
        {"the largest centred map, agent at its edge", {-195840, -195840, 195840, 195840}, 400000, 0, 1e9f, 196864},
        {"the largest map on the negative side",
         {-16777216, -16777216, -16385536, -16385536},
         -2e7f,
         -16500000,
         65536,
         -16778240},
        {"the farthest map the loader takes",
         {16385536, 16385536, 16777216, 16777216},
         3e7f,
         16500000,
         65536,
         16778240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AgentTestScope scope;
        AgentRegisterDef(QV_AGENTDEF_CHAR, AgentTestFactory);
        SetMap(c.map[0], c.map[1], c.map[2], c.map[3]);
        char line[400];
        snprintf(line, sizeof line,
                 "32 agent=5 def=1 flags=1 position=%.1f,%.1f maxSpeed=400 moveSpeed=1 boundingRadius=%.1f\n"
                 "32 agent=6 def=1 flags=1 position=%.1f,%.1f maxSpeed=400 moveSpeed=1 boundingRadius=20",
                 (double)c.x, (double)c.y, (double)c.radius, (double)c.edgeX, (double)c.y);
        Play(line);
        ASSERT_TRUE(AgentExists(5));
        ASSERT_TRUE(AgentExists(6));
        EXPECT_EQ(AgAgentGet(WORLD_SYNC, 5)->m_point.x, c.edgeX);
        ExpectCellsMatch(5);
        ExpectCellsMatch(6);
        // Across the map and back out of it; the frames run the timers, contacts and cells.
        float midX = (c.map[0] + c.map[2]) / 2, midY = (c.map[1] + c.map[3]) / 2;
        snprintf(line, sizeof line, "41 agent=5 point=%.1f,%.1f\n44 agent=6 point=%.1f,%.1f", (double)midX,
                 (double)midY, (double)-c.x, (double)-c.y);
        Play(line);
        for (int frame = 0; frame < 40; ++frame) {
            Play("30 time=250");
            AgentTestFrame(250);
        }
        ExpectCellsMatch(5);
        ExpectCellsMatch(6);
        Play("33 agent=5\n33 agent=6");
        EXPECT_FALSE(AgentExists(5));
        for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC})
            for (unsigned link = 0; link < AG_LINKS; ++link)
                for (const TArray<AgentId>& cell : Grid(world).cells[link])
                    EXPECT_EQ(cell.Count(), 0u) << "removal empties every cell";
    }
}

// A rectangle the grid cannot number is logged and leaves the worlds as before any map:
// no extent, no cells; agents added then stand at the origin and the program goes on.
TEST_F(AgGridTest, AWorldRectangleTheGridCannotNumberIsRefusedSoftly) {
    struct Case {
        const char* what;
        float rect[4];
        bool accepted;
    } cases[] = {
        {"a far map inside the numbers", {66900000, -66900000, 66972000, -66800000}, true},
        {"a map of one point", {0, 0, 0, 0}, true},
        {"beyond the numbers", {66973000, 0, 67000000, 1000}, false},
        {"beyond on the negative side", {-67000000, 0, -66973000, 1000}, false},
        {"wider than 256 cells", {-262000, 0, 262000, 1000}, false},
        {"256 cells wide", {-260000, 0, 260000, 1000}, true},
        {"a billion units out", {1e9f, 1e9f, 1e9f + 100000, 1e9f + 100000}, false},
        {"NaN", {kNaN, 0, 1000, 1000}, false},
        {"infinite", {0, 0, kInf, 1000}, false},
        {"inverted", {1000, 0, 0, 1000}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AgentTestScope scope;
        AgentRegisterDef(QV_AGENTDEF_CHAR, AgentTestFactory);
        SetMap(0, 0, 10000, 10000);
        LogCapture log;
        SetMap(c.rect[0], c.rect[1], c.rect[2], c.rect[3]);
        const float* dims = AgGetContext()->worldDims;
        if (c.accepted) {
            EXPECT_TRUE(g_logged.empty());
            EXPECT_EQ(dims[0], c.rect[0] - 1024);
            EXPECT_GT(Grid(WORLD_SYNC).cells[0].Count(), 0u);
        } else {
            ASSERT_EQ(g_logged.size(), 1u);
            EXPECT_NE(g_logged[0].find("Agent: world rectangle"), std::string::npos) << g_logged[0];
            EXPECT_NE(g_logged[0].find("refused"), std::string::npos) << g_logged[0];
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(dims[i], 0.0f);
            for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC})
                for (unsigned link = 0; link < AG_LINKS; ++link)
                    EXPECT_EQ(Grid(world).cells[link].Count(), 0u);
        }
        char line[300];
        snprintf(line, sizeof line,
                 "32 agent=7 def=1 flags=1 position=%.1f,%.1f maxSpeed=400 moveSpeed=1 boundingRadius=65536",
                 (double)c.rect[2], (double)c.rect[3]);
        Play(std::isfinite(c.rect[2]) ? line : "32 agent=7 def=1 flags=1 position=5,5 maxSpeed=400 moveSpeed=1");
        ASSERT_TRUE(AgentExists(7));
        ExpectCellsMatch(7);
        Play("41 agent=7 point=-1e9,1e9\n30 time=1000");
        AgentTestFrame(1000);
        ExpectCellsMatch(7);
    }
}

// Cell rectangles saturate instead of wrapping, for any point and radius, and stay
// ordered.
TEST_F(AgGridTest, CellRectSaturatesAndStaysOrdered) {
    struct Case {
        float x, y, radius;
    } cases[] = {
        {3e38f, -3e38f, 0}, {kInf, -kInf, 5},     {kNaN, 100, 10},       {100, kNaN, kNaN},      {0, 0, kInf},
        {0, 0, -50},        {70000000, 0, 65564}, {-70000000, 0, 65564}, {262000, 50000, 1e30f},
    };
    for (const Case& c : cases) {
        CellRectangle r = CellRect(c.x, c.y, c.radius);
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " radius " << c.radius << ": " << r.x0 << ", " << r.y0
                                        << ", " << r.x1 << ", " << r.y1);
        EXPECT_LE(r.x0, r.x1);
        EXPECT_LE(r.y0, r.y1);
        EXPECT_GE(r.x0, -AG_CELL_NUMBER_LIMIT);
        EXPECT_LE(r.x1, AG_CELL_NUMBER_LIMIT);
        EXPECT_GE(r.y0, -AG_CELL_NUMBER_LIMIT);
        EXPECT_LE(r.y1, AG_CELL_NUMBER_LIMIT);
    }
    // Inside the numbers nothing changes: the widest agent covers 66 cells a side.
    CellRectangle widest = CellRect(0, 0, AG_MAX_RADIUS + AG_DEF_SPACING * 0.5f);
    EXPECT_EQ(widest.x1 - widest.x0, AG_MAX_AGENT_CELLS_A_SIDE);
    EXPECT_EQ(widest.y1 - widest.y0, AG_MAX_AGENT_CELLS_A_SIDE);
}

// The grid's storage follows the agents present, not their ids: the highest id with the
// widest radius costs what id 7 costs, at most one entry per covered cell and link in
// each world; the room stays for the next agent there.
TEST_F(AgGridTest, OneAgentsCellsCostTheSameWhateverItsId) {
    const size_t bound = (size_t)AG_MAX_AGENT_CELLS_A_SIDE * AG_MAX_AGENT_CELLS_A_SIDE * AG_LINKS * AGENT_WORLDS *
                         AG_CELL_FIRST_ROOM * sizeof(AgentId);
    std::vector<size_t> costs;
    for (AgentId agent : {7u, AGENT_ID_LIMIT - 1}) {
        SCOPED_TRACE(agent);
        AgentTestScope scope;
        AgentRegisterDef(QV_AGENTDEF_CHAR, AgentTestFactory);
        SetMap(-195840, -195840, 195840, 195840);
        const size_t empty = GridBytes();
        char line[200];
        snprintf(line, sizeof line,
                 "32 agent=%u def=1 flags=1 position=0,0 maxSpeed=400 moveSpeed=1 boundingRadius=65536", agent);
        Play(line);
        ASSERT_TRUE(AgentExists(agent));
        const size_t cost = GridBytes() - empty;
        EXPECT_GT(cost, 0u);
        EXPECT_LE(cost, bound);
        costs.push_back(cost);
        snprintf(line, sizeof line, "33 agent=%u", agent);
        Play(line);
        for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC})
            for (unsigned link = 0; link < AG_LINKS; ++link)
                for (const TArray<AgentId>& cell : Grid(world).cells[link])
                    EXPECT_EQ(cell.Count(), 0u);
        snprintf(line, sizeof line,
                 "32 agent=9 def=1 flags=1 position=0,0 maxSpeed=400 moveSpeed=1 boundingRadius=65536");
        Play(line);
        EXPECT_EQ(GridBytes() - empty, cost) << "the next agent on the same cells allocates nothing";
    }
    EXPECT_EQ(costs[0], costs[1]);
}

// A query gives each agent once, in increasing id order, whichever cells it spans.
TEST_F(AgGridTest, AQueryGivesEachAgentOnceInIdOrder) {
    SetMap(0, 0, 10000, 10000);
    AgCellGrid& grid = Grid(WORLD_SYNC);
    CellRectangle a = {}, b = {}, c = {};
    CellGridMove(&grid, 0, AGENT_ID_LIMIT - 1, &a, CellRectangle{0, 0, 3, 3});
    CellGridMove(&grid, 0, 70, &b, CellRectangle{1, 1, 4, 2});
    CellGridMove(&grid, 0, 3, &c, CellRectangle{2, 0, 3, 2});
    TArray<AgentId> result;
    CellGridQuery(&grid, &result, 0, CellRectangle{-5, -5, 20, 20});
    EXPECT_EQ(std::vector<AgentId>(result.begin(), result.end()), (std::vector<AgentId>{3, 70, AGENT_ID_LIMIT - 1}));
    CellGridQuery(&grid, &result, 0, CellRectangle{3, 1, 4, 2});
    EXPECT_EQ(std::vector<AgentId>(result.begin(), result.end()), std::vector<AgentId>{70});
    const TArray<AgentId>& shared = grid.cells[0].Data()[(1 + 1) * 7 + (2 + 1)];
    EXPECT_EQ(std::vector<AgentId>(shared.begin(), shared.end()), (std::vector<AgentId>{3, 70, AGENT_ID_LIMIT - 1}));
    EXPECT_LE(shared.Alloc(), 4u) << "three entries, not a set as large as the highest id";
}

// An agent the world's edge holds in place, however fast, costs a long time step a few
// cell checks, not one per 64 ms slot; its cells still follow it when it comes back into
// the world, and when a larger map frees it.
TEST_F(AgGridTest, AnAgentHeldAtTheWorldsEdgeCostsALongStepFewChecks) {
    struct Case {
        const char* name;
        const char* add;
    };
    // The world runs from -1024 to 11024 on both axes; each segment ends far beyond the step.
    const Case cases[] = {
        {"pushing out of the world", "position=11024,5000 velocity=1e9,0 pointTime=0"},
        {"pushing out while walking along the edge", "position=11024,5000 velocity=1e9,100 pointTime=0"},
        {"pushing out of a corner", "position=-1024,-1024 velocity=-1e9,-1e9 pointTime=0"},
        {"coming back from beyond the edge", "position=11024,5000 velocity=-1e9,0 pointTime=400000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentTestScope scope;
        AgentRegisterDef(QV_AGENTDEF_CHAR, AgentTestFactory);
        SetMap(0, 0, 10000, 10000);
        Play(std::string("32 agent=4 def=1 flags=1 maxSpeed=1e9 moveSpeed=1 boundingRadius=20 stopTime=2000000000 "
                         "targetPoint=5000,5000 segmentPoint=5000,5000 ") +
             c.add);
        ASSERT_TRUE(AgentExists(4));
        uint64_t before = AgGetContext()->world[WORLD_SYNC].timerQueue.m_fires +
                          AgGetContext()->world[WORLD_ASYNC].timerQueue.m_fires;
        Play("30 time=1000000");
        uint64_t checks = AgGetContext()->world[WORLD_SYNC].timerQueue.m_fires +
                          AgGetContext()->world[WORLD_ASYNC].timerQueue.m_fires - before;
        EXPECT_LE(checks, 64u) << "a check per slot would be 31,250";
        ExpectCellsMatch(4);
        for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC}) {
            CAgent* a = AgAgentGet(world, 4);
            MapPoint p = a->PositionAt(a->Now());
            CellRectangle expected = CellRect(p.x, p.y, 20.0f + AG_DEF_SPACING * 0.5f);
            CellRectClamp(&Grid(world), &expected);
            const CellRectangle& r = a->m_cellRect[0];
            EXPECT_TRUE(r.x0 == expected.x0 && r.y0 == expected.y0 && r.x1 == expected.x1 && r.y1 == expected.y1)
                << "world " << world << " at " << p.x << ", " << p.y;
        }
    }

    // A larger map frees a held agent: its cells follow it to the new edge.
    SetMap(0, 0, 10000, 10000);
    Play("32 agent=4 def=1 flags=1 maxSpeed=1e9 moveSpeed=1 boundingRadius=20 stopTime=2000000000 "
         "targetPoint=5000,5000 segmentPoint=5000,5000 position=11024,5000 velocity=1e9,0 pointTime=0");
    Play("30 time=1000");
    int16_t held = AgAgentGet(WORLD_SYNC, 4)->m_cellRect[0].x1;
    SetMap(0, 0, 20000, 10000);
    Play("30 time=100");
    EXPECT_GT(AgAgentGet(WORLD_SYNC, 4)->m_cellRect[0].x1, held);
}

} // namespace

} // namespace AgGridTestLocal

// The worlds, their cell grids and the agent API's answers about agents.
#include "Engine/Agent/AgLocal.h"
#include "Tests/Engine/Agent/AgentTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace AgWorldTestLocal {

namespace {

// Compares the four bounds. The tests write EXPECT_TRUE(a == b) because EXPECT_EQ compares inside
// gtest's own templates, where an operator declared in this namespace is not found.
bool operator==(const CellRectangle& a, const CellRectangle& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// Copies the ids in the order the array holds them, so a comparison with the result checks order
// and duplicates as well as membership.
std::vector<unsigned> Bits(const TArray<AgentId>& ids) {
    return std::vector<unsigned>(ids.begin(), ids.end());
}

class AgWorldTest : public ::testing::Test {
protected:
    // m_scope is a member, so its fresh context is already current here. The notes and counters
    // are globals that outlive a test, and the scope's destructor still removes agents after
    // TearDown; without the reset, the absolute counts asserted below would include an earlier
    // test's objects.
    void SetUp() override {
        AgentTestResetNotes();
        MapSeamSetWalkable(true);
        AgentTestSetUpWorld();
    }
    void TearDown() override { MapSeamReset(); }

    AgentTestScope m_scope;
};

// The map runs from 0 to 10000, so the world runs from -1024 to 11024. In cells of 2048 the low
// edge is -0.5, giving -1, and the high edge is 5.38, giving an upper bound of 6. That bound is
// exclusive: columns -1 to 5 are 7, and 7 x 7 makes the 49 cells of each link.
TEST_F(AgWorldTest, TheWorldIsTheMapGrownBy1024AndItsGridCoversItInCellsOf2048) {
    const float* dims = AgGetContext()->worldDims;
    EXPECT_EQ((std::vector<float>{dims[0], dims[1], dims[2], dims[3]}),
              (std::vector<float>{-1024, -1024, 11024, 11024}));
    for (const AgentWorld& world : AgGetContext()->world) {
        EXPECT_TRUE(world.grid.m_dims == (CellRectangle{-1, -1, 6, 6}));
        EXPECT_EQ(world.grid.cells[0].Count(), 49u);
        EXPECT_EQ(world.grid.cells[1].Count(), 49u);
    }
}

TEST_F(AgWorldTest, CellRectCoversTheDiscWithOneCellToSpare) {
    struct Case {
        float x, y, radius;
        CellRectangle expected;
    };
    // Upper bounds are exclusive. Radius 1200 around 3000 spans 1800 to 4200, or 0.88 to 2.05
    // cells, hence 0 to 3. In the last case y = 4096 lies exactly on the border between cells 1
    // and 2, so both are covered (1 to 3), while x = -100 lies inside cell -1 alone.
    const Case cases[] = {
        {3000, 3000, 100, {1, 1, 2, 2}},
        {3000, 3000, 1200, {0, 0, 3, 3}},
        {-100, 4096, 0, {-1, 1, 0, 3}},
    };
    for (const Case& c : cases) {
        CellRectangle rect = CellRect(c.x, c.y, c.radius);
        EXPECT_TRUE(rect == c.expected) << c.x << ", " << c.y << " radius " << c.radius << ": " << (int)rect.x0 << ", "
                                        << (int)rect.y0 << ", " << (int)rect.x1 << ", " << (int)rect.y1;
    }
}

TEST_F(AgWorldTest, MovesAndQueriesReachingOutsideTheGridCoverOnlyTheCellsInside) {
    AgCellGrid& grid = AgGetContext()->world[WORLD_SYNC].grid;
    // An empty rectangle says the agent is in no cell yet. CellGridMove takes it as the agent's
    // old place and writes the new one back, so each agent needs a rectangle of its own per link.
    CellRectangle a = {}, b = {};
    EXPECT_TRUE(CellGridMove(&grid, 0, 3, &a, CellRectangle{4, 4, 9, 9}));
    EXPECT_TRUE(a == (CellRectangle{4, 4, 6, 6})) << "the stored rectangle is the clamped one";
    EXPECT_FALSE(CellGridMove(&grid, 0, 3, &a, CellRectangle{4, 4, 7, 8})) << "the same cells after clamping";
    // Clamped to {-1, -1, 0, 0}, which is the single corner cell.
    EXPECT_TRUE(CellGridMove(&grid, 0, 70, &b, CellRectangle{-5, -5, 0, 0}));

    TArray<AgentId> result;
    CellGridQuery(&grid, &result, 0, CellRectangle{5, 5, 20, 20});
    EXPECT_EQ(Bits(result), std::vector<unsigned>{3});
    CellGridQuery(&grid, &result, 0, CellRectangle{-10, -10, 0, 0});
    EXPECT_EQ(Bits(result), std::vector<unsigned>{70});
    // Agent 3 lies in four cells and agent 70 in the lowest one, yet each id comes back once and
    // in ascending order, not in the order the cells are laid out.
    CellGridQuery(&grid, &result, 0, CellRectangle{-10, -10, 20, 20});
    EXPECT_EQ(Bits(result), (std::vector<unsigned>{3, 70}));
    CellGridQuery(&grid, &result, 1, CellRectangle{-10, -10, 20, 20});
    EXPECT_TRUE(Bits(result).empty()) << "the links are apart";
    // Wholly outside the grid: nothing is left after clamping, and the result of the query before
    // is cleared too.
    CellGridQuery(&grid, &result, 0, CellRectangle{-10, -10, -5, -5});
    EXPECT_TRUE(Bits(result).empty());
}

TEST_F(AgWorldTest, ACellHoldsItsAgentsIdsAndKeepsItsRoomWhenEmptied) {
    AgCellGrid& grid = AgGetContext()->world[WORLD_SYNC].grid;
    CellRectangle low = {}, high = {};
    // The higher id goes in first, so the {3, 100} expected below shows that a cell keeps its ids
    // sorted whatever the order of arrival.
    CellGridMove(&grid, 1, 100, &high, CellRectangle{0, 0, 1, 1});
    CellGridMove(&grid, 1, 3, &low, CellRectangle{0, 0, 1, 1});
    // The grid starts at cell -1, so cell (0, 0) is in row 1 and column 1 of the 7-wide array, at
    // index 8.
    const TArray<AgentId>& cell = grid.cells[1].Data()[1 * 7 + 1];
    EXPECT_EQ(Bits(cell), (std::vector<unsigned>{3, 100}));
    CellGridMove(&grid, 1, 100, &high, CellRectangle{3, 3, 4, 4});
    EXPECT_EQ(Bits(cell), std::vector<unsigned>{3});
    CellGridMove(&grid, 1, 3, &low, CellRectangle{3, 3, 4, 4});
    EXPECT_EQ(cell.Count(), 0u);
    // Measured once both agents have left the cell and their new cells have grown, so the move
    // back can add bytes only if the emptied cell had given up its room.
    const size_t bytes = CellGridBytes(&grid);
    CellGridMove(&grid, 1, 3, &low, CellRectangle{0, 0, 1, 1});
    EXPECT_EQ(CellGridBytes(&grid), bytes) << "the next agent in the cell allocates nothing";
}

TEST_F(AgWorldTest, AgentExistsAnswersOnlyForAgentsThatAreThere) {
    AgentTestAdd({.agent = 2});
    AgentTestAdd({.agent = 6});
    AgentTestRemove(6);
    struct Case {
        AgentId agent;
        int exists;
        const char* what;
    };
    // Agents 2 and 6 are added, so id 4 falls in a gap within the array and id 7 just past its
    // end.
    const Case cases[] = {
        {0, 0, "id 0"},
        {2, 1, "an agent"},
        {4, 0, "an empty slot"},
        {7, 0, "beyond the array"},
        {6, 0, "removed, not yet destroyed"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AgentExists(c.agent), c.exists) << c.what;
    EXPECT_NE(AgAgentFind(WORLD_ASYNC, 6), nullptr) << "agent 6 waits for its removal's delivery";
}

TEST_F(AgWorldTest, AgentGetInfoReadsTheServersCopy) {
    AgentTestAdd({.agent = 2, .def = QV_AGENTDEF_GADGET});
    // Both outputs start with values that are neither 0 nor null, so the checks after the failed
    // lookup prove that it clears them.
    uint32_t def = 99;
    void* user = &def;
    EXPECT_EQ(AgentGetInfo(12, &def, &user), 0);
    EXPECT_EQ(def, 0u);
    EXPECT_EQ(user, nullptr);
    EXPECT_EQ(AgentGetInfo(2, &def, &user), 1);
    EXPECT_EQ(def, QV_AGENTDEF_GADGET);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(((AgentTestObject*)user)->agent, 2u);
    EXPECT_EQ(((AgentTestObject*)user)->creationValue, 20u);
}

TEST_F(AgWorldTest, AgentRemoveAllWithFlushLeavesNoObject) {
    for (AgentId id : {1u, 5u, 9u})
        AgentTestAdd({.agent = id});
    // Gives agent 5 a motion under way, so that the removal also has pending movement work to
    // clear from the timer queues.
    AgentMoveTo(5, AgentTestPoint(3000, 1000), 1, 1, 0);
    AgentRemoveAll(true);
    EXPECT_EQ(g_agentObjectsDestroyed, 3u);
    for (const AgentWorld& world : AgGetContext()->world) {
        // The array may keep its slots; what counts is that none still points to an agent.
        for (CAgent* a : world.agentArray)
            EXPECT_EQ(a, nullptr);
        EXPECT_EQ(world.timerQueue.heap.Count(), 0u);
    }
    EXPECT_EQ(AgGetContext()->track.m_agentCount, 0u);
    EXPECT_TRUE(NotifyIsEmpty());
}

TEST_F(AgWorldTest, AgentRemoveAllWithoutFlushLeavesTheServersCopiesUntilTheNextDelivery) {
    AgentTestAdd({.agent = 4});
    AgentTestFrame(0);
    AgentRemoveAll(false);
    EXPECT_EQ(AgentExists(4), 0);
    uint32_t def;
    void* user;
    // The two answers differ until the delivery: AgentExists already denies the agent, while
    // AgentGetInfo still finds the server's copy and its object, which is deleted when the removal
    // is delivered.
    EXPECT_EQ(AgentGetInfo(4, &def, &user), 1);
    EXPECT_EQ(g_agentObjectsDestroyed, 0u);
    uint32_t before = AgGetContext()->world[WORLD_ASYNC].timerQueue.GetTime();
    AgentTestFrame(0);
    EXPECT_EQ(AgentGetInfo(4, &def, &user), 0);
    EXPECT_EQ(g_agentObjectsDestroyed, 1u);
    EXPECT_EQ(AgGetContext()->world[WORLD_ASYNC].timerQueue.GetTime(), before) << "an update by 0 keeps the clock";
}

TEST_F(AgWorldTest, AnUpdateByZeroFiresWhatIsDueAndDeliversWithoutMovingTheClock) {
    AgentTestFrame(1000);
    AgentTestAdd({.agent = 3});      // its addition waits for a delivery
    AgentRotateTo(3, 0.0f, 1.0f, 9); // already facing 0: the turn ends now
    EXPECT_TRUE(g_agentNotes.empty());
    AgentTestFrame(0);
    // The order matters: the addition is delivered before the end of the turn, whose value 9 is
    // the last argument given to AgentRotateTo.
    ASSERT_EQ(g_agentNotes.size(), 2u);
    EXPECT_EQ(AgentTestNoteText(g_agentNotes[0]), "notify 0 agent 3 other 0 value 0");
    EXPECT_EQ(AgentTestNoteText(g_agentNotes[1]), "notify 7 agent 3 other 0 value 9");
    EXPECT_EQ(AgGetContext()->world[WORLD_ASYNC].timerQueue.GetTime(), 1000u);
}

TEST_F(AgWorldTest, ResyncCopiesTheServersMotionIntoThePredictedWorld) {
    AgentTestAdd({.agent = 7});
    CAgent* server = AgAgentGet(WORLD_SYNC, 7);
    server->MoveTo(AgentTestPoint(2000, 1000), 0, -1); // the server moves it 1000 units at 500
    server->RotateTo(1.0f, 1.0f);                      // refused while moving: no turn flag
    AgentResyncAll();
    CAgent* predicted = AgAgentGet(WORLD_ASYNC, 7);
    EXPECT_TRUE(predicted->IsMoving());
    EXPECT_EQ(predicted->m_targetPoint.x, 2000.0f);
    EXPECT_EQ(predicted->m_velocity[0], 500.0f);
    // Stop times are absolute and comparable here because both clocks still stand at 0.
    EXPECT_EQ(predicted->m_timeStopMovement, server->m_timeStopMovement);
    // 1000 units at 500 a second take 2000 ms, so the predicted copy has just arrived.
    AgentTestFrame(2000);
    MapPoint p;
    EXPECT_EQ(AgentGetPosition(&p, 7)->x, 2000.0f);

    // The server's copy turned and stopped turning on its own clock: the predicted copy
    // takes the angle where that turn ended.
    server->ArriveAt(server->PositionOrSegmentEnd(server->Now()));
    server->RotateTo(1.5f, 1.0f);
    AgentResyncAll();
    EXPECT_FALSE(predicted->IsRotating());
    EXPECT_NEAR(predicted->m_facingAngle, 1.5f, 1e-6);
    EXPECT_EQ(predicted->m_point.x, 1000.0f) << "the server's copy stands at its start, its clock never moved";
}

TEST_F(AgWorldTest, TheConnectionIsKeptForTheRateMessages) {
    // The scope's address serves merely as a distinct non-null pointer to compare; it is cleared
    // again before the scope goes.
    MsgConn* connection = (MsgConn*)&m_scope;
    AgentSetConnection(connection);
    EXPECT_EQ(AgentTestGetConnection(), connection);
    AgentSetConnection(nullptr);
    EXPECT_EQ(AgentTestGetConnection(), nullptr);
}

} // namespace

} // namespace AgWorldTestLocal

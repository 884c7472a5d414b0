// The character objects on a fake agent world: the factory and the notifications, the
// controlled character's walking, moving along found paths and turning, its timers on
// the agent clock, and the turn messages it sends (recorded before they reach a
// connection). The map's path search is scripted per test.
#include "Tests/Game/Char/CharCliTestSupport.h"

#include "Engine/Text/TextLocal.h"

#include <cmath>
#include <functional>
#include <limits>

namespace {

constexpr uint32_t kObjPlayer = CHAR_CLASS_PLAYER_BASE;
constexpr uint32_t kObjNpc = CHAR_CLASS_MONSTER_BASE;
// An infinite coordinate means "no point" in the paths and in the last sent position, and "no
// angle" in a turn message.
constexpr float kObjInf = std::numeric_limits<float>::infinity();
constexpr AgentId kObjSelf = 10;

struct ObjTurn {
    float angle, factor;
};

// These sit at file scope because the free functions below, which are handed over as hooks, have
// no fixture to reach. SetUp empties them, so a test starts with no path and no recorded turn.
std::vector<MapPoint> s_objPath;  // what the scripted search finds
uint32_t s_objReported;      // a count the search reports (0: the points it wrote)
std::vector<ObjTurn> s_objTurns;     // message 63 as sent

// Stands in for the map's path search and ignores both end points. It writes at most maxCount
// points, but s_objReported can make it claim more: with 12 set and nine asked for, nine are
// written and 12 reported, and the caller has to limit the count itself.
void ObjScriptedFindPath(const MapPoint&, const MapPoint&, float, uint32_t maxCount, uint32_t* count, MapPoint* points) {
    uint32_t n = 0;
    for (; n < s_objPath.size() && n < maxCount; ++n)
        points[n] = s_objPath[n];
    *count = s_objReported ? s_objReported : n;
}

// Accepts a single message shape: 12 bytes holding the id 63, the angle and the factor. Copying
// through memcpy avoids reading floats through a pointer to another type. A failed ASSERT leaves
// this function and marks the test as failed, but the test body goes on.
void ObjRecordSend(uint32_t bytes, const void* record) {
    uint32_t words[3];
    ASSERT_EQ(bytes, 12u);
    memcpy(words, record, 12);
    ASSERT_EQ(words[0], 63u);
    ObjTurn turn;
    memcpy(&turn.angle, &words[1], 4);
    memcpy(&turn.factor, &words[2], 4);
    s_objTurns.push_back(turn);
}

// Gives each test a character object driven by hand. AddChar makes the agent, Notify hands the
// object a notification directly, and Advance runs the clocks that fire its timers and move its
// agent. What comes out is seen in three places: the recorded interface messages, the recorded
// turns, and the agent in the predicted world.
class CharObjectTest : public CharCliTest {
protected:
    void SetUp() override {
        CharCliTest::SetUp();
        // A fatal failure in the base SetUp merely returns from it, so this check keeps the set-up
        // from going on with a half-made fixture.
        if (HasFatalFailure())
            return;
        // The old recorder has to go first. The assignment alone would build the new one while the
        // old one still lived and destroy the old one after it, so the two would overlap.
        m_recorder.reset();
        m_recorder = std::make_unique<UiMsgRecorder>(std::initializer_list<UiMsgShape>{
            {UI_MSG_CHAR_CONTROL_LOST, 0},
            {UI_MSG_CHAR_CONTROL_GAINED, 0},
            {UI_MSG_CHAR_STOPPED, 0},
            {UI_MSG_CHAR_PROFESSION_BITS, 2},
            {UI_MSG_CHAR_PROFESSIONS, 3},
            {AV_MSG_CHAR_CREATED, 1},
            {AV_MSG_CHAR_DESTROYED, 1},
            {AV_MSG_CONTROLLED_AGENT, 1},
        });
        s_objPath.clear();
        s_objReported = 0;
        s_objTurns.clear();
        CharCliSetSendObserver(ObjRecordSend);
        MapSeamPathQueries queries = {};
        queries.findPath = ObjScriptedFindPath;
        MapSeamSetPathQueries(&queries);
    }
    void TearDown() override {
        // The scripted search is taken out before the base fixture shuts down, so that nothing run
        // there can call it.
        MapSeamSetPathQueries(nullptr);
        CharCliTest::TearDown();
    }

    // A character agent in both worlds made by the server's add message: its creation
    // value is the class; the create notification is delivered.
    static CCharCliChar* AddChar(AgentId agent, uint32_t classId, float x = 1000, float y = 1000, uint32_t token = 0) {
        // The agent is needed in both worlds, because the object's timers run on the server's
        // clock and its movement on the predicted one. Each copy takes the point time from its own
        // world's clock, as the two need not agree.
        for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC}) {
            AgentCreateInfo info;
            info.agent = agent;
            info.creationValue = classId;
            info.def = QV_AGENTDEF_CHAR;
            info.position = AgentTestPoint(x, y);
            info.facing[0] = 1;
            info.facingMode = 1;
            info.maxSpeed = 500;
            info.moveSpeed = 1;
            info.boundingRadius = 20;
            info.teamRadius = 10;
            info.teamToken = token;
            info.movement.pointTime = AgGetContext()->world[world].timerQueue.GetTime();
            AgAgentCreate(world, info);
        }
        // A frame of 0 ms delivers the create notification without moving the clock. The object is
        // made by that notification, so the lookup below has to come after it.
        AgentTestFrame(0);
        return CharCliCharGet(agent);
    }
    // Calls the handler at once, without a queue or a frame. The meaning of value depends on the
    // type: for AGENT_NOTIFY_EVENT 1 gives control and 2 takes it away, and for
    // AGENT_NOTIFY_MOVE_FINISHED it is the sequence number of the move order.
    static void Notify(CCharCliChar* object, uint32_t type, uint32_t value) {
        AgentNotifyRecord record = {type, object->m_agent, QV_AGENTDEF_CHAR, object, 0, 0, nullptr, value};
        CCharCliChar::OnNotify(&record);
    }
    // Player 1's character (agent 10) standing at (1000, 1000) facing +x, controlled,
    // with turning toward its facing enabled.
    static CCharCliChar* Controlled(uint32_t appearance = 0) {
        // The player's record goes in before the agent exists, so the control event finds a player
        // who is already tied to agent 10.
        CharCliPlayerInfo(1, kObjSelf, appearance, 0, 0, u"Me");
        CCharCliChar* object = AddChar(kObjSelf, kObjPlayer + 1);
        Notify(object, AGENT_NOTIFY_EVENT, 1);
        object->EnableTurn(true);
        return object;
    }
    // Both clocks run on: the server's (the objects' timers) and the predicted one (the
    // movement), 10 ms at a time.
    static void Advance(uint32_t ms) {
        while (ms) {
            // Steps of at most 10 ms, so 25 ms run as 10, 10 and 5. With one large step a timer
            // that arms another would do so too late for the second to come due at its own time.
            // The server's clock moves first in each step.
            const uint32_t step = ms < 10 ? ms : 10;
            AgTimerAdvance(&AgGetContext()->world[WORLD_SYNC].timerQueue, step);
            AgentTestFrame(step);
            ms -= step;
        }
    }
    static CAgent* Async(AgentId agent) { return AgAgentFind(WORLD_ASYNC, agent); }
    static MapPoint Pt(float x, float y) { return MapPoint{x, y, 0, 0}; }
    // A path slot is empty only when both coordinates are infinite.
    static bool Holds(const MapPoint& p) { return p.x != kObjInf || p.y != kObjInf; }
    static std::vector<uint32_t> Ids(const std::vector<UiMsgRecord>& messages) {
        std::vector<uint32_t> ids;
        for (const UiMsgRecord& m : messages)
            ids.push_back(m.id);
        return ids;
    }
};

// ---- the factory and the notifications ------------------------------------------------------

TEST_F(CharObjectTest, ObjectsStartAtRestWithTheStatusTheirPoolRecordHolds) {
    // The status is stored before the object exists, so the object can have it only from the pool
    // record it reads at its creation. Agent 13 gets no such record and starts with 0.
    CharCliPoolSetStatus(12, CHAR_STATUS_NO_PATH);
    MissionStandInTable table = {};
    table.map = 1;
    MissionStandInSet(table);
    const uint32_t words[5] = {0, 0, 0, 0, 0x10 | 0x20 | 0x1000};
    CharCliNpcClassSet(3, words, 0, 1, nullptr);
    CharCliDisplayAdd(12, 0, kObjNpc + 3);
    CCharCliChar* npc = AddChar(12, kObjNpc + 3);
    CCharCliChar* player = AddChar(13, kObjPlayer + 4);
    ASSERT_TRUE(npc && player);
    EXPECT_EQ(npc->m_status, CHAR_STATUS_NO_PATH);
    EXPECT_EQ(player->m_status, 0u) << "no pool record, no status";
    EXPECT_EQ(npc->m_flags, 0x8u | 0x10u | 0x20u | 0x40u) << "class flags 0x10, 0x20, 0x1000 and the display record";
    EXPECT_EQ(player->m_heldItemType, 46u);
    EXPECT_EQ(player->m_walkKind, 1u);
    EXPECT_EQ(player->m_pathFlags, 1u);
    EXPECT_EQ(player->m_speedFactor, 1.0f);
    EXPECT_EQ(player->m_moveSequence, 0u);
    for (const MapPoint& p : player->m_path)
        EXPECT_FALSE(Holds(p));
    EXPECT_EQ(Ctx()->charObjectList, npc);
    EXPECT_EQ(npc->m_next, player) << "objects are linked at the tail";
    EXPECT_EQ(Ctx()->playerControlledChar, nullptr);
    EXPECT_EQ(Ids(Messages()), (std::vector<uint32_t>{AV_MSG_CHAR_CREATED, AV_MSG_CHAR_CREATED}));
}

TEST_F(CharObjectTest, ServerDataTheReplicaDoesNotKnowIsLoggedAndTheObjectGoesOn) {
    // An NPC class beyond the array: the view is made without class flags.
    CCharCliChar* npc = AddChar(12, kObjNpc + 900);
    ASSERT_TRUE(npc);
    EXPECT_TRUE(Logged("npcClassIndex < npcClassArray.Count()"));
    EXPECT_EQ(npc->m_flags, 0u);
    // The controlled character on another team: logged, control still taken.
    CharCliSetTeamToken(5);
    // No control event follows here. The class kObjPlayer + 1 belongs to player 1, and naming that
    // player as the controlled one beforehand is enough for the object to take control while it is
    // created.
    Ctx()->controlledPlayerId = 1;
    CCharCliChar* self = AddChar(kObjSelf, kObjPlayer + 1, 1000, 1000, 6);
    EXPECT_TRUE(Logged("context->playerTeamToken == AgentGetTeamToken(m_agent)"));
    EXPECT_EQ(Ctx()->playerControlledChar, self);
    EXPECT_TRUE(self->m_flags & CCharCliChar::FLAG_CONTROLLED);
    // A class of no known base, and control handed to an NPC.
    AddChar(14, 0x10000001);
    EXPECT_TRUE(Logged("baseClass == CHAR_CLASS_PLAYER_BASE"));
    // The NPC refuses the event, so control must still lie with the earlier character afterwards.
    Notify(npc, AGENT_NOTIFY_EVENT, 1);
    EXPECT_TRUE(Logged("IsPlayer()"));
    EXPECT_EQ(Ctx()->playerControlledChar, self);
    EXPECT_EQ(Ids(Messages()), (std::vector<uint32_t>{AV_MSG_CHAR_CREATED, AV_MSG_CHAR_CREATED}))
        << "no view for a class of no base, and no control message";
}

TEST_F(CharObjectTest, ControlLostThenGainedBroadcastsInThatOrderAndSetsTheTextSex) {
    CCharCliChar* self = Controlled(CharCliAppearanceEncode(6, 1));
    ArrayAdd(&Ctx()->questLogSortArray, CharCliQuestLogEntry{1, StrDup(u"quest"), 0});
    Ctx()->lastSentPos = CharCliMapPoint{1, 2, 0, 0};
    // Cleared first, so that the 1 found below must have come from the appearance word.
    TextGetContext()->m_playerSex = 0;
    Messages().clear();
    // Losing control also drops what belonged to the controlled character: the sorted quest log is
    // emptied and the last sent position goes back to infinity, so no stale position is left to
    // compare with.
    Notify(self, AGENT_NOTIFY_EVENT, 2);
    EXPECT_EQ(TextGetContext()->m_playerSex, 1u) << "field 6 of the player's appearance word";
    EXPECT_EQ(Ctx()->questLogSortArray.Count(), 0u);
    EXPECT_EQ(Ctx()->lastSentPos.x, kObjInf);
    EXPECT_EQ(Ctx()->playerControlledChar, nullptr);
    Notify(self, AGENT_NOTIFY_EVENT, 1);
    EXPECT_EQ(Ctx()->playerControlledChar, self);
    EXPECT_EQ(Ctx()->controlledPlayerId, 1u);
    // The gain is told twice, once with the player's number 1 and once with the agent's number 10,
    // and the loss comes before both.
    const std::vector<UiMsgRecord> expected = {
        {UI_MSG_CHAR_CONTROL_LOST, {0}},
        {UI_MSG_CHAR_CONTROL_GAINED, {1}},
        {AV_MSG_CONTROLLED_AGENT, {kObjSelf}},
    };
    EXPECT_EQ(Messages(), expected);
}

// The context holds a plain pointer to the controlled object, which would dangle after the delete.
// The only message expected is the one for the destroyed character: unlike the control event 2,
// this way out does not announce a loss of control.
TEST_F(CharObjectTest, DestroyingTheControlledObjectForgetsItBeforeTheDelete) {
    Controlled();
    Ctx()->lastSentPos = CharCliMapPoint{1, 2, 0, 0};
    Messages().clear();
    AgentTestRemove(kObjSelf);
    AgentTestFrame(0);
    EXPECT_EQ(Ctx()->playerControlledChar, nullptr);
    EXPECT_EQ(Ctx()->lastSentPos.x, kObjInf);
    EXPECT_EQ(Ctx()->lastSentPos.y, kObjInf);
    EXPECT_EQ(CharCliCharGet(kObjSelf), nullptr);
    EXPECT_EQ(Ctx()->charObjectList, nullptr);
    EXPECT_EQ(Messages(), (std::vector<UiMsgRecord>{{AV_MSG_CHAR_DESTROYED, {kObjSelf}}}));
}

TEST_F(CharObjectTest, RemovedNpcsFreeTheirRecordUnlessTheDisplayOrTheOutpostKeepsIt) {
    struct Case {
        const char* name;
        uint32_t map, npcFlags;
        bool displayed, kept;
    } cases[] = {
        {"plain", 1, 0, false, false},
        {"displayed", 1, 0, true, true},
        {"flag 0x10 in an outpost", 0, 0x10, false, true},
        {"flag 0x10 on a game map", 1, 0x10, false, false},
    };
    // Each case takes the next agent number, so a record kept by one case cannot be mistaken for
    // that of the next.
    AgentId agent = 20;
    for (const Case& c : cases) {
        MissionStandInTable table = {};
        table.map = c.map;
        MissionStandInSet(table);
        const uint32_t words[5] = {0, 0, 0, 0, c.npcFlags};
        CharCliNpcClassSet(2, words, 0, 1, nullptr);
        if (c.displayed)
            CharCliDisplayAdd(agent, 0, kObjNpc + 2);
        AddChar(agent, kObjNpc + 2);
        CharCliAgentSetName(agent, u"Name");
        AgentTestRemove(agent);
        AgentTestFrame(0);
        // Freeing a record does not shorten the array. The slot stays and its name becomes null,
        // so the index has to be valid before the slot is read.
        ASSERT_LT(agent, Ctx()->agentCharArray.Count());
        EXPECT_EQ(Ctx()->agentCharArray.Data()[agent].name != nullptr, c.kept) << c.name;
        ++agent;
    }
}

// ---- moving to a clicked point ------------------------------------------------------------

TEST_F(CharObjectTest, AClickWithinOneTurnsTheCharacterButGivesNoMoveOrder) {
    CCharCliChar* self = Controlled();
    s_objPath = {Pt(1000, 1000.8f)};
    // The answer 1 means that the click was accepted, not that the character moves. The point lies
    // 0.8 away, so the move sequence stays 0 and only the facing changes to (0, 1); the turn
    // message follows from the timer 250 ms later.
    EXPECT_EQ(self->MoveToPoint(Pt(1000, 1000.8f)), 1u);
    EXPECT_EQ(self->m_moveSequence, 0u);
    EXPECT_FLOAT_EQ(self->m_facing[0], 0.0f);
    EXPECT_FLOAT_EQ(self->m_facing[1], 1.0f);
    EXPECT_EQ(Ctx()->lastSentPos.x, kObjInf);
    Advance(250);
    ASSERT_EQ(s_objTurns.size(), 1u) << "the turn check turns it toward the point";
    EXPECT_FLOAT_EQ(s_objTurns[0].angle, std::atan2(1.0f, 0.0f));
    EXPECT_EQ(s_objTurns[0].factor, 1.0f);
    float velocity[2];
    AgentGetVelocity(velocity, kObjSelf);
    EXPECT_EQ(velocity[0], 0.0f);
    EXPECT_EQ(velocity[1], 0.0f);
}

TEST_F(CharObjectTest, AFoundPathIsCutToNineAndFollowedPointByPoint) {
    CCharCliChar* self = Controlled();
    for (int i = 1; i <= 12; ++i)
        s_objPath.push_back(Pt(1000.0f + 100.0f * i, 1000));
    // The scripted search writes just the nine points it was asked for, so a caller that trusted
    // the 12 would read points that were never set.
    s_objReported = 12; // more than asked for counts as the nine asked for
    ASSERT_EQ(self->MoveToPoint(Pt(2200, 1000)), 1u);
    EXPECT_EQ(self->m_moveSequence, 1u);
    EXPECT_EQ(self->m_pathFlags, 1u);
    EXPECT_EQ(Async(kObjSelf)->m_targetPoint.x, 1100.0f) << "the first point is the move target";
    // Of the nine points the first has become the move target, and the other eight, 1200 to 1900,
    // fill the path. The points from 2000 on are lost.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(self->m_path[i].x, 1200.0f + 100.0f * i) << i;
    // The agent reaches each point in 200 ms; the finish notification carries the
    // sequence and the next point becomes the target.
    Advance(210);
    EXPECT_EQ(self->m_moveSequence, 2u);
    EXPECT_EQ(Async(kObjSelf)->m_targetPoint.x, 1200.0f);
    EXPECT_EQ(self->m_path[0].x, 1300.0f);
    EXPECT_FALSE(Holds(self->m_path[7]));
    // A finish of another order ends the path and looks at the facing again.
    Notify(self, AGENT_NOTIFY_MOVE_FINISHED, 99);
    EXPECT_EQ(self->m_moveSequence, 0u);
    EXPECT_FALSE(Holds(self->m_path[0]));
    EXPECT_TRUE(self->m_timerBits & CCharCliChar::TIMER_TURN);
}

TEST_F(CharObjectTest, PathsThatGiveNothingUsableAreRefusedAndChangeNothing) {
    struct Case {
        const char* name;
        std::vector<MapPoint> path;
    } cases[] = {
        {"no path", {}},
        {"only points within 1.0", {Pt(1000.5f, 1000), Pt(1000, 1000.9f)}},
    };
    CCharCliChar* self = Controlled();
    for (const Case& c : cases) {
        s_objPath = c.path;
        // A mark that neither a click nor a walk may touch: a refused order has to leave the old
        // path in place, so the new points must be judged before they are stored.
        self->m_path[0] = Pt(5, 5);
        EXPECT_EQ(self->MoveToPoint(Pt(3000, 1000)), 0u) << c.name;
        const float direction[2] = {1, 0};
        EXPECT_EQ(self->Walk(Pt(1000, 1000), direction, Pt(3000, 1000), 1), 0u) << c.name;
        EXPECT_EQ(self->m_path[0].x, 5.0f) << c.name;
        EXPECT_EQ(self->m_moveSequence, 0u) << c.name;
    }
    // Leading points within 1.0 are dropped; the next one is the target.
    s_objPath = {Pt(1000.5f, 1000), Pt(1500, 1000)};
    EXPECT_EQ(self->MoveToPoint(Pt(1500, 1000)), 1u);
    EXPECT_EQ(Async(kObjSelf)->m_targetPoint.x, 1500.0f);
}

// ---- walking by keys ---------------------------------------------------------------------

TEST_F(CharObjectTest, TheKeyMovementStopsWhereItStandsAndOnlyAPathCountsAsPathing) {
    CCharCliChar* self = Controlled();
    EXPECT_FALSE(CharCliControlledIsPathing()) << "standing";
    s_objPath = {Pt(1100, 1000)};
    const float east[2] = {1, 0};
    // Walking by keys leaves m_pathFlags at 0 while a click sets it to 1, which is how two orders
    // with a path can give different answers here.
    ASSERT_EQ(self->Walk(Pt(1000, 1000), east, Pt(1100, 1000), 1), 1u);
    EXPECT_FALSE(CharCliControlledIsPathing()) << "walking by keys";
    Advance(50);
    float velocity[2];
    AgentGetVelocity(velocity, kObjSelf);
    EXPECT_GT(velocity[0], 0.0f);
    CharCliStop();
    Advance(50);
    AgentGetVelocity(velocity, kObjSelf);
    EXPECT_EQ(velocity[0], 0.0f);
    EXPECT_EQ(velocity[1], 0.0f);

    s_objPath = {Pt(1100, 1000), Pt(1200, 1000)};
    ASSERT_EQ(self->MoveToPoint(Pt(1200, 1000)), 1u);
    EXPECT_TRUE(CharCliControlledIsPathing());
    Notify(self, AGENT_NOTIFY_MOVE_FINISHED, 99); // another order's finish ends the path
    EXPECT_FALSE(CharCliControlledIsPathing());
}

TEST_F(CharObjectTest, WalkSpeedFollowsTheKindAndTheBendOfThePath) {
    // The factor of the kind is multiplied by one for the angle between the wanted direction and
    // the first stretch of the path, the cosine plus 0.01. Straight ahead that would be 1.01, but
    // the speed stays 1.0. For (0.6, 0.8) against (1, 0) it is 0.6 + 0.01 = 0.61. At 90 degrees
    // the result is 0.33 and not 0.01, so the character still makes way.
    struct Case {
        uint32_t kind;
        float direction[2];
        MapPoint first;
        float speed;
    } cases[] = {
        {1, {1, 0}, Pt(1100, 1000), 1.0f},           {3, {1, 0}, Pt(1100, 1000), 1.0f},
        {4, {1, 0}, Pt(1100, 1000), 0.66f},          {6, {1, 0}, Pt(1100, 1000), 0.66f},
        {7, {1, 0}, Pt(1100, 1000), 0.75f},          {8, {1, 0}, Pt(1100, 1000), 0.75f},
        {9, {1, 0}, Pt(1100, 1000), 0.75f},          // an unknown kind keeps the factor
        {4, {-1, 0}, Pt(1000, 1100), 0.66f * 0.33f}, // backward, the path bending 90 degrees
        {1, {0.6f, 0.8f}, Pt(1100, 1000), 0.61f},    // cos 53 degrees + 0.01
    };
    CCharCliChar* self = Controlled();
    // The cases run on one object and in this order on purpose: the unknown kind 9 shows 0.75
    // because kind 8 left that factor behind.
    for (const Case& c : cases) {
        s_objPath = {c.first};
        ASSERT_EQ(self->Walk(Pt(1000, 1000), c.direction, c.first, c.kind), 1u) << c.kind;
        EXPECT_FLOAT_EQ(Async(kObjSelf)->m_moveSpeed, c.speed) << c.kind;
        EXPECT_EQ(self->m_pathFlags, 0u);
        EXPECT_EQ(Ctx()->lastSentPos.x, kObjInf);
    }
}

TEST_F(CharObjectTest, ASmallChangeOfDirectionWithTheSameKindSetsNoNewFacing) {
    CCharCliChar* self = Controlled();
    s_objPath = {Pt(1000, 1100)};
    const float first[2] = {0, 1};
    ASSERT_EQ(self->Walk(Pt(1000, 1000), first, Pt(1000, 1100), 2), 1u);
    EXPECT_EQ(Async(kObjSelf)->m_facingMode, 0u) << "the move order's facing mode is 0";
    // The squared change of direction is compared with a limit that lies between 0.0001 and
    // 0.0004. The first case is not stored, so the second is still measured against (0, 1): 0.02
    // squared is 0.0004. The third repeats the second's direction, so the new kind alone makes the
    // difference.
    struct Case {
        float direction[2];
        uint32_t kind;
        bool newFacing;
    } cases[] = {
        {{0.01f, 1}, 2, false},   // 0.0001 squared
        {{0.0f, 0.98f}, 2, true}, // 0.0004 squared
        {{0.0f, 0.98f}, 3, true}, // another kind
    };
    for (const Case& c : cases) {
        // The stored direction and kind are noted before the call, because a Walk below the limit
        // leaves both as they were; that is how the test tells whether a new facing was set.
        const float before[2] = {self->m_walkDirection[0], self->m_walkDirection[1]};
        const uint32_t kindBefore = self->m_walkKind;
        ASSERT_EQ(self->Walk(Pt(1000, 1000), c.direction, Pt(1000, 1100), c.kind), 1u);
        const bool changed = self->m_walkDirection[0] != before[0] || self->m_walkDirection[1] != before[1] ||
                             self->m_walkKind != kindBefore;
        EXPECT_EQ(changed, c.newFacing) << c.direction[0] << " " << c.direction[1] << " " << c.kind;
    }
}

TEST_F(CharObjectTest, ACharacterThatMayNotWalkOnlyGivesUpControl) {
    CCharCliChar* self = Controlled();
    s_objPath = {Pt(1100, 1000)};
    const float direction[2] = {1, 0};
    self->SetStatus(CHAR_STATUS_NO_PATH);
    // A character with this status answers 1 to both orders although it does not move. The move
    // sequence, which stays 0, is what shows that no order went out.
    EXPECT_EQ(self->Walk(Pt(1000, 1000), direction, Pt(1100, 1000), 1), 1u);
    EXPECT_EQ(self->m_moveSequence, 0u);
    EXPECT_EQ(self->MoveToPoint(Pt(1100, 1000)), 1u);
    EXPECT_EQ(self->m_moveSequence, 0u);
}

// ---- turning -------------------------------------------------------------------------------

TEST_F(CharObjectTest, TheTurnCheckTurnsOnlyAStandingLivingCharacterFarEnough) {
    // The character first faces +x, so (0, 1) asks for a turn of 90 degrees and the second case
    // for one of 5 degrees, too little to act on. A moving character is the one case in which the
    // timer is armed again; in the others the check ends with this look.
    struct Case {
        const char* name;
        std::function<void(CCharCliChar*)> setUp;
        float facing[2];
        size_t turns;
        bool rescheduled;
    } cases[] = {
        {"90 degrees", [](CCharCliChar*) {}, {0, 1}, 1, false},
        {"5 degrees", [](CCharCliChar*) {}, {0.9961947f, 0.0871557f}, 0, false},
        {"dead", [](CCharCliChar* o) { o->SetStatus(CHAR_STATUS_DEAD); }, {0, 1}, 0, false},
        {"moving",
         [](CCharCliChar* o) {
             s_objPath = {Pt(3000, 1000)};
             o->MoveToPoint(Pt(3000, 1000));
             o->m_pathFlags = 0; // the velocity watch leaves the facing alone
         },
         {0, 1},
         0,
         true},
        {"turning suspended", [](CCharCliChar* o) { o->OnAgentEvent(8, 0, 1); }, {0, 1}, 0, false},
    };
    for (const Case& c : cases) {
        CCharCliChar* self = Controlled();
        c.setUp(self);
        s_objTurns.clear(); // dying stops explicit turning, which announces its own turn
        self->SetFacing(c.facing);
        // The time is read after the facing is set and before the clock moves, since the due time
        // below is measured from it.
        const uint32_t start = AgentGetTimeMs();
        Advance(250);
        EXPECT_EQ(s_objTurns.size(), c.turns) << c.name;
        if (c.turns) {
            // The angle is pi / 2, the direction of (0, 1). The rate of 2.0943952 radians a second
            // is 120 degrees a second, the full turning speed at factor 1.
            EXPECT_FLOAT_EQ(s_objTurns[0].angle, 1.5707964f) << c.name;
            EXPECT_EQ(s_objTurns[0].factor, 1.0f) << c.name;
            EXPECT_FLOAT_EQ(Async(kObjSelf)->m_rotationRate, 2.0943952f) << c.name;
            Advance(1000);
            EXPECT_EQ(s_objTurns.size(), 1u) << "sent once: " << c.name;
        }
        EXPECT_EQ((self->m_timerBits & CCharCliChar::TIMER_TURN) != 0, c.rescheduled) << c.name;
        if (c.rescheduled) {
            // The first look came due at 250 ms, found the character moving and asked for another
            // 250 ms later, which makes 500 from the start.
            EXPECT_EQ(self->m_due[0] - start, 500u) << "looks again 250 ms later: " << c.name;
        }
        // The next case makes agent 10 anew, so the old one has to be gone from both worlds first.
        AgentRemoveAll(true);
    }
}

TEST_F(CharObjectTest, ExplicitRotationAnnouncesEachNewTurnOnce) {
    CCharCliChar* self = Controlled();
    // An explicit turn has no angle to stop at, so the message carries infinity, and the factor
    // scales the full rate. The first Rotate(0.0f) ends the turn and is sent with the factor 1.0;
    // the second changes nothing and is not sent, hence two messages for three calls.
    self->Rotate(0.5f);
    EXPECT_FLOAT_EQ(Async(kObjSelf)->m_rotationRate, 0.5f * 2.0943952f);
    self->Rotate(0.0f);
    self->Rotate(0.0f);
    ASSERT_EQ(s_objTurns.size(), 2u);
    EXPECT_EQ(s_objTurns[0].angle, kObjInf);
    EXPECT_EQ(s_objTurns[0].factor, 0.5f);
    EXPECT_EQ(s_objTurns[1].factor, 1.0f);
    EXPECT_EQ(self->m_rotationRate, 0.0f);
    self->m_flags |= CCharCliChar::FLAG_NEVER_TURNS;
    self->Rotate(-1.0f);
    EXPECT_EQ(s_objTurns.size(), 2u) << "a character that never turns by itself is not turned";
    EXPECT_EQ(self->m_rotationRate, 0.0f);
}

TEST_F(CharObjectTest, StatusChangesStopTheCharacter) {
    // Both states stop the movement, but an explicit rotation ends with death alone: a character
    // without a path may still turn on the spot.
    struct Case {
        uint32_t status;
        bool stopsRotation;
    } cases[] = {{CHAR_STATUS_DEAD, true}, {CHAR_STATUS_NO_PATH, false}};
    for (const Case& c : cases) {
        CCharCliChar* self = Controlled();
        s_objPath = {Pt(3000, 1000)};
        ASSERT_EQ(self->MoveToPoint(Pt(3000, 1000)), 1u);
        self->Rotate(1.0f);
        Advance(20);
        self->SetStatus(c.status);
        float velocity[2];
        AgentGetVelocity(velocity, kObjSelf);
        EXPECT_EQ(velocity[0], 0.0f) << c.status;
        EXPECT_EQ(self->m_rotationRate == 0.0f, c.stopsRotation) << c.status;
        EXPECT_EQ(self->m_status, c.status);
        AgentRemoveAll(true);
    }
    // Back to life: the facing is looked at again.
    CCharCliChar* self = Controlled();
    // Without this wait the turn timer armed earlier could still be pending, and the check for a
    // cleared bit below would fail for a reason that has nothing to do with the status.
    Advance(250); // the first look at the facing is over
    self->SetStatus(CHAR_STATUS_DEAD);
    const float up[2] = {0, 1};
    // A new facing arms no timer while the character is dead, but it is kept. Setting the status
    // back to 0 then arms the timer that acts on it.
    self->SetFacing(up);
    EXPECT_FALSE(self->m_timerBits & CCharCliChar::TIMER_TURN);
    self->SetStatus(0);
    EXPECT_TRUE(self->m_timerBits & CCharCliChar::TIMER_TURN);
}

TEST_F(CharObjectTest, StopMovingTellsTheInterfaceOnlyForTheControlledCharacter) {
    CCharCliChar* self = Controlled();
    CCharCliChar* other = AddChar(11, kObjPlayer + 2, 2000, 2000);
    Messages().clear();
    // The other player's character stops without a message, since the interface follows the
    // controlled one alone.
    other->StopMoving();
    EXPECT_TRUE(Messages().empty());
    self->m_path[0] = Pt(1, 1);
    self->StopMoving();
    EXPECT_FALSE(Holds(self->m_path[0]));
    EXPECT_EQ(Messages(), (std::vector<UiMsgRecord>{{UI_MSG_CHAR_STOPPED, {0}}}));
    EXPECT_TRUE(self->m_timerBits & CCharCliChar::TIMER_VELOCITY);
}

TEST_F(CharObjectTest, FacingAnotherAgentTurnsTowardItUnlessItCannot) {
    struct Case {
        const char* name;
        float x, y;
        bool neverTurns;
        bool exists;
        bool turns;
    } cases[] = {
        {"above", 1000, 1100, false, true, true},
        {"same position", 1000, 1000, false, true, false},
        {"never turns", 1000, 1100, true, true, false},
        {"no such agent", 1000, 1100, false, false, false},
    };
    for (const Case& c : cases) {
        // An NPC that is not under control serves here: unlike Rotate, facing an agent does not
        // demand the controlled character.
        CCharCliChar* self = AddChar(kObjSelf, kObjNpc + 1);
        if (c.exists)
            AddChar(11, kObjNpc + 1, c.x, c.y);
        if (c.neverTurns)
            self->m_flags |= CCharCliChar::FLAG_NEVER_TURNS;
        CharCliFaceAgent(self, 11);
        EXPECT_EQ(Async(kObjSelf)->m_rotationRate != 0.0f, c.turns) << c.name;
        if (c.turns) {
            // The turn runs at the full rate and, unlike an explicit rotation, has an angle to end
            // at: pi / 2, since the other agent stands 100 units away along +y.
            EXPECT_FLOAT_EQ(Async(kObjSelf)->m_rotationRate, 2.0943952f);
            EXPECT_FLOAT_EQ(Async(kObjSelf)->m_targetAngle, 1.5707964f);
        }
        AgentRemoveAll(true);
    }
}

TEST_F(CharObjectTest, PathCancelledClearsThePathAndLooksAtTheFacing) {
    CCharCliChar* self = Controlled();
    s_objPath = {Pt(1100, 1000), Pt(1200, 1000)};
    ASSERT_EQ(self->MoveToPoint(Pt(1200, 1000)), 1u);
    self->ClearMoveCommand();
    // A frame of 0 ms passes on what is pending without moving the clock, so the state below comes
    // from the cancelled order and not from movement.
    AgentTestFrame(0);
    EXPECT_FALSE(Holds(self->m_path[0]));
    EXPECT_EQ(self->m_moveSequence, 0u);
    EXPECT_TRUE(self->m_timerBits & CCharCliChar::TIMER_TURN);
}

TEST_F(CharObjectTest, TheVelocityWatchKeepsTheFacingWithTheMovement) {
    CCharCliChar* self = Controlled();
    s_objPath = {Pt(1000, 2000)};
    ASSERT_EQ(self->MoveToPoint(Pt(1000, 2000)), 1u);
    // The facing is set wrong by hand while the character moves along +y, so only the velocity
    // watch can bring it back to pi / 2.
    self->m_facing[0] = 1;
    self->m_facing[1] = 0;
    Advance(100);
    EXPECT_FLOAT_EQ(std::atan2(self->m_facing[1], self->m_facing[0]), 1.5707964f) << "the facing follows the velocity";
    // It stops watching 2 s after the last movement.
    Advance(2000 + 2000 + 200);
    EXPECT_FALSE(self->m_timerBits & CCharCliChar::TIMER_VELOCITY);
    EXPECT_FALSE(self->IsLinked());
}

using CharObjectDeathTest = CharObjectTest;

// EXPECT_DEATH runs its statement in a child process, so the three checks can follow each other on
// the same object. A usable path is scripted, which leaves the missing control as the reason why
// the orders fail.
TEST_F(CharObjectDeathTest, OnlyTheControlledCharacterIsMoved) {
    CCharCliChar* other = AddChar(11, kObjPlayer + 2);
    s_objPath = {Pt(1100, 1000)};
    const float direction[2] = {1, 0};
    EXPECT_DEATH(other->MoveToPoint(Pt(1100, 1000)), "this == context->playerControlledChar");
    EXPECT_DEATH(other->Walk(Pt(1000, 1000), direction, Pt(1100, 1000), 1), "this == context->playerControlledChar");
    EXPECT_DEATH(other->Rotate(0.5f), "this == context->playerControlledChar");
}

} // namespace

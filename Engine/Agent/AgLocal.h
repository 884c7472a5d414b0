// AgLocal: the agent module's insides, for its own files and its tests.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Agent/Agent.h"

#include <cstddef>
#include <cstdint>

constexpr float AG_PI = 3.1415927f;
constexpr float AG_2PI = 6.2831855f;
constexpr float AG_CELL_SIZE = 2048.0f;
constexpr unsigned AG_LINKS = 2;
constexpr uint32_t AG_NO_EVENT_DELAY = 0x1FFFFFFF;
// The longest segment or rotation MathFloorToUnsigned can measure.
constexpr uint32_t AG_MAX_DURATION_MS = 0x003FFFFF;
constexpr unsigned AG_REPS_ERROR = 3072;
constexpr unsigned AG_REPS_LIMIT = 0x1000;

// The agent's own flag bits.
enum : uint32_t {
    INTERNAL_FLAG_DESTROYING = 0x10000,
    INTERNAL_FLAG_IN_WORLD = 0x20000,
    INTERNAL_FLAG_DETOUR = 0x40000,
    INTERNAL_FLAG_MOVEMENT_STALE = 0x80000,
    INTERNAL_FLAG_MASK = 0x3F0000,
};

// The point that stands for "nowhere": both coordinates +infinity.
MapPoint AgInvalidPoint();
bool AgPointIsValid(const MapPoint& point);
// The same place: x, y and plane.
bool AgPointSamePlace(const MapPoint& a, const MapPoint& b);

// ---- cell grid ----------------------------------------------------------------------------
// Cell numbers are 16-bit. A grid lies within +-AG_GRID_CELL_LIMIT, so the rectangle of
// the widest agent (AG_MAX_RADIUS plus half its kind's spacing, one cell to spare) around
// any point of the grid stays inside the numbers; CellRect saturates besides, so no
// rectangle wraps whatever point and radius it is given.
constexpr float AG_MAX_RADIUS = 65536.0f;
constexpr float AG_DEF_SPACING = 56.0f;
constexpr int AG_CELL_NUMBER_LIMIT = 32767;
constexpr int AG_REACH_CELLS = 64;
constexpr int AG_GRID_CELL_LIMIT = AG_CELL_NUMBER_LIMIT - AG_REACH_CELLS;
// The widest grid, in cells a side: the largest map (391,680 units) and its margins take 193.
constexpr int AG_GRID_MAX_SIDE = 256;
// The most cells one agent covers a side in one link: floor(2r / 2048) + 2 for the
// widest radius r, so at most 66 x 66 = 4,356 cells a link. A cell's first room holds
// AG_CELL_FIRST_ROOM ids of 4 bytes (agents come and go through the same cells, and a
// warm grid allocates nothing), so one agent adds at most 4,356 x 2 links x 2 worlds x
// 16 bytes = 272 KiB to the grid, whatever its id.
constexpr int AG_MAX_AGENT_CELLS_A_SIDE = 66;
constexpr unsigned AG_CELL_FIRST_ROOM = 4;
static_assert((int)(2.0f * (AG_MAX_RADIUS + AG_DEF_SPACING * 0.5f) / AG_CELL_SIZE) + 2 == AG_MAX_AGENT_CELLS_A_SIDE,
              "the widest agent's cells");
static_assert((AG_MAX_RADIUS + AG_DEF_SPACING) / AG_CELL_SIZE + 1 < AG_REACH_CELLS, "the widest agent's reach");

struct CellRectangle {
    int16_t x0, y0, x1, y1; // x1 and y1 exclusive
};

struct AgCellGrid {
    // Per cell, the ids of the agents in it in ascending order: a cell's storage follows
    // how many agents it holds, never how large their ids are.
    TArray<TArray<AgentId>> cells[AG_LINKS];
    CellRectangle m_dims = {};
};

// An unordered rectangle makes an empty grid.
void CellGridSetDims(AgCellGrid* grid, CellRectangle rect);
CellRectangle CellRect(float x, float y, float radius);
void CellRectClamp(const AgCellGrid* grid, CellRectangle* rect);
// Moves the agent from the stored rectangle's cells to the new one's; false when the
// clamped rectangle equals the stored one.
bool CellGridMove(AgCellGrid* grid, unsigned link, AgentId agent, CellRectangle* stored, CellRectangle rect);
// The ids in the cells of the (clamped) rectangle, ascending, each once.
void CellGridQuery(const AgCellGrid* grid, TArray<AgentId>* result, unsigned link, CellRectangle rect);
void CellGridCheckPoint(const AgCellGrid* grid, const MapPoint& point);
// The bytes the grid holds: its cells and their entries.
size_t CellGridBytes(const AgCellGrid* grid);

// ---- timer queue ----------------------------------------------------------------------------
struct AgTimerQueue {
    AgTimerQueue();
    int32_t m_advancing = 0;
    int32_t m_errorRepsAtTime = 0; // set after AG_REPS_ERROR fires at one time
    TPriQ<CAgentTimer> heap;
    uint32_t m_time = 0;  // the world's clock
    uint64_t m_fires = 0; // timers fired so far (a figure for measurements)

    uint32_t GetTime() const { return m_time; }
};

int32_t AgTimerInsert(AgTimerQueue* queue, CAgentTimer* timer);
void AgTimerQueueRemove(AgTimerQueue* queue, unsigned index);
// Fires in time order what falls due within elapsed ms; the delay to the next pending
// timer, or -1 when none is pending.
int32_t AgTimerAdvance(AgTimerQueue* queue, uint32_t elapsedMs);
// Moves the clock and every queued target by the same amount.
void AgTimerSetTime(AgTimerQueue* queue, uint32_t newTime);

// ---- notifications ----------------------------------------------------------------------------
struct AgNotifyEntry {
    AgentNotifyFunc func;
    AgentNotifyRecord record;
};
struct AgNotifyRegistryEntry {
    AgentNotifyFunc func;
    void* user;
};
struct AgNotifyQueue {
    uint32_t fillIndex = 0;
    TArray<AgNotifyRegistryEntry> registry;
    TArray<AgNotifyEntry> queue[2];
};

class CAgent;
void NotifyRegister(AgentId agent, AgentNotifyFunc func, void* user);
void NotifyUnregister(AgentId agent);
void NotifyQueue(uint32_t type, const CAgent* agent, const CAgent* other, uint32_t value);
void NotifyFlush();
bool NotifyIsEmpty();

// ---- movement history (its state; the operations are the history's own) ------------------------
constexpr unsigned AG_HISTORY_PAGE_NODES = 256;

// One recorded change of motion; with the newer node (or the state's end) it bounds a
// segment.
struct AgHistoryNode {
    uint32_t time;
    AgHistoryNode* older;
    MapPoint point;
    float velocity[2];
    float maxSpeed;
    float moveSpeed;
    uint32_t facingMode;
};

struct AgHistoryPage {
    uint32_t count;
    AgHistoryNode nodes[AG_HISTORY_PAGE_NODES];
};

struct AgHistoryState {
    uint32_t clientControlled;
    AgHistoryNode* history; // newest node, or null
    MapPoint endPoint;      // where the recorded motion ends
    uint32_t endTime;
};

struct AgTrack {
    AgTrack() = default;
    AgTrack(const AgTrack&) = delete;
    AgTrack& operator=(const AgTrack&) = delete;
    ~AgTrack();

    uint32_t m_agentCount = 0;
    uint32_t rateRemainder = 0;   // 0..31, the part of a scaled millisecond carried on
    TArray<AgHistoryPage*> pages; // reused oldest-first
    AgentId controlledAgent = 0;
    uint32_t previousGap = 0;
    MsgConn* connection = nullptr;
    TArray<AgHistoryState> states; // by agent id
};
void TrackAddAgent(AgentId agent);
void TrackRemoveAgent(AgentId agent);
void TrackSetControlled(AgentId agent);
void TrackClearControlled(AgentId agent);
bool TrackIsControlled(AgentId agent);
void TrackRecordChange(CAgent* agent);
void TrackUpdate();
void TrackRate(uint32_t* elapsedMs);
// The history state of an id, or null beyond the states.
AgHistoryState* TrackGetState(AgentId agent);

// ---- the module state -------------------------------------------------------------------------
struct AgentDef {
    AgentFactoryFunc classFactoryFunc = nullptr;
    uint32_t reserved = 0;
    float spacing = 0.0f;
};

struct AgentWorld {
    TArray<CAgent*> agentArray;
    AgCellGrid grid;
    AgTimerQueue timerQueue;
};

struct AgentContext {
    TArray<AgentId> querySet0; // scratch results of the grid's queries
    int32_t apiClearing = 0;
    AgentDef def[AGENT_MAX_DEF_COUNT];
    TArray<AgentId> querySet1;
    AgNotifyQueue notifyQueue;
    AgentWorld world[AGENT_WORLDS];
    float worldDims[4] = {}; // x0, y0, x1, y1
    int32_t drift = 0;
    uint32_t msSinceTimeMessage = 0;
    int32_t syncWarningOff = 0;
    AgTrack track;
};

// The current property context's agent state (asserted present).
AgentContext* AgGetContext();

// ---- the agent object -------------------------------------------------------------------------
// The motion an agent is created with (the add message's last fields).
struct AgentMovementState {
    uint32_t timeStopMovement = 0;
    uint32_t timeStopRotation = 0;
    uint32_t pointTime = 0;
    uint32_t detourCount = 0;
    float velocity[2] = {};
    MapPoint targetPoint = AgInvalidPoint();
    AgentId targetAgent = 0;
    MapPoint segmentPoint = AgInvalidPoint();
};

struct AgentCreateInfo {
    AgentId agent = 0;
    uint32_t creationValue = 0;
    uint32_t def = 0;
    uint32_t flags = 0;
    MapPoint position = AgInvalidPoint();
    float facing[2] = {1.0f, 0.0f};
    uint32_t facingMode = 0;
    float maxSpeed = 0.0f;
    float moveSpeed = 1.0f;
    float boundingRadius = 0.0f;
    uint32_t teamToken = 0;
    float teamRadius = 0.0f;
    AgentMovementState movement;
};

class CAgent : public CAgentTimer {
public:
    CAgent(uint32_t world, const AgentCreateInfo& info);
    ~CAgent() override;
    void OnTimer() override;

    MapPoint PositionAt(uint32_t time) const;
    MapPoint PositionOrSegmentEnd(uint32_t time) const;
    float FacingAngleAt(uint32_t time);
    void FacingAt(uint32_t time, float facing[2]);
    void SyncNow();
    void SetSegment(const MapPoint& point, bool detour, bool setFacing);
    int32_t MoveTo(const MapPoint& point, AgentId targetAgent, int32_t plane);
    void ArriveAt(const MapPoint& point);
    void StopMoving();
    void StopRotating();
    void SetPosition(const MapPoint& point);
    void RotateTo(float targetAngle, float rate);
    void SetFacing(const float direction[2], uint32_t mode);
    void SetMoveSpeed(float moveSpeed, uint32_t facingMode);
    void SetMaxSpeed(float maxSpeed);
    void SetFlags(uint32_t flags);
    void SetTeamToken(uint32_t token);
    void SetCreationValue(uint32_t value) { m_creationValue = value; }
    void RemoveFromWorld();
    void Resync(CAgent* source, bool copyRotation);
    int32_t Reschedule(uint32_t now);

    bool IsMoving() const { return m_timeStopMovement != 0; }
    bool IsRotating() const { return m_timeStopRotation != 0; }
    uint32_t GetWorld() const { return m_world; }
    uint32_t Now() const;

    // The contact and obstacle events of the motion; they keep the event times.
    bool UpdateCells(uint32_t time, const MapPoint& point);
    int ObstacleEvent(uint32_t time, const MapPoint& point);
    int CheckContacts(uint32_t time, const MapPoint& point, bool recomputeAll, bool allDirections);
    void UpdateNeighbours(uint32_t time, const MapPoint& point, bool recomputeAll, bool allDirections);
    // A point beside p, away from the obstacle at c, or the invalid point.
    MapPoint Detour(const MapPoint& p, const MapPoint& c, float combinedRadiusSq);
    // No visible agent ahead within reach and no map obstacle on the way from a to b.
    bool CanMove(const MapPoint& a, const MapPoint& b);

    AgentId m_agent;
    uint32_t m_creationValue;
    uint32_t m_def;
    uint32_t m_flags;
    uint32_t m_world;
    uint32_t m_timeCellEvent = 0;
    uint32_t m_timeObstacleEvent = 0;
    uint32_t m_timeRadiusEvent = 0;
    uint32_t m_timeStopMovement = 0;
    uint32_t m_timeStopRotation = 0;
    uint32_t m_stopUserValue = 0;
    uint32_t m_rotationUserValue = 0;
    uint32_t m_pointTime;
    float m_maxSpeed;
    float m_moveSpeed;
    uint32_t m_detourCount;
    MapPoint m_lastWalkablePoint = AgInvalidPoint();
    MapPoint m_point = AgInvalidPoint();
    MapPoint m_segmentPoint = AgInvalidPoint();
    AgentId m_targetAgent;
    MapPoint m_targetPoint = AgInvalidPoint();
    float m_velocity[2] = {};
    float m_facingAngle;
    float m_facing[2];
    uint32_t m_facingMode;
    float m_rotationRate = 0.0f;
    float m_targetAngle = 0.0f;
    float m_boundingRadius;
    uint32_t m_visibilityDefMask[2] = {};
    float m_visibilityRadius[2] = {};
    uint32_t m_visibilityRadiusCount = 0;
    uint32_t m_teamToken;
    float m_teamRadius;
    CellRectangle m_cellRect[AG_LINKS] = {};
    bool m_loggedBadSpeed = false; // a move it could not measure was logged once
    bool m_cellsHeld = false;      // its last cell update found it held at the world's edge
};

// The squared distance at which two agents touch.
float CombinedRadiusSq(const CAgent* a, const CAgent* b);
// Seconds until two discs meet (d2 apart, relative speed squared s2, dot the product
// of relative position and velocity, r2 the combined radius squared); +infinity: never.
float CollisionTime(float d2, float s2, float dot, float r2);

// Creates an agent in one world (the WORLD_SYNC copy calls its kind's factory).
CAgent* AgAgentCreate(uint32_t world, const AgentCreateInfo& info);
// The agent of an id in a world, or null (any id).
CAgent* AgAgentFind(uint32_t world, AgentId agent);
// Lets every agent left in a state that is being freed go, without notifications.
void AgAgentFreeAll(AgentContext* context);
// Agents whose cell checks wait on the world's edge check at once: the edge or the
// clock moved under them.
void AgAgentRecheckHeldCells();
// The agent of an id that the caller says exists; asserted.
CAgent* AgAgentGet(uint32_t world, AgentId agent);

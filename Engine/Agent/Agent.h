// Agent: the moving entities of the game world, each kept twice.
//
// WORLD_SYNC follows the game server: its clock and its movement change only by the
// server's messages. WORLD_ASYNC is the copy the player sees: its clock runs with the
// frame time and the player's own commands move it at once. Positions and facings are
// closed formulas of the time since the last change of motion, so nothing runs per
// frame per agent: an agent is a timer of its world's clock that fires only when a
// segment or a rotation ends or an event is due. The game layer learns what happened
// through notifications delivered at defined points (never in the middle of the
// module's own work), and its own timers run on WORLD_SYNC's clock.
//
// Every function acts on the current property context's agent state and runs on the
// game thread. Functions that act on one agent require an existing one: callers test
// AgentExists first.
#pragma once

#include "Base/Rtl/PriQ.h"
#include "Engine/Map/Map.h"

#include <cstdint>

struct MsgConn;
struct MsgDesc;

typedef uint32_t AgentId;

enum : uint32_t {
    WORLD_SYNC = 0,
    WORLD_ASYNC = 1,
    AGENT_WORLDS = 2,
};

// Agent kinds, registered by the game layer's client modules.
enum : uint32_t {
    QV_AGENTDEF_CHAR = 1,
    QV_AGENTDEF_GADGET = 2,
    AGENT_MAX_DEF_COUNT = 9, // kinds 1..8
};

// Ids index arrays in both worlds; the wire refuses others.
constexpr AgentId AGENT_ID_LIMIT = 0x100000;

constexpr float AGENT_MIN_MOVE_SPEED = 0.01f;
constexpr float AGENT_MAX_MOVE_SPEED = 1.0f;
constexpr uint32_t AGENT_FACING_MASK = 0xF;

// Flags from the server (bits 16..21 are the agent's own).
enum : uint32_t {
    AGENT_FLAG_COLLIDE = 0x1,
    AGENT_FLAG_INVISIBLE = 0x2,
    AGENT_FLAG_TURN_WHILE_MOVING = 0x4,
    AGENT_FLAG_NO_BLOCKED_STOP = 0x8,
};

// Notification types.
enum : uint32_t {
    AGENT_NOTIFY_ADDED = 0,
    AGENT_NOTIFY_REMOVED = 1, // both copies are destroyed after delivery
    AGENT_NOTIFY_EVENT = 2,
    AGENT_NOTIFY_TEAM_TOKEN = 3,
    AGENT_NOTIFY_MOVE_STOPPED = 4,
    AGENT_NOTIFY_MOVE_FINISHED = 5,
    AGENT_NOTIFY_ROTATE_STOPPED = 6,
    AGENT_NOTIFY_ROTATE_FINISHED = 7,
};

struct AgentNotifyRecord {
    uint32_t type;
    AgentId agent;
    uint32_t def;
    void* user;
    AgentId other; // 0 for none
    uint32_t otherDef;
    void* otherUser;
    uint32_t value;
};
typedef void (*AgentNotifyFunc)(const AgentNotifyRecord* record);

// Creates the game object of a new WORLD_SYNC agent. The outputs arrive zeroed; a
// client leaves the radii and masks at 0.
typedef void (*AgentFactoryFunc)(AgentId agent, uint32_t creationValue, uint32_t serverData, AgentNotifyFunc* notify,
                                 void** user, float visibilityRadius[3], uint32_t visibilityDefMask[2]);

// A timer on an agent world's clock, fired in time order; equal times fire by the
// tie-break key, smaller first (an agent's key is its id). Deleting a timer takes it
// out of its queue.
class CAgentTimer {
public:
    CAgentTimer() = default;
    CAgentTimer(const CAgentTimer&) = delete;
    CAgentTimer& operator=(const CAgentTimer&) = delete;
    virtual ~CAgentTimer();
    virtual void OnTimer() = 0;

    bool IsLinked() const { return m_link.IsLinked(); }
    uint32_t GetTargetMs() const { return m_link.m_priority; }

    TPriQLink m_link = {}; // queue, heap index and target time
    uint32_t m_tieKey = 0; // orders timers of equal target time
};

// ---- timers ------------------------------------------------------------------------------
// Sets a timer on WORLD_SYNC's clock (or, when queued, again in its own queue).
void AgTimerSet(CAgentTimer* timer, uint32_t targetMs);
// The same on WORLD_ASYNC's clock for a timer that is not queued.
void AgTimerSetAsync(CAgentTimer* timer, uint32_t targetMs);
// Takes a timer out of its queue (nothing when it is not queued).
void AgTimerRemove(CAgentTimer* timer);

// ---- the agent API -----------------------------------------------------------------------
// Start-up step: registers slot 2's procedures and gives the default context its state.
void AgentStartup();
void AgentShutdown();
// Advances WORLD_ASYNC by the frame time: fires what falls due and delivers the
// notifications. Returns -1. Must not be called from a notification or a timer.
int32_t AgentUpdate(uint32_t elapsedMs);
// Removes every agent of both worlds; with flush every agent object is gone on return.
// Logs "Agent: AgentRemoveAll(<flush>)".
void AgentRemoveAll(bool flush);
void AgentRegisterDef(uint32_t def, AgentFactoryFunc factory);
void AgentSuppressSyncWarning();
float* AgentGetFacing(float facing[2], AgentId agent);
// Reads the WORLD_SYNC copy; 0 and zeroes for an unknown id.
int AgentGetInfo(AgentId agent, uint32_t* def, void** user);
MapPoint* AgentGetPosition(MapPoint* point, AgentId agent);
float* AgentGetPositionXY(float position[2], AgentId agent);
uint32_t AgentGetTeamToken(AgentId agent);
float* AgentGetVelocity(float velocity[2], AgentId agent);
void AgentStop(AgentId agent, uint32_t userValue);
void AgentStopRotation(AgentId agent, uint32_t userValue);
void AgentSetFacing(AgentId agent, const float direction[2], uint32_t facingMode);
int32_t AgentMoveTo(AgentId agent, const MapPoint& target, float moveSpeed, uint32_t facingMode, uint32_t userValue);
// An infinite angle turns without end in its direction.
void AgentRotateTo(AgentId agent, float targetAngle, float rate, uint32_t userValue);
void AgentReleaseControl(AgentId agent);
void AgentResyncAll();
// The game connection the rate-control messages go to (null when it closes).
void AgentSetConnection(MsgConn* connection);
// 1 for an agent that exists and is not being removed, else 0 (any id).
int AgentExists(AgentId agent);
// The map's rectangle {x0, y0, x1, y1}: sizes both worlds and their cell grids. One that
// is not finite and ordered, wider than 256 cells of 2,048 units, or whose cells leave
// the grid's 16-bit numbers (beyond about 66,970,000 units), is logged and leaves the
// worlds without extent.
void AgentSetWorldDims(const float rect[4]);
uint32_t AgentGetTimeMs();

// ---- the server's movement messages (protocol 0) -----------------------------------------
enum : uint32_t {
    AGENT_MSG_FIRST = 30, // received: 30 to 47
    AGENT_MSG_LAST = 47,
    AGENT_MSG_ADD_WORDS = 29, // 32-bit slots of message 32's record, its id included
};
// The module's rows: sends 11 and 12, receives 30 to 47 (registered by the game
// connection with its own).
void AgentMsgGetRows(const MsgDesc** sendRows, uint32_t* sendCount, const MsgDesc** recvRows, uint32_t* recvCount);
// Hands one parsed record (the 32-bit id, then one 32-bit slot per field and two per
// pair) to its handler; 0 for an id outside 30..47.
uint32_t AgentMsgDispatch(const void* record);

// ---- tests --------------------------------------------------------------------------------
MsgConn* AgentTestGetConnection();

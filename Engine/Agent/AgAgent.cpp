// AgAgent: one agent in one world: straight segments at a constant velocity, turns at
// a constant rate, and the timer that fires when a segment or a turn ends or an event
// is due.
//
// Guarantees: position and facing at any time are closed formulas of the time since
// the last change of motion (f32 steps, the same on every run); the agent counts as
// moving exactly while its stop time is set, and every move it cannot measure (a
// speed that is not above 0 or not finite, or a segment longer than the clock can
// time) leaves it standing with "movement stopped" instead of a garbage stop time.
#include "Engine/Agent/AgLocal.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"

#include <cmath>
#include <initializer_list>
#include <limits>

namespace {

// Infinity stands for "no value" in two places: both coordinates of an invalid point, and
// m_facingAngle while the angle has not been worked out from the facing vector.
constexpr float INF = std::numeric_limits<float>::infinity();
// Velocities and turn rates are per second but the clock counts milliseconds.
constexpr float MS_SCALE = 0.001f;

// Once into -PI..PI.
float WrapOnce(float angle) {
    // One correction is enough for the difference of two angles that both lie in -PI..PI: 3.0 -
    // (-3.0) = 6.0 becomes about -0.283, the short way round. An input further out would stay
    // outside the range.
    if (angle > AG_PI)
        return angle - AG_2PI;
    if (angle < -AG_PI)
        return angle + AG_2PI;
    return angle;
}

// The elapsed time from `from` to `to` as a float; signed, so a clock that wraps
// keeps its meaning.
float ElapsedMs(uint32_t to, uint32_t from) {
    // The unsigned difference wraps modulo 2^32 before the cast, so to = 5 and from = 0xFFFFFFFB
    // give 10. The sign is right only for times less than 2^31 ms apart.
    return (float)(int32_t)(to - from);
}

// An event time of 0 means no event is pending, so it is never reached.
bool Reached(uint32_t eventTime, uint32_t now) {
    return eventTime && (int32_t)(now - eventTime) >= 0;
}

// Stored times use 0 for "not set". A computed time that lands on 0 after a clock wrap is moved to
// 1, or the move or event would silently vanish.
uint32_t NonZero(uint32_t time) {
    return time ? time : 1;
}

} // namespace

MapPoint AgInvalidPoint() {
    return MapPoint{INF, INF, 0, 0};
}

bool AgPointIsValid(const MapPoint& point) {
    return !(point.x == INF && point.y == INF);
}

bool AgPointSamePlace(const MapPoint& a, const MapPoint& b) {
    return a.x == b.x && a.y == b.y && a.plane == b.plane;
}

// ---- creation and destruction ------------------------------------------------------------------

CAgent::CAgent(uint32_t world, const AgentCreateInfo& info)
    : m_agent(info.agent), m_creationValue(info.creationValue), m_def(info.def), m_flags(info.flags),
      m_world(world), m_pointTime(info.movement.pointTime), m_maxSpeed(info.maxSpeed), m_moveSpeed(info.moveSpeed),
      m_detourCount(info.movement.detourCount), m_targetAgent(info.movement.targetAgent), m_facingAngle(INF),
      m_facing{info.facing[0], info.facing[1]}, m_facingMode(info.facingMode), m_boundingRadius(info.boundingRadius),
      m_teamToken(info.teamToken), m_teamRadius(info.teamRadius) {
    m_tieKey = info.agent;
}

// The id is the index into the world's agent array, and that slot holds the agent until its
// destructor clears it. Refusals return nullptr before anything is allocated, so there is nothing
// to undo.
CAgent* AgAgentCreate(uint32_t world, const AgentCreateInfo& info) {
    AgentContext* context = AgGetContext();
    AgentId agent = info.agent;
    ASSERT(agent != 0 && agent < AGENT_ID_LIMIT);
    ASSERT(world < AGENT_WORLDS);
    if (!context || !agent || agent >= AGENT_ID_LIMIT || world >= AGENT_WORLDS)
        return nullptr;
    TArray<CAgent*>& array = context->world[world].agentArray;
    unsigned count = array.Count();
    // The array grows just far enough for the id, and the new slots are cleared because lookups
    // read null as "no such agent". With 3 slots and id 7, slots 3 to 7 are set to null.
    if (agent >= count) {
        ArrayResize(&array, agent + 1, agent + 1);
        for (unsigned i = count; i <= agent; ++i)
            array.Data()[i] = nullptr;
    }
    ASSERTMSG(!array.Data()[agent], "!array[agent]");
    if (array.Data()[agent])
        return nullptr;
    // Only the WORLD_SYNC copy calls the def's factory, so only that copy needs a registered def.
    if (world == WORLD_SYNC) {
        ASSERTMSG(info.def < AGENT_MAX_DEF_COUNT, "agentDef < arrsize(context->def)");
        if (info.def >= AGENT_MAX_DEF_COUNT)
            return nullptr;
        ASSERTMSG(context->def[info.def].classFactoryFunc, "context->def[agentDef].classFactoryFunc");
        if (!context->def[info.def].classFactoryFunc)
            return nullptr;
    }

    CAgent* a = new CAgent(world, info);
    ASSERT(a->m_teamRadius <= a->m_boundingRadius);
    array.Data()[agent] = a;
    TrackAddAgent(agent);

    // The handler and user pointer the factory fills in are registered under the id before the
    // ADDED notification is queued. AgentGetInfo later reads the user pointer from the same
    // registry.
    if (world == WORLD_SYNC) {
        AgentNotifyFunc notify = nullptr;
        void* user = nullptr;
        float radius[3] = {};
        uint32_t masks[2] = {};
        context->def[info.def].classFactoryFunc(agent, info.creationValue, 0, &notify, &user, radius, masks);
        // A client has no visibility rings.
        ASSERTMSG(!radius[2], "!visibilityRadius[arrsize(m_visibilityRadius)]");
        ASSERTMSG(!radius[0], "context->contextType.IsServer() || !visibilityRadius[0]");
        NotifyRegister(agent, notify, user);
        NotifyQueue(AGENT_NOTIFY_ADDED, a, nullptr, 0);
    }

    // An agent created at the invalid point exists and can be looked up, but it stays without
    // INTERNAL_FLAG_IN_WORLD, so MoveTo, StopMoving and RotateTo turn it away.
    if (AgPointIsValid(info.position)) {
        a->m_flags |= INTERNAL_FLAG_IN_WORLD;
        a->m_point = info.position;
        a->m_lastWalkablePoint = info.position;
        const AgentMovementState& move = info.movement;
        // The constructor has already taken pointTime, so a move that began earlier is picked up
        // midway: started at 1000 with velocity 200, it is 100 units along when now is 1500.
        if (move.timeStopMovement) {
            a->m_detourCount = move.detourCount;
            a->m_velocity[0] = move.velocity[0];
            a->m_velocity[1] = move.velocity[1];
            a->m_segmentPoint = move.segmentPoint;
            a->m_targetPoint = move.targetPoint;
            a->m_targetAgent = move.targetAgent;
            a->m_timeStopMovement = move.timeStopMovement;
            // A segment point that differs from the target marks a detour; OnTimer then goes on to
            // the target when the segment ends instead of arriving.
            if (!AgPointSamePlace(move.segmentPoint, move.targetPoint))
                a->m_flags |= INTERNAL_FLAG_DETOUR;
        }
        a->m_timeStopRotation = move.timeStopRotation;
        // Reschedule comes last because it reads the event times set here. The first obstacle and
        // radius checks are made due now and so run at the end of the current 64 ms step.
        uint32_t now = a->Now();
        MapPoint p = a->PositionAt(now);
        a->UpdateCells(now, p);
        a->m_timeObstacleEvent = now;
        a->m_timeRadiusEvent = now;
        a->UpdateNeighbours(now, p, true, false);
        a->Reschedule(now);
    }
    return a;
}

namespace {
// Set while the module state is freed: agents left over are let go without the
// bookkeeping of a regular destruction.
AgentContext* s_tearingDown;
} // namespace

// The context is passed in because AgentShutdown empties the property slot before the state is
// freed. With s_tearingDown set, the destructor returns before it would ask for the current
// context.
void AgAgentFreeAll(AgentContext* context) {
    s_tearingDown = context;
    for (AgentWorld& world : context->world) {
        for (unsigned i = 0; i < world.agentArray.Count(); ++i) {
            CAgent* a = world.agentArray.Data()[i];
            world.agentArray.Data()[i] = nullptr;
            delete a;
        }
    }
    s_tearingDown = nullptr;
}

// In regular use RemoveFromWorld must have run first: it clears the in-world flag and sets the
// destroying flag that are asserted here.
CAgent::~CAgent() {
    if (s_tearingDown)
        return;
    ASSERT(m_flags & INTERNAL_FLAG_DESTROYING);
    ASSERT(!(m_flags & INTERNAL_FLAG_IN_WORLD));
    AgentContext* context = AgGetContext();
    NotifyUnregister(m_agent);
    CAgent** slot = ArrayItemPtr(&context->world[m_world].agentArray, m_agent);
    ASSERTMSG(slot && *slot == this, "context->world[m_world].agentArray[agent] == this");
    if (slot && *slot == this)
        *slot = nullptr;
    TrackRemoveAgent(m_agent);
    AgTimerRemove(this);
}

// The quiet lookup: an id beyond the array or an empty slot gives nullptr without an assert.
// Agents already marked as destroying are still found, so callers that care must test the flag.
CAgent* AgAgentFind(uint32_t world, AgentId agent) {
    AgentContext* context = AgGetContext();
    if (!context || world >= AGENT_WORLDS)
        return nullptr;
    const TArray<CAgent*>& array = context->world[world].agentArray;
    return agent < array.Count() ? array.Data()[agent] : nullptr;
}

// AgentSetWorldDims calls this after it has changed the grids. The cells are not updated here;
// each agent concerned gets a cell event, and its timer does the work.
void AgAgentRecheckHeldCells() {
    AgentContext* context = AgGetContext();
    for (AgentWorld& world : context->world) {
        for (unsigned i = 0; i < world.agentArray.Count(); ++i) {
            CAgent* a = world.agentArray.Data()[i];
            if (!a || !a->m_cellsHeld || (a->m_flags & INTERNAL_FLAG_DESTROYING) ||
                !(a->m_flags & INTERNAL_FLAG_IN_WORLD))
                continue;
            uint32_t now = a->Now();
            a->m_timeCellEvent = NonZero(now);
            a->Reschedule(now);
        }
    }
}

// For callers that require the agent to exist: a missing one asserts before nullptr is returned.
// Unlike AgAgentFind it does not check world, which must be below AGENT_WORLDS.
CAgent* AgAgentGet(uint32_t world, AgentId agent) {
    AgentContext* context = AgGetContext();
    const TArray<CAgent*>& array = context->world[world].agentArray;
    ASSERTMSG(agent < array.Count(), "index < m_count");
    CAgent* a = agent < array.Count() ? array.Data()[agent] : nullptr;
    ASSERTMSG(a, "agentPtr");
    return a;
}

// Each world runs its own clock, so two copies of one agent may stand at different times.
uint32_t CAgent::Now() const {
    return AgGetContext()->world[m_world].timerQueue.GetTime();
}

// ---- evaluation ---------------------------------------------------------------------------------

MapPoint CAgent::PositionAt(uint32_t time) const {
    ASSERTMSG(AgPointIsValid(m_point), "m_point.position != AGENT_INVALID_POSITION");
    // A segment never runs past its stop time: a timer that fires late (the server set
    // the clock while the agent moved) finds the agent where the segment ended.
    if (m_timeStopMovement && (int32_t)(m_timeStopMovement - time) < 0)
        time = m_timeStopMovement;
    // Velocity 300 and dt 250 give 0.3 * 250 = 75 units from m_point. The stored point is not
    // changed, so repeated queries add up no rounding error; the grouping of the products is part
    // of the exact float result.
    float dt = ElapsedMs(time, m_pointTime);
    float x = m_point.x + (m_velocity[0] * MS_SCALE) * dt;
    float y = m_point.y + (m_velocity[1] * MS_SCALE) * dt;
    const float* dims = AgGetContext()->worldDims;
    x = x < dims[0] ? dims[0] : x > dims[2] ? dims[2] : x;
    y = y < dims[1] ? dims[1] : y > dims[3] ? dims[3] : y;
    return MapPoint{x, y, m_point.plane, 0};
}

// At the stop time the exact segment point is returned, because the formula falls slightly short:
// durations are cut to whole milliseconds, so 100 units at speed 300 last 333 ms and reach only
// 99.9.
MapPoint CAgent::PositionOrSegmentEnd(uint32_t time) const {
    if (IsMoving() && (int32_t)(time - m_timeStopMovement) >= 0)
        return m_segmentPoint;
    return PositionAt(time);
}

// The angle is derived from the facing vector on first use and kept until SetFacing marks it
// unknown again.
float CAgent::FacingAngleAt(uint32_t time) {
    if (m_facingAngle == INF)
        m_facingAngle = std::atan2(m_facing[1], m_facing[0]);
    if (!IsRotating())
        return m_facingAngle;
    // The sign of the wrapped difference picks the shorter way: from 3.0 to -3.0 the turn goes up
    // through PI. For an infinite target the sign of the infinity gives the direction.
    float d = WrapOnce(m_targetAngle - m_facingAngle);
    float rate = d < 0 ? -m_rotationRate : m_rotationRate;
    // A long turn can pass several full circles, more than WrapOnce can undo. The remainder comes
    // first: 10 becomes 3.717, which one wrap brings to -2.566.
    float angle = (float)std::fmod((double)(m_facingAngle + rate * MS_SCALE * ElapsedMs(time, m_pointTime)),
                                   (double)AG_2PI);
    return WrapOnce(angle);
}

void CAgent::FacingAt(uint32_t time, float facing[2]) {
    if (!IsRotating()) {
        facing[0] = m_facing[0];
        facing[1] = m_facing[1];
        return;
    }
    // FacingAngleAt does not stop at the end of the turn by itself, so the time is capped here; a
    // late timer must not show the agent turned past its target.
    uint32_t at = (int32_t)(m_timeStopRotation - time) < 0 ? m_timeStopRotation : time;
    float angle = FacingAngleAt(at);
    facing[0] = std::cos(angle);
    facing[1] = std::sin(angle);
}

// ---- changes of motion ------------------------------------------------------------------------------

void CAgent::SyncNow() {
    // Makes the present position and angle the new start of motion, so velocity or rate can change
    // without a jump. Both share m_pointTime and must be settled together: moving the time for one
    // alone would lose the other's progress. Call it before changing velocities, rates or stop
    // times.
    uint32_t now = Now();
    if (IsMoving()) {
        m_point = PositionAt(now);
        CellGridCheckPoint(&AgGetContext()->world[m_world].grid, m_point);
    }
    if (IsRotating()) {
        m_facingAngle = FacingAngleAt(now);
        m_facing[0] = std::cos(m_facingAngle);
        m_facing[1] = std::sin(m_facingAngle);
    }
    // Written last, since PositionAt and FacingAngleAt above still measure from the old start
    // time.
    m_pointTime = now;
}

// Starts a straight segment from where the agent is now. It ends in one of three ways: a
// one-millisecond segment for a point within 1 unit, a stop when the move cannot be timed, or a
// timed segment. It sets no timer; the caller must follow with Reschedule.
void CAgent::SetSegment(const MapPoint& point, bool detour, bool setFacing) {
    ASSERTMSG(AgPointIsValid(point), "segmentPoint.position != AGENT_INVALID_POSITION");
    ASSERTMSG(AgPointIsValid(m_point), "m_point.position != AGENT_INVALID_POSITION");
    if (!AgPointIsValid(point) || !AgPointIsValid(m_point))
        return;
    CellGridCheckPoint(&AgGetContext()->world[m_world].grid, point);
    SyncNow();
    uint32_t t = m_pointTime;
    if (MapIsPointWalkable(m_point))
        m_lastWalkablePoint = m_point;
    // Without this flag a new segment drops a running turn; SyncNow has just stored the angle
    // reached, so the agent keeps it.
    if (!(m_flags & AGENT_FLAG_TURN_WHILE_MOVING)) {
        m_rotationRate = 0.0f;
        m_targetAngle = 0.0f;
        m_timeStopRotation = 0;
    }
    if (detour) {
        m_flags |= INTERNAL_FLAG_DETOUR;
    } else {
        m_flags &= ~INTERNAL_FLAG_DETOUR;
        m_detourCount = 0;
    }
    float dx = point.x - m_point.x;
    float dy = point.y - m_point.y;
    float d2 = dx * dx + dy * dy;
    // The one-millisecond stop time keeps the agent counted as moving, so arrival still runs
    // through OnTimer and its notification. Returning here also avoids dividing by a zero distance
    // below.
    if (d2 <= 1.0f) {
        // Already there: the segment ends where the agent stands, a millisecond on.
        m_point = point;
        m_segmentPoint = point;
        m_timeStopMovement = NonZero(t + 1);
        m_velocity[0] = 0.0f;
        m_velocity[1] = 0.0f;
        return;
    }
    float dist = std::sqrt(d2);
    float speed = m_moveSpeed * m_maxSpeed;
    float duration = 0.0f;
    // Move speed 0.75 with maximum speed 300 gives 225 units a second, so 450 units take 2000 ms.
    if (speed > 0.0f && std::isfinite(speed))
        duration = dist * 1000.0f / speed;
    // The comparisons are negated so that NaN, which fails every comparison, is refused as well.
    if (!(speed > 0.0f) || !std::isfinite(speed) || !(duration <= (float)AG_MAX_DURATION_MS)) {
        // A move the clock cannot time: the agent stays where it is, as a stop leaves it.
        if (!m_loggedBadSpeed) {
            m_loggedBadSpeed = true;
            LogMsgAnsi(LOG_ERROR, "Agent: agent %u cannot move %g units at speed %g", m_agent, (double)dist,
                       (double)speed);
        }
        if (m_world == WORLD_ASYNC)
            NotifyQueue(AGENT_NOTIFY_MOVE_STOPPED, this, nullptr, m_stopUserValue);
        m_stopUserValue = 0;
        // ArriveAt also clears the target that MoveTo stored before calling, so no later step
        // takes this agent for one on its way.
        ArriveAt(m_point);
        return;
    }
    m_segmentPoint = point;
    m_timeStopMovement = NonZero(t + MathFloorToUnsigned(duration));
    float ux = dx / dist;
    float uy = dy / dist;
    m_velocity[0] = ux * speed;
    m_velocity[1] = uy * speed;
    // OnTimer passes false when it continues after a detour, which leaves the facing alone.
    if (setFacing) {
        const float direction[2] = {ux, uy};
        SetFacing(direction, m_facingMode);
    }
    TrackRecordChange(this);
}

// Returns the milliseconds until the agent's next timer, or -1 when it is outside the world or
// nothing is pending. All the checks after SetSegment use the same time and the settled start
// point, and Reschedule comes last to take in the event times they leave.
int32_t CAgent::MoveTo(const MapPoint& point, AgentId targetAgent, int32_t plane) {
    ASSERTMSG(m_flags & INTERNAL_FLAG_IN_WORLD, "m_flags & INTERNAL_FLAG_IN_WORLD");
    if (!(m_flags & INTERNAL_FLAG_IN_WORLD))
        return -1;
    m_flags &= ~INTERNAL_FLAG_MOVEMENT_STALE;
    if (plane != -1)
        m_point.plane = (uint32_t)plane;
    // Stored before SetSegment, because its way out for a move that cannot be timed clears them;
    // stored afterwards, a standing agent would keep a target.
    m_segmentPoint = point;
    m_targetPoint = point;
    m_targetAgent = targetAgent;
    SetSegment(point, false, true);
    uint32_t t0 = m_pointTime;
    UpdateCells(t0, m_point);
    ObstacleEvent(t0, m_point);
    CheckContacts(t0, m_point, true, false);
    UpdateNeighbours(t0, m_point, true, false);
    return Reschedule(t0);
}

void CAgent::ArriveAt(const MapPoint& point) {
    ASSERTMSG(AgPointIsValid(point), "point.position != AGENT_INVALID_POSITION");
    // Runs while the stop time is still set. It also settles a turn in progress, which may
    // continue after arrival, before the start time moves on.
    SyncNow();
    m_velocity[0] = 0.0f;
    m_velocity[1] = 0.0f;
    // OnTimer passes a reference to m_targetPoint, so the point must be copied before that field
    // is cleared below.
    m_point = point;
    m_segmentPoint = AgInvalidPoint();
    m_targetPoint = AgInvalidPoint();
    m_targetAgent = 0;
    if (AgPointIsValid(point) && MapIsPointWalkable(point))
        m_lastWalkablePoint = point;
    m_timeCellEvent = 0;
    m_timeObstacleEvent = 0;
    m_timeStopMovement = 0;
    TrackRecordChange(this);
}

// Does not ask whether the agent is moving, so WORLD_ASYNC gets MOVE_STOPPED for a standing agent
// too. The user value is handed out once and then cleared.
void CAgent::StopMoving() {
    if (!(m_flags & INTERNAL_FLAG_IN_WORLD))
        return;
    if (m_world == WORLD_ASYNC)
        NotifyQueue(AGENT_NOTIFY_MOVE_STOPPED, this, nullptr, m_stopUserValue);
    m_stopUserValue = 0;
    SyncNow();
    ArriveAt(m_point);
    ASSERTMSG(m_pointTime == Now(), "time == context->world[m_world].timerQueue.GetTime()");
    UpdateNeighbours(m_pointTime, m_point, true, false);
}

void CAgent::StopRotating() {
    if (!(m_flags & INTERNAL_FLAG_IN_WORLD))
        return;
    if (m_world == WORLD_ASYNC)
        NotifyQueue(AGENT_NOTIFY_ROTATE_STOPPED, this, nullptr, m_rotationUserValue);
    m_rotationUserValue = 0;
    // Must come before the stop time is cleared: SyncNow advances the angle only while the agent
    // counts as rotating, and otherwise the facing would fall back to where the turn began.
    SyncNow();
    m_rotationRate = 0.0f;
    m_targetAngle = 0.0f;
    m_timeStopRotation = 0;
}

void CAgent::SetPosition(const MapPoint& point) {
    // A move in progress is ended by ArriveAt and its target dropped, without a MOVE_STOPPED
    // notification.
    if (IsMoving()) {
        ArriveAt(point);
    } else {
        m_point = point;
        if (AgPointIsValid(point) && MapIsPointWalkable(point))
            m_lastWalkablePoint = point;
        TrackRecordChange(this);
    }
    uint32_t now = Now();
    UpdateCells(now, point);
    m_timeObstacleEvent = 0;
    CheckContacts(now, point, true, true);
    UpdateNeighbours(now, point, true, true);
    Reschedule(now);
}

void CAgent::RotateTo(float targetAngle, float rate) {
    ASSERTMSG(m_flags & INTERNAL_FLAG_IN_WORLD, "m_flags & INTERNAL_FLAG_IN_WORLD");
    if (!(m_flags & INTERNAL_FLAG_IN_WORLD))
        return;
    // A turn asked for during a move is ignored unless the agent may turn while moving, the same
    // rule by which SetSegment drops one.
    if (IsMoving() && !(m_flags & AGENT_FLAG_TURN_WHILE_MOVING))
        return;
    // The turn so far is settled at the old rate before the new one applies.
    SyncNow();
    m_targetAngle = targetAngle;
    m_rotationRate = rate;
    uint32_t t0 = m_pointTime;
    // An infinite target asks for a turn with no final angle, so it gets the longest delay instead
    // of a computed end.
    if (std::isinf(targetAngle)) {
        m_timeStopRotation = t0 + AG_NO_EVENT_DELAY;
    } else {
        if (m_facingAngle == INF)
            m_facingAngle = std::atan2(m_facing[1], m_facing[0]);
        // The rate must be above 0; AgentRotateTo clamps it. From angle 0 to PI/2 at rate 2 the
        // turn lasts 785 ms. FacingAngleAt applies the direction.
        float d = WrapOnce(targetAngle - m_facingAngle);
        m_timeStopRotation = NonZero(t0 + MathFloorToUnsigned(std::fabs(d) * 1000.0f / rate));
    }
    Reschedule(t0);
}

// Derives the facing from a unit direction. For d = (1, 0), mode 1 looks along it, 4 backwards, 7
// gives (0, -1) and 8 gives (0, 1). Modes 2 and 3 lean about 27 degrees from forward towards 7 and
// 8; modes 5 and 6 lie halfway between backwards and those sides. Only these mixed modes change
// the length and need normalising.
void CAgent::SetFacing(const float d[2], uint32_t mode) {
    MathVec2 v;
    bool normalise = true;
    switch (mode) {
    case 1: v = {d[0], d[1]}; normalise = false; break;
    case 2: v = {2 * d[0] + d[1], 2 * d[1] - d[0]}; break;
    case 3: v = {2 * d[0] - d[1], 2 * d[1] + d[0]}; break;
    case 4: v = {-d[0], -d[1]}; normalise = false; break;
    case 5: v = {-d[0] + d[1], -d[1] - d[0]}; break;
    case 6: v = {-d[0] - d[1], -d[1] + d[0]}; break;
    case 7: v = {d[1], -d[0]}; normalise = false; break;
    case 8: v = {-d[1], d[0]}; normalise = false; break;
    default: return; // 0 and 9..15 keep the facing and its angle
    }
    if (normalise) {
        MathVec2 direction = v;
        MathVec2NormalizeTo(&v, direction);
    }
    m_facing[0] = v.x;
    m_facing[1] = v.y;
    m_facingAngle = INF;
}

// The running segment keeps its old velocity; the new speed and mode count from the next
// SetSegment. The stale flag records that a MoveTo is still owed, which AgentMoveTo and Resync
// make straight afterwards.
void CAgent::SetMoveSpeed(float moveSpeed, uint32_t facingMode) {
    ASSERT(moveSpeed >= AGENT_MIN_MOVE_SPEED);
    ASSERT(moveSpeed <= AGENT_MAX_MOVE_SPEED);
    ASSERTMSG(!(facingMode & ~AGENT_FACING_MASK), "!(facing & ~AGENT_FACING_MASK)");
    ASSERTMSG(m_flags & INTERNAL_FLAG_IN_WORLD, "m_flags & INTERNAL_FLAG_IN_WORLD");
    m_flags |= INTERNAL_FLAG_MOVEMENT_STALE;
    m_facingMode = facingMode;
    m_moveSpeed = moveSpeed;
}

void CAgent::SetMaxSpeed(float maxSpeed) {
    ASSERT(maxSpeed >= 0);
    // The distance covered so far is settled before MoveTo times the rest of the way at the new
    // speed. With a maximum speed of 0 that move cannot be timed, so the agent stops and its
    // target is cleared.
    SyncNow();
    m_maxSpeed = maxSpeed;
    if ((m_flags & INTERNAL_FLAG_IN_WORLD) && AgPointIsValid(m_targetPoint))
        MoveTo(m_targetPoint, m_targetAgent, -1);
}

void CAgent::SetFlags(uint32_t flags) {
    ASSERTMSG(m_flags & INTERNAL_FLAG_IN_WORLD, "m_flags & INTERNAL_FLAG_IN_WORLD");
    uint32_t old = m_flags;
    // The internal bits come from the old value, so a caller can neither set nor clear them.
    m_flags = (flags & ~INTERNAL_FLAG_MASK) | (old & INTERNAL_FLAG_MASK);
    // A change of visibility sets the agent down again on its own spot, which reruns the contact
    // and neighbour checks. It must be standing, because SetPosition would end a move.
    if ((old ^ m_flags) & AGENT_FLAG_INVISIBLE) {
        ASSERT(!IsMoving());
        SetPosition(m_point);
    }
}

void CAgent::SetTeamToken(uint32_t token) {
    m_teamToken = token;
    if (m_world == WORLD_ASYNC)
        NotifyQueue(AGENT_NOTIFY_TEAM_TOKEN, this, nullptr, token);
}

// ---- the timer --------------------------------------------------------------------------------------

void CAgent::OnTimer() {
    // Ends a due segment, then a due turn, then runs the checks that are due, and finally sets the
    // next timer. Each step tests its own time, so a timer left over from an abandoned move finds
    // nothing due and only reschedules.
    uint32_t time = Now();
    // The server owes a move after a speed change before the agent's next timer, and a
    // clock it set may pass 0; neither is worth ending the program for when it breaks
    // that rule: the agent goes on with the motion it has.
    m_flags &= ~INTERNAL_FLAG_MOVEMENT_STALE;
    ASSERT(IsLinked());
    // Kept in a local because the steps below replace the stop time, while the later checks still
    // need to know that a segment ended.
    bool segmentEnd = IsMoving() && (int32_t)(time - m_timeStopMovement) >= 0;
    MapPoint p = segmentEnd ? m_segmentPoint : PositionAt(time);
    if (segmentEnd) {
        ASSERTMSG(AgPointIsValid(p), "point.position != AGENT_INVALID_POSITION");
        ASSERTMSG(AgPointIsValid(m_targetPoint), "m_targetPoint.position != AGENT_INVALID_POSITION");
        if (!(m_flags & INTERNAL_FLAG_DETOUR)) {
            float dx = m_targetPoint.x - p.x;
            float dy = m_targetPoint.y - p.y;
            ASSERTMSG(dx * dx + dy * dy <= 1.0f, "MathMagnitudeSq(m_targetPoint.position - point.position) <= SQ(1.0f)");
            ArriveAt(m_targetPoint);
            if (m_world == WORLD_ASYNC)
                NotifyQueue(AGENT_NOTIFY_MOVE_FINISHED, this, nullptr, m_stopUserValue);
            m_stopUserValue = 0;
        } else {
            // The detour is over, so this segment leads to the target itself; passing false for
            // detour also resets the detour count.
            SetSegment(m_targetPoint, false, false);
        }
        p = m_point;
    }
    if (IsRotating() && (int32_t)(time - m_timeStopRotation) >= 0) {
        // A finite turn ends on its exact target, since the duration was cut to whole
        // milliseconds. The angle is read before the stop time is cleared, because FacingAngleAt
        // needs the agent to count as rotating.
        float angle = std::isinf(m_targetAngle) ? FacingAngleAt(time) : m_targetAngle;
        // Cleared before SyncNow, so that call settles only the position and does not advance the
        // turn again.
        m_timeStopRotation = 0;
        SyncNow();
        m_facingAngle = angle;
        m_facing[0] = std::cos(angle);
        m_facing[1] = std::sin(angle);
        m_rotationRate = 0.0f;
        m_targetAngle = 0.0f;
        if (m_world == WORLD_ASYNC)
            NotifyQueue(AGENT_NOTIFY_ROTATE_FINISHED, this, nullptr, m_rotationUserValue);
        m_rotationUserValue = 0;
    }
    // Each result can bring on the next check: a true result from UpdateCells forces the obstacle
    // check, and an obstacle result forces the contact check. The end of a segment runs all of
    // them, due or not.
    bool cells = (Reached(m_timeCellEvent, time) || segmentEnd) ? UpdateCells(time, p) : false;
    bool obstacle = (Reached(m_timeObstacleEvent, time) || segmentEnd || cells) ? ObstacleEvent(time, p) != 0 : false;
    bool contact = false;
    if (Reached(m_timeRadiusEvent, time) || segmentEnd || obstacle)
        contact = CheckContacts(time, p, true, false) != 0;
    else if (cells)
        contact = CheckContacts(time, p, false, false) != 0;
    if (segmentEnd || obstacle || contact)
        UpdateNeighbours(time, p, true, false);
    else if (cells)
        UpdateNeighbours(time, p, false, false);
    Reschedule(time);
}

// Sets the timer to the earliest pending time and returns the delay, or removes the timer and
// returns -1 when nothing is pending. Call it after any change to a stop or event time.
int32_t CAgent::Reschedule(uint32_t now) {
    uint32_t delay = AG_NO_EVENT_DELAY;
    bool any = false;
    auto consider = [&](uint32_t until) {
        // Delays are compared, not times, so a clock about to wrap still orders them: now =
        // 0xFFFFFFF0 and until = 16 give 32.
        if (until - now < delay)
            delay = until - now;
        any = true;
    };
    // Ends of segments and turns are timed to the millisecond; only the checks below are rounded
    // up, for example 1000 to 1023.
    if (IsMoving())
        consider(m_timeStopMovement);
    if (IsRotating())
        consider(m_timeStopRotation);
    // Event checks run only at times whose low six bits are all set, so several
    // changes within one 64 ms step cost one check.
    for (uint32_t eventTime : {m_timeCellEvent, m_timeObstacleEvent, m_timeRadiusEvent})
        if (eventTime)
            consider(eventTime | 63);
    if (!any) {
        AgTimerRemove(this);
        return -1;
    }
    if (m_world == WORLD_SYNC)
        AgTimerSet(this, now + delay);
    else
        AgTimerSetAsync(this, now + delay);
    return (int32_t)delay;
}

// ---- removal and resynchronisation ---------------------------------------------------------------

void CAgent::RemoveFromWorld() {
    if (m_flags & INTERNAL_FLAG_DESTROYING)
        return;
    // The position is taken while the motion is still running. An agent that never had a valid
    // point skips PositionAt, which asserts one.
    MapPoint p = AgPointIsValid(m_point) ? PositionAt(Now()) : m_point;
    // Cleared before SetPosition, so its cell, contact and neighbour updates already see the agent
    // as outside the world. The destroying flag follows last and makes a second call return at
    // once.
    m_flags &= ~INTERNAL_FLAG_IN_WORLD;
    SetPosition(p);
    if (m_world == WORLD_SYNC)
        NotifyQueue(AGENT_NOTIFY_REMOVED, this, nullptr, 0);
    m_flags |= INTERNAL_FLAG_DESTROYING;
}

void CAgent::Resync(CAgent* source, bool copyRotation) {
    // An agent outside the world has no motion to copy.
    if (!source || !AgPointIsValid(source->m_point))
        return;
    // The source is evaluated at this agent's time, not its own, so both agree on one moment: a
    // source that set out at 4500 with speed 300 is 150 units along when this clock reads 5000.
    uint32_t a = Now();
    uint32_t s = source->Now();
    if (IsMoving())
        StopMoving();
    MapPoint q = source->PositionOrSegmentEnd(a);
    ASSERTMSG(AgPointIsValid(q), "syncPoint.position != AGENT_INVALID_POSITION");
    SetPosition(q);
    // When this clock is behind the source's, the agent takes over position and facing but starts
    // no move or turn.
    bool current = (int32_t)(a - s) >= 0;
    if (source->IsMoving() && current && (int32_t)(source->m_timeStopMovement - a) >= 0) {
        // The speed must be set before MoveTo, which times the segment with it. The move goes
        // straight to the source's final target, even if the source is on a detour.
        SetMoveSpeed(source->m_moveSpeed, source->m_facingMode);
        MoveTo(source->m_targetPoint, source->m_targetAgent, -1);
    }
    if (!copyRotation)
        return;
    if (IsMoving())
        StopRotating();
    uint32_t at = source->IsRotating() && (int32_t)(source->m_timeStopRotation - a) < 0 ? source->m_timeStopRotation : a;
    m_facingAngle = source->FacingAngleAt(at);
    m_facing[0] = std::cos(m_facingAngle);
    m_facing[1] = std::sin(m_facingAngle);
    // Restarted from the angle just copied with the same target and rate, so the turn ends at
    // about the same time as the source's.
    if (source->IsRotating() && current && (int32_t)(source->m_timeStopRotation - a) >= 0)
        RotateTo(source->m_targetAngle, source->m_rotationRate);
}

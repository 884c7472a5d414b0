// AgApi: the agent module's state in property slot 2 and the functions through which
// the rest of the program reads and commands agents.
//
// Guarantees: AgentExists and AgentGetInfo accept any id; every other function acts on
// an existing agent's WORLD_ASYNC copy and asserts that it exists. The player's own
// commands act on WORLD_ASYNC only. A map rectangle the cell grid cannot number is
// logged and leaves the worlds without extent, as before the first map.
#include "Engine/Agent/AgLocal.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/RtlMath.h"

#include <cmath>
#include <cstring>

namespace {

AgentContext* s_defaultContext;

void* CreateProc() {
    return new AgentContext();
}

void DestroyProc(void* state) {
    AgentContext* context = (AgentContext*)state;
    if (!context)
        return;
    // The game removes its agents first; whatever is left only gives back its storage.
    AgAgentFreeAll(context);
    delete context;
}

// The target must lie inside the world, bounds included.
void CheckInWorld(const AgentContext* context, const MapPoint& pos) {
    const float* worldDims = context->worldDims;
    ASSERTMSG(pos.x >= worldDims[0], "pos.x >= worldDims.x0");
    ASSERTMSG(pos.y >= worldDims[1], "pos.y >= worldDims.y0");
    ASSERTMSG(pos.x <= worldDims[2], "pos.x <= worldDims.x1");
    ASSERTMSG(pos.y <= worldDims[3], "pos.y <= worldDims.y1");
}

// The cell rectangle of the world's bounds {x0, y0, x1, y1}: false when they are not
// finite, not ordered, reach beyond the grid's cell numbers or span more cells a side
// than the widest grid.
bool WorldCells(const float dims[4], CellRectangle* cells) {
    constexpr float LIMIT = (float)(AG_GRID_CELL_LIMIT - 1) * AG_CELL_SIZE;
    for (int i = 0; i < 4; ++i)
        if (!(dims[i] >= -LIMIT && dims[i] <= LIMIT))
            return false;
    if (!(dims[0] <= dims[2] && dims[1] <= dims[3]))
        return false;
    constexpr float INV_CELL_SIZE = 1.0f / AG_CELL_SIZE;
    cells->x0 = (int16_t)MathFloorToInt(dims[0] * INV_CELL_SIZE);
    cells->y0 = (int16_t)MathFloorToInt(dims[1] * INV_CELL_SIZE);
    cells->x1 = (int16_t)(MathFloorToInt(dims[2] * INV_CELL_SIZE) + 1);
    cells->y1 = (int16_t)(MathFloorToInt(dims[3] * INV_CELL_SIZE) + 1);
    return cells->x1 - cells->x0 <= AG_GRID_MAX_SIDE && cells->y1 - cells->y0 <= AG_GRID_MAX_SIDE;
}

} // namespace

AgentContext* AgGetContext() {
    AgentContext* context = (AgentContext*)PropContextGetSlot(PROP_SLOT_AGENT);
    ASSERTMSG(context, "context");
    return context;
}

void AgentStartup() {
    PropSetCreateProc(PROP_SLOT_AGENT, CreateProc);
    PropSetDestroyProc(PROP_SLOT_AGENT, DestroyProc);
    // The default context's state serves start-up and the code that runs outside an
    // event context.
    if (PropIsDefault() && !PropContextGetSlot(PROP_SLOT_AGENT)) {
        s_defaultContext = (AgentContext*)CreateProc();
        PropContextSetSlot(PROP_SLOT_AGENT, s_defaultContext);
    }
}

void AgentShutdown() {
    PropSetCreateProc(PROP_SLOT_AGENT, nullptr);
    PropSetDestroyProc(PROP_SLOT_AGENT, nullptr);
    if (!s_defaultContext)
        return;
    PropContext* current = PropContextGet();
    PropContextSet(nullptr);
    if (PropContextGetSlot(PROP_SLOT_AGENT) == s_defaultContext)
        PropContextSetSlot(PROP_SLOT_AGENT, nullptr);
    PropContextSet(current);
    DestroyProc(s_defaultContext);
    s_defaultContext = nullptr;
}

void AgentRegisterDef(uint32_t def, AgentFactoryFunc factory) {
    ASSERTMSG(def, "agentDef");
    ASSERTMSG(def < AGENT_MAX_DEF_COUNT, "agentDef < AGENT_MAX_DEF_COUNT");
    if (!def || def >= AGENT_MAX_DEF_COUNT)
        return;
    AgentDef& entry = AgGetContext()->def[def];
    entry.classFactoryFunc = factory;
    entry.reserved = 0;
    entry.spacing = AG_DEF_SPACING;
}

void AgentSuppressSyncWarning() {
    AgGetContext()->syncWarningOff = 1;
}

float* AgentGetFacing(float facing[2], AgentId agent) {
    facing[0] = 1.0f;
    facing[1] = 0.0f;
    if (CAgent* a = AgAgentGet(WORLD_ASYNC, agent))
        a->FacingAt(a->Now(), facing);
    return facing;
}

int AgentGetInfo(AgentId agent, uint32_t* def, void** user) {
    *def = 0;
    *user = nullptr;
    CAgent* a = AgAgentFind(WORLD_SYNC, agent);
    if (!a)
        return 0;
    *def = a->m_def;
    const AgNotifyQueue& notify = AgGetContext()->notifyQueue;
    *user = agent < notify.registry.Count() ? notify.registry.Data()[agent].user : nullptr;
    return 1;
}

MapPoint* AgentGetPosition(MapPoint* point, AgentId agent) {
    *point = AgInvalidPoint();
    if (CAgent* a = AgAgentGet(WORLD_ASYNC, agent)) {
        *point = a->PositionOrSegmentEnd(a->Now());
        CheckInWorld(AgGetContext(), *point);
    }
    return point;
}

float* AgentGetPositionXY(float position[2], AgentId agent) {
    MapPoint point;
    AgentGetPosition(&point, agent);
    position[0] = point.x;
    position[1] = point.y;
    return position;
}

uint32_t AgentGetTeamToken(AgentId agent) {
    CAgent* a = AgAgentGet(WORLD_ASYNC, agent);
    return a ? a->m_teamToken : 0;
}

float* AgentGetVelocity(float velocity[2], AgentId agent) {
    velocity[0] = velocity[1] = 0.0f;
    if (CAgent* a = AgAgentGet(WORLD_ASYNC, agent)) {
        velocity[0] = a->m_velocity[0];
        velocity[1] = a->m_velocity[1];
    }
    return velocity;
}

void AgentStop(AgentId agent, uint32_t userValue) {
    if (CAgent* a = AgAgentGet(WORLD_ASYNC, agent)) {
        a->m_stopUserValue = userValue;
        a->StopMoving();
    }
}

void AgentStopRotation(AgentId agent, uint32_t userValue) {
    if (CAgent* a = AgAgentGet(WORLD_ASYNC, agent)) {
        a->m_rotationUserValue = userValue;
        a->StopRotating();
    }
}

void AgentSetFacing(AgentId agent, const float direction[2], uint32_t facingMode) {
    ASSERTMSG(!(facingMode & ~AGENT_FACING_MASK), "!(facing & ~AGENT_FACING_MASK)");
    CAgent* a = AgAgentGet(WORLD_ASYNC, agent);
    if (!a)
        return;
    TrackSetControlled(agent);
    a->SetFacing(direction, facingMode & AGENT_FACING_MASK);
}

int32_t AgentMoveTo(AgentId agent, const MapPoint& target, float moveSpeed, uint32_t facingMode, uint32_t userValue) {
    AgentContext* context = AgGetContext();
    ASSERTMSG(AgPointIsValid(target), "targetPoint.position != AGENT_INVALID_POSITION");
    ASSERT(moveSpeed >= AGENT_MIN_MOVE_SPEED);
    ASSERT(moveSpeed <= AGENT_MAX_MOVE_SPEED);
    CheckInWorld(context, target);
    CAgent* a = AgAgentGet(WORLD_ASYNC, agent);
    if (!a)
        return -1;
    TrackSetControlled(agent);
    if (a->m_moveSpeed != moveSpeed || a->m_facingMode != (facingMode & AGENT_FACING_MASK))
        a->SetMoveSpeed(moveSpeed, facingMode & AGENT_FACING_MASK);
    a->m_stopUserValue = userValue;
    return a->MoveTo(target, 0, -1);
}

void AgentRotateTo(AgentId agent, float targetAngle, float rate, uint32_t userValue) {
    bool infinity = std::isinf(targetAngle);
    ASSERTMSG(infinity || (targetAngle >= -AG_PI), "infinity || (targetAngle >= -PI)");
    ASSERTMSG(infinity || (targetAngle <= AG_PI), "infinity || (targetAngle <= PI)");
    ASSERTMSG(rate > 0, "rotationRate > 0");
    if (!(rate <= 62.831856f))
        rate = 62.831856f;
    if (!(rate >= 0.031415928f))
        rate = 0.031415928f;
    CAgent* a = AgAgentGet(WORLD_ASYNC, agent);
    if (!a)
        return;
    a->m_rotationUserValue = userValue;
    a->RotateTo(targetAngle, rate);
}

void AgentReleaseControl(AgentId agent) {
    if (AgAgentGet(WORLD_ASYNC, agent))
        TrackClearControlled(agent);
}

void AgentSetConnection(MsgConn* connection) {
    AgGetContext()->track.connection = connection;
}

MsgConn* AgentTestGetConnection() {
    return AgGetContext()->track.connection;
}

int AgentExists(AgentId agent) {
    CAgent* a = AgAgentFind(WORLD_ASYNC, agent);
    return a && !(a->m_flags & INTERNAL_FLAG_DESTROYING) ? 1 : 0;
}

void AgentSetWorldDims(const float rect[4]) {
    AgentContext* context = AgGetContext();
    const float dims[4] = {rect[0] - 1024.0f, rect[1] - 1024.0f, rect[2] + 1024.0f, rect[3] + 1024.0f};
    CellRectangle cells = {};
    if (rect[0] <= rect[2] && rect[1] <= rect[3] && WorldCells(dims, &cells)) {
        memcpy(context->worldDims, dims, sizeof(dims));
    } else {
        // The worlds are left as before the first map: no extent and no cells, where
        // agents stand at the origin and meet no one.
        LogMsgAnsi(LOG_ERROR, "Agent: world rectangle %g, %g, %g, %g refused: its cells do not fit the grid",
                   (double)rect[0], (double)rect[1], (double)rect[2], (double)rect[3]);
        memset(context->worldDims, 0, sizeof(context->worldDims));
        cells = {};
    }
    for (AgentWorld& world : context->world)
        CellGridSetDims(&world.grid, cells);
    AgAgentRecheckHeldCells();
}

uint32_t AgentGetTimeMs() {
    return AgGetContext()->world[WORLD_SYNC].timerQueue.GetTime();
}

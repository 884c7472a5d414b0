// AgMsg: the game server's movement messages (protocol 0, ids 30 to 47) and the two
// the agent module sends (11 and 12, from the clock-rate control).
//
// The server's motion (41, 42, 43) goes to WORLD_SYNC only and reaches WORLD_ASYNC
// through the history; instant changes go to both worlds; facing and rotation go to
// both unless the client controls the agent. Every handler but 31 and 35 ends by
// delivering the notifications, so the game layer hears of each message's changes
// before the next message.
//
// Guarantees: a message is outside data. Each handler validates its record before it
// calls any agent operation: a record that would break one (an unknown id, a
// non-finite number, a kind without a factory, a slot held by a live agent) is refused
// whole with one log line "Agent: message <id> refused: <reason>" and changes nothing;
// values that are merely odd (a position outside the world, a move speed outside
// 0.01..1, a team radius above the bounding radius, a facing mode above 15) are logged
// and brought into range.
#include "Engine/Agent/AgLocal.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Net/Msg/Msg.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>

namespace {

// Marks a point that is deliberately absent. PointOk takes it only when both coordinates hold it,
// so one infinity beside a number, or a negative infinity, is still refused.
constexpr float INF = std::numeric_limits<float>::infinity();
// A hundredth of pi, the slowest turn OnRotate passes on: half a circle at this rate lasts 100 of
// the rate's time units.
constexpr float MIN_ROTATION_RATE = 0.031415928f;

// The field words of the rows, as the protocol writes them.
constexpr MsgField U32 = MsgFieldMake(MSG_FIELD_INT, 0, 4);   // 0x404
// U16 and U8 are narrower than the slot they fill in the record, so the handlers read them with
// U() just like a U32.
constexpr MsgField U16 = MsgFieldMake(MSG_FIELD_INT, 0, 2);   // 0x204
constexpr MsgField U8 = MsgFieldMake(MSG_FIELD_INT, 0, 1);    // 0x104
// A pair fills two slots, so each PAIR or XY in a row needs two F() calls in its handler.
constexpr MsgField PAIR = MsgFieldMake(MSG_FIELD_VEC2, 0, 0); // 0x002
constexpr MsgField XY = MsgFieldMake(MSG_FIELD_VEC2, 1, 0);   // 0x012
constexpr MsgField F32 = MsgFieldMake(MSG_FIELD_FLOAT, 2, 0); // 0x021
constexpr MsgField REAL = MsgFieldMake(MSG_FIELD_FLOAT, 0, 0); // 0x001

constexpr MsgField kSend11[] = {11};
constexpr MsgField kSend12[] = {12};
constexpr MsgField kRecv30[] = {30, U32};
constexpr MsgField kRecv31[] = {31, U32};
// The order must match the reads in OnAdd, which come to 28 slots after the id. The first and
// third of the seven U32 after REAL are the bounding and team radius: the row declares plain
// 32-bit words, and OnAdd takes their bits as floats.
constexpr MsgField kRecv32[] = {32,  U32, U32, U8,  U8,   XY, U16, PAIR, U8, F32, REAL, U32, U32,
                                U32, U32, U32, U32, U32, PAIR, XY, U16, U32,  XY, U16};
constexpr MsgField kRecv33[] = {33, U32};
constexpr MsgField kRecv34[] = {34, U32, U32};
constexpr MsgField kRecv35[] = {35, U32, U32};
constexpr MsgField kRecv36[] = {36, U32, U32};
constexpr MsgField kRecv37[] = {37, U32, PAIR, U8};
constexpr MsgField kRecv38[] = {38, U32, U8};
constexpr MsgField kRecv39[] = {39, U32, F32};
constexpr MsgField kRecv40[] = {40, U32};
constexpr MsgField kRecv41[] = {41, U32, XY, U16, U16};
// The same fields as row 41 with the target agent added at the end, which lets MoveMessage read
// both.
constexpr MsgField kRecv42[] = {42, U32, XY, U16, U16, U32};
constexpr MsgField kRecv43[] = {43, U32, REAL, U8};
constexpr MsgField kRecv44[] = {44, U32, XY, U16};
constexpr MsgField kRecv45[] = {45, U32};
// The angle and the rate travel as plain 32-bit words; OnRotate reads their bits as floats.
constexpr MsgField kRecv46[] = {46, U32, U32, U32};
constexpr MsgField kRecv47[] = {47, U32, U32};
// A field added to or dropped from row 32 stops the build until AGENT_MSG_ADD_WORDS agrees.
static_assert(MsgDescConstSize(kRecv32, MSG_RECV_MAX_FIELD_BYTES) == 4 * AGENT_MSG_ADD_WORDS, "message 32's slots");

// The record: the id, then one 32-bit slot per scalar and two per pair.
class Reader {
public:
    // Starts past the id, which AgentMsgDispatch has already used to pick the row. The reader does
    // not know where the record ends, so a handler must read no more slots than its row declares,
    // in the row's order.
    explicit Reader(const void* record) : m_p((const uint8_t*)record + 4) {}
    uint32_t U() {
        uint32_t v;
        memcpy(&v, m_p, 4);
        m_p += 4;
        return v;
    }
    // Reinterprets the slot's bits without converting the number, so NaN and infinity come through
    // and the handlers have to test for them.
    float F() {
        uint32_t bits = U();
        float v;
        memcpy(&v, &bits, 4);
        return v;
    }

private:
    const uint8_t* m_p;
};

// Only logs. The caller must return right after it, before it has changed anything.
void Refuse(uint32_t message, const char* reason, AgentId agent) {
    LogMsgAnsi(LOG_ERROR, "Agent: message %u refused: %s (agent %u)", message, reason, agent);
}

// For odd values that are then corrected: unlike after Refuse, the handler carries on with the
// message.
void Note(uint32_t message, const char* what, AgentId agent) {
    LogMsgAnsi(LOG_ERROR, "Agent: message %u: %s (agent %u)", message, what, agent);
}

bool IdInRange(uint32_t message, AgentId agent) {
    if (agent && agent < AGENT_ID_LIMIT)
        return true;
    Refuse(message, "agent id out of range", agent);
    return false;
}

// Both copies of a live agent; refused (logged) otherwise.
bool Both(uint32_t message, AgentId agent, CAgent** sync, CAgent** async, bool needInWorld = false) {
    // The range test comes first, so 0 and ids at or above the limit never reach the lookup.
    if (!IdInRange(message, agent))
        return false;
    *sync = AgAgentFind(WORLD_SYNC, agent);
    *async = AgAgentFind(WORLD_ASYNC, agent);
    // A removed agent stays findable until its removal notice is delivered, so finding both copies
    // is not enough: a copy already marked as destroying counts as gone.
    if (!*sync || !*async || ((*sync)->m_flags & INTERNAL_FLAG_DESTROYING) ||
        ((*async)->m_flags & INTERNAL_FLAG_DESTROYING)) {
        Refuse(message, "no such agent", agent);
        return false;
    }
    // Asked for by messages 38, 41, 42, 43 and 46. Existing and being in the world are separate:
    // message 32 can create an agent that has no valid position.
    if (needInWorld && (!((*sync)->m_flags & INTERNAL_FLAG_IN_WORLD) || !((*async)->m_flags & INTERNAL_FLAG_IN_WORLD))) {
        Refuse(message, "agent is not in the world", agent);
        return false;
    }
    return true;
}

bool Finite(float v) {
    return std::isfinite(v);
}

// A point from the wire: finite, or (where allowed) the invalid +infinity pair.
bool PointOk(float x, float y, bool invalidAllowed) {
    if (Finite(x) && Finite(y))
        return true;
    return invalidAllowed && x == INF && y == INF;
}

// Brings a valid point into the world's rectangle (logged when it was outside).
MapPoint InWorld(uint32_t message, AgentId agent, float x, float y, uint32_t plane) {
    // The rectangle is low x, low y, high x, high y, and its edges count as inside. The point must
    // have passed PointOk without the invalid pair: a NaN would fail each comparison below and
    // come out unchanged.
    const float* dims = AgGetContext()->worldDims;
    if (x >= dims[0] && y >= dims[1] && x <= dims[2] && y <= dims[3])
        return MapPoint{x, y, plane, 0};
    Note(message, "position outside the world", agent);
    x = x < dims[0] ? dims[0] : x > dims[2] ? dims[2] : x;
    y = y < dims[1] ? dims[1] : y > dims[3] ? dims[3] : y;
    return MapPoint{x, y, plane, 0};
}

// The speed must already be known to be finite, because a NaN would come out as the maximum. With
// the range 0.01..1, a speed of 0 becomes 0.01 and 5 becomes 1.
float MoveSpeedInRange(uint32_t message, AgentId agent, float speed) {
    if (speed >= AGENT_MIN_MOVE_SPEED && speed <= AGENT_MAX_MOVE_SPEED)
        return speed;
    Note(message, "move speed outside 0.01..1", agent);
    return speed < AGENT_MIN_MOVE_SPEED ? AGENT_MIN_MOVE_SPEED : AGENT_MAX_MOVE_SPEED;
}

// Drops the high bits and does not cap at 15, so mode 18 becomes 2.
uint32_t FacingMode(uint32_t message, AgentId agent, uint32_t mode) {
    if (mode & ~AGENT_FACING_MASK)
        Note(message, "facing mode above 15", agent);
    return mode & AGENT_FACING_MASK;
}

// Either test is enough to hold the change back from the WORLD_ASYNC copy. Callers apply it to the
// WORLD_SYNC copy first, without asking.
bool UnlessControlled(AgentId agent) {
    return !TrackIsControlled(agent) && agent != AgGetContext()->track.controlledAgent;
}

// The flush runs game callbacks and deletes agents whose removal it delivers, so a handler must
// not touch its agent pointers afterwards. The 1 means the message was consumed; refusals return
// it too.
uint32_t Done() {
    NotifyFlush();
    return 1;
}

// ---- handlers ----------------------------------------------------------------------------------

uint32_t OnTimeStep(const void* record, void*) {
    Reader in(record);
    uint32_t step = in.U();
    // Steps are unsigned in the record, but clock differences are read as signed 32-bit numbers,
    // so a step of 0x80000000 or more would look like a step backwards.
    if ((int32_t)step < 0) {
        Refuse(30, "negative time step", 0);
        return 1;
    }
    AgentContext* context = AgGetContext();
    AgTimerAdvance(&context->world[WORLD_SYNC].timerQueue, step);
    context->msSinceTimeMessage = 0;
    // Unsigned subtraction read as signed gives the right distance across a clock wrap: sync at 5
    // and async at 0xFFFFFFFB give 10. Positive means the WORLD_ASYNC clock is behind.
    int32_t drift = (int32_t)(context->world[WORLD_SYNC].timerQueue.GetTime() -
                              context->world[WORLD_ASYNC].timerQueue.GetTime());
    // Suppose drift is -11000. Async jumps by 0x7FFFFFFF, and if neither clock moves before the
    // next message, the difference of -2147494647 wraps to 2147472649. That is above 1000, so the
    // other branch advances async by it, and both jumps together come to -11000 modulo 2^32: the
    // clocks are equal.
    if (drift < -10000) {
        // The predicted world ran far ahead: everything pending in it fires, and the next
        // time message brings the clocks level.
        AgTimerAdvance(&context->world[WORLD_ASYNC].timerQueue, 0x7FFFFFFF);
        drift = 0;
    } else if (drift > 1000) {
        // Async is more than 1000 behind and makes up the whole gap at once, which leaves no
        // drift. From -10000 to 1000 neither branch runs and the difference is kept in the
        // context.
        AgTimerAdvance(&context->world[WORLD_ASYNC].timerQueue, (uint32_t)drift);
        drift = 0;
    }
    context->drift = drift;
    return Done();
}

// Both clocks take the same value, so the drift is 0 by definition. Notifications still queued
// here are reported but neither delivered nor dropped. The recheck of held cells comes last, when
// both worlds already show the new time.
uint32_t OnSetTime(const void* record, void*) {
    Reader in(record);
    uint32_t time = in.U();
    AgentContext* context = AgGetContext();
    if (!NotifyIsEmpty())
        LogMsgAnsi(LOG_ERROR, "Agent: message 31: %s", "context->notifyQueue.IsEmpty()");
    context->drift = 0;
    context->msSinceTimeMessage = 0;
    AgTimerSetTime(&context->world[WORLD_ASYNC].timerQueue, time);
    AgTimerSetTime(&context->world[WORLD_SYNC].timerQueue, time);
    AgAgentRecheckHeldCells();
    return 1;
}

// Works in stages whose order matters: read the whole record, refuse what cannot be used, let a
// pending removal finish, bring odd values into range, then create one copy per world. No
// correction is logged for a message that is refused.
uint32_t OnAdd(const void* record, void*) {
    Reader in(record);
    AgentCreateInfo info;
    info.agent = in.U();
    info.creationValue = in.U();
    info.def = in.U();
    info.flags = in.U() & 0xFF;
    float px = in.F(), py = in.F();
    uint32_t plane = in.U();
    info.facing[0] = in.F();
    info.facing[1] = in.F();
    uint32_t facingMode = in.U();
    info.maxSpeed = in.F();
    info.moveSpeed = in.F();
    info.boundingRadius = in.F();
    info.teamToken = in.U();
    info.teamRadius = in.F();
    // Both stop times are on the server's clock, and 0 means the agent is not moving or not
    // turning.
    uint32_t stopMove = in.U();
    uint32_t stopRotate = in.U();
    info.movement.pointTime = in.U();
    info.movement.detourCount = in.U();
    info.movement.velocity[0] = in.F();
    info.movement.velocity[1] = in.F();
    float tx = in.F(), ty = in.F();
    uint32_t targetPlane = in.U();
    info.movement.targetAgent = in.U();
    float sx = in.F(), sy = in.F();
    uint32_t segmentPlane = in.U();

    AgentId agent = info.agent;
    AgentContext* context = AgGetContext();
    if (!IdInRange(32, agent))
        return 1;
    // Kind 0 is refused as well, and the range test must stand before the table is indexed.
    if (!info.def || info.def >= AGENT_MAX_DEF_COUNT || !context->def[info.def].classFactoryFunc) {
        Refuse(32, "agent kind without a factory", agent);
        return 1;
    }
    // Each of the three points may be the invalid pair, but every other number has to be finite.
    if (!PointOk(px, py, true) || !PointOk(tx, ty, true) || !PointOk(sx, sy, true) || !Finite(info.facing[0]) ||
        !Finite(info.facing[1]) || !Finite(info.maxSpeed) || !Finite(info.moveSpeed) || !Finite(info.boundingRadius) ||
        !Finite(info.teamRadius) || !Finite(info.movement.velocity[0]) || !Finite(info.movement.velocity[1])) {
        Refuse(32, "a number that is not finite", agent);
        return 1;
    }
    // Target 0 passes: it names no agent.
    if (info.movement.targetAgent >= AGENT_ID_LIMIT) {
        Refuse(32, "target agent id out of range", agent);
        return 1;
    }
    bool moving = stopMove != 0;
    // Stricter than the test above: with a stop time set, the invalid pair no longer passes for
    // the segment or the target.
    if (moving && (!PointOk(sx, sy, false) || !PointOk(tx, ty, false))) {
        Refuse(32, "a moving agent without its segment", agent);
        return 1;
    }
    // An id whose removed agent still waits for its removal notice: the notice goes
    // out first, so the old objects are gone before the new ones take the slots.
    for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC}) {
        CAgent* old = AgAgentFind(world, agent);
        if (old && (old->m_flags & INTERNAL_FLAG_DESTROYING)) {
            // One flush is enough for both worlds, because delivering a removal deletes both
            // copies. The loop has to end here, since the old pointer may now dangle.
            NotifyFlush();
            break;
        }
    }
    // Looked up afresh after the flush: an agent whose removal was pending is gone by now, so what
    // is found here is in use.
    if (AgAgentFind(WORLD_SYNC, agent) || AgAgentFind(WORLD_ASYNC, agent)) {
        Refuse(32, "the agent already exists", agent);
        return 1;
    }

    if (info.maxSpeed < 0.0f) {
        Note(32, "negative max speed", agent);
        info.maxSpeed = 0.0f;
    }
    if (info.boundingRadius < 0.0f) {
        Note(32, "negative bounding radius", agent);
        info.boundingRadius = 0.0f;
    }
    // The widest agent the cell grid makes room for.
    if (info.boundingRadius > AG_MAX_RADIUS) {
        Note(32, "bounding radius above 65536", agent);
        info.boundingRadius = AG_MAX_RADIUS;
    }
    info.moveSpeed = MoveSpeedInRange(32, agent, info.moveSpeed);
    // Has to follow the limits on the bounding radius, because it compares with the corrected one:
    // a bounding radius of 70000 and a team radius of 68000 both end as 65536.
    if (info.teamRadius > info.boundingRadius) {
        Note(32, "team radius above the bounding radius", agent);
        info.teamRadius = info.boundingRadius;
    }
    info.facingMode = FacingMode(32, agent, facingMode);
    if (PointOk(px, py, false)) {
        info.position = InWorld(32, agent, px, py, plane);
    } else {
        Note(32, "no valid position: the agent is created outside the world", agent);
        info.position = AgInvalidPoint();
        moving = false;
        // Without a position there is nothing to move, so clearing the stop time creates both
        // copies at rest.
        stopMove = 0;
    }
    info.movement.targetPoint = PointOk(tx, ty, false) ? InWorld(32, agent, tx, ty, targetPlane) : AgInvalidPoint();
    info.movement.segmentPoint = PointOk(sx, sy, false) ? InWorld(32, agent, sx, sy, segmentPlane) : AgInvalidPoint();

    uint32_t syncTime = context->world[WORLD_SYNC].timerQueue.GetTime();
    for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC}) {
        uint32_t now = context->world[world].timerQueue.GetTime();
        // Moves the server's times onto this world's clock so that the time left is the same in
        // both. With sync at 5000, async at 5300 and a stop at 5600, the async copy stops at 5900:
        // 600 remain in each. In WORLD_SYNC the shift is 0.
        uint32_t shift = now - syncTime;
        AgentCreateInfo copy = info;
        copy.movement.timeStopMovement = stopMove ? stopMove + shift : 0;
        // The shifted time can wrap to exactly 0, which would read as no movement: 0xFFFFFED4 plus
        // a shift of 300 is 0. One unit later keeps the segment alive.
        if (stopMove && !copy.movement.timeStopMovement)
            copy.movement.timeStopMovement = 1;
        copy.movement.timeStopRotation = stopRotate ? stopRotate + shift : 0;
        if (stopRotate && !copy.movement.timeStopRotation)
            copy.movement.timeStopRotation = 1;
        // A segment or a turn that ended before now in this world is over: the agent
        // stands where the server placed it.
        if (copy.movement.timeStopMovement && (int32_t)(copy.movement.timeStopMovement - now) < 0) {
            Note(32, "segment ended before now", agent);
            copy.movement.timeStopMovement = 0;
        }
        // The signed difference holds across a clock wrap, and a turn that ends exactly now is
        // kept.
        if (copy.movement.timeStopRotation && (int32_t)(copy.movement.timeStopRotation - now) < 0)
            copy.movement.timeStopRotation = 0;
        AgAgentCreate(world, copy);
    }
    return Done();
}

uint32_t OnRemove(const void* record, void*) {
    Reader in(record);
    AgentId agent = in.U();
    CAgent *sync, *async;
    if (!Both(33, agent, &sync, &async))
        return 1;
    // Both copies leave their worlds before Done delivers the removal, which deletes them; sync
    // and async are dead pointers after that.
    sync->RemoveFromWorld();
    async->RemoveFromWorld();
    return Done();
}

uint32_t OnEvent(const void* record, void*) {
    Reader in(record);
    AgentId agent = in.U();
    uint32_t value = in.U();
    // Id 0 is not an error in this message: it addresses all agents at once.
    if (!agent) {
        AgentRemoveAll(false);
        return 1;
    }
    if (agent >= AGENT_ID_LIMIT) {
        Refuse(34, "agent id out of range", agent);
        return 1;
    }
    CAgent* sync = AgAgentFind(WORLD_SYNC, agent);
    // An unknown agent is passed over without a log line, unlike in the handlers that go through
    // Both.
    if (!sync)
        return 1;
    // The agent is both the target and the other party of its event. NotifyQueue drops the event
    // if the agent is already being destroyed.
    NotifyQueue(AGENT_NOTIFY_EVENT, sync, sync, value);
    return Done();
}

uint32_t OnPositionCheck(const void* record, void*) {
    Reader in(record);
    AgentId agent = in.U();
    uint32_t checksum = in.U();
    CAgent *sync, *async;
    if (!Both(35, agent, &sync, &async))
        return 1;
    auto bits = [](float v) {
        uint32_t b;
        memcpy(&b, &v, 4);
        return b;
    };
    // Exclusive or over the raw bits, so the match is exact: 0.0 and -0.0 differ. Equal words
    // cancel: a velocity of (1, 1) adds 0x3F800000 twice and leaves the sum as it was.
    uint32_t c = bits(sync->m_point.x) ^ bits(sync->m_point.y) ^ sync->m_point.plane ^ bits(sync->m_velocity[0]) ^
                 bits(sync->m_velocity[1]);
    // A mismatch is only logged; the agent is not moved.
    if (c != checksum && !AgGetContext()->syncWarningOff)
        LogMsgAnsi(LOG_ERROR, "Agent %u position out of sync with server", agent);
    return 1;
}

uint32_t OnCreationValue(const void* record, void*) {
    Reader in(record);
    AgentId agent = in.U();
    uint32_t value = in.U();
    CAgent *sync, *async;
    if (!Both(36, agent, &sync, &async))
        return 1;
    sync->SetCreationValue(value);
    async->SetCreationValue(value);
    return Done();
}

uint32_t OnFacing(const void* record, void*) {
    Reader in(record);
    AgentId agent = in.U();
    // The language evaluates a braced list from left to right, so x is read before y. Arguments of
    // an ordinary function call would not promise that order.
    float direction[2] = {in.F(), in.F()};
    uint32_t mode = in.U();
    CAgent *sync, *async;
    if (!Both(37, agent, &sync, &async))
        return 1;
    if (!Finite(direction[0]) || !Finite(direction[1])) {
        Refuse(37, "a number that is not finite", agent);
        return 1;
    }
    mode = FacingMode(37, agent, mode);
    sync->SetFacing(direction, mode);
    if (UnlessControlled(agent))
        async->SetFacing(direction, mode);
    return Done();
}

uint32_t OnFlags(const void* record, void*) {
    Reader in(record);
    AgentId agent = in.U();
    uint32_t flags = in.U() & 0xFF;
    CAgent *sync, *async;
    if (!Both(38, agent, &sync, &async, true))
        return 1;
    // Both copies are tested before either is changed, so a refusal leaves them alike. The async
    // copy needs its own test because it can still be moving after the sync one has stopped. The
    // exclusive or keeps the bit only where the present and the new visibility differ.
    for (CAgent* a : {sync, async})
        if (((a->m_flags ^ flags) & AGENT_FLAG_INVISIBLE) && a->IsMoving()) {
            Refuse(38, "visibility changes while the agent moves", agent);
            return 1;
        }
    sync->SetFlags(flags);
    async->SetFlags(flags);
    return Done();
}

uint32_t OnMaxSpeed(const void* record, void*) {
    Reader in(record);
    AgentId agent = in.U();
    float speed = in.F();
    CAgent *sync, *async;
    if (!Both(39, agent, &sync, &async))
        return 1;
    // A negative speed is refused here, whereas message 32 corrects it to 0. Zero is accepted.
    if (!Finite(speed) || speed < 0.0f) {
        Refuse(39, "max speed not finite or negative", agent);
        return 1;
    }
    sync->SetMaxSpeed(speed);
    async->SetMaxSpeed(speed);
    return Done();
}

uint32_t OnStop(const void* record, void*) {
    Reader in(record);
    AgentId agent = in.U();
    CAgent *sync, *async;
    if (!Both(40, agent, &sync, &async))
        return 1;
    sync->StopMoving();
    async->StopMoving();
    return Done();
}

// Shared by messages 41 and 42. Only the WORLD_SYNC copy is moved, but both copies must be in the
// world for the message to be accepted.
uint32_t MoveMessage(uint32_t message, const void* record) {
    Reader in(record);
    AgentId agent = in.U();
    float x = in.F(), y = in.F();
    uint32_t plane = in.U();
    uint32_t current = in.U();
    // Row 41 has no slot for a target, so reading one for it would run past its fields; 0 stands
    // for no target.
    AgentId target = message == 42 ? in.U() : 0;
    CAgent *sync, *async;
    if (!Both(message, agent, &sync, &async, true))
        return 1;
    if (!PointOk(x, y, false)) {
        Refuse(message, "a number that is not finite", agent);
        return 1;
    }
    if (target >= AGENT_ID_LIMIT) {
        Refuse(message, "target agent id out of range", agent);
        return 1;
    }
    MapPoint point = InWorld(message, agent, x, y, plane);
    sync->MoveTo(point, target, (int32_t)current);
    return Done();
}

uint32_t OnMove(const void* record, void*) {
    return MoveMessage(41, record);
}

uint32_t OnMoveToAgent(const void* record, void*) {
    return MoveMessage(42, record);
}

uint32_t OnMoveSpeed(const void* record, void*) {
    Reader in(record);
    AgentId agent = in.U();
    float speed = in.F();
    uint32_t mode = in.U();
    CAgent *sync, *async;
    if (!Both(43, agent, &sync, &async, true))
        return 1;
    if (!Finite(speed)) {
        Refuse(43, "a number that is not finite", agent);
        return 1;
    }
    // The finite test above has to come first, as MoveSpeedInRange relies on it. Either correction
    // may be logged first, because the order of evaluating arguments is not fixed.
    sync->SetMoveSpeed(MoveSpeedInRange(43, agent, speed), FacingMode(43, agent, mode));
    return Done();
}

uint32_t OnTeleport(const void* record, void*) {
    Reader in(record);
    AgentId agent = in.U();
    float x = in.F(), y = in.F();
    uint32_t plane = in.U();
    CAgent *sync, *async;
    // Being in the world is not required, so this message can also place an agent that was created
    // without a position.
    if (!Both(44, agent, &sync, &async))
        return 1;
    if (!PointOk(x, y, false)) {
        Refuse(44, "a number that is not finite", agent);
        return 1;
    }
    MapPoint point = InWorld(44, agent, x, y, plane);
    // Comes after the checks, so a refused message leaves the client's control of the agent as it
    // was.
    TrackClearControlled(agent);
    sync->SetPosition(point);
    async->SetPosition(point);
    return Done();
}

uint32_t OnStopRotation(const void* record, void*) {
    Reader in(record);
    AgentId agent = in.U();
    CAgent *sync, *async;
    if (!Both(45, agent, &sync, &async))
        return 1;
    sync->StopRotating();
    if (UnlessControlled(agent))
        async->StopRotating();
    return Done();
}

uint32_t OnRotate(const void* record, void*) {
    Reader in(record);
    AgentId agent = in.U();
    float angle = in.F();
    float rate = in.F();
    CAgent *sync, *async;
    if (!Both(46, agent, &sync, &async, true))
        return 1;
    // Only NaN is refused for the angle. An infinite angle is let through, skips the reduction
    // below and reaches RotateTo unchanged.
    if (std::isnan(angle) || !Finite(rate)) {
        Refuse(46, "a number that is not finite", agent);
        return 1;
    }
    if (!(rate >= MIN_ROTATION_RATE)) {
        // A rate of 0 would make the turn's end time a division by zero.
        Note(46, "rotation rate below the minimum", agent);
        // Negative rates end up here too: -1 becomes the minimum, not 1.
        rate = MIN_ROTATION_RATE;
    }
    if (std::isfinite(angle) && !(angle >= -AG_PI && angle <= AG_PI)) {
        // Turning past a whole circle would outlast what the clock can time: the same
        // direction, within one turn.
        Note(46, "target angle out of range", agent);
        // Gives the nearest equivalent direction, computed in double to keep precision: 7.0
        // becomes about 0.717 and -4.0 about 2.283.
        angle = (float)std::remainder((double)angle, (double)AG_2PI);
        // Rounding the result back to float can land just beyond half a circle, so it is held to
        // the range once more.
        angle = angle < -AG_PI ? -AG_PI : angle > AG_PI ? AG_PI : angle;
    }
    sync->RotateTo(angle, rate);
    if (UnlessControlled(agent))
        async->RotateTo(angle, rate);
    return Done();
}

uint32_t OnTeamToken(const void* record, void*) {
    Reader in(record);
    AgentId agent = in.U();
    uint32_t token = in.U();
    CAgent *sync, *async;
    if (!Both(47, agent, &sync, &async))
        return 1;
    sync->SetTeamToken(token);
    async->SetTeamToken(token);
    return Done();
}

// A context without the agent state (a connection outside the game) has nothing the
// message could move.
template <uint32_t (*Handler)(const void*, void*), uint32_t Message>
uint32_t Guarded(const void* record, void* context) {
    // Stands before the handler because the handlers fetch the agent context themselves and use it
    // without a test. The id is a template argument, which gives each row its own function and
    // lets the log name the message.
    if (!PropContextGetSlot(PROP_SLOT_AGENT)) {
        Refuse(Message, "no agent state in this context", 0);
        return 1;
    }
    return Handler(record, context);
}

const MsgDesc kSendRows[] = {MsgDescMake(kSend11), MsgDescMake(kSend12)};
// The rows must stay in id order, since AgentMsgDispatch finds one by subtraction: message 43 is
// row 13.
const MsgDesc kRecvRows[] = {
    MsgDescMake(kRecv30, Guarded<OnTimeStep, 30>),      MsgDescMake(kRecv31, Guarded<OnSetTime, 31>),      MsgDescMake(kRecv32, Guarded<OnAdd, 32>),
    MsgDescMake(kRecv33, Guarded<OnRemove, 33>),        MsgDescMake(kRecv34, Guarded<OnEvent, 34>),        MsgDescMake(kRecv35, Guarded<OnPositionCheck, 35>),
    MsgDescMake(kRecv36, Guarded<OnCreationValue, 36>), MsgDescMake(kRecv37, Guarded<OnFacing, 37>),       MsgDescMake(kRecv38, Guarded<OnFlags, 38>),
    MsgDescMake(kRecv39, Guarded<OnMaxSpeed, 39>),      MsgDescMake(kRecv40, Guarded<OnStop, 40>),         MsgDescMake(kRecv41, Guarded<OnMove, 41>),
    MsgDescMake(kRecv42, Guarded<OnMoveToAgent, 42>),   MsgDescMake(kRecv43, Guarded<OnMoveSpeed, 43>),    MsgDescMake(kRecv44, Guarded<OnTeleport, 44>),
    MsgDescMake(kRecv45, Guarded<OnStopRotation, 45>),  MsgDescMake(kRecv46, Guarded<OnRotate, 46>),       MsgDescMake(kRecv47, Guarded<OnTeamToken, 47>),
};
// Catches a missing or an extra row, but not two rows that have changed places.
static_assert(sizeof(kRecvRows) / sizeof(kRecvRows[0]) == AGENT_MSG_LAST - AGENT_MSG_FIRST + 1, "one row per id");

} // namespace

// Hands out pointers to constant tables that live as long as the program; the caller must not free
// them.
void AgentMsgGetRows(const MsgDesc** sendRows, uint32_t* sendCount, const MsgDesc** recvRows, uint32_t* recvCount) {
    *sendRows = kSendRows;
    *sendCount = sizeof(kSendRows) / sizeof(kSendRows[0]);
    *recvRows = kRecvRows;
    *recvCount = sizeof(kRecvRows) / sizeof(kRecvRows[0]);
}

// Returns 0 only for an id outside the table, which tells the caller that the message is not one
// of these. A refused message still counts as handled.
uint32_t AgentMsgDispatch(const void* record) {
    uint32_t id;
    memcpy(&id, record, 4);
    if (id < AGENT_MSG_FIRST || id > AGENT_MSG_LAST)
        return 0;
    // The handlers ignore the second argument and get their state from AgGetContext, so a null is
    // enough.
    return kRecvRows[id - AGENT_MSG_FIRST].dispatch(record, nullptr);
}

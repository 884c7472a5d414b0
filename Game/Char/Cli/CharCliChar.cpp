// CharCliChar: the client object of every character agent: its class and equipment,
// and for the character the player controls the state of its movement: walking by
// keys, moving to a clicked point along a found path, turning in place toward the
// wanted facing and keeping the facing in line with the movement.
//
// The agent layer makes an object through the factory of agent kind 1, tells it about
// the agent's life through notifications and calls it back through its one agent timer,
// which carries two due times (the turn check and the velocity watch). An object is
// found by agent id through the context's own index, never by trusting what another
// kind's factory made. Server data that contradicts the replica (an NPC class the
// client does not know, a team token that differs, a class of no known base, control
// of a non-player) is logged and the object goes on as well as it can.
#include "Game/Char/Cli/CharCliLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Char/CharData.h"
#include "Game/Item/Cli/ItemCli.h"
#include "Game/Mission/Mission.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Serves two ends: as a coordinate it marks a missing point, and as an angle it tells CharRotate's
// turn to go on without an end.
constexpr float kCharInf = std::numeric_limits<float>::infinity();
constexpr float kCharPi = 3.14159265f;
constexpr float kCharTwoPi = 6.28318531f;
constexpr float kCharTurnRate = 2.0943952f; // a third of a turn per second
constexpr float kCharSearchRadius = 10000.0f;
constexpr uint32_t kCharPathFound = 9; // points asked of the map: the target and 8 more
// Wait between a wish to turn and the check that acts on it; wishes that arrive meanwhile do not
// lengthen it, as ScheduleTurn leaves a running timer alone.
constexpr uint32_t kCharTurnDelayMs = 250;
constexpr uint32_t kCharVelocityDelayMs = 100;
// The velocity watch keeps rearming itself for this long after the last noted movement.
constexpr uint32_t kCharMovementWatchMs = 2000;
constexpr uint32_t kCharNoItemType = 46;
constexpr uint32_t kCharNpcFlagNeverTurns = 0x1000;

// Filler for unused path entries; a zeroed point would not do, since (0, 0) is a position like any
// other.
const MapPoint kCharNoPoint = {kCharInf, kCharInf, 0, 0};

// A point is missing only when both coordinates are infinite, which is how kCharNoPoint fills it.
bool CharPointHolds(const MapPoint& point) {
    return point.x != kCharInf || point.y != kCharInf;
}

// No finite position compares equal to the infinite one, so the remembered position matches no
// real one after this.
void CharClearLastSent(CharCliContext* c) {
    c->lastSentPos = CharCliMapPoint{kCharInf, kCharInf, 0, 0};
}

// Radians from -pi to pi. A zero vector has no direction but still gives an angle, so TurnCheck
// tests m_facing with CharIsZero first.
float CharAngleOf(const float v[2]) {
    return std::atan2(v[1], v[0]);
}

bool CharIsZero(const float v[2]) {
    return v[0] == 0.0f && v[1] == 0.0f;
}

// The unit vector from a to b ((0, 0) when they meet).
void CharUnitFromTo(const MapPoint& a, const MapPoint& b, float out[2]) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // The length test keeps 0 / 0 from putting NaN into the vector and from there into speeds and
    // angles.
    out[0] = length > 0.0f ? dx / length : 0.0f;
    out[1] = length > 0.0f ? dy / length : 0.0f;
}

float CharClamp(float value, float low, float high) {
    return value < low ? low : value > high ? high : value;
}

// The character object of the agent in the context's index.
CCharCliChar*& CharIndexSlot(CharCliContext* c, uint32_t agent) {
    // Grows the index on demand: with 3 entries and agent 7, entries 3 to 7 are set to null and
    // entry 7 is returned. The result refers into the array's own storage, so use it at once and
    // do not keep it across another growth. The caller must bound the agent id, because the array
    // grows to whatever id it is given.
    const unsigned old = c->charObjectByAgent.Count();
    if (agent >= old) {
        ArraySetCount(&c->charObjectByAgent, agent + 1);
        for (unsigned i = old; i <= agent; ++i)
            c->charObjectByAgent.Data()[i] = nullptr;
    }
    return c->charObjectByAgent.Data()[agent];
}

// Announces a turn to the server: message 63 {angle, rate factor}.
void CharSendTurn(float angle, float factor) {
    uint32_t record[3] = {CHAR_CLI_MSG_TURN, 0, 0};
    // The floats travel as their raw bits; a plain assignment to the uint32_t fields would convert
    // them to whole numbers.
    std::memcpy(&record[1], &angle, 4);
    std::memcpy(&record[2], &factor, 4);
    CharCliSend(sizeof record, record);
}

// Finds a path of at most 9 points and drops the leading ones within 1.0 of the start
// on its plane; 0 when nothing usable is left.
uint32_t CharFindPath(const MapPoint& from, const MapPoint& to, MapPoint points[kCharPathFound]) {
    // Starts at 0 so that a search that reports nothing reads as no path.
    uint32_t count = 0;
    MapFindPath(from, to, kCharSearchRadius, kCharPathFound, &count, points);
    if (count > kCharPathFound)
        count = kCharPathFound;
    uint32_t first = 0;
    // Only the leading run is dropped: points at path distances 0.4, 0.9 and 30 leave just the
    // third, and a near point after a far one stays. A point on another plane ends the run however
    // close it lies.
    while (first < count && points[first].plane == from.plane &&
           MapQueryPathDistance(from, points[first], kCharSearchRadius, 1) <= 1.0f)
        ++first;
    if (first == count)
        return 0;
    // The kept points move down over the dropped ones; the two ranges can overlap, hence memmove.
    if (first)
        std::memmove(points, points + first, (count - first) * sizeof(MapPoint));
    return count - first;
}

} // namespace

// ---- life ---------------------------------------------------------------------------------------

CCharCliChar::CCharCliChar(uint32_t agent, uint32_t classId)
    : m_agent(agent), m_class(classId), m_classOverride(0), m_compositeMask(0), m_equipment(),
      m_heldItemType(kCharNoItemType), m_facing(), m_walkDirection(), m_walkKind(1), m_pathFlags(1), m_flags(0),
      m_moveSequence(0), m_speedFactor(1.0f), m_path(), m_rotationRate(0.0f), m_lastTurnSent(), m_status(0),
      m_timerBits(0), m_due(), m_lastMovement(0), m_prev(nullptr), m_next(nullptr) {
    m_tieKey = agent;
    // Fills the path with kCharNoPoint, without which PathStep would take zeroed entries for real
    // points at (0, 0).
    ClearPath();
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    // A status recorded for the agent before this object existed is taken over here, so a
    // character that is already dead starts out dead.
    if (agent < c->charPoolArray.Count())
        m_status = c->charPoolArray.Data()[agent].status;
    // Linked at the tail of the context's list.
    CCharCliChar* tail = c->charObjectList;
    // Walks the whole list to its last object; an empty list leaves tail null and the new object
    // becomes the head.
    while (tail && tail->m_next)
        tail = tail->m_next;
    m_prev = tail;
    (tail ? tail->m_next : c->charObjectList) = this;
    // The limit also bounds how far CharIndexSlot can grow the index. An id beyond it is linked in
    // the list but gets no slot.
    if (agent < AGENT_ID_LIMIT)
        CharIndexSlot(c, agent) = this;
}

CCharCliChar::~CCharCliChar() {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    // An object that has no predecessor and is not the head is not in the list, which is the state
    // CharCliUnlinkObjects leaves behind; its links are then not touched.
    if (m_prev || c->charObjectList == this) {
        (m_prev ? m_prev->m_next : c->charObjectList) = m_next;
        if (m_next)
            m_next->m_prev = m_prev;
    }
    m_prev = m_next = nullptr;
    // The slot is cleared only while it still names this object, since a later object for the same
    // agent may have taken it over.
    if (m_agent < c->charObjectByAgent.Count() && c->charObjectByAgent.Data()[m_agent] == this)
        c->charObjectByAgent.Data()[m_agent] = nullptr;
    if (c->playerControlledChar == this)
        c->playerControlledChar = nullptr;
}

// Empties the list and the index but deletes no object: each lives on until its removed
// notification. Clearing the links lets the destructor see that the object is no longer in a list,
// so it does not write through stale neighbours.
void CharCliUnlinkObjects(CharCliContext* c) {
    for (CCharCliChar* object = c->charObjectList; object;) {
        CCharCliChar* next = object->m_next;
        object->m_prev = object->m_next = nullptr;
        object = next;
    }
    c->charObjectList = nullptr;
    c->playerControlledChar = nullptr;
    ArrayClear(&c->charObjectByAgent);
}

// Hands the new object to the agent layer together with its notification function. OnNotify gets
// the object back as notify->user and deletes it on the removed notification.
void CharCliCreateCharObject(uint32_t agent, uint32_t classId, uint32_t, AgentNotifyFunc* notify, void** object,
                             float*, uint32_t*) {
    *notify = CCharCliChar::OnNotify;
    *object = new CCharCliChar(agent, classId);
}

// Null without a context, for an id past the end of the index and for an empty slot, so callers
// must test the result.
CCharCliChar* CharCliCharGet(uint32_t agent) {
    const CharCliContext* c = CharCliGetContext();
    return c && agent < c->charObjectByAgent.Count() ? c->charObjectByAgent.Data()[agent] : nullptr;
}

// ---- notifications ---------------------------------------------------------------------------

namespace {

// Runs on the added notification. OnNotify has already checked that the context exists, which is
// why it is used here without a test.
void CharOnCreate(CCharCliChar* self) {
    CharCliContext* c = CharCliGetContext();
    const uint32_t agent = self->m_agent;
    // The wanted facing starts as the present one, so a first turn check finds nothing to correct.
    AgentGetFacing(self->m_facing, agent);
    // The class word holds two parts: the masked bits give the kind of character, the rest an
    // index, which is the player id for a player and the NPC class for a monster.
    const uint32_t base = self->m_class & CHAR_CLASS_BASE_MASK;
    const uint32_t index = self->m_class & ~CHAR_CLASS_BASE_MASK;
    // A controlledPlayerId of 0 means that no player is known yet; without that test a player of
    // index 0 would match it.
    if (base == CHAR_CLASS_PLAYER_BASE && c->controlledPlayerId && index == c->controlledPlayerId) {
        self->m_flags |= CCharCliChar::FLAG_CONTROLLED;
        c->playerControlledChar = self;
        if (c->playerTeamToken != AgentGetTeamToken(agent))
            LogMsg(LOG_ERROR, u"CharCli: OnNotify (agent %u, create): context->playerTeamToken == AgentGetTeamToken(m_agent)",
                   agent);
    }
    if (base == CHAR_CLASS_MONSTER_BASE) {
        const CharCliNpcClass* npc = index < c->npcClassArray.Count() ? c->npcClassArray.Data()[index] : nullptr;
        // The view is created before the class is checked, so an agent of an unknown NPC class
        // still has one, only without the flags below.
        AvCharCreate(agent, self->m_class);
        if (!npc) {
            LogMsg(LOG_ERROR, u"CharCli: OnNotify (agent %u, class 0x%08X): npcClassIndex < npcClassArray.Count()", agent,
                   self->m_class);
            return;
        }
        const uint32_t flags = npc->data.flags;
        if (flags & 0x10)
            self->m_flags |= CCharCliChar::FLAG_NPC_10;
        if (flags & 0x20)
            self->m_flags |= CCharCliChar::FLAG_NPC_20;
        if (flags & kCharNpcFlagNeverTurns)
            self->m_flags |= CCharCliChar::FLAG_NEVER_TURNS;
        if (MissionCliGetMap() == 1 && CharCliAgentIsDisplayed(agent))
            self->m_flags |= CCharCliChar::FLAG_DISPLAYED;
        return;
    }
    if (base != CHAR_CLASS_PLAYER_BASE) {
        LogMsg(LOG_ERROR, u"CharCli: OnNotify (agent %u, class 0x%08X): baseClass == CHAR_CLASS_PLAYER_BASE", agent,
               self->m_class);
        return;
    }
    AvCharCreatePlayer(agent, self->m_class, index);
}

// Undoes the agent's state in the context and the view, then deletes the object. self is gone when
// this returns, so OnNotify must not touch it after the call.
void CharOnDestroy(CCharCliChar* self) {
    CharCliContext* c = CharCliGetContext();
    const uint32_t agent = self->m_agent;
    if (c->playerControlledChar == self) {
        c->playerControlledChar = nullptr;
        CharClearLastSent(c);
    }
    const uint32_t base = self->m_class & CHAR_CLASS_BASE_MASK;
    if (base == CHAR_CLASS_MONSTER_BASE && agent < c->agentCharArray.Count()) {
        const bool keep = CharCliAgentIsDisplayed(agent) ||
                          ((self->m_flags & CCharCliChar::FLAG_NPC_10) && MissionCliGetMap() == 0);
        if (!keep) {
            CharCliAgentChar& record = c->agentCharArray.Data()[agent];
            // The record owns its name. Resetting the whole record after the free leaves no
            // pointer to the released memory behind.
            if (record.name)
                MemFree(record.name);
            record = CharCliAgentChar{};
        }
    } else if (base == CHAR_CLASS_PLAYER_BASE && AgentGetTeamToken(agent) != c->playerTeamToken) {
        AvCharResetData(agent);
    }
    AvCharDestroy(agent);
    delete self;
}

// Bit 2 of value takes control away and bit 1 gives it. With 3 both happen in that order: the flag
// is cleared and set again, the lost message goes out before the gained one, and
// AvSetControlledAgent is called but AvCharRefreshAlly is not.
void CharOnControlChange(CCharCliChar* self, uint32_t value) {
    CharCliContext* c = CharCliGetContext();
    const uint32_t agent = self->m_agent;
    const uint32_t playerId = self->m_class & ~CHAR_CLASS_BASE_MASK;
    if (value & 2) {
        // The entries hold plain pointers to their texts, so each text is freed here before the
        // array is cleared.
        for (CharCliQuestLogEntry& entry : c->questLogSortArray)
            if (entry.text) {
                MemFree(entry.text);
                entry.text = nullptr;
            }
        ArrayClear(&c->questLogSortArray);
        CharClearLastSent(c);
        const CharCliPlayer* player =
            self->IsPlayer() && playerId < c->playerArray.Count() ? c->playerArray.Data()[playerId] : nullptr;
        if (player)
            TextSetPlayerSex(CharDataAppearanceDecode(CHAR_APPEARANCE_SEX, player->data.appearance));
        self->m_flags &= ~CCharCliChar::FLAG_CONTROLLED;
        if (c->playerControlledChar == self)
            c->playerControlledChar = nullptr;
    }
    bool gained = false;
    if (value & 1) {
        if (!self->IsPlayer()) {
            LogMsg(LOG_ERROR, u"CharCli: OnNotify (agent %u, control %u): IsPlayer()", agent, value);
        } else {
            // The object that had control gives up its flag first, so that the flag and
            // playerControlledChar go on naming the same object.
            if (c->playerControlledChar && c->playerControlledChar != self)
                c->playerControlledChar->m_flags &= ~CCharCliChar::FLAG_CONTROLLED;
            self->m_flags |= CCharCliChar::FLAG_CONTROLLED;
            c->playerControlledChar = self;
            c->controlledPlayerId = playerId;
            if (c->playerTeamToken != AgentGetTeamToken(agent))
                LogMsg(LOG_ERROR,
                       u"CharCli: OnNotify (agent %u, control %u): context->playerTeamToken == AgentGetTeamToken(m_agent)",
                       agent, value);
            gained = true;
        }
    }
    // The messages wait until flags, pointer and player id are settled, so a handler that reads
    // the context sees the final state.
    if (value & 2)
        FrameBroadcastMessage(UI_MSG_CHAR_CONTROL_LOST, nullptr, nullptr);
    if (gained) {
        // The payload pointer is the player id itself, not an address; a receiver must not follow
        // it.
        FrameBroadcastMessage(UI_MSG_CHAR_CONTROL_GAINED, (const void*)(uintptr_t)playerId, nullptr);
        AvSetControlledAgent(agent);
    } else if (value & 2) {
        AvCharRefreshAlly(agent);
    }
}

} // namespace

// Single entry for what the agent layer reports about the object. The added notification is left
// out of the agent comparison; for the others a mismatch is asserted.
void CCharCliChar::OnNotify(const AgentNotifyRecord* notify) {
    CCharCliChar* self = (CCharCliChar*)notify->user;
    ASSERTMSG(self, "targetChar");
    if (!self)
        return;
    if (notify->type != AGENT_NOTIFY_ADDED)
        ASSERTMSG(notify->agent == self->m_agent, "notify.targetAgent == targetChar->m_agent");
    // A property context whose character state has gone already only lets its objects go.
    if (!CharCliGetContext()) {
        if (notify->type == AGENT_NOTIFY_REMOVED)
            delete self;
        return;
    }
    switch (notify->type) {
        case AGENT_NOTIFY_ADDED:
            CharOnCreate(self);
            break;
        case AGENT_NOTIFY_REMOVED:
            CharOnDestroy(self);
            break;
        case AGENT_NOTIFY_EVENT: // the server's control change
            CharOnControlChange(self, notify->value);
            break;
        case AGENT_NOTIFY_TEAM_TOKEN:
            AvCharSetAllegiance(self->m_agent, (uint8_t)CharCliAgentGetRelation(self->m_agent));
            break;
        case AGENT_NOTIFY_MOVE_STOPPED: // the path was cancelled
            self->ClearPath();
            self->ScheduleTurn();
            break;
        case AGENT_NOTIFY_MOVE_FINISHED:
            self->PathStep(notify->value);
            break;
        default: // rotations end without concerning the object
            break;
    }
}

// ---- timers --------------------------------------------------------------------------------------

void CCharCliChar::SetTimers(uint32_t bits) {
    // The one agent timer is set to the earlier of the pending due times, where bit i of the mask
    // goes with m_due[i]; an empty mask removes the timer.
    m_timerBits = bits;
    if (!bits) {
        AgTimerRemove(this);
        return;
    }
    const uint32_t now = AgentGetTimeMs();
    bool have = false;
    uint32_t due = 0;
    for (uint32_t i = 0; i < 2; ++i)
        if ((bits >> i) & 1) {
            // Times are compared by signed difference so that the order survives the wrap of the
            // 32-bit counter: 0x10 counts as 32 ms after 0xFFFFFFF0, though it is the smaller
            // number.
            if (!have || (int32_t)(m_due[i] - due) < 0)
                due = m_due[i];
            have = true;
        }
    // A due time already past becomes now, so the timer is never set into the past.
    if ((int32_t)(due - now) < 0)
        due = now;
    AgTimerSet(this, due);
}

// Does nothing for a character that is dead, suspended or not controlled. With a turn check
// already pending it returns too, so the check comes 250 ms after the first of several requests
// and not after the last.
void CCharCliChar::ScheduleTurn() {
    if ((m_status & CHAR_STATUS_DEAD) || (m_flags & FLAG_TURN_SUSPENDED) || !(m_flags & FLAG_CONTROLLED) ||
        (m_timerBits & TIMER_TURN))
        return;
    m_due[0] = AgentGetTimeMs() + kCharTurnDelayMs;
    SetTimers(m_timerBits | TIMER_TURN);
}

// Unlike ScheduleTurn it does not look at FLAG_TURN_SUSPENDED: the velocity is watched even while
// turning is suspended.
void CCharCliChar::ScheduleVelocityWatch() {
    if ((m_status & CHAR_STATUS_DEAD) || !(m_flags & FLAG_CONTROLLED) || (m_timerBits & TIMER_VELOCITY))
        return;
    m_due[1] = AgentGetTimeMs() + kCharVelocityDelayMs;
    SetTimers(m_timerBits | TIMER_VELOCITY);
}

// Opens a new watch window: the time is stored first, because OnTimer measures the window from it.
void CCharCliChar::NoteMovement() {
    m_lastMovement = AgentGetTimeMs();
    ScheduleVelocityWatch();
}

void CCharCliChar::OnTimer() {
    const uint32_t now = AgentGetTimeMs();
    // The agent may be on its way out; its removal deletes this object.
    if (!AgentExists(m_agent)) {
        SetTimers(0);
        return;
    }
    // The bit is cleared before the check runs. TurnCheck may ask for another turn, and
    // ScheduleTurn would refuse while the bit still stood.
    if ((m_timerBits & TIMER_TURN) && (int32_t)(m_due[0] - now) <= 0) {
        m_timerBits &= ~TIMER_TURN;
        TurnCheck();
    }
    if ((m_timerBits & TIMER_VELOCITY) && (int32_t)(m_due[1] - now) <= 0) {
        m_timerBits &= ~TIMER_VELOCITY;
        float velocity[2];
        AgentGetVelocity(velocity, m_agent);
        // Movement sets the facing only while m_pathFlags is 1, as after MoveToPoint. Walk sets it
        // to 0, so walking by keys leaves the wanted facing alone.
        if (!(m_status & CHAR_STATUS_DEAD) && m_pathFlags == 1 && !CharIsZero(velocity)) {
            m_facing[0] = velocity[0];
            m_facing[1] = velocity[1];
            ScheduleTurn();
            m_lastMovement = now;
        }
        // Moving renews m_lastMovement, so the watch outlives the movement by about 2 seconds:
        // with movement last seen at 5000, it rearms every 100 ms until the clock reaches 7000.
        if ((int32_t)(now - m_lastMovement) < (int32_t)kCharMovementWatchMs)
            ScheduleVelocityWatch();
    }
    // The timer that just fired served both due times, so it is set again for whatever is still
    // pending, or removed when nothing is.
    SetTimers(m_timerBits);
}

// Turns the agent toward m_facing and tells the server. The first test drops the request; the
// second puts it off until the character stands still and no longer rotates by key.
void CCharCliChar::TurnCheck() {
    if ((m_flags & FLAG_NEVER_TURNS) || CharIsZero(m_facing) || !(m_flags & FLAG_TURN_ENABLED))
        return;
    float velocity[2];
    AgentGetVelocity(velocity, m_agent);
    if ((m_status & CHAR_STATUS_DEAD) || (m_flags & FLAG_TURN_SUSPENDED) || m_rotationRate != 0.0f ||
        !CharIsZero(velocity)) {
        // Postpones only for movement or rotation. For a dead or suspended character ScheduleTurn
        // itself declines, and the turn is asked for again when that state ends.
        ScheduleTurn();
        return;
    }
    const float wanted = CharAngleOf(m_facing);
    float present[2];
    AgentGetFacing(present, m_agent);
    // Two angles can differ by up to a full turn, so the difference is brought back to the short
    // way round: wanted 3.0 and present -3.0 give 6.0, which becomes about -0.283.
    float diff = wanted - CharAngleOf(present);
    if (diff > kCharPi)
        diff -= kCharTwoPi;
    else if (diff < -kCharPi)
        diff += kCharTwoPi;
    // At full rate this would be the seconds needed. Below half a second the rate is lowered so
    // that the turn takes half a second: a difference of 0.283 gives 0.135, a factor of 0.27 and a
    // rate of about 0.57 radians per second.
    float factor = std::fabs(diff) / kCharTurnRate;
    factor = factor >= 0.5f ? 1.0f : factor * 2.0f;
    // A factor under 0.1 means a difference under about 0.105 radians, or 6 degrees, which is not
    // worth a turn or a message.
    if (factor < 0.1f)
        return;
    AgentRotateTo(m_agent, wanted, kCharTurnRate * factor, 0);
    CharSendTurn(wanted, factor);
    // Remembered so that CharRotate can tell whether its own turn would repeat this one.
    m_lastTurnSent[0] = wanted;
    m_lastTurnSent[1] = factor;
}

// ---- movement ------------------------------------------------------------------------------------

void CCharCliChar::ClearPath() {
    for (MapPoint& point : m_path)
        point = kCharNoPoint;
    // Orders number their legs from 1, so a late finish of an abandoned leg no longer matches and
    // PathStep starts nothing from it.
    m_moveSequence = 0;
}

namespace {

// Stores the points after the first as the rest of the path (clearing it sets the
// sequence to 0: the caller sets the new one after).
void CharStorePath(CCharCliChar* self, const MapPoint* points, uint32_t count) {
    // Clearing first keeps the tail of a longer earlier path from being walked after a shorter new
    // one. points[0] is left out because the caller has already sent the agent there.
    self->ClearPath();
    for (uint32_t i = 1; i < count; ++i) {
        ASSERTMSG(i - 1 < CCharCliChar::PATH_POINTS, "index < arrsize(m_path)");
        if (i - 1 < CCharCliChar::PATH_POINTS)
            self->m_path[i - 1] = points[i];
    }
}

// Common end of an accepted order. The 1 tells the caller that the order was taken; Walk and
// MoveToPoint return 0 only when no path was found.
uint32_t CharFinishOrder(CCharCliChar* self) {
    CharCliContext* c = CharCliGetContext();
    ASSERTMSG(self == c->playerControlledChar, "this == context->playerControlledChar");
    CharClearLastSent(c);
    return 1;
}

} // namespace

// Starts a walk by keys. A character that may not move has its control released, and that still
// counts as a handled order.
uint32_t CCharCliChar::Walk(const MapPoint& current, const float direction[2], const MapPoint& target, uint32_t kind) {
    if ((m_status & (CHAR_STATUS_NO_PATH | CHAR_STATUS_DEAD)) || (m_flags & FLAG_TURN_SUSPENDED)) {
        AgentReleaseControl(m_agent);
        return CharFinishOrder(this);
    }
    MapPoint points[kCharPathFound];
    const uint32_t count = CharFindPath(current, target, points);
    // Returns before anything is changed, so the direction, speed and path of the order under way
    // stay in force.
    if (!count)
        return 0;
    const float dx = direction[0] - m_walkDirection[0], dy = direction[1] - m_walkDirection[1];
    // The squared threshold is a length of about 0.017, which for unit directions is about one
    // degree. Smaller changes are not stored, so a slow drift adds up against the last stored
    // direction until it passes the threshold.
    if (dx * dx + dy * dy >= 0.0003f || kind != m_walkKind) {
        m_walkDirection[0] = direction[0];
        m_walkDirection[1] = direction[1];
        m_walkKind = kind;
        AgentSetFacing(m_agent, direction, kind & AGENT_FACING_MASK);
    }
    // A kind outside 1 to 8 keeps the speed factor of the order before.
    if (kind >= 1 && kind <= 3)
        m_speedFactor = 1.0f;
    else if (kind >= 4 && kind <= 6)
        m_speedFactor = 0.66f;
    else if (kind == 7 || kind == 8)
        m_speedFactor = 0.75f;
    float u[2];
    CharUnitFromTo(current, points[0], u);
    // Slows the first leg by how far it strays from the wanted direction. At 60 degrees off the
    // cosine 0.5 gives 0.51; at a right angle or more the floor of 0.33 applies. The added 0.01
    // lets a straight leg reach the full 1.0 despite rounding.
    const float m = CharClamp(u[0] * direction[0] + u[1] * direction[1] + 0.01f, 0.33f, 1.0f);
    // Taken before CharStorePath resets m_moveSequence; computed after it, the number would be 1
    // for each order.
    const uint32_t sequence = m_moveSequence + 1;
    m_pathFlags = 0;
    AgentMoveTo(m_agent, points[0], m_speedFactor * m, 0, sequence);
    CharStorePath(this, points, count);
    m_moveSequence = sequence;
    return CharFinishOrder(this);
}

// Turns toward the point and walks there by a found path. The facing and the movement note come
// before the test for a blocked path, so a character that cannot walk can still turn to the point.
uint32_t CCharCliChar::MoveToPoint(const MapPoint& target) {
    MapPoint position;
    AgentGetPosition(&position, m_agent);
    // With the target at the present position there is no direction, and the facing keeps its old
    // value instead of becoming zero.
    if (target.x != position.x || target.y != position.y) {
        CharUnitFromTo(position, target, m_facing);
        ScheduleTurn();
    }
    NoteMovement();
    if ((m_status & CHAR_STATUS_NO_PATH) || (m_flags & FLAG_TURN_SUSPENDED)) {
        AgentReleaseControl(m_agent);
    } else if (MapQueryPathDistance(target, position, kCharSearchRadius, 1) > 1.0f) {
        MapPoint points[kCharPathFound];
        const uint32_t count = CharFindPath(position, target, points);
        if (!count)
            return 0;
        const uint32_t sequence = m_moveSequence + 1;
        // A zero walk direction makes PathStep keep the full speed on each leg. It also makes the
        // next Walk with a unit direction see a change and set the facing anew.
        m_walkDirection[0] = m_walkDirection[1] = 0.0f;
        m_speedFactor = 1.0f;
        m_walkKind = 1;
        m_pathFlags = 1;
        AgentMoveTo(m_agent, points[0], 1.0f, 1, sequence);
        CharStorePath(this, points, count);
        m_moveSequence = sequence;
    }
    return CharFinishOrder(this);
}

// Sends the agent on to the next stored point. An order of three points with sequence 5 runs so:
// finish 5 starts leg 6, finish 6 starts leg 7, and finish 7 finds the path empty, clears it and
// lets the character turn.
void CCharCliChar::PathStep(uint32_t sequence) {
    if (sequence != m_moveSequence || !CharPointHolds(m_path[0])) {
        ClearPath();
        ScheduleTurn();
        return;
    }
    float speed = m_speedFactor;
    if (!CharIsZero(m_walkDirection)) {
        MapPoint position;
        AgentGetPosition(&position, m_agent);
        float u[2];
        CharUnitFromTo(position, m_path[0], u);
        // The same slowing as in Walk, measured afresh for each leg from the present position and
        // without the added 0.01.
        speed *= CharClamp(u[0] * m_walkDirection[0] + u[1] * m_walkDirection[1], 0.33f, 1.0f);
    }
    ++m_moveSequence;
    // Copied out first, since the shift below overwrites the front entry; the freed last entry
    // gets the filler that ends the path.
    const MapPoint next = m_path[0];
    std::memmove(m_path, m_path + 1, (PATH_POINTS - 1) * sizeof(MapPoint));
    m_path[PATH_POINTS - 1] = kCharNoPoint;
    AgentMoveTo(m_agent, next, speed, m_pathFlags, m_moveSequence);
}

namespace {

// Holds the work of Rotate without its assertion, because SetStatus and OnAgentEvent also call it
// for characters the player does not control. The sign of rotation gives the direction, its size
// the share of kCharTurnRate.
void CharRotate(CCharCliChar* self, float rotation) {
    if ((self->m_status & CHAR_STATUS_DEAD) || (self->m_flags & CCharCliChar::FLAG_TURN_SUSPENDED) ||
        !(self->m_flags & CCharCliChar::FLAG_CONTROLLED) || (self->m_flags & CCharCliChar::FLAG_NEVER_TURNS)) {
        self->m_rotationRate = 0.0f;
        return;
    }
    // While this is not 0, TurnCheck puts its own turn off, so the two do not pull against each
    // other.
    self->m_rotationRate = rotation;
    float angle;
    if (rotation == 0.0f) {
        float present[2];
        AgentGetFacing(present, self->m_agent);
        // On a stop the facing reached so far is the angle reported to the server.
        angle = CharAngleOf(present);
        AgentStopRotation(self->m_agent, 0);
    } else {
        angle = rotation > 0.0f ? kCharInf : -kCharInf;
        AgentRotateTo(self->m_agent, angle, std::fabs(rotation) * kCharTurnRate, 0);
    }
    const float factor = rotation == 0.0f ? 1.0f : std::fabs(rotation);
    float velocity[2];
    AgentGetVelocity(velocity, self->m_agent);
    // The server is told only when the character stands still and the turn differs from the last
    // one sent, so a repeated key sends no second message.
    if (CharIsZero(velocity) && (angle != self->m_lastTurnSent[0] || factor != self->m_lastTurnSent[1])) {
        CharSendTurn(angle, factor);
        self->m_lastTurnSent[0] = angle;
        self->m_lastTurnSent[1] = factor;
    }
}

} // namespace

void CCharCliChar::Rotate(float rotation) {
    ASSERTMSG(this == CharCliGetContext()->playerControlledChar, "this == context->playerControlledChar");
    CharRotate(this, rotation);
}

// Only stores the wish; TurnCheck carries it out later. The direction need not be of unit length,
// since only its angle is used, and a zero vector leads to no turn.
void CCharCliChar::SetFacing(const float direction[2]) {
    m_facing[0] = direction[0];
    m_facing[1] = direction[1];
    ScheduleTurn();
}

// Disabling does not cancel a pending check: TurnCheck reads the flag when it runs and drops the
// request. m_facing is kept, so enabling again can turn to it.
void CCharCliChar::EnableTurn(bool enable) {
    if (!enable) {
        m_flags &= ~FLAG_TURN_ENABLED;
        return;
    }
    m_flags |= FLAG_TURN_ENABLED;
    if (!AvIsRefreshing())
        ScheduleTurn();
}

// Unlike ClearMoveCommand it also drops the stored path, and it reopens the velocity watch for the
// time after the stop.
void CCharCliChar::StopMoving() {
    AgentReleaseControl(m_agent);
    ClearPath();
    NoteMovement();
    if (this == CharCliGetContext()->playerControlledChar)
        FrameBroadcastMessage(UI_MSG_CHAR_STOPPED, nullptr, nullptr);
}

// Leaves m_path as it is; OnNotify clears it when a stopped move is reported.
void CCharCliChar::ClearMoveCommand() {
    AgentStop(m_agent, 0);
}

// Acts on changes only: a status that repeats the old bits is just stored.
void CCharCliChar::SetStatus(uint32_t status) {
    const uint32_t old = m_status;
    if ((status & CHAR_STATUS_DEAD) && !(old & CHAR_STATUS_DEAD)) {
        ClearMoveCommand();
        // Must run while m_status still holds the old value, because CharRotate refuses a dead
        // character and the rotation would go on.
        CharRotate(this, 0.0f);
    }
    if ((status & CHAR_STATUS_NO_PATH) && !(old & CHAR_STATUS_NO_PATH))
        ClearMoveCommand();
    // Stored before the turn is scheduled: a character that comes back to life turns again.
    m_status = status;
    if (!(status & CHAR_STATUS_DEAD) && (old & CHAR_STATUS_DEAD))
        ScheduleTurn();
}

void CCharCliChar::SetEquipment(uint32_t slot, uint32_t item) {
    if (slot >= 9) {
        LogMsg(LOG_ERROR, u"CharCli: SetEquipment (agent %u, slot %u, item %u): slot < 9", m_agent, slot, item);
        return;
    }
    m_equipment[slot] = item;
    // Slot 0 alone decides the held item type. Item 0 means an empty slot and gets the no-item
    // type without a lookup.
    if (slot == 0)
        m_heldItemType = item ? ItemCliGetData(item)->type : kCharNoItemType;
}

void CCharCliChar::OnAgentEvent(uint32_t type, uint32_t, uint32_t value) {
    if (type != 8)
        return;
    if (value) {
        m_flags |= FLAG_TURN_SUSPENDED;
        CharRotate(this, 0.0f);
    } else {
        m_flags &= ~FLAG_TURN_SUSPENDED;
        // The flag has to be cleared before this call, as ScheduleTurn declines while it is set.
        ScheduleTurn();
    }
}

// Turns any character at the full rate, controlled or not. It sends no turn message and leaves
// m_facing alone, so a later turn check can bring a controlled character back to its wanted
// facing.
void CharCliFaceAgent(CCharCliChar* object, uint32_t agent) {
    if (!object || !AgentExists(agent) || !AgentExists(object->m_agent) ||
        (object->m_flags & CCharCliChar::FLAG_NEVER_TURNS))
        return;
    float from[2], to[2];
    AgentGetPositionXY(from, object->m_agent);
    AgentGetPositionXY(to, agent);
    // Two agents on one spot give no direction; atan2 would return 0 there and turn the character
    // to a meaningless angle.
    if (from[0] == to[0] && from[1] == to[1])
        return;
    AgentRotateTo(object->m_agent, std::atan2(to[1] - from[1], to[0] - from[0]), kCharTurnRate, 0);
}

// ---- the encodings under the character client's names -----------------------------------------

uint32_t CharCliAppearanceEncode(uint32_t slot, uint32_t value) {
    // Passes straight through, as do the two functions below, so the encoding is defined in
    // CharData alone.
    return CharDataAppearanceEncode(slot, value);
}

uint32_t CharCliAppearanceDecode(uint32_t slot, uint32_t word) {
    return CharDataAppearanceDecode(slot, word);
}

uint32_t CharCliPriceForCount(uint32_t count) {
    return CharDataPriceForCount(count);
}

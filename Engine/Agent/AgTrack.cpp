// AgTrack: keeps the predicted world on the server's path. For agents the server
// drives it records WORLD_SYNC's movement and steers each WORLD_ASYNC copy back onto
// it; for the agent the player drives it records the prediction and, when the server
// disagrees, gives control up and resynchronises every predicted agent. It also runs
// WORLD_ASYNC's clock at a rate that follows the server's time messages and tells the
// server when they stop arriving.
//
// Guarantees: history lives in pages of 256 nodes reused in place once their newest
// node is 5 seconds old, so a steady run allocates nothing per movement; a reused
// page leaves no link into it behind. The clock never runs more than 1/32 fast, and
// stands still after 3250 ms without a time message.
#include "Engine/Agent/AgLocal.h"

#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Rtl/RtlMath.h"
#include "Net/Msg/MsgConn.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t TOLERANCE_TIME = 250;
constexpr float MATCH_DISTANCE_SQ = 625.0f;
constexpr float PREDICTION_TOLERANCE = 100.0f;
constexpr float CONTROLLED_REACH = 300.0f;
constexpr int32_t REFRESH_AGE = 3333;
constexpr int32_t DEDUPE_AGE = 2500;
constexpr int32_t PAGE_REUSE_AGE = 5001;
constexpr uint32_t RATE_DENOM = 32;
constexpr uint32_t RATE_SLOW_GAP = 1250;
constexpr uint32_t RATE_STOP_GAP = 3250;
constexpr uint32_t MSG_TIME_MISSING = 11;
constexpr uint32_t MSG_TIME_BACK = 12;
constexpr uint32_t FACING_SERVER_DRIVEN = 9;

AgTrack& Track() {
    return AgGetContext()->track;
}

bool SameXY(const MapPoint& a, const MapPoint& b) {
    return a.x == b.x && a.y == b.y;
}

bool Stands(const AgHistoryNode* n) {
    return n->velocity[0] == 0.0f && n->velocity[1] == 0.0f;
}

float DistSq(const MapPoint& a, const MapPoint& b) {
    float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

void FreePages(AgTrack& track) {
    for (AgHistoryPage* page : track.pages)
        MemFree(page);
    ArrayClear(&track.pages);
}

bool InPage(const AgHistoryPage* page, const AgHistoryNode* node) {
    return node >= page->nodes && node < page->nodes + AG_HISTORY_PAGE_NODES;
}

// Algorithm of the page ring: the last page while it has room, else the first page
// once its newest node is old enough (every link into it dropped), else a new page.
AgHistoryNode* AllocNode(AgTrack& track, uint32_t time) {
    unsigned pages = track.pages.Count();
    if (pages) {
        AgHistoryPage* last = track.pages.Data()[pages - 1];
        if (last->count < AG_HISTORY_PAGE_NODES)
            return &last->nodes[last->count++];
        AgHistoryPage* first = track.pages.Data()[0];
        if (!first->count || (int32_t)(time - first->nodes[first->count - 1].time) >= PAGE_REUSE_AGE) {
            for (unsigned i = 1; i < pages; ++i) {
                AgHistoryPage* other = track.pages.Data()[i];
                for (unsigned k = 0; k < other->count; ++k)
                    if (other->nodes[k].older && InPage(first, other->nodes[k].older))
                        other->nodes[k].older = nullptr;
            }
            for (AgHistoryState& state : track.states)
                if (state.history && InPage(first, state.history))
                    state.history = nullptr;
            memmove(track.pages.Data(), track.pages.Data() + 1, (pages - 1) * sizeof(AgHistoryPage*));
            track.pages.Data()[pages - 1] = first;
            first->count = 1;
            return &first->nodes[0];
        }
    }
    AgHistoryPage* page = (AgHistoryPage*)MEM_ALLOC(sizeof(AgHistoryPage), 0);
    page->count = 1;
    ArrayAdd(&track.pages, page);
    return &page->nodes[0];
}

// The position on a node's segment at a time (the segment's end at its end time).
MapPoint PointOnSegment(const AgHistoryNode* n, const MapPoint& end, uint32_t endTime, uint32_t time) {
    ASSERTMSG((int32_t)(time - n->time) >= 0, "(int)(time - history.time) >= 0");
    ASSERTMSG((int32_t)(endTime - time) >= 0, "(int)(nextTime - time) >= 0");
    if (time == endTime && AgPointIsValid(end))
        return end;
    float dt = (float)(int32_t)(time - n->time);
    return MapPoint{n->point.x + n->velocity[0] * 0.001f * dt, n->point.y + n->velocity[1] * 0.001f * dt,
                    n->point.plane, 0};
}

struct TrackPoint {
    AgHistoryNode* node = nullptr;
    MapPoint history = AgInvalidPoint();
    MapPoint target = AgInvalidPoint();
};

// The point of the recorded motion that a predicted agent at p, moving with w, should
// be at around time T; cuts the history below the chosen segment.
TrackPoint FindTrackPoint(uint32_t T, const MapPoint& p, const float w[2], AgHistoryState* s) {
    TrackPoint result;
    ASSERTMSG(s->history, "historyState->history");
    if (!s->history)
        return result;
    MapPoint e = s->endPoint;
    uint32_t te = s->endTime;
    if ((int32_t)(T - te) > TOLERANCE_TIME) {
        result.history = AgPointIsValid(e) ? e : s->history->point;
        return result;
    }
    AgHistoryNode* n = s->history;
    while ((int32_t)(n->time - T) > TOLERANCE_TIME) {
        e = n->point;
        te = n->time;
        if (!n->older) {
            result.node = n;
            result.history = n->point;
            return result;
        }
        n = n->older;
    }
    float best = MATCH_DISTANCE_SQ;
    AgHistoryNode* chosen = nullptr;
    for (unsigned loop = 0; n; ++loop) {
        ASSERTMSG(loop < 500, "loop < 500");
        if (loop >= 500)
            break;
        // A clock set back by the server leaves nodes out of time order: the search
        // ends at the first segment that runs backwards. Every segment here has its end
        // time (the newer node's, or the state's for the newest), 0 like any other: a
        // clock still at 0 records nodes at 0.
        if ((int32_t)(te - n->time) < 0)
            break;
        uint32_t tt = T;
        if ((int32_t)(T - n->time) < 0)
            tt = n->time;
        else if ((int32_t)(T - te) > 0)
            tt = te;
        if (std::abs((int32_t)(tt - T)) > TOLERANCE_TIME)
            break;
        if (best == MATCH_DISTANCE_SQ && (!chosen || (int32_t)(tt - T) >= 0)) {
            chosen = n;
            result.history = AgPointIsValid(e) ? PointOnSegment(n, e, te, tt) : n->point;
            result.target = Stands(n) ? AgInvalidPoint() : e;
        }
        if (Stands(n)) {
            float d2 = DistSq(p, n->point);
            if (d2 <= best) {
                chosen = n;
                result.history = n->point;
                result.target = AgInvalidPoint();
                best = d2;
            }
        } else {
            float u = 0.0f;
            if (AgPointIsValid(e) && DistSq(e, n->point) > 1.0f)
                MathDistToSegment2Param(MathVec2{p.x, p.y}, MathVec2{n->point.x, n->point.y}, MathVec2{e.x, e.y}, &u);
            float span = (float)(int32_t)(te - n->time);
            uint32_t tq = n->time + (span > 0.0f ? MathRoundToUnsigned(u * span) : 0);
            if ((int32_t)(tq - (T - TOLERANCE_TIME)) < 0)
                tq = T - TOLERANCE_TIME;
            if ((int32_t)(tq - (T + TOLERANCE_TIME)) > 0)
                tq = T + TOLERANCE_TIME;
            if (AgPointIsValid(e) && (int32_t)(tq - n->time) >= 0 && (int32_t)(te - tq) >= 0) {
                MapPoint q = PointOnSegment(n, e, te, tq);
                float d2 = DistSq(p, q);
                if (d2 <= best) {
                    chosen = n;
                    result.history = q;
                    result.target = e;
                    best = d2;
                }
            }
        }
        if ((w[0] == 0.0f && w[1] == 0.0f && best != MATCH_DISTANCE_SQ) || (int32_t)(T - n->time) > TOLERANCE_TIME)
            break;
        e = n->point;
        te = n->time;
        n = n->older;
    }
    if (chosen) {
        chosen->older = nullptr;
    } else {
        // Nothing usable within the window (a history out of time order): the newest
        // recorded point, without a target.
        result.history = s->history->point;
        result.target = AgInvalidPoint();
    }
    result.node = chosen;
    return result;
}

void RecordHistory(AgHistoryState* s, CAgent* agent) {
    if (!AgPointIsValid(agent->m_point))
        return;
    uint32_t t = agent->Now();
    MapPoint q = agent->PositionOrSegmentEnd(t);
    bool moving = agent->IsMoving();
    MapPoint end = moving ? agent->m_segmentPoint : q;
    uint32_t endTime = moving ? agent->m_timeStopMovement : t;
    AgHistoryNode* n = s->history;
    if (n && (int32_t)(t - n->time) <= DEDUPE_AGE && AgPointSamePlace(s->endPoint, end) &&
        n->velocity[0] == agent->m_velocity[0] && n->velocity[1] == agent->m_velocity[1] &&
        n->maxSpeed == agent->m_maxSpeed && n->moveSpeed == agent->m_moveSpeed &&
        n->facingMode == agent->m_facingMode) {
        if (moving)
            return;
        ASSERTMSG(!n->velocity[0], "!state->history->velocity.x");
        ASSERTMSG(!n->velocity[1], "!state->history->velocity.y");
        s->endPoint = end;
        s->endTime = endTime;
        return;
    }
    // The allocation may reuse the page that held this state's newest node.
    AgHistoryNode* node = AllocNode(Track(), t);
    s->endPoint = end;
    s->endTime = endTime;
    *node = AgHistoryNode{t, s->history, q, {agent->m_velocity[0], agent->m_velocity[1]}, agent->m_maxSpeed,
                          agent->m_moveSpeed, agent->m_facingMode};
    s->history = node;
}

// Near the segment a-b, measured along the map's paths.
bool NearSegment(const MapPoint& p, const MapPoint& a, const MapPoint& b, float r) {
    if (SameXY(a, b))
        return DistSq(p, a) < r * r;
    float u = 0.0f;
    float d2 = MathDistToSegment2Param(MathVec2{p.x, p.y}, MathVec2{a.x, a.y}, MathVec2{b.x, b.y}, &u);
    if (d2 >= r * r)
        return false;
    MapPoint c = u >= 0.99f ? b : MapPoint{a.x + u * (b.x - a.x), a.y + u * (b.y - a.y), a.plane, 0};
    return MapQueryPathDistance(p, c, r, 0) <= r;
}

// The server's motion of the controlled agent matches the prediction.
bool ControlledConsistent(AgHistoryState* s, CAgent* agent) {
    ASSERTMSG(s->clientControlled, "state->clientControlled");
    ASSERTMSG(agent->GetWorld() == WORLD_SYNC, "source.GetWorld() == WORLD_SYNC");
    if (agent->IsMoving() && agent->m_facingMode == FACING_SERVER_DRIVEN)
        return true;
    if (!AgPointIsValid(agent->m_point))
        return true;
    AgHistoryNode* found = nullptr;
    MapPoint e = s->endPoint;
    for (AgHistoryNode* n = s->history; n; n = n->older) {
        if (AgPointIsValid(e) && NearSegment(agent->m_point, n->point, e, PREDICTION_TOLERANCE))
            found = n;
        e = n->point;
    }
    if (found) {
        found->older = nullptr;
        return true;
    }
    CAgent* v = AgAgentFind(WORLD_ASYNC, agent->m_agent);
    ASSERTMSG(v, "asyncPtr");
    if (!v || !AgPointIsValid(v->m_point))
        return false;
    MapPoint ps = agent->PositionOrSegmentEnd(agent->Now());
    MapPoint pa = v->PositionOrSegmentEnd(v->Now());
    if (!(MapQueryPathDistance(ps, pa, CONTROLLED_REACH, 1) <= CONTROLLED_REACH))
        return false;
    MapPoint path[4];
    uint32_t count = 0;
    MapFindPath(ps, pa, CONTROLLED_REACH, 4, &count, path);
    if (count < 1)
        return false;
    return agent->CanMove(ps, path[0]);
}

void SendRateMessage(MsgConn* connection, uint32_t id) {
    if (!connection)
        return;
    uint8_t packed[4];
    memcpy(packed, &id, 4);
    MsgConnSendPacked(connection, sizeof packed, packed);
}

} // namespace

AgTrack::~AgTrack() {
    FreePages(*this);
}

AgHistoryState* TrackGetState(AgentId agent) {
    AgTrack& track = Track();
    return agent < track.states.Count() ? &track.states.Data()[agent] : nullptr;
}

void TrackAddAgent(AgentId agent) {
    AgTrack& track = Track();
    unsigned count = track.states.Count();
    if (agent >= count) {
        ArrayResize(&track.states, agent + 1, agent + 1);
        memset(track.states.Data() + count, 0, (agent + 1 - count) * sizeof(AgHistoryState));
    }
    ++track.m_agentCount;
    if (agent == track.controlledAgent)
        track.controlledAgent = 0;
}

void TrackRemoveAgent(AgentId agent) {
    AgTrack& track = Track();
    if (AgHistoryState* s = TrackGetState(agent))
        memset(s, 0, sizeof *s);
    ASSERTMSG(track.m_agentCount, "m_agentCount");
    if (track.m_agentCount)
        --track.m_agentCount;
    if (track.m_agentCount)
        return;
    track.rateRemainder = 0;
    track.controlledAgent = 0;
    track.previousGap = 0;
    FreePages(track);
    ArrayClear(&track.states);
}

void TrackSetControlled(AgentId agent) {
    AgHistoryState* s = TrackGetState(agent);
    if (!s || s->clientControlled)
        return;
    Track().controlledAgent = agent;
    s->clientControlled = 1;
    s->history = nullptr;
}

void TrackClearControlled(AgentId agent) {
    AgHistoryState* s = TrackGetState(agent);
    if (!s || !s->clientControlled)
        return;
    s->clientControlled = 0;
    s->history = nullptr;
}

bool TrackIsControlled(AgentId agent) {
    AgHistoryState* s = TrackGetState(agent);
    return s && s->clientControlled;
}

void TrackRecordChange(CAgent* agent) {
    AgHistoryState* s = TrackGetState(agent->m_agent);
    // An agent leaving the world makes no motion to record or to check: the removal of
    // the controlled agent must not resynchronise every other one.
    if (!s || !(agent->m_flags & INTERNAL_FLAG_IN_WORLD))
        return;
    bool sync = agent->GetWorld() == WORLD_SYNC;
    if (!s->clientControlled) {
        if (sync)
            RecordHistory(s, agent);
        return;
    }
    if (!sync) {
        RecordHistory(s, agent); // the prediction
        return;
    }
    if (ControlledConsistent(s, agent))
        return;
    // The server disagrees with the prediction: it takes the agent back, and every
    // predicted agent starts again from the server's world.
    TrackClearControlled(agent->m_agent);
    RecordHistory(s, agent);
    AgentContext* context = AgGetContext();
    for (AgentId id = 0; id < context->world[WORLD_ASYNC].agentArray.Count(); ++id) {
        CAgent* a = context->world[WORLD_ASYNC].agentArray.Data()[id];
        if (!a || (a->m_flags & INTERNAL_FLAG_DESTROYING))
            continue;
        if (AgHistoryState* other = TrackGetState(id)) {
            other->clientControlled = 0;
            other->history = nullptr;
        }
        CAgent* source = AgAgentFind(WORLD_SYNC, id);
        ASSERTMSG(source, "syncPtr");
        a->Resync(source, id != context->track.controlledAgent);
    }
}

void TrackUpdate() {
    AgentContext* context = AgGetContext();
    AgTrack& track = context->track;
    uint32_t T = context->world[WORLD_ASYNC].timerQueue.GetTime();
    for (AgentId id = 0; id < track.states.Count(); ++id) {
        AgHistoryState* s = &track.states.Data()[id];
        if (s->history && !s->clientControlled) {
            CAgent* a = AgAgentFind(WORLD_ASYNC, id);
            ASSERTMSG(a, "asyncPtr");
            if (!a || (a->m_flags & INTERNAL_FLAG_DESTROYING))
                continue;
            if (!AgPointIsValid(a->m_point) || !(a->m_flags & INTERNAL_FLAG_IN_WORLD))
                continue;
            MapPoint p = a->PositionOrSegmentEnd(T);
            TrackPoint found = FindTrackPoint(T, p, a->m_velocity, s);
            ASSERTMSG(AgPointIsValid(found.history), "historyPoint.position != AGENT_INVALID_POSITION");
            if (!AgPointIsValid(found.history))
                continue;
            const MapPoint& g = found.target;
            bool correct;
            if (MapQueryPathDistance(found.history, p, 25.0f, 0) <= 25.0f) {
                correct = AgPointIsValid(g) && !SameXY(g, p) && !SameXY(g, a->m_targetPoint);
            } else {
                a->SetPosition(found.history);
                correct = AgPointIsValid(g) && !SameXY(g, found.history);
            }
            if (correct && found.node) {
                // A server move towards an agent keeps its target agent in the predicted
                // copy: without it the copy would take its goal for an obstacle, stop
                // with "movement stopped" at every frame's correction until the server's
                // copy arrives, and never report the arrival naming the agent.
                CAgent* source = AgAgentFind(WORLD_SYNC, id);
                AgentId targetAgent = source && source->m_targetAgent && SameXY(g, source->m_targetPoint)
                                          ? source->m_targetAgent
                                          : 0;
                // The copy that already stands at its target agent waits there for the
                // server's copy instead of arriving again at every frame.
                CAgent* goal = targetAgent ? AgAgentFind(WORLD_ASYNC, targetAgent) : nullptr;
                bool arrived = false;
                if (goal && !a->IsMoving() && AgPointIsValid(goal->m_point)) {
                    MapPoint q = goal->PositionAt(T);
                    arrived = DistSq(q, p) <= CombinedRadiusSq(a, goal);
                }
                if (!arrived) {
                    a->SetMoveSpeed(found.node->moveSpeed, found.node->facingMode & AGENT_FACING_MASK);
                    a->MoveTo(g, targetAgent, -1);
                }
            }
            s = &track.states.Data()[id];
        }
        if (s->history && (int32_t)(T - s->history->time) > REFRESH_AGE) {
            CAgent* a = AgAgentFind(s->clientControlled ? WORLD_ASYNC : WORLD_SYNC, id);
            if (a && !(a->m_flags & INTERNAL_FLAG_DESTROYING))
                RecordHistory(s, a);
        }
    }
}

void TrackRate(uint32_t* elapsedMs) {
    AgentContext* context = AgGetContext();
    AgTrack& track = context->track;
    uint32_t elapsed = *elapsedMs;
    // The gap saturates instead of wrapping back to "recent" after 49 days of silence.
    uint32_t g = context->msSinceTimeMessage + elapsed;
    if (g < context->msSinceTimeMessage)
        g = 0xFFFFFFFF;
    context->msSinceTimeMessage = g;
    uint32_t rate;
    if (g >= RATE_STOP_GAP)
        rate = 0;
    else if (g < RATE_SLOW_GAP)
        rate = context->drift > 250 ? RATE_DENOM + 1 : context->drift >= -50 ? RATE_DENOM : RATE_DENOM - 1;
    else
        rate = RATE_DENOM - (RATE_DENOM * g - 40000) / 2000;
    ASSERTMSG(rate <= RATE_DENOM + 1, "rate <= RATE_DENOM + 1");
    uint64_t x = (uint64_t)elapsed * rate + track.rateRemainder;
    *elapsedMs = (uint32_t)(x >> 5);
    track.rateRemainder = (uint32_t)(x & (RATE_DENOM - 1));
    if (g >= RATE_SLOW_GAP && track.previousGap < RATE_SLOW_GAP)
        SendRateMessage(track.connection, MSG_TIME_MISSING);
    else if (g < RATE_SLOW_GAP && track.previousGap >= RATE_SLOW_GAP)
        SendRateMessage(track.connection, MSG_TIME_BACK);
    track.previousGap = g;
}

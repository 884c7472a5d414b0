// AgContact: when a moving agent will next touch a map obstacle or another agent, and
// what it does then: stop, finish at its target agent, or step aside on a detour.
//
// Guarantees: nothing is tested per frame; each agent keeps three event times (cell
// crossing, obstacle, agent contact), each at most a minute ahead, and its timer runs
// the checks when one falls due. Candidates come only from the cells around the agent.
// Every contact changes the agent's motion at once (a stop, an arrival or a detour) and
// a move takes at most six detours, so no contact loop runs without end.
#include "Engine/Agent/AgLocal.h"

#include "Base/Rtl/RtlMath.h"

#include <cmath>
#include <limits>

namespace {

constexpr uint32_t EVENT_CAP_MS = 60000;
constexpr uint32_t DETOUR_LIMIT = 6;
constexpr float FACING_CONE = 0.5f;
constexpr float DETOUR_MARGIN = 10.0f;
constexpr float CONTACT_EPSILON = 0.0005f;
constexpr float OBSTACLE_TIME_CAP = 536870.9375f;
constexpr unsigned CONTACT_LOOP_LIMIT = 100;
constexpr float INF = std::numeric_limits<float>::infinity();

uint32_t NonZero(uint32_t time) {
    return time ? time : 1;
}

float FastRecipSqrt(float value) {
    MathFastRecipSqrt(&value);
    return value;
}

// A predicted delay in ms from seconds: at most a minute, at least 1.
uint32_t DelayMs(float seconds) {
    float ms = seconds * 1000.0f;
    if (!(ms < (float)EVENT_CAP_MS))
        ms = (float)EVENT_CAP_MS;
    if (ms < 0.0f)
        ms = 0.0f;
    return NonZero(MathCeilToUnsigned(ms));
}

bool Moves(const CAgent* a) {
    return a->m_velocity[0] != 0.0f || a->m_velocity[1] != 0.0f;
}

float Spacing(const CAgent* a) {
    const AgentContext* context = AgGetContext();
    return a->m_def < AGENT_MAX_DEF_COUNT ? context->def[a->m_def].spacing : 0.0f;
}

// r0: the agent as an obstacle to others.
float ObstacleRadius(const CAgent* a) {
    return Spacing(a) * 0.5f + a->m_boundingRadius;
}

// How long the world's edge holds the agent where it stands on an axis: 0 when it does
// not, else the ms (1 to AG_NO_EVENT_DELAY) before its unclamped position can come back
// to the edge, or its time since its point time overflows and the position jumps.
uint32_t HeldMs(const CAgent* a, int axis, uint32_t time, float position) {
    const float* dims = AgGetContext()->worldDims;
    float lo = dims[axis];
    float hi = dims[axis + 2];
    float v = a->m_velocity[axis];
    if (v == 0.0f || (position != lo && position != hi) || !AgPointIsValid(a->m_point))
        return 0;
    MapPoint now = a->PositionAt(time);
    if ((axis ? now.y : now.x) != position)
        return 0;
    uint32_t delay = a->m_pointTime + 0x80000000u - time;
    if (!delay || delay > AG_NO_EVENT_DELAY)
        delay = AG_NO_EVENT_DELAY;
    bool outward = v > 0.0f ? position == hi : position == lo;
    if (lo == hi || outward)
        return delay;
    // Beyond the edge and coming back: the moment it reaches the edge, early by the
    // rounding the position's float evaluation can take.
    float start = axis ? a->m_point.y : a->m_point.x;
    double back = ((double)position - (double)start) / (double)(v * 0.001f); // units a ms, as evaluated
    double elapsed = (double)(int32_t)(time - a->m_pointTime);
    double ms = back - elapsed - std::fabs(back) * 0x1p-20 - 2.0;
    if (!(ms >= 1.0))
        return 0;
    return ms < (double)delay ? (uint32_t)ms : delay;
}

// r1: how far the agent looks (a client keeps no visibility ring, so r0).
float LookRadius(const CAgent* a) {
    return a->m_visibilityRadiusCount ? a->m_visibilityRadius[0] : ObstacleRadius(a);
}

// The agents of one link in the cells of a rectangle, into a scratch set of the
// context, in increasing id order (the order the candidates are walked in).
void QueryCells(const CAgent* a, TArray<AgentId>* set, unsigned link, const CellRectangle& rect) {
    CellGridQuery(&AgGetContext()->world[a->m_world].grid, set, link, rect);
}

// The candidate of an id found in the cells: it must exist; an agent id 0 is a fault.
CAgent* Candidate(const CAgent* self, unsigned id) {
    ASSERTMSG(id, "index");
    if (!id || id == self->m_agent)
        return nullptr;
    CAgent* e = AgAgentFind(self->m_world, id);
    ASSERTMSG(e, "checkPtr");
    return e;
}

MapPoint Clamped(const CAgent* e, uint32_t time) {
    // PositionAt clamps to the world's dimensions.
    return e->PositionAt(time);
}

void RectBounds(const CellRectangle& rect, float bounds[4]) {
    bounds[0] = rect.x0 * AG_CELL_SIZE;
    bounds[1] = rect.y0 * AG_CELL_SIZE;
    bounds[2] = rect.x1 * AG_CELL_SIZE;
    bounds[3] = rect.y1 * AG_CELL_SIZE;
}

// The map's obstacle time for a disc of the agent's radius at p moving by velocity.
float QueryObstacle(const CAgent* a, const MapPoint& p, const float velocity[2], float centre[2], float* radius) {
    float bounds[4];
    RectBounds(a->m_cellRect[0], bounds);
    centre[0] = centre[1] = 0.0f;
    *radius = 0.0f;
    float t = MapQueryObstacle(p, velocity, a->m_boundingRadius, bounds, centre, radius);
    ASSERTMSG(t >= 0, "timeToEvent >= 0");
    ASSERTMSG(t == (float)HUGE_VAL || p.x != centre[0] || p.y != centre[1],
              "(timeToEvent == (float)HUGE_VAL) || (m_point.position != obstacleCenter)");
    return t >= 0 ? t : 0.0f;
}

} // namespace

float CombinedRadiusSq(const CAgent* a, const CAgent* b) {
    float r;
    if (a->m_def == b->m_def) {
        if (a->m_teamToken && a->m_teamToken == b->m_teamToken && a->m_targetAgent != b->m_agent &&
            b->m_targetAgent != a->m_agent) {
            r = 2.0f * (a->m_teamRadius < b->m_teamRadius ? a->m_teamRadius : b->m_teamRadius);
        } else {
            r = a->m_boundingRadius + b->m_boundingRadius + Spacing(a);
        }
    } else {
        r = a->m_boundingRadius + b->m_boundingRadius;
    }
    return r * r;
}

float CollisionTime(float d2, float s2, float dot, float r2) {
    if (s2 == 0.0f)
        return INF;
    float c = d2 - r2;
    ASSERTMSG(c >= 0, "c >= 0");
    // The discriminant is a difference of two large products: in double it keeps the
    // digits that a float would lose (4.75 s stays 4.75, not 4.7500005).
    double disc = (double)dot * dot - (double)s2 * c;
    if (!(disc > 0.0))
        return INF;
    float t = (float)((-(double)dot - std::sqrt(disc)) / s2);
    return t < 0.0f ? INF : t;
}

// ---- cells ------------------------------------------------------------------------------------

bool CAgent::UpdateCells(uint32_t time, const MapPoint& p) {
    m_timeCellEvent = 0;
    m_cellsHeld = false;
    AgCellGrid* grid = &AgGetContext()->world[m_world].grid;
    bool placed = AgPointIsValid(p) && (m_flags & INTERNAL_FLAG_IN_WORLD);
    bool invisible = (m_flags & AGENT_FLAG_INVISIBLE) != 0;
    float r0 = ObstacleRadius(this);
    float r1 = LookRadius(this);
    CellRectangle rect0 = {};
    CellRectangle rect1 = {};
    if (placed) {
        rect1 = CellRect(p.x, p.y, r1);
        if (!invisible)
            rect0 = CellRect(p.x, p.y, r0);
    }
    bool changed = CellGridMove(grid, 0, m_agent, &m_cellRect[0], rect0);
    changed = CellGridMove(grid, 1, m_agent, &m_cellRect[1], rect1) || changed;
    if (!placed)
        return changed;

    // The next time the agent's circles cross a cell edge.
    uint32_t best = 0;
    bool any = false;
    for (int axis = 0; axis < 2; ++axis) {
        float v = m_velocity[axis];
        if (v == 0.0f)
            continue;
        float position = axis ? p.y : p.x;
        // Held by the world's edge the agent crosses nothing on this axis: checking
        // every 64 ms would let one long clock step run a check per slot.
        uint32_t delay = HeldMs(this, axis, time, position);
        if (delay) {
            m_cellsHeld = true;
        } else {
            float distance = INF;
            for (int link = invisible ? 1 : 0; link < 2; ++link) {
                const CellRectangle& rect = link ? rect1 : rect0;
                float r = link ? r1 : r0;
                int low = axis ? rect.y0 : rect.x0;
                int high = axis ? rect.y1 : rect.x1;
                float d = v > 0.0f ? high * AG_CELL_SIZE - (r + position) : (position - r) - low * AG_CELL_SIZE;
                if (d < distance)
                    distance = d;
            }
            if (distance < 0.0f)
                distance = 0.0f;
            float ms = distance * 1000.0f / std::fabs(v);
            if (!(ms <= (float)EVENT_CAP_MS))
                ms = (float)EVENT_CAP_MS;
            delay = NonZero(MathCeilToUnsigned(ms));
        }
        if (!any || delay < best)
            best = delay;
        any = true;
    }
    if (any)
        m_timeCellEvent = NonZero(time + best);
    return changed;
}

// ---- map obstacles ----------------------------------------------------------------------------

int CAgent::ObstacleEvent(uint32_t time, const MapPoint& p) {
    int result = 0;
    for (unsigned loop = 0;; ++loop) {
        ASSERTMSG(loop < CONTACT_LOOP_LIMIT, "loop < 100");
        if (!Moves(this) || !(m_flags & AGENT_FLAG_COLLIDE) || loop >= CONTACT_LOOP_LIMIT) {
            m_timeObstacleEvent = 0;
            return result;
        }
        float centre[2];
        float radius;
        float t = QueryObstacle(this, p, m_velocity, centre, &radius);
        uint32_t ms;
        if (t > OBSTACLE_TIME_CAP)
            ms = AG_NO_EVENT_DELAY;
        else if (t * 1000.0f > (float)EVENT_CAP_MS)
            ms = EVENT_CAP_MS; // looked at again in a minute, as every prediction is
        else
            ms = MathRoundToUnsigned(t * 1000.0f);
        if (ms) {
            m_timeObstacleEvent = ms == AG_NO_EVENT_DELAY ? 0 : NonZero(time + ms);
            return result;
        }

        // Touching an obstacle now.
        result = 1;
        float reach = m_boundingRadius + radius;
        if (!(m_flags & AGENT_FLAG_NO_BLOCKED_STOP) && AgPointIsValid(m_targetPoint)) {
            float dx = m_targetPoint.x - centre[0];
            float dy = m_targetPoint.y - centre[1];
            if (dx * dx + dy * dy < reach * reach) {
                // The destination lies inside the obstacle: the move cannot end.
                if (m_world == WORLD_ASYNC)
                    NotifyQueue(AGENT_NOTIFY_MOVE_STOPPED, this, nullptr, m_stopUserValue);
                m_stopUserValue = 0;
                ArriveAt(p);
                continue;
            }
        }
        if (m_detourCount++ < DETOUR_LIMIT) {
            MapPoint c = {centre[0], centre[1], p.plane, 0};
            MapPoint d = Detour(p, c, reach * reach);
            if (AgPointIsValid(d)) {
                SetSegment(d, true, false);
                UpdateCells(time, p);
                continue;
            }
        }
        // Out of detours: the agent keeps its segment and walks on along the obstacle.
        m_timeObstacleEvent = 0;
        return 1;
    }
}

// ---- other agents -----------------------------------------------------------------------------

int CAgent::CheckContacts(uint32_t time, const MapPoint& p, bool recomputeAll, bool allDirections) {
    ASSERTMSG(recomputeAll || !m_timeRadiusEvent || ((int32_t)(m_timeRadiusEvent - time) > 0),
              "recalcAll || !m_timeRadiusEvent || ((int)(m_timeRadiusEvent - time) > 0)");
    AgentContext* context = AgGetContext();
    bool keep = !recomputeAll && m_timeRadiusEvent && (int32_t)(m_timeRadiusEvent - time) > 0;
    uint32_t best = keep ? m_timeRadiusEvent - time : AG_NO_EVENT_DELAY;
    float bestSec = keep ? best * 0.001f : INF;
    int result = 0;
    TArray<AgentId>* set = &context->querySet0;
    bool restart = true;
    for (unsigned loop = 0; restart; ++loop) {
        restart = false;
        ASSERTMSG(loop < CONTACT_LOOP_LIMIT, "loop < 100");
        if (loop >= CONTACT_LOOP_LIMIT || !AgPointIsValid(p))
            break;
        QueryCells(this, set, 0, m_cellRect[1]);
        for (unsigned i = 0; i < set->Count(); ++i) {
            unsigned id = set->Data()[i];
            CAgent* e = Candidate(this, id);
            if (!e)
                continue;
            ASSERTMSG(!(e->m_flags & AGENT_FLAG_INVISIBLE), "!(checkPtr->m_flags & AGENT_FLAG_INVISIBLE)");
            if (e->m_flags & AGENT_FLAG_INVISIBLE)
                continue;
            MapPoint q = Clamped(e, time);
            float rpx = q.x - p.x, rpy = q.y - p.y;
            float rvx = e->m_velocity[0] - m_velocity[0], rvy = e->m_velocity[1] - m_velocity[1];
            float d2 = rpx * rpx + rpy * rpy;
            float s2 = rvx * rvx + rvy * rvy;
            float dot = rpx * rvx + rpy * rvy;
            if (!(dot <= 0.0f || allDirections) || !Moves(this) || !(m_flags & AGENT_FLAG_COLLIDE) ||
                !(e->m_flags & AGENT_FLAG_COLLIDE) || (q.x == p.x && q.y == p.y))
                continue;
            float vScale = FastRecipSqrt(m_velocity[0] * m_velocity[0] + m_velocity[1] * m_velocity[1]);
            float wScale = FastRecipSqrt(d2);
            float cone = (m_velocity[0] * vScale) * (rpx * wScale) + (m_velocity[1] * vScale) * (rpy * wScale);
            if (!(cone > FACING_CONE))
                continue;
            float r2 = CombinedRadiusSq(this, e);
            if (r2 < d2) {
                float t = CollisionTime(d2, s2, dot, r2);
                if (t < bestSec) {
                    bestSec = t;
                    best = DelayMs(t);
                }
                continue;
            }

            // In contact now.
            result = 1;
            restart = true;
            best = AG_NO_EVENT_DELAY;
            bestSec = INF;
            if (e->m_agent == m_targetAgent) {
                if (m_world == WORLD_ASYNC)
                    NotifyQueue(AGENT_NOTIFY_MOVE_FINISHED, this, e, m_stopUserValue);
                m_stopUserValue = 0;
                ArriveAt(p);
                break;
            }
            bool atTarget = m_targetPoint.x == m_point.x && m_targetPoint.y == m_point.y;
            bool outOfDetours = m_detourCount++ > DETOUR_LIMIT - 1;
            MapPoint d = AgInvalidPoint();
            if (!atTarget && !outOfDetours)
                d = Detour(p, q, r2);
            if (!AgPointIsValid(d)) {
                if (m_world == WORLD_ASYNC)
                    NotifyQueue(AGENT_NOTIFY_MOVE_STOPPED, this, nullptr, m_stopUserValue);
                m_stopUserValue = 0;
                ArriveAt(p);
            } else {
                SetSegment(d, true, false);
                ObstacleEvent(time, p);
                UpdateCells(time, p);
            }
            break;
        }
    }
    m_timeRadiusEvent = best == AG_NO_EVENT_DELAY ? 0 : NonZero(time + best);
    return result;
}

void CAgent::UpdateNeighbours(uint32_t time, const MapPoint& p, bool recomputeAll, bool allDirections) {
    if ((m_flags & AGENT_FLAG_INVISIBLE) && !recomputeAll)
        return;
    if (!AgPointIsValid(p))
        return;
    AgentContext* context = AgGetContext();
    TArray<AgentId>* set = &context->querySet0;
    QueryCells(this, set, 1, m_cellRect[0]);
    for (unsigned i = 0; i < set->Count(); ++i) {
        unsigned id = set->Data()[i];
        CAgent* e = Candidate(this, id);
        if (!e || !AgPointIsValid(e->m_point))
            continue;
        MapPoint q = Clamped(e, time);
        float rpx = p.x - q.x, rpy = p.y - q.y;
        float rvx = m_velocity[0] - e->m_velocity[0], rvy = m_velocity[1] - e->m_velocity[1];
        float d2 = rpx * rpx + rpy * rpy;
        float s2 = rvx * rvx + rvy * rvy;
        float dot = rpx * rvx + rpy * rvy;
        if (!(dot <= 0.0f || allDirections) || !Moves(e) || !(m_flags & AGENT_FLAG_COLLIDE) ||
            !(e->m_flags & AGENT_FLAG_COLLIDE) || (q.x == p.x && q.y == p.y))
            continue;
        float r2 = CombinedRadiusSq(this, e);
        float t = r2 >= d2 ? 0.0f : CollisionTime(d2, s2, dot, r2);
        bool sooner =
            e->m_timeRadiusEvent ? t < (float)(int32_t)(e->m_timeRadiusEvent - time) * 0.001f : std::isfinite(t);
        if (!sooner)
            continue;
        e->m_timeRadiusEvent = NonZero(time + DelayMs(t));
        e->Reschedule(time);
    }
}

// ---- detours ----------------------------------------------------------------------------------

MapPoint CAgent::Detour(const MapPoint& p, const MapPoint& c, float r2) {
    ASSERTMSG(AgPointIsValid(m_targetPoint), "m_targetPoint.position != AGENT_INVALID_POSITION");
    ASSERTMSG(m_targetPoint.x != p.x || m_targetPoint.y != p.y, "m_targetPoint.position != point.position");
    MapPoint none = AgInvalidPoint();
    if (!AgPointIsValid(m_targetPoint) || (m_targetPoint.x == p.x && m_targetPoint.y == p.y))
        return none;
    float tx = m_targetPoint.x - c.x, ty = m_targetPoint.y - c.y;
    if (tx * tx + ty * ty < r2)
        return none; // the goal itself lies in the way
    float nx = m_targetPoint.y - p.y;
    float ny = p.x - m_targetPoint.x;
    float scale = FastRecipSqrt(nx * nx + ny * ny);
    nx *= scale;
    ny *= scale;
    float dist = nx * (c.x - p.x) + ny * (c.y - p.y);
    float r = r2;
    MathFastSqrt(&r);
    // The obstacle lies beside the line to the goal, never beyond its reach; a point
    // that is not (approximate roots near the limit) gets no detour.
    if (!(r + 1.0f >= dist))
        return none;
    float offset = (r + DETOUR_MARGIN) - std::fabs(dist);
    float sx = dist < 0.0f ? -m_velocity[0] : m_velocity[0];
    float sy = dist >= 0.0f ? -m_velocity[1] : m_velocity[1];
    float sScale = FastRecipSqrt(sx * sx + sy * sy);
    sx *= sScale;
    sy *= sScale;
    MapPoint d = {p.x + sy * offset, p.y + sx * offset, p.plane, 0};
    if (!std::isfinite(d.x) || !std::isfinite(d.y))
        return none;
    if (!MapIsPointWalkable(d) || !CanMove(p, d))
        return none;
    MapPoint walk[4];
    uint32_t count = 0;
    const float offsetVector[2] = {d.x - p.x, d.y - p.y};
    MapWalkDirect(p, offsetVector, MAP_WALK_STOP_AT_WALL, 4, &count, walk);
    for (uint32_t i = 0; i < count && i < 4; ++i)
        if (walk[i].plane != p.plane)
            return none;
    return d;
}

bool CAgent::CanMove(const MapPoint& a, const MapPoint& b) {
    AgentContext* context = AgGetContext();
    float bx = b.x - a.x, by = b.y - a.y;
    float bScale = FastRecipSqrt(bx * bx + by * by);
    bx *= bScale;
    by *= bScale;
    if (!std::isfinite(bx) || !std::isfinite(by))
        return false;
    uint32_t now = Now();
    // The detour runs inside the contact scan, which holds the other scratch set.
    TArray<AgentId>* set = &context->querySet1;
    QueryCells(this, set, 0, m_cellRect[0]);
    for (unsigned i = 0; i < set->Count(); ++i) {
        unsigned id = set->Data()[i];
        CAgent* e = Candidate(this, id);
        if (!e || (e->m_flags & AGENT_FLAG_INVISIBLE) || !AgPointIsValid(e->m_point))
            continue;
        MapPoint q = Clamped(e, now);
        float qx = q.x - a.x, qy = q.y - a.y;
        float q2 = qx * qx + qy * qy;
        if (q2 == 0.0f)
            continue;
        float qScale = FastRecipSqrt(q2);
        if (bx * qx * qScale + by * qy * qScale > FACING_CONE && CombinedRadiusSq(this, e) >= q2)
            return false;
    }
    float speed = m_moveSpeed * m_maxSpeed;
    const float velocity[2] = {bx * speed, by * speed};
    float centre[2];
    float radius;
    return !(QueryObstacle(this, a, velocity, centre, &radius) < CONTACT_EPSILON);
}

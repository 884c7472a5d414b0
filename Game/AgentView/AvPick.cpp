// AvPick: which agent lies under the mouse, and which comes next when the player cycles
// targets with keys.
//
// Picking tests the cheap hit cylinders first and the models the views drew in the last
// collection only while no cylinder was hit; only views drawn in that collection take
// part. Cycling walks the agents around the controlled one by angle, distance and
// priority and remembers the ones it visited, so a mask never yields an agent twice
// before every scoring agent had its turn. Game thread only.
#include "Game/AgentView/AvLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Engine/Gr/Gr.h"

#include <cmath>
#include <cstddef>

using IAgentView::CAgentView;

namespace {

constexpr float kPickReach = 5000.0f;
constexpr float kPickNearestWithoutControlled = 500.0f;
constexpr float kPickControlledShare = 0.9f;
constexpr float kPickPriorityDistance = 200.0f;
constexpr float kPickModelMinimum = 20.0f;
// The tolerance for staying is larger than the one for entering, so an agent at the edge of the
// mouse ray doesn't flicker in and out of hover. At 1000 units the slack is 125 to stay and 25 to
// enter.
constexpr float kHoverKeepTolerance = 0.125f;
constexpr float kHoverEnterTolerance = 0.025f;
// A half turn away costs 10, as much as 10 units of distance, so the angle mostly decides between
// agents at nearly the same distance.
constexpr float kCyclePerRadian = 3.1830988f; // 10 / pi
constexpr float kCyclePriority = 750.0f;
constexpr float kCycleLimit = 4500.0f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The visited list is threaded through the views themselves, so a linked m_selectLink marks a view
// as visited.
constexpr int kSelectLinkOffset = (int)offsetof(CAgentView, m_selectLink);
#pragma GCC diagnostic pop

// The state of one cycling round under one mask. It doesn't own the views: ManagerCycleForget has
// to take a linked view out before it is destroyed, or current could point at a dead object.
struct CycleState {
    CAgentView* current = nullptr;
    uint32_t mask = 0;
    float refX = 0.0f, refY = 0.0f, refAngle = 0.0f;
    TList<CAgentView> visited{kSelectLinkOffset};
};

CycleState& Cycle() {
    static CycleState* s_cycle = new CycleState();
    return *s_cycle;
}

float PositiveAngle(float y, float x) {
    float a = std::atan2(y, x);
    if (a < 0.0f)
        a += kTwoPi;
    return a;
}

void CycleResetTo(uint32_t mask) {
    CycleState& c = Cycle();
    c.current = nullptr;
    c.mask = mask;
    c.visited.UnlinkAll();
}

void CycleCheckMask(uint32_t mask) {
    if (mask != Cycle().mask)
        CycleResetTo(mask);
}

bool CycleBegin() {
    const CAgentView* controlled = ManagerFindAgent(ManagerGetControlledAgent());
    if (!controlled)
        return false;
    CycleState& c = Cycle();
    c.refX = controlled->m_position.x;
    c.refY = controlled->m_position.y;
    c.refAngle = PositiveAngle(controlled->m_facing.y, controlled->m_facing.x);
    return true;
}

// Lower is better. A view a quarter turn aside, 1000 units away, with priority 1 scores 5 + 1000 +
// 750 = 1755. When the view is null or the mask rejects it, *score isn't written.
bool CycleScore(CAgentView* view, float* score) {
    if (!view)
        return false;
    const CycleState& c = Cycle();
    float priority = 0.0f;
    if (!view->MatchesMask(c.mask, &priority))
        return false;
    const float dx = view->m_position.x - c.refX, dy = view->m_position.y - c.refY;
    // The difference is folded to the shorter way round: facing 0.1 against a view at 6.2 gives
    // -6.1, then 0.183 once a full turn is added, while 4.0 would become 2.283.
    float deviation = c.refAngle - PositiveAngle(dy, dx);
    if (deviation < 0.0f)
        deviation += kTwoPi;
    if (deviation > kPi)
        deviation = kTwoPi - deviation;
    float distance = dx * dx + dy * dy;
    MathFastSqrt(&distance);
    *score = deviation * kCyclePerRadian + distance + priority * kCyclePriority;
    return *score <= kCycleLimit;
}

bool Scores(CAgentView* view) {
    float score;
    return CycleScore(view, &score);
}

// Walks the visited list from start in one direction; the first view that still scores
// becomes current, those passed over leave the list.
CAgentView* CycleWalk(CAgentView* start, bool forward) {
    CycleState& c = Cycle();
    for (CAgentView* view = start; view;) {
        CAgentView* next = forward ? c.visited.Next(view) : c.visited.Prev(view);
        if (Scores(view))
            return view;
        c.visited.Unlink(view);
        view = next;
    }
    return nullptr;
}

// The unvisited view with the lowest (or highest) score; ties go to the later view.
CAgentView* CycleBestUnvisited(bool lowest) {
    CAgentView* best = nullptr;
    float bestScore = 0.0f;
    for (unsigned i = 0; i < ManagerGetViewCount(); ++i) {
        CAgentView* view = ManagerGetView(i);
        float score;
        if (!view || view->m_selectLink.IsLinked() || !CycleScore(view, &score))
            continue;
        if (!best || (lowest ? score <= bestScore : score >= bestScore)) {
            best = view;
            bestScore = score;
        }
    }
    return best;
}

// Tries three sources in turn: the visited list beyond current, then the best unvisited view, then
// the visited list from its other end. With A, B and C scoring 100, 200 and 300, repeated Next
// steps give A, B, C and then A again.
CAgentView* CycleStep(uint32_t mask, bool forward) {
    CycleCheckMask(mask);
    if (!CycleBegin())
        return nullptr;
    CycleState& c = Cycle();
    if (c.current) {
        CAgentView* start = forward ? c.visited.Next(c.current) : c.visited.Prev(c.current);
        if (CAgentView* view = CycleWalk(start, forward))
            return c.current = view;
    }
    if (CAgentView* view = CycleBestUnvisited(forward)) {
        if (forward)
            c.visited.LinkBefore(view);
        else
            c.visited.LinkAfter(view);
        return c.current = view;
    }
    if (!c.current || !c.visited.Head())
        return c.current = nullptr;
    // Every scoring agent had its turn: the round starts again from the far end.
    CAgentView* view = CycleWalk(forward ? c.visited.Head() : c.visited.Tail(), forward);
    // Linking the view anew turns the list round, so the next step goes on with the one after it.
    // A lone scoring agent is simply chosen again.
    if (view) {
        if (forward)
            c.visited.LinkBefore(view);
        else
            c.visited.LinkAfter(view);
    }
    return c.current = view;
}

// Starts a new round even under the same mask. The strict comparison drops a score of exactly
// 4500, which CycleStep accepts, and gives a tie to the earlier view.
CAgentView* CycleNearest(uint32_t mask) {
    CycleResetTo(mask);
    if (!CycleBegin())
        return nullptr;
    CAgentView* best = nullptr;
    float bestScore = kCycleLimit;
    for (unsigned i = 0; i < ManagerGetViewCount(); ++i) {
        CAgentView* view = ManagerGetView(i);
        float score;
        if (CycleScore(view, &score) && score < bestScore) {
            best = view;
            bestScore = score;
        }
    }
    CycleState& c = Cycle();
    c.current = best;
    if (best)
        c.visited.LinkBefore(best);
    return best;
}

// A view's place on the screen: x / w and y / w, with w.
void ScreenPlace(const CAgentView* view, float* x, float* y, float* w) {
    float p[3] = {view->m_position.x, view->m_position.y, view->m_position.z};
    GrTransformPoints(GR_TRANSFORM_VIEW, 0, 1, p);
    GrTransformPoints(GR_TRANSFORM_PROJECTION, 0, 1, p);
    *w = p[2];
    *x = p[2] != 0.0f ? p[0] / p[2] : 0.0f;
    *y = p[2] != 0.0f ? p[1] / p[2] : 0.0f;
}

// Looks for the nearest view past current on the chosen side and, failing that, wraps to the
// farthest one on the other side. Going right from x = 0.2 with views at -0.6, 0.5 and 0.8 takes
// 0.5; with just -0.6 and 0.1 it wraps to -0.6.
CAgentView* CycleSide(uint32_t mask, float direction) {
    CycleCheckMask(mask);
    if (!CycleBegin())
        return nullptr;
    CycleState& c = Cycle();
    float currentX = 0.0f;
    if (c.current) {
        float x, y, w;
        ScreenPlace(c.current, &x, &y, &w);
        currentX = w >= 0.0f ? x : 0.0f;
    }
    CAgentView* side = nullptr;
    CAgentView* wrap = nullptr;
    float sideX = direction, wrapX = direction;
    for (unsigned i = 0; i < ManagerGetViewCount(); ++i) {
        CAgentView* view = ManagerGetView(i);
        if (!view || view == c.current || !Scores(view))
            continue;
        float x, y, w;
        ScreenPlace(view, &x, &y, &w);
        if (!(w > 0.0f) || x < -1.0f || x > 1.0f || y < -1.0f || y > 1.0f)
            continue;
        if (direction * (x - currentX) > 0.0f) {
            if (direction * (x - sideX) < 0.0f) {
                side = view;
                sideX = x;
            }
        } else if (direction * (x - wrapX) < 0.0f) {
            wrap = view;
            wrapX = x;
        }
    }
    CAgentView* chosen = side ? side : wrap;
    if (!chosen)
        return c.current;
    c.visited.LinkBefore(chosen);
    return c.current = chosen;
}

} // namespace

bool AvPickHitCylinder(const CAgentView* view, const MathVec3& origin, const MathVec3& direction, float reach,
                       float tolerance) {
    if (!view->m_alpha)
        return false;
    // A ray straight down meets no cylinder side: it is the camera's to give, not a fault.
    const float denom = -(direction.x * direction.x + direction.y * direction.y);
    if (denom == 0.0f)
        return false;
    const float dx = origin.x - view->m_position.x, dy = origin.y - view->m_position.y;
    const float t = (direction.x * dx + direction.y * dy) / denom;
    if (t > reach)
        return false;
    const float slack = t * tolerance;
    const float side = std::fabs((direction.x * dy - direction.y * dx) / denom);
    if (side > view->Radius() + slack)
        return false;
    const float z = origin.z + t * direction.z;
    // The cylinder stands from m_position.z towards smaller z, and slack lengthens it at both
    // ends.
    return (view->m_position.z - view->Height()) - slack <= z && z <= view->m_position.z + slack;
}

bool AvPickHitModel(const CAgentView* view, HGrModel model, const MathVec3& origin, const MathVec3& direction,
                    float* distance) {
    if (!view->m_alpha || !(view->m_flags & AV_FLAG_ANIMATED))
        return false;
    const float o[3] = {origin.x, origin.y, origin.z};
    const float d[3] = {direction.x, direction.y, direction.z};
    return GrModelIntersectRay(model, o, d, 0.01f, distance, 0) != 0;
}

CAgentView* ManagerPickAgent(uint32_t mask, const float point[2]) {
    float nearPoint[3], farPoint[3];
    GrTransformScreenToWorld(nearPoint, point[0], point[1], 0);
    GrTransformScreenToWorld(farPoint, point[0], point[1], 1);
    MathVec3 origin = {nearPoint[0], nearPoint[1], nearPoint[2]};
    MathVec3 direction = {farPoint[0] - nearPoint[0], farPoint[1] - nearPoint[1], farPoint[2] - nearPoint[2]};
    // Later distances are measured along the ray, so the direction has to be of unit length.
    float scale = direction.x * direction.x + direction.y * direction.y + direction.z * direction.z;
    if (scale > 0.0f) {
        MathFastRecipSqrt(&scale);
        direction = MathVec3{direction.x * scale, direction.y * scale, direction.z * scale};
    }
    // The terrain test takes reach by pointer, so a hit on the ground can shorten it and rule out
    // agents behind a hill.
    float reach = kPickReach;
    MapIntersectTerrain(origin, direction, &reach);

    // Keeps agents between the eye and the controlled agent from catching the mouse: with 800
    // units to the controlled agent, cylinder hits at 720 or nearer are passed over.
    float nearestAllowed = kPickNearestWithoutControlled;
    if (const CAgentView* controlled = ManagerFindAgent(ManagerGetControlledAgent())) {
        const float dx = controlled->m_position.x - origin.x, dy = controlled->m_position.y - origin.y;
        const float dz = controlled->m_position.z - origin.z;
        float distance = dx * dx + dy * dy + dz * dz;
        MathFastSqrt(&distance);
        nearestAllowed = kPickControlledShare * distance;
    }

    const bool enabled = ManagerSelectIsEnabled();
    TArray<CAgentView*>* hover = ManagerGetHoverArray();
    // Views that no longer qualify lose the hover flag before the array is emptied, since the
    // array is what leads back to them. The loop below refills it, taking in views with the flag
    // still set without a second test.
    for (CAgentView* view : *hover) {
        float priority = 0.0f;
        const bool keep = ManagerIsMarked(view) && view->MatchesMask(mask, &priority) && enabled &&
                          AvPickHitCylinder(view, origin, direction, reach, kHoverKeepTolerance);
        if (!keep)
            view->SetFlags(AV_FLAG_HOVER, false);
    }
    ArraySetCount(hover, 0u);

    CAgentView* cylinderBest = nullptr;
    float cylinderDistance = reach;
    CAgentView* modelBest = nullptr;
    float modelDistance = reach;
    const TArray<HGrModel>& frameModels = ManagerGetFrameModels();
    const bool hovering = enabled && !ManagerTestModeFlags(AV_MODE_NO_HOVER);
    for (unsigned i = 0; i < ManagerGetViewCount(); ++i) {
        CAgentView* view = ManagerGetView(i);
        float priority = 0.0f;
        if (!view || !ManagerIsMarked(view) || !view->MatchesMask(mask, &priority))
            continue;
        if (hovering) {
            if (view->m_flags & AV_FLAG_HOVER) {
                ArrayAdd(hover, view);
            } else if (AvPickHitCylinder(view, origin, direction, reach, kHoverEnterTolerance)) {
                ArrayAdd(hover, view);
                view->SetFlags(AV_FLAG_HOVER, true);
            }
        }
        float d = cylinderDistance;
        if (view->RayTest(origin, direction, &d)) {
            // Priority works as a handicap of 200 units a point: a hit at 900 with priority 1
            // counts as 1100 and loses to one at 1000 with priority 0. The cap at reach keeps the
            // handicap alone from ruling a hit out, and on a tie the later view wins.
            d = std::fmin(d + kPickPriorityDistance * priority, reach);
            if (d > nearestAllowed && d <= cylinderDistance) {
                cylinderBest = view;
                cylinderDistance = d;
                continue;
            }
        }
        // Once a cylinder hit has been accepted, no model can win, so the model tests are left
        // out. A view whose own cylinder hit was rejected above still gets here.
        if (cylinderBest)
            continue;
        d = modelDistance;
        bool hit = false;
        for (unsigned k = 0; k < view->m_frameModelCount; ++k) {
            const unsigned index = view->m_frameModelStart + k;
            ASSERTMSG(index < frameModels.Count(), "index < m_count");
            if (index >= frameModels.Count())
                break;
            // The call stands before || so that a hit on one model doesn't skip the models after
            // it.
            hit = AvPickHitModel(view, frameModels[index], origin, direction, &d) || hit;
        }
        if (hit) {
            d = std::fmin(d + kPickPriorityDistance * priority, reach);
            if (d > kPickModelMinimum && d <= modelDistance) {
                modelBest = view;
                modelDistance = d;
            }
        }
    }
    return cylinderBest ? cylinderBest : modelBest;
}

CAgentView* ManagerCycle(uint32_t how, uint32_t mask) {
    switch (how) {
    case CYCLE_NEAREST:
        return CycleNearest(mask);
    case CYCLE_NEXT:
        return CycleStep(mask, true);
    case CYCLE_PREVIOUS:
        return CycleStep(mask, false);
    case CYCLE_RIGHT:
        return CycleSide(mask, 1.0f);
    case CYCLE_LEFT:
        return CycleSide(mask, -1.0f);
    default:
        ASSERTMSG(false, "how <= CYCLE_LEFT");
        return nullptr;
    }
}

void ManagerCycleReset() {
    CycleResetTo(0);
}

// Expects a view that is in the visited list. If it is current, the next one that still scores
// takes its place, otherwise an earlier one. Scores use the reference of the last step, as
// CycleBegin isn't called here.
void ManagerCycleForget(CAgentView* view) {
    CycleState& c = Cycle();
    ASSERTMSG(view->m_selectLink.IsLinked(), "agent->m_selectLink.IsLinked()");
    if (view == c.current) {
        CAgentView* next = CycleWalk(c.visited.Next(view), true);
        if (!next)
            next = CycleWalk(c.visited.Prev(view), false);
        c.current = next;
    }
    // Unlinking comes last, because the walks above need the view's neighbours.
    view->m_selectLink.Unlink();
}

CAgentView* ManagerCycleGetCurrent() {
    return Cycle().current;
}

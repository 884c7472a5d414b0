// PathSearch: the walking path between two map points. An A* over trapezoids (one search
// node per trapezoid, entered across shared horizontal edges and through portals into
// other planes, bounded by the search radius on the walked length), then a funnel that
// pulls the chain of trapezoids into a short polyline with a point on every portal
// crossed, so every output point carries its plane.
//
// All search state is the path object's scratch and is empty again when a call returns:
// nodes go back to the pool (which keeps its chunks), the node table is all null, the
// queues and lists hold nothing; a warm search allocates nothing. The funnel's walk is
// bounded: on data where it does not converge it stops with the points written so far.
#include "Engine/Map/Path/PathLocal.h"

#include "Base/Rtl/RtlMath.h"

#include <cmath>
#include <cstring>

// Finds a path in two passes that share the node table and the path's scratch lists.
// PathFindPathImpl pops the node with the best priority, Search::Expand works out where each
// neighbouring trapezoid would be entered, and Search::Relax stores or improves the neighbour's
// node with its parent. When the goal's trapezoid is popped, Reverse turns the parent links into
// next links and Emission::Run walks them to write the points. The nodes must outlive that walk,
// so Search::CleanUp comes after it. If the goal cannot be reached, PathWalkDirectImpl fills the
// output instead.
typedef IPath::PathNode PathNode;

namespace {

constexpr unsigned DEFAULT_STEP_LIMIT = 3000;
unsigned s_stepLimit = DEFAULT_STEP_LIMIT;

uint32_t Bits(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

float FastSqrt(float v) {
    MathFastSqrt(&v);
    return v;
}

float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

struct V2 {
    float x, y;
};

// Positive when b lies counter-clockwise of a with y pointing up, negative when clockwise; the
// funnel reads left and right from this sign.
float Cross(V2 a, V2 b) {
    return a.x * b.y - b.x * a.y;
}

// The cross product with tolerance: 0 for a zero vector, a small value, or nearly
// parallel vectors of short length.
float CrossTolerant(V2 a, V2 b) {
    if ((a.x == 0 && a.y == 0) || (b.x == 0 && b.y == 0))
        return 0;
    const float c = Cross(a, b);
    const float m = std::fabs(c);
    if (m < 0.01f)
        return 0;
    // From 0.01 to 1 the size alone does not tell a small angle from short vectors, so the sine
    // decides. For a = (8, 0) and b = (5, 0.02) the product is 0.16 but the sine about 0.004, so
    // the result is 0. From 1 up the raw product is returned without this test.
    if (m < 1) {
        float ra = a.x * a.x + a.y * a.y, rb = b.x * b.x + b.y * b.y;
        MathFastRecipSqrt(&ra);
        MathFastRecipSqrt(&rb);
        const float n = Cross({a.x * ra, a.y * ra}, {b.x * rb, b.y * rb});
        if (n > -0.01f && n < 0.01f)
            return 0;
    }
    return c;
}

// ---- the open queue: an array heap, the greatest priority on top ----------------------------------
void Place(TArray<PathNode*>& heap, unsigned i, PathNode* n) {
    heap.Data()[i] = n;
    // Slot and position change together, because QueueRemove finds a node by its position and does
    // not search for it.
    n->position = i;
}

// Holds the moving node aside, shifts smaller parents down into the gap and writes the node once
// at the end. Slot 5 looks at parent 2, then at 0; an equal parent stops the climb.
void SiftUp(TArray<PathNode*>& heap, unsigned i) {
    PathNode* n = heap.Data()[i];
    while (i) {
        const unsigned parent = (i - 1) / 2;
        if (!(n->priority > heap.Data()[parent]->priority))
            break;
        Place(heap, i, heap.Data()[parent]);
        i = parent;
    }
    Place(heap, i, n);
}

void SiftDown(TArray<PathNode*>& heap, unsigned i) {
    PathNode* n = heap.Data()[i];
    const unsigned count = heap.Count();
    for (;;) {
        const unsigned left = 2 * i + 1;
        if (left >= count)
            break;
        unsigned larger = left;
        if (left + 1 < count && heap.Data()[left + 1]->priority > heap.Data()[left]->priority)
            larger = left + 1;
        // An equal child still moves up; the loop ends all the same because i grows with each
        // turn.
        if (heap.Data()[larger]->priority < n->priority)
            break;
        Place(heap, i, heap.Data()[larger]);
        i = larger;
    }
    Place(heap, i, n);
}

void QueueInsert(Path* path, PathNode* n) {
    n->queued = 1;
    n->position = ArrayAdd(&path->openQueue, n);
    SiftUp(path->openQueue, n->position);
}

// Takes a node out of any slot, not just the top: Relax pulls out a queued node before changing
// its priority. The node must be queued, as its position is used without a check.
void QueueRemove(Path* path, PathNode* n) {
    TArray<PathNode*>& heap = path->openQueue;
    const unsigned i = n->position;
    PathNode* last = heap.Data()[heap.Count() - 1];
    ArraySetCount(&heap, heap.Count() - 1);
    n->queued = 0;
    if (last == n)
        return;
    Place(heap, i, last);
    // The filler comes from the end of the array and may belong to another branch, so it can be
    // greater than the gap's parent as well as smaller than the gap's children.
    if (i && last->priority > heap.Data()[(i - 1) / 2]->priority)
        SiftUp(heap, i);
    else
        SiftDown(heap, i);
}

// ---- the search ------------------------------------------------------------------------------------
struct Search {
    Path* path;
    MapPoint start, goal; // goal: the located destination
    // Compared with the length up to a trapezoid's entry point; the last leg from there to the
    // goal is not part of it.
    float radius;
    PathTrapezoid* goalTrapezoid;

    // Offers u as reached from one node at the given entry point. A new trapezoid gets a zeroed
    // node in the table and in liveNodes, which CleanUp relies on; a known one is overwritten
    // unless its old priority is better. Expand filters out closed trapezoids, so the parent of a
    // node that was already expanded does not change.
    void Relax(PathNode* from, PathTrapezoid* u, const MapPoint& entry) {
        PathNode* existing = path->nodeTable[u->index];
        const V2 d{entry.x - from->entry.x, entry.y - from->entry.y};
        const float cost = from->cost + FastSqrt(d.x * d.x + d.y * d.y);
        // A parent with cost 10 and a step of (3, 4) gives about 15, which a radius of 14 refuses.
        // The negated comparison also refuses a cost that is not a number.
        if (!(radius > cost))
            return;
        // The points of the bottom and top edges nearest the goal. The sides are not measured, so
        // for a goal inside u the estimate is the distance to the nearer of these two edges, not
        // zero.
        const V2 bottom{Clamp(goal.x, u->bottomLeftX, u->bottomRightX), u->bottomY};
        const V2 top{Clamp(goal.x, u->topLeftX, u->topRightX), u->topY};
        const float db =
            FastSqrt((goal.x - bottom.x) * (goal.x - bottom.x) + (goal.y - bottom.y) * (goal.y - bottom.y));
        const float dt = FastSqrt((goal.x - top.x) * (goal.x - top.x) + (goal.y - top.y) * (goal.y - top.y));
        float estimate = db < dt ? db : dt;
        if (u->bottomY <= goal.y && goal.y <= u->topY)
            estimate -= 0.01f;
        // The queue keeps the greatest value on top, so the sum is negated: a cost of 15 with an
        // estimate of 20 becomes -35 and beats -40.
        const float priority = -(cost + estimate);
        if (existing) {
            if (priority < existing->priority)
                return;
            // The node leaves the heap under its old priority; changing the value in place would
            // leave the heap out of order.
            if (existing->queued)
                QueueRemove(path, existing);
        } else {
            existing = (PathNode*)PoolAlloc(&path->nodePool, sizeof(PathNode), "IPath::PathNode");
            memset((void*)existing, 0, sizeof(PathNode));
            existing->trapezoid = u;
            path->nodeTable[u->index] = existing;
            ArrayAdd(&path->liveNodes, existing);
        }
        existing->closed = 0;
        existing->cost = cost;
        existing->priority = priority;
        existing->parent = from;
        existing->entry = entry;
        QueueInsert(path, existing);
    }

    bool Closed(const PathTrapezoid* u) const {
        const PathNode* n = path->nodeTable[u->index];
        return n && n->closed;
    }

    void HorizontalWindow(PathNode* from, PathTrapezoid* u, float xl, float xr, float y) {
        const MapPoint& p = from->entry;
        float f = -1;
        if (p.y != goal.y) {
            float r = goal.y - p.y;
            MathFastRecip(&r);
            // The fraction of the way from the parent's entry to the goal at which height y is
            // met. From (0, 0) to (100, 50) with y = 25 it is 0.5, so x is 50, and a window of
            // 60..80 clamps it to 60.
            f = (y - p.y) * r;
        }
        float x;
        // The edge lies away from the goal, or entry and goal are level. The point stays near the
        // entry with a slight pull towards the goal: entry x 0, goal x 100 and window 0..50 give
        // about 5.
        if (f < 0)
            x = 0.9f * Clamp(p.x, xl, xr) + 0.100000024f * Clamp(goal.x, xl, xr);
        else
            x = Clamp(p.x + f * (goal.x - p.x), xl, xr);
        Relax(from, u, MapPoint{x, y, from->entry.plane, PathHintOf(u)});
    }

    void PortalWindow(PathNode* from, PathTrapezoid* u, uint32_t plane, V2 a, V2 b) {
        const MapPoint& p = from->entry;
        const V2 d{goal.x - p.x, goal.y - p.y}, w{b.x - a.x, b.y - a.y};
        const float denom = Cross(d, w);
        V2 e;
        // Solves p + s * d = a + u0 * w for u0. The sign of s is not looked at, so the line counts
        // in both directions; -1 marks a line parallel to the window.
        float u0 = denom != 0 ? Cross({a.x - p.x, a.y - p.y}, d) / denom : -1;
        if (denom != 0 && u0 >= 0) {
            // A line passing beyond b enters at b itself; one passing before a takes the blend
            // below instead.
            const float k = u0 < 1 ? u0 : 1;
            e = {a.x + k * w.x, a.y + k * w.y};
        } else {
            // The horizontal-window rule on the window's parameter: 0.9 of the point nearest
            // the parent's entry, 0.1 of the point nearest the goal.
            const float lengthSq = w.x * w.x + w.y * w.y;
            float k = 0;
            if (lengthSq > 0) {
                const float tp = Clamp(((p.x - a.x) * w.x + (p.y - a.y) * w.y) / lengthSq, 0, 1);
                const float tg = Clamp(((goal.x - a.x) * w.x + (goal.y - a.y) * w.y) / lengthSq, 0, 1);
                k = 0.9f * tp + 0.100000024f * tg;
            }
            e = {a.x + k * w.x, a.y + k * w.y};
        }
        Relax(from, u, MapPoint{e.x, e.y, plane, PathHintOf(u)});
    }

    void Expand(PathNode* n) {
        PathTrapezoid* r = n->trapezoid;
        for (PathTrapezoid* u : r->above)
            if (u && !Closed(u))
                HorizontalWindow(n, u, std::fmax(r->topLeftX, u->bottomLeftX), std::fmin(r->topRightX, u->bottomRightX),
                                 u->bottomY);
        for (PathTrapezoid* u : r->below)
            if (u && !Closed(u))
                HorizontalWindow(n, u, std::fmax(r->bottomLeftX, u->topLeftX), std::fmin(r->bottomRightX, u->topRightX),
                                 u->topY);
        const PathMap& m = path->staticData->map[n->entry.plane];
        for (int side = 0; side < 2; ++side) {
            const uint16_t index = side == 0 ? r->portalLeft : r->portalRight;
            if (index == PATH_NO_PORTAL || index >= m.portalCount)
                continue;
            const PathPortal& portal = m.portals[index];
            if ((portal.flags & PATH_PORTAL_NO_SEARCH) || !portal.pair ||
                (path->planeFlags[portal.targetPlane] & PATH_PLANE_CLOSED))
                continue;
            for (uint32_t i = 0; i < portal.pair->trapezoidCount; ++i) {
                PathTrapezoid* u = portal.pair->trapezoids[i];
                if (Closed(u))
                    continue;
                V2 top, bottom;
                // The window is the height both facing edges share: the lower of the two tops and
                // the higher of the two bottoms. With r over 0..10 and u over 5..20, the top is
                // r's corner at 10 and the bottom u's corner at 5. Behind a left portal u is met
                // at its right side.
                if (side == 0) {
                    top = r->topY < u->topY ? V2{r->topLeftX, r->topY} : V2{u->topRightX, u->topY};
                    bottom = r->bottomY > u->bottomY ? V2{r->bottomLeftX, r->bottomY} : V2{u->bottomRightX, u->bottomY};
                } else {
                    top = r->topY < u->topY ? V2{r->topRightX, r->topY} : V2{u->topLeftX, u->topY};
                    bottom = r->bottomY > u->bottomY ? V2{r->bottomRightX, r->bottomY} : V2{u->bottomLeftX, u->bottomY};
                }
                // Not each partner of a portal has to face r; without shared height the bottom
                // ends up above the top. Touching in a single point still counts.
                if (bottom.y <= top.y)
                    PortalWindow(n, u, portal.pair->plane, top, bottom);
            }
        }
    }

    // liveNodes holds each node made, queued or not, so each is freed once. The table slot is
    // cleared first because its index is read through the node.
    void CleanUp() {
        for (PathNode* n : path->openQueue)
            n->queued = 0;
        ArraySetCount(&path->openQueue, 0);
        for (PathNode* n : path->liveNodes) {
            path->nodeTable[n->trapezoid->index] = nullptr;
            PoolFree(&path->nodePool, n);
        }
        ArraySetCount(&path->liveNodes, 0);
    }
};

// ---- the funnel -------------------------------------------------------------------------------------
struct Side {
    float x, y;
    // For a funnel corner, the plane and trapezoid beyond the edge it lies on; after a collapse
    // the walk can resume at that trapezoid's node.
    uint32_t plane;
    PathTrapezoid* trapezoid;
    // Length of path->crossings when this corner was taken; a collapse onto it cuts the list back
    // to this length.
    unsigned crossings;
};

struct Emission {
    Path* path;
    MapPoint start, goal; // as the caller gave them, for the message
    MapPoint* points;
    unsigned count = 0, maxCount;

    void Write(float x, float y, uint32_t plane, const PathTrapezoid* t) {
        if (count) {
            MapPoint& last = points[count - 1];
            // At the place of the last point nothing is added. In another plane the last point is
            // replaced, so a corner lying on a portal ends up with the plane beyond it.
            if (last.x == x && last.y == y) {
                if (last.plane != plane)
                    last = MapPoint{x, y, plane, PathHintOf(t)};
                return;
            }
        }
        if (count < maxCount)
            points[count++] = MapPoint{x, y, plane, PathHintOf(t)};
    }

    // The segment from the apex to x: a point on every recorded crossing, then x.
    void Segment(const Side& apex, const Side& to) {
        const V2 d{to.x - apex.x, to.y - apex.y};
        for (const PathCrossing& c : path->crossings) {
            if (count >= maxCount)
                break;
            float px = c.startX, py = c.startY;
            if (c.vectorX != 0 || c.vectorY != 0) {
                const float denom = Cross({c.vectorX, c.vectorY}, d);
                float u = 0;
                // Solves for the point where the line meets the crossing. For a crossing from (10,
                // 10) with vector (0, -10), apex (0, 0) and target (20, 10), u is 100 / 200 = 0.5
                // and the point is (10, 5). A parallel line keeps u at 0, the crossing's start.
                if (denom != 0)
                    u = Cross({apex.x - c.startX, apex.y - c.startY}, d) / denom;
                if (u >= -0.01f && u <= 1.01f) {
                    px = c.startX + u * c.vectorX;
                    py = c.startY + u * c.vectorY;
                } else if (u > 1.01f) {
                    px = c.startX + c.vectorX;
                    py = c.startY + c.vectorY;
                }
            }
            Write(px, py, c.plane, c.trapezoid);
        }
        Write(to.x, to.y, to.plane, to.trapezoid);
        // These crossings have their points now; left in the list, they would be written again
        // with the next segment.
        ArraySetCount(&path->crossings, 0);
    }

    // Keeps the view from the apex, between left and right, that passes through the edges met so
    // far. Where the view closes, a corner is written and becomes the new apex. The start gets no
    // point of its own. False means the walk broke off; the points written until then stay
    // counted.
    bool Run(PathNode* startNode, PathNode* destination, const Side& end) {
        Side apex{start.x, start.y, start.plane, startNode->trapezoid, 0};
        Side left = apex, right = apex;
        V2 vLeft{0, 0}, vRight{0, 0};
        uint32_t plane = start.plane;
        ArraySetCount(&path->crossings, 0);
        PathNode* c = startNode;
        auto collapse = [&](const Side& onto) {
            // Crossings recorded after the corner was taken do not belong to the segment that ends
            // there.
            ArraySetCount(&path->crossings, onto.crossings);
            Segment(apex, onto);
            apex = onto;
            apex.crossings = 0;
            left = right = apex;
            // A zero vector means there is no side yet: CrossTolerant gives 0 for it, so the next
            // edge is accepted on both sides.
            vLeft = vRight = {0, 0};
            plane = apex.plane;
        };
        for (unsigned step = 0;; ++step) {
            if (step >= s_stepLimit) {
                PathLogMsg(u"PathFind: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x,%d)", (int)PathMapId(), Bits(start.x),
                           Bits(start.y), (int)start.plane, Bits(goal.x), Bits(goal.y), (int)goal.plane);
                return false;
            }
            PathNode* next = c->next;
            if (!next || c == destination) {
                const V2 vg{end.x - apex.x, end.y - apex.y};
                // The end has to lie within the view too. With vLeft = (-1, 1) and vg = (-5, 1)
                // the product is -4: the end is left of the view, so the left corner becomes a
                // point and the walk resumes there.
                if (CrossTolerant(vg, vLeft) < 0) {
                    const Side side = left;
                    collapse(side);
                    c = path->nodeTable[side.trapezoid->index];
                    continue;
                }
                if (CrossTolerant(vg, vRight) > 0) {
                    const Side side = right;
                    collapse(side);
                    c = path->nodeTable[side.trapezoid->index];
                    continue;
                }
                Segment(apex, end);
                return true;
            }
            PathTrapezoid* r = c->trapezoid;
            PathTrapezoid* u = next->trapezoid;
            V2 l, q;
            if (u == r->above[0] || u == r->above[1]) {
                l = {std::fmax(r->topLeftX, u->bottomLeftX), r->topY};
                q = {std::fmin(r->topRightX, u->bottomRightX), r->topY};
            } else if (u == r->below[0] || u == r->below[1]) {
                // Left and right are the walker's own. Going down, its left hand points east, so
                // the ends swap compared with going up.
                l = {std::fmin(r->bottomRightX, u->topRightX), r->bottomY};
                q = {std::fmax(r->bottomLeftX, u->topLeftX), r->bottomY};
            } else {
                const PathMap& m = path->staticData->map[plane];
                const PathPortal* through = nullptr;
                bool rightPortal = false;
                // The nodes do not record which portal was used, so it is found again from u, the
                // right side first.
                for (int side = 1; side >= 0 && !through; --side) {
                    const uint16_t index = side ? r->portalRight : r->portalLeft;
                    if (index == PATH_NO_PORTAL || index >= m.portalCount || !m.portals[index].pair)
                        continue;
                    const PathPortal* pair = m.portals[index].pair;
                    for (uint32_t i = 0; i < pair->trapezoidCount; ++i)
                        if (pair->trapezoids[i] == u) {
                            through = &m.portals[index];
                            rightPortal = side == 1;
                            break;
                        }
                }
                if (!through) {
                    PathLogMsg(u"Next pathing trapezoid not found");
                    return false;
                }
                V2 top, bottom;
                if (rightPortal) {
                    top = u->topY > r->topY ? V2{r->topRightX, r->topY} : V2{u->topLeftX, u->topY};
                    bottom = u->bottomY < r->bottomY ? V2{r->bottomRightX, r->bottomY} : V2{u->bottomLeftX, u->bottomY};
                } else {
                    top = u->topY > r->topY ? V2{r->topLeftX, r->topY} : V2{u->topRightX, u->topY};
                    bottom = u->bottomY < r->bottomY ? V2{r->bottomLeftX, r->bottomY} : V2{u->bottomRightX, u->bottomY};
                }
                plane = through->targetPlane;
                ArrayAdd(&path->crossings, PathCrossing{top.x, top.y, bottom.x - top.x, bottom.y - top.y, plane, u});
                // Going east the walker's left is the top end of the window, going west the bottom
                // end.
                l = rightPortal ? top : bottom;
                q = rightPortal ? bottom : top;
            }
            // Counted after this edge's own crossing was added, so a corner on a portal keeps that
            // portal in its segment.
            const unsigned crossings = path->crossings.Count();
            const V2 vl{l.x - apex.x, l.y - apex.y}, vq{q.x - apex.x, q.y - apex.y};
            // A side moves when that narrows the view or leaves it as wide. With vLeft = (-2, 2),
            // an edge end at (-1, 3) gives 4 and is taken; one at (-4, 2) gives -4 and the old
            // side stays.
            const bool takeLeft = CrossTolerant(vl, vLeft) >= 0, takeRight = CrossTolerant(vq, vRight) <= 0;
            const Side candLeft = takeLeft ? Side{l.x, l.y, plane, u, crossings} : left;
            const Side candRight = takeRight ? Side{q.x, q.y, plane, u, crossings} : right;
            const V2 vcl{candLeft.x - apex.x, candLeft.y - apex.y}, vcr{candRight.x - apex.x, candRight.y - apex.y};
            if ((vLeft.x == 0 && vLeft.y == 0) || CrossTolerant(vcl, vcr) <= 0) {
                left = candLeft;
                right = candRight;
                vLeft = vcl;
                vRight = vcr;
                c = next;
                continue;
            }
            // The funnel closes: its apex moves to one of the sides.
            if (candLeft.x == left.x && candLeft.y == left.y) {
                // The left side did not move, so the right one has crossed over it and the path
                // bends around the left corner.
                const Side side = left;
                collapse(side);
                c = path->nodeTable[side.trapezoid->index];
            } else if (candRight.x == right.x && candRight.y == right.y) {
                const Side side = right;
                collapse(side);
                c = path->nodeTable[side.trapezoid->index];
            } else {
                // Both sides moved in this step, so their squared distances from the apex decide;
                // a tie goes to the right side.
                const float dl = vcl.x * vcl.x + vcl.y * vcl.y, dr = vcr.x * vcr.x + vcr.y * vcr.y;
                const Side side = dr <= dl ? right : left;
                collapse(side);
            }
            if (!c) {
                PathLogMsg(u"Next pathing trapezoid not found");
                return false;
            }
        }
    }
};

// The loop ends at the start node, the one without a parent: it is popped and closed first, so
// Relax does not give it one.
void Reverse(PathNode* last) {
    last->next = nullptr;
    for (PathNode* n = last; n->parent; n = n->parent)
        n->parent->next = n;
}

} // namespace

void PathSearchSetStepLimit(unsigned steps) {
    s_stepLimit = steps ? steps : DEFAULT_STEP_LIMIT;
}

void PathFindPathImpl(Path* path, const MapPoint& start, const MapPoint& goal, float radius, unsigned maxCount,
                      unsigned* count, MapPoint* points) {
    *count = 0;
    path->lastExpanded = 0;
    PathTrapezoid* s = FindBufferTrapezoid(path, start);
    if (!s)
        return;
    MapPoint from = start;
    from.pathHint = PathHintOf(s);
    MapPoint g;
    PathTrapezoid* t = LocatePoint(path, goal, &g);
    // A trapezoid is convex, so the straight line to the goal stays inside and one point is
    // enough. The radius is not applied here, and points must have room for one entry.
    if (t && s == t) {
        points[0] = g;
        *count = 1;
        return;
    }
    // Without a trapezoid for the goal, t is null and no node matches it: the loop then drains the
    // queue, steering by the raw goal, and the nearest node expanded decides the outcome.
    Search search{path, from, g, radius, t};
    if (!t)
        search.goal = goal;
    PathNode* first = (PathNode*)PoolAlloc(&path->nodePool, sizeof(PathNode), "IPath::PathNode");
    memset((void*)first, 0, sizeof(PathNode));
    first->trapezoid = s;
    first->entry = from;
    path->nodeTable[s->index] = first;
    ArrayAdd(&path->liveNodes, first);
    QueueInsert(path, first);

    PathNode* reached = nullptr;
    PathNode* best = nullptr;
    float bestDistance = INFINITY;
    while (path->openQueue.Count()) {
        PathNode* n = path->openQueue.Data()[0];
        QueueRemove(path, n);
        n->closed = 1;
        if (n->trapezoid == t) {
            reached = n;
            break;
        }
        const float d = TrapezoidDistanceSq(search.goal, n->trapezoid);
        if (d < bestDistance) {
            bestDistance = d;
            best = n;
        }
        ++path->lastExpanded;
        search.Expand(n);
    }

    Emission emission{path, start, goal, points, 0, maxCount};
    bool walk = false;
    if (reached) {
        Reverse(reached);
        emission.Run(first, reached, Side{g.x, g.y, g.plane, t, 0});
    } else if (best && TrapezoidContains(search.goal, best->trapezoid)) {
        // The goal's own trapezoid was not reached, but its position lies within the nearest one
        // expanded, as can happen where planes overlap. The path ends there, in that node's plane.
        Reverse(best);
        emission.Run(first, best, Side{search.goal.x, search.goal.y, best->entry.plane, best->trapezoid, 0});
    } else {
        walk = true;
    }
    // Run still reads the nodes and the node table, so this cannot move further up.
    search.CleanUp();
    ArraySetCount(&path->crossings, 0);
    *count = emission.count;
    if (!walk)
        return;
    // Unreachable: walk straight towards the goal as the caller gave it, for the radius.
    float dx = goal.x - start.x, dy = goal.y - start.y;
    float r = dx * dx + dy * dy;
    // Start and goal at the same position give no direction, so the result stays empty.
    if (r == 0)
        return;
    MathFastRecipSqrt(&r);
    const float direction[2] = {dx * r, dy * r};
    PathWalkDirectImpl(path, start, direction, radius, 1, maxCount, count, points);
}

// The arguments are tested again after the asserts, and the count is zeroed before the rest is
// tested, so a rejected call with a usable count reads as an empty path.
void PathFindPath(PathData* path, const MapPoint& from, const MapPoint& to, float radius, unsigned maxCount,
                  unsigned* count, MapPoint* points) {
    ASSERTMSG(path, "path");
    ASSERTMSG(count, "pathCount");
    ASSERTMSG(points, "pathArray");
    ASSERTMSG(maxCount, "maxCount");
    if (!count)
        return;
    *count = 0;
    if (!path || !points || !maxCount)
        return;
    PathFindPathImpl(path, from, to, radius, maxCount, count, points);
}

// PathLocate: finds the trapezoid of a plane that holds a point, exactly through the
// plane's query graph or tolerantly (the nearest trapezoid within 50 units), and snaps a
// point onto the nearest trapezoid.
//
// The graph is walked without recursion on the path object's reused descent stack, and
// no walk pops more than 49,999 nodes, so a corrupt graph (a cycle) costs a bounded time
// and one log line. Reciprocals and reciprocal square roots come from the runtime's
// tables, so a location is the same on every run and machine (replays rely on it).
// Between calls the descent stack and the node cache are empty.
#include "Engine/Map/Path/PathLocal.h"

#include "Base/Rtl/RtlMath.h"

#include <cmath>

namespace {

void Push(Path* path, const PathQueryNode* node) {
    ArrayAdd(&path->descentStack, node);
}

// The stack must not be empty, since Count() - 1 would wrap. Both descents call this only while
// the count is nonzero. Lowering the count leaves the storage in place for the next push.
const PathQueryNode* Pop(Path* path) {
    TArray<const PathQueryNode*>& stack = path->descentStack;
    const PathQueryNode* node = stack.Data()[stack.Count() - 1];
    --stack.m_count;
    return node;
}

// Null for a plane number past the map's planes, which both searches turn into "no trapezoid".
const PathMap* PlaneOf(Path* path, const MapPoint& point) {
    const PathStaticData* data = path->staticData;
    return point.plane < data->map.Count() ? &data->map[point.plane] : nullptr;
}

// The sign picks the child and the size is the distance times the vector's length. With start (0,
// 0), vector (0, -1) and point (1, 0) the result is 1, so the exact descent takes child1.
float Cross(const PathXNode* n, const MapPoint& p) {
    return (p.y - n->startY) * n->vectorX - (p.x - n->startX) * n->vectorY;
}

// Projects the point onto the segment and clamps the foot to its ends. For (0, 0) to (10, 0),
// point (5, 3) gives t = 0.5 and 9, while point (14, 3) gives t = 1.4, clamped to 1, and 16 + 9 =
// 25.
float SegmentDistanceSq(float px, float py, float ax, float ay, float bx, float by) {
    const float dx = bx - ax, dy = by - ay;
    const float lengthSq = dx * dx + dy * dy;
    // A segment shrunk to a point, such as the top of a triangle, has no reciprocal, so the
    // distance to that point is the answer.
    if (lengthSq == 0) {
        const float ex = px - ax, ey = py - ay;
        return ex * ex + ey * ey;
    }
    float recip = lengthSq;
    MathFastRecip(&recip);
    float t = ((px - ax) * dx + (py - ay) * dy) * recip;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    const float ex = ax + t * dx - px, ey = ay + t * dy - py;
    return ex * ex + ey * ey;
}

// The nearest point offered so far. x and y hold nothing until an offer is accepted, and the
// infinite start lets the first finite one in. On equal distances the earlier offer stays.
struct Candidate {
    float x, y;
    float distanceSq = INFINITY;

    void Offer(const MapPoint& p, float cx, float cy) {
        const float ex = cx - p.x, ey = cy - p.y;
        const float d = ex * ex + ey * ey;
        if (d < distanceSq) {
            distanceSq = d;
            x = cx;
            y = cy;
        }
    }
};

void OfferHorizontal(Candidate* best, const MapPoint& p, float lx, float rx, float y) {
    ASSERTMSG(rx >= lx, "right.x >= left.x");
    // An edge of no width would divide by zero below.
    if (rx == lx) {
        best->Offer(p, lx, y);
        return;
    }
    const float t = (p.x - lx) / (rx - lx);
    float x = t <= 0 ? lx : t >= 1 ? rx : lx + t * (rx - lx);
    // Rounding in the interpolation can land just past a corner, so x is clamped once more to stay
    // on the edge.
    x = x < lx ? lx : x > rx ? rx : x;
    best->Offer(p, x, y);
}

// From top point a to bottom point b.
void OfferSide(Candidate* best, const MapPoint& p, float ax, float ay, float bx, float by) {
    const float dx = bx - ax, dy = by - ay;
    const float lengthSq = dx * dx + dy * dy;
    if (lengthSq == 0) {
        best->Offer(p, ax, ay);
        return;
    }
    const float t = (dx * (p.x - ax) + dy * (p.y - ay)) / lengthSq;
    if (t <= 0) {
        best->Offer(p, ax, ay);
    } else if (t >= 1) {
        best->Offer(p, bx, by);
    } else {
        float y = ay + t * dy;
        y = y < by ? by : y > ay ? ay : y;
        best->Offer(p, ax + t * dx, y);
    }
}

// A horizontal edge at least 0.02 long loses 0.01 at both ends, so a point snapped onto a
// side edge lies inside its corners and the next location finds it in the trapezoid.
void Shorten(float* left, float* right) {
    // Below this length the two ends would pass each other. An edge from 0 to 10 becomes 0.01 to
    // 9.99, and one 0.01 long stays as it is.
    if (*right - *left >= 0.02f) {
        *left += 0.01f;
        *right -= 0.01f;
    }
}

} // namespace

// Follows one branch per node by the side the point lies on and returns the first sink's trapezoid
// without testing containment. Null means a bad plane, an empty branch or the pop limit.
PathTrapezoid* FindTrapezoid(Path* path, const MapPoint& point) {
    const PathMap* m = PlaneOf(path, point);
    if (!m)
        return nullptr;
    ArraySetCount(&path->descentStack, 0);
    Push(path, m->root);
    for (unsigned pops = 0; path->descentStack.Count(); ++pops) {
        if (pops == PATH_MAX_DESCENT_POPS) {
            ArraySetCount(&path->descentStack, 0);
            PathLogMsg(u"Path: FindTrapezoid loop count exceeded");
            return nullptr;
        }
        const PathQueryNode* node = Pop(path);
        // A null root or child is an empty branch. Skipping it lets the other side of an earlier
        // tie still be tried.
        if (!node)
            continue;
        if (node->type == SINK_NODE) {
            // A tie may have left the other child on the stack, and it must not leak into the next
            // query.
            ArraySetCount(&path->descentStack, 0);
            return ((const PathSinkNode*)node)->trapezoid;
        }
        if (node->type == Y_NODE) {
            const PathYNode* y = (const PathYNode*)node;
            float d = point.y - y->y;
            // Points level with the node are ordered by x, so only the node's exact point remains
            // a tie.
            if (d == 0)
                d = point.x - y->x;
            if (d > 0) {
                Push(path, y->child0);
            } else if (d < 0) {
                Push(path, y->child1);
            } else {
                // The point is the node itself, so both sides are kept. child0 is pushed last and
                // is therefore tried first.
                Push(path, y->child1);
                Push(path, y->child0);
            }
        } else {
            const PathXNode* x = (const PathXNode*)node;
            const float c = Cross(x, point);
            if (c > 0) {
                Push(path, x->child1);
            } else if (c < 0) {
                Push(path, x->child0);
            } else {
                // On the line itself both sides are kept, and child1 is tried first.
                Push(path, x->child0);
                Push(path, x->child1);
            }
        }
    }
    return nullptr;
}

// Descends into both children wherever the dividing line is within the buffer distance, and keeps
// the nearest trapezoid reached. The limit starts at the squared buffer, so one exactly 50 units
// away is not accepted.
PathTrapezoid* FindBufferTrapezoid(Path* path, const MapPoint& point) {
    const PathMap* m = PlaneOf(path, point);
    if (!m)
        return nullptr;
    ASSERTMSG(!path->nodeCache.m_count, "nodeCache.IsEmpty()");
    ArraySetCount(&path->descentStack, 0);
    Push(path, m->root);
    PathTrapezoid* best = nullptr;
    float bestDistanceSq = PATH_BUFFER_DISTANCE_SQ;
    for (unsigned pops = 0; path->descentStack.Count(); ++pops) {
        if (pops == PATH_MAX_DESCENT_POPS) {
            // A search cut short gives no answer rather than the best of the part it covered.
            best = nullptr;
            PathLogMsg(u"Path: FindBufferTrapezoid loop count exceeded");
            break;
        }
        const PathQueryNode* node = Pop(path);
        // Several parents can lead to one node, so ids already seen are skipped and each node is
        // examined once. The null test must come first because the id is read through the pointer.
        if (!node || IdCacheContains(&path->nodeCache, node->id))
            continue;
        IdCacheAddList(&path->nodeCache, 1, &node->id);
        if (node->type == SINK_NODE) {
            PathTrapezoid* t = ((const PathSinkNode*)node)->trapezoid;
            const float s = TrapezoidDistanceSq(point, t);
            // Nothing can be nearer than zero, so the search ends here. The break still passes
            // through the cleanup below.
            if (s == 0) {
                best = t;
                break;
            }
            if (s < bestDistanceSq) {
                bestDistanceSq = s;
                best = t;
            }
        } else if (node->type == Y_NODE) {
            const PathYNode* y = (const PathYNode*)node;
            const float dy = point.y - y->y;
            // At dy = 60 only child0 can matter, at dy = 30 both are searched, and at dy = -60
            // only child1.
            if (dy > PATH_BUFFER_DISTANCE) {
                Push(path, y->child0);
            } else {
                Push(path, y->child1);
                if (dy >= -PATH_BUFFER_DISTANCE)
                    Push(path, y->child0);
            }
        } else {
            const PathXNode* x = (const PathXNode*)node;
            // Dividing the cross product by the vector's length gives a signed distance in map
            // units that can be compared with the buffer. For vector (30, 40) and a cross product
            // of 1500, it is 1500 / 50 = 30, so both sides are searched.
            float recipLength = x->vectorX * x->vectorX + x->vectorY * x->vectorY;
            MathFastRecipSqrt(&recipLength);
            const float d = Cross(x, point) * recipLength;
            if (d > PATH_BUFFER_DISTANCE) {
                Push(path, x->child1);
            } else {
                Push(path, x->child0);
                if (d >= -PATH_BUFFER_DISTANCE)
                    Push(path, x->child1);
            }
        }
    }
    ArraySetCount(&path->descentStack, 0);
    // Ids left here would make the next search skip those nodes and trip its assertion.
    IdCacheClear(&path->nodeCache);
    return best;
}

// An exact hit keeps the coordinates and only sets the hint. Otherwise the point moves to the
// closest edge point of the buffered trapezoid. On failure out is the input with hint 0.
PathTrapezoid* LocatePoint(Path* path, const MapPoint& point, MapPoint* out) {
    *out = point;
    out->pathHint = 0;
    if (PathTrapezoid* t = FindTrapezoid(path, point)) {
        out->pathHint = PathHintOf(t);
        return t;
    }
    PathTrapezoid* t = FindBufferTrapezoid(path, point);
    if (!t)
        return nullptr;
    Candidate best;
    OfferHorizontal(&best, point, t->topLeftX, t->topRightX, t->topY);
    OfferHorizontal(&best, point, t->bottomLeftX, t->bottomRightX, t->bottomY);
    float topLeft = t->topLeftX, topRight = t->topRightX;
    float bottomLeft = t->bottomLeftX, bottomRight = t->bottomRightX;
    Shorten(&topLeft, &topRight);
    Shorten(&bottomLeft, &bottomRight);
    // Only the sides use the shortened corners. The horizontal edges were offered first at full
    // length, so they win equal distances.
    OfferSide(&best, point, topRight, t->topY, bottomRight, t->bottomY);
    OfferSide(&best, point, topLeft, t->topY, bottomLeft, t->bottomY);
    out->x = best.x;
    out->y = best.y;
    out->pathHint = PathHintOf(t);
    return t;
}

// Strict at top and bottom but inclusive on the sides. For a square from 0 to 10 and point (3, 5),
// left is 30 and right is -70, so the point is inside. A trapezoid of no height contains nothing.
bool TrapezoidContains(const MapPoint& p, const PathTrapezoid* t) {
    if (!(t->bottomY < p.y && p.y < t->topY))
        return false;
    const float left = (t->bottomLeftX - t->topLeftX) * (p.y - t->topY) - (t->bottomY - t->topY) * (p.x - t->topLeftX);
    if (left < 0)
        return false;
    const float right =
        (t->bottomRightX - t->topRightX) * (p.y - t->topY) - (t->bottomY - t->topY) * (p.x - t->topRightX);
    return right <= 0;
}

float TrapezoidDistanceSq(const MapPoint& p, const PathTrapezoid* t) {
    // Inside points need this case, because the edge distances below would be positive for them.
    if (TrapezoidContains(p, t))
        return 0;
    float d = SegmentDistanceSq(p.x, p.y, t->topLeftX, t->topY, t->topRightX, t->topY);
    d = std::fmin(d, SegmentDistanceSq(p.x, p.y, t->topRightX, t->topY, t->bottomRightX, t->bottomY));
    d = std::fmin(d, SegmentDistanceSq(p.x, p.y, t->bottomRightX, t->bottomY, t->bottomLeftX, t->bottomY));
    d = std::fmin(d, SegmentDistanceSq(p.x, p.y, t->bottomLeftX, t->bottomY, t->topLeftX, t->topY));
    return d;
}

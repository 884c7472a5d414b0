// ZnBsp: the 2-D BSP tree of a zone polygon and its circle, point and segment tests.
//
// The inside of a zone lies on the front (s > 0) of each of its edges. The edges are
// shuffled before insertion so that trees of long convex runs stay shallow; the shuffle
// is seeded with a fixed seed, so every run builds the same tree and every coverage grid
// comes out the same.
#include "Engine/Map/Zones/ZnLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/RtlMath.h"

#include <utility>

namespace IZones {

namespace {

// Cross product of the edge's direction and the offset from its start: positive to the right of
// the direction when y points up, 0 on the line. For a node at (0, 0) running (0, 2), the point
// (3, 1) gives 3 * 2 - 1 * 0 = 6. The value is the distance times the edge's length, so callers
// use just its sign or the ratio of two values from one node.
inline float Side(const BspNode& node, float x, float y) {
    return (x - node.px) * node.dy - (y - node.py) * node.dx;
}

} // namespace

// Both children start at -1, a leaf: the tests read a missing front as inside and a missing back
// as outside. Nodes are linked by index because adding one can move the array's storage.
int32_t CZones::NewNode(const Segment& s) {
    const BspNode node = {s.px, s.py, s.dx, s.dy, -1, -1};
    return (int32_t)ArrayAdd(&m_nodes, node);
}

// Walks the segment down from the root and cuts it at node lines it crosses, until each piece
// hangs as a new node in an empty child slot. Pieces that still have a subtree to descend wait on
// m_buildStack.
void CZones::BspInsert(int32_t root, const Segment& segment) {
    m_buildStack.clear();
    m_buildStack.emplace_back(root, segment);
    while (!m_buildStack.empty()) {
        int32_t at = m_buildStack.back().first;
        const Segment s = m_buildStack.back().second;
        m_buildStack.pop_back();
        for (;;) {
            // A copy rather than a reference, since NewNode below may move the array. The child
            // index is stored through a fresh Data() call for the same reason.
            const BspNode node = m_nodes.Data()[at];
            float t = 0, u = 0;
            const bool crosses = MathIntersectLines2(MathVec2{s.px, s.py}, MathVec2{s.dx, s.dy},
                                                     MathVec2{node.px, node.py}, MathVec2{node.dx, node.dy}, &t, &u);
            // t is the fraction along the segment. u goes unused, so a node's line cuts even
            // beyond the ends of its own edge. The margins keep a segment that merely touches the
            // line with one end from being split into a sliver and a remainder.
            if (crosses && t > 0.0001f && t < 0.9999f) {
                const Segment first = {s.px, s.py, s.dx * t, s.dy * t};
                // A segment from (0, 0) running (10, 0) and cut at t = 0.3 gives a first piece
                // running (3, 0) and a second one that starts at (3, 0) and runs (7, 0).
                const Segment second = {s.px + s.dx * t, s.py + s.dy * t, s.dx - s.dx * t, s.dy - s.dy * t};
                const bool startBehind = Side(node, s.px, s.py) < 0;
                const Segment& front = startBehind ? second : first;
                const Segment& back = startBehind ? first : second;
                if (node.front == -1) {
                    const int32_t child = NewNode(front);
                    m_nodes.Data()[at].front = child;
                } else {
                    m_buildStack.emplace_back(node.front, front);
                }
                if (node.back == -1) {
                    const int32_t child = NewNode(back);
                    m_nodes.Data()[at].back = child;
                } else {
                    m_buildStack.emplace_back(node.back, back);
                }
                break;
            }
            // The midpoint decides because an end may lie on the line, where its sign is rounding
            // noise. A segment along the line itself gives 0 and goes behind.
            const bool inFront = Side(node, s.px + s.dx * 0.5f, s.py + s.dy * 0.5f) > 0;
            const int32_t child = inFront ? node.front : node.back;
            if (child == -1) {
                const int32_t made = NewNode(s);
                if (inFront)
                    m_nodes.Data()[at].front = made;
                else
                    m_nodes.Data()[at].back = made;
                break;
            }
            at = child;
        }
    }
}

void CZones::BspBuild(Zone* zone) {
    const unsigned n = zone->vertexCount;
    ASSERTMSG(n > 2, "zone->vertexCount > 2");
    // Stays -1 for fewer than three vertices, and the tests below then answer outside.
    zone->bspRoot = -1;
    if (n < 3)
        return;
    const Vertex* v = m_vertices.Data() + zone->firstVertex;
    // Holds the edges between neighbouring vertices. The closing edge, from the last vertex to the
    // first, takes no part in the shuffle and is inserted last.
    std::vector<Segment> edges(n - 1);
    for (unsigned i = 0; i + 1 < n; ++i)
        edges[i] = {v[i].x, v[i].y, v[i + 1].x - v[i].x, v[i + 1].y - v[i].y};
    RandomSeed seed;
    RandomSeedInit(&seed, 0);
    for (unsigned i = 0; i + 1 < n; ++i) {
        const unsigned j = RandomSeedNext(&seed) % (n - 1);
        std::swap(edges[i], edges[j]);
    }
    zone->bspRoot = NewNode(edges[0]);
    for (unsigned i = 1; i + 1 < n; ++i)
        BspInsert(zone->bspRoot, edges[i]);
    BspInsert(zone->bspRoot, Segment{v[n - 1].x, v[n - 1].y, v[0].x - v[n - 1].x, v[0].y - v[n - 1].y});
    m_buildStack.clear();
    m_buildStack.shrink_to_fit();
}

// Answers 1 when all branches the circle reaches end in a front leaf; the first failure ends the
// search. The stack is a member reused by each call, so two circle tests on one object must not
// overlap.
int CZones::BspCircle(const Zone* zone, float x, float y, float r) {
    if (zone->bspRoot < 0)
        return 0;
    const BspNode* nodes = m_nodes.Data();
    m_testStack.clear();
    m_testStack.push_back(zone->bspRoot);
    while (!m_testStack.empty()) {
        int32_t at = m_testStack.back();
        m_testStack.pop_back();
        while (at != -1) {
            const BspNode& node = nodes[at];
            const float wx = x - node.px, wy = y - node.py;
            // Projects the centre onto the node's line: recip becomes one over the squared length,
            // t the place of the foot along the edge, and perp the offset from it. For centre (3,
            // 4) and a node at (0, 0) running (10, 0), t is 0.3 and perp is (0, 4), so radius 5
            // reaches the line (16 < 25) and radius 4 does not.
            float recip = node.dx * node.dx + node.dy * node.dy;
            MathFastRecip(&recip);
            const float t = (wx * node.dx + wy * node.dy) * recip;
            const float perpX = wx - t * node.dx, perpY = wy - t * node.dy;
            if (perpX * perpX + perpY * perpY < r * r) {
                // The circle reaches the edge's line: both sides must be inner nodes.
                if (node.front == -1 || node.back == -1)
                    return 0;
                m_testStack.push_back(node.front);
                m_testStack.push_back(node.back);
                break;
            }
            // The whole circle now lies on one side of the line, so the side of its centre speaks
            // for all of it.
            if (Side(node, x, y) > 0) {
                at = node.front; // -1: this branch is inside
            } else {
                if (node.back == -1)
                    return 0;
                at = node.back;
            }
        }
    }
    return 1;
}

// Needs no stack, as a point follows a single path down. A point exactly on a node's line gives 0
// and is sent behind.
int CZones::BspPoint(const Zone* zone, float x, float y) const {
    int32_t at = zone->bspRoot;
    if (at < 0)
        return 0;
    const BspNode* nodes = m_nodes.Data();
    for (;;) {
        const BspNode& node = nodes[at];
        if (Side(node, x, y) > 0) {
            if (node.front == -1)
                return 1;
            at = node.front;
        } else {
            if (node.back == -1)
                return 0;
            at = node.back;
        }
    }
}

// Cuts the segment down the tree: a piece that ends at a missing front sets someInside, one that
// ends at a missing back clears whollyInside. Without a tree both are false.
void CZones::BspSegment(const Zone* zone, const Segment& segment, bool* someInside, bool* whollyInside) {
    *someInside = false;
    *whollyInside = zone->bspRoot >= 0;
    if (zone->bspRoot < 0)
        return;
    const BspNode* nodes = m_nodes.Data();
    std::vector<std::pair<int32_t, Segment>>& stack = m_segmentStack;
    stack.clear();
    stack.emplace_back(zone->bspRoot, segment);
    while (!stack.empty()) {
        const int32_t at = stack.back().first;
        const Segment s = stack.back().second;
        stack.pop_back();
        const BspNode& node = nodes[at];
        const float s0 = Side(node, s.px, s.py), s1 = Side(node, s.px + s.dx, s.py + s.dy);
        // Strictly opposite signs are needed for a cut, so the divisor below cannot be 0. With s0
        // = 2 and s1 = -6 the cut is at t = 2 / 8 = 0.25.
        if ((s0 < 0 && s1 > 0) || (s0 > 0 && s1 < 0)) {
            const float t = s0 / (s0 - s1);
            const Segment first = {s.px, s.py, s.dx * t, s.dy * t};
            const Segment second = {s.px + s.dx * t, s.py + s.dy * t, s.dx - s.dx * t, s.dy - s.dy * t};
            const Segment& front = s0 > 0 ? first : second;
            const Segment& back = s0 > 0 ? second : first;
            if (node.front == -1)
                *someInside = true;
            else
                stack.emplace_back(node.front, front);
            if (node.back == -1)
                *whollyInside = false;
            else
                stack.emplace_back(node.back, back);
        } else if (s0 <= 0) {
            if (node.back == -1)
                *whollyInside = false;
            else
                stack.emplace_back(node.back, s);
        } else {
            if (node.front == -1)
                *someInside = true;
            else
                stack.emplace_back(node.front, s);
        }
    }
}

} // namespace IZones

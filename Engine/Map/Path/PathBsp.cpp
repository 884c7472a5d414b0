// PathBsp: the segment BSP of one map build. Each query reports where a new wall meets the
// walls stored before it (crossings, touching ends, collinear overlaps) and stores the
// part of it that is not yet covered, so the trapezoid builder only threads pieces that
// cross nothing already in its map.
//
// Comparisons are exact: the builder's tolerances belong to the trapezoid map, and here a
// tolerance would let two queries disagree about the same crossing.
#include "Engine/Map/Path/PathBuild.h"

#include <algorithm>
#include <cmath>

bool PathSegmentMake(double x0, double y0, double x1, double y1, uint16_t map, int16_t portal, PathSegment* out) {
    if (x0 == x1 && y0 == y1)
        return false;
    const bool firstUpper = y0 > y1 || (y0 == y1 && x0 > x1);
    out->start = firstUpper ? PathVec2{x0, y0} : PathVec2{x1, y1};
    out->end = firstUpper ? PathVec2{x1, y1} : PathVec2{x0, y0};
    out->vector = {out->end.x - out->start.x, out->end.y - out->start.y};
    out->map = map;
    out->portal = portal;
    return true;
}

PathBsp* PathBspCreate(unsigned map) {
    PathBsp* bsp = new PathBsp;
    bsp->map = map;
    PoolInit(&bsp->nodePool);
    bsp->stack.reserve(64);
    bsp->candidates.reserve(16);
    return bsp;
}

void PathBspDestroy(PathBsp* bsp) {
    if (!bsp)
        return;
    // Every node lives in the pool, so the pool's chunks free the whole tree.
    PoolDestroy(&bsp->nodePool);
    delete bsp;
}

namespace {

IPath::BspNode* NewNode(PathBsp* bsp, const PathSegment& s) {
    auto* node = (IPath::BspNode*)PoolAlloc(&bsp->nodePool, sizeof(IPath::BspNode), "IPath::BspNode");
    node->start = s.start;
    node->end = s.end;
    node->vector = s.vector;
    node->hasPortal = s.portal != -1 ? 1 : 0;
    node->child[0] = node->child[1] = nullptr;
    return node;
}

void MergeRange(std::vector<PathBspRange>& ranges, double lo, double hi) {
    size_t i = 0;
    while (i < ranges.size() && ranges[i].hi < lo)
        ++i;
    if (i == ranges.size()) {
        ranges.push_back({lo, hi});
        return;
    }
    if (ranges[i].lo > hi) {
        ranges.insert(ranges.begin() + (ptrdiff_t)i, PathBspRange{lo, hi});
        return;
    }
    ranges[i].lo = std::min(lo, ranges[i].lo);
    ranges[i].hi = std::max(hi, ranges[i].hi);
    size_t j = i + 1;
    while (j < ranges.size() && ranges[j].lo <= ranges[i].hi) {
        ranges[i].hi = std::max(ranges[i].hi, ranges[j].hi);
        ++j;
    }
    ranges.erase(ranges.begin() + (ptrdiff_t)(i + 1), ranges.begin() + (ptrdiff_t)j);
}

// Both children are met: a child node is pushed, an empty slot is remembered when the
// segment is stored on that side.
void VisitBoth(PathBsp* bsp, IPath::BspNode* node, bool storeFirst, bool storeSecond) {
    const bool store[2] = {storeFirst, storeSecond};
    for (int side = 0; side < 2; ++side) {
        if (node->child[side])
            bsp->stack.push_back({node->child[side], store[side]});
        else if (store[side])
            bsp->emptySlots.push_back(&node->child[side]);
    }
}

PathVec2 PointAt(const PathSegment& s, double t) {
    // The ends are the segment's own, so a point at 0 or 1 equals its vertex exactly.
    if (t == 0)
        return s.start;
    if (t == 1)
        return s.end;
    return {s.start.x + s.vector.x * t, s.start.y + s.vector.y * t};
}

} // namespace

void PathBspSplitInsert(PathBsp* bsp, const PathSegment& S, PathSegment* trimmed, std::vector<SplitPoint>* out) {
    *trimmed = S;
    if (!bsp->root) {
        bsp->root = NewNode(bsp, S);
        out->push_back({0.0, 1, 0});
        out->push_back({1.0, 1, 0});
        return;
    }
    bsp->ranges.clear();
    bsp->emptySlots.clear();
    bsp->candidates.clear();
    bsp->candidates.push_back({0.0, 1, 0});
    bsp->candidates.push_back({1.0, 1, 0});
    bsp->stack.clear();
    bsp->stack.push_back({bsp->root, true});

    const PathVec2 s = S.start, e = S.end, v = S.vector;
    while (!bsp->stack.empty()) {
        IPath::BspNode* N = bsp->stack.back().node;
        const bool store = bsp->stack.back().store;
        bsp->stack.pop_back();
        while (N) {
            const PathVec2 n = N->start, w = N->vector;
            const double denom = v.x * w.y - v.y * w.x;
            bool sideTest = true;
            if (denom == 0) {
                if ((N->end.y - s.y) * v.x == v.y * (N->end.x - s.x)) {
                    if ((s.x == n.x && s.y == n.y) || (s.x == N->end.x && s.y == N->end.y))
                        bsp->candidates[0].newVertex = 0;
                    if ((e.x == n.x && e.y == n.y) || (e.x == N->end.x && e.y == N->end.y))
                        bsp->candidates[1].newVertex = 0;
                    double f0, f1;
                    if (std::fabs(v.x) <= std::fabs(v.y)) {
                        f0 = (n.y - s.y) / v.y;
                        f1 = (N->end.y - s.y) / v.y;
                    } else {
                        f0 = (n.x - s.x) / v.x;
                        f1 = (N->end.x - s.x) / v.x;
                    }
                    const double lo = std::min(f0, f1), hi = std::max(f0, f1);
                    if (lo > 0 && lo < 1)
                        bsp->candidates.push_back({lo, 0, 0});
                    if (hi > 0) {
                        if (hi < 1)
                            bsp->candidates.push_back({hi, 0, 0});
                        if (lo < 1)
                            MergeRange(bsp->ranges, lo, hi);
                    }
                }
            } else {
                const double u = ((s.y - n.y) * w.x - (s.x - n.x) * w.y) / denom;
                const double r = ((s.y - n.y) * v.x - (s.x - n.x) * v.y) / denom;
                if (u == 0) {
                    if (r == 0 || r == 1)
                        bsp->candidates[0].newVertex = 0;
                } else if (u == 1) {
                    if (r == 0 || r == 1)
                        bsp->candidates[1].newVertex = 0;
                } else if (u > 0 && u < 1) {
                    if (r == 0 || r == 1)
                        bsp->candidates.push_back({u, 0, 0});
                    else if (r > 0 && r < 1)
                        bsp->candidates.push_back({u, 1, 0});
                    VisitBoth(bsp, N, store, store);
                    sideTest = false;
                }
            }
            if (!sideTest)
                break;
            const double a = (s.x - n.x) * w.y - (s.y - n.y) * w.x;
            const double b = (e.x - n.x) * w.y - (e.y - n.y) * w.x;
            int side = -1;
            if (a < 0 && b < 0)
                side = 0;
            else if (a > 0 && b > 0)
                side = 1;
            if (side < 0) {
                // Touching or collinear: searched on both sides, but a segment in the closed
                // half-plane of one side is stored there only. A later segment that meets it
                // has a point in that closed half-plane and so visits that side too; the
                // split points stay the same, and collinear walls are not copied into every
                // leaf of the other side.
                const bool first = a <= 0 && b <= 0, second = a >= 0 && b >= 0;
                VisitBoth(bsp, N, store && (first || !second), store && !first);
                break;
            }
            if (!N->child[side]) {
                if (store)
                    bsp->emptySlots.push_back(&N->child[side]);
                break;
            }
            N = N->child[side];
        }
    }

    for (const PathBspRange& range : bsp->ranges) {
        if (range.hi < 0)
            continue;
        if (range.hi >= 1 && range.lo <= 0)
            return; // wholly covered: nothing stored
        break;
    }

    std::stable_sort(bsp->candidates.begin(), bsp->candidates.end(),
                     [](const SplitPoint& a, const SplitPoint& b) { return a.t < b.t; });
    const size_t first = out->size();
    for (const SplitPoint& c : bsp->candidates) {
        bool inside = false;
        for (const PathBspRange& range : bsp->ranges)
            if (range.lo < c.t && c.t < range.hi) {
                inside = true;
                break;
            }
        if (inside)
            continue;
        if (out->size() > first && out->back().t == c.t) {
            out->back().newVertex = out->back().newVertex && c.newVertex ? 1 : 0;
            continue;
        }
        out->push_back({c.t, c.newVertex, 0});
    }
    for (size_t i = first; i + 1 < out->size(); ++i) {
        const double t0 = (*out)[i].t, t1 = (*out)[i + 1].t;
        for (const PathBspRange& range : bsp->ranges)
            if (range.lo <= t0 && t1 <= range.hi) {
                (*out)[i].coveredAfter = 1;
                break;
            }
    }
    if (out->size() == first)
        return;

    trimmed->start = PointAt(S, (*out)[first].t);
    trimmed->end = PointAt(S, out->back().t);
    trimmed->vector = {trimmed->end.x - trimmed->start.x, trimmed->end.y - trimmed->start.y};
    if (trimmed->vector.x == 0 && trimmed->vector.y == 0)
        return; // a single point: nothing to store
    for (IPath::BspNode** slot : bsp->emptySlots)
        *slot = NewNode(bsp, *trimmed);
}

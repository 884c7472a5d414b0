// The walls a path must not cross, for the path search's tests and its benchmark: a leg
// crosses a wall when it passes through a trapezoid's side edge or through a stretch of
// its top edge that no neighbour above shares (the maps checked this way have no portals).
//
// A leg may pass a wall's end by a hair: the walk takes an edge as hit up to a thousandth
// of its length past its end, the funnel takes two sides whose parallelogram has an area
// below 1 as parallel, and the points are floats. So a crossing counts only when each
// segment's ends lie more than `PATH_WALL_SLACK` units off the other's line, on both sides.
#pragma once

#include "Engine/Map/Path/PathLocal.h"

#include <cmath>

constexpr double PATH_WALL_SLACK = 0.1;

// Whether segment a-b crosses segment c-d with every end more than `slack` off the other
// segment's line.
inline bool PathSegmentsCrossProperly(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                                      double dy, double slack = PATH_WALL_SLACK) {
    auto side = [slack](double px, double py, double qx, double qy, double rx, double ry) {
        const double length = std::hypot(qx - px, qy - py);
        if (length == 0)
            return 0;
        const double d = ((qx - px) * (ry - py) - (qy - py) * (rx - px)) / length;
        return d > slack ? 1 : d < -slack ? -1 : 0;
    };
    const int o1 = side(ax, ay, bx, by, cx, cy), o2 = side(ax, ay, bx, by, dx, dy);
    const int o3 = side(cx, cy, dx, dy, ax, ay), o4 = side(cx, cy, dx, dy, bx, by);
    return o1 * o2 < 0 && o3 * o4 < 0;
}

// Whether a leg crosses a wall of the maze: a side edge (no maze brick has a portal) or a
// stretch of a top edge that no above neighbour shares.
inline bool PathLegCrossesWall(const PathMap& m, const MapPoint& a, const MapPoint& b) {
    const float minX = std::fmin(a.x, b.x), maxX = std::fmax(a.x, b.x);
    const float minY = std::fmin(a.y, b.y), maxY = std::fmax(a.y, b.y);
    for (uint32_t i = 0; i < m.trapezoidCount; ++i) {
        const PathTrapezoid& t = m.trapezoids[i];
        if (t.bottomRightX < minX || t.bottomLeftX > maxX || t.topY < minY || t.bottomY > maxY)
            continue;
        if (PathSegmentsCrossProperly(a.x, a.y, b.x, b.y, t.bottomLeftX, t.bottomY, t.topLeftX, t.topY) ||
            PathSegmentsCrossProperly(a.x, a.y, b.x, b.y, t.bottomRightX, t.bottomY, t.topRightX, t.topY))
            return true;
        float x = t.topLeftX;
        for (const PathTrapezoid* u : t.above) {
            if (!u)
                continue;
            if (PathSegmentsCrossProperly(a.x, a.y, b.x, b.y, x, t.topY, std::fmax(x, u->bottomLeftX), t.topY))
                return true;
            x = std::fmax(x, u->bottomRightX);
        }
        if (PathSegmentsCrossProperly(a.x, a.y, b.x, b.y, std::fmin(x, t.topRightX), t.topY, t.topRightX, t.topY))
            return true;
    }
    return false;
}

// The walls a path must not cross, for the path search's tests and its benchmark: a leg
// crosses a wall when it passes through a trapezoid's side edge or through a stretch of
// its top edge that no neighbour above shares (the maps checked this way have no portals).
//
// A leg may pass a wall's end by a hair: the walk takes an edge as hit up to a thousandth
// of its length past its end, the funnel takes two sides whose parallelogram has an area
// below 1 as parallel, and the points are floats. So a crossing counts only when each
// segment's ends lie more than `PATH_WALL_SLACK` units off the other's line, on both sides.
#pragma once

#include "Engine/Map/Path/Path.h"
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

// Whether a trapezoid of the plane has a corner within `tolerance` of (x, y) on each axis.
inline bool PathNearTrapezoidCorner(const PathMap& m, float x, float y, float tolerance) {
    for (uint32_t i = 0; i < m.trapezoidCount; ++i) {
        const PathTrapezoid& t = m.trapezoids[i];
        const float corners[4][2] = {
            {t.bottomLeftX, t.bottomY}, {t.bottomRightX, t.bottomY}, {t.topLeftX, t.topY}, {t.topRightX, t.topY}};
        for (const auto& c : corners)
            if (std::fabs(c[0] - x) <= tolerance && std::fabs(c[1] - y) <= tolerance)
                return true;
    }
    return false;
}

// Whether the straight walk (mode 1: stop at the first wall) follows a leg from one end to
// the other, in either direction. Two things of the walk's own are allowed for:
// - It tilts a direction within a thousandth of an axis off that axis by a thousandth, so
//   it ends up to 0.002 x the length (plus a hair) off the leg.
// - A funnel path runs exactly along the ends of walls (a leg along a window's line
//   between two bricks touches the wall below on one side and the wall above on the
//   other). The tilt takes the walk into the wall on one side of such an end, so a walk
//   that stops where the leg touches a trapezoid's corner goes on from just past it.
// A walk stopped anywhere else met a wall the leg passes through.
inline bool PathLegRewalks(PathData* path, const PathMap& m, const MapPoint& a, const MapPoint& b) {
    const float length = std::hypot(b.x - a.x, b.y - a.y);
    if (length == 0)
        return true;
    const float drift = 0.002f * length + 0.01f;
    for (int reverse = 0; reverse < 2; ++reverse) {
        const MapPoint& from = reverse ? b : a;
        const MapPoint& to = reverse ? a : b;
        const float direction[2] = {(to.x - from.x) / length, (to.y - from.y) / length};
        float along = 0;
        for (int piece = 0; piece < 64; ++piece) {
            MapPoint start = from;
            start.x += direction[0] * along;
            start.y += direction[1] * along;
            MapPoint points[64];
            unsigned count = 0;
            PathWalkDirect(path, start, direction, length - along, 1, 64, &count, points);
            if (!count)
                break;
            const MapPoint& stop = points[count - 1];
            const float reach = (stop.x - from.x) * direction[0] + (stop.y - from.y) * direction[1];
            const float off = std::fabs((stop.x - from.x) * direction[1] - (stop.y - from.y) * direction[0]);
            if (off > drift)
                break;
            if (reach >= length - 0.01f)
                return true;
            if (reach + 0.01f <= along ||
                !PathNearTrapezoidCorner(m, from.x + direction[0] * reach, from.y + direction[1] * reach, drift + 0.04f))
                break;
            along = reach + 0.01f;
        }
    }
    return false;
}

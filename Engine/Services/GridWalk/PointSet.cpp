// PointSet: the point-set routines of the map data and the visibility window.
#include "Engine/Services/GridWalk/GridWalk.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

#include <cmath>

bool PolygonContainsPoint(const MathVec2& point, const TArray<MathVec2>& polygon) {
    const unsigned count = polygon.Count();
    const MathVec2* v = polygon.Data();
    int winding = 0;
    for (unsigned i = 0; i < count; ++i) {
        // The closing edge runs from the last point back to the first.
        const MathVec2& a = v[i];
        const MathVec2& b = v[i + 1 < count ? i + 1 : 0];
        // Truncated toward zero in float: the same verdict as an integer conversion
        // without overflowing it for far-apart points.
        const float c = std::trunc((b.x - a.x) * (point.y - a.y) - (point.x - a.x) * (b.y - a.y));
        if (a.y <= point.y) {
            if (b.y > point.y && c > 0.0f)
                ++winding;
        } else if (b.y <= point.y && c < 0.0f) {
            --winding;
        }
    }
    return winding != 0;
}

void PointsBoundingCircle(const TArray<MathVec2>& points, MathVec2* centre, float* radiusSquared) {
    *centre = {0.0f, 0.0f};
    *radiusSquared = 0.0f;
    const unsigned count = points.Count();
    if (!count)
        return;
    float sumX = 0.0f, sumY = 0.0f;
    for (const MathVec2& p : points) {
        sumX += p.x;
        sumY += p.y;
    }
    *centre = {sumX / (float)count, sumY / (float)count};
    for (const MathVec2& p : points) {
        const float dx = p.x - centre->x, dy = p.y - centre->y;
        const float d2 = dx * dx + dy * dy;
        if (d2 > *radiusSquared)
            *radiusSquared = d2;
    }
}

void PartitionVisRectToWindow(const int32_t rect[4], int32_t cx, int32_t cy, unsigned level, int32_t out[4]) {
    ASSERT(level <= 4);
    // The window is 25 chunks across with the centre chunk at index 12.
    const unsigned shift = 4 - (level < 4 ? level : 4);
    const int32_t mask = (1 << shift) - 1;
    const int32_t centre[2] = {cx, cy};
    for (unsigned axis = 0; axis < 2; ++axis) {
        const int32_t start = rect[axis];
        int32_t moved = (start & mask) + (int32_t)((uint32_t)((start >> shift) - centre[axis] + 12) << shift);
        if (moved < 0)
            moved = 0;
        out[axis] = moved;
        out[axis + 2] = rect[axis + 2] - start + moved;
    }
}

// GrCull: the view test of a bound (frustum planes, occluder shadows, depth key) and
// the cells of a ground grid that lie under the view's frustum.
//
// The bound test rejects with the sphere first and tests the box only against the
// planes the sphere straddles by more than its smallest half-extent, and only one
// of each pair of opposite side planes. Grid culling clips each row with at most
// five silhouette lines of the frustum's footprint and never stores a sixth; each
// row's column range covers the footprint anywhere inside the row.
#include "Engine/Gr/GrLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/RtlMath.h"

#include <cmath>

namespace {

constexpr unsigned MAX_LINE_COUNT = 5;
constexpr float GRID_TOLERANCE = 0.1f;
constexpr float DEPTH_KEY_SCALE = 0.9990234375f;
constexpr float DEPTH_KEY_MIN = 0.0009765625f; // 2^-10

float PointDistance(const float plane[4], float x, float y, float z) {
    return plane[0] * x + plane[1] * y + plane[2] * z + plane[3];
}

// Whether the box lies wholly outside the plane: its corner farthest inside is outside.
bool BoxOutside(const GrBound& b, const float plane[4]) {
    float corner[3];
    for (int a = 0; a < 3; ++a)
        corner[a] = plane[a] > 0 ? b.centre[a] - b.m_boxExtent[a] : b.centre[a] + b.m_boxExtent[a];
    return PointDistance(plane, corner[0], corner[1], corner[2]) > 0;
}

// One pair of opposite side planes: false when the sphere lies wholly outside either;
// marks the plane the box must be tested against.
bool SidePair(const GrBound& b, const float planes[5][4], unsigned first, unsigned second, float e, bool* marked) {
    const float r = b.m_sphereRadius;
    const float v = GrBoundPlaneDistance(b, planes[first]);
    if (r < v)
        return false;
    if (v < -r) {
        const float w = GrBoundPlaneDistance(b, planes[second]);
        if (r < w)
            return false;
        if (w > e)
            marked[second] = true;
    } else if (v > e) {
        marked[first] = true;
    }
    return true;
}

// A ground-plane line a x + b y + c = 0 with (a, b) pointing out of the footprint.
struct Line {
    float a, b, c;
};

struct Edge {
    uint8_t planeA, planeB, e1, e2, checksA[2], checksB[2];
};
// Edges 0-3 run from the apex to a far corner between two side planes; 4-7 are the
// far face's edges. The checks are the corners a vertical face's edge must span.
constexpr Edge s_edges[8] = {
    {0, 1, 0, 1, {4, 4}, {2, 2}}, {1, 2, 0, 2, {1, 1}, {3, 3}}, {2, 3, 0, 3, {2, 2}, {4, 4}},
    {3, 0, 0, 4, {3, 3}, {1, 1}}, {0, 4, 1, 4, {0, 0}, {3, 2}}, {1, 4, 2, 1, {0, 0}, {4, 4}},
    {2, 4, 3, 2, {0, 0}, {1, 4}}, {3, 4, 4, 3, {0, 0}, {2, 1}},
};

float GroundDistSq(const float p[3], const float q[3]) {
    const float dx = p[0] - q[0], dy = p[1] - q[1];
    return dx * dx + dy * dy;
}

// A vertical face projects to a segment: only the edge spanning it is on the outline.
bool SpansVerticalFace(const float (*corners)[3], const float e1[3], const float e2[3], const uint8_t checks[2]) {
    const float length = GroundDistSq(e1, e2);
    for (int k = 0; k < 2; ++k) {
        const float* other = corners[checks[k]];
        if (!(length >= GroundDistSq(e1, other)) || !(length >= GroundDistSq(e2, other)))
            return false;
    }
    return true;
}

unsigned SilhouetteLines(const float (*planes)[4], const float (*corners)[3], Line lines[MAX_LINE_COUNT]) {
    unsigned count = 0;
    for (const Edge& edge : s_edges) {
        const float* e1 = corners[edge.e1];
        const float* e2 = corners[edge.e2];
        const float* pa = planes[edge.planeA];
        const float* pb = planes[edge.planeB];
        if (e1[0] == e2[0] && e1[1] == e2[1])
            continue;
        if ((pa[2] < 0 && pb[2] < 0) || (pa[2] > 0 && pb[2] > 0))
            continue;
        if (pa[2] == 0 && !SpansVerticalFace(corners, e1, e2, edge.checksA))
            continue;
        if (pb[2] == 0 && !SpansVerticalFace(corners, e1, e2, edge.checksB))
            continue;
        Line line = {e1[1] - e2[1], e2[0] - e1[0], 0};
        float scale = line.a * line.a + line.b * line.b;
        MathFastRecipSqrt(&scale);
        line.a *= scale;
        line.b *= scale;
        line.c = -(line.a * e1[0] + line.b * e1[1]);
        if (line.a == 0)
            continue;
        const float t[2] = {e2[0] - e1[0], e2[1] - e1[1]};
        const float s[2] = {pa[0] + pb[0], pa[1] + pb[1]};
        const float planeSide = s[0] * t[1] - s[1] * t[0];
        const float lineSide = line.a * t[1] - line.b * t[0];
        if ((planeSide < 0) != (lineSide < 0)) {
            line.a = -line.a;
            line.b = -line.b;
            line.c = -line.c;
        }
        bool known = false;
        for (unsigned i = 0; i < count; ++i)
            known = known || (lines[i].a == line.a && lines[i].b == line.b && lines[i].c == line.c);
        if (known)
            continue;
        ASSERTMSG(count < MAX_LINE_COUNT, "*lineCount < MAX_LINE_COUNT");
        if (count < MAX_LINE_COUNT)
            lines[count++] = line;
    }
    return count;
}

} // namespace

float GrBoundPlaneDistance(const GrBound& bound, const float plane[4]) {
    return PointDistance(plane, bound.centre[0], bound.centre[1], bound.centre[2]);
}

bool GrBoundCullView(const GrBound& bound, const float planes[5][4], float depth, unsigned occluderPlaneCount,
                     const float* occluderPlanes, float* depthKey) {
    *depthKey = 0;
    const float r = bound.m_sphereRadius;
    const float e = fminf(fminf(bound.m_boxExtent[0], bound.m_boxExtent[1]), bound.m_boxExtent[2]);
    ASSERTMSG(e <= r, "minBoxDist <= m_sphereRadius");

    const float o = GrBoundPlaneDistance(bound, planes[4]);
    if (r < o || o < -r - depth)
        return false;
    bool marked[5] = {false, false, false, false, e < o};
    if (!SidePair(bound, planes, 0, 2, e, marked) || !SidePair(bound, planes, 1, 3, e, marked))
        return false;
    for (unsigned p = 0; p < 5; ++p)
        if (marked[p] && BoxOutside(bound, planes[p]))
            return false;

    for (unsigned group = 0; group + 5 <= occluderPlaneCount; group += 5) {
        bool shadowed = true;
        for (unsigned p = 0; p < 5 && shadowed; ++p)
            shadowed = GrBoundPlaneDistance(bound, occluderPlanes + 4 * (group + p)) <= -r;
        if (shadowed)
            return false;
    }

    const float key = ((o + depth - r) / depth) * DEPTH_KEY_SCALE + DEPTH_KEY_MIN;
    *depthKey = std::isnan(key) ? DEPTH_KEY_MIN : key;
    return true;
}

void GrCullGrid(const float gridStep[2], const GrCullLineRange& horzLineRange, GrCullLine* horzLineData,
                int32_t overallBounds[4]) {
    ASSERTMSG(gridStep[0] > 0, "gridStep.x > 0");
    ASSERTMSG(gridStep[1] > 0, "gridStep.y > 0");
    ASSERTMSG(horzLineData || horzLineRange.min == horzLineRange.max,
              "horzLineData || (horzLineRange.min == horzLineRange.max)");
    ASSERTMSG(horzLineData || overallBounds, "horzLineData || overallBounds");
    if (!(gridStep[0] > 0) || !(gridStep[1] > 0))
        return;

    const float(*planes)[4];
    const float(*corners)[3];
    GrViewGetFrustum(GrViewGetCurrent(), &planes, &corners);
    float minX = corners[0][0], maxX = minX, minY = corners[0][1], maxY = minY;
    for (int i = 1; i < 5; ++i) {
        minX = fminf(minX, corners[i][0]);
        maxX = fmaxf(maxX, corners[i][0]);
        minY = fminf(minY, corners[i][1]);
        maxY = fmaxf(maxY, corners[i][1]);
    }
    const float invX = 1.0f / gridStep[0], invY = 1.0f / gridStep[1];
    const int32_t cellX0 = (int32_t)floorf(minX * invX), cellY0 = (int32_t)floorf(minY * invY);
    const int32_t cellX1 = (int32_t)ceilf(maxX * invX), cellY1 = (int32_t)ceilf(maxY * invY);

    if (horzLineData) {
        Line lines[MAX_LINE_COUNT];
        const unsigned lineCount = SilhouetteLines(planes, corners, lines);
        const int32_t rowEnd = cellY1 < horzLineRange.max ? cellY1 : horzLineRange.max;
        for (int32_t row = horzLineRange.min; row < horzLineRange.max; ++row) {
            GrCullLine& out = horzLineData[row - horzLineRange.min];
            if (row < cellY0 || row >= rowEnd) {
                out = {0, 0};
                continue;
            }
            const float y0 = (float)row * gridStep[1], y1 = y0 + gridStep[1];
            float x0 = minX, x1 = maxX;
            for (unsigned i = 0; i < lineCount; ++i) {
                const Line& line = lines[i];
                ASSERTMSG(line.a != 0, "curr->x");
                const float y = line.b > 0 ? y0 : y1;
                const float x = (-line.b * y - line.c) / line.a;
                if (line.a < 0)
                    x0 = fmaxf(x0, x);
                else
                    x1 = fminf(x1, x);
            }
            ASSERTMSG(x1 + GRID_TOLERANCE >= x0, "x1 + TOLERANCE >= x0");
            out = {(int32_t)floorf(x0 * invX), (int32_t)ceilf(x1 * invX)};
        }
    }
    if (overallBounds) {
        overallBounds[0] = cellX0;
        overallBounds[1] = cellY0;
        overallBounds[2] = cellX1;
        overallBounds[3] = cellY1;
    }
}

// UiCardSelectPath: where the carousel's cards stand: their positions along the path,
// the path's shape for the control's aspect, and the Catmull-Rom curve through its
// control points. Pure arithmetic on the caller's values; nothing here keeps state.
#include "Game/Ui/UiCardSelectLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

#include <cmath>

namespace {

constexpr float CS_PATH_PI = 3.14159265358979f;
constexpr float CS_PATH_WIDE_FOV = 1.308997f; // 75 degrees
constexpr float CS_PATH_FOV_FACTOR = 0.3836635f;

MathVec3 CsPathCombine(float a, const MathVec3& p0, float b, const MathVec3& p1, float c, const MathVec3& p2, float d,
                       const MathVec3& p3) {
    return MathVec3{a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y,
                    a * p0.z + b * p1.z + c * p2.z + d * p3.z};
}

} // namespace

float UiCardSelectPosition(unsigned i, unsigned n, unsigned v, float scroll) {
    const float span = (float)(v - 1);
    return 0.5f - 0.5f * (float)(n - 1) / span + (float)i / span + scroll;
}

void UiCardSelectPathShape(float aspect, float cardHeight, float* fov, float* pathWidth) {
    const float b = 1.2f * cardHeight;
    if (2 / aspect > b) {
        *pathWidth = 2;
        *fov = CS_PATH_WIDE_FOV;
    } else {
        *pathWidth = aspect * b;
        *fov = 2 * atanf(aspect * b * CS_PATH_FOV_FACTOR);
    }
}

void UiCardSelectBuildPath(TArray<MathVec3>* path, const UiCardSelectParams& params, float pathWidth) {
    ArrayClear(path);
    if (params.visibleCards < 3)
        return; // reported at creation; a path of one point has no angle step
    const unsigned n = params.visibleCards - 1;
    const float e = params.cardWidth / 2 + pathWidth / 2;
    const float f = (params.depthMiddle - params.depthEnds) * e;
    ArraySetCount(path, n);
    for (unsigned k = 0; k < n; ++k) {
        const float angle = CS_PATH_PI * (float)k / (float)(n - 1);
        (*path)[k] = MathVec3{-e * cosf(angle), 0, params.depthEnds + f * sinf(angle)};
    }
}

void UiCardSelectSamplePath(const TArray<MathVec3>& path, float t, MathVec3* position, MathVec3* tangent) {
    *position = MathVec3{0, 0, 0};
    *tangent = MathVec3{1, 0, 0};
    const unsigned count = path.Count();
    ASSERTMSG(t >= 0.0f && t <= 1.0f, "t >= 0.0f && t <= 1.0f");
    if (!count || !(t >= 0.0f && t <= 1.0f))
        return;
    const float s = t * (float)(count - 1);
    unsigned i0 = (unsigned)floorf(s);
    unsigned i1 = (unsigned)ceilf(s);
    ASSERTMSG(i0 < count, "i0 < count");
    ASSERTMSG(i1 < count, "i1 < count");
    if (i0 >= count || i1 >= count)
        return;
    float u = s - (float)i0;
    // On a knot the two indices meet, and a segment from a point to itself would give
    // half the chord before the knot as its tangent (none at all at the start): a
    // card turning as it crosses a knot. The knot is taken as the start of the segment
    // after it, or the end of the one before it at the path's end.
    if (i0 == i1 && count > 1) {
        if (i1 + 1 < count) {
            ++i1;
            u = 0;
        } else {
            --i0;
            u = 1;
        }
    }
    const MathVec3& p0 = i0 ? path[i0 - 1] : path[0];
    const MathVec3& p1 = path[i0];
    const MathVec3& p2 = path[i1];
    const MathVec3& p3 = i1 + 1 < count ? path[i1 + 1] : path[i1];
    const MathVec3 a = CsPathCombine(-0.5f, p0, 1.5f, p1, -1.5f, p2, 0.5f, p3);
    const MathVec3 b = CsPathCombine(1.0f, p0, -2.5f, p1, 2.0f, p2, -0.5f, p3);
    const MathVec3 c = CsPathCombine(-0.5f, p0, 0, p1, 0.5f, p2, 0, p3);
    position->x = ((a.x * u + b.x) * u + c.x) * u + p1.x;
    position->y = ((a.y * u + b.y) * u + c.y) * u + p1.y;
    position->z = ((a.z * u + b.z) * u + c.z) * u + p1.z;
    tangent->x = (3 * a.x * u + 2 * b.x) * u + c.x;
    tangent->y = (3 * a.y * u + 2 * b.y) * u + c.y;
    tangent->z = (3 * a.z * u + 2 * b.z) * u + c.z;
}

float UiCardSelectScrollLimit(unsigned n, unsigned v) {
    return (0.5f * (float)(n - 1) - (0.5f * (float)v - 2)) / (float)(v - 1);
}

// GrBound: bounds (a box and a sphere about one centre) made from boxes, points and
// spheres, and the small sphere and box queries of models, lights and agents.
//
// Pure functions on caller-owned records. Roots are the table-based approximation;
// a bound that breaks its invariant is reported (or, from spheres, zeroed).
#include "Engine/Gr/Gr.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/RtlMath.h"

#include <cmath>
#include <limits>

namespace {

// Absolute slack in world units, not a ratio. With a single non-zero extent the radius equals that
// extent, so a table-based root landing slightly short would otherwise trip the check.
constexpr float TOLERANCE = 1.0f;

// The root is taken in place on the by-value parameter, so the caller's number stays as it was.
float FastSqrt(float v) {
    MathFastSqrt(&v);
    return v;
}

bool InvariantHolds(const GrBound& b) {
    return (b.m_sphereRadius + TOLERANCE >= b.m_boxExtent[0]) || (b.m_sphereRadius + TOLERANCE >= b.m_boxExtent[1]) ||
           (b.m_sphereRadius + TOLERANCE >= b.m_boxExtent[2]);
}

void CheckInvariant(const GrBound& b) {
    ASSERTMSG(InvariantHolds(b), "(m_sphereRadius + TOLERANCE >= m_boxExtent.x) || (m_sphereRadius + TOLERANCE >= "
                                 "m_boxExtent.y) || (m_sphereRadius + TOLERANCE >= m_boxExtent.z)");
}

float Dot(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The ray's point nearest the sphere's centre (the origin when the centre lies
// behind it): its distance along the ray (h, 0 when behind) and the squared distance.
void Nearest(const float sphere[4], const float origin[3], const float direction[3], float* h, float* distSq) {
    // The direction must be unit length: only then is the dot product a distance, and only then
    // does removing that part leave the true perpendicular offset.
    const float d[3] = {sphere[0] - origin[0], sphere[1] - origin[1], sphere[2] - origin[2]};
    float along = Dot(d, direction);
    // Written as a negated test so that a NaN is also replaced by 0.
    if (!(along > 0))
        along = 0;
    // Centre (3,4,0), origin 0 and direction (1,0,0) give along = 3, offset (0,4,0) and a squared
    // distance of 16.
    float sq = 0;
    for (int i = 0; i < 3; ++i) {
        const float e = d[i] - along * direction[i];
        sq += e * e;
    }
    *h = along;
    *distSq = sq;
}

} // namespace

void GrBoundFromBox(GrBound* bound, const float min[3], const float max[3]) {
    for (int i = 0; i < 3; ++i) {
        bound->centre[i] = (min[i] + max[i]) * 0.5f;
        bound->m_boxExtent[i] = (max[i] - min[i]) * 0.5f;
    }
    // The sphere reaches the box's corners: extents (1,2,2) give a radius of about 3.
    bound->m_sphereRadius = FastSqrt(Dot(bound->m_boxExtent, bound->m_boxExtent));
    CheckInvariant(*bound);
}

// The stride is in bytes, and each record must begin with three floats. A count of 0 leaves the
// bound zeroed.
void GrBoundFromPoints(GrBound* bound, unsigned count, const void* points, unsigned stride) {
    *bound = GrBound{};
    if (!count)
        return;
    auto point = [points, stride](unsigned i) { return (const float*)((const uint8_t*)points + (size_t)i * stride); };
    float lo[3], hi[3];
    for (int a = 0; a < 3; ++a)
        lo[a] = hi[a] = point(0)[a];
    for (unsigned i = 1; i < count; ++i)
        for (int a = 0; a < 3; ++a) {
            lo[a] = fminf(lo[a], point(i)[a]);
            hi[a] = fmaxf(hi[a], point(i)[a]);
        }
    for (int a = 0; a < 3; ++a) {
        bound->centre[a] = (lo[a] + hi[a]) * 0.5f;
        bound->m_boxExtent[a] = hi[a] - bound->centre[a];
    }
    // A second pass, since the centre is known only once the box is complete. Measuring to the
    // farthest point can give a tighter sphere than the box corner: (±1,0,0) and (0,±1,0) give
    // about 1, not 1.41.
    float largest = 0;
    for (unsigned i = 0; i < count; ++i) {
        const float d[3] = {point(i)[0] - bound->centre[0], point(i)[1] - bound->centre[1],
                            point(i)[2] - bound->centre[2]};
        largest = fmaxf(largest, Dot(d, d));
    }
    bound->m_sphereRadius = FastSqrt(largest);
    CheckInvariant(*bound);
}

// Each sphere is four packed floats, centre then radius. The result encloses the spheres' common
// box, so one sphere of radius 1 yields a radius of about 1.73.
void GrBoundFromSpheres(GrBound* bound, unsigned count, const float* spheres) {
    ASSERT(count);
    *bound = GrBound{};
    if (!count)
        return;
    float lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = spheres[a] - spheres[3];
        hi[a] = spheres[a] + spheres[3];
    }
    for (unsigned i = 1; i < count; ++i) {
        const float* s = spheres + 4 * i;
        for (int a = 0; a < 3; ++a) {
            lo[a] = fminf(lo[a], s[a] - s[3]);
            hi[a] = fmaxf(hi[a], s[a] + s[3]);
        }
    }
    for (int a = 0; a < 3; ++a) {
        bound->centre[a] = (lo[a] + hi[a]) * 0.5f;
        bound->m_boxExtent[a] = hi[a] - bound->centre[a];
    }
    bound->m_sphereRadius = FastSqrt(Dot(bound->m_boxExtent, bound->m_boxExtent));
    // An infinite input radius makes the centre and extents NaN; comparisons with NaN are false,
    // so the caller receives a zeroed bound.
    if (!InvariantHolds(*bound))
        *bound = GrBound{};
}

bool GrBoundOverlapsBox(const GrBound& bound, const float boxMin[3], const float boxMax[3]) {
    for (int a = 0; a < 3; ++a) {
        const float lo = fmaxf(boxMin[a], bound.centre[a] - bound.m_boxExtent[a]);
        const float hi = fminf(boxMax[a], bound.centre[a] + bound.m_boxExtent[a]);
        // Strict, so boxes that merely share a face do not overlap, and a bound with a zero extent
        // on some axis overlaps nothing.
        if (!(lo < hi))
            return false;
    }
    return true;
}

bool GrSphereTestCone(const float sphere[4], const float origin[3], const float direction[3], float slope) {
    float h, distSq;
    Nearest(sphere, origin, direction, &h, &distSq);
    // The cone is h * slope wide at distance h, so slope is the tangent of its half angle. With
    // the centre behind the origin h is 0, and the test becomes whether the sphere contains the
    // origin.
    return h * slope + sphere[3] >= sqrtf(distSq);
}

float GrSphereRayDistance(const float sphere[4], const float origin[3], const float direction[3]) {
    float h, m;
    Nearest(sphere, origin, direction, &h, &m);
    const float r2 = sphere[3] * sphere[3];
    // A miss returns infinity, and leaving here keeps the root's argument from going negative.
    if (r2 < m)
        return std::numeric_limits<float>::infinity();
    // Half the chord is subtracted from h: h = 5, m = 9 and radius 5 give 5 - 4 = 1. An origin
    // inside the sphere clamps to 0.
    return fmaxf(0.0f, h - FastSqrt(r2 - m));
}

void GrBoundSpheresCylinder(unsigned count, const float* spheres, const float point[3], float* radius,
                            float zRange[2]) {
    *radius = 0;
    // The range starts inverted so the first sphere sets both ends. If no sphere counts, it stays
    // inverted with radius 0, which callers must expect.
    zRange[0] = std::numeric_limits<float>::infinity();
    zRange[1] = -std::numeric_limits<float>::infinity();
    for (unsigned i = 0; i < count; ++i) {
        const float* s = spheres + 4 * i;
        // Zero-radius spheres are treated as empty and widen neither the radius nor the range.
        if (s[3] == 0)
            continue;
        // The axis runs along z through the point, whose own z is never read. Sphere (3,4,2) of
        // radius 1 about the origin gives radius 6 and range 1 to 3.
        const float dx = s[0] - point[0], dy = s[1] - point[1];
        *radius = fmaxf(*radius, FastSqrt(dx * dx + dy * dy) + s[3]);
        zRange[0] = fminf(zRange[0], s[2] - s[3]);
        zRange[1] = fmaxf(zRange[1], s[2] + s[3]);
    }
}

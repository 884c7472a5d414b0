// AvUtil: small geometry helpers of the agent views: action points of a model, angle
// wrapping and the ray test against an upright cylinder that picking starts from.
#include "Game/AgentView/AvLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

#include <cmath>

namespace {

// Scratch for the action-point queries; empty between calls.
TArray<MathVec3> s_actionPoints;

} // namespace

bool AvUtilGetActionPoint(HModel model, uint32_t key, MathVec3* out) {
    ASSERTMSG(!s_actionPoints.Count(), "!s_actionPoints.Count()");
    ArraySetCount(&s_actionPoints, 0u);
    ModelGetActionPoints(model, key, &s_actionPoints, nullptr);
    if (!s_actionPoints.Count()) {
        *out = MathVec3{0.0f, 0.0f, 0.0f};
        return false;
    }
    *out = s_actionPoints[0];
    ArraySetCount(&s_actionPoints, 0u);
    return true;
}

bool AvUtilGetActionPoints(HModel model, uint32_t key, uint32_t count, MathVec3* out) {
    ASSERTMSG(!s_actionPoints.Count(), "!s_actionPoints.Count()");
    ArraySetCount(&s_actionPoints, 0u);
    ModelGetActionPoints(model, key, &s_actionPoints, nullptr);
    const bool enough = s_actionPoints.Count() >= count;
    for (uint32_t i = 0; enough && i < count; ++i)
        out[i] = s_actionPoints[i];
    ArraySetCount(&s_actionPoints, 0u);
    return enough;
}

void AvUtilWrapAngle(float* angle) {
    constexpr float kPi = 3.14159265358979f;
    if (*angle > kPi)
        *angle -= 2.0f * kPi;
    else if (*angle < -kPi)
        *angle += 2.0f * kPi;
}

// The ray's horizontal part against the circle; the z of each root against the
// cylinder's top and bottom (z grows downward). The nearer root wins even when it lies
// behind the origin: a ray starting inside a view still picks it.
bool AvUtilRayCylinder(float x, float y, float radius, float topZ, float bottomZ, const MathVec3& origin,
                       const MathVec3& direction, float* distance) {
    float t1 = 0.0f, t2 = 0.0f;
    const MathCircle circle = {x, y, radius};
    if (!MathIntersectLineCircle2(circle, MathVec2{origin.x, origin.y}, MathVec2{direction.x, direction.y}, &t1, &t2))
        return false;
    if (*distance < t1 && *distance < t2)
        return false;
    const float z1 = origin.z + t1 * direction.z;
    const float z2 = origin.z + t2 * direction.z;
    if (z1 <= topZ && z2 <= topZ)
        return false;
    if (z1 >= bottomZ && z2 >= bottomZ)
        return false;
    *distance = t1 < t2 ? t1 : t2;
    return true;
}

void AvUtilShutdown() {
    ASSERTMSG(!s_actionPoints.Count(), "!s_actionPoints.Count()");
    ArrayClear(&s_actionPoints);
}

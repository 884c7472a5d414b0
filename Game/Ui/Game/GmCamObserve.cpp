// GmCamObserve: the observer's cameras: the focus camera glides to an agent or a map
// marker and stays with it; the overview frames the group around an agent from above and
// turns toward the opposing group along a compass direction, yielding to the mouse for a
// while after each rotation.
//
// Guarantees: a marker the character module no longer has is logged and the camera keeps
// looking where it looked (or at the ground at the map's origin); the centroid's scratch
// array is empty between uses.
#include "Game/Ui/Game/GmCamLocal.h"

#include <algorithm>
#include <cmath>

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"

namespace {

constexpr float kObsPi = 3.1415927f;
constexpr float kObsTwoPi = 6.2831855f;
constexpr float kObsAboveFeet = 100.0f;
constexpr float kObsFocusRate = 2.5f;
constexpr float kObsGroupRing = 168.0f;
constexpr float kObsOpponentInner = 1000.0f;
constexpr float kObsOpponentOuter = 2000.0f;
constexpr float kObsCompassStep = 0.7853982f; // 45 degrees
constexpr float kObsLead = 600.0f;
constexpr float kObsFar = 2000.0f;
constexpr float kObsFarDistance = 2250.0f;
constexpr float kObsNearDistance = 500.0f;
constexpr float kObsTurnSlack = 0.19634955f; // pi / 16
constexpr float kObsPitchLimit = 0.9424779f;
constexpr float kObsYieldSeconds = 2.0f;
constexpr float kObsTakeOverSeconds = 7.0f;
constexpr unsigned kObsArrayChunk = 64;

// The rig values each camera starts from.
struct ObsLimits {
    float minDistance, maxDistance;
    float nearPitch, farPitch;
    float curveNear, curveFar;
    float goalDistance;
};
constexpr ObsLimits kFocusLimits = {150.0f, 1400.0f, 0.2617994f, 0.6283185f, 150.0f, 1400.0f, 700.0f};
constexpr ObsLimits kObserveLimits = {500.0f, 2250.0f, 0.3926991f, 0.7853982f, 500.0f, 2250.0f, 500.0f};

bool IsSet(const float v[3]) {
    return v[0] != HUGE_VALF && v[1] != HUGE_VALF && v[2] != HUGE_VALF;
}

bool AgentFocus(uint32_t agent, float out[3]) {
    const GmCamWorld& world = GmCamGetWorld();
    if (!agent || !world.validate(agent))
        return false;
    world.position(out, agent);
    out[2] -= kObsAboveFeet;
    return true;
}

// The first focus of a camera made for an agent or a marker.
void StartFocus(const GmCamRig* rig, uint32_t agent, uint32_t marker, float out[3]) {
    if (AgentFocus(agent, out))
        return;
    if (GmCamGetScene().markerPoint(marker, out)) {
        out[2] -= kObsAboveFeet;
        return;
    }
    // Markers come from the server, which may have taken this one back already.
    LogMsgAnsi(LOG_ERROR, "GmCam: marker %u not found; the camera keeps its target", marker);
    if (IsSet(rig->target.current)) {
        for (int i = 0; i < 3; ++i)
            out[i] = rig->target.current[i];
        return;
    }
    const float origin[2] = {0.0f, 0.0f};
    out[0] = out[1] = 0.0f;
    out[2] = GmCamGetWorld().terrainAltitude(origin) - kObsAboveFeet;
}

// What the focus and the overview share: the rig set-up, the focus smoother and the
// flags and limits they give back.
class CGmCamObserverBase : public CGmCamController {
public:
    CGmCamObserverBase(GmCamRig* rig, uint32_t agent, uint32_t marker, const ObsLimits& limits) : m_agent(agent) {
        rig->flags |= GM_CAM_FLAG_NO_OBSTRUCTION | GM_CAM_FLAG_ALTITUDE;
        if (rig->flags & GM_CAM_FLAG_PERSIST) {
            rig->nearPitch = limits.nearPitch;
            rig->farPitch = limits.farPitch;
            rig->curveNear = limits.curveNear;
            rig->curveFar = limits.curveFar;
            rig->pitchKind = GM_CAM_PITCH_CURVE;
            rig->flags &= ~GM_CAM_FLAG_PERSIST;
            rig->goalHeight = 0.0f;
            rig->goalYaw = GmCamViewHeading(rig);
            rig->goalDistance = limits.goalDistance;
            GmCamRigUnwrapYaw(rig);
        }
        rig->goalDistanceMin = limits.minDistance;
        rig->goalDistanceMax = limits.maxDistance;
        float focus[3];
        StartFocus(rig, agent, marker, focus);
        for (int i = 0; i < 3; ++i) {
            m_focus.current[i] = IsSet(rig->target.current) ? rig->target.current[i] : focus[i];
            m_focus.goal[i] = focus[i];
        }
    }
    void OnDeactivate(GmCamRig* rig) override {
        rig->flags &= ~(GM_CAM_FLAG_NO_OBSTRUCTION | GM_CAM_FLAG_ALTITUDE);
        rig->goalDistanceMin = 25.0f;
        rig->goalDistanceMax = 900.0f;
    }

protected:
    uint32_t m_agent;
    GmCamSmoothPoint m_focus;
};

class CGmCamFocus : public CGmCamObserverBase {
public:
    CGmCamFocus(GmCamRig* rig, uint32_t agent, uint32_t marker)
        : CGmCamObserverBase(rig, agent, marker, kFocusLimits) {}
    bool Update(GmCamRig* rig, float dt, uint32_t agent) override {
        ASSERT(agent == m_agent);
        float focus[3];
        if (!AgentFocus(agent, focus))
            for (int i = 0; i < 3; ++i)
                focus[i] = m_focus.goal[i];
        GmCamSmoothPointSet(&m_focus, dt, HUGE_VALF, kObsFocusRate, focus, false);
        const float facing[2] = {0.0f, 1.0f};
        GmCamRigUpdate(rig, dt, 6.0f, m_focus.current, facing, GmCamGetDefaultFov());
        return true;
    }
};

float HorizontalDistance(const float a[3], const float b[3]) {
    return sqrtf((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]));
}

float Distance(const float a[3], const float b[3]) {
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    return sqrtf(sum);
}

class CGmCamObserve : public CGmCamObserverBase {
public:
    CGmCamObserve(GmCamRig* rig, uint32_t agent, uint32_t marker)
        : CGmCamObserverBase(rig, agent, marker, kObserveLimits), m_reusableAgentArray(kObsArrayChunk) {}
    bool Update(GmCamRig* rig, float dt, uint32_t agent) override {
        ASSERT(agent == m_agent);
        const GmCamWorld& world = GmCamGetWorld();
        const bool hasAgent = agent && world.validate(agent);
        float base[3];
        if (hasAgent)
            world.position(base, agent);
        else
            for (int i = 0; i < 3; ++i)
                base[i] = m_focus.goal[i];

        // The group around the agent, and the other side's beyond it.
        float c1[3], c2[3];
        GmCamAgentCentroid(&m_reusableAgentArray, base, 0.0f, kObsGroupRing, 0, c1);
        if (c1[0] != m_focus.goal[0] || c1[1] != m_focus.goal[1] || c1[2] != m_focus.goal[2])
            c1[2] -= kObsAboveFeet;
        const uint32_t team = hasAgent ? GmCamGetScene().teamToken(agent) : 0;
        GmCamAgentCentroid(&m_reusableAgentArray, c1, kObsOpponentInner, kObsOpponentOuter, team, c2);

        // Look along the compass direction toward the opponents, else at the group.
        float aim[2] = {c1[0], c1[1]};
        if (HorizontalDistance(c1, c2) > kObsOpponentInner) {
            const float heading = atan2f(c2[1] - c1[1], c2[0] - c1[0]);
            const float snapped = roundf(heading / kObsCompassStep) * kObsCompassStep;
            aim[0] += kObsLead * cosf(snapped);
            aim[1] += kObsLead * sinf(snapped);
        }
        const float wantedYaw = atan2f(aim[1] - rig->eye.current[1], aim[0] - rig->eye.current[0]);
        const float wantedDistance = Distance(c1, m_focus.current) >= kObsFar ? kObsFarDistance : kObsNearDistance;

        if (rig->goalYaw == HUGE_VALF)
            rig->goalYaw = wantedYaw;
        float difference = wantedYaw - rig->goalYaw;
        if (difference > kObsPi)
            difference -= kObsTwoPi;
        else if (difference < -kObsPi)
            difference += kObsTwoPi;
        if (fabsf(difference) <= kObsTurnSlack)
            m_turnWeight = std::max(0.0f, m_turnWeight - dt);
        else
            m_turnWeight = std::min(2.0f, m_turnWeight + dt);

        // The mouse has the camera for 2 s after a rotation; the automatic camera takes it
        // back over the next 5 s.
        const float rotated = rig->timers[GM_CAM_TIMER_ROTATE];
        const float u = rotated >= kObsTakeOverSeconds ? 1.0f : std::max(0.0f, rotated - kObsYieldSeconds) * 0.2f;
        const float a = std::min(1.0f, u * dt), b = std::min(1.0f, m_turnWeight * u * dt);
        GmCamRigRotateYaw(rig, b * difference, false);
        rig->pitchKind = GM_CAM_PITCH_FREE;
        rig->goalPitch += a * (GmCamRigPitchForDistance(rig, wantedDistance) - rig->goalPitch);
        rig->goalPitch = std::max(-kObsPitchLimit, std::min(rig->goalPitch, kObsPitchLimit));
        rig->goalDistance += a * (wantedDistance - rig->goalDistance);
        rig->goalDistance = std::max(rig->goalDistanceMin, std::min(rig->goalDistance, rig->goalDistanceMax));
        if (rig->flags & GM_CAM_FLAG_PERSIST)
            rig->persistentDistance = rig->goalDistance;

        // The focus hurries while it is away from the group and settles near it.
        if (Distance(m_focus.current, c1) <= kObsGroupRing)
            m_focusSpeedWeight = std::max(0.0f, m_focusSpeedWeight - dt);
        else
            m_focusSpeedWeight = std::min(2.0f, m_focusSpeedWeight + dt);
        const float zoomShare = rig->goalDistance / 500.0f;
        const float maxSpeed = std::min(zoomShare * zoomShare, 6.0f) * 300.0f;
        GmCamSmoothPointSet(&m_focus, dt, maxSpeed, m_focusSpeedWeight * 0.8f, c1, false);

        const float facing[2] = {0.0f, 1.0f};
        GmCamRigUpdate(rig, dt, 6.0f, m_focus.current, facing, GmCamGetDefaultFov());
        return true;
    }

private:
    float m_turnWeight = 1.0f;
    float m_focusSpeedWeight = 1.0f;
    TArray<uint32_t> m_reusableAgentArray;
};

} // namespace

void GmCamAgentCentroid(TArray<uint32_t>* scratch, const float centre[3], float inner, float outer,
                        uint32_t excludedTeam, float out[3]) {
    ASSERT(!scratch->Count());
    scratch->m_count = 0;
    const GmCamWorld& world = GmCamGetWorld();
    const GmCamScene& scene = GmCamGetScene();
    const float rect[4] = {centre[0] - outer, centre[1] - outer, centre[0] + outer, centre[1] + outer};
    scene.agentsInRect(rect, scratch);
    float sum[3] = {0.0f, 0.0f, 0.0f};
    unsigned count = 0;
    for (uint32_t agent : *scratch) {
        if (excludedTeam && scene.teamToken(agent) == excludedTeam)
            continue;
        float position[3];
        world.position(position, agent);
        const float d = HorizontalDistance(position, centre);
        if (d < inner || d > outer)
            continue;
        for (int i = 0; i < 3; ++i)
            sum[i] += position[i];
        ++count;
    }
    scratch->m_count = 0; // the storage stays for the next frame
    for (int i = 0; i < 3; ++i)
        out[i] = count ? sum[i] / (float)count : centre[i];
}

CGmCamController* GmCamCreateFocus(GmCamRig* rig, uint32_t agent, uint32_t marker) {
    return new CGmCamFocus(rig, agent, marker);
}

CGmCamController* GmCamCreateObserve(GmCamRig* rig, uint32_t agent, uint32_t marker) {
    return new CGmCamObserve(rig, agent, marker);
}

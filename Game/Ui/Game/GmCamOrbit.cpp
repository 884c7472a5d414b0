// GmCamOrbit: the camera that slowly circles the camera agent while its character view
// asks for it, turning the way that reaches the character's facing the short way round.
// Any rotation or wheel input stops the circling for the rest of the orbit. The pitch
// curve it sets is left behind when it ends; only the nearest distance goes back.
#include "Game/Ui/Game/GmCamLocal.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kOrbitPi = 3.1415927f;
constexpr float kOrbitRate = 0.04f;         // radians a second
constexpr float kOrbitHeightSpeed = 100.0f; // units a second
constexpr float kOrbitTension = 0.2f;
constexpr float kFocusShare = 0.92f; // of the agent's height
constexpr uint32_t kStatsDead = 0x10;


class CGmCamOrbit : public CGmCamController {
public:
    CGmCamOrbit(GmCamRig* rig, uint32_t agent) {
        const float view = GmCamViewHeading(rig);
        float facing[2];
        GmCamGetWorld().facing(facing, agent);
        const float face = atan2f(facing[1], facing[0]);
        m_sign = ((view < face) == (fabsf(face - view) < kOrbitPi)) ? 1.0f : -1.0f;
        rig->goalDistanceMin = 150.0f;
        rig->flags &= ~GM_CAM_FLAG_PERSIST;
        rig->nearPitch = 0.2617994f;
        rig->farPitch = 0.7853982f;
        rig->pitchKind = GM_CAM_PITCH_CURVE;
        rig->curveNear = 150.0f;
        rig->curveFar = 700.0f;
        rig->goalHeight = 0.0f;
        rig->goalYaw = view;
        rig->goalDistance = 700.0f;
        GmCamRigUnwrapYaw(rig);
    }
    bool Update(GmCamRig* rig, float dt, uint32_t agent) override {
        const GmCamWorld& world = GmCamGetWorld();
        if (!agent || !world.validate(agent))
            return false;
        if (m_autoRotate != 0.0f)
            GmCamRigRotateYaw(rig, dt * kOrbitRate * m_sign, false);
        const bool dead = (GmCamGetScene().statsFlags(agent) & kStatsDead) != 0;
        const float wanted = dead ? 0.0f : -kFocusShare * world.height(agent);
        const float step = kOrbitHeightSpeed * dt;
        m_height = m_height < wanted ? std::min(m_height + step, wanted) : std::max(m_height - step, wanted);
        rig->goalHeight = m_height;
        float position[3], facing[2];
        world.position(position, agent);
        world.facing(facing, agent);
        GmCamRigUpdate(rig, dt, kOrbitTension, position, facing, GmCamGetDefaultFov());
        return true;
    }
    void Rotate(GmCamRig* rig, uint32_t kind, const float v[2]) override {
        StopOrbiting(rig);
        CGmCamController::Rotate(rig, kind, v);
    }
    void Zoom(GmCamRig* rig, int notches) override {
        StopOrbiting(rig);
        CGmCamController::Zoom(rig, notches);
    }
    void OnDeactivate(GmCamRig* rig) override { rig->goalDistanceMin = 25.0f; }

private:
    void StopOrbiting(GmCamRig* rig) {
        m_autoRotate = 0.0f;
        if (rig->pitchKind == GM_CAM_PITCH_CURVE)
            rig->pitchKind = GM_CAM_PITCH_FREE;
    }

    float m_sign;
    float m_autoRotate = 1.0f;
    float m_height = 0.0f;
};

} // namespace

CGmCamController* GmCamCreateOrbit(GmCamRig* rig, uint32_t agent) {
    return new CGmCamOrbit(rig, agent);
}

// The heading of the view as it stands; an unset view counts as the most negative.
float GmCamViewHeading(const GmCamRig* rig) {
    float dx = rig->target.current[0] - rig->eye.current[0];
    float dy = rig->target.current[1] - rig->eye.current[1];
    if (std::isnan(dx))
        dx = -HUGE_VALF;
    if (std::isnan(dy))
        dy = -HUGE_VALF;
    return atan2f(dy, dx);
}

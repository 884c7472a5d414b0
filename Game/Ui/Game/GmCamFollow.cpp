// GmCamFollow: the four controllers that follow the camera agent: the default follow
// camera, and the ones of walking by gamepad stick, by keys and by a held mouse button.
// They share the focus taken from the agent, the goal-distance limits and the two buff
// skills that move the view ahead of or down to the character; they differ in when they
// swing behind the character, how hard they pull, and what rotation and the wheel do.
// Zooming all the way in switches to first person, which every one of them honours until
// the player zooms out three notches faster than the count decays.
#include "Game/Ui/Game/GmCamLocal.h"

#include <algorithm>
#include <cmath>

namespace {

// Tunables.
float s_lookAhead = 150.0f;
float s_lookAheadHeight = -180.0f;
float s_lowFocusHeight = -80.0f;
float s_lookAheadMin = 400.0f;
float s_lookAheadMax = 550.0f;

constexpr float kFocusShare = 0.92f;    // of the agent's height
constexpr float kFocusShareLow = 0.33f; // under character flag 0x2000 (the follow camera)
constexpr uint32_t kCharFlagLowFocus = 0x2000;
constexpr unsigned kPrefCameraBehind = 91;       // the camera stays behind the character
constexpr float kBehindTolerance = 0.017453292f; // one degree
constexpr float kSettleSeconds = 0.25f;          // without mouse input before a controller swings behind
constexpr float kStickSettleSeconds = 1.0f;
constexpr float kStickStep = -0.0013962634f;
constexpr float kIdleSeconds = 60.0f;
constexpr float kIdleDistance = 275.0f;
constexpr float kIdleSpeed = 5.0f;
constexpr float kFirstPersonExitNotches = 2.0f;
constexpr float kFirstPersonDecay = 0.5f; // notches a second
constexpr float kFirstPersonDistance = 25.0f;

const GmCamWorld& World() {
    return GmCamGetWorld();
}

float Heading(const float v[2]) {
    return atan2f(v[1], v[0]);
}

void SetGoalYaw(GmCamRig* rig, float yaw) {
    rig->goalYaw = yaw;
    if (rig->flags & GM_CAM_FLAG_PERSIST)
        rig->m_persistentAngle = yaw;
    GmCamRigUnwrapYaw(rig);
}

// Turns the controlled character to the camera's goal yaw.
void TurnCharacterToGoal(const GmCamRig* rig) {
    const float direction[2] = {cosf(rig->goalYaw), sinf(rig->goalYaw)};
    World().controlledSetFacing(direction);
}

// The goal yaw and the yaw take the heading of the view as it stands.
void YawFromView(GmCamRig* rig) {
    float dx = rig->target.current[0] - rig->eye.current[0];
    float dy = rig->target.current[1] - rig->eye.current[1];
    if (std::isnan(dx))
        dx = -HUGE_VALF;
    if (std::isnan(dy))
        dy = -HUGE_VALF;
    rig->goalYaw = rig->yaw = atan2f(dy, dx);
    if (rig->flags & GM_CAM_FLAG_PERSIST)
        rig->m_persistentAngle = rig->goalYaw;
}

bool IsBehind(const GmCamRig* rig) {
    float facing[2];
    World().controlledGetFacing(facing);
    return fabsf(GmCamAngleWrap(rig->goalYaw - Heading(facing))) <= kBehindTolerance;
}

// The yaw from the camera agent toward the look-at agent; false when that one is gone.
bool YawToward(uint32_t agent, uint32_t lookAt, float* yaw) {
    if (!World().validate(lookAt))
        return false;
    float from[3], to[3];
    World().position(from, agent);
    World().position(to, lookAt);
    *yaw = atan2f(to[1] - from[1], to[0] - from[0]);
    return true;
}

// The idle zoom: a player who never zoomed sees the camera drift in while walking after a
// minute without interaction.
void IdleZoom(GmCamRig* rig, float dt) {
    if (rig->timers[GM_CAM_TIMER_INTERACT] < kIdleSeconds || rig->timers[GM_CAM_TIMER_SELECT] < kIdleSeconds ||
        rig->timers[GM_CAM_TIMER_ZOOM] != HUGE_VALF || rig->goalDistance <= kIdleDistance)
        return;
    GmCamRigZoomBy(rig, std::max(-kIdleSpeed * dt, kIdleDistance - rig->goalDistance), false);
}

bool SettledWithoutMouse(const GmCamRig* rig) {
    return rig->timers[GM_CAM_TIMER_ROTATE] >= kSettleSeconds && rig->timers[GM_CAM_TIMER_RESET] >= kSettleSeconds;
}

// What the four share: the buff flags, the focus, the limits and the first-person exit.
class CGmCamFollowBase : public CGmCamController {
public:
    explicit CGmCamFollowBase(GmCamRig* rig) {
        rig->flags |= GM_CAM_FLAG_PERSIST;
        rig->goalYaw = rig->m_persistentAngle;
        rig->goalDistance = rig->persistentDistance;
        GmCamRigUnwrapYaw(rig);
    }
    void OnBuffAdd(uint32_t skill) override { SetSkillFlag(skill, true); }
    void OnBuffRemove(uint32_t skill) override { SetSkillFlag(skill, false); }
    void OnDeactivate(GmCamRig* rig) override { SetLimits(rig, false); }

protected:
    void SetSkillFlag(uint32_t skill, bool on) {
        if (skill == GM_CAM_SKILL_LOOK_AHEAD)
            m_lookAhead = on;
        else if (skill == GM_CAM_SKILL_LOW_FOCUS)
            m_lowFocus = on;
    }
    void SetLimits(GmCamRig* rig, bool withFirstPerson) const {
        if (withFirstPerson && s_firstPerson) {
            rig->goalDistanceMin = 1.0f;
            rig->goalDistanceMax = 2.0f;
        } else if (m_lookAhead) {
            rig->goalDistanceMin = s_lookAheadMin;
            rig->goalDistanceMax = s_lookAheadMax;
        } else {
            rig->goalDistanceMin = 25.0f;
            rig->goalDistanceMax = 900.0f;
        }
    }
    void Focus(uint32_t agent, float share, float focus[3], float facing[2]) const {
        float position[3];
        World().position(position, agent);
        World().facing(facing, agent);
        if (m_lookAhead) {
            focus[0] = position[0] + s_lookAhead * facing[0];
            focus[1] = position[1] + s_lookAhead * facing[1];
            focus[2] = position[2] + s_lookAheadHeight;
        } else {
            focus[0] = position[0];
            focus[1] = position[1];
            focus[2] = m_lowFocus ? position[2] + s_lowFocusHeight : position[2] - share * World().height(agent);
        }
    }
    // Three quick notches out leave first person; the limits are the ordinary ones again
    // before the notch that zooms out, or it would stay within first person's.
    void FirstPersonExit(GmCamRig* rig, float dt) {
        if (!s_firstPerson)
            return;
        if (s_firstPersonOut > kFirstPersonExitNotches) {
            s_firstPerson = false;
            s_firstPersonOut = 0.0f;
            SetLimits(rig, true);
            Zoom(rig, -1);
        } else if (s_firstPersonOut > 0.0f) {
            s_firstPersonOut = std::max(0.0f, s_firstPersonOut - kFirstPersonDecay * dt);
        }
    }
    // The zoom of the follow and walk cameras; the follow camera may enter first person.
    void FirstPersonZoom(GmCamRig* rig, int notches, bool mayEnter) {
        if (s_firstPerson) {
            if (notches < 0)
                s_firstPersonOut += (float)-notches;
            return;
        }
        CGmCamController::Zoom(rig, notches);
        if (!mayEnter)
            return;
        TurnCharacterToGoal(rig);
        if (rig->goalDistance == kFirstPersonDistance)
            s_firstPerson = true;
    }

    bool m_lookAhead = false;
    bool m_lowFocus = false;
};

class CGmCamFollow : public CGmCamFollowBase {
public:
    CGmCamFollow(GmCamRig* rig, uint32_t lookAtAgent) : CGmCamFollowBase(rig), m_lookAtAgent(lookAtAgent) {
        if (SettledWithoutMouse(rig)) {
            float facing[2];
            World().controlledGetFacing(facing);
            rig->goalYaw = Heading(facing);
            rig->m_persistentAngle = rig->goalYaw;
            GmCamRigUnwrapYaw(rig);
        }
    }
    bool Update(GmCamRig* rig, float dt, uint32_t agent) override {
        if (!agent || !World().validate(agent))
            return false;
        FirstPersonExit(rig, dt);
        float focus[3], facing[2];
        const bool low = (World().charFlags(agent) & kCharFlagLowFocus) != 0;
        Focus(agent, low ? kFocusShareLow : kFocusShare, focus, facing);
        float tension = 6.0f, yaw;
        if (m_lookAtAgent && YawToward(agent, m_lookAtAgent, &yaw)) {
            SetGoalYaw(rig, yaw);
            tension = 3.0f;
        } else {
            const float* t = rig->timers;
            const bool recentTurn = t[GM_CAM_TIMER_TURN_KEY] < t[GM_CAM_TIMER_ROTATE] &&
                                    t[GM_CAM_TIMER_TURN_KEY] < t[GM_CAM_TIMER_INTERACT];
            m_behind = recentTurn ? (m_behind || IsBehind(rig)) : IsBehind(rig);
            const bool stayBehind = World().prefFlag(kPrefCameraBehind) != 0;
            if (stayBehind || (recentTurn && m_behind)) {
                World().controlledSetFacing(facing);
                if (stayBehind || World().controlledRecentlyMoved())
                    GmCamRigFaceDirection(rig, facing);
            }
        }
        SetLimits(rig, true);
        GmCamRigUpdate(rig, dt, tension, focus, facing, GmCamGetDefaultFov());
        return true;
    }
    void Rotate(GmCamRig* rig, uint32_t kind, const float v[2]) override {
        CGmCamController::Rotate(rig, kind, v);
        if (!(rig->flags & GM_CAM_FLAG_FREE_LOOK))
            TurnCharacterToGoal(rig);
    }
    void Zoom(GmCamRig* rig, int notches) override { FirstPersonZoom(rig, notches, true); }

private:
    uint32_t m_lookAtAgent;
    bool m_behind = true;
};

class CGmCamStick : public CGmCamFollowBase {
public:
    CGmCamStick(GmCamRig* rig, uint32_t lookAtAgent) : CGmCamFollowBase(rig), m_lookAtAgent(lookAtAgent) {
        m_follow = FollowsInput(rig);
    }
    bool Update(GmCamRig* rig, float dt, uint32_t agent) override {
        if (!agent || !World().validate(agent))
            return false;
        float focus[3], facing[2];
        Focus(agent, kFocusShare, focus, facing);
        float tension = 0.7f, yaw;
        if (m_lookAtAgent && YawToward(agent, m_lookAtAgent, &yaw)) {
            SetGoalYaw(rig, yaw);
            tension = 3.0f;
        } else {
            const bool follow = FollowsInput(rig);
            if (follow) {
                tension = 8.0f;
                if (!m_follow)
                    YawFromView(rig);
            } else {
                GmCamRigFaceDirection(rig, facing);
            }
            m_follow = follow;
        }
        SetLimits(rig, true);
        GmCamRigUpdate(rig, dt, tension, focus, facing, GmCamGetDefaultFov());
        return true;
    }
    void OnDeactivate(GmCamRig* rig) override {
        YawFromView(rig);
        SetLimits(rig, false);
    }
    void Rotate(GmCamRig* rig, uint32_t, const float v[2]) override {
        if (m_lookAtAgent)
            return;
        const float step = kStickStep * GmCamGetSensitivity();
        if (v[0] != 0.0f)
            GmCamRigRotateYaw(rig, v[0] * step, false);
        if (v[1] != 0.0f)
            GmCamRigRotatePitch(rig, v[1] * step, false);
    }
    void Zoom(GmCamRig*, int) override {}

private:
    // The camera follows the input (and not the character's facing) unless the player
    // keeps it behind the character and has left the stick alone for a second.
    static bool FollowsInput(const GmCamRig* rig) {
        return !World().prefFlag(kPrefCameraBehind) || rig->timers[GM_CAM_TIMER_ROTATE] < kStickSettleSeconds ||
               rig->timers[GM_CAM_TIMER_RESET] < kStickSettleSeconds;
    }

    uint32_t m_lookAtAgent;
    bool m_follow;
};

class CGmCamWalk : public CGmCamFollowBase {
public:
    explicit CGmCamWalk(GmCamRig* rig) : CGmCamFollowBase(rig) {}
    bool Update(GmCamRig* rig, float dt, uint32_t agent) override {
        if (!agent || !World().validate(agent))
            return false;
        FirstPersonExit(rig, dt);
        float focus[3], agentFacing[2], facing[2];
        Focus(agent, kFocusShare, focus, agentFacing);
        World().controlledGetFacing(facing);
        if (SettledWithoutMouse(rig) && !(rig->flags & GM_CAM_FLAG_FREE_LOOK))
            GmCamRigFaceDirection(rig, facing);
        IdleZoom(rig, dt);
        SetLimits(rig, true);
        GmCamRigUpdate(rig, dt, 8.0f, focus, facing, GmCamGetDefaultFov());
        return true;
    }
    void Rotate(GmCamRig* rig, uint32_t kind, const float v[2]) override {
        CGmCamController::Rotate(rig, kind, v);
        if (!(rig->flags & GM_CAM_FLAG_FREE_LOOK))
            TurnCharacterToGoal(rig);
    }
    void Zoom(GmCamRig* rig, int notches) override { FirstPersonZoom(rig, notches, false); }
};

class CGmCamMouseMove : public CGmCamFollowBase {
public:
    explicit CGmCamMouseMove(GmCamRig* rig) : CGmCamFollowBase(rig) {}
    bool Update(GmCamRig* rig, float dt, uint32_t agent) override {
        if (!agent || !World().validate(agent))
            return false;
        float focus[3], facing[2];
        Focus(agent, kFocusShare, focus, facing);
        if (SettledWithoutMouse(rig))
            GmCamRigFaceDirection(rig, facing);
        IdleZoom(rig, dt);
        SetLimits(rig, true);
        GmCamRigUpdate(rig, dt, 0.8f, focus, facing, GmCamGetDefaultFov());
        return true;
    }
    void OnDeactivate(GmCamRig* rig) override {
        YawFromView(rig);
        SetLimits(rig, false);
    }
    void Rotate(GmCamRig*, uint32_t, const float*) override {}
    void Zoom(GmCamRig*, int) override {}
};

} // namespace

bool s_firstPerson;
float s_firstPersonOut;

CGmCamController* GmCamCreateFollowController(uint32_t kind, GmCamRig* rig, uint32_t lookAtAgent) {
    switch (kind) {
        case GM_CAM_KIND_FOLLOW:
            return new CGmCamFollow(rig, lookAtAgent);
        case GM_CAM_KIND_STICK:
            return new CGmCamStick(rig, lookAtAgent);
        case GM_CAM_KIND_WALK:
            return new CGmCamWalk(rig);
        case GM_CAM_KIND_MOUSE_MOVE:
            return new CGmCamMouseMove(rig);
        default:
            // The other kinds have controllers of their own (GmCamCreateController).
            return nullptr;
    }
}

// GmCamPair: the camera of the pair skills: it frames the camera agent and its partner
// side by side, looking across the pair a little turned, and behaves as the follow camera
// while no partner is there.
#include "Game/Ui/Game/GmCamLocal.h"

#include <cmath>

namespace {

constexpr uint32_t kPairPlayerKinds = 0x80;
constexpr uint32_t kPairOtherKinds = 0x08;
// Compared for equality with the scene's team token, so it selects one particular team among the
// agents of kPairPlayerKinds.
constexpr uint32_t kPairTeamToken = 0x6E6F6E63;
constexpr float kPairTurn = -0.2007129f; // -11.5 degrees
constexpr float kFocusShare = 0.92f;
constexpr float kBehindTolerance = 0.017453292f; // one degree
constexpr float kSettleSeconds = 0.25f;

// The first agent of the kinds that passes the test, never the camera agent itself (a
// pair needs two).
template <class Test>
uint32_t FirstOfKind(uint32_t mask, uint32_t self, Test test) {
    // Ties go to the order in which the scene lists the agents. An empty list, or one holding only
    // self, gives 0.
    TArray<uint32_t> agents;
    GmCamGetScene().agentsOfKind(mask, &agents);
    for (uint32_t agent : agents)
        if (agent != self && test(agent))
            return agent;
    return 0;
}

// Agents of the first mask must carry the pair's team token; only when none does is an agent of
// the other mask taken, with no further test. Update repeats the search each frame, so a partner
// can appear, change or vanish between frames.
uint32_t FindPartner(uint32_t self) {
    const GmCamScene& scene = GmCamGetScene();
    if (uint32_t partner =
            FirstOfKind(kPairPlayerKinds, self, [&](uint32_t a) { return scene.teamToken(a) == kPairTeamToken; }))
        return partner;
    return FirstOfKind(kPairOtherKinds, self, [](uint32_t) { return true; });
}

bool IsBehind(const GmCamRig* rig) {
    float facing[2];
    GmCamGetWorld().controlledGetFacing(facing);
    // Without the wrap, headings of 3.14 and -3.14 would differ by 6.28 although they point almost
    // the same way.
    return fabsf(GmCamAngleWrap(rig->goalYaw - atan2f(facing[1], facing[0]))) <= kBehindTolerance;
}

class CGmCamPair : public CGmCamController {
public:
    explicit CGmCamPair(GmCamRig* rig) {
        rig->flags |= GM_CAM_FLAG_PERSIST;
        rig->goalYaw = rig->m_persistentAngle;
        rig->goalDistance = rig->persistentDistance;
        GmCamRigUnwrapYaw(rig);
        rig->goalDistanceMin = 25.0f;
        rig->goalDistanceMax = 900.0f;
    }
    bool Update(GmCamRig* rig, float dt, uint32_t agent) override {
        const GmCamWorld& world = GmCamGetWorld();
        // Leaves before the rig or m_behind is touched and reports that no view was produced.
        if (!agent || !world.validate(agent))
            return false;
        float position[3], facing[2];
        world.position(position, agent);
        world.facing(facing, agent);
        const float lift = kFocusShare * world.height(agent);
        const uint32_t partner = FindPartner(agent);
        const float focus[3] = {position[0], position[1], position[2] - lift};
        const float* t = rig->timers;
        // True while the turn key's timer is below both others, making it the latest of the three
        // inputs.
        const bool recentTurn =
            t[GM_CAM_TIMER_TURN_KEY] < t[GM_CAM_TIMER_ROTATE] && t[GM_CAM_TIMER_TURN_KEY] < t[GM_CAM_TIMER_INTERACT];
        // While recentTurn holds, m_behind latches: once true it survives the yaw drifting past
        // one degree. Otherwise it is measured afresh each frame.
        m_behind = recentTurn ? (m_behind || IsBehind(rig)) : IsBehind(rig);
        if (!partner) {
            if (recentTurn && m_behind)
                world.controlledSetFacing(facing);
            // Undoes the 600 to 800 range that an earlier frame with a partner may have set.
            rig->goalDistanceMin = 25.0f;
            rig->goalDistanceMax = 900.0f;
            GmCamRigUpdate(rig, dt, 6.0f, focus, facing, GmCamGetDefaultFov());
            return true;
        }
        rig->goalDistanceMin = 600.0f;
        rig->goalDistanceMax = 800.0f;
        float other[3];
        world.position(other, partner);
        // Uses the camera agent's lift, not one from the partner's own height.
        other[2] -= lift;
        const float middle[3] = {(focus[0] + other[0]) / 2.0f, (focus[1] + other[1]) / 2.0f,
                                 (focus[2] + other[2]) / 2.0f};
        const float across[2] = {other[0] - position[0], other[1] - position[1]};
        const float c = cosf(kPairTurn), s = sinf(kPairTurn);
        // A plain 2D rotation that keeps the length: across (100, 0) becomes about (98.0, -19.9).
        const float direction[2] = {across[0] * c - across[1] * s, across[0] * s + across[1] * c};
        // The yaw is left alone until rotation and reset have both been quiet for a quarter of a
        // second.
        if (recentTurn && t[GM_CAM_TIMER_ROTATE] >= kSettleSeconds && t[GM_CAM_TIMER_RESET] >= kSettleSeconds)
            GmCamRigFaceDirection(rig, direction);
        GmCamRigUpdate(rig, dt, 6.0f, middle, direction, GmCamGetDefaultFov());
        return true;
    }
    void Rotate(GmCamRig* rig, uint32_t kind, const float v[2]) override {
        // Manual input ends the distance-driven pitch; other pitch kinds stay as they are.
        if (rig->pitchKind == GM_CAM_PITCH_CURVE)
            rig->pitchKind = GM_CAM_PITCH_FREE;
        CGmCamController::Rotate(rig, kind, v);
    }
    void Zoom(GmCamRig* rig, int notches) override {
        if (rig->pitchKind == GM_CAM_PITCH_CURVE)
            rig->pitchKind = GM_CAM_PITCH_FREE;
        CGmCamController::Zoom(rig, notches);
    }

private:
    bool m_behind = false;
};

} // namespace

CGmCamController* GmCamCreatePair(GmCamRig* rig) {
    return new CGmCamPair(rig);
}

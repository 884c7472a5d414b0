// GmCamView: the game camera itself: the mode requests and the controller they choose,
// the per-frame update with shake, the reverse view and the guard against views that
// look straight up or down, the own-model fade, and the buffs of the controlled
// character that the controllers follow.
//
// Guarantees: with no controller there is no view and the update leaves its outputs
// untouched; a request that does not change the winning kind keeps the controller; a
// controller is always told to deactivate before it is deleted; the buff list keeps
// whatever the server reported, and removing an id it never reported does nothing.
#include "Game/Ui/Game/GmCamLocal.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Random.h"
#include "Engine/Map/Map.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Pref/Pref.h"

namespace {

// Used to turn the degrees given to GmCamSetFovDegrees into the radians kept in s_defaultFov.
constexpr float kCamPiF = 3.1415927f;
constexpr float kCamDefaultPitch = 0.224f;
constexpr float kCamDefaultDistance = 400.0f;
constexpr float kCamDefaultHeight = 80.0f;
// The fade limits are squares, so FadeOwnModel can compare them with a squared distance and needs
// a root only inside the band between them.
constexpr float kCamFadeNearSq = 3025.0f; // 55 units: the own model is hidden
constexpr float kCamFadeFarSq = 4225.0f;  // 65 units: the own model is opaque
constexpr float kCamRatePerSecond = 1600.0f;

uint32_t s_mode[GM_CAM_MODES]; // one on/off request per mode

// First non-zero request wins; none chooses the follow controller.
struct ModeKind {
    uint32_t mode;
    uint32_t kind;
};
// The order of the rows is the precedence. With FREE and WALK both requested the free camera wins,
// and when FREE is cleared the WALK request is still stored and takes over.
constexpr ModeKind kModePriority[] = {
    {GM_CAM_MODE_FREE, GM_CAM_KIND_FREE},
    {GM_CAM_MODE_OBSERVE, GM_CAM_KIND_OBSERVE},
    {GM_CAM_MODE_FOCUS, GM_CAM_KIND_FOCUS},
    {GM_CAM_MODE_CINEMATIC, GM_CAM_KIND_CINEMATIC},
    {GM_CAM_MODE_ORBIT, GM_CAM_KIND_ORBIT},
    {GM_CAM_MODE_PAIR, GM_CAM_KIND_PAIR},
    {GM_CAM_MODE_MOUSE_MOVE, GM_CAM_KIND_MOUSE_MOVE},
    {GM_CAM_MODE_STICK, GM_CAM_KIND_STICK},
    {GM_CAM_MODE_WALK, GM_CAM_KIND_WALK},
};

float s_defaultFov = 1.3089970f; // 75 degrees
float s_sensitivity = 1.0f;

// The camera lives in static storage: GmCamStartup constructs it there by placement new and
// GmCamShutdown calls its destructor by hand, so it must not be deleted. s_cam is null outside
// that span.
alignas(CGmCam) unsigned char s_camStorage[sizeof(CGmCam)];
CGmCam* s_cam;

GmCamControllerFactory s_factory = GmCamCreateController;

// ---- the game's calls ------------------------------------------------------------------------

void WorldPosition(float out[3], uint32_t agent) {
    AvGetPosition(out, agent);
}
void WorldControlledSetHidden(bool hidden) {
    CharCliControlledSetHidden(hidden ? 1 : 0);
}
bool WorldRecentlyMoved() {
    return CharCliControlledRecent() != 0;
}
// Before the preferences are initialized each flag reads as 0.
uint32_t WorldPrefFlag(unsigned pref) {
    return PrefIsInitialized() ? PrefGetFlag(pref) : 0;
}
float WorldAltitude(const float point[2]) {
    return MapGetTerrainAltitude(point, 0.0f);
}

// Filled by position, so the order must match the fields of GmCamWorld.
const GmCamWorld kGameWorld = {
    AvValidate,
    WorldPosition,
    AvGetHeight,
    AvGetFacing,
    AvCharGetFlags,
    AvSetMaxAlpha,
    AvGetControlledAgent,
    CharCliControlledGetFacing,
    CharCliControlledSetFacing,
    WorldControlledSetHidden,
    WorldRecentlyMoved,
    WorldPrefFlag,
    MissionCliGetMissionId,
    WorldAltitude,
};
GmCamWorld s_world = kGameWorld;

// ---- helpers ---------------------------------------------------------------------------------

uint32_t KindOfRequests() {
    for (const ModeKind& row : kModePriority)
        if (s_mode[row.mode])
            return row.kind;
    return GM_CAM_KIND_FOLLOW;
}

GmCamBuff* FindBuff(CGmCam* cam, uint32_t buffId) {
    return HashFindDword(&cam->m_buffs, buffId);
}

// Walks the whole list because the hash is keyed by buff id, not by skill, and several ids may
// carry the same skill.
bool HasSkill(const CGmCam* cam, uint32_t skill) {
    for (const GmCamBuff* buff = cam->m_buffs.Head(); buff; buff = cam->m_buffs.Next(buff))
        if (buff->skill == skill)
            return true;
    return false;
}

void EmptyBuffs(CGmCam* cam) {
    // The head is read anew each time round, since the entry just handled is unlinked and freed.
    while (GmCamBuff* buff = cam->m_buffs.Head()) {
        cam->m_buffs.Remove(buff);
        delete buff;
    }
}

void DeleteController(CGmCam* cam) {
    if (!cam->m_controller)
        return;
    // The controller gets the rig while it still exists, so it can undo its changes there. The rig
    // itself stays, and the next controller starts from what is left in it.
    cam->m_controller->OnDeactivate(&cam->m_rig);
    delete cam->m_controller;
    // Clearing the pointer makes a second call do nothing and tells the rest of the code that
    // there is no view.
    cam->m_controller = nullptr;
}

// Names the kinds whose fresh controller is told of the buffs already in the list.
bool ReplaysBuffs(uint32_t kind) {
    return kind == GM_CAM_KIND_FOLLOW || kind == GM_CAM_KIND_STICK || kind == GM_CAM_KIND_WALK ||
           kind == GM_CAM_KIND_MOUSE_MOVE;
}

// Replaces the controller by the one the kind and the agents call for.
void ApplyController(CGmCam* cam) {
    // The old controller goes before the factory runs, so its last changes to the rig are made
    // before the new one sees it. It also leaves the pointer null for the branch below that
    // creates nothing.
    DeleteController(cam);
    const uint32_t kind = cam->m_controllerKind;
    if (kind == GM_CAM_KIND_FREE) {
        cam->m_controller = s_factory(kind, &cam->m_rig, cam->m_lookAtAgent);
        return;
    }
    if (kind == GM_CAM_KIND_FOCUS || kind == GM_CAM_KIND_OBSERVE) {
        // With neither an agent nor a marker there is nothing to frame, so no controller is made
        // and GmCamUpdate leaves its outputs alone until GmCamSetAgent or GmCamSetMarker supplies
        // one.
        if (cam->m_cameraAgent || cam->m_marker)
            cam->m_controller = s_factory(kind, &cam->m_rig, cam->m_lookAtAgent);
        return;
    }
    // The stored kind is not changed here, so once GmCamSetAgent names a valid agent the requested
    // kind is built. This applies to cinematic, orbit and pair as well: asked for without an
    // agent, they start as follow.
    if (!cam->m_cameraAgent || !s_world.validate(cam->m_cameraAgent)) {
        // The follow camera waits for an agent and shows nothing until one exists.
        cam->m_controller = s_factory(GM_CAM_KIND_FOLLOW, &cam->m_rig, cam->m_lookAtAgent);
        return;
    }
    cam->m_controller = s_factory(kind, &cam->m_rig, cam->m_lookAtAgent);
    if (!ReplaysBuffs(kind))
        return;
    ASSERT(cam->m_controller);
    if (!cam->m_controller)
        return;
    // The new controller missed the OnBuffAdd calls made before it existed, so it hears the skills
    // now.
    for (const GmCamBuff* buff = cam->m_buffs.Head(); buff; buff = cam->m_buffs.Next(buff))
        cam->m_controller->OnBuffAdd(buff->skill);
}

// Each axis is drawn on its own and shifted by half, so a draw of 0.75 with amplitude 4 gives 1
// and a draw of 0.25 gives -1.
void RandomPoint(float amplitude, float out[3]) {
    for (int i = 0; i < 3; ++i)
        out[i] = (RandomGetFloat() - 0.5f) * amplitude;
}

void ShiftShake(GmCamShakeState* shake) {
    // The oldest point is overwritten first. Copying in the other order would lose p1 before p0
    // had taken it.
    memcpy(shake->p0, shake->p1, sizeof(shake->p0));
    memcpy(shake->p1, shake->p2, sizeof(shake->p1));
    RandomPoint(shake->amplitude, shake->p2);
}

void AdvanceShake(CGmCam* cam, float dt) {
    if (cam->m_shakeTime != 0.0f) {
        // The time is clamped to exactly 0 because the tests for a running shake compare with 0
        // and would take a negative rest for a shake still going on.
        cam->m_shakeTime = std::max(0.0f, cam->m_shakeTime - dt);
        // GmCamShake stores the same period in the camera and in the shake state, so this test
        // also keeps the division below from a zero period.
        if (cam->m_shakePeriod != 0.0f) {
            GmCamShakeState& shake = cam->m_shake;
            shake.phase += dt / shake.period;
            // A long frame can cross several periods. From phase 0 with dt 0.25 and period 0.1 the
            // phase becomes 2.5: two new points are drawn and 0.5 remains.
            while (shake.phase >= 1.0f) {
                ShiftShake(&shake);
                shake.phase -= 1.0f;
            }
        }
    }
    // Ends a periodic shake once its time is up. Without clearing the period, a later jitter would
    // be taken for a periodic shake by ShakeOffset.
    if (cam->m_shakeTime == 0.0f && cam->m_shakePeriod != 0.0f) {
        cam->m_shake = GmCamShakeState{};
        cam->m_shakePeriod = 0.0f;
    }
}

// The offset the shake adds to eye and target this frame.
void ShakeOffset(CGmCam* cam, float out[3]) {
    // A zero period means jitter: every call draws a new offset, so two reads in the same frame
    // can differ.
    if (cam->m_shakePeriod == 0.0f) {
        RandomPoint(cam->m_jitterAmplitude, out);
        return;
    }
    const GmCamShakeState& shake = cam->m_shake;
    // The curve runs from p1 at phase 0 to p2 at phase 1, with p0 shaping how it leaves p1. At
    // phase 0, h is 0 and only p1 counts; at phase 1, h is 0.5 and only p2 counts. As ShiftShake
    // then turns p2 into p1, the offset has no jump at the wrap. Halfway h is 0.15625 and the
    // weights are 0.6875 for p1, -0.09375 for p0 and 0.40625 for p2, which add up to 1.
    const float t = shake.phase, h = 0.75f * t * t - 0.25f * t * t * t;
    for (int i = 0; i < 3; ++i)
        out[i] = (1.0f - 2.0f * h) * shake.p1[i] + (h - t / 2.0f) * shake.p0[i] + (h + t / 2.0f) * shake.p2[i];
}

// The view of the rig as it stands (step 5 of the update).
void CurrentView(CGmCam* cam, bool reverseAllowed, float eye[3], float target[3], float* fov) {
    const GmCamRig& rig = cam->m_rig;
    // The reverse view swaps only the eye for the rig's opposite point; the target is shared.
    memcpy(eye, cam->m_reverse && reverseAllowed ? rig.opposite.current : rig.eye.current, 3 * sizeof(float));
    memcpy(target, rig.target.current, 3 * sizeof(float));
    *fov = rig.fov.current;
    ASSERT(*fov != 0.0f);
    if (cam->m_shakeTime != 0.0f) {
        float offset[3];
        ShakeOffset(cam, offset);
        // Eye and target move by the same offset, so the shake shifts the view without turning it.
        for (int i = 0; i < 3; ++i) {
            eye[i] += offset[i];
            target[i] += offset[i];
        }
    }
    // Compared after the shake, so what is kept as the last usable view includes this frame's
    // offset.
    if (target[0] != eye[0] || target[1] != eye[1]) {
        memcpy(cam->m_lastEye, eye, sizeof(cam->m_lastEye));
        memcpy(cam->m_lastTarget, target, sizeof(cam->m_lastTarget));
    } else {
        // Straight up or down (or nothing yet) has no heading: keep the last usable view.
        memcpy(eye, cam->m_lastEye, sizeof(cam->m_lastEye));
        memcpy(target, cam->m_lastTarget, sizeof(cam->m_lastTarget));
    }
}

void FadeOwnModel(CGmCam* cam, const float eye[3], const float target[3]) {
    // While a look-ahead buff is in the list the fade is left as it stands, and the faded agent
    // stays noted for the first update after the buff.
    if (HasSkill(cam, GM_CAM_SKILL_LOOK_AHEAD))
        return;
    float d2 = 0.0f;
    for (int i = 0; i < 3; ++i)
        d2 += (eye[i] - target[i]) * (eye[i] - target[i]);
    // A distance that is not a number counts as far away, which gives agent 0 and full alpha.
    if (std::isnan(d2))
        d2 = HUGE_VALF;
    // Agent 0 stands for nobody faded, which is the case from 65 units on.
    const uint32_t agent = d2 < kCamFadeFarSq ? s_world.controlledAgent() : 0;
    uint8_t alpha = 255;
    // Between the limits alpha rises in a straight line with distance. At 60 units it is (60 - 55)
    // / 10 * 255 = 127.5, rounded to 128.
    if (d2 <= kCamFadeNearSq)
        alpha = 0;
    else if (d2 < kCamFadeFarSq)
        alpha = (uint8_t)std::min(255.0f, roundf((sqrtf(d2) - 55.0f) / 10.0f * 255.0f));
    // Alpha and agent are passed to the game only when one of them changed since the last call.
    if (agent == cam->m_fadedAgent && alpha == cam->m_fadeAlpha)
        return;
    // When the controlled agent changed or the eye moved far enough away, the previous agent is
    // made opaque again. This must come before the next block: the hidden switch names no agent,
    // so the last call decides, and that has to be the one for the new agent.
    if (cam->m_fadedAgent && cam->m_fadedAgent != agent && s_world.validate(cam->m_fadedAgent)) {
        s_world.setMaxAlpha(cam->m_fadedAgent, 255);
        s_world.controlledSetHidden(false);
    }
    if (agent && s_world.validate(agent)) {
        s_world.setMaxAlpha(agent, alpha);
        s_world.controlledSetHidden(alpha == 0);
    }
    cam->m_fadedAgent = agent;
    cam->m_fadeAlpha = alpha;
}

} // namespace

// ---- the camera record -----------------------------------------------------------------------

CGmCam::CGmCam() : m_buffs(HASH_OFFSET(GmCamBuff, link)) {
    GmCamRigReset(&m_rig, s_defaultFov);
}

CGmCam::~CGmCam() {
    // The hash only links the entries; each was allocated in GmCamBuffAdd and has to be freed
    // before the hash goes.
    EmptyBuffs(this);
    HashDestroy(&m_buffs);
}

CGmCam* GmCamGet() {
    ASSERT(s_cam);
    return s_cam;
}

// A second call keeps the running camera and its state.
void GmCamStartup() {
    if (!s_cam)
        s_cam = new (s_camStorage) CGmCam;
}

void GmCamShutdown() {
    if (!s_cam)
        return;
    // The reset is what deactivates and deletes the controller, since the destructor frees only
    // the buffs. It needs s_cam, so it runs before the pointer is cleared.
    GmCamReset();
    s_cam->~CGmCam();
    s_cam = nullptr;
}

void GmCamSetWorld(const GmCamWorld* world) {
    s_world = world ? *world : kGameWorld;
}

const GmCamWorld& GmCamGetWorld() {
    return s_world;
}

// Takes effect at the next ApplyController; a controller already running stays. Null restores the
// game's factory.
void GmCamSetControllerFactory(GmCamControllerFactory factory) {
    s_factory = factory ? factory : GmCamCreateController;
}

float GmCamGetSensitivity() {
    return s_sensitivity;
}

float GmCamGetDefaultFov() {
    return s_defaultFov;
}

// ---- the controller base ---------------------------------------------------------------------

void CGmCamController::OnBuffAdd(uint32_t) {}
void CGmCamController::OnDeactivate(GmCamRig*) {}
void CGmCamController::OnBuffRemove(uint32_t) {}

void CGmCamController::Rotate(GmCamRig* rig, uint32_t kind, const float v[2]) {
    GmCamRigRotate(rig, kind, v, s_sensitivity);
}

void CGmCamController::Zoom(GmCamRig* rig, int notches) {
    GmCamRigZoom(rig, (float)notches);
}

// ---- the interface ---------------------------------------------------------------------------

void GmCamUpdate(float dt, float eye[3], float target[3], float* fov) {
    CGmCam* cam = GmCamGet();
    // The shake ages even when there is no controller, so it does not wait for a view to appear.
    AdvanceShake(cam, dt);
    if (!cam->m_controller)
        return;
    if (cam->m_rotationRate[0] != 0.0f || cam->m_rotationRate[1] != 0.0f) {
        // A held rotation is scaled by the frame time, so the turn per second does not depend on
        // the frame rate. A rate of 0.5 over 0.02 seconds gives 0.5 * 0.02 * 1600 = 16. The turn
        // is handed over before Update, which can then use it in the same frame.
        const float v[2] = {cam->m_rotationRate[0] * dt * kCamRatePerSecond,
                            cam->m_rotationRate[1] * dt * kCamRatePerSecond};
        cam->m_controller->Rotate(&cam->m_rig, GM_CAM_ROTATE_LOOK, v);
        cam->m_rig.timers[GM_CAM_TIMER_ROTATE] = 0.0f;
    }
    // A controller that returns false has no view for this frame: the outputs keep the caller's
    // values and the model fade is not touched.
    if (!cam->m_controller->Update(&cam->m_rig, dt, cam->m_cameraAgent))
        return;
    CurrentView(cam, true, eye, target, fov);
    FadeOwnModel(cam, eye, target);
}

void GmCamGetView(float eye[3], float target[3], float* fov) {
    ASSERTMSG(eye, "position");
    ASSERTMSG(target, "target");
    ASSERTMSG(fov, "fov");
    if (!eye || !target || !fov)
        return;
    memset(eye, 0, 3 * sizeof(float));
    memset(target, 0, 3 * sizeof(float));
    *fov = 0.0f;
    // Reads the rig as the last update left it and steps neither the controller nor the shake.
    CurrentView(GmCamGet(), true, eye, target, fov);
}

void GmCamGetLookVector(bool reverseAllowed, float out[3]) {
    float eye[3], target[3], fov;
    CurrentView(GmCamGet(), reverseAllowed, eye, target, &fov);
    // The vector is not normalized: its length is the distance from eye to target. The shake
    // cancels out because both ends carry the same offset.
    for (int i = 0; i < 3; ++i)
        out[i] = target[i] - eye[i];
}

// Places a view without the rig or a controller. The eye lies 400 units from the target, behind it
// along yaw: at yaw 0 its x is about 390 less and its z about 89 less than the target's. Heights
// are subtracted from z here.
void GmCamGetDefaultView(const float point[2], float yaw, float eye[3], float target[3]) {
    target[0] = point[0];
    target[1] = point[1];
    target[2] = s_world.terrainAltitude(point) - kCamDefaultHeight;
    const float c = cosf(kCamDefaultPitch);
    eye[0] = target[0] - kCamDefaultDistance * c * cosf(yaw);
    eye[1] = target[1] - kCamDefaultDistance * c * sinf(yaw);
    eye[2] = target[2] - kCamDefaultDistance * sinf(kCamDefaultPitch);
}

// Agent and marker exclude each other, so setting one clears the other. The controller is rebuilt
// even if the agent is the same as before.
void GmCamSetAgent(uint32_t agent) {
    CGmCam* cam = GmCamGet();
    cam->m_cameraAgent = agent;
    cam->m_marker = 0;
    ApplyController(cam);
}

void GmCamSetMarker(uint32_t marker) {
    CGmCam* cam = GmCamGet();
    cam->m_cameraAgent = 0;
    cam->m_marker = marker;
    ApplyController(cam);
}

void GmCamOnAgentRemoved(uint32_t agent) {
    CGmCam* cam = GmCamGet();
    if (agent != cam->m_cameraAgent)
        return;
    // Cleared before the controller is chosen again, so follow kinds drop back to the waiting
    // follow camera and focus or observe end up with no controller.
    cam->m_cameraAgent = 0;
    // The cinematic camera goes on without the agent.
    if (cam->m_controllerKind != GM_CAM_KIND_CINEMATIC)
        ApplyController(cam);
}

void GmCamSetLookAtAgent(uint32_t agent) {
    CGmCam* cam = GmCamGet();
    // A new agent other than the camera's own is looked at. Anything else clears the current one,
    // including the agent already looked at: passing 7 twice sets it and then clears it. If
    // nothing was looked at, such a call changes nothing and the controller is kept.
    if (agent && agent != cam->m_cameraAgent && agent != cam->m_lookAtAgent) {
        cam->m_lookAtAgent = agent;
        ApplyController(cam);
    } else if (cam->m_lookAtAgent) {
        cam->m_lookAtAgent = 0;
        ApplyController(cam);
    }
}

void GmCamSetRequest(uint32_t mode, uint32_t value) {
    ASSERTMSG(mode < GM_CAM_MODES, "mode < arrsize(s_mode)");
    if (mode >= GM_CAM_MODES)
        return;
    // The request is stored even when it does not win now. STICK requested while FREE is on leaves
    // the free camera running and takes effect when FREE is cleared.
    s_mode[mode] = value;
    CGmCam* cam = GmCamGet();
    const uint32_t kind = KindOfRequests();
    if (kind == cam->m_controllerKind)
        return;
    cam->m_controllerKind = kind;
    ApplyController(cam);
}

uint32_t GmCamGetRequest(uint32_t mode) {
    ASSERTMSG(mode < GM_CAM_MODES, "mode < arrsize(s_mode)");
    return mode < GM_CAM_MODES ? s_mode[mode] : 0;
}

void GmCamReset() {
    CGmCam* cam = GmCamGet();
    // The requests are cleared directly and not through GmCamSetRequest, which would build a new
    // controller for each change of the winner.
    memset(s_mode, 0, sizeof(s_mode));
    // Must come before the rig is reset, so that nothing the controller does to the rig while
    // deactivating survives.
    DeleteController(cam);
    EmptyBuffs(cam);
    cam->m_cameraAgent = 0;
    GmCamRigReset(&cam->m_rig, s_defaultFov);
    cam->m_rotationRate[0] = cam->m_rotationRate[1] = 0.0f;
    cam->m_fadedAgent = 0;
    cam->m_fadeAlpha = 255;
    cam->m_lookAtAgent = 0;
    // Eye and target differ in x and y, so the stored view has a heading and CurrentView can fall
    // back on it before any real view was seen.
    const float lastEye[3] = {1.0f, 1.0f, 1.0f};
    memcpy(cam->m_lastEye, lastEye, sizeof(lastEye));
    memset(cam->m_lastTarget, 0, sizeof(cam->m_lastTarget));
    cam->m_marker = 0;
    cam->m_reverse = false;
    cam->m_shakeTime = 0.0f;
    cam->m_jitterAmplitude = 0.0f;
    cam->m_shakePeriod = 0.0f;
    // Matches the cleared requests. No controller is built here: that waits for a new agent,
    // marker or look-at agent, or for a request that changes the kind.
    cam->m_controllerKind = GM_CAM_KIND_FOLLOW;
}

void GmCamSetReverse(bool reverse) {
    // Only switching on is refused during a free camera request; switching off goes through at any
    // time.
    if (reverse && s_mode[GM_CAM_MODE_FREE])
        return;
    GmCamGet()->m_reverse = reverse;
}

namespace {
void SetRigFlag(uint32_t flag, bool on) {
    GmCamRig& rig = GmCamGet()->m_rig;
    rig.flags = on ? rig.flags | flag : rig.flags & ~flag;
}
} // namespace

void GmCamSetFreeLook(bool freeLook) {
    SetRigFlag(GM_CAM_FLAG_FREE_LOOK, freeLook);
}

bool GmCamGetFreeLook() {
    return (GmCamGet()->m_rig.flags & GM_CAM_FLAG_FREE_LOOK) != 0;
}

void GmCamSetInvertY(bool invert) {
    SetRigFlag(GM_CAM_FLAG_INVERT_Y, invert);
}

void GmCamSetRotationRate(float x, float y) {
    CGmCam* cam = GmCamGet();
    cam->m_rotationRate[0] = x;
    // The inversion is applied when the rate is set, and GmCamUpdate uses the stored value without
    // looking at the flag.
    cam->m_rotationRate[1] = (cam->m_rig.flags & GM_CAM_FLAG_INVERT_Y) ? -y : y;
}

void GmCamRotate(uint32_t kind, const float delta[2]) {
    CGmCam* cam = GmCamGet();
    if (cam->m_controller) {
        // The caller's delta is const and stays as it was; the inversion is made on a copy.
        const float v[2] = {delta[0], (cam->m_rig.flags & GM_CAM_FLAG_INVERT_Y) ? -delta[1] : delta[1]};
        cam->m_controller->Rotate(&cam->m_rig, kind, v);
    }
    // The timer restarts even with no controller, so the rig records the input either way.
    cam->m_rig.timers[GM_CAM_TIMER_ROTATE] = 0.0f;
}

void GmCamZoom(int notches) {
    CGmCam* cam = GmCamGet();
    if (cam->m_controller)
        cam->m_controller->Zoom(&cam->m_rig, notches);
    cam->m_rig.timers[GM_CAM_TIMER_ROTATE] = 0.0f;
}

// This and the next two leave their mark in the rig, not in the controller, so it does not depend
// on which controller runs or whether there is one.
void GmCamNoteTurnKey() {
    GmCamGet()->m_rig.timers[GM_CAM_TIMER_TURN_KEY] = 0.0f;
}

void GmCamNoteInteract() {
    GmCamGet()->m_rig.timers[GM_CAM_TIMER_INTERACT] = 0.0f;
}

void GmCamNoteSelect() {
    GmCamGet()->m_rig.timers[GM_CAM_TIMER_SELECT] = 0.0f;
}

void GmCamSetFovDegrees(float degrees) {
    // Changes only the default, such as 90 degrees to about 1.5708; the constructor and GmCamReset
    // copy it into the rig.
    s_defaultFov = degrees * kCamPiF / 180.0f;
}

void GmCamSetSensitivity(float sensitivity) {
    // Zero and negative values become 0.001, so the factor stays positive.
    s_sensitivity = std::max(sensitivity, 0.001f);
}

// The amplitude is the full width of the random range, centred on zero. AdvanceShake counts the
// seconds down.
void GmCamSetJitter(float amplitude, float seconds) {
    CGmCam* cam = GmCamGet();
    cam->m_jitterAmplitude = amplitude;
    cam->m_shakeTime = seconds;
}

void GmCamShake(float amplitude, float period, float seconds) {
    CGmCam* cam = GmCamGet();
    cam->m_shake = GmCamShakeState{};
    cam->m_shake.amplitude = amplitude;
    cam->m_shake.period = period;
    // Three shifts fill p0, p1 and p2 with random points, as each shift draws just one. The
    // amplitude has to be set before, since the draws use it.
    for (int i = 0; i < 3; ++i)
        ShiftShake(&cam->m_shake);
    cam->m_jitterAmplitude = 0.0f;
    cam->m_shakeTime = seconds;
    cam->m_shakePeriod = period;
}

void GmCamBuffAdd(const GmCamBuffRecord& record) {
    CGmCam* cam = GmCamGet();
    // The request comes first, so if the pair camera wins, it is the new controller that hears of
    // the buff at the end.
    if (GmCamIsPairSkill(record.skill))
        GmCamSetRequest(GM_CAM_MODE_PAIR, 1);
    GmCamBuff* buff = FindBuff(cam, record.buffId);
    if (!buff) {
        buff = new GmCamBuff();
        buff->buffId = record.buffId;
        buff->skill = record.skill;
        buff->value = record.value;
        // The link must be initialized before the hash takes the entry.
        HashLinkInit(&buff->link);
        cam->m_buffs.Add(buff, HashKeyDword(record.buffId));
    } else {
        // The server reported the id again: the later record holds.
        buff->skill = record.skill;
        buff->value = record.value;
    }
    if (cam->m_controller)
        cam->m_controller->OnBuffAdd(record.skill);
}

void GmCamBuffRemove(uint32_t buffId) {
    CGmCam* cam = GmCamGet();
    GmCamBuff* buff = FindBuff(cam, buffId);
    if (!buff)
        return;
    // Copied now because it is still needed after the entry is freed.
    const uint32_t skill = buff->skill;
    if (cam->m_controller)
        cam->m_controller->OnBuffRemove(skill);
    cam->m_buffs.Remove(buff);
    delete buff;
    // Comes last: clearing the request can build a follow controller, which is told of the buffs
    // in the list, and the removed one must no longer be among them.
    if (GmCamIsPairSkill(skill))
        GmCamSetRequest(GM_CAM_MODE_PAIR, 0);
}

// Both conditions must hold: a mission from 686 to 688 and a listed skill, with both ends of each
// range included. Skill 2409 is left out, while 2408 and 2410 count.
bool GmCamIsPairSkill(uint32_t skill) {
    const uint32_t mission = s_world.missionId();
    if (mission < 686 || mission > 688)
        return false;
    return (skill >= 2310 && skill <= 2327) || (skill >= 2401 && skill <= 2408) || skill == 2410;
}

// GmWalk: walking by keys, mouse and gamepad. The player's movement input becomes
// directions, points, turn rates and stops for the controlled character, which the
// character module predicts and sends; while walking, the camera is asked for its walking
// modes and its look vector makes walking relative to the view.
//
// Guarantees: nothing reaches the character module without a player whose agent has a
// valid view; while key walking is suppressed (a move to a point or an action was
// prepared) key changes are tracked but nothing is sent until the next walking key press;
// every camera mode walking requested is released by a reset; a direction, turn or point
// equal to the last one given is not given again. Times are the millisecond tick,
// compared by unsigned difference, so the 32-bit wrap changes nothing; a stored 0 means
// none (a tick of 0 is stored as 1).
#include "Game/Ui/Game/GmWalkLocal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Time.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Map.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Char/Cli/CharCli.h"

namespace {

// Key flags, in the record's order.
enum : unsigned {
    // These values index WalkState::keys, and KEY_FLAGS stays last because it sizes that array.
    KEY_AUTO_RUN,
    KEY_FORWARD,
    KEY_BACK,
    KEY_STRAFE_LEFT,
    KEY_STRAFE_RIGHT,
    KEY_TURN_LEFT,
    KEY_TURN_RIGHT,
    KEY_FLAGS,
};
enum : uint32_t {
    // Set by GmWalkSetDoubleTap and kept across GmWalkReset; only switching it off, GmWalkClear or
    // GmWalkResetState drops it.
    FLAG_DOUBLE_TAP = 0x1,
    FLAG_SUPPRESSED = 0x2,
};

constexpr float kWalkDistance = 768.0f;    // how far ahead a key, stick or mouse direction aims
constexpr float kAboutFaceDistance = 2.0f; // the about-face only turns the character
// 120 degrees a second.
constexpr float kTurnRate = 2.0943952f;    // radians a second at the full turn rate
constexpr float kNearTarget = 256.0f;      // a remembered target this near is always re-aimed
// The deviation is the squared distance between two unit vectors, 2 - 2cos(angle), so 0.0003 is
// about 1 degree and 0.268 about 30 degrees.
constexpr float kDeviationSmall = 0.0003f; // squared deviation worth a resend
constexpr float kDeviationLarge = 0.268f;  // ... soon after the last one
constexpr uint32_t kResendSlowMs = 500;    // after this any deviation resends
constexpr uint32_t kResendFastMs = 250;    // before this nothing is resent
constexpr uint32_t kPredictMs = 50;        // an unremembered prediction after this
constexpr uint32_t kAboutFaceHoldMs = 500; // the walking camera after an about-face
// The test is "greater than", so steering starts at 750 ms and re-aims come 100 ms apart.
constexpr uint32_t kHoldStartMs = 749;     // a held button steers after this
constexpr uint32_t kHoldAimMs = 99;        // ... and re-aims after this
constexpr uint32_t kStickMs = 16;          // the stick sends at most this often
constexpr float kPointerMoveSq = 0.001f;   // a smaller pointer motion is no motion
constexpr float kHalfPi = 1.5707964f;

// Turning while moving starts slowly: the share of the full rate until the turn has lasted
// the given seconds.
struct TurnStep {
    // Seconds, exclusive: a turn that has lasted exactly this long uses the next row.
    float until;
    float share;
};
// Rows must ascend by time, because TurnShare takes the first one that fits.
constexpr TurnStep kTurnSteps[] = {{0.5f, 0.425f}, {0.75f, 0.565f}, {1.0f, 0.752f}};

// Each key command with its flag and its partner's command (0: none).
struct KeyRow {
    uint32_t command;
    unsigned flag;
    uint32_t partner;
};
// A partner needs a row of its own, since GmWalkKeyUp finds the partner's flag here. Auto-run and
// about-face have none, so their release is reported as not handled.
constexpr KeyRow kReleaseKeys[] = {
    {GM_WALK_KEY_STRAFE_LEFT, KEY_STRAFE_LEFT, GM_WALK_KEY_STRAFE_RIGHT},
    {GM_WALK_KEY_STRAFE_RIGHT, KEY_STRAFE_RIGHT, GM_WALK_KEY_STRAFE_LEFT},
    {GM_WALK_KEY_TURN_LEFT, KEY_TURN_LEFT, GM_WALK_KEY_TURN_RIGHT},
    {GM_WALK_KEY_TURN_RIGHT, KEY_TURN_RIGHT, GM_WALK_KEY_TURN_LEFT},
    {GM_WALK_KEY_BACK, KEY_BACK, GM_WALK_KEY_FORWARD},
    {GM_WALK_KEY_FORWARD, KEY_FORWARD, GM_WALK_KEY_BACK},
};
constexpr uint32_t kCommands[] = {GM_WALK_KEY_STRAFE_LEFT, GM_WALK_KEY_STRAFE_RIGHT, GM_WALK_KEY_TURN_LEFT,
                                  GM_WALK_KEY_TURN_RIGHT,  GM_WALK_KEY_BACK,         GM_WALK_KEY_ABOUT_FACE,
                                  GM_WALK_KEY_FORWARD,     GM_WALK_KEY_AUTO_RUN};

struct WalkState {
    float stick[2];
    GmWalkPoint lastTarget; // plane GM_WALK_PLANE_DIRECTION: a direction move
    float pointer[2];
    uint32_t flags;
    // Waits for the next update that reaches AboutFaceBranch; aboutFaceTime lives on after it to
    // hold the walking camera.
    bool aboutFacePending;
    uint32_t aboutFaceTime;
    // Nonzero while the command counts as active, which can differ from the physical key: pressing
    // one side of a pair clears the other.
    uint32_t keys[KEY_FLAGS];
    // 1 while a first tap waits for its second; a GmWalkTapExpired timer runs for as long.
    uint32_t keyStates[GM_WALK_KEYSTATES];
    // Seconds of turning while moving. A turn on the spot sets it to infinity, so walking off in
    // the middle of that turn keeps the full rate.
    float turnTime;
    // The three held flags mirror camera requests in force; a flag and its request must change
    // together or the camera stays in the mode.
    bool walkModeHeld;
    bool stickModeHeld;
    uint32_t lastStickSend;
    // The rate after the slow-start share, as last given; lastTurn below is the plain key
    // direction -1, 0 or 1.
    float lastSentTurn;
    uint32_t lastSendTime;
    // The hold bit belongs to the press and release functions, the middle and right bits to
    // GmWalkSetButtons.
    uint32_t mouseBits;
    bool mouseMoveHeld;
    // 0 while the button is held but the pointer has not moved yet, which keeps MouseHeldBranch
    // out.
    uint32_t pressTime;
    uint32_t player;
    int32_t lastForward, lastStrafe;
    float lastTurn;
};
// Marks a target that came from a direction, so a move to a real point at the same x and y still
// counts as new.
constexpr uint32_t GM_WALK_PLANE_DIRECTION = 0xFFFFFFFF;
WalkState s_walk;

// ---- the game's calls ------------------------------------------------------------------------

bool WorldAgentValid(uint32_t agent) {
    return AvValidate(agent);
}
void WorldPosition(uint32_t agent, MapPoint* out) {
    AgentGetPosition(out, agent);
}
bool WorldAgentMoving(uint32_t agent) {
    float velocity[2];
    AgentGetVelocity(velocity, agent);
    return velocity[0] != 0.0f || velocity[1] != 0.0f;
}
void WorldMoveDirection(const float direction[2], float distance, float forward, float strafe, bool remember) {
    CharCliMoveDirection(direction, distance, forward, strafe, remember);
}
// The walk stops here and now; the server hears where, or it would carry the character
// on to the end of the last direction it was sent.
void WorldStop() {
    CharCliStop();
    CharCliReportPosition();
}
void WorldMoveToPoint(const GmWalkPoint& point) {
    CharCliMoveToPoint(CharCliPoint{point.x, point.y, point.plane, point.data});
}
void WorldMoveToMapPoint(const GmWalkPoint& point) {
    CharCliMoveInteract(CharCliPoint{point.x, point.y, point.plane, point.data});
}
void WorldLookVector(float out[3]) {
    GmCamGetLookVector(false, out);
}
bool WorldIntersectRay(const float origin[3], const float direction[3], uint32_t* plane, float point[3]) {
    return MapIntersectRay(origin, direction, plane, point) != 0;
}
// The map's points a game master walks through are its mission's start list 1; an id
// past its end, or no map at all, has none.
constexpr unsigned kMapPointList = 1;
bool WorldMapPoint(uint32_t id, float out[2]) {
    if (!MapIsCreated())
        return false;
    const MapMissionStart* start = MapGetMissionStart(kMapPointList, id);
    if (!start)
        return false;
    out[0] = start->x;
    out[1] = start->y;
    return true;
}

const GmWalkWorld kGameWorld = {
    TimeGetMs,
    CharCliPlayerGetAgent,
    WorldAgentValid,
    WorldPosition,
    WorldAgentMoving,
    CharCliControlledIsPathing,
    CharCliControlledGetFacing,
    CharCliControlledSetFacing,
    WorldMoveDirection,
    CharCliControlledRotate,
    WorldStop,
    WorldMoveToPoint,
    WorldMoveToMapPoint,
    WorldLookVector,
    GmCamGetFreeLook,
    GmCamSetRequest,
    GmCamNoteTurnKey,
    GrTransformScreenToWorld,
    WorldIntersectRay,
    AvShowTargetCursor,
    WorldMapPoint,
    EventTimerAdd,
    EventTimerRemove,
};
// The code below reaches the game through this table, so GmWalkSetWorld can swap the clock, camera
// and character calls together.
GmWalkWorld s_world = kGameWorld;

// ---- helpers ---------------------------------------------------------------------------------

uint32_t Stamp(uint32_t now) {
    return now ? now : 1;
}

// Milliseconds since a stored time; a stored 0 (none) is long ago.
uint32_t Since(uint32_t now, uint32_t stored) {
    // Across the wrap, now 5 and stored 0xFFFFFFFB give 10. The value for "none" exceeds every
    // threshold, so a first send is never held back.
    return stored ? now - stored : 0xFFFFFFFFu;
}

// The unit vector of (x, y); false for a zero vector, which has no direction.
bool Unit(float x, float y, float out[2]) {
    const float lengthSq = x * x + y * y;
    // Written as a negation so that a NaN length is refused too. On false the output is left
    // untouched, which callers with a preset vector rely on.
    if (!(lengthSq > 0.0f))
        return false;
    const float inverse = 1.0f / std::sqrt(lengthSq);
    out[0] = x * inverse;
    out[1] = y * inverse;
    return true;
}

// The camera's view direction on the ground.
bool LookDirection(float out[2]) {
    // A view straight up or down has no ground direction and yields false; callers then leave the
    // facing as it is.
    float look[3];
    s_world.lookVector(look);
    return Unit(look[0], look[1], out);
}

void ClearTap(uint32_t state) {
    // The timer is removed only while its tap is pending, which keeps flag and timer paired.
    if (s_walk.keyStates[state]) {
        s_walk.keyStates[state] = 0;
        s_world.timerRemove(GmWalkTapExpired, state);
    }
}

void ClearTaps() {
    for (uint32_t state = 0; state < GM_WALK_KEYSTATES; ++state)
        ClearTap(state);
}

void StartTap(uint32_t state) {
    s_walk.keyStates[state] = 1;
    s_world.timerAdd(GM_WALK_TAP_SECONDS, GmWalkTapExpired, state);
}

void Release(bool* held, uint32_t mode) {
    if (*held) {
        *held = false;
        s_world.camRequest(mode, 0);
    }
}

// Any physical key bound to the command is down.
bool CommandHeld(uint32_t command) {
    unsigned index = 0;
    uint32_t key = 0;
    // The call advances index through the command's bindings until none is left. A binding outside
    // the key-state range is skipped rather than looked up.
    while (FrameEnumKeyMapping(command, &index, &key))
        if (key < FRAME_KEYS && FrameGetKeyState(key))
            return true;
    return false;
}

// The ground under a screen point: the ray from depth 0 toward depth 1.
bool GroundUnder(const float point[2], GmWalkPoint* hit) {
    float nearPoint[3], farPoint[3];
    s_world.screenToWorld(nearPoint, point[0], point[1], 0);
    s_world.screenToWorld(farPoint, point[0], point[1], 1);
    const float d[3] = {farPoint[0] - nearPoint[0], farPoint[1] - nearPoint[1], farPoint[2] - nearPoint[2]};
    const float lengthSq = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // Two equal points give no ray direction, and dividing by their distance would spoil the
    // vector.
    if (!(lengthSq > 0.0f))
        return false;
    const float inverse = 1.0f / std::sqrt(lengthSq);
    const float direction[3] = {d[0] * inverse, d[1] * inverse, d[2] * inverse};
    uint32_t plane = 0;
    float at[3] = {};
    if (!s_world.intersectRay(nearPoint, direction, &plane, at))
        return false;
    *hit = GmWalkPoint{at[0], at[1], plane, 0};
    return true;
}

// Callers check mouseMoveHeld first, since this always stops the character. The facing is taken
// from the look vector before the camera mode is withdrawn, so the character ends up facing where
// the view points.
void EndMouseMove() {
    s_walk.mouseMoveHeld = false;
    float direction[2];
    if (LookDirection(direction))
        s_world.setFacing(direction);
    s_world.camRequest(GM_CAM_MODE_MOUSE_MOVE, 0);
    GmWalkStop();
}

// ---- the update's branches ----------------------------------------------------------------------

void MouseHeldBranch(uint32_t now, const float position[2], bool suppressed) {
    // The caller guarantees a nonzero press time. A press at 1000 first steers at 1750; that
    // restarts the time, so the next aim comes at 1850.
    const uint32_t age = now - s_walk.pressTime;
    if (!(age > kHoldStartMs || (s_walk.mouseMoveHeld && age > kHoldAimMs)))
        return;
    GmWalkPoint hit;
    // When suppressed, or when the ray hits nothing, only the direction is left out; the camera
    // mode and the timing below go on.
    if (!suppressed && GroundUnder(s_walk.pointer, &hit)) {
        // Only the direction of this vector counts: the walk aims 768 units ahead however near or
        // far the ground point is.
        const float toward[2] = {hit.x - position[0], hit.y - position[1]};
        GmWalkSendDirection(position, toward, kWalkDistance, 1, 0, true);
    }
    if (!s_walk.mouseMoveHeld) {
        s_world.camRequest(GM_CAM_MODE_MOUSE_MOVE, 1);
        s_walk.mouseMoveHeld = true;
    }
    s_walk.pressTime = Stamp(now);
}

void AboutFaceBranch(const float position[2]) {
    // Cleared before the look test, so an about-face without a view direction is dropped, not
    // tried again at every update.
    s_walk.aboutFacePending = false;
    float d[2];
    if (!LookDirection(d))
        return;
    const float away[2] = {-d[0], -d[1]};
    // A turn rate still in force from the keys would carry the character off the new heading, so
    // it is ended first.
    GmWalkSendTurn(0.0f);
    GmWalkSendDirection(position, away, kAboutFaceDistance, 1, 0, true);
    s_world.setFacing(away);
}

void StickBranch(uint32_t now, const float position[2], bool suppressed) {
    // A stored 0 counts as long ago, so the first deflection is sent at once.
    const bool ready = Since(now, s_walk.lastStickSend) >= kStickMs;
    const bool zero = s_walk.stick[0] == 0.0f && s_walk.stick[1] == 0.0f;
    if (!suppressed && ready && !zero) {
        float look[3];
        s_world.lookVector(look);
        // Stick up (0, 1) has angle pi/2, which the subtraction makes 0: straight along the view.
        // Stick right (1, 0) gives -pi/2, a quarter turn clockwise from it. How far the stick is
        // pushed does not matter.
        const float heading = std::atan2(s_walk.stick[1], s_walk.stick[0]) - kHalfPi + std::atan2(look[1], look[0]);
        const float direction[2] = {std::cos(heading), std::sin(heading)};
        GmWalkSendDirection(position, direction, kWalkDistance, 1, 0, true);
        s_walk.lastStickSend = Stamp(now);
    }
    // The mode is taken on the first update with a deflection, even when suppressed. The branch
    // below gives it back once the stick is centred, and stops the walk.
    if (!s_walk.stickModeHeld) {
        s_world.camRequest(GM_CAM_MODE_STICK, 1);
        s_walk.stickModeHeld = true;
    } else if (zero) {
        float direction[2];
        if (LookDirection(direction))
            s_world.setFacing(direction);
        s_world.camRequest(GM_CAM_MODE_STICK, 0);
        GmWalkStop();
        s_walk.stickModeHeld = false;
        // Lets the next deflection send without waiting out the interval.
        s_walk.lastStickSend = 0;
    }
}

float TurnShare(float turnTime) {
    // A turn lasting 0.6 seconds passes the first row and gets 0.565; from 1.0 on, and for
    // infinity, the full rate applies.
    for (const TurnStep& step : kTurnSteps)
        if (turnTime < step.until)
            return step.share;
    return 1.0f;
}

// The keys branch; false when nothing moves now or before, so the update ends early.
bool KeysBranch(uint32_t now, float dt, uint32_t agent, const float position[2], float facing[2], bool suppressed,
                bool* moving) {
    const uint32_t* keys = s_walk.keys;
    const bool freeLook = s_world.freeLook();
    // While the right button steers, the turn keys strafe instead of turning, unless the camera is
    // in free look.
    const bool steering = (s_walk.mouseBits & GM_WALK_MOUSE_RIGHT) && !freeLook;
    const bool bothButtons =
        (s_walk.mouseBits & (GM_WALK_MOUSE_HOLD | GM_WALK_MOUSE_RIGHT)) == (GM_WALK_MOUSE_HOLD | GM_WALK_MOUSE_RIGHT);
    // Back subtracts from this, so forward and back together cancel to 0 and back alone gives -1.
    int32_t forward = (keys[KEY_AUTO_RUN] || keys[KEY_FORWARD] || bothButtons) ? 1 : 0;
    if (keys[KEY_BACK])
        forward -= 1;
    int32_t strafe = (int32_t)(keys[KEY_STRAFE_RIGHT] != 0) - (int32_t)(keys[KEY_STRAFE_LEFT] != 0);
    const int32_t turnKeys = (int32_t)(keys[KEY_TURN_LEFT] != 0) - (int32_t)(keys[KEY_TURN_RIGHT] != 0);
    float turn = 0.0f;
    // A left turn counts 1 and a left strafe -1, hence the subtraction.
    if (steering) {
        // Strafing by both kinds of key at once is still one strafe.
        strafe = std::max(-1, std::min(1, strafe - turnKeys));
    } else if (forward || strafe || (!s_world.agentMoving(agent) && !s_world.pathing())) {
        // Reached only when walking by keys or standing still, so a turn key does not disturb a
        // walk to a point that is under way.
        turn = (float)turnKeys;
    }
    *moving = forward || strafe;
    // The previous values are tested as well, so the update after the last key release still runs
    // and sends the stop and the zero turn rate.
    if (!forward && !strafe && turn == 0.0f && !s_walk.lastForward && !s_walk.lastStrafe && s_walk.lastTurn == 0.0f)
        return false;
    // Reported once, when a turn begins, not on every update of it.
    if (turn != 0.0f && s_walk.lastTurn == 0.0f)
        s_world.noteTurnKey();
    // Aligns the character with the view when a walk begins. GmWalkUpdate takes the walking camera
    // at its end, so later updates of the same walk skip this.
    if (!suppressed && *moving && !s_walk.walkModeHeld && !freeLook) {
        float look[2];
        if (LookDirection(look)) {
            facing[0] = look[0];
            facing[1] = look[1];
            s_world.setFacing(facing);
        }
    }

    float scaled = turn;
    if (turn == 0.0f) {
        s_walk.turnTime = 0.0f;
    } else if (!*moving) {
        // Standing turns have no slow start.
        s_walk.turnTime = HUGE_VALF;
    } else {
        // The share is read before the time is advanced, so the first update of a turn uses the
        // lowest share.
        scaled = turn * TurnShare(s_walk.turnTime);
        s_walk.turnTime += dt;
    }
    if (!suppressed && scaled != 0.0f) {
        // At the full rate an update of 0.05 seconds turns by 6 degrees.
        const float heading = std::atan2(facing[1], facing[0]) + dt * scaled * kTurnRate;
        facing[0] = std::cos(heading);
        facing[1] = std::sin(heading);
        s_world.setFacing(facing);
    }

    float move[2] = {0.0f, 0.0f};
    const float f[2] = {facing[0] * (float)forward, facing[1] * (float)forward};
    // The right-hand side of the facing: facing (1, 0) with strafe 1 gives (0, -1).
    const float s[2] = {facing[1] * (float)strafe, -facing[0] * (float)strafe};
    if (forward && !strafe) {
        move[0] = f[0], move[1] = f[1];
    } else if (!forward && strafe) {
        move[0] = s[0], move[1] = s[1];
    } else if (forward < 0) {
        // Back with strafe runs at 45 degrees. Unit leaves move at zero if there is no facing, and
        // GmWalkSendDirection then refuses it.
        Unit(f[0] + s[0], f[1] + s[1], move);
    } else if (forward > 0) {
        // Forward counts double, so a forward diagonal runs about 27 degrees off the facing
        // instead of 45.
        Unit(2.0f * f[0] + s[0], 2.0f * f[1] + s[1], move);
    }

    if (!suppressed) {
        const bool turnChanged = scaled != s_walk.lastSentTurn;
        // Becomes true when something remembered was given, and then restarts the resend clock
        // below.
        bool stamped = false;
        const auto direction = [&](bool remember) {
            return GmWalkSendDirection(position, move, kWalkDistance, forward, strafe, remember);
        };
        // A changed key direction, or a turn that has just ended, is given at once without waiting
        // for the resend times. The turn rate goes first, then the stop or the new direction.
        if (forward != s_walk.lastForward || strafe != s_walk.lastStrafe || (s_walk.lastTurn != 0.0f && turn == 0.0f)) {
            if (turnChanged)
                stamped |= GmWalkSendTurn(scaled);
            if (!*moving) {
                GmWalkStop();
                stamped = true;
            } else {
                stamped |= direction(true);
            }
        } else if (!*moving) {
            if (turnChanged)
                stamped |= GmWalkSendTurn(scaled);
        } else if (turnChanged) {
            // The rate also changes at each slow-start step, so the direction is renewed along
            // with it while walking.
            stamped |= GmWalkSendTurn(scaled);
            stamped |= direction(true);
        } else {
            const uint32_t age = Since(now, s_walk.lastSendTime);
            // The vector still left to the remembered target; its direction drifts from the wanted
            // one as the character turns or strays.
            const float tx = s_walk.lastTarget.x - position[0], ty = s_walk.lastTarget.y - position[1];
            bool resent = false;
            float deviation = 0.0f;
            // A target set 768 ahead comes within 256 after about 512 units of straight walking
            // and is then renewed whatever the deviation, so the character does not run out of
            // path.
            if (tx * tx + ty * ty >= kNearTarget * kNearTarget) {
                float u[2] = {0.0f, 0.0f};
                Unit(tx, ty, u);
                // Both vectors have length 1, which the thresholds assume. Under 250 ms nothing is
                // resent, from 250 to 499 ms only a drift above about 30 degrees, from 500 ms on
                // one above about 1 degree.
                deviation = (u[0] - move[0]) * (u[0] - move[0]) + (u[1] - move[1]) * (u[1] - move[1]);
                if ((age >= kResendSlowMs && deviation > kDeviationSmall) ||
                    (age >= kResendFastMs && age < kResendSlowMs && deviation > kDeviationLarge))
                    resent = direction(true);
            } else {
                resent = direction(true);
            }
            stamped |= resent;
            // The result is ignored on purpose: this neither replaces the remembered target nor
            // restarts the clock, so the drift goes on being measured from the last real send.
            if (!resent && age >= kPredictMs && deviation >= kDeviationSmall)
                direction(false);
        }
        if (stamped)
            s_walk.lastSendTime = Stamp(now);
    }
    // Recorded when suppressed too, so the next update compares with the keys as they were last,
    // not as last sent.
    s_walk.lastForward = forward;
    s_walk.lastStrafe = strafe;
    s_walk.lastTurn = turn;
    return true;
}

} // namespace

// ---- the world -------------------------------------------------------------------------------

void GmWalkSetWorld(const GmWalkWorld* world) {
    // Null restores the game's own calls. The walking state is left as it is.
    s_world = world ? *world : kGameWorld;
}

const GmWalkWorld& GmWalkGetWorld() {
    return s_world;
}

void GmWalkResetState() {
    // Zeroes the player and settings too, and makes no calls: camera requests and tap timers are
    // not withdrawn here, as GmWalkClear does.
    s_walk = WalkState{};
}

// ---- keys ------------------------------------------------------------------------------------

void GmWalkRegisterKeys(uint32_t frame) {
    for (uint32_t command : kCommands)
        FrameRegisterKey(frame, command, FRAME_KEY_ANY_MODS);
}

void GmWalkKeyDown(uint32_t command, uint32_t* handled) {
    uint32_t* keys = s_walk.keys;
    const bool doubleTap = (s_walk.flags & FLAG_DOUBLE_TAP) != 0;
    switch (command) {
        case GM_WALK_KEY_STRAFE_LEFT:
        case GM_WALK_KEY_STRAFE_RIGHT:
            // The newer of two opposite keys wins; GmWalkKeyUp brings the older one back if it is
            // still down.
            keys[KEY_STRAFE_LEFT] = command == GM_WALK_KEY_STRAFE_LEFT;
            keys[KEY_STRAFE_RIGHT] = command == GM_WALK_KEY_STRAFE_RIGHT;
            break;
        case GM_WALK_KEY_TURN_LEFT:
        case GM_WALK_KEY_TURN_RIGHT:
            keys[KEY_TURN_LEFT] = command == GM_WALK_KEY_TURN_LEFT;
            keys[KEY_TURN_RIGHT] = command == GM_WALK_KEY_TURN_RIGHT;
            break;
        case GM_WALK_KEY_FORWARD:
            if (doubleTap) {
                // The first press sets this to 1 and starts the timer. A second press before it
                // expires switches to auto-run and sets it back to 0.
                uint32_t& pending = s_walk.keyStates[GM_WALK_STATE_FORWARD];
                if (pending) {
                    // Left running, this timer could expire during a later tap and end it early.
                    s_world.timerRemove(GmWalkTapExpired, GM_WALK_STATE_FORWARD);
                    keys[KEY_AUTO_RUN] = 1;
                    keys[KEY_FORWARD] = 0;
                } else {
                    s_world.timerAdd(GM_WALK_TAP_SECONDS, GmWalkTapExpired, GM_WALK_STATE_FORWARD);
                    keys[KEY_FORWARD] = 1;
                    keys[KEY_AUTO_RUN] = 0;
                }
                pending ^= 1;
            } else {
                keys[KEY_FORWARD] = 1;
                keys[KEY_AUTO_RUN] = 0;
            }
            keys[KEY_BACK] = 0;
            break;
        case GM_WALK_KEY_BACK:
            // The second tap in time becomes an about-face, which also clears the tap; the back
            // flag is not set by it.
            if (doubleTap && s_walk.keyStates[GM_WALK_STATE_BACK]) {
                GmWalkAboutFace();
                break;
            }
            if (doubleTap)
                StartTap(GM_WALK_STATE_BACK);
            keys[KEY_BACK] = 1;
            keys[KEY_AUTO_RUN] = 0;
            keys[KEY_FORWARD] = 0;
            break;
        case GM_WALK_KEY_ABOUT_FACE:
            GmWalkAboutFace();
            break;
        case GM_WALK_KEY_AUTO_RUN:
            // Toggles, so the same key starts and stops the run.
            keys[KEY_AUTO_RUN] ^= 1;
            keys[KEY_FORWARD] = 0;
            keys[KEY_BACK] = 0;
            break;
        default:
            *handled = 0;
            // Returns before the suppression is lifted: a command that is not for walking must not
            // revive held keys.
            return;
    }
    *handled = 1;
    // An accepted press ends the suppression, an about-face included.
    s_walk.flags &= ~FLAG_SUPPRESSED;
}

void GmWalkKeyUp(uint32_t command, uint32_t* handled) {
    for (const KeyRow& row : kReleaseKeys) {
        if (row.command != command)
            continue;
        // Releasing forward does not end an auto-run, which has its own flag.
        s_walk.keys[row.flag] = 0;
        // With left then right held, releasing right makes left active again. The physical state
        // is asked because pressing right had cleared left's flag.
        for (const KeyRow& partner : kReleaseKeys)
            if (partner.command == row.partner)
                s_walk.keys[partner.flag] = CommandHeld(partner.command) ? 1 : 0;
        *handled = 1;
        return;
    }
    *handled = 0;
}

void GmWalkTapExpired(EventDispatch*, const void* data) {
    const EventTimerData* timer = (const EventTimerData*)data;
    // Missing data is turned into an index that fails the check below.
    const uintptr_t code = timer ? timer->argument : (uintptr_t)GM_WALK_KEYSTATES;
    ASSERTMSG(code < GM_WALK_KEYSTATES, "evt.code < KEYSTATES");
    // Keeps the array access in range should the assertion return.
    if (code >= GM_WALK_KEYSTATES)
        return;
    if (s_walk.flags & FLAG_DOUBLE_TAP)
        s_walk.keyStates[code] = 0;
}

void GmWalkAboutFace() {
    // The tap is used up even when a held mouse button then refuses the about-face.
    ClearTap(GM_WALK_STATE_BACK);
    if (s_walk.mouseBits)
        return;
    s_walk.aboutFacePending = true;
    // The camera hold counts from the request, not from the update that carries it out.
    s_walk.aboutFaceTime = Stamp(s_world.now());
}

// ---- player and state ------------------------------------------------------------------------

void GmWalkSetPlayer(uint32_t playerNumber) {
    // Runs before the number changes, so the new player starts without the old one's keys, taps or
    // camera modes.
    GmWalkReset();
    s_walk.player = playerNumber;
}

void GmWalkClear() {
    GmWalkReset();
    // Unlike a change of player, this also forgets the double-tap setting and any suppression.
    s_walk.flags = 0;
    s_walk.player = 0;
}

// Keeps the player, the flags and the last directions. Because lastForward and lastStrafe survive,
// the next unsuppressed keys update sees the walk end and sends the stop.
void GmWalkReset() {
    memset(s_walk.keys, 0, sizeof(s_walk.keys));
    // A pending tap's timer goes too, so a late one cannot end a later tap early.
    ClearTaps();
    s_walk.aboutFacePending = false;
    s_walk.aboutFaceTime = 0;
    Release(&s_walk.walkModeHeld, GM_CAM_MODE_WALK);
    Release(&s_walk.mouseMoveHeld, GM_CAM_MODE_MOUSE_MOVE);
    Release(&s_walk.stickModeHeld, GM_CAM_MODE_STICK);
    s_walk.pointer[0] = s_walk.pointer[1] = 0.0f;
    s_walk.mouseBits = 0;
    s_walk.pressTime = 0;
    s_walk.stick[0] = s_walk.stick[1] = 0.0f;
    s_walk.lastStickSend = 0;
}

void GmWalkSetDoubleTap(uint32_t on) {
    if (on) {
        s_walk.flags |= FLAG_DOUBLE_TAP;
    } else {
        ClearTaps();
        s_walk.flags &= ~FLAG_DOUBLE_TAP;
    }
}

void GmWalkStopAutoRun() {
    s_walk.keys[KEY_AUTO_RUN] = 0;
}

void GmWalkSuppress() {
    s_walk.flags |= FLAG_SUPPRESSED;
    s_walk.keys[KEY_AUTO_RUN] = 0;
    // Run with the flag already set, so it sends no direction or stop but lets the camera follow
    // the cleared auto-run. Zero time keeps any turn from advancing.
    GmWalkUpdate(0.0f);
}

// ---- the update ------------------------------------------------------------------------------

void GmWalkUpdate(float dt) {
    const uint32_t now = s_world.now();
    if (!s_walk.player)
        return;
    const uint32_t agent = s_world.playerAgent(s_walk.player);
    if (!agent || !s_world.agentValid(agent))
        return;
    MapPoint at = {};
    s_world.position(agent, &at);
    const float position[2] = {at.x, at.y};
    // The character module keeps its facing as it came (a velocity, say): only its
    // direction counts here.
    float facing[2];
    s_world.getFacing(facing);
    // The components are passed by value, so writing the result over its own input is fine.
    if (!Unit(facing[0], facing[1], facing))
        facing[0] = facing[1] = 0.0f;
    const bool suppressed = (s_walk.flags & FLAG_SUPPRESSED) != 0;

    bool moving = false;
    // The first matching input takes the whole update: the held mouse alone, then an about-face,
    // then the stick, then the keys. The equality matters, since a second button hands control to
    // the keys branch.
    if (s_walk.mouseBits == GM_WALK_MOUSE_HOLD && s_walk.pressTime) {
        MouseHeldBranch(now, position, suppressed);
    } else if (s_walk.aboutFacePending) {
        AboutFaceBranch(position);
    } else if (s_walk.stickModeHeld || s_walk.stick[0] != 0.0f || s_walk.stick[1] != 0.0f) {
        StickBranch(now, position, suppressed);
    } else if (!KeysBranch(now, dt, agent, position, facing, suppressed, &moving) && !s_walk.aboutFaceTime) {
        // Nothing moves and nothing did; an about-face's camera hold still has to end.
        return;
    }

    // Only the keys branch sets moving, so mouse and stick walking drop the walking camera and use
    // their own modes.
    bool wanted = moving;
    if (s_walk.aboutFaceTime) {
        if (now - s_walk.aboutFaceTime < kAboutFaceHoldMs)
            wanted = true;
        else
            s_walk.aboutFaceTime = 0;
    }
    // Requested on changes only, so each request is matched by one release.
    if (wanted != s_walk.walkModeHeld) {
        s_world.camRequest(GM_CAM_MODE_WALK, wanted ? 1 : 0);
        s_walk.walkModeHeld = wanted;
    }
}

// Returns whether the direction was passed on. It is refused when it is zero or when it leads to
// exactly the remembered target.
bool GmWalkSendDirection(const float position[2], const float direction[2], float distance, int32_t forward,
                         int32_t strafe, bool remember) {
    float u[2];
    if (!Unit(direction[0], direction[1], u))
        return false;
    const float target[2] = {position[0] + u[0] * distance, position[1] + u[1] * distance};
    if (target[0] == s_walk.lastTarget.x && target[1] == s_walk.lastTarget.y &&
        s_walk.lastTarget.plane == GM_WALK_PLANE_DIRECTION)
        return false;
    // An unremembered direction leaves the target alone, so later comparisons still use the last
    // remembered one.
    if (remember)
        s_walk.lastTarget = GmWalkPoint{target[0], target[1], GM_WALK_PLANE_DIRECTION, 0};
    s_world.moveDirection(u, distance, (float)forward, (float)strafe, remember);
    return true;
}

bool GmWalkSendTurn(float rate) {
    if (rate == s_walk.lastSentTurn)
        return false;
    s_walk.lastSentTurn = rate;
    s_world.setTurn(rate);
    return true;
}

void GmWalkStop() {
    // Infinity equals no finite target, so the same direction or point given again after a stop
    // goes through.
    s_walk.lastTarget = GmWalkPoint{HUGE_VALF, HUGE_VALF, 0, 0};
    s_world.stop();
}

// ---- the pointer and the stick -----------------------------------------------------------------

void GmWalkClickGround(const float point[2]) {
    if (!s_walk.player)
        return;
    // Suppressing first records the keys and sends nothing for them; lifting it straight after
    // lets the held button steer once the hold time has passed.
    GmWalkSuppress();
    s_walk.flags &= ~FLAG_SUPPRESSED;
    s_walk.mouseBits |= GM_WALK_MOUSE_HOLD;
    s_walk.pointer[0] = point[0];
    s_walk.pointer[1] = point[1];
    // Starts the hold time even when the click below finds no ground.
    s_walk.pressTime = Stamp(s_world.now());
    s_walk.keys[KEY_AUTO_RUN] = 0;
    s_walk.aboutFacePending = false;
    s_walk.aboutFaceTime = 0;
    GmWalkPoint hit;
    if (!GroundUnder(point, &hit))
        return;
    s_world.showGroundCursor(MapPoint{hit.x, hit.y, hit.plane, 0});
    GmWalkSendPoint(hit);
}

void GmWalkHoldStart() {
    if (!s_walk.player)
        return;
    s_walk.flags &= ~FLAG_SUPPRESSED;
    s_walk.mouseBits |= GM_WALK_MOUSE_HOLD;
    s_walk.pointer[0] = s_walk.pointer[1] = 0.0f;
    // A hold without a click does not steer until GmWalkSetPointer sees real motion and stamps the
    // time.
    s_walk.pressTime = 0;
    s_walk.aboutFacePending = false;
    s_walk.aboutFaceTime = 0;
    s_walk.keys[KEY_AUTO_RUN] = 0;
}

void GmWalkSetPointer(const float point[2]) {
    // Measured from the last accepted position, so slow motion adds up: one step of 0.02 is
    // ignored (0.0004), a second one in the same direction is accepted (0.0016).
    const float dx = point[0] - s_walk.pointer[0], dy = point[1] - s_walk.pointer[1];
    if (!(dx * dx + dy * dy >= kPointerMoveSq))
        return;
    s_walk.pointer[0] = point[0];
    s_walk.pointer[1] = point[1];
    if (!(s_walk.mouseBits & GM_WALK_MOUSE_HOLD))
        return;
    // Only the first motion starts the time; restarting it on each one would keep a moving pointer
    // from ever steering.
    if (!s_walk.pressTime)
        s_walk.pressTime = Stamp(s_world.now());
    s_walk.flags &= ~FLAG_SUPPRESSED;
    s_walk.keys[KEY_AUTO_RUN] = 0;
}

void GmWalkSetButtons(uint32_t buttons, bool clearSuppression) {
    const uint32_t others = buttons & (GM_WALK_MOUSE_MIDDLE | GM_WALK_MOUSE_RIGHT);
    // The hold bit is kept whatever the argument says about it.
    s_walk.mouseBits = (s_walk.mouseBits & GM_WALK_MOUSE_HOLD) | others;
    if (clearSuppression)
        s_walk.flags &= ~FLAG_SUPPRESSED;
    else if (s_walk.flags & FLAG_SUPPRESSED)
        return;
    // Another button ends mouse steering, and the keys branch takes over at the next update.
    if (others && s_walk.mouseMoveHeld)
        EndMouseMove();
}

void GmWalkMouseUp() {
    s_walk.mouseBits &= ~GM_WALK_MOUSE_HOLD;
    s_walk.pointer[0] = s_walk.pointer[1] = 0.0f;
    s_walk.pressTime = 0;
    // When suppressed, the stop is left out, as it would cut off the move to a point that was just
    // prepared.
    if (!(s_walk.flags & FLAG_SUPPRESSED) && s_walk.mouseMoveHeld)
        EndMouseMove();
}

void GmWalkSetStick(const float stick[2]) {
    // Lifted for a centred stick as well.
    s_walk.flags &= ~FLAG_SUPPRESSED;
    s_walk.stick[0] = stick[0];
    s_walk.stick[1] = stick[1];
}

void GmWalkClickTo(const float point[2]) {
    if (!s_walk.player)
        return;
    GmWalkPoint hit;
    // Leaves the remembered target, the keys and the suppression alone, unlike GmWalkClickGround.
    if (GroundUnder(point, &hit))
        s_world.moveToMapPoint(hit);
}

void GmWalkGetPointer(float point[2]) {
    point[0] = s_walk.pointer[0];
    point[1] = s_walk.pointer[1];
}

void GmWalkToMapPoint(uint32_t id) {
    if (!s_walk.player)
        return;
    float at[2];
    if (s_world.mapPoint(id, at))
        s_world.moveToMapPoint(GmWalkPoint{at[0], at[1], 0, 0});
}

void GmWalkToPoint(const GmWalkPoint& point) {
    if (!s_walk.player)
        return;
    // Without this, keys still held would send their own direction at the next update and override
    // the point.
    GmWalkSuppress();
    GmWalkSendPoint(point);
}

bool GmWalkSendPoint(const GmWalkPoint& point) {
    // The extra data is not compared, so a point differing only in that counts as the same and is
    // not given again.
    if (point.x == s_walk.lastTarget.x && point.y == s_walk.lastTarget.y && point.plane == s_walk.lastTarget.plane)
        return false;
    s_walk.lastTarget = point;
    s_world.moveToPoint(point);
    return true;
}

// UiPregameCam: the pre-game scene's orbit camera. It circles the character spot at a
// pitch, a yaw and a distance, looks at a point offset from the spot, and frames the
// watched character so that it fills the view the same way whatever the window's
// shape. Every value is a spring with a smoothing time of one second: setting only
// the target lets it glide, setting both jumps. Direct mouse turns and zooms jump, so
// the camera follows the hand without lag; mode changes and framing glide.
#include "Game/Ui/UiPregameLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Engine/Event/Event.h"
#include "Game/Composite/Composite.h"
#include "Game/Param/Param.h"

#include <cmath>

namespace {

constexpr float PG_PI = 3.14159265f;
constexpr float PG_SMOOTH_TIME = 1.0f;
constexpr float PG_PITCH_MIN = -0.24504423f;
constexpr float PG_PITCH_MAX = 0.9424779f;
constexpr float PG_DISTANCE_MIN = 85.0f;
constexpr float PG_DISTANCE_MAX = 250.0f;
constexpr float PG_FOV_WIDE = 1.3089970f;  // 75 degrees
constexpr float PG_FOV_CLOSE = 0.8726647f; // 50 degrees
constexpr float PG_SELECT_PITCH = 0.0190058f;
constexpr float PG_TURN_PER_PIXEL = 0.0013962634f;
constexpr float PG_DRAG_ZOOM = -750.0f;
constexpr float PG_WHEEL_NOTCH = 120.0f;
constexpr float PG_WHEEL_ZOOM = 13.75f;
constexpr float PG_FAR_PLANE = 48000.0f;
constexpr float PG_DEFAULT_HEIGHT = 70.0f;
constexpr float PG_LOGIN_DRIFT = 0.01f; // radians a second
const float PG_UP[3] = {0, 0, -1};

// Bit 1 pitch drag, bit 2 yaw drag, bit 4 zoom, by camera mode.
const uint32_t s_pgModeMask[UI_PREGAME_CAM_MODES] = {0, UI_PREGAME_CAM_YAW, 7, 7};

// Whole-program picture tests hold the login camera still: with the drift its picture
// depends on how long the screen has been up.
bool s_pgDriftHeld;

float PgWrapYaw(float yaw) {
    if (yaw > PG_PI)
        yaw -= 2 * PG_PI;
    else if (yaw < -PG_PI)
        yaw += 2 * PG_PI;
    return yaw;
}

void PgJump(MathSmoothDampState* state, float value) {
    state->value = value;
    state->target = value;
}

void PgInitSpring(MathSmoothDampState* state, float value) {
    *state = MathSmoothDampState{PG_SMOOTH_TIME, value, value, 0};
}

// The window's client size in pixels; the drags arrive as fractions of it.
void PgClientPixels(float* width, float* height) {
    EventOsSize size = {0, 0};
    EventOsGetClientSize(&size);
    *width = size.width > 0 ? (float)size.width : 1.0f;
    *height = size.height > 0 ? (float)size.height : 1.0f;
}

// Pushes the projection and the view and sets the scene's perspective and a view from
// the eye at the point; PgPopView gives both back.
void PgPushView(const UiPregameScene* scene, float fov, const MathVec3& eye, const MathVec3& at) {
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    UiPregameCamPerspective(scene, fov);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    const float e[3] = {eye.x, eye.y, eye.z};
    const float t[3] = {at.x, at.y, at.z};
    GrTransformLookAt(GR_TRANSFORM_VIEW, e, t, PG_UP);
}

void PgPopView() {
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

} // namespace

uint32_t UiPregameCamMask(uint32_t mode) {
    return mode < UI_PREGAME_CAM_MODES ? s_pgModeMask[mode] : 0;
}

void UiPregameCamInit(UiPregameCamera* cam) {
    *cam = UiPregameCamera{};
    PgInitSpring(&cam->pitch, 0);
    cam->lookOffset = MathSmoothDampState2{PG_SMOOTH_TIME, -50, 75, -50, 75, 0, 0};
    PgInitSpring(&cam->distance, 100);
    PgInitSpring(&cam->fov, PG_FOV_WIDE);
    PgInitSpring(&cam->yaw, 0);
    cam->modelHeight = cam->lowHeight = cam->highHeight = PG_DEFAULT_HEIGHT;
    cam->mode = UI_PREGAME_CAM_LOGIN;
}

void UiPregameCamEyeTarget(const UiPregameCamera* cam, bool targets, MathVec3* eye, MathVec3* target) {
    const float pitch = targets ? cam->pitch.target : cam->pitch.value;
    const float yaw = targets ? cam->yaw.target : cam->yaw.value;
    const float distance = targets ? cam->distance.target : cam->distance.value;
    const float o0 = targets ? cam->lookOffset.targetX : cam->lookOffset.x;
    const float o1 = targets ? cam->lookOffset.targetY : cam->lookOffset.y;
    const MathVec3& a = cam->anchor;
    *target = MathVec3{a.x + o0 * std::sin(yaw), a.y + o0 * std::cos(yaw), a.z - o1};
    *eye = MathVec3{target->x + distance * std::cos(pitch) * std::sin(yaw),
                    target->y + distance * std::cos(pitch) * std::cos(yaw), target->z - distance * std::sin(pitch)};
}

void UiPregameCamLoginTargets(UiPregameCamera* cam) {
    cam->pitch.target = 0;
    cam->distance.target = 100;
    cam->fov.target = PG_FOV_WIDE;
    cam->lookOffset.targetX = -50;
    cam->lookOffset.targetY = 75;
}

void UiPregameCamSetMode(UiPregameScene* scene, uint32_t mode) {
    UiPregameCamera* cam = &scene->cam;
    switch (mode) {
        case UI_PREGAME_CAM_LOGIN:
            cam->pitch.target = 0;
            cam->distance.target = 100;
            cam->fov.target = PG_FOV_WIDE;
            break;
        case UI_PREGAME_CAM_CREATE:
            cam->pitch.target = PG_SELECT_PITCH;
            cam->distance.target = 120.00001f;
            cam->fov.target = PG_FOV_WIDE;
            break;
        case UI_PREGAME_CAM_CREATE_CLOSE:
            cam->pitch.target = PG_SELECT_PITCH;
            cam->distance.target = 85;
            cam->fov.target = PG_FOV_CLOSE;
            cam->yaw.target = 0;
            break;
        case UI_PREGAME_CAM_SELECT:
            // The select values only when coming from the login view; from a creation
            // view the camera keeps where that view left it.
            if (cam->mode == UI_PREGAME_CAM_LOGIN) {
                cam->pitch.target = PG_SELECT_PITCH;
                cam->distance.target = 100;
                cam->yaw.target = 0;
            }
            cam->fov.target = PG_FOV_WIDE;
            break;
        default:
            // The argument comes from the character-creation screens, our own code.
            ErrAssertFailed("mode < UI_PREGAME_CAM_MODES", __FILE__, __LINE__);
            return;
    }
    cam->mode = mode;
    UiPregameCamReframe(scene, true);
}

void UiPregameCamSelectTargets(UiPregameScene* scene) {
    UiPregameCamera* cam = &scene->cam;
    cam->fov.target = PG_FOV_WIDE;
    if (cam->mode == UI_PREGAME_CAM_LOGIN) {
        cam->pitch.target = PG_SELECT_PITCH;
        cam->distance.target = 100;
        cam->yaw.target = 0;
    }
    cam->mode = UI_PREGAME_CAM_SELECT;
    UiPregameCamReframe(scene, true);
}

void UiPregameCamZoom(UiPregameCamera* cam, float delta) {
    if (!(UiPregameCamMask(cam->mode) & UI_PREGAME_CAM_ZOOM))
        return;
    float distance = cam->distance.value + delta;
    distance = distance < PG_DISTANCE_MIN ? PG_DISTANCE_MIN : distance > PG_DISTANCE_MAX ? PG_DISTANCE_MAX : distance;
    PgJump(&cam->distance, distance);
}

void UiPregameCamMouseDown(UiPregameScene* scene, const FrameMsgMouse* msg) {
    if (!msg || UiPregameQueryUiState() == UI_STATE_STORE)
        return;
    const uint32_t held = msg->buttonState;
    // One look button at a time: the other one zooms or turns while this one is held.
    const bool middle = msg->button == 1 && !(held & 1u << 2);
    const bool right = msg->button == 2 && !(held & 1u << 1);
    if (middle || right)
        EventBeginMouseLook(msg->button);
}

void UiPregameCamDrag(UiPregameScene* scene, float dx, float dy, uint32_t held) {
    UiPregameCamera* cam = &scene->cam;
    const uint32_t mask = UiPregameCamMask(cam->mode);
    if (held & 1u << 2) {
        if (dx != 0 && (mask & UI_PREGAME_CAM_YAW))
            PgJump(&cam->yaw, PgWrapYaw(cam->yaw.value + PG_TURN_PER_PIXEL * dx));
        if (dy != 0 && (mask & UI_PREGAME_CAM_PITCH)) {
            float pitch = cam->pitch.value - PG_TURN_PER_PIXEL * dy;
            pitch = pitch < PG_PITCH_MIN ? PG_PITCH_MIN : pitch > PG_PITCH_MAX ? PG_PITCH_MAX : pitch;
            PgJump(&cam->pitch, pitch);
        }
    } else if (held & 1u << 1) {
        // The zoom takes the movement as a share of the window's height (a pixel count
        // would throw the camera from one limit to the other at the slightest move).
        float width, height;
        PgClientPixels(&width, &height);
        if (dy != 0)
            UiPregameCamZoom(cam, PG_DRAG_ZOOM * dy / height);
    }
}

void UiPregameCamWheel(UiPregameScene* scene, int32_t delta) {
    if (!delta || scene->cam.mode == UI_PREGAME_CAM_LOGIN || UiPregameQueryUiState() == UI_STATE_STORE)
        return;
    UiPregameCamZoom(&scene->cam, (-(float)delta / PG_WHEEL_NOTCH) * PG_WHEEL_ZOOM);
}

void UiPregameCamPerspective(const UiPregameScene* scene, float fov) {
    FrameSetPerspective(scene->frame, fov, PG_FAR_PLANE,
                        ParamGetFlag(PARAM_FLAG_OLDFOV) ? 0u : (uint32_t)GR_PERSPECTIVE_VERTICAL);
}

float UiPregameCamFrameOffset(uint32_t mode, float span, float height, float highHeight) {
    if (mode == UI_PREGAME_CAM_CREATE) {
        const float r = highHeight;
        return r > 0.8f * span ? r - 0.4f * span : 0.5f * r;
    }
    const float r = height;
    return r > span ? r - 0.5f * span : 0.5f * r;
}

void UiPregameCamReframe(UiPregameScene* scene, bool pollComposites) {
    UiPregameCamera* cam = &scene->cam;
    if (cam->mode == UI_PREGAME_CAM_LOGIN) {
        cam->lookOffset.targetX = -50;
        cam->lookOffset.targetY = 75;
        return;
    }
    cam->lookOffset.targetX = 0;
    cam->lookOffset.targetY = 35;
    MathVec3 eye, target;
    UiPregameCamEyeTarget(cam, true, &eye, &target);

    // The view's vertical extent at the character's distance, in world units.
    PgPushView(scene, cam->fov.target, eye, MathVec3{cam->anchor.x, cam->anchor.y, target.z});
    float p1[3], p2[3];
    GrTransformScreenToWorld(p1, 0, -1, 0);
    GrTransformScreenToWorld(p2, 0, 1, 0);
    PgPopView();
    MathVec3 d1 = {p1[0] - eye.x, p1[1] - eye.y, p1[2] - eye.z};
    MathVec3 d2 = {p2[0] - eye.x, p2[1] - eye.y, p2[2] - eye.z};
    MathNormalize(&d1);
    MathNormalize(&d2);
    const float hx = p1[0] - cam->anchor.x, hy = p1[1] - cam->anchor.y;
    const float h = std::sqrt(hx * hx + hy * hy);
    const float span = (p1[2] + h * d1.z) - (p2[2] + h * d2.z);

    const int32_t watched = UiPregameWatchedSlot(scene);
    if (watched >= 0 && scene->charSlots[(unsigned)watched].model) {
        if (pollComposites)
            CompositePollPending();
        float height = 0, low = 0, high = 0;
        if (UiPregameGetSeams()->modelMeasure(scene->charSlots[(unsigned)watched].model, &height, &low, &high)) {
            if (low == 0 && high == 0)
                height = low = high = PG_DEFAULT_HEIGHT;
            cam->modelHeight = height;
            cam->lowHeight = low;
            cam->highHeight = high;
        }
    }
    cam->lookOffset.targetX = 0;
    cam->lookOffset.targetY = UiPregameCamFrameOffset(cam->mode, span, cam->modelHeight, cam->highHeight);
}

UiPregameScreenSpan UiPregameCamScreenSpan(UiPregameScene* scene) {
    const UiPregameCamera* cam = &scene->cam;
    if (cam->lowHeight == 0 && cam->highHeight == 0)
        return UiPregameScreenSpan{0, 0};
    MathVec3 eye, target;
    UiPregameCamEyeTarget(cam, true, &eye, &target);
    PgPushView(scene, cam->fov.target, eye, target);
    const MathVec3& a = cam->anchor;
    float points[6] = {a.x, a.y, a.z - cam->lowHeight, a.x, a.y, a.z - cam->highHeight};
    GrTransformPoints(GR_TRANSFORM_VIEW, 0, 2, points);
    float projected[8] = {points[0], points[1], points[2], 1, points[3], points[4], points[5], 1};
    GrTransformProjectPoints(2, projected);
    PgPopView();
    const float low = projected[3] != 0 ? projected[1] / projected[3] : 0;
    const float high = projected[7] != 0 ? projected[5] / projected[7] : 0;
    return low <= high ? UiPregameScreenSpan{low, high} : UiPregameScreenSpan{high, low};
}

void UiPregameCamUpdate(UiPregameCamera* cam, float seconds) {
    if (cam->mode == UI_PREGAME_CAM_LOGIN && !s_pgDriftHeld) {
        float yaw = cam->yaw.value + PG_LOGIN_DRIFT * seconds;
        if (yaw > PG_PI)
            yaw -= 2 * PG_PI;
        PgJump(&cam->yaw, yaw);
    }
    MathSmoothDamp(&cam->pitch, seconds);
    MathSmoothDamp2(&cam->lookOffset, seconds);
    MathSmoothDamp(&cam->distance, seconds);
    MathSmoothDamp(&cam->fov, seconds);
    MathSmoothDamp(&cam->yaw, seconds);
}

void UiPregameHoldLoginDriftForTests(bool held) {
    s_pgDriftHeld = held;
}

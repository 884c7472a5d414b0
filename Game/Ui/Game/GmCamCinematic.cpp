// GmCamCinematic: the camera while a cinematic plays: it copies the camera the cinematic
// module reports, cutting to it or swinging round its target, and hands the view back when
// the cinematic ends.
//
// Guarantees: a cinematic that is no longer running (ended by a map change, which tells
// the interface nothing) ends the cinematic mode without asking the module for a camera;
// a field of view of 0 from the server's script keeps the previous one.
#include "Game/Ui/Game/GmCamLocal.h"

#include <algorithm>
#include <cmath>

#include "Base/Rtl/Log.h"

namespace {

constexpr float kCamPi = 3.1415927f;
constexpr float kCamTwoPi = 6.2831855f;
constexpr float kCamJumpSq = 250000.0f; // a goal that moved 500 units is taken at once
constexpr uint32_t kCineEnded = 0x1;
constexpr uint32_t kCineBlend = 0x2;

struct Spherical {
    float radius, heading, elevation;
};

Spherical AroundCentre(const float point[3], const float centre[3]) {
    const float d[3] = {point[0] - centre[0], point[1] - centre[1], point[2] - centre[2]};
    Spherical s;
    s.radius = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    s.heading = atan2f(d[1], d[0]);
    // A point on the centre has no elevation (and asin of 0 / 0 would be NaN).
    s.elevation = s.radius > 0.0f ? asinf(std::max(-1.0f, std::min(d[2] / s.radius, 1.0f))) : 0.0f;
    return s;
}

class CGmCamCinematic : public CGmCamController {
public:
    bool Update(GmCamRig* rig, float dt, uint32_t) override {
        const GmCamScene& scene = GmCamGetScene();
        if (!scene.cinematicRunning()) {
            // Deletes this controller: nothing of it may be touched afterwards.
            GmCamSetRequest(GM_CAM_MODE_CINEMATIC, 0);
            return true;
        }
        float eye[3], target[3], fov = 0.0f;
        uint32_t flags = 0;
        scene.cinematicCamera(dt, eye, target, &fov, &flags);
        const bool fovValid = fov != 0.0f;
        if (!fovValid)
            LogMsgAnsi(LOG_ERROR, "GmCam: the cinematic camera has a field of view of 0; the previous one is kept");
        const float opposite[3] = {2.0f * target[0] - eye[0], 2.0f * target[1] - eye[1], eye[2]};
        if (!(flags & kCineBlend)) {
            for (int i = 0; i < 3; ++i) {
                rig->eye.current[i] = rig->eye.goal[i] = eye[i];
                rig->opposite.current[i] = rig->opposite.goal[i] = opposite[i];
                rig->target.current[i] = rig->target.goal[i] = target[i];
            }
            if (fovValid)
                rig->fov.current = rig->fov.goal = fov;
        } else {
            GmCamSmoothOrbit(&rig->eye, dt, eye, target);
            GmCamSmoothOrbit(&rig->opposite, dt, opposite, target);
            GmCamSmoothPointSet(&rig->target, dt, HUGE_VALF, 10.0f, target, true);
            if (fovValid)
                GmCamSmoothFovSet(&rig->fov, dt, fov);
        }
        if (flags & kCineEnded)
            GmCamSetRequest(GM_CAM_MODE_CINEMATIC, 0); // deletes this controller
        return true;
    }
};

} // namespace

CGmCamController* GmCamCreateCinematic(GmCamRig*) {
    return new CGmCamCinematic();
}

void GmCamSmoothOrbit(GmCamSmoothPoint* smoother, float dt, const float goal[3], const float centre[3]) {
    float jumpSq = 0.0f;
    for (int i = 0; i < 3; ++i)
        jumpSq += (goal[i] - smoother->goal[i]) * (goal[i] - smoother->goal[i]);
    for (int i = 0; i < 3; ++i)
        smoother->goal[i] = goal[i];
    // An unset smoother (its goal infinite) compares as a jump too.
    if (!(jumpSq < kCamJumpSq)) {
        for (int i = 0; i < 3; ++i)
            smoother->current[i] = goal[i];
        return;
    }
    const Spherical from = AroundCentre(smoother->current, centre), to = AroundCentre(goal, centre);
    const float t = std::max(0.0f, std::min(10.0f * dt, 1.0f));
    float goalHeading = to.heading;
    if (goalHeading - from.heading > kCamPi)
        goalHeading -= kCamTwoPi;
    else if (from.heading - goalHeading > kCamPi)
        goalHeading += kCamTwoPi;
    const float radius = from.radius + (to.radius - from.radius) * t;
    const float heading = from.heading + (goalHeading - from.heading) * t;
    const float elevation = from.elevation + (to.elevation - from.elevation) * t;
    smoother->current[0] = centre[0] + radius * cosf(heading) * cosf(elevation);
    smoother->current[1] = centre[1] + radius * sinf(heading) * cosf(elevation);
    smoother->current[2] = centre[2] + radius * sinf(elevation);
}

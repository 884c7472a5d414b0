// GmCam: the camera rig's smoothing, input and per-frame solve, with the terrain and
// obstruction avoidance that keeps the eye out of the ground (see GmApi.h).
#include "Game/Ui/Game/GmApi.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Terrain/Terrain.h"

namespace {

// Input calls set goal values on a rig, and the live ones too when a change must show at once; the
// per-frame update then eases the live values toward their goals. From these it places a focus, an
// eye and the eye's mirror point, raises the pitch over the ground profile, corrects the points
// for ground and obstacles, and smooths them. Map access goes through one replaceable function
// table shared by all rigs. HUGE_VALF marks a value as unset, so a reset must be followed by an
// update before the yaw or the points are used. World z grows downward: a smaller z is higher.
constexpr float kCamPi = 3.1415927f;
constexpr float kCamTwoPi = 6.2831855f;
constexpr float kCamSnapSq = 250000.0f;        // a goal jump of 500 units snaps
constexpr float kCamPitchLimit = 0.9424779f;   // 54 degrees
constexpr float kCamLookStep = -0.0013962634f; // 0.08 degrees a unit of mouse look
constexpr float kCamZoomNotch = 93.75f;
constexpr float kCamFloorZ = -20.0f;
constexpr float kCamGroundMargin = 40.0f; // the profile's margin at the full distance
constexpr float kCamProfileNear = 25.0f;  // profile points nearer the focus are ignored
constexpr float kCamAltitudeGap = 100.0f;
constexpr float kCamObstructMinDistance = 55.0f;
constexpr float kCamEyeRadius = 50.0f;
constexpr float kCamCell = 96.0f;
constexpr float kCamDrop = 10000.0f;

const GmCamRigQueries kCamFacade = {
    MapQueryTerrainLine, MapGetTerrainVertexRect, MapGetTerrainHeightCursor, MapGetAltitude,
    MapGetRect,          MapQueryLineOfSight};
GmCamRigQueries s_camQueries = kCamFacade;

// Used for blend weights: a long frame, such as rate 10 with dt 0.25, gives 2.5, and the cap at 1
// makes it land on the goal instead of overshooting.
float CamClamp01(float v) {
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

float CamDot(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

float CamDot(const MathVec3& a, const MathVec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

MathVec3 CamVec(const float p[3]) {
    return {p[0], p[1], p[2]};
}

float CamDistSq(const MathVec3& a, const MathVec3& b) {
    MathVec3 d;
    MathVec3Sub(&d, a, b);
    return CamDot(d, d);
}

// A short profile is logged once per map (the map's rectangle tells maps apart), not
// every frame.
void LogShortProfile(unsigned count) {
    // NAN bytes match no real rectangle, so the first short profile gets logged.
    static float s_loggedRect[4] = {NAN, NAN, NAN, NAN};
    float rect[4];
    s_camQueries.rect(rect);
    if (memcmp(rect, s_loggedRect, sizeof(rect)) == 0)
        return;
    // Only the latest rectangle is kept, so going to another map and back can log the first one
    // again.
    memcpy(s_loggedRect, rect, sizeof(rect));
    LogMsgAnsi(LOG_ERROR, "GmCam: terrain profile of %u points; the camera keeps its pitch", count);
}

// The minimum is applied last, so it wins if the two limits ever cross.
void ClampGoalDistance(GmCamRig* rig) {
    rig->goalDistance = std::max(rig->goalDistanceMin, std::min(rig->goalDistance, rig->goalDistanceMax));
}

} // namespace

// The table is copied, so the caller's struct need not outlive the call; null brings back the map
// functions.
void GmCamRigSetQueries(const GmCamRigQueries* queries) {
    s_camQueries = queries ? *queries : kCamFacade;
}

// ---- smoothers and angles ---------------------------------------------------------------------

void GmCamSmoothPointSet(GmCamSmoothPoint* point, float dt, float maxSpeed, float rate, const float goal[3],
                         bool snap) {
    // The jump is measured from the previous goal, not from the current position, so a point that
    // merely lags is still smoothed. After a reset the old goal is infinite, which makes the first
    // call snap.
    if (snap && CamDistSq(CamVec(goal), CamVec(point->goal)) >= kCamSnapSq) {
        for (int i = 0; i < 3; ++i)
            point->current[i] = point->goal[i] = goal[i];
        return;
    }
    const float t = CamClamp01(rate * dt);
    float step[3];
    for (int i = 0; i < 3; ++i) {
        point->goal[i] = goal[i];
        step[i] = (goal[i] - point->current[i]) * t;
    }
    // The cap shortens the whole step vector and so keeps its direction. A maxSpeed of HUGE_VALF
    // turns the cap off.
    const float len = sqrtf(CamDot(step, step)), limit = maxSpeed * dt;
    if (len > limit) {
        const float k = limit / len;
        for (int i = 0; i < 3; ++i)
            step[i] *= k;
    }
    for (int i = 0; i < 3; ++i)
        point->current[i] += step[i];
}

void GmCamSmoothFovSet(GmCamSmoothFov* fov, float dt, float goal) {
    fov->goal = goal;
    fov->current += CamClamp01(10.0f * dt) * (fov->goal - fov->current);
}

float GmCamAngleWrap(float angle) {
    // Within three half turns a single correction below is enough; beyond that fmodf first brings
    // the angle under one full turn. 10.0 becomes 3.717, then -2.566.
    if (angle > 9.424778f || angle < -9.424778f)
        angle = fmodf(angle, kCamTwoPi);
    if (angle > kCamPi)
        angle -= kCamTwoPi;
    else if (angle < -kCamPi)
        angle += kCamTwoPi;
    return angle;
}

// Moves along the shorter arc by shifting one end a full turn. From 3.0 to -3.0 the goal becomes
// 3.283, so the yaw moves up by at most 0.283 instead of back by 6. The result may lie beyond pi;
// the next call wraps it.
float GmCamAngleApproach(float current, float goal, float tension, float dt, float* step) {
    const float t = CamClamp01(tension * dt);
    current = GmCamAngleWrap(current);
    goal = GmCamAngleWrap(goal);
    if (goal - current > kCamPi)
        current += kCamTwoPi;
    else if (current - goal > kCamPi)
        goal += kCamTwoPi;
    const float result = current + (goal - current) * t;
    // Measured from the shifted current, so it is the signed turn actually made, without a jump of
    // a full turn.
    if (step)
        *step = result - current;
    return result;
}

float GmCamValueApproach(float current, float goal, float tension, float dt) {
    return current + (goal - current) * CamClamp01(tension * dt);
}

// ---- input ------------------------------------------------------------------------------------

void GmCamRigUnwrapYaw(GmCamRig* rig) {
    // An unset yaw must stay HUGE_VALF so that the update can recognise it and copy the goal.
    if (rig->yaw == HUGE_VALF)
        return;
    if (rig->yaw - rig->goalYaw > kCamPi)
        rig->yaw -= kCamTwoPi;
    else if (rig->goalYaw - rig->yaw > kCamPi)
        rig->yaw += kCamTwoPi;
}

// Corrects by one turn only, so delta must stay within a full turn for the goal to remain between
// -pi and pi.
void GmCamRigRotateYaw(GmCamRig* rig, float delta, bool immediate) {
    float yaw = rig->goalYaw + delta;
    if (yaw > kCamPi)
        yaw -= kCamTwoPi;
    else if (yaw < -kCamPi)
        yaw += kCamTwoPi;
    rig->goalYaw = yaw;
    if (rig->flags & GM_CAM_FLAG_PERSIST)
        rig->m_persistentAngle = rig->goalYaw;
    if (immediate)
        rig->yaw = rig->goalYaw;
    else
        GmCamRigUnwrapYaw(rig);
}

void GmCamRigRotatePitch(GmCamRig* rig, float delta, bool immediate) {
    // Leaving the curve mode is what keeps this pitch: in that mode the update recomputes
    // goalPitch from the distance each frame.
    rig->pitchKind = GM_CAM_PITCH_FREE;
    rig->goalPitch = std::max(-kCamPitchLimit, std::min(rig->goalPitch + delta, kCamPitchLimit));
    if (immediate)
        rig->pitch = rig->goalPitch;
}

// Only the goal is turned; the live yaw is moved to the nearest equivalent angle and follows
// during later updates.
void GmCamRigFaceDirection(GmCamRig* rig, const float direction[2]) {
    rig->goalYaw = atan2f(direction[1], direction[0]);
    if (rig->flags & GM_CAM_FLAG_PERSIST)
        rig->m_persistentAngle = rig->goalYaw;
    GmCamRigUnwrapYaw(rig);
}

void GmCamRigZoomBy(GmCamRig* rig, float delta, bool immediate) {
    rig->goalDistance += delta;
    ClampGoalDistance(rig);
    if (rig->flags & GM_CAM_FLAG_PERSIST)
        rig->persistentDistance = rig->goalDistance;
    if (immediate)
        rig->distance = rig->goalDistance;
}

// Maps distance to pitch along a power curve that changes fast near the character and slowly far
// out. With curveNear 100 and curveFar 1000, distance 400 gives (7.37 - 1) / (10.82 - 1), so 65%
// of the pitch change is done after a third of the way.
float GmCamRigPitchForDistance(const GmCamRig* rig, float distance) {
    // Below the near end the base is negative and its power undefined: the near pitch,
    // as for every base up to 1.
    const float base = distance + 1.0f - rig->curveNear;
    if (base <= 1.0f)
        return rig->nearPitch;
    const float a = powf(base, 0.35f);
    const float f = powf(rig->curveFar + 1.0f - rig->curveNear, 0.35f);
    // This also covers curveFar equal to curveNear, where f is 1 and the division below would be
    // by zero.
    if (a >= f)
        return rig->farPitch;
    return rig->nearPitch + (rig->farPitch - rig->nearPitch) * (a - 1.0f) / (f - 1.0f);
}

// goalYaw, pitch and distance are kept, so the next update takes the yaw from the old goal unless
// that is unset too.
void GmCamRigReset(GmCamRig* rig, float defaultFov) {
    rig->flags &= ~GM_CAM_FLAG_FREE_LOOK;
    rig->yaw = HUGE_VALF;
    rig->m_persistentAngle = HUGE_VALF;
    rig->tension = 6.0f;
    rig->timers[GM_CAM_TIMER_RESET] = 0.0f;
    rig->goalHeight = 0.0f;
    rig->fov.current = rig->fov.goal = defaultFov;
    for (GmCamSmoothPoint* point : {&rig->eye, &rig->opposite, &rig->target})
        for (int i = 0; i < 3; ++i)
            point->current[i] = point->goal[i] = HUGE_VALF;
}

void GmCamRigRotate(GmCamRig* rig, uint32_t kind, const float v[2], float sensitivity) {
    // Look wins when both bits are set. Ten units at sensitivity 1 turn the camera by -0.014
    // radians, or 0.8 degrees.
    if (kind & GM_CAM_ROTATE_LOOK) {
        if (v[0] != 0.0f)
            GmCamRigRotateYaw(rig, v[0] * kCamLookStep * sensitivity, true);
        if (v[1] != 0.0f)
            GmCamRigRotatePitch(rig, v[1] * kCamLookStep * sensitivity, true);
    } else if (kind & GM_CAM_ROTATE_TILT) {
        if (v[1] == 0.0f)
            return;
        // Zooming out slows down near the character so a tilt does not fly the camera off.
        const float m = v[1] <= 0.0f ? 1.0f : std::max(0.2f, std::min(1.0f, (rig->goalDistance - 25.0f) / 375.0f));
        // A positive v[1] shortens the distance, scaled by m; a negative one lengthens it at full
        // speed. At goalDistance 175, m is 150 / 375 = 0.4, so v[1] of 0.1 moves the camera 30
        // units closer.
        GmCamRigZoomBy(rig, -v[1] * 750.0f * m, true);
        rig->timers[GM_CAM_TIMER_ZOOM] = 0.0f;
    }
}

// Positive notches move closer, two of them by 187.5 units. The live distance is set too, so wheel
// zoom is not eased.
void GmCamRigZoom(GmCamRig* rig, float notches) {
    if (notches == 0.0f)
        return;
    rig->goalDistance -= notches * kCamZoomNotch;
    ClampGoalDistance(rig);
    if (rig->flags & GM_CAM_FLAG_PERSIST)
        rig->persistentDistance = rig->goalDistance;
    rig->distance = rig->goalDistance;
    rig->timers[GM_CAM_TIMER_ZOOM] = 0.0f;
}

// ---- terrain ----------------------------------------------------------------------------------

float GmCamRigProfilePitch(GmCamRig* rig, const float direction[2], float pitch, float distance, const float focus[3]) {
    if ((direction[0] == 0.0f && direction[1] == 0.0f) || (rig->flags & GM_CAM_FLAG_NO_TERRAIN))
        return pitch;
    // The slope is z over horizontal distance. As z grows downward, a positive pitch gives a
    // negative slope, and lowering the slope raises the eye.
    const float s = -tanf(pitch);
    const float slope = GmCamRigProfileSlope(rig, direction, s, distance, focus);
    // An unchanged slope returns the given pitch itself, so no rounding from tanf and atanf creeps
    // in when the ground does not matter.
    return slope != s ? -atanf(slope) : pitch;
}

// Walks the ground from the focus toward the eye's side and returns a slope that clears it for an
// eye at distance d. First it lowers s over the points within reach, then it handles the segment
// where the profile leaves the circle of radius d around the focus.
float GmCamRigProfileSlope(GmCamRig* rig, const float direction[2], float s, float d, const float focus[3]) {
    if (d == 0.0f)
        return s;
    TArray<MathVec3>& list = rig->m_lineList;
    list.m_count = 0; // kept allocated: the profile is asked every frame
    const MathVec2 from = {focus[0], focus[1]};
    // The line runs against direction because the eye sits behind the focus.
    const MathVec2 to = {focus[0] - direction[0] * d, focus[1] - direction[1] * d};
    s_camQueries.terrainLine(from, to, &list);
    const unsigned count = list.Count();
    if (count < 2) {
        // Off the map's terrain the profile can come back short: keep the pitch.
        LogShortProfile(count);
        return s;
    }
    MathVec3* p = list.Data();
    for (unsigned i = 0; i < count; ++i) {
        const float dx = p[i].x - focus[0], dy = p[i].y - focus[1];
        const float x = sqrtf(dx * dx + dy * dy);
        // Heights become relative to the focus, and the ground is raised by a margin that grows
        // with distance. With d 400, a point 200 away at z -100 and focus z -50 becomes -100 - 20
        // + 50 = -70, a slope of -0.35 or about 19 degrees of pitch.
        p[i].z = p[i].z - kCamGroundMargin * x / d - focus[2];
        p[i].x = x;
        p[i].y = 0.0f;
    }
    unsigned stop = 0;
    for (unsigned i = 1; i < count; ++i) {
        // Takes the higher of the sight line and the ground here; once that is d or more from the
        // focus, later points lie beyond the eye and must not tilt it.
        const float m = std::min(s * p[i].x, p[i].z);
        if (m * m + p[i].x * p[i].x >= d * d) {
            stop = i;
            break;
        }
        // Close to the focus x nears zero, so small bumps would give extreme slopes.
        if (p[i].x >= kCamProfileNear)
            s = std::min(s, p[i].z / p[i].x);
    }
    if (!stop)
        return s;
    const MathVec3* prev = &p[stop - 1];
    unsigned at = stop;
    // Points sharing the previous x are skipped, since the segment slope k divides by the
    // difference in x.
    while (at < count && p[at].x == prev->x)
        ++at;
    if (at == count || !(p[at].x > prev->x))
        return s;
    const MathVec3* curr = &p[at];
    const float x0 = prev->x, z0 = prev->z, x1 = curr->x, z1 = curr->z;
    // The sight line is already at or above the ground at the segment's end, so s stands.
    if (x1 * s <= z1)
        return s;
    const float k = (z1 - z0) / (x1 - x0), b = z1 - x1 * k;
    // This is where the sight line meets the segment's line. If that is d or farther from the
    // focus, the eye sits before the ground and s stands.
    const float cross = s == k ? x1 : b / (s - k);
    if (cross * cross + (s * cross) * (s * cross) >= d * d)
        return s;
    const float twoKb = 2.0f * k * b;
    const float disc = twoKb * twoKb - 4.0f * (1.0f + k * k) * (b * b - d * d);
    if (disc < 0.0f)
        return s;
    // Takes the outer point where the line z = kx + b meets the circle of radius d, so the eye
    // rests on the raised ground. With k -1, b 50 and d 100, x is 91.1 and z is -41.1, giving a
    // slope of -0.45.
    const float x = (sqrtf(disc) - twoKb) / (2.0f * (1.0f + k * k));
    return (x * k + b) / x;
}

// Finds how far a sphere travels along dir before touching the triangle: the face first, then the
// rim. dir must have unit length, as the rim equation relies on it. On false, distance is left
// unwritten.
bool GmCamSweepSphereTriangle(const float centre[3], float r, const float dir[3], float maxDistance, const float a[3],
                              const float b[3], const float c[3], float* distance) {
    const MathVec3 S = CamVec(centre), u = CamVec(dir), A = CamVec(a), B = CamVec(b), C = CamVec(c);
    MathVec3 cb, ab, n;
    MathVec3Sub(&cb, C, B);
    MathVec3Sub(&ab, A, B);
    MathVec3Cross(&n, cb, ab);
    const float len = sqrtf(CamDot(n, n));
    if (len == 0.0f)
        return false;
    n = {n.x / len, n.y / len, n.z / len};
    const float offset = -CamDot(n, A);
    // The test is one-sided: a sphere that starts behind the plane or already cuts it gives no
    // hit, so the corner order matters.
    if (CamDot(n, S) + offset < r)
        return false;
    // p0 is the point of the sphere nearest the plane, the one that touches a face first.
    const MathVec3 p0 = {S.x - n.x * r, S.y - n.y * r, S.z - n.z * r};
    const float h = CamDot(n, p0) + offset, w = CamDot(n, u);
    // Rejects motion away from the plane and a plane out of reach, before the division by w.
    if (!(h / maxDistance <= -w))
        return false;
    float t = -h / w;
    const MathVec3 p = {p0.x + u.x * t, p0.y + u.y * t, p0.z + u.z * t};
    // Barycentric coordinates of p in (a, b, c).
    MathVec3 e0, e1, ep;
    MathVec3Sub(&e0, B, A);
    MathVec3Sub(&e1, C, A);
    MathVec3Sub(&ep, p, A);
    const float d00 = CamDot(e0, e0), d01 = CamDot(e0, e1), d11 = CamDot(e1, e1), d20 = CamDot(ep, e0),
                d21 = CamDot(ep, e1);
    const float den = d00 * d11 - d01 * d01;
    const float bu = (d11 * d20 - d01 * d21) / den, bv = (d00 * d21 - d01 * d20) / den;
    if (!(bu >= 0.0f && bv >= 0.0f && bu + bv <= 1.0f)) {
        // The plane is met outside the triangle: the sphere can only touch its rim, first
        // at the rim point nearest the plane contact.
        MathVec3 best, q;
        MathClosestOnSegment(&best, p, A, B);
        float bestSq = CamDistSq(p, best);
        const MathVec3* ends[2][2] = {{&B, &C}, {&C, &A}};
        for (auto& e : ends) {
            MathClosestOnSegment(&q, p, *e[0], *e[1]);
            const float dq = CamDistSq(p, q);
            if (dq < bestSq) {
                bestSq = dq;
                best = q;
            }
        }
        MathVec3 sq;
        MathVec3Sub(&sq, S, best);
        // Solves t * t + 2 * bb * t + cc = 0 for the centre coming within r of the rim point.
        // Starting 100 straight above it with r 50, bb is -100 and cc 7500, so t is 100 - 50 = 50.
        const float bb = CamDot(u, sq), cc = CamDot(sq, sq) - r * r;
        // No hit if the sphere is outside the rim point and moving away, or if its path misses it.
        if ((cc > 0.0f && bb > 0.0f) || bb * bb - cc < 0.0f)
            return false;
        t = -bb - sqrtf(bb * bb - cc);
    }
    if (t >= maxDistance)
        return false;
    *distance = t;
    return true;
}

void GmCamRigRaiseOverTerrain(const float eye[3], float r, float out[3]) {
    memcpy(out, eye, 3 * sizeof(float));
    float rect[4]; // left, bottom, right, top
    s_camQueries.rect(rect);
    // Outside the map or on its border the eye is returned unchanged.
    if (!(rect[0] < eye[0] && eye[0] < rect[2] && rect[1] < eye[1] && eye[1] < rect[3]))
        return;
    uint32_t grid[4];
    s_camQueries.vertexRect(grid);
    const float left = rect[0], top = rect[3];
    // Columns count from the left, rows from the top. An eye 300 from the left with r 50 spans 250
    // / 96 to 350 / 96, so vertex columns 2 to 4, which is two cells.
    int64_t c0 = (int64_t)floorf(std::max(0.0f, eye[0] - left - r) / kCamCell);
    int64_t c1 = (int64_t)ceilf(std::max(0.0f, eye[0] - left + r) / kCamCell);
    int64_t r0 = (int64_t)floorf(std::max(0.0f, top - eye[1] - r) / kCamCell);
    int64_t r1 = (int64_t)ceilf(std::max(0.0f, top - eye[1] + r) / kCamCell);
    c0 = std::max<int64_t>(c0, grid[0]);
    r0 = std::max<int64_t>(r0, grid[1]);
    c1 = std::min<int64_t>(c1, (int64_t)grid[2] - 1);
    r1 = std::min<int64_t>(r1, (int64_t)grid[3] - 1);
    if (c0 >= c1 || r0 >= r1)
        return;
    // Vertex heights of the cells, row by row.
    const uint32_t vertices[4] = {(uint32_t)c0, (uint32_t)r0, (uint32_t)c1 + 1, (uint32_t)r1 + 1};
    const unsigned w = vertices[2] - vertices[0], h = vertices[3] - vertices[1];
    // Static so that the buffer's memory is reused between calls.
    static std::vector<float> s_heights;
    s_heights.resize((size_t)w * h);
    BlockGridCursor<float> cursor;
    s_camQueries.heightCursor(&cursor, vertices);
    if (!cursor.cell)
        return;
    for (unsigned i = 0; i < w * h; ++i) {
        s_heights[i] = *cursor.cell;
        // The cursor is not stepped past the last vertex of the requested rectangle.
        if (i + 1 < w * h)
            TrnGridCursorNext(&cursor);
    }
    // The sphere drops from 10000 above the eye and at most down to it, so the eye can rise but
    // never sink. With the eye at -100 over flat ground at -80 and r 50, contact comes after 9970,
    // and the eye moves to -130.
    const float start[3] = {eye[0], eye[1], eye[2] - kCamDrop};
    const float down[3] = {0.0f, 0.0f, 1.0f};
    float best = HUGE_VALF;
    for (unsigned j = 0; j + 1 < h; ++j)
        for (unsigned i = 0; i + 1 < w; ++i) {
            const float x = left + kCamCell * (float)(c0 + i), y = top - kCamCell * (float)(r0 + j);
            const float A[3] = {x, y, s_heights[j * w + i]};
            const float B[3] = {x + kCamCell, y, s_heights[j * w + i + 1]};
            const float C[3] = {x, y - kCamCell, s_heights[(j + 1) * w + i]};
            const float D[3] = {x + kCamCell, y - kCamCell, s_heights[(j + 1) * w + i + 1]};
            float t;
            // Both triangles list their corners so that the normal points up, toward the falling
            // sphere; reversed, the sweep would reject them.
            if (GmCamSweepSphereTriangle(start, r, down, kCamDrop, A, B, C, &t))
                best = std::min(best, t);
            if (GmCamSweepSphereTriangle(start, r, down, kCamDrop, C, B, D, &t))
                best = std::min(best, t);
        }
    if (best != HUGE_VALF)
        out[2] = start[2] + best;
}

// ---- the solve --------------------------------------------------------------------------------

void GmCamRigUpdate(GmCamRig* rig, float dt, float tension, const float focusIn[3], const float facing[2], float fov) {
    // 1. Unset values.
    if (rig->goalYaw == HUGE_VALF)
        rig->goalYaw = atan2f(facing[1], facing[0]);
    // The goal is settled before this, because the yaw and the persistent angle copy it.
    if (rig->yaw == HUGE_VALF)
        rig->yaw = rig->goalYaw;
    if (rig->m_persistentAngle == HUGE_VALF)
        rig->m_persistentAngle = rig->goalYaw;

    // 2. Tension: the default eases back, anything else takes over at once.
    if (tension == 6.0f)
        rig->tension += (6.0f - rig->tension) * CamClamp01(dt);
    else
        rig->tension = tension;
    // Another tension applies in the same frame. When 6 returns after 12, a frame of 0.1 brings it
    // only to 11.4.
    const float k = rig->tension;

    // 3. Smoothing.
    if (rig->pitchKind == GM_CAM_PITCH_CURVE || rig->pitchKind == GM_CAM_PITCH_FREE) {
        if (rig->pitchKind == GM_CAM_PITCH_CURVE) {
            // The goal must be inside its limits before the curve turns it into a pitch.
            ClampGoalDistance(rig);
            rig->goalPitch = GmCamRigPitchForDistance(rig, rig->goalDistance);
        }
        rig->yaw = GmCamAngleApproach(rig->yaw, rig->goalYaw, k, dt, nullptr);
        rig->pitch = GmCamValueApproach(rig->pitch, rig->goalPitch, k, dt);
        rig->distance = GmCamValueApproach(rig->distance, rig->goalDistance, k, dt);
        rig->height = GmCamValueApproach(rig->height, rig->goalHeight, k, dt);
        if (rig->pitchKind == GM_CAM_PITCH_FREE && rig->pitch < 0.0f) {
            // An eye below the focus sinks at most 60 units under it.
            float c = cosf(rig->pitch + 1.5707964f);
            // c equals minus the sine of the pitch; the floor keeps the division finite near
            // level.
            if (c < 0.001f)
                c = 0.001f;
            // At pitch -0.5, c is 0.479 and the distance is held to 125, unless goalDistanceMin is
            // larger.
            rig->distance = std::max(rig->goalDistanceMin, std::min(rig->distance, 60.0f / c));
        }
    }

    // 4. Focus.
    float focus[3] = {focusIn[0], focusIn[1], focusIn[2] + rig->height};
    focus[2] = std::min(focus[2], kCamFloorZ);

    // 5. Pitches toward the eye and toward the opposite point.
    const float c = cosf(rig->yaw), s = sinf(rig->yaw), d = rig->distance;
    // The two sides get separate pitches, since the ground behind and ahead of the focus can
    // differ.
    float p = rig->pitch, q = rig->pitch;
    if (!(rig->flags & (GM_CAM_FLAG_ALTITUDE | GM_CAM_FLAG_NO_TERRAIN))) {
        const float toward[2] = {c, s}, away[2] = {-c, -s};
        p = GmCamRigProfilePitch(rig, toward, rig->pitch, d, focus);
        q = GmCamRigProfilePitch(rig, away, rig->pitch, d, focus);
    }

    // 6. Eye and its horizontal mirror through the focus.
    float eye[3] = {focus[0] - c * cosf(p) * d, focus[1] - s * cosf(p) * d, focus[2] - sinf(p) * d};
    float opposite[3] = {focus[0] + c * cosf(q) * d, focus[1] + s * cosf(q) * d, focus[2] - sinf(q) * d};

    // 7. Ground and obstruction.
    if ((rig->flags & GM_CAM_FLAG_ALTITUDE) && !(rig->flags & GM_CAM_FLAG_NO_TERRAIN)) {
        for (float* point : {eye, opposite}) {
            const MapPoint at = {point[0], point[1], 0, 0};
            // min picks the higher position, which keeps the point at least 100 above the ground.
            point[2] = std::min(point[2], s_camQueries.altitude(at, 0.0f) - kCamAltitudeGap);
        }
    }
    float lift = 0.0f;
    if (eye[2] > kCamFloorZ)
        lift = kCamFloorZ - eye[2];
    // The larger correction wins: eye z 10 asks for -30 and opposite z 0 for -20, so lift is -30.
    // Moving all three points by it keeps the view direction.
    if (opposite[2] > kCamFloorZ)
        lift = std::min(lift, kCamFloorZ - opposite[2]);
    if (lift != 0.0f) {
        eye[2] += lift;
        opposite[2] += lift;
        focus[2] += lift;
    }
    if (!(rig->flags & GM_CAM_FLAG_NO_OBSTRUCTION) && rig->distance > kCamObstructMinDistance) {
        float fraction = 1.0f;
        if (s_camQueries.lineOfSight(focus, eye, 4, &fraction, 0.0f))
            for (int i = 0; i < 3; ++i)
                eye[i] = focus[i] + (eye[i] - focus[i]) * fraction;
        float raised[3];
        // Runs after the eye was pulled in, because it then stands over different ground. The
        // result goes to its own buffer, as the function copies eye into out with memcpy.
        GmCamRigRaiseOverTerrain(eye, kCamEyeRadius, raised);
        memcpy(eye, raised, sizeof(eye));
    }

    // 8. Smoothed results.
    GmCamSmoothPointSet(&rig->eye, dt, HUGE_VALF, 10.0f, eye, true);
    // Only the rate of 10 limits these points, not a speed; a goal jump of 500 units or more is
    // taken at once.
    GmCamSmoothPointSet(&rig->opposite, dt, HUGE_VALF, 10.0f, opposite, true);
    GmCamSmoothPointSet(&rig->target, dt, HUGE_VALF, 10.0f, focus, true);

    // 9, 10.
    GmCamSmoothFovSet(&rig->fov, dt, fov);
    // Each timer holds the time since it was last set to zero, as zooming does for its own.
    for (float& timer : rig->timers)
        timer += dt;
}

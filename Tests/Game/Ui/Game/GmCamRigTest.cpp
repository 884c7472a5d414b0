// The camera rig over a fake map (a height function sampled on the 96-unit grid, a
// scripted line of sight and a rectangle): the first solve after a reset, the distance
// curve, free pitch below the focus, teleports, the focus floor, tension and timers; the
// input operations and angle helpers; the terrain profile, the altitude clamp, the floor,
// the obstruction step, the sphere raise and the swept sphere against a triangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Game/Ui/Game/GmApi.h"
#include "Tests/Fixtures/HeightGridFill.h"

namespace {

constexpr float kFov = 1.2f;
constexpr float kDt = 1.0f / 60.0f;
// The grid is 32 cells of 96 units, 3072 across, so with its centre at the origin each axis runs
// from -1536 to 1536.
constexpr unsigned kCells = 32; // grid cells per axis
constexpr float kHalf = kCells * 96.0f / 2.0f;

// The fake map: heights come from one function of the world point, read at the grid's
// vertices for the sphere raise and at the segment's grid-line crossings for the profile.
struct FakeMap {
    float rect[4] = {-kHalf, -kHalf, kHalf, kHalf}; // left, bottom, right, top
    // World z is negative upwards: a height of -100 lies above one of -50, and a positive pitch
    // puts the eye at a smaller z than the focus.
    std::function<float(float, float)> height = [](float, float) { return -100.0f; };
    bool losHit = false;
    float losFraction = 1.0f;
    bool losAsked = false, profileAsked = false, altitudeAsked = false, cursorAsked = false;
    unsigned profileLimit = ~0u; // points the profile answers at most
    BlockGrid<float> grid;
    // The constructor only sets the grid up. The vertex heights are written by Fill, which must
    // run again after `height` changes if the test reads the grid; the line and altitude fakes
    // call `height` directly and see the change at once.
    FakeMap() {
        const uint32_t dims[2] = {kCells, kCells};
        BlockGridInit(&grid, dims);
    }
    ~FakeMap() { BlockGridFree(&grid); }
    // Writes the vertex heights (row 0 at the top) from the height function.
    void Fill() { HeightGridFill(&grid, kCells, height); }
};
// The queries are plain function pointers without a context argument, so the fakes find the
// current test's map here. SetUp must set it before the rig makes its first query.
FakeMap* s_map;

// Samples the segment where it crosses a grid line, plus both ends, as parameters from 0 to 1.
// From x = 0 to x = -400 at constant y the crossings at 0, -96, -192, -288 and -384 give 0, 0.24,
// 0.48, 0.72 and 0.96, and the end adds 1.
bool FakeLine(const MathVec2& start, const MathVec2& end, TArray<MathVec3>* out) {
    s_map->profileAsked = true;
    std::vector<double> ts = {0.0, 1.0};
    const double dx = (double)end.x - start.x, dy = (double)end.y - start.y;
    for (int axis = 0; axis < 2; ++axis) {
        const double a = axis ? start.y : start.x, delta = axis ? dy : dx;
        // A segment parallel to one axis crosses no lines of that axis, and the division below
        // would be by zero.
        if (delta == 0.0)
            continue;
        const double lo = std::min(a, a + delta), hi = std::max(a, a + delta);
        for (double g = std::ceil(lo / 96.0) * 96.0; g <= hi; g += 96.0)
            ts.push_back((g - a) / delta);
    }
    std::sort(ts.begin(), ts.end());
    // An end that lies on a grid line, or a crossing through a grid corner, yields the same
    // parameter twice. Only exactly equal values are merged, which is why the list has to be
    // sorted first.
    ts.erase(std::unique(ts.begin(), ts.end()), ts.end());
    // The limit keeps the points nearest the start. The function still returns true when it cuts
    // the list, so a short profile shows only in the number of points.
    for (unsigned i = 0; i < ts.size() && i < s_map->profileLimit; ++i) {
        const float x = (float)(start.x + dx * ts[i]), y = (float)(start.y + dy * ts[i]);
        ArrayAdd(out, MathVec3{x, y, s_map->height(x, y)});
    }
    return true;
}
void FakeVertexRect(uint32_t rect[4]) {
    // 32 cells have 33 vertices per axis, so the upper bounds are one past the last vertex index.
    const uint32_t all[4] = {0, 0, kCells + 1, kCells + 1};
    memcpy(rect, all, sizeof(all));
}
void FakeCursor(BlockGridCursor<float>* out, const uint32_t rect[4]) {
    s_map->cursorAsked = true;
    *out = BlockGridCursor<float>{};
    out->grid = &s_map->grid;
    memcpy(out->rect, rect, sizeof(out->rect));
    // The seek comes last, when the cursor already has its grid and rectangle, and places it on
    // the rectangle's first corner.
    BlockGridCursorSeek(out, rect[0], rect[1]);
}
float FakeAltitude(const MapPoint& point, float) {
    s_map->altitudeAsked = true;
    return s_map->height(point.x, point.y);
}
void FakeRect(float rect[4]) {
    memcpy(rect, s_map->rect, sizeof(s_map->rect));
}
// Checks on each call that the rig asks with flags 4 and a zero radius. The fraction is written
// only on a hit, so on a miss the caller's value is left alone.
int FakeSight(const float*, const float*, uint32_t flags, float* fraction, float radius) {
    s_map->losAsked = true;
    EXPECT_EQ(flags, 4u);
    EXPECT_EQ(radius, 0.0f);
    if (!s_map->losHit)
        return 0;
    *fraction = s_map->losFraction;
    return 1;
}
// The entries are matched to the members of GmCamRigQueries by position, so their order must
// follow that struct.
const GmCamRigQueries kFake = {FakeLine, FakeVertexRect, FakeCursor, FakeAltitude, FakeRect, FakeSight};

// A new fixture is built for each test, so changes to the map, its rectangle or the rig do not
// carry over. State held outside the fixture does, which is why TearDown removes the queries.
class GmCamRigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The map pointer and vertex heights are in place before the fake queries are installed
        // and the rig is reset.
        s_map = &map;
        map.Fill();
        GmCamRigSetQueries(&kFake);
        GmCamRigReset(&rig, kFov);
    }
    void TearDown() override {
        GmCamRigSetQueries(nullptr);
        s_map = nullptr;
    }
    // Runs one update. The defaults are one frame at 60 per second, a view to the east and tension
    // 6, the one value that the rig eases towards instead of taking at once.
    void Solve(const float focus[3], const float facing[2] = kEast, float dt = kDt, float tension = 6.0f) {
        GmCamRigUpdate(&rig, dt, tension, focus, facing, kFov);
    }
    static constexpr float kEast[2] = {1.0f, 0.0f};
    FakeMap map;
    GmCamRig rig;
};

// ---- the solve ---------------------------------------------------------------------------

TEST_F(GmCamRigTest, FirstSolveAfterResetTakesTheFacing) {
    // The expected yaw is atan2 of the facing, compared exactly. A zero facing gives 0, and due
    // west gives +pi, not -pi.
    struct Case {
        float facing[2];
        float yaw;
    } cases[] = {
        {{1, 0}, 0.0f}, {{0, 1}, 1.5707964f}, {{0, 0}, 0.0f}, {{-1, -1}, atan2f(-1, -1)}, {{-1, 0}, 3.1415927f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaw);
        GmCamRig fresh;
        GmCamRigReset(&fresh, kFov);
        fresh.goalYaw = HUGE_VALF; // as a new rig
        // An infinite goal yaw marks a heading not chosen yet. The next solve replaces it with the
        // facing's angle, stores that as the persistent angle too and sets the current yaw without
        // easing.
        const float focus[3] = {0, 0, -100};
        GmCamRigUpdate(&fresh, kDt, 6.0f, focus, c.facing, kFov);
        EXPECT_EQ(fresh.goalYaw, c.yaw);
        EXPECT_EQ(fresh.m_persistentAngle, c.yaw);
        EXPECT_FLOAT_EQ(fresh.yaw, c.yaw);
        // A second facing no longer moves the goal: it is set.
        const float other[2] = {0.3f, -0.8f};
        GmCamRigUpdate(&fresh, kDt, 6.0f, focus, other, kFov);
        EXPECT_EQ(fresh.goalYaw, c.yaw);
    }
}

TEST_F(GmCamRigTest, CurvePitchFollowsTheGoalDistance) {
    rig.pitchKind = GM_CAM_PITCH_CURVE;
    const float focus[3] = {0, 0, -100};
    // The last two goals lie outside the range and are pulled back to 25 and 900 by the solve, so
    // they give the same pitches as the ends.
    struct Case {
        float goal, pitch;
    } ends[] = {{25.0f, -0.3926991f}, {900.0f, 0.5235988f}, {5.0f, -0.3926991f}, {2000.0f, 0.5235988f}};
    for (const Case& c : ends) {
        rig.goalDistance = c.goal;
        Solve(focus);
        EXPECT_FLOAT_EQ(rig.goalPitch, c.pitch) << c.goal;
        EXPECT_GE(rig.goalDistance, 25.0f);
        EXPECT_LE(rig.goalDistance, 900.0f);
    }
    // Between the ends, against the curve computed in double.
    const double f = std::pow(876.0, 0.35);
    for (float d : {30.0f, 100.0f, 250.0f, 400.0f, 899.0f}) {
        const double a = std::pow(d + 1.0 - 25.0, 0.35);
        const double want = -0.3926991 + (0.5235988 + 0.3926991) * (a - 1.0) / (f - 1.0);
        EXPECT_NEAR(GmCamRigPitchForDistance(&rig, d), want, 1e-6) << d;
    }
    // A goal under the curve's near end takes the near pitch, not a NaN.
    EXPECT_EQ(GmCamRigPitchForDistance(&rig, 2.0f), -0.3926991f);
    EXPECT_EQ(GmCamRigPitchForDistance(&rig, 25.0f), -0.3926991f);
}

TEST_F(GmCamRigTest, FreePitchBelowTheFocusLimitsTheDistance) {
    // Looking straight up from below, the distance is cut from 400 to 60, but not under the goal's
    // minimum: a minimum of 100 wins over the 60.
    struct Case {
        float minimum, want;
    } cases[] = {{25.0f, 60.0f}, {100.0f, 100.0f}};
    // The focus is high enough that an eye 60 or 100 below it, at -440 or -400, stays well above
    // the floor at -20, which would otherwise shift the result.
    const float focus[3] = {0, 0, -500};
    for (const Case& c : cases) {
        GmCamRigReset(&rig, kFov);
        rig.flags = GM_CAM_FLAG_NO_TERRAIN | GM_CAM_FLAG_NO_OBSTRUCTION;
        rig.pitchKind = GM_CAM_PITCH_FREE;
        // Current and goal values are set together so that easing has nothing left to do and one
        // solve shows the limit alone.
        rig.pitch = rig.goalPitch = -1.5707964f;
        rig.distance = rig.goalDistance = 400.0f;
        rig.goalDistanceMin = c.minimum;
        Solve(focus);
        EXPECT_FLOAT_EQ(rig.distance, c.want) << c.minimum;
    }
    // Above the focus nothing limits it.
    rig.pitch = rig.goalPitch = 0.3f;
    rig.distance = rig.goalDistance = 400.0f;
    Solve(focus);
    EXPECT_EQ(rig.distance, 400.0f);
}

TEST_F(GmCamRigTest, AJumpOfFiveHundredSnapsEverySmoother) {
    rig.flags = GM_CAM_FLAG_NO_TERRAIN | GM_CAM_FLAG_NO_OBSTRUCTION;
    // 500 is the smallest jump that snaps and 499 stays just under it, so the pair pins the
    // comparison as inclusive.
    for (float jump : {500.0f, 499.0f, 800.0f}) {
        SCOPED_TRACE(jump);
        GmCamRigReset(&rig, kFov);
        const float start[3] = {0, 0, -100};
        // Ten seconds of frames let the smoothers settle. Otherwise the eye would still be moving
        // by itself and its shift could not be compared with the jump.
        for (int i = 0; i < 600; ++i)
            Solve(start);
        const float eyeY = rig.eye.current[1], oppositeY = rig.opposite.current[1];
        const float moved[3] = {0, jump, -100};
        Solve(moved);
        const bool snapped = jump >= 500.0f;
        EXPECT_EQ(rig.target.current[1] == jump, snapped);
        EXPECT_EQ(rig.eye.current[1] == eyeY + jump, snapped);
        EXPECT_EQ(rig.opposite.current[1] == oppositeY + jump, snapped);
        if (!snapped) {
            // Without a snap the target covers 10 x dt of the way in one frame: 499 x 10 / 60 is
            // about 83.2.
            EXPECT_NEAR(rig.target.current[1], jump * 10.0f * kDt, 1e-3);
        }
    }
}

TEST_F(GmCamRigTest, TheFocusNeverGoesBelowTheFloor) {
    rig.flags = GM_CAM_FLAG_NO_TERRAIN | GM_CAM_FLAG_NO_OBSTRUCTION;
    // With z negative upwards, each of these heights is below the floor at -20. The bound is
    // checked after each frame, so a smoother that dips under it on the way would fail too.
    for (float z : {-10.0f, 0.0f, 300.0f}) {
        GmCamRigReset(&rig, kFov);
        const float focus[3] = {0, 0, z};
        for (int i = 0; i < 30; ++i) {
            Solve(focus);
            EXPECT_LE(rig.target.current[2], -20.0f) << z;
            EXPECT_LE(rig.eye.current[2], -20.0f) << z;
        }
    }
}

TEST_F(GmCamRigTest, OnlyTheDefaultTensionIsEased) {
    const float focus[3] = {0, 0, -100};
    // Only an exact 6 is eased, by dt times the difference: from 2 the step is 4 x 0.25 = 1, from
    // 9 it is -0.75. Another value, even 6.0001, replaces the stored one at once.
    struct Case {
        float stored, passed, want;
    } cases[] = {
        {2.0f, 6.0f, 2.0f + 4.0f * 0.25f},
        {2.0f, 3.0f, 3.0f},
        {2.0f, 6.0001f, 6.0001f},
        {9.0f, 6.0f, 9.0f - 0.75f},
    };
    for (const Case& c : cases) {
        rig.tension = c.stored;
        GmCamRigUpdate(&rig, 0.25f, c.passed, focus, kEast, kFov);
        EXPECT_FLOAT_EQ(rig.tension, c.want) << c.stored << " " << c.passed;
    }
}

TEST_F(GmCamRigTest, TimersGrowAndFovEases) {
    const float focus[3] = {0, 0, -100};
    EXPECT_EQ(rig.timers[GM_CAM_TIMER_RESET], 0.0f);
    // 1 and 0.25 are exact in binary, so the sum can be compared for equality.
    for (float& t : rig.timers)
        t = 1.0f;
    GmCamRigUpdate(&rig, 0.25f, 6.0f, focus, kEast, 0.2f);
    for (float t : rig.timers)
        EXPECT_EQ(t, 1.25f);
    EXPECT_EQ(rig.fov.goal, 0.2f);
    // The field of view closes 10 x dt of the gap, held at the whole gap: 0.25 s would be 2.5 gaps
    // and lands on the goal, while 0.05 s further down covers half and gives 0.7.
    EXPECT_FLOAT_EQ(rig.fov.current, kFov + (0.2f - kFov));
    GmCamRigReset(&rig, kFov);
    EXPECT_EQ(rig.fov.current, kFov);
    GmCamRigUpdate(&rig, 0.05f, 6.0f, focus, kEast, 0.2f);
    EXPECT_FLOAT_EQ(rig.fov.current, kFov + 0.5f * (0.2f - kFov));
}

// ---- input -----------------------------------------------------------------------------

TEST_F(GmCamRigTest, ZoomAndTiltMoveTheGoalDistance) {
    // One notch is 93.75 units, inward when positive. From 100 it would reach 6.25 and is held at
    // 25; twenty notches outward from 400 would reach 2275 and are held at 900.
    struct Zoom {
        float from, notches, want;
    } zooms[] = {{100, 1, 25}, {400, 1, 306.25f}, {400, -20, 900}, {400, -1, 493.75f}};
    for (const Zoom& z : zooms) {
        rig.goalDistance = rig.distance = z.from;
        rig.timers[GM_CAM_TIMER_ZOOM] = 5.0f;
        GmCamRigZoom(&rig, z.notches);
        EXPECT_EQ(rig.goalDistance, z.want) << z.from << " " << z.notches;
        EXPECT_EQ(rig.distance, z.want);
        EXPECT_EQ(rig.timers[GM_CAM_TIMER_ZOOM], 0.0f);
    }
    // Zero notches are no input, so the time since the last zoom keeps running.
    rig.timers[GM_CAM_TIMER_ZOOM] = 5.0f;
    GmCamRigZoom(&rig, 0);
    EXPECT_EQ(rig.timers[GM_CAM_TIMER_ZOOM], 5.0f);

    // Inward tilt slows as the camera gets close: the factor is (goal - 25) / 375, held between
    // 0.2 and 1. The first case moves 0.1 x 750 x 0.2 = 15 units, to 85.
    struct Tilt {
        float from, vy, want;
    } tilts[] = {
        {100, 0.1f, 100 - 0.1f * 750 * 0.2f}, // m = (100 - 25) / 375 = 0.2
        {50, 0.01f, 50 - 0.01f * 750 * 0.2f}, // m held at 0.2
        {400, 0.1f, 400 - 0.1f * 750},        // m = 1
        {100, -0.1f, 100 + 0.1f * 750},       // outward: m = 1
        {250, 0.1f, 250 - 0.1f * 750 * 0.6f}, // m = 0.6
    };
    for (const Tilt& t : tilts) {
        rig.goalDistance = rig.distance = t.from;
        rig.timers[GM_CAM_TIMER_ZOOM] = 5.0f;
        const float v[2] = {0.0f, t.vy};
        GmCamRigRotate(&rig, GM_CAM_ROTATE_TILT, v, 1.0f);
        EXPECT_FLOAT_EQ(rig.goalDistance, t.want) << t.from << " " << t.vy;
        EXPECT_EQ(rig.distance, rig.goalDistance);
        EXPECT_EQ(rig.timers[GM_CAM_TIMER_ZOOM], 0.0f);
    }
    rig.timers[GM_CAM_TIMER_ZOOM] = 5.0f;
    // Tilt reads only the vertical part; sideways movement alone neither moves the goal nor
    // restarts the timer.
    const float still[2] = {3.0f, 0.0f};
    GmCamRigRotate(&rig, GM_CAM_ROTATE_TILT, still, 1.0f);
    EXPECT_EQ(rig.timers[GM_CAM_TIMER_ZOOM], 5.0f);
}

TEST_F(GmCamRigTest, PersistKeepsDistanceAndAngle) {
    // The yaw needs a finite start, because the rotations below add to it.
    rig.goalYaw = 0.0f;
    // Without the persist flag only the goals move, here to 300 and 0.5. The stored distance stays
    // at 400 and the stored angle at its infinite unset value.
    GmCamRigZoomBy(&rig, -100.0f, false);
    GmCamRigRotateYaw(&rig, 0.5f, false);
    EXPECT_EQ(rig.persistentDistance, 400.0f);
    EXPECT_EQ(rig.m_persistentAngle, HUGE_VALF);
    EXPECT_EQ(rig.distance, 400.0f); // not immediate
    rig.flags |= GM_CAM_FLAG_PERSIST;
    // These steps start from the goals left by the first pair: 300 - 100 = 200 and 0.5 + 0.5 = 1.
    // The last argument also moves the current values at once.
    GmCamRigZoomBy(&rig, -100.0f, true);
    GmCamRigRotateYaw(&rig, 0.5f, true);
    EXPECT_EQ(rig.persistentDistance, 200.0f);
    EXPECT_EQ(rig.distance, 200.0f);
    EXPECT_EQ(rig.m_persistentAngle, 1.0f);
    EXPECT_EQ(rig.yaw, 1.0f);
    // The direction has length 2 because only its angle counts; it need not be normalized.
    const float north[2] = {0.0f, 2.0f};
    GmCamRigFaceDirection(&rig, north);
    EXPECT_EQ(rig.goalYaw, 1.5707964f);
    EXPECT_EQ(rig.m_persistentAngle, 1.5707964f);
}

TEST_F(GmCamRigTest, RotateYawWrapsAndUnwrapsTheCurrentYaw) {
    struct Case {
        float goal, delta, want;
    } cases[] = {
        {3.0f, 0.5f, 3.5f - 6.2831855f},
        {-3.0f, -0.5f, -3.5f + 6.2831855f},
        {1.0f, 0.5f, 1.5f},
        {0.0f, -3.0f, -3.0f},
    };
    for (const Case& c : cases) {
        rig.goalYaw = c.goal;
        // The current yaw starts on the old goal. In the first case the goal wraps from 3.5 to
        // about -2.783, so the yaw of 3 has to drop a full turn to about -3.283, half a radian
        // away again.
        rig.yaw = c.goal;
        GmCamRigRotateYaw(&rig, c.delta, false);
        EXPECT_FLOAT_EQ(rig.goalYaw, c.want) << c.goal << " " << c.delta;
        // The current yaw is kept within pi of the goal so the approach takes the short way.
        EXPECT_LE(std::fabs(rig.yaw - rig.goalYaw), 3.1415927f);
    }
    // No number of whole turns brings an infinite yaw near the goal, so the unset marker has to
    // come back unchanged.
    rig.yaw = HUGE_VALF;
    GmCamRigUnwrapYaw(&rig);
    EXPECT_EQ(rig.yaw, HUGE_VALF);
}

TEST_F(GmCamRigTest, RotatePitchClampsAndLookTurnsAtOnce) {
    // The pitch is held within 0.9424779 either way, which is 0.3 pi or 54 degrees.
    struct Case {
        float goal, delta, want;
    } cases[] = {{0.9f, 0.5f, 0.9424779f}, {-0.9f, -0.5f, -0.9424779f}, {0.1f, 0.2f, 0.3f}};
    for (const Case& c : cases) {
        // Turning the pitch by hand has to switch the kind to free; under the curve the next solve
        // would derive the goal pitch from the distance again.
        rig.pitchKind = GM_CAM_PITCH_CURVE;
        rig.goalPitch = c.goal;
        GmCamRigRotatePitch(&rig, c.delta, true);
        EXPECT_FLOAT_EQ(rig.goalPitch, c.want);
        EXPECT_EQ(rig.pitch, rig.goalPitch);
        EXPECT_EQ(rig.pitchKind, (uint32_t)GM_CAM_PITCH_FREE);
    }
    rig.goalYaw = rig.yaw = 0.0f;
    rig.goalPitch = rig.pitch = 0.0f;
    // Both components are scaled by the same negative factor and the last argument, so a movement
    // of 100 turns the yaw by about -0.279 and one of -50 raises the pitch by about 0.140.
    const float look[2] = {100.0f, -50.0f};
    GmCamRigRotate(&rig, GM_CAM_ROTATE_LOOK | GM_CAM_ROTATE_TILT, look, 2.0f);
    EXPECT_FLOAT_EQ(rig.yaw, 100.0f * -0.0013962634f * 2.0f);
    EXPECT_FLOAT_EQ(rig.pitch, -50.0f * -0.0013962634f * 2.0f);
    EXPECT_EQ(rig.goalDistance, 400.0f); // look wins over tilt
}

TEST(GmCamAngleTest, WrapAndApproach) {
    // The expected values lie between -pi and pi: 10 leaves 3.717 after one turn, which is past
    // pi, so another turn is taken off to give -2.566.
    const double twoPi = 6.283185307179586;
    struct Case {
        float in;
        double want;
    } wraps[] = {
        {10.0f, std::fmod(10.0, twoPi) - twoPi},
        {-10.0f, std::fmod(-10.0, twoPi) + twoPi},
        {3.2f, 3.2 - twoPi},
        {-3.2f, -3.2 + twoPi},
        {1.0f, 1.0},
        {9.0f, 9.0 - twoPi},
    };
    for (const Case& c : wraps)
        EXPECT_NEAR(GmCamAngleWrap(c.in), c.want, 1e-5) << c.in;

    // Across +-pi the short way.
    float step = 0.0f;
    // The short way from 3 to -3 is 0.2832 across pi. Rate 1 times 0.5 s covers half of it, so the
    // reported step is 0.1416 and the result is pi.
    const float a = GmCamAngleApproach(3.0f, -3.0f, 1.0f, 0.5f, &step);
    EXPECT_NEAR(a, 3.1415927f, 1e-5);
    EXPECT_NEAR(step, 0.1415927f, 1e-5);
    const float b = GmCamAngleApproach(-3.0f, 3.0f, 1.0f, 0.5f, &step);
    // The result lies on the seam, where pi and -pi are the same angle, so the cosine is compared
    // instead of the sign.
    EXPECT_NEAR(std::cos(b), -1.0f, 1e-6);
    EXPECT_NEAR(step, -0.1415927f, 1e-5);
    EXPECT_FLOAT_EQ(GmCamAngleApproach(0.0f, 1.0f, 2.0f, 0.25f, nullptr), 0.5f);
    // Rate times time is 5 here and is held at 1, so a long frame lands on the goal instead of
    // passing it.
    EXPECT_FLOAT_EQ(GmCamAngleApproach(0.0f, 1.0f, 20.0f, 0.25f, nullptr), 1.0f);
    EXPECT_FLOAT_EQ(GmCamValueApproach(10.0f, 20.0f, 2.0f, 0.25f), 15.0f);
    EXPECT_FLOAT_EQ(GmCamValueApproach(10.0f, 20.0f, 2.0f, 5.0f), 20.0f);
}

// ---- terrain ---------------------------------------------------------------------------

// Ground along x only: base below the focus, with one raised vertex.
std::function<float(float, float)> Ridge(float base, float ridgeX, float ridgeHeight) {
    // The height falls off linearly to the base 96 units, one cell, either side of the ridge. With
    // base -50 and a ridge of -200, halfway down the slope is -125. The values are captured by
    // copy because the function outlives this call.
    return [=](float x, float) {
        const float t = 1.0f - std::fabs(x - ridgeX) / 96.0f;
        return t > 0.0f ? base + (ridgeHeight - base) * t : base;
    };
}

TEST_F(GmCamRigTest, ProfileBelowTheEyeLineKeepsThePitch) {
    map.height = Ridge(-50.0f, 0.0f, -50.0f); // flat, 50 below the focus
    const float focus[3] = {0, 0, -100};
    // The eye lies opposite to the direction passed, so (1, 0) makes the profile run towards -x.
    const float west[2] = {1.0f, 0.0f};
    for (float pitch : {0.0f, 0.3f, 0.9f}) {
        EXPECT_EQ(GmCamRigProfilePitch(&rig, west, pitch, 400.0f, focus), pitch);
        EXPECT_TRUE(map.profileAsked);
    }
    // A zero direction gives no line to sample, and the pitch is returned as it was.
    const float none[2] = {0.0f, 0.0f};
    EXPECT_EQ(GmCamRigProfilePitch(&rig, none, 0.1f, 400.0f, focus), 0.1f);
}

TEST_F(GmCamRigTest, ARidgeRaisesThePitchOverItWithItsMargin) {
    // The eye lies toward -x; the ridge's vertex 100 above the focus, `gap` units from it.
    struct Case {
        // The ground vertex 20 units from the focus is ignored, while one at 25 already counts.
        float gap;
        bool raises;
    } cases[] = {{20.0f, false}, {25.0f, true}, {96.0f, true}, {150.0f, true}};
    const float d = 400.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        const float fx = -96.0f * 2 + c.gap;
        map.height = Ridge(-50.0f, -96.0f * 2, -200.0f);
        const float focus[3] = {fx, 0, -100};
        const float dir[2] = {1.0f, 0.0f};
        const float pitch = GmCamRigProfilePitch(&rig, dir, 0.1f, d, focus);
        if (!c.raises) {
            EXPECT_EQ(pitch, 0.1f);
            continue;
        }
        // Just over the ridge plus its share of the margin, 40 x / d.
        const double want = std::atan((100.0 + 40.0 * c.gap / d) / c.gap);
        EXPECT_NEAR(pitch, want, 2e-6);
    }
}

TEST_F(GmCamRigTest, RisingGroundPutsTheEyeOnItAtTheCameraDistance) {
    // Ground 60 below the focus out to x' = 288, then 300 above it at 384: the segment
    // between crosses the level eye line inside the camera distance.
    map.height = [](float x, float) {
        if (x >= -288.0f)
            return -40.0f;
        const float t = std::min(1.0f, (-288.0f - x) / 96.0f);
        return -40.0f + (-400.0f + 40.0f) * t;
    };
    const float focus[3] = {0, 0, -100};
    const float dir[2] = {1.0f, 0.0f};
    const float d = 400.0f;
    const float slope = GmCamRigProfileSlope(&rig, dir, 0.0f, d, focus);
    // Independently: bisect the profile segment for the point at distance d.
    const double x0 = 288, z0 = 60 - 40.0 * 288 / d, x1 = 384, z1 = -300 - 40.0 * 384 / d;
    // The near end is about 290 from the focus and the far end about 512, so the point at 400 lies
    // between them and the halving closes in on it.
    double lo = 0, hi = 1;
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2, x = x0 + (x1 - x0) * mid, z = z0 + (z1 - z0) * mid;
        (x * x + z * z < (double)d * d ? lo : hi) = mid;
    }
    const double x = x0 + (x1 - x0) * lo, z = z0 + (z1 - z0) * lo;
    EXPECT_NEAR(slope, z / x, 1e-4);
    EXPECT_LT(slope, 0.0f);
    const float pitch = GmCamRigProfilePitch(&rig, dir, 0.0f, d, focus);
    // A negative slope means rising ground, as z is negative upwards, so the pitch is the
    // arctangent with its sign turned.
    EXPECT_NEAR(pitch, -std::atan(z / x), 1e-4);
}

TEST_F(GmCamRigTest, AltitudeFlagClampsInsteadOfTheProfile) {
    map.height = [](float, float) { return -100.0f; };
    const float focus[3] = {0, 0, -100};
    struct Case {
        uint32_t flags;
        bool clamped;
    } cases[] = {{GM_CAM_FLAG_ALTITUDE, true}, {GM_CAM_FLAG_ALTITUDE | GM_CAM_FLAG_NO_TERRAIN, false}};
    for (const Case& c : cases) {
        GmCamRigReset(&rig, kFov);
        map.profileAsked = map.altitudeAsked = false;
        rig.flags = c.flags | GM_CAM_FLAG_NO_OBSTRUCTION;
        rig.pitch = rig.goalPitch = 0.2f;
        Solve(focus);
        const float free = -100.0f - sinf(0.2f) * 400.0f; // -179.5, 79.5 above the ground
        EXPECT_FALSE(map.profileAsked);
        EXPECT_EQ(map.altitudeAsked, c.clamped);
        // The clamp keeps the eye 100 above the ground at -100. The unclamped height falls short
        // of that by about 20.5, and the opposite point is lifted in the same way.
        EXPECT_FLOAT_EQ(rig.eye.goal[2], c.clamped ? -200.0f : free) << c.flags;
        EXPECT_FLOAT_EQ(rig.opposite.goal[2], c.clamped ? -200.0f : free);
    }
    // Without either flag the profile is asked for both directions.
    GmCamRigReset(&rig, kFov);
    rig.flags = GM_CAM_FLAG_NO_OBSTRUCTION;
    Solve(focus);
    EXPECT_TRUE(map.profileAsked);
}

TEST_F(GmCamRigTest, AShortProfileLogsOnceAndKeepsThePitch) {
    // A single point makes no segment, so there is no slope to take from it.
    map.profileLimit = 1;
    const float focus[3] = {0, 0, -100};
    const float dir[2] = {1.0f, 0.0f};
    // Another map's short profile first, so that this map's line is new.
    map.rect[0] -= 96.0f;
    GmCamRigProfilePitch(&rig, dir, 0.25f, 400.0f, focus);
    map.rect[0] += 96.0f;
    // The queue is created after the other map's call, so its line is not collected and one line
    // is expected from the two calls below.
    HLogQueue queue = LogQueueCreate(0);
    EXPECT_EQ(GmCamRigProfilePitch(&rig, dir, 0.25f, 400.0f, focus), 0.25f);
    EXPECT_EQ(GmCamRigProfilePitch(&rig, dir, 0.25f, 400.0f, focus), 0.25f);
    std::vector<std::u16string> lines;
    int severity;
    while (const char16_t* text = LogQueueGet(queue, &severity))
        if (std::u16string(text).find(u"terrain profile") != std::u16string::npos)
            lines.push_back(text);
    LogQueueDestroy(queue);
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(GmCamRigTest, TheFloorLiftsEyeOppositeAndFocusAlike) {
    rig.flags = GM_CAM_FLAG_NO_TERRAIN | GM_CAM_FLAG_NO_OBSTRUCTION;
    rig.pitchKind = 7; // the values stay as written
    rig.yaw = rig.goalYaw = 0.5f;
    rig.pitch = -0.2f;
    rig.distance = 300.0f;
    const float focus[3] = {10, 20, -30};
    Solve(focus);
    const float c = cosf(0.5f), s = sinf(0.5f), cp = cosf(-0.2f), sp = sinf(-0.2f);
    const float eyeZ = -30.0f - sp * 300.0f; // +29.6: below the floor
    // The eye would end at +29.6, so all three points rise by 49.6 and the focus goes from -30 to
    // -79.6. Lifting them together keeps the view's direction and length.
    const float lift = -20.0f - eyeZ;
    EXPECT_FLOAT_EQ(rig.eye.goal[2], -20.0f);
    EXPECT_FLOAT_EQ(rig.target.goal[2], -30.0f + lift);
    const float* e = rig.eye.goal;
    const float* t = rig.target.goal;
    const float* o = rig.opposite.goal;
    EXPECT_NEAR(e[0] - t[0], -c * cp * 300.0f, 1e-3);
    EXPECT_NEAR(e[1] - t[1], -s * cp * 300.0f, 1e-3);
    EXPECT_NEAR(e[2] - t[2], -sp * 300.0f, 1e-3);
    // The opposite point mirrors the eye across the focus horizontally only; its height offset has
    // the same sign, so both are at the same height.
    EXPECT_NEAR(o[0] - t[0], c * cp * 300.0f, 1e-3);
    EXPECT_NEAR(o[1] - t[1], s * cp * 300.0f, 1e-3);
    EXPECT_NEAR(o[2] - t[2], -sp * 300.0f, 1e-3);
}

// ---- obstruction -----------------------------------------------------------------------

TEST_F(GmCamRigTest, LineOfSightShortensTheViewBeyondFiftyFive) {
    map.height = [](float, float) { return -100.0f; };
    // At 200 above the ground the shortened eye is clear of the sphere raise, so the fraction
    // alone decides the result.
    const float focus[3] = {0, 0, -300};
    struct Case {
        // The check starts beyond 55. A view of 56 is cut to 22.4, so the minimum distance of 25
        // does not apply to an obstructed eye.
        float distance;
        bool asked;
    } cases[] = {{400.0f, true}, {56.0f, true}, {55.0f, false}, {30.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        GmCamRigReset(&rig, kFov);
        rig.flags = GM_CAM_FLAG_NO_TERRAIN;
        rig.pitchKind = 7;
        rig.yaw = rig.goalYaw = 0.0f;
        rig.pitch = 0.3f;
        rig.distance = c.distance;
        map.losHit = true;
        map.losFraction = 0.4f;
        map.losAsked = map.cursorAsked = false;
        Solve(focus);
        EXPECT_EQ(map.losAsked, c.asked);
        // The vertex cursor belongs to the sphere raise, which is skipped together with the line
        // of sight for short views.
        EXPECT_EQ(map.cursorAsked, c.asked);
        const float f = c.asked ? 0.4f : 1.0f;
        EXPECT_NEAR(rig.eye.goal[0], -cosf(0.3f) * c.distance * f, 1e-3);
        EXPECT_NEAR(rig.eye.goal[2], -300.0f - sinf(0.3f) * c.distance * f, 1e-3);
    }
}

TEST_F(GmCamRigTest, SphereRaiseLiftsOverASlopeAndNeverLowers) {
    map.height = [](float x, float y) { return -100.0f + 0.5f * x + 0.25f * y; };
    // The raise reads vertex heights, so the new slope has to be written into the grid first.
    map.Fill();
    const float ground = -100.0f + 0.5f * 130.0f + 0.25f * 70.0f;
    // A sphere resting on the plane: its centre 50 along the normal, 50 |n| / |n.z| up.
    const float rise = 50.0f * sqrtf(1.0f + 0.25f + 0.0625f);
    const float low[3] = {130.0f, 70.0f, ground - 20.0f};
    float out[3];
    GmCamRigRaiseOverTerrain(low, 50.0f, out);
    EXPECT_EQ(out[0], low[0]);
    EXPECT_EQ(out[1], low[1]);
    EXPECT_NEAR(out[2], ground - rise, 1e-2);

    // At 200 above the ground the sphere is clear, and the eye must come back bit for bit instead
    // of being pulled down.
    const float high[3] = {130.0f, 70.0f, ground - 200.0f};
    GmCamRigRaiseOverTerrain(high, 50.0f, out);
    EXPECT_EQ(memcmp(out, high, sizeof(out)), 0);
}

TEST_F(GmCamRigTest, SphereRaiseLeavesEyesOffTheGrid) {
    map.height = [](float, float) { return -100.0f; };
    map.Fill();
    // Moving only the right edge out to 1836 separates the two tests an eye must pass: lying
    // inside the rectangle, and having grid cells near it.
    map.rect[2] += 300.0f; // the rectangle reaches past the grid's last column
    const float cases[][3] = {
        {kHalf + 400.0f, 0.0f, -110.0f}, // outside the rectangle
        {kHalf + 200.0f, 0.0f, -110.0f}, // inside, but no whole cell within 50
        {0.0f, -kHalf - 5.0f, -110.0f},  // below the bottom edge
    };
    for (const auto& eye : cases) {
        float out[3];
        GmCamRigRaiseOverTerrain(eye, 50.0f, out);
        EXPECT_EQ(memcmp(out, eye, sizeof(out)), 0) << eye[0] << " " << eye[1];
    }
    // The control case is over the grid and 10 above flat ground, so it is raised to one radius,
    // 50, above it.
    const float inside[3] = {kHalf - 200.0f, 0.0f, -110.0f};
    float out[3];
    GmCamRigRaiseOverTerrain(inside, 50.0f, out);
    EXPECT_FLOAT_EQ(out[2], -150.0f);
}

TEST(GmCamSweepTest, SphereAgainstTriangle) {
    // The triangle faces +z; the sphere falls along -z.
    const float A[3] = {0, 0, 0}, B[3] = {100, 0, 0}, C[3] = {0, 100, 0};
    const float down[3] = {0, 0, -1};
    // Edge and vertex are each passed 5 units to the side, (3, 4) being 5 long, so contact comes
    // when the centre is sqrt(10 x 10 - 5 x 5) above the plane, at t of about 91.34.
    const float rim = 100.0f - sqrtf(75.0f);
    struct Case {
        const char* name;
        float centre[3];
        // The maximum is exclusive: the face is touched at 100 - 10 = 90, and a limit of exactly
        // 90 is a miss. A sphere that already reaches the plane at the start is a miss too.
        float maxDistance;
        bool hit;
        float t;
    } cases[] = {
        {"face", {20, 20, 100}, 1000, true, 90},
        {"edge", {50, -5, 100}, 1000, true, rim},
        {"vertex", {-3, -4, 100}, 1000, true, rim},
        {"beside", {-30, -40, 100}, 1000, false, 0},
        {"within r of the plane", {20, 20, 5}, 1000, false, 0},
        {"behind", {20, 20, -50}, 1000, false, 0},
        {"beyond the maximum", {20, 20, 100}, 50, false, 0},
        {"at the maximum", {20, 20, 100}, 90, false, 0},
    };
    for (const Case& c : cases) {
        float t = -1.0f;
        const bool hit = GmCamSweepSphereTriangle(c.centre, 10.0f, down, c.maxDistance, A, B, C, &t);
        EXPECT_EQ(hit, c.hit) << c.name;
        if (c.hit && hit) {
            EXPECT_NEAR(t, c.t, 1e-3) << c.name;
        }
    }
}

} // namespace

// The cinematic, orbit and free cameras as traces over the fake world and scene, frame by
// frame on a fixed step: the cut and the swing round the cinematic target against the
// orbit smoother's formula worked out here in double precision, the end of a cinematic,
// the orbit's direction, stop and height, and the free camera's keys, speeds and print.
#include "Tests/Game/Ui/Game/GmCamSceneFake.h"

#include <string>

#include "Base/Rtl/Log.h"

namespace GmCamCinematicTestLocal {

// Frame(kDt) and OrbitStep must be given the same step, or the reference drifts from the camera.
// At 1/60 s a smoothing factor of 10 * dt closes a sixth of the remaining gap each frame.
constexpr float kDt = 1.0f / 60.0f;
constexpr double kPi = 3.14159265358979;

// The orbit smoother's step, worked out independently.
void OrbitStep(double current[3], const double goal[3], const double centre[3], double dt) {
    // Splits a point into distance, heading and elevation about the centre. A point on the centre
    // itself has no direction, so its elevation is set to 0 instead of dividing by zero.
    auto polar = [&](const double p[3], double* r, double* h, double* e) {
        const double d[3] = {p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
        *r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        *h = std::atan2(d[1], d[0]);
        *e = *r > 0 ? std::asin(d[2] / *r) : 0.0;
    };
    double r0, h0, e0, r1, h1, e1;
    polar(current, &r0, &h0, &e0);
    polar(goal, &r1, &h1, &e1);
    // Headings come from atan2 and lie within -pi..pi, so their plain difference can exceed half a
    // turn. From 170 to -170 degrees it is -340; adding a turn makes the goal 190 and the sweep 20
    // degrees through pi.
    if (h1 - h0 > kPi)
        h1 -= 2 * kPi;
    else if (h0 - h1 > kPi)
        h1 += 2 * kPi;
    // The cap makes a step of 0.1 s or longer land on the goal instead of passing it.
    const double t = std::min(1.0, 10.0 * dt);
    const double r = r0 + (r1 - r0) * t, h = h0 + (h1 - h0) * t, e = e0 + (e1 - e0) * t;
    // Blending the polar parts and converting back keeps the eye on the arc: two ends at equal
    // distance stay at that distance, where a straight line between them would cut inside.
    current[0] = centre[0] + r * std::cos(h) * std::cos(e);
    current[1] = centre[1] + r * std::sin(h) * std::cos(e);
    current[2] = centre[2] + r * std::sin(e);
}

class GmCamCinematicTest : public GmCamFake::SceneFixture {
protected:
    // The base fixture is set up first, then agent 1 is placed in the fake world and made the
    // controlled one. The derived fixtures and their tests rely on this id.
    void SetUp() override {
        SceneFixture::SetUp();
        GmCamFake::Agent agent;
        agent.position[0] = 100.0f;
        agent.position[1] = 200.0f;
        agent.position[2] = -300.0f;
        world.agents[1] = agent;
        world.controlled = 1;
    }
    // Loads the shot that the fake scene holds for the next Frame. In these tests flags of 0 mean
    // a cut, 0x2 a blend from the present view, and 0x1 the end of the cinematic.
    void Shot(const float eye[3], const float target[3], float fov, uint32_t flags) {
        for (int i = 0; i < 3; ++i) {
            scene.shot.eye[i] = eye[i];
            scene.shot.target[i] = target[i];
        }
        scene.shot.fov = fov;
        scene.shot.flags = flags;
    }
    // The script must be marked as running before a frame is taken: a cinematic request whose
    // script is not running is dropped on the next frame.
    void StartCinematic() {
        scene.cinematicRunning = true;
        GmCamSetAgent(1);
        GmCamSetRequest(GM_CAM_MODE_CINEMATIC, 1);
        ASSERT_EQ(GmCamGet()->m_controllerKind, GM_CAM_KIND_CINEMATIC);
    }
};

TEST_F(GmCamCinematicTest, ACutJumpsTheViewInOneFrame) {
    StartCinematic();
    const float eye[3] = {900, -400, -250}, target[3] = {1000, -300, -100};
    Shot(eye, target, 0.9f, 0);
    ASSERT_TRUE(Frame());
    for (int i = 0; i < 3; ++i) {
        // Compared exactly, since a cut copies the shot without any smoothing. The local eye and
        // target hide the fixture's outputs of the same names, hence this->.
        EXPECT_EQ(this->eye[i], eye[i]) << i;
        EXPECT_EQ(this->target[i], target[i]) << i;
    }
    EXPECT_EQ(fov, 0.9f);
    // The reverse view looks from the mirror of the eye through the target.
    EXPECT_EQ(Rig().opposite.current[0], 1100.0f);
    EXPECT_EQ(Rig().opposite.current[1], -200.0f);
    // Only x and y are mirrored, as 2 * 1000 - 900 = 1100 shows for x. The height stays the eye's
    // own: mirroring it would give 2 * -100 + 250 = 50.
    EXPECT_EQ(Rig().opposite.current[2], -250.0f);
}

TEST_F(GmCamCinematicTest, ABlendSwingsRoundTheTargetTheShortWayAndAFarJumpIsTakenAtOnce) {
    StartCinematic();
    const float target[3] = {0, 0, -100};
    const double centre[3] = {0, 0, -100};
    // The radius is horizontal and z is absolute, so the distance the smoother sees is longer:
    // radius 300 at z -250 lies about 335 from the centre at z -100.
    auto at = [&](double headingDegrees, double radius, double z, float out[3]) {
        const double h = headingDegrees * kPi / 180.0;
        out[0] = (float)(radius * std::cos(h));
        out[1] = (float)(radius * std::sin(h));
        out[2] = (float)z;
    };
    float start[3];
    at(170, 300, -250, start);
    // A cut first puts the eye exactly on the start, so the reference and the camera begin the
    // blends from the same point.
    Shot(start, target, 1.0f, 0);
    ASSERT_TRUE(Frame());
    double expected[3] = {start[0], start[1], start[2]};
    double fovExpected = 1.0;
    // The rows run on from one another: expected and fovExpected carry over, so each begins where
    // the last one stopped, short of its goal. Before the jump the eye is nearly opposite the new
    // goal and over 600 units from it; the last row's goal is only some 207 units on, so it blends
    // again.
    struct Step {
        const char* what;
        double heading, radius, z;
        int frames;
        bool jump;
    } steps[] = {
        {"across pi the short way", -170, 300, -250, 12, false},
        {"closer and lower", -150, 200, -150, 12, false},
        {"a jump of 500 units", 30, 400, -300, 1, true},
        {"and on from there", 60, 400, -300, 6, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        float goal[3];
        at(s.heading, s.radius, s.z, goal);
        Shot(goal, target, 0.5f, 0x2);
        // Widened from the rounded floats the shot received, not recomputed, so the reference aims
        // at the very same goal.
        const double g[3] = {goal[0], goal[1], goal[2]};
        for (int f = 0; f < s.frames; ++f) {
            ASSERT_TRUE(Frame(kDt));
            if (s.jump)
                for (int i = 0; i < 3; ++i)
                    expected[i] = g[i];
            else
                OrbitStep(expected, g, centre, kDt);
            // Stands outside the branch above because the field of view eases even when the eye
            // jumps. The first frame takes it from 1.0 to about 0.917.
            fovExpected += (0.5 - fovExpected) * (10.0 * kDt);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(eye[i], expected[i], 0.02) << "frame " << f << " axis " << i;
            EXPECT_NEAR(fov, fovExpected, 1e-5);
        }
        // The heading went round through pi, never through 0.
        if (s.heading == -170) {
            // After 12 frames about 11% of the sweep is left. The short way puts x near -297; the
            // long way through 0 would only have reached about -132 degrees, where x is near -200.
            EXPECT_LT(eye[0], -250.0f);
        }
    }
}

TEST_F(GmCamCinematicTest, TheEndFlagHandsTheViewToTheNextRequestedController) {
    // Orbit is asked for beneath the cinematic: it is the next controller.
    GmCamSetAgent(1);
    // Requested before the cinematic, yet StartCinematic still finds the cinematic controller in
    // charge, so the later check shows that this request was kept waiting beneath it.
    GmCamSetRequest(GM_CAM_MODE_ORBIT, 1);
    StartCinematic();
    const float eye[3] = {0, 0, -200}, target[3] = {100, 0, -200};
    Shot(eye, target, 1.0f, 0x1);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(GmCamGetRequest(GM_CAM_MODE_CINEMATIC), 0u);
    EXPECT_EQ(GmCamGet()->m_controllerKind, GM_CAM_KIND_ORBIT);
    EXPECT_EQ(eye[0], this->eye[0]) << "the last shot is still shown";
    // An unchanged count after the next frame proves that the scene is no longer asked for a shot.
    const unsigned calls = scene.cinematicCalls;
    ASSERT_TRUE(Frame());
    EXPECT_EQ(scene.cinematicCalls, calls) << "the orbit camera has the view";
    EXPECT_EQ(Rig().curveFar, 700.0f);
}

TEST_F(GmCamCinematicTest, AScriptEndedByAResetEndsTheModeWithoutAskingForACamera) {
    StartCinematic();
    const float eye[3] = {10, 20, -200}, target[3] = {110, 20, -200};
    Shot(eye, target, 1.0f, 0);
    ASSERT_TRUE(Frame());
    // A map change ends the script and tells the interface nothing.
    scene.cinematicRunning = false;
    // Taken after the script has stopped, so that even a single further request for a shot would
    // show.
    const unsigned calls = scene.cinematicCalls;
    ASSERT_TRUE(Frame());
    EXPECT_EQ(scene.cinematicCalls, calls);
    EXPECT_EQ(GmCamGetRequest(GM_CAM_MODE_CINEMATIC), 0u);
    // No other mode was requested here, so control falls to the follow camera.
    EXPECT_EQ(GmCamGet()->m_controllerKind, GM_CAM_KIND_FOLLOW);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(this->eye[i], eye[i]) << "the rig stays for that frame";
}

TEST_F(GmCamCinematicTest, AFieldOfViewOfZeroKeepsThePreviousOneAndIsLogged) {
    StartCinematic();
    const float eye[3] = {10, 20, -200}, target[3] = {110, 20, -200};
    // Runs once as a cut and once as a blend, since each could take over the zero by its own path.
    // The good shot at the top of each pass is a cut, which makes the field of view exactly 0.8
    // again.
    for (uint32_t flags : {0u, 0x2u}) {
        SCOPED_TRACE(flags);
        Shot(eye, target, 0.8f, 0);
        ASSERT_TRUE(Frame());
        HLogQueue queue = LogQueueCreate(0);
        Shot(eye, target, 0.0f, flags);
        ASSERT_TRUE(Frame());
        EXPECT_EQ(fov, 0.8f);
        bool logged = false;
        int severity;
        // Reads until the queue gives null. Other messages may be logged in the same frame, so a
        // match is accumulated rather than expected in the first one.
        while (const char16_t* text = LogQueueGet(queue, &severity))
            logged |= std::u16string(text).find(u"field of view of 0") != std::u16string::npos;
        LogQueueDestroy(queue);
        EXPECT_TRUE(logged);
    }
}

// ---- orbit -----------------------------------------------------------------------------------

class GmCamOrbitTest : public GmCamCinematicTest {
protected:
    // Both headings are in radians. The facing and the view are set before the request because the
    // orbit starts from the view as it then stands; the tests expect goalYaw to equal viewHeading
    // at once.
    void StartOrbit(float viewHeading, float facingHeading) {
        world.agents[1].facing[0] = cosf(facingHeading);
        world.agents[1].facing[1] = sinf(facingHeading);
        LookAlong(viewHeading);
        GmCamSetAgent(1);
        GmCamSetRequest(GM_CAM_MODE_ORBIT, 1);
    }
};

TEST_F(GmCamOrbitTest, TurnsAtFourHundredthsOfARadianASecondTowardTheFacingTheShortWay) {
    // sign is the expected direction, taken from the wrapped difference. From 3 to -3 it is -6,
    // which wraps to about +0.28, so the yaw grows; from -2.5 to 2 it is 4.5, which wraps to about
    // -1.78, so it falls.
    struct Case {
        float view, facing, sign;
    } cases[] = {
        {0.0f, 1.0f, 1.0f},   {0.0f, -1.0f, -1.0f}, {1.0f, 0.5f, -1.0f}, {3.0f, -3.0f, 1.0f}, // left through pi
        {-3.0f, 3.0f, -1.0f},                                                                 // right through pi
        {-2.5f, 2.0f, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.view << " -> " << c.facing);
        GmCamReset();
        StartOrbit(c.view, c.facing);
        EXPECT_NEAR(Rig().goalYaw, c.view, 1e-5);
        float yaw = Rig().goalYaw;
        // Three seconds at 0.04 turn the view by 0.12 rad, less than the smallest gap in the table
        // (about 0.28), so no case reaches the facing and the rate stays constant throughout.
        for (int f = 0; f < 30; ++f) {
            ASSERT_TRUE(Frame(0.1f));
            yaw = GmCamAngleWrap(yaw + 0.1f * 0.04f * c.sign);
            // Wrapping the difference compares directions: two values a whole turn apart count as
            // equal.
            EXPECT_NEAR(GmCamAngleWrap(Rig().goalYaw - yaw), 0.0f, 1e-5);
        }
    }
}

TEST_F(GmCamOrbitTest, TheFirstRotationOrWheelNotchStopsItForGood) {
    for (bool wheel : {false, true}) {
        SCOPED_TRACE(wheel ? "wheel" : "rotation");
        GmCamReset();
        StartOrbit(0.0f, 1.0f);
        ASSERT_TRUE(Frame(0.5f));
        EXPECT_EQ(Rig().pitchKind, GM_CAM_PITCH_CURVE);
        const float delta[2] = {10.0f, 0.0f};
        if (wheel)
            GmCamZoom(1);
        else
            GmCamRotate(GM_CAM_ROTATE_LOOK, delta);
        EXPECT_EQ(Rig().pitchKind, GM_CAM_PITCH_FREE);
        // Read after the input, because a rotation moves the goal itself. The 25 s that follow
        // would let a turn still running at 0.04 add up to about 1 rad.
        const float yaw = Rig().goalYaw;
        for (int f = 0; f < 50; ++f)
            ASSERT_TRUE(Frame(0.5f));
        EXPECT_EQ(Rig().goalYaw, yaw);
    }
}

TEST_F(GmCamOrbitTest, TheHeightOffsetMovesAtAHundredUnitsASecondAndADeadCharacterBringsItToZero) {
    StartOrbit(0.0f, 1.0f);
    // Each row continues from the height the last one left. The second would reach -100 but stops
    // at -92; the dead character's 0.46 s bring that to -46, and the next second stops at 0
    // instead of going on to positive heights.
    struct Step {
        bool dead;
        float seconds, height;
    } steps[] = {
        {false, 0.5f, -50.0f}, {false, 0.5f, -92.0f}, // 0.92 of its height of 100
        {true, 0.46f, -46.0f}, {true, 1.0f, 0.0f},    {false, 0.2f, -20.0f},
    };
    for (const Step& s : steps) {
        scene.stats[1] = s.dead ? 0x10 : 0;
        // Rounded, since a float quotient such as 0.46 / 0.01 may fall just below 46 and plain
        // truncation would then lose a frame.
        for (int f = 0; f < (int)lroundf(s.seconds / 0.01f); ++f)
            ASSERT_TRUE(Frame(0.01f));
        EXPECT_NEAR(Rig().goalHeight, s.height, 0.01f) << s.dead << " " << s.seconds;
    }
}

TEST_F(GmCamOrbitTest, LeavingKeepsThePitchCurveAndGivesTheNearestDistanceBack) {
    StartOrbit(0.0f, 1.0f);
    EXPECT_FALSE(Rig().flags & GM_CAM_FLAG_PERSIST);
    EXPECT_EQ(Rig().goalDistance, 700.0f);
    ASSERT_TRUE(Frame());
    // The orbit raises the nearest distance to 150 while it runs. Leaving must restore 25, whereas
    // the curve's 150 and 700 stay behind for the follow camera.
    EXPECT_EQ(Rig().goalDistanceMin, 150.0f);
    GmCamSetRequest(GM_CAM_MODE_ORBIT, 0);
    EXPECT_EQ(GmCamGet()->m_controllerKind, GM_CAM_KIND_FOLLOW);
    EXPECT_EQ(Rig().nearPitch, 0.2617994f);
    EXPECT_EQ(Rig().farPitch, 0.7853982f);
    EXPECT_EQ(Rig().curveNear, 150.0f);
    EXPECT_EQ(Rig().curveFar, 700.0f);
    EXPECT_EQ(Rig().goalDistanceMin, 25.0f);
}

TEST_F(GmCamOrbitTest, WithoutAValidAgentThereIsNoView) {
    StartOrbit(0.0f, 1.0f);
    // The request stays in force; only the agent is gone, so the frame must report that it has no
    // view.
    world.agents.erase(1);
    EXPECT_FALSE(Frame());
}

// ---- free ------------------------------------------------------------------------------------

class GmCamFreeTest : public GmCamCinematicTest {
protected:
    void SetUp() override {
        GmCamCinematicTest::SetUp();
        // Cleared before the free camera starts, because the leaving test expects the two NO_ bits
        // to be 0 again once their former state is restored.
        Rig().flags = 0;
        Rig().goalPitch = 0.0f; // a level view: forward never reaches the floor
        GmCamSetAgent(1);
        LookAlong(0.0f, 1000.0f, 2000.0f, -600.0f);
        GmCamSetRequest(GM_CAM_MODE_FREE, 1);
    }
    // The distance the focus moved in one frame, over the frame's time: the speed used.
    float SpeedOfFrame(float dt) {
        const float before[3] = {Rig().target.goal[0], Rig().target.goal[1], Rig().target.goal[2]};
        // EXPECT rather than ASSERT: a fatal assertion returns without a value and cannot be used
        // in a function that returns one.
        EXPECT_TRUE(Frame(dt));
        float sum = 0.0f;
        for (int i = 0; i < 3; ++i)
            sum += (Rig().target.goal[i] - before[i]) * (Rig().target.goal[i] - before[i]);
        return sqrtf(sum) / dt;
    }
};

TEST_F(GmCamFreeTest, TheKeyTableSetsAndClearsItsBits) {
    // handled is the return value and does not tell whether a bit is set: key 0 reports false yet
    // sets 0x40, while 214 reports false and sets nothing.
    struct Case {
        uint32_t key;
        bool handled;
        uint32_t bit, opposite;
    } cases[] = {
        {87, true, 0x1, 0x2},     {83, true, 0x2, 0x1},     {65, true, 0x4, 0x8},    {68, true, 0x8, 0x4},
        {27, true, 0x10, 0x20},   {26, true, 0x20, 0x10},   {81, true, 0x80, 0x100}, {69, true, 0x100, 0x80},
        {50, true, 0x200, 0x400}, {90, true, 0x400, 0x200}, {0, false, 0x40, 0},     {214, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        GmCamFreeResetKeys();
        // Hold the others first, the opposite among them: the press takes its place.
        for (uint32_t other : {87u, 83u, 65u, 68u, 27u, 26u, 81u, 69u, 50u, 90u})
            if (other != c.key)
                GmCamFreeKeyDown(other);
        // Each pair keeps only its later press. For key 87 the others leave 0x52A, and pressing it
        // swaps 0x2 for 0x1, giving 0x529.
        const uint32_t heldOthers = GmCamFreeGetKeys();
        EXPECT_EQ(GmCamFreeKeyDown(c.key), c.handled);
        EXPECT_EQ(GmCamFreeGetKeys(), (heldOthers | c.bit) & ~c.opposite);
        GmCamFreeKeyUp(c.key);
        EXPECT_EQ(GmCamFreeGetKeys() & c.bit, 0u);
    }
}

TEST_F(GmCamFreeTest, HoldingForwardAcceleratesToFiveThousandAndReleasingDecaysToFifty) {
    // The speed the free camera's rates give: +1750 a second held, -3500 released, within 50..5000.
    constexpr float kStep = 0.01f;
    struct Phase {
        bool held;
        int frames;
    } phases[] = {{true, 100}, {true, 200}, {false, 70}, {false, 100}};
    ASSERT_TRUE(Frame(kStep)); // the view to move along
    ASSERT_TRUE(GmCamFreeKeyDown(87));
    double speed = 50.0;
    int reachedTop = -1, reachedBottom = -1, frame = 0;
    for (const Phase& p : phases) {
        if (!p.held)
            GmCamFreeKeyUp(87);
        for (int f = 0; f < p.frames; ++f, ++frame) {
            // The frame moves at the speed reached so far and only then changes it, so the model's
            // speed is compared before it is updated.
            const float measured = SpeedOfFrame(kStep);
            if (p.held) {
                EXPECT_NEAR(measured, speed, speed * 0.002 + 0.5) << "frame " << frame;
                speed = std::min(speed + 1750.0 * kStep, 5000.0);
                if (speed == 5000.0 && reachedTop < 0)
                    reachedTop = frame;
            } else {
                EXPECT_EQ(measured, 0.0f) << "released: the focus stays";
                // Decay goes on unseen while the focus stands still. After 70 frames at 35 each,
                // 5000 has fallen to 2550, which the next press reveals.
                speed = std::max(speed - 3500.0 * kStep, 50.0);
                if (speed == 50.0 && reachedBottom < 0)
                    reachedBottom = frame;
            }
        }
        if (!p.held) {
            // What the decay left shows on the next press.
            GmCamFreeKeyDown(87);
            EXPECT_NEAR(SpeedOfFrame(kStep), speed, speed * 0.002 + 0.5);
            GmCamFreeKeyUp(87);
            // The measuring frame held the key too, so the model must gain its 17.5 and the frame
            // count must advance.
            speed = std::min(speed + 1750.0 * kStep, 5000.0);
            ++frame;
        }
    }
    // From 50 to 5000 at 17.5 a frame takes 283 updates, and counting from 0 the last of them is
    // frame 282.
    EXPECT_EQ(reachedTop, 282) << "about 2.8 s";
    EXPECT_GT(reachedBottom, 0);
}

TEST_F(GmCamFreeTest, KeysSevenAndEightScaleTheSpeedsByThreeQuarters) {
    struct Case {
        std::vector<uint32_t> keys;
        float factor;
    } cases[] = {
        {{7}, 0.75f},
        {{7, 7}, 0.5625f},
        {{8}, 1.0f / 0.75f},
        {{7, 8}, 1.0f},
    };
    for (const Case& c : cases) {
        // This must also bring the speed factor back to 1, or the cases would multiply: {7, 7}
        // expects 0.5625 whatever the case before it left.
        GmCamFreeResetKeys();
        for (uint32_t key : c.keys)
            EXPECT_TRUE(GmCamFreeKeyDown(key));
        EXPECT_NEAR(GmCamFreeGetSpeedFactor(), c.factor, 1e-6);
        // A fresh camera: its slowest speed and its top speed both scale.
        GmCamSetRequest(GM_CAM_MODE_FREE, 0);
        LookAlong(0.0f, 1000.0f, 2000.0f, -600.0f);
        GmCamSetRequest(GM_CAM_MODE_FREE, 1);
        ASSERT_TRUE(Frame(0.01f));
        for (int f = 0; f < 200; ++f)
            ASSERT_TRUE(Frame(0.01f)); // decays from 50 to 50k
        GmCamFreeKeyDown(87);
        EXPECT_NEAR(SpeedOfFrame(0.01f), 50.0f * c.factor, 0.2f);
        // Five seconds are enough for every factor: even the largest top speed, about 6667, is
        // reached in under 4 s at 1750 a second.
        for (int f = 0; f < 500; ++f)
            ASSERT_TRUE(Frame(0.01f));
        EXPECT_NEAR(SpeedOfFrame(0.01f), 5000.0f * c.factor, 5.0f);
        GmCamFreeKeyUp(87);
    }
}

TEST_F(GmCamFreeTest, HoldingThePrintKeyPrintsOneLineAndAgainOnlyAfterRelease) {
    ASSERT_TRUE(Frame());
    EXPECT_FALSE(GmCamFreeKeyDown(0)) << "the view handles the print key too";
    for (int f = 0; f < 5; ++f)
        ASSERT_TRUE(Frame());
    ASSERT_EQ(scene.chat.size(), 1u);
    GmCamFreeKeyUp(0);
    ASSERT_TRUE(Frame());
    GmCamFreeKeyDown(0);
    // The line tells the view as it stands when the frame begins.
    const GmCamSmoothPoint targetBefore = Rig().target, eyeBefore = Rig().eye;
    const float fovBefore = Rig().fov.current;
    ASSERT_TRUE(Frame());
    EXPECT_EQ(scene.chat.size(), 2u);
    // The line's text: the target, the eye, the angles, the distance and the fov.
    const std::u16string& line = scene.chat.back();
    const size_t at = line.find(u"TargetPos: (");
    ASSERT_NE(at, std::u16string::npos);
    char expected[256];
    const float* t = targetBefore.current;
    const float* e = eyeBefore.current;
    const double d[3] = {(double)t[0] - e[0], (double)t[1] - e[1], (double)t[2] - e[2]};
    const double dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // The printed heading points from the target back to the eye, within 0 to 360: a view along +x
    // gives 0 - 180 = -180, which becomes 180.
    double heading = std::atan2(d[1], d[0]) * 180.0 / kPi - 180.0;
    while (heading < 0)
        heading += 360.0;
    snprintf(expected, sizeof(expected),
             "TargetPos: (%.0f, %.0f, %.0f)    CameraPos: (%.0f, %.0f, %.0f)    Angle: (%.0f, %.0f)    "
             "ViewDistance: (%.0f)    Fov: (%.0f)",
             t[0], t[1], t[2], e[0], e[1], e[2], heading, std::asin(d[2] / dist) * 180.0 / kPi, dist,
             fovBefore * 180.0 / kPi);
    const std::u16string want(expected, expected + strlen(expected));
    // Only the stretch from "TargetPos" on, as long as the wanted text, is compared, so whatever
    // the line carries before or after it does not matter.
    EXPECT_EQ(line.substr(at, want.size()), want);
    EXPECT_EQ(fov, 1.3089970f) << "the free camera's own field of view";
}

TEST_F(GmCamFreeTest, WithoutAValidCameraAgentThereIsNoView) {
    world.agents.erase(1);
    EXPECT_FALSE(Frame());
}

TEST_F(GmCamFreeTest, LeavingGivesTheTerrainItsWorkLevelAndTheRigItsFlagsBack) {
    // SetUp has already requested the free camera, so its 1 is recorded before the test begins;
    // leaving adds the 0.
    EXPECT_EQ(scene.budgets, std::vector<unsigned>{1});
    EXPECT_EQ(Rig().flags & (GM_CAM_FLAG_NO_OBSTRUCTION | GM_CAM_FLAG_NO_TERRAIN),
              GM_CAM_FLAG_NO_OBSTRUCTION | GM_CAM_FLAG_NO_TERRAIN);
    ASSERT_TRUE(Frame());
    GmCamSetRequest(GM_CAM_MODE_FREE, 0);
    EXPECT_EQ(scene.budgets, (std::vector<unsigned>{1, 0}));
    EXPECT_EQ(Rig().flags & (GM_CAM_FLAG_NO_OBSTRUCTION | GM_CAM_FLAG_NO_TERRAIN), 0u);
}

TEST_F(GmCamFreeTest, TurnKeysTurnTheViewAtOnce) {
    ASSERT_TRUE(Frame());
    struct Case {
        uint32_t key;
        float yaw, pitch; // signs of the change
    } cases[] = {{81, 1, 0}, {69, -1, 0}, {50, 0, 1}, {90, 0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The change is measured from the present yaw to the new goal, so the expected step holds
        // only if the yaw has caught up with its goal before the key goes down.
        const float yaw = Rig().yaw, pitch = Rig().goalPitch;
        GmCamFreeKeyDown(c.key);
        ASSERT_TRUE(Frame(0.1f));
        GmCamFreeKeyUp(c.key);
        // About 0.00436 rad, a quarter of a degree. It presumes the slowest turn speed, which is
        // why each case ends with a second of frames without a key.
        const float step = 50.0f * 0.0008726647f * 0.1f; // the slowest turn speed
        EXPECT_NEAR(GmCamAngleWrap(Rig().goalYaw - yaw), c.yaw * step, 1e-6);
        EXPECT_NEAR(Rig().goalPitch - pitch, c.pitch * step, 1e-6);
        for (int f = 0; f < 100; ++f)
            ASSERT_TRUE(Frame(0.01f)); // the turn speed decays again
    }
}

} // namespace GmCamCinematicTestLocal

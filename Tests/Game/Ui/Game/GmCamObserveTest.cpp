// The observer's focus and overview cameras and the pair camera as traces over the fake
// world and scene on a fixed step: the focus glide against the point smoother's formula,
// a missing marker, the overview's compass turn and its yield to the mouse, the centroid's
// ring and team, and the pair's partner choice and framing.
#include "Tests/Game/Ui/Game/GmCamSceneFake.h"

#include <string>

#include "Base/Rtl/Log.h"

namespace GmCamObserveTestLocal {

// Thirty frames make one second, so the frame counts below read as times: 600 frames are 20 s.
constexpr float kDt = 1.0f / 30.0f;

class GmCamObserveTest : public GmCamFake::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        // As the follow camera leaves it; no map under the tests.
        Rig().flags = GM_CAM_FLAG_PERSIST | GM_CAM_FLAG_NO_TERRAIN;
    }
    // z points down, so the default of -400 lies above zero. Team 0 writes no entry in
    // scene.teams; adding an id again replaces the agent but leaves a team it was given earlier in
    // place.
    void AddAgent(uint32_t id, float x, float y, float z = -400.0f, uint32_t team = 0) {
        GmCamFake::Agent agent;
        agent.position[0] = x;
        agent.position[1] = y;
        agent.position[2] = z;
        world.agents[id] = agent;
        if (team)
            scene.teams[id] = team;
    }
    // A failed ASSERT_TRUE returns from this helper only: the remaining frames are skipped, but
    // the calling test goes on to its own checks.
    void Frames(int count, float dt = kDt) {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(Frame(dt));
    }
};

// ---- focus ---------------------------------------------------------------------------------

TEST_F(GmCamObserveTest, OnAMarkerTheFocusGlidesFromThePreviousTargetAtTwoAndAHalfAndStays) {
    LookAlong(0.0f, 0.0f, 0.0f, -500.0f); // the previous target: (100, 0, -500)
    scene.markers[7] = {1100.0f, 300.0f, -200.0f};
    GmCamSetRequest(GM_CAM_MODE_FOCUS, 1);
    GmCamSetMarker(7);
    ASSERT_EQ(GmCamGet()->m_controllerKind, GM_CAM_KIND_FOCUS);
    EXPECT_EQ(Rig().goalDistanceMin, 150.0f);
    EXPECT_EQ(Rig().goalDistanceMax, 1400.0f);
    EXPECT_EQ(Rig().goalDistance, 700.0f);
    EXPECT_EQ(Rig().flags, (uint32_t)(GM_CAM_FLAG_NO_OBSTRUCTION | GM_CAM_FLAG_ALTITUDE | GM_CAM_FLAG_NO_TERRAIN));
    // A reference copy of the glide, kept in double and stepped beside the rig, so each frame is
    // compared and not just the end point.
    double focus[3] = {100.0, 0.0, -500.0};
    const double marker[3] = {1100.0, 300.0, -300.0}; // 100 above the ground
    for (int f = 0; f < 90; ++f) {
        ASSERT_TRUE(Frame(kDt));
        for (int i = 0; i < 3; ++i) {
            // Each frame closes 2.5 / 30, or 1/12, of what is left. On x the first step goes from
            // 100 to 183.33; after 90 frames about 0.4 of the original 1000 units remains.
            focus[i] += (marker[i] - focus[i]) * (2.5 * kDt);
            EXPECT_NEAR(Rig().target.goal[i], focus[i], 0.05) << "frame " << f << " axis " << i;
        }
    }
    // The 0.4 units left on x need this further run to fall below the 0.01 allowed next.
    Frames(300);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(Rig().target.goal[i], marker[i], 0.01) << i;
    // Another second at the marker shows that the goal neither overshoots nor drifts once it has
    // arrived.
    Frames(30);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(Rig().target.goal[i], marker[i], 0.01) << "stays " << i;
}

TEST_F(GmCamObserveTest, OnAnAgentTheFocusFollowsAHundredUnitsAboveItsFeet) {
    AddAgent(4, 500.0f, 600.0f, -250.0f);
    GmCamSetRequest(GM_CAM_MODE_FOCUS, 1);
    GmCamSetAgent(4);
    // The agent jumps between passes, by up to 1200 units, while the camera stays in the same
    // mode. The 200 frames (6.7 s) let the goal catch up each time; its z is -250 - 100 = -350.
    for (float x : {500.0f, 900.0f, -300.0f}) {
        world.agents[4].position[0] = x;
        Frames(200);
        EXPECT_NEAR(Rig().target.goal[0], x, 0.01f);
        EXPECT_NEAR(Rig().target.goal[1], 600.0f, 0.01f);
        EXPECT_NEAR(Rig().target.goal[2], -350.0f, 0.01f);
    }
}

TEST_F(GmCamObserveTest, AMissingMarkerIsLoggedAndTheCameraKeepsItsTargetOrTheOrigin) {
    struct Case {
        const char* what;
        bool viewSet;
        float focus[3];
    } cases[] = {
        {"the rig's target", true, {100.0f, 0.0f, -500.0f}},
        {"no target yet: the ground at the origin", false, {0.0f, 0.0f, -160.0f}},
    };
    // Gives the second case its height: ground at -60, and 100 units above it is -160 because z
    // points down.
    world.altitude = -60.0f;
    for (uint32_t mode : {GM_CAM_MODE_FOCUS, GM_CAM_MODE_OBSERVE})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << mode << " " << c.what);
            // Four combinations of mode and case share one fixture, so each starts from a reset
            // camera with the flags from SetUp written again.
            GmCamReset();
            Rig().flags = GM_CAM_FLAG_PERSIST | GM_CAM_FLAG_NO_TERRAIN;
            if (c.viewSet) {
                LookAlong(0.0f, 0.0f, 0.0f, -500.0f);
            } else {
                // Infinity in every coordinate of both points stands for a rig that has no view
                // yet. Current and goal are both overwritten, so neither can supply an old target.
                for (GmCamSmoothPoint* p : {&Rig().eye, &Rig().target})
                    for (int i = 0; i < 3; ++i)
                        p->current[i] = p->goal[i] = HUGE_VALF;
            }
            // The queue has to exist before the marker is set and is drained before any frame
            // runs, so the message must come from the request or marker call itself, not from a
            // later update.
            HLogQueue queue = LogQueueCreate(0);
            GmCamSetRequest(mode, 1);
            GmCamSetMarker(9);
            bool logged = false;
            int severity;
            while (const char16_t* text = LogQueueGet(queue, &severity))
                logged |= std::u16string(text).find(u"marker 9 not found") != std::u16string::npos;
            LogQueueDestroy(queue);
            EXPECT_TRUE(logged);
            Frames(300);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(Rig().target.goal[i], c.focus[i], 0.5f) << i;
        }
}

// The agent gives both modes something to focus on. No frame runs between switching the mode off
// and the checks, so the flags and the limits of 25 and 900 must be restored within the request
// call.
TEST_F(GmCamObserveTest, LeavingGivesTheFlagsAndLimitsBack) {
    for (uint32_t mode : {GM_CAM_MODE_FOCUS, GM_CAM_MODE_OBSERVE}) {
        AddAgent(4, 0.0f, 0.0f);
        GmCamSetAgent(4);
        GmCamSetRequest(mode, 1);
        Frames(2);
        GmCamSetRequest(mode, 0);
        EXPECT_EQ(Rig().flags & (GM_CAM_FLAG_NO_OBSTRUCTION | GM_CAM_FLAG_ALTITUDE), 0u) << mode;
        EXPECT_EQ(Rig().goalDistanceMin, 25.0f);
        EXPECT_EQ(Rig().goalDistanceMax, 900.0f);
    }
}

// ---- overview ------------------------------------------------------------------------------

class GmCamOverviewTest : public GmCamObserveTest {
protected:
    // A group of three around (x, y) of team A.
    void Group(uint32_t firstId, float x, float y, uint32_t team) {
        // The three form a small right angle whose mean is (x + 20, y + 20). Two groups are offset
        // alike, so the direction between their means is the direction between the corners passed
        // in.
        AddAgent(firstId, x, y, -400.0f, team);
        AddAgent(firstId + 1, x + 60.0f, y, -400.0f, team);
        AddAgent(firstId + 2, x, y + 60.0f, -400.0f, team);
    }
    // Agent 1 must already be in the world, which Group(1, ...) sees to; it is the agent the
    // camera is attached to.
    void Start() {
        GmCamSetAgent(1);
        GmCamSetRequest(GM_CAM_MODE_OBSERVE, 1);
        ASSERT_EQ(GmCamGet()->m_controllerKind, GM_CAM_KIND_OBSERVE);
    }
};

// Both are non-zero because AddAgent takes 0 as no team.
constexpr uint32_t kTeamA = 0x41414141, kTeamB = 0x42424242;

// The far groups lie about 1500 units away and the one that is ignored about 707. The north-east
// case is at 50 degrees and expects 45; the south case is at about -96 degrees and expects -90.
TEST_F(GmCamOverviewTest, TurnsAlongACompassDirectionTowardTheOpponentsElseAimsAtTheGroup) {
    struct Case {
        const char* what;
        bool opponents;
        float oppX, oppY;
        float yaw; // where the goal yaw settles
    } cases[] = {
        {"no opponents: the view stays on the group", false, 0, 0, 3.1415927f},
        {"opponents north-east, at 50 degrees", true, 964.0f, 1149.0f, 0.7853982f},
        {"opponents south, a little west", true, -150.0f, -1490.0f, -1.5707964f},
        {"opponents too near count for nothing", true, 500.0f, 500.0f, 3.1415927f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GmCamReset();
        // The agents of the case before must go, or its opponents would still count in a case that
        // has none.
        world.agents.clear();
        Rig().flags = GM_CAM_FLAG_PERSIST | GM_CAM_FLAG_NO_TERRAIN;
        Group(1, 0.0f, 0.0f, kTeamA);
        if (c.opponents)
            Group(10, c.oppX, c.oppY, kTeamB);
        // Looking west at the group from the east.
        LookAlong(3.1415927f, 500.0f, 20.0f, -900.0f);
        Start();
        // The check below wraps the difference, so a yaw near -pi also matches pi. Its 0.39 rad is
        // just under half of a 45 degree sector (0.3927), so a neighbouring compass direction
        // fails.
        Frames(600);
        // The focus settles anywhere within 168 of the group's centre, so the view may
        // look a little beside the direction; it is the nearest of the eight.
        EXPECT_NEAR(GmCamAngleWrap(Rig().goalYaw - c.yaw), 0.0f, 0.39f);
    }
}

TEST_F(GmCamOverviewTest, AMouseRotationStopsTheAutomaticCameraForTwoSecondsAndBlendsItBackOverFive) {
    Group(1, 0.0f, 0.0f, kTeamA);
    Group(10, 1500.0f, 0.0f, kTeamB); // to the east: the automatic camera looks east
    LookAlong(3.1415927f, 500.0f, 20.0f, -900.0f);
    Start();
    Frames(5);
    // The group is near: the wanted distance is 500; the goal distance closes u x dt of
    // the gap each frame, u being the automatic camera's share.
    struct Case {
        float sinceRotation, u;
    } cases[] = {{0.0f, 0.0f}, {1.9f, 0.0f},  {2.0f, 0.0f}, {3.0f, 0.2f},
                 {4.5f, 0.5f}, {6.9f, 0.98f}, {7.0f, 1.0f}, {30.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sinceRotation);
        // Every case starts from the same gap of 1000. At 3 s the frame moves the distance by 0.2
        // / 30 x -1000 = -6.67.
        Rig().goalDistance = 1500.0f;
        // The share must come from this value as set: a timer already advanced by one frame would
        // add 0.0067 to it and move the distance by a further 0.22, far beyond the 0.01 allowed.
        Rig().timers[GM_CAM_TIMER_ROTATE] = c.sinceRotation;
        const float before = Rig().goalDistance;
        ASSERT_TRUE(Frame(kDt));
        EXPECT_NEAR(Rig().goalDistance - before, c.u * kDt * (500.0f - before), 0.01f);
    }
    Frames(600);
    EXPECT_NEAR(Rig().goalYaw, 0.0f, 0.39f);
    // A real rotation: the yaw is the mouse's alone until 2 s have passed.
    const float delta[2] = {600.0f, 0.0f};
    GmCamRotate(GM_CAM_ROTATE_LOOK, delta);
    // Read after the rotation, so the mouse's own change is part of the baseline and only a later
    // automatic turn can alter it.
    const float yaw = Rig().goalYaw;
    Frames(59); // 1.97 s
    EXPECT_EQ(Rig().goalYaw, yaw);
    // Now 89 frames, or 2.97 s, have passed; the automatic share is about 0.19, enough to move the
    // yaw.
    Frames(30);
    EXPECT_NE(Rig().goalYaw, yaw);
}

// Distance is measured in the plane: agent 3 counts at exactly 168 although its z differs from the
// centre's by 270. The result is the plain mean of the agents kept, z included: agents 1 and 3
// give ((100 - 168) / 2, 0, -350).
TEST_F(GmCamOverviewTest, TheCentroidKeepsToItsRingAndLeavesOutATeam) {
    AddAgent(1, 100.0f, 0.0f, -400.0f, kTeamA);
    AddAgent(2, 0.0f, 300.0f, -200.0f, kTeamB);
    AddAgent(3, -168.0f, 0.0f, -300.0f, kTeamB);    // on the outer edge
    AddAgent(4, 1000.0f, 1000.0f, -300.0f, kTeamA); // in the square, outside the ring
    struct Case {
        const char* what;
        float centre[3];
        float inner, outer;
        // 0 leaves out no team.
        uint32_t excluded;
        float expected[3];
    } cases[] = {
        {"nobody in the ring: the centre", {10.0f, 20.0f, -30.0f}, 400.0f, 900.0f, 0, {10.0f, 20.0f, -30.0f}},
        {"the inner ring with its edge", {0.0f, 0.0f, -30.0f}, 0.0f, 168.0f, 0, {-34.0f, 0.0f, -350.0f}},
        {"the inner edge counts too", {0.0f, 0.0f, -30.0f}, 168.0f, 400.0f, 0, {-84.0f, 150.0f, -250.0f}},
        {"team B left out", {0.0f, 0.0f, -30.0f}, 0.0f, 400.0f, kTeamB, {100.0f, 0.0f, -400.0f}},
        {"everybody but A", {0.0f, 0.0f, -30.0f}, 0.0f, 1500.0f, kTeamA, {-84.0f, 150.0f, -250.0f}},
    };
    TArray<uint32_t> scratch(64);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float out[3];
        GmCamAgentCentroid(&scratch, c.centre, c.inner, c.outer, c.excluded, out);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out[i], c.expected[i], 1e-3) << i;
        // The one scratch array serves every case, so ids left in it would carry over into the
        // next call.
        EXPECT_EQ(scratch.Count(), 0u);
    }
}

// ---- pair ----------------------------------------------------------------------------------

constexpr uint32_t kPairToken = 0x6E6F6E63;

// Agent 1 stands at the origin as both the controlled agent and the camera's agent; each test
// decides whether anyone is there to pair with it.
class GmCamPairTest : public GmCamObserveTest {
protected:
    void SetUp() override {
        GmCamObserveTest::SetUp();
        AddAgent(1, 0.0f, 0.0f, -400.0f);
        world.controlled = 1;
        Rig().m_persistentAngle = 0.0f;
    }
    void Start() {
        GmCamSetAgent(1);
        GmCamSetRequest(GM_CAM_MODE_PAIR, 1);
        ASSERT_EQ(GmCamGet()->m_controllerKind, GM_CAM_KIND_PAIR);
    }
};

// The focus shows which partner was chosen: it is the midpoint between agent 1 at the origin and
// the partner at (100 x id, 200), so partner 3 gives (150, 100) and partner 5 gives (250, 100).
// Without a partner it stays over agent 1.
TEST_F(GmCamPairTest, ThePartnerIsTheTeamOfThePairElseAnotherKindElseNone) {
    struct Case {
        const char* what;
        std::map<uint32_t, uint32_t> kinds, teams;
        uint32_t partner; // 0: none
    } cases[] = {
        {"the pair's team among the players", {{1, 0x80}, {2, 0x80}, {3, 0x80}}, {{2, 1}, {3, kPairToken}}, 3},
        {"the first of kind 8 otherwise", {{1, 0x80}, {2, 0x80}, {5, 0x08}, {6, 0x08}}, {{2, 1}}, 5},
        {"the camera agent is never its own partner", {{1, 0x88}}, {{1, kPairToken}}, 0},
        {"nobody", {{2, 0x01}}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GmCamReset();
        for (uint32_t id : {2u, 3u, 5u, 6u})
            AddAgent(id, 100.0f * (float)id, 200.0f, -400.0f);
        // Both maps are replaced whole, so nothing remains from the case before. The agents are
        // present in every case, and those without a listed kind must not be chosen.
        scene.kinds = c.kinds;
        scene.teams = c.teams;
        Start();
        // One frame is enough, because the focus is expected at its place at once and not after a
        // glide.
        Frames(1);
        const float* focus = Rig().target.goal;
        if (c.partner) {
            EXPECT_EQ(Rig().goalDistanceMin, 600.0f);
            EXPECT_EQ(Rig().goalDistanceMax, 800.0f);
            EXPECT_NEAR(focus[0], 50.0f * (float)c.partner, 1e-3);
            EXPECT_NEAR(focus[1], 100.0f, 1e-3);
        } else {
            EXPECT_EQ(Rig().goalDistanceMin, 25.0f);
            EXPECT_EQ(Rig().goalDistanceMax, 900.0f);
            EXPECT_NEAR(focus[0], 0.0f, 1e-3);
            EXPECT_NEAR(focus[1], 0.0f, 1e-3);
        }
        EXPECT_NEAR(focus[2], -492.0f, 1e-3) << "0.92 of the height above the feet";
    }
}

// The partner due north gives a yaw of pi/2; less 0.2007 rad that is 1.3701, or 78.5 degrees. The
// timers hold seconds since each event, so the turn key's must be smaller than the mouse's, while
// the mouse's and the reset's must not be too small.
TEST_F(GmCamPairTest, AfterARecentTurnItFacesAcrossThePairTurnedByElevenAndAHalfDegrees) {
    AddAgent(2, 0.0f, 700.0f, -400.0f, kPairToken);
    scene.kinds = {{2, 0x80}};
    struct Case {
        const char* what;
        float turnKey, rotate, reset;
        bool faces;
    } cases[] = {
        {"a turn key after the mouse", 0.1f, 0.5f, 0.5f, true},
        {"the mouse too recent", 0.1f, 0.2f, 0.5f, false},
        {"a reset too recent", 0.1f, 0.5f, 0.2f, false},
        {"no turn since the mouse", 0.6f, 0.5f, 0.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GmCamReset();
        Rig().m_persistentAngle = 0.0f;
        Start();
        // The timers are written after the reset and the mode change, so that the frame below sees
        // exactly these values.
        Rig().timers[GM_CAM_TIMER_TURN_KEY] = c.turnKey;
        Rig().timers[GM_CAM_TIMER_ROTATE] = c.rotate;
        Rig().timers[GM_CAM_TIMER_RESET] = c.reset;
        Rig().timers[GM_CAM_TIMER_INTERACT] = 10.0f;
        Frames(1);
        // North across the pair, turned clockwise by 11.5 degrees.
        EXPECT_NEAR(Rig().goalYaw, c.faces ? 1.5707964f - 0.2007129f : 0.0f, 1e-5);
    }
}

TEST_F(GmCamPairTest, WithoutAPartnerARecentTurnBehindTurnsTheCharacterAsTheFollowCameraDoes) {
    // The two facings are at right angles, so the recorded turn shows which was used: the camera
    // agent's (0, 1), not the controlled (1, 0).
    world.agents[1].facing[0] = 0.0f;
    world.agents[1].facing[1] = 1.0f;
    world.controlledFacing[0] = 1.0f; // the camera looks along the character
    world.controlledFacing[1] = 0.0f;
    Start();
    Rig().timers[GM_CAM_TIMER_TURN_KEY] = 0.0f;
    Rig().timers[GM_CAM_TIMER_INTERACT] = 10.0f;
    Frames(1);
    // Stops the test here if no turn was recorded, since back() on an empty vector is undefined.
    ASSERT_FALSE(world.turns.empty());
    EXPECT_EQ(world.turns.back(), (std::vector<float>{0.0f, 1.0f}));
}

TEST_F(GmCamPairTest, ACurveTurnsFreeOnTheFirstInput) {
    Start();
    // Set by hand after the mode has started. No frame follows the zoom, so the input call itself
    // must change the pitch kind.
    Rig().pitchKind = GM_CAM_PITCH_CURVE;
    GmCamZoom(1);
    EXPECT_EQ(Rig().pitchKind, GM_CAM_PITCH_FREE);
}

} // namespace GmCamObserveTestLocal

// The follow controllers as traces over a fake agent: the focus each buff and flag gives,
// first person by the wheel and its exit, the look-at agent, the walk camera's swing
// behind the character, the idle zoom, and the stick camera's follow flag with its yaw
// restore.
#include "Tests/Game/Ui/Game/GmCamTestSupport.h"

namespace GmCamFollowTestLocal {

constexpr float kDt = 1.0f / 60.0f;
constexpr float kHalfPi = 1.5707964f;

class GmCamFollowTest : public GmCamFake::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        GmCamFake::Agent agent;
        agent.position[0] = 1000.0f;
        agent.position[1] = 2000.0f;
        agent.position[2] = -300.0f;
        world.agents[1] = agent;
        world.controlled = 1;
        Rig().m_persistentAngle = 0.0f; // the camera looks east until told otherwise
    }
    // Makes the controller of a mode (GM_CAM_MODES: the follow camera) for agent 1.
    void Start(uint32_t mode = GM_CAM_MODES) {
        if (mode < GM_CAM_MODES)
            GmCamSetRequest(mode, 1);
        GmCamSetAgent(1);
    }
    void Frames(unsigned count, float dt = kDt) {
        for (unsigned i = 0; i < count; ++i)
            ASSERT_TRUE(Frame(dt));
    }
};

TEST_F(GmCamFollowTest, FocusComesFromTheAgentAndItsBuffs) {
    struct Case {
        const char* name;
        uint32_t mode, skill, flags;
        float focus[3]; // from the agent at (1000, 2000, -300), height 100, facing north
        float min, max;
    } cases[] = {
        {"follow", GM_CAM_MODES, 0, 0, {1000, 2000, -392}, 25, 900},
        {"follow, low character", GM_CAM_MODES, 0, 0x2000, {1000, 2000, -333}, 25, 900},
        {"walk ignores the low flag", GM_CAM_MODE_WALK, 0, 0x2000, {1000, 2000, -392}, 25, 900},
        {"stick", GM_CAM_MODE_STICK, 0, 0, {1000, 2000, -392}, 25, 900},
        {"mouse move", GM_CAM_MODE_MOUSE_MOVE, 0, 0, {1000, 2000, -392}, 25, 900},
        {"look ahead", GM_CAM_MODES, GM_CAM_SKILL_LOOK_AHEAD, 0, {1000, 2150, -480}, 400, 550},
        {"look ahead, walking", GM_CAM_MODE_WALK, GM_CAM_SKILL_LOOK_AHEAD, 0x2000, {1000, 2150, -480}, 400, 550},
        {"low focus", GM_CAM_MODES, GM_CAM_SKILL_LOW_FOCUS, 0, {1000, 2000, -380}, 25, 900},
        {"low focus, stick", GM_CAM_MODE_STICK, GM_CAM_SKILL_LOW_FOCUS, 0, {1000, 2000, -380}, 25, 900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GmCamReset();
        world.agents[1].flags = c.flags;
        world.agents[1].facing[0] = 0.0f;
        world.agents[1].facing[1] = 1.0f;
        if (c.skill)
            GmCamBuffAdd({c.skill, 0, 5}); // before the controller: replayed to it
        Start(c.mode);
        Frames(1);
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(Rig().target.goal[i], c.focus[i]) << i;
        EXPECT_EQ(Rig().goalDistanceMin, c.min);
        EXPECT_EQ(Rig().goalDistanceMax, c.max);
        // Removing the buff gives the plain limits back.
        if (c.skill) {
            GmCamBuffRemove(5);
            Frames(1);
            EXPECT_EQ(Rig().goalDistanceMin, 25.0f);
        }
    }
}

TEST_F(GmCamFollowTest, WheelIntoFirstPersonAndThreeQuickNotchesOut) {
    Rig().persistentDistance = 200.0f;
    Start();
    Frames(1);
    GmCamZoom(1);
    EXPECT_EQ(Rig().goalDistance, 106.25f);
    EXPECT_FALSE(s_firstPerson);
    EXPECT_FALSE(world.turns.empty()) << "the character turns with the camera";
    GmCamZoom(1); // reaches the 25-unit limit
    EXPECT_EQ(Rig().goalDistance, 25.0f);
    EXPECT_TRUE(s_firstPerson);
    Frames(1);
    EXPECT_EQ(Rig().goalDistanceMin, 1.0f);
    EXPECT_EQ(Rig().goalDistanceMax, 2.0f);
    GmCamZoom(1);
    EXPECT_EQ(s_firstPersonOut, 0.0f) << "zooming in is not counted";

    // Two notches out within a second stay in first person.
    GmCamZoom(-1);
    Frames(18); // 0.3 s
    GmCamZoom(-1);
    Frames(18);
    EXPECT_TRUE(s_firstPerson);
    EXPECT_NEAR(s_firstPersonOut, 2.0f - 0.5f * 0.6f, 1e-3f);
    // The third leaves it and zooms out by one notch.
    const float before = Rig().goalDistance;
    GmCamZoom(-1);
    EXPECT_TRUE(s_firstPerson);
    Frames(1);
    EXPECT_FALSE(s_firstPerson);
    EXPECT_EQ(s_firstPersonOut, 0.0f);
    EXPECT_EQ(Rig().goalDistance, before + 93.75f);
    EXPECT_EQ(Rig().goalDistanceMin, 25.0f);
}

TEST_F(GmCamFollowTest, SlowNotchesOutDecayAndStayInFirstPerson) {
    Rig().persistentDistance = 100.0f;
    Start();
    Frames(1);
    GmCamZoom(1);
    ASSERT_TRUE(s_firstPerson);
    for (int notch = 0; notch < 6; ++notch) {
        GmCamZoom(-1);
        Frames(130); // over two seconds: the count is back to 0
    }
    EXPECT_TRUE(s_firstPerson);
    EXPECT_EQ(s_firstPersonOut, 0.0f);
}

TEST_F(GmCamFollowTest, LookAtAgentTurnsTheCameraTowardItAndOverridesTheBehindPreference) {
    world.prefs[91] = 1;
    world.agents[1].facing[0] = -1.0f;
    world.agents[1].facing[1] = 0.0f;
    // Without a look-at agent the preference keeps the camera and the character behind.
    Start();
    Frames(1);
    EXPECT_FLOAT_EQ(Rig().goalYaw, 3.1415927f);
    ASSERT_FALSE(world.turns.empty());
    EXPECT_EQ(world.turns.back(), (std::vector<float>{-1.0f, 0.0f}));

    GmCamFake::Agent other;
    other.position[0] = 1000.0f;
    other.position[1] = 3000.0f;
    world.agents[2] = other;
    GmCamSetLookAtAgent(2);
    world.turns.clear();
    Frames(1);
    EXPECT_FLOAT_EQ(Rig().goalYaw, kHalfPi);
    EXPECT_EQ(Rig().tension, 3.0f);
    EXPECT_TRUE(world.turns.empty()) << "the preference is ignored";
    // The look-at agent gone, the camera goes back to following.
    world.agents.erase(2);
    Frames(1);
    EXPECT_FLOAT_EQ(Rig().tension, 3.0f + 3.0f * kDt) << "eases back toward 6";
}

TEST_F(GmCamFollowTest, WalkSwingsBehindAfterAQuarterSecondWithoutMouseInputButNotWithFreeLook) {
    world.controlledFacing[0] = 0.0f;
    world.controlledFacing[1] = 1.0f;
    for (bool freeLook : {false, true}) {
        SCOPED_TRACE(freeLook);
        GmCamReset();
        Rig().m_persistentAngle = 0.0f;
        Start(GM_CAM_MODE_WALK);
        GmCamSetFreeLook(freeLook);
        Rig().timers[GM_CAM_TIMER_RESET] = 1.0f;
        Rig().timers[GM_CAM_TIMER_ROTATE] = 0.0f; // the mouse just moved
        Frames(12);                               // 0.2 s
        EXPECT_EQ(Rig().goalYaw, 0.0f);
        Frames(6);
        EXPECT_FLOAT_EQ(Rig().goalYaw, freeLook ? 0.0f : kHalfPi);
    }
}

TEST_F(GmCamFollowTest, IdleWalkDriftsInToTwoHundredSeventyFiveOnlyIfNeverZoomed) {
    struct Case {
        const char* name;
        float interact, select, zoom;
        float after1s, after40s;
    } cases[] = {
        {"idle, never zoomed", 60, 60, HUGE_VALF, 395, 275},
        {"zoomed once", 60, 60, 1000, 400, 400},
        {"interacted", 0, 1000, HUGE_VALF, 400, 400},
        {"selected", 1000, 10, HUGE_VALF, 400, 400},
    };
    for (uint32_t mode : {GM_CAM_MODE_WALK, GM_CAM_MODE_MOUSE_MOVE})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << mode << " " << c.name);
            GmCamReset();
            Rig().goalDistance = Rig().persistentDistance = 400.0f;
            Start(mode);
            Rig().timers[GM_CAM_TIMER_INTERACT] = c.interact;
            Rig().timers[GM_CAM_TIMER_SELECT] = c.select;
            Rig().timers[GM_CAM_TIMER_ZOOM] = c.zoom;
            Frames(10, 0.1f);
            EXPECT_NEAR(Rig().goalDistance, c.after1s, 1e-3f);
            Frames(390, 0.1f);
            EXPECT_EQ(Rig().goalDistance, c.after40s);
        }
}

TEST_F(GmCamFollowTest, StickFollowsTheInputAndTakesTheViewsHeadingWhenFollowTurnsOn) {
    world.prefs[91] = 1;
    world.agents[1].facing[0] = 0.0f;
    world.agents[1].facing[1] = 1.0f;
    Rig().timers[GM_CAM_TIMER_RESET] = 5.0f;
    Start(GM_CAM_MODE_STICK);
    // Left alone with the behind preference the stick camera turns with the character.
    Frames(60);
    EXPECT_FLOAT_EQ(Rig().goalYaw, kHalfPi);
    EXPECT_EQ(Rig().tension, 0.7f);
    // Stick input: follow turns on, and the goal is the heading of the view as it stood.
    Rig().timers[GM_CAM_TIMER_ROTATE] = 0.0f;
    const float heading =
        atan2f(Rig().target.current[1] - Rig().eye.current[1], Rig().target.current[0] - Rig().eye.current[0]);
    Frames(1);
    EXPECT_EQ(Rig().goalYaw, heading);
    EXPECT_EQ(Rig().m_persistentAngle, heading);
    EXPECT_EQ(Rig().tension, 8.0f);
    // Rotation moves the goal without jumping the yaw.
    const float yaw = Rig().yaw;
    const float delta[2] = {100.0f, 0.0f};
    GmCamRotate(GM_CAM_ROTATE_TILT, delta);
    EXPECT_FLOAT_EQ(Rig().goalYaw, GmCamAngleWrap(heading - 0.13962634f));
    EXPECT_EQ(Rig().yaw, yaw);
    // Leaving the stick camera keeps the heading of the view for the next controller.
    GmCamSetRequest(GM_CAM_MODE_STICK, 0);
    const float now =
        atan2f(Rig().target.current[1] - Rig().eye.current[1], Rig().target.current[0] - Rig().eye.current[0]);
    EXPECT_EQ(Rig().yaw, now);
    EXPECT_EQ(Rig().m_persistentAngle, now);
}

TEST_F(GmCamFollowTest, StickWithThePreferenceOffAlwaysFollowsTheInput) {
    world.agents[1].facing[0] = 0.0f;
    world.agents[1].facing[1] = 1.0f;
    Rig().timers[GM_CAM_TIMER_RESET] = 5.0f;
    Start(GM_CAM_MODE_STICK);
    Frames(60);
    EXPECT_EQ(Rig().goalYaw, 0.0f);
    EXPECT_EQ(Rig().tension, 8.0f);
}

TEST_F(GmCamFollowTest, NoAgentNoView) {
    for (uint32_t mode : {GM_CAM_MODES, GM_CAM_MODE_WALK, GM_CAM_MODE_STICK, GM_CAM_MODE_MOUSE_MOVE}) {
        SCOPED_TRACE(mode);
        GmCamReset();
        Start(mode);
        world.agents.erase(1);
        EXPECT_FALSE(Frame());
        world.agents[1] = GmCamFake::Agent{};
        EXPECT_TRUE(Frame());
    }
}

} // namespace GmCamFollowTestLocal

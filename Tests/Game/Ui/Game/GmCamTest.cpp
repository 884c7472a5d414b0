// The game camera over a counting fake controller and a fake world: the choice of the
// controller from the mode requests and when it is (not) made again, views without a
// controller or agent, the guard against vertical views, the reverse view, the default
// view, the own-model fade, the shake and the pair skills.
#include "Tests/Game/Ui/Game/GmCamTestSupport.h"

#include <string>

#include "Base/Rtl/Random.h"
#include "Tests/Support/TestSupport.h"

namespace GmCamTestLocal {

using GmCamFake::Fixture;

// What the fake controllers did, in order.
std::vector<std::string> s_log;
// The rig values the fake controllers write on their update.
struct FakeView {
    // When this is off, Update returns false before it touches the rig, so the rig keeps whatever
    // it held.
    bool produce = true;
    // Eye and opposite point mirror each other across the target at x 0, all at one height. The
    // eye is 100 units from the target, beyond the 65 where the own-model fade ends, so the
    // default values leave the model opaque.
    float eye[3] = {-100, 0, -100};
    float opposite[3] = {100, 0, -100};
    float target[3] = {0, 0, -100};
} s_view;

// Stands in for every controller kind: its calls go to s_log with the kind number, and its update
// copies s_view into the rig. The tests can then check the order of calls and the view separately.
class CCountingController : public CGmCamController {
public:
    explicit CCountingController(uint32_t kind) : m_kind(kind) { Note("create"); }
    ~CCountingController() override { Note("delete"); }
    // Writes just the current values and ignores the time step, so a change to s_view shows in
    // full on the next frame with no smoothing to wait for.
    bool Update(GmCamRig* rig, float, uint32_t) override {
        if (!s_view.produce)
            return false;
        for (int i = 0; i < 3; ++i) {
            rig->eye.current[i] = s_view.eye[i];
            rig->opposite.current[i] = s_view.opposite[i];
            rig->target.current[i] = s_view.target[i];
        }
        return true;
    }
    void OnBuffAdd(uint32_t skill) override { Note("buff " + std::to_string(skill)); }
    // Logged apart from the destructor, so that a log can prove the controller was deactivated
    // while it was still alive.
    void OnDeactivate(GmCamRig*) override { Note("deactivate"); }
    void OnBuffRemove(uint32_t skill) override { Note("unbuff " + std::to_string(skill)); }

private:
    // An entry is the event, then the skill if there is one, then the kind: "buff 3401 5" means
    // that the controller of kind 5 was told of skill 3401.
    void Note(const std::string& what) { s_log.push_back(what + " " + std::to_string(m_kind)); }
    uint32_t m_kind;
};

// Gives the camera a new controller for whatever kind it asks for; the camera deletes it, which
// the log shows as "delete". Since this does not return null, a missing controller in a test is
// the camera's own decision.
CGmCamController* MakeCounting(uint32_t kind, GmCamRig*, uint32_t) {
    return new CCountingController(kind);
}

class GmCamTest : public Fixture {
protected:
    // The base SetUp must run first: it resets the camera, which may log, and puts the factory
    // back to null, so the counting factory has to be installed after it. Agent 1 exists and is
    // controlled, but it is not yet the camera's agent; each test sets that itself.
    void SetUp() override {
        Fixture::SetUp();
        s_log.clear();
        s_view = FakeView{};
        world.agents[1] = GmCamFake::Agent{};
        world.controlled = 1;
        GmCamSetControllerFactory(MakeCounting);
    }
    // Swapping empties the log as it is read, so each check sees just the events since the
    // previous TakeLog.
    static std::vector<std::string> TakeLog() {
        std::vector<std::string> log;
        log.swap(s_log);
        return log;
    }
};

// Taken together the rows fix the order of the modes, strongest first: 2, 8, 7, 0, 1, 10, 6, 3, 4,
// and kind 0 when none of them is requested. Mode and kind numbers differ for most of these, for
// example mode 2 gives kind 3 and mode 10 gives kind 9.
TEST_F(GmCamTest, RequestsChooseTheControllerByPriorityAndKeepItWhenTheWinnerStays) {
    // The steps of a case build on each other, as requests stay set until a step clears them. In
    // the first case mode 8 is cleared while mode 2 still wins, which changes nothing; when mode 2
    // is cleared too, mode 7, requested long before, takes over with kind 7.
    struct Step {
        uint32_t mode, value, kind;
        std::vector<std::string> log; // empty: the controller was kept
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"the free camera overrides every other request",
         {{8, 1, 8, {"deactivate 0", "delete 0", "create 8"}},
          {7, 1, 8, {}},
          {0, 1, 8, {}},
          {2, 1, 3, {"deactivate 8", "delete 8", "create 3"}},
          {1, 1, 3, {}},
          {10, 1, 3, {}},
          {6, 1, 3, {}},
          {3, 1, 3, {}},
          {4, 1, 3, {}},
          {8, 0, 3, {}},
          {2, 0, 7, {"deactivate 3", "delete 3", "create 7"}}}},
        {"mouse capture and outpost never choose",
         {{5, 1, 0, {}},
          {9, 1, 0, {}},
          {4, 1, 5, {"deactivate 0", "delete 0", "create 5", "buff 3401 5"}},
          {5, 0, 5, {}},
          {9, 0, 5, {}}}},
        {"the same value again, or a loser, keeps the controller",
         {{4, 1, 5, {"deactivate 0", "delete 0", "create 5", "buff 3401 5"}},
          {4, 1, 5, {}},
          {4, 7, 5, {}},
          {3, 1, 4, {"deactivate 5", "delete 5", "create 4", "buff 3401 4"}},
          {4, 0, 4, {}},
          {3, 0, 0, {"deactivate 4", "delete 4", "create 0", "buff 3401 0"}}}},
        {"each rung of the ladder beats the one below",
         {{4, 1, 5, {"deactivate 0", "delete 0", "create 5", "buff 3401 5"}},
          {3, 1, 4, {"deactivate 5", "delete 5", "create 4", "buff 3401 4"}},
          {6, 1, 6, {"deactivate 4", "delete 4", "create 6", "buff 3401 6"}},
          {10, 1, 9, {"deactivate 6", "delete 6", "create 9"}},
          {1, 1, 2, {"deactivate 9", "delete 9", "create 2"}},
          {0, 1, 1, {"deactivate 2", "delete 2", "create 1"}},
          {7, 1, 7, {"deactivate 1", "delete 1", "create 7"}},
          {8, 1, 8, {"deactivate 7", "delete 7", "create 8"}},
          {2, 1, 3, {"deactivate 8", "delete 8", "create 3"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no requests left from the one before. Setting the agent makes a
        // controller of kind 0, which is why the first change in a case logs "deactivate 0".
        GmCamReset();
        GmCamSetAgent(1);
        GmCamBuffAdd({GM_CAM_SKILL_LOW_FOCUS, 0, 40}); // replayed to the follow kinds only
        // Drops the entries of the preparation, so that the first step is compared with its own
        // events alone.
        TakeLog();
        for (const Step& step : c.steps) {
            SCOPED_TRACE(testing::Message() << "request " << step.mode << " = " << step.value);
            GmCamSetRequest(step.mode, step.value);
            EXPECT_EQ(GmCamGet()->m_controllerKind, step.kind);
            // The value is stored even if the mode loses or cannot choose a controller: mode 4 set
            // to 7 reads back 7 though the controller stays.
            EXPECT_EQ(GmCamGetRequest(step.mode), step.value);
            EXPECT_EQ(TakeLog(), step.log);
        }
    }
}

TEST_F(GmCamTest, FocusAndObserveWithoutAgentOrMarkerGiveNoViewAndLeaveTheOutputs) {
    for (uint32_t mode : {GM_CAM_MODE_FOCUS, GM_CAM_MODE_OBSERVE}) {
        SCOPED_TRACE(mode);
        // Needed for the second mode: the marker set at the end of the first pass would otherwise
        // be enough to make a controller at once.
        GmCamReset();
        TakeLog();
        GmCamSetRequest(mode, 1);
        EXPECT_EQ(GmCamGet()->m_controller, nullptr);
        EXPECT_FALSE(Frame());
        // Frame fills the outputs with -12345 before the update, so finding that value afterwards
        // proves the camera wrote nothing.
        EXPECT_EQ(eye[0], -12345.0f);
        EXPECT_EQ(target[2], -12345.0f);
        // A marker is enough to make the controller.
        GmCamSetMarker(9);
        // A lone "create" shows that there was no controller to take down. For these two modes the
        // kind has the same number as the mode.
        EXPECT_EQ(TakeLog(), std::vector<std::string>{"create " + std::to_string(mode)});
        EXPECT_TRUE(Frame());
    }
}

TEST_F(GmCamTest, WithoutAValidAgentTheFollowCameraWaitsWhateverTheKind) {
    GmCamSetRequest(GM_CAM_MODE_WALK, 1);
    TakeLog();
    GmCamSetAgent(55); // no such agent
    // A change of agent makes the controller again even when the kind stays 0, as it does here
    // because agent 55 fails Validate. The walk request is kept meanwhile, and kind 5 appears as
    // soon as agent 1 is set.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"deactivate 0", "delete 0", "create 0"}));
    GmCamSetAgent(1);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"deactivate 0", "delete 0", "create 5"}));
    // Removing another agent changes nothing; removing the camera agent goes back to waiting.
    GmCamOnAgentRemoved(2);
    EXPECT_TRUE(TakeLog().empty());
    GmCamOnAgentRemoved(1);
    EXPECT_EQ(GmCamGet()->m_cameraAgent, 0u);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"deactivate 5", "delete 5", "create 0"}));
}

TEST_F(GmCamTest, ResetZeroesTheRequestsDeactivatesBeforeDeletingAndForgetsTheBuffs) {
    GmCamSetAgent(1);
    // This mode chooses no controller, so only the loop over the requests below can show that its
    // value was cleared.
    GmCamSetRequest(GM_CAM_MODE_OUTPOST, 1);
    GmCamSetRequest(GM_CAM_MODE_WALK, 1);
    GmCamBuffAdd({2504, 0, 7});
    GmCamBuffAdd({100, 0, 8});
    GmCamSetReverse(true);
    GmCamSetLookAtAgent(3);
    TakeLog();
    GmCamReset();
    // There is no "create" at the end: the reset leaves the camera without a controller rather
    // than going back to kind 0.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"deactivate 5", "delete 5"}));
    for (uint32_t mode = 0; mode < GM_CAM_MODES; ++mode)
        EXPECT_EQ(GmCamGetRequest(mode), 0u) << mode;
    const CGmCam* cam = GmCamGet();
    EXPECT_EQ(cam->m_controller, nullptr);
    EXPECT_EQ(cam->m_buffs.Head(), nullptr);
    EXPECT_EQ(cam->m_controllerKind, 0u);
    EXPECT_EQ(cam->m_cameraAgent, 0u);
    EXPECT_EQ(cam->m_lookAtAgent, 0u);
    EXPECT_FALSE(cam->m_reverse);
    // Nothing is shown until the next apply.
    EXPECT_FALSE(Frame());
}

TEST_F(GmCamTest, ModesOutsideTheTableAreOurOwnFault) {
    // GM_CAM_MODES is one past the last valid mode, the nearest value that must be refused, both
    // for writing and for reading.
    EXPECT_ASSERT_DEATH(GmCamSetRequest(GM_CAM_MODES, 1), "mode < arrsize(s_mode)");
    EXPECT_ASSERT_DEATH(GmCamGetRequest(GM_CAM_MODES), "mode < arrsize(s_mode)");
}

TEST_F(GmCamTest, TheLookAtAgentTogglesAndNeverIsTheCameraAgent) {
    GmCamSetAgent(1);
    TakeLog();
    // The rows run in order on one camera and each starts from the agent the previous row left: 3
    // is replaced by 4, the second 4 clears it, and 0 then has nothing to clear, so the controller
    // is kept.
    struct Case {
        uint32_t agent, expected;
        bool reapplied;
    } cases[] = {
        {1, 0, false},                             // the camera agent itself, none set: nothing
        {3, 3, true},  {4, 4, true}, {4, 0, true}, // the current one again clears it
        {0, 0, false}, {5, 5, true}, {0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agent);
        GmCamSetLookAtAgent(c.agent);
        EXPECT_EQ(GmCamGet()->m_lookAtAgent, c.expected);
        // Any log entry means the controller was made again, which is to happen just when the
        // look-at agent really changed.
        EXPECT_EQ(!TakeLog().empty(), c.reapplied);
    }
}

// ---- the view ---------------------------------------------------------------------------------

TEST_F(GmCamTest, AVerticalViewGivesThePreviousUsableOne) {
    GmCamSetAgent(1);
    // Order matters, because a refused view is answered with the last one accepted. A view is
    // refused when eye and target share both x and y, as in row one (5, 5) and row three, where
    // the points are equal. Row three therefore expects the view of row two.
    struct Case {
        float eye[3], target[3];
        float expectEye[3], expectTarget[3];
    } cases[] = {
        {{5, 5, -300}, {5, 5, -100}, {1, 1, 1}, {0, 0, 0}}, // at start: the starting view
        {{-100, 0, -200}, {0, 0, -100}, {-100, 0, -200}, {0, 0, -100}},
        {{7, 8, -100}, {7, 8, -100}, {-100, 0, -200}, {0, 0, -100}}, // empty
        {{0, 3, -100}, {0, 4, -100}, {0, 3, -100}, {0, 4, -100}},    // x alone shared: usable
    };
    for (const Case& c : cases) {
        memcpy(s_view.eye, c.eye, sizeof(c.eye));
        memcpy(s_view.target, c.target, sizeof(c.target));
        // A refused view still counts as a frame with a view: the outputs are filled with the
        // older points, not left alone.
        ASSERT_TRUE(Frame());
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(eye[i], c.expectEye[i]) << i;
            EXPECT_EQ(target[i], c.expectTarget[i]) << i;
        }
        // 75 degrees, set by the fixture, in radians: 75 * pi / 180.
        EXPECT_FLOAT_EQ(fov, 1.3089970f);
    }
}

TEST_F(GmCamTest, ReverseViewsFromTheOppositePointExceptForTheLookVectorWithoutReverse) {
    GmCamSetAgent(1);
    GmCamSetReverse(true);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(eye[0], 100.0f);
    float viewEye[3], viewTarget[3], viewFov;
    // The getter must use the opposite point as well, not just the frame update.
    GmCamGetView(viewEye, viewTarget, &viewFov);
    EXPECT_EQ(viewEye[0], 100.0f);
    float look[3];
    GmCamGetLookVector(false, look);
    EXPECT_EQ(look[0], 100.0f); // from the eye at -100
    GmCamGetLookVector(true, look);
    // With reverse taken into account the vector starts at the opposite point: 0 - 100 = -100.
    EXPECT_EQ(look[0], -100.0f);

    // While the free camera is requested a true value is ignored and false always stored.
    GmCamSetRequest(GM_CAM_MODE_FREE, 1);
    // False goes first because reverse is still on from above; if true came first, an ignored call
    // could not be told from a stored one.
    GmCamSetReverse(false);
    EXPECT_FALSE(GmCamGet()->m_reverse);
    GmCamSetReverse(true);
    EXPECT_FALSE(GmCamGet()->m_reverse);
    GmCamSetRequest(GM_CAM_MODE_FREE, 0);
    GmCamSetReverse(true);
    EXPECT_TRUE(GmCamGet()->m_reverse);
}

TEST_F(GmCamTest, SettingsKeepTheirFloors) {
    struct Case {
        // Zero, negative and too small values are raised to 0.001, while 2.5 is above the floor
        // and passes unchanged.
        float set, expected;
    } cases[] = {{0.0f, 0.001f}, {-3.0f, 0.001f}, {0.0005f, 0.001f}, {2.5f, 2.5f}};
    for (const Case& c : cases) {
        GmCamSetSensitivity(c.set);
        EXPECT_EQ(GmCamGetSensitivity(), c.expected) << c.set;
    }
    GmCamSetFovDegrees(90.0f);
    EXPECT_FLOAT_EQ(GmCamGetDefaultFov(), 1.5707964f);
    // The inverted y flips rotation input and the stick's rate.
    GmCamSetInvertY(true);
    GmCamSetRotationRate(0.5f, 0.25f);
    // Only the second rate changes sign, 0.25 to -0.25.
    EXPECT_EQ(GmCamGet()->m_rotationRate[1], -0.25f);
    // Switched off again by hand, as the fixture puts sensitivity and field of view back but has
    // no call for this setting.
    GmCamSetInvertY(false);
    GmCamSetFreeLook(true);
    EXPECT_TRUE(GmCamGetFreeLook());
    GmCamSetFreeLook(false);
    EXPECT_FALSE(GmCamGetFreeLook());
}

TEST_F(GmCamTest, DefaultViewLooksAtTheGroundFromFourHundredUnitsAtTheDefaultPitch) {
    world.altitude = -200.0f;
    struct Case {
        float yaw;
    } cases[] = {{0.0f}, {1.5707964f}, {-2.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaw);
        const float point[2] = {1000.0f, -500.0f};
        float eye[3], target[3];
        GmCamGetDefaultView(point, c.yaw, eye, target);
        EXPECT_EQ(target[0], 1000.0f);
        EXPECT_EQ(target[1], -500.0f);
        // Height grows towards negative z, so -280 is 80 units above the ground at -200.
        EXPECT_EQ(target[2], -280.0f);
        const float d[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
        const float length = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // At pitch 0.224 the 400 units split into about 390 along the ground and 89 in height, so
        // for yaw 0 the eye is near (610, -500, -369).
        EXPECT_NEAR(length, 400.0f, 1e-3f);
        EXPECT_NEAR(asinf(d[2] / length), 0.224f, 1e-5f); // the eye above, looking down
        EXPECT_NEAR(atan2f(d[1], d[0]), c.yaw, 1e-5f);
    }
}

// ---- the own-model fade -------------------------------------------------------------------------

TEST_F(GmCamTest, OwnModelFadesBetweenFiftyFiveAndSixtyFiveUnits) {
    GmCamSetAgent(1);
    // Opacity rises linearly over the ten units: (60 - 55) / 10 * 255 = 127.5, rounded to 128, and
    // 63 gives 204. At 0 the character is hidden as well, and the faded agent is remembered only
    // while the opacity is below 255.
    struct Case {
        float distance;
        int alpha;
        bool hidden;
        uint32_t faded;
    } cases[] = {
        {100, 255, false, 0}, {60, 128, false, 1}, {50, 0, true, 1},     {55, 0, true, 1},
        {63, 204, false, 1},  {65, 255, false, 0}, {200, 255, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        // The target is at x 0 and at the eye's height, so this x alone sets the distance.
        s_view.eye[0] = -c.distance;
        ASSERT_TRUE(Frame());
        EXPECT_EQ(world.agents[1].alpha, c.alpha);
        EXPECT_EQ(world.hidden, c.hidden);
        EXPECT_EQ(GmCamGet()->m_fadedAgent, c.faded);
    }
}

TEST_F(GmCamTest, LookAheadBuffSwitchesTheFadeOff) {
    GmCamSetAgent(1);
    GmCamBuffAdd({GM_CAM_SKILL_LOOK_AHEAD, 0, 21});
    // At 50 units the model would be fully hidden without the buff, as the check after its removal
    // confirms.
    s_view.eye[0] = -50.0f;
    ASSERT_TRUE(Frame());
    EXPECT_EQ(world.agents[1].alpha, 255);
    EXPECT_FALSE(world.hidden);
    // Removal goes by 21, the last field of the added buff, not by the skill.
    GmCamBuffRemove(21);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(world.agents[1].alpha, 0);
    EXPECT_TRUE(world.hidden);
}

TEST_F(GmCamTest, AChangeOfFadedAgentRestoresThePreviousOne) {
    world.agents[2] = GmCamFake::Agent{};
    GmCamSetAgent(1);
    s_view.eye[0] = -60.0f;
    ASSERT_TRUE(Frame());
    EXPECT_EQ(world.agents[1].alpha, 128);
    // The camera's agent stays 1, so this shows that the fade follows the controlled character.
    // One frame has to restore agent 1 and fade agent 2.
    world.controlled = 2;
    ASSERT_TRUE(Frame());
    EXPECT_EQ(world.agents[1].alpha, 255);
    EXPECT_EQ(world.agents[2].alpha, 128);
    EXPECT_EQ(GmCamGet()->m_fadedAgent, 2u);
}

// ---- shake ------------------------------------------------------------------------------------

TEST_F(GmCamTest, JitterFromASeededGeneratorIsReproducibleAndMovesEyeAndTargetTogether) {
    GmCamSetAgent(1);
    float first[2][3];
    // Both passes seed the generator alike and must give the same eye, bit for bit.
    for (auto& out : first) {
        RandomSetSeeds(7, 11);
        GmCamSetJitter(10.0f, 1.0f);
        ASSERT_TRUE(Frame());
        memcpy(out, eye, sizeof(eye));
        for (int i = 0; i < 3; ++i) {
            // A jitter of 10 moves a coordinate by at most half of that to either side.
            EXPECT_LE(fabsf(eye[i] - s_view.eye[i]), 5.0f);
            EXPECT_FLOAT_EQ(target[i] - eye[i], s_view.target[i] - s_view.eye[i]);
        }
    }
    EXPECT_EQ(memcmp(first[0], first[1], sizeof(first[0])), 0);
    // Without this check a jitter that did nothing would pass the comparisons above.
    EXPECT_NE(memcmp(first[0], s_view.eye, sizeof(first[0])), 0);
    // The time runs out: the view is still again.
    ASSERT_TRUE(Frame(1.0f));
    // Stillness is checked one frame after the long one that uses up the second.
    ASSERT_TRUE(Frame());
    EXPECT_EQ(memcmp(eye, s_view.eye, sizeof(eye)), 0);
}

TEST_F(GmCamTest, SmoothShakeShiftsAtEachPhaseWrapAndClearsWhenTheTimeRunsOut) {
    GmCamSetAgent(1);
    // GmCamGetView is read before the next update, so the rig must already hold the fake's view.
    ASSERT_TRUE(Frame()); // the fake's view in the rig
    RandomSetSeeds(3, 5);
    GmCamShake(8.0f, 0.125f, 0.5f);
    const GmCamShakeState& shake = GmCamGet()->m_shake;
    // At phase 0 the curve is at p1.
    float viewEye[3], viewTarget[3], viewFov;
    GmCamGetView(viewEye, viewTarget, &viewFov);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(viewEye[i], s_view.eye[i] + shake.p1[i]);
        // Half the amplitude of 8 is the limit for a shake point.
        EXPECT_LE(fabsf(shake.p0[i]), 4.0f);
    }
    // 0.0625, 0.125 and 0.5 are exact in binary, so the phase reaches exactly 0.5 and 0 and can be
    // compared with EXPECT_EQ. Eight such steps use up the shake's 0.5 seconds.
    const float dt = 0.0625f; // half a period
    for (int step = 1; step <= 8; ++step) {
        SCOPED_TRACE(step);
        // A copy is needed because shake refers to the camera's live state, which the next frame
        // changes.
        GmCamShakeState before = shake;
        ASSERT_TRUE(Frame(dt));
        // Step 8 would also be a phase wrap, but the time has run out and clearing takes the place
        // of shifting.
        if (step == 8) {
            EXPECT_EQ(GmCamGet()->m_shakePeriod, 0.0f);
            EXPECT_EQ(shake.amplitude, 0.0f);
            EXPECT_EQ(shake.p1[0], 0.0f);
            EXPECT_EQ(memcmp(eye, s_view.eye, sizeof(eye)), 0);
        } else if (step % 2 == 0) {
            // At a wrap p1 moves to p0 and p2 to p1, and p2 alone is drawn anew, so the next
            // period starts at the old p2.
            EXPECT_EQ(shake.phase, 0.0f);
            EXPECT_EQ(memcmp(shake.p0, before.p1, sizeof(shake.p0)), 0);
            EXPECT_EQ(memcmp(shake.p1, before.p2, sizeof(shake.p1)), 0);
            EXPECT_NE(memcmp(shake.p2, before.p2, sizeof(shake.p2)), 0);
        } else {
            EXPECT_EQ(shake.phase, 0.5f);
            EXPECT_EQ(memcmp(shake.p1, before.p1, sizeof(shake.p1)), 0);
            // Halfway: h = 0.15625, so the weights are 0.6875 p1, -0.09375 p0, 0.40625 p2.
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(eye[i] - s_view.eye[i],
                            0.6875f * shake.p1[i] - 0.09375f * shake.p0[i] + 0.40625f * shake.p2[i], 1e-4f);
        }
    }
}

// ---- buffs and pair skills ----------------------------------------------------------------------

TEST_F(GmCamTest, PairSkillsCountOnlyInTheirMissions) {
    // The rows sit on both sides of each edge: 2310 and 2327 count while 2309 and 2328 do not,
    // 2401 and 2408 count while 2400 and 2409 do not, and 2410 stands alone. Missions 685 and 689
    // border the accepted 686 to 688.
    struct Case {
        uint32_t mission, skill;
        bool pair;
    } cases[] = {
        {686, 2310, true},  {687, 2327, true},  {688, 2401, true},  {688, 2408, true},  {687, 2410, true},
        {686, 2309, false}, {686, 2328, false}, {686, 2400, false}, {686, 2409, false}, {686, 2411, false},
        {685, 2310, false}, {689, 2410, false}, {0, 2401, false},
    };
    for (const Case& c : cases) {
        world.mission = c.mission;
        EXPECT_EQ(GmCamIsPairSkill(c.skill), c.pair) << c.mission << " " << c.skill;
    }
}

TEST_F(GmCamTest, APairBuffRequestsThePairCameraAndItsRemovalClearsIt) {
    // Set before the buff arrives, since skill 2405 counts as a pair skill only in the right
    // mission.
    world.mission = 687;
    GmCamSetAgent(1);
    TakeLog();
    GmCamBuffAdd({2405, 0, 30});
    EXPECT_EQ(GmCamGetRequest(GM_CAM_MODE_PAIR), 1u);
    // The new controller hears of the buff once, after it is made, although the same call both
    // stores the buff and changes the controller.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"deactivate 0", "delete 0", "create 9", "buff 2405 9"}));
    // An id never reported does nothing.
    GmCamBuffRemove(31);
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_EQ(GmCamGetRequest(GM_CAM_MODE_PAIR), 1u);
    GmCamBuffRemove(30);
    EXPECT_EQ(GmCamGetRequest(GM_CAM_MODE_PAIR), 0u);
    // The old controller is told of the removal before the cleared request takes it down.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"unbuff 2405 9", "deactivate 9", "delete 9", "create 0"}));
}

TEST_F(GmCamTest, BuffsAreKeptWithoutAController) {
    GmCamBuffAdd({9999, 4, 50}); // a skill no controller knows: stored, ignored
    GmCamBuffAdd({GM_CAM_SKILL_LOW_FOCUS, 0, 51});
    GmCamSetAgent(1);
    // Buffs are replayed in the order they were added, right after the controller is made; no
    // "deactivate" comes first because there was no controller before.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"create 0", "buff 9999 0", "buff 3401 0"}));
    GmCamBuffRemove(50);
    // The id 50 is turned back into its skill 9999 for the controller, and the other buff is not
    // mentioned.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"unbuff 9999 0"}));
}

} // namespace GmCamTestLocal

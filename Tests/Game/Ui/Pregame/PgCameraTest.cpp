// The pre-game scene's orbit camera: the modes' targets, the turns and zooms of the
// mouse and their limits, the login view's drift, the framing of the watched character
// and the creation model's span on the screen.
#include "Tests/Game/Ui/Pregame/PgFixture.h"

#include "Base/Os/Posix/OsInput.h"

namespace {

constexpr float kTurn = 0.0013962634f; // radians per pixel

class PgCameraTest : public PgTest {
protected:
    void SetUp() override {
        PgTest::SetUp();
        CreateScene(nullptr);
    }
    void Jump(MathSmoothDampState* state, float value) { state->value = state->target = value; }
};

TEST_F(PgCameraTest, EachModeSetsItsTargetsAndTheSelectViewKeepsACreationViewsPlace) {
    struct Case {
        uint32_t from, to;
        float pitch, distance, fov, yaw;
    };
    // Before each case: pitch 0.3, distance 200, field of view 0.7, yaw 1.0.
    const Case cases[] = {
        {3, 0, 0, 100, 1.3089970f, 1.0f},      {0, 1, 0.0190058f, 120.00001f, 1.3089970f, 1.0f},
        {0, 2, 0.0190058f, 85, 0.8726647f, 0}, {0, 3, 0.0190058f, 100, 1.3089970f, 0},
        {2, 3, 0.3f, 200, 1.3089970f, 1.0f},   {1, 3, 0.3f, 200, 1.3089970f, 1.0f},
    };
    for (const Case& c : cases) {
        Jump(&Cam().pitch, 0.3f);
        Jump(&Cam().distance, 200);
        Jump(&Cam().fov, 0.7f);
        Jump(&Cam().yaw, 1.0f);
        Cam().mode = c.from;
        Send(81, (void*)(uintptr_t)c.to);
        EXPECT_EQ(c.to, Cam().mode);
        EXPECT_FLOAT_EQ(c.pitch, Cam().pitch.target) << c.from << "->" << c.to;
        EXPECT_FLOAT_EQ(c.distance, Cam().distance.target) << c.from << "->" << c.to;
        EXPECT_FLOAT_EQ(c.fov, Cam().fov.target) << c.from << "->" << c.to;
        EXPECT_FLOAT_EQ(c.yaw, Cam().yaw.target) << c.from << "->" << c.to;
        EXPECT_EQ(0.3f, Cam().pitch.value) << "only targets change";
    }
}

TEST_F(PgCameraTest, TurnsWrapTheYawAndStopThePitchAtItsLimit) {
    struct Case {
        uint32_t mode;
        float yaw, pitch;
        float dx, dy;
        float wantYaw, wantPitch;
    };
    const Case cases[] = {
        {3, 3.1f, 0, 0.1f / kTurn, 0, 3.2f - 2 * 3.14159265f, 0},    // across pi
        {3, -3.1f, 0, -0.1f / kTurn, 0, -3.2f + 2 * 3.14159265f, 0}, // across -pi
        {3, 0, 0.9f, 0, -0.1f / kTurn, 0, 0.9424779f},               // up past 54 degrees
        {3, 0, -0.2f, 0, 0.1f / kTurn, 0, -0.24504423f},             // down past the floor
        {1, 0.5f, 0.2f, 10, 10, 0.5f + 10 * kTurn, 0.2f},            // yaw only in mode 1
        {0, 0.5f, 0.2f, 10, 10, 0.5f, 0.2f},                         // nothing in mode 0
    };
    for (const Case& c : cases) {
        Cam().mode = c.mode;
        Jump(&Cam().yaw, c.yaw);
        Jump(&Cam().pitch, c.pitch);
        UiPregameCamDrag(Scene(), c.dx, c.dy, 1u << 2);
        EXPECT_NEAR(c.wantYaw, Cam().yaw.value, 1e-4) << c.mode << " " << c.yaw;
        EXPECT_EQ(Cam().yaw.value, Cam().yaw.target) << "a turn jumps";
        EXPECT_NEAR(c.wantPitch, Cam().pitch.value, 1e-6) << c.mode << " " << c.pitch;
        EXPECT_EQ(Cam().pitch.value, Cam().pitch.target);
    }
}

TEST_F(PgCameraTest, TheWheelZoomsByNotchesWithinTheLimitsAtOnce) {
    struct Case {
        uint32_t mode, state;
        int32_t delta;
        float from, want;
    };
    const Case cases[] = {
        {3, 10, -120, 100, 113.75f},                          // a notch towards the player zooms out
        {3, 10, 240, 100, 85},                                // stops at the nearest
        {3, 10, -240, 240, 250},                              // stops at the farthest, current and target alike
        {2, 10, 120, 100, 86.25f},   {0, 10, -120, 100, 100}, // the login view does not zoom
        {1, 10, -120, 100, 100},                              // nor does the first creation view
        {3, 10, 0, 100, 100},                                 // no movement
        {3, 6, -120, 100, 100},                               // the store is open
    };
    for (const Case& c : cases) {
        Cam().mode = c.mode;
        s_state = c.state;
        Jump(&Cam().distance, c.from);
        UiPregameCamWheel(Scene(), c.delta);
        EXPECT_FLOAT_EQ(c.want, Cam().distance.value) << c.mode << " " << c.delta << " " << c.from;
        EXPECT_EQ(Cam().distance.value, Cam().distance.target);
    }
}

TEST_F(PgCameraTest, TheLoginViewDriftsTheYawByAHundredthRadianASecond) {
    Cam().mode = UI_PREGAME_CAM_LOGIN;
    Jump(&Cam().yaw, 3.1f);
    for (int i = 0; i < 600; ++i)
        UiPregameCamUpdate(&Cam(), 1.0f / 60);
    EXPECT_NEAR(3.1f + 0.1f - 2 * 3.14159265f, Cam().yaw.value, 1e-4) << "ten seconds, wrapped";
    Cam().mode = UI_PREGAME_CAM_SELECT;
    const float yaw = Cam().yaw.value;
    UiPregameCamUpdate(&Cam(), 1.0f);
    EXPECT_EQ(yaw, Cam().yaw.value) << "only the login view drifts";
}

TEST_F(PgCameraTest, TheLookOffsetKeepsTheCharacterInView) {
    struct Case {
        uint32_t mode;
        float span, height, high, want;
    };
    const Case cases[] = {
        {3, 200, 70, 70, 35},  // fits: the middle
        {3, 50, 70, 70, 45},   // too tall: its top stays in view
        {2, 100, 100, 0, 50},  // just fits
        {1, 100, 20, 70, 35},  // the largest body fits within 80 percent
        {1, 100, 20, 100, 60}, // the largest body's top at 80 percent
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(c.want, UiPregameCamFrameOffset(c.mode, c.span, c.height, c.high))
            << c.mode << " " << c.span << " " << c.height;
}

TEST_F(PgCameraTest, FramingMeasuresTheWatchedCharacterOrKeepsTheLastHeights) {
    static float s_height, s_low, s_high;
    UiPregameGetSeams()->modelMeasure = [](HModel, float* height, float* low, float* high) {
        *height = s_height;
        *low = s_low;
        *high = s_high;
        return true;
    };
    Cam().mode = UI_PREGAME_CAM_SELECT;
    // No watched character: the last heights stay.
    Cam().modelHeight = 50;
    Cam().lowHeight = 40;
    Cam().highHeight = 60;
    UiPregameCamReframe(Scene(), false);
    EXPECT_EQ(50.0f, Cam().modelHeight);
    EXPECT_EQ(40.0f, Cam().lowHeight);
    EXPECT_FLOAT_EQ(25.0f, Cam().lookOffset.targetY) << "half of 50 in a view taller than it";
    EXPECT_EQ(0.0f, Cam().lookOffset.targetX);

    UiPregameSetShownSlot(AddCharacter(u"Ann"));
    s_height = 10, s_low = 8, s_high = 12;
    UiPregameCamReframe(Scene(), true);
    EXPECT_EQ(10.0f, Cam().modelHeight);
    EXPECT_EQ(12.0f, Cam().highHeight);
    EXPECT_FLOAT_EQ(5.0f, Cam().lookOffset.targetY);
    s_height = 33, s_low = 0, s_high = 0;
    UiPregameCamReframe(Scene(), true);
    EXPECT_EQ(70.0f, Cam().modelHeight) << "no body scales: the default heights";
    EXPECT_EQ(70.0f, Cam().lowHeight);

    // A giant: the offset tells the view's height at the character. 75 degrees across
    // the diagonal of a 4:3 view are about 49 upright: at distance 100, some 90 units.
    s_height = 10000, s_low = 1, s_high = 1;
    UiPregameCamReframe(Scene(), true);
    const float span = 2 * (10000 - Cam().lookOffset.targetY);
    EXPECT_GT(span, 80.0f);
    EXPECT_LT(span, 100.0f);

    // The login view looks past the spot, whatever stands there.
    Cam().mode = UI_PREGAME_CAM_LOGIN;
    UiPregameCamReframe(Scene(), true);
    EXPECT_EQ(-50.0f, Cam().lookOffset.targetX);
    EXPECT_EQ(75.0f, Cam().lookOffset.targetY);
}

TEST_F(PgCameraTest, TheCreationModelsSpanComesSmallerFirstAndZeroWithoutHeights) {
    static float s_low, s_high;
    UiPregameGetSeams()->modelMeasure = [](HModel, float* height, float* low, float* high) {
        *height = s_high;
        *low = s_low;
        *high = s_high;
        return true;
    };
    const int32_t slot = AddCharacter(u"");
    UiPregameSetCreationSlot(slot);
    Send(81, (void*)(uintptr_t)UI_PREGAME_CAM_CREATE_CLOSE);
    UiPregameScreenSpan span = {-9, -9}, swapped = {-9, -9}, none = {-9, -9};
    s_low = 20, s_high = 40;
    Send(73, nullptr, &span);
    s_low = 40, s_high = 20;
    Send(73, nullptr, &swapped);
    s_low = 0, s_high = 0;
    Send(73, nullptr, &none);
    EXPECT_LT(span.low, span.high);
    EXPECT_EQ(span.low, swapped.low);
    EXPECT_EQ(span.high, swapped.high);
    EXPECT_EQ(0.0f, none.low);
    EXPECT_EQ(0.0f, none.high);
    float height = 0;
    s_high = 77;
    Send(72, nullptr, &height);
    EXPECT_EQ(77.0f, height);
}

TEST_F(PgCameraTest, ARightPressStartsMouseLookUnlessTheStoreIsOpen) {
    int x = 0, y = 0;
    Pixel(m_dims.x / 2, m_dims.y / 2, &x, &y);
    s_state = 6;
    PlatWindowInjectButton(GameWindow(), 2, true, false, x, y);
    Step();
    EXPECT_FALSE(OsInputIsMouseLook());
    PlatWindowInjectButton(GameWindow(), 2, false, false, x, y);
    Step();
    s_state = 10;
    PlatWindowInjectButton(GameWindow(), 2, true, false, x, y);
    Step();
    EXPECT_TRUE(OsInputIsMouseLook());
    // While looking, a move turns the camera in the select view.
    const float yaw = Cam().yaw.value;
    PlatWindowInjectMouseMove(GameWindow(), x + 50, y);
    Step();
    EXPECT_NE(yaw, Cam().yaw.value);
    PlatWindowInjectButton(GameWindow(), 2, false, false, x, y);
    Step();
    EXPECT_FALSE(OsInputIsMouseLook());
}

} // namespace

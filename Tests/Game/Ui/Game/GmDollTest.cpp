// The character doll: its framing rules as tables (preset fields of view and the fit
// rule, zoom toward a preset from the centre point, the zoom goal on selection, the
// shorter turn, the eye, the light directions and brightness, the mouse flags), and the
// frame's handling of the mouse and of its messages where no model is needed (turning at
// once, zoom ignored in free framing, a pending framing, the cursor, misuse reports).
#include "Game/Ui/Game/GmApi.h"

#include "Base/Rtl/RtlMathRotate.h"
#include "Engine/Model/Model.h"
#include "Tests/Game/Ui/Game/GmDollFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace GmDollTestLocal {

constexpr float kEps = 1e-5f;

TEST(GmDollRulesTest, PresetsKeepTheirFieldsOfViewAndTheFitRuleFitsTheModelHeight) {
    const struct {
        uint32_t preset;
        float fov;
    } fixed[] = {{0, 0.22f}, {1, 0.51f}, {4, 0.09f}, {6, 0.90757126f}, {13, 0.25f}};
    for (const auto& row : fixed) {
        ASSERT_NE(nullptr, GmDollGetPreset(row.preset));
        EXPECT_FLOAT_EQ(row.fov, GmDollGetPreset(row.preset)->fov) << row.preset;
    }
    EXPECT_EQ(GM_DOLL_FOV_FIT, GmDollGetPreset(3)->fov);
    EXPECT_TRUE(GmDollGetPreset(1)->heading);
    EXPECT_FLOAT_EQ(-27.7f, GmDollGetPreset(5)->heightOffset);
    EXPECT_EQ(nullptr, GmDollGetPreset(GM_DOLL_PRESET_NONE));
    // Heights as the model reports them: the fit is 2 atan2(h, 110), never below 10 degrees.
    const struct {
        float height, fov;
    } fits[] = {{110.0f, 2 * 0.78539816f}, {55.0f, 2 * std::atan2(55.0f, 110.0f)}, {5.0f, 0.17453294f},
                {0.0f, 0.17453294f}};
    for (const auto& row : fits)
        EXPECT_NEAR(row.fov, GmDollFitFieldOfView(row.height), kEps) << row.height;
}

TEST(GmDollRulesTest, ZoomMovesFieldOfViewAndTargetFromTheCentrePointTowardThePreset) {
    const MathVec3 presetTarget = {10, 20, -60};
    const struct {
        MathVec3 centre;
        float zoom, fov;
        MathVec3 target;
    } rows[] = {
        {{0, 0, -40.12f}, 0.0f, 0.90757126f, {0, 0, -40.12f}},
        {{0, 0, -40.12f}, 1.0f, 0.3f, {10, 20, -60}},
        {{0, 0, -34.0f}, 0.5f, (0.3f + 0.90757126f) / 2, {5, 10, -47}},
    };
    for (const auto& row : rows) {
        float fov = 0;
        MathVec3 target = {};
        GmDollZoomedView(0.3f, presetTarget, row.centre, row.zoom, &fov, &target);
        EXPECT_NEAR(row.fov, fov, kEps) << row.zoom;
        EXPECT_NEAR(row.target.x, target.x, kEps);
        EXPECT_NEAR(row.target.y, target.y, kEps);
        EXPECT_NEAR(row.target.z, target.z, kEps);
    }
}

TEST(GmDollRulesTest, SelectingTheShownPresetZoomsInAndPresetSixKeepsAModestGoal) {
    const struct {
        uint32_t shown, requested;
        float goal, expected;
    } rows[] = {
        {2, 2, 0.3f, 1.0f},                    // the preset already shown: fully near
        {2, 6, 0.4f, 0.4f},                    // 6 from another preset keeps the goal
        {2, 6, 0.95f, 0.0f},                   // unless it is above 0.9
        {GM_DOLL_PRESET_NONE, 6, 0.4f, 0.0f},  // from free framing it starts far
        {6, 3, 0.7f, 0.0f},                    // any other choice starts far
        {GM_DOLL_PRESET_NONE, GM_DOLL_PRESET_NONE, 0.2f, 1.0f},
    };
    for (const auto& row : rows)
        EXPECT_FLOAT_EQ(row.expected, GmDollZoomGoalOnSelect(row.shown, row.requested, row.goal))
            << row.shown << " -> " << row.requested;
}

TEST(GmDollRulesTest, ATurnToAHeadingTakesTheShorterWay) {
    const float pi = 3.14159265f;
    const struct {
        float yaw, heading, expected;
    } rows[] = {{0, 1, 1}, {0.1f, 2 * pi - 0.1f, -0.1f}, {-3, 3, -3 - (2 * pi - 6)}, {pi / 2, pi / 2, pi / 2}};
    for (const auto& row : rows)
        EXPECT_NEAR(row.expected, GmDollTurnToward(row.yaw, row.heading), 1e-4f) << row.yaw << " " << row.heading;
}

TEST(GmDollRulesTest, TheEyeRunsFromSevenDegreesAboveToLevelWithThePresetHeight) {
    const MathVec3 target = {1, 2, -40};
    const struct {
        float yaw, zoom, height;
        float eye[3];
    } rows[] = {
        {0, 0, 0, {1 + 110 * 0.99254614f, 2, -40 - 13.405627f}},
        {0, 1, -27.7f, {111, 2, -67.7f}},
        {3.14159265f / 2, 1, 0, {1, 112, -40}},
    };
    for (const auto& row : rows) {
        float eye[3];
        GmDollEyePoint(target, row.yaw, row.zoom, row.height, eye);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(row.eye[i], eye[i], 1e-3f) << row.yaw << " " << row.zoom << " " << i;
    }
}

TEST(GmDollRulesTest, LightDirectionsTurnAboutUpThenTiltAcross) {
    const float pi = 3.14159265f;
    const struct {
        float yaw, turn, tilt;
        MathVec3 expected;
    } rows[] = {
        {0, 0, 0, {-1, 0, 0}},               // toward the model along the view
        {0, pi / 2, 0, {0, -1, 0}},          // a quarter turn about -z
        {0, pi / 2, pi / 2, {0, 0, 1}},      // then tilted straight down (+z is down)
        {pi / 2, 0, 0, {0, -1, 0}},
    };
    for (const auto& row : rows) {
        const MathVec3 d = GmDollLightDirection(row.yaw, row.turn, row.tilt);
        EXPECT_NEAR(row.expected.x, d.x, 1e-5f);
        EXPECT_NEAR(row.expected.y, d.y, 1e-5f);
        EXPECT_NEAR(row.expected.z, d.z, 1e-5f);
    }
    // The first light's row, against the rotation the map world uses too.
    MathVec3 turned, expected;
    MathVec3RotateAxis(&turned, MathVec3{-1, 0, 0}, MathVec3{0, 0, -1}, 0.25386599f);
    const float len = std::sqrt(turned.x * turned.x + turned.y * turned.y);
    MathVec3RotateAxis(&expected, turned, MathVec3{-turned.y / len, turned.x / len, 0}, 0.50773197f);
    const MathVec3 d = GmDollLightDirection(0, 0.25386599f, 0.50773197f);
    EXPECT_NEAR(expected.x, d.x, 1e-6f);
    EXPECT_NEAR(expected.y, d.y, 1e-6f);
    EXPECT_NEAR(expected.z, d.z, 1e-6f);
}

TEST(GmDollRulesTest, MouseFlagsAndBrightnessFollowTheirSettings) {
    EXPECT_EQ(21u, GmDollMouseFlags(1, GM_DOLL_PRESET_NONE));
    EXPECT_EQ(17u, GmDollMouseFlags(0, GM_DOLL_PRESET_NONE));
    EXPECT_EQ(55u, GmDollMouseFlags(1, 3));
    EXPECT_EQ(51u, GmDollMouseFlags(0, 3));
    const unsigned level = ModelGetTextureLevel();
    ModelSetTextureLevel(1);
    EXPECT_FLOAT_EQ(0.5f, GmDollLightBrightness());
    ModelSetTextureLevel(0);
    EXPECT_FLOAT_EQ(1.0f, GmDollLightBrightness());
    ModelSetTextureLevel(level);
}

class GmDollFrameTest : public GmDollFixture {
protected:
    void SetUp() override {
        GmDollFixture::SetUp();
        if (HasFatalFailure())
            return;
        m_doll = m_frame = FrameCreate(0, GM_DOLL_STYLE_NO_EQUIPMENT, 1, GmDollProc, nullptr, u"Doll");
        FrameMove(m_doll, FrameVec2{0, 0}, FrameVec2{200, 200});
    }
    GmDollState State() const { return DollState(m_doll); }
    void Drag(float dx, float dy, uint32_t buttons) {
        FrameMsgMouse m = {};
        m.point = FrameVec2{dx, dy};
        m.buttonState = buttons;
        FrameDispatch(FrameRequire(m_doll), FRAME_MSG_MOUSE_MOTION, &m, nullptr);
    }
    void Wheel(int32_t delta) {
        FrameMsgMouse m = {};
        m.button = (uint32_t)delta;
        FrameDispatch(FrameRequire(m_doll), FRAME_MSG_MOUSE_WHEEL, &m, nullptr);
    }
    uint32_t m_doll = 0;
};

TEST_F(GmDollFrameTest, ADragTurnsAtOnceAndTheMiddleButtonOnlyZooms) {
    const GmDollState before = State();
    EXPECT_EQ(GM_DOLL_PRESET_NONE, before.preset);
    Drag(0.05f, 0, 0);
    const GmDollState turned = State();
    EXPECT_NE(before.yaw, turned.yaw);
    EXPECT_EQ(turned.yaw, turned.yawGoal); // goal and current alike
    Drag(0.05f, 0, GM_DOLL_DRAG_ZOOM_ONLY);
    EXPECT_EQ(turned.yaw, State().yaw);
}

TEST_F(GmDollFrameTest, ZoomInFreeFramingIsIgnored) {
    const float zoom = State().zoom;
    Wheel(120);
    Drag(0, 0.2f, 0);
    EXPECT_EQ(zoom, State().zoom);
    EXPECT_EQ(zoom, State().zoomGoal);
}

TEST_F(GmDollFrameTest, AFramingAskedBeforeTheModelLoadedWaitsAndTheMouseMessageSetsFlagsAndCursor) {
    const GmDollView view = {2, 1};
    FrameSendMessage(m_doll, GM_DOLL_MSG_VIEW, (void*)&view, nullptr);
    EXPECT_EQ(2u, State().pending);
    EXPECT_EQ(GM_DOLL_PRESET_NONE, State().preset);
    const GmDollMouse fixed = {0, 1, 2};
    FrameSendMessage(m_doll, GM_DOLL_MSG_MOUSE, (void*)&fixed, nullptr);
    EXPECT_EQ(0u, State().rotatable);
    EXPECT_EQ(1u, State().cursor);
    const GmDollMouse free = {1, 0, GM_DOLL_PRESET_NONE};
    FrameSendMessage(m_doll, GM_DOLL_MSG_MOUSE, (void*)&free, nullptr);
    EXPECT_EQ(0u, State().cursor);
}

TEST_F(GmDollFrameTest, PauseAlphaAndTheBackgroundlessColourMessage) {
    const float pause = 1.5f, alpha = 0.25f;
    FrameSendMessage(m_doll, GM_DOLL_MSG_PAUSE, (void*)&pause, nullptr);
    FrameSendMessage(m_doll, GM_DOLL_MSG_ALPHA, (void*)&alpha, nullptr);
    EXPECT_FLOAT_EQ(1.5f, State().pause);
    EXPECT_FLOAT_EQ(0.25f, State().alpha);
    // Equipment is ignored under its style: nothing is built for it.
    const GmDollEquip equip = {77, 0, 0};
    FrameSendMessage(m_doll, GM_DOLL_MSG_EQUIP, (void*)&equip, nullptr);
    EXPECT_EQ(0u, State().items[0]);
    EXPECT_EQ(nullptr, State().composite);
}

TEST_F(GmDollFrameTest, ABackgroundColourWithoutTheBackgroundStyleIsOurOwnMisuse) {
    const GmDollBackgroundColor color = {255, 0, 0, 255, 1};
    EXPECT_DEATH(FrameSendMessage(m_doll, GM_DOLL_MSG_BACKGROUND, (void*)&color, nullptr), "DOLL_STYLE_BACKGROUND");
}

} // namespace GmDollTestLocal

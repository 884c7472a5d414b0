// The character doll: its framing rules as tables (preset fields of view and the fit
// rule, zoom toward a preset from the centre point, the zoom goal on selection, the
// shorter turn, the eye, the light directions and brightness, the mouse flags), and the
// frame's handling of the mouse and of its messages where no model is needed (turning at
// once, zoom ignored in free framing, a pending framing, the cursor, misuse reports).
#include "Game/Ui/Game/GmApi.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/RtlMathRotate.h"
#include "Engine/Gr/GrLightLocal.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Model/Model.h"
#include "Tests/Fixtures/GrCmdDecoder.h"
#include "Tests/Game/Ui/Game/GmDollFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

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
    // The doll's own cursor image, a cursor's 32 x 32.
    TgaSpec spec;
    spec.width = spec.height = GR_CURSOR_DIM;
    spec.depth = 32;
    spec.descriptor = 0x28;
    const ImgFileBytes cursor = TgaWrite(spec, {}, ImgFileBytes(GR_CURSOR_DIM * GR_CURSOR_DIM * 4, 0xFF));
    m_archive->Write(122693, std::string((const char*)cursor.data(), cursor.size()));
    EXPECT_EQ(21u, FrameRequire(m_doll)->mouse.m_flags); // rotatable, free framing from its creation
    const GmDollView view = {2, 1};
    FrameSendMessage(m_doll, GM_DOLL_MSG_VIEW, (void*)&view, nullptr);
    EXPECT_EQ(2u, State().pending);
    EXPECT_EQ(GM_DOLL_PRESET_NONE, State().preset);
    const GmDollMouse fixed = {0, 1, 2};
    FrameSendMessage(m_doll, GM_DOLL_MSG_MOUSE, (void*)&fixed, nullptr);
    EXPECT_EQ(0u, State().rotatable);
    EXPECT_EQ(51u, FrameRequire(m_doll)->mouse.m_flags);
    EXPECT_TRUE(FrameRequire(m_doll)->cursor.m_art) << "the cursor word shows the doll's own cursor";
    const GmDollMouse free = {1, 0, GM_DOLL_PRESET_NONE};
    FrameSendMessage(m_doll, GM_DOLL_MSG_MOUSE, (void*)&free, nullptr);
    EXPECT_EQ(21u, FrameRequire(m_doll)->mouse.m_flags);
    EXPECT_FALSE(FrameRequire(m_doll)->cursor.m_art) << "without it the default cursor";
}

class GmDollEquipmentTest : public GmDollFixture {};

TEST_F(GmDollEquipmentTest, AnItemTheItemClientRejectsIsAnEmptySlotAndBuildsNothing) {
    // No item is known to the item client here: every id is rejected.
    m_frame = FrameCreate(0, 0, 1, GmDollProc, nullptr, u"Doll");
    for (uint32_t slot : {0u, 4u, 8u}) {
        const GmDollEquip equip = {4000 + slot, slot, 3};
        FrameSendMessage(m_frame, GM_DOLL_MSG_EQUIP, (void*)&equip, nullptr);
        EXPECT_EQ(0u, DollState(m_frame).items[slot]) << slot;
    }
    EXPECT_EQ(nullptr, DollState(m_frame).composite);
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

namespace GmDollTestLocal {

// The doll on the recording device, with the background's two layers and a figure in
// the archive.
class GmDollRenderTest : public GmDollFixture {
protected:
    void SetUp() override {
        GmDollFixture::SetUp();
        if (HasFatalFailure())
            return;
        GmDollContent::WriteContent(m_archive.get());
    }
    // A doll of the styles showing the figure (as a given composite), loaded.
    uint32_t Doll(uint32_t styles, uint32_t model = GmDollContent::kFigureModel) {
        m_frame = FrameCreate(0, styles, 1, GmDollProc, nullptr, u"Doll");
        FrameMove(m_frame, FrameVec2{0, 0}, FrameVec2{200, 200});
        GmDollContent::ShowFigure(m_frame, model);
        return m_frame;
    }
    bool Loaded() const {
        const GmDollState s = DollState(m_frame);
        return s.model && ModelIsLoaded((HModel)s.model);
    }
    // The commands of one frame that clear or draw, the draws named by their view: "clear
    // flags=0x2", "draw view=#n" (the views numbered by first appearance).
    std::vector<std::string> Frame() {
        Pass();
        GrDeviceFlush(m_device);
        GrRecordingClearBuffers();
        FrameCacheDraw(0.1f);
        GrDeviceEndFrame(m_device);
        std::vector<std::string> lines;
        m_decoded = GrCmdDecodeRecorded();
        std::istringstream in(GrCmdNumberByAppearance(m_decoded));
        for (std::string line; std::getline(in, line);) {
            const std::string text = line.substr(line.find_first_not_of(' '));
            if (text.rfind("clear ", 0) == 0) {
                lines.push_back(text.substr(0, text.find(" color")));
            } else if (text.rfind("draw-batch ", 0) == 0) {
                lines.push_back("pass");
            } else if (text.rfind("draw-geoset ", 0) == 0) {
                const size_t view = text.find(" view=");
                lines.push_back("draw" + text.substr(view, text.find(' ', view + 1) - view));
            }
        }
        return lines;
    }
    // The first frame that draws the figure as well (its material waits for its texture).
    std::vector<std::string> Drawn(size_t draws) {
        std::vector<std::string> lines;
        for (unsigned i = 0; i < 500; ++i) {
            CompositePollPending();
            for (uint32_t id : {GmDollContent::kFigureTexture, GmDollContent::kBackgroundLayers[0],
                                GmDollContent::kBackgroundLayers[1]}) {
                char16_t path[8];
                FileIdToPath(path, id);
                if (CIGrTextureFile* file = GrTextureFindFile(path, 1))
                    GrTextureFileCompleteRead(file);
            }
            lines = Frame();
            if (Loaded() && (size_t)std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("draw", 0) == 0; }) >= draws)
                break;
            GrTextureResetModifyCost();
            GrTextureEndFrame();
            ExeSleep(1);
        }
        return lines;
    }
    std::string m_decoded; // the last frame's commands, decoded
};

// The frame's commands: the depth cleared alone (the colour is the owner's), then under
// style 0x8000 the background in a pass of its own before the figure's, else both in one
// pass; the background looks through a camera of its own (another view than the
// figure's), and without the background style, or in the device's debug mode, only the
// figure is drawn.
TEST_F(GmDollRenderTest, TheBackgroundIsDrawnUnderItsOwnCameraInThePassesTheStyleAsksFor) {
    const struct {
        uint32_t styles;
        uint32_t debugMode;
        std::vector<std::string> drawn;
    } rows[] = {
        {DOLL_STYLE_BACKGROUND | GM_DOLL_STYLE_BLACK, 0, {"clear flags=0x2", "pass", "draw view=#0", "pass", "draw view=#1"}},
        {DOLL_STYLE_BACKGROUND, 0, {"clear flags=0x2", "pass", "draw view=#0", "draw view=#1"}},
        {GM_DOLL_STYLE_BLACK, 0, {"clear flags=0x2", "pass", "draw view=#0"}},
        {0, 0, {"clear flags=0x2", "pass", "draw view=#0"}},
        {DOLL_STYLE_BACKGROUND | GM_DOLL_STYLE_BLACK, 1, {"clear flags=0x2", "pass", "draw view=#0"}},
    };
    for (const auto& row : rows) {
        GrDeviceSetDebugMode(m_device, row.debugMode);
        Doll(row.styles);
        const size_t draws = (row.styles & DOLL_STYLE_BACKGROUND) && !row.debugMode ? 2 : 1;
        EXPECT_EQ(row.drawn, Drawn(draws)) << std::hex << row.styles << " debug " << row.debugMode;
        FrameDestroy(m_frame);
        m_frame = 0;
    }
    GrDeviceSetDebugMode(m_device, 0);
}

// Each frame sets the light table's colours, halved under a non-zero texture level of the
// model module: the first colour at 1.5 x the row's intensity, the second at its own.
TEST_F(GmDollRenderTest, TheLightsTakeTheirRowsColoursAtHalfBrightnessUnderATextureLevel) {
    const unsigned level = ModelGetTextureLevel();
    Doll(0);
    const struct {
        uint8_t first[3];
        float firstIntensity;
        uint8_t second[3];
        float secondIntensity;
    } rows[2] = {{{134, 164, 209}, 0.347f, {112, 98, 98}, 1.0f}, {{255, 205, 125}, 0.323232f, {0, 0, 0}, 0.0f}};
    for (unsigned textureLevel : {0u, 1u}) {
        ModelSetTextureLevel(textureLevel);
        Frame();
        const float b = textureLevel ? 0.5f : 1.0f;
        const GmDollState s = DollState(m_frame);
        for (unsigned i = 0; i < 2; ++i) {
            const CIGrLight* light = IGrLightDeref((HGrLight)s.lights[i]);
            ASSERT_TRUE(light) << i;
            for (unsigned k = 0; k < 3; ++k) { // the record holds blue, green, red
                EXPECT_NEAR(rows[i].first[k] / 255.0f * 1.5f * rows[i].firstIntensity * b,
                            light->m_record.color[2 - k], 1e-5f)
                    << "light " << i << " level " << textureLevel;
                EXPECT_NEAR(rows[i].second[k] / 255.0f * rows[i].secondIntensity * b,
                            light->m_record.secondary[2 - k], 1e-5f)
                    << "light " << i << " level " << textureLevel;
            }
        }
    }
    ModelSetTextureLevel(level);
}

// A figure whose material reads the lit vertex colour is drawn with the doll's two lights
// (both sent to the device in the frame that first draws it, each in a slot of the draw's
// light mask), whatever the frame's other light zones hold; one that shows its texture
// alone asks for no lights and gets none.
TEST_F(GmDollRenderTest, AFigureLitByItsMaterialTakesTheDollsTwoLightsAndAnUnlitOneNone) {
    const struct {
        uint32_t model;
        size_t lights;
    } rows[] = {{GmDollContent::kFigureModel, 2}, {GmDollContent::kUnlitFigureModel, 0}};
    for (const auto& row : rows) {
        Doll(0, row.model);
        ASSERT_EQ((std::vector<std::string>{"clear flags=0x2", "pass", "draw view=#0"}), Drawn(1)) << row.model;
        std::vector<uint32_t> masks, sent;
        std::istringstream in(m_decoded);
        for (std::string line; std::getline(in, line);) {
            const auto field = [&](const char* name) {
                const size_t at = line.find(std::string(" ") + name + "=");
                return at == std::string::npos ? ~0u
                                               : (uint32_t)std::stoul(line.substr(at + strlen(name) + 2), nullptr, 0);
            };
            if (line.find("draw-geoset ") != std::string::npos)
                masks.push_back(field("lights"));
            else if (line.find("light ") != std::string::npos && line.find("light ") == line.find_first_not_of(' '))
                sent.push_back(field("slot"));
        }
        ASSERT_EQ(1u, masks.size()) << m_decoded;
        EXPECT_EQ(row.lights, sent.size()) << row.model << "\n" << m_decoded;
        uint32_t expected = 0;
        for (uint32_t slot : sent)
            expected |= 1u << slot;
        EXPECT_EQ(expected, masks[0]) << row.model << "\n" << m_decoded;
        const GmDollState s = DollState(m_frame);
        EXPECT_TRUE(s.lights[0] && s.lights[1]);
        FrameDestroy(m_frame);
        m_frame = 0;
    }
}

} // namespace GmDollTestLocal

// The pre-game scene's render: which models one frame draws and in which order, the
// device's choice between the plain and the rich environment part, the sky's own view
// that follows the camera across the ground only, the second list of the panel that
// shows the post-processed scene, and the wind of the scene's clock.
#include "Tests/Game/Ui/Pregame/PgFixture.h"

#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Model/MdlModelLocal.h"
#include "Engine/Services/PostProc/PostProc.h"

namespace {

class PgRenderTest : public PgTest {
protected:
    void SetUp() override {
        PgTest::SetUp();
        s_labels.clear();
        s_second = false;
        s_skyViewMatches = false;
        UiPregameSetRenderHookForTests(Record);
    }
    void TearDown() override {
        UiPregameSetRenderHookForTests(nullptr);
        PostProcShutdown(); // targets a test made go with its device
        PgTest::TearDown();
    }
    // Names each model of the list: "1" to "9" for the scene's, "char" for the shown
    // character's.
    static void Record(const TArray<HGrModel>* list, const TArray<HGrModel>* second) {
        s_labels.clear();
        const UiPregameScene* scene = UiPregameScenePtr();
        for (unsigned i = 0; i < list->Count(); ++i) {
            std::string label = "?";
            for (unsigned m = 0; m < UI_PREGAME_MODELS; ++m)
                if (ModelGetGrModel(scene->models[m]) == list->Data()[i])
                    label = std::to_string(m + 1);
            for (HModel figure : s_figures)
                if (ModelGetGrModel(figure) == list->Data()[i])
                    label = "char";
            s_labels.push_back(label);
        }
        s_second = second != nullptr;
        s_secondLabels.clear();
        for (unsigned i = 0; second && i < second->Count(); ++i) {
            std::string label = "?";
            for (unsigned m = 0; m < UI_PREGAME_MODELS; ++m)
                if (ModelGetGrModel(scene->models[m]) == second->Data()[i])
                    label = std::to_string(m + 1);
            s_secondLabels.push_back(label);
        }
        // The current view is the sky's: from straight above the origin at the eye's height.
        const MathVec3& eye = scene->cam.eye;
        const MathVec3& target = scene->cam.target;
        const float skyEye[3] = {0, 0, eye.z};
        const float skyTarget[3] = {target.x - eye.x, target.y - eye.y, target.z};
        const float up[3] = {0, 0, -1};
        const GrMatrix current = *GrTransformGetTop(GR_TRANSFORM_VIEW);
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, skyEye, skyTarget, up);
        const GrMatrix sky = *GrTransformGetTop(GR_TRANSFORM_VIEW);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        s_skyViewMatches = true;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                s_skyViewMatches &= std::fabs(current.m[r][c] - sky.m[r][c]) < 1e-3f;
        s_clock = scene->cam.windClock;
    }
    static inline std::vector<std::string> s_labels, s_secondLabels;
    static inline std::vector<HModel> s_figures;
    static inline bool s_second = false, s_skyViewMatches = false;
    static inline float s_clock = 0;
};

TEST_F(PgRenderTest, AFrameDrawsTheEnvironmentTheCharacterAndTheSkyLastInItsOwnView) {
    struct Case {
        uint32_t caps, detail;
        bool character;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {0, 3, false, {"1", "8", "9", "3", "7"}},
        {0x10000, 3, false, {"1", "8", "9", "4", "7"}},
        {0x10000, 1, false, {"1", "8", "9", "3", "7"}}, // the capability alone is not enough
        {0x10000, 3, true, {"1", "8", "9", "4", "6", "2", "char", "7"}},
    };
    for (const Case& c : cases) {
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, c.caps);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_SHADER_DETAIL, c.detail);
        CreateScene(nullptr);
        s_figures.clear();
        if (c.character) {
            UiPregameSetShownSlot(AddCharacter(u"Ann"));
            s_figures = m_figures;
        }
        Step();
        EXPECT_EQ(c.labels, s_labels) << c.caps << " " << c.detail << " " << c.character;
        EXPECT_FALSE(s_second) << "no scene copy without post-processing targets";
        EXPECT_TRUE(s_skyViewMatches);
        FrameDestroy(m_scene);
    }
    s_figures.clear();
}

// A device that can post-process makes the scene target: the panel of model 5 is
// drawn in the second list with that target bound to its blit slot, and once the
// targets are gone the second list goes with them and the slot lets go of the texture.
TEST_F(PgRenderTest, TheScenePanelIsDrawnSecondOnlyWhileTheSceneTargetExists) {
    const uint32_t postProcCaps = 0x80000 | 0x4000 | 0x8000 | 0x20000;
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, postProcCaps);
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_VIDEO_MEMORY, 0x2000000);
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 64);
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 48);
    PostProcInit();
    const HGrTexture target = PostProcGetTarget(POSTPROC_TARGET_SCENE);
    ASSERT_TRUE(target) << "the device can post-process";
    CreateScene(nullptr);
    Step();
    EXPECT_TRUE(s_second);
    EXPECT_EQ(std::vector<std::string>{"5"}, s_secondLabels);
    EXPECT_EQ((std::vector<std::string>{"1", "8", "9", "3", "7"}), s_labels) << "the panel is not in the first list";
    HGrTexture bound = nullptr, companion = nullptr;
    ModelGetTextureBlit(Scene()->models[4], 5, &bound, &companion);
    EXPECT_TRUE(bound && GrTextureDataOf(bound) == GrTextureDataOf(target));
    HandleCloseSafe(bound);
    HandleCloseSafe(companion);

    PostProcShutdown();
    Step();
    EXPECT_FALSE(s_second);
    ModelGetTextureBlit(Scene()->models[4], 5, &bound, &companion);
    EXPECT_EQ(nullptr, bound);
    HandleCloseSafe(bound);
    HandleCloseSafe(companion);
}

TEST_F(PgRenderTest, TheWindFollowsTheScenesClock) {
    CreateScene(nullptr);
    Step();
    Step();
    ASSERT_GT(s_clock, 0.0f);
    const double a = std::sin(3.223 * s_clock + 0.1243123), b = std::sin(2.223 * s_clock);
    const double length = std::sqrt(a * a + b * b);
    const MathVec3 wind = ModelState()->wind;
    EXPECT_NEAR(5.6 * b / length, wind.x, 1e-4);
    EXPECT_NEAR(5.6 * a / length, wind.y, 1e-4);
    EXPECT_EQ(0.0f, wind.z);
    EXPECT_NEAR(5.6, std::hypot(wind.x, wind.y), 1e-4) << "a fixed strength";
}

TEST_F(PgRenderTest, TheListenerStandsAtTheEyeFacingTheTarget) {
    CreateScene(nullptr);
    SndObserverClear();
    Step();
    const UiPregameCamera* cam = UiPregameGetCamera();
    bool placed = false;
    for (unsigned i = 0; i < SndObserverCount(); ++i) {
        const SndObservedCall* call = SndObserverGet(i);
        if (call->kind != SND_OBSERVED_SET_LISTENER)
            continue;
        placed = true;
        EXPECT_EQ(cam->eye.x, call->position[0]);
        EXPECT_EQ(cam->eye.z, call->position[2]);
        MathVec3 facing = {cam->target.x - cam->eye.x, cam->target.y - cam->eye.y, cam->target.z - cam->eye.z};
        MathNormalize(&facing);
        EXPECT_NEAR(facing.y, call->facing[1], 1e-6);
    }
    EXPECT_TRUE(placed);
}

} // namespace

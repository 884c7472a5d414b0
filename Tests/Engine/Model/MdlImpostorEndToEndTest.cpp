// Impostors end to end: twenty models of one file (one geometry and skeleton), half
// facing +y and half +x, so two target sets; a camera circles the group once beyond
// the impostor distance (every side of both sets is asked for), then comes in to
// 150 units and goes away again, over 300 frames of 1/60 s, each frame advancing the
// model clock, animating every model into a queue and rendering it.
//
// On the recording entry the text of the scene equals Golden/ImpostorScene.txt: every
// frame a line of the twenty fades (0 the model alone .. 150,000 the quad alone) and
// what was queued, and on every tenth frame and every frame that drew pictures the
// decoded stream (picture renders into sheet rectangles, quads with their materials
// and colours, the cross-fades). QV_UPDATE_GOLDEN=1 writes it anew (on a developer's
// machine, never in CI; read the difference before committing it).
#include "Engine/Gr/GrModelLocal.h"
#include "Tests/Engine/Gr/GrGoldenText.h"
#include "Tests/Engine/Model/MdlImpostorFixture.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr unsigned kModels = 20, kFrames = 300, kCircle = 180, kInward = 60;
constexpr float kFrameSeconds = 1.0f / 60, kFar = 1200, kNear = 150, kEyeHeight = -100;

class MdlImpostorEndToEndTest : public MdlImpostorFixture {
protected:
    void SetUp() override {
        MdlImpostorFixture::SetUp();
        GrTransformStartup();
        Start();
        GrDeviceFlush(nullptr);
        Sent();
    }
    void TearDown() override {
        MdlImpostorFixture::TearDown();
        GrViewShutdown();
        GrTransformStartup();
    }
};

// The camera of a frame: once round at kFar, in to kNear along +x, and out again.
void Eye(unsigned frame, float eye[3]) {
    float angle = 0, radius = kFar;
    if (frame < kCircle) {
        angle = 6.2831853f * (float)frame / kCircle;
    } else if (frame < kCircle + kInward) {
        radius = kFar + (kNear - kFar) * (float)(frame - kCircle) / kInward;
    } else {
        radius = kNear + (kFar - kNear) * (float)(frame - kCircle - kInward) / (kFrames - kCircle - kInward);
    }
    eye[0] = radius * std::cos(angle);
    eye[1] = radius * std::sin(angle);
    eye[2] = kEyeHeight;
}

void SetCamera(const float eye[3]) {
    const float target[3] = {0, 0, -40}, up[3] = {0, 0, -1};
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    const float frustum[4] = {-1400, -1050, 1400, 1050}; // the far plane's rectangle
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, frustum, 2500);
    ModelViewSet(eye[0], eye[1], eye[2], target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]);
}

TEST_F(MdlImpostorEndToEndTest, TwentyModelsSeenRoundAndThenNearAndFar) {
    const std::u16string file = File("crowd.mdl");
    std::vector<HModel> models;
    std::map<std::string, std::string> labels;
    for (unsigned i = 0; i < kModels; ++i) {
        const MathVec3 at{(float)(i % 4) * 30 - 45, (float)(i / 4) * 30 - 60, 0};
        HModel model = Create(file, MODEL_FLAG_MATERIALS_AT_ONCE, at);
        ModelSetPosition(model, at, i % 2 ? MathVec3{1, 0, 0} : MathVec3{0, 1, 0}, {0, 0, -1});
        models.push_back(model);
        const std::string name = "m" + std::to_string(i);
        labels["model=" + std::to_string(IGrModelDeref(ModelGetGrModel(model))->m_id)] = name;
        HGrModel quad = ImpostorGetModel(Rec(model)->m_impostor);
        ASSERT_TRUE(quad) << name;
        labels["model=" + std::to_string(IGrModelDeref(quad)->m_id)] = "q" + std::to_string(i);
    }
    ASSERT_NE(ImpostorInspect(Rec(models[0])->m_impostor).setId, ImpostorInspect(Rec(models[1])->m_impostor).setId);
    ASSERT_EQ(ImpostorInspect(Rec(models[0])->m_impostor).setId, ImpostorInspect(Rec(models[2])->m_impostor).setId);

    s_log.clear();
    std::string text;
    for (unsigned frame = 0; frame < kFrames; ++frame) {
        float eye[3];
        Eye(frame, eye);
        ModelAdvanceTime(kFrameSeconds);
        SetCamera(eye);
        TArray<HGrModel> queue;
        for (HModel model : models)
            ModelAnimate(model, kFrameSeconds, &queue, 0);
        GrModelsSetView(queue.Count(), queue.Data());
        GrDeviceClear(nullptr, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0);
        GrDeviceRender(nullptr, queue.Count(), queue.Data(), 0);
        GrDeviceEndFrame(nullptr);
        char line[64];
        snprintf(line, sizeof line, "frame %u eye (%.0f %.0f %.0f) fades", frame, eye[0], eye[1], eye[2]);
        std::string summary = line;
        for (HModel model : models)
            summary += " " + std::to_string(ImpostorGetFade(Rec(model)->m_impostor));
        summary += "\n";
        const std::string stream = Canonical(Sent(), labels);
        text += summary;
        if (frame % 10 == 0 || stream.find("render-target texture=") != std::string::npos)
            text += stream;
    }
    for (const std::string& line : s_log)
        ADD_FAILURE() << "logged: " << line;
    GrExpectGolden("Tests/Engine/Model/Golden", "ImpostorScene", text);
}

} // namespace

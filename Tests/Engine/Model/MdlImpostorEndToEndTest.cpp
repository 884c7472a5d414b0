// Impostors end to end: twenty models of one file (one geometry and skeleton), half
// facing +y and half +x, so two target sets; a camera circles the group once beyond
// the impostor distance (every side of both sets is asked for), then comes in to
// 150 units and goes away again, over 300 frames of 1/60 s, each frame advancing the
// model clock, animating every model into a queue and rendering it.
//
// On the recording entry the text of the scene equals Golden/ImpostorScene.txt: every
// frame a line of the eye and the twenty fades (0 the model alone .. 150,000 the quad
// alone), and on every tenth frame and every frame that drew pictures the
// decoded stream (picture renders into sheet rectangles, quads with their materials
// and colours, the cross-fades). On the Direct3D 9 stand-in's rasteriser the sheet,
// read back after the camera went round once, equals Golden/ImpostorSheet.png: the
// sixteen pictures of both sets from their eight sides; on the full profile the frame
// after the circle, every model drawn as its quad through the impostor material's
// pixel shader, equals Golden/ImpostorCrowd.png. QV_UPDATE_GOLDEN=1 writes both
// anew (on a developer's machine, never in CI; look at the difference before
// committing it).
#include "Engine/Gr/GrModelLocal.h"
#include "Tests/Engine/Gr/GrGoldenText.h"
#include "Tests/Engine/Model/MdlImpostorFixture.h"
#include "Tests/Engine/Model/MdlPictureFixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace MdlImpostorEndToEndTestLocal {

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

// An upright panel of height h and half width w through the model's origin, across x
// (across = 0) or y (across = 1), up being -z: each face has vertices of its own whose
// normal points out of that face, so that the side towards the light is the lit one,
// and shows the whole texture.
MdlDescGeoset CrowdPanel(unsigned across, float w, float h, uint16_t material) {
    MdlDescGeoset g;
    g.material = material;
    g.texSets.resize(1);
    const float corners[4][2] = {{-w, 0}, {w, 0}, {w, -h}, {-w, -h}};
    const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int side = 0; side < 2; ++side) {
        const uint16_t base = (uint16_t)g.vertices.size();
        const float n = side ? 1.0f : -1.0f;
        for (unsigned c = 0; c < 4; ++c) {
            MdlDescVertex v{{0, 0, corners[c][1]}, {}, {0, 0}, {0, 0}};
            v.pos[across] = corners[c][0];
            MdlEncodeNormal(across ? n : 0.0f, across ? 0.0f : n, false, v.normal);
            g.vertices.push_back(v);
            g.texSets[0].push_back(MdlEncodeTexCoord(uv[c][0], uv[c][1]));
        }
        const uint16_t front[6] = {0, 1, 2, 0, 2, 3}, back[6] = {0, 2, 1, 0, 3, 2};
        for (uint16_t i : side ? back : front)
            g.levels[0].push_back((uint16_t)(base + i));
    }
    g.groupRuns = {(uint16_t)g.vertices.size()};
    g.groupBones = {1};
    g.boneTable = {0};
    return g;
}

// Two upright panels crossing at the model's origin, both faces drawn: 40 wide and 80
// high across x, 20 wide and 60 high across y (up is -z). Their layers take the lit
// vertex colour as their texture's argument (file layer bits 0x8 and 0x2), so the
// pictures show the light as well as the texture.
MdlDesc CrowdDesc(const MdlDesc& base) {
    MdlDesc d = base;
    for (MdlDescLayeredMtl& m : d.geometry.layered)
        for (MdlDescLayer& l : m.layers)
            l.flags = 0x0A;
    d.geometry.geosets = {CrowdPanel(0, 20, 80, 0), CrowdPanel(1, 10, 60, 1)};
    return d;
}

// The twenty models, half facing +y and half +x; labels name their models and quads.
std::vector<HModel> Crowd(const std::function<HModel(MathVec3)>& create, std::map<std::string, std::string>* labels) {
    std::vector<HModel> models;
    for (unsigned i = 0; i < kModels; ++i) {
        const MathVec3 at{(float)(i % 4) * 30 - 45, (float)(i / 4) * 30 - 60, 0};
        HModel model = create(at);
        ModelSetPosition(model, at, i % 2 ? MathVec3{1, 0, 0} : MathVec3{0, 1, 0}, {0, 0, -1});
        models.push_back(model);
        const std::string name = std::to_string(i);
        labels->emplace("model=" + std::to_string(IGrModelDeref(ModelGetGrModel(model))->m_id), "m" + name);
        if (HGrModel quad = ImpostorGetModel(((CModel*)HandleGetObject(model, MODEL_HANDLE_KEY))->m_impostor))
            labels->emplace("model=" + std::to_string(IGrModelDeref(quad)->m_id), "q" + name);
    }
    return models;
}

// The sheet's texture id depends on the tests before this one: render targets other
// than the back buffer print as "sheet".
std::string SheetNamed(std::string text) {
    const std::string head = "render-target texture=0x";
    for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
        const size_t end = text.find(' ', at + head.size());
        if (text.compare(at + head.size(), end - at - head.size(), "ffffffff") != 0)
            text.replace(at + head.size() - 2, end - at - head.size() + 2, "sheet");
    }
    return text;
}

// One frame: the model clock, the camera, every model animated into a queue.
TArray<HGrModel> Frame(unsigned frame, const std::vector<HModel>& models, float eye[3]) {
    Eye(frame, eye);
    ModelAdvanceTime(kFrameSeconds);
    SetCamera(eye);
    TArray<HGrModel> queue;
    for (HModel model : models)
        ModelAnimate(model, kFrameSeconds, &queue, 0);
    GrModelsSetView(queue.Count(), queue.Data());
    return queue;
}

TEST_F(MdlImpostorEndToEndTest, TwentyModelsSeenRoundAndThenNearAndFar) {
    const std::u16string file = Loose("crowd.mdl", CrowdDesc(Desc()));
    std::map<std::string, std::string> labels;
    const std::vector<HModel> models =
        Crowd([&](MathVec3 at) { return Create(file, MODEL_FLAG_MATERIALS_AT_ONCE, at); }, &labels);
    for (HModel model : models)
        ASSERT_TRUE(ImpostorGetModel(Rec(model)->m_impostor));
    ASSERT_NE(ImpostorInspect(Rec(models[0])->m_impostor).setId, ImpostorInspect(Rec(models[1])->m_impostor).setId);
    ASSERT_EQ(ImpostorInspect(Rec(models[0])->m_impostor).setId, ImpostorInspect(Rec(models[2])->m_impostor).setId);

    s_log.clear();
    std::string text;
    for (unsigned frame = 0; frame < kFrames; ++frame) {
        float eye[3];
        TArray<HGrModel> queue = Frame(frame, models, eye);
        GrDeviceClear(nullptr, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0);
        GrDeviceRender(nullptr, queue.Count(), queue.Data(), 0);
        GrDeviceEndFrame(nullptr);
        char line[64];
        snprintf(line, sizeof line, "frame %u eye (%.0f %.0f %.0f) fades", frame, eye[0], eye[1], eye[2]);
        std::string summary = line;
        for (HModel model : models)
            summary += " " + std::to_string(ImpostorGetFade(Rec(model)->m_impostor));
        summary += "\n";
        const std::string stream = SheetNamed(Canonical(Sent(), labels));
        text += summary;
        if (frame % 10 == 0 || stream.find("render-target texture=sheet") != std::string::npos)
            text += stream;
    }
    for (const std::string& line : s_log)
        ADD_FAILURE() << "logged: " << line;
    GrExpectGolden("Tests/Engine/Model/Golden", "ImpostorScene", text);
}

// The pictures themselves, on the Direct3D 9 stand-in's rasteriser: the sheet after
// the camera went round once holds the sixteen pictures (two sets, eight sides each).
class MdlImpostorPictureTest : public MdlImpostorFixture {
protected:
    using Dx9 = MdlDx9Frames;
    virtual const char* Profile() const { return nullptr; }
    void SetUp() override {
        MdlImpostorFixture::SetUp();
        m_device = m_dx.StartInPlaceOf(&m_devices, Profile());
        GrDeviceMakeDefault(m_device);
        GrTransformStartup();
        Start();
        // The crowd's texture (the file its materials name): grey stone with moss-green
        // checks; and a light from above and the +x, +y side with a cool ambient, so
        // that each picture shows which side of the panels faced it.
        PlainFile("stone.dds", MdlPictureTexture([](unsigned x, unsigned y) {
                      return (x / 4 + y / 4) % 2 ? 0xFFB0B0A0u : 0xFF608048u;
                  }));
        m_light = GrLightCreate(GR_LIGHT_DIRECTIONAL, 0xFFF0D8, 0.7f);
        const float travel[3] = {-0.5f, -0.6f, 0.6f}; // towards -x and -y, and down
        GrLightSetDirection(m_light, travel, 0);
        GrLightSetSecondaryColor(m_light, 0xFFC0D0E8, 0.35f);
    }
    void TearDown() override {
        for (HModel model : m_models)
            HandleCloseSafe(model);
        m_models.clear();
        ImpostorReleaseAll();
        HandleCloseSafe(m_light);
        m_dx.Stop();
        m_device = nullptr;
        MdlImpostorFixture::TearDown();
    }
    Dx9 m_dx;
    HGrLight m_light = nullptr;
};

TEST_F(MdlImpostorPictureTest, TheSheetHoldsBothSetsFromEightSides) {
    ASSERT_TRUE(m_device);
    ASSERT_TRUE(ImpostorsAvailable());
    const std::u16string file = Loose("crowd.mdl", CrowdDesc(Desc()));
    std::map<std::string, std::string> labels;
    const std::vector<HModel> models =
        Crowd([&](MathVec3 at) { return Create(file, MODEL_FLAG_MATERIALS_AT_ONCE, at); }, &labels);
    for (unsigned frame = 0; frame < kCircle; ++frame) {
        float eye[3];
        Frame(frame, models, eye);
    }
    EXPECT_EQ(ImpostorCounter(IMP_COUNTER_TARGETS), 16u);
    HGrTexture sheet = ImpostorSheetTexture(0);
    ASSERT_TRUE(sheet);
    std::vector<uint32_t> pixels(256 * 256, 0);
    const uint32_t dims[2] = {256, 256};
    GrDeviceSetRenderTarget(m_device, sheet, 1);
    GrDeviceCapture(m_device, GR_FORMAT_ARGB8888, dims, pixels.data());
    GrDeviceSetRenderTarget(m_device, nullptr, 1);
    GrDeviceFlush(m_device);
    HandleClose(sheet);
    // The sheet's colour, opaque, and its coverage (alpha as grey) in a file of its own.
    std::vector<uint32_t> coverage(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i)
        coverage[i] = (pixels[i] >> 24) * 0x010101u;
    EXPECT_EQ(D3dCompareGolden("Tests/Engine/Model/Golden/ImpostorSheet.png", D3dOpaqueBytes(pixels), 256, 256, false),
              "");
    EXPECT_EQ(
        D3dCompareGolden("Tests/Engine/Model/Golden/ImpostorSheet-alpha.png", D3dOpaqueBytes(coverage), 256, 256, false),
        "");
}

class MdlImpostorFullPictureTest : public MdlImpostorPictureTest {
protected:
    const char* Profile() const override { return "full"; }
};

// Seen from afar after the circle, the twenty models are their quads alone: each quad
// samples its picture of the sheet (the textured panels, lit on the side the light
// came from, as the sheet golden holds them) through the impostor material's ps_1_1
// shader over the blue-grey clear.
TEST_F(MdlImpostorFullPictureTest, TheCrowdFromAfarIsDrawnThroughTheImpostorMaterial) {
    ASSERT_TRUE(m_device);
    ASSERT_TRUE(ImpostorsAvailable());
    const std::u16string file = Loose("crowd.mdl", CrowdDesc(Desc()));
    std::map<std::string, std::string> labels;
    const std::vector<HModel> models =
        Crowd([&](MathVec3 at) { return Create(file, MODEL_FLAG_MATERIALS_AT_ONCE, at); }, &labels);
    std::vector<uint32_t> pixels;
    for (unsigned frame = 0; frame < kCircle; ++frame) {
        float eye[3];
        TArray<HGrModel> queue = Frame(frame, models, eye);
        if (frame + 1 < kCircle)
            continue;
        for (HModel model : models)
            EXPECT_EQ(ImpostorGetFade(Rec(model)->m_impostor), 150000) << "the quad alone";
        // Seen through a narrower lens, so that the twenty quads fill the picture; the
        // eye, and with it every distance and fade, stays where it is.
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        const float narrow[4] = {-250, -187.5f, 250, 187.5f}; // the far plane's rectangle
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, narrow, 2500);
        GrModelsSetView(queue.Count(), queue.Data());
        PlatD3d9LogClear();
        pixels = m_dx.DrawFrame(std::vector<HGrModel>(queue.Data(), queue.Data() + queue.Count()), 0xFF304050);
    }
    bool shaded = false;
    for (UINT i = 0; i < PlatD3d9LogCount(); ++i) {
        const std::string line = PlatD3d9LogLine(i);
        EXPECT_EQ(line.find("unsupported"), std::string::npos) << line;
        shaded = shaded || line.compare(0, 23, "SetPixelShader(shader=#") == 0;
    }
    EXPECT_TRUE(shaded) << "the quads' material sets its pixel shader";
    for (uint32_t& pixel : pixels) // the back buffer holds no alpha: the picture is opaque
        pixel |= 0xFF000000u;
    // Each quad shows its own picture, its clear surround blended away: no pixel is the
    // sheet's empty black (which every quad showed while it read the sheet's corner).
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0xFF000000u), 0);
    m_dx.ExpectPicture(pixels, "Tests/Engine/Model/Golden/ImpostorCrowd.png", "impostor-crowd");
}

} // namespace

} // namespace MdlImpostorEndToEndTestLocal

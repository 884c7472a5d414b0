// End to end, drawn: the scene of twelve walking characters, each view holding a
// textured figure written by the model writer and read from a test archive, rendered
// every frame from the list AvCollectModels gives. On the recording entry the decoded
// streams of frames 0, 300 and 599 equal Golden/AgentViewFrames.txt; on the Direct3D 9
// stand-in's rasteriser frame 599, lit by a sun and seen from nearer, equals
// Golden/AgentViewFrame-599.png (320 x 240). QV_UPDATE_GOLDEN=1 writes
// them anew (look at the difference before committing it).
#include "Engine/Agent/AgLocal.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Model/MdlAnimLocal.h"
#include "Tests/Engine/Agent/AgentTestSupport.h"
#include "Tests/Engine/Gr/GrGoldenText.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"
#include "Tests/Engine/Model/MdlPictureFixture.h"
#include "Tests/Game/AgentView/AvTestScene.h"
#include "Tests/Game/AgentView/AvTestView.h"

#include <functional>
#include <memory>

namespace {

constexpr uint32_t kFigureId = 0x7A01;
const float kUp[3] = {0, 0, -1};

// A figure of four parts (head, body, two legs) on two crossed planes, each part a
// quad with a face of its own on either side so that both sides are lit, mapped to its
// band of the figure's texture: it reads as a figure whichever way it faces.
constexpr uint32_t kFigureTextureId = 0x7A02;

struct FigurePart {
    float x0, x1, z0, z1; // across the plane, and down from the top of the head
    float v0, v1;         // the band of the texture
};
const FigurePart kFigureParts[] = {
    {-60, 60, -640, -500, 0.0f, 0.25f},   // head
    {-120, 120, -500, -260, 0.25f, 0.625f}, // body
    {-100, -15, -260, 0, 0.625f, 1.0f},     // left leg
    {15, 100, -260, 0, 0.625f, 1.0f},       // right leg
};

// The plane is x-z (across = 0) or y-z (across = 1).
MdlDescGeoset FigurePlane(unsigned across) {
    MdlDescGeoset g;
    g.texSets.resize(1);
    for (const FigurePart& part : kFigureParts) {
        for (int side = 0; side < 2; ++side) {
            const uint16_t base = (uint16_t)g.vertices.size();
            const float corners[4][3] = {{part.x0, part.z1, 0}, {part.x1, part.z1, 1}, {part.x1, part.z0, 1},
                                         {part.x0, part.z0, 0}};
            const float u[2] = {0, 1};
            const float v[4] = {part.v1, part.v1, part.v0, part.v0};
            for (unsigned c = 0; c < 4; ++c) {
                MdlDescVertex vertex{{0, 0, corners[c][1]}, {}, {0, 0}, {0, 0}};
                vertex.pos[across] = corners[c][0];
                const float n = side ? -1.0f : 1.0f; // the face's normal points out of the plane
                MdlEncodeNormal(across ? n : 0.0f, across ? 0.0f : n, false, vertex.normal);
                g.vertices.push_back(vertex);
                g.texSets[0].push_back(MdlEncodeTexCoord(u[(unsigned)corners[c][2]], v[c]));
            }
            const uint16_t front[6] = {0, 1, 2, 0, 2, 3}, back[6] = {0, 2, 1, 0, 3, 2};
            for (uint16_t i : side ? back : front)
                g.levels[0].push_back((uint16_t)(base + i));
        }
    }
    g.groupRuns = {(uint16_t)g.vertices.size()};
    g.groupBones = {1};
    g.boneTable = {0};
    return g;
}

MdlDesc Figure() {
    MdlDesc d = MdlTestDesc();
    char16_t texture[4];
    FileIdToPath(texture, kFigureTextureId);
    d.textures = {texture};
    d.geometry.geosets = {FigurePlane(0), FigurePlane(1)};
    return d;
}

// 16 x 16: a face with dark hair and eyes, a red shirt with a belt, blue trousers.
ImgFileBytes FigureTexture() {
    return MdlPictureTexture([](unsigned x, unsigned y) -> uint32_t {
        if (y < 4) {
            if (y == 0)
                return 0xFF402810;
            return y == 2 && (x == 4 || x == 11) ? 0xFF202020 : 0xFFE8B890;
        }
        if (y < 10)
            return y == 9 ? 0xFF302010 : (x == 7 || x == 8 ? 0xFFE0D040 : 0xFFC03028);
        return y == 15 ? 0xFF301808 : 0xFF3050A0;
    });
}

// Where a suite watches from: the scene's eye with the whole circle in view, or, for the
// picture, a nearer eye whose narrower view fills the frame with the walkers.
struct Camera {
    const float* eye;
    const float* target;
    float halfWidth; // of the far plane, at depth 8000
};
const Camera kSceneCamera = {kSceneEye, kSceneTarget, 5000};
const float kPictureEye[3] = {kCentre, kCentre - 3900, -2300};
const float kPictureTarget[3] = {kCentre, kCentre + 200, -150};
const Camera kPictureCamera = {kPictureEye, kPictureTarget, 5600};

void SetCamera(const Camera& camera) {
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformLookAt(GR_TRANSFORM_VIEW, camera.eye, camera.target, kUp);
    const float frustum[4] = {-camera.halfWidth, -camera.halfWidth * 0.75f, camera.halfWidth,
                              camera.halfWidth * 0.75f}; // the far plane's rectangle
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, frustum, 8000);
}

class AvRenderTest : public MdlApiFixture {
protected:
    void SetUp() override {
        MdlApiFixture::SetUp();
        GrTransformStartup();
        ModelViewReset();
        SetCamera(m_camera);
        GrDeviceFlush(nullptr);
        Sent();
        CArchiveBuilder builder;
        MdlAddToArchive(&builder, kFigureId, Figure());
        const ImgFileBytes texture = FigureTexture();
        builder.AddFile(kFigureTextureId, 0, ArchiveBytes(texture.begin(), texture.end()));
        UseArchive(builder);
        m_agents = std::make_unique<AgentTestScope>();
        AgentTestResetNotes();
        AgentTestSetUpWorld();
        const float rect[4] = {0, 0, 10000, 10000};
        MapSeamSetRect(rect);
        MapSeamSetGround(true, 0.0f, nullptr);
        MapSeamSetWalkable(true);
        static const AvSeamFactories s_factories = {
            [](AgentId agent, uint32_t, uint32_t, uint32_t) -> IAgentView::CAgentView* {
                return new CTestView(agent, AV_TYPE_CHAR);
            },
            nullptr, nullptr};
        AvSeamSetFactories(&s_factories);
        AvInitialize();
    }
    void TearDown() override {
        g_agentNoteHook = nullptr;
        AvShutdown();
        m_agents.reset();
        AvSeamSetFactories(nullptr);
        MapSeamSetWalkable(false);
        ModelViewReset();
        MdlApiFixture::TearDown();
        GrViewShutdown();
        GrTransformStartup();
    }

    // Plays the scene; draw gets each frame's list as AvCollectModels left it.
    void Play(const std::function<void(unsigned frame, const TArray<HGrModel>& list)>& draw) {
        std::vector<AgentTraceStep> steps;
        std::string error;
        ASSERT_TRUE(AgentTraceParse(Script(), &steps, &error)) << error;
        s_self = this;
        g_agentNoteHook = [](const AgentNotifyRecord* note) {
            if (note->type != AGENT_NOTIFY_ADDED)
                return;
            AvCharCreate(note->agent, 0);
            if (IAgentView::CAgentView* view = ManagerFindCharView(note->agent))
                view->SetModel(s_self->Create(PseudoPath(kFigureId), MODEL_FLAG_MATERIALS_AT_ONCE));
        };
        size_t next = 0;
        uint32_t now = 0;
        const float* eye = m_camera.eye;
        const float* target = m_camera.target;
        const float dir[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
        for (unsigned frame = 0; frame < kFrames; ++frame) {
            while (next < steps.size() && steps[next].atMs <= now)
                AgentMsgDispatch(steps[next++].record.data());
            AvSetEye(eye, target);
            AvUpdate(kFrameMs / 1000.0f);
            ModelAdvanceTime(kFrameMs / 1000.0f);
            ModelViewSet(eye[0], eye[1], eye[2], dir[0], dir[1], dir[2]);
            SetCamera(m_camera);
            TArray<HGrModel> list;
            unsigned first = 0, count = 0;
            AvCollectModels(kFrameMs / 1000.0f, &list, &first, &count);
            draw(frame, list);
            ArrayClear(&list);
            now += kFrameMs;
        }
        g_agentNoteHook = nullptr;
    }
    // Each view's model named by its agent and the figure's geosets (shared by every
    // view), for the canonical stream.
    static std::map<std::string, std::string> Labels() {
        std::map<std::string, std::string> labels;
        for (AgentId id = 1; id <= kAgents; ++id) {
            const IAgentView::CAgentView* view = ManagerFindAgent(id);
            if (!view || !view->m_model)
                continue;
            const std::string name = "view" + std::to_string(id);
            CIGrModel* gr = IGrModelDeref(ModelGetGrModel(view->m_model));
            labels["model=" + std::to_string(gr->m_id)] = name;
            for (const GrSubmodel& r : gr->m_submodel)
                labels["geoset=" + std::to_string(r.geosetId)] = "figure/" + std::to_string(r.index);
        }
        return labels;
    }

    std::unique_ptr<AgentTestScope> m_agents;
    Camera m_camera = kSceneCamera;
    static inline AvRenderTest* s_self;
};

TEST_F(AvRenderTest, TheViewsModelsAreDrawnWhereTheirAgentsWalk) {
    std::string text;
    Play([&](unsigned frame, const TArray<HGrModel>& list) {
        GrDeviceClear(nullptr, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0);
        GrDeviceRender(nullptr, list.Count(), list.Data(), 0);
        GrDeviceEndFrame(nullptr);
        const std::string stream = Sent();
        if (frame == 0 || frame == 300 || frame == kFrames - 1)
            text += "frame " + std::to_string(frame) + "\n" + Canonical(stream, Labels());
    });
    GrExpectGolden("Tests/Game/AgentView/Golden", "AgentViewFrames", text);
}

// The picture at 320 x 240, lit by a zone of its own: a sun from above and behind the
// eye, with some ambient light, so that the figures' colours and sides show.
constexpr uint32_t kPictureWidth = 320, kPictureHeight = 240;

class AvPictureTest : public AvRenderTest {
protected:
    using Dx9 = MdlDx9Frames;
    void SetUp() override {
        m_camera = kPictureCamera;
        AvRenderTest::SetUp();
        m_device = nullptr;
        m_dx.StartInPlaceOf(&m_devices);
        if (m_dx.m_device) {
            GrDeviceSetModeMetric(m_dx.m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, kPictureWidth);
            GrDeviceSetModeMetric(m_dx.m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, kPictureHeight);
            GrDeviceSetMode(m_dx.m_device, GR_MODE_WINDOWED);
            EXPECT_TRUE(GrDeviceValidate(m_dx.m_device));
        }
        SetCamera(m_camera);
        m_zone = GrLightZoneCreate(GR_LIGHTZONE_EXCLUSIVE);
        m_sun = GrLightCreateInZone(m_zone, GR_LIGHT_DIRECTIONAL, 0xFFFFF0E0, 0.8f);
        GrLightSetSecondaryColor(m_sun, 0xFFC0C8D8, 0.45f);
        const float down[3] = {0.35f, 0.55f, 0.76f};
        GrLightSetDirection(m_sun, down, 0);
        GrLightEnable(m_sun);
        GrLightZoneSelect(m_zone);
    }
    void TearDown() override {
        AvShutdown();
        AvInitialize(); // the views' models go before the stand-in stops
        for (HModel model : m_models)
            HandleCloseSafe(model);
        m_models.clear();
        GrLightZoneSelectGlobal();
        HandleClose(m_sun);
        HandleClose(m_zone);
        m_dx.Stop();
        AvRenderTest::TearDown();
    }
    // Every view's texture has arrived (the archive's reads run beside the frames).
    static bool TexturesReady() {
        for (AgentId id = 1; id <= kAgents; ++id) {
            const IAgentView::CAgentView* view = ManagerFindAgent(id);
            if (!view || !view->m_model)
                continue;
            const CModelGeometryRecord* g = Rec(view->m_model)->m_geom;
            for (uint32_t i = 0; g && i < g->m_textureCount; ++i) {
                CIGrTexture2dData* data = g->m_baseTexs && g->m_baseTexs[i] ? GrTextureDataOf(g->m_baseTexs[i]) : nullptr;
                if (!data || !data->IsReady())
                    return false;
            }
        }
        return true;
    }
    std::vector<uint32_t> DrawFrame(const std::vector<HGrModel>& models) {
        std::vector<uint32_t> pixels(kPictureWidth * kPictureHeight, 0);
        GrDeviceClear(m_dx.m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0xFF405060);
        GrDeviceRender(m_dx.m_device, (unsigned)models.size(), models.data(), 0);
        const uint32_t dims[2] = {kPictureWidth, kPictureHeight};
        GrDeviceCapture(m_dx.m_device, GR_FORMAT_ARGB8888, dims, pixels.data());
        GrDeviceEndFrame(m_dx.m_device);
        return pixels;
    }
    Dx9 m_dx;
    HGrLightZone m_zone = nullptr;
    HGrLight m_sun = nullptr;
};

TEST_F(AvPictureTest, TheLastFrameOnTheRasteriser) {
    ASSERT_TRUE(m_dx.m_device);
    Play([&](unsigned frame, const TArray<HGrModel>& list) {
        if (frame != kFrames - 1)
            return;
        for (unsigned i = 0; i < 2000 && !TexturesReady(); ++i)
            ExeSleep(1);
        EXPECT_TRUE(TexturesReady());
        const std::vector<HGrModel> models(list.Data(), list.Data() + list.Count());
        const std::vector<uint8_t> bytes = D3dOpaqueBytes(DrawFrame(models));
        const char* out = getenv("QV_MILESTONE_PNG");
        if (out && *out) {
            EXPECT_TRUE(PlatWindowWritePng((std::string(out) + "-AgentViewFrame-599.png").c_str(), bytes.data(),
                                           kPictureWidth, kPictureHeight));
        }
        EXPECT_EQ(D3dCompareGolden("Tests/Game/AgentView/Golden/AgentViewFrame-599.png", bytes, kPictureWidth,
                                   kPictureHeight, false),
                  "");
    });
}

} // namespace

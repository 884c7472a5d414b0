// End to end, drawn: the scene of twelve walking characters, each view holding a model
// written by the model writer and read from a test archive, rendered every frame from
// the list AvCollectModels gives. On the recording entry the decoded streams of frames
// 0, 300 and 599 equal Golden/AgentViewFrames.txt; on the Direct3D 9 stand-in's
// rasteriser frame 599 equals Golden/AgentViewFrame-599.png. QV_UPDATE_GOLDEN=1 writes
// them anew (look at the difference before committing it).
#include "Engine/Agent/AgLocal.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrModelLocal.h"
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

// Two crossed panels, both faces each, so that a figure shows whichever way it faces.
MdlDesc Figure() {
    MdlDesc d = MdlTestDesc();
    d.geometry.geosets = {
        MdlTestGeoset({{{-80, 0, 0}}, {{80, 0, 0}}, {{80, 0, -320}}, {{-80, 0, -320}}},
                      {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2}, 0),
        MdlTestGeoset({{{0, -80, 0}}, {{0, 80, 0}}, {{0, 80, -320}}, {{0, -80, -320}}},
                      {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2}, 0),
    };
    return d;
}

void SetCamera() {
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformLookAt(GR_TRANSFORM_VIEW, kSceneEye, kSceneTarget, kUp);
    const float frustum[4] = {-5000, -3750, 5000, 3750}; // the far plane's rectangle
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, frustum, 8000);
}

class AvRenderTest : public MdlApiFixture {
protected:
    void SetUp() override {
        MdlApiFixture::SetUp();
        GrTransformStartup();
        ModelViewReset();
        SetCamera();
        GrDeviceFlush(nullptr);
        Sent();
        CArchiveBuilder builder;
        MdlAddToArchive(&builder, kFigureId, Figure());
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
                view->SetModel(s_self->Create(PseudoPath(kFigureId)));
        };
        size_t next = 0;
        uint32_t now = 0;
        const float dir[3] = {kSceneTarget[0] - kSceneEye[0], kSceneTarget[1] - kSceneEye[1],
                              kSceneTarget[2] - kSceneEye[2]};
        for (unsigned frame = 0; frame < kFrames; ++frame) {
            while (next < steps.size() && steps[next].atMs <= now)
                AgentMsgDispatch(steps[next++].record.data());
            AvSetEye(kSceneEye, kSceneTarget);
            AvUpdate(kFrameMs / 1000.0f);
            ModelAdvanceTime(kFrameMs / 1000.0f);
            ModelViewSet(kSceneEye[0], kSceneEye[1], kSceneEye[2], dir[0], dir[1], dir[2]);
            SetCamera();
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

class AvPictureTest : public AvRenderTest {
protected:
    using Dx9 = MdlDx9Frames;
    void SetUp() override {
        AvRenderTest::SetUp();
        m_device = nullptr;
        m_dx.StartInPlaceOf(&m_devices);
        SetCamera();
    }
    void TearDown() override {
        AvShutdown();
        AvInitialize(); // the views' models go before the stand-in stops
        for (HModel model : m_models)
            HandleCloseSafe(model);
        m_models.clear();
        m_dx.Stop();
        AvRenderTest::TearDown();
    }
    Dx9 m_dx;
};

TEST_F(AvPictureTest, TheLastFrameOnTheRasteriser) {
    ASSERT_TRUE(m_dx.m_device);
    Play([&](unsigned frame, const TArray<HGrModel>& list) {
        if (frame != kFrames - 1)
            return;
        const std::vector<HGrModel> models(list.Data(), list.Data() + list.Count());
        const std::vector<uint32_t> pixels = m_dx.DrawFrame(models, 0xFF405060);
        Dx9::ExpectPicture(pixels, "Tests/Game/AgentView/Golden/AgentViewFrame-599.png", "AgentViewFrame-599");
    });
}

} // namespace

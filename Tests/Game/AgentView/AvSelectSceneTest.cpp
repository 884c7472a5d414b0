// Selection end to end: the scene of AvSelectScene.h played without drawing, its
// movement messages sent by the game peer over loopback. The player picks a hostile by a
// screen point, cycles to the next hostile, turns hostile auto-targeting on, selects a
// friend by hand and fires a projectile with a streak class; the peer records the
// selection messages (192) in order, and they and the interface's selection messages
// equal Golden/SelectSceneMessages.txt. AvRenderTest draws the same scene.
#include "Tests/Game/AgentView/AvSelectionListener.h"
#include "Tests/Game/AgentView/AvTestSupport.h"

#include "Tests/Engine/Agent/AgentMinute.h"
#include "Tests/Engine/Gr/GrGoldenText.h"
#include "Tests/Game/AgentView/AvLoopback.h"
#include "Tests/Game/AgentView/AvSelectScene.h"

namespace AvSelectSceneTestLocal {

using AgentMinute::Format;
namespace Scene = AvSelectScene;

class AvSelectSceneTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        if (HasFatalFailure())
            return;
        UseRealCharViews();
        GcGameModuleAdd(CharCliGetRows());
        Scene::Prepare(0);
        AvSelectionListen();
        s_self = this;
        g_agentNoteHook = [](const AgentNotifyRecord* note) {
            if (note->type == AGENT_NOTIFY_ADDED)
                s_self->Create(note->agent);
        };
    }
    void TearDown() override {
        g_agentNoteHook = nullptr;
        s_self = nullptr;
        AvTest::TearDown();
    }
    // The agent's character view, with a figure of radius 20 and height 100 to pick.
    void Create(AgentId agent) {
        IAgentView::CCharView* view = Scene::Create(agent);
        if (!view)
            return;
        HModel model = AvTestModel(20, 100);
        view->SetModel(model);
        m_models.push_back(model);
    }
    static void Camera() {
        const float up[3] = {0, 0, -1};
        AvSetEye(Scene::EYE, Scene::TARGET);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, Scene::EYE, Scene::TARGET, up);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        const float frustum[4] = {-Scene::HALF_WIDTH, -Scene::HALF_WIDTH * 0.75f, Scene::HALF_WIDTH,
                                  Scene::HALF_WIDTH * 0.75f};
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, frustum, 8000);
    }

private:
    static inline AvSelectSceneTest* s_self;
};

TEST_F(AvSelectSceneTest, TheServerHearsEachChangeOfTargetInOrderAndTheInterfaceEveryChange) {
    std::vector<AgentTraceStep> steps;
    std::string error;
    ASSERT_TRUE(AgentTraceParse(Scene::Script(), &steps, &error)) << error;
    AvLoopbackFeed feed;
    ASSERT_TRUE(feed.Start(steps, 103)) << feed.Error();
    std::string text;
    size_t next = 0;
    uint32_t now = 0;
    bool delivered = true;
    AgentId picked = 0;
    for (unsigned frame = 0; frame < Scene::FRAMES && delivered; ++frame) {
        while (delivered && next < steps.size() && steps[next].atMs <= now)
            delivered = feed.Deliver(next++);
        Camera();
        ManagerSetReferencePoint(MathVec3{5000, 5000, 0});
        AvUpdate(Scene::FRAME_MS / 1000.0f);
        TArray<HGrModel> list;
        AvCollectModels(Scene::FRAME_MS / 1000.0f, &list, nullptr, nullptr);
        ArrayClear(&list);
        // No projectile model in this archive: it flies unseen, without a streak.
        text += Scene::Frame(frame, 88002, &picked);
        for (const AvSelectionMsg& m : AvSelections())
            text += Format("frame %u selection effective %u auto %u manual %u changed %u %u %u\n", frame, m.effective,
                           m.autoTarget, m.manual, m.effectiveChanged, m.autoChanged, m.manualChanged);
        AvSelections().clear();
        now += Scene::FRAME_MS;
    }
    EXPECT_TRUE(delivered) << "step " << next << ": " << feed.Error();
    EXPECT_EQ(picked, 3u);
    const std::vector<PeerMsg> sent = feed.Await(192, 3);
    feed.Stop();
    for (const PeerMsg& m : sent)
        text += Format("server 192 target %u secondary %u\n", m.fields.size() > 0 ? m.fields[0].w[0] : 0,
                       m.fields.size() > 1 ? m.fields[1].w[0] : 0);
    GrExpectGolden("Tests/Game/AgentView/Golden", "SelectSceneMessages", text);
}

} // namespace AvSelectSceneTestLocal

// Selection end to end: the game peer adds a controlled character among three hostiles
// and two friends over loopback; the player picks a hostile by a screen point, cycles to
// the next hostile, turns hostile auto-targeting on, selects a friend by hand and fires
// a projectile with a streak class. The peer records the selection messages (192) in
// order, and the interface's selection messages equal Golden/SelectSceneMessages.txt.
#include "Tests/Game/AgentView/AvSelectionListener.h"
#include "Tests/Game/AgentView/AvTestSupport.h"

#include "Tests/Engine/Agent/AgentMinute.h"
#include "Tests/Engine/Gr/GrGoldenText.h"
#include "Tests/Game/AgentView/AvLoopback.h"

namespace AvSelectSceneTestLocal {

using AgentMinute::Format;

constexpr unsigned kFrames = 90;
constexpr uint32_t kFrameMs = 16;
constexpr uint32_t kNpcClass = CHAR_CLASS_MONSTER_BASE + 1;
constexpr uint32_t kCharMask = 0x20000DB; // every character but the controlled one
constexpr uint32_t kHostileMask = 0x8;
const float kEye[3] = {5000, 4500, -400};
const float kTarget[3] = {5000, 5400, 0};
const float kUp[3] = {0, 0, -1};

struct SceneAgent {
    AgentId id;
    float x, y;
    uint8_t allegiance;
};
// The controlled character (1) faces +y; hostiles 2 to 4 ahead, friends 5 and 6 beside.
const SceneAgent kAgents[] = {{1, 5000, 5000, 1}, {2, 5000, 5300, 3}, {3, 4800, 5500, 3}, {4, 5250, 5600, 3},
                              {5, 4900, 5150, 1}, {6, 5150, 5200, 1}};

std::string Script() {
    std::string text = "0 31 time=1000\n";
    for (const SceneAgent& a : kAgents)
        text += Format("0 32 agent=%u creationValue=%u def=1 flags=0 position=%g,%g facing=0,1 facingMode=1 "
                       "maxSpeed=200 moveSpeed=1 boundingRadius=20 teamToken=0 teamRadius=5 targetPoint=inf,inf "
                       "segmentPoint=inf,inf\n",
                       a.id, a.id * 10, a.x, a.y);
    for (uint32_t t = 100; t <= kFrames * kFrameMs; t += 100)
        text += Format("%u 30 time=100\n", t);
    return text;
}

class AvSelectSceneTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        if (HasFatalFailure())
            return;
        UseRealCharViews();
        GcGameModuleAdd(CharCliSelectionRows());
        MissionStandInTable mission = {};
        mission.map = 1;
        MissionStandInSet(mission);
        AvMapInit();
        const uint32_t words[5] = {0, 0, 0, 0, 0};
        CharCliNpcClassSet(1, words, 1, 20, nullptr);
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
        AvCharCreate(agent, kNpcClass);
        IAgentView::CCharView* view = AvCharFind(agent);
        if (!view)
            return;
        for (const SceneAgent& a : kAgents)
            if (a.id == agent)
                view->m_allegiance = a.allegiance;
        HModel model = AvTestModel(20, 100);
        view->SetModel(model);
        m_models.push_back(model);
    }
    static void Camera() {
        AvSetEye(kEye, kTarget);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, kEye, kTarget, kUp);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        const float frustum[4] = {-4000, -3000, 4000, 3000}; // the far plane's rectangle
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, frustum, 8000);
    }
    // Where the middle of an agent's figure lies on the screen (-1..1).
    static void ScreenPoint(AgentId agent, float point[2]) {
        const IAgentView::CAgentView* view = ManagerFindAgent(agent);
        float p[3] = {view->m_position.x, view->m_position.y, view->m_position.z - 50};
        GrTransformPoints(GR_TRANSFORM_VIEW, 0, 1, p);
        GrTransformPoints(GR_TRANSFORM_PROJECTION, 0, 1, p);
        point[0] = p[0] / p[2];
        point[1] = p[1] / p[2];
    }

private:
    static inline AvSelectSceneTest* s_self;
};

TEST_F(AvSelectSceneTest, TheServerHearsEachChangeOfTargetInOrderAndTheInterfaceEveryChange) {
    std::vector<AgentTraceStep> steps;
    std::string error;
    ASSERT_TRUE(AgentTraceParse(Script(), &steps, &error)) << error;
    AvLoopbackFeed feed;
    ASSERT_TRUE(feed.Start(steps, 103)) << feed.Error();
    std::string text;
    size_t next = 0;
    uint32_t now = 0;
    bool delivered = true;
    AgentId picked = 0;
    for (unsigned frame = 0; frame < kFrames && delivered; ++frame) {
        while (delivered && next < steps.size() && steps[next].atMs <= now)
            delivered = feed.Deliver(next++);
        Camera();
        ManagerSetReferencePoint(MathVec3{5000, 5000, 0});
        AvUpdate(kFrameMs / 1000.0f);
        TArray<HGrModel> list;
        AvCollectModels(kFrameMs / 1000.0f, &list, nullptr, nullptr);
        ArrayClear(&list);
        switch (frame) {
        case 10:
            AvSetControlledAgent(1);
            break;
        case 20: {
            float point[2];
            ScreenPoint(3, point);
            picked = AvPickAgent(kCharMask, point);
            AvSelectSetManualTarget(picked);
            text += Format("frame %u picked %u\n", frame, picked);
            break;
        }
        case 30:
            AvSelectCycleNext(kHostileMask);
            text += Format("frame %u cycled to %u\n", frame, AvSelectGetManualTarget());
            break;
        case 40:
            AvSelectSetAutoModeA(true);
            break;
        case 50:
            AvSelectSetManualTarget(5);
            break;
        case 60: {
            const float start[3] = {5000, 5000, -60}, end[3] = {5000, 5300, -60};
            char16_t path[8];
            FileIdToPath(path, 88002);
            AvProjectile* projectile = ProjectileCreate(path, start, end, 0.5f, 0);
            ProjectileSetStreak(projectile, 5);
            text += Format("frame %u projectile %s\n", frame, projectile ? "flying" : "refused");
            break;
        }
        case 61:
            text += Format("frame %u projectiles in flight %u\n", frame, ProjectileGetCount());
            break;
        default:
            break;
        }
        for (const AvSelectionMsg& m : AvSelections())
            text += Format("frame %u selection effective %u auto %u manual %u changed %u %u %u\n", frame, m.effective,
                           m.autoTarget, m.manual, m.effectiveChanged, m.autoChanged, m.manualChanged);
        AvSelections().clear();
        now += kFrameMs;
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

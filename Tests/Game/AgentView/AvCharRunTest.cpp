// End to end, on the trigger clock: the server's movement messages add two characters
// and walk the controlled one around the other; through the agent-view API it then
// attacks the other with an impact, activates a 2-second skill on itself that executes
// at its end, emotes, and the other picks something up. Every trigger set, fired and dropped, every
// action queued, performed, sidelined and released and every animation started, with
// its time to the millisecond, equals Golden/CharActionTrace.txt; the seams of the
// parts that land later (sounds, footprints, effects) were called as the golden's tail
// lists them. The decoded command streams of five frames (the walk, the wind-up, the
// hit, the cast and the emote) equal Golden/CharActionFrames.txt. QV_UPDATE_GOLDEN=1 writes it anew (read the difference before committing).
#include "Tests/Game/AgentView/AvCharActTestSupport.h"

#include "Tests/Engine/Agent/AgentMinute.h"
#include "Tests/Engine/Gr/GrGoldenText.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Tests/Fixtures/AgentTrace.h"
#include "Tests/Fixtures/GrCmdDecoder.h"
#include "Tests/Fixtures/GrRecordingEntry.h"

#include <set>

namespace {

using AgentMinute::Format;

constexpr uint32_t kRunFrameMs = 16;
constexpr unsigned kRunFrames = 700;
constexpr uint32_t kRunSkill = 81;
const float kRunEye[3] = {4700, 4300, -400};
const float kRunTarget[3] = {5000, 5000, 0};

// Agent 1 stands 300 units west of agent 2 and, from half a second on, walks around it
// through four points; agent 2 faces it.
std::string RunScript() {
    std::string text = "0 31 time=1000\n";
    text += "0 32 agent=1 creationValue=10 def=1 flags=0 position=4700,5000 facing=1,0 facingMode=1 maxSpeed=200 "
            "moveSpeed=1 boundingRadius=20 teamRadius=5 targetPoint=inf,inf segmentPoint=inf,inf\n";
    text += "0 32 agent=2 creationValue=20 def=1 flags=0 position=5000,5000 facing=-1,0 facingMode=1 maxSpeed=200 "
            "moveSpeed=1 boundingRadius=20 teamRadius=5 targetPoint=inf,inf segmentPoint=inf,inf\n";
    for (uint32_t t = 100; t <= kRunFrames * kRunFrameMs; t += 100) {
        text += Format("%u 30 time=100\n", t);
        if (t == 500)
            text += "500 41 agent=1 point=5000,4700\n";
        else if (t == 2100)
            text += "2100 41 agent=1 point=5300,5000\n";
        else if (t == 3700)
            text += "3700 41 agent=1 point=5000,5300\n";
    }
    return text;
}

// Each view's model named by its agent and the figure's geosets by view, for the
// canonical stream.
std::map<std::string, std::string> RunLabels() {
    std::map<std::string, std::string> labels;
    for (AgentId id = 1; id <= 2; ++id) {
        const IAgentView::CAgentView* view = ManagerFindAgent(id);
        if (!view || !view->m_model)
            continue;
        CIGrModel* gr = IGrModelDeref(ModelGetGrModel(view->m_model));
        labels["model=" + std::to_string(gr->m_id)] = "view" + std::to_string(id);
        for (const GrSubmodel& r : gr->m_submodel)
            labels["geoset=" + std::to_string(r.geosetId)] = "figure" + std::to_string(id) + "/" + std::to_string(r.index);
    }
    return labels;
}

class AvCharRunTest : public AvCharActTest {
public:
    static inline AvCharRunTest* s_self;
    void Added(AgentId agent) {
        AvCharCreate(agent, CHAR_CLASS_MONSTER_BASE + 1);
        CCharView* view = AvCharFind(agent);
        ASSERT_TRUE(view);
        view->SetModel(Figure(AvActSequences(0.3f)));
        view->AdoptAnimSet();
        view->PlayAnimation(view->ChooseIdleAnimation());
        AvCharSetAttackSpeed(agent, 1.0f, 1.0f);
    }
};

TEST_F(AvCharRunTest, AWalkAnAttackACastAnEmoteAndAPickUpKeepTheirTimes) {
    std::vector<AgentTraceStep> steps;
    std::string error;
    ASSERT_TRUE(AgentTraceParse(RunScript(), &steps, &error)) << error;
    MapSeamSetWalkable(true);
    AvSkillInfo skill;
    skill.activation = 2.0f;
    AvCharSeamSetSkill(kRunSkill, &skill);
    s_self = this;
    g_agentNoteHook = [](const AgentNotifyRecord* note) {
        if (note->type == AGENT_NOTIFY_ADDED)
            s_self->Added(note->agent);
    };
    AvCharTraceClear();
    AvSeamClearCalls();
    size_t next = 0;
    uint32_t now = 0;
    std::string text, frames;
    for (unsigned frame = 0; frame < kRunFrames; ++frame) {
        while (next < steps.size() && steps[next].atMs <= now)
            AgentMsgDispatch(steps[next++].record.data());
        switch (frame) {
        case 1:
            AvSetControlledAgent(1);
            break;
        case 350: // 5.6 s: the walk is over
            AvCharActAttack(1, 2, 0);
            AvCharActAttackImpact(1);
            break;
        case 420:
            AvCharActSkillActivate(1, 1, kRunSkill);
            AvCharActSkillExecute(1);
            break;
        case 600:
            AvCharPlayEmote(1, kEmoteTwoId, false, 0);
            AvCharActPickUp(2, 0);
            break;
        default:
            break;
        }
        const bool shown = frame == 60 || frame == 351 || frame == 382 || frame == 470 || frame == 601;
        if (!shown) {
            Frame(kRunFrameMs / 1000.0f);
        } else {
            // The frame drawn: the views' models as the API collects them, through the
            // recording device.
            AvSetEye(kRunEye, kRunTarget);
            const float up[3] = {0, 0, -1};
            GrTransformIdentity(GR_TRANSFORM_VIEW);
            GrTransformIdentity(GR_TRANSFORM_PROJECTION);
            GrTransformLookAt(GR_TRANSFORM_VIEW, kRunEye, kRunTarget, up);
            const float frustum[4] = {-1500, -1125, 1500, 1125}; // the far plane's rectangle
            GrTransformFrustum(GR_TRANSFORM_PROJECTION, frustum, 4000);
            const float dir[3] = {kRunTarget[0] - kRunEye[0], kRunTarget[1] - kRunEye[1], kRunTarget[2] - kRunEye[2]};
            ModelViewSet(kRunEye[0], kRunEye[1], kRunEye[2], dir[0], dir[1], dir[2]);
            AvUpdate(kRunFrameMs / 1000.0f);
            TArray<HGrModel> list;
            unsigned first = 0, count = 0;
            AvCollectModels(kRunFrameMs / 1000.0f, &list, &first, &count);
            GrRecordingClearBuffers();
            GrDeviceClear(nullptr, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0);
            GrDeviceRender(nullptr, list.Count(), list.Data(), 0);
            GrDeviceEndFrame(nullptr);
            ArrayClear(&list);
            std::string stream;
            for (const GrRecordedBuffer& buffer : GrRecordingBuffers())
                stream += GrCmdDecode(buffer.bytes.data(), buffer.bytes.size());
            GrRecordingClearBuffers();
            const CCharView* view = AvCharFind(1);
            ASSERT_TRUE(view);
            const std::string line = Format("frame %u: agent 1 at %.0f,%.0f animation %u sequence %d scale %.3f\n",
                                            frame, view->m_position.x, view->m_position.y, view->m_animation,
                                            view->m_seqIndex, view->m_animScale);
            text += line;
            frames += line + Canonical(stream, RunLabels());
        }
        now += kRunFrameMs;
    }
    g_agentNoteHook = nullptr;
    MapSeamSetWalkable(false);
    for (unsigned i = 0; i < AvCharTraceCount(); ++i)
        text += std::string(AvCharTraceLine(i)) + "\n";
    std::map<std::string, unsigned> seams;
    // The calls of the later parts' seams.
    static const std::set<std::string> kLater = {
        "PerformActionEffects", "Impact", "AvSoundPlayFootstep", "AvSoundPlayGear", "AvSoundPlaySwing",
        "AvSoundPlayModelKey", "AvSoundPlayEffect", "AvMusicDanceStart", "FootprintPlace", "WeaponStreak",
        "ProjectileCreate", "AvCharLinkAmmunition", "AvCharUnlinkAmmunition", "AvCharLinkClassAura",
        "AvCharReleaseDanceEffect", "StartEffectFile", "PreloadSkill", "ArmourClass", "AvCharCompletePickUps",
        "ShadowFade"};
    for (const std::string& call : SeamCalls())
        if (kLater.count(call))
            ++seams[call];
    for (const auto& [name, count] : seams)
        text += Format("seam %s x%u\n", name.c_str(), count);
    GrExpectGolden("Tests/Game/AgentView/Golden", "CharActionTrace", text);
    GrExpectGolden("Tests/Game/AgentView/Golden", "CharActionFrames", frames);
}

} // namespace

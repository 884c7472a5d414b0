// End to end, on the trigger clock: the server's movement messages add two characters
// and walk the controlled one around the other; through the agent-view API it then
// attacks the other with an impact, activates a 2-second skill on itself that executes
// at its end, emotes, and the other picks something up. Every trigger set, fired and dropped, every
// action queued, performed, sidelined and released and every animation started, with
// its time to the millisecond, equals Golden/CharActionTrace.txt; the seams of the
// parts that land later (sounds, footprints, effects) were called as the golden's tail
// lists them. QV_UPDATE_GOLDEN=1 writes it anew (read the difference before committing).
#include "Tests/Game/AgentView/AvCharActTestSupport.h"

#include "Tests/Engine/Agent/AgentMinute.h"
#include "Tests/Engine/Gr/GrGoldenText.h"
#include "Tests/Fixtures/AgentTrace.h"

namespace {

using AgentMinute::Format;

constexpr uint32_t kRunFrameMs = 16;
constexpr unsigned kRunFrames = 700;
constexpr uint32_t kRunSkill = 81;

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
    std::string text;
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
        Frame(kRunFrameMs / 1000.0f);
        if (frame == 60 || frame == 351 || frame == 382 || frame == 470 || frame == 601) {
            const CCharView* view = AvCharFind(1);
            ASSERT_TRUE(view);
            text += Format("frame %u: agent 1 at %.0f,%.0f animation %u sequence %d scale %.3f\n", frame,
                           view->m_position.x, view->m_position.y, view->m_animation, view->m_seqIndex,
                           view->m_animScale);
        }
        now += kRunFrameMs;
    }
    g_agentNoteHook = nullptr;
    MapSeamSetWalkable(false);
    for (unsigned i = 0; i < AvCharTraceCount(); ++i)
        text += std::string(AvCharTraceLine(i)) + "\n";
    std::map<std::string, unsigned> seams;
    // The calls of the later parts' seams; the frame steps of the API are not theirs.
    for (const std::string& call : SeamCalls())
        if (call.find("Update") == std::string::npos && call != "AvCharRetryPendingGhosts")
            ++seams[call];
    for (const auto& [name, count] : seams)
        text += Format("seam %s x%u\n", name.c_str(), count);
    GrExpectGolden("Tests/Game/AgentView/Golden", "CharActionTrace", text);
}

} // namespace

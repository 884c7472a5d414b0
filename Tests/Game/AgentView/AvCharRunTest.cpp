// End to end, on the trigger clock: the game peer's movement messages, over a loopback
// connection to the network client, add two characters and walk the controlled one
// around the other; through the agent-view API it then attacks the other with an impact,
// activates a 2-second skill on itself that executes at its end, emotes, and the other
// picks something up. Every trigger set, fired and dropped, every action queued,
// performed, sidelined and released and every animation started, with its time to the
// millisecond, equals Golden/CharActionTrace.txt; the seams of the parts that land later
// (footprints, streaks, links, effect files) were called as the golden's tail lists
// them. The decoded command streams of five frames (the walk, the wind-up, the hit, the
// cast and the emote) equal Golden/CharActionFrames.txt.
//
// The same scene once more with a blow that kills: the local player's attack carries the
// damage of the whole health bar and the death; the effects it performs join the trace,
// the interface's messages (the floating number, the status, the death's end) and the
// sound system's play requests (file ids, flags, positions, script values) follow it, in
// Golden/CharDeathTrace.txt, and the hit and death frames' streams are
// Golden/CharDeathFrames.txt. QV_UPDATE_GOLDEN=1 writes them anew (read the difference
// before committing).
#include "Tests/Game/AgentView/AvCharActTestSupport.h"
#include "Tests/Game/AgentView/AvLoopback.h"
#include "Tests/Game/AgentView/AvSoundObserved.h"

#include "Tests/Engine/Agent/AgentMinute.h"
#include "Tests/Engine/Gr/GrGoldenText.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Tests/Fixtures/AgentTrace.h"
#include "Tests/Fixtures/GrCmdDecoder.h"
#include "Tests/Fixtures/GrRecordingEntry.h"
#include "Game/AgentView/AvSoundLocal.h"

#include <optional>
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

// The sound system's record: play requests by file id, flags, position and radius, and
// the script values and positions set on them.
std::string RunSoundText() {
    std::string text;
    for (unsigned i = 0; i < SndObserverCount(); ++i) {
        const SndObservedCall* call = SndObserverGet(i);
        if (call->kind == SND_OBSERVED_PLAY)
            text += Format("sound play %u flags 0x%x at %.1f,%.1f,%.1f radius %.0f\n",
                           ExtractArchiveFileId(call->name, nullptr), call->flags, (double)call->info.position[0],
                           (double)call->info.position[1], (double)call->info.position[2], (double)call->info.radius);
        else if (call->kind == SND_OBSERVED_SET_SCRIPT_VALUE)
            text += Format("sound value 0x%08x = %d\n", call->key, call->value);
        else if (call->kind == SND_OBSERVED_SET_POSITION)
            text += Format("sound position %.1f,%.1f,%.1f\n", (double)call->position[0], (double)call->position[1],
                           (double)call->position[2]);
    }
    return text;
}

struct AvRunNumber {
    uint32_t id;
    uint32_t words[10];
};

class AvCharRunTest : public AvCharActTest {
public:
    static inline AvCharRunTest* s_self;
    void Added(AgentId agent) {
        // In the fatal run the attacker is the local player, who sees the numbers.
        if (m_kill && agent == 1)
            AvCharCreatePlayer(agent, CHAR_CLASS_MONSTER_BASE + 1, kRunPlayer);
        else
            AvCharCreate(agent, CHAR_CLASS_MONSTER_BASE + 1);
        CCharView* view = AvCharFind(agent);
        ASSERT_TRUE(view);
        view->SetModel(Figure(AvActSequences(0.3f)));
        view->AdoptAnimSet();
        view->PlayAnimation(view->ChooseIdleAnimation());
        AvCharSetAttackSpeed(agent, 1.0f, 1.0f);
        if (!m_kill)
            return;
        AvCharSetMax(agent, AV_CHAR_STAT_HEALTH, 480);
        // The figure's own sounds: footsteps on plain ground (tile type 1, material 2),
        // pain by strength and the swing, each a file of its own per agent.
        const std::pair<uint32_t, uint32_t> kSounds[] = {
            {AvSoundFootstepKey(2), 61002}, {AvSoundFootstepKey(3), 61003}, {0x9D240AA8, 62002},
            {0x4FA575C2, 62003},            {0x7F99CF5D, 62004},            {0x3282286F, 62005}};
        for (const auto& [key, file] : kSounds)
            AvSoundSeamSetModelFiles(view->m_model, key, {file + 100 * agent});
    }
    // Plays the scene; the frames drawn are listed, the lines of the drawn frames and the
    // trace go to text, their streams to frames.
    void Play(bool kill, const std::set<unsigned>& shown, std::string* text, std::string* frames);

protected:
    static constexpr uint32_t kRunPlayer = 7;
    bool m_kill = false;
    std::optional<AvSoundObserved> m_sound; // ends after the views
};

void AvCharRunTest::Play(bool kill, const std::set<unsigned>& shown, std::string* text, std::string* frames) {
    m_kill = kill;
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
    AvLoopbackFeed feed;
    ASSERT_TRUE(feed.Start(steps, 104)) << feed.Error();
    size_t next = 0;
    uint32_t now = 0;
    bool delivered = true;
    for (unsigned frame = 0; frame < kRunFrames && delivered; ++frame) {
        while (delivered && next < steps.size() && steps[next].atMs <= now)
            delivered = feed.Deliver(next++);
        if (kill) // the player looks on: the characters stand in view
            AvSetEye(kRunEye, kRunTarget);
        switch (frame) {
        case 1:
            AvSetControlledAgent(1);
            break;
        case 350: // 5.6 s: the walk is over
            AvCharActAttack(1, 2, 0);
            AvCharActAttackImpact(1);
            if (kill) {
                AvCharDamage(2, 1, -1.0f, 0, 0);
                AvCharUpdateStatus(2, CHAR_STATUS_DEAD);
            }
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
        if (!shown.count(frame)) {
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
            *text += line;
            *frames += line + Canonical(stream, RunLabels());
        }
        now += kRunFrameMs;
    }
    EXPECT_TRUE(delivered) << "step " << next << ": " << feed.Error();
    feed.Stop();
    g_agentNoteHook = nullptr;
    MapSeamSetWalkable(false);
    for (unsigned i = 0; i < AvCharTraceCount(); ++i)
        *text += std::string(AvCharTraceLine(i)) + "\n";
    std::map<std::string, unsigned> seams;
    // The calls of the later parts' seams.
    static const std::set<std::string> kLater = {
        "AvSoundPlaySwing", "AvMusicDanceStart", "FootprintPlace", "WeaponStreak", "ProjectileCreate",
        "AvCharLinkAmmunition", "AvCharUnlinkAmmunition", "AvCharLinkClassAura", "AvCharReleaseDanceEffect",
        "StartEffectFile", "PreloadSkill", "ArmourClass", "AvCharCompletePickUps", "ShadowFade",
        "AvCharStartEffectAt", "AvCharFadeLinks", "AvCharDropWeapons", "AvItemAppear",
        "AvCharApplyWeaponLook"};
    for (const std::string& call : SeamCalls())
        if (kLater.count(call))
            ++seams[call];
    for (const auto& [name, count] : seams)
        *text += Format("seam %s x%u\n", name.c_str(), count);
}

TEST_F(AvCharRunTest, AWalkAnAttackACastAnEmoteAndAPickUpKeepTheirTimes) {
    std::string text, frames;
    Play(false, {60, 351, 382, 470, 601}, &text, &frames);
    GrExpectGolden("Tests/Game/AgentView/Golden", "CharActionTrace", text);
    GrExpectGolden("Tests/Game/AgentView/Golden", "CharActionFrames", frames);
}

std::vector<AvRunNumber>& RunNumbers() {
    static std::vector<AvRunNumber> s_numbers;
    return s_numbers;
}

int32_t RunNumberListener(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId < FRAME_MSG_EX || !msg)
        return FrameDefProc(hdr, msg, result);
    AvRunNumber record = {hdr->msgId, {}};
    if (hdr->msgId == AV_MSG_FLOAT_NUMBER) {
        const AvFloatNumberMsg* number = (const AvFloatNumberMsg*)msg;
        const uint32_t words[10] = {number->agent, number->value, number->name ? 1u : 0u, 0,   number->w4,
                                    number->w5,    number->w6,    number->w7,               number->w8, number->w9};
        memcpy(record.words, words, sizeof words);
    } else {
        memcpy(record.words, msg, hdr->msgId == AV_MSG_CHAR_STATUS ? 12 : 8);
    }
    RunNumbers().push_back(record);
    return 0;
}

TEST_F(AvCharRunTest, ABlowThatKillsLandsWithItsNumberSoundAndDeath) {
    MissionStandInTable table = {};
    table.playerId = kRunPlayer;
    MissionStandInSet(table);
    m_sound.emplace();
    const uint32_t listener = FrameCreate(0, 0, 0, RunNumberListener, nullptr, nullptr);
    for (uint32_t id : {(uint32_t)AV_MSG_FLOAT_NUMBER, (uint32_t)AV_MSG_CHAR_STATUS, (uint32_t)AV_MSG_DEATH_ENDED,
                        0x1000000Bu, 0x1000001Fu})
        FrameSubscribe(listener, id);
    RunNumbers().clear();
    std::string text, frames;
    Play(true, {382, 420}, &text, &frames);
    for (const AvRunNumber& m : RunNumbers()) {
        text += Format("message 0x%08x", m.id);
        const unsigned n = m.id == AV_MSG_FLOAT_NUMBER ? 10 : m.id == AV_MSG_CHAR_STATUS ? 3 : 2;
        for (unsigned i = 0; i < n; ++i)
            text += Format(" 0x%x", m.words[i]);
        text += "\n";
    }
    text += RunSoundText();
    GrExpectGolden("Tests/Game/AgentView/Golden", "CharDeathTrace", text);
    GrExpectGolden("Tests/Game/AgentView/Golden", "CharDeathFrames", frames);
}

} // namespace

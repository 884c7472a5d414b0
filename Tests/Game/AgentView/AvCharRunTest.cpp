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
//
// The fatal scene once more as sound: every file the scene plays is an MP3 tone in the
// archive whose frequency stands for its file id, and the sound system plays on the
// sound engine's device mixing into its WAV writer, one block a frame. In the written
// WAV each played file's tone is heard from the block of its play request on and not in
// the moment before, in the order of the requests, and the walker's footsteps fall in
// level as its steps lead away from the listener; the tones with their onsets and levels
// are Golden/CharDeathSound.txt.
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
#include "Engine/Sound/SndCacheLocal.h"
#include "Engine/Sound/SndLocal.h"
#include "Engine/Sound/SndThreadLocal.h"
#include "Engine/Sound/TonalDevLocal.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Engine/Sound/SndToneScene.h"
#include "Tests/External/Src/Tonal/TonalWavFile.h"
#include "Tests/Fixtures/Mp3Fixtures.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <thread>
#include <unistd.h>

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

// The files the fatal scene plays: the walker's footsteps (two files), its swing, the
// impact's hit sound and the target's pain.
constexpr uint32_t kRunSoundFiles[] = {61102, 61103, 62105, 78986, 62204};
// A file's tone: its id picks one of 23 frequencies 60 Hz apart.
double RunToneHz(uint32_t fileId) {
    return 300.0 + 60.0 * (fileId % 23);
}
constexpr uint32_t kRunBlockFrames = 1024; // the WAV writer mixes one block a frame
constexpr uint32_t kRunWavRate = 48000;

// Sound on the sound engine's device into its WAV writer in the test's folder, the
// decode thread stepped by hand, the play-request observer on (but real files, not its
// silent sources), quality level 2; for as long as the object lives, which must be
// longer than the agent views'.
class AvSoundRendered {
public:
    AvSoundRendered() {
        SndResetForTests();
        TonalDevResetForTests();
        PlatWindowResetModel();
        SndSetWindow(PlatWindowCreate(u"Veldrun", u"Veldrun", false));
        SndDecodeSetManualForTests(true);
        EXPECT_NE(getcwd(m_previous, sizeof(m_previous)), nullptr);
        EXPECT_EQ(chdir(TestTempDir().c_str()), 0); // where the writer puts its file
        TonalDevSetOutputForTests(5);
        SndSetDeviceChoice(SND_OUTPUT_ENGINE);
        SndInit(1);
        SndObserverStart();
        SndSeamUseSources(false);
        SndSelectPreset(2);
        SndObserverClear();
        AvSoundSeamReset();
    }
    ~AvSoundRendered() {
        AvSoundSeamReset();
        SndObserverStop();
        SndResetForTests();
        TonalDevResetForTests();
        SndDecodeSetManualForTests(false);
        EXPECT_EQ(chdir(m_previous), 0);
    }
    AvSoundRendered(const AvSoundRendered&) = delete;
    AvSoundRendered& operator=(const AvSoundRendered&) = delete;
    // One frame of sound: what the decode thread has to do, the listener, one mixed block.
    void Frame(const float eye[3], const float facing[3]) {
        while (SndDecodeStepForTests() == SND_INTERVAL_ONE_SHOT) {
        }
        SndDecodeStepForTests();
        SndSetListener(eye, facing);
        SndUpdate();
        ++m_blocks;
        // The sound system's clock keeps pace with the blocks written.
        EvtFakeClock::s_us += (uint64_t)kRunBlockFrames * 1000000u / kRunWavRate;
    }
    uint64_t Blocks() const { return m_blocks; }

private:
    char m_previous[4096] = {};
    uint64_t m_blocks = 0;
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
    std::optional<AvSoundRendered> m_rendered; // ends after the views
    std::function<void(unsigned frame)> m_frameHook; // after each frame's update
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
        if (m_frameHook)
            m_frameHook(frame);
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

// The level of a frequency over [fromMs, toMs) of the written audio, all channels.
double RunToneLevel(const std::vector<float>& audio, int channels, double hz, double fromMs, double toMs) {
    const size_t frames = audio.size() / (size_t)channels;
    const size_t begin = std::min(frames, (size_t)std::max(0.0, fromMs * kRunWavRate / 1000.0));
    const size_t end = std::min(frames, (size_t)std::max(0.0, toMs * kRunWavRate / 1000.0));
    if (end < begin + 64)
        return 0.0;
    double power = 0.0;
    for (int c = 0; c < channels; ++c) {
        const double a = tonescene::ToneAmplitude(audio, channels, c, (int)kRunWavRate, hz, begin, end);
        power += a * a;
    }
    return std::sqrt(power);
}

TEST_F(AvCharRunTest, TheFatalBlowIsHeardThroughTheSoundEngine) {
    if (!Mp3Fixtures::Available())
        GTEST_SKIP() << "sox and lame make the tone files";
    MissionStandInTable table = {};
    table.playerId = kRunPlayer;
    MissionStandInSet(table);
    for (uint32_t id : kRunSoundFiles) {
        const std::vector<uint8_t> mp3 =
            Mp3Fixtures::Make("sine " + std::to_string((int)RunToneHz(id)), 44100, 1, 0.3, "-m m -b 320");
        ASSERT_FALSE(mp3.empty()) << id;
        m_archive->Write(id, std::string(mp3.begin(), mp3.end()));
    }
    m_rendered.emplace();
    // The listener at the eye, facing the target along the ground (the sound system
    // takes a unit vector).
    const float toTarget[2] = {kRunTarget[0] - kRunEye[0], kRunTarget[1] - kRunEye[1]};
    const float along = std::sqrt(toTarget[0] * toTarget[0] + toTarget[1] * toTarget[1]);
    const float facing[3] = {toTarget[0] / along, toTarget[1] / along, 0.0f};
    // Each file decoded and cached before the scene, as a game that played it before
    // would have it: played once silently, positioned as the scene plays it, until no
    // decode is left.
    std::vector<HSound> warm;
    const float distant[3] = {kRunEye[0], kRunEye[1] + 5000.0f, kRunEye[2]};
    for (uint32_t id : kRunSoundFiles) {
        char16_t path[8];
        FileIdToPath(path, id);
        warm.push_back(SndPlay3d(path, 1, distant, 0.0f));
        SndSetSoundVolume(warm.back(), 0.0f);
    }
    for (int i = 0; i < 2000 && (i < 20 || SndGetStat(SND_STAT_DECODES) || SndCachePendingCount()); ++i) {
        m_rendered->Frame(kRunEye, facing);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(SndGetStat(SND_STAT_DECODES), 0u) << "the tone files were never decoded";
    SndStopAll(0);
    for (HSound h : warm)
        HandleClose(h);
    for (int i = 0; i < 10; ++i)
        m_rendered->Frame(kRunEye, facing);
    SndObserverClear();

    // The scene, one block of sound after each frame; a play request made during a
    // frame's update is mixed from that frame's block on.
    struct Heard {
        uint32_t file;
        uint64_t block;
        float position[3];
    };
    std::vector<Heard> plays;
    unsigned seen = 0;
    m_frameHook = [&](unsigned) {
        for (; seen < SndObserverCount(); ++seen) {
            const SndObservedCall* call = SndObserverGet(seen);
            if (call->kind == SND_OBSERVED_PLAY)
                plays.push_back({ExtractArchiveFileId(call->name, nullptr), m_rendered->Blocks(),
                                 {call->info.position[0], call->info.position[1], call->info.position[2]}});
        }
        m_rendered->Frame(kRunEye, facing);
    };
    std::string text, frames;
    // The warming above takes as many frames as the decoder thread needs, which depends
    // on the machine's load: the requests' times are given from the scene's first block.
    const uint64_t sceneStart = m_rendered->Blocks();
    Play(true, {}, &text, &frames);
    m_frameHook = nullptr;
    for (int i = 0; i < 40; ++i) // the last tones end
        m_rendered->Frame(kRunEye, facing);
    const uint64_t blocks = m_rendered->Blocks();
    SndShutdown(); // the writer completes its file
    ASSERT_FALSE(plays.empty());

    const WavFile wav = readWav(TestTempDir() + "/tonaloutput.wav");
    ASSERT_TRUE(wav.ok);
    ASSERT_EQ(wav.rate, kRunWavRate);
    const int channels = wav.channels;
    const std::vector<int16_t> pcm = wav.pcm16();
    std::vector<float> audio(pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i)
        audio[i] = (float)pcm[i] / 32768.0f;
    ASSERT_GE(audio.size() / (size_t)channels, (size_t)(blocks - 2) * kRunBlockFrames) << "a block a frame";

    // Each request's tone: heard from its block on (its onset the first 10 ms step at
    // which a 50-ms window holds half its level), not in the 100 ms before.
    ASSERT_EQ(channels, 2);
    std::string heard;
    double lastOnset = 0.0;
    struct Step {
        double distance, level;
    };
    std::vector<Step> steps;
    std::set<int> louderBySide[2]; // the louder channel of the steps on either side
    for (const Heard& p : plays) {
        const double hz = RunToneHz(p.file);
        const double startMs = (double)p.block * kRunBlockFrames * 1000.0 / kRunWavRate;
        const double level = RunToneLevel(audio, channels, hz, startMs + 60.0, startMs + 260.0);
        const double before = RunToneLevel(audio, channels, hz, startMs - 100.0, startMs);
        EXPECT_GT(level, 1e-3) << p.file << " not heard after its request at " << startMs << " ms";
        EXPECT_LT(before, level / 10.0) << p.file << " heard before its request at " << startMs << " ms";
        double onset = startMs - 50.0;
        while (onset < startMs + 300.0 && RunToneLevel(audio, channels, hz, onset, onset + 50.0) < level / 2.0)
            onset += 10.0;
        EXPECT_GE(onset + 0.5, lastOnset) << p.file << " out of the requests' order";
        lastOnset = onset;
        double channel[2];
        for (int c = 0; c < 2; ++c)
            channel[c] = tonescene::ToneAmplitude(audio, 2, c, (int)kRunWavRate, hz,
                                                  (size_t)((startMs + 60.0) * kRunWavRate / 1000.0),
                                                  (size_t)((startMs + 260.0) * kRunWavRate / 1000.0));
        const double dx = p.position[0] - kRunEye[0], dy = p.position[1] - kRunEye[1], dz = p.position[2] - kRunEye[2];
        const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Which side of the line of sight the sound lies on, as a share of its distance.
        const double side = (facing[0] * dy - facing[1] * dx) / distance;
        if (p.file == 61102 || p.file == 61103) {
            steps.push_back({distance, level});
            if (std::fabs(side) > 0.1)
                louderBySide[side > 0].insert(channel[0] > channel[1] ? 0 : 1);
        }
        heard += Format("file %u (%.0f Hz) requested at %.0f ms, %.0f units away, side %+.2f: heard from %+.0f ms, "
                        "channels %.1f dB and %.1f dB\n",
                        p.file, hz, (double)(p.block - sceneStart) * kRunBlockFrames * 1000.0 / kRunWavRate,
                        distance, side, onset - startMs, 20.0 * std::log10(channel[0]),
                        20.0 * std::log10(channel[1]));
    }
    // The walker's steps (the same files at the same volume, only the place differs):
    // farther ones are not louder and the farthest is quieter than the nearest; on
    // either side of the line of sight one channel is the louder, the other one on the
    // other side.
    std::sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.distance < b.distance; });
    ASSERT_GE(steps.size(), 2u);
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_LE(steps[i].level, steps[i - 1].level * 1.03) << "a step " << steps[i].distance << " units away";
    EXPECT_LT(steps.back().level, steps.front().level * 0.8);
    ASSERT_EQ(louderBySide[0].size(), 1u) << "steps on one side of the line of sight";
    ASSERT_EQ(louderBySide[1].size(), 1u) << "steps on the other side";
    EXPECT_NE(*louderBySide[0].begin(), *louderBySide[1].begin());
    GrExpectGolden("Tests/Game/AgentView/Golden", "CharDeathSound", heard);
}

} // namespace

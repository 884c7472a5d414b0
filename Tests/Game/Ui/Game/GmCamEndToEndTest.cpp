// End to end: the game peer adds the controlled character over loopback and walks it
// along a curve for twenty seconds; its view follows the agent, and every frame of 1/60 s
// the camera follows the view, with mouse-look deltas and wheel notches arriving at fixed
// frames (a zoom into first person and three quick notches out among them). The trace of
// eye, target, fov and the opacity the camera gives the character's view equals a golden
// text. The camera runs over the real agent views and agents, twice: in the empty world
// (no map is loaded, so the rig's ground and obstruction steps are off), and over a map
// the test's map writer makes (rolling tiled ground, pillars beside the curve whose
// solids are in the map's sight data, one walkable plane, a clear sky, no water), where the rig's
// ground and obstruction steps run and the character walks on the ground's altitude.
// The second run draws frames 0, 600 and 1199 from the camera's eye, target and fov (the
// map and the agents' figures: the character and three bystanders) through the Direct3D
// 9 back end on the reference rasteriser; each equals its golden picture.
// More scenes start from the server's join, which the mission client takes as in the game:
// an observer's join gives the overview (two sides of three that walk, the other side to
// the north-east, a mouse turn in between) or, without the overview preference, the focus
// camera on the observed agent; a player's join into a pair mission gives the pair camera
// (a pair skill's buff, a partner of the skill's team, a turn key, the buff's end); each
// trace equals its golden text in two runs.
// QV_UPDATE_GOLDEN=1 (with QV_SOURCE_DIR) writes the goldens again on a developer's machine.
#include "Tests/Game/AgentView/AvTestSupport.h"

#include "Tests/Game/AgentView/AvLoopback.h"

#include "Tests/Engine/Gr/Dx9/Dx9ResourceFixture.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Terrain/TerrainLocal.h"
#include "Engine/Map/Water/WaterLocal.h"
#include "Engine/Model/Model.h"
#include "Game/Cinematic/Cli/CinematicCli.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Ui/Game/GmCamLocal.h"
#include "Tests/Engine/Agent/AgentMinute.h"
#include "Tests/Engine/Map/MapTestFiles.h"
#include "Tests/Engine/Map/Props/PropsBoxModel.h"
#include "Tests/Engine/Map/Props/PropsSettleTextures.h"
#include "Tests/Engine/Model/MdlPictureFixture.h"
#include "Tests/Game/Ui/Game/GmCamMapFrame.h"
#include "Tests/Game/Ui/Game/GmCamTestSupport.h"
#include "Tests/Fixtures/CineScriptAssembler.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Fixtures/EnvChunkWriter.h"
#include "Tests/Fixtures/MapFileWriter.h"
#include "Tests/Fixtures/PathChunkWriter.h"
#include "Tests/Fixtures/PropRecordWriter.h"
#include "Tests/Fixtures/SightChunkWriter.h"
#include "Tests/Fixtures/TerrainChunkWriter.h"
#include "Tests/Fixtures/TileTextureWriter.h"
#include "Tests/Support/GoldenFile.h"

#include <array>
#include <cmath>
#include <functional>

namespace GmCamEndToEndTestLocal {

constexpr unsigned kFrames = 1200;
constexpr float kDt = 1.0f / 60.0f;
constexpr float kCentre = 5000.0f;

// A bystander: an agent standing where the camera sees it on the drawn frames.
struct Bystander {
    float x, y;
};

// The agents' clock, the character standing west of the centre facing north, then a
// point every second on a circle of 1,500 around the centre, 0.2 rad apart: at 300 units
// a second the character walks the curve. Bystanders stand where they are put.
std::string Script(const std::vector<Bystander>& bystanders = {}) {
    std::string text = "0 31 time=1000\n";
    text += "0 32 agent=1 creationValue=10 def=1 flags=0 position=3500,5000 facing=0,1 facingMode=1 maxSpeed=300 "
            "moveSpeed=1 boundingRadius=20 teamRadius=5 targetPoint=inf,inf segmentPoint=inf,inf\n";
    for (size_t i = 0; i < bystanders.size(); ++i)
        text += AgentMinute::Format("0 32 agent=%u creationValue=%u def=1 flags=0 position=%.0f,%.0f facing=1,0 "
                                    "facingMode=1 maxSpeed=300 moveSpeed=1 boundingRadius=20 teamRadius=5 "
                                    "targetPoint=inf,inf segmentPoint=inf,inf\n",
                                    (unsigned)i + 2, 10 * ((unsigned)i + 2), bystanders[i].x, bystanders[i].y);
    for (uint32_t t = 100; t <= kFrames * 1000 / 60; t += 100) {
        text += AgentMinute::Format("%u 30 time=100\n", t);
        if (t % 1000 == 500) {
            const float angle = 3.1415927f - 0.2f * (float)(t / 1000 + 1);
            text += AgentMinute::Format("%u 41 agent=1 point=%.0f,%.0f\n", t, kCentre + 1500.0f * std::cos(angle),
                                        kCentre + 1500.0f * std::sin(angle));
        }
    }
    return text;
}

// The player's input at fixed frames.
void Input(unsigned frame) {
    if (frame >= 300 && frame < 330) {
        const float look[2] = {25.0f, 0.0f}; // a turn to the right by mouse look
        GmCamRotate(GM_CAM_ROTATE_LOOK, look);
    }
    if (frame >= 450 && frame < 460) {
        const float look[2] = {0.0f, -20.0f}; // the eye lowered
        GmCamRotate(GM_CAM_ROTATE_LOOK, look);
    }
    switch (frame) {
        case 600:
        case 620:
        case 640:
            GmCamZoom(1);
            break;
        case 700:
            GmCamZoom(2); // all the way in: first person
            break;
        case 850:
        case 860:
        case 870:
            GmCamZoom(-1); // three quick notches out leave it
            break;
        case 1000:
            GmCamZoom(-3);
            break;
        default:
            break;
    }
}

// ---- the observer's overview and the pair camera ------------------------------------------------------

constexpr uint32_t kTeamWest = 0x41414141, kTeamEast = 0x42424242, kPairTeam = 0x6E6F6E63;
constexpr unsigned kSceneFrames = 900;

// An agent of the scene: where it starts, where it walks at 3 s, its team, its allegiance.
struct SceneAgent {
    float x, y, toX, toY;
    uint32_t team;
    uint8_t allegiance;
};

std::string SceneScript(const std::vector<SceneAgent>& agents) {
    std::string text = "0 31 time=1000\n";
    for (size_t i = 0; i < agents.size(); ++i) {
        const SceneAgent& a = agents[i];
        const unsigned id = (unsigned)i + 1;
        text += AgentMinute::Format("0 32 agent=%u creationValue=%u def=1 flags=0 position=%.0f,%.0f facing=0,1 "
                                    "facingMode=1 maxSpeed=300 moveSpeed=1 boundingRadius=20 teamRadius=5 "
                                    "targetPoint=inf,inf segmentPoint=inf,inf\n",
                                    id, 10 * id, a.x, a.y);
        text += AgentMinute::Format("0 47 agent=%u teamToken=%u\n", id, a.team);
    }
    for (uint32_t t = 100; t <= kSceneFrames * 1000 / 60; t += 100) {
        text += AgentMinute::Format("%u 30 time=100\n", t);
        if (t == 3000)
            for (size_t i = 0; i < agents.size(); ++i)
                text += AgentMinute::Format("%u 41 agent=%u point=%.0f,%.0f\n", t, (unsigned)i + 1, agents[i].toX,
                                            agents[i].toY);
    }
    return text;
}

// The observed side west of the centre, the other side 1,500 to its north-east; both walk
// east by 400 after 3 s, the other side turning north-west of where it stood.
const std::vector<SceneAgent> kGroups = {
    {4000, 5000, 4400, 5000, kTeamWest, 3}, {4060, 5000, 4460, 5000, kTeamWest, 3},
    {4000, 5060, 4400, 5060, kTeamWest, 3}, {5060, 6060, 5200, 6500, kTeamEast, 6},
    {5120, 6060, 5260, 6500, kTeamEast, 6}, {5060, 6120, 5200, 6560, kTeamEast, 6},
};

// The server's join (message 408) of player 5 into the mission on the game map, as a player
// or an observer; the scenes' agents follow it.
PeerMsg JoinMsg(uint32_t mission, bool observe) {
    using GamePeer::U32;
    return GamePeer::Msg(408, {U32(5), U32(mission), U32(MISSION_MAP_GAME), U32(2), U32(0), U32(observe ? 1 : 0)});
}
constexpr uint32_t kObservedMission = 30, kPairMission = 686;

// What the game view does as it starts for the player the server joined: an observer gets
// the focus camera, and the overview when the preference asks for it.
void ViewStarts(bool overviewPreferred) {
    GmCamSetAgent(AvGetControlledAgent());
    const bool observer = MissionCliIsObserver();
    GmCamSetRequest(GM_CAM_MODE_FOCUS, observer ? 1 : 0);
    GmCamSetRequest(GM_CAM_MODE_OBSERVE, observer && overviewPreferred ? 1 : 0);
}

// The character and its pair partner of the skill's team beside it, a bystander of another
// allegiance further off; the character walks north-east, the partner follows.
const std::vector<SceneAgent> kPair = {
    {5000, 5000, 5600, 5600, kTeamWest, 6},
    {5300, 5000, 5900, 5500, kPairTeam, 6},
    {4600, 5200, 4600, 5200, kTeamEast, 3},
};

class GmCamEndToEndTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        if (HasFatalFailure())
            return;
        // The mission client takes the server's join in the scene's context, as in the game.
        GcGameModuleAdd(MissionCliGetRows());
        if (!PropContextGetSlot(PROP_SLOT_MISSION)) {
            PropContextSetSlot(PROP_SLOT_MISSION, MissionCliContextCreate());
            m_ownMission = true;
        }
        MissionStandInReset();
        GmCamTestStartFresh();
        GmCamRig& rig = GmCamGet()->m_rig;
        rig.flags = GM_CAM_FLAG_NO_TERRAIN | GM_CAM_FLAG_NO_OBSTRUCTION;
        rig.pitchKind = GM_CAM_PITCH_CURVE;
        rig.persistentDistance = rig.goalDistance = rig.distance = 400.0f;
    }
    void TearDown() override {
        GmCamReset();
        AvTest::TearDown();
        if (m_ownMission) {
            MissionCliContextDestroy(PropContextGetSlot(PROP_SLOT_MISSION));
            PropContextSetSlot(PROP_SLOT_MISSION, nullptr);
        }
    }
    bool m_ownMission = false;
    static void OnNote(const AgentNotifyRecord* note) { CreateViewOnAdd(note, s_models); }
    static inline std::vector<HModel>* s_models;

    using FrameSeen = std::function<void(unsigned frame, const float eye[3], const float target[3], float fov)>;

    // Plays the script through the game peer for kFrames frames with the player's input;
    // every frame runs the camera, and seen (when given) looks at its outputs. The views
    // report the controlled agent at frame `controlled`; until then the camera has no
    // agent and leaves its outputs as they were. The trace of the camera and the
    // character's opacity goes to *text; the agents' notices go to note, which makes
    // their views.
    void Play(const std::string& script, void (*note)(const AgentNotifyRecord*), unsigned controlled,
              const FrameSeen& seen, std::string* text) {
        std::vector<AgentTraceStep> steps;
        std::string error;
        ASSERT_TRUE(AgentTraceParse(script, &steps, &error)) << error;
        MapSeamSetWalkable(true);
        s_models = &m_models;
        g_agentNoteHook = note;

        AvLoopbackFeed feed;
        ASSERT_TRUE(feed.Start(steps, 157)) << feed.Error();
        size_t next = 0;
        bool delivered = true, sawHidden = false;
        float eye[3] = {kCentre, kCentre - 400, -400}, target[3] = {kCentre, kCentre, 0}, fov = 0.0f;
        for (unsigned frame = 0; frame < kFrames && delivered; ++frame) {
            const uint32_t now = frame * 1000 / 60;
            while (delivered && next < steps.size() && steps[next].atMs <= now)
                delivered = feed.Deliver(next++);
            if (frame == controlled) {
                // What the game view does when the views report their controlled agent.
                AvSetControlledAgent(1);
                GmCamSetAgent(1);
            }
            Input(frame);
            AvSetEye(eye, target);
            AvUpdate(kDt);
            GmCamUpdate(kDt, eye, target, &fov);
            if (seen)
                seen(frame, eye, target, fov);
            const IAgentView::CAgentView* view = ManagerFindAgent(1);
            const unsigned alpha = view ? view->m_maxAlpha : 999;
            sawHidden = sawHidden || alpha == 0;
            if (frame % 10 == 0 || (frame >= 700 && frame < 720) || (frame >= 860 && frame < 880))
                *text += GoldenLine("%4u eye %.3f %.3f %.3f target %.3f %.3f %.3f fov %.5f alpha %u first %d", frame,
                                    eye[0], eye[1], eye[2], target[0], target[1], target[2], fov, alpha,
                                    s_firstPerson ? 1 : 0);
        }
        EXPECT_TRUE(delivered) << "step " << next << ": " << feed.Error();
        feed.Stop();
        g_agentNoteHook = nullptr;
        MapSeamSetWalkable(false);
        EXPECT_TRUE(sawHidden) << "first person hid the character's own model";
        EXPECT_FALSE(s_firstPerson) << "and it was left again";
    }
    // Plays a scene of agents through the game peer for kSceneFrames frames of 1/60 s,
    // after the server's join; start runs on the first frame once the agents are in, input
    // on every frame, seen (when given) looks at the camera's outputs; the trace, every
    // tenth frame, goes to *text.
    void Run(const PeerMsg& join, const std::vector<SceneAgent>& agents, void (*note)(const AgentNotifyRecord*),
             const std::function<void()>& start, const std::function<void(unsigned)>& input, const FrameSeen& seen,
             std::string* text) {
        std::vector<AgentTraceStep> steps;
        std::string error;
        ASSERT_TRUE(AgentTraceParse(SceneScript(agents), &steps, &error)) << error;
        std::vector<PeerMsg> messages = {join};
        for (const AgentTraceStep& step : steps)
            messages.push_back(AgentTracePeerMsg(step));
        MapSeamSetWalkable(true);
        s_models = &m_models;
        g_agentNoteHook = note;
        AvLoopbackFeed feed;
        ASSERT_TRUE(feed.Start(messages, 158)) << feed.Error();
        size_t next = 0;
        bool delivered = feed.Deliver(0);
        float eye[3] = {}, target[3] = {}, fov = 0.0f;
        for (unsigned frame = 0; frame < kSceneFrames && delivered; ++frame) {
            const uint32_t now = frame * 1000 / 60;
            while (delivered && next < steps.size() && steps[next].atMs <= now)
                delivered = feed.Deliver(1 + next++);
            if (frame == 0) {
                for (size_t i = 0; i < agents.size(); ++i)
                    AvCharSetAllegiance((AgentId)i + 1, agents[i].allegiance);
                AvSetControlledAgent(1);
                start();
            }
            input(frame);
            AvSetEye(eye, target);
            AvUpdate(kDt);
            GmCamUpdate(kDt, eye, target, &fov);
            if (seen)
                seen(frame, eye, target, fov);
            if (frame % 10 == 0)
                *text += GoldenLine("%4u eye %.3f %.3f %.3f target %.3f %.3f %.3f fov %.5f kind %u", frame, eye[0],
                                    eye[1], eye[2], target[0], target[1], target[2], fov, GmCamGet()->m_controllerKind);
        }
        EXPECT_TRUE(delivered) << "step " << next << ": " << feed.Error();
        feed.Stop();
        g_agentNoteHook = nullptr;
        MapSeamSetWalkable(false);
    }
};

TEST_F(GmCamEndToEndTest, TheCameraFollowsACharacterTheServerWalksAndThePlayersInput) {
    std::string text;
    Play(Script(), OnNote, 1, nullptr, &text);
    ExpectSourceFile("Tests/Game/Ui/Game/Golden/CamFollowTrace.txt", text);
}

class GmCamSceneEndToEndTest : public GmCamEndToEndTest {
protected:
    // The server joins the client as an observer and the game view starts the overview on
    // agent 1; the mouse turns the view at 5 s, and the automatic camera takes it back.
    void Overview(std::string* text) {
        Run(
            JoinMsg(kObservedMission, true), kGroups, OnNote,
            [] {
                EXPECT_TRUE(MissionCliIsObserver()) << "the server's join observes";
                ViewStarts(true);
            },
            [](unsigned frame) {
                if (frame >= 300 && frame < 310) {
                    const float look[2] = {-30.0f, 0.0f};
                    GmCamRotate(GM_CAM_ROTATE_LOOK, look);
                }
            },
            nullptr, text);
        const float yaw = GmCamAngleWrap(GmCamGet()->m_rig.goalYaw);
        EXPECT_NEAR(yaw, 0.7853982f, 0.39f) << "the view looks north-east, toward the other side";
    }
    // The server joins the player into a pair mission: the skill's buff at the first frame,
    // a turn key at 6 s, the buff gone at 12 s.
    void Pair(std::string* text) {
        Run(
            JoinMsg(kPairMission, false), kPair, OnNote,
            [] {
                EXPECT_EQ(MissionCliGetMissionId(), kPairMission) << "the server's join";
                ViewStarts(false);
                GmCamBuffAdd({2310, 0, 77});
            },
            [](unsigned frame) {
                if (frame == 360)
                    GmCamNoteTurnKey();
                if (frame == 720)
                    GmCamBuffRemove(77);
            },
            nullptr, text);
        EXPECT_EQ(GmCamGetRequest(GM_CAM_MODE_PAIR), 0u);
    }
    // The server joins the client as an observer without the overview: the game view's
    // focus camera on agent 1, which walks east at 3 s; the camera's target settles 100
    // units above its feet.
    void Focus(std::string* text) {
        float last[3] = {}, feet[3] = {};
        uint32_t kind = 0;
        Run(
            JoinMsg(kObservedMission, true), kGroups, OnNote,
            [] {
                EXPECT_TRUE(MissionCliIsObserver()) << "the server's join observes";
                ViewStarts(false);
            },
            [](unsigned) {},
            [&](unsigned frame, const float*, const float target[3], float) {
                if (frame != kSceneFrames - 1)
                    return;
                std::copy(target, target + 3, last);
                GmCamGetWorld().position(feet, 1);
                kind = GmCamGet()->m_controllerKind;
            },
            text);
        EXPECT_EQ(kind, (uint32_t)GM_CAM_KIND_FOCUS);
        EXPECT_NEAR(feet[0], kGroups[0].toX, 1.0f) << "the agent walked";
        EXPECT_NEAR(last[0], feet[0], 0.1f);
        EXPECT_NEAR(last[1], feet[1], 0.1f);
        EXPECT_NEAR(last[2], feet[2] - 100.0f, 0.1f);
    }
};

TEST_F(GmCamSceneEndToEndTest, TheOverviewFramesTheGroupAndTurnsTowardTheOtherSide) {
    std::string text;
    Overview(&text);
    ExpectSourceFile("Tests/Game/Ui/Game/Golden/CamOverviewTrace.txt", text);
}

TEST_F(GmCamSceneEndToEndTest, TheOverviewTracesTheSameAgain) {
    std::string text;
    Overview(&text);
    ExpectSourceFile("Tests/Game/Ui/Game/Golden/CamOverviewTrace.txt", text);
}

TEST_F(GmCamSceneEndToEndTest, AnObserversFocusFollowsTheAgentAboveItsFeet) {
    std::string text;
    Focus(&text);
    ExpectSourceFile("Tests/Game/Ui/Game/Golden/CamFocusTrace.txt", text);
}

TEST_F(GmCamSceneEndToEndTest, TheFocusTracesTheSameAgain) {
    std::string text;
    Focus(&text);
    ExpectSourceFile("Tests/Game/Ui/Game/Golden/CamFocusTrace.txt", text);
}

TEST_F(GmCamSceneEndToEndTest, APairSkillFramesTheCharacterAndItsPartner) {
    std::string text;
    Pair(&text);
    ExpectSourceFile("Tests/Game/Ui/Game/Golden/CamPairTrace.txt", text);
}

TEST_F(GmCamSceneEndToEndTest, ThePairTracesTheSameAgain) {
    std::string text;
    Pair(&text);
    ExpectSourceFile("Tests/Game/Ui/Game/Golden/CamPairTrace.txt", text);
}

// ---- over a map -----------------------------------------------------------------------------------------

constexpr const char* kGolden = "Tests/Game/Ui/Game/Golden/";
constexpr uint32_t kPillarId = 0x7E01, kHeroId = 0x7E02, kBystanderId = 0x7E03;
constexpr uint32_t kPillarTexture = 0x7E11, kHeroTexture = 0x7E12, kBystanderTexture = 0x7E13;
// The drawn picture: as small as still shows the ground, the pillars and the figures.
constexpr uint32_t kWidth = 128, kHeight = 96;

// The map: 64 x 64 samples of 96 units around the centre, so the whole curve lies on it.
constexpr float kHalf = 3072.0f;
constexpr float kRect[4] = {kCentre - kHalf, kCentre - kHalf, kCentre + kHalf, kCentre + kHalf};

// The ground at sample (column, row) (row 0 the map's north edge, up is -z): swells up to
// 120 high and deep, a slope of at most a fifth, under the whole walk; grass and earth
// tiles in squares of four samples, so that the ground's run shows in the picture.
float Ground(unsigned column, unsigned row) {
    return -60.0f * (std::sin(0.3f * (float)column) + std::sin(0.23f * (float)row));
}
char Tile(unsigned column, unsigned row) {
    return (char)((column / 4 + row / 4) & 1);
}
constexpr uint32_t kTileFiles[2] = {0x7E21, 0x7E22};
uint16_t Rgb565(unsigned r, unsigned g, unsigned b) {
    return (uint16_t)(r << 11 | g << 5 | b);
}
// Grass and earth, each in four shades.
const TileQuadrant kTiles[2][4] = {
    {{Rgb565(5, 34, 4)}, {Rgb565(7, 40, 6)}, {Rgb565(4, 28, 3)}, {Rgb565(9, 44, 8)}},
    {{Rgb565(20, 30, 10)}, {Rgb565(23, 34, 12)}, {Rgb565(17, 26, 8)}, {Rgb565(25, 38, 14)}},
};
// The sample at a world point (samples lie on multiples of 96 from the map's west and
// north edges).
unsigned Column(float x) {
    return (unsigned)std::lround((x - kRect[0]) / 96.0f);
}
unsigned Row(float y) {
    return (unsigned)std::lround((kRect[3] - y) / 96.0f);
}

std::string TerrainBody() {
    TerrainBloated t = TerrainBloated::Flat(64, 64, 0);
    size_t i = 0;
    for (unsigned cy = 0; cy < 2; ++cy)
        for (unsigned cx = 0; cx < 2; ++cx)
            for (unsigned r = 0; r < 32; ++r)
                for (unsigned c = 0; c < 32; ++c, ++i) {
                    t.heights[i] = Ground(32 * cx + c, 32 * cy + r);
                    t.tileIds[i] = Tile(32 * cx + c, 32 * cy + r);
                }
    t.types = std::string("\0\1", 2);
    t.flags = std::string(2, '\0');
    return t.Body();
}

// The pillars: 60 across and 400 high above the ground, standing on samples beside the
// curve; each is sunk 60 into the ground so that no slope shows under it.
constexpr float kPillarHalf = 30.0f, kPillarHeight = 460.0f, kPillarSink = 60.0f;
const std::array<float, 2> kPillars[] = {{3296, 5576}, {5576, 6632}, {6536, 3680}};

std::array<float, 3> PillarAt(const std::array<float, 2>& at) {
    return {at[0], at[1], Ground(Column(at[0]), Row(at[1])) + kPillarSink};
}

std::u16string Path(uint32_t id) {
    char16_t path[4];
    FileIdToPath(path, id);
    return path;
}

std::string PropsBody() {
    std::vector<PropRecordDesc> props;
    for (const auto& at : kPillars) {
        PropRecordDesc pillar;
        const std::array<float, 3> place = PillarAt(at);
        memcpy(pillar.position, place.data(), sizeof(pillar.position));
        props.push_back(pillar);
    }
    return PropWriteBloatedBody(props);
}

// Each pillar's solid in the sight data: the pillar model's box, placed by rows that
// shift the world by the prop's position, in both query classes (the camera asks class 4).
std::string SightBody() {
    const float box[6] = {-kPillarHalf, -kPillarHalf, -kPillarHeight, kPillarHalf, kPillarHalf, 0.0f};
    std::vector<ScwPlacement> placements;
    std::vector<std::array<float, 4>> extents;
    for (const auto& at : kPillars) {
        const std::array<float, 3> place = PillarAt(at);
        ScwPlacement placement;
        for (unsigned i = 0; i < 3; ++i)
            placement.rows[i][3] = -place[i];
        placements.push_back(placement);
        extents.push_back({place[0] - kPillarHalf, place[1] - kPillarHalf, place[0] + kPillarHalf,
                           place[1] + kPillarHalf});
    }
    const std::vector<uint8_t> bytes =
        ScwFrame(ScwMakeBlobs(ScwBuildTree(extents), placements, {ScwModel{{ScwBox(box, 4 | 8)}}}));
    return std::string(bytes.begin(), bytes.end());
}

// The default sky, haze and light, under a clear sky: no cloud shadows darken the ground.
// The map is dry: its water lies far below the lowest ground (z grows downward), since at
// the default level 0 the hollows of the swells would be flooded and drawn under water.
std::string Environment() {
    EnvChunkWriter env;
    env.clouds[0].opacity = 0;
    env.waters[0].level = -1000;
    return env.Bytes();
}

// The whole map is one walkable plane.
std::string PathBody() {
    PcwChunk chunk;
    chunk.planes = {PcwSquarePlane(kRect[0], kRect[1], kRect[2], kRect[3])};
    chunk.propList = {0};
    const std::vector<uint8_t> bytes = PcwBloated(chunk);
    return std::string(bytes.begin(), bytes.end());
}

// A figure of the character's size: the hit cylinder (radius 20, height 100) the views
// read, the same as the empty world's test model, so that the camera's focus is the same
// in both runs; a box of 36 by 24 and 100 high shows it.
MdlDesc Figure(uint32_t texture) {
    MdlDesc d = PropsTestBoxModel(Path(texture), 18, 12, 100, false);
    d.skeleton.cylinders = {MdlCylinder{0, 20, 100, 0}, MdlCylinder{1, 20, 100, 0}};
    return d;
}

// Bystanders beside the curve, where the camera has them in sight on the drawn frames.
const std::vector<Bystander> kBystanders = {{3380, 5300}, {5873, 6654}, {6440, 4202}};

class GmCamMapEndToEndTest : public GmCamEndToEndTest {
protected:
    void SetUp() override {
        // A fresh back end and id table: the pictures do not depend on the suites before.
        dx9test::StartCoreBackEnd("minimal");
        m_realDevice = true;
        GmCamEndToEndTest::SetUp();
        if (HasFatalFailure())
            return;
        // The game's own context is the interactive one: only there does the map's
        // environment make the sun and the other lights that the ground and the
        // figures are drawn in.
        PropContextGet()->flags = 0;
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, kWidth);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, kHeight);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        ASSERT_TRUE(GrDeviceValidate(m_device));
        MapSeamResetAnswers();
        MapSeamResetVis();
        MapWaterResetStatics();
        ModelSetNoTextureWait(1);
        ASSERT_NO_FATAL_FAILURE(WriteFiles());

        MapFileWriter file;
        file.Header();
        file.Body(MAP_KIND_PARAMS, MapFileWriter::ParamsBody(kRect[0], kRect[1], kRect[2], kRect[3], 0x03000000));
        file.Body(MAP_KIND_TERRAIN, TerrainBody());
        file.Dependencies(MAP_KIND_TERRAIN, {Path(kTileFiles[0]), Path(kTileFiles[1])});
        file.Body(MAP_KIND_PROPS, PropsBody());
        file.Dependencies(MAP_KIND_PROPS, {Path(kPillarId)});
        file.Body(MAP_KIND_SIGHT, SightBody());
        file.Body(MAP_KIND_PATH, PathBody());
        file.Body(MAP_KIND_ENVIRONMENT, Environment());
        ASSERT_EQ(MapTestCreate("CamFollow.map", file.String()), 1);
        // The views start again over the map, as the game starts them once its map is in:
        // their grid of cells spans the rectangle they are started in, and the map's
        // visible cells are read through it (begun over the empty world's rectangle, the
        // cells met the wrong ground and the figures before the eye went unseen).
        AvShutdown();
        AvInitialize();
        // The ground's profile follows its detail as it is drawn: build it over the whole
        // curve as a view from high above would, so every run starts from the same ground.
        TrnTerrain* terrain = (TrnTerrain*)MapGetContext()->terrain;
        ASSERT_TRUE(terrain);
        const float camera[3] = {kCentre, kCentre, -3000}, look[3] = {kCentre, kCentre + 10, 0};
        TrnSetBudget(terrain, 2);
        for (unsigned f = 0; f < 50 && (f == 0 || terrain->tasks.total); ++f)
            TrnUpdateFrame(terrain, camera, look, 1);
        GmCamRigSetQueries(nullptr); // the map facade
        GmCamRig& rig = GmCamGet()->m_rig;
        rig.flags = 0; // the ground and obstruction steps act
    }
    void TearDown() override {
        MapDestroy();
        ModelSetNoTextureWait(0);
        MapSeamResetAnswers();
        GmCamEndToEndTest::TearDown();
        dx9test::EndCoreBackEnd();
    }

    // The models and textures of the map and the figures, in the test's archive.
    void WriteFiles() {
        ASSERT_NO_FATAL_FAILURE(AvWriteModel(
            kPillarId, PropsTestBoxModel(Path(kPillarTexture), kPillarHalf, kPillarHalf, kPillarHeight, false)));
        ASSERT_NO_FATAL_FAILURE(AvWriteModel(kHeroId, Figure(kHeroTexture)));
        ASSERT_NO_FATAL_FAILURE(AvWriteModel(kBystanderId, Figure(kBystanderTexture)));
        const std::pair<uint32_t, ImgFileBytes> textures[] = {
            {kPillarTexture, MdlPictureTexture([](unsigned, unsigned y) {
                 return (y / 4) & 1 ? 0xFFC8C0A8u : 0xFF8C8470u; // stone courses
             })},
            {kHeroTexture, MdlPictureTexture([](unsigned, unsigned) { return 0xFFE02020u; })},
            {kBystanderTexture, MdlPictureTexture([](unsigned, unsigned) { return 0xFF2060E0u; })},
        };
        for (const auto& [id, bytes] : textures)
            m_archive->Write(id, std::string(bytes.begin(), bytes.end()));
        for (unsigned i = 0; i < 2; ++i) {
            const std::vector<uint8_t> tile = TileTextureFile(kTiles[i]);
            m_archive->Write(kTileFiles[i], std::string(tile.begin(), tile.end()));
        }
    }

    // The character's view shows the character's figure, every other the bystander's.
    static void OnMapNote(const AgentNotifyRecord* note) {
        if (note->type != AGENT_NOTIFY_ADDED)
            return;
        AvCharCreate(note->agent, 0);
        IAgentView::CAgentView* view = ManagerFindCharView(note->agent);
        if (!view)
            return;
        HModel model = ModelCreate(Path(note->agent == 1 ? kHeroId : kBystanderId).c_str(), MathVec3{0, 0, 0},
                                   MODEL_FLAG_MATERIALS_AT_ONCE, nullptr);
        EXPECT_TRUE(ModelIsLoaded(model)) << "the figure's height is read when the view takes it";
        view->SetModel(model);
        s_models->push_back(model);
    }

    // Waits until every texture of the figures has its bits.
    void SettleFigures() {
        PropsWaitForTextures([this] {
            for (HModel model : m_models)
                if (!PropsModelTexturesReady(model))
                    return false;
            return true;
        });
    }

    // The map and the agents' models from the eye toward the target, the fov across the
    // picture, as top-down blue, green and red bytes.
    std::vector<uint8_t> Draw(const float eye[3], const float target[3], float fov) {
        TArray<HGrModel> models(16), extra(16), figures(16);
        int clear = 0;
        uint32_t color = 0xFF000000;
        GmCamMapFrame(eye, target, fov, (float)kWidth / kHeight, &models, &extra, &clear, &color);
        PropsSettleTextures();
        SettleFigures();
        unsigned first = 0, count = 0;
        // The figures are gathered for the eye the picture is drawn from: the views read
        // the visible cells about their eye, and the map made them about this one.
        AvSetEye(eye, target);
        AvCollectModels(kDt, &figures, &first, &count);
        const IAgentView::CAgentView* hero = ManagerFindAgent(1);
        EXPECT_TRUE(hero && hero->m_frameModelCount) << "the character before the eye hands back its figure";
        // The swells reach 120 below zero; the water lies deeper still.
        EXPECT_GT(MapWaterGetHeight(MapGetContext()->water), 120.0f) << "no ground is under water";

        std::vector<HGrModel> list(models.begin(), models.end());
        list.insert(list.end(), figures.begin(), figures.end());
        list.insert(list.end(), extra.begin(), extra.end());
        std::vector<uint32_t> pixels(kWidth * kHeight, 0);
        GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, clear ? color : 0xFF8098B0);
        GrDeviceRender(m_device, (unsigned)list.size(), list.data(), 0);
        const uint32_t dims[2] = {kWidth, kHeight};
        GrDeviceCapture(m_device, GR_FORMAT_ARGB8888, dims, pixels.data());
        GrDeviceEndFrame(m_device);
        return D3dOpaqueBytes(pixels);
    }

};

TEST_F(GmCamMapEndToEndTest, OverAMapTheCameraSeesTheGroundAndTheAgentsFromBehindTheCharacter) {
    std::string text;
    // The views report the controlled agent on the first frame, so that frame 0 has a view.
    Play(Script(kBystanders), OnMapNote, 0,
         [&](unsigned frame, const float eye[3], const float target[3], float fov) {
             if (frame != 0 && frame != 600 && frame != kFrames - 1)
                 return;
             const std::string name = "CamFollowMap-" + std::to_string(frame);
             EXPECT_EQ(D3dCompareGolden(kGolden + name + ".png", Draw(eye, target, fov), kWidth, kHeight, false), "")
                 << name;
         },
         &text);
    ExpectSourceFile(std::string(kGolden) + "CamFollowMapTrace.txt", text);
}

// The observer's overview and the pair camera over the map: one frame of each equals its
// golden picture (the group and the other side from above, the pair side by side).
TEST_F(GmCamMapEndToEndTest, OverAMapTheOverviewAndThePairCameraSeeTheirAgents) {
    struct Scene {
        const char* name;
        PeerMsg join;
        const std::vector<SceneAgent>* agents;
        void (*start)();
        unsigned drawn;
    } scenes[] = {
        {"CamOverviewMap", JoinMsg(kObservedMission, true), &kGroups, [] { ViewStarts(true); }, 600},
        {"CamPairMap", JoinMsg(kPairMission, false), &kPair,
         [] {
             ViewStarts(false);
             GmCamBuffAdd({2310, 0, 77});
         },
         500},
    };
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        MissionStandInReset(); // the observer's join leaves its flag
        std::string text;
        Run(
            scene.join, *scene.agents, OnMapNote, scene.start, [](unsigned) {},
            [&](unsigned frame, const float eye[3], const float target[3], float fov) {
                if (frame != scene.drawn)
                    return;
                const std::string name = std::string(scene.name) + "-" + std::to_string(frame);
                EXPECT_EQ(D3dCompareGolden(kGolden + name + ".png", Draw(eye, target, fov), kWidth, kHeight, false),
                          "")
                    << name;
            },
            &text);
        ExpectSourceFile(std::string(kGolden) + scene.name + "Trace.txt", text);
        GmCamReset();
        AgentRemoveAll(true);
    }
}

// A cinematic over the map, played by the game peer with the agents: the game camera
// copies the cinematic camera, cutting and then swinging round the character as the
// look-at point glides to it; a frame of the swing equals its golden picture.
TEST_F(GmCamMapEndToEndTest, OverAMapACinematicShotIsSeenThroughTheGameCamera) {
    const std::vector<SceneAgent> agents = {{5000, 5000, 5000, 5000, kTeamWest, 3},
                                            {5200, 5150, 5200, 5150, kTeamWest, 3}};
    std::vector<AgentTraceStep> steps;
    std::string error;
    ASSERT_TRUE(AgentTraceParse(SceneScript(agents), &steps, &error)) << error;
    std::vector<PeerMsg> messages;
    size_t first = 0; // the agents come first, at time 0
    while (first < steps.size() && steps[first].atMs == 0)
        messages.push_back(AgentTracePeerMsg(steps[first++]));
    // A cut to the east of a named point by the second agent, then the look-at point
    // glides to the character (token 7) while the angle turns and the view widens.
    const std::vector<uint8_t> scene = CineScriptAssemble("8 3 5200 5150 -150;"
                                                          "30 1 0 3 0; 30 1 1000 3 0; 29 1 4000 7 1;"
                                                          "23 1 0 600 20 25 0; 23 1 1000 600 20 25 0;"
                                                          "23 1 4000 500 160 20 1;"
                                                          "25 1 0 50 0; 25 1 1000 50 0; 25 1 4000 70 1;"
                                                          "1 1 6000 0");
    messages.push_back(GamePeer::Msg(259, {GamePeer::U32((uint32_t)scene.size()),
                                           AuthPeer::Blob(PeerBytes(scene.begin(), scene.end()))}));
    messages.push_back(GamePeer::Msg(259, {GamePeer::U32(0), AuthPeer::Blob({})}));
    messages.push_back(GamePeer::Msg(257, {GamePeer::U32(7), GamePeer::U32(1), GamePeer::Text(u"\x0122")}));
    messages.push_back(GamePeer::Msg(258, {}));
    messages.push_back(GamePeer::Msg(255, {GamePeer::U32(1)}));
    messages.push_back(GamePeer::Msg(260, {}));
    const size_t clockFrom = messages.size();
    for (size_t i = first; i < steps.size(); ++i)
        messages.push_back(AgentTracePeerMsg(steps[i]));

    MapSeamSetWalkable(true);
    s_models = &m_models;
    g_agentNoteHook = OnMapNote;
    // The scene's own cinematic state, which the client's context shares; it goes with
    // the test, whatever stops it.
    ASSERT_FALSE(PropContextGetSlot(PROP_SLOT_CINEMATIC));
    PropContextSetSlot(PROP_SLOT_CINEMATIC, CinematicCliContextCreate());
    struct CinematicSlot {
        ~CinematicSlot() {
            CinematicCliContextDestroy(PropContextGetSlot(PROP_SLOT_CINEMATIC));
            PropContextSetSlot(PROP_SLOT_CINEMATIC, nullptr);
        }
    } cinematicSlot;
    AvLoopbackFeed feed;
    ASSERT_TRUE(feed.Start(messages, 159)) << feed.Error();
    bool delivered = true;
    for (size_t i = 0; i < clockFrom && delivered; ++i)
        delivered = feed.Deliver(i);
    ASSERT_TRUE(delivered) << feed.Error();
    ASSERT_TRUE(CinematicCliIsRunning()) << "the script plays";
    AvSetControlledAgent(1);
    GmCamSetAgent(1);
    GmCamSetRequest(GM_CAM_MODE_CINEMATIC, 1);
    std::string text;
    size_t next = clockFrom;
    float eye[3] = {}, target[3] = {}, fov = 0.0f;
    unsigned frame = 0;
    for (; frame < 480 && delivered && GmCamGetRequest(GM_CAM_MODE_CINEMATIC); ++frame) {
        const uint32_t now = frame * 1000 / 60;
        while (delivered && next < messages.size() && steps[next - clockFrom + first].atMs <= now)
            delivered = feed.Deliver(next++);
        AvSetEye(eye, target);
        AvUpdate(kDt);
        GmCamUpdate(kDt, eye, target, &fov);
        if (frame % 10 == 0)
            text += GoldenLine("%4u eye %.3f %.3f %.3f target %.3f %.3f %.3f fov %.5f kind %u", frame, eye[0], eye[1],
                               eye[2], target[0], target[1], target[2], fov, GmCamGet()->m_controllerKind);
        if (frame == 150) {
            EXPECT_EQ(D3dCompareGolden(std::string(kGolden) + "CamCinematicMap-150.png", Draw(eye, target, fov), kWidth,
                                       kHeight, false),
                      "");
        }
    }
    EXPECT_TRUE(delivered) << feed.Error();
    EXPECT_FALSE(GmCamGetRequest(GM_CAM_MODE_CINEMATIC)) << "the script ended within " << frame << " frames";
    feed.Stop();
    g_agentNoteHook = nullptr;
    MapSeamSetWalkable(false);
    ExpectSourceFile(std::string(kGolden) + "CamCinematicMapTrace.txt", text);
}

} // namespace GmCamEndToEndTestLocal

// GmViewWorld: the game view's world over loopback, for its end-to-end runs: the Game
// frame logs in and the game peer joins the character into the outpost of a map the
// test's map writer made (flat ground in two tiles of four samples), with the real game
// view in child 6 and placeholders for the heads-up windows of later modules, drawn on
// the Direct3D 9 stand-in's rasteriser through the recording entry. The peer announces
// the player and three others, adds their characters, hands the player's character
// control and walks them.
#pragma once

#include "Tests/Game/Ui/Game/EndToEnd/UiGameWorld.h"

#include "Tests/Game/AgentView/AvTestSupport.h"
#include "Tests/Game/Ui/Dialog/EndToEnd/EndToEndPicture.h"
#include "Tests/Game/Ui/Game/EndToEnd/UiGameDrawn.h"

#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Sound.h"
#include "Game/AgentView/AvCharLocal.h"
#include "Game/AgentView/AvLocal.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Download/Download.h"
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/Game/GmViewSeams.h"
#include "Tests/Engine/Agent/AgentMinute.h"
#include "Tests/Game/Ui/Game/GmCamTestSupport.h"
#include "Tests/Game/Ui/Game/GmWalkPeerText.h"
#include "Tests/Engine/Gr/Dx9/Dx9ResourceFixture.h"
#include "Tests/Engine/Map/MapTestFiles.h"
#include "Tests/Engine/Map/Props/PropsBoxModel.h"
#include "Tests/Engine/Map/Props/PropsSettleTextures.h"
#include "Tests/Engine/Model/MdlPictureFixture.h"
#include "Base/Os/Posix/OsInput.h"
#include "Base/Os/Posix/OsInputGamepad.h"
#include "Game/Pref/Pref.h"
#include "Platform/D3d9/PlatD3d9.h"
#include "Platform/Gamepad/PlatGamepad.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Fixtures/AgentTrace.h"
#include "Tests/Fixtures/GmPlaceholderFrames.h"
#include "Tests/Fixtures/EnvChunkWriter.h"
#include "Tests/Fixtures/GrCmdDecoder.h"
#include "Tests/Fixtures/GrRecordingEntry.h"
#include "Tests/Fixtures/ImgFileWriter.h"
#include "Tests/Fixtures/PathChunkWriter.h"
#include "Tests/Fixtures/TerrainChunkWriter.h"
#include "Tests/Fixtures/TileTextureWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <tuple>


namespace GmViewWorld {

using namespace UiGameLoopback;

constexpr uint32_t kWidth = 192, kHeight = 144; // the window and the picture
constexpr uint32_t kFrames = 300;
constexpr const char* kGolden = "Tests/Game/Ui/Game/Golden/";
constexpr uint32_t kFigureId = 0x7E41, kFigureTexture = 0x7E42, kOwnTexture = 0x7E43;
constexpr uint32_t kTileFiles[2] = {0x7E44, 0x7E45}, kSkyRamp = 0x7E46;
constexpr MapFileWriter::MissionPoint kMapPoints[2] = {{600, -300}, {-400, 500}};

// Where the four characters stand when added, and the walk each then makes.
constexpr float kAt[4][2] = {{0, 0}, {-150, 300}, {160, 420}, {-40, 650}};
constexpr float kWalk[2] = {80, 200};

// The player's character (agent 1, player ownPlayer) and three others (agents and players
// 2 to 4) near the map's centre, each announced, added and then walked; the player's gets
// control. ownAppearance is the player's encoded appearance (0: none).
inline std::vector<MsgPeerStep> WorldScript(uint32_t ownPlayer = 1, uint32_t ownAppearance = 0) {
    std::vector<MsgPeerStep> script = {GamePeer::Send(Msg(170, {})), GamePeer::Send(Agents("0 31 time=1000"))};
    for (uint32_t n = 1; n <= 4; ++n) {
        const std::u16string name = n == 1 ? u"Own" : u"Other" + std::u16string(1, (char16_t)('0' + n));
        const uint32_t player = n == 1 ? ownPlayer : n;
        script.push_back(
            GamePeer::Send(Msg(88, {U32(player), U32(n), U32(n == 1 ? ownAppearance : 0), U32(2), U32(0), U32(0), Text(name.c_str())})));
        script.push_back(GamePeer::Send(Agents(AgentMinute::Format(
            "0 32 agent=%u creationValue=%u def=1 flags=0 position=%.0f,%.0f facing=0,1 facingMode=1 maxSpeed=300 "
            "moveSpeed=1 boundingRadius=20 teamRadius=5 targetPoint=inf,inf segmentPoint=inf,inf",
            n, CHAR_CLASS_PLAYER_BASE + player, kAt[n - 1][0], kAt[n - 1][1]))));
    }
    script.push_back(GamePeer::Send(Msg(34, {U32(1), U32(1)}))); // control of the player's character
    // Each walks a little to the north-east.
    for (uint32_t n = 1; n <= 4; ++n)
        script.push_back(GamePeer::Send(
            Agents(AgentMinute::Format("0 41 agent=%u point=%.0f,%.0f", n, kAt[n - 1][0] + kWalk[0],
                                       kAt[n - 1][1] + kWalk[1]))));
    return script;
}

// An agent placed at a point (the agent minute's message 32), facing north, standing.
inline std::string Placed(AgentId agent, uint32_t creation, uint32_t def, const float at[2]) {
    return AgentMinute::Format(
        "0 32 agent=%u creationValue=%u def=%u flags=0 position=%.0f,%.0f facing=0,1 facingMode=1 maxSpeed=300 "
        "moveSpeed=1 boundingRadius=20 teamRadius=5 targetPoint=inf,inf segmentPoint=inf,inf",
        agent, creation, def, at[0], at[1]);
}

// A hostile player's character named "Foe" appended to a script: another team's player.
// The relation of a character is settled when it is added, so the player's team is the
// other one's for that moment, and the hostile keeps its own team after.
inline void AddHostile(std::vector<MsgPeerStep>* script, AgentId agent, uint32_t player, uint32_t team,
                       const float at[2]) {
    script->push_back(GamePeer::Send(Msg(241, {U32(team)})));
    script->push_back(GamePeer::Send(Msg(88, {U32(player), U32(agent), U32(0), U32(2), U32(0), U32(0), Text(u"Foe")})));
    script->push_back(GamePeer::Send(Agents(Placed(agent, CHAR_CLASS_PLAYER_BASE + player, 1, at))));
    script->push_back(GamePeer::Send(Msg(241, {U32(0)})));
    script->push_back(GamePeer::Send(Agents(AgentMinute::Format("0 47 agent=%u teamToken=%u", agent, team))));
}

// A character view as the character client makes one (with its relation, player and
// status), drawn as the test's figure.
class CFigureView : public IAgentView::CCharView {
public:
    CFigureView(AgentId agent, uint32_t classId, uint32_t allegiance, uint32_t player)
        : CCharView(agent, AV_TYPE_CHAR, classId, allegiance, player) {}
    bool CollectModels(bool culled, float seconds, TArray<HGrModel>* list) override {
        if (culled || !m_model || !m_alpha)
            return false;
        ModelAnimate(m_model, seconds, list, 0);
        return true;
    }
};

// The counts of the per-frame services the view's message 60 steps, and of the map's
// update (which steps the sound).
struct Upkeep {
    unsigned frames = 0, download = 0, text = 0, recycle = 0, flush = 0, mapUpdates = 0;
};
inline Upkeep s_upkeep;

class GmViewWorldTest : public UiGameWorldTest {
protected:
    void SetUp() override {
        UiGameWorldTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(WriteFiles());
        // The characters' views: test views with a box figure, the player's red, the others
        // blue, as the character client makes them through the views' factory.
        static const AvSeamFactories s_factories = {
            [](AgentId agent, uint32_t, uint32_t, uint32_t) -> IAgentView::CAgentView* {
                CTestView* view = new CTestView(agent, AV_TYPE_CHAR);
                HModel model = ModelCreate(Path(agent == 1 ? kFigureId + 0x100 : kFigureId).c_str(),
                                           MathVec3{0, 0, 0}, MODEL_FLAG_MATERIALS_AT_ONCE, nullptr);
                view->SetModel(model);
                s_models.push_back(model);
                return view;
            },
            nullptr,
            nullptr,
        };
        AvSeamSetFactories(&s_factories);
        InstallCounters();
        ModelSetNoTextureWait(1);
        SndObserverWatchControls(true);
    }
    void TearDown() override {
        SndObserverWatchControls(false);
        UiGameWorldTest::TearDown();
    }
    void AfterGame() override {
        for (HModel model : s_models)
            HandleCloseSafe(model);
        s_models.clear();
        ModelPurgeUnused();
        ModelSetNoTextureWait(0);
        GmViewFrameProcsReset();
        FrameFormTestReset();
    }

    // The map (flat ground in a checker of two tiles), the figures and their textures.
    // Chunks a test adds to the map.
    virtual void AddToMap(MapFileWriter*) {}
    void WriteFiles() {
        TerrainBloated ground = TerrainBloated::Flat(32, 32, 0);
        for (unsigned i = 0; i < ground.tileIds.size(); ++i) {
            const unsigned column = i % 32, row = i / 32;
            ground.tileIds[i] = (char)((column / 4 + row / 4) & 1);
        }
        ground.types = std::string("\0\1", 2);
        ground.flags = std::string(2, '\0');
        MapFileWriter file;
        file.Header().Params(1536);
        file.Body(MAP_KIND_TERRAIN, ground.Body());
        file.Dependencies(MAP_KIND_TERRAIN, {Path(kTileFiles[0]), Path(kTileFiles[1])});
        // The default light under a clear sky with a blue ramp (the view's far plane takes
        // in the sky's dome, which without a ramp is black), the water far below the ground.
        EnvChunkWriter environment;
        environment.clouds[0].opacity = 0;
        environment.waters[0].level = -1000;
        environment.skies[0].texture0 = 0;
        file.Body(MAP_KIND_ENVIRONMENT, environment.Bytes());
        file.Dependencies(MAP_KIND_ENVIRONMENT, {Path(kSkyRamp)});
        const ImgFileBytes ramp = TgaWrite16(MapTestBlueRamp);
        ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(kSkyRamp, ramp.data(), ramp.size()));
        AddToMap(&file);
        ASSERT_NO_FATAL_FAILURE(WriteMap(file.Bytes()));
        const TileQuadrant tiles[2][4] = {
            {{0x2A64}, {0x2A64}, {0x2A64}, {0x2A64}}, // grass
            {{0x9C86}, {0x9C86}, {0x9C86}, {0x9C86}}, // earth
        };
        for (unsigned i = 0; i < 2; ++i) {
            const std::vector<uint8_t> tile = TileTextureFile(tiles[i]);
            ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(kTileFiles[i], tile.data(), tile.size()));
        }
        // The figure: a box of 36 by 24, 100 high, with the hit cylinder the pick reads.
        for (const auto& [model, texture, colour] :
             {std::tuple{kFigureId, kFigureTexture, 0xFF2060E0u}, std::tuple{kFigureId + 0x100, kOwnTexture, 0xFFE02020u}}) {
            MdlDesc figure = PropsTestBoxModel(Path(texture), 18, 12, 100, false);
            figure.skeleton.cylinders = {MdlCylinder{0, 20, 100, 0}, MdlCylinder{1, 20, 100, 0}};
            ASSERT_NO_FATAL_FAILURE(AvWriteModel(model, figure));
            const uint32_t c = colour;
            const ImgFileBytes bytes = MdlPictureTexture([c](unsigned, unsigned) { return c; });
            ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(texture, bytes.data(), bytes.size()));
        }
    }

    // The view's form "GmView", as the game's form file has it, for the placeholders of
    // the heads-up windows a player's view builds (in interface units of a view of 792 by
    // 594): clock, compass and district at the top, monitors on the left, chat and menu
    // bottom left, the skill bar with bars and effects around it bottom centre.
    static void RegisterHudForm(uint32_t frame) {
        constexpr int32_t L = FRAME_FORM_CHILD_CODE | FRAME_FORM_LEFT, R = FRAME_FORM_CHILD_CODE | FRAME_FORM_RIGHT;
        constexpr int32_t T = FRAME_FORM_TOP, B = FRAME_FORM_BOTTOM;
        static const FrameFormControl s_controls[] = {
            {76, 8, 8, 112, 56, L | T, 0, 0},      // District
            {77, 128, 8, 112, 56, L | T, 0, 0},    // DnStat
            {111, 288, 8, 216, 64, L | T, 0, 0},   // Target
            {15, 560, 8, 112, 56, R | T, 0, 0},    // StClock
            {13, 680, 8, 104, 104, R | T, 0, 0},   // Compass
            {11, 680, 120, 104, 56, R | T, 0, 0},  // Bundle
            {84, 8, 72, 112, 56, L | T, 0, 0},     // MissionProgress
            {14, 8, 184, 112, 56, L | T, 0, 0},    // DamageMonitor
            {102, 8, 248, 112, 56, L | T, 0, 0},   // SkillMonitor
            {12, 8, 416, 232, 104, L | B, 0, 0},   // Chat
            {110, 8, 528, 232, 56, L | B, 0, 0},   // StartMenuBar
            {104, 256, 408, 136, 56, L | B, 0, 0}, // SkillWarmup
            {103, 400, 408, 136, 56, L | B, 0, 0}, // SkillUpkeep
            {101, 256, 472, 280, 56, L | B, 0, 0}, // SkillBar
            {109, 256, 536, 136, 56, L | B, 0, 0}, // StatHealth
            {108, 400, 536, 136, 56, L | B, 0, 0}, // StatEnergy
            {75, 552, 408, 112, 56, R | B, 0, 0},  // Effects
            {113, 552, 472, 112, 56, R | B, 0, 0}, // WeaponBar
            {112, 672, 472, 112, 56, R | B, 0, 0}, // BtnTrade
            {79, 552, 536, 232, 48, R | B, 0, 0},  // LevelProgress
        };
        FrameFormCreate(frame, u"GmView", FrameFormDims{792, 594}, (unsigned)std::size(s_controls), s_controls);
    }

    // Counters before the real services of message 60 and the map's update.
    static void InstallCounters() {
        GmViewFrameProcsReset();
        GmViewFrameProcs* p = GmViewGetFrameProcs();
        p->download = [] {
            ++s_upkeep.download;
            DownloadUpdate();
        };
        p->textUpdate = [](uint32_t ms) {
            ++s_upkeep.text;
            TextUpdate(ms);
        };
        p->textRecycle = [] {
            ++s_upkeep.recycle;
            TextRecycleBuffers();
        };
        p->flush = [](uint32_t ms) {
            ++s_upkeep.flush;
            GcFlushTick(ms);
        };
        p->modelAdvance = [](float seconds) {
            ++s_upkeep.frames;
            ModelAdvanceTime(seconds);
        };
        p->mapUpdate = [](float elapsed, const float eye[3], const float target[3], const float up[3],
                          float direction[3]) {
            ++s_upkeep.mapUpdates;
            MapUpdate(elapsed, eye, target, up, direction);
        };
        s_upkeep = Upkeep{};
    }

    // The camera starts afresh behind the controlled character, its rig's springs (pitch,
    // distance, height) included: they ran for as many frames as the machine took to get
    // here (on the game's thread).
    static void RestartCamera() {
        GmCamRig& rig = GmCamGet()->m_rig;
        const uint32_t flags = rig.flags;
        rig = GmCamRig{};
        rig.flags = flags;
        GmCamReset();
        GmCamSetAgent(AvGetControlledAgent());
    }
    // Frames until the camera rests: a pick or a picture made under the camera of the
    // frame that takes it must be the camera the point or the golden was found under.
    void CameraAtRest() {
        float last[6] = {};
        ASSERT_TRUE(FramesUntil([&] {
            float eye[3], target[3], fov;
            GmViewGetCamera(eye, target, &fov);
            const float now[6] = {eye[0], eye[1], eye[2], target[0], target[1], target[2]};
            const bool still = memcmp(now, last, sizeof(now)) == 0;
            memcpy(last, now, sizeof(now));
            return still;
        })) << "the camera came to rest";
    }
    // The requests of the given ids the game peer heard, one line each ("request id"
    // and each field's first word), once every request sent has arrived: the client
    // flushes, and the peer hears nothing more for half a second.
    std::string HeardRequests(CMsgPeer& game, std::initializer_list<uint32_t> ids) {
        OnGame([] { GcFlushTick(0); });
        for (size_t have = 0; have != game.Received().size();) {
            have = game.Received().size();
            game.WaitReceived(have + 1, 500);
        }
        std::string text;
        for (const PeerMsg& m : game.Received()) {
            if (std::find(ids.begin(), ids.end(), m.id) == ids.end())
                continue;
            text += "request " + std::to_string(m.id);
            for (const PeerField& field : m.fields)
                text += " " + std::to_string(field.w[0]);
            text += "\n";
        }
        return text;
    }
    // The loading screen's placeholder closes as the real one does on message 70.
    void CloseLoadingScreen() {
        OnGame([] {
            if (const uint32_t loading = FrameGetChild(s_game, UI_GAME_CHILD_LOADING))
                FrameDestroy(loading);
        });
    }
    // Lines of the recorded commands that name the cursor.
    static std::vector<std::string> CursorLines() {
        std::vector<std::string> lines;
        std::istringstream in(Commands());
        for (std::string line; std::getline(in, line);)
            if (line.find("ursor") != std::string::npos)
                lines.push_back(line);
        return lines;
    }
    // A point of the view (-1..1) over an agent other than the player's, by the view's own
    // pick; false when none is in sight.
    bool PointOverAnAgent(float point[2], AgentId* agent) {
        bool found = false;
        OnGame([&] {
            for (int y = -10; y <= 10 && !found; ++y)
                for (int x = -10; x <= 10 && !found; ++x) {
                    const float p[2] = {x / 10.0f, y / 10.0f};
                    const AgentId hit = PickAt(p);
                    if (hit && hit != 1) {
                        point[0] = p[0];
                        point[1] = p[1];
                        *agent = hit;
                        found = true;
                    }
                }
        });
        return found;
    }
    // The agent the view's pick finds at a point (on the game's thread), under the view's
    // camera as the view hands it over before each of its messages: the heads-up windows
    // drawn after the view leave the interface's own transforms behind.
    static AgentId PickAt(const float point[2]) {
        float eye[3], target[3], fov;
        GmViewGetCamera(eye, target, &fov);
        GmViewSetCamera(FrameGetChild(s_game, UI_GAME_CHILD_VIEW), eye, target, fov);
        return AvPickAgent(0x60026DB, point);
    }
    void MouseMove(const float point[2]) {
        OnGame([&] {
            EventMouse move = {5, 0, (point[0] + 1) / 2, (point[1] + 1) / 2, 0, 0};
            Dispatch(EVENT_MOUSE_MOVE, &move, sizeof(move));
        });
    }

    static std::string AuthIds(CMsgPeer& auth) {
        std::string ids = "auth:";
        for (const PeerMsg& m : auth.Received()) ids += " " + std::to_string(m.id);
        return ids + "\n";
    }
    // The view up in the world the game peer serves: the view is created, the loading
    // screen closes, the player's character gets control, the others come, and every walk
    // has ended (the frames after that do not depend on when the messages arrived).
    void EnterWorld(CMsgPeer& game, CMsgPeer& auth) {
        ASSERT_TRUE(FramesUntil([] { return FrameGetChild(s_game, UI_GAME_CHILD_VIEW) != 0; }))
            << game.Error() << auth.Error() << Lines();
        CloseLoadingScreen();
        ASSERT_TRUE(FramesUntil([] { return AvGetControlledAgent() == 1 && ManagerFindAgent(4); }))
            << "the player's character got control and the others came";
        ASSERT_TRUE(FramesUntil([] {
            for (AgentId n = 1; n <= 4; ++n) {
                float xy[2] = {};
                AgentGetPositionXY(xy, n);
                if (std::fabs(xy[0] - kAt[n - 1][0] - kWalk[0]) > 0.5f ||
                    std::fabs(xy[1] - kAt[n - 1][1] - kWalk[1]) > 0.5f)
                    return false;
            }
            return true;
        })) << "the walks ended";
    }
    // What a test sets in the game's context before the character joins.
    virtual void BeforeTheJoin() {}
    // The kind of map the character joins.
    virtual uint32_t JoinMap() const { return MISSION_MAP_OUTPOST; }
    // The mission of the map the character joins.
    virtual uint32_t JoinMission() const { return 0; }
    // How the game peer answers what arrives once it has played its script (none).
    virtual Answer GameAnswer() { return nullptr; }
    // The way into the world: the peers start (the game peer playing `world` after the
    // join), the Game frame logs in on the stand-in's device with the heads-up form, and
    // the character chosen joins the map (EnterWorld); *port is the peers' port.
    void StartWorld(CMsgPeer* auth, CMsgPeer* game, const std::vector<MsgPeerStep>& world, uint16_t* port) {
        *port = StartPeers(auth, game, world, GameAnswer(), JoinMap(), JoinMission());
        ASSERT_FALSE(HasFailure());
        Start(*port);
        HGrDevice device = MakeDevice(m_width, m_height);
        ASSERT_TRUE(device);
        CreateGameFrame(device, FRAME_STYLE_FILL_PARENT);
        OnGame([&] {
            const EventOsSize size = {(int32_t)m_width, (int32_t)m_height};
            Dispatch(EVENT_SIZE, &size, sizeof(size));
            const uint32_t listener = FrameCreate(0, 0, 0, Listener, nullptr, nullptr);
            FrameSubscribe(listener, 0x1000009b);
            RegisterHudForm(listener);
        });
        ASSERT_NO_FATAL_FAILURE(LogIn()) << auth->Error();
        OnGame([&] { BeforeTheJoin(); });
        // From here the game's context steps as the interactive one does, at every pump:
        // the network, the frame time and the render.
        m_context->flags |= EVENT_FLAG_INTERACTIVE;
        ChooseCharacter();
        ASSERT_NO_FATAL_FAILURE(EnterWorld(*game, *auth));
    }
    // StartWorld with the world script; firstFrames (when given) receives the view's
    // heads-up placeholders.
    void EnterTheWorld(CMsgPeer* auth, CMsgPeer* game, std::vector<uint32_t>* firstFrames) {
        uint16_t port = 0;
        ASSERT_NO_FATAL_FAILURE(StartWorld(auth, game, WorldScript(), &port));
        if (firstFrames)
            for (const GmPlaceholderChild& child : GmPlaceholderFrames::s_children)
                firstFrames->push_back(child.frame);
    }
    // The picture of one frame after the textures settled, its commands recorded.
    std::vector<uint8_t> Picture() {
        OnGame([] {
            PropsSettleTextures();
            MapTestSettleTextures({Path(kTileFiles[0]), Path(kTileFiles[1]), Path(kSkyRamp)});
        });
        GrRecordingClearBuffers();
        // The frame system draws the 3-D scene before the windows: the picture is not
        // cleared between them.
        return EndToEndPicture::Next([&] { Frame(); }, false, 1);
    }
    // The heads-up windows of the view, by name, in their order of creation.
    static std::vector<std::u16string> LivingPlaceholders() {
        std::vector<std::u16string> names;
        for (const GmPlaceholderChild& child : GmPlaceholderFrames::s_children)
            if (FrameIsValid(child.frame) && FrameGetParent(child.frame) == FrameGetChild(s_game, UI_GAME_CHILD_VIEW))
                names.push_back(child.name);
        return names;
    }
    uint32_t Window() const { return (uint32_t)GrDeviceGetWindow(m_device); }
    // A left click through the game window at a point of the interface.
    void ClickAt(FrameVec2 at) {
        int x = 0, y = 0;
        OnGame([&] {
            const FrameVec2 screen = FrameGetScreenDims();
            x = (int)(at.x / screen.x * (float)m_width);
            y = (int)m_height - 1 - (int)(at.y / screen.y * (float)m_height);
        });
        EXPECT_TRUE(PlatWindowInjectMouseMove(Window(), x, y));
        EXPECT_TRUE(PlatWindowInjectButton(Window(), 0, true, false, x, y));
        EXPECT_TRUE(PlatWindowInjectButton(Window(), 0, false, false, x, y));
        Frames(4);
    }
    // Hides the heads-up windows' placeholders, which would cover what a test looks at.
    void HidePlaceholders() {
        OnGame([] {
            for (const GmPlaceholderChild& child : GmPlaceholderFrames::s_children)
                if (FrameIsValid(child.frame))
                    FrameShow(child.frame, 0);
        });
    }
    static inline std::vector<HModel> s_models;
    // The window's size, which a run that must show small things sets before StartWorld.
    uint32_t m_width = kWidth, m_height = kHeight;
};

} // namespace GmViewWorld

// The game view end to end over loopback: the Game frame logs in and the game peer joins
// the character into the outpost of a map the test's map writer made (flat ground in
// two tiles of four samples), with the real game view in child 6 and placeholders for
// the heads-up windows of later modules. The peer announces the player and three others,
// adds their characters, hands the player's character control (0x10000021, then the
// views' 0x10000022) and walks them. The frame system runs on the game's context, drawing
// with the Direct3D 9 stand-in on its reference rasteriser through the recording entry
// (which keeps each command buffer and passes it on). After 300 frames the decoded
// commands of one frame equal a golden text and its picture a golden PNG (the ground,
// the figures and the placeholders' frames); a mouse move over a figure sets the agent
// cursor art in the recorded calls. In the world the downloader, the text engine and its
// recycling and the flush run once a frame through message 60, and the sound once
// through the map's update. The player's return and the server's close leave the map:
// the view goes, with its heads-up windows, the leave sound and 0x1000009b with a zeroed
// record; the character chosen again asks for a map again, a second game server joins it,
// and a view built afresh, with every heads-up window, draws the same world.
// QV_UPDATE_GOLDEN=1 (with QV_SOURCE_DIR) writes the goldens on a developer's machine.
#include "Tests/Game/Ui/Game/EndToEnd/GmViewWorld.h"

#include "Engine/Map/Environment/EnvLocal.h"
#include "Engine/Map/Water/WaterLocal.h"

namespace GmViewEndToEndTestLocal {

using namespace UiGameLoopback;
using namespace GmViewWorld;

class GmViewEndToEndTest : public GmViewWorldTest {};

TEST_F(GmViewEndToEndTest, TheWorldDrawsTheCursorFollowsTheAgentsLeavingEndsTheViewAndJoiningAgainBuildsItAfresh) {
    CMsgPeer auth, game;
    uint16_t port = 0;
    ASSERT_NO_FATAL_FAILURE(StartWorld(&auth, &game, WorldScript(), &port));
    std::vector<uint32_t> firstFrames;
    for (const GmPlaceholderChild& child : GmPlaceholderFrames::s_children)
        firstFrames.push_back(child.frame);
    const std::vector<std::u16string> hud = LivingPlaceholders();
    ASSERT_FALSE(hud.empty()) << "the view built its heads-up windows";

    // 300 steps in the world: each frame drawn steps the services once through message 60
    // and the sound once through the map's update.
    s_upkeep = Upkeep{};
    unsigned soundUpdates = 0;
    SndObserverClear();
    for (unsigned f = 0; f < kFrames; ++f)
        Frame();
    for (unsigned i = 0; i < SndObserverCount(); ++i)
        soundUpdates += SndObserverGet(i)->kind == SND_OBSERVED_UPDATE;
    const unsigned frames = s_upkeep.frames;
    EXPECT_GE(frames, kFrames / 2) << "the steps drew frames";
    EXPECT_EQ(s_upkeep.download, frames);
    EXPECT_EQ(s_upkeep.text, frames);
    EXPECT_EQ(s_upkeep.recycle, frames);
    EXPECT_EQ(s_upkeep.flush, frames);
    EXPECT_EQ(s_upkeep.mapUpdates, frames);
    EXPECT_EQ(soundUpdates, frames) << "the map's update steps the sound, nothing else";

    // One frame's commands and its picture.
    const std::vector<uint8_t> picture = Picture();
    ASSERT_FALSE(picture.empty()) << "a frame was drawn";
    EXPECT_EQ(D3dCompareGolden(std::string(kGolden) + "GmViewWorld.png", picture, EndToEndPicture::width,
                               EndToEndPicture::height, false),
              "");
    ExpectSourceFile(std::string(kGolden) + "GmViewWorldCommands.txt", GrCmdNumberByAppearance(Commands()));

    // The mouse over another character: the agent cursor art.
    float point[2];
    AgentId agent = 0;
    ASSERT_TRUE(PointOverAnAgent(point, &agent)) << "a figure is in sight";
    GrRecordingClearBuffers();
    EXPECT_TRUE(CursorLines().empty());
    MouseMove(point);
    for (int i = 0; i < 4; ++i)
        Frame();
    EXPECT_FALSE(CursorLines().empty()) << "the cursor over agent " << agent;
    // The pointer goes to the sky: a view made later under it would find the figure
    // standing there again and light it up.
    const float sky[2] = {0, -0.95f};
    OnGame([&] { EXPECT_EQ(PickAt(sky), 0u); });
    MouseMove(sky);
    for (int i = 0; i < 4; ++i)
        Frame();

    // The player's return goes to the game server (message 177), which then closes the
    // connection: the map is left and the view goes, with its leave sound and message.
    SndObserverClear();
    m_lines.clear();
    OnGame([] { FrameBroadcastMessage(UI_MSG_TRAVEL_RETURN, nullptr, nullptr); });
    ASSERT_TRUE(FramesUntil([&] { return !GamePeer::Of(game.Received(), 177).empty(); })) << game.Error();
    game.Stop();
    ASSERT_TRUE(FramesUntil([] { return FrameGetChild(s_game, UI_GAME_CHILD_VIEW) == 0; })) << Lines();
    bool left = false;
    for (unsigned i = 0; i < SndObserverCount(); ++i)
        left = left || (SndObserverGet(i)->kind == SND_OBSERVED_PLAY &&
                        std::u16string(SndObserverGet(i)->name) == Path(265626));
    EXPECT_TRUE(left) << "the leave sound";
    EXPECT_NE(std::find(m_lines.begin(), m_lines.end(), "ui 0x1000009b {0, 0}"), m_lines.end()) << Lines();
    for (uint32_t frame : firstFrames)
        EXPECT_FALSE(FrameIsValid(frame)) << "the first view's heads-up windows went with it";

    // The character chosen again asks the authentication server for a map again (41), and
    // a game server on the address it names joins the character again: the view is built
    // afresh, with every heads-up window, and draws the same world as the first time.
    const size_t requests = GamePeer::Of(auth.Received(), 41).size();
    GmPlaceholderFrames::Reset();
    CMsgPeer again;
    StartGamePeer(&again, port, WorldScript());
    ChooseCharacter();
    ASSERT_TRUE(FramesUntil([&] { return GamePeer::Of(auth.Received(), 41).size() > requests; }))
        << AuthIds(auth) << Lines();
    ASSERT_NO_FATAL_FAILURE(EnterWorld(again, auth));
    EXPECT_EQ(LivingPlaceholders(), hud);
    for (unsigned f = 0; f < kFrames / 5; ++f)
        Frame();
    const std::vector<uint8_t> second = Picture();
    ASSERT_FALSE(second.empty()) << "the second view drew a frame";
    // The two maps' clocks differ by the frames before the walks ended (the machine's
    // timing): the far horizon's shade may differ by a level, nothing else.
    ASSERT_EQ(second.size(), picture.size());
    int worst = 0;
    for (size_t i = 0; i < picture.size(); ++i)
        worst = std::max(worst, std::abs((int)picture[i] - (int)second[i]));
    EXPECT_LE(worst, 2) << "the second view draws the world as the first did";
}


// ---- walking by the player's input ------------------------------------------------------------------

// The walking keys as a player's key settings bind them: scan codes of the US layout,
// whose frame keys are their letters' capitals.
struct WalkBinding {
    char letter;
    uint32_t scan;
    uint32_t command;
};
constexpr WalkBinding kBindings[] = {
    {'W', 0x11, GM_WALK_KEY_FORWARD},      {'S', 0x1F, GM_WALK_KEY_BACK},      {'Q', 0x10, GM_WALK_KEY_STRAFE_LEFT},
    {'E', 0x12, GM_WALK_KEY_STRAFE_RIGHT}, {'A', 0x1E, GM_WALK_KEY_TURN_LEFT}, {'D', 0x20, GM_WALK_KEY_TURN_RIGHT},
    {'R', 0x13, GM_WALK_KEY_AUTO_RUN},
};
constexpr unsigned kWalkFrames = 1250;  // 20 s
constexpr unsigned kPictureFrame = 760; // the button held, the character steering
constexpr uint32_t kGamepadPref = 93;   // the sticks come to the view
constexpr uint32_t kCursorTexture = 0x7E47;

// Walking in the joined world by the player's input: keys and the left button come
// through the game window (the window model's injection), the left stick through the
// fake gamepad, and the real view hands them to walking; the character module predicts
// the walk and sends its requests to the game peer. A game master's step to the map's
// second point is called where its key will call it. The peer's movement requests and
// the character's place every 60 frames equal a golden text; one frame while the held
// button steers, with the ground cursor on the pressed point, a golden picture.
class GmWalkViewEndToEndTest : public GmViewEndToEndTest {
protected:
    void SetUp() override {
        OsInputGamepadUnload();
        PlatGamepadFakeReset();
        static const PlatGamepadProvider* const kFake[] = {&g_platGamepadFake};
        PlatGamepadSetProbeList(kFake, 1);
        GmViewEndToEndTest::SetUp();
        if (HasFatalFailure())
            return;
        // The ground cursor: a flat magenta plate that lasts the 30 s of its one sequence.
        MdlDesc cursor = PropsTestBoxModel(Path(kCursorTexture), 30, 30, 3, false);
        cursor.skeleton.cylinders.clear();
        cursor.skeleton.sequences = {MdlPackedSequence{1, 0, 3000000, 0, 0, 1.0f, 0}};
        ASSERT_NO_FATAL_FAILURE(AvWriteModel(AV_TARGET_CURSOR_FILE_ID, cursor));
        const ImgFileBytes magenta = MdlPictureTexture([](unsigned, unsigned) { return 0xFFF040F0u; });
        ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(kCursorTexture, magenta.data(), magenta.size()));
        // The game window's input reaches the program's input queue, as in the game.
        OsInputResetForTests();
        g_dxDeviceHooks.inputMessage = OsInputWindowProc;
    }
    // The whole map is one walkable plane, with the points a game master's walking steps
    // through (start list 1).
    void AddToMap(MapFileWriter* file) override {
        PcwChunk path;
        path.planes = {PcwSquarePlane(-1536, -1536, 1536, 1536)};
        path.propList = {0};
        const std::vector<uint8_t> bytes = PcwBloated(path);
        file->Body(MAP_KIND_PATH, std::string(bytes.begin(), bytes.end()));
        file->Body(MAP_KIND_MISSION, MapFileWriter::MissionBody({{0, 0}}, {kMapPoints[0], kMapPoints[1]}));
    }
    // The player's settings: the gamepad and the walking keys' bindings.
    void BeforeTheJoin() override {
        m_gamepadPref = PrefGetFlag(kGamepadPref);
        PrefSetFlag(kGamepadPref, 1);
        uint32_t table[FRAME_KEYS];
        ASSERT_TRUE(FrameGetKeyRemapTable(FRAME_KEYS, table));
        for (const WalkBinding& binding : kBindings)
            table[(uint32_t)binding.letter] = binding.command;
        ASSERT_TRUE(FrameSetKeyRemapTable(FRAME_KEYS, table));
    }
    void TearDown() override {
        if (m_context)
            OnGame([&] { PrefSetFlag(kGamepadPref, m_gamepadPref); });
        GmViewEndToEndTest::TearDown();
        FrameKeyResetRemapTable();
        OsInputResetForTests();
        OsInputGamepadUnload();
        PlatGamepadFakeReset();
        PlatGamepadSetProbeList(nullptr, 0);
    }
    void Key(char letter, bool down) const {
        for (const WalkBinding& binding : kBindings)
            if (binding.letter == letter) {
                EXPECT_TRUE(PlatWindowInjectKey(Window(), binding.scan, false, down, false));
            }
    }
    // The client pixel at fractions of the window's width and height from its top left.
    void Pixel(float fx, float fy, int* x, int* y) const {
        int width = 0, height = 0;
        PlatWindowGetClientSize(Window(), &width, &height);
        *x = (int)(fx * (float)width);
        *y = (int)(fy * (float)height);
    }
    void Button(bool down, float fx, float fy) const {
        int x, y;
        Pixel(fx, fy, &x, &y);
        EXPECT_TRUE(PlatWindowInjectButton(Window(), 0, down, false, x, y));
    }
    void Pointer(float fx, float fy) const {
        int x, y;
        Pixel(fx, fy, &x, &y);
        EXPECT_TRUE(PlatWindowInjectMouseMove(Window(), x, y));
    }
    static void Stick(int16_t up) {
        PlatGamepadRaw raw = {};
        raw.thumbLY = up;
        PlatGamepadFakeSet(0, &raw);
    }
    // The game server's clock moves on a frame, as its time message tells the agents; sent
    // by the peer, its arrival would follow the machine's timing. Without it the
    // predicted world slows to a stop, as it does when the server falls silent.
    void ServerTimeStep() {
        OnGame([] {
            const uint32_t record[2] = {30, kFrameMs};
            AgentMsgDispatch(record);
        });
    }
    // The player's input before frame f.
    void Input(unsigned f) {
        switch (f) {
            case 0:
                Key('W', true);
                break;
            case 90:
                Key('A', true); // a turn while walking starts slowly
                break;
            case 200:
                Key('A', false);
                break;
            case 240:
                Key('Q', true);
                break;
            case 300:
                Key('Q', false);
                break;
            case 340:
                Key('W', false);
                break;
            case 360:
            case 420:
                Key('R', true); // auto-run on, then off
                break;
            case 362:
            case 422:
                Key('R', false);
                break;
            case 520:
                Button(true, 0.8f, 0.85f); // a click on the ground walks there
                break;
            case 540:
                Button(false, 0.8f, 0.85f);
                break;
            case 700:
                Button(true, 0.3f, 0.6f); // held: steering after 750 ms
                break;
            case 900:
                Button(false, 0.3f, 0.6f);
                break;
            case 960:
                OnGame([] { GmWalkToMapPoint(1); });
                break;
            case 1000:
                Stick(32767); // away from the camera
                break;
            case 1020:
                Stick(0);
                break;
            case 1100:
                Key('S', true);
                break;
            case 1180:
                Key('S', false);
                break;
            default:
                break;
        }
        // The pointer circles while the button is held.
        if (f > 700 && f < 900) {
            const float angle = 0.02f * (float)(f - 700);
            Pointer(0.3f + 0.1f * std::cos(angle), 0.6f + 0.1f * std::sin(angle));
        }
    }
    // The whole walk; its text, and the picture at kPictureFrame.
    std::string Walk(std::vector<uint8_t>* picture) {
        CMsgPeer auth, game;
        EnterTheWorld(&auth, &game, nullptr);
        if (HasFatalFailure())
            return "";
        // The window's client area is the picture, and the input queue hears its size.
        PlatWindowSetClientRect(Window(), 0, 0, (int)kWidth, (int)kHeight);
        PlatWindowPostMessage(Window(), PLAT_WM_SIZE, 0, (intptr_t)(kHeight << 16 | kWidth));
        // The camera starts afresh behind the character: its springs would aim the first
        // click a hair apart.
        OnGame([] {
            RestartCamera();
            // The ground a click meets is the ground as drawn: with the whole budget its
            // detail follows the camera alone, not the frames the machine took.
            MapSetTerrainBudget(2);
            // The frame time's smoothing is still settling from the login's frames, and the
            // elapsed times it hands the camera and walking would differ in their last bits.
            FrameTestResetElapsed();
            // The water's and the wind's animation clocks are the process's, not the map's:
            // an earlier world of the process would shade the far horizon a level apart.
            MapWaterResetStatics();
            EnvResetWindClock();
        });
        // The server sets its clock, well after every walk of its script: the predicted
        // world, whose time ran on as the machine's frames came, starts from the same time
        // in every run.
        OnGame([] {
            const uint32_t record[2] = {31, 600000};
            AgentMsgDispatch(record);
        });
        Frame();
        std::string text;
        unsigned f = 0;
        const auto step = [&] {
            Input(f);
            ServerTimeStep();
            Frame();
            if (f % 60 == 0)
                OnGame([&] {
                    float xy[2], facing[2];
                    AgentGetPositionXY(xy, 1);
                    CharCliControlledGetFacing(facing);
                    const float length = std::hypot(facing[0], facing[1]);
                    text += AgentMinute::Format("frame %u: (%.1f, %.1f) facing (%.3f, %.3f)\n", f, xy[0], xy[1],
                                                facing[0] / length, facing[1] / length);
                });
            ++f;
        };
        while (f < kWalkFrames) {
            if (f != kPictureFrame) {
                step();
                continue;
            }
            OnGame([] {
                PropsSettleTextures();
                MapTestSettleTextures({Path(kTileFiles[0]), Path(kTileFiles[1]), Path(kSkyRamp)});
                // The heads-up windows' placeholders would cover the ground cursor below
                // the character.
                for (const GmPlaceholderChild& child : GmPlaceholderFrames::s_children)
                    if (FrameIsValid(child.frame))
                        FrameShow(child.frame, 0);
            });
            *picture = EndToEndPicture::Next(step, false, 1);
        }
        OnGame([] { GcFlushTick(0); });
        // Every request sent has reached the peer once no more arrive for half a second.
        for (size_t have = 0; have != game.Received().size();) {
            have = game.Received().size();
            game.WaitReceived(have + 1, 500);
        }
        return text + GmWalkPeerText::Lines(game.Received(), 1);
    }
    uint32_t m_gamepadPref = 0;
};

TEST_F(GmWalkViewEndToEndTest, KeysTheMouseAndTheStickWalkTheCharacterAndReachTheServer) {
    std::vector<uint8_t> picture;
    const std::string text = Walk(&picture);
    ASSERT_FALSE(HasFatalFailure());
    ExpectSourceFile(std::string(kGolden) + "GmWalkView.txt", text);
    ASSERT_FALSE(picture.empty()) << "a frame was drawn";
    EXPECT_EQ(D3dCompareGolden(std::string(kGolden) + "GmWalkViewSteering.png", picture, EndToEndPicture::width,
                               EndToEndPicture::height, false),
              "");
}

// The same input again, in a process that walked before: the same text and picture.
TEST_F(GmWalkViewEndToEndTest, TheSameInputWalksTheSameWayAgain) {
    std::vector<uint8_t> picture;
    ExpectSourceFile(std::string(kGolden) + "GmWalkView.txt", Walk(&picture));
    EXPECT_EQ(D3dCompareGolden(std::string(kGolden) + "GmWalkViewSteering.png", picture, EndToEndPicture::width,
                               EndToEndPicture::height, false),
              "");
}


} // namespace GmViewEndToEndTestLocal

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
    ExpectSourceFile(std::string(kGolden) + "GmViewWorldCommands.txt", NumberedByAppearance(Commands()));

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

} // namespace GmViewEndToEndTestLocal

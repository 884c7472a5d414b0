// The compass end to end over loopback, in the world of the view's end-to-end run
// (GmViewWorld.h) joined into an explorable map: the game peer forms the player's party
// (the player and the player of agent 2), gives the player two activated heroes (agents
// 3 and 4) and places the first hero's flag. The player's key settings bind the first
// hero's flag key (215) to J, pressed through the game window: twice within 0.2 s, which
// asks the server to take the placed flag away, then once, which picks the flag up after
// 0.2 s; a click on the 3-D view drops it there. The peer answers each flag command with
// the hero's new flag point, and the drop also with a party member's ping and the party
// member's new target. The game messages the peer recorded equal a golden text; the
// compass (moved to the left of the window, over the world) with its ring, the flag and
// the two pings, 0.5 s and 2 s after the pings came, on the Direct3D 9 stand-in's
// reference rasteriser, equals golden PNGs. Every step waits for its effect.
// QV_UPDATE_GOLDEN=1 (with QV_SOURCE_DIR) writes the goldens on a developer's machine.
#include "Tests/Game/Ui/Game/EndToEnd/GmViewWorld.h"

#include "Game/Party/Cli/PartyCli.h"
#include "Game/Ui/Game/Compass/CompassLocal.h"
#include "Tests/Game/Char/CharCliAgentMsg.h"

#include <cstdio>
#include <cstring>

namespace CompassEndToEndTestLocal {

using namespace UiGameLoopback;
using namespace GmViewWorld;

constexpr uint32_t kParty = 10, kHero1 = 4, kHero2 = 5;
constexpr AgentId kHeroAgent1 = 3, kHeroAgent2 = 4, kMember = 2;
constexpr float kFirstFlag[2] = {600, 900};
constexpr uint32_t kKeyScan = 0x24; // J on the US layout
constexpr char kKeyLetter = 'J';
constexpr uint32_t kHeroFlagKey = 215;
// The party member's ping: a grid point of 96 units, and its colour.
constexpr int32_t kPingAt[2] = {-8, 9};
constexpr uint32_t kPingColour = 0xFF40E0FF;

// The compass's art, in the ids its files have.
constexpr uint32_t kButtonArt = 256681, kIconArt = 256682, kBackdropArt = 256680, kRingArt = 49225, kSpotArt = 50468;

// A DDS picture of w x h texels of ARGB colour(x, y).
ImgFileBytes Picture32(unsigned w, unsigned h, const std::function<uint32_t(unsigned, unsigned)>& colour) {
    ImgFileBytes pixels;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const uint32_t c = colour(x, y);
            for (unsigned k = 0; k < 4; ++k)
                pixels.push_back((uint8_t)(c >> (8 * k)));
        }
    return DdsWrite(DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, w, h), pixels);
}

// Distance of texel (x, y) of a cell of side n from the cell's centre, in cells.
float FromCentre(unsigned x, unsigned y, unsigned n) {
    const float dx = ((float)(x % n) + 0.5f) / (float)n - 0.5f, dy = ((float)(y % n) + 0.5f) / (float)n - 0.5f;
    return std::sqrt(dx * dx + dy * dy);
}

// The button sheet: 27 round buttons of 64 texels, 4 a row; each state's row its colour,
// the button's own number as bars.
uint32_t ButtonTexel(unsigned x, unsigned y) {
    static const uint32_t kStates[7] = {0xFF808080, 0xFFC0C0C0, 0xFF30A030, 0xFFE0E040,
                                        0xFFE08020, 0xFF402020, 0xFF2060C0};
    const unsigned image = (y / 64) * 4 + x / 64;
    const float r = FromCentre(x, y, 64);
    if (image >= 27 || r > 0.4f)
        return 0;
    if (r > 0.33f)
        return 0xFF101010;
    const unsigned bars = image < 24 ? image % 4 + 1 : 0;
    const unsigned bx = x % 64;
    if (bars && (y % 64) >= 26 && (y % 64) < 38 && bx >= 20 && bx < 20 + 6 * bars && (bx - 20) % 6 < 3)
        return 0xFF000000;
    return kStates[image / 4];
}

// The flag icons: a pennant on a pole, the party's white, the heroes' in colours; the
// marker images (4 to 7) have a ring.
uint32_t IconTexel(unsigned x, unsigned y) {
    static const uint32_t kFlags[4] = {0xFFFFFFFF, 0xFFFF4040, 0xFF40FF40, 0xFF4040FF};
    const unsigned image = (y / 32) * 4 + x / 32, cx = x % 32, cy = y % 32;
    if (cx >= 8 && cx < 11 && cy >= 4 && cy < 30)
        return 0xFF202020;
    if (cx >= 11 && cy >= 4 && cy < 16 && (cx - 11) < (16 - cy) * 2)
        return kFlags[image % 4];
    if (image >= 4 && FromCentre(x, y, 32) > 0.42f && FromCentre(x, y, 32) < 0.48f)
        return 0xFFFFFF00;
    return 0;
}

std::string Float(float v) {
    char text[32];
    snprintf(text, sizeof(text), "%.3f", (double)v);
    return text;
}

// The flag commands as the game peer recorded them (25 a hero's, 26 the party's).
std::string FlagCommands(const std::vector<PeerMsg>& received) {
    std::string text;
    for (const PeerMsg& m : received) {
        if (m.id != 25 && m.id != 26)
            continue;
        // 25: the hero's agent, the point, the plane; 26: the point, the plane.
        const size_t point = m.id == 25 ? 1 : 0;
        text += "game message " + std::to_string(m.id);
        for (size_t i = 0; i < m.fields.size(); ++i) {
            if (i == point) {
                float x, y;
                memcpy(&x, &m.fields[i].w[0], 4);
                memcpy(&y, &m.fields[i].w[1], 4);
                text += " (" + Float(x) + ", " + Float(y) + ")";
            } else {
                text += " " + std::to_string(m.fields[i].w[0]);
            }
        }
        text += "\n";
    }
    return text;
}

// The world, the party of the player (1) and agent 2's player, the two heroes activated
// on agents 3 and 4, and the first hero's flag.
std::vector<MsgPeerStep> CompassScript() {
    std::vector<MsgPeerStep> script = WorldScript();
    script.push_back(GamePeer::Send(Msg(465, {U32(kParty)})));
    for (uint32_t player : {1u, 2u})
        script.push_back(GamePeer::Send(Msg(458, {U32(kParty), U32(player), U32(player == 1)})));
    script.push_back(GamePeer::Send(Msg(466, {U32(kParty)})));
    script.push_back(GamePeer::Send(Msg(433, {U32(kParty), U32(1)})));
    for (uint32_t hero : {kHero1, kHero2})
        script.push_back(
            GamePeer::Send(Msg(114, {U32(hero), U32(10), U32(1), U32(2), U32(3), U32(4), U32(5), U32(0)})));
    script.push_back(GamePeer::Send(Msg(113, {U32(kHero1), U32(kHeroAgent1), U32(60), U32(1)})));
    script.push_back(GamePeer::Send(Msg(113, {U32(kHero2), U32(kHeroAgent2), U32(61), U32(1)})));
    script.push_back(
        GamePeer::Send(Msg(101, {U32(kHeroAgent1), CharTestPair(kFirstFlag[0], kFirstFlag[1]), U32(0)})));
    return script;
}

// The game server's answers: a hero's flag command comes back as the hero's flag point;
// the one that places a flag also brings, in the same write, a party member's ping and
// the member's new target, so both pings are born in one frame.
std::vector<PeerBytes> PeerAnswer(const PeerMsg& msg) {
    if (msg.id != 25 || msg.fields.size() < 3)
        return {};
    PeerBytes all = GamePeer::Encode(Msg(101, {U32(msg.fields[0].w[0]), msg.fields[1], U32(msg.fields[2].w[0])}));
    if (msg.fields[1].w[0] != 0x7F800000) {
        const uint32_t pair = (uint32_t)(uint16_t)kPingAt[0] | (uint32_t)(uint16_t)kPingAt[1] << 16;
        for (const PeerMsg& more : {Msg(145, {U32(pair), U32(kPingColour)}), Msg(52, {U32(kMember), U32(kHeroAgent2)})}) {
            const PeerBytes bytes = GamePeer::Encode(more);
            all.insert(all.end(), bytes.begin(), bytes.end());
        }
    }
    return {all};
}

FrameProc ChildProc(const char16_t* name, int32_t code) {
    return code == 13 ? CompassProc : GmPlaceholderFrames::ChildProc(name, code);
}

class CompassEndToEndTest : public GmViewWorldTest {
protected:
    void SetUp() override {
        GmViewWorldTest::SetUp();
        if (HasFatalFailure())
            return;
        OsInputResetForTests();
        g_dxDeviceHooks.inputMessage = OsInputWindowProc;
        GmViewGetSeams()->childProc = ChildProc;
        // No map name label: it would fade in over the frames the network took.
        GmViewGetSeams()->labelsCreate = [](uint32_t) {};
        const ImgFileBytes buttons = Picture32(256, 512, ButtonTexel);
        ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(kButtonArt, buttons.data(), buttons.size()));
        const ImgFileBytes icons = Picture32(128, 64, IconTexel);
        ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(kIconArt, icons.data(), icons.size()));
        // The ring's backdrop: a dark band under the buttons.
        const ImgFileBytes backdrop = Picture32(64, 64, [](unsigned x, unsigned y) {
            const float r = FromCentre(x, y, 64);
            return r > 0.36f && r < 0.48f ? 0xA0202830u : 0u;
        });
        ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(kBackdropArt, backdrop.data(), backdrop.size()));
        // The ping's ring: a white circle inside the texture, whose edge texels (which a
        // ring larger than the disc repeats) are clear; its spot a white disc.
        const ImgFileBytes ring = Picture32(64, 64, [](unsigned x, unsigned y) {
            const float r = FromCentre(x, y, 64);
            return r > 0.38f && r < 0.46f ? 0xFFFFFFFFu : 0u;
        });
        ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(kRingArt, ring.data(), ring.size()));
        const ImgFileBytes spot = Picture32(16, 16, [](unsigned x, unsigned y) {
            return FromCentre(x, y, 16) < 0.45f ? 0xFFFFFFFFu : 0u;
        });
        ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(kSpotArt, spot.data(), spot.size()));
    }
    void TearDown() override {
        GmViewWorldTest::TearDown();
        FrameKeyResetRemapTable();
        OsInputResetForTests();
    }
    void BeforeTheJoin() override {
        uint32_t table[FRAME_KEYS];
        ASSERT_TRUE(FrameGetKeyRemapTable(FRAME_KEYS, table));
        table[(uint32_t)kKeyLetter] = kHeroFlagKey;
        ASSERT_TRUE(FrameSetKeyRemapTable(FRAME_KEYS, table));
    }
    uint32_t JoinMap() const override { return MISSION_MAP_GAME; }
    Answer GameAnswer() override { return PeerAnswer; }

    uint32_t Window() const { return (uint32_t)GrDeviceGetWindow(m_device); }
    static uint32_t TheCompass() { return FrameGetChild(FrameGetChild(s_game, UI_GAME_CHILD_VIEW), 13); }
    static Compass* Record() { return CompassGet(TheCompass()); }
    void Key() {
        EXPECT_TRUE(PlatWindowInjectKey(Window(), kKeyScan, false, true, false));
        EXPECT_TRUE(PlatWindowInjectKey(Window(), kKeyScan, false, false, false));
    }
    // Whether the hero's flag stands on the compass, as the game thread sees it.
    bool FlagShown() {
        bool shown = false;
        OnGame([&] {
            const Compass* c = Record();
            shown = c && c->m_canvas && c->m_canvas->Flag(1).model;
        });
        return shown;
    }
    float PingAge() {
        float age = -1;
        OnGame([&] {
            const Compass* c = Record();
            if (c && c->m_canvas && !c->m_canvas->Pings().empty())
                age = c->m_canvas->Pings()[0].age;
        });
        return age;
    }
    std::vector<uint8_t> CompassPicture() {
        OnGame([] {
            MapTestSettleTextures({Path(kButtonArt), Path(kIconArt), Path(kBackdropArt), Path(kRingArt),
                                   Path(kSpotArt)});
        });
        return Picture();
    }
};

TEST_F(CompassEndToEndTest, FlagKeysADropOnTheViewAndTheServersFlagAndPingsReachTheCompass) {
    CMsgPeer auth, game;
    uint16_t port = 0;
    ASSERT_NO_FATAL_FAILURE(StartWorld(&auth, &game, CompassScript(), &port));
    ASSERT_TRUE(FramesUntil([] { return CharCliHeroGetCount() == 2 && PartyCliGetEntryCount(0) == 2; }))
        << "the peer formed the party and activated the heroes" << game.Error();
    PlatWindowSetClientRect(Window(), 0, 0, (int)kWidth, (int)kHeight);
    PlatWindowPostMessage(Window(), PLAT_WM_SIZE, 0, (intptr_t)(kHeight << 16 | kWidth));
    // The compass at the window's left, as high as the window; the other heads-up
    // windows' placeholders hidden.
    OnGame([] {
        for (const GmPlaceholderChild& child : GmPlaceholderFrames::s_children)
            if (FrameIsValid(child.frame))
                FrameShow(child.frame, 0);
        const FrameVec2 screen = FrameGetScreenDims();
        FrameMove(TheCompass(), FrameVec2{0, 0}, FrameVec2{screen.y / COMPASS_ASPECT, screen.y});
    });
    ASSERT_TRUE(FramesUntil([this] { return FlagShown(); })) << "the first hero's flag shows";

    // Twice within 0.2 s: the server is asked to take the flag away, and does.
    Key();
    Frame();
    Key();
    ASSERT_TRUE(FramesUntil([this] { return !FlagShown(); })) << "the flag went" << game.Error();
    OnGame([] { EXPECT_EQ(AI_COMMAND_FLAGS, Record()->m_heldFlag) << "nothing picked up"; });

    // Once: after 0.2 s the flag is in hand, its drag running.
    Key();
    ASSERT_TRUE(FramesUntil([] { return FrameGetDragSource() == TheCompass(); })) << "the flag was picked up";
    OnGame([] { EXPECT_EQ(1u, Record()->m_heldFlag); });

    // A click on the ground ahead of the player's character drops it there. With the
    // whole budget the ground's detail follows the camera alone, not the frames the
    // machine took.
    OnGame([] { MapSetTerrainBudget(2); });
    ASSERT_NO_FATAL_FAILURE(CameraAtRest());
    const int x = (int)kWidth * 3 / 4, y = (int)kHeight * 2 / 3;
    EXPECT_TRUE(PlatWindowInjectMouseMove(Window(), x, y));
    Frames(2);
    EXPECT_TRUE(PlatWindowInjectButton(Window(), 0, true, false, x, y));
    EXPECT_TRUE(PlatWindowInjectButton(Window(), 0, false, false, x, y));
    ASSERT_TRUE(FramesUntil([this] { return FlagShown() && PingAge() >= 0; })) << "the flag and the pings came";
    OnGame([] {
        EXPECT_EQ(AI_COMMAND_FLAGS, Record()->m_heldFlag);
        EXPECT_EQ(2u, Record()->m_canvas->Pings().size()) << "the member's ping and the target's";
    });

    // The pictures at 0.5 s and 2 s of the pings' age (Picture draws one more frame).
    const struct {
        float age;
        const char* golden;
    } pictures[] = {{0.5f, "CompassPings-0.5.png"}, {2.0f, "CompassPings-2.png"}};
    for (const auto& p : pictures) {
        ASSERT_TRUE(FramesUntil([&] { return PingAge() + kFrameMs / 1000.0f >= p.age - 0.001f; })) << p.golden;
        const std::vector<uint8_t> picture = CompassPicture();
        ASSERT_FALSE(picture.empty());
        EXPECT_EQ(D3dCompareGolden(std::string(kGolden) + p.golden, picture, EndToEndPicture::width,
                                   EndToEndPicture::height, false),
                  "");
    }

    // Every request has reached the peer once no more arrive for half a second.
    OnGame([] { GcFlushTick(0); });
    for (size_t have = 0; have != game.Received().size();) {
        have = game.Received().size();
        game.WaitReceived(have + 1, 500);
    }
    ExpectSourceFile(std::string(kGolden) + "CompassEndToEnd.txt", FlagCommands(game.Received()));
}

} // namespace CompassEndToEndTestLocal

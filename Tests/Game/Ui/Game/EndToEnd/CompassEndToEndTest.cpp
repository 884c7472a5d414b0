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
#include "Base/Rtl/File.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/Map.h"
#include "Game/Const/ConstMission.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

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
constexpr uint32_t kMemberPlayer = 2;

// The compass's art, in the ids its files have.
constexpr uint32_t kButtonArt = 256681, kIconArt = 256682, kBackdropArt = 256680, kRingArt = 49225, kSpotArt = 50468;
// The face's rim, its turning inner layer and its gloss; the dots, the highlight, the
// quest star, the heading arrow, a marker's icon and the filler.
constexpr uint32_t kFaceRim = 143016, kFaceInner = 143015, kFaceGloss = 143017, kDotArt = 50465,
                   kHighlightArt = 50466, kStarArt = 111829, kMarkerIcon = 5200, kFillerArt = 9153;
constexpr uint32_t kWorld = 5;   // the joined mission's world
constexpr int32_t kMapAt = 496;  // the map's corner in world-map pixels: the chunk borders at 512 run through it
// Where the player's character walks from where it stands: south-west across both
// borders of the chunks that meet under the map.
constexpr float kWalkTo[2] = {-300, -400};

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
    // A click on the disc (a single knot) sends the player's character on its walk
    // south-west across the world map's chunk borders. The server's clock is announced
    // first: silent since the join, it had let the client's predicted world run ahead
    // and stop, and the walk would have shown at once as far along as that lead.
    if (msg.id == 42 && msg.fields.size() >= 2 && msg.fields[1].w[0] == 1) {
        PeerBytes all = GamePeer::Encode(Agents("0 31 time=60000"));
        const PeerBytes walk =
            GamePeer::Encode(Agents(AgentMinute::Format("0 41 agent=1 point=%.0f,%.0f", kWalkTo[0], kWalkTo[1])));
        all.insert(all.end(), walk.begin(), walk.end());
        return {all};
    }
    if (msg.id == 42 && msg.fields.size() >= 2) {
        // The party member (player 2) draws the same line 15 grid points (1440 units)
        // further south: its knots come back as message 144 from owner 2.
        PeerMsg line = Msg(144, {U32(kMemberPlayer)});
        for (PeerField field : msg.fields) {
            for (size_t at = 0; at + 4 <= field.bytes.size(); at += 4) {
                uint32_t knot;
                memcpy(&knot, &field.bytes[at], 4);
                const int16_t y = (int16_t)(knot >> 16);
                knot = (knot & 0xFFFF) | (uint32_t)(uint16_t)(y - 15) << 16;
                memcpy(&field.bytes[at], &knot, 4);
            }
            line.fields.push_back(field);
        }
        return {GamePeer::Encode(line)};
    }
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

// A world-map chunk of 512 DXT1 pixels: cells of 32 pixels in two shades of its own
// colour, a dark line along its top and left edges (the chunk borders).
ImgFileBytes Chunk(uint32_t cx, uint32_t cy) {
    static const uint32_t kColours[4][2] = {
        {0xFF4F7F3F, 0xFF5F8F4F}, {0xFF8F7F4F, 0xFF9F8F5F}, {0xFF3F6F8F, 0xFF4F7F9F}, {0xFF7F4F6F, 0xFF8F5F7F}};
    const uint32_t* shades = kColours[(cx + 2 * cy) % 4];
    ImgFileBytes blocks;
    for (uint32_t by = 0; by < 128; ++by)
        for (uint32_t bx = 0; bx < 128; ++bx) {
            const uint32_t colour = bx == 0 || by == 0 ? 0xFF202020 : shades[(bx / 8 + by / 8) & 1];
            unsigned format = 0;
            uint8_t block[16];
            GrBuildSolidDxtBlock(colour, &format, block);
            blocks.insert(blocks.end(), block, block + 8);
        }
    return DdsWrite(DdsDxtSpec("DXT1", 512, 512, 1), blocks);
}

// The joined mission's row as the compass reads it: the map placed on the world map with
// its corner at (kMapAt, kMapAt), so chunk (0, 0) to (1, 1) meet inside it.
const ConstMissionClientData* MissionRow() {
    static ConstMissionClientData row;
    float rect[4];
    MapGetRect(rect);
    const int32_t w = (int32_t)((rect[2] - rect[0]) / 96), h = (int32_t)((rect[3] - rect[1]) / 96);
    row = *ConstMissionGetClientData(5);
    row.rect2[0] = kMapAt;
    row.rect2[1] = kMapAt;
    row.rect2[2] = kMapAt + w;
    row.rect2[3] = kMapAt + h;
    return &row;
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
        // The characters are character views, as the character client makes them: the
        // dots take their colours from them.
        static const AvSeamFactories s_factories = {
            [](AgentId agent, uint32_t classId, uint32_t allegiance, uint32_t player) -> IAgentView::CAgentView* {
                IAgentView::CAgentView* view = new CFigureView(agent, classId, allegiance, player);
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
        // The face: a bronze rim, a turning inner ring with a north notch, a neutral gloss.
        const ImgFileBytes rim = Picture32(64, 64, [](unsigned x, unsigned y) {
            const float r = FromCentre(x, y, 64);
            return r > 0.40f && r < 0.5f ? 0xFF806030u : 0u;
        });
        ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(kFaceRim, rim.data(), rim.size()));
        const ImgFileBytes inner = Picture32(64, 64, [](unsigned x, unsigned y) {
            const float r = FromCentre(x, y, 64);
            const bool notch = y < 8 && x >= 29 && x < 35;
            return notch || (r > 0.37f && r < 0.40f) ? 0xFFE0D0A0u : 0u;
        });
        ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(kFaceInner, inner.data(), inner.size()));
        // The gloss modulates twice over: mid-grey leaves the layers below as they are.
        const ImgFileBytes gloss = Picture32(4, 4, [](unsigned, unsigned) { return 0x80808080u; });
        ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(kFaceGloss, gloss.data(), gloss.size()));
        // The dots: a round dot (left) and a diamond (right) in white, the colours the
        // agents' own; the highlight a ring; the star a five-point shape left, an arrow
        // head right; the marker icon a white square with a dark middle.
        const ImgFileBytes dots = Picture32(64, 64, [](unsigned x, unsigned y) {
            const unsigned cx = x % 32;
            if (x < 32)
                return FromCentre(cx, y % 32, 32) < 0.4f ? 0xFFFFFFFFu : 0u;
            const int dx = (int)cx - 16, dy = (int)(y % 32) - 16;
            return std::abs(dx) + std::abs(dy) < 13 ? 0xFFFFFFFFu : 0u;
        });
        ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(kDotArt, dots.data(), dots.size()));
        const ImgFileBytes highlight = Picture32(64, 64, [](unsigned x, unsigned y) {
            const float r = FromCentre(x % 32, y % 32, 32);
            return r > 0.38f && r < 0.48f ? 0xFFFFFFFFu : 0u;
        });
        ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(kHighlightArt, highlight.data(), highlight.size()));
        const ImgFileBytes star = Picture32(64, 32, [](unsigned x, unsigned y) {
            const float dx = (float)(x % 32) - 15.5f, dy = (float)y - 15.5f;
            const float a = std::atan2(dy, dx), r = std::sqrt(dx * dx + dy * dy);
            if (x < 32)
                return r < 6 + 8 * std::fabs(std::cos(2.5f * a)) ? 0xFFFFE040u : 0u;
            return dy < 0 && std::fabs(dx) < -dy * 0.6f + 2 ? 0xFFFFE040u : 0u;
        });
        ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(kStarArt, star.data(), star.size()));
        const ImgFileBytes icon = Picture32(32, 32, [](unsigned x, unsigned y) {
            const bool edge = x < 4 || x >= 28 || y < 4 || y >= 28;
            return edge ? 0xFFFFFFFFu : (x >= 8 && x < 24 && y >= 8 && y < 24 ? 0xFF303030u : 0u);
        });
        ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(kMarkerIcon, icon.data(), icon.size()));
        // The filler beyond the map: a dark blue with a lighter dot every 16 pixels.
        const ImgFileBytes filler = Picture32(16, 16, [](unsigned x, unsigned y) {
            return x < 4 && y < 4 ? 0xFF303860u : 0xFF182040u;
        });
        ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(kFillerArt, filler.data(), filler.size()));
        // The compass reads its world when it is made, with the game view, before the
        // join names the mission: both worlds get the chunks.
        for (uint32_t world : {0u, kWorld})
            for (uint32_t cy = 0; cy < 2; ++cy)
                for (uint32_t cx = 0; cx < 2; ++cx) {
                    const ImgFileBytes chunk = Chunk(cx, cy);
                    ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(ChunkFileId(world, cx, cy), chunk.data(), chunk.size()));
                }
        CompassGetSources()->missionRow = MissionRow;
    }
    // The archive id of world-map chunk (cx, cy) of a world.
    static uint32_t ChunkFileId(uint32_t world, uint32_t cx, uint32_t cy) {
        const char16_t* path = ConstWorldMapGetChunkFile(world, ConstWorldTile{cx, cy});
        for (uint32_t id = 400000; path && id < 402000; ++id) {
            char16_t candidate[16];
            FileIdToPath(candidate, id);
            if (StrCmpI(candidate, path) == 0)
                return id;
        }
        ADD_FAILURE() << "no archive id for chunk " << cx << ", " << cy;
        return 0;
    }
    void TearDown() override {
        GmViewWorldTest::TearDown();
        CompassSourcesReset();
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
    static const CompassMap* Minimap() { return (const CompassMap*)Record()->m_map; }
    // The world-map chunk (cx, cy) under the player's character.
    std::pair<int, int> PlayerChunk() {
        std::pair<int, int> chunk;
        OnGame([&] {
            float rect[4], at[2];
            MapGetRect(rect);
            AgentGetPositionXY(at, 1);
            chunk = {(kMapAt + (int)std::floor((at[0] - rect[0]) / 96)) / 512,
                     (kMapAt + (int)std::floor((rect[3] - at[1]) / 96)) / 512};
        });
        return chunk;
    }
    // The client's drawing messages flushed until the peer has heard `count` of them;
    // then a pause, so the peer's answer lies ready before the next frame and what
    // follows is as old at the pictures however loaded the machine is (a fifth of a
    // second was too short with many sanitized runs side by side).
    bool AnswerReady(CMsgPeer& game, size_t count) {
        OnGame([] { GcFlushTick(0); });
        auto heard = [&] {
            size_t n = 0;
            for (const PeerMsg& m : game.Received())
                n += m.id == 42;
            return n;
        };
        for (unsigned waited = 0; heard() < count && waited < 5000; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return heard() >= count;
    }
    std::vector<uint8_t> CompassPicture() {
        OnGame([] {
            MapTestSettleTextures({Path(kButtonArt), Path(kIconArt), Path(kBackdropArt), Path(kRingArt),
                                   Path(kSpotArt), Path(kFaceRim), Path(kFaceInner), Path(kFaceGloss), Path(kDotArt),
                                   Path(kHighlightArt), Path(kStarArt), Path(kMarkerIcon)});
        });
        std::vector<uint8_t> picture = Picture();
        // Right of the compass the world shows, where the heroes and the others walk as
        // the machine's timing lets them: the compass's pictures leave it black.
        FrameRect r = {};
        FrameVec2 screen = {};
        OnGame([&] {
            r = FrameGetFrameRect(TheCompass());
            screen = FrameGetScreenDims();
        });
        const unsigned w = EndToEndPicture::width, h = EndToEndPicture::height;
        if (picture.size() == (size_t)w * h * 3 && screen.x > 0) {
            const unsigned from = std::min(w, (unsigned)std::ceil(r.right / screen.x * (float)w));
            for (unsigned y = 0; y < h; ++y)
                std::fill_n(picture.begin() + ((size_t)y * w + from) * 3, (size_t)(w - from) * 3, (uint8_t)0);
        }
        return picture;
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

// The drawing messages (42) as the game peer recorded them: the stroke and the knots
// as (x, y) grid points.
std::string DrawMessages(const std::vector<PeerMsg>& received) {
    std::string text;
    for (const PeerMsg& m : received) {
        if (m.id != 42)
            continue;
        text += "game message 42";
        for (const PeerField& field : m.fields) {
            if (field.bytes.empty()) {
                text += " " + std::to_string(field.w[0]);
                continue;
            }
            for (size_t at = 0; at + 4 <= field.bytes.size(); at += 4) {
                uint32_t knot;
                memcpy(&knot, &field.bytes[at], 4);
                text += " (" + std::to_string((int16_t)(knot & 0xFFFF)) + ", " + std::to_string((int16_t)(knot >> 16)) +
                        ")";
            }
        }
        text += "\n";
    }
    return text;
}

// Two markers in explored blocks (one near, one beyond the range on the rim), one in a
// block not explored, the explored blocks (by the markers' world-map pixels over the
// fixture's map) and the active quest's marker.
constexpr float kNear[2] = {kMapPoints[0].x - 1500, kMapPoints[0].y + 900};
constexpr float kFar[2] = {kMapPoints[0].x - 9000, kMapPoints[0].y - 3000};
constexpr float kHidden[2] = {kMapPoints[0].x + 2500, kMapPoints[0].y - 3200};
constexpr uint32_t kRevealed[2][2] = {{15, 15}, {13, 17}};
constexpr uint32_t kQuest = 4;
constexpr float kQuestAt[2] = {kMapPoints[0].x + 2000, kMapPoints[0].y - 1200};
// A quest name as the server codes it.
const char16_t kQuestName[] = u"\x8102\x4CBA\x0101\x010B\x0102\x010A";

// The player's surroundings on the compass: the world map's chunks meeting under the map
// with the filler beyond it, the face, the agents as dots, two markers (one near, one
// beyond the range on the rim; a third in a block the peer's grid leaves unexplored is
// hidden), the quest star the peer's active quest places. A click on the disc pings
// there and goes to the peer as one knot, which answers by walking the player's
// character diagonally across the chunks' borders; on the way the player draws a
// stroke with the mouse (sent as knots, which the peer answers with the party member's
// line). Both ribbons, the click's ping and the picture the walk moved, at 1 s and 4 s
// after the member's line came.
TEST_F(CompassEndToEndTest, PictureMarkersQuestStarAndStrokesWhileThePlayerWalksAcrossAChunkBorder) {
    std::vector<MsgPeerStep> script = CompassScript();
    const float near[2] = {kNear[0], kNear[1]}, far[2] = {kFar[0], kFar[1]};
    script.push_back(GamePeer::Send(
        Msg(140, {U32(7), CharTestPair(near[0], near[1]), U32(0), U32(0), U32(2), U32(kMarkerIcon), Text(u"")})));
    script.push_back(GamePeer::Send(
        Msg(140, {U32(8), CharTestPair(far[0], far[1]), U32(0), U32(0), U32(2), U32(kMarkerIcon), Text(u"")})));
    // A third marker inside the range whose block the player has not explored.
    script.push_back(GamePeer::Send(
        Msg(140, {U32(9), CharTestPair(kHidden[0], kHidden[1]), U32(0), U32(0), U32(2), U32(kMarkerIcon), Text(u"")})));
    // The explored grid: 32 x 32 blocks of 32 world-map pixels, none explored, then the
    // blocks around the first two markers revealed.
    script.push_back(GamePeer::Send(Msg(138, {U32(32), U32(32), U32(0)})));
    for (const auto& block : kRevealed)
        script.push_back(GamePeer::Send(Msg(139, {U32(block[0]), U32(block[1])})));
    // The quest, its marker south-east of the player, made the active one.
    const PeerField quest = CharTestPair(kQuestAt[0], kQuestAt[1]);
    script.push_back(GamePeer::Send(Msg(72, {U32(kQuest), quest, U32(0), U32(kWorld), U32(4), Text(kQuestName),
                                              Text(u""), Text(u""), U32(0)})));
    script.push_back(GamePeer::Send(Msg(82, {U32(kQuest), quest, U32(0), U32(kWorld)})));
    CMsgPeer auth, game;
    uint16_t port = 0;
    ASSERT_NO_FATAL_FAILURE(StartWorld(&auth, &game, script, &port));
    ASSERT_TRUE(FramesUntil([] {
        CharCliMarker m;
        return CharCliHeroGetCount() == 2 && CharCliMarkerGet(8, &m);
    })) << "the peer formed the party and placed the markers" << game.Error();
    PlatWindowSetClientRect(Window(), 0, 0, (int)kWidth, (int)kHeight);
    PlatWindowPostMessage(Window(), PLAT_WM_SIZE, 0, (intptr_t)(kHeight << 16 | kWidth));
    OnGame([] {
        for (const GmPlaceholderChild& child : GmPlaceholderFrames::s_children)
            if (FrameIsValid(child.frame))
                FrameShow(child.frame, 0);
        const FrameVec2 screen = FrameGetScreenDims();
        FrameMove(TheCompass(), FrameVec2{0, 0}, FrameVec2{screen.y / COMPASS_ASPECT, screen.y});
    });
    ASSERT_TRUE(FramesUntil([] {
        const Compass* c = Record();
        return c && c->m_markers && ((const CompassMarker*)c->m_markers)->Entries().size() > 9 &&
               c->m_target->Quest() == kQuest;
    })) << "the markers and the quest reached the compass";
    // The blocks the peer revealed are those of the first two markers, not the third's.
    OnGame([] {
        float rect[4];
        MapGetRect(rect);
        auto block = [&](const float at[2], unsigned k) {
            const float px = k ? (rect[3] - at[1]) / 96 : (at[0] - rect[0]) / 96;
            return (int)std::floor((kMapAt + px) / 32);
        };
        const float nearAt[2] = {kNear[0], kNear[1]}, farAt[2] = {kFar[0], kFar[1]};
        for (unsigned k = 0; k < 2; ++k) {
            EXPECT_EQ((int)kRevealed[0][k], block(nearAt, k));
            EXPECT_EQ((int)kRevealed[1][k], block(farAt, k));
        }
        // A reveal opens the block and its eight neighbours.
        for (const auto& revealed : kRevealed)
            EXPECT_GT(std::max(std::abs(block(kHidden, 0) - (int)revealed[0]),
                               std::abs(block(kHidden, 1) - (int)revealed[1])),
                      1);
        const auto& entries = ((const CompassMarker*)Record()->m_markers)->Entries();
        EXPECT_TRUE(entries[7].shown);
        EXPECT_TRUE(entries[8].shown);
        EXPECT_FALSE(entries[9].shown) << "its block is not explored";
    });
    ASSERT_NO_FATAL_FAILURE(CameraAtRest());
    // The other characters stand as dots in their own (opaque) colours.
    OnGame([] {
        const auto& dots = ((const CompassTarget*)Record()->m_target)->Dots();
        EXPECT_FALSE(dots.empty());
        for (const CompassTarget::Dot& dot : dots)
            EXPECT_EQ(0xFF000000u, dot.colour & 0xFF000000u) << "agent " << dot.agent;
    });

    // The knots go out on a timer that runs from the compass's making: the click and the
    // stroke start in the frame after a send, so the groups do not hang on the frames the
    // network took.
    auto afterASend = [] { return Record()->m_canvas->SendCountdown() > COMPASS_KNOT_SEND_MS - kFrameMs; };
    const std::pair<int, int> startChunk = PlayerChunk();
    unsigned startTextures = 0;
    OnGame([&] { startTextures = Minimap()->Textures(); });
    // A click south-east of the disc's centre (at (65, 65) of the window) sends one knot
    // and pings there; the server answers it by walking the player's character.
    ASSERT_TRUE(FramesUntil(afterASend));
    EXPECT_TRUE(PlatWindowInjectMouseMove(Window(), 84, 80));
    Frames(2);
    EXPECT_TRUE(PlatWindowInjectButton(Window(), 0, true, false, 84, 80));
    Frame();
    EXPECT_TRUE(PlatWindowInjectButton(Window(), 0, false, false, 84, 80));
    ASSERT_TRUE(FramesUntil([] { return Record()->m_canvas->Pending().empty(); }));
    OnGame([] {
        const auto& pings = Record()->m_canvas->Pings();
        ASSERT_EQ(1u, pings.size()) << "the click's ping";
        EXPECT_EQ(COMPASS_CLICK_COLOUR, pings[0].colour);
    });
    // The walk is awaited without frames: it starts in the frame after the send, whatever
    // the network took.
    ASSERT_TRUE(AnswerReady(game, 1)) << game.Error();
    // The stroke is drawn while the character crosses the chunks' western border.
    ASSERT_TRUE(FramesUntil([&] { return PlayerChunk().first != startChunk.first; })) << "the walk came";
    // A stroke across the disc's upper half.
    const int stroke[5][2] = {{40, 50}, {52, 40}, {66, 36}, {80, 40}, {92, 52}};
    ASSERT_TRUE(FramesUntil(afterASend));
    EXPECT_TRUE(PlatWindowInjectMouseMove(Window(), stroke[0][0], stroke[0][1]));
    Frames(2);
    EXPECT_TRUE(PlatWindowInjectButton(Window(), 0, true, false, stroke[0][0], stroke[0][1]));
    for (const auto& p : stroke) {
        Frames(2);
        EXPECT_TRUE(PlatWindowInjectMouseMove(Window(), p[0], p[1]));
    }
    Frames(2);
    EXPECT_TRUE(PlatWindowInjectButton(Window(), 0, false, false, stroke[4][0], stroke[4][1]));
    // The knots out, the peer's answer is awaited without frames: the lines' ages then do
    // not hang on how long the network took.
    ASSERT_TRUE(FramesUntil([] { return Record()->m_canvas->Pending().empty(); }));
    ASSERT_TRUE(AnswerReady(game, 2)) << game.Error();
    // The member's line: its first point's age is the time since it came.
    auto memberAge = [this] {
        float age = -1;
        OnGame([&] {
            const Compass* c = Record();
            for (const CompassPath* p = c ? c->m_canvas->Paths().Head() : nullptr; p; p = c->m_canvas->Paths().Next(p))
                if (p->owner == (int32_t)kMemberPlayer && !p->points.empty())
                    age = p->points[0].age;
        });
        return age;
    };
    ASSERT_TRUE(FramesUntil([&] { return memberAge() >= 0; })) << "the member's line came" << game.Error();
    // The quest star turns from the compass's making; from here on its phase follows the
    // frames to the pictures alone.
    OnGame([] { ((CompassTarget*)Record()->m_target)->SetStarAngle(0); });
    const struct {
        float age;
        const char* golden;
    } pictures[] = {{1.0f, "CompassDrawing-1.png"}, {4.0f, "CompassDrawing-4.png"}};
    for (const auto& p : pictures) {
        ASSERT_TRUE(FramesUntil([&] { return memberAge() + kFrameMs / 1000.0f >= p.age - 0.026f; })) << p.golden;
        // On the other side of both borders; the minimap took in the region the
        // character walked into.
        const std::pair<int, int> chunk = PlayerChunk();
        EXPECT_NE(startChunk.first, chunk.first) << p.golden;
        EXPECT_NE(startChunk.second, chunk.second) << p.golden;
        OnGame([&] { EXPECT_LT(startTextures, Minimap()->Textures()) << p.golden; });
        const std::vector<uint8_t> picture = CompassPicture();
        ASSERT_FALSE(picture.empty());
        EXPECT_EQ(D3dCompareGolden(std::string(kGolden) + p.golden, picture, EndToEndPicture::width,
                                   EndToEndPicture::height, false),
                  "");
    }
    OnGame([] { GcFlushTick(0); });
    for (size_t have = 0; have != game.Received().size();) {
        have = game.Received().size();
        game.WaitReceived(have + 1, 500);
    }
    ExpectSourceFile(std::string(kGolden) + "CompassDrawing.txt", DrawMessages(game.Received()));
}

} // namespace CompassEndToEndTestLocal

// Damage and heal numbers end to end over loopback, in the world of the view's
// end-to-end run (GmViewWorld.h). Two other characters walk up to stand in front of the
// player's; the game peer then sends, in one write, three agent events with a source
// (message 159): the player's character hit by another, another hit by the player with
// a skill, and the third healed by the player. The characters of this world are test
// views, not the character views whose health changes post numbers, so each event's
// reaction posts the number as a health change does: kind 0, the change as the value,
// the source, and for the skill row the skill (shown by its icon, the float style's
// default). The game view turns the UI messages into three number floaters born in one
// frame; at 0.3 s and 0.9 s of their motion the frame on the Direct3D 9 stand-in's
// reference rasteriser equals a golden PNG, and the numbers' UI messages with every
// creation and destruction of a floater child until they all ended equal a golden text.
// The glyph textures are a 4 x 4 grid of blocky digits, minus and plus, one colour per
// number material.
// QV_UPDATE_GOLDEN=1 (with QV_SOURCE_DIR) writes the goldens on a developer's machine.
#include "Tests/Game/Ui/Game/EndToEnd/AgentTextWorld.h"

#include "Engine/Map/Environment/EnvLocal.h"
#include "Engine/Map/Water/WaterLocal.h"
#include "Game/Comm/CommCli.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Ui/Game/AgentText/AtModelLocal.h"

namespace AtFloatersEndToEndTestLocal {

using namespace UiGameLoopback;
using namespace GmViewWorld;
using namespace AgentTextWorld;

constexpr uint32_t kPlainEvent = 20; // a number without a skill
constexpr uint32_t kSkillEvent = 38; // a number caused by kSkill (a row that turns nobody)
constexpr uint32_t kSkill = 5;
// Where the two others gather, ahead of the player's character (at 80, 200, facing north).
constexpr float kGather[2][2] = {{-60, 430}, {160, 470}};
// The events: {event, target, source, change}.
constexpr int32_t kHits[3][4] = {
    {kPlainEvent, 1, 2, -45},  // the player's character hit by agent 2
    {kSkillEvent, 2, 1, -120}, // agent 2 hit by the player with the skill
    {kPlainEvent, 3, 1, 60},   // agent 3 healed by the player
};

// ---- the glyph textures ---------------------------------------------------------------------------
// Digits, minus and plus as 3 x 5 blocks, rows from the top.
constexpr const char* kGlyphRows[FLOATER_CHARACTERS][5] = {
    {"###", "#.#", "#.#", "#.#", "###"}, {".#.", "##.", ".#.", ".#.", "###"}, {"###", "..#", "###", "#..", "###"},
    {"###", "..#", ".##", "..#", "###"}, {"#.#", "#.#", "###", "..#", "..#"}, {"###", "#..", "###", "..#", "###"},
    {"###", "#..", "###", "#.#", "###"}, {"###", "..#", ".#.", ".#.", ".#."}, {"###", "#.#", "###", "#.#", "###"},
    {"###", "#.#", "###", "..#", "###"}, {"...", "...", "###", "...", "..."}, {"...", ".#.", "###", ".#.", "..."},
};
constexpr uint32_t kGlyphColours[AT_NUMBER_MATERIALS] = {0xFF40FF40, 0xFF40C0FF, 0xFFC0C0C0, 0xFFFF4040,
                                                           0xFFFFA020};

// A 64 x 64 texture of 16 x 16 cells: each glyph drawn with 2 x 2 texels a block, centred,
// in the colour, on transparent black; the texture's first row is the image's top.
ImgFileBytes GlyphTexture(uint32_t colour) {
    constexpr unsigned kSide = 64, kCell = 16;
    ImgFileBytes pixels(kSide * kSide * 4, 0);
    for (uint32_t glyph = 0; glyph < FLOATER_CHARACTERS; ++glyph) {
        const unsigned cx = (glyph % 4) * kCell, cy = (glyph / 4) * kCell;
        for (unsigned row = 0; row < 5; ++row)
            for (unsigned col = 0; col < 3; ++col) {
                if (kGlyphRows[glyph][row][col] != '#')
                    continue;
                for (unsigned dy = 0; dy < 2; ++dy)
                    for (unsigned dx = 0; dx < 2; ++dx) {
                        const unsigned x = cx + 5 + col * 2 + dx, y = cy + 3 + row * 2 + dy;
                        for (unsigned k = 0; k < 4; ++k)
                            pixels[(y * kSide + x) * 4 + k] = (uint8_t)(colour >> (8 * k));
                    }
            }
    }
    return DdsWrite(DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, kSide, kSide), pixels);
}

// ---- what the test records ------------------------------------------------------------------------
int32_t UiListener(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == AV_MSG_FLOAT_NUMBER && msg) {
        const AvFloatNumberMsg* n = (const AvFloatNumberMsg*)msg;
        Record("ui 0x1000000f {agent " + std::to_string(n->agent) + ", kind " + std::to_string(n->value) +
               ", name " + (n->name ? "coded" : "none") + ", skill " + std::to_string(n->w6) + ", display " +
               std::to_string(n->w7) + ", source " + std::to_string(n->w8) + ", value " +
               std::to_string((int32_t)n->w9) + "}");
        return 1;
    }
    return RecordUiMessage(hdr, msg, result);
}

// The rows' reactions: the agent's view posts the number as a health change does.
void PostPlain(AgentId agent, unsigned count, const AvServerEventArg* args) {
    IAgentView::CAgentView* view = ManagerFindCharView(agent);
    if (view && count == 2)
        view->PostFloatNumber(args[1].u, args[0].u, 0);
}
void PostSkill(AgentId agent, unsigned count, const AvServerEventArg* args) {
    IAgentView::CAgentView* view = ManagerFindCharView(agent);
    if (view && count == 2)
        view->PostSkillFloatNumber(kSkill, args[1].u, args[0].u, 0);
}

std::vector<PeerBytes> PeerAnswer(const PeerMsg& msg) {
    if (msg.id != 99 || msg.fields.size() < 2)
        return {};
    std::vector<PeerBytes> out;
    if (msg.fields[1].text == u"gather") {
        for (uint32_t n = 0; n < 2; ++n)
            out.push_back(GamePeer::Encode(Agents(
                AgentMinute::Format("0 41 agent=%u point=%.0f,%.0f", n + 2, kGather[n][0], kGather[n][1]))));
    } else if (msg.fields[1].text == u"hits") {
        PeerBytes all;
        for (const auto& hit : kHits) {
            const PeerBytes one = GamePeer::Encode(
                Msg(159, {U32((uint32_t)hit[0]), U32((uint32_t)hit[1]), U32((uint32_t)hit[2]), U32((uint32_t)hit[3])}));
            all.insert(all.end(), one.begin(), one.end());
        }
        out.push_back(all);
    }
    return out;
}

std::string RowName(uint32_t event) {
    return "AvCharOnEvent" + std::to_string(event);
}

class AtFloatersEndToEndTest : public AgentTextWorldTest {
protected:
    Answer GameAnswer() override { return PeerAnswer; }
    void SetUp() override {
        AgentTextWorldTest::SetUp();
        if (HasFatalFailure())
            return;
        for (uint32_t i = 0; i < AT_NUMBER_MATERIALS; ++i) {
            const ImgFileBytes glyphs = GlyphTexture(kGlyphColours[i]);
            ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(AT_NUMBER_TEXTURE_FILE[i], glyphs.data(), glyphs.size()));
        }
        // The skill's icon: a violet square in a light frame.
        const ConstSkillData* skill = ConstSkillGet(kSkill);
        ASSERT_TRUE(skill && skill->icon);
        constexpr unsigned kIcon = 32; // inside the 56 x 56 slot
        ImgFileBytes texels;
        for (unsigned y = 0; y < kIcon; ++y)
            for (unsigned x = 0; x < kIcon; ++x) {
                const bool edge = x < 4 || y < 4 || x >= kIcon - 4 || y >= kIcon - 4;
                const uint32_t c = edge ? 0xFFE0E0E0u : 0xFF8030C0u;
                for (unsigned k = 0; k < 4; ++k)
                    texels.push_back((uint8_t)(c >> (8 * k)));
            }
        const ImgFileBytes icon =
            DdsWrite(DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, kIcon, kIcon), texels);
        ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(skill->icon, icon.data(), icon.size()));
    }
    void TearDown() override {
        AvServerEventSetReaction(RowName(kPlainEvent).c_str(), nullptr);
        AvServerEventSetReaction(RowName(kSkillEvent).c_str(), nullptr);
        AgentTextWorldTest::TearDown();
    }
    // The motion time of the oldest floater (all three were born together), -1 for none.
    static float FirstTime() {
        AtFloat* first = AtFloatHead();
        return first ? static_cast<AtModelFloat*>(first)->m_time : -1.0f;
    }
};

TEST_F(AtFloatersEndToEndTest, DamageAndHealNumbersFlyOverThreeAgentsAndEnd) {
    CMsgPeer auth, game;
    uint16_t port = 0;
    // Big enough to read the digits.
    m_width = 384;
    m_height = 288;
    ASSERT_NO_FATAL_FAILURE(StartWorld(&auth, &game, WorldScript(), &port));
    HidePlaceholders(); // they would cover the heads
    OnGame([] {
        const uint32_t listener = FrameCreate(0, 0, 0, UiListener, nullptr, nullptr);
        for (uint32_t id : {(uint32_t)AV_MSG_FLOAT_NUMBER, 0x1000000eu, 0x10000010u, 0x10000012u})
            FrameSubscribe(listener, id);
        AvServerEventSetReaction(RowName(kPlainEvent).c_str(), PostPlain);
        AvServerEventSetReaction(RowName(kSkillEvent).c_str(), PostSkill);
        CommCliSendChat(u"gather", 0);
    });
    ASSERT_TRUE(FramesUntil([] {
        for (uint32_t n = 0; n < 2; ++n) {
            float xy[2] = {};
            AgentGetPositionXY(xy, n + 2);
            if (std::fabs(xy[0] - kGather[n][0]) > 0.5f || std::fabs(xy[1] - kGather[n][1]) > 0.5f)
                return false;
        }
        return true;
    })) << "the two gathered" << game.Error();
    OnGame([] { MapSetTerrainBudget(2); });

    // The numbers: all three are born in the frame that hears the events; until then the
    // frame time and the camera start afresh at every frame.
    OnGame([] { CommCliSendChat(u"hits", 0); });
    m_restartClocks = true;
    ASSERT_TRUE(Until([] { return LiveFloaters() != 0; })) << game.Error();
    m_restartClocks = false;
    const unsigned birth = s_frame;
    ASSERT_EQ(3u, LiveFloaters()) << "the three numbers were born together";
    OnGame([] {
        MapWaterResetStatics();
        EnvResetWindClock();
    });

    for (const float at : {0.3f, 0.9f}) {
        ASSERT_TRUE(Until([at] { return FirstTime() >= at; })) << at;
        ++s_frame;
        const std::vector<uint8_t> picture = Picture();
        ASSERT_FALSE(picture.empty()) << "a frame was drawn";
        const std::string name = at < 0.5f ? "AtFloaters-0.3.png" : "AtFloaters-0.9.png";
        EXPECT_EQ(D3dCompareGolden(std::string(kGolden) + name, picture, EndToEndPicture::width,
                                   EndToEndPicture::height, false),
                  "")
            << name;
    }

    // Their motion ends after 1.25 s.
    ASSERT_TRUE(Until([] { return LiveFloaters() == 0; }));
    ExpectSourceFile(std::string(kGolden) + "AtFloaters.txt", RecordText(birth));
}

} // namespace AtFloatersEndToEndTestLocal

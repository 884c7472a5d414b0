// Name plates, party marks and speech bubbles end to end over loopback, in the world of
// the view's end-to-end run (GmViewWorld.h). The game peer places two more players and
// walks five others close together in front of the player's character; the agent views
// show every player's label (the label mask of players), which the game view turns into
// plates; two of the others are in the player's party (marks by number: the roster line,
// then the icon with "2"); and the peer sends two speech lines as coded chat lines of
// agents (messages 92 and 94), which become bubbles. 60 frames later the frame on the
// Direct3D 9 stand-in's reference rasteriser equals a golden PNG in which plates, marks
// and bubbles stack instead of covering each other, and its decoded commands a golden text.
// A titled player's label in the outpost brings its title under its name, and the view's
// later label change reads the name again from the agent; a newer line of a speaker
// replaces its bubble.
// QV_UPDATE_GOLDEN=1 (with QV_SOURCE_DIR) writes the goldens on a developer's machine.
#include "Tests/Game/Ui/Game/EndToEnd/AgentTextWorld.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Map/Environment/EnvLocal.h"
#include "Engine/Map/Water/WaterLocal.h"
#include "Game/AgentView/AvCharLocal.h"
#include "Game/Comm/CommCli.h"
#include "Game/Ui/Game/AgentText/AtPlateLocal.h"

#include <cstdio>
#include <sstream>

namespace AtPlatesEndToEndTestLocal {

using namespace UiGameLoopback;
using namespace GmViewWorld;
using namespace AgentTextWorld;

constexpr unsigned kPictureFrames = 60;
constexpr uint32_t kSpeechString = 1151; // "%str1%": the spoken words as they came
constexpr uint32_t kTitleString = 1152;  // the name of title tier 1
constexpr uint32_t kPlayerNameString = 2729; // "%str1%": a player's name as the character client codes it
// Where the five others gather, ahead of the player's character and close together.
constexpr float kGather[5][2] = {{-120, 470}, {-70, 500}, {-20, 470}, {30, 500}, {80, 470}};
// The party: players 2 and 3 with the numbers their marks show.
constexpr uint32_t kParty[2][2] = {{2, 1}, {3, 2}};

// 32 x 32 arts of the plates, marks and bubbles, drawn here: the description's panel, the
// marker, the party icon and the bubble (dark under the white words, its bottom band clear
// but for the tail).
ImgFileBytes Art(const std::function<uint32_t(unsigned x, unsigned y)>& texel, unsigned size = 32) {
    ImgFileBytes pixels;
    for (unsigned y = 0; y < size; ++y)
        for (unsigned x = 0; x < size; ++x) {
            const uint32_t c = texel(x, y);
            for (unsigned k = 0; k < 4; ++k)
                pixels.push_back((uint8_t)(c >> (8 * k)));
        }
    return DdsWrite(DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, size, size), pixels);
}
uint32_t Panel(unsigned x, unsigned y) {
    const bool edge = x < 2 || y < 2 || x > 29 || y > 29;
    return edge ? 0xFFC0A060u : 0xC0302818u;
}
uint32_t Marker(unsigned x, unsigned y) {
    const int dx = (int)x - 16, dy = (int)y - 16;
    return dx * dx + dy * dy < 100 ? 0xFFF0D020u : 0x00000000u;
}
uint32_t PartyIcon(unsigned x, unsigned y) {
    return (x / 4 + y / 4) % 2 ? 0xFF40C0FFu : 0xFF2060A0u;
}
uint32_t Bubble(unsigned x, unsigned y) {
    // Rows from the top: the body to v 0.84375 (27 of 32), then the tail between u 0.4375
    // and 0.5625 (14 to 18), narrowing down.
    if (y < 27)
        return (x == 0 || x == 31 || y == 0) ? 0xFFE0E0E0u : 0xE0303848u;
    const unsigned half = (31 - y) / 2;
    return x >= 16 - half - 1 && x <= 15 + half + 1 ? 0xE0303848u : 0x00000000u;
}

// The peer's answers to the test's chat lines: "gather" announces and places players 5
// and 6 and walks the others together; "speak" sends two coded lines of agents 2 and 4.
std::u16string s_lines[3], s_titleName;
std::vector<PeerBytes> PeerAnswer(const PeerMsg& msg) {
    if (msg.id != 99 || msg.fields.size() < 2)
        return {};
    std::vector<PeerBytes> out;
    if (msg.fields[1].text == u"gather") {
        // The title tiers the server names: tier 1, rank 3.
        out.push_back(GamePeer::Encode(Msg(242, {U32(1), U32(0), U32(3), Text(s_titleName.c_str())})));
        for (uint32_t n = 5; n <= 6; ++n) {
            const std::u16string name = u"Other" + std::u16string(1, (char16_t)('0' + n));
            out.push_back(GamePeer::Encode(Msg(88, {U32(n), U32(n), U32(0), U32(2), U32(0), U32(0), Text(name.c_str())})));
            out.push_back(GamePeer::Encode(Agents(Placed(n, CHAR_CLASS_PLAYER_BASE + n, 1, kGather[n - 2]))));
        }
        for (uint32_t n = 2; n <= 4; ++n)
            out.push_back(GamePeer::Encode(Agents(
                AgentMinute::Format("0 41 agent=%u point=%.0f,%.0f", n, kGather[n - 2][0], kGather[n - 2][1]))));
    } else if (msg.fields[1].text == u"speak") {
        PeerBytes all;
        const uint32_t speakers[2] = {2, 4};
        for (unsigned i = 0; i < 2; ++i)
            for (const PeerMsg& m : {Msg(92, {Text(s_lines[i].c_str())}), Msg(94, {U32(speakers[i]), U32(1), Text(u"")})}) {
                const PeerBytes one = GamePeer::Encode(m);
                all.insert(all.end(), one.begin(), one.end());
            }
        out.push_back(all);
    } else if (msg.fields[1].text == u"again") {
        PeerBytes all;
        for (const PeerMsg& m : {Msg(92, {Text(s_lines[2].c_str())}), Msg(94, {U32(2), U32(1), Text(u"")})}) {
            const PeerBytes one = GamePeer::Encode(m);
            all.insert(all.end(), one.begin(), one.end());
        }
        out.push_back(all);
    }
    return out;
}

uint32_t View() {
    return FrameGetChild(s_game, UI_GAME_CHILD_VIEW);
}

GmApiSources s_partySources;
bool PartyRecord(uint32_t player, uint32_t words[2]) {
    for (const auto& row : kParty)
        if (row[0] == player) {
            words[0] = player;
            words[1] = row[1];
            return true;
        }
    return false;
}

class AtPlatesEndToEndTest : public AgentTextWorldTest {
protected:
    Answer GameAnswer() override { return PeerAnswer; }
    void SetUp() override {
        AgentTextWorldTest::SetUp();
        if (HasFatalFailure())
            return;
        // The characters' views are the character views themselves: their labels are the
        // plates' requests.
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
        m_strings.records[4] = StringRecordPlain(u"%num1%");
        m_strings.records[kSpeechString] = StringRecordPlain(u"%str1%");
        m_strings.records[kPlayerNameString] = StringRecordPlain(u"%str1%");
        m_strings.fileIds.push_back(6102); // the strings from 2048 on, the player name's among them
        m_strings.records[kTitleString] = StringRecordPlain(u"Champion");
        ASSERT_NO_FATAL_FAILURE(WriteStrings());
        const std::pair<uint32_t, uint32_t (*)(unsigned, unsigned)> arts[] = {
            {AT_NAME_DESC_ART, Panel}, {AT_NAME_MARKER_ART, Marker}, {AT_MONOLOG_TEXTURE, Bubble}};
        for (const auto& [file, texel] : arts) {
            const ImgFileBytes bytes = Art(texel);
            ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(file, bytes.data(), bytes.size()));
        }
        const ImgFileBytes icon = Art(PartyIcon, 16);
        ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(AT_PARTY_ICON_ART, icon.data(), icon.size()));
    }
    void TearDown() override {
        if (m_sources)
            OnGame([this] { GmApiSetSources(m_sources); });
        AgentTextWorldTest::TearDown();
    }
    // Children of the view whose codes lie in the range, by agent.
    static std::vector<uint32_t> Agents(uint32_t rangeBegin) {
        std::vector<uint32_t> agents;
        for (uint32_t agent = 1; agent < 16; ++agent)
            if (FrameGetChild(View(), (int32_t)(rangeBegin + agent)))
                agents.push_back(agent);
        return agents;
    }
    const GmApiSources* m_sources = nullptr;
};

TEST_F(AtPlatesEndToEndTest, PlatesMarksAndBubblesOverAgentsCloseTogetherStackAndATitleShowsUnderItsName) {
    CMsgPeer auth, game;
    uint16_t port = 0;
    // Big enough to read the names.
    m_width = 576;
    m_height = 432;
    ASSERT_NO_FATAL_FAILURE(StartWorld(&auth, &game, WorldScript(), &port));
    HidePlaceholders();
    OnGame([] {
        s_titleName = TextMakeCoded(kTitleString);
        CommCliSendChat(u"gather", 0);
    });
    ASSERT_TRUE(FramesUntil([] {
        for (uint32_t n = 2; n <= 6; ++n) {
            float xy[2] = {};
            if (!AvValidate(n))
                return false;
            AgentGetPositionXY(xy, n);
            if (std::fabs(xy[0] - kGather[n - 2][0]) > 0.5f || std::fabs(xy[1] - kGather[n - 2][1]) > 0.5f)
                return false;
        }
        return true;
    })) << "the five gathered" << game.Error();
    OnGame([] { MapSetTerrainBudget(2); });

    // Every name shown, as the view's key for all names does: the view makes a plate of each.
    OnGame([] {
        GmViewSetStateBits(GM_VIEW_LABELS_ALL, 0);
        GmViewApplyLabelMask();
    });
    ASSERT_TRUE(Until([] { return Agents(AT_CODE_NAME).size() >= 5; })) << game.Error();
    // The party: two marks, the roster line for number 1 and the icon with "2".
    OnGame([this] {
        m_sources = GmApiGetSources();
        s_partySources = *m_sources;
        s_partySources.partyRecord = PartyRecord;
        GmApiSetSources(&s_partySources);
        for (const auto& row : kParty)
            FrameBroadcastMessage(0x10000048, &row[0], nullptr);
    });
    std::vector<uint32_t> marked;
    OnGame([&] { marked = Agents(AT_CODE_PARTY); });
    ASSERT_EQ((std::vector<uint32_t>{2, 3}), marked);
    OnGame([] {
        const uint32_t two = FrameGetChild(View(), (int32_t)(AT_CODE_PARTY + 2));
        const uint32_t three = FrameGetChild(View(), (int32_t)(AT_CODE_PARTY + 3));
        EXPECT_TRUE(FrameGetChild(two, AT_PARTY_CHILD_ROSTER));
        EXPECT_TRUE(FrameGetChild(three, AT_PARTY_CHILD_ICON));
        EXPECT_TRUE(FrameGetChild(three, AT_PARTY_CHILD_TEXT));
    });

    // Two speech lines: bubbles over agents 2 and 4.
    OnGame([] {
        s_lines[0] = TextMakeCodedParams(kSpeechString, {TextParamText(PARAM_STR1, u"[Sword;12] for sale")});
        s_lines[1] = TextMakeCodedParams(kSpeechString, {TextParamText(PARAM_STR1, u"Well met<p>!")});
        CommCliSendChat(u"speak", 0);
    });
    ASSERT_TRUE(Until([] { return Agents(AT_CODE_MONOLOG).size() == 2; })) << game.Error();
    OnGame([] {
        for (uint32_t agent : {2u, 4u}) {
            const uint32_t frame = FrameGetChild(View(), (int32_t)(AT_CODE_MONOLOG + agent));
            AtMonolog* bubble = static_cast<AtMonolog*>(AtAvoidFind(frame));
            ASSERT_TRUE(bubble);
        }
    });
    ASSERT_TRUE(Until([] {
        bool ready = true;
        for (uint32_t agent : {2u, 4u}) {
            const uint32_t frame = FrameGetChild(View(), (int32_t)(AT_CODE_MONOLOG + agent));
            const AtMonolog* bubble = static_cast<AtMonolog*>(AtAvoidFind(frame));
            ready = ready && bubble && bubble->m_display.Count() > 1;
        }
        return ready;
    }));
    std::u16string said[2];
    OnGame([&] {
        for (unsigned i = 0; i < 2; ++i) {
            const uint32_t frame = FrameGetChild(View(), (int32_t)(AT_CODE_MONOLOG + (i ? 4 : 2)));
            said[i] = static_cast<AtMonolog*>(AtAvoidFind(frame))->m_display.Data();
        }
    });
    EXPECT_EQ(u"[Sword] for sale", said[0]);
    EXPECT_EQ(u"Well met!", said[1]);

    // The world's own clocks start afresh: the frames before were the machine's.
    OnGame([] {
        MapWaterResetStatics();
        EnvResetWindClock();
        FrameTestResetElapsed();
        RestartCamera();
    });
    const unsigned from = s_frame;
    while (s_frame < from + kPictureFrames - 1)
        Until([] { return true; });
    ++s_frame;
    // Nothing that avoids covers another.
    std::vector<AtRect> shown;
    OnGame([&] {
        for (AtAvoid* item = AtAvoidSortedHead(); item; item = AtAvoidSortedNext(item))
            shown.push_back(item->m_rect);
    });
    EXPECT_GE(shown.size(), 7u) << "five plates and two bubbles at least";
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(AtRectsOverlap(shown[i], shown[j])) << i << " over " << j;
    const std::vector<uint8_t> picture = Picture();
    ASSERT_FALSE(picture.empty()) << "a frame was drawn";
    EXPECT_EQ(D3dCompareGolden(std::string(kGolden) + "AtPlates.png", picture, EndToEndPicture::width,
                               EndToEndPicture::height, false),
              "");
    // Which cached textures a frame frees, and in which order, follows the wall clock of
    // the frames before: the drawing is compared without those lines.
    std::istringstream recorded(GrCmdNumberByAppearance(Commands()));
    std::string drawn;
    for (std::string line; std::getline(recorded, line);)
        if (line.rfind("free ", 0) != 0)
            drawn += line + "\n";
    ExpectSourceFile(std::string(kGolden) + "AtPlatesCommands.txt", drawn);

    // A titled player in the outpost: its highlighted label names the agent whose title
    // the plate shows; renamed since, the label change reads the new name from the agent.
    OnGame([] {
        AvCharSeamSetPlayerRank(3, 1, 1);
        CharCliAgentSetName(3, TextMakeCodedParams(kSpeechString, {TextParamText(PARAM_STR1, u"Renamed")}));
        ManagerFindCharView(3)->SetHighlighted(true);
    });
    std::u16string name, title, expectedTitle, renamed;
    bool titleShown = false;
    OnGame([&] {
        renamed = TextMakeCodedParams(kSpeechString, {TextParamText(PARAM_STR1, u"Renamed")});
        const uint32_t plate = FrameGetChild(View(), (int32_t)(AT_CODE_NAME + 3));
        ASSERT_TRUE(plate);
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(FrameGetChild(plate, AT_NAME_CHILD_NAME), &coded);
        name = coded.Data();
        CtlTextMlGetCodedText(FrameGetChild(plate, AT_NAME_CHILD_DESC), &coded);
        title = coded.Data();
        titleShown = FrameIsShown(FrameGetChild(plate, AT_NAME_CHILD_DESC));
        const char16_t* expected = AvCharGetTitleText(3);
        expectedTitle = expected ? expected : u"";
    });
    EXPECT_EQ(renamed, name);
    ASSERT_FALSE(expectedTitle.empty()) << "rank 1 has a title";
    EXPECT_EQ(expectedTitle, title);
    EXPECT_TRUE(titleShown);

    // Agent 2 speaks again: its new bubble replaces the old one.
    OnGame([] {
        s_lines[2] = TextMakeCodedParams(kSpeechString, {TextParamText(PARAM_STR1, u"Second words")});
        CommCliSendChat(u"again", 0);
    });
    ASSERT_TRUE(Until([] {
        const uint32_t frame = FrameGetChild(View(), (int32_t)(AT_CODE_MONOLOG + 2));
        const AtMonolog* bubble = static_cast<AtMonolog*>(AtAvoidFind(frame));
        return bubble && bubble->m_display.Count() > 1 && std::u16string(bubble->m_display.Data()) == u"Second words";
    })) << game.Error();
    unsigned bubbles = 0;
    OnGame([&] {
        for (uint32_t child = FrameGetRelative(View(), FRAME_REL_FIRST, 0); child;
             child = FrameGetRelative(View(), FRAME_REL_NEXT, child))
            bubbles += FrameGetCode(child) == (int32_t)(AT_CODE_MONOLOG + 2);
    });
    EXPECT_EQ(1u, bubbles);
}

} // namespace AtPlatesEndToEndTestLocal

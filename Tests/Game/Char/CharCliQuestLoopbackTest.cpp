// Quests, markers, the explored map and the observer end to end: the game peer sends a
// quest log (72, 75, 79, 82, 73), map markers (140 to 143), an explored-map stream of a
// 64 x 32 grid in three 137 pieces (written by the test encoder) and a reveal, mission
// completion (147, 148, 152), morale and a score series (155, 190, 192, 193), then an
// observer session (171 on a blue player, then the players walk for 12 s of agent time
// on the fake clock, the player picking a red one by hand midway). The UI messages, the
// getters' answers, the grid's words and the rankings equal the golden text beside this
// file (QV_UPDATE_GOLDEN=1 writes it; a person reads it before it is committed). The hero
// pool and activation messages have their own scene.
#include "Tests/Game/Char/CharCliAgentMsg.h"
#include "Tests/Game/Char/CharCliQuestUiText.h"
#include "Tests/Game/Char/CharMapEncoder.h"
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Peers/GamePeer.h"

#include "Engine/Agent/AgLocal.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Map/Services/MapServices.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Char/Cli/CharCliLocal.h"
#include "Game/Mission/Mission.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Tests/Engine/Agent/AgentTestSupport.h"
#include "Tests/Fixtures/GrTestDevice.h"
#include "Tests/Game/AgentView/AvTestView.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace CharCliQuestLoopbackTestLocal {

using CharCliQuestUiTextLocal::CharCliQuestUiText;
using GamePeer::Msg;
using GamePeer::Text;
using GamePeer::U32;

const uint8_t kQuestKey[16] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                               0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
const uint8_t kQuestCharacter[16] = {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7,
                                     0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF};
// A coded string (string 84410 with the numbers 11 and 10).
const std::u16string kQuestCoded = u"\x8102\x4CBA\x0101\x010B\x0102\x010A";
constexpr uint32_t kRed = 7, kBlue = 9;

PeerField Count(uint32_t n) {
    PeerField f;
    f.w[0] = n;
    return f;
}
PeerField Words(const std::vector<uint32_t>& words) {
    PeerField f;
    for (uint32_t w : words)
        for (int k = 0; k < 4; ++k)
            f.bytes.push_back((uint8_t)(w >> (8 * k)));
    return f;
}

std::string Format(const char* format, double a, double b) {
    char line[96];
    snprintf(line, sizeof line, format, a, b);
    return line;
}

std::string Ascii(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out += *text >= 32 && *text < 127 ? (char)*text : '.';
    return out;
}

// The explored grid: diagonal stripes, and the corner cells explored.
std::vector<bool> Grid() {
    std::vector<bool> cells(64 * 32);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            cells[y * 64 + x] = (x + 2 * y) % 11 < 4 || (x % 63 == 0 && y % 31 == 0);
    return cells;
}

class CharCliQuestLoopbackTest : public GcTest {
protected:
    void SetUp() override {
        GcTest::SetUp();
        if (HasFatalFailure())
            return;
        GcConnSetProtocolHandler(GC_KIND_GAME, nullptr);
        GcTestStoreLogin(kQuestKey, kQuestCharacter);
        MissionStandInTable table = {};
        table.playerId = 1;
        table.map = 1;
        MissionStandInSet(table);
        GrTestReset();
    }
    void TearDown() override {
        if (m_context) {
            OnGame([this] {
                m_told.reset();
                AvShutdown();
                AvSeamSetFactories(nullptr);
                if (m_frames)
                    FrameShutdown();
            });
            // The context's end then releases the graphics objects as the game's does.
            m_context->flags |= EVENT_FLAG_INTERACTIVE;
            Stop();
        }
        MissionStandInReset();
        GcGameResetForTests(true);
        GcAccountResetForTests();
        GcTest::TearDown();
        GrTestReset();
    }
    // Both agent clocks of the game context run on by ms, 10 at a time.
    void Advance(uint32_t ms) {
        OnGame([ms] {
            for (uint32_t left = ms; left;) {
                const uint32_t step = left < 10 ? left : 10;
                AgTimerAdvance(&AgGetContext()->world[WORLD_SYNC].timerQueue, step);
                AgentTestFrame(step);
                left -= step;
            }
        });
    }
    // The UI lines since the last call, each on its own line of the text.
    void Told(std::ostringstream& text) {
        OnGame([&] {
            for (const std::string& line : m_told->lines)
                text << "  " << line << "\n";
            m_told->lines.clear();
        });
    }

    std::unique_ptr<CharCliQuestUiText> m_told;
    bool m_frames = false;
};

TEST_F(CharCliQuestLoopbackTest, AQuestLogMarkersAMapAndAnObserverSessionReachTheWindows) {
    const std::vector<uint8_t> stream = CharMapEncoder::Encode(64, 32, Grid());
    const uint32_t third = (uint32_t)(stream.size() + 11) / 12;
    const std::vector<std::vector<uint32_t>> pieces = CharMapEncoder::Pieces(stream, third);
    ASSERT_EQ(pieces.size(), 3u);
    const PeerField here = CharTestPair(1000, 2000);
    CMsgPeer peer;
    MsgPeerConfig config = GamePeer::Config(97, 0);
    config.script = {
        MsgPeerStep::Expect(1), // the system report
        GamePeer::Send(Msg(85, {U32(2), U32(1), U32(2), U32(3), U32(4), U32(0), U32(5), U32(12), Text(u"")})),
        GamePeer::Send(Msg(88, {U32(1), U32(10), U32(0), U32(2), U32(0), U32(0), Text(u"Own")})),
        GamePeer::Send(Msg(88, {U32(2), U32(11), U32(0), U32(2), U32(0), U32(0), Text(u"Ally")})),
        GamePeer::Send(Msg(88, {U32(3), U32(12), U32(0), U32(2), U32(0), U32(0), Text(u"Rival")})),
        GamePeer::Send(Msg(88, {U32(4), U32(13), U32(0), U32(2), U32(0), U32(0), Text(u"Other")})),
        GamePeer::Send(Msg(241, {U32(7)})),
        GamePeer::Send(CharTestAddAgent(10, CHAR_CLASS_PLAYER_BASE + 1, 1000, 0, kRed)),
        GamePeer::Send(CharTestAddAgent(11, CHAR_CLASS_PLAYER_BASE + 1, 2800, 0, kRed)),
        GamePeer::Send(CharTestAddAgent(12, CHAR_CLASS_PLAYER_BASE + 1, 0, 0, kBlue)),
        GamePeer::Send(CharTestAddAgent(13, CHAR_CLASS_PLAYER_BASE + 1, 0, 2500, kBlue)),
        // The quest log: 72 {quest, pos, mission, flags, name, text2, text3, value}.
        GamePeer::Send(Msg(72, {U32(5), here, U32(0), U32(30), U32(4), Text(kQuestCoded), Text(u""), Text(u""),
                                U32(9)})),
        GamePeer::Send(Msg(75, {U32(5), Text(u"Find the well"), Text(u"by the road")})),
        GamePeer::Send(Msg(79, {U32(6), U32(1), Text(kQuestCoded), Text(u""), Text(u""), U32(2)})),
        GamePeer::Send(Msg(82, {U32(5), CharTestPair(-300, 450), U32(1), U32(31)})),
        GamePeer::Send(Msg(73, {U32(6)})),
        // Markers: two set, a of 3 and c of a free slot, then 3 removed.
        GamePeer::Send(Msg(140, {U32(3), here, U32(0), U32(1), U32(2), U32(3), Text(u"")})),
        GamePeer::Send(Msg(140, {U32(1), CharTestPair(0, 0), U32(0), U32(4), U32(5), U32(6), Text(kQuestCoded)})),
        GamePeer::Send(Msg(142, {U32(3), U32(7)})),
        GamePeer::Send(Msg(143, {U32(2), U32(8)})),
        GamePeer::Send(Msg(141, {U32(3)})),
        // The explored map in three pieces, and a reveal around (40, 20).
        GamePeer::Send(Msg(138, {U32(64), U32(32), U32((uint32_t)stream.size())})),
        GamePeer::Send(Msg(137, {Count((uint32_t)pieces[0].size()), Words(pieces[0])})),
        GamePeer::Send(Msg(137, {Count((uint32_t)pieces[1].size()), Words(pieces[1])})),
        GamePeer::Send(Msg(137, {Count((uint32_t)pieces[2].size()), Words(pieces[2])})),
        GamePeer::Send(Msg(139, {U32(40), U32(20)})),
        // Mission completion: the five sets, one mission's alternate bits, a flag.
        GamePeer::Send(Msg(147, {Count(1), Words({0x5}), Count(1), Words({0x6}), Count(0), Words({}), Count(0),
                                 Words({}), Count(1), Words({0x8})})),
        GamePeer::Send(Msg(148, {U32(40), U32(5)})),
        GamePeer::Send(Msg(152, {U32(33), U32(2)})),
        // Morale, and a score series of two columns with a slice added to the first.
        GamePeer::Send(Msg(155, {U32(12), U32(7)})),
        GamePeer::Send(Msg(190, {Count(6), Words({1, 2, 3, 4, 5, 6})})),
        GamePeer::Send(Msg(192, {U32(1), U32(3)})),
        GamePeer::Send(Msg(190, {Count(3), Words({7, 8, 9})})),
        GamePeer::Send(Msg(193, {U32(1), U32(1)})),
        // The observer follows blue's player 12; the players start walking.
        GamePeer::Send(Msg(171, {U32(12), U32(0)})),
        GamePeer::Send(Msg(41, {U32(10), CharTestPair(3400, 0), U32(0), U32(0)})),
        GamePeer::Send(Msg(41, {U32(12), CharTestPair(2400, 0), U32(0), U32(0)})),
        GamePeer::Send(Msg(41, {U32(13), CharTestPair(-2400, 2500), U32(0), U32(0)})),
        GamePeer::Send(Msg(243, {U32(4), U32(44)})), // the last: the test waits for it
    };
    ASSERT_TRUE(peer.Start(config)) << peer.Error();
    Start(peer.Port());
    HGrDevice device = GrTestCreateDevice(GR_MODE_WINDOWED, nullptr, 0);
    ASSERT_TRUE(device);
    OnGame([&] {
        FrameInit(device);
        m_frames = true;
        const float rect[4] = {-5000, -5000, 5000, 5000};
        AgentSetWorldDims(rect);
        MapSeamSetRect(rect);
        static const AvSeamFactories s_views = {
            [](AgentId agent, uint32_t, uint32_t, uint32_t) -> IAgentView::CAgentView* {
                return new CTestView(agent, AV_TYPE_CHAR);
            },
            [](AgentId agent, uint32_t) -> IAgentView::CAgentView* { return new CTestView(agent, AV_TYPE_GADGET); },
            [](AgentId agent, void*) -> IAgentView::CAgentView* { return new CTestView(agent, AV_TYPE_ITEM); },
        };
        AvSeamSetFactories(&s_views);
        AvInitialize();
        m_told = std::make_unique<CharCliQuestUiText>();
    });
    const ExeAddr address = Addr(0x7F000000u | 97, 9);
    OnGame([&] { GcTransferToGameServer(1, 2, &address, 3, 4, 5); });
    bool done = false;
    ASSERT_TRUE(PumpUntil([&] {
        GcFlushTick(0);
        OnGame([&] { done = CharCliPlayerGetValue12(4) == 44; });
        return done;
    })) << peer.Error();

    std::ostringstream text;
    text << "told during the traffic:\n";
    Told(text);
    OnGame([&] {
        uint32_t iterator = 0;
        for (uint32_t quest; (quest = CharCliQuestEnum(&iterator)) != CHAR_QUEST_NONE;) {
            CharCliQuestText names;
            CharCliQuestGetText(quest, &names);
            CharCliQuestDesc desc;
            const bool described = CharCliQuestGetDesc(quest, &desc);
            text << "quest " << quest << ": name " << Ascii(names.name) << ", flags " << names.flags
                 << ", description " << (described ? Ascii(desc.text1) + " / " + Ascii(desc.text2) : "(none)")
                 << ", value " << desc.value << "\n";
        }
        uint32_t active = 0, mission = 0;
        CharCliPoint point;
        const bool has = CharCliQuestGetActive(&active, &point, &mission);
        text << "active quest: " << has << " " << active << Format(" at (%g, %g)", point.x, point.y) << ", mission "
             << mission << "\n";
        uint32_t words = 0;
        const uint32_t* doneBits = CharCliQuestDoneBits(&words);
        text << "finished quests word 0: 0x" << std::hex << (words ? doneBits[0] : 0) << std::dec << "\n";
        CharCliMarker marker;
        for (uint32_t iterator = 0; CharCliMarkerEnum(&iterator, &marker);)
            text << "marker " << marker.id << Format(" at (%g, %g)", marker.x, marker.y) << ", a " << marker.a
                 << ", b " << marker.b << ", c " << marker.c << ", name " << Ascii(marker.name) << "\n";
        text << "completion (normal/alternate):";
        for (uint32_t mission : {0u, 1u, 2u, 3u, 40u})
            text << " " << mission << ": " << CharCliMissionGetCompletion(mission) << "/"
                 << CharCliMissionGetCompletionAltMode(mission);
        const uint32_t* flags = CharCliMissionFlagBits(&words);
        text << "; flag words " << words << ": 0x" << std::hex << flags[0] << " 0x" << flags[1] << std::dec << "\n";
        text << "morale of 12: " << MoraleGet(12) << "; score slices " << ScoreGetSliceCount() << ":";
        uint32_t next = 0, column = 0;
        while (ScoreNextColumn(&next, &column)) {
            uint32_t values[4] = {};
            const uint32_t slices = ScoreGetColumn(column, 0, values, 4);
            text << " column " << column << " part 0 [";
            for (uint32_t i = 0; i < slices; ++i)
                text << (i ? " " : "") << values[i];
            text << "]";
        }
        text << "\n";
        uint32_t dims[2];
        CharCliGetMapDims(dims);
        const uint32_t* bits = CharCliGetMapData(&words);
        text << "explored map " << dims[0] << " x " << dims[1] << ", " << words << " words, a row a line:\n";
        char word[16];
        for (uint32_t i = 0; i < words; ++i) {
            snprintf(word, sizeof word, "%08X", bits[i]);
            text << (i % 2 ? " " : "  ") << word << (i % 2 ? "\n" : "");
        }
    });
    text << "observing agent 12 (blue); red 10 and 11, blue 12 and 13 walk:\n";
    for (uint32_t second = 0; second <= 12; ++second) {
        OnGame([&] {
            text << second << " s:";
            for (AgentId agent : {10u, 11u, 12u, 13u}) {
                float xy[2];
                AgentGetPositionXY(xy, agent);
                text << " " << agent << Format(" (%.0f, %.0f)", xy[0], xy[1]);
            }
            text << "; scores";
            for (const CCharCliObserver::Team& team : CharCliGetContext()->observer.m_teams)
                text << " " << team.token << Format(": %g", team.score, 0);
            text << "\n";
        });
        Told(text);
        // Midway the player picks red's 11 by hand: its team outweighs the observed agent's.
        if (second == 6) {
            OnGame([] { AvSelectSetManualTarget(11); });
            text << "manual target: 11 (red)\n";
        }
        if (second < 12)
            Advance(1000);
    }

    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_TRUE(root);
    const std::string path = std::string(root) + "/Tests/Game/Char/CharCliQuestLoopback.txt";
    if (getenv("QV_UPDATE_GOLDEN")) {
        std::ofstream out(path);
        out << text.str();
    }
    std::ifstream in(path);
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(text.str(), golden.str());
}

} // namespace CharCliQuestLoopbackTestLocal

// The character objects end to end: the game peer adds the client's own player
// character and two NPCs with the agents' movement messages over loopback and hands
// the client control of its character; the character walks to a point behind an
// L-shaped wall of a built path map on the fake agent clock, turns toward an NPC and
// the server reads the turn message; removing the agents destroys the objects and their
// views. Positions every 250 ms, the found path and the turn the peer received equal
// the golden text beside this file (QV_UPDATE_GOLDEN=1 writes it; a person reads it
// before it is committed).
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Peers/GamePeer.h"
#include "Tests/Game/Char/CharCliAgentMsg.h"

#include "Engine/Agent/AgLocal.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Services/MapServices.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Char/Cli/CharCliLocal.h"
#include "Game/Mission/Mission.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Tests/Engine/Agent/AgentTestSupport.h"
#include "Tests/Fixtures/OutlineWriter.h"
#include "Tests/Game/AgentView/AvTestView.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

using GamePeer::Msg;
using GamePeer::Text;
using GamePeer::U32;

const uint8_t kWalkKey[16] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                              0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
const uint8_t kWalkCharacter[16] = {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7,
                                    0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF};
constexpr AgentId kWalkSelf = 10;

PathData* s_walkMap;
std::vector<MapPoint> s_walkFound; // the points of the last search

void WalkFindPath(const MapPoint& from, const MapPoint& to, float radius, uint32_t maxCount, uint32_t* count,
                  MapPoint* points) {
    unsigned found = 0;
    PathFindPath(s_walkMap, from, to, radius, maxCount, &found, points);
    *count = found;
    s_walkFound.assign(points, points + found);
}

std::string WalkFormat(const char* format, double a, double b) {
    char line[96];
    snprintf(line, sizeof line, format, a, b);
    return line;
}

class CharWalkLoopbackTest : public GcTest {
protected:
    void SetUp() override {
        GcTest::SetUp();
        if (HasFatalFailure())
            return;
        GcConnSetProtocolHandler(GC_KIND_GAME, nullptr);
        GcAccountResetForTests();
        GcGameResetForTests(true);
        GcLoginData login = {};
        login.accountName = u"mira";
        login.characterName = u"Own";
        memcpy(login.key, kWalkKey, 16);
        memcpy(login.characterId, kWalkCharacter, 16);
        GcAccountStoreLogin(login);
        MissionStandInTable table = {};
        table.playerId = 1;
        table.map = 1;
        MissionStandInSet(table);
        // A walled square of 3000 units with an L-shaped wall in it: a bar from (1000, 500)
        // up to (1200, 1200) and one from there left to (500, 1000).
        OwSet set;
        OwAddRing(&set, 0, {{0, 0}, {3000, 0}, {3000, 3000}, {0, 3000}});
        OwAddRing(&set, 0, {{1000, 500}, {1200, 500}, {1200, 1200}, {500, 1200}, {500, 1000}, {1000, 1000}});
        set.seeds.push_back({100.3, 100.3, 0});
        std::vector<uint8_t> content;
        ASSERT_EQ(OwBuildAll(set, &content), 1);
        std::vector<uint8_t> chunk = OwBloatedChunk(set, content);
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        const uint32_t key[4] = {1, 2, 3, 4};
        s_walkMap = PathCreateFromData(key, (uint32_t)chunk.size(), chunk.data(), &progress);
        ASSERT_TRUE(s_walkMap);
        s_walkFound.clear();
        MapSeamPathQueries queries = {};
        queries.findPath = WalkFindPath;
        MapSeamSetPathQueries(&queries);
    }
    void TearDown() override {
        if (m_context) {
            OnGame([] {
                AvShutdown();
                AvSeamSetFactories(nullptr);
            });
            Stop();
        }
        MapSeamSetPathQueries(nullptr);
        if (s_walkMap)
            PathDestroy(s_walkMap);
        s_walkMap = nullptr;
        MissionStandInReset();
        GcGameResetForTests(true);
        GcAccountResetForTests();
        GcTest::TearDown();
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
};

TEST_F(CharWalkLoopbackTest, TheControlledCharacterWalksAroundAWallAndTurnsTowardAnNpc) {
    CMsgPeer peer;
    MsgPeerConfig config = GamePeer::Config(92, 0);
    config.script = {
        MsgPeerStep::Expect(1), // the system report
        GamePeer::Send(Msg(85, {U32(2), U32(1), U32(2), U32(3), U32(4), U32(0), U32(5), U32(12), Text(u"")})),
        GamePeer::Send(Msg(88, {U32(1), U32(kWalkSelf), U32(0), U32(2), U32(0), U32(0), Text(u"Own")})),
        GamePeer::Send(Msg(241, {U32(7)})),
        GamePeer::Send(CharTestAddAgent(kWalkSelf, CHAR_CLASS_PLAYER_BASE + 1, 700, 700, 7)),
        GamePeer::Send(CharTestAddAgent(11, CHAR_CLASS_MONSTER_BASE + 2, 2000, 2500, 7)),
        GamePeer::Send(CharTestAddAgent(12, CHAR_CLASS_MONSTER_BASE + 2, 2500, 500, 9)),
        GamePeer::Send(Msg(34, {U32(kWalkSelf), U32(1)})), // control of the own character
        MsgPeerStep::Expect(2),                              // the turn
        GamePeer::Send(Msg(33, {U32(kWalkSelf)})),
        GamePeer::Send(Msg(33, {U32(11)})),
        GamePeer::Send(Msg(33, {U32(12)})),
    };
    ASSERT_TRUE(peer.Start(config)) << peer.Error();
    Start(peer.Port());
    OnGame([] {
        const float rect[4] = {0, 0, 3000, 3000};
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
    });
    const ExeAddr address = Addr(0x7F000000u | 92, 9);
    OnGame([&] { GcTransferToGameServer(1, 2, &address, 3, 4, 5); });
    bool ready = false;
    ASSERT_TRUE(PumpUntil([&] {
        GcFlushTick(0);
        OnGame([&] { ready = CharCliGetContext()->playerControlledChar && CharCliCharGet(12); });
        return ready;
    })) << peer.Error();

    std::ostringstream text;
    OnGame([&] {
        CharCliContext* c = CharCliGetContext();
        text << "objects:";
        for (AgentId agent : {10u, 11u, 12u})
            text << " " << agent << (CharCliCharGet(agent) ? " made" : " none") << (AvValidate(agent) ? " with view" : "");
        text << "\ncontrolled: agent " << c->playerControlledChar->m_agent << ", player " << c->controlledPlayerId
             << "\n";
        c->playerControlledChar->EnableTurn(true);
        const MapPoint target = {1500, 1500, 0, 0};
        text << "move to (1500, 1500): " << c->playerControlledChar->MoveToPoint(target) << "\npath:";
        for (const MapPoint& p : s_walkFound)
            text << WalkFormat(" (%.1f, %.1f)", p.x, p.y);
        text << "\n";
    });
    for (unsigned sample = 0; sample < 40; ++sample) {
        bool standing = false;
        OnGame([&] {
            float xy[2], v[2];
            AgentGetPositionXY(xy, kWalkSelf);
            AgentGetVelocity(v, kWalkSelf);
            text << sample * 250 << " ms:" << WalkFormat(" (%.1f, %.1f)", xy[0], xy[1]) << "\n";
            standing = v[0] == 0 && v[1] == 0 && sample;
        });
        if (standing)
            break;
        Advance(250);
    }
    // Face the NPC at (2000, 2500): the turn check turns the character and tells the server.
    OnGame([&] {
        CCharCliChar* self = CharCliGetContext()->playerControlledChar;
        float xy[2];
        AgentGetPositionXY(xy, kWalkSelf);
        const float toward[2] = {2000 - xy[0], 2500 - xy[1]};
        self->SetFacing(toward);
    });
    Advance(250);
    OnGame([] { GcFlushTick(0); });
    ASSERT_TRUE(peer.WaitReceived(2, 10000)) << peer.Error();
    for (const PeerMsg& turn : GamePeer::Of(peer.Received(), 63)) {
        float angle, factor;
        memcpy(&angle, &turn.fields[0].w[0], 4);
        memcpy(&factor, &turn.fields[1].w[0], 4);
        text << "turn received:" << WalkFormat(" angle %.4f, factor %.4f", angle, factor) << "\n";
    }
    bool gone = false;
    ASSERT_TRUE(PumpUntil([&] {
        GcFlushTick(0);
        OnGame([&] { gone = !CharCliCharGet(10) && !CharCliCharGet(11) && !CharCliCharGet(12); });
        return gone;
    })) << peer.Error();
    OnGame([&] {
        text << "after removal:";
        for (AgentId agent : {10u, 11u, 12u})
            text << " " << agent << (CharCliCharGet(agent) ? " kept" : " gone") << (AvValidate(agent) ? " with view" : "");
        text << "\ncontrolled: " << (CharCliGetContext()->playerControlledChar ? "still" : "none") << "\n";
    });

    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_TRUE(root);
    const std::string path = std::string(root) + "/Tests/Game/Char/CharCliWalkLoopback.txt";
    if (getenv("QV_UPDATE_GOLDEN")) {
        std::ofstream out(path);
        out << text.str();
    }
    std::ifstream in(path);
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(text.str(), golden.str());
}

} // namespace

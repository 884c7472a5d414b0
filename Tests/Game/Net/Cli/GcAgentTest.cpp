// The agents on the game connection: the server's movement messages reach the agent
// module over loopback, the clock-rate pair (11 when the time messages stop, 12 when
// they come back) reaches the server once each, and the module's rows come back
// when the network client starts again.
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Peers/GamePeer.h"

#include "Engine/Agent/AgLocal.h"
#include "Game/Net/Cli/GcLocal.h"

#include <cstring>

namespace {

using GamePeer::Msg;
using GamePeer::U32;

const uint8_t kKey[16] = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7,
                          0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF};
const uint8_t kCharacter[16] = {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7,
                                0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF};

PeerField F32(float v) {
    PeerField f;
    memcpy(&f.w[0], &v, 4);
    return f;
}

PeerField Pair(float x, float y) {
    PeerField f;
    memcpy(&f.w[0], &x, 4);
    memcpy(&f.w[1], &y, 4);
    return f;
}

// The server adds a standing character at (x, y).
PeerMsg AddAgent(uint32_t agent, float x, float y) {
    return Msg(32, {U32(agent), U32(agent * 10), U32(1),   U32(0),      Pair(x, y),   U32(0), Pair(1, 0), U32(1),
                    F32(200),  F32(1),          F32(20),  U32(0),      F32(10),      U32(0), U32(0),     U32(0),
                    U32(0),    Pair(0, 0),      Pair(INFINITY, INFINITY), U32(0), U32(0), Pair(INFINITY, INFINITY),
                    U32(0)});
}

void Factory(AgentId, uint32_t, uint32_t, AgentNotifyFunc* notify, void** user, float*, uint32_t*) {
    *notify = [](const AgentNotifyRecord*) {};
    *user = nullptr;
}

class GcAgentTest : public GcTest {
protected:
    void SetUp() override {
        GcTest::SetUp();
        GcConnSetProtocolHandler(GC_KIND_GAME, nullptr);
        GcAccountResetForTests();
        GcGameResetForTests(true); // the system report goes out at the first transfer
        GcLoginData login = {};
        login.accountName = u"mira";
        login.characterName = u"Aldra";
        memcpy(login.key, kKey, 16);
        memcpy(login.characterId, kCharacter, 16);
        GcAccountStoreLogin(login);
    }
    void TearDown() override {
        if (m_context)
            Stop();
        GcGameResetForTests(true);
        GcAccountResetForTests();
        GcTest::TearDown();
    }
    // The network client starts in a game context whose agents know kind 1 and a map.
    void StartClient(CMsgPeer& peer, MsgPeerConfig config) {
        ASSERT_TRUE(peer.Start(config)) << peer.Error();
        Start(peer.Port());
        OnGame([] {
            AgentRegisterDef(QV_AGENTDEF_CHAR, Factory);
            const float rect[4] = {0, 0, 10000, 10000};
            AgentSetWorldDims(rect);
        });
        const ExeAddr address = Addr(0x7F000000u | config.hostOctet, 9);
        OnGame([&] { GcTransferToGameServer(1, 2, &address, 3, 4, 5); });
    }
    bool Pump(const std::function<bool()>& done) {
        return PumpUntil([&] {
            GcFlushTick(0);
            return done();
        });
    }
    template <class T>
    T OnAgents(const std::function<T()>& read) {
        T value{};
        OnGame([&] { value = read(); });
        return value;
    }
    // Predicted-world frames of 10 ms, each followed by the frame's send.
    void Frames(unsigned count) {
        for (unsigned i = 0; i < count; ++i)
            OnGame([] {
                AgentUpdate(10);
                GcFlushTick(0);
            });
    }
};

TEST_F(GcAgentTest, TheRatePairReachesTheServerOnceEachAndTheRowsComeBackAfterARestart) {
    CMsgPeer peer;
    MsgPeerConfig config = GamePeer::Config(81, 0);
    config.script = {MsgPeerStep::Expect(1), // the system report
                     GamePeer::Send(Msg(31, {U32(1000)})),
                     GamePeer::Send(AddAgent(5, 1000, 2000)),
                     MsgPeerStep::Expect(2), // message 11
                     GamePeer::Send(Msg(30, {U32(16)})),
                     MsgPeerStep::Expect(3), // message 12
                     MsgPeerStep::Close()};
    StartClient(peer, config);
    ASSERT_TRUE(Pump([&] { return OnAgents<int>([] { return AgentExists(5); }) != 0; })) << peer.Error();
    EXPECT_EQ(OnAgents<float>([] { return AgAgentGet(WORLD_SYNC, 5)->m_point.y; }), 2000.0f);

    // 1240 ms without a time message: nothing yet; at 1250 message 11, once.
    Frames(124);
    EXPECT_TRUE(GamePeer::Of(peer.Received(), 11).empty());
    Frames(1);
    ASSERT_TRUE(peer.WaitReceived(2, 10000)) << peer.Error();
    Frames(100); // on to 2250 ms: the predicted world at half speed, no second 11
    EXPECT_EQ(OnAgents<uint32_t>([] { return AgGetContext()->msSinceTimeMessage; }), 2250u);

    // The time message comes back; the first frame after it sends 12.
    ASSERT_TRUE(Pump([&] { return OnAgents<uint32_t>([] { return AgGetContext()->msSinceTimeMessage; }) == 0; }));
    Frames(3);
    ASSERT_TRUE(peer.WaitFinished(10000)) << peer.Error();
    EXPECT_EQ(GamePeer::Of(peer.Received(), 11).size(), 1u);
    EXPECT_EQ(GamePeer::Of(peer.Received(), 12).size(), 1u);
    ASSERT_TRUE(Pump([] { return !GcGetGameConn() && !GcGameTransferPending(); }));
    Stop();
    peer.Stop();

    // The network client starts again (its channel registered anew): an agent message
    // is still handled.
    CMsgPeer second;
    MsgPeerConfig again = GamePeer::Config(82, 0);
    again.script = {GamePeer::Send(Msg(31, {U32(50)})), GamePeer::Send(AddAgent(7, 300, 400))};
    StartClient(second, again);
    ASSERT_TRUE(Pump([&] { return OnAgents<int>([] { return AgentExists(7); }) != 0; })) << second.Error();
    EXPECT_EQ(OnAgents<float>([] { return AgAgentGet(WORLD_ASYNC, 7)->m_point.x; }), 300.0f);
}

} // namespace

// The agents on the game connection: the server's movement messages reach the agent
// module over loopback, the clock-rate pair (11 when the time messages stop, 12 when
// they come back) reaches the server once each, and the module's rows come back
// when the network client starts again. The agent suites' minute of messages, sent by
// the game peer, gives the same agent trace as played straight into the handlers.
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Engine/Agent/AgentMinute.h"
#include "Tests/Peers/GamePeer.h"

#include "Engine/Agent/AgLocal.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Net/Msg/MsgConn.h"

#include <cstring>

namespace GcAgentTestLocal {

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
    // The network client starts in a game context whose agents know kind 1 and a map
    // (or, for the minute, the agent suites' world and test objects).
    void StartClient(CMsgPeer& peer, MsgPeerConfig config, bool suiteWorld = false) {
        ASSERT_TRUE(peer.Start(config)) << peer.Error();
        Start(peer.Port());
        OnGame([&] {
            if (suiteWorld) {
                AgentTestResetNotes();
                AgentTestSetUpWorld();
                return;
            }
            AgentRegisterDef(QV_AGENTDEF_CHAR, Factory);
            const float rect[4] = {0, 0, 10000, 10000};
            AgentSetWorldDims(rect);
        });
        Connect(config);
    }
    void Connect(const MsgPeerConfig& config) {
        const ExeAddr address = Addr(0x7F000000u | config.hostOctet, 9);
        OnGame([&] { GcTransferToGameServer(1, 2, &address, 3, 4, 5); });
    }
    // Client messages 9 until the peer has received total messages in all; one at a
    // time, so that the count is not passed by more than an 11 or 12 on its way.
    void SendUntil(CMsgPeer& peer, size_t total) {
        for (size_t have = peer.Received().size(); have < total; have = peer.Received().size()) {
            OnGame([] {
                const uintptr_t words[] = {9, 0};
                MsgConnSend(GcGetGameConn(), words, 2);
                GcFlushTick(0);
            });
            ASSERT_TRUE(peer.WaitReceived(have + 1, 10000)) << peer.Error();
        }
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

// The peer sends each message of the minute with a ping behind it only when the
// client's messages 9 reach that step's count, which the test sends at the step's
// time; the client reads the socket only when the test pumps it, up to that ping, so
// each message is handled between the same frames as when played straight into the
// handlers. The counts go up by two a step: an 11 or 12 the frames send between two
// steps is absorbed without letting the next message out early.
TEST_F(GcAgentTest, AMinuteFromThePeerFollowsTheStoredTraceAndAnAgentMessageIsHandledAfterAReconnect) {
    const std::vector<AgentTraceStep> steps = AgentMinute::Steps();
    ASSERT_FALSE(steps.empty());
    auto countBefore = [](size_t step) { return 2 + 2 * step; };
    auto ping = [](size_t step) { return (uint32_t)(step % 4000) + 1; };
    CMsgPeer peer;
    MsgPeerConfig config = GamePeer::Config(83, 0);
    config.script = {MsgPeerStep::Expect(1)}; // the system report
    for (size_t i = 0; i < steps.size(); ++i) {
        config.script.push_back(MsgPeerStep::Expect(countBefore(i)));
        config.script.push_back(GamePeer::Send(AgentTracePeerMsg(steps[i])));
        config.script.push_back(GamePeer::Send(Msg(13, {U32(ping(i))})));
    }
    const size_t end = countBefore(steps.size());
    config.script.push_back(MsgPeerStep::Expect(end + 1)); // the leave
    config.script.push_back(MsgPeerStep::Close());
    MapSeamSetWalkable(true);
    StartClient(peer, config, true);
    ASSERT_TRUE(Pump([&] { return !peer.Received().empty(); })) << peer.Error();

    std::string trace;
    {
        AgentMinute::Recorder recorder;
        size_t next = 0;
        bool broken = false;
        AgentTracePlay(
            steps, AgentMinute::FRAME_MS, AgentMinute::RUN_MS,
            [&](uint32_t ms) {
                OnGame([&] {
                    AgentUpdate(ms);
                    GcFlushTick(0);
                    recorder.Frame(ms);
                });
            },
            [&](const AgentTraceStep& step) {
                const size_t i = next++;
                if (broken)
                    return;
                recorder.Message(step);
                SendUntil(peer, countBefore(i));
                broken = !Pump([&] {
                    uint32_t latest = 0, average = 0;
                    OnGame([&] { GcGetPingStats(&latest, &average); });
                    return latest == ping(i);
                });
                EXPECT_FALSE(broken) << "line " << step.line << ": " << peer.Error();
            });
        ASSERT_FALSE(broken);
        OnGame([&] { trace = recorder.End(); });
    }
    MapSeamReset();
    AgentTestExpectGolden(trace, "AgentMessages.txt");
    EXPECT_EQ(GamePeer::Of(peer.Received(), 11).size(), 1u);
    EXPECT_EQ(GamePeer::Of(peer.Received(), 12).size(), 1u);

    // The client leaves; on its second connection an agent message is still handled.
    SendUntil(peer, end);
    OnGame([] { GcLeaveGameServer(); });
    ASSERT_TRUE(peer.WaitFinished(10000)) << peer.Error();
    ASSERT_TRUE(Pump([] { return !GcGetGameConn() && !GcGameTransferPending(); }));
    CMsgPeer second; // the module's port, on another host
    MsgPeerConfig again = GamePeer::Config(84, peer.Port());
    again.script = {GamePeer::Send(Msg(31, {U32(50)})), GamePeer::Send(AddAgent(7, 300, 400))};
    ASSERT_TRUE(second.Start(again)) << second.Error();
    Connect(again);
    ASSERT_TRUE(Pump([&] { return OnAgents<int>([] { return AgentExists(7); }) != 0; })) << second.Error();
    EXPECT_EQ(OnAgents<float>([] { return AgAgentGet(WORLD_ASYNC, 7)->m_point.x; }), 300.0f);
    OnGame([] { AgentRemoveAll(true); });
}

} // namespace

} // namespace GcAgentTestLocal

// The game connection against the loopback game peer: the transfer's connect header,
// the system report once per process, the connection handed to the agents and to
// the game-layer senders, the server's commands (frame time, pings, texts, codes),
// the ways a transfer or a connection ends, the leave with its forced disconnect, and
// what the end of a connection leaves behind.
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Peers/GamePeer.h"
#include "Tests/Peers/LoopbackPeer.h"

#include "Base/Os/Posix/OsServices.h"
#include "Base/Os/Posix/OsSysInfo.h"
#include "Base/Rtl/Endian.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrLocal.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Net/Msg/MsgConn.h"

namespace GcGameTestLocal {

namespace {

using GamePeer::Msg;
using GamePeer::U32;

// The key and the character id use separate byte ranges, A0 to AF and C0 to CF, so swapping them
// in the connect header cannot go unnoticed.
const uint8_t kKey[16] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                          0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
const uint8_t kCharacter[16] = {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7,
                                0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF};

// The GUIDs come from a fixed byte source, so the report's GUID is known.
bool FixedRandom(void* out, unsigned bytes) {
    // Every call starts again at 0x30, so a request for 16 bytes yields 0x30 to 0x3F.
    for (unsigned i = 0; i < bytes; ++i)
        ((uint8_t*)out)[i] = (uint8_t)(0x30 + i);
    return true;
}

class GcGameTest : public GcTest {
protected:
    // The login is stored last, after the account state has been reset. Its key and character id
    // are what the connect header is later checked against. The client is not started here,
    // because its port is only known once a test has a peer or picks a closed port.
    void SetUp() override {
        GcTest::SetUp();
        GcConnSetProtocolHandler(GC_KIND_GAME, nullptr);
        GcAccountResetForTests();
        GcGameResetForTests(true); // each test is a process of its own: the report goes out again
        OsServicesSetRandomProc(FixedRandom);
        GrPerfShutdown();
        s_posted.clear();
        GcLoginData login = {};
        login.accountName = u"mira";
        login.characterName = u"Aldra";
        memcpy(login.key, kKey, 16);
        memcpy(login.characterId, kCharacter, 16);
        GcAccountStoreLogin(login);
    }
    // A test can end before it starts the client, so Stop depends on the context. It comes before
    // the resets so that they do not pull state from under a running client.
    void TearDown() override {
        if (m_context)
            Stop();
        OsServicesSetRandomProc(nullptr);
        GrPerfShutdown();
        GcGameResetForTests(true);
        GcAccountResetForTests();
        GcTest::TearDown();
    }
    // The handler is registered on the game side after the start. Collect gathers the posted
    // events that PostsOf and Words read back, so a client started without this step would seem to
    // post nothing.
    void StartWith(uint16_t port) {
        Start(port);
        OnGame([] { EventRegisterHandler(EVENT_POST, Collect, 2); });
    }
    // The peer on 127.0.0.octet at the module's port (an ephemeral one for the first).
    bool StartPeer(CMsgPeer& peer, MsgPeerConfig config) {
        // The first peer binds port 0 and the system picks a free port. The client is then started
        // once with that port, and later peers must bind the same one, told apart only by their
        // last address octet.
        config.port = m_port;
        if (!peer.Start(config))
            return false;
        if (!m_port) {
            m_port = peer.Port();
            StartWith(m_port);
        }
        return true;
    }
    // The octet becomes the last byte of a loopback address: 0x7F000000 | 61 is 0x7F00003D, or
    // 127.0.0.61. Peers alive at the same time need different octets because they share the port.
    void Transfer(uint8_t octet, uint32_t a, uint32_t b = 2, uint32_t c = 3, uint32_t d = 4, uint32_t e = 5) {
        const ExeAddr address = Addr(0x7F000000u | octet, 9); // the module's port replaces 9
        OnGame([&] { GcTransferToGameServer(a, b, &address, c, d, e); });
    }
    // Pumps with the frame's flush until the condition holds.
    bool Pump(const std::function<bool()>& done, uint32_t ms = 10000) {
        return PumpUntil(
            [&] {
                GcFlushTick(0);
                return done();
            },
            ms);
    }
    // Both parts are needed: there is no connection yet while a transfer is still connecting, and
    // a finished connect keeps its transfer until the connection ends. With nothing started this
    // is also true, so tests usually wait for an event as well.
    bool Ended() { return !GcGetGameConn() && !GcGameTransferPending(); }
    // Sends a message as a game-layer module does.
    void SendOnGame(uint32_t id, uint32_t value) {
        // The first word is the message id and the next its only field. The flush in the same call
        // sends the message without waiting for the next Pump.
        OnGame([&] {
            const uintptr_t words[] = {id, value};
            MsgConnSend(GcGetGameConn(), words, 2);
            GcFlushTick(0);
        });
    }
    static GcGameTestState Game() {
        GcGameTestState state;
        GcGameGetTestState(&state);
        return state;
    }
    // Takes the 32-bit word at byte offset at from each post of the event, in posting order. For
    // event 30, offset 0 is the error and offset 4 the transfer's first argument. A record too
    // short for the read gives 0xDEADDEAD, so the comparison fails without reading past its end.
    static std::vector<uint32_t> Words(uint32_t event, size_t at) {
        std::vector<uint32_t> out;
        for (const Posted& p : PostsOf(event))
            out.push_back(p.bytes.size() >= at + 4 ? Le32(p.bytes, at) : 0xDEADDEAD);
        return out;
    }

    uint16_t m_port = 0;
};

PeerBytes Bytes16(const uint8_t* b) {
    return PeerBytes(b, b + 16);
}

// The cast through uint8_t stops sign extension where char is signed: the byte 0xE9 becomes 0x00E9
// and not 0xFFE9.
std::u16string Widen(const char* text) {
    std::u16string out;
    for (; *text; ++text)
        out.push_back((char16_t)(uint8_t)*text);
    return out;
}

// ---- the transfer --------------------------------------------------------------------------------

TEST_F(GcGameTest, TransferGreetsTheServerOnceAndHandsTheConnectionOn) {
    CMsgPeer peer;
    MsgPeerConfig config = GamePeer::Config(61, 0);
    config.script = {MsgPeerStep::Expect(3), MsgPeerStep::Close()}; // report, the module's message, the leave
    ASSERT_TRUE(StartPeer(peer, config));
    Transfer(61, 11, 12, 13, 14, 15);
    ASSERT_TRUE(Pump([] { return !PostsOf(30).empty(); })) << peer.Error();

    const std::vector<uint8_t> e = PostsOf(30)[0].bytes;
    ASSERT_EQ(e.size(), 48u);
    EXPECT_EQ(Le32(e, 0), 0u);
    EXPECT_EQ(Le32(e, 4), 11u);
    EXPECT_EQ(Le32(e, 8), 12u);
    // The port comes first with its high byte leading, then the four address bytes. It still reads
    // 9 although the connection went to the module's port.
    EXPECT_EQ(PeerBytes(e.begin() + 14, e.begin() + 20), (PeerBytes{0, 9, 127, 0, 0, 61}))
        << "the address as the caller gave it";
    EXPECT_EQ(Le32(e, 36), 13u);
    EXPECT_EQ(Le32(e, 40), 14u);
    EXPECT_EQ(Le32(e, 44), 15u);

    GamePeer::Header h;
    ASSERT_TRUE(GamePeer::ReadHeader(peer.Header(), &h));
    EXPECT_EQ(h.magic, 0x000C0500u);
    EXPECT_EQ(h.build, RtlGetBuildId());
    EXPECT_EQ(h.one, 1u);
    EXPECT_EQ((std::vector<uint32_t>{h.a, h.b, h.c, h.d, h.e}), (std::vector<uint32_t>{11, 12, 13, 14, 15}));
    EXPECT_EQ(GamePeer::CheckLogin(peer.Header(), Bytes16(kKey), Bytes16(kCharacter)), "");

    ASSERT_TRUE(GcGetGameConn());
    EXPECT_EQ(AgentConnection(), GcGetGameConn());
    EXPECT_EQ(GcGameState(), 0u);
    EXPECT_TRUE(GcGameTransferPending()) << "the transfer holds its connection until it ends";

    // The report: the GUID, then the system information in its order.
    ASSERT_TRUE(peer.WaitReceived(1, 10000)) << peer.Error();
    const PeerMsg report = peer.Received()[0];
    ASSERT_EQ(report.id, 10u);
    ASSERT_EQ(report.fields.size(), 14u);
    SysInfo info;
    // The expected values are read from the same system query, so the test holds on any machine.
    // What it pins down is which value goes into which field.
    OsGetSysInfo(&info);
    const GcGameTestState game = Game();
    EXPECT_EQ(report.fields[0].bytes, PeerBytes(game.reportGuid, game.reportGuid + 16));
    // The comparison above would also pass if both GUIDs were zero, so this check rules that out.
    EXPECT_NE(report.fields[0].bytes, PeerBytes(16, 0));
    EXPECT_EQ(report.fields[1].w[0], info.osMajor);
    EXPECT_EQ(report.fields[2].w[0], info.osMinor);
    EXPECT_EQ(report.fields[3].w[0], info.osBuild);
    EXPECT_EQ(report.fields[4].bytes, PeerBytes(info.processorVendor, info.processorVendor + 12));
    EXPECT_EQ(report.fields[5].w[0], info.processorSignature);
    EXPECT_EQ(report.fields[6].w[0], info.processorCount);
    EXPECT_EQ(report.fields[7].w[0], info.memoryMB);
    EXPECT_EQ(report.fields[8].w[0], info.directXLevel);
    // The two adapter words travel in reverse: adapterWord2 is field 9 and adapterWord1 is field
    // 10.
    EXPECT_EQ(report.fields[9].w[0], info.adapterWord2);
    EXPECT_EQ(report.fields[10].w[0], info.adapterWord1);
    EXPECT_EQ(report.fields[11].w[0], info.videoMemoryMB);
    EXPECT_EQ(report.fields[12].text, Widen(info.adapterDesc));
    EXPECT_EQ(report.fields[13].text, Widen(info.adapterText));

    // A game-layer module's message, then the leave, which the peer answers by closing.
    SendOnGame(9, 77);
    ASSERT_TRUE(peer.WaitReceived(2, 10000)) << peer.Error();
    EXPECT_EQ(peer.Received()[1], Msg(9, {U32(77)}));
    OnGame([] { GcLeaveGameServer(); });
    ASSERT_TRUE(Pump([&] { return Ended(); })) << peer.Error();
    // Message 8 is the leave.
    EXPECT_EQ(GamePeer::Of(peer.Received(), 8).size(), 1u);
    EXPECT_EQ(Words(31, 0), std::vector<uint32_t>{1}) << "the close tells the game the state: left";
    EXPECT_FALSE(Game().leaveTimer) << "the forced disconnect is gone with the connection";
    EXPECT_FALSE(Game().connected);
    EXPECT_EQ(AgentConnection(), nullptr);
    peer.Stop();

    // A second transfer in the same process sends no report.
    CMsgPeer second;
    // One message is enough for this peer. A repeated report would arrive first, take the place of
    // message 9 and fail the comparison below.
    config.script = {MsgPeerStep::Expect(1), MsgPeerStep::Close()};
    // This peer takes the same octet and port as the first, which works only because the first was
    // stopped beforehand.
    ASSERT_TRUE(StartPeer(second, config));
    Transfer(61, 21);
    // The posts are not cleared between the two transfers, so the second transfer's event 30 is
    // the one at index 1.
    ASSERT_TRUE(Pump([] { return PostsOf(30).size() == 2 && GcGetGameConn(); })) << second.Error();
    EXPECT_EQ(AgentConnection(), GcGetGameConn()) << "the second connection is handed over too";
    EXPECT_EQ(Le32(PostsOf(30)[1].bytes, 0), 0u);
    SendOnGame(9, 5);
    ASSERT_TRUE(Pump([&] { return Ended(); })) << second.Error();
    EXPECT_EQ(second.Received(), std::vector<PeerMsg>{Msg(9, {U32(5)})}) << "no second report";
    // The first connection ended by leaving, state 1. The second was closed by the server without
    // a code, state 7.
    EXPECT_EQ(Words(31, 0), (std::vector<uint32_t>{1, 7}));
    EXPECT_EQ(AgentConnection(), nullptr) << "each connection handed over, then null";
}

TEST_F(GcGameTest, ASecondTransferWaitsUntilTheFirstHasEnded) {
    // The first transfer goes to a server that never answers the key exchange; the
    // second one cancels it and may only connect once the first has let go.
    CMsgPeer silent, server;
    MsgPeerConfig quiet = GamePeer::Config(62, 0);
    // With no reply and an empty script this peer holds the first transfer in its key exchange, so
    // the second is certain to find it unfinished.
    quiet.reply = MsgPeerConfig::REPLY_NONE;
    quiet.script = {};
    ASSERT_TRUE(StartPeer(silent, quiet));
    MsgPeerConfig config = GamePeer::Config(63, 0);
    config.script = {MsgPeerStep::Expect(1), MsgPeerStep::Close()};
    ASSERT_TRUE(StartPeer(server, config));
    Transfer(62, 1);
    Transfer(63, 2);
    ASSERT_TRUE(Pump([] { return PostsOf(30).size() == 2; })) << server.Error();
    EXPECT_EQ(Words(30, 4), (std::vector<uint32_t>{1, 2}));
    // The order matters: the cancelled transfer must report its end before the second one reports
    // success.
    EXPECT_EQ(Words(30, 0), (std::vector<uint32_t>{GC_ERROR_CANCELLED, 0}));
    GamePeer::Header h;
    ASSERT_TRUE(GamePeer::ReadHeader(server.Header(), &h));
    EXPECT_EQ(h.a, 2u);
    ASSERT_TRUE(Pump([&] { return Ended(); }));
}

// ---- the server's commands -----------------------------------------------------------------------

TEST_F(GcGameTest, ServerCommandsOverTheConnection) {
    // The answer is a frame time in milliseconds. Fifty frames 20 ms apart take 1000 ms, and 1000
    // / 50 gives 20. With no frames counted the client answers 40.
    struct Case {
        unsigned frames; // frames 20 ms apart before the query
        uint32_t answer;
    } cases[] = {{0, 40}, {50, 20}};
    uint8_t octet = 64;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        s_posted.clear();
        GrPerfShutdown();
        for (unsigned i = 0; i < c.frames; ++i) {
            AdvanceMs(20);
            GrPerfFrameEnd();
        }
        // Confirms that the counter saw exactly this row's frames; leftovers from the row before
        // would distort the answer.
        ASSERT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, 3), c.frames);
        GcGameResetForTests(true);
        CMsgPeer peer;
        MsgPeerConfig config = GamePeer::Config(octet, 0);
        // Expect counts from the start of the connection: 1 is the report, and 2 is the report
        // plus the answer to message 12. The commands after it therefore go out only once the
        // answer has arrived.
        config.script = {MsgPeerStep::Expect(1),
                         GamePeer::Send(Msg(12, {})),
                         MsgPeerStep::Expect(2),
                         GamePeer::Send(Msg(13, {U32(120)})),
                         GamePeer::Send(Msg(13, {U32(130)})),
                         GamePeer::Send(Msg(14, {U32(6), U32(7), GamePeer::Text(u"first"), GamePeer::Text(u"second")})),
                         GamePeer::Send(Msg(11, {U32(17)})),
                         GamePeer::Send(Msg(11, {U32(18)})),
                         MsgPeerStep::Close()};
        ASSERT_TRUE(StartPeer(peer, config));
        Transfer(octet, 1);
        ASSERT_TRUE(Pump([&] { return !PostsOf(31).empty() && Ended(); })) << peer.Error();
        EXPECT_EQ(GamePeer::Of(peer.Received(), 9), std::vector<PeerMsg>{Msg(9, {U32(c.answer)})});
        uint32_t latest = 0, average = 0;
        GcGetPingStats(&latest, &average);
        EXPECT_EQ(latest, 130u);
        // (120 + 130) / 2 = 125.
        EXPECT_EQ(average, 125u);
        EXPECT_EQ(PostsOf(162).size(), 2u);
        ASSERT_EQ(PostsOf(46).size(), 1u);
        const std::vector<uint8_t> text = PostsOf(46)[0].bytes;
        // Two 32-bit words and two fixed buffers of 512 UTF-16 units: 8 + 2 * 1024 = 2056. The
        // second text thus starts at 8 + 1024, however short the first one is.
        ASSERT_EQ(text.size(), 2056u);
        EXPECT_EQ(Le32(text, 0), 6u);
        EXPECT_EQ(Le32(text, 4), 7u);
        EXPECT_EQ(TextAt(text, 8, 512), u"first");
        EXPECT_EQ(TextAt(text, 8 + 1024, 512), u"second");
        EXPECT_EQ(Words(31, 0), std::vector<uint32_t>{17}) << "the first code stands; the second changes nothing";
        EXPECT_EQ(Words(30, 0), std::vector<uint32_t>{0});
        peer.Stop();
        ++octet;
    }
}

TEST_F(GcGameTest, PingHistory) {
    // The average runs from the newest ping backwards and drops the fraction. 120 and 5000 give
    // 2560. After 300, 0, 100 it stops at the zero, leaving 100. Of eleven pings the 1000 falls
    // out, and 1 to 10 add up to 55, so 5.5 becomes 5. A ping of 5001 is not stored, so the latest
    // stays 130.
    struct Case {
        const char* name;
        std::vector<uint32_t> pings;
        uint32_t latest, average;
    } cases[] = {
        {"two pings", {120, 130}, 130, 125},
        {"none", {}, 0, 0},
        {"5,000 enters", {120, 5000}, 5000, 2560},
        {"above 5,000 leaves the history as it was", {120, 130, 5001, 6000}, 130, 125},
        {"a zero ends the average", {300, 0, 100}, 100, 100},
        {"eleven keep the newest ten", {1000, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 10, 5},
    };
    // The pings go straight to the dispatcher, so no server is needed and a port without a
    // listener will do.
    StartWith(LoopbackClosedPort());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_posted.clear();
        GcGameResetForTests(true);
        OnGame([&] {
            for (uint32_t ms : c.pings) {
                // The record is what the dispatcher takes for message 13: the id, then the ping in
                // milliseconds, both as 32-bit little-endian words.
                uint8_t record[8];
                StoreLe32(record, 13);
                StoreLe32(record + 4, ms);
                EXPECT_EQ(GcGameDispatchForTests(record), 1u);
            }
        });
        // Both start at 7 so that the zeros expected for an empty history must have been written
        // by the call.
        uint32_t latest = 7, average = 7;
        GcGetPingStats(&latest, &average);
        EXPECT_EQ(latest, c.latest);
        EXPECT_EQ(average, c.average);
        // The condition never holds, so this simply pumps for 10 ms to let the posted events
        // arrive before they are counted.
        PumpUntil([] { return false; }, 10);
        EXPECT_EQ(PostsOf(162).size(), c.pings.size()) << "every ping is posted, kept or not";
    }
}

// ---- endings -------------------------------------------------------------------------------------

// A server that names the unspecified address would have the client connect to
// whatever listens on this machine: here a listener on 127.0.0.1 at the game port.
TEST_F(GcGameTest, ATransferToTheUnspecifiedAddressFailsWithoutConnecting) {
    CMsgPeer local;
    MsgPeerConfig config = GamePeer::Config(1, 0);
    config.acceptOnly = true;
    config.headerBytes = 64;
    ASSERT_TRUE(StartPeer(local, config)) << local.Error();
    const ExeAddr unspecified = {};
    OnGame([&] { GcTransferToGameServer(1, 2, &unspecified, 3, 4, 5); });
    ASSERT_TRUE(Pump([&] { return !PostsOf(30).empty() && Ended(); })) << local.Error();
    // This is the same error as for a server where nobody listens.
    EXPECT_EQ(Words(30, 0), std::vector<uint32_t>{5});
    EXPECT_EQ(GcGameState(), 5u);
    EXPECT_EQ(LogLines(2, u"unspecified"), 1u);
    // Nothing happening can only be shown by waiting, so the listener gets 300 ms in which a stray
    // connection would show up.
    EXPECT_FALSE(local.WaitHeaders(1, 300)) << "nothing connects to this machine";
}

// Event 30 reports how the transfer's connect went, and event 31 follows only for a connection
// that had been established. Rows that fail during the key exchange or the connect therefore
// expect no event 31. A close without a code gives 7 at either stage, while the server's own code
// 9 is passed on unchanged.
TEST_F(GcGameTest, HowTransfersAndConnectionsEnd) {
    struct Case {
        const char* name;
        std::function<void(MsgPeerConfig&)> setup;
        bool listening;
        uint32_t transferError;
        std::vector<uint32_t> closed; // event 31's states
    } cases[] = {
        {"the server closes without a code",
         [](MsgPeerConfig& c) {
             c.script = {MsgPeerStep::Expect(1), MsgPeerStep::Close()};
         },
         true,
         0,
         {7}},
        {"the server closes before the key exchange ends",
         [](MsgPeerConfig& c) {
             c.reply = MsgPeerConfig::REPLY_NONE;
             c.script = {MsgPeerStep::Close()};
         },
         true,
         7,
         {}},
        {"the server refuses the key exchange with code 9",
         [](MsgPeerConfig& c) {
             c.reply = MsgPeerConfig::REPLY_ERROR;
             c.errorCode = 9;
             c.script = {};
         },
         true,
         9,
         {}},
        {"an id the client did not register",
         [](MsgPeerConfig& c) {
             PeerBytes unknown = {0xFF, 0x7F, 1, 0, 0, 0}; // 0x7FFF: above every module's ids
             // There is no Close step here, so the connection has to be ended by the client when
             // it meets the unknown id.
             c.script = {MsgPeerStep::Expect(1), MsgPeerStep::SendRaw(unknown)};
         },
         true,
         0,
         {7}},
        {"nobody listens", [](MsgPeerConfig&) {}, false, 5, {}},
    };
    uint8_t octet = 70;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_posted.clear();
        {
            // The log is shared with other threads, hence the lock. Clearing it for each row makes
            // the retry count below exact.
            std::lock_guard<std::mutex> guard(s_logLock);
            s_log.clear();
        }
        GcGameResetForTests(true);
        CMsgPeer peer;
        if (c.listening) {
            MsgPeerConfig config = GamePeer::Config(octet, 0);
            c.setup(config);
            ASSERT_TRUE(StartPeer(peer, config));
        } else if (!m_port) {
            // Needed only if no earlier row has started the client. Otherwise the port is already
            // set, and the connect fails because no peer was started at this row's octet.
            m_port = LoopbackClosedPort();
            StartWith(m_port);
        }
        Transfer(octet, 1);
        ASSERT_TRUE(Pump([&] { return !PostsOf(30).empty() && Ended(); })) << peer.Error();
        EXPECT_EQ(Words(30, 0), std::vector<uint32_t>{c.transferError});
        // Gives a late or repeated event 31 time to arrive, so the comparison also catches one too
        // many.
        PumpUntil([] { return false; }, 20);
        EXPECT_EQ(Words(31, 0), c.closed);
        if (!c.listening) {
            // Two retries follow the first attempt before the transfer gives up with error 5.
            EXPECT_EQ(LogLines(2, u"Retrying game server connection"), 2u);
            EXPECT_EQ(GcGameState(), 5u);
        }
        peer.Stop();
        ++octet;
    }
}

TEST_F(GcGameTest, ASecondGameSocketIsRefusedAndLeavesTheHeldConnectionAlone) {
    CMsgPeer peer;
    MsgPeerConfig config = GamePeer::Config(80, 0);
    config.script = {MsgPeerStep::Expect(1)};
    ASSERT_TRUE(StartPeer(peer, config));
    Transfer(80, 1);
    ASSERT_TRUE(Pump([] { return !PostsOf(30).empty() && GcGetGameConn(); })) << peer.Error();
    MsgConn* held = GcGetGameConn();
    uint8_t record[GC_CONNECT_RECORD_BYTES] = {};
    StoreLe32(record + 44, 999);
    void* state = nullptr;
    // The handler is called directly, as if a second socket had connected; 0 means it was refused.
    // The close and destroy of that refused socket must not be taken for the end of the held one,
    // so the connection, the state and the absence of event 31 are checked afterwards.
    OnGame([&] {
        EXPECT_EQ(GcGameHandler(GC_PROTO_CONNECTED, nullptr, sizeof(record), record, &state), 0)
            << "a connection is held";
        GcGameHandler(GC_PROTO_CLOSED, nullptr, 0, nullptr, &state);
        GcGameHandler(GC_PROTO_DESTROY, nullptr, 0, nullptr, &state);
    });
    EXPECT_EQ(GcGetGameConn(), held);
    EXPECT_TRUE(PostsOf(31).empty());
    EXPECT_EQ(GcGameState(), 0u);
    // Once the state is not 0, no socket is taken either.
    OnGame([] { GcLeaveGameServer(); });
    AdvanceMs(4100); // the peer ignores the leave: the forced disconnect ends it
    ASSERT_TRUE(Pump([] { return !PostsOf(31).empty(); }));
    // No connection is held any more, so this refusal can come only from the state, which the
    // leave has set to 1.
    OnGame([&] { EXPECT_EQ(GcGameHandler(GC_PROTO_CONNECTED, nullptr, sizeof(record), record, &state), 0); });
    EXPECT_FALSE(GcGetGameConn());
}

// ---- leaving -------------------------------------------------------------------------------------

TEST_F(GcGameTest, LeavingTwiceSendsOneLeaveAndDropsTheConnectionFourSecondsAfterTheFirst) {
    CMsgPeer peer;
    MsgPeerConfig config = GamePeer::Config(81, 0);
    config.script = {MsgPeerStep::Expect(2)}; // the report and the leave, then it ignores the leave
    ASSERT_TRUE(StartPeer(peer, config));
    Transfer(81, 1);
    ASSERT_TRUE(Pump([] { return !PostsOf(30).empty() && GcGetGameConn(); })) << peer.Error();
    OnGame([] { GcLeaveGameServer(); });
    EXPECT_EQ(GcGameState(), 1u);
    EXPECT_TRUE(Game().leaveTimer);
    // Counted from the first leave, the second comes at 2000 ms, the connection is still held at
    // 3900 and is gone after 4100. Had the second leave restarted the wait, the drop would not be
    // due until 6000.
    AdvanceMs(2000);
    OnGame([] { GcLeaveGameServer(); });
    // The test clock moves only when told to, while the messages need real time on the socket.
    // Waiting here lets the leave reach the peer before the connection is dropped.
    ASSERT_TRUE(peer.WaitReceived(2, 10000)) << peer.Error();
    AdvanceMs(1900);
    EventPump(Now(), 1);
    PumpUntil([] { return false; }, 5);
    EXPECT_TRUE(GcGetGameConn()) << "still held just before the 4 s";
    AdvanceMs(200);
    ASSERT_TRUE(Pump([&] { return Ended(); }));
    EXPECT_EQ(GamePeer::Of(peer.Received(), 8).size(), 1u) << "one leave message";
    EXPECT_EQ(Words(31, 0), std::vector<uint32_t>{1});
    EXPECT_FALSE(Game().leaveTimer);
    // Runs well past 6000 ms, when a timer started by the second leave would have fired and ended
    // the connection again.
    AdvanceMs(10000);
    PumpUntil([] { return false; }, 20);
    EXPECT_EQ(Words(31, 0), std::vector<uint32_t>{1}) << "dropped once";
}

TEST_F(GcGameTest, LeavingWithoutAConnectionEndsTheConnectAtOnce) {
    CMsgPeer peer;
    MsgPeerConfig config = GamePeer::Config(82, 0);
    config.reply = MsgPeerConfig::REPLY_NONE;
    config.script = {};
    ASSERT_TRUE(StartPeer(peer, config));
    OnGame([] {
        const ExeAddr address = Addr(0x7F000052, 9);
        GcTransferToGameServer(1, 2, &address, 3, 4, 5);
        GcLeaveGameServer();
    });
    ASSERT_TRUE(Pump([&] { return !PostsOf(30).empty() && Ended(); })) << peer.Error();
    EXPECT_EQ(Words(30, 0), std::vector<uint32_t>{GC_ERROR_CANCELLED});
    // The state becomes 1 even though there was no connection to leave.
    EXPECT_EQ(GcGameState(), 1u);
    EXPECT_TRUE(PostsOf(31).empty()) << "nothing was connected";
}

TEST_F(GcGameTest, LogoutLeavesTheGameServerAndThePortalLoginKeepsIt) {
    CMsgPeer peer;
    MsgPeerConfig config = GamePeer::Config(83, 0);
    config.script = {MsgPeerStep::Expect(2), MsgPeerStep::Close()};
    ASSERT_TRUE(StartPeer(peer, config));
    Transfer(83, 1);
    ASSERT_TRUE(Pump([] { return !PostsOf(30).empty() && GcGetGameConn(); })) << peer.Error();
    // The argument has every bit set except 0x20000000. A cancel with it must leave the game
    // connection alone: the state stays 0 and no forced disconnect is scheduled.
    OnGame([] { GcCancelMatching(0xDFFFFFFF); });
    EXPECT_EQ(GcGameState(), 0u);
    EXPECT_FALSE(Game().leaveTimer);
    // Logging out starts the same leave as GcLeaveGameServer: the state turns 1 and one message 8
    // goes out. That message is the second the peer expects, so it closes and the test does not
    // have to advance the clock by four seconds.
    OnGame([] { GcLogout(); });
    EXPECT_EQ(GcGameState(), 1u);
    ASSERT_TRUE(Pump([&] { return Ended(); })) << peer.Error();
    EXPECT_EQ(GamePeer::Of(peer.Received(), 8).size(), 1u);
}

} // namespace

} // namespace GcGameTestLocal

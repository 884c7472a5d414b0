// Message connections against the loopback message peer: the client's key record on
// the wire, key replies delivered whole, coalesced with messages or one byte at a
// time, refused and error records, sends before the handshake, the send buffer's
// flush points seen from the server, no-delay, and a thousand random messages each
// way in every output mode. The socket thread's notifications are handed to the
// connection on the test thread.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/Io/W9xSock.h"
#include "Base/Services/BigNum.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"
#include "Tests/Net/Msg/MsgConnTestSupport.h"
#include "Tests/Peers/MsgPeer.h"
#include "Tests/Support/TestSupport.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <memory>
#include <random>
#include <sys/socket.h>

namespace MsgConnPeerTestLocal {

namespace {

// Upper bound in milliseconds, shared by the client pump's waits and the peer's.
constexpr uint32_t kWaitMs = 20000;

// One-word message with id 14. It takes 6 wire bytes, 2 for the id and 4 for the value, and the
// value tells one message from another in the comparisons.
PeerMsg Msg14(uint32_t value) {
    PeerField field;
    field.w[0] = value;
    return PeerMsg{14, {field}};
}

// Fixture for one peer, one client socket and one connection at a time. The test thread has to
// pump for the client to handle input; decoded records and handshake codes then collect in
// m_context, while the peer's side is read through Peer().
class MsgConnPeer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ("", PeerCryptError());
        PeerTestChannel::Register(TestDispatch);
    }
    // The connection goes before the channel is unregistered, so no connection outlives the
    // dispatch it was registered with.
    void TearDown() override {
        Reset();
        PeerTestChannel::Unregister();
    }
    // Ends the connection, the socket and the peer, for the next case of a table.
    void Reset() {
        // Null after Leave, or when Open stopped before creating the connection, so nothing is
        // destroyed twice.
        if (m_mc)
            MsgConnDestroy(m_mc, false, 0);
        m_mc = nullptr;
        // Torn down in reverse order of Open: the connection was created on the pump's socket, and
        // that socket is connected to the peer.
        m_pump.reset();
        m_peerPtr.reset();
        // A fresh context keeps one case's records and codes out of the next case's comparison,
        // and also puts notify.result back to its default.
        m_context = CConnContext();
    }
    // Starts the peer, connects, sends the header and creates the connection (which
    // sends its key record).
    void Open(const MsgPeerConfig& config, const PeerBytes& header = {}, uint32_t secretBytes = 0,
              const void* secret = nullptr, bool programGroup = true) {
        m_peerPtr = std::make_unique<CMsgPeer>();
        m_pump = std::make_unique<CClientPump>();
        ASSERT_TRUE(Peer().Start(config)) << Peer().Error();
        ASSERT_TRUE(m_pump->Connect(Peer().Address(), Peer().Port()));
        // Must precede MsgConnCreate, which sends the key record itself; a later header would
        // arrive behind that record.
        if (!header.empty())
            ExeIoSocketSend(m_pump->Socket(), header.data(), (uint32_t)header.size());
        uint32_t blockBytes = 0;
        const void* block = MsgGetDhParams(&blockBytes);
        // Only the size passed on changes, the block pointer stays the same. The connection is
        // still created, but it sends no key record.
        if (!programGroup)
            blockBytes -= 4;
        m_mc = MsgConnCreate(m_pump->Socket(), PEER_TEST_PROTOCOL, TestNotify, blockBytes, block, secretBytes, secret);
        ASSERT_NE(nullptr, m_mc);
    }
    CMsgPeer& Peer() { return *m_peerPtr; }
    bool PumpUntil(const std::function<bool()>& done) { return m_pump->PumpUntil(m_mc, &m_context, done, kWaitMs); }
    // Zero without a pump, which is the state before Open and after Reset.
    unsigned Refused() const { return m_pump ? m_pump->Refused() : 0; }
    // Drops the connection and closes the socket, so the peer sees the client go.
    void Leave() {
        MsgConnDestroy(m_mc, false, 0);
        m_mc = nullptr;
        m_pump->Close();
    }
    // The wait also ends on a refusal, so a failed handshake does not use up the whole of kWaitMs.
    // The mode is then checked once more, because the wait succeeds in both cases.
    bool Encrypted() {
        return PumpUntil([this] { return MsgConnGetMode(m_mc) == MSGCONN_MODE_ENCRYPTED || Refused(); }) &&
               MsgConnGetMode(m_mc) == MSGCONN_MODE_ENCRYPTED;
    }
    // The size goes over in bytes here, whereas MsgConnSend takes a count of words.
    void SendPacked(const PeerMsg& msg) {
        const PeerBytes record = PeerPackedRecord(TestDesc(msg.id), msg);
        MsgConnSendPacked(m_mc, (uint32_t)record.size(), record.data());
    }

    std::unique_ptr<CMsgPeer> m_peerPtr;
    std::unique_ptr<CClientPump> m_pump;
    // Null whenever no connection exists; Reset relies on that.
    MsgConn* m_mc = nullptr;
    // Open leaves this alone, so a test may set notify.result before connecting.
    CConnContext m_context;
};

} // namespace

TEST_F(MsgConnPeer, TheKeyRecordFollowsTheHeaderAndCarriesA) {
    // A fixed secret lets the test compute the same A again further down and compare it byte for
    // byte.
    const uint8_t secret[MSG_KEY_BYTES] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    PeerBytes header(16);
    for (size_t k = 0; k < header.size(); ++k)
        header[k] = (uint8_t)(0xA0 + k);
    MsgPeerConfig config;
    // Has to equal header.size(), or the peer would split header and key record in the wrong
    // place.
    config.headerBytes = 16;
    config.hostOctet = 7;
    config.script = {MsgPeerStep::Send(Msg14(5)), MsgPeerStep::Expect(1)};
    Open(config, header, sizeof(secret), secret);
    ASSERT_TRUE(Encrypted());
    SendPacked(Msg14(6));
    MsgConnFlushIfPending(m_mc);
    ASSERT_TRUE(Peer().WaitReceived(1, kWaitMs)) << Peer().Error();
    EXPECT_EQ(header, Peer().Header());

    // The record is {0, m + 2, A} with A = g^x mod p from the same secret.
    uint32_t blockBytes = 0;
    const void* block = MsgGetDhParams(&blockBytes);
    BigNum shared, pub;
    ASSERT_TRUE(MsgDhCompute(blockBytes, block, sizeof(secret), secret, &shared, &pub));
    uint32_t m = 0;
    const uint8_t* a = BigNumGetByteCount(&pub, &m);
    // The length byte counts the two leading bytes too: with m = 64 it is 66. The bound on m
    // checked below keeps it within one byte.
    PeerBytes expected = {0, (uint8_t)(m + 2)};
    expected.insert(expected.end(), a, a + m);
    EXPECT_EQ(expected, Peer().KeyRecord());
    EXPECT_EQ(0u, m % 4);
    EXPECT_LE(m, 64u);

    // Both sides derived one key: each decrypts the other's first bytes.
    ASSERT_TRUE(PumpUntil([this] { return m_context.sink.records.size() == 1; }));
    EXPECT_EQ(ExpectedRecords({Msg14(5)}), m_context.sink.records);
    EXPECT_EQ(std::vector<PeerMsg>{Msg14(6)}, Peer().Received());
    // A completed handshake is reported exactly once, with code 0.
    EXPECT_EQ(std::vector<uint32_t>{0}, m_context.notify.codes);
}

// However the reply is cut up or joined to what follows, the outcome must be the same: one
// notification with code 0, then the three messages in order.
TEST_F(MsgConnPeer, KeyRepliesArriveWholeCoalescedOrByteByByte) {
    const struct {
        const char* name;
        MsgPeerConfig::Output output;
        bool coalesce;
    } cases[] = {
        {"whole", MsgPeerConfig::OUTPUT_WHOLE, false},
        {"coalesced with the first messages", MsgPeerConfig::OUTPUT_WHOLE, true},
        {"one byte per write", MsgPeerConfig::OUTPUT_BYTES, false},
        {"random pieces", MsgPeerConfig::OUTPUT_PIECES, true},
    };
    const std::vector<PeerMsg> first = {Msg14(1), Msg14(2), Msg14(3)};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MsgPeerConfig config;
        config.output = c.output;
        config.coalesce = c.coalesce;
        for (const PeerMsg& msg : first)
            config.script.push_back(MsgPeerStep::Send(msg));
        config.script.push_back(MsgPeerStep::Expect(1));
        Open(config);
        // Stops early on a refusal; the comparison below then fails with the records that did
        // arrive.
        ASSERT_TRUE(PumpUntil([&] { return m_context.sink.records.size() == first.size() || Refused(); }));
        EXPECT_EQ(ExpectedRecords(first), m_context.sink.records);
        EXPECT_EQ(std::vector<uint32_t>{0}, m_context.notify.codes);
        SendPacked(Msg14(9));
        MsgConnFlushIfPending(m_mc);
        ASSERT_TRUE(Peer().WaitReceived(1, kWaitMs)) << Peer().Error();
        EXPECT_EQ(std::vector<PeerMsg>{Msg14(9)}, Peer().Received());
        Reset();
    }
}

// The first two bytes of a reply are its type and its length, which counts those two as well. The
// cases are type 0 with length 0, type 0 with length 22, type 3 with length 22 and type 1 with
// length 21. Unlike an error record, none of them gives the owner a code.
TEST_F(MsgConnPeer, RefusedReplyRecordsFailWithoutNotifying) {
    const PeerBytes replies[] = {
        PeerBytes(22, 0), // type 0 with length 0
        [] {
            PeerBytes r(22, 5);
            r[0] = 0;
            r[1] = 22;
            return r;
        }(),
        [] {
            PeerBytes r(22, 5);
            r[0] = 3;
            r[1] = 22;
            return r;
        }(),
        [] {
            PeerBytes r(21, 5);
            r[0] = 1;
            r[1] = 21;
            return r;
        }(),
    };
    for (const PeerBytes& reply : replies) {
        // The type and length bytes are enough to tell the cases apart in a failure message.
        SCOPED_TRACE(::testing::PrintToString(PeerBytes(reply.begin(), reply.begin() + 2)));
        MsgPeerConfig config;
        config.reply = MsgPeerConfig::REPLY_RAW;
        config.replyRaw = reply;
        // Scripted so that the empty record list below means something: no message may come
        // through after a refused reply.
        config.script = {MsgPeerStep::Send(Msg14(1))};
        Open(config);
        EXPECT_TRUE(PumpUntil([this] { return Refused() > 0; }));
        EXPECT_TRUE(m_context.notify.codes.empty());
        EXPECT_TRUE(m_context.sink.records.empty());
        Reset();
    }
}

TEST_F(MsgConnPeer, AnErrorRecordReachesTheOwnerAndFails) {
    MsgPeerConfig config;
    config.reply = MsgPeerConfig::REPLY_ERROR;
    config.errorCode = 0xBADC0DE;
    config.errorExtra = {1, 2, 3};
    // The record arrives in single bytes, so the four-byte code has to be put together across
    // reads before the owner hears of it. The owner gets that code once, and receiving ends.
    config.output = MsgPeerConfig::OUTPUT_BYTES;
    config.script = {MsgPeerStep::Send(Msg14(1))};
    Open(config);
    EXPECT_TRUE(PumpUntil([this] { return Refused() > 0; }));
    EXPECT_EQ(std::vector<uint32_t>{0xBADC0DE}, m_context.notify.codes);
    EXPECT_TRUE(m_context.sink.records.empty());
}

TEST_F(MsgConnPeer, AnOwnerRefusingTheHandshakeEndsReceiving) {
    // Set before Open, because the notification comes as soon as the pump handles the reply.
    m_context.notify.result = 0;
    MsgPeerConfig config;
    // Puts the message right behind the key reply, so it may already be at hand when the owner
    // refuses; it must still not be dispatched.
    config.coalesce = true;
    config.script = {MsgPeerStep::Send(Msg14(1))};
    Open(config);
    EXPECT_TRUE(PumpUntil([this] { return Refused() > 0; }));
    // The code is 0 because the handshake itself succeeded; it is the owner's result that ends
    // receiving.
    EXPECT_EQ(std::vector<uint32_t>{0}, m_context.notify.codes);
    EXPECT_TRUE(m_context.sink.records.empty());
}

TEST_F(MsgConnPeer, MessagesSentBeforeTheKeyReplyNeverReachThePeer) {
    MsgPeerConfig config;
    config.script = {MsgPeerStep::Expect(1)};
    Open(config);
    // Nothing has pumped since Open, so the client cannot have handled the key reply yet, even if
    // it is already waiting in the socket.
    SendPacked(Msg14(1)); // still in the handshake
    MsgConnFlushIfPending(m_mc);
    ASSERT_TRUE(Encrypted());
    SendPacked(Msg14(2));
    MsgConnFlushIfPending(m_mc);
    ASSERT_TRUE(Peer().WaitReceived(1, kWaitMs)) << Peer().Error();
    // Closing first and waiting for the peer to finish makes the received list final, so a late
    // copy of message 1 would show up in it.
    Leave();
    ASSERT_TRUE(Peer().WaitFinished(kWaitMs));
    EXPECT_EQ(std::vector<PeerMsg>{Msg14(2)}, Peer().Received());
    EXPECT_EQ("", Peer().Error());
}

TEST_F(MsgConnPeer, TheSendBufferLeavesWhenFullOnRequestAndNeverOnDestroy) {
    MsgPeerConfig config;
    Open(config);
    ASSERT_TRUE(Encrypted());
    PeerField a, b, c;
    a.bytes = PeerBytes(512, 1);
    b.bytes = PeerBytes(512, 2);
    // 512 + 512 + 434 is 1,458 bytes of fields, and the 2-byte id makes 1,460, the amount at which
    // the buffer goes out by itself.
    c.bytes = PeerBytes(434, 3);
    SendPacked(PeerMsg{20, {a, b, c}}); // exactly 1,460 wire bytes
    ASSERT_TRUE(Peer().WaitReceivedBytes(1460, kWaitMs)) << "sent without a flush request";
    // One byte more than a full buffer: 1,460 bytes leave at once, for 2,920 in total, and a
    // single byte stays pending until the flush brings the total to 2,921.
    c.bytes.push_back(4);
    SendPacked(PeerMsg{21, {a, b, c}}); // 1,461
    ASSERT_TRUE(Peer().WaitReceivedBytes(2920, kWaitMs));
    EXPECT_EQ(1u, MsgConnGetSendPending(m_mc));
    MsgConnFlushIfPending(m_mc);
    ASSERT_TRUE(Peer().WaitReceived(2, kWaitMs)) << Peer().Error();
    EXPECT_EQ(2921u, Peer().ReceivedPlain().size());

    SendPacked(Msg14(7)); // buffered, then dropped with the connection
    EXPECT_EQ(6u, MsgConnGetSendPending(m_mc));
    Leave();
    // Once the peer has finished, no more bytes can come. A flush on destroy would have made the
    // total 2,927.
    ASSERT_TRUE(Peer().WaitFinished(kWaitMs));
    EXPECT_EQ(2921u, Peer().ReceivedPlain().size());
    EXPECT_EQ(2u, Peer().Received().size());
}

TEST_F(MsgConnPeer, AnotherGroupBlockSendsNoKeyRecord) {
    MsgPeerConfig config;
    // Shorter than kWaitMs, so the peer gives up on its own before WaitFinished does.
    config.timeoutMs = 5000;
    Open(config, {}, 0, nullptr, false);
    Leave();
    ASSERT_TRUE(Peer().WaitFinished(kWaitMs));
    EXPECT_TRUE(Peer().KeyRecord().empty());
    EXPECT_NE(std::string::npos, Peer().Error().find("no key record")) << Peer().Error();
}

TEST_F(MsgConnPeer, InjectedFaultsEndReceivingForGood) {
    PeerField longText, nine;
    longText.text = std::u16string(138, u'o');
    PeerField count9;
    // The count matches the nine bytes sent with it, so the message is consistent in itself and
    // only the limit on the count can refuse it.
    count9.w[0] = 9;
    nine.bytes = PeerBytes(9, 1);
    const struct {
        const char* name;
        MsgPeerStep fault;
        uint32_t error;
    } cases[] = {
        {"unknown id", MsgPeerStep::SendRaw({99, 0, 1, 2}), MSGCONN_ERROR_UNKNOWN_ID},
        {"over-long string", MsgPeerStep::Send(PeerMsg{7, {longText}}), MSGCONN_ERROR_RANGE},
        {"count above its maximum", MsgPeerStep::Send(PeerMsg{4, {count9, nine, PeerField()}}), MSGCONN_ERROR_RANGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MsgPeerConfig config;
        config.output = MsgPeerConfig::OUTPUT_PIECES;
        // The message before the fault must be delivered and the one after it must not. Random
        // pieces also let the fault arrive split over several reads.
        config.script = {MsgPeerStep::Send(Msg14(1)), c.fault, MsgPeerStep::Send(Msg14(2))};
        Open(config);
        EXPECT_TRUE(PumpUntil([this] { return Refused() > 0; }));
        m_pump->PumpFor(m_mc, &m_context, 50); // whatever else arrives is refused too
        // Still the code of the first fault, even after the further input.
        EXPECT_EQ(c.error, MsgConnGetRecvError(m_mc));
        EXPECT_EQ(ExpectedRecords({Msg14(1)}), m_context.sink.records);
        Reset();
    }
}

TEST_F(MsgConnPeer, APeerClosingAfterItsScriptDeliversEverythingFirst) {
    const std::vector<PeerMsg> msgs = {Msg14(1), Msg14(2), Msg14(3)};
    MsgPeerConfig config;
    config.output = MsgPeerConfig::OUTPUT_PIECES;
    for (const PeerMsg& msg : msgs)
        config.script.push_back(MsgPeerStep::Send(msg));
    config.script.push_back(MsgPeerStep::Close());
    Open(config);
    // Waits for the close rather than for three records, so the comparison shows that the close
    // did not overtake data sent before it.
    ASSERT_TRUE(PumpUntil([this] { return m_pump->PeerClosed(); }));
    m_pump->PumpFor(m_mc, &m_context, 0);
    EXPECT_EQ(ExpectedRecords(msgs), m_context.sink.records);
    ASSERT_TRUE(Peer().WaitFinished(kWaitMs));
    EXPECT_EQ("", Peer().Error());
}

TEST_F(MsgConnPeer, NagleOffSetsNoDelay) {
    MsgPeerConfig config;
    Open(config);
    const int fd = W9xSocketGetHandle(m_pump->Socket());
    // Off comes first because a new TCP socket has TCP_NODELAY clear: 0 must set it, and 1 must
    // then clear it again.
    for (uint32_t value : {0u, 1u}) {
        MsgConnSetNagle(m_mc, value);
        int on = -1;
        socklen_t length = sizeof(on);
        ASSERT_EQ(0, getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &length));
        EXPECT_EQ(value == 0, on != 0) << value;
    }
}

// ---- a thousand random messages each way ----------------------------------------------------
namespace {

// The name becomes part of the test's name, so it must be unique and hold only letters and digits.
struct RandomCase {
    const char* name;
    MsgPeerConfig::Output output;
    bool coalesce;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RandomCase; without it a parameter prints as raw bytes.
void PrintTo(const RandomCase& c, std::ostream* os) {
    *os << c.name;
}

class MsgConnPeerRandom : public MsgConnPeer, public ::testing::WithParamInterface<RandomCase> {};

// The same seed gives the same list on every run, since both the row and the contents draw from
// one generator. Rows are picked with replacement, so ids repeat.
std::vector<PeerMsg> RandomMsgs(uint32_t seed, size_t count) {
    std::mt19937 rng(seed);
    std::vector<PeerMsg> msgs;
    while (msgs.size() < count) {
        const PeerTestChannel::Row& row = PeerTestChannel::kRows[rng() % PeerTestChannel::kRowCount];
        msgs.push_back(PeerRandomMsg(rng, PeerDesc{row.cmds, row.count}, 6));
    }
    return msgs;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Outputs, MsgConnPeerRandom,
                         ::testing::Values(RandomCase{"Plain", MsgPeerConfig::OUTPUT_WHOLE, false},
                                           RandomCase{"OneByteWrites", MsgPeerConfig::OUTPUT_BYTES, false},
                                           RandomCase{"RandomPieces", MsgPeerConfig::OUTPUT_PIECES, false},
                                           RandomCase{"Coalesced", MsgPeerConfig::OUTPUT_WHOLE, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(MsgConnPeerRandom, AThousandMessagesEachWayArriveEqual) {
    // Different seeds give the two directions different lists, so messages credited to the wrong
    // side would not compare equal.
    const std::vector<PeerMsg> down = RandomMsgs(21, 1000), up = RandomMsgs(22, 1000);
    MsgPeerConfig config;
    config.output = GetParam().output;
    config.coalesce = GetParam().coalesce;
    config.seed = 5;
    for (const PeerMsg& msg : down)
        config.script.push_back(MsgPeerStep::Send(msg));
    config.script.push_back(MsgPeerStep::Expect(up.size()));
    Open(config);
    // Sending has to wait for this, since messages sent during the handshake are dropped and the
    // peer would never reach its expected count. Messages from the peer that are handled meanwhile
    // are kept in m_context.
    ASSERT_TRUE(Encrypted());
    // Half as records, half as words; the buffer flushes itself when full.
    for (size_t k = 0; k < up.size(); ++k) {
        const PeerDesc desc = TestDesc(up[k].id);
        // Odd positions go through MsgConnSend and even ones through MsgConnSendPacked, 500 each,
        // so both paths feed the same buffer and must keep the order between them.
        if (k % 2) {
            const std::vector<uintptr_t> words = PeerWords(desc, up[k]);
            MsgConnSend(m_mc, words.data(), (uint32_t)words.size());
        } else {
            SendPacked(up[k]);
        }
    }
    // The tail that does not fill the buffer would otherwise stay pending, and the peer would wait
    // for its last messages in vain.
    MsgConnFlushIfPending(m_mc);
    // Uses >= so that surplus records end the wait as well and are then caught by the comparison.
    ASSERT_TRUE(PumpUntil([this, &down] { return m_context.sink.records.size() >= down.size(); }))
        << m_context.sink.records.size() << " received; " << Peer().Error();
    EXPECT_EQ(0u, Refused());
    // Compared inside EXPECT_TRUE, so a mismatch does not print two lists of a thousand messages.
    EXPECT_TRUE(ExpectedRecords(down) == m_context.sink.records);
    ASSERT_TRUE(Peer().WaitReceived(up.size(), kWaitMs)) << Peer().Error();
    EXPECT_TRUE(up == Peer().Received());
    EXPECT_EQ("", Peer().Error());
}

} // namespace MsgConnPeerTestLocal

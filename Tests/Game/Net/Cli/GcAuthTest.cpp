// The authentication server's protocol: the first messages and the hello against the
// loopback peer, a handshake error with code 0, the keep-alive on the fake clock, the
// loss of a logged-in connection, and the filter list, the notices, the reply routing
// and the machine id driven through the handler.
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Peers/AuthPeer.h"
#include "Tests/Peers/LoopbackPeer.h"

#include "Base/Os/Posix/OsServices.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Time.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Net/Msg/Msg.h"

#include <algorithm>
#include <atomic>
#include <netinet/tcp.h>

namespace GcAuthTestLocal {

namespace {

// ComputerName hands this out at each call, and SetUp puts it back to veldhost before each test.
// The first-message test expects the same literal on the wire and the machine id test hashes it,
// so a new name here has to be changed in both.
const char* s_computer = "veldhost";
void ComputerName(char* out, unsigned bytes) {
    snprintf(out, bytes, "%s", s_computer);
}
// The name is longer than the first message may carry: the peer has to receive only its first 31
// units, a-user-name-much-longer-than-th. snprintf cuts it earlier still if the caller's buffer is
// smaller, and terminates it either way.
void UserName(char* out, unsigned bytes) {
    snprintf(out, bytes, "%s", "a-user-name-much-longer-than-thirty-one-characters");
}
// Reports failure and leaves the buffer untouched, which stands for a system that can give no
// random bytes. The machine id test installs it to make the id's creation fail.
bool FailingRandom(void*, unsigned) {
    return false;
}

// A request class of the tests: result event 1000 + number, never seen by Collect.
class TestTrans : public GcTrans {
public:
    // The number goes into the low part of the class, and Complete masks it out again for the
    // event id, so TestTrans(22) posts 1022. The tests only create these objects with new:
    // constructing one is enough for GcRunRequests to find it.
    explicit TestTrans(uint32_t number) : GcTrans(GC_CLASS_REQUEST | number, GC_KIND_AUTH) {}
    // Nothing goes on the wire, yet GcRunRequests still moves the request to GC_TRANS_SENT. The
    // tests then play the server's reply through Dispatch, using the request's m_transId.
    void Send() override {}
    void Complete() override {
        const uint32_t record[2] = {m_error, m_transId};
        EventPost(EventContextGetActive(), 0, 1000 + (m_class & GC_CLASS_NUMBER_MASK), record, sizeof(record));
    }
    void OnText(const char16_t* text) override { s_text = text; }
    void OnRedirect(const ExeAddr* address, uint32_t value) override {
        s_redirect = *address;
        s_redirectValue = value;
    }
    // What the callbacks received is kept in statics so that a test can read it without depending
    // on the request's lifetime. SetUp clears the text only; the redirect values stay until the
    // next redirect overwrites them.
    static inline std::u16string s_text;
    static inline ExeAddr s_redirect;
    static inline uint32_t s_redirectValue;
};

// A request of the tests that sends a server text as its message and records how it
// ended.
class SendingTrans : public GcTrans {
public:
    SendingTrans() : GcTrans(GC_CLASS_REQUEST | 9, GC_KIND_AUTH) {}
    // On the wire this is message 17 with the text "request", which is how the peer's list of
    // received ids shows where the request went out among the connection's own messages.
    void Send() override { GcSendServerText(u"request"); }
    // The list holds one entry per ended request, so an empty list means the request is still
    // waiting or awaiting its reply. It is static and shared by the rounds of a test, which is why
    // each round clears it first.
    void Complete() override { s_ends.push_back(m_error); }
    static inline std::vector<uint32_t> s_ends;
};

// Set by the test and polled by a lookup that runs meanwhile on another thread, hence atomic. It
// has to be false before a client starts whose lookup is to be held.
std::atomic<bool> s_releaseLookup;
// Holds the lookup open until the test releases it, then gives 0 addresses and leaves the output
// array alone. The 20000 sleeps of 1 ms bound the wait to some 20 seconds or a little more, so a
// test that fails early does not hang the run.
unsigned HoldingResolver(const char*, uint32_t*, unsigned) {
    for (int i = 0; i < 20000 && !s_releaseLookup; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
}

// Tests work in one of two ways. StartOn runs the client against a CMsgPeer over a real loopback
// connection. OpenLocal instead gives the handler a made-up connect record with no socket,
// Dispatch feeds it decoded messages, and CloseLocal takes the record down. In both, Collect
// gathers the posted events, which the tests read through PostsOf.
class GcAuthTest : public GcTest {
protected:
    // The base goes first because the settings below replace what it has set up. The static lists
    // and flags outlive a fixture object, so without the clearing a test would see the posts,
    // texts and request ends of the one before it.
    void SetUp() override {
        GcTest::SetUp();
        GcConnSetProtocolHandler(GC_KIND_AUTH, nullptr); // the protocol's own handler
        OsServicesSetNameProcs(ComputerName, UserName);
        s_computer = "veldhost";
        s_posted.clear();
        TestTrans::s_text.clear();
        SendingTrans::s_ends.clear();
        s_releaseLookup = false;
    }
    void TearDown() override {
        // Released before the base tears down: a lookup still held in HoldingResolver would
        // otherwise go on sleeping until its own limit.
        s_releaseLookup = true;
        GcTest::TearDown();
        // The name and random procs and the test's active connection are set through free
        // functions and are not tied to this object, so they are put back here, even when an
        // ASSERT has left the test body early.
        OsServicesSetNameProcs(nullptr, nullptr);
        OsServicesSetRandomProc(nullptr);
        GcAuthSetTestActive(false, 0);
    }
    // Maps the authentication server's host name to 127.0.0.octet and connects to the given port.
    // The octet must be the one passed to AuthPeer::Config, for example 71 in both places, or the
    // client looks for the peer on the wrong loopback address. The hosts text is set before Start
    // so that the client's first lookup already finds it.
    void StartOn(uint16_t port, uint8_t octet) {
        const std::string hosts = "127.0.0." + std::to_string(octet) + " " + AuthName(true) + "\n";
        ExeAddrSetHosts(hosts.data(), hosts.size(), true);
        Start(port);
        // The collector is registered in the game context, so this can only follow Start. Each
        // Start needs it again, which is why tests that stop and start the client go through
        // StartOn or OpenLocal.
        OnGame([] { EventRegisterHandler(EVENT_POST, Collect, 2); });
    }
    // Returns 0 once a connection is active, NET_PENDING while one is being made, and another
    // error otherwise. The id handed back is 0 unless GcAuthStatus fills it in.
    static uint32_t Status(uint32_t* id = nullptr) {
        uint32_t connId = 0;
        const uint32_t status = GcAuthStatus(&connId);
        if (id)
            *id = connId;
        return status;
    }

    // A record of the handler on no socket: replies and notices are dispatched to it.
    void OpenLocal() {
        // No peer of the test is behind this port, so the connection the client starts by itself
        // does not become active and cannot disturb the record made below.
        Start(LoopbackClosedPort());
        OnGame([] { EventRegisterHandler(EVENT_POST, Collect, 2); });
        std::vector<uint8_t> connect(GC_CONNECT_RECORD_BYTES, 0);
        // The rest of the record stays zero. Status reports this id back once the record is
        // active, and tests that skip the hello pass the same 99 to GcAuthSetTestActive. One byte
        // is enough as long as ids stay below 256.
        connect[44] = 99; // id
        OnGame([&] {
            // A return of 1 means the handler accepted the socket and stored its own record in
            // m_state; a refused socket gives 0 and leaves the pointer null.
            ASSERT_EQ(GcAuthHandler(GC_PROTO_CONNECTED, nullptr, (uint32_t)connect.size(), connect.data(), &m_state),
                      1);
        });
        ASSERT_TRUE(m_state);
    }
    // The destroy call lets the handler release its record and null the pointer. Each record
    // opened has to be closed this way, and since m_state holds only one, a test with two sockets
    // swaps the pointer before closing each.
    void CloseLocal() {
        OnGame([&] { GcAuthHandler(GC_PROTO_DESTROY, nullptr, 0, nullptr, &m_state); });
        EXPECT_EQ(m_state, nullptr);
    }
    // Turns a peer message into the record form the client has after decoding, then hands it to
    // the dispatcher in the game context with m_state as the connection. Pass pump as false when
    // the test must look at a request in GC_TRANS_ANSWERED, since pumping may complete it and make
    // its pointer useless.
    void Dispatch(const PeerMsg& msg, bool pump = true) {
        // The row describes the fields of a message the server may send; an id without one fails
        // here. An ASSERT in a helper leaves only the helper, so the test itself goes on with the
        // message undelivered.
        const PeerDesc* row = AuthPeer::ServerRow(msg.id);
        ASSERT_TRUE(row) << msg.id;
        PeerBytes record(PeerRecordBytes(*row), 0);
        PeerApplyReceivedRecord(*row, msg, &record);
        OnGame([&] { GcAuthDispatchForTests(record.data(), m_state); });
        if (pump) // the posts reach the collector; a pump may also end answered requests
            PumpUntil([] { return false; }, 5);
    }
    // Gives an empty vector both for a missing file and for an empty one, which lets the filter
    // tests compare a deleted list with {}. The bytes are copied out before the unlock, because
    // the locked pointer is not to be used after it.
    static std::vector<uint8_t> ReadFile10() {
        uint32_t error = 0;
        HFile file = FileOpenId(10, FILE_OPEN_READ, &error);
        if (!file)
            return {};
        uint32_t bytes = 0;
        std::vector<uint8_t> out;
        if (const void* data = FileLock(file, &bytes)) {
            out.assign((const uint8_t*)data, (const uint8_t*)data + bytes);
            FileUnlock(file, data);
        }
        HandleClose(file);
        return out;
    }
    // Puts known content in place of the cached filter list. The filter tests write "old" this way
    // first, so that a rejected list shows as the old bytes still being there.
    static void WriteFile10(const std::vector<uint8_t>& bytes) {
        uint32_t error = 0;
        HFile file = FileOpenId(10, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(file);
        FileWrite(file, bytes.data(), (uint32_t)bytes.size());
        HandleClose(file);
    }

    // The handler's record for the socket under test. It is filled by GC_PROTO_CONNECTED, passed
    // to each dispatch, and nulled by GC_PROTO_DESTROY.
    void* m_state = nullptr;
};

using AuthPeer::Msg;
using AuthPeer::Text;
using AuthPeer::U32;

// ---- first messages, hello, keep-alive --------------------------------------------------------

TEST_F(GcAuthTest, FirstMessagesThenTheHelloMakesTheConnectionActive) {
    CMsgPeer peer;
    MsgPeerConfig config = AuthPeer::Config(71);
    // Expect counts all messages received so far, not those since the last step. Three come before
    // the hello (names, build with machine id, language) and two after it (keep-alive, filter
    // CRC), hence 3 and then 5. Tests that set no language wait for only 2 before their hello.
    config.script = {MsgPeerStep::Expect(3), AuthPeer::Send(AuthPeer::Hello(0xC0FFEE, 77)), MsgPeerStep::Expect(5)};
    ASSERT_TRUE(peer.Start(config)) << peer.Error();
    // A value out of range must leave the language at 0. The valid 3 is set before the client
    // starts, so that it goes out among the first messages as number 22.
    GcSetLanguage(11); // ignored
    EXPECT_EQ(GcGetLanguage(), 0u);
    GcSetLanguage(3);
    StartOn(peer.Port(), 71);
    ASSERT_TRUE(PumpUntil([] { return Status() == 0; })) << peer.Error();
    // The ready connection sends without delay.
    ASSERT_TRUE(GcAuthActiveSocketForTests());
    int noDelay = 0;
    socklen_t length = sizeof(noDelay);
    ASSERT_EQ(getsockopt(W9xSocketGetHandle(GcAuthActiveSocketForTests()), IPPROTO_TCP, TCP_NODELAY, &noDelay, &length),
              0);
    EXPECT_NE(noDelay, 0);
    OnGame([] { GcFlushTick(0); }); // the frame's flush
    ASSERT_TRUE(peer.WaitReceived(5, 10000)) << peer.Error();
    const std::vector<PeerMsg> got = peer.Received();
    ASSERT_GE(got.size(), 5u);
    // Names cut to 31 units; then the build and the machine id; the language; nothing
    // else before the hello.
    EXPECT_EQ(got[0].id, 1u);
    EXPECT_EQ(got[0].fields[0].text, u"a-user-name-much-longer-than-th");
    EXPECT_EQ(got[0].fields[1].text, u"veldhost");
    EXPECT_EQ(got[1].id, 2u);
    EXPECT_EQ(got[1].fields[0].w[0], RtlGetBuildId());
    uint8_t machine[16];
    GcGetMachineId(machine);
    EXPECT_EQ(got[1].fields[1].bytes, PeerBytes(machine, machine + 16));
    EXPECT_EQ(got[2].id, 22u);
    EXPECT_EQ(got[2].fields[0].w[0], 3u);
    // The hello: keep-alive at once, then the filter CRC (no cached list: 0).
    EXPECT_EQ(got[3].id, 0u);
    // Only bit 0 is fixed by the protocol as tested here; the check leaves the remaining bits
    // open.
    EXPECT_EQ(got[3].fields[0].w[0] & 1, 1u);
    EXPECT_EQ(got[4].id, 35u);
    EXPECT_EQ(got[4].fields[0].w[0], 0u);

    // Status turns 0 before the posted event 10 has reached Collect, so the test pumps until it is
    // there. The result is not checked at this point because the count of posts below fails if the
    // event never came.
    PumpUntil([] { return !PostsOf(10).empty(); });
    uint32_t id = 0;
    EXPECT_EQ(Status(&id), 0u);
    EXPECT_NE(id, 0u);
    uint32_t value = 0;
    OnGame([&] { EXPECT_EQ(GcGetHelloValue(&value), 0u); });
    EXPECT_EQ(value, 77u);
    ASSERT_EQ(PostsOf(10).size(), 1u);
    EXPECT_EQ(Le32(PostsOf(10)[0].bytes, 0), 77u);

    // The same language again sends nothing; the small senders go out on the active
    // connection; the keep-alive repeats every 120 s.
    OnGame([] {
        GcSetLanguage(3);
        GcAuthLogout(5);
        GcSetFriendStatus(4);
        GcSendLoginChoice(0xA7);
    });
    OnGame([] { GcFlushTick(0); });
    ASSERT_TRUE(peer.WaitReceived(8, 10000));
    EXPECT_EQ(peer.Received()[5].id, 13u);
    EXPECT_EQ(peer.Received()[5].fields[0].w[0], 5u);
    EXPECT_EQ(peer.Received()[6].id, 14u);
    EXPECT_EQ(peer.Received()[6].fields[0].w[0], 4u);
    EXPECT_EQ(peer.Received()[7].id, 38u);
    EXPECT_EQ(peer.Received()[7].fields[0].w[0], 0xA7u);
    EXPECT_FALSE(GcAuthLoggedIn());
    // Moves the fake clock on by exactly the keep-alive interval instead of waiting two minutes.
    // The context time is set before the timers fire, so that a timer's handler and the context
    // agree on the present time.
    OnGame([&] {
        const uint32_t t = TimeAdvance(120000);
        m_context->contextTime = t;
        EvtTimerFire(&m_context->timers, t);
    });
    PumpUntil([] { return false; }, 20);
    OnGame([] { GcFlushTick(0); });
    ASSERT_TRUE(peer.WaitReceived(9, 10000));
    EXPECT_EQ(peer.Received()[8].id, 0u) << "the keep-alive after 120 s";
    // Five messages up to the hello's answers, three from the small senders and one keep-alive
    // make 9; a repeated language message would make it 10.
    EXPECT_EQ(peer.Received().size(), 9u) << "the language was not sent twice";
}

// A handshake error record carrying code 0 is still a refusal: the connection never
// becomes ready and sends nothing.
TEST_F(GcAuthTest, HandshakeErrorWithCodeZeroNeverMakesAReadyConnection) {
    CMsgPeer peer;
    MsgPeerConfig config = AuthPeer::Config(72);
    config.reply = MsgPeerConfig::REPLY_ERROR;
    config.errorCode = 0;
    ASSERT_TRUE(peer.Start(config));
    FileArchiveDelete(nullptr, 2); // the machine id is first made by a ready connection
    StartOn(peer.Port(), 72);
    // The first wait makes sure that a connection has begun. Without it the wait for 0 could
    // succeed before the client had even tried, and the test would pass without a refusal.
    ASSERT_TRUE(PumpUntil([] { return GcAuthConnecting() == 1; }));
    ASSERT_TRUE(PumpUntil([] { return GcAuthConnecting() == 0; })) << "the refusal ends the connection";
    // A condition that is never true keeps the pump running for its whole span. This gives a wrong
    // late message or a wrong ready state time to show before the checks below.
    PumpUntil([] { return false; }, 100);
    EXPECT_NE(Status(), 0u);
    EXPECT_TRUE(peer.Received().empty());
    EXPECT_TRUE(peer.ReceivedPlain().empty());
    EXPECT_FALSE(FileArchiveExists(nullptr, 2, 1)) << "the first messages were never made";
}

// A key reply that never becomes whole (one byte, or 200 bytes announced and 10 sent)
// holds the connection in its handshake until the limit, then drops it as a failed
// connect with a log line.
TEST_F(GcAuthTest, AKeyReplyThatNeverCompletesIsDroppedAfterThirtySeconds) {
    const PeerBytes cut = {MSG_HANDSHAKE_KEY_REPLY, 200, 1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t octet = 74;
    for (const PeerBytes& reply : {PeerBytes{MSG_HANDSHAKE_KEY_REPLY}, cut}) {
        SCOPED_TRACE(reply.size());
        {
            // Other threads may write log lines, hence the lock. The log is cleared each round
            // because the check below wants exactly one line; the first round's line would make it
            // two.
            std::lock_guard<std::mutex> guard(s_logLock);
            s_log.clear();
        }
        CMsgPeer peer;
        MsgPeerConfig config = AuthPeer::Config(octet);
        config.reply = MsgPeerConfig::REPLY_RAW;
        config.replyRaw = reply;
        config.script = {};
        ASSERT_TRUE(peer.Start(config));
        StartOn(peer.Port(), octet);
        ASSERT_TRUE(PumpUntil([] { return GcAuthConnecting() == 1; }));
        PumpUntil([] { return false; }, 100);
        // The limit is tested from both sides: at 25 s the connection must still be in its
        // handshake with nothing logged, and the further 6 s bring the clock to 31 s, past the 30
        // s limit.
        OnGame([&] { // short of the limit
            const uint32_t t = TimeAdvance(25000);
            m_context->contextTime = t;
            EvtTimerFire(&m_context->timers, t);
        });
        PumpUntil([] { return false; }, 50);
        EXPECT_EQ(GcAuthConnecting(), 1u);
        EXPECT_EQ(LogLines(2, u"no whole key reply"), 0u);
        OnGame([&] {
            const uint32_t t = TimeAdvance(6000);
            m_context->contextTime = t;
            EvtTimerFire(&m_context->timers, t);
        });
        ASSERT_TRUE(PumpUntil([] { return GcAuthConnecting() == 0; })) << "the connection is dropped";
        EXPECT_EQ(LogLines(2, u"no whole key reply within 30 s"), 1u);
        EXPECT_NE(Status(), 0u);
        // The script is empty and contains no close of the peer's own, so the peer finishes only
        // when the client closes the socket.
        EXPECT_TRUE(peer.WaitFinished(5000)) << "the socket is closed";
        EXPECT_TRUE(peer.Received().empty());
        Stop();
        peer.Stop();
        ++octet;
    }
}

TEST_F(GcAuthTest, LossOfALoggedInConnectionIsLoggedAndPosted) {
    // Both rounds lose the connection in the same way; only the account message 17 after the hello
    // differs. With it the loss is logged and posted as a login state event, without it neither
    // may happen.
    for (bool loggedIn : {true, false}) {
        SCOPED_TRACE(loggedIn);
        s_posted.clear();
        CMsgPeer peer;
        MsgPeerConfig config = AuthPeer::Config(73);
        config.script = {MsgPeerStep::Expect(2), AuthPeer::Send(AuthPeer::Hello(1, 2)), MsgPeerStep::Expect(4)};
        if (loggedIn) {
            PeerMsg account = Msg(17, {U32(0), U32(0), U32(0), AuthPeer::Blob(PeerBytes(8)),
                                       AuthPeer::Blob(PeerBytes(8)), AuthPeer::Blob(PeerBytes(16)),
                                       AuthPeer::Blob(PeerBytes(16)), U32(0), U32(0), PeerField{}, U32(0), U32(0)});
            config.script.push_back(AuthPeer::Send(account));
        }
        config.script.push_back(MsgPeerStep::Close());
        ASSERT_TRUE(peer.Start(config));
        StartOn(peer.Port(), 73);
        ASSERT_TRUE(PumpUntil([] { return Status() == 0; })) << peer.Error();
        OnGame([] { GcFlushTick(0); }); // the frame's flush
        ASSERT_TRUE(PumpUntil([] { return Status() != 0; })) << peer.Error();
        PumpUntil([] { return false; }, 20);
        EXPECT_EQ(LogLines(0, u"Login server connection lost"), loggedIn ? 1u : 0u);
        EXPECT_EQ(PostsOf(GC_EVENT_LOGIN_STATE).size(), loggedIn ? 1u : 0u);
        // An EXPECT does not stop the test, so the list is checked again before its first entry is
        // read. The event's first word, 0, says that the client is no longer logged in.
        if (loggedIn && !PostsOf(GC_EVENT_LOGIN_STATE).empty()) {
            EXPECT_EQ(Le32(PostsOf(GC_EVENT_LOGIN_STATE)[0].bytes, 0), 0u);
        }
        Stop();
        // The authentication module keeps state across a Stop, so each round resets it to begin as
        // a fresh process would. The log is cleared for the same reason: the second round expects
        // no line at all.
        GcAuthResetForTests();
        {
            std::lock_guard<std::mutex> guard(s_logLock);
            s_log.clear();
        }
    }
}

// ---- requests over the real connection ---------------------------------------------------

// A request made while the connection is being made waits in state 2; it goes out
// after the hello, behind the first messages, or ends with the connection's status.
TEST_F(GcAuthTest, ARequestWaitsForTheHelloOrEndsWithTheConnectionsStatus) {
    // SENT reaches a hello, REFUSED ends in the handshake, and NO_ADDRESS never reaches the peer
    // because the lookup yields nothing. In the last two the request must end with a different
    // error each, which shows that the cause of the failure is passed on to it.
    enum Path { SENT, REFUSED, NO_ADDRESS };
    struct Case {
        const char* name;
        Path path;
        uint32_t error; // how the request ends (0: still awaiting its reply)
    } cases[] = {
        {"sent after the hello", SENT, 0},
        {"the handshake is refused: no connection", REFUSED, GC_ERROR_NOT_CONNECTED},
        {"the lookup gives no address", NO_ADDRESS, GC_ERROR_NO_SERVER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SendingTrans::s_ends.clear();
        s_releaseLookup = false;
        CMsgPeer peer;
        MsgPeerConfig config = AuthPeer::Config(74);
        if (c.path == REFUSED) {
            config.reply = MsgPeerConfig::REPLY_ERROR;
            config.errorCode = 0;
        } else {
            // The fifth message is the request itself, behind 1 and 2 from the connect and 0 and
            // 35 from the hello. The peer never answers it, so it stays queued.
            config.script = {MsgPeerStep::Expect(2), AuthPeer::Send(AuthPeer::Hello(5, 6)), MsgPeerStep::Expect(5)};
        }
        ASSERT_TRUE(peer.Start(config)) << peer.Error();
        if (c.path == NO_ADDRESS)
            ExeAddrSetResolver(HoldingResolver);
        StartOn(peer.Port(), 74);
        uint32_t state = 0;
        // The state is read in the same call that makes and runs the request, before the game
        // context can do anything else with it; later the object may already be gone.
        OnGame([&] {
            GcTrans* t = new SendingTrans;
            GcRunRequests();
            state = t->m_state;
        });
        EXPECT_EQ(state, (uint32_t)GC_TRANS_WAITING);
        // Released only after the waiting state was read. In the case without an address, an
        // earlier release could let the lookup fail first, and the request would never be seen
        // waiting.
        s_releaseLookup = true;
        if (c.path == SENT) {
            ASSERT_TRUE(PumpUntil([] { return Status() == 0; })) << peer.Error();
            OnGame([] { GcFlushTick(0); });
            ASSERT_TRUE(peer.WaitReceived(5, 10000)) << peer.Error();
            std::vector<uint32_t> ids;
            for (const PeerMsg& m : peer.Received())
                ids.push_back(m.id);
            EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 0, 35, 17})) << "the request after the hello";
            EXPECT_EQ(peer.Received()[4].fields[0].text, u"request");
            EXPECT_TRUE(SendingTrans::s_ends.empty());
            EXPECT_EQ(GcTransQueued(), 1u) << "awaiting its reply";
        } else {
            ASSERT_TRUE(PumpUntil([] { return !SendingTrans::s_ends.empty(); }));
            EXPECT_EQ(SendingTrans::s_ends, std::vector<uint32_t>{c.error});
        }
        Stop();
        ExeAddrSetResolver(nullptr);
        GcAuthResetForTests();
    }
}

// A sent request whose connection drops ends with 7, whether a new connection is
// being made by then or nothing connects any more.
TEST_F(GcAuthTest, ASentRequestEndsWhenItsConnectionDrops) {
    for (bool reconnect : {true, false}) {
        SCOPED_TRACE(reconnect);
        SendingTrans::s_ends.clear();
        CMsgPeer peer;
        MsgPeerConfig config = AuthPeer::Config(75);
        // The peer closes as soon as it has the fifth message, the request, so the connection is
        // lost while the request awaits its reply.
        config.script = {MsgPeerStep::Expect(2), AuthPeer::Send(AuthPeer::Hello(5, 6)), MsgPeerStep::Expect(5),
                         MsgPeerStep::Close()};
        ASSERT_TRUE(peer.Start(config)) << peer.Error();
        StartOn(peer.Port(), 75);
        OnGame([] {
            new SendingTrans;
            GcRunRequests();
        });
        ASSERT_TRUE(PumpUntil([] { return Status() == 0; })) << peer.Error();
        OnGame([] { GcFlushTick(0); });
        ASSERT_TRUE(peer.WaitFinished(10000)) << peer.Error();
        // The socket thread has seen the close; the game thread has not handled it yet.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Waits by sleeping rather than with PumpUntil, because pumping would let the game side
        // handle the close at once. The flag falling, with the request still not ended, is the
        // moment the test wants to catch.
        while (State().authPending && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_FALSE(State().authPending);
        EXPECT_TRUE(SendingTrans::s_ends.empty());
        // With a new connection begun here, the module's status is already pending when the old
        // one's close is handled. The request must not be taken for one that waits for the new
        // connection: it was sent on the old one and ends with GC_ERROR_CONNECTION_LOST.
        if (reconnect)
            OnGame([] { GcConnStart(1, GcGetLastAuthAddress()); });
        ASSERT_TRUE(PumpUntil([] { return !SendingTrans::s_ends.empty(); }));
        EXPECT_EQ(SendingTrans::s_ends, std::vector<uint32_t>{GC_ERROR_CONNECTION_LOST});
        Stop();
        GcAuthResetForTests();
    }
}

// ---- the filter list -------------------------------------------------------------------------

TEST_F(GcAuthTest, FilterListsAreWrittenOnlyWhenWhole) {
    // 9000 bytes are 900 repeats of a ten-byte pattern that holds both a bare line feed and a
    // carriage return with line feed, so a change of line ends on the way to the file would be
    // noticed.
    PeerBytes text;
    for (int i = 0; i < 9000; ++i)
        text.push_back((uint8_t)("bad\nword\r\n"[i % 10]));
    const PeerBytes good = AuthPeer::FilterList(text);
    PeerBytes wrongCrc = good;
    // A list begins with a 4-byte size and a 4-byte CRC, and the compressed data starts at byte 8.
    // This flips one bit of the CRC and leaves data that still decompresses; the copy below keeps
    // the head and spoils the data instead.
    wrongCrc[4] ^= 1;
    PeerBytes broken = good;
    for (size_t i = 8; i < broken.size(); ++i)
        broken[i] = 0xFF;
    const PeerBytes old = {'o', 'l', 'd'};
    // Each rejected list leaves the old file and a CRC of 0. Seven bytes are one short of the
    // 8-byte head, and 32769 is one more than the largest size allowed. An empty list is not an
    // error: it deletes the file. The small and odd chunk sizes cut the head and the data at
    // places that fall on no boundary.
    struct Case {
        const char* name;
        PeerBytes list;
        size_t chunk;
        std::vector<uint8_t> file; // file id 10 afterwards
        uint32_t crc;              // the filter CRC afterwards
    } cases[] = {
        {"valid", good, 4096, text, AuthPeer::Crc32(text)},
        {"valid in small chunks", good, 1, text, AuthPeer::Crc32(text)},
        {"valid in odd chunks", good, 333, text, AuthPeer::Crc32(text)},
        {"empty list deletes", AuthPeer::FilterListRaw(0, 0, {}), 4096, {}, 0},
        {"seven bytes", PeerBytes(good.begin(), good.begin() + 7), 4096, old, 0},
        {"stated size too large", AuthPeer::FilterListRaw(32769, 0, PeerBytes(good.begin() + 8, good.end())), 4096, old,
         0},
        {"not decompressible", broken, 4096, old, 0},
        {"wrong crc", wrongCrc, 4096, old, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old file is there throughout, yet the rejected cases expect CRC 0: these tests
        // dispatch no hello, and it is the hello that reads the cached list's CRC.
        WriteFile10(old);
        GcAuthResetForTests();
        s_posted.clear();
        OpenLocal();
        EXPECT_EQ(GcGetFilterStatus(), NET_PENDING);
        for (const PeerMsg& chunk : AuthPeer::FilterChunks(c.list, c.chunk))
            Dispatch(chunk);
        EXPECT_EQ(ReadFile10(), c.file);
        EXPECT_EQ(GcAuthFilterCrc(), c.crc);
        // The status turns 0 and one event 51 is posted for a rejected list as well, so code
        // waiting for the filter goes on whatever the server sent. The event comes once per list,
        // not once per chunk.
        EXPECT_EQ(GcGetFilterStatus(), 0u);
        EXPECT_EQ(PostsOf(51).size(), 1u);
        CloseLocal();
        Stop();
    }
}

// The list's buffer holds at most a full-size list in stored blocks (8 + 32,768 +
// 1,024 bytes): a list of that size is taken, a longer one stops growing and is
// dropped at its end.
TEST_F(GcAuthTest, FilterListBufferIsCapped) {
    PeerBytes text(32768);
    // A fixed start value gives the same bytes in each run, so a failure can be repeated.
    uint32_t x = 12345;
    for (uint8_t& b : text) { // incompressible: stored blocks
        x = x * 1103515245u + 12345u;
        b = (uint8_t)(x >> 24);
    }
    const PeerBytes full = AuthPeer::FilterList(text);
    ASSERT_LE(full.size(), 8u + 32768 + 1024);
    PeerBytes over = full;
    // One byte past the cap: 8 + 32768 + 1024 is 33800, and this list has 33801.
    over.resize(8 + 32768 + 1024 + 1, 0);
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    for (bool tooLong : {false, true}) {
        SCOPED_TRACE(tooLong);
        WriteFile10(old);
        GcAuthResetForTests();
        s_posted.clear();
        OpenLocal();
        std::vector<PeerMsg> chunks = AuthPeer::FilterChunks(tooLong ? over : full, 4096);
        // The four extra chunks go in before the last one, because that one ends the list. They
        // add 4 x 4096 = 16384 bytes, for 50185 in all, while the buffer may not pass 33800.
        if (tooLong) // a server that never stops sending
            chunks.insert(chunks.end() - 1, 4, chunks.front());
        uint32_t most = 0;
        for (const PeerMsg& chunk : chunks) {
            Dispatch(chunk, false);
            // Measured after each chunk, as the buffer may be gone once the list has ended; a
            // check at the end alone would miss a buffer that grew too far in between.
            most = std::max(most, GcAuthFilterBufferedForTests(m_state));
        }
        EXPECT_LE(most, 8u + 32768 + 1024);
        PumpUntil([] { return false; }, 5);
        EXPECT_EQ(ReadFile10(), tooLong ? old : text);
        EXPECT_EQ(GcAuthFilterCrc(), tooLong ? 0u : AuthPeer::Crc32(text));
        EXPECT_EQ(GcGetFilterStatus(), 0u);
        EXPECT_EQ(PostsOf(51).size(), 1u);
        CloseLocal();
        Stop();
    }
}

TEST_F(GcAuthTest, TheHelloSendsTheCachedListsCrcReadOnce) {
    const std::vector<uint8_t> cached = {'c', 'a', 'c', 'h', 'e', 'd'};
    WriteFile10(cached);
    OpenLocal();
    Dispatch(AuthPeer::Hello(1, 2));
    EXPECT_EQ(GcAuthFilterCrc(), CrcCompute(0, cached.data(), (uint32_t)cached.size()));
    CloseLocal();
    Stop();
    WriteFile10({'x'}); // read once per process: a later start keeps the first CRC
    OpenLocal();
    Dispatch(AuthPeer::Hello(1, 2));
    EXPECT_EQ(GcAuthFilterCrc(), CrcCompute(0, cached.data(), (uint32_t)cached.size()));
    CloseLocal();
}

TEST_F(GcAuthTest, OneActiveConnectionAtATime) {
    OpenLocal();
    void* first = m_state;
    std::vector<uint8_t> connect(GC_CONNECT_RECORD_BYTES, 0);
    connect[44] = 100;
    void* second = nullptr;
    OnGame([&] {
        EXPECT_EQ(GcAuthHandler(GC_PROTO_CONNECTED, nullptr, (uint32_t)connect.size(), connect.data(), &second), 1);
    });
    // Two sockets may be in the making side by side, and neither is active before a hello. The
    // first hello decides which one is, and here it goes to the record with id 99.
    EXPECT_EQ(GcAuthConnecting(), 2u);
    EXPECT_EQ(Status(), NET_PENDING);
    Dispatch(AuthPeer::Hello(11, 21));
    uint32_t id = 0;
    EXPECT_EQ(Status(&id), 0u);
    EXPECT_EQ(id, 99u);
    // The second socket's hello only posts its value; the first stays the active one.
    m_state = second;
    Dispatch(AuthPeer::Hello(12, 22));
    EXPECT_EQ(Status(&id), 0u);
    EXPECT_EQ(id, 99u);
    ASSERT_EQ(PostsOf(10).size(), 2u);
    EXPECT_EQ(Le32(PostsOf(10)[1].bytes, 0), 22u);
    // A socket connecting now is refused.
    void* third = nullptr;
    connect[44] = 101;
    OnGame([&] {
        EXPECT_EQ(GcAuthHandler(GC_PROTO_CONNECTED, nullptr, (uint32_t)connect.size(), connect.data(), &third), 0);
    });
    EXPECT_EQ(third, nullptr);
    // The second is closed first, while the first is still active. Only the close of the active
    // record may change the status, so m_state is switched back to it before GC_PROTO_CLOSED.
    // Closing does not release a record, so the destroy call still has to follow.
    CloseLocal(); // the second
    m_state = first;
    OnGame([&] { GcAuthHandler(GC_PROTO_CLOSED, nullptr, 0, nullptr, &m_state); });
    EXPECT_NE(Status(), 0u) << "the active connection closed";
    CloseLocal();
}

// ---- notices and replies -------------------------------------------------------------------

TEST_F(GcAuthTest, NoticesPostTheirRecordsFieldByField) {
    OpenLocal();
    // Makes the module treat connection 99, the id OpenLocal gave its record, as active without a
    // hello. GcRunRequests can then move the request to the sent state, and no hello event mixes
    // with the notices.
    GcAuthSetTestActive(true, 99);
    TestTrans* t = nullptr;
    OnGame([&] {
        t = new TestTrans(22);
        GcRunRequests();
    });
    ASSERT_EQ(t->m_state, (uint32_t)GC_TRANS_SENT);
    const PeerBytes friendId = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

    Dispatch(Msg(10, {U32(t->m_transId), U32(5), AuthPeer::Blob(friendId), Text(u"Aldra")}));
    ASSERT_EQ(PostsOf(38).size(), 1u);
    std::vector<uint8_t> e = PostsOf(38)[0].bytes;
    // The record is 4 + 4 + 16 + 40 + 40 = 104 bytes: an error, the message's second word, the id
    // and two names of 20 units. The message brings one name only, which goes into the second slot
    // and leaves the first empty.
    ASSERT_EQ(e.size(), 104u);
    EXPECT_EQ(Le32(e, 0), 0u);
    EXPECT_EQ(Le32(e, 4), 5u);
    EXPECT_EQ(PeerBytes(e.begin() + 8, e.begin() + 24), friendId);
    EXPECT_EQ(TextAt(e, 24, 20), u"");
    EXPECT_EQ(TextAt(e, 64, 20), u"Aldra");
    EXPECT_EQ(t->m_state, (uint32_t)GC_TRANS_SENT) << "the transaction stays open";

    Dispatch(Msg(11, {U32(7), AuthPeer::Blob(friendId), Text(u"One"), Text(u"Two")}));
    ASSERT_EQ(PostsOf(44).size(), 1u);
    e = PostsOf(44)[0].bytes;
    // 16 + 40 + 40 + 4 = 100: the message's leading word moves to the end of the record, behind
    // the id and the names.
    ASSERT_EQ(e.size(), 100u);
    EXPECT_EQ(PeerBytes(e.begin(), e.begin() + 16), friendId);
    EXPECT_EQ(TextAt(e, 16, 20), u"One");
    EXPECT_EQ(TextAt(e, 56, 20), u"Two");
    EXPECT_EQ(Le32(e, 96), 7u);

    Dispatch(Msg(12, {U32(8), Text(u"Brin"), Text(u"hello there")}));
    ASSERT_EQ(PostsOf(45).size(), 1u);
    e = PostsOf(45)[0].bytes;
    // The size follows the text: eleven letters and the terminator are 12 units, or 24 bytes,
    // starting at offset 44 behind the word and the name. The record is 46 + 24 = 70 bytes, two
    // more than the text reaches.
    ASSERT_EQ(e.size(), 46u + 2 * 12);
    EXPECT_EQ(Le32(e, 0), 8u);
    EXPECT_EQ(TextAt(e, 4, 20), u"Brin");
    EXPECT_EQ(TextAt(e, 44, 12), u"hello there");

    Dispatch(Msg(13, {U32(1), U32(2), Text(u"first"), Text(u"second")}));
    Dispatch(Msg(19, {U32(9)}));
    Dispatch(Msg(19, {U32(0)}));
    // Three messages give two events, because a message 19 with code 0 posts nothing. With a code
    // it shares event 46 with message 13, having the code as first word and both texts empty. The
    // size is 8 + 2 x 1024 = 2056, two texts of 512 units each.
    ASSERT_EQ(PostsOf(46).size(), 2u);
    e = PostsOf(46)[0].bytes;
    ASSERT_EQ(e.size(), 2056u);
    EXPECT_EQ(Le32(e, 0), 1u);
    EXPECT_EQ(Le32(e, 4), 2u);
    EXPECT_EQ(TextAt(e, 8, 512), u"first");
    EXPECT_EQ(TextAt(e, 1032, 512), u"second");
    e = PostsOf(46)[1].bytes;
    EXPECT_EQ(Le32(e, 0), 9u);
    EXPECT_EQ(Le32(e, 4), 0u);
    EXPECT_EQ(TextAt(e, 8, 512), u"");

    // Messages 32 and 33 have the same layout and post events 40 and 41. The fields change order
    // on the way: the name comes first, and the message's second word goes last, to offset 52,
    // behind the third and fourth.
    for (uint32_t id : {32u, 33u}) {
        PeerField b = U32(0x1234);
        Dispatch(Msg(id, {U32(0xAABBCCDD), b, U32(3), U32(4), Text(u"Cael")}));
        ASSERT_EQ(PostsOf(id + 8).size(), 1u) << id;
        e = PostsOf(id + 8)[0].bytes;
        ASSERT_EQ(e.size(), 56u);
        EXPECT_EQ(TextAt(e, 0, 20), u"Cael");
        EXPECT_EQ(Le32(e, 40), 0xAABBCCDDu);
        EXPECT_EQ(Le32(e, 44), 3u);
        EXPECT_EQ(Le32(e, 48), 4u);
        EXPECT_EQ(Le32(e, 52), 0x1234u);
    }
    const size_t before = s_posted.size();
    Dispatch(Msg(2, {U32(t->m_transId), U32(1)}));
    Dispatch(Msg(0, {U32(1)}));
    EXPECT_EQ(s_posted.size(), before) << "2 and 0 change nothing";
    EXPECT_EQ(t->m_state, (uint32_t)GC_TRANS_SENT);
    // The request was never answered, so it would stay in the queue; it is removed before the
    // connection record goes.
    OnGame([] { GcTransDestroyAll(); });
    CloseLocal();
}

TEST_F(GcAuthTest, RepliesReachOnlyTheirSentTransaction) {
    OpenLocal();
    GcAuthSetTestActive(true, 99);
    TestTrans *a = nullptr, *b = nullptr;
    OnGame([&] {
        a = new TestTrans(4);
        b = new TestTrans(5); // waits behind a (state 2 at most)
        GcRunRequests();
    });
    ASSERT_EQ(a->m_state, (uint32_t)GC_TRANS_SENT);
    // Unknown id, a transaction not sent yet: dropped.
    Dispatch(Msg(4, {U32(a->m_transId + 100), Text(u"lost")}), false);
    Dispatch(Msg(4, {U32(b->m_transId), Text(u"early")}), false);
    // SetUp cleared the text, so an empty one shows that neither the reply with an unknown id nor
    // the one for the waiting request was delivered. Both were dispatched without pumping, so no
    // request state could change in between.
    EXPECT_EQ(TestTrans::s_text, u"");
    std::u16string longText(2047, u'x');
    Dispatch(Msg(4, {U32(a->m_transId), Text(longText)}), false);
    // Checks that a text of 2047 units arrives uncut. A text reply does not end the request: the
    // same one still takes the redirect below.
    EXPECT_EQ(TestTrans::s_text, longText);
    // A redirect hands on the 24-byte address and the value, then ends with the error.
    PeerBytes address(24, 0);
    // The few bytes that are not zero lie at different offsets, so a copy that is shifted or cut
    // short fails the 24-byte comparison.
    address[0] = 2;
    address[2] = 0x17;
    address[3] = 0xE0;
    address[4] = 127;
    address[7] = 9;
    Dispatch(Msg(8, {U32(a->m_transId), U32(61), AuthPeer::Blob(address), U32(44)}), false);
    EXPECT_EQ(TestTrans::s_redirect.family, 2u);
    EXPECT_EQ(memcmp(&TestTrans::s_redirect, address.data(), 24), 0);
    EXPECT_EQ(TestTrans::s_redirectValue, 44u);
    EXPECT_EQ(a->m_state, (uint32_t)GC_TRANS_ANSWERED);
    EXPECT_EQ(a->m_error, 61u);
    // This run completes the answered request and lets the next one out; an answer alone does not
    // start the request behind it. The last run further down completes the second and leaves the
    // queue empty.
    OnGame([] { GcRunRequests(); });
    ASSERT_EQ(b->m_state, (uint32_t)GC_TRANS_SENT);
    Dispatch(Msg(3, {U32(b->m_transId), U32(0)}), false);
    EXPECT_EQ(b->m_state, (uint32_t)GC_TRANS_ANSWERED);
    EXPECT_EQ(b->m_error, 0u);
    OnGame([] { GcRunRequests(); });
    EXPECT_EQ(GcTransQueued(), 0u);
    CloseLocal();
}

// ---- machine id --------------------------------------------------------------------------------

TEST_F(GcAuthTest, MachineIdFollowsTheComputerNameAndItsCount) {
    Start(LoopbackClosedPort());
    char16_t name[16];
    OsGetComputerName(16, name);
    const uint32_t hash = StrHashI(u"veldhost");
    // Builds the stored form: 16 bytes of id, then the count and the name hash, 4 bytes each with
    // the lowest byte first. That makes 24 bytes, which is why the cases with 23 and 25 have to be
    // treated as no record.
    auto record = [](const PeerBytes& id, uint32_t count, uint32_t h) {
        std::vector<uint8_t> out(id);
        for (int i = 0; i < 4; ++i) {
            out.push_back((uint8_t)(count >> (8 * i)));
        }
        for (int i = 0; i < 4; ++i)
            out.push_back((uint8_t)(h >> (8 * i)));
        return out;
    };
    const PeerBytes stored(16, 0x5A);
    // A matching hash keeps the stored id. After a change of name, shown by hash + 1, a record
    // with count 2 gets a new id and count 3, but one with count 3 keeps its id and is not
    // rewritten. A missing or malformed record starts over with count 1.
    struct Case {
        const char* name;
        std::vector<uint8_t> before;
        bool reused;
        uint32_t count; // written afterwards (0: nothing written)
    } cases[] = {
        {"no record", {}, false, 1},
        {"matching hash", record(stored, 1, hash), true, 0},
        {"renamed, count 2", record(stored, 2, hash + 1), false, 3},
        {"renamed, count 3", record(stored, 3, hash + 1), true, 0},
        {"23 bytes", std::vector<uint8_t>(23, 1), false, 1},
        {"25 bytes", std::vector<uint8_t>(25, 1), false, 1},
    };
    char16_t path[8];
    FileIdToPathStream(path, 2, 1);
    auto write = [&](const std::vector<uint8_t>& bytes) {
        uint32_t error = 0;
        // Deleting first also serves the case with no record: its empty vector returns right after
        // this and leaves no file behind.
        FileArchiveDelete(nullptr, 2);
        if (bytes.empty())
            return;
        HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(file);
        FileWrite(file, bytes.data(), (uint32_t)bytes.size());
        HandleClose(file);
    };
    auto read = [&] {
        uint32_t error = 0;
        std::vector<uint8_t> out;
        if (HFile file = FileOpen(path, FILE_OPEN_READ, &error)) {
            uint32_t bytes = 0;
            if (const void* data = FileLock(file, &bytes)) {
                out.assign((const uint8_t*)data, (const uint8_t*)data + bytes);
                FileUnlock(file, data);
            }
            HandleClose(file);
        }
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.before);
        // The module keeps the id once it has it, so without the reset each case after the first
        // would get the earlier id and the file just written would not be read.
        GcAuthResetForTests();
        uint8_t id[16];
        OnGame([&] { GcGetMachineId(id); });
        const std::vector<uint8_t> after = read();
        if (c.reused) {
            EXPECT_EQ(PeerBytes(id, id + 16), stored);
            EXPECT_EQ(after, c.before);
        } else {
            EXPECT_NE(PeerBytes(id, id + 16), stored);
            // The record is built from the id that was returned, which shows that the caller got
            // the same id that was stored, under the present name's hash.
            EXPECT_EQ(after, record(PeerBytes(id, id + 16), c.count, hash));
        }
    }
    // No GUID: zeros, nothing written, not asked again until restart.
    write({});
    GcAuthResetForTests();
    OsServicesSetRandomProc(FailingRandom);
    uint8_t id[16];
    OnGame([&] { GcGetMachineId(id); });
    EXPECT_EQ(PeerBytes(id, id + 16), PeerBytes(16, 0));
    EXPECT_TRUE(read().empty());
    // Random bytes can be had again, yet the second call must still give zeros and write nothing:
    // the failed attempt is remembered until the module is reset.
    OsServicesSetRandomProc(nullptr);
    OnGame([&] { GcGetMachineId(id); });
    EXPECT_EQ(PeerBytes(id, id + 16), PeerBytes(16, 0));
    EXPECT_TRUE(read().empty());
}

// ---- senders while not ready ----------------------------------------------------------------

TEST_F(GcAuthTest, SendersReportTheStatusWhileNotReady) {
    Start(LoopbackClosedPort());
    uint32_t value = 0;
    OnGame([&] {
        // The test does not fix which error this is, only that it is not 0 and that the other
        // calls report the same one.
        const uint32_t status = GcAuthStatus(nullptr);
        EXPECT_NE(status, 0u);
        EXPECT_EQ(GcSendServerText(u"hi"), status);
        EXPECT_EQ(GcGetHelloValue(&value), status);
        EXPECT_EQ(GcAuthReadyStatus(), status);
    });
    // On failure the output is overwritten with all ones, not left at the 0 it had before the
    // call.
    EXPECT_EQ(value, 0xFFFFFFFFu);
    // Active without a hello is a state of its own: the value is still pending, and being
    // connected does not count as being logged in.
    GcAuthSetTestActive(true, 3);
    OnGame([&] { EXPECT_EQ(GcGetHelloValue(&value), NET_PENDING) << "before the first hello"; });
    EXPECT_FALSE(GcAuthLoggedIn());
}

// Seeds of the AuthCmd fuzz target from the peer's encoder: run with
// GC_AUTHCMD_SEEDS=<folder> and --gtest_also_run_disabled_tests to write them (the
// input's first byte: no splits).
TEST(GcAuthFuzzSeeds, DISABLED_WriteFuzzSeeds) {
    const char* folder = getenv("GC_AUTHCMD_SEEDS");
    if (!folder)
        GTEST_SKIP() << "GC_AUTHCMD_SEEDS not set";
    const PeerBytes friendId(16, 7), address(24, 1);
    PeerBytes list = AuthPeer::FilterList(PeerBytes(300, 'w'));
    using AuthPeer::Blob;
    struct Seed {
        const char* name;
        std::vector<PeerMsg> msgs;
        uint8_t first = 0; // bits 4-7: the request that waits for its reply
    } seeds[] = {
        {"login",
         {Msg(17, {U32(1), U32(4), U32(2), Blob(PeerBytes(8, 1)), Blob(PeerBytes(8, 2)), Blob(PeerBytes(16, 3)),
                   Blob(PeerBytes(16, 4)), U32(10), U32(8), Blob({89, 0, 1, 0, 1, 0, 2, 0}), U32(1), U32(5)}),
          Msg(20, {U32(1), U32(2)}), Msg(22, {U32(1), U32(3), Blob({1, 2, 3})}),
          Msg(7, {U32(1), Blob(PeerBytes(16, 5)), U32(9), Text(u"Brin"), U32(2), Blob({7, 8})}),
          Msg(34, {U32(1), Blob(PeerBytes(12, 6))}),
          Msg(24, {U32(0), Blob(PeerBytes(8, 1)), Blob(PeerBytes(8, 2)), U32(4), Blob({1, 0, 1, 0})}),
          Msg(27, {U32(1), U32(1), U32(2), U32(0)})},
         0x00},
        {"catalogue",
         {Msg(35,
              {U32(1), U32(5), Blob(PeerBytes(16, 1)), Blob(PeerBytes(16, 2)), Blob(PeerBytes(16, 3)), Text(u"item")}),
          Msg(29, {U32(1), U32(10), U32(2)})},
         0x10},
        {"cart",
         {Msg(30, {U32(1), U32(1), U32(2), U32(3), U32(4), U32(5), U32(6), U32(7), U32(8)}),
          Msg(31, {U32(1), U32(1), Blob({1, 0, 0, 0}), U32(1), Blob({2, 0, 0, 0})}), Msg(3, {U32(1), U32(0)})},
         0x20},
        {"districts", {Msg(26, {U32(1), U32(2), U32(3), U32(20), U32(12), U32(5)})}, 0x60},
        {"world", {Msg(9, {U32(1), U32(2), U32(3), Blob(address), U32(4)})}, 0x70},
        {"friends",
         {Msg(16, {U32(1), U32(2), Blob(friendId), Text(u"a"), Text(u"b"), Text(u"t")}),
          Msg(18, {U32(1), U32(2), Blob(friendId), Text(u"a"), Text(u"b"), Text(u"t")}), Msg(19, {U32(0)})},
         0x90},
        {"hello", {AuthPeer::Hello(5, 6), Msg(0, {U32(1)})}},
        {"replies",
         {Msg(4, {U32(1), Text(u"text")}), Msg(8, {U32(1), U32(3), AuthPeer::Blob(address), U32(4)}),
          Msg(3, {U32(2), U32(0)}), Msg(27, {U32(3), U32(1), U32(2), U32(0)})}},
        {"notices",
         {Msg(10, {U32(1), U32(2), AuthPeer::Blob(friendId), Text(u"n")}),
          Msg(11, {U32(1), AuthPeer::Blob(friendId), Text(u"a"), Text(u"b")}),
          Msg(12, {U32(1), Text(u"a"), Text(u"t")}), Msg(13, {U32(1), U32(2), Text(u"x"), Text(u"y")}),
          Msg(19, {U32(3)}), Msg(32, {U32(1), U32(2), U32(3), U32(4), Text(u"p")}),
          Msg(33, {U32(1), U32(2), U32(3), U32(4), Text(u"q")})}},
        {"filter", AuthPeer::FilterChunks(list, 100)},
        {"filter-empty", AuthPeer::FilterChunks(AuthPeer::FilterListRaw(0, 0, {}), 4096)},
    };
    for (const Seed& seed : seeds) {
        // A seed is the control byte followed by the encoded messages back to back, in the order
        // listed.
        PeerBytes bytes = {seed.first};
        for (const PeerMsg& msg : seed.msgs) {
            const PeerBytes wire = AuthPeer::Encode(msg);
            // An empty encoding means that the message does not fit its description; the assert
            // names the seed and the message, so that no shortened seed is written.
            ASSERT_FALSE(wire.empty()) << seed.name << " " << msg.id;
            bytes.insert(bytes.end(), wire.begin(), wire.end());
        }
        const std::string path = std::string(folder) + "/" + seed.name;
        // fopen does not make directories, so the folder must already exist. Binary mode keeps the
        // bytes as encoded, and an existing seed of the same name is replaced.
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
}

} // namespace

} // namespace GcAuthTestLocal

// The server connections over loopback: the fixed server and the name lookup, the
// connect header, retries, the address choice, the cached address on the fake clock,
// the dispatcher's codes, record ids and the shutdown with work in flight.
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Peers/LoopbackPeer.h"
#include "Tests/Peers/MsgPeer.h"
#include "Tests/Peers/PeerTestChannel.h"

#include "Base/Rtl/Random.h"
#include "Base/Rtl/Time.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"

#include <atomic>
#include <condition_variable>

namespace GcConnTestLocal {

namespace {

// Records each connect's target, then connects for real.
std::mutex s_connectLock;
// Guarded by s_connectLock and kept in call order, so a test can index it by attempt number.
std::vector<ExeAddr> s_connects;
// The target is recorded before the real connect runs, so a failed attempt counts as well, and a
// test may see an entry while its connect is still in progress.
int RecordingConnect(int fd, const sockaddr* addr, unsigned bytes) {
    {
        std::lock_guard<std::mutex> guard(s_connectLock);
        const sockaddr_in* in = (const sockaddr_in*)addr;
        // Zeroing the whole struct first lets the retry test compare two entries with memcmp. Port
        // and address stay in network byte order, which is why the tests go through ntohl and
        // ExeAddrGetPort.
        ExeAddr a = {};
        a.family = EXE_ADDR_FAMILY_INET;
        a.port = in->sin_port;
        a.address = in->sin_addr.s_addr;
        s_connects.push_back(a);
    }
    // The lock is released by now, so a slow connect cannot block a test that calls Connects().
    return connect(fd, addr, bytes);
}
// Returns a copy, so the caller can index it while further connects are being appended.
std::vector<ExeAddr> Connects() {
    std::lock_guard<std::mutex> guard(s_connectLock);
    return s_connects;
}

// A resolver that records the name and holds its answer until released.
std::mutex s_resolveLock;
std::condition_variable s_resolveChanged;
std::vector<std::string> s_names;
// Guarded by s_resolveLock. Once set it stays set, so later lookups answer at once until SetUp
// clears it again.
bool s_release;
// Answers 0 without writing to the address array. Until then the lookup counts as outstanding,
// which lets a test look at the client in that state.
unsigned HeldResolver(const char* name, uint32_t*, unsigned) {
    std::unique_lock<std::mutex> guard(s_resolveLock);
    s_names.push_back(name);
    s_resolveChanged.notify_all();
    // The predicate covers both a release that came before the wait and a spurious wakeup. The 20
    // second limit ends the wait if no release comes.
    s_resolveChanged.wait_for(guard, std::chrono::seconds(20), [] { return s_release; });
    return 0;
}
// Wakes every waiter, since a test that starts the client several times can leave more than one
// lookup held.
void ReleaseResolver() {
    std::lock_guard<std::mutex> guard(s_resolveLock);
    s_release = true;
    s_resolveChanged.notify_all();
}
std::vector<std::string> ResolvedNames() {
    std::lock_guard<std::mutex> guard(s_resolveLock);
    return s_names;
}

class GcConnTest : public GcTest {
protected:
    // The recorders are file statics and survive from one test to the next. s_release in
    // particular was left true by the previous TearDown and would make HeldResolver answer at
    // once.
    void SetUp() override {
        GcTest::SetUp();
        {
            std::lock_guard<std::mutex> guard(s_connectLock);
            s_connects.clear();
        }
        std::lock_guard<std::mutex> guard(s_resolveLock);
        s_names.clear();
        s_release = false;
    }
    // Releasing first lets a held lookup return now instead of sitting out its 20 seconds while
    // the base class tears down.
    void TearDown() override {
        ReleaseResolver();
        GcTest::TearDown();
    }
    static void RecordConnects() {
        // Static because the seams are handed over by pointer and have to outlive this call.
        static const W9xSocketSeams seams = {RecordingConnect, nullptr, false};
        W9xSocketSetSeams(&seams);
    }
    bool StartPeer(CMsgPeer* peer, uint8_t octet, bool closeAfterHeader = false) {
        MsgPeerConfig config;
        config.acceptOnly = true;
        config.closeAfterHeader = closeAfterHeader;
        config.hostOctet = octet;
        config.headerBytes = 16;
        return peer->Start(config);
    }
    // An encrypted connection of the test channel on a connected socket (its key
    // reply fed by hand), with nothing sent yet.
    static MsgConn* OpenConn(ExeIoSocket* socket) {
        static const uint8_t secret[MSG_KEY_BYTES] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        MsgConn* mc = MsgConnCreate(
            socket, PEER_TEST_PROTOCOL, [](void*, uint32_t) { return 1u; }, 0, nullptr, sizeof(secret), secret);
        if (!mc)
            return nullptr;
        // The reply starts with its code and its own total length. Feeding it in moves the
        // connection to encrypted mode without a real server answering, which the check on the
        // mode confirms.
        uint8_t reply[MSG_HANDSHAKE_KEY_REPLY_BYTES] = {MSG_HANDSHAKE_KEY_REPLY, MSG_HANDSHAKE_KEY_REPLY_BYTES};
        EXPECT_EQ(MsgConnReceive(mc, reply, sizeof(reply), nullptr), 1u);
        EXPECT_EQ(MsgConnGetMode(mc), (uint32_t)MSGCONN_MODE_ENCRYPTED);
        return mc;
    }
    // The message is two words: the channel's message id, then the value.
    static void SendOne(MsgConn* mc, uint32_t value) {
        const uintptr_t words[] = {PeerTestChannel::kLast[0], value};
        MsgConnSend(mc, words, 2);
    }
    // A connect record as the socket thread posts it.
    static std::vector<uint8_t> ConnectRecord(uintptr_t socket, uintptr_t record, uint32_t kind, uint32_t id) {
        std::vector<uint8_t> out(GC_CONNECT_RECORD_BYTES, 0);
        for (unsigned b = 0; b < 8; ++b) {
            // Widening to 64 bits keeps the shifts, up to 56, defined where uintptr_t has only 32
            // bits.
            out[b] = (uint8_t)((uint64_t)socket >> (8 * b));
            out[8 + b] = (uint8_t)((uint64_t)record >> (8 * b));
        }
        for (unsigned b = 0; b < 4; ++b) {
            out[40 + b] = (uint8_t)(kind >> (8 * b));
            out[44 + b] = (uint8_t)(id >> (8 * b));
        }
        return out;
    }
    // Builds the expected bytes as four little-endian 32-bit words, so 0x000C0400 becomes 00 04 0C
    // 00. The build id is read at run time, so the expectation follows the build.
    static std::vector<uint8_t> AuthHeader() {
        std::vector<uint8_t> h(16);
        const uint32_t words[] = {0x000C0400, RtlGetBuildId(), 1, 4};
        for (int w = 0; w < 4; ++w)
            for (int b = 0; b < 4; ++b)
                h[w * 4 + b] = (uint8_t)(words[w] >> (8 * b));
        return h;
    }
};

// ---- the authentication server -----------------------------------------------------------------

TEST_F(GcConnTest, SetAuthServerTakesNumericAddressesOnlyAndNeverLooksThemUp) {
    // The port is what the parsed address must report: 6112 when the text names none. It is not
    // looked at for host names.
    struct Case {
        const char16_t* text;
        bool fixed;
        uint16_t port;
    } cases[] = {
        {u"127.0.0.5", true, 6112},
        {u"127.0.0.5:7000", true, 7000},
        {u"auth.example.org", false, 0},
        {u"auth.example.org:7000", false, 0},
    };
    // Holding the answers keeps each lookup outstanding, so NET_PENDING can be checked without a
    // race.
    ExeAddrSetResolver(HeldResolver);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + StrLen(c.text)));
        GcSetAuthServer(u"127.0.0.1"); // a server set before: a host name clears the flag
        {
            std::lock_guard<std::mutex> guard(s_logLock);
            s_log.clear();
        }
        GcSetAuthServer(c.text);
        EXPECT_EQ(State().fixedAddress, c.fixed);
        EXPECT_EQ(LogLines(LOG_PERF, u"AuthSrv ("), c.fixed ? 1u : 0u);
        if (!c.fixed) {
            // The servers are then found by the lookup, which starts with the client.
            GcSetAuthServer(c.text);
            // Names pile up over the cases, since only SetUp clears them. The wait is therefore
            // for growth beyond this count, not for a non-empty list.
            const size_t asked = ResolvedNames().size();
            Start(LoopbackClosedPort());
            ASSERT_TRUE(PumpUntil([&] { return ResolvedNames().size() > asked; }));
            EXPECT_EQ(ResolvedNames().back(), AuthName(true));
            EXPECT_EQ(GcConnStatus(), NET_PENDING) << "the lookup is outstanding";
            Stop();
            continue;
        }
        ExeAddr addr;
        ASSERT_EQ(GcConnGetAddresses(&addr, 1), 1u);
        EXPECT_EQ(ntohl(addr.address), 0x7F000005u);
        EXPECT_EQ(ExeAddrGetPort(&addr), c.port);
        Start(LoopbackClosedPort());
        // With a fixed server this call must neither begin a lookup nor drop the list that
        // GcSetAuthServer filled.
        OnGame([] { GcConnStart(0, nullptr); });
        EXPECT_EQ(State().lookupMask, 0u) << "no lookup for a numeric server";
        EXPECT_EQ(GcConnGetAddresses(&addr, 1), 1u) << "GcConnStart keeps the fixed list";
        Stop();
    }
    EXPECT_EQ(ResolvedNames().size(), 2u) << "only the host names were looked up";
}

TEST_F(GcConnTest, NofqdnLooksUpTheNameWithoutTheFinalDot) {
    ExeAddrSetResolver(HeldResolver);
    // Parsed before Start, so the flag is already off when the client builds the name to look up.
    ParamParseCommandLine(u"-nofqdn");
    Start(LoopbackClosedPort());
    ASSERT_TRUE(PumpUntil([] { return !ResolvedNames().empty(); }));
    EXPECT_EQ(ResolvedNames()[0], AuthName(false));
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_FQDN), 0u);
}

TEST_F(GcConnTest, LookupAnswerConnectsAndThePeerReadsTheHeaderFirst) {
    CMsgPeer peer;
    ASSERT_TRUE(StartPeer(&peer, 7));
    // The hosts line spells the name without its final dot, while the client by default asks for
    // it with the dot. The entry has to answer all the same for the peer to be reached.
    const std::string hosts = "127.0.0.7 " + AuthName(false) + "\n";
    ExeAddrSetHosts(hosts.data(), hosts.size(), true);
    Start(peer.Port());
    ASSERT_TRUE(peer.WaitHeaders(1, 10000)) << peer.Error();
    EXPECT_EQ(peer.Headers()[0], AuthHeader());
    ASSERT_TRUE(PumpUntil([] { return CallsOf(GC_KIND_AUTH, GC_PROTO_CONNECTED) == 1; }));
    GcConnectInfo info;
    // The newest call is the connected one just waited for, and its data is the raw connect
    // record.
    ASSERT_TRUE(GcConnectRecordRead(s_calls.back().data.data(), (uint32_t)s_calls.back().data.size(), &info));
    EXPECT_EQ(info.kind, GC_KIND_AUTH);
    EXPECT_NE(info.socket, nullptr);
    EXPECT_EQ(info.socket, s_calls.back().socket);
    ExeAddr addr;
    memcpy(&addr, info.address, sizeof(addr));
    EXPECT_EQ(ntohl(addr.address), 0x7F000007u);
    EXPECT_EQ(ExeAddrGetPort(&addr), peer.Port());
    EXPECT_EQ(GcConnStatus(), NET_PENDING) << "the connected record stays pending until it closes";
    // GcConnStart(0) only ensures a connection: no second one while one lives.
    OnGame([] { EXPECT_FALSE(GcConnStart(0, nullptr)); });
    // A predicate that is never true simply pumps for 100 ms, giving an unwanted second connection
    // time to show up before the headers are counted.
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(peer.Headers().size(), 1u);
}

TEST_F(GcConnTest, EmptyLookupPostsDoneAndLeavesNoServer) {
    // The run count is cumulative, so progress is measured against its value before the start.
    const uint32_t before = GcTransRuns();
    Start(LoopbackClosedPort());
    ASSERT_TRUE(PumpUntil([] { return State().lookupMask == 0; }));
    // The lookup mask can clear before the posted notice has been handled, hence a second wait
    // before the status is checked.
    ASSERT_TRUE(PumpUntil([&] { return GcTransRuns() > before; })) << "code 9 was handled";
    // The status for no known server. It differs from the 58 that the retry test expects when
    // servers are known but none was reached.
    EXPECT_EQ(GcConnStatus(), 26u);
    EXPECT_EQ(State().records, 0u) << "nothing connects";
}

// ---- retries -------------------------------------------------------------------------------------

TEST_F(GcConnTest, FailedConnectsRetryAtOnceThenReportTheKind) {
    RecordConnects();
    const uint16_t closed = LoopbackClosedPort();
    char16_t server[32];
    StrPrintf(server, 32, u"127.0.0.1:%u", (unsigned)closed);
    GcSetAuthServer(server);
    Start(closed);
    ASSERT_TRUE(PumpUntil([] { return CallsOf(GC_KIND_AUTH, GC_PROTO_CONNECT_FAILED) == 1; }));
    EXPECT_EQ(LogLines(LOG_ERROR, u"Retrying auth server connection"), 1u);
    std::vector<ExeAddr> connects = Connects();
    // One first attempt and one retry, matching the single retry line in the log.
    ASSERT_EQ(connects.size(), 2u);
    EXPECT_EQ(memcmp(&connects[0], &connects[1], sizeof(ExeAddr)), 0) << "the retry goes to the same address";
    EXPECT_EQ(GcConnStatus(), 58u) << "servers known, none reached";

    // A game server: two retries, then code 4 {0}; the module's port replaces the given one.
    const ExeAddr target = Addr(0x7F000001, 9);
    OnGame([&] { GcConnGameConnect(&target, "hello", 5); });
    ASSERT_TRUE(PumpUntil([] { return CallsOf(GC_KIND_GAME, GC_PROTO_CONNECT_FAILED) == 1; }));
    EXPECT_EQ(LogLines(LOG_ERROR, u"Retrying game server connection"), 2u);
    connects = Connects();
    // Two connects from the authentication server plus three for the game server, one attempt and
    // two retries, make five. The game connects are therefore entries 2 to 4.
    ASSERT_EQ(connects.size(), 5u);
    for (size_t i = 2; i < 5; ++i) {
        EXPECT_EQ(ExeAddrGetPort(&connects[i]), closed);
        EXPECT_EQ(ntohl(connects[i].address), 0x7F000001u);
    }
    // The record may be released later than the failure call, so this is waited for, not checked
    // at once.
    ASSERT_TRUE(PumpUntil([] { return State().records == 0; }));
}

// ---- the address choice ------------------------------------------------------------------------

TEST_F(GcConnTest, PreferredAddressWinsElseTheSeededGeneratorPicks) {
    RecordConnects();
    const uint16_t closed = LoopbackClosedPort();
    std::string hosts;
    for (int i = 11; i <= 14; ++i)
        hosts += "127.0.0." + std::to_string(i) + " " + AuthName(true) + "\n";
    struct Case {
        uint32_t seed;
        int cachedOctet; // 0: none
    } cases[] = {{12345, 0}, {777, 0}, {12345, 13}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        ExeAddrSetHosts(hosts.data(), hosts.size(), true);
        GcConnSetTestSeed(c.seed);
        {
            // Cleared for each case so that Connects()[0] is this start's first attempt.
            std::lock_guard<std::mutex> guard(s_connectLock);
            s_connects.clear();
        }
        // The cached record is stamped with the current time so that it counts as fresh. The other
        // branch empties the stream, so no address from an earlier run can be preferred.
        if (c.cachedOctet)
            WriteCache(CacheRecord(Addr(0x7F000000u | (uint32_t)c.cachedOctet, closed), TimeGetSeconds()));
        else
            WriteCache({});
        Start(closed);
        ASSERT_TRUE(PumpUntil([] { return !Connects().empty(); }));
        // A second generator with the same seed repeats the client's draw. A first draw that
        // leaves remainder 2 modulo 4 means 11 + 2, or 127.0.0.13. This holds only while the
        // client uses its first draw for the choice and keeps the addresses in hosts order.
        RandomSeed seed;
        RandomSeedInit(&seed, c.seed);
        const uint32_t expected = c.cachedOctet ? (uint32_t)c.cachedOctet : 11 + RandomSeedNext(&seed) % 4;
        EXPECT_EQ(ntohl(Connects()[0].address), 0x7F000000u | expected);
        Stop();
    }
}

TEST_F(GcConnTest, StartWithSetOneKeepsTheSetButTakesThePreferredAddress) {
    CMsgPeer peer;
    // The peer closes after the header, so a first attempt that reaches it ends and does not
    // linger as a pending connection.
    ASSERT_TRUE(StartPeer(&peer, 21, true));
    const std::string hosts = "127.0.0.20 " + AuthName(true) + "\n127.0.0.21 " + AuthName(true) + "\n";
    ExeAddrSetHosts(hosts.data(), hosts.size(), true);
    RecordConnects();
    // 0x15 is 21, the octet the peer listens on.
    const ExeAddr preferred = Addr(0x7F000015, peer.Port());
    // The first attempt may go to either; what matters is the next one.
    Start(peer.Port());
    // Both addresses must be known and no attempt pending, so that the next recorded connect can
    // be credited to the GcConnStart call below.
    ASSERT_TRUE(PumpUntil([] { return State().addresses == 2 && !State().authPending; }));
    // Also the index of the first connect made after this point, which is how it is used below.
    const size_t before = Connects().size();
    OnGame([&] { EXPECT_FALSE(GcConnStart(1, &preferred)); });
    EXPECT_EQ(State().currentSet, 0u);
    EXPECT_EQ(State().addresses, 2u) << "the list stays";
    ASSERT_TRUE(PumpUntil([&] { return Connects().size() > before; }));
    EXPECT_EQ(ntohl(Connects()[before].address), 0x7F000015u) << "the given address is preferred";
}

// ---- the cached address ------------------------------------------------------------------------

TEST_F(GcConnTest, CachedAddressHonoursItsAgeAndExactSize) {
    const ExeAddr a = Addr(0x7F000031, 6112), b = Addr(0x7F000032, 6112);
    const ExeAddr zero = {};
    struct Case {
        std::vector<uint8_t> stream;
        bool used;
    };
    const uint32_t now = TimeGetSeconds();
    // A whole record is 28 bytes: 24 of address and 4 of time. One byte less or more must be
    // refused, even though the contents are otherwise fresh.
    std::vector<uint8_t> short27 = CacheRecord(a, now), long29 = CacheRecord(a, now);
    short27.pop_back();
    long29.push_back(0);
    // The limit is 43200 seconds, or 12 hours, and it is exclusive: an age of 43199 is still used,
    // 43200 is not.
    const Case cases[] = {
        {CacheRecord(a, now - 43199), true},
        {CacheRecord(a, now - 43200), false},
        {short27, false},
        {long29, false},
    };
    for (const Case& c : cases) {
        WriteCache(c.stream);
        Start(LoopbackClosedPort()); // every start forgets what was known
        const ExeAddr* got = nullptr;
        OnGame([&] { got = GcGetLastAuthAddress(); });
        // An unusable record yields an all-zero address, not a null pointer.
        EXPECT_EQ(memcmp(got, c.used ? &a : &zero, sizeof(ExeAddr)), 0) << c.stream.size();
        Stop();
    }
    // A read does not mark the address known: the next call reads the stream again.
    Start(LoopbackClosedPort());
    WriteCache(CacheRecord(a, now));
    OnGame([&] { EXPECT_EQ(memcmp(GcGetLastAuthAddress(), &a, sizeof(a)), 0); });
    WriteCache(CacheRecord(b, now));
    OnGame([&] { EXPECT_EQ(memcmp(GcGetLastAuthAddress(), &b, sizeof(b)), 0); });
    // Setting the known, equal address writes nothing; another one writes {address, now}.
    OnGame([&] { GcSetLastAuthAddress(&a); });
    EXPECT_EQ(ReadCache(), CacheRecord(a, now));
    // Three bytes that are no valid record serve as a marker: had the call below written anything,
    // they would be gone.
    WriteCache({1, 2, 3});
    OnGame([&] { GcSetLastAuthAddress(&a); });
    EXPECT_EQ(ReadCache(), (std::vector<uint8_t>{1, 2, 3}));
    uint32_t written = 0;
    // The time is read in the same game call, right after the write, so it can stand for the
    // written time stamp.
    OnGame([&] {
        GcSetLastAuthAddress(&b);
        written = TimeGetSeconds();
    });
    EXPECT_EQ(ReadCache(), CacheRecord(b, written));
}

// Calls the reader directly with a given time, so it needs neither the fixture nor a running
// client.
TEST(GcCacheRecord, ReaderTakesOnlyWholeFreshRecords) {
    const uint32_t now = 1800000000;
    ExeAddr a = {};
    a.family = EXE_ADDR_FAMILY_INET;
    a.address = htonl(0x7F000005);
    ExeAddrSetPort(6112, &a);
    // The address fills bytes 0 to 23 and the time follows at 24 to 27, low byte first.
    auto record = [&](uint32_t written) {
        std::vector<uint8_t> out(28, 0);
        memcpy(out.data(), &a, sizeof(a));
        for (int i = 0; i < 4; ++i)
            out[24 + i] = (uint8_t)(written >> (8 * i));
        return out;
    };
    std::vector<uint8_t> big = record(now), short27 = record(now);
    // The first 28 bytes remain a fresh record, so the size alone can be the reason for refusing
    // it.
    big.resize(4096, 0xFF);
    short27.pop_back();
    // Taken is the return value, used says whether the address comes out. A record of the right
    // size that is too old, or even one second ahead of the clock, is taken but yields a zero
    // address.
    struct Case {
        const char* name;
        std::vector<uint8_t> stream;
        bool taken, used;
    } cases[] = {
        {"fresh", record(now), true, true},
        {"oldest kept", record(now - 43199), true, true},
        {"too old", record(now - 43200), true, false},
        {"from the future", record(now + 1), true, false},
        {"empty", {}, false, false},
        {"one short", short27, false, false},
        {"oversized", big, false, false},
    };
    const ExeAddr zero = {};
    for (const Case& c : cases) {
        ExeAddr out;
        // The filler shows that a zero address was really written by the reader and was not there
        // beforehand.
        memset(&out, 0xA5, sizeof(out));
        // data() of an empty vector may be null. A real pointer keeps the empty case apart from
        // the null stream checked at the end.
        const uint8_t none = 0;
        EXPECT_EQ(GcCacheRecordRead(c.stream.empty() ? &none : c.stream.data(), (uint32_t)c.stream.size(), now, &out),
                  c.taken)
            << c.name;
        if (c.taken) {
            EXPECT_EQ(memcmp(&out, c.used ? &a : &zero, sizeof(out)), 0) << c.name;
        }
    }
    ExeAddr out;
    // The size is right here, so it is the null pointer that gets refused.
    EXPECT_FALSE(GcCacheRecordRead(nullptr, 28, now, &out));
}

// ---- the dispatcher ------------------------------------------------------------------------------

TEST_F(GcConnTest, DispatcherHandsEachCodeToTheKindsHandler) {
    CMsgPeer peer;
    ASSERT_TRUE(StartPeer(&peer, 41));
    const std::string hosts = "127.0.0.41 " + AuthName(true) + "\n";
    ExeAddrSetHosts(hosts.data(), hosts.size(), true);
    Start(peer.Port());
    ASSERT_TRUE(PumpUntil([] { return CallsOf(GC_KIND_AUTH, GC_PROTO_CONNECTED) == 1; }));
    GcConnectInfo info;
    ASSERT_TRUE(GcConnectRecordRead(s_calls.back().data.data(), (uint32_t)s_calls.back().data.size(), &info));
    EXPECT_EQ(State().entries, 1u);

    // Received bytes reach the handler as code 4; other codes are left alone.
    const unsigned runs = GcTransRuns();
    // Posted by hand under the living entry's id, so the dispatcher sees it as bytes received on
    // that connection.
    ASSERT_TRUE(EventPost(m_context, info.id, GC_POST_DATA, "abc", 3));
    ASSERT_TRUE(EventPost(m_context, 0, 10, "x", 1));
    ASSERT_TRUE(PumpUntil([] { return CallsOf(GC_KIND_AUTH, GC_PROTO_DATA) == 1; }));
    // Code 10 was posted after the data, so a little more pumping lets it pass through before the
    // runs are counted.
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(s_calls.back().data, (std::vector<uint8_t>{'a', 'b', 'c'}));
    EXPECT_EQ(GcTransRuns(), runs + 1) << "the request runner follows each handled code only";

    // A refusal disconnects; the close comes back as code 2, then 3 with the entry freed.
    s_keep = 0;
    ASSERT_TRUE(EventPost(m_context, info.id, GC_POST_DATA, "d", 1));
    ASSERT_TRUE(PumpUntil([] { return CallsOf(GC_KIND_AUTH, GC_PROTO_DESTROY) == 1; }));
    EXPECT_EQ(CallsOf(GC_KIND_AUTH, GC_PROTO_CLOSED), 1u);
    EXPECT_EQ(State().entries, 0u);
    // The record has its own lifetime next to the entry and may go a little later.
    ASSERT_TRUE(PumpUntil([] { return State().records == 0; }));
}

TEST_F(GcConnTest, RefusedConnectRecordClosesTheSocket) {
    CMsgPeer peer;
    ASSERT_TRUE(StartPeer(&peer, 42));
    const std::string hosts = "127.0.0.42 " + AuthName(true) + "\n";
    ExeAddrSetHosts(hosts.data(), hosts.size(), true);
    // Set before the start, so the very first call, the connected one, is already refused.
    s_keep = 0;
    Start(peer.Port());
    ASSERT_TRUE(PumpUntil([] { return CallsOf(GC_KIND_AUTH, GC_PROTO_DESTROY) == 1; }));
    EXPECT_EQ(CallsOf(GC_KIND_AUTH, GC_PROTO_CLOSED), 1u);
    ASSERT_TRUE(PumpUntil([] { return State().records == 0 && State().entries == 0; }));
    EXPECT_FALSE(State().authPending) << "the close ends the pending record";
}

// ---- record ids ------------------------------------------------------------------------------------

TEST_F(GcConnTest, IdsWrapToOneAndSkipLivingRecords) {
    CMsgPeer peer;
    ASSERT_TRUE(StartPeer(&peer, 51));
    const std::string hosts = "127.0.0.51 " + AuthName(true) + "\n";
    ExeAddrSetHosts(hosts.data(), hosts.size(), true);
    // The first connection then takes the highest id there is.
    GcConnSetNextId(0xFFFFFFFF);
    Start(peer.Port());
    ASSERT_TRUE(PumpUntil([] { return CallsOf(GC_KIND_AUTH, GC_PROTO_CONNECTED) == 1; }));
    GcConnectInfo info;
    ASSERT_TRUE(GcConnectRecordRead(s_calls.back().data.data(), (uint32_t)s_calls.back().data.size(), &info));
    EXPECT_EQ(info.id, 0xFFFFFFFFu);

    GcConnSetNextId(0xFFFFFFFF); // the living record holds it: the next id wraps past 0 to 1
    // 0x33 is 51, the peer's octet. Port 1 does not matter, since the module's port replaces it.
    const ExeAddr game = Addr(0x7F000033, 1);
    OnGame([&] { GcConnGameConnect(&game, "g", 1); });
    ASSERT_TRUE(PumpUntil([] { return CallsOf(GC_KIND_GAME, GC_PROTO_CONNECTED) == 1; }));
    ASSERT_TRUE(GcConnectRecordRead(s_calls.back().data.data(), (uint32_t)s_calls.back().data.size(), &info));
    EXPECT_EQ(info.id, 1u);
    EXPECT_EQ(info.kind, GC_KIND_GAME);
}

// ---- shutdown ----------------------------------------------------------------------------------

TEST_F(GcConnTest, ShutdownEndsEveryOperationAndPostsNothingMore) {
    CMsgPeer peer;
    ASSERT_TRUE(StartPeer(&peer, 61));
    // The handler accepts each message. The channel has to be registered before OpenConn creates a
    // connection on it.
    PeerTestChannel::Register([](const void*, void*) { return 1u; });
    ExeAddrSetResolver(HeldResolver); // the authentication lookup stays outstanding
    Start(peer.Port());
    ASSERT_TRUE(PumpUntil([] { return !ResolvedNames().empty(); }));
    // A connected game socket with a message waiting in the send queue, then one whose
    // connect the socket layer holds pending.
    const ExeAddr game = Addr(0x7F00003D, 1);
    // The 16 bytes are exactly what the peer counts as its header, so the raw bytes it reports
    // later are the queued message alone.
    OnGame([&] { GcConnGameConnect(&game, "0123456789abcdef", 16); });
    ASSERT_TRUE(PumpUntil([] { return CallsOf(GC_KIND_GAME, GC_PROTO_CONNECTED) == 1; }));
    MsgConn* mc = OpenConn(s_calls.back().socket);
    ASSERT_TRUE(mc);
    SendOne(mc, 0x12345678);
    MsgConnSetQueue(mc, GcGetQueue());
    // Measured before the stop, because the flush during shutdown empties the buffer.
    const uint32_t buffered = MsgConnGetSendPending(mc);
    ASSERT_GT(buffered, 0u);
    static const W9xSocketSeams hold = {nullptr, nullptr, true};
    W9xSocketSetSeams(&hold);
    OnGame([&] { GcConnGameConnect(&game, "h", 1); });
    EXPECT_EQ(State().records, 2u);
    EXPECT_EQ(State().outstanding, 3u) << "two records and the lookup";

    Stop(); // the context's end shuts the client down
    const GcConnTestState after = State();
    EXPECT_EQ(after.outstanding, 0u);
    EXPECT_EQ(after.records, 0u);
    EXPECT_EQ(after.entries, 0u);
    EXPECT_FALSE(after.hasContext);
    EXPECT_EQ(CallsOf(GC_KIND_GAME, GC_PROTO_DESTROY), 1u);
    // The queue was flushed while the socket still stood: the peer has the bytes.
    EXPECT_TRUE(peer.WaitReceivedRaw(buffered, 10000));
    // The wait shows that enough bytes arrived. The exact size shows that nothing else was sent
    // after them.
    EXPECT_EQ(peer.ReceivedRaw().size(), buffered);
    // The connection belongs to the test. It had to outlive Stop, so that the flush of the queue
    // could still send its message.
    MsgConnDestroy(mc, false, 0);
    PeerTestChannel::Unregister();
    // The shutdown's steps: transactions, the flush, then the unregistrations, last the queue.
    const GcStandInState* gc = GcStandInGetState();
    // The list also holds the steps of the start, so the shutdown is checked by relative position
    // and not by index.
    std::vector<GcStep> steps(gc->step, gc->step + gc->steps);
    // Gives the position of the first occurrence. A step that never ran gets steps.size(), which
    // is beyond all real positions.
    auto at = [&](GcStep s) { return std::find(steps.begin(), steps.end(), s) - steps.begin(); };
    EXPECT_LT(at(GC_STEP_TRANS_DESTROY), at(GC_STEP_QUEUE_FLUSH));
    EXPECT_LT(at(GC_STEP_QUEUE_FLUSH), at(GC_STEP_AUTH_UNREGISTER));
    EXPECT_LT(at(GC_STEP_GAME_UNREGISTER), at(GC_STEP_QUEUE_DESTROY));
    W9xSocketSetSeams(nullptr);
    const size_t calls = s_calls.size();
    ReleaseResolver(); // a late answer finds nothing to do
    // The held resolver returns on its own thread and the context is gone, so there is nothing to
    // pump; the pause gives the late answer time to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(s_calls.size(), calls);
    EXPECT_EQ(State().outstanding, 0u);
}

// A connection made just before the context ends: its code-5 notice is never handled,
// and the reference it carries must not keep the shutdown waiting for ever.
TEST_F(GcConnTest, ShutdownFreesAConnectionWhoseNoticeWasNeverHandled) {
    CMsgPeer peer;
    ASSERT_TRUE(StartPeer(&peer, 62));
    const std::string hosts = "127.0.0.62 " + AuthName(true) + "\n";
    ExeAddrSetHosts(hosts.data(), hosts.size(), true);
    Start(peer.Port());
    ASSERT_TRUE(peer.WaitHeaders(1, 10000)); // the header follows the connected notice
    Stop();                                  // nothing pumped in between
    // Zero here means the reference carried by the unhandled notice was given back too.
    EXPECT_EQ(State().outstanding, 0u);
    EXPECT_EQ(State().records, 0u);
    EXPECT_EQ(CallsOf(GC_KIND_AUTH, GC_PROTO_CONNECTED), 0u) << "the late notice reached no handler";
}

// ---- start ----------------------------------------------------------------------------------------

TEST_F(GcConnTest, InitRunsItsStepsInOrderAndFailsOnMissingRights) {
    Start(LoopbackClosedPort());
    const GcStep expected[] = {GC_STEP_QUEUE_CREATE, GC_STEP_PORTAL_LOAD,   GC_STEP_STEAM_LOAD,
                               GC_STEP_FQDN,         GC_STEP_AUTH_REGISTER, GC_STEP_GAME_REGISTER,
                               GC_STEP_CONN_INIT,    GC_STEP_DISPATCHER,    GC_STEP_FIRST_CONNECT};
    const GcStandInState* gc = GcStandInGetState();
    // More steps may follow the first nine. This check keeps the loop below within the recorded
    // ones.
    ASSERT_GE(gc->steps, std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(gc->step[i], expected[i]) << i;
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_FQDN), 1u);
    EXPECT_NE(GcGetQueue(), nullptr);
    Stop();
    EXPECT_EQ(GcGetQueue(), nullptr);

    // Clears the steps of the first start, so the count of 2 below belongs to the failing one.
    GcStandInReset();
    GcStandInSetPortalRightsMissing(true);
    // Starts at -1 so that the 0 expected below must have come from GcInit.
    int result = -1;
    EvtCreateRecord record = {};
    // The context is made by hand, not through Start, so that the result of GcInit itself can be
    // read.
    m_context = EvtContextCreate(&record);
    EventPump(Now(), 1);
    OnGame([&] { result = GcInit(6112); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(GcStandInGetState()->steps, 2u) << "nothing after the portal library";
    OnGame([] { GcShutdown(); }); // the program's end handler still runs: a partial start ends cleanly
    EXPECT_EQ(GcGetQueue(), nullptr);
}

TEST_F(GcConnTest, FlushTickSetsTheIntervalAndFlushesOnlyWhenDue) {
    CMsgPeer peer;
    ASSERT_TRUE(StartPeer(&peer, 63));
    PeerTestChannel::Register([](const void*, void*) { return 1u; });
    Start(peer.Port());
    MsgQueue* queue = GcGetQueue();
    ASSERT_NE(queue, nullptr);
    OnGame([] { GcFlushTick(40); });
    EXPECT_GT(MsgQueueGetWait(queue), 1e9f) << "an empty queue is never due";

    const ExeAddr game = Addr(0x7F00003F, 1);
    OnGame([&] { GcConnGameConnect(&game, "0123456789abcdef", 16); });
    ASSERT_TRUE(PumpUntil([] { return CallsOf(GC_KIND_GAME, GC_PROTO_CONNECTED) == 1; }));
    MsgConn* mc = OpenConn(s_calls.back().socket);
    ASSERT_TRUE(mc);
    // Attached before the first SendOne, so the message is due through this queue and GcFlushTick
    // decides when it goes out.
    MsgConnSetQueue(mc, queue);
    // The queue is read inside OnGame, like the flush ticks that change it.
    auto wait = [&] {
        float w = 0;
        OnGame([&] { w = MsgQueueGetWait(queue); });
        return w;
    };
    // The game clock stands still here: the interval alone decides whether a flush is due.
    SendOne(mc, 1);
    // The size of one buffered message. The second message has the same shape, so its size is
    // expected to be equal and the peer's final total to be twice this.
    const uint32_t one = MsgConnGetSendPending(mc);
    OnGame([] { GcFlushTick(1000); });
    EXPECT_GT(wait(), 0.0f);
    EXPECT_EQ(MsgConnGetSendPending(mc), one) << "not due: nothing flushed";
    OnGame([] { GcFlushTick(0); });
    EXPECT_EQ(MsgConnGetSendPending(mc), 0u);
    EXPECT_TRUE(peer.WaitReceivedRaw(one, 10000));
    // The next flush is due one interval after this one.
    SendOne(mc, 2);
    OnGame([] { GcFlushTick(40); });
    // The tick takes milliseconds and the wait is in seconds. With the clock standing still, the
    // full interval of 40 ms remains.
    EXPECT_FLOAT_EQ(wait(), 0.040f);
    EXPECT_EQ(MsgConnGetSendPending(mc), one);
    OnGame([] { GcFlushTick(0); }); // a wait of exactly 0 is due
    EXPECT_EQ(MsgConnGetSendPending(mc), 0u);
    EXPECT_TRUE(peer.WaitReceivedRaw(2 * one, 10000));
    // Destroyed before Stop here, while the queue it is attached to still exists.
    MsgConnDestroy(mc, false, 0);
    Stop();
    PeerTestChannel::Unregister();
}

TEST_F(GcConnTest, GameConnectInAReplayMakesNothing) {
    Start(LoopbackClosedPort());
    RecordConnects();
    // The flag is up only for the one connect call, so the start before it and the teardown after
    // it run as live.
    m_context->flags |= EVENT_FLAG_PLAYBACK;
    const ExeAddr game = Addr(0x7F000001, 1);
    OnGame([&] { GcConnGameConnect(&game, "g", 1); });
    m_context->flags &= ~(uint32_t)EVENT_FLAG_PLAYBACK;
    EXPECT_TRUE(Connects().empty());
    EXPECT_EQ(State().records, 0u);
}

// A replay hands the recorded connect on, but what its pointers named is gone: the
// entry keeps neither the socket nor the record, and its end releases nothing.
TEST_F(GcConnTest, ReplayedConnectKeepsNoSocketAndNoRecord) {
    Start(LoopbackClosedPort());
    // Both pointers are invented and not null, so using either as an object would hit memory that
    // is not there. The id 77 is how the later close finds this entry.
    const std::vector<uint8_t> connect = ConnectRecord(0xDEAD0000, 0xBEEF0000, GC_KIND_AUTH, 77);
    ASSERT_TRUE(EventPost(m_context, 0, GC_POST_CONNECTED, connect.data(), (uint32_t)connect.size()));
    m_context->flags |= EVENT_FLAG_PLAYBACK; // handled as a replay hands it on
    ASSERT_TRUE(PumpUntil([] { return CallsOf(GC_KIND_AUTH, GC_PROTO_CONNECTED) == 1; }));
    EXPECT_EQ(s_calls.back().socket, nullptr);
    EXPECT_EQ(s_calls.back().data, connect) << "the handler still reads the whole record";
    EXPECT_EQ(State().entries, 1u);
    EXPECT_EQ(State().records, 0u);
    // The flag is down for each post and up while the event is handled, as with the connect above.
    m_context->flags &= ~(uint32_t)EVENT_FLAG_PLAYBACK;
    ASSERT_TRUE(EventPost(m_context, 77, GC_POST_CLOSED, nullptr, 0));
    m_context->flags |= EVENT_FLAG_PLAYBACK;
    ASSERT_TRUE(PumpUntil([] { return CallsOf(GC_KIND_AUTH, GC_PROTO_DESTROY) == 1; }));
    // The end of the entry must not bring back the recorded pointer either.
    EXPECT_EQ(s_calls.back().socket, nullptr);
    EXPECT_EQ(State().entries, 0u);
    // Cleared so that the fixture's teardown runs on a live context.
    m_context->flags &= ~(uint32_t)EVENT_FLAG_PLAYBACK;
}

} // namespace

} // namespace GcConnTestLocal

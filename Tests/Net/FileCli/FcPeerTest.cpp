// The server side against file peers on 127.0.0.2 to 127.0.0.4 over loopback: the
// connect data, the hello, transfers inside the window with long messages, the
// cancel, broken peers, refused connects and their port flips, and shutdown with
// everything in flight.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/ExeTimer.h"
#include "Base/Os/Posix/Exe/Io/W9xSock.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/DnsName.h"
#include "Base/Services/Profile.h"
#include "Tests/Net/FileCli/FcSrvTestSupport.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace FcPeerTestLocal {

namespace {

class FcPeerTest : public FcSrvTest {
protected:
    // Guards the two connect lists below, and the list of names asked in FcLookupTest, since the
    // hooks that fill them can run outside the test's own thread.
    static inline std::mutex s_connectLock;
    static inline std::vector<uint16_t> s_connectPorts;
    // Set by StartPeers. RecordConnect refuses a connect to any other port without touching the
    // network.
    static inline uint16_t s_allowedPort;
    // Atomic because the test sets it while the connect hook may be reading it.
    static inline std::atomic<bool> s_pendForever{false};
    static inline std::vector<uint32_t> s_connectHosts; // host order

    // Records every connect; only the peers' port reaches the system (nothing ever
    // connects to port 80 or 6112 here).
    static int RecordConnect(int fd, const sockaddr* addr, unsigned bytes) {
        const uint16_t port = ntohs(((const sockaddr_in*)addr)->sin_port);
        {
            // Port and host are added under one lock, so entry k of both lists belongs to the same
            // connect. ADroppedCurrentServerIsTriedAgainOnItsOwnPort depends on that pairing.
            std::lock_guard<std::mutex> guard(s_connectLock);
            s_connectPorts.push_back(port);
            s_connectHosts.push_back(ntohl(((const sockaddr_in*)addr)->sin_addr.s_addr));
        }
        // The attempt is recorded before this point, so tests can count attempts that never
        // complete as well as refused ones.
        if (s_pendForever) {
            errno = EINPROGRESS; // an attempt that stays under way until it is settled
            return -1;
        }
        if (port != s_allowedPort) {
            errno = ECONNREFUSED;
            return -1;
        }
        return connect(fd, addr, bytes);
    }

    // Puts the clock, the socket hook and the archive in place, but starts no client: the tests
    // call StartPeers or FcSrvStart once their own settings are made.
    void SetUp() override {
        FcSrvTest::SetUp();
        ExeTimeSetClockSource(nullptr); // real time unless a test takes the hand-driven clock
        ExeTimeResetOffset();
        ExeIoInitialize();
        {
            std::lock_guard<std::mutex> guard(s_connectLock);
            s_connectPorts.clear();
            s_connectHosts.clear();
        }
        s_pendForever = false;
        // Static, so the pointer handed over still points at a live object after SetUp has
        // returned.
        static const W9xSocketSeams seams = {RecordConnect, nullptr, false};
        W9xSocketSetSeams(&seams);
        uint32_t error = 0;
        m_archive = ArchiveOpen(ArchivePath().c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
    }
    // The order matters: the client goes first while its peers, socket hook and timer settings
    // still exist, then the peers, then the hooks, and the archive last, once nothing is left to
    // use it.
    void TearDown() override {
        FcSrvShutdown();
        for (CFilePeer& peer : m_peers)
            peer.Stop();
        W9xSocketSetSeams(nullptr);
        ExeTimerSetSettings(nullptr);
        HandleClose(m_archive);
        const std::u16string path = ArchivePath();
        // The file can stay open for a while after the handle is closed, so the base class cleans
        // up only once the path is reported closed.
        while (ExeFileIsPathOpen(path.c_str()))
            ExeSleep(1);
        FcSrvTest::TearDown();
    }
    static std::u16string ArchivePath() {
        char16_t path[260];
        PathGetProgramDir(path, 260);
        char16_t name[32];
        // The process id keeps test processes that run side by side on separate archives: process
        // 1234 uses Fc1234.dat.
        StrPrintf(name, 32, u"Fc%u.dat", (unsigned)getpid());
        StrCat(path, name, 260);
        return path;
    }
    // Asks the same name builder for the host name, so the table matches what is looked up. Each
    // wide character is cut to one byte, which keeps ASCII names intact.
    static std::string Name(unsigned number) {
        char16_t wide[128];
        DnsNameBuild(0, u"File", number, 1, 128, wide, 0);
        std::string out;
        for (const char16_t* p = wide; *p; ++p)
            out.push_back((char)*p);
        return out;
    }
    // Peers on .2, .3, .4 as File1 to File3 (data centres 0, 1, 2) on one port, which
    // the profile in file id 1 names; then the client, unless told not to.
    void StartPeers(std::vector<FilePeerConfig> configs, bool startClient = true) {
        // A shorter list is filled up with default configurations, so StartPeers({}) gives three
        // ordinary peers; entries past the third are dropped.
        configs.resize(3);
        ASSERT_TRUE(FilePeerStartTrio(m_peers, configs.data()));
        // The three peers share one port, so the first one's answers for them all.
        s_allowedPort = m_peers[0].Port();
        std::string hosts;
        for (int k = 0; k < 3; ++k)
            hosts += "127.0.0." + std::to_string(2 + k) + " " + Name(1 + k) + "\n";
        // With true, names missing from the table do not go on to a resolver. FcLookupTest
        // installs the table again with false to let them through.
        ExeAddrSetHosts(hosts.data(), hosts.size(), true);
        HProfile profile = ProfileCreate();
        // The profile has to be saved before FcSrvStart below, because the port in it is the one
        // the first attempts use.
        ProfileSetUnsigned(profile, u"File", u"ClientPort", s_allowedPort, 0);
        char16_t path[16];
        FileIdToPath(path, 1);
        ASSERT_TRUE(ProfileSave(profile, path));
        HandleClose(profile);
        if (startClient)
            FcSrvStart(0);
    }
    // The clock moves only when a test advances it; the timers follow it.
    static void HandDrivenClock() {
        // Tests that need this clock call it before the client starts, so that the times the
        // client notes and the later Advance calls are on one scale.
        TestTickClock::s_tick = 1000000;
        ExeTimeSetClockSource(&TestTickClock::kSource);
        ExeTimeResetOffset();
        static const ExeTimerSettings settings = {120000, 5};
        ExeTimerSetSettings(&settings);
    }
    static bool WaitFor(const std::function<bool()>& done, uint32_t ms = 10000) { return FcWaitFor(done, ms); }
    // Counts the ready calls under the lock the callbacks use. A lost server also makes such a
    // call, with program id 0, so the count can grow without a new connection.
    static size_t Ready() {
        std::lock_guard<std::mutex> guard(s_lock);
        return s_ready.size();
    }
    static size_t Files() {
        std::lock_guard<std::mutex> guard(s_lock);
        return s_files.size();
    }
    // Finds the peer that won the selection, which may be any of the three. Without a current
    // server, or with an address none of them has, it returns null, so callers assert on the
    // result.
    CFilePeer* CurrentPeer() {
        const uint32_t address = State().currentAddress;
        for (CFilePeer& peer : m_peers)
            if (peer.Address() == address)
                return &peer;
        return nullptr;
    }
    // Repeatable content that varies from byte to byte, so lost or swapped pieces show up in a
    // comparison. With seed 1, byte 1 is 132 >> 3 = 16 and byte 2 is 263 >> 3 = 32.
    static FileBytes Pattern(size_t bytes, uint32_t seed) {
        FileBytes out(bytes);
        for (size_t k = 0; k < bytes; ++k)
            out[k] = (uint8_t)((k * 131 + seed) >> 3);
        return out;
    }

    CFilePeer m_peers[3];
    HArchive m_archive = nullptr;
};

TEST_F(FcPeerTest, ConnectHelloTransferCancel) {
    FilePeerConfig config;
    config.chunk = 32768; // message sizes up to the window, far over 1,460
    config.files[0x501] = {0, 0xC0C0, Pattern(70000, 1)};
    // The announced output size of 9,000 differs from the 5,000 data bytes, so the test can tell
    // whether the client hands on the output size or the length of the data.
    config.files[0x502] = {9000, 0xC1C1, Pattern(5000, 2)};
    // All three get the same files, because the latency decides which one becomes current.
    StartPeers({config, config, config});
    ASSERT_TRUE(WaitFor([] { return Ready() >= 1; }));
    CFilePeer* peer = CurrentPeer();
    ASSERT_TRUE(peer);
    // Five 32-bit words after a leading byte of 1 make 21 bytes of connect data, compared as one
    // block with what the peer saw first on its first connection.
    const FileBytes connect = FilePeerWords({0, 0x001000F1, 1, 0, 0});
    FileBytes expected = {1};
    expected.insert(expected.end(), connect.begin(), connect.end());
    ASSERT_FALSE(peer->ConnectData().empty());
    EXPECT_EQ(peer->ConnectData()[0], expected);
    {
        std::lock_guard<std::mutex> guard(s_lock);
        EXPECT_EQ(s_ready[0].programId, config.programId);
        EXPECT_EQ(s_ready[0].depsId, config.depsId);
        EXPECT_EQ(s_ready[0].helloWord, config.helloWord);
    }
    EXPECT_EQ(FcSrvGetState(), FILECLI_STATE_CONNECTED);

    FcSrvSetRequestsActive(true);
    // The second word of a pair is sent along with the file id and reaches the peer as the delta
    // base; 0 stands for none.
    const FcDepPair pairs[2] = {{0x501, 0}, {0x502, 0x80000502}};
    FcSrvSendRequests(2, pairs);
    ASSERT_TRUE(WaitFor([] { return Files() >= 2; })) << peer->Error();
    {
        std::lock_guard<std::mutex> guard(s_lock);
        // The files are checked by position: they must arrive in the order of the requests.
        EXPECT_EQ(s_files[0].fileId, 0x501u);
        EXPECT_EQ(s_files[0].data, config.files[0x501].data);
        EXPECT_EQ(s_files[0].crc, 0xC0C0u);
        EXPECT_EQ(s_files[1].output, 9000u);
        EXPECT_EQ(s_files[1].data, config.files[0x502].data);
    }
    const std::vector<FilePeerRequest> requests = peer->Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].deltaBase, 0x80000502u);
    // The peer stops at the window: only acknowledgements let 75,000 bytes through.
    EXPECT_GE(peer->AckedBytes() + peer->Window(), 75000u);

    FcSrvSendCancel();
    ASSERT_TRUE(WaitFor([] {
        std::lock_guard<std::mutex> guard(s_lock);
        return !s_cancelAcks.empty();
    }));
    // Nothing was in transfer when the cancel went out, so the acknowledgement carries id 0.
    // ACancelLetsTheFileInTransferFinish covers the other case.
    EXPECT_EQ(s_cancelAcks[0], 0u);
    EXPECT_TRUE(peer->Error().empty()) << peer->Error();

    // Shut down here so the emptied state can be checked. TearDown calls FcSrvShutdown again, so a
    // second call has to be harmless.
    FcSrvShutdown();
    EXPECT_EQ(State().servers, 0u);
    EXPECT_FALSE(State().timerRunning);
    EXPECT_EQ(m_log.Count("Deadlock on shutdown"), 0u);
}

TEST_F(FcPeerTest, BrokenPeerIsDropped) {
    const FilePeerConfig::Mode modes[] = {FilePeerConfig::MODE_BAD_SEQUENCE, FilePeerConfig::MODE_OVERSIZE,
                                          FilePeerConfig::MODE_SECOND_HEADER};
    for (FilePeerConfig::Mode mode : modes) {
        SCOPED_TRACE(mode);
        FilePeerConfig config;
        config.mode = mode;
        config.files[0x501] = {0, 1, Pattern(5000, 3)};
        FilePeerConfig refuse;
        refuse.mode = FilePeerConfig::MODE_REFUSE;
        // Only the first peer accepts, so no other server can take over and make a ready call that
        // would be mistaken for the notice of the loss.
        StartPeers({config, refuse, refuse});
        ASSERT_TRUE(WaitFor([] { return Ready() >= 1; }));
        const FcDepPair pair = {0x501, 0};
        FcSrvSendRequests(1, &pair);
        ASSERT_TRUE(m_peers[0].WaitClosed(1, 10000));
        // The second ready call is the notice of the loss. Its program id is 0, and the broken
        // transfer must not have handed over a file.
        ASSERT_TRUE(WaitFor([] { return Ready() >= 2; }));
        {
            std::lock_guard<std::mutex> guard(s_lock);
            EXPECT_EQ(s_ready[1].programId, 0u);
            EXPECT_TRUE(s_files.empty());
        }
        EXPECT_GT(m_log.Count("dropping the connection"), 0u);
        FcSrvShutdown();
        for (CFilePeer& peer : m_peers)
            peer.Stop();
        // The next mode waits for the first ready call again and reads entries 0 and 1, so calls
        // left from this mode would satisfy the waits too early.
        s_ready.clear();
    }
}

// A refused connect, or a connection closed before its hello, sends the next attempt to
// port 80, and the one after back to the port the profile names (here the peers' own),
// which a server that serves only that port answers again.
TEST_F(FcPeerTest, FailedAttemptsFlipThePort) {
    for (FilePeerConfig::Mode mode : {FilePeerConfig::MODE_REFUSE, FilePeerConfig::MODE_CLOSE_AT_ONCE}) {
        SCOPED_TRACE(mode);
        HandDrivenClock();
        FilePeerConfig failing;
        failing.mode = mode;
        StartPeers({failing, failing, failing});
        // Copied because the comparisons below need the peers' port of this round of the loop;
        // StartPeers sets a new one for the next mode.
        const uint16_t p = s_allowedPort;
        auto portsOf = [] {
            std::lock_guard<std::mutex> guard(s_connectLock);
            return s_connectPorts;
        };
        ASSERT_TRUE(WaitFor([&] { return portsOf().size() >= 3; })); // one attempt per data centre
        const std::vector<uint16_t> first = portsOf();
        EXPECT_EQ(first, (std::vector<uint16_t>{p, p, p}));
        // Waits until no attempt or connection is left in any data centre. The clock must not move
        // before that, since the wait for the next try would otherwise overlap an attempt that is
        // still open.
        auto settled = [] {
            return State().attempts == 0 && !State().perDc[0] && !State().perDc[1] && !State().perDc[2];
        };
        ASSERT_TRUE(WaitFor(settled));
        // Three more passes show the port switching each time: the profile's port first, then 80,
        // the profile's port, and 80 again.
        const std::vector<uint16_t> expectedNext = {80, p, 80};
        for (uint16_t port : expectedNext) {
            const size_t before = portsOf().size();
            // The timer runs every 300 ms of the clock: 9,700 ms on, then 10,000.
            Advance(9700);
            // This is real time, not clock time: it gives the timer a chance to act on the
            // advance, so an attempt made too early would be seen by the check below.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            EXPECT_EQ(portsOf().size(), before) << "a server is tried again only after 10,000 ms";
            Advance(300);
            ASSERT_TRUE(WaitFor([&] { return portsOf().size() >= before + 3; }));
            const std::vector<uint16_t> now = portsOf();
            // Compares only the attempts added in this pass, one per data centre, all on the same
            // port.
            EXPECT_EQ(std::vector<uint16_t>(now.begin() + (ptrdiff_t)before, now.end()),
                      (std::vector<uint16_t>{port, port, port}));
            ASSERT_TRUE(WaitFor(settled));
        }
        // Servers that fail stay in the table to be tried again, so the state is still connecting
        // and not a connect failure.
        EXPECT_EQ(FcSrvGetState(), FILECLI_STATE_CONNECTING);
        FcSrvShutdown();
        for (CFilePeer& peer : m_peers)
            peer.Stop();
        {
            // The next mode waits for three attempts counted from an empty list.
            std::lock_guard<std::mutex> guard(s_connectLock);
            s_connectPorts.clear();
            s_connectHosts.clear();
        }
    }
}

// A server that answers keep-alives is kept by a client that asks for nothing: the
// answer counts as data, so the idle limit of 360 s never runs out.
TEST_F(FcPeerTest, AnIdleClientKeepsAServerThatAnswersItsKeepAlives) {
    HandDrivenClock();
    StartPeers({FilePeerConfig{}, FilePeerConfig{}, FilePeerConfig{}});
    ASSERT_TRUE(WaitFor([] { return State().hasCurrent; }));
    CFilePeer* peer = CurrentPeer();
    ASSERT_TRUE(peer);
    const uint32_t current = State().currentAddress;
    // Three rounds of 300 s make 900 s without a request, well past the limit, so the connection
    // survives only if each answer restarts the idle time.
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        Advance(300000); // the timer follows the clock; a tick of its own as well
        FcSrvTestTick();
        // The count is cumulative: round 2 needs a second message of type 8, not the first one
        // seen again.
        ASSERT_TRUE(peer->WaitType(8, (size_t)round, 5000)) << "a keep-alive after 300 s";
        // The clock stands still between advances, so the idle time reads exactly 0 once the
        // answer is in. Advancing before that would add the next 300 s to an idle time not yet
        // restarted.
        ASSERT_TRUE(WaitFor([] { return State().idleMs == 0; })) << "its answer arrived";
    }
    Advance(70000); // 370 s after the last transfer of anything but keep-alives
    FcSrvTestTick();
    // Only 70 s have passed since the last answer. Had the answers not counted, the idle time
    // would be at least 370 s and the tick would have dropped the server.
    EXPECT_TRUE(State().hasCurrent);
    EXPECT_EQ(State().currentAddress, current);
    EXPECT_TRUE(peer->Error().empty()) << peer->Error();
}

// A cancel ends the requests that wait; the file in transfer is still served to its
// end, and its id comes back with the acknowledgement.
TEST_F(FcPeerTest, ACancelLetsTheFileInTransferFinish) {
    FilePeerConfig config;
    // At 512 bytes a window this file needs at least 782 windowfuls, which leaves time for the
    // cancel to arrive in the middle of it.
    config.files[0x601] = {0, 0xC6C6, Pattern(400000, 5)};
    config.files[0x602] = {0, 0xC7C7, Pattern(3000, 6)};
    StartPeers({config, config, config});
    ASSERT_TRUE(WaitFor([] { return Ready() >= 1; }));
    CFilePeer* peer = CurrentPeer();
    ASSERT_TRUE(peer);
    FcSrvSetMode(1); // the small window: many round trips, so the cancel meets the transfer
    // The peer must know the small window before the requests go out, or it could push much of the
    // file through under the larger one.
    ASSERT_TRUE(WaitFor([&] { return peer->Window() == 512; }));
    FcSrvSetRequestsActive(true);
    const FcDepPair pairs[2] = {{0x601, 0}, {0x602, 0}};
    FcSrvSendRequests(2, pairs);
    // The cancel has to wait until this file is in transfer; sent earlier, it could end this
    // request too.
    ASSERT_TRUE(WaitFor([] { return State().transferFileId == 0x601; }));
    FcSrvSendCancel();
    ASSERT_TRUE(WaitFor([] {
        std::lock_guard<std::mutex> guard(s_lock);
        return !s_cancelAcks.empty();
    }));
    ASSERT_TRUE(WaitFor([] { return Files() >= 1; }, 30000)) << peer->Error();
    // A short real wait: if the second file were served in spite of the cancel, it would have time
    // to arrive and fail the count below.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard<std::mutex> guard(s_lock);
    // The acknowledgement names the file that was in transfer, where an idle server answers 0.
    EXPECT_EQ(s_cancelAcks[0], 0x601u);
    ASSERT_EQ(s_files.size(), 1u) << "the waiting request was cancelled";
    EXPECT_EQ(s_files[0].fileId, 0x601u);
    EXPECT_EQ(s_files[0].data, config.files[0x601].data);
}

TEST_F(FcPeerTest, PortOfTheCurrentServerIsSavedSeventeenTicksLater) {
    // Opens the profile afresh on each call, so it sees what was saved and not a cached value.
    // With no such file it gives 0, which can never equal 7777.
    auto savedPort = [] {
        HProfile profile = ProfileCreate();
        char16_t path[16];
        FileIdToPath(path, 1);
        const uint32_t port =
            ProfileAddFile(profile, path) ? ProfileGetUnsigned(profile, u"File", u"ClientPort", 0, 0) : 0;
        HandleClose(profile);
        return port;
    };
    // Attached directly with its own port, so no peers are needed, and the ticks are driven by
    // hand.
    FcSrvTestAttach(Host(0), 0, 100, OnSend, 7777);
    ASSERT_TRUE(Hello(Host(0)));
    EXPECT_EQ(State().port, 7777u);
    // Runs ticks 1 to 16; the tick after the check is the seventeenth.
    for (int tick = 1; tick < 17; ++tick)
        FcSrvTestTick();
    EXPECT_NE(savedPort(), 7777u);
    FcSrvTestTick();
    // Polls because the save may reach the file after the tick has returned.
    EXPECT_TRUE(WaitFor([&] { return savedPort() == 7777u; }));
}

// Names the hosts table lacks go to the resolver, which knows none of them (and, when
// told, hangs until the test ends).
class FcLookupTest : public FcPeerTest {
protected:
    static inline std::vector<std::string> s_asked;
    static inline std::atomic<bool> s_hang{false};
    // A replaced resolver is asked every name: the table's are answered from it.
    static unsigned Resolve(const char* name, uint32_t* addrs, unsigned maxAddrs) {
        bool known = false;
        const unsigned count = ExeAddrHostsResolve(name, addrs, maxAddrs, &known);
        // Names from the table are answered before anything is recorded, so s_asked holds only
        // names the table lacks.
        if (known)
            return count;
        {
            std::lock_guard<std::mutex> guard(s_connectLock);
            s_asked.push_back(name);
        }
        // The hang ends when the test clears the flag, or after 5,000 naps of 1 ms, so a lookup
        // can never be stuck for good.
        for (int k = 0; k < 5000 && s_hang.load(); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    }
    static std::vector<std::string> Asked() {
        std::lock_guard<std::mutex> guard(s_connectLock);
        return s_asked;
    }
    void SetUp() override {
        // The base sets up first; the list and the flag are reset before the resolver is
        // installed, so it never sees values from an earlier test.
        FcPeerTest::SetUp();
        s_asked.clear();
        s_hang = false;
        ExeAddrSetResolver(Resolve);
    }
    void TearDown() override {
        // Cleared before the base shuts the client down, so that lookups still hanging can return.
        // The resolver is removed last, when no client is left to call it.
        s_hang = false;
        FcPeerTest::TearDown();
        ExeAddrSetResolver(nullptr);
    }
    // The peers' names in a table that lets other names through to the resolver.
    void StartRefusingPeers() {
        FilePeerConfig refuse;
        refuse.mode = FilePeerConfig::MODE_REFUSE;
        // The client is held back because StartPeers installs a table that shuts the resolver out;
        // it has to be replaced below before the first lookup.
        StartPeers({refuse, refuse, refuse}, false);
        std::string hosts;
        for (int k = 0; k < 3; ++k)
            hosts += "127.0.0." + std::to_string(2 + k) + " " + Name(1 + k) + "\n";
        ExeAddrSetHosts(hosts.data(), hosts.size(), false);
    }
};

TEST_F(FcLookupTest, UnresolvedNamesAreLookedUpAgainEveryThirtySeconds) {
    HandDrivenClock();
    StartRefusingPeers();
    FcSrvStart(0);
    // Both conditions are needed: the ninth name is recorded before its lookup returns, and the
    // clock should move only once no lookup is pending.
    ASSERT_TRUE(WaitFor([&] { return Asked().size() >= 9 && !State().lookupMask; }));
    std::vector<std::string> expected;
    // Names 1 to 3 are in the table, so nine of the twelve are left for the resolver.
    for (unsigned k = 4; k <= 12; ++k)
        expected.push_back(Name(k));
    std::vector<std::string> asked = Asked();
    // Lookups may be answered in any order, so both lists are sorted before they are compared.
    std::sort(asked.begin(), asked.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(asked, expected) << "resolved names are never looked up again";
    EXPECT_EQ(State().dns2dc[0], 3u);
    Advance(29700);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(Asked().size(), 9u) << "not sooner than 30 s";
    // Together with the 29,700 ms above this makes exactly 30,000 ms, and the same nine names are
    // asked once more: 18 in all.
    Advance(300);
    ASSERT_TRUE(WaitFor([&] { return Asked().size() >= 18 && !State().lookupMask; }));
    asked = Asked();
    std::sort(asked.begin(), asked.end());
    for (const std::string& name : asked)
        EXPECT_NE(name, Name(1));
    EXPECT_EQ(asked.size(), 18u);
}

TEST_F(FcLookupTest, ShutdownWithAttemptsAndLookupsInFlight) {
    static const W9xSocketSeams hold = {RecordConnect, nullptr, true};
    // Takes the place of the seams from SetUp before the client starts; connects still go through
    // RecordConnect.
    W9xSocketSetSeams(&hold);
    // Set before the start, so that the very first lookup hangs.
    s_hang = true;
    StartRefusingPeers();
    FcSrvStart(0);
    ASSERT_TRUE(WaitFor([] { return State().attempts >= 3; }));
    // A recorded name shows that a lookup is inside the resolver, which notes the name and then
    // hangs.
    ASSERT_TRUE(WaitFor([&] { return !Asked().empty(); }));
    EXPECT_NE(State().lookupMask, 0u);
    // The hang flag is still set here, so shutdown has to clear the table, the attempts and the
    // lookup mask without the test's help.
    FcSrvShutdown();
    EXPECT_EQ(State().servers, 0u);
    EXPECT_EQ(State().attempts, 0u);
    EXPECT_EQ(State().lookupMask, 0u);
    EXPECT_FALSE(State().timerRunning);
    EXPECT_EQ(FcSrvGetState(), FILECLI_STATE_CONNECT_FAILURE);
    EXPECT_EQ(m_log.Count("Deadlock on shutdown"), 0u);
}

TEST_F(FcPeerTest, ConnectionPassesKeepTheirLimits) {
    HandDrivenClock();
    static const W9xSocketSeams hold = {RecordConnect, nullptr, true};
    W9xSocketSetSeams(&hold);
    // Each connect now reports that it is in progress and is never settled, so attempts pile up
    // until a limit stops them.
    s_pendForever = true;
    // Three servers per data centre: File1 (0), File2 (1), File3 (2).
    StartPeers({}, false);
    std::string hosts;
    for (unsigned dc = 0; dc < 3; ++dc)
        for (unsigned k = 0; k < 3; ++k)
            hosts += "127.0.1." + std::to_string(10 * dc + k + 1) + " " + Name(1 + dc) + "\n";
    ExeAddrSetHosts(hosts.data(), hosts.size(), true);
    FcSrvStart(0);
    auto hostsTried = [] {
        std::lock_guard<std::mutex> guard(s_connectLock);
        return s_connectHosts;
    };
    auto perDc = [](const std::vector<uint32_t>& tried) {
        std::vector<unsigned> count(3, 0);
        // Turns the last byte back into the data centre: 13 gives (13 - 1) / 10 = 1.
        for (uint32_t host : tried)
            ++count[((host & 0xFF) - 1) / 10];
        return count;
    };
    ASSERT_TRUE(WaitFor([&] { return hostsTried().size() >= 3 && !State().lookupMask; }));
    EXPECT_EQ(perDc(hostsTried()), (std::vector<unsigned>{1, 1, 1})) << "one attempt per data centre";
    Advance(4800); // timer ticks see attempts younger than 5,000 ms
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(hostsTried().size(), 3u);
    // That makes 5,100 ms, so the first attempts are now older than 5,000 ms and a new pass may
    // add more. One per data centre would make six, but the limit stops it at five.
    Advance(300);
    ASSERT_TRUE(WaitFor([&] { return hostsTried().size() >= 5; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(hostsTried().size(), 5u) << "never more than 5 attempts";
    EXPECT_EQ(State().attempts, 5u);
    // Much later the five attempts still hold their places, so further passes must add nothing.
    Advance(20000);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(hostsTried().size(), 5u) << "a data centre with 2 connections is skipped";
    for (unsigned dc = 0; dc < 3; ++dc)
        EXPECT_LE(State().perDc[dc], 2u);
}

TEST_F(FcPeerTest, NoServerAtAllIsAConnectFailure) {
    // With an empty table that also shuts the resolver out, no name yields an address, and the
    // client has to report failure instead of connecting for ever.
    ExeAddrSetHosts("", 0, true);
    FcSrvStart(0);
    ASSERT_TRUE(WaitFor([] { return FcSrvGetState() == FILECLI_STATE_CONNECT_FAILURE; }));
    EXPECT_EQ(State().servers, 0u);
}

TEST_F(FcPeerTest, ADroppedCurrentServerIsTriedAgainOnItsOwnPort) {
    HandDrivenClock();
    FilePeerConfig refuse;
    refuse.mode = FilePeerConfig::MODE_REFUSE;
    StartPeers({FilePeerConfig{}, refuse, refuse}); // only the first can become current
    ASSERT_TRUE(WaitFor([] { return State().hasCurrent; }));
    const uint32_t dropped = State().currentAddress;
    ASSERT_EQ(dropped, m_peers[0].Address());
    const uint32_t dc = 0;
    {
        // From here on the lists hold only connects made after the drop, so a match on the address
        // is the retry and not the first connect.
        std::lock_guard<std::mutex> guard(s_connectLock);
        s_connectPorts.clear();
        s_connectHosts.clear();
    }
    // It answered on that port: losing it is no reason to try the other one.
    FcSrvDropCurrent();
    // The old connection must be gone from its data centre before the clock moves on to the retry.
    ASSERT_TRUE(WaitFor([&] { return State().perDc[dc] == 0; }));
    // The retry is due after 10,000 ms; the extra 200 ms puts the clock past that point.
    Advance(10200);
    // Looks up the port by the position of the host in the other list and takes the first match.
    // It writes through the pointer only when it returns true.
    auto portTo = [&](uint16_t* port) {
        std::lock_guard<std::mutex> guard(s_connectLock);
        for (size_t k = 0; k < s_connectHosts.size(); ++k)
            if (s_connectHosts[k] == dropped) {
                *port = s_connectPorts[k];
                return true;
            }
        return false;
    };
    uint16_t port = 0;
    ASSERT_TRUE(WaitFor([&] { return portTo(&port); }));
    EXPECT_EQ(port, s_allowedPort);
}

} // namespace

} // namespace FcPeerTestLocal

// The whole file client against file peers on 127.0.0.2 to 127.0.0.4 with a real
// archive: tasks expanded through the dependency list, files written with their base
// linked, older versions used as delta bases, failed checks, parking in stream 255, and
// the saved-record parser on damaged trailers.
#include "Base/Compress/Compress.h"
#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/Exe/ExeTimer.h"
#include "Base/Os/Posix/Exe/Io/W9xSock.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/DnsName.h"
#include "Base/Services/Profile.h"
#include "Net/FileCli/FileCli.h"
#include "Tests/Fixtures/FileListWriter.h"
#include "Tests/Net/FileCli/FcTestLog.h"
#include "Tests/Peers/FilePeer.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr uint32_t DEPS_ID = 0x2001;
constexpr uint32_t PROGRAM_ID = 0x2002;

FileBytes Pattern(size_t bytes, uint32_t seed) {
    FileBytes out(bytes);
    for (size_t k = 0; k < bytes; ++k)
        out[k] = (uint8_t)((k * 131 + seed) >> 3 ^ (k / 97) * seed);
    return out;
}

class FcApiTest : public ::testing::Test {
protected:
    static inline uint16_t s_allowedPort;

    // Only the peers reach the system. A server that failed flips its port between the
    // two well-known ones, which the peers stand for: those attempts reach the peers' port.
    static int OnlyPeers(int fd, const sockaddr* addr, unsigned bytes) {
        sockaddr_in to = *(const sockaddr_in*)addr;
        const uint32_t host = ntohl(to.sin_addr.s_addr);
        const uint16_t port = ntohs(to.sin_port);
        const bool peer = host >= 0x7F000002u && host <= 0x7F000004u;
        if (peer && (port == FILECLI_DEFAULT_PORT || port == 80))
            to.sin_port = htons(s_allowedPort);
        if (!peer || ntohs(to.sin_port) != s_allowedPort) {
            errno = ECONNREFUSED;
            return -1;
        }
        return connect(fd, (const sockaddr*)&to, bytes < sizeof(to) ? bytes : (unsigned)sizeof(to));
    }

    void SetUp() override {
        ExeTimeSetClockSource(nullptr);
        ExeTimeResetOffset();
        ExeIoInitialize();
        FileCliSetHooks(nullptr);
        static const W9xSocketSeams seams = {OnlyPeers, nullptr, false};
        W9xSocketSetSeams(&seams);
        FileDelete(ArchivePath().c_str(), nullptr);
        OpenArchive();
    }
    void TearDown() override {
        if (m_started)
            FileCliShutdown();
        for (CFilePeer& peer : m_peers)
            peer.Stop();
        W9xSocketSetSeams(nullptr);
        CloseArchive();
        FileDelete(ArchivePath().c_str(), nullptr);
        ExeAddrResetHosts();
    }
    void OpenArchive() {
        uint32_t error = 0;
        m_archive = ArchiveOpen(ArchivePath().c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
    }
    void CloseArchive() {
        if (!m_archive)
            return;
        HandleClose(m_archive);
        m_archive = nullptr;
        const std::u16string path = ArchivePath();
        while (ExeFileIsPathOpen(path.c_str()))
            ExeSleep(1);
    }
    static std::u16string ArchivePath() {
        char16_t path[260];
        PathGetProgramDir(path, 260);
        char16_t name[32];
        StrPrintf(name, 32, u"FcApi%u.dat", (unsigned)getpid());
        StrCat(path, name, 260);
        return path;
    }
    ExeArchiveMgr* Mgr() { return (ExeArchiveMgr*)FileGetImpl(m_archive); }
    static std::string Name(unsigned number) {
        char16_t wide[128];
        DnsNameBuild(0, u"File", number, 1, 128, wide, 0);
        std::string out;
        for (const char16_t* p = wide; *p; ++p)
            out.push_back((char)*p);
        return out;
    }

    // The catalogue every peer serves: the list, the program file, and the versions.
    FilePeerConfig Catalogue(const std::vector<FileListRecord>& list) {
        FilePeerConfig config;
        config.depsId = DEPS_ID;
        config.programId = PROGRAM_ID;
        config.catalogue = m_versions;
        config.catalogue[DEPS_ID] = FileListBytes(list);
        config.catalogue[PROGRAM_ID] = Pattern(300, 99);
        return config;
    }
    void StartPeers(std::vector<FilePeerConfig> configs) {
        configs.resize(3, configs.back());
        ASSERT_TRUE(FilePeerStartTrio(m_peers, configs.data()));
        s_allowedPort = m_peers[0].Port();
        std::string hosts;
        for (int k = 0; k < 3; ++k)
            hosts += "127.0.0." + std::to_string(2 + k) + " " + Name(1 + k) + "\n";
        ExeAddrSetHosts(hosts.data(), hosts.size(), true);
        HProfile profile = ProfileCreate();
        ProfileSetUnsigned(profile, u"File", u"ClientPort", s_allowedPort, 0);
        char16_t path[16];
        FileIdToPath(path, 1);
        ASSERT_TRUE(ProfileSave(profile, path));
        HandleClose(profile);
    }
    void StartClient() {
        FileCliStart(m_archive, 0);
        m_started = true;
    }
    static bool WaitFor(const std::function<bool()>& done, uint32_t ms = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // A dropped server is replaced by the server side's own schedule (seconds).
    static bool WaitTask(uint32_t sequence, uint32_t ms = 20000) {
        return WaitFor([&] { return FileCliGetTaskState(sequence) == FILECLI_STATE_DONE; }, ms);
    }
    std::vector<FilePeerRequest> AllServed() {
        std::vector<FilePeerRequest> out;
        for (CFilePeer& peer : m_peers) {
            const std::vector<FilePeerRequest> served = peer.Served();
            out.insert(out.end(), served.begin(), served.end());
        }
        return out;
    }
    std::vector<FilePeerRequest> AllRequests() {
        std::vector<FilePeerRequest> out;
        for (CFilePeer& peer : m_peers) {
            const std::vector<FilePeerRequest> requests = peer.Requests();
            out.insert(out.end(), requests.begin(), requests.end());
        }
        return out;
    }
    FileBytes Content(uint32_t id) {
        uint32_t opened = 0;
        if (!ExeFileOpen(Mgr(), id, 0, 1, &opened))
            return {};
        uint32_t bytes = 0;
        const uint8_t* data = (const uint8_t*)ExeFileLock(Mgr(), id, 0, &bytes);
        FileBytes out = data ? FileBytes(data, data + bytes) : FileBytes();
        if (data)
            ExeFileUnlock(data);
        ExeFileClose(Mgr(), id, 0, &opened);
        return out;
    }
    void Store(uint32_t id, const FileBytes& data, uint8_t stream = 0, uint32_t flags = 0) {
        uint32_t opened = 0;
        ExeFileWrite(Mgr(), id, stream, data.data(), (uint32_t)data.size(), flags, &opened);
        ExeFileClose(Mgr(), id, stream, &opened);
    }
    std::pair<uint32_t, uint32_t> Range(uint32_t id) {
        uint32_t lo = 0, hi = 0;
        ExeFileGetIdRange(Mgr(), id, &lo, &hi);
        return {lo, hi};
    }

    std::string Describe() {
        std::string out;
        for (CFilePeer& peer : m_peers) {
            out += "peer " + std::to_string(peer.Address() & 0xFF) + " connections " +
                   std::to_string(peer.ConnectData().size()) + " requests:";
            for (const FilePeerRequest& r : peer.Requests())
                out += " " + std::to_string(r.fileId) + "/" + std::to_string(r.deltaBase);
            out += "\n";
        }
        return out;
    }

    CFilePeer m_peers[3];
    HArchive m_archive = nullptr;
    bool m_started = false;
    std::map<uint32_t, FileBytes> m_versions;
    FcTestLog m_log;
};

TEST_F(FcApiTest, MainRoadFetchesTheListThenEachFileAfterItsDependencies) {
    const std::vector<FileListRecord> list = {
        {0x6002, 0x5002, {0x5000, 0x5001}}, {0x6000, 0x5000, {}}, {0x6001, 0x5001, {0x5000}}};
    m_versions = {{0x6000, Pattern(40000, 1)}, {0x6001, Pattern(3000, 2)}, {0x6002, Pattern(70000, 3)}};
    StartPeers({Catalogue(list)});
    StartClient();
    const uint32_t bases[3] = {0x5002, 0x5000, 0x5001};
    const uint32_t sequence = FileCliRequestFiles(bases, 3, 1);
    ASSERT_TRUE(WaitTask(sequence)) << m_log.Text();

    const std::vector<FilePeerRequest> requests = AllRequests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].fileId, DEPS_ID);
    EXPECT_EQ(requests[0].deltaBase, 0u);
    std::vector<uint32_t> order;
    for (size_t k = 1; k < requests.size(); ++k)
        order.push_back(requests[k].fileId);
    EXPECT_EQ(order, (std::vector<uint32_t>{0x6000, 0x6001, 0x6002}));
    for (uint32_t base : {0x5000u, 0x5001u, 0x5002u}) {
        const uint32_t fileId = base + 0x1000;
        EXPECT_EQ(Range(base), std::make_pair(base, fileId));
        EXPECT_EQ(Content(fileId), m_versions[fileId]);
    }
    EXPECT_EQ(FileCliGetTaskState(sequence), FILECLI_STATE_DONE);
    FileCliProgress progress = {};
    ASSERT_TRUE(WaitFor([&] { return FileCliGetProgress(&progress) == FILECLI_STATE_DONE; }));
    EXPECT_EQ(progress.downloadIndex, progress.totalFileCount);
    EXPECT_EQ(progress.bloatIndex, progress.totalFileCount);
    EXPECT_EQ(progress.totalFileCount, 4u);
    EXPECT_EQ(progress.countUnknown, 0u);
}

TEST_F(FcApiTest, OlderVersionsServeAsDeltaBasesAndNewerOnesGo) {
    const FileBytes oldA = Pattern(50000, 7);
    FileBytes newA = oldA;
    for (size_t k = 1000; k < 1400; ++k)
        newA[k] ^= 0x3C;
    m_versions = {{0x6100, oldA}, {0x6101, newA}, {0x6200, Pattern(900, 8)}, {0x6300, Pattern(2000, 9)}};
    // A older, B newer than the list's, C already current.
    Store(0x6100, oldA);
    ASSERT_TRUE(ExeFileLink(Mgr(), 0x5100, 0x6100));
    Store(0x6209, Pattern(10, 1));
    ASSERT_TRUE(ExeFileLink(Mgr(), 0x5200, 0x6209));
    Store(0x6300, m_versions[0x6300]);
    ASSERT_TRUE(ExeFileLink(Mgr(), 0x5300, 0x6300));
    const std::vector<FileListRecord> list = {{0x6101, 0x5100, {}}, {0x6200, 0x5200, {}}, {0x6300, 0x5300, {}}};
    StartPeers({Catalogue(list)});
    StartClient();
    const uint32_t bases[3] = {0x5100, 0x5200, 0x5300};
    const uint32_t sequence = FileCliRequestFiles(bases, 3, 2);
    ASSERT_TRUE(WaitTask(sequence)) << m_log.Text();

    bool sawDelta = false;
    for (const FilePeerRequest& served : AllServed()) {
        EXPECT_NE(served.fileId, 0x6300u) << "a current file is never requested";
        if (served.fileId == 0x6101)
            sawDelta = served.deltaBase == 0x6100;
    }
    EXPECT_TRUE(sawDelta);
    EXPECT_EQ(Content(0x6101), newA);
    EXPECT_EQ(Range(0x5100), std::make_pair(0x5100u, 0x6101u));
    EXPECT_EQ(Range(0x5200), std::make_pair(0x5200u, 0x6200u));
    EXPECT_FALSE(ExeFileExists(Mgr(), 0x6209, 0));
    EXPECT_EQ(Range(0x5300), std::make_pair(0x5300u, 0x6300u));
}

TEST_F(FcApiTest, WrongCrcIsRequestedAgainWhole) {
    struct Case {
        uint32_t badCount;
        bool serverDropped;
    };
    for (const Case& c : {Case{1, false}, Case{2, true}}) {
        SCOPED_TRACE(c.badCount);
        m_versions = {{0x6400, Pattern(20000, 4)}};
        FilePeerConfig config = Catalogue({{0x6400, 0x5400, {}}});
        std::atomic<uint32_t> bad{c.badCount};
        config.badCrcFile = 0x6400;
        config.badCrcShared = &bad;
        StartPeers({config});
        StartClient();
        const uint32_t base = 0x5400;
        const uint32_t sequence = FileCliRequestFiles(&base, 1, 1);
        if (c.serverDropped) {
            // The server that sent both wrong copies is dropped; once it is, it goes away
            // for good, so the copy that completes the task can only come from another.
            ASSERT_TRUE(WaitFor([&] { return bad.load() == 0; })) << m_log.Text() << Describe();
            CFilePeer* culprit = nullptr;
            ASSERT_TRUE(WaitFor([&] { // a copy counts as served once it has gone out
                size_t copies = 0;
                for (CFilePeer& peer : m_peers)
                    for (const FilePeerRequest& r : peer.Served())
                        if (r.fileId == 0x6400) {
                            culprit = &peer;
                            ++copies;
                        }
                return copies >= 2;
            })) << Describe();
            ASSERT_TRUE(WaitFor([&] {
                FcSrvTestState state = {};
                FcSrvGetTestState(&state);
                return !state.hasCurrent || state.currentAddress != culprit->Address();
            })) << m_log.Text()
                << Describe();
            culprit->Stop();
        }
        ASSERT_TRUE(WaitTask(sequence, 60000)) << m_log.Text() << Describe();
        EXPECT_EQ(Content(0x6400), m_versions[0x6400]);
        size_t served = 0, peersServing = 0;
        for (CFilePeer& peer : m_peers) {
            size_t mine = 0;
            for (const FilePeerRequest& r : peer.Served())
                if (r.fileId == 0x6400) {
                    ++mine;
                    EXPECT_EQ(r.deltaBase, 0u);
                }
            served += mine;
            peersServing += mine ? 1 : 0;
        }
        EXPECT_EQ(served, c.badCount + 1);
        EXPECT_EQ(peersServing, c.serverDropped ? 2u : 1u);
        FileCliShutdown();
        m_started = false;
        for (CFilePeer& peer : m_peers)
            peer.Stop();
        CloseArchive();
        FileDelete(ArchivePath().c_str(), nullptr);
        OpenArchive();
    }
}

TEST_F(FcApiTest, ADeltaBaseThatIsGoneIsDroppedAndTheFileComesWhole) {
    // Noise: the new version compresses only against the old one.
    FileBytes oldA(50000);
    uint32_t noise = 0x1234567u;
    for (uint8_t& byte : oldA) {
        noise = noise * 1664525u + 1013904223u;
        byte = (uint8_t)(noise >> 24);
    }
    FileBytes newA = oldA;
    for (size_t k = 2000; k < 2600; ++k)
        newA[k] ^= 0x5A;
    m_versions = {{0x6100, oldA}, {0x6101, newA}};
    Store(0x6100, oldA);
    ASSERT_TRUE(ExeFileLink(Mgr(), 0x5100, 0x6100));
    StartPeers({Catalogue({{0x6101, 0x5100, {}}})});
    StartClient();
    FileCliSetMode(1); // the delta is parked until the floor drops
    const uint32_t base = 0x5100;
    FileCliRequestFiles(&base, 1, 0);
    ASSERT_TRUE(WaitFor([&] { return ExeFileExists(Mgr(), 0x6101, 255); })) << m_log.Text();
    ASSERT_EQ(AllServed().size(), 2u);
    EXPECT_EQ(AllServed()[1].deltaBase, 0x6100u);
    // The client stops with the delta parked; the saved old version (both of its ids)
    // is gone before the next start.
    FileCliShutdown();
    m_started = false;
    ASSERT_TRUE(ExeFileExists(Mgr(), 0x6101, 255));
    for (uint32_t id : {0x6100u, 0x5100u})
        ExeFileDelete(Mgr(), id | 0x80000000u);
    ASSERT_FALSE(ExeFileExists(Mgr(), 0x6100 | 0x80000000u, 0));
    StartClient();
    const uint32_t sequence = FileCliRequestFiles(&base, 1, 1);
    ASSERT_TRUE(WaitTask(sequence)) << m_log.Text() << Describe();
    EXPECT_EQ(Content(0x6101), newA);
    EXPECT_EQ(Range(0x5100), std::make_pair(0x5100u, 0x6101u));
    EXPECT_GT(m_log.Count("0x6101 failed its check"), 0u) << m_log.Text();
    size_t whole = 0;
    for (const FilePeerRequest& r : AllServed())
        whole += r.fileId == 0x6101 && r.deltaBase == 0;
    EXPECT_EQ(whole, 1u) << Describe();
}

TEST_F(FcApiTest, ANewListDeletesTheBasesThatLeftIt) {
    constexpr uint32_t OLD_LIST = 0x2000;
    const std::vector<FileListRecord> oldList = {{0x6A00, 0x5A00, {}}, {0x6B00, 0x5B00, {}}};
    const std::vector<FileListRecord> newList = {{0x6A01, 0x5A00, {}}};
    m_versions = {{0x6A00, Pattern(3000, 11)},
                  {0x6A01, Pattern(3100, 12)},
                  {0x6B00, Pattern(2000, 13)},
                  {OLD_LIST, FileListBytes(oldList)}};
    Store(OLD_LIST, m_versions[OLD_LIST]);
    ASSERT_TRUE(ExeFileLink(Mgr(), FILECLI_BASE_DEPS, OLD_LIST));
    for (uint32_t fileId : {0x6A00u, 0x6B00u}) {
        Store(fileId, m_versions[fileId]);
        ASSERT_TRUE(ExeFileLink(Mgr(), fileId - 0x1000, fileId));
    }
    StartPeers({Catalogue(newList)});
    StartClient();
    const uint32_t base = 0x5A00;
    const uint32_t sequence = FileCliRequestFiles(&base, 1, 1);
    ASSERT_TRUE(WaitTask(sequence)) << m_log.Text() << Describe();
    bool listAsDelta = false;
    for (const FilePeerRequest& r : AllServed())
        listAsDelta |= r.fileId == DEPS_ID && r.deltaBase == OLD_LIST;
    EXPECT_TRUE(listAsDelta) << Describe();
    EXPECT_EQ(Content(0x6A01), m_versions[0x6A01]);
    // The base that left the list goes with every id of it; the one that stayed does not.
    for (uint32_t id : {0x6B00u, 0x5B00u, 0x6B00u | 0x80000000u, 0x5B00u | 0x80000000u})
        EXPECT_FALSE(ExeFileExists(Mgr(), id, 0)) << std::hex << id;
    EXPECT_EQ(Range(0x5A00), std::make_pair(0x5A00u, 0x6A01u));
}

TEST_F(FcApiTest, ParkedDataIsWrittenWhenTheFloorDropsAndAfterARestart) {
    m_versions = {{0x6500, Pattern(30000, 5)}, {0x6501, Pattern(500, 6)}};
    StartPeers({Catalogue({{0x6500, 0x5500, {}}, {0x6501, 0x5501, {}}})});
    StartClient();
    FileCliSetMode(1);
    const uint32_t base = 0x5500;
    const uint32_t sequence = FileCliRequestFiles(&base, 1, 0);
    ASSERT_TRUE(WaitFor([&] { return ExeFileExists(Mgr(), 0x6500, 255); })) << m_log.Text();
    EXPECT_FALSE(ExeFileExists(Mgr(), 0x6500, 0));
    // The parked record: the data, a pad to 4, {crc, output, compressed}.
    const FilePeerFile sent = FilePeerEncode(0x6500, m_versions[0x6500]);
    uint32_t opened = 0;
    ASSERT_TRUE(ExeFileOpen(Mgr(), 0x6500, 255, 1, &opened));
    uint32_t bytes = 0;
    const uint8_t* saved = (const uint8_t*)ExeFileLock(Mgr(), 0x6500, 255, &bytes);
    ASSERT_TRUE(saved);
    const FileBytes parked(saved, saved + bytes);
    ExeFileUnlock(saved);
    ExeFileClose(Mgr(), 0x6500, 255, &opened);
    EXPECT_EQ(parked, FcArchiveBuildSaved(sent.data.data(), (uint32_t)sent.data.size(), sent.crc,
                                          (uint32_t)m_versions[0x6500].size(), (uint32_t)sent.data.size()));
    FileCliSetMode(0);
    ASSERT_TRUE(WaitTask(sequence)) << m_log.Text();
    EXPECT_EQ(Content(0x6500), m_versions[0x6500]);
    EXPECT_FALSE(ExeFileExists(Mgr(), 0x6500, 255));

    // Parked data of the next file survives a restart and is not fetched again.
    const uint32_t base2 = 0x5501;
    FileCliSetMode(1);
    FileCliRequestFiles(&base2, 1, 0);
    ASSERT_TRUE(WaitFor([&] { return ExeFileExists(Mgr(), 0x6501, 255); }));
    FileCliShutdown();
    m_started = false;
    const size_t servedBefore = AllServed().size();
    StartClient();
    const uint32_t again = FileCliRequestFiles(&base2, 1, 0);
    ASSERT_TRUE(WaitTask(again)) << m_log.Text();
    EXPECT_EQ(Content(0x6501), m_versions[0x6501]);
    EXPECT_EQ(AllServed().size(), servedBefore) << "no new transfer";
    FileCliProgress progress = {};
    FileCliGetProgress(&progress);
    EXPECT_EQ(progress.totalFileCount, 1u);
    EXPECT_EQ(progress.skipIndex, 1u) << "counted as downloaded and skipped";
}

// Restarts between the cases of a table: a fresh archive and fresh peers.
TEST_F(FcApiTest, DamagedParkedRecordsAreDeletedAndFetchedAgain) {
    m_versions = {{0x6700, Pattern(8000, 12)}};
    const FilePeerFile sent = FilePeerEncode(0x6700, m_versions[0x6700]);
    const uint32_t compressed = (uint32_t)sent.data.size();
    struct Case {
        const char* what;
        uint32_t output, compressed;
    };
    const Case cases[] = {
        {"output 0", 0, compressed},
        {"output one above the largest file", FCSRV_MAX_FILE_BYTES + 1, compressed},
        {"compressed one above the largest file", 8000, FCSRV_MAX_FILE_BYTES + 1},
        {"compressed beyond the record", 8000, compressed + 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Store(0x6700, FcArchiveBuildSaved(sent.data.data(), compressed, sent.crc, c.output, c.compressed), 255,
              EXE_FILE_WRITE_RAW);
        StartPeers({Catalogue({{0x6700, 0x5700, {}}})});
        StartClient();
        const uint32_t base = 0x5700;
        const uint32_t sequence = FileCliRequestFiles(&base, 1, 1);
        ASSERT_TRUE(WaitTask(sequence)) << m_log.Text();
        EXPECT_EQ(Content(0x6700), m_versions[0x6700]);
        EXPECT_FALSE(ExeFileExists(Mgr(), 0x6700, 255));
        size_t served = 0;
        for (const FilePeerRequest& r : AllServed())
            served += r.fileId == 0x6700;
        EXPECT_EQ(served, 1u);
        FileCliShutdown();
        m_started = false;
        for (CFilePeer& peer : m_peers)
            peer.Stop();
        CloseArchive();
        FileDelete(ArchivePath().c_str(), nullptr);
        OpenArchive();
    }
    EXPECT_EQ(m_log.Count("saved data of file 0x6700 is damaged"), 4u);
}

TEST_F(FcApiTest, AFileSentTwiceIsDroppedAndTheFirstCopyStays) {
    for (uint32_t floor : {0u, 1u}) {
        SCOPED_TRACE(floor);
        m_versions = {{0x6800, Pattern(6000, 13)}};
        FilePeerConfig config = Catalogue({{0x6800, 0x5800, {}}});
        config.sendTwice = 0x6800;
        StartPeers({config});
        StartClient();
        FileCliSetMode(floor); // 1: the first copy is parked while the second arrives
        const uint32_t base = 0x5800;
        const uint32_t sequence = FileCliRequestFiles(&base, 1, 0);
        ASSERT_TRUE(WaitFor([&] { return m_log.Count("0x6800") > 0; })) << m_log.Text();
        FileCliSetMode(0);
        ASSERT_TRUE(WaitTask(sequence)) << m_log.Text();
        EXPECT_EQ(Content(0x6800), m_versions[0x6800]);
        EXPECT_EQ(Range(0x5800), std::make_pair(0x5800u, 0x6800u));
        FileCliShutdown();
        m_started = false;
        for (CFilePeer& peer : m_peers)
            peer.Stop();
        CloseArchive();
        FileDelete(ArchivePath().c_str(), nullptr);
        OpenArchive();
    }
}

TEST_F(FcApiTest, ABrokenListIsDeletedAndLogged) {
    FilePeerConfig config = Catalogue({});
    config.catalogue[DEPS_ID] = FileListWords({1, 2, 3});
    StartPeers({config});
    StartClient();
    const uint32_t base = 0x5600;
    FileCliRequestFiles(&base, 1, 1);
    ASSERT_TRUE(WaitFor([&] { return m_log.Count("corrupt (2)") > 0; })) << m_log.Text();
    EXPECT_GT(m_log.Count("File 0x2001:0x1001 corrupt (2)"), 0u);
    EXPECT_TRUE(WaitFor([&] { return !ExeFileExists(Mgr(), DEPS_ID, 0); }));
}

// A saved record whose trailer does not hold together is refused before anything is
// allocated: sizes are checked against the record and the largest file size.
TEST(FcSavedTest, DamagedTrailersAreRefused) {
    const FileBytes content = Pattern(5000, 3);
    const FilePeerFile file = FilePeerEncode(0x7000, content);
    const uint32_t compressed = (uint32_t)file.data.size();
    struct Case {
        const char* what;
        uint32_t output, compressed;
        bool good;
    };
    const Case cases[] = {
        {"as written", 5000, compressed, true},
        {"output 0", 0, compressed, false},
        {"output above the largest file", FCSRV_MAX_FILE_BYTES + 1, compressed, false},
        {"compressed above the largest file", 5000, FCSRV_MAX_FILE_BYTES + 1, false},
        {"compressed beyond the record", 5000, compressed + 4 + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FileBytes saved = FcArchiveBuildSaved(file.data.data(), compressed, file.crc, c.output, c.compressed);
        uint32_t crc = 0, output = 0, comp = 0, dataBytes = 0;
        EXPECT_EQ(FcArchiveParseSaved(saved.data(), (uint32_t)saved.size(), &crc, &output, &comp, &dataBytes), c.good);
    }
    const FileBytes saved = FcArchiveBuildSaved(file.data.data(), compressed, file.crc, 5000, compressed);
    for (uint32_t cut : {0u, 12u, 13u, (uint32_t)saved.size() - 1}) {
        uint32_t crc = 0, output = 0, comp = 0, dataBytes = 0;
        FileBytes truncated(saved.begin(), saved.begin() + cut);
        EXPECT_FALSE(FcArchiveParseSaved(truncated.data(), cut, &crc, &output, &comp, &dataBytes)) << cut;
    }
    uint8_t* out = nullptr;
    ASSERT_TRUE(FcArchiveDecompressCheck(0x7000, file.crc, 5000, file.data.data(), compressed, nullptr, 0, &out));
    EXPECT_EQ(FileBytes(out, out + 5000), content);
    MemDelete(out);
    EXPECT_FALSE(FcArchiveDecompressCheck(0x7001, file.crc, 5000, file.data.data(), compressed, nullptr, 0, &out));
    EXPECT_FALSE(out);
}

} // namespace

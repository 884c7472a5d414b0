// FcApiTestSupport: the whole file client against file peers on 127.0.0.2 to 127.0.0.4
// with a real archive in the program folder; connections other than to the peers are
// refused, and the peers' port stands for both well-known ones.
#pragma once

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
#include "Tests/Net/FileCli/FcSrvTestSupport.h"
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
#include <atomic>
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

constexpr uint32_t DEPS_ID = 0x2001;
constexpr uint32_t PROGRAM_ID = 0x2002;

inline FileBytes Pattern(size_t bytes, uint32_t seed) {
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

    // A server dropped or lost is tried again after this wait in place of the client's
    // 10 s, so a reconnection comes at the server timer's pace (300 ms) and the peers'
    // behaviour, not the wall clock, sets a test's length.
    static constexpr uint32_t kRetryGapMs = 300;

    void SetUp() override {
        ExeTimeSetClockSource(nullptr);
        ExeTimeResetOffset();
        ExeIoInitialize();
        m_retryGapMs = FcSrvSetRetryGapForTests(kRetryGapMs);
        FileCliSetHooks(nullptr);
        UseOnlyPeers();
        FileDelete(ArchivePath().c_str(), nullptr);
        OpenArchive();
    }
    static void UseOnlyPeers() {
        static const W9xSocketSeams seams = {OnlyPeers, nullptr, false};
        W9xSocketSetSeams(&seams);
    }
    // The peers' addresses under the file servers' names.
    static void UsePeerNames() {
        std::string hosts;
        for (int k = 0; k < 3; ++k)
            hosts += "127.0.0." + std::to_string(2 + k) + " " + Name(1 + k) + "\n";
        ExeAddrSetHosts(hosts.data(), hosts.size(), true);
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
        FcSrvSetRetryGapForTests(m_retryGapMs);
    }
    // Between the cases of a table: the client stopped, a fresh archive, fresh peers.
    void Restart() {
        if (m_started)
            FileCliShutdown();
        m_started = false;
        for (CFilePeer& peer : m_peers)
            peer.Stop();
        CloseArchive();
        FileDelete(ArchivePath().c_str(), nullptr);
        OpenArchive();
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
        // A child process the test started works on its parent's archive.
        if (const char* parents = getenv("QV_TEST_FC_ARCHIVE"))
            return std::u16string(parents, parents + strlen(parents));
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
        UsePeerNames();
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
    // One file whose copies fail their check while *bad (shared by the peers) counts
    // them down, asked for once the client has started (with only the first peer
    // serving when onePeer); returns the task.
    uint32_t RequestWithBadCopies(uint32_t fileId, uint32_t baseId, const FileBytes& content,
                                  std::atomic<uint32_t>* bad, bool onePeer = false) {
        m_versions = {{fileId, content}};
        FilePeerConfig config = Catalogue({{fileId, baseId, {}}});
        config.badCrcFile = fileId;
        config.badCrcShared = bad;
        StartPeers({config});
        if (onePeer)
            for (int k = 1; k < 3; ++k)
                m_peers[k].Stop(); // their connections are refused
        StartClient();
        return FileCliRequestFiles(&baseId, 1, 1);
    }
    static bool WaitFor(const std::function<bool()>& done, uint32_t ms = 20000) { return FcWaitFor(done, ms); }
    // A dropped server is replaced by the server side's own schedule.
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
    uint32_t m_retryGapMs = 0;
    HArchive m_archive = nullptr;
    bool m_started = false;
    std::map<uint32_t, FileBytes> m_versions;
    FcTestLog m_log;
};

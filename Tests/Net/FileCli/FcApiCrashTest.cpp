// Crash test of the file client over the real disk: a child process (this test binary
// started again) downloads a catalogue from the file peers into the parent's archive
// and is killed with SIGKILL, at chosen points (after a number of files went out) and
// at random moments, over and over on the same archive. After every kill the archive
// reopens, every base whose link group is complete holds the catalogue's bytes, and
// no base that was complete before is lost; a last child run completes the rest.
#include "Tests/Net/FileCli/FcApiTestSupport.h"

#include <csignal>
#include <cstring>
#include <random>
#include <set>
#include <spawn.h>
#include <sys/wait.h>

namespace FcApiCrashTestLocal {

namespace {

const char* const kArchiveVar = "QV_TEST_FC_ARCHIVE";
const char* const kPortVar = "QV_TEST_FC_PORT";
constexpr uint32_t kBases = 24;
constexpr uint32_t kFirstBase = 0x5C00;
constexpr uint32_t kFirstFile = 0x6C00;

// Sizes from a few bytes to several transfers' worth; noise, so that a file spans many
// data messages; every fourth base has an older version in the archive to delta against.
FileBytes Version(uint32_t fileId) {
    const size_t bytes = 64 + (fileId * 2654435761u >> 8) % 90000;
    FileBytes out(bytes);
    uint32_t x = fileId;
    for (uint8_t& byte : out) {
        x = x * 1664525u + 1013904223u;
        byte = (uint8_t)(x >> 24);
    }
    return out;
}
FileBytes NewVersion(uint32_t k) {
    FileBytes out = Version(kFirstFile + 0x100 + k);
    if (k % 4 == 0)
        for (size_t i = 0; i < out.size(); i += 97)
            out[i] ^= 0x11; // close to the old one: the delta is small
    return out;
}

class FcApiCrashTest : public FcApiTest {
protected:
    static bool IsChild() { return getenv(kArchiveVar) != nullptr; }
    void SetUp() override {
        if (!IsChild()) {
            FcApiTest::SetUp();
            return;
        }
        // The parent's archive (with the profile naming the peers' port) and its peers.
        ExeTimeSetClockSource(nullptr);
        ExeTimeResetOffset();
        ExeIoInitialize();
        FileCliSetHooks(nullptr);
        s_allowedPort = (uint16_t)strtoul(getenv(kPortVar), nullptr, 10);
        UseOnlyPeers();
        UsePeerNames();
        OpenArchive();
    }
    void TearDown() override {
        if (!IsChild()) {
            FcApiTest::TearDown();
            return;
        }
        if (m_started)
            FileCliShutdown();
        W9xSocketSetSeams(nullptr);
        CloseArchive();
    }

    std::vector<FileListRecord> List() {
        std::vector<FileListRecord> list;
        for (uint32_t k = 0; k < kBases; ++k) {
            FileListRecord record{kFirstFile + 0x100 + k, kFirstBase + k, {}};
            if (k % 5 == 4) // a few dependencies on earlier bases
                record.deps = {kFirstBase + k - 3, kFirstBase + k - 1};
            list.push_back(record);
        }
        return list;
    }
    // The bases whose link group is complete: each must hold the catalogue's bytes.
    std::set<uint32_t> CompleteBases(const std::string& when) {
        std::set<uint32_t> complete;
        for (uint32_t k = 0; k < kBases; ++k) {
            const uint32_t base = kFirstBase + k, fileId = kFirstFile + 0x100 + k;
            if (Range(base) != std::make_pair(base, fileId) || !ExeFileExists(Mgr(), fileId, 0))
                continue;
            EXPECT_EQ(Content(fileId), m_versions[fileId]) << std::hex << "file " << fileId << " " << when;
            complete.insert(base);
        }
        return complete;
    }
    // Starts the child on the archive; the parent lets go of it first.
    pid_t Spawn() {
        CloseArchive();
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (strncmp(*e, "QV_TEST_FC_", 11) != 0)
                env.push_back(*e);
        const std::u16string path = ArchivePath();
        env.push_back(std::string(kArchiveVar) + "=" + std::string(path.begin(), path.end()));
        env.push_back(std::string(kPortVar) + "=" + std::to_string(s_allowedPort));
        std::vector<char*> envp;
        for (std::string& s : env)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        std::string filter = "--gtest_filter=FcApiCrashTest.DISABLED_ChildDownloads";
        std::string disabled = "--gtest_also_run_disabled_tests";
        char self[] = "/proc/self/exe";
        char* argv[] = {self, filter.data(), disabled.data(), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0)
            return 0;
        return pid;
    }
    // Waits until the peers sent `served` files or the child ended; then, after a
    // pause, kills it. False when the child had already ended by itself.
    bool KillAfter(pid_t pid, size_t served, uint32_t pauseUs) {
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (AllServed().size() < served && std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(pauseUs));
        kill(pid, SIGKILL);
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }
};

// Run only as the child of the test below: fetches every base, then stops the client.
TEST_F(FcApiCrashTest, DISABLED_ChildDownloads) {
    ASSERT_TRUE(IsChild());
    StartClient();
    std::vector<uint32_t> bases;
    for (uint32_t k = 0; k < kBases; ++k)
        bases.push_back(kFirstBase + k);
    const uint32_t sequence = FileCliRequestFiles(bases.data(), kBases, 1);
    ASSERT_TRUE(WaitTask(sequence, 60000)) << m_log.Text();
}

TEST_F(FcApiCrashTest, AKilledDownloadKeepsEveryCompleteFileAndARestartFinishes) {
    for (uint32_t k = 0; k < kBases; ++k)
        m_versions[kFirstFile + 0x100 + k] = NewVersion(k);
    for (uint32_t k = 0; k < kBases; k += 4) {
        m_versions[kFirstFile + k] = Version(kFirstFile + 0x100 + k);
        Store(kFirstFile + k, m_versions[kFirstFile + k]);
        ASSERT_TRUE(ExeFileLink(Mgr(), kFirstBase + k, kFirstFile + k));
    }
    StartPeers({Catalogue(List())});

    // Chosen points (files sent: the list alone, the first few, about half), then
    // random ones; each child carries on where the last was killed.
    std::mt19937 rng(20261212);
    std::vector<std::pair<size_t, uint32_t>> points = {{1, 0}, {2, 300}, {4, 0}, {kBases / 2, 1000}};
    for (int k = 0; k < 8; ++k)
        points.push_back({1 + rng() % 6, (uint32_t)(rng() % 20000)});
    std::set<uint32_t> complete;
    size_t killed = 0;
    for (size_t run = 0; run < points.size(); ++run) {
        const std::string when = "after kill " + std::to_string(run);
        const size_t servedBefore = AllServed().size();
        const pid_t pid = Spawn();
        ASSERT_NE(pid, 0);
        killed += KillAfter(pid, servedBefore + points[run].first, points[run].second);
        OpenArchive(); // the archive reopens after every kill
        ASSERT_TRUE(m_archive) << when;
        const std::set<uint32_t> now = CompleteBases(when);
        EXPECT_TRUE(std::includes(now.begin(), now.end(), complete.begin(), complete.end())) << when;
        complete = now;
        if (complete.size() == kBases)
            break;
    }
    EXPECT_GT(killed, 0u);

    // A restart completes the rest.
    const pid_t pid = Spawn();
    ASSERT_NE(pid, 0);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "the last child did not finish";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    OpenArchive();
    ASSERT_TRUE(m_archive);
    EXPECT_EQ(CompleteBases("after the restart").size(), kBases) << Describe();
}

} // namespace

} // namespace FcApiCrashTestLocal

// Crash test of the archive manager over the real disk: a child process (this test
// binary started again) writes files into one archive and reports each file only after
// the publication holding it has completed; the parent kills the child with SIGKILL at
// random moments, over and over on the same archive. After every kill a reopen must
// show each reported file byte-identical, and any file written later either absent or
// byte-identical too (never a torn or foreign version).
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Tests/Base/Rtl/Exe/ExeFileTestUtil.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ExeFileCrashTestLocal {

namespace {

const char* kDirVar = "QV_TEST_CRASH_DIR";
const char* kBaseVar = "QV_TEST_CRASH_BASE";
constexpr uint32_t kFilesPerRun = 1000;
constexpr int kKills = 50;

// The contents of a file id, the same in both processes: sizes from empty to a few
// blocks, every third one compressible.
std::string Contents(uint32_t fileId) {
    uint32_t x = fileId * 2654435761u + 7;
    x ^= x >> 13;
    size_t bytes = x % 5 == 0 ? 0 : x % 6000;
    bool compressible = fileId % 3 == 0;
    std::string s(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = compressible ? (char)('a' + (i / 5 + fileId) % 7) : (char)(x >> 24);
    }
    return s;
}

// The ids the child reported as published, one "id\n" line each.
std::set<uint32_t> ReadReported(const std::string& path) {
    std::set<uint32_t> ids;
    std::string text;
    if (!TestReadFile(path, &text))
        return ids;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        ids.insert((uint32_t)strtoul(text.c_str() + start, nullptr, 10));
    return ids;
}

} // namespace

// Run only as the child of the test below: writes kFilesPerRun files starting at the
// given id, a few per publication, and appends each id to "reported" once published.
TEST(ExeFileCrashChild, DISABLED_WritesUntilKilled) {
    const char* dir = getenv(kDirVar);
    const char* base = getenv(kBaseVar);
    ASSERT_NE(nullptr, dir);
    ASSERT_NE(nullptr, base);
    ExeIoInitialize();
    std::u16string path = Wide(std::string(dir) + "/Qv.dat");
    int report = open((std::string(dir) + "/reported").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(report, 0);
    uint32_t error = 0;
    ExeArchiveMgr* mgr = ExeFileArchiveOpen(path.c_str(), EXE_FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_NE(nullptr, mgr) << error;
    uint32_t first = (uint32_t)strtoul(base, nullptr, 10);
    std::mt19937 rng(first);
    for (uint32_t id = first; id < first + kFilesPerRun;) {
        uint32_t batch = 1 + rng() % 4;
        std::vector<uint32_t> written;
        for (; batch && id < first + kFilesPerRun; --batch, ++id) {
            std::string data = Contents(id);
            uint32_t opened = 0;
            ExeFileWrite(mgr, id, 0, data.data(), (uint32_t)data.size(), 0, &opened);
            ExeFileClose(mgr, id, 0, &opened);
            written.push_back(id);
        }
        WaitPublished(mgr);
        for (uint32_t done : written) {
            std::string line = std::to_string(done) + "\n";
            ASSERT_EQ((ssize_t)line.size(), write(report, line.data(), line.size()));
        }
    }
    ExeFileArchiveRelease(mgr);
    close(report);
}

TEST(ExeFileCrash, KilledWriterLosesNothingItReported) {
    ExeIoInitialize();
    const std::string dir = TestTempDir();
    const std::string reportPath = dir + "/reported";
    const std::u16string path = Wide(dir + "/Qv.dat");
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e)
        if (strncmp(*e, "QV_TEST_CRASH_", 14) != 0)
            envStrings.push_back(*e);
    envStrings.push_back(std::string(kDirVar) + "=" + dir);
    envStrings.push_back("");
    std::string filter = "--gtest_filter=ExeFileCrashChild.DISABLED_WritesUntilKilled";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char self[] = "/proc/self/exe";
    char* argv[] = {self, filter.data(), disabled.data(), nullptr};

    std::mt19937 rng(12345);
    std::set<uint32_t> reported;
    for (int run = 0; run < kKills; ++run) {
        uint32_t base = 1 + (uint32_t)run * kFilesPerRun;
        envStrings.back() = std::string(kBaseVar) + "=" + std::to_string(base);
        std::vector<char*> envp;
        for (std::string& s : envStrings)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        pid_t pid;
        ASSERT_EQ(0, posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()));

        // Kill after a random number of this run's files were reported (sometimes before
        // any), a random moment later; give up waiting if the child stopped by itself.
        size_t target = reported.size() + rng() % 12;
        int status = 0;
        bool exited = false;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (ReadReported(reportPath).size() < target && std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        ASSERT_FALSE(exited) << "the writer stopped by itself in run " << run << " status " << status;
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 8000));
        kill(pid, SIGKILL);
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "run " << run << " status " << status;

        std::set<uint32_t> now = ReadReported(reportPath);
        ASSERT_TRUE(std::includes(now.begin(), now.end(), reported.begin(), reported.end()));
        reported = now;

        uint32_t error = 0;
        ExeArchiveMgr* mgr = ExeFileArchiveOpen(path.c_str(), EXE_FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(nullptr, mgr) << "run " << run << " error " << error;
        for (uint32_t id : reported)
            ASSERT_EQ(Contents(id), ReadStream(mgr, id)) << "reported file " << id << " after run " << run;
        // This run's unreported files: absent, or whole.
        for (uint32_t id = base; id < base + kFilesPerRun; ++id) {
            if (reported.count(id))
                continue;
            std::string got = ReadStream(mgr, id);
            ASSERT_TRUE(got == "<absent>" || got == Contents(id)) << "unreported file " << id << " run " << run;
        }
        WaitPublished(mgr);
        ExeFileArchiveRelease(mgr);
        // Once the registry has let go of the path, so has the disk: the next writer
        // can open it at once.
        while (ExeFileIsPathOpen(path.c_str()))
            ExeSleep(1);
    }
    EXPECT_FALSE(reported.empty());
}

} // namespace ExeFileCrashTestLocal

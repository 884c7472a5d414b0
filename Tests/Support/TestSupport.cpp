// TestSupport: per-test folders and assertion capture.
#include "Tests/Support/TestSupport.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/OsSysInfo.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The window model's count of refused injections, where the program links the window
// model; a program without it injects nothing.
unsigned PlatWindowRefusedInjections() __attribute__((weak));

namespace {
std::string s_tempDir;
unsigned s_refusedAtStart = 0;
bool s_refusedAllowed = false;

unsigned RefusedInjections() {
    return PlatWindowRefusedInjections ? PlatWindowRefusedInjections() : 0;
}
std::mutex s_captureLock;
std::vector<CapturedAssert> s_captured;

bool CaptureHook(const char* expression, const char* file, unsigned line) {
    std::lock_guard<std::mutex> guard(s_captureLock);
    s_captured.push_back({expression ? expression : "", file ? file : "", line});
    return true;
}

// Makes dir (empty) the test folder and the machine root of what runs from now on.
void EnterTempDir(const std::string& dir) {
    s_tempDir = dir;
    std::error_code ec;
    std::filesystem::remove_all(s_tempDir, ec);
    std::filesystem::create_directories(s_tempDir, ec);
    setenv("QV_ROOT", s_tempDir.c_str(), 1);
}

std::string TempBase() {
    const char* tmp = getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

class TempDirListener : public ::testing::EmptyTestEventListener {
    unsigned m_counter = 0;

    void OnTestStart(const ::testing::TestInfo&) override {
        char name[128];
        snprintf(name, sizeof(name), "/qvtest.%d.%u", (int)getpid(), ++m_counter);
        EnterTempDir(TempBase() + name);
        s_refusedAtStart = RefusedInjections();
        s_refusedAllowed = false;
    }

    void OnTestEnd(const ::testing::TestInfo& info) override {
        const unsigned refused = RefusedInjections();
        if (!s_refusedAllowed && refused > s_refusedAtStart)
            ADD_FAILURE() << refused - s_refusedAtStart
                          << " input injection(s) named a window that does not exist (the log names them)";
        // QV_KEEP_FAILED=1 leaves a failed test's folder (its pictures, logs and
        // children's files) for a look at what went wrong; a passed test's goes.
        const char* keep = getenv("QV_KEEP_FAILED");
        if (keep && !strcmp(keep, "1") && info.result() && info.result()->Failed()) {
            fprintf(stderr, "QV_KEEP_FAILED: the failed test's folder stays at %s\n", s_tempDir.c_str());
            return;
        }
        std::error_code ec;
        std::filesystem::remove_all(s_tempDir, ec);
    }
};
} // namespace

void TestInstallListeners() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new TempDirListener);
    // The child a death test starts hears no test events, so the listener above never
    // gives it a folder: it gets its own inside the folder of the test that started it,
    // which that test removes when it ends. Without it the child's files would land in
    // the file system's root, shared by every child running at the same time.
    if (!GTEST_FLAG_GET(internal_run_death_test).empty()) {
        const char* parent = getenv("QV_ROOT");
        char name[64];
        snprintf(name, sizeof(name), "/death.%d", (int)getpid());
        EnterTempDir((parent && *parent ? std::string(parent) : TempBase()) + name);
    }
}

void TestAllowRefusedInjections() {
    s_refusedAllowed = true;
}

const std::string& TestTempDir() {
    return s_tempDir;
}

std::string TestAssertRegex(const char* expression) {
    std::string out = "Assertion: ";
    for (const char* p = expression; *p; ++p) {
        if (strchr("\\^$.|?*+()[]{}", *p))
            out += '\\';
        out += *p;
    }
    return out;
}

// Read straight into the string, sized from the file where it tells its size: tests read
// whole programs of a hundred megabytes, which a stream copy grows by doubling and copies
// again. Files of /proc tell no size and are read until their end all the same.
bool TestReadFile(const std::string& path, std::string* contents) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st = {};
    size_t capacity = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? (size_t)st.st_size + 1 : 4096;
    std::string data(capacity, '\0');
    size_t used = 0;
    for (;;) {
        if (used == data.size())
            data.resize(data.size() * 2);
        ssize_t n = read(fd, &data[used], data.size() - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        used += (size_t)n;
    }
    close(fd);
    data.resize(used);
    *contents = std::move(data);
    return true;
}

bool TestWriteFile(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out << contents;
    return (bool)out;
}

bool TestFileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

TestDeathStyle::TestDeathStyle() : m_saved(GTEST_FLAG_GET(death_test_style)) {
    // Each thread of the process is an entry of /proc/self/task.
    std::error_code error;
    size_t threads = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++threads;
    // A child started again to run a death test keeps the style its parent chose: its
    // parent waits for it to run the statement itself, not to fork yet another child.
    if (!error && threads == 1 && GTEST_FLAG_GET(internal_run_death_test).empty()) {
        GTEST_FLAG_SET(death_test_style, "fast");
        // The report the child writes measures the processor clock unless this process
        // already has: measured here once, every forked child inherits the figure.
        static const bool clockMeasured = [] {
            SysInfo info;
            OsGetSysInfo(&info);
            return true;
        }();
        (void)clockMeasured;
    }
}

TestDeathStyle::~TestDeathStyle() {
    GTEST_FLAG_SET(death_test_style, m_saved);
}

AssertCapture::AssertCapture() {
    {
        std::lock_guard<std::mutex> guard(s_captureLock);
        s_captured.clear();
    }
    m_previous = (void*)ErrSetAssertHook(CaptureHook);
}

AssertCapture::~AssertCapture() {
    ErrSetAssertHook((ErrAssertHook)m_previous);
}

const std::vector<CapturedAssert>& AssertCapture::Reports() const {
    return s_captured;
}

bool AssertCapture::Saw(const char* expression) const {
    std::lock_guard<std::mutex> guard(s_captureLock);
    for (const CapturedAssert& c : s_captured)
        if (c.expression == expression)
            return true;
    return false;
}

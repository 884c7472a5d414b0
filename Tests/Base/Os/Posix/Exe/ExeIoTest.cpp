// The I/O front: the error table, the counters, the canonical-path guard of file
// opens, the run loop's manual-reset exit signal and the start-up fatal message.
#include "Base/Os/Posix/Exe/ExeIo.h"

#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

namespace ExeIoTestLocal {

namespace {

// Guards s_lines, since a log sink may be called on whichever thread writes the line.
std::mutex s_mutex;
std::vector<std::string> s_lines;

// Each character is cut to its low byte, which is enough for the ASCII messages compared here.
void Sink(int, const char16_t* text) {
    std::string s;
    for (; *text; ++text)
        s += (char)*text;
    std::lock_guard<std::mutex> lock(s_mutex);
    s_lines.push_back(s);
}

std::vector<std::string> TakeLines() {
    std::lock_guard<std::mutex> lock(s_mutex);
    std::vector<std::string> lines;
    // The swap hands over the lines and empties the store under one lock, so each line is returned
    // once.
    lines.swap(s_lines);
    return lines;
}

class ExeIoErrors : public ::testing::Test {
protected:
    void SetUp() override {
        // Throws away lines left by an earlier test, so that each test sees only its own.
        TakeLines();
        ASSERT_TRUE(LogAddSink(Sink));
    }
    void TearDown() override { LogRemoveSink(Sink); }
};

// Does nothing; ExeIoFileOpen insists on a notify procedure, and the path tests need one to get
// past that check.
void IgnoreNotify(ExeIoFile*, uint32_t, void*, uintptr_t*) {}

std::u16string WindowsPathOf(const std::string& posix) {
    char16_t path[MAX_PATH];
    EXPECT_TRUE(OsPathFromPosix(posix.c_str(), path, MAX_PATH));
    return path;
}

} // namespace

TEST_F(ExeIoErrors, ErrnoTable) {
    const struct {
        int error;
        uint32_t code;
    } cases[] = {
        {0, 0},      {ENOENT, 2}, {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ENETUNREACH, 3}, {EHOSTUNREACH, 3},
        {EACCES, 4}, {EPERM, 4},  {EEXIST, 4},  {EWOULDBLOCK, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExeIoMapErrno(c.error), c.code) << c.error;
    EXPECT_TRUE(TakeLines().empty()); // listed errors are not logged
}

TEST_F(ExeIoErrors, UnlistedErrorMapsToThreeAndIsLoggedEachTime) {
    // 3 is also the code of listed errors such as ENOTDIR, so only the log line tells an unlisted
    // error apart.
    EXPECT_EQ(ExeIoMapErrno(EDOM), 3u);
    EXPECT_EQ(ExeIoMapErrno(EDOM), 3u);
    // The second way in: the error is taken from the last-error value instead of an argument, and
    // is logged in the same form.
    OsSetLastError(OS_ERROR_DISK_FULL);
    EXPECT_EQ(ExeIoMapLastError(), 3u);
    std::vector<std::string> lines = TakeLines();
    char edom[64];
    // The expected text is formatted from EDOM because errno values depend on the platform; on
    // Linux it is 33, shown as 0x21.
    snprintf(edom, sizeof(edom), "Unexpected Win32 error [%#x]", EDOM);
    EXPECT_EQ(lines, (std::vector<std::string>{edom, edom, "Unexpected Win32 error [0x70]"}));
}

// The codes come from real failures of the platform's file calls.
TEST_F(ExeIoErrors, LastErrorOfRealFailures) {
    std::u16string missing = WindowsPathOf(TestTempDir() + "/missing.dat");
    EXPECT_EQ(OsCreateFile(missing.c_str(), OS_GENERIC_READ, OS_FILE_SHARE_READ, nullptr, OS_OPEN_EXISTING, 0, -1),
              OS_INVALID_FILE);
    // Read straight after the failed open, before another platform call can replace the last
    // error.
    EXPECT_EQ(ExeIoMapLastError(), 2u);

    std::u16string path = WindowsPathOf(TestTempDir() + "/held.dat");
    // Share mode 0 lets nobody else open the file, and the handle has to stay open until both
    // failures below have been provoked.
    OsFile held = OsCreateFile(path.c_str(), OS_GENERIC_READ | OS_GENERIC_WRITE, 0, nullptr, OS_CREATE_ALWAYS, 0, -1);
    ASSERT_NE(held, OS_INVALID_FILE);
    EXPECT_EQ(OsCreateFile(path.c_str(), OS_GENERIC_READ, OS_FILE_SHARE_READ, nullptr, OS_OPEN_EXISTING, 0, -1),
              OS_INVALID_FILE);
    EXPECT_EQ(ExeIoMapLastError(), 5u); // the flock conflict
    // The file is still held here, yet the expected code is 4 and not 5: for OS_CREATE_NEW the
    // existing file counts before the sharing conflict.
    EXPECT_EQ(OsCreateFile(path.c_str(), OS_GENERIC_READ, 0, nullptr, OS_CREATE_NEW, 0, -1), OS_INVALID_FILE);
    EXPECT_EQ(ExeIoMapLastError(), 4u);
    OsCloseFile(held);
    EXPECT_TRUE(TakeLines().empty());
}

TEST(ExeIoPerf, LastCounterReadsAndOneBeyondIsAnAssertion) {
    // Valid ids end at NUM_IOPERF_COUNTERS - 1; the count itself is the first one refused.
    EXPECT_EQ(ExeIoGetPerfCounter(NUM_IOPERF_COUNTERS - 1), 0);
    EXPECT_ASSERT_DEATH(ExeIoGetPerfCounter(NUM_IOPERF_COUNTERS), "id < NUM_IOPERF_COUNTERS");
}

TEST(ExeIoFileOpen, PathMustBeCanonical) {
    std::u16string canonical = WindowsPathOf(TestTempDir() + "/a.dat");
    uint32_t error = 0;
    // A canonical path passes the guard (and is refused until files are provided).
    EXPECT_EQ(ExeIoFileOpen(canonical.c_str(), IgnoreNotify, &error, 0, 0, 0, nullptr, nullptr), nullptr);
    // A null result has to come with a reason in error, which started at 0.
    EXPECT_NE(error, 0u);

    // This names the same file as the canonical path by a detour. The guard compares the text of
    // the path with its full form, so it is refused like the relative name.
    std::u16string dotted = WindowsPathOf(TestTempDir() + "/sub/../a.dat");
    EXPECT_ASSERT_DEATH(ExeIoFileOpen(u"a.dat", IgnoreNotify, &error, 0, 0, 0, nullptr, nullptr),
                        "!StrCmpI(fullPath, temp)");
    EXPECT_ASSERT_DEATH(ExeIoFileOpen(dotted.c_str(), IgnoreNotify, &error, 0, 0, 0, nullptr, nullptr),
                        "!StrCmpI(fullPath, temp)");
    EXPECT_ASSERT_DEATH(ExeIoFileOpen(canonical.c_str(), nullptr, &error, 0, 0, 0, nullptr, nullptr), "notifyProc");
}

TEST(ExeIoRun, SignalBeforeRunReturnsAtOnce) {
    // Everything runs on one thread, so nobody could set the signal later: both runs depend on
    // this single call.
    ExeIoSignalExit();
    ExeIoRun(); // a lost signal would hang here
    ExeIoRun(); // the signal stays set
    SUCCEED();
}

TEST(ExeIoFatal, PrintfReportsTheFormattedText) {
    // The argument is the hex number 2af with the suffix u, and %#x adds the 0x in front.
    EXPECT_ASSERT_DEATH(ExeFatalPrintf("WSAStartup %#x", 0x2afu), "WSAStartup 0x2af");
}

} // namespace ExeIoTestLocal

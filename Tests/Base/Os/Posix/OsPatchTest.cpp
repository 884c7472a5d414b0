// OsPatch tests: the update relay with real child processes (this test binary copied
// into a program folder as Qv.exe and Qv.tmp), the mended install that never leaves a
// half-written executable, the relaunch command line and the process starter.
#include "Base/Os/Posix/OsPatch.h"

#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Str.h"
#include "Tests/Support/TestSupport.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace OsPatchTestLocal {

namespace {

const char* kRootVar = "QV_PATCH_TEST_ROOT";
const char* kFailVar = "QV_PATCH_TEST_FAIL_AT";
const char* kRelayFilter = "--gtest_filter=OsPatchChild.DISABLED_Relay";
const char* kHoldFilter = "--gtest_filter=OsPatchChild.DISABLED_HoldUntilReleased";
const char* kDisabled = "--gtest_also_run_disabled_tests";

bool WaitFor(const std::function<bool()>& done, int ms) {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string SelfImage() {
    std::string image;
    TestReadFile("/proc/self/exe", &image);
    return image;
}

// An image of this program with a trailer that tells the versions apart; an ELF file
// runs the same with bytes appended.
std::string Version(const std::string& self, const char* tag) {
    return self + std::string("\nversion:") + tag;
}

bool WriteProgram(const std::string& path, const std::string& image) {
    if (!TestWriteFile(path, image))
        return false;
    return chmod(path.c_str(), 0755) == 0;
}

std::u16string Wide(const std::string& posix) {
    char16_t wide[MAX_PATH];
    EXPECT_TRUE(OsPathFromPosix(posix.c_str(), wide, MAX_PATH));
    return wide;
}

std::vector<std::string> Environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (strncmp(*e, "QV_PATCH_TEST_", 14) != 0)
            env.push_back(*e);
    env.push_back(std::string(kRootVar) + "=" + TestTempDir());
    for (const std::string& e : extra)
        env.push_back(e);
    return env;
}

pid_t Spawn(const std::string& program, std::vector<std::string> args, const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> env = Environment(extraEnv);
    std::vector<char*> envp;
    for (std::string& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(0, posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()));
    return pid;
}

int WaitExit(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> List(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& n : names)
        if (n == name)
            return true;
    return false;
}

// The arguments after argv[0] of this process, joined by '|'.
std::string OwnArguments() {
    std::string cmdline;
    TestReadFile("/proc/self/cmdline", &cmdline);
    std::string out;
    size_t at = cmdline.find('\0');
    while (at != std::string::npos && at + 1 < cmdline.size()) {
        size_t end = cmdline.find('\0', at + 1);
        out += "|" + cmdline.substr(at + 1, end - at - 1);
        at = end;
    }
    return out;
}

void AppendLine(const std::string& path, const std::string& line) {
    std::string old;
    TestReadFile(path, &old);
    TestWriteFile(path, old + line + "\n");
}

// A process has ended when it is gone or a zombie.
bool ProcessEnded(const std::string& pid) {
    std::string stat;
    if (!TestReadFile("/proc/" + pid + "/stat", &stat))
        return true;
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

class OsPatchRelayTest : public ::testing::Test {
protected:
    // The two versions are this whole program, read once for the suite: each copy is
    // some hundred megabytes.
    static void SetUpTestSuite() {
        std::string self = SelfImage();
        if (self.empty())
            return;
        s_old = Version(self, "old");
        s_new = Version(self, "new");
    }
    static void TearDownTestSuite() {
        std::string().swap(s_old);
        std::string().swap(s_new);
    }

    void SetUp() override {
        m_dir = TestTempDir() + "/prog dir";
        ASSERT_EQ(0, mkdir(m_dir.c_str(), 0777));
        ASSERT_FALSE(s_old.empty()) << "this program could not be read";
        m_exe = m_dir + "/Qv.exe";
        m_tmp = m_dir + "/Qv.tmp";
    }
    void TearDown() override {
        OsPatchUnlock();
        OsPatchSetCommandLine(nullptr);
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }

    std::string Log() {
        std::string log;
        TestReadFile(TestTempDir() + "/relay.log", &log);
        return log;
    }
    bool WaitDone() {
        return WaitFor([&] { return TestFileExists(TestTempDir() + "/done"); }, 120000);
    }
    void ExpectCleanFolder() {
        std::string contents;
        ASSERT_TRUE(TestReadFile(m_tmp, &contents));
        EXPECT_TRUE(contents.empty());
        std::vector<std::string> names = List(m_dir);
        EXPECT_FALSE(Has(names, "Qv.new"));
        for (int i = 0; i < 100; ++i) {
            char name[16];
            snprintf(name, sizeof(name), "Qv.%03d", i);
            EXPECT_FALSE(Has(names, name)) << name;
        }
    }

    static std::string s_old, s_new;
    const std::string& m_old = s_old;
    const std::string& m_new = s_new;
    std::string m_dir, m_exe, m_tmp;
};

std::string OsPatchRelayTest::s_old;
std::string OsPatchRelayTest::s_new;

} // namespace

// Run only as a process of the relay: applies the patch step and writes what it saw to
// the parent's folder.
TEST(OsPatchChild, DISABLED_Relay) {
    const char* root = getenv(kRootVar);
    ASSERT_NE(nullptr, root);
    setenv("QV_ROOT", root, 1);
    if (const char* failAt = getenv(kFailVar))
        OsPatchSetWriteFailAt((uint32_t)strtoul(failAt, nullptr, 10));
    char16_t program[MAX_PATH];
    PathGetProgramFile(program, MAX_PATH);
    char16_t dir[MAX_PATH];
    StrCopy(dir, program, MAX_PATH);
    *(char16_t*)StrRChr(dir, '\\') = 0;
    char posixDir[4096];
    ASSERT_TRUE(OsPathToPosix(dir, posixDir, sizeof(posixDir)));
    std::string before;
    for (const std::string& name : List(posixDir))
        before += name + ",";
    std::string log = std::string(root) + "/relay.log";

    int result = OsPatchApply();

    // The copy writes its process id before it ends, so whoever gets the mutex
    // after it can tell whether it waited for the copy's end.
    std::string predecessor;
    TestReadFile(std::string(root) + "/tmp.pid", &predecessor);

    char ext[16];
    StrToUtf8(ext, PathGetExtension(program), sizeof(ext));
    if (result == 0) {
        TestWriteFile(std::string(root) + "/tmp.pid", std::to_string(getpid()));
        AppendLine(log, std::string(ext) + " " + std::to_string(result));
        return;
    }
    bool predecessorEnded = predecessor.empty() || ProcessEnded(predecessor);
    AppendLine(log, std::string(ext) + " " + std::to_string(result) + " ended=" + (predecessorEnded ? "1" : "0") +
                        " before=" + before + " args=" + OwnArguments());
    TestWriteFile(std::string(root) + "/done", "1");
}

// Run only as an old executable that keeps running until the parent says so.
TEST(OsPatchChild, DISABLED_HoldUntilReleased) {
    const char* root = getenv(kRootVar);
    ASSERT_NE(nullptr, root);
    TestWriteFile(std::string(root) + "/holding", "1");
    WaitFor([&] { return TestFileExists(std::string(root) + "/release"); }, 120000);
}

// ---- the relay ------------------------------------------------------------------------------

// The program writes the new image as Qv.tmp and starts it while it still holds the
// mutex; the copy waits, installs itself over Qv.exe, starts it with the same
// arguments and returns 0; Qv.exe waits for the copy to end and clears up.
TEST_F(OsPatchRelayTest, ProgramToCopyToExecutableKeepsArgumentsAndClearsUp) {
    ASSERT_TRUE(WriteProgram(m_exe, m_old));
    std::u16string exe = Wide(m_exe);
    std::u16string commandLine = u"\"" + exe +
                                 u"\" --gtest_filter=OsPatchChild.DISABLED_Relay --gtest_also_run_disabled_tests "
                                 u"\"two words\" last";
    OsPatchSetCommandLine(commandLine.c_str());
    setenv(kRootVar, TestTempDir().c_str(), 1);
    OsPatchWriteAndRun(m_new.data(), (unsigned)m_new.size(), exe.c_str(), false);
    unsetenv(kRootVar);

    // This process still holds the mutex: nothing of the relay may have happened.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string contents;
    ASSERT_TRUE(TestReadFile(m_exe, &contents));
    EXPECT_TRUE(contents == m_old);
    EXPECT_EQ("", Log());
    ASSERT_TRUE(TestReadFile(m_tmp, &contents));
    EXPECT_TRUE(contents == m_new);

    OsPatchUnlock(); // the program ends its part of the relay
    ASSERT_TRUE(WaitDone()) << Log();

    ASSERT_TRUE(TestReadFile(m_exe, &contents));
    EXPECT_TRUE(contents == m_new);
    std::string log = Log();
    EXPECT_NE(std::string::npos, log.find(".tmp 0\n")) << log;
    EXPECT_NE(std::string::npos, log.find(".exe 1 ended=1")) << log;
    EXPECT_NE(std::string::npos, log.find("args=|--gtest_filter=OsPatchChild.DISABLED_Relay|"
                                          "--gtest_also_run_disabled_tests|two words|last\n"))
        << log;
    ExpectCleanFolder();
}

// Started as Qv.tmp from a folder whose name has a space, while the previous Qv.exe
// is still running: the running file goes to Qv.000 and the copy proceeds.
TEST_F(OsPatchRelayTest, RunningExecutableIsMovedAsideAndTheCopyProceeds) {
    ASSERT_TRUE(WriteProgram(m_exe, m_old));
    ASSERT_TRUE(WriteProgram(m_tmp, m_new));
    pid_t holder = Spawn(m_exe, {kHoldFilter, kDisabled});
    ASSERT_TRUE(WaitFor([&] { return TestFileExists(TestTempDir() + "/holding"); }, 120000));

    pid_t copy = Spawn(m_tmp, {kRelayFilter, kDisabled, "two words", "last"});
    EXPECT_EQ(0, WaitExit(copy));
    bool done = WaitDone();

    // The old program runs on from the file that was moved aside (and since deleted).
    char link[4096] = {};
    ssize_t n = readlink(("/proc/" + std::to_string(holder) + "/exe").c_str(), link, sizeof(link) - 1);
    TestWriteFile(TestTempDir() + "/release", "1");
    EXPECT_EQ(0, WaitExit(holder));
    ASSERT_TRUE(done) << Log();
    ASSERT_GT(n, 0);
    EXPECT_NE(nullptr, strstr(link, "/prog dir/Qv.000")) << link;

    std::string contents;
    ASSERT_TRUE(TestReadFile(m_exe, &contents));
    EXPECT_TRUE(contents == m_new);
    std::string log = Log();
    EXPECT_NE(std::string::npos, log.find(".tmp 0\n")) << log;
    EXPECT_NE(std::string::npos, log.find("Qv.000,")) << log;
    EXPECT_NE(std::string::npos, log.find("args=|--gtest_filter=OsPatchChild.DISABLED_Relay|"
                                          "--gtest_also_run_disabled_tests|two words|last\n"))
        << log;
    ExpectCleanFolder();
}

// A write failing half-way through the copy leaves the old executable whole and
// runnable; its next start removes the partial ".new".
TEST_F(OsPatchRelayTest, FailedCopyLeavesOldExecutableRunnable) {
    ASSERT_TRUE(WriteProgram(m_exe, m_old));
    ASSERT_TRUE(WriteProgram(m_tmp, m_new));
    uint32_t half = (uint32_t)(m_new.size() / 2);
    pid_t copy = Spawn(m_tmp, {kRelayFilter, kDisabled}, {std::string(kFailVar) + "=" + std::to_string(half)});
    EXPECT_EQ(0, WaitExit(copy));

    std::string contents;
    ASSERT_TRUE(TestReadFile(m_exe, &contents));
    EXPECT_TRUE(contents == m_old);
    ASSERT_TRUE(TestReadFile(m_dir + "/Qv.new", &contents));
    EXPECT_LT(contents.size(), m_new.size());
    // The copy went on as a normal program, so nothing was started.
    ASSERT_TRUE(TestFileExists(TestTempDir() + "/done"));
    EXPECT_NE(std::string::npos, Log().find(".tmp 1")) << Log();

    std::remove((TestTempDir() + "/done").c_str());
    pid_t old = Spawn(m_exe, {kRelayFilter, kDisabled});
    EXPECT_EQ(0, WaitExit(old));
    EXPECT_NE(std::string::npos, Log().find(".exe 1")) << Log();
    ASSERT_TRUE(TestReadFile(m_exe, &contents));
    EXPECT_TRUE(contents == m_old);
    ExpectCleanFolder();
}

// With no image only the target is started: nothing is written beside it, and
// " -image" is passed on when asked for.
TEST_F(OsPatchRelayTest, EmptyImageOnlyStartsTheTarget) {
    ASSERT_TRUE(WriteProgram(m_exe, m_old));
    std::u16string exe = Wide(m_exe);
    std::u16string commandLine = u"Qv.exe --gtest_filter=OsPatchChild.DISABLED_Relay --gtest_also_run_disabled_tests";
    OsPatchSetCommandLine(commandLine.c_str());
    setenv(kRootVar, TestTempDir().c_str(), 1);
    OsPatchWriteAndRun(nullptr, 0, exe.c_str(), true);
    unsetenv(kRootVar);
    EXPECT_FALSE(TestFileExists(m_tmp));
    OsPatchUnlock();
    ASSERT_TRUE(WaitDone()) << Log();

    std::string log = Log();
    EXPECT_NE(std::string::npos, log.find(".exe 1 ended=1 before=Qv.exe, args=")) << log;
    EXPECT_NE(std::string::npos, log.find("--gtest_also_run_disabled_tests|-image\n")) << log;
    std::string contents;
    ASSERT_TRUE(TestReadFile(m_exe, &contents));
    EXPECT_TRUE(contents == m_old);
}

// ---- the relaunch command line ---------------------------------------------------------------

namespace {

// A program that writes its arguments, each followed by '|', to "args" beside it.
std::string WriteEchoProgram(const std::string& dir) {
    std::string path = dir + "/echo args.sh";
    EXPECT_TRUE(WriteProgram(path, "#!/bin/sh\nprintf '%s|' \"$@\" > \"$(dirname \"$0\")/args\"\n"));
    return path;
}

std::string RunAndReadArgs(const std::string& dir, const std::function<int()>& start) {
    std::remove((dir + "/args").c_str());
    EXPECT_NE(0, start());
    std::string args;
    WaitFor([&] { return TestReadFile(dir + "/args", &args) && !args.empty(); }, 60000);
    while (waitpid(-1, nullptr, 0) > 0) {
    }
    TestReadFile(dir + "/args", &args);
    return args;
}

} // namespace

TEST(OsPatchRun, TailOfTheCommandLineFollowsTheProgram) {
    std::string dir = TestTempDir();
    std::u16string program = Wide(WriteEchoProgram(dir));
    struct Case {
        const char16_t* current;
        bool addImage;
        const char* expected;
    } cases[] = {
        {u"\"C:\\Program Files\\Qv.exe\" -email \"a b\" -x", false, "-email|a b|-x|"},
        {u"Qv.exe -y", false, "-y|"},
        {u"\"C:\\with space\\Qv.exe\"", false, "|"}, // printf runs its format once
        {u"Qv.exe", true, "-image|"},
        {u"Qv.exe \"say \\\"hi\\\"\" c:\\dir\\", true, "say \"hi\"|c:\\dir\\|-image|"},
    };
    for (const Case& c : cases) {
        OsPatchSetCommandLine(c.current);
        std::string args = RunAndReadArgs(dir, [&] { return OsPatchRun(program.c_str(), c.addImage); });
        EXPECT_EQ(c.expected, args);
    }
    OsPatchSetCommandLine(nullptr);
}

TEST(OsPatchRun, CommandLineIsCutAt519Characters) {
    std::string dir = TestTempDir();
    std::u16string program = Wide(WriteEchoProgram(dir));
    std::u16string current = u"Qv.exe " + std::u16string(1000, u'x');
    OsPatchSetCommandLine(current.c_str());
    std::string args = RunAndReadArgs(dir, [&] { return OsPatchRun(program.c_str(), false); });
    OsPatchSetCommandLine(nullptr);
    // "\"" program "\" " then the x's, 519 characters in all.
    size_t expected = 519 - (program.size() + 3);
    EXPECT_EQ(std::string(expected, 'x') + "|", args);
}

TEST(OsPatchRun, MissingProgramFails) {
    OsPatchSetCommandLine(u"Qv.exe");
    std::u16string missing = Wide(TestTempDir() + "/no such program");
    EXPECT_EQ(0, OsPatchRun(missing.c_str(), false));
    OsPatchSetCommandLine(nullptr);
}

TEST(OsSplitCommandLine, WindowsQuotingRules) {
    struct Case {
        const char16_t* line;
        std::vector<std::string> args;
    } cases[] = {
        {u"\"C:\\a b\\x.exe\" one", {"C:\\a b\\x.exe", "one"}},
        {u"C:\\a\\x.exe  one\ttwo  ", {"C:\\a\\x.exe", "one", "two"}},
        {u"p \"a b\" c\\d \"e\\\"f\"", {"p", "a b", "c\\d", "e\"f"}},
        {u"p a\\\\\"b c\" d", {"p", "a\\b c", "d"}},
        {u"p a\\\\\\\"b", {"p", "a\\\"b"}},
        {u"p \"a\"\"b\"", {"p", "a\"b"}},
        {u"p \"\"", {"p", ""}},
        {u"p \"unterminated arg", {"p", "unterminated arg"}},
        {u"\"unterminated program", {"unterminated program"}},
        {u"p \u00e9t\u00e9", {"p", "\xc3\xa9t\xc3\xa9"}},
    };
    for (const Case& c : cases) {
        char buffer[256];
        char* argv[16];
        unsigned argc = OsSplitCommandLine(c.line, buffer, sizeof(buffer), argv, 16);
        std::vector<std::string> got(argv, argv + argc);
        EXPECT_EQ(c.args, got);
    }
    char small[4];
    char* argv[4];
    EXPECT_EQ(0u, OsSplitCommandLine(u"program-name-too-long", small, sizeof(small), argv, 4));
    char buffer[64];
    EXPECT_EQ(0u, OsSplitCommandLine(u"a b c d e", buffer, sizeof(buffer), argv, 4));
}

// ---- opening files for the relay ---------------------------------------------------------------

TEST(OsPatchOpenFile, FileInUseIsMovedAsideToTheFirstFreeNumber) {
    std::string dir = TestTempDir();
    std::u16string path = Wide(dir + "/Qv.exe");
    ASSERT_TRUE(TestWriteFile(dir + "/Qv.exe", "in use"));
    ASSERT_TRUE(TestWriteFile(dir + "/Qv.000", "stale"));
    // Another open that shares nothing: the file is in use.
    OsFile holder = OsCreateFile(path.c_str(), OS_GENERIC_READ, 0, nullptr, OS_OPEN_EXISTING, 0, OS_INVALID_FILE);
    ASSERT_NE(OS_INVALID_FILE, holder);

    OsFile file = OsPatchOpenFile(path.c_str(), true, 0);
    ASSERT_NE(OS_INVALID_FILE, file);
    EXPECT_EQ(4, write(file, "new!", 4));
    OsCloseFile(file);
    OsCloseFile(holder);

    std::string contents;
    ASSERT_TRUE(TestReadFile(dir + "/Qv.000", &contents));
    EXPECT_EQ("in use", contents); // the stale numbered file made way
    ASSERT_TRUE(TestReadFile(dir + "/Qv.exe", &contents));
    EXPECT_EQ("new!", contents);
}

// When the file cannot be moved aside either (every numbered name is a folder), a
// sharing violation is waited out within the wait time, and only then.
TEST(OsPatchOpenFile, SharingViolationIsRetriedWithinTheWaitTime) {
    std::string dir = TestTempDir();
    std::u16string path = Wide(dir + "/Qv.exe");
    ASSERT_TRUE(TestWriteFile(dir + "/Qv.exe", "in use"));
    for (int i = 0; i < 100; ++i) {
        char name[32];
        snprintf(name, sizeof(name), "/Qv.%03d", i);
        ASSERT_EQ(0, mkdir((dir + name).c_str(), 0777));
    }
    OsFile holder = OsCreateFile(path.c_str(), OS_GENERIC_READ, 0, nullptr, OS_OPEN_EXISTING, 0, OS_INVALID_FILE);
    ASSERT_NE(OS_INVALID_FILE, holder);
    EXPECT_EQ(OS_INVALID_FILE, OsPatchOpenFile(path.c_str(), true, 0));
    EXPECT_EQ(OS_ERROR_SHARING_VIOLATION, OsGetLastError());

    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        OsCloseFile(holder);
    });
    OsFile file = OsPatchOpenFile(path.c_str(), true, 60000);
    release.join();
    EXPECT_NE(OS_INVALID_FILE, file);
    OsCloseFile(file);
    std::string contents;
    ASSERT_TRUE(TestReadFile(dir + "/Qv.exe", &contents));
    EXPECT_EQ("in use", contents); // opened in place, not emptied
}

TEST(OsPatchOpenFile, MissingFileForReadingClearsNothing) {
    std::string dir = TestTempDir();
    ASSERT_TRUE(TestWriteFile(dir + "/Qv.000", "keep"));
    std::u16string path = Wide(dir + "/Qv.tmp");
    EXPECT_EQ(OS_INVALID_FILE, OsPatchOpenFile(path.c_str(), false, 100));
    EXPECT_TRUE(TestFileExists(dir + "/Qv.000"));
}

TEST(OsPatch, WritesTheWholeFileExecutableAndReportsShortWrites) {
    std::string dir = TestTempDir();
    std::u16string path = Wide(dir + "/Qv.exe");
    ASSERT_TRUE(TestWriteFile(dir + "/Qv.exe", std::string(300000, 'o')));
    std::string data(200000, 'n');
    EXPECT_EQ(1, OsPatch(path.c_str(), data.data(), (unsigned)data.size(), 0));
    std::string contents;
    ASSERT_TRUE(TestReadFile(dir + "/Qv.exe", &contents));
    EXPECT_TRUE(contents == data); // the longer old file was cut at the end
    struct stat st;
    ASSERT_EQ(0, stat((dir + "/Qv.exe").c_str(), &st));
    EXPECT_TRUE(st.st_mode & S_IXUSR);

    OsPatchSetWriteFailAt(100000);
    EXPECT_EQ(0, OsPatch(path.c_str(), data.data(), (unsigned)data.size(), 0));
    OsPatchSetWriteFailAt(~0u);
}

// Only an image is a program. The empty file that clears a left-over temporary copy
// away is data: a copy that was world-writable and executable loses both.
TEST(OsPatch, OnlyAnImageIsExecutableAndNothingIsWritableByOthers) {
    const struct {
        const char* name;
        mode_t before;
        unsigned bytes;
        mode_t after;
    } cases[] = {
        {"image over data", 0644, 1000, 0755},
        {"image over an open copy", 0777, 1000, 0755},
        {"empty over a program", 0755, 0, 0644},
        {"empty over an open copy", 0777, 0, 0644},
    };
    const std::string dir = TestTempDir();
    const std::string file = dir + "/Qv.tmp";
    const std::u16string path = Wide(file);
    const std::string image(1000, 'i');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(TestWriteFile(file, "left over"));
        ASSERT_EQ(chmod(file.c_str(), c.before), 0);
        EXPECT_EQ(1, OsPatch(path.c_str(), c.bytes ? image.data() : nullptr, c.bytes, 0));
        struct stat st;
        ASSERT_EQ(0, stat(file.c_str(), &st));
        EXPECT_EQ(st.st_mode & 07777, c.after);
        EXPECT_EQ((unsigned)st.st_size, c.bytes);
    }
}

// ---- fatal reports -------------------------------------------------------------------------------
// (A death test's child runs in a folder of its own, so the reports are matched by
// the file name.)

TEST(OsPatchWriteAndRun, ImageThatCannotBeWrittenIsFatal) {
    std::string target = TestTempDir() + "/Qv.exe";
    ASSERT_TRUE(WriteProgram(target, "old"));
    std::u16string wide = Wide(target);
    EXPECT_EXIT(
        {
            OsPatchSetWriteFailAt(0); // a full disk: every name is created, none written
            OsPatchWriteAndRun("new", 3, wide.c_str(), false);
        },
        ::testing::ExitedWithCode(1), "Assertion: Unable to write patch file 'C:[^']*\\\\Qv\\.999'");
}

TEST(OsPatchWriteAndRun, TargetThatCannotBeStartedIsFatal) {
    std::string target = TestTempDir() + "/Qv.exe";
    ASSERT_TRUE(TestWriteFile(target, "not a program")); // no execute permission
    std::u16string wide = Wide(target);
    EXPECT_EXIT(OsPatchWriteAndRun(nullptr, 0, wide.c_str(), false), ::testing::ExitedWithCode(1),
                "Assertion: Unable to execute patch file 'C:[^']*\\\\Qv\\.exe'");
}

} // namespace OsPatchTestLocal

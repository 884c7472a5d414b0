// OsAnsiTest: the narrow-call layer's files (creation dispositions, sharing),
// error texts, free space, the command line, locks, and the single-instance check
// between real processes.
#include "Base/Os/Posix/OsAnsi.h"

#include "Base/Os/Posix/OsLock.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Str.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Support/TestSupport.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace OsAnsiTestLocal {

namespace {

// Exercises the narrow-call layer against real files, threads and processes, building its
// Windows-style paths from POSIX ones with the helper below. Most checks pair a call's result with
// the last error it leaves. Tests that replace a hook or change the current folder put it back,
// since that state belongs to the whole process. The single-instance tests fork children that run
// the check, send two characters through a pipe and then stay alive, holding what they acquired,
// until the parent kills and reaps them.
std::u16string Win(const std::string& posix) {
    char16_t out[MAX_PATH];
    EXPECT_TRUE(OsPathFromPosix(posix.c_str(), out, MAX_PATH));
    return out;
}

// ---- files ---------------------------------------------------------------------------

TEST(OsCreateFile, EachDispositionOnAMissingAndAnExistingFile) {
    // One row per disposition and starting state; a file that exists beforehand holds "old", so
    // the content afterwards tells kept, emptied and untouched apart.
    struct Case {
        uint32_t creation;
        bool exists;
        bool opens;
        // Checked on success too: CREATE_ALWAYS and OPEN_ALWAYS open an existing file and still
        // report OS_ERROR_ALREADY_EXISTS, while the other successes leave 0.
        uint32_t error;
        const char* contentAfter; // null: no file afterwards
    } cases[] = {
        {OS_CREATE_NEW, false, true, 0, ""},
        {OS_CREATE_NEW, true, false, OS_ERROR_FILE_EXISTS, "old"},
        {OS_CREATE_ALWAYS, false, true, 0, ""},
        {OS_CREATE_ALWAYS, true, true, OS_ERROR_ALREADY_EXISTS, ""},
        {OS_OPEN_EXISTING, false, false, OS_ERROR_FILE_NOT_FOUND, nullptr},
        {OS_OPEN_EXISTING, true, true, 0, "old"},
        {OS_OPEN_ALWAYS, false, true, 0, ""},
        {OS_OPEN_ALWAYS, true, true, OS_ERROR_ALREADY_EXISTS, "old"},
        {OS_TRUNCATE_EXISTING, false, false, OS_ERROR_FILE_NOT_FOUND, nullptr},
        {OS_TRUNCATE_EXISTING, true, true, 0, ""},
    };
    int index = 0;
    for (const Case& c : cases) {
        // A new name for each row, so no row finds the file an earlier one left.
        std::string posix = TestTempDir() + "/file" + std::to_string(index++);
        if (c.exists) {
            ASSERT_TRUE(TestWriteFile(posix, "old"));
        }
        OsFile f = OsCreateFile(Win(posix).c_str(), OS_GENERIC_READ | OS_GENERIC_WRITE, OS_FILE_SHARE_READ, nullptr,
                                c.creation, OS_FILE_ATTRIBUTE_NORMAL, OS_INVALID_FILE);
        // Read at once, because a later call such as OsCloseFile may replace the last error.
        uint32_t error = OsGetLastError();
        EXPECT_EQ(f != OS_INVALID_FILE, c.opens) << c.creation << " exists " << c.exists;
        EXPECT_EQ(error, c.error) << c.creation << " exists " << c.exists;
        if (f != OS_INVALID_FILE) {
            EXPECT_TRUE(OsCloseFile(f));
        }
        std::string content;
        // The read succeeds exactly when a file should be there, which also shows that a failed
        // open created nothing.
        EXPECT_EQ(TestReadFile(posix, &content), c.contentAfter != nullptr);
        if (c.contentAfter) {
            EXPECT_EQ(content, c.contentAfter) << c.creation << " exists " << c.exists;
        }
    }
    // A missing folder on the way gives the path error, unlike the missing last component in the
    // table, which gives the file error.
    std::string missingDir = TestTempDir() + "/nowhere/file";
    EXPECT_EQ(OsCreateFile(Win(missingDir).c_str(), OS_GENERIC_READ, 0, nullptr, OS_OPEN_EXISTING, 0, -1),
              OS_INVALID_FILE);
    EXPECT_EQ(OsGetLastError(), (uint32_t)OS_ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(OsCreateFile(Win(TestTempDir()).c_str(), OS_GENERIC_READ, 0, nullptr, OS_OPEN_EXISTING, 0, -1),
              OS_INVALID_FILE); // a folder is not a file
    EXPECT_EQ(OsGetLastError(), (uint32_t)OS_ERROR_ACCESS_DENIED);
}

TEST(OsCreateFile, AnOpenWithoutSharingExcludesEveryOther) {
    std::u16string path = Win(TestTempDir() + "/shared.dat");
    OsFile first = OsCreateFile(path.c_str(), OS_GENERIC_READ | OS_GENERIC_WRITE, 0, nullptr, OS_CREATE_ALWAYS, 0, -1);
    ASSERT_NE(first, OS_INVALID_FILE);
    // CREATE_ALWAYS against the open file must neither open nor empty it.
    ASSERT_EQ(write(first, "data", 4), 4);
    // This open offers to share reading and writing, but the first one shares nothing, and that
    // alone must refuse it. The refusal has to come before the truncation, or "data" would be
    // lost.
    OsFile second = OsCreateFile(path.c_str(), OS_GENERIC_WRITE, OS_FILE_SHARE_READ | OS_FILE_SHARE_WRITE, nullptr,
                                 OS_CREATE_ALWAYS, 0, -1);
    EXPECT_EQ(second, OS_INVALID_FILE);
    EXPECT_EQ(OsGetLastError(), (uint32_t)OS_ERROR_SHARING_VIOLATION);
    std::string content;
    ASSERT_TRUE(TestReadFile(TestTempDir() + "/shared.dat", &content));
    EXPECT_EQ(content, "data");

    // Another process is refused the same way.
    pid_t child = fork();
    if (child == 0) {
        OsFile f = OsCreateFile(path.c_str(), OS_GENERIC_READ, OS_FILE_SHARE_READ, nullptr, OS_OPEN_EXISTING, 0, -1);
        // _exit skips the exit handlers and stdio buffers copied from the test process. The exit
        // code carries the verdict, as a failed expectation in the child would not reach the
        // parent.
        _exit(f == OS_INVALID_FILE && OsGetLastError() == OS_ERROR_SHARING_VIOLATION ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The unshared handle has to go first, or the shared opens below would be refused as well.
    OsCloseFile(first);

    // Shared opens live side by side; an exclusive one then fails.
    OsFile a = OsCreateFile(path.c_str(), OS_GENERIC_READ, OS_FILE_SHARE_READ, nullptr, OS_OPEN_EXISTING, 0, -1);
    OsFile b = OsCreateFile(path.c_str(), OS_GENERIC_READ, OS_FILE_SHARE_READ, nullptr, OS_OPEN_EXISTING, 0, -1);
    EXPECT_NE(a, OS_INVALID_FILE);
    EXPECT_NE(b, OS_INVALID_FILE);
    // A share mode of 0 asks to be alone, so the two readers already open rule it out.
    EXPECT_EQ(OsCreateFile(path.c_str(), OS_GENERIC_READ, 0, nullptr, OS_OPEN_EXISTING, 0, -1), OS_INVALID_FILE);
    OsCloseFile(a);
    OsCloseFile(b);
}

TEST(OsFiles, AttributesMovesAndFolders) {
    std::string root = TestTempDir();
    std::u16string dir = Win(root + "/Folder");
    EXPECT_TRUE(OsCreateDirectory(dir.c_str(), nullptr));
    EXPECT_FALSE(OsCreateDirectory(dir.c_str(), nullptr));
    EXPECT_EQ(OsGetLastError(), (uint32_t)OS_ERROR_ALREADY_EXISTS);
    // Compared for equality, not by bit, so a folder must report no other attribute.
    EXPECT_EQ(OsGetFileAttributes(dir.c_str()), (uint32_t)OS_FILE_ATTRIBUTE_DIRECTORY);
    ASSERT_TRUE(TestWriteFile(root + "/.hidden", "x"));
    // The leading dot alone makes the file hidden; no attribute was set on it.
    EXPECT_EQ(OsGetFileAttributes(Win(root + "/.hidden").c_str()), (uint32_t)OS_FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(OsGetFileAttributes(Win(root + "/none").c_str()), (uint32_t)OS_INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(OsGetLastError(), (uint32_t)OS_ERROR_FILE_NOT_FOUND);

    std::u16string a = Win(root + "/a.txt"), b = Win(root + "/b.txt");
    ASSERT_TRUE(TestWriteFile(root + "/a.txt", "a"));
    EXPECT_TRUE(OsSetFileAttributes(a.c_str(), OS_FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(OsGetFileAttributes(a.c_str()), (uint32_t)OS_FILE_ATTRIBUTE_READONLY);
    // NORMAL takes the read-only state away again.
    EXPECT_TRUE(OsSetFileAttributes(a.c_str(), OS_FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(OsGetFileAttributes(a.c_str()), (uint32_t)OS_FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(TestWriteFile(root + "/b.txt", "b"));
    EXPECT_FALSE(OsMoveFile(a.c_str(), b.c_str())); // never over an existing file
    EXPECT_EQ(OsGetLastError(), (uint32_t)OS_ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(OsDeleteFile(b.c_str()));
    EXPECT_TRUE(OsMoveFile(a.c_str(), b.c_str()));
    EXPECT_FALSE(OsDeleteFile(dir.c_str()));
    // One file inside is enough to make the folder removal fail with the not-empty error.
    ASSERT_TRUE(TestWriteFile(root + "/Folder/in", "x"));
    EXPECT_FALSE(OsRemoveDirectory(dir.c_str()));
    EXPECT_EQ(OsGetLastError(), (uint32_t)OS_ERROR_DIR_NOT_EMPTY);

    OsFindData data;
    // The upper-case pattern must find b.txt, so matching ignores case. It is the only match,
    // hence the next call ends the search.
    HOsFind find = OsFindFirstFile(Win(root + "/B.*").c_str(), &data);
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(std::u16string(data.fileName), u"b.txt");
    EXPECT_EQ(data.fileSize, 1u);
    EXPECT_FALSE(OsFindNextFile(find, &data));
    EXPECT_EQ(OsGetLastError(), (uint32_t)OS_ERROR_NO_MORE_FILES);
    OsFindClose(find);
}

TEST(OsCurrentDir, SetGetAndTooSmallBuffers) {
    char saved[4096];
    // The current folder belongs to the process, so it is saved here and restored at the end for
    // the tests that follow.
    ASSERT_TRUE(getcwd(saved, sizeof(saved)));
    std::u16string root = Win(TestTempDir());
    ASSERT_TRUE(OsSetCurrentDir(root.c_str()));
    char16_t dir[MAX_PATH];
    // On success the result is the length without the terminator; when the buffer is too small it
    // is the needed capacity, which counts the terminator.
    EXPECT_EQ(GetDir(MAX_PATH, dir), root.size());
    EXPECT_EQ(std::u16string(dir), root);
    EXPECT_EQ(GetDir(3, dir), root.size() + 1); // the capacity it needs
    char16_t* filePart = nullptr;
    // The relative path adds a separator and the seven characters of x\y.txt, hence 8. Neither x
    // nor y.txt has to exist.
    EXPECT_EQ(OsGetFullPathName(u"x\\y.txt", MAX_PATH, dir, &filePart), root.size() + 8);
    EXPECT_EQ(std::u16string(filePart), u"y.txt");
    ASSERT_EQ(chdir(saved), 0);
}

// ---- error texts, free space, command line --------------------------------------------

bool TwoLines(uint32_t error, char* dst, unsigned dstBytes) {
    // Both lines end in CR LF, so the formatter has four control characters to replace. Each
    // becomes one space, which is why the expected text has two spaces after each sentence.
    snprintf(dst, dstBytes, "The first line.\r\nThe second line (%u).\r\n", error);
    return true;
}

TEST(OsServices, FormatErrorGivesOneLine) {
    OsSetErrorTextProc(TwoLines);
    char16_t text[128];
    OsFormatError(7, 128, text);
    // Puts the built-in texts back, which the checks below rely on.
    OsSetErrorTextProc(nullptr);
    EXPECT_EQ(std::u16string(text), u"The first line.  The second line (7).  ");
    OsFormatError(OS_ERROR_FILE_NOT_FOUND, 128, text);
    EXPECT_EQ(StrChr(text, u'\n'), nullptr);
    EXPECT_NE(StrStrI(text, u"no such file"), nullptr);
    OsFormatError(OS_ERROR_SHARING_VIOLATION, 128, text);
    EXPECT_NE(StrStr(text, u"used by another process"), nullptr);
    // A code without a text falls back to a message with the number in hex.
    OsFormatError(0xDEAD, 128, text);
    EXPECT_EQ(std::u16string(text), u"Unknown error 0xdead");
    char16_t small[8];
    // Eight units leave room for seven characters and the terminator, so the message is cut.
    OsFormatError(7, 8, small);
    EXPECT_EQ(StrLen(small), 7u);
}

std::string s_freeSpacePath;
bool FakeFreeSpace(const char* posix, uint64_t* freeBytes) {
    // Keeps the path the layer asked about, so the test can see how a drive was translated.
    s_freeSpacePath = posix;
    *freeBytes = 1234567;
    return true;
}

TEST(OsServices, DiskFreeSpaceOfADriveWithAndWithoutItsSlash) {
    OsSetFreeSpaceProc(FakeFreeSpace);
    EXPECT_EQ(OsGetDiskFreeSpace(u"C:"), 1234567u);
    std::string first = s_freeSpacePath;
    EXPECT_EQ(OsGetDiskFreeSpace(u"C:\\"), 1234567u);
    EXPECT_EQ(s_freeSpacePath, first);
    EXPECT_EQ(first, "/");
    // The fake is still installed and would answer 1234567, so 0 shows that the unknown drive
    // never reached it.
    EXPECT_EQ(OsGetDiskFreeSpace(u"D:"), 0u); // no such volume here
    OsSetFreeSpaceProc(nullptr);
    // With the fake removed this asks the real file system, so only a value above zero can be
    // expected.
    EXPECT_GT(OsGetDiskFreeSpace(Win(TestTempDir()).c_str()), 0u);
}

TEST(OsServices, CommandLineQuotesAsWindowsParsesIt) {
    // Covers the quoting cases: a space or an empty argument needs quotes, an inner quote needs a
    // backslash, and backslashes that precede no quote stay as they are. The last argument is
    // UTF-8 and must come out as one unit.
    const char* argv[] = {"/opt/qv/Qv.exe", "plain", "two words", "", "say \"hi\"", "C:\\dir\\", "a\\\\b", "\xC3\xA9"};
    char16_t line[256];
    OsJoinCommandLine(line, 256, 8, argv);
    EXPECT_EQ(std::u16string(line),
              u"/opt/qv/Qv.exe plain \"two words\" \"\" \"say \\\"hi\\\"\" C:\\dir\\ a\\\\b \u00E9");
    // The argument ends in a backslash and needs quotes for its spaces. The backslash is doubled,
    // since a single one would escape the closing quote.
    const char* trailing[] = {"x", "dir with space\\"};
    OsJoinCommandLine(line, 256, 2, trailing);
    EXPECT_EQ(std::u16string(line), u"x \"dir with space\\\\\"");
    char16_t small[6];
    // Six units hold five characters, x "di, and the terminator; the result is the length written,
    // not the length needed.
    EXPECT_EQ(OsJoinCommandLine(small, 6, 2, trailing), 5u);
    const char16_t* own = OsGetCommandLine();
    ASSERT_NE(own, nullptr);
    // Depends on the test binary's path or name containing this text, so renaming the binary means
    // changing it here.
    EXPECT_NE(StrStr(own, u"Tests_Base_Os_Posix"), nullptr);
}

// ---- locks -------------------------------------------------------------------------------

TEST(OsLocks, CritSectIsReentrantAndExcludesOthers) {
    CritSect section;
    CritSectInit(&section);
    CritSectEnter(&section);
    CritSectEnter(&section); // the owner may enter again
    std::atomic<bool> entered{false};
    std::thread other([&] {
        CritSectEnter(&section);
        entered = true;
        CritSectLeave(&section);
    });
    // Gives the other thread 20 ms to get in wrongly. A slow start can only hide a failure here,
    // not cause one.
    usleep(20000);
    EXPECT_FALSE(entered.load());
    CritSectLeave(&section);
    usleep(20000);
    EXPECT_FALSE(entered.load()); // still held once
    CritSectLeave(&section);
    // Joining before the last check makes it independent of timing, and the section may be
    // destroyed only once no thread uses it.
    other.join();
    EXPECT_TRUE(entered.load());
    CritSectDestroy(&section);
}

TEST(OsLocks, NamedMutexTellsAbandonedFromReleased) {
    OsMutex* mine = OsMutexCreate("Test/Mutex", true);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(OsGetLastError(), 0u);
    EXPECT_TRUE(OsMutexOwned(mine));
    // Asking for initial ownership does not help when the name exists: the call succeeds with
    // OS_ERROR_ALREADY_EXISTS, and the wait below times out because the first handle still owns
    // the mutex.
    OsMutex* second = OsMutexCreate("Test/Mutex", true);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(OsGetLastError(), (uint32_t)OS_ERROR_ALREADY_EXISTS);
    EXPECT_EQ(OsMutexWait(second, 20), (uint32_t)OS_WAIT_TIMEOUT);
    OsMutexRelease(mine);
    EXPECT_EQ(OsMutexWait(second, 0), (uint32_t)OS_WAIT_OBJECT_0);
    OsMutexClose(second); // closed while owned: as if its owner ended
    // The same wait that gave OS_WAIT_OBJECT_0 after a proper release now reports abandonment, and
    // it still passes ownership on.
    EXPECT_EQ(OsMutexWait(mine, 0), (uint32_t)OS_WAIT_ABANDONED);
    OsMutexClose(mine);
    EXPECT_EQ(OsMutexOpen("Never/Made"), nullptr);
    EXPECT_EQ(OsGetLastError(), (uint32_t)OS_ERROR_FILE_NOT_FOUND);
}

// ---- single instance ----------------------------------------------------------------------
// Each instance is a forked child that reports its result through a pipe and then
// stays alive until the test ends it, as a running game would.

struct Instance {
    pid_t pid = -1;
    int fd = -1;
};

// Forks a child that runs the check and reports the result digit followed by 't' for a timeout or
// '-' for none, so "0-" is an instance that may run. Only such an instance creates a window, and
// only on request. The caller must end the child with Stop.
Instance StartInstance(const char16_t* title, bool withWindow) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        bool timedOut = false;
        int result = OsCheckSingleInstance(title, &timedOut);
        if (result == 0 && withWindow)
            PlatWindowCreate(u"Tolhaven-Main", title, true);
        char report[2] = {(char)('0' + result), timedOut ? 't' : '-'};
        if (write(fds[1], report, 2) != 2)
            _exit(2);
        // Staying alive keeps the instance's lock and window in place; the child does not leave on
        // its own.
        pause();
        _exit(0);
    }
    // With the parent's write end closed, a child that dies early shows up as end of file, and
    // Report returns "" without waiting out its timeout.
    close(fds[1]);
    return {pid, fds[0]};
}

// The instance's report, or "" when none came (the wait only guards against a hang).
std::string Report(const Instance& instance, int timeoutMs = 30000) {
    pollfd p{instance.fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1)
        return "";
    char report[2];
    // A hangup also wakes poll, so the byte count decides whether a report really came.
    return read(instance.fd, report, 2) == 2 ? std::string(report, 2) : "";
}

// Polls with a zero timeout and reads nothing, so a later Report still gets the characters.
bool HasReported(const Instance& instance) {
    pollfd p{instance.fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

void Stop(Instance& instance) {
    // The guard matters: the default pid is -1, and kill with -1 would signal every process the
    // user may signal.
    if (instance.pid > 0) {
        kill(instance.pid, SIGKILL);
        // SIGKILL leaves the child no chance to release anything itself. Waiting for its end means
        // the system has closed its descriptors, and with them its file locks, before Stop
        // returns.
        waitpid(instance.pid, nullptr, 0);
    }
    if (instance.fd >= 0)
        close(instance.fd);
    // Back to the defaults, so a second Stop does nothing.
    instance = {};
}

struct FrontCount {
    uint32_t count = 0;
};
// Adds up how often the windows were brought forward; returning true keeps the enumeration going.
bool ReadFront(void* context, const PlatWindowInfo& info) {
    ((FrontCount*)context)->count += info.frontCount;
    return true;
}

// Probes the lock file from outside the mutex code. A file that cannot be opened counts as not
// held. The attempt does not block, and closing the descriptor drops the lock again if the probe
// obtained it.
bool LockIsHeld(const char* name) {
    char path[4096];
    EXPECT_TRUE(OsMutexGetPath(name, path, sizeof(path)));
    int fd = open(path, O_RDWR);
    if (fd < 0)
        return false;
    bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return held;
}

TEST(OsSingleInstance, SecondInstanceBringsTheFirstWindowForward) {
    Instance first = StartInstance(u"Veldrun", true);
    ASSERT_EQ(Report(first), "0-");
    // The window appears right after the check; wait for it (hang guard only).
    for (int i = 0; i < 3000; ++i) {
        bool any = false;
        // The callback sets the flag and returns false, which stops at the first window.
        PlatWindowEnum([](void* c, const PlatWindowInfo&) { return !(*(bool*)c = true); }, &any);
        if (any)
            break;
        usleep(10000);
    }
    Instance second = StartInstance(u"Veldrun", false);
    // The second instance finds the window and gives way with result 1, without the timeout mark.
    EXPECT_EQ(Report(second), "1-");
    FrontCount front;
    PlatWindowEnum(ReadFront, &front);
    EXPECT_EQ(front.count, 1u);
    Stop(second);
    Stop(first);
}

TEST(OsSingleInstance, SecondInstanceWaitsAndTakesOverWhenTheFirstEnds) {
    Instance first = StartInstance(u"Veldrun", false);
    ASSERT_EQ(Report(first), "0-");
    Instance second = StartInstance(u"Veldrun", false);
    // A wait this short can only show that the second has not answered yet; the takeover itself is
    // proved after the first is stopped.
    usleep(300000);
    EXPECT_FALSE(HasReported(second)); // still waiting: no window and the lock is held
    Stop(first);
    EXPECT_EQ(Report(second), "0-");
    EXPECT_TRUE(LockIsHeld("KT-Mutex-Window-Veldrun")); // the second owns it now
    Stop(second);
    EXPECT_FALSE(LockIsHeld("KT-Mutex-Window-Veldrun"));
}

uint32_t s_fakeNow;
uint32_t FakeNow() {
    return s_fakeNow;
}
// Sleeping only moves the fake time on, so a full minute of waiting passes at once.
void FakeSleep(uint32_t ms) {
    s_fakeNow += ms;
}

TEST(OsSingleInstance, GivesUpAfterItsBudgetWithTheTimeoutFlag) {
    // This holder keeps the lock but has no window, so the other instance has nothing to bring
    // forward and must wait.
    Instance first = StartInstance(u"Budget", false);
    ASSERT_EQ(Report(first), "0-");
    const OsInstanceClock clock{FakeNow, FakeSleep};
    // Only 4096 ticks remain before the 32-bit count wraps, so a budget of 60000 ends at 55904. A
    // plain comparison with a deadline would go wrong here.
    s_fakeNow = 0xFFFFF000u; // the budget holds across a wrap of the tick count
    pid_t pid = fork();
    if (pid == 0) {
        // Set only in the child, so the parent process keeps its own clock.
        OsSetInstanceClock(&clock);
        bool timedOut = false;
        int result = OsCheckSingleInstance(u"Budget", &timedOut);
        // Unsigned subtraction undoes the wrap: 55904 minus the start value gives 60000 again.
        // Equality also requires that the sleeps do not overshoot the budget.
        bool waitedBudget = (uint32_t)(s_fakeNow - 0xFFFFF000u) == 60000;
        _exit(result == 1 && timedOut && waitedBudget ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    Stop(first);
}

} // namespace

} // namespace OsAnsiTestLocal

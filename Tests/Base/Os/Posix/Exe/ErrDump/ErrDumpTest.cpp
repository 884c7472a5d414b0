// ErrDump tests: every report is made by a child process (a death test) and read
// back from "Tolhaven.log" and "Crash.dmp" by the parent; the appending and the
// check-only deadlock report, which let the program go on, run in process.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Os/Posix/Exe/ExeThread.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Os/Posix/OsSettings.h"
#include "Base/Rtl/Log.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ErrDumpTestLocal {

namespace {

// The parent writes this variable in ReportDir; the child inherits it and reads it in
// UseParentFolder and ReportDir.
const char* kDirVar = "QV_TEST_REPORT_DIR";

// The user-data folder is fixed for a process by its first reader, so a child
// (started afresh by the death test) is told through the environment where its
// reports go: a folder of the current test.
// A death-test child runs the test body again from its start; it keeps the
// parent's folder.
std::string ReportDir() {
    if (::testing::internal::InDeathTestChild() && getenv(kDirVar))
        return getenv(kDirVar);
    std::string dir = TestTempDir() + "/user";
    std::filesystem::create_directories(dir);
    // Replaces the value of the test before. It must be set before the child starts, which holds
    // for the tests that call Fresh first.
    setenv(kDirVar, dir.c_str(), 1);
    return dir;
}

// First step of every child: take the parent's folder as the user-data folder.
void UseParentFolder() {
    // If the variable is missing or the path does not convert into 260 characters, the user-data
    // folder is left as it was.
    const char* dir = getenv(kDirVar);
    char16_t path[260];
    if (dir && OsPathFromPosix(dir, path, 260))
        OsSetUserDataDir(path);
}

// The folder this process's own reports go to.
std::string ProcessDir() {
    // For the reports made in process: it asks for the folder really in use, which need not be the
    // one ReportDir hands to children.
    char16_t dir[260];
    OsGetUserDataDir(dir, 260);
    char posix[1024];
    EXPECT_TRUE(OsPathToPosix(dir, posix, sizeof(posix)));
    std::filesystem::create_directories(posix);
    return posix;
}

std::string LogPath() {
    return ReportDir() + "/Tolhaven.log";
}

// Run before each child, so that files found afterwards come from that child and not from an
// earlier one. It also sets the environment variable, through ReportDir. Removing a file that does
// not exist is no error.
void Fresh() {
    std::string dir = ReportDir();
    for (const char* name : {"/Tolhaven.log", "/Crash.dmp", "/atexit", "/noleak"})
        std::filesystem::remove(dir + name);
}

std::string ReadLog() {
    std::string text;
    TestReadFile(LogPath(), &text);
    return text;
}

// The search goes on one character after each hit, so overlapping hits count too: "aa" occurs
// twice in "aaa".
size_t Count(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// ---- child bodies ----------------------------------------------------------------------
struct WritesOnDestruction {
    // Together with AtExitMarker this detects a normal exit: static destructors and atexit
    // functions write the same file, and the tests require it to be absent after a report.
    ~WritesOnDestruction() { TestWriteFile(ReportDir() + "/atexit", "static"); }
};

void AtExitMarker() {
    TestWriteFile(ReportDir() + "/atexit", "atexit");
}

// Leaves a file only if leak reporting is already switched off when the hook runs, which is how
// the parent learns of it.
void NoLeakHook(const char*, const char*, unsigned) {
    if (MemGetNoLeakReport())
        TestWriteFile(ReportDir() + "/noleak", "1");
}

// The start-up table has run ErrStartup (the log queue); the fatal-signal handlers
// are installed here since a sanitizer build's start-up leaves them out.
void PrepareChild() {
    // The folder comes first: once something has read the user-data folder, it can no longer be
    // changed for this process.
    UseParentFolder();
    ErrInstallCrashHandlers();
    // A static inside a function is destroyed by exit() once this line has been reached, but not
    // by _exit() or a fatal signal.
    static WritesOnDestruction s_marker;
    atexit(AtExitMarker);
    ErrSetReportHook(NoLeakHook);
}

void FailAssertion() {
    // The same error is logged five times and the report must show it once, so this also exercises
    // the folding of repeated lines.
    PrepareChild();
    for (int i = 0; i < 5; ++i)
        LogMsgAnsi(LOG_ERROR, "Disk tray on fire");
    LogMsgAnsi(LOG_ERROR, "Second error");
    // volatile keeps the compiler from working out the condition in advance.
    volatile int answer = 41;
    ASSERT(answer == 42);
}

// Line numbers start at 0, so the last line is number 99999, the one the test looks for in the
// report.
constexpr unsigned kSessionLines = 100000;

void LogALongSession() {
    for (unsigned i = 0; i < kSessionLines; ++i)
        LogMsgAnsi(LOG_ERROR, "Line %u of a long session", i);
}

void FailAfterALongSession() {
    PrepareChild();
    LogALongSession();
    volatile int answer = 41;
    ASSERT(answer == 42);
}

// Called for each heap block with the source file it was allocated from, which may be null. Blocks
// from Log.cpp are counted into the size_t that context points to.
int CountLogBlocks(void* context, int, const char* file, size_t, const void*) {
    if (file && strstr(file, "Log.cpp"))
        ++*(size_t*)context;
    return 1;
}

void WriteAddressZero() {
    PrepareChild();
    // Assembly, because a null write in C++ is undefined and the compiler could drop it. Clearing
    // eax clears the whole of rax, so the store goes to address 0.
    __asm__ volatile("xorl %%eax, %%eax\n\tmovl $1, (%%rax)" ::: "rax", "memory");
}

void ReadAddressZero() {
    PrepareChild();
    __asm__ volatile("xorl %%eax, %%eax\n\tmovl (%%rax), %%eax" ::: "rax", "memory");
}

std::atomic<bool> s_keepGoing{true};

// Recurses until the stack is gone; the flag only hides that from the compiler.
__attribute__((noinline)) int Recurse(int depth) {
    // The volatile write makes every frame really occupy these 512 bytes, so the stack runs out
    // after fewer calls.
    volatile char pad[512];
    pad[0] = (char)depth;
    if (!s_keepGoing.load())
        return 0;
    // The addition after the call keeps this from being a tail call, which could be turned into a
    // loop that uses no stack.
    return Recurse(depth + 1) + pad[0];
}

void OverflowStack() {
    PrepareChild();
    Recurse(0);
}

unsigned RecurseOnWorker(ExeThreadRecord*) {
    return (unsigned)Recurse(0);
}

// The worker's stack overflows while the main thread waits for it.
void OverflowWorkerStack() {
    PrepareChild();
    // Waiting keeps the main thread inside the child while the worker overflows. If the wait came
    // back, exit code 9 would fail the test, which expects SIGSEGV.
    ExeThreadWaitClose(ExeThreadCreate(RecurseOnWorker, 0, u"Overflow"));
    _exit(9); // not reached
}

void BreakAndGoOn() {
    PrepareChild();
    // int3 raises SIGTRAP. Exit code 7 is reached only if execution carries on behind the
    // instruction.
    __asm__ volatile("int3");
    _exit(7);
}

} // namespace

// ---- assertions --------------------------------------------------------------------------

TEST(ErrDumpAssert, ReportHoldsEverySectionAndTheProcessEndsWithoutCleanUp) {
    Fresh();
    EXPECT_ASSERT_DEATH(FailAssertion(), "answer == 42");
    std::string log = ReadLog();
    // Each text is looked for from the start of the log, so order is checked only inside a single
    // entry, such as a heading with its first line.
    const char* expected[] = {
        "*--> Crash <--*\r\nAssertion: answer == 42\r\n",
        "ErrDumpTest.cpp(",
        "App: Qv.exe\r\nBaseAddr: ",
        "ProgramId: 1\r\n",
        "*--> System <--*\r\nName: ",
        "OSVersion: ",
        " (64 bit)\r\n",
        "Thread 0x",
        "rip=",
        "rsp=",
        "*--> Code <--*\r\n",
        "*--> Trace <--*\r\nPc:",
        "*--> Stack <--*\r\n",
        "*--> Error Logs <--*\r\n",
        "(2) Second error\r\n",
    };
    for (const char* text : expected)
        EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log.substr(0, 4000);
    EXPECT_EQ(Count(log, "Disk tray on fire"), 1u);
    // No marker file means that neither static destructors nor atexit functions ran, while the
    // hook's file shows that the report itself was completed.
    EXPECT_FALSE(TestFileExists(ReportDir() + "/atexit"));
    EXPECT_TRUE(TestFileExists(ReportDir() + "/noleak"));
    EXPECT_TRUE(TestFileExists(ReportDir() + "/Crash.dmp"));
}

// The start-up's report queue is never read, yet a long session's lines do not pile
// up behind it: the log's live records stay within its tail, and the report still
// carries the last lines, saying that earlier ones were dropped.
TEST(ErrDumpAssert, ALongSessionKeepsABoundedTailAndTheReportShowsItsEnd) {
    // The seam is set before the first line is logged and taken away once the blocks have been
    // walked, so the child's run further down is not affected by it.
    static const ExeHeapTestSeam seam = {true, false, nullptr};
    ExeHeapSetTestSeam(&seam);
    LogALongSession();
    size_t logBlocks = 0;
    MemWalkBlocks(CountLogBlocks, &logBlocks);
    ExeHeapSetTestSeam(nullptr);
    // The bound is checked twice, by the heap's own count of blocks from Log.cpp and by what the
    // log says it holds, in lines and in bytes.
    EXPECT_LE(logBlocks, (size_t)LOG_TAIL_MESSAGES);
    uint32_t held = 0;
    uint64_t bytes = 0;
    LogGetHeld(&held, &bytes);
    EXPECT_LE(held, LOG_TAIL_MESSAGES);
    EXPECT_LE(bytes, LOG_TAIL_BYTES);

    Fresh();
    EXPECT_ASSERT_DEATH(FailAfterALongSession(), "answer == 42");
    std::string log = ReadLog();
    const size_t logs = log.find("*--> Error Logs <--*\r\n");
    ASSERT_NE(logs, std::string::npos) << log.substr(0, 4000);
    // Both searches start at the section's heading, and the notice about dropped lines has to
    // stand ahead of the last line.
    const size_t dropped = log.find(" earlier lines were dropped)\r\n", logs);
    const size_t last = log.find("(2) Line 99999 of a long session\r\n", logs);
    EXPECT_NE(dropped, std::string::npos);
    EXPECT_NE(last, std::string::npos);
    EXPECT_LT(dropped, last);
    EXPECT_EQ(log.find("(2) Line 0 of a long session\r\n"), std::string::npos);
}

// With no path given, the report falls back to ErrDump.cpp but keeps the caller's line number, 77.
TEST(ErrDumpAssert, NullSourcePathNamesTheReportersOwnFile) {
    Fresh();
    EXPECT_EXIT(
        {
            UseParentFolder();
            ErrAssertFailed("no path", nullptr, 77);
        },
        ::testing::ExitedWithCode(1), "Assertion: no path");
    EXPECT_NE(ReadLog().find("ErrDump.cpp(77)\r\n"), std::string::npos) << ReadLog();
}

TEST(ErrDumpAssert, AddedSectionsAppearInLaterReportsAndTheLastOneIsCutAtTheEnd) {
    Fresh();
    // As long as the whole report area, so with anything in front of it this section cannot fit
    // and has to be cut.
    std::string big(ERR_TEXT_CHARS, 'z');
    EXPECT_EXIT(
        {
            UseParentFolder();
            ErrAddReportSection("Game Context", "zone 7\nplayer 3");
            ErrAddReportSection("Huge", big.c_str());
            ErrAssertFailed("sections", __FILE__, 1);
        },
        ::testing::ExitedWithCode(1), "Assertion: sections");
    std::string log = ReadLog();
    // Sections appear in the order they were added, and the bare line feed inside "zone 7\nplayer
    // 3" is kept, unlike in text that goes through ErrReportPrintf.
    EXPECT_NE(log.find("*--> Game Context <--*\r\nzone 7\nplayer 3\r\n*--> Huge <--*\r\nzzz"), std::string::npos);
    // The log has exactly the area's size and ends in 'z', so the cut section filled it and
    // nothing was written behind it.
    EXPECT_EQ(log.size(), (size_t)ERR_TEXT_CHARS);
    EXPECT_EQ(log.back(), 'z');
}

// ---- start-up ------------------------------------------------------------------------

namespace {
// Exit codes of the child below: start-up had installed the fatal-signal handler
// (explicit installation changed nothing) or not.
constexpr int kHadHandlers = 10;
// Both codes differ from 1, which the child uses when the SIGTRAP handler has changed.
constexpr int kHadNone = 20;
// Passing null as the new action only reads the current one. SA_SIGINFO tells which of the two
// handler members is the valid one.
void* HandlerOf(int signal) {
    struct sigaction action = {};
    sigaction(signal, nullptr, &action);
    return (action.sa_flags & SA_SIGINFO) ? (void*)action.sa_sigaction : (void*)action.sa_handler;
}
// Both handlers are read before the explicit installation replaces them. If SIGSEGV's is the same
// afterwards, start-up had already installed it.
void CompareStartupWithExplicitHandlers() {
    void* segv = HandlerOf(SIGSEGV);
    void* trap = HandlerOf(SIGTRAP);
    ErrInstallCrashHandlers();
    // The stray-breakpoint handler is there in every build.
    if (HandlerOf(SIGTRAP) != trap)
        _exit(1);
    _exit(HandlerOf(SIGSEGV) == segv ? kHadHandlers : kHadNone);
}
} // namespace

TEST(ErrDumpStartup, FatalSignalsStayWithTheSanitizerInSanitizerBuilds) {
    // Only a sanitizer build (known at compile time) leaves the fatal signals alone.
    EXPECT_EXIT(CompareStartupWithExplicitHandlers(),
                ::testing::ExitedWithCode(ErrStartupInstallsCrashHandlers() ? kHadHandlers : kHadNone), "");
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_FALSE(ErrStartupInstallsCrashHandlers());
#endif
}

TEST(ErrDumpStartup, ErrorsLoggedBeforeAnyReportAppearInIt) {
    // The child does not create a log queue itself: the start-up's queue keeps them.
    Fresh();
    EXPECT_EXIT(
        {
            UseParentFolder();
            LogMsgAnsi(LOG_ERROR, "Logged long before");
            ErrAssertFailed("later", __FILE__, 3);
        },
        ::testing::ExitedWithCode(1), "Assertion: later");
    EXPECT_NE(ReadLog().find("(2) Logged long before\r\n"), std::string::npos) << ReadLog().substr(0, 3000);
}

// ---- appending -------------------------------------------------------------------------

TEST(ErrDumpPrintf, BareLineFeedBecomesASpaceAndTheAreaIsNeverOverrun) {
    // On the heap because the text area is large: it takes more than the seven 100000-character
    // chunks written below could fill.
    auto report = std::make_unique<ErrReport>();
    report->length = 0;
    ErrReportPrintf(report.get(), "one\ntwo\r\nthree\n");
    // A line feed survives only behind a carriage return; the two bare ones each turn into a
    // space, the one at the end included.
    EXPECT_STREQ(report->text, "one two\r\nthree ");

    std::string chunk(100000, 'a');
    // Eight appends of 100001 characters ask for 800008 in all. The length must stop at exactly
    // ERR_TEXT_CHARS.
    for (int i = 0; i < 8; ++i)
        ErrReportPrintf(report.get(), "%s\n", chunk.c_str());
    EXPECT_EQ(report->length, ERR_TEXT_CHARS);
    // The text is as long as the limit and still ends in a zero, so the terminator lies one place
    // beyond the ERR_TEXT_CHARS characters.
    EXPECT_EQ(strlen(report->text), (size_t)ERR_TEXT_CHARS);
    ErrReportPrintf(report.get(), "more");
    EXPECT_EQ(report->length, ERR_TEXT_CHARS);
}

// ---- crashes ---------------------------------------------------------------------------

TEST(ErrDumpCrash, AccessViolationNamesTheAddressAndTheKindOfAccess) {
    struct Case {
        void (*body)();
        const char* line;
    };
    const Case cases[] = {
        {WriteAddressZero, "Memory at address 00000000 could not be written\r\n"},
        {ReadAddressZero, "Memory at address 00000000 could not be read\r\n"},
    };
    for (const Case& c : cases) {
        Fresh();
        // After the report the process still dies of the signal itself, not with an exit code, so
        // whoever started it sees the crash.
        EXPECT_EXIT(c.body(), ::testing::KilledBySignal(SIGSEGV), "");
        std::string log = ReadLog();
        // The report uses the Windows status codes: c0000005 is an access violation, and c00000fd
        // in the tests below is a stack overflow.
        EXPECT_NE(log.find("Exception: c0000005 \r\n"), std::string::npos) << log.substr(0, 2000);
        EXPECT_NE(log.find(c.line), std::string::npos) << c.line;
        EXPECT_NE(log.find("*--> Trace <--*\r\nPc:"), std::string::npos);
        EXPECT_FALSE(TestFileExists(ReportDir() + "/atexit"));
        EXPECT_TRUE(TestFileExists(ReportDir() + "/noleak"));
    }
}

// With the thread's stack used up, a handler could not run on it at all; a report in the log shows
// that another stack was there.
TEST(ErrDumpCrash, StackOverflowIsReportedFromTheAlternateStack) {
    Fresh();
    EXPECT_EXIT(OverflowStack(), ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_NE(ReadLog().find("Exception: c00000fd \r\n"), std::string::npos) << ReadLog().substr(0, 2000);
}

TEST(ErrDumpCrash, StackOverflowOnAWorkerThreadIsReportedFromItsAlternateStack) {
    Fresh();
    // AddressSanitizer gives every thread an alternate stack of its own; the child
    // goes without, so only the stack ExeThread gives its threads can carry the report.
    const char* previous = getenv("ASAN_OPTIONS");
    // Copied, because the pointer from getenv may no longer be valid once setenv has changed the
    // variable.
    std::string saved = previous ? previous : "";
    // The option is appended behind a colon so that existing ones stay: "a=1" becomes
    // "a=1:use_sigaltstack=0". It has to be in place before the child starts, as the sanitizer
    // reads it at start-up.
    setenv("ASAN_OPTIONS", (saved.empty() ? std::string() : saved + ":").append("use_sigaltstack=0").c_str(), 1);
    EXPECT_EXIT(OverflowWorkerStack(), ::testing::KilledBySignal(SIGSEGV), "");
    // A variable that was not set before is removed again, not left behind as an empty one.
    if (previous)
        setenv("ASAN_OPTIONS", saved.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
    std::string log = ReadLog();
    EXPECT_NE(log.find("Exception: c00000fd \r\n"), std::string::npos) << log.substr(0, 2000);
    EXPECT_NE(log.find("*--> Stack <--*\r\n"), std::string::npos);
    EXPECT_TRUE(TestFileExists(ReportDir() + "/Crash.dmp"));
}

TEST(ErrDumpCrash, BreakpointIsSteppedOverWithoutAReport) {
    Fresh();
    EXPECT_EXIT(BreakAndGoOn(), ::testing::ExitedWithCode(7), "");
    // This relies on Fresh having removed the log, since one left from an earlier test would look
    // like a report.
    EXPECT_FALSE(TestFileExists(LogPath()));
}

TEST(ErrDumpCrash, CrashDumpCarriesRegistersStackAndMemoryMap) {
    Fresh();
    EXPECT_EXIT(WriteAddressZero(), ::testing::KilledBySignal(SIGSEGV), "");
    std::string bytes;
    ASSERT_TRUE(TestReadFile(ReportDir() + "/Crash.dmp", &bytes));
    ErrDumpInfo info;
    ASSERT_TRUE(ErrDumpParse((const uint8_t*)bytes.data(), bytes.size(), &info));
    EXPECT_EQ(info.signal, (uint32_t)SIGSEGV);
    EXPECT_EQ(info.code, 0xC0000005u);
    EXPECT_EQ(info.faultAddress, 0u);
    EXPECT_NE(info.registers[16], 0u);               // rip
    // The saved stack begins at the stack pointer, so the dump's stack address must equal the
    // saved rsp.
    EXPECT_EQ(info.stackAddress, info.registers[7]); // rsp
    EXPECT_GT(info.stackBytes, 0u);
    // Built with an explicit length, so the check does not need the map text to end in a zero.
    // Linux marks the main thread's stack in it as "[stack]".
    EXPECT_NE(std::string(info.maps, info.mapsBytes).find("[stack]"), std::string::npos);
}

TEST(ErrDumpCrash, DumpReaderRefusesDamagedFiles) {
    Fresh();
    EXPECT_EXIT(WriteAddressZero(), ::testing::KilledBySignal(SIGSEGV), "");
    std::string good;
    ASSERT_TRUE(TestReadFile(ReportDir() + "/Crash.dmp", &good));
    ErrDumpInfo info;
    // Nothing at all, a few bytes, the header alone, half the file, and the file short of its last
    // byte.
    const size_t cuts[] = {0, 7, ERR_DUMP_HEADER_BYTES, good.size() / 2, good.size() - 1};
    for (size_t cut : cuts)
        EXPECT_FALSE(ErrDumpParse((const uint8_t*)good.data(), cut, &info)) << cut;
    // One byte too many is refused as well, so the lengths inside the dump have to account for the
    // whole file.
    std::string longer = good + "x";
    EXPECT_FALSE(ErrDumpParse((const uint8_t*)longer.data(), longer.size(), &info));
    std::string badMagic = good;
    badMagic[0] = 'X';
    EXPECT_FALSE(ErrDumpParse((const uint8_t*)badMagic.data(), badMagic.size(), &info));
    std::string hugeStack = good;
    // The stack's length comes after the header, the 8-byte registers and the 8-byte stack
    // address. Setting its fourth byte to 0x7F makes it at least 0x7F000000 in little-endian
    // order, far more than the file holds.
    size_t stackLength = ERR_DUMP_HEADER_BYTES + 8 * ERR_DUMP_REGS + 8;
    hugeStack[stackLength + 3] = (char)0x7F;
    EXPECT_FALSE(ErrDumpParse((const uint8_t*)hugeStack.data(), hugeStack.size(), &info));
}

// ---- deadlocks -------------------------------------------------------------------------

namespace {
// A live thread to report on. The constructor returns only once the thread has stored its id, so
// tid can be read straight away; 0 serves as "not yet", as no thread has that id.
struct Worker {
    std::atomic<uint32_t> tid{0};
    std::atomic<bool> stop{false};
    std::thread thread;
    Worker() {
        thread = std::thread([this] {
            tid.store((uint32_t)syscall(SYS_gettid));
            while (!stop.load())
                usleep(1000);
        });
        while (!tid.load())
            usleep(1000);
    }
    ~Worker() {
        // The flag goes up before the join, because the thread's loop ends on nothing else.
        stop.store(true);
        thread.join();
    }
};

// Stands in for the program's thread list, with record 0 named "Busy" and record 1 "Hung". The
// records hold the ids of real threads, so their registers can be read.
struct FakeThreads {
    ExeThreadRecord records[2] = {};
    TList<ExeThreadRecord> list{LIST_OFFSET(ExeThreadRecord, link)};
    FakeThreads(uint32_t a, uint32_t b) {
        const char16_t* names[] = {u"Busy", u"Hung"};
        uint32_t ids[] = {a, b};
        for (int i = 0; i < 2; ++i) {
            // Copies no terminator; the records start out zeroed, so the name ends where the copy
            // does.
            std::char_traits<char16_t>::copy(records[i].name, names[i], std::char_traits<char16_t>::length(names[i]));
            records[i].systemId = ids[i];
            list.LinkBefore(&records[i]);
        }
    }
    // The records are members too, so they are unlinked before they and the list are destroyed.
    ~FakeThreads() { list.UnlinkAll(); }
};

void ReportHungThread() {
    PrepareChild();
    Worker busy;
    Worker hung;
    FakeThreads threads(busy.tid.load(), hung.tid.load());
    // Naming record 1 as the hung one makes this the report that ends the process; the check test
    // passes null and gets control back.
    ErrReportDeadlock(&threads.list, &threads.records[1]);
}
} // namespace

TEST(ErrDumpDeadlock, CheckReportListsEveryThreadWithRegistersAndGoesOn) {
    // This report is made by the test process itself, so its log is looked for in that process's
    // own folder.
    std::string logPath = ProcessDir() + "/Tolhaven.log";
    std::filesystem::remove(logPath);
    Worker busy;
    Worker other;
    FakeThreads threads(busy.tid.load(), other.tid.load());
    ErrReportDeadlock(&threads.list, nullptr);
    std::string log;
    ASSERT_TRUE(TestReadFile(logPath, &log));
    EXPECT_NE(log.find("*--> Crash <--*\r\nCheck Deadlock\r\n"), std::string::npos) << log.substr(0, 2000);
    for (const char* name : {"BusyThread 0x", "HungThread 0x"}) {
        size_t at = log.find(name);
        ASSERT_NE(at, std::string::npos) << name;
        size_t rip = log.find("rip=", at);
        ASSERT_NE(rip, std::string::npos);
        // Sixteen hex digits follow "rip="; all zeros would mean that the thread was listed
        // without its registers having been read.
        EXPECT_NE(log.substr(rip + 4, 16), std::string(16, '0')) << name;
    }
    EXPECT_EQ(log.find("THIS ONE IS DEADLOCKED"), std::string::npos);
}

TEST(ErrDumpDeadlock, HungThreadEndsTheProcessWithCodeOne) {
    Fresh();
    EXPECT_EXIT(ReportHungThread(), ::testing::ExitedWithCode(1), "");
    std::string log = ReadLog();
    EXPECT_NE(log.find("*--> Crash <--*\r\nDeadlock\r\n"), std::string::npos) << log.substr(0, 2000);
    size_t mark = log.find("*--> THIS ONE IS DEADLOCKED <--*\r\n*--> HungThread 0x");
    EXPECT_NE(mark, std::string::npos);
    // If the busy thread were missing, find would return npos, the largest size_t, and the
    // comparison would fail as well.
    EXPECT_LT(log.find("BusyThread 0x"), mark);
    EXPECT_TRUE(TestFileExists(ReportDir() + "/noleak"));
    EXPECT_FALSE(TestFileExists(ReportDir() + "/atexit"));
}

} // namespace ErrDumpTestLocal

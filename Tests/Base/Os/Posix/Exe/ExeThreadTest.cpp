// Named threads and the deadlock watchdog: records linked before the body runs,
// names cut to 15 characters, the shutdown check, the key chord and SIGUSR1.
#include "Base/Os/Posix/Exe/ExeThread.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/Exe/ExeTimer.h"
#include "Base/Os/Posix/Exe/Io/W9x.h"
#include "Base/Os/Posix/OsEvent.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Os/Posix/OsSettings.h"
#include "Base/Rtl/Log.h"
#include "Tests/Base/Os/Posix/Exe/ExeTestWait.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ExeThreadTestLocal {

namespace {

std::string Narrow(const char16_t* text) {
    std::string s;
    for (; *text; ++text)
        s += (char)*text;
    return s;
}

std::mutex s_mutex;
std::vector<std::string> s_logLines;
std::vector<std::vector<std::string>> s_reports; // names listed per report

void LogSink(int, const char16_t* text) {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_logLines.push_back(Narrow(text));
}

void RecordReport(const TList<ExeThreadRecord>* threads, const ExeThreadRecord* deadlocked) {
    std::vector<std::string> names;
    for (ExeThreadRecord* r = threads->Head(); r; r = threads->Next(r))
        names.push_back(Narrow(r->name));
    std::lock_guard<std::mutex> lock(s_mutex);
    s_reports.push_back(names);
}

size_t ReportCount() {
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_reports.size();
}

bool LogHas(const char* needle) {
    std::lock_guard<std::mutex> lock(s_mutex);
    for (const std::string& line : s_logLines)
        if (line.find(needle) != std::string::npos)
            return true;
    return false;
}

// Every test starts with no other named thread alive (workers, the timer thread and
// the lookup thread of earlier tests are stopped) and short durations.
class ExeThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ExeThreadSetNormalPriorityOnly(true);
        W9xThreadShutdown(OS_INFINITE);
        ExeTimerShutdown(OS_INFINITE);
        ExeAddrShutdown(OS_INFINITE); // the lookup thread of the address tests
        ExeThreadSettings settings = {OS_INFINITE, 200};
        ExeThreadSetSettings(&settings);
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            s_logLines.clear();
            s_reports.clear();
        }
        ExeDeadlockSetReportProc(RecordReport);
        ASSERT_TRUE(LogAddSink(LogSink));
    }
    void TearDown() override {
        ExeDeadlockShutdown(OS_INFINITE);
        ExeDeadlockSetFlags(0, 0xFFFFFFFF);
        LogRemoveSink(LogSink);
        ExeDeadlockSetReportProc(nullptr);
        ExeDeadlockSetKeyStateProc(nullptr);
        ExeThreadSetSettings(nullptr);
    }
};

std::vector<std::string> ListedNames() {
    std::vector<std::string> names;
    ExeThreadForEach([](void* context,
                        const ExeThreadRecord* r) { ((std::vector<std::string>*)context)->push_back(Narrow(r->name)); },
                     &names);
    return names;
}

unsigned ReturnAtOnce(ExeThreadRecord* thread) {
    return (unsigned)thread->arg;
}

// A thread that runs until its event is set.
unsigned WaitForEvent(ExeThreadRecord* thread) {
    OsEventWait((OsEvent*)thread->arg, OS_INFINITE);
    return 0;
}

} // namespace

TEST_F(ExeThreadTest, BodyThatReturnsAtOnceIsStillUnlinked) {
    int32_t running = ExeIoGetPerfCounter(IOPERF_THREADS_RUNNING);
    int32_t started = ExeIoGetPerfCounter(IOPERF_THREADS_STARTED);
    std::vector<HExeThread> threads;
    for (unsigned i = 0; i < 32; ++i)
        threads.push_back(ExeThreadCreate(ReturnAtOnce, i, u"Quick"));
    for (HExeThread t : threads)
        ExeThreadWaitClose(t);
    EXPECT_TRUE(TestWaitFor([&] { return ExeIoGetPerfCounter(IOPERF_THREADS_RUNNING) == running; }));
    EXPECT_TRUE(ListedNames().empty());
    EXPECT_EQ(ExeIoGetPerfCounter(IOPERF_THREADS_STARTED), started + 32);
}

TEST_F(ExeThreadTest, ListedThreadCarriesItsSystemIdFromTheStart) {
    // A report may walk the list the moment a thread is created; it must be able to
    // signal every thread it finds there.
    OsEvent* stop = OsEventCreate(true, false);
    std::vector<HExeThread> threads;
    for (unsigned i = 0; i < 16; ++i) {
        threads.push_back(ExeThreadCreate(WaitForEvent, (uintptr_t)stop, u"Fresh"));
        std::vector<uint32_t> ids;
        ExeThreadForEach(
            [](void* context, const ExeThreadRecord* r) { ((std::vector<uint32_t>*)context)->push_back(r->systemId); },
            &ids);
        ASSERT_EQ(ids.size(), (size_t)i + 1);
        for (uint32_t id : ids) {
            ASSERT_NE(id, 0u) << "thread " << i;
            EXPECT_EQ(access(("/proc/self/task/" + std::to_string(id)).c_str(), F_OK), 0) << id;
        }
    }
    OsEventSet(stop);
    for (HExeThread t : threads)
        ExeThreadWaitClose(t);
    OsEventClose(stop);
}

// Above normal is a stronger nice value of that one thread, given only when the
// process may raise it; while normal-only is set every thread stays normal.
TEST_F(ExeThreadTest, AboveNormalRaisesOnlyThatThreadAndNotUnderNormalOnly) {
    OsEvent* stop = OsEventCreate(true, false);
    HExeThread kept = ExeThreadCreate(WaitForEvent, (uintptr_t)stop, u"Kept");
    HExeThread raised = ExeThreadCreate(WaitForEvent, (uintptr_t)stop, u"Raised");
    std::vector<uint32_t> ids;
    ExeThreadForEach(
        [](void* context, const ExeThreadRecord* r) { ((std::vector<uint32_t>*)context)->push_back(r->systemId); },
        &ids);
    ASSERT_EQ(ids.size(), 2u);
    ExeThreadSetAboveNormalPriority(raised);
    EXPECT_EQ(getpriority(PRIO_PROCESS, ids[1]), 0) << "normal-only keeps it normal";
    ExeThreadSetNormalPriorityOnly(false);
    ExeThreadSetAboveNormalPriority(raised);
    ExeThreadSetNormalPriorityOnly(true);
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, ids[1]);
    // Without the right to raise it, the request changes nothing.
    EXPECT_TRUE(nice == EXE_THREAD_ABOVE_NORMAL_NICE || nice == 0) << nice;
    if (geteuid() == 0) {
        EXPECT_EQ(nice, EXE_THREAD_ABOVE_NORMAL_NICE) << "tests run as root";
    }
    EXPECT_EQ(getpriority(PRIO_PROCESS, ids[0]), 0) << "the other thread is untouched";
    OsEventSet(stop);
    ExeThreadWaitClose(kept);
    ExeThreadWaitClose(raised);
    OsEventClose(stop);
}

namespace {
struct AltStackSeen {
    bool enabled;
    size_t bytes;
};
unsigned NoteAltStack(ExeThreadRecord* thread) {
    stack_t current = {};
    AltStackSeen* seen = (AltStackSeen*)thread->arg;
    if (sigaltstack(nullptr, &current) == 0) {
        seen->enabled = !(current.ss_flags & SS_DISABLE);
        seen->bytes = current.ss_size;
    }
    return 0;
}
} // namespace

TEST_F(ExeThreadTest, ThreadBodyRunsWithAnAlternateSignalStack) {
    // Without one a stack overflow on the thread could not be reported (the crash
    // test with a child lives with the reports).
    AltStackSeen seen = {false, 0};
    ExeThreadWaitClose(ExeThreadCreate(NoteAltStack, (uintptr_t)&seen, u"AltStack"));
    EXPECT_TRUE(seen.enabled);
    EXPECT_GE(seen.bytes, (size_t)64 * 1024);
}

TEST_F(ExeThreadTest, LongNameIsCutToFifteenCharacters) {
    OsEvent* stop = OsEventCreate(true, false);
    HExeThread thread = ExeThreadCreate(WaitForEvent, (uintptr_t)stop, u"ABCDEFGHIJKLMNOPQRST");
    std::vector<std::string> names = ListedNames();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], "ABCDEFGHIJKLMNO");
    // The system's name of the thread carries the same 15 characters.
    std::string systemName;
    auto readComm = [&] {
        ExeThreadForEach(
            [](void* context, const ExeThreadRecord* r) {
                char path[64], text[32] = {};
                snprintf(path, sizeof(path), "/proc/self/task/%u/comm", r->systemId);
                if (FILE* f = fopen(path, "r")) {
                    if (fgets(text, sizeof(text), f))
                        *(std::string*)context = text;
                    fclose(f);
                }
            },
            &systemName);
        return !systemName.empty();
    };
    EXPECT_TRUE(TestWaitFor(readComm));
    EXPECT_EQ(systemName, "ABCDEFGHIJKLMNO\n");
    OsEventSet(stop);
    ExeThreadWaitClose(thread);
    OsEventClose(stop);
}

TEST_F(ExeThreadTest, CleanExitWritesNoDeadlockLine) {
    OsEvent* stop = OsEventCreate(true, false);
    HExeThread thread = ExeThreadCreate(WaitForEvent, (uintptr_t)stop, u"Finisher");
    OsEventSet(stop);
    ExeThreadWaitClose(thread);
    OsEventClose(stop);
    ExeDeadlockShutdown(OS_INFINITE);
    EXPECT_FALSE(LogHas("Deadlock on shutdown"));
    EXPECT_EQ(ReportCount(), 0u);
}

TEST_F(ExeThreadTest, ThreadAlivePastTheGracePeriodIsReported) {
    OsEvent* stop = OsEventCreate(true, false);
    HExeThread thread = ExeThreadCreate(WaitForEvent, (uintptr_t)stop, u"Stuck");
    ExeDeadlockShutdown(OS_INFINITE); // grace shortened to 200 ms
    EXPECT_TRUE(LogHas("Deadlock on shutdown"));
    ASSERT_EQ(ReportCount(), 1u);
    EXPECT_EQ(s_reports[0], std::vector<std::string>{"Stuck"});
    OsEventSet(stop);
    ExeThreadWaitClose(thread);
    OsEventClose(stop);
}

namespace {
std::atomic<bool> s_chordHeld{false};
std::atomic<int> s_passes{0};
bool TestKeys(uint32_t key) {
    if (key == 'D')
        s_passes.fetch_add(1); // the first key of the chord: one look per pass
    return s_chordHeld.load();
}
} // namespace

TEST_F(ExeThreadTest, HeldChordGivesOneReportPerPass) {
    s_passes.store(0);
    s_chordHeld.store(false);
    ExeDeadlockSetKeyStateProc(TestKeys);
    ExeDeadlockSetFlags(EXE_DEADLOCK_FLAG_KEYS, 0);

    ExeDeadlockWake();
    ASSERT_TRUE(TestWaitFor([] { return s_passes.load() == 1; }));
    s_chordHeld.store(true);
    for (int pass = 2; pass <= 4; ++pass) {
        ExeDeadlockWake();
        ASSERT_TRUE(TestWaitFor([&] { return ReportCount() == (size_t)(pass - 1); }));
        ASSERT_TRUE(TestWaitFor([&] { return s_passes.load() == pass; }));
    }
    EXPECT_EQ(ReportCount(), 3u); // none for the pass without the chord, one per pass with it
}

TEST_F(ExeThreadTest, ChordIsIgnoredWhileItsFlagIsClear) {
    s_chordHeld.store(true);
    ExeDeadlockSetKeyStateProc(TestKeys);
    ExeDeadlockSetFlags(EXE_DEADLOCK_FLAG_KEYS, EXE_DEADLOCK_FLAG_KEYS); // started, chord off
    EXPECT_EQ(ExeDeadlockGetFlags() & EXE_DEADLOCK_FLAG_KEYS, 0u);
    ExeDeadlockWake(); // a pass with the chord held but disabled: no report
    raise(SIGUSR1);    // a requested check reports all the same
    ASSERT_TRUE(TestWaitFor([] { return ReportCount() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // room for a wrong second report
    EXPECT_EQ(ReportCount(), 1u);
}

TEST_F(ExeThreadTest, ReportTimeIsNoted) {
    ExeThreadNoteReportTime();
    EXPECT_LE((int32_t)(ExeTimeGetMs() - ExeThreadGetReportTime()), 1000);
}

// ---- SIGUSR1 from outside ------------------------------------------------------------------

namespace {
const char* kChildDirVar = "QV_TEST_DEADLOCK_DIR";
} // namespace

// Run only as the child of the test below: keeps a named thread and the watchdog
// alive until told to stop, with its user-data folder (where reports go) in the
// parent's folder.
TEST(ExeThreadChild, DISABLED_WaitsForStop) {
    const char* dir = getenv(kChildDirVar);
    ASSERT_NE(dir, nullptr);
    ExeThreadSetNormalPriorityOnly(true);
    ExeThreadSettings settings = {OS_INFINITE, 10000};
    ExeThreadSetSettings(&settings);
    char16_t userData[260];
    ASSERT_TRUE(OsPathFromPosix(dir, userData, 260));
    OsSetUserDataDir(userData);
    // The parent reads the log only once the report is complete: it learns so from
    // this marker, written after the report was appended.
    ErrSetReportHook([](const char* kind, const char*, unsigned) {
        if (!strcmp(kind, "Check Deadlock"))
            TestWriteFile(std::string(getenv(kChildDirVar)) + "/reported", "1");
    });
    OsEvent* stop = OsEventCreate(true, false);
    HExeThread thread = ExeThreadCreate(WaitForEvent, (uintptr_t)stop, u"ChildNamed");
    ExeDeadlockSetFlags(EXE_DEADLOCK_FLAG_KEYS, 0);
    ASSERT_TRUE(TestWriteFile(std::string(dir) + "/ready", "1"));
    ASSERT_TRUE(TestWaitFor([&] { return TestFileExists(std::string(dir) + "/stop"); }, 60000));
    OsEventSet(stop);
    ExeThreadWaitClose(thread);
    OsEventClose(stop);
    ExeDeadlockShutdown(OS_INFINITE);
}

TEST(ExeThreadSignal, Usr1WritesCheckDeadlockReportAndTheProcessGoesOn) {
    std::string dir = TestTempDir();
    std::string env = std::string(kChildDirVar) + "=" + dir;
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e)
        if (strncmp(*e, kChildDirVar, strlen(kChildDirVar)) != 0)
            envStrings.push_back(*e);
    envStrings.push_back(env);
    std::vector<char*> envp;
    for (std::string& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=ExeThreadChild.DISABLED_WaitsForStop";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char self[] = "/proc/self/exe";
    char* argv[] = {self, filter.data(), disabled.data(), nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);

    bool ready = TestWaitFor([&] { return TestFileExists(dir + "/ready"); }, 60000);
    std::string log;
    bool reported = false;
    if (ready) {
        kill(pid, SIGUSR1);
        reported = TestWaitFor([&] { return TestFileExists(dir + "/reported"); }, 60000);
        TestReadFile(dir + "/Tolhaven.log", &log);
    }
    int status = 0;
    bool stillRunning = waitpid(pid, &status, WNOHANG) == 0;
    TestWriteFile(dir + "/stop", "1");
    if (!stillRunning || !ready)
        kill(pid, SIGKILL);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);

    EXPECT_TRUE(ready);
    EXPECT_TRUE(reported) << log;
    EXPECT_NE(log.find("*--> Crash <--*\r\nCheck Deadlock\r\n"), std::string::npos) << log;
    size_t named = log.find("*--> ChildNamedThread 0x");
    EXPECT_NE(named, std::string::npos) << log;
    EXPECT_NE(log.find("rip=", named), std::string::npos) << log;
    EXPECT_TRUE(stillRunning);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace ExeThreadTestLocal

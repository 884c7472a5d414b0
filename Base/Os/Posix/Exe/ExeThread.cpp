// ExeThread: named threads on pthreads, the thread list and the deadlock watchdog.
//
// A thread is created while the creator holds the list lock. The new thread first
// stores its system id and tells the creator so (a report must never list a live
// thread it cannot signal), then passes the list lock (its gate): it cannot run its
// body before its record, with its handle and id, is linked. At its end the thread
// unlinks and frees its own record under the same lock, so a report that holds the
// lock sees only complete records of live threads.
//
// Every thread gets an alternate signal stack for its whole body, so a stack
// overflow on any of them still reaches the crash report.
//
// The watchdog waits on a semaphore rather than an event because SIGUSR1's handler
// must wake it, and sem_post is the one wake-up that is safe inside a handler.
#include "Base/Os/Posix/Exe/ExeThread.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/OsEvent.h"
#include "Base/Os/Posix/OsLock.h"
#include "Base/Rtl/Log.h"
#include "Platform/Window/PlatWindow.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

struct ExeThreadObj {
    pthread_t thread;
    uint32_t systemId;
    bool joined;
};

namespace {
// What a starting thread gets from its creator besides its record.
struct StartParam {
    ExeThreadRecord* record;
    sem_t idStored; // posted once record->systemId is set
};
} // namespace

namespace {

CritSect s_listLock = {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};
alignas(TList<ExeThreadRecord>) unsigned char s_listStorage[sizeof(TList<ExeThreadRecord>)];

// Never destroyed: threads may still end while the process's destructors run.
TList<ExeThreadRecord>* Threads() {
    static TList<ExeThreadRecord>* list =
        new (s_listStorage) TList<ExeThreadRecord>(LIST_OFFSET(ExeThreadRecord, link));
    return list;
}

std::atomic<bool> s_normalOnly{false};

constexpr ExeThreadSettings kDefaultSettings = {5000, 10000};
std::atomic<uint32_t> s_watchdogPeriodMs{kDefaultSettings.watchdogPeriodMs};
std::atomic<uint32_t> s_shutdownGraceMs{kDefaultSettings.shutdownGraceMs};

std::atomic<uint32_t> s_flags{0};
std::atomic<uint32_t> s_lastReportTime{0};

// Watchdog.
std::atomic<bool> s_watchdogStarted{false};
std::atomic<bool> s_watchdogStop{false};
std::atomic<bool> s_checkRequested{false};
bool s_watchdogRunning; // its thread exists (guarded by the start flag's owner)
sem_t s_watchdogWake;
pthread_t s_watchdogThread;
struct sigaction s_previousUsr1;

// The chord is read from the window model's asynchronous key state by virtual key:
// the input layer's own query knows only a few keys (not D or L) and asserts on
// the others.
bool ModelKeyDown(uint32_t virtualKey) {
    return PlatWindowIsKeyDownAsync(virtualKey);
}
std::atomic<ExeKeyStateProc> s_keyState{ModelKeyDown};
std::atomic<uint32_t> s_passes{0}; // finished watchdog passes (tests wait for them)
std::atomic<ExeDeadlockReportProc> s_reportProc{ErrReportDeadlock};

// Windows virtual-key codes of the chord.
constexpr uint32_t kChordKeys[] = {'D', 'L', 0x12 /* Alt */, 0x10 /* Shift */, 0x11 /* Ctrl */};

bool ChordHeld() {
    ExeKeyStateProc keyDown = s_keyState.load();
    for (uint32_t key : kChordKeys)
        if (!keyDown(key))
            return false;
    return true;
}

void CopyName(char16_t* dst, const char16_t* name) {
    unsigned i = 0;
    for (; name && name[i] && i < EXE_THREAD_NAME_CHARS - 1; ++i)
        dst[i] = name[i];
    dst[i] = 0;
}

// The system's thread names are at most 15 bytes; ours are ASCII, anything else
// becomes '?'.
void SetSystemName(pthread_t thread, const char16_t* name) {
    char narrow[EXE_THREAD_NAME_CHARS];
    unsigned i = 0;
    for (; name[i] && i < EXE_THREAD_NAME_CHARS - 1; ++i)
        narrow[i] = name[i] < 0x80 ? (char)name[i] : '?';
    narrow[i] = 0;
    pthread_setname_np(thread, narrow);
}

void* ThreadStart(void* param) {
    StartParam* start = (StartParam*)param;
    ExeThreadRecord* record = start->record;
    ExeIoPerfIncrement(IOPERF_THREADS_STARTED);
    ExeIoPerfIncrement(IOPERF_THREADS_RUNNING);
    // The creator waits for the id while it holds the list lock; start is gone after the post.
    record->systemId = ExeThreadCurrentSystemId();
    sem_post(&start->idStored);

    // The gate: the creator holds the list lock until the record is linked.
    CritSectEnter(&s_listLock);
    ASSERTMSG(record->link.IsLinked(), "record->link.IsLinked()");
    CritSectLeave(&s_listLock);

    ErrThreadAltStack();
    unsigned result = record->proc(record);
    ErrThreadAltStackRelease();

    CritSectEnter(&s_listLock);
    Threads()->Unlink(record);
    record->~ExeThreadRecord();
    MemFree(record);
    ExeIoPerfDecrement(IOPERF_THREADS_RUNNING);
    CritSectLeave(&s_listLock);
    return (void*)(uintptr_t)result;
}

timespec MonotonicDeadline(uint32_t ms) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += (long)(ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_nsec -= 1000000000L;
        ++ts.tv_sec;
    }
    return ts;
}

// Joins within ms (OS_INFINITE: without limit); true when the thread has ended.
bool Join(pthread_t thread, uint32_t ms) {
    if (ms == OS_INFINITE)
        return pthread_join(thread, nullptr) == 0;
    timespec deadline = MonotonicDeadline(ms);
    return pthread_clockjoin_np(thread, nullptr, CLOCK_MONOTONIC, &deadline) == 0;
}

// ---- the watchdog ---------------------------------------------------------------------

void OnUsr1(int) {
    s_checkRequested.store(true);
    sem_post(&s_watchdogWake);
}

void* WatchdogMain(void*) {
    pthread_setname_np(pthread_self(), "ExeDeadlock");
    ErrThreadAltStack();
    for (;;) {
        uint32_t period = s_watchdogPeriodMs.load();
        if (period == OS_INFINITE) {
            while (sem_wait(&s_watchdogWake) != 0 && errno == EINTR) {
            }
        } else {
            timespec deadline = MonotonicDeadline(period);
            while (sem_clockwait(&s_watchdogWake, CLOCK_MONOTONIC, &deadline) != 0 && errno == EINTR) {
            }
        }
        if (s_watchdogStop.load())
            break;
        CritSectEnter(&s_listLock);
        bool requested = s_checkRequested.exchange(false);
        bool chord = (s_flags.load() & EXE_DEADLOCK_FLAG_KEYS) && ChordHeld();
        if (requested || chord)
            s_reportProc.load()(Threads(), nullptr);
        CritSectLeave(&s_listLock);
        s_passes.fetch_add(1);
    }
    ErrThreadAltStackRelease();
    return nullptr;
}

void StartWatchdog() {
    if (s_watchdogStarted.exchange(true))
        return;
    if (sem_init(&s_watchdogWake, 0, 0) != 0) {
        ExeFatalPrintf("CreateEvent %#x", (unsigned)errno);
        s_watchdogStarted.store(false);
        return;
    }
    int error = pthread_create(&s_watchdogThread, nullptr, WatchdogMain, nullptr);
    if (error) {
        ExeFatalPrintf("_beginthreadex %#x", (unsigned)error);
        sem_destroy(&s_watchdogWake);
        s_watchdogStarted.store(false);
        return;
    }
    s_watchdogRunning = true;
    if (!s_normalOnly.load()) {
        sched_param param = {};
        param.sched_priority = sched_get_priority_max(SCHED_FIFO);
        pthread_setschedparam(s_watchdogThread, SCHED_FIFO, &param); // refused without rights: stays normal
    }
    struct sigaction action = {};
    action.sa_handler = OnUsr1;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &action, &s_previousUsr1);
}

} // namespace

// ---- threads ----------------------------------------------------------------------------

uint32_t ExeThreadCurrentSystemId() {
    return (uint32_t)syscall(SYS_gettid);
}

HExeThread ExeThreadCreate(ExeThreadProc proc, uintptr_t arg, const char16_t* name) {
    ASSERT(proc);
    if (!proc)
        return nullptr;
    ExeThreadRecord* record = (ExeThreadRecord*)MEM_ALLOC(sizeof(ExeThreadRecord), MEM_FLAG_ZERO);
    new (record) ExeThreadRecord();
    record->proc = proc;
    record->arg = arg;
    record->reserved = 0xFFFFFFFF;
    CopyName(record->name, name);
    HExeThread handle = new ExeThreadObj();
    handle->joined = false;
    record->handle = handle;

    StartParam start;
    start.record = record;
    sem_init(&start.idStored, 0, 0);
    CritSectEnter(&s_listLock);
    int error = pthread_create(&handle->thread, nullptr, ThreadStart, &start);
    if (error) {
        CritSectLeave(&s_listLock);
        sem_destroy(&start.idStored);
        LogMsgAnsi(LOG_ERROR, "%s (%u)", __FILE__, (unsigned)error);
        record->~ExeThreadRecord();
        MemFree(record);
        delete handle;
        ASSERTMSG(false, "_beginthreadex");
        return nullptr;
    }
    while (sem_wait(&start.idStored) != 0 && errno == EINTR) {
    }
    sem_destroy(&start.idStored);
    handle->systemId = record->systemId;
    SetSystemName(handle->thread, record->name);
    Threads()->LinkBefore(record);
    CritSectLeave(&s_listLock); // resumes the thread
    return handle;
}

bool ExeThreadWait(HExeThread thread, uint32_t ms) {
    if (!thread)
        return true;
    if (!thread->joined)
        thread->joined = Join(thread->thread, ms);
    return thread->joined;
}

void ExeThreadClose(HExeThread thread) {
    if (!thread)
        return;
    if (!thread->joined)
        pthread_detach(thread->thread);
    delete thread;
}

void ExeThreadWaitClose(HExeThread thread) {
    ExeThreadWait(thread, OS_INFINITE);
    ExeThreadClose(thread);
}

void ExeThreadSetHighestPriority(HExeThread thread) {
    if (!thread || s_normalOnly.load() || thread->joined)
        return;
    sched_param param = {};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    pthread_setschedparam(thread->thread, SCHED_FIFO, &param);
}

void ExeThreadSetAboveNormalPriority(HExeThread thread) {
    if (!thread || s_normalOnly.load() || thread->joined)
        return;
    // A stronger nice value in the normal class: served before ordinary threads of
    // the program, never before the system's real-time ones.
    setpriority(PRIO_PROCESS, (id_t)thread->systemId, EXE_THREAD_ABOVE_NORMAL_NICE);
}

void ExeThreadSetNormalPriorityOnly(bool normalOnly) {
    s_normalOnly.store(normalOnly);
}

void ExeThreadForEach(void (*proc)(void* context, const ExeThreadRecord* thread), void* context) {
    CritSectEnter(&s_listLock);
    TList<ExeThreadRecord>* list = Threads();
    for (ExeThreadRecord* r = list->Head(); r; r = list->Next(r))
        proc(context, r);
    CritSectLeave(&s_listLock);
}

// ---- watchdog -----------------------------------------------------------------------------

void ExeDeadlockSetFlags(uint32_t set, uint32_t clear) {
    uint32_t flags = s_flags.load();
    while (!s_flags.compare_exchange_weak(flags, (flags | set) & ~clear)) {
    }
    if (set)
        StartWatchdog();
}

uint32_t ExeDeadlockGetFlags() {
    return s_flags.load();
}

uint32_t ExeDeadlockGetPasses() {
    return s_passes.load();
}

void ExeDeadlockWake() {
    if (s_watchdogStarted.load() && s_watchdogRunning)
        sem_post(&s_watchdogWake);
}

void ExeDeadlockShutdown(uint32_t ms) {
    if (s_watchdogStarted.load() && s_watchdogRunning) {
        sigaction(SIGUSR1, &s_previousUsr1, nullptr);
        s_watchdogStop.store(true);
        sem_post(&s_watchdogWake);
        bool ended = Join(s_watchdogThread, ms);
        if (ended)
            sem_destroy(&s_watchdogWake); // a watchdog that did not end keeps its semaphore
        else
            pthread_detach(s_watchdogThread);
        s_watchdogRunning = false;
        s_watchdogStop.store(false);
        s_watchdogStarted.store(false);
    }

    // The grace period ends by the clock or by the sleeps adding up to it, whichever
    // comes first, so a stopped test clock cannot hold the exit forever.
    uint32_t grace = s_shutdownGraceMs.load();
    uint32_t start = ExeTimeGetMs();
    for (uint32_t slept = 0; ExeIoGetPerfCounter(IOPERF_THREADS_RUNNING) > 0 && slept < grace; slept += 10) {
        if ((int32_t)(ExeTimeGetMs() - start) >= (int32_t)grace)
            break;
        ExeSleep(10);
    }

    CritSectEnter(&s_listLock);
    if (Threads()->Head()) {
        LogMsgAnsi(LOG_ERROR, "Deadlock on shutdown");
        s_reportProc.load()(Threads(), nullptr);
    }
    CritSectLeave(&s_listLock);
}

void ExeThreadNoteReportTime() {
    s_lastReportTime.store(ExeTimeGetMs());
}

uint32_t ExeThreadGetReportTime() {
    return s_lastReportTime.load();
}

void ExeThreadSetSettings(const ExeThreadSettings* settings) {
    const ExeThreadSettings& s = settings ? *settings : kDefaultSettings;
    s_watchdogPeriodMs.store(s.watchdogPeriodMs);
    s_shutdownGraceMs.store(s.shutdownGraceMs);
}

void ExeDeadlockSetKeyStateProc(ExeKeyStateProc proc) {
    s_keyState.store(proc ? proc : ModelKeyDown);
}

void ExeDeadlockSetReportProc(ExeDeadlockReportProc proc) {
    s_reportProc.store(proc ? proc : ErrReportDeadlock);
}

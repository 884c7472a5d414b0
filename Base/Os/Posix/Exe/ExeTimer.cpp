// ExeTimer: the timer thread and the idle procedures.
//
// The timer lock guards the queue, the delete list, every record's queue fields and
// the running procedure; it is never held while a procedure runs. Deleted timers
// are freed at the start of each pass, before any timer is called, so deletion
// wins over a due call. The idle procedures are copied out under the idle lock and
// called without it, so they may add and remove idle procedures; such a change
// counts from the next run.
#include "Base/Os/Posix/Exe/ExeTimer.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/ExeThread.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/OsEvent.h"
#include "Base/Os/Posix/OsLock.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/PriQ.h"
#include "Base/Rtl/Prop.h"

#include <atomic>
#include <new>

// Runs timer procedures one after another on a single thread and collects the sleep requests of
// the idle procedures. Creating or setting a timer puts it in a queue ordered by due time and
// wakes the thread if that timer became the earliest. The thread takes due timers off the queue,
// calls them with the lock released, and queues them again from the returned delay. Deleting only
// links the record into a second list, and the record is freed later under the lock. Idle
// procedures have their own array and lock and run on the threads that call ExeIdleRun.
struct ExeTimer {
    TPriQLink prio; // priority: the due time
    ExeTimerProc proc;
    uintptr_t param;
    PropContext* context;
    // Linked from ExeTimerDelete until the record is freed, so it doubles as the mark of a deleted
    // timer.
    TLink deleteLink;
    bool warned;
};

namespace {

constexpr ExeTimerSettings kDefaultSettings = {120000, OS_INFINITE};
std::atomic<uint32_t> s_negativeSleepMs{kDefaultSettings.negativeSleepMs};
std::atomic<uint32_t> s_maxWaitMs{kDefaultSettings.maxWaitMs};

// Static initializers make both locks usable before any constructor or start-up step has run.
CritSect s_timerLock = {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};
CritSect s_idleLock = {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};

alignas(TPriQ<ExeTimer>) unsigned char s_queueStorage[sizeof(TPriQ<ExeTimer>)];
alignas(TList<ExeTimer>) unsigned char s_deleteStorage[sizeof(TList<ExeTimer>)];
alignas(TArray<ExeIdleProc>) unsigned char s_idleStorage[sizeof(TArray<ExeIdleProc>)];

// Never destroyed: the exit routine that empties them runs among the at-exit steps.
TPriQ<ExeTimer>& TimerProcs() {
    static TPriQ<ExeTimer>* queue = new (s_queueStorage) TPriQ<ExeTimer>(PRIQ_OFFSET(ExeTimer, prio));
    return *queue;
}
TList<ExeTimer>& DeleteList() {
    static TList<ExeTimer>* list = new (s_deleteStorage) TList<ExeTimer>(LIST_OFFSET(ExeTimer, deleteLink));
    return *list;
}
TArray<ExeIdleProc>& IdleProcs() {
    static TArray<ExeIdleProc>* array = new (s_idleStorage) TArray<ExeIdleProc>();
    return *array;
}

// Stored under the timer lock before a call but cleared without it, and polled without it by
// ExeTimerDelete, hence atomic.
std::atomic<ExeTimerProc> s_runningProc{nullptr};
bool s_running; // under the timer lock
HExeThread s_thread;
OsEvent* s_wakeEvent;

// Under the timer lock: queue (or move) a timer to due; wakes the thread when it is
// now the earliest.
void Enqueue(ExeTimer* timer, uint32_t due) {
    TPriQ<ExeTimer>& queue = TimerProcs();
    if (timer->prio.IsLinked())
        queue.Remove(timer);
    // The due time decides the place in the queue, so it changes only while the timer is unlinked.
    timer->prio.m_priority = due;
    queue.Insert(timer);
    // A timer behind the top needs no wake-up: the thread's present wait ends no later than the
    // top's due time, and it looks at the queue again then.
    if (queue.Top() == timer && s_wakeEvent)
        OsEventSet(s_wakeEvent);
}

// A negative delay other than -1, once per timer.
int ReplaceNegative(ExeTimer* timer, int delay) {
    if (!timer->warned) {
        timer->warned = true;
        LogMsgAnsi(LOG_ERROR, "ExeTimer: negative sleep from %p", (void*)timer->proc);
    }
    (void)delay;
    return (int)s_negativeSleepMs.load();
}

// Under the timer lock.
void FreeDeleted() {
    TList<ExeTimer>& list = DeleteList();
    while (ExeTimer* timer = list.Head()) {
        list.Unlink(timer);
        // A deleted timer may still be queued, or have been queued again after its last call. It
        // must leave the queue before its memory goes.
        if (timer->prio.IsLinked())
            TimerProcs().Remove(timer);
        timer->~ExeTimer();
        MemFree(timer);
    }
}

unsigned TimerThread(ExeThreadRecord*) {
    CritSectEnter(&s_timerLock);
    while (s_running) {
        uint32_t now = ExeTimeGetMs();
        uint32_t wait = OS_INFINITE;
        for (;;) {
            // Repeated before every call, so a timer deleted by the procedure that just ran is
            // gone before the queue is read again.
            FreeDeleted();
            ExeTimer* timer = TimerProcs().Top();
            if (!timer)
                break;
            // The signed difference survives the clock's wrap: due 5 at now 0xFFFFFFFB gives 10 ms
            // left, while due 0xFFFFFFFB at now 5 gives -10, which is overdue.
            int32_t left = (int32_t)(timer->prio.m_priority - now);
            if (left > 0) {
                wait = (uint32_t)left;
                break;
            }
            // Unlinked before the call, so a link found afterwards means the timer was queued
            // again in the meantime.
            TimerProcs().Remove(timer);
            s_runningProc.store(timer->proc);
            CritSectLeave(&s_timerLock);

            PropContextSet(timer->context);
            int result = timer->proc(timer->param);
            PropContextSet(nullptr);
            s_runningProc.store(nullptr);

            CritSectEnter(&s_timerLock);
            // The next delay counts from the end of the call, not from the old due time, so the
            // running time adds to the period.
            now = ExeTimeGetMs();
            // Nothing is queued here, but a due time set during the call stays in force.
            if (result == -1)
                continue;
            if (result < -1)
                result = ReplaceNegative(timer, result);
            // With a return at 1000 and result 50, due is 1050: a timer queued meanwhile for 1020
            // keeps 1020, one queued for 1200 moves to 1050.
            uint32_t due = now + (uint32_t)result;
            // A procedure that queued its own timer again keeps the earlier time.
            if (!timer->prio.IsLinked() || PriQBefore(due, timer->prio.m_priority))
                Enqueue(timer, due);
        }
        if (!s_running)
            break;
        uint32_t maxWait = s_maxWaitMs.load();
        if (wait > maxWait)
            wait = maxWait;
        // The wait happens without the lock, so other threads can queue and delete timers
        // meanwhile.
        OsEvent* wake = s_wakeEvent;
        CritSectLeave(&s_timerLock);
        OsEventWait(wake, wait);
        CritSectEnter(&s_timerLock);
    }
    CritSectLeave(&s_timerLock);
    return 0;
}

// Under the timer lock.
void StartThread() {
    if (s_running)
        return;
    s_running = true;
    if (!s_wakeEvent) {
        s_wakeEvent = OsEventCreate(false, false);
        if (!s_wakeEvent)
            ExeFatalPrintf("CreateEvent %u", 8u);
    }
    s_thread = ExeThreadCreate(TimerThread, 0, u"ExeTimer");
}

} // namespace

void ExeTimerCreate(ExeTimer** timer, ExeTimerProc proc, int delayMs, uintptr_t param, PropContext* context) {
    ASSERT(timer);
    ASSERT(proc);
    if (!timer || !proc)
        return;
    ExeTimer* t = (ExeTimer*)MEM_ALLOC(sizeof(ExeTimer), MEM_FLAG_ZERO);
    new (t) ExeTimer();
    t->prio = TPriQLink{};
    t->proc = proc;
    t->param = param;
    t->context = context;
    t->warned = false;
    *timer = t;

    // The caller's pointer is already written here, because the procedure may run before this
    // function returns and may use that pointer.
    CritSectEnter(&s_timerLock);
    StartThread();
    if (delayMs != -1) {
        if (delayMs < -1)
            delayMs = ReplaceNegative(t, delayMs);
        Enqueue(t, ExeTimeGetMs() + (uint32_t)delayMs);
    }
    CritSectLeave(&s_timerLock);
}

void ExeTimerSet(ExeTimer* timer, int delayMs, uint32_t flags) {
    ASSERT(timer);
    if (!timer)
        return;
    CritSectEnter(&s_timerLock);
    if (delayMs == -1) {
        if (!(flags & EXE_TIMER_SET_ONLY_EARLIER) && timer->prio.IsLinked())
            TimerProcs().Remove(timer);
    } else {
        if (delayMs < -1)
            delayMs = ReplaceNegative(timer, delayMs);
        uint32_t due = ExeTimeGetMs() + (uint32_t)delayMs;
        // With the flag, a timer queued for 1500 moves to 1200 but ignores 1800. Without it, both
        // requests take effect, and a parked timer is queued in either case.
        if (!timer->prio.IsLinked() || !(flags & EXE_TIMER_SET_ONLY_EARLIER) ||
            !PriQBefore(timer->prio.m_priority, due))
            Enqueue(timer, due);
    }
    CritSectLeave(&s_timerLock);
}

void ExeTimerDelete(ExeTimer* timer, uint32_t flags) {
    ASSERT(timer);
    if (!timer)
        return;
    ASSERTMSG(!timer->deleteLink.IsLinked(), "!timer->deleteLink.IsLinked()");
    CritSectEnter(&s_timerLock);
    if (!timer->deleteLink.IsLinked())
        DeleteList().LinkBefore(timer);
    // Copied under the lock, since the thread may free the record as soon as the lock is released.
    ExeTimerProc proc = timer->proc;
    // Wakes the thread so that the record is freed now rather than at the next due time.
    if (s_wakeEvent)
        OsEventSet(s_wakeEvent);
    CritSectLeave(&s_timerLock);
    if (!(flags & EXE_TIMER_DELETE_WAIT))
        return;
    // The deletion stands even when the wait is refused.
    if (ExeIoGetFailWaitCall()) {
        ASSERTMSG(false, "AssertCanWait");
        return;
    }
    // Compares procedures, not timers, so another timer running the same procedure also prolongs
    // the wait.
    while (s_runningProc.load() == proc)
        ExeSleep(1);
}

void ExeTimerShutdown(uint32_t timeoutMs) {
    CritSectEnter(&s_timerLock);
    s_running = false;
    // Taking the handle out under the lock leaves it to one caller to wait for and close.
    HExeThread thread = s_thread;
    s_thread = nullptr;
    OsEvent* wake = s_wakeEvent;
    CritSectLeave(&s_timerLock);
    if (thread) {
        OsEventSet(wake);
        bool ended = ExeThreadWait(thread, timeoutMs);
        ExeThreadClose(thread);
        if (!ended)
            wake = nullptr; // still in use by a thread that did not end: left open
    }
    CritSectEnter(&s_timerLock);
    if (wake) {
        OsEventClose(wake);
        s_wakeEvent = nullptr;
    }
    // The thread leaves its loop without a last pass, so timers deleted late are freed here.
    FreeDeleted();
    ASSERTMSG(!TimerProcs().Top(), "!s_timerProcs.Root()");
    CritSectLeave(&s_timerLock);
    CritSectEnter(&s_idleLock);
    unsigned idleCount = IdleProcs().Count();
    CritSectLeave(&s_idleLock);
    ASSERTMSG(!idleCount, "!s_idleProcs.Count()");
}

bool ExeTimerGetDue(const ExeTimer* timer, uint32_t* due) {
    CritSectEnter(&s_timerLock);
    // A deleted timer can stay linked in the queue until it is freed, so both links are checked.
    // On false, *due is left untouched.
    bool queued = timer->prio.IsLinked() && !timer->deleteLink.IsLinked();
    if (queued && due)
        *due = timer->prio.m_priority;
    CritSectLeave(&s_timerLock);
    return queued;
}

void ExeTimerSetSettings(const ExeTimerSettings* settings) {
    const ExeTimerSettings& s = settings ? *settings : kDefaultSettings;
    s_negativeSleepMs.store(s.negativeSleepMs);
    s_maxWaitMs.store(s.maxWaitMs);
    CritSectEnter(&s_timerLock);
    if (s_wakeEvent)
        OsEventSet(s_wakeEvent); // the thread's current wait may be too long now
    CritSectLeave(&s_timerLock);
}

// ---- idle procedures ----------------------------------------------------------------------

void ExeTimerAddIdleProc(ExeIdleProc proc) {
    ASSERT(proc);
    ExeIoInitialize();
    CritSectEnter(&s_idleLock);
    ArrayAdd(&IdleProcs(), proc);
    CritSectLeave(&s_idleLock);
}

void ExeTimerRemoveIdleProc(ExeIdleProc proc) {
    CritSectEnter(&s_idleLock);
    TArray<ExeIdleProc>& procs = IdleProcs();
    for (unsigned i = 0; i < procs.Count(); ++i) {
        if (procs[i] == proc) {
            // The last entry fills the gap, so the order of the remaining procedures can change.
            // One call removes one registration of a procedure added twice, and an unknown
            // procedure changes nothing.
            procs[i] = procs[procs.Count() - 1];
            ArraySetCount(&procs, procs.Count() - 1);
            break;
        }
    }
    CritSectLeave(&s_idleLock);
}

uint32_t ExeIdleRun(uint32_t clockMs, unsigned workerId) {
    PropContextSet(nullptr);
    constexpr unsigned kStackProcs = 64;
    ExeIdleProc stackProcs[kStackProcs];
    ExeIdleProc* procs = stackProcs;
    CritSectEnter(&s_idleLock);
    unsigned count = IdleProcs().Count();
    // Up to 64 procedures are copied to the stack. The lock is held from the count to the end of
    // the copy, so the buffer always fits.
    if (count > kStackProcs)
        procs = (ExeIdleProc*)MEM_ALLOC(count * sizeof(ExeIdleProc), 0);
    for (unsigned i = 0; i < count; ++i)
        procs[i] = IdleProcs()[i];
    CritSectLeave(&s_idleLock);

    ExeIoSetFailWaitCall(false);
    uint32_t result = OS_INFINITE;
    for (unsigned i = 0; i < count; ++i) {
        uint32_t sleep = procs[i](clockMs, workerId);
        // Unsigned comparison makes -1 the largest request: results of -1, 100 and 30 give 30.
        // With no procedures the result stays OS_INFINITE.
        if (sleep < result)
            result = sleep;
    }
    ExeIoSetFailWaitCall(true);
    PropContextSet(nullptr);
    if (procs != stackProcs)
        MemFree(procs);
    return result;
}

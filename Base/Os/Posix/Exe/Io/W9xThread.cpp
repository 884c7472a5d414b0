// W9xThread: the two worker threads, the run token and the completion queue.
//
// The run token is a counter resting at -1; a worker that increments it from -1
// holds it and runs the idle procedures. Idle procedures that ask for 0 ms keep the
// token with that worker, which then takes no completions, while the other worker
// takes them all. The completion lock guards both lists, the id counter and every
// item's waiters; an item moves from the queued list to the running list before its
// run and leaves it, waking its waiters, only after its data has been released. A
// worker skips the queued items of an object that has an item running, so the
// object's items run one after the other in queue order while other objects' go on.
#include "Base/Os/Posix/Exe/Io/W9xFile.h"
#include "Base/Os/Posix/Exe/Io/W9xLocal.h"
#include "Base/Os/Posix/Exe/Io/W9xSock.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/ExeThread.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/Exe/ExeTimer.h"
#include "Base/Os/Posix/OsEvent.h"
#include "Base/Rtl/List.h"

#include <atomic>
#include <ctime>
#include <new>

namespace {

struct Waiter {
    OsEvent* event;
    TLink link;
};

struct Item {
    CW9xIoObject* object;
    void* operation;
    uint32_t id;
    TList<Waiter> waiters{LIST_OFFSET(Waiter, link)};
    TLink link;
};

CritSect s_completionLock = {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};
alignas(TList<Item>) unsigned char s_queuedStorage[sizeof(TList<Item>)];
alignas(TList<Item>) unsigned char s_runningStorage[sizeof(TList<Item>)];

// Never destroyed: the exit routine empties them among the at-exit steps.
TList<Item>& Queued() {
    static TList<Item>* list = new (s_queuedStorage) TList<Item>(LIST_OFFSET(Item, link));
    return *list;
}
TList<Item>& Running() {
    static TList<Item>* list = new (s_runningStorage) TList<Item>(LIST_OFFSET(Item, link));
    return *list;
}

uint32_t s_lastId; // under the completion lock
// Items in the queued list; read without the lock by a worker that hands the
// completions over to the other one.
std::atomic<uint32_t> s_queuedCount{0};
bool s_destroying; // under the completion lock

OsEvent* s_destroyEvent;  // manual reset: ends the workers
OsEvent* s_signalEvent;   // auto reset: work is waiting
OsEvent* s_shutdownEvent; // manual reset: ends W9xRun
CritSect s_initLock = {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};

std::atomic<uint32_t> s_runToken{0xFFFFFFFF};
HExeThread s_workers[2];

std::atomic<void (*)()> s_socketStop{nullptr};

// Finishing an item after its run: release the data, wake the waiters, drop the
// item's reference (the object may go here), then free the item.
void Finish(Item* item) {
    item->object->ReleaseOperation(item->operation);
    CritSectEnter(&s_completionLock);
    Running().Unlink(item);
    while (Waiter* waiter = item->waiters.Head()) {
        item->waiters.Unlink(waiter);
        OsEventSet(waiter->event);
    }
    HandleObjectRelease(item->object);
    CritSectLeave(&s_completionLock);
    delete item;
}

// Whether an operation of the object is running now (under the completion lock).
bool Busy(const CW9xIoObject* object) {
    for (Item* item = Running().Head(); item; item = Running().Next(item))
        if (item->object == object)
            return true;
    return false;
}

// Runs the first queued item whose object has no operation running; false when there
// was none. An object's operations so run one at a time in queue order, and a worker
// never waits for an object's own lock while it holds the completion lock: were it
// to take a busy object's next item, one slow operation would stop every thread that
// queues or waits for any operation.
bool RunOneCompletion() {
    CritSectEnter(&s_completionLock);
    Item* item = Queued().Head();
    while (item && Busy(item->object))
        item = Queued().Next(item);
    if (!item) {
        CritSectLeave(&s_completionLock);
        return false;
    }
    Running().LinkBefore(item);
    s_queuedCount.fetch_sub(1, std::memory_order_relaxed);
    item->object->Run(item->operation, &s_completionLock, item->id); // leaves the lock
    Finish(item);
    return true;
}

unsigned WorkerMain(ExeThreadRecord* thread) {
    unsigned workerId = (unsigned)thread->arg + 1;
    ExeIoSetFailWaitCall(true); // completion handlers run here and must not wait
    ExeIntervalClock clock;
    ExeIntervalStart(&clock);
    bool holding = false;
    for (;;) {
        uint32_t wait = OS_INFINITE;
        if (!holding) {
            holding = s_runToken.fetch_add(1) == 0xFFFFFFFF;
        }
        bool skipCompletions = false;
        if (holding) {
            uint32_t sleep = ExeIdleRun(ExeIntervalRead(&clock), workerId);
            if (sleep == 0) {
                skipCompletions = true;
                wait = 0;
            } else {
                holding = false;
                wait = sleep;
            }
        }
        if (!skipCompletions) {
            s_runToken.fetch_sub(1);
            if (RunOneCompletion())
                wait = 0;
        } else if (s_queuedCount.load(std::memory_order_relaxed)) {
            // The other worker takes the completions now; items queued behind one this
            // worker ran woke no one (see W9xQueueOperation).
            OsEventSet(s_signalEvent);
        }
        uint32_t result;
        if (wait == 0) {
            result = OsEventWait(s_destroyEvent, 0);
        } else {
            OsEvent* events[2] = {s_destroyEvent, s_signalEvent};
            result = OsEventWaitAny(2, events, wait);
        }
        if (result == OS_WAIT_OBJECT_0)
            break;
    }
    if (holding)
        s_runToken.fetch_sub(1);
    return 0;
}

OsEvent* CreateOrReset(OsEvent* event, bool manual, const char* text) {
    if (event) {
        OsEventReset(event);
        return event;
    }
    event = OsEventCreate(manual, false);
    ASSERTMSG(event, text);
    return event;
}

} // namespace

uint32_t W9xNextOperationId(uint32_t id) {
    ++id;
    return id ? id : 1;
}

void W9xSetLastOperationId(uint32_t id) {
    CritSectEnter(&s_completionLock);
    s_lastId = id;
    CritSectLeave(&s_completionLock);
}

void W9xSetSocketStop(void (*stop)()) {
    s_socketStop.store(stop);
}

void W9xThreadInitialize() {
    CritSectEnter(&s_initLock);
    if (!s_workers[0] || !s_workers[1]) {
        // A fresh start (the first, or after a shutdown): nothing signalled survives.
        CritSectEnter(&s_completionLock);
        s_destroying = false;
        CritSectLeave(&s_completionLock);
        s_destroyEvent = CreateOrReset(s_destroyEvent, true, "s_destroyEvent");
        if (!s_signalEvent)
            s_signalEvent = CreateOrReset(nullptr, false, "s_signalEvent");
        s_shutdownEvent = CreateOrReset(s_shutdownEvent, true, "s_shutdownEvent");
        for (unsigned i = 0; i < 2; ++i)
            if (!s_workers[i])
                s_workers[i] = ExeThreadCreate(WorkerMain, i, u"W9xWorker");
    }
    CritSectLeave(&s_initLock);
}

void W9xThreadShutdown(uint32_t ms) {
    for (;;) {
        CritSectEnter(&s_completionLock);
        bool empty = !Queued().Head() && !Running().Head();
        if (empty)
            s_destroying = true;
        CritSectLeave(&s_completionLock);
        if (empty)
            break;
        W9xSleep(10);
    }
    CritSectEnter(&s_initLock);
    if (s_destroyEvent)
        OsEventSet(s_destroyEvent);
    bool allEnded = true;
    for (int i = 1; i >= 0; --i) {
        if (!s_workers[i])
            continue;
        allEnded = ExeThreadWait(s_workers[i], ms) && allEnded;
        ExeThreadClose(s_workers[i]);
        s_workers[i] = nullptr;
    }
    if (void (*stop)() = s_socketStop.load())
        stop();
    // Events a worker that did not end may still wait on are left open.
    if (allEnded) {
        OsEventClose(s_destroyEvent);
        OsEventClose(s_signalEvent);
        s_destroyEvent = s_signalEvent = nullptr;
    }
    OsEventClose(s_shutdownEvent);
    s_shutdownEvent = nullptr;
    CritSectLeave(&s_initLock);
}

void W9xSignalExit() {
    OsEventSet(s_shutdownEvent);
}

void W9xRun() {
    OsEventSet(s_signalEvent);
    OsEventWait(s_shutdownEvent, OS_INFINITE);
}

uint32_t W9xQueueOperation(CW9xIoObject* object, void* operation) {
    Item* item = new Item();
    item->object = object;
    item->operation = operation;
    CritSectEnter(&s_completionLock);
    ASSERTMSG(!s_destroying, "!s_destroying");
    HandleObjectAddRef(object);
    s_lastId = W9xNextOperationId(s_lastId);
    item->id = s_lastId;
    Queued().LinkBefore(item);
    s_queuedCount.fetch_add(1, std::memory_order_relaxed);
    uint32_t id = item->id;
    // An object with an operation running has its worker: that worker takes the next
    // item when it is done. Waking the other one would only make it walk the queue
    // past this object's items, once for every item queued.
    const bool wake = !Busy(object);
    CritSectLeave(&s_completionLock);
    if (wake && s_signalEvent)
        OsEventSet(s_signalEvent);
    return id;
}

int W9xWaitOperation(ExeIoFile*, uint32_t operationId, uint32_t ms) {
    CritSectEnter(&s_completionLock);
    Item* found = nullptr;
    for (Item* item = Queued().Head(); item && !found; item = Queued().Next(item))
        if (item->id == operationId)
            found = item;
    for (Item* item = Running().Head(); item && !found; item = Running().Next(item))
        if (item->id == operationId)
            found = item;
    if (!found || ms == 0) {
        CritSectLeave(&s_completionLock);
        return found ? 0 : 1;
    }
    Waiter waiter;
    waiter.event = OsEventCreate(false, false);
    found->waiters.LinkBefore(&waiter);
    CritSectLeave(&s_completionLock);

    bool signalled = OsEventWait(waiter.event, ms) == OS_WAIT_OBJECT_0;
    if (!signalled) {
        CritSectEnter(&s_completionLock);
        waiter.link.Unlink();
        CritSectLeave(&s_completionLock);
        // The item may have finished between the time-out and the lock.
        signalled = OsEventWait(waiter.event, 0) == OS_WAIT_OBJECT_0;
    }
    OsEventClose(waiter.event);
    return signalled ? 1 : 0;
}

void W9xSleep(uint32_t ms) {
    timespec ts = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

// ---- the table ------------------------------------------------------------------------------
namespace {
void NotProvided() {
    ASSERTMSG(false, "Not implemented");
}
void SocketSetNotifyProc() {
    ASSERTMSG(false, "SocketSetNotifyProc");
}
int AlwaysTrue() {
    return 1;
}
int AlwaysFalse() {
    return 0;
}
void DoesNothing() {}
} // namespace

void W9xFillApi(ExeApi* api) {
    api->signalExit = W9xSignalExit;
    api->run = W9xRun;
    api->initialize = W9xThreadInitialize;
    api->shutdown = W9xThreadShutdown;
    api->sleep = W9xSleep;
    api->notProvided5 = NotProvided;
    api->alwaysTrue = AlwaysTrue;
    api->waitOperation = W9xWaitOperation;
    api->notProvided24 = SocketSetNotifyProc;
    api->noOperation25 = DoesNothing;
    api->alwaysFalse = AlwaysFalse;
    api->noOperation28 = DoesNothing;
    api->noOperation29 = DoesNothing;
    W9xFileFillApi(api);   // the file slots
    W9xSocketFillApi(api); // the socket slots
}

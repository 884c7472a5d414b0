// OsEvent: events on one process-wide mutex and a condition variable per waiter.
//
// Every event's state and waiter list sit under one lock, so a combined wait can
// look at all its events and register with all of them atomically; a set wakes the
// waiters registered with that event, and each re-checks its events under the
// lock, so an auto-reset event is consumed by exactly one wait. Waiter records live
// on the waiting thread's stack and are unlinked before the wait returns.
#include "Base/Os/Posix/OsEvent.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>

namespace {

struct Waiter {
    pthread_cond_t cond;
};

// One registration of a waiter with one event.
struct WaitNode {
    Waiter* waiter;
    WaitNode* prev;
    WaitNode* next;
};

pthread_mutex_t s_lock = PTHREAD_MUTEX_INITIALIZER;

} // namespace

struct OsEvent {
    bool manualReset;
    bool signaled;
    WaitNode* waiters; // head of a doubly linked list
};

namespace {

void Link(OsEvent* event, WaitNode* node) {
    node->prev = nullptr;
    node->next = event->waiters;
    if (event->waiters)
        event->waiters->prev = node;
    event->waiters = node;
}

void Unlink(OsEvent* event, WaitNode* node) {
    if (node->prev)
        node->prev->next = node->next;
    else
        event->waiters = node->next;
    if (node->next)
        node->next->prev = node->prev;
}

// Under s_lock: the index of the first set event (consumed when auto-reset), or -1.
int TakeSignaled(unsigned count, OsEvent* const* events) {
    for (unsigned i = 0; i < count; ++i) {
        if (events[i]->signaled) {
            if (!events[i]->manualReset)
                events[i]->signaled = false;
            return (int)i;
        }
    }
    return -1;
}

timespec Deadline(uint32_t ms) {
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

} // namespace

OsEvent* OsEventCreate(bool manualReset, bool initialState) {
    OsEvent* event = (OsEvent*)MEM_ALLOC(sizeof(OsEvent), 0);
    if (!event)
        return nullptr;
    event->manualReset = manualReset;
    event->signaled = initialState;
    event->waiters = nullptr;
    return event;
}

void OsEventClose(OsEvent* event) {
    if (!event)
        return;
    pthread_mutex_lock(&s_lock);
    bool waited = event->waiters != nullptr;
    pthread_mutex_unlock(&s_lock);
    ASSERT(!waited);
    if (waited)
        return; // leaked rather than freed under a sleeping thread
    MemFree(event);
}

void OsEventSet(OsEvent* event) {
    pthread_mutex_lock(&s_lock);
    event->signaled = true;
    for (WaitNode* node = event->waiters; node; node = node->next)
        pthread_cond_signal(&node->waiter->cond);
    pthread_mutex_unlock(&s_lock);
}

void OsEventReset(OsEvent* event) {
    pthread_mutex_lock(&s_lock);
    event->signaled = false;
    pthread_mutex_unlock(&s_lock);
}

uint32_t OsEventWait(OsEvent* event, uint32_t ms) {
    return OsEventWaitAny(1, &event, ms);
}

uint32_t OsEventWaitAny(unsigned count, OsEvent* const* events, uint32_t ms) {
    if (!count || count > OS_MAXIMUM_WAIT_OBJECTS)
        return OS_WAIT_FAILED;
    pthread_mutex_lock(&s_lock);
    int index = TakeSignaled(count, events);
    if (index >= 0 || ms == 0) {
        pthread_mutex_unlock(&s_lock);
        return index >= 0 ? OS_WAIT_OBJECT_0 + (uint32_t)index : OS_WAIT_TIMEOUT;
    }

    Waiter waiter;
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&waiter.cond, &attr);
    pthread_condattr_destroy(&attr);
    WaitNode nodes[OS_MAXIMUM_WAIT_OBJECTS];
    for (unsigned i = 0; i < count; ++i) {
        nodes[i].waiter = &waiter;
        Link(events[i], &nodes[i]);
    }

    timespec deadline = ms == OS_INFINITE ? timespec{} : Deadline(ms);
    for (;;) {
        int rc = ms == OS_INFINITE ? pthread_cond_wait(&waiter.cond, &s_lock)
                                   : pthread_cond_timedwait(&waiter.cond, &s_lock, &deadline);
        index = TakeSignaled(count, events);
        if (index >= 0 || rc == ETIMEDOUT)
            break;
    }

    for (unsigned i = 0; i < count; ++i)
        Unlink(events[i], &nodes[i]);
    pthread_mutex_unlock(&s_lock);
    pthread_cond_destroy(&waiter.cond);
    return index >= 0 ? OS_WAIT_OBJECT_0 + (uint32_t)index : OS_WAIT_TIMEOUT;
}

// tonal_thread: the sound engine's thread object.
//
// A `Thread` runs rounds of work: each round waits on the wake semaphore when
// there is one, calls the callback (or `run`), then sleeps `periodMs` when set.
// `create` returns only once the body runs; `close` returns once the body has
// finished its current round and ended, and frees both semaphores. Every engine
// thread holds a memory-manager slot of its own while it runs, so its
// allocations are counted apart from other threads'.
#pragma once

#include "External/Src/Tonal/src/tonal_os.h"

#include <atomic>
#include <stdint.h>

namespace Tonal {

typedef int (*ThreadCallback)(void* userData);

constexpr int TONAL_THREAD_NAME = 256;

class Thread {
public:
    Thread();
    virtual int run();
    // Closes the thread. A subclass that overrides `run` closes it in its own
    // destructor, before its part of the object is gone.
    virtual ~Thread();

    // priority: -2 lowest ... 0 normal ... 3 time-critical (else 37). The stack
    // size is accepted and not used. A null name gives "?????".
    int create(const char* name, ThreadCallback callback, void* userData, int priority, unsigned int stackSize,
               bool useWakeSemaphore, uint32_t periodMs);
    int wake();
    int close();

    char m_name[TONAL_THREAD_NAME];
    uintptr_t m_handle;
    std::atomic<bool> m_running;
    void* m_userData;
    Semaphore* m_wakeSemaphore;
    Semaphore* m_doneSemaphore;
    ThreadCallback m_callback;
    uint32_t m_periodMs;
    // What the OS layer did with the priority (for tests): the level asked
    // for, and whether the OS applied it.
    int m_priority;
    bool m_priorityApplied;
    uint32_t m_threadId;

private:
    static void body(void* self);
    bool m_started;
};

} // namespace Tonal

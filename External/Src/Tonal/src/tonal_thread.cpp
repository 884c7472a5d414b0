// tonal_thread: the sound engine's thread object (see tonal_thread.h).
#include "External/Src/Tonal/src/tonal_thread.h"

#include "External/Src/Tonal/src/tonal_globals.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_string.h"

namespace Tonal {

Thread::Thread()
    : m_handle(0), m_running(false), m_userData(nullptr), m_wakeSemaphore(nullptr), m_doneSemaphore(nullptr),
      m_callback(nullptr), m_periodMs(0), m_priority(0), m_priorityApplied(false), m_threadId(0), m_started(false) {
    m_name[0] = 0;
}

Thread::~Thread() {
    close();
}

int Thread::run() {
    return TONAL_OK;
}

void Thread::body(void* p) {
    // Runs on the new thread. The id, priority result and memory slot are set up before m_running
    // becomes true, because create waits for that flag and then reads m_threadId.
    Thread* self = (Thread*)p;
    uint32_t id = 0;
    currentThreadId(&id);
    self->m_threadId = id;
    osSetThreadName(self->m_name);
    self->m_priorityApplied = osApplyThreadPriority(self->m_priority);
    gGlobal->memory->threadSlot(id);
    self->m_running.store(true);

    do {
        if (self->m_wakeSemaphore) {
            semaphoreWait(self->m_wakeSemaphore);
            // close signals this semaphore to end the wait, so the flag is checked again to leave
            // without another round.
            if (!self->m_running.load())
                break;
        }
        if (self->m_callback)
            self->m_callback(self->m_userData);
        else
            self->run();
        // The sleep is not cut short, so close may have to wait out a full period.
        if (self->m_periodMs)
            sleep(self->m_periodMs);
    } while (self->m_running.load());

    // The slot is given back before the signal. Once signalled, close may return and the object be
    // destroyed, so nothing after it may touch self.
    gGlobal->memory->releaseThreadSlot(id);
    semaphoreSignal(self->m_doneSemaphore);
}

int Thread::create(const char* name, ThreadCallback callback, void* userData, int priority, unsigned int stackSize,
                   bool useWakeSemaphore, uint32_t periodMs) {
    (void)stackSize;
    if (priority < -2 || priority > 3)
        return TONAL_ERR_INVALID_PARAM;
    if (m_started)
        return TONAL_ERR_INVALID_PARAM; // one OS thread per object at a time
    m_callback = callback;
    m_userData = userData;
    m_periodMs = periodMs;
    m_priority = priority;
    m_priorityApplied = false;
    m_doneSemaphore = nullptr;
    m_wakeSemaphore = nullptr;
    if (useWakeSemaphore) {
        // Created before the thread starts, since body looks for it in its first round.
        int result = semaphoreCreate(&m_wakeSemaphore);
        if (result != TONAL_OK)
            return result;
    }
    if (name) {
        strCopyN(m_name, name, TONAL_THREAD_NAME - 1);
        m_name[TONAL_THREAD_NAME - 1] = 0;
    } else {
        strCopy(m_name, "?????");
    }
    // Cleared before the start so that the wait below ends only when the new body sets it.
    m_running.store(false);
    if (osThreadStart(body, this, &m_handle) != TONAL_OK) {
        if (m_wakeSemaphore)
            semaphoreFree(m_wakeSemaphore);
        m_wakeSemaphore = nullptr;
        return TONAL_ERR_MEMORY;
    }
    m_started = true;
    while (!m_running.load())
        sleep(1);
    if (gGlobal->callback)
        gGlobal->callback(nullptr, TONAL_DIAG_THREAD_STARTED, (void*)(uintptr_t)m_threadId, m_name);
    return TONAL_OK;
}

int Thread::wake() {
    if (m_wakeSemaphore)
        semaphoreSignal(m_wakeSemaphore);
    return TONAL_OK;
}

int Thread::close() {
    // Closing a thread that was never started, or closing twice, does nothing.
    if (!m_started || !m_running.load())
        return TONAL_OK;
    // The done semaphore must exist before the flag drops, as body signals it on leaving the loop.
    // If it cannot be created, the thread keeps running.
    int result = semaphoreCreate(&m_doneSemaphore);
    if (result != TONAL_OK)
        return result;
    m_running.store(false);
    if (m_wakeSemaphore)
        semaphoreSignal(m_wakeSemaphore);
    // Must not be reached from the thread's own callback, which would wait for itself forever.
    semaphoreWait(m_doneSemaphore);
    semaphoreFree(m_doneSemaphore);
    m_doneSemaphore = nullptr;
    // Freed only now, because body could still have been waiting on it before it ended.
    if (m_wakeSemaphore)
        semaphoreFree(m_wakeSemaphore);
    m_wakeSemaphore = nullptr;
    osThreadCloseHandle(m_handle);
    m_handle = 0;
    m_started = false;
    return TONAL_OK;
}

} // namespace Tonal

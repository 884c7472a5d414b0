// PlatAvrt: the multimedia class scheduler's thread registration (see PlatAvrt.h).
#include "Platform/Avrt/PlatAvrt.h"

#include <atomic>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/types.h>
#include <string>

namespace {
// Raises threads to SCHED_FIFO and remembers what callers asked for, so tests can read it back. A
// thread registers itself first; the later priority call then moves it only if it finds the thread
// already in that class. The record-only flag holds back scheduler changes, while the two Av calls
// go on recording.
std::atomic<bool> s_recordOnly{false};
std::atomic<int> s_calls{0};
std::atomic<int> s_lastPriority{AVRT_PRIORITY_NORMAL};
std::mutex s_lock;
std::string s_lastTask;
} // namespace

void* AvSetMmThreadCharacteristicsA(const char* taskName, uint32_t* taskIndex) {
    if (!taskName || !taskIndex)
        return nullptr;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        s_lastTask = taskName;
    }
    s_calls.fetch_add(1);
    if (!s_recordOnly.load()) {
        struct sched_param param = {};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 1;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param); // refused without the right: quietly normal
    }
    *taskIndex = 1;
    // Just a non-null token: AvSetMmThreadPriority tests it for null and then acts on the calling
    // thread.
    return (void*)(uintptr_t)1;
}

bool AvSetMmThreadPriority(void* handle, int priority) {
    if (!handle || priority < AVRT_PRIORITY_LOW || priority > AVRT_PRIORITY_CRITICAL)
        return false;
    s_lastPriority.store(priority);
    int policy = SCHED_OTHER;
    struct sched_param param = {};
    // Only a thread the registration raised moves; one left normal stays so.
    if (!s_recordOnly.load() && pthread_getschedparam(pthread_self(), &policy, &param) == 0 && policy == SCHED_FIFO) {
        // Low and normal share the base priority. With Linux's SCHED_FIFO minimum of 1, low and
        // normal give 2, high 3 and critical 4.
        param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 1 + (priority > 0 ? priority : 0);
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    }
    return true;
}

void PlatAvrtRecordOnly(bool recordOnly) {
    s_recordOnly.store(recordOnly);
}

bool PlatAvrtRegisterThread(int threadId, int priority) {
    // Zero must be refused because sched_setscheduler would take it as the calling thread.
    if (threadId <= 0 || priority < AVRT_PRIORITY_LOW || priority > AVRT_PRIORITY_CRITICAL || s_recordOnly.load())
        return false;
    struct sched_param param = {};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 1 + (priority > 0 ? priority : 0);
    return sched_setscheduler((pid_t)threadId, SCHED_FIFO, &param) == 0;
}

int PlatAvrtCalls() {
    return s_calls.load();
}

int PlatAvrtLastPriority() {
    return s_lastPriority.load();
}

const char* PlatAvrtLastTask() {
    // One copy per thread keeps the returned pointer valid after the lock is released, until the
    // same thread asks again.
    static thread_local std::string copy;
    std::lock_guard<std::mutex> guard(s_lock);
    copy = s_lastTask;
    return copy.c_str();
}

void PlatAvrtReset() {
    s_calls.store(0);
    s_lastPriority.store(AVRT_PRIORITY_NORMAL);
    std::lock_guard<std::mutex> guard(s_lock);
    s_lastTask.clear();
}

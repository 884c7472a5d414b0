// PlatAvrt: the multimedia class scheduler's thread registration (see PlatAvrt.h).
#include "Platform/Avrt/PlatAvrt.h"

#include <atomic>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <string>

namespace {
std::atomic<bool> s_recordOnly{false};
std::atomic<int> s_calls{0};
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
    return (void*)(uintptr_t)1;
}

void PlatAvrtRecordOnly(bool recordOnly) {
    s_recordOnly.store(recordOnly);
}

int PlatAvrtCalls() {
    return s_calls.load();
}

const char* PlatAvrtLastTask() {
    static thread_local std::string copy;
    std::lock_guard<std::mutex> guard(s_lock);
    copy = s_lastTask;
    return copy.c_str();
}

void PlatAvrtReset() {
    s_calls.store(0);
    std::lock_guard<std::mutex> guard(s_lock);
    s_lastTask.clear();
}

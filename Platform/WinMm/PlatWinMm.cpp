// PlatWinMm: the multimedia timer and the wave device counts (see PlatWinMm.h).
#include "Platform/WinMm/PlatWinMm.h"

#include "Platform/Audio/PlatAudio.h"

#include <atomic>
#include <condition_variable>
#include <errno.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <time.h>

namespace {

// Runs each periodic callback on a thread made for that timer. On the real clock the thread sleeps
// and fires by itself; on the test clock the timer is registered as a ticker, and runDue passes a
// numbered request to the thread and blocks until it is completed. timeSetEvent lists the timer by
// id, and timeKillEvent takes it off the list, sets killed and joins the thread. The timer's own
// lock guards killed, dueUs and the two request counts, while s_timersLock guards the map and the
// next id.
struct Timer : PlatAudioTicker {
    uint32_t id = 0;
    uint32_t periodMs = 1;
    PlatTimerCallback callback = nullptr;
    uintptr_t user = 0;
    bool testClock = false;
    pthread_t thread{};
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable done;
    bool killed = false;
    uint64_t dueUs = 0;
    uint64_t requested = 0;
    uint64_t completed = 0;

    uint64_t nextDueUs() override {
        std::lock_guard<std::mutex> guard(lock);
        return killed ? UINT64_MAX : dueUs;
    }
    void runDue(uint64_t nowUs) override;
};

std::mutex s_timersLock;
std::map<uint32_t, Timer*> s_timers;
uint32_t s_nextId = 1;
std::atomic<bool> s_refuse{false};
std::atomic<bool> s_hold{false};
std::atomic<uint32_t> s_lastPeriod{0};
std::atomic<uint64_t> s_ticks{0};

void fire(Timer* t) {
    if (s_hold.load())
        return;
    s_ticks.fetch_add(1);
    t->callback(t->id, 0, t->user, 0, 0);
}

void Timer::runDue(uint64_t nowUs) {
    std::unique_lock<std::mutex> guard(lock);
    // Skips whole periods so one call runs one tick: with a period of 10 ms, due at 10000 and now
    // 35000, dueUs moves to 40000.
    while (dueUs <= nowUs)
        dueUs += (uint64_t)periodMs * 1000u;
    if (killed)
        return;
    const uint64_t ticket = ++requested;
    wake.notify_all();
    // killed ends the wait too, so a kill releases the clock without a completed tick.
    done.wait(guard, [&] { return completed >= ticket || killed; });
}

void* timerThread(void* arg) {
    Timer* t = (Timer*)arg;
    pthread_setname_np(pthread_self(), "mm timer");
    if (t->testClock) {
        std::unique_lock<std::mutex> guard(t->lock);
        for (;;) {
            t->wake.wait(guard, [&] { return t->killed || t->completed < t->requested; });
            // Tested before killed, so a tick already requested still runs. The lock is let go for
            // the callback, which may call timeKillEvent and need it.
            if (t->completed < t->requested) {
                guard.unlock();
                fire(t);
                guard.lock();
                t->completed = t->requested;
                t->done.notify_all();
                continue;
            }
            if (t->killed)
                break;
        }
        t->done.notify_all();
        return nullptr;
    }
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
        next.tv_nsec += (long)t->periodMs * 1000000L;
        // A loop and not a single test, because a period may be longer than a second: 2500 ms
        // carries at least two.
        while (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
        {
            std::lock_guard<std::mutex> guard(t->lock);
            if (t->killed)
                break;
        }
        fire(t);
        // A late tick does not try to catch up with the ticks it missed.
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Moves the schedule only when the whole seconds differ by two or more. After a shorter
        // delay next is kept, so overdue sleeps return at once and those ticks run back to back.
        if (now.tv_sec > next.tv_sec + 1)
            next = now;
    }
    return nullptr;
}

} // namespace

uint32_t timeSetEvent(uint32_t periodMs, uint32_t, PlatTimerCallback callback, uintptr_t user, uint32_t flags) {
    if (s_refuse.load() || !callback || !periodMs || !(flags & PLAT_TIME_PERIODIC))
        return 0;
    Timer* t = new Timer;
    t->periodMs = periodMs;
    t->callback = callback;
    t->user = user;
    t->testClock = PlatAudioClockIsTest();
    t->dueUs = PlatAudioClockNowUs() + (uint64_t)periodMs * 1000u;
    {
        std::lock_guard<std::mutex> guard(s_timersLock);
        t->id = s_nextId++;
        // 0 means failure to the caller, so the ids wrap from 4294967295 to 1.
        if (!s_nextId)
            s_nextId = 1;
        s_timers[t->id] = t;
    }
    if (pthread_create(&t->thread, nullptr, timerThread, t) != 0) {
        std::lock_guard<std::mutex> guard(s_timersLock);
        s_timers.erase(t->id);
        delete t;
        return 0;
    }
    // Registered once the thread exists, because runDue waits for that thread to answer.
    if (t->testClock)
        PlatAudioClockAddTicker(t);
    s_lastPeriod.store(periodMs);
    return t->id;
}

uint32_t timeKillEvent(uint32_t timerId) {
    Timer* t = nullptr;
    {
        std::lock_guard<std::mutex> guard(s_timersLock);
        auto it = s_timers.find(timerId);
        if (it == s_timers.end())
            return 97;
        t = it->second;
        // Erased under the lock, so of two calls with one id just one gets the timer and the other
        // returns 97.
        s_timers.erase(it);
    }
    if (t->testClock)
        PlatAudioClockRemoveTicker(t);
    {
        std::lock_guard<std::mutex> guard(t->lock);
        t->killed = true;
        t->wake.notify_all();
        t->done.notify_all();
    }
    if (pthread_equal(pthread_self(), t->thread)) {
        pthread_detach(t->thread); // killed from its own tick: the object stays (a few bytes)
        return 0;
    }
    pthread_join(t->thread, nullptr);
    delete t;
    return 0;
}

uint32_t waveOutGetNumDevs() {
    return (uint32_t)PlatAudioActiveCount(PLAT_AUDIO_RENDER);
}

uint32_t waveInGetNumDevs() {
    return (uint32_t)PlatAudioActiveCount(PLAT_AUDIO_CAPTURE);
}

void PlatWinMmRefuseTimers(bool refuse) {
    s_refuse.store(refuse);
}

uint32_t PlatWinMmLastPeriod() {
    return s_lastPeriod.load();
}

uint64_t PlatWinMmTicks() {
    return s_ticks.load();
}

int PlatWinMmLiveTimers() {
    std::lock_guard<std::mutex> guard(s_timersLock);
    return (int)s_timers.size();
}

void PlatWinMmHoldTimers(bool hold) {
    s_hold.store(hold);
}

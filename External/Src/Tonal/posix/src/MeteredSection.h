// MeteredSection: the sound engine's counting semaphore.
//
// Five counting words {initialised, lock, waiting, available, maximum} guarded by
// a spin lock, plus a count of wake-ups granted to sleeping waiters. `release`(n)
// adds n to the available count and wakes exactly min(n, waiting) waiters; a woken
// waiter takes a count if one is still there or waits again. A waiter that times
// out either consumes a wake-up already granted or takes itself off `waiting`,
// so counts are neither lost nor invented. Only unnamed semaphores exist; the
// record lives in the engine's heap.
#pragma once

#include <atomic>
#include <stdint.h>

namespace Tonal {

constexpr uint32_t TONAL_WAIT_INFINITE = 0xFFFFFFFFu;
constexpr int TONAL_WAIT_TIMEOUT = 258;

class MeteredSection {
public:
    // Null (errno EINVAL) when maximum <= 0, initial < 0, initial > maximum or a
    // name is given; null (errno ENOMEM) when the record cannot be allocated.
    static MeteredSection* create(int initial, int maximum, const char* name);
    // 0 when a count was taken, 258 when the time-out passed first.
    int wait(uint32_t milliseconds);
    // False (errno EINVAL, count unchanged) when n < 0 or the maximum would be passed.
    bool release(int count, int* previous);
    void close();

    // Snapshots for tests.
    int available();
    int waiting();

private:
    void spinLock();
    void spinUnlock();

    int32_t m_initialised;
    std::atomic<int32_t> m_lock;
    int32_t m_waiting;
    int32_t m_available;
    int32_t m_maximum;
    std::atomic<int32_t> m_granted; // wake-ups granted and not yet consumed; the futex word
};

} // namespace Tonal

// MeteredSection: the sound engine's counting semaphore (see MeteredSection.h).
//
// Sleeping waiters block on a futex over the granted wake-up count: a release
// grants min(n, waiting) wake-ups and wakes that many sleepers; a sleeper only
// sleeps while no wake-up is granted, so a wake-up that arrives between its
// check and its sleep is never lost.
#include "External/Src/Tonal/posix/src/MeteredSection.h"

#include "External/Src/Tonal/src/tonal_memory.h"

#include <errno.h>
#include <linux/futex.h>
#include <new>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace Tonal {

namespace {

static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t), "futex words are 32-bit");

void futexWait(std::atomic<int32_t>* word, int32_t expected, const struct timespec* relative) {
    syscall(SYS_futex, (int32_t*)word, FUTEX_WAIT_PRIVATE, expected, relative, nullptr, 0);
}

void futexWake(std::atomic<int32_t>* word, int32_t count) {
    syscall(SYS_futex, (int32_t*)word, FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

uint64_t nowNs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

} // namespace

MeteredSection* MeteredSection::create(int initial, int maximum, const char* name) {
    if (maximum <= 0 || maximum < initial || initial < 0 || name) {
        errno = EINVAL;
        return nullptr;
    }
    void* memory = TONAL_Memory_Alloc(sizeof(MeteredSection));
    if (!memory) {
        errno = ENOMEM;
        return nullptr;
    }
    MeteredSection* section = new (memory) MeteredSection;
    section->m_lock.store(0);
    section->m_waiting = 0;
    section->m_available = initial;
    section->m_maximum = maximum;
    section->m_granted.store(0);
    section->m_initialised = 1;
    return section;
}

void MeteredSection::spinLock() {
    while (m_lock.exchange(1, std::memory_order_acquire) != 0) {
        struct timespec ms = {0, 1000000};
        nanosleep(&ms, nullptr);
    }
}

void MeteredSection::spinUnlock() {
    m_lock.store(0, std::memory_order_release);
}

int MeteredSection::wait(uint32_t milliseconds) {
    const bool forever = milliseconds == TONAL_WAIT_INFINITE;
    const uint64_t deadline = forever ? 0 : nowNs() + (uint64_t)milliseconds * 1000000ull;
    spinLock();
    for (;;) {
        if (m_available > 0) {
            --m_available;
            spinUnlock();
            return 0;
        }
        ++m_waiting;
        for (;;) {
            int32_t granted = m_granted.load();
            if (granted > 0) {
                // A release counted this thread off `waiting` (or another sleeper,
                // whose place this thread then takes); look at the count again.
                m_granted.store(granted - 1);
                break;
            }
            struct timespec relative;
            if (!forever) {
                uint64_t now = nowNs();
                if (now >= deadline) {
                    --m_waiting;
                    spinUnlock();
                    return TONAL_WAIT_TIMEOUT;
                }
                uint64_t left = deadline - now;
                relative.tv_sec = (time_t)(left / 1000000000ull);
                relative.tv_nsec = (long)(left % 1000000000ull);
            }
            spinUnlock();
            futexWait(&m_granted, 0, forever ? nullptr : &relative);
            spinLock();
        }
    }
}

bool MeteredSection::release(int count, int* previous) {
    spinLock();
    if (previous)
        *previous = m_available;
    if (count >= 0 && m_available <= m_maximum - count) {
        m_available += count;
        int wake = count < m_waiting ? count : m_waiting;
        if (wake > 0) {
            m_waiting -= wake;
            m_granted.store(m_granted.load() + wake);
        }
        spinUnlock();
        if (wake > 0)
            futexWake(&m_granted, wake);
        return true;
    }
    spinUnlock();
    errno = EINVAL;
    return false;
}

void MeteredSection::close() {
    this->~MeteredSection();
    TONAL_Memory_Free(this);
}

int MeteredSection::available() {
    spinLock();
    int value = m_available;
    spinUnlock();
    return value;
}

int MeteredSection::waiting() {
    spinLock();
    int value = m_waiting;
    spinUnlock();
    return value;
}

} // namespace Tonal

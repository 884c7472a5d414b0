// PlatAudioLocal: what the virtual device and its system output share inside the module.
#pragma once

#include <mutex>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <vector>

// A mutex that lends its waiter's priority to its holder. The system output's feeder
// runs in the real-time class, as a sound card's pull does; the threads it shares the
// device with (the sound engine's mixer, the game's loop) mostly do not. With a plain
// mutex a normal thread that a busy core preempts while it holds the device keeps the
// feeder waiting for its next turn, tens of milliseconds, and the speakers run dry;
// with this one the holder runs at the feeder's priority until it lets go. Set up on
// its first use (no constructor runs before the program's start-up), a BasicLockable
// for std::lock_guard and std::unique_lock.
class PlatAudioLock {
public:
    void lock() {
        std::call_once(m_once, [this] { init(); });
        pthread_mutex_lock(&m_mutex);
    }
    void unlock() { pthread_mutex_unlock(&m_mutex); }

private:
    void init() {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        // Without priority inheritance (refused by the system) it is still a mutex.
        pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init(&m_mutex, &attr);
        pthread_mutexattr_destroy(&attr);
    }

    std::once_flag m_once;
    pthread_mutex_t m_mutex = PTHREAD_MUTEX_INITIALIZER;
};

// Trims interleaved 16-bit stereo `frames`, oldest first, to keep latency bounded
// without cutting what is heard: quiet frames (both sides within `quietLevel`) go
// until at most `keepQuiet` frames are left, and only past `keepAll` do sounds go
// too, the oldest first. Returns the frames dropped. A short sound that comes while
// the output is held back is heard late rather than not at all, and the delay it
// costs ends with the next quiet stretch.
size_t PlatAudioTrimQuietFirst(std::vector<int16_t>& frames, size_t keepQuiet, size_t keepAll, int quietLevel);

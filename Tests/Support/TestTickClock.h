// TestTickClock: a platform clock the test drives by hand. Tick, counter and
// frequency all count milliseconds from `s_tick`; the file time stays 0.
// Install it with ExeTimeSetClockSource(&TestTickClock::kSource).
#pragma once

#include "Base/Os/Posix/Exe/ExeTime.h"

#include <stdint.h>

struct TestTickClock {
    static inline uint32_t s_tick = 0;
    static uint32_t Tick() { return s_tick; }
    static uint64_t FileTime() { return 0; }
    static bool Counter(uint64_t* counter) {
        *counter = s_tick;
        return true;
    }
    static bool Frequency(uint64_t* perSec) {
        *perSec = 1000;
        return true;
    }
    static inline const ExeClockSource kSource = {Tick, FileTime, Counter, Frequency};
};

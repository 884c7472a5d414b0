// Time: the per-context clock and the conversions between real time and the
// compact second and minute counts since 2001 used in messages and records.
//
// Each property context may carry a time state (slot 1): a real time and a
// millisecond tick that the event layer sets and advances, so a recorded or
// replayed context sees exactly the time of its recording. Only after
// TimeUseContext (mode 1) do the getters read it; before (mode 0) and after
// TimeUsePlatform (mode 2) they read the platform clocks. Ticks wrap; compare them
// by signed difference.
#pragma once

#include <cstdint>

// Slot 1 state. A real time of 0 means "not set".
struct TimeContext {
    uint64_t realTime; // 100-ns units since 1601-01-01 00:00 UTC
    uint32_t tick;     // milliseconds
};

// 2001-01-01 00:00 UTC in real-time units and in minutes since 1601.
constexpr uint64_t TIME_EPOCH_2001 = 126227808000000000ull; // 0x01C07385C89DC000
constexpr uint32_t TIME_EPOCH_2001_MINUTES = 210379680;

enum : uint32_t {
    TIME_UNIT_SECONDS = 0,
    TIME_UNIT_MINUTES = 1,
    TIME_UNIT_HOURS = 2,
    TIME_UNIT_DAYS = 3,
    TIME_UNIT_WEEKS = 4,
    TIME_UNIT_MONTHS = 5,
    TIME_UNIT_YEARS = 6,
};

struct TimeInterval {
    uint32_t unit;  // TIME_UNIT_*
    uint32_t count; // whole units
};

// Start-up step: registers slot 1's procedures.
void TimeStartup();

uint32_t TimeGetMs();         // the context's tick in mode 1, else ExeTimeGetMs
uint32_t TimeGetPlatformMs(); // always ExeTimeGetMs
uint64_t TimeGetFileTime();   // the context's real time in mode 1, else the platform's
uint32_t TimeGetSeconds();    // seconds since 2001 of the current real time
uint32_t TimeGetMinutes();    // minutes since 2001 of the current real time

uint64_t TimeFromSeconds(uint32_t seconds);
uint32_t TimeToSeconds(uint64_t realTime);
// The duration in its largest whole unit; below a minute, seconds.
void TimeSplitInterval(uint32_t seconds, TimeInterval* interval);

void TimeUseContext();  // mode 1
void TimeUsePlatform(); // mode 2
// Sets the current context's time state, once: realTime must be non-zero.
void TimeSetContext(uint64_t realTime, uint32_t tick);
// Moves the current context's clock on; returns the new tick.
uint32_t TimeAdvance(uint32_t milliseconds);

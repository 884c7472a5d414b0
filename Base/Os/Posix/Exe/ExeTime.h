// ExeTime: the platform layer's three clocks.
//
// - ExeTimeGetMs: the process-wide millisecond clock (32-bit, wraps). It starts
//   within about 65 seconds of a wrap-around, signed or unsigned depending on the
//   first reading, so code that compares its times other than by signed
//   difference fails early instead of after weeks.
// - ExeTimeGetFileTime: UTC real time in 100-ns units since 1601-01-01.
// - The interval clock: a smooth millisecond time from the high-resolution counter
//   that agrees with ExeTimeGetMs to within 100 ms, never runs backwards after a
//   disagreement, and re-anchors every second so its arithmetic cannot overflow.
//
// All three read one clock source (CLOCK_MONOTONIC for the tick and the counter,
// CLOCK_REALTIME for the real time). Tests replace the source to run hours of time
// in microseconds and to start next to a wrap.
#pragma once

#include <cstdint>

// Returns the tick plus the start offset. Compare its values by signed difference.
uint32_t ExeTimeGetMs();

// Current UTC time, 100-ns units since 1601-01-01 00:00.
uint64_t ExeTimeGetFileTime();

// Start-up step: computes the start offset before any thread exists. Any first
// ExeTimeGetMs does the same.
void ExeTimeInit();

// One per user (a worker thread); fields in this order.
struct ExeIntervalClock {
    uint64_t frequency;   // counter ticks per second
    uint64_t baseCounter; // counter at baseMs
    uint32_t baseMs;      // ExeTimeGetMs time of baseCounter
    uint32_t last;        // last result
};

void ExeIntervalStart(ExeIntervalClock* clock);
uint32_t ExeIntervalRead(ExeIntervalClock* clock);

// ---- clock source (tests) ---------------------------------------------------------
struct ExeClockSource {
    uint32_t (*getTickMs)();                // the raw millisecond tick, wraps at 2^32
    uint64_t (*getFileTime)();              // UTC, 100-ns units since 1601
    bool (*getCounter)(uint64_t* counter);  // high-resolution counter
    bool (*getFrequency)(uint64_t* perSec); // its ticks per second
};

// Replaces the clock source; null restores the system's. Not for use while other
// threads read the clocks.
void ExeTimeSetClockSource(const ExeClockSource* source);
// Sleeps until the high-resolution counter reaches deadline (the clock source's
// counter units), in one wait: on the system's clock an absolute sleep, so that
// wake-ups do not drift; with a replaced source, the procedure set below (it moves
// the fake clock), or whole milliseconds of real sleep without one.
void ExeSleepUntilCounter(uint64_t deadline);
// The sleep-until of a replaced clock source; null removes it.
void ExeTimeSetSleepUntil(void (*proc)(uint64_t deadline));
// Whether a sleep-until procedure is set.
bool ExeTimeHasSleepUntil();
// Forgets the start offset, so the next reading computes it again from the source.
void ExeTimeResetOffset();
// The offset that the first reading t gives (odd, never 0).
uint32_t ExeTimeOffsetFor(uint32_t firstTick);

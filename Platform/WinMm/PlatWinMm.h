// PlatWinMm: the multimedia timer and the wave device counts over the virtual
// audio device.
//
// `timeSetEvent` starts a periodic timer whose callback runs on a thread of its
// own: on the real clock the thread sleeps to each due time with
// clock_nanosleep (TIMER_ABSTIME, so periods do not drift); on the test clock
// of Platform/Audio it runs one tick each time the clock reaches its due time,
// and the clock's advance waits for the tick to end. `timeKillEvent` stops the
// timer and waits for a tick in progress, unless called from that tick.
// Periods and ticks are recorded for tests, and a test can refuse timers.
#pragma once

#include <stdint.h>

typedef void (*PlatTimerCallback)(uint32_t timerId, uint32_t message, uintptr_t user, uintptr_t reserved1,
                                  uintptr_t reserved2);

enum : uint32_t {
    PLAT_TIME_ONESHOT = 0,
    PLAT_TIME_PERIODIC = 1,
};

// A periodic timer of `periodMs` (at least 1); 0 when refused.
uint32_t timeSetEvent(uint32_t periodMs, uint32_t resolutionMs, PlatTimerCallback callback, uintptr_t user,
                      uint32_t flags);
// 0 when the timer existed and is now stopped, 97 (MMSYSERR_INVALPARAM) otherwise.
uint32_t timeKillEvent(uint32_t timerId);

// Active render and capture endpoints of the virtual device.
uint32_t waveOutGetNumDevs();
uint32_t waveInGetNumDevs();

// ---- test controls ----------------------------------------------------------------------
// Refuses every timeSetEvent while set.
void PlatWinMmRefuseTimers(bool refuse);
// The period asked of the last timer made, and the ticks run by all timers.
uint32_t PlatWinMmLastPeriod();
uint64_t PlatWinMmTicks();
// Live timers (for leak checks).
int PlatWinMmLiveTimers();
// Holds every timer's ticks back (a tick due while held is skipped) until released.
void PlatWinMmHoldTimers(bool hold);

// ExeTimer: timer procedures on the thread "ExeTimer", and the idle procedures.
//
// A timer procedure takes its argument and returns the delay in ms until its next
// call: -1 parks the timer until the next ExeTimerSet, any other negative value is
// taken as 120,000 ms (a setting) after a warning written once per timer. Timers
// run one at a time on one thread, with their property context current. A timer
// deleted while its procedure runs is freed only after that call, and a deleted
// timer is never called again once the thread has seen the deletion. A procedure
// that moves its own timer earlier than its return value keeps the earlier time.
//
// Idle procedures are called by the worker threads through ExeIdleRun, one worker at
// a time; each returns the longest time its caller may sleep (unsigned; -1: no need
// to be called), and the smallest request wins.
#pragma once

#include <cstdint>

struct ExeTimer;
struct PropContext;

typedef int (*ExeTimerProc)(uintptr_t param);
typedef uint32_t (*ExeIdleProc)(uint32_t clockMs, unsigned workerId);

enum : uint32_t {
    EXE_TIMER_SET_ONLY_EARLIER = 1, // ExeTimerSet: a queued timer only moves earlier; -1 leaves it alone
    EXE_TIMER_DELETE_WAIT = 1,      // ExeTimerDelete: wait while the procedure runs
};

// Stores the new timer into *timer; a delay of -1 leaves it parked.
void ExeTimerCreate(ExeTimer** timer, ExeTimerProc proc, int delayMs, uintptr_t param, PropContext* context);
void ExeTimerSet(ExeTimer* timer, int delayMs, uint32_t flags);
void ExeTimerDelete(ExeTimer* timer, uint32_t flags);
// Exit step: stops the thread (waiting up to timeoutMs) and frees deleted timers.
// No timer may be queued and no idle procedure registered any more.
void ExeTimerShutdown(uint32_t timeoutMs);
// The due time of a queued timer; false when it is parked, running or deleted.
bool ExeTimerGetDue(const ExeTimer* timer, uint32_t* due);

void ExeTimerAddIdleProc(ExeIdleProc proc);
void ExeTimerRemoveIdleProc(ExeIdleProc proc);
uint32_t ExeIdleRun(uint32_t clockMs, unsigned workerId);

// ---- settings (tests) ---------------------------------------------------------------------
struct ExeTimerSettings {
    uint32_t negativeSleepMs; // 120,000: the delay that replaces a negative one
    uint32_t maxWaitMs;       // longest single wait of the thread (0xFFFFFFFF: none); a
                              // replaced clock source needs a short one to be seen
};
void ExeTimerSetSettings(const ExeTimerSettings* settings); // null restores the defaults

// PlatAvrt: the multimedia class scheduler's thread registration.
//
// `AvSetMmThreadCharacteristicsA` raises the calling thread to SCHED_FIFO at a
// low real-time priority where the process may, and quietly keeps the normal
// class where it may not (or when a test keeps threads normal); it records the
// task name either way and answers a non-null handle. `AvSetMmThreadPriority`
// moves a registered thread within the class: above normal, its real-time
// priority rises above the class's other threads (a device's own pull above the
// mixers that fill it), so they never hold it back on a busy core.
#pragma once

#include <stdint.h>

void* AvSetMmThreadCharacteristicsA(const char* taskName, uint32_t* taskIndex);

enum : int {
    AVRT_PRIORITY_LOW = -1,
    AVRT_PRIORITY_NORMAL = 0,
    AVRT_PRIORITY_HIGH = 1,
    AVRT_PRIORITY_CRITICAL = 2,
};
// The calling thread's priority within its class (the handle the registration
// gave); false for a null handle or an unknown priority.
bool AvSetMmThreadPriority(void* handle, int priority);

// Registers another thread of the process, one a library started for its own device
// (which it does not register itself), at `priority` within the class; false where
// the process may not or a test keeps threads normal.
bool PlatAvrtRegisterThread(int threadId, int priority);

// ---- test controls ----------------------------------------------------------------------
// Only records (no scheduling change) while set.
void PlatAvrtRecordOnly(bool recordOnly);
// Registrations made, and the task name of the last one.
int PlatAvrtCalls();
// The priority the last AvSetMmThreadPriority asked for (AVRT_PRIORITY_NORMAL before any).
int PlatAvrtLastPriority();
const char* PlatAvrtLastTask();
void PlatAvrtReset();

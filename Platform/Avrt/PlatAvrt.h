// PlatAvrt: the multimedia class scheduler's thread registration.
//
// `AvSetMmThreadCharacteristicsA` raises the calling thread to SCHED_FIFO at a
// low real-time priority where the process may, and quietly keeps the normal
// class where it may not (or when a test keeps threads normal); it records the
// task name either way and answers a non-null handle.
#pragma once

#include <stdint.h>

void* AvSetMmThreadCharacteristicsA(const char* taskName, uint32_t* taskIndex);

// ---- test controls ----------------------------------------------------------------------
// Only records (no scheduling change) while set.
void PlatAvrtRecordOnly(bool recordOnly);
// Registrations made, and the task name of the last one.
int PlatAvrtCalls();
const char* PlatAvrtLastTask();
void PlatAvrtReset();

// W9x: the implementation behind the platform I/O operations table.
//
// Two worker threads "W9xWorker" pass a run token between them: the holder runs the
// idle procedures (and with them the whole game), the other works through queued
// completions. Queued operations of one I/O object run one at a time in queue
// order, whichever worker takes them. Operation ids are never 0: after 0xFFFFFFFF
// comes 1. Shutdown waits until no operation is queued or running.
#pragma once

#include "Base/Os/Posix/Exe/ExeIoApi.h"

#include <cstdint>

// Fills the slots this implementation provides (the file and socket slots belong
// to their own files and stay empty until those fill them).
void W9xFillApi(ExeApi* api);

// Idempotent: starts the events and the workers that are missing.
void W9xThreadInitialize();
// Waits until both completion lists are empty, then stops the workers (waiting up to
// ms for each) and the socket thread.
void W9xThreadShutdown(uint32_t ms);
void W9xSignalExit();
void W9xRun();
// 1 when the operation is complete (or completes within ms), 0 while pending.
int W9xWaitOperation(ExeIoFile* file, uint32_t operationId, uint32_t ms);
void W9xSleep(uint32_t ms);

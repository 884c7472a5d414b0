// W9xLocal: what the worker threads share with the file and socket implementations.
//
// An I/O object is reference-counted; every queued operation holds one reference
// from queueing until it has finished. Its run operation is called on a worker with
// the completion lock held and must leave it, after taking the object's own lock
// when it has one (lock order: completion lock first).
#pragma once

#include "Base/Os/Posix/Exe/Io/W9x.h"
#include "Base/Os/Posix/OsLock.h"
#include "Base/Rtl/Handle.h"

#include <cstdint>

class CW9xIoObject : public CHandleObject {
public:
    // Called with completionLock held; must leave it.
    virtual void Run(void* operation, CritSect* completionLock, uint32_t operationId) = 0;
    // Frees the operation's data after the run.
    virtual void ReleaseOperation(void* operation) = 0;
};

// Queues an operation; returns its id (never 0). Queueing after shutdown began is an
// assertion failure ("!s_destroying").
uint32_t W9xQueueOperation(CW9xIoObject* object, void* operation);

// The next operation id after a given one (1 follows 0xFFFFFFFF); for tests the
// counter can be placed.
uint32_t W9xNextOperationId(uint32_t id);
void W9xSetLastOperationId(uint32_t id);

// The socket thread's stop, run by W9xThreadShutdown once the workers are gone.
void W9xSetSocketStop(void (*stop)());

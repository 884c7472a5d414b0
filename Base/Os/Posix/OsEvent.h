// OsEvent: auto-reset and manual-reset events and the combined wait over several.
//
// An event is a flag that threads wait for. Setting a manual-reset event releases
// every waiter and it stays set until reset; setting an auto-reset event releases
// exactly one wait (the flag is consumed by the wait that sees it). A combined wait
// returns the first set event in array order, so an earlier event wins when several
// are set. Waits have a time limit in milliseconds (OS_INFINITE: none) measured on
// the monotonic clock. Events may be set from any thread, but not from a signal
// handler.
#pragma once

#include "Base/Os/Posix/OsLock.h"

#include <cstdint>

constexpr uint32_t OS_INFINITE = 0xFFFFFFFF;
// The most events one combined wait may take.
constexpr unsigned OS_MAXIMUM_WAIT_OBJECTS = 64;

struct OsEvent;

// Null only when memory runs out.
OsEvent* OsEventCreate(bool manualReset, bool initialState);
// No thread may still wait for the event.
void OsEventClose(OsEvent* event);
void OsEventSet(OsEvent* event);
void OsEventReset(OsEvent* event);
// OS_WAIT_OBJECT_0 when the event was (or became) set within the time, else
// OS_WAIT_TIMEOUT. A time of 0 only looks.
uint32_t OsEventWait(OsEvent* event, uint32_t ms);
// OS_WAIT_OBJECT_0 + the index of the first set event, or OS_WAIT_TIMEOUT;
// OS_WAIT_FAILED for a count of 0 or above OS_MAXIMUM_WAIT_OBJECTS.
uint32_t OsEventWaitAny(unsigned count, OsEvent* const* events, uint32_t ms);

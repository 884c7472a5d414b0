// OsLock: the program's one lock primitive and the named mutexes.
//
// - CritSect is re-entrant: the thread that holds it may enter again and must leave
//   as often as it entered.
// - A named mutex is a lock file under the machine root (QV_ROOT when set) held with
//   flock. The lock belongs to the open file, so it is free again the moment its
//   owner ends for whatever reason; a waiter that takes a lock whose owner never
//   released it is told the mutex was abandoned. Named mutexes are shared by every
//   process that uses the same machine root.
#pragma once

#include <cstdint>
#include <pthread.h>

struct CritSect {
    pthread_mutex_t m_mutex;
};

CritSect* CritSectInit(CritSect* section);
void CritSectDestroy(CritSect* section);
void CritSectEnter(CritSect* section);
void CritSectLeave(CritSect* section);

// ---- named mutexes ---------------------------------------------------------------
struct OsMutex;

enum : uint32_t {
    OS_WAIT_OBJECT_0 = 0,     // taken; the previous owner released it
    OS_WAIT_ABANDONED = 0x80, // taken; the previous owner ended while holding it
    OS_WAIT_TIMEOUT = 0x102,  // still held by another process (or open file)
    OS_WAIT_FAILED = 0xFFFFFFFF,
};

// Opens (creating when needed) the mutex named name (narrow, at most 255
// characters). With takeOwnership the caller tries to take it at once: taken gives
// OsGetLastError() 0; held elsewhere gives OS_ERROR_ALREADY_EXISTS, the mutex still
// opened but not owned. Null on failure, with the error in OsGetLastError().
OsMutex* OsMutexCreate(const char* name, bool takeOwnership);
// Opens an existing mutex only; null (OS_ERROR_FILE_NOT_FOUND) when none was made.
OsMutex* OsMutexOpen(const char* name);
// Waits up to ms milliseconds (0: just try) for ownership.
uint32_t OsMutexWait(OsMutex* mutex, uint32_t ms);
bool OsMutexOwned(const OsMutex* mutex);
// Gives ownership up (the mutex stays open).
void OsMutexRelease(OsMutex* mutex);
// Closes the mutex; an owned mutex is released as if its owner had ended.
void OsMutexClose(OsMutex* mutex);
// The lock file of a name (POSIX, UTF-8): for tests and for tools that inspect it.
bool OsMutexGetPath(const char* name, char* dst, unsigned dstBytes);

// MsgLocal: what the message layer's own files share and nobody else includes.
//
// TEMPORARY: the runtime's re-entrant lock (CritSect), its reference-counted object
// base (CHandleObject) and the context clock (TimeGetMs) are being added to the
// base. Until they are there, the minimal stand-ins below take their place with
// the same names and behaviour; each block switches itself off as soon as the
// real header exists, and is then to be deleted.
#pragma once

#if __has_include("Base/Os/Posix/OsLock.h")
#include "Base/Os/Posix/OsLock.h"
#else
// Stand-in for the base's re-entrant lock.
#include <pthread.h>
struct CritSect {
    pthread_mutex_t m_mutex;
};
inline CritSect* CritSectInit(CritSect* section) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&section->m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return section;
}
inline void CritSectDestroy(CritSect* section) {
    pthread_mutex_destroy(&section->m_mutex);
}
inline void CritSectEnter(CritSect* section) {
    pthread_mutex_lock(&section->m_mutex);
}
inline void CritSectLeave(CritSect* section) {
    pthread_mutex_unlock(&section->m_mutex);
}
#endif

#if __has_include("Base/Rtl/Handle.h")
#include "Base/Rtl/Handle.h"
#else
// Stand-in for the base's reference-counted object: the last release deletes it.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include <atomic>
#include <cstdint>
class CHandleObject {
public:
    CHandleObject() : m_refCount(0) {}
    virtual ~CHandleObject() { ASSERTMSG(!m_refCount.load(), "!m_refCount"); }
    CHandleObject(const CHandleObject&) = delete;
    CHandleObject& operator=(const CHandleObject&) = delete;
    std::atomic<int32_t> m_refCount;
};
inline void HandleObjectAddRef(CHandleObject* object) {
    object->m_refCount.fetch_add(1, std::memory_order_relaxed);
}
inline void HandleObjectRelease(CHandleObject* object) {
    int32_t prevCount = object->m_refCount.fetch_sub(1, std::memory_order_acq_rel);
    ASSERT(prevCount);
    if (prevCount == 1)
        delete object;
}
#endif

#if __has_include("Base/Rtl/Time.h")
#include "Base/Rtl/Time.h"
#else
// Stand-in for the context clock: the platform's millisecond tick.
#include <cstdint>
#include <ctime>
inline uint32_t TimeGetMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)((uint64_t)ts.tv_sec * 1000 + (uint64_t)ts.tv_nsec / 1000000);
}
#endif

// OsLock: re-entrant critical sections over recursive pthread mutexes, and named
// mutexes as flock-held lock files. A lock file holds the owner's process id while
// it is owned and is emptied on a release, so the next owner can tell a released
// mutex from an abandoned one.
#include "Base/Os/Posix/OsLock.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

CritSect* CritSectInit(CritSect* section) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&section->m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return section;
}

void CritSectDestroy(CritSect* section) {
    pthread_mutex_destroy(&section->m_mutex);
}

void CritSectEnter(CritSect* section) {
    pthread_mutex_lock(&section->m_mutex);
}

void CritSectLeave(CritSect* section) {
    pthread_mutex_unlock(&section->m_mutex);
}

// ---- named mutexes ---------------------------------------------------------------
struct OsMutex {
    int m_fd;
    bool m_owned;
};

bool OsMutexGetPath(const char* name, char* dst, unsigned dstBytes) {
    char folder[4096];
    if (!OsPathGetMachineFolder("mutex", "/tmp/qv-mutex", folder, sizeof(folder)))
        return false;
    // The name becomes one file name: '/' and control characters are escaped.
    char escaped[3 * 256 + 1];
    unsigned n = 0;
    for (unsigned i = 0; name[i] && i < 255; ++i) {
        unsigned char c = (unsigned char)name[i];
        if (c < 0x20 || c == '/' || c == '%' || c == 0x7F) {
            snprintf(escaped + n, 4, "%%%02X", c);
            n += 3;
        } else {
            escaped[n++] = (char)c;
        }
    }
    escaped[n] = 0;
    int written = snprintf(dst, dstBytes, "%s/%s", folder, escaped);
    return written > 0 && (unsigned)written < dstBytes;
}

namespace {

// Takes the lock without waiting; records this process as the owner. Returns the
// wait result.
uint32_t TryTake(OsMutex* mutex) {
    if (flock(mutex->m_fd, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? OS_WAIT_TIMEOUT : OS_WAIT_FAILED;
    char previous[32] = {};
    ssize_t got = pread(mutex->m_fd, previous, sizeof(previous) - 1, 0);
    char pid[32];
    int n = snprintf(pid, sizeof(pid), "%d\n", (int)getpid());
    if (ftruncate(mutex->m_fd, 0) != 0 || pwrite(mutex->m_fd, pid, (size_t)n, 0) != n) {
        // The owner record cannot be written; ownership is still ours.
    }
    mutex->m_owned = true;
    return got > 0 ? OS_WAIT_ABANDONED : OS_WAIT_OBJECT_0;
}

OsMutex* OpenMutex(const char* name, bool create) {
    char path[4096];
    if (!OsMutexGetPath(name, path, sizeof(path))) {
        OsSetLastError(OS_ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    int fd = open(path, O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), OS_PATH_MODE_DATA);
    if (fd < 0) {
        OsSetLastError(OsErrorFromErrno(errno));
        return nullptr;
    }
    OsMutex* mutex = new OsMutex{fd, false};
    return mutex;
}

} // namespace

OsMutex* OsMutexCreate(const char* name, bool takeOwnership) {
    OsMutex* mutex = OpenMutex(name, true);
    if (!mutex)
        return nullptr;
    uint32_t error = 0;
    if (takeOwnership) {
        uint32_t result = TryTake(mutex);
        if (result == OS_WAIT_TIMEOUT)
            error = OS_ERROR_ALREADY_EXISTS;
        else if (result == OS_WAIT_FAILED)
            error = OsErrorFromErrno(errno);
    }
    OsSetLastError(error);
    return mutex;
}

OsMutex* OsMutexOpen(const char* name) {
    return OpenMutex(name, false);
}

uint32_t OsMutexWait(OsMutex* mutex, uint32_t ms) {
    ASSERT(mutex);
    if (!mutex)
        return OS_WAIT_FAILED;
    if (mutex->m_owned)
        return OS_WAIT_OBJECT_0;
    // flock has no timed wait: poll at a short step until the time is used up.
    const uint32_t stepMs = 5;
    uint32_t waited = 0;
    for (;;) {
        uint32_t result = TryTake(mutex);
        if (result != OS_WAIT_TIMEOUT || waited >= ms)
            return result;
        uint32_t step = ms - waited < stepMs ? ms - waited : stepMs;
        timespec ts{0, (long)step * 1000000L};
        nanosleep(&ts, nullptr);
        waited += step;
    }
}

bool OsMutexOwned(const OsMutex* mutex) {
    return mutex && mutex->m_owned;
}

void OsMutexRelease(OsMutex* mutex) {
    ASSERT(mutex);
    if (!mutex || !mutex->m_owned)
        return;
    if (ftruncate(mutex->m_fd, 0) != 0) {
        // Left as it is, the next owner sees the mutex as abandoned: still safe.
    }
    flock(mutex->m_fd, LOCK_UN);
    mutex->m_owned = false;
}

void OsMutexClose(OsMutex* mutex) {
    if (!mutex)
        return;
    close(mutex->m_fd);
    delete mutex;
}

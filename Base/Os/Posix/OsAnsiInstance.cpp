// OsAnsiInstance: the single-instance check and the log seam of the narrow-call
// layer.
//
// The instance mutex "KT-Mutex-Window-" + title is a named mutex (a lock file held
// with flock), owned for the rest of the process's life by the instance that takes
// it, so it is free again the moment that instance ends, however it ends.
#include "Base/Os/Posix/OsAnsi.h"

#include "Base/Os/Posix/OsLock.h"
#include "Base/Os/Posix/OsStr.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Platform/Window/PlatWindow.h"

#include <atomic>
#include <cstdio>
#include <ctime>

// ---- log seam ----------------------------------------------------------------------
namespace {
std::atomic<OsLogSeamHook> s_logHook{nullptr};
} // namespace

OsLogSeamHook OsSetLogSeamHook(OsLogSeamHook hook) {
    return s_logHook.exchange(hook);
}

void OsLogSeam(int severity, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    StrPrintfVAnsi(text, sizeof(text), format, args);
    va_end(args);
    OsLogSeamHook hook = s_logHook.load();
    if (hook && hook(severity, text))
        return;
    LogMsgAnsi(severity >= 0 && severity < LOG_NUM_LOGTYPES ? severity : LOG_ERROR, "%s", text);
}

// ---- single-instance check -----------------------------------------------------------
namespace {

constexpr uint32_t kWaitBudgetMs = 60000;
constexpr uint32_t kPollMs = 250;

const OsInstanceClock* s_clock;

uint32_t RealNowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

// Owned for the life of the process, never closed. Never read either, so the store
// must not be optimised away: the leak checker finds the mutex through this pointer.
OsMutex* volatile s_instanceMutex;

struct FindWindow {
    const char16_t* title;
    bool found;
};

bool MatchWindow(void* context, const PlatWindowInfo& info) {
    FindWindow* find = (FindWindow*)context;
    char16_t className[16];
    StrCopy(className, info.className, 16);
    if (StrCmp(className, u"Tolhaven", 8) != 0 || StrCmp(info.title, find->title, 255) != 0)
        return true;
    // The first match: bring it forward when it is shown. A window list without
    // pop-ups: the window is its own last active pop-up.
    if (info.visible)
        PlatWindowBringToFront(info.id);
    find->found = true;
    return false;
}

} // namespace

void OsSetInstanceClock(const OsInstanceClock* clock) {
    s_clock = clock;
}

int OsCheckSingleInstance(const char16_t* title, bool* timedOut) {
    *timedOut = false;
    char name[256];
    int prefix = snprintf(name, sizeof(name), "KT-Mutex-Window-");
    OsStrToNarrow(name + prefix, title, sizeof(name) - (unsigned)prefix);

    OsMutex* mutex = OsMutexCreate(name, true);
    if (mutex && OsGetLastError() == 0) {
        s_instanceMutex = mutex;
        return 0;
    }
    if (!mutex) {
        OsLogSeam(2, "CreateMutexA() failed with GetLastError() %x", OsGetLastError());
        mutex = OsMutexOpen(name);
        if (!mutex) {
            OsLogSeam(2, "OpenMutexA() failed with GetLastError() %x", OsGetLastError());
            *timedOut = true;
            return 1;
        }
    }

    uint32_t (*now)() = s_clock ? s_clock->nowMs : RealNowMs;
    uint32_t start = now();
    while ((int32_t)(now() - start) < (int32_t)kWaitBudgetMs) {
        FindWindow find{title, false};
        PlatWindowEnum(MatchWindow, &find);
        if (find.found) {
            OsMutexClose(mutex);
            return 1;
        }
        uint32_t result;
        if (s_clock) {
            result = OsMutexWait(mutex, 0);
            if (result == OS_WAIT_TIMEOUT)
                s_clock->sleepMs(kPollMs);
        } else {
            result = OsMutexWait(mutex, kPollMs);
        }
        if (result == OS_WAIT_ABANDONED || result == OS_WAIT_OBJECT_0) {
            // The other instance is gone: this one owns the mutex from now on.
            s_instanceMutex = mutex;
            return 0;
        }
    }
    OsMutexClose(mutex);
    *timedOut = true;
    return 1;
}

// ExeIo: the platform I/O front, the run loop, the I/O error codes and the exit
// routine.
//
// The table is filled once by the start-up step; the implementation starts on the
// first ExeIoInitialize, which also registers the exit routine with atexit. The exit
// routine stops, in order: the workers and the socket thread, the timer thread,
// the host-name lookup thread and the deadlock watchdog, each with the same wait.
// Slots that nothing has filled (files and sockets until their implementations
// arrive) refuse: opens fail with code 3, operations return 0.
#include "Base/Os/Posix/Exe/ExeIo.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeThread.h"
#include "Base/Os/Posix/Exe/ExeTimer.h"
#include "Base/Os/Posix/Exe/Io/W9x.h"
#include "Base/Os/Posix/Exe/Io/W9xFile.h"
#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsEvent.h"
#include "Base/Os/Posix/OsLock.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Base/Rtl/Str.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

ExeApi s_api;
CritSect s_frontLock = {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};
std::atomic<bool> s_exitRegistered{false};
std::atomic<int32_t> s_perf[NUM_IOPERF_COUNTERS];

// The may-not-wait marker. "Allocated" mirrors the thread-local slot's life: from the
// start-up step to the end of the exit routine.
constexpr uint32_t kTlsUnallocated = 0xFFFFFFFF;
std::atomic<uint32_t> s_tlsFailWaitCall{kTlsUnallocated};
thread_local bool t_failWaitCall;

std::atomic<const ExeIoLookupHooks*> s_lookupHooks{nullptr};

void ExitAtProcessEnd() {
    ExeIoExitRoutine();
}

} // namespace

void ExeIoStartup() {
    ASSERTMSG(s_tlsFailWaitCall.load() == kTlsUnallocated, "s_tlsFailWaitCall == (DWORD) -1");
    s_tlsFailWaitCall.store(0);
    ASSERTMSG(s_tlsFailWaitCall.load() != kTlsUnallocated, "s_tlsFailWaitCall != (DWORD) -1");
    // Winsock needs no start here: the socket calls are always available.
    CritSectEnter(&s_frontLock);
    if (!s_api.initialize)
        W9xFillApi(&s_api);
    CritSectLeave(&s_frontLock);
}

void ExeIoInitialize() {
    if (!s_exitRegistered.exchange(true))
        atexit(ExitAtProcessEnd);
    CritSectEnter(&s_frontLock);
    if (!s_api.initialize)
        W9xFillApi(&s_api); // a caller earlier than the start-up table
    s_api.initialize();
    CritSectLeave(&s_frontLock);
}

void ExeIoRun() {
    ExeIoInitialize();
    s_api.run();
}

void ExeIoSignalExit() {
    ExeIoInitialize();
    s_api.signalExit();
}

void ExeSleep(uint32_t ms) {
    if (s_api.sleep)
        s_api.sleep(ms);
    else
        W9xSleep(ms);
}

// ---- files ----------------------------------------------------------------------------------

ExeIoFile* ExeIoFileOpen(const char16_t* fullPath, ExeIoFileNotifyProc notifyProc, uint32_t* error, uint32_t flags,
                         uintptr_t reserved, uintptr_t userArg, uint64_t* size, uint64_t* lastWriteTime) {
    ASSERT(fullPath);
    ASSERT(notifyProc);
    ASSERT(error);
    if (!fullPath || !notifyProc || !error)
        return nullptr;
    // A consistency check on the program's own paths, not a guard against outside
    // names: callers pass a path they resolved with PathFromString (the file layer
    // resolves every outside name first and refuses what does not resolve), and a
    // resolved path resolves to itself, so only a caller that skipped the resolution
    // can fail it.
    char16_t temp[MAX_PATH];
    int made = PathFromString(temp, fullPath, MAX_PATH);
    ASSERTMSG(made, "PathFromString(temp, fullPath, arrsize(temp))");
    ASSERTMSG(!made || !StrCmpI(fullPath, temp), "!StrCmpI(fullPath, temp)");
    if (!made || StrCmpI(fullPath, temp)) {
        *error = EXE_IO_ERROR_PATH_NOT_FOUND;
        return nullptr;
    }
    ExeIoInitialize();
    if (!s_api.fileOpen) {
        *error = EXE_IO_ERROR_PATH_NOT_FOUND;
        return nullptr;
    }
    return s_api.fileOpen(fullPath, notifyProc, error, flags, userArg, size, lastWriteTime);
}

void ExeIoFileClose(ExeIoFile* file, uint64_t size) {
    ASSERT(file);
    if (file && s_api.fileClose)
        s_api.fileClose(file, size);
}

uint32_t ExeIoFileRead(ExeIoFile* file, void* buffer, uint64_t offset, uint32_t bytes, uint32_t notify, uintptr_t arg) {
    ASSERT(file);
    ASSERT(buffer);
    ASSERT(bytes);
    if (!file || !buffer || !bytes || !s_api.fileRead)
        return 0;
    return s_api.fileRead(file, offset, buffer, bytes, notify, arg);
}

uint32_t ExeIoFileWrite(ExeIoFile* file, const void* buffer, uint64_t offset, uint32_t bytes, uint32_t notify,
                        uintptr_t arg) {
    ASSERT(file);
    ASSERT(buffer);
    ASSERT(bytes);
    if (!file || !buffer || !bytes || !s_api.fileWrite)
        return 0;
    return s_api.fileWrite(file, offset, buffer, bytes, notify, arg);
}

uint32_t ExeIoFileFlush(ExeIoFile* file, uint64_t size, uint32_t notify, uintptr_t arg) {
    return s_api.fileFlush ? s_api.fileFlush(file, size, notify, arg) : 0;
}

uint32_t ExeIoFileMarker(ExeIoFile* file, uint32_t notify, uintptr_t arg) {
    return s_api.fileMarker ? s_api.fileMarker(file, notify, arg) : 0;
}

int ExeIoWaitOperation(ExeIoFile* file, uint32_t operationId, uint32_t ms) {
    return s_api.waitOperation ? s_api.waitOperation(file, operationId, ms) : 1;
}

bool ExeIoDeleteFile(const char16_t* path) {
    return OsDeleteFile(path);
}

// ---- sockets ----------------------------------------------------------------------------------

uint32_t ExeIoSocketConnect(uint32_t* socketId, const void* address, ExeIoSocketNotifyProc notifyProc,
                            uintptr_t connectArg, const void* data, uint32_t bytes, uint32_t sendBufferBytes,
                            uint32_t receiveBufferBytes) {
    ExeIoInitialize();
    if (!s_api.socketConnect)
        return 10050; // the network is down, as far as the caller can tell
    return s_api.socketConnect(socketId, address, notifyProc, connectArg, data, bytes, 0, 0, 0, sendBufferBytes,
                               receiveBufferBytes);
}

void ExeIoSocketCheckConnect(ExeIoSocketNotifyProc notifyProc, uint32_t socketId) {
    if (s_api.socketCheckConnect)
        s_api.socketCheckConnect(notifyProc, socketId);
}

int ExeIoSocketSend(ExeIoSocket* socket, const void* data, uint32_t bytes) {
    return s_api.socketSend ? s_api.socketSend(socket, data, bytes) : 0;
}

void ExeIoSocketDisconnect(ExeIoSocket* socket, bool postClose) {
    if (s_api.socketDisconnect)
        s_api.socketDisconnect(socket, postClose);
}

void ExeIoSocketDelete(ExeIoSocket* socket) {
    if (s_api.socketDelete)
        s_api.socketDelete(socket);
}

void ExeIoSocketSetOption(ExeIoSocket* socket, uint32_t delay) {
    if (s_api.socketSetOption)
        s_api.socketSetOption(socket, delay);
}

// ---- counters ------------------------------------------------------------------------------

int32_t ExeIoGetPerfCounter(unsigned id) {
    ASSERTMSG(id < NUM_IOPERF_COUNTERS, "id < NUM_IOPERF_COUNTERS");
    if (id >= NUM_IOPERF_COUNTERS)
        return 0;
    return s_perf[id].load(std::memory_order_relaxed);
}

void ExeIoPerfIncrement(unsigned id) {
    if (id < NUM_IOPERF_COUNTERS)
        s_perf[id].fetch_add(1);
}

void ExeIoPerfDecrement(unsigned id) {
    if (id < NUM_IOPERF_COUNTERS)
        s_perf[id].fetch_sub(1);
}

// ---- errors --------------------------------------------------------------------------------

namespace {
struct IoErrorMap {
    uint32_t osError;
    uint32_t ioError;
};
// System error codes (the platform's Windows-valued codes) to I/O codes.
const IoErrorMap s_ioErrorMap[] = {
    {OS_ERROR_SUCCESS, EXE_IO_ERROR_NONE},
    {OS_ERROR_FILE_NOT_FOUND, EXE_IO_ERROR_FILE_NOT_FOUND},
    {OS_ERROR_PATH_NOT_FOUND, EXE_IO_ERROR_PATH_NOT_FOUND},
    {OS_ERROR_BAD_NETPATH, EXE_IO_ERROR_PATH_NOT_FOUND},
    {OS_ERROR_BAD_NET_NAME, EXE_IO_ERROR_PATH_NOT_FOUND},
    {OS_ERROR_INVALID_NAME, EXE_IO_ERROR_PATH_NOT_FOUND},
    {OS_ERROR_FILENAME_EXCED_RANGE, EXE_IO_ERROR_PATH_NOT_FOUND},
    {OS_ERROR_NETWORK_UNREACHABLE, EXE_IO_ERROR_PATH_NOT_FOUND},
    {OS_ERROR_HOST_UNREACHABLE, EXE_IO_ERROR_PATH_NOT_FOUND},
    {OS_ERROR_CANT_ACCESS_DOMAIN_INFO, EXE_IO_ERROR_PATH_NOT_FOUND},
    {OS_ERROR_ACCESS_DENIED, EXE_IO_ERROR_ACCESS_DENIED},
    {OS_ERROR_FILE_EXISTS, EXE_IO_ERROR_ACCESS_DENIED},
    {OS_ERROR_ALREADY_EXISTS, EXE_IO_ERROR_ACCESS_DENIED},
    {OS_ERROR_SHARING_VIOLATION, EXE_IO_ERROR_SHARING_VIOLATION},
};
} // namespace

uint32_t ExeIoMapError(uint32_t osError) {
    for (const IoErrorMap& m : s_ioErrorMap)
        if (m.osError == osError)
            return m.ioError;
    LogMsgAnsi(LOG_PERF, "Unexpected Win32 error [%#x]", osError);
    return EXE_IO_ERROR_PATH_NOT_FOUND;
}

uint32_t ExeIoMapLastError() {
    return ExeIoMapError(OsGetLastError());
}

uint32_t ExeIoMapErrno(int error) {
    uint32_t osError = OsErrorFromErrno(error);
    if (osError == OS_ERROR_INVALID_FUNCTION && error) {
        // The platform table does not know it: name the errno itself.
        LogMsgAnsi(LOG_PERF, "Unexpected Win32 error [%#x]", (unsigned)error);
        return EXE_IO_ERROR_PATH_NOT_FOUND;
    }
    return ExeIoMapError(osError);
}

void ExeFatalPrintf(const char* format, ...) {
    char text[257];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    ErrAssertFailed(text, nullptr, 0);
}

void ExeHideTopmostWindow() {
    // The headless window model has no active or topmost window, so there is none
    // to move out of the way of a native box.
}

// ---- the may-not-wait marker ------------------------------------------------------------------

bool ExeIoGetFailWaitCall() {
    ASSERTMSG(s_tlsFailWaitCall.load() != kTlsUnallocated, "s_tlsFailWaitCall != (DWORD) -1");
    return t_failWaitCall;
}

void ExeIoSetFailWaitCall(bool failWait) {
    t_failWaitCall = failWait;
}

// ---- exit -------------------------------------------------------------------------------------

void ExeIoSetLookupHooks(const ExeIoLookupHooks* hooks) {
    s_lookupHooks.store(hooks);
}

void ExeIoExitRoutine() {
    const uint32_t wait = OS_INFINITE;
    const ExeIoLookupHooks* hooks = s_lookupHooks.load();
    if (hooks && hooks->lookupsRegistered && hooks->lookupsRegistered())
        ASSERTMSG(false, "NotifyProc");
    if (s_api.shutdown)
        s_api.shutdown(wait);
    ExeTimerShutdown(wait);
    if (hooks && hooks->shutdown)
        hooks->shutdown(wait);
    ExeDeadlockShutdown(wait);
    // Winsock needs no cleanup.
    s_tlsFailWaitCall.store(kTlsUnallocated);
}

// ---- a write that reports its loss -------------------------------------------------------------

namespace {

struct FlushedWriteWait {
    std::atomic<bool> done{false};
    std::atomic<uint32_t> result{0};
};

void FlushedWriteNotify(ExeIoFile*, uint32_t code, void* record, uintptr_t* userArg) {
    if (code != NOTIFY_FILE_FLUSH)
        return;
    FlushedWriteWait* wait = (FlushedWriteWait*)*userArg;
    wait->result.store(((const W9xFileRecord*)record)->result);
    wait->done.store(true);
}

} // namespace

bool ExeIoFileWriteFlushed(const char16_t* fullPath, const void* data, uint32_t bytes) {
    FlushedWriteWait wait;
    uint32_t error = 0;
    uint64_t size = 0, time = 0;
    ExeIoFile* file =
        ExeIoFileOpen(fullPath, FlushedWriteNotify, &error, W9X_FILE_OPEN_WRITE, 0, (uintptr_t)&wait, &size, &time);
    if (!file)
        return false;
    bool ok = !bytes || ExeIoFileWrite(file, data, 0, bytes, W9X_FILE_IO_SYNC, 0) == 0;
    if (ok) {
        const uint32_t operation = ExeIoFileFlush(file, bytes, 1, 0);
        if (operation)
            ExeIoWaitOperation(file, operation, OS_INFINITE);
        // The wait ends with the operation; its notification may still be on its way.
        for (unsigned spins = 0; operation && !wait.done.load() && spins < 10000; ++spins) {
            timespec pause = {0, 1000000};
            nanosleep(&pause, nullptr);
        }
        ok = wait.done.load() && wait.result.load() == 0;
    }
    ExeIoFileClose(file, IO_FILE_DONT_TRUNCATE);
    return ok;
}

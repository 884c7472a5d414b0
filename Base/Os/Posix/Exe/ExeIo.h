// ExeIo: the platform I/O front and the process's run loop.
//
// Every asynchronous file and socket operation and the run loop go through the
// operations table (ExeIoApi.h), filled once at start-up by the worker-thread
// implementation. The front checks its arguments, starts the implementation on
// first need (which registers the platform exit routine with atexit) and calls the
// slot. The main thread, after start-up, sits in ExeIoRun until ExeIoSignalExit;
// the exit signal is manual-reset, so a signal given before ExeIoRun is not lost.
//
// The same module keeps the I/O performance counters, the per-thread marker that
// forbids waiting inside completion handlers, and the one mapping of system errors
// to the I/O error codes:
//   0 success; 2 file not found; 3 path not found and the network's unreachable or
//   invalid names (and anything not listed, logged "Unexpected Win32 error [%#x]");
//   4 access denied or already exists; 5 sharing violation.
#pragma once

#include "Base/Os/Posix/Exe/ExeIoApi.h"

#include <cstdint>

enum : uint32_t {
    EXE_IO_ERROR_NONE = 0,
    EXE_IO_ERROR_FILE_NOT_FOUND = 2,
    EXE_IO_ERROR_PATH_NOT_FOUND = 3,
    EXE_IO_ERROR_ACCESS_DENIED = 4,
    EXE_IO_ERROR_SHARING_VIOLATION = 5,
};

// Performance counters: 1 threads running, 2 threads started, 14 host-name lookups
// pending, 15 lookups started; the others stay 0.
constexpr unsigned NUM_IOPERF_COUNTERS = 17;
enum : unsigned {
    IOPERF_THREADS_RUNNING = 1,
    IOPERF_THREADS_STARTED = 2,
    IOPERF_LOOKUPS_PENDING = 14,
    IOPERF_LOOKUPS_STARTED = 15,
};

// Start-up step: the may-not-wait marker and the operations table.
void ExeIoStartup();

// Starts the implementation (idempotent); the first call registers the exit routine.
void ExeIoInitialize();
// Wakes the workers and blocks until ExeIoSignalExit.
void ExeIoRun();
void ExeIoSignalExit();
void ExeSleep(uint32_t ms);

// fullPath must be a canonical full path (a relative or non-canonical one is an
// assertion failure). Null on failure with *error set.
ExeIoFile* ExeIoFileOpen(const char16_t* fullPath, ExeIoFileNotifyProc notifyProc, uint32_t* error, uint32_t flags,
                         uintptr_t reserved, uintptr_t userArg, uint64_t* size, uint64_t* lastWriteTime);
void ExeIoFileClose(ExeIoFile* file, uint64_t size);
// Return the operation id (0 when the operation was done at once or refused).
uint32_t ExeIoFileRead(ExeIoFile* file, void* buffer, uint64_t offset, uint32_t bytes, uint32_t notify, uintptr_t arg);
uint32_t ExeIoFileWrite(ExeIoFile* file, const void* buffer, uint64_t offset, uint32_t bytes, uint32_t notify,
                        uintptr_t arg);
uint32_t ExeIoFileFlush(ExeIoFile* file, uint64_t size, uint32_t notify, uintptr_t arg);
uint32_t ExeIoFileMarker(ExeIoFile* file, uint32_t notify, uintptr_t arg);
// 1 when the operation is complete (or completes within ms), 0 while pending.
int ExeIoWaitOperation(ExeIoFile* file, uint32_t operationId, uint32_t ms);
// Deletes a file at once, outside the table.
bool ExeIoDeleteFile(const char16_t* path);
// Creates or replaces the file with exactly these bytes, written at once and flushed;
// true only when every byte was written and the flush reported success (what a close
// would report). For files whose loss the caller must notice; waits for the disk.
bool ExeIoFileWriteFlushed(const char16_t* fullPath, const void* data, uint32_t bytes);

uint32_t ExeIoSocketConnect(uint32_t* socketId, const void* address, ExeIoSocketNotifyProc notifyProc,
                            uintptr_t connectArg, const void* data, uint32_t bytes, uint32_t sendBufferBytes,
                            uint32_t receiveBufferBytes);
void ExeIoSocketCheckConnect(ExeIoSocketNotifyProc notifyProc, uint32_t socketId);
int ExeIoSocketSend(ExeIoSocket* socket, const void* data, uint32_t bytes);
void ExeIoSocketDisconnect(ExeIoSocket* socket, bool postClose);
void ExeIoSocketDelete(ExeIoSocket* socket);
void ExeIoSocketSetOption(ExeIoSocket* socket, uint32_t delay);

// ---- counters --------------------------------------------------------------------
int32_t ExeIoGetPerfCounter(unsigned id); // id < NUM_IOPERF_COUNTERS
void ExeIoPerfIncrement(unsigned id);
void ExeIoPerfDecrement(unsigned id);

// ---- errors ------------------------------------------------------------------------
// The I/O code of the calling thread's last system error (OsGetLastError).
uint32_t ExeIoMapLastError();
// The I/O code of a system error code (OS_ERROR_*), logging unlisted ones.
uint32_t ExeIoMapError(uint32_t osError);
// The I/O code of an errno value, through the platform's errno table.
uint32_t ExeIoMapErrno(int error);

// Formats at most 256 narrow characters and reports them as an assertion failure
// without source file or line. For system calls failing at start-up.
void ExeFatalPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Takes a topmost pop-up window out of the way before a native box is shown.
void ExeHideTopmostWindow();

// ---- the may-not-wait marker ---------------------------------------------------------
// Nonzero on a thread while it runs completion handlers, which must not wait for
// other threads. Asserted to be allocated (between ExeIoStartup and the exit routine).
bool ExeIoGetFailWaitCall();
void ExeIoSetFailWaitCall(bool failWait);

// ---- seams ---------------------------------------------------------------------------
// The host-name lookup's part of the exit routine: whether lookups are still
// registered (an assertion failure at exit) and the stop of its thread.
struct ExeIoLookupHooks {
    bool (*lookupsRegistered)();
    void (*shutdown)(uint32_t waitMs);
};
void ExeIoSetLookupHooks(const ExeIoLookupHooks* hooks);
// The exit routine (registered with atexit by the first ExeIoInitialize). Tests call
// it to stop everything; it may run again after a later ExeIoInitialize.
void ExeIoExitRoutine();

// W9xFile: the file slots of the platform I/O operations table (queued file I/O).
//
// A file is opened into a reference-counted object. Reads, writes, flushes and
// markers are queued to the worker threads and run there with ordinary system calls
// at explicit 64-bit offsets, one operation of a file at a time and in queue order;
// the file's notify procedure is called after an operation that asked for it, the
// notifications of one file in the order its operations were queued. Reads
// and writes can also run at once on the calling thread. The object lives until its
// opener closed it and every operation queued on it has run. The disk file itself is
// let go sooner: at the close when nothing is left to perform, else right after the
// last queued operation touched the disk and before its notification, so that the
// path can be opened again as soon as the close returns or the last completion is
// heard of.
//
// On Linux an advisory flock stands in for the share modes: a read-write open takes
// an exclusive lock, a shared-read open a shared one, and a conflict is error 5.
//
// Results: a read past the end of the file is filled with zeros and is no error; a
// real read error also zero-fills but is reported (the record's result, or the
// return value of a read done at once), so callers never mistake lost bytes for
// zeros. Write and flush errors are reported the same way. A full disk on any write
// shows "Disk full!" and ends the process with exit code 1.
#pragma once

#include "Base/Os/Posix/Exe/ExeIoApi.h"
#include "Base/Rtl/Exe/ExeArchive.h" // NOTIFY_FILE_*: the operation codes

#include <cstddef>
#include <cstdint>

// A flush's size that keeps the file's length.
constexpr uint64_t IO_FILE_DONT_TRUNCATE = 0xFFFFFFFFFFFFFFFFull;

// Open flags of W9xFileOpen.
enum : uint32_t {
    W9X_FILE_OPEN_WRITE = 1,        // write access required (created when missing)
    W9X_FILE_OPEN_NEVER_CREATE = 4, // only an existing file
    W9X_FILE_OPEN_READ_ONLY = 8,    // skip the read-write attempt (error 5)
};
// Flags of W9xFileRead and W9xFileWrite.
enum : uint32_t {
    W9X_FILE_IO_NOTIFY = 1, // call the notify procedure after the queued operation
    W9X_FILE_IO_SYNC = 2,   // run at once on the calling thread
    // With W9X_FILE_IO_SYNC, reads only: done at once only when every byte is in the
    // page cache, else nothing is done and the result is W9X_FILE_NOT_CACHED (queue
    // the read instead). Also refused while a write or flush queued on the file has
    // not reached the disk, so that a read never overtakes a write queued before it,
    // and while a trace procedure or a read fault is set, so that tests see every read
    // where it is queued.
    W9X_FILE_IO_NOWAIT = 4,
    // With W9X_FILE_IO_SYNC and W9X_FILE_IO_NOWAIT, for a range the caller read
    // before: copied from a read-only shared mapping of the file, without a system
    // call once the mapping covers the range (its pages are taken as resident; one the
    // kernel dropped meanwhile is read in by the page fault, as a swapped-out page
    // is). The mapping shows what the file holds, as a read would: writes performed
    // before, by us or by others. Refused as W9X_FILE_IO_NOWAIT is, and also when the
    // file cannot be mapped or no longer covers the range (cut short by someone else:
    // the copy faults and is abandoned), so the caller reads the usual way.
    W9X_FILE_IO_MAPPED = 8,
};
// A W9X_FILE_IO_NOWAIT read that was not done.
constexpr uint32_t W9X_FILE_NOT_CACHED = 997;

// What the notify procedure receives as its record. For a flush, offset holds the
// new size (or IO_FILE_DONT_TRUNCATE). result is 0 or the I/O error code.
struct W9xFileRecord {
    uintptr_t argument;
    uint32_t operationId;
    uint32_t result;
    uint64_t offset;
    void* buffer;
    uint32_t bytes;
};

void* W9xFileAllocBuffer(size_t bytes);
void W9xFileFreeBuffer(void* buffer);
ExeIoFile* W9xFileOpen(const char16_t* fullPath, ExeIoFileNotifyProc notifyProc, uint32_t* error, uint32_t flags,
                       uintptr_t userArg, uint64_t* size, uint64_t* lastWriteTime);
// access: 0x80000000 read, 0x40000000 write; creation 1 new, 2 always, 3 existing,
// 4 open always, 5 truncate existing; share: 1 read, 2 write.
ExeIoFile* W9xFileOpenEx(const char16_t* fullPath, ExeIoFileNotifyProc notifyProc, uint32_t* error, uint32_t access,
                         uint32_t creation, uint32_t share, uint32_t attributes, uintptr_t userArg, uint64_t* size,
                         uint64_t* lastWriteTime);
// Sets the length (unless IO_FILE_DONT_TRUNCATE) and drops the opener's reference.
void W9xFileClose(ExeIoFile* file, uint64_t size);
// Queued: the operation id. With W9X_FILE_IO_SYNC: 0 when every byte was
// transferred (a read past the end counts), else the I/O error code.
uint32_t W9xFileRead(ExeIoFile* file, uint64_t offset, void* buffer, uint32_t bytes, uint32_t flags, uintptr_t arg);
uint32_t W9xFileWrite(ExeIoFile* file, uint64_t offset, const void* buffer, uint32_t bytes, uint32_t flags,
                      uintptr_t arg);
uint32_t W9xFileFlush(ExeIoFile* file, uint64_t size, uint32_t notify, uintptr_t arg);
uint32_t W9xFileMarker(ExeIoFile* file, uint32_t notify, uintptr_t arg);
// Sets the last-write time (100-ns units since 1601) at once.
bool W9xFileSetTime(ExeIoFile* file, uint64_t lastWriteTime);

// Fills slots 6 to 13, 16 and 17.
void W9xFileFillApi(ExeApi* api);

// ---- test seams ----------------------------------------------------------------------
// A fault: the (skip + 1)-th matching operation fails with errno error after
// transferring partialBytes; repeat keeps failing every later match. Opens fail
// before anything is opened. pathPart, when set, limits the fault to paths holding
// that text (narrow, POSIX form).
enum W9xFileFaultOp : uint32_t { W9X_FAULT_NONE, W9X_FAULT_OPEN, W9X_FAULT_READ, W9X_FAULT_WRITE, W9X_FAULT_FLUSH };
struct W9xFileFault {
    W9xFileFaultOp op;
    uint32_t skip;
    int error;
    uint32_t partialBytes;
    bool repeat;
    const char* pathPart;
};
// Null clears the fault. The fault is copied (pathPart must outlive it).
void W9xFileInjectFault(const W9xFileFault* fault);
// Called for every read, write and flush as it reaches the disk (code NOTIFY_FILE_*,
// offset or new size, bytes).
typedef void (*W9xFileTraceProc)(uint32_t code, uint64_t offset, uint32_t bytes);
void W9xFileSetTrace(W9xFileTraceProc proc);
// Reads done at once from the page cache (W9X_FILE_IO_NOWAIT): 0 as described there,
// 1 never (the queued path only), 2 also while a trace procedure is set (a test that
// holds writes in its trace and reads at once).
void W9xFileSetNoWaitReads(uint32_t mode);

// W9xFile: queued file I/O on the worker threads (see W9xFile.h for the guarantees).
#include "Base/Os/Posix/Exe/Io/W9xFile.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ErrDump/ErrGuard.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/Io/W9xLocal.h"
#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Platform/Dialog/PlatDialog.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// ---- fault injection and trace ----------------------------------------------------------
std::mutex s_faultLock;
W9xFileFault s_fault;
uint32_t s_faultSeen;
bool s_faultFired;
std::atomic<W9xFileTraceProc> s_trace{nullptr};
std::atomic<uint32_t> s_noWaitMode{0};
std::atomic<bool> s_noWaitUnsupported{false}; // the kernel or file system refused the flag once

bool ReadFaultArmed() {
    std::lock_guard<std::mutex> guard(s_faultLock);
    return s_fault.op == W9X_FAULT_READ && (!s_faultFired || s_fault.repeat);
}

// The fault to apply to this operation, if any (its errno and partial byte count).
bool TakeFault(W9xFileFaultOp op, const char* path, int* error, uint32_t* partialBytes) {
    std::lock_guard<std::mutex> guard(s_faultLock);
    if (s_fault.op != op || (s_faultFired && !s_fault.repeat))
        return false;
    if (s_fault.pathPart && (!path || !strstr(path, s_fault.pathPart)))
        return false;
    if (s_faultSeen++ < s_fault.skip)
        return false;
    s_faultFired = true;
    *error = s_fault.error;
    *partialBytes = s_fault.partialBytes;
    return true;
}

void Trace(uint32_t code, uint64_t offset, uint32_t bytes) {
    if (W9xFileTraceProc proc = s_trace.load())
        proc(code, offset, bytes);
}

// 100-ns units since 1601 <-> POSIX time.
constexpr uint64_t kEpochDelta = 11644473600ull;
uint64_t FileTimeFromTimespec(const timespec& ts) {
    return ((uint64_t)ts.tv_sec + kEpochDelta) * 10000000ull + (uint64_t)ts.tv_nsec / 100;
}

struct Operation {
    uint32_t code;
    uint32_t notify;
    W9xFileRecord record;
};

[[noreturn]] void DiskFull() {
    PlatDialogMessageBox("Error", "Disk full!", PLAT_MB_OK | PLAT_MB_ICONERROR | 0x1000 /* system modal */);
    MemSetNoLeakReport();
    fflush(nullptr);
    _exit(1);
}

class CW9xFile : public CW9xIoObject {
public:
    CW9xFile(int fd, char* path, ExeIoFileNotifyProc notify, uintptr_t userArg)
        : m_fd(fd), m_path(path), m_notify(notify), m_userArg(userArg) {
        CritSectInit(&m_lock);
    }
    ~CW9xFile() override {
        ASSERTMSG(!m_refCount, "!m_refCount");
        Unmap();
        CloseDescriptor();
        CritSectDestroy(&m_lock);
        MemFree(m_path);
    }

    // Closes the descriptor, which also lets go of the flock. Called once nothing can
    // touch the disk through this object any more.
    void CloseDescriptor() {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }

    void Run(void* operation, CritSect* completionLock, uint32_t operationId) override {
        Operation* op = (Operation*)operation;
        CritSectEnter(&m_lock);
        CritSectLeave(completionLock);
        Perform(op->code, &op->record);
        if (op->code == NOTIFY_FILE_WRITE || op->code == NOTIFY_FILE_FLUSH)
            m_changesQueued.fetch_sub(1);
        // After the opener's close, the last operation to touch the disk closes the
        // descriptor before anyone hears of its completion: whoever reacts to the
        // notification by opening the file again must not meet our share lock.
        if (m_state.fetch_sub(1) == (kClosed | 1))
            CloseDescriptor();
        uint64_t turn = m_performed++;
        CritSectLeave(&m_lock);
        // Completions are heard of in the order the operations ran, although the two
        // workers call out with no lock held: a failed write must reach its owner
        // before the flush or marker queued behind it. The wait is only for the other
        // worker's notify procedure of the same file.
        std::unique_lock<std::mutex> guard(m_turnLock);
        m_turnChanged.wait(guard, [&] { return m_turn == turn; });
        guard.unlock();
        if (op->notify) {
            op->record.operationId = operationId;
            m_notify((ExeIoFile*)this, op->code, &op->record, &m_userArg);
        }
        guard.lock();
        ++m_turn;
        guard.unlock();
        m_turnChanged.notify_all();
    }
    void ReleaseOperation(void* operation) override { delete (Operation*)operation; }

    // Runs one operation; the result goes into record->result.
    void Perform(uint32_t code, W9xFileRecord* record) {
        switch (code) {
            case NOTIFY_FILE_FLUSH:
                record->result = Flush(record->offset);
                break;
            case NOTIFY_FILE_READ:
                record->result = Read(record->offset, record->buffer, record->bytes);
                break;
            case NOTIFY_FILE_WRITE:
                record->result = Write(record->offset, record->buffer, record->bytes);
                break;
            case NOTIFY_FILE_MARKER:
                record->result = 0;
                break;
            default:
                ASSERTMSG(false, "No valid case for switch variable 'code'");
                break;
        }
    }

    uint32_t Read(uint64_t offset, void* buffer, uint32_t bytes) {
        Trace(NOTIFY_FILE_READ, offset, bytes);
        uint8_t* dst = (uint8_t*)buffer;
        uint32_t done = 0;
        uint32_t result = 0;
        int faultError = 0;
        uint32_t partial = 0;
        bool fault = TakeFault(W9X_FAULT_READ, m_path, &faultError, &partial);
        uint32_t limit = fault ? (partial < bytes ? partial : bytes) : bytes;
        while (done < limit) {
            ssize_t got = pread(m_fd, dst + done, limit - done, (off_t)(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                result = ExeIoMapErrno(errno);
                break;
            }
            if (got == 0)
                break; // end of file: zeros follow, and that is no error
            done += (uint32_t)got;
        }
        if (fault && !result)
            result = ExeIoMapErrno(faultError);
        if (done < bytes)
            memset(dst + done, 0, bytes - done);
        return result;
    }

    // A read done only from the page cache (W9X_FILE_IO_NOWAIT). A range cached in
    // part reads short and then meets EAGAIN: the whole read goes to the queue then,
    // which overwrites what was copied.
    uint32_t ReadNoWait(uint64_t offset, void* buffer, uint32_t bytes) {
        if (!NoWaitAllowed())
            return W9X_FILE_NOT_CACHED;
        uint8_t* dst = (uint8_t*)buffer;
        uint32_t done = 0;
        while (done < bytes) {
            iovec part = {dst + done, bytes - done};
            ssize_t got = preadv2(m_fd, &part, 1, (off_t)(offset + done), RWF_NOWAIT);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                if (errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL)
                    s_noWaitUnsupported.store(true, std::memory_order_relaxed);
                // Not cached, or an error that the queued read will report.
                return W9X_FILE_NOT_CACHED;
            }
            if (got == 0)
                break; // end of file: zeros follow, as for the queued read
            done += (uint32_t)got;
        }
        if (done < bytes)
            memset(dst + done, 0, bytes - done);
        return 0;
    }

    // Whether a read at once may run now (W9X_FILE_IO_NOWAIT's conditions).
    bool NoWaitAllowed() const {
        uint32_t mode = s_noWaitMode.load(std::memory_order_relaxed);
        return mode != 1 && !s_noWaitUnsupported.load(std::memory_order_relaxed) &&
               !m_changesQueued.load(std::memory_order_acquire) && !(mode == 0 && s_trace.load()) &&
               !ReadFaultArmed();
    }

    // A read of a range read before, copied from the file's mapping (W9X_FILE_IO_MAPPED).
    // The mapping is made, or moved to a larger size, at the first read it does not
    // cover; bytes past the file's end in its last page read as zeros, as a read
    // fills them.
    uint32_t ReadMapped(uint64_t offset, void* buffer, uint32_t bytes) {
        if (!NoWaitAllowed())
            return W9X_FILE_NOT_CACHED;
        std::lock_guard<std::mutex> guard(m_mapLock);
        const uint64_t end = offset + bytes;
        if (end > m_mapBytes && !MapAtLeast(end))
            return W9X_FILE_NOT_CACHED;
        if (!ErrCopyGuarded(buffer, m_map + offset, bytes))
            return W9X_FILE_NOT_CACHED; // the file no longer reaches that far
        return 0;
    }
    // Under m_mapLock. Maps at least bytes (more, so that a growing file is not
    // mapped again at every read past the last end); a mapping may reach past the
    // file's end, whose pages are never touched unless the file was cut short.
    bool MapAtLeast(uint64_t bytes) {
        if (m_mapFailed || m_fd < 0)
            return false;
        uint64_t size = m_mapBytes ? m_mapBytes : kMinMapBytes;
        while (size < bytes)
            size *= 2;
        if ((uint64_t)(size_t)size != size)
            return false;
        void* map = m_map ? mremap(m_map, (size_t)m_mapBytes, (size_t)size, MREMAP_MAYMOVE)
                          : mmap(nullptr, (size_t)size, PROT_READ, MAP_SHARED, m_fd, 0);
        if (map == MAP_FAILED) {
            // Not mappable (opened for writing only, a file system without it): the
            // reads go the usual way from here on.
            Unmap();
            m_mapFailed = true;
            return false;
        }
        m_map = (uint8_t*)map;
        m_mapBytes = size;
        return true;
    }
    void Unmap() {
        if (m_map)
            munmap(m_map, (size_t)m_mapBytes);
        m_map = nullptr;
        m_mapBytes = 0;
    }

    uint32_t Write(uint64_t offset, const void* buffer, uint32_t bytes) {
        Trace(NOTIFY_FILE_WRITE, offset, bytes);
        const uint8_t* src = (const uint8_t*)buffer;
        int faultError = 0;
        uint32_t partial = 0;
        bool fault = TakeFault(W9X_FAULT_WRITE, m_path, &faultError, &partial);
        uint32_t limit = fault ? (partial < bytes ? partial : bytes) : bytes;
        uint32_t done = 0;
        int error = 0;
        while (done < limit) {
            ssize_t put = pwrite(m_fd, src + done, limit - done, (off_t)(offset + done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                error = put < 0 ? errno : EIO;
                break;
            }
            done += (uint32_t)put;
        }
        if (!error && fault)
            error = faultError;
        if (error == ENOSPC)
            DiskFull();
        return error ? ExeIoMapErrno(error) : 0;
    }

    uint32_t Flush(uint64_t size) {
        Trace(NOTIFY_FILE_FLUSH, size, 0);
        int faultError = 0;
        uint32_t partial = 0;
        bool fault = TakeFault(W9X_FAULT_FLUSH, m_path, &faultError, &partial);
        if (fault)
            return ExeIoMapErrno(faultError);
        if (size != IO_FILE_DONT_TRUNCATE && ftruncate(m_fd, (off_t)size) != 0)
            return ExeIoMapErrno(errno);
        if (fdatasync(m_fd) != 0)
            return ExeIoMapErrno(errno);
        return 0;
    }

    int m_fd;
    char* m_path;
    CritSect m_lock;
    // Operations queued and not yet performed, plus kClosed once the opener closed
    // the file: whoever takes it to exactly kClosed closes the descriptor.
    static constexpr uint32_t kClosed = 0x80000000u;
    std::atomic<uint32_t> m_state{0};
    // Writes and flushes queued and not yet performed: reads at once wait for none.
    std::atomic<uint32_t> m_changesQueued{0};
    // The read-only mapping of W9X_FILE_IO_MAPPED reads, made at the first one.
    static constexpr uint64_t kMinMapBytes = 1u << 20;
    std::mutex m_mapLock;
    uint8_t* m_map = nullptr; // under m_mapLock, as the two below
    uint64_t m_mapBytes = 0;
    bool m_mapFailed = false;
    uint64_t m_performed = 0; // queued operations performed so far (under m_lock)
    // The next performed operation whose completion may be heard of.
    std::mutex m_turnLock;
    std::condition_variable m_turnChanged;
    uint64_t m_turn = 0;
    ExeIoFileNotifyProc m_notify;
    uintptr_t m_userArg;
};

CW9xFile* FromIo(ExeIoFile* file) {
    return (CW9xFile*)(CW9xIoObject*)(void*)file;
}
ExeIoFile* ToIo(CW9xFile* file) {
    return (ExeIoFile*)(void*)(CW9xIoObject*)file;
}

// An open file description with its share lock, or -1 with *error set.
int OpenLocked(const char* path, int openFlags, bool exclusive, uint32_t* error) {
    int fd;
    do
        fd = open(path, openFlags | O_CLOEXEC, OS_PATH_MODE_DATA);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *error = ExeIoMapErrno(errno);
        return -1;
    }
    if (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        *error = EXE_IO_ERROR_SHARING_VIOLATION;
        close(fd);
        return -1;
    }
    *error = 0;
    return fd;
}

// Steps shared by both opens once a descriptor exists: kind check, size, time, object.
ExeIoFile* FinishOpen(int fd, char* posix, ExeIoFileNotifyProc notifyProc, uint32_t* error, uintptr_t userArg,
                      uint64_t* size, uint64_t* lastWriteTime) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = EXE_IO_ERROR_FILE_NOT_FOUND;
        close(fd);
        MemFree(posix);
        return nullptr;
    }
    if (size)
        *size = (uint64_t)st.st_size;
    if (lastWriteTime)
        *lastWriteTime = FileTimeFromTimespec(st.st_mtim);
    CW9xFile* file = new CW9xFile(fd, posix, notifyProc, userArg);
    HandleObjectAddRef(file);
    return ToIo(file);
}

char* PosixPath(const char16_t* fullPath, uint32_t* error) {
    char posix[4 * MAX_PATH];
    if (!OsPathToPosix(fullPath, posix, sizeof(posix))) {
        *error = ExeIoMapLastError();
        if (!*error)
            *error = EXE_IO_ERROR_PATH_NOT_FOUND;
        return nullptr;
    }
    return (char*)MEM_DUP(posix, strlen(posix) + 1, 0);
}

bool InjectedOpenFault(const char* posix, uint32_t* error) {
    int faultError = 0;
    uint32_t partial = 0;
    if (!TakeFault(W9X_FAULT_OPEN, posix, &faultError, &partial))
        return false;
    *error = ExeIoMapErrno(faultError);
    return true;
}

} // namespace

void* W9xFileAllocBuffer(size_t bytes) {
    return MEM_ALLOC(bytes, 0);
}

void W9xFileFreeBuffer(void* buffer) {
    MemFree(buffer);
}

ExeIoFile* W9xFileOpen(const char16_t* fullPath, ExeIoFileNotifyProc notifyProc, uint32_t* error, uint32_t flags,
                       uintptr_t userArg, uint64_t* size, uint64_t* lastWriteTime) {
    constexpr uint32_t FLAGS = W9X_FILE_OPEN_WRITE | W9X_FILE_OPEN_READ_ONLY;
    ASSERTMSG((flags & FLAGS) != FLAGS, "(flags & FLAGS) != FLAGS");
    ASSERT(error);
    if (!error || (flags & FLAGS) == FLAGS)
        return nullptr;
    char* posix = PosixPath(fullPath, error);
    if (!posix)
        return nullptr;
    int fd = -1;
    if (!(flags & W9X_FILE_OPEN_READ_ONLY)) {
        bool create = (flags & W9X_FILE_OPEN_WRITE) && !(flags & W9X_FILE_OPEN_NEVER_CREATE);
        if (!InjectedOpenFault(posix, error))
            fd = OpenLocked(posix, O_RDWR | (create ? O_CREAT : 0), true, error);
    } else {
        *error = EXE_IO_ERROR_SHARING_VIOLATION;
    }
    if (fd < 0) {
        uint32_t reason = *error;
        if (flags & W9X_FILE_OPEN_WRITE) {
            MemFree(posix);
            return nullptr;
        }
        if (!InjectedOpenFault(posix, error))
            fd = OpenLocked(posix, O_RDONLY, false, error);
        if (fd < 0) {
            MemFree(posix);
            return nullptr;
        }
        *error = reason; // why write access is missing
    }
    return FinishOpen(fd, posix, notifyProc, error, userArg, size, lastWriteTime);
}

ExeIoFile* W9xFileOpenEx(const char16_t* fullPath, ExeIoFileNotifyProc notifyProc, uint32_t* error, uint32_t access,
                         uint32_t creation, uint32_t share, uint32_t, uintptr_t userArg, uint64_t* size,
                         uint64_t* lastWriteTime) {
    ASSERT(error);
    if (!error)
        return nullptr;
    char* posix = PosixPath(fullPath, error);
    if (!posix)
        return nullptr;
    bool write = access & 0x40000000u;
    int openFlags = write ? O_RDWR : O_RDONLY;
    struct stat st;
    bool existed = stat(posix, &st) == 0;
    switch (creation) {
        case 1:
            openFlags |= O_CREAT | O_EXCL;
            break;
        case 2:
            openFlags |= O_CREAT | O_TRUNC;
            break;
        case 4:
            openFlags |= O_CREAT;
            break;
        case 5:
            openFlags |= O_TRUNC;
            break;
        default:
            break;
    }
    // Exclusive unless every other opener may share what this one does.
    bool exclusive = write ? !(share & 2) : !(share & 1);
    int fd = -1;
    if (!InjectedOpenFault(posix, error))
        fd = OpenLocked(posix, openFlags, exclusive, error);
    if (fd < 0) {
        MemFree(posix);
        return nullptr;
    }
    // Creating over an existing file reports "already exists" even on success.
    *error = existed && (creation == 2 || creation == 4) ? (uint32_t)EXE_IO_ERROR_ACCESS_DENIED : 0u;
    return FinishOpen(fd, posix, notifyProc, error, userArg, size, lastWriteTime);
}

void W9xFileClose(ExeIoFile* io, uint64_t size) {
    CW9xFile* file = FromIo(io);
    ASSERT(file);
    if (!file)
        return;
    {
        // The opener reads no more: its mapping goes before the file may be cut.
        std::lock_guard<std::mutex> guard(file->m_mapLock);
        file->Unmap();
        file->m_mapFailed = true;
    }
    if (size != IO_FILE_DONT_TRUNCATE) {
        CritSectEnter(&file->m_lock);
        if (ftruncate(file->m_fd, (off_t)size) != 0)
            LogMsgAnsi(LOG_ERROR, "W9xFile: setting the end of \"%s\" failed (errno %d)", file->m_path, errno);
        CritSectLeave(&file->m_lock);
    }
    // With nothing left to perform the descriptor goes now, not when the last
    // reference does: a worker still finishing a completion may hold the object a
    // moment longer, and the file must be free to open again once we return.
    uint32_t state = file->m_state.fetch_or(CW9xFile::kClosed);
    ASSERTMSG(!(state & CW9xFile::kClosed), "!m_closed");
    if (!state)
        file->CloseDescriptor();
    HandleObjectRelease(file);
}

namespace {
uint32_t Queue(CW9xFile* file, Operation* op) {
    if (op->code == NOTIFY_FILE_WRITE || op->code == NOTIFY_FILE_FLUSH)
        file->m_changesQueued.fetch_add(1, std::memory_order_acq_rel);
    uint32_t state = file->m_state.fetch_add(1);
    ASSERTMSG(!(state & CW9xFile::kClosed), "!m_closed");
    return W9xQueueOperation(file, op);
}

uint32_t ReadOrWrite(uint32_t code, ExeIoFile* io, uint64_t offset, void* buffer, uint32_t bytes, uint32_t flags,
                     uintptr_t arg) {
    CW9xFile* file = FromIo(io);
    ASSERT(file);
    if (!file)
        return 0;
    if (flags & W9X_FILE_IO_SYNC) {
        // Done at once without the file's lock; pread and pwrite keep no file position.
        if (code == NOTIFY_FILE_READ && (flags & W9X_FILE_IO_NOWAIT))
            return flags & W9X_FILE_IO_MAPPED ? file->ReadMapped(offset, buffer, bytes)
                                              : file->ReadNoWait(offset, buffer, bytes);
        return code == NOTIFY_FILE_READ ? file->Read(offset, buffer, bytes) : file->Write(offset, buffer, bytes);
    }
    return Queue(file, new Operation{code, flags & W9X_FILE_IO_NOTIFY, {arg, 0, 0, offset, buffer, bytes}});
}
} // namespace

uint32_t W9xFileRead(ExeIoFile* file, uint64_t offset, void* buffer, uint32_t bytes, uint32_t flags, uintptr_t arg) {
    return ReadOrWrite(NOTIFY_FILE_READ, file, offset, buffer, bytes, flags, arg);
}

uint32_t W9xFileWrite(ExeIoFile* file, uint64_t offset, const void* buffer, uint32_t bytes, uint32_t flags,
                      uintptr_t arg) {
    return ReadOrWrite(NOTIFY_FILE_WRITE, file, offset, (void*)buffer, bytes, flags, arg);
}

uint32_t W9xFileFlush(ExeIoFile* io, uint64_t size, uint32_t notify, uintptr_t arg) {
    CW9xFile* file = FromIo(io);
    ASSERT(file);
    if (!file)
        return 0;
    return Queue(file, new Operation{NOTIFY_FILE_FLUSH, notify ? 1u : 0u, {arg, 0, 0, size, nullptr, 0}});
}

uint32_t W9xFileMarker(ExeIoFile* io, uint32_t notify, uintptr_t arg) {
    CW9xFile* file = FromIo(io);
    ASSERT(file);
    if (!file)
        return 0;
    return Queue(file, new Operation{NOTIFY_FILE_MARKER, notify ? 1u : 0u, {arg, 0, 0, 0, nullptr, 0}});
}

bool W9xFileSetTime(ExeIoFile* io, uint64_t lastWriteTime) {
    CW9xFile* file = FromIo(io);
    ASSERT(file);
    if (!file)
        return false;
    uint64_t units = lastWriteTime - kEpochDelta * 10000000ull;
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = (time_t)(units / 10000000ull);
    times[1].tv_nsec = (long)(units % 10000000ull) * 100;
    return futimens(file->m_fd, times) == 0;
}

void W9xFileFillApi(ExeApi* api) {
    api->fileAllocBuffer = W9xFileAllocBuffer;
    api->fileFreeBuffer = W9xFileFreeBuffer;
    api->fileOpen = W9xFileOpen;
    api->fileOpenEx = W9xFileOpenEx;
    api->fileClose = W9xFileClose;
    api->fileRead = W9xFileRead;
    api->fileWrite = W9xFileWrite;
    api->fileFlush = W9xFileFlush;
    api->fileMarker = W9xFileMarker;
    api->fileSetTime = W9xFileSetTime;
}

void W9xFileInjectFault(const W9xFileFault* fault) {
    std::lock_guard<std::mutex> guard(s_faultLock);
    s_fault = fault ? *fault : W9xFileFault{};
    s_faultSeen = 0;
    s_faultFired = false;
}

void W9xFileSetTrace(W9xFileTraceProc proc) {
    s_trace.store(proc);
}

void W9xFileSetNoWaitReads(uint32_t mode) {
    s_noWaitMode.store(mode);
}

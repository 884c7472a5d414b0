// ExeFile: archive manager, stream buffers and standalone files over the queued file
// operations (see ExeFile.h for what it guarantees).
#include "Base/Rtl/Exe/ExeFile.h"

#include "Base/Compress/Compress.h"
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsSysInfo.h"
#include "Base/Os/Posix/Exe/Io/W9xFile.h"
#include "Base/Os/Posix/OsLock.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Os/Posix/OsStr.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Exe/ExeArchiveFormat.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <deque>
#include <pthread.h>
#include <thread>
#include <vector>

namespace {

enum : uint32_t { OP_READY = 0, OP_READING = 1, OP_WRITING = 2 };
constexpr uint64_t kMaxAlloc = 0x7FFFFFFF;

CritSect s_archiveLock = {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};
uint64_t s_bytesInFlight; // under the lock
uint64_t s_throttle;      // under the lock

struct Lock {
    Lock() { CritSectEnter(&s_archiveLock); }
    ~Lock() { CritSectLeave(&s_archiveLock); }
};

class ExeFileConn;

// Freed buffer blocks kept for the next open: a stream read and let go again and again
// costs no trip to the heap. One list per power-of-two block size up to kMaxPooled,
// each holding a few blocks (a burst of opens may allocate; the lists stay small).
class BlockPool {
public:
    static constexpr size_t kMinPooled = 4096;
    static constexpr size_t kMaxPooled = 256 * 1024;
    static constexpr unsigned kClasses = 7; // 4 KiB to 256 KiB
    static constexpr unsigned kPerClass = 8;

    // The size to allocate for a request: its class's, or the request beyond them.
    static size_t Rounded(size_t bytes) {
        if (bytes > kMaxPooled)
            return bytes;
        size_t size = kMinPooled;
        while (size < bytes)
            size <<= 1;
        return size;
    }
    void* Take(size_t bytes) {
        size_t size = Rounded(bytes);
        if (size <= kMaxPooled) {
            std::lock_guard<std::mutex> guard(m_lock);
            unsigned c = Class(size);
            if (m_count[c])
                return m_blocks[c][--m_count[c]];
        }
        return MEM_ALLOC(size, 0);
    }
    // A block goes to the largest class it can serve (the heap may have given more
    // than was asked for); one of more than twice the largest class goes back.
    void Give(void* block) {
        size_t size = MemSize(block);
        if (size >= kMinPooled && size < 2 * kMaxPooled) {
            std::lock_guard<std::mutex> guard(m_lock);
            unsigned c = kClasses - 1;
            while ((kMinPooled << c) > size)
                --c;
            if (m_count[c] < kPerClass) {
                m_blocks[c][m_count[c]++] = block;
                return;
            }
        }
        MemFree(block);
    }

private:
    static unsigned Class(size_t size) {
        unsigned c = 0;
        while ((kMinPooled << c) < size)
            ++c;
        return c;
    }
    std::mutex m_lock;
    void* m_blocks[kClasses][kPerClass] = {};
    unsigned m_count[kClasses] = {};
};
// Never destroyed: blocks may come back from threads still running at exit.
BlockPool& Pool() {
    static BlockPool* s_pool = new BlockPool();
    return *s_pool;
}

// One heap block: the members, the data, then 2 zero bytes.
class alignas(16) ExeFileBuffer : public CHandleObject {
public:
    static constexpr size_t kHeader = (sizeof(CHandleObject) + 96 + 15) & ~(size_t)15;

    // Null when the block would reach the heap's largest request.
    static ExeFileBuffer* Create(uint64_t bytes, uint32_t extraBytes) {
        if (!Fits(bytes))
            return nullptr;
        void* block = Pool().Take(kHeader + (size_t)bytes + 2);
        ExeFileBuffer* buffer = new (block) ExeFileBuffer();
        buffer->m_totalBytes = (uint32_t)bytes;
        buffer->m_extraBytes = extraBytes;
        buffer->Data()[bytes] = 0;
        buffer->Data()[bytes + 1] = 0;
        HandleObjectAddRef(buffer);
        return buffer;
    }
    static bool Fits(uint64_t bytes) { return kHeader + bytes + 2 < kMaxAlloc; }
    static ExeFileBuffer* FromData(const void* data) { return (ExeFileBuffer*)(void*)((uint8_t*)data - kHeader); }
    static void operator delete(void* block) { Pool().Give(block); }

    uint8_t* Data() { return (uint8_t*)this + kHeader; }
    // Empties the buffer and marks it corrupt.
    void MakeCorrupt() {
        m_corrupt = true;
        m_totalBytes = 0;
        m_extraBytes = 0;
        Data()[0] = 0;
        Data()[1] = 0;
    }

    bool m_corrupt = false;
    bool m_writeFailed = false; // a write of these bytes did not reach the disk
    uint32_t m_crc = 0;         // of a read in flight, 0 for none to check
    uint64_t m_readOffset = 0;  // where that read starts in the file
    uint32_t m_extraBytes = 0;
    ExeIoFile* m_file = nullptr;
    uint32_t m_ioId = 0;
    uint32_t m_lockCount = 0;
    ExeFileConn* m_owner = nullptr;
    uint32_t m_totalBytes = 0;
    uint32_t m_op = OP_READY;
};
static_assert(sizeof(ExeFileBuffer) <= ExeFileBuffer::kHeader, "buffer header");

void BufferRelease(ExeFileBuffer* buffer) {
    if (buffer)
        HandleObjectRelease(buffer);
}
void BufferLock(ExeFileBuffer* buffer) {
    if (!buffer->m_lockCount++)
        HandleObjectAddRef(buffer);
}
void BufferUnlock(ExeFileBuffer* buffer) {
    ASSERT(buffer->m_lockCount);
    if (buffer->m_lockCount && !--buffer->m_lockCount)
        HandleObjectRelease(buffer);
}

// ---- registry objects -------------------------------------------------------------------
class ExeFileConn : public CHandleObject {
public:
    ~ExeFileConn() override { MemFree(m_name); }
    // Completion of a flush or marker queued with this object as its argument.
    virtual void OnIoComplete(uint32_t code, uint32_t result) = 0;
    // Completion of a read or write of a buffer this object owns.
    virtual void OnBufferComplete(uint32_t code, uint32_t result, ExeFileBuffer* buffer) = 0;

    void IoBegin() {
        if (!m_ioCount++)
            HandleObjectAddRef(this);
    }
    void IoEnd() {
        ASSERT(m_ioCount);
        if (m_ioCount && !--m_ioCount)
            HandleObjectRelease(this);
    }

    char16_t* m_name = nullptr;
    ExeIoFile* m_file = nullptr;
    uint32_t m_openError = 0;
    uint32_t m_ioCount = 0;
    uint32_t m_kind = 0; // 1 archive manager, 0 standalone file
    uint64_t m_time = 0;
};

std::vector<ExeFileConn*>& Registry() {
    static std::vector<ExeFileConn*>* s_registry = new std::vector<ExeFileConn*>();
    return *s_registry;
}
ExeFileConn* RegistryFind(const char16_t* path) {
    for (ExeFileConn* conn : Registry())
        if (!StrCmpI(conn->m_name, path))
            return conn;
    return nullptr;
}
void RegistryRemove(ExeFileConn* conn) {
    auto& registry = Registry();
    for (size_t i = 0; i < registry.size(); ++i)
        if (registry[i] == conn) {
            registry.erase(registry.begin() + (long)i);
            return;
        }
}

// Starts a read or write of a buffer; the buffer and the owner stay alive until it completes.
void BufferStart(ExeFileBuffer* buffer, ExeFileConn* owner, uint32_t code, uint64_t offset, const void* data,
                 uint32_t bytes) {
    ASSERT(buffer->m_op == OP_READY);
    HandleObjectAddRef(buffer);
    HandleObjectAddRef(owner);
    buffer->m_owner = owner;
    buffer->m_file = owner->m_file;
    s_bytesInFlight += bytes;
    uint32_t id;
    if (code == NOTIFY_FILE_READ) {
        buffer->m_corrupt = false;
        buffer->m_op = OP_READING;
        id = ExeIoFileRead(owner->m_file, (void*)data, offset, bytes, W9X_FILE_IO_NOTIFY, 0);
    } else {
        buffer->m_op = OP_WRITING;
        id = ExeIoFileWrite(owner->m_file, data, offset, bytes, W9X_FILE_IO_NOTIFY, 0);
    }
    ASSERT(id);
    buffer->m_ioId = id;
}

// Throttle: waits, outside the lock, while the bytes in flight reach the limit.
void WaitThrottle() {
    for (unsigned round = 0; s_throttle && s_bytesInFlight >= s_throttle; ++round) {
        CritSectLeave(&s_archiveLock);
        ExeSleep(round ? 1 : 0);
        CritSectEnter(&s_archiveLock);
    }
}

// Completed reads and writes, counted under the archive lock; waiters sleep on the
// condition until it moves (one condition for all: a wait makes and destroys no OS
// object).
std::atomic<uint64_t> s_readsDone{0};
std::mutex s_readDoneLock;
std::condition_variable s_readDone;

void SignalReadDone() {
    {
        std::lock_guard<std::mutex> guard(s_readDoneLock);
        s_readsDone.fetch_add(1, std::memory_order_relaxed);
    }
    s_readDone.notify_all();
}

// Waits until the buffer's operation op is done (the lock is left while waiting). The
// count is taken under the archive lock before the check, and a completion moves it
// after marking its buffer under that lock, so no completion slips between the two.
void WaitOp(ExeFileBuffer* buffer, uint32_t op) {
    while (buffer->m_op == op) {
        uint64_t seen = s_readsDone.load(std::memory_order_relaxed);
        CritSectLeave(&s_archiveLock);
        {
            std::unique_lock<std::mutex> guard(s_readDoneLock);
            s_readDone.wait(guard, [&] { return s_readsDone.load(std::memory_order_relaxed) != seen; });
        }
        CritSectEnter(&s_archiveLock);
    }
}
void WaitRead(ExeFileBuffer* buffer) {
    WaitOp(buffer, OP_READING);
}

bool OpenPlatformFile(ExeFileConn* conn, const char16_t* path, uint32_t flags, uint32_t* error, uint64_t* size) {
    uint32_t ioFlags = (flags & EXE_FILE_OPEN_WRITE ? (uint32_t)W9X_FILE_OPEN_WRITE : 0u) |
                       (flags & EXE_FILE_OPEN_READ_ONLY ? (uint32_t)W9X_FILE_OPEN_READ_ONLY : 0u);
    conn->m_file = ExeIoFileOpen(path, ExeFileNotify, error, ioFlags, 0, (uintptr_t)conn, size, &conn->m_time);
    if (!conn->m_file)
        return false;
    conn->m_openError = *error;
    conn->m_name = StrDup(path);
    Registry().push_back(conn);
    return true;
}

} // namespace

// ---- the archive manager -------------------------------------------------------------------
struct ExeOpenFile {
    uint32_t fileId;
    uint8_t stream;
    uint32_t uniqueId;
    uint32_t refs;
    ExeFileBuffer* buffer;
    // The bytes of the last write (a reference), whose outcome ExeFileWaitWritten
    // reports: reading may replace buffer with its decoded form meanwhile.
    ExeFileBuffer* written = nullptr;
};

// A compressing write waiting for its stored form (see "parallel compression").
struct CompressJob {
    ExeArchiveMgr* mgr;
    uint32_t fileId;
    uint8_t stream;
    bool takeRef;          // the write opened the stream for its caller
    uint8_t* input;        // a copy of the caller's bytes, freed once compressed
    uint32_t bytes;        // of the input
    ExeFileBuffer* buffer; // receives the stored form
    bool done;             // under the compressor's lock
};

struct ExeArchiveMgr final : public ExeFileConn {
    ~ExeArchiveMgr() override {
        ASSERTMSG(m_pending.empty(), "m_pending.empty()");
        if (!m_streams.empty()) {
            for (ExeOpenFile* file : m_streams)
                LogMsgAnsi(LOG_ERROR, "File 0x%x:0x%x", file->fileId, file->stream);
            ASSERTMSG(false, "!m_hashTable.Head()");
        }
        uint64_t logicalEnd = IO_FILE_DONT_TRUNCATE;
        if (m_archive) {
            uint64_t end = 0;
            ExeArchiveClose(m_archive, &end);
            if (m_modified)
                logicalEnd = end;
        }
        if (m_file)
            ExeIoFileClose(m_file, logicalEnd);
        RegistryRemove(this);
    }
    void OnIoComplete(uint32_t code, uint32_t result) override {
        if (m_archive)
            ExeArchiveOnIoComplete(m_archive, code, result == 0);
        IoEnd();
    }
    void OnBufferComplete(uint32_t code, uint32_t result, ExeFileBuffer*) override {
        // A failed write reaches the engine before the flush or marker behind it.
        if (code == NOTIFY_FILE_WRITE && result && m_archive)
            ExeArchiveOnIoComplete(m_archive, NOTIFY_FILE_WRITE, false);
    }

    ExeOpenFile* FindOpen(uint32_t fileId, uint8_t stream) {
        uint32_t unique = m_archive ? ExeArchiveFindStream(m_archive, fileId, stream) : 0;
        for (ExeOpenFile* file : m_streams)
            if ((unique && file->uniqueId == unique) || (file->fileId == fileId && file->stream == stream))
                return file;
        return nullptr;
    }
    void ReleaseOpen(ExeOpenFile* file) {
        if (--file->refs)
            return;
        for (size_t i = 0; i < m_streams.size(); ++i)
            if (m_streams[i] == file)
                m_streams.erase(m_streams.begin() + (long)i);
        BufferRelease(file->buffer);
        BufferRelease(file->written);
        delete file;
        HandleObjectRelease(this);
    }

    // Stream extents whose bytes passed their CRC in this open archive: a later read
    // of the same (offset, size, CRC) is not checked again. Any write over an extent
    // forgets it, so that bytes we replaced are checked at their next read.
    struct Verified {
        uint32_t bytes;
        uint32_t crc;
    };
    void Forget(uint64_t offset, uint32_t bytes) {
        uint64_t end = offset + bytes;
        auto it = m_verified.upper_bound(offset);
        if (it != m_verified.begin() && std::prev(it)->first + std::prev(it)->second.bytes > offset)
            --it;
        while (it != m_verified.end() && it->first < end)
            it = m_verified.erase(it);
    }
    // Whether the extent's bytes passed their check in this open and no write of ours
    // went over them since.
    bool IsVerified(uint64_t offset, uint32_t bytes, uint32_t crc) const {
        auto it = m_verified.find(offset);
        return crc && it != m_verified.end() && it->second.bytes == bytes && it->second.crc == crc;
    }
    // Checks a completed read of bytes at offset against crc (0: nothing to check).
    bool CheckRead(uint64_t offset, const uint8_t* data, uint32_t bytes, uint32_t crc) {
        if (!crc)
            return true;
        auto it = m_verified.find(offset);
        if (it != m_verified.end() && it->second.bytes == bytes && it->second.crc == crc)
            return true;
        if (CrcCompute(0, data, bytes) != crc)
            return false;
        Forget(offset, bytes);
        m_verified[offset] = {bytes, crc};
        return true;
    }

    // Whether the engine may change the archive: the disk file is open for writing.
    // Changes asked of one that may not are refused with a log line.
    bool MayChange(const char* what, uint32_t fileId) {
        if (m_archive && m_openError == 0)
            return true;
        LogMsg(LOG_ERROR, u"ExeFile: \"%s\" is open read-only; %S of file 0x%x refused", m_name, what, fileId);
        return false;
    }

    ExeArchive* m_archive = nullptr;
    bool m_writable = false;
    bool m_modified = false;
    ExeOpenFile* m_activeFile = nullptr;
    std::vector<ExeOpenFile*> m_streams;
    std::map<uint64_t, Verified> m_verified;
    std::deque<CompressJob*> m_pending; // writes not yet in the archive, oldest first
    uint64_t m_pendingBytes = 0;
};

namespace {

ExeArchiveMgr* Mgr(void* owner) {
    return (ExeArchiveMgr*)owner;
}

void MgrFlushProc(void* owner) {
    ExeArchiveMgr* mgr = Mgr(owner);
    mgr->IoBegin();
    ExeIoFileFlush(mgr->m_file, IO_FILE_DONT_TRUNCATE, 1, (uintptr_t)(ExeFileConn*)mgr);
}
void MgrMarkerProc(void* owner) {
    ExeArchiveMgr* mgr = Mgr(owner);
    mgr->IoBegin();
    ExeIoFileMarker(mgr->m_file, 1, (uintptr_t)(ExeFileConn*)mgr);
}
// A stream's read: done here on the caller's thread when its bytes are in the page
// cache and no write is still queued ahead of it (the platform layer refuses it then),
// else queued to run in the background. A large stream is always queued: its copy and
// CRC pass would make the open itself slow. An extent this open already read and
// checked is copied from the file's mapping, without a system call (its pages were
// just in memory; the mapping shows the file's bytes as a read would); the platform
// layer refuses that under the same conditions, and when the file was cut short
// behind our back, and the read then goes the usual way.
constexpr uint32_t kMaxReadAtOpen = 1u << 20;
void MgrReadProc(void* owner, uint64_t offset, void* buffer, uint32_t bytes) {
    ExeArchiveMgr* mgr = Mgr(owner);
    ASSERT(mgr->m_activeFile && mgr->m_activeFile->buffer->Data() == buffer);
    if (!mgr->m_activeFile)
        return;
    ExeFileBuffer* target = mgr->m_activeFile->buffer;
    target->m_readOffset = offset;
    if (bytes <= kMaxReadAtOpen && mgr->IsVerified(offset, bytes, target->m_crc) &&
        ExeIoFileRead(mgr->m_file, buffer, offset, bytes,
                      W9X_FILE_IO_SYNC | W9X_FILE_IO_NOWAIT | W9X_FILE_IO_MAPPED, 0) == 0) {
        target->m_corrupt = false;
        target->m_crc = 0;
        return;
    }
    if (bytes <= kMaxReadAtOpen &&
        ExeIoFileRead(mgr->m_file, buffer, offset, bytes, W9X_FILE_IO_SYNC | W9X_FILE_IO_NOWAIT, 0) == 0) {
        target->m_corrupt = false;
        if (!mgr->CheckRead(offset, target->Data(), bytes, target->m_crc))
            target->MakeCorrupt();
        target->m_crc = 0;
        return;
    }
    BufferStart(target, mgr, NOTIFY_FILE_READ, offset, buffer, bytes);
}
bool MgrReadSyncProc(void* owner, uint64_t offset, void* buffer, uint32_t bytes) {
    if (!bytes)
        return true;
    return ExeIoFileRead(Mgr(owner)->m_file, buffer, offset, bytes, W9X_FILE_IO_SYNC, 0) == 0;
}
void MgrWriteProc(void* owner, uint64_t offset, const void* data, uint32_t bytes) {
    ExeArchiveMgr* mgr = Mgr(owner);
    if (!bytes)
        return;
    mgr->Forget(offset, bytes);
    ExeFileBuffer* buffer;
    if (mgr->m_activeFile && mgr->m_activeFile->buffer->Data() == data) {
        buffer = mgr->m_activeFile->buffer;
        HandleObjectAddRef(buffer);
    } else {
        // The engine may change its metadata while the write waits: write from a copy.
        buffer = ExeFileBuffer::Create(bytes, 0);
        ASSERT(buffer);
        if (!buffer)
            return;
        MemCopy(buffer->Data(), data, bytes);
    }
    BufferStart(buffer, mgr, NOTIFY_FILE_WRITE, offset, buffer->Data(), bytes);
    BufferRelease(buffer);
}
bool MgrWriteSyncProc(void* owner, uint64_t offset, const void* data, uint32_t bytes) {
    if (!bytes)
        return true;
    Mgr(owner)->Forget(offset, bytes);
    return ExeIoFileWrite(Mgr(owner)->m_file, data, offset, bytes, W9X_FILE_IO_SYNC, 0) == 0;
}

} // namespace

// ---- the standalone file -------------------------------------------------------------------
struct ExeStandaloneFile final : public ExeFileConn {
    struct Request {
        uint64_t offset;
        uint32_t bytes;
        bool flushBeforeIssue;
        ExeFileBuffer* buffer; // null for a truncation
    };

    ~ExeStandaloneFile() override {
        BufferRelease(m_buffer);
        if (m_file)
            ExeIoFileClose(m_file, m_endOfFile > m_logicalSize ? m_logicalSize : IO_FILE_DONT_TRUNCATE);
        RegistryRemove(this);
    }
    bool Busy() const { return m_flushCount || m_writeCount || !m_pending.empty(); }

    void Issue(const Request& request) {
        if (!request.buffer) {
            IoBegin();
            ++m_flushCount;
            m_endOfFile = request.offset;
            ExeIoFileFlush(m_file, request.offset, 1, (uintptr_t)(ExeFileConn*)this);
        } else {
            ASSERT(!m_writeCount);
            IoBegin();
            ++m_writeCount;
            if (request.offset + request.bytes > m_endOfFile)
                m_endOfFile = request.offset + request.bytes;
            BufferStart(request.buffer, this, NOTIFY_FILE_WRITE, request.offset, request.buffer->Data(), request.bytes);
        }
    }
    void FlushOnly() {
        IoBegin();
        ++m_flushCount;
        ExeIoFileFlush(m_file, IO_FILE_DONT_TRUNCATE, 1, (uintptr_t)(ExeFileConn*)this);
    }
    // A write of bytes of buffer at offset, or (buffer null) a truncation to offset.
    void QueueWrite(ExeFileBuffer* buffer, uint64_t offset, uint32_t bytes, bool flushBeforeIssue) {
        bool busy = Busy();
        if (!busy && !flushBeforeIssue) {
            Issue({offset, bytes, false, buffer});
            return;
        }
        if (buffer)
            HandleObjectAddRef(buffer);
        if (m_pending.empty())
            HandleObjectAddRef(this);
        m_pending.push_back({offset, bytes, flushBeforeIssue, buffer});
        if (flushBeforeIssue && !busy)
            FlushOnly();
    }
    void IssueHead() {
        Request request = m_pending.front();
        m_pending.erase(m_pending.begin());
        Issue(request);
        BufferRelease(request.buffer);
        if (m_pending.empty())
            HandleObjectRelease(this); // the list's reference (the I/O count holds us)
    }
    void Advance(bool afterWrite) {
        if (m_pending.empty() || m_writeCount)
            return;
        if (afterWrite && m_pending.front().flushBeforeIssue) {
            m_pending.front().flushBeforeIssue = false;
            FlushOnly();
            return;
        }
        if (!m_flushCount)
            IssueHead();
    }
    void OnIoComplete(uint32_t code, uint32_t result) override {
        if (code == NOTIFY_FILE_FLUSH) {
            ASSERT(m_flushCount);
            --m_flushCount;
            if (result) {
                LogMsg(LOG_ERROR, u"ExeFile: flushing \"%s\" failed (error %u)", m_name, result);
                m_writeFailed = true;
            }
            Advance(false);
        }
        IoEnd();
    }
    void OnBufferComplete(uint32_t code, uint32_t result, ExeFileBuffer*) override {
        if (code != NOTIFY_FILE_WRITE) {
            if (result)
                LogMsg(LOG_ERROR, u"ExeFile: reading \"%s\" failed (error %u)", m_name, result);
            return;
        }
        if (result) {
            LogMsg(LOG_ERROR, u"ExeFile: writing \"%s\" failed (error %u)", m_name, result);
            m_writeFailed = true;
        }
        ASSERT(m_writeCount);
        --m_writeCount;
        Advance(true);
        IoEnd();
    }

    ExeFileBuffer* m_buffer = nullptr;
    bool m_writeFailed = false; // a write or flush since the last ExeFileStandaloneWrite failed
    uint32_t m_flushCount = 0;
    uint32_t m_writeCount = 0;
    std::vector<Request> m_pending;
    uint64_t m_endOfFile = 0;
    uint64_t m_logicalSize = 0;
};

// ---- completions ---------------------------------------------------------------------------
void ExeFileNotify(ExeIoFile*, uint32_t code, void* recordPtr, uintptr_t*) {
    W9xFileRecord* record = (W9xFileRecord*)recordPtr;
    Lock lock;
    if (code == NOTIFY_FILE_FLUSH || code == NOTIFY_FILE_MARKER) {
        if (ExeFileConn* conn = (ExeFileConn*)record->argument)
            conn->OnIoComplete(code, record->result);
        SignalReadDone();
        return;
    }
    ExeFileBuffer* buffer = ExeFileBuffer::FromData(record->buffer);
    ExeFileConn* owner = buffer->m_owner;
    owner->OnBufferComplete(code, record->result, buffer);
    if (code == NOTIFY_FILE_WRITE && record->result)
        buffer->m_writeFailed = true;
    buffer->m_op = OP_READY;
    buffer->m_ioId = 0;
    s_bytesInFlight -= s_bytesInFlight < record->bytes ? s_bytesInFlight : record->bytes;
    if (code == NOTIFY_FILE_READ) {
        // Lost bytes never pass for data: a read error empties the buffer as a bad CRC does.
        bool good = !record->result;
        if (good && buffer->m_crc)
            good = owner->m_kind == 1
                       ? ((ExeArchiveMgr*)owner)
                             ->CheckRead(buffer->m_readOffset, buffer->Data(), buffer->m_totalBytes, buffer->m_crc)
                       : CrcCompute(0, buffer->Data(), buffer->m_totalBytes) == buffer->m_crc;
        if (!good)
            buffer->MakeCorrupt();
        buffer->m_crc = 0;
    }
    buffer->m_owner = nullptr;
    HandleObjectRelease(owner);
    HandleObjectRelease(buffer);
    SignalReadDone();
}

// ---- parallel compression ----------------------------------------------------------------
// A compressing write copies the caller's bytes, hands them to the compression workers
// and returns. Its stored form enters the archive in the order of the calls: as soon as
// it and every earlier write of the archive are compressed (the worker that finishes
// brings them in), and at the latest before any other call on the same archive does
// its work (each entry point drains the archive's queue first, under the archive lock).
// So the archive engine sees the same writes, with the same stored forms, in the same
// order as when every write compressed on its caller's thread: space is allocated,
// bytes are written and publications flush exactly as they would. What changes is only
// where the CPU time goes: the streams of a batch compress side by side, and while the
// previous batch's publication waits for the disk.
namespace {
void WriteBufferLocked(ExeArchiveMgr* mgr, uint32_t fileId, uint8_t stream, ExeFileBuffer* buffer, uint32_t* opened);

// Fills the buffer with the stored form of the bytes (compressed where that pays).
void BuildStored(ExeFileBuffer* buffer, const void* data, uint32_t bytes) {
    uint16_t extra = 0;
    buffer->m_totalBytes = ExeArchiveBuildStoredForm(buffer->Data(), data, bytes, &extra);
    buffer->m_extraBytes = extra;
}

// How far a caller may run ahead of the workers, per archive.
constexpr size_t kMaxPendingJobs = 64;
constexpr uint64_t kMaxPendingBytes = 32u << 20;

unsigned DefaultCompressThreads() {
    const unsigned cores = OsGetUsableProcessorCount();
    return cores > 1 ? std::min(cores, 8u) : 0; // one core gains nothing from a hand-off
}

void OnCompressed(ExeArchiveMgr* mgr);

// The workers: started when first needed, never stopped (they sleep on an empty queue).
class Compressor {
public:
    unsigned Threads() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_threads;
    }
    unsigned SetThreads(unsigned threads) {
        std::lock_guard<std::mutex> guard(m_lock);
        std::swap(m_threads, threads);
        return threads;
    }
    void Submit(CompressJob* job) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_queue.push_back(job);
            while (m_started < m_threads && m_started < m_queue.size()) {
                std::thread(&Compressor::Run, this).detach();
                ++m_started;
            }
        }
        m_work.notify_one();
    }
    bool Done(CompressJob* job) {
        std::lock_guard<std::mutex> guard(m_lock);
        return job->done;
    }
    // Waits until the job is compressed; one no worker has taken yet is compressed here
    // (true: the worker's reference on the archive is the caller's to drop). The caller
    // may hold the archive lock: a worker only takes it after its job is done.
    bool Wait(CompressJob* job) {
        std::unique_lock<std::mutex> guard(m_lock);
        auto queued = std::find(m_queue.begin(), m_queue.end(), job);
        if (queued != m_queue.end()) {
            m_queue.erase(queued);
            guard.unlock();
            Compress(job);
            guard.lock();
            job->done = true;
            return true;
        }
        m_finished.wait(guard, [job] { return job->done; });
        return false;
    }
    static void Compress(CompressJob* job) {
        BuildStored(job->buffer, job->input, job->bytes);
        MemFree(job->input);
        job->input = nullptr;
    }

private:
    void Run() {
        std::unique_lock<std::mutex> guard(m_lock);
        for (;;) {
            m_work.wait(guard, [this] { return !m_queue.empty(); });
            CompressJob* job = m_queue.front();
            m_queue.pop_front();
            guard.unlock();
            Compress(job);
            ExeArchiveMgr* mgr = job->mgr; // the job is gone once done
            guard.lock();
            job->done = true;
            m_finished.notify_all();
            guard.unlock();
            OnCompressed(mgr);
            guard.lock();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_work, m_finished;
    std::deque<CompressJob*> m_queue;
    unsigned m_threads = DefaultCompressThreads();
    unsigned m_started = 0;
};
// Never destroyed: its workers run until the process ends.
Compressor& TheCompressor() {
    static Compressor* s_compressor = new Compressor();
    return *s_compressor;
}

// Writes the oldest pending job into the archive (waiting for its compression).
void ApplyOldestLocked(ExeArchiveMgr* mgr) {
    CompressJob* job = mgr->m_pending.front();
    const bool mine = TheCompressor().Wait(job);
    mgr->m_pending.pop_front();
    mgr->m_pendingBytes -= job->bytes;
    uint32_t opened = job->takeRef ? 0 : 1;
    WriteBufferLocked(mgr, job->fileId, job->stream, job->buffer, &opened);
    delete job;
    if (mine)
        HandleObjectRelease(mgr); // never the last: the caller holds the archive
}

// A worker's job for the archive is done: the finished writes at the head of its queue
// go in now, so that a write reaches the disk (and the next publication) without
// waiting for the caller's next call. Drops the reference the job gave the worker.
void OnCompressed(ExeArchiveMgr* mgr) {
    Lock lock;
    while (!mgr->m_pending.empty() && TheCompressor().Done(mgr->m_pending.front()))
        ApplyOldestLocked(mgr);
    HandleObjectRelease(mgr);
}

// Brings every pending write of the archive into it, in order. Under the archive lock.
void DrainLocked(ExeArchiveMgr* mgr) {
    while (mgr && !mgr->m_pending.empty())
        ApplyOldestLocked(mgr);
}

// The archive lock, with the archive's pending writes brought in first.
struct MgrLock : Lock {
    explicit MgrLock(ExeArchiveMgr* mgr) { DrainLocked(mgr); }
};
} // namespace

unsigned ExeFileSetCompressThreads(unsigned threads) {
    return TheCompressor().SetThreads(threads);
}

// ---- archives --------------------------------------------------------------------------
ExeArchiveMgr* ExeFileArchiveOpen(const char16_t* path, uint32_t flags, uint32_t* error,
                                  ExeFileProgressProc progressProc) {
    ASSERT(path && *path);
    ASSERT(error);
    if (!path || !*path || !error)
        return nullptr;
    Lock lock;
    *error = FILE_SUCCESS;
    if (ExeFileConn* conn = RegistryFind(path)) {
        if (conn->m_kind != 1) {
            *error = FILE_ERROR_IN_USE;
            return nullptr;
        }
        if ((flags & EXE_FILE_OPEN_WRITE) && conn->m_openError) {
            *error = conn->m_openError;
            return nullptr;
        }
        HandleObjectAddRef(conn);
        return (ExeArchiveMgr*)conn;
    }
    ExeArchiveMgr* mgr = new ExeArchiveMgr();
    mgr->m_kind = 1;
    HandleObjectAddRef(mgr);
    uint64_t size = 0;
    if (!OpenPlatformFile(mgr, path, flags, error, &size)) {
        HandleObjectRelease(mgr);
        return nullptr;
    }
    mgr->m_writable = (flags & EXE_FILE_OPEN_WRITE) != 0;
    bool rw = mgr->m_openError == 0;
    ExeArchiveIo io = {};
    io.owner = mgr;
    io.readProc = MgrReadProc;
    io.readSyncProc = MgrReadSyncProc;
    io.progressProc = progressProc;
    if (rw) {
        io.flushProc = MgrFlushProc;
        io.markerProc = MgrMarkerProc;
        io.writeProc = MgrWriteProc;
        io.writeSyncProc = MgrWriteSyncProc;
    }
    mgr->m_archive = ExeArchiveOpen(size, mgr->m_writable && rw, io);
    if (!mgr->m_archive) {
        HandleObjectRelease(mgr);
        *error = FILE_ERROR_NO_ARCHIVE;
        return nullptr;
    }
    return mgr;
}

void ExeFileArchiveRelease(ExeArchiveMgr* mgr) {
    ASSERT(mgr);
    if (!mgr)
        return;
    MgrLock lock(mgr);
    HandleObjectRelease(mgr);
}

uint64_t ExeFileArchiveGetTime(ExeArchiveMgr* mgr) {
    ASSERT(mgr);
    return mgr ? mgr->m_time : 0;
}

bool ExeFileExists(ExeArchiveMgr* mgr, uint32_t fileId, uint8_t stream) {
    ASSERT(mgr);
    ASSERT(fileId);
    if (!mgr || !fileId)
        return false;
    MgrLock lock(mgr);
    return ExeArchiveFindStream(mgr->m_archive, fileId, stream) != 0;
}

bool ExeFileOpen(ExeArchiveMgr* mgr, uint32_t fileId, uint8_t stream, uint32_t flags, uint32_t* opened) {
    ASSERT(mgr);
    ASSERT(fileId);
    ASSERT(opened);
    if (!mgr || !fileId || !opened)
        return false;
    ASSERTMSG(!*opened, "!*opened");
    MgrLock lock(mgr);
    if (!(flags & 3))
        return ExeArchiveFindStream(mgr->m_archive, fileId, stream) != 0;
    if (!(flags & 1))
        return true; // writing: the first write opens the stream
    WaitThrottle();
    uint32_t mftIndex = 0, size = 0, extraBytes = 0;
    if (!ExeArchiveGetStreamInfo(mgr->m_archive, fileId, stream, &mftIndex, &size, &extraBytes))
        return !(flags & 2) ? false : true;
    ExeOpenFile* file = nullptr;
    for (ExeOpenFile* candidate : mgr->m_streams)
        if (candidate->uniqueId == mftIndex)
            file = candidate;
    if (file) {
        ++file->refs;
        HandleObjectAddRef(mgr);
        *opened = 1;
        return true;
    }
    ExeFileBuffer* buffer = ExeFileBuffer::Create(size, extraBytes);
    file = new ExeOpenFile{fileId, stream, mftIndex, 1, buffer};
    HandleObjectAddRef(mgr); // the open stream's own reference
    HandleObjectAddRef(mgr); // the open's
    mgr->m_streams.push_back(file);
    *opened = 1;
    if (!buffer) {
        // Larger than any buffer can be: it reads as corrupt.
        file->buffer = ExeFileBuffer::Create(0, 0);
        file->buffer->MakeCorrupt();
        return true;
    }
    if (size) {
        ASSERTMSG(!mgr->m_activeFile, "!m_activeFile");
        mgr->m_activeFile = file;
        ExeArchiveReadStream(mgr->m_archive, mftIndex, buffer->Data(), &buffer->m_crc);
        mgr->m_activeFile = nullptr;
    }
    return true;
}

void ExeFileClose(ExeArchiveMgr* mgr, uint32_t fileId, uint8_t stream, uint32_t* opened) {
    ASSERT(mgr);
    ASSERT(opened);
    if (!mgr || !opened || !*opened)
        return;
    {
        // Closing what a still pending write opened: the write will simply not keep the
        // stream open (as a write and close in a row would leave it), and the close
        // waits for no compression.
        Lock lock;
        for (auto it = mgr->m_pending.rbegin(); it != mgr->m_pending.rend(); ++it) {
            CompressJob* job = *it;
            if (job->takeRef && job->fileId == fileId && job->stream == stream) {
                job->takeRef = false;
                *opened = 0;
                return;
            }
        }
    }
    MgrLock lock(mgr);
    *opened = 0;
    ExeOpenFile* file = mgr->FindOpen(fileId, stream);
    ASSERT(file);
    if (file)
        mgr->ReleaseOpen(file);
    HandleObjectRelease(mgr);
}

bool ExeFileIsReady(ExeArchiveMgr* mgr, uint32_t fileId, uint8_t stream) {
    ASSERT(mgr);
    if (!mgr)
        return false;
    MgrLock lock(mgr);
    ExeOpenFile* file = mgr->FindOpen(fileId, stream);
    if (!file)
        LogMsgAnsi(LOG_ERROR, "File 0x%x stream 0x%x deleted while open for reading", fileId, stream);
    ASSERT(file);
    return file && file->buffer->m_op != OP_READING;
}

bool ExeFileIsCorrupt(ExeArchiveMgr* mgr, uint32_t fileId, uint8_t stream) {
    MgrLock lock(mgr);
    ExeOpenFile* file = mgr ? mgr->FindOpen(fileId, stream) : nullptr;
    return file && file->buffer->m_corrupt;
}

namespace {
// Whether a stored form's trailer parses and claims a size its payload could decode
// to. The size comes from the disk: it must pass before anything is allocated for it.
bool StoredFormPlausible(const uint8_t* stored, uint32_t storedBytes, uint32_t extraBytes,
                         ExeArchiveTrailerInfo* info) {
    if (!ExeArchiveParseTrailer(stored, storedBytes, extraBytes, info))
        return false;
    if (!info->compressed)
        return true;
    const uint32_t u = info->uncompressedBytes;
    return u >= info->payloadBytes && u <= CmpDecompressBound(info->payloadBytes) && ExeFileBuffer::Fits(u);
}

// Decodes a locked stored buffer; the result is locked (possibly a new buffer).
ExeFileBuffer* DecodeLocked(ExeArchiveMgr* mgr, ExeOpenFile* file, ExeFileBuffer* buffer) {
    if (!buffer->m_corrupt && !buffer->m_extraBytes)
        return buffer;
    if (!buffer->m_corrupt) {
        ExeArchiveTrailerInfo info;
        if (StoredFormPlausible(buffer->Data(), buffer->m_totalBytes, buffer->m_extraBytes, &info)) {
            if (!info.compressed) {
                buffer->m_totalBytes = info.payloadBytes;
                buffer->m_extraBytes = 0;
                buffer->Data()[info.payloadBytes] = 0;
                buffer->Data()[info.payloadBytes + 1] = 0;
                return buffer;
            }
            uint32_t u = info.uncompressedBytes;
            ExeFileBuffer* out = ExeFileBuffer::Create(u, 0);
            if (out && CmpDecompress(out->Data(), u, buffer->Data(), info.payloadBytes, nullptr, 0)) {
                BufferLock(out);
                HandleObjectRelease(out); // the lock holds it now
                if (file->buffer == buffer) {
                    file->buffer = out;
                    HandleObjectAddRef(out);
                    BufferRelease(buffer);
                }
                BufferUnlock(buffer);
                return out;
            }
            BufferRelease(out);
        }
    }
    LogMsgAnsi(LOG_ERROR, "File 0x%x stream 0x%x is corrupt", file->fileId, file->stream);
    buffer->MakeCorrupt();
    if (mgr->m_writable && mgr->m_openError == 0)
        ExeArchiveMarkCorrupt(mgr->m_archive);
    return buffer;
}
} // namespace

void* ExeFileLock(ExeArchiveMgr* mgr, uint32_t fileId, uint8_t stream, uint32_t* bytes) {
    ASSERT(mgr);
    ASSERT(bytes);
    if (!mgr || !bytes)
        return nullptr;
    MgrLock lock(mgr);
    *bytes = 0;
    for (;;) {
        ExeOpenFile* file = mgr->FindOpen(fileId, stream);
        ASSERT(file);
        if (!file)
            return nullptr;
        ExeFileBuffer* buffer = file->buffer;
        BufferLock(buffer);
        if (buffer->m_op == OP_READING) {
            WaitRead(buffer);
            // The open stream may be gone or rewritten while the lock was left.
            file = mgr->FindOpen(fileId, stream);
            if (!file || file->buffer != buffer) {
                BufferUnlock(buffer);
                if (!file)
                    return nullptr;
                continue;
            }
        }
        buffer = DecodeLocked(mgr, file, buffer);
        *bytes = buffer->m_totalBytes;
        return buffer->Data();
    }
}

void ExeFileUnlock(const void* ptr) {
    ASSERT(ptr);
    if (!ptr)
        return;
    Lock lock;
    BufferUnlock(ExeFileBuffer::FromData(ptr));
}

void* ExeFileLockText(void* ptr, uint32_t bytes, uint32_t* outBytes) {
    ASSERT(ptr);
    ASSERT(outBytes);
    if (!ptr || !outBytes)
        return nullptr;
    Lock lock;
    const uint8_t* src = (const uint8_t*)ptr;
    if (bytes >= 2 && src[0] == 0xFF && src[1] == 0xFE) {
        *outBytes = bytes;
        return ptr;
    }
    ExeFileBuffer* out;
    if (bytes >= 2 && src[0] == 0xFE && src[1] == 0xFF) {
        out = ExeFileBuffer::Create(bytes, 0);
        if (!out) {
            *outBytes = bytes;
            return ptr;
        }
        uint8_t* dst = out->Data();
        uint32_t i = 0;
        for (; i + 1 < bytes; i += 2) {
            dst[i] = src[i + 1];
            dst[i + 1] = src[i];
        }
        if (i < bytes)
            dst[i] = src[i];
    } else {
        uint64_t newBytes = 2 * (uint64_t)bytes + 2;
        out = ExeFileBuffer::Create(newBytes, 0);
        if (!out) {
            *outBytes = bytes;
            return ptr;
        }
        char16_t* text = (char16_t*)(void*)out->Data();
        text[0] = 0xFEFF;
        // A 0 byte does not end the text: each run between them is converted and each
        // 0 stays a 0 character, so nothing after one is lost. A narrow text never has
        // more characters than bytes, so bytes + 1 characters hold it with its end.
        const uint32_t page = OsStrGetCodePage();
        uint32_t made = 0;
        for (uint32_t at = 0;;) {
            uint32_t end = at;
            while (end < bytes && src[end])
                ++end;
            if (end > at)
                made += OsStrToWideCp(page, text + 1 + made, (const char*)src + at, bytes + 1 - made, end - at);
            if (end >= bytes)
                break;
            text[1 + made++] = 0;
            at = end + 1;
        }
        text[1 + made] = 0;
        newBytes = 2 + 2 * (uint64_t)made;
        out->m_totalBytes = (uint32_t)newBytes;
        out->Data()[newBytes] = 0;
        out->Data()[newBytes + 1] = 0;
    }
    BufferLock(out);
    HandleObjectRelease(out);
    BufferUnlock(ExeFileBuffer::FromData(ptr));
    *outBytes = out->m_totalBytes;
    return out->Data();
}

bool ExeFileWrite(ExeArchiveMgr* mgr, uint32_t fileId, uint8_t stream, const void* data, uint32_t bytes, uint32_t flags,
                  uint32_t* opened) {
    ASSERT(mgr);
    ASSERT(fileId);
    ASSERT(opened);
    ASSERTMSG(data || !bytes, "ptr || !bytes");
    if (!mgr || !fileId || !opened || (!data && bytes))
        return false;
    Lock lock;
    if (!mgr->MayChange("the write", fileId))
        return false;
    WaitThrottle();
    mgr->m_modified = true;
    ExeFileBuffer* buffer = ExeFileBuffer::Create(bytes, 0);
    ASSERT(buffer);
    if (!buffer)
        return false;
    const bool compress = !(flags & EXE_FILE_WRITE_RAW) && bytes;
    if (compress && TheCompressor().Threads()) {
        // Pending writes finished meanwhile go in now, so the disk gets work early.
        while (!mgr->m_pending.empty() && TheCompressor().Done(mgr->m_pending.front()))
            ApplyOldestLocked(mgr);
        while (!mgr->m_pending.empty() &&
               (mgr->m_pending.size() >= kMaxPendingJobs || mgr->m_pendingBytes + bytes > kMaxPendingBytes))
            ApplyOldestLocked(mgr);
        uint8_t* input = (uint8_t*)MEM_ALLOC(bytes, 0);
        MemCopy(input, data, bytes);
        CompressJob* job = new CompressJob{mgr, fileId, stream, !*opened, input, bytes, buffer, false};
        *opened = 1; // the stream is the caller's from now on, as after a direct write
        mgr->m_pending.push_back(job);
        mgr->m_pendingBytes += bytes;
        HandleObjectAddRef(mgr); // the worker's, until it has looked at the queue
        TheCompressor().Submit(job);
        return true;
    }
    DrainLocked(mgr);
    if (compress) {
        BuildStored(buffer, data, bytes);
    } else {
        MemCopy(buffer->Data(), data, bytes);
        buffer->m_totalBytes = bytes;
    }
    WriteBufferLocked(mgr, fileId, stream, buffer, opened);
    return true;
}

bool ExeFileWaitWritten(ExeArchiveMgr* mgr, uint32_t fileId, uint8_t stream) {
    ASSERT(mgr);
    if (!mgr || !fileId)
        return false;
    MgrLock lock(mgr);
    ExeOpenFile* file = mgr->FindOpen(fileId, stream);
    ExeFileBuffer* written = file ? file->written : nullptr;
    if (!written) {
        LogMsgAnsi(LOG_ERROR, "File 0x%x stream 0x%x: no write to wait for", fileId, stream);
        return false;
    }
    HandleObjectAddRef(written);
    WaitOp(written, OP_WRITING);
    const bool good = !written->m_writeFailed;
    HandleObjectRelease(written);
    return good;
}

namespace {
// Stores a filled buffer (stored form) as (fileId, stream) and queues its write. With
// opened, the stream stays open for the caller as ExeFileWrite promises; without, it is
// released once the write is queued. Takes over the caller's reference to the buffer.
void WriteBufferLocked(ExeArchiveMgr* mgr, uint32_t fileId, uint8_t stream, ExeFileBuffer* buffer, uint32_t* opened) {
    uint32_t stored = buffer->m_totalBytes;
    ExeOpenFile* file = mgr->FindOpen(fileId, stream);
    bool created = !file;
    if (created) {
        file = new ExeOpenFile{fileId, stream, 0, 0, nullptr};
        HandleObjectAddRef(mgr);
    }
    if (opened && !*opened) {
        *opened = 1;
        ++file->refs;
        HandleObjectAddRef(mgr);
    }
    BufferRelease(file->buffer);
    file->buffer = buffer;
    HandleObjectAddRef(buffer);
    BufferRelease(file->written);
    file->written = buffer;
    ASSERTMSG(!mgr->m_activeFile, "!m_activeFile");
    mgr->m_activeFile = file;
    uint32_t unique = 0;
    ExeArchiveWriteStream(mgr->m_archive, fileId, stream, &unique, buffer->Data(), stored, buffer->m_extraBytes);
    mgr->m_activeFile = nullptr;
    if (created)
        mgr->m_streams.push_back(file);
    file->uniqueId = unique;
    if (!file->refs) {
        ++file->refs;
        mgr->ReleaseOpen(file);
    }
}
} // namespace

bool ExeFileDelete(ExeArchiveMgr* mgr, uint32_t fileId) {
    ASSERT(mgr);
    ASSERT(fileId);
    if (!mgr || !fileId)
        return false;
    MgrLock lock(mgr);
    if (!mgr->MayChange("the deletion", fileId))
        return false;
    mgr->m_modified = true;
    return ExeArchiveDeleteFile(mgr->m_archive, fileId);
}

bool ExeFileLink(ExeArchiveMgr* mgr, uint32_t linkFileId, uint32_t existingFileId) {
    ASSERT(mgr);
    ASSERT(linkFileId && existingFileId);
    if (!mgr || !linkFileId || !existingFileId)
        return false;
    MgrLock lock(mgr);
    if (!mgr->MayChange("the link", linkFileId))
        return false;
    mgr->m_modified = true;
    return ExeArchiveLinkFile(mgr->m_archive, linkFileId, existingFileId);
}

bool ExeFileGetIdRange(ExeArchiveMgr* mgr, uint32_t fileId, uint32_t* lowest, uint32_t* highest) {
    ASSERT(mgr);
    ASSERT(fileId);
    if (!mgr || !fileId)
        return false;
    MgrLock lock(mgr);
    return ExeArchiveGetIdRange(mgr->m_archive, fileId, lowest, highest);
}

void ExeFileListFiles(ExeArchiveMgr* mgr, TArray<ExeArchiveListRecord>* records) {
    ASSERT(mgr);
    if (!mgr)
        return;
    MgrLock lock(mgr);
    ExeArchiveListFiles(mgr->m_archive, records);
}

void ExeFileSetAutoWriteBack(ExeArchiveMgr* mgr, bool on) {
    ASSERT(mgr);
    if (!mgr)
        return;
    MgrLock lock(mgr);
    ExeArchiveSetAutoWriteBack(mgr->m_archive, on);
}

void ExeFileSetThrottle(uint64_t bytes) {
    Lock lock;
    s_throttle = bytes;
}

void ExeFileArchiveGetState(ExeArchiveMgr* mgr, ExeArchiveState* state) {
    MgrLock lock(mgr);
    ExeArchiveGetState(mgr->m_archive, state);
}

bool ExeFileIsPathOpen(const char16_t* path) {
    Lock lock;
    return RegistryFind(path) != nullptr;
}

// ---- standalone files ------------------------------------------------------------------------
ExeStandaloneFile* ExeFileStandaloneOpen(const char16_t* path, uint32_t flags, uint32_t* error) {
    ASSERT(path);
    ASSERTMSG(path && *path, "*path");
    ASSERT(error);
    if (!path || !*path || !error)
        return nullptr;
    Lock lock;
    WaitThrottle();
    *error = FILE_SUCCESS;
    ExeStandaloneFile* file;
    if (ExeFileConn* conn = RegistryFind(path)) {
        if (conn->m_kind != 0) {
            *error = FILE_ERROR_IN_USE;
            return nullptr;
        }
        if ((flags & EXE_FILE_OPEN_WRITE) && conn->m_openError) {
            *error = conn->m_openError;
            return nullptr;
        }
        file = (ExeStandaloneFile*)conn;
        HandleObjectAddRef(file);
    } else {
        file = new ExeStandaloneFile();
        HandleObjectAddRef(file);
        uint64_t size = 0;
        if (!OpenPlatformFile(file, path, flags, error, &size)) {
            HandleObjectRelease(file);
            return nullptr;
        }
        file->m_endOfFile = size;
        file->m_logicalSize = size;
    }
    if ((flags & EXE_FILE_OPEN_READ) && !file->m_buffer) {
        uint64_t size = file->m_logicalSize;
        // The whole file goes into one buffer: refuse one that could never fit.
        if (!ExeFileBuffer::Fits(size)) {
            char16_t shown[OS_PATH_SHOWN_CHARS];
            LogMsg(LOG_ERROR, u"ExeFile: \"%s\" is too large to read (%I64u bytes)", OsPathForMessage(path, shown, OS_PATH_SHOWN_CHARS),
                   (unsigned long long)size);
            HandleObjectRelease(file);
            *error = FILE_ERROR_PATH;
            return nullptr;
        }
        file->m_buffer = ExeFileBuffer::Create(size, 0);
        if (size)
            BufferStart(file->m_buffer, file, NOTIFY_FILE_READ, 0, file->m_buffer->Data(), (uint32_t)size);
    }
    return file;
}

void ExeFileStandaloneRelease(ExeStandaloneFile* file) {
    ASSERT(file);
    if (!file)
        return;
    Lock lock;
    HandleObjectRelease(file);
}

bool ExeFileStandaloneIsReady(ExeStandaloneFile* file) {
    ASSERT(file);
    if (!file)
        return false;
    Lock lock;
    ASSERTMSG(file->m_buffer, "m_buffer");
    return file->m_buffer && file->m_buffer->m_op != OP_READING;
}

void* ExeFileStandaloneLock(ExeStandaloneFile* file, uint32_t* bytes) {
    ASSERT(file);
    ASSERT(bytes);
    if (!file || !bytes)
        return nullptr;
    Lock lock;
    *bytes = 0;
    ASSERTMSG(file->m_buffer, "m_buffer");
    if (!file->m_buffer)
        return nullptr;
    ExeFileBuffer* buffer = file->m_buffer;
    BufferLock(buffer);
    WaitRead(buffer);
    if (buffer->m_corrupt && buffer->m_totalBytes) {
        LogMsg(LOG_ERROR, u"ExeFile: \"%s\" could not be read", file->m_name);
        buffer->MakeCorrupt();
    } else if (buffer->m_corrupt && !buffer->m_totalBytes) {
        LogMsg(LOG_ERROR, u"ExeFile: \"%s\" could not be read", file->m_name);
    }
    *bytes = buffer->m_totalBytes;
    return buffer->Data();
}

uint64_t ExeFileStandaloneGetTime(ExeStandaloneFile* file) {
    ASSERT(file);
    return file ? file->m_time : 0;
}

void ExeFileStandaloneWrite(ExeStandaloneFile* file, const void* data, uint32_t bytes, bool safe) {
    ASSERT(file);
    ASSERTMSG(data || !bytes, "ptr || !bytes");
    if (!file || (!data && bytes))
        return;
    Lock lock;
    WaitThrottle();
    ExeFileBuffer* buffer = ExeFileBuffer::Create(bytes, 0);
    ASSERT(buffer);
    if (!buffer)
        return;
    MemCopy(buffer->Data(), data, bytes);
    BufferRelease(file->m_buffer);
    file->m_buffer = buffer;
    file->m_writeFailed = false;
    uint64_t logical = file->m_logicalSize;
    if (safe && bytes != logical) {
        if (bytes <= logical || logical >= 0x100000000ull) {
            if (bytes)
                file->QueueWrite(buffer, 0, bytes, false);
            file->QueueWrite(nullptr, bytes, 0, false);
        } else {
            uint32_t tail = bytes - (uint32_t)logical;
            ExeFileBuffer* tailBuffer = ExeFileBuffer::Create(tail, 0);
            MemCopy(tailBuffer->Data(), buffer->Data() + logical, tail);
            file->QueueWrite(tailBuffer, logical, tail, false);
            BufferRelease(tailBuffer);
            if (logical)
                file->QueueWrite(buffer, 0, (uint32_t)logical, true);
        }
    } else if (bytes) {
        file->QueueWrite(buffer, 0, bytes, false);
    }
    file->m_logicalSize = bytes;
}

bool ExeFileStandaloneWaitWritten(ExeStandaloneFile* file) {
    ASSERT(file);
    if (!file)
        return false;
    Lock lock;
    HandleObjectAddRef(file);
    while (file->Busy()) {
        uint64_t seen = s_readsDone.load(std::memory_order_relaxed);
        CritSectLeave(&s_archiveLock);
        {
            std::unique_lock<std::mutex> guard(s_readDoneLock);
            s_readDone.wait(guard, [&] { return s_readsDone.load(std::memory_order_relaxed) != seen; });
        }
        CritSectEnter(&s_archiveLock);
    }
    const bool good = !file->m_writeFailed;
    HandleObjectRelease(file);
    return good;
}

bool ExeFileDeletePath(const char16_t* path, uint32_t* error) {
    ASSERT(path && *path);
    ASSERT(error);
    if (!path || !*path || !error)
        return false;
    Lock lock;
    if (RegistryFind(path)) {
        *error = FILE_ERROR_IN_USE;
        return false;
    }
    if (!ExeIoDeleteFile(path)) {
        *error = FILE_ERROR_ACCESS;
        return false;
    }
    *error = FILE_SUCCESS;
    return true;
}

// ---- archive copy ------------------------------------------------------------------------
namespace {
constexpr uint32_t kTempIdBit = 0x80000000;
constexpr uint64_t kCopyThrottle = 64ull << 20;
enum : uint8_t { COPY_FLAG_COPY = 1, COPY_FLAG_LAST = 2 };

bool ByIdStream(const ExeArchiveListRecord& a, const ExeArchiveListRecord& b) {
    if (a.lowestId != b.lowestId)
        return a.lowestId < b.lowestId;
    return a.stream < b.stream;
}
bool ByOffset(const ExeArchiveListRecord& a, const ExeArchiveListRecord& b) {
    if (a.offset != b.offset)
        return a.offset < b.offset;
    return ByIdStream(a, b);
}

// Marks the streams the destination lacks, by (lowest id, stream), and returns their
// bytes. Both lists are sorted by (lowest id, stream).
//
// The last flag goes to the content's copied stream that comes last in the file: its
// content is committed once that stream has arrived. A stream that is not copied never
// carries it, or a content whose last stream in the file is already present would be
// left under its temporary id for good; nor may a copied stream come after it in the
// file, or that stream would arrive after the commit and be stranded the same way.
uint64_t PlanCopy(ExeArchiveListRecord* src, unsigned srcCount, const ExeArchiveListRecord* dst, unsigned dstCount) {
    uint64_t total = 0;
    unsigned u = 0;
    for (unsigned i = 0; i < srcCount;) {
        ExeArchiveListRecord* q = &src[i];
        q->copyFlags = COPY_FLAG_COPY;
        if (u >= dstCount || ByIdStream(*q, dst[u])) {
            total += q->size;
            ++i;
        } else if (ByIdStream(dst[u], *q)) {
            ++u;
        } else {
            q->copyFlags = 0;
            ++i;
            ++u;
        }
    }
    for (unsigned first = 0; first < srcCount;) {
        unsigned end = first;
        ExeArchiveListRecord* last = nullptr;
        for (; end < srcCount && src[end].lowestId == src[first].lowestId; ++end)
            if (src[end].copyFlags & COPY_FLAG_COPY && (!last || src[end].offset >= last->offset))
                last = &src[end];
        if (last)
            last->copyFlags |= COPY_FLAG_LAST;
        first = end;
    }
    return total;
}

// Copies (fromId, stream) of from in its stored form to (toId, stream) of to. A stream
// that cannot be opened, reads corrupt or empty, or whose trailer would not decode, is
// skipped.
void CopyStreamLocked(ExeArchiveMgr* from, uint32_t fromId, ExeArchiveMgr* to, uint32_t toId, uint8_t stream) {
    uint32_t opened = 0;
    if (!ExeFileOpen(from, fromId, stream, 1, &opened) || !opened)
        return;
    ExeOpenFile* file = from->FindOpen(fromId, stream);
    ExeFileBuffer* buffer = file ? file->buffer : nullptr;
    if (buffer) {
        BufferLock(buffer);
        WaitRead(buffer);
        // A stored form that would read corrupt is not spread to the destination.
        ExeArchiveTrailerInfo info;
        if (!buffer->m_corrupt && buffer->m_totalBytes &&
            StoredFormPlausible(buffer->Data(), buffer->m_totalBytes, buffer->m_extraBytes, &info)) {
            ExeFileBuffer* copy = ExeFileBuffer::Create(buffer->m_totalBytes, buffer->m_extraBytes);
            if (copy) {
                MemCopy(copy->Data(), buffer->Data(), buffer->m_totalBytes);
                to->m_modified = true;
                WriteBufferLocked(to, toId, stream, copy, nullptr);
            }
        }
        BufferUnlock(buffer);
    }
    ExeFileClose(from, fromId, stream, &opened);
}

// The plan skips the streams the destination already holds under the content's lowest
// id, so the assembled content lacks them; switching the ids to it as it is would lose
// them. Before the switch, every stream of the content named by the lowest id that the
// assembled content lacks is copied into it, in stored form.
void CarryPresentStreams(ExeArchiveMgr* dst, const ExeArchiveListRecord& rec) {
    uint32_t temp = rec.highestId | kTempIdBit;
    if (rec.lowestId == temp)
        return;
    for (unsigned stream = 0; stream <= 0xFF; ++stream) {
        Lock lock;
        WaitThrottle();
        if (ExeArchiveFindStream(dst->m_archive, rec.lowestId, (uint8_t)stream) &&
            !ExeArchiveFindStream(dst->m_archive, temp, (uint8_t)stream))
            CopyStreamLocked(dst, rec.lowestId, dst, temp, (uint8_t)stream);
    }
}

// Switches the content's ids from what the destination held to the assembled content.
void CommitContent(ExeArchiveMgr* dst, const ExeArchiveListRecord& rec) {
    uint32_t temp = rec.highestId | kTempIdBit;
    CarryPresentStreams(dst, rec);
    for (;;) {
        uint32_t lowest = 0, highest = 0;
        {
            Lock lock;
            if (!ExeArchiveGetIdRange(dst->m_archive, rec.lowestId, &lowest, &highest))
                break;
        }
        if (lowest == highest)
            break;
        Lock lock;
        dst->m_modified = true;
        ExeArchiveDeleteFile(dst->m_archive, highest);
        // An older leftover of that content, never the one being committed.
        if ((highest | kTempIdBit) != temp)
            ExeArchiveDeleteFile(dst->m_archive, highest | kTempIdBit);
    }
    Lock lock;
    dst->m_modified = true;
    ExeArchiveLinkFile(dst->m_archive, rec.highestId, temp);
    ExeArchiveLinkFile(dst->m_archive, rec.lowestId, temp);
    ExeArchiveDeleteFile(dst->m_archive, temp);
}
} // namespace

void ExeFileCopy(ExeArchiveMgr* src, ExeArchiveMgr* dst, TArray<ExeArchiveListRecord>* srcFiles,
                 ExeFileCopyProgressProc progress, void* param, bool* canceled) {
    ASSERT(src);
    ASSERT(dst);
    ASSERT(progress);
    ASSERT(canceled);
    ASSERT(srcFiles && srcFiles->Count());
    if (!src || !dst || !progress || !canceled || !srcFiles || !srcFiles->Count())
        return;
    {
        MgrLock lock(src);
        DrainLocked(dst);
    }
    *canceled = false;

    TArray<ExeArchiveListRecord> dstFiles;
    ExeFileListFiles(dst, &dstFiles);
    ExeArchiveListRecord* s = srcFiles->Data();
    unsigned sCount = srcFiles->Count();
    std::sort(s, s + sCount, ByIdStream);
    if (dstFiles.Count())
        std::sort(dstFiles.Data(), dstFiles.Data() + dstFiles.Count(), ByIdStream);
    uint64_t total = PlanCopy(s, sCount, dstFiles.Data(), dstFiles.Count());
    std::sort(s, s + sCount, ByOffset);

    {
        Lock lock;
        ExeArchiveSetAutoWriteBack(dst->m_archive, false);
        s_throttle = kCopyThrottle;
    }
    uint64_t done = 0;
    const ExeArchiveListRecord* prev = nullptr;
    for (unsigned i = 0; i < sCount; ++i) {
        const ExeArchiveListRecord& rec = s[i];
        ASSERTMSG(!prev || prev->offset <= rec.offset, "offset <= cur->offset");
        prev = &rec;
        if (rec.copyFlags & COPY_FLAG_COPY) {
            {
                Lock lock;
                WaitThrottle();
                CopyStreamLocked(src, rec.highestId, dst, rec.highestId | kTempIdBit, rec.stream);
            }
            done += rec.size;
            if (!progress(param, done, total)) {
                *canceled = true;
                break;
            }
        }
        if ((rec.copyFlags & (COPY_FLAG_COPY | COPY_FLAG_LAST)) == (COPY_FLAG_COPY | COPY_FLAG_LAST))
            CommitContent(dst, rec);
    }
    Lock lock;
    s_throttle = 0;
    ExeArchiveSetAutoWriteBack(dst->m_archive, true);
}

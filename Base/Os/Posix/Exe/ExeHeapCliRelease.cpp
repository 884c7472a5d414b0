// ExeHeapCliRelease: the program's heap over the C library's malloc.
//
// Guarantees: MemAlloc never returns null (running out is fatal, reported once by
// the first thread); a MEM_FLAG_INPLACE resize either keeps the block where it is or
// returns null with the block unchanged; realloc is never asked for 0 bytes, which
// glibc would answer by freeing the block and returning null.
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Os/Posix/Exe/ExeHeapStat.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Platform/Dialog/PlatDialog.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <pthread.h>

namespace {

std::atomic<uint32_t> s_outOfMemoryLatch{0};
std::atomic<uint32_t> s_noLeakReport{0};

// Counts of blocks made and given back (relaxed: only totals are read).
std::atomic<uint64_t> s_allocations{0};
std::atomic<uint64_t> s_frees{0};
thread_local uint64_t t_allocations;
thread_local uint64_t t_frees;

void CountAllocation() {
    s_allocations.fetch_add(1, std::memory_order_relaxed);
    ++t_allocations;
}

// ---- test seam: an optional record of live blocks ---------------------------------
struct BlockRecord {
    const void* block;
    size_t size;
    const char* file;
    int line;
};

std::atomic<const ExeHeapTestSeam*> s_seam{nullptr};
std::mutex s_recordLock;
BlockRecord* s_records; // raw malloc storage: the record must not allocate through us
size_t s_recordCount;
size_t s_recordAlloc;

void RecordAdd(const void* block, size_t size, const char* file, int line) {
    std::lock_guard<std::mutex> guard(s_recordLock);
    if (s_recordCount == s_recordAlloc) {
        size_t alloc = s_recordAlloc ? s_recordAlloc * 2 : 256;
        void* grown = realloc(s_records, alloc * sizeof(BlockRecord));
        if (!grown)
            return; // the record is a test aid; losing an entry is harmless
        s_records = (BlockRecord*)grown;
        s_recordAlloc = alloc;
    }
    s_records[s_recordCount++] = {block, size, file, line};
}

void RecordRemove(const void* block) {
    std::lock_guard<std::mutex> guard(s_recordLock);
    for (size_t i = s_recordCount; i-- > 0;) {
        if (s_records[i].block == block) {
            s_records[i] = s_records[--s_recordCount];
            return;
        }
    }
}

void RecordResize(uintptr_t oldBlock, const void* newBlock, size_t size, const char* file, int line) {
    {
        std::lock_guard<std::mutex> guard(s_recordLock);
        for (size_t i = s_recordCount; i-- > 0;) {
            if ((uintptr_t)s_records[i].block == oldBlock) {
                s_records[i].block = newBlock;
                s_records[i].size = size;
                return;
            }
        }
    }
    RecordAdd(newBlock, size, file, line);
}

bool Recording() {
    const ExeHeapTestSeam* seam = s_seam.load(std::memory_order_acquire);
    return seam && seam->recordBlocks;
}

bool SeamFailsAlloc(size_t bytes) {
    const ExeHeapTestSeam* seam = s_seam.load(std::memory_order_acquire);
    return seam && seam->failAlloc && seam->failAlloc(bytes);
}

bool SeamFailsInPlace() {
    const ExeHeapTestSeam* seam = s_seam.load(std::memory_order_acquire);
    return seam && seam->failInPlace;
}

unsigned char SeamFill() {
    const ExeHeapTestSeam* seam = s_seam.load(std::memory_order_acquire);
    return seam ? seam->fillNewBlocks : 0;
}

void* RuntimeAlloc(size_t bytes) {
    if (SeamFailsAlloc(bytes))
        return nullptr;
    return malloc(bytes ? bytes : 1);
}

void* AllocBlock(size_t bytes, uint32_t flags, const char* file, int line) {
    ASSERTMSG(bytes < MAX_ALLOC, "bytes < MAX_ALLOC");
    if (bytes >= MAX_ALLOC)
        return nullptr;
    void* block = RuntimeAlloc(bytes);
    if (!block) {
        MemReportOutOfMemory(file, line);
        return nullptr;
    }
    CountAllocation();
    if (flags & MEM_FLAG_ZERO)
        memset(block, 0, bytes);
    else if (const unsigned char fill = SeamFill())
        memset(block, fill, bytes);
    if (Recording())
        RecordAdd(block, bytes, file, line);
    return block;
}

} // namespace

void ExeHeapSetTestSeam(const ExeHeapTestSeam* seam) {
    s_seam.store(seam, std::memory_order_release);
    if (!seam || !seam->recordBlocks) {
        std::lock_guard<std::mutex> guard(s_recordLock);
        s_recordCount = 0;
    }
}

void* MemAlloc(size_t bytes, uint32_t flags, const char* file, int line) {
    return AllocBlock(bytes, flags, file, line);
}

void* MemDuplicate(const void* source, size_t bytes, uint32_t flags, const char* file, int line) {
    void* block = AllocBlock(bytes, flags, file, line);
    if (block && bytes)
        memcpy(block, source, bytes);
    return block;
}

void MemFree(void* block) {
    if (!block)
        return;
    if (Recording())
        RecordRemove(block);
    s_frees.fetch_add(1, std::memory_order_relaxed);
    ++t_frees;
    free(block);
}

void MemGetStatistics(MemStatistics* statistics) {
    if (!statistics)
        return;
    statistics->allocations = s_allocations.load(std::memory_order_relaxed);
    statistics->frees = s_frees.load(std::memory_order_relaxed);
    statistics->threadAllocations = t_allocations;
    statistics->threadFrees = t_frees;
}

// The old address is kept only as a key of the test record; GCC 12 cannot tell.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
void* MemRealloc(void* block, size_t bytes, uint32_t flags, const char* file, int line) {
    if (!block)
        return AllocBlock(bytes, flags, file, line);
    ASSERTMSG(bytes < MAX_ALLOC, "bytes < MAX_ALLOC");
    if (bytes >= MAX_ALLOC)
        return nullptr;
    if (flags & MEM_FLAG_INPLACE) {
        // In place means the block already has room: the C library cannot promise
        // more without possibly moving it.
        if (SeamFailsInPlace() || malloc_usable_size(block) < bytes)
            return nullptr;
        if (Recording())
            RecordResize((uintptr_t)block, block, bytes, file, line);
        return block;
    }
    void* moved = nullptr;
    uintptr_t oldAddress = (uintptr_t)block; // only compared, never dereferenced
    if (!SeamFailsAlloc(bytes))
        moved = realloc(block, bytes ? bytes : 1);
    if (!moved) {
        MemReportOutOfMemory(file, line);
        return nullptr;
    }
    // A resize may move the block: it counts as a new one, whether or not it moved.
    CountAllocation();
    if (Recording())
        RecordResize(oldAddress, moved, bytes, file, line);
    return moved;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

size_t MemSize(const void* block) {
    return block ? malloc_usable_size(const_cast<void*>(block)) : 0;
}

void MemSetNoLeakReport() {
    s_noLeakReport.store(1);
}

bool MemGetNoLeakReport() {
    return s_noLeakReport.load() != 0;
}

void MemWalkBlocks(MemBlockReporter reporter, void* context) {
    // Snapshot first: the reporter writes files and shows boxes, which may allocate.
    BlockRecord* snapshot = nullptr;
    size_t count = 0;
    {
        std::lock_guard<std::mutex> guard(s_recordLock);
        if (s_recordCount) {
            snapshot = (BlockRecord*)malloc(s_recordCount * sizeof(BlockRecord));
            if (snapshot) {
                memcpy(snapshot, s_records, s_recordCount * sizeof(BlockRecord));
                count = s_recordCount;
            }
        }
    }
    for (size_t i = 0; i < count; ++i)
        if (!reporter(context, snapshot[i].line, snapshot[i].file, snapshot[i].size, snapshot[i].block))
            break;
    free(snapshot);
}

int MemReportBlock(void* contextArg, int line, const char* file, size_t size, const void* block) {
    MemReportContext* context = (MemReportContext*)contextArg;
    if (!context->file && !context->fileFailed) {
        if (context->messageBox)
            ExeHideTopmostWindow();
        FILE* f = OsPathOpenStream(context->fileName, "wb");
        if (f) {
            context->file = f;
        } else {
            context->fileFailed = true;
            LogMsgAnsi(LOG_ERROR, "Unable to create file '%s' (%u)", context->fileName, (unsigned)errno);
        }
    }
    char text[512];
    snprintf(text, sizeof(text), "offset %p size %u %s:%d\r\n", block, (unsigned)size, file ? file : "", line);
    if (context->file) {
        fputs(text, (FILE*)context->file);
    }
    if (context->messageBox) {
        int answer = PlatDialogMessageBox(
            "Memory error", text, PLAT_MB_OKCANCEL | PLAT_MB_ICONERROR | PLAT_MB_TASKMODAL | PLAT_MB_SETFOREGROUND);
        if (answer == PLAT_ID_CANCEL)
            context->messageBox = 0;
    }
    return 1;
}

void MemReportOutOfMemory(const char* file, int line) {
    if (s_outOfMemoryLatch.exchange(1)) {
        // Another thread is writing the one report; this one just stops.
        pthread_exit(nullptr);
    }
    MemReportContext context = {nullptr, false, 0, "MemErr.log"};
    MemWalkBlocks(MemReportBlock, &context);
    if (context.file)
        fclose((FILE*)context.file);
    ErrAssertFailed("Out of memory", file, (unsigned)line);
}

void MemHeapEndRun() {}

// ---- memory status -------------------------------------------------------------------
namespace {
// The 32-bit status query caps byte counts at what a 32-bit word holds.
uint32_t KbToCappedMb(unsigned long long kb) {
    unsigned long long bytes = kb * 1024ull;
    if (bytes > 0xFFFFFFFFull)
        bytes = 0xFFFFFFFFull;
    return (uint32_t)(bytes >> 20);
}

bool FindKb(const char* text, const char* key, unsigned long long* kb) {
    size_t keyLen = strlen(key);
    for (const char* p = text; p && *p;) {
        if (!strncmp(p, key, keyLen) && p[keyLen] == ':') {
            *kb = strtoull(p + keyLen + 1, nullptr, 10);
            return true;
        }
        p = strchr(p, '\n');
        if (p)
            ++p;
    }
    return false;
}
} // namespace

void OsParseMemInfo(const char* text, OsMemStatus* status) {
    unsigned long long total = 0, avail = 0, swapTotal = 0, swapFree = 0;
    FindKb(text, "MemTotal", &total);
    if (!FindKb(text, "MemAvailable", &avail))
        FindKb(text, "MemFree", &avail);
    FindKb(text, "SwapTotal", &swapTotal);
    FindKb(text, "SwapFree", &swapFree);
    if (avail > total)
        avail = total;
    status->totalPhysMb = KbToCappedMb(total);
    status->availPhysMb = KbToCappedMb(avail);
    status->totalPageFileMb = KbToCappedMb(total + swapTotal);
    status->availPageFileMb = KbToCappedMb(avail + swapFree);
    status->memoryLoad = total ? (uint32_t)((total - avail) * 100 / total) : 0;
}

void OsGetMemoryStatus(OsMemStatus* status) {
    memset(status, 0, sizeof(*status));
    char text[8192];
    size_t len = 0;
    if (FILE* f = fopen("/proc/meminfo", "rb")) {
        len = fread(text, 1, sizeof(text) - 1, f);
        fclose(f);
    }
    text[len] = 0;
    OsParseMemInfo(text, status);

    // A 32-bit process sees at most 4 GiB of address space; report it that way.
    unsigned long long vmKb = 0;
    char self[4096];
    size_t selfLen = 0;
    if (FILE* f = fopen("/proc/self/status", "rb")) {
        selfLen = fread(self, 1, sizeof(self) - 1, f);
        fclose(f);
    }
    self[selfLen] = 0;
    FindKb(self, "VmSize", &vmKb);
    status->totalVirtualMb = KbToCappedMb(0xFFFFFFFFull / 1024);
    uint32_t usedMb = KbToCappedMb(vmKb);
    status->availVirtualMb = usedMb < status->totalVirtualMb ? status->totalVirtualMb - usedMb : 0;
}

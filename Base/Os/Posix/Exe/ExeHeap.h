// ExeHeap: the program's one heap.
//
// Every dynamic allocation goes through these functions. Blocks carry no header;
// the caller's source file and line reach only the out-of-memory report (and the
// test seam's block record). Running out of memory is fatal: the first thread that
// meets it writes the report and the process ends; a resize asked to stay in place
// (MEM_FLAG_INPLACE) instead returns null and leaves the block untouched.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    MEM_FLAG_INPLACE = 1, // reallocation: resize where the block stands, else null
    MEM_FLAG_ZERO = 2,    // fresh allocation: zero-fill the new block
};

constexpr size_t MAX_ALLOC = 0x7FFFFFFF; // the largest request is MAX_ALLOC - 1 bytes

void* MemAlloc(size_t bytes, uint32_t flags, const char* file, int line);
void* MemDuplicate(const void* source, size_t bytes, uint32_t flags, const char* file, int line);
void MemFree(void* block);
void* MemRealloc(void* block, size_t bytes, uint32_t flags, const char* file, int line);
size_t MemSize(const void* block);

// The out-of-memory stop: one report from the first thread, the others end at once.
void MemReportOutOfMemory(const char* file, int line);

// Machine memory in whole MiB, as a 32-bit status query reports it.
struct OsMemStatus {
    uint32_t totalPhysMb;
    uint32_t availPhysMb;
    uint32_t totalPageFileMb;
    uint32_t availPageFileMb;
    uint32_t totalVirtualMb;
    uint32_t availVirtualMb;
    uint32_t memoryLoad; // percent
};
void OsGetMemoryStatus(OsMemStatus* status);

// Switches the leak report at exit off; never switched back on.
void MemSetNoLeakReport();
bool MemGetNoLeakReport();

// Walk of the live blocks the heap records. The reporter returns nonzero to go on.
typedef int (*MemBlockReporter)(void* context, int line, const char* file, size_t size, const void* block);
void MemWalkBlocks(MemBlockReporter reporter, void* context);

// State of one walk that reports blocks to a file.
struct MemReportContext {
    void* file;          // null until the first block is reported
    bool fileFailed;     // the create failed; no further tries
    uint32_t messageBox; // 0 or 1: show each line in a "Memory error" box until cancelled
    const char* fileName;
};
int MemReportBlock(void* context, int line, const char* file, size_t size, const void* block);

// The heap's end-of-run step (nothing to release in this heap).
void MemHeapEndRun();

// ---- test seam -----------------------------------------------------------------
// Lets tests record live blocks (so the walk and the reports have something to
// show), make allocations fail, and refuse in-place resizes.
struct ExeHeapTestSeam {
    bool recordBlocks;               // keep a record of live blocks for MemWalkBlocks
    bool failInPlace;                // every MEM_FLAG_INPLACE resize that changes the size fails
    bool (*failAlloc)(size_t bytes); // true: the run-time heap "runs out" for this request
    // Non-zero: every new block that was not asked zero-filled is filled with this byte,
    // so a test sees texels or fields that nobody wrote (the sanitizer's own fill
    // covers only the first 4,096 bytes of a block).
    unsigned char fillNewBlocks = 0;
};
// Installs a seam (null removes it). Must be set while no recorded block is live.
void ExeHeapSetTestSeam(const ExeHeapTestSeam* seam);
// Parses /proc/meminfo-style text into a status (used by OsGetMemoryStatus).
void OsParseMemInfo(const char* text, OsMemStatus* status);

#define MEM_ALLOC(bytes, flags) MemAlloc((bytes), (flags), __FILE__, __LINE__)
#define MEM_REALLOC(block, bytes, flags) MemRealloc((block), (bytes), (flags), __FILE__, __LINE__)
#define MEM_DUP(source, bytes, flags) MemDuplicate((source), (bytes), (flags), __FILE__, __LINE__)

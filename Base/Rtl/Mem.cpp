// Mem: the memory front. The program's global operators new and delete go to the
// heap, so every block the program allocates carries a source tag for the reports.
#include "Base/Rtl/Mem.h"

#include <cstdio>
#include <cstring>
#include <new>

void* MemNew(size_t bytes) {
    return MemAlloc(bytes, 0, __FILE__, __LINE__);
}

void MemDelete(void* block) {
    MemFree(block);
}

void MemCopy(void* dest, const void* source, size_t bytes) {
    if (bytes)
        memcpy(dest, source, bytes);
}

void MemZero(void* block, size_t bytes) {
    if (bytes)
        memset(block, 0, bytes);
}

void MemSet(void* block, int value, size_t bytes) {
    if (bytes)
        memset(block, value & 0xFF, bytes);
}

int MemCmp(const void* a, const void* b, size_t bytes) {
    const unsigned char* pa = (const unsigned char*)a;
    const unsigned char* pb = (const unsigned char*)b;
    // Whole words while they are equal, then byte by byte from the first difference.
    while (bytes >= 4) {
        uint32_t wa, wb;
        memcpy(&wa, pa, 4);
        memcpy(&wb, pb, 4);
        if (wa != wb)
            break;
        pa += 4;
        pb += 4;
        bytes -= 4;
    }
    for (; bytes; --bytes, ++pa, ++pb) {
        if (*pa != *pb)
            return *pa < *pb ? -1 : 1;
    }
    return 0;
}

void MemLeakReportDisable() {
    MemSetNoLeakReport();
}

void MemLeakReport() {
    if (!MemGetNoLeakReport()) {
        MemReportContext context = {nullptr, false, 1, "MemLeak.log"};
        MemWalkBlocks(MemReportBlock, &context);
        if (context.file)
            fclose((FILE*)context.file);
    }
    MemHeapEndRun();
}

// ---- the program's global allocation operators --------------------------------------
void* operator new(size_t bytes) {
    return MemNew(bytes);
}
void* operator new[](size_t bytes) {
    return MemNew(bytes);
}
void* operator new(size_t bytes, const std::nothrow_t&) noexcept {
    return MemNew(bytes);
}
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept {
    return MemNew(bytes);
}
void operator delete(void* block) noexcept {
    MemDelete(block);
}
void operator delete[](void* block) noexcept {
    MemDelete(block);
}
void operator delete(void* block, size_t) noexcept {
    MemDelete(block);
}
void operator delete[](void* block, size_t) noexcept {
    MemDelete(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    MemDelete(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    MemDelete(block);
}

// Array: the untyped core of the array templates.
//
// Every growable array grows by ArrayCalcAlloc; every resize asks the heap to keep
// the block where it is first and copies the elements in use only when it cannot.
#include "Base/Rtl/Array.h"

#include "Base/Rtl/Mem.h"

#include <cstring>

// Resizes, fills, searches and clears arrays handled as raw bytes plus an element size, so
// elements move by byte copy and no constructors or destructors run. Appends, assignments and
// inserts go through ArrayResizeRaw, which takes a new capacity from ArrayCalcAlloc and hands the
// block to ReallocElements. That step may move the block, so element addresses are computed after
// a resize. The sorted search yields the index an insert needs to keep the records in order.
unsigned ArrayCalcAlloc(unsigned request, unsigned alloc, unsigned* chunkSize) {
    if (!alloc)
        return request;
    uint64_t twice = 2 * (uint64_t)alloc;
    unsigned chunk = *chunkSize;
    if (request >= (twice > chunk ? twice : chunk))
        return request;
    // Small requests double the capacity: alloc 4 and request 5 give 8, while request 10 exceeds
    // the double and is taken as it is.
    if (request < chunk)
        return request > twice ? request : (unsigned)twice;
    if (!chunk) // only a caller that zeroed the chunk gets here: keep doubling
        return (unsigned)twice;
    // chunk <= request < 2 * alloc
    if ((uint64_t)request < (uint64_t)alloc + chunk) {
        // Once a request reaches 16 chunks the stored chunk doubles, so larger arrays grow in
        // larger steps: alloc 1024, request 1025 and chunk 64 store a chunk of 128 and return
        // 1152.
        if ((uint64_t)request >= 16 * (uint64_t)chunk) {
            chunk *= 2;
            *chunkSize = chunk;
        }
        return alloc + chunk;
    }
    // Rounds up to whole chunks: alloc 128, request 200 and chunk 64 give 256.
    return (unsigned)(((uint64_t)request + chunk - 1) / chunk * chunk);
}

void* ArrayRealloc(void* block, size_t bytes) {
    if (!bytes)
        return nullptr;
    if (block) {
        // A null result here leaves the old block with its contents, which the caller still has to
        // copy out and free.
        void* same = MemRealloc(block, bytes, MEM_FLAG_INPLACE, "Array.cpp", 88);
        if (same)
            return same;
    }
    return MemAlloc(bytes, 0, "Array.cpp", 88);
}

void ArrayCopyBlock(void* dest, const void* source, size_t count) {
    const char* d = (const char*)dest;
    const char* s = (const char*)source;
    ASSERTMSG((d + count <= s) || (s + count <= d), "(dest + count <= source) || (source + count <= dest)");
    MemCopy(dest, source, count);
}

namespace {

// Moves the block of an array to `newAlloc` elements, keeping `count` of them.
void ReallocElements(void** data, unsigned count, size_t elemSize, unsigned newAlloc) {
    void* block = ArrayRealloc(*data, (size_t)newAlloc * elemSize);
    if (block != *data) {
        // A capacity of zero gives a null block, so nothing is copied and the old one is just
        // freed.
        if (block && count)
            ArrayCopyBlock(block, *data, (size_t)count * elemSize);
        MemFree(*data);
        *data = block;
    }
}

} // namespace

void ArrayResizeRaw(TArrayBase* array, size_t elemSize, unsigned minAlloc, unsigned newCount) {
    // The count never exceeds the allocation, whatever the caller asks.
    if (minAlloc < newCount)
        minAlloc = newCount;
    unsigned newAlloc = array->m_alloc;
    if (newAlloc < minAlloc)
        newAlloc = ArrayCalcAlloc(minAlloc, array->m_alloc, &array->m_chunkSize);
    // Lowering the count before the move keeps dropped elements out of the copy; raising it waits
    // until after, because the old block holds no such elements.
    if (newCount < array->m_count)
        array->m_count = newCount;
    if (newAlloc != array->m_alloc) {
        ReallocElements(&array->m_data, array->m_count, elemSize, newAlloc);
        array->m_alloc = newAlloc;
    }
    if (array->m_count < newCount)
        array->m_count = newCount;
}

void ArrayResizeExactRaw(void** data, unsigned* alloc, unsigned* count, size_t elemSize, unsigned newAlloc,
                         unsigned newCount) {
    if (newAlloc < newCount)
        newAlloc = newCount;
    if (newCount < *count)
        *count = newCount;
    if (newAlloc != *alloc) {
        ReallocElements(data, *count, elemSize, newAlloc);
        *alloc = newAlloc;
    }
    if (*count < newCount)
        *count = newCount;
}

unsigned ArrayAppendRaw(TArrayBase* array, size_t elemSize, const void* source, unsigned n) {
    unsigned oldCount = array->m_count;
    if (!n)
        return oldCount;
    // Growing may free the old block, so source must not point into this array.
    ArrayResizeRaw(array, elemSize, oldCount + n, oldCount + n);
    ArrayCopyBlock((char*)array->m_data + (size_t)oldCount * elemSize, source, (size_t)n * elemSize);
    return oldCount;
}

void ArrayAssignRaw(TArrayBase* array, size_t elemSize, const void* source, unsigned n) {
    // Dropping the count first means a reallocation copies nothing.
    array->m_count = 0;
    ArrayResizeRaw(array, elemSize, n, n);
    if (n)
        ArrayCopyBlock(array->m_data, source, (size_t)n * elemSize);
}

void ArrayClearRaw(TArrayBase* array) {
    MemFree(array->m_data);
    array->m_data = nullptr;
    array->m_alloc = 0;
    array->m_count = 0;
}

void* ArrayItemPtrRaw(const void* data, unsigned count, size_t elemSize, unsigned index) {
    ASSERTMSG(index < count, "index < m_count");
    if (index >= count)
        return nullptr;
    return (char*)data + (size_t)index * elemSize;
}

void* ArrayFindSortedRaw(const void* data, unsigned count, size_t elemSize, uint32_t key, unsigned* index) {
    unsigned lo = 0;
    unsigned hi = count;
    while (lo < hi) {
        unsigned mid = lo + (hi - lo) / 2;
        uint32_t midKey;
        memcpy(&midKey, (const char*)data + (size_t)mid * elemSize, sizeof(midKey));
        if (midKey < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Stored on a miss too: lo is the first record whose key is not below the one sought. Keys 2,
    // 5, 9 and key 6 give index 2 and a null result; among duplicates the first is found.
    if (index)
        *index = lo;
    if (lo == count)
        return nullptr;
    char* record = (char*)data + (size_t)lo * elemSize;
    uint32_t found;
    memcpy(&found, record, sizeof(found));
    return found == key ? record : nullptr;
}

void* ArrayInsertAtRaw(TArrayBase* array, size_t elemSize, uint32_t key, unsigned index) {
    unsigned count = array->m_count;
    ASSERTMSG(index <= count, "index <= m_count");
    if (index > count)
        index = count;
    ArrayResizeRaw(array, elemSize, count + 1, count + 1);
    char* record = (char*)array->m_data + (size_t)index * elemSize;
    // The two ranges can overlap, so this needs memmove, not ArrayCopyBlock.
    if (index < count)
        memmove(record + elemSize, record, (size_t)(count - index) * elemSize);
    // Past the key the record holds leftover bytes, which the caller must fill in.
    memcpy(record, &key, sizeof(key));
    return record;
}

void OwnedBlockCopy(void** dest, const void* source) {
    *dest = source ? MemDuplicate(source, MemSize(source), 0, "Array.h", 292) : nullptr;
}

void OwnedBlockAssign(void** dest, const void* source) {
    // Covers self-assignment, where the resize could free the source before it is copied.
    if (*dest == source)
        return;
    size_t bytes = MemSize(source);
    if (!bytes) {
        MemFree(*dest);
        *dest = nullptr;
        return;
    }
    *dest = MemRealloc(*dest, bytes, 0, "Array.h", 292);
    if (*dest)
        MemCopy(*dest, source, bytes);
}

void ArrayOfOwnedFree(TArray<TOwnedRecord>* array) {
    // ArrayClearRaw frees the records' storage alone, so their blocks have to go first.
    for (unsigned i = array->m_count; i-- > 0;) {
        MemFree(array->Data()[i].m_block);
        array->Data()[i].m_block = nullptr;
    }
    ArrayClearRaw(array);
}

// ArrayBytes: byte appends and the zero-filling growth (see ArrayBytes.h).
#include "Base/Rtl/ArrayBytes.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Mem.h"

// Puts argument checks in front of the raw array core for byte appends and zero-filled growth; a
// failed check asserts, then returns with the array unchanged.
unsigned ArrayAppendByte(TArray<uint8_t>* array, const uint8_t* byte) {
    ASSERT(array && byte);
    if (!array || !byte)
        return 0;
    return ArrayAdd(array, *byte);
}

unsigned ArrayAppendArray(TArray<uint8_t>* array, const TArray<uint8_t>* source) {
    ASSERT(array && source);
    if (!array || !source)
        return array ? array->Count() : 0;
    // The destination may move while it grows, taking an overlapping source with it.
    const uint8_t* destFirst = array->Data();
    // Measured by capacity, not count, because a move gives up the whole block, unused tail
    // included.
    const uint8_t* destLast = destFirst + array->Alloc();
    const uint8_t* sourceFirst = source->Data();
    const uint8_t* sourceLast = sourceFirst + source->Count();
    const bool overlap =
        array == source || (sourceFirst && destFirst && sourceFirst < destLast && destFirst < sourceLast);
    ASSERTMSG(!overlap, "source and destination do not overlap");
    if (overlap)
        return array->Count();
    return ArrayAppend(array, source->Data(), source->Count());
}

void ArrayGrowZeroedRaw(TArrayBase* array, size_t elemSize, unsigned n, bool zero) {
    ASSERT(array);
    if (!array || array->m_count >= n)
        return;
    // Saved first because the resize raises the count: growing 4-byte elements from 3 to 5 clears
    // 8 bytes from offset 12.
    const unsigned old = array->m_count;
    ArrayResizeRaw(array, elemSize, n, n);
    if (zero)
        MemZero((uint8_t*)array->m_data + (size_t)old * elemSize, (size_t)(n - old) * elemSize);
}

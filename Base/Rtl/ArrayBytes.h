// ArrayBytes: building byte blobs in growable arrays (appending one byte or a whole
// other array) and growing arrays of 32-bit words to a length with zero fill.
//
// Guarantees: appends return the count before the append, so callers can patch what
// they appended later (a length field); the growth follows the one rule of Array.h;
// appending an array to itself (or to a block that overlaps it) is an assertion,
// because the source could move while the destination grows.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

// Appends *byte; returns the old count.
unsigned ArrayAppendByte(TArray<uint8_t>* array, const uint8_t* byte);
// Appends every byte of source; returns the old count. Source and destination must
// not overlap.
unsigned ArrayAppendArray(TArray<uint8_t>* array, const TArray<uint8_t>* source);

// The untyped body of ArrayGrowZeroed4.
void ArrayGrowZeroedRaw(TArrayBase* array, size_t elemSize, unsigned n, bool zero);
// Grows a 4-byte-element array to n elements when it has fewer, zero-filling the new
// ones when zero is set; never shrinks.
template <class T>
inline void ArrayGrowZeroed4(TArray<T>* array, unsigned n, bool zero) {
    static_assert(sizeof(T) == 4 && std::is_trivially_copyable_v<T>, "element size");
    ArrayGrowZeroedRaw(array, sizeof(T), n, zero);
}

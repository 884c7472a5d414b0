// BitArray: a set of bit indices kept in a growable array of 32-bit words.
//
// Bit n is bit (n mod 32) of word n / 32. After every changing operation the last
// word is non-zero (trailing zero words are dropped), so an empty set has no words.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

class TBitArray : public TArray<uint32_t> {
public:
    unsigned Bytes() const { return m_alloc * 4; }
};

constexpr unsigned BIT_ARRAY_NONE = 0xFFFFFFFF;

void BitArraySetBit(TBitArray* bits, unsigned bit);
void BitArrayClearBit(TBitArray* bits, unsigned bit);
bool BitArrayTestBit(const TBitArray* bits, unsigned bit);
// Writes the low `count` bits (1 to 32) of value from `firstBit` on.
void BitArraySetBits(TBitArray* bits, unsigned firstBit, unsigned count, uint32_t value);
// Byte k of the source becomes bits 8k to 8k+7; the array ends at the given bytes.
void BitArraySetBytes(TBitArray* bits, const void* source, unsigned bytes);
void BitArrayUnion(TBitArray* bits, const TBitArray* other);
// Lowest set (clear) bit at or after word `wordIndex`, the first word masked with
// `mask`; BIT_ARRAY_NONE when none. From bit k: k / 32 and 0xFFFFFFFF << (k % 32).
unsigned BitArrayFindNextSet(const TBitArray* bits, unsigned wordIndex, uint32_t mask);
unsigned BitArrayFindNextClear(const TBitArray* bits, unsigned wordIndex, uint32_t mask);
// Drops trailing zero words below `count` words.
void BitArrayTrim(TBitArray* bits, unsigned count);

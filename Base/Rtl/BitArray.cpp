// BitArray: bit operations over the word array; every change ends trimmed.
#include "Base/Rtl/BitArray.h"

namespace {

// Grows to at least `words` words; the new words are zero.
void GrowZero(TBitArray* bits, unsigned words) {
    unsigned old = bits->m_count;
    // Never shrinks: an array that is already long enough keeps its length and contents.
    if (words <= old)
        return;
    ArrayResize(bits, words, words);
    for (unsigned i = old; i < words; ++i)
        bits->Data()[i] = 0;
}

} // namespace

void BitArrayTrim(TBitArray* bits, unsigned count) {
    // A count below the current length also drops the words above it, whatever they hold. Testing
    // n first ends the scan of an all-zero array at length 0.
    unsigned n = count < bits->m_count ? count : bits->m_count;
    while (n && !bits->Data()[n - 1])
        --n;
    bits->m_count = n;
}

void BitArraySetBit(TBitArray* bits, unsigned bit) {
    GrowZero(bits, bit / 32 + 1);
    bits->Data()[bit / 32] |= 1u << (bit % 32);
}

void BitArrayClearBit(TBitArray* bits, unsigned bit) {
    unsigned word = bit / 32;
    if (word >= bits->m_count)
        return;
    uint32_t* w = bits->Data();
    w[word] &= ~(1u << (bit % 32));
    // Only a final word that became zero breaks the trimmed form. The trim may drop more than that
    // word: with just bits 0 and 95 set, clearing 95 takes the length from 3 to 1.
    if (!w[word] && word == bits->m_count - 1)
        BitArrayTrim(bits, bits->m_count);
}

bool BitArrayTestBit(const TBitArray* bits, unsigned bit) {
    unsigned word = bit / 32;
    return word < bits->m_count && (bits->Data()[word] >> (bit % 32)) & 1;
}

void BitArraySetBits(TBitArray* bits, unsigned firstBit, unsigned count, uint32_t value) {
    ASSERTMSG(count <= 8 * sizeof(unsigned), "count <= 8 * sizeof(unsigned)");
    ASSERTMSG((count == 8 * sizeof(value)) || !(value >> count), "(count == 8 * sizeof(value)) || !(value >> count)");
    if (!count || count > 32)
        return;
    // A 32-bit shift by 32 is undefined, so the full width gets its mask directly.
    uint32_t mask = count == 32 ? 0xFFFFFFFFu : (1u << count) - 1;
    value &= mask;
    unsigned word = firstBit / 32;
    unsigned shift = firstBit % 32;
    unsigned lastWord = (unsigned)(((uint64_t)firstBit + count - 1) / 32);
    GrowZero(bits, lastWord + 1);
    uint32_t* w = bits->Data();
    w[word] = (w[word] & ~(mask << shift)) | (value << shift);
    if (lastWord != word) {
        // A field crosses words only when shift is above 0, so spill is 1 to 31. Writing 8 bits of
        // 0xAB at bit 28 puts 0xB in the top four bits of the first word; spill is 4, and 0xA
        // lands in bits 0 to 3 of the next.
        unsigned spill = 32 - shift;
        w[lastWord] = (w[lastWord] & ~(mask >> spill)) | (value >> spill);
    }
    if (lastWord == bits->m_count - 1)
        BitArrayTrim(bits, bits->m_count);
}

void BitArraySetBytes(TBitArray* bits, const void* source, unsigned bytes) {
    unsigned words = (unsigned)(((uint64_t)bytes * 8 + 31) / 32);
    GrowZero(bits, words);
    ASSERTMSG(bits->Bytes() >= bytes, "Bytes() >= bytes");
    // Growing never shortens, so the length is set here to drop old words past the new bytes; 5
    // bytes leave 2 words.
    bits->m_count = words;
    const uint8_t* p = (const uint8_t*)source;
    uint32_t* w = bits->Data();
    for (unsigned i = 0; i < bytes; ++i) {
        unsigned shift = 8 * (i % 4);
        w[i / 4] = (w[i / 4] & ~(0xFFu << shift)) | ((uint32_t)p[i] << shift);
    }
    // Bits beyond the given bytes in the last word are cleared: the array ends there.
    if (bytes % 4)
        w[words - 1] &= (1u << (8 * (bytes % 4))) - 1;
    BitArrayTrim(bits, words);
}

void BitArrayUnion(TBitArray* bits, const TBitArray* other) {
    unsigned n = other->m_count;
    GrowZero(bits, n);
    for (unsigned i = 0; i < n; ++i)
        bits->Data()[i] |= other->Data()[i];
    BitArrayTrim(bits, bits->m_count);
}

namespace {

// Flip is all ones to look for clear bits, turning them into set ones. With word 0 holding 0x0F, a
// clear search from bit 2 masks 0xFFFFFFF0 with 0xFFFFFFFC and returns 4. Only stored words are
// searched, so if all their bits are set a clear search returns BIT_ARRAY_NONE.
unsigned FindNext(const TBitArray* bits, unsigned wordIndex, uint32_t mask, uint32_t flip) {
    for (unsigned i = wordIndex; i < bits->m_count; ++i) {
        uint32_t v = bits->Data()[i] ^ flip;
        if (i == wordIndex)
            v &= mask;
        if (v)
            return 32 * i + (unsigned)__builtin_ctz(v);
    }
    return BIT_ARRAY_NONE;
}

} // namespace

unsigned BitArrayFindNextSet(const TBitArray* bits, unsigned wordIndex, uint32_t mask) {
    return FindNext(bits, wordIndex, mask, 0);
}

unsigned BitArrayFindNextClear(const TBitArray* bits, unsigned wordIndex, uint32_t mask) {
    return FindNext(bits, wordIndex, mask, 0xFFFFFFFFu);
}

// Bit arrays: words grow and trim so that the last word is never zero.
#include "Base/Rtl/BitArray.h"
#include "Tests/Support/TestSupport.h"

namespace BitArrayTestLocal {

namespace {

// Comparing whole vectors checks the word count too, so a zero word left at the end fails the
// test.
std::vector<uint32_t> Words(const TBitArray& bits) {
    return std::vector<uint32_t>(bits.begin(), bits.end());
}

} // namespace

TEST(BitArray, SetBitsAcrossTwoWords) {
    TBitArray bits;
    // Two of the four bits fit in word 0, as bits 30 and 31, and the other two become bits 0 and 1
    // of word 1.
    BitArraySetBits(&bits, 30, 4, 0xF);
    EXPECT_EQ((std::vector<uint32_t>{0xC0000000u, 0x3u}), Words(bits));
    // Writing zeros over the high part drops the word that becomes zero.
    BitArraySetBits(&bits, 32, 2, 0);
    EXPECT_EQ((std::vector<uint32_t>{0xC0000000u}), Words(bits));
    BitArraySetBits(&bits, 0, 32, 0x12345678);
    EXPECT_EQ((std::vector<uint32_t>{0x12345678u}), Words(bits));
    // Replaces bits 4 to 11 only: the 0x67 in the middle becomes 0xA5 and the lowest digit, 8,
    // stays.
    BitArraySetBits(&bits, 4, 8, 0xA5);
    EXPECT_EQ((std::vector<uint32_t>{0x12345A58u}), Words(bits));
}

TEST(BitArray, ClearingTheOnlyBitEmptiesTheArray) {
    TBitArray bits;
    BitArraySetBit(&bits, 100);
    // Bit 100 is bit 4 of word 3, so four words are needed, three of them zero.
    EXPECT_EQ(4u, bits.Count());
    EXPECT_TRUE(BitArrayTestBit(&bits, 100));
    BitArrayClearBit(&bits, 100);
    EXPECT_EQ(0u, bits.Count());
    BitArrayClearBit(&bits, 5000); // beyond the last word: nothing
    EXPECT_EQ(0u, bits.Count());
    EXPECT_EQ(BIT_ARRAY_NONE, BitArrayFindNextSet(&bits, 0, 0xFFFFFFFF));
}

TEST(BitArray, ClearingALowBitKeepsHigherWords) {
    TBitArray bits;
    BitArraySetBit(&bits, 3);
    BitArraySetBit(&bits, 70);
    BitArrayClearBit(&bits, 3);
    EXPECT_EQ(3u, bits.Count());
    BitArrayClearBit(&bits, 70);
    EXPECT_EQ(0u, bits.Count()); // the zero words below go with the last one
}

TEST(BitArray, FindNextSetAndClear) {
    TBitArray bits;
    for (unsigned b : {1u, 31u, 32u, 95u})
        BitArraySetBit(&bits, b);
    struct Case {
        unsigned from, set, clear;
    };
    // From 31, both 31 and 32 are set, so the next clear bit is 33. From 95, the last bit of the
    // last word, there is none: bits past the stored words are not reported as clear.
    const Case cases[] = {{0, 1, 0}, {1, 1, 2}, {2, 31, 2}, {31, 31, 33}, {33, 95, 33}, {95, 95, BIT_ARRAY_NONE}};
    for (const Case& c : cases) {
        // The search takes a word index and a mask for that first word. For 33 that is word 1 with
        // mask 0xFFFFFFFE, and the result is again a bit number in the whole array.
        EXPECT_EQ(c.set, BitArrayFindNextSet(&bits, c.from / 32, 0xFFFFFFFFu << (c.from % 32))) << c.from;
        EXPECT_EQ(c.clear, BitArrayFindNextClear(&bits, c.from / 32, 0xFFFFFFFFu << (c.from % 32))) << c.from;
    }
}

TEST(BitArray, SetBytesPlacesByteKAtBitEightK) {
    TBitArray bits;
    const uint8_t bytes[] = {0x01, 0x80, 0x00, 0xFF, 0x7E, 0x00};
    BitArraySetBytes(&bits, bytes, 6);
    EXPECT_EQ((std::vector<uint32_t>{0xFF008001u, 0x7Eu}), Words(bits));
    // On a fuller array the old bits beyond the given bytes are cleared.
    TBitArray full;
    BitArraySetBits(&full, 0, 32, 0xFFFFFFFF);
    BitArraySetBits(&full, 32, 32, 0xFFFFFFFF);
    BitArraySetBits(&full, 64, 32, 0xFFFFFFFF);
    const uint8_t five[] = {1, 2, 3, 4, 5};
    // The fifth byte fills only the low part of word 1. The rest of that word is cleared and word
    // 2 is dropped.
    BitArraySetBytes(&full, five, 5);
    EXPECT_EQ((std::vector<uint32_t>{0x04030201u, 0x05u}), Words(full));
    const uint8_t zeros[] = {0, 0, 0, 0, 0};
    BitArraySetBytes(&full, zeros, 5);
    EXPECT_EQ(0u, full.Count());
}

TEST(BitArray, UnionAndTrim) {
    TBitArray a, b;
    BitArraySetBit(&a, 2);
    BitArraySetBit(&b, 40);
    BitArraySetBit(&b, 2);
    // The destination has one word and must grow to two, since bit 40 is bit 8 of word 1.
    BitArrayUnion(&a, &b);
    EXPECT_EQ((std::vector<uint32_t>{0x4u, 0x100u}), Words(a));
    TBitArray c;
    BitArraySetBit(&c, 70);
    BitArraySetBit(&c, 1);
    // The limit of 2 cuts off word 2, which holds bit 70.
    BitArrayTrim(&c, 2); // word 1 is zero: only word 0 stays
    EXPECT_EQ((std::vector<uint32_t>{0x2u}), Words(c));
}

TEST(BitArrayDeath, AValueWiderThanTheCountIsAnAssertion) {
    TBitArray bits;
    // 0x1F needs five bits, so shifting it right by 4 leaves 1 and the check fails.
    EXPECT_ASSERT_DEATH(BitArraySetBits(&bits, 0, 4, 0x1F), "(count == 8 * sizeof(value)) || !(value >> count)");
    EXPECT_ASSERT_DEATH(BitArraySetBits(&bits, 0, 33, 1), "count <= 8 * sizeof(unsigned)");
}

} // namespace BitArrayTestLocal

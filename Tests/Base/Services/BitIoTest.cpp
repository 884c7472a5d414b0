// Tests of the bit streams: the byte layout of least-significant-first packing, reads
// past the end (overflow, missing bits as 0, no byte outside the input touched), the
// byte count and done state, the widest write into a partly filled rack, and random
// writer-then-reader round trips.
#include "Base/Services/BitIo.h"

#include "Base/Rtl/Array.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace BitIoTestLocal {

namespace {

// Packs bit fields into a byte array with the writer and unpacks them with the reader, checking
// bytes, counts and flags on the way. A writer needs a target array first, then takes writes, and
// needs a final flush, because it holds back the bits that do not yet fill a byte. A reader is set
// up over bytes or an array and keeps its position and overflow flag between reads. Bytes copies
// the output into a vector so that it can be compared whole.
std::vector<uint8_t> Bytes(const TArray<uint8_t>& array) {
    return std::vector<uint8_t>(array.Data(), array.Data() + array.Count());
}

TEST(BitIoTest, WriterPacksLeastSignificantBitFirst) {
    TArray<uint8_t> out;
    CBitWriter writer;
    BitWriterInitTarget(&writer, &out);
    BitWriterWrite(&writer, 3, 5);
    // The 33 lands above the three bits of the 5: 5 + 33 * 8 = 0x10D. The low byte 0x0D goes out,
    // and the ninth bit waits for the flush.
    BitWriterWrite(&writer, 6, 33);
    EXPECT_EQ((std::vector<uint8_t>{0x0D}), Bytes(out)); // whole bytes go out at once
    BitWriterFlush(&writer);
    EXPECT_EQ((std::vector<uint8_t>{0x0D, 0x01}), Bytes(out));
    BitWriterFlush(&writer); // nothing waits: nothing added
    EXPECT_EQ(2u, out.Count());
}

TEST(BitIoTest, WidestWriteIntoAPartlyFilledRack) {
    TArray<uint8_t> out;
    CBitWriter writer;
    BitWriterInitTarget(&writer, &out);
    BitWriterWrite(&writer, 7, 0x55);
    // Seven waiting bits plus 32 new ones make 39, more than a 32-bit rack could hold. The lowest
    // new bit turns 0x55 into 0xD5, four bytes leave, and seven ones remain as 0x7F.
    BitWriterWrite(&writer, 32, 0xFFFFFFFF);
    EXPECT_EQ((std::vector<uint8_t>{0xD5, 0xFF, 0xFF, 0xFF}), Bytes(out));
    EXPECT_EQ(7u, writer.m_rackBitCount);
    BitWriterFlush(&writer);
    EXPECT_EQ((std::vector<uint8_t>{0xD5, 0xFF, 0xFF, 0xFF, 0x7F}), Bytes(out));
}

TEST(BitIoTest, ReadingPastTheEndSetsOverflowAndReadsZeros) {
    // The input lies alone in its own allocation, so a read beyond it is caught.
    std::vector<uint8_t> one{0xA7};
    CBitReader reader;
    BitReaderInitBytes(&reader, one.data(), 1);
    // Nine bits are asked of eight. The byte still arrives in full, with the missing ninth bit as
    // 0.
    EXPECT_EQ(0xA7u, BitReaderRead(&reader, 9));
    EXPECT_TRUE(reader.m_overflow);
    EXPECT_TRUE(BitReaderIsDone(&reader));
    EXPECT_EQ(1u, BitReaderBytesRead(&reader));
    EXPECT_EQ(0u, BitReaderRead(&reader, 32));
    EXPECT_EQ(1u, BitReaderBytesRead(&reader));
}

// A reader without input is already done, yet a read of no bits must succeed and leave the
// overflow flag clear.
TEST(BitIoTest, ZeroBitsReadNothingAndNeverOverflow) {
    CBitReader reader;
    BitReaderInit(&reader);
    EXPECT_TRUE(BitReaderIsDone(&reader));
    EXPECT_EQ(0u, BitReaderRead(&reader, 0));
    EXPECT_FALSE(reader.m_overflow);
    EXPECT_EQ(0u, BitReaderRead(&reader, 1));
    EXPECT_TRUE(reader.m_overflow); // ...which an empty input does for any real bit
}

TEST(BitIoTest, BytesReadCountsBytesStillInTheRack) {
    const uint8_t two[] = {0x34, 0x12};
    CBitReader reader;
    BitReaderInitBytes(&reader, two, 2);
    EXPECT_EQ(0u, BitReaderRead(&reader, 0));
    EXPECT_EQ(0u, BitReaderBytesRead(&reader));
    // Taking four bits counts the whole first byte as read, although half of it is still waiting.
    EXPECT_EQ(0x4u, BitReaderRead(&reader, 4));
    EXPECT_EQ(1u, BitReaderBytesRead(&reader));
    EXPECT_FALSE(BitReaderIsDone(&reader));
    // The bytes form 0x1234, so after the low 4 the remaining twelve bits are 0x123.
    EXPECT_EQ(0x123u, BitReaderRead(&reader, 12));
    EXPECT_TRUE(BitReaderIsDone(&reader));
    EXPECT_FALSE(reader.m_overflow);
}

TEST(BitIoTest, ReaderOverAnArray) {
    TArray<uint8_t> bytes;
    // The length is passed explicitly because the data contains a zero byte. The first byte
    // becomes the lowest, giving 0x8100FF.
    ArrayAppend(&bytes, (const uint8_t*)"\xFF\x00\x81", 3);
    CBitReader reader;
    BitReaderInitArray(&reader, &bytes);
    EXPECT_EQ(0x8100FFu, BitReaderRead(&reader, 24));
    EXPECT_TRUE(BitReaderIsDone(&reader));
}

TEST(BitIoTest, RandomRoundTrips) {
    std::mt19937 rng(20261212);
    for (int run = 0; run < 200; ++run) {
        std::vector<std::pair<unsigned, uint32_t>> fields;
        TArray<uint8_t> out;
        CBitWriter writer;
        BitWriterInitTarget(&writer, &out);
        unsigned totalBits = 0;
        for (unsigned n = rng() % 64; n; --n) {
            unsigned bits = rng() % 33;
            // Shifting a 32-bit value by 32 is undefined, so the full width skips the mask. A
            // width of 0 gives the mask 0 and so the value 0.
            uint32_t value = bits == 32 ? (uint32_t)rng() : (uint32_t)rng() & ((1u << bits) - 1);
            fields.push_back({bits, value});
            BitWriterWrite(&writer, bits, value);
            totalBits += bits;
        }
        BitWriterFlush(&writer);
        ASSERT_EQ((totalBits + 7) / 8, out.Count());
        // The copy has exactly the written length, so the reader gets no spare bytes behind the
        // data.
        std::vector<uint8_t> exact = Bytes(out);
        CBitReader reader;
        BitReaderInitBytes(&reader, exact.data(), (unsigned)exact.size());
        for (const auto& [bits, value] : fields)
            ASSERT_EQ(value, BitReaderRead(&reader, bits)) << "run " << run;
        EXPECT_FALSE(reader.m_overflow);
        EXPECT_EQ(exact.size(), BitReaderBytesRead(&reader));
        // The flush padding is all that may be left.
        EXPECT_EQ(0u, BitReaderRead(&reader, (8 - totalBits % 8) % 8));
        // For 13 bits the padding is (8 - 5) % 8 = 3 bits. The outer remainder makes it 0 when the
        // fields end on a byte boundary.
        EXPECT_TRUE(BitReaderIsDone(&reader));
    }
}

TEST(BitIoTest, GuardsAreReported) {
    AssertCapture capture;
    TArray<uint8_t> out;
    CBitWriter writer;
    BitWriterInitTarget(&writer, &out);
    // The value 8 needs four bits. The write is refused as a whole, so the rack stays empty.
    BitWriterWrite(&writer, 3, 8);
    EXPECT_TRUE(capture.Saw("!(value & ~MathBitMaskCreate(bitCount))"));
    EXPECT_EQ(0u, writer.m_rackBitCount);
    CBitWriter noTarget;
    BitWriterInit(&noTarget);
    BitWriterWrite(&noTarget, 1, 1);
    EXPECT_TRUE(capture.Saw("m_targetArray"));
    CBitReader reader;
    const uint8_t byte = 1;
    BitReaderInitBytes(&reader, &byte, 1);
    // A width above 32 is refused before any input is taken, hence the byte count of 0.
    EXPECT_EQ(0u, BitReaderRead(&reader, 33));
    EXPECT_TRUE(capture.Saw("bitCount <= 32"));
    EXPECT_EQ(0u, BitReaderBytesRead(&reader));
}

} // namespace

} // namespace BitIoTestLocal

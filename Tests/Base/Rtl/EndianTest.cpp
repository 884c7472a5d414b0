// Little-endian loads and stores: exact byte order at any alignment, and loads that
// read only their own bytes.
#include "Base/Rtl/Endian.h"

#include <gtest/gtest.h>

namespace EndianTestLocal {

namespace {

// Both tests write through the StoreLe functions and read back through the LoadLe ones; the first
// also pins the raw bytes and the zeros around them.
TEST(EndianTest, StoresLeastSignificantByteFirstAtAnyOffset) {
    for (unsigned offset = 0; offset < 8; ++offset) {
        // Room for the largest case: offset 7, 14 bytes of fields and the zero byte after them at
        // index 21.
        uint8_t buffer[24] = {};
        uint8_t* p = buffer + offset;
        StoreLe16(p, 0xBEEF1234u); // only the low 16 bits are stored
        StoreLe32(p + 2, 0x89ABCDEFu);
        StoreLe64(p + 6, 0x0102030405060708ull);
        const uint8_t expect[] = {0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89, 8, 7, 6, 5, 4, 3, 2, 1};
        for (unsigned i = 0; i < sizeof(expect); ++i)
            EXPECT_EQ(p[i], expect[i]) << "offset " << offset << " byte " << i;
        for (unsigned i = 0; i < offset; ++i)
            EXPECT_EQ(buffer[i], 0) << "a store wrote before its field";
        EXPECT_EQ(p[sizeof(expect)], 0) << "a store wrote past its field";

        EXPECT_EQ(LoadLe16(p), 0x1234u);
        EXPECT_EQ(LoadLe32(p + 2), 0x89ABCDEFu);
        EXPECT_EQ(LoadLe64(p + 6), 0x0102030405060708ull);
    }
}

TEST(EndianTest, HighBitsSurviveTheRoundTrip) {
    // Widening a byte of 0x80 or more as signed would smear ones over the higher bytes.
    const uint64_t values[] = {0, 1, 0x80, 0x8000, 0x80000000u, 0xFFFFFFFFu, 0x8000000000000000ull, ~0ull};
    for (uint64_t v : values) {
        uint8_t b[8];
        StoreLe64(b, v);
        EXPECT_EQ(LoadLe64(b), v);
        // Bytes 4 to 7 keep v's high half, which a 32-bit load reading too far would meet.
        StoreLe32(b, (uint32_t)v);
        EXPECT_EQ(LoadLe32(b), (uint32_t)v);
        StoreLe16(b, (uint32_t)v);
        EXPECT_EQ(LoadLe16(b), (uint32_t)(v & 0xFFFF));
    }
}

} // namespace

} // namespace EndianTestLocal

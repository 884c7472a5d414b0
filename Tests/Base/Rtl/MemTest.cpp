// Memory front: compare, zero-size blocks.
#include "Base/Rtl/Mem.h"
#include "Tests/Support/TestSupport.h"

TEST(MemCmp, OrdersByFirstDifferingUnsignedByte) {
    const unsigned char a[7] = {1, 2, 3, 4, 5, 6, 7};
    unsigned char b[7] = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(0, MemCmp(a, b, 7));
    unsigned char lo[7] = {9, 9, 9, 9, 9, 9, 0x01};
    unsigned char hi[7] = {9, 9, 9, 9, 9, 9, 0xFF};
    EXPECT_EQ(-1, MemCmp(lo, hi, 7));
    EXPECT_EQ(1, MemCmp(hi, lo, 7));
    EXPECT_EQ(0, MemCmp(lo, hi, 0));
}

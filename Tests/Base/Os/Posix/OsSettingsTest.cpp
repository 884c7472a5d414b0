// OsSettings: the x87 precision control and the once-only user-data folder.
#include "Base/Os/Posix/OsSettings.h"
#include "Tests/Support/TestSupport.h"

#include <bit>

namespace {

TEST(OsFpuPrecision, SamePrecisionLeavesTheControlWord) {
    uint16_t before = OsGetFpuControlWord();
    uint32_t current = before & OS_FPU_PRECISION_MASK;
    // Bits outside the precision field are ignored.
    EXPECT_EQ(current, OsSetFpuPrecision(current | 0xFC00));
    EXPECT_EQ(before, OsGetFpuControlWord());
}

TEST(OsFpuPrecision, ChangesOnlyThePrecisionField) {
    uint16_t before = OsGetFpuControlWord();
    uint32_t original = before & OS_FPU_PRECISION_MASK;
    const uint32_t precisions[] = {OS_FPU_PRECISION_24, OS_FPU_PRECISION_53, OS_FPU_PRECISION_64};
    uint32_t expectedFormer = original;
    for (uint32_t p : precisions) {
        EXPECT_EQ(expectedFormer, OsSetFpuPrecision(p));
        uint16_t now = OsGetFpuControlWord();
        EXPECT_EQ(p, now & OS_FPU_PRECISION_MASK);
        EXPECT_EQ(before & ~OS_FPU_PRECISION_MASK, now & ~OS_FPU_PRECISION_MASK);
        expectedFormer = p;
    }
    // Single precision on the x87 leaves the program's SSE arithmetic alone.
    OsSetFpuPrecision(OS_FPU_PRECISION_24);
    volatile double one = 1.0;
    volatile double third = one / 3.0;
    EXPECT_EQ(0x3FD5555555555555ull, std::bit_cast<uint64_t>((double)third));
    OsSetFpuPrecision(original);
    EXPECT_EQ(before, OsGetFpuControlWord());
}

} // namespace

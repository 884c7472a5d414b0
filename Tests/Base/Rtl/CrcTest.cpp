// Crc: the standard check value, chaining, and agreement with zlib's and
// libdeflate's crc32 over every length and alignment the slicing loop, the folding
// kernels and their tails can meet, for every kernel this CPU runs.
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/CrcLocal.h"
#include "Tests/Support/TestSupport.h"

#include <dlfcn.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace CrcTestLocal {

namespace {

// zlib is the reference; it is loaded at run time so the suite needs no link change.
typedef unsigned long (*ZlibCrc32)(unsigned long crc, const unsigned char* buf, unsigned len);

ZlibCrc32 LoadZlibCrc32() {
    static void* s_lib = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
    return s_lib ? (ZlibCrc32)dlsym(s_lib, "crc32") : nullptr;
}

// libdeflate, the fastest reference, likewise.
typedef uint32_t (*DeflateCrc32)(uint32_t crc, const void* buf, size_t len);

DeflateCrc32 LoadDeflateCrc32() {
    static void* s_lib = dlopen("libdeflate.so.0", RTLD_NOW | RTLD_LOCAL);
    return s_lib ? (DeflateCrc32)dlsym(s_lib, "libdeflate_crc32") : nullptr;
}

std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(count);
    for (auto& b : bytes)
        b = (uint8_t)rng();
    return bytes;
}

} // namespace

TEST(CrcCompute, CheckValueOfTheNineDigits) {
    const char digits[] = "123456789";
    EXPECT_EQ(0xCBF43926u, CrcCompute(0, digits, 9));
    EXPECT_EQ(0xCBF43926u, CrcCompute(CrcCompute(0, digits, 4), digits + 4, 5));
}

TEST(CrcCompute, NullWithZeroBytesReturnsTheGivenValue) {
    for (uint32_t c : {0u, 1u, 0xCBF43926u, 0xFFFFFFFFu})
        EXPECT_EQ(c, CrcCompute(c, nullptr, 0));
    uint8_t byte = 0x5A;
    EXPECT_EQ(0x12345678u, CrcCompute(0x12345678u, &byte, 0));
}

TEST(CrcCompute, NullWithBytesIsAnAssertion) {
    EXPECT_ASSERT_DEATH(CrcCompute(0, nullptr, 1), "data || !bytes");
}

TEST(CrcCompute, MatchesZlibForEveryLengthAndStartOffset) {
    ZlibCrc32 zcrc = LoadZlibCrc32();
    ASSERT_NE(nullptr, zcrc) << "libz.so.1 is part of every Debian system";
    const std::vector<uint8_t> data = RandomBytes(4096 + 16, 0xC0FFEE);

    for (uint32_t len = 0; len <= 4096; ++len)
        ASSERT_EQ((uint32_t)zcrc(0, data.data(), len), CrcCompute(0, data.data(), len)) << "length " << len;

    // Every start offset to the end of the buffer, so unaligned loads and every
    // tail length meet the slicing loop.
    for (uint32_t start = 0; start <= 4096; ++start)
        ASSERT_EQ((uint32_t)zcrc(0, data.data() + start, 4096 - start),
                  CrcCompute(0, data.data() + start, 4096 - start))
            << "start " << start;
}

TEST(CrcCompute, ChainsAtEverySplitPoint) {
    const std::vector<uint8_t> data = RandomBytes(300, 7);
    const uint32_t whole = CrcCompute(0, data.data(), (uint32_t)data.size());
    for (uint32_t split = 0; split <= data.size(); ++split) {
        uint32_t c = CrcCompute(0, data.data(), split);
        ASSERT_EQ(whole, CrcCompute(c, data.data() + split, (uint32_t)data.size() - split)) << "split " << split;
    }
}

// Each kernel in turn, forced as the tests' switch allows; the one the CPU would
// pick comes back after the test.
class CrcKernelTest : public testing::TestWithParam<CrcKernel> {
protected:
    void SetUp() override {
        if (!CrcKernelForce(GetParam()))
            GTEST_SKIP() << "this CPU lacks kernel " << (int)GetParam();
    }
    void TearDown() override { CrcKernelForce(CrcKernelBest()); }
};

TEST_P(CrcKernelTest, MatchesZlibAndLibdeflateOnRandomLengthsAndAlignments) {
    ZlibCrc32 zcrc = LoadZlibCrc32();
    DeflateCrc32 dcrc = LoadDeflateCrc32();
    ASSERT_NE(nullptr, zcrc) << "libz.so.1 is part of every Debian system";
    ASSERT_NE(nullptr, dcrc) << "libdeflate0 comes with scripts/setup";
    const std::vector<uint8_t> data = RandomBytes((1 << 20) + 64, 0x5EED);
    std::mt19937 rng(GetParam() + 11);

    // Every length around the folding thresholds (64, 128, 256 bytes and their
    // 16-byte steps) at every alignment of a cache line, then random lengths to
    // 1 MiB with random start values, so chaining meets the kernels too.
    for (uint32_t start = 0; start < 64; ++start)
        for (uint32_t len = 0; len <= 600; ++len)
            ASSERT_EQ(dcrc(0, data.data() + start, len), CrcCompute(0, data.data() + start, len))
                << "start " << start << " length " << len;
    for (int round = 0; round < 200; ++round) {
        const uint32_t start = rng() % 64;
        const uint32_t len = round == 0 ? 1 << 20 : rng() % ((1 << 20) + 1);
        const uint32_t seed = rng();
        const uint32_t want = dcrc(seed, data.data() + start, len);
        ASSERT_EQ(want, (uint32_t)zcrc(seed, data.data() + start, len));
        ASSERT_EQ(want, CrcCompute(seed, data.data() + start, len)) << "start " << start << " length " << len;
    }
}

TEST_P(CrcKernelTest, AgreesWithTheTableKernel) {
    const std::vector<uint8_t> data = RandomBytes(70000, 0xFACE);
    std::mt19937 rng(5);
    for (int round = 0; round < 300; ++round) {
        const uint32_t start = rng() % 4096;
        const uint32_t len = rng() % (uint32_t)(data.size() - start);
        const uint32_t seed = rng();
        const uint32_t got = CrcCompute(seed, data.data() + start, len);
        ASSERT_TRUE(CrcKernelForce(CRC_KERNEL_TABLE));
        const uint32_t want = CrcCompute(seed, data.data() + start, len);
        ASSERT_TRUE(CrcKernelForce(GetParam()));
        ASSERT_EQ(want, got) << "start " << start << " length " << len;
    }
}

std::string CrcKernelName(const testing::TestParamInfo<CrcKernel>& info) {
    static const char* const s_names[] = {"Table", "Clmul", "Vclmul"};
    return s_names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Kernels, CrcKernelTest, testing::Values(CRC_KERNEL_TABLE, CRC_KERNEL_CLMUL, CRC_KERNEL_VCLMUL),
                         CrcKernelName);

TEST(CrcKernel, TheTableIsAlwaysThereAndTheBestIsSupported) {
    EXPECT_TRUE(CrcKernelSupported(CRC_KERNEL_TABLE));
    EXPECT_TRUE(CrcKernelSupported(CrcKernelBest()));
    EXPECT_FALSE(CrcKernelForce(CRC_KERNELS));
}

} // namespace CrcTestLocal

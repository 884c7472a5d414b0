// Crc: the standard check value, chaining, and agreement with zlib's crc32 over
// every length and alignment the slicing loop and its byte tail can meet.
#include "Base/Rtl/Crc.h"
#include "Tests/Support/TestSupport.h"

#include <dlfcn.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// zlib is the reference; it is loaded at run time so the suite needs no link change.
typedef unsigned long (*ZlibCrc32)(unsigned long crc, const unsigned char* buf, unsigned len);

ZlibCrc32 LoadZlibCrc32() {
    static void* s_lib = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
    return s_lib ? (ZlibCrc32)dlsym(s_lib, "crc32") : nullptr;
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

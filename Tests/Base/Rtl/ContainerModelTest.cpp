// Long random operation sequences through the containers, checked step by step
// against standard containers (the same model the fuzz target runs).
#include "Tests/Fixtures/ContainerModel.h"
#include "Tests/Support/TestSupport.h"

namespace ContainerModelTestLocal {

namespace {

std::vector<uint8_t> RandomBytes(uint32_t seed, size_t n) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes)
        b = (uint8_t)rng();
    return bytes;
}

} // namespace

TEST(ContainerModel, RandomSequencesMatchStandardContainers) {
    // Each seed's first byte picks the slot limit and whether the hash is weak
    // (long chains); the seeds cover all eight combinations.
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        std::vector<uint8_t> bytes = RandomBytes(seed * 7919, 60000);
        bytes[0] = (uint8_t)(seed - 1);
        EXPECT_EQ("", ContainerModelRun(bytes.data(), bytes.size())) << "seed " << seed;
    }
}

TEST(ContainerModel, ShortAndEmptyInputs) {
    EXPECT_EQ("", ContainerModelRun(nullptr, 0));
    const uint8_t one[] = {0x05};
    EXPECT_EQ("", ContainerModelRun(one, 1));
    for (uint32_t seed = 100; seed < 400; ++seed) {
        std::vector<uint8_t> bytes = RandomBytes(seed, 1 + seed % 97);
        EXPECT_EQ("", ContainerModelRun(bytes.data(), bytes.size())) << "seed " << seed;
    }
}

} // namespace ContainerModelTestLocal

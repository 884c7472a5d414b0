// The character client's stand-in: the preference blob goes out as game message 68
// with a 256-byte data field while connected, nothing goes out otherwise, and a
// longer blob is an assertion.
#include "Game/Char/Cli/CharCli.h"

#include "Tests/Support/TestSupport.h"

#include <vector>

namespace {

class CharCliStandInTest : public ::testing::Test {
protected:
    void SetUp() override { CharCliStandInReset(); }
    void TearDown() override { CharCliStandInReset(); }
    static std::vector<CharCliStandInCall> Calls() {
        const CharCliStandInCall* calls;
        unsigned count = CharCliStandInGetCalls(&calls);
        return std::vector<CharCliStandInCall>(calls, calls + count);
    }
};

TEST_F(CharCliStandInTest, BlobGoesOutWhileConnectedOnly) {
    std::vector<uint8_t> full(256);
    for (unsigned i = 0; i < full.size(); ++i)
        full[i] = (uint8_t)(i * 7);
    CharCliSendPrefs(256, full.data());
    CharCliStandInSetConnected(false);
    CharCliSendPrefs(3, full.data());
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].sent);
    EXPECT_EQ(calls[0].message.bytes, 256u);
    EXPECT_EQ(std::vector<uint8_t>(calls[0].message.data, calls[0].message.data + 256), full);
    EXPECT_FALSE(calls[1].sent);
    EXPECT_EQ(calls[1].message.bytes, 0u);
}

TEST_F(CharCliStandInTest, LongerBlobIsAnAssertion) {
    std::vector<uint8_t> blob(257);
    EXPECT_ASSERT_DEATH(CharCliSendPrefs(257, blob.data()), "bytes <= sizeof(message.data)");
    {
        AssertCapture capture;
        CharCliSendPrefs(257, blob.data());
    }
    EXPECT_TRUE(Calls().empty());
}

} // namespace

// Envelopes: interpolation between keys, the rules for adding keys, the end, and
// integer values truncated toward zero.
#include "Engine/Sound/SndLocal.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

namespace SndEnvelopeTestLocal {

namespace {

// Steps are increments, not absolute times: 0, 500, 333, 1 and 166 add up to 1000 ms. The value
// rises by 10 a millisecond, so 833 ms gives -10000 + 8330 = -1670.
TEST(SndEnvelopeTest, VolumeIsInterpolatedAndTruncatedTowardZero) {
    SndEnvelope<int32_t> env;
    ASSERT_TRUE(SndEnvelopeAddKey(&env, -10000, 0));
    ASSERT_TRUE(SndEnvelopeAddKey(&env, 0, 1000));
    EXPECT_EQ(SndEnvelopeStep(&env, 0), -10000);
    EXPECT_EQ(SndEnvelopeStep(&env, 500), -5000);
    EXPECT_EQ(SndEnvelopeStep(&env, 333), -1670) << "-1670.0 exactly";
    EXPECT_EQ(SndEnvelopeStep(&env, 1), -1660) << "-1660.0";
    EXPECT_FALSE(SndEnvelopeAtEnd(&env));
    EXPECT_EQ(SndEnvelopeStep(&env, 166), 0);
    EXPECT_TRUE(SndEnvelopeAtEnd(&env));
    EXPECT_EQ(SndEnvelopeStep(&env, 5000), 0) << "holds the last value";

    // The slope is -0.75 a millisecond. Rounding down would give -1 and -2 here, so these two
    // steps tell truncation from flooring.
    SndEnvelope<int32_t> odd;
    SndEnvelopeAddKey(&odd, 0, 0);
    SndEnvelopeAddKey(&odd, -3, 4);
    EXPECT_EQ(SndEnvelopeStep(&odd, 1), 0) << "-0.75 truncates to 0";
    EXPECT_EQ(SndEnvelopeStep(&odd, 1), -1) << "-1.5 truncates to -1";
}

TEST(SndEnvelopeTest, KeysAddInTimeOrderAndStartAtZero) {
    SndEnvelope<float> env;
    // A first key later than time 0 brings a second key with the same value at time 0, so the
    // envelope has a value from its start.
    ASSERT_TRUE(SndEnvelopeAddKey(&env, 2.0f, 300));
    ASSERT_EQ(env.keys.Count(), 2u);
    EXPECT_EQ(env.keys[0].time, 0u);
    EXPECT_EQ(env.keys[0].value, 2.0f);
    EXPECT_FALSE(SndEnvelopeAddKey(&env, 5.0f, 299)) << "earlier than the last";
    EXPECT_TRUE(SndEnvelopeAddKey(&env, 4.0f, 300)) << "equal is added";
    EXPECT_TRUE(SndEnvelopeAddKey(&env, 0.0f, 400));
    EXPECT_EQ(SndEnvelopeStep(&env, 100), 2.0f);
    EXPECT_EQ(SndEnvelopeStep(&env, 200), 4.0f) << "a step onto equal keys takes the later";
    // The time is now 350 ms, halfway between 4.0 at 300 and 0.0 at 400.
    EXPECT_EQ(SndEnvelopeStep(&env, 50), 2.0f);
    EXPECT_EQ(SndEnvelopeStep(&env, 50), 0.0f);
    EXPECT_TRUE(SndEnvelopeAtEnd(&env));
}

TEST(SndEnvelopeTest, AnEnvelopeWithoutKeysIsReported) {
    SndEnvelope<float> env;
    AssertCapture capture;
    // The missing keys are asserted and the step still returns 0.
    EXPECT_EQ(SndEnvelopeStep(&env, 10), 0.0f);
    EXPECT_TRUE(capture.Saw("m_keys.Count()"));
}

} // namespace

} // namespace SndEnvelopeTestLocal

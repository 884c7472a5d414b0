// Post-processing settings: the overrides' first use, the fade in and out, the
// thresholds of the active-effects word and the tint colour's lerp from the previous
// output. No device is needed: the update only computes.
#include "Engine/Services/PostProc/PostProcLocal.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

namespace PostProcSettingsTestLocal {

namespace {

class PostProcSettingsTest : public testing::Test {
protected:
    void SetUp() override { PostProcResetSettings(); }
    void TearDown() override { PostProcResetSettings(); }
    const PostProcSettings& S() const { return s_postProc; }
    static void Frames(int count, float dt = 1.0f / 60.0f) {
        for (int i = 0; i < count; ++i)
            PostProcUpdate(dt);
    }
};

TEST_F(PostProcSettingsTest, FadeOutOfZeroEndsEveryOverrideAtTheNextUpdate) {
    PostProcSetBloom(0.1f, 0);
    PostProcSetBloomOverride(0.8f);
    PostProcSetMotionBlur(0.4f, 1.2f);
    PostProcSetTint(0.5f, 0xFF804020, 0.5f);
    PostProcSetDistort(0.02f, 3.0f, 2.0f);
    PostProcFadeIn(0.25f);
    Frames(300);
    EXPECT_NEAR(0.8f, S().outBloom, 1e-3f);
    EXPECT_EQ(0xFu, S().overrideFlags);
    EXPECT_EQ(POSTPROC_EFFECT_BLOOM | POSTPROC_EFFECT_MOTION_BLUR | POSTPROC_EFFECT_TINT, S().effects);

    PostProcFadeOut(0);
    PostProcUpdate(1.0f / 60.0f);
    EXPECT_EQ(0u, S().overrideFlags);
    EXPECT_EQ(0.1f, S().outBloom); // the base again
    EXPECT_EQ(0.0f, S().outMotionBlur.x);
    EXPECT_EQ(1.0f, S().outTint.y);
    EXPECT_EQ(POSTPROC_EFFECT_BLOOM, S().effects);
}

TEST_F(PostProcSettingsTest, FadeInBringsOverridesInOverAboutItsTime) {
    PostProcSetBloomOverride(1.0f);
    PostProcFadeIn(0.5f);
    // Stepped twice a frame, the fade is most of the way in after its smooth time and
    // fully in a few smooth times later; it never overshoots.
    float previous = 0.0f;
    for (int frame = 1; frame <= 180; ++frame) {
        PostProcUpdate(1.0f / 60.0f);
        ASSERT_GE(S().outBloom, previous);
        ASSERT_LE(S().fade.value, 1.0f);
        previous = S().outBloom;
        if (frame == 3) {
            EXPECT_LT(S().outBloom, 0.1f) << "not in at once";
        }
        if (frame == 30) {
            EXPECT_GT(S().outBloom, 0.5f) << "well on the way after 0.5 s";
        }
    }
    EXPECT_NEAR(1.0f, S().outBloom, 1e-3f);

    // A fade out over time leaves the overrides while it runs, then ends them.
    PostProcFadeOut(0.25f);
    PostProcUpdate(1.0f / 60.0f);
    EXPECT_EQ(POSTPROC_OVERRIDE_BLOOM, S().overrideFlags);
    Frames(300);
    EXPECT_EQ(0u, S().overrideFlags);
    EXPECT_EQ(0.0f, S().outBloom);
}

// A fade in of 0 seconds has no time to smooth over: it is in at the next update, as a
// fade out of 0 is out; nothing divides by the zero smooth time.
TEST_F(PostProcSettingsTest, FadeInOfZeroIsInAtOnce) {
    PostProcSetBloomOverride(0.6f);
    PostProcFadeIn(0.0f);
    PostProcUpdate(1.0f / 60.0f);
    EXPECT_EQ(1.0f, S().fade.value);
    EXPECT_FALSE(std::isnan(S().outBloom));
    EXPECT_GT(S().outBloom, 0.0f);
}

TEST_F(PostProcSettingsTest, FirstUseStartsEachOverrideWhereTheTableSays) {
    PostProcSetBloom(0.3f, 0);
    PostProcSetBloomOverride(0.9f);
    EXPECT_EQ(0.3f, S().bloom.value); // from the base
    EXPECT_EQ(0.9f, S().bloom.target);
    PostProcSetDistort(0.05f, 4.0f, 1.5f);
    EXPECT_EQ(0.0f, S().distort.value[0]); // amplitude from 0
    EXPECT_EQ(4.0f, S().distort.value[1]);
    EXPECT_EQ(1.5f, S().distort.value[2]);
    PostProcSetMotionBlur(0.25f, 1.1f);
    EXPECT_EQ(0.25f, S().motionBlur.x); // at the target
    EXPECT_EQ(1.1f, S().motionBlur.y);
    PostProcSetTint(0.7f, 0xFF3366FF, 0.4f);
    EXPECT_EQ(0.7f, S().tint.x);
    EXPECT_EQ(0x33 / 255.0f, S().tintColor.value[0]);
    // A second call moves only the target.
    PostProcSetBloomOverride(0.1f);
    EXPECT_EQ(0.3f, S().bloom.value);
    EXPECT_EQ(0.1f, S().bloom.target);
    EXPECT_EQ(0xFu, S().overrideFlags);
}

TEST_F(PostProcSettingsTest, ThresholdsOfTheActiveEffects) {
    struct Case {
        const char* what;
        float bloom, tintAmount, tintSaturation, blurAmount;
        uint32_t effects;
    };
    const Case cases[] = {
        {"nothing", 0, 0, 1, 0, 0},
        {"bloom 0.001 is below 1/512", 0.001f, 0, 1, 0, 0},
        {"bloom 0.002 is above it", 0.002f, 0, 1, 0, POSTPROC_EFFECT_BLOOM},
        {"saturation 0.97 with no tint", 0, 0, 0.97f, 0, POSTPROC_EFFECT_TINT},
        {"saturation 0.98 exactly", 0, 0, 0.98f, 0, 0},
        {"tint amount 0.6", 0, 0.6f, 1, 0, POSTPROC_EFFECT_TINT},
        {"motion blur", 0, 0, 1, 0.3f, POSTPROC_EFFECT_MOTION_BLUR},
    };
    for (const Case& c : cases) {
        PostProcResetSettings();
        PostProcSetBloom(c.bloom, 0);
        PostProcSetBaseTint(c.tintAmount, 0xFFFFFFFF, c.tintSaturation);
        if (c.blurAmount > 0) {
            PostProcSetMotionBlur(c.blurAmount, 1.0f);
            PostProcFadeIn(0.0f);
        }
        PostProcUpdate(1.0f / 60.0f);
        EXPECT_EQ(c.effects, S().effects) << c.what;
    }
}

// The tint's colour output moves from its previous output toward the smoothed colour by
// the fade, frame after frame, not from the base colour.
TEST_F(PostProcSettingsTest, TintColourLerpsFromThePreviousOutput) {
    PostProcSetBaseTint(0.0f, 0xFFFFFFFF, 1.0f);
    PostProcSetTint(0.5f, 0xFF000000, 1.0f);    // black, reached at once (first use)
    s_postProc.fade = {1.0f, 0.5f, 0.5f, 0.0f}; // a steady half fade
    float expected = 1.0f;                      // the base white before the first frame
    for (int frame = 0; frame < 4; ++frame) {
        PostProcUpdate(1.0f / 60.0f);
        expected = expected + (0.0f - expected) * 0.5f;
        EXPECT_FLOAT_EQ(expected, S().outTintColor.x) << "frame " << frame;
    }
    // The pair weighs against its base instead: 0 + (0.5 - 0) * 0.5.
    EXPECT_FLOAT_EQ(0.25f, S().outTint.x);
}

TEST_F(PostProcSettingsTest, DistortionPhaseAdvancesBySpeed) {
    PostProcSetDistort(0.1f, 2.0f, 3.0f);
    PostProcFadeIn(0.0f);
    Frames(10, 0.1f);
    EXPECT_NEAR(3.0f, S().phase, 1e-4f); // speed 3 for one second
    EXPECT_GT(S().distort.value[0], 0.05f);
}

} // namespace

} // namespace PostProcSettingsTestLocal

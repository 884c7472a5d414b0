// The compressor, the normalizer and the distortion: their coefficients,
// the curves they follow against the double models, the rules their
// parameters keep, and the distortion's reciprocal-estimate form within the
// estimate's documented bound.
#include "External/Src/Tonal/src/tonal_dsp_compressor.h"
#include "External/Src/Tonal/src/tonal_dsp_distortion.h"
#include "External/Src/Tonal/src/tonal_dsp_normalize.h"
#include "Tests/External/Src/Tonal/TonalEffectFixture.h"
#include "Tests/External/Src/Tonal/TonalEffectModel.h"

#include <cmath>
#include <string.h>

namespace TonalEffectDynamicsTestLocal {

using namespace Tonal;

namespace {

class TonalEffectDynamics : public TonalEffectTest {};

TEST_F(TonalEffectDynamics, CompressorCoefficientsComeFromTheRate) {
    DSPI* u = effect(17);
    ASSERT_EQ(TONAL_OK, u->setParameter(1, 10.0f));
    ASSERT_EQ(TONAL_OK, u->setParameter(2, 500.0f));
    const DSPCompressorState* s = stateOf<DSPCompressorState>(u);
    EXPECT_NEAR(0.99792, s->attackCoef, 0.000005);
    EXPECT_FLOAT_EQ((float)std::exp(-1000.0 / 480000.0), s->attackCoef);
    EXPECT_FLOAT_EQ((float)std::exp(-1000.0 / (500.0 * 48000.0)), s->releaseCoef);
    EXPECT_FLOAT_EQ(10.0f / 48000.0f, s->peakFall);
    // Every parameter change reads the rate again.
    m_system->m_outputRate = 24000;
    ASSERT_EQ(TONAL_OK, u->setParameter(3, 6.0f));
    EXPECT_FLOAT_EQ(10.0f / 24000.0f, s->peakFall);
    EXPECT_FLOAT_EQ((float)std::pow(10.0, 0.3), s->makeUpGain);
}

TEST_F(TonalEffectDynamics, AtThreshold0dBASignalWithin1OnlyTakesTheMakeUpGain) {
    DSPI* u = effect(17);
    ASSERT_EQ(TONAL_OK, u->setParameter(3, 9.0f));
    const float makeUp = stateOf<DSPCompressorState>(u)->makeUpGain;
    std::vector<float> in = busy(4000, 2);
    in[100] = 1.0f;
    in[101] = -1.0f;
    const std::vector<float> out = run(u, in, 2);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(makeUp * in[i], out[i]) << i;
}

// A step above the threshold on one channel of two: the linked envelope
// takes the loud channel, both channels are turned down along the attack and
// back up along the release, as the double model has it; with the loud
// channel unflagged, its envelope stays as it was and the quiet one rules.
TEST_F(TonalEffectDynamics, AStepIsReducedAlongTheAttackAndReleaseCurves) {
    for (unsigned short mask : {(unsigned short)0x3, (unsigned short)0x2}) {
        DSPI* u = effect(17);
        const float threshold = -12.0f, attack = 20.0f, release = 100.0f, makeUp = 3.0f;
        u->setParameter(0, threshold);
        u->setParameter(1, attack);
        u->setParameter(2, release);
        u->setParameter(3, makeUp);
        u->m_state.speakerMask = mask;
        stateOf<DSPCompressorState>(u)->envelope[0] = 0.77f;
        TonalModel::Compressor<double> m;
        m.set(threshold, attack, release, makeUp, 48000);
        m.envelope[0] = 0.77f;
        const unsigned int frames = 48000;
        std::vector<float> in((size_t)frames * 2);
        for (unsigned int f = 0; f < frames; ++f) {
            in[f * 2] = f >= 4800 && f < 19200 ? 0.9f : 0.05f;
            in[f * 2 + 1] = 0.3f * (float)std::sin(2 * M_PI * 440 * f / 48000.0);
        }
        std::vector<float> out(in.size());
        for (unsigned int f = 0; f < frames; f += 480)
            run(u, &in[f * 2], &out[f * 2], 480, 2);
        double lowest = 1e9;
        for (unsigned int f = 0; f < frames; ++f) {
            const double x[2] = {in[f * 2], in[f * 2 + 1]};
            double y[2];
            m.frame(x, y, 2, mask);
            for (int c = 0; c < 2; ++c)
                ASSERT_NEAR(y[c], out[f * 2 + c], 2e-5) << "mask " << mask << " frame " << f << " channel " << c;
            if (f >= 4800 && f < 19200 && mask == 0x3)
                lowest = std::fmin(lowest, out[f * 2] / (0.9 * std::pow(10.0, makeUp / 20)));
        }
        if (mask == 0x3) {
            // Turned down towards the threshold over the step.
            EXPECT_LT(lowest, std::pow(10.0, threshold / 20) / 0.9 * 1.05);
        } else {
            EXPECT_EQ(0.77f, stateOf<DSPCompressorState>(u)->envelope[0]);
            EXPECT_EQ(0, memcmp(in.data(), out.data(), 4)); // channel 0 copied
        }
    }
}

TEST_F(TonalEffectDynamics, TheNormalizerRaisesAQuietSignalToItsFloorNotToItsMaximum) {
    DSPI* u = effect(9);
    ASSERT_EQ(TONAL_OK, u->setParameter(0, 100.0f)); // the peak falls from 1 to 0.1 in 90 ms
    std::vector<float> in(48000, 0.01f);
    const std::vector<float> out = run(u, in, 1);
    EXPECT_NEAR(0.1f, out.back(), 1e-6f); // x 10, not x 20
    EXPECT_FLOAT_EQ(0.1f, stateOf<DSPNormalizeState>(u)->peak);
    // The model agrees all the way (the peak's fall is summed in float by the unit).
    TonalModel::Normalizer<double> m;
    m.set(100, 0.1, 20, 48000);
    for (size_t i = 0; i < in.size(); ++i) {
        double x = in[i], y;
        m.frame(&x, &y, 1, 1);
        ASSERT_NEAR(y, out[i], 1e-4) << i;
    }
}

TEST_F(TonalEffectDynamics, WithNoFadeTimeThePeakDropsToTheFloorEveryFrame) {
    DSPI* u = effect(9);
    ASSERT_EQ(TONAL_OK, u->setParameter(0, 0.0f));
    EXPECT_EQ(1.0f, stateOf<DSPNormalizeState>(u)->peakFall);
    const std::vector<float> in = {0.5f, 0.02f, 0.2f, 0.05f};
    const std::vector<float> out = run(u, in, 1);
    EXPECT_FLOAT_EQ(1.0f, out[0]);          // its own peak
    EXPECT_FLOAT_EQ(0.02f * 10.0f, out[1]); // the floor 0.1, whatever came before
    EXPECT_FLOAT_EQ(1.0f, out[2]);
    EXPECT_FLOAT_EQ(0.5f, out[3]);
}

// "Fade in time" counts milliseconds although its label reads "seconds":
// 1,000 lets the peak fall by 1 over one second of frames.
TEST_F(TonalEffectDynamics, TheFadeTimeCountsMilliseconds) {
    DSPI* u = effect(9);
    ASSERT_EQ(TONAL_OK, u->setParameter(0, 1000.0f));
    ASSERT_EQ(TONAL_OK, u->setParameter(1, 0.0f));
    ASSERT_EQ(TONAL_OK, u->setParameter(2, 100000.0f));
    char label[16];
    u->describeParameter(0, nullptr, label, nullptr, 0, nullptr, nullptr);
    EXPECT_STREQ("seconds", label);
    std::vector<float> silence(24000, 0.0f);
    run(u, silence, 1);
    EXPECT_NEAR(0.5f, stateOf<DSPNormalizeState>(u)->peak, 1e-3f);
    run(u, silence, 1);
    EXPECT_NEAR(0.0f, stateOf<DSPNormalizeState>(u)->peak, 1e-3f);
    ASSERT_EQ(TONAL_OK, u->reset());
    EXPECT_EQ(1.0f, stateOf<DSPNormalizeState>(u)->peak);
}

TEST_F(TonalEffectDynamics, TheDistortionCurve) {
    for (bool scalar : {true, false}) {
        osForceScalar(scalar);
        DSPI* u = effect(8);
        EXPECT_EQ(scalar ? 0 : (osHasSSE() ? 1 : 0), stateOf<DSPDistortionState>(u)->hasSse);
        ASSERT_EQ(TONAL_OK, u->setParameter(0, 0.0f));
        const std::vector<float> in = busy(999, 3);
        std::vector<float> out = run(u, in, 3);
        EXPECT_EQ(0, memcmp(in.data(), out.data(), in.size() * sizeof(float))) << "level 0 is the identity";
        ASSERT_EQ(TONAL_OK, u->setParameter(0, 1.0f));
        float x = 0.5f, y = 0.0f;
        run(u, &x, &y, 1, 1);
        const double k = 19994.682;
        const double want = (1 + k) * 0.5 / (1 + 0.5 * k);
        if (scalar) {
            EXPECT_EQ((1.0f + (float)k) * 0.5f / (1.0f + (float)k * 0.5f), y);
            EXPECT_NEAR(want, y, 1e-6);
        } else {
            EXPECT_NEAR(want, y, want * (1.5 / 4096 + 1e-6));
        }
    }
}

// The reciprocal estimate: every flagged sample within 1.5 x 2^-12 of the
// exact quotient (plus the exact form's own rounding); unflagged channels
// copied back; any block length.
TEST_F(TonalEffectDynamics, TheEstimatedFormStaysWithinItsBound) {
    if (!osHasSSE())
        GTEST_SKIP() << "no SSE";
    DSPI* u = effect(8);
    for (float level : {0.1f, 0.5f, 0.9f, 0.999f, 1.0f}) {
        u->setParameter(0, level);
        const double k = TonalModel::distortionK(level);
        for (unsigned int frames : {1u, 3u, 7u, 64u, 257u}) {
            for (unsigned short mask : {(unsigned short)0xFFFF, (unsigned short)0x5}) {
                u->m_state.speakerMask = mask;
                const std::vector<float> in = busy(frames, 3, frames + 17);
                const std::vector<float> out = run(u, in, 3);
                for (size_t i = 0; i < in.size(); ++i) {
                    if (!(mask >> (i % 3) & 1u)) {
                        ASSERT_EQ(0, memcmp(&in[i], &out[i], sizeof(float)));
                        continue;
                    }
                    const double exact = TonalModel::distort<double>(in[i], k);
                    ASSERT_NEAR(exact, out[i], std::fabs(exact) * (1.5 / 4096 + 4.0 / 16777216))
                        << level << " " << frames << " " << i;
                }
            }
        }
    }
}

} // namespace

} // namespace TonalEffectDynamicsTestLocal

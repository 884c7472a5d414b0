// The pitch shifter: its parameter rules, the table-driven transform against a
// double-precision one, the frame delay at pitch 1, shifted sines landing
// where the pitch puts them, near-silent blocks, and blocks it passes through.
#include "External/Src/Tonal/src/tonal_dsp_pitchshift.h"
#include "Tests/External/Src/Tonal/TonalEffectFixture.h"
#include "Tests/External/Src/Tonal/TonalTestSupport.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <complex>
#include <vector>

namespace TonalEffectPitchShiftTestLocal {

using namespace Tonal;

namespace {

class TonalPitchShift : public TonalEffectTest {
protected:
    static DSPPitchShiftState* of(DSPI* u) { return stateOf<DSPPitchShiftState>(u); }
    static int setRaw(DSPI* u, int index, float value) {
        return u->m_description.setParameter(&u->m_state, index, value);
    }
    // Mono: "Max channels" 1.
    DSPI* mono() {
        DSPI* u = effect(11);
        if (u) {
            EXPECT_EQ(TONAL_OK, u->setParameter(3, 1.0f));
        }
        return u;
    }
    // Runs `in` through in blocks of 256 and gives the output.
    static std::vector<float> process(DSPI* u, const std::vector<float>& in) {
        std::vector<float> out(in.size());
        for (size_t at = 0; at < in.size(); at += 256)
            run(u, in.data() + at, out.data() + at, (unsigned int)std::min<size_t>(256, in.size() - at), 1);
        return out;
    }
};

TEST_F(TonalPitchShift, ParameterRules) {
    DSPI* u = effect(11);
    ASSERT_NE(nullptr, u);
    const struct {
        float value;
        int size;
    } sizes[] = {{600, 1024}, {5000, 4096}, {256, 256}, {257, 512}, {1024, 1024}};
    for (const auto& c : sizes) {
        ASSERT_EQ(TONAL_OK, setRaw(u, 1, c.value));
        EXPECT_EQ(c.size, of(u)->fftSize) << c.value;
    }
    ASSERT_EQ(TONAL_OK, u->setParameter(2, 8.0f));
    EXPECT_EQ("4", text(u, 2));
    ASSERT_EQ(TONAL_OK, setRaw(u, 0, 0.0f));
    EXPECT_EQ(1.0f, of(u)->pitch) << "pitch 0 is taken as 1";
    ASSERT_EQ(TONAL_OK, u->setParameter(0, 0.0f));
    EXPECT_EQ(0.5f, of(u)->pitch) << "the unit layer clamps to the table first";
    for (int i = 0; i < of(u)->channelCount; ++i)
        EXPECT_TRUE(of(u)->states[i].clearPhases);
    // A new channel count: new states.
    ASSERT_EQ(TONAL_OK, u->setParameter(3, 3.0f));
    EXPECT_EQ(3, of(u)->channelCount);

    // A failed allocation leaves no states: blocks pass, and a frame-size change answers 36.
    EXPECT_EQ(TONAL_ERR_MEMORY, setWithoutMemory(u, 3, 2.0f));
    EXPECT_EQ(nullptr, of(u)->states);
    const std::vector<float> x = busy(kBlock, 2);
    EXPECT_EQ(x, run(u, x, 2));
    EXPECT_EQ(TONAL_ERR_INVALID_HANDLE, u->setParameter(1, 2048.0f));
}

TEST_F(TonalPitchShift, TheTransformAgreesWithADoublePrecisionOne) {
    std::vector<float> table(TONAL_DSP_COS_TABLE);
    dspFillCosTable(table.data());
    for (int log2n : {8, 10}) {
        const int n = 1 << log2n;
        for (int kind = 0; kind < 3; ++kind) {
            std::vector<float> x(2 * n, 0.0f);
            std::vector<std::complex<double>> ref(n);
            for (int i = 0; i < n; ++i) {
                const double v = kind == 0   ? (i == 3 ? 1.0 : 0.0)
                                 : kind == 1 ? sin(2 * M_PI * 5.0 * i / n)
                                             : cos(2 * M_PI * 37.3 * i / n) * 0.5;
                x[2 * i] = (float)v;
            }
            for (int k = 0; k < n; ++k)
                for (int i = 0; i < n; ++i)
                    ref[k] += (double)x[2 * i] * std::polar(1.0, -2 * M_PI * (double)k * i / n);
            dspPitchFft(x.data(), n, log2n, -1, table.data());
            double worst = 0, scale = 0;
            for (int k = 0; k < n; ++k) {
                worst = std::max(worst, std::abs(std::complex<double>(x[2 * k], x[2 * k + 1]) - ref[k]));
                scale = std::max(scale, std::abs(ref[k]));
            }
            printf("transform of %d points, case %d: largest error %.3g of a peak %.3g\n", n, kind, worst, scale);
            // The table's step (2 pi / 32768) bounds each twiddle's error.
            EXPECT_LT(worst, scale * log2n * 4e-4 + 1e-4) << n << " " << kind;
        }
    }
}

// The window comes from the 1,024-point Hann half: exact at 1,024, every other
// point of it at 512, halfway points interpolated at 2,048; always
// symmetric, and scaled so analysis times synthesis adds up to unity at
// overlap 4.
TEST_F(TonalPitchShift, TheWindowFollowsTheStoredHannHalf) {
    DSPI* u = effect(11);
    ASSERT_NE(nullptr, u);
    const auto hann = [](double i) { return 0.5 - 0.5 * cos(2.0 * M_PI * i / 1024.0); };
    for (int n : {512, 1024, 2048}) {
        ASSERT_EQ(TONAL_OK, setRaw(u, 1, (float)n));
        ASSERT_EQ(n, of(u)->fftSize);
        const double scale = sqrt(4.0 * n * 0.25);
        for (int k = 0; k < n; ++k) {
            double x = (double)k * 1024.0 / n;
            if (x > 512.0)
                x = 1024.0 - x;
            const double lo = floor(x);
            // Between two stored points the window is the straight line
            // joining them, not the Hann curve itself.
            const double h = lo == x ? hann(x) : hann(lo) + (x - lo) * (hann(lo + 1) - hann(lo));
            ASSERT_NEAR(h / scale, of(u)->window[k], 2e-7) << n << " " << k;
            if (k > 0) {
                ASSERT_EQ(of(u)->window[k], of(u)->window[n - k]) << n << " " << k;
            }
        }
        EXPECT_EQ(0.0f, of(u)->window[0]);
        EXPECT_NEAR(1.0 / scale, of(u)->window[n / 2], 1e-7) << n;
        for (int i = 0; i < of(u)->channelCount; ++i)
            EXPECT_EQ(of(u)->window, of(u)->states[i].window) << "every channel reads the new window";
    }
    // At 2,048 the odd points sit halfway between two stored ones.
    ASSERT_EQ(TONAL_OK, setRaw(u, 1, 2048.0f));
    EXPECT_NEAR((hann(100) + hann(101)) / 2 / sqrt(2048.0), of(u)->window[201], 1e-8);
}

// The frame gathering fills N - N / 4 samples before its first frame, and a
// frame's first quarter is heard only after the frame is done: in all the
// output lags by one whole frame.
TEST_F(TonalPitchShift, AtPitchOneTheOutputIsTheInputOneFrameLater) {
    DSPI* u = mono();
    std::vector<float> in(48000);
    uint32_t seed = 3;
    for (float& v : in) {
        seed = seed * 1664525u + 1013904223u;
        v = ((float)(seed >> 8) / 16777216.0f - 0.5f) * 0.5f;
    }
    const std::vector<float> out = process(u, in);
    int best = -1;
    double bestValue = -1e30;
    for (int lag = 0; lag < 2048; ++lag) {
        double sum = 0;
        for (size_t i = 4096; i + lag < in.size(); ++i)
            sum += (double)in[i] * out[i + lag];
        if (sum > bestValue) {
            bestValue = sum;
            best = lag;
        }
    }
    EXPECT_EQ(1024, best);
    // An impulse in a quiet stream comes back whole, one frame later.
    DSPI* v = mono();
    std::vector<float> pulse(8192, 0.0f);
    for (size_t i = 0; i < pulse.size(); ++i)
        pulse[i] = 0.01f * (float)sin((double)i); // keeps the blocks above the silence threshold
    pulse[3000] += 1.0f;
    const std::vector<float> back = process(v, pulse);
    size_t peak = 0;
    for (size_t i = 0; i < back.size(); ++i)
        if (fabsf(back[i]) > fabsf(back[peak]))
            peak = i;
    printf("impulse at 3000 comes back at %zu with %.4f\n", peak, back[peak]);
    EXPECT_EQ(3000u + 1024u, peak);
    EXPECT_GT(back[peak], 0.5f);
}

TEST_F(TonalPitchShift, AShiftedSinePeaksWhereThePitchPutsIt) {
    for (float pitch : {0.5f, 1.5f, 2.0f}) {
        DSPI* u = mono();
        ASSERT_EQ(TONAL_OK, u->setParameter(0, pitch));
        std::vector<float> in(48000);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = 0.5f * (float)sin(2 * M_PI * 440.0 * (double)i / 48000.0);
        const std::vector<float> out = process(u, in);
        double best = 0, bestF = 0;
        for (double f = 100; f <= 1200; f += 1.0) {
            std::complex<double> acc;
            for (size_t i = 24000; i < out.size(); ++i)
                acc += (double)out[i] * std::polar(1.0, -2 * M_PI * f * (double)i / 48000.0);
            if (std::abs(acc) > best) {
                best = std::abs(acc);
                bestF = f;
            }
        }
        EXPECT_NEAR(440.0 * pitch, bestF, 48000.0 / 1024.0) << pitch;
    }
}

TEST_F(TonalPitchShift, NearSilenceGivesZerosAndLeavesTheFramePositionAlone) {
    DSPI* u = mono();
    process(u, std::vector<float>(1000, 0.25f));
    const int rover = of(u)->states[0].rover;
    std::vector<float> quiet(256, 0.0000035f); // sums to below 0.001
    std::vector<float> out(256, 9.0f);
    run(u, quiet.data(), out.data(), 256, 1);
    EXPECT_EQ(std::vector<float>(256, 0.0f), out);
    EXPECT_EQ(rover, of(u)->states[0].rover);
}

TEST_F(TonalPitchShift, BlocksWiderThanItsChannelsAndUnflaggedChannelsPassUnchanged) {
    DSPI* u = effect(11);
    ASSERT_EQ(TONAL_OK, u->setParameter(3, 2.0f));
    const std::vector<float> six = busy(kBlock, 6);
    EXPECT_EQ(six, run(u, six, 6));
    u->m_state.speakerMask = 0x1;
    const std::vector<float> two = busy(kBlock, 2);
    const std::vector<float> out = run(u, two, 2);
    for (unsigned int f = 0; f < kBlock; ++f)
        EXPECT_EQ(two[f * 2 + 1], out[f * 2 + 1]);
}

} // namespace

} // namespace TonalEffectPitchShiftTestLocal

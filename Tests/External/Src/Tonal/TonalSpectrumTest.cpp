// The spectrum analyser: band magnitudes of pure tones and impulses, the six
// windows, the table cosine, agreement with a double-precision transform and
// reading across the ring's wrap.
#include "External/Src/Tonal/src/tonal_globals.h"
#include "External/Src/Tonal/src/tonal_spectrum.h"
#include "Tests/External/Src/Tonal/TonalSpectrumModel.h"

#include <gtest/gtest.h>

#include <math.h>

#include <complex>
#include <memory>
#include <random>
#include <vector>

namespace TonalSpectrumTestLocal {

namespace {

using namespace Tonal;

// Angle between neighbouring entries when a full turn is cut into 32768 parts, about 1.9e-4
// radians. The slope of a cosine is at most 1, so a phase that is off by one step moves the result
// by no more than this.
constexpr double kTableStep = 2.0 * M_PI / 32768.0;

class TonalSpectrum : public ::testing::Test {
protected:
    void SetUp() override {
        m_an = std::make_unique<SpectrumAnalyzer>();
        m_an->initTable();
    }
    // The bands of a plain (stride 1) buffer read from its start.
    std::vector<float> bands(const std::vector<float>& samples, int window) {
        // Filled with -1, which no magnitude can equal, so a slot the analyser leaves alone can be
        // told from a band that reads zero.
        std::vector<float> out(samples.size() / 2, -1.0f);
        EXPECT_EQ(TONAL_OK, m_an->getSpectrum(samples.data(), 0, (unsigned int)samples.size(), out.data(),
                                              (int)samples.size(), 0, 1, window));
        return out;
    }
    std::unique_ptr<SpectrumAnalyzer> m_an;
};

// A recursive decimation-in-time transform in double: the reference.
void referenceFft(std::vector<std::complex<double>>& a) {
    // The length must be a power of two: halving an odd length would drop the last element. A
    // length of one is its own transform and ends the recursion.
    const size_t n = a.size();
    if (n < 2)
        return;
    std::vector<std::complex<double>> even(n / 2), odd(n / 2);
    for (size_t i = 0; i < n / 2; ++i) {
        even[i] = a[2 * i];
        odd[i] = a[2 * i + 1];
    }
    referenceFft(even);
    referenceFft(odd);
    for (size_t k = 0; k < n / 2; ++k) {
        // The halves are copies, so a can be overwritten in place. Output k + n/2 needs the same
        // factor turned by half a circle, which is just its negative, hence one product serves
        // both lines.
        const std::complex<double> t = std::polar(1.0, -2.0 * M_PI * (double)k / (double)n) * odd[k];
        a[k] = even[k] + t;
        a[k + n / 2] = even[k] - t;
    }
}

TEST_F(TonalSpectrum, AFullScaleSineFillsItsBandAndNoOther) {
    // The bands run from the lowest above zero up to 8190 of 16384, which is the last band the
    // analyser writes at that size.
    struct Case {
        int n, band;
    } cases[] = {{128, 1}, {256, 5}, {1024, 37}, {4096, 1000}, {16384, 8190}};
    for (const Case& c : cases) {
        std::vector<float> s((size_t)c.n);
        for (int i = 0; i < c.n; ++i)
            s[(size_t)i] = (float)sin(2.0 * M_PI * c.band * i / c.n);
        const std::vector<float> out = bands(s, TONAL_SPECTRUM_RECT);
        // A whole number of cycles leaks into no other band. The exact 1.0 comes from clamping: a
        // full-scale sine has magnitude 0.5 after division by N, and 2.5 times that is 1.25, cut
        // to 1.
        for (int k = 0; k < c.n / 2 - 1; ++k) {
            if (k == c.band)
                EXPECT_EQ(1.0f, out[(size_t)k]) << c.n << " band " << k;
            else
                EXPECT_LT(out[(size_t)k], 2e-3f) << c.n << " band " << k;
        }
        // The last band is never written.
        EXPECT_EQ(-1.0f, out[(size_t)c.n / 2 - 1]);
    }
}

TEST_F(TonalSpectrum, TwoSamplesWriteNothingAndBadWindowsAreRefused) {
    float ring[2] = {1.0f, -1.0f};
    float out[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    ASSERT_EQ(TONAL_OK, m_an->getSpectrum(ring, 0, 2, out, 2, 0, 1, 0));
    for (float v : out)
        EXPECT_EQ(-1.0f, v);
    std::vector<float> big(40000, 0.0f);
    // Each row breaks one rule: a size of 0, 1, 96 (no power of two) or 32768 (above the 16384
    // used elsewhere), a position equal to the length, an empty ring, a channel not below the
    // stride, and a negative channel.
    struct Bad {
        int n;
        unsigned int position, length;
        int channel, stride;
    } bad[] = {{0, 0, 2, 0, 1},      {1, 0, 2, 0, 1},  {96, 0, 200, 0, 1}, {32768, 0, 32768, 0, 1},
               {64, 200, 200, 0, 1}, {64, 0, 0, 0, 1}, {64, 0, 200, 1, 1}, {64, 0, 200, -1, 2}};
    for (const Bad& b : bad)
        EXPECT_EQ(TONAL_ERR_INVALID_PARAM,
                  m_an->getSpectrum(big.data(), b.position, b.length, big.data(), b.n, b.channel, b.stride, 0))
            << b.n << " " << b.position << " " << b.length << " " << b.channel << " " << b.stride;
}

TEST_F(TonalSpectrum, AnUnknownWindowIsTheRectangle) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> u(-0.3f, 0.3f);
    std::vector<float> s(512);
    for (float& v : s)
        v = u(random);
    const std::vector<float> rect = bands(s, TONAL_SPECTRUM_RECT);
    // Types 0 to 5 are the six windows, so 6 is the first value past them. The results must match
    // bit for bit, and the Hann comparison below shows that this noise does tell windows apart.
    for (int type : {9, -1, 6}) {
        const std::vector<float> other = bands(s, type);
        EXPECT_EQ(rect, other) << type;
    }
    EXPECT_NE(rect, bands(s, TONAL_SPECTRUM_HANN));
}

// An impulse of height h at position i has the flat spectrum h x w(i) / N:
// every band reads 2.5 h w(i) / N, so the impulse reads the weight back.
TEST_F(TonalSpectrum, EachWindowWeighsPositionsByItsFormula) {
    const int n = 256;
    const float height = 0.8f;
    for (int type = 0; type <= 5; ++type) {
        for (int i : {0, 1, 31, 64, 100, 128, 200, 255}) {
            std::vector<float> s((size_t)n, 0.0f);
            s[(size_t)i] = height;
            const std::vector<float> out = bands(s, type);
            // For type 3 at position 64 the weight is 0.5, so each band should read 2.5 x 0.8 x
            // 0.5 / 256, about 0.0039. The tolerance grows with the expected value, here to 4e-5.
            const double want = 2.5 * height * TonalWindowWeight(type, i, n) / n;
            for (int k = 0; k < n / 2 - 1; ++k)
                ASSERT_NEAR(want, out[(size_t)k], 2e-5 * (1.0 + want * n))
                    << "window " << type << " at " << i << " band " << k;
        }
    }
}

TEST_F(TonalSpectrum, TheTableCosineIsWithinOneStepEverywhere) {
    std::vector<double> phases;
    // Phases are in turns. The quarter turns from -2 to 2 are where the cosine peaks or changes
    // sign, and the nudges approach each from both sides.
    for (int q = -8; q <= 8; ++q)
        for (double nudge : {-1e-6, 0.0, 1e-6})
            phases.push_back(q * 0.25 + nudge);
    std::mt19937 random(3);
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    for (int i = 0; i < 20000; ++i)
        phases.push_back(u(random));
    for (double x : phases) {
        // The phase is rounded to float on both sides, so the error of storing it as a float is
        // not charged to the table.
        const double err = fabs((double)m_an->cosine((float)x) - cos(2.0 * M_PI * (double)(float)x));
        ASSERT_LE(err, kTableStep + 1e-6) << "phase " << x;
    }
}

TEST_F(TonalSpectrum, MagnitudesMatchADoublePrecisionTransform) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    double worst = 0.0;
    for (int n : {128, 1024, 16384}) {
        std::vector<float> s((size_t)n);
        // 13.3 cycles do not fit the block, so the sine leaks across the bands, and the noise puts
        // energy into the rest.
        for (int i = 0; i < n; ++i)
            s[(size_t)i] = 0.5f * (float)sin(2.0 * M_PI * 13.3 * i / n) + 0.2f * u(random);
        for (int type = 0; type <= 5; ++type) {
            const std::vector<float> out = bands(s, type);
            std::vector<std::complex<double>> a((size_t)n);
            // The constant imaginary part transforms into band 0 alone, where it adds n x 1e-8, at
            // most 1.6e-4 before the scaling by 2.5.
            for (int i = 0; i < n; ++i)
                a[(size_t)i] = std::complex<double>((double)s[(size_t)i] * TonalWindowWeight(type, i, n) / n, 1e-8);
            referenceFft(a);
            for (int k = 0; k < n / 2 - 1; ++k) {
                // Scaled and clamped as the analyser does it: any transform magnitude above 0.4
                // reads as 1.
                const double want = std::min(2.5 * std::abs(a[(size_t)k]), 1.0);
                const double err = fabs(want - out[(size_t)k]);
                worst = std::max(worst, err);
                ASSERT_LT(err, 1e-3) << "n " << n << " window " << type << " band " << k;
            }
        }
    }
    printf("largest difference from the double-precision transform: %.3g\n", worst);
}

TEST_F(TonalSpectrum, TheRingIsReadAcrossItsWrapAtTheOffsetAndStride) {
    const int n = 256, stride = 3, channel = 1;
    const unsigned int length = 300, position = 200; // 100 frames before the wrap, 156 after
    std::mt19937 random(5);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    std::vector<float> ring((size_t)length * stride);
    for (float& v : ring)
        v = u(random);
    std::vector<float> flat((size_t)n);
    // Position and length count frames, not floats. Frame 0 of the block is ring[200 * 3 + 1], and
    // frame 100 wraps round to ring[1].
    for (int i = 0; i < n; ++i)
        flat[(size_t)i] = ring[((position + (unsigned int)i) % length) * stride + channel];
    std::vector<float> out((size_t)n / 2, -1.0f);
    ASSERT_EQ(TONAL_OK, m_an->getSpectrum(ring.data(), position, length, out.data(), n, channel, stride,
                                          TONAL_SPECTRUM_BLACKMAN));
    // Equality covers the last slot too, which stays -1 in both vectors.
    EXPECT_EQ(bands(flat, TONAL_SPECTRUM_BLACKMAN), out);
}

TEST_F(TonalSpectrum, TheSharedAnalyserFillsItsTableOnFirstUse) {
    std::vector<float> s(128);
    for (int i = 0; i < 128; ++i)
        s[(size_t)i] = (float)sin(2.0 * M_PI * 4 * i / 128);
    std::vector<float> out(64, -1.0f);
    // This goes through the free function with no initTable call before it; the fixture's own
    // analyser plays no part. Four whole cycles must land in band 4 and be clamped to 1.
    ASSERT_EQ(TONAL_OK, spectrumAnalyze(s.data(), 0, 128, out.data(), 128, 0, 1, TONAL_SPECTRUM_RECT));
    EXPECT_EQ(1.0f, out[4]);
    EXPECT_LT(out[5], 1e-3f);
}

} // namespace

} // namespace TonalSpectrumTestLocal

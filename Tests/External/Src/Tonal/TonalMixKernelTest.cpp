// Resampling kernels against the model: every format, channel count and
// method, reading around the start and the wrap of a ring.
#include "Tests/External/Src/Tonal/TonalModel.h"
#include "Tests/External/Src/Tonal/TonalTestSupport.h"

#include "External/Src/Tonal/src/tonal_dsp_resampler.h"

#include <random>
#include <vector>

namespace TonalMixKernelTestLocal {

using namespace Tonal;

namespace {

// Indexed by the model's method number, so the order must match the model's: the same index picks
// the kernel and the formula it is compared with.
const ResampleKernel kKernels[4] = {resampleNearest, resampleLinear, resampleCubic, resampleSpline};

// Interleaved random data with `pad` frames of room on each side; data()
// points at frame 0.
struct Data {
    // Holds frames + 2 * pad frames and 16 spare bytes behind them. With 48 frames, a pad of 4 and
    // 2 channels that is 56 * 2 = 112 samples. The seed fixes the contents, so a failure can be
    // repeated.
    std::vector<unsigned char> bytes;
    int format, channels, pad;
    Data(int f, int c, int frames, int p, unsigned seed) : format(f), channels(c), pad(p) {
        bytes.resize((size_t)(frames + 2 * p) * c * TonalModel::bytesOf(f) + 16);
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> value(-1.0, 1.0);
        for (int i = 0; i < (frames + 2 * p) * c; ++i)
            TonalModel::encode(f, bytes.data(), i, value(random));
    }
    // For 16-bit stereo with a pad of 4 this is 4 * 2 * 2 = 16 bytes in, so a kernel that reads
    // frame -2 still finds real data.
    const void* data() const { return bytes.data() + (size_t)pad * channels * TonalModel::bytesOf(format); }
};

double tolerance(int method) {
    // Float evaluation of the formulas: the spline's coefficients reach ~130.
    return method == TonalModel::Spline ? 2e-4 : 2e-5;
}

} // namespace

using TonalMixKernels = TonalTest;

TEST_F(TonalMixKernels, EveryKernelFormatAndChannelCountAgreesWithTheModel) {
    // Positions just before frame 0 (a ring's start, reading x[-2]) and just
    // before a ring's wrap, at rates below, at and above 1.
    const int64_t positions[] = {0, ((int64_t)1 << 32) + 0x12345678, ((int64_t)29 << 32) + 0xF0000000};
    // Positions and rates hold whole frames in the upper 32 bits and the fraction in the lower 32.
    // These rates are about 0.62, 1.06 and just over 2. The furthest start, 29.94, plus 8 steps of
    // 2 reaches frame 45.94, which leaves room for the neighbours that the wider methods read.
    const int64_t rates[] = {0x9F3A1234, ((int64_t)1 << 32) + 0x0FEDCBA9, ((int64_t)2 << 32) + 77};
    for (bool scalar : {false, true}) {
        // A process-wide switch, so it is set back after the loops; otherwise later tests would
        // run the scalar forms without saying so.
        osForceScalar(scalar);
        for (int format = 1; format <= 5; ++format)
            for (int channels : {1, 2, 6, 8}) {
                Data data(format, channels, 48, 4, (unsigned)(format * 10 + channels));
                for (int method = 0; method < 4; ++method)
                    for (int64_t start : positions)
                        for (int64_t rate : rates) {
                            const int frames = 9; // an unrolled group of 4, twice, and one more
                            // Filled with -9, far outside the data's range of -1 to 1, so a sample
                            // the kernel left unwritten cannot pass for a result.
                            std::vector<float> out((size_t)frames * channels, -9.0f);
                            uint64_t position = (uint64_t)start;
                            kKernels[method](out.data(), frames, data.data(), format, &position, (uint64_t)rate,
                                             channels);
                            // Exact, with no tolerance: the position is integer arithmetic, and an
                            // error here would add up from one call to the next.
                            EXPECT_EQ((uint64_t)(start + frames * rate), position);
                            const std::vector<double> want =
                                TonalModel::resample(method, format, data.data(), channels, start, rate, frames);
                            for (size_t i = 0; i < want.size(); ++i)
                                ASSERT_NEAR(want[i], out[i], tolerance(method))
                                    << "format " << format << " channels " << channels << " method " << method
                                    << " start " << start << " rate " << rate << " i " << i;
                        }
            }
    }
    osForceScalar(false);
}

TEST_F(TonalMixKernels, RateOneCopiesWhateverTheMethod) {
    Data data(2, 2, 32, 4, 3);
    // Goes one past the four known methods, so an unknown method at rate one is covered as well.
    for (int method = 0; method < 5; ++method) {
        const ResampleKernel kernel = resampleKernelFor(method, TONAL_RATE_ONE);
        EXPECT_EQ(resampleNearest, kernel) << method;
        std::vector<float> out(16 * 2);
        // Position 3.5: the half is dropped and never rounds up, as the rate adds whole frames.
        // Frame 3 of stereo data begins at sample 6, hence the 6 + i below.
        uint64_t position = ((uint64_t)3 << 32) + 0x80000000u;
        kernel(out.data(), 16, data.data(), 2, &position, TONAL_RATE_ONE, 2);
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ((float)TonalModel::decode(2, data.data(), 6 + i), out[i]);
    }
    // Away from rate one an unknown method falls back to linear, and a single step of the fraction
    // either way is enough to leave the copying kernel.
    EXPECT_EQ(resampleLinear, resampleKernelFor(7, TONAL_RATE_ONE + 1));
    EXPECT_EQ(resampleCubic, resampleKernelFor(2, TONAL_RATE_ONE + 1));
    EXPECT_EQ(resampleSpline, resampleKernelFor(3, TONAL_RATE_ONE - 1));
}

TEST_F(TonalMixKernels, DecodingExtremesAndTheFractionCarry) {
    // The extremes are not symmetric: -128 / 128 is exactly -1, while 127 / 128 stays just below
    // 1.
    const int8_t pcm8[4] = {-128, 127, 0, 0};
    float out[2];
    uint64_t position = 0;
    resampleNearest(out, 2, pcm8, 1, &position, TONAL_RATE_ONE, 1);
    EXPECT_EQ(-1.0f, out[0]);
    EXPECT_EQ(127.0f / 128.0f, out[1]);
    // 24-bit: the sign is extended from bit 23.
    const unsigned char pcm24[6] = {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F};
    position = 0;
    resampleNearest(out, 2, pcm24, 3, &position, TONAL_RATE_ONE, 1);
    EXPECT_EQ(-1.0f, out[0]);
    EXPECT_FLOAT_EQ(8388607.0f / 8388608.0f, out[1]);

    // Three quarters plus three quarters carries one into the integer word.
    const float ramp[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    // Each value of the ramp equals its index, so the output equals the position read: 0.75, then
    // 1.5. The position ends at 2.25, two whole frames and 0x40000000.
    position = 0xC0000000u;
    resampleLinear(out, 2, ramp, 5, &position, 0xC0000000u, 1);
    EXPECT_EQ(((uint64_t)2 << 32) + 0x40000000u, position);
    EXPECT_FLOAT_EQ(0.75f, out[0]);
    EXPECT_FLOAT_EQ(1.5f, out[1]);
    // Unknown formats write nothing and leave the position.
    out[0] = 42.0f;
    position = 5;
    resampleCubic(out, 1, ramp, 6, &position, TONAL_RATE_ONE, 1);
    EXPECT_EQ(42.0f, out[0]);
    EXPECT_EQ(5u, position);
}

TEST_F(TonalMixKernels, SseLinearFormsAgreeWithTheScalarForm) {
    for (int channels : {1, 2}) {
        Data data(2, channels, 400, 4, 11);
        std::mt19937 random(5);
        for (int round = 0; round < 50; ++round) {
            const uint64_t rate = (uint64_t)(random() % 0x1FFFFFFFFull) + 1;
            const uint64_t start = random();
            // From 0 to 66 frames, so empty calls and leftovers of any size after a group are met
            // as well.
            const unsigned int frames = (unsigned int)(random() % 67);
            if ((start + rate * frames) >> 32 > 390)
                continue;
            std::vector<float> sse((size_t)frames * channels), plain((size_t)frames * channels);
            uint64_t p1 = start, p2 = start;
            resampleLinear(sse.data(), frames, data.data(), 2, &p1, rate, channels);
            resampleLinearScalar(plain.data(), frames, data.data(), 2, &p2, rate, channels);
            // The positions must match bit for bit, while the samples may differ by float
            // rounding.
            EXPECT_EQ(p1, p2);
            for (size_t i = 0; i < sse.size(); ++i)
                ASSERT_NEAR(plain[i], sse[i], 2e-6) << channels << " " << round << " " << i;
        }
    }
}

} // namespace TonalMixKernelTestLocal

// Sample format conversion: values, strides, unrolled remainders, scale, SSE.
#include "External/Src/Tonal/src/tonal_plugin.h"
#include "Tests/External/Src/Tonal/TonalTestSupport.h"

#include <math.h>
#include <random>
#include <string.h>

namespace TonalConvertTestLocal {

using namespace Tonal;

namespace {

// Each TEST_P body below runs twice, once with the scalar code forced and once without. The base
// SetUp runs first, and the flag is set before the body makes its first conversion.
class TonalConvert : public TonalTest,
                     public ::testing::WithParamInterface<bool> { // true: forced scalar
protected:
    void SetUp() override {
        TonalTest::SetUp();
        osForceScalar(GetParam());
    }
};

// Format 3 takes three bytes per sample, so its samples cannot be reached as int32_t elements. A
// format outside 1 to 5 counts as four bytes, which keeps the table lookup in range.
int bytesOf(int format) {
    static const int kBytes[] = {0, 1, 2, 3, 4, 4};
    return format >= 1 && format <= 5 ? kBytes[format] : 4;
}

// Writes one sample of a format as the test's integer or float value.
void put(std::vector<uint8_t>& buffer, int format, size_t index, double value) {
    uint8_t* p = buffer.data() + index * bytesOf(format);
    switch (format) {
        case 1:
            *(int8_t*)p = (int8_t)value;
            break;
        case 2:
            *(int16_t*)p = (int16_t)value;
            break;
        case 3: {
            // The sample is stored low byte first and the top byte of v is dropped: -8388608
            // becomes 00 00 80.
            int32_t v = (int32_t)value;
            p[0] = (uint8_t)v;
            p[1] = (uint8_t)(v >> 8);
            p[2] = (uint8_t)(v >> 16);
            break;
        }
        case 4:
            *(int32_t*)p = (int32_t)value;
            break;
        case 5:
            *(float*)p = (float)value;
            break;
    }
}

// The result is a double because it holds each int32_t and each float exactly, so callers can
// compare with EXPECT_EQ and no tolerance.
double get(const std::vector<uint8_t>& buffer, int format, size_t index) {
    const uint8_t* p = buffer.data() + index * bytesOf(format);
    switch (format) {
        case 1:
            return *(const int8_t*)p;
        case 2:
            return *(const int16_t*)p;
        case 3:
            // The cast of the top byte to int8_t extends the sign: 0x80 becomes 0xFFFFFF80 and,
            // shifted, 0xFF800000, which is -8388608. Without it the sample would read as
            // +8388608.
            return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)(int8_t)p[2] << 16));
        case 4:
            return *(const int32_t*)p;
        case 5:
            return *(const float*)p;
    }
    return 0;
}

// Both values are in the units of their own format: whole sample steps for 1 to 4, a fraction of
// full scale for 5. The scale multiplies the signal, so 0.5 at scale 0.5 gives 0.25 * 32768 = 8192
// in 16 bits.
struct Case {
    int outFormat;
    int inFormat;
    double in;
    double out;
    float scale;
};

// Every pair with float on one side, with the values that matter at its edges.
const Case kCases[] = {
    // float into 8-bit
    {1, 5, 1.0, 127, 1},
    {1, 5, -1.0, -128, 1},
    {1, 5, 0.5, 64, 1},
    {1, 5, -0.00390625, 0, 1},
    {1, 5, -0.99, -126, 1},
    {1, 5, 1e9, 127, 1},
    // float into 16-bit
    {2, 5, 1.0, 32767, 1},
    {2, 5, -1.0, -32768, 1},
    {2, 5, 0.99999, 32767, 1},
    {2, 5, 0.5, 16384, 1},
    {2, 5, -0.5000153, -16384, 1},
    {2, 5, 3.0e9, 32767, 1},
    {2, 5, -3.0e9, -32768, 1},
    {2, 5, 0.5, 8192, 0.5f},
    // float into 24-bit
    {3, 5, 1.0, 8388607, 1},
    {3, 5, -1.0, -8388608, 1},
    {3, 5, 0.25, 2097152, 1},
    {3, 5, -0.25, -2097152, 1},
    // float into 32-bit: both ends give their own magnitude
    {4, 5, 1.0, 2147483647, 1},
    {4, 5, -1.0, -2147483647, 1},
    {4, 5, -2.0, -2147483647, 1},
    {4, 5, 0.5, 1073741824, 1},
    {4, 5, 4.0, 2147483647, 1},
    // float into float: clamped
    {5, 5, 2.0, 1.0, 1},
    {5, 5, -3.0, -1.0, 1},
    {5, 5, 0.25, 0.25, 1},
    {5, 5, 0.75, 0.375, 0.5f},
    // into float
    {5, 1, -128, -1.0, 1},
    {5, 1, 64, 0.5, 1},
    {5, 1, 127, 127.0 / 128, 1},
    {5, 2, 16384, 0.5, 1},
    {5, 2, -32768, -1.0, 1},
    {5, 3, -8388608, -1.0, 1},
    {5, 3, 4194304, 0.5, 1},
    {5, 3, -1, -1.0 / 8388608, 1},
    {5, 4, 1073741824, 0.5, 1},
    {5, 4, -2147483647 - 1.0, -1.0, 1},
    // scale applies to every source format
    {5, 1, 64, 0.25, 0.5f},
    {5, 2, 16384, 0.25, 0.5f},
    {5, 3, 4194304, 0.25, 0.5f},
    {5, 4, 1073741824, 0.25, 0.5f},
    {5, 5, 0.5, 0.25, 0.5f},
    {1, 5, 0.5, 32, 0.5f},
    {3, 5, 0.5, 2097152, 0.5f},
    {4, 5, 0.5, 536870912, 0.5f},
};

} // namespace

TEST_P(TonalConvert, ValuesOfEveryFormatPair) {
    for (const Case& c : kCases) {
        std::vector<uint8_t> in(64), out(64, 0xEE);
        put(in, c.inFormat, 0, c.in);
        ASSERT_EQ(TONAL_OK, convertSamples(out.data(), in.data(), c.outFormat, c.inFormat, 1, 1, 1, c.scale));
        // The match is exact, so the rows also fix the rounding, which cuts toward zero: -0.99 *
        // 128 = -126.72 must give -126, and -0.5 must give 0.
        EXPECT_EQ(c.out, get(out, c.outFormat, 0))
            << c.inFormat << " -> " << c.outFormat << " of " << c.in << " scale " << c.scale;
        EXPECT_EQ(0xEE, out[bytesOf(c.outFormat)]); // nothing written past the sample
    }
}

TEST_P(TonalConvert, PairsWithoutFloatAndUnknownFormats) {
    for (int out = 1; out <= 4; ++out) {
        for (int in = 1; in <= 4; ++in) {
            // Sixteen bytes hold four samples of the widest format, the count passed below.
            // Same-format integer pairs are refused as well, and a refusal must leave the
            // destination as it was.
            std::vector<uint8_t> src(16, 0x40), dst(16, 0xEE);
            EXPECT_EQ(TONAL_ERR_FORMAT_CONVERSION, convertSamples(dst.data(), src.data(), out, in, 4, 1, 1, 1.0f));
            EXPECT_EQ(std::vector<uint8_t>(16, 0xEE), dst) << in << " -> " << out;
        }
    }
    // An unknown format on the other side of float converts nothing and succeeds.
    const int unknown[] = {0, 6, 9, -1};
    // Each unknown format is tried first as destination and then as source. The single check after
    // both calls shows that neither wrote a byte.
    for (int format : unknown) {
        std::vector<uint8_t> src(64, 0x40), dst(64, 0xEE);
        EXPECT_EQ(TONAL_OK, convertSamples(dst.data(), src.data(), format, 5, 4, 1, 1, 1.0f));
        EXPECT_EQ(TONAL_OK, convertSamples(dst.data(), src.data(), 5, format, 4, 1, 1, 1.0f));
        EXPECT_EQ(std::vector<uint8_t>(64, 0xEE), dst) << format;
    }
}

TEST_P(TonalConvert, StridesConvertOneChannelOfAnInterleavedBuffer) {
    // Six-channel float frames; channel 2 goes into channel 1 of a stereo 16-bit
    // buffer, and every other sample stays as it was.
    const int frames = 7;
    // The samples are multiples of 1/64, so times 32768 they are whole multiples of 512 and no
    // rounding enters the comparison. Frame 0 has -18/64 in channel 2, which becomes -9216. The
    // filler 0x1234 is not a multiple of 512, so it cannot pass for a converted sample.
    std::vector<float> mix(frames * 6);
    for (size_t i = 0; i < mix.size(); ++i)
        mix[i] = (float)((int)i - 20) / 64.0f;
    std::vector<int16_t> device(frames * 2, 0x1234);
    // Strides count samples, not bytes, with the output stride before the input stride. The
    // channel is picked by moving the start pointer.
    ASSERT_EQ(TONAL_OK, convertSamples(device.data() + 1, mix.data() + 2, 2, 5, frames, 2, 6, 1.0f));
    for (int f = 0; f < frames; ++f) {
        EXPECT_EQ(0x1234, device[f * 2]) << f;
        EXPECT_EQ((int16_t)(mix[f * 6 + 2] * 32768.0f), device[f * 2 + 1]) << f;
    }
    // And back: the 16-bit channel into channel 5 of the float frames.
    std::vector<float> back(frames * 6, 9.0f);
    ASSERT_EQ(TONAL_OK, convertSamples(back.data() + 5, device.data() + 1, 5, 2, frames, 6, 2, 1.0f));
    for (int f = 0; f < frames; ++f) {
        EXPECT_EQ(device[f * 2 + 1] / 32768.0f, back[f * 6 + 5]) << f;
        EXPECT_EQ(9.0f, back[f * 6 + 4]) << f;
    }
}

TEST_P(TonalConvert, EveryCountThroughTheUnrolledRemainders) {
    // A fixed seed gives the same samples on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.2f, 1.2f);
    for (int outFormat = 1; outFormat <= 5; ++outFormat) {
        for (int inFormat = 1; inFormat <= 5; ++inFormat) {
            // A pair without float is refused by convertSamples, which leaves nine pairs to
            // compare.
            if (inFormat != 5 && outFormat != 5)
                continue;
            for (unsigned count = 0; count <= 9; ++count) {
                // Nine samples need at most 36 of the 64 bytes. The rest stays 0xEE in both
                // buffers, so comparing them whole also catches writes past the count, and any
                // write at count 0.
                std::vector<uint8_t> in(16 * 4), out(16 * 4, 0xEE), expect(16 * 4, 0xEE);
                // Integer sources get values from -50 to 49, which fit even the 8-bit format. The
                // remainder becomes signed before 50 is taken off, so 10 gives -40 and does not
                // wrap.
                for (unsigned i = 0; i < count; ++i)
                    put(in, inFormat, i, inFormat == 5 ? value(random) : (double)(int)(random() % 100) - 50);
                // The one-sample conversion is the reference for every position.
                for (unsigned i = 0; i < count; ++i)
                    convertSamples(expect.data() + i * bytesOf(outFormat), in.data() + i * bytesOf(inFormat), outFormat,
                                   inFormat, 1, 1, 1, 0.75f);
                ASSERT_EQ(TONAL_OK, convertSamples(out.data(), in.data(), outFormat, inFormat, count, 1, 1, 0.75f));
                EXPECT_EQ(expect, out) << inFormat << " -> " << outFormat << " count " << count;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, TonalConvert, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Scalar" : "Sse"; });

// The two kernels are called directly on the same input, so the result does not depend on the
// osForceScalar setting.
TEST(TonalConvertKernel, SseEqualsScalarOnRandomDataWithOutOfRangeValues) {
    std::mt19937 random(2024);
    std::uniform_real_distribution<float> wide(-3.0f, 3.0f);
    std::vector<float> in(4099 * 3);
    for (size_t i = 0; i < in.size(); ++i) {
        in[i] = wide(random);
        if (i % 97 == 0)
            in[i] = (i % 2 ? 1.0f : -1.0f) * 1e12f; // far beyond the 32-bit range
        // Times 32768 this is 32767.5, half a step past the largest 16-bit value, where a rounding
        // difference between the kernels would show. An index divisible by both 97 and 101, such
        // as 0, keeps this value.
        if (i % 101 == 0)
            in[i] = (i % 2 ? 1.0f : -1.0f) * (32767.5f / 32768.0f);
    }
    in[5] = NAN;
    in[6] = INFINITY;
    in[7] = -INFINITY;
    in[8] = -0.0f;
    const unsigned strides[][2] = {{1, 1}, {2, 1}, {1, 3}, {6, 2}};
    // At 40000 even samples inside -1 to 1 can leave the 16-bit range: 0.9 gives 36000.
    const float scales[] = {32768.0f, 16384.0f, 40000.0f};
    for (const auto& stride : strides) {
        for (float scale : scales) {
            // Dividing by the input stride keeps the reads inside the buffer. Stride 3 gives 4099
            // samples, which is not a multiple of four.
            const unsigned count = (unsigned)(in.size() / stride[1]);
            std::vector<int16_t> sse(count * stride[0], 0x7777), scalar(count * stride[0], 0x7777);
            convertFloatToPCM16SSE(sse.data(), in.data(), count, stride[0], stride[1], scale);
            convertFloatToPCM16Scalar(scalar.data(), in.data(), count, stride[0], stride[1], scale);
            ASSERT_EQ(scalar, sse) << "strides " << stride[0] << "/" << stride[1] << " scale " << scale;
        }
    }
    int16_t special[4];
    // Equality alone would hold if both kernels shared a mistake, so the four special inputs at
    // index 5 to 8 are also checked against fixed results.
    convertFloatToPCM16SSE(special, in.data() + 5, 4, 1, 1, 32768.0f);
    EXPECT_EQ(0, special[0]); // NaN
    EXPECT_EQ(32767, special[1]);
    EXPECT_EQ(-32768, special[2]);
    EXPECT_EQ(0, special[3]);
}

TEST(TonalPlugin, BaseIsSelfLinkedAndFreesThroughTheManager) {
    const int before = gGlobal->memory->m_currentBytes;
    // The plugin is built in memory from the manager because release() hands it back there. The
    // byte count must return to its earlier value, so nothing else may free the block.
    void* memory = TONAL_Memory_Calloc(sizeof(Plugin));
    Plugin* plugin = new (memory) Plugin;
    EXPECT_EQ(&plugin->m_node, plugin->m_node.next);
    EXPECT_EQ(&plugin->m_node, plugin->m_node.prev);
    EXPECT_EQ(gGlobal, plugin->m_globals);
    EXPECT_EQ(TONAL_OK, plugin->release());
    EXPECT_EQ(before, gGlobal->memory->m_currentBytes);
}

} // namespace TonalConvertTestLocal

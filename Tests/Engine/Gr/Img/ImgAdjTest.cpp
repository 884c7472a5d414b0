// Colour adjustment: the matrices, the per-pixel rule on every packed format against
// the blits' channel tables, alpha kept, the DXT endpoint rules on hand-made blocks,
// DXTL through the block codec, and the refused formats and arguments.
#include "Base/Rtl/Startup.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Gr/Img/ImgAdjLocal.h"
#include "Tests/Engine/Gr/Img/ImgBltModel.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace ImgAdjTestLocal {

namespace {

using namespace imgbltmodel;

// Checks the colour adjustment against a separate model of its arithmetic. AdjustValues stores
// values as pixels, runs ImgAdjustColor over them in place and reads them back, while Expected
// computes the same results through RuleArgb or RuleGrey. Compressed formats go through whole
// blocks instead, with hand-made endpoints and indices or with a decode, adjust and encode done by
// the test. The suite runs the image startup list once before its first test. Colours are handled
// in the order blue, green, red throughout, in matrix rows as well as in arguments.
class ImgAdjTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartupRun(g_startupImg, g_startupImgCount); }
};

// Three rows of four, for blue, green and red; the fourth value of a row is a constant in units of
// 0 to 255. A list must give all twelve values, since that constructor sets no defaults.
struct Matrix {
    float m[IMG_ADJ_MATRIX_FLOATS];
    Matrix() { ImgAdjMatrixIdentity(m); }
    Matrix(std::initializer_list<float> values) {
        unsigned i = 0;
        for (float v : values)
            m[i++] = v;
    }
};

// The documented rule: 16.16 elements truncated towards zero, below 0 gives 0, above
// 0xffffff gives 255.
int64_t Fixed(float v) {
    // The double holds the float and its product with 65536 exactly, so only the cast drops
    // anything: -0.3 becomes -19660.8 and then -19660, not -19661.
    return (int64_t)std::trunc((double)v * 65536.0);
}
uint32_t Clamp(int64_t sum) {
    // 0xffffff is just below 256 in 16.16, so 255.9 passes the limit and the shift cuts it to 255.
    // The sum is 64 bits wide so that large coefficients cannot wrap before they are limited.
    return sum < 0 ? 0 : sum > 0xffffff ? 255 : (uint32_t)(sum >> 16);
}
uint32_t RuleArgb(const Matrix& x, uint32_t argb) {
    // Blue comes first, matching the columns of the matrix.
    const int64_t in[3] = {argb & 255, (argb >> 8) & 255, (argb >> 16) & 255};
    uint32_t out[3];
    for (unsigned row = 0; row < 3; ++row) {
        const float* k = x.m + row * 4;
        out[row] = Clamp(Fixed(k[0]) * in[0] + Fixed(k[1]) * in[1] + Fixed(k[2]) * in[2] + Fixed(k[3]));
    }
    // Alpha is taken from the input and never enters the sums.
    return (argb & 0xff000000) | out[2] << 16 | out[1] << 8 | out[0];
}
uint32_t RuleGrey(const Matrix& x, uint32_t grey) {
    uint32_t out[3];
    for (unsigned row = 0; row < 3; ++row) {
        const float* k = x.m + row * 4;
        // Grey stands for all three channels, so the row's coefficients are added up, each
        // truncated beforehand as in the colour rule.
        out[row] = Clamp((Fixed(k[0]) + Fixed(k[1]) + Fixed(k[2])) * grey + Fixed(k[3]));
    }
    // The weights add up to 65793, not 65536. The extra 257 lets three equal channels come back
    // unchanged: 255 x 65793 is 0xffffff, which shifts down to 255.
    return (46649 * out[1] + 14443 * out[2] + 4701 * out[0]) >> 16;
}

// The expected packed value of one pixel after the matrix.
uint32_t Expected(unsigned format, const Matrix& x, uint32_t v) {
    // Grey formats use the grey rule on their low bits and keep separate alpha bits. The default
    // widens to ARGB, applies the rule and narrows again, so the rounding of the format is part of
    // the expected value.
    switch (format) {
        case GR_FORMAT_AL88:
            return (v & 0xff00) | RuleGrey(x, v & 255);
        case GR_FORMAT_AL44:
            // The grey has four bits: it is widened to eight for the rule and narrowed afterwards,
            // with alpha left in the upper half.
            return (v & 0xf0) | Down4(RuleGrey(x, Up4(v & 15)));
        case GR_FORMAT_AL8:
        case GR_FORMAT_L8:
            return RuleGrey(x, v);
        case GR_FORMAT_XRGB8888:
            return (v & 0xff000000) | (RuleArgb(x, v) & 0xffffff);
        default:
            return NarrowModel(format, RuleArgb(x, WidenModel(format, v)));
    }
}

// These formats use whole bytes per pixel, which AdjustValues needs as it divides the bits by 8.
const unsigned PACKED_FORMATS[] = {GR_FORMAT_ARGB8888, GR_FORMAT_XRGB8888, GR_FORMAT_ARGB4444, GR_FORMAT_ARGB1555,
                                   GR_FORMAT_RGB888,   GR_FORMAT_RGB565,   GR_FORMAT_RGB555,   GR_FORMAT_AL88,
                                   GR_FORMAT_AL44,     GR_FORMAT_AL8,      GR_FORMAT_L8};

// Runs the matrix over `values` stored as pixels of the format (one level, a row).
std::vector<uint32_t> AdjustValues(unsigned format, const Matrix& x, const std::vector<uint32_t>& values) {
    const unsigned bytes = ImgFmtGetBitsPerPixel(format) / 8;
    std::vector<uint8_t> level(values.size() * bytes);
    // Lowest byte first, written byte by byte, which also serves the three-byte format.
    for (size_t i = 0; i < values.size(); ++i)
        for (unsigned b = 0; b < bytes; ++b)
            level[i * bytes + b] = (uint8_t)(values[i] >> (8 * b));
    // The level table ends with a null entry.
    void* table[2] = {level.data(), nullptr};
    ImgAdjustColor(table, format, ImgDims{(uint32_t)values.size(), 1}, 1, x.m);
    std::vector<uint32_t> out(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        for (unsigned b = 0; b < bytes; ++b)
            out[i] |= (uint32_t)level[i * bytes + b] << (8 * b);
    return out;
}

std::vector<uint32_t> SomeValues(unsigned format, std::mt19937& rng) {
    const unsigned bits = ImgFmtGetBitsPerPixel(format);
    std::vector<uint32_t> values;
    // Up to 16 bits every possible value is tried; wider formats get 4096 random ones.
    if (bits <= 16) {
        for (uint32_t v = 0; v < (1u << bits); ++v)
            values.push_back(v);
    } else {
        // The 24-bit values lose their top byte, because the pixel cannot store it and the
        // comparison would fail.
        for (unsigned i = 0; i < 4096; ++i)
            values.push_back(bits == 32 ? rng() : rng() & 0xffffff);
    }
    return values;
}

TEST_F(ImgAdjTest, IdentityChangesNoValueOfAnyPackedFormat) {
    std::mt19937 rng(1);
    for (unsigned format : PACKED_FORMATS) {
        std::vector<uint32_t> values = SomeValues(format, rng);
        // The adjustment writes the unused top bit as 0, so inputs with that bit set would not
        // come back equal.
        if (format == GR_FORMAT_RGB555)
            for (uint32_t& v : values)
                v &= 0x7fff;
        EXPECT_EQ(AdjustValues(format, Matrix(), values), values) << "format " << format;
    }
}

TEST_F(ImgAdjTest, EveryPackedFormatFollowsTheRuleAndKeepsAlpha) {
    Matrix hue;
    ImgAdjMatrixHue(2.0f, 1.3f, 0.9f, hue.m);
    Matrix bright;
    ImgAdjMatrixBrightnessContrast(0.1f, -0.2f, 0.3f, 1.4f, bright.m);
    // Negative factors and constants drive some sums below 0, and the green factor of 2 drives
    // others past 255, so both limits are reached.
    const Matrix mixed = {0.5f, 0.6f, -0.3f, 12.5f, -1.0f, 2.0f, 0.25f, -40.0f, 0.3f, 0.3f, 0.3f, 7.0f};
    std::mt19937 rng(2);
    // The casts give the list a single element type; hue and bright are not const, and mixed types
    // would not compile.
    for (unsigned format : PACKED_FORMATS)
        for (const Matrix* x : {(const Matrix*)&hue, (const Matrix*)&bright, &mixed}) {
            std::vector<uint32_t> values = SomeValues(format, rng);
            std::vector<uint32_t> got = AdjustValues(format, *x, values);
            for (size_t i = 0; i < values.size(); ++i)
                ASSERT_EQ(got[i], Expected(format, *x, values[i])) << "format " << format << " value " << values[i];
        }
}

TEST_F(ImgAdjTest, BrightnessAndContrast) {
    // Contrast 0 with brightness 0: every colour channel becomes 128.
    Matrix flat;
    ImgAdjMatrixBrightnessContrastGrey(0.0f, 0.0f, flat.m);
    std::vector<uint32_t> argb = {0x00000000, 0xffffffff, 0x12345678, 0x80ff0010};
    std::vector<uint32_t> got = AdjustValues(GR_FORMAT_ARGB8888, flat, argb);
    for (size_t i = 0; i < argb.size(); ++i)
        EXPECT_EQ(got[i], (argb[i] & 0xff000000) | 0x808080) << std::hex << argb[i];
    // AL 8's one byte is grey and alpha: it becomes 128 too; AL 88 keeps its alpha byte.
    EXPECT_EQ(AdjustValues(GR_FORMAT_AL8, flat, {0, 255})[1], 128u);
    // Alpha 0x34 stays in the high byte, and grey 0 becomes 128, which is 0x80.
    EXPECT_EQ(AdjustValues(GR_FORMAT_AL88, flat, {0x3400})[0], 0x3480u);

    // A mid-grey of 128 becomes 128 + 256 x brightness, limited to 0 to 255, whatever
    // the contrast.
    const struct {
        // For 0.4 the sum is 128 + 102.4 = 230.4, cut to 230. For 0.5 it is 256 and limited to
        // 255, and for -0.6 it is -25.6 and limited to 0.
        float brightness;
        uint32_t grey;
    } cases[] = {{-0.6f, 0}, {-0.25f, 64}, {0.0f, 128}, {0.25f, 192}, {0.4f, 230}, {0.5f, 255}, {2.0f, 255}};
    for (float contrast : {1.0f, 0.5f, 2.0f})
        for (const auto& c : cases) {
            Matrix x;
            ImgAdjMatrixBrightnessContrastGrey(c.brightness, contrast, x.m);
            // Multiplying by 0x010101 repeats the grey in all three channels.
            EXPECT_EQ(AdjustValues(GR_FORMAT_ARGB8888, x, {0xff808080})[0], 0xff000000 | c.grey * 0x010101)
                << "brightness " << c.brightness << " contrast " << contrast;
        }
    // One brightness per channel.
    Matrix x;
    ImgAdjMatrixBrightnessContrast(-0.25f, 0.0f, 0.25f, 1.0f, x.m);
    // The first brightness belongs to blue: 128 - 64 = 0x40. Green stays at 0x80, and red becomes
    // 128 + 64 = 0xc0.
    EXPECT_EQ(AdjustValues(GR_FORMAT_ARGB8888, x, {0x7f808080})[0], 0x7fc08040u);
}

TEST_F(ImgAdjTest, SumsAreLimitedWhateverTheInput) {
    // Blue: a constant of -300 gives 0; green: a row summing above 255 gives 255; red:
    // a large coefficient gives 255 for any bright input, never wrapping to dark.
    const Matrix x = {1.0f, 0.0f, 0.0f, -300.0f, 0.5f, 0.5f, 0.5f, 256.0f, 0.0f, 0.0f, 300.0f, 0.0f};
    std::mt19937 rng(3);
    for (unsigned i = 0; i < 1000; ++i) {
        // Red 255 times 300 in 16.16 is about 5.0 x 10^9, more than 32 bits hold, so this test
        // catches a sum that wraps.
        const uint32_t v = rng() | 0x00020000; // red at least 2
        const uint32_t got = AdjustValues(GR_FORMAT_ARGB8888, x, {v})[0];
        ASSERT_EQ(got, (v & 0xff000000) | 0xffff00) << std::hex << v;
    }
    // With red 0 the large factor has nothing to multiply, so red stays 0 while green still
    // reaches 255.
    EXPECT_EQ(AdjustValues(GR_FORMAT_ARGB8888, x, {0x12000000})[0], 0x1200ff00u);
}

TEST_F(ImgAdjTest, Rgb555WritesItsFreeBitAsZero) {
    EXPECT_EQ(AdjustValues(GR_FORMAT_RGB555, Matrix(), {0x8000, 0xffff, 0x9234}),
              (std::vector<uint32_t>{0x0000, 0x7fff, 0x1234}));
}

TEST_F(ImgAdjTest, HueOfAngleZeroKeepsEveryColourWithinOne) {
    Matrix x;
    ImgAdjMatrixHue(0.0f, 1.0f, 1.0f, x.m);
    std::vector<uint32_t> values;
    // Steps of 15 and 5 both divide 255, so each channel is tried at its two ends.
    for (uint32_t r = 0; r < 256; r += 15)
        for (uint32_t g = 0; g < 256; g += 5)
            for (uint32_t b = 0; b < 256; b += 15)
                values.push_back(0xff000000 | r << 16 | g << 8 | b);
    std::vector<uint32_t> got = AdjustValues(GR_FORMAT_ARGB8888, x, values);
    for (size_t i = 0; i < values.size(); ++i)
        for (unsigned shift : {0u, 8u, 16u, 24u})
            ASSERT_NEAR((int)((got[i] >> shift) & 255), (int)((values[i] >> shift) & 255), shift == 24 ? 0 : 1)
                << std::hex << values[i];
    // A half turn moves colour to its opponent and keeps grey.
    ImgAdjMatrixIdentity(x.m);
    // The hue is appended to what the matrix holds, so it starts from the identity again here.
    ImgAdjMatrixHue(3.14159265f, 1.0f, 1.0f, x.m);
    const uint32_t grey = AdjustValues(GR_FORMAT_ARGB8888, x, {0xff808080})[0];
    EXPECT_NEAR((int)(grey & 255), 128, 1);
    const uint32_t red = AdjustValues(GR_FORMAT_ARGB8888, x, {0xffff0000})[0];
    EXPECT_LT((red >> 16) & 255, (red >> 8) & 255);
}

TEST_F(ImgAdjTest, ConcatAppliesItsSecondMatrixFirst) {
    Matrix add; // adds 10 to every channel
    for (unsigned row = 0; row < 3; ++row)
        add.m[row * 4 + 3] = 10.0f;
    Matrix doubled;
    ImgAdjMatrixScale(2.0f, 2.0f, 2.0f, doubled.m);
    Matrix x = add;
    // The result replaces the second argument. Adding 10 and then doubling gives 2v + 20; the
    // other order would give 2v + 10.
    ImgAdjMatrixConcat(doubled.m, x.m); // add, then double
    for (unsigned row = 0; row < 3; ++row) {
        EXPECT_EQ(x.m[row * 4 + row], 2.0f);
        EXPECT_EQ(x.m[row * 4 + 3], 20.0f);
    }
    // Red 1 becomes 22 (0x16), green 2 becomes 24 (0x18) and blue 3 becomes 26 (0x1a).
    EXPECT_EQ(AdjustValues(GR_FORMAT_ARGB8888, x, {0x00010203})[0], 0x0016181au);
    // A scale appended to a matrix applies after it.
    Matrix y = add;
    ImgAdjMatrixScale(0.5f, 1.0f, 3.0f, y.m);
    // The constant 10 is scaled too, to 5 in the blue row and 30 in the red row, which shows that
    // the scale comes last.
    EXPECT_EQ(y.m[0 * 4 + 3], 5.0f);
    EXPECT_EQ(y.m[2 * 4 + 3], 30.0f);
}

TEST_F(ImgAdjTest, LevelsHalveDownTheChain) {
    // 8 x 4 RGB 565 with three levels: 32, 8 and 2 pixels, each one made darker.
    std::vector<uint16_t> level0(32, 0xffff), level1(8, 0xffff), level2(2, 0xffff), untouched(1, 0xffff);
    // A fourth level follows the three to be adjusted, so going past the level count would show as
    // a changed pixel.
    void* table[5] = {level0.data(), level1.data(), level2.data(), untouched.data(), nullptr};
    Matrix x;
    ImgAdjMatrixScale(0.0f, 0.0f, 0.0f, x.m);
    ImgAdjustColor(table, GR_FORMAT_RGB565, ImgDims{8, 4}, 3, x.m);
    for (auto* level : {&level0, &level1, &level2})
        for (uint16_t v : *level)
            EXPECT_EQ(v, 0);
    EXPECT_EQ(untouched[0], 0xffff);
}

// ---- DXT blocks ------------------------------------------------------------------

struct ColorBlock {
    // Laid out as in the file format: two RGB 565 endpoints, then sixteen indices of two bits.
    uint16_t c0, c1;
    uint32_t indices;
};

ColorBlock AdjustColorBlock(unsigned format, const Matrix& x, ColorBlock in, std::vector<uint8_t>* alphaOut = nullptr) {
    // A DXT1 block is the colour part alone. In the others eight bytes of alpha come first.
    const unsigned offset = format == GR_FORMAT_DXT1 ? 0 : 8;
    uint8_t block[16];
    for (unsigned i = 0; i < 8; ++i)
        block[i] = (uint8_t)(0x91 + 37 * i); // an alpha block of arbitrary bytes
    // Copied by bytes, as the block buffer has no guaranteed alignment for wider types.
    std::memcpy(block + offset, &in.c0, 2);
    std::memcpy(block + offset + 2, &in.c1, 2);
    std::memcpy(block + offset + 4, &in.indices, 4);
    void* table[2] = {block, nullptr};
    ImgAdjustColor(table, format, ImgDims{4, 4}, 1, x.m);
    ColorBlock out;
    std::memcpy(&out.c0, block + offset, 2);
    std::memcpy(&out.c1, block + offset + 2, 2);
    std::memcpy(&out.indices, block + offset + 4, 4);
    // For DXT1 these eight bytes are the colour block itself, so CheckBlocks does not look at
    // them.
    if (alphaOut)
        alphaOut->assign(block, block + 8);
    return out;
}

// Exchanges the red and blue channels.
const Matrix SWAP_RED_BLUE = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0};

struct BlockCase {
    const char* what;
    const Matrix* matrix;
    ColorBlock in, out;
};

// Contrast 0, brightness 0: every colour becomes the grey of 128.
const Matrix& Flat() {
    // Later calls leave the matrix as it is: contrast 0 multiplies the earlier result by 0 and
    // puts 128 back.
    static Matrix flat;
    ImgAdjMatrixBrightnessContrastGrey(0.0f, 0.0f, flat.m);
    return flat;
}
const uint16_t GREY = (uint16_t)(Down5(128) << 11 | Down6(128) << 5 | Down5(128));
const Matrix IDENTITY;

void CheckBlocks(std::initializer_list<unsigned> formats, std::initializer_list<BlockCase> cases) {
    for (unsigned format : formats)
        for (const BlockCase& c : cases) {
            std::vector<uint8_t> alpha;
            ColorBlock got = AdjustColorBlock(format, *c.matrix, c.in, &alpha);
            EXPECT_EQ(got.c0, c.out.c0) << c.what << " format " << format;
            EXPECT_EQ(got.c1, c.out.c1) << c.what << " format " << format;
            EXPECT_EQ(got.indices, c.out.indices) << c.what << " format " << format;
            // The loop does not run for DXT1, which has no alpha block.
            for (unsigned i = 0; format != GR_FORMAT_DXT1 && i < 8; ++i) {
                EXPECT_EQ(alpha[i], (uint8_t)(0x91 + 37 * i)) << "alpha byte " << i;
            }
        }
}

// The order of the endpoints selects the block mode, so changed endpoints could turn four colours
// into three or the reverse. The indices must then change with any swap, so that each texel keeps
// its colour.
TEST_F(ImgAdjTest, Dxt1EndpointsKeepTheBlockMode) {
    // XOR with 0x55555555 exchanges 0 with 1 and 2 with 3, so 0x1b6ce4a5 becomes 0x4e39b1f0. With
    // three colours, 2 is the midpoint and 3 is black, so both stay: 0xe4 (3, 2, 1, 0) becomes
    // 0xe1 (3, 2, 0, 1). Equal endpoints select three colours, where index 3 would turn black,
    // hence the indices of 0 in the first case.
    CheckBlocks(
        {GR_FORMAT_DXT1},
        {
            // Four colours (color0 > color1) whose endpoints become equal: all indices 0.
            {"four colours made equal", &Flat(), {0xf800, 0x001f, 0x1b6ce4a5}, {GREY, GREY, 0}},
            // Four colours whose endpoints change order: swapped, indices XOR 0x55555555.
            {"four colours reordered", &SWAP_RED_BLUE, {0xf800, 0x001f, 0x1b6ce4a5}, {0xf800, 0x001f, 0x4e39b1f0}},
            // Three colours (color0 <= color1) reordered: swapped back, 0 and 1 exchange.
            {"three colours reordered", &SWAP_RED_BLUE, {0x001f, 0xf800, 0xe4e4e4e4}, {0x001f, 0xf800, 0xe1e1e1e1}},
            // Three colours made equal stay three colours with their indices.
            {"three colours made equal", &Flat(), {0x001f, 0xf800, 0xe4e4e4e4}, {GREY, GREY, 0xe4e4e4e4}},
            // Order kept: nothing but the endpoints changes.
            {"four colours kept", &SWAP_RED_BLUE, {0xffff, 0x0000, 0x12345678}, {0xffff, 0x0000, 0x12345678}},
        });
}

// There is no mode to preserve here: a smaller first endpoint is swapped even under the identity
// matrix, with the indices exchanged as for four colours.
TEST_F(ImgAdjTest, AlphaFormatsEndWithTheLargerEndpointAndKeepTheirAlphaBlock) {
    CheckBlocks({GR_FORMAT_DXT2, GR_FORMAT_DXT3, GR_FORMAT_DXT4, GR_FORMAT_DXT5},
                {
                    {"smaller first", &IDENTITY, {0x001f, 0xf800, 0xe4e4e4e4}, {0xf800, 0x001f, 0xb1b1b1b1}},
                    {"reordered", &SWAP_RED_BLUE, {0xf800, 0x001f, 0x1b6ce4a5}, {0xf800, 0x001f, 0x4e39b1f0}},
                    {"made equal", &Flat(), {0x001f, 0xf800, 0xe4e4e4e4}, {GREY, GREY, 0}},
                    {"kept", &IDENTITY, {0xf800, 0x001f, 0x1b6ce4a5}, {0xf800, 0x001f, 0x1b6ce4a5}},
                });
}

TEST_F(ImgAdjTest, DxtlBlocksAreDecodedAdjustedAndEncoded) {
    std::mt19937 rng(7);
    Matrix x;
    ImgAdjMatrixHue(1.0f, 0.7f, 1.2f, x.m);
    // Appended to the hue, so the blocks go through both adjustments in one matrix.
    ImgAdjMatrixBrightnessContrastGrey(0.05f, 1.1f, x.m);
    // 8 x 4: two blocks of random texels encoded as DXTL.
    uint8_t level[32];
    for (unsigned b = 0; b < 2; ++b) {
        uint32_t texels[16];
        for (uint32_t& t : texels)
            t = rng();
        uint32_t words[IMG_DXT_MAX_BLOCK_WORDS];
        unsigned count;
        ImgDxtEncodeBlock(words, &count, texels, IMG_DXT_ALPHA_INTERP, IMG_DXT_MODE_LIGHT);
        std::memcpy(level + 16 * b, words, 16);
    }
    uint8_t expected[32];
    for (unsigned b = 0; b < 2; ++b) {
        uint32_t texels[16];
        // The expected blocks start from the encoded data, not from the random texels, because
        // encoding loses detail. This has to happen before ImgAdjustColor, which overwrites level.
        ImgDxtDecodeBlock(texels, level + 16 * b, IMG_DXT_ALPHA_INTERP, IMG_DXT_MODE_LIGHT);
        for (uint32_t& t : texels)
            t = RuleArgb(x, t);
        uint32_t words[IMG_DXT_MAX_BLOCK_WORDS];
        unsigned count;
        ImgDxtEncodeBlock(words, &count, texels, IMG_DXT_ALPHA_INTERP, IMG_DXT_MODE_LIGHT);
        std::memcpy(expected + 16 * b, words, 16);
    }
    void* table[2] = {level, nullptr};
    ImgAdjustColor(table, GR_FORMAT_DXTL, ImgDims{8, 4}, 1, x.m);
    EXPECT_EQ(std::memcmp(level, expected, 32), 0);
}

TEST_F(ImgAdjTest, EveryFormatOfTheTableHasItsRoutine) {
    for (unsigned format = 0; format < GR_FORMATS; ++format) {
        const ImgAdjRoutine* routine = ImgAdjRegistryFind(format);
        const bool refused = format == GR_FORMAT_R32F || format == GR_FORMAT_A8 || format == GR_FORMAT_P8 ||
                             format == GR_FORMAT_VU88 || format == GR_FORMAT_DXTA || format == GR_FORMAT_DXTN;
        EXPECT_EQ(routine == nullptr, refused) << "format " << format;
        if (routine) {
            // Guards against a routine filed under the wrong format.
            EXPECT_EQ(routine->m_format, format);
        }
    }
}

TEST_F(ImgAdjTest, FixedPointTruncatesTowardsZeroAndHoldsTheEnds) {
    // Tiny values of either sign give 0, as 1.5e-5 x 65536 is 0.98. Values out of range stop at
    // the ends of the integer, and NaN gives 0. 255.99999f is the largest float below 256 and
    // gives 16777215.
    const Matrix x = {1.0f, -1.0f, 0.5f, -0.00001f, 1.5e-5f, -1.5e-5f, 1e10f, -1e10f, NAN, 255.99999f, -3.0f, 0.0f};
    int32_t fixed[IMG_ADJ_MATRIX_FLOATS];
    ImgAdjMatrixToFixed(x.m, fixed);
    const int32_t expected[IMG_ADJ_MATRIX_FLOATS] = {
        65536, -65536, 32768, 0, 0, 0, INT32_MAX, INT32_MIN, 0, (int32_t)(255.99999f * 65536.0f), -196608, 0};
    for (unsigned i = 0; i < IMG_ADJ_MATRIX_FLOATS; ++i)
        EXPECT_EQ(fixed[i], expected[i]) << "element " << i;
}

using ImgAdjDeathTest = ImgAdjTest;

// GoogleTest runs suites whose names end in DeathTest before the others, which is the use of the
// second name for the fixture.
TEST_F(ImgAdjDeathTest, RefusedFormatsAndArguments) {
    uint8_t level[64] = {};
    void* table[2] = {level, nullptr};
    const Matrix x;
    const char* const colourOrGrey = "ImgFmtClassify(format) & (IMG_FMT_COLOR | IMG_FMT_LUMINANCE)";
    EXPECT_ASSERT_DEATH(ImgAdjustColor(table, GR_FORMAT_A8, ImgDims{4, 4}, 1, x.m), colourOrGrey);
    EXPECT_ASSERT_DEATH(ImgAdjustColor(table, GR_FORMAT_VU88, ImgDims{4, 4}, 1, x.m), colourOrGrey);
    EXPECT_ASSERT_DEATH(ImgAdjustColor(table, GR_FORMAT_DXTA, ImgDims{4, 4}, 1, x.m), colourOrGrey);
    EXPECT_ASSERT_DEATH(ImgAdjustColor(table, GR_FORMAT_DXTN, ImgDims{4, 4}, 1, x.m), colourOrGrey);
    EXPECT_ASSERT_DEATH(ImgAdjustColor(table, GR_FORMAT_P8, ImgDims{4, 4}, 1, x.m),
                        "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    // R32F is not stopped by the two class checks above, so a different condition is expected for
    // it.
    EXPECT_ASSERT_DEATH(ImgAdjustColor(table, GR_FORMAT_R32F, ImgDims{4, 4}, 1, x.m), "adj");
    EXPECT_ASSERT_DEATH(ImgAdjustColor(table, GR_FORMAT_ARGB8888, ImgDims{4, 4}, 1, nullptr), "matrix");
    EXPECT_ASSERT_DEATH(ImgAdjustColor(table, GR_FORMAT_ARGB8888, ImgDims{4, 4}, 0, x.m), "levels");
}

TEST_F(ImgAdjTest, RefusedCallsChangeNothing) {
    // Would set every channel to 100, a value that none of the 64 pattern bytes below has, so any
    // write shows up.
    const Matrix flat = {0, 0, 0, 100, 0, 0, 0, 100, 0, 0, 0, 100};
    for (unsigned format :
         {GR_FORMAT_A8, GR_FORMAT_P8, GR_FORMAT_R32F, GR_FORMAT_VU88, GR_FORMAT_DXTA, GR_FORMAT_DXTN}) {
        uint8_t level[64];
        for (unsigned i = 0; i < 64; ++i)
            level[i] = (uint8_t)(i * 13);
        void* table[2] = {level, nullptr};
        // With the reports captured the call returns to the test, so the bytes can be examined
        // afterwards; the death tests above cannot do that.
        AssertCapture capture;
        ImgAdjustColor(table, format, ImgDims{4, 4}, 1, flat.m);
        EXPECT_FALSE(capture.Reports().empty()) << "format " << format;
        for (unsigned i = 0; i < 64; ++i)
            ASSERT_EQ(level[i], (uint8_t)(i * 13)) << "format " << format;
    }
}

} // namespace

} // namespace ImgAdjTestLocal

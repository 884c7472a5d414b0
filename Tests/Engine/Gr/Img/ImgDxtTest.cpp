// DXT block codec: the documented blocks, hand-made blocks against hand-computed
// palettes, the alpha and transparency promises over a million random blocks and the
// corpus, the colour space round trip, solid blocks over the RGB cube, and
// byte-identical output across runs, threads and builds.
#include "Engine/Gr/Img/ImgDxtLocal.h"
#include "Tests/Fixtures/ImgCorpus.h"
#include "Tests/Support/TestSupport.h"

#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace ImgDxtTestLocal {

namespace {

unsigned A(uint32_t c) {
    return c >> 24;
}
unsigned R(uint32_t c) {
    return (c >> 16) & 0xff;
}
unsigned G(uint32_t c) {
    return (c >> 8) & 0xff;
}
unsigned B(uint32_t c) {
    return c & 0xff;
}
// The channels are not masked, so callers must keep them within 0 to 255; a green of 256 would add
// 1 to red.
uint32_t Argb(unsigned a, unsigned r, unsigned g, unsigned b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

void Fill(uint32_t* texels, uint32_t value) {
    for (unsigned i = 0; i < 16; ++i)
        texels[i] = value;
}

// Only the first count words belong to the block. Encode zeroes the rest, so a short block never
// exposes stale words.
struct Encoded {
    uint32_t words[IMG_DXT_MAX_BLOCK_WORDS];
    unsigned count;
};

// Hands the encoder a copy, so the caller's texels stay as they were and can be compared with the
// decoded ones.
Encoded Encode(const uint32_t* source, unsigned format) {
    unsigned alphaEnc, alphaMode;
    EXPECT_TRUE(ImgDxtGetFormatCoding(format, &alphaEnc, &alphaMode));
    uint32_t texels[16];
    std::memcpy(texels, source, sizeof(texels));
    Encoded e{};
    ImgDxtEncodeBlock(e.words, &e.count, texels, alphaEnc, alphaMode);
    return e;
}

// The format must be the one used for Encode, as the result does not record it.
void Decode(uint32_t* texels, const Encoded& e, unsigned format) {
    unsigned alphaEnc, alphaMode;
    EXPECT_TRUE(ImgDxtGetFormatCoding(format, &alphaEnc, &alphaMode));
    ImgDxtDecodeBlock(texels, e.words, alphaEnc, alphaMode);
}

// The 3-bit alpha index of texel i of an interpolated alpha block.
unsigned AlphaIndex(const uint32_t* alphaBlock, unsigned i) {
    // Two endpoint bytes come first, then sixteen 3-bit indices from bit 16. Index 5 begins at bit
    // 31 and crosses into the second word, hence the join into 64 bits.
    uint64_t field = alphaBlock[0] | ((uint64_t)alphaBlock[1] << 32);
    return (unsigned)(field >> (16 + 3 * i)) & 7;
}

// ---- the documented blocks ------------------------------------------------------

TEST(ImgDxtDocumented, OpaqueWhiteGivesFfffFffeAndIndicesZero) {
    uint32_t texels[16];
    Fill(texels, 0xffffffff);
    Encoded e = Encode(texels, GR_FORMAT_DXT1);
    ASSERT_EQ(e.count, 2u);
    // The low half is color0, 0xffff, and the high half color1, 0xfffe. Keeping color0 greater
    // selects the four-colour mode, so the block has no transparent index.
    EXPECT_EQ(e.words[0], 0xfffeffffu);
    EXPECT_EQ(e.words[1], 0u);
}

TEST(ImgDxtDocumented, Dxt1AllBelowHalfAlphaIsTransparentEndpointAverage) {
    uint32_t texels[16];
    // The alphas run from 0 to 120, all below the threshold of 128, while the colours vary; the
    // encoder has to make every texel transparent in spite of them.
    for (unsigned i = 0; i < 16; ++i)
        texels[i] = Argb(i * 8, 40 + i * 10, 200 - i * 3, 7 * i);
    Encoded e = Encode(texels, GR_FORMAT_DXT1);
    uint32_t color0 = e.words[0] & 0xffff;
    uint32_t color1 = e.words[0] >> 16;
    // color0 not above color1 selects the three-colour mode, the only one whose index 3 is
    // transparent.
    EXPECT_LT(color0, color1);
    unsigned r0 = EQ_UP(8, 5, color0 >> 11), r1 = EQ_UP(8, 5, color1 >> 11);
    unsigned g0 = EQ_UP(8, 6, (color0 >> 5) & 63), g1 = EQ_UP(8, 6, (color1 >> 5) & 63);
    unsigned b0 = EQ_UP(8, 5, color0 & 31), b1 = EQ_UP(8, 5, color1 & 31);
    // The transparent index still carries a colour in this decoder: the mean of the two widened
    // endpoints, rounded up, under alpha 0.
    uint32_t average = Argb(0, (r0 + r1 + 1) / 2, (g0 + g1 + 1) / 2, (b0 + b1 + 1) / 2);
    uint32_t decoded[16];
    Decode(decoded, e, GR_FORMAT_DXT1);
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_EQ(decoded[i], average) << "texel " << i;
}

struct InterpCase {
    const char* name;
    unsigned alphas[16];
    unsigned alpha0;
    unsigned alpha1;
    // Only the first entry is looked at to decide, so a single ~0u turns the index check off for
    // the whole row.
    unsigned indices[16]; // ~0u: not checked
};

// In the first two rows alpha0 is below alpha1, the six-value mode, where index 6 is a fixed 0 and
// index 7 a fixed 255. That is how a block of only 0 and 255 needs nothing but those two indices.
// The ramp has alpha0 above alpha1, which spreads eight values from 255 down to 0.
const InterpCase s_interpCases[] = {
    {"only 0 and 255",
     {0, 255, 0, 255, 0, 255, 0, 255, 255, 0, 255, 0, 255, 0, 255, 0},
     254,
     255,
     {6, 7, 6, 7, 6, 7, 6, 7, 7, 6, 7, 6, 7, 6, 7, 6}},
    {"all 128",
     {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128},
     128,
     129,
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"ramp of 17", {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255}, 255, 0, {~0u}},
};

TEST(ImgDxtDocumented, InterpolatedAlphaModes) {
    for (const InterpCase& c : s_interpCases) {
        SCOPED_TRACE(c.name);
        uint32_t texels[16];
        for (unsigned i = 0; i < 16; ++i)
            texels[i] = Argb(c.alphas[i], 1, 2, 3);
        uint32_t block[2];
        ImgDxtEncodeAlpha(block, texels);
        EXPECT_EQ(block[0] & 0xff, c.alpha0);
        EXPECT_EQ((block[0] >> 8) & 0xff, c.alpha1);
        if (c.indices[0] != ~0u) {
            for (unsigned i = 0; i < 16; ++i)
                EXPECT_EQ(AlphaIndex(block, i), c.indices[i]) << "texel " << i;
        }
        // Within half a step of eight values over 0 to 255 (exact for the first two).
        uint32_t decoded[16] = {};
        // The eight values lie 255 / 7, about 36, apart, so half a step is 255 / 14, which integer
        // division makes 18.
        ImgDxtDecodeAlpha(decoded, block);
        for (unsigned i = 0; i < 16; ++i)
            EXPECT_NEAR((int)A(decoded[i]), (int)c.alphas[i], 255 / 14) << "texel " << i;
    }
}

TEST(ImgDxtDocumented, SolidWhiteWithoutThreeColours) {
    uint32_t block[2];
    // The same two words the full encoder gives for a white DXT1 block above, so the shortcut and
    // the encoder agree.
    ImgDxtSolidColorBlock(block, 0xffffffff, false);
    EXPECT_EQ(block[0], 0xfffeffffu);
    EXPECT_EQ(block[1], 0u);
}

TEST(ImgDxtDocumented, LightCarriesIntensityAndDecodesScaledOpaque) {
    uint32_t texels[16];
    // The intensity is the largest channel, 200. Scaling by 255 / 200 takes the colour to 255,
    // 127.5 and 63.75, the values expected of the colour block below.
    Fill(texels, Argb(255, 200, 100, 50));
    Encoded e = Encode(texels, GR_FORMAT_DXTL);
    ASSERT_EQ(e.count, 4u);
    // The alpha block holds the intensity 200 on every texel.
    uint32_t alphas[16] = {};
    ImgDxtDecodeAlpha(alphas, e.words);
    for (uint32_t a : alphas)
        EXPECT_EQ(A(a), 200u);
    // The colour block holds the colour normalised to full intensity...
    uint32_t normalised[16];
    // Words 2 and 3 are a plain colour block, so decoding them as DXT1 shows the colour before the
    // intensity is applied. The tolerance of 4 is about half of a 5-bit step of 8.
    ImgDxtDecodeBlock(normalised, &e.words[2], IMG_DXT_ALPHA_1BIT, IMG_DXT_MODE_STRAIGHT);
    EXPECT_NEAR((int)R(normalised[0]), 255, 4);
    EXPECT_NEAR((int)G(normalised[0]), 128, 4);
    EXPECT_NEAR((int)B(normalised[0]), 64, 4);
    // ...and decoding scales it by the decoded intensity.
    uint32_t decoded[16];
    Decode(decoded, e, GR_FORMAT_DXTL);
    for (unsigned i = 0; i < 16; ++i) {
        uint32_t n = normalised[i];
        // Adding 128 before the division rounds the product: a channel of 255 gives (51000 + 128)
        // / 255 = 200, the original red.
        EXPECT_EQ(decoded[i], Argb(255, (R(n) * 200 + 128) / 255, (G(n) * 200 + 128) / 255, (B(n) * 200 + 128) / 255));
    }
}

TEST(ImgDxtDocumented, PremultipliedFromClearTexelsDecodesToZero) {
    uint32_t texels[16];
    // The colours differ from texel to texel but the alpha is 0, so premultiplying leaves nothing
    // of them. Decoding, which divides by alpha, must then give 0 for these texels.
    for (unsigned i = 0; i < 16; ++i)
        texels[i] = Argb(0, 255 - i, 17 * i, 128);
    for (unsigned format : {GR_FORMAT_DXT2, GR_FORMAT_DXT4}) {
        Encoded e = Encode(texels, format);
        uint32_t decoded[16];
        Decode(decoded, e, format);
        for (unsigned i = 0; i < 16; ++i)
            EXPECT_EQ(decoded[i], 0u) << "format " << format << " texel " << i;
    }
}

// ---- hand-made blocks -----------------------------------------------------------

struct DecodeCase {
    const char* name;
    unsigned format;
    // Stored low byte first, so 0x00, 0xf8 is the endpoint 0xf800. Index byte 0xe4 gives texels
    // the indices 0, 1, 2, 3 and 0x1b the reverse. The alpha bytes 0x88, 0xc6, 0xfa form 0xfac688,
    // which holds 0 to 7 in three bits each. The 8-byte formats leave the second half zero.
    uint8_t bytes[16];
    // Row by row from the top, as ARGB. In the explicit-alpha row a stored nibble n widens to n x
    // 17, so 0x10 gives 0x00 and then 0x11, low nibble first.
    uint32_t texels[16];
};

// Red 0xf800 widens to (255, 0, 0), blue 0x001f to (0, 0, 255), green 0x07e0 to
// (0, 255, 0); thirds (170, 0, 85) and (85, 0, 170), half (128, 0, 128).
const DecodeCase s_decodeCases[] = {
    {"four colours",
     GR_FORMAT_DXT1,
     {0x00, 0xf8, 0x1f, 0x00, 0xe4, 0xe4, 0x1b, 0x1b},
     {0xffff0000, 0xff0000ff, 0xffaa0055, 0xff5500aa, 0xffff0000, 0xff0000ff, 0xffaa0055, 0xff5500aa, 0xff5500aa,
      0xffaa0055, 0xff0000ff, 0xffff0000, 0xff5500aa, 0xffaa0055, 0xff0000ff, 0xffff0000}},
    {"three colours and transparent",
     GR_FORMAT_DXT1,
     {0x1f, 0x00, 0x00, 0xf8, 0xe4, 0xe4, 0x1b, 0x1b},
     {0xff0000ff, 0xffff0000, 0xff800080, 0x00800080, 0xff0000ff, 0xffff0000, 0xff800080, 0x00800080, 0x00800080,
      0xff800080, 0xffff0000, 0xff0000ff, 0x00800080, 0xff800080, 0xffff0000, 0xff0000ff}},
    {"equal endpoints decode as three colours",
     GR_FORMAT_DXT1,
     {0xe0, 0x07, 0xe0, 0x07, 0xe4, 0xe4, 0x1b, 0x1b},
     {0xff00ff00, 0xff00ff00, 0xff00ff00, 0x0000ff00, 0xff00ff00, 0xff00ff00, 0xff00ff00, 0x0000ff00, 0x0000ff00,
      0xff00ff00, 0xff00ff00, 0xff00ff00, 0x0000ff00, 0xff00ff00, 0xff00ff00, 0xff00ff00}},
    {"explicit alpha, three-colour block keeps its colour",
     GR_FORMAT_DXT3,
     {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe, 0x1f, 0x00, 0x00, 0xf8, 0xff, 0xff, 0xff, 0xff},
     {0x00800080, 0x11800080, 0x22800080, 0x33800080, 0x44800080, 0x55800080, 0x66800080, 0x77800080, 0x88800080,
      0x99800080, 0xaa800080, 0xbb800080, 0xcc800080, 0xdd800080, 0xee800080, 0xff800080}},
    // alpha0 200 > alpha1 10: 200, 10, 173, 146, 119, 91, 64, 37. Indices 0 to 7 twice.
    {"eight interpolated alphas",
     GR_FORMAT_DXT5,
     {200, 10, 0x88, 0xc6, 0xfa, 0x88, 0xc6, 0xfa, 0x00, 0xf8, 0x00, 0xf8, 0x00, 0x00, 0x00, 0x00},
     {0xc8ff0000, 0x0aff0000, 0xadff0000, 0x92ff0000, 0x77ff0000, 0x5bff0000, 0x40ff0000, 0x25ff0000, 0xc8ff0000,
      0x0aff0000, 0xadff0000, 0x92ff0000, 0x77ff0000, 0x5bff0000, 0x40ff0000, 0x25ff0000}},
    // alpha0 10 <= alpha1 200: 10, 200, 48, 86, 124, 162, 0, 255.
    {"six interpolated alphas",
     GR_FORMAT_DXT5,
     {10, 200, 0x88, 0xc6, 0xfa, 0x88, 0xc6, 0xfa, 0x1f, 0x00, 0x1f, 0x00, 0x55, 0x55, 0x55, 0x55},
     {0x0a0000ff, 0xc80000ff, 0x300000ff, 0x560000ff, 0x7c0000ff, 0xa20000ff, 0x000000ff, 0xff0000ff, 0x0a0000ff,
      0xc80000ff, 0x300000ff, 0x560000ff, 0x7c0000ff, 0xa20000ff, 0x000000ff, 0xff0000ff}},
    {"alpha only",
     GR_FORMAT_DXTA,
     {10, 200, 0x88, 0xc6, 0xfa, 0x88, 0xc6, 0xfa},
     {0x0a000000, 0xc8000000, 0x30000000, 0x56000000, 0x7c000000, 0xa2000000, 0x00000000, 0xff000000, 0x0a000000,
      0xc8000000, 0x30000000, 0x56000000, 0x7c000000, 0xa2000000, 0x00000000, 0xff000000}},
};

// Decodes fixed bytes without going through the encoder, so an error the two might share cannot
// cancel out.
TEST(ImgDxtDecode, HandMadeBlocksGiveHandComputedTexels) {
    for (const DecodeCase& c : s_decodeCases) {
        SCOPED_TRACE(c.name);
        unsigned alphaEnc, alphaMode;
        ASSERT_TRUE(ImgDxtGetFormatCoding(c.format, &alphaEnc, &alphaMode));
        uint32_t texels[16];
        ImgDxtDecodeBlock(texels, c.bytes, alphaEnc, alphaMode);
        for (unsigned i = 0; i < 16; ++i)
            EXPECT_EQ(texels[i], c.texels[i]) << "texel " << i;
    }
}

TEST(ImgDxtDecode, PremultipliedAndLightModesUndoTheirScaling) {
    // Colour (128, 0, 128) under alpha 0x88 (136): premultiplied decoding divides by
    // the alpha, light decoding multiplies and becomes opaque.
    const uint8_t block[16] = {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88,
                               0x1f, 0x00, 0x00, 0xf8, 0xaa, 0xaa, 0xaa, 0xaa};
    uint32_t texels[16];
    ImgDxtDecodeBlock(texels, block, IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_MODE_PREMULTIPLIED);
    EXPECT_EQ(texels[5], Argb(136, 240, 0, 240)); // min(255, (128 x 255 + 68) / 136) = 240
    ImgDxtDecodeBlock(texels, block, IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_MODE_LIGHT);
    EXPECT_EQ(texels[5], Argb(255, 68, 0, 68)); // (128 x 136 + 128) / 255 = 68
}

TEST(ImgDxtDecode, KindZeroIsReportedAndReadsOnlyAColourBlock) {
    const uint8_t block[8] = {0x1f, 0x00, 0x00, 0xf8, 0xe4, 0xe4, 0x1b, 0x1b};
    uint32_t expected[16];
    // The reference is the same block decoded as DXT1; the unsupported kind has to report itself
    // and then give exactly these texels.
    ImgDxtDecodeBlock(expected, block, IMG_DXT_ALPHA_1BIT, IMG_DXT_MODE_STRAIGHT);
    AssertCapture capture;
    uint32_t texels[16];
    // An 8-byte block: reading an alpha block first would run past it (ASan).
    ImgDxtDecodeBlock(texels, block, IMG_DXT_ALPHA_NONE, IMG_DXT_MODE_STRAIGHT);
    EXPECT_TRUE(capture.Saw("No valid case for switch variable 'alphaEnc'"));
    EXPECT_EQ(std::memcmp(texels, expected, sizeof(texels)), 0);
}

TEST(ImgDxtEncode, WordCountsFollowBlockKindAndMode) {
    struct Case {
        unsigned alphaEnc, alphaMode, words;
    } const cases[] = {
        {IMG_DXT_ALPHA_1BIT, IMG_DXT_MODE_STRAIGHT, 2},     {IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_MODE_PREMULTIPLIED, 4},
        {IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_MODE_STRAIGHT, 4}, {IMG_DXT_ALPHA_INTERP, IMG_DXT_MODE_PREMULTIPLIED, 4},
        {IMG_DXT_ALPHA_INTERP, IMG_DXT_MODE_STRAIGHT, 4},   {IMG_DXT_ALPHA_INTERP, IMG_DXT_MODE_ALPHA_ONLY, 2},
        {IMG_DXT_ALPHA_INTERP, IMG_DXT_MODE_LIGHT, 4},      {IMG_DXT_ALPHA_NONE, IMG_DXT_MODE_PREMULTIPLIED, 2},
    };
    for (const Case& c : cases) {
        uint32_t texels[16];
        // The product wraps modulo 2^32, which is well defined for unsigned, and gives varied
        // colours and alphas: for i = 1 it is 0x00804020, a clear texel.
        for (unsigned i = 0; i < 16; ++i)
            texels[i] = 0x80402010u * (i + 1);
        // One word more than the largest block, so the guard word still lies inside the array when
        // a block fills its maximum.
        uint32_t out[IMG_DXT_MAX_BLOCK_WORDS + 1];
        // Must be set before encoding: it sits just behind the expected block and shows a write
        // that runs one word too far, even when the reported count is right.
        out[c.words] = 0xdeadbeef;
        unsigned count = 99;
        ImgDxtEncodeBlock(out, &count, texels, c.alphaEnc, c.alphaMode);
        EXPECT_EQ(count, c.words) << "kind " << c.alphaEnc << " mode " << c.alphaMode;
        EXPECT_EQ(out[c.words], 0xdeadbeefu) << "wrote past its count";
    }
    // The format table says the same: 2 words for DXT1 and DXTA, 4 for the others.
    for (unsigned format = GR_FORMAT_DXT1; format <= GR_FORMAT_DXTN; ++format) {
        uint32_t texels[16];
        Fill(texels, 0x80808080);
        Encoded e = Encode(texels, format);
        EXPECT_EQ(e.count, format == GR_FORMAT_DXT1 || format == GR_FORMAT_DXTA ? 2u : 4u) << "format " << format;
    }
}

TEST(ImgDxtEncode, LightDataBlendedIntoDxt1IsPremultipliedAndOpaque) {
    uint32_t texels[16];
    // White at alpha 128 premultiplies to 255 x 128 / 255 = 128 in every channel, the grey
    // expected after decoding.
    Fill(texels, Argb(128, 255, 255, 255));
    uint32_t out[IMG_DXT_MAX_BLOCK_WORDS];
    unsigned count;
    ImgDxtEncodeBlock(out, &count, texels, IMG_DXT_ALPHA_NONE, IMG_DXT_MODE_PREMULTIPLIED);
    ASSERT_EQ(count, 2u);
    // The four-colour order matters because in a three-colour block index 3 would turn a texel
    // clear, and this mode has to stay opaque.
    EXPECT_GT(out[0] & 0xffff, out[0] >> 16) << "four-colour block";
    uint32_t decoded[16];
    ImgDxtDecodeBlock(decoded, out, IMG_DXT_ALPHA_1BIT, IMG_DXT_MODE_STRAIGHT);
    for (uint32_t t : decoded) {
        EXPECT_EQ(A(t), 255u);
        // Green has 6 bits, so its levels lie about 4 apart and the nearest is within 2.
        EXPECT_NEAR((int)G(t), 128, 2);
    }
}

TEST(ImgDxtEncode, SolidAlphaBlockAndItsReport) {
    uint32_t block[2];
    ImgDxtSolidAlphaBlock(block, 77);
    // Both endpoints hold the value and all indices are 0, so each texel reads alpha0 directly.
    EXPECT_EQ(block[0], 77u | (77u << 8));
    EXPECT_EQ(block[1], 0u);
    AssertCapture capture;
    // Unclamped, 300 is 0x12c: its low byte would read as 44 and its top bit would spill into the
    // second endpoint.
    ImgDxtSolidAlphaBlock(block, 300);
    EXPECT_TRUE(capture.Saw("alpha <= 0xff"));
    uint32_t texels[16] = {};
    ImgDxtDecodeAlpha(texels, block);
    EXPECT_EQ(A(texels[0]), 255u) << "an alpha above 255 is held at 255";
}

// ---- promises over many blocks --------------------------------------------------

// Texel sources that reach the encoder's corners: uniform noise, few colours, two-tone
// ramps, and alphas that mix 0, 255 and values near the DXT1 threshold.
void RandomBlock(std::mt19937& rng, uint32_t* texels) {
    // Takes raw engine output with a modulus instead of a standard distribution. The engine's
    // sequence is fixed by the standard and a distribution's is not, so a seed gives the same
    // blocks with any library. An extra draw here would change all the blocks after it.
    unsigned shape = rng() % 5;
    // These two are the colours of the two-tone and ramp shapes. The top byte of c1 also picks the
    // alpha kind further down.
    uint32_t c0 = rng(), c1 = rng();
    for (unsigned i = 0; i < 16; ++i) {
        uint32_t v = rng();
        switch (shape) {
            case 0:
                texels[i] = v;
                break;
            case 1:
                texels[i] = (v & 1) ? c0 : c1;
                break;
            case 2: {
                // 15 x 17 = 255, so the ramp starts exactly at c0's colour and ends exactly at
                // c1's, with the alpha rising alongside from 0 to 255.
                unsigned t = i * 17;
                texels[i] = Argb(t, (R(c0) * (255 - t) + R(c1) * t) / 255, (G(c0) * (255 - t) + G(c1) * t) / 255,
                                 (B(c0) * (255 - t) + B(c1) * t) / 255);
                break;
            }
            case 3:
                // Changes only the low four bits of each channel, which gives a nearly flat block
                // with little spread for the encoder to fit.
                texels[i] = (c0 & 0x00ffffff) ^ (v & 0x000f0f0f);
                break;
            default:
                texels[i] = v & 0x00ffffff;
                break;
        }
        // Chosen once per block and independent of the shape, so colour shapes and alpha patterns
        // combine. Kinds 4 and 5 fall through the chain below and keep the alpha of the shape.
        unsigned alphaKind = (c1 >> 24) % 6;
        unsigned a = A(texels[i]);
        if (alphaKind == 0)
            a = 255;
        else if (alphaKind == 1)
            a = (v >> 7) & 1 ? 255 : 0;
        else if (alphaKind == 2)
            a = 124 + (v >> 9) % 8; // around the DXT1 threshold
        else if (alphaKind == 3)
            a = (v >> 7) % 3 == 0 ? 0 : ((v >> 7) % 3 == 1 ? 255 : a);
        // Replaces the alpha only; the colour of the shape is kept even under an alpha of 0.
        texels[i] = (texels[i] & 0x00ffffff) | (a << 24);
    }
}

// Checks every promise for one block; returns false after the first broken one.
bool CheckBlock(const uint32_t* source, unsigned format) {
    // The expectations record a failure but do not leave the function, which is why the conditions
    // are repeated below to return false.
    Encoded e = Encode(source, format);
    uint32_t decoded[16];
    Decode(decoded, e, format);
    if (format == GR_FORMAT_DXT1) {
        for (unsigned i = 0; i < 16; ++i) {
            // 127 must come out clear and 128 opaque; DXT1 has nothing in between.
            bool clear = A(source[i]) < 128;
            EXPECT_EQ(A(decoded[i]), clear ? 0u : 255u) << "texel " << i << " source " << std::hex << source[i];
            if (A(decoded[i]) != (clear ? 0u : 255u))
                return false;
        }
    } else if (format == GR_FORMAT_DXT3) {
        for (unsigned i = 0; i < 16; ++i) {
            // Explicit alpha has 4 bits, so its levels lie 17 apart and the nearest one is at most
            // 8 away.
            EXPECT_NEAR((int)A(decoded[i]), (int)A(source[i]), 8) << "texel " << i;
            if (std::abs((int)A(decoded[i]) - (int)A(source[i])) > 8)
                return false;
        }
    } else {
        // The smallest and largest alpha of the block, which must survive exactly along with 0 and
        // 255. For alphas 0, 90, 200 and 255 the first and last are checked; 90 and 200 may move
        // to a nearby interpolated value.
        unsigned lo = 255, hi = 0;
        for (unsigned i = 0; i < 16; ++i) {
            lo = std::min(lo, A(source[i]));
            hi = std::max(hi, A(source[i]));
        }
        for (unsigned i = 0; i < 16; ++i) {
            unsigned a = A(source[i]);
            if (a == 0 || a == 255 || a == lo || a == hi) {
                EXPECT_EQ(A(decoded[i]), a) << "texel " << i << " of format " << format;
                if (A(decoded[i]) != a)
                    return false;
            }
        }
    }
    return true;
}

class ImgDxtRandomBlocks : public ::testing::TestWithParam<unsigned> {};

TEST_P(ImgDxtRandomBlocks, AlphaAndTransparencyPromisesHold) {
    unsigned format = GetParam();
    AssertCapture capture; // a broken endpoint order is recorded, not fatal
    // A fixed seed for the format, so a failing block turns up again at the same place in the next
    // run.
    std::mt19937 rng(format * 7919);
    // 4 formats x 262,144 blocks: over a million in all.
    for (unsigned n = 0; n < 262144; ++n) {
        uint32_t texels[16];
        RandomBlock(rng, texels);
        // The check has already recorded the failure, so stopping here only keeps one fault from
        // flooding the log.
        if (!CheckBlock(texels, format))
            break;
    }
    // The streamed part runs only when the expectation fails, that is, when there is at least one
    // report, so index 0 exists.
    EXPECT_TRUE(capture.Reports().empty()) << capture.Reports()[0].expression;
}

INSTANTIATE_TEST_SUITE_P(Formats, ImgDxtRandomBlocks,
                         ::testing::Values(GR_FORMAT_DXT1, GR_FORMAT_DXT3, GR_FORMAT_DXT4, GR_FORMAT_DXT5),
                         [](const ::testing::TestParamInfo<unsigned>& info) { return std::to_string(info.param); });

class ImgDxtCorpusBlocks : public ::testing::TestWithParam<unsigned> {};

TEST_P(ImgDxtCorpusBlocks, AlphaAndTransparencyPromisesHold) {
    const ImgCorpusImage& image = s_imgCorpus[GetParam()];
    SCOPED_TRACE(image.name);
    std::vector<uint32_t> pixels = ImgCorpusMake(image);
    AssertCapture capture;
    // Images are square and cut into whole 4 x 4 blocks; a remainder of size / 4 would not be
    // visited.
    unsigned blocks = image.size / 4;
    // Each block in one of the formats, in turn, so the whole corpus runs through
    // every promise without four full passes.
    static const unsigned formats[] = {GR_FORMAT_DXT1, GR_FORMAT_DXT3, GR_FORMAT_DXT4, GR_FORMAT_DXT5};
    for (unsigned by = 0; by < blocks; ++by) {
        for (unsigned bx = 0; bx < blocks; ++bx) {
            uint32_t texels[16];
            ImgCorpusGetBlock(pixels.data(), image.size, bx, by, texels);
            // Neighbours along a row or a column get different formats, and four blocks in a line
            // meet all four. A broken promise ends this image, as CheckBlock has already recorded
            // it.
            if (!CheckBlock(texels, formats[(bx + by) % 4]))
                return;
        }
    }
    EXPECT_TRUE(capture.Reports().empty()) << capture.Reports()[0].expression;
}

// GoogleTest accepts only letters, digits and underscores in a parameter name, so the dashes of
// the corpus names have to go.
std::string CorpusName(unsigned image) {
    std::string name = s_imgCorpus[image].name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Images, ImgDxtCorpusBlocks, ::testing::Range(0u, IMG_CORPUS_IMAGES),
                         [](const ::testing::TestParamInfo<unsigned>& info) { return CorpusName(info.param); });

// ---- colour space and solid blocks ----------------------------------------------

TEST(ImgDxtColorSpace, EveryColourComesBackWithinOne) {
    // Keeps the largest error and its colour, and judges once at the end; an expectation for each
    // of the 16.7 million colours would be slow and could bury the worst case.
    unsigned worst = 0;
    uint32_t worstColor = 0;
    for (uint32_t c = 0; c < (1u << 24); ++c) {
        uint32_t back = ImgDxtYuvToRgb(ImgDxtRgbToYuv(R(c), G(c), B(c)));
        // The channels are compared as signed values, as an unsigned difference would wrap when a
        // channel comes back lower.
        unsigned d =
            std::max({(unsigned)std::abs((int)R(back) - (int)R(c)), (unsigned)std::abs((int)G(back) - (int)G(c)),
                      (unsigned)std::abs((int)B(back) - (int)B(c))});
        if (d > worst) {
            worst = d;
            worstColor = c;
        }
    }
    EXPECT_LE(worst, 1u) << "colour " << std::hex << worstColor;
}

TEST(ImgDxtColorSpace, LineFitFallsBackOnFlatOrSteepData) {
    const uint32_t main[4] = {10, 20, 30, 40};
    const uint32_t other[4] = {5, 7, 9, 11};
    double slope, intercept;
    EXPECT_TRUE(ImgDxtFitLine(main, other, 4, &slope, &intercept));
    // The second series rises by 2 for every 10 of the first, a slope of 0.2; at 10 it is 5, so
    // the intercept is 5 - 2 = 3.
    EXPECT_DOUBLE_EQ(slope, 0.2);
    EXPECT_DOUBLE_EQ(intercept, 3.0);
    const uint32_t flat[4] = {10, 10, 10, 10};
    // With no spread in the first series a slope cannot be computed. The fallback is a level line
    // through the mean of the other, (5 + 7 + 9 + 11) / 4 = 8.
    EXPECT_FALSE(ImgDxtFitLine(flat, other, 4, &slope, &intercept));
    EXPECT_EQ(slope, 0.0);
    EXPECT_DOUBLE_EQ(intercept, 8.0);
    const uint32_t steep[4] = {0, 0, 1, 1};
    const uint32_t tall[4] = {0, 0, 1000, 1000};
    // An exact line exists here, but its slope of 1000 is refused as too steep. The intercept
    // falls back to the mean again, 500.
    EXPECT_FALSE(ImgDxtFitLine(steep, tall, 4, &slope, &intercept));
    EXPECT_DOUBLE_EQ(intercept, 500.0);
}

unsigned Widen(unsigned level, bool six) {
    return six ? EQ_UP(8, 6, level) : EQ_UP(8, 5, level);
}

// The widened levels just below and above x (equal when x is a level).
void Bracket(unsigned x, bool six, unsigned* below, unsigned* above) {
    // Needs x within 0 to 255. The top level widens to 255, so whenever x is not itself a level
    // there is a next one to read. For x = 10 with 5 bits the levels 0, 8, 16 give 8 and 16.
    unsigned top = six ? 63 : 31;
    unsigned level = 0;
    while (level < top && Widen(level + 1, six) <= x)
        ++level;
    *below = Widen(level, six);
    *above = *below == x ? x : Widen(level + 1, six);
}

TEST(ImgDxtSolid, ColourBlocksShowOneColourBetweenNeighbouringLevels) {
    std::vector<unsigned> values;
    // Samples the range, since these values are combined over three channels and two modes; a step
    // of 1 would mean 16.7 million blocks per mode.
    for (unsigned v = 0; v < 256; v += 5)
        values.push_back(v);
    values.push_back(254);
    values.push_back(255);
    for (bool threeColors : {false, true}) {
        for (unsigned r : values) {
            for (unsigned g : values) {
                for (unsigned b : values) {
                    uint32_t color = Argb(r & 1 ? 0 : 200, r, g, b); // alpha is ignored
                    uint32_t block[2];
                    ImgDxtSolidColorBlock(block, color, threeColors);
                    uint32_t texels[16];
                    ImgDxtDecodeBlock(texels, block, IMG_DXT_ALPHA_1BIT, IMG_DXT_MODE_STRAIGHT);
                    // Texel 0 has to be opaque, and the loop below compares whole words with it,
                    // so a transparent index or a second colour anywhere in the block fails.
                    bool ok = A(texels[0]) == 255;
                    for (unsigned i = 1; i < 16; ++i)
                        ok = ok && texels[i] == texels[0];
                    unsigned channel[3] = {R(texels[0]), G(texels[0]), B(texels[0])};
                    unsigned wanted[3] = {r, g, b};
                    for (unsigned ch = 0; ch < 3; ++ch) {
                        unsigned below, above;
                        // The decoded channel need not be the nearest value, but it may not leave
                        // the gap between the two levels around the wanted one. A channel that is
                        // itself a level has a gap of zero and must be exact.
                        Bracket(wanted[ch], ch == 1, &below, &above);
                        ok = ok && channel[ch] >= below && channel[ch] <= above;
                    }
                    // Reports through ADD_FAILURE and only on error, then returns, so the nested
                    // loops add at most one message.
                    if (!ok) {
                        ADD_FAILURE() << "colour " << r << ", " << g << ", " << b << " three " << threeColors
                                      << " decodes to " << std::hex << texels[0];
                        return;
                    }
                }
            }
        }
    }
}

TEST(ImgDxtSolid, Exact565ColoursComeBackExactly) {
    for (bool threeColors : {false, true}) {
        for (uint32_t p = 0; p < 65536; ++p) {
            // Widens all 65536 values of the 5-6-5 layout to 8 bits, so each colour can be stored
            // without loss and any difference comes from the choice of endpoints or indices.
            uint32_t color = Argb(255, EQ_UP(8, 5, p >> 11), EQ_UP(8, 6, (p >> 5) & 63), EQ_UP(8, 5, p & 31));
            uint32_t block[2];
            ImgDxtSolidColorBlock(block, color, threeColors);
            uint32_t texels[16];
            ImgDxtDecodeBlock(texels, block, IMG_DXT_ALPHA_1BIT, IMG_DXT_MODE_STRAIGHT);
            for (unsigned i = 0; i < 16; ++i) {
                // Compares the whole word, so the alpha of 255 is checked too, in the three-colour
                // mode as well.
                if (texels[i] != color) {
                    ADD_FAILURE() << "565 value " << std::hex << p << " three " << threeColors << " texel " << i
                                  << " decodes to " << texels[i];
                    return;
                }
            }
        }
    }
}

// ---- the same bytes everywhere --------------------------------------------------

// FNV-1a over the words of every block.
uint64_t EncodeImage(const std::vector<uint32_t>& pixels, unsigned size, unsigned format) {
    unsigned alphaEnc, alphaMode;
    ImgDxtGetFormatCoding(format, &alphaEnc, &alphaMode);
    uint64_t hash = 14695981039346656037ull;
    for (unsigned by = 0; by < size / 4; ++by) {
        for (unsigned bx = 0; bx < size / 4; ++bx) {
            uint32_t texels[16];
            ImgCorpusGetBlock(pixels.data(), size, bx, by, texels);
            // Left uninitialised on purpose of the count: only the words the encoder reports are
            // hashed, so a 2-word block adds 8 bytes and a 4-word block 16.
            uint32_t out[IMG_DXT_MAX_BLOCK_WORDS];
            unsigned count;
            ImgDxtEncodeBlock(out, &count, texels, alphaEnc, alphaMode);
            for (unsigned w = 0; w < count; ++w) {
                // Takes the bytes from the low end by shifting, so the sum depends on the word
                // values and not on the byte order of the machine.
                for (unsigned k = 0; k < 4; ++k) {
                    hash ^= (out[w] >> (8 * k)) & 0xff;
                    hash *= 1099511628211ull;
                }
            }
        }
    }
    return hash;
}

struct ChecksumCase {
    // Index into s_imgCorpus. Reordering the corpus would pair a recorded sum with another image.
    unsigned image;
    unsigned format;
    uint64_t checksum;
};

// Recorded from this encoder; a change of compiler, flags or arithmetic that moves
// any endpoint shows up here (the benchmark prints the same sums from the -O2 build).
const ChecksumCase s_checksums[] = {
    {0, GR_FORMAT_DXT5, 0x30465f6433b2e033ull}, {1, GR_FORMAT_DXT1, 0xc813f070d212f1dcull},
    {2, GR_FORMAT_DXT1, 0x59219b7c21c64afaull}, {3, GR_FORMAT_DXT5, 0x2ff16b0aeae367c9ull},
    {4, GR_FORMAT_DXT1, 0xdc6339ab6cd0e817ull}, {5, GR_FORMAT_DXT3, 0x96a03bdc0fbf2a83ull},
    {6, GR_FORMAT_DXT1, 0xfc347cdd2ff3121aull}, {7, GR_FORMAT_DXT5, 0xa7a6940353d8ae5cull},
    {8, GR_FORMAT_DXTL, 0xf2f6ae4872da69b7ull},
};

class ImgDxtChecksum : public ::testing::TestWithParam<ChecksumCase> {};

TEST_P(ImgDxtChecksum, TwoRunsAndTwoThreadsWriteTheCommittedBytes) {
    const ChecksumCase& c = GetParam();
    const ImgCorpusImage& image = s_imgCorpus[c.image];
    SCOPED_TRACE(image.name);
    std::vector<uint32_t> pixels = ImgCorpusMake(image);
    uint64_t first = 0, second = 0;
    // Both threads encode the same pixels at once, only read them, and write separate results.
    // State shared inside the encoder could make the two sums differ.
    std::thread a([&] { first = EncodeImage(pixels, image.size, c.format); });
    std::thread b([&] { second = EncodeImage(pixels, image.size, c.format); });
    // Both joins must come before the comparison; they make the results visible here, and
    // destroying a thread that is still joinable would end the program.
    a.join();
    b.join();
    EXPECT_EQ(first, second);
    // Comparing one sum is enough, as the line above ties the other to it. The message prints the
    // new sum in hex, the form the table uses.
    EXPECT_EQ(first, c.checksum) << "0x" << std::hex << first;
}

INSTANTIATE_TEST_SUITE_P(Corpus, ImgDxtChecksum, ::testing::ValuesIn(s_checksums),
                         [](const ::testing::TestParamInfo<ChecksumCase>& info) {
                             // Image and format together keep the names distinct, which GoogleTest
                             // requires, even if an image is later listed with a second format.
                             return CorpusName(info.param.image) + "_" + std::to_string(info.param.format);
                         });

} // namespace

} // namespace ImgDxtTestLocal

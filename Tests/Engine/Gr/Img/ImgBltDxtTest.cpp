// DXT blit routines: decoding against the block codec and each format's texel rule,
// direct decoders against the two-pass result, canaries around partial blocks, the
// encoders against the block encoder applied to gathered texels (and never reading
// outside the rectangle), the preserve flags, the block-to-block conversions as a
// table of hand-made blocks, and the level walk of a block source into a pixel
// destination.
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Gr/Img/ImgBltLocal.h"
#include "Engine/Gr/Img/ImgMipLocal.h"
#include "Tests/Engine/Gr/Img/ImgBltModel.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace ImgBltDxtTestLocal {

namespace {

using namespace imgbltmodel;

const unsigned kBlockFormats[] = {GR_FORMAT_DXT1, GR_FORMAT_DXT2, GR_FORMAT_DXT3, GR_FORMAT_DXT4,
                                  GR_FORMAT_DXT5, GR_FORMAT_DXTA, GR_FORMAT_DXTL, GR_FORMAT_DXTN};

// Random blocks that hit both colour-block kinds and both alpha-block kinds.
std::vector<uint8_t> RandomBlocks(std::mt19937& rng, unsigned format, unsigned count) {
    std::vector<uint8_t> bytes(BlockBytes(format) * count);
    for (uint8_t& b : bytes)
        b = (uint8_t)rng();
    return bytes;
}

// The codec's texel, then the format's rule.
uint32_t ReferenceTexel(unsigned format, const uint8_t* block, unsigned i) {
    unsigned kind, mode;
    ImgDxtGetFormatCoding(format, &kind, &mode);
    uint32_t texels[16];
    ImgDxtDecodeBlock(texels, block, kind, mode);
    const uint32_t t = texels[i];
    if (format == GR_FORMAT_DXTA)
        return (t & 0xff000000) | 0xffffff;
    if (format == GR_FORMAT_DXTN)
        return 0xff000000 | (t >> 24) << 16 | (t & 0xffff);
    return t;
}

// ---- decoding ---------------------------------------------------------------------------

// The palette written channel by channel, as the decoder's rules state it.
void ChannelPalette(uint32_t* palette, uint32_t color0, uint32_t color1, bool fourColors) {
    const unsigned c0[3] = {EQ_UP(8, 5, color0 >> 11), EQ_UP(8, 6, (color0 >> 5) & 63), EQ_UP(8, 5, color0 & 31)};
    const unsigned c1[3] = {EQ_UP(8, 5, color1 >> 11), EQ_UP(8, 6, (color1 >> 5) & 63), EQ_UP(8, 5, color1 & 31)};
    unsigned p[4][3];
    for (unsigned ch = 0; ch < 3; ++ch) {
        p[0][ch] = c0[ch];
        p[1][ch] = c1[ch];
        p[2][ch] = fourColors ? (2 * c0[ch] + c1[ch] + 1) / 3 : (c0[ch] + c1[ch] + 1) / 2;
        p[3][ch] = fourColors ? (c0[ch] + 2 * c1[ch] + 1) / 3 : p[2][ch];
    }
    for (unsigned i = 0; i < 4; ++i) {
        const uint32_t alpha = !fourColors && i == 3 ? 0 : 255;
        palette[i] = alpha << 24 | p[i][0] << 16 | p[i][1] << 8 | p[i][2];
    }
}

void ExpectPalettesEqual(uint32_t color0, uint32_t color1, bool fourColors) {
    uint32_t lanes[4], channels[4];
    ImgBltDxtColorPalette(lanes, color0, color1, fourColors);
    ChannelPalette(channels, color0, color1, fourColors);
    for (unsigned i = 0; i < 4; ++i)
        ASSERT_EQ(lanes[i], channels[i]) << std::hex << "c0 " << color0 << " c1 " << color1 << " four " << fourColors
                                         << " entry " << i;
}

TEST(ImgBltDxtDecode, PackedLanePaletteEqualsTheChannelFormulas) {
    // Every pair of 5-bit values in red and in blue (green varied alongside), and
    // every pair of 6-bit values in green, in both block kinds.
    for (uint32_t a = 0; a < 64; ++a)
        for (uint32_t b = 0; b < 64; ++b)
            for (bool four : {true, false}) {
                if (a < 32 && b < 32) {
                    ExpectPalettesEqual(a << 11 | ((a * 7 + b) & 63) << 5 | b, b << 11 | ((b * 5 + a) & 63) << 5 | a,
                                        four);
                    ExpectPalettesEqual(a << 11 | b, b << 11 | a, four);
                }
                ExpectPalettesEqual(a << 5 | (a & 31) << 11 | (b & 31), b << 5 | (b & 31) << 11 | (a & 31), four);
                ExpectPalettesEqual(a << 5, b << 5, four);
                if (testing::Test::HasFatalFailure())
                    return;
            }
    // Random endpoint pairs, each in the kind its order gives.
    std::mt19937 rng(20261212);
    for (unsigned n = 0; n < 1000000; ++n) {
        const uint32_t c0 = rng() & 0xffff, c1 = rng() & 0xffff;
        ExpectPalettesEqual(c0, c1, c0 > c1);
        if (testing::Test::HasFatalFailure())
            return;
    }
}

TEST(ImgBltDxtDecode, EveryBlockFormatIntoArgbAndStraightIntoPackedFormats) {
    struct Direct {
        unsigned dest, source;
    } const directs[] = {
        {GR_FORMAT_ARGB8888, GR_FORMAT_DXT1}, {GR_FORMAT_ARGB8888, GR_FORMAT_DXT2},
        {GR_FORMAT_ARGB8888, GR_FORMAT_DXT3}, {GR_FORMAT_ARGB8888, GR_FORMAT_DXT4},
        {GR_FORMAT_ARGB8888, GR_FORMAT_DXT5}, {GR_FORMAT_ARGB8888, GR_FORMAT_DXTA},
        {GR_FORMAT_ARGB8888, GR_FORMAT_DXTL}, {GR_FORMAT_ARGB8888, GR_FORMAT_DXTN},
        {GR_FORMAT_RGB565, GR_FORMAT_DXT1},   {GR_FORMAT_L8, GR_FORMAT_DXT1},
        {GR_FORMAT_A8, GR_FORMAT_DXT1},       {GR_FORMAT_ARGB1555, GR_FORMAT_DXT1},
        {GR_FORMAT_ARGB4444, GR_FORMAT_DXT2}, {GR_FORMAT_ARGB4444, GR_FORMAT_DXT3},
        {GR_FORMAT_ARGB4444, GR_FORMAT_DXT4}, {GR_FORMAT_ARGB4444, GR_FORMAT_DXT5},
        {GR_FORMAT_ARGB4444, GR_FORMAT_DXTA}, {GR_FORMAT_RGB565, GR_FORMAT_DXTL},
    };
    std::mt19937 rng(123);
    for (const Direct& c : directs) {
        SCOPED_TRACE(testing::Message() << "destination " << c.dest << " source " << c.source);
        // 10 x 7 pixels: 3 x 2 blocks, the last column and row cut; pitches with room.
        const ImgDims dims{10, 7};
        const unsigned bytes = ImgFmtGetBitsPerPixel(c.dest) / 8, blockBytes = BlockBytes(c.source);
        const size_t sourcePitch = 4 * blockBytes, destPitch = 12 * bytes + 3;
        for (unsigned round = 0; round < 50; ++round) {
            std::vector<uint8_t> source = RandomBlocks(rng, c.source, 8);
            std::vector<uint8_t> dest(destPitch * 9, 0xC3);
            RunRoutine(c.dest, c.source, 0, dest.data(), destPitch, source.data(), sourcePitch, dims);
            for (uint32_t y = 0; y < 9; ++y)
                for (uint32_t x = 0; x < destPitch / bytes; ++x) {
                    uint32_t got = 0;
                    std::memcpy(&got, &dest[y * destPitch + x * bytes], bytes);
                    uint32_t want = 0;
                    std::memset(&want, 0xC3, bytes);
                    if (x < dims.x && y < dims.y) {
                        const uint8_t* block = &source[(y / 4) * sourcePitch + (x / 4) * blockBytes];
                        want = NarrowModel(c.dest, ReferenceTexel(c.source, block, 4 * (y % 4) + x % 4));
                    }
                    ASSERT_EQ(got, want) << "pixel " << x << ", " << y;
                }
        }
    }
}

struct Dxt1 {
    uint16_t c0, c1;
    uint32_t idx;
};

std::vector<uint8_t> Block(const Dxt1& colour, uint64_t alpha = 0, bool withAlpha = false) {
    std::vector<uint8_t> b;
    if (withAlpha) {
        b.resize(8);
        std::memcpy(b.data(), &alpha, 8);
    }
    uint8_t c[8];
    std::memcpy(c, &colour.c0, 2);
    std::memcpy(c + 2, &colour.c1, 2);
    std::memcpy(c + 4, &colour.idx, 4);
    b.insert(b.end(), c, c + 8);
    return b;
}

std::vector<uint32_t> DecodeArgb(unsigned format, const std::vector<uint8_t>& block) {
    std::vector<uint32_t> out(16);
    RunRoutine(GR_FORMAT_ARGB8888, format, 0, out.data(), 16, block.data(), block.size(), {4, 4});
    return out;
}

TEST(ImgBltDxtDecode, HandMadeBlocks) {
    // DXT1 with c0 = c1: three-colour; index 3 transparent with c0's colour.
    std::vector<uint32_t> t = DecodeArgb(GR_FORMAT_DXT1, Block({0xF800, 0xF800, 0xE4}));
    EXPECT_EQ(t[0], 0xFFFF0000u);
    EXPECT_EQ(t[1], 0xFFFF0000u);
    EXPECT_EQ(t[2], 0xFFFF0000u);
    EXPECT_EQ(t[3], 0x00FF0000u);

    // DXT3 with c0 < c1: index 3 is the average colour; alpha from the alpha block.
    t = DecodeArgb(GR_FORMAT_DXT3, Block({0x0000, 0xFFFF, 0xE4}, 0x7, true));
    EXPECT_EQ(t[2], Argb(0, 128, 128, 128));
    EXPECT_EQ(t[3], Argb(0, 128, 128, 128));
    EXPECT_EQ(t[0], Argb(0x77, 0, 0, 0));

    // a0 = 0, a1 = 255: six alphas, index 6 gives 0 and index 7 gives 255.
    const uint64_t sixAlphas = 0xFF00 | (uint64_t)6 << 16 | (uint64_t)7 << 19;
    t = DecodeArgb(GR_FORMAT_DXT5, Block({0xFFFF, 0x0000, 0}, sixAlphas, true));
    EXPECT_EQ(t[0] >> 24, 0u);
    EXPECT_EQ(t[1] >> 24, 255u);
    EXPECT_EQ(t[2] >> 24, 0u); // index 0: a0

    // DXT2: black and white, index 3 of four colours is 85; nibble 8 is alpha 136.
    t = DecodeArgb(GR_FORMAT_DXT2, Block({0xFFFF, 0x0000, 0xFF}, 0x8888, true));
    const uint32_t c = (85 * 255 + 68) / 136;
    EXPECT_EQ(t[0], Argb(136, c, c, c));
    EXPECT_EQ(t[4], Argb(0, 255, 255, 255)); // alpha 0 keeps the stored colour

    // DXTL: colour 255 with intensity 128 (a0 = 128 everywhere) is 128, alpha 255.
    t = DecodeArgb(GR_FORMAT_DXTL, Block({0xFFFF, 0xFFFF, 0}, 0x8080, true));
    EXPECT_EQ(t[5], Argb(255, 128, 128, 128));

    // DXTA reads white; DXTN takes red from its alpha and is opaque.
    t = DecodeArgb(GR_FORMAT_DXTA, std::vector<uint8_t>{0x40, 0x40, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(t[9], Argb(0x40, 255, 255, 255));
    t = DecodeArgb(GR_FORMAT_DXTN, Block({0x001F, 0x001F, 0}, 0xC8C8, true));
    EXPECT_EQ(t[9], Argb(255, 200, 0, 255));
}

// ---- encoding ---------------------------------------------------------------------------

// The block encoder over texels gathered by clamping into the rectangle.
std::vector<uint8_t> ReferenceEncode(unsigned format, const std::vector<uint32_t>& argb, uint32_t width, ImgDims dims) {
    unsigned kind, mode;
    ImgDxtGetFormatCoding(format, &kind, &mode);
    std::vector<uint8_t> out;
    for (uint32_t by = 0; by < dims.y; by += 4)
        for (uint32_t bx = 0; bx < dims.x; bx += 4) {
            uint32_t texels[16], words[4];
            unsigned count = 0;
            // Inside rows repeat their last pixel; rows below take the row above's last texel.
            const uint32_t lastRow = std::min(by + 3, dims.y - 1), lastColumn = std::min(bx + 3, dims.x - 1);
            for (uint32_t r = 0; r < 4; ++r)
                for (uint32_t k = 0; k < 4; ++k) {
                    const bool below = by + r > lastRow;
                    const uint32_t y = below ? lastRow : by + r, x = below ? lastColumn : std::min(bx + k, lastColumn);
                    uint32_t v = argb[y * width + x];
                    if (format == GR_FORMAT_DXTN)
                        v = ((v >> 16) & 255) << 24 | 128u << 16 | (v & 0xffff);
                    texels[4 * r + k] = v;
                }
            ImgDxtEncodeBlock(words, &count, texels, kind, mode);
            const uint8_t* p = (const uint8_t*)words;
            out.insert(out.end(), p, p + 4 * count);
        }
    return out;
}

TEST(ImgBltDxtEncode, EveryEncoderIsTheBlockEncoderOverGatheredTexels) {
    std::mt19937 rng(7);
    for (ImgDims dims : {ImgDims{8, 8}, ImgDims{6, 5}, ImgDims{1, 3}}) {
        const uint32_t width = dims.x + 2; // the source pitch has room
        std::vector<uint32_t> argb(width * dims.y);
        for (uint32_t& v : argb)
            v = rng() | ((rng() & 3) == 0 ? 0xff000000 : 0);
        for (unsigned f : kBlockFormats) {
            SCOPED_TRACE(testing::Message() << "format " << f << " " << dims.x << " x " << dims.y);
            const uint32_t blocks = (dims.x + 3) / 4, rows = (dims.y + 3) / 4;
            const size_t pitch = blocks * BlockBytes(f);
            std::vector<uint8_t> dest(pitch * rows, 0xAB);
            RunRoutine(f, GR_FORMAT_ARGB8888, 0, dest.data(), pitch, argb.data(), width * 4, dims);
            EXPECT_EQ(dest, ReferenceEncode(f, argb, width, dims));
        }
    }
}

TEST(ImgBltDxtEncode, ANarrowRectangleRepeatsItsLastPixelAndReadsNothingElse) {
    // The source is exactly 2 x 1 pixels on the heap: a read past it is an ASan error.
    std::vector<uint32_t> source = {0xFF102030, 0x80405060};
    std::vector<uint8_t> dest(16);
    RunRoutine(GR_FORMAT_DXT5, GR_FORMAT_ARGB8888, 0, dest.data(), 16, source.data(), 8, {2, 1});
    uint32_t texels[16], words[4];
    unsigned count = 0;
    for (unsigned i = 0; i < 16; ++i)
        texels[i] = i == 0 ? source[0] : source[1];
    ImgDxtEncodeBlock(words, &count, texels, IMG_DXT_ALPHA_INTERP, IMG_DXT_MODE_STRAIGHT);
    EXPECT_EQ(std::memcmp(dest.data(), words, 16), 0);
}

TEST(ImgBltDxtEncode, NormalsAndNarrowSources) {
    // (A, R, G, B) = (0, 200, 100, 50) into DXTN and back: red 200, alpha 255.
    std::vector<uint32_t> pixels(16, Argb(0, 200, 100, 50));
    std::vector<uint8_t> block(16);
    RunRoutine(GR_FORMAT_DXTN, GR_FORMAT_ARGB8888, 0, block.data(), 16, pixels.data(), 16, {4, 4});
    std::vector<uint32_t> back = DecodeArgb(GR_FORMAT_DXTN, block);
    EXPECT_EQ(back[0] >> 24, 255u);
    EXPECT_EQ((back[0] >> 16) & 255, 200u);

    // DXT5 from ARGB 4444 is DXT5 from the widened image.
    std::mt19937 rng(9);
    std::vector<uint16_t> narrow(8 * 8);
    std::vector<uint32_t> wide(8 * 8);
    for (size_t i = 0; i < narrow.size(); ++i) {
        narrow[i] = (uint16_t)rng();
        wide[i] = WidenModel(GR_FORMAT_ARGB4444, narrow[i]);
    }
    std::vector<uint8_t> a(64), b(64);
    RunRoutine(GR_FORMAT_DXT5, GR_FORMAT_ARGB4444, 0, a.data(), 32, narrow.data(), 16, {8, 8});
    RunRoutine(GR_FORMAT_DXT5, GR_FORMAT_ARGB8888, 0, b.data(), 32, wide.data(), 32, {8, 8});
    EXPECT_EQ(a, b);
}

TEST(ImgBltDxtEncode, PreserveFlags) {
    std::mt19937 rng(10);
    std::vector<uint32_t> argb(8 * 4);
    for (uint32_t& v : argb)
        v = rng();
    // DXT3 and DXT5 keep every destination colour block.
    for (unsigned f : {GR_FORMAT_DXT3, GR_FORMAT_DXT5}) {
        std::vector<uint8_t> dest = RandomBlocks(rng, f, 2), before = dest;
        RunRoutine(f, GR_FORMAT_ARGB8888, GR_BLT_PRESERVE_DEST_RGB, dest.data(), 32, argb.data(), 32, {8, 4});
        std::vector<uint8_t> whole(32);
        RunRoutine(f, GR_FORMAT_ARGB8888, 0, whole.data(), 32, argb.data(), 32, {8, 4});
        for (size_t i = 0; i < 32; ++i)
            EXPECT_EQ(dest[i], i % 16 < 8 ? whole[i] : before[i]) << f << " byte " << i;
    }
    // DXT1 keeping alpha over a wholly transparent block stays wholly transparent.
    std::vector<uint8_t> clear = Block({0x1234, 0x5678, 0xFFFFFFFF});
    std::vector<uint32_t> opaque(16, 0xFF00FF00);
    RunRoutine(GR_FORMAT_DXT1, GR_FORMAT_ARGB8888, GR_BLT_PRESERVE_DEST_ALPHA, clear.data(), 8, opaque.data(), 16,
               {4, 4});
    for (uint32_t texel : DecodeArgb(GR_FORMAT_DXT1, clear))
        EXPECT_EQ(texel >> 24, 0u);
    // DXT1 keeping colour: the destination's colour where the source is opaque, and the
    // source's transparency.
    std::vector<uint8_t> red = Block({0xF800, 0xF800, 0}); // three-colour, index 0: opaque red
    std::vector<uint32_t> halves(16);
    for (unsigned i = 0; i < 16; ++i)
        halves[i] = i < 8 ? 0xFF0000FF : 0x000000FF;
    RunRoutine(GR_FORMAT_DXT1, GR_FORMAT_ARGB8888, GR_BLT_PRESERVE_DEST_RGB, red.data(), 8, halves.data(), 16, {4, 4});
    std::vector<uint32_t> merged = DecodeArgb(GR_FORMAT_DXT1, red);
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_EQ(merged[i] >> 24 ? merged[i] : 0u, i < 8 ? 0xFFFF0000u : 0u) << i;
}

// ---- transcoding --------------------------------------------------------------------------

std::vector<uint8_t> Transcode(unsigned dest, unsigned source, uint32_t flags, const std::vector<uint8_t>& block,
                               std::vector<uint8_t> into = {}) {
    if (into.empty())
        into.assign(BlockBytes(dest), 0xEE);
    RunRoutine(dest, source, flags, into.data(), into.size(), block.data(), block.size(), {4, 4});
    return into;
}

TEST(ImgBltDxtTranscode, HandMadeBlocks) {
    const std::vector<uint8_t> fourColour = Block({0xF800, 0x001F, 0x1B1B1B1B});
    const std::vector<uint8_t> equalEnds = Block({0x1234, 0x1234, 0xC0C0C003}); // index 3 at texels 0, 7, 11 and 15
    // DXT1 four-colour: opaque alpha words and the colour block copied.
    EXPECT_EQ(Transcode(GR_FORMAT_DXT3, GR_FORMAT_DXT1, 0, fourColour),
              Words({0xFFFFFFFF, 0xFFFFFFFF, 0x001FF800, 0x1B1B1B1B}));
    EXPECT_EQ(Transcode(GR_FORMAT_DXT5, GR_FORMAT_DXT1, 0, fourColour),
              Words({0xFFFFFFFF, 0xFFFFFFFF, 0x001FF800, 0x1B1B1B1B}));
    // DXT1 with c0 = c1 into DXT3: nibble 0 exactly at the index-3 texels.
    std::vector<uint8_t> dxt3 = Transcode(GR_FORMAT_DXT3, GR_FORMAT_DXT1, 0, equalEnds);
    uint64_t nibbles;
    std::memcpy(&nibbles, dxt3.data(), 8);
    for (unsigned i = 0; i < 16; ++i) {
        const bool transparent = i == 0 || i == 7 || i == 11 || i == 15;
        EXPECT_EQ((nibbles >> (4 * i)) & 15, transparent ? 0u : 15u) << i;
    }
    // ... and into DXT5 the same transparency through an alpha block.
    std::vector<uint32_t> dxt5 = DecodeArgb(GR_FORMAT_DXT5, Transcode(GR_FORMAT_DXT5, GR_FORMAT_DXT1, 0, equalEnds));
    std::vector<uint32_t> dxt1 = DecodeArgb(GR_FORMAT_DXT1, equalEnds);
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_EQ(dxt5[i] >> 24, dxt1[i] >> 24) << i;

    // DXT3 into DXT1: all opaque copies the colour block when DXT1 reads it alike (a
    // three-colour one without index 3 included); index 3 of a three-colour block is
    // opaque black in DXT3 but transparent in DXT1, so such a block is re-encoded and
    // every texel stays opaque.
    const std::vector<uint8_t> threeNoIndex3 = Block({0x0010, 0x8000, 0xAAAA5555}, ~(uint64_t)0, true);
    EXPECT_EQ(Transcode(GR_FORMAT_DXT1, GR_FORMAT_DXT3, 0, threeNoIndex3), Words({0x80000010, 0xAAAA5555}));
    const std::vector<uint8_t> threeColour = Block({0x0010, 0x8000, 0xFFFF0000}, ~(uint64_t)0, true);
    const std::vector<uint8_t> copiedDxtl = Block({0x0010, 0x8000, 0xFFFF0000}, 0xFF, true);
    for (unsigned format : {GR_FORMAT_DXT3, GR_FORMAT_DXTL}) {
        const std::vector<uint8_t>& block = format == GR_FORMAT_DXT3 ? threeColour : copiedDxtl;
        const std::vector<uint32_t> wanted = DecodeArgb(format, block);
        const std::vector<uint32_t> got = DecodeArgb(GR_FORMAT_DXT1, Transcode(GR_FORMAT_DXT1, format, 0, block));
        for (unsigned i = 0; i < 16; ++i) {
            EXPECT_EQ(got[i] >> 24, 255u) << "format " << format << " texel " << i;
            for (unsigned shift : {0u, 8u, 16u}) // within the re-encoding's 565 precision
                EXPECT_NEAR((double)(got[i] >> shift & 255), (double)(wanted[i] >> shift & 255), 8.0)
                    << "format " << format << " texel " << i;
        }
    }
    // All transparent: (c0, c0, every index 3).
    EXPECT_EQ(Transcode(GR_FORMAT_DXT1, GR_FORMAT_DXT3, 0, Block({0x4321, 0x1234, 0}, 0, true)),
              Words({0x43214321, 0xFFFFFFFF}));
    // Mixed: the same bytes as decoding to ARGB 8888 and encoding as DXT1.
    std::mt19937 rng(3);
    for (unsigned round = 0; round < 50; ++round) {
        std::vector<uint8_t> block = RandomBlocks(rng, GR_FORMAT_DXT3, 1);
        std::vector<uint32_t> argb = DecodeArgb(GR_FORMAT_DXT3, block);
        std::vector<uint8_t> twoPass(8);
        RunRoutine(GR_FORMAT_DXT1, GR_FORMAT_ARGB8888, 0, twoPass.data(), 8, argb.data(), 16, {4, 4});
        EXPECT_EQ(Transcode(GR_FORMAT_DXT1, GR_FORMAT_DXT3, 0, block), twoPass);
    }

    // DXT5 into DXT3: alphas 136, 8 and 9 become nibbles 8, 0 and 1 (eight-alpha block
    // a0 = 136, a1 = 8: index 0 is 136, index 1 is 8, index 7 is (136 + 6 x 8 + 3) / 7 = 26).
    const uint64_t alphas = 136 | 8 << 8 | (uint64_t)1 << 19;
    dxt3 = Transcode(GR_FORMAT_DXT3, GR_FORMAT_DXT5, 0, Block({0xFFFF, 0, 0}, alphas, true));
    std::memcpy(&nibbles, dxt3.data(), 8);
    EXPECT_EQ(nibbles & 15, 8u);
    EXPECT_EQ((nibbles >> 4) & 15, 0u);
    EXPECT_EQ((9 * 15 + 128) / 255, 1); // alpha 9's nibble by the same rule
    const uint64_t nine = 9 | 9 << 8;
    dxt3 = Transcode(GR_FORMAT_DXT3, GR_FORMAT_DXT5, 0, Block({0xFFFF, 0, 0}, nine, true));
    std::memcpy(&nibbles, dxt3.data(), 8);
    EXPECT_EQ(nibbles, 0x1111111111111111u);
    EXPECT_EQ(std::vector<uint8_t>(dxt3.begin() + 8, dxt3.end()), Words({0x0000FFFF, 0}));

    // DXTL into DXT1: zero intensity is black, full intensity keeps the colour block.
    EXPECT_EQ(Transcode(GR_FORMAT_DXT1, GR_FORMAT_DXTL, 0, Block({0x1234, 0x0001, 0x5555}, 0, true)),
              Words({0x00000001, 0x55555555}));
    EXPECT_EQ(Transcode(GR_FORMAT_DXT1, GR_FORMAT_DXTL, 0, Block({0x1234, 0x0001, 0x5555}, 0xFF, true)),
              Words({0x00011234, 0x5555}));
    // Partial intensity decodes to colour x intensity / 255 within the encoder's precision.
    std::vector<uint8_t> dim = Transcode(GR_FORMAT_DXT1, GR_FORMAT_DXTL, 0, Block({0xFFFF, 0xFFFF, 0}, 0x8080, true));
    for (uint32_t texel : DecodeArgb(GR_FORMAT_DXT1, dim)) {
        EXPECT_EQ(texel >> 24, 255u);
        EXPECT_NEAR((double)(texel & 255), 128.0, 4.0);
    }

    // DXTA into DXT5: the alpha block copied, the colour block white.
    const std::vector<uint8_t> dxta = {0x30, 0xC0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    std::vector<uint8_t> want = dxta;
    std::vector<uint8_t> white = Words({0xFFFEFFFF, 0});
    want.insert(want.end(), white.begin(), white.end());
    EXPECT_EQ(Transcode(GR_FORMAT_DXT5, GR_FORMAT_DXTA, 0, dxta), want);
    // Under GR_BLT_PRESERVE_DEST_RGB only the first 8 bytes are written.
    std::vector<uint8_t> into = RandomBlocks(rng, GR_FORMAT_DXT5, 1);
    std::vector<uint8_t> got = Transcode(GR_FORMAT_DXT5, GR_FORMAT_DXTA, GR_BLT_PRESERVE_DEST_RGB, dxta, into);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 8), dxta);
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 8, got.end()), std::vector<uint8_t>(into.begin() + 8, into.end()));
    got = Transcode(GR_FORMAT_DXT3, GR_FORMAT_DXTA, GR_BLT_PRESERVE_DEST_RGB, dxta, into);
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 8, got.end()), std::vector<uint8_t>(into.begin() + 8, into.end()));
    std::vector<uint32_t> alphasBack = DecodeArgb(GR_FORMAT_DXT3, got), source = DecodeArgb(GR_FORMAT_DXTA, dxta);
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_EQ(alphasBack[i] >> 24, 17 * (((source[i] >> 24) * 15 + 128) / 255)) << i;
}

// ---- through the dispatch -------------------------------------------------------------------

TEST(ImgBltDxtDispatch, ArgbIntoDxt5IsOneRoutineAndBlockSourcesWalkTheirLevels) {
    std::mt19937 rng(4);
    {
        std::vector<uint32_t> argb(16 * 16);
        for (uint32_t& v : argb)
            v = rng();
        std::vector<uint8_t> dxt5(16 * 16);
        void* dest[2] = {dxt5.data(), nullptr};
        void* source[2] = {argb.data(), nullptr};
        unsigned passes = 0;
        ImgBlt(dest, nullptr, GR_FORMAT_DXT5, {0, 0}, {16, 16}, nullptr, source, nullptr, GR_FORMAT_ARGB8888,
               {0, 0, 16, 16}, {16, 16}, nullptr, 1, 0, &passes);
        EXPECT_EQ(passes, 1u);
        EXPECT_EQ(dxt5, ReferenceEncode(GR_FORMAT_DXT5, argb, 16, {16, 16}));
    }
    {
        // A DXT5 source into ARGB 8888 at (4, 4) from (4, 4), 8 x 8: at level 1 the
        // rectangle (2, 2)-(6, 6) starts inside a source block, so the blit moves on to
        // (4, 4) where a source block begins and the strips above and left are rebuilt.
        const unsigned levels = ImgCalcLevelCount({16, 16});
        void** src = ImgMemAlloc(GR_FORMAT_DXT5, {16, 16}, levels, nullptr);
        void** dst = ImgMemAlloc(GR_FORMAT_ARGB8888, {16, 16}, levels, nullptr);
        for (unsigned l = 0; l < levels; ++l) {
            const size_t sb = ImgCalcFormatLevelSize(GR_FORMAT_DXT5, {16, 16}, l);
            const size_t db = ImgCalcFormatLevelSize(GR_FORMAT_ARGB8888, {16, 16}, l);
            std::vector<uint8_t> r = RandomBlocks(rng, GR_FORMAT_DXT5, (unsigned)(sb / 16));
            std::memcpy(src[l], r.data(), sb);
            for (size_t i = 0; i < db; ++i)
                ((uint8_t*)dst[l])[i] = (uint8_t)rng();
        }
        std::vector<std::vector<uint32_t>> before(levels);
        for (unsigned l = 0; l < levels; ++l) {
            const uint32_t side = 16 >> l;
            before[l].assign((uint32_t*)dst[l], (uint32_t*)dst[l] + side * side);
        }
        unsigned passes = 0;
        ImgBlt(dst, nullptr, GR_FORMAT_ARGB8888, {4, 4}, {16, 16}, nullptr, src, nullptr, GR_FORMAT_DXT5,
               {4, 4, 12, 12}, {16, 16}, nullptr, 2, 0, &passes);
        EXPECT_EQ(passes, 1u);
        auto texel = [&](unsigned l, uint32_t x, uint32_t y) {
            const uint32_t blocksPerRow = ((16 >> l) + 3) / 4;
            return ReferenceTexel(GR_FORMAT_DXT5, (const uint8_t*)src[l] + 16 * ((y / 4) * blocksPerRow + x / 4),
                                  4 * (y % 4) + x % 4);
        };
        const uint32_t* level0 = (const uint32_t*)dst[0];
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) {
                const bool inside = x >= 4 && x < 12 && y >= 4 && y < 12;
                ASSERT_EQ(level0[y * 16 + x], inside ? texel(0, x, y) : before[0][y * 16 + x]) << x << ", " << y;
            }
        const uint32_t* level1 = (const uint32_t*)dst[1];
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                const bool blitted = x >= 4 && x < 6 && y >= 4 && y < 6;
                const bool rebuilt = !blitted && x >= 2 && x < 6 && y >= 2 && y < 6;
                const uint32_t got = level1[y * 8 + x];
                if (blitted)
                    EXPECT_EQ(got, texel(1, x, y)) << x << ", " << y;
                else if (rebuilt)
                    EXPECT_EQ(got,
                              ImgMipAverage4(level0[2 * y * 16 + 2 * x], level0[2 * y * 16 + 2 * x + 1],
                                             level0[(2 * y + 1) * 16 + 2 * x], level0[(2 * y + 1) * 16 + 2 * x + 1]))
                        << x << ", " << y;
                else
                    EXPECT_EQ(got, before[1][y * 8 + x]) << x << ", " << y;
            }
        MemFree(src);
        MemFree(dst);
    }
}

} // namespace

} // namespace ImgBltDxtTestLocal

// Mip-map generation: the reduction rules of every packed format as tables of hand-made
// squares and pairs, the shapes of chains (one-dimensional images, DXT levels smaller
// than a block, real pitches), the DXT paths against a reference built here from the
// block codec and a per-channel model of the rules, and the refusals.
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Gr/Img/ImgMipLocal.h"
#include "Tests/Support/TestSupport.h"

#include <cstring>
#include <random>
#include <vector>

namespace ImgMipTestLocal {

namespace {

// Small images are handed to ImgMipGenerate, and the lower levels it writes are compared with
// values worked out by hand or with levels rebuilt by a separate model. ReduceSquare and
// ReducePair pack raw pixel values into bytes, run one reduction and unpack the single result. For
// DXT formats, CheckDxtChain encodes random blocks as level 0, and ReferenceLevel decodes each
// generated level, reduces it with ModelReduce and encodes it again for a byte comparison. Further
// tests cover padded rows, refused formats and bad sizes. The fixture runs the image startup table
// once before its first test.
class ImgMip : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartupRun(g_startupImg, g_startupImgCount); }
};

unsigned BytesOf(unsigned format) {
    return ImgFmtGetBitsPerPixel(format) / 8;
}

// Pixels are stored low byte first: 0xff102030 with size 4 becomes 30 20 10 ff. Bytes of v above
// size are dropped, so a 24-bit format takes only its low three.
void Put(std::vector<uint8_t>& bytes, unsigned index, unsigned size, uint32_t v) {
    for (unsigned i = 0; i < size; ++i)
        bytes[index * size + i] = (uint8_t)(v >> (8 * i));
}

uint32_t Take(const std::vector<uint8_t>& bytes, unsigned index, unsigned size) {
    uint32_t v = 0;
    for (unsigned i = 0; i < size; ++i)
        v |= (uint32_t)bytes[index * size + i] << (8 * i);
    return v;
}

// One 2 x 2 square (pixels in order top left, top right, bottom left, bottom right)
// reduced to its one pixel.
uint32_t ReduceSquare(unsigned format, const uint32_t (&p)[4]) {
    unsigned size = BytesOf(format);
    // The destination starts as 0xcd bytes, so a pixel that is never written does not pass for a
    // result of 0.
    std::vector<uint8_t> source(4 * size), dest(size, 0xcd);
    for (unsigned i = 0; i < 4; ++i)
        Put(source, i, size, p[i]);
    void* levels[2] = {source.data(), dest.data()};
    ImgMipGenerate(levels, format, ImgDims{2, 2}, nullptr, 1, 2);
    return Take(dest, 0, size);
}

// A 2 x 1 pair reduced to its one pixel.
uint32_t ReducePair(unsigned format, uint32_t a, uint32_t b) {
    unsigned size = BytesOf(format);
    std::vector<uint8_t> source(2 * size), dest(size, 0xcd);
    Put(source, 0, size, a);
    Put(source, 1, size, b);
    void* levels[2] = {source.data(), dest.data()};
    ImgMipGenerate(levels, format, ImgDims{2, 1}, nullptr, 1, 2);
    return Take(dest, 0, size);
}

uint32_t P1555(unsigned a, unsigned r, unsigned g, unsigned b) {
    return (a << 15) | (r << 10) | (g << 5) | b;
}
uint32_t P565(unsigned r, unsigned g, unsigned b) {
    return (r << 11) | (g << 5) | b;
}

// Each row gives a square and its one-pixel result as raw bits. In the first, the two opaque
// pixels give red (16 + 49) / 2 = 32.5, cut to 0x20, and alpha 510 / 4 = 127, or 0x7f. In the row
// of equal alphas of 128, red is (1 + 2 + 2 + 2 + 2) / 4 = 2, where the last 2 does the rounding.
TEST_F(ImgMip, SquaresReduceByTheirFormatsRule) {
    struct Case {
        const char* name;
        unsigned format;
        uint32_t p[4];
        uint32_t want;
    } const cases[] = {
        // Unequal alphas: colour weighted by alpha and truncated, alpha the truncated mean.
        {"8888 two opaque", GR_FORMAT_ARGB8888, {0xff102030, 0xff312051, 0x00ffffff, 0x00808080}, 0x7f202040},
        {"8888 weights", GR_FORMAT_ARGB8888, {0xc0ff0000, 0x40000000, 0x40000000, 0x40000000}, 0x607f0000},
        // Equal alphas: the rounded plain average.
        {"8888 all 128", GR_FORMAT_ARGB8888, {0x80010000, 0x80020000, 0x80020000, 0x80020001}, 0x80020000},
        {"8888 all 0 keeps colour", GR_FORMAT_ARGB8888, {0x00ff0000, 0x00ff0000, 0x00000000, 0x00000000}, 0x00800000},
        {"X8888 like 8888", GR_FORMAT_XRGB8888, {0xff102030, 0xff312051, 0x00ffffff, 0x00808080}, 0x7f202040},
        {"4444 two opaque", GR_FORMAT_ARGB4444, {0xf123, 0xf346, 0x0fff, 0x0888}, 0x7234},
        {"4444 all 8", GR_FORMAT_ARGB4444, {0x8100, 0x8200, 0x8200, 0x8201}, 0x8200},
        {"AL88 two opaque", GR_FORMAT_AL88, {0xff10, 0xff31, 0x00ff, 0x0080}, 0x7f20},
        {"AL88 all 128", GR_FORMAT_AL88, {0x8001, 0x8002, 0x8002, 0x8002}, 0x8002},
        {"AL44 two opaque", GR_FORMAT_AL44, {0xf1, 0xf4, 0x0f, 0x08}, 0x72},
        {"AL44 all 8", GR_FORMAT_AL44, {0x81, 0x82, 0x82, 0x82}, 0x82},
        // One-bit alpha: only the opaque pixels count, opaque with two or three of them.
        {"1555 one opaque",
         GR_FORMAT_ARGB1555,
         {P1555(0, 31, 31, 31), P1555(1, 3, 5, 7), P1555(0, 31, 31, 31), P1555(0, 0, 0, 0)},
         P1555(0, 3, 5, 7)},
        {"1555 two opaque",
         GR_FORMAT_ARGB1555,
         {P1555(1, 3, 5, 7), P1555(1, 4, 6, 8), P1555(0, 31, 31, 31), P1555(0, 31, 31, 31)},
         P1555(1, 3, 5, 7)},
        {"1555 three opaque",
         GR_FORMAT_ARGB1555,
         {P1555(1, 3, 5, 7), P1555(1, 4, 6, 8), P1555(0, 31, 31, 31), P1555(1, 6, 8, 10)},
         P1555(1, 4, 6, 8)},
        {"1555 all opaque rounds",
         GR_FORMAT_ARGB1555,
         {P1555(1, 1, 0, 30), P1555(1, 2, 0, 31), P1555(1, 2, 0, 31), P1555(1, 2, 1, 31)},
         P1555(1, 2, 0, 31)},
        {"1555 all clear rounds",
         GR_FORMAT_ARGB1555,
         {P1555(0, 1, 0, 0), P1555(0, 2, 1, 0), P1555(0, 2, 1, 0), P1555(0, 2, 0, 0)},
         P1555(0, 2, 1, 0)},
        // Plain box, each field at its own width.
        {"565", GR_FORMAT_RGB565, {P565(0, 1, 1), P565(0, 2, 1), P565(0, 2, 1), P565(1, 2, 0)}, P565(0, 2, 1)},
        {"565 green top",
         GR_FORMAT_RGB565,
         {P565(31, 63, 0), P565(31, 63, 0), P565(30, 62, 0), P565(30, 62, 0)},
         P565(31, 63, 0)},
        {"555 writes bit 15 as 0", GR_FORMAT_RGB555, {0x8421, 0x8842, 0x8842, 0x8842}, 0x0842},
        {"888 per byte", GR_FORMAT_RGB888, {0x010001, 0x020102, 0x020102, 0x020103}, 0x020102},
        {"AL8", GR_FORMAT_AL8, {1, 2, 2, 2}, 2},
        {"L8", GR_FORMAT_L8, {0, 0, 1, 1}, 1},
        {"A8", GR_FORMAT_A8, {0, 0, 0, 1}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReduceSquare(c.format, c.p), c.want)
            << c.name << std::hex << " got 0x" << ReduceSquare(c.format, c.p);
}

// With alphas 255 and 1 the mean is 128, and red is (16 x 255 + 255 x 1) / 256 = 16.9, cut to
// 0x10, so the nearly clear white hardly shows. A mixed 1555 pair returns its opaque pixel whole,
// in either order, unlike a square with one opaque pixel, whose result is clear.
TEST_F(ImgMip, PairsReduceByTheirFormatsRule) {
    struct Case {
        const char* name;
        unsigned format;
        uint32_t a, b, want;
    } const cases[] = {
        {"8888 unequal alphas", GR_FORMAT_ARGB8888, 0xff103050, 0x01ffffff, 0x80103050},
        {"8888 equal alphas rounds", GR_FORMAT_ARGB8888, 0x40010203, 0x40020304, 0x40020304},
        {"4444 unequal alphas", GR_FORMAT_ARGB4444, 0xf135, 0x0fff, 0x7135},
        {"1555 mixed keeps the opaque one", GR_FORMAT_ARGB1555, P1555(0, 31, 0, 31), P1555(1, 3, 4, 5),
         P1555(1, 3, 4, 5)},
        {"1555 mixed, opaque first", GR_FORMAT_ARGB1555, P1555(1, 3, 4, 5), P1555(0, 31, 0, 31), P1555(1, 3, 4, 5)},
        {"1555 equal rounds", GR_FORMAT_ARGB1555, P1555(1, 1, 2, 3), P1555(1, 2, 3, 4), P1555(1, 2, 3, 4)},
        {"565 rounds", GR_FORMAT_RGB565, P565(1, 1, 1), P565(2, 2, 2), P565(2, 2, 2)},
        {"L8 rounds", GR_FORMAT_L8, 3, 4, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReducePair(c.format, c.a, c.b), c.want) << c.name;
}

// ---- a per-channel model of the rules, for ARGB 8888 texels -------------------------

unsigned Ch(uint32_t p, unsigned c) {
    // Channel 0 is blue, 1 green, 2 red and 3 alpha.
    return (p >> (8 * c)) & 0xff;
}

// WEIGHTED weights colour by alpha, ONE_BIT lets only opaque texels count, ALPHA_BOX averages
// alpha alone and BOX4 averages all four channels. The first two fall back to the plain rounded
// average when the alphas are equal.
enum Model { WEIGHTED, ONE_BIT, ALPHA_BOX, BOX4 };

// Reduces n texels, two for a pair and four for a square. Taking the plain average first matters:
// the paths below it may then assume unequal alphas, so with DXT1's alphas of 0 and 255 their
// divisors are never 0.
uint32_t ModelReduce(Model m, const uint32_t* p, unsigned n) {
    uint32_t out = 0;
    bool equal = true;
    for (unsigned i = 1; i < n; ++i)
        equal = equal && Ch(p[i], 3) == Ch(p[0], 3);
    if (m == BOX4 || m == ALPHA_BOX || equal) {
        for (unsigned c = (m == ALPHA_BOX ? 3 : 0); c < 4; ++c) {
            unsigned s = 0;
            for (unsigned i = 0; i < n; ++i)
                s += Ch(p[i], c);
            // Adding n / 2 rounds halves up: 1 and 2 over two texels give (3 + 1) / 2 = 2.
            out |= ((s + n / 2) / n) << (8 * c);
        }
        return out;
    }
    if (m == WEIGHTED) {
        // sa is above 0 here, because unequal alphas cannot all be 0. Both divisions truncate,
        // unlike the plain average above.
        unsigned sa = 0;
        for (unsigned i = 0; i < n; ++i)
            sa += Ch(p[i], 3);
        out = (sa / n) << 24;
        for (unsigned c = 0; c < 3; ++c) {
            unsigned s = 0;
            for (unsigned i = 0; i < n; ++i)
                s += Ch(p[i], c) * Ch(p[i], 3);
            out |= (s / sa) << (8 * c);
        }
        return out;
    }
    // One bit, alphas 0 or 255, mixed.
    if (n == 2)
        return Ch(p[0], 3) ? p[0] : p[1];
    // Only mixed squares get here, since equal alphas and pairs have returned, so count ends
    // between 1 and 3 and the loop can use a fixed 4.
    unsigned count = 0, s[3] = {};
    for (unsigned i = 0; i < 4; ++i)
        if (Ch(p[i], 3) >= 128) {
            ++count;
            for (unsigned c = 0; c < 3; ++c)
                s[c] += Ch(p[i], c);
        }
    // A lone opaque texel gives a clear result that still carries its colour.
    out = (count == 2 || count == 3) ? 0xff000000u : 0;
    for (unsigned c = 0; c < 3; ++c)
        out |= (s[c] / count) << (8 * c);
    return out;
}

// Divides colour by alpha, truncating and capping at 255: 64 at alpha 128 gives 64 x 255 / 128 =
// 127. Zero alpha has nothing to divide by, so the texel comes back unchanged.
uint32_t ModelUnpremultiply(uint32_t t) {
    unsigned a = Ch(t, 3);
    if (!a)
        return t;
    uint32_t out = t & 0xff000000;
    for (unsigned c = 0; c < 3; ++c)
        out |= std::min(255u, Ch(t, c) * 255 / a) << (8 * c);
    return out;
}

// Ties a format to its reduction model; premultiplied marks the formats whose decoded colour must
// be divided by alpha before it is averaged.
struct DxtCase {
    unsigned format;
    Model model;
    bool premultiplied;
};
// DXT1 must stay first, because a later test picks it by index 0.
const DxtCase kDxtCases[] = {
    {GR_FORMAT_DXT1, ONE_BIT, false}, {GR_FORMAT_DXT2, WEIGHTED, true},  {GR_FORMAT_DXT3, WEIGHTED, false},
    {GR_FORMAT_DXT4, WEIGHTED, true}, {GR_FORMAT_DXT5, WEIGHTED, false}, {GR_FORMAT_DXTA, ALPHA_BOX, false},
    {GR_FORMAT_DXTL, BOX4, false},
};

unsigned BlockBytes(unsigned format) {
    return (format == GR_FORMAT_DXT1 || format == GR_FORMAT_DXTA) ? 8 : 16;
}

// The stored channels of a source texel, straight as stored (DXTA: alpha alone).
uint32_t SourceTexel(const DxtCase& dc, const uint8_t* level, size_t pitch, unsigned x, unsigned y) {
    unsigned kind, mode;
    ImgDxtGetFormatCoding(dc.format, &kind, &mode);
    uint32_t texels[16];
    // pitch counts bytes per row of blocks, not per row of texels. For DXT1, texel (5, 6) lies in
    // the block at pitch + 8 and is entry 2 * 4 + 1 = 9 of its sixteen.
    const uint8_t* block = level + (y / 4) * pitch + (x / 4) * BlockBytes(dc.format);
    ImgDxtDecodeBlock(texels, block, kind,
                      dc.format == GR_FORMAT_DXTA ? IMG_DXT_MODE_ALPHA_ONLY : IMG_DXT_MODE_STRAIGHT);
    uint32_t t = texels[(y % 4) * 4 + x % 4];
    return dc.premultiplied ? ModelUnpremultiply(t) : t;
}

size_t Pitch(unsigned format, uint32_t width) {
    return std::max(1u, (width + 3) / 4) * BlockBytes(format);
}

// One level of DXT blocks made from the level above, by the model.
std::vector<uint8_t> ReferenceLevel(const DxtCase& dc, const uint8_t* source, size_t sourcePitch, ImgDims dims,
                                    ImgDims sourceDims) {
    unsigned kind, mode;
    ImgDxtGetFormatCoding(dc.format, &kind, &mode);
    unsigned bw = std::max(1u, (dims.x + 3) / 4), bh = std::max(1u, (dims.y + 3) / 4);
    std::vector<uint8_t> out(bw * bh * BlockBytes(dc.format));
    // An axis that has already reached 1 keeps its size and is carried over instead of halved.
    bool halveX = sourceDims.x > dims.x, halveY = sourceDims.y > dims.y;
    for (unsigned by = 0; by < bh; ++by)
        for (unsigned bx = 0; bx < bw; ++bx) {
            uint32_t block[16];
            // Along a halved axis, each destination block draws on two source blocks, one for each
            // half. With bx = 1 and i = 3, qx is 1, sbx is 3 and ix is 2, so texels 14 and 15 of
            // the source make texel 7 of the level.
            for (unsigned j = 0; j < 4; ++j)
                for (unsigned i = 0; i < 4; ++i) {
                    // Which half or quadrant of the block, and which source block feeds it;
                    // halves outside the level repeat the last source block decoded.
                    unsigned qx = halveX ? i / 2 : 0, qy = halveY ? j / 2 : 0;
                    // A level at most 2 wide comes from a source one block wide, so there is no
                    // right-hand block to read.
                    if (qx == 1 && dims.x <= 2)
                        qx = 0;
                    // With no lower source blocks, the last one decoded is the upper right, so
                    // both lower quadrants repeat it, the lower left too. In the first block of an
                    // 8 x 2 level, column 0 of row 2 therefore reads the source at (4, 0).
                    if (qy == 1 && dims.y <= 2) {
                        qy = 0;
                        qx = halveX && dims.x > 2 ? 1 : 0;
                    }
                    unsigned sbx = halveX ? 2 * bx + qx : bx, sby = halveY ? 2 * by + qy : by;
                    unsigned ix = halveX ? (i % 2) * 2 : i, iy = halveY ? (j % 2) * 2 : j;
                    unsigned sx = sbx * 4 + ix, sy = sby * 4 + iy;
                    uint32_t p[4];
                    unsigned n = 0;
                    p[n++] = SourceTexel(dc, source, sourcePitch, sx, sy);
                    if (halveX)
                        p[n++] = SourceTexel(dc, source, sourcePitch, sx + 1, sy);
                    if (halveY)
                        p[n++] = SourceTexel(dc, source, sourcePitch, sx, sy + 1);
                    if (halveX && halveY)
                        p[n++] = SourceTexel(dc, source, sourcePitch, sx + 1, sy + 1);
                    block[j * 4 + i] = ModelReduce(dc.model, p, n);
                }
            uint32_t words[4];
            unsigned count = 0;
            // count comes back as the number of 32-bit words written, which is why the copy takes
            // 4 * count bytes.
            ImgDxtEncodeBlock(words, &count, block, kind, dc.format == GR_FORMAT_DXTL ? 0 : mode);
            std::memcpy(&out[(by * bw + bx) * BlockBytes(dc.format)], words, 4 * count);
        }
    return out;
}

std::vector<uint8_t> RandomBlocks(std::mt19937& rng, const DxtCase& dc, unsigned blocks) {
    unsigned kind, mode;
    ImgDxtGetFormatCoding(dc.format, &kind, &mode);
    std::vector<uint8_t> bytes(blocks * BlockBytes(dc.format));
    for (unsigned b = 0; b < blocks; ++b) {
        uint32_t texels[16];
        // The three shapes aim at different rules: all opaque, each texel fully clear or fully
        // opaque, and alphas left random. Encoding texels, rather than filling blocks with random
        // bytes, keeps level 0 to what the encoder can write.
        unsigned shape = rng() % 3;
        for (uint32_t& t : texels) {
            t = rng();
            if (shape == 0)
                t |= 0xff000000;
            else if (shape == 1)
                t = (t & 0xffffff) | (rng() % 2 ? 0xff000000 : 0);
        }
        uint32_t words[4];
        unsigned count = 0;
        ImgDxtEncodeBlock(words, &count, texels, kind, mode == IMG_DXT_MODE_LIGHT ? 0 : mode);
        std::memcpy(&bytes[b * BlockBytes(dc.format)], words, 4 * count);
    }
    return bytes;
}

// A full chain of a DXT image generated from level 0, each level compared byte for byte
// with the reference made from the generated level above it.
void CheckDxtChain(const DxtCase& dc, ImgDims dims, unsigned seed) {
    std::mt19937 rng(seed);
    unsigned chain = ImgCalcLevelCount(dims);
    std::vector<std::vector<uint8_t>> levels(chain);
    std::vector<ImgDims> dimsOf(chain);
    for (unsigned l = 0; l < chain; ++l) {
        dimsOf[l] = {std::max(1u, dims.x >> l), std::max(1u, dims.y >> l)};
        unsigned blocks = std::max(1u, (dimsOf[l].x + 3) / 4) * std::max(1u, (dimsOf[l].y + 3) / 4);
        // Only level 0 gets content; the lower levels start as 0xcd so that blocks left unwritten
        // show up.
        levels[l] = l == 0 ? RandomBlocks(rng, dc, blocks) : std::vector<uint8_t>(blocks * BlockBytes(dc.format), 0xcd);
    }
    std::vector<void*> table;
    for (auto& l : levels)
        table.push_back(l.data());
    ImgMipGenerate(table.data(), dc.format, dims, nullptr, 1, chain);
    // Because each reference starts from the generated level above, a mistake is reported at the
    // level that made it. The assertion leaves only this helper, so the caller goes on to its next
    // shape.
    for (unsigned l = 1; l < chain; ++l) {
        std::vector<uint8_t> want =
            ReferenceLevel(dc, levels[l - 1].data(), Pitch(dc.format, dimsOf[l - 1].x), dimsOf[l], dimsOf[l - 1]);
        ASSERT_EQ(levels[l], want) << "format " << dc.format << " " << dims.x << " x " << dims.y << " level " << l;
    }
}

TEST_F(ImgMip, DxtChainsMatchTheReference) {
    // The long shapes run out of one axis early: 32 x 8 passes through 8 x 2 and 4 x 1, where the
    // repeated quadrants come into play, and 16 x 1 and 1 x 16 reduce by pairs throughout.
    const ImgDims shapes[] = {{16, 16}, {32, 8}, {4, 32}, {16, 1}, {1, 16}};
    unsigned seed = 1;
    for (const DxtCase& dc : kDxtCases)
        for (ImgDims d : shapes)
            CheckDxtChain(dc, d, seed++);
}

TEST_F(ImgMip, UnpremultiplyKeepsZeroAlphaAndTruncates) {
    EXPECT_EQ(ImgMipUnpremultiply(0x00123456), 0x00123456u);
    EXPECT_EQ(ImgMipUnpremultiply(0x80404040), 0x807f7f7fu); // 64 x 255 / 128 = 127.5
    EXPECT_EQ(ImgMipUnpremultiply(0x10ff0001), 0x10ff000fu);
}

TEST_F(ImgMip, OneDimensionalChains) {
    // Equal alphas make every step a rounded mean: 16 and 32 give 24, 49 and 64 give 57 from 56.5,
    // and those two give 41 from 40.5. Averaging the whole row at once would give 40, so the last
    // value shows that each level is made from the one above it.
    uint32_t row[4] = {0xff000010, 0xff000020, 0xff000031, 0xff000040};
    uint32_t two[2] = {}, one[1] = {};
    void* levels[3] = {row, two, one};
    ImgMipGenerate(levels, GR_FORMAT_ARGB8888, ImgDims{4, 1}, nullptr, 1, 3);
    EXPECT_EQ(two[0], 0xff000018u);
    EXPECT_EQ(two[1], 0xff000039u);
    EXPECT_EQ(one[0], 0xff000029u);
    // Cleared so that results of the first run cannot satisfy the checks of the second.
    two[0] = two[1] = one[0] = 0;
    ImgMipGenerate(levels, GR_FORMAT_ARGB8888, ImgDims{1, 4}, nullptr, 1, 3);
    EXPECT_EQ(two[0], 0xff000018u);
    EXPECT_EQ(two[1], 0xff000039u);
    EXPECT_EQ(one[0], 0xff000029u);
}

TEST_F(ImgMip, Dxt1LevelsTwoHighRepeatTheUpperRightQuadrant) {
    std::mt19937 rng(77);
    const DxtCase& dc = kDxtCases[0];
    ImgDims dims{64, 16};
    unsigned chain = ImgCalcLevelCount(dims);
    ASSERT_EQ(chain, 7u);
    void** image = ImgMemAlloc(GR_FORMAT_DXT1, dims, chain, nullptr);
    ASSERT_NE(image, nullptr);
    std::vector<uint8_t> top = RandomBlocks(rng, dc, 16 * 4);
    std::memcpy(image[0], top.data(), top.size());
    ImgMipGenerate(image, GR_FORMAT_DXT1, dims, nullptr, 1, chain);
    // Level 3 is 8 x 2: two blocks.
    for (unsigned b = 0; b < 2; ++b) {
        uint32_t t[16];
        ImgDxtDecodeBlock(t, (uint8_t*)image[3] + 8 * b, IMG_DXT_ALPHA_1BIT, IMG_DXT_MODE_STRAIGHT);
        // Row 2 must equal columns 2 and 3 of row 0, repeated twice across, and row 3 those of row
        // 1.
        for (unsigned r = 2; r < 4; ++r)
            for (unsigned c = 0; c < 4; ++c)
                EXPECT_EQ(t[r * 4 + c], t[(r - 2) * 4 + 2 + c % 2]) << "block " << b << " row " << r << " col " << c;
    }
    MemFree(image);
}

TEST_F(ImgMip, RealPitchesGiveTheSameLevelsAsPacked) {
    struct Case {
        unsigned format;
        ImgDims dims;
    } const cases[] = {{GR_FORMAT_ARGB8888, {16, 8}},
                       {GR_FORMAT_RGB888, {8, 8}},
                       {GR_FORMAT_DXT5, {16, 16}},
                       {GR_FORMAT_DXT1, {8, 32}}};
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        unsigned chain = ImgCalcLevelCount(c.dims);
        void** packed = ImgMemAlloc(c.format, c.dims, chain, nullptr);
        ASSERT_NE(packed, nullptr);
        size_t pitches[MAX_LEVEL_COUNT];
        ImgBltCalcPitches(c.format, c.dims.x, chain, pitches);
        // The padded copy: every row 40 bytes longer.
        std::vector<std::vector<uint8_t>> padded(chain);
        std::vector<void*> table(chain);
        size_t wide[MAX_LEVEL_COUNT];
        uint64_t size0 = ImgCalcFormatLevelSize(c.format, c.dims, 0);
        for (uint64_t i = 0; i < size0; ++i)
            ((uint8_t*)packed[0])[i] = (uint8_t)rng();
        for (unsigned l = 0; l < chain; ++l) {
            wide[l] = pitches[l] + 40;
            // Dividing the level size by its pitch counts rows of blocks for DXT formats: DXT5 at
            // 16 x 16 has 256 bytes in rows of 64, so 4 rows.
            unsigned rows = (unsigned)(ImgCalcFormatLevelSize(c.format, c.dims, l) / pitches[l]);
            padded[l].assign(wide[l] * rows, 0xcd);
            table[l] = padded[l].data();
            if (l == 0)
                for (unsigned r = 0; r < rows; ++r)
                    std::memcpy(&padded[0][r * wide[0]], (uint8_t*)packed[0] + r * pitches[0], pitches[0]);
        }
        ImgMipGenerate(packed, c.format, c.dims, nullptr, 1, chain);
        ImgMipGenerate(table.data(), c.format, c.dims, wide, 1, chain);
        for (unsigned l = 1; l < chain; ++l) {
            unsigned rows = (unsigned)(ImgCalcFormatLevelSize(c.format, c.dims, l) / pitches[l]);
            // Only the packed bytes of each row are compared, since the padded layout has 40 more
            // that the packed one lacks.
            for (unsigned r = 0; r < rows; ++r)
                ASSERT_EQ(std::memcmp(&padded[l][r * wide[l]], (uint8_t*)packed[l] + r * pitches[l], pitches[l]), 0)
                    << "format " << c.format << " level " << l << " row " << r;
        }
        MemFree(packed);
    }
}

TEST_F(ImgMip, FormatsWithoutRuleAreRefusedBeforeWriting) {
    struct Case {
        unsigned format;
        const char* report;
    } const cases[] = {
        {GR_FORMAT_P8, "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)"},
        {GR_FORMAT_R32F, "shrink"},
        {GR_FORMAT_VU88, "shrink"},
        {GR_FORMAT_DXTN, "shrink"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> top(256, 0x5a), next(256, 0xcd);
        void* levels[2] = {top.data(), next.data()};
        {
            // While the capture lives, the call returns after its report, so the next level can be
            // inspected for stray writes; the death test further down takes the same formats
            // without a capture.
            AssertCapture capture;
            ImgMipGenerate(levels, c.format, ImgDims{4, 4}, nullptr, 1, 2);
            EXPECT_TRUE(capture.Saw(c.report)) << "format " << c.format;
        }
        EXPECT_EQ(next, std::vector<uint8_t>(256, 0xcd)) << "format " << c.format;
    }
}

TEST_F(ImgMip, QueryAnswersNoForExactlyTheFormatsWithoutRule) {
    // Walks every format number, so a format added below GR_FORMATS is expected to have a rule
    // unless it is named here. The list must agree with the refusal tests.
    for (unsigned format = 0; format < GR_FORMATS; ++format) {
        bool none =
            format == GR_FORMAT_R32F || format == GR_FORMAT_P8 || format == GR_FORMAT_VU88 || format == GR_FORMAT_DXTN;
        EXPECT_EQ(ImgMipHasRule(format), !none) << "format " << format;
    }
}

// Odd sizes above 1 cannot be halved evenly. The 2 x 2 case asks for a third level after 1 x 1,
// where nothing is left to shrink, and the last two give no source level and more provided levels
// than requested.
TEST_F(ImgMip, BadSizesAndCountsAreReported) {
    struct Case {
        ImgDims dims;
        unsigned provided, requested;
        const char* report;
    } const cases[] = {
        {{3, 4}, 1, 2, "(prevDims.x == 1) || !(prevDims.x & 1)"},
        {{4, 3}, 1, 2, "(prevDims.y == 1) || !(prevDims.y & 1)"},
        {{2, 2}, 1, 3, "prevDims.y > nextDims.y"},
        {{4, 4}, 0, 2, "levelsProvided"},
        {{4, 4}, 3, 2, "levelsProvided <= levelsRequested"},
    };
    for (const Case& c : cases) {
        uint32_t a[64] = {}, b[64] = {}, d[64] = {};
        void* levels[3] = {a, b, d};
        EXPECT_ASSERT_DEATH(ImgMipGenerate(levels, GR_FORMAT_ARGB8888, c.dims, nullptr, c.provided, c.requested),
                            c.report);
    }
}

TEST(ImgMipDeathTest, RefusalsAreFatalReports) {
    // This suite does not use the fixture, so it must run the startup table itself.
    StartupRun(g_startupImg, g_startupImgCount);
    struct Case {
        unsigned format;
        const char* report;
    } const cases[] = {{GR_FORMAT_P8, "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)"},
                       {GR_FORMAT_R32F, "shrink"},
                       {GR_FORMAT_VU88, "shrink"},
                       {GR_FORMAT_DXTN, "shrink"}};
    for (const Case& c : cases) {
        uint8_t top[64] = {}, next[64] = {};
        void* levels[2] = {top, next};
        EXPECT_ASSERT_DEATH(ImgMipGenerate(levels, c.format, ImgDims{4, 4}, nullptr, 1, 2), c.report);
    }
}

} // namespace

} // namespace ImgMipTestLocal

// Blended blits onto block formats: every pixel-source routine and the per-texel path
// of every block-source routine against a reference written here (the block codec's
// decoder and encoder around the blending rule, weights from the formula); the alpha
// tests of block sources for every listed encoding and a few that are not listed; the
// short cuts for opaque sources and where they must not apply; the DXT1 rules; the
// preserve flags; and the dispatch of a blended blit without a direct routine.
#include "Engine/Gr/Img/Img.h"
#include "Engine/Gr/Img/ImgBltLocal.h"
#include "Tests/Engine/Gr/Img/ImgBltModel.h"
#include "Tests/Support/TestSupport.h"

#include <cstring>
#include <random>
#include <vector>

namespace ImgBltBlendDxtTestLocal {

namespace {

using namespace imgbltmodel;

using Bytes = std::vector<uint8_t>;

constexpr uint32_t BLEND = GR_BLT_ALPHA_BLEND;
constexpr uint32_t KEEP_ALPHA = GR_BLT_ALPHA_BLEND | GR_BLT_PRESERVE_DEST_ALPHA;
constexpr uint32_t KEEP_RGB = GR_BLT_ALPHA_BLEND | GR_BLT_PRESERVE_DEST_RGB;

// Block kind and alpha mode of each destination.
struct Coding {
    unsigned format, kind, mode;
};
const Coding kCodings[] = {
    {GR_FORMAT_DXT1, 1, 0}, {GR_FORMAT_DXT2, 2, 1}, {GR_FORMAT_DXT3, 2, 0}, {GR_FORMAT_DXT4, 3, 1},
    {GR_FORMAT_DXT5, 3, 0}, {GR_FORMAT_DXTA, 3, 3}, {GR_FORMAT_DXTL, 3, 2},
};
Coding CodingOf(unsigned format) {
    for (const Coding& c : kCodings)
        if (c.format == format)
            return c;
    ADD_FAILURE() << "no coding for " << format;
    return {};
}

uint32_t Share(unsigned w, uint32_t v) {
    return w <= 7 ? (v * w + 8) / 15 : v - Share(15 - w, v);
}

// The blending rule for one texel.
uint32_t BlendRule(uint32_t s, uint32_t d, bool premultiplied, bool keepDestAlpha) {
    const uint32_t sA = s >> 24, dA = d >> 24, w = (sA * 15 + 128) / 255;
    uint32_t out = (keepDestAlpha ? dA : std::max(sA, dA)) << 24;
    for (unsigned shift = 0; shift < 24; shift += 8) {
        const uint32_t sc = (s >> shift) & 255, dc = (d >> shift) & 255;
        out |= std::min(255u, (premultiplied ? sc : Share(w, sc)) + Share(15 - w, dc)) << shift;
    }
    return out;
}

void Decode(uint32_t* texels, const uint8_t* block, const Coding& c) {
    ImgDxtDecodeBlock(texels, block, c.kind, c.mode);
}

void Encode(uint8_t* block, uint32_t* texels, const Coding& c) {
    uint32_t words[4];
    unsigned count = 0;
    ImgDxtEncodeBlock(words, &count, texels, c.kind, c.mode);
    ASSERT_EQ(count * 4, BlockBytes(c.format));
    std::memcpy(block, words, count * 4);
}

Bytes EncodeTexels(unsigned format, std::vector<uint32_t> texels) {
    Bytes block(BlockBytes(format));
    Encode(block.data(), texels.data(), CodingOf(format));
    return block;
}

std::vector<uint32_t> DecodeBlock(unsigned format, const Bytes& block, size_t at = 0) {
    std::vector<uint32_t> texels(16);
    Decode(texels.data(), block.data() + at, CodingOf(format));
    return texels;
}

// One block of `dest` blended from one block of `source`.
Bytes BlendBlock(unsigned dest, unsigned source, uint32_t flags, Bytes into, const Bytes& from) {
    RunRoutine(dest, source, flags, into.data(), into.size(), from.data(), from.size(), {4, 4});
    return into;
}

Bytes RandomBytes(std::mt19937& rng, size_t count) {
    Bytes bytes(count);
    for (uint8_t& b : bytes)
        b = (uint8_t)rng();
    return bytes;
}

// Random blocks: their alpha words make mixed blocks.
Bytes RandomBlocks(std::mt19937& rng, unsigned format, unsigned count) {
    return RandomBytes(rng, BlockBytes(format) * count);
}

// ---- pixel sources ---------------------------------------------------------------------------

TEST(ImgBltBlendDxt, PixelSourcesFollowTheRuleInsideTheRectangle) {
    std::mt19937 rng(126);
    struct Row {
        unsigned dest, source;
        uint32_t flags;
    };
    std::vector<Row> rows;
    for (const Coding& c : kCodings)
        for (uint32_t flags : {BLEND, KEEP_ALPHA})
            rows.push_back({c.format, GR_FORMAT_ARGB8888, flags});
    rows.push_back({GR_FORMAT_DXT5, GR_FORMAT_ARGB4444, BLEND});
    for (const Row& row : rows) {
        for (ImgDims dims : {ImgDims{8, 8}, ImgDims{6, 5}, ImgDims{2, 1}}) {
            SCOPED_TRACE(testing::Message() << "destination " << row.dest << " source " << row.source << " flags "
                                            << row.flags << " " << dims.x << " x " << dims.y);
            const Coding coding = CodingOf(row.dest);
            const unsigned sourceBytes = row.source == GR_FORMAT_ARGB8888 ? 4 : 2;
            // The source exactly dims large on the heap: any read outside is an ASan error.
            const Bytes source = RandomBytes(rng, dims.x * dims.y * sourceBytes);
            const uint32_t blocks = (dims.x + 3) / 4, blockRows = (dims.y + 3) / 4;
            const size_t destPitch = blocks * BlockBytes(row.dest) + 8; // a gap after each row of blocks
            Bytes dest = RandomBytes(rng, destPitch * blockRows);
            const Bytes before = dest;
            RunRoutine(row.dest, row.source, row.flags, dest.data(), destPitch, source.data(), dims.x * sourceBytes,
                       dims);

            Bytes want = before;
            for (uint32_t by = 0; by < blockRows; ++by)
                for (uint32_t bx = 0; bx < blocks; ++bx) {
                    uint8_t* block = want.data() + by * destPitch + bx * BlockBytes(row.dest);
                    uint32_t texels[16];
                    Decode(texels, block, coding);
                    for (uint32_t i = 0; i < 16; ++i) {
                        const uint32_t x = 4 * bx + i % 4, y = 4 * by + i / 4;
                        if (x >= dims.x || y >= dims.y)
                            continue;
                        uint32_t v = 0;
                        std::memcpy(&v, &source[(y * dims.x + x) * sourceBytes], sourceBytes);
                        texels[i] = BlendRule(WidenModel(row.source, v), texels[i], false, row.flags == KEEP_ALPHA);
                    }
                    Encode(block, texels, coding);
                }
            EXPECT_EQ(dest, want);
        }
    }
}

TEST(ImgBltBlendDxt, Argb4444OntoDxt5AtNibbleEight) {
    // Source alpha nibble 8 is alpha 136 and weight 8: S - (7 S + 8) / 15 + (7 D + 8) / 15.
    std::mt19937 rng(8);
    Bytes dest = RandomBlocks(rng, GR_FORMAT_DXT5, 1);
    std::vector<uint16_t> source(16);
    for (uint16_t& v : source)
        v = (uint16_t)(0x8000 | (rng() & 0xfff));
    const std::vector<uint32_t> d = DecodeBlock(GR_FORMAT_DXT5, dest);
    std::vector<uint32_t> texels(16);
    for (unsigned i = 0; i < 16; ++i) {
        const uint32_t s = WidenModel(GR_FORMAT_ARGB4444, source[i]);
        texels[i] = std::max(136u, d[i] >> 24) << 24;
        for (unsigned shift = 0; shift < 24; shift += 8) {
            const uint32_t sc = (s >> shift) & 255, dc = (d[i] >> shift) & 255;
            texels[i] |= (sc - (7 * sc + 8) / 15 + (7 * dc + 8) / 15) << shift;
        }
    }
    RunRoutine(GR_FORMAT_DXT5, GR_FORMAT_ARGB4444, BLEND, dest.data(), 16, source.data(), 8, {4, 4});
    EXPECT_EQ(dest, EncodeTexels(GR_FORMAT_DXT5, texels));
}

TEST(ImgBltBlendDxt, AlphaOnlyAndLightDestinations) {
    std::mt19937 rng(20);
    std::vector<uint32_t> source(16);
    for (uint32_t& v : source)
        v = rng();
    // DXTA takes the larger alpha; keeping its alpha it stores its own decoded alphas.
    const Bytes dxta = RandomBlocks(rng, GR_FORMAT_DXTA, 1);
    const std::vector<uint32_t> alphas = DecodeBlock(GR_FORMAT_DXTA, dxta);
    std::vector<uint32_t> larger(16);
    for (unsigned i = 0; i < 16; ++i)
        larger[i] = std::max(source[i] >> 24, alphas[i] >> 24) << 24;
    Bytes got = dxta;
    RunRoutine(GR_FORMAT_DXTA, GR_FORMAT_ARGB8888, BLEND, got.data(), 8, source.data(), 16, {4, 4});
    EXPECT_EQ(got, EncodeTexels(GR_FORMAT_DXTA, larger));
    got = dxta;
    RunRoutine(GR_FORMAT_DXTA, GR_FORMAT_ARGB8888, KEEP_ALPHA, got.data(), 8, source.data(), 16, {4, 4});
    EXPECT_EQ(got, EncodeTexels(GR_FORMAT_DXTA, alphas));
    // DXTL: an opaque grey 200 over any light block reads back as that grey.
    std::vector<uint32_t> grey(16, 0xFFC8C8C8);
    got = RandomBlocks(rng, GR_FORMAT_DXTL, 1);
    RunRoutine(GR_FORMAT_DXTL, GR_FORMAT_ARGB8888, BLEND, got.data(), 16, grey.data(), 16, {4, 4});
    for (uint32_t t : DecodeBlock(GR_FORMAT_DXTL, got)) {
        EXPECT_EQ(t >> 24, 255u);
        EXPECT_NEAR((double)(t & 255), 200.0, 4.0);
    }
}

// ---- block sources ------------------------------------------------------------------------------

struct BlockRow {
    unsigned dest, source;
    uint32_t flags;
};
const BlockRow kBlockRows[] = {
    {GR_FORMAT_DXT2, GR_FORMAT_DXT2, BLEND},      {GR_FORMAT_DXT2, GR_FORMAT_DXT2, KEEP_ALPHA},
    {GR_FORMAT_DXT3, GR_FORMAT_DXT3, BLEND},      {GR_FORMAT_DXT3, GR_FORMAT_DXT3, KEEP_ALPHA},
    {GR_FORMAT_DXT4, GR_FORMAT_DXT4, BLEND},      {GR_FORMAT_DXT4, GR_FORMAT_DXT4, KEEP_ALPHA},
    {GR_FORMAT_DXT5, GR_FORMAT_DXT5, BLEND},      {GR_FORMAT_DXT5, GR_FORMAT_DXT5, KEEP_ALPHA},
    {GR_FORMAT_DXT5, GR_FORMAT_DXT5, KEEP_RGB},   {GR_FORMAT_DXT3, GR_FORMAT_DXT2, BLEND},
    {GR_FORMAT_DXT3, GR_FORMAT_DXT2, KEEP_ALPHA}, {GR_FORMAT_DXT1, GR_FORMAT_DXT2, BLEND},
    {GR_FORMAT_DXT1, GR_FORMAT_DXT3, BLEND},      {GR_FORMAT_DXT1, GR_FORMAT_DXT5, KEEP_ALPHA},
};

bool Premultiplied(unsigned format) {
    return format == GR_FORMAT_DXT2 || format == GR_FORMAT_DXT4;
}

// The per-texel path: the source's stored colour and alpha, the destination as its
// format decodes, blended and encoded again.
Bytes PerTexel(const BlockRow& row, const Bytes& dest, const Bytes& source) {
    const Coding s = CodingOf(row.source);
    uint32_t from[16], texels[16];
    ImgDxtDecodeBlock(from, source.data(), s.kind, 0);
    Decode(texels, dest.data(), CodingOf(row.dest));
    for (unsigned i = 0; i < 16; ++i) {
        if (row.flags == KEEP_RGB)
            texels[i] = std::max(from[i] >> 24, texels[i] >> 24) << 24 | (texels[i] & 0xffffff);
        else
            texels[i] = BlendRule(from[i], texels[i], Premultiplied(row.source), row.flags == KEEP_ALPHA);
    }
    return EncodeTexels(row.dest, std::vector<uint32_t>(texels, texels + 16));
}

TEST(ImgBltBlendDxt, MixedSourceBlocksBlendEveryTexel) {
    std::mt19937 rng(5);
    for (const BlockRow& row : kBlockRows) {
        SCOPED_TRACE(testing::Message() << "destination " << row.dest << " source " << row.source << " flags "
                                        << row.flags);
        // Three blocks in a row, a rectangle that cuts the last (blocks are whole anyway).
        const Bytes source = RandomBlocks(rng, row.source, 3), before = RandomBlocks(rng, row.dest, 3);
        Bytes dest = before;
        RunRoutine(row.dest, row.source, row.flags, dest.data(), dest.size(), source.data(), source.size(), {10, 3});
        const unsigned db = BlockBytes(row.dest), sb = BlockBytes(row.source);
        for (unsigned b = 0; b < 3; ++b) {
            const Bytes d(before.begin() + b * db, before.begin() + (b + 1) * db);
            const Bytes s(source.begin() + b * sb, source.begin() + (b + 1) * sb);
            EXPECT_EQ(Bytes(dest.begin() + b * db, dest.begin() + (b + 1) * db), PerTexel(row, d, s)) << "block " << b;
        }
    }
}

// Alpha halves of a whole block (the colour half follows), by the encodings listed for
// the alpha tests.
const uint64_t kExplicitOpaque = ~(uint64_t)0, kExplicitTransparent = 0;
const uint64_t kInterpOpaque[] = {
    0xFF,               // alpha0 255, every index 0
    0xFFFFFFFFFFFF8080, // alpha0 = alpha1, every index 7 (six alphas: 255)
    0xFFFFFFFFFFFF1000, // alpha0 0 below alpha1 16, every index 7
};
const uint64_t kInterpTransparent[] = {
    0x2492492492490000 | 0x40, // alpha1 0, every index 1 (halves 0x249249)
    0x0000000000007700,        // alpha0 0, every index 0
};
// Uniform blocks in encodings the tests do not list.
const uint64_t kInterpUniformOther[] = {
    0x249249249249FFFF, // alpha0 = alpha1 = 255, every index 1
    0x0000000000000101, // alpha 1 everywhere
};

Bytes WithAlpha(uint64_t alpha, const Bytes& colour) {
    Bytes b(8);
    std::memcpy(b.data(), &alpha, 8);
    b.insert(b.end(), colour.begin(), colour.end());
    return b;
}

TEST(ImgBltBlendDxt, UniformSourceBlocksAreSettledByTheirAlphaWords) {
    std::mt19937 rng(6);
    const Bytes fourColour = Words({0x1234F800, 0x1B1B1B1B});
    for (const BlockRow& row : kBlockRows) {
        SCOPED_TRACE(testing::Message() << "destination " << row.dest << " source " << row.source << " flags "
                                        << row.flags);
        const bool interpolated = row.source == GR_FORMAT_DXT4 || row.source == GR_FORMAT_DXT5;
        // Opaque destinations, so that every copy the flags allow applies.
        Bytes dest = RandomBlocks(rng, row.dest, 1);
        if (row.dest == GR_FORMAT_DXT1)
            dest = Words({0x1234F800, 0xE4E4E4E4});
        else
            std::memset(dest.data(), 0xFF, 8);

        std::vector<uint64_t> transparent = {kExplicitTransparent}, opaque = {kExplicitOpaque};
        if (interpolated) {
            transparent.assign(std::begin(kInterpTransparent), std::end(kInterpTransparent));
            opaque.assign(std::begin(kInterpOpaque), std::end(kInterpOpaque));
        }
        for (uint64_t alpha : transparent)
            EXPECT_EQ(BlendBlock(row.dest, row.source, row.flags, dest, WithAlpha(alpha, fourColour)), dest)
                << std::hex << "transparent " << alpha;
        for (uint64_t alpha : opaque) {
            const Bytes source = WithAlpha(alpha, fourColour);
            Bytes want = dest;
            if (row.dest == GR_FORMAT_DXT1)
                want = fourColour;
            else if (row.flags == KEEP_RGB)
                std::memcpy(want.data(), source.data(), 8);
            else if (row.flags == KEEP_ALPHA)
                std::memcpy(want.data() + 8, source.data() + 8, 8);
            else
                want = source;
            EXPECT_EQ(BlendBlock(row.dest, row.source, row.flags, dest, source), want)
                << std::hex << "opaque " << alpha;
        }
        if (interpolated)
            for (uint64_t alpha : kInterpUniformOther) {
                const Bytes source = WithAlpha(alpha, fourColour);
                EXPECT_EQ(BlendBlock(row.dest, row.source, row.flags, dest, source), PerTexel(row, dest, source))
                    << std::hex << "other encoding " << alpha;
            }
    }
    // The other encoding of an opaque DXT5 block gives the copy's picture only within
    // the encoder's precision.
    const Bytes source = WithAlpha(kInterpUniformOther[0], fourColour);
    const Bytes dest = RandomBlocks(rng, GR_FORMAT_DXT5, 1);
    const std::vector<uint32_t> got = DecodeBlock(GR_FORMAT_DXT5,
                                                  BlendBlock(GR_FORMAT_DXT5, GR_FORMAT_DXT5, BLEND, dest, source)),
                                want = DecodeBlock(GR_FORMAT_DXT5, source);
    for (unsigned i = 0; i < 16; ++i) {
        EXPECT_EQ(got[i] >> 24, 255u);
        for (unsigned shift = 0; shift < 24; shift += 8)
            EXPECT_NEAR((double)((got[i] >> shift) & 255), (double)((want[i] >> shift) & 255), 12.0) << i;
    }
}

TEST(ImgBltBlendDxt, ATransparentDxt3BlockLeavesTheDestinationByteForByte) {
    std::mt19937 rng(7);
    const Bytes source = RandomBlocks(rng, GR_FORMAT_DXT3, 2);
    Bytes clear = source;
    std::memset(clear.data(), 0, 8);
    std::memset(clear.data() + 16, 0, 8);
    for (uint32_t flags : {BLEND, KEEP_ALPHA}) {
        Bytes dest = RandomBlocks(rng, GR_FORMAT_DXT3, 2);
        const Bytes before = dest;
        RunRoutine(GR_FORMAT_DXT3, GR_FORMAT_DXT3, flags, dest.data(), 32, clear.data(), 32, {8, 4});
        EXPECT_EQ(dest, before) << flags;
    }
}

TEST(ImgBltBlendDxt, NibbleFifteenOfAPremultipliedSourceReplacesTheColour) {
    // Texels 0 to 7 of the source have nibble 15 and colour 0xF81F, texels 8 to 15
    // nibble 0 and black (premultiplied): the block is neither opaque nor transparent.
    const Bytes source = Words({0xFFFFFFFF, 0, 0x0000F81F, 0x55550000});
    const Bytes dest = Words({0xFFFFFFFF, 0xFFFFFFFF, 0x000007E0, 0}); // opaque green
    const Bytes got = BlendBlock(GR_FORMAT_DXT3, GR_FORMAT_DXT2, BLEND, dest, source);
    std::vector<uint32_t> texels(16);
    for (unsigned i = 0; i < 16; ++i)
        texels[i] = i < 8 ? 0xFFFF00FF : 0xFF00FF00;
    EXPECT_EQ(got, EncodeTexels(GR_FORMAT_DXT3, texels));
    const std::vector<uint32_t> back = DecodeBlock(GR_FORMAT_DXT3, got);
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_EQ(back[i], texels[i]) << i;
}

TEST(ImgBltBlendDxt, Dxt1DestinationsFromSixteenByteSources) {
    // Columns 2 and 3 of the destination transparent (index 3 of c0 = c1), 0 and 1 red.
    const Bytes dest = Words({0xF800F800, 0xF0F0F0F0});
    const std::vector<uint32_t> d = DecodeBlock(GR_FORMAT_DXT1, dest);
    // Source nibbles 7 and 8 in alternate columns; colour black.
    uint64_t nibbles = 0;
    for (unsigned i = 0; i < 16; ++i)
        nibbles |= (uint64_t)(i % 2 ? 8 : 7) << (4 * i);
    const Bytes source = WithAlpha(nibbles, Words({0x00000000, 0}));
    const std::vector<uint32_t> got =
        DecodeBlock(GR_FORMAT_DXT1, BlendBlock(GR_FORMAT_DXT1, GR_FORMAT_DXT3, BLEND, dest, source));
    for (unsigned i = 0; i < 16; ++i) {
        const bool destClear = !(d[i] >> 24), nibbleLow = i % 2 == 0;
        EXPECT_EQ(got[i] >> 24, destClear && nibbleLow ? 0u : 255u) << i;
    }
    // Keeping the destination's alpha (from DXT5): the one-bit alpha stays as it was.
    const Bytes half = WithAlpha(0x8080, Words({0x0000FFFF, 0})); // white of alpha 128
    const std::vector<uint32_t> kept =
        DecodeBlock(GR_FORMAT_DXT1, BlendBlock(GR_FORMAT_DXT1, GR_FORMAT_DXT5, KEEP_ALPHA, dest, half));
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_EQ(kept[i] >> 24, d[i] >> 24) << i;
}

TEST(ImgBltBlendDxt, OpaqueCopiesOnlyWhereTheyShowTheBlend) {
    // A three-colour colour block in a 16-byte format reads index 3 as opaque; a DXT1
    // copy of it would turn those texels transparent, so the block is blended instead.
    const Bytes threeColour = Words({0xFFFFFFFF, 0xFFFFFFFF, 0xF800001F, 0xFFFFFFFF});
    const Bytes dest = Words({0x0000FFFF, 0});
    for (unsigned source : {GR_FORMAT_DXT2, GR_FORMAT_DXT3}) {
        const Bytes got = BlendBlock(GR_FORMAT_DXT1, source, BLEND, dest, threeColour);
        for (uint32_t t : DecodeBlock(GR_FORMAT_DXT1, got))
            EXPECT_EQ(t >> 24, 255u) << source;
    }
    // The same colour block without index 3 is copied as it stands.
    const Bytes noIndex3 = Words({0xFFFFFFFF, 0xFFFFFFFF, 0xF800001F, 0xAAAAAAAA});
    EXPECT_EQ(BlendBlock(GR_FORMAT_DXT1, GR_FORMAT_DXT3, BLEND, dest, noIndex3), Words({0xF800001F, 0xAAAAAAAA}));
    // DXT1 from DXT5 keeping alpha: copied onto a four-colour destination, blended onto
    // a three-colour one (which keeps its transparent texels).
    const Bytes opaque5 = Words({0xFF, 0, 0x001FF800, 0});
    EXPECT_EQ(BlendBlock(GR_FORMAT_DXT1, GR_FORMAT_DXT5, KEEP_ALPHA, dest, opaque5), Words({0x001FF800, 0}));
    const Bytes holes = Words({0xFFFF0000, 0x000000FF}); // texels 0 to 3 transparent
    const std::vector<uint32_t> got =
        DecodeBlock(GR_FORMAT_DXT1, BlendBlock(GR_FORMAT_DXT1, GR_FORMAT_DXT5, KEEP_ALPHA, holes, opaque5));
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_EQ(got[i], i < 4 ? got[i] & 0xffffff : 0xFFFF0000u) << i;
    // A premultiplied destination that keeps a partial alpha cannot take a straight
    // colour block: the opaque source's colour is premultiplied by that alpha instead.
    const Bytes dest2 = Words({0x88888888, 0x88888888, 0x0000FFFF, 0});   // alpha 136, white stored
    const Bytes source2 = Words({0xFFFFFFFF, 0xFFFFFFFF, 0x00008410, 0}); // opaque grey 132
    const Bytes blended = BlendBlock(GR_FORMAT_DXT2, GR_FORMAT_DXT2, KEEP_ALPHA, dest2, source2);
    const std::vector<uint32_t> sourceTexels = DecodeBlock(GR_FORMAT_DXT2, source2);
    for (uint32_t t : DecodeBlock(GR_FORMAT_DXT2, blended)) {
        EXPECT_EQ(t >> 24, 136u);
        for (unsigned shift = 0; shift < 24; shift += 8)
            EXPECT_NEAR((double)((t >> shift) & 255), (double)((sourceTexels[0] >> shift) & 255), 8.0);
    }
    // With an opaque destination the colour block is copied.
    const Bytes dest3 = Words({0xFFFFFFFF, 0xFFFFFFFF, 0x0000FFFF, 0});
    Bytes want = dest3;
    std::memcpy(want.data() + 8, source2.data() + 8, 8);
    EXPECT_EQ(BlendBlock(GR_FORMAT_DXT2, GR_FORMAT_DXT2, KEEP_ALPHA, dest3, source2), want);
}

TEST(ImgBltBlendDxt, Dxt5KeepingColourTakesTheLargerAlpha) {
    std::mt19937 rng(9);
    const Bytes dest = RandomBlocks(rng, GR_FORMAT_DXT5, 1);
    // An opaque source copies its alpha block and leaves the colour block untouched.
    const Bytes opaque = WithAlpha(0xFF, Words({0x12345678, 0x9ABCDEF0}));
    Bytes want = dest;
    std::memcpy(want.data(), opaque.data(), 8);
    EXPECT_EQ(BlendBlock(GR_FORMAT_DXT5, GR_FORMAT_DXT5, KEEP_RGB, dest, opaque), want);
    // Otherwise the colour is the destination's, encoded again, and the alpha the larger.
    const Bytes mixed = RandomBlocks(rng, GR_FORMAT_DXT5, 1);
    const std::vector<uint32_t> d = DecodeBlock(GR_FORMAT_DXT5, dest), s = DecodeBlock(GR_FORMAT_DXT5, mixed);
    std::vector<uint32_t> texels(16);
    for (unsigned i = 0; i < 16; ++i)
        texels[i] = std::max(d[i] >> 24, s[i] >> 24) << 24 | (d[i] & 0xffffff);
    EXPECT_EQ(BlendBlock(GR_FORMAT_DXT5, GR_FORMAT_DXT5, KEEP_RGB, dest, mixed), EncodeTexels(GR_FORMAT_DXT5, texels));
}

// ---- DXT1 onto DXT1 ----------------------------------------------------------------------------------

TEST(ImgBltBlendDxt, Dxt1OntoDxt1) {
    const Bytes clearDest = Words({0x12341234, 0xFFFFFFFF}); // every texel transparent
    const Bytes holes = Words({0xF800F800, 0x0000FFFF});     // rows 0 and 1 transparent, red below
    const Bytes fourColour = Words({0x001FF800, 0x1B1B1B1B});
    // A four-colour source replaces the block, transparent destination texels included.
    EXPECT_EQ(BlendBlock(GR_FORMAT_DXT1, GR_FORMAT_DXT1, BLEND, clearDest, fourColour), fourColour);
    // A wholly transparent three-colour source leaves the block, with either flag set.
    const Bytes clearSource = Words({0x80000001, 0xFFFFFFFF});
    for (uint32_t flags : {BLEND, KEEP_ALPHA})
        EXPECT_EQ(BlendBlock(GR_FORMAT_DXT1, GR_FORMAT_DXT1, flags, holes, clearSource), holes) << flags;
    // A three-colour source: its transparent texels keep the destination, the others
    // bring their colour, opaque.
    const Bytes partial = Words({0x07E007E0, 0xFFFF0000}); // rows 0 and 1 green, rows 2 and 3 transparent
    const std::vector<uint32_t> d = DecodeBlock(GR_FORMAT_DXT1, holes);
    std::vector<uint32_t> want(16);
    for (unsigned i = 0; i < 16; ++i)
        want[i] = i < 8 ? 0xFF00FF00 : d[i];
    EXPECT_EQ(BlendBlock(GR_FORMAT_DXT1, GR_FORMAT_DXT1, BLEND, holes, partial), EncodeTexels(GR_FORMAT_DXT1, want));
    // Keeping alpha: the source's colour wherever it is opaque, the destination's alpha.
    for (unsigned i = 0; i < 16; ++i)
        want[i] = i < 8 ? (d[i] & 0xff000000) | 0x00FF00 : d[i];
    EXPECT_EQ(BlendBlock(GR_FORMAT_DXT1, GR_FORMAT_DXT1, KEEP_ALPHA, holes, partial),
              EncodeTexels(GR_FORMAT_DXT1, want));
    // Keeping alpha, a four-colour source whose indices are all 3 writes that colour
    // ((0xF803, 0xF800): red 255, blue (24 + 0 + 1) / 3 = 8) and keeps the holes.
    const Bytes allThree = Words({0xF800F803, 0xFFFFFFFF});
    const std::vector<uint32_t> got =
        DecodeBlock(GR_FORMAT_DXT1, BlendBlock(GR_FORMAT_DXT1, GR_FORMAT_DXT1, KEEP_ALPHA, holes, allThree));
    for (unsigned i = 0; i < 16; ++i) {
        EXPECT_EQ(got[i] >> 24, d[i] >> 24) << i;
        if (got[i] >> 24) {
            EXPECT_EQ(got[i], 0xFFFF0008u) << i;
        }
    }
}

// ---- through the dispatch ------------------------------------------------------------------------------

TEST(ImgBltBlendDxt, Rgb565IntoDxt5BlendsThroughArgb8888) {
    std::mt19937 rng(11);
    std::vector<uint16_t> source(8 * 8);
    std::vector<uint32_t> wide(8 * 8);
    for (size_t i = 0; i < source.size(); ++i) {
        source[i] = (uint16_t)rng();
        wide[i] = WidenModel(GR_FORMAT_RGB565, source[i]);
    }
    Bytes dest = RandomBlocks(rng, GR_FORMAT_DXT5, 4), want = dest;
    void* destBits[2] = {dest.data(), nullptr};
    void* sourceBits[2] = {source.data(), nullptr};
    unsigned passes = 0;
    ImgBlt(destBits, nullptr, GR_FORMAT_DXT5, {0, 0}, {8, 8}, nullptr, sourceBits, nullptr, GR_FORMAT_RGB565,
           {0, 0, 8, 8}, {8, 8}, nullptr, 1, BLEND, &passes);
    EXPECT_EQ(passes, 2u);
    RunRoutine(GR_FORMAT_DXT5, GR_FORMAT_ARGB8888, BLEND, want.data(), 32, wide.data(), 32, {8, 8});
    EXPECT_EQ(dest, want);
}

} // namespace

} // namespace ImgBltBlendDxtTestLocal

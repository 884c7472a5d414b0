// Compressed texture writer: every file it writes reads back through the reader
// (verbatim parts byte for byte, coded parts as their canonical blocks) over corpus
// crops and random levels of every DXT format; the refusals; each section's decision
// and head on small levels; terrain borders; the settling of the colour head.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Gr/Img/ImgKtexLocal.h"
#include "Tests/Fixtures/ImgCorpus.h"
#include "Tests/Support/TestSupport.h"

#include <cstring>
#include <random>
#include <vector>

namespace ImgKtexWriteTestLocal {

namespace {

using Bytes = std::vector<uint8_t>;

// DXT1 has no separate alpha part, DXTA has nothing but one, and the other six pair an alpha part
// with a colour part, so looping over the list reaches each case of ShapeOf.
constexpr unsigned kDxtFormats[] = {GR_FORMAT_DXT1, GR_FORMAT_DXT2, GR_FORMAT_DXT3, GR_FORMAT_DXT4,
                                    GR_FORMAT_DXT5, GR_FORMAT_DXTA, GR_FORMAT_DXTL, GR_FORMAT_DXTN};

// Layout of one block as the checks need it. alpha means a separate 8-byte alpha part at offset 0,
// and interp that this part holds two endpoints and 3-bit indices instead of explicit values.
// colorOffset is usable only when color is set: for DXTA it is 8, already the start of the next
// block.
struct Shape {
    bool alpha, color, interp;
    unsigned blockBytes, colorOffset;
};
// Anything that is not DXT1 or DXTA falls through to the 16-byte shape, so pass only formats from
// kDxtFormats.
Shape ShapeOf(unsigned format) {
    if (format == GR_FORMAT_DXT1)
        return {false, true, false, 8, 0};
    if (format == GR_FORMAT_DXTA)
        return {true, false, true, 8, 8};
    return {true, true, format != GR_FORMAT_DXT2 && format != GR_FORMAT_DXT3, 16, 8};
}

// Assembles the word byte by byte, low byte first, so the result depends neither on the host's
// byte order nor on the alignment of p. PutWord is its exact inverse.
uint32_t Word(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
void PutWord(uint8_t* p, uint32_t w) {
    for (unsigned i = 0; i < 4; ++i)
        p[i] = (uint8_t)(w >> (8 * i));
}

// A side that has shrunk to nothing still counts as one texel: 12 at level 4 gives 12 >> 4 = 0,
// hence 1.
uint32_t Side(uint32_t side, unsigned level) {
    return side >> level ? side >> level : 1;
}
// Partial blocks count as whole ones. A 20x12 image has 5 * 3 = 15 blocks at level 0, and at level
// 1 (10x6) it has 3 * 2 = 6.
uint32_t BlockCount(ImgDims dims, unsigned level) {
    return ((Side(dims.x, level) + 3) / 4) * ((Side(dims.y, level) + 3) / 4);
}

// A DXT image: one byte vector per level.
struct Image {
    unsigned format;
    ImgDims dims;
    std::vector<Bytes> levels;
    // Builds the null-terminated pointer table that the codec calls take. The pointers lead into
    // this image's own vectors, so the table is valid only while the image lives and no level is
    // resized.
    std::vector<void*> Table() {
        std::vector<void*> table;
        for (Bytes& level : levels)
            table.push_back(level.data());
        table.push_back(nullptr);
        return table;
    }
};

// Every level comes out zero-filled at its exact block size. levelCount may go past the 1x1 level,
// because Side never drops below 1.
Image Blank(unsigned format, ImgDims dims, unsigned levelCount) {
    Image image{format, dims, {}};
    for (unsigned n = 0; n < levelCount; ++n)
        image.levels.emplace_back(BlockCount(dims, n) * ShapeOf(format).blockBytes);
    return image;
}

// The success check is an EXPECT, so a failed encode is recorded and the test still goes on with
// whatever the array holds.
Bytes Encode(Image& image, const char* magic = "KTEX") {
    TArray<uint8_t> file;
    std::vector<void*> table = image.Table();
    EXPECT_EQ(ImgKtexEncode(table.data(), image.format, image.dims, (unsigned)image.levels.size(), magic, &file), 1);
    return Bytes(file.Data(), file.Data() + file.Count());
}

// Reads a file back into levels of the exact size, so ASan sees a stray write.
Image Decode(const Bytes& file, unsigned expectedLevels) {
    unsigned format = 0, levels = 0;
    ImgDims dims = {0, 0};
    EXPECT_EQ(ImgKtexIdentify(file.data(), file.size(), &format, &dims, &levels), 1);
    EXPECT_EQ(levels, expectedLevels);
    // The buffers are sized from what the file itself declares, not from the source image, so a
    // wrong format or size in the header shows up in the later comparison.
    Image image = Blank(format, dims, levels);
    std::vector<void*> table = image.Table();
    ImgKtexDecode(file.data(), file.size(), format, dims, levels, table.data(), nullptr);
    return image;
}

// bytes counts the 8 bytes of the head itself as well as the data after it. data points into the
// file's bytes, so the file vector must outlive the heads.
struct LevelHead {
    uint32_t bytes, flags;
    const uint8_t* data;
};
std::vector<LevelHead> Heads(const Bytes& file) {
    std::vector<LevelHead> heads;
    // The first level head follows a 12-byte file header, and each later one starts bytes further
    // on.
    for (size_t offset = 12; offset + 8 <= file.size();) {
        heads.push_back({Word(&file[offset]), Word(&file[offset + 4]), &file[offset + 8]});
        // A size of 0 would keep the loop on the same offset for ever, so the walk ends at a head
        // that claims no data. That head is still returned.
        if (heads.back().bytes <= 8)
            break;
        offset += heads.back().bytes;
    }
    return heads;
}

// The colour a solid colour part shows (0xRRGGBB), or ~0 when it is not solid.
uint32_t ShownColor(uint32_t endpoints, uint32_t indices) {
    // These four words are the ones where all sixteen 2-bit indices agree. Equal endpoints under
    // mixed indices therefore count as not solid, although the texels would match.
    if (indices != 0 && indices != 0x55555555u && indices != 0xAAAAAAAAu && indices != 0xFFFFFFFFu)
        return ~0u;
    uint8_t block[8];
    PutWord(block, endpoints);
    PutWord(block + 4, indices);
    uint32_t texels[16];
    ImgDxtDecodeBlock(texels, block, IMG_DXT_ALPHA_1BIT, IMG_DXT_MODE_STRAIGHT);
    // With one index throughout, the first texel speaks for all sixteen. A transparent block has
    // no opaque colour to report and also yields ~0, which no 24-bit colour can equal.
    return texels[0] >> 24 == 0xFF ? texels[0] & 0xFFFFFF : ~0u;
}

// Returns the alpha that all sixteen texels share, or ~0 when they differ. Unlike ShownColor it
// compares decoded values, so mixed indices that lead to the same alpha still count as solid.
uint32_t InterpValue(const uint8_t* part) {
    uint32_t texels[16] = {};
    ImgDxtDecodeAlphaInterp(texels, part);
    for (uint32_t t : texels)
        if (t >> 24 != texels[0] >> 24)
            return ~0u;
    return texels[0] >> 24;
}

// Checks a read-back level against its source: verbatim parts byte for byte; coded
// parts only where the source part was solid, as the canonical part of its value, and
// every colour-run block of the level showing one stored head's solid block.
void ExpectReadBack(unsigned format, const Bytes& source, const Bytes& back, uint32_t blocks, unsigned level) {
    const Shape s = ShapeOf(format);
    // Kept across the whole block loop, because a level has a single colour head: the first colour
    // part that differs from its source sets it, and each later one must match it.
    bool haveHead = false;
    uint32_t headPart[2] = {};
    for (uint32_t i = 0; i < blocks; ++i) {
        const uint8_t* in = &source[i * s.blockBytes];
        const uint8_t* out = &back[i * s.blockBytes];
        SCOPED_TRACE(testing::Message() << "level " << level << " block " << i);
        if (s.alpha && std::memcmp(in, out, 8)) {
            // Explicit alpha spells out a value for each texel, so one set of alphas has one
            // encoding and even a part restored from a run must equal its source.
            ASSERT_TRUE(s.interp) << "explicit alpha parts are unique";
            const uint32_t value = InterpValue(in);
            ASSERT_NE(value, ~0u);
            // Both endpoints hold the value and every index is 0. A source with endpoints 40 and
            // 91 and index 1 everywhere shows 91, so if it was coded it reads back as 91, 91 and
            // six zero bytes.
            const uint8_t canonical[8] = {(uint8_t)value, (uint8_t)value, 0, 0, 0, 0, 0, 0};
            EXPECT_EQ(0, std::memcmp(out, canonical, 8));
        }
        if (!s.color)
            continue;
        const uint8_t* inColor = in + s.colorOffset;
        const uint8_t* outColor = out + s.colorOffset;
        // Equal bytes pass whether the part was stored verbatim or rebuilt from a run. The two
        // can't be told apart here, so such a block does not set the head either.
        if (!std::memcmp(inColor, outColor, 8))
            continue;
        const uint32_t inEnd = Word(inColor), inIdx = Word(inColor + 4);
        // This is the one form in which coded transparent DXT1 blocks come back: endpoints 0xFFFE
        // and 0xFFFF select the three-colour mode, where index 3 is transparent. The source must
        // have been fully transparent too, with index 3 throughout and a first endpoint no greater
        // than the second.
        if (format == GR_FORMAT_DXT1 && Word(outColor) == 0xFFFFFFFEu && Word(outColor + 4) == 0xFFFFFFFFu) {
            EXPECT_EQ(inIdx, 0xFFFFFFFFu);
            EXPECT_GE(inEnd >> 16, inEnd & 0xFFFF);
            continue;
        }
        const uint32_t inShown = ShownColor(inEnd, inIdx);
        ASSERT_NE(inShown, ~0u) << "a coded colour part must have been solid";
        if (!haveHead) {
            haveHead = true;
            headPart[0] = Word(outColor);
            headPart[1] = Word(outColor + 4);
            const uint32_t head = ShownColor(headPart[0], headPart[1]);
            ASSERT_NE(head, ~0u);
        }
        EXPECT_EQ(Word(outColor), headPart[0]);
        EXPECT_EQ(Word(outColor + 4), headPart[1]);
        // Where a solid block can show the source colour, the texels are unchanged.
        uint32_t exact[2];
        ImgDxtSolidColorBlock(exact, inShown, format == GR_FORMAT_DXT1);
        // A colour that no solid block reproduces may come back slightly changed, as the settling
        // tests below show, so equality is demanded only when its own solid block shows it
        // exactly.
        if (ShownColor(exact[0], exact[1]) == inShown) {
            EXPECT_EQ(ShownColor(headPart[0], headPart[1]), inShown);
        }
    }
}

// Levels of a file's chain: until both sides shifted are 0.
unsigned FileChain(ImgDims dims) {
    unsigned n = 0;
    while ((dims.x >> n) || (dims.y >> n))
        ++n;
    return n;
}

// Encodes with the default KTEX magic, so terrain borders, which change blocks on purpose, never
// enter this comparison.
void ExpectRoundTrip(Image& image) {
    const Bytes file = Encode(image);
    // An image may offer more levels than its size allows. The file is expected to stop at the end
    // of the chain, so only the common part is compared.
    const unsigned levels = std::min((unsigned)image.levels.size(), FileChain(image.dims));
    const Image back = Decode(file, levels);
    const std::vector<LevelHead> heads = Heads(file);
    // Must be an ASSERT: the loop below indexes heads by level and would run past the end if the
    // walk had stopped early.
    ASSERT_EQ(heads.size(), levels);
    for (unsigned n = 0; n < levels; ++n) {
        // Coding may never cost space: a level takes at most its raw blocks plus the 8-byte head.
        EXPECT_LE(heads[n].bytes, 8 + image.levels[n].size()) << "level " << n;
        ExpectReadBack(image.format, image.levels[n], back.levels[n], BlockCount(image.dims, n), n);
    }
}

// ---- sources ----------------------------------------------------------------------------------
void EncodeTexels(unsigned format, uint32_t* texels, uint8_t* block) {
    unsigned alphaEnc = 0, alphaMode = 0, count = 0;
    ImgDxtGetFormatCoding(format, &alphaEnc, &alphaMode);
    uint32_t words[IMG_DXT_MAX_BLOCK_WORDS] = {};
    ImgDxtEncodeBlock(words, &count, texels, alphaEnc, alphaMode);
    for (unsigned i = 0; i < count; ++i)
        PutWord(block + 4 * i, words[i]);
}

// A crop of a corpus image, encoded level by level from the crop's own pixels.
Image CorpusImage(unsigned format, const ImgCorpusImage& corpus, uint32_t side) {
    Image image = Blank(format, ImgDims{side, side}, 3);
    for (unsigned n = 0; n < 3; ++n) {
        const uint32_t s = side >> n;
        for (uint32_t by = 0; by < s / 4; ++by)
            for (uint32_t bx = 0; bx < s / 4; ++bx) {
                uint32_t texels[16];
                // Smaller levels take every 2^n-th pixel without filtering. At level 2, texel 5 of
                // block (1, 0) samples x = (4 + 1) << 2 = 20 and y = (0 + 1) << 2 = 4.
                for (unsigned t = 0; t < 16; ++t)
                    texels[t] = ImgCorpusPixel(corpus.kind, corpus.size, corpus.seed, (bx * 4 + t % 4) << n,
                                               (by * 4 + t / 4) << n);
                EncodeTexels(format, texels, &image.levels[n][(by * (s / 4) + bx) * ShapeOf(format).blockBytes]);
            }
    }
    return image;
}

// Random blocks with many solid parts: a few solid colours and alphas, transparent
// DXT1 blocks, and noise.
Image RandomImage(unsigned format, ImgDims dims, unsigned levelCount, uint32_t seed) {
    // A fixed seed makes each image reproducible. Every draw shifts the ones after it, so adding
    // or removing an rng call changes all later blocks.
    std::mt19937 rng(seed);
    const Shape s = ShapeOf(format);
    const uint32_t colors[] = {0xFF0000, 0x123456, 0x808080, 0x0000FF};
    Image image = Blank(format, dims, levelCount);
    for (unsigned n = 0; n < levelCount; ++n) {
        for (uint32_t i = 0; i < BlockCount(dims, n); ++i) {
            uint8_t* block = &image.levels[n][i * s.blockBytes];
            // Noise goes in first and solid parts are laid over it, each with even odds, so solid
            // and noisy alpha and colour parts occur in all combinations.
            for (unsigned b = 0; b < s.blockBytes; ++b)
                block[b] = (uint8_t)rng();
            if (s.alpha && rng() % 2) {
                const unsigned pick = rng() % 3;
                if (!s.interp) {
                    std::memset(block, pick == 0 ? 0 : (pick == 1 ? 0xFF : 0x77), 8);
                } else {
                    // Solid through any index, in either block mode.
                    const unsigned e = rng() % 8;
                    // Sixteen 3-bit indices fill the 48 bits after the endpoints, low byte first.
                    // For e = 1 the six bytes are 49 92 24 49 92 24 in hex.
                    uint64_t indices = 0;
                    for (unsigned t = 0; t < 16; ++t)
                        indices |= (uint64_t)e << (3 * t);
                    block[0] = pick == 0 ? 0 : (uint8_t)(40 * pick);
                    block[1] = pick == 0 ? 0 : (uint8_t)(90 + pick);
                    for (unsigned b = 0; b < 6; ++b)
                        block[2 + b] = (uint8_t)(indices >> (8 * b));
                }
            }
            if (s.color && rng() % 2) {
                uint8_t* part = block + s.colorOffset;
                const unsigned pick = rng() % 6;
                uint32_t solid[2];
                if (pick < 4) {
                    ImgDxtSolidColorBlock(solid, colors[pick], format == GR_FORMAT_DXT1);
                } else if (pick == 4) {
                    solid[0] = rng(); // any endpoints, one index everywhere
                    // Multiplying by 0x55555555 repeats a 2-bit index sixteen times, so index 2
                    // becomes 0xAAAAAAAA.
                    solid[1] = (rng() % 4) * 0x55555555u;
                } else {
                    const uint32_t c0 = rng() & 0xFFFF, c1 = rng() & 0xFFFF;
                    // The smaller endpoint goes into the low half. First not above second is what
                    // selects the three-colour mode, and only there does index 3 mean transparent
                    // in DXT1.
                    solid[0] = c0 <= c1 ? c0 | (c1 << 16) : c1 | (c0 << 16); // transparent
                    solid[1] = 0xFFFFFFFFu;
                }
                PutWord(part, solid[0]);
                PutWord(part + 4, solid[1]);
            }
        }
    }
    return image;
}

class ImgKtexWrite : public ::testing::Test {
protected:
    // Runs the image startup list once for the whole suite, before its first test.
    static void SetUpTestSuite() { StartupRun(g_startupImg, g_startupImgCount); }
};

// ---- round trips ----------------------------------------------------------------------------
TEST_F(ImgKtexWrite, CorpusCropsReadBack) {
    for (unsigned format : kDxtFormats)
        for (unsigned c : {1u, 3u, 4u, 5u}) {
            SCOPED_TRACE(testing::Message() << "format " << format << " " << s_imgCorpus[c].name);
            Image image = CorpusImage(format, s_imgCorpus[c], 64);
            ExpectRoundTrip(image);
        }
}

TEST_F(ImgKtexWrite, RandomLevelsReadBack) {
    // Besides a plain square, these cover sides that are no power of two (20x12), an image smaller
    // than one block (3x1) and a long strip whose short side reaches 1 at level 3 (256x8).
    const ImgDims shapes[] = {{64, 64}, {20, 12}, {3, 1}, {256, 8}};
    uint32_t seed = 1;
    for (unsigned format : kDxtFormats)
        for (const ImgDims& dims : shapes) {
            SCOPED_TRACE(testing::Message() << "format " << format << " " << dims.x << "x" << dims.y);
            Image image = RandomImage(format, dims, ImgCalcLevelCount(dims) < 4 ? ImgCalcLevelCount(dims) : 4, seed++);
            ExpectRoundTrip(image);
        }
}

// Covers formats that are not DXT, a side of 65536 in either direction (one more than 16 bits
// hold) and a level count of zero.
TEST_F(ImgKtexWrite, RefusalsLeaveTheFileAlone) {
    const struct {
        unsigned format;
        ImgDims dims;
        unsigned levels;
    } cases[] = {
        {GR_FORMAT_ARGB8888, {8, 8}, 1}, {GR_FORMAT_P8, {8, 8}, 1},   {GR_FORMAT_DXT1, {65536, 4}, 1},
        {GR_FORMAT_DXT5, {4, 65536}, 1}, {GR_FORMAT_DXT3, {8, 8}, 0},
    };
    // 256 bytes are far fewer than a 65536x4 level would take, so the refusal has to come before
    // any block is read.
    Bytes level(64 * 4, 0x11);
    void* table[2] = {level.data(), nullptr};
    for (const auto& c : cases) {
        TArray<uint8_t> file;
        const uint8_t before[3] = {1, 2, 3};
        // The array starts out non-empty so that clearing it, or writing a header before refusing,
        // would be noticed.
        ArrayAssign(&file, before, 3);
        EXPECT_EQ(ImgKtexEncode(table, c.format, c.dims, c.levels, "KTEX", &file), 0) << c.format;
        ASSERT_EQ(file.Count(), 3u);
        EXPECT_EQ(0, std::memcmp(file.Data(), before, 3));
    }
}

// ---- section decisions ------------------------------------------------------------------------
std::string StreamBits(const uint8_t* data, unsigned bits) {
    std::string text;
    for (unsigned i = 0; i < bits; ++i)
        text += (Word(data + 4 * (i / 32)) >> (31 - i % 32)) & 1 ? '1' : '0';
    return text;
}

TEST_F(ImgKtexWrite, TransparentDxt1LevelIsRunsOfEighteen) {
    Image image = Blank(GR_FORMAT_DXT1, ImgDims{32, 20}, 1); // 40 blocks
    for (uint32_t i = 0; i < 40; ++i) {
        // The first endpoint is 0 and the second is larger and different in every block. All are
        // transparent, so they must still join into runs although their bytes differ.
        PutWord(&image.levels[0][8 * i], 0x0000 | ((0x1000u + i) << 16));
        PutWord(&image.levels[0][8 * i + 4], 0xFFFFFFFFu);
    }
    const Bytes file = Encode(image);
    const std::vector<LevelHead> heads = Heads(file);
    EXPECT_EQ(heads[0].flags, (uint32_t)KTEX_LEVEL_TRANSPARENT_RUNS);
    // Runs 18, 18 and 4 (00 then 17 - 4 = 1101), each of kind 1; one word, nothing else.
    EXPECT_EQ(heads[0].bytes, 12u);
    // Split up, this reads 01 1, 01 1, 00 1101 1: a run code followed by its kind bit, three
    // times. That is 13 bits, and 19 zeros pad the word.
    EXPECT_EQ(StreamBits(heads[0].data, 32), "01101100110110000000000000000000");
}

TEST_F(ImgKtexWrite, ExplicitAlphaSectionOnlyWhenItPays) {
    std::mt19937 rng(5);
    struct Case {
        const char* name;
        uint8_t alphaByte; // every block's alpha part, or 0 for random parts
        unsigned solidBlocks;
        uint32_t flags;
    } cases[] = {
        {"one solid block among 512", 0, 1, 0},
        {"alternating alphas 0 and 15", 0xF0, 0, 0},
        {"all solid 15", 0xFF, 0, KTEX_LEVEL_EXPLICIT_ALPHA_RUNS},
    };
    for (const Case& c : cases) {
        Image image = Blank(GR_FORMAT_DXT3, ImgDims{128, 64}, 1);
        Bytes& level = image.levels[0];
        for (uint32_t i = 0; i < 512; ++i) {
            for (unsigned b = 0; b < 16; ++b)
                level[16 * i + b] = (uint8_t)rng();
            // Sets the low index bit of texel 0 and, on the next line, clears that of texel 4. The
            // two indices then always differ, no colour part is solid, and the flags depend on
            // alpha alone.
            level[16 * i + 12] |= 1; // index words never solid
            level[16 * i + 13] &= 0xFE;
            if (c.alphaByte)
                std::memset(&level[16 * i], c.alphaByte, 8);
        }
        // The spacing has room for up to 12 solid blocks, the last at 100 + 37 * 11 = 507 of 512.
        for (unsigned k = 0; k < c.solidBlocks; ++k)
            std::memset(&level[16 * (100 + 37 * k)], 0xFF, 8);
        const Bytes file = Encode(image);
        EXPECT_EQ(Heads(file)[0].flags, c.flags) << c.name;
        if (!c.flags) {
            // With no section chosen, the level is exactly its head and raw blocks: 8 + 8192 =
            // 8200 bytes.
            EXPECT_EQ(Heads(file)[0].bytes, 8u + 512 * 16) << c.name;
        }
        ExpectRoundTrip(image);
    }
}

TEST_F(ImgKtexWrite, ExplicitAlphaHeadIsTheFirstValueToLead) {
    // Solid alphas 5, 9, 9, 5 in block order: 9 reaches two first.
    Image image = Blank(GR_FORMAT_DXT3, ImgDims{16, 4}, 1);
    // The counts go 5:1, 9:1, 9:2, 5:2. The final tie does not take the lead back from 9.
    const uint8_t alphas[] = {0x55, 0x99, 0x99, 0x55};
    for (unsigned i = 0; i < 4; ++i) {
        std::memset(&image.levels[0][16 * i], alphas[i], 8);
        PutWord(&image.levels[0][16 * i + 8], 0x1234ABCDu + i);
        PutWord(&image.levels[0][16 * i + 12], 0x0123E4E4u + i);
    }
    const Bytes file = Encode(image);
    ASSERT_EQ(Heads(file)[0].flags, (uint32_t)KTEX_LEVEL_EXPLICIT_ALPHA_RUNS);
    // The section opens with the 4-bit head value, and 1001 is 9.
    EXPECT_EQ(StreamBits(Heads(file)[0].data, 4), "1001");
}

TEST_F(ImgKtexWrite, ColourHeadTiesGoToTheSmallerValue) {
    // Two exactly showable colours, eight blocks each, the larger one first.
    Image image = Blank(GR_FORMAT_DXT5, ImgDims{64, 4}, 1);
    std::mt19937 rng(9);
    for (unsigned i = 0; i < 16; ++i) {
        uint8_t* block = &image.levels[0][16 * i];
        for (unsigned b = 0; b < 8; ++b)
            block[b] = (uint8_t)rng();
        block[2] = 0x01; // alpha indices 1, 0, ...: never solid
        uint32_t solid[2];
        // Red fills the first eight blocks and blue the last eight. If ties went to the first
        // value seen, as for explicit alpha, red would win; the smaller number 0x0000FF must win
        // instead.
        ImgDxtSolidColorBlock(solid, i < 8 ? 0xFF0000 : 0x0000FF, false);
        PutWord(block + 8, solid[0]);
        PutWord(block + 12, solid[1]);
    }
    const Bytes file = Encode(image);
    ASSERT_EQ(Heads(file)[0].flags, (uint32_t)KTEX_LEVEL_COLOR_RUNS);
    // The 24-bit head colour comes first in the stream and so fills the top of the first word; the
    // low 8 bits already belong to what follows.
    EXPECT_EQ(Word(Heads(file)[0].data) >> 8, 0x0000FFu);
    ExpectRoundTrip(image);
}

// The flag needs all of these at once: the KTTX magic, a side of 256, explicit alpha (DXT2 or
// DXT3) and level 0. Each case without the flag breaks one condition.
TEST_F(ImgKtexWrite, TerrainBordersOnlyOnATerrainLevelZeroOf256) {
    struct Case {
        const char* magic;
        uint32_t side;
        unsigned format;
        uint32_t level0Flag, level1Flag;
    } cases[] = {
        {"KTTX", 256, GR_FORMAT_DXT3, KTEX_LEVEL_TERRAIN_BORDERS, 0},
        {"KTTX", 256, GR_FORMAT_DXT2, KTEX_LEVEL_TERRAIN_BORDERS, 0},
        {"KTEX", 256, GR_FORMAT_DXT3, 0, 0},
        {"KTTX", 512, GR_FORMAT_DXT3, 0, 0},
        {"KTTX", 256, GR_FORMAT_DXT5, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.magic << " " << c.side << " format " << c.format);
        Image image = RandomImage(c.format, ImgDims{c.side, c.side}, 2, c.side);
        const Bytes file = Encode(image, c.magic);
        const std::vector<LevelHead> heads = Heads(file);
        EXPECT_EQ(heads[0].flags & KTEX_LEVEL_TERRAIN_BORDERS, c.level0Flag);
        EXPECT_EQ(heads[1].flags & KTEX_LEVEL_TERRAIN_BORDERS, c.level1Flag);
        const Image back = Decode(file, 2);
        // Blocks off the borders read back as without borders.
        const uint32_t across = c.side / 4;
        Image plain = image;
        // The same image written without borders serves as the reference. The source itself would
        // not do, since coded solid parts may come back in canonical form.
        const Image reference = Decode(Encode(plain, "KTEX"), 2);
        for (uint32_t r = 0; r < across; ++r)
            for (uint32_t col = 0; col < across; ++col) {
                // The 32-bit mask is applied to block rows and columns and repeats every 32, so
                // twice across the 64 blocks of a 256 side. When no border flag is expected, no
                // block counts as border and the whole level must match.
                const bool border =
                    c.level0Flag && (((TERRAIN_BORDERS >> (r & 31)) & 1) || ((TERRAIN_BORDERS >> (col & 31)) & 1));
                if (!border) {
                    EXPECT_EQ(0, std::memcmp(&back.levels[0][16 * (r * across + col)],
                                             &reference.levels[0][16 * (r * across + col)], 16));
                }
            }
        EXPECT_EQ(back.levels[1], reference.levels[1]);
    }
}

// ---- colour head settling ---------------------------------------------------------------------
// DXT5 blocks all showing the midpoint of a three-colour part (blue 128), which no
// four-colour solid block shows exactly.
Image MidpointImage() {
    Image image = Blank(GR_FORMAT_DXT5, ImgDims{32, 8}, 1);
    for (unsigned i = 0; i < 16; ++i) {
        uint8_t* block = &image.levels[0][16 * i];
        std::memset(block, 0, 8);
        // Texel 0 uses index 1 and shows the second endpoint, 0, while the others show 10 + i. No
        // alpha part is solid, so the colour head stays first in the level's data.
        block[0] = (uint8_t)(10 + i); // indices 1, 0, 0...: no solid alpha part
        block[2] = 0x01;
        // Endpoint 0 is black and endpoint 1 full blue. As the first is smaller, index 2 is their
        // midpoint, (0 + 255) / 2, which rounds to 128.
        PutWord(block + 8, 0x0000 | (0x001Fu << 16));
        PutWord(block + 12, 0xAAAAAAAAu);
    }
    return image;
}

TEST_F(ImgKtexWrite, ColourHeadSettlesOnAColourItsBlockShows) {
    Image image = MidpointImage();
    // Checks the premise first: if the decoder rounded the midpoint differently, the expectations
    // below would test another colour.
    ASSERT_EQ(ShownColor(0x001F0000u, 0xAAAAAAAAu), 0x000080u);
    const Bytes file = Encode(image);
    const LevelHead head = Heads(file)[0];
    ASSERT_TRUE(head.flags & KTEX_LEVEL_COLOR_RUNS);
    ASSERT_FALSE(head.flags & KTEX_LEVEL_INTERP_ALPHA_RUNS);
    const uint32_t stored = Word(head.data) >> 8;
    uint32_t block[2];
    ImgDxtSolidColorBlock(block, stored, false);
    EXPECT_NE(stored, 0x000080u);
    // A settled head is a fixed point: the solid block built from it shows that very colour, so
    // encoding it again would change nothing.
    EXPECT_EQ(ShownColor(block[0], block[1]), stored);
    const Image back = Decode(file, 1);
    for (unsigned i = 0; i < 16; ++i) {
        EXPECT_EQ(Word(&back.levels[0][16 * i + 8]), block[0]) << i;
        EXPECT_EQ(Word(&back.levels[0][16 * i + 12]), block[1]) << i;
    }
}

// Stands in for the colour a block shows and always answers with a different one, so settling can
// never reach a fixed point.
uint32_t NeverSettles(uint32_t color, bool) {
    return (color + 1) & 0xFFFFFF;
}

TEST_F(ImgKtexWrite, ColourHeadSettlingStopsWithinItsBound) {
    const ImgKtexShownColorProc previous = ImgKtexSetShownColorHook(NeverSettles);
    Image image = MidpointImage();
    const Bytes file = Encode(image);
    // The hook outlives the call, so it is put back right after the encode, before any check and
    // before other tests can encode with it.
    ImgKtexSetShownColorHook(previous);
    const uint32_t stored = Word(Heads(file)[0].data) >> 8;
    // Each round adds one to the colour, so the distance from 0x000080 counts the rounds: exactly
    // KTEX_SETTLE_ROUNDS were made.
    EXPECT_EQ(stored, 0x000080u + KTEX_SETTLE_ROUNDS);
    // Whatever head was stored, the runs read back as its solid block.
    uint32_t block[2];
    ImgDxtSolidColorBlock(block, stored, false);
    const Image back = Decode(file, 1);
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_EQ(Word(&back.levels[0][16 * i + 8]), block[0]) << i;
}

} // namespace

} // namespace ImgKtexWriteTestLocal

// Image flips: every format but DXTN against a reference that decodes, flips and
// compares pixels; the index fields of hand-made blocks; the registry's shared keys;
// which levels each stage takes in the chains the graphics core hands over; and the
// refusal of DXTN.
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Gr/Img/ImgBltLocal.h"
#include "Engine/Gr/Img/ImgFlipLocal.h"
#include "Tests/Support/TestSupport.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace ImgFlipTestLocal {

namespace {

// Fixture of all flip tests. GoogleTest runs the suite setup before the first test of each suite
// that uses it, so the image startup list also runs for the death test suite below.
class ImgFlipTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartupRun(g_startupImg, g_startupImgCount); }
};

bool IsBlockFormat(unsigned format) {
    return ImgFmtClassify(format) & IMG_FMT_COMPRESSED;
}

// Halves each side per level, rounding down but not below 1: 6 x 5 goes to 3 x 2 and then 1 x 1.
// The stage rule and the reference both depend on these sizes.
ImgDims LevelDims(ImgDims dims, unsigned level) {
    ImgDims d{dims.x >> level, dims.y >> level};
    return {d.x ? d.x : 1, d.y ? d.y : 1};
}

// An allocated image of random bytes, freed with the test.
struct Image {
    void** levels = nullptr;
    uint32_t* palette = nullptr;
    unsigned format;
    ImgDims dims;
    unsigned count;

    // The bytes come from the caller's generator, so an image's content depends on how many images
    // were made before it. With the tests' fixed seeds each run sees the same data.
    Image(unsigned fmt, ImgDims d, unsigned n, std::mt19937& rng) : format(fmt), dims(d), count(n) {
        levels = ImgMemAlloc(format, dims, count, &palette);
        for (unsigned j = 0; j < count; ++j) {
            uint8_t* bytes = (uint8_t*)levels[j];
            for (uint64_t i = 0; i < Bytes(j); ++i)
                bytes[i] = (uint8_t)rng();
        }
        if (palette)
            for (unsigned i = 0; i < 256; ++i)
                palette[i] = rng();
    }
    // Only the level table is handed to MemFree; the level and palette pointers are not freed one
    // by one.
    ~Image() { MemFree(levels); }
    // A copy would hold the same table and free it a second time.
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    size_t Bytes(unsigned level) const { return (size_t)ImgCalcFormatLevelSize(format, dims, level); }
    std::vector<uint8_t> Copy(unsigned level) const {
        const uint8_t* bytes = (const uint8_t*)levels[level];
        return std::vector<uint8_t>(bytes, bytes + Bytes(level));
    }
};

// Texel (x, y) of a whole-block grid moved as the flip moves it within `inside`
// (x < inside.x, y < inside.y); texels outside stay.
template <class T>
std::vector<T> FlipGrid(const std::vector<T>& grid, uint32_t width, ImgDims inside, unsigned flipX, unsigned flipY) {
    // Starting from a copy leaves texels outside `inside` as they were, and reading from `grid`
    // while writing `out` means no texel is overwritten before it is moved.
    std::vector<T> out = grid;
    for (uint32_t y = 0; y < inside.y; ++y)
        for (uint32_t x = 0; x < inside.x; ++x) {
            // With `inside` 2 wide in a grid 4 wide, columns 0 and 1 trade places and columns 2
            // and 3 stay.
            uint32_t x2 = flipX ? inside.x - 1 - x : x, y2 = flipY ? inside.y - 1 - y : y;
            out[(size_t)y2 * width + x2] = grid[(size_t)y * width + x];
        }
    return out;
}

// Every texel of every block of a level, padding included, by the blits' decoding.
std::vector<uint32_t> DecodeBlocks(const uint8_t* bytes, unsigned format, ImgDims dims, uint32_t* gridWidth) {
    // Sides round up to whole blocks: a 2 x 1 level still has one block, and so a 4 x 4 grid.
    const uint32_t cols = (dims.x + 3) / 4, rows = (dims.y + 3) / 4;
    // A block has 16 texels, so its bytes are 16 * bits / 8: 8 for the 4 bits of DXT1, 16 for the
    // 8 bits of DXT5.
    const unsigned blockBytes = ImgFmtGetBitsPerPixel(format) * 2;
    *gridWidth = cols * 4;
    std::vector<uint32_t> grid((size_t)cols * 4 * rows * 4);
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) {
            // Texel i lies in row i / 4 and column i % 4 of its block. In a level two blocks wide,
            // texel 6 of the second block lands in row 1, column 6, which is grid index 14.
            uint32_t texels[16];
            ImgBltDxtDecodeTexels(texels, bytes + ((size_t)r * cols + c) * blockBytes, format);
            for (unsigned i = 0; i < 16; ++i)
                grid[(size_t)(r * 4 + i / 4) * cols * 4 + c * 4 + i % 4] = texels[i];
        }
    return grid;
}

// One level converted with the blit routines, a level table of one entry each way.
std::vector<uint8_t> Convert(const void* source, unsigned sourceFormat, unsigned destFormat, ImgDims dims,
                             size_t destBytes) {
    std::vector<uint8_t> dest(destBytes);
    void* destTable[2] = {dest.data(), nullptr};
    const void* sourceTable[2] = {source, nullptr};
    ImgBltLevels(destTable, nullptr, destFormat, nullptr, sourceTable, nullptr, sourceFormat, nullptr, dims, 1, 0,
                 nullptr);
    return dest;
}

// The stage that takes a level: F a block (or pixel) flip of the whole level, S the
// flip inside one block, B through ARGB 8888 and the encoder.
std::string StagesByRule(unsigned format, ImgDims dims, unsigned levels, unsigned flipX, unsigned flipY) {
    // The stage only moves forward from F to S to B and is kept between levels, so once a level
    // needs B every smaller one goes there too, even if it would fit inside one block.
    std::string stages;
    const ImgDims block = ImgFmtGetBlockDims(format);
    char stage = 'F';
    for (unsigned j = 0; j < levels; ++j) {
        ImgDims d = LevelDims(dims, j);
        // A partial width always ends the whole-block stage, but a partial height does so only for
        // a vertical flip: 4 x 1 flipped horizontally is still F.
        if (stage == 'F' && (d.x % block.x || (flipY && d.y % block.y)))
            stage = 'S';
        // Tested in the same pass as the check above, so a level can go straight from F to B. DXT5
        // of 16 x 64 flipped vertically does so at level 3: 2 is not a multiple of 4, and 8 is
        // taller than a block.
        if (stage == 'S' && (d.x > 4 || d.y > 4))
            stage = 'B';
        stages += stage;
    }
    return stages;
}

// Flips `image` and checks every level against the reference of its stage. Levels of
// the first two stages must also come back byte for byte from a second flip.
void CheckFlip(Image& image, unsigned flipX, unsigned flipY, const std::string& stages) {
    const unsigned format = image.format;
    std::vector<std::vector<uint8_t>> before;
    for (unsigned j = 0; j < image.count; ++j)
        before.push_back(image.Copy(j));
    // Without a palette the range is empty, and the comparison further down is skipped.
    std::vector<uint32_t> paletteBefore(image.palette, image.palette + (image.palette ? 256 : 0));

    ImgFlip(image.levels, format, image.dims.x, image.dims.y, image.count, flipX, flipY);

    for (unsigned j = 0; j < image.count; ++j) {
        const ImgDims d = LevelDims(image.dims, j);
        const std::string where = std::string("format ") + std::to_string(format) + " level " + std::to_string(j) +
                                  " (" + std::to_string(d.x) + " x " + std::to_string(d.y) + ") flip " +
                                  std::to_string(flipX) + std::to_string(flipY) + " stage " + stages[j];
        const std::vector<uint8_t> after = image.Copy(j);
        if (!IsBlockFormat(format)) {
            // Pixels are compared as groups of `unit` raw bytes, so the check holds for any pixel
            // layout and would also catch bytes swapped within a pixel.
            const unsigned unit = ImgFmtGetBitsPerPixel(format) / 8;
            std::vector<std::vector<uint8_t>> pixels((size_t)d.x * d.y);
            for (size_t i = 0; i < pixels.size(); ++i)
                pixels[i].assign(&before[j][i * unit], &before[j][i * unit] + unit);
            std::vector<std::vector<uint8_t>> flipped = FlipGrid(pixels, d.x, d, flipX, flipY);
            std::vector<uint8_t> expected;
            for (const auto& p : flipped)
                expected.insert(expected.end(), p.begin(), p.end());
            ASSERT_EQ(after, expected) << where;
            continue;
        }
        // The reference takes the same route as the stage: decode to ARGB 8888, flip, encode
        // again. Both sides use the same blits, so the result must match byte for byte although
        // the encoding loses detail.
        if (stages[j] == 'B') {
            std::vector<uint8_t> argb = Convert(before[j].data(), format, GR_FORMAT_ARGB8888, d, (size_t)d.x * d.y * 4);
            std::vector<uint32_t> pixels(argb.size() / 4);
            std::memcpy(pixels.data(), argb.data(), argb.size());
            pixels = FlipGrid(pixels, d.x, d, flipX, flipY);
            std::vector<uint8_t> expected = Convert(pixels.data(), GR_FORMAT_ARGB8888, format, d, after.size());
            ASSERT_EQ(after, expected) << where;
            continue;
        }
        uint32_t gridWidth;
        std::vector<uint32_t> grid = DecodeBlocks(before[j].data(), format, d, &gridWidth);
        // In stage F whole blocks move, padding included, so the reference flips the full grid: 4
        // x 1 mirrors all four rows of its block. In stage S only the level's own texels move: for
        // 2 x 2 the other twelve must stay where they were.
        const ImgDims moved = stages[j] == 'F' ? ImgDims{gridWidth, (uint32_t)(grid.size() / gridWidth)} : d;
        std::vector<uint32_t> expected = FlipGrid(grid, gridWidth, moved, flipX, flipY);
        ASSERT_EQ(DecodeBlocks(after.data(), format, d, &gridWidth), expected) << where;
    }
    // The flip is to move indices only, so every palette entry must be what it was.
    if (image.palette) {
        EXPECT_EQ(std::vector<uint32_t>(image.palette, image.palette + 256), paletteBefore);
    }

    // The block and pixel flips are their own inverses.
    ImgFlip(image.levels, format, image.dims.x, image.dims.y, image.count, flipX, flipY);
    for (unsigned j = 0; j < image.count; ++j) {
        // Stage B is left out because its texels were encoded anew, and a second pass need not
        // give the first bytes back.
        if (stages[j] != 'B') {
            ASSERT_EQ(image.Copy(j), before[j]) << "format " << format << " level " << j << " after two flips";
        }
    }
}

// Each pair is flipX, then flipY. The pair without any flip is missing here because it has no
// routine; NoFlagChangesNothing covers it.
constexpr unsigned FLIPS[3][2] = {{0, 1}, {1, 1}, {1, 0}};

TEST_F(ImgFlipTest, EveryFormatAndLevelMatchesTheFlippedReference) {
    std::mt19937 rng(127);
    // The sizes reach all three stages for block formats. The 6 x 5 chain, for one, fits neither
    // whole blocks nor a single block, so it starts in B, while 64 x 64 ends in S.
    const struct {
        ImgDims dims;
        unsigned levels;
    } chains[] = {{{64, 64}, 7}, {{16, 64}, 7}, {{8, 16}, 5}, {{4, 1}, 3}, {{32, 8}, 6}, {{6, 5}, 3}};
    for (unsigned format = 0; format < GR_FORMATS; ++format) {
        // ImgFlip asserts on this format when a flip is asked for, as the death test at the end
        // shows.
        if (format == GR_FORMAT_DXTN)
            continue;
        for (const auto& chain : chains)
            for (const auto& flip : FLIPS) {
                Image image(format, chain.dims, chain.levels, rng);
                CheckFlip(image, flip[0], flip[1], StagesByRule(format, chain.dims, chain.levels, flip[0], flip[1]));
                // An ASSERT inside CheckFlip returns only from CheckFlip, so the loops have to be
                // left here or one fault would repeat for every later image.
                if (HasFatalFailure())
                    return;
            }
    }
}

// The chains the graphics core meets, with the stage of each level written out.
TEST_F(ImgFlipTest, LevelsGoToTheStagesTheirSizesAllow) {
    const struct {
        unsigned format;
        ImgDims dims;
        unsigned levels, flipX, flipY;
        const char* stages;
    } cases[] = {
        {GR_FORMAT_DXT1, {64, 64}, 7, 0, 1, "FFFFFSS"}, // 64 to 4 whole, 2 x 2 and 1 x 1 inside a block
        {GR_FORMAT_DXT5, {16, 64}, 7, 0, 1, "FFFBBBB"}, // 2 x 8 and everything after through ARGB 8888
        {GR_FORMAT_DXT3, {8, 16}, 5, 1, 0, "FFSSS"},    // 2 x 4 inside its block
        {GR_FORMAT_DXTA, {4, 1}, 3, 1, 0, "FSS"},       // a horizontal flip takes a partial height
        {GR_FORMAT_DXTL, {4, 1}, 3, 0, 1, "SSS"},
        {GR_FORMAT_DXT2, {32, 8}, 6, 1, 1, "FFBBBB"}, // 8 x 2 is wider than a block
    };
    std::mt19937 rng(4);
    for (const auto& c : cases) {
        // Holds the rule itself to the stages written out by hand. The sweep above takes its
        // stages from the same function, so a mistake in it would otherwise go unseen.
        ASSERT_EQ(StagesByRule(c.format, c.dims, c.levels, c.flipX, c.flipY), c.stages);
        Image image(c.format, c.dims, c.levels, rng);
        CheckFlip(image, c.flipX, c.flipY, c.stages);
    }
}

// ---- hand-made blocks -------------------------------------------------------------

uint64_t PackFields(const unsigned (&values)[16], unsigned bits) {
    // Texel 0 takes the lowest bits: 2-bit values 3, 2, 1, 0 pack to 0x1b. Values are not masked,
    // so each must fit in `bits` or it would spill into its neighbour.
    uint64_t v = 0;
    for (unsigned i = 0; i < 16; ++i)
        v |= (uint64_t)values[i] << (bits * i);
    return v;
}

// `count` is in bytes, not bits, and the low byte goes first. GetBits reads the same order back.
void PutBits(uint8_t* bytes, unsigned count, uint64_t value) {
    for (unsigned i = 0; i < count; ++i)
        bytes[i] = (uint8_t)(value >> (8 * i));
}

uint64_t GetBits(const uint8_t* bytes, unsigned count) {
    uint64_t v = 0;
    for (unsigned i = 0; i < count; ++i)
        v |= (uint64_t)bytes[i] << (8 * i);
    return v;
}

TEST_F(ImgFlipTest, ColourIndexBytesReverseVerticallyAndTheirFieldsHorizontally) {
    // color0, color1, then one index byte per texel row.
    const uint8_t block[8] = {0x34, 0x12, 0x78, 0x56, 0x1b, 0x01, 0x00, 0xe4};
    // Within a byte the leftmost texel has the lowest two bits, so mirroring 0x01 moves its field
    // from bit 0 to bit 6 and gives 0x40, and 0x1b becomes 0xe4.
    const struct {
        unsigned flipX, flipY;
        uint8_t indices[4];
    } cases[] = {
        {0, 1, {0xe4, 0x00, 0x01, 0x1b}},
        {1, 0, {0xe4, 0x40, 0x00, 0x1b}}, // 0x1b is fields 3, 2, 1, 0 from bit 0
        {1, 1, {0x1b, 0x00, 0x40, 0xe4}},
    };
    for (const auto& c : cases) {
        uint8_t level[8];
        std::memcpy(level, block, 8);
        void* table[2] = {level, nullptr};
        ImgFlip(table, GR_FORMAT_DXT1, 4, 4, 1, c.flipX, c.flipY);
        // Indices refer to the two endpoint colours by position, so a flip inside the block must
        // leave those four bytes alone.
        EXPECT_EQ(std::memcmp(level, block, 4), 0) << "endpoints moved";
        EXPECT_EQ(std::memcmp(level + 4, c.indices, 4), 0) << "flip " << c.flipX << c.flipY;
    }
}

TEST_F(ImgFlipTest, ExplicitAlphaWordsReverseVerticallyAndTheirNibblesHorizontally) {
    // Each word is one texel row with the leftmost texel in the low nibble, so a horizontal flip
    // reverses the hex digits: 0x1234 becomes 0x4321.
    const uint16_t words[4] = {0x1234, 0xabcd, 0x0f00, 0x8001};
    const struct {
        unsigned flipX, flipY;
        uint16_t words[4];
    } cases[] = {
        {0, 1, {0x8001, 0x0f00, 0xabcd, 0x1234}},
        {1, 0, {0x4321, 0xdcba, 0x00f0, 0x1008}},
        {1, 1, {0x1008, 0x00f0, 0xdcba, 0x4321}},
    };
    const uint8_t colour[8] = {0xff, 0xff, 0x00, 0x00, 0x1b, 0x1b, 0x1b, 0x1b};
    for (unsigned format : {GR_FORMAT_DXT2, GR_FORMAT_DXT3})
        for (const auto& c : cases) {
            uint8_t level[16];
            std::memcpy(level, words, 8);
            std::memcpy(level + 8, colour, 8);
            void* table[2] = {level, nullptr};
            ImgFlip(table, format, 4, 4, 1, c.flipX, c.flipY);
            uint16_t got[4];
            std::memcpy(got, level, 8);
            for (unsigned r = 0; r < 4; ++r)
                EXPECT_EQ(got[r], c.words[r]) << "row " << r << " flip " << c.flipX << c.flipY;
            // Only the endpoints of the colour half are checked here; its index bytes are the
            // subject of the test above.
            EXPECT_EQ(std::memcmp(level + 8, colour, 4), 0);
        }
}

TEST_F(ImgFlipTest, InterpolatedAlphaRowsReverseVerticallyAndTheirFieldsHorizontally) {
    // Sixteen 3-bit fields fill six bytes, and a row takes 12 bits, so row 1 starts in the middle
    // of a byte. That is why the expected values are given per texel and packed, rather than
    // written as bytes.
    const unsigned texels[16] = {1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 7, 7, 6, 1, 2, 5};
    const struct {
        unsigned flipX, flipY;
        unsigned texels[16];
    } cases[] = {
        {0, 1, {6, 1, 2, 5, 0, 0, 7, 7, 5, 6, 7, 0, 1, 2, 3, 4}},
        {1, 0, {4, 3, 2, 1, 0, 7, 6, 5, 7, 7, 0, 0, 5, 2, 1, 6}},
        {1, 1, {5, 2, 1, 6, 7, 7, 0, 0, 0, 7, 6, 5, 4, 3, 2, 1}},
    };
    for (unsigned format : {GR_FORMAT_DXT4, GR_FORMAT_DXT5, GR_FORMAT_DXTL, GR_FORMAT_DXTA})
        for (const auto& c : cases) {
            // Bytes 0 and 1 are the alpha endpoints and the indices follow. The four formats share
            // this layout at the start of the block, so one table of expectations serves them all.
            uint8_t level[16] = {200, 17};
            PutBits(level + 2, 6, PackFields(texels, 3));
            for (unsigned i = 8; i < 16; ++i)
                level[i] = 0;
            void* table[2] = {level, nullptr};
            ImgFlip(table, format, 4, 4, 1, c.flipX, c.flipY);
            EXPECT_EQ(level[0], 200);
            EXPECT_EQ(level[1], 17);
            EXPECT_EQ(GetBits(level + 2, 6), PackFields(c.texels, 3))
                << "format " << format << " flip " << c.flipX << c.flipY;
        }
}

TEST_F(ImgFlipTest, ABlockMovesWholeWithItsEndpoints) {
    // 8 x 4 DXT1: two blocks, flipped horizontally, trade places; their index bytes
    // are mirrored and their endpoints travel with them.
    uint8_t level[16] = {1, 2, 3, 4, 0x01, 0x02, 0x03, 0x04, 5, 6, 7, 8, 0x40, 0x80, 0xc0, 0x00};
    void* table[2] = {level, nullptr};
    ImgFlip(table, GR_FORMAT_DXT1, 8, 4, 1, 1, 0);
    // The second block now comes first, with its endpoints 5 to 8 and its index bytes mirrored:
    // 0x40, 0x80, 0xc0 become 0x01, 0x02, 0x03. In the other block 0x04, a 1 in the second field,
    // becomes 0x10, a 1 in the third.
    const uint8_t expected[16] = {5, 6, 7, 8, 0x01, 0x02, 0x03, 0x00, 1, 2, 3, 4, 0x40, 0x80, 0xc0, 0x10};
    EXPECT_EQ(std::memcmp(level, expected, 16), 0);
}

TEST_F(ImgFlipTest, SharedKeysStillFindEachRoutineByItsThreeFields) {
    const uint32_t kinds[] = {8, 16, 24, 32, 0, 1, 2, 3};
    for (uint32_t kind : kinds) {
        // The two single-axis flips of a kind have the same key, so a lookup that trusted the key
        // alone could return the wrong axis. The loop below checks the three fields of what was
        // found.
        EXPECT_EQ(ImgFlipKey(kind, 0, 1), ImgFlipKey(kind, 1, 0)) << "kind " << kind;
        for (const auto& flip : FLIPS) {
            const ImgFlipRoutine* routine = ImgFlipRegistryFind(kind, flip[0], flip[1]);
            ASSERT_NE(routine, nullptr) << "kind " << kind;
            EXPECT_EQ(routine->m_flipKind, kind);
            EXPECT_EQ(routine->m_flipX, flip[0]);
            EXPECT_EQ(routine->m_flipY, flip[1]);
        }
        // A lookup without any flip, or with a kind that has no routines, as the two below, must
        // answer null.
        EXPECT_EQ(ImgFlipRegistryFind(kind, 0, 0), nullptr);
    }
    EXPECT_EQ(ImgFlipRegistryFind(12, 1, 0), nullptr);
    EXPECT_EQ(ImgFlipRegistryFind(4, 1, 1), nullptr);
}

// ---- the small-level cases --------------------------------------------------------

TEST_F(ImgFlipTest, Dxt5TwoByTwoHorizontalExchangesOnlyTheInsideColumns) {
    unsigned alpha[16], colour[16];
    for (unsigned i = 0; i < 16; ++i) {
        // Both patterns give neighbouring texels different values, so an exchange that was missed
        // or made in the wrong place shows up. The first alpha row is 1, 6, 3, 0.
        alpha[i] = (i * 5 + 1) % 8;
        colour[i] = (i * 3 + 1) % 4;
    }
    uint8_t level[16] = {90, 30};
    PutBits(level + 2, 6, PackFields(alpha, 3));
    level[8] = 0x11, level[9] = 0x22, level[10] = 0x33, level[11] = 0x44;
    PutBits(level + 12, 4, PackFields(colour, 2));
    void* table[2] = {level, nullptr};
    ImgFlip(table, GR_FORMAT_DXT5, 2, 2, 1, 1, 0);

    unsigned expectedAlpha[16], expectedColour[16];
    std::memcpy(expectedAlpha, alpha, sizeof(alpha));
    std::memcpy(expectedColour, colour, sizeof(colour));
    // Only the 2 x 2 corner belongs to the level. Alpha row 0 turns from 1, 6, 3, 0 into 6, 1, 3,
    // 0: columns 2 and 3 are padding and stay, as do rows 2 and 3.
    for (unsigned row : {0u, 1u}) {
        std::swap(expectedAlpha[row * 4], expectedAlpha[row * 4 + 1]);
        std::swap(expectedColour[row * 4], expectedColour[row * 4 + 1]);
    }
    EXPECT_EQ(level[0], 90);
    EXPECT_EQ(level[1], 30);
    EXPECT_EQ(GetBits(level + 2, 6), PackFields(expectedAlpha, 3));
    // The four endpoint bytes read as one value, low byte first, are unchanged.
    EXPECT_EQ(GetBits(level + 8, 4), 0x44332211u);
    EXPECT_EQ(GetBits(level + 12, 4), PackFields(expectedColour, 2));
}

TEST_F(ImgFlipTest, Dxt3TwoByTwoVerticalExchangesRowsZeroAndOneInTwoColumns) {
    unsigned alpha[16], colour[16];
    for (unsigned i = 0; i < 16; ++i) {
        alpha[i] = i;
        // The row number shifts each row by one, 0, 1, 2, 3 and then 1, 2, 3, 0, so that
        // exchanging two rows changes the indices.
        colour[i] = (i / 4 + i) % 4;
    }
    uint8_t level[16];
    PutBits(level, 8, PackFields(alpha, 4));
    level[8] = 0xaa, level[9] = 0xbb, level[10] = 0xcc, level[11] = 0xdd;
    PutBits(level + 12, 4, PackFields(colour, 2));
    void* table[2] = {level, nullptr};
    ImgFlip(table, GR_FORMAT_DXT3, 2, 2, 1, 0, 1);

    unsigned expectedAlpha[16], expectedColour[16];
    std::memcpy(expectedAlpha, alpha, sizeof(alpha));
    std::memcpy(expectedColour, colour, sizeof(colour));
    // Texel `column` trades with the one a row below, four fields on. Alpha row 0 becomes 4, 5, 2,
    // 3, its last two being padding.
    for (unsigned column : {0u, 1u}) {
        std::swap(expectedAlpha[column], expectedAlpha[4 + column]);
        std::swap(expectedColour[column], expectedColour[4 + column]);
    }
    EXPECT_EQ(GetBits(level, 8), PackFields(expectedAlpha, 4));
    EXPECT_EQ(GetBits(level + 8, 4), 0xddccbbaau);
    EXPECT_EQ(GetBits(level + 12, 4), PackFields(expectedColour, 2));
}

TEST_F(ImgFlipTest, PixelCases) {
    // A row of four ARGB 8888 pixels flipped both ways is mirrored.
    uint32_t row[4] = {0, 1, 2, 3};
    // At a height of 1 the vertical flip has nothing to exchange, so asking for both must give the
    // plain mirror image.
    void* table[2] = {row, nullptr};
    ImgFlip(table, GR_FORMAT_ARGB8888, 4, 1, 1, 1, 1);
    EXPECT_EQ(row[0], 3u);
    EXPECT_EQ(row[1], 2u);
    EXPECT_EQ(row[2], 1u);
    EXPECT_EQ(row[3], 0u);

    // Odd sides keep their middle row or column; three-byte pixels move whole.
    uint8_t rgb[3 * 3 * 3];
    for (unsigned i = 0; i < sizeof(rgb); ++i)
        rgb[i] = (uint8_t)i;
    table[0] = rgb;
    ImgFlip(table, GR_FORMAT_RGB888, 3, 3, 1, 1, 1);
    // Flipped both ways, pixel p of the nine comes from 8 - p while its three bytes keep their
    // order: pixel 0 ends up as 24, 25, 26 and pixel 4 stays in the middle.
    for (unsigned p = 0; p < 9; ++p)
        for (unsigned b = 0; b < 3; ++b)
            EXPECT_EQ(rgb[p * 3 + b], (8 - p) * 3 + b) << "pixel " << p;
}

TEST_F(ImgFlipTest, PalettedImageFlipsItsIndicesAndKeepsItsPalette) {
    std::mt19937 rng(8);
    Image image(GR_FORMAT_P8, ImgDims{16, 8}, 5, rng);
    ASSERT_NE(image.palette, nullptr);
    // The sides go down to 1 x 1, yet every level stays in F because single pixels leave no
    // partial block. CheckFlip also compares the palette.
    CheckFlip(image, 1, 1, "FFFFF");
}

TEST_F(ImgFlipTest, NoFlagChangesNothing) {
    std::mt19937 rng(9);
    // DXTN belongs in this list: without a flag the call must return before it gets to the refusal
    // of that format.
    for (unsigned format : {GR_FORMAT_ARGB8888, GR_FORMAT_DXT1, GR_FORMAT_DXT5, GR_FORMAT_DXTN}) {
        Image image(format, ImgDims{16, 8}, 5, rng);
        std::vector<std::vector<uint8_t>> before;
        for (unsigned j = 0; j < 5; ++j)
            before.push_back(image.Copy(j));
        ImgFlip(image.levels, format, 16, 8, 5, 0, 0);
        for (unsigned j = 0; j < 5; ++j)
            EXPECT_EQ(image.Copy(j), before[j]) << "format " << format << " level " << j;
    }
}

using ImgFlipDeathTest = ImgFlipTest;

TEST_F(ImgFlipDeathTest, Dxtn) {
    uint8_t level[16] = {};
    void* table[2] = {level, nullptr};
    // One flag has to be set, since without any the call is accepted for DXTN too. The text ties
    // the death to the format switch and not to some other assert.
    EXPECT_ASSERT_DEATH(ImgFlip(table, GR_FORMAT_DXTN, 4, 4, 1, 1, 0), "No valid case for switch variable 'format'");
}

} // namespace

} // namespace ImgFlipTestLocal

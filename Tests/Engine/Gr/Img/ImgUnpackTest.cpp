// Alpha unpacking: both halves of ARGB 8888 by the table, DXT5 alphas moved within the
// interpolated block's precision with colour blocks untouched, blocks with alpha0 0
// kept, whole mip chains processed level by level, and unsupported formats reported
// and left alone.
#include "Base/Rtl/Startup.h"
#include "Engine/Gr/Img/Img.h"
#include "Base/Rtl/Mem.h"
#include "Tests/Support/TestSupport.h"

#include <cstring>
#include <random>
#include <vector>

namespace ImgUnpackTestLocal {

namespace {

class ImgUnpack : public ::testing::Test {
protected:
    // Runs the image code's startup entries once, before the first test of the suite, so the tests
    // share that state and none of them repeats it.
    static void SetUpTestSuite() { StartupRun(g_startupImg, g_startupImgCount); }
};

// Computed separately from the tested code. The lower half doubles and sticks at 255 from 128 on;
// the upper half gives 0 below 128 and ends at 254 for 255, so it never yields 255.
unsigned Expected(unsigned alpha, unsigned lowerHalf) {
    // The documented table, case by case.
    if (lowerHalf)
        return alpha < 128 ? 2 * alpha : 255;
    return alpha < 128 ? 0 : 2 * (alpha - 128);
}

TEST_F(ImgUnpack, Argb8888HalvesFollowTheTableAndKeepColour) {
    struct Case {
        unsigned alpha, lower, upper;
    } const cases[] = {
        {0, 0, 0},     {1, 2, 0},       {127, 254, 0},   {128, 255, 0},
        {129, 255, 2}, {200, 255, 144}, {254, 255, 252}, {255, 255, 254},
    };
    for (unsigned lowerHalf : {1u, 0u}) {
        // Built anew for each half, because the call changes the pixels in place.
        uint32_t pixels[8];
        // A different colour in each pixel, so a result written to the wrong place is noticed as
        // well as a changed colour.
        for (unsigned i = 0; i < 8; ++i)
            pixels[i] = (cases[i].alpha << 24) | (0x123456u * (i + 1) & 0xffffff);
        void* levels[2] = {pixels, nullptr};
        ImgUnpackApply(levels, GR_FORMAT_ARGB8888, ImgDims{8, 1}, 1, lowerHalf);
        for (unsigned i = 0; i < 8; ++i) {
            EXPECT_EQ(pixels[i] >> 24, lowerHalf ? cases[i].lower : cases[i].upper)
                << "alpha " << cases[i].alpha << " lowerHalf " << lowerHalf;
            EXPECT_EQ(pixels[i] & 0xffffff, 0x123456u * (i + 1) & 0xffffff);
        }
    }
}

// A DXT5 level of random blocks; `blocks` of them.
std::vector<uint8_t> RandomDxt5Level(std::mt19937& rng, unsigned blocks) {
    // A DXT5 block is 16 bytes: eight of alpha followed by eight of colour.
    std::vector<uint8_t> bytes(16 * blocks);
    for (unsigned b = 0; b < blocks; ++b) {
        uint32_t texels[16];
        // Shapes 0 and 3 keep the random alphas. Shape 1 brings in the ends 0 and 255, which must
        // come out exact, and shape 2 stays within 100 to 155, around the 128 where the table
        // bends.
        unsigned shape = rng() % 4;
        for (uint32_t& t : texels) {
            uint32_t v = rng();
            unsigned a = v >> 24;
            if (shape == 1)
                a = (v & 1) ? 0 : (v & 2 ? 255 : a); // mixes of 0 and 255
            else if (shape == 2)
                a = 100 + a % 56; // around the middle
            t = (v & 0xffffff) | (a << 24);
        }
        uint32_t words[IMG_DXT_MAX_BLOCK_WORDS];
        unsigned count;
        ImgDxtEncodeBlock(words, &count, texels, IMG_DXT_ALPHA_INTERP, IMG_DXT_MODE_STRAIGHT);
        std::memcpy(&bytes[16 * b], words, 16);
    }
    return bytes;
}

TEST_F(ImgUnpack, Dxt5AlphasMoveByTheTableWithinBlockPrecision) {
    std::mt19937 rng(5);
    for (unsigned lowerHalf : {1u, 0u}) {
        // 18 x 10 texels: 5 x 3 blocks, the last column and row partly used.
        for (unsigned round = 0; round < 200; ++round) {
            std::vector<uint8_t> level = RandomDxt5Level(rng, 15);
            // The call works in place, so the old blocks are kept to compute what each texel
            // should become.
            std::vector<uint8_t> before = level;
            void* levels[2] = {level.data(), nullptr};
            ImgUnpackApply(levels, GR_FORMAT_DXT5, ImgDims{18, 10}, 1, lowerHalf);
            for (unsigned b = 0; b < 15; ++b) {
                const uint8_t* old = &before[16 * b];
                const uint8_t* now = &level[16 * b];
                ASSERT_EQ(std::memcmp(old + 8, now + 8, 8), 0) << "colour block " << b << " changed";
                uint32_t oldTexels[16] = {}, newTexels[16] = {};
                // Expectations start from the alphas the old block really holds, not from the
                // random texels it was encoded from, as the encoding has already moved those.
                ImgDxtDecodeAlpha(oldTexels, old);
                ImgDxtDecodeAlpha(newTexels, now);
                // Half a step of the block's values: a tenth of the inner range.
                unsigned lo = 255, hi = 0;
                for (uint32_t t : oldTexels) {
                    unsigned e = Expected(t >> 24, lowerHalf);
                    if (e > 0 && e < 255) {
                        lo = std::min(lo, e);
                        hi = std::max(hi, e);
                    }
                }
                // The 2 allows for rounding. Expected values from 20 to 220 give 200 / 10 + 2 =
                // 22. With only 0 and 255 expected, lo stays above hi and the tolerance is 0.
                int tolerance = lo <= hi ? (int)(hi - lo) / 10 + 2 : 0;
                // All sixteen texels count, including those of the edge blocks that lie outside
                // the 18 x 10 image.
                for (unsigned i = 0; i < 16; ++i) {
                    unsigned e = Expected(oldTexels[i] >> 24, lowerHalf);
                    unsigned got = newTexels[i] >> 24;
                    if (e == 0 || e == 255)
                        ASSERT_EQ(got, e) << "block " << b << " texel " << i;
                    else
                        ASSERT_NEAR((int)got, (int)e, tolerance) << "block " << b << " texel " << i;
                }
            }
        }
    }
}

TEST_F(ImgUnpack, Dxt5BlockWithAlpha0ZeroIsKept) {
    uint8_t level[32];
    uint32_t solid[2];
    // Only the alpha half of the first block. The second block starts at byte 16, and the loop
    // below fills the colour halves of both.
    ImgDxtSolidAlphaBlock(solid, 0);
    std::memcpy(level, solid, 8);
    // A six-value block 0 .. 200 whose middle alphas the table would move.
    const uint8_t sixValue[8] = {0, 200, 0x88, 0xc6, 0xfa, 0x88, 0xc6, 0xfa};
    std::memcpy(level + 16, sixValue, 8);
    for (unsigned i = 8; i < 16; ++i)
        level[i] = level[i + 16] = (uint8_t)(i * 29);
    uint8_t before[32];
    std::memcpy(before, level, 32);
    void* levels[2] = {level, nullptr};
    // The level is not restored between the two passes, because each must leave it as it was.
    for (unsigned lowerHalf : {1u, 0u}) {
        ImgUnpackApply(levels, GR_FORMAT_DXT5, ImgDims{8, 4}, 1, lowerHalf);
        EXPECT_EQ(std::memcmp(level, before, 32), 0);
    }
}

TEST_F(ImgUnpack, ChainsAreProcessedLevelByLevel) {
    // The 8 x 4 and 16 x 2 chains shrink below the size of a DXT block, so their small levels
    // still take a whole block each.
    struct Case {
        unsigned format;
        ImgDims dims;
    } const cases[] = {{GR_FORMAT_ARGB8888, {8, 4}}, {GR_FORMAT_DXT5, {8, 4}}, {GR_FORMAT_DXT5, {16, 2}}};
    for (const Case& c : cases) {
        unsigned chain = ImgCalcLevelCount(c.dims);
        // All levels, then all but the last two: the others must stay as they were.
        for (unsigned levelsDone : {chain, chain - 2}) {
            void** image = ImgMemAlloc(c.format, c.dims, chain, nullptr);
            ASSERT_NE(image, nullptr);
            for (unsigned level = 0; level < chain; ++level) {
                uint64_t size = ImgCalcFormatLevelSize(c.format, c.dims, level);
                uint8_t* bytes = (uint8_t*)image[level];
                if (c.format == GR_FORMAT_ARGB8888) {
                    for (uint64_t i = 0; i < size; i += 4) {
                        // The alpha names its level, and it stays below 128 so that the lower half
                        // simply doubles it: level 3 holds 43 and must become 86.
                        uint32_t pixel = ((40 + level) << 24) | (uint32_t)(i * 77);
                        std::memcpy(bytes + i, &pixel, 4);
                    }
                } else {
                    for (uint64_t i = 0; i < size; i += 16) {
                        uint32_t alpha[2];
                        // A solid block gives all its texels the same alpha, so the doubled value
                        // can be checked exactly, without a tolerance.
                        ImgDxtSolidAlphaBlock(alpha, 40 + level);
                        std::memcpy(bytes + i, alpha, 8);
                        // The colour bytes carry the level's number, so a block taken from another
                        // level is recognised.
                        std::memset(bytes + i + 8, (int)(level + 1), 8);
                    }
                }
            }
            ImgUnpackApply(image, c.format, c.dims, levelsDone, 1);
            for (unsigned level = 0; level < chain; ++level) {
                SCOPED_TRACE(::testing::Message()
                             << "format " << c.format << " level " << level << " of " << levelsDone);
                // Levels from levelsDone on must still hold the alpha they were filled with.
                unsigned want = level < levelsDone ? 2 * (40 + level) : 40 + level;
                uint64_t size = ImgCalcFormatLevelSize(c.format, c.dims, level);
                const uint8_t* bytes = (const uint8_t*)image[level];
                unsigned step = c.format == GR_FORMAT_ARGB8888 ? 4 : 16;
                for (uint64_t i = 0; i < size; i += step) {
                    unsigned alpha;
                    if (c.format == GR_FORMAT_ARGB8888) {
                        uint32_t pixel;
                        std::memcpy(&pixel, bytes + i, 4);
                        alpha = pixel >> 24;
                        EXPECT_EQ(pixel & 0xffffff, (uint32_t)(i * 77) & 0xffffff);
                    } else {
                        uint32_t texels[16] = {};
                        ImgDxtDecodeAlpha(texels, bytes + i);
                        // The last texel of the block. On levels smaller than a block it lies
                        // outside the image, but a solid block holds the same alpha there.
                        alpha = texels[15] >> 24;
                        EXPECT_EQ(bytes[i + 8], level + 1);
                    }
                    ASSERT_EQ(alpha, want) << "at byte " << i;
                }
            }
            // Freeing the pointer array is enough here; the levels are not freed one by one.
            MemFree(image);
        }
    }
}

TEST_F(ImgUnpack, FormatsWithoutRoutineAreReportedAndUnchanged) {
    for (unsigned format : {GR_FORMAT_ARGB4444, GR_FORMAT_XRGB8888, GR_FORMAT_DXT3, GR_FORMATS}) {
        // Enough for 4 x 4 pixels of four bytes, the largest of the known formats tried here, so
        // the comparison covers the whole level.
        uint8_t level[64];
        for (unsigned i = 0; i < 64; ++i)
            level[i] = (uint8_t)(i * 7 + 1);
        uint8_t before[64];
        std::memcpy(before, level, 64);
        void* levels[2] = {level, nullptr};
        // Made before the call so that the report is caught and can be looked for.
        AssertCapture capture;
        ImgUnpackApply(levels, format, ImgDims{4, 4}, 1, 1);
        EXPECT_TRUE(capture.Saw("unpack")) << "format " << format;
        EXPECT_EQ(std::memcmp(level, before, 64), 0) << "format " << format;
    }
}

} // namespace

} // namespace ImgUnpackTestLocal

// Texel alpha sampling: the documented corners and values, the block a texel of a
// level of any width lies in, agreement with the block decoder over random levels,
// and reported bad arguments answered as opaque.
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/Img/Img.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace ImgSampleTestLocal {

namespace {

// A DXT5 alpha block with both alphas given and one 3-bit index per texel.
void PutAlphaBlock(uint8_t* block, unsigned alpha0, unsigned alpha1, const unsigned* indices) {
    // Builds the 8-byte alpha half: alpha0 in bits 0 to 7, alpha1 in bits 8 to 15, then sixteen
    // 3-bit indices from bit 16, so texel 15 ends at bit 63. Both alphas must be below 256 or they
    // spill into the next field. Null indices mean index 0, which shows alpha0 everywhere.
    uint64_t field = alpha0 | (alpha1 << 8);
    for (unsigned i = 0; i < 16; ++i)
        field |= (uint64_t)(indices ? indices[i] : 0) << (16 + 3 * i);
    // Copies the integer in host byte order, which gives the DXT5 layout on a little-endian
    // machine.
    std::memcpy(block, &field, 8);
    std::memset(block + 8, 0xa5, 8); // a colour block the sampler must not read
}

// Allocates 16 bytes for each 4 x 4 block, with both sides rounded up to whole blocks. A 6 x 8
// level takes 2 x 2 blocks, or 64 bytes.
std::vector<uint8_t> Level(ImgDims dims) {
    return std::vector<uint8_t>(16 * ((dims.x + 3) / 4) * ((dims.y + 3) / 4));
}

// Coordinate 1 must reach the last texel and not step past it. One texel of the 64 x 64 level is
// set, through index 1, which selects alpha1 = 77, and all the others read 0.
TEST(ImgSample, LastTexelOfTheLastBlockAtOneOne) {
    ImgDims dims{64, 64};
    std::vector<uint8_t> level = Level(dims);
    for (size_t b = 0; b < level.size() / 16; ++b)
        PutAlphaBlock(&level[16 * b], 0, 0, nullptr);
    unsigned indices[16] = {};
    indices[15] = 1;
    PutAlphaBlock(&level[level.size() - 16], 0, 77, indices);
    EXPECT_EQ(ImgSampleUv(level.data(), GR_FORMAT_DXT5, dims, MathVec2{1, 1}), 77u);
    // 0.98 x 63 = 61.74, so the read is in the same block as the texel that is set but two columns
    // to its left.
    EXPECT_EQ(ImgSampleUv(level.data(), GR_FORMAT_DXT5, dims, MathVec2{0.98f, 1}), 0u); // column 61
}

// The coordinate is scaled by width - 1, here 3, and truncated. Rounding 2.997 to the nearest
// column would give column 3 and read 50 instead of 60.
TEST(ImgSample, ColumnIsTheFloorOfTheScaledCoordinate) {
    // Row 0 shows 70, 0, 60, 50 (eight values from 70 down to 0).
    unsigned indices[16] = {0, 1, 2, 3};
    uint8_t block[16];
    PutAlphaBlock(block, 70, 0, indices);
    EXPECT_EQ(ImgSampleUv(block, GR_FORMAT_DXT5, ImgDims{4, 4}, MathVec2{0.999f, 0}), 60u); // floor(2.997)
    EXPECT_EQ(ImgSampleUv(block, GR_FORMAT_DXT5, ImgDims{4, 4}, MathVec2{1, 0}), 50u);
    EXPECT_EQ(ImgSampleUv(block, GR_FORMAT_DXT5, ImgDims{4, 4}, MathVec2{0, 0}), 70u);
}

// With alpha0 not above alpha1 a block has four blended values, and indices 6 and 7 are the
// constants 0 and 255. The last case has alpha0 above alpha1 and so uses sevenths: (6 x 200 + 10 +
// 3) / 7 = 173.
TEST(ImgSample, SixValueRoundingAgainstTheDecoder) {
    struct Case {
        unsigned alpha0, alpha1, index, sampled, decoded;
    } const cases[] = {
        {10, 200, 2, 48, 48}, // (200 + 4 x 10 + 3) / 5, as the decoder
        {0, 2, 2, 1, 0},      // (2 + 0 + 3) / 5 = 1 where the decoder gives (0 + 2 + 2) / 5 = 0
        {0, 2, 6, 0, 0},      {0, 2, 7, 255, 255}, {200, 10, 2, 173, 173},
    };
    for (const Case& c : cases) {
        unsigned indices[16];
        for (unsigned& i : indices)
            i = c.index;
        uint8_t block[16];
        PutAlphaBlock(block, c.alpha0, c.alpha1, indices);
        EXPECT_EQ(ImgSampleUv(block, GR_FORMAT_DXT5, ImgDims{4, 4}, MathVec2{0.5f, 0.5f}), c.sampled)
            << c.alpha0 << ", " << c.alpha1 << " index " << c.index;
        uint32_t texels[16] = {};
        ImgDxtDecodeAlpha(texels, block);
        // Coordinate 0.5 on a side of 4 scales to 1.5 and truncates to 1, so the sampler reads row
        // 1, column 1, which is texel 5 here. The decoder leaves alpha in the top byte.
        EXPECT_EQ(texels[5] >> 24, c.decoded);
    }
}

// Each block shows one alpha, 10 x (its number + 1), so a reading names its block.
TEST(ImgSample, RowsOfBlocksFollowTheRoundedUpWidth) {
    // Blocks in a row are the width divided by 4, rounded up. At width 10 that is 3, so column 9
    // in the second row of blocks is block 3 + 2 = 5. Rounding down would put column 0 of the
    // 6-wide level in block 1 instead of 2.
    struct Case {
        ImgDims dims;
        unsigned column;
        unsigned block; // the block rows 4 to 7 of that column lie in
    } const cases[] = {
        {{2, 8}, 0, 1}, {{2, 8}, 1, 1}, {{1, 8}, 0, 1}, {{6, 8}, 0, 2},  {{6, 8}, 3, 2},
        {{6, 8}, 4, 3}, {{6, 8}, 5, 3}, {{8, 8}, 5, 3}, {{10, 8}, 9, 5},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> level = Level(c.dims);
        for (size_t b = 0; b < level.size() / 16; ++b)
            PutAlphaBlock(&level[16 * b], 10 * (unsigned)(b + 1), 10 * (unsigned)(b + 1), nullptr);
        for (unsigned row = 4; row < 8; ++row) {
            // Centre of the texel's span of coordinates, clear of float rounding.
            float u = c.dims.x > 1 ? (c.column + 0.25f) / (float)(c.dims.x - 1) : 0.5f;
            // For the last column the quarter step would push u above 1, outside the accepted
            // range, so the exact end is used.
            if (c.column == c.dims.x - 1)
                u = 1;
            float v = row == c.dims.y - 1 ? 1 : (row + 0.25f) / (float)(c.dims.y - 1);
            EXPECT_EQ(ImgSampleUv(level.data(), GR_FORMAT_DXT5, c.dims, MathVec2{u, v}), 10 * (c.block + 1))
                << c.dims.x << " x " << c.dims.y << " column " << c.column << " row " << row;
        }
    }
}

// Tries every pairing of the listed sides, including those below 4 and those not divisible by 4,
// with random bytes as blocks. The fixed seed gives the same levels on each run, so a failure can
// be repeated.
TEST(ImgSample, EveryTexelAgreesWithTheBlockDecoder) {
    std::mt19937 rng(11);
    const unsigned sides[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 15, 16, 31, 33, 64};
    for (unsigned w : sides) {
        for (unsigned h : sides) {
            ImgDims dims{w, h};
            std::vector<uint8_t> level = Level(dims);
            for (uint8_t& byte : level)
                byte = (uint8_t)rng();
            size_t blocksPerRow = (w + 3) / 4;
            for (unsigned y = 0; y < h; ++y) {
                for (unsigned x = 0; x < w; ++x) {
                    float u = w == 1 ? 0.5f : (x == w - 1 ? 1 : (x + 0.25f) / (float)(w - 1));
                    float v = h == 1 ? 0.5f : (y == h - 1 ? 1 : (y + 0.25f) / (float)(h - 1));
                    unsigned sampled = ImgSampleUv(level.data(), GR_FORMAT_DXT5, dims, MathVec2{u, v});
                    // Finds the block independently of the sampler: column and row divided by 4,
                    // with the rounded-up number of blocks in each row.
                    const uint8_t* block = &level[16 * (x / 4 + (y / 4) * blocksPerRow)];
                    uint32_t texels[16] = {};
                    ImgDxtDecodeAlpha(texels, block);
                    unsigned t = (y % 4) * 4 + x % 4;
                    unsigned decoded = texels[t] >> 24;
                    // The sampler's +3 of six-value blocks lifts a value exactly when
                    // it reaches the next multiple of 5.
                    uint64_t field;
                    std::memcpy(&field, block, 8);
                    unsigned a0 = block[0], a1 = block[1], m = (unsigned)(field >> (16 + 3 * t)) & 7;
                    // The sampler adds 3 before dividing by 5 and the decoder adds 2, so they
                    // differ by one exactly when the sum plus 3 is a multiple of 5. For alphas 0
                    // and 2 at index 2 that is 0 + 2 + 3 = 5. Eight-value blocks and indices 6 and
                    // 7 must agree exactly.
                    bool lifted = a0 <= a1 && m >= 2 && m <= 5 && ((6 - m) * a0 + (m - 1) * a1 + 3) % 5 == 0;
                    if (sampled != decoded + (lifted ? 1 : 0)) {
                        ADD_FAILURE() << w << " x " << h << " texel " << x << ", " << y << ": sampled " << sampled
                                      << ", decoded " << decoded;
                        // Ends the whole test at the first mismatch, because one wrong rule would
                        // otherwise report thousands of texels.
                        return;
                    }
                }
            }
        }
    }
}

TEST(ImgSample, BadArgumentsAreReportedAndAnswerOpaque) {
    uint8_t block[16];
    // The block itself would read as 0, so an answer of 255 can come only from the handling of bad
    // arguments.
    PutAlphaBlock(block, 0, 0, nullptr); // every texel clear
    // NaN makes every ordered comparison false. It is caught because the condition states what is
    // in range; a test for below 0 or above 1 would let it through.
    const float nan = std::nanf("");
    struct Case {
        const void* bits;
        unsigned format;
        ImgDims dims;
        MathVec2 uv;
        // Text that must appear in the captured assertion. It repeats the wording of the
        // condition, so rewording that condition in the sampler means changing it here too.
        const char* report;
    } const cases[] = {
        {nullptr, GR_FORMAT_DXT5, {4, 4}, {0.5f, 0.5f}, "bits"},
        {block, GR_FORMAT_DXT1, {4, 4}, {0.5f, 0.5f}, "format == GR_FORMAT_DXT5"},
        {block, GR_FORMAT_DXT5, {0, 4}, {0.5f, 0.5f}, "dims.x && dims.y"},
        {block, GR_FORMAT_DXT5, {4, 0}, {0.5f, 0.5f}, "dims.x && dims.y"},
        {block, GR_FORMAT_DXT5, {4, 4}, {-0.1f, 0.5f}, "uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1"},
        {block, GR_FORMAT_DXT5, {4, 4}, {0.5f, 1.5f}, "uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1"},
        {block, GR_FORMAT_DXT5, {4, 4}, {nan, 0.5f}, "uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1"},
    };
    for (const Case& c : cases) {
        AssertCapture capture;
        EXPECT_EQ(ImgSampleUv(c.bits, c.format, c.dims, c.uv), 255u) << c.report;
        EXPECT_TRUE(capture.Saw(c.report)) << c.report;
    }
}

} // namespace

} // namespace ImgSampleTestLocal

// Blit dispatch: a table of format pairs against the per-pixel model at odd
// rectangles and pitches, the choice between one routine and two passes, palettes,
// clipping, the level walk (blitted levels, rebuilt strips and whole levels compared
// with the mip generation of the whole chain), whole-image conversions, the rebuild of
// one rectangle, and the checks as fatal reports.
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/Img.h"
#include "Tests/Engine/Gr/Img/ImgBltModel.h"
#include "Tests/Support/TestSupport.h"

#include <cstring>
#include <random>
#include <vector>

namespace ImgBltTestLocal {

namespace {

using namespace imgbltmodel;

// An image block of ImgMemAlloc, freed at the end of the scope.
struct Image {
    unsigned format;
    ImgDims dims;
    unsigned levels;
    // Table of level pointers, indexed by level. It is the one pointer handed to MemFree, so
    // neither the levels nor the palette is freed separately.
    void** bits;
    // Set by ImgMemAlloc through its out parameter. Fill and the tests take null to mean that the
    // image has no palette.
    uint32_t* palette = nullptr;

    Image(unsigned f, ImgDims d, unsigned l = 1) : format(f), dims(d), levels(l) {
        bits = ImgMemAlloc(f, d, l, &palette);
    }
    ~Image() { MemFree(bits); }
    // A copy would hold the same block, and the second destructor would free it again.
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Halves both sides per level and holds each at 1 once the shift reaches 0: a 16 x 4 image at
    // level 3 gives 16 >> 3 = 2 and 4 >> 3 = 0, so 2 x 1.
    ImgDims LevelDims(unsigned level) const {
        return {dims.x >> level ? dims.x >> level : 1, dims.y >> level ? dims.y >> level : 1};
    }
    size_t LevelBytes(unsigned level) const { return (size_t)ImgCalcFormatLevelSize(format, dims, level); }
    uint8_t* Level(unsigned level) const { return (uint8_t*)bits[level]; }
    // A snapshot that owns its bytes, so it still shows the old contents after a blit has written
    // to the level.
    std::vector<uint8_t> Copy(unsigned level) const {
        return std::vector<uint8_t>(Level(level), Level(level) + LevelBytes(level));
    }
    // Random bytes on every level (DXT levels made of encoded random texels).
    void Fill(std::mt19937& rng) {
        for (unsigned l = 0; l < levels; ++l) {
            if (ImgFmtClassify(format) & IMG_FMT_COMPRESSED) {
                unsigned kind, mode;
                ImgDxtGetFormatCoding(format, &kind, &mode);
                // A block covers 16 pixels, so its size is 16 * bits / 8 = 2 * bits: 8 bytes at 4
                // bits per pixel and 16 at 8 bits, which is all that `words` can hold.
                const unsigned blockBytes = ImgFmtGetBitsPerPixel(format) * 2;
                for (size_t b = 0; b < LevelBytes(l) / blockBytes; ++b) {
                    uint32_t texels[16], words[4];
                    unsigned count = 0;
                    // About half of the texels are forced opaque and the rest keep a random alpha,
                    // so the encoder meets both kinds.
                    for (uint32_t& t : texels)
                        t = rng() | (rng() & 1 ? 0xff000000 : 0);
                    ImgDxtEncodeBlock(words, &count, texels, kind, mode);
                    std::memcpy(Level(l) + b * blockBytes, words, blockBytes);
                }
            } else if (format == GR_FORMAT_R32F) {
                // Random bytes could form NaNs or huge values, and SourceArgb could not turn those
                // into an integer. The floats are therefore steps of 1/1000 from 0 to 1, both ends
                // included.
                for (size_t i = 0; i < LevelBytes(l) / 4; ++i) {
                    float v = (float)(rng() % 1001) / 1000.0f;
                    std::memcpy(Level(l) + 4 * i, &v, 4);
                }
            } else {
                for (size_t i = 0; i < LevelBytes(l); ++i)
                    Level(l)[i] = (uint8_t)rng();
            }
        }
        // Entries 0, 5, 10 and so on keep a random alpha and the others are opaque. The palette
        // test needs some entries with alpha below 128, or its check of the transparent index
        // would have nothing to look at.
        if (palette)
            for (unsigned i = 0; i < 256; ++i)
                palette[i] = rng() | (i % 5 == 0 ? 0 : 0xff000000);
    }
};

// ---- format pairs against the model -----------------------------------------------------

// The ARGB 8888 pixel a packed source value stands for.
uint32_t SourceArgb(unsigned format, uint32_t v, const uint32_t* palette) {
    // For P 8 the packed value is an index, so the colour depends on the palette passed in; the
    // other formats ignore that argument.
    if (format == GR_FORMAT_P8)
        return palette[v];
    // `v` carries the bits of the float, so they are copied and not converted. The product is
    // truncated and spread over three channels: 0.5 gives 127.5, then 127 (0x7f), then 0xff7f7f7f.
    if (format == GR_FORMAT_R32F) {
        float f;
        std::memcpy(&f, &v, 4);
        uint32_t g = (uint32_t)(255.0f * f) & 255;
        return 0xff000000 | g * 0x010101;
    }
    return WidenModel(format, v);
}

// Runs the blit on pitched copies of two random images and works out each destination pixel again
// from the source. The seed is fixed, so a failing pair can be run again with the same data.
TEST(ImgBltPairs, EveryPackedPairMatchesThePixelModel) {
    const unsigned packed[] = {GR_FORMAT_ARGB8888, GR_FORMAT_XRGB8888, GR_FORMAT_ARGB4444, GR_FORMAT_ARGB1555,
                               GR_FORMAT_RGB888,   GR_FORMAT_RGB565,   GR_FORMAT_RGB555,   GR_FORMAT_R32F,
                               GR_FORMAT_AL88,     GR_FORMAT_AL44,     GR_FORMAT_AL8,      GR_FORMAT_L8,
                               GR_FORMAT_A8,       GR_FORMAT_P8,       GR_FORMAT_VU88};
    std::mt19937 rng(80);
    for (unsigned sf : packed)
        for (unsigned df : packed) {
            if (df == GR_FORMAT_R32F && sf != GR_FORMAT_R32F)
                continue; // nothing converts into floats
            SCOPED_TRACE(testing::Message() << "source " << sf << " destination " << df);
            Image source(sf, {16, 16}), dest(df, {32, 16});
            source.Fill(rng);
            dest.Fill(rng);
            // Two P 8 images share one palette (the same pointer) half the time: a copy.
            const bool samePalette = sf != GR_FORMAT_P8 || sf != df || (rng() & 1);
            // Palettes are compared by pointer, so the copy case must pass the pointer of the
            // source palette itself. `samePalette` is true for all pairs other than P 8 into P 8,
            // which lets equal formats count as plain copies further down.
            const uint32_t* destPalette = sf == df && sf == GR_FORMAT_P8 && samePalette ? source.palette : dest.palette;
            const std::vector<uint8_t> before = dest.Copy(0);
            // Pitches wider than the rows, an odd rectangle clipped by the destination.
            const size_t sourcePitch[1] = {16 * BytesOf(sf) + 5}, destPitch[1] = {32 * BytesOf(df) + 3};
            // The odd extra bytes put every second row at an odd offset: RGB 565 source rows start
            // at 0, 37, 74. A routine that assumed tight rows would read the wrong pixels. The
            // fill values 0x77 and 0x99 remain in the padding.
            std::vector<uint8_t> sourceRows(sourcePitch[0] * 16, 0x77), destRows(destPitch[0] * 16, 0x99);
            for (uint32_t y = 0; y < 16; ++y) {
                // Image levels are tightly packed, so rows are moved one at a time to their
                // pitched positions.
                std::memcpy(&sourceRows[y * sourcePitch[0]], source.Level(0) + y * 16 * BytesOf(sf), 16 * BytesOf(sf));
                std::memcpy(&destRows[y * destPitch[0]], &before[y * 32 * BytesOf(df)], 32 * BytesOf(df));
            }
            // Taken after the rows are in place, so it holds the padding as well as the pixels and
            // serves both comparisons below.
            const std::vector<uint8_t> destBefore = destRows;
            void* sourceLevels[2] = {sourceRows.data(), nullptr};
            void* destLevels[2] = {destRows.data(), nullptr};
            // Ends are exclusive: 11 columns from 3 and 11 rows from 5. Only the columns are cut,
            // since rows 2 to 12 fit in the 16 of the destination.
            const ImgRect rect{3, 5, 14, 16};
            const ImgPos pos{25, 2}; // 7 columns fit
            // Neither 1 nor 2, so a blit that left the count unwritten would fail the check at the
            // end.
            unsigned passes = 9;
            ImgBlt(destLevels, destPalette, df, pos, dest.dims, destPitch, sourceLevels, source.palette, sf, rect,
                   source.dims, sourcePitch, 1, 0, &passes);
            // Must be built from the palette the blit was given, because the model looks up P 8
            // results through it. It is owned here and destroyed at the end of the pair.
            uint8_t* inverse = df == GR_FORMAT_P8 ? ImgPalInverseCreate(destPalette) : nullptr;
            unsigned wrong = 0;
            // Gives up after five wrong pixels, so a broken routine does not flood the log with up
            // to 512 failures for one pair.
            for (uint32_t y = 0; y < 16 && wrong < 5; ++y)
                for (uint32_t x = 0; x < 32 && wrong < 5; ++x) {
                    const size_t at = y * destPitch[0] + x * BytesOf(df);
                    const uint32_t got = Get(&destRows[at], BytesOf(df));
                    uint32_t want = Get(&destBefore[at], BytesOf(df));
                    // The test y >= pos.y has to come before the subtraction, which would wrap for
                    // unsigned values. No upper limit on x is needed, as the loop ends at the
                    // destination edge that clips the rectangle.
                    if (x >= pos.x && y >= pos.y && y - pos.y < rect.y1 - rect.y0) {
                        // Maps back to the source: destination (25, 2) comes from (3, 5), and the
                        // last pixel written, (31, 12), comes from (9, 15).
                        const uint32_t sx = rect.x0 + x - pos.x, sy = rect.y0 + y - pos.y;
                        const uint32_t v = Get(&sourceRows[sy * sourcePitch[0] + sx * BytesOf(sf)], BytesOf(sf));
                        // A copy must keep the packed value bit for bit. Other pairs are widened
                        // to ARGB 8888 and narrowed again, whether the blit took one pass or two.
                        want =
                            sf == df && samePalette ? v : NarrowModel(df, SourceArgb(sf, v, source.palette), inverse);
                    }
                    if (got != want) {
                        ++wrong;
                        ADD_FAILURE() << "pixel " << x << ", " << y << " is " << std::hex << got << " not " << want;
                    }
                }
            // Row padding is never written.
            for (uint32_t y = 0; y < 16; ++y)
                for (size_t p = 32 * BytesOf(df); p < destPitch[0]; ++p)
                    ASSERT_EQ(destRows[y * destPitch[0] + p], destBefore[y * destPitch[0] + p]);
            // One routine for a copy, for a conversion into or out of ARGB 8888 and for
            // the three direct packed conversions.
            const bool directPair = (df == GR_FORMAT_RGB888 && sf == GR_FORMAT_P8) ||
                                    (df == GR_FORMAT_ARGB4444 && sf == GR_FORMAT_A8) ||
                                    (df == GR_FORMAT_RGB565 && sf == GR_FORMAT_L8);
            // P 8 into P 8 with different palettes counts as a conversion and needs two passes.
            // The three direct pairs hold in one direction: L 8 into RGB 565 is one pass, RGB 565
            // into L 8 is two.
            const bool direct =
                sf == df ? samePalette : (sf == GR_FORMAT_ARGB8888 || df == GR_FORMAT_ARGB8888 || directPair);
            EXPECT_EQ(passes, direct ? 1u : 2u);
            if (inverse)
                ImgPalInverseDestroy(inverse);
        }
}

// ---- routine choice and palettes ----------------------------------------------------------

TEST(ImgBltDispatch, Rgb565IntoL8RunsTwoPasses) {
    // The opposite direction, L 8 into RGB 565, has a routine of its own, so this pins down that
    // the choice of routine depends on the order of the formats.
    std::mt19937 rng(1);
    Image source(GR_FORMAT_RGB565, {8, 8}), dest(GR_FORMAT_L8, {8, 8});
    source.Fill(rng);
    unsigned passes = 0;
    // Null pitches stand for tightly packed rows, which is how the levels of an Image are laid
    // out.
    ImgBlt(dest.bits, nullptr, GR_FORMAT_L8, {0, 0}, dest.dims, nullptr, source.bits, nullptr, GR_FORMAT_RGB565,
           {0, 0, 8, 8}, source.dims, nullptr, 1, 0, &passes);
    EXPECT_EQ(passes, 2u);
    for (unsigned i = 0; i < 64; ++i)
        EXPECT_EQ(dest.Level(0)[i], Luminance(WidenModel(GR_FORMAT_RGB565, Get(source.Level(0) + 2 * i, 2)))) << i;
}

// Blits the same indices twice, first with one palette pointer for both sides and then with two
// palettes, and checks both the pass count and the pixels.
TEST(ImgBltDispatch, PalettedCopiesAndConversionsFollowThePalettes) {
    std::mt19937 rng(2);
    Image source(GR_FORMAT_P8, {16, 8}), dest(GR_FORMAT_P8, {16, 8});
    source.Fill(rng);
    dest.Fill(rng);
    const std::vector<uint8_t> indices = source.Copy(0);

    // The same palette: a copy of the indices.
    unsigned passes = 0;
    // The source palette is passed for both sides, so the destination's own palette plays no part
    // in this call.
    ImgBlt(dest.bits, source.palette, GR_FORMAT_P8, {0, 0}, dest.dims, nullptr, source.bits, source.palette,
           GR_FORMAT_P8, {0, 0, 16, 8}, source.dims, nullptr, 1, 0, &passes);
    EXPECT_EQ(passes, 1u);
    EXPECT_EQ(dest.Copy(0), indices);

    // Another palette: through ARGB 8888 and the inverse of the destination palette,
    // transparent entries to its transparent index.
    for (unsigned i = 0; i < 256; ++i)
        dest.palette[i] = (i == 7 ? 0u : 0xff000000u) | (i * 0x030507u & 0xffffff);
    // Entry 7 is now the one transparent entry. The low byte of i * 0x030507 is 7 * i mod 256,
    // which differs for all 256 entries, so no two opaque entries share a colour.
    ImgBlt(dest.bits, dest.palette, GR_FORMAT_P8, {0, 0}, dest.dims, nullptr, source.bits, source.palette, GR_FORMAT_P8,
           {0, 0, 16, 8}, source.dims, nullptr, 1, 0, &passes);
    EXPECT_EQ(passes, 2u);
    // Has to be created after the palette was rewritten above, or the model would look colours up
    // in the old entries.
    uint8_t* inverse = ImgPalInverseCreate(dest.palette);
    // Guards against an empty check: if no source pixel had alpha below 128, the comparison with
    // index 7 would not run and the test would still pass.
    bool sawTransparent = false;
    for (unsigned i = 0; i < 128; ++i) {
        const uint32_t argb = source.palette[indices[i]];
        // The shift binds tighter than the comparison, so this tests whether the alpha byte is
        // below 128.
        sawTransparent = sawTransparent || argb >> 24 < 128;
        EXPECT_EQ(dest.Level(0)[i], NarrowModel(GR_FORMAT_P8, argb, inverse)) << i;
        if (argb >> 24 < 128) {
            EXPECT_EQ(dest.Level(0)[i], 7) << i;
        }
    }
    EXPECT_TRUE(sawTransparent);
    ImgPalInverseDestroy(inverse);
}

// The 64 wide rectangle starts at column 32 of a 64 wide image, so its right half falls off. The
// left half of the destination must keep its old pixels.
TEST(ImgBltDispatch, TheDestinationClipsTheRectangle) {
    std::mt19937 rng(3);
    Image source(GR_FORMAT_RGB565, {64, 64}), dest(GR_FORMAT_RGB565, {64, 64});
    source.Fill(rng);
    dest.Fill(rng);
    const std::vector<uint8_t> before = dest.Copy(0);
    unsigned passes = 0;
    ImgBlt(dest.bits, nullptr, GR_FORMAT_RGB565, {32, 0}, dest.dims, nullptr, source.bits, nullptr, GR_FORMAT_RGB565,
           {0, 0, 64, 64}, source.dims, nullptr, 1, 0, &passes);
    EXPECT_EQ(passes, 1u);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            // Two bytes per pixel in tight rows. Source column 0 lands in destination column 32,
            // hence the x - 32 in the expected value.
            const uint32_t got = Get(dest.Level(0) + 2 * (y * 64 + x), 2);
            const uint32_t want =
                x < 32 ? Get(&before[2 * (y * 64 + x)], 2) : Get(source.Level(0) + 2 * (y * 64 + x - 32), 2);
            ASSERT_EQ(got, want) << x << ", " << y;
        }
}

TEST(ImgBltDispatch, ARectangleReachingPastTheSourceIsClippedToIt) {
    std::mt19937 rng(4);
    Image source(GR_FORMAT_A8, {8, 8}), dest(GR_FORMAT_A8, {16, 16});
    source.Fill(rng);
    dest.Fill(rng);
    const std::vector<uint8_t> before = dest.Copy(0);
    // The rectangle ends at 16 in an 8 x 8 source, so 4 x 4 pixels remain of the 12 x 12 asked
    // for. The null last argument shows that the pass count is optional.
    ImgBlt(dest.bits, nullptr, GR_FORMAT_A8, {0, 0}, dest.dims, nullptr, source.bits, nullptr, GR_FORMAT_A8,
           {4, 4, 16, 16}, source.dims, nullptr, 1, 0, nullptr);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            // Destination (0, 0) takes source byte 4 * 8 + 4 = 36 and (3, 3) takes byte 63, the
            // last of the source. Beyond these the old bytes must stand.
            const uint8_t want = x < 4 && y < 4 ? source.Level(0)[(y + 4) * 8 + x + 4] : before[y * 16 + x];
            ASSERT_EQ(dest.Level(0)[y * 16 + x], want) << x << ", " << y;
        }
}

// ---- the level walk -----------------------------------------------------------------------

TEST(ImgBltLevelWalk, ADxt1BlockIsBlittedAndEveryLowerLevelRebuilt) {
    std::mt19937 rng(5);
    const unsigned levels = ImgCalcLevelCount({16, 16});
    Image dest(GR_FORMAT_DXT1, {16, 16}, levels), source(GR_FORMAT_DXT1, {8, 8}, ImgCalcLevelCount({8, 8}));
    dest.Fill(rng);
    // The blit rebuilds only what the new block affects, while the expected chain is generated
    // whole. The destination must therefore start as a proper chain; with random lower levels the
    // untouched blocks would differ.
    ImgMipGenerate(dest.bits, GR_FORMAT_DXT1, dest.dims, nullptr, 1, levels);
    source.Fill(rng);

    // What the whole chain looks like when generated from the new level 0.
    Image want(GR_FORMAT_DXT1, {16, 16}, levels);
    for (unsigned l = 0; l < levels; ++l)
        std::memcpy(want.Level(l), dest.Level(l), dest.LevelBytes(l));
    std::memcpy(want.Level(0) + 1 * 32 + 1 * 8, source.Level(0), 8); // block (1, 1); rows of 4 blocks
    // At level 1 the 4 x 4 rectangle is 2 x 2 pixels at (2, 2), which is neither aligned to a
    // block nor a full one. All lower levels are thus expected to come from reduction and none
    // from the source chain.
    ImgMipGenerate(want.bits, GR_FORMAT_DXT1, want.dims, nullptr, 1, levels);

    unsigned passes = 0;
    AssertCapture capture;
    ImgBlt(dest.bits, nullptr, GR_FORMAT_DXT1, {4, 4}, dest.dims, nullptr, source.bits, nullptr, GR_FORMAT_DXT1,
           {0, 0, 4, 4}, source.dims, nullptr, levels, 0, &passes);
    EXPECT_TRUE(capture.Reports().empty());
    // One pass although four levels are rebuilt: the count covers the blit routines and not the
    // mip generation.
    EXPECT_EQ(passes, 1u);
    for (unsigned l = 0; l < levels; ++l)
        EXPECT_EQ(dest.Copy(l), want.Copy(l)) << "level " << l;
}

TEST(ImgBltLevelWalk, WholePixelsAreBlittedAndTheRestRebuiltWhole) {
    std::mt19937 rng(6);
    const unsigned levels = ImgCalcLevelCount({32, 32}); // 6
    Image dest(GR_FORMAT_ARGB8888, {32, 32}, levels), source(GR_FORMAT_ARGB8888, {32, 32}, levels);
    dest.Fill(rng);
    source.Fill(rng); // every source level random: a blitted level cannot pass for a reduced one

    // Starts as a copy of the destination, so pixels outside the rectangle are expected to keep
    // their random values on the blitted levels.
    Image want(GR_FORMAT_ARGB8888, {32, 32}, levels);
    for (unsigned l = 0; l < levels; ++l)
        std::memcpy(want.Level(l), dest.Level(l), dest.LevelBytes(l));
    // The rectangle (8, 8)-(24, 24) has whole pixel corners down to level 3, where it is (1,
    // 1)-(3, 3) of a 4 x 4 level. At level 4 it would start at 0.5, so blitting ends there.
    for (unsigned l = 0; l < 4; ++l) {
        const uint32_t side = 32 >> l, lo = 8 >> l, hi = 24 >> l;
        for (uint32_t y = lo; y < hi; ++y)
            std::memcpy(want.Level(l) + 4 * (y * side + lo), source.Level(l) + 4 * (y * side + lo), 4 * (hi - lo));
    }
    // Starts at level 4, because generating from 1 would overwrite the source pixels placed on
    // levels 1 to 3. Half pixels rounded out cover the whole 2 x 2 level, so generating it whole
    // is the right model.
    ImgMipGenerate(want.bits, GR_FORMAT_ARGB8888, want.dims, nullptr, 4, levels);

    unsigned passes = 0;
    ImgBlt(dest.bits, nullptr, GR_FORMAT_ARGB8888, {8, 8}, dest.dims, nullptr, source.bits, nullptr, GR_FORMAT_ARGB8888,
           {8, 8, 24, 24}, source.dims, nullptr, levels, 0, &passes);
    EXPECT_EQ(passes, 1u);
    for (unsigned l = 0; l < levels; ++l)
        EXPECT_EQ(dest.Copy(l), want.Copy(l)) << "level " << l;
}

// The pixels `rect` of `level` made again from the level above by the whole-level
// reduction (each pixel depends only on its own square above).
void RebuildModel(Image& image, unsigned level, ImgRect rect) {
    // BytesOf counts bytes per pixel, so this works on packed formats and not on blocks. `level`
    // must be at least 1, as the level above is read.
    const unsigned bytes = BytesOf(image.format);
    const ImgDims above = image.LevelDims(level - 1), d = image.LevelDims(level);
    // The reduction runs on a scratch image of two levels whose top has the size of the level
    // above. Only the rectangle is copied back, so the pixels around it keep their contents in
    // `image`.
    Image scratch(image.format, above, 2);
    std::memcpy(scratch.Level(0), image.Level(level - 1), image.LevelBytes(level - 1));
    ImgMipGenerate(scratch.bits, image.format, above, nullptr, 1, 2);
    for (uint32_t y = rect.y0; y < rect.y1; ++y)
        std::memcpy(image.Level(level) + bytes * (y * d.x + rect.x0), scratch.Level(1) + bytes * (y * d.x + rect.x0),
                    bytes * (rect.x1 - rect.x0));
}

TEST(ImgBltLevelWalk, OriginsThatStopAgreeingEndTheBlit) {
    // The destination rectangle (6, 2)-(16, 8) from source (0, 0): at level 1 it is
    // (3, 1)-(8, 4) from (0, 0); at level 2 the destination origin is (1.5, 0.5) and the
    // source's (0, 0), so levels 2 and up are rebuilt over the rectangle rounded out.
    std::mt19937 rng(7);
    const unsigned levels = ImgCalcLevelCount({16, 16});
    Image dest(GR_FORMAT_RGB565, {16, 16}, levels), source(GR_FORMAT_RGB565, {16, 16}, levels);
    dest.Fill(rng);
    source.Fill(rng);

    Image want(GR_FORMAT_RGB565, {16, 16}, levels);
    for (unsigned l = 0; l < levels; ++l)
        std::memcpy(want.Level(l), dest.Level(l), dest.LevelBytes(l));
    // The rectangle is 16 wide but starts at column 6, so 10 columns remain, each pixel 2 bytes.
    for (uint32_t y = 2; y < 8; ++y)
        std::memcpy(want.Level(0) + 2 * (y * 16 + 6), source.Level(0) + 2 * ((y - 2) * 16), 2 * 10);
    // Level 1 comes from level 1 of the source, not from a reduction: 5 columns and 3 rows,
    // starting at source (0, 0).
    for (uint32_t y = 1; y < 4; ++y)
        std::memcpy(want.Level(1) + 2 * (y * 8 + 3), source.Level(1) + 2 * ((y - 1) * 8), 2 * 5);
    // The order matters, since each call reads the level above as the previous one left it. The
    // rectangles are halved and rounded out: (1.5, 0.5)-(4, 2) becomes (1, 0)-(4, 2), and (0.75,
    // 0.25)-(2, 1) becomes (0, 0)-(2, 1).
    RebuildModel(want, 2, {1, 0, 4, 2});
    RebuildModel(want, 3, {0, 0, 2, 1});
    RebuildModel(want, 4, {0, 0, 1, 1});

    unsigned passes = 0;
    ImgBlt(dest.bits, nullptr, GR_FORMAT_RGB565, {6, 2}, dest.dims, nullptr, source.bits, nullptr, GR_FORMAT_RGB565,
           {0, 0, 16, 6}, source.dims, nullptr, levels, 0, &passes);
    EXPECT_EQ(passes, 1u);
    for (unsigned l = 0; l < levels; ++l)
        EXPECT_EQ(dest.Copy(l), want.Copy(l)) << "level " << l;
}

TEST(ImgBltLevelWalk, HalfPixelsAtTheEdgesAreRebuiltAsStrips) {
    // (2, 2)-(12, 10) from source (2, 2): at level 1, (1, 1)-(6, 5) is blitted; at level 2
    // the rectangle (0.5, 0.5)-(3, 2.5) keeps (1, 1)-(3, 2) blitted, and the strips above
    // ((0, 0)-(3, 1)), below ((0, 2)-(3, 3)) and left ((0, 1)-(1, 2)) are rebuilt.
    std::mt19937 rng(12);
    const unsigned levels = 3;
    Image dest(GR_FORMAT_ARGB4444, {16, 16}, levels), source(GR_FORMAT_ARGB4444, {16, 16}, levels);
    dest.Fill(rng);
    source.Fill(rng);

    Image want(GR_FORMAT_ARGB4444, {16, 16}, levels);
    for (unsigned l = 0; l < levels; ++l)
        std::memcpy(want.Level(l), dest.Level(l), dest.LevelBytes(l));
    // Copies between equal coordinates, which is enough here because the rectangle has the same
    // origin in source and destination. The factor 2 is the pixel size of ARGB 4444.
    auto copyPart = [&](unsigned l, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        const uint32_t side = 16 >> l;
        for (uint32_t y = y0; y < y1; ++y)
            std::memcpy(want.Level(l) + 2 * (y * side + x0), source.Level(l) + 2 * (y * side + x0), 2 * (x1 - x0));
    };
    copyPart(0, 2, 2, 12, 10);
    copyPart(1, 1, 1, 6, 5);
    copyPart(2, 1, 1, 3, 2);
    // The strips must follow the copies, because they are reduced from level 1 with its new pixels
    // in place. Together they cover (0, 0)-(3, 3) without overlap: 7 rebuilt pixels around the 2
    // blitted ones. The right edge falls on a whole pixel, so there is no strip there.
    RebuildModel(want, 2, {0, 0, 3, 1});
    RebuildModel(want, 2, {0, 2, 3, 3});
    RebuildModel(want, 2, {0, 1, 1, 2});

    ImgBlt(dest.bits, nullptr, GR_FORMAT_ARGB4444, {2, 2}, dest.dims, nullptr, source.bits, nullptr, GR_FORMAT_ARGB4444,
           {2, 2, 12, 10}, source.dims, nullptr, levels, 0, nullptr);
    for (unsigned l = 0; l < levels; ++l)
        EXPECT_EQ(dest.Copy(l), want.Copy(l)) << "level " << l;
}

// Where a format cannot be reduced, the parts of lower levels that would need a rebuild stay as
// they were, and this happens without a report.
TEST(ImgBltLevelWalk, FormatsWithoutReductionKeepTheirLowerLevels) {
    struct Case {
        unsigned format;
    } const cases[] = {{GR_FORMAT_R32F}, {GR_FORMAT_P8}, {GR_FORMAT_VU88}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        std::mt19937 rng(8);
        const unsigned levels = ImgCalcLevelCount({16, 16});
        Image dest(c.format, {16, 16}, levels), source(c.format, {16, 16}, levels);
        dest.Fill(rng);
        source.Fill(rng);
        // One palette for both (the same pointer).
        const uint32_t* palette = source.palette;
        // Each level is saved, because both the edges of blitted levels and the whole of levels 3
        // and 4 are compared with their old contents.
        std::vector<std::vector<uint8_t>> before;
        for (unsigned l = 0; l < levels; ++l)
            before.push_back(dest.Copy(l));
        const unsigned bytes = BytesOf(c.format);
        AssertCapture capture;
        unsigned passes = 0;
        // (0, 0)-(6, 6): whole pixels at levels 0 to 2 ((0, 0)-(1, 1) at level 2).
        ImgBlt(dest.bits, palette, c.format, {0, 0}, dest.dims, nullptr, source.bits, palette, c.format, {0, 0, 6, 6},
               source.dims, nullptr, levels, 0, &passes);
        EXPECT_TRUE(capture.Reports().empty());
        EXPECT_EQ(passes, 1u);
        for (unsigned l = 0; l < levels; ++l) {
            const ImgDims d = dest.LevelDims(l);
            // Number of whole pixels per side: 6, 3 and 1 on levels 0 to 2. At level 2 the exact
            // side is 1.5, so column 1 and row 1 are half covered and must stay unchanged. From
            // level 3 on, 0 means that nothing is blitted.
            const uint32_t end = l < 3 ? 6 >> l : 0;
            for (uint32_t y = 0; y < d.y; ++y)
                for (uint32_t x = 0; x < d.x; ++x) {
                    const size_t at = bytes * (y * d.x + x);
                    const bool blitted = x < end && y < end;
                    // The rectangle starts at (0, 0) on both sides, so the same offset `at` serves
                    // the source, the destination and the snapshot.
                    ASSERT_EQ(Get(dest.Level(l) + at, bytes),
                              Get(blitted ? source.Level(l) + at : before[l].data() + at, bytes))
                        << "level " << l << " pixel " << x << ", " << y;
                }
        }
    }
}

// ---- whole images and single rectangles -----------------------------------------------------

TEST(ImgBltLevels, EveryLevelIsConvertedDownToOnePixel) {
    std::mt19937 rng(9);
    {
        // One routine, DXT levels below one block included.
        const unsigned levels = ImgCalcLevelCount({8, 8});
        Image source(GR_FORMAT_DXT5, {8, 8}, levels), dest(GR_FORMAT_DXT5, {8, 8}, levels);
        // Levels are filled independently of each other, so a level taken from the wrong place or
        // made by reduction would not match.
        source.Fill(rng);
        dest.Fill(rng);
        unsigned passes = 0;
        // This call takes one size for both images and no rectangle; the null pitches mean tight
        // rows on both sides.
        ImgBltLevels(dest.bits, nullptr, GR_FORMAT_DXT5, nullptr, source.bits, nullptr, GR_FORMAT_DXT5, nullptr, {8, 8},
                     levels, 0, &passes);
        EXPECT_EQ(passes, 1u);
        for (unsigned l = 0; l < levels; ++l)
            EXPECT_EQ(dest.Copy(l), source.Copy(l)) << "level " << l;
    }
    {
        // Two passes through one scratch, with pitches wider than the rows.
        const unsigned levels = 5;
        // A chain that is not square: 16 x 4, 8 x 2, 4 x 1, 2 x 1, 1 x 1. Its height reaches 1 two
        // levels before its width does.
        Image source(GR_FORMAT_RGB565, {16, 4}, levels);
        source.Fill(rng);
        size_t destPitches[5];
        std::vector<std::vector<uint8_t>> destLevels;
        std::vector<void*> destBits;
        for (unsigned l = 0; l < levels; ++l) {
            // L 8 has one byte per pixel, so the pitches are 19, 11, 7, 5 and 4 bytes, different
            // on each level. Using the pitch of another level would misplace rows or touch the
            // 0xEE padding.
            destPitches[l] = source.LevelDims(l).x + 3;
            destLevels.emplace_back(destPitches[l] * source.LevelDims(l).y, 0xEE);
        }
        for (auto& level : destLevels)
            destBits.push_back(level.data());
        destBits.push_back(nullptr);
        unsigned passes = 0;
        ImgBltLevels(destBits.data(), nullptr, GR_FORMAT_L8, destPitches, source.bits, nullptr, GR_FORMAT_RGB565,
                     nullptr, {16, 4}, levels, 0, &passes);
        EXPECT_EQ(passes, 2u);
        for (unsigned l = 0; l < levels; ++l) {
            const ImgDims d = source.LevelDims(l);
            for (uint32_t y = 0; y < d.y; ++y)
                for (uint32_t x = 0; x < destPitches[l]; ++x) {
                    // The loop runs over the full pitch and not just the width, so the padding
                    // bytes are checked in the same walk.
                    const uint8_t got = destLevels[l][y * destPitches[l] + x];
                    if (x >= d.x) {
                        ASSERT_EQ(got, 0xEE) << "padding, level " << l;
                        continue;
                    }
                    const uint32_t v = Get(source.Level(l) + 2 * (y * d.x + x), 2);
                    ASSERT_EQ(got, Luminance(WidenModel(GR_FORMAT_RGB565, v))) << "level " << l;
                }
        }
    }
}

TEST(ImgBltRebuildRect, OneRectangleFromTheLevelAbove) {
    std::mt19937 rng(10);
    struct Case {
        unsigned format;
        ImgDims dims;
        // Ends are exclusive. For packed formats a block is a single pixel, so the same units
        // serve both kinds.
        ImgRect rect; // in blocks
        unsigned level;
    } const cases[] = {
        {GR_FORMAT_ARGB8888, {16, 16}, {1, 1, 3, 2}, 2}, {GR_FORMAT_AL88, {16, 4}, {2, 0, 8, 2}, 1},
        {GR_FORMAT_DXT5, {8, 8}, {0, 0, 1, 1}, 2},   // 2 x 2 from the 4 x 4 level
        {GR_FORMAT_DXT1, {16, 16}, {1, 0, 2, 2}, 1}, // the last block column
        {GR_FORMAT_DXT3, {8, 8}, {0, 0, 1, 1}, 3},   // 1 x 1 from 2 x 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " level " << c.level);
        const unsigned levels = ImgCalcLevelCount(c.dims);
        Image image(c.format, c.dims, levels), want(c.format, c.dims, levels);
        image.Fill(rng);
        for (unsigned l = 0; l < levels; ++l)
            std::memcpy(want.Level(l), image.Level(l), image.LevelBytes(l));
        // Generates just the tested level, from the random level above it. That level was random
        // too, so a block that was rebuilt can be told from one that was left alone.
        ImgMipGenerate(want.bits, c.format, c.dims, nullptr, c.level, c.level + 1);
        const std::vector<uint8_t> before = image.Copy(c.level);
        const ImgDims block = ImgFmtGetBlockDims(c.format);
        const bool blocks = ImgFmtClassify(c.format) & IMG_FMT_COMPRESSED;
        // A block of 16 pixels takes 2 * bits per pixel bytes, as in Image::Fill; otherwise this
        // is the size of one pixel.
        const unsigned blockBytes = blocks ? ImgFmtGetBitsPerPixel(c.format) * 2 : BytesOf(c.format);
        ImgBltRebuildRect(image.bits, c.format, c.dims, nullptr, block, blockBytes, c.rect, c.level);
        const ImgDims d = image.LevelDims(c.level);
        // Rounded up, so a level smaller than a block still counts as one: 2 pixels give (2 + 3) /
        // 4 = 1, and 8 pixels give 11 / 4 = 2.
        const uint32_t rowBlocks = (d.x + block.x - 1) / block.x, columnBlocks = (d.y + block.y - 1) / block.y;
        for (uint32_t by = 0; by < columnBlocks; ++by)
            for (uint32_t bx = 0; bx < rowBlocks; ++bx) {
                const bool inside = bx >= c.rect.x0 && bx < c.rect.x1 && by >= c.rect.y0 && by < c.rect.y1;
                const size_t at = (by * rowBlocks + bx) * blockBytes;
                // Blocks inside the rectangle must equal the generated level, and those outside
                // must still hold the bytes saved before the call.
                const uint8_t* expect = inside ? want.Level(c.level) + at : before.data() + at;
                EXPECT_EQ(std::memcmp(image.Level(c.level) + at, expect, blockBytes), 0)
                    << "block " << bx << ", " << by;
            }
    }
}

// ---- checks --------------------------------------------------------------------------------

struct BltArgs {
    // The defaults describe a valid copy of a whole 8 x 8 image. A case changes just the fields
    // that break one check, so the report can be tied to that change.
    unsigned destFormat = GR_FORMAT_ARGB8888, sourceFormat = GR_FORMAT_ARGB8888;
    const uint32_t *destPalette = nullptr, *sourcePalette = nullptr;
    ImgPos pos{0, 0};
    ImgDims destDims{8, 8}, sourceDims{8, 8};
    ImgRect rect{0, 0, 8, 8};
    unsigned levels = 1;
    uint32_t flags = 0;
};

// The buffers hold one 8 x 8 level at 4 bytes per pixel. Some cases describe larger images or more
// levels, so this relies on the report ending the call before pixels are touched; a new case has
// to keep to that.
void RunBlt(const BltArgs& a) {
    static uint8_t pixels[2][8 * 8 * 4];
    void* dest[2] = {pixels[0], nullptr};
    void* source[2] = {pixels[1], nullptr};
    ImgBlt(dest, a.destPalette, a.destFormat, a.pos, a.destDims, nullptr, source, a.sourcePalette, a.sourceFormat,
           a.rect, a.sourceDims, nullptr, a.levels, a.flags, nullptr);
}

TEST(ImgBltDeathTest, BadArgumentsAreFatalReports) {
    // Static, so that the lambdas below can name it without capturing it.
    static const uint32_t palette[256] = {};
    struct Case {
        const char* report;
        BltArgs args;
    };
    std::vector<Case> cases;
    // Applies one change to fresh defaults and stores the result, so no case inherits the changes
    // of another.
    auto add = [&](const char* report, auto change) {
        BltArgs a;
        change(a);
        cases.push_back({report, a});
    };
    // The other palette is supplied, so the missing destination palette is what gets reported. The
    // next case is its mirror image.
    add("destPalette", [](BltArgs& a) {
        a.destFormat = GR_FORMAT_P8;
        a.sourcePalette = palette;
    });
    add("sourcePalette", [](BltArgs& a) {
        a.sourceFormat = GR_FORMAT_P8;
        a.destPalette = palette;
    });
    add("MathIsPow2(destDims.x)", [](BltArgs& a) { a.destDims = {6, 8}; });
    add("MathIsPow2(sourceDims.y)", [](BltArgs& a) { a.sourceDims = {8, 12}; });
    // DXT blocks are 4 pixels wide, so column 2 lies inside a block and a blit there would have to
    // split it.
    add("!(destRect.x0 & destBlockMaskX)", [](BltArgs& a) {
        a.destFormat = a.sourceFormat = GR_FORMAT_DXT1;
        a.pos = {2, 0};
    });
    // The destination origin stays at (0, 0), so the source row 2 is the one that is off the block
    // grid.
    add("!(sourceRect.y0 & sourceBlockMaskY)", [](BltArgs& a) {
        a.destFormat = a.sourceFormat = GR_FORMAT_DXT5;
        a.rect = {0, 2, 8, 6};
    });
    // A 8 stores no colour, so there would be nothing for the flag to preserve.
    add("!(bltFlags & GR_BLT_PRESERVE_DEST_RGB) || (ImgFmtClassify(destFormat) & IMG_FMT_COLOR)", [](BltArgs& a) {
        a.destFormat = GR_FORMAT_A8;
        a.flags = GR_BLT_PRESERVE_DEST_RGB;
    });
    add("!(bltFlags & GR_BLT_PRESERVE_DEST_RGB) || !(bltFlags & GR_BLT_PRESERVE_DEST_ALPHA)",
        [](BltArgs& a) { a.flags = GR_BLT_PRESERVE_DEST_RGB | GR_BLT_PRESERVE_DEST_ALPHA; });
    // With the test of twelve levels below, this fixes the limit from both sides: 12 pass and 13
    // are refused.
    add("levels < MAX_LEVEL_COUNT", [](BltArgs& a) { a.levels = 13; });
    add("levels", [](BltArgs& a) { a.levels = 0; });
    // An empty rectangle, 0 columns wide, is an error here and not a blit that quietly does
    // nothing.
    add("level", [](BltArgs& a) { a.rect = {0, 0, 0, 8}; });
    // There is no conversion into floats, so no second routine can be found for ARGB 8888 into R
    // 32 F.
    add("*passTwo", [](BltArgs& a) { a.destFormat = GR_FORMAT_R32F; });
    for (const Case& c : cases)
        EXPECT_ASSERT_DEATH(RunBlt(c.args), c.report) << c.report;
}

TEST(ImgBltDeathTest, TwelveLevelsAreAllowed) {
    // 12 levels of a 2048 x 2048 chain: no report, every level written.
    std::mt19937 rng(11);
    // 2048 is 2^11, so a full chain has 12 levels, the last one 1 x 1.
    Image source(GR_FORMAT_A8, {2048, 2048}, 12), dest(GR_FORMAT_A8, {2048, 2048}, 12);
    source.Fill(rng);
    AssertCapture capture;
    ImgBlt(dest.bits, nullptr, GR_FORMAT_A8, {0, 0}, dest.dims, nullptr, source.bits, nullptr, GR_FORMAT_A8,
           {0, 0, 2048, 2048}, source.dims, nullptr, 12, 0, nullptr);
    EXPECT_TRUE(capture.Reports().empty());
    // Index 11 is the twelfth level, a single byte, so a match means that the walk reached the end
    // of the chain.
    EXPECT_EQ(dest.Copy(11), source.Copy(11));
}

TEST(ImgBltDeathTest, AScratchTooLargeIsRefusedNotWrapped) {
    // 65,536 x 65,536 x 4 is 2^34 bytes: in 32 bits it would wrap to 0. The levels are
    // never touched: the refusal comes first.
    uint8_t pixel[4] = {};
    // One pixel stands in for the huge images, which is enough only because the size is checked
    // before the levels are read or written.
    void* dest[2] = {pixel, nullptr};
    void* source[2] = {pixel, nullptr};
    // RGB 565 into L 8 is chosen because it takes two passes and so needs a scratch; a pair with
    // one routine would not reach this check.
    EXPECT_ASSERT_DEATH(ImgBlt(dest, nullptr, GR_FORMAT_L8, {0, 0}, {65536, 65536}, nullptr, source, nullptr,
                               GR_FORMAT_RGB565, {0, 0, 65536, 65536}, {65536, 65536}, nullptr, 1, 0, nullptr),
                        "scratchBytes < MAX_ALLOC");
    // The call for whole images sizes a scratch too, so it has to refuse the same dimensions.
    EXPECT_ASSERT_DEATH(ImgBltLevels(dest, nullptr, GR_FORMAT_L8, nullptr, source, nullptr, GR_FORMAT_RGB565, nullptr,
                                     {65536, 65536}, 1, 0, nullptr),
                        "scratchBytes < MAX_ALLOC");
}

} // namespace

} // namespace ImgBltTestLocal

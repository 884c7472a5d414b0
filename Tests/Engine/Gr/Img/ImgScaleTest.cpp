// Bicubic scaling: the choice of path, wrapped taps, the clamping of overshoot, the
// alpha weighting of colour, agreement with a double-precision model of the same
// kernel, and the halving path's weights over the whole sharpness range.
#include "Engine/Gr/Img/Img.h"
#include "Tests/Fixtures/ImgScaleModel.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <random>
#include <vector>

namespace ImgScaleTestLocal {

namespace {

using Pixels = std::vector<uint32_t>;

// Packs without masking, so each argument must be at most 255 or it runs into the channel above.
uint32_t Argb(unsigned a, unsigned r, unsigned g, unsigned b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}
unsigned Channel(uint32_t p, unsigned shift) {
    return (p >> shift) & 0xFF;
}

// The destination starts out as 0xDEADBEEF, so a pixel ImgScale fails to write does not pass for
// transparent black.
Pixels Scale(const Pixels& source, ImgDims sourceDims, ImgDims destDims, float b) {
    Pixels dest((size_t)destDims.x * destDims.y, 0xDEADBEEF);
    ImgScale(dest.data(), destDims, source.data(), sourceDims, b);
    return dest;
}

double Clamp(double v) {
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

double LargestDifference(const Pixels& source, ImgDims sourceDims, const Pixels& dest, ImgDims destDims, float b) {
    return ImgScaleModelLargestDifference(source, sourceDims.x, sourceDims.y, dest, destDims.x, destDims.y, b);
}

// Returns the same pixels for the same seed. Without opaque, the remainder by 3 sends about a
// third of the pixels to alpha 0 and a third to alpha 255, and leaves the rest with a random
// alpha.
Pixels Random(ImgDims dims, uint32_t seed, bool opaque) {
    std::mt19937 rng(seed);
    Pixels pixels((size_t)dims.x * dims.y);
    for (uint32_t& p : pixels) {
        p = rng();
        if (opaque)
            p |= 0xFF000000;
        // Plenty of exactly transparent and opaque pixels, as cut-outs have.
        else if (p % 3 == 0)
            p &= 0x00FFFFFF;
        else if (p % 3 == 1)
            p |= 0xFF000000;
    }
    return pixels;
}

// ---- path ---------------------------------------------------------------------------------
TEST(ImgScalePath, HalvingOnlyForAnExactReductionOfPowersOfTwo) {
    // Both sides must be powers of two and both must halve. 300 to 150 is an exact half but fails
    // the first rule, and 256 x 256 to 128 x 256 halves one side only.
    const struct {
        ImgDims source, dest;
        bool halving;
    } cases[] = {
        {{256, 256}, {128, 128}, true},  {{256, 64}, {128, 32}, true},    {{2, 2}, {1, 1}, true},
        {{256, 256}, {100, 100}, false}, {{300, 300}, {150, 150}, false}, {{256, 256}, {128, 256}, false},
        {{128, 128}, {256, 256}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImgScaleIsHalving(c.dest, c.source), c.halving) << c.source.x << " to " << c.dest.x;
}

// Calls the two paths directly, past the choice ImgScale makes, on a reduction both can do. They
// may differ by one in any channel, so switching path must not visibly change an image.
TEST(ImgScalePath, HalvingAgreesWithTheGeneralKernelOnAnExactReduction) {
    const ImgDims source = {64, 32}, dest = {32, 16};
    const Pixels pixels = Random(source, 7, false);
    for (float b : {0.0f, 0.3f, 0.5f, 1.0f}) {
        Pixels halved(32 * 16), general(32 * 16);
        ImgScaleHalve(halved.data(), dest, pixels.data(), source, b);
        ImgScaleGeneral(general.data(), dest, pixels.data(), source, b);
        for (size_t i = 0; i < halved.size(); ++i)
            for (unsigned shift = 0; shift < 32; shift += 8)
                EXPECT_LE(std::abs((int)Channel(halved[i], shift) - (int)Channel(general[i], shift)), 1)
                    << "pixel " << i << " b " << b;
    }
}

// Steps the sharpness from 0 to 1 by 0.00001. The pixel values are not looked at: the test passes
// by getting to its end, as the checks inside ImgScaleHalve would stop it. The four pixels mix
// opaque, clear and partial alpha.
TEST(ImgScalePath, HalvingChecksHoldForEverySharpness) {
    const Pixels source = {Argb(255, 1, 2, 3), Argb(0, 4, 5, 6), Argb(128, 7, 8, 9), Argb(255, 10, 11, 12)};
    uint32_t dest = 0;
    // A failed check ends the process.
    for (int step = 0; step <= 100000; ++step)
        ImgScaleHalve(&dest, ImgDims{1, 1}, source.data(), ImgDims{2, 2}, (float)(step * 1e-5));
    SUCCEED();
}

// ---- taps ----------------------------------------------------------------------------------
TEST(ImgScaleTaps, UpscalingWrapsTheFirstRowToTheBottomRows) {
    // Rows of grey 0 and 200: the first destination row samples rows -2 to 1, which
    // wrap to 0, 1, 0, 1.
    const Pixels source = {Argb(255, 0, 0, 0), Argb(255, 0, 0, 0), Argb(255, 200, 200, 200), Argb(255, 200, 200, 200)};
    const float b = 0.5f;
    const Pixels dest = Scale(source, ImgDims{2, 2}, ImgDims{4, 4}, b);
    // Position -0.25 lies between rows -1 and 0, at 0.75 of the way. The taps are therefore rows
    // -2, -1, 0 and 1.
    const float u = 0.75f; // sy = 0.5 x 2 / 4 - 0.5 = -0.25
    // After wrapping, taps 1 and 3 both fall on row 1, the grey 200 one, and taps 0 and 2 on the
    // black row. Clamping at the edge instead would leave only tap 3 on the grey row.
    const float expected = 200 * (ImgScaleKernel(1, u, b) + ImgScaleKernel(3, u, b));
    for (unsigned x = 0; x < 4; ++x)
        EXPECT_NEAR((double)Channel(dest[x], 16), std::min(255.0f, std::max(0.0f, expected)), 1.0) << x;
}

// The black row has weight -1/16, so the other three taps sum to 17/16 and lift 100 to 106.25.
// Repeating row 0 at the edge would give exactly 100, and the white row 598 would show if the wrap
// were one row off.
TEST(ImgScaleTaps, RowMinusOneOfASixHundredRowSourceIsRow599) {
    Pixels source(600, Argb(255, 100, 100, 100));
    source[599] = Argb(255, 0, 0, 0);
    source[598] = Argb(255, 255, 255, 255); // never a tap of row 0
    // 600 to 300 rows: destination row 0 sits at u = 0.5 between rows 0 and 1, with
    // row -1 the far tap of weight -b / 8.
    const Pixels dest = Scale(source, ImgDims{1, 600}, ImgDims{1, 300}, 0.5f);
    EXPECT_EQ(Channel(dest[0], 16), 106u); // 100 x (1 + 1 / 16)
}

// ---- values --------------------------------------------------------------------------------
TEST(ImgScaleValues, SmoothKernelKeepsAUniformImage) {
    const uint32_t colour = Argb(77, 12, 250, 3);
    const struct {
        ImgDims source, dest;
    } cases[] = {{{16, 16}, {8, 8}}, {{16, 16}, {5, 7}}, {{3, 5}, {16, 9}}, {{1, 1}, {4, 4}}};
    for (const auto& c : cases) {
        const Pixels source((size_t)c.source.x * c.source.y, colour);
        for (uint32_t p : Scale(source, c.source, c.dest, 0.0f))
            EXPECT_EQ(p, colour) << c.source.x << "x" << c.source.y << " to " << c.dest.x << "x" << c.dest.y;
    }
}

// Works out each column's sum from the model's taps before any clamping, then expects the output
// to be that sum limited to 0 to 255. The source is one row high, so the vertical taps all wrap to
// it and do not alter the result.
TEST(ImgScaleValues, OvershootAtAnEdgeIsLimited) {
    // A hard edge of black and white; Catmull-Rom rings past both ends.
    const ImgDims source = {16, 1}, dest = {7, 1};
    Pixels pixels(16);
    for (unsigned x = 0; x < 16; ++x)
        pixels[x] = x < 8 ? Argb(255, 0, 0, 0) : Argb(255, 255, 255, 255);
    const Pixels out = Scale(pixels, source, dest, 0.5f);
    bool overshoots = false;
    for (uint32_t x = 0; x < dest.x; ++x) {
        const ImgScaleModelTaps cols = ImgScaleModelTapsOf(x, 16, 7, 0.5);
        double unclamped = 0;
        for (unsigned k = 0; k < 4; ++k)
            unclamped += cols.weight[k] * Channel(pixels[cols.index[k]], 16);
        overshoots = overshoots || unclamped < 0 || unclamped > 255;
        EXPECT_NEAR(Channel(out[x], 16), Clamp(unclamped), 1.0) << x;
    }
    // Makes sure the edge really drives some sum out of range; without that, the test would pass
    // even if nothing were clamped.
    EXPECT_TRUE(overshoots);
    EXPECT_LE(LargestDifference(pixels, source, out, dest, 0.5f), 1.0);
}

// With every alpha 0 the alpha-weighted sum has nothing to divide by, so colour must fall back to
// the plain kernel weights instead of becoming black or garbage.
TEST(ImgScaleValues, AllTransparentTapsGivePlainWeightedColour) {
    const ImgDims source = {8, 8}, dest = {5, 5};
    // The pixels are made opaque and then have their alpha cleared, which keeps the random colours
    // in place for the comparison.
    Pixels pixels = Random(source, 3, true);
    for (uint32_t& p : pixels)
        p &= 0x00FFFFFF;
    const Pixels out = Scale(pixels, source, dest, 0.0f);
    for (uint32_t x = 0; x < dest.x; ++x) {
        EXPECT_EQ(Channel(out[x], 24), 0u);
        double model[4];
        // Asks the model for row 0 alone, which matches out[x]. The model's channels run blue,
        // green, red from index 0, in step with the shifts of 8 x ch.
        ImgScaleModelPixel(pixels, source.x, source.y, dest.x, dest.y, 0.0, x, 0, false, model);
        for (unsigned ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(Channel(out[x], 8 * ch), model[ch], 1.0) << x;
    }
}

TEST(ImgScaleValues, HalfTransparentResultTakesNoColourFromTransparentTaps) {
    // Columns alternate opaque red 200 and transparent green 250: with b = 0 a 2:1
    // reduction weighs two of each by a quarter, giving alpha 127.5, stored as 128.
    const ImgDims source = {4, 4}, dest = {2, 2};
    Pixels pixels(16);
    for (unsigned i = 0; i < 16; ++i)
        pixels[i] = i % 2 ? Argb(0, 0, 250, 0) : Argb(255, 200, 0, 0);
    // The red sum is divided by the alpha that went into it, which gives back 200. Plain averaging
    // would give red 100 and green 125, the dark or coloured fringe seen around cut-outs.
    for (uint32_t p : Scale(pixels, source, dest, 0.0f))
        EXPECT_EQ(p, Argb(128, 200, 0, 0));
}

TEST(ImgScaleValues, WithinOneOfTheDoubleModel) {
    // The cases cover both paths: 64 to 32 and 128 x 4 to 64 x 2 halve, while 30 to 15 is an exact
    // half that takes the general path. Others enlarge, shrink one side while enlarging the other,
    // or start from a single pixel.
    const struct {
        ImgDims source, dest;
        float b;
        bool opaque;
    } cases[] = {
        {{64, 64}, {32, 32}, 0.5f, false},  {{64, 64}, {32, 32}, 1.0f, true}, {{64, 64}, {25, 25}, 0.5f, false},
        {{30, 30}, {15, 15}, 0.75f, false}, {{8, 8}, {31, 20}, 0.5f, false},  {{17, 3}, {5, 11}, 0.2f, true},
        {{1, 1}, {3, 3}, 1.0f, false},      {{128, 4}, {64, 2}, 0.0f, false},
    };
    // Goes up with each case, so every case has its own pixels and yet the same ones on each run.
    // Inserting a case in the middle changes the pixels of those after it.
    uint32_t seed = 11;
    for (const auto& c : cases) {
        const Pixels pixels = Random(c.source, seed++, c.opaque);
        const Pixels out = Scale(pixels, c.source, c.dest, c.b);
        EXPECT_LE(LargestDifference(pixels, c.source, out, c.dest, c.b), 1.0)
            << c.source.x << "x" << c.source.y << " to " << c.dest.x << "x" << c.dest.y << " b " << c.b;
    }
}

} // namespace

} // namespace ImgScaleTestLocal

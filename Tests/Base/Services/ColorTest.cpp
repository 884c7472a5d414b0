// Tests of the colour conversions (rounding of averages, the fixed-constant HSL
// formulas, round trips) and of the data version upgrade walk (alternating buffers,
// a null entry, a failing step, a blob newer than the target).
#include "Base/Services/Color.h"
#include "Base/Services/DataVersion.h"

#include "Base/Rtl/Array.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace ColorTestLocal {

namespace {

// The sums are per channel and the mean goes up when it is not whole: in the third case 255 + 0
// over two pixels is 127.5 and must give 128, and 100 + 101 gives 101. In the last case 255 over
// three pixels is exactly 85 and stays, while 2 over 3 becomes 1.
TEST(ColorTest, AverageRoundsTheMeanUp) {
    struct Case {
        std::vector<uint8_t> pixels;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 1}, {0, 0, 1}},
        {{10, 20, 30}, {10, 20, 30}},
        {{255, 0, 100, 0, 255, 101}, {128, 128, 101}},
        {{0, 0, 0, 0, 0, 0, 255, 255, 2}, {85, 85, 1}},
    };
    for (const Case& c : cases) {
        // No expected value is 9, so a channel left unwritten fails the comparison.
        uint8_t out[3] = {9, 9, 9};
        // The first argument counts pixels, not bytes; each pixel takes three bytes.
        ColorAverage((unsigned)c.pixels.size() / 3, c.pixels.data(), out);
        EXPECT_EQ(c.expected, std::vector<uint8_t>(out, out + 3));
    }
}

// Hue is a fraction of a full turn, so 1/3 is green and 2/3 is blue. The last row checks a
// lightness above one half: 0.5, 1, 0.75 gives channel bounds of 0.5 and 1, hence a pale cyan.
TEST(ColorTest, HslToRgbKnownColours) {
    struct Case {
        float h, s, l, r, g, b;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.25f, 0.25f, 0.25f, 0.25f}, {0.0f, 1.0f, 0.5f, 1.0f, 0.0f, 0.0f},
        {1.0f / 3, 1.0f, 0.5f, 0.0f, 1.0f, 0.0f}, {2.0f / 3, 1.0f, 0.5f, 0.0f, 0.0f, 1.0f},
        {0.5f, 1.0f, 0.75f, 0.5f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        float r, g, b;
        ColorHslToRgb(c.h, c.s, c.l, &r, &g, &b);
        EXPECT_NEAR(c.r, r, 1e-5f);
        EXPECT_NEAR(c.g, g, 1e-5f);
        EXPECT_NEAR(c.b, b, 1e-5f);
    }
    // The loop tolerates 1e-5, so exactness for zero saturation needs a comparison of its own.
    float r, g, b;
    ColorHslToRgb(0.0f, 0.0f, 0.25f, &r, &g, &b);
    EXPECT_EQ(0.25f, r); // grey is exact
}

TEST(ColorTest, RgbToHslKnownColours) {
    float h, s, l;
    ColorRgbToHsl(1.0f, 0.0f, 0.0f, &h, &s, &l);
    EXPECT_EQ(0.0f, h);
    EXPECT_EQ(1.0f, s);
    EXPECT_EQ(0.5f, l);
    ColorRgbToHsl(0.0f, 0.0f, 1.0f, &h, &s, &l);
    // The tolerance of 1e-6 is wider than the gap between 0.666666 and 2/3, so either constant
    // passes.
    EXPECT_NEAR(0.666666f, h, 1e-6f);
    // With equal channels there is no hue to compute; hue and saturation must both come out as
    // exact zeros.
    ColorRgbToHsl(0.4f, 0.4f, 0.4f, &h, &s, &l);
    EXPECT_EQ(0.0f, h);
    EXPECT_EQ(0.0f, s);
    EXPECT_NEAR(0.4f, l, 1e-7f);
    // Red is the largest channel, so the raw hue is (0 - 0.5) / 6 = -1/12, and adding one turn
    // gives 11/12.
    ColorRgbToHsl(1.0f, 0.0f, 0.5f, &h, &s, &l); // a hue just below 1 stays in range
    EXPECT_GE(h, 0.0f);
    EXPECT_LE(h, 1.0f);
    EXPECT_NEAR(11.0f / 12, h, 1e-5f);
}

// Steps of a tenth cover 1331 colours, including black, white and the greys, where saturation has
// no spread to divide by. The message prints the tenths, not the channel values.
TEST(ColorTest, RoundTripsStayClose) {
    for (int r = 0; r <= 10; ++r)
        for (int g = 0; g <= 10; ++g)
            for (int b = 0; b <= 10; ++b) {
                float h, s, l, r2, g2, b2;
                ColorRgbToHsl(r / 10.0f, g / 10.0f, b / 10.0f, &h, &s, &l);
                ColorHslToRgb(h, s, l, &r2, &g2, &b2);
                ASSERT_NEAR(r / 10.0f, r2, 1e-4f) << r << " " << g << " " << b;
                ASSERT_NEAR(g / 10.0f, g2, 1e-4f) << r << " " << g << " " << b;
                ASSERT_NEAR(b / 10.0f, b2, 1e-4f) << r << " " << g << " " << b;
            }
}

TEST(ColorTest, HueToChannelWrapsOnceAndClamps) {
    // -0.9 plus one turn and 1.1 minus one turn both land on 0.1, on the rising part of the curve.
    EXPECT_FLOAT_EQ(ColorHueToChannel(0.2f, 0.8f, 0.1f), ColorHueToChannel(0.2f, 0.8f, -0.9f));
    EXPECT_FLOAT_EQ(ColorHueToChannel(0.2f, 0.8f, 0.1f), ColorHueToChannel(0.2f, 0.8f, 1.1f));
    EXPECT_EQ(0.0f, ColorHueToChannel(0.2f, 0.8f, -1.7f)); // wrapped once only: -0.7, clamped
    // 0.3 lies on the plateau that returns the second argument, and 0.9 on the one that returns
    // the first. The two lines after these push the plateaus outside 0 to 1 to show the clamp.
    EXPECT_EQ(0.8f, ColorHueToChannel(0.2f, 0.8f, 0.3f));
    EXPECT_EQ(0.2f, ColorHueToChannel(0.2f, 0.8f, 0.9f));
    EXPECT_EQ(1.0f, ColorHueToChannel(0.5f, 1.5f, 0.3f));
    EXPECT_EQ(0.0f, ColorHueToChannel(-0.5f, 0.5f, 0.9f));
}

// ---- upgrades ------------------------------------------------------------------------

// Each step appends its version digit, so the result shows every step that ran.
template <char Digit>
bool AppendDigit(unsigned bytes, const void* data, void* context, TArray<uint8_t>* output) {
    EXPECT_EQ(0u, output->Count()); // handed over empty
    // The context is the calling test's int, which counts the steps that ran.
    ++*(int*)context;
    ArrayAppend(output, (const uint8_t*)data, bytes);
    ArrayAdd(output, (uint8_t)Digit);
    return true;
}

// Counts its call like AppendDigit but reports failure, so the walk must keep the result of the
// step before it.
bool Refuse(unsigned, const void*, void* context, TArray<uint8_t>* output) {
    ArrayAdd(output, (uint8_t)'!'); // written before failing: must not show
    ++*(int*)context;
    return false;
}

// The length is passed because the array holds raw bytes without a terminator.
std::string Text(const TArray<uint8_t>& array) {
    return std::string((const char*)array.Data(), array.Count());
}

TEST(DataVersionTest, UpgradesStepByStepToTheTarget) {
    const DataVersionUpgradeProc table[] = {AppendDigit<'0'>, AppendDigit<'1'>, AppendDigit<'2'>, AppendDigit<'3'>};
    // The starting version is also the index of the first step: from 2 runs entries 2 and 3 and
    // gives ab23 with two calls. From 4 runs none and must still copy the input.
    for (unsigned from = 0; from <= 4; ++from) {
        int calls = 0;
        TArray<uint8_t> output;
        // Stale content, which must be gone from the result even when no step runs.
        ArrayAppend(&output, (const uint8_t*)"old", 3);
        EXPECT_EQ(4u, DataVersionUpgrade(2, "ab", from, 4, table, &calls, &output));
        EXPECT_EQ("ab" + std::string("0123").substr(from), Text(output));
        EXPECT_EQ((int)(4 - from), calls);
    }
}

TEST(DataVersionTest, StopsAtANullEntryOrAFailingStep) {
    const DataVersionUpgradeProc withGap[] = {AppendDigit<'0'>, AppendDigit<'1'>, nullptr, AppendDigit<'3'>};
    int calls = 0;
    TArray<uint8_t> output;
    // Entry 2 is null, so the walk ends at version 2 with the output of steps 0 and 1, and entry 3
    // is not reached.
    EXPECT_EQ(2u, DataVersionUpgrade(1, "x", 0, 4, withGap, &calls, &output));
    EXPECT_EQ("x01", Text(output));
    const DataVersionUpgradeProc failing[] = {AppendDigit<'0'>, AppendDigit<'1'>, AppendDigit<'2'>, Refuse};
    // Starting at 3 fails on the very first step, so the result is the untouched input x at
    // version 3.
    for (unsigned from : {0u, 1u, 3u}) {
        calls = 0;
        EXPECT_EQ(3u, DataVersionUpgrade(1, "x", from, 4, failing, &calls, &output));
        EXPECT_EQ("x" + std::string("012").substr(from), Text(output));
    }
}

// The table has a single entry, so looking up version 7 in it would read out of bounds. The blob
// keeps its own version number.
TEST(DataVersionTest, ABlobNewerThanTheTargetIsCopiedAndTheTableNotRead) {
    const DataVersionUpgradeProc table[] = {AppendDigit<'0'>};
    int calls = 0;
    TArray<uint8_t> output;
    EXPECT_EQ(7u, DataVersionUpgrade(3, "new", 7, 1, table, &calls, &output));
    EXPECT_EQ("new", Text(output));
    EXPECT_EQ(0, calls);
    // An empty blob already at the target replaces the earlier output with nothing.
    EXPECT_EQ(1u, DataVersionUpgrade(0, nullptr, 1, 1, table, &calls, &output));
    EXPECT_EQ(0u, output.Count());
}

} // namespace

} // namespace ColorTestLocal

// The game's progress bars: their arithmetic as tables (fades, blink, stat fills, rate
// arrows, the spring and the smooth bar's width), their animations driven by the frame
// system's ticks on the fake clock, the messages only our windows send, and each
// class's look at three values on the Direct3D 9 stand-in's rasteriser.
#include "Tests/Fixtures/CtlPicture.h"

#include "Game/Ui/Controls/UiCtlProgress.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Game/Ui/Loading/LdArt.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>

namespace UiCtlProgressTestLocal {

using LdArt::Art;
using LdArt::RingArt;

// The fade's first argument is the time left and the second the whole time, so the result runs
// from 0 at the start to 1 at the end: 0.1 s left of 0.2 s gives 0.5. A whole time of zero counts
// as finished.
TEST(UiCtlProgressMath, FadeBlinkAndColourFade) {
    EXPECT_FLOAT_EQ(1, UiCtlProgressFade(0.3f, 0));
    EXPECT_FLOAT_EQ(0, UiCtlProgressFade(0.2f, 0.2f));
    EXPECT_FLOAT_EQ(0.5f, UiCtlProgressFade(0.1f, 0.2f));
    EXPECT_FLOAT_EQ(1, UiCtlProgressFade(0, 0.2f));
    EXPECT_FLOAT_EQ(1, UiCtlProgressFade(-1, 0.2f)) << "clamped";
    // The blink rises over 0.2 s and falls over the next second.
    const struct {
        // At 0.7 s the fall has run for 0.5 s of its one second, so the level is 1 - 0.5 = 0.5. By
        // 1.3 s the 1.2 s are over and the function must report that it no longer runs.
        float t, level;
        bool running;
    } blink[] = {{0.1f, 0.5f, true}, {0.2f, 1, true}, {0.7f, 0.5f, true}, {1.3f, 0, false}};
    for (const auto& c : blink) {
        // The start value lies outside the curve, so a call that leaves the level unwritten fails,
        // also in the last row, where the ended blink must still write 0.
        float level = -1;
        EXPECT_EQ(c.running, UiCtlProgressBlinkLevel(c.t, &level)) << c.t;
        EXPECT_NEAR(c.level, level, 1e-5) << c.t;
    }
    // Midway (0.25 s of 0.5 left): each channel halfway, rounded down.
    EXPECT_EQ(0x7F7F3F00u, UiCtlProgressFadeColor(0xFFFF7F00, 0x00000000, 0.25f));
    // With no time left the result is exactly the target colour, with no rounding left over from
    // the start colour.
    EXPECT_EQ(0x10203040u, UiCtlProgressFadeColor(0xFFFFFFFF, 0x10203040, 0));
}

// With colour 8 the skin alone picks the fill: 0 and 6 map to their own number, 7 and 8 to one
// higher, and 9 to none. Skin 5 with a colour below 8 gives 10 + colour, so colour 3 gives 13.
// FILL_SOURCE_INDICES, one past the last fill, means that there is no fill.
TEST(UiCtlProgressMath, StatFillBySkinAndColour) {
    const struct {
        uint32_t skin, colorId, fill;
    } cases[] = {{9, 8, FILL_SOURCE_INDICES}, {0, 8, 0}, {6, 8, 6}, {7, 8, 8}, {8, 8, 9},
                 {5, 3, 13},                  {5, 0, 10}, {5, 7, 17}, {4, 3, FILL_SOURCE_INDICES},
                 {9, 3, FILL_SOURCE_INDICES}};
    for (const auto& c : cases)
        EXPECT_EQ(c.fill, UiCtlProgressStatFill(c.skin, c.colorId)) << c.skin << " " << c.colorId;
}

// Arrows 10 x 16 images at height 16 (A = 10) in a bar 0..200 (centre 100).
TEST(UiCtlProgressMath, RateArrows) {
    const FrameRect bar = {0, 0, 200, 16};
    const float aspect = 10.0f / 16;
    // A rate of zero has no arrows, whatever the text width.
    EXPECT_EQ(0u, UiCtlProgressArrowRow(bar, 0, 16, 0, aspect).count);
    // The sign of n picks the side and the image: 1 to the right, 0 to the left. Three arrows with
    // no text give a block of 30, so the first left edge is min(200 - 40, 100 + 15) = 115. With
    // twelve arrows and a text of 150 the side limit wins: min(200 - 130, 100 + 85) = 70. Twenty
    // arrows would start at 200 - 210 = -10, outside the bar, so the row is empty.
    const struct {
        FrameRect bounds;
        int32_t n;
        float text;
        uint32_t image;
        std::vector<float> lefts;
    } cases[] = {
        // Right: the first left edge is min(right - (n + 1)A, centre + block / 2).
        {bar, 3, 0, 1, {115, 125, 135}},  // block 3A = 30
        {bar, 3, 50, 1, {135, 145, 155}}, // block 2A + 50 = 70
        // Left: the first right edge is max(left + (n + 1)A, centre - block / 2).
        {bar, -3, 0, 0, {75, 65, 55}},
        {bar, -3, 50, 0, {55, 45, 35}},
        // Pushed in from the side when the block is wide.
        {bar, 12, 150, 1, {70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180}},
        {bar, -12, 150, 0, {120, 110, 100, 90, 80, 70, 60, 50, 40, 30, 20, 10}},
        // More arrows than fit: the first already crosses an edge, so none are drawn.
        {bar, 20, 0, 1, {}},
        {bar, -20, 0, 0, {}},
        {FrameRect{0, 0, 40, 16}, 5, 0, 1, {}},
    };
    for (const auto& c : cases) {
        const UiCtlArrowRow row = UiCtlProgressArrowRow(c.bounds, c.n, 16, c.text, aspect);
        EXPECT_EQ(c.image, row.image) << c.n << " " << c.text;
        // The count has to match before the loop runs, because the loop takes its bound from the
        // row and indexes the expected edges with it.
        ASSERT_EQ(c.lefts.size(), row.count) << c.n << " " << c.text;
        for (unsigned k = 0; k < row.count; ++k)
            EXPECT_FLOAT_EQ(c.lefts[k], row.lefts[k]) << c.n << " " << c.text << " arrow " << k;
        // The vertical extent is filled in even when the row holds no arrows.
        EXPECT_FLOAT_EQ(0, row.bottom);
        EXPECT_FLOAT_EQ(16, row.top);
    }
}

// The spring against the same steps in double.
TEST(UiCtlProgressMath, FlashSpringAndSmoothWidth) {
    // The spring starts at level 1 at rest and settles on 0. The reference is a critically damped
    // spring whose decay 1 / e^x is approximated by the first four terms of the series for e^x.
    UiCtlSpring spring = {1, 0, 0};
    double level = 1, velocity = 0;
    const double omega = 2 / 0.5, dt = 1.0 / 60;
    for (int k = 0; k < 10; ++k) {
        UiCtlProgressSpringStep(&spring, 0.5f, 1.0f / 60);
        const double x = omega * dt, kk = 1 / (1 + x + x * x / 2 + x * x * x / 6);
        // The distance to the target equals the level because the target is 0. The intermediate
        // value needs the old velocity, so it is taken before the velocity is overwritten. In the
        // first step it is 4 / 60 = 0.0667, the decay factor is about 0.9355 and the level becomes
        // about 0.9979.
        const double change = level, temp = (velocity + omega * change) * dt;
        velocity = (velocity - omega * temp) * kk;
        level = (change + temp) * kk;
        EXPECT_NEAR(level, spring.level, 1e-6) << "step " << k;
    }
    // After ten steps the level lies strictly between start and target: it has moved and has not
    // overshot.
    EXPECT_LT(spring.level, 1);
    EXPECT_GT(spring.level, 0);
    // The width is (w - 2u) x f, since one pixel u is kept free on both sides: (100 - 2) x 0.5 =
    // 49. At f = 0 it is a thousandth of a pixel instead of zero.
    const struct {
        float w, f, u, width;
    } widths[] = {{100, 0, 1, 0.001f}, {100, 0.5f, 1, 49}, {100, 1, 1, 98},
                  {100, 0, 0.5f, 0.0005f}, {100, 0.5f, 0.5f, 49.5f}, {100, 1, 0.5f, 99}};
    for (const auto& c : widths)
        EXPECT_FLOAT_EQ(c.width, UiCtlProgressSmoothWidth(c.w, c.f, c.u)) << c.f << " at " << c.u;
}

// Fixture for the bars as live frames: it fills the archive with painted art, opens a host over
// the whole screen, and lets tests send messages to a bar and read its state back. Message numbers
// belong to the bar's class. For example, 81 starts an action bar's blink but sets a fill bar's
// colour, and 82 is an action bar's skin but a stat bar's rate.
class UiCtlProgressTest : public CtlPictureOf<CtlEndToEndTest> {
protected:
    // The base runs first, because the rest works on the inherited archive and frame system. The
    // art is written before any bar exists.
    void SetUp() override {
        CtlPictureOf<CtlEndToEndTest>::SetUp();
        // Fills: each its own hue; the action fills clear past their cap.
        for (uint32_t file : UI_CTL_PROGRESS_ACTION_FILL_FILES)
            m_archive->Write(file, Art(256, 16, 0xFF20A040, 0xFFE0F080, 186));
        // Each fill takes the colour of the one before plus 0x00200800, so 0xFF3040C0 is followed
        // by 0xFF5048C0.
        uint32_t hue = 0xFF3040C0;
        for (uint32_t file : UI_CTL_PROGRESS_STAT_FILL_FILES) {
            m_archive->Write(file, Art(16, 16, hue, hue | 0x00404040, 5)); // filled up to the slices
            hue += 0x00200800;
        }
        m_archive->Write(UI_CTL_PROGRESS_TEAM_FILL_FILE, Art(128, 16, 0xFFC02020, 0xFF2020C0));
        // Rings thicker than the margins the frames are grown by, so they show inside the bars.
        m_archive->Write(UI_CTL_PROGRESS_ACTION_FRAME_FILE, RingArt(32, 5));
        m_archive->Write(UI_CTL_PROGRESS_STAT_WIDE_FRAME_FILE, RingArt(32, 9));
        for (uint32_t file : {UI_CTL_PROGRESS_STAT_FRAME_FILE, UI_CTL_PROGRESS_FILL_FRAME_FILE})
            m_archive->Write(file, RingArt(16, 4));
        for (uint32_t file : UI_CTL_PROGRESS_BLINK_FILES)
            m_archive->Write(file, Art(32, 32, 0xFFFFFFFF, 0xFFFFFFFF));
        for (uint32_t file : UI_CTL_PROGRESS_STAT_FLAG_FILES)
            m_archive->Write(file, RingArt(16, 4, 0xFFFF4040));
        m_archive->Write(UI_CTL_PROGRESS_RATE_ARROW_FILE, Art(32, 16, 0xFFFFFF00, 0xFFFF8000));
        m_archive->Write(UI_CTL_PROGRESS_FILL_BASE_FILE, Art(16, 16, 0xFFFFFFFF, 0xFF808080, 11));
        m_archive->Write(UI_CTL_PROGRESS_FILL_MARKER_FILE, Art(16, 16, 0x00000000, 0xFFFFFFFF, 0xFFFFFFFF));
        Step();
        m_screenDims = FrameGetScreenDims();
        m_host = Place<2>("host", 0, 0, 0, 0, m_screenDims.x, m_screenDims.y);
    }
    void TearDown() override {
        // The host goes while the base's frame system is still up. The bars were created as its
        // children.
        FrameDestroy(m_host);
        CtlPictureOf<CtlEndToEndTest>::TearDown();
    }
    // Creates a bar under the host and gives it a size, a layout pass and one step, so that a test
    // starts from a bar that has been laid out and ticked. The code identifies the child within
    // the host.
    uint32_t Bar(FrameProc proc, int32_t code, FrameVec2 at, FrameVec2 size) {
        const uint32_t bar = FrameCreate(m_host, 0, code, proc, nullptr, nullptr);
        FrameMove(bar, at, size);
        FrameLayoutPass();
        Step();
        return bar;
    }
    // Returns a snapshot, so a test has to ask again after each message or step. If the query
    // fails, the expectation reports it and the caller gets a zeroed record.
    static UiCtlProgressInfo Info(uint32_t bar) {
        UiCtlProgressInfo info = {};
        EXPECT_TRUE(UiCtlProgressGetInfo(bar, &info));
        return info;
    }
    FrameVec2 m_screenDims = {};
    uint32_t m_host = 0;
};

// A fill to another fill: the old one fades out over 0.2 s with alpha (1 - fade) x 255;
// a fill to none switches at once.
TEST_F(UiCtlProgressTest, StatFillsCrossFadeAndNoneSwitchesAtOnce) {
    const uint32_t bar = Bar(UiCtlProgressProc, 10, FrameVec2{20, 20}, FrameVec2{200, 20});
    EXPECT_EQ(FILL_SOURCE_INDICES, Info(bar).fill) << "skin 9, colour 8: no fill";
    // Message 84 sets the skin and 85 the colour, and the number itself travels in the pointer
    // argument. The colour is still 8 here, so skins 0 and 2 show fills 0 and 2.
    FrameSendMessage(bar, 84, (void*)(uintptr_t)0, nullptr);
    EXPECT_EQ(0u, Info(bar).fill);
    EXPECT_EQ(0, Info(bar).fadeRemaining) << "from no fill nothing fades";
    FrameSendMessage(bar, 84, (void*)(uintptr_t)2, nullptr);
    UiCtlProgressInfo info = Info(bar);
    EXPECT_EQ(2u, info.fill);
    EXPECT_EQ(0u, info.previousFill);
    EXPECT_FLOAT_EQ(0.2f, info.fadeRemaining);
    // One short step lets the bar draw the old fill while nearly all of the fade is left: 1 ms of
    // 200 gives an alpha of about 253.
    Step(1);
    info = Info(bar);
    EXPECT_GE(info.fadingAlpha, 240) << "the old fill starts whole";
    float last = info.fadeRemaining;
    while (Info(bar).fadeRemaining > 0) {
        Step(20);
        info = Info(bar);
        EXPECT_LT(info.fadeRemaining, last);
        last = info.fadeRemaining;
        // Halfway, with 0.1 s left, the alpha should be near 127. The tolerance of about one
        // allows for rounding to a whole number. The tick that reaches zero is left out, because
        // the old fill's removal is checked one step later.
        if (info.fadeRemaining > 0) {
            EXPECT_NEAR((1 - UiCtlProgressFade(info.fadeRemaining, 0.2f)) * 255, info.fadingAlpha, 1.01);
        }
    }
    Step();
    EXPECT_EQ(0, Info(bar).fadingAlpha) << "the faded fill is gone";
    FrameSendMessage(bar, 85, (void*)(uintptr_t)3, nullptr); // skin 2 with a colour: no fill
    info = Info(bar);
    EXPECT_EQ(FILL_SOURCE_INDICES, info.fill);
    EXPECT_EQ(0, info.fadeRemaining);
    // The colour outlives the skin change: skin 5 picks up colour 3, which was set before it, and
    // shows fill 10 + 3.
    FrameSendMessage(bar, 84, (void*)(uintptr_t)5, nullptr);
    EXPECT_EQ(13u, Info(bar).fill);
    // The limits are inclusive: skin 9 and colour 8 are still accepted as the values for none, and
    // one more asserts.
    EXPECT_ASSERT_DEATH(FrameSendMessage(bar, 84, (void*)(uintptr_t)10, nullptr), "skin <= UI_CTL_PROGRESS_STAT_SKINS");
    EXPECT_ASSERT_DEATH(FrameSendMessage(bar, 85, (void*)(uintptr_t)9, nullptr), "colorId <= COLOR_IDS");
}

// The blink follows its curve on the ticks and ends in mode 2; the skin cross-fades
// 0.3 s at the bar's opacity.
TEST_F(UiCtlProgressTest, ActionBlinkSkinFadeAndOpacity) {
    const uint32_t bar = Bar(UiCtlProgressActionProc, 10, FrameVec2{20, 20}, FrameVec2{200, 20});
    FrameSendMessage(bar, 72, (void*)(uintptr_t)50, nullptr);
    // Mode 2 is the blink at rest and mode 1 the blink running. Setting the value does not start
    // it.
    EXPECT_EQ(2u, Info(bar).blinkMode);
    FrameSendMessage(bar, 81, nullptr, nullptr);
    EXPECT_EQ(1u, Info(bar).blinkMode);
    float peak = 0;
    // A blink lasts 1.2 s, about 60 ticks of 20 ms. The limit of 100 ends the loop if the mode
    // never changes.
    for (int k = 0; k < 100 && Info(bar).blinkMode != 2; ++k) {
        Step(20);
        // The ticks need not hit the top at 0.2 s exactly. With 20 ms between samples the best one
        // is still at least about 0.98, which leaves room above the 0.95 asked for.
        peak = std::max(peak, Info(bar).blinkLevel);
    }
    EXPECT_EQ(2u, Info(bar).blinkMode);
    EXPECT_GT(peak, 0.95f);
    EXPECT_EQ(0, Info(bar).blinkLevel);

    FrameSendMessage(bar, 82, (void*)(uintptr_t)1, nullptr); // from the plain bar: at once
    EXPECT_EQ(0, Info(bar).fadeRemaining);
    Step();
    // The opacity is lowered before the second skin is set, so that the whole cross-fade runs at
    // one opacity.
    FrameSetOpacity(bar, 0.5f);
    FrameSendMessage(bar, 82, (void*)(uintptr_t)2, nullptr);
    EXPECT_FLOAT_EQ(0.3f, Info(bar).fadeRemaining);
    Step(50);
    const UiCtlProgressInfo info = Info(bar);
    ASSERT_GT(info.fadeRemaining, 0);
    // After 50 ms about 0.25 s of the 0.3 s are left, so the old skin is at 0.83 x 0.5 x 255,
    // about 106.
    EXPECT_NEAR((1 - UiCtlProgressFade(info.fadeRemaining, 0.3f)) * 0.5f * 255, info.fadingAlpha, 1.01);
    EXPECT_LE(info.fadingAlpha, 128) << "at half opacity";
    for (int k = 0; k < 40 && Info(bar).fadeRemaining > 0; ++k)
        Step(20);
    Step();
    EXPECT_EQ(0, Info(bar).fadingAlpha);
}

TEST_F(UiCtlProgressTest, FillBarColoursFadeOverHalfASecond) {
    const uint32_t bar = Bar(UiCtlProgressFillProc, 10, FrameVec2{20, 20}, FrameVec2{200, 20});
    EXPECT_EQ(0xFFFFFFFFu, Info(bar).fillColor);
    const uint32_t red = 0xFFFF0000;
    // The colour is passed by address, unlike the skins and values that travel in the pointer
    // itself.
    FrameSendMessage(bar, 81, (void*)&red, nullptr);
    EXPECT_EQ(0xFFFFFFFFu, Info(bar).fillColor) << "the fade starts where the colour was";
    // Ten ticks are 0.2 s of the 0.5 s. Green and blue fall from 0xFF to about 0x99, and the wide
    // bounds only ask that the fade is under way.
    for (int k = 0; k < 10; ++k)
        Step(20);
    const uint32_t mid = Info(bar).fillColor;
    EXPECT_EQ(0xFFFFu, mid >> 16) << "alpha and red stay";
    EXPECT_GT(mid & 0xFF, 0x10u);
    EXPECT_LT(mid & 0xFF, 0xF0u);
    // Thirty more ticks bring the total to 0.8 s, past the end, where the colour must be exactly
    // the one sent. The border colour is separate and keeps its white.
    for (int k = 0; k < 30; ++k)
        Step(20);
    EXPECT_EQ(red, Info(bar).fillColor);
    EXPECT_EQ(0xFFFFFFFFu, Info(bar).borderColor);
    // The border colour is passed by address too, so a null pointer asserts. On a smooth bar the
    // same message takes null and starts the flash.
    EXPECT_ASSERT_DEATH(FrameSendMessage(bar, 80, nullptr, nullptr), "borderColor");
}

TEST_F(UiCtlProgressTest, SmoothBarLayoutFlashAndNothingAtZeroSize) {
    const uint32_t bar = Bar(UiCtlProgressSmoothProc, 10, FrameVec2{20, 20}, FrameVec2{100, 6});
    FrameSendMessage(bar, 72, (void*)(uintptr_t)50, nullptr);
    Step();
    UiCtlProgressInfo info = Info(bar);
    const float u = FramePixelSize();
    EXPECT_FLOAT_EQ(0, info.background.left);
    EXPECT_NEAR(100, info.background.right, u);
    EXPECT_FLOAT_EQ(u, info.foreground.left);
    EXPECT_FLOAT_EQ(u, info.foreground.bottom);
    // The foreground starts one pixel in from the left, and its width leaves one pixel free at the
    // right. If a pixel were 1 unit, half of a bar 100 wide would end at 1 + 49 = 50.
    EXPECT_FLOAT_EQ(u + UiCtlProgressSmoothWidth(info.background.right, 0.5f, u), info.foreground.right);
    EXPECT_EQ(0xFF000000u, info.backgroundColor);
    EXPECT_EQ(0xFFFFFFFFu, info.foregroundColor);
    // The colour comes as four bytes with alpha last. The other three are equal, so this case does
    // not depend on their order.
    const uint8_t grey[4] = {0x40, 0x40, 0x40, 0xFF};
    FrameSendMessage(bar, 81, (void*)grey, nullptr);
    EXPECT_EQ(0xFF404040u, Info(bar).foregroundColor);
    FrameSendMessage(bar, 80, nullptr, nullptr);
    EXPECT_EQ(0xFFFFFFFFu, Info(bar).foregroundColor) << "the flash starts white";
    // Two seconds of ticks let the flash die down. The spring only approaches zero, so the level
    // and the colour are held to bounds and not to exact values.
    for (int k = 0; k < 100; ++k)
        Step(20);
    info = Info(bar);
    EXPECT_LT(info.flash.level, 0.05f);
    EXPECT_LT(info.foregroundColor & 0xFF, 0x50u);
    FrameSetOpacity(bar, 0.5f);
    // Half opacity counts twice: 255 x 0.5 x 0.5 = 63.75, rounded down to 0x3F.
    EXPECT_EQ(0x3Fu, Info(bar).backgroundColor >> 24) << "alpha opacity squared";

    // Not laid out yet: no size, nothing to lay out.
    const uint32_t empty = FrameCreate(m_host, 0, 11, UiCtlProgressSmoothProc, nullptr, nullptr);
    FrameSendMessage(empty, 72, (void*)(uintptr_t)50, nullptr);
    info = Info(empty);
    EXPECT_EQ(0, info.background.right);
    EXPECT_EQ(0, info.foreground.right);
}

// Each class at 0, 50 and 100 percent, one row each: stat (skin 1), stat in team colour
// 3 (skin 5) with rate arrows, action (skin 1), fill (red fill, blue border) and smooth;
// and an upright action bar and fill bar at 50 percent.
TEST_F(UiCtlProgressTest, EachClassAtThreeValues) {
    const float w = m_screenDims.x * 0.25f, h = 30, gap = 14;
    const uint32_t values[3] = {0, 50, 100};
    const FrameProc procs[5] = {UiCtlProgressProc, UiCtlProgressProc, UiCtlProgressActionProc, UiCtlProgressFillProc,
                                UiCtlProgressSmoothProc};
    const uint32_t red = 0xFFE04040, blue = 0xFF4060FF;
    for (unsigned row = 0; row < 5; ++row)
        for (unsigned v = 0; v < 3; ++v) {
            // The codes run row by row from 10 to 24, which is how the first and the last bar are
            // found again for the picture's edges.
            const uint32_t bar = FrameCreate(m_host, 0, (int32_t)(10 + 3 * row + v), procs[row], nullptr, nullptr);
            FrameSendMessage(bar, 72, (void*)(uintptr_t)values[v], nullptr);
            if (row == 0)
                FrameSendMessage(bar, 84, (void*)(uintptr_t)1, nullptr);
            if (row == 1) {
                FrameSendMessage(bar, 84, (void*)(uintptr_t)5, nullptr);
                FrameSendMessage(bar, 85, (void*)(uintptr_t)3, nullptr);
                // The middle bar gets a negative rate, so both arrow directions appear in the
                // picture.
                FrameSendMessage(bar, 82, (void*)(intptr_t)(v == 1 ? -2 : 3), nullptr);
            }
            if (row == 2)
                FrameSendMessage(bar, 82, (void*)(uintptr_t)1, nullptr);
            if (row == 3) {
                FrameSendMessage(bar, 81, (void*)&red, nullptr);
                FrameSendMessage(bar, 80, (void*)&blue, nullptr);
            }
            const float height = row == 4 ? 8 : h;
            // Heights count upwards from the bottom of the screen, so later rows get a smaller y.
            FrameMove(bar, FrameVec2{gap + v * (w + gap), m_screenDims.y * 0.75f - row * (h + gap)},
                      FrameVec2{w, height});
        }
    // Upright at 50 percent, right of the rows: an action bar and a fill bar, filled from
    // the bottom.
    const FrameProc upright[2] = {UiCtlProgressActionProc, UiCtlProgressFillProc};
    for (unsigned k = 0; k < 2; ++k) {
        const uint32_t bar = FrameCreate(m_host, 0, (int32_t)(30 + k), upright[k], nullptr, nullptr);
        FrameSendMessage(bar, 72, (void*)(uintptr_t)50, nullptr);
        if (k == 0)
            FrameSendMessage(bar, 82, (void*)(uintptr_t)1, nullptr);
        else
            FrameSendMessage(bar, 81, (void*)&red, nullptr);
        // Only the size makes these bars upright: 30 wide and 4 x 44 + 30 = 206 high. Their lower
        // edge lies level with the last row's.
        FrameMove(bar, FrameVec2{gap + 3 * (w + gap) + k * (h + gap), m_screenDims.y * 0.75f - 4 * (h + gap)},
                  FrameVec2{h, 4 * (h + gap) + h});
    }
    FrameLayoutPass();
    // Forty ticks are 0.8 s, longer than the half second of the fill bar's colour fade, so the
    // picture shows settled colours.
    for (int k = 0; k < 40; ++k) // the colour fades end
        Step(20);
    const FrameRect first = FrameGetFrameRect(FrameGetChild(m_host, 10));
    const FrameRect last = FrameGetFrameRect(FrameGetChild(m_host, 24));
    const float margin = 10;
    const FrameRect upright1 = FrameGetFrameRect(FrameGetChild(m_host, 31));
    // The picture is cut to the bars plus a margin, from code 10 at the top left to code 31 at the
    // right and code 24 at the bottom. Frame heights grow upwards and picture rows downwards, so
    // both vertical edges are subtracted from the canvas size. The left and top edges are set
    // first, because width and height are measured from them.
    CtlPicture::left = (uint32_t)((first.left - margin) / m_screenDims.x * kCanvas);
    CtlPicture::width = (uint32_t)((upright1.right + margin) / m_screenDims.x * kCanvas) - CtlPicture::left;
    CtlPicture::top = kCanvas - (uint32_t)((first.top + margin) / m_screenDims.y * kCanvas);
    CtlPicture::height = kCanvas - (uint32_t)((last.bottom - margin) / m_screenDims.y * kCanvas) - CtlPicture::top;
    std::vector<uint8_t> picture;
    CtlPicture::pixels = &picture;
    // The capture takes the place of the cursor's drawing and fills the local vector, which
    // therefore has to outlive the step below.
    FrameGetHooks()->cursorDraw = CtlPicture::Capture;
    // The host clears colour and depth to a plain dark grey in answer to this message, which gives
    // the picture the same background in every run.
    Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_RENDERED)
            GrDeviceClear(FrameGetDevice(), GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0xFF202020);
        return FrameDefProc(hdr, msg, result);
    };
    // The host subscribes to the message and has its content invalidated, so that the next step
    // draws it again and reaches the handler above.
    FrameSubscribe(m_host, FRAME_MSG_RENDERED);
    FrameInvalidateContent(m_host);
    Step();
    // Three bytes per pixel. The size is asserted first, because the comparison takes the
    // dimensions separately from the pixels.
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/Loading/Golden/ProgressBars.png", picture, CtlPicture::width,
                                   CtlPicture::height, false));
}

} // namespace UiCtlProgressTestLocal

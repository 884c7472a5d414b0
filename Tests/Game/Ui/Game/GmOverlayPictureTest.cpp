// The overlay paints its record's colour over its whole rectangle and nothing beyond it:
// drawn by the Direct3D 9 stand-in's rasteriser, every pixel under the frame has the
// colour and the margin around it keeps the clear's black.
#include "Game/Ui/Game/GmApi.h"

#include "Tests/Fixtures/CtlPicture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace GmOverlayPictureTestLocal {

class GmOverlayPictureTest : public CtlPictureOf<CtlEndToEndTest> {
protected:
    void SetUp() override {
        CtlPictureOf<CtlEndToEndTest>::SetUp();
        FrameGetHooks()->drawTree = CtlPicture::ClearThenDraw;
    }
};

TEST_F(GmOverlayPictureTest, TheOverlayPaintsItsColourOverItsWholeFrameAndNothingBeyond) {
    constexpr float kSide = 64, kMargin = 8;
    const GmOverlayCreate create = {0xFF2080C0, 1};
    const uint32_t overlay =
        FrameCreate(0, FRAME_STYLE_POPUP, GM_CONTROL_OVERLAY, GmOverlayProc, (void*)&create, nullptr);
    const FrameVec2 screen = FrameGetScreenDims();
    FrameMove(overlay, FrameVec2{(screen.x - kSide) / 2, (screen.y - kSide) / 2}, FrameVec2{kSide, kSide});
    Step();
    CtlPicture::CropTo(overlay, kMargin);
    const std::vector<uint8_t> picture = CtlPicture::Next([&] { Step(); });
    const uint32_t w = CtlPicture::width, h = CtlPicture::height;
    ASSERT_EQ((size_t)w * h * 3, picture.size());
    // The margin in pixels of the canvas; a pixel on the frame's edge may go either way.
    const uint32_t m = (uint32_t)(kMargin / screen.x * kCanvas);
    ASSERT_GT(m, 1u);
    unsigned wrongInside = 0, wrongOutside = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* p = &picture[((size_t)y * w + x) * 3];
            // The solid texture's format may round a channel by a step or two.
            const auto near = [p](uint32_t rgb) {
                for (int k = 0; k < 3; ++k)
                    if (std::abs((int)p[k] - (int)(rgb >> (8 * k) & 0xFF)) > 4)
                        return false;
                return true;
            };
            const bool inside = x > m && x + m + 1 < w && y > m && y + m + 1 < h;
            const bool outside = x + 1 < m || x > w - m || y + 1 < m || y > h - m;
            wrongInside += inside && !near(0x2080C0);
            wrongOutside += outside && !near(0);
        }
    EXPECT_EQ(wrongInside, 0u) << "pixels under the overlay without its colour";
    EXPECT_EQ(wrongOutside, 0u) << "pixels around the overlay painted";
    FrameDestroy(overlay);
    Step();
}

} // namespace GmOverlayPictureTestLocal

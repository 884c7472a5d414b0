// The desktop's own OpenGL context: a frame drawn into framebuffer 0 and swapped is what
// the X server shows in the window, also for a window shown before OpenGL started
// (made again as an OpenGL window), and a window can take pictures from host memory
// between OpenGL frames (made again each way).
#include "Tests/Platform/WindowDesktop/DesktopHarness.h"

#include "Platform/Gl/PlatGl.h"

#include <chrono>

namespace PlatWindowDesktopGlTestLocal {

// A picture of one colour, as blue, green, red bytes.
std::vector<uint8_t> Solid(int width, int height, uint8_t blue, uint8_t green, uint8_t red) {
    std::vector<uint8_t> out((size_t)width * height * 3);
    for (size_t i = 0; i < out.size(); i += 3)
        out[i] = blue, out[i + 1] = green, out[i + 2] = red;
    return out;
}

TEST_F(DesktopTest, FramesSwappedInTheDesktopsContextReachTheWindow) {
    constexpr int kWidth = 64, kHeight = 48;
    // Shown before OpenGL starts, as the game's window is shown before its device is made.
    const uint32_t window = ShowWindow(u"Shown before OpenGL", 40, 30, kWidth, kHeight);
    ASSERT_NE(FindXWindow("Shown before OpenGL"), 0u);
    const char* why = nullptr;
    const PlatGl* gl = PlatGlStart(&why);
    if (!gl)
        GTEST_SKIP() << "OpenGL cannot draw here: " << why;
    ASSERT_TRUE(gl->desktop) << "with a presenter running, the context is the desktop's";

    // Draws one frame of a colour into the window's own buffers.
    auto frame = [&](float red, float green, float blue) {
        int width = 0, height = 0;
        if (!PlatGlShow(window, 1, &width, &height))
            return false;
        EXPECT_EQ(width, kWidth);
        EXPECT_EQ(height, kHeight);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
        gl->glDisable(GL_SCISSOR_TEST);
        gl->glColorMask(1, 1, 1, 1);
        gl->glClearColor(red, green, blue, 1.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        PlatGlSwap(window);
        return true;
    };
    // The desktop shows a window's pixels once it is mapped: the first frame maps it.
    ASSERT_TRUE(frame(0.0f, 0.0f, 0.0f));
    Settle();
    ASSERT_TRUE(frame(0.6f, 0.4f, 0.2f));
    Settle();
    // What the X server shows in the window of that title now.
    auto shown = [&] {
        const Window xWindow = FindXWindow("Shown before OpenGL");
        return xWindow ? ReadPixels(xWindow, kWidth, kHeight) : std::vector<uint8_t>();
    };
    EXPECT_TRUE(shown() == Solid(kWidth, kHeight, 51, 102, 153)) << "the window does not show the swapped frame";
    EXPECT_EQ(PlatWindowGlSwapCount(window), 2u);

    // A picture from host memory, then OpenGL again (each maps a window anew).
    const std::vector<uint8_t> picture = DesktopTestPicture(kWidth, kHeight);
    for (int i = 0; i < 2; ++i) {
        PlatWindowPresent(window, picture.data(), kWidth, kHeight);
        Settle();
    }
    EXPECT_TRUE(shown() == picture) << "the host-memory picture is not shown";
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(frame(0.2f, 0.8f, 0.4f));
        Settle();
    }
    EXPECT_TRUE(shown() == Solid(kWidth, kHeight, 102, 204, 51)) << "OpenGL frames do not come back";

    // Nothing to show into once the window is hidden or gone.
    PlatWindowShow(window, false);
    int width = 0, height = 0;
    EXPECT_FALSE(PlatGlShow(window, 1, &width, &height));
    PlatWindowDestroy(window);
    EXPECT_FALSE(PlatGlShow(window, 1, &width, &height));
    EXPECT_TRUE(PlatGlMakeCurrent()) << "the context outlives the windows it showed frames in";
}

// Swaps that ask for the blank come no faster than the display's rate, whether the
// desktop waits for the blank itself or cannot (Xvfb cannot): the game lets such
// presents pace its frames, and a swap that returned at once would spin a core.
TEST_F(DesktopTest, SwapsThatAskForTheBlankKeepToTheDisplaysRate) {
    const uint32_t window = ShowWindow(u"Paced swaps", 40, 30, 32, 24);
    const char* why = nullptr;
    const PlatGl* gl = PlatGlStart(&why);
    if (!gl)
        GTEST_SKIP() << "OpenGL cannot draw here: " << why;
    int width = 0, height = 0;
    ASSERT_TRUE(PlatGlShow(window, 1, &width, &height));
    PlatGlSwap(window); // the first swap may come at once
    constexpr int kSwaps = 6;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kSwaps; ++i) {
        ASSERT_TRUE(PlatGlShow(window, 1, &width, &height));
        PlatGlSwap(window);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::microseconds(1000000 / 60) * (kSwaps - 1))
        << "swaps at interval 1 came faster than a 60 Hz display's blanks";
    PlatWindowDestroy(window);
}

} // namespace PlatWindowDesktopGlTestLocal

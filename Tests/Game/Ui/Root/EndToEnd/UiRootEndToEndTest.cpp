// End to end: the program's main context run in process on the fake clocks starts the
// interface with the root frame; the screenshot key pressed in the game window (Print
// Screen) writes Screens\qv001.jpg after the next render, of the mode's size, and with
// Shift held the next number without the interface.
#include "Tests/Game/Main/MainTestFixture.h"

#include "Base/Os/Posix/Install/InInstall.h"
#include "Base/Os/Posix/OsPath.h"
#include "Game/Ui/UiGame.h"
#include "Game/Ui/UiRoot.h"
#include "Game/Ui/UiScreen.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdio>
#include <filesystem>

namespace UiRootEndToEndTestLocal {

constexpr uint32_t kPrintScreenScan = 0x37; // extended
constexpr uint32_t kShiftScan = 0x2A;

std::string Screens() {
    char16_t data[MAX_PATH] = {};
    EXPECT_TRUE(InstallGetUserDataPath(data, MAX_PATH));
    char posix[4096] = {};
    EXPECT_TRUE(OsPathToPosix(data, posix, sizeof(posix)));
    return std::string(posix) + "/Screens";
}

bool JpegDims(const std::string& path, int* w, int* h) {
    std::string file;
    if (!TestReadFile(path, &file))
        return false;
    tjhandle tj = tjInitDecompress();
    int subsamp = 0, colorspace = 0;
    const int failed = tjDecompressHeader3(tj, (const unsigned char*)file.data(), (unsigned long)file.size(), w, h,
                                           &subsamp, &colorspace);
    tjDestroy(tj);
    return !failed;
}

class UiRootEndToEndTest : public MainTest {
protected:
    void SetUp() override {
        MainTest::SetUp();
        std::filesystem::remove_all(Screens());
    }
    void TearDown() override {
        std::filesystem::remove_all(Screens());
        MainTest::TearDown();
    }
    static uint32_t Window() {
        const HGrDevice device = GrDeviceGetDefault();
        return device ? (uint32_t)GrDeviceGetWindow(device) : 0;
    }
    static void Press(uint32_t scan, bool extended, bool down) { PlatWindowInjectKey(Window(), scan, extended, down, false); }
};

TEST_F(UiRootEndToEndTest, TheScreenshotKeyWritesNumberedFiles) {
    StartContext(u"");
    for (int i = 0; i < 3; ++i)
        Step();
    const uint32_t root = UiRootGetFrame();
    ASSERT_TRUE(root) << "the interface started with its root frame";
    EXPECT_EQ(FrameGetChild(root, UI_ROOT_CHILD_GAME), UiGameGetFrame());
    const HGrDevice device = GrDeviceGetDefault();
    ASSERT_TRUE(device);
    const unsigned mode = GrDeviceGetMode(device);
    const int width = (int)GrDeviceGetModeMetric(device, mode, GR_METRIC_WIDTH);
    const int height = (int)GrDeviceGetModeMetric(device, mode, GR_METRIC_HEIGHT);
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);

    Press(kPrintScreenScan, true, true);
    Press(kPrintScreenScan, true, false);
    Step();
    Step();
    int w = 0, h = 0;
    ASSERT_TRUE(JpegDims(Screens() + "/qv001.jpg", &w, &h)) << "mode " << mode;
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    EXPECT_FALSE(UiScreenshotIsPending());

    // With Shift: the next number, the interface left out and shown again after.
    Press(kShiftScan, false, true);
    Press(kPrintScreenScan, true, true);
    Press(kPrintScreenScan, true, false);
    Press(kShiftScan, false, false);
    Step();
    Step();
    EXPECT_TRUE(JpegDims(Screens() + "/qv002.jpg", &w, &h));
    EXPECT_TRUE(FrameIsDrawAll()) << "the interface is back";
    End();
}

} // namespace UiRootEndToEndTestLocal

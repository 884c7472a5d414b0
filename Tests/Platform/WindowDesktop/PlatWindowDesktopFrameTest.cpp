// A frame through the graphics core and the Direct3D 9 back end on the stand-in's
// rasteriser, presented to the game window on the presenter's own X server: the
// pixels the X server holds are the golden picture's.
#include "Tests/Platform/WindowDesktop/DesktopHarness.h"

#include "Tests/Engine/Gr/Dx9/Dx9FrameFixture.h"

#include <cstdlib>
#include <string>

namespace {

using namespace dx9frame;

class DesktopFrameTest : public DesktopTest {
protected:
    // The back end first: its start resets the window model, which the presenter
    // then shows.
    void SetUp() override {
        // With a presenter running the device would choose the OpenGL executor, whose
        // pixels differ from the golden picture's in their last bits.
        setenv("QV_D3D9_EXECUTOR", "reference", 1);
        StartFrameBackEnd("minimal");
        DesktopTest::SetUp();
    }
    void TearDown() override {
        for (auto it = m_handles.rbegin(); it != m_handles.rend(); ++it)
            HandleClose(*it);
        m_handles.clear();
        if (m_device)
            HandleClose(m_device);
        m_device = nullptr;
        DesktopTest::TearDown();
        EndCoreBackEnd();
        unsetenv("QV_D3D9_EXECUTOR");
    }
    // Clears, draws the models and presents.
    void Frame(const std::vector<HGrModel>& models) {
        GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, kMilestoneBackground);
        GrDeviceRender(m_device, (unsigned)models.size(), models.data(), 0);
        GrDeviceEndFrame(m_device);
    }
    HGrDevice m_device = nullptr;
    std::vector<void*> m_handles;
};

TEST_F(DesktopFrameTest, TheMilestoneFramePresentedOnTheDesktopIsTheGoldenPicture) {
    m_device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    ASSERT_NE(m_device, nullptr);
    GrDeviceSetTitle(m_device, u"Milestone frame");
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, kWidth);
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, kHeight);
    GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    ASSERT_TRUE(GrDeviceValidate(m_device));
    const std::vector<HGrModel> models = MilestoneScene(m_device, &m_handles);
    Frame(models);

    const Window xWindow = FindXWindow("Milestone frame");
    ASSERT_NE(xWindow, 0u) << "the game window is not on the desktop";
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(m_x, xWindow, &attributes));
    EXPECT_EQ(attributes.width, (int)kWidth);
    EXPECT_EQ(attributes.height, (int)kHeight);
    // The desktop shows a window's pixels once it is mapped: the next frame stays.
    Settle();
    Frame(models);
    Settle();
    const std::vector<uint8_t> shown = ReadPixels(xWindow, (int)kWidth, (int)kHeight);
    // QV_MILESTONE_PNG=<path> also writes what the desktop showed to <path>-desktop.png.
    if (const char* out = getenv("QV_MILESTONE_PNG"); out && *out) {
        EXPECT_TRUE(PlatWindowWritePng((std::string(out) + "-desktop.png").c_str(), shown.data(), kWidth, kHeight));
    }
    EXPECT_EQ(D3dCompareGolden("Tests/Engine/Gr/Dx9/MilestoneFrame.png", shown, kWidth, kHeight, false), "");
}

} // namespace

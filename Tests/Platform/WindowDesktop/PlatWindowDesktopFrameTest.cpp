// A frame through the graphics core and the Direct3D 9 back end on the stand-in's
// rasteriser, presented to the game window on the presenter's own X server: the
// pixels the X server holds are the golden picture's. With the executor left to its
// own choice, a desktop makes the device draw with OpenGL (llvmpipe here) in the
// desktop's own context and show each frame by swapping the window's buffers, never
// through host memory; the frame the X server holds lies within the executors'
// tolerance of the same golden.
#include "Tests/Platform/WindowDesktop/DesktopHarness.h"

#include "Platform/Gl/PlatGl.h"
#include "Tests/Engine/Gr/Dx9/Dx9FrameFixture.h"
#include "Tests/Fixtures/D3dScene.h"

#include <cstdlib>
#include <string>

namespace {

using namespace dx9frame;

class DesktopFrameTest : public DesktopTest {
protected:
    // The executor this fixture's devices are given ("auto": the stand-in's own choice).
    virtual const char* Executor() const { return "reference"; }
    // The back end first: its start resets the window model, which the presenter
    // then shows.
    void SetUp() override {
        // With a presenter running the device would choose the OpenGL executor, whose
        // pixels differ from the golden picture's in their last bits.
        setenv("QV_D3D9_EXECUTOR", Executor(), 1);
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
    // Makes the game window, draws the milestone scene into it twice (the desktop shows
    // a window's pixels once it is mapped) and reads back what the X server holds. Each
    // test's window has a title of its own, so that none finds an earlier test's window.
    void PresentMilestone(const char16_t* title, const char* xTitle, std::vector<uint8_t>* shown) {
        m_device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        GrDeviceSetTitle(m_device, title);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, kWidth);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, kHeight);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        ASSERT_TRUE(GrDeviceValidate(m_device));
        const std::vector<HGrModel> models = MilestoneScene(m_device, &m_handles);
        Frame(models);

        const Window xWindow = FindXWindow(xTitle);
        ASSERT_NE(xWindow, 0u) << "the game window is not on the desktop";
        XWindowAttributes attributes;
        ASSERT_TRUE(XGetWindowAttributes(m_x, xWindow, &attributes));
        EXPECT_EQ(attributes.width, (int)kWidth);
        EXPECT_EQ(attributes.height, (int)kHeight);
        Settle();
        Frame(models);
        Settle();
        *shown = ReadPixels(xWindow, (int)kWidth, (int)kHeight);
        ASSERT_EQ(shown->size(), (size_t)kWidth * kHeight * 3) << "the X server did not give the window's pixels";
    }
    HGrDevice m_device = nullptr;
    std::vector<void*> m_handles;
};

class DesktopOpenGlFrameTest : public DesktopFrameTest {
protected:
    const char* Executor() const override { return "auto"; }
};

TEST_F(DesktopFrameTest, TheMilestoneFramePresentedOnTheDesktopIsTheGoldenPicture) {
    std::vector<uint8_t> shown;
    PresentMilestone(u"Milestone frame", "Milestone frame", &shown);
    if (HasFatalFailure())
        return;
    // QV_MILESTONE_PNG=<path> also writes what the desktop showed to <path>-desktop.png.
    if (const char* out = getenv("QV_MILESTONE_PNG"); out && *out) {
        EXPECT_TRUE(PlatWindowWritePng((std::string(out) + "-desktop.png").c_str(), shown.data(), kWidth, kHeight));
    }
    EXPECT_EQ(D3dCompareGolden("Tests/Engine/Gr/Dx9/MilestoneFrame.png", shown, kWidth, kHeight, false), "");
}

// With a desktop and nothing forced, the device draws with OpenGL, and what it presents
// reaches the X server within the executors' tolerance of the rasteriser's golden.
TEST_F(DesktopOpenGlFrameTest, WithADesktopTheDeviceDrawsWithOpenGlAndItsFrameReachesTheScreen) {
    const char* why = nullptr;
    const PlatGl* gl = PlatGlStart(&why);
    if (!gl)
        GTEST_SKIP() << "OpenGL cannot draw here: " << why;
    if (!gl->s3tc)
        GTEST_SKIP() << "OpenGL here lacks S3TC texture compression";
    {
        D3dScene probe(16, 16);
        ASSERT_STREQ(PlatD3d9ExecutorName(probe.Device()), "opengl") << "a desktop makes auto choose OpenGL";
    }
    EXPECT_TRUE(gl->desktop) << "with a desktop the context is the desktop's own";
    std::vector<uint8_t> shown;
    PresentMilestone(u"Milestone frame by OpenGL", "Milestone frame by OpenGL", &shown);
    if (HasFatalFailure())
        return;
    // Both frames went to the window through its own buffers: the window model was
    // never handed a picture from host memory.
    const uint32_t window = (uint32_t)GrDeviceGetWindow(m_device);
    EXPECT_EQ(PlatWindowGlSwapCount(window), 2u);
    const uint8_t* pixels = nullptr;
    unsigned width = 0, height = 0;
    EXPECT_FALSE(PlatWindowGetPresented(window, &pixels, &width, &height));
    if (const char* out = getenv("QV_MILESTONE_PNG"); out && *out) {
        EXPECT_TRUE(
            PlatWindowWritePng((std::string(out) + "-desktop-opengl.png").c_str(), shown.data(), kWidth, kHeight));
    }
    // The comparison within the tolerance, as for every picture the OpenGL executor draws.
    setenv("QV_D3D9_EXECUTOR", "opengl", 1);
    EXPECT_EQ(D3dCompareGolden("Tests/Engine/Gr/Dx9/MilestoneFrame.png", shown, kWidth, kHeight, false), "");
}

} // namespace

// The performance overlay end to end: the core's debug mode 1 switches it on, the
// core's performance graphs feed it, and the core's capture reads back a frame with
// the overlay drawn over it.
#include "Tests/Engine/Gr/Dx9/Dx9ResourceFixture.h"

#include "Base/Rtl/Handle.h"

#include <vector>

namespace Dx9PerfHudFrameTestLocal {

namespace {

constexpr uint32_t kWidth = 320, kHeight = 160;

class Dx9PerfHudFrameTest : public ::testing::Test {
protected:
    void SetUp() override { dx9test::StartCoreBackEnd("minimal"); }
    void TearDown() override {
        if (m_graph)
            HandleClose(m_graph);
        if (m_device)
            HandleClose(m_device);
        dx9test::EndCoreBackEnd();
    }
    std::vector<uint32_t> Capture() {
        std::vector<uint32_t> pixels(kWidth * kHeight, 0);
        const uint32_t dims[2] = {kWidth, kHeight};
        GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0xFF000000u);
        GrDeviceCapture(m_device, GR_FORMAT_ARGB8888, dims, pixels.data());
        GrDeviceEndFrame(m_device);
        return pixels;
    }
    HGrDevice m_device = nullptr;
    HGrPerfGraph m_graph = nullptr;
};

// A series pinned at the maximum draws a line along the top of the plot, in its colour,
// only while debug mode 1 is on.
TEST_F(Dx9PerfHudFrameTest, DebugModeOneShowsTheCoresGraphInTheCapture) {
    m_device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    ASSERT_NE(m_device, nullptr);
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, kWidth);
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, kHeight);
    GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    ASSERT_TRUE(GrDeviceValidate(m_device));
    const char16_t* names[1] = {u"top"};
    const uint32_t colors[1] = {0xFF00FF00};
    const float range[2] = {0, 10};
    m_graph = GrPerfGraphCreate(u"Test", 1, names, colors, range, 0, nullptr);
    ASSERT_NE(m_graph, nullptr);

    GrDeviceSetDebugMode(m_device, 1);
    const float value = 50; // above the maximum: the top edge
    GrPerfGraphAddPoint(m_graph, &value);
    Capture(); // the first draw lays the panel out
    for (int i = 0; i < 20; ++i)
        GrPerfGraphAddPoint(m_graph, &value);
    std::vector<uint32_t> pixels = Capture();
    const uint32_t top = (uint32_t)((kHeight - 0.6f * kHeight) / 2);
    // Points 1 to 20 lie at x 6 to 44 along the top edge.
    EXPECT_EQ(pixels[top * kWidth + 20] & 0xFFFFFF, 0x00FF00u);

    GrDeviceSetDebugMode(m_device, 0);
    GrPerfGraphAddPoint(m_graph, &value);
    pixels = Capture();
    EXPECT_EQ(pixels[top * kWidth + 20] & 0xFFFFFF, 0u) << "overlay off";
}

} // namespace

} // namespace Dx9PerfHudFrameTestLocal

// Frame pacing through the graphics core and the Direct3D 9 back end: the frame-rate
// limit set as a device metric reaches the back end with the next frame, whose
// presents are then spaced at the limit on an injected clock; a limit of 0 leaves
// them unpaced.
#include "Tests/Engine/Gr/Dx9/Dx9FrameFixture.h"

#include "Base/Os/Posix/Exe/ExeTime.h"

#include <vector>

namespace Dx9PacingFrameTestLocal {

namespace {

using namespace dx9frame;

// The clock moves only when the test moves it or the back end sleeps.
uint64_t& s_fileTime = dx9test::s_fakeFileTime;
std::vector<uint32_t> s_sleeps;
void Sleep(uint32_t ms) {
    s_sleeps.push_back(ms);
    s_fileTime += (uint64_t)ms * 10000;
}

class Dx9PacingFrameTest : public Dx9FrameFixture {
protected:
    void SetUp() override {
        Dx9FrameFixture::SetUp();
        s_fileTime = 130000000000000000ull;
        s_sleeps.clear();
        ExeTimeSetClockSource(&dx9test::kFakeClock);
        g_dxDeviceHooks.sleep = Sleep;
    }
    void TearDown() override {
        Dx9FrameFixture::TearDown();
        ExeTimeSetClockSource(nullptr);
        ExeTimeResetOffset();
    }
    // Frames that each take workMs before their end; the clock (ms) at each present's end.
    std::vector<uint64_t> Frames(unsigned count, uint32_t workMs) {
        std::vector<uint64_t> ends;
        for (unsigned i = 0; i < count; ++i) {
            s_fileTime += (uint64_t)workMs * 10000;
            GrDeviceClear(m_device, GR_CLEAR_COLOR, 0xFF202020);
            GrDeviceEndFrame(m_device);
            ends.push_back(s_fileTime / 10000);
        }
        return ends;
    }
    static std::vector<uint64_t> Gaps(const std::vector<uint64_t>& ends) {
        std::vector<uint64_t> gaps;
        for (size_t i = 1; i < ends.size(); ++i)
            gaps.push_back(ends[i] - ends[i - 1]);
        return gaps;
    }
};

TEST_F(Dx9PacingFrameTest, PresentsKeepTheFrameRateLimitAndRunFreeWithoutOne) {
    ASSERT_NE(OpenDevice(), nullptr);
    Frames(2, 5);
    EXPECT_TRUE(s_sleeps.empty()) << "no limit was set";

    // 50 frames a second: a present every 20 ms, however quick the frame.
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_FPS_LIMIT, 50);
    Frames(1, 5); // the limit reaches the back end with this frame
    s_sleeps.clear();
    EXPECT_EQ(Gaps(Frames(6, 5)), std::vector<uint64_t>(5, 20));
    EXPECT_EQ(s_sleeps, std::vector<uint32_t>(6, 15));

    // A frame slower than the limit is not held back.
    s_sleeps.clear();
    EXPECT_EQ(Gaps(Frames(3, 30)), std::vector<uint64_t>(2, 30));
    EXPECT_TRUE(s_sleeps.empty());

    // A limit in another mode does not pace this one; 0 ends the pacing.
    GrDeviceSetModeMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_FPS_LIMIT, 20);
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_FPS_LIMIT, 0);
    Frames(1, 5);
    s_sleeps.clear();
    EXPECT_EQ(Gaps(Frames(4, 5)), std::vector<uint64_t>(3, 5));
    EXPECT_TRUE(s_sleeps.empty());
}

} // namespace

} // namespace Dx9PacingFrameTestLocal

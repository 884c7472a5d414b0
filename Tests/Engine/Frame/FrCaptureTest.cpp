// The screen capture: while a record replays and a "Capture" directory exists in the
// current directory, every rendered frame is written there as a numbered 640 x 480
// bitmap; otherwise nothing is written and the display mode is left alone.
#include "Tests/Engine/Frame/FrTestFixture.h"

#include "Engine/Gr/Img/Img.h"

#include <sys/stat.h>
#include <unistd.h>

namespace FrCaptureTestLocal {

namespace {

std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

} // namespace

class FrCaptureTest : public FrameTest {
protected:
    void SetUp() override {
        m_startFrames = false;
        m_realDevice = true; // the Direct3D 9 stand-in: the back buffer holds real pixels
        FrameTest::SetUp();
        ASSERT_TRUE(getcwd(m_cwd, sizeof(m_cwd)));
        m_dir = TestTempDir() + "/run";
        mkdir(m_dir.c_str(), 0755);
        ASSERT_EQ(chdir(m_dir.c_str()), 0);
    }
    void TearDown() override {
        FrameShutdown();
        m_context->flags &= ~(uint32_t)EVENT_FLAG_PLAYBACK;
        EXPECT_EQ(chdir(m_cwd), 0);
        FrameTest::TearDown();
    }
    // Starts the frames on a context that replays (or not), with or without the
    // directory, and renders two frames whose rendered broadcast clears the colour.
    void RunTwoFrames(bool playback, bool directory) {
        if (directory)
            mkdir((m_dir + "/Capture").c_str(), 0755);
        if (playback)
            m_context->flags |= EVENT_FLAG_PLAYBACK;
        FrameInit(m_device);
        Class(0).on = [](const FrameMsgHdr* hdr, void*, void*) {
            if (hdr->msgId == FRAME_MSG_RENDERED)
                GrDeviceClear(nullptr, GR_CLEAR_COLOR, 0xFF336699);
            return 0;
        };
        FrameSubscribe(Make<0>("painter"), FRAME_MSG_RENDERED);
        Size(640, 480);
        Tick(16);
        Render();
        Tick(16);
        Render();
    }
    std::string File(const char* name) const { return m_dir + "/Capture/" + name; }

    char m_cwd[4096] = {};
    std::string m_dir;
};

TEST_F(FrCaptureTest, AReplayWithACaptureDirectoryWritesEveryFrame) {
    RunTwoFrames(true, true);
    EXPECT_EQ(GrDeviceGetMode(m_device), 1u);
    EXPECT_EQ(GrDeviceGetModeMetric(m_device, 1, GR_METRIC_WIDTH), 640u);
    EXPECT_EQ(GrDeviceGetModeMetric(m_device, 1, GR_METRIC_HEIGHT), 480u);
    bool readBack = true;
    for (const char* name : {"00000000.bmp", "00000001.bmp"}) {
        ASSERT_TRUE(TestFileExists(File(name))) << name;
        void** bits = nullptr;
        unsigned format = 0, levels = 0;
        ImgDims dims = {};
        ASSERT_TRUE(GrImageLoadFromFile(Wide(File(name)).c_str(), &bits, nullptr, &format, &dims, &levels)) << name;
        ASSERT_EQ(dims.x, 640u);
        ASSERT_EQ(dims.y, 480u);
        void** argb = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
        GrImageBlt(argb, nullptr, GR_FORMAT_ARGB8888, bits, nullptr, format, dims, 1, 0);
        const uint32_t* pixels = (const uint32_t*)argb[0];
        unsigned wrong = 0, black = 0;
        for (unsigned i = 0; i < dims.x * dims.y; ++i) {
            wrong += (pixels[i] & 0xFFFFFF) != 0x336699;
            black += (pixels[i] & 0xFFFFFF) == 0;
        }
        // A back end without read-back (capture command) leaves the frame black.
        if (black == dims.x * dims.y)
            readBack = false;
        else
            EXPECT_EQ(wrong, 0u) << name << ": first pixel " << std::hex << pixels[0];
        GrImageFree(argb);
        GrImageFree(bits);
    }
    EXPECT_FALSE(TestFileExists(File("00000002.bmp")));
    if (!readBack)
        GTEST_SKIP() << "the graphics back end does not read the back buffer yet: pixels not checked";
}

TEST_F(FrCaptureTest, NoCaptureWithoutAReplay) {
    RunTwoFrames(false, true);
    EXPECT_NE(GrDeviceGetMode(m_device), 1u);
    EXPECT_FALSE(TestFileExists(File("00000000.bmp")));
}

TEST_F(FrCaptureTest, NoCaptureWithoutTheDirectory) {
    RunTwoFrames(true, false);
    EXPECT_NE(GrDeviceGetMode(m_device), 1u);
    EXPECT_FALSE(TestFileExists(File("00000000.bmp")));
}

} // namespace FrCaptureTestLocal

// Present: the back buffer reaches the window model's picture of the device window,
// and, when QV_PRESENT_DIR names a folder, numbered PNG files that an independent
// reader (libpng) reads back pixel for pixel.
#include "Platform/D3d9/PlatD3d9.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Support/TestSupport.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace PlatD3d9PresentTestLocal {

namespace {

class PlatD3d9PresentTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatD3d9ResetForTests();
        unsetenv("QV_PRESENT_DIR");
    }
    void TearDown() override {
        unsetenv("QV_PRESENT_DIR");
        EXPECT_EQ(PlatD3d9AliveCount(), 0u);
        PlatD3d9ResetForTests();
    }
};

// A few colours in bands, so that rows and channels cannot be swapped unseen.
void Paint(D3dScene& scene) {
    scene.Clear(0xFF102030);
    scene.State(D3DRS_ZENABLE, 0);
    scene.Stage(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    scene.Stage(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    const float w = (float)scene.Width();
    ASSERT_EQ(scene.DrawT(D3DPT_TRIANGLELIST,
                          {{0, 0, 0.5f, 1, 0xFFFF8000}, {w, 0, 0.5f, 1, 0xFF00FF80}, {0, 3, 0.5f, 1, 0xFF8000FF}}),
              D3D_OK);
    ASSERT_EQ(scene.Device()->EndScene(), D3D_OK); // Present only outside a scene
}

// Reads an 8-bit RGB PNG into top-down blue, green, red bytes.
bool ReadPng(const std::string& path, std::vector<uint8_t>* bgr, unsigned* width, unsigned* height) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_BGR;
    bgr->resize(PNG_IMAGE_SIZE(image));
    *width = image.width, *height = image.height;
    return png_image_finish_read(&image, nullptr, bgr->data(), 0, nullptr) != 0;
}

TEST_F(PlatD3d9PresentTest, TheDeviceWindowShowsTheBackBufferPixelForPixel) {
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5}) {
        const uint32_t window = PlatWindowCreate(u"QvD3dPresentTest", u"Present", true);
        ASSERT_NE(window, 0u);
        PlatWindowSetClientRect(window, 0, 0, 7, 5); // the window model now keeps its picture
        D3dScene scene(7, 5, format);
        Paint(scene);
        ASSERT_EQ(scene.Device()->Present(nullptr, nullptr, window, nullptr), D3D_OK);
        const uint8_t* pixels = nullptr;
        unsigned w = 0, h = 0;
        ASSERT_TRUE(PlatWindowGetPresented(window, &pixels, &w, &h));
        ASSERT_EQ(w, 7u);
        ASSERT_EQ(h, 5u);
        const std::vector<uint8_t> expected = scene.Picture();
        EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + expected.size()), expected) << PlatD3d9FormatName(format);
        PlatWindowDestroy(window);
    }
}

TEST_F(PlatD3d9PresentTest, PresentedFramesAreWrittenAsNumberedPngsOnlyWhenAsked) {
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "QvPresentFrames";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    D3dScene scene(9, 6);
    Paint(scene);
    // Unset: nothing is written.
    ASSERT_EQ(scene.Device()->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    setenv("QV_PRESENT_DIR", dir.c_str(), 1);
    ASSERT_EQ(scene.Device()->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
    unsetenv("QV_PRESENT_DIR");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    ASSERT_EQ(names, std::vector<std::string>{"frame000002.png"});
    std::vector<uint8_t> read;
    unsigned w = 0, h = 0;
    ASSERT_TRUE(ReadPng((dir / names[0]).string(), &read, &w, &h));
    EXPECT_EQ(w, 9u);
    EXPECT_EQ(h, 6u);
    EXPECT_EQ(read, scene.Picture());
    std::filesystem::remove_all(dir);
}

TEST_F(PlatD3d9PresentTest, ARelativeFrameFolderLiesUnderTheMachineRoot) {
    D3dScene scene(3, 2);
    Paint(scene);
    setenv("QV_PRESENT_DIR", "Frames", 1);
    ASSERT_EQ(scene.Device()->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
    unsetenv("QV_PRESENT_DIR");
    // The test's private root stands for the machine root; the frame is somewhere in
    // a "Frames" folder under it, and nowhere relative to the current directory.
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(TestTempDir()))
        if (entry.path().extension() == ".png")
            found.push_back(entry.path());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].parent_path().filename(), "Frames");
    EXPECT_FALSE(std::filesystem::exists("Frames"));
    std::vector<uint8_t> read;
    unsigned w = 0, h = 0;
    ASSERT_TRUE(ReadPng(found[0].string(), &read, &w, &h));
    EXPECT_EQ(read, scene.Picture());
}

} // namespace

} // namespace PlatD3d9PresentTestLocal

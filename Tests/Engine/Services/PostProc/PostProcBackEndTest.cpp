// Post-processing through the Direct3D 9 back end on the stand-in's rasteriser.
//
// The fallback without post-processing support: a bloom output of 0.5 adds the grey quad of level
// floor(0.5 x 0.25 x 255 + 128) = 159 (143 with smooth add) over the scene. The quad
// modulates twice over, so grey 128 leaves the scene alone and 159 brightens it by a
// quarter of the bloom; black stays black. The frame equals its golden PNG.
#include "Tests/Engine/Gr/Dx9/Dx9FrameFixture.h"

#include "Base/Rtl/Array.h"
#include "Engine/Services/PostProc/PostProcLocal.h"

namespace PostProcBackEndTestLocal {

namespace {

using dx9frame::kHeight;
using dx9frame::kWidth;

class PostProcBackEnd : public dx9frame::Dx9FrameFixture {
protected:
    void TearDown() override {
        PostProcShutdown();
        Dx9FrameFixture::TearDown();
    }
    // One frame of a dark blue square on black, bloom 0.5, through the service.
    std::vector<uint32_t> Frame(uint32_t addSmooth) {
        const float rect[4] = {-0.5f, -0.5f, 0.0f, 0.5f};
        HGrMaterial blue = GrBuildSolidMaterial(0xFF000040, 0, 0);
        HGrModel square = GrBuildRectModel(rect, 0.5f, 1, blue);
        HandleClose(blue);
        Keep(square);
        TArray<HGrModel> models;
        ArrayAdd(&models, square);
        PostProcResetSettings();
        PostProcSetBloom(0.5f, addSmooth);
        PostProcUpdate(1.0f / 60.0f);
        PostProcRender(&models, nullptr, 1, 0xFF000000);
        std::vector<uint32_t> pixels(kWidth * kHeight, 0);
        const uint32_t dims[2] = {kWidth, kHeight};
        GrDeviceCapture(m_device, GR_FORMAT_ARGB8888, dims, pixels.data());
        GrDeviceEndFrame(m_device);
        return pixels;
    }
};

TEST_F(PostProcBackEnd, BloomWithoutSupportAddsTheGreyQuad) {
    // A card whose textures must have power-of-two sizes: no targets, no passes.
    PlatD3d9Profile* profile = PlatD3d9GetProfile();
    profile->caps.TextureCaps =
        (profile->caps.TextureCaps | D3DPTEXTURECAPS_POW2) & ~D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
    ASSERT_TRUE(OpenDevice());
    EXPECT_EQ(0u, GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & 0x4000);
    PostProcInit();
    ASSERT_EQ(0u, s_postProc.supportedMask) << "the stand-in's profile cannot post-process";
    struct Case {
        uint32_t addSmooth;
        uint32_t grey;
        const char* golden;
    };
    const Case cases[] = {
        {0, 159, "Tests/Engine/Services/PostProc/Golden/FallbackBloom.png"},
        {1, 143, "Tests/Engine/Services/PostProc/Golden/FallbackBloomSmoothAdd.png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.grey, PostProcFallbackGrey(0.5f, c.addSmooth));
        const std::vector<uint32_t> pixels = Frame(c.addSmooth);
        // The square's blue 0x40 times 2 x grey / 255; the black background unchanged.
        const uint32_t square = pixels[2 * kWidth + 2] & 0xFFFFFF, background = pixels[60 * kWidth + 150] & 0xFFFFFF;
        EXPECT_EQ(0x40u * 2 * c.grey / 255, square) << std::hex << square;
        EXPECT_EQ(0u, background) << std::hex << background;
        ExpectPicture(pixels, c.golden, c.golden);
    }
}

// On a device that can post-process (the full profile), a bloom frame reaches the
// device's targets in the passes' order: the scene target, then the two quarter targets
// taking turns through the downsample and the four blurs, and the back buffer for the
// composite.
TEST_F(PostProcBackEnd, BloomPassesBindTheirTargetsOnTheDevice) {
    ASSERT_TRUE(PlatD3d9UseProfile("full"));
    ASSERT_TRUE(OpenDevice());
    PostProcInit();
    ASSERT_EQ(0xFFFFFFFFu, s_postProc.supportedMask);
    Frame(0); // the first frame makes the device's objects
    PlatD3d9LogClear();
    Frame(0);
    std::vector<std::string> targets;
    for (UINT i = 0; i < PlatD3d9LogCount(); ++i) {
        const std::string line = PlatD3d9LogLine(i);
        if (line.compare(0, 16, "SetRenderTarget(") == 0)
            targets.push_back(line.substr(line.find("surface=")));
    }
    ASSERT_EQ(7u, targets.size());
    const std::string scene = targets[0], a = targets[1], b = targets[2], back = targets[6];
    EXPECT_EQ(std::vector<std::string>({scene, a, b, a, b, a, back}), targets);
    EXPECT_NE(scene, a);
    EXPECT_NE(a, b);
    EXPECT_NE(scene, back);
}

} // namespace

} // namespace PostProcBackEndTestLocal

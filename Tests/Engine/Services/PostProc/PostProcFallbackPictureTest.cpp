// The fallback without post-processing support, drawn through the Direct3D 9 back end
// on the stand-in's rasteriser: a bloom output of 0.5 adds the grey quad of level
// floor(0.5 x 0.25 x 255 + 128) = 159 (143 with smooth add) over the scene. The quad
// modulates twice over, so grey 128 leaves the scene alone and 159 brightens it by a
// quarter of the bloom; black stays black. The frame equals its golden PNG.
#include "Tests/Engine/Gr/Dx9/Dx9FrameFixture.h"

#include "Base/Rtl/Array.h"
#include "Engine/Services/PostProc/PostProcLocal.h"

namespace {

using dx9frame::kHeight;
using dx9frame::kWidth;

class PostProcFallbackPicture : public dx9frame::Dx9FrameFixture {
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

TEST_F(PostProcFallbackPicture, BloomWithoutSupportAddsTheGreyQuad) {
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

} // namespace

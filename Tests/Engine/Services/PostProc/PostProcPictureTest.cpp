// Post-processed frames through the Direct3D 9 back end on the full profile of the
// stand-in, where the passes' ps_2_0 programs run on the reference rasteriser and the
// render targets are textures: the pictures are checked against the passes'
// arithmetic where it can be worked out by hand, and kept as golden PNGs.
#include "Tests/Engine/Gr/Dx9/Dx9FrameFixture.h"

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Services/PostProc/PostProcLocal.h"

#include <algorithm>
#include <cmath>

namespace PostProcPictureTestLocal {

namespace {

using dx9frame::kHeight;
using dx9frame::kWidth;

constexpr const char* kGolden = "Tests/Engine/Services/PostProc/Golden/";

// One channel (0 blue, 1 green, 2 red) of the pixel at (x, y), in 0..255.
unsigned Channel(const std::vector<uint32_t>& pixels, unsigned x, unsigned y, unsigned channel) {
    return pixels[y * kWidth + x] >> (8 * channel) & 0xFF;
}

// The blue square of the effect pictures, and a pixel of it 28 pixels inside every edge.
struct Scene {
    static constexpr uint32_t kBlue = 0xFF4080FF;
    static constexpr unsigned kBlueCentre[2] = {52, 54};
};

class PostProcPicture : public dx9frame::Dx9FrameFixture {
protected:
    const char* Profile() const override { return "full"; }
    void TearDown() override {
        PostProcShutdown();
        Dx9FrameFixture::TearDown();
    }
    // The full profile's device with the targets made and the settings at rest.
    bool Open() {
        if (!OpenDevice())
            return false;
        PostProcInit();
        PostProcResetSettings();
        EXPECT_EQ(0xFFFFFFFFu, s_postProc.supportedMask) << "the full profile can post-process";
        EXPECT_TRUE(PostProcGetTarget(POSTPROC_TARGET_SCENE));
        return s_postProc.supportedMask != 0;
    }
    // A flat square {x0, y0, x1, y1} in the back end's placement, kept until the test ends.
    HGrModel Square(const float rect[4], uint32_t colour) {
        HGrMaterial material = GrBuildSolidMaterial(colour, 0, 0);
        HGrModel model = GrBuildRectModel(rect, 0.5f, 1, material);
        HandleClose(material);
        Keep(model);
        return model;
    }
    // A screen-filling quad of a texture of the image corpus.
    HGrModel Backdrop(unsigned kind) {
        HGrTexture texture = dx9frame::CorpusTexture(kind, 64, 7);
        const uint32_t op = GR_TEXOP_LOAD;
        HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, GR_SORT_DEFAULT);
        HandleClose(texture);
        const float rect[4] = {-0.9f, -0.9f, 0.9f, 0.9f}; // at depth 0.9: the whole screen
        HGrModel model = GrBuildRectModel(rect, 0.9f, 1, material);
        HandleClose(material);
        Keep(model);
        return model;
    }
    // The scene of the effect pictures: a backdrop of the corpus kind, the blue square
    // (Scene::kBlue) and, when asked, a small pale one.
    std::vector<HGrModel> EffectScene(unsigned backdropKind, bool paleSquare) {
        const float big[4] = {-0.35f, -0.3f, 0.0f, 0.3f}, small[4] = {0.15f, 0.05f, 0.3f, 0.25f};
        std::vector<HGrModel> scene = {Backdrop(backdropKind), Square(big, Scene::kBlue)};
        if (paleSquare)
            scene.push_back(Square(small, 0xFFFFE0A0));
        return scene;
    }
    // One frame of the models through the service (overlay models after the effects),
    // captured from a back buffer of the given size.
    std::vector<uint32_t> Render(const std::vector<HGrModel>& scene, const std::vector<HGrModel>& overlay = {},
                                 uint32_t width = kWidth, uint32_t height = kHeight) {
        TArray<HGrModel> models, overlays;
        for (HGrModel model : scene)
            ArrayAdd(&models, model);
        for (HGrModel model : overlay)
            ArrayAdd(&overlays, model);
        PostProcUpdate(1.0f / 60.0f);
        PostProcRender(&models, overlay.empty() ? nullptr : &overlays, 1, 0xFF000000);
        std::vector<uint32_t> pixels(width * height, 0);
        const uint32_t dims[2] = {width, height};
        GrDeviceCapture(m_device, GR_FORMAT_ARGB8888, dims, pixels.data());
        GrDeviceEndFrame(m_device);
        return pixels;
    }
};

// What the composite writes where the scene is a flat colour c over a region wider
// than the bloom's reach (so the blurred bloom there is c lum(c)): the pass
// arithmetic of bloom with tint t, tint colour k and saturation s, in 0..255. Without
// a tint in effect the plain bloom composite runs, which leaves the scene's saturation.
double Composite(double c, double lum, double bloom, double tint, double saturation, double k) {
    const double B = bloom * 0.98 + 0.008, s = std::clamp(saturation * 0.98 + 0.008, 0.0, 1.0);
    const bool tinted = tint > POSTPROC_EPSILON || saturation < 0.98;
    const double g = tinted ? lum + s * (c - lum) : c;
    const double m = g * k, n = 1 - (1 - g) * (1 - k), h = lum * lum * n + (1 - lum * lum) * m;
    const double out = (tint > 0 ? g + tint * (h - g) : g) + 2 * B * c * lum;
    return std::clamp(out, 0.0, 1.0) * 255;
}

// A bloom frame and a tinted one: where the blue square is flat, each channel is
// what the pass arithmetic makes of the frame drawn without effects (within one level,
// the rounding of the 8-bit targets the chain passes through); the pale square glows
// over the backdrop. Each frame equals its golden PNG.
TEST_F(PostProcPicture, BloomAndTintFramesFollowTheirPasses) {
    ASSERT_TRUE(Open());
    const std::vector<HGrModel> scene = EffectScene(IMG_CORPUS_PHOTO, true);
    const std::vector<uint32_t> plain = Render(scene);
    const unsigned x = Scene::kBlueCentre[0], y = Scene::kBlueCentre[1];
    for (unsigned ch = 0; ch < 3; ++ch) // the solid texture's block coding aside, no effect, no pass
        ASSERT_NEAR(Scene::kBlue >> (8 * ch) & 0xFF, Channel(plain, x, y, ch), 2.0);
    struct Case {
        const char* name;
        float bloom, tint;
        uint32_t tintColour;
        float saturation;
    };
    const Case cases[] = {
        {"Bloom", 0.5f, 0.0f, 0xFFFFFFFF, 1.0f},
        {"BloomTint", 0.3f, 0.8f, 0xFFFF9040, 0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PostProcResetSettings();
        PostProcSetBloom(c.bloom, 0);
        PostProcSetBaseTint(c.tint, c.tintColour, c.saturation);
        const std::vector<uint32_t> pixels = Render(scene);
        double rgb[3], k[3];
        for (unsigned ch = 0; ch < 3; ++ch) {
            rgb[ch] = Channel(plain, x, y, 2 - ch) / 255.0;
            k[ch] = (c.tintColour >> (8 * (2 - ch)) & 0xFF) / 255.0;
        }
        const double lum = 0.2125 * rgb[0] + 0.7154 * rgb[1] + 0.0721 * rgb[2];
        for (unsigned ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(Composite(rgb[ch], lum, c.bloom, c.tint, c.saturation, k[ch]), Channel(pixels, x, y, 2 - ch),
                        1.0)
                << "channel " << "rgb"[ch];
        ExpectPicture(pixels, std::string(kGolden) + c.name + ".png", c.name);
    }
}

// The distortion composite warps the 40 x 40 grid: a square's straight edges become
// waves, while the warp fades out across the outer tenth of the screen. The top row and
// the left column lie on the grid's outer vertices, which do not move, so there the
// frame is the one drawn with amplitude 0. The warped frame equals its golden PNG.
TEST_F(PostProcPicture, DistortionWarpsAllButTheRim) {
    ASSERT_TRUE(Open());
    const std::vector<HGrModel> scene = EffectScene(IMG_CORPUS_EDGES, true);
    std::vector<uint32_t> frames[2];
    const float amplitudes[2] = {0.0f, 0.05f};
    for (unsigned i = 0; i < 2; ++i) {
        PostProcResetSettings();
        PostProcSetBloom(0.2f, 0);
        PostProcSetDistort(amplitudes[i], 3.0f, 2.0f);
        PostProcFadeIn(0.0f);
        // The amplitude glides in from 0 over the override's smooth time.
        for (int step = 0; step < 5; ++step)
            PostProcUpdate(1.0f);
        frames[i] = Render(scene);
    }
    unsigned rimDiffers = 0, insideDiffers = 0;
    for (unsigned y = 0; y < kHeight; ++y)
        for (unsigned x = 0; x < kWidth; ++x) {
            const bool rim = x == 0 || y == 0;
            const bool differs = frames[0][y * kWidth + x] != frames[1][y * kWidth + x];
            (rim ? rimDiffers : insideDiffers) += differs;
        }
    EXPECT_EQ(0u, rimDiffers);
    EXPECT_GT(insideDiffers, kWidth * kHeight / 2) << "the warp reaches most of the screen";
    ExpectPicture(frames[1], std::string(kGolden) + "BloomDistort.png", "BloomDistort");
}

// With a multisample level set, the scene is drawn into the back buffer and copied
// into target 3 before the bloom passes read it; without one it is drawn into target 3
// directly. Both ways give the same frame, bit for bit.
TEST_F(PostProcPicture, SceneCopiedFromTheBackBufferEqualsTheSceneDrawnIntoTheTarget) {
    ASSERT_TRUE(Open());
    const std::vector<HGrModel> scene = EffectScene(IMG_CORPUS_PHOTO, true);
    PostProcSetBloom(0.5f, 0);
    const std::vector<uint32_t> direct = Render(scene);
    Render({}); // target 3 holds an empty scene now, so only the copy can bring it back
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_MULTISAMPLE, 1);
    GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    ASSERT_EQ(1u, GrDeviceGetMetric(nullptr, GR_METRIC_MULTISAMPLE));
    const std::vector<uint32_t> copied = Render(scene);
    EXPECT_TRUE(direct == copied);
}

// A window resize re-creates the targets at the next render: the bloom frame at the
// new size is the one that targets made at that size from the start give.
TEST_F(PostProcPicture, AfterAResizeTheTargetsFollowTheBackBuffer) {
    ASSERT_TRUE(Open());
    const std::vector<HGrModel> scene = EffectScene(IMG_CORPUS_PHOTO, true);
    PostProcSetBloom(0.5f, 0);
    Render(scene);
    constexpr uint32_t w = 96, h = 72;
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, w);
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, h);
    GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    const std::vector<uint32_t> resized = Render(scene, {}, w, h);
    ASSERT_EQ(w / 4, GrTextureDataOf(PostProcGetTarget(POSTPROC_TARGET_BLOOM_A))->m_dims.x);
    PostProcShutdown();
    PostProcInit();
    PostProcSetBloom(0.5f, 0);
    EXPECT_TRUE(Render(scene, {}, w, h) == resized);
}

// With overlay models and no other effect, the scene goes through target 3 and the
// transfer pass, which samples it at texel centres: the frame is bit for bit the one
// drawn straight into the back buffer.
TEST_F(PostProcPicture, OverlayAloneLeavesTheSceneExact) {
    ASSERT_TRUE(Open());
    const float corner[4] = {0.2f, -0.4f, 0.4f, -0.2f};
    const std::vector<HGrModel> scene = EffectScene(IMG_CORPUS_EDGES, false);
    const HGrModel overlay = Square(corner, 0xFFFF4020);
    std::vector<HGrModel> all = scene;
    all.push_back(overlay);
    const std::vector<uint32_t> direct = DrawFrame(all, 0xFF000000);
    const std::vector<uint32_t> transferred = Render(scene, {overlay});
    EXPECT_TRUE(direct == transferred);
}

// Motion blur feeds back: a white square that moves each frame leaves the earlier
// places behind it at (1 - a) a^n of its colour after n further frames (amount a =
// 0.5, zoom 1, so the previous frame is read texel for texel). The second and third
// frames equal their golden PNGs.
TEST_F(PostProcPicture, MotionBlurFeedsThePreviousFramesBack) {
    ASSERT_TRUE(Open());
    const float places[3][4] = {{-0.4f, -0.1f, -0.2f, 0.1f}, {-0.1f, -0.1f, 0.1f, 0.1f}, {0.2f, -0.1f, 0.4f, 0.1f}};
    const unsigned centres[3] = {32, 80, 128}; // x of each place's centre, at y = 60
    PostProcSetMotionBlur(0.5f, 1.0f);
    PostProcFadeIn(0.0f);
    std::vector<uint32_t> frames[3];
    for (unsigned f = 0; f < 3; ++f) {
        frames[f] = Render({Square(places[f], 0xFFFFFFFF)});
        ASSERT_NE(0u, s_postProc.effects & POSTPROC_EFFECT_MOTION_BLUR);
    }
    // Frame 3: the square where it is now, and where it was one and two frames before.
    const double expected[3] = {255 * 0.125, 255 * 0.25, 255 * 0.5};
    for (unsigned place = 0; place < 3; ++place)
        for (unsigned ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(expected[place], Channel(frames[2], centres[place], 60, ch), 1.0)
                << "place " << place << " channel " << ch;
    ExpectPicture(frames[1], std::string(kGolden) + "MotionBlurFrame2.png", "MotionBlurFrame2");
    ExpectPicture(frames[2], std::string(kGolden) + "MotionBlurFrame3.png", "MotionBlurFrame3");
}

// The minimal profile has render targets but no pixel shaders, so the passes could
// not draw: post-processing stays off, and a bloom frame keeps its scene and gets the
// fallback quad (grey 159 for bloom 0.5 brightens the blue square's channels by a
// quarter of their value).
TEST_F(PostProcPicture, WithoutPixelShadersTheSceneKeepsTheFallback) {
    ASSERT_TRUE(PlatD3d9UseProfile("minimal"));
    ASSERT_TRUE(OpenDevice());
    PostProcInit();
    EXPECT_EQ(0u, s_postProc.supportedMask);
    EXPECT_EQ(nullptr, PostProcGetTarget(POSTPROC_TARGET_SCENE));
    const std::vector<HGrModel> scene = EffectScene(IMG_CORPUS_PHOTO, false);
    const std::vector<uint32_t> plain = Render(scene);
    PostProcSetBloom(0.5f, 0);
    const std::vector<uint32_t> pixels = Render(scene);
    const unsigned x = Scene::kBlueCentre[0], y = Scene::kBlueCentre[1];
    for (unsigned ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(std::min(255.0, Channel(plain, x, y, ch) * 2.0 * 159 / 255), Channel(pixels, x, y, ch), 1.0)
            << "channel " << ch;
}

} // namespace

} // namespace PostProcPictureTestLocal

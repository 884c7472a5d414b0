// The dynamic geometries drawn through the graphics core and the Direct3D 9 back end on
// the stand-in's rasteriser (minimal profile): a cloud with a flipbook and a lightning
// bolt from the C runtime generator at a fixed seed, a cloth hanging from a two-bone
// model and a streak ribbon behind an emitter on a fixed path. Every input is fixed,
// so each frame is the same on every run and equals its golden picture.
#include "Tests/Engine/Gr/Dx9/Dx9FrameFixture.h"

#include "Base/Rtl/Random.h"

#include <cmath>
#include <functional>
#include <vector>

namespace Dx9EffectFrameTestLocal {

namespace {

using namespace dx9frame;

constexpr uint32_t kBackground = 0xFF102030;

class Dx9EffectFrameTest : public Dx9FrameFixture {
protected:
    void TearDown() override {
        for (auto it = m_effects.rbegin(); it != m_effects.rend(); ++it)
            HandleClose(*it);
        m_effects.clear();
        Dx9FrameFixture::TearDown();
    }
    // A camera at eye looking at the origin, z up, 90 degrees wide.
    static void Camera(const float eye[3]) {
        const float target[3] = {0, 0, 0}, up[3] = {0, 0, 1};
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
        const float frustum[4] = {-60, -45, 60, 45};
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, frustum, 60);
    }
    // A size x size texture of texel(x, y) (0xAARRGGBB).
    HGrTexture Texture(unsigned size, const std::function<uint32_t(unsigned, unsigned)>& texel) {
        const ImgDims dims = {size, size};
        void** bits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
        for (unsigned y = 0; y < size; ++y)
            for (unsigned x = 0; x < size; ++x)
                ((uint32_t*)bits[0])[y * size + x] = texel(x, y);
        HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_ARGB8888, dims, 1, 0);
        GrImageFree(bits);
        EXPECT_NE(texture, nullptr);
        m_handles.push_back(texture);
        return texture;
    }
    // By default the texture blended by its alpha and tinted by the vertex colours.
    HGrMaterial Material(HGrTexture texture, uint32_t op = GR_TEXOP_BLEND_TEXTURE_ALPHA,
                         uint32_t flags = GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_VERTEX_COLOR,
                         uint32_t materialFlags = 0) {
        HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, materialFlags, 0);
        EXPECT_NE(material, nullptr);
        m_handles.push_back(material);
        return material;
    }
    // A model of one submodel drawing the dynamic geometry.
    HGrModel EffectModel(void* effect, HGrMaterial material) {
        EXPECT_NE(effect, nullptr);
        m_effects.push_back(effect);
        const void* geometry = effect;
        HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        EXPECT_NE(model, nullptr);
        Keep(model);
        return model;
    }
    std::vector<void*> m_effects;
};

// A soft round spot in each 16-texel cell of a 4 x 4 sheet, its hue by the cell's
// number, so the frame each particle shows can be told apart.
uint32_t FlipbookTexel(unsigned x, unsigned y) {
    const unsigned cell = (y / 16) * 4 + x / 16;
    const float dx = (float)(x % 16) - 7.5f, dy = (float)(y % 16) - 7.5f;
    const float d = std::sqrt(dx * dx + dy * dy) / 8;
    const uint32_t alpha = d >= 1 ? 0 : (uint32_t)(255 * (1 - d));
    const uint32_t r = 0x40 + cell * 12, g = 0xFF - cell * 10, b = 0x80 + (cell & 3) * 0x20;
    return alpha << 24 | r << 16 | g << 8 | b;
}

TEST_F(Dx9EffectFrameTest, ACloudWithAFlipbook) {
    ASSERT_TRUE(OpenDevice());
    RandomCrtSetSeed(1);
    const float eye[3] = {0, -8, 1.5f};
    Camera(eye);
    const float gravity[3] = {0, 0, -0.8f};
    HGrCloud cloud =
        GrCloudCreate(0, 0.7f, nullptr, gravity, 0.2f, GrRange{1.5f, 2.5f}, 0, nullptr, GR_CLOUD_QUAD_GEOMETRY);
    ASSERT_NE(cloud, nullptr);
    const float up[3] = {0, 0, 2.2f};
    const int emitter = GrCloudAddEmitter(cloud, GR_CLOUD_SHAPE_BALL, 0.05f, GrRange{0, 0.5f}, up, GrRange{0, 0},
                                          GrRange{0.2f, 0.6f}, GrRange{0, 0.8f}, GrRange{1, 1});
    ASSERT_EQ(emitter, 0);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    const float below[3] = {0, 0, -1.5f};
    GrTransformTranslate(GR_TRANSFORM_WORLD, below);
    GrCloudSetEmitterTransform(cloud, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    const float times[2] = {0, 2.5f};
    const uint32_t colours[2] = {0xFFFFFFFF, 0x00FF6020};
    GrCloudSetColorRamp(cloud, 2, times, colours);
    const float scales[2] = {0.6f, 1.6f};
    GrCloudSetScaleRamp(cloud, 2, times, scales);
    GrCloudSetFlipbook(cloud, 4, 4, 0, 16, 6);
    for (int step = 0; step < 30; ++step) {
        const uint32_t on = 1;
        GrCloudUpdate(cloud, 1.0f / 15, nullptr, 1, &on);
    }
    HGrModel model = EffectModel(cloud, Material(Texture(64, FlipbookTexel)));
    ExpectPicture(DrawFrame({model}, kBackground), "Tests/Engine/Gr/Dx9/CloudFrame.png", "cloud");
}

TEST_F(Dx9EffectFrameTest, ALightningBolt) {
    ASSERT_TRUE(OpenDevice());
    RandomCrtSetSeed(1);
    const float eye[3] = {0, -6, 0};
    Camera(eye);
    HGrLightning lightning = GrLightningCreate(0, GrRange{2, 2}, 0, 16, 0, 2, 0.2f, 0.8f, 0);
    ASSERT_NE(lightning, nullptr);
    const float source[3] = {-3.5f, 0, 1.5f}, target[3] = {3.5f, 0, -1.5f};
    ASSERT_EQ(GrLightningAddTarget(lightning, 2, GrRange{0, 0}, target), 0);
    ASSERT_EQ(GrLightningAddSource(lightning, 2, 0.5f, GrRange{0, 0}, source, 1), 0);
    const float times[2] = {0, 2};
    const uint32_t colours[2] = {0xFFE0F0FF, 0x806080FF};
    GrLightningSetColorRamp(lightning, 2, times, colours);
    // The source's first firing comes within its period (its phase is random); the
    // bolt lives two seconds.
    for (int step = 0; step < 6; ++step)
        GrLightningUpdate(lightning, 0.1f, 1, 1);
    // Across the strip: bright in the middle, fading to the edges.
    HGrTexture glow = Texture(16, [](unsigned, unsigned y) {
        const float d = std::fabs((float)y - 7.5f) / 8;
        return (uint32_t)(255 * (1 - d)) << 24 | 0xFFFFFF;
    });
    HGrModel model = EffectModel(lightning, Material(glow));
    ExpectPicture(DrawFrame({model}, kBackground), "Tests/Engine/Gr/Dx9/LightningFrame.png", "lightning");
}

// A cloth of 7 x 7 vertices, 3 units square, hung by its top row from two bones: the
// left half from world transform 0 and the right half from world transform 1, which
// stands higher and nearer, under gravity and a side wind, after 30 steps.
TEST_F(Dx9EffectFrameTest, AClothOnATwoBoneModel) {
    ASSERT_TRUE(OpenDevice());
    const float eye[3] = {0, -6, 0};
    Camera(eye);
    constexpr unsigned n = 7;
    constexpr float side = 3, spacing = side / (n - 1);
    std::vector<float> records; // position, one uv pair; the top row first
    for (unsigned row = 0; row < n; ++row)
        for (unsigned col = 0; col < n; ++col)
            records.insert(records.end(), {-side / 2 + spacing * (float)col, 0, 1.5f - spacing * (float)row,
                                           (float)col / (n - 1), (float)row / (n - 1)});
    std::vector<uint16_t> indices;
    for (unsigned row = 0; row + 1 < n; ++row)
        for (unsigned col = 0; col + 1 < n; ++col) {
            const uint16_t a = (uint16_t)(row * n + col), b = (uint16_t)(a + 1), c = (uint16_t)(a + n),
                           d = (uint16_t)(c + 1);
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
    std::vector<uint32_t> groups(n);
    for (unsigned col = 0; col < n; ++col)
        groups[col] = col < n / 2 ? 0 : 1;
    const uint32_t transforms[2] = {0, 1};
    HGrCloth cloth = GrClothCreate(1, n * n, records.data(), (unsigned)indices.size(), indices.data(), n, groups.data(),
                                   2, nullptr, 2, transforms, GR_CLOTH_DOUBLE_SIDED);
    ASSERT_NE(cloth, nullptr);
    // Neighbours across and down, and both diagonals of every square.
    std::vector<uint16_t> pairs;
    std::vector<float> lengths;
    const float diagonal = spacing * std::sqrt(2.0f);
    for (unsigned row = 0; row < n; ++row)
        for (unsigned col = 0; col < n; ++col) {
            const uint16_t a = (uint16_t)(row * n + col);
            if (col + 1 < n)
                pairs.insert(pairs.end(), {a, (uint16_t)(a + 1)}), lengths.push_back(spacing);
            if (row + 1 < n)
                pairs.insert(pairs.end(), {a, (uint16_t)(a + n)}), lengths.push_back(spacing);
            if (row + 1 < n && col + 1 < n) {
                pairs.insert(pairs.end(), {a, (uint16_t)(a + n + 1)}), lengths.push_back(diagonal);
                pairs.insert(pairs.end(), {(uint16_t)(a + 1), (uint16_t)(a + n)}), lengths.push_back(diagonal);
            }
        }
    GrClothSetConstraints(cloth, 0, (unsigned)lengths.size(), pairs.data(), lengths.data());
    HGrTexture texture = CorpusTexture(IMG_CORPUS_PHOTO, 16, 6);
    m_handles.push_back(texture);
    HGrModel model = EffectModel(cloth, Material(texture, GR_TEXOP_LOAD, 0));
    const float bones[2][3] = {{0, 0, 0}, {0, -0.6f, 0.5f}};
    for (unsigned w = 0; w < 2; ++w) {
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, bones[w]);
        GrModelSetTransform(model, w);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
    const float acceleration[3] = {1.5f, -2, -9.8f};
    for (int step = 0; step < 30; ++step)
        GrClothUpdate(cloth, 1.0f / 30, 8, model, 0, acceleration, 1);
    ExpectPicture(DrawFrame({model}, kBackground), "Tests/Engine/Gr/Dx9/ClothFrame.png", "cloth");
}

// A ribbon between A and B, half a unit above it, behind an emitter that circles the
// origin for a second, fading over its lifetime.
TEST_F(Dx9EffectFrameTest, AStreakRibbonOnAFixedPath) {
    ASSERT_TRUE(OpenDevice());
    const float eye[3] = {0, -6, 3};
    Camera(eye);
    HGrStreak streak = GrStreakCreate(0);
    ASSERT_NE(streak, nullptr);
    ASSERT_EQ(GrStreakAddEmitter(streak, 0.8f, 0.04f, 2, 0), 0);
    const uint32_t colour = 0xFFFFA040;
    GrStreakSetColor(streak, 0, &colour);
    constexpr float radius = 2, speed = 3; // radians a second
    for (int step = 1; step <= 30; ++step) {
        const float t = (float)step / 30, angle = speed * t;
        const float a[3] = {radius * std::cos(angle), radius * std::sin(angle), 0.3f * std::sin(2 * angle)};
        const float b[3] = {a[0], a[1], a[2] + 0.5f};
        // The drops keep still where they were left.
        const float still[3] = {0, 0, 0};
        GrStreakUpdateEmitter(streak, 0, 1.0f / 30, a, still, b, still);
    }
    GrStreakUpdateBounds(streak);
    // Along the ribbon: bands of light and dark, so the texture's course shows.
    HGrTexture bands = Texture(16, [](unsigned x, unsigned) { return x & 4 ? 0xFFFFFFFFu : 0xFF606060u; });
    // Seen from both sides: the ribbon turns its back to the camera where it bends away.
    HGrModel model =
        EffectModel(streak, Material(bands, GR_TEXOP_BLEND_TEXTURE_ALPHA,
                                     GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_VERTEX_COLOR, GR_MATERIAL_DISABLE_CULLING));
    ExpectPicture(DrawFrame({model}, kBackground), "Tests/Engine/Gr/Dx9/StreakFrame.png", "streak");
}

} // namespace

} // namespace Dx9EffectFrameTestLocal

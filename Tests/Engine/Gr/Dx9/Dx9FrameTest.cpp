// A whole frame through the graphics core and the Direct3D 9 back end on the
// stand-in's rasteriser: the core's device, geoset, texture, material, model and
// camera, GrDeviceClear, GrDeviceRender, GrDeviceCapture and GrDeviceEndFrame.
#include "Tests/Engine/Gr/Dx9/Dx9ResourceFixture.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrLightLocal.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrStage.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Fixtures/ImgCorpus.h"

#include <vector>

namespace {

constexpr uint32_t kWidth = 160, kHeight = 120;
constexpr float PANE_ANGLE = 3.1415927f;

class Dx9FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dx9DropContexts();
        Dx9ClearHandlers();
        DxDeviceHooksReset();
        Dx9Startup();
        g_dxDeviceHooks.sleep = dx9test::NoSleep;
        g_dxDeviceHooks.addReportSection = dx9test::NoSection;
        g_dxDeviceHooks.inputMessage = dx9test::NoInput;
        DxBindResetForTests();
        PlatD3d9ResetForTests();
        PlatD3d9UseProfile(Profile());
        PlatWindowResetModel();
        IDxDeviceResetWindowState();
        IDxDeviceResetReportSection();
        OsSetVersionForTests(0);
        m_aliveBefore = PlatD3d9AliveCount();
    }
    void TearDown() override {
        for (auto it = m_handles.rbegin(); it != m_handles.rend(); ++it)
            HandleClose(*it);
        m_handles.clear();
        if (m_device)
            HandleClose(m_device);
        m_device = nullptr;
        // The core's view snapshots, transform stacks and lights start afresh, as
        // they do for the core's own suites.
        GrViewShutdown();
        GrTransformStartup();
        GrLightStartup();
        Dx9DropContexts();
        DxBindResetForTests();
        dx9test::ClearBackEnd();
    }
    virtual const char* Profile() const { return "minimal"; }
    std::vector<uint32_t> RenderMilestone();
    void ExpectMilestoneGolden();

    HGrDevice m_device = nullptr;
    std::vector<void*> m_handles;
    UINT m_aliveBefore = 0;
};

TEST_F(Dx9FrameTest, AClearedFrameIsCapturedThroughTheCore) {
    m_device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    ASSERT_NE(m_device, nullptr);
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, kWidth);
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, kHeight);
    GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    ASSERT_TRUE(GrDeviceValidate(m_device));
    const uint32_t color = 0xFF336699;
    GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, color);
    std::vector<uint32_t> pixels(kWidth * kHeight, 0);
    const uint32_t dims[2] = {kWidth, kHeight};
    GrDeviceCapture(m_device, GR_FORMAT_ARGB8888, dims, pixels.data());
    GrDeviceEndFrame(m_device);
    EXPECT_EQ(pixels[60 * kWidth + 80] & 0xFFFFFF, 0x336699u);
}

TEST_F(Dx9FrameTest, ATexturedQuadIsDrawnThroughTheCore) {
    m_device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    ASSERT_NE(m_device, nullptr);
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, kWidth);
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, kHeight);
    GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    ASSERT_TRUE(GrDeviceValidate(m_device));

    const ImgDims texDims = {8, 8};
    void** bits = GrImageAlloc(GR_FORMAT_ARGB8888, texDims, 1, nullptr);
    for (unsigned i = 0; i < 64; ++i)
        ((uint32_t*)bits[0])[i] = 0xFFC08040;
    HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_ARGB8888, texDims, 1, 0);
    GrImageFree(bits);
    ASSERT_NE(texture, nullptr);
    m_handles.push_back(texture);
    const uint32_t op = GR_TEXOP_LOAD;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 0);
    ASSERT_NE(material, nullptr);
    m_handles.push_back(material);
    const float p[4][5] = {{-1, -1, 5, 0, 0}, {-1, 1, 5, 0, 1}, {1, 1, 5, 1, 1}, {1, -1, 5, 1, 0}};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), p, 6, indices, 0);
    ASSERT_NE(geoset, nullptr);
    m_handles.push_back(geoset);

    GrTransformIdentity(GR_TRANSFORM_VIEW);
    const float rect[4] = {-100, -75, 100, 75}; // 90 degrees wide at depth 100
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, rect, 100);
    const void* geometry = geoset;
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    ASSERT_NE(model, nullptr);
    m_handles.push_back(model);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrModelSetView(model);

    GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0xFF000000);
    GrDeviceRender(m_device, 1, &model, 0);
    std::vector<uint32_t> pixels(kWidth * kHeight, 0);
    const uint32_t dims[2] = {kWidth, kHeight};
    GrDeviceCapture(m_device, GR_FORMAT_ARGB8888, dims, pixels.data());
    GrDeviceEndFrame(m_device);
    EXPECT_EQ(pixels[60 * kWidth + 80] & 0xFFFFFF, 0xC08040u);
    EXPECT_EQ(pixels[2 * kWidth + 2] & 0xFFFFFF, 0u);
}

// The box of the geometry builders' table (positions, normals, one texture set).
HGrGeoset BoxGeoset(const float mn[3], const float mx[3]) {
    const float cx = (mn[0] + mx[0]) / 2, cy = (mn[1] + mx[1]) / 2;
    struct V {
        float p[3], n[3], uv[2];
    };
    const float x0 = mn[0], y0 = mn[1], z0 = mn[2], x1 = mx[0], y1 = mx[1], z1 = mx[2];
    const V v[26] = {
        {{cx, cy, z0}, {0, 0, -1}, {0, 0}},         {{x0, y0, z0}, {0, 0, -1}, {0, 0.25f}},
        {{x1, y0, z0}, {0, 0, -1}, {0.25f, 0.25f}}, {{x1, y1, z0}, {0, 0, -1}, {0.5f, 0.25f}},
        {{x0, y1, z0}, {0, 0, -1}, {0.75f, 0.25f}}, {{cx, cy, z1}, {0, 0, 1}, {0, 1}},
        {{x0, y0, z1}, {0, 0, 1}, {0, 0.75f}},      {{x1, y0, z1}, {0, 0, 1}, {0.25f, 0.75f}},
        {{x1, y1, z1}, {0, 0, 1}, {0.5f, 0.75f}},   {{x0, y1, z1}, {0, 0, 1}, {0.75f, 0.75f}},
        {{x0, y0, z0}, {0, -1, 0}, {0, 0.25f}},     {{x1, y0, z0}, {0, -1, 0}, {0.25f, 0.25f}},
        {{x0, y0, z1}, {0, -1, 0}, {0, 0.75f}},     {{x1, y0, z1}, {0, -1, 0}, {0.25f, 0.75f}},
        {{x1, y0, z0}, {1, 0, 0}, {0.25f, 0.25f}},  {{x1, y1, z0}, {1, 0, 0}, {0.5f, 0.25f}},
        {{x1, y0, z1}, {1, 0, 0}, {0.25f, 0.75f}},  {{x1, y1, z1}, {1, 0, 0}, {0.5f, 0.75f}},
        {{x1, y1, z0}, {0, 1, 0}, {0.5f, 0.25f}},   {{x0, y1, z0}, {0, 1, 0}, {0.75f, 0.25f}},
        {{x1, y1, z1}, {0, 1, 0}, {0.5f, 0.75f}},   {{x0, y1, z1}, {0, 1, 0}, {0.75f, 0.75f}},
        {{x0, y1, z0}, {-1, 0, 0}, {0.75f, 0.25f}}, {{x0, y0, z0}, {-1, 0, 0}, {1, 0.25f}},
        {{x0, y1, z1}, {-1, 0, 0}, {0.75f, 0.75f}}, {{x0, y0, z1}, {-1, 0, 0}, {1, 0.75f}},
    };
    std::vector<uint16_t> indices = {0, 2, 1, 0, 3, 2, 0, 4, 3, 0, 1, 4, 5, 6, 7, 5, 7, 8, 5, 8, 9, 5, 9, 6};
    for (uint16_t s : {10, 14, 18, 22})
        for (uint16_t k : {0, 1, 2, 2, 1, 3})
            indices.push_back((uint16_t)(s + k));
    static_assert(sizeof(V) == 32);
    return GrGeosetCreate(26, 0x0105, v, (unsigned)indices.size(), indices.data(), 0);
}

// The rectangle of the geometry builders (uvMode 1) at depth z.
HGrGeoset RectGeoset(const float r[4], float z) {
    const float v[4][8] = {{r[0], r[1], z, 0, 0, -1, 0, 1},
                           {r[0], r[3], z, 0, 0, -1, 0, 0},
                           {r[2], r[1], z, 0, 0, -1, 1, 1},
                           {r[2], r[3], z, 0, 0, -1, 1, 0}};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    return GrGeosetCreate(4, 0x0105, v, 6, indices, 0);
}

HGrTexture CorpusTexture(unsigned kind, unsigned size, uint32_t seed) {
    const std::vector<uint32_t> pixels = ImgCorpusMake(kind, size, seed);
    const ImgDims dims = {size, size};
    void** bits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
    memcpy(bits[0], pixels.data(), pixels.size() * 4);
    HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_ARGB8888, dims, 1, 0);
    GrImageFree(bits);
    return texture;
}

// The milestone scene: a textured box lit by a directional light (with its ambient
// colour) and a point light, behind an alpha-blended pane, in distance haze.
std::vector<uint32_t> Dx9FrameTest::RenderMilestone() {
    std::vector<uint32_t> pixels(kWidth * kHeight, 0);
    m_device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    EXPECT_NE(m_device, nullptr);
    if (!m_device)
        return pixels;
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, kWidth);
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, kHeight);
    GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    EXPECT_TRUE(GrDeviceValidate(m_device));

    HGrTexture boxTexture = CorpusTexture(IMG_CORPUS_PHOTO, 16, 6);
    HGrTexture glass = CorpusTexture(IMG_CORPUS_ALPHA_RAMP, 16, 4);
    m_handles.push_back(boxTexture);
    m_handles.push_back(glass);
    const uint32_t litOp = GR_TEXOP_LOAD, litFlags = GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_VERTEX_COLOR;
    HGrMaterial boxMaterial = GrMaterialCreate(1, &boxTexture, &litOp, &litFlags, nullptr, nullptr, 0, 0);
    const uint32_t blendOp = GR_TEXOP_BLEND_TEXTURE_ALPHA;
    HGrMaterial glassMaterial = GrMaterialCreate(1, &glass, &blendOp, nullptr, nullptr, nullptr, 0, 0);
    EXPECT_TRUE(boxMaterial && glassMaterial);
    m_handles.push_back(boxMaterial);
    m_handles.push_back(glassMaterial);
    const float mn[3] = {-1, -1, 0}, mx[3] = {1, 1, 2};
    HGrGeoset box = BoxGeoset(mn, mx);
    const float rect[4] = {-1.5f, -1, 0.5f, 1};
    HGrGeoset pane = RectGeoset(rect, 0);
    EXPECT_TRUE(box && pane);
    m_handles.push_back(box);
    m_handles.push_back(pane);

    HGrLight sun = GrLightCreate(GR_LIGHT_DIRECTIONAL, 0xFFF0E0, 1);
    const float down[3] = {-0.3f, 0.5f, -0.8f};
    GrLightSetDirection(sun, down, 0);
    GrLightSetSecondaryColor(sun, 0x303040, 1);
    HGrLight lamp = GrLightCreate(GR_LIGHT_OMNI, 0x40A0FF, 1);
    const float at[3] = {2.5f, -2, 1};
    GrLightSetPosition(lamp, at, 0);
    GrLightSetRange(lamp, 1, 6);
    m_handles.push_back(sun);
    m_handles.push_back(lamp);

    const float eye[3] = {3, -5, 5}, target[3] = {0, 0, 0.8f}, up[3] = {0, 0, 1};
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    const float frustum[4] = {-60, -45, 60, 45};
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, frustum, 100);
    GrDeviceSetHaze(m_device, 0xFF8090A0, 4, 14);

    std::vector<HGrModel> models;
    for (auto [geoset, material] : {std::pair{box, boxMaterial}, std::pair{pane, glassMaterial}}) {
        const void* geometry = geoset;
        HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        EXPECT_NE(model, nullptr);
        m_handles.push_back(model);
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        if (geoset == pane) { // upright, between the camera and the box
            const float place[3] = {0, -2, 2.5f}, xAxis[3] = {1, 0, 0};
            GrTransformTranslate(GR_TRANSFORM_WORLD, place);
            GrTransformRotate(GR_TRANSFORM_WORLD, PANE_ANGLE, xAxis);
        }
        GrModelSetTransform(model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        GrModelSetView(model);
        models.push_back(model);
    }
    GrModelsSetCurrentLightZone((unsigned)models.size(), models.data());

    GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0xFF8090A0);
    GrDeviceRender(m_device, (unsigned)models.size(), models.data(), 0);
    const uint32_t dims[2] = {kWidth, kHeight};
    GrDeviceCapture(m_device, GR_FORMAT_ARGB8888, dims, pixels.data());
    GrDeviceEndFrame(m_device);
    return pixels;
}

// Both profiles give the one golden picture (each test runs in a process of its own
// under ctest). QV_MILESTONE_PNG=<path> also writes <path>-<profile>.png.
void Dx9FrameTest::ExpectMilestoneGolden() {
    const std::vector<uint32_t> pixels = RenderMilestone();
    const char* out = getenv("QV_MILESTONE_PNG");
    if (out && *out) {
        EXPECT_TRUE(PlatWindowWritePngRgba((std::string(out) + "-" + Profile() + ".png").c_str(),
                                           (const uint8_t*)pixels.data(), kWidth, kHeight));
    }
    std::vector<uint8_t> bytes(pixels.size() * 4);
    memcpy(bytes.data(), pixels.data(), bytes.size());
    EXPECT_EQ(D3dCompareGolden("Tests/Engine/Gr/Dx9/MilestoneFrame.png", bytes, kWidth, kHeight, true), "")
        << Profile();
}

class Dx9FrameFullTest : public Dx9FrameTest {
protected:
    const char* Profile() const override { return "full"; }
};

TEST_F(Dx9FrameTest, TheMilestonePictureInTheMinimalProfile) {
    ExpectMilestoneGolden();
}

TEST_F(Dx9FrameFullTest, TheMilestonePictureInTheFullProfile) {
    ExpectMilestoneGolden();
}

} // namespace

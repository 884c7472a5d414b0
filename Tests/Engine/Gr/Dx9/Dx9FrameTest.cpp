// A whole frame through the graphics core and the Direct3D 9 back end on the
// stand-in's rasteriser: the core's device, geoset, texture, material, model and
// camera, GrDeviceClear, GrDeviceRender, GrDeviceCapture and GrDeviceEndFrame.
#include "Tests/Engine/Gr/Dx9/Dx9FrameFixture.h"

#include "Engine/Gr/GrGeoLocal.h"

#include <vector>

namespace Dx9FrameTestLocal {

namespace {

using namespace dx9frame;

class Dx9FrameTest : public Dx9FrameFixture {
protected:
    std::vector<uint32_t> RenderMilestone();
    struct SkinnedFrame RenderSkinned();
    void ExpectMilestoneGolden();
};

// The fixture's tap on the back end's entry goes with the fixture: the suites after it
// reach the back end itself.
TEST(Dx9FrameFixtureTest, TheEndLeavesTheBackEndsOwnEntry) {
    StartFrameBackEnd("minimal");
    EXPECT_EQ(GrDdiGetEntry(DDI_INTERFACE_DX9), &TapEntry);
    EndCoreBackEnd();
    EXPECT_EQ(GrDdiGetEntry(DDI_INTERFACE_DX9), &Dx9DdiExecute);
}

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
    Keep(model);

    GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0xFF000000);
    GrDeviceRender(m_device, 1, &model, 0);
    std::vector<uint32_t> pixels(kWidth * kHeight, 0);
    const uint32_t dims[2] = {kWidth, kHeight};
    GrDeviceCapture(m_device, GR_FORMAT_ARGB8888, dims, pixels.data());
    GrDeviceEndFrame(m_device);
    EXPECT_EQ(pixels[60 * kWidth + 80] & 0xFFFFFF, 0xC08040u);
    EXPECT_EQ(pixels[2 * kWidth + 2] & 0xFFFFFF, 0u);
}

// The geometry builders' box; skinned, its vertices regrouped into two groups.
HGrGeoset BoxGeoset(const float mn[3], const float mx[3], bool skinned = false) {
    HGrGeoset built = GrBuildBoxGeoset(mn, mx);
    if (!skinned || !built)
        return built;
    struct V {
        float p[3], n[3], uv[2];
    };
    static_assert(sizeof(V) == 32);
    const CIGrGeosetData* data = IGrGeosetDeref(built)->m_data;
    const unsigned count = data->m_vertexCount;
    std::vector<V> v(count);
    memcpy(v.data(), data->m_vertices.Data(), count * sizeof(V));
    std::vector<uint16_t> indices(data->m_index.begin(), data->m_index.end());
    HandleClose(built);
    const float z0 = mn[2], z1 = mx[2];
    // Two groups: the upper half (the top cap and the sides' upper corners) moves with
    // world transform 1.
    struct G {
        float p[3];
        uint32_t group;
        float n[3], uv[2];
    };
    static_assert(sizeof(G) == 36);
    // Geosets keep their vertices in group order: group 0's first, the indices follow.
    std::vector<G> grouped;
    std::vector<uint16_t> where(count);
    for (uint32_t group = 0; group < 2; ++group)
        for (unsigned i = 0; i < count; ++i) {
            const V& a = v[i];
            if ((a.p[2] > (z0 + z1) / 2 ? 1u : 0u) != group)
                continue;
            where[i] = (uint16_t)grouped.size();
            grouped.push_back({{a.p[0], a.p[1], a.p[2]}, group, {a.n[0], a.n[1], a.n[2]}, {a.uv[0], a.uv[1]}});
        }
    for (uint16_t& index : indices)
        index = where[index];
    const uint32_t transforms[2] = {0, 1};
    return GrGeosetCreateGroups(count, 0x0107, grouped.data(), (unsigned)indices.size(), indices.data(), 2, nullptr, 2,
                                transforms, 0);
}

// The milestone scene drawn, captured and presented, its command stream tapped.
std::vector<uint32_t> Dx9FrameTest::RenderMilestone() {
    std::vector<uint32_t> pixels(kWidth * kHeight, 0);
    if (!OpenDevice())
        return pixels;
    const std::vector<HGrModel> models = MilestoneScene(m_device, &m_handles);

    GrDeviceFlush(m_device);
    s_tapping = true;
    GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, kMilestoneBackground);
    GrDeviceRender(m_device, (unsigned)models.size(), models.data(), 0);
    const uint32_t dims[2] = {kWidth, kHeight};
    GrDeviceCapture(m_device, GR_FORMAT_ARGB8888, dims, pixels.data());
    GrDeviceEndFrame(m_device);
    s_tapping = false;
    return pixels;
}

// Both profiles give the one golden picture (each test runs in a process of its own
// under ctest). QV_MILESTONE_PNG=<path> also writes <path>-<profile>.png.
void Dx9FrameTest::ExpectMilestoneGolden() {
    const std::vector<uint32_t> pixels = RenderMilestone();
    const char* out = getenv("QV_MILESTONE_PNG");
    if (out && *out) {
        EXPECT_TRUE(PlatWindowWritePng((std::string(out) + "-" + Profile() + ".png").c_str(),
                                       D3dOpaqueBytes(pixels).data(), kWidth, kHeight));
    }
    EXPECT_EQ(D3dCompareGolden("Tests/Engine/Gr/Dx9/MilestoneFrame.png", D3dOpaqueBytes(pixels), kWidth, kHeight,
                               false),
              "")
        << Profile();
    // The frame's command stream, so that a change of the picture can be traced to the
    // core or to the back end.
    const char* source = getenv("QV_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::string path = std::string(source) + "/Tests/Engine/Gr/Dx9/MilestoneFrame.txt";
    const char* update = getenv("QV_UPDATE_GOLDEN");
    if (update && *update == '1') {
        ASSERT_TRUE(TestWriteFile(path, s_stream)) << path;
    }
    std::string golden;
    ASSERT_TRUE(TestReadFile(path, &golden)) << "no golden file " << path;
    EXPECT_EQ(golden, s_stream) << Profile();
}

class Dx9FrameFullTest : public Dx9FrameTest {
protected:
    const char* Profile() const override { return "full"; }
};

// The box skinned in two groups, its upper half lifted by world transform 1: the
// picture, and the id plane of who drew each pixel.
struct SkinnedFrame {
    std::vector<uint32_t> pixels;
    std::vector<uint64_t> ids; // draw << 32 | primitive, 0 where nothing drew
};

SkinnedFrame Dx9FrameTest::RenderSkinned() {
    SkinnedFrame frame;
    frame.pixels.assign(kWidth * kHeight, 0);
    frame.ids.assign(kWidth * kHeight, 0);
    if (!OpenDevice())
        return frame;
    DxContext* context = nullptr;
    for (uint32_t i = 0; i < Dx9GetContextTableSize() && !context; ++i)
        if (Dx9GetContext(i) && Dx9GetContext(i)->device)
            context = Dx9GetContext(i);
    EXPECT_NE(context, nullptr);
    if (!context)
        return frame;

    HGrTexture texture = CorpusTexture(IMG_CORPUS_PHOTO, 16, 6);
    m_handles.push_back(texture);
    const uint32_t litOp = GR_TEXOP_LOAD, litFlags = GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_VERTEX_COLOR;
    HGrMaterial material = GrMaterialCreate(1, &texture, &litOp, &litFlags, nullptr, nullptr, 0, 0);
    m_handles.push_back(material);
    const float mn[3] = {-1, -1, 0}, mx[3] = {1, 1, 2};
    HGrGeoset box = BoxGeoset(mn, mx, true);
    EXPECT_NE(box, nullptr);
    m_handles.push_back(box);
    HGrLight sun = GrLightCreate(GR_LIGHT_DIRECTIONAL, 0xFFF0E0, 1);
    const float down[3] = {-0.3f, 0.5f, -0.8f};
    GrLightSetDirection(sun, down, 0);
    GrLightSetSecondaryColor(sun, 0x303040, 1);
    m_handles.push_back(sun);

    const float eye[3] = {3, -5, 5}, target[3] = {0, 0, 0.8f}, up[3] = {0, 0, 1};
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    const float frustum[4] = {-60, -45, 60, 45};
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, frustum, 100);
    const void* geometry = box;
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    EXPECT_NE(model, nullptr);
    m_handles.push_back(model);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    const float lift[3] = {0, 0, 0.75f};
    GrTransformTranslate(GR_TRANSFORM_WORLD, lift);
    GrModelSetTransform(model, 1);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrModelSetView(model);
    GrModelsSetCurrentLightZone(1, &model);

    PlatD3d9SetIdPlane(context->device, true);
    GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0xFF8090A0);
    GrDeviceRender(m_device, 1, &model, 0);
    const uint32_t dims[2] = {kWidth, kHeight};
    GrDeviceCapture(m_device, GR_FORMAT_ARGB8888, dims, frame.pixels.data());
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint32_t draw = 0, primitive = 0;
            if (PlatD3d9ReadId(context->device, x, y, &draw, &primitive))
                frame.ids[(size_t)y * kWidth + x] = (uint64_t)draw << 32 | primitive;
        }
    GrDeviceEndFrame(m_device);
    return frame;
}

// Processor skinning (minimal profile) and the generated shader's indexed matrices
// (full profile) each match their own golden, and agree within one step per channel
// wherever both id planes show the same triangle all around a pixel.
TEST_F(Dx9FrameTest, TheSkinnedBoxInBothProfiles) {
    SkinnedFrame frames[2];
    const char* const profiles[2] = {"minimal", "full"};
    for (unsigned k = 0; k < 2; ++k) {
        if (k) {
            TearDown();
            m_profile = profiles[k];
            SetUp();
        }
        frames[k] = RenderSkinned();
        // The full profile hands the group matrices to the shader as the bone block;
        // the minimal one skins on the processor and sends none.
        bool bones = false;
        for (const std::string& line : dx9test::Calls("SetVertexShaderConstantF"))
            bones |= dx9test::Has(line, "start=53,");
        EXPECT_EQ(bones, k == 1) << profiles[k];
        const std::vector<uint8_t> bytes = D3dOpaqueBytes(frames[k].pixels);
        const char* out = getenv("QV_MILESTONE_PNG");
        if (out && *out) {
            EXPECT_TRUE(PlatWindowWritePng((std::string(out) + "-skinned-" + profiles[k] + ".png").c_str(),
                                           bytes.data(), kWidth, kHeight));
        }
        EXPECT_EQ(D3dCompareGolden(std::string("Tests/Engine/Gr/Dx9/SkinnedFrame-") + profiles[k] + ".png", bytes,
                                   kWidth, kHeight, false),
                  "");
    }
    unsigned compared = 0, differing = 0;
    for (uint32_t y = 1; y + 1 < kHeight; ++y)
        for (uint32_t x = 1; x + 1 < kWidth; ++x) {
            const uint64_t id = frames[0].ids[(size_t)y * kWidth + x];
            bool inside = id != 0;
            for (int dy = -1; dy <= 1 && inside; ++dy)
                for (int dx = -1; dx <= 1 && inside; ++dx) {
                    const size_t at = (size_t)(y + dy) * kWidth + (x + dx);
                    inside = frames[0].ids[at] == id && frames[1].ids[at] == id;
                }
            if (!inside)
                continue;
            ++compared;
            const uint32_t a = frames[0].pixels[(size_t)y * kWidth + x], b = frames[1].pixels[(size_t)y * kWidth + x];
            for (unsigned shift = 0; shift < 32; shift += 8) {
                const int ca = (int)(a >> shift & 0xFF), cb = (int)(b >> shift & 0xFF);
                if (ca - cb > 1 || cb - ca > 1) {
                    ++differing;
                    break;
                }
            }
        }
    EXPECT_GT(compared, 1000u) << "the box covers much of the picture";
    EXPECT_EQ(differing, 0u);
}

// The rasteriser splits a draw's rows among its threads; the bytes must not depend on
// how many there are.
TEST_F(Dx9FrameTest, TheMilestoneFrameIsTheSameOnOneTwoAndThreeRasterThreads) {
    ASSERT_NE(OpenDevice(), nullptr);
    const std::vector<HGrModel> models = MilestoneScene(m_device, &m_handles);
    std::vector<std::vector<uint32_t>> frames;
    for (unsigned threads : {1u, 2u, 3u}) {
        PlatD3d9SetRasterThreads(threads);
        frames.push_back(DrawFrame(models, kMilestoneBackground));
    }
    PlatD3d9SetRasterThreads(0);
    EXPECT_TRUE(frames[1] == frames[0]) << "two threads";
    EXPECT_TRUE(frames[2] == frames[0]) << "three threads";
    ExpectPicture(frames[2], "Tests/Engine/Gr/Dx9/MilestoneFrame.png", "threads");
}

// A drawer before the scene (the frame system's ortho view, say) may leave its view and
// projection on the stacks' tops: the scene's own still give the one golden picture.
TEST_F(Dx9FrameTest, TheMilestoneSceneDrawsTheSameOverAViewAnEarlierDrawerLeft) {
    const float rect[4] = {0, 0, (float)kWidth, (float)kHeight};
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, rect, 1);
    const float shift[3] = {-20, 12, 3};
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformTranslate(GR_TRANSFORM_VIEW, shift);
    ExpectPicture(RenderMilestone(), "Tests/Engine/Gr/Dx9/MilestoneFrame.png", "left view");
}

TEST_F(Dx9FrameTest, TheMilestonePictureInTheMinimalProfile) {
    ExpectMilestoneGolden();
}

TEST_F(Dx9FrameFullTest, TheMilestonePictureInTheFullProfile) {
    ExpectMilestoneGolden();
}

} // namespace

} // namespace Dx9FrameTestLocal

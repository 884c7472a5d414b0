// EnvClouds: the alpha textures built from the terrain's heights (through a terrain
// seam that answers a rectangle and heights from a table), the layer selection and its
// key, the fallback material and the fade near the cloud altitude; drawn through the
// Direct3D 9 back end on the stand-in's rasteriser ("minimal").
#include "Tests/Engine/Gr/Dx9/Dx9FrameFixture.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Map/Environment/EnvLocal.h"
#include "Tests/Fixtures/EnvChunkWriter.h"
#include "Tests/Fixtures/ImgFileWriter.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace EnvCloudsTestLocal {

namespace {

using Writer = EnvChunkWriter;
// The map in world units, centred on the origin. Over the default 128 samples a side this makes 96
// units a sample, with sample (64, 64) at the origin.
constexpr float kRect[4] = {-6144, -6144, 6144, 6144};

// The terrain the tests hand over: a rectangle of samples and a height for each.
struct TableTerrain {
    // First column, first row, last column, last row. Tests shrink the map through the last two
    // and replace the height function for other ground; by default the ground is flat at 0.
    int32_t rect[4] = {0, 0, 128, 128};
    std::function<float(int32_t column, int32_t row)> height = [](int32_t, int32_t) { return 0.0f; };
};
// Neither function captures anything, so both convert to plain function pointers. The terrain
// comes back as the untyped pointer given at creation, which must therefore be a TableTerrain that
// outlives its use.
const EnvTerrainSeam kSeam = {
    [](void* t, int32_t rect[4]) {
        for (int i = 0; i < 4; ++i)
            rect[i] = ((TableTerrain*)t)->rect[i];
    },
    [](void* t, int32_t column, int32_t row) { return ((TableTerrain*)t)->height(column, row); },
};

// Global because the log sink is a plain function and has no object to write to. SetUp empties it
// for each test.
std::vector<std::string> s_logged;
void Capture(int, const char16_t* text) {
    std::string narrow;
    // Keeps the low byte of each character, which is enough for the ASCII message a test looks
    // for.
    for (const char16_t* c = text; *c; ++c)
        narrow += (char)*c;
    s_logged.push_back(narrow);
}

class EnvCloudsTest : public dx9frame::Dx9FrameFixture {
protected:
    void SetUp() override {
        Dx9FrameFixture::SetUp();
        ExeIoInitialize();
        // The seam has to be in place before an environment or an alpha texture is built, since
        // that is when the heights are read.
        EnvCloudsSetTerrainSeam(&kSeam);
        s_logged.clear();
        ASSERT_TRUE(OpenDevice());
        std::vector<uint8_t> pixels;
        // Bytes are in TGA order: blue, green, red, alpha. Green climbs by 4 a column from 0xC0 to
        // 0xFC, so the texture is not uniform and its mapping can show in a picture.
        for (unsigned i = 0; i < 16 * 16; ++i)
            for (uint8_t b : std::initializer_list<uint8_t>{0xF0, (uint8_t)(0xC0 + (i % 16) * 4), 0xF0, 0xF0})
                pixels.push_back(b);
        TgaSpec spec;
        spec.width = spec.height = 16;
        // Bit 5 puts the first row at the top, and the low bits announce 8 bits of alpha.
        spec.descriptor = 0x28;
        const ImgFileBytes tga = TgaWrite(spec, {}, pixels);
        const std::string posix = TestTempDir() + "/cloud.tga";
        ASSERT_TRUE(TestWriteFile(posix, std::string(tga.begin(), tga.end())));
        char16_t wide[MAX_PATH];
        ASSERT_TRUE(OsPathFromPosix(posix.c_str(), wide, MAX_PATH));
        m_cloudName = wide;
    }
    // The environment goes first, while the device and the seam it was built with still exist; the
    // name count can be 0 only after that. A test that never calls Load arrives here with a null
    // m_env, so EnvDestroy has to accept null.
    void TearDown() override {
        EnvDestroy(m_env);
        m_env = nullptr;
        EnvCloudsSetTerrainSeam(nullptr);
        EXPECT_EQ(EnvNameTableCount(), 0u);
        Dx9FrameFixture::TearDown();
    }
    // A global cloud layer and one region a cloud entry each (given as
    // {altitude, terrain fade byte}), regions 2000 apart along x.
    void Load(const std::vector<std::pair<uint32_t, uint8_t>>& layers) {
        Writer w;
        // Drops the writer's default entry, so that entry 0, the global layer, is layers[0].
        w.clouds.clear();
        for (const auto& [altitude, fade] : layers) {
            Writer::Cloud c;
            c.altitude = altitude;
            c.terrainFade = fade;
            c.texture = 0;
            w.clouds.push_back(c);
        }
        // Starts at 1 because entry 0 belongs to the global settings. Region i - 1 thus uses cloud
        // entry i, and selection index 4 means the sixth layer. With an outer radius of 500 and
        // centres 2000 apart, no two regions overlap.
        for (unsigned i = 1; i < layers.size(); ++i) {
            Writer::Local region;
            region.row.index[0] = (uint16_t)i;
            region.x = (int32_t)(2000 * i);
            region.outer = 500;
            region.inner = 400;
            w.locals.push_back(region);
        }
        const std::string bytes = w.Bytes();
        const std::u16string names = Writer::Names({m_cloudName});
        m_env = EnvCreateFromData(kRect, (uint32_t)bytes.size(), bytes.data(), names.c_str(), &m_terrain, nullptr);
        ASSERT_TRUE(m_env);
    }
    unsigned AlphaMaps() const {
        unsigned n = 0;
        for (HGrTexture map : m_env->clouds.alphaMaps)
            n += map ? 1 : 0;
        return n;
    }
    // Sets the selection by hand, in place of the per-frame blend, then lets the update build the
    // layer models for it. No time passes and the wind is fixed, so the selection is all that
    // differs between calls.
    void Select(std::initializer_list<EnvSelection> layers) {
        EnvCloudsClearSelection(&m_env->clouds);
        for (const EnvSelection& layer : layers)
            EnvCloudsAddWeight(&m_env->clouds, layer.index, layer.weight);
        const float wind[3] = {1, 0, 0};
        EnvCloudsUpdate(&m_env->clouds, 0, wind);
    }
    // Alpha of texel (x, y) of level 0, decoded from the texture's DXT5 bits.
    static unsigned AlphaAt(HGrTexture texture, unsigned x, unsigned y) {
        CIGrTexture2dData* data = GrTextureDataOf(texture);
        EXPECT_TRUE(data && data->m_bits);
        // 999 lies outside the range of an alpha byte, so a comparison with an expected alpha
        // fails and the missing bits are never read.
        if (!data || !data->m_bits)
            return 999;
        EXPECT_EQ(data->m_format, (uint32_t)GR_FORMAT_DXT5);
        void** argb = GrImageAlloc(GR_FORMAT_ARGB8888, data->m_dims, 1, nullptr);
        GrImageBlt(argb, nullptr, GR_FORMAT_ARGB8888, data->m_bits, nullptr, data->m_format, data->m_dims, 1, 0);
        // ARGB8888 keeps alpha in the top byte of each 32-bit texel. The value is read before the
        // image is freed.
        const unsigned alpha = ((uint32_t*)argb[0])[y * data->m_dims.x + x] >> 24;
        GrImageFree(argb);
        return alpha;
    }

    TableTerrain m_terrain;
    std::u16string m_cloudName;
    Environment* m_env = nullptr;
};

// Six different altitudes ask for six textures and there is room for five. Load order decides who
// goes without: the global layer and regions 0 to 3 get one, region 4 at 1500 does not. It still
// gets a model, with the material that uses no alpha, and the message is logged once.
TEST_F(EnvCloudsTest, FiveAlphaTexturesAtMostAndTheSixthAltitudeFallsBack) {
    LogAddSink(Capture);
    Load({{1000, 64}, {1100, 64}, {1200, 64}, {1300, 64}, {1400, 64}, {1500, 64}});
    LogRemoveSink(Capture);
    EXPECT_EQ(AlphaMaps(), 5u);
    EXPECT_EQ(std::count(s_logged.begin(), s_logged.end(), "Maps can have a maximum of 5 cloud alpha textures."), 1);
    Select({{4, 1.0f}});
    EXPECT_TRUE(m_env->clouds.layerModels[0]);
    EXPECT_EQ(m_env->clouds.layerUsesAlpha[0], 0u) << "the sixth altitude has no alpha texture";
    Select({{3, 1.0f}});
    EXPECT_EQ(m_env->clouds.layerUsesAlpha[0], 1u);
}

// A fade byte of 0 means that the terrain does not thin this layer, so no texture is built and the
// layer is drawn whole.
TEST_F(EnvCloudsTest, NoTerrainFadeGivesNoAlphaTexture) {
    Load({{1000, 0}});
    EXPECT_EQ(AlphaMaps(), 0u);
    Select({{-1, 1.0f}});
    EXPECT_TRUE(m_env->clouds.layerModels[0]);
    EXPECT_EQ(m_env->clouds.layerUsesAlpha[0], 0u);
}

// 100 / 2 = 50 rounds up to 64 and 60 / 2 = 30 to 32; each side is rounded on its own.
TEST_F(EnvCloudsTest, AlphaTextureIsHalfTheTerrainRoundedUpToPowersOfTwo) {
    m_terrain.rect[2] = 100;
    m_terrain.rect[3] = 60;
    Load({{1000, 64}});
    ASSERT_TRUE(m_env->clouds.alphaMaps[0]);
    const CIGrTexture2dData* data = GrTextureDataOf(m_env->clouds.alphaMaps[0]);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->m_dims.x, 64u);
    EXPECT_EQ(data->m_dims.y, 32u);
}

TEST_F(EnvCloudsTest, GroundNearTheCloudAltitudeThinsTheClouds) {
    // fade 0.25 at 1600: t = 800, whole clouds up to 800, none from 1600
    const struct {
        // Half way, at 1200, (1600 - 1200) / 800 = 0.5 gives 127. The cases at 400 and 2000 lie
        // outside the band and check that the result is clamped at both ends.
        float ground;
        unsigned alpha;
    } cases[] = {{800, 255}, {1200, 127}, {1600, 0}, {400, 255}, {2000, 0}};
    for (const auto& c : cases) {
        // Up is negative z, so ground at 800 is a height of -800.
        m_terrain.height = [&c](int32_t, int32_t) { return -c.ground; };
        HGrTexture map = EnvCloudAlphaBuild(&m_terrain, 1600, 0.25f);
        ASSERT_TRUE(map);
        // The ground is flat, so one texel stands for all of them. The margin of 2 covers the loss
        // of DXT5 compression.
        EXPECT_NEAR((int)AlphaAt(map, 3, 5), (int)c.alpha, 2) << c.ground;
        // The texture was built directly, without an environment to own it, so the test closes the
        // handle.
        HandleClose(map);
    }
}

TEST_F(EnvCloudsTest, LayersFadeNearTheirAltitude) {
    Load({{1600, 0}});
    Select({{-1, 1.0f}});
    const struct {
        float viewerHeight;
        // The fade depends on the distance to the layer, above or below alike: 250 away leaves a
        // quarter, 0.25 x 255/256 x 255 = 63.5, cut to 63. At 1600 away the fade is over, and 254
        // is the opacity alone.
        unsigned alpha; // opacity 255/256 (the chunk's byte 255), weight 1
    } cases[] = {{1600, 0}, {1350, 63}, {1850, 63}, {0, 254}};
    for (const auto& c : cases) {
        const float camera[3] = {0, 0, -c.viewerHeight};
        TArray<HGrModel> models;
        EnvCloudsRender(&m_env->clouds, camera, &models);
        // A layer without any opacity yields no model at all, not a transparent one.
        if (!c.alpha) {
            EXPECT_EQ(models.Count(), 0u) << c.viewerHeight;
            continue;
        }
        ASSERT_EQ(models.Count(), 1u) << c.viewerHeight;
        EXPECT_EQ(IGrModelDeref(models[0])->m_submodel[0].color >> 24, c.alpha) << c.viewerHeight;
    }
}

// The lightest, the global layer at 0.2, is dropped and the others are divided by their sum: 0.5 /
// 0.8 = 0.625 and 0.3 / 0.8 = 0.375, so the weights add up to 1 again.
TEST_F(EnvCloudsTest, ThreeLayersKeepTheHeaviestTwoRenormalised) {
    Load({{1000, 0}, {1100, 0}});
    Select({{-1, 0.2f}, {0, 0.5f}, {1, 0.3f}});
    ASSERT_EQ(m_env->clouds.selection.Count(), 2u);
    EXPECT_EQ(m_env->clouds.selection[0].index, 0);
    EXPECT_FLOAT_EQ(m_env->clouds.selection[0].weight, 0.625f);
    EXPECT_EQ(m_env->clouds.selection[1].index, 1);
    EXPECT_FLOAT_EQ(m_env->clouds.selection[1].weight, 0.375f);
}

TEST_F(EnvCloudsTest, LayerSetsAreToldApartByTheirFullIndices) {
    Load({{1000, 0}, {1100, 0}});
    // The steps build on each other: each one is judged against the key that the step before it
    // left. A rebuild follows from a change in the indices or their order, not in the weights. 300
    // and 44 share their low byte (300 - 256 = 44), so a key of single bytes would miss that
    // change.
    const struct {
        std::vector<EnvSelection> layers;
        bool rebuilds;
    } steps[] = {
        {{{-1, 1.0f}}, true},
        {{{0, 0.75f}, {-1, 0.25f}}, true}, // a region over the global one
        {{{0, 0.6f}, {-1, 0.4f}}, false},  // new weights alone
        {{{-1, 0.6f}, {0, 0.4f}}, true},   // the same two the other way round
        {{{300, 1.0f}}, true},
        {{{44, 1.0f}}, true}, // 300 & 0xFF
        {{{-1, 1.0f}}, true},
    };
    for (const auto& step : steps) {
        const HGrModel before = m_env->clouds.layerModels[0];
        EnvCloudsClearSelection(&m_env->clouds);
        for (const EnvSelection& layer : step.layers)
            EnvCloudsAddWeight(&m_env->clouds, layer.index, layer.weight);
        // Taken between filling the selection and the update, which is why this loop does not call
        // Select.
        const EnvLayerKey key = m_env->clouds.layerKey;
        const float wind[3] = {1, 0, 0};
        EnvCloudsUpdate(&m_env->clouds, 0, wind);
        EXPECT_EQ(!EnvLayerKeyEqual(key, m_env->clouds.layerKey), step.rebuilds) << step.layers[0].index;
        // The models are compared only where both exist, as 300 and 44 name no region that was
        // loaded.
        if (step.rebuilds && before && m_env->clouds.layerModels[0]) {
            EXPECT_NE(m_env->clouds.layerModels[0], before);
        }
    }
}

// A hill in the middle of the map rises through the cloud altitude: seen from below,
// the layer thins to nothing over it and stays whole over the plain around.
TEST_F(EnvCloudsTest, CloudLayerThinsOverAHill) {
    // The peak stands 2000 high at the centre sample. The ground passes the cloud altitude of 1600
    // where the exponential is 0.8, about 8 samples from the centre.
    m_terrain.height = [](int32_t column, int32_t row) {
        const float dx = (float)column - 64, dy = (float)row - 64;
        return -2000.0f * expf(-(dx * dx + dy * dy) / 300.0f);
    };
    Load({{1600, 64}});
    ASSERT_TRUE(m_env->clouds.alphaMaps[0]);
    // The eye is 300 above the ground datum and 2500 to one side, looking up at the layer over the
    // hilltop. The view vector is the normalised step from eye to target, (0, 2500, -1300) / 2818,
    // so it must change along with them.
    const float eye[3] = {0, -2500, -300}, target[3] = {0, 0, -1600}, view[3] = {0, 0.887f, -0.461f};
    EnvUpdate(m_env, nullptr, 0, eye, view);
    TArray<HGrModel> models;
    EnvCloudsRender(&m_env->clouds, eye, &models);
    ASSERT_EQ(models.Count(), 1u);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    // Up is negative z here as well.
    const float up[3] = {0, 0, -1};
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    const float frustum[4] = {-40000, -30000, 40000, 30000};
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, frustum, 40000);
    // Gives the load up to 2000 passes with a pause of 1 ms each, because a frame drawn too early
    // would lack the texture. Every pass closes the handle it opened. If the bits never arrive the
    // loop just ends, and the picture comparison decides.
    for (unsigned i = 0; i < 2000; ++i) { // the cloud texture's file arrives on a worker
        HGrTexture texture = GrTextureCreateFromFile(m_cloudName.c_str(), 0);
        CIGrTexture2dData* data = GrTextureDataOf(texture);
        const bool ready = data && data->m_ready && data->m_bits;
        HandleClose(texture);
        if (ready)
            break;
        GrTextureEndFrame();
        ExeSleep(1);
    }
    GrModelsSetView(models.Count(), models.Data());
    std::vector<HGrModel> list(models.begin(), models.end());
    ExpectPicture(DrawFrame(list, 0xFF203050), "Tests/Engine/Map/Environment/Golden/CloudLayerThinsOverAHill.png",
                  "CloudLayerThinsOverAHill");
}

} // namespace

} // namespace EnvCloudsTestLocal

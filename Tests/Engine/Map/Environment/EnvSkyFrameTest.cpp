// The sky drawn: an Environment chunk whose sky textures are image files, blended and
// drawn through the Direct3D 9 back end on the stand-in's rasteriser. Under "minimal"
// (no shader programs) each frame's picture equals its golden PNG in Golden/; under
// "full" the frames' command stream equals Golden/SkyFullFrames.txt. QV_UPDATE_GOLDEN=1
// (with QV_SOURCE_DIR) writes the goldens again on a developer's machine.
#include "Tests/Engine/Gr/Dx9/Dx9FrameFixture.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsPath.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Map/Environment/EnvLocal.h"
#include "Tests/Engine/Gr/GrGoldenText.h"
#include "Tests/Engine/Map/MapTestFiles.h"
#include "Tests/Fixtures/EnvChunkWriter.h"
#include "Tests/Fixtures/ImgFileWriter.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace EnvSkyFrameTestLocal {

namespace {

using Writer = EnvChunkWriter;
constexpr float kRect[4] = {-6144, -6144, 6144, 6144};
constexpr const char* kGolden = "Tests/Engine/Map/Environment/Golden/";

class EnvSkyFrames : public dx9frame::Dx9FrameFixture {
protected:
    void SetUp() override {
        Dx9FrameFixture::SetUp();
        ExeIoInitialize();
        m_names = {MapTestFile("ramp0.tga", TgaWrite16(MapTestBlueRamp)),
                   MapTestFile("sky0.tga", TgaWrite16(MapTestBands)),
                   MapTestFile("ramp1.tga", TgaWrite16(MapTestDuskRamp)),
                   MapTestFile("sun.tga", TgaWrite16(MapTestSun)),
                   MapTestFile("second.tga", TgaWrite16(MapTestBands))};
    }
    void TearDown() override {
        EnvDestroy(m_env);
        m_env = nullptr;
        EXPECT_EQ(EnvNameTableCount(), 0u);
        Dx9FrameFixture::TearDown();
    }
    // The global sky: ramp 0 under the banded sky, the sun disc; a region at (3000, 0)
    // of radius 2000 with the dusk ramp alone and a second-dome texture.
    static Writer Chunk() {
        Writer w;
        Writer::Sky global;
        global.texture0 = 0;
        global.texture1 = 1;
        global.discTexture = 3;
        global.discSize = 64;          // 0.25
        global.scroll0 = 32768 + 8192; // 0.25
        Writer::Sky dusk;
        dusk.texture0 = 2;
        dusk.texture2 = 4;
        w.skies = {global, dusk};
        w.global.index[5] = 0;
        Writer::Local region;
        region.row.index[5] = 1;
        region.x = 3000;
        region.outer = 2000;
        w.locals = {region};
        w.sunAngle = 32; // π/4: the sun up at 45° over -x
        return w;
    }
    void Load() {
        std::u16string block = Writer::Names(m_names);
        const std::string bytes = Chunk().Bytes();
        m_env = EnvCreateFromData(kRect, (uint32_t)bytes.size(), bytes.data(), block.c_str(), nullptr, nullptr);
        ASSERT_TRUE(m_env);
    }
    std::vector<uint32_t> Frame(const float focus[3], const float target[3], float elapsed) {
        const float view[3] = {target[0] - focus[0], target[1] - focus[1], target[2] - focus[2]};
        const float length = sqrtf(view[0] * view[0] + view[1] * view[1] + view[2] * view[2]);
        const float unit[3] = {view[0] / length, view[1] / length, view[2] / length};
        EnvUpdate(m_env, nullptr, elapsed, focus, unit);
        MapTestSettleTextures(m_names);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        const float up[3] = {0, 0, -1};
        GrTransformLookAt(GR_TRANSFORM_VIEW, focus, target, up);
        const float frustum[4] = {-48000, -36000, 48000, 36000};
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, frustum, 50000);
        TArray<HGrModel> models;
        EnvRender(m_env, focus, &models);
        GrModelsSetView(models.Count(), models.Data());
        std::vector<HGrModel> list(models.begin(), models.end());
        return DrawFrame(list, 0xFF000000);
    }

    static const float* Constant(const char* name) {
        return GrDeviceDeref(nullptr)->m_constants[GrMatConstGetId(name)].value;
    }

    std::vector<std::u16string> m_names;
    Environment* m_env = nullptr;
};

TEST_F(EnvSkyFrames, MinimalProfileDrawsTheSkyPictures) {
    ASSERT_TRUE(OpenDevice());
    Load();
    // The global sky alone: the ramp up the dome, the bands scrolled a quarter turn's
    // worth of seconds, looking north over the horizon.
    const float eye[3] = {0, -4000, -200}, north[3] = {0, 30000, -12000};
    ExpectPicture(Frame(eye, north, 100.0f), std::string(kGolden) + "SkyOneDomeRampAndBands.png",
                  "SkyOneDomeRampAndBands");
    // Inside the region's fade: 0.25 of the dusk ramp over 0.75 of the global layer,
    // mixed by the dome's model colour.
    const float inFade[3] = {3000 - 1732.05f, 0, -200}, east[3] = {1267.95f, 34000, -12000};
    ExpectPicture(Frame(inFade, east, 0.0f), std::string(kGolden) + "SkyTwoLayersByModelColour.png",
                  "SkyTwoLayersByModelColour");
    // Back at the global sky, facing the sun up at 45° over -x.
    const float west[3] = {-24000, -4000, -24000};
    ExpectPicture(Frame(eye, west, 0.0f), std::string(kGolden) + "SkySunDisc.png", "SkySunDisc");
}

} // namespace

// ---- the sky's rules, one behaviour a test -------------------------------------------------------
namespace {

class EnvSkyRules : public EnvSkyFrames {
protected:
    void Select(std::initializer_list<EnvSelection> layers) {
        EnvSkyClearSelection(&m_env->sky);
        for (const EnvSelection& layer : layers)
            EnvSkyAddWeight(&m_env->sky, layer.index, layer.weight);
        EnvSkyUpdate(&m_env->sky, 0, m_env, &m_env->applied);
    }
    GrSubmodel& Dome(unsigned i) { return IGrModelDeref(m_env->sky.domeModels[i])->m_submodel[0]; }
    std::vector<HGrModel> Rendered(float dome2Scale, float hazeHeight) {
        const float floats[3] = {dome2Scale, 0.5f, hazeHeight};
        TArray<HGrModel> models;
        EnvSkyRender(&m_env->sky, floats, &models);
        return std::vector<HGrModel>(models.begin(), models.end());
    }
    void Start() {
        ASSERT_TRUE(OpenDevice());
        Load();
        const float focus[3] = {0, -4000, -200}, view[3] = {0, 1, 0};
        EnvUpdate(m_env, nullptr, 0, focus, view);
    }
};

class EnvSkyRulesFull : public EnvSkyRules {
protected:
    const char* Profile() const override { return "full"; }
};

TEST_F(EnvSkyRules, WithoutShadersOneDomeMixesTwoLayersByItsColour) {
    Start();
    EXPECT_EQ(m_env->sky.useShaders, 0u);
    EXPECT_FALSE(m_env->sky.domeModels[1]);
    Select({{-1, 0.75f}, {0, 0.25f}});
    EXPECT_EQ(Dome(0).color, 0x40404040u) << "255 - 191 in every byte";
}

TEST_F(EnvSkyRules, NewWeightsKeepTheMaterialAndSwappedLayersRebuildIt) {
    Start();
    Select({{-1, 0.75f}, {0, 0.25f}});
    const CIGrMaterial* built = Dome(0).material;
    Select({{-1, 0.6f}, {0, 0.4f}});
    EXPECT_EQ(Dome(0).material, built);
    Select({{0, 0.75f}, {-1, 0.25f}});
    EXPECT_NE(Dome(0).material, built);
}

// From a place under the global sky alone into a region that outweighs it and back:
// each move changes the set of layers, so the dome's material is rebuilt both ways.
TEST_F(EnvSkyRules, EnteringAndLeavingARegionRebuildsTheLayers) {
    Start();
    const float view[3] = {0, 1, 0};
    const float outside[3] = {0, -4000, -200}, inside[3] = {2000, 0, -200}; // region weight 0.75
    EnvUpdate(m_env, nullptr, 0, outside, view);
    const CIGrMaterial* global = Dome(0).material;
    EXPECT_EQ(m_env->sky.layerKey.count, 1);
    EnvUpdate(m_env, nullptr, 0, inside, view);
    ASSERT_EQ(m_env->sky.layerKey.count, 2);
    EXPECT_EQ(m_env->sky.layerKey.index[0], 0);
    EXPECT_EQ(m_env->sky.layerKey.index[1], -1);
    const CIGrMaterial* mixed = Dome(0).material;
    EXPECT_NE(mixed, global) << "the region's ramp joins the dome";
    EnvUpdate(m_env, nullptr, 0, outside, view);
    EXPECT_EQ(m_env->sky.layerKey.count, 1);
    EXPECT_NE(Dome(0).material, mixed) << "the global sky comes back";
}

TEST_F(EnvSkyRules, ScrollSpeedOneWrapsAfterSixtyFourPiSeconds) {
    Start();
    m_env->sky.scrollAngles[0] = 0;
    m_env->applied.skyScrollSpeed0 = 1.0f;
    EnvSkyUpdate(&m_env->sky, 64.0f * 3.14159265f, m_env, &m_env->applied);
    EXPECT_NEAR(m_env->sky.scrollAngles[0], 2.0f * 3.14159265f, 1e-4);
    EXPECT_NEAR(fmodf(m_env->sky.scrollAngles[0] / 6.2831855f, 1.0f), 0.0f, 1e-5);
}

TEST_F(EnvSkyRulesFull, SecondDomeOnlyForLayersWithItsTextureScaledAtMostToPoint975) {
    Start();
    ASSERT_EQ(m_env->sky.useShaders, 1u);
    ASSERT_TRUE(m_env->sky.domeModels[1]);
    Select({{-1, 1.0f}});
    std::vector<HGrModel> drawn = Rendered(1.0f, 0);
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), m_env->sky.domeModels[1]), 0) << "no layer has skyTexture2";
    Select({{0, 1.0f}});
    drawn = Rendered(1.0f, 0);
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), m_env->sky.domeModels[1]), 1);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrModelGetTransform(m_env->sky.domeModels[1], 0);
    EXPECT_FLOAT_EQ(GrTransformGetTop(GR_TRANSFORM_WORLD)->m[0][0], 0.975f);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// The stand-in's devices report no material programs, so with shaders both domes draw
// the built-in material data (one record for one layer, another for two), each with
// the flags of its dome.
TEST_F(EnvSkyRulesFull, WithoutMaterialProgramsBothDomesDrawTheBuiltInData) {
    Start();
    ASSERT_EQ(m_env->sky.useShaders, 1u);
    ASSERT_FALSE(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & 0x200);
    const struct {
        std::initializer_list<EnvSelection> layers;
        unsigned textures;
    } cases[] = {{{{0, 1.0f}}, 1}, {{{0, 0.75f}, {-1, 0.25f}}, 2}};
    for (const auto& c : cases) {
        Select(c.layers);
        for (unsigned dome = 0; dome < 2; ++dome) {
            const CIGrMaterial* material = Dome(dome).material;
            ASSERT_TRUE(material && material->m_shader) << dome;
            EXPECT_EQ(material->m_shader->m_kind, (uint32_t)GR_SHADER_KIND_FILE) << dome << " " << c.textures;
            EXPECT_EQ(material->m_flags, dome ? 0x1C1u : 0xC0u) << dome;
            EXPECT_EQ(material->m_sortOrder, dome ? 7u : 3u) << dome;
        }
    }
}

TEST_F(EnvSkyRulesFull, HazeHeightTermIsOneOverTheSquareOrHugeForZero) {
    Start();
    const struct { float height, term; } cases[] = {{0, 1e8f}, {100, 0.0001f}};
    for (const auto& c : cases) {
        Rendered(0.5f, c.height);
        EXPECT_FLOAT_EQ(Constant("skyHazeScale")[0], c.term) << c.height;
        EXPECT_FLOAT_EQ(Constant("skyHazeScale")[1], -0.5f);
    }
}

} // namespace

namespace {

// Under "full" the sky draws its built-in material data: the vertex and pixel programs
// run on the rasteriser. The same frames are checked as the command stream they send
// and, for the two layers and both domes, as a picture.
class EnvSkyFullFrames : public EnvSkyFrames {
protected:
    const char* Profile() const override { return "full"; }
};

TEST_F(EnvSkyFullFrames, FullProfileSendsTwoDomesAndTheSkyConstants) {
    ASSERT_TRUE(OpenDevice());
    Load();
    dx9frame::s_tapping = true;
    const float eye[3] = {0, -4000, -200}, north[3] = {0, 30000, -12000};
    Frame(eye, north, 100.0f);
    const float inFade[3] = {3000 - 1732.05f, 0, -200}, east[3] = {1267.95f, 34000, -12000};
    Frame(inFade, east, 0.0f);
    const float west[3] = {-24000, -4000, -24000};
    Frame(eye, west, 0.0f);
    dx9frame::s_tapping = false;
    EXPECT_TRUE(m_env->sky.domeModels[1]);
    // The draws of each frame by their material flags: ids and residency words follow
    // whatever the suites before left in the process's tables.
    std::string draws;
    size_t at = 0;
    while (at < dx9frame::s_stream.size()) {
        size_t end = dx9frame::s_stream.find('\n', at);
        if (end == std::string::npos)
            end = dx9frame::s_stream.size();
        const std::string line = dx9frame::s_stream.substr(at, end - at);
        at = end + 1;
        if (line.rfind("clear ", 0) == 0)
            draws += "-- frame\n";
        const size_t flags = line.find("material-flags=");
        if (line.find("draw-geoset") != std::string::npos && flags != std::string::npos)
            draws += "draw " + line.substr(flags, line.find(' ', flags) - flags) + "\n";
    }
    GrExpectGolden("Tests/Engine/Map/Environment/Golden", "SkyFullFrames", draws);
    ExpectPicture(Frame(inFade, east, 0.0f), std::string(kGolden) + "SkyShadersTwoLayersAndSecondDome.png",
                  "SkyShadersTwoLayersAndSecondDome");
    // The constants the programs read, as the last frame left them on the device.
    EXPECT_NEAR(Constant("skyBlendWeights0")[3], 0.75f, 1e-4) << "from the two-layer frame; one layer sends none";
    EXPECT_NEAR(Constant("skyBlendWeights1")[3], 0.25f, 1e-4);
    EXPECT_GT(Constant("skyHazeScale")[0], 0.0f);
    EXPECT_GE(Constant("skyCloudScroll1")[0], 0.0f);
}

} // namespace

} // namespace EnvSkyFrameTestLocal

// The environment of a whole map: a map file whose Environment chunk holds a global
// environment and two regions (a dusk sky around (3000, 0), a cloud layer over a hill
// around (-3000, 0)), its sky and cloud textures written as TGA and DDS files, loads
// through MapCreate and is drawn by the map's own frame (MapUpdate, MapCollectModels)
// from three cameras through the Direct3D 9 back end on the stand-in's rasteriser.
// Under "minimal" each frame equals its golden PNG; under "full" the same frames' draws
// and sky constants equal Golden/WholeMapFullFrames.txt. QV_UPDATE_GOLDEN=1 (with
// QV_SOURCE_DIR) writes the goldens again on a developer's machine.
#include "Tests/Engine/Gr/Dx9/Dx9FrameFixture.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Engine/Map/Environment/EnvLocal.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Water/WaterLocal.h"
#include "Tests/Engine/Gr/GrGoldenText.h"
#include "Tests/Engine/Map/MapTestFiles.h"
#include "Tests/Fixtures/EnvChunkWriter.h"
#include "Tests/Fixtures/ImgFileWriter.h"
#include "Tests/Fixtures/MapFileWriter.h"
#include "Tests/Support/GoldenFile.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace EnvWholeMapTestLocal {

namespace {

constexpr const char* kWholeMapGolden = "Tests/Engine/Map/Environment/Golden/";

// Storm clouds: slate-grey puffs, nearly opaque at their centres, so the layer darkens
// the sky wherever the ground leaves it whole.
uint32_t WholeMapPuffs(unsigned x, unsigned y) {
    const float fx = (float)(x % 8) - 3.5f, fy = (float)(y % 8) - 3.5f;
    const float a = std::fmax(0.0f, 1.0f - (fx * fx + fy * fy) / 20.0f);
    return (uint32_t)(176 + 79 * a) << 24 | 0x404858;
}

// A 16 x 16 A8R8G8B8 DDS file of the pattern.
ImgFileBytes WholeMapDds16(uint32_t (*argb)(unsigned, unsigned)) {
    ImgFileBytes texels;
    for (unsigned y = 0; y < 16; ++y)
        for (unsigned x = 0; x < 16; ++x) {
            const uint32_t c = argb(x, y);
            for (unsigned b = 0; b < 4; ++b)
                texels.push_back((uint8_t)(c >> (8 * b)));
        }
    return DdsWrite(DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 16, 16), texels);
}

// The terrain the clouds read: 128 x 128 samples over the map, flat at the ground but
// for a hill at the region's centre whose top (2000) rises through the cloud altitude.
// Sample (column, row) lies at x = -6144 + 96 column, y = 6144 - 96 row.
constexpr float kHillColumn = (-3000.0f + 6144.0f) / 96.0f, kHillRow = 6144.0f / 96.0f;
const EnvTerrainSeam kWholeMapTerrain = {
    [](void*, int32_t rect[4]) {
        rect[0] = rect[1] = 0;
        rect[2] = rect[3] = 128;
    },
    [](void*, int32_t column, int32_t row) {
        const float dx = (float)column - kHillColumn, dy = (float)row - kHillRow;
        return -2000.0f * expf(-(dx * dx + dy * dy) / 150.0f);
    },
};

enum : uint16_t { NAME_RAMP, NAME_BANDS, NAME_DUSK, NAME_SUN, NAME_SECOND, NAME_PUFFS, NAMES };

// The global environment: the blue ramp under the scrolling bands, the sun disc, no
// clouds. Region 1, a circle of radius 2000 at (3000, 0): the dusk ramp with a second-dome
// texture. Region 2, a circle at (-3000, 0) whole within 1500: a cloud layer at 1600
// that thins where the ground comes within 800 of it.
EnvChunkWriter WholeMapChunk() {
    EnvChunkWriter w;
    EnvChunkWriter::Sky global;
    global.texture0 = NAME_RAMP;
    global.texture1 = NAME_BANDS;
    global.discTexture = NAME_SUN;
    global.discSize = 64;
    global.scroll0 = 32768 + 8192;
    EnvChunkWriter::Sky dusk;
    dusk.texture0 = NAME_DUSK;
    dusk.texture2 = NAME_SECOND;
    w.skies = {global, dusk};
    EnvChunkWriter::Cloud none, layer;
    layer.altitude = 1600;
    layer.terrainFade = 64; // 0.25
    layer.scale = 16;
    layer.texture = NAME_PUFFS;
    w.clouds = {none, layer};
    EnvChunkWriter::Local duskRegion;
    duskRegion.row.index[5] = 1;
    duskRegion.x = 3000;
    duskRegion.outer = 2000;
    EnvChunkWriter::Local cloudRegion;
    cloudRegion.row.index[0] = 1;
    cloudRegion.x = -3000;
    cloudRegion.inner = 1500;
    cloudRegion.outer = 2000;
    w.locals = {duskRegion, cloudRegion};
    w.sunAngle = 32; // π/4: the sun up at 45° over -x
    return w;
}

struct WholeMapCamera {
    const char* name;
    float eye[3], target[3];
    float elapsed;
};
// 1: under the global sky, facing west and up towards the sun, 100 s after the load: the
// ramp, the bands scrolled and the sun disc. 2: looking up at a point 1732 from the dusk
// region's centre: its layer at 0.25 over the global one at 0.75, mixed by the dome's
// colour. 3: under the cloud region, looking up at the layer over the hill.
const WholeMapCamera kWholeMapCameras[3] = {
    {"WholeMapSunAndScrolledSky", {0, -4000, -200}, {-24000, -4000, -24000}, 100.0f},
    {"WholeMapTwoSkyLayersBlended", {1267.95f, -3000, -200}, {1267.95f, 0, -1500}, 0.25f},
    {"WholeMapCloudsThinOverTheHill", {-3000, -2500, -300}, {-3000, 0, -1600}, 0.25f},
};

class EnvWholeMap : public dx9frame::Dx9FrameFixture {
protected:
    void SetUp() override {
        Dx9FrameFixture::SetUp();
        ExeIoInitialize();
        MapSeamResetAnswers();
        // The waves' phases are the process's, and an earlier map's frames moved them on.
        MapWaterResetStatics();
        EnvCloudsSetTerrainSeam(&kWholeMapTerrain);
        m_names.resize(NAMES);
        m_names[NAME_RAMP] = MapTestFile("wm-ramp.tga", TgaWrite16(MapTestBlueRamp));
        m_names[NAME_BANDS] = MapTestFile("wm-bands.tga", TgaWrite16(MapTestBands));
        m_names[NAME_DUSK] = MapTestFile("wm-dusk.dds", WholeMapDds16(MapTestDuskRamp));
        m_names[NAME_SUN] = MapTestFile("wm-sun.tga", TgaWrite16(MapTestSun));
        m_names[NAME_SECOND] = MapTestFile("wm-second.tga", TgaWrite16(MapTestBands));
        m_names[NAME_PUFFS] = MapTestFile("wm-puffs.dds", WholeMapDds16(WholeMapPuffs));
    }
    void TearDown() override {
        MapDestroy();
        EnvCloudsSetTerrainSeam(nullptr);
        MapSeamResetAnswers();
        EXPECT_EQ(EnvNameTableCount(), 0u);
        Dx9FrameFixture::TearDown();
    }
    void CreateMap() {
        const std::string file = MapFileWriter()
                                     .Header()
                                     .Params(6144)
                                     .Body(MAP_KIND_ENVIRONMENT, WholeMapChunk().Bytes())
                                     .Dependencies(MAP_KIND_ENVIRONMENT, m_names)
                                     .String();
        ASSERT_EQ(MapTestCreate("WholeMapEnv.map", file), 1);
    }
    static Environment* MapEnv() {
        MapContext* map = (MapContext*)PropContextGetSlot(PROP_SLOT_MAP);
        return map ? map->environment : nullptr;
    }
    std::vector<uint32_t> Frame(const WholeMapCamera& camera) {
        const float up[3] = {0, 0, -1};
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        const float frustum[4] = {-48000, -36000, 48000, 36000};
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, frustum, 50000);
        m_time += camera.elapsed;
        MapUpdate(camera.elapsed, camera.eye, camera.target, up, nullptr);
        MapTestSettleTextures(m_names);
        TArray<HGrModel> models(16);
        MapCollectModels(m_time, &models, nullptr, nullptr, nullptr);
        std::vector<HGrModel> list(models.begin(), models.end());
        return DrawFrame(list, 0xFF000000);
    }

    std::vector<std::u16string> m_names;
    float m_time = 0;
};

TEST_F(EnvWholeMap, ThreeCamerasDrawTheSkyLayersSunAndClouds) {
    ASSERT_TRUE(OpenDevice());
    CreateMap();
    ASSERT_TRUE(MapEnv());
    ASSERT_EQ(MapEnv()->envArray.Count(), 2u);
    ASSERT_TRUE(MapEnv()->clouds.alphaMaps[0]) << "the cloud region's alpha texture";
    for (const WholeMapCamera& camera : kWholeMapCameras) {
        const std::vector<uint32_t> picture = Frame(camera);
        ExpectPicture(picture, std::string(kWholeMapGolden) + camera.name + ".png", camera.name);
        if (&camera == &kWholeMapCameras[2]) {
            EXPECT_EQ(MapEnv()->clouds.layerUsesAlpha[0], 1u) << "the layer is thinned by the alpha texture";
        }
    }
}

class EnvWholeMapFull : public EnvWholeMap {
protected:
    const char* Profile() const override { return "full"; }
    static std::string ConstantLine(const char* name) {
        const float* v = GrDeviceDeref(nullptr)->m_constants[GrMatConstGetId(name)].value;
        return GoldenLine("%s (%.4f, %.4f, %.4f, %.4f)", name, v[0], v[1], v[2], v[3]);
    }
};

// The draws of each frame by material flags and model colour (ids and residency words
// follow whatever earlier suites left in the process's tables), then the sky's constants
// as the frame left them on the device.
TEST_F(EnvWholeMapFull, ThreeCamerasSendTwoDomesAndTheSkyConstants) {
    ASSERT_TRUE(OpenDevice());
    CreateMap();
    ASSERT_TRUE(MapEnv());
    std::string text;
    for (const WholeMapCamera& camera : kWholeMapCameras) {
        dx9frame::s_stream.clear();
        dx9frame::s_tapping = true;
        Frame(camera);
        dx9frame::s_tapping = false;
        text += GoldenLine("-- %s", camera.name);
        size_t at = 0;
        const std::string& stream = dx9frame::s_stream;
        while (at < stream.size()) {
            size_t end = stream.find('\n', at);
            if (end == std::string::npos)
                end = stream.size();
            const std::string line = stream.substr(at, end - at);
            at = end + 1;
            const size_t flags = line.find("material-flags=");
            if (line.find("draw-geoset") == std::string::npos || flags == std::string::npos)
                continue;
            text += "draw " + line.substr(flags, line.find(' ', flags) - flags);
            const size_t color = line.find(" color=");
            if (color != std::string::npos)
                text += line.substr(color, line.find(' ', color + 1) - color);
            text += "\n";
        }
        text += ConstantLine("skyBlendWeights0") + ConstantLine("skyHazeScale") + ConstantLine("skyCloudScroll1");
    }
    EXPECT_TRUE(MapEnv()->sky.domeModels[1]) << "shaders draw two domes";
    GrExpectGolden("Tests/Engine/Map/Environment/Golden", "WholeMapFullFrames", text);
}

} // namespace

} // namespace EnvWholeMapTestLocal

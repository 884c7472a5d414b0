// The water drawn: a map with a Water chunk and an Environment chunk whose water asks
// for technique 3 loads on the stand-in's "minimal" profile (no pixel shaders) and
// ends with technique 2; three frames of MapUpdate, MapRenderReflection (a box
// standing in the water as the mirrored extra model) and MapCollectModels, drawn
// through the Direct3D 9 back end on the reference rasteriser, equal their golden
// PNGs in Golden/; so do the same frames with techniques 2 and up ruled out (1) and
// with every technique but 0 ruled out. QV_UPDATE_GOLDEN=1 (with QV_SOURCE_DIR)
// writes the goldens again on a developer's machine.
#include "Tests/Engine/Gr/Dx9/Dx9FrameFixture.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Water/WaterLocal.h"
#include "Tests/Engine/Map/MapTestFiles.h"
#include "Tests/Fixtures/EnvChunkWriter.h"
#include "Tests/Fixtures/ImgFileWriter.h"
#include "Tests/Fixtures/MapFileWriter.h"
#include "Tests/Fixtures/TerrainChunkWriter.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace WaterFrameTestLocal {

namespace {

constexpr const char* kWaterGolden = "Tests/Engine/Map/Water/Golden/";

// The pattern: white ripples whose alpha lets the reflection through between them.
uint32_t WaterRipples(unsigned x, unsigned y) {
    return ((x + 2 * y) % 8) < 2 ? 0xFFFFFFFF : 0x20FFFFFF;
}
// The noise layer: soft grey speckles.
uint32_t WaterSpeckles(unsigned x, unsigned y) {
    return ((x * 7 + y * 13) % 5) ? 0xFF808080 : 0xFFC0C0C0;
}

enum WaterRuleOut { WATER_KEEP_ALL, WATER_ABOVE_ONE, WATER_ALL_BUT_ZERO };

class WaterFrames : public dx9frame::Dx9FrameFixture {
protected:
    void SetUp() override {
        Dx9FrameFixture::SetUp();
        ExeIoInitialize();
        MapWaterResetStatics();
        MapSeamResetAnswers();
        m_pattern = MapTestFile("ripples.tga", TgaWrite16(WaterRipples));
        m_noise = MapTestFile("speckles.tga", TgaWrite16(WaterSpeckles));
    }
    void TearDown() override {
        MapDestroy();
        MapSeamResetAnswers();
        Dx9FrameFixture::TearDown();
    }
    // Water asking for technique 3 (fresnel 0.5, specular 0, a perturbation), the
    // pattern from the ripples file; the Water chunk high quality, 32 noise names.
    void CreateMap() {
        EnvChunkWriter env;
        EnvChunkWriter::Water& water = env.waters[0];
        water.level = 0;
        water.flags = 7; // mirror the extra models too
        const float values[9] = {0.5f, 20, 2, 1, 40, 2, 0.5f, 0, 0.5f};
        for (unsigned i = 0; i < 9; ++i)
            water.values[i] = values[i];
        water.color0 = 0xC0406080;
        water.color1 = 0x90A0C0E0;
        water.texture0 = 0;
        std::vector<std::u16string> noise(WATER_NOISE_LAYERS, m_noise);
        const std::string body = std::string("\x01\x00\x00\x00\x01", 5);
        // The ground lies 400 units below the water, as a lake's bed does; an empty
        // terrain would stand 100 units above it and hide it.
        const std::string bed = TerrainBloated::Flat(64, 64, 400).Body();
        const std::string file = MapFileWriter()
                                     .Header()
                                     .Params(6144)
                                     .Body(MAP_KIND_TERRAIN, bed)
                                     .Body(MAP_KIND_WATER, body)
                                     .Dependencies(MAP_KIND_WATER, noise)
                                     .Body(MAP_KIND_ENVIRONMENT, env.Bytes())
                                     .Dependencies(MAP_KIND_ENVIRONMENT, {m_pattern})
                                     .String();
        ASSERT_EQ(MapTestCreate("Water.map", file), 1);
    }
    static MapWater* Water() {
        MapContext* map = (MapContext*)PropContextGetSlot(PROP_SLOT_MAP);
        return map ? (MapWater*)map->water : nullptr;
    }
    // The box standing in the water: 60 units out of it, 20 under.
    HGrModel Box() {
        HGrMaterial material = GrBuildSolidMaterial(0xFFD05020, 0, 0);
        const float low[3] = {-30, -30, -60}, high[3] = {30, 30, 20};
        HGrGeoset geoset = GrBuildBoxGeoset(low, high);
        const void* geometry[1] = {geoset};
        HGrModel box = GrModelCreate(1, geometry, &material, nullptr, nullptr);
        HandleCloseSafe(material);
        HandleCloseSafe(geoset);
        EXPECT_TRUE(box);
        m_handles.push_back(box);
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(box, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        return box;
    }
    std::vector<uint32_t> Frame(unsigned frame, HGrModel box) {
        const float eye[3] = {60.0f * (float)frame, -320, -140}, target[3] = {0, 0, -10}, up[3] = {0, 0, -1};
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 20000, 4.0f / 3.0f, GR_PERSPECTIVE_HORIZONTAL);
        float direction[3];
        // The visibility grid culls by the view of the last frame drawn.
        MapUpdate(0.25f, eye, target, up, direction);
        MapTestSettleTextures({m_pattern, m_noise});
        const float time = 0.25f * (float)(frame + 1);
        MapRenderReflection(time, 1, &box);
        TArray<HGrModel> models(16);
        int clear = 0;
        uint32_t color = 0xFF000000;
        MapCollectModels(time, &models, nullptr, &clear, &color);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
        GrModelSetView(box);
        std::vector<HGrModel> list = {box};
        list.insert(list.end(), models.begin(), models.end());
        return DrawFrame(list, clear ? color : 0xFF000000);
    }
    void Run(WaterRuleOut ruleOut, uint32_t technique, const char* name) {
        ASSERT_TRUE(OpenDevice());
        CreateMap();
        MapWater* water = Water();
        ASSERT_TRUE(water);
        EXPECT_EQ(water->m_reflectQuality, 1u);
        for (uint32_t t = ruleOut == WATER_ABOVE_ONE ? 2 : 1; ruleOut != WATER_KEEP_ALL && t < WATER_TECHNIQUES; ++t)
            water->allowed[t] = 0;
        HGrModel box = Box();
        for (unsigned frame = 0; frame < 3; ++frame) {
            const std::vector<uint32_t> picture = Frame(frame, box);
            ASSERT_EQ(water->m_technique, technique) << "frame " << frame;
            const std::string file = std::string(name) + "Frame" + std::to_string(frame + 1);
            ExpectPicture(picture, std::string(kWaterGolden) + file + ".png", file.c_str());
        }
    }

    std::u16string m_pattern, m_noise;
};

TEST_F(WaterFrames, WithoutPixelShadersTechniqueThreeEndsAsTwo) {
    Run(WATER_KEEP_ALL, 2, "WaterTechnique2");
    EXPECT_EQ(Water()->allowed[3], 0u);
    EXPECT_EQ(Water()->allowed[4], 0u);
    EXPECT_EQ(Water()->reflectWidth, 128u) << "a 160 x 120 screen, high quality";
    EXPECT_EQ(Water()->reflectHeight, 64u);
}

TEST_F(WaterFrames, TechniqueOneReflectsUnderTheNoiseLayer) {
    Run(WATER_ABOVE_ONE, 1, "WaterTechnique1");
}

TEST_F(WaterFrames, TechniqueZeroDrawsThePatternAlone) {
    Run(WATER_ALL_BUT_ZERO, 0, "WaterTechnique0");
}

} // namespace

namespace {

// The same water on the "full" profile: its pixel programs (texbem moving the
// reflection by the du/dv map) are accepted, so the water keeps technique 3 instead
// of ruling it out and falling back to technique 2.
class WaterFramesWithPixelShaders : public WaterFrames {
protected:
    const char* Profile() const override { return "full"; }
};

TEST_F(WaterFramesWithPixelShaders, TechniqueThreeIsKeptWhenItsPixelProgramIsAccepted) {
    ASSERT_TRUE(OpenDevice());
    CreateMap();
    MapWater* water = Water();
    ASSERT_TRUE(water);
    HGrModel box = Box();
    for (unsigned frame = 0; frame < 2; ++frame) {
        const std::vector<uint32_t> picture = Frame(frame, box);
        EXPECT_EQ(picture.size(), (size_t)dx9frame::kWidth * dx9frame::kHeight);
        ASSERT_EQ(water->m_technique, 3u) << "frame " << frame;
    }
    EXPECT_EQ(water->allowed[3], 1u);
}

} // namespace

} // namespace WaterFrameTestLocal

// A fireworks show over a whole map: a map file with an Environment chunk and a Sound
// chunk loads through MapCreate, MapStartFireworks runs a show with seeded generators for
// 120 frames of 1/30 s, drawn by the map's own frame through the Direct3D 9 back end on the
// stand-in's rasteriser, and MapStopFireworks ends it. Frames 1, 30 and 90 equal their
// golden PNGs, the show's light (colour and direction) frame by frame equals
// Golden/FireworksLight.txt, and the night settings give back the day's byte for byte.
// QV_UPDATE_GOLDEN=1 (with QV_SOURCE_DIR) writes the goldens again on a developer's machine.
#include "Tests/Engine/Gr/Dx9/Dx9FrameFixture.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Random.h"
#include "Engine/Gr/GrLightLocal.h"
#include "Engine/Map/Environment/EnvFireworksLocal.h"
#include "Engine/Map/MapLocal.h"
#include "Tests/Engine/Map/MapTestFiles.h"
#include "Tests/Fixtures/EnvChunkWriter.h"
#include "Tests/Fixtures/MapFileWriter.h"
#include "Tests/Fixtures/SoundChunkWriter.h"
#include "Tests/Support/GoldenFile.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace EnvFireworksFrameTestLocal {

constexpr const char* kGolden = "Tests/Engine/Map/Environment/Golden/";

// Particle textures, 16 x 16: a round glow whose alpha falls from the centre, white at its
// heart and tinted at its rim; the trail's a grey puff.
uint32_t Glow(unsigned x, unsigned y, uint32_t rim) {
    const float dx = (float)x - 7.5f, dy = (float)y - 7.5f;
    const float a = std::fmax(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy) / 8.0f);
    const uint32_t alpha = (uint32_t)(255.0f * a * a);
    return alpha << 24 | (a > 0.6f ? 0xFFFFFF : rim);
}

HGrTexture Texture(uint32_t rim) {
    const ImgDims dims = {16, 16};
    void** bits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
    uint32_t* texels = (uint32_t*)bits[0];
    for (unsigned y = 0; y < 16; ++y)
        for (unsigned x = 0; x < 16; ++x)
            texels[y * 16 + x] = Glow(x, y, rim);
    HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_ARGB8888, dims, 1, 0);
    GrImageFree(bits);
    return texture;
}

class EnvFireworksFrames : public dx9frame::Dx9FrameFixture {
protected:
    void SetUp() override {
        Dx9FrameFixture::SetUp();
        ExeIoInitialize();
        MapSeamResetAnswers();
    }
    void TearDown() override {
        MapDestroy();
        MapSeamResetAnswers();
        EXPECT_EQ(EnvNameTableCount(), 0u);
        EXPECT_EQ(EnvFireworksLiveEvents(), 0u);
        Dx9FrameFixture::TearDown();
    }
    static Environment* MapEnv() {
        MapContext* map = (MapContext*)PropContextGetSlot(PROP_SLOT_MAP);
        return map ? map->environment : nullptr;
    }
    std::vector<uint32_t> Draw() {
        TArray<HGrModel> models(16);
        MapCollectModels(m_time, &models, nullptr, nullptr, nullptr);
        std::vector<HGrModel> list(models.begin(), models.end());
        return DrawFrame(list, 0xFF000000);
    }
    float m_time = 0;
};

TEST_F(EnvFireworksFrames, AShowOverTheMapDrawsItsBurstsAndDrivesItsLight) {
    ASSERT_TRUE(OpenDevice());
    // The whole-map scene's sounds beside the environment.
    const std::string file = MapFileWriter()
                                 .Header()
                                 .Params(6144)
                                 .Body(MAP_KIND_ENVIRONMENT, EnvChunkWriter().Bytes())
                                 .Body(MAP_KIND_SOUND, SoundChunkWriter::Scene().Bytes())
                                 .Dependencies(MAP_KIND_SOUND, SoundChunkWriter::SceneNames())
                                 .String();
    ASSERT_EQ(MapTestCreate("Fireworks.map", file), 1);
    ASSERT_TRUE(MapEnv());
    std::vector<uint8_t> day(sizeof(EnvParams));
    memcpy(day.data(), &MapEnv()->global.params, sizeof(EnvParams));

    HGrTexture textures[4] = {Texture(0xFFD040), Texture(0x40C0FF), Texture(0x808080), Texture(0xFF00FF)};
    for (HGrTexture t : textures)
        m_handles.push_back(t);
    RandomSetSeeds(0x2024, 0x1215);
    RandomCrtSetSeed(1);
    MapStartFireworks(textures[0], textures[1], textures[2], textures[3], nullptr, u"Show.wav", 0);
    ASSERT_TRUE(MapEnv()->fireworks);

    // Standing at the map's middle, looking south and up at 30 degrees, where the launch
    // points lie.
    const float eye[3] = {0, 0, -200}, target[3] = {0, -8660, -5200}, up[3] = {0, 0, -1};
    const float frustum[4] = {-48000, -36000, 48000, 36000};
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, frustum, 50000);
    const struct {
        unsigned frame;
        const char* name;
    } pictures[] = {{1, "FireworksFrame1"}, {30, "FireworksFrame30"}, {90, "FireworksFrame90"}};
    std::string light;
    for (unsigned frame = 1; frame <= 120; ++frame) {
        m_time += 1.0f / 30;
        MapUpdate(1.0f / 30, eye, target, up, nullptr);
        const EnvFireworks* show = MapEnv()->fireworks;
        const GrLightRecord& r = IGrLightDeref(show->light)->m_record;
        light += GoldenLine("%3u colour (%.4f, %.4f, %.4f) direction (%.4f, %.4f, %.4f) events %u particles %u %u %u",
                            frame, r.color[2], r.color[1], r.color[0], r.position[0], r.position[1], r.position[2],
                            EnvFireworksLiveEvents(), show->particles[0].Count(), show->particles[1].Count(),
                            show->particles[2].Count());
        for (const auto& p : pictures)
            if (p.frame == frame)
                ExpectPicture(Draw(), std::string(kGolden) + p.name + ".png", p.name);
    }
    ExpectSourceFile(std::string(kGolden) + "FireworksLight.txt", light);

    MapStopFireworks();
    EXPECT_FALSE(MapEnv()->fireworks);
    EXPECT_EQ(EnvFireworksLiveEvents(), 0u);
    EXPECT_EQ(0, memcmp(day.data(), &MapEnv()->global.params, sizeof(EnvParams))) << "the day's settings, byte for byte";
}

} // namespace EnvFireworksFrameTestLocal

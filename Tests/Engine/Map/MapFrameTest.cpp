// The map's frames: a map loaded from the archive runs three updates with the scene
// collection and the reflection pass between them, and the recorded graphics commands,
// sound calls and the calls to the map's later parts equal a golden text (written with
// QV_UPDATE_GOLDEN=1, then read by a person once); the render into a texture leaves
// the map as it was; the tile-map display's texels.
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Environment/EnvLocal.h"
#include "Engine/Map/Terrain/TerrainLocal.h"
#include "Engine/Map/Water/WaterLocal.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Sound.h"
#include "Tests/Engine/Gr/GrTestFixture.h"
#include "Tests/Fixtures/ArchiveBuilder.h"
#include "Tests/Fixtures/MapFileWriter.h"
#include "Tests/Fixtures/TerrainChunkWriter.h"
#include "Tests/Support/GoldenFile.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace MapFrameTestLocal {

namespace {


std::string SeamText() {
    std::string text;
    for (unsigned i = 0; i < MapSeamCallCount(); ++i)
        text += GoldenLine("map  %s", MapSeamCall(i));
    MapSeamClearCalls();
    for (unsigned i = 0; i < EnvSeamCallCount(); ++i)
        text += GoldenLine("env  %s", EnvSeamCall(i));
    EnvSeamClearCalls();
    return text;
}

std::string SoundText() {
    std::string text;
    for (unsigned i = 0; i < SndObserverCount(); ++i) {
        const SndObservedCall* c = SndObserverGet(i);
        switch (c->kind) {
        case SND_OBSERVED_SET_LISTENER:
            text += GoldenLine("snd  SndSetListener((%g, %g, %g), (%g, %g, %g))", c->position[0], c->position[1],
                         c->position[2], c->facing[0], c->facing[1], c->facing[2]);
            break;
        case SND_OBSERVED_UPDATE:
            text += GoldenLine("snd  SndUpdate");
            break;
        case SND_OBSERVED_STOP_ALL:
            text += GoldenLine("snd  SndStopAll(%u)", c->fadeMs);
            break;
        default:
            text += GoldenLine("snd  kind %u", c->kind);
            break;
        }
    }
    SndObserverClear();
    return text;
}

std::string Vec(const float v[3]) {
    char text[96];
    snprintf(text, sizeof(text), "(%g, %g, %g)", v[0], v[1], v[2]);
    return text;
}

constexpr uint32_t kMapId = 0x5151;

class MapFrameTest : public GrViewTestBase {
protected:
    void SetUp() override {
        GrViewTestBase::SetUp();
        ExeIoInitialize();
        MapSeamClearCalls();
        MapSeamResetAnswers();
    }
    void TearDown() override {
        MapDestroy();
        SndObserverStop();
        MapSeamClearCalls();
        MapSeamResetAnswers();
        if (m_archive) {
            HandleClose(m_archive);
            while (ExeFileIsPathOpen(m_path.c_str()))
                ExeSleep(1);
        }
        GrViewTestBase::TearDown();
    }
    // A client map in stream 1 of an archive made the default one.
    void UseMap(const std::string& bloated) {
        CArchiveBuilder builder;
        builder.Add({kMapId}, {{1, ArchiveBytes(bloated.begin(), bloated.end())}});
        const ArchiveBytes image = builder.Build();
        const std::string posix = TestTempDir() + "/Qv.dat";
        ASSERT_TRUE(TestWriteFile(posix, std::string(image.begin(), image.end())));
        char16_t wide[MAX_PATH];
        ASSERT_TRUE(OsPathFromPosix(posix.c_str(), wide, MAX_PATH));
        m_path = wide;
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(m_archive) << error;
        ArchiveSetDefault(m_archive);
    }
    static MapContext* Current() { return (MapContext*)PropContextGetSlot(PROP_SLOT_MAP); }

    HArchive m_archive = nullptr;
    std::u16string m_path;
};

TEST_F(MapFrameTest, ThreeFramesGiveTheGoldenCommandsAndCalls) {
    // A 1024 x 768 screen with render-target textures: the water reflects (technique 2,
    // a 512 x 256 target at the default quality).
    GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
    const uint32_t id = GrDeviceDeref(nullptr)->m_id;
    GrDeviceSetMetricById(id, GR_MODE_WINDOWED, GR_METRIC_CAPS, 0x80000, 0);
    GrDeviceSetMetricById(id, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 1024, 0);
    GrDeviceSetMetricById(id, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 768, 0);
    GrDeviceSetMetricById(id, GR_MODE_WINDOWED, GR_METRIC_VIDEO_MEMORY, 0x10000000, 0);
    // A lake bed 400 units below the water: the visibility grid sees water in view.
    UseMap(MapFileWriter().Header().Params().Body(MAP_KIND_TERRAIN, TerrainBloated::Flat(64, 64, 400).Body()).String());
    char16_t name[4];
    FileIdToPath(name, kMapId);
    ASSERT_EQ(MapCreate(name, nullptr, nullptr), 1);
    Sent();
    SndObserverStart();
    SndObserverWatchControls(true);
    MapSeamClearCalls();
    EnvSeamClearCalls();
    // The default environment's haze and water.
    MapWaterResetStatics();

    struct Camera {
        float eye[3], target[3];
    } cameras[] = {
        {{0, -1000, -500}, {0, 0, 0}},    // 1,118 units away: the listener leads 360 from the target
        {{0, -200, -100}, {0, 0, 0}},     // 224 units: the listener at the eye
        {{0, -200, -100}, {0, 0, 0}},     // the same camera: the overlays are not rebuilt
    };
    const float up[3] = {0, 0, -1};
    std::string text;
    TArray<HGrModel> models(64);
    for (unsigned frame = 0; frame < 3; ++frame) {
        const Camera& c = cameras[frame];
        text += GoldenLine("-- frame %u: eye %s target %s", frame + 1, Vec(c.eye).c_str(), Vec(c.target).c_str());
        float direction[3];
        MapUpdate(0.25f, c.eye, c.target, up, direction);
        text += GoldenLine("view direction %s", Vec(direction).c_str());
        text += SeamText() + SoundText();
        text += GoldenLine("-- collect");
        int clear = -1;
        uint32_t color = 0;
        ArraySetCount(&models, 0);
        MapCollectModels(0.25f * (float)(frame + 1), &models, nullptr, &clear, &color);
        text += GoldenLine("clear %d colour %08x", clear, color);
        text += SeamText();
        text += GoldenLine("-- reflection");
        MapRenderReflection(0.25f * (float)(frame + 1), 0, nullptr);
        text += SeamText();
        GrDeviceFlush(nullptr);
        text += GoldenLine("-- device") + Sent();
    }
    EXPECT_EQ(Current()->frameCount, 3u);
    EXPECT_EQ(Current()->renderModels.Count(), 0u);
    MapDestroy();
    text += GoldenLine("-- destroy") + SeamText() + SoundText();
    ExpectSourceFile("Tests/Engine/Map/Golden/ThreeFrames.txt", text);
}

TEST_F(MapFrameTest, RenderToTextureLeavesTheMapAsItWas) {
    ASSERT_EQ(MapCreate(u"(null)", nullptr, nullptr), 1);
    const float eye[3] = {10, -300, -200}, target[3] = {10, 0, 0}, up[3] = {0, 0, -1};
    SndObserverStart();
    SndObserverWatchControls(true);
    MapUpdate(0.1f, eye, target, up, nullptr);
    const float* listener = nullptr;
    for (unsigned i = 0; i < SndObserverCount(); ++i)
        if (SndObserverGet(i)->kind == SND_OBSERVED_SET_LISTENER)
            listener = SndObserverGet(i)->position;
    ASSERT_NE(listener, nullptr);
    const std::vector<float> ownListener(listener, listener + 3);
    SndObserverClear();
    MapContext* map = Current();
    const uint32_t viewFlags = map->viewFlags;
    ModelTestState before;
    ModelGetTestState(&before);
    MapSeamClearCalls();
    const float otherEye[3] = {0, 0, -7000}, otherTarget[3] = {0, 1, 0};
    MapRenderToTexture(otherEye, otherTarget, up, nullptr);
    EXPECT_EQ(0, memcmp(map->eye, eye, sizeof(eye)));
    EXPECT_EQ(0, memcmp(map->target, target, sizeof(target)));
    EXPECT_EQ(0, memcmp(map->up, up, sizeof(up)));
    EXPECT_EQ(map->viewFlags, viewFlags);
    EXPECT_EQ(map->renderModels.Count(), 0u);
    ModelTestState after;
    ModelGetTestState(&after);
    EXPECT_EQ(after.staticMaterials, before.staticMaterials);
    EXPECT_EQ(after.forceTextures, before.forceTextures);
    // The overlays are left out of the texture, and the map's own camera comes back
    // with every visibility cell marked again.
    std::vector<std::string> calls;
    for (unsigned i = 0; i < MapSeamCallCount(); ++i)
        calls.push_back(MapSeamCall(i));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "MapOverlayRender"), 0);
    const uint32_t* end = nullptr;
    const uint32_t* words = MapVisGetLevel(0, 0, &end);
    EXPECT_TRUE(std::all_of(words, end, [&](const uint32_t& w) { return w == ((&w - words) % 13 == 12 ? 0xFFFFu : ~0u); }))
        << "every cell visible again";
    listener = nullptr;
    for (unsigned i = 0; i < SndObserverCount(); ++i)
        if (SndObserverGet(i)->kind == SND_OBSERVED_SET_LISTENER)
            listener = SndObserverGet(i)->position;
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(std::vector<float>(listener, listener + 3), ownListener) << "the last update is the map's own camera";
}

TEST_F(MapFrameTest, ModelsTheCallerGatheredFirstAreCulledAgainstTheCamerasViewToo) {
    // The game view gathers the agents' models into the list before the map's; without a
    // view a model cannot be culled, and the render refuses it.
    ASSERT_EQ(MapCreate(u"(null)", nullptr, nullptr), 1);
    const float eye[3] = {10, -300, -200}, target[3] = {10, 0, 0}, up[3] = {0, 0, -1};
    MapUpdate(0.1f, eye, target, up, nullptr);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    const float rect[4] = {0, 0, 10, 10};
    HGrMaterial material = GrBuildSolidMaterialDefault(0xFF808080u);
    HGrModel gathered = GrBuildRectModel(rect, 0, 1, material);
    ASSERT_TRUE(gathered);
    ASSERT_EQ(IGrModelDeref(gathered)->m_frustum, nullptr);
    TArray<HGrModel> models(8);
    ArrayAdd(&models, gathered);
    int clear = 0;
    uint32_t colour = 0;
    MapCollectModels(0.1f, &models, nullptr, &clear, &colour);
    const GrViewSnapshot* view = IGrModelDeref(gathered)->m_frustum;
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(0, memcmp(&view->m_view, &GrViewGetCurrent()->m_view, sizeof(GrMatrix))) << "the camera's, not the sky's";
    HandleClose(gathered);
    HandleClose(material);
}

TEST(MapTileMap, TexelsOfAThreeByFiveTileMap) {
    // Width 3 and height 5 make an 8 x 8 texture: each texel is 3/8 of a tile across
    // and 5/8 down; values by hand from the overlaps.
    const uint8_t tiles[15] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const uint32_t dims[2] = {3, 5}, tex[2] = {8, 8};
    uint16_t texels[64];
    MapTileMapTexels(dims, tiles, tex, texels);
    struct Case {
        unsigned x, y;
        uint16_t texel;
    } cases[] = {
        {0, 0, 0x7800}, // all inside tile (0, 0)
        {1, 0, 0x7800},
        {2, 0, 0x5000}, // 2/3 of it in tile (0, 0): 10 << 11
        {0, 1, 0x4800}, // 3/5 of it in row 0: 9 << 11
        {3, 0, 0},
        {7, 7, 0x7800}, // inside tile (2, 4)
        {5, 6, 0x3000}, // x [15, 18): 2/3 in tile 2; y [30, 35): 3/5 in row 4 -> 2/5 of 15 -> 6 << 11
    };
    for (const Case& c : cases)
        EXPECT_EQ(texels[c.y * 8 + c.x], c.texel) << c.x << ", " << c.y;

    const uint8_t square[16] = {0, 7, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255};
    const uint32_t four[2] = {4, 4};
    MapTileMapTexels(four, square, four, texels);
    EXPECT_EQ(texels[0], 0u);
    EXPECT_EQ(texels[1], 0x7800u);
    EXPECT_EQ(texels[3], 0x7800u);
    EXPECT_EQ(texels[15], 0x7800u);
}

TEST_F(MapFrameTest, TheTileMapDisplayTogglesThroughTheTerrain) {
    ASSERT_EQ(MapCreate(u"(null)", nullptr, nullptr), 1);
    // The empty map's rectangle gives the path object's tile map 64 x 64 tiles.
    const TrnTex& tex = ((TrnTerrain*)Current()->terrain)->tex;
    MapToggleTileMapDisplay();
    EXPECT_EQ(Current()->tileMapShown, 1u);
    EXPECT_EQ(tex.m_displayMode, 1u);
    ASSERT_NE(tex.m_overlayTexture, nullptr);
    const CIGrTexture2dData* overlay = GrTextureDataOf(tex.m_overlayTexture);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->m_format, (uint32_t)GR_FORMAT_RGB565);
    MapToggleTileMapDisplay();
    EXPECT_EQ(Current()->tileMapShown, 0u);
    EXPECT_EQ(tex.m_displayMode, 0u);
}

// The facade's terrain questions and the light it hands on each frame reach the terrain.
TEST_F(MapFrameTest, TheTerrainAnswersTheFacadeAndTakesTheEnvironmentsLight) {
    ASSERT_EQ(MapCreate(u"(null)", nullptr, nullptr), 1);
    TrnTerrain* terrain = (TrnTerrain*)Current()->terrain;
    ASSERT_NE(terrain, nullptr);

    // Tile colours are the terrain's 16-bit words.
    const uint16_t words[3] = {0x1234, 0xF800, 0x07E0};
    ArrayAssign(&terrain->tex.tileColors, words, 3);
    uint32_t count = 0;
    const uint16_t* colors = MapGetTerrainTileColors(&count);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(std::vector<uint16_t>(colors, colors + 3), std::vector<uint16_t>(words, words + 3));

    // The light texture of the chunk under a sample: none without a record, then a new
    // reference to the chunk's.
    const uint32_t sample[2] = {40, 3}, coord[2] = {1, 0};
    EXPECT_EQ(MapGetTerrainLightTexture(sample), nullptr);
    TrnChunk* chunk = TrnChunkGet(&terrain->chunkMgr, coord);
    if (!chunk) {
        chunk = TrnChunkAcquire(&terrain->chunkMgr, coord);
        TrnChunkSetCoord(chunk, coord, terrain->rect);
    }
    HGrTexture light = GrBuildSolidTexture(0x40000000);
    TrnChunkSetLightTexture(chunk, light);
    HGrTexture got = MapGetTerrainLightTexture(sample);
    EXPECT_EQ(HandleGetObject(got, 0x67727478), HandleGetObject(light, 0x67727478));
    HandleCloseSafe(got);
    TrnChunkSetLightTexture(chunk, nullptr);
    HandleClose(light);

    // Each frame's light: the environment's ambient and sun colours (bytes B, G, R) and
    // intensities become the device's two light constants.
    const float eye[3] = {0, -1000, -500}, target[3] = {0, 0, 0}, up[3] = {0, 0, -1};
    float direction[3];
    MapUpdate(0.25f, eye, target, up, direction);
    uint32_t words5[5];
    EnvGetAppliedLight(Current()->environment, words5);
    float sunDirection[3];
    EnvGetLightDirection(Current()->environment, sunDirection);
    uint8_t ambient[4], sun[4];
    float ambientScale, sunScale;
    memcpy(ambient, &words5[0], 4);
    memcpy(&ambientScale, &words5[1], 4);
    memcpy(sun, &words5[2], 4);
    memcpy(&sunScale, &words5[3], 4);
    ASSERT_GT(sunScale * sunDirection[2], 0.0f) << "the sun adds to the ambient light";
    const CIGrDevice* device = GrDeviceDeref(nullptr);
    ASSERT_NE(device, nullptr);
    const float* a = device->m_constants[GrMatConstGetId("lightAmbient")].value;
    const float* sum = device->m_constants[GrMatConstGetId("lightDiffusePlusAmbient")].value;
    for (unsigned c = 0; c < 3; ++c) { // red first: byte 2 of the colour words
        const float wantAmbient = ambientScale * ambient[2 - c] / 255.0f;
        EXPECT_FLOAT_EQ(a[c], wantAmbient) << c;
        EXPECT_FLOAT_EQ(sum[c], std::fmin(1.0f, wantAmbient + sunDirection[2] * sunScale * sun[2 - c] / 255.0f)) << c;
    }
    EXPECT_NE(ambient[0], ambient[2]) << "red and blue differ, so their order shows";
}

} // namespace

} // namespace MapFrameTestLocal

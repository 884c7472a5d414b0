// The environment inside a map: a map file with an Environment chunk (the global
// environment, a circle overriding the haze, a polygon overriding water and light,
// and a disabled tag) loads through MapCreate, and three frames give the device
// commands, post-processing settings and member calls of a golden text (read once by
// a person; QV_UPDATE_GOLDEN=1 rewrites it) and the water heights computed by hand.
// The facade's environment requests reach it.
#include "Tests/Engine/Map/Environment/EnvTestFixture.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrLightLocal.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Water/WaterLocal.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Tests/Engine/Map/MapTestFiles.h"
#include "Tests/Fixtures/MapFileWriter.h"
#include "Tests/Support/GoldenFile.h"
#include "Tests/Support/TestSupport.h"

#include <cstdarg>
#include <cmath>
#include <cstdlib>

namespace EnvMapTestLocal {

namespace {

using Writer = EnvChunkWriter;

class EnvMapTest : public EnvTest {
protected:
    void SetUp() override {
        EnvTest::SetUp();
        ExeIoInitialize();
        MapWaterResetStatics();
    }
    void TearDown() override {
        MapDestroy();
        EnvTest::TearDown();
    }
    void CreateMap(const Writer& env, const std::vector<std::u16string>& names) {
        const std::string file = MapFileWriter()
                                     .Header()
                                     .Params(6144)
                                     .Body(MAP_KIND_ENVIRONMENT, env.Bytes())
                                     .Dependencies(MAP_KIND_ENVIRONMENT, names)
                                     .String();
        ASSERT_EQ(MapTestCreate("EnvMap.map", file), 1);
    }
    static Environment* MapEnv() {
        MapContext* map = (MapContext*)PropContextGetSlot(PROP_SLOT_MAP);
        return map ? map->environment : nullptr;
    }
};

std::string EnvCalls() {
    std::string text;
    for (unsigned i = 0; i < EnvSeamCallCount(); ++i)
        text += GoldenLine("env  %s", EnvSeamCall(i));
    return text;
}

std::string PostProcText() {
    PostProcBaseSettings s;
    PostProcGetBaseSettings(&s);
    return GoldenLine("postproc bloom %.4f add-smooth %u tint %.4f saturation %.4f colour (%.4f, %.4f, %.4f)",
                         s.bloom, s.addSmooth, s.tint, s.saturation, s.color[0], s.color[1], s.color[2]);
}

// Global: the default tables' entry 0 with a named global water pattern. Region 0: a
// circle at (2000, 0), radii 200 and 600, haze entry 1, tagged 100. Region 1: a
// square of (-1000, -400) to (-200, 400) fading over 100 units, water and light entry
// 1, tagged 200. Region 2: a larger circle at (2000, 0) with haze entry 2, its tag 300
// disabled.
Writer Scene() {
    Writer w;
    w.posts[0] = {26, 128, 64, {200, 180, 160}};
    w.hazes.push_back({{0, 64, 255}, 1000, 4000, -200, -600});
    w.hazes.push_back({{255, 0, 0}, 10, 20, 0, 0});
    w.lights.push_back({{10, 20, 30}, 64, {40, 50, 60}, 128});
    w.waters[0].texture0 = 0;
    Writer::Water lake;
    lake.type = 2;
    lake.flags = 3;
    lake.level = -50;
    for (unsigned i = 0; i < 9; ++i)
        lake.values[i] = 2.0f + (float)i;
    lake.color0 = 0x11223344;
    lake.color1 = 0x55667788;
    lake.texture0 = 1;
    w.waters.push_back(lake);
    Writer::Local circle;
    circle.x = 2000;
    circle.inner = 200;
    circle.outer = 600;
    circle.row.index[2] = 1;
    Writer::Local square;
    square.inner = 100;
    square.row.index[3] = 1;
    square.row.index[6] = 1;
    Writer::Local hidden;
    hidden.x = 2000;
    hidden.inner = 1000;
    hidden.outer = 1100;
    hidden.row.index[2] = 2;
    w.locals = {circle, square, hidden};
    w.tags = {{100, 0, 0}, {200, 1, 0}, {300, 2, 1}};
    w.polygons = {{1, {-1000, -400, -200, -400, -200, 400, -1000, 400}}};
    return w;
}

TEST_F(EnvMapTest, ThreeFramesGiveTheGoldenCommandsAndWaterRecords) {
    CreateMap(Scene(), {u"GlobalWater.dds", u"Lake.dds"});
    ASSERT_TRUE(MapEnv());
    EXPECT_EQ(MapEnv()->envArray.Count(), 3u);
    std::string text = GoldenLine("-- load") + EnvCalls() + Flushed();
    EnvSeamClearCalls();
    struct Frame {
        float target[3];
        const char* what;
    } frames[] = {
        {{2300, 0, 0}, "inside the circle: weight (360000 - 90000) / (360000 - 40000) = 0.84375"},
        {{-600, 0, 0}, "inside the square, 400 from its edges: full weight"},
        {{-600, 0, 0}, "the same place: nothing is re-sent"},
    };
    const float up[3] = {0, 0, -1};
    for (const Frame& f : frames) {
        const float eye[3] = {f.target[0], f.target[1] - 1000, -500};
        text += GoldenLine("-- frame at (%g, %g): %s", f.target[0], f.target[1], f.what);
        MapUpdate(0.25f, eye, f.target, up, nullptr);
        text += EnvCalls() + Flushed() + PostProcText();
        uint32_t light[5];
        MapGetEnvLight(0, light);
        text += GoldenLine("light %08x %08x %08x %08x %08x, fog %g, sway %g", light[0], light[1], light[2], light[3],
                              light[4], EnvGetFogDistance(MapEnv()), EnvGetWindSway(MapEnv()));
        EnvSeamClearCalls();
    }
    ExpectSourceFile("Tests/Engine/Map/Environment/Golden/EnvThreeFrames.txt", text);

    // The water's height of the three frames: the global water (level 0, wave height
    // 1), then the square's (level -50, wave height 2), over waves of 0.25 s steps.
    struct Water {
        float level, waveHeight;
    } waters[] = {{0, 1}, {-50, 2}, {-50, 2}};
    const float frequency[3] = {0.28611958f, 0.93360853f, 2.3271058f}, weight[3] = {0.75f, 0.5f, 0.25f};
    float phase[3] = {};
    MapWaterResetStatics();
    for (unsigned i = 0; i < 3; ++i) {
        const float eye[3] = {frames[i].target[0], frames[i].target[1] - 1000, -500};
        MapUpdate(0.25f, eye, frames[i].target, up, nullptr);
        float sum = 0;
        for (unsigned k = 0; k < 3; ++k) {
            phase[k] += 0.25f * frequency[k];
            sum += weight[k] * std::sin(phase[k]);
        }
        EXPECT_FLOAT_EQ(MapGetWaterLevel(), sum * 2 * waters[i].waveHeight - waters[i].level) << "frame " << i + 1;
    }
}

TEST_F(EnvMapTest, AMapWithoutTheChunkHasTheDefaultEnvironment) {
    ASSERT_EQ(MapCreate(u"(null)", nullptr, nullptr), 1);
    ASSERT_TRUE(MapEnv());
    EXPECT_EQ(0, memcmp(&MapEnv()->global.params, &g_envDefaultParams, sizeof(EnvParams)));
    EXPECT_EQ(MapGetWaterType(), 1u);
}

TEST_F(EnvMapTest, ACorruptChunkFailsTheMapWithNothingLeft) {
    Writer bad = Scene();
    bad.waters[1].type = 9;
    s_log.clear();
    CreateMap(bad, {u"GlobalWater.dds", u"Lake.dds"});
    EXPECT_TRUE(Logged("corrupt chunk 'Environment Bloated Data'"));
    EXPECT_TRUE(Logged("Creating default map"));
    ASSERT_TRUE(MapEnv()) << "the default map's environment";
    EXPECT_EQ(MapEnv()->envArray.Count(), 0u);
}

TEST_F(EnvMapTest, TheFacadeRequestsReachTheEnvironment) {
    CreateMap(Scene(), {u"GlobalWater.dds", u"Lake.dds"});
    s_log.clear();
    MapEnvFade(100, 999, 1.0f);
    EXPECT_TRUE(Logged("EnvFade() could not find tagged environment 999"));
    MapEnvFade(100, 200, 1.0f);
    EXPECT_EQ(MapEnv()->envArray[0]->params.waterType, 2u);
    const HGrTexture none[4] = {};
    MapStartFireworks(none[0], none[1], none[2], none[3], nullptr, u"Show.wav", 1);
    EXPECT_TRUE(MapEnv()->fireworks);
    MapStopFireworks();
    EXPECT_FALSE(MapEnv()->fireworks);
    MapSelectLightZone(2);
    EXPECT_EQ(GrLightZoneGetCurrentPtr(), IGrLightZoneDeref(MapEnv()->light.sunZone));
    EXPECT_EQ(MapGetWaterType(), 1u);
}

} // namespace

} // namespace EnvMapTestLocal

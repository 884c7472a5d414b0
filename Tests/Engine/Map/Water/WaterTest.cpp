// The water: the Water chunk's rules, the technique chosen by capability word and
// validation (and never retried once refused), the reflection target's size, the
// disc and the procedural textures against the formulas evaluated here, and the
// frame rules (visibility, reflection request, noise cycling, drops on new names).
// Devices are the recording entry with chosen metrics; validation answers are
// scripted in the order the techniques are tried.
#include "Engine/Map/Water/WaterLocal.h"

#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Tests/Engine/Gr/GrTestFixture.h"

#include <cmath>
#include <deque>
#include <string>
#include <vector>

namespace WaterTestLocal {

namespace {

// These four words separate the techniques the tests can reach. Without render targets the water
// falls to technique 0, targets alone allow 1 and 2, and the shader bits add 3 and 4.
constexpr uint32_t kCapsNone = 0;
constexpr uint32_t kCapsTargets = 0x80000;
constexpr uint32_t kCapsShaders = 0x80000 | 0x8000 | 0x800000; // no material programs
constexpr uint32_t kCapsFull = kCapsShaders | 0x200;
// 256 MiB, four times the 64 MiB limit below which a high-quality reflection falls back to low, so
// memory plays no part unless a case lowers it.
constexpr uint32_t kBigMemory = 0x10000000;

// An empty queue means accept, so a test scripts just its leading answers and later tries succeed.
std::deque<bool> s_waterAnswers; // validation answers still to give, in order of tries

// Sets the result the next validation will return, so it must run one step ahead of the command. A
// script {false} is used up by the priming call, which stores the refusal; the first validation
// then fails, and the hook run by that command stores an acceptance for the second.
void WaterNextAnswer() {
    const bool accept = s_waterAnswers.empty() || s_waterAnswers.front();
    if (!s_waterAnswers.empty())
        s_waterAnswers.pop_front();
    GrRecordingSetResult(DDI_CMD_VALIDATE_SHADER, accept ? DDI_OK : DDI_FAILED);
}

// Settings from the environment's defaults with the four values that pick a technique.
MapWaterParams WaterParams(float fresnel, float specular, float perturb, float noiseScale = 1.0f) {
    // Starts from zero so that fields not set below are defined. The loop copies the environment's
    // values first; the four chosen ones must be written after it or the defaults would replace
    // them.
    MapWaterParams p = {};
    p.level = g_envDefaultParams.waterLevel;
    p.radius = 33941.0f;
    for (unsigned i = 0; i < ENV_WATER_VALUES; ++i)
        p.values[i] = g_envDefaultParams.waterValue[i];
    p.values[WATER_FRESNEL] = fresnel;
    p.values[WATER_SPECULAR] = specular;
    p.values[WATER_PERTURB_STRENGTH] = perturb;
    p.values[WATER_NOISE_SCALE] = noiseScale;
    p.windX = 1.0f;
    // Both colours are alpha, red, green, blue from the top byte down. Alphas 0xC0 and 0x60 are
    // neither 0 nor 255, so water with these settings is visible and asks for a reflection.
    p.absorptionColor = 0xC080B0D0;
    p.patternColor = 0x60808080;
    return p;
}

// Each step down from 4 zeroes one more setting: without specular 4 becomes 3, without fresnel 3
// becomes 2, and without perturbation 2 becomes 1. Values outside 2 to 4 give the settings of
// technique 1.
MapWaterParams WaterParamsFor(uint32_t desired) {
    switch (desired) {
        case 4:
            return WaterParams(0.5f, 1.0f, 1.0f);
        case 3:
            return WaterParams(0.5f, 0.0f, 1.0f);
        case 2:
            return WaterParams(0.0f, 0.0f, 1.0f);
        default:
            return WaterParams(0.0f, 0.0f, 0.0f);
    }
}

// Fixture with one water at a time. Tests store it in m_water, so TearDown frees it even when an
// ASSERT leaves the test early.
class WaterTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        GrTransformStartup();
        // Some water state lives outside MapWater: MapWaterNoiseLayer, for instance, takes no
        // water. Without this reset a test would start from the layer an earlier one reached.
        MapWaterResetStatics();
        s_waterAnswers.clear();
        // Primes an acceptance before the hook exists, since the hook prepares the answer after
        // the current one and never the first.
        WaterNextAnswer();
        // Runs for recorded commands and moves the script on at validations alone; other commands
        // must not use up answers. The lambda captures nothing, which is why the queue is a
        // file-level variable.
        GrRecordingSetAction([](uint32_t, const uint8_t* record) {
            if (DdiGetU32(record, 4) == DDI_CMD_VALIDATE_SHADER)
                WaterNextAnswer();
        });
    }
    void TearDown() override {
        // The water goes first, while the device that holds its textures and materials is still
        // there. The pointer is null here in tests that make no water of their own.
        MapWaterDestroy(m_water);
        m_water = nullptr;
        // Unhooked before the base teardown, so that no later test has its validation results
        // changed from this file's queue.
        GrRecordingSetAction(nullptr);
        s_waterAnswers.clear();
        GrViewShutdown();
        GrTransformStartup();
        GrTest::TearDown();
    }
    // Makes the device and puts it in windowed mode, the mode whose metrics SetMetrics writes.
    // Tests that need several sizes or capability words call this once and then change the metrics
    // of the same device.
    void Device(uint32_t caps, uint32_t width = 1024, uint32_t height = 768, uint32_t memory = kBigMemory) {
        HGrDevice device = NewDevice();
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        SetMetrics(caps, width, height, memory);
    }
    static void SetMetrics(uint32_t caps, uint32_t width, uint32_t height, uint32_t memory) {
        // A null handle stands for the current device, so one must have been made before this is
        // called.
        const uint32_t id = GrDeviceDeref(nullptr)->m_id;
        GrDeviceSetMetricById(id, GR_MODE_WINDOWED, GR_METRIC_CAPS, caps, 0);
        GrDeviceSetMetricById(id, GR_MODE_WINDOWED, GR_METRIC_WIDTH, width, 0);
        GrDeviceSetMetricById(id, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, height, 0);
        GrDeviceSetMetricById(id, GR_MODE_WINDOWED, GR_METRIC_VIDEO_MEMORY, memory, 0);
    }
    uint32_t Update(const MapWaterParams& params, float elapsed = 0.25f) {
        const float focus[3] = {0, 0, 0}, light[3] = {0.0f, 0.6f, 0.8f};
        const uint8_t sun[3] = {0x40, 0x80, 0xC0};
        // 7 is neither of the two valid answers, so an update that leaves the request unwritten
        // fails a comparison with 0 or 1.
        uint32_t reflection = 7;
        MapWaterUpdate(m_water, elapsed, focus, light, sun, &params, &reflection);
        return reflection;
    }
    // Passes null through instead of looking it up, so a missing model gives a null pointer that a
    // test can assert on.
    static CIGrModel* Model(HGrModel model) { return model ? IGrModelDeref(model) : nullptr; }

    MapWater* m_water = nullptr;
};

// ---- the chunk ------------------------------------------------------------------------------------
std::u16string WaterNames(unsigned count, int emptyAt = -1) {
    // Builds the name block as the chunk holds it: names that each end in a zero, then one more
    // zero. Index 27 gives "NoiseB1", letter 27 % 26 and digit 27 / 26, so the names differ from
    // one another.
    std::u16string block;
    for (unsigned i = 0; i < count; ++i) {
        // The cast keeps the comparison signed; the default of -1 then matches no index and leaves
        // no name empty.
        if ((int)i != emptyAt) {
            block += u"Noise";
            block += (char16_t)(u'A' + i % 26);
            block += (char16_t)(u'0' + i / 26);
        }
        // Written for the empty name as well. That name is then a lone zero, which looks just like
        // the end of the block.
        block += u'\0';
    }
    block += u'\0';
    return block;
}

// Needs no device, since loading a chunk reads only bytes and names. The first four body bytes are
// the version, lowest byte first, and the fifth is the quality, which counts for version 1 alone.
TEST(WaterChunk, BodiesAndNameBlocksGiveQualityOrALoggedFailure) {
    struct Case {
        const char* what;
        std::vector<uint8_t> body;
        unsigned names;
        int emptyAt;
        bool loads;
        uint32_t quality;
    } cases[] = {
        {"no body: high quality", {}, 32, -1, true, 1},
        {"version 1, quality byte 0", {1, 0, 0, 0, 0}, 32, -1, true, 0},
        {"version 1, any other quality byte is high", {1, 0, 0, 0, 9}, 32, -1, true, 1},
        {"version 2 stays low", {2, 0, 0, 0, 1}, 32, -1, true, 0},
        {"a body of 4 bytes stays low", {1, 0, 0, 0}, 32, -1, true, 0},
        {"a longer body: its first five bytes count", {1, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}, 32, -1, true, 1},
        {"names beyond the 32nd are ignored", {1, 0, 0, 0, 1}, 33, -1, true, 1},
        {"31 names fail the load", {1, 0, 0, 0, 1}, 31, -1, false, 0},
        {"an empty name among the 32 fails the load", {1, 0, 0, 0, 1}, 32, 5, false, 0},
    };
    for (const Case& c : cases) {
        const std::u16string block = WaterNames(c.names, c.emptyAt);
        // A string keeps a hidden zero after its contents; this copy ends exactly at the closing
        // zero, so a reader that runs past the block leaves the allocation instead of finding one
        // more terminator.
        const std::vector<char16_t> exact(block.begin(), block.end());
        MapWater* water = MapWaterCreateFromData((uint32_t)c.body.size(), c.body.data(), exact.data(), u"Lake.map");
        ASSERT_EQ(water != nullptr, c.loads) << c.what;
        if (!water)
            continue;
        EXPECT_EQ(water->m_reflectQuality, c.quality) << c.what;
        // Compares the whole buffer, terminators included: 32 names of 7 characters and a zero,
        // plus the closing zero, make 257 characters. For the case of 33 names this shows that the
        // last one was cut off.
        const std::u16string kept(water->noiseNames.Data(), water->noiseNames.Count());
        EXPECT_EQ(kept, WaterNames(32)) << c.what << ": the 32 names and the closing empty one";
        MapWaterDestroy(water);
    }
    EXPECT_EQ(MapWaterCreateFromData(0, nullptr, nullptr, u"Lake.map"), nullptr) << "no name block at all";
}

TEST_F(WaterTest, TheKindMakesDefaultWaterAndLogsAFailedLoadWithTheFileName) {
    MapContext map;
    // Created without a chunk, the water starts at low quality, unlike a chunk with no body, which
    // gives high. No technique is picked until the first update.
    MapWaterKindCreate(MapDims{3072, 3072}, MAP_TYPE_CLIENT, 2, nullptr, &map);
    ASSERT_TRUE(map.water);
    const MapWater* water = (const MapWater*)map.water;
    EXPECT_EQ(water->m_technique, WATER_TECHNIQUE_NONE);
    EXPECT_EQ(water->m_reflectQuality, 0u);
    EXPECT_EQ(water->noiseNames.Count(), 2u) << "no names: 0, 0";
    MapWaterKindDestroy(2, &map);
    EXPECT_EQ(map.water, nullptr);

    const std::u16string block = WaterNames(31);
    // The body is empty, which is valid by itself, so the 31 names alone cause the failure. A
    // failed load returns 0 and leaves map.water null, so the caller has nothing to free.
    EXPECT_EQ(MapWaterKindLoad(2, u"Lake.map", MAP_TYPE_CLIENT, 0, nullptr, block.c_str(), nullptr, &map), 0);
    EXPECT_EQ(map.water, nullptr);
    EXPECT_TRUE(Logged("Lake.map")) << (s_log.empty() ? "" : s_log.back());
    EXPECT_TRUE(Logged("fewer than 32 noise names"));
}

// ---- the technique ------------------------------------------------------------------------------------
TEST_F(WaterTest, DefaultSettingsAskForTechniqueThree) {
    // Filled by hand because WaterParams would overwrite the very defaults under test.
    MapWaterParams p = {};
    for (unsigned i = 0; i < ENV_WATER_VALUES; ++i)
        p.values[i] = g_envDefaultParams.waterValue[i];
    EXPECT_EQ(p.values[WATER_FRESNEL], 0.5f);
    EXPECT_EQ(p.values[WATER_SPECULAR], 0.0f);
    EXPECT_EQ(MapWaterDesiredTechnique(p), 3u);
}

// One row per technique, indexed by its number. Technique 1 swaps noise textures where 2 uses the
// perturbation map, 3 replaces the colour texture of 2 with the fresnel one, and 4 adds specular
// to 3.
struct WaterHeld {
    bool color, fresnel, noise, perturb, reflect, specular;
};
// The resources each chosen technique keeps (every technique keeps the pattern).
constexpr WaterHeld kWaterHeld[WATER_TECHNIQUES] = {
    {false, false, false, false, false, false}, {true, false, true, false, true, false},
    {true, false, false, true, true, false},    {false, true, false, true, true, false},
    {false, true, false, true, true, true},
};

// The choice starts at the desired technique and steps down by one at a refusal. With desired 3,
// full capabilities and {false}, 3 is refused and 2 accepted: allowed[3] becomes 0 while
// allowed[4], never tried, stays 1. Missing capabilities clear entries without a try, and
// technique 0 remains when all four others are refused.
TEST_F(WaterTest, TechniqueFollowsCapabilitiesAndValidationAndARefusalIsFinal) {
    struct Case {
        uint32_t desired;
        uint32_t caps;
        std::vector<bool> answers; // validation answers in order of tries (then: accept)
        uint32_t chosen;
        uint32_t allowed[5];
    } cases[] = {
        {4, kCapsFull, {}, 4, {1, 1, 1, 1, 1}},
        {4, kCapsFull, {false}, 3, {1, 1, 1, 1, 0}},
        {4, kCapsFull, {false, false, false, false}, 0, {1, 0, 0, 0, 0}},
        {3, kCapsFull, {}, 3, {1, 1, 1, 1, 1}},
        {3, kCapsFull, {false}, 2, {1, 1, 1, 0, 1}},
        {3, kCapsShaders, {}, 3, {1, 1, 1, 1, 1}}, // pass A from the material record
        {4, kCapsShaders, {false}, 3, {1, 1, 1, 1, 0}},
        {3, kCapsTargets, {}, 2, {1, 1, 1, 0, 0}},
        {3, kCapsTargets, {false}, 1, {1, 1, 0, 0, 0}},
        {3, kCapsNone, {}, 0, {1, 0, 0, 0, 0}},
        {2, kCapsFull, {}, 2, {1, 1, 1, 1, 1}},
        {2, kCapsTargets, {false, false}, 0, {1, 0, 0, 0, 0}},
        {1, kCapsFull, {}, 1, {1, 1, 1, 1, 1}},
        {1, kCapsNone, {}, 0, {1, 0, 0, 0, 0}},
    };
    Device(kCapsNone);
    for (const Case& c : cases) {
        const std::string what = "desired " + std::to_string(c.desired) + ", caps " + std::to_string(c.caps) +
                                 ", refusals " + std::to_string(c.answers.size());
        // Metrics are set before the new water is made, and a new water is needed for each case
        // because refusals are remembered in its allowed array.
        SetMetrics(c.caps, 1024, 768, kBigMemory);
        MapWaterDestroy(m_water);
        m_water = MapWaterCreate();
        s_waterAnswers.assign(c.answers.begin(), c.answers.end());
        // Priming must follow the assignment. Otherwise the first validation would still get the
        // answer left from the previous case and the whole script would arrive one try late.
        WaterNextAnswer();
        Update(WaterParamsFor(c.desired));
        ASSERT_EQ(m_water->m_technique, c.chosen) << what;
        for (unsigned t = 0; t < WATER_TECHNIQUES; ++t)
            EXPECT_EQ(m_water->allowed[t], c.allowed[t]) << what << ", technique " << t;
        const WaterHeld& held = kWaterHeld[c.chosen];
        EXPECT_TRUE(m_water->m_texturePattern) << what;
        EXPECT_EQ(m_water->m_textureColor != nullptr, held.color) << what;
        EXPECT_EQ(m_water->m_textureFresnel != nullptr, held.fresnel) << what;
        for (unsigned layer = 0; layer < WATER_NOISE_LAYERS; ++layer) {
            EXPECT_EQ(m_water->m_textureNoise[layer] != nullptr, held.noise) << what << ", layer " << layer;
            // Technique 1 holds a material for each of its 32 noise layers and cycles through
            // them; the others have just the one in slot 0.
            EXPECT_EQ(m_water->m_material[layer] != nullptr, layer == 0 || c.chosen == 1) << what;
        }
        EXPECT_EQ(m_water->m_texturePerturbation != nullptr, held.perturb) << what;
        EXPECT_EQ(m_water->m_textureReflect != nullptr, held.reflect) << what;
        EXPECT_EQ(m_water->m_textureSpecular != nullptr, held.specular) << what;
        ASSERT_TRUE(m_water->m_model) << what;
        EXPECT_EQ(Model(m_water->m_model)->m_category, WATER_MODEL_CATEGORY) << what;
        // Technique 1 shows one of its 32 layer materials (the noise cycling may have
        // moved on from layer 0 in this first frame).
        const CIGrMaterial* shown = Model(m_water->m_model)->m_submodel[0].material;
        bool known = false;
        for (unsigned layer = 0; layer < (c.chosen == 1 ? WATER_NOISE_LAYERS : 1); ++layer)
            known = known || shown == GrMaterialDeref(m_water->m_material[layer]);
        EXPECT_TRUE(known) << what;

        // A drop chooses again with every validation accepted: a refused technique is
        // not tried, so the choice stands.
        MapWaterSetPatternFile(m_water, u"");
        EXPECT_EQ(m_water->m_technique, WATER_TECHNIQUE_NONE) << what;
        // With the script cleared and an acceptance primed, a technique tried again would now pass
        // and change the choice, so an unchanged result shows that it was skipped.
        s_waterAnswers.clear();
        WaterNextAnswer();
        Update(WaterParamsFor(c.desired));
        EXPECT_EQ(m_water->m_technique, c.chosen) << what << ", after a drop";
    }
}

TEST_F(WaterTest, ProgramTechniquesSetTheFourConstants) {
    Device(kCapsFull);
    m_water = MapWaterCreate();
    MapWaterParams p = WaterParamsFor(4);
    p.values[WATER_SPECULAR] = 2.0f;
    p.absorptionColor = 0xFF336699; // alpha clamped to 254
    p.patternColor = 0x80112233;
    Update(p);
    ASSERT_EQ(m_water->m_technique, 4u);
    // Taken after the update, which sets the constants on the current device. The table is indexed
    // by constant id.
    const TArray<GrConstant>& table = GrDeviceDeref(nullptr)->m_constants;
    auto value = [&table](const char* name) {
        const uint32_t id = GrMatConstGetId(name);
        // An id beyond the table gives an empty vector, so a constant that was never set fails its
        // comparison instead of reading outside the array.
        return id < table.Count() ? std::vector<float>(table[id].value, table[id].value + 4) : std::vector<float>();
    };
    EXPECT_EQ(value("waterAbsorption"),
              (std::vector<float>{0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 254 / 255.0f}));
    EXPECT_EQ(value("waterPattern"), (std::vector<float>{0x11 / 255.0f, 0x22 / 255.0f, 0x33 / 255.0f, 0x80 / 255.0f}));
    // The single fresnel setting is spread over four components, so a program may read it from any
    // of them.
    EXPECT_EQ(value("waterFresnel"), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
    // The sun's bytes are B, G, R: red 0xC0, green 0x80, blue 0x40.
    EXPECT_EQ(value("waterSpecularColor"),
              (std::vector<float>{2.0f * 0xC0 / 255.0f, 2.0f * 0x80 / 255.0f, 2.0f * 0x40 / 255.0f, 1.0f}));
    // Two program passes over the four and three textures.
    CIGrModel* model = Model(m_water->m_model);
    ASSERT_TRUE(model);
    // Slot 3 is the highest in use, so the arrays need four entries even though slot 2 has no
    // perturbation matrix.
    EXPECT_GE(model->m_texture.Count(), 4u) << "slots 0 to 3 animated";
    EXPECT_GE(model->m_perturb.Count(), 4u) << "perturbation matrices of slots 0, 1 and 3";
}

// ---- the reflection target ------------------------------------------------------------------------
TEST_F(WaterTest, ReflectionTargetFollowsScreenQualityAndMemory) {
    struct Case {
        const char* what;
        uint32_t quality, width, height, memory;
        uint32_t targetW, targetH, qualityAfter;
    } cases[] = {
        {"1024 x 768, high", 1, 1024, 768, kBigMemory, 1024, 512, 1},
        {"1024 x 768, low", 0, 1024, 768, kBigMemory, 512, 256, 0},
        {"64 MiB - 1 of memory falls back to low", 1, 1024, 768, 0x4000000 - 1, 512, 256, 0},
        {"exactly 64 MiB keeps high", 1, 1024, 768, 0x4000000, 1024, 512, 1},
        {"1920 x 1080: capped", 1, 1920, 1080, kBigMemory, 1024, 512, 1},
        {"a tall screen: height no more than width", 1, 300, 600, kBigMemory, 256, 256, 1},
        {"a flat screen: width no more than 8 x height", 1, 2000, 100, kBigMemory, 512, 64, 1},
        {"a 1 x 1 screen: no target", 1, 1, 1, kBigMemory, 0, 0, 1},
    };
    Device(kCapsTargets);
    for (const Case& c : cases) {
        SetMetrics(kCapsTargets, c.width, c.height, c.memory);
        MapWaterDestroy(m_water);
        m_water = MapWaterCreate();
        m_water->m_reflectQuality = c.quality;
        // Returns 1 when a target was made and 0 when there was nothing to make, which covers both
        // the 1 x 1 screen and the repeated call below.
        EXPECT_EQ(MapWaterEnsureReflectTarget(m_water), c.targetW ? 1 : 0) << c.what;
        EXPECT_EQ(m_water->reflectWidth, c.targetW) << c.what;
        EXPECT_EQ(m_water->reflectHeight, c.targetH) << c.what;
        EXPECT_EQ(m_water->m_textureReflect != nullptr, c.targetW != 0) << c.what;
        EXPECT_EQ(m_water->m_reflectQuality, c.qualityAfter) << c.what;
        // The same size again keeps the target and makes no texture.
        const HGrTexture target = m_water->m_textureReflect;
        // Flushes and discards what the first call recorded, so that the search below sees the
        // second call alone.
        GrDeviceFlush(nullptr);
        Sent();
        // Memory goes back to plenty here. In the case just under 64 MiB a quality worked out
        // afresh would rise to high and rebuild the target; it must stay at 512 x 256.
        SetMetrics(kCapsTargets, c.width, c.height, kBigMemory);
        EXPECT_EQ(MapWaterEnsureReflectTarget(m_water), 0) << c.what;
        EXPECT_EQ(m_water->m_textureReflect, target) << c.what;
        EXPECT_EQ(m_water->m_reflectQuality, c.qualityAfter) << c.what << ": a fallback is for good";
        GrDeviceFlush(nullptr);
        EXPECT_EQ(Sent().find("texture"), std::string::npos) << c.what;
    }
}

// ---- geometry and textures ------------------------------------------------------------------------
TEST(WaterGeometry, TheDiscIsTheRingsAndFansOfTheFormulas) {
    const float radius = 33941.0f;
    // Six floats a vertex, the position and then the normal. The builder is given no sizes, so
    // both buffers must have their full length beforehand: 1 + 16 x 24 = 385 vertices and 24 x 3 +
    // 15 x 23 x 6 = 2142 indices.
    std::vector<float> vertices(WATER_DISC_VERTICES * 6);
    std::vector<uint16_t> indices(WATER_DISC_INDICES);
    MapWaterDiscBuild(radius, vertices.data(), indices.data());
    EXPECT_EQ(WATER_DISC_VERTICES, 385u);
    EXPECT_EQ(WATER_DISC_INDICES, 2142u);
    auto expectVertex = [&](unsigned n, double x, double y) {
        EXPECT_NEAR(vertices[6 * n], x, 0.05) << "vertex " << n;
        EXPECT_NEAR(vertices[6 * n + 1], y, 0.05) << "vertex " << n;
        EXPECT_EQ(vertices[6 * n + 2], 0.0f);
        EXPECT_EQ(vertices[6 * n + 5], -1.0f) << "the normal points up (-z)";
    };
    expectVertex(0, 0, 0);
    for (unsigned k = 0; k < 16; ++k)
        for (unsigned j = 0; j < 24; ++j) {
            // Squaring k / 15 packs the rings near the centre: ring 7 lies at about 0.218 of the
            // radius. Ring 0 has radius 0, so its 24 vertices fall on the centre. Dividing by 23
            // puts the last vertex of a ring on its first, a doubled seam.
            const double r = (k / 15.0) * (k / 15.0) * radius, a = 2 * M_PI * j / 23.0;
            expectVertex(1 + 24 * k + j, r * cos(a), r * sin(a));
        }
    std::vector<uint16_t> expected;
    for (unsigned j = 0; j < 23; ++j)
        expected.insert(expected.end(), {0, (uint16_t)(j + 2), (uint16_t)(j + 1)});
    // Closes the fan from the last vertex of ring 0 back to its first, which the loop above does
    // not reach.
    expected.insert(expected.end(), {0, 1, 24});
    for (unsigned k = 0; k < 15; ++k)
        for (unsigned j = 0; j < 23; ++j) {
            // The bands have 23 quads because the seam vertices coincide and need no quad between
            // them. The first is 1, 2, 26 and 1, 26, 25. With j at most 22 the remainder never
            // wraps.
            const uint16_t a = (uint16_t)(1 + 24 * k + j), b = (uint16_t)(1 + 24 * k + (j + 1) % 24);
            expected.insert(expected.end(), {a, b, (uint16_t)(b + 24), a, (uint16_t)(b + 24), (uint16_t)(a + 24)});
        }
    EXPECT_EQ(indices, expected);
}

TEST(WaterTextures, FresnelPerturbationAndSpecularTexelsFollowTheFormulas) {
    void** fresnel = MapWaterFresnelImage();
    // Level 0 is 256 x 4, level 3 32 x 1; every row of a level alike.
    for (unsigned x : {0u, 1u, 128u, 255u}) {
        // The result is cut, not rounded: at x = 128, 255 / 1.5^8 is about 9.95 and must give 9.
        const uint8_t expected = (uint8_t)std::floor(255.0 / std::pow(1.0 + x / 256.0, 8));
        for (unsigned y = 0; y < 4; ++y)
            EXPECT_EQ(((uint8_t*)fresnel[0])[y * 256 + x], expected) << "level 0, " << x << ", " << y;
    }
    EXPECT_EQ(((uint8_t*)fresnel[0])[128], 9) << "255 / 1.5^8";
    // A level divides by its own width, so texel 16 of 32 has the same value as texel 128 of 256.
    for (unsigned x : {0u, 16u, 31u})
        EXPECT_EQ(((uint8_t*)fresnel[3])[x], (uint8_t)std::floor(255.0 / std::pow(1.0 + x / 32.0, 8)))
            << "level 3, " << x;
    GrImageFree(fresnel);

    void** perturb = MapWaterPerturbImage();
    struct Texel {
        unsigned level, k, j;
    } texels[] = {{0, 0, 0}, {0, 128, 128}, {0, 37, 201}, {2, 5, 60}, {2, 63, 0}};
    for (const Texel& t : texels) {
        const unsigned n = 256 >> t.level;
        // The amplitude fades by a quarter a level, to 0.5625 at level 2. At level 0 the sums
        // reach at most 2 x 32 + 2 x 24 = 112, which fits a signed byte.
        const double e = std::pow(0.75, t.level);
        const double u = (double)t.k / n - 0.5, v = (double)t.j / n - 0.5;
        const double a1 = (0.85 * v - u) * 80, a2 = (v + u) * 55, a3 = (v + u) * 140, a4 = (0.85 * u - v) * 150;
        const long du = std::lround(32 * e * (std::cos(a2) + std::cos(a1)) + 24 * e * (std::cos(a3) + std::cos(a4)));
        const long dv = std::lround(32 * e * (std::sin(a2) + std::sin(a1)) + 24 * e * (std::sin(a3) + std::sin(a4)));
        // Two signed bytes a texel, du then dv, with k as the column and j as the row. At (128,
        // 128) u and v are 0, so du is 112 and dv is 0.
        const int8_t* at = (const int8_t*)perturb[t.level] + 2 * (t.j * n + t.k);
        EXPECT_EQ(at[0], du) << "du at level " << t.level << " (" << t.k << ", " << t.j << ")";
        EXPECT_EQ(at[1], dv) << "dv at level " << t.level << " (" << t.k << ", " << t.j << ")";
    }
    GrImageFree(perturb);

    void** specular = MapWaterSpecularImage();
    const uint8_t* level0 = (const uint8_t*)specular[0];
    EXPECT_EQ(level0[128 * 256 + 128], 255) << "the centre";
    // d = 0.3: 255 x 0.5^8 is just below 1.
    const double d = std::sqrt(std::pow(205 / 256.0 - 0.5, 2));
    EXPECT_EQ(level0[128 * 256 + 205], (uint8_t)std::floor(255 * std::pow(1 - d / 0.6, 8)));
    EXPECT_EQ(level0[128 * 256 + 205], 0);
    // Twelve texels from the centre is a distance of 0.046875, so 255 x 0.921875^8 is about 133.02
    // and gives 133.
    EXPECT_EQ(level0[128 * 256 + 140], (uint8_t)std::floor(255 * std::pow(1 - (12 / 256.0) / 0.6, 8)));
    EXPECT_EQ(level0[0], 0) << "a corner lies beyond 0.6";
    GrImageFree(specular);
}

// ---- frames ------------------------------------------------------------------------------------------
TEST_F(WaterTest, ColourAlphasDecideVisibilityAndTheReflectionRequest) {
    struct Case {
        const char* what;
        uint32_t absorption, pattern;
        uint32_t visible, request;
    } cases[] = {
        {"both alphas 0: not drawn, no reflection", 0x00FFFFFF, 0x00FFFFFF, 0, 0},
        {"an opaque pattern hides the reflection", 0x80FFFFFF, 0xFF808080, 1, 0},
        {"no absorption alpha: nothing reflected", 0x00FFFFFF, 0x60808080, 1, 0},
        {"both partly transparent: a reflection", 0xC080B0D0, 0x60808080, 1, 1},
    };
    Device(kCapsTargets);
    m_water = MapWaterCreate();
    for (const Case& c : cases) {
        // The technique is fixed at 2 while the colours change on the same water. This shows that
        // the alphas decide drawing and reflection without affecting the choice, even for water
        // that is not drawn.
        MapWaterParams p = WaterParamsFor(2);
        p.absorptionColor = c.absorption;
        p.patternColor = c.pattern;
        EXPECT_EQ(Update(p), c.request) << c.what;
        EXPECT_EQ(m_water->m_technique, 2u) << c.what;
        EXPECT_EQ(m_water->m_visible, c.visible) << c.what;
        // The 4 is not a starting count: the list must still be empty after an invisible water has
        // added nothing.
        TArray<HGrModel> models(4);
        MapWaterAddModel(m_water, &models);
        EXPECT_EQ(models.Count(), c.visible) << c.what;
    }
}

TEST_F(WaterTest, NoiseLayersCycleTenAndTwoThirdsTimesASecondAndWrapAfter31) {
    Device(kCapsTargets);
    m_water = MapWaterCreate();
    const MapWaterParams p = WaterParamsFor(1);
    // No time passes here, so the resources are made while the layer stays at 0 and the list of
    // layers starts there.
    Update(p, 0.0f);
    ASSERT_EQ(m_water->m_technique, 1u);
    std::vector<uint32_t> layers = {MapWaterNoiseLayer()};
    double t = 0;
    // A layer lasts 3 / 32 = 0.09375 s, more than three frames, so none can be skipped. The run
    // ends 0.03 s after the wrap at 3 s, while layer 0 is still showing.
    for (unsigned frame = 0; frame < 101; ++frame) { // 3.03 s in frames of 0.03 s
        Update(p, 0.03f);
        t += 0.03;
        const uint32_t layer = MapWaterNoiseLayer();
        if (layers.empty() || layers.back() != layer)
            layers.push_back(layer);
        EXPECT_EQ(Model(m_water->m_model)->m_submodel[0].material, GrMaterialDeref(m_water->m_material[layer]));
        // Sixty frames are 1.8 s, and 1.8 x 32 / 3 = 19.2 gives layer 19, far enough from a
        // boundary for float error not to matter.
        if (frame == 59) {
            EXPECT_EQ(layer, (uint32_t)std::floor(t * 32 / 3)) << "after 1.8 s";
        }
    }
    std::vector<uint32_t> expected;
    for (uint32_t layer = 0; layer < 32; ++layer)
        expected.push_back(layer);
    expected.push_back(0);
    EXPECT_EQ(layers, expected) << "one layer after another, 0 again after 31, in 3 s";

    // A noise scale of 0 stops the cycling.
    MapWaterParams still = p;
    still.values[WATER_NOISE_SCALE] = 0;
    const uint32_t before = MapWaterNoiseLayer();
    // A whole second would move on by more than ten layers if the scale were ignored.
    Update(still, 1.0f);
    EXPECT_EQ(MapWaterNoiseLayer(), before);
}

TEST_F(WaterTest, ANewPatternNameDropsTheTechniqueAndKeepsTargetAndPrograms) {
    Device(kCapsFull);
    m_water = MapWaterCreate();
    const MapWaterParams p = WaterParamsFor(3);
    Update(p);
    ASSERT_EQ(m_water->m_technique, 3u);
    // Handles are kept from before the drop; comparing them afterwards tells a resource that was
    // kept from one made again.
    const HGrTexture target = m_water->m_textureReflect;
    const HGrMaterialProgram programs[4] = {m_water->pixelPrograms[0], m_water->pixelPrograms[1],
                                            m_water->vertexPrograms[0], m_water->vertexPrograms[1]};
    for (HGrMaterialProgram program : programs)
        EXPECT_TRUE(program);
    MapWaterSetPatternFile(m_water, u"Pattern.dds");
    EXPECT_EQ(m_water->m_technique, WATER_TECHNIQUE_NONE);
    EXPECT_FALSE(m_water->m_model);
    EXPECT_FALSE(m_water->m_material[0]);
    EXPECT_FALSE(m_water->m_texturePattern);
    EXPECT_EQ(m_water->m_textureReflect, target);
    Update(p);
    EXPECT_EQ(m_water->m_technique, 3u);
    EXPECT_TRUE(m_water->m_model);
    EXPECT_EQ(m_water->m_textureReflect, target) << "the same size: the target survives";
    const HGrMaterialProgram after[4] = {m_water->pixelPrograms[0], m_water->pixelPrograms[1],
                                         m_water->vertexPrograms[0], m_water->vertexPrograms[1]};
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(after[i], programs[i]) << "programs are made once";
    // A new radius drops too; the same settings again do not.
    MapWaterParams wider = p;
    wider.radius = 40000;
    // An unchanged model handle after the repeated update shows that equal settings cause no
    // rebuild, before the wider radius is tried.
    const HGrModel model = m_water->m_model;
    Update(p);
    EXPECT_EQ(m_water->m_model, model);
    // The drop and the new choice happen within this one update, so the water already has
    // technique 3 again when it returns.
    Update(wider);
    EXPECT_EQ(m_water->radius, 40000.0f);
    EXPECT_EQ(m_water->m_technique, 3u);
}

TEST_F(WaterTest, HeightIsTheWaveSumTimesTwiceTheWaveHeightLessTheLevel) {
    Device(kCapsNone);
    m_water = MapWaterCreate();
    MapWaterParams p = WaterParamsFor(1);
    // The level is subtracted, so -40 adds 40. The weights sum to 1.5, which keeps the height
    // within 9 of 40.
    p.level = -40;
    p.values[WATER_WAVE_HEIGHT] = 3;
    const double frequency[3] = {0.28611958, 0.93360853, 2.3271058}, weight[3] = {0.75, 0.5, 0.25};
    double phase[3] = {};
    for (unsigned frame = 0; frame < 40; ++frame) { // 10 s: the fastest wave wraps several times
        Update(p, 0.25f);
        double sum = 0;
        for (unsigned k = 0; k < 3; ++k) {
            // Phases start at 0 and move before the height is read, so the first frame is already
            // a quarter second in. The same wrap at a full turn is applied here in double
            // precision, and the tolerance below covers the float difference.
            phase[k] = std::fmod(phase[k] + 0.25 * frequency[k], 2 * M_PI);
            sum += weight[k] * std::sin(phase[k]);
        }
        EXPECT_NEAR(MapWaterGetHeight(m_water), sum * 2 * 3 + 40, 1e-3) << "frame " << frame;
    }
}

TEST_F(WaterTest, TheReflectionPassDrawsIntoTheTargetBelowTheClipPlane) {
    Device(kCapsTargets);
    m_water = MapWaterCreate();
    // This update makes the reflection target, which the pass below needs; its own commands are
    // then flushed and dropped.
    Update(WaterParamsFor(2));
    ASSERT_TRUE(m_water->m_textureReflect);
    GrDeviceFlush(nullptr);
    Sent();
    MapWaterRenderReflection(m_water, 0, nullptr);
    GrDeviceFlush(nullptr);
    const std::string text = Sent();
    char plane[64];
    // The clip plane sits one unit beyond the current wave height, not the resting level. The
    // height is printed with %g to match the recorder's text.
    snprintf(plane, sizeof(plane), "plane=(0 0 -1 %g)", MapWaterGetHeight(m_water) + 1.0f);
    const size_t target = text.find("render-target texture=0x"), clip = text.find(plane);
    const size_t clear = text.find("clear flags=0x2 color=0x0"), back = text.find("render-target texture=0xffffffff");
    const size_t none = text.find("clip-planes apply=1 count=0");
    // A text that is not found gives npos, the largest value. As each position must be less than
    // the next and the last must not be npos, these checks also prove that all five were found.
    EXPECT_LT(target, clip) << text;
    EXPECT_LT(clip, clear) << text;
    EXPECT_LT(clear, back) << text;
    EXPECT_LT(back, none) << text;
    EXPECT_NE(none, std::string::npos) << text;
}

} // namespace

} // namespace WaterTestLocal

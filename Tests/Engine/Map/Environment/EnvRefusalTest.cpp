// What the sky and the clouds do when the device refuses their materials (validation
// answers scripted on the recording entry): the sky's program material gives way to
// the fixed-function blend; a cloud layer both of whose materials are refused gets no
// model and is not drawn.
#include "Tests/Engine/Map/Environment/EnvTestFixture.h"

#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Tests/Fixtures/GrRecordingEntry.h"
#include "Tests/Support/TestSupport.h"

namespace EnvRefusalTestLocal {

namespace {

using Writer = EnvChunkWriter;

class EnvRefusalTest : public EnvTest {
protected:
    void SetUp() override {
        EnvTest::SetUp();
        if (GrDeviceGetMode(nullptr) >= GR_MODES)
            GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
    }
    void TearDown() override {
        SetCaps(0);
        GrRecordingSetResult(DDI_CMD_VALIDATE_SHADER, 0);
        EnvTest::TearDown();
    }
    static void SetCaps(uint32_t caps) {
        CIGrDevice* device = GrDeviceDeref(nullptr);
        ASSERT_TRUE(device);
        GrDeviceSetMetricById(device->m_id, GrDeviceGetMode(nullptr), GR_METRIC_CAPS, caps, 0);
    }
    void LoadCloudsAndSky() {
        Writer w;
        w.clouds[0].texture = 0;
        w.skies[0].texture0 = 1;
        w.skies[0].texture1 = 2;
        ASSERT_TRUE(Load(w, Writer::Names({u"Cloud.dds", u"Ramp.dds", u"Sky.dds"})));
    }
};

TEST_F(EnvRefusalTest, RefusedSkyProgramFallsBackToTheFixedFunctionBlend) {
    const struct {
        uint32_t validation;
        uint32_t kind, flags;
    } cases[] = {{0, GR_SHADER_KIND_PROGRAMS, 0xC0}, {7, GR_SHADER_KIND_LAYERS, 0x1C0}};
    for (const auto& c : cases) {
        SetCaps(0x8000 | 0x800000 | 0x200);
        GrRecordingSetResult(DDI_CMD_VALIDATE_SHADER, c.validation);
        LoadCloudsAndSky();
        Update(0, 0);
        ASSERT_EQ(m_env->sky.useShaders, 1u);
        const CIGrMaterial* material = IGrModelDeref(m_env->sky.domeModels[0])->m_submodel[0].material;
        ASSERT_TRUE(material);
        EXPECT_EQ(material->m_shader->m_kind, c.kind) << c.validation;
        EXPECT_EQ(material->m_flags, c.flags) << c.validation;
    }
}

TEST_F(EnvRefusalTest, CloudLayerWithBothMaterialsRefusedHasNoModel) {
    GrRecordingSetResult(DDI_CMD_VALIDATE_SHADER, 7);
    LoadCloudsAndSky();
    Update(0, 0);
    EXPECT_FALSE(m_env->clouds.layerModels[0]);
    TArray<HGrModel> models;
    const float camera[3] = {0, 0, -100};
    EnvCloudsRender(&m_env->clouds, camera, &models);
    EXPECT_EQ(models.Count(), 0u);
    GrRecordingSetResult(DDI_CMD_VALIDATE_SHADER, 0);
    EnvCloudsInvalidate(&m_env->clouds);
    Update(0, 0);
    EXPECT_TRUE(m_env->clouds.layerModels[0]) << "accepted: the fallback material draws";
}

// Without shaders: a layer without its sky texture draws its ramp alone; a ramp that is
// not named, or whose file cannot be read (none of these names exist), shows the
// transparent placeholder in its place.
TEST_F(EnvRefusalTest, MissingSkyTexturesGiveTheOneTextureMaterialOrThePlaceholder) {
    const struct {
        uint16_t ramp, sky;
        unsigned textures;
    } cases[] = {{0, 1, 2}, {0, Writer::kNoName, 1}, {Writer::kNoName, 1, 2}};
    for (const auto& c : cases) {
        Writer w;
        w.skies[0].texture0 = c.ramp;
        w.skies[0].texture1 = c.sky;
        ASSERT_TRUE(Load(w, Writer::Names({u"Ramp.dds", u"Sky.dds"})));
        Update(0, 0);
        ASSERT_EQ(m_env->sky.useShaders, 0u);
        const CIGrMaterial* material = IGrModelDeref(m_env->sky.domeModels[0])->m_submodel[0].material;
        ASSERT_TRUE(material && material->m_texSet);
        EXPECT_EQ(material->m_flags, 0x1C0u);
        EXPECT_EQ(material->m_texSet->m_texture.Count(), c.textures) << c.ramp << " " << c.sky;
        const CIGrTexture* placeholder = (const CIGrTexture*)HandleGetObject(m_env->sky.placeholder, GR_KEY_TEXTURE);
        EXPECT_EQ(material->m_texSet->m_texture[0], placeholder) << c.ramp << " " << c.sky;
    }
}

} // namespace

} // namespace EnvRefusalTestLocal

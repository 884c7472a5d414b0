// Materials end to end: a model of five panels, one material each (a plain layer; two
// layers by pixel-shader id 2; two layers by pixel-shader id 1; a first op of 3; a
// binary material whose material file lies in the test archive), with textures in the
// archive, and the effects file at its archive id with a variant that adds a glow layer
// and replaces the binary material's file (with a constant value). Drawn on the
// Direct3D 9 stand-in's rasteriser in its "minimal" profile, which has no pixel
// programs, so two-layer materials take the fixed-function passes: at key 0, with the
// variant, at alpha 128 (the key-1 list) and in debug views 1 and 2; each picture equals
// Golden/Materials-<view>.png (QV_UPDATE_GOLDEN=1 writes them anew; look at them before
// committing). In the "full" profile the two-layer material of id 1 is a program.
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Model/MdlTexLocal.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"
#include "Tests/Engine/Model/MdlPictureFixture.h"
#include "Tests/Fixtures/ImgFileWriter.h"
#include "Tests/Fixtures/KmetWriter.h"
#include "Tests/Fixtures/MaterialFileWriter.h"

namespace MdlTexPictureTestLocal {

namespace {

constexpr uint32_t kModelId = 0x6000, kMaterialId = 0x6100, kGlowMaterialId = 0x6101;
constexpr uint32_t kTextureIds[3] = {0x6200, 0x6201, 0x6202};
constexpr uint32_t kVariantId = 3; // alone it packs to key 3 (keys 1 and 2 are the built-in builds)
const float kEye[3] = {0, 260, -20}, kTarget[3] = {0, 0, -20}, kUp[3] = {0, 0, -1};

// A 16 x 16 ARGB texture of two colours in 4 x 4 checks.
ImgFileBytes Checker(uint32_t a, uint32_t b) {
    return MdlPictureTexture([a, b](unsigned x, unsigned y) { return ((x / 4) + (y / 4)) % 2 ? b : a; });
}

MdlDescTexCoord Uv(int u, int v) {
    return MdlDescTexCoord{(int16_t)u, (int16_t)v, 0, 0};
}

// A panel in the x-z plane facing the camera (both faces), texture coordinates 0..1.
MdlDescGeoset Panel(float x0, float x1, uint16_t material) {
    MdlDescGeoset g = MdlTestGeoset({{{x0, 0, -32}}, {{x1, 0, -32}}, {{x1, 0, -8}}, {{x0, 0, -8}}},
                                    {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2}, material);
    g.texSets = {{Uv(0, 0), Uv(1, 0), Uv(1, 1), Uv(0, 1)}};
    return g;
}

MdlDesc Scene() {
    MdlDesc d = MdlTestDesc();
    for (uint32_t id : kTextureIds) {
        char16_t path[4];
        FileIdToPath(path, id);
        d.textures.push_back(path);
    }
    d.textures.erase(d.textures.begin()); // MdlTestDesc's own
    char16_t material[4];
    FileIdToPath(material, kMaterialId);
    d.materials = {material};
    // File ops: 0 loads, 6 modulates, 7 modulates twice, 1 adds.
    auto layered = [](std::vector<MdlDescLayer> layers, uint8_t pixelShader) {
        MdlDescLayeredMtl m;
        m.layers = layers;
        m.record.pixelShader = pixelShader;
        return m;
    };
    d.geometry.layered = {
        layered({MdlDescLayer{0, 0, 0, 0, 0, 0}}, 0),
        layered({MdlDescLayer{0, 0, 0, 0, 0, 0}, MdlDescLayer{0, 0, 0, 6, 1, 0}}, 2),
        layered({MdlDescLayer{0, 0, 0, 0, 1, 0}, MdlDescLayer{0, 0, 0, 7, 2, 0}}, 1),
        layered({MdlDescLayer{0, 0, 0, 1, 2, 0}}, 0),
    };
    MdlDescBinaryMtl binary;
    binary.layers = {MdlDescBinaryLayer{0, 0, 0}, MdlDescBinaryLayer{0, 1, 0}};
    binary.constants = {{0, 0, "mdlGlowColor"}};
    d.geometry.binary = {binary};
    d.geometry.geosets = {Panel(-60, -38, 0), Panel(-34, -12, 1), Panel(-8, 14, 2), Panel(18, 40, 3), Panel(44, 66, 4)};
    return d;
}

// A material file of two textures: the first loaded, the second added (or modulated).
std::vector<uint8_t> MaterialFile(uint32_t secondOp) {
    MaterialHeaderFields header;
    header.textureCount = 2;
    MaterialFileLayer first, second;
    second.op = secondOp;
    second.texture = 1;
    return WriteMaterialFile({MaterialHeaderChunk(header), MaterialLayerChunk({first, second})});
}

KmetFile Effects() {
    KmetFile f;
    f.byFileId = true;
    f.colors = {0x80FFE000};
    f.textureIds = {kTextureIds[2]};
    f.replaceIds = {kMaterialId};
    f.settingNames = {"mdlGlowColor"};
    f.values = {{1, 0.5f, 0, 1}};
    KmetEffect glow;
    glow.key = kVariantId;
    glow.layers = {KmetLayer{4, 0, 0, 0, 0}};
    KmetReplacement r;
    r.fileId = kGlowMaterialId;
    r.textures = {{2, 1}, {1, 0}};
    r.settings = {KmetSetting{0, 3, 0}};
    glow.replacements = {r};
    // Key 1, the translucent build: the binary material keeps its own file and textures.
    KmetEffect translucent;
    translucent.key = 1;
    KmetReplacement own;
    own.fileId = kMaterialId;
    own.textures = {{2, 0}, {2, 1}};
    translucent.replacements = {own};
    f.effects = {translucent, glow};
    return f;
}

class MdlTexPictureTest : public MdlApiFixture {
protected:
    using Dx9 = MdlDx9Frames;
    void Open(const char* profile) {
        m_device = nullptr;
        m_dx.StartInPlaceOf(&m_devices, profile);
        GrTransformStartup();
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformLookAt(GR_TRANSFORM_VIEW, kEye, kTarget, kUp);
        const float frustum[4] = {-112, -84, 112, 84};
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, frustum, 400);
        CArchiveBuilder builder;
        MdlAddToArchive(&builder, kModelId, Scene());
        const uint32_t colours[3][2] = {{0xFFC04020, 0xFF602010}, {0xFF20A0E0, 0xFFFFFFFF}, {0x8020FF40, 0x00000000}};
        for (unsigned i = 0; i < 3; ++i) {
            const ImgFileBytes bytes = Checker(colours[i][0], colours[i][1]);
            builder.AddFile(kTextureIds[i], 0, ArchiveBytes(bytes.begin(), bytes.end()));
        }
        const std::vector<uint8_t> plain = MaterialFile(3), glow = MaterialFile(13);
        builder.AddFile(kMaterialId, 0, ArchiveBytes(plain.begin(), plain.end()));
        builder.AddFile(kGlowMaterialId, 0, ArchiveBytes(glow.begin(), glow.end()));
        const std::vector<uint8_t> effects = KmetWrite(Effects());
        builder.AddFile(MODEL_EFFECTS_FILE_ID, 0, ArchiveBytes(effects.begin(), effects.end()));
        UseArchive(builder);
        ModelEffectsStartup(MODEL_EFFECTS_FILE_ID, nullptr);
    }
    void TearDown() override {
        for (HModel model : m_models)
            HandleCloseSafe(model);
        m_models.clear();
        m_dx.Stop();
        ModelEffectsStartup(0, nullptr);
        MdlApiFixture::TearDown();
        GrViewShutdown();
        GrTransformStartup();
    }
    HModel CreateScene() {
        char16_t name[4];
        FileIdToPath(name, kModelId);
        HModel model = Create(std::u16string(name), MODEL_FLAG_MATERIALS_AT_ONCE);
        EXPECT_EQ(ModelIsLoaded(model), 1);
        return model;
    }
    // Frames until every texture and material file has arrived.
    std::vector<uint32_t> Draw(HModel model) {
        std::vector<uint32_t> pixels;
        for (unsigned frame = 0; frame < 200; ++frame) {
            TArray<HGrModel> queue;
            ModelAnimate(model, 0, &queue, MODEL_ANIMATE_NO_IMPOSTOR_FADE);
            GrModelsSetView(queue.Count(), queue.Data());
            pixels = m_dx.DrawFrame(std::vector<HGrModel>(queue.Data(), queue.Data() + queue.Count()), 0xFF405060);
            if (Ready(model) && frame > 2)
                break;
            ExeSleep(1);
        }
        return pixels;
    }
    static bool Ready(HModel model) {
        const CModelGeometryRecord* g = Rec(model)->m_geom;
        for (uint32_t i = 0; i < g->m_textureCount; ++i) {
            CIGrTexture2dData* data = g->m_baseTexs[i] ? GrTextureDataOf(g->m_baseTexs[i]) : nullptr;
            if (!data || !data->IsReady())
                return false;
        }
        const ModelMtlList* list = Rec(model)->m_mtls;
        for (unsigned i = 0; i < list->count; ++i) {
            const CIGrMaterial* m = (const CIGrMaterial*)HandleGetObject(list->mtls[i], GR_KEY_MATERIAL);
            if (!m || !m->m_resolved)
                return false;
        }
        return true;
    }
    Dx9 m_dx;
};

} // namespace

TEST_F(MdlTexPictureTest, MaterialsOfEveryKindInEveryView) {
    Open("minimal");
    ASSERT_TRUE(m_dx.m_device);
    HModel model = CreateScene();
    struct View {
        const char* name;
        std::function<void()> apply;
    } views[] = {
        {"Materials-key0", [] {}},
        {"Materials-variant", [&] { ModelAddMaterialVariant(model, kVariantId); }},
        {"Materials-alpha128",
         [&] {
             ModelRemoveMaterialVariant(model, kVariantId);
             ModelSetAlpha(model, 128);
         }},
        {"Materials-mipview",
         [&] {
             ModelSetAlpha(model, 255);
             ModelSetDebugView(model, 1);
         }},
        {"Materials-complexity", [&] { ModelSetDebugView(model, 2); }},
    };
    for (const View& view : views) {
        view.apply();
        const std::vector<uint32_t> pixels = Draw(model);
        if (std::string(view.name) == "Materials-variant") {
            // The glow joined the plain material as a second layer.
            const CIGrMaterial* plain =
                (const CIGrMaterial*)HandleGetObject(Rec(model)->m_mtls->mtls[0], GR_KEY_MATERIAL);
            ASSERT_EQ(plain->m_shader->m_kind, (uint32_t)GR_SHADER_KIND_LAYERS);
            EXPECT_EQ(((const CIGrMatShaderLayers*)plain->m_shader)->m_layers.layerCount, 2u);
        }
        if (std::string(view.name) == "Materials-alpha128") {
            EXPECT_EQ(ModelGetAlpha(model, 1), 128);
        }
        Dx9::ExpectPicture(pixels, std::string("Tests/Engine/Model/Golden/") + view.name + ".png", view.name);
    }
}

TEST_F(MdlTexPictureTest, TheFullProfileMakesTheTwoLayerMaterialAProgram) {
    Open("full");
    ASSERT_TRUE(m_dx.m_device);
    const uint32_t caps = GrDeviceGetMetric(m_dx.m_device, GR_METRIC_CAPS);
    ASSERT_TRUE(caps & MODEL_CAPS_PIXEL_PROGRAMS) << std::hex << caps;
    HModel model = CreateScene();
    const ModelMtlList* list = Rec(model)->m_mtls;
    const CIGrMaterial* twoLayer = (const CIGrMaterial*)HandleGetObject(list->mtls[2], GR_KEY_MATERIAL);
    ASSERT_TRUE(twoLayer);
    if (caps & MODEL_CAPS_TWO_LAYER_PROGRAM) {
        EXPECT_EQ(twoLayer->m_shader->m_kind, (uint32_t)GR_SHADER_KIND_PROGRAMS);
    } else {
        EXPECT_EQ(twoLayer->m_shader->m_kind, (uint32_t)GR_SHADER_KIND_FILE) << "a built-in record";
    }
    Draw(model);
}

} // namespace MdlTexPictureTestLocal

// Material lists and material construction: lists shared per geometry, key, blit
// textures and flags, their life by model time and texture level, the bits they give
// a model; the variant set; the debugging views (tinted mip levels, complexity
// colours); the ways a layered material is built (two-layer program, built-in records,
// fixed-function passes, the key-1 attempts against a device that refuses) and the
// binary materials' replacements; the appearance entries' checks.
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Model/MdlTexLocal.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"
#include "Tests/Fixtures/GrRecordingEntry.h"
#include "Tests/Fixtures/ImgFileWriter.h"
#include "Tests/Fixtures/KmetWriter.h"
#include "Tests/Fixtures/MaterialFileWriter.h"

#include <sys/stat.h>

namespace MdlTexTestLocal {

namespace {

// A variant key holds one id per byte with the largest id in the lowest byte, so adding 2 and then
// 1 to a model gives exactly this value, and the effect in Effects is found under it.
constexpr uint32_t kVariant = 0x0102; // ids 2 and 1
// BinaryModel stores its material file under this id and Effects names the same id as the file to
// replace. The two have to agree, or the variant finds no replacement.
constexpr uint32_t kBinaryFileId = 0x5000;
constexpr uint32_t kReplacementFileId = 0x5100;

// One fixed-function stage cut down to the fields the tests compare. The last field keeps just the
// GR_TEXFLAG_PASS_STICKY bit of the record's texture flags, so other flag bits cannot upset a
// comparison.
struct Stage {
    uint32_t word, colour, alpha, extra;
    bool operator==(const Stage&) const = default;
};
// One pass: its stages, and the buffer operation taken from the record that closes the pass rather
// than from a stage.
struct Pass {
    uint32_t bufferOp;
    std::vector<Stage> stages;
    bool operator==(const Pass&) const = default;
};
// Lets a failed comparison print its passes in readable form: the stage word in hexadecimal, the
// two operations in decimal and a plus for a stage whose sticky bit is set.
std::ostream& operator<<(std::ostream& out, const Pass& p) {
    out << "{buffer " << p.bufferOp << ":";
    for (const Stage& s : p.stages)
        out << " [" << std::hex << s.word << std::dec << " " << s.colour << " " << s.alpha << (s.extra ? " +" : "")
            << "]";
    return out << "}";
}

// Resolves a handle to the object behind it. Where a test asks whether two materials are the same
// one, it compares these objects, because different handles can name one material.
CIGrMaterial* Mat(HGrMaterial material) {
    return (CIGrMaterial*)HandleGetObject(material, GR_KEY_MATERIAL);
}
// A null material gives 99, so a build that failed shows up as a wrong kind in the expectation
// instead of a null dereference.
uint32_t Kind(HGrMaterial material) {
    return Mat(material) ? Mat(material)->m_shader->m_kind : 99;
}
// Unpacks the flat record array of a passes shader. The counts say how many records each pass
// owns, its closing record included: counts of 2 and 3 cover five records, read as stage, close,
// stage, stage, close. A material of another kind gives an empty list.
std::vector<Pass> Passes(HGrMaterial material) {
    std::vector<Pass> passes;
    if (Kind(material) != GR_SHADER_KIND_PASSES)
        return passes;
    const CIGrMatShaderPasses* shader = (const CIGrMatShaderPasses*)Mat(material)->m_shader;
    const GrStageRecord* r = shader->m_records.Data();
    for (unsigned p = 0; p < shader->m_recordCount.Count(); ++p) {
        Pass pass;
        const unsigned count = shader->m_recordCount.Data()[p];
        // The last record of a pass is not a stage, so the loop stops one short and leaves r
        // standing on the closing record.
        for (unsigned s = 0; s + 1 < count; ++s, ++r)
            pass.stages.push_back({(uint32_t)r->argBits, (uint32_t)r->colorOp, (uint32_t)r->alphaOp,
                                   (uint32_t)r->texFlags & GR_TEXFLAG_PASS_STICKY});
        pass.bufferOp = (uint32_t)r->colorOp;
        // Steps over the closing record, so that r starts the next pass at its first stage.
        ++r;
        passes.push_back(pass);
    }
    return passes;
}
// The built-in record a file material was made from, or -1.
int Builtin(HGrMaterial material) {
    // The cast below holds only for a file shader, so every other kind is answered here.
    if (Kind(material) != GR_SHADER_KIND_FILE)
        return -1;
    const CIGrMatDataHolder* holder = ((const CIGrMatShaderFile*)Mat(material)->m_shader)->m_holder;
    // Size is compared before content, so memcmp never reads past the shorter of the two blocks.
    // The index returned is the one the MODEL_BUILTIN_ constants name.
    for (unsigned i = 0; i < MODEL_BUILTINS; ++i)
        if (holder->m_data.Count() == g_modelBuiltinRecords[i].bytes &&
            !memcmp(holder->m_data.Data(), g_modelBuiltinRecords[i].data, g_modelBuiltinRecords[i].bytes))
            return (int)i;
    return -1;
}

// A material file of the graphics core (two textures).
std::vector<uint8_t> MaterialFile() {
    // Two textures, to go with the two layers the tests give a binary material.
    MaterialHeaderFields header;
    header.textureCount = 2;
    return WriteMaterialFile({MaterialHeaderChunk(header), MaterialLayerChunk({MaterialFileLayer{}})});
}

// The effects file of the tests: variant kVariant adds a glow layer (texture op 7) and
// tints; it replaces the binary material's file by another with the effect texture
// and its own second layer, one constant value and two own constants (1 and 5).
KmetFile Effects(bool byFileId) {
    KmetFile f;
    f.byFileId = byFileId;
    f.colors = {0x80FFFF00};
    f.settingNames = {"mdlGlowColor"};
    f.values = {{0.5f, 0.25f, 1, 1}};
    // A table refers to its textures and replaced files either by id or by path, and only the
    // matching pair of arrays is filled. The replacement further down carries both forms, so it
    // serves either table.
    if (byFileId) {
        f.textureIds = {0x9001};
        f.replaceIds = {kBinaryFileId};
    } else {
        f.texturePaths = {u"fx\\glow.dds"};
        f.replacePaths = {u"mat\\skin.kmat"};
    }
    KmetEffect glow;
    glow.key = kVariant;
    glow.flags = 0x1;
    // The leading 4 is the file's own code for the operation. It comes out as texture op 7 in a
    // built material, which is how the tests recognise this layer.
    glow.layers = {KmetLayer{4, 0, 0, 0, 0}};
    KmetReplacement r;
    r.fileId = kReplacementFileId;
    r.path = u"fx\\glow.kmat";
    r.textures = {{1, 0}, {2, 1}};
    // The entry of kind 3 is the constant value and the two of kind 4 are own constants. Index 5
    // lies beyond the three constants BinaryModel declares, which tests the handling of an index
    // out of range.
    r.settings = {KmetSetting{0, 3, 0}, KmetSetting{0, 4, 1}, KmetSetting{0, 4, 5}};
    glow.replacements = {r};
    f.effects = {glow};
    return f;
}

// Common ground of the tests that need a device. Texture level, capability bits, the forced
// validation result and the effect tables outlive a single model, so SetUp and TearDown bring them
// back to known values between tests.
class MdlTexTest : public MdlApiFixture {
protected:
    void SetUp() override {
        MdlApiFixture::SetUp();
        ModelSetKeepUnused(1);
        ModelSetTextureLevel(0);
        if (!GrDeviceGetDefault())
            GrDeviceMakeDefault(m_device);
        // SetCaps writes its metric for the device's current mode, so that mode has to be a real
        // one before a test sets capabilities.
        if (GrDeviceGetMode(m_device) >= GR_MODES)
            GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    }
    void TearDown() override {
        // Device and recorder settings are undone first, before the base fixture takes down what
        // the test created.
        SetCaps(0);
        GrRecordingSetResult(DDI_CMD_VALIDATE_SHADER, 0);
        ModelSetTextureLevel(0);
        MdlApiFixture::TearDown();
        // A material list keeps a pointer to the effect table it was built with, so the tables are
        // dropped only after the base fixture has finished its own teardown.
        ModelEffectsStartup(0, nullptr);
    }
    // Replaces the whole capability mask, for the current mode only. Materials look at it when
    // they are built, so a test calls this before building.
    void SetCaps(uint32_t caps) {
        GrDeviceSetMetricById(GrDeviceDeref(m_device)->m_id, GrDeviceGetMode(m_device), GR_METRIC_CAPS, caps, 0);
    }
    // The effects file as the secondary table (loose model files use it).
    void LoadEffects(bool byFileId = true) {
        const std::vector<uint8_t> bytes = KmetWrite(Effects(byFileId));
        // The first argument leaves the primary table empty; the file becomes table 1. A later
        // call to ModelEffectsStartup puts another file in its place, which several tests use.
        ModelEffectsStartup(0, PlainFile("effects.kmet", bytes).c_str());
        // A failed assertion here leaves only this helper, not the calling test, which then goes
        // on without effects.
        ASSERT_TRUE(ModelEffectsValid(ModelEffectsGetTable(1)));
    }
    // A model of one layered material of `layers` layers.
    CModelGeometryRecord* Layered(const std::string& name, unsigned layers) {
        MdlDesc d = MdlTestDesc();
        MdlDescLayeredMtl m;
        m.layers.assign(layers, MdlDescLayer{});
        // Replaces the two layered materials that MdlTestDesc brings, so index 0 is the one
        // material of the geometry and its layers start at layer 0. SetLayers and Build count on
        // that.
        d.geometry.layered = {m};
        HModel model = Create(name, d, MODEL_FLAG_MATERIALS_AT_ONCE);
        return Rec(model)->m_geom;
    }
    // Edits the loaded geometry in place, so one model can serve a whole table of cases. Missing
    // flags become 0, while layers beyond the given ops keep what they had: a single op is enough
    // to prepare the fifteen-layer geometry. In the tests that go through Build, pixelShader 0
    // ends in a layers shader and 1 in the two-layer shading or its passes.
    static void SetLayers(CModelGeometryRecord* g, const std::vector<uint32_t>& ops, const std::vector<uint32_t>& flags,
                          uint32_t pixelShader = 1, uint32_t sortOrder = 0) {
        for (size_t i = 0; i < ops.size(); ++i) {
            g->m_layers[MODEL_LAYER_TEXOP][i] = ops[i];
            g->m_layers[MODEL_LAYER_FLAGS][i] = i < flags.size() ? flags[i] : 0;
        }
        g->m_layeredMtls[0].pixelShader = pixelShader;
        g->m_layeredMtls[0].sortOrder = sortOrder;
    }
    // Builds material 0 without blit textures. The caller owns the handle returned and closes it.
    // The list bits go to a local when the caller does not want them.
    static HGrMaterial Build(CModelGeometryRecord* g, int32_t key, uint32_t* bits = nullptr) {
        uint32_t ignored = 0;
        return ModelMaterialBuildLayered(g, 0, 0, key, nullptr, 0, 0, bits ? bits : &ignored);
    }
    // A model with one layered and one binary material whose file is kBinaryFileId, in
    // a test archive with both material files.
    HModel BinaryModel(const std::string& name) {
        CArchiveBuilder builder;
        const std::vector<uint8_t> file = MaterialFile();
        builder.AddFile(kBinaryFileId, 0, ArchiveBytes(file.begin(), file.end()));
        // Both entries hold the same bytes, so a test tells the original from its replacement by
        // the material object, not by content.
        builder.AddFile(kReplacementFileId, 0, ArchiveBytes(file.begin(), file.end()));
        // The archive has to be in place before Create, because the model is asked to make its
        // materials at once and needs the file then.
        UseArchive(builder);
        MdlDesc d = MdlTestDesc();
        char16_t path[4];
        // Turns the id into a short path that fits four characters with its terminator, the form
        // in which a model names a file by id.
        FileIdToPath(path, kBinaryFileId);
        d.materials = {path};
        MdlDescBinaryMtl b;
        b.layers = {MdlDescBinaryLayer{}, MdlDescBinaryLayer{}};
        // Three constants give the valid indices 0 to 2.
        b.constants = {{0, 0, "mdlA"}, {0, 0, "mdlB"}, {0, 0, "mdlC"}};
        d.geometry.binary = {b};
        d.geometry.geosets.push_back(MdlTestGeoset({{{0, 0, 1}}, {{10, 0, 1}}, {{0, 10, 1}}}, {0, 1, 2}, 2));
        return Create(name, d, MODEL_FLAG_MATERIALS_AT_ONCE);
    }
};

} // namespace

// ---- lists -----------------------------------------------------------------------------------

TEST_F(MdlTexTest, ModelsOfOneGeometryShareAListUntilTenSecondsAfterTheLastRelease) {
    const std::u16string name = Loose("shared.mdl", MdlTestDesc());
    const unsigned before = ModelMaterialListsAlive();
    // Both models come from one file and so share its geometry. Each holds two lists, the main one
    // for key 0 and a second for key 1, hence the growth by two and not four.
    HModel a = Create(name), b = Create(name);
    EXPECT_EQ(Rec(a)->m_mtls, Rec(b)->m_mtls);
    EXPECT_EQ(Rec(a)->m_mtls2, Rec(b)->m_mtls2);
    EXPECT_NE(Rec(a)->m_mtls, Rec(a)->m_mtls2) << "key 0 and key 1";
    EXPECT_EQ(ModelMaterialListsAlive(), before + 2);
    ModelMtlList* main = Rec(a)->m_mtls;
    Close(a);
    // A full expiry period passes while b still holds the lists. Time counts only against lists
    // that nobody holds, so none may go.
    ModelMaterialsUpdate(MODEL_MTL_EXPIRY_TICKS);
    EXPECT_EQ(ModelMaterialListsUnused(), 0u) << "b still holds both";
    Close(b);
    EXPECT_EQ(ModelMaterialListsUnused(), 2u);
    // One tick short of the limit the lists still exist, and creating c takes them back into use.
    ModelMaterialsUpdate(MODEL_MTL_EXPIRY_TICKS - 1);
    HModel c = Create(name);
    EXPECT_EQ(Rec(c)->m_mtls, main) << "asked for before its time was up";
    EXPECT_EQ(ModelMaterialListsUnused(), 0u);
    Close(c);
    // The time starts anew with this release. Had the earlier ticks been kept, the two spans of
    // one tick under the limit would add up to more than the limit and the lists would be gone
    // here.
    ModelMaterialsUpdate(MODEL_MTL_EXPIRY_TICKS - 1);
    EXPECT_EQ(ModelMaterialListsUnused(), 2u);
    // The last missing tick destroys both lists and brings the count back to where the test began.
    ModelMaterialsUpdate(1);
    EXPECT_EQ(ModelMaterialListsUnused(), 0u);
    EXPECT_EQ(ModelMaterialListsAlive(), before);
}

TEST_F(MdlTexTest, ListsDifferByBlitTexturesAndFlags) {
    const std::u16string name = Loose("variants.mdl", MdlTestDesc());
    HGrTexture skin = GrBuildSolidTexture(0xFF123456);
    // Only slot 0 is filled; the remaining slots are null.
    HGrTexture blits[MODEL_NUM_TEX_BLITIDS] = {skin};
    HModel plain = Create(name);
    HModel atOnce = Create(name, MODEL_FLAG_MATERIALS_AT_ONCE);
    HModel blitted = ModelCreate(name.c_str(), {0, 0, 0}, 0, blits);
    // This model was made by calling ModelCreate directly, so it is added by hand to the models
    // the fixture keeps track of.
    m_models.push_back(blitted);
    EXPECT_NE(Rec(plain)->m_mtls, Rec(atOnce)->m_mtls);
    EXPECT_NE(Rec(plain)->m_mtls, Rec(blitted)->m_mtls);
    // The flag kept in a list is the reverse of the model's: 2 for a model that did not ask for
    // its materials at once, 0 for one that did.
    EXPECT_EQ(Rec(plain)->m_mtls->listFlags, 2u);
    EXPECT_EQ(Rec(atOnce)->m_mtls->listFlags, 0u);
    HandleClose(skin);
}

// The bits a list sets leave the model with it, also when the next list is one the
// cache already holds.
TEST_F(MdlTexTest, ReplacingAListClearsItsBitsAlsoForACachedList) {
    LoadEffects();
    HModel model = Create("tint.mdl", MdlTestDesc());
    ModelMtlList* plain = Rec(model)->m_mtls;
    EXPECT_FALSE(ModelGetFlags(model) & MODEL_FLAG_TINTED);
    // The key runs through 0x02 to 0x0102 and back through 0x02 to 0. Only 0x0102 has an effect in
    // the file, so the tint may come from that list alone.
    ModelAddMaterialVariant(model, 2);
    ModelAddMaterialVariant(model, 1);
    EXPECT_EQ(Rec(model)->m_variants, kVariant);
    EXPECT_TRUE(ModelGetFlags(model) & MODEL_FLAG_TINTED) << "the effect tints";
    ModelRemoveMaterialVariant(model, 1);
    ModelRemoveMaterialVariant(model, 2);
    // No model time passes in this test, so the first list is still cached and comes back as the
    // same object. Its bits have to be applied from the cached list, since nothing is built this
    // time.
    EXPECT_EQ(Rec(model)->m_mtls, plain) << "from the cache";
    EXPECT_FALSE(ModelGetFlags(model) & MODEL_FLAG_TINTED);
}

TEST_F(MdlTexTest, TheVariantSetKeepsTheFourLargestIdsInDescendingOrder) {
    HModel model = Create("set.mdl", MdlTestDesc());
    // Each step starts from the set the previous one left. The key has the smallest id in the
    // highest byte: adding 25 to 0x0A141E28 (10, 20, 30, 40) drops the 0x0A at the top and gives
    // 0x14191E28. Removing 30 (0x1E) closes the gap and leaves 0x00141928.
    struct Step {
        uint32_t id;
        bool add;
        uint32_t key;
    } steps[] = {
        {10, true, 0x0000000A},  {30, true, 0x00000A1E}, {20, true, 0x000A141E},
        {40, true, 0x0A141E28},  {25, true, 0x14191E28}, // above the smallest: 10 falls out
        {5, true, 0x14191E28},                           // below all four: nothing
        {30, true, 0x14191E28},                          // present: nothing
        {300, true, 0x14191E28},                         // beyond 255: logged, nothing
        {30, false, 0x00141928}, {7, false, 0x00141928},
    };
    for (const Step& s : steps) {
        if (s.add)
            ModelAddMaterialVariant(model, s.id);
        else
            ModelRemoveMaterialVariant(model, s.id);
        EXPECT_EQ(Rec(model)->m_variants, s.key) << (s.add ? "add " : "remove ") << s.id;
    }
    // Only the id 300 is worth a log line. An id that is too small, already present or not there
    // to remove is passed over silently.
    EXPECT_EQ(LogCount("id<=255"), 1u);
    // The list in use follows the set and carries the same key.
    EXPECT_EQ(Rec(model)->m_mtls->key, (int32_t)0x00141928);
}

TEST_F(MdlTexTest, ATextureLevelChangeDestroysOnlyUnusedLists) {
    HModel kept = Create("kept.mdl", MdlTestDesc());
    HModel gone = Create("gone.mdl", MdlTestDesc());
    Close(gone);
    // The closed model leaves its two lists, for key 0 and key 1. The other model has a geometry
    // of its own, so it shares neither.
    EXPECT_EQ(ModelMaterialListsUnused(), 2u);
    ModelMtlList* main = Rec(kept)->m_mtls;
    HGrMaterial material = main->mtls[0];
    // Unused lists go at once, without any model time passing. A list in use keeps materials made
    // for the old level, so a model does not lose them while it is alive.
    ModelSetTextureLevel(1);
    EXPECT_EQ(ModelGetTextureLevel(), 1u);
    EXPECT_EQ(ModelMaterialListsUnused(), 0u);
    EXPECT_EQ(Rec(kept)->m_mtls, main);
    EXPECT_EQ(main->mtls[0], material) << "lists in use keep their materials";
    ModelSetTextureLevel(1);
    ModelSetTextureLevel(0);
}

TEST_F(MdlTexTest, DebugListsHaveNoEffectData) {
    LoadEffects();
    HModel model = Create("debug.mdl", MdlTestDesc());
    // Shows that the ordinary list does point at the loaded table, so the null in the debugging
    // lists below means something.
    EXPECT_EQ(Rec(model)->m_mtls->effects, ModelEffectsGetTable(1));
    struct Case {
        uint32_t mode;
        int32_t key;
    } cases[] = {{1, MODEL_MTL_KEY_MIP_VIEW}, {2, MODEL_MTL_KEY_COMPLEXITY}};
    for (const Case& c : cases) {
        EXPECT_EQ(ModelSetDebugView(model, c.mode), 1);
        EXPECT_EQ(Rec(model)->m_mtls->key, c.key);
        EXPECT_EQ(Rec(model)->m_mtls->effects, nullptr);
    }
    // The loop leaves the model in view 2, whose list is filled with the shared complexity
    // material. The tint flag checked next comes from that same view.
    EXPECT_EQ(Mat(Rec(model)->m_mtls->mtls[0]), Mat(ModelMaterialsShared(MODEL_FALLBACK_COMPLEXITY)));
    EXPECT_TRUE(ModelGetFlags(model) & MODEL_FLAG_TINTED);
    // An unknown view is refused with 0; view 0 is a valid request and leads back to the ordinary
    // list.
    EXPECT_EQ(ModelSetDebugView(model, 3), 0);
    EXPECT_EQ(ModelSetDebugView(model, 0), 1);
    EXPECT_EQ(Rec(model)->m_mtls->key, 0);
}

// The index list of a binary material follows its replacement's own-constant settings
// (an index beyond the constants stored as 0); without a replacement it holds all of
// its constants. The replacement's constant value reaches the submodel.
TEST_F(MdlTexTest, BinaryReplacementsGiveFileTexturesIndicesAndSettings) {
    // The model is made before any effects are loaded, so its first list is certain to hold the
    // unreplaced material.
    HModel model = BinaryModel("binary.mdl");
    CModel* rec = Rec(model);
    const ModelMtlList* plain = rec->m_mtls;
    const unsigned at = rec->m_geom->m_layeredMtlCount; // the binary material, after the layered ones
    ASSERT_EQ(plain->count, at + 1);
    // All materials of a list share one index array. Each has the half-open range from rangeStart
    // to rangeEnd in it.
    EXPECT_EQ(std::vector<uint32_t>(plain->indices.Data() + plain->rangeStart[at],
                                    plain->indices.Data() + plain->rangeEnd[at]),
              (std::vector<uint32_t>{0, 1, 2}));
    LoadEffects();
    ModelAddMaterialVariant(model, 2);
    ModelAddMaterialVariant(model, 1);
    const ModelMtlList* variant = rec->m_mtls;
    ASSERT_EQ(variant->key, (int32_t)kVariant);
    EXPECT_TRUE(variant->replaced[at]);
    // Own constant 1 is below the three constants and stays. Own constant 5 is not and becomes 0,
    // so the order 1, 0 follows the settings and not the file's constants.
    EXPECT_EQ(std::vector<uint32_t>(variant->indices.Data() + variant->rangeStart[at],
                                    variant->indices.Data() + variant->rangeEnd[at]),
              (std::vector<uint32_t>{1, 0}));
    // Just the constant value lands here. The two own-constant settings went into the index range
    // instead.
    ASSERT_EQ(variant->settings[at].size(), 1u);
    EXPECT_EQ(variant->settings[at][0].constId, GrMatConstGetId("mdlGlowColor"));
    EXPECT_EQ(variant->settings[at][0].value[1], 0.25f);
    // The model has let go of the plain list by now, but without passing model time it stays in
    // the cache, so its materials can still be compared.
    EXPECT_NE(Mat(variant->mtls[at]), Mat(plain->mtls[at]));
}

// ---- construction ----------------------------------------------------------------------------

// Two-layer shading by the device's capability bits: the program with both bits and
// two layers, the built-in records with 0x8000 alone, else the fixed-function passes.
TEST_F(MdlTexTest, TwoLayerShadingFollowsTheCapabilityBits) {
    CModelGeometryRecord* two = Layered("two.mdl", 2);
    CModelGeometryRecord* three = Layered("three.mdl", 3);
    // The program needs both bits, 0x8200, and exactly two layers. With 0x8000 alone the sort
    // order picks a record, 2 having its own pair, and the texture level picks within the pair.
    // Three layers reach their built-in record only with third op 14 at level 1; op 13, or level
    // 0, falls back to passes. A builtin of -1 means that no record is expected.
    struct Case {
        uint32_t caps;
        CModelGeometryRecord* g;
        uint32_t sort, level, thirdOp;
        uint32_t kind;
        int builtin;
    } cases[] = {
        {0x8200, two, 0, 0, 0, GR_SHADER_KIND_PROGRAMS, -1},
        {0x8000, two, 2, 0, 0, GR_SHADER_KIND_FILE, MODEL_BUILTIN_BLEND_SORT2_LEVEL0},
        {0x8000, two, 2, 1, 0, GR_SHADER_KIND_FILE, MODEL_BUILTIN_BLEND_SORT2_LEVEL1},
        {0x8000, two, 0, 0, 0, GR_SHADER_KIND_FILE, MODEL_BUILTIN_BLEND_LEVEL0},
        {0x8000, two, 3, 1, 0, GR_SHADER_KIND_FILE, MODEL_BUILTIN_BLEND_LEVEL1},
        {0x8000, three, 0, 1, 14, GR_SHADER_KIND_FILE, MODEL_BUILTIN_THREE_LEVEL1},
        {0x8000, three, 0, 0, 14, GR_SHADER_KIND_PASSES, -1},
        {0x8000, three, 0, 1, 13, GR_SHADER_KIND_PASSES, -1},
        {0x8200, three, 0, 0, 13, GR_SHADER_KIND_PASSES, -1},
        {0x0200, two, 0, 0, 0, GR_SHADER_KIND_PASSES, -1},
        {0, two, 0, 0, 0, GR_SHADER_KIND_PASSES, -1},
    };
    for (const Case& c : cases) {
        // Capabilities, level and layers are all read during the build, so they are set first, and
        // anew for each case as the two geometries are reused.
        SetCaps(c.caps);
        ModelSetTextureLevel(c.level);
        SetLayers(c.g, {0, 13, c.thirdOp}, {}, 1, c.sort);
        HGrMaterial m = Build(c.g, 0);
        ASSERT_TRUE(m);
        EXPECT_EQ(Kind(m), c.kind) << std::hex << c.caps << " sort " << std::dec << c.sort << " level " << c.level;
        EXPECT_EQ(Builtin(m), c.builtin) << std::hex << c.caps << " sort " << std::dec << c.sort;
        if (c.kind == GR_SHADER_KIND_PROGRAMS) {
            // Both bits of the mask are wanted, not just one of them.
            EXPECT_EQ(Mat(m)->m_flags & 0x1800000, 0x1800000u);
        }
        HandleClose(m);
    }
}

// The fixed-function passes by layer count, effect bit and the third and fourth ops.
TEST_F(MdlTexTest, FixedFunctionPassesFollowTheTable) {
    CModelGeometryRecord* g2 = Layered("p2.mdl", 2);
    CModelGeometryRecord* g3 = Layered("p3.mdl", 3);
    CModelGeometryRecord* g4 = Layered("p4.mdl", 4);
    // Only the cases with key kVariant use the effect; those with key 0 build as if no effects
    // were loaded.
    LoadEffects();
    // The first is the stage of the opening pass whenever another pass follows, and the second
    // ends each later pass. Later passes carry the sticky bit 0x80000 on both of their stages.
    const Stage s1{0x0C03, 13, 14, 0}, back{2, 16, 14, 0x80000};
    // With two layers there is a single pass, its buffer operation 7, or 0 at sort order 2. Every
    // further layer adds a pass whose buffer operation follows that layer's op: 13 gives 13, 7
    // gives 7 and 3 gives 4. The alpha operation of its first stage is 21 for op 7 and 16 for the
    // others. The effect's layer comes last and has its own stage word, 0x0303.
    struct Case {
        const char* name;
        CModelGeometryRecord* g;
        std::vector<uint32_t> ops;
        int32_t key;
        uint32_t sort;
        std::vector<Pass> passes;
    } cases[] = {
        {"two", g2, {0, 13}, 0, 0, {{7, {{0x0603, 14, 14, 0}}}}},
        {"two sort 2", g2, {0, 13}, 0, 2, {{0, {{0x0603, 14, 14, 0}}}}},
        {"three", g3, {0, 13, 13}, 0, 0, {{7, {s1}}, {13, {{3, 0, 16, 0x80000}, back}}}},
        {"three, op 7", g3, {0, 13, 7}, 0, 0, {{7, {s1}}, {7, {{3, 0, 21, 0x80000}, back}}}},
        {"three, op 3", g3, {0, 13, 3}, 0, 0, {{7, {s1}}, {4, {{3, 0, 16, 0x80000}, back}}}},
        {"two and the effect's layer",
         g2,
         {0, 13},
         (int32_t)kVariant,
         0,
         {{7, {s1}}, {7, {{0x0303, 13, 21, 0x80000}, back}}}},
        {"four",
         g4,
         {0, 13, 13, 7},
         0,
         0,
         {{7, {s1}}, {13, {{3, 0, 16, 0x80000}, back}}, {7, {{3, 0, 21, 0x80000}, back}}}},
        {"three and the effect's layer",
         g3,
         {0, 13, 7},
         (int32_t)kVariant,
         0,
         {{7, {s1}}, {7, {{3, 0, 21, 0x80000}, back}}, {7, {{0x0303, 13, 21, 0x80000}, back}}}},
    };
    for (const Case& c : cases) {
        SetLayers(c.g, c.ops, {}, 1, c.sort);
        HGrMaterial m = Build(c.g, c.key);
        EXPECT_EQ(Passes(m), c.passes) << c.name;
        HandleClose(m);
    }
}

// Key 1: single pass, swapped pair, all ops 3, then the normal build; a device that
// refuses each validated material sends the build on to the next attempt.
TEST_F(MdlTexTest, TranslucentBuildTriesItsAttemptsInOrder) {
    CModelGeometryRecord* g = Layered("translucent.mdl", 2);
    // The refused cases repeat the input of an accepted one, so the only difference is the
    // device's answer. They end in the normal build, which gives a layers shader here because the
    // pixel shader is 0.
    struct Case {
        const char* name;
        std::vector<uint32_t> ops, flags;
        bool refuse;
        uint32_t kind;
        std::vector<Pass> passes;
    } cases[] = {
        {"single pass", {0, 13}, {0, 0}, false, GR_SHADER_KIND_PASSES, {{7, {{0x0221, 0, 13, 0}, {1, 13, 16, 0}}}}},
        {"single pass, 0x22", {8, 14}, {0x22, 0x200022}, false, GR_SHADER_KIND_PASSES, {{7, {{0x0603, 13, 13, 0}}}}},
        {"swapped pair", {0, 5}, {0, 0x22}, false, GR_SHADER_KIND_PASSES, {{7, {{0x0C03, 13, 0, 0}, {9, 19, 0, 0}}}}},
        {"all op 3", {3, 3}, {0x20, 0x20}, false, GR_SHADER_KIND_LAYERS, {}},
        {"refused single pass", {0, 13}, {0, 0}, true, GR_SHADER_KIND_LAYERS, {}},
        {"refused swapped pair", {0, 5}, {0, 0x22}, true, GR_SHADER_KIND_LAYERS, {}},
    };
    for (const Case& c : cases) {
        SetLayers(g, c.ops, c.flags, 0, 0);
        // Any result but 0 makes the device refuse a validated shader. It is set for every case,
        // so a refusal does not leak into the next one.
        GrRecordingSetResult(DDI_CMD_VALIDATE_SHADER, c.refuse ? 7 : 0);
        uint32_t bits = 0;
        HGrMaterial m = ModelMaterialBuildTranslucent(g, 0, 0, nullptr, 0, 0, &bits);
        ASSERT_TRUE(m) << c.name;
        EXPECT_EQ(Kind(m), c.kind) << c.name;
        // Pass lists are compared only where passes are expected; a layers shader has none to
        // unpack.
        if (c.kind == GR_SHADER_KIND_PASSES) {
            EXPECT_EQ(Passes(m), c.passes) << c.name;
        }
        if (std::string(c.name) == "all op 3") {
            const CIGrMatShaderLayers* layers = (const CIGrMatShaderLayers*)Mat(m)->m_shader;
            // The layers went in with op 3 and flag 0x20. They come out with op 4 and both bits of
            // 0x12 set, which sets this attempt apart from a normal build that also gives a layers
            // shader.
            EXPECT_EQ(layers->m_layers.op.Data()[0], 4u);
            EXPECT_EQ(layers->m_layers.flags.Data()[0] & 0x12, 0x12u);
        }
        HandleClose(m);
    }
}

// At texture level 1 layers asking for both 0x22 take 0x24 and the material 0x2000; at
// level 0 nothing changes and material files take 0x4000.
TEST_F(MdlTexTest, TheLayerAdjustmentFollowsTheTextureLevel) {
    CModelGeometryRecord* g = Layered("level.mdl", 1);
    struct Case {
        // The mask 0x26 covers the bits 0x20, 0x04 and 0x02. From 0x22, level 1 keeps 0x20 and
        // trades 0x02 for 0x04, giving 0x24; level 0 leaves 0x22 as it is.
        unsigned level;
        uint32_t layerFlags, materialBit;
    } cases[] = {{1, 0x24, 0x2000}, {0, 0x22, 0}};
    for (const Case& c : cases) {
        ModelSetTextureLevel(c.level);
        SetLayers(g, {0}, {0x22}, 0, 0);
        HGrMaterial m = Build(g, 0);
        const CIGrMatShaderLayers* layers = (const CIGrMatShaderLayers*)Mat(m)->m_shader;
        EXPECT_EQ(layers->m_layers.flags.Data()[0] & 0x26, c.layerFlags) << c.level;
        EXPECT_EQ(Mat(m)->m_flags & 0x2000, c.materialBit) << c.level;
        HandleClose(m);
    }
    const std::vector<uint8_t> file = MaterialFile();
    const std::u16string path = PlainFile("plain.kmat", file);
    for (unsigned level : {0u, 1u}) {
        ModelSetTextureLevel(level);
        // A texture of the shared set, so the test does not close it. It fills both slots the file
        // asks for.
        HGrTexture t = ModelMaterialsSolid(MODEL_SOLID_WHITE);
        HGrTexture textures[2] = {t, t};
        HGrMaterial m = ModelMaterialCreateFromFile(u"c:\\models\\a.mdl", path.c_str(), 2, textures, 0, nullptr, 0);
        ASSERT_TRUE(m);
        // The reverse of the bit above: 0x4000 is set at level 0 and missing at level 1.
        EXPECT_EQ(Mat(m)->m_flags & 0x4000, level ? 0u : 0x4000u) << level;
        HandleClose(m);
    }
}

// A model's vertices carry no colour: a layer that combines its texture with the vertex
// colour or alpha gets the lit colour there, and its material's shader says so, which is
// what makes a draw gather lights. The file's layer bits say it as 0x8 (vertex colour)
// or 0x1000 (vertex alpha) with an op of the argument (0x2 modulate).
TEST_F(MdlTexTest, ALayerAsksForLightByTakingTheVertexColourAsItsArgument) {
    // The values combine an argument with an op: 0x0A is vertex colour 0x8 with modulate 0x2, and
    // 0x1002 is vertex alpha with the same op. 0x0B adds a second op, 0x1, and the two cancel the
    // request.
    struct Case {
        uint16_t fileFlags;
        unsigned level;
        bool lit;
    } const cases[] = {
        {0x0A, 0, true},   // texture times vertex colour
        {0x0A, 1, true},   // the same, doubled, at texture level 1
        {0x1002, 0, true}, // texture alpha times vertex alpha
        {0x08, 0, false},  // an argument without an op is dropped
        {0x0B, 0, false},  // two ops at once: neither, and so no argument
        {0x22, 0, false},  // the graphics core's bits written as file bits: 0x20 is another flag
        {0, 0, false},
    };
    unsigned n = 0;
    for (const Case& c : cases) {
        ModelSetTextureLevel(c.level);
        MdlDesc d = MdlTestDesc();
        // The flags go into the description before the file is written, so the conversion from
        // file bits to graphics bits is tested as well. SetLayers would bypass it.
        d.geometry.layered[0].layers[0].flags = c.fileFlags;
        // Each case gets a file name of its own, so no case can pick up the geometry of the one
        // before.
        HModel model = Create("lit" + std::to_string(n++) + ".mdl", d, MODEL_FLAG_MATERIALS_AT_ONCE);
        const CIGrModel* gr = IGrModelDeref(ModelGetGrModel(model));
        ASSERT_TRUE(gr && gr->m_submodel.Count());
        EXPECT_EQ((gr->m_submodel.Data()[0].shaderFlags & GR_SHADER_VERTEX_COLOR) != 0, c.lit)
            << std::hex << c.fileFlags << " at level " << c.level;
    }
}

TEST_F(MdlTexTest, EffectLayersJoinOnlyWhereTheyMayAndStopAtSixteen) {
    LoadEffects();
    CModelGeometryRecord* one = Layered("one.mdl", 1);
    CModelGeometryRecord* fifteen = Layered("fifteen.mdl", 15);
    // The last field is the total number of layers expected. Sort order 11 and a first op of 3
    // each keep the effect's layer out, and fifteen own layers leave room for exactly one more.
    struct Case {
        const char* name;
        CModelGeometryRecord* g;
        uint32_t firstOp, sort;
        unsigned layers;
    } cases[] = {
        {"plain", one, 0, 0, 2},
        {"sort order 11", one, 0, 11, 1},
        {"first op 3", one, 3, 0, 1},
        {"fifteen and one", fifteen, 0, 0, 16},
    };
    for (const Case& c : cases) {
        SetLayers(c.g, {c.firstOp}, {}, 0, c.sort);
        uint32_t bits = 0;
        HGrMaterial m = Build(c.g, (int32_t)kVariant, &bits);
        ASSERT_EQ(Kind(m), GR_SHADER_KIND_LAYERS) << c.name;
        const unsigned own = c.g->m_layeredMtls[0].layerCount;
        const unsigned added = c.layers - own;
        // The tint bit is reported only when the effect's layer really joined, so a material that
        // refuses the layer does not mark its model as tinted.
        EXPECT_EQ(bits, added ? (uint32_t)MODEL_MTL_LIST_TINT : 0u) << c.name;
        const CIGrMatShaderLayers* layers = (const CIGrMatShaderLayers*)Mat(m)->m_shader;
        // The last op tells the outcome: 7 for the effect's layer at the end, or the material's
        // own first op where nothing was added to its single layer.
        EXPECT_EQ(layers->m_layers.op.Data()[layers->m_layers.op.Count() - 1], added ? 7u : c.firstOp) << c.name;
        HandleClose(m);
    }
    // An effect layer without a texture (type 2) samples white.
    KmetFile none = Effects(true);
    none.effects[0].layers = {KmetLayer{4, 2, 0, 0, 0}};
    ModelEffectsStartup(0, PlainFile("none.kmet", KmetWrite(none)).c_str());
    SetLayers(one, {0}, {}, 0, 0);
    HGrMaterial white = Build(one, (int32_t)kVariant);
    ASSERT_EQ(Kind(white), GR_SHADER_KIND_LAYERS);
    // The layer without a texture still takes a place in the texture set, which keeps the textures
    // in step with the layers.
    EXPECT_EQ(Mat(white)->m_texSet->m_texture.Count(), 2u);
    HandleClose(white);
    // Sixteen layers in all: one of the effect's two did not fit.
    KmetFile twoLayers = Effects(true);
    // The second effect layer has another operation code, so it would show as the last op if it
    // were let in. Fifteen own layers and the glow make sixteen, and the list ends there.
    twoLayers.effects[0].layers.push_back(KmetLayer{1, 0, 0, 0, 0});
    ModelEffectsStartup(0, PlainFile("two.kmet", KmetWrite(twoLayers)).c_str());
    SetLayers(fifteen, {0}, {}, 0, 0);
    HGrMaterial m = Build(fifteen, (int32_t)kVariant);
    const CIGrMatShaderLayers* layers = (const CIGrMatShaderLayers*)Mat(m)->m_shader;
    EXPECT_EQ(layers->m_layers.op.Data()[layers->m_layers.op.Count() - 1], 7u) << "the second effect layer is cut";
    HandleClose(m);
}

TEST_F(MdlTexTest, AMissingEffectOrReplacementGivesTheMissingEffectMaterialWithOneLine) {
    LoadEffects();
    HModel model = BinaryModel("missing.mdl");
    CModelGeometryRecord* g = Rec(model)->m_geom;
    // Drops the lines written while the model was created, so the counts below belong to this one
    // request.
    s_log.clear();
    s_severities.clear();
    ModelMtlList* list = nullptr;
    uint32_t flags = MODEL_FLAG_LOADED;
    // The file has no effect for 0x0300, so each material of the list has to fall back by itself,
    // with one log line apiece.
    ModelMaterialListGet(g, 0x0300, nullptr, 0, &list, &flags);
    CIGrMaterial* missing = Mat(ModelMaterialsShared(MODEL_FALLBACK_MISSING_EFFECT));
    ASSERT_EQ(list->count, 3u) << "two layered, one binary";
    for (unsigned i = 0; i < list->count; ++i)
        EXPECT_EQ(Mat(list->mtls[i]), missing) << i;
    EXPECT_EQ(LogCount("no effect found for 0x300"), 3u);
    // Collects the severities in the order they were logged, which also shows that the layered
    // materials are built before the binary one.
    std::vector<int> severities;
    for (const auto& line : s_severities)
        if (line.second.find("no effect found") != std::string::npos)
            severities.push_back(line.first);
    EXPECT_EQ(severities, (std::vector<int>{1, 1, 2})) << "layered, then binary";
    // Gives back the reference taken by ModelMaterialListGet; no model holds this list.
    ModelMaterialListRelease(list);

    // A binary file the effect has no entry for.
    KmetFile other = Effects(true);
    // The effect for kVariant exists this time, but its table names a different file as the one
    // replaced, so the lookup fails one step later than above.
    other.replaceIds = {0x4FFF};
    ModelEffectsStartup(0, PlainFile("other.kmet", KmetWrite(other)).c_str());
    s_log.clear();
    ModelReplacement r;
    // Starts as true, so the false expected below must have been written by the call.
    bool found = true;
    HGrMaterial m =
        ModelMaterialBuildBinary(g, 0, 0, nullptr, 0, 0, (int32_t)kVariant, ModelEffectsGetTable(1), &r, &found);
    EXPECT_EQ(Mat(m), missing);
    EXPECT_FALSE(found);
    EXPECT_EQ(LogCount("binary material 0x5000 lacks effect entry for for 0x102"), 1u);
    HandleClose(m);
}

// With path references the binary material's file is named relative to the art root
// and lower-cased; one outside the art root has no replacement.
TEST_F(MdlTexTest, PathReplacementsAreMatchedRelativeToTheArtRoot) {
    // The variable is set only around the loading of the effects. The art root therefore has to be
    // read and kept at that point, since it is gone again when the materials are built.
    setenv("ArtRoot", (TestTempDir() + "/art").c_str(), 1);
    LoadEffects(false);
    unsetenv("ArtRoot");
    MdlDesc d = MdlTestDesc();
    // Seen from art/models this leads to art/mat/skin.kmat, which relative to the root and in
    // lower case is the mat\skin.kmat of the effects file. Seen from the temporary folder itself
    // it leads outside the art root.
    d.materials = {u"..\\Mat\\Skin.KMAT"};
    MdlDescBinaryMtl b;
    b.layers = {MdlDescBinaryLayer{}, MdlDescBinaryLayer{}};
    d.geometry.binary = {b};
    // Parents come first, as mkdir makes one level at a time. A folder that already exists is no
    // obstacle.
    for (const char* folder : {"/art", "/art/models", "/art/fx"})
        mkdir((TestTempDir() + folder).c_str(), 0755);
    const std::vector<uint8_t> file = MaterialFile();
    // Only the replacement is put on disk. The file the model itself names is matched by its path
    // and never has to exist.
    ASSERT_TRUE(TestWriteFile(TestTempDir() + "/art/fx/glow.kmat", std::string(file.begin(), file.end())));
    CModelGeometryRecord* inside = Rec(Create("art/models/skin.mdl", d, MODEL_FLAG_MATERIALS_AT_ONCE))->m_geom;
    CModelGeometryRecord* outside = Rec(Create("skin.mdl", d, MODEL_FLAG_MATERIALS_AT_ONCE))->m_geom;
    const ModelEffectTable* table = ModelEffectsGetTable(1);
    ModelReplacement r;
    bool found = false;
    s_log.clear();
    HGrMaterial m = ModelMaterialBuildBinary(inside, 0, 0, nullptr, 0, 0, (int32_t)kVariant, table, &r, &found);
    // On failure the first log line is printed along, which usually names the reason.
    EXPECT_TRUE(found) << (s_log.empty() ? "" : s_log.front());
    EXPECT_NE(Mat(m), Mat(ModelMaterialsShared(MODEL_FALLBACK_MISSING_EFFECT)));
    HandleCloseSafe(m);
    s_log.clear();
    m = ModelMaterialBuildBinary(outside, 0, 0, nullptr, 0, 0, (int32_t)kVariant, table, &r, &found);
    // The variable was left true by the call before, so this again shows that the result is
    // written on failure.
    EXPECT_FALSE(found);
    EXPECT_EQ(Mat(m), Mat(ModelMaterialsShared(MODEL_FALLBACK_MISSING_EFFECT)));
    // Either message is accepted, but only one line in all.
    EXPECT_EQ(LogCount("unable to create effect key for model") + LogCount("lacks effect entry"), 1u);
    HandleCloseSafe(m);
}

// ---- debugging views and appearance entries ------------------------------------------------

// Level 1 red, 2 green, 3 and on blue; levels without a whole block left alone; a
// three-colour DXT1 block stays three-colour.
TEST_F(MdlTexTest, TheMipViewTintsEachLevelOfADxtImage) {
    unsigned alphaEnc = 0, alphaMode = 0;
    ASSERT_TRUE(ImgDxtGetFormatCoding(GR_FORMAT_DXT1, &alphaEnc, &alphaMode));
    uint32_t texels[16];
    // Red rises from 0 to 240 while blue falls from 255 to 15, so the block gets two clearly
    // different end colours. All texels are opaque, which allows the four-colour form.
    for (unsigned i = 0; i < 16; ++i)
        texels[i] = 0xFF000000 | (i * 16) << 16 | (255 - i * 16);
    uint32_t four[4] = {}, three[4] = {};
    unsigned count = 0;
    ImgDxtEncodeBlock(four, &count, texels, alphaEnc, alphaMode);
    texels[5] = 0; // a transparent texel: the three-colour form
    ImgDxtEncodeBlock(three, &count, texels, alphaEnc, alphaMode);
    // A DXT1 block starts with two 16-bit colours, low byte first, followed by four bytes of
    // indices. A first colour greater than the second means four colours; otherwise the block has
    // three and a transparent one.
    auto endpoints = [](const uint8_t* block) {
        return std::make_pair((uint16_t)(block[0] | block[1] << 8), (uint16_t)(block[2] | block[3] << 8));
    };
    // Makes sure the two sample blocks really are of different forms, since the checks below
    // depend on it.
    ASSERT_GT(endpoints((const uint8_t*)four).first, endpoints((const uint8_t*)four).second);
    ASSERT_LE(endpoints((const uint8_t*)three).first, endpoints((const uint8_t*)three).second);
    ImgFileBytes payload;
    // Sizes run from 256 by 64 down to 4 by 1, with blocks rounded up. The two sample blocks
    // alternate, and level 5, at 8 by 2, still has two of them, so both forms can be checked on
    // each tinted level.
    for (unsigned level = 0; level < 7; ++level) {
        const uint32_t w = 256 >> level, h = 64 >> level;
        const uint32_t blocks = ((w + 3) / 4) * ((h + 3) / 4);
        for (uint32_t b = 0; b < blocks; ++b) {
            const uint8_t* block = (const uint8_t*)(b % 2 ? three : four);
            payload.insert(payload.end(), block, block + 8);
        }
    }
    const std::u16string path = PlainFile("tinted.dds", DdsWrite(DdsDxtSpec("DXT1", 256, 64, 7), payload));
    HGrTexture texture = ModelLoadDebugTexture(path.c_str());
    CIGrTexture2dData* data = GrTextureDataOf(texture);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->m_levels, 7u);
    // Pairs of 5-6-5 colours, 0xF800 being full red. The second is slightly smaller, which keeps
    // the four-colour order. The entries for levels 0 and 6 are not read, as the loop skips those
    // levels.
    const std::pair<uint16_t, uint16_t> tints[7] = {
        {0, 0}, {0xF800, 0xF000}, {0x07E0, 0x07D0}, {0x001F, 0x001E}, {0x001F, 0x001E}, {0x001F, 0x001E}, {0, 0}};
    for (unsigned level = 0; level < 7; ++level) {
        void* bits = nullptr;
        unsigned format = 0;
        ImgDims dims{};
        data->GetLevel(level, &bits, &format, &dims);
        ASSERT_TRUE(bits) << level;
        const uint8_t* first = (const uint8_t*)bits;
        if (level == 0 || level == 6) {
            EXPECT_EQ(memcmp(first, four, 8), 0) << "level " << level << " keeps its colours";
            continue;
        }
        EXPECT_EQ(endpoints(first), tints[level]) << level;
        // A three-colour block takes the same tint with its colours exchanged. In the other order
        // it would turn into a four-colour block and its transparent texels would become opaque.
        const std::pair<uint16_t, uint16_t> swapped{tints[level].second, tints[level].first};
        EXPECT_EQ(endpoints(first + 8), swapped) << level << ": still three-colour";
        // Only the colours are replaced, so the picture's pattern stays visible in the tint.
        EXPECT_EQ(memcmp(first + 4, (const uint8_t*)four + 4, 4), 0) << level << ": indices kept";
    }
    HandleClose(texture);

    // A square image with a full chain of nine levels, down to 1 by 1. DXT1 takes half a byte per
    // texel, and twice the size of the top level is ample for the whole chain. The filling does
    // not matter here.
    const std::u16string square = PlainFile(
        "square.dds", DdsWrite(DdsDxtSpec("DXT1", 256, 256, 9), ImgFileBytes((size_t)(256 * 256 / 2) * 2, 0x33)));
    texture = ModelLoadDebugTexture(square.c_str());
    EXPECT_EQ(GrTextureDataOf(texture)->m_levels, 9u);
    HandleClose(texture);
}

TEST_F(MdlTexTest, TheMipViewGivesWhiteForFilesItCannotUse) {
    // The 12 by 8 image has 3 by 2 blocks of 8 bytes, so its 48 bytes are complete and only the
    // dimensions can be objected to.
    const std::u16string odd = PlainFile("odd.dds", DdsWrite(DdsDxtSpec("DXT1", 12, 8, 1), ImgFileBytes(48, 0)));
    struct Case {
        std::u16string path;
        const char* line;
    } cases[] = {{odd, "MdlTex: Invalid texture dimensions for"},
                 {u"c:\\nowhere\\none.dds", "MdlTex: can't load texture"}};
    for (const Case& c : cases) {
        s_log.clear();
        HGrTexture texture = ModelLoadDebugTexture(c.path.c_str());
        EXPECT_EQ(LogCount(c.line), 1u) << c.line;
        // The texture data is compared, not the handle, to show that the shared white texture is
        // used. The handle returned is still the caller's to close.
        EXPECT_EQ(GrTextureDataOf(texture), GrTextureDataOf(ModelMaterialsSolid(MODEL_SOLID_WHITE))) << c.line;
        EXPECT_EQ(SeverityOf(c.line), 2);
        HandleClose(texture);
    }
}

// Needs neither device nor model, so it runs without the fixture. Each unit moves one channel by
// 0x33, a fifth of 255: red climbs from 5 to 10, then green falls from 10 to 15. Beyond 15 the
// colour stays red.
TEST(MdlTexComplexity, ColoursRunFromWhiteThroughGreenAndYellowToRed) {
    struct Case {
        unsigned n;
        uint32_t colour;
    } cases[] = {{0, 0xFFFFFFFF},  {5, 0xFF00FF00},  {6, 0xFF33FF00}, {10, 0xFFFFFF00},
                 {11, 0xFFFFCC00}, {15, 0xFFFF0000}, {40, 0xFFFF0000}};
    for (const Case& c : cases)
        EXPECT_EQ(ModelComplexityColor(c.n), c.colour) << c.n;
}

TEST_F(MdlTexTest, AppearanceEntriesRefuseSlotsAndSettingsBeyondTheirRange) {
    HModel model = Create("entries.mdl", MdlTestDesc());
    CModel* rec = Rec(model);
    ModelMtlList* main = rec->m_mtls;
    HGrTexture texture = GrBuildSolidTexture(0xFF00FF00);
    {
        // The capture lives for this one call, so an assertion raised elsewhere in the test is not
        // swallowed.
        AssertCapture capture;
        ModelSetTextureBlit(model, 6, texture);
        EXPECT_TRUE(capture.Saw("blitTexId<MODEL_NUM_TEX_BLITIDS"));
    }
    EXPECT_EQ(rec->m_mtls, main) << "nothing changed";
    const float value[4] = {1, 2, 3, 4};
    float before[4][4];
    memcpy(before, rec->m_colors, sizeof(before));
    {
        AssertCapture capture;
        // Index 4 is the first one past the four colour settings; the whole array is compared
        // afterwards, as a stray write could land in any of them.
        ModelSetColorParam(model, 4, value);
        EXPECT_TRUE(capture.Saw("No valid case for switch variable 'param'"));
    }
    EXPECT_EQ(memcmp(before, rec->m_colors, sizeof(before)), 0);
    // The last valid index, to show that the limit is not drawn one too low.
    ModelSetColorParam(model, 3, value);
    EXPECT_EQ(rec->m_colors[3][2], 3.0f);
    EXPECT_TRUE(ModelGetFlags(model) & MODEL_FLAG_COLORS_CHANGED);
    ModelSetTextureBlit(model, 0, texture);
    // The model may hold the texture under a handle of its own, so the data behind the handles is
    // compared. A null slot is handled first, so a refusal fails the check instead of crashing.
    EXPECT_EQ(rec->m_blitTexs[0] ? GrTextureDataOf(rec->m_blitTexs[0]) : nullptr, GrTextureDataOf(texture));
    // Setting a texture moves the model to a list made for it, and that list carries the model's
    // own handle.
    EXPECT_EQ(rec->m_mtls->blitTexs[0], rec->m_blitTexs[0]);
    HandleClose(texture);
}

TEST_F(MdlTexTest, TheSolidDxtTextureIsThreeLevelsOfOneWhiteBlock) {
    HGrTexture texture = ModelCreateSolidDxtTexture(0);
    CIGrTexture2dData* data = GrTextureDataOf(texture);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->m_levels, 3u);
    EXPECT_EQ(data->m_format, (uint32_t)GR_FORMAT_DXT1);
    // Both colours are white and 0xAA selects index 2 for each texel. Equal colours mean the
    // three-colour form, in which index 2 is the mix of the two and so white, while index 3 would
    // be transparent.
    const uint8_t white[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA};
    for (unsigned level = 0; level < 3; ++level) {
        void* bits = nullptr;
        unsigned format = 0;
        ImgDims dims{};
        data->GetLevel(level, &bits, &format, &dims);
        ASSERT_TRUE(bits);
        EXPECT_EQ(memcmp(bits, white, 8), 0) << level;
    }
    HandleClose(texture);
}

} // namespace MdlTexTestLocal

// Materials: interning of materials, texture sets and programs, the layer creator's
// dropping of hidden layers, the sort-order rules, readiness, residency, and what
// the back end reads through the texture-set and program callbacks.
#include "Tests/Engine/Gr/GrMaterialTestUtil.h"

namespace GrMaterialTestLocal {

namespace {

// Makes materials, texture sets and programs from fake textures and compares the objects behind
// the handles, because equal arguments are meant to end in one shared object. Layers() creates a
// material and gives it to Keep(), and Ptr() turns the handle into the object whose shader,
// texture set, flags and sort order are compared. Tests about devices first read Sent() to drop
// earlier output and then compare what follows. A test that closes a material by hand also takes
// it out of m_materials, so the handle is not left there for the fixture.
class GrMaterialTest : public GrMaterialFixture {
protected:
    // The layer count is the number of ops, so textures must hold at least that many handles.
    // Texture flags, array indices and transforms are passed as null.
    HGrMaterial Layers(const std::vector<HGrTexture>& textures, std::vector<uint32_t> ops, uint32_t flags = 0,
                       unsigned sortOrder = 0) {
        return Keep(GrMaterialCreate((unsigned)ops.size(), textures.data(), ops.data(), nullptr, nullptr, nullptr,
                                     flags, sortOrder));
    }
    static CIGrMaterial* Ptr(HGrMaterial material) { return GrMaterialDeref(material); }
};

// ---- interning ---------------------------------------------------------------------------------

TEST_F(GrMaterialTest, EqualArgumentsGiveOneMaterialAndAnotherSortOrderSharesTheShader) {
    // Materials a and b have the same arguments, c changes the sort order from 2 to 3, and d
    // changes the upper op from 3 to 13. That shows which part depends on what: the sort order
    // belongs to the material, the ops to the shader and the textures to the set.
    const std::vector<HGrTexture> textures = {Texture(), Texture()};
    HGrMaterial a = Layers(textures, {0, 3}, 0x1, 2);
    HGrMaterial b = Layers(textures, {0, 3}, 0x1, 2);
    HGrMaterial c = Layers(textures, {0, 3}, 0x1, 3);
    HGrMaterial d = Layers(textures, {0, 13}, 0x1, 2);
    ASSERT_TRUE(a && b && c && d);
    EXPECT_NE(a, b) << "each creation is a handle of its own";
    EXPECT_EQ(Ptr(a), Ptr(b));
    EXPECT_NE(Ptr(a), Ptr(c));
    EXPECT_EQ(Ptr(a)->m_shader, Ptr(c)->m_shader);
    EXPECT_EQ(Ptr(a)->m_texSet, Ptr(d)->m_texSet) << "another op, the same textures";
    EXPECT_NE(Ptr(a)->m_shader, Ptr(d)->m_shader);
}

TEST_F(GrMaterialTest, TexturesOfOneObjectAreOneSetAndTheLastHolderFreesItsId) {
    HGrTexture texture = Texture();
    CIGrTexture* object = GrTextureDeref(texture);
    // The same object fills both slots, and the set still has two entries, as the count at the end
    // shows.
    CIGrTexture* objects[] = {object, object};
    CIGrTexSet* first = GrTexSetCreate(2, objects);
    CIGrTexSet* second = GrTexSetCreate(2, objects);
    // Both calls return one object, and each gives the caller a reference, so two releases are
    // needed before the id becomes invalid.
    EXPECT_EQ(first, second);
    const uint32_t id = first->m_id;
    EXPECT_TRUE(GrIdMgrIsValid(DDI_KIND_TEXTURE_SET, id));
    HandleObjectRelease(second);
    EXPECT_TRUE(GrIdMgrIsValid(DDI_KIND_TEXTURE_SET, id));
    HandleObjectRelease(first);
    EXPECT_FALSE(GrIdMgrIsValid(DDI_KIND_TEXTURE_SET, id));
    // If the freed set were still in the table, this call would find a dead object instead of
    // building a new one.
    CIGrTexSet* again = GrTexSetCreate(2, objects);
    EXPECT_EQ(again->m_texture.Count(), 2u) << "a released set leaves the table";
    HandleObjectRelease(again);
}

TEST_F(GrMaterialTest, AProgramWithTheSameTokensIsTheFirstWhateverItsConstants) {
    // The tokens are equal and the names differ, so b resolves to a's object and its own list
    // {"other"} is not used. The callback below still returns grCameraPos and tint.
    HGrMaterialProgram a = Program(0, {0xFFFF0101, 0xFFFF}, {"grCameraPos", "tint"});
    HGrMaterialProgram b = Program(0, {0xFFFF0101, 0xFFFF}, {"other"});
    HGrMaterialProgram vs = Program(1, {0xFFFF0101, 0xFFFF}, {});
    CIGrIdObject* pa = GrIdDerefHandle(a, GR_KEY_MATERIAL_PROGRAM, DDI_KIND_PIXEL_PROGRAM);
    EXPECT_EQ(pa, GrIdDerefHandle(b, GR_KEY_MATERIAL_PROGRAM, DDI_KIND_PIXEL_PROGRAM));
    // One more token makes this a different token list with the same names as a. The constant list
    // is shared by itself, apart from the program that refers to it.
    HGrMaterialProgram sameNames = Program(0, {0xFFFF0101, 0x1, 0xFFFF}, {"grCameraPos", "tint"});
    EXPECT_EQ(((CIGrMatProgram*)GrIdDerefHandle(sameNames, GR_KEY_MATERIAL_PROGRAM, 8))->m_constants,
              ((CIGrMatProgram*)pa)->m_constants)
        << "equal constant lists are one";
    EXPECT_EQ(GrIdDerefHandle(vs, GR_KEY_MATERIAL_PROGRAM, DDI_KIND_VERTEX_PROGRAM)->m_type, DDI_KIND_VERTEX_PROGRAM)
        << "another kind is another program";

    // Read through the callback table, the way the back end reaches it, with the entry cast back
    // to its real signature.
    auto get = (DdiProgramGetProc)GrDdiGetCallbacks()[DDI_CB_PIXEL_PROGRAM_GET];
    uint32_t bytes = 0, count = 0;
    const void* tokens = nullptr;
    const char* const* names = nullptr;
    get(pa->m_id, &bytes, &tokens, &count, &names);
    // Two tokens of four bytes each, so the size is in bytes and not in tokens.
    ASSERT_EQ(bytes, 8u);
    EXPECT_EQ(((const uint32_t*)tokens)[0], 0xFFFF0101u);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(names[0], "grCameraPos");
    EXPECT_STREQ(names[1], "tint");
    auto getVertex = (DdiProgramGetProc)GrDdiGetCallbacks()[DDI_CB_VERTEX_PROGRAM_GET];
    // The variables still hold the pixel program's results, so a count of 0 and null names show
    // that the callback writes them for a program without constants too.
    getVertex(GrIdDerefHandle(vs, GR_KEY_MATERIAL_PROGRAM, 9)->m_id, &bytes, &tokens, &count, &names);
    EXPECT_EQ(bytes, 8u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(names, nullptr);
}

TEST_F(GrMaterialTest, ProgramsOfTheWrongKindOrWithoutTokensAreRefused) {
    // Records the failed assertions, so the refused calls can return null and the expressions can
    // be checked afterwards.
    AssertCapture capture;
    // Three refusals: no bytes at all, a kind of 2 where 0 is pixel and 1 is vertex, and a
    // constant count of 1 without a list.
    EXPECT_EQ(GrMaterialProgramCreate(0, 0, "x", 0, nullptr), nullptr);
    EXPECT_EQ(GrMaterialProgramCreate(2, 4, "abcd", 0, nullptr), nullptr);
    EXPECT_EQ(GrMaterialProgramCreate(0, 4, "abcd", 1, nullptr), nullptr);
    EXPECT_TRUE(capture.Saw("size"));
    EXPECT_TRUE(capture.Saw("!constantCount || constants"));

    // This program is valid in itself; what is refused is its place in the pixel argument. The
    // kinds in the log line are 8 for a pixel program and 9 for a vertex program.
    HGrMaterialProgram vs = Program(1, {0xFFFE0101, 0xFFFF}, {});
    const uint32_t textureCount[] = {0}, frameBlend[] = {0};
    const HGrTexture none[] = {nullptr};
    EXPECT_EQ(GrMaterialCreateProgram(1, &vs, nullptr, textureCount, none, nullptr, nullptr, nullptr, frameBlend, 0, 0),
              nullptr)
        << "a vertex program given as the pixel program";
    EXPECT_TRUE(Logged("Unexpected type on id object.  Expected 8, got 9."));
}

TEST_F(GrMaterialTest, TheLastHolderOfAPartFreesItsIdOnTheDevicesThatRealisedIt) {
    HGrDevice device = NewDevice();
    HGrMaterial first = Layers({Texture()}, {0});
    // Uses the texture handle the first creation made, with the same op, flags and sort order, so
    // this is a second handle to the same material.
    HGrMaterial second =
        Keep(GrMaterialCreate(1, &m_textures.back(), std::vector<uint32_t>{0}.data(), nullptr, nullptr, nullptr, 0, 0));
    // The ids are copied now because the shader and the set are gone once the second handle is
    // closed.
    const uint32_t shaderId = Ptr(first)->m_shader->m_id, setId = Ptr(first)->m_texSet->m_id;
    const uint32_t deviceId = GrTest::Ptr(device)->m_id;
    // Records that this device has realised the shader and the set, which is what makes their
    // release send it free commands.
    GrIdMarkDdiId(deviceId, DDI_KIND_SHADER, shaderId);
    GrIdMarkDdiId(deviceId, DDI_KIND_TEXTURE_SET, setId);
    Sent();
    HandleClose(first);
    // The first handle made stands at the front of the list; it is removed because it has just
    // been closed.
    m_materials.erase(m_materials.begin());
    EXPECT_EQ(Queue(device, 0), "") << "another handle still holds the material";
    HandleClose(second);
    m_materials.clear();
    // The whole text is compared, so the order counts as well: the texture set, kind 0, is freed
    // before the shader, kind 7.
    EXPECT_EQ(Queue(device, 0),
              "free kind=0 id=" + std::to_string(setId) + "\nfree kind=7 id=" + std::to_string(shaderId) + "\n");
}

// ---- the layer creator ---------------------------------------------------------------------

TEST_F(GrMaterialTest, TheTopmostLoadingLayerHidesTheLayersBelow) {
    const std::vector<HGrTexture> textures = {Texture(), Texture(), Texture()};
    // Op 0 loads its texture and overwrites what lies below, so layer 0 with op 7 cannot be seen.
    // Layers 1 and 2 remain and move down to 0 and 1, in the shader's ops and in the texture set
    // alike, so that stage and texture keep matching.
    HGrMaterial material = Layers(textures, {7, 0, 3});
    ASSERT_NE(material, nullptr);
    CIGrMaterial* ptr = Ptr(material);
    const GrLayerData& layers = ((CIGrMatShaderLayers*)ptr->m_shader)->m_layers;
    EXPECT_EQ(layers.layerCount, 2u);
    EXPECT_EQ(layers.op[0], 0u);
    EXPECT_EQ(layers.op[1], 3u);
    ASSERT_EQ(ptr->m_texSet->m_texture.Count(), 2u);
    EXPECT_EQ(ptr->m_texSet->m_texture[0], GrTextureDeref(textures[1]));
    EXPECT_EQ(ptr->m_texSet->m_texture[1], GrTextureDeref(textures[2]));
}

TEST_F(GrMaterialTest, InternalCallersKeepEveryLayerAndHoldTheOneReference) {
    CIGrTexture* objects[] = {GrTextureDeref(Texture()), GrTextureDeref(Texture()), GrTextureDeref(Texture())};
    const uint32_t ops[] = {7, 0, 3};
    const uint32_t flags[] = {GR_TEXFLAG_TRANSFORM, 0, GR_TEXFLAG_TRANSFORM};
    const int32_t texArray[] = {2, -1, 0}, texTransform[] = {1, 0, 3};
    // The same ops as in the test before, but this entry point drops nothing. GrRef takes over the
    // reference the call returns, which is why the count is 1 and not 2.
    GrRef<CIGrMaterial> material(GrMaterialCreateLayers(3, objects, ops, flags, texArray, texTransform, 0, 0));
    ASSERT_TRUE(material);
    EXPECT_EQ(material->m_refCount.load(), 1);
    EXPECT_EQ(((CIGrMatShaderLayers*)material->m_shader)->m_layers.layerCount, 3u);
    // A range is the highest index plus one. The array indices 2, -1 and 0 give 3, with -1 adding
    // nothing, and the transforms 1, 0 and 3 give 4.
    EXPECT_EQ(GrMaterialGetTexArrayRange(material.get()), 3u);
    EXPECT_EQ(GrMaterialGetTexTransformRange(material.get()), 4u);
}

TEST_F(GrMaterialTest, BadLayerArgumentsAreReportedAndMakeNothing) {
    const std::vector<HGrTexture> textures = {Texture(), Texture()};
    // Ops 16 and 23 are refused on a layer above the bottom, 24 is refused even at the bottom, and
    // 17 is past the last sort order. Each row names the assertion expected for it, so a refusal
    // for another reason fails the test.
    struct Case {
        const char* report;
        std::vector<uint32_t> ops;
        unsigned sortOrder;
    } cases[] = {
        {"texOp[layer] < GR_TEXOP_FIRST_EFFECT", {0, 16}, 0},
        {"texOp[layer] < GR_TEXOP_FIRST_EFFECT", {0, 23}, 0},
        {"texOp[0] < GR_TEXOPS", {24, 3}, 0},
        {"sortOrder < GR_SORTS", {0, 3}, 17},
    };
    for (const Case& c : cases) {
        AssertCapture capture;
        EXPECT_EQ(Layers(textures, c.ops, 0, c.sortOrder), nullptr) << c.report;
        EXPECT_TRUE(capture.Saw(c.report)) << c.report;
    }
    AssertCapture capture;
    EXPECT_NE(Layers(textures, {16, 3}), nullptr) << "the bottom layer may blend by an effect op";
    // The second entry is the handle of the material made just above, cast to a texture handle. It
    // is a live handle of the wrong type, so it resolves to no texture and the creation stops.
    const HGrTexture withClosed[] = {textures[0], (HGrTexture)m_materials.back()};
    const uint32_t ops[] = {0, 3};
    EXPECT_EQ(GrMaterialCreate(2, withClosed, ops, nullptr, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_TRUE(capture.Saw("texturePtr[layer]"));
}

// ---- sort orders and material flags -----------------------------------------------------------

TEST_F(GrMaterialTest, SortOrdersTheShaderCannotTakeAreReplacedWithOneLogLine) {
    // Asking for order 0 means the default: 2 for opaque, 11 for translucent, and 12, 13 or 14
    // with flag 0x100000, 0x200000 or 0x400000. A translucent shader that asks for 2 is moved to
    // 11, and an opaque one that asks for 5 is moved to 2, while translucent 5 and opaque 13 are
    // kept.
    struct Case {
        const char* what;
        std::vector<uint32_t> ops;
        uint32_t flags;
        unsigned asked, given;
        const char* log;
    } cases[] = {
        {"translucent asked for an opaque group", {7}, 0, 2, 11, "Sort order 2 not valid for translucent material"},
        {"opaque asked for a translucent group", {0}, 0, 5, 2, "Sort order 5 not valid for opaque material"},
        {"translucent keeps its own group", {7}, 0, 5, 5, nullptr},
        {"opaque keeps 13", {0}, 0, 13, 13, nullptr},
        {"default, opaque", {0}, 0, 0, 2, nullptr},
        {"default, translucent", {7}, 0, 0, 11, nullptr},
        {"default with 0x100000", {7}, 0x100000, 0, 12, nullptr},
        {"default with 0x200000", {0}, 0x200000, 0, 13, nullptr},
        {"default with 0x400000", {0}, 0x400000, 0, 14, nullptr},
    };
    for (const Case& c : cases) {
        s_log.clear();
        HGrMaterial material = Layers({Texture()}, c.ops, c.flags, c.asked);
        ASSERT_NE(material, nullptr) << c.what;
        EXPECT_EQ(Ptr(material)->m_sortOrder, c.given) << c.what;
        // The full log is compared, so a replacement must write exactly one line and an order that
        // is kept or defaulted must write none.
        if (c.log)
            EXPECT_EQ(s_log, std::vector<std::string>{c.log}) << c.what;
        else
            EXPECT_TRUE(s_log.empty()) << c.what;
    }
    // Flag 0x200000 changes the shader as well as the order. Both cull bits are masked in, so the
    // check also shows that the counter-clockwise one is not set.
    HGrMaterial culled = Layers({Texture()}, {0}, 0x200000, 0);
    EXPECT_EQ(Ptr(culled)->m_shader->m_flags & (GR_SHADER_CULL_CW | GR_SHADER_CULL_CCW), GR_SHADER_CULL_CW);
}

TEST_F(GrMaterialTest, OrdersPastTheLastGroupNeverReachAMaterial) {
    // Op 7 makes the shader translucent. The chooser is called directly because the layer creator
    // already refuses order 17 and would not get this far.
    GrRef<CIGrMatShader> translucent(
        GrShaderCreateLayers(1, std::vector<uint32_t>{7}.data(), nullptr, nullptr, nullptr, 0x4));
    AssertCapture capture;
    s_log.clear();
    // After the assertion the function still returns a usable order, the translucent default 11,
    // so code that runs on never stores 17.
    EXPECT_EQ(GrMaterialChooseSortOrder(translucent.get(), 0, 17), 11u);
    EXPECT_TRUE(capture.Saw("sortOrder < GR_SORTS"));
    EXPECT_EQ(s_log, std::vector<std::string>{"Sort order 17 not valid for translucent material"});
}

TEST_F(GrMaterialTest, TranslucencyOnlyFlagsStayOnlyWithAnOrderDependentShader) {
    // Three flags that need an order-dependent shader, plus 0x1, which does not and so shows that
    // the others are removed singly.
    const uint32_t flags = 0x20000 | 0x40000 | 0x80000 | 0x1;
    HGrMaterial opaque = Layers({Texture()}, {0}, flags, 0);
    // Op 3 adds, and sums come out the same in any order, so this shader is translucent without
    // being order dependent. The test is therefore on order dependence and not on translucency.
    HGrMaterial additive = Layers({Texture()}, {3}, flags, 0);
    HGrMaterial blended = Layers({Texture()}, {7}, flags, 0);
    EXPECT_EQ(Ptr(opaque)->m_flags, 0x1u);
    EXPECT_EQ(Ptr(additive)->m_flags, 0x1u) << "translucent, but in any order";
    EXPECT_EQ(Ptr(blended)->m_flags, flags);
    GrMaterialDrawInfo info;
    // The draw info repeats the material's own ids, flags and order, and takes the order-dependent
    // bit from the shader.
    GrMaterialGetDrawInfo(Ptr(blended), &info);
    EXPECT_EQ(info.shaderId, Ptr(blended)->m_shader->m_id);
    EXPECT_EQ(info.texSetId, Ptr(blended)->m_texSet->m_id);
    EXPECT_EQ(info.materialFlags, flags);
    EXPECT_EQ(info.sortOrder, 11u);
    EXPECT_EQ(info.shaderFlags & GR_SHADER_ORDER_DEPENDENT, GR_SHADER_ORDER_DEPENDENT);
}

// ---- readiness and residency ---------------------------------------------------------------

TEST_F(GrMaterialTest, OnlyAMaterialThatWaitsForItsTexturesIsNotReadyWhileTheyLoad) {
    GrFakeTextureData* data = nullptr;
    HGrTexture texture = Texture(0, &data);
    // Set before the first readiness query, because a positive answer is kept and could not be
    // taken back for the rest of the test.
    data->m_ready = 0;
    HGrMaterial eager = Layers({texture}, {0}, 0, 0);
    HGrMaterial waiting = Layers({texture}, {0}, GR_MATERIAL_WAIT_FOR_TEXTURES, 0);
    EXPECT_TRUE(GrMaterialIsReady(eager));
    EXPECT_FALSE(GrMaterialIsReady(waiting));
    // Returns 0 while the material waits, so a caller can tell that validation has not been done.
    EXPECT_EQ(GrDeviceValidateMaterial(NewDevice(), waiting), 0) << "nothing to validate yet";
    data->m_ready = 1;
    EXPECT_TRUE(GrMaterialIsReady(waiting));
    // Making the texture unready again must not change the answer: the first true result is
    // remembered and the textures are not asked again.
    data->m_ready = 0;
    EXPECT_TRUE(GrMaterialIsReady(waiting)) << "the answer is kept once true";
    EXPECT_TRUE(GrMaterialIsUsable(Ptr(waiting)));
}

TEST_F(GrMaterialTest, AReadyMaterialIsValidatedByItsShaderId) {
    HGrDevice device = NewDevice();
    HGrMaterial material = Layers({Texture()}, {0}, 0, 0);
    // Drops what creating the device sent, so the exact comparison below sees the validation
    // command alone.
    Sent();
    GrDeviceValidateMaterial(device, material);
    EXPECT_EQ(Sent(), "validate-shader shader=" + std::to_string(Ptr(material)->m_shader->m_id) + "\n");
}

// A shader that needs only some of its textures, as material files describe them.
class GrMaskShader : public CIGrMatShader {
public:
    // Bits 0 and 2: the shader needs textures 0 and 2 and not texture 1, whatever argument it is
    // asked with.
    uint32_t GetTextureMask(unsigned) override { return 0x5; }
};

TEST_F(GrMaterialTest, ResidencyMarksTheTexturesTheShaderNeedsOrAllOfAManyTextureSet) {
    HGrDevice device = NewDevice();
    // With 3 textures the mask 0x5 selects the first and the third. With 33 the 32-bit mask has no
    // bit for the last one, so the whole set is marked and the second number is not used.
    struct Case {
        unsigned textures;
        unsigned marked; // the first n textures' ids, by mask 0x5 below 32 textures
    } cases[] = {{3, 0x5}, {33, 0}};
    for (const Case& c : cases) {
        std::vector<CIGrTexture*> objects;
        std::vector<GrFakeTextureData*> datas;
        for (unsigned i = 0; i < c.textures; ++i) {
            GrFakeTextureData* data = nullptr;
            objects.push_back(GrTextureDeref(Texture(0, &data)));
            datas.push_back(data);
        }
        GrMaskShader* shader = new GrMaskShader;
        // The shader is made by hand here, so the test takes a reference itself before passing it
        // to GrShaderIntern.
        HandleObjectAddRef(shader);
        shader->m_kind = 77;
        // Puts 3 or 33 into the key, so the shaders of the two cases do not count as equal.
        GrInternKeyAppendValue(&shader->m_intern, c.textures);
        GrRef<CIGrMaterial> material(
            GrMaterialIntern(GrTexSetCreate(c.textures, objects.data()), GrShaderIntern(shader), 0, 2));
        Sent();
        GrMaterialMarkResident(material.get(), GrTest::Ptr(device), 0, 0);
        GrDeviceQueueFlush(GrTest::Ptr(device));
        std::vector<uint32_t> words;
        for (unsigned i = 0; i < c.textures; ++i)
            if (c.textures >= 32 || (c.marked >> i & 1)) {
                // Rebuilds the expected bitmap: texture id 37 would be bit 5 of word 1. The count
                // test in front of the shift also keeps it from shifting by 32, which is undefined
                // in C++.
                const uint32_t id = datas[i]->m_id;
                if (words.size() <= id / 32)
                    words.resize(id / 32 + 1);
                words[id / 32] |= 1u << (id % 32);
            }
        const std::string text = Sent();
        // A word between two used ones stays zero here and is looked for as 0x0. Eight hex digits,
        // the prefix and the terminator need 11 characters, so the buffer of 16 is enough.
        for (size_t w = 0; w < words.size(); ++w) {
            char word[16];
            snprintf(word, sizeof(word), "0x%x", words[w]);
            EXPECT_NE(text.find(word), std::string::npos) << c.textures << " textures: " << text;
        }
        // Searching backwards from position 0 can match only at the start, so this checks how the
        // text begins.
        EXPECT_EQ(text.rfind("residency count=", 0), 0u) << text;
    }
}

// ---- texture sets as the back end sees them ---------------------------------------------------

TEST_F(GrMaterialTest, ASetHandsOutTheIdOfATexturesPrivateCopy) {
    GrFakeTextureData* shared = nullptr;
    HGrTexture modifiable = Texture(GR_TEXTURE_ENABLE_MODIFICATION, &shared);
    HGrTexture other = Texture();
    HGrMaterial material = Layers({modifiable, other}, {0, 3});
    auto get = (DdiTextureSetGetProc)GrDdiGetCallbacks()[DDI_CB_TEXTURE_SET_GET];
    const uint32_t* ids = nullptr;
    ASSERT_EQ(get(Ptr(material)->m_texSet->m_id, &ids), 2u);
    // Before the split the set gives the id of the shared data. After GrTextureMakePrivate the
    // same set, not created again, gives the new id, so the ids must follow the texture's current
    // data and not a list fixed at creation.
    EXPECT_EQ(ids[0], shared->m_id);
    HGrTexture copyHolder = GrTextureRefCreate(modifiable); // a second owner keeps the shared data
    m_textures.push_back(copyHolder);
    GrTextureMakePrivate(GrTextureDeref(modifiable));
    const uint32_t privateId = GrTextureDeref(modifiable)->m_data->m_id;
    // Makes sure that a copy was really made; with equal ids the checks below would prove nothing.
    ASSERT_NE(privateId, shared->m_id);
    ASSERT_EQ(get(Ptr(material)->m_texSet->m_id, &ids), 2u);
    EXPECT_EQ(ids[0], privateId);
    EXPECT_EQ(ids[1], GrTextureDeref(other)->m_data->m_id);
}

TEST_F(GrMaterialTest, CubeTexturesAreMarkedInTheirSet) {
    GrFakeTextureData* cube = nullptr;
    HGrTexture flat = Texture();
    HGrTexture cubeTexture = Texture(0, &cube);
    // The type is changed before the material is made, so the set sees a cube in slot 1 and its
    // mask is 1 << 1, or 0x2.
    cube->m_type = DDI_TEXTURE_CUBE;
    HGrMaterial material = Layers({flat, cubeTexture}, {0, 3});
    EXPECT_EQ(Ptr(material)->m_texSet->m_cubeMask, 0x2u);
}

TEST_F(GrMaterialTest, AFreedSetIdIsReported) {
    uint32_t setId;
    {
        HGrMaterial material = Layers({Texture()}, {0});
        // Copied while the set is alive, as the id is needed after the material that owns the set
        // is closed.
        setId = Ptr(material)->m_texSet->m_id;
        HandleClose(material);
        m_materials.clear();
    }
    AssertCapture capture;
    s_log.clear();
    // Starts as a non-null value that is never read through, so the null seen afterwards must have
    // been written by the call.
    const uint32_t* ids = reinterpret_cast<const uint32_t*>(1);
    EXPECT_EQ(DdiTextureSetGet(setId, &ids), 0u);
    EXPECT_EQ(ids, nullptr);
    EXPECT_EQ(s_log, std::vector<std::string>{"Dereferenced id object of type 0 is null.\n"});
}

} // namespace

} // namespace GrMaterialTestLocal

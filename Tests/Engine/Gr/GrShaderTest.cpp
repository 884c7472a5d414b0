// Material shaders: the texture-op vocabulary, shader flags from material flags, the
// layer-flag checks, how each kind keeps its records and derives its flags, and the
// passes and fallback the back end gets through the callbacks.
#include "Tests/Engine/Gr/GrMaterialTestUtil.h"

namespace GrShaderTestLocal {

namespace {

// The helpers pass what they make through Keep, so the tests that call them hold plain handles and
// do not close them.
class GrShaderTest : public GrMaterialFixture {
protected:
    // A layer material of fresh textures.
    HGrMaterial Layers(std::vector<uint32_t> ops, std::vector<uint32_t> flags, uint32_t materialFlags = 0,
                       unsigned sortOrder = 0) {
        std::vector<HGrTexture> textures;
        for (size_t i = 0; i < ops.size(); ++i)
            textures.push_back(Texture());
        // The layer count comes from ops alone, so a flags list that is not empty must hold one
        // word per op. An empty list goes in as null.
        return Keep(GrMaterialCreate((unsigned)ops.size(), textures.data(), ops.data(),
                                     flags.empty() ? nullptr : flags.data(), nullptr, nullptr, materialFlags,
                                     sortOrder));
    }
    // Explicit passes of one untextured stage each, blended by the given ops.
    HGrMaterial Passes(std::vector<uint32_t> bufferOps, std::vector<uint32_t> stageFlags = {}) {
        // The number of buffer ops sets the number of passes. With one stage in each, the same
        // index serves for passes and stages, and the total stage count equals the pass count.
        const unsigned passes = (unsigned)bufferOps.size();
        // Diffuse as the argument and 0 for both ops make a stage that reads "10:0/0 t-1" in the
        // pass text, so what differs between two such materials comes from the buffer ops and
        // stage flags.
        std::vector<uint32_t> stageCount(passes, 1), argBits(passes, GR_ARG1_DIFFUSE), colorOp(passes, 0),
            alphaOp(passes, 0);
        std::vector<HGrTexture> textures(passes, nullptr);
        // A caller that gives no stage flags gets a zero word per pass; a list that is given must
        // already have that length.
        if (stageFlags.empty())
            stageFlags.assign(passes, 0);
        return Keep(GrMaterialCreatePasses(passes, bufferOps.data(), stageCount.data(), passes, argBits.data(),
                                           textures.data(), colorOp.data(), alphaOp.data(), stageFlags.data(), nullptr,
                                           nullptr, 0, 0));
    }
    // Hands out the material's own shader as a plain pointer without taking a reference here, so
    // use it while the material is still held.
    static CIGrMatShader* ShaderOf(HGrMaterial material) { return GrMaterialDeref(material)->m_shader; }
};

// ---- the vocabulary --------------------------------------------------------------------------

TEST(GrTexOp, AlphaTestsOfTheFrameBufferForms) {
    // lessEqual and reference are the outputs expected when the second argument is 0, and raised
    // is the reference expected when it is 1. Op 2 mirrors op 1 within 0 to 255: 127 is 255 - 128,
    // and raised 63 is 255 - 192. Ops 7 and 8 mirror each other the same way with 1 and 254.
    struct Case {
        uint32_t op;
        int tested;
        uint32_t lessEqual, reference, raised;
    } cases[] = {
        {0, 0, 0, 0, 0},    {3, 0, 0, 0, 0},    {1, 1, 0, 128, 192}, {2, 1, 1, 127, 63}, {4, 1, 0, 1, 192},
        {5, 1, 0, 0, 0},    {7, 1, 0, 1, 192},  {8, 1, 1, 254, 63},  {12, 1, 0, 1, 192}, {17, 1, 0, 1, 192},
        {18, 1, 0, 1, 192}, {22, 1, 0, 1, 192}, {23, 0, 0, 0, 0},    {24, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Both outputs start at 9, a value found nowhere in the table, so an op without an alpha
        // test must still write zeros to pass. Op 0 has to turn both nines into 0.
        uint32_t lessEqual = 9, reference = 9;
        EXPECT_EQ(GrTexOpGetAlphaTest(c.op, 0, &lessEqual, &reference), c.tested) << c.op;
        EXPECT_EQ(lessEqual, c.lessEqual) << c.op;
        EXPECT_EQ(reference, c.reference) << c.op;
        // The second call changes just the reference that is compared: op 1 goes from 128 to 192
        // and op 2 from 127 down to 63, while op 5 stays at 0.
        GrTexOpGetAlphaTest(c.op, 1, &lessEqual, &reference);
        EXPECT_EQ(reference, c.raised) << c.op << " raised";
    }
}

TEST(GrTexOp, ReversalPairsAreMutualAndKeepTheirBlendFactorsCrossed) {
    const std::pair<uint32_t, uint32_t> pairs[] = {{1, 18}, {2, 17}, {4, 20}, {5, 19},
                                                   {7, 22}, {8, 21}, {9, 10}, {11, 12}};
    // Looks each pair up from both sides, because a table entry edited on one side alone would
    // still pass a one-way check.
    for (auto [a, b] : pairs) {
        EXPECT_EQ(GrTexOpGetInfo(a)->reversed, b);
        EXPECT_EQ(GrTexOpGetInfo(b)->reversed, a);
    }
    for (uint32_t op : {0u, 3u, 6u, 13u, 14u})
        EXPECT_EQ(GrTexOpGetInfo(op)->reversed, op) << "its own reversal";
    // Op 15 has no reversal, which the table states as GR_TEXOP_NONE and not as the op itself.
    // GR_TEXOPS is one past the last op, and looking it up gives null.
    EXPECT_EQ(GrTexOpGetInfo(15)->reversed, GR_TEXOP_NONE);
    EXPECT_EQ(GrTexOpGetInfo(GR_TEXOPS), nullptr);
    // Walks the whole vocabulary, so a new op has to be placed on one side of this list. Ops from
    // 16 up count as using source alpha without being named one by one.
    for (uint32_t op = 0; op < GR_TEXOPS; ++op)
        EXPECT_EQ(GrStageOpUsesSourceAlpha(op), op >= 16 || op == 1 || op == 2 || op == 4 || op == 5 || op == 7 ||
                                                    op == 8 || op == 11 || op == 12 || op == 15)
            << op;
}

// ---- shader flags from material flags -------------------------------------------------------

TEST(GrShaderFlags, OneRuleTableFromMaterialFlagsAndSortOrder) {
    // Culling and stencil are chosen separately. In the row with 0x100000, 0x200000, 0x400000 and
    // 0x10000 together, one stencil bit comes out, 0x800000, yet 0x200000 still turns culling to
    // 0x8. In the row with 0x80 and 0x200000 it is the other way round: culling becomes 0x10 and
    // the stencil bit 0x1000000 stays.
    struct Case {
        const char* what;
        uint32_t material;
        unsigned sortOrder;
        uint32_t shader;
    } cases[] = {
        {"default culling", 0, 0, 0x4},
        {"no culling", 0x80, 0, 0x10},
        {"clockwise culling with the decrementing stencil", 0x200000, 0, 0x8 | 0x1000000},
        {"no culling wins over clockwise", 0x80 | 0x200000, 0, 0x10 | 0x1000000},
        {"the first stencil bit wins", 0x100000 | 0x200000 | 0x400000 | 0x10000, 0, 0x8 | 0x800000},
        {"stencil less before 0x10000", 0x400000 | 0x10000, 0, 0x4 | 0x2000000},
        {"0x10000 alone", 0x10000, 0, 0x4 | 0x10000},
        {"write and depth options", 0x1 | 0x8 | 0x10 | 0x20 | 0x40, 0, 0x4 | 0x2 | 0x20 | 0x40 | 0x80 | 0x100},
        {"0x400 gives vertex programs", 0x400, 0, 0x4 | 0x800 | 0x20000000},
        {"0x8000 gives vertex programs", 0x8000, 0, 0x4 | 0x8000 | 0x20000000},
        {"sort order 1", 0, 1, 0x4 | 0x2000},
        {"bits outside the identity mask are dropped", 0x1000000 | 0x800000, 0, 0x4},
    };
    // Bits outside GR_SHADER_IDENTITY_MASK are cut off before the comparison, so this test says
    // nothing about them.
    for (const Case& c : cases)
        EXPECT_EQ(GrShaderFlagsFromMaterial(c.material, c.sortOrder) & GR_SHADER_IDENTITY_MASK, c.shader) << c.what;
}

TEST(GrShaderFlags, FileMaterialsTranslateFewFlagsAndReportTheInvalidOnes) {
    // No mask is applied here, so five flags must give exactly these five bits. A sixth, such as
    // the culling bit 0x4 that GrShaderFlagsFromMaterial adds by default, would fail the check.
    EXPECT_EQ(GrShaderFlagsFromFileMaterial(0x1 | 0x80 | 0x20 | 0x40 | 0x4000), 0x2u | 0x10 | 0x80 | 0x100 | 0x1000);
    EXPECT_EQ(GrShaderFlagsFromFileMaterial(0), 0u) << "no default culling bit";
    // Each of these flags is paired with the valid 0x1, which must still come out as 0x2. That
    // shows the invalid flag is dropped by itself and does not void the whole word.
    for (uint32_t invalid : {0x8u, 0x10u, 0x400u, 0x8000u, 0x10000u, 0x100000u, 0x200000u, 0x400000u}) {
        // A new capture for each flag keeps the report of an earlier flag from satisfying the
        // check for this one.
        AssertCapture capture;
        EXPECT_EQ(GrShaderFlagsFromFileMaterial(invalid | 0x1), 0x2u) << std::hex << invalid;
        EXPECT_TRUE(capture.Saw("!(materialFlags & invalidFlags)")) << std::hex << invalid;
    }
}

TEST_F(GrShaderTest, FileAndDataMaterialsReportTheirInvalidFlagsAndAreMadeWithoutThem) {
    // Data without a header chunk: made, and unusable once resolved.
    const uint8_t bytes[16] = {'K', 'M', 'A', 'T', 4};
    AssertCapture capture;
    // 0x400 is one of the flags refused for file materials above. Creation must report it and
    // still return a handle.
    HGrMaterial material = GrMaterialCreateFromData(sizeof(bytes), bytes, 0, nullptr, 0, nullptr, 0x400);
    ASSERT_TRUE(material);
    EXPECT_TRUE(capture.Saw("!(materialFlags & invalidFlags)"));
    // The flag has to be gone from the stored material as well, not merely reported.
    EXPECT_EQ(GrMaterialDeref(material)->m_flags & 0x400, 0u);
    EXPECT_FALSE(GrMaterialIsUsable(GrMaterialDeref(material)));
    // This material was made without Keep, so the test closes it itself.
    HandleClose(material);
}

// ---- layer flag checks ------------------------------------------------------------------------

TEST_F(GrShaderTest, EachBrokenLayerRuleIsReportedAndTheMaterialMadeAllTheSame) {
    // Each row breaks a single rule, because the loop accepts exactly one report. The last row
    // breaks one that spans layers: a DXTL word and a constant argument are each valid alone but
    // not in the same material.
    struct Case {
        std::vector<uint32_t> flags;
        const char* report;
    } cases[] = {
        {{0x200000}, "!(flags & GR_TEXFLAG_TEXTURE_IDENTITY) || (flags & GR_TEXFLAG_OP_ARG_MASK)"},
        {{0x1},
         "!(flags & GR_TEXFLAG_OP_ARG_MASK) || (flags & GR_TEXFLAG_ARG_COLOR_MASK) || (flags & "
         "GR_TEXFLAG_ARG_ALPHA_MASK)"},
        {{0x8},
         "!(flags & (GR_TEXFLAG_ARG_COLOR_MASK | GR_TEXFLAG_ARG_ALPHA_MASK)) || (flags & GR_TEXFLAG_OP_ARG_MASK)"},
        {{0x1 | 0x8 | 0x20},
         "!(flags & GR_TEXFLAG_ARG_COLOR_MASK) || ((flags & GR_TEXFLAG_ARG_COLOR_MASK) == MathLowBitValue(flags & "
         "GR_TEXFLAG_ARG_COLOR_MASK))"},
        {{0x2 | 0x10 | 0x40},
         "!(flags & GR_TEXFLAG_ARG_ALPHA_MASK) || ((flags & GR_TEXFLAG_ARG_ALPHA_MASK) == MathLowBitValue(flags & "
         "GR_TEXFLAG_ARG_ALPHA_MASK))"},
        {{0x100000 | 0x1 | 0x20}, "!(flags & GR_TEXFLAG_DXTL) || !(flags & GR_TEXFLAG_OP_ARG_MASK)"},
        {{0x100000, 0x1 | 0x8}, "!anyDxtl || !anyConstant"},
    };
    for (const Case& c : cases) {
        AssertCapture capture;
        // The first layer loads and later ones add, so the ops stay ordinary and the flag words
        // are what the row is about.
        std::vector<uint32_t> ops(c.flags.size(), GR_TEXOP_ADD);
        ops[0] = GR_TEXOP_LOAD;
        EXPECT_NE(Layers(ops, c.flags), nullptr) << c.report;
        // This has to be an ASSERT, since the next line reads the first report and would index an
        // empty list if there were none.
        ASSERT_EQ(capture.Reports().size(), 1u) << c.report;
        EXPECT_EQ(capture.Reports()[0].expression, c.report);
    }
    AssertCapture capture;
    // The first word has one op argument with one colour and one alpha argument; the second has an
    // identity texture together with an op argument. They come close to the rules above without
    // breaking them.
    Layers({0, 3}, {0x1 | 0x8 | 0x40, 0x4 | 0x20 | 0x200000});
    EXPECT_TRUE(capture.Reports().empty()) << "valid words say nothing";
}

// ---- layer shaders ---------------------------------------------------------------------------

TEST_F(GrShaderTest, ALayerShaderKeepsOnlyTheFlagsItsOpAndCoordinatesAllow) {
    for (uint32_t op = 0; op < GR_TEXOP_FIRST_EFFECT; ++op) {
        // Both flags are put on a layer with plain coordinate set 0. Projection is dropped for
        // every op in the loop, while the alpha flag survives for ops 1, 2, 4, 5, 7 and 8.
        const uint32_t flags = GR_TEXFLAG_ALPHA_NOT_TRANSLUCENT | GR_TEXFLAG_PROJECTED;
        const int32_t texArray = 0, texTransform = 5;
        GrRef<CIGrMatShader> shader(GrShaderCreateLayers(1, &op, &flags, &texArray, &texTransform, 0x4));
        // The cast holds because GrShaderCreateLayers made the shader; a shader made from passes
        // or programs must not be read this way.
        const GrLayerData& layers = ((CIGrMatShaderLayers*)shader.get())->m_layers;
        const bool keepsAlpha = op == 1 || op == 2 || op == 4 || op == 5 || op == 7 || op == 8;
        EXPECT_EQ(layers.flags[0], keepsAlpha ? GR_TEXFLAG_ALPHA_NOT_TRANSLUCENT : 0u)
            << "op " << op << "; projection needs generated coordinates";
        EXPECT_EQ(layers.texTransform[0], -1) << "no transform without GR_TEXFLAG_TRANSFORM";
    }
    const uint32_t ops[] = {0, 3, 3};
    const uint32_t flags[] = {GR_TEXFLAG_PROJECTED, GR_TEXFLAG_TRANSFORM, 0};
    // Negative entries ask for generated coordinates in place of a coordinate set. With -1 the
    // first layer keeps its projection flag and gains DDI_TEXFLAG_PROCEDURAL_3D.
    const int32_t texArray[] = {-1, 1, -2}, texTransform[] = {4, 2, 7};
    GrRef<CIGrMatShader> shader(GrShaderCreateLayers(3, ops, flags, texArray, texTransform, 0x4));
    const GrLayerData& layers = ((CIGrMatShaderLayers*)shader.get())->m_layers;
    EXPECT_EQ(layers.flags[0], GR_TEXFLAG_PROJECTED | DDI_TEXFLAG_PROCEDURAL_3D);
    EXPECT_EQ(layers.texTransform[1], 2);
    EXPECT_EQ(shader->m_flags & GR_SHADER_NEEDS_NORMALS, GR_SHADER_NEEDS_NORMALS) << "-2 needs normals";
    // A range is the highest index in use plus one. Sets are -1, 1 and -2, and the negative ones
    // do not count, so the range is 1 + 1 = 2. Transforms 4 and 7 belong to layers without
    // GR_TEXFLAG_TRANSFORM, so index 2 alone counts and gives 3.
    EXPECT_EQ(shader->m_texArrayRange, 2u);
    EXPECT_EQ(shader->m_texTransformRange, 3u);
}

TEST_F(GrShaderTest, LayerTranslucencyFollowsTheOpsAndTheAlphaFlag) {
    // The alpha flag has to be on both blending layers to clear the translucent and
    // order-dependent bits; even then GR_SHADER_NO_REPLACE stays. Two adding layers stay
    // translucent but lose the order bit.
    struct Case {
        const char* what;
        std::vector<uint32_t> ops, flags;
        uint32_t expected; // of GR_SHADER_TRANSLUCENT | GR_SHADER_ORDER_DEPENDENT | GR_SHADER_NO_REPLACE
    } cases[] = {
        {"a load is opaque", {0}, {0}, 0},
        {"blend by alpha", {7}, {0}, GR_SHADER_TRANSLUCENT | GR_SHADER_ORDER_DEPENDENT | GR_SHADER_NO_REPLACE},
        {"both layers say their alpha is not translucency",
         {7, 8},
         {GR_TEXFLAG_ALPHA_NOT_TRANSLUCENT, GR_TEXFLAG_ALPHA_NOT_TRANSLUCENT},
         GR_SHADER_NO_REPLACE},
        {"only the first says so",
         {7, 8},
         {GR_TEXFLAG_ALPHA_NOT_TRANSLUCENT, 0},
         GR_SHADER_TRANSLUCENT | GR_SHADER_ORDER_DEPENDENT | GR_SHADER_NO_REPLACE},
        {"additive layers may be drawn in any order", {3, 3}, {0, 0}, GR_SHADER_TRANSLUCENT | GR_SHADER_NO_REPLACE},
        {"an alpha-tested last layer keeps it opaque", {3, 1}, {0, 0}, GR_SHADER_NO_REPLACE},
    };
    const uint32_t mask = GR_SHADER_TRANSLUCENT | GR_SHADER_ORDER_DEPENDENT | GR_SHADER_NO_REPLACE;
    for (const Case& c : cases) {
        HGrMaterial material = Layers(c.ops, c.flags);
        ASSERT_NE(material, nullptr) << c.what;
        EXPECT_EQ(ShaderOf(material)->m_flags & mask, c.expected) << c.what;
    }
}

TEST_F(GrShaderTest, StageDerivedShaderBits) {
    struct Case {
        const char* what;
        std::vector<uint32_t> ops, flags;
        uint32_t bit;
    } cases[] = {
        {"a constant argument", {0}, {0x1 | 0x8}, GR_SHADER_CONSTANT_COLOR},
        {"a vertex colour argument", {0}, {0x2 | 0x20}, GR_SHADER_VERTEX_COLOR},
        {"a DXTL layer", {0}, {GR_TEXFLAG_DXTL}, GR_SHADER_DXTL},
        {"a layer starting a pass", {0, 3}, {0, GR_TEXFLAG_NEW_PASS}, GR_SHADER_NEW_PASS},
    };
    // Only the bit named in the row is compared, so other bits that the same flags set do not
    // matter here.
    for (const Case& c : cases) {
        HGrMaterial material = Layers(c.ops, c.flags);
        EXPECT_EQ(ShaderOf(material)->m_flags & c.bit, c.bit) << c.what;
    }
    EXPECT_EQ(ShaderOf(Layers({0}, {GR_TEXFLAG_DXTL}))->m_flags & GR_SHADER_CONSTANT_COLOR, 0u)
        << "the DXTL constant is the back end's, not the draw colour";
}

// ---- pass shaders ----------------------------------------------------------------------------

TEST_F(GrShaderTest, APassStageWithoutTextureHasNoLayerAndTheSetSkipsIt) {
    // One pass of three stages, the middle one taking its argument from 0x10 and having no
    // texture.
    const uint32_t bufferOp[] = {0}, stageCount[] = {3}, argBits[] = {1, 0x10, 1};
    const uint32_t colorOp[] = {0, 13, 3}, alphaOp[] = {16, 16, 16};
    HGrTexture first = Texture(), third = Texture();
    const HGrTexture textures[] = {first, nullptr, third};
    HGrMaterial material = Keep(GrMaterialCreatePasses(1, bufferOp, stageCount, 3, argBits, textures, colorOp, alphaOp,
                                                       nullptr, nullptr, nullptr, 0, 0));
    ASSERT_NE(material, nullptr);
    // A stage reads as argument bits in hex, colour op and alpha op, then t with its layer index,
    // and the pass closes with its buffer op. The untextured stage shows t-1, so the third stage
    // is t1 and not t2.
    EXPECT_EQ(GrShaderPasses(ShaderOf(material)->m_id, 8),
              std::vector<std::string>{"1:0/16 t0, 10:13/16 t-1, 1:3/16 t1, end 0"});
    // The texture set is packed the same way: two entries for three stages, with the third texture
    // at index 1. Layer indices in the records must keep matching this order.
    CIGrTexSet* set = GrMaterialDeref(material)->m_texSet;
    ASSERT_EQ(set->m_texture.Count(), 2u);
    EXPECT_EQ(set->m_texture[1], GrTextureDeref(third));
}

TEST_F(GrShaderTest, PassCoordinateSetsMustRunFromZeroWithoutGaps) {
    const uint32_t bufferOp[] = {0}, stageCount[] = {2}, argBits[] = {1, 1};
    const uint32_t colorOp[] = {0, 3}, alphaOp[] = {16, 16};
    const HGrTexture textures[] = {Texture(), Texture()};
    struct Case {
        int32_t texArray[2];
        bool reported;
        uint32_t range;
    } cases[] = {{{0, 1}, false, 2}, {{1, 1}, true, 2}, {{0, 2}, true, 3}, {{-1, 0}, false, 1}};
    // The check compares the sets in use, as bits, with a full run from zero. {0, 2} gives bits 5
    // and range 3, and 5 is not 7, so it is reported. {1, 1} gives bits 2 against 3. In {-1, 0}
    // the -1 adds no bit, which leaves 1 against 1.
    for (const Case& c : cases) {
        AssertCapture capture;
        HGrMaterial material = Keep(GrMaterialCreatePasses(1, bufferOp, stageCount, 2, argBits, textures, colorOp,
                                                           alphaOp, nullptr, c.texArray, nullptr, 0, 0));
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(capture.Saw("(1u << m_texArrayRange) - 1 == texArrayBits"), c.reported) << c.texArray[0];
        EXPECT_EQ(ShaderOf(material)->m_texArrayRange, c.range) << c.texArray[0];
    }
}

TEST_F(GrShaderTest, AReversedFrameBufferOpIsStoredAsTheOpOfItsBlend) {
    // Indexed by op - 17, and not the same as the reversal pairs: op 17 is paired with 2 but
    // stored as 1, and op 22 is paired with 7 but stored as 8. Looking up the reversed field would
    // therefore give the wrong op.
    const uint32_t stored[] = {1, 2, 4, 5, 7, 8};
    for (uint32_t op = 17; op <= 22; ++op) {
        HGrMaterial material = Passes({op});
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(GrShaderPasses(ShaderOf(material)->m_id, 8),
                  std::vector<std::string>{"10:0/0 t-1, end " + std::to_string(stored[op - 17])})
            << op;
    }
}

TEST_F(GrShaderTest, PassTranslucencyScansThePassesInOrder) {
    // Order matters in the scan: with a loading pass first, a later blend by alpha sets none of
    // the three bits, not even GR_SHADER_NO_REPLACE. An adding pass in front of the same blend
    // leaves all three set.
    struct Case {
        const char* what;
        std::vector<uint32_t> ops, stageFlags;
        uint32_t expected;
    } cases[] = {
        {"every pass adds", {3, 3}, {}, GR_SHADER_TRANSLUCENT | GR_SHADER_NO_REPLACE},
        {"one pass blends by alpha",
         {3, 7},
         {},
         GR_SHADER_TRANSLUCENT | GR_SHADER_ORDER_DEPENDENT | GR_SHADER_NO_REPLACE},
        {"a loading pass first", {0, 7}, {}, 0},
        {"a stage whose alpha is not translucency", {7}, {GR_TEXFLAG_ALPHA_NOT_TRANSLUCENT}, GR_SHADER_NO_REPLACE},
        {"alpha-tested passes only", {1, 2}, {}, GR_SHADER_NO_REPLACE},
    };
    const uint32_t mask = GR_SHADER_TRANSLUCENT | GR_SHADER_ORDER_DEPENDENT | GR_SHADER_NO_REPLACE;
    for (const Case& c : cases)
        EXPECT_EQ(ShaderOf(Passes(c.ops, c.stageFlags))->m_flags & mask, c.expected) << c.what;
}

TEST_F(GrShaderTest, StickyStageBitsReachTheLaterStagesAndTheEndRecordOfTheirPass) {
    // The stage arrays run on across passes: counts 2 and 1 give stages 0 and 1 to the first pass
    // and stage 2 to the second.
    const uint32_t bufferOp[] = {0, 3}, stageCount[] = {2, 1}, argBits[] = {1, 1, 1};
    const uint32_t colorOp[] = {0, 3, 0}, alphaOp[] = {16, 16, 16};
    const uint32_t flags[] = {GR_TEXFLAG_PASS_STICKY, 0, 0};
    const HGrTexture textures[] = {Texture(), Texture(), Texture()};
    HGrMaterial material = Keep(GrMaterialCreatePasses(2, bufferOp, stageCount, 3, argBits, textures, colorOp, alphaOp,
                                                       flags, nullptr, nullptr, 0, 0));
    // The flag is set on stage 0 alone and shows up as f80000 on both stages and the end record of
    // its pass. The second pass carries no flags, so the bit must be cleared between passes. Layer
    // indices do run on, hence t2.
    EXPECT_EQ(GrShaderPasses(ShaderOf(material)->m_id, 8),
              (std::vector<std::string>{"1:0/16 t0 f80000, 1:3/16 t1 f80000, end 0 f80000", "1:0/16 t2, end 3"}));
}

TEST_F(GrShaderTest, APassLongerThanTheLimitGetsTheFallback) {
    const uint32_t bufferOp[] = {0}, stageCount[] = {2}, argBits[] = {1, 1};
    const uint32_t colorOp[] = {0, 3}, alphaOp[] = {16, 16};
    const HGrTexture textures[] = {Texture(), Texture()};
    HGrMaterial material = Keep(GrMaterialCreatePasses(1, bufferOp, stageCount, 2, argBits, textures, colorOp, alphaOp,
                                                       nullptr, nullptr, nullptr, 0, 0));
    // The limit counts the end record, so two stages need room for three records and a limit of 2
    // is declined.
    EXPECT_EQ(GrShaderPasses(ShaderOf(material)->m_id, 2), std::vector<std::string>{"declined"});
    // The count goes in as the room available and comes back as the number of records written.
    uint32_t counts[1] = {2}, shaderFlags = 0;
    GrStageRecord records[3];
    int last = 0;
    // A return of 0 does not mean the records are empty. The call fills in one untextured stage
    // and an end record, and sets the count to 2.
    EXPECT_EQ(DdiShaderGetPass(ShaderOf(material)->m_id, 0, counts, records, &shaderFlags, &last), 0);
    EXPECT_EQ(counts[0], 2u);
    EXPECT_EQ(GrPassText(records, 2), "10:0/16 t-1, end 0");
}

// ---- program shaders -------------------------------------------------------------------------

TEST_F(GrShaderTest, ProgramPassesSampleTheirTexturesAndNameTheirPrograms) {
    const uint32_t tokens[] = {0xFFFF0101, 0x0000FFFF};
    const uint32_t vsTokens[] = {0xFFFE0101, 0x0000FFFF};
    HGrMaterialProgram pixel = GrMaterialProgramCreate(0, sizeof(tokens), tokens, 0, nullptr);
    HGrMaterialProgram vertex = GrMaterialProgramCreate(1, sizeof(vsTokens), vsTokens, 0, nullptr);
    const HGrMaterialProgram pixels[] = {pixel, pixel}, vertices[] = {vertex, vertex};
    // Texture counts split the flat arrays by pass: the first pass samples texture 0, the second
    // textures 1 and 2.
    const uint32_t textureCount[] = {1, 2}, frameBlend[] = {0, 3};
    const uint32_t flags[] = {0, GR_TEXFLAG_TRANSFORM, 0};
    // Set -3 needs normals and stays out of the coordinate range, so sets 0 and 1 give 2.
    // Transforms 5 and 6 are dropped for lack of GR_TEXFLAG_TRANSFORM, and the remaining 1 also
    // gives 2.
    const int32_t texArray[] = {0, 1, -3}, texTransform[] = {5, 1, 6};
    const HGrTexture textures[] = {Texture(), Texture(), Texture()};
    HGrMaterial material = Keep(GrMaterialCreateProgram(2, pixels, vertices, textureCount, textures, flags, texArray,
                                                        texTransform, frameBlend, 0, 0));
    ASSERT_NE(material, nullptr);
    CIGrMatShader* shader = ShaderOf(material);
    EXPECT_EQ(shader->m_flags & (GR_SHADER_PIXEL_PROGRAMS | GR_SHADER_VERTEX_PROGRAMS | GR_SHADER_NEEDS_NORMALS),
              GR_SHADER_PIXEL_PROGRAMS | GR_SHADER_VERTEX_PROGRAMS | GR_SHADER_NEEDS_NORMALS);
    EXPECT_EQ(shader->m_texArrayRange, 2u);
    EXPECT_EQ(shader->m_texTransformRange, 2u);
    uint32_t counts[2] = {8, 8}, shaderFlags = 0;
    GrStageRecord records[8];
    int last = 0;
    ASSERT_EQ(DdiShaderGetPass(shader->m_id, 0, counts, records, &shaderFlags, &last), 1);
    // Reuses the record array, so what is checked below belongs to the second pass. Its count is
    // in counts[1], while counts[0] keeps the result of the first.
    ASSERT_EQ(DdiShaderGetPass(shader->m_id, 1, counts, records, &shaderFlags, &last), 1);
    EXPECT_TRUE(last);
    EXPECT_EQ(GrPassText(records, counts[1]), "3:0/16 t1 f800, 3:0/16 t2 f1000000, end 3");
    EXPECT_EQ(records[0].texTransform, 1);
    EXPECT_EQ(records[1].texTransform, -1) << "kept only with GR_TEXFLAG_TRANSFORM";
    // The programs are named by the end record, index 2 here after two sampling stages, and not by
    // the stages themselves.
    EXPECT_EQ(records[2].pixelProgram, (int32_t)GrIdDerefHandle(pixel, GR_KEY_MATERIAL_PROGRAM, 8)->m_id);
    EXPECT_EQ(records[2].vertexProgram, (int32_t)GrIdDerefHandle(vertex, GR_KEY_MATERIAL_PROGRAM, 9)->m_id);
    // The handles are closed before the last check on purpose: the passes must still be built once
    // the caller has let go of its programs.
    HandleClose(pixel);
    HandleClose(vertex);
    EXPECT_EQ(GrShaderPasses(shader->m_id, 8).size(), 2u) << "the shader keeps its programs";
}

// ---- callbacks -----------------------------------------------------------------------------

TEST_F(GrShaderTest, AFreedShaderIdIsReportedAndAnswersTheFallback) {
    uint32_t shaderId;
    {
        // The temporary vectors live until the end of this full expression, so their pointers hold
        // for the call but not after it. A pass of zero stages is valid and consists of its end
        // record alone.
        GrRef<CIGrMatShader> shader(GrShaderCreatePasses(1, std::vector<uint32_t>{0}.data(),
                                                         std::vector<uint32_t>{0}.data(), 0, nullptr, nullptr, nullptr,
                                                         nullptr, nullptr, nullptr, nullptr, 0x4));
        shaderId = shader->m_id;
        EXPECT_EQ(GrShaderPasses(shaderId, 4), std::vector<std::string>{"end 0"});
    }
    AssertCapture capture;
    // Emptying the log first lets the next check demand exactly one message.
    s_log.clear();
    EXPECT_EQ(GrShaderPasses(shaderId, 4), std::vector<std::string>{"declined"});
    EXPECT_EQ(s_log, std::vector<std::string>{"Dereferenced id object of type 7 is null.\n"});
    EXPECT_TRUE(capture.Saw("ptr"));
    // Asked after the log has been compared, so a message from this call cannot disturb that
    // check. A dead id must answer 0 here too.
    auto isBinary = (DdiShaderIsBinaryProc)GrDdiGetCallbacks()[DDI_CB_SHADER_IS_BINARY];
    EXPECT_EQ(isBinary(shaderId), 0);
}

TEST_F(GrShaderTest, GeneratedShadersAreNotBinaryAndNeedEveryTexture) {
    CIGrMatShader* shader = ShaderOf(Layers({0}, {}));
    auto isBinary = (DdiShaderIsBinaryProc)GrDdiGetCallbacks()[DDI_CB_SHADER_IS_BINARY];
    EXPECT_EQ(isBinary(shader->m_id), 0);
    EXPECT_EQ(shader->GetTextureMask(2), 0xFFFFFFFFu);
    // The table entry is the very function that other tests call directly, so those tests exercise
    // what the back end gets.
    auto getPass = (DdiShaderGetPassProc)GrDdiGetCallbacks()[DDI_CB_SHADER_GET_PASS];
    EXPECT_EQ(getPass, &DdiShaderGetPass);
}

} // namespace

} // namespace GrShaderTestLocal

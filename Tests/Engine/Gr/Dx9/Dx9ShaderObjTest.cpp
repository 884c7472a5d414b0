// Stage shaders on the recording device: pass blocks compiled from hand-written stage
// records (the lists they replay, the blend table with its fog colours, stage
// arguments and refusals, samplers), the shrinking budget, commands 28 and 32, and
// BindVertexShader's key, variants, vertex format and material constants.
#include "Tests/Engine/Gr/Dx9/Dx9ShaderFixture.h"

#include "Tests/Fixtures/VsAssembler.h"

namespace Dx9ShaderObjTestLocal {

using namespace dx9test;

namespace {

class Dx9ShaderObjTest : public ShaderTest {
protected:
    // Selects pass 0 of a material, expecting it to exist.
    Dx9PassInfo Select(DxContext* context, uint32_t shaderId, unsigned pass = 0) {
        // Cleared first, so a failed selection returns zeros and the test goes on to report its
        // own mismatches.
        Dx9PassInfo info = {};
        int last = 0;
        EXPECT_EQ(SelectPass(context, shaderId, pass, &info, &last), 1u) << "shader " << shaderId;
        return info;
    }
    // Picks the three kinds of state setter out of the device's log in call order and cuts the
    // result after the arrow. The log is not cleared here, so a test that wants the calls of one
    // step clears it before that step.
    static std::vector<std::string> StateCalls() {
        std::vector<std::string> lines;
        for (UINT i = 0; i < PlatD3d9LogCount(); ++i) {
            std::string line = PlatD3d9LogLine(i);
            if (line.rfind("SetRenderState(", 0) == 0 || line.rfind("SetSamplerState(", 0) == 0 ||
                line.rfind("SetTextureStageState(", 0) == 0)
                lines.push_back(line.substr(0, line.find(" -> ")));
        }
        return lines;
    }
};

// Sampler states are DWORDs, and Direct3D 9 takes the mip bias as the raw bits of a float: 0.5f is
// 0x3F000000, not 0.
uint32_t Bits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return bits;
}

} // namespace

TEST_F(Dx9ShaderObjTest, ATwoRecordPassSetsOneUnitResetsTheNextAndCullsNothing) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    s_shaders.shaders[5] = Passes({{Stage(0), End(0)}});
    Dx9PassInfo info = Select(context, 5);
    // The list holds differences from the device's defaults. Unit 1 is missing from it because its
    // colour op is disabled by default, and the default arguments of unit 0 are left out for the
    // same reason. The cull mode appears because Direct3D starts with counter-clockwise culling.
    const std::vector<std::string> expected = {
        "SetTextureStageState(stage=0, state=1, value=2)", // SELECTARG1 (the arguments are the defaults)
        "SetTextureStageState(stage=0, state=4, value=3)", // alpha passed through: SELECTARG2
        "SetSamplerState(sampler=0, state=5, value=2)",    // linear magnification and minification
        "SetSamplerState(sampler=0, state=6, value=2)",
        "SetSamplerState(sampler=0, state=7, value=1)", // point mip filter
        "SetRenderState(state=CULLMODE, value=1)",         "SetRenderState(state=STENCILPASS, value=3)",
    };
    EXPECT_EQ(StateCalls(), expected);
    EXPECT_EQ(info.samplerCount, 1u);
    EXPECT_EQ(info.texCoordCount, 1u);
    EXPECT_EQ(info.texLayers[0], 0u);
    EXPECT_EQ(info.texGen[0], 0u);
    // All bits set means that the unit has no texture transform; 0 would be a valid matrix index.
    EXPECT_EQ(info.texTransform[0], 0xFFFFFFFFu);
    EXPECT_EQ(info.passFlags, 0u);

    // After a pass of two texture stages, the two-record pass returns unit 1 to its
    // defaults, which ends the cascade.
    s_shaders.shaders[6] = Passes({{Stage(0), Stage(1, GR_TEXOP_MODULATE), End(0)}});
    Select(context, 6);
    // Shows that unit 1 was really switched on. Without this check the disabled state below could
    // simply be the one it started with.
    EXPECT_EQ(context->device->m_state.stageStates[1][D3DTSS_COLOROP], (DWORD)D3DTOP_MODULATE);
    Select(context, 5);
    EXPECT_EQ(context->device->m_state.stageStates[1][D3DTSS_COLOROP], (DWORD)D3DTOP_DISABLE);
}

// Every frame-buffer op through the lists and fog colour its pass produces.
TEST_F(Dx9ShaderObjTest, TheBlendTableGivesBlendAlphaTestAndFogOfEveryBufferOp) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    context->hazeEnabled = 1;
    context->hazeColorWord = 0xFF102030;
    constexpr uint32_t H = 1; // the haze colour
    constexpr uint32_t GE = D3DCMP_GREATEREQUAL, LE = D3DCMP_LESSEQUAL, A = D3DCMP_ALWAYS;
    // The fog column counts when fogIsHaze is 0. Those ops fade towards the colour that leaves the
    // frame buffer as it is instead of towards the haze: black where the source is added, white
    // where it multiplies. Op 14 computes 2 * source * dest, so its neutral colour is mid grey: 2
    // * 127 / 255 is about 0.996.
    struct Case {
        uint32_t op, blend, src, dest, test, func, ref, fogIsHaze, fog;
    } cases[] = {
        {0, 0, D3DBLEND_ONE, D3DBLEND_ZERO, 0, A, 0, H, 0},
        {1, 1, D3DBLEND_ONE, D3DBLEND_ZERO, 1, GE, 128, H, 0},
        {2, 1, D3DBLEND_ONE, D3DBLEND_ZERO, 1, LE, 127, H, 0},
        {3, 1, D3DBLEND_ONE, D3DBLEND_ONE, 0, A, 0, 0, 0x00000000},
        {4, 1, D3DBLEND_SRCALPHA, D3DBLEND_ONE, 1, GE, 1, 0, 0x00000000},
        {5, 1, D3DBLEND_ONE, D3DBLEND_SRCALPHA, 1, GE, 0, 0, 0x00000000},
        {6, 1, D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR, 0, A, 0, 0, 0x00000000},
        {7, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 1, GE, 1, H, 0},
        {8, 1, D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, 1, LE, 254, H, 0},
        {9, 1, D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR, 0, A, 0, 0, 0x00000000},
        {10, 1, D3DBLEND_INVSRCCOLOR, D3DBLEND_SRCCOLOR, 0, A, 0, 0, 0xFFFFFFFF},
        {11, 1, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, 0, A, 0, 0, 0x00000000},
        {12, 1, D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, 1, GE, 1, 0, 0x00000000},
        {13, 1, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, 0, A, 0, 0, 0xFFFFFFFF},
        {14, 1, D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR, 0, A, 0, 0, 0xFF7F7F7F},
        {15, 1, D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, 0, A, 0, 0, 0x00000000},
        {16, 1, D3DBLEND_ZERO, D3DBLEND_ONE, 0, A, 0, H, 0},
        {17, 1, D3DBLEND_ONE, D3DBLEND_ZERO, 1, GE, 1, H, 0},
        {18, 1, D3DBLEND_ONE, D3DBLEND_ZERO, 1, GE, 1, H, 0},
        {19, 1, D3DBLEND_SRCALPHA, D3DBLEND_ONE, 1, GE, 1, 0, 0x00000000},
        {20, 1, D3DBLEND_ONE, D3DBLEND_SRCALPHA, 1, GE, 1, 0, 0x00000000},
        {21, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 1, GE, 1, H, 0},
        {22, 1, D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, 1, GE, 1, H, 0},
        {23, 1, D3DBLEND_ZERO, D3DBLEND_ZERO, 0, A, 0, H, 0},
    };
    // A reference to the live state, so the checks in both loops below see what the latest Select
    // left behind.
    const PlatD3dState& s = context->device->m_state;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        // A separate id for each op gives it its own pass block. The blocks are applied one after
        // another on the same device, so a state that a block fails to bring back from the
        // previous op is caught as well.
        s_shaders.shaders[100 + c.op] = Passes({{Stage(0), End((int32_t)c.op)}});
        Select(context, 100 + c.op);
        EXPECT_EQ(s.renderStates[D3DRS_ALPHABLENDENABLE], c.blend);
        EXPECT_EQ(s.renderStates[D3DRS_SRCBLEND], c.src);
        EXPECT_EQ(s.renderStates[D3DRS_DESTBLEND], c.dest);
        EXPECT_EQ(s.renderStates[D3DRS_ALPHATESTENABLE], c.test);
        EXPECT_EQ(s.renderStates[D3DRS_ALPHAFUNC], c.func);
        EXPECT_EQ(s.renderStates[D3DRS_ALPHAREF], c.ref);
        EXPECT_EQ(s.renderStates[D3DRS_FOGCOLOR], c.fogIsHaze ? context->hazeColorWord : c.fog);
    }
    // The alpha-reference flag of a stage raises the reference.
    struct Raised {
        uint32_t op, func, ref;
    } raised[] = {{7, GE, 192}, {8, LE, 63}, {2, LE, 63}, {1, GE, 192}, {5, GE, 0}};
    // Tests of the greater-or-equal kind move to 192 and those of the less-or-equal kind to 63,
    // which is 255 - 192, so for the latter the number goes down: op 8 drops from 254 to 63. Op 5
    // compares against 0 and keeps that.
    for (const Raised& r : raised) {
        SCOPED_TRACE(r.op);
        s_shaders.shaders[200 + r.op] =
            Passes({{Stage(0, 0, GR_TEXOP_CURRENT, GR_ARG1_TEXTURE, GR_TEXFLAG_ALPHA_NOT_TRANSLUCENT), End(r.op)}});
        Select(context, 200 + r.op);
        EXPECT_EQ(s.renderStates[D3DRS_ALPHAFUNC], r.func);
        EXPECT_EQ(s.renderStates[D3DRS_ALPHAREF], r.ref);
    }
    // The fog colour is sent only on change.
    Select(context, 200 + 7);
    // The pass is already current at this point, so the second Select has nothing left to change,
    // be it blend, sampler or fog state.
    PlatD3d9LogClear();
    Select(context, 200 + 7);
    EXPECT_TRUE(StateCalls().empty());
}

TEST_F(Dx9ShaderObjTest, CullingStencilAndWireframeComeFromTheShaderFlagsAndTheEndRecord) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    // Columns after the two flag words are cull mode, stencil pass operation, stencil function and
    // fill mode. Pass operation 3 is replace, 4 is increment and 5 is decrement, both saturating.
    // The fifth row tests the stencil with LESS and leaves it unchanged.
    struct Case {
        uint32_t flags;
        int32_t endFlags;
        uint32_t cull, pass, func, fill;
    } cases[] = {
        {0x4, 0, D3DCULL_CCW, 3, D3DCMP_ALWAYS, D3DFILL_SOLID},
        {0x8, 0, D3DCULL_CW, 3, D3DCMP_ALWAYS, D3DFILL_SOLID},
        {0x800000, 0, D3DCULL_NONE, 4, D3DCMP_ALWAYS, D3DFILL_SOLID},
        {0x1000000, 0, D3DCULL_NONE, 5, D3DCMP_ALWAYS, D3DFILL_SOLID},
        {0x2000000, 0, D3DCULL_NONE, D3DSTENCILOP_KEEP, D3DCMP_LESS, D3DFILL_SOLID},
        {0, 0x400000, D3DCULL_NONE, 3, D3DCMP_ALWAYS, D3DFILL_WIREFRAME},
    };
    const PlatD3dState& s = context->device->m_state;
    uint32_t id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(id);
        // Culling and stencil flags belong to the material, the wireframe flag to the end record
        // of the pass. A new id per row makes the block compile with that row's flags, and the row
        // before it leaves other values behind that must be replaced.
        s_shaders.shaders[id] = Passes({{Stage(0), End(0, c.endFlags)}}, c.flags);
        Select(context, id++);
        EXPECT_EQ(s.renderStates[D3DRS_CULLMODE], c.cull);
        EXPECT_EQ(s.renderStates[D3DRS_STENCILPASS], c.pass);
        EXPECT_EQ(s.renderStates[D3DRS_STENCILFUNC], c.func);
        EXPECT_EQ(s.renderStates[D3DRS_FILLMODE], c.fill);
    }
}

TEST_F(Dx9ShaderObjTest, ARefusedStageShrinksTheBudgetAndTheCoreIsAskedAgain) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    ASSERT_EQ(context->adapter.textureStages, 8u);
    // Answers differently by budget: at 7 the stage uses the refused op, at 6 an accepted one. The
    // retry can thus succeed only if the device really asks again with a smaller number.
    s_shaders.shaders[3] = [](unsigned, uint32_t budget, uint32_t*, int* last) {
        *last = 1;
        // Colour op 1 has no stage form: the device refuses it.
        return std::vector<GrStageRecord>{Stage(0, budget == 7 ? 1 : 0), End(0)};
    };
    Select(context, 3);
    // Eight texture stages give a first budget of 7, one less than the stage count. Pass 0 is then
    // asked for a second time with 6, and the accepted answer ends the search.
    const std::vector<std::pair<unsigned, uint32_t>> asks = {{0, 7}, {0, 6}};
    EXPECT_EQ(s_shaders.asks, asks);
    EXPECT_EQ(context->device->m_state.stageStates[0][D3DTSS_COLOROP], (DWORD)D3DTOP_SELECTARG1);
}

TEST_F(Dx9ShaderObjTest, AMaterialWhosePassesAllFailAnswersSevenToValidation) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    s_shaders.shaders[4] = Passes({{Stage(0, 1), End(0)}});
    // Two passes that both compile, so validation succeeds here, and the material later serves to
    // probe the pass index.
    s_shaders.shaders[8] = Passes({{Stage(0), End(0)}, {Stage(1), End(GR_TEXOP_ADD)}});
    EXPECT_EQ(Run(Record(DDI_CMD_VALIDATE_SHADER, DdiValidateShader::SIZE, {4})), (uint32_t)DDI_FAILED);
    // Checked before material 8 is validated, since its questions go to the same list. Pass 0 is
    // retried until the budget would fall below 2.
    EXPECT_EQ(s_shaders.asks.size(), 6u) << "budgets 7 down to 2";
    EXPECT_EQ(Run(Record(DDI_CMD_VALIDATE_SHADER, DdiValidateShader::SIZE, {8})), (uint32_t)DDI_OK);
    Dx9PassInfo info = {};
    int last = 0;
    EXPECT_EQ(SelectPass(context, 4, 0, &info, &last), 0u);
    // Pass 1 is the last of material 8, so last becomes 1. The index after it selects nothing and
    // answers 0, the same answer as for a material without a working pass.
    EXPECT_EQ(SelectPass(context, 8, 1, &info, &last), 1u);
    EXPECT_EQ(last, 1);
    EXPECT_EQ(SelectPass(context, 8, 2, &info, &last), 0u);
    // The shader is made once; the marks tell the core it is realised.
    EXPECT_EQ(std::count(s_core.marks.begin(), s_core.marks.end(), std::make_pair((uint32_t)DDI_KIND_SHADER, 8u)), 1);
}

TEST_F(Dx9ShaderObjTest, StageArgumentsComplementsAndRefusals) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    constexpr uint32_t T = D3DTA_TEXTURE, D = D3DTA_DIFFUSE, F = D3DTA_TFACTOR, C = D3DTA_CURRENT, X = D3DTA_COMPLEMENT;
    // Op 15 complements its first argument by itself, and bit 0x40 flips that rather than setting
    // it: 0x1 gives T | X and 0x41 gives plain T. Under op 13, which expects no complement, the
    // same bit adds one, as the row with 0x1041 shows. In the swapped rows the arguments reach the
    // device in the opposite order because of the operation it is given.
    struct Case {
        int32_t colorOp, alphaOp, argBits;
        uint32_t compat;
        bool accepted;
        // The defaults let refused rows stop after accepted. Their zeros are fillers and are not
        // compared.
        uint32_t op = 0, arg1 = 0, arg2 = 0, alphaOpOut = 0, alpha1 = 0, alpha2 = 0;
    } cases[] = {
        {0, 16, 0x1, 0, true, D3DTOP_SELECTARG1, T, C, D3DTOP_SELECTARG2, T, C},
        {15, 16, 0x1, 0, true, D3DTOP_MODULATE, T | X, C, D3DTOP_SELECTARG2, T, C}, // complement expected
        {15, 16, 0x41, 0, true, D3DTOP_MODULATE, T, C, D3DTOP_SELECTARG2, T, C},    // ... and given
        {13, 16, 0x1041, 0, true, D3DTOP_MODULATE, T | X, C | X, D3DTOP_SELECTARG2, T, C},
        {19, 16, 0x401, 0, true, D3DTOP_MODULATEALPHA_ADDCOLOR, D, T, D3DTOP_SELECTARG2, T, C}, // swapped
        {3, 16, 0x104, 0, true, D3DTOP_ADD, F, F, D3DTOP_SELECTARG2, T, C},
        {13, 13, 0x812, 0, true, D3DTOP_MODULATE, D, C, D3DTOP_MODULATE, T, D},
        {13, 22, 0x228, 0, true, D3DTOP_MODULATE, C, C, D3DTOP_BLENDCURRENTALPHA, F, D}, // swapped
        {13, 0, 0x2081, 0, true, D3DTOP_MODULATE, T, C, D3DTOP_SELECTARG1, C | X, C | X},
        {2, 16, 0x1, 0, false}, // colour op without a stage form
        {13, 1, 0x1, 0, false}, // alpha op without one
        {23, 16, 0x1, DX_COMPAT_BUMP_ENV_MAP_REFUSED, false},
        {13, 23, 0x3, DX_COMPAT_BUMP_ENV_MAP_REFUSED, false},
        {23, 16, 0x1, 0, true, D3DTOP_BUMPENVMAP, T, C, D3DTOP_SELECTARG2, T, C},
    };
    const PlatD3dState& s = context->device->m_state;
    uint32_t id = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(id);
        // Set before the first Select of the new id, because that is when the stage is compiled
        // and the bump op accepted or refused. The flag refuses op 23 as colour op and as alpha op
        // alike, and the last row shows the colour form going through without it.
        context->adapter.compatFlags = c.compat;
        s_shaders.shaders[id] = Passes({{Stage(0, c.colorOp, c.alphaOp, c.argBits), End(0)}});
        Dx9PassInfo info = {};
        int last = 0;
        ASSERT_EQ(SelectPass(context, id++, 0, &info, &last), c.accepted ? 1u : 0u);
        // A refused material applies nothing, so the device still holds the states of an earlier
        // row.
        if (!c.accepted)
            continue;
        EXPECT_EQ(s.stageStates[0][D3DTSS_COLOROP], c.op);
        EXPECT_EQ(s.stageStates[0][D3DTSS_COLORARG1], c.arg1);
        EXPECT_EQ(s.stageStates[0][D3DTSS_COLORARG2], c.arg2);
        EXPECT_EQ(s.stageStates[0][D3DTSS_ALPHAOP], c.alphaOpOut);
        EXPECT_EQ(s.stageStates[0][D3DTSS_ALPHAARG1], c.alpha1);
        EXPECT_EQ(s.stageStates[0][D3DTSS_ALPHAARG2], c.alpha2);
    }
}

TEST_F(Dx9ShaderObjTest, SamplersFollowCapabilitiesTheMetricAndTheStageFlags) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    const uint32_t P = D3DTEXF_POINT, L = D3DTEXF_LINEAR, A = D3DTEXF_ANISOTROPIC, W = D3DTADDRESS_WRAP,
                   K = D3DTADDRESS_CLAMP;
    // Capability 0x2 permits anisotropy, and the other bits choose its degree: 16 with 0x8, 8 with
    // 0x4, 4 with neither. Without 0x2 the filter falls back to linear with a degree of 1. A stage
    // gets it through flag 0x2000 or through the metric, and in these rows the metric also turns
    // the mip filter linear.
    struct Case {
        uint32_t caps, metric, feature;
        int32_t colorOp, texFlags, texArray;
        uint32_t min, anisotropy, mip, bias, u, v, projected;
    } cases[] = {
        {0x2 | 0x8, 0, 0, 0, 0x2000, 0, A, 16, P, 0, W, W, 0},
        {0x2 | 0x4, 1, 0, 0, 0, 0, A, 8, L, 0, W, W, 0},
        {0x2, 0, 0, 0, 0x2000, 0, A, 4, P, 0, W, W, 0},
        {0x8, 0, 0, 0, 0x2000, 0, L, 1, P, 0, W, W, 0},   // anisotropy not allowed
        {0x2 | 0x8, 1, 0, 23, 0, 0, L, 1, L, 0, W, W, 0}, // bump stages stay linear
        {0, 0, 1, 0, 0, 0, L, 1, L, 0, W, W, 0},          // trilinear
        {0, 0, 1, 0, 0x10000, 0, L, 1, P, 0, W, W, 0},    // point asked for
        {0, 0, 0, 0, 0x20000, 0, L, 1, L, 0, W, W, 0},    // linear asked for
        {0, 0, 0, 0, 0x8000, 0, L, 1, P, Bits(-0.5f), W, W, 0},
        {0, 0, 0, 0, 0x4000, 0, L, 1, P, Bits(0.5f), W, W, 0},
        {0, 0, 0, 0, 0x80 | 0x100, 0, L, 1, P, 0, K, K, 0},
        {0, 0, 0, 0, 0x1000 | 0x1000000, -1, L, 1, P, 0, W, W, D3DTTFF_PROJECTED},
    };
    const PlatD3dState& s = context->device->m_state;
    uint32_t id = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(id);
        // Capabilities, feature and metric go in before Select because the sampler states are
        // worked out while the pass is built. A fresh id per row keeps an earlier block from being
        // replayed with the old settings.
        context->adapter.devCaps = c.caps;
        context->shaderFeature = c.feature;
        s_shaders.anisotropyMetric = c.metric;
        s_shaders.shaders[id] =
            Passes({{Stage(0, c.colorOp, GR_TEXOP_CURRENT, GR_ARG1_TEXTURE, c.texFlags, c.texArray), End(0)}});
        Select(context, id++);
        // Magnification stays linear in the anisotropic rows too; the minification filter is the
        // one that changes.
        EXPECT_EQ(s.samplerStates[0][D3DSAMP_MAGFILTER], L);
        EXPECT_EQ(s.samplerStates[0][D3DSAMP_MINFILTER], c.min);
        EXPECT_EQ(s.samplerStates[0][D3DSAMP_MAXANISOTROPY], c.anisotropy);
        EXPECT_EQ(s.samplerStates[0][D3DSAMP_MIPFILTER], c.mip);
        EXPECT_EQ(s.samplerStates[0][D3DSAMP_MIPMAPLODBIAS], c.bias);
        EXPECT_EQ(s.samplerStates[0][D3DSAMP_ADDRESSU], c.u);
        EXPECT_EQ(s.samplerStates[0][D3DSAMP_ADDRESSV], c.v);
        EXPECT_EQ(s.stageStates[0][D3DTSS_TEXTURETRANSFORMFLAGS], c.projected);
    }
}

TEST_F(Dx9ShaderObjTest, TexGenTransformAndPassFlagWords) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    const int32_t gen3d = 0x1000000, bump = 0x800000;
    // Six stages in the first pass cover the kinds of coordinate source: plain sets (2 and 1), the
    // negative sources -1 to -3, and a stage with index -1 that uses no texture unit. The last
    // argument of a stage, where given, is its transform. The second pass has neither a transform
    // nor a bump stage.
    s_shaders.shaders[60] =
        Passes({{Stage(0, 0, 16, 1, 0, 2), Stage(1, 13, 16, 1, 0, -1), Stage(2, 13, 16, 1, gen3d, -2, 3),
                 Stage(3, 13, 16, 1, 0, -3, 1), Stage(4, 13, 16, 1, bump, 1, 2), Stage(-1, 13, 16, 0x10, 0x20), End(0)},
                {Stage(0, 0, 16, 1, 0x1000 | gen3d, -1), Stage(1, 13, 16, 1, GR_TEXFLAG_PASS_STICKY), End(3)}},
               0x44000000 | 0x40);
    Dx9PassInfo info = Select(context, 60);
    const std::vector<uint32_t> texGen(info.texGen, info.texGen + 7);
    // The low part names the source, the high bits tell how it is used. Stages 3 and 4 have a
    // transform and carry 0x8000; stage 2 has one together with gen3d and carries 0x10000 instead.
    // The two last entries belong to no texture unit and stay unused.
    const std::vector<uint32_t> expected = {2,          44 + 0x200, 43 + 0x10000, 8232 + 0x8000,
                                            1 + 0x8000, 0xFFFFFFFF, 0xFFFFFFFF};
    EXPECT_EQ(texGen, expected);
    const std::vector<uint32_t> transforms(info.texTransform, info.texTransform + 7);
    // The bump stage adds 0x100 to its transform 2, which gives 0x102; the other indices pass
    // through unchanged.
    const std::vector<uint32_t> expectedTransforms = {0xFFFFFFFF, 0xFFFFFFFF, 3, 1, 0x102, 0xFFFFFFFF, 0xFFFFFFFF};
    EXPECT_EQ(transforms, expectedTransforms);
    // The transforms ask for texture matrices and the bump stage for bump matrices. The alpha flag
    // is common to both passes, as the second one keeps it without having either kind of stage.
    EXPECT_EQ(info.passFlags, (uint32_t)(DX_PASS_ALPHA_WRITES_ONLY | DX_PASS_BUMP_MATRICES | DX_PASS_TEXTURE_MATRICES));
    uint32_t vertexShaderId, lighting, count;
    const uint32_t* words;
    context->shaderArray[60]->GetVertexInfo(0, &vertexShaderId, &lighting, &count, &words);
    EXPECT_EQ(vertexShaderId, DX_VERTEX_SHADER_GENERATED);
    EXPECT_EQ(lighting, 1u) << "a stage that reads the vertex colour";
    // Six, not five: the stage without a texture unit is counted too, although its entry is
    // unused.
    EXPECT_EQ(count, 6u);
    // The later pass tests depth as the first, but a sticky stage takes that back.
    info = Select(context, 60, 1);
    // Source -1 gives 44 + 0x200 as in the first pass, and flag 0x1000 on the stage adds the
    // 0x100.
    EXPECT_EQ(info.texGen[0], 44u + 0x100 + 0x200);
    EXPECT_EQ(info.passFlags, (uint32_t)DX_PASS_ALPHA_WRITES_ONLY);
    context->shaderArray[60]->GetVertexInfo(1, &vertexShaderId, &lighting, &count, &words);
    // Lighting is answered per pass: no stage of this pass reads the vertex colour, although one
    // of the first pass does.
    EXPECT_EQ(lighting, 0u);
}

TEST_F(Dx9ShaderObjTest, AnInvalidCoordinateSourceKeepsTheLayoutWithAnUnusedEntry) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    // Has to exist before Select, since the bad source is met while the pass is compiled. The
    // empty report list at the end shows that it is logged and does not raise an assertion.
    AssertCapture capture;
    s_shaders.shaders[61] = Passes({{Stage(0, 0, 16, 1, 0, -7, 2), Stage(1, 13), End(0)}});
    Dx9PassInfo info = Select(context, 61);
    // The slot is marked unused instead of being removed. If it were dropped, the second stage
    // would slide to index 0 and its coordinates would no longer match unit 1. The transform of
    // the bad stage also stays in its place.
    EXPECT_EQ(info.texGen[0], 0xFFFFFFFFu);
    EXPECT_EQ(info.texGen[1], 0u);
    EXPECT_EQ(info.texLayers[1], 1u);
    EXPECT_EQ(info.texTransform[0], 2u);
    EXPECT_EQ(Logged("No valid case for switch variable 'texArray'"), 1u);
    EXPECT_TRUE(capture.Reports().empty());
}

TEST_F(Dx9ShaderObjTest, ApplyingAPassForgetsTheCurrentPixelShader) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    const DWORD tokens[] = {D3DPS_VERSION(1, 1), D3DSIO_END};
    IDirect3DPixelShader9* shader = nullptr;
    ASSERT_EQ(context->device->CreatePixelShader(tokens, &shader), D3D_OK);
    context->device->SetPixelShader(shader);
    // The context keeps its own note of the current pixel shader. The test sets the device
    // directly, so the note has to be brought in line by hand, or the pass would find nothing to
    // clear.
    context->pixelShader = shader;
    s_shaders.shaders[7] = Passes({{Stage(0), End(0)}});
    Select(context, 7);
    EXPECT_EQ(context->pixelShader, nullptr);
    EXPECT_EQ(context->device->m_state.pixelShader, nullptr);
    PlatD3d9LogClear();
    Select(context, 7);
    // With no pixel shader current, applying the pass again sends no redundant call.
    EXPECT_TRUE(Calls("SetPixelShader").empty());
    // Gives back the reference that CreatePixelShader handed to the test.
    shader->Release();
}

TEST_F(Dx9ShaderObjTest, FreeingAShaderRebuildsItAndReleaseDeletesEverything) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    s_shaders.shaders[9] = Passes({{Stage(0), End(0)}});
    s_shaders.shaders[2] = Passes({{Stage(0), End(7)}});
    Select(context, 9);
    Select(context, 2);
    EXPECT_EQ(s_shaders.asks.size(), 2u);
    // Frees one of two materials, so that the checks below can tell a targeted free from one that
    // empties the table. The next Select of 9 has to ask the core again, which raises the count
    // from 2 to 3.
    EXPECT_EQ(Free(DDI_KIND_SHADER, 9), (uint32_t)DDI_OK);
    EXPECT_EQ(context->shaderArray[9], nullptr);
    EXPECT_NE(context->shaderArray[2], nullptr);
    Select(context, 9);
    EXPECT_EQ(s_shaders.asks.size(), 3u) << "built again on its next use";
    EXPECT_EQ(Free(DDI_KIND_SHADER, 500), (uint32_t)DDI_OK) << "an id never seen";

    // Material 2 and the rebuilt 9 are both still alive here, so the release has something to
    // delete in the array and in the list.
    ReleaseShaders(context);
    EXPECT_EQ(context->shaderArray[9], nullptr);
    EXPECT_EQ(context->shaderArray[2], nullptr);
    EXPECT_EQ(context->shaderList.Head(), nullptr);
    EXPECT_EQ(context->shaderCache, nullptr);
}

// ---- BindVertexShader ----------------------------------------------------------------------

namespace {

// Position, normal and one texture coordinate set.
constexpr uint32_t kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | (1 << D3DFVF_TEXCOUNT_SHIFT);

} // namespace

TEST_F(Dx9ShaderObjTest, TheKeyFollowsHazeWrapAndLightCounts) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    // Part of what a generated program depends on; the same 20 is passed to Program below, and the
    // token streams would not match otherwise.
    context->maxSkinMatrices = 20;
    // A lit stage (it reads the vertex colour): lighting flags 1.
    s_shaders.shaders[30] = Passes({{Stage(0, 0, 16, GR_ARG1_TEXTURE | GR_ARG1_ALPHA_DIFFUSE), End(0)}});
    // The flags word packs the directional light count in bits 0 to 2, the point light count in
    // bits 3 to 5 and the haze mode from bit 6: 0 for distance, 1 for distance and height, 2 for
    // none. The third row is 0x100 + 0x40 + 0x8 + 0x2 = 0x14A. Item flag 0x100 switches haze off
    // for that draw, and 0x800 is carried into the key. Counts saturate: 9 and 8 lights both
    // become 7, where masking would give 1 and 0.
    struct Case {
        uint32_t haze, heightHaze, itemFlags, dir, point, flags;
    } cases[] = {
        {0, 0, 0, 0, 0, 0x100 | 2 << 6},
        {1, 0, 0, 1, 0, 0x100 | 0 << 6 | 1},
        {1, 1, 0, 2, 1, 0x100 | 1 << 6 | 1 << 3 | 2},
        {1, 1, 0x100, 0, 2, 0x100 | 2 << 6 | 2 << 3},
        {1, 0, 0x800, 3, 0, 0x900 | 0 << 6 | 3},
        {1, 0, 0, 9, 8, 0x100 | 7 << 3 | 7}, // three bits a count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        context->hazeEnabled = c.haze;
        context->heightHazeEnabled = c.heightHaze;
        Select(context, 30);
        int32_t map[SHADER_CONST_COUNT];
        BindVertexShader(context, 30, c.itemFlags, 0, kFvf, c.dir, c.point, nullptr, 0, map);
        ASSERT_NE(context->device->m_state.vertexShader, nullptr);
        // Compares the whole token stream with a program generated directly from the expected
        // flags, so a wrong key shows up as different code.
        EXPECT_EQ(Tokens(context->device->m_state.vertexShader), Program(c.flags, kFvf, {0}, 20));
        EXPECT_NE(map[SHADER_CONST_WORLD_VIEW_PROJ], -1) << "every program places its vertex";
    }
}

TEST_F(Dx9ShaderObjTest, TheSameKeyTwiceSetsTheShaderAndFormatOnce) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    s_shaders.shaders[31] = Passes({{Stage(0), End(0)}});
    Select(context, 31);
    int32_t map[SHADER_CONST_COUNT];
    BindVertexShader(context, 31, 0, 0, kFvf, 0, 0, nullptr, 0, map);
    BindVertexShader(context, 31, 0, 0, kFvf, 0, 0, nullptr, 0, map);
    // One creation, one shader set and one format set for two draws: the second finds its program
    // in the cache and sees that it is already current.
    EXPECT_EQ(Calls("CreateVertexShader").size(), 1u);
    EXPECT_EQ(Calls("SetVertexShader").size(), 1u);
    EXPECT_EQ(Calls("SetFVF").size(), 1u);
    EXPECT_EQ(context->device->m_state.fvf, kFvf);
    // Every built-in constant of the program is in the map with its registers.
    Dx9BindingList bindings;
    // Asks the cache for the program just drawn, using the key built by hand: no haze, no lights,
    // and one coordinate word of 0 for the single stage. The bindings it returns are the reference
    // for the map.
    Dx9ShaderCacheGetVertexShader(context->shaderCache, &bindings, DX_VERTEX_SHADER_GENERATED, 2 << 6, kFvf, 1,
                                  std::vector<uint32_t>{0}.data(), context->maxSkinMatrices);
    ASSERT_GT(bindings.count, 0u);
    for (uint32_t i = 0; i < bindings.count; ++i)
        EXPECT_EQ(map[bindings.data[i].id], (int32_t)bindings.data[i].word);
}

namespace {

// A compiled technique's shader object, as the binary creator would make it: one
// pass drawn with a vertex shader record of the cache.
class RecordShader final : public Dx9Shader {
public:
    // Keeps the id of a cache record instead of a program, so the record has to outlive this
    // object.
    RecordShader(DxContext* context, uint32_t shaderId, uint32_t vertexShaderId)
        : m_context(context), m_shaderId(shaderId), m_vertexShaderId(vertexShaderId) {}
    // Empties the context's slot, or the context would keep a pointer to the deleted object.
    ~RecordShader() override { m_context->shaderArray[m_shaderId] = nullptr; }
    // Sends no state and answers 1 for success, which leaves the vertex shader and its constants
    // as the only things under test. The cleared info describes a pass without samplers or
    // coordinates.
    uint32_t ApplyPass(unsigned, Dx9PassInfo* info) override {
        *info = {};
        return 1;
    }
    uint32_t GetPassCount() const override { return 1; }
    void GetVertexInfo(unsigned, uint32_t* id, uint32_t* lighting, uint32_t* count, const uint32_t** texGen) override {
        *id = m_vertexShaderId;
        *lighting = 0;
        *count = 0;
        *texGen = nullptr;
    }
    bool IsValid() const override { return true; }

private:
    DxContext* m_context;
    uint32_t m_shaderId, m_vertexShaderId;
};

// The creation hook receives just the context and the shader id, so the record id reaches it
// through this variable. It must be set before shader 77 is first selected.
uint32_t s_recordId;
Dx9Shader* CreateRecordShader(DxContext* context, uint32_t shaderId) {
    auto* shader = new RecordShader(context, shaderId, s_recordId);
    Dx9ShaderAttach(context, shader, shaderId);
    return shader;
}
int IsBinary(uint32_t shaderId) {
    return shaderId == 77;
}

} // namespace

TEST_F(Dx9ShaderObjTest, MaterialConstantsComeFromOverridesThenTheDeviceElseStayUnset) {
    m_table[DDI_CB_SHADER_IS_BINARY] = (DdiCallback)IsBinary;
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    g_dx9CreateBinaryShader = CreateRecordShader;
    const std::vector<uint32_t> tokens = VsAssembleText("vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\n"
                                                        "mov oD0, c10\nadd oD1, c11, c12\n");
    ASSERT_FALSE(tokens.empty());
    // Ids of the named constants: tint 0, glow 1, unset 2.
    const std::vector<uint8_t> record =
        WriteShaderRecord(tokens, {{"grWorldViewProj", 0, 4}, {"tint", 10, 1}, {"glow", 11, 1}, {"unset", 12, 1}});
    s_recordId = Dx9ShaderCacheAdd(context->shaderCache, record.data(), (uint32_t)record.size());
    ASSERT_NE(s_recordId, DX_SHADER_NO_ID);
    // Four floats per constant id: the first four are for id 0, the next four for id 1. Id 2 lies
    // past the end and so has no device value.
    s_shaders.deviceConstants = {9, 9, 9, 9, 0.5f, 0.25f, 0.125f, 1}; // tint (overridden), glow
    // The second override names id 5, which the program does not use; it must be skipped without a
    // call.
    const DxConstOverride overrides[] = {{0, {1, 2, 3, 4}}, {5, {7, 7, 7, 7}}};

    Dx9PassInfo info;
    int last;
    ASSERT_EQ(SelectPass(context, 77, 0, &info, &last), 1u);
    int32_t map[SHADER_CONST_COUNT];
    BindVertexShader(context, 77, 0, 0, kFvf, 0, 0, overrides, 2, map);
    const PlatD3dState& s = context->device->m_state;
    EXPECT_EQ(std::vector<float>(s.vsConstants[10], s.vsConstants[10] + 4), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(std::vector<float>(s.vsConstants[11], s.vsConstants[11] + 4),
              (std::vector<float>{0.5f, 0.25f, 0.125f, 1}));
    const std::vector<std::string> sets = Calls("SetVertexShaderConstantF");
    // Two uploads for three named constants: unset has neither an override nor a device value, so
    // c12 is left alone. The matrix is not sent here either; its registers are reported through
    // the map for the caller to fill.
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_TRUE(Has(sets[0], "start=10, count=1"));
    EXPECT_TRUE(Has(sets[1], "start=11, count=1"));
    EXPECT_EQ(map[SHADER_CONST_WORLD_VIEW_PROJ], (int32_t)(0 | 4 << 16));
    // -1 marks a built-in constant that the program does not read.
    EXPECT_EQ(map[SHADER_CONST_WORLD], -1);
    EXPECT_EQ(Tokens(s.vertexShader), tokens);
    // The same values again: nothing is sent.
    PlatD3d9LogClear();
    BindVertexShader(context, 77, 0, 0, kFvf, 0, 0, overrides, 2, map);
    EXPECT_TRUE(Calls("SetVertexShaderConstantF").empty());
    EXPECT_TRUE(Calls("SetVertexShader").empty());
    // The shader object goes first because it still refers to the record that the next line
    // releases.
    Free(DDI_KIND_SHADER, 77);
    Dx9ShaderCacheRelease(context->shaderCache, s_recordId);
}

TEST_F(Dx9ShaderObjTest, AKeyNoProgramServesIsLoggedOnceAndDrawsWithoutAShader) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    s_shaders.shaders[32] = Passes({{Stage(0), End(0)}});
    Select(context, 32);
    // Makes the device refuse the program, so the key has no shader to offer in the draws below.
    PlatD3d9FailCall("CreateVertexShader", 1, D3DERR_INVALIDCALL, true);
    AssertCapture capture;
    int32_t map[SHADER_CONST_COUNT];
    for (int draw = 0; draw < 3; ++draw)
        BindVertexShader(context, 32, 0, 0, kFvf, 2, 2, nullptr, 0, map);
    // Three draws with the same key give one line, so the failure has to be remembered with the
    // key instead of being tried and reported at each draw.
    EXPECT_EQ(Logged("vertexShader"), 1u);
    EXPECT_EQ(context->device->m_state.vertexShader, nullptr);
    EXPECT_TRUE(capture.Reports().empty());
    // With no program there are no registers to fill, and stale entries would send constants to
    // the wrong place. The array is uninitialised before the calls, so the values checked here
    // were written by BindVertexShader.
    for (int32_t entry : map)
        EXPECT_EQ(entry, -1);
}

// A reset device holds no shader: the next draw must set its vertex shader and vertex
// format again, even when the key is the one drawn before the reset.
TEST_F(Dx9ShaderObjTest, AfterAResetTheSameKeySetsItsShaderAgain) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    s_shaders.shaders[33] = Passes({{Stage(0), End(0)}});
    Select(context, 33);
    int32_t map[SHADER_CONST_COUNT];
    BindVertexShader(context, 33, 0, 0, kFvf, 0, 0, nullptr, 0, map);
    IDirect3DVertexShader9* shader = context->device->m_state.vertexShader;
    ASSERT_NE(shader, nullptr);
    ASSERT_EQ(IDxDeviceReset(context), 1u);
    // Confirms that the reset really unbound the shader; otherwise the check after the second bind
    // would pass without a new call.
    EXPECT_EQ(context->device->m_state.vertexShader, nullptr);
    // The pass is selected again first, as a reset also returns the render and stage states to
    // their defaults.
    Select(context, 33);
    BindVertexShader(context, 33, 0, 0, kFvf, 0, 0, nullptr, 0, map);
    // The same pointer as before: the cached shader object is kept across the reset and set again.
    // What must be forgotten is the context's note that this shader and format are current, or the
    // bind would be skipped as redundant.
    EXPECT_EQ(context->device->m_state.vertexShader, shader);
    EXPECT_EQ(context->device->m_state.fvf, kFvf);
}

} // namespace Dx9ShaderObjTestLocal

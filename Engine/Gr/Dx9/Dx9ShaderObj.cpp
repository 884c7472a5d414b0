// Dx9ShaderObj: the back end's shader objects. A material (DDI kind 7) becomes, on
// first use, a stage shader: each pass is asked of the core as stage records, with a
// budget of texture units that shrinks until the device takes the pass, and compiled
// once into a block of words (texGen, layer and transform words, one texture-stage
// and one sampler list per unit, the render-state list). Drawing replays the lists
// through the state cache and picks a generated vertex shader by key.
//
// Guarantees: a pass is compiled once and replays only what changed; a material
// whose passes cannot be compiled at any budget has no passes (it draws nothing and
// command 32 answers 7); stage records and constant overrides come from material
// data, so what is wrong in them is logged and the pass refused or the word left
// unused, never an assertion. The vertex shader and the vertex format are set only
// on change, and a key that no program serves is logged once and drawn without one.
#include "Engine/Gr/Dx9/Dx9Local.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrStage.h"
#include "Platform/D3d9/PlatD3d9.h"

#include <bit>
#include <cstring>

// Filled in by DxShaderRegister. GetShader calls it for ids that the core reports as binary; while
// it is null, those ids get a stage shader like any other material.
Dx9Shader* (*g_dx9CreateBinaryShader)(DxContext* context, uint32_t shaderId) = nullptr;

namespace {

// Sizes the per-pass arrays and bounds the build loop in CreateStageShader. A material that has
// not reported its last pass within these eight keeps a pass count of 0 and so draws nothing.
constexpr unsigned SHADER_MAX_PASSES = 8;
// Record fields the back end reads.
constexpr uint32_t kTexFlagClampU = 0x80, kTexFlagClampV = 0x100, kTexFlagProjected = 0x1000;
constexpr uint32_t kTexFlagAnisotropic = 0x2000, kTexFlagLodUp = 0x4000, kTexFlagLodDown = 0x8000;
constexpr uint32_t kTexFlagMipPoint = 0x10000, kTexFlagMipLinear = 0x20000, kTexFlagAlphaRef = 0x40000;
// The wireframe bit is read from the end record alone. The sticky bit counts on any record that
// has a texture layer, and takes DX_PASS_DEPTH_RELAXED away from the whole pass.
constexpr uint32_t kTexFlagSticky = 0x80000, kTexFlagWireframe = 0x400000, kTexFlagBump = 0x800000;
constexpr uint32_t kTexFlagGenerated = 0x1000000;
// Shader flags.
constexpr uint32_t kShaderDepthRelaxed = 0x44000000, kShaderNoColor = 0x1800020, kShaderAlphaOnly = 0x40;
// When a material sets both cull bits, CompilePass tests the first one first, so counter-clockwise
// culling wins; with neither bit, culling is off.
constexpr uint32_t kShaderCullCcw = 0x4, kShaderCullCw = 0x8;
// The increment and decrement bits are also part of kShaderNoColor (0x1800020 = 0x1000000 +
// 0x800000 + 0x20), so a material that counts in the stencil buffer writes no colour. Changing one
// of these values means changing that mask too.
constexpr uint32_t kShaderStencilIncr = 0x800000, kShaderStencilDecr = 0x1000000, kShaderStencilLess = 0x2000000;
// Stencil operations the stand-in leaves unnamed (Direct3D 9's values).
constexpr uint32_t kStencilReplace = 3, kStencilIncrSat = 4, kStencilDecrSat = 5;
// TexGen words of the generated sources (view-space position, normal, reflection).
constexpr uint32_t kTexGenViewPosition = 44, kTexGenViewNormal = 43, kTexGenReflection = 8232;
// The same bits as the SHADER_TEXGEN_ values in Dx9ShaderGen.h. CompilePass adds them to a source
// word instead of or-ing them, so the source word must not hold the bit already, or the sum
// carries into the next flag.
constexpr uint32_t kTexGenXyzw = 0x100, kTexGenXyz = 0x200, kTexGenMatrix2d = 0x8000, kTexGenMatrix3d = 0x10000;
// Flags of a draw item, not of the shader key: BindVertexShader translates them. Wrap lighting
// having the value of SHADER_GEN_WRAP does not mean that the word is passed through.
constexpr uint32_t kItemWrapLighting = 0x800, kItemNoFog = 0x100;

// Shifts a 32-bit one, so the state must be below 32. The stage and sampler states that
// CompileStage sets all are; render states such as D3DRS_STENCILPASS (55) are not and need the
// 64-bit masks.
constexpr uint32_t Bit(uint32_t state) {
    return 1u << state;
}

// The texture-op table: the stage op, its arguments exchanged, and whether the first
// argument is expected complemented.
struct TexOp {
    // swap serves the ops whose two arguments play different roles, such as a blend by current
    // alpha, where exchanging them gives the mirrored blend. complement is combined with the
    // record's own complement bit by exclusive or, so a record that asks for it on such an op gets
    // the plain argument back.
    uint8_t op, swap, complement;
};
// Indexed by the record's colorOp or alphaOp, so the order of the rows is part of the data format.
// D3DTOP_DISABLE marks an op that one texture stage cannot do here: CompileStage refuses it, which
// makes BuildPass ask for the pass again with a smaller budget.
const TexOp kTexOps[GR_TEXOPS] = {
    {D3DTOP_SELECTARG1, 0, 0},        {D3DTOP_DISABLE, 0, 0},
    {D3DTOP_DISABLE, 0, 0},           {D3DTOP_ADD, 0, 0},
    {D3DTOP_DISABLE, 0, 0},           {D3DTOP_MODULATEALPHA_ADDCOLOR, 0, 0},
    {D3DTOP_ADDSMOOTH, 0, 0},         {D3DTOP_BLENDTEXTUREALPHA, 0, 0},
    {D3DTOP_DISABLE, 0, 0},           {D3DTOP_DISABLE, 0, 0},
    {D3DTOP_DISABLE, 0, 0},           {D3DTOP_BLENDTEXTUREALPHAPM, 0, 0},
    {D3DTOP_DISABLE, 0, 0},           {D3DTOP_MODULATE, 0, 0},
    {D3DTOP_MODULATE2X, 0, 0},        {D3DTOP_MODULATE, 0, 1},
    {D3DTOP_SELECTARG2, 0, 0},        {D3DTOP_DISABLE, 0, 0},
    {D3DTOP_DISABLE, 0, 0},           {D3DTOP_MODULATEALPHA_ADDCOLOR, 1, 0},
    {D3DTOP_DISABLE, 0, 0},           {D3DTOP_BLENDCURRENTALPHA, 0, 0},
    {D3DTOP_BLENDCURRENTALPHA, 1, 0}, {D3DTOP_BUMPENVMAP, 0, 0},
};

// The frame-buffer blend table with its fog overrides.
constexpr uint32_t kFogHaze = 0x1; // the flag: the scene's haze colour
// fog is used only when fogFlag is not kFogHaze. It is then the source colour that leaves the
// frame buffer as it is under this blend, so a fully hazed surface fades out instead of painting
// the haze colour a second time.
struct BufferOp {
    uint8_t src, dest, alphaTest;
    uint32_t fogFlag, fog;
};
// Indexed by the end record's colorOp; row 0 sets no blend state at all. The fog words follow from
// the factors: black for additive rows, white where the source multiplies the destination, and mid
// grey for DESTCOLOR with SRCCOLOR, which yields 2 x source x destination, so 0x7F / 0xFF x 2 is
// about 1.
const BufferOp kBufferOps[GR_TEXOPS] = {
    {0, 0, 0, kFogHaze, 0},
    {D3DBLEND_ONE, D3DBLEND_ZERO, 1, kFogHaze, 0},
    {D3DBLEND_ONE, D3DBLEND_ZERO, 1, kFogHaze, 0},
    {D3DBLEND_ONE, D3DBLEND_ONE, 0, 0, 0x00000000},
    {D3DBLEND_SRCALPHA, D3DBLEND_ONE, 1, 0, 0x00000000},
    {D3DBLEND_ONE, D3DBLEND_SRCALPHA, 1, 0, 0x00000000},
    {D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR, 0, 0, 0x00000000},
    {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 1, kFogHaze, 0},
    {D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, 1, kFogHaze, 0},
    {D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR, 0, 0, 0x00000000},
    {D3DBLEND_INVSRCCOLOR, D3DBLEND_SRCCOLOR, 0, 0, 0xFFFFFFFF},
    {D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, 0, 0, 0x00000000},
    {D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, 1, 0, 0x00000000},
    {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, 0, 0, 0xFFFFFFFF},
    {D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR, 0, 0, 0xFF7F7F7F},
    {D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, 0, 0, 0x00000000},
    {D3DBLEND_ZERO, D3DBLEND_ONE, 0, kFogHaze, 0},
    {D3DBLEND_ONE, D3DBLEND_ZERO, 1, kFogHaze, 0},
    {D3DBLEND_ONE, D3DBLEND_ZERO, 1, kFogHaze, 0},
    {D3DBLEND_SRCALPHA, D3DBLEND_ONE, 1, 0, 0x00000000},
    {D3DBLEND_ONE, D3DBLEND_SRCALPHA, 1, 0, 0x00000000},
    {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 1, kFogHaze, 0},
    {D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, 1, kFogHaze, 0},
    {D3DBLEND_ZERO, D3DBLEND_ZERO, 0, kFogHaze, 0},
};

// Direct3D takes float-valued sampler states as a DWORD holding the float's bits; a numeric
// conversion would turn a bias of -0.5 into 0.
uint32_t FloatBits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return bits;
}

// A list under construction: values by state number, then stripped of the states that
// equal their defaults and written as mask(s) and values.
struct StateSet {
    // values is left uninitialised, so an entry may be read only where its mask bit is set.
    uint64_t mask = 0;
    uint32_t values[64];
    // state must be below 64, for the shift as well as for the array. The highest one used in this
    // file is D3DRS_STENCILFUNC (56). Setting a state twice keeps the later value.
    void Set(uint32_t state, uint32_t value) {
        mask |= (uint64_t)1 << state;
        values[state] = value;
    }
};

// Writes one mask word, then a value for each set bit in rising order of state. If only
// D3DTSS_COLOROP (1) and D3DTSS_COLORARG1 (2) differ from their defaults, the mask is 0x6 and the
// list is three words long. A state left out stands for its default, so whoever replays the list
// has to restore defaults as well as set values. Stage defaults depend on the unit, so a list is
// valid only for the unit it was built for.
void AppendUnitList(std::vector<uint32_t>* out, StateSet set, unsigned unit, bool sampler) {
    uint32_t mask = 0;
    for (uint64_t bits = set.mask; bits; bits &= bits - 1) {
        const uint32_t state = (uint32_t)std::countr_zero(bits);
        const uint32_t def = sampler ? GetSamplerStateDefault(state) : GetStageStateDefault(unit, state);
        if (set.values[state] != def)
            mask |= Bit(state);
    }
    out->push_back(mask);
    for (uint32_t bits = mask; bits; bits &= bits - 1)
        out->push_back(set.values[std::countr_zero(bits)]);
}

// Same scheme as the unit lists but with two mask words, low half first, because render states run
// past 31. RenderListLength relies on this two-word head.
void AppendRenderList(std::vector<uint32_t>* out, const StateSet& set) {
    uint64_t mask = 0;
    for (uint64_t bits = set.mask; bits; bits &= bits - 1) {
        const uint32_t state = (uint32_t)std::countr_zero(bits);
        if (set.values[state] != GetRenderStateDefault(state))
            mask |= (uint64_t)1 << state;
    }
    out->push_back((uint32_t)mask);
    out->push_back((uint32_t)(mask >> 32));
    for (uint64_t bits = mask; bits; bits &= bits - 1)
        out->push_back(set.values[std::countr_zero(bits)]);
}

// The lengths of the lists a block holds.
unsigned UnitListLength(const uint32_t* list) {
    // The length is not stored: it is the mask word plus one word for each bit set. An empty list
    // is therefore a single zero word.
    return 1 + (unsigned)std::popcount(list[0]);
}
unsigned RenderListLength(const uint32_t* list) {
    return 2 + (unsigned)(std::popcount(list[0]) + std::popcount(list[1]));
}

// Holds all compiled passes of one material back to back in m_state. BuildPass appends a block per
// pass, and ApplyPass and GetVertexInfo read it by fixed positions. For n records a block is:
// blend op, pass flags, lighting flags, n texGen words, n layers, n transforms, a stage and a
// sampler list for each of n units, then the render-state list. With n = 3 the layers start at
// word 6, the transforms at 9 and the lists at 12. CompilePass and both readers must agree on this
// layout.
class Dx9ShaderStage final : public Dx9Shader {
public:
    Dx9ShaderStage(DxContext* context, uint32_t shaderId) : m_context(context), m_shaderId(shaderId) {}
    // Empties the material's slot in shaderArray, which is what lets GetShader build the material
    // afresh after a destroy. It expects the shader to have been attached under its own id, so
    // deleting one that was never attached trips the assertion.
    ~Dx9ShaderStage() override;
    uint32_t ApplyPass(unsigned pass, Dx9PassInfo* info) override;
    uint32_t GetPassCount() const override { return m_passCount; }
    void GetVertexInfo(unsigned pass, uint32_t* vertexShaderId, uint32_t* lightingFlags, uint32_t* texGenCount,
                       const uint32_t** texGen) override;
    bool IsValid() const override { return m_passCount != 0; }

    // Call it for passes in rising order and once for each: a block is appended at the end of
    // m_state, and a non-zero offset means that the pass was built before.
    bool BuildPass(unsigned pass);

private:
    bool CompilePass(unsigned pass, const GrStageRecord* records, unsigned count, uint32_t shaderFlags);
    // Appends exactly two lists, stage then sampler, when it succeeds. It sets alphaRef when the
    // record asks for the higher alpha threshold and never clears it, so one record decides for
    // the whole pass.
    bool CompileStage(unsigned unit, const GrStageRecord& record, bool* alphaRef);
    void Log(const char* what) const { LogMsgAnsi(LOG_ERROR, "Shader %u: %s", m_shaderId, what); }
    const uint32_t* Block(unsigned pass) const { return m_state.data() + m_stateOffset[pass]; }

    DxContext* m_context;
    // Stays 0 until the pass that the core calls the last has compiled, so a half-built material
    // offers no passes to ApplyPass.
    uint32_t m_passCount = 0;
    uint32_t m_shaderId;
    // Records of each pass, the end record included: a pass that uses two texture units has 3
    // here.
    uint32_t m_stageCount[SHADER_MAX_PASSES] = {};
    // Offsets and not pointers, because m_state may move in memory while later passes are
    // appended.
    uint32_t m_stateOffset[SHADER_MAX_PASSES] = {};
    std::vector<uint32_t> m_state;
};

Dx9ShaderStage::~Dx9ShaderStage() {
    std::vector<Dx9Shader*>& slots = m_context->shaderArray;
    const bool mine = m_shaderId < slots.size() && slots[m_shaderId] == this;
    ASSERTMSG(mine, "m_context->shaderArray[m_shaderId] == this");
    if (mine)
        slots[m_shaderId] = nullptr;
}

// Asks the core for the pass and compiles it, with one record less on each retry.
// m_stageCount[pass] carries the budget into the call and the number of records delivered out of
// it. A core that declines, or delivers more than the budget, ends the build at once; only a
// failed compile leads to a retry.
bool Dx9ShaderStage::BuildPass(unsigned pass) {
    ASSERTMSG(pass < SHADER_MAX_PASSES, "pass < SHADER_MAX_PASSES");
    if (pass >= SHADER_MAX_PASSES)
        return false;
    ASSERTMSG(!m_stateOffset[pass], "!m_stateOffset[pass]");
    auto getPass = DxCallback<DdiShaderGetPassProc>(DDI_CB_SHADER_GET_PASS);
    if (!getPass)
        return false;
    const uint32_t units = m_context->adapter.textureStages;
    // One record more than the device has texture stages, for the end record: with 8 stages the
    // first budget is 9, unless SHADER_MAX_STAGES is lower.
    m_stageCount[pass] = units + 1 < SHADER_MAX_STAGES ? units + 1 : SHADER_MAX_STAGES;
    m_stateOffset[pass] = (uint32_t)m_state.size();
    // A pass needs one texture stage besides its end record: with less budget than
    // that nothing can be drawn, so the core is not asked for it.
    while (m_stageCount[pass] >= 2) {
        const uint32_t budget = m_stageCount[pass];
        GrStageRecord records[SHADER_MAX_STAGES + 1] = {};
        uint32_t shaderFlags = 0;
        int last = 0;
        if (!getPass(m_shaderId, pass, m_stageCount, records, &shaderFlags, &last))
            return false;
        const unsigned count = m_stageCount[pass];
        if (count > budget || count > SHADER_MAX_STAGES) {
            Log("the core gave more stage records than asked for");
            return false;
        }
        if (CompilePass(pass, records, count, shaderFlags) && count - 1 <= units) {
            if (last) {
                // Publishes all passes together. From here on m_state no longer grows, so the
                // pointers that ApplyPass and GetVertexInfo hand out stay valid for the life of
                // the shader.
                m_passCount = pass + 1;
                m_state.shrink_to_fit();
            }
            return true;
        }
        // Counts down from the budget, not from the number delivered, so the loop ends even if the
        // core keeps returning the same records.
        m_stageCount[pass] = budget - 1;
        ASSERTMSG(m_stateOffset[pass] <= m_state.size(), "count <= this->m_count");
        // CompilePass may have failed half way through its block. Cutting back to the start of the
        // pass removes those words, so the next attempt begins where m_stateOffset[pass] points.
        m_state.resize(m_stateOffset[pass]);
    }
    return false;
}

// Appends the block of one pass to m_state in a single run, so every push has to keep to the
// layout that ApplyPass reads. On failure it leaves a partial block behind for BuildPass to cut
// off. The last record is the end record: its colorOp selects the frame-buffer blend and it has no
// texture unit of its own.
bool Dx9ShaderStage::CompilePass(unsigned pass, const GrStageRecord* records, unsigned n, uint32_t shaderFlags) {
    if (n < 2) {
        Log("stage");
        return false;
    }
    const GrStageRecord& end = records[n - 1];
    const uint32_t bufferOp = (uint32_t)end.colorOp;
    if (bufferOp >= GR_TEXOPS) {
        Log("bufferOp out of range");
        return false;
    }
    m_state.push_back(bufferOp);
    // This class replays fixed texture stages only, so a pass that names a pixel or vertex program
    // is turned down here.
    if (end.pixelProgram != -1 || end.vertexProgram != -1)
        return false;
    // Both flag words are known only after all records have been read, so their places are
    // reserved now and filled in later. An index is kept because the pushes that follow may move
    // the storage.
    const size_t flagsAt = m_state.size();
    m_state.push_back(0); // pass flags
    m_state.push_back(0); // lighting flags
    uint32_t passFlags = 0, lighting = 0;
    // The first pass keeps the full depth test: the flag is considered for later passes only, and
    // a sticky layer further down can still take it back.
    if (pass > 0 && (shaderFlags & kShaderDepthRelaxed))
        passFlags |= DX_PASS_DEPTH_RELAXED;
    if (shaderFlags & kShaderNoColor)
        passFlags |= DX_PASS_NO_COLOR_WRITES;
    else if (shaderFlags & kShaderAlphaOnly)
        passFlags |= DX_PASS_ALPHA_WRITES_ONLY;

    for (unsigned i = 0; i < n; ++i) {
        const GrStageRecord& r = records[i];
        const uint32_t texFlags = (uint32_t)r.texFlags;
        // Bit 0 of the lighting word becomes SHADER_GEN_DIFFUSE (0x100) once BindVertexShader has
        // shifted it by 8, so the vertex shader writes a diffuse colour when a record reads one
        // through these bits.
        if ((texFlags & 0x60) || (r.argBits & 0x30))
            lighting = 1;
        // One word is written for every record, the end record included. A record without a layer,
        // or with a texArray that matches no case, keeps this value, so word i still belongs to
        // unit i.
        uint32_t word = SHADER_TEXGEN_UNUSED;
        if (r.texLayer != -1) {
            bool valid = true;
            if (r.texArray >= 0)
                word = (uint32_t)r.texArray;
            else if (r.texArray == GR_TEXARRAY_VIEW_POSITION)
                word = kTexGenViewPosition;
            else if (r.texArray == GR_TEXARRAY_VIEW_NORMAL)
                word = kTexGenViewNormal;
            else if (r.texArray == GR_TEXARRAY_REFLECTION)
                word = kTexGenReflection;
            else {
                // The block keeps its layout: the entry stays unused.
                LogMsgAnsi(LOG_ERROR, "No valid case for switch variable 'texArray'");
                valid = false;
            }
            if (texFlags & kTexFlagSticky)
                passFlags &= ~DX_PASS_DEPTH_RELAXED;
            if (valid) {
                // This is about the source, a negative texArray; kTexFlagGenerated is a separate
                // bit of the record that chooses the 3D matrix form below. The two may disagree,
                // which is logged only for projected textures.
                const bool generated = r.texArray < 0;
                if (texFlags & kTexFlagProjected) {
                    if (!(texFlags & kTexFlagGenerated))
                        Log("texFlags & DDI_TEXFLAG_PROCEDURAL_3D");
                    if (!generated)
                        Log("texArray < 0");
                    word += kTexGenXyzw;
                }
                // A view position (0x2C) without a transform becomes 0x22C, three components. With
                // a transform and kTexFlagGenerated it becomes 0x1002C, which runs x, y and z
                // through the texture matrix. A plain input set without a transform keeps its bare
                // number.
                if (r.texTransform != -1)
                    word += (texFlags & kTexFlagGenerated) ? kTexGenMatrix3d : kTexGenMatrix2d;
                else if (generated)
                    word += kTexGenXyz;
            }
        }
        m_state.push_back(word);
    }
    m_state[flagsAt + 1] = lighting;
    for (unsigned i = 0; i < n; ++i)
        m_state.push_back((uint32_t)records[i].texLayer);
    for (unsigned i = 0; i < n; ++i) {
        const GrStageRecord& r = records[i];
        uint32_t word = (uint32_t)r.texTransform;
        if (r.texTransform != -1) {
            passFlags |= DX_PASS_TEXTURE_MATRICES;
            if ((uint32_t)r.texFlags & kTexFlagBump) {
                passFlags |= DX_PASS_BUMP_MATRICES;
                // Bit 8 marks the transform as a bump matrix for whoever reads texTransform.
                // Records without a transform keep 0xFFFFFFFF, which has this bit set too, so test
                // for that value first.
                word |= 0x100;
            }
        }
        m_state.push_back(word);
    }

    bool alphaRef = false;
    // The end record is left out; its unit gets the two empty lists written further down.
    for (unsigned unit = 0; unit + 1 < n; ++unit)
        if (!CompileStage(unit, records[unit], &alphaRef))
            return false;

    // The end record's blend states.
    const BufferOp& blend = kBufferOps[bufferOp];
    StateSet rs;
    if (bufferOp != 0) {
        rs.Set(D3DRS_ALPHABLENDENABLE, 1);
        rs.Set(D3DRS_SRCBLEND, blend.src);
        rs.Set(D3DRS_DESTBLEND, blend.dest);
        if (blend.alphaTest) {
            rs.Set(D3DRS_ALPHATESTENABLE, 1);
            // Blend op 5 compares with 0, which any alpha passes. The threshold logic below, and
            // with it kTexFlagAlphaRef, has no effect on this op.
            if (bufferOp == 5) {
                rs.Set(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
                rs.Set(D3DRS_ALPHAREF, 0);
            } else {
                // The threshold is 192 if some record asked for it, 128 for ops 1 and 2, and
                // otherwise 1, which drops only fully transparent pixels. Ops 2 and 8 test from
                // the other end: op 1 keeps alpha >= 128 while op 2 keeps alpha <= 127, so the two
                // split the range without overlap. Op 8 with the high threshold keeps alpha <= 63.
                const uint32_t e = alphaRef ? 192 : (bufferOp == 1 || bufferOp == 2) ? 128 : 1;
                const bool inverted = bufferOp == 2 || bufferOp == 8;
                rs.Set(D3DRS_ALPHAFUNC, inverted ? D3DCMP_LESSEQUAL : D3DCMP_GREATEREQUAL);
                rs.Set(D3DRS_ALPHAREF, inverted ? 255 - e : e);
            }
        }
    }
    rs.Set(D3DRS_CULLMODE, (shaderFlags & kShaderCullCcw)  ? D3DCULL_CCW
                           : (shaderFlags & kShaderCullCw) ? D3DCULL_CW
                                                           : D3DCULL_NONE);
    // The first matching bit wins. The less-than case changes only the comparison and leaves the
    // stencil operation at its default, while a material with none of the three bits replaces the
    // stencil value.
    if (shaderFlags & kShaderStencilIncr)
        rs.Set(D3DRS_STENCILPASS, kStencilIncrSat);
    else if (shaderFlags & kShaderStencilDecr)
        rs.Set(D3DRS_STENCILPASS, kStencilDecrSat);
    else if (shaderFlags & kShaderStencilLess)
        rs.Set(D3DRS_STENCILFUNC, D3DCMP_LESS);
    else
        rs.Set(D3DRS_STENCILPASS, kStencilReplace);
    if ((uint32_t)end.texFlags & kTexFlagWireframe)
        rs.Set(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    // Empty stage and sampler lists for the unit after the last texture. ApplyPass walks n units,
    // so without these two words it would read the render list as a unit list. Being empty, they
    // stand for that unit's defaults, and in Direct3D a later stage is disabled by default, which
    // ends the texture cascade there.
    m_state.push_back(0);
    m_state.push_back(0);
    AppendRenderList(&m_state, rs);
    m_state[flagsAt] = passFlags;
    return true;
}

// Translates one record into texture-stage and sampler states. Returning false means that this
// device or this table cannot do the stage; BuildPass then tries the pass with fewer records.
bool Dx9ShaderStage::CompileStage(unsigned unit, const GrStageRecord& r, bool* alphaRef) {
    const uint32_t caps = m_context->adapter.devCaps;
    const uint32_t colorOp = (uint32_t)r.colorOp, alphaOp = (uint32_t)r.alphaOp;
    const uint32_t argBits = (uint32_t)r.argBits, texFlags = (uint32_t)r.texFlags;
    if (colorOp >= GR_TEXOPS || alphaOp >= GR_TEXOPS) {
        Log("texture op out of range");
        return false;
    }
    const bool bump = colorOp == GR_TEXOP_BUMP || alphaOp == GR_TEXOP_BUMP;
    if (bump && (m_context->adapter.compatFlags & DX_COMPAT_BUMP_ENV_MAP_REFUSED))
        return false;
    const TexOp& color = kTexOps[colorOp];
    if (color.op == D3DTOP_DISABLE)
        return false;

    StateSet ts;
    // The first bit found decides: texture before diffuse before the constant factor, and the
    // previous stage's result if none is set. The alpha argument further down uses the same order
    // with each bit one place higher.
    uint32_t a1 = (argBits & 0x1)    ? D3DTA_TEXTURE
                  : (argBits & 0x10) ? D3DTA_DIFFUSE
                  : (argBits & 0x4)  ? D3DTA_TFACTOR
                                     : D3DTA_CURRENT;
    // Unit 0 has no previous stage, so this is logged as a data error. The stage is still
    // compiled; Direct3D reads the diffuse colour for D3DTA_CURRENT there.
    if (a1 == D3DTA_CURRENT && unit == 0)
        Log("stage");
    // An exclusive or: op 15 complements its first argument by itself, and with argBits bit 0x40
    // set the two cancel out. For the other ops the bit alone decides.
    if (((argBits & 0x40) != 0) != (color.complement != 0))
        a1 |= D3DTA_COMPLEMENT;
    uint32_t a2 = (argBits & 0x400) ? D3DTA_DIFFUSE : (argBits & 0x100) ? D3DTA_TFACTOR : D3DTA_CURRENT;
    if (argBits & 0x1000)
        a2 |= D3DTA_COMPLEMENT;
    ts.Set(D3DTSS_COLOROP, color.op);
    ts.Set(D3DTSS_COLORARG1, color.swap ? a2 : a1);
    ts.Set(D3DTSS_COLORARG2, color.swap ? a1 : a2);
    // Passes the incoming alpha through. ALPHAARG2 is not set because its Direct3D default is
    // already D3DTA_CURRENT.
    if (alphaOp == GR_TEXOP_CURRENT) {
        ts.Set(D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    } else {
        const TexOp& alpha = kTexOps[alphaOp];
        if (alpha.op == D3DTOP_DISABLE)
            return false;
        uint32_t b1 = (argBits & 0x2)    ? D3DTA_TEXTURE
                      : (argBits & 0x20) ? D3DTA_DIFFUSE
                      : (argBits & 0x8)  ? D3DTA_TFACTOR
                                         : D3DTA_CURRENT;
        if (b1 == D3DTA_CURRENT && unit == 0)
            Log("stage");
        if (((argBits & 0x80) != 0) != (alpha.complement != 0))
            b1 |= D3DTA_COMPLEMENT;
        uint32_t b2 = (argBits & 0x800) ? D3DTA_DIFFUSE : (argBits & 0x200) ? D3DTA_TFACTOR : D3DTA_CURRENT;
        if (argBits & 0x2000)
            b2 |= D3DTA_COMPLEMENT;
        ts.Set(D3DTSS_ALPHAOP, alpha.op);
        ts.Set(D3DTSS_ALPHAARG1, alpha.swap ? b2 : b1);
        ts.Set(D3DTSS_ALPHAARG2, alpha.swap ? b1 : b2);
    }
    if (texFlags & kTexFlagAlphaRef)
        *alphaRef = true;

    StateSet ss;
    uint32_t metric12 = 0;
    DxGetMetric(m_context, GR_METRIC_ANISOTROPY, &metric12);
    ss.Set(D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    // Either the record or a metric value of 1 asks for anisotropic filtering, but a bump stage
    // does not get it and the device must offer at least 4 samples. The maximum is the highest of
    // 16, 8 and 4 that the caps report.
    if (((texFlags & kTexFlagAnisotropic) || metric12 == 1) && (caps & DX_CAPS_ANISOTROPY_4) && !bump) {
        ss.Set(D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
        ss.Set(D3DSAMP_MAXANISOTROPY, (caps & DX_CAPS_ANISOTROPY_16) ? 16 : (caps & DX_CAPS_ANISOTROPY_8) ? 8 : 4);
    } else {
        ss.Set(D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    }
    // kTexFlagMipPoint overrides everything else. Without it, mip levels are blended if the
    // context's shaderFeature is set, the record asks for it, or the metric is 1; otherwise the
    // nearest level is taken.
    const bool mipPoint = (!m_context->shaderFeature && !(texFlags & kTexFlagMipLinear) && metric12 != 1) ||
                          (texFlags & kTexFlagMipPoint);
    ss.Set(D3DSAMP_MIPFILTER, mipPoint ? D3DTEXF_POINT : D3DTEXF_LINEAR);
    // If both bias bits are set, the sharper -0.5 wins.
    if (texFlags & kTexFlagLodDown)
        ss.Set(D3DSAMP_MIPMAPLODBIAS, FloatBits(-0.5f));
    else if (texFlags & kTexFlagLodUp)
        ss.Set(D3DSAMP_MIPMAPLODBIAS, FloatBits(0.5f));
    if (r.texLayer != -1) {
        if (texFlags & kTexFlagProjected)
            ts.Set(D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_PROJECTED);
        if (texFlags & kTexFlagClampU)
            ss.Set(D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        if (texFlags & kTexFlagClampV)
            ss.Set(D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }
    AppendUnitList(&m_state, ts, unit, false);
    AppendUnitList(&m_state, ss, unit, true);
    return true;
}

// Makes a compiled pass current and describes it to the caller. The arrays in info point into
// m_state, so they must not be used after the shader has been destroyed. Returns 0 and leaves info
// untouched for a pass that does not exist.
uint32_t Dx9ShaderStage::ApplyPass(unsigned pass, Dx9PassInfo* info) {
    if (pass >= m_passCount)
        return 0;
    const uint32_t n = m_stageCount[pass];
    const uint32_t* block = Block(pass);
    info->constants = {nullptr, 0};
    info->samplerCount = n - 1;
    info->texCoordCount = n - 1;
    info->texGen = block + 3;
    info->texLayers = block + 3 + n;
    info->texTransform = block + 3 + 2 * n;
    info->passFlags = block[1];

    DxContext* context = m_context;
    if (context->hazeEnabled) {
        // block[0] needs no range check here: CompilePass refuses a blend op outside the table
        // before it stores it.
        const BufferOp& blend = kBufferOps[block[0]];
        const uint32_t fog = blend.fogFlag == kFogHaze ? context->hazeColorWord : blend.fog;
        // Only the value is cached: the fog colour is no part of any list.
        if (fog != context->rsValues[D3DRS_FOGCOLOR]) {
            context->rsValues[D3DRS_FOGCOLOR] = fog;
            if (context->device)
                REPORT_IF_FAILED(context->device->SetRenderState(D3DRS_FOGCOLOR, fog));
        }
    }
    // Skips the three header words and the three arrays of n words. From here the position can
    // only be found by walking, as each list's length comes from its own mask, so the lists must
    // be read in the order in which they were written.
    const uint32_t* list = block + 3 + 3 * n;
    for (unsigned unit = 0; unit < n; ++unit) {
        const unsigned stageLength = UnitListLength(list);
        ApplyStageStates(context, unit, stageLength, list);
        list += stageLength;
        const unsigned samplerLength = UnitListLength(list);
        ApplySamplerStates(context, unit, samplerLength, list);
        list += samplerLength;
    }
    ApplyRenderStates(context, RenderListLength(list), list);
    // Direct3D ignores the texture-stage operations while a pixel shader is set, so one left over
    // from another material would hide everything just applied.
    if (context->pixelShader) {
        context->pixelShader = nullptr;
        if (context->device)
            REPORT_IF_FAILED(context->device->SetPixelShader(nullptr));
    }
    return 1;
}

// Supplies the material's part of the vertex shader key. The count leaves out the end record's
// texGen word, although the block stores it. For a pass that does not exist the outputs are still
// set, to no lighting and no texture words, so the caller can go on.
void Dx9ShaderStage::GetVertexInfo(unsigned pass, uint32_t* vertexShaderId, uint32_t* lightingFlags,
                                   uint32_t* texGenCount, const uint32_t** texGen) {
    *vertexShaderId = DX_VERTEX_SHADER_GENERATED;
    if (pass >= m_passCount) {
        ASSERTMSG(pass < m_passCount, "pass < m_passCount");
        *lightingFlags = *texGenCount = 0;
        *texGen = nullptr;
        return;
    }
    const uint32_t* block = Block(pass);
    *lightingFlags = block[2];
    *texGenCount = m_stageCount[pass] - 1;
    *texGen = block + 3;
}

// Attaches the shader before building it and returns it even if no pass compiled. The empty shader
// stays in its slot, so a material that cannot be drawn is compiled once and not again on every
// draw.
Dx9Shader* CreateStageShader(DxContext* context, uint32_t shaderId) {
    Dx9ShaderStage* shader = new Dx9ShaderStage(context, shaderId);
    Dx9ShaderAttach(context, shader, shaderId);
    // Ends when BuildPass has seen the last pass, which makes the count non-zero, or at the first
    // pass that fails. A failure in a later pass therefore discards the earlier ones too.
    for (unsigned pass = 0; pass < SHADER_MAX_PASSES && !shader->GetPassCount(); ++pass)
        if (!shader->BuildPass(pass))
            break;
    if (auto mark = DxCallback<DdiIdMarkProc>(DDI_CB_ID_MARK))
        mark(context->ddiIndex, DDI_KIND_SHADER, shaderId);
    return shader;
}

// The value of a material constant for a draw: its override, else the device's.
const float* MaterialConstant(const DxContext* context, uint32_t index, const DxConstOverride* overrides,
                              uint32_t overrideCount) {
    // The lookup is a search in sorted data, so the caller has to supply the overrides in rising
    // order of index.
    if (overrides && overrideCount) {
        unsigned at;
        if (auto* found = (const DxConstOverride*)ArrayFindSortedRaw(overrides, overrideCount, sizeof(DxConstOverride),
                                                                     index, &at))
            return found->value;
    }
    if (auto constants = DxCallback<DdiDeviceConstantsProc>(DDI_CB_DEVICE_CONSTANTS)) {
        const float* values = nullptr;
        const uint32_t count = constants(context->ddiIndex, &values);
        // The device's constants are packed four floats each, so constant 3 starts at float 12. An
        // index past the end gives null, and BindVertexShader then leaves the register as it is.
        if (index < count && values)
            return values + 4 * (size_t)index;
    }
    return nullptr;
}

} // namespace

// Enters a shader in both places that track it: the list, which ReleaseShaders empties, and the
// array, which finds it by id. The slot must be empty.
void Dx9ShaderAttach(DxContext* context, Dx9Shader* shader, uint32_t shaderId) {
    // The list finds its links by their byte offset inside a shader, which is worked out from the
    // first shader that is attached.
    if (context->shaderList.LinkOffset() == LINK_OFFSET_UNINIT)
        context->shaderList.SetLinkOffset((int)((const char*)&shader->m_link - (const char*)shader));
    ListLink(&context->shaderList, shader, LIST_LINK_BEFORE, nullptr);
    if (context->shaderArray.size() <= shaderId)
        context->shaderArray.resize((size_t)shaderId + 1, nullptr);
    ASSERTMSG(!context->shaderArray[shaderId], "!context->shaderArray[shaderId]");
    context->shaderArray[shaderId] = shader;
}

// Returns the shader of a material, building it on first use. The result may have no passes, so
// callers check GetPassCount; null comes back for DDI_INVALID_ID.
Dx9Shader* GetShader(DxContext* context, uint32_t shaderId) {
    if (shaderId == DDI_INVALID_ID)
        return nullptr;
    if (context->shaderArray.size() <= shaderId)
        context->shaderArray.resize((size_t)shaderId + 1, nullptr);
    if (Dx9Shader* shader = context->shaderArray[shaderId])
        return shader;
    auto isBinary = DxCallback<DdiShaderIsBinaryProc>(DDI_CB_SHADER_IS_BINARY);
    if (isBinary && isBinary(shaderId) && g_dx9CreateBinaryShader) {
        // The result is taken from shaderArray below and not from this return value, so the
        // factory has to attach what it creates. If the binary has no passes it is deleted, its
        // slot is expected to be empty again, and the material falls back to a stage shader.
        Dx9Shader* binary = g_dx9CreateBinaryShader(context, shaderId);
        if (binary && !binary->GetPassCount())
            delete binary;
        ASSERTMSG(!context->shaderArray[shaderId] || context->shaderArray[shaderId]->GetPassCount(), "!shader");
    }
    if (!context->shaderArray[shaderId])
        CreateStageShader(context, shaderId);
    Dx9Shader* shader = context->shaderArray[shaderId];
    ASSERTMSG(shader, "shader");
    return shader;
}

// Returns 0 when there is nothing to draw, and then lastPass is not written; a caller looping over
// passes must check the result before it reads lastPass.
uint32_t SelectPass(DxContext* context, uint32_t shaderId, unsigned pass, Dx9PassInfo* info, int* lastPass) {
    Dx9Shader* shader = GetShader(context, shaderId);
    const uint32_t count = shader ? shader->GetPassCount() : 0;
    if (!count || pass >= count)
        return 0;
    *lastPass = pass + 1 == count;
    return shader->ApplyPass(pass, info);
}

// Chooses the vertex shader for a draw and loads the material's constants. Built-in constants such
// as matrices are only reported, through registerMap as register | size << 16, for the caller to
// upload. The map is cleared first, so after an early return every entry reads -1.
void BindVertexShader(DxContext* context, uint32_t shaderId, uint32_t itemFlags, unsigned pass, uint32_t vertexFormat,
                      uint32_t directionalLights, uint32_t pointLights, const DxConstOverride* overrides,
                      uint32_t overrideCount, int32_t registerMap[SHADER_CONST_COUNT]) {
    for (unsigned id = 0; id < SHADER_CONST_COUNT; ++id)
        registerMap[id] = -1;
    const bool known = shaderId < context->shaderArray.size();
    ASSERTMSG(known, "shaderId < context->shaderArray.Count()");
    // Looks the shader up without building it, so GetShader or SelectPass must have run for this
    // material before.
    Dx9Shader* shader = known ? context->shaderArray[shaderId] : nullptr;
    ASSERTMSG(shader, "shader");
    if (!shader || !context->shaderCache)
        return;
    uint32_t vertexShaderId, lighting, texGenCount;
    const uint32_t* texGen;
    shader->GetVertexInfo(pass, &vertexShaderId, &lighting, &texGenCount, &texGen);
    // Bit 3 becomes SHADER_GEN_WRAP (0x800) after the shift by 8 below.
    if (itemFlags & kItemWrapLighting)
        lighting |= 0x8;
    const uint32_t haze = (!context->hazeEnabled || (itemFlags & kItemNoFog)) ? SHADER_HAZE_NONE
                          : context->heightHazeEnabled                        ? SHADER_HAZE_DISTANCE_HEIGHT
                                                                              : SHADER_HAZE_DISTANCE;
    // Three bits a count: a draw never asks for more lights than the key holds.
    const uint32_t points = pointLights < 7 ? pointLights : 7;
    const uint32_t directionals = directionalLights < 7 ? directionalLights : 7;
    // Puts the key together as Dx9ShaderGen.h lays it out. Diffuse lighting (1), no haze (2), two
    // point lights and three directional ones give 0x100 | 0x80 | 0x10 | 0x3 = 0x193. Unclamped
    // counts would spill into the neighbouring fields.
    const uint32_t flags =
        lighting << 8 | haze << SHADER_GEN_HAZE_SHIFT | points << SHADER_GEN_POINT_LIGHT_SHIFT | directionals;
    Dx9BindingList bindings = {nullptr, 0};
    bool created = false;
    IDirect3DVertexShader9* vertexShader =
        Dx9ShaderCacheGetVertexShader(context->shaderCache, &bindings, vertexShaderId, flags, vertexFormat, texGenCount,
                                      texGen, context->maxSkinMatrices, &created);
    // A key that no program serves comes from data (texture words, a device that
    // refuses everything): logged once, and the draw goes on without a shader.
    if (!vertexShader && created)
        LogMsgAnsi(LOG_ERROR, "vertexShader: no vertex shader for shader %u, key 0x%x", shaderId, flags);
    IDirect3DDevice9* device = context->device;
    if (vertexShader != context->vertexShader) {
        context->vertexShader = vertexShader;
        if (device)
            REPORT_IF_FAILED(device->SetVertexShader(vertexShader));
    }
    if (vertexFormat != context->vertexFormat) {
        context->vertexFormat = vertexFormat;
        DxSetVertexFormat(context, vertexFormat);
    }
    for (uint32_t i = 0; i < bindings.count; ++i) {
        const Dx9Binding& b = bindings.data[i];
        // Ids below SHADER_CONST_COUNT are the built-in constants; those above are material
        // constants, numbered from there.
        if (b.id < SHADER_CONST_COUNT) {
            registerMap[b.id] = (int32_t)b.word;
            continue;
        }
        const float* value = MaterialConstant(context, b.id - SHADER_CONST_COUNT, overrides, overrideCount);
        // Skipping before the shadow copy is updated matters: vsConstants must hold only what was
        // sent to the device, or a later draw would take the register as already set.
        if (!value || !device)
            continue;
        const uint32_t reg = b.word & 0xFFFF;
        // Only registers that the shadow copy covers can be compared and skipped; a higher one is
        // sent on each draw.
        if (reg < DX_VS_CONSTANT_REGISTERS) {
            if (!memcmp(context->vsConstants[reg], value, sizeof(context->vsConstants[reg])))
                continue;
            memcpy(context->vsConstants[reg], value, sizeof(context->vsConstants[reg]));
        }
        REPORT_IF_FAILED(device->SetVertexShaderConstantF(reg, value, 1));
    }
}

// Deleting the shader also empties its slot, through the destructor, which the assertion checks.
// An id that was never built is harmless, since deleting null does nothing.
void DestroyShader(DxContext* context, uint32_t shaderId) {
    if (shaderId >= context->shaderArray.size())
        return;
    delete context->shaderArray[shaderId];
    ASSERTMSG(!context->shaderArray[shaderId], "context->shaderArray[shaderId] == NULL");
}

// Compiles the material if that has not happened yet, so the answer reflects what this device
// accepted.
uint32_t ValidateShader(DxContext* context, const uint8_t* record) {
    Dx9Shader* shader = GetShader(context, DdiGetU32(record, DdiValidateShader::SHADER));
    return shader && shader->GetPassCount() ? DDI_OK : DDI_FAILED;
}

void ReleaseShaders(DxContext* context) {
    // While the link offset is unset nothing has been attached, and the list cannot be walked. The
    // loop deletes the head until none is left, so it depends on a deleted shader leaving the
    // list.
    if (context->shaderList.LinkOffset() != LINK_OFFSET_UNINIT)
        while (auto* shader = (Dx9Shader*)context->shaderList.Head())
            delete shader;
    // The device must not keep a shader the cache is about to release.
    if (IDirect3DDevice9* device = context->device) {
        if (context->vertexShader)
            REPORT_IF_FAILED(device->SetVertexShader(nullptr));
        if (context->pixelShader)
            REPORT_IF_FAILED(device->SetPixelShader(nullptr));
    }
    context->vertexShader = nullptr;
    context->pixelShader = nullptr;
    // The cache goes last, after the shaders are deleted and the device has let go of its vertex
    // shader. With the pointer cleared, BindVertexShader returns early until there is a new cache.
    Dx9ShaderCacheDestroy(context->shaderCache);
    context->shaderCache = nullptr;
}

// Connects this back end to the device and to the command table. It has to run before materials
// are first used: a material that GetShader has already built as a stage shader keeps that shader
// until it is destroyed.
void DxShaderRegister() {
    DxStateRegister();
    g_dxDeviceHooks.releaseShaders = ReleaseShaders;
    g_dx9CreateBinaryShader = Dx9ShaderBinaryCreate;
    Dx9SetFreeHandler(DDI_KIND_SHADER, DestroyShader);
    Dx9SetCmdHandler(DDI_CMD_VALIDATE_SHADER, ValidateShader);
}

// GrShader: material shaders: the texture-op vocabulary, the shader flag word, and
// the layer, pass and program kinds with their interning and the passes they hand
// to a back end.
//
// Guarantees: a shader's identity (kind, masked flags and content) decides whether
// it is shared; the computed flags and ranges are derived once, from the records
// as built, when a shader is first kept; a back end always gets a pass it can draw
// (the fallback pass when the shader cannot produce the one asked for within the
// limit); no pass is copied out beyond the limit the back end gave.
#include "Engine/Gr/GrMaterialLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

#include <cstring>

// ---- texture ops ---------------------------------------------------------------------------

namespace {

// Marks an op that has no reversed partner (15, 16 and 23). The stage compiler reads this column
// through Reversed() and may end a group of layers at such an op.
constexpr uint8_t NO = GR_TEXOP_NONE;

// clang-format off
constexpr GrTexOpInfo s_texOps[GR_TEXOPS] = {
    /*  0 */ {GR_STAGE_FORM_SELECT_ARG1, GR_BLEND_ONE, GR_BLEND_ZERO, GR_ALPHA_TEST_OFF, 0},
    /*  1 */ {GR_STAGE_FORM_NONE, GR_BLEND_ONE, GR_BLEND_ZERO, GR_ALPHA_TEST_ON, 18},
    /*  2 */ {GR_STAGE_FORM_NONE, GR_BLEND_ONE, GR_BLEND_ZERO, GR_ALPHA_TEST_INVERTED, 17},
    /*  3 */ {GR_STAGE_FORM_ADD, GR_BLEND_ONE, GR_BLEND_ONE, GR_ALPHA_TEST_OFF, 3},
    /*  4 */ {GR_STAGE_FORM_NONE, GR_BLEND_SRC_ALPHA, GR_BLEND_ONE, GR_ALPHA_TEST_ON, 20},
    /*  5 */ {GR_STAGE_FORM_MODULATE_ALPHA_ADD_COLOR, GR_BLEND_ONE, GR_BLEND_SRC_ALPHA, GR_ALPHA_TEST_ANY, 19},
    /*  6 */ {GR_STAGE_FORM_ADD_SMOOTH, GR_BLEND_ONE, GR_BLEND_INV_SRC_COLOR, GR_ALPHA_TEST_OFF, 6},
    /*  7 */ {GR_STAGE_FORM_BLEND_TEXTURE_ALPHA, GR_BLEND_SRC_ALPHA, GR_BLEND_INV_SRC_ALPHA, GR_ALPHA_TEST_ON, 22},
    /*  8 */ {GR_STAGE_FORM_NONE, GR_BLEND_INV_SRC_ALPHA, GR_BLEND_SRC_ALPHA, GR_ALPHA_TEST_INVERTED, 21},
    /*  9 */ {GR_STAGE_FORM_NONE, GR_BLEND_SRC_COLOR, GR_BLEND_INV_SRC_COLOR, GR_ALPHA_TEST_OFF, 10},
    /* 10 */ {GR_STAGE_FORM_NONE, GR_BLEND_INV_SRC_COLOR, GR_BLEND_SRC_COLOR, GR_ALPHA_TEST_OFF, 9},
    /* 11 */ {GR_STAGE_FORM_BLEND_TEXTURE_ALPHA_PM, GR_BLEND_ONE, GR_BLEND_INV_SRC_ALPHA, GR_ALPHA_TEST_OFF, 12},
    /* 12 */ {GR_STAGE_FORM_NONE, GR_BLEND_INV_SRC_ALPHA, GR_BLEND_ONE, GR_ALPHA_TEST_ON, 11},
    /* 13 */ {GR_STAGE_FORM_MODULATE, GR_BLEND_DEST_COLOR, GR_BLEND_ZERO, GR_ALPHA_TEST_OFF, 13},
    /* 14 */ {GR_STAGE_FORM_MODULATE_2X, GR_BLEND_DEST_COLOR, GR_BLEND_SRC_COLOR, GR_ALPHA_TEST_OFF, 14},
    /* 15 */ {GR_STAGE_FORM_MODULATE_COMPLEMENT_ARG1, GR_BLEND_ZERO, GR_BLEND_INV_SRC_COLOR, GR_ALPHA_TEST_OFF, NO},
    /* 16 */ {GR_STAGE_FORM_SELECT_ARG2, GR_BLEND_ZERO, GR_BLEND_ONE, GR_ALPHA_TEST_OFF, NO},
    /* 17 */ {GR_STAGE_FORM_NONE, GR_BLEND_ONE, GR_BLEND_ZERO, GR_ALPHA_TEST_ON, 2},
    /* 18 */ {GR_STAGE_FORM_NONE, GR_BLEND_ONE, GR_BLEND_ZERO, GR_ALPHA_TEST_ON, 1},
    /* 19 */ {GR_STAGE_FORM_MODULATE_ALPHA_ADD_COLOR_SWAPPED, GR_BLEND_SRC_ALPHA, GR_BLEND_ONE, GR_ALPHA_TEST_ON, 5},
    /* 20 */ {GR_STAGE_FORM_NONE, GR_BLEND_ONE, GR_BLEND_SRC_ALPHA, GR_ALPHA_TEST_ON, 4},
    /* 21 */ {GR_STAGE_FORM_BLEND_CURRENT_ALPHA, GR_BLEND_SRC_ALPHA, GR_BLEND_INV_SRC_ALPHA, GR_ALPHA_TEST_ON, 8},
    /* 22 */ {GR_STAGE_FORM_BLEND_CURRENT_ALPHA_SWAPPED, GR_BLEND_INV_SRC_ALPHA, GR_BLEND_SRC_ALPHA, GR_ALPHA_TEST_ON, 7},
    /* 23 */ {GR_STAGE_FORM_BUMP_ENV_MAP, GR_BLEND_ZERO, GR_BLEND_ZERO, GR_ALPHA_TEST_OFF, NO},
};
// clang-format on

} // namespace

// Returns an entry of the static table, so the pointer stays valid and is not the caller's to
// free. Null means the op is out of range; both callers test for it.
const GrTexOpInfo* GrTexOpGetInfo(uint32_t op) {
    return op < GR_TEXOPS ? &s_texOps[op] : nullptr;
}

// Returns 1 when the op wants an alpha test and fills in its sense and reference. Unraised, op 7
// gives reference 1, op 1 gives 128, and op 2 gives 127 with lessEqual set. Both outputs are
// cleared first, so a return of 0 leaves zeros in them.
int GrTexOpGetAlphaTest(uint32_t op, int raised, uint32_t* lessEqual, uint32_t* reference) {
    *lessEqual = 0;
    *reference = 0;
    const GrTexOpInfo* info = GrTexOpGetInfo(op);
    if (!info || info->alphaTest == GR_ALPHA_TEST_OFF)
        return 0;
    // Reports a test with reference 0 and lessEqual 0, whatever raised says.
    if (info->alphaTest == GR_ALPHA_TEST_ANY)
        return 1;
    // Raised overrides the per-op reference: ops 1 and 2 normally cut at 128 and the others at 1,
    // but all of them move to 192.
    uint32_t ref = raised ? 192 : (op == 1 || op == 2) ? 128 : 1;
    if (info->alphaTest == GR_ALPHA_TEST_INVERTED) {
        *lessEqual = 1;
        // Mirrors the reference for the less-or-equal sense: 128 becomes 127, 1 becomes 254, and
        // the raised 192 becomes 63.
        ref = 255 - ref;
    }
    *reference = ref;
    return 1;
}

uint32_t GrTexOpStoredBufferOp(uint32_t op) {
    static constexpr uint8_t s_stored[] = {1, 2, 4, 5, 7, 8}; // for 17 to 22
    return op >= 17 && op <= 22 ? s_stored[op - 17] : op;
}

// ---- shader flags from material flags ------------------------------------------------------

namespace {

// A rule gives its shader bit when the material has any of its bits (or always, for
// none). Within a group other than 0 the first rule that applies wins.
struct FlagRule {
    uint32_t material;
    uint32_t shader;
    // Used as a shift count in ApplyFlagRules, so it must stay below 32.
    uint8_t group;
};

// clang-format off
constexpr FlagRule s_flagRules[] = {
    {0x80, GR_SHADER_CULL_NONE, 1},
    {0x200000, GR_SHADER_CULL_CW, 1},
    {0, GR_SHADER_CULL_CCW, 1},
    {0x1, 0x2, 0},
    {0x8, GR_SHADER_NO_COLOR_WRITES, 0},
    {0x10, GR_SHADER_ALPHA_WRITES_ONLY, 0},
    {0x40, GR_SHADER_NO_DEPTH_WRITES, 0},
    {0x20, GR_SHADER_NO_DEPTH_TEST, 0},
    {0x100000, GR_SHADER_STENCIL_INCREMENT, 2},
    {0x200000, GR_SHADER_STENCIL_DECREMENT, 2},
    {0x400000, GR_SHADER_STENCIL_LESS, 2},
    {0x10000, 0x10000, 2},
    {0x1000000, GR_SHADER_VERTEX_COLOR, 0},
    {0x800000, GR_SHADER_CONSTANT_COLOR, 0},
    {0x400, 0x800, 0},
    {0x8000, 0x8000, 0},
    {0x400 | 0x8000, GR_SHADER_VERTEX_PROGRAMS, 0},
};
// File and data materials translate only these.
constexpr FlagRule s_fileFlagRules[] = {
    {0x1, 0x2, 0},
    {0x80, GR_SHADER_CULL_NONE, 0},
    {0x20, GR_SHADER_NO_DEPTH_TEST, 0},
    {0x40, GR_SHADER_NO_DEPTH_WRITES, 0},
    {0x4000, GR_SHADER_HALF_COLOR, 0},
};
// clang-format on

template <size_t N>
uint32_t ApplyFlagRules(const FlagRule (&rules)[N], uint32_t materialFlags) {
    // Table order is priority within a group. For material flags 0x200080, the 0x80 rule gives
    // CULL_NONE and closes group 1, so CULL_CW is skipped; the same 0x200000 bit still gives
    // STENCIL_DECREMENT, because that rule is in group 2.
    uint32_t result = 0;
    uint32_t groupsDone = 0;
    for (const FlagRule& rule : rules) {
        if (rule.group && (groupsDone & (1u << rule.group)))
            continue;
        // A rule with material 0 passes this test unconditionally. It must therefore come last in
        // its group, as CULL_CCW does, or it would hide the rules after it.
        if (rule.material && !(materialFlags & rule.material))
            continue;
        result |= rule.shader;
        // Group 0 sets bit 0 here too, but the test above ignores it, so ungrouped rules do not
        // block one another.
        groupsDone |= 1u << rule.group;
    }
    return result;
}

} // namespace

uint32_t GrShaderFlagsFromMaterial(uint32_t materialFlags, unsigned sortOrder) {
    uint32_t flags = ApplyFlagRules(s_flagRules, materialFlags);
    // Sort order 1 alone sets the flag; other values leave no trace in the result.
    if (sortOrder == 1)
        flags |= GR_SHADER_SORT_FIRST;
    return flags;
}

uint32_t GrShaderFlagsFromFileMaterial(uint32_t materialFlags) {
    const uint32_t invalidFlags = GR_MATERIAL_FILE_INVALID_FLAGS;
    ASSERT(!(materialFlags & invalidFlags));
    // The invalid bits are masked off after the assert as well, so they cannot reach the rules if
    // execution goes on. The file rules have no groups and no default, so a material without 0x80
    // gets no cull flag at all.
    return ApplyFlagRules(s_fileFlagRules, materialFlags & ~invalidFlags);
}

// ---- layer flag checks ---------------------------------------------------------------------

namespace {

// Isolates the lowest set bit through unsigned negation: 12 gives 4, and 0 gives 0.
uint32_t LowBit(uint32_t value) {
    return value & (0u - value);
}

// One condition on a single layer's flags, paired with the message reported when it fails. The
// lambdas capture nothing, which lets them convert to plain function pointers in a constexpr
// table.
struct LayerRule {
    bool (*holds)(uint32_t flags);
    // Spells out the condition by hand, so it has to be changed together with the lambda.
    const char* text;
};

// The second and third rules are converses: an argument op needs a colour or alpha source, and a
// source needs an argument op. The next two allow at most one source each for colour and alpha,
// and the last keeps DXTL apart from the other argument ops.
constexpr LayerRule s_layerRules[] = {
    {[](uint32_t flags) { return !(flags & GR_TEXFLAG_TEXTURE_IDENTITY) || (flags & GR_TEXFLAG_OP_ARG_MASK); },
     "!(flags & GR_TEXFLAG_TEXTURE_IDENTITY) || (flags & GR_TEXFLAG_OP_ARG_MASK)"},
    {[](uint32_t flags) {
         return !(flags & GR_TEXFLAG_OP_ARG_MASK) || (flags & GR_TEXFLAG_ARG_COLOR_MASK) ||
                (flags & GR_TEXFLAG_ARG_ALPHA_MASK);
     },
     "!(flags & GR_TEXFLAG_OP_ARG_MASK) || (flags & GR_TEXFLAG_ARG_COLOR_MASK) || (flags & "
     "GR_TEXFLAG_ARG_ALPHA_MASK)"},
    {[](uint32_t flags) {
         return !(flags & (GR_TEXFLAG_ARG_COLOR_MASK | GR_TEXFLAG_ARG_ALPHA_MASK)) || (flags & GR_TEXFLAG_OP_ARG_MASK);
     },
     "!(flags & (GR_TEXFLAG_ARG_COLOR_MASK | GR_TEXFLAG_ARG_ALPHA_MASK)) || (flags & GR_TEXFLAG_OP_ARG_MASK)"},
    {[](uint32_t flags) {
         const uint32_t color = flags & GR_TEXFLAG_ARG_COLOR_MASK;
         // Holds for zero or one set bit. With bits 2 and 4 both set the value is 6 and its low
         // bit 2, so the rule fails.
         return !color || color == LowBit(color);
     },
     "!(flags & GR_TEXFLAG_ARG_COLOR_MASK) || ((flags & GR_TEXFLAG_ARG_COLOR_MASK) == MathLowBitValue(flags & "
     "GR_TEXFLAG_ARG_COLOR_MASK))"},
    {[](uint32_t flags) {
         const uint32_t alpha = flags & GR_TEXFLAG_ARG_ALPHA_MASK;
         return !alpha || alpha == LowBit(alpha);
     },
     "!(flags & GR_TEXFLAG_ARG_ALPHA_MASK) || ((flags & GR_TEXFLAG_ARG_ALPHA_MASK) == MathLowBitValue(flags & "
     "GR_TEXFLAG_ARG_ALPHA_MASK))"},
    {[](uint32_t flags) { return !(flags & GR_TEXFLAG_DXTL) || !(flags & GR_TEXFLAG_OP_ARG_MASK); },
     "!(flags & GR_TEXFLAG_DXTL) || !(flags & GR_TEXFLAG_OP_ARG_MASK)"},
};

} // namespace

// Checks flags through asserts and changes nothing. The creation functions here do not call it,
// and a null array means there is nothing to check.
void GrShaderCheckLayerFlags(unsigned layerCount, const uint32_t* texFlags) {
    if (!texFlags)
        return;
    bool anyDxtl = false, anyConstant = false;
    for (unsigned layer = 0; layer < layerCount; ++layer) {
        const uint32_t flags = texFlags[layer];
        for (const LayerRule& rule : s_layerRules)
            ASSERTMSG(rule.holds(flags), rule.text);
        anyDxtl |= (flags & GR_TEXFLAG_DXTL) != 0;
        anyConstant |= (flags & (GR_TEXFLAG_CONSTANT_COLOR | GR_TEXFLAG_CONSTANT_ALPHA)) != 0;
    }
    // This rule spans the whole material: a DXTL layer and a constant layer clash even when they
    // are different layers. Stage completion gives a DXTL stage the same constant argument that a
    // constant-colour layer uses.
    ASSERT(!anyDxtl || !anyConstant);
}

// ---- the shader base -----------------------------------------------------------------------

CIGrMatShader::~CIGrMatShader() {
    // Takes the entry out of the intern table before its memory goes, so a later lookup cannot
    // return a dead shader. The entry is embedded in the shader and its owner pointer refers back
    // to it.
    GrInternForget(GR_INTERN_SHADERS, &m_intern);
}

// Returning 0 makes DdiShaderGetPass hand out the fallback pass, so a kind without an override
// still draws something.
int CIGrMatShader::GetPass(unsigned, uint32_t*, GrStageRecord*, int* last) {
    ASSERT_UNREACHABLE("Must be handled by a subclass.");
    *last = 1;
    return 0;
}

uint32_t CIGrMatShader::GetTextureMask(unsigned) {
    return 0xFFFFFFFF;
}

int CIGrMatShader::IsBinary() {
    return 0;
}

// Called by GrShaderIntern once for a shader that is kept, and not for a duplicate. Kinds override
// it to derive flags and ranges from their finished records.
void CIGrMatShader::Finish() {}

// Takes over the reference the caller added. The key must be complete by now; if an equal shader
// is already kept, the new one is released and the kept one returned, so callers must use the
// result and drop their own pointer.
CIGrMatShader* GrShaderIntern(CIGrMatShader* shader) {
    // Set before the lookup, because the lookup may keep this entry and later return its owner for
    // an equal key.
    shader->m_intern.owner = shader;
    if (CHandleObject* kept = GrInternFindOrKeep(GR_INTERN_SHADERS, &shader->m_intern)) {
        HandleObjectRelease(shader);
        return (CIGrMatShader*)kept;
    }
    GrIdAssign(shader, DDI_KIND_SHADER);
    // Runs after the key was compared. It adds derived flags to m_flags, and those must not take
    // part in identity.
    shader->Finish();
    return shader;
}

namespace {

// Key head of every kind: the kind and the masked flags.
void KeyHead(CIGrMatShader* shader, uint32_t kind, uint32_t shaderFlags) {
    // The kind comes first so that two kinds with equal content stay apart. The masked flags are
    // both stored and keyed, so requests that differ only outside the mask share a shader; Finish
    // later adds the derived bits on top.
    shader->m_kind = kind;
    shader->m_flags = shaderFlags & GR_SHADER_IDENTITY_MASK;
    GrInternKeyAppendValue(&shader->m_intern, kind);
    GrInternKeyAppendValue(&shader->m_intern, shader->m_flags);
}

// Keys the raw bytes of the elements. T must have no padding, or equal arrays could compare as
// different, and pointer elements are compared by address rather than by what they point to.
template <class T>
void KeyArray(CIGrMatShader* shader, const TArray<T>& array) {
    GrInternKeyAppend(&shader->m_intern, array.Data(), array.Count() * sizeof(T));
}

// The flags a stage keeps for its texture-coordinate source.
uint32_t FlagsForTexArray(uint32_t flags, int32_t texArray) {
    // A negative source is procedural and gets the 3D bit; for a real array the projected bit is
    // dropped. This happens before the key is built, so a projected bit that has no effect does
    // not split otherwise equal shaders.
    return texArray < 0 ? flags | DDI_TEXFLAG_PROCEDURAL_3D : flags & ~GR_TEXFLAG_PROJECTED;
}

// In an end record alphaOp is the marker and colorOp holds the op that blends the whole pass into
// the frame buffer. Code that scans records depends on this double use.
bool IsEndRecord(const GrStageRecord& record) {
    return record.alphaOp == (int32_t)GR_TEXOP_NONE;
}

bool IsOpIn(uint32_t op, std::initializer_list<uint32_t> ops) {
    for (uint32_t candidate : ops)
        if (candidate == op)
            return true;
    return false;
}

// What the stage records (end records excluded) say of a pass or program shader.
void FinishFromRecords(CIGrMatShader* shader, const TArray<GrStageRecord>& records, bool exactTexArrays) {
    // Starting at -1 makes each range "highest index plus one", which comes to 0 when nothing is
    // used.
    int32_t maxArray = -1, maxTransform = -1;
    uint32_t texArrayBits = 0;
    uint32_t flags = 0;
    for (const GrStageRecord& record : records) {
        if (IsEndRecord(record))
            continue;
        if (record.texArray >= 0 && record.texArray != GR_TEXARRAY_NONE) {
            maxArray = record.texArray > maxArray ? record.texArray : maxArray;
            // An index of 32 or more adds no bit, since shifting a 32-bit value that far is
            // undefined.
            texArrayBits |= record.texArray < 32 ? 1u << record.texArray : 0;
        }
        if ((record.texFlags & GR_TEXFLAG_TRANSFORM) && record.texTransform > maxTransform)
            maxTransform = record.texTransform;
        if (record.colorOp == (int32_t)GR_TEXOP_BUMP || record.alphaOp == (int32_t)GR_TEXOP_BUMP ||
            (record.texFlags & GR_TEXFLAG_BUMP))
            flags |= GR_SHADER_BUMP;
        // These sources are compared by name, apart from the range above, because they call for
        // normals whatever their index contributes.
        if (record.texArray == GR_TEXARRAY_VIEW_NORMAL || record.texArray == GR_TEXARRAY_REFLECTION)
            flags |= GR_SHADER_NEEDS_NORMALS;
        if (record.argBits & GR_ARGS_CONSTANT)
            flags |= GR_SHADER_CONSTANT_COLOR;
        if (record.argBits & GR_ARGS_DIFFUSE)
            flags |= GR_SHADER_VERTEX_COLOR;
        if (record.texFlags & GR_TEXFLAG_NEW_PASS)
            flags |= GR_SHADER_NEW_PASS;
    }
    shader->m_texArrayRange = (uint32_t)(maxArray + 1);
    shader->m_texTransformRange = (uint32_t)(maxTransform + 1);
    if (exactTexArrays) {
        // Demands that the arrays be used without gaps. Arrays 0 and 2 give range 3 and expect 7,
        // but the bits are 5, so the assert fires. The shift is done in 64 bits so that range 32
        // still yields 32 ones.
        const uint64_t expected = ((uint64_t)1 << shader->m_texArrayRange) - 1;
        ASSERTMSG(expected == texArrayBits, "(1u << m_texArrayRange) - 1 == texArrayBits");
    }
    shader->m_flags |= flags;
}

// Translucent shaders whose frame-buffer ops are all additive or all multiplying may
// be drawn in any order.
void MarkTranslucent(CIGrMatShader* shader, bool translucent, bool orderIndependent) {
    // An opaque shader gets neither flag, whatever orderIndependent says.
    if (!translucent)
        return;
    shader->m_flags |= GR_SHADER_TRANSLUCENT;
    if (!orderIndependent)
        shader->m_flags |= GR_SHADER_ORDER_DEPENDENT;
}

} // namespace

// ---- layer shaders -------------------------------------------------------------------------

CIGrMatShader* GrShaderCreateLayers(unsigned layerCount, const uint32_t* ops, const uint32_t* texFlags,
                                    const int32_t* texArray, const int32_t* texTransform, uint32_t shaderFlags) {
    CIGrMatShaderLayers* shader = new CIGrMatShaderLayers;
    // This is the reference GrShaderIntern consumes: released for a duplicate, kept for a new
    // shader.
    HandleObjectAddRef(shader);
    GrLayerData& layers = shader->m_layers;
    layers.layerCount = layerCount;
    ArraySetCount(&layers.op, layerCount);
    ArraySetCount(&layers.texArray, layerCount);
    ArraySetCount(&layers.texTransform, layerCount);
    ArraySetCount(&layers.flags, layerCount);
    for (unsigned layer = 0; layer < layerCount; ++layer) {
        const uint32_t op = ops[layer];
        // A null texArray puts every layer on array 0. Null flags likewise read as 0 and null
        // transforms as -1.
        const int32_t array = texArray ? texArray[layer] : 0;
        uint32_t flags = texFlags ? texFlags[layer] : 0;
        // The bit is kept just for these ops. A layer with another op loses it and so counts as
        // possibly translucent in Finish, even if the caller had set it.
        if (!IsOpIn(op, {1, 2, 4, 5, 7, 8}))
            flags &= ~GR_TEXFLAG_ALPHA_NOT_TRANSLUCENT;
        flags = FlagsForTexArray(flags, array);
        layers.op[layer] = op;
        layers.texArray[layer] = array;
        // An index without the transform flag is stored as -1, so a leftover value cannot make
        // equal materials look different.
        layers.texTransform[layer] = texTransform && (flags & GR_TEXFLAG_TRANSFORM) ? texTransform[layer] : -1;
        layers.flags[layer] = flags;
    }
    KeyHead(shader, GR_SHADER_KIND_LAYERS, shaderFlags);
    KeyArray(shader, layers.op);
    KeyArray(shader, layers.texArray);
    KeyArray(shader, layers.texTransform);
    KeyArray(shader, layers.flags);
    return GrShaderIntern(shader);
}

void CIGrMatShaderLayers::Finish() {
    const GrLayerData& layers = m_layers;
    const unsigned count = layers.layerCount;
    int32_t maxArray = -1, maxTransform = -1;
    bool someLayerTranslucent = false, sameOp = true;
    for (unsigned layer = 0; layer < count; ++layer) {
        const uint32_t flags = layers.flags[layer];
        const int32_t array = layers.texArray[layer];
        if (array >= 0 && array > maxArray)
            maxArray = array;
        if ((flags & GR_TEXFLAG_TRANSFORM) && layers.texTransform[layer] > maxTransform)
            maxTransform = layers.texTransform[layer];
        if (layers.op[layer] == GR_TEXOP_BUMP)
            m_flags |= GR_SHADER_BUMP;
        if (array == GR_TEXARRAY_VIEW_NORMAL || array == GR_TEXARRAY_REFLECTION)
            m_flags |= GR_SHADER_NEEDS_NORMALS;
        // A DXTL layer sets its own flag and leaves GR_SHADER_CONSTANT_COLOR alone, even if it
        // also carries a constant bit.
        if (flags & GR_TEXFLAG_DXTL)
            m_flags |= GR_SHADER_DXTL;
        else if (flags & (GR_TEXFLAG_CONSTANT_COLOR | GR_TEXFLAG_CONSTANT_ALPHA))
            m_flags |= GR_SHADER_CONSTANT_COLOR;
        if (flags & (GR_TEXFLAG_VERTEX_COLOR | GR_TEXFLAG_VERTEX_ALPHA))
            m_flags |= GR_SHADER_VERTEX_COLOR;
        if (flags & GR_TEXFLAG_NEW_PASS)
            m_flags |= GR_SHADER_NEW_PASS;
        // One layer without the bit is enough to make translucency possible; every layer must
        // carry it to rule that out.
        someLayerTranslucent |= !(flags & GR_TEXFLAG_ALPHA_NOT_TRANSLUCENT);
        sameOp &= layers.op[layer] == layers.op[0];
    }
    m_texArrayRange = (uint32_t)(maxArray + 1);
    m_texTransformRange = (uint32_t)(maxTransform + 1);
    // Leaves before op[0] is read from an empty array. Such a shader has both ranges 0 and no
    // blend flags.
    if (!count)
        return;
    const uint32_t first = layers.op[0], last = layers.op[count - 1];
    if (first != GR_TEXOP_LOAD)
        m_flags |= GR_SHADER_NO_REPLACE;
    // Ops 7 then 3 are translucent and order dependent, since the ops differ. Ops 0 then 3 are
    // opaque, because the first layer covers what was there.
    MarkTranslucent(this, !IsOpIn(first, {0, 1, 2}) && !IsOpIn(last, {1, 2}) && someLayerTranslucent,
                    sameOp && IsOpIn(first, {GR_TEXOP_ADD, GR_TEXOP_MODULATE}));
}

// stageCount[pass] is the record limit on entry and the number written on return. The entries for
// earlier passes must still hold their returned counts, since the compiler replays those passes
// against them.
int CIGrMatShaderLayers::GetPass(unsigned pass, uint32_t* stageCount, GrStageRecord* records, int* last) {
    if (!GrStageBuildPass(m_layers.layerCount, m_layers.op.Data(), m_layers.flags.Data(), pass, stageCount, records,
                          last))
        return 0;
    // The compiler leaves argument bits, arrays and transforms blank; this fills them in from the
    // layers, over the count just returned.
    GrStageCompleteRecords(m_layers, stageCount[pass], records);
    return 1;
}

// ---- pass shaders --------------------------------------------------------------------------

CIGrMatShader* GrShaderCreatePasses(unsigned passCount, const uint32_t* bufferOp, const uint32_t* stageCount,
                                    unsigned stageTotal, const uint32_t* argBits, const int32_t* texLayer,
                                    const uint32_t* texColorOp, const uint32_t* texAlphaOp, const uint32_t* texFlags,
                                    const int32_t* texArray, const int32_t* texTransform, uint32_t shaderFlags) {
    CIGrMatShaderPasses* shader = new CIGrMatShaderPasses;
    HandleObjectAddRef(shader);
    ArraySetCount(&shader->m_recordCount, passCount);
    // Room for the most that can be written: each stage plus one end record per pass.
    ArraySetCount(&shader->m_records, stageTotal + passCount);
    GrStageRecord* out = shader->m_records.Data();
    unsigned stage = 0;
    for (unsigned pass = 0; pass < passCount; ++pass) {
        uint32_t gathered = 0;
        unsigned written = 0;
        // Also stops at stageTotal. With stage counts 2 and 2 but a total of 3, the second pass
        // gets one stage, and the stored record counts become 3 and 2.
        for (; written < stageCount[pass] && stage < stageTotal; ++written, ++stage, ++out) {
            const int32_t array = texArray ? texArray[stage] : 0;
            // Sticky and new-pass bits from earlier stages of the pass are added to this one, so
            // from the stage that sets them onward each record carries them, the end record
            // included.
            uint32_t flags = FlagsForTexArray((texFlags ? texFlags[stage] : 0) | gathered, array);
            if (texColorOp[stage] == GR_TEXOP_BUMP || texAlphaOp[stage] == GR_TEXOP_BUMP)
                flags |= GR_TEXFLAG_BUMP;
            *out = {(int32_t)argBits[stage],
                    (int32_t)texColorOp[stage],
                    (int32_t)texAlphaOp[stage],
                    (int32_t)flags,
                    texLayer[stage],
                    array,
                    texTransform && (flags & GR_TEXFLAG_TRANSFORM) ? texTransform[stage] : -1,
                    -1,
                    -1};
            gathered |= flags & (GR_TEXFLAG_PASS_STICKY | GR_TEXFLAG_NEW_PASS);
        }
        *out++ = {GR_ARGS_END_RECORD,
                  (int32_t)GrTexOpStoredBufferOp(bufferOp[pass]),
                  (int32_t)GR_TEXOP_NONE,
                  (int32_t)gathered,
                  -1,
                  GR_TEXARRAY_NONE,
                  GR_TEXARRAY_NONE,
                  -1,
                  -1};
        // Includes the end record. GetPass sums these counts to find where a pass starts.
        shader->m_recordCount[pass] = written + 1;
    }
    // Trims the unused tail. It has to happen before the key is built, or blank records would
    // enter the identity and be scanned by Finish.
    ArraySetCount(&shader->m_records, (unsigned)(out - shader->m_records.Data()));
    KeyHead(shader, GR_SHADER_KIND_PASSES, shaderFlags);
    KeyArray(shader, shader->m_recordCount);
    KeyArray(shader, shader->m_records);
    return GrShaderIntern(shader);
}

void CIGrMatShaderPasses::Finish() {
    FinishFromRecords(this, m_records, true);
    // Scan the passes in order: a pass that replaces the frame buffer ends the
    // question; before it, a blending pass makes the shader translucent unless a
    // stage of it said its alpha does not.
    bool translucent = false, allAdditive = true, anyLoad = false;
    uint32_t firstOp = GR_TEXOP_NONE;
    uint32_t carry = 0;
    bool scanning = true;
    for (const GrStageRecord& record : m_records) {
        if (!IsEndRecord(record)) {
            // Each stage that computes alpha overwrites carry, so the last such stage decides.
            // Stages that pass alpha through leave it as it was.
            if (scanning && record.alphaOp != (int32_t)GR_TEXOP_CURRENT)
                carry = record.texFlags & GR_TEXFLAG_ALPHA_NOT_TRANSLUCENT;
            continue;
        }
        const uint32_t op = (uint32_t)record.colorOp;
        if (firstOp == GR_TEXOP_NONE)
            firstOp = op;
        // Compares with the first pass's op; whether that op is one that commutes is tested at the
        // end.
        allAdditive &= op == firstOp;
        anyLoad |= op == GR_TEXOP_LOAD;
        if (!scanning)
            continue;
        // A load discards everything drawn so far, so it also cancels translucency found earlier.
        // Pass ops 7, load, 3 come out opaque, and the final 3 is no longer considered.
        if (op == GR_TEXOP_LOAD) {
            translucent = false;
            scanning = false;
        } else if (!IsOpIn(op, {1, 2, 16, 17, 18}) && !carry) {
            translucent = true;
        }
        // Each pass starts afresh; otherwise one pass's alpha promise would cover the next.
        carry = 0;
    }
    if (!anyLoad)
        m_flags |= GR_SHADER_NO_REPLACE;
    MarkTranslucent(this, translucent, allAdditive && IsOpIn(firstOp, {GR_TEXOP_ADD, GR_TEXOP_MODULATE}));
}

namespace {

// Copies one stored pass out when it fits the limit.
int CopyPass(const TArray<GrStageRecord>& records, unsigned first, unsigned count, unsigned passCount, unsigned pass,
             uint32_t* stageCount, GrStageRecord* out, int* last) {
    // stageCount[pass] is read as the limit and replaced by the count on success. The range test
    // comes first so that a bad pass does not index stageCount, and a refusal writes nothing.
    ASSERT(pass < passCount);
    if (pass >= passCount || stageCount[pass] < count || first + count > records.Count())
        return 0;
    stageCount[pass] = count;
    memcpy(out, records.Data() + first, count * sizeof(GrStageRecord));
    *last = pass + 1 == passCount;
    return 1;
}

} // namespace

int CIGrMatShaderPasses::GetPass(unsigned pass, uint32_t* stageCount, GrStageRecord* records, int* last) {
    unsigned first = 0;
    for (unsigned i = 0; i < pass && i < m_recordCount.Count(); ++i)
        first += m_recordCount[i];
    // With record counts 3 and 2, pass 1 starts at record 3 and takes 2. A pass beyond the end
    // gets count 0 and is refused by CopyPass.
    const unsigned count = pass < m_recordCount.Count() ? m_recordCount[pass] : 0;
    return CopyPass(m_records, first, count, m_recordCount.Count(), pass, stageCount, records, last);
}

// ---- program shaders -----------------------------------------------------------------------

CIGrMatShader* GrShaderCreatePrograms(unsigned passCount, CIGrMatProgram* const* pixel, CIGrMatProgram* const* vertex,
                                      const uint32_t* textureCount, const uint32_t* texFlags, const int32_t* texArray,
                                      const int32_t* texTransform, const uint32_t* frameBlend, uint32_t shaderFlags) {
    CIGrMatShaderPrograms* shader = new CIGrMatShaderPrograms;
    HandleObjectAddRef(shader);
    ArraySetCount(&shader->m_textureCount, passCount);
    ArraySetCount(&shader->m_pixel, passCount);
    ArraySetCount(&shader->m_vertex, passCount);
    // Runs on across passes. With 2 and 1 textures, the second pass's texture is number 2, and
    // that number is also its index into the caller's arrays.
    int32_t texture = 0;
    for (unsigned pass = 0; pass < passCount; ++pass) {
        for (unsigned i = 0; i < textureCount[pass]; ++i, ++texture) {
            const int32_t array = texArray ? texArray[texture] : 0;
            const uint32_t flags = FlagsForTexArray(texFlags ? texFlags[texture] : 0, array);
            const int32_t transform = texTransform && (flags & GR_TEXFLAG_TRANSFORM) ? texTransform[texture] : -1;
            ArrayAdd(&shader->m_records,
                     GrStageRecord{GR_ARG1_TEXTURE | GR_ARG1_ALPHA_TEXTURE, (int32_t)GR_TEXOP_LOAD,
                                   (int32_t)GR_TEXOP_CURRENT, (int32_t)flags, texture, array, transform, -1, -1});
        }
        ASSERTMSG(frameBlend[pass] < GR_TEXOPS, "stage->colorOp < GR_TEXOPS");
        shader->m_textureCount[pass] = textureCount[pass];
        shader->m_pixel[pass] = pixel[pass];
        shader->m_vertex[pass] = vertex ? vertex[pass] : nullptr;
        // The shader holds a reference to each program until its destructor. pixel[pass] must not
        // be null, since its id is read below; a vertex program is optional and its id is then -1.
        HandleObjectAddRef(pixel[pass]);
        if (shader->m_vertex[pass])
            HandleObjectAddRef(shader->m_vertex[pass]);
        const int32_t vertexId = shader->m_vertex[pass] ? (int32_t)shader->m_vertex[pass]->m_id : -1;
        ArrayAdd(&shader->m_records,
                 GrStageRecord{GR_ARGS_END_RECORD, (int32_t)frameBlend[pass], (int32_t)GR_TEXOP_NONE, 0, -1,
                               GR_TEXARRAY_NONE, GR_TEXARRAY_NONE, (int32_t)pixel[pass]->m_id, vertexId});
    }
    // Added before KeyHead masks and stores the flags. The vertex bit follows from the array being
    // given, even if its entries are null.
    shaderFlags |= GR_SHADER_PIXEL_PROGRAMS | (vertex ? GR_SHADER_VERTEX_PROGRAMS : 0u);
    KeyHead(shader, GR_SHADER_KIND_PROGRAMS, shaderFlags);
    KeyArray(shader, shader->m_textureCount);
    // Programs are keyed by address. The references held by the shader keep an address from being
    // reused for another program while the shader lives.
    KeyArray(shader, shader->m_pixel);
    KeyArray(shader, shader->m_vertex);
    // Just the fields that vary on their own are keyed. Texture numbers follow from the counts,
    // program ids from the keyed pointers, and the remaining fields are fixed.
    for (const GrStageRecord& record : shader->m_records) {
        GrInternKeyAppendValue(&shader->m_intern, record.colorOp);
        GrInternKeyAppendValue(&shader->m_intern, record.texFlags);
        GrInternKeyAppendValue(&shader->m_intern, record.texArray);
        GrInternKeyAppendValue(&shader->m_intern, record.texTransform);
    }
    return GrShaderIntern(shader);
}

// Balances the references taken at creation. A duplicate took its own set, so it gives them back
// here as well.
CIGrMatShaderPrograms::~CIGrMatShaderPrograms() {
    for (CIGrMatProgram* program : m_pixel)
        if (program)
            HandleObjectRelease(program);
    for (CIGrMatProgram* program : m_vertex)
        if (program)
            HandleObjectRelease(program);
}

void CIGrMatShaderPrograms::Finish() {
    // Passing false lets programs use texture arrays with gaps, unlike pass shaders.
    FinishFromRecords(this, m_records, false);
    bool anyLoad = false, allAdditive = true;
    uint32_t firstBlend = GR_TEXOP_NONE;
    for (const GrStageRecord& record : m_records) {
        if (!IsEndRecord(record))
            continue;
        const uint32_t blend = (uint32_t)record.colorOp;
        if (firstBlend == GR_TEXOP_NONE)
            firstBlend = blend;
        anyLoad |= blend == GR_TEXOP_LOAD;
        allAdditive &= IsOpIn(blend, {GR_TEXOP_ADD, GR_TEXOP_MODULATE});
    }
    if (!anyLoad)
        m_flags |= GR_SHADER_NO_REPLACE;
    // The first pass's blend decides translucency here. A shader without passes has no first blend
    // and stays opaque.
    MarkTranslucent(this, firstBlend != GR_TEXOP_NONE && !IsOpIn(firstBlend, {0, 1, 2}), allAdditive);
}

int CIGrMatShaderPrograms::GetPass(unsigned pass, uint32_t* stageCount, GrStageRecord* records, int* last) {
    unsigned first = 0;
    // m_textureCount leaves out the end record, hence the extra one. Counts 2 and 1 put pass 1 at
    // record 3 with 2 records.
    for (unsigned i = 0; i < pass && i < m_textureCount.Count(); ++i)
        first += m_textureCount[i] + 1;
    const unsigned count = pass < m_textureCount.Count() ? m_textureCount[pass] + 1 : 0;
    return CopyPass(m_records, first, count, m_textureCount.Count(), pass, stageCount, records, last);
}

// ---- back-end callbacks --------------------------------------------------------------------

void GrShaderFallbackPass(GrStageRecord records[2]) {
    // One untextured stage that loads the diffuse colour, closed by an end record that replaces
    // the frame buffer. It needs no texture, constant or program.
    records[0] = {GR_ARG1_DIFFUSE, (int32_t)GR_TEXOP_LOAD, (int32_t)GR_TEXOP_CURRENT, 0, -1, -1, -1, -1, -1};
    records[1] = {0, (int32_t)GR_TEXOP_LOAD, (int32_t)GR_TEXOP_NONE, 0, -1, -1, -1, -1, -1};
}

int DdiShaderGetPass(uint32_t shaderId, unsigned pass, uint32_t* stageCount, GrStageRecord* records,
                     uint32_t* shaderFlags, int* last) {
    // An id that resolves to no shader gives null, which leads to flags 0 and the fallback pass.
    CIGrMatShader* shader = (CIGrMatShader*)GrIdDerefId(DDI_KIND_SHADER, shaderId);
    *shaderFlags = shader ? shader->m_flags : 0;
    *last = 0;
    if (shader && shader->GetPass(pass, stageCount, records, last))
        return 1;
    // A return of 0 still leaves a complete pass to draw: two records, marked as the last. The
    // caller's buffer must have room for both. The flags stay those of the shader, if there is
    // one.
    stageCount[pass] = 2;
    GrShaderFallbackPass(records);
    *last = 1;
    return 0;
}

int DdiShaderIsBinary(uint32_t shaderId) {
    CIGrMatShader* shader = (CIGrMatShader*)GrIdDerefId(DDI_KIND_SHADER, shaderId);
    return shader ? shader->IsBinary() : 0;
}

// Dx9ShaderGen: the vertex shader generator (see Dx9ShaderGen.h).
//
// A program is written front to back in a fixed order: version, input
// declarations, the bone index, the unpacked tangent frame, the position, the
// colours, the texture coordinates, the haze and the end token. Values that
// several steps share (world position, normals, eye and half-angle vectors) are
// computed once, on first request, into temporaries that stay allocated to the
// end. Constants take registers in the order of first request, so the request
// order below is part of the output; literals are pooled by value, named by
// placeholder registers from CONST_FLOAT_OFFSET up while the program is written,
// and placed after the constants by the finalisation, which rewrites every
// placeholder into a replicate swizzle of its def register.
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Local.h"
#include "Platform/D3d9/PlatD3d9Shader.h"

#include <cstring>

namespace {

// Fills an m_temp slot that holds no register yet. No register value equals it, because a slot
// takes either a small temporary index or an input register with its type in bits 28-30. AllocTemp
// also compares the allocation mask with it, where it means that all 32 bits are taken.
constexpr uint32_t UNSET = 0xFFFFFFFF;

// Register values: the register type in bits 28-30.
constexpr uint32_t REG_INPUT = D3DSPR_INPUT << D3DSP_REGTYPE_SHIFT;
constexpr uint32_t REG_CONST = D3DSPR_CONST << D3DSP_REGTYPE_SHIFT;
constexpr uint32_t REG_TYPE_MASK = 7u << D3DSP_REGTYPE_SHIFT;
// Outputs, as finished tokens before the mask.
constexpr uint32_t OUT_POS = PlatVsReg(D3DSPR_RASTOUT, D3DSRO_POSITION);
constexpr uint32_t OUT_FOG = PlatVsReg(D3DSPR_RASTOUT, D3DSRO_FOG);
constexpr uint32_t OUT_COLOR = PlatVsReg(D3DSPR_ATTROUT, 0);
constexpr uint32_t OUT_TEXCOORD = PlatVsReg(D3DSPR_TEXCRDOUT, 0);
constexpr uint32_t OUT_ADDR = PlatVsReg(D3DSPR_ADDR, 0);

// Inputs.
constexpr uint32_t IN_POSITION = REG_INPUT | 0;
constexpr uint32_t IN_BLEND_INDICES = REG_INPUT | 1;
constexpr uint32_t IN_NORMAL = REG_INPUT | 2;
constexpr uint32_t IN_TANGENT = REG_INPUT | 3;
constexpr uint32_t IN_BINORMAL = REG_INPUT | 4;
constexpr uint32_t IN_COLOR = REG_INPUT | 5;
constexpr uint32_t IN_TEXCOORD0 = REG_INPUT | 7;

// Swizzles and write masks.
constexpr uint32_t SW_X = 0x00, SW_Y = 0x55, SW_Z = 0xAA, SW_W = 0xFF, SW_XYZW = D3DVS_NOSWIZZLE, SW_WYZX = 0x27;
constexpr uint32_t M_X = 0x1, M_Y = 0x2, M_Z = 0x4, M_W = 0x8, M_XY = 0x3, M_XYZ = 0x7, M_ZW = 0xC, M_ALL = 0xF;

constexpr uint32_t RELATIVE = D3DVS_ADDRMODE_RELATIVE;
// The bone block starts exactly where the ordinary constants must end, so the limit checks in
// Const and Finalise are what keep the two from overlapping.
constexpr uint32_t BONE_REGISTER = SHADER_MAX_VS_CONST;
constexpr uint32_t VERSION_TOKEN = 0xFFFE0101;
constexpr uint32_t END_TOKEN = 0x0000FFFF;

// Temporaries have register type 0, so the bare index from AllocTemp is already a complete
// register value here. Inputs and constants carry their type bits with them. Bit 31 is set in
// every result, which Op relies on.
constexpr uint32_t Src(uint32_t reg, uint32_t swizzle = SW_XYZW) {
    return D3DSP_PARAM_BIT | reg | swizzle << D3DVS_SWIZZLE_SHIFT;
}
constexpr uint32_t Neg(uint32_t reg, uint32_t swizzle = SW_XYZW) {
    return Src(reg, swizzle) | D3DSPSM_NEG << D3DSP_SRCMOD_SHIFT;
}
constexpr uint32_t Dst(uint32_t reg, uint32_t mask = M_ALL) {
    return D3DSP_PARAM_BIT | reg | mask << D3DSP_WRITEMASK_SHIFT;
}

// The Direct3D vertex-format facts the generator reads.
bool IsSkinned(uint32_t fvf) {
    // An exact match on the position field: only the format with a single blend weight counts as
    // skinned, while plain positions and formats with more weights take the unskinned path.
    return (fvf & (D3DFVF_POSITION_MASK | 0x4000)) == D3DFVF_XYZB1;
}
bool HasNormal(uint32_t fvf) {
    return fvf & (D3DFVF_NORMAL | D3DFVF_TANGENT_FRAME);
}
bool HasTangent(uint32_t fvf) {
    return fvf & (D3DFVF_TANGENT | D3DFVF_TANGENT_FRAME);
}
bool HasBinormal(uint32_t fvf) {
    return fvf & (D3DFVF_BITANGENT | D3DFVF_TANGENT_FRAME);
}
// The tangent-space vectors need the whole frame in the vertex.
bool HasFrame(uint32_t fvf) {
    return HasNormal(fvf) && HasTangent(fvf) && HasBinormal(fvf);
}
unsigned TexSetCount(uint32_t fvf) {
    return (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
}

} // namespace

// ---- registers, constants and literals -------------------------------------------------------------

void Dx9ShaderGen::Fail(const char* rule) {
    LogMsgAnsi(LOG_ERROR, "%s", rule);
    // Only the first failure is kept. Generation carries on after it, so callers need no error
    // path of their own, and Generate discards the output at the end. The pointer is stored as it
    // is, so the text must outlive the generator, as string literals do.
    if (!m_failure)
        m_failure = rule;
}

// Takes the lowest clear bit of the mask: with registers 0, 1 and 3 in use (binary 1011) it
// returns 2 and leaves 1111. When the mask is full it records a failure and returns register 0, so
// that the caller can still write tokens.
uint32_t Dx9ShaderGen::AllocTemp() {
    if (m_tempRegisters == UNSET) {
        Fail("m_tempRegisters != (unsigned)-1");
        return 0;
    }
    unsigned n = 0;
    while (m_tempRegisters & 1u << n)
        ++n;
    m_tempRegisters |= 1u << n;
    return n;
}

// Pass only registers that came from AllocTemp. The type bits are masked off, so an input such as
// v2 would release temporary 2 instead. This is why the callers track whether they own the
// register they hold.
void Dx9ShaderGen::FreeTemp(uint32_t reg) {
    const uint32_t bit = 1u << (reg & 31);
    ASSERT(bit & m_tempRegisters);
    m_tempRegisters &= ~bit;
}

// Returns the first register of a block, typed as a constant. The first request fixes both place
// and size, and a later request gets the same register whatever size it passes. If the first two
// requests are for 4 and 1 registers, they get c0 and c4.
uint32_t Dx9ShaderGen::Const(uint32_t id, uint32_t size) {
    ASSERT(id < SHADER_CONST_COUNT);
    if (id >= SHADER_CONST_COUNT) {
        Fail("id < SHADER_CONST_COUNT");
        return REG_CONST;
    }
    // The value -1 marks an id not requested yet. Mapped entries have REG_CONST set and bit 31
    // clear, so they are never negative.
    if (m_constMap[id] != -1)
        return (uint32_t)m_constMap[id];
    uint32_t regIndex;
    // The bones have a fixed place and do not advance m_constRegIndex, so neither the number of
    // bones nor the moment of the first request moves any other constant.
    if (id == SHADER_CONST_BONES) {
        regIndex = BONE_REGISTER;
    } else {
        regIndex = m_constRegIndex;
        m_constRegIndex += size;
        // Keys from scene and material data reach these limits: a failed generation,
        // not a broken program.
        if (m_constRegIndex > CONST_FLOAT_OFFSET)
            Fail("m_constRegIndex <= CONST_FLOAT_OFFSET");
        if (regIndex + size > SHADER_MAX_VS_CONST)
            Fail("regIndex + size <= SHADER_MAX_VS_CONST");
    }
    // The constants array receives two words per block: the id, then the first register in the low
    // half and the register count in the high half. Four registers at c8 are written as
    // 0x00040008.
    ArrayAdd(m_constants, id);
    ArrayAdd(m_constants, regIndex | size << 16);
    m_constMap[id] = (int32_t)(regIndex | REG_CONST);
    return regIndex | REG_CONST;
}

// Read the result through a plain Src. Finalise rebuilds the whole source token, so a swizzle or a
// negation put on a literal is lost. For zero that makes no difference, which lets TexCoords pass
// a zero literal through its vector steps.
uint32_t Dx9ShaderGen::Literal(float value) {
    unsigned k = 0;
    for (; k < m_literals.Count(); ++k)
        if (m_literals[k] == value)
            return (CONST_FLOAT_OFFSET + k) | REG_CONST;
    ArrayAdd(&m_literals, value);
    return (CONST_FLOAT_OFFSET + k) | REG_CONST;
}

void Dx9ShaderGen::Emit(uint32_t token) {
    ArrayAdd(m_tokens, token);
}

// A zero s1 or s2 means that the operand is absent. This is unambiguous because Src and Neg set
// bit 31, so a real source token is never zero.
void Dx9ShaderGen::Op(uint32_t opcode, uint32_t dest, uint32_t s0, uint32_t s1, uint32_t s2) {
    Emit(opcode);
    Emit(dest);
    Emit(s0);
    if (s1)
        Emit(s1);
    if (s2)
        Emit(s2);
}

// Works in place and leaves the reciprocal length in w, so w is not a usable coordinate
// afterwards. For (3, 0, 4), w becomes 25, then 0.2, and xyz ends as (0.6, 0, 0.8).
void Dx9ShaderGen::Normalise(uint32_t t) {
    Op(D3DSIO_DP3, Dst(t, M_W), Src(t), Src(t));
    Op(D3DSIO_RSQ, Dst(t, M_W), Src(t, SW_W));
    Op(D3DSIO_MUL, Dst(t, M_XYZ), Src(t), Src(t, SW_W));
}

// Gives the first of three matrix rows. The relative flag lies above the register number, so
// adding 1 or 2 selects the next rows and keeps the bone addressing. In the skinned case a0.x must
// already be loaded, so SkinningSetup has to come before any caller.
uint32_t Dx9ShaderGen::WorldRows() {
    if (m_skinned)
        return Const(SHADER_CONST_BONES, 3 * m_boneCount) | RELATIVE;
    return Const(SHADER_CONST_WORLD, 3);
}

// Computes a.x * row0 + a.y * row1 + a.z * row2, the product with the transposed world matrix. For
// a rotation this is the inverse; a uniform scale remains as a factor on the length. b must not be
// the same register as a, since b is written before a.y and a.z are read. The w of the result is
// not meaningful.
void Dx9ShaderGen::ToObject(uint32_t b, uint32_t a, bool negate) {
    const uint32_t m = WorldRows();
    auto source = [&](uint32_t swizzle) { return negate ? Neg(a, swizzle) : Src(a, swizzle); };
    Op(D3DSIO_MUL, Dst(b), source(SW_X), Src(m));
    Op(D3DSIO_MAD, Dst(b), source(SW_Y), Src(m + 1), Src(b));
    Op(D3DSIO_MAD, Dst(b), source(SW_Z), Src(m + 2), Src(b));
}

// Writes s - 2 (s.n) n, where s is a or its negation, and expects n to have unit length. With
// negate, a = (0, 0.6, 0.8) and n = (0, 0, 1), the dot product is -0.8 and the result is (0, -0.6,
// 0.8). d must differ from a and n, because its first write would destroy them before the last
// instruction reads them.
void Dx9ShaderGen::Reflect(uint32_t d, uint32_t a, bool negate, uint32_t n) {
    const uint32_t source = negate ? Neg(a) : Src(a);
    Op(D3DSIO_DP3, Dst(d), source, Src(n));
    Op(D3DSIO_ADD, Dst(d), Src(d), Src(d));
    Op(D3DSIO_MAD, Dst(d, M_XYZ), Neg(d), Src(n), source);
}

// ---- derived vectors -------------------------------------------------------------------------------
// Each returns UNSET when the vertex format lacks an input it needs (nothing is
// emitted and nothing cached); the callers then use a zero vector.

uint32_t Dx9ShaderGen::PosWorld() {
    // A reference to the slot lets the same expression test the cache and fill it on return. The
    // other derived vectors follow this pattern, and a register returned from a slot belongs to
    // the slot: callers must neither free it nor write to it.
    uint32_t& slot = m_temp[TEMP_POS_WORLD];
    if (slot != UNSET)
        return slot;
    const uint32_t one = Literal(1.0f);
    const uint32_t t = AllocTemp();
    // m4x3 writes only x, y and z. The move that follows sets w to 1, without which the later view
    // and projection products would lose their translation.
    Op(D3DSIO_M4x3, Dst(t, M_XYZ), Src(IN_POSITION), Src(WorldRows()));
    Op(D3DSIO_MOV, Dst(t, M_W), Src(one));
    return slot = t;
}

uint32_t Dx9ShaderGen::PosView() {
    uint32_t& slot = m_temp[TEMP_POS_VIEW];
    if (slot != UNSET)
        return slot;
    const uint32_t t = AllocTemp();
    const uint32_t one = Literal(1.0f);
    // With skinning the world matrix differs from bone to bone, so one combined world-view
    // constant cannot serve. The position goes through world space and then the plain view matrix.
    if (m_skinned) {
        const uint32_t world = PosWorld();
        Op(D3DSIO_M4x3, Dst(t, M_XYZ), Src(world), Src(Const(SHADER_CONST_VIEW, 3)));
    } else {
        Op(D3DSIO_M4x3, Dst(t, M_XYZ), Src(IN_POSITION), Src(Const(SHADER_CONST_WORLD_VIEW, 3)));
    }
    Op(D3DSIO_MOV, Dst(t, M_W), Src(one));
    return slot = t;
}

// Only z of the result is certain to be valid. It reuses the full view position if there is one;
// otherwise it computes the single row it needs into a new temporary, which the caller must free.
// The last branch is for unskinned vertices: Position has cached the world position of a skinned
// one by then, so Position must run before this.
uint32_t Dx9ShaderGen::ViewDepth() {
    if (m_temp[TEMP_POS_VIEW] != UNSET)
        return m_temp[TEMP_POS_VIEW];
    const uint32_t t = AllocTemp();
    if (m_temp[TEMP_POS_WORLD] != UNSET)
        Op(D3DSIO_DP4, Dst(t, M_Z), Src(m_temp[TEMP_POS_WORLD]), Src(Const(SHADER_CONST_VIEW, 3) + 2));
    else
        Op(D3DSIO_DP4, Dst(t, M_Z), Src(IN_POSITION), Src(Const(SHADER_CONST_WORLD_VIEW, 3) + 2));
    return t;
}

// The slot is filled by TangentFrame even when the vertex has no normal, so the format has to be
// tested here. A set slot alone does not prove that the input was declared.
uint32_t Dx9ShaderGen::NormalInput() {
    return HasNormal(m_vertexFormat) ? m_temp[TEMP_NORMAL] : UNSET;
}

// Multiplies by the upper 3x3 of the world rows and renormalises, which is exact for rotation and
// uniform scale.
uint32_t Dx9ShaderGen::NormalWorld() {
    uint32_t& slot = m_temp[TEMP_NORMAL_WORLD];
    if (slot != UNSET || NormalInput() == UNSET)
        return slot;
    const uint32_t t = AllocTemp();
    const uint32_t m = WorldRows();
    Op(D3DSIO_M3x3, Dst(t, M_XYZ), Src(NormalInput()), Src(m));
    Normalise(t);
    return slot = t;
}

uint32_t Dx9ShaderGen::NormalView() {
    uint32_t& slot = m_temp[TEMP_NORMAL_VIEW];
    if (slot != UNSET || NormalInput() == UNSET)
        return slot;
    const uint32_t t = AllocTemp();
    if (m_skinned) {
        const uint32_t world = NormalWorld();
        Op(D3DSIO_M3x3, Dst(t, M_XYZ), Src(world), Src(Const(SHADER_CONST_VIEW, 3)));
    } else {
        Op(D3DSIO_M3x3, Dst(t, M_XYZ), Src(NormalInput()), Src(Const(SHADER_CONST_WORLD_VIEW, 3)));
    }
    Normalise(t);
    return slot = t;
}

// In tangent space the unperturbed normal is the constant (0, 0, 1), so no vertex input is needed
// and this method does not return UNSET. w is set to 1 along with z.
uint32_t Dx9ShaderGen::NormalTangent() {
    uint32_t& slot = m_temp[TEMP_NORMAL_TANGENT];
    if (slot != UNSET)
        return slot;
    const uint32_t zero = Literal(0.0f);
    const uint32_t one = Literal(1.0f);
    const uint32_t t = AllocTemp();
    Op(D3DSIO_MOV, Dst(t, M_XY), Src(zero));
    Op(D3DSIO_MOV, Dst(t, M_ZW), Src(one));
    return slot = t;
}

uint32_t Dx9ShaderGen::EyeDirWorld() {
    uint32_t& slot = m_temp[TEMP_EYE_DIR_WORLD];
    if (slot != UNSET)
        return slot;
    const uint32_t world = PosWorld();
    const uint32_t t = AllocTemp();
    // Camera minus vertex, so the vector points from the surface to the eye. NDotV, Reflect's
    // callers and the half-angle vector depend on this sign.
    Op(D3DSIO_ADD, Dst(t, M_XYZ), Src(Const(SHADER_CONST_CAMERA_POSITION, 1)), Neg(world));
    Normalise(t);
    return slot = t;
}

uint32_t Dx9ShaderGen::EyeDirView() {
    uint32_t& slot = m_temp[TEMP_EYE_DIR_VIEW];
    if (slot != UNSET)
        return slot;
    const uint32_t view = PosView();
    const uint32_t t = AllocTemp();
    // The eye is the origin of view space, so the direction to it is the negated position.
    // Normalise is not used because it works in place and would overwrite the cached view
    // position; here the negation is folded into the final multiply.
    Op(D3DSIO_DP3, Dst(t, M_W), Src(view), Src(view));
    Op(D3DSIO_RSQ, Dst(t, M_W), Src(t, SW_W));
    Op(D3DSIO_MUL, Dst(t, M_XYZ), Neg(view), Src(t, SW_W));
    return slot = t;
}

// Projects an object-space vector onto the three frame vectors, which stay in object space too.
// Callers check HasFrame first, since the slots may name undeclared inputs. t and s must be
// different registers, and w of t is left untouched.
void Dx9ShaderGen::TangentSpace(uint32_t t, uint32_t s, bool negate) {
    const uint32_t source = negate ? Neg(s) : Src(s);
    Op(D3DSIO_DP3, Dst(t, M_X), Src(m_temp[TEMP_TANGENT]), source);
    Op(D3DSIO_DP3, Dst(t, M_Y), Src(m_temp[TEMP_BINORMAL]), source);
    Op(D3DSIO_DP3, Dst(t, M_Z), Src(m_temp[TEMP_NORMAL]), source);
}

uint32_t Dx9ShaderGen::EyeDirTangent() {
    uint32_t& slot = m_temp[TEMP_EYE_DIR_TANGENT];
    if (slot != UNSET || !HasFrame(m_vertexFormat))
        return slot;
    const uint32_t eye = EyeDirWorld();
    const uint32_t s = AllocTemp();
    ToObject(s, eye, false);
    const uint32_t t = AllocTemp();
    // The negation turns the vector round: this result points from the eye to the vertex, opposite
    // to EyeDirWorld. HalfAngleTangent makes the same two steps without negating.
    TangentSpace(t, s, true);
    FreeTemp(s);
    Normalise(t);
    return slot = t;
}

uint32_t Dx9ShaderGen::HalfAngleWorld() {
    uint32_t& slot = m_temp[TEMP_HALF_ANGLE_WORLD];
    if (slot != UNSET)
        return slot;
    const uint32_t eye = EyeDirWorld();
    const uint32_t dir = Const(SHADER_CONST_LIGHT_DIR_DIR0, 1);
    const uint32_t t = AllocTemp();
    // The light constant is the direction in which the light travels, so its negation points to
    // the light. Adding the eye direction and normalising gives the half-angle vector.
    Op(D3DSIO_ADD, Dst(t, M_XYZ), Src(eye), Neg(dir));
    Normalise(t);
    return slot = t;
}

uint32_t Dx9ShaderGen::HalfAngleTangent() {
    uint32_t& slot = m_temp[TEMP_HALF_ANGLE_TANGENT];
    if (slot != UNSET || !HasFrame(m_vertexFormat))
        return slot;
    const uint32_t half = HalfAngleWorld();
    const uint32_t s = AllocTemp();
    ToObject(s, half, false);
    const uint32_t t = AllocTemp();
    TangentSpace(t, s, false);
    FreeTemp(s);
    Normalise(t);
    return slot = t;
}

// The view matrix's rotation applied to the world half-angle vector, then
// renormalised: three rows of one m3x3, each row writing its own component.
uint32_t Dx9ShaderGen::HalfAngleView() {
    uint32_t& slot = m_temp[TEMP_HALF_ANGLE_VIEW];
    if (slot != UNSET)
        return slot;
    const uint32_t half = HalfAngleWorld();
    const uint32_t view = Const(SHADER_CONST_VIEW, 3);
    const uint32_t t = AllocTemp();
    Op(D3DSIO_M3x3, Dst(t, M_XYZ), Src(half), Src(view));
    Normalise(t);
    return slot = t;
}

uint32_t Dx9ShaderGen::LightDirWorld() {
    uint32_t& slot = m_temp[TEMP_LIGHT_DIR_WORLD];
    if (slot != UNSET)
        return slot;
    const uint32_t dir = Const(SHADER_CONST_LIGHT_DIR_DIR0, 1);
    const uint32_t t = AllocTemp();
    Op(D3DSIO_MOV, Dst(t), Src(dir));
    Op(D3DSIO_MOV, Dst(t), Neg(t));
    return slot = t;
}

uint32_t Dx9ShaderGen::LightDirObject() {
    uint32_t& slot = m_temp[TEMP_LIGHT_DIR_OBJECT];
    if (slot != UNSET)
        return slot;
    const uint32_t dir = Const(SHADER_CONST_LIGHT_DIR_DIR0, 1);
    const uint32_t t = AllocTemp();
    const uint32_t s = AllocTemp();
    // The constant is copied to a temporary because ToObject multiplies its source by a matrix
    // row, which is a constant as well, and a vs_1_1 instruction may read only one constant
    // register.
    Op(D3DSIO_MOV, Dst(s), Src(dir));
    ToObject(t, s, true);
    FreeTemp(s);
    return slot = t;
}

uint32_t Dx9ShaderGen::LightDirTangent() {
    uint32_t& slot = m_temp[TEMP_LIGHT_DIR_TANGENT];
    if (slot != UNSET || !HasFrame(m_vertexFormat))
        return slot;
    const uint32_t dir = Const(SHADER_CONST_LIGHT_DIR_DIR0, 1);
    const uint32_t t = AllocTemp();
    // t is used twice: first as the copy of the light constant that ToObject can read, then as the
    // destination. That is allowed because the object-space vector is complete in s before
    // TangentSpace overwrites t.
    Op(D3DSIO_MOV, Dst(t), Src(dir));
    const uint32_t s = AllocTemp();
    ToObject(s, t, true);
    TangentSpace(t, s, false);
    FreeTemp(s);
    Normalise(t);
    return slot = t;
}

uint32_t Dx9ShaderGen::NDotV() {
    uint32_t& slot = m_temp[TEMP_N_DOT_V];
    if (slot != UNSET)
        return slot;
    const uint32_t normal = NormalWorld();
    if (normal == UNSET)
        return UNSET;
    const uint32_t eye = EyeDirWorld();
    const uint32_t t = AllocTemp();
    // Only x is written, so readers must use the x swizzle. The value is not clamped and is
    // negative where the surface faces away from the eye.
    Op(D3DSIO_DP3, Dst(t, M_X), Src(eye), Src(normal));
    return slot = t;
}

// ---- the program's steps ---------------------------------------------------------------------------

void Dx9ShaderGen::Declarations() {
    // Each declaration is three tokens: the opcode, the usage with its index, and the input
    // register with a full mask. A register the program reads must be declared here under the same
    // format test that guards its use later.
    auto declare = [&](uint32_t usage, uint32_t usageIndex, uint32_t input) {
        Emit(D3DSIO_DCL);
        Emit(D3DSP_PARAM_BIT | usage | usageIndex << D3DSP_DCL_USAGEINDEX_SHIFT);
        Emit(Dst(input));
    };
    const uint32_t fvf = m_vertexFormat;
    declare(D3DDECLUSAGE_POSITION, 0, IN_POSITION);
    if (m_skinned)
        declare(D3DDECLUSAGE_BLENDINDICES, 0, IN_BLEND_INDICES);
    if (HasNormal(fvf))
        declare(D3DDECLUSAGE_NORMAL, 0, IN_NORMAL);
    if (HasTangent(fvf))
        declare(D3DDECLUSAGE_TANGENT, 0, IN_TANGENT);
    if (HasBinormal(fvf))
        declare(D3DDECLUSAGE_BINORMAL, 0, IN_BINORMAL);
    if (fvf & D3DFVF_DIFFUSE)
        declare(D3DDECLUSAGE_COLOR, 0, IN_COLOR);
    for (unsigned i = 0; i < TexSetCount(fvf); ++i)
        declare(D3DDECLUSAGE_TEXCOORD, i, IN_TEXCOORD0 + i);
}

// The bone byte arrives as a colour component b / 255; times 768 it is three times
// the bone number (plus a fraction that the address register's truncation drops).
void Dx9ShaderGen::SkinningSetup() {
    const uint32_t t = AllocTemp();
    // Bone 2 gives 2 / 255 * 768 = 6.02, which truncates to 6, the first of its three rows. The
    // surplus stays below one up to bone 84, and this bounds the indices for which the product is
    // exact.
    Op(D3DSIO_MUL, Dst(t, M_X), Src(IN_BLEND_INDICES, SW_Z), Src(Literal(768.0f)));
    Op(D3DSIO_MOV, Dst(OUT_ADDR, M_X), Src(t, SW_X));
    // The product can be released at once, because the address register keeps its value. It is not
    // written again, so every relative read in the program uses this one bone.
    FreeTemp(t);
}

// The packed frame stores each vector as a colour in [0, 1]: 2 c - 1 gives it back.
void Dx9ShaderGen::TangentFrame() {
    // With an unpacked frame the slots name the input registers themselves, whether or not the
    // format has them. These values must not go to FreeTemp.
    if (!(m_vertexFormat & D3DFVF_TANGENT_FRAME)) {
        m_temp[TEMP_TANGENT] = IN_TANGENT;
        m_temp[TEMP_BINORMAL] = IN_BINORMAL;
        m_temp[TEMP_NORMAL] = IN_NORMAL;
        return;
    }
    m_temp[TEMP_TANGENT] = AllocTemp();
    m_temp[TEMP_BINORMAL] = AllocTemp();
    m_temp[TEMP_NORMAL] = AllocTemp();
    // Both literals are read by one mad, so they must end up in the same def register. They do,
    // because the pool holds at most the skinning factor at this point and the first four literals
    // share a register.
    const uint32_t two = Literal(2.0f);
    const uint32_t minusOne = Literal(-1.0f);
    Op(D3DSIO_MAD, Dst(m_temp[TEMP_TANGENT], M_XYZ), Src(IN_TANGENT), Src(two), Src(minusOne));
    Op(D3DSIO_MAD, Dst(m_temp[TEMP_BINORMAL], M_XYZ), Src(IN_BINORMAL), Src(two), Src(minusOne));
    Op(D3DSIO_MAD, Dst(m_temp[TEMP_NORMAL], M_XYZ), Src(IN_NORMAL), Src(two), Src(minusOne));
}

// Output registers cannot be read back in a vertex shader. When a texture coordinate needs the
// clip position, it is therefore computed in a temporary, copied to the output and left in
// TEMP_OPOS, where it stays allocated for TexCoords.
void Dx9ShaderGen::Position(bool throughTemp) {
    const uint32_t dest = throughTemp ? AllocTemp() : OUT_POS;
    if (m_skinned) {
        const uint32_t world = PosWorld();
        Op(D3DSIO_M4x4, Dst(dest), Src(world), Src(Const(SHADER_CONST_VIEW_PROJ, 4)));
    } else {
        Op(D3DSIO_M4x4, Dst(dest), Src(IN_POSITION), Src(Const(SHADER_CONST_WORLD_VIEW_PROJ, 4)));
    }
    if (throughTemp) {
        Op(D3DSIO_MOV, Dst(OUT_POS), Src(dest));
        m_temp[TEMP_OPOS] = dest;
    }
}

void Dx9ShaderGen::Lighting() {
    const bool diffuse = m_flags & SHADER_GEN_DIFFUSE;
    const bool dual = m_flags & SHADER_GEN_DUAL;
    if (!diffuse && !dual)
        return;
    // Called only to fill the slot. Both light loops look at TEMP_N_DOT_V to decide between the
    // falloff and the clamp, so this has to come before them.
    if (m_flags & SHADER_GEN_VIEW_FALLOFF)
        NDotV();
    if (m_vertexFormat & D3DFVF_DIFFUSE) {
        // Vertex colours are never lit.
        if (diffuse)
            Op(D3DSIO_MOV, Dst(OUT_COLOR), Src(IN_COLOR));
        if (dual)
            Op(D3DSIO_MOV, Dst(OUT_COLOR + 1), Src(IN_COLOR));
        return;
    }
    if (!HasNormal(m_vertexFormat)) {
        const uint32_t one = Literal(1.0f);
        if (diffuse)
            Op(D3DSIO_MOV, Dst(OUT_COLOR), Src(one));
        if (dual)
            Op(D3DSIO_MOV, Dst(OUT_COLOR + 1), Src(one));
        return;
    }
    const uint32_t ambient = Const(SHADER_CONST_LIGHT_AMBIENT, 1);
    const uint32_t zero = Literal(0.0f);
    if (diffuse)
        m_temp[TEMP_LIGHT_ACCUM] = AllocTemp();
    // Without dual, diffuse must be set because of the early return above, so the accumulator
    // exists. The ambient term is added exactly once: to the single accumulator here, or to the
    // second one in the dual case, where the first starts from zero.
    if (!dual) {
        Op(D3DSIO_MOV, Dst(m_temp[TEMP_LIGHT_ACCUM]), Src(ambient));
    } else {
        m_temp[TEMP_LIGHT_ACCUM_DUAL] = AllocTemp();
        if (diffuse)
            Op(D3DSIO_MOV, Dst(m_temp[TEMP_LIGHT_ACCUM]), Src(zero));
        Op(D3DSIO_MOV, Dst(m_temp[TEMP_LIGHT_ACCUM_DUAL]), Src(ambient));
    }
    const unsigned directional = m_flags & SHADER_GEN_DIR_LIGHT_MASK;
    const unsigned point = (m_flags & SHADER_GEN_POINT_LIGHT_MASK) >> SHADER_GEN_POINT_LIGHT_SHIFT;
    if (directional)
        DirectionalLights(directional);
    if (point)
        PointLights(point);
    if (!dual)
        FinishSingle();
    else
        FinishDual(directional + point);
    // Releases the accumulators, so that the texture coordinate steps can reuse their registers.
    // Resetting the slots keeps a stale register from being taken for a live one.
    for (unsigned slot : {TEMP_LIGHT_ACCUM, TEMP_LIGHT_ACCUM_DUAL}) {
        if (m_temp[slot] != UNSET)
            FreeTemp(m_temp[slot]);
        m_temp[slot] = UNSET;
    }
}

void Dx9ShaderGen::DirectionalLights(unsigned count) {
    const bool diffuse = m_flags & SHADER_GEN_DIFFUSE;
    const bool dual = m_flags & SHADER_GEN_DUAL;
    ASSERT(!diffuse || m_temp[TEMP_LIGHT_ACCUM] != UNSET);
    ASSERT(!dual || m_temp[TEMP_LIGHT_ACCUM_DUAL] != UNSET);
    const uint32_t normal = NormalWorld();
    const uint32_t t = AllocTemp();
    const uint32_t zero = Literal(0.0f);
    // Light 0 belongs to the first colour. If only the second colour is wanted, the loop starts at
    // 1, and light 0 requests no constants and emits nothing.
    for (unsigned i = diffuse ? 0 : 1; i < count; ++i) {
        const uint32_t dir = Const(SHADER_CONST_LIGHT_DIR_DIR0 + i, 1);
        const uint32_t col = Const(SHADER_CONST_LIGHT_DIR_DIFFUSE0 + i, 1);
        Op(D3DSIO_DP3, Dst(t, M_X), Src(normal), Neg(dir));
        // Wrapped lighting replaces N.L by (0.5 N.L + 0.5) squared: 1 stays 1, 0 becomes 0.25 and
        // -1 becomes 0, so light reaches past the edge where N.L is zero.
        if (m_flags & SHADER_GEN_WRAP) {
            const uint32_t half = Literal(0.5f);
            Op(D3DSIO_MAD, Dst(t, M_X), Src(t, SW_X), Src(half), Src(half));
            Op(D3DSIO_MUL, Dst(t, M_X), Src(t, SW_X), Src(t, SW_X));
        }
        // The falloff product is not clamped, so it can be negative and take light away from the
        // accumulator. Only the branch without falloff cuts the term off at zero.
        if (m_temp[TEMP_N_DOT_V] != UNSET)
            Op(D3DSIO_MUL, Dst(t, M_X), Src(t, SW_X), Src(m_temp[TEMP_N_DOT_V], SW_X));
        else
            Op(D3DSIO_MAX, Dst(t, M_X), Src(t, SW_X), Src(zero));
        const uint32_t acc = dual && i > 0 ? m_temp[TEMP_LIGHT_ACCUM_DUAL] : m_temp[TEMP_LIGHT_ACCUM];
        Op(D3DSIO_MAD, Dst(acc), Src(t, SW_X), Src(col), Src(acc));
    }
    FreeTemp(t);
}

// Each light adds col * max(N.L, 0) * scale / d inside its range (d < range, a
// strict test) and nothing beyond it.
void Dx9ShaderGen::PointLights(unsigned count) {
    const uint32_t world = PosWorld();
    const uint32_t normal = NormalWorld();
    const uint32_t t0 = AllocTemp(), t1 = AllocTemp(), t2 = AllocTemp();
    const uint32_t zero = Literal(0.0f);
    // In dual mode the point lights go to the second accumulator from the first one on; unlike the
    // directional loop, none is held back for the first colour.
    const uint32_t out = m_flags & SHADER_GEN_DUAL ? m_temp[TEMP_LIGHT_ACCUM_DUAL] : m_temp[TEMP_LIGHT_ACCUM];
    ASSERT(out != UNSET);
    for (unsigned i = 0; i < count; ++i) {
        const uint32_t pos = Const(SHADER_CONST_LIGHT_PT_POS0 + i, 1);
        const uint32_t col = Const(SHADER_CONST_LIGHT_PT_DIFFUSE0 + i, 1);
        Op(D3DSIO_ADD, Dst(t2), Src(pos), Neg(world));
        // A normalisation written out so that its by-product can be used: t2.xyz becomes the unit
        // vector to the light and t2.w stays 1 / d for the attenuation below.
        Op(D3DSIO_DP3, Dst(t2, M_W), Src(t2), Src(t2));
        Op(D3DSIO_RSQ, Dst(t2, M_W), Src(t2, SW_W));
        Op(D3DSIO_MUL, Dst(t2, M_XYZ), Src(t2), Src(t2, SW_W));
        Op(D3DSIO_DP3, Dst(t1), Src(normal), Src(t2));
        if (m_temp[TEMP_N_DOT_V] != UNSET)
            Op(D3DSIO_MUL, Dst(t1), Src(t1), Src(m_temp[TEMP_N_DOT_V], SW_X));
        else
            Op(D3DSIO_MAX, Dst(t1), Src(t1), Src(zero));
        // The 1 / d factor has to be applied before the next instruction turns t2.w into d for the
        // range test. With N.L = 0.5, d = 4 and a scale of 2 in pos.w, the factor is 0.5 * 0.25 *
        // 2 = 0.25.
        Op(D3DSIO_MUL, Dst(t1), Src(t1), Src(t2, SW_W));
        Op(D3DSIO_RCP, Dst(t2, M_W), Src(t2, SW_W));
        Op(D3DSIO_MUL, Dst(t1), Src(t1), Src(pos, SW_W));
        // slt yields 1 or 0, which replaces a branch. For a range of 10 in col.w, d = 4 keeps the
        // term, and d = 10 removes it.
        Op(D3DSIO_SLT, Dst(t0, M_X), Src(t2, SW_W), Src(col, SW_W));
        Op(D3DSIO_MUL, Dst(t1), Src(t1), Src(t0, SW_X));
        Op(D3DSIO_MAD, Dst(out), Src(t1), Src(col), Src(out));
    }
    FreeTemp(t0);
    FreeTemp(t1);
    FreeTemp(t2);
}

void Dx9ShaderGen::FinishSingle() {
    const uint32_t one = Literal(1.0f);
    const uint32_t acc = m_temp[TEMP_LIGHT_ACCUM];
    if (m_flags & SHADER_GEN_HALF_COLOR)
        Op(D3DSIO_MUL, Dst(OUT_COLOR, M_XYZ), Src(acc), Src(Literal(0.5f)));
    else
        Op(D3DSIO_MOV, Dst(OUT_COLOR, M_XYZ), Src(acc));
    // The accumulator's w has gathered the w of the light constants, col.w being the range for
    // point lights, so alpha is written separately as 1.
    Op(D3DSIO_MOV, Dst(OUT_COLOR, M_W), Src(one));
}

// Light 0 went to the first colour, the ambient term and the other lights to the
// second; what the second holds below zero (lights from behind) darkens the first.
void Dx9ShaderGen::FinishDual(unsigned lightCount) {
    const bool half = m_flags & SHADER_GEN_HALF_COLOR;
    const uint32_t halfLiteral = half ? Literal(0.5f) : 0;
    const bool diffuse = m_flags & SHADER_GEN_DIFFUSE;
    ASSERT(!diffuse || m_temp[TEMP_LIGHT_ACCUM] != UNSET);
    ASSERT(m_temp[TEMP_LIGHT_ACCUM_DUAL] != UNSET);
    const uint32_t acc = m_temp[TEMP_LIGHT_ACCUM], accDual = m_temp[TEMP_LIGHT_ACCUM_DUAL];
    if (diffuse) {
        // With one directional light the second accumulator holds nothing but the ambient term, so
        // the first colour is written without the correction.
        if (lightCount == 1) {
            if (half)
                Op(D3DSIO_MUL, Dst(OUT_COLOR), Src(acc), Src(halfLiteral));
            else
                Op(D3DSIO_MOV, Dst(OUT_COLOR), Src(acc));
        } else {
            const uint32_t t = AllocTemp();
            const uint32_t zero = Literal(0.0f);
            // Keeps only the negative part. If the second accumulator is -0.2, a first value of
            // 0.7 becomes 0.5; if it is 0.3, the minimum is 0 and 0.7 stays.
            Op(D3DSIO_MIN, Dst(t), Src(accDual), Src(zero));
            if (half) {
                Op(D3DSIO_ADD, Dst(t), Src(acc), Src(t));
                Op(D3DSIO_MUL, Dst(OUT_COLOR), Src(t), Src(halfLiteral));
            } else {
                Op(D3DSIO_ADD, Dst(OUT_COLOR), Src(acc), Src(t));
            }
            FreeTemp(t);
        }
    }
    if (half)
        Op(D3DSIO_MUL, Dst(OUT_COLOR + 1, M_XYZ), Src(accDual), Src(halfLiteral));
    else
        Op(D3DSIO_MOV, Dst(OUT_COLOR + 1, M_XYZ), Src(accDual));
    Op(D3DSIO_MOV, Dst(OUT_COLOR + 1, M_W), Src(Literal(1.0f)));
}

// Each word passes through the same stages: choose a source vector a, then optionally reflect it,
// map it for a sphere lookup and transform it, then write it out. A stage writes a new temporary
// rather than changing a, since a may be an input or a cached vector. The flag free tells whether
// a is owned here and must be released; three tells whether z is written too.
void Dx9ShaderGen::TexCoords(uint32_t texGenCount, const uint32_t* texGen) {
    unsigned n = 0, m = 0; // texture and colour outputs written
    auto colorOutput = [&]() {
        // Only oD0 and oD1 exist: a third colour word is a key no program can serve.
        if (m >= 2)
            Fail("colorIndex < 2");
        // Wrapping the index keeps the token well formed after the failure, so the loop can run to
        // its end.
        return OUT_COLOR + (m & 1);
    };
    for (unsigned i = 0; i < texGenCount; ++i) {
        const uint32_t w = texGen[i];
        if (w == SHADER_TEXGEN_UNUSED) {
            // An unused word still takes an output, so the words after it keep their output
            // numbers.
            Op(D3DSIO_MOV, Dst(OUT_TEXCOORD + n, M_XY), Src(Literal(0.0f)));
            n += 1;
            continue;
        }
        const uint32_t kind = w & SHADER_TEXGEN_KIND_MASK;
        const uint32_t space = (w & SHADER_TEXGEN_SPACE_MASK) >> SHADER_TEXGEN_SPACE_SHIFT;
        uint32_t a = UNSET;
        bool free = false;
        bool three = w & SHADER_TEXGEN_XYZ;
        // Becomes false only for an empty cell of the table below. The other branches log their
        // own message, and this keeps a second one from following.
        bool handled = true;
        if (kind < 8) {
            if (kind >= TexSetCount(m_vertexFormat)) {
                // A set the vertex does not carry reads as zero.
                const uint32_t zero = Literal(0.0f);
                if (w & SHADER_TEXGEN_COLOR) {
                    Op(D3DSIO_MOV, Dst(colorOutput()), Src(zero));
                    m += 1;
                } else {
                    Op(D3DSIO_MOV, Dst(OUT_TEXCOORD + n, M_XY), Src(zero));
                    n += 1;
                }
                continue;
            }
            a = IN_TEXCOORD0 + kind;
        } else if (kind == SHADER_TEXGEN_CLIP_DEPTH) {
            // Only the exact word 13 routed the position through a temporary; other
            // words of this kind come from data and get the zero vector.
            if (m_temp[TEMP_OPOS] == UNSET) {
                LogMsgAnsi(LOG_ERROR, "m_temp.oPos != (unsigned)-1");
            } else {
                const uint32_t t = AllocTemp();
                // Leaves z / w in x and 1 / w in y. The reciprocal must be computed first, as the
                // multiply reads it from t.y.
                Op(D3DSIO_RCP, Dst(t, M_Y), Src(m_temp[TEMP_OPOS], SW_W));
                Op(D3DSIO_MUL, Dst(t, M_X), Src(m_temp[TEMP_OPOS], SW_Z), Src(t, SW_Y));
                a = t;
                free = true;
            }
        } else if (kind > SHADER_TEXGEN_CLIP_DEPTH) {
            LogMsgAnsi(LOG_ERROR, "No valid case for switch variable 'coordIndex'");
        } else {
            // Generated kinds 8..12 by space; empty cells are unhandled.
            struct Cell {
                uint32_t (Dx9ShaderGen::*value)();
                bool three;
            };
            // The row is kind - 8 and the column is the space: object, tangent, view, world.
            // Calling a cell emits the vector's instructions on first use, so the call must happen
            // only for the cell that is needed. The flag says whether the vector is written with
            // three components by default.
            static const Cell kCells[5][4] = {
                {{nullptr, false},
                 {&Dx9ShaderGen::EyeDirTangent, true},
                 {&Dx9ShaderGen::EyeDirView, false},
                 {&Dx9ShaderGen::EyeDirWorld, false}},
                {{nullptr, false},
                 {&Dx9ShaderGen::HalfAngleTangent, true},
                 {&Dx9ShaderGen::HalfAngleView, true},
                 {&Dx9ShaderGen::HalfAngleWorld, true}},
                {{&Dx9ShaderGen::LightDirObject, true},
                 {&Dx9ShaderGen::LightDirTangent, true},
                 {nullptr, false},
                 {&Dx9ShaderGen::LightDirWorld, true}},
                {{&Dx9ShaderGen::NormalInput, false},
                 {&Dx9ShaderGen::NormalTangent, false},
                 {&Dx9ShaderGen::NormalView, false},
                 {&Dx9ShaderGen::NormalWorld, false}},
                {{nullptr, false}, {nullptr, false}, {&Dx9ShaderGen::PosView, false}, {&Dx9ShaderGen::PosWorld, false}},
            };
            if (space < 4) {
                const Cell& cell = kCells[kind - 8][space];
                // The position has no method in its first two columns; both take the vertex input
                // unchanged.
                if (kind == SHADER_TEXGEN_POSITION && space < 2)
                    a = IN_POSITION;
                else if (cell.value)
                    a = (this->*cell.value)();
                if (cell.three)
                    three = true;
            }
            handled = a != UNSET;
        }
        if (!handled) {
            LogMsgAnsi(LOG_ERROR, "Unhandled vector / space combination %u, %u.", kind, space);
        }
        // Covers unhandled cells, invalid kinds and vertices that lack an input. The later stages
        // still run on the zero, so the word writes its output and the numbering holds.
        if (a == UNSET)
            a = Literal(0.0f);

        if (w & SHADER_TEXGEN_REFLECT) {
            const uint32_t t = AllocTemp();
            uint32_t normal = UNSET;
            switch (space) {
                case SHADER_SPACE_OBJECT:
                    normal = NormalInput();
                    break;
                case SHADER_SPACE_TANGENT:
                    normal = NormalTangent();
                    break;
                case SHADER_SPACE_VIEW:
                    normal = NormalView();
                    break;
                case SHADER_SPACE_WORLD:
                    normal = NormalWorld();
                    break;
            }
            if (normal == UNSET) {
                // No normal to reflect about (the vertex has none): the zero vector.
                LogMsgAnsi(LOG_ERROR, "Unhandled vector / space combination %u, %u.", kind, space);
                Op(D3DSIO_MOV, Dst(t), Src(Literal(0.0f)));
            } else {
                // The vectors point away from the surface, so they are negated to get the incoming
                // direction that a reflection needs. a may be freed only after this has read it.
                Reflect(t, a, true, normal);
            }
            if (free)
                FreeTemp(a);
            a = t;
            free = true;
        }
        if (w & SHADER_TEXGEN_SPHERE) {
            const uint32_t half = Literal(0.5f);
            const uint32_t t = AllocTemp();
            // Maps x and y from [-1, 1] to [0, 1] with y flipped: (0.6, 0.8) becomes (0.8, 0.1).
            // Only two components are written, hence three is cleared below.
            Op(D3DSIO_MAD, Dst(t, M_X), Src(a, SW_X), Src(half), Src(half));
            Op(D3DSIO_MAD, Dst(t, M_Y), Neg(a, SW_Y), Src(half), Src(half));
            if (free)
                FreeTemp(a);
            a = t;
            free = true;
            three = false;
        }
        if (w & (SHADER_TEXGEN_MATRIX_2D | SHADER_TEXGEN_MATRIX_3D)) {
            // The matrix is chosen by the word's index i, not by the output number n, and the two
            // differ once a colour word has come before.
            const uint32_t matrix = Const(SHADER_CONST_TEX_TRANS0 + i, 3);
            const uint32_t one = Literal(1.0f);
            const uint32_t s = AllocTemp();
            const uint32_t t = AllocTemp();
            const bool is2d = w & SHADER_TEXGEN_MATRIX_2D;
            // A 2D source is extended to (x, y, 1, 1) and a 3D one to (x, y, z, 1), so the
            // matrix's translation takes part in the dot products.
            if (is2d) {
                Op(D3DSIO_MOV, Dst(s, M_XY), Src(a));
                Op(D3DSIO_MOV, Dst(s, M_ZW), Src(one));
            } else {
                Op(D3DSIO_MOV, Dst(s, M_XYZ), Src(a));
                Op(D3DSIO_MOV, Dst(s, M_W), Src(one));
            }
            Op(D3DSIO_DP4, Dst(t, M_X), Src(s), Src(matrix));
            Op(D3DSIO_DP4, Dst(t, M_Y), Src(s), Src(matrix + 1));
            // The third row goes to both z and w, so a four-component coordinate can be divided by
            // it when the texture is projected. If the row is skipped, three must be cleared, or
            // the output would read a component of t that was never written.
            if ((w & SHADER_TEXGEN_XYZW) || (!is2d && three))
                Op(D3DSIO_DP4, Dst(t, M_ZW), Src(s), Src(matrix + 2));
            else
                three = false;
            if (w & SHADER_TEXGEN_XYZW)
                three = false;
            if (free)
                FreeTemp(a);
            FreeTemp(s);
            a = t;
            free = true;
        }
        if (w & SHADER_TEXGEN_COLOR) {
            const uint32_t half = Literal(0.5f);
            const uint32_t swizzle = w & SHADER_TEXGEN_SWAP_XW ? SW_WYZX : SW_XYZW;
            // Colour outputs hold [0, 1], so a signed vector is packed as 0.5 a + 0.5: -1 becomes
            // 0 and 0 becomes 0.5. The swap exchanges x and w and leaves y and z in place.
            Op(D3DSIO_MAD, Dst(colorOutput()), Src(a, swizzle), Src(half), Src(half));
            m += 1;
        } else {
            // The four-component flag takes precedence over three; with neither, only x and y are
            // written.
            const uint32_t mask = w & SHADER_TEXGEN_XYZW ? M_ALL : three ? M_XYZ : M_XY;
            Op(D3DSIO_MOV, Dst(OUT_TEXCOORD + n, mask), Src(a));
            n += 1;
        }
        if (free)
            FreeTemp(a);
    }
}

void Dx9ShaderGen::Haze(uint32_t destination) {
    const uint32_t mode = (m_flags & SHADER_GEN_HAZE_MASK) >> SHADER_GEN_HAZE_SHIFT;
    if (mode == SHADER_HAZE_DISTANCE) {
        const uint32_t params = Const(SHADER_CONST_HAZE_PARAMS, 1);
        const uint32_t z = ViewDepth();
        // Linear in view depth: params.w - z * params.z. With params.z = 0.01 and params.w = 1, a
        // depth of 50 gives 0.5.
        Op(D3DSIO_MAD, Dst(destination), Neg(z, SW_Z), Src(params, SW_Z), Src(params, SW_W));
        // ViewDepth may return the cached view position, which belongs to its slot. Only a
        // temporary made for this call is released.
        if (z != m_temp[TEMP_POS_VIEW])
            FreeTemp(z);
    } else if (mode == SHADER_HAZE_DISTANCE_HEIGHT) {
        const uint32_t world = PosWorld();
        const uint32_t params = Const(SHADER_CONST_HAZE_PARAMS, 1);
        const uint32_t height = Const(SHADER_CONST_HAZE_HEIGHT, 1);
        const uint32_t one = Literal(1.0f);
        const uint32_t t = AllocTemp();
        const uint32_t z = ViewDepth();
        Op(D3DSIO_MAD, Dst(t, M_X), Neg(z, SW_Z), Src(params, SW_Z), Src(params, SW_W));
        Op(D3DSIO_MAD, Dst(t, M_Y), Neg(world, SW_Z), Src(height, SW_Z), Src(height, SW_W));
        // The 1 is moved to t.w first because the next instruction already reads the height
        // constant, and vs_1_1 allows only one constant register per instruction.
        Op(D3DSIO_MOV, Dst(t, M_W), Src(one));
        Op(D3DSIO_MAD, Dst(t, M_Z), Neg(z, SW_Z), Src(height, SW_Y), Src(t, SW_W));
        Op(D3DSIO_MIN, Dst(t, M_X), Src(t, SW_X), Src(t, SW_Y));
        // The smaller of the distance and height terms applies, but not below t.z, which starts at
        // 1 at the eye and changes linearly with depth. Terms of 0.4 and 0.7 with t.z = 0.5 give
        // 0.5.
        Op(D3DSIO_MAX, Dst(destination), Src(t, SW_X), Src(t, SW_Z));
        FreeTemp(t);
        if (z != m_temp[TEMP_POS_VIEW])
            FreeTemp(z);
    } else if (mode != SHADER_HAZE_NONE) {
        ASSERT_UNREACHABLE("No valid case for switch variable 'hazeMode'");
    }
}

// Must run once, after the last token, when the pool and the constant count are final. Six
// literals with ten constants in use are padded to eight and fill c10 and c11; literal 5 is then
// read as c11.y.
void Dx9ShaderGen::Finalise() {
    while (m_literals.Count() % 4)
        ArrayAdd(&m_literals, 0.0f);
    const uint32_t base = m_constRegIndex;
    const uint32_t groups = m_literals.Count() / 4;
    m_constRegIndex += groups;
    if (m_constRegIndex > CONST_FLOAT_OFFSET)
        Fail("m_constRegIndex <= CONST_FLOAT_OFFSET");
    // Literals follow the ordinary constants and must stay below the bone block.
    if (m_constRegIndex > SHADER_MAX_VS_CONST)
        Fail("m_constRegIndex <= SHADER_MAX_VS_CONST");

    uint32_t* tokens = m_tokens->Data();
    // The placeholders are rewritten before the def instructions go in. Their raw float bits would
    // otherwise be scanned too and could look like register tokens.
    for (unsigned i = 0; i < m_tokens->Count(); ++i) {
        const uint32_t token = tokens[i];
        const uint32_t reg = token & D3DSP_REGNUM_MASK;
        // Bit 31 separates parameter tokens from opcodes. The version token has it set as well,
        // but its type bits do not match a constant, and neither do those of the declaration usage
        // tokens.
        if (!(token & D3DSP_PARAM_BIT) || (token & REG_TYPE_MASK) != REG_CONST || reg < CONST_FLOAT_OFFSET)
            continue;
        const uint32_t k = reg - CONST_FLOAT_OFFSET;
        static const uint32_t kReplicate[4] = {SW_X, SW_Y, SW_Z, SW_W};
        tokens[i] = Src(REG_CONST | (base + k / 4), kReplicate[k % 4]);
    }

    // def c[base + i], f0, f1, f2, f3 right after the version token.
    const unsigned defTokens = 6 * groups;
    const unsigned count = m_tokens->Count();
    ArraySetCount(m_tokens, count + defTokens);
    // The pointer is fetched again because growing the array may move its storage.
    tokens = m_tokens->Data();
    // The ranges overlap, so this has to be memmove. One token is left out of the count because
    // the version token stays at the front.
    memmove(tokens + 1 + defTokens, tokens + 1, (count - 1) * sizeof(uint32_t));
    for (unsigned g = 0; g < groups; ++g) {
        uint32_t* def = tokens + 1 + 6 * g;
        def[0] = D3DSIO_DEF;
        def[1] = Dst(REG_CONST | (base + g));
        memcpy(def + 2, &m_literals[4 * g], 4 * sizeof(float));
    }
}

// ---- generation ------------------------------------------------------------------------------------

Dx9ShaderGenResult Dx9ShaderGen::Generate(TArray<uint32_t>* tokens, TArray<uint32_t>* constants, uint32_t flags,
                                          uint32_t vertexFormat, uint32_t texGenCount, const uint32_t* texGen,
                                          uint32_t boneCount) {
    Dx9ShaderGen gen;
    for (int32_t& entry : gen.m_constMap)
        entry = -1;
    gen.m_constRegIndex = 0;
    gen.m_constants = constants;
    gen.m_boneCount = boneCount;
    gen.m_normalize = 1;
    gen.m_tokens = tokens;
    gen.m_skinned = IsSkinned(vertexFormat);
    gen.m_tempRegisters = 0;
    gen.m_vertexFormat = vertexFormat;
    gen.m_flags = flags;
    for (uint32_t& slot : gen.m_temp)
        slot = UNSET;
    gen.m_failure = nullptr;

    ASSERT(texGenCount < SHADER_GEN_MAX_TEXGEN);
    // The count must be strictly below the limit; larger requests are cut to the last valid count
    // instead of failing.
    if (texGenCount >= SHADER_GEN_MAX_TEXGEN)
        texGenCount = SHADER_GEN_MAX_TEXGEN - 1;
    if (!texGen)
        texGenCount = 0;

    ArrayClear(tokens);
    ArrayClear(constants);
    ArrayReserveMore(tokens, 512);
    gen.Emit(VERSION_TOKEN);
    gen.Declarations();
    if (gen.m_skinned)
        gen.SkinningSetup();
    gen.TangentFrame();
    // Position is emitted before the texture coordinates, so the list is searched ahead of time
    // for a word that will need the clip position.
    bool clipDepth = false;
    for (unsigned i = 0; i < texGenCount; ++i)
        clipDepth |= texGen[i] == SHADER_TEXGEN_CLIP_DEPTH;
    gen.Position(clipDepth);
    gen.Lighting();
    if (texGenCount)
        gen.TexCoords(texGenCount, texGen);
    gen.Haze(OUT_FOG);
    gen.Emit(END_TOKEN);
    gen.Finalise();

    // After a failure the tokens may be malformed, so both arrays are emptied and the caller never
    // receives a partial program.
    if (gen.m_failure) {
        ArrayClear(tokens);
        ArrayClear(constants);
        return DX9_SHADER_GEN_FAILED;
    }
    return DX9_SHADER_GEN_OK;
}

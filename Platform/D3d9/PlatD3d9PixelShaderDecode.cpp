// PlatD3d9PixelShaderDecode: the pixel-shader decoder, its validation and the
// disassembler.
//
// A stream is walked once. ps_1_x instructions carry no length (the opcode and the
// version say how many parameter tokens follow); ps_2_0 ones carry it, and it must
// agree with the opcode's. Every rule a version sets is checked on the way, so that
// running a decoded program needs no checks of its own: registers lie in their
// files, reads of temporaries follow a write, samplers are declared. A program that never writes its output draws (0, 0, 0, 0), as the
// registers start. The first broken rule ends the walk; its text goes to the caller and so
// into the call log.
#include "Platform/D3d9/PlatD3d9Local.h"
#include "Platform/D3d9/PlatD3d9PixelShader.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The versions an opcode exists in: ps_1_1 .. 1_3 (from minor `since`), ps_1_4, ps_2_0.
enum : uint8_t { IN_1X = 1, IN_14 = 2, IN_20 = 4 };

// One row of the opcode table, shared by the decoder and the disassembler. `sources` drives the
// parameter loop for arithmetic only: dcl, def and the texture instructions have readers of their
// own, and Texture sets its own source count for each version.
struct PsOp {
    DWORD opcode;
    const char* name;
    uint8_t sources; // ps_2_0's count where versions differ (tex, texcoord)
    uint8_t versions;
    uint8_t since; // least ps_1_x minor for V1X
    bool scalar;   // reads one component of its first source (ps_2_0 asks for a replicate swizzle)
    uint8_t rows;  // matrix macros: rows read from the second source
};
// The `since` column matters only where IN_1X is set. dp4 and cmp carry 2 there, so a ps_1_1
// stream using them is refused and a ps_1_2 one is accepted. texkill lists no sources because its
// one register is read through Dest.
const PsOp s_psOps[] = {
    {D3DSIO_NOP, "nop", 0, IN_1X | IN_14 | IN_20, 1, false, 0},
    {D3DSIO_MOV, "mov", 1, IN_1X | IN_14 | IN_20, 1, false, 0},
    {D3DSIO_ADD, "add", 2, IN_1X | IN_14 | IN_20, 1, false, 0},
    {D3DSIO_SUB, "sub", 2, IN_1X | IN_14 | IN_20, 1, false, 0},
    {D3DSIO_MAD, "mad", 3, IN_1X | IN_14 | IN_20, 1, false, 0},
    {D3DSIO_MUL, "mul", 2, IN_1X | IN_14 | IN_20, 1, false, 0},
    {D3DSIO_RCP, "rcp", 1, IN_20, 0, true, 0},
    {D3DSIO_RSQ, "rsq", 1, IN_20, 0, true, 0},
    {D3DSIO_DP3, "dp3", 2, IN_1X | IN_14 | IN_20, 1, false, 0},
    {D3DSIO_DP4, "dp4", 2, IN_1X | IN_14 | IN_20, 2, false, 0},
    {D3DSIO_MIN, "min", 2, IN_20, 0, false, 0},
    {D3DSIO_MAX, "max", 2, IN_20, 0, false, 0},
    {D3DSIO_EXP, "exp", 1, IN_20, 0, true, 0},
    {D3DSIO_LOG, "log", 1, IN_20, 0, true, 0},
    {D3DSIO_LRP, "lrp", 3, IN_1X | IN_14 | IN_20, 1, false, 0},
    {D3DSIO_FRC, "frc", 1, IN_20, 0, false, 0},
    {D3DSIO_M4x4, "m4x4", 2, IN_20, 0, false, 4},
    {D3DSIO_M4x3, "m4x3", 2, IN_20, 0, false, 3},
    {D3DSIO_M3x4, "m3x4", 2, IN_20, 0, false, 4},
    {D3DSIO_M3x3, "m3x3", 2, IN_20, 0, false, 3},
    {D3DSIO_M3x2, "m3x2", 2, IN_20, 0, false, 2},
    {D3DSIO_DCL, "dcl", 0, IN_20, 0, false, 0},
    {D3DSIO_POW, "pow", 2, IN_20, 0, true, 0},
    {D3DSIO_CRS, "crs", 2, IN_20, 0, false, 0},
    {D3DSIO_ABS, "abs", 1, IN_20, 0, false, 0},
    {D3DSIO_NRM, "nrm", 1, IN_20, 0, false, 0},
    {D3DSIO_SINCOS, "sincos", 3, IN_20, 0, true, 0},
    {D3DSIO_TEXCOORD, "texcoord", 0, IN_1X | IN_14, 1, false, 0},
    {D3DSIO_TEXKILL, "texkill", 0, IN_1X | IN_14 | IN_20, 1, false, 0},
    {D3DSIO_TEX, "tex", 2, IN_1X | IN_14 | IN_20, 1, false, 0},
    {D3DSIO_TEXBEM, "texbem", 1, IN_1X, 1, false, 0},
    {D3DSIO_TEXBEML, "texbeml", 1, IN_1X, 1, false, 0},
    {D3DSIO_CND, "cnd", 3, IN_1X | IN_14, 1, false, 0},
    {D3DSIO_DEF, "def", 0, IN_1X | IN_14 | IN_20, 1, false, 0},
    {D3DSIO_CMP, "cmp", 3, IN_1X | IN_14 | IN_20, 2, false, 0},
    {D3DSIO_DP2ADD, "dp2add", 3, IN_20, 0, false, 0},
    {D3DSIO_PHASE, "phase", 0, IN_14, 0, false, 0},
};

// A linear search by opcode. Null means the opcode is not in the table: Instruction turns that
// into a broken rule, InstructionText into "?".
const PsOp* FindPsOp(DWORD opcode) {
    for (const PsOp& op : s_psOps)
        if (op.opcode == opcode)
            return &op;
    return nullptr;
}

// These opcodes go through Texture instead of the common arithmetic path, count against the
// texture limit, and may not be co-issued. Source also picks its modifier and swizzle rules by
// this test.
bool IsTextureOp(DWORD opcode) {
    return opcode == D3DSIO_TEX || opcode == D3DSIO_TEXCOORD || opcode == D3DSIO_TEXKILL || opcode == D3DSIO_TEXBEM ||
           opcode == D3DSIO_TEXBEML;
}

// True when all four 2-bit selects name the same component: 0x55 is 01 01 01 01, which is .y, and
// 0xFF is .w.
bool Replicate(uint8_t swizzle) {
    return swizzle == 0x00 || swizzle == 0x55 || swizzle == 0xAA || swizzle == 0xFF;
}

// The register files of a version.
struct Files {
    // Sizes, so an index equal to one of them is already out of range. Run fills them in from the
    // version token before any instruction is read.
    unsigned temps, texcoords, constants;
};

// Holds the state of one walk over one stream. Run reads the version and hands each instruction
// token to Instruction, which picks a reader (Dcl, Def, Texture, or Dest and Source) and appends
// the result to m_code. Each reader returns false once a rule is broken. Nothing resets the
// members, so a decoder object serves a single Run.
class PsDecoder {
public:
    // Keeps the caller's token pointer without copying the tokens, so they must stay valid until
    // Run returns.
    PsDecoder(const DWORD* tokens, UINT count, const PlatPsLimits& limits)
        : m_tokens(tokens), m_count(count), m_limits(limits) {}
    PlatPsProgram* Run(const char** rule, UINT* at);

private:
    // Returns false so that a check can report and leave in one statement. The first rule recorded
    // stays: a caller that fails again on the way out cannot replace the more exact reason found
    // deeper down. The texts are string literals, so the pointer outlives the decoder.
    bool Fail(const char* rule) {
        if (!m_rule)
            m_rule = rule;
        return false;
    }
    // Reads the next parameter token of the current instruction and moves past it. Def's float
    // values cannot come through here, because they are raw bits without the parameter bit.
    bool NextParam(DWORD* token) {
        // m_end short of m_count means that a ps_2_0 length field cut the instruction off. When
        // the two are equal, the stream itself has run out.
        if (m_pos >= m_end)
            return Fail(m_end < m_count ? "instruction length does not match its parameters" : "truncated instruction");
        *token = m_tokens[m_pos++];
        // Parameter tokens have their top bit set and instruction tokens do not. ps_1_x gives no
        // length, so this bit is what shows that an instruction has too few parameters and the
        // next one has already begun.
        if (!(*token & D3DSP_PARAM_BIT))
            return Fail("truncated instruction");
        return true;
    }
    bool Register(DWORD token, PlatPsParam* p);
    bool Dest(const PsOp& op, PlatPsInstruction* in);
    bool Source(const PsOp& op, PlatPsInstruction* in, unsigned which);
    bool Dcl(PlatPsInstruction* in);
    bool Def(PlatPsInstruction* in);
    bool Texture(const PsOp& op, PlatPsInstruction* in);
    bool Instruction(DWORD token);
    bool Counted(const PsOp& op, const PlatPsInstruction& in);

    bool V20() const { return m_major == 2; }
    bool V14() const { return m_major == 1 && m_minor == 4; }
    bool V1X() const { return m_major == 1 && m_minor < 4; }

    const DWORD* m_tokens;
    UINT m_count;
    // The device's highest version, which Run compares with the stream's, and the ps_1_x range,
    // which is passed on to the finished program.
    PlatPsLimits m_limits;
    UINT m_pos = 0, m_end = 0; // m_end: where the current instruction's parameters stop
    const char* m_rule = nullptr;
    unsigned m_major = 0, m_minor = 0;
    Files m_files = {};
    // Instructions that passed their checks, in stream order. Run copies them into the program
    // only when the whole stream is good, so a refused stream leaves nothing for the caller to
    // free.
    std::vector<PlatPsInstruction> m_code;
    PlatPsProgram m_program = {};
    // One bit per register. m_declared holds t0 .. t7 in bits 0-7 and v0, v1 in bits 8 and 9.
    // m_texWritten is set by any write to a t register, arithmetic included, while m_texLoaded
    // below is set only by the instructions that load one.
    uint32_t m_tempsWritten = 0, m_texWritten = 0, m_declared = 0, m_samplersDeclared = 0;
    uint32_t m_texLoaded = 0, m_unitsLoaded = 0; // t registers a ps_1_1 .. 1_3 load, units a ps_1_4 phase reads
    DWORD m_control = 0;                           // bits 16-23 of the current instruction
    // m_arithmeticSeen closes the place for texture instructions below ps_2_0 and for input
    // declarations in ps_2_0. m_colourBeforePhase remembers a read that becomes an error only if a
    // phase token turns up later.
    bool m_arithmeticSeen = false, m_phaseSeen = false, m_colourBeforePhase = false;
    // Counted raises these and a phase token clears them, so the ps_1_4 limits apply to each phase
    // on its own.
    unsigned m_texCount = 0, m_arithCount = 0;
};

// Splits a parameter token into register type and index, and checks both against the version.
// Callers use the index as a shift count for the bit masks, so this check has to come first.
// Integer and boolean constants match no case and are refused in each version.
bool PsDecoder::Register(DWORD token, PlatPsParam* p) {
    if (token & 0x2000)
        return Fail("relative addressing in a pixel shader");
    if (token & 0xC000)
        return Fail("reserved parameter bits set");
    // The type lies in two places: its low three bits in bits 28-30, its high two in bits 11-12. A
    // sampler is type 10, so 2 in bits 28-30 and bit 11 set give 2 | 8 = 10.
    p->type = (uint8_t)(((token >> D3DSP_REGTYPE_SHIFT) & 7) | ((token >> D3DSP_REGTYPE_SHIFT2) & 0x18));
    p->index = (uint16_t)(token & D3DSP_REGNUM_MASK);
    const unsigned i = p->index;
    switch (p->type) {
        case D3DSPR_TEMP:
            return i < m_files.temps || Fail("temporary register out of range");
        case D3DSPR_INPUT:
            return i < PLAT_PS_COLORS || Fail("colour register out of range");
        case D3DSPR_CONST:
            return i < m_files.constants || Fail("constant register out of range");
        case D3DSPR_TEXTURE:
            return i < m_files.texcoords || Fail("texture register out of range");
        // The output and sampler types exist only in ps_2_0. For earlier versions the break leads
        // to the "not in this version" rule below, not to a range error.
        case D3DSPR_COLOROUT:
            if (!V20())
                break;
            return i < PLAT_PS_OUTPUTS || Fail("output register out of range");
        case D3DSPR_DEPTHOUT:
            if (!V20())
                break;
            return i == 0 || Fail("output register out of range");
        case D3DSPR_SAMPLER:
            if (!V20())
                break;
            return i < PLAT_PS_SAMPLERS || Fail("sampler out of range");
    }
    return Fail("register type not in this version");
}

// Reads the destination token, checks its mask, modifiers and shift, and notes the write so that
// later reads pass in Source. One bit stands for the whole register, whichever components the mask
// names.
bool PsDecoder::Dest(const PsOp& op, PlatPsInstruction* in) {
    DWORD token;
    PlatPsParam* p = &in->dest;
    if (!NextParam(&token) || !Register(token, p))
        return false;
    p->mask = (uint8_t)((token >> D3DSP_WRITEMASK_SHIFT) & 0xF);
    const DWORD modifiers = (token >> 20) & 0xF;
    int shift = (int)((token >> D3DSP_DSTSHIFT_SHIFT) & 0xF);
    // The field is a signed 4-bit number: 1 stays 1 (_x2), while 15 becomes 15 - 16 = -1 (_d2).
    shift = shift >= 8 ? shift - 16 : shift;
    if (!p->mask)
        return Fail("empty write mask");
    // Bit 0 is saturate, the one modifier ps_1_x has. ps_2_0 also accepts partial precision and
    // centroid, which are not kept in the decoded instruction. The top bit is refused everywhere.
    if (modifiers & 8 || (!V20() && (modifiers & ~1u)))
        return Fail("destination modifier not in this version");
    in->saturate = modifiers & 1;
    // ps_2_0 has no shifts, ps_1_4 allows _d8 to _x8, and ps_1_1 to ps_1_3 allow _d2 to _x4.
    if (V20() ? shift != 0 : V14() ? (shift > 3 || shift < -3) : (shift > 2 || shift < -1))
        return Fail("destination shift not in this version");
    in->shift = (int8_t)shift;
    // Before ps_1_4 a write covers all four components, the colour (0x7) or the alpha (0x8). The
    // co-issue check in Instruction relies on the last two.
    if (V1X() && p->mask != 0xF && p->mask != 0x7 && p->mask != 0x8)
        return Fail("write mask not in this version");
    // texkill reads the register it names here, so it leaves before the switch that records
    // writes. Otherwise testing a register would make it count as loaded.
    if (op.opcode == D3DSIO_TEXKILL) {
        if (p->type != D3DSPR_TEXTURE && !(p->type == D3DSPR_TEMP && !V1X()))
            return Fail("texkill of other than a texture or temporary register");
        return true;
    }
    switch (p->type) {
        case D3DSPR_TEMP:
            m_tempsWritten |= 1u << p->index;
            return true;
        case D3DSPR_TEXTURE:
            if (!V1X())
                return Fail("read-only register written");
            m_texWritten |= 1u << p->index;
            return true;
        case D3DSPR_COLOROUT:
            return true;
        case D3DSPR_DEPTHOUT:
            m_program.writesDepth = true;
            return true;
    }
    return Fail("read-only register written");
}

// Reads source number `which` and checks its modifier, swizzle and register. It relies on the
// write and declaration masks of the instructions before it, so sources have to be read in stream
// order.
bool PsDecoder::Source(const PsOp& op, PlatPsInstruction* in, unsigned which) {
    DWORD token;
    PlatPsParam* p = &in->source[which];
    if (!NextParam(&token) || !Register(token, p))
        return false;
    p->swizzle = (uint8_t)(token >> D3DVS_SWIZZLE_SHIFT);
    p->modifier = (uint8_t)((token >> D3DSP_SRCMOD_SHIFT) & 0xF);
    const bool texture = IsTextureOp(op.opcode);
    const DWORD m = p->modifier;
    bool modifierOk;
    if (V20())
        modifierOk = m <= D3DSPSM_NEG;
    else if (texture) // ps_1_4's texld and texcrd: none, or a projection
        modifierOk = m == D3DSPSM_NONE || m == D3DSPSM_DZ || m == D3DSPSM_DW;
    else
        modifierOk = m <= D3DSPSM_COMP || (V14() && (m == D3DSPSM_X2 || m == D3DSPSM_X2NEG));
    if (!modifierOk)
        return Fail("source modifier not in this version");
    // 0xA4 selects x, y, z, z. Before ps_2_0 the coordinates of a texture instruction can be taken
    // only whole or in that form.
    if (texture && !V20()) {
        if (p->swizzle != D3DVS_NOSWIZZLE && p->swizzle != 0xA4) // .xyzw or .xyz
            return Fail("swizzle not in this version");
    } else if (V1X()) {
        if (p->swizzle != D3DVS_NOSWIZZLE && p->swizzle != 0xFF && p->swizzle != 0xAA)
            return Fail("swizzle not in this version");
    } else if (V14()) {
        if (p->swizzle != D3DVS_NOSWIZZLE && !Replicate(p->swizzle))
            return Fail("swizzle not in this version");
    }
    // A scalar instruction reads one component, so the swizzle has to say which without doubt: rcp
    // with .x passes, with .xyzw it is refused. pow needs this of both sources, dp2add only of its
    // third.
    if (V20() && ((op.scalar && (which == 0 || op.opcode == D3DSIO_POW)) || (op.opcode == D3DSIO_DP2ADD && which == 2)) &&
        !Replicate(p->swizzle))
        return Fail("scalar source without a replicate swizzle");
    switch (p->type) {
        case D3DSPR_TEMP:
            if (!(m_tempsWritten & (1u << p->index)))
                return Fail("temporary register read before it is written");
            break;
        case D3DSPR_TEXTURE:
            if (V1X() && !(m_texWritten & (1u << p->index)))
                return Fail("texture register read before tex or texcoord loads it");
            if (V14() && !texture)
                return Fail("texture register read by arithmetic");
            if (V20() && !(m_declared & (1u << p->index)))
                return Fail("input read without its dcl");
            break;
        case D3DSPR_INPUT:
            // Colour registers sit above the eight texture coordinates in m_declared: v1 is 0x100
            // << 1, bit 9.
            if (V20() && !(m_declared & (0x100u << p->index)))
                return Fail("input read without its dcl");
            if (V14() && !m_phaseSeen)
                m_colourBeforePhase = true; // fine unless a phase follows
            break;
        case D3DSPR_SAMPLER:
            if (op.opcode != D3DSIO_TEX || which != 1)
                return Fail("sampler read other than by texld");
            if (!(m_samplersDeclared & (1u << p->index)))
                return Fail("sampler read without its dcl");
            if (p->swizzle != D3DVS_NOSWIZZLE || p->modifier)
                return Fail("sampler with a swizzle or modifier");
            break;
        case D3DSPR_COLOROUT:
        case D3DSPR_DEPTHOUT:
            return Fail("output register read");
    }
    if (op.opcode == D3DSIO_TEX && V20() && which == 1 && p->type != D3DSPR_SAMPLER)
        return Fail("texld without a sampler");
    // A matrix macro names only the first row and reads the following registers as the others.
    // With 32 constants, m4x4 may start at c28 (28 + 4 = 32) but not at c29. For register types
    // other than constants and temporaries the limit is 0, so they fail. Temporary rows after the
    // first need a write of their own, as the first was checked above.
    if (op.rows && which == 1) {
        const unsigned limit = p->type == D3DSPR_CONST  ? m_files.constants
                               : p->type == D3DSPR_TEMP ? m_files.temps
                                                        : 0;
        if (p->index + op.rows > limit)
            return Fail("matrix rows out of range");
        for (unsigned r = 1; r < op.rows; ++r)
            if (p->type == D3DSPR_TEMP && !(m_tempsWritten & (1u << (p->index + r))))
                return Fail("temporary register read before it is written");
    }
    return true;
}

// A dcl has two parameters: a usage token, then the register. Samplers keep their texture type
// from the usage token; for inputs that token must be empty apart from its parameter bit.
bool PsDecoder::Dcl(PlatPsInstruction* in) {
    DWORD usage, token;
    if (!NextParam(&usage) || !NextParam(&token) || !Register(token, &in->dest))
        return false;
    in->dest.mask = (uint8_t)((token >> D3DSP_WRITEMASK_SHIFT) & 0xF);
    if (token & 0x0F000000 || !in->dest.mask)
        return Fail("malformed dcl");
    const unsigned i = in->dest.index;
    if (in->dest.type == D3DSPR_SAMPLER) {
        const DWORD type = (usage >> D3DSP_TEXTURETYPE_SHIFT) & 0xF;
        if ((usage & 0x07FFFFFF) != 0 || (type != D3DSTT_2D && type != D3DSTT_CUBE && type != D3DSTT_VOLUME) ||
            in->dest.mask != 0xF || (token & 0x00F00000))
            return Fail("malformed dcl");
        if (m_samplersDeclared & (1u << i))
            return Fail("register declared twice");
        m_samplersDeclared |= 1u << i;
        in->textureType = (uint8_t)type;
        return true;
    }
    if ((usage & 0x7FFFFFFF) != 0 || (token & 0x00900000)) // centroid and partial precision are hints
        return Fail("malformed dcl");
    // Stays 0 for a register that is neither a texture coordinate nor a colour, which the next
    // check refuses.
    const uint32_t bit = in->dest.type == D3DSPR_TEXTURE ? 1u << i : in->dest.type == D3DSPR_INPUT ? 0x100u << i : 0;
    if (!bit)
        return Fail("dcl of other than an input or sampler");
    if (m_declared & bit)
        return Fail("register declared twice");
    if (m_arithmeticSeen || m_texCount)
        return Fail("dcl after an instruction");
    m_declared |= bit;
    return true;
}

// Reads a constant register and four floats. The register must be written whole, without modifiers
// or shift.
bool PsDecoder::Def(PlatPsInstruction* in) {
    DWORD token;
    if (!NextParam(&token) || !Register(token, &in->dest))
        return false;
    in->dest.mask = (uint8_t)((token >> D3DSP_WRITEMASK_SHIFT) & 0xF);
    if (in->dest.type != D3DSPR_CONST || (token & 0x0FF00000) || in->dest.mask != 0xF)
        return Fail("def of other than a whole constant register");
    for (float& value : in->values) {
        // The values are raw float bits, and 1.0 (0x3F800000) has the top bit clear, so NextParam
        // would refuse it. The bounds check is therefore made here.
        if (m_pos >= m_end)
            return Fail("truncated instruction");
        memcpy(&value, &m_tokens[m_pos++], 4);
    }
    return true;
}

// tex, texcoord and texkill in their version's forms.
bool PsDecoder::Texture(const PsOp& op, PlatPsInstruction* in) {
    const DWORD opcode = op.opcode;
    // Before ps_2_0, texture instructions come first. A phase token clears m_arithmeticSeen and so
    // opens a second group of them in ps_1_4.
    if (!V20() && m_arithmeticSeen) // ps_1_4: within a phase
        return Fail("texture instruction after arithmetic");
    if (opcode == D3DSIO_TEXKILL) {
        in->sourceCount = 0;
        // texkill reads its register as a source would.
        if (!Dest(op, in))
            return false;
        if (in->dest.type == D3DSPR_TEMP && !(m_tempsWritten & (1u << in->dest.index)))
            return Fail("temporary register read before it is written");
        if (V20() && in->dest.type == D3DSPR_TEXTURE && !(m_declared & (1u << in->dest.index)))
            return Fail("input read without its dcl");
        return true;
    }
    // ps_1_1 .. 1_3 name one register that is at once destination, coordinate set and texture
    // unit: tex t1 samples unit 1 with coordinate set 1. Only texbem and texbeml add a source.
    if (V1X()) {
        in->sourceCount = 0;
        if (!Dest(op, in))
            return false;
        if (in->dest.type != D3DSPR_TEXTURE)
            return Fail("texture instruction writing other than its texture register");
        if (in->dest.mask != 0xF || in->saturate || in->shift)
            return Fail("destination modifier not in this version");
        if (m_texLoaded & (1u << in->dest.index))
            return Fail("texture register loaded twice");
        if (opcode == D3DSIO_TEXBEM || opcode == D3DSIO_TEXBEML) {
            // The du, dv (and luminance) come from a register an earlier stage loaded.
            in->sourceCount = 1;
            const PlatPsParam& src = in->source[0];
            if (!Source(op, in, 0))
                return false;
            // The lower index also rules out the destination itself, which Dest has just marked as
            // written and which Source would therefore accept.
            if (src.type != D3DSPR_TEXTURE || src.index >= in->dest.index)
                return Fail("texbem reading other than an earlier texture register");
            if (src.modifier != D3DSPSM_NONE || src.swizzle != D3DVS_NOSWIZZLE)
                return Fail("source modifier not in this version");
            m_program.bumps = true;
        }
        m_texLoaded |= 1u << in->dest.index;
        // texcoord hands the coordinates on as a colour and samples nothing, so its unit is not
        // marked as read.
        if (opcode != D3DSIO_TEXCOORD)
            m_program.samplers |= (uint16_t)(1u << in->dest.index);
        return true;
    }
    // ps_1_4 texld / texcrd: r(n), t(m) or, after phase, r(m); ps_2_0 texld r, t|r, s.
    in->sourceCount = V20() ? 2 : 1;
    const bool dependent = !V20() && m_phaseSeen;
    PlatPsParam& src = in->source[0];
    if (!Dest(op, in))
        return false;
    if (in->dest.type != D3DSPR_TEMP)
        return Fail("texture instruction writing other than a temporary register");
    if (!V20() && (in->saturate || in->shift))
        return Fail("destination modifier not in this version");
    for (unsigned i = 0; i < in->sourceCount; ++i)
        if (!Source(op, in, i))
            return false;
    if (!V20()) {
        // After the phase token texld may take its coordinates from a temporary, which is a
        // dependent read. texcrd reads a texture register in either phase.
        if (src.type != D3DSPR_TEXTURE && !(dependent && src.type == D3DSPR_TEMP && opcode == D3DSIO_TEX))
            return Fail("texture instruction reading other than a texture register");
        // Division by z needs the .xyz form (0xA4) and an actual lookup, so texcrd cannot use it.
        if (src.modifier == D3DSPSM_DZ && (opcode != D3DSIO_TEX || src.swizzle != 0xA4))
            return Fail("source modifier not in this version");
        in->project = src.modifier == D3DSPSM_DZ || src.modifier == D3DSPSM_DW;
        if (opcode == D3DSIO_TEX) {
            // In ps_1_4 the destination's number picks the unit: texld r2, t0 reads unit 2 with
            // coordinate set 0.
            if (m_unitsLoaded & (1u << in->dest.index))
                return Fail("texture unit read twice in a phase");
            m_unitsLoaded |= 1u << in->dest.index;
            m_program.samplers |= (uint16_t)(1u << in->dest.index);
        }
        return true;
    }
    if (src.type != D3DSPR_TEXTURE && src.type != D3DSPR_TEMP)
        return Fail("texture instruction reading other than a texture or temporary register");
    // Instruction lets through only 0, the projection bit or the bias bit, so at most one of these
    // two is set.
    in->project = m_control == D3DSI_TEXLD_PROJECT;
    in->bias = m_control == D3DSI_TEXLD_BIAS;
    m_program.samplers |= (uint16_t)(1u << in->source[1].index);
    return true;
}

// Adds an accepted instruction to its version's limits. A co-issued instruction shares the slot of
// the one before it: eight colour and alpha pairs fit in the eight arithmetic slots of ps_1_x.
// nop, def, dcl and phase are free.
bool PsDecoder::Counted(const PsOp& op, const PlatPsInstruction& in) {
    if (op.opcode == D3DSIO_NOP || op.opcode == D3DSIO_DEF || op.opcode == D3DSIO_DCL || op.opcode == D3DSIO_PHASE)
        return true;
    const unsigned texLimit = V20() ? 32 : V14() ? 6 : 4, arithLimit = V20() ? 64 : 8;
    if (IsTextureOp(op.opcode))
        ++m_texCount;
    else if (!in.coissue)
        ++m_arithCount;
    if (m_texCount > texLimit || m_arithCount > arithLimit)
        return Fail("too many instructions");
    return true;
}

// Decodes the instruction whose token Run has just consumed, so m_pos stands at its first
// parameter. It is added to m_code only after every check has passed.
bool PsDecoder::Instruction(DWORD token) {
    if (token & D3DSP_PARAM_BIT)
        return Fail("parameter token in place of an instruction");
    const DWORD opcode = token & 0xFFFF;
    const PsOp* op = FindPsOp(opcode);
    if (!op)
        return Fail("unknown opcode");
    const uint8_t version = V20() ? IN_20 : V14() ? IN_14 : IN_1X;
    if (!(op->versions & version) || (version == IN_1X && m_minor < op->since))
        return Fail("instruction not in this version");
    PlatPsInstruction in = {};
    in.opcode = (uint16_t)opcode;
    in.coissue = (token & D3DSI_COISSUE) ? 1 : 0;
    m_control = token & 0x00FF0000;
    const DWORD length = (token >> D3DSI_INSTLENGTH_SHIFT) & 0xF;
    if (token & 0x30000000 || (m_control && !(V20() && opcode == D3DSIO_TEX &&
                                              (m_control == D3DSI_TEXLD_PROJECT || m_control == D3DSI_TEXLD_BIAS))))
        return Fail("instruction control bits set");
    if (in.coissue && (V20() || opcode == D3DSIO_PHASE || opcode == D3DSIO_DEF || IsTextureOp(opcode)))
        return Fail("co-issue not in this version");
    // Where the parameters stop: ps_2_0 says, ps_1_x leaves it to the opcode.
    if (V20()) {
        // The sum is made in 64 bits so that it cannot wrap for a very large count.
        if ((uint64_t)m_pos + length > m_count)
            return Fail("instruction runs past the end");
        m_end = m_pos + length;
    } else {
        if (length)
            return Fail("instruction control bits set");
        m_end = m_count;
    }
    bool ok = true;
    if (opcode == D3DSIO_DCL) {
        ok = Dcl(&in);
    } else if (opcode == D3DSIO_DEF) {
        ok = Def(&in);
    } else if (opcode == D3DSIO_PHASE) {
        if (m_phaseSeen)
            ok = Fail("phase twice");
        else if (m_colourBeforePhase)
            ok = Fail("colour register read before phase");
        // The second phase starts with fresh counts and units. m_tempsWritten is kept, because the
        // second phase may read what the first one computed.
        m_phaseSeen = true;
        m_arithmeticSeen = false;
        m_texCount = m_arithCount = 0;
        m_unitsLoaded = 0;
    } else if (opcode == D3DSIO_NOP) {
    } else if (IsTextureOp(opcode)) {
        ok = Texture(*op, &in);
    } else {
        in.sourceCount = op->sources;
        ok = Dest(*op, &in);
        for (unsigned i = 0; ok && i < op->sources; ++i)
            ok = Source(*op, &in, i);
        m_arithmeticSeen = true;
        // 0xFF is the .w swizzle, so before ps_1_4 the condition can only be r0's alpha.
        if (ok && opcode == D3DSIO_CND && V1X() &&
            (in.source[0].type != D3DSPR_TEMP || in.source[0].index != 0 || in.source[0].swizzle != 0xFF))
            ok = Fail("cnd condition other than r0.a");
        if (ok && opcode == D3DSIO_SINCOS && (in.dest.mask & ~3u))
            ok = Fail("sincos writing other than x and y");
        // `in` is not yet in m_code, so the last entry is its partner. The partner may not be
        // co-issued itself, which limits a group to two, and the two masks must be colour and
        // alpha in either order. Comments are not stored and so do not split a pair, but a def or
        // nop does.
        if (ok && in.coissue) {
            const PlatPsInstruction* before = m_code.empty() ? nullptr : &m_code.back();
            const bool pair = before && !before->coissue && !IsTextureOp(before->opcode) &&
                              before->opcode != D3DSIO_DEF && before->opcode != D3DSIO_PHASE &&
                              before->opcode != D3DSIO_NOP &&
                              ((before->dest.mask == 0x7 && in.dest.mask == 0x8) ||
                               (before->dest.mask == 0x8 && in.dest.mask == 0x7));
            if (!pair)
                ok = Fail("co-issue without a colour and alpha pair");
        }
    }
    // NextParam catches a length that is too short; this catches one that is too long. A nop with
    // length 1 would leave a token that nobody read.
    if (ok && V20() && m_pos != m_end)
        ok = Fail("instruction length does not match its parameters");
    if (ok)
        ok = Counted(*op, in);
    if (ok)
        m_code.push_back(in);
    return ok;
}

// Checks the version, walks the stream to its end token and builds the program. On success *rule
// is null and the caller owns the result, to be released with PlatPsFree.
PlatPsProgram* PsDecoder::Run(const char** rule, UINT* at) {
    bool ended = false;
    if (!m_count) {
        Fail("truncated instruction");
    } else {
        const DWORD version = m_tokens[m_pos++];
        // 0xFFFF0104 gives major 1 and minor 4. The low 16 bits also order the versions, so on a
        // ps_1_1 device (0x0101) this stream is refused as 0x0104 is larger.
        m_major = (version >> 8) & 0xFF, m_minor = version & 0xFF;
        const bool known = (version & 0xFFFF0000) == 0xFFFF0000 &&
                           ((m_major == 1 && m_minor >= 1 && m_minor <= 4) || (m_major == 2 && m_minor == 0));
        if (!known)
            Fail("unsupported version");
        else if ((m_limits.version & 0xFFFF0000) != 0xFFFF0000 || (version & 0xFFFF) > (m_limits.version & 0xFFFF))
            Fail("version above the device's");
        m_program.version = version;
        m_files = V20() ? Files{PLAT_PS_TEMPS, 8, 32} : V14() ? Files{6, 6, 8} : Files{2, 4, 8};
    }
    while (!m_rule && !ended) {
        if (m_pos >= m_count) {
            Fail("no end token");
            break;
        }
        const UINT start = m_pos;
        const DWORD token = m_tokens[m_pos++];
        if (token == D3DSIO_END) {
            ended = true;
            // The end token has to be the last of the count given, so a wrong count is refused
            // even if the shader before it is sound.
            if (m_pos != m_count)
                Fail("tokens after the end token");
        } else if ((token & 0xFFFF) == D3DSIO_COMMENT && !(token & D3DSP_PARAM_BIT)) {
            // The size is 15 bits and counts the words after the comment token. They are skipped
            // unread, since they can hold any bits, an end token's included.
            const UINT words = (token >> D3DSI_COMMENTSIZE_SHIFT) & 0x7FFF;
            if ((uint64_t)m_pos + words > m_count)
                Fail("comment runs past the end");
            else
                m_pos += words;
        } else if (!Instruction(token) && m_pos <= start + 1) {
            m_pos = start + 1;
        }
    }
    if (m_rule) {
        *rule = m_rule;
        // m_pos is already past the last token read. If the first source of an add at token 5
        // breaks a rule, tokens 5, 6 and 7 have been read, m_pos is 8 and 7 is reported. An empty
        // stream reports 0.
        if (at)
            *at = m_pos ? m_pos - 1 : 0;
        return nullptr;
    }
    *rule = nullptr;
    PlatPsProgram* program = new PlatPsProgram(m_program);
    program->count = (UINT)m_code.size();
    // A stream of only a version and an end token is valid. It gets a one-element array with count
    // 0, so `instructions` is still a real allocation.
    program->instructions = new PlatPsInstruction[program->count ? program->count : 1];
    if (program->count)
        memcpy(program->instructions, m_code.data(), program->count * sizeof(PlatPsInstruction));
    program->maxValue = m_limits.maxValue;
    return program;
}

// ---- text ---------------------------------------------------------------------------------------

const char kXyzw[] = "xyzw";

// The prefix table is indexed by register type; "?" fills the types that have no pixel register
// here. oDepth is a single register and is written without a number.
void AppendRegister(std::string& s, const PlatPsParam& p) {
    static const char* const prefix[] = {"r", "v", "c", "t", "?", "?", "?", "i", "oC", "oDepth", "s"};
    const char* name = p.type < sizeof(prefix) / sizeof(prefix[0]) ? prefix[p.type] : "?";
    s += name;
    if (p.type != D3DSPR_DEPTHOUT)
        s += std::to_string(p.index);
}

// A full mask is left out, as in assembly text. 0x7 gives ".xyz" and 0x8 gives ".w".
void AppendMask(std::string& s, uint8_t mask) {
    if (mask == 0xF)
        return;
    s += '.';
    for (unsigned i = 0; i < 4; ++i)
        if (mask & (1u << i))
            s += kXyzw[i];
}

// Modifiers are split around the register name: a sign or "1-" before it, a suffix after it, so
// D3DSPSM_SIGNNEG on r0 reads "-r0_bx2". The suffix table is indexed by the modifier's value and
// must keep that order.
void AppendSource(std::string& s, const PlatPsParam& p) {
    const uint8_t m = p.modifier;
    if (m == D3DSPSM_NEG || m == D3DSPSM_BIASNEG || m == D3DSPSM_SIGNNEG || m == D3DSPSM_X2NEG)
        s += '-';
    if (m == D3DSPSM_COMP)
        s += "1-";
    AppendRegister(s, p);
    static const char* const suffix[] = {"", "", "_bias", "_bias", "_bx2", "_bx2", "", "_x2", "_x2", "_dz", "_dw"};
    if (m < sizeof(suffix) / sizeof(suffix[0]))
        s += suffix[m];
    if (p.swizzle == D3DVS_NOSWIZZLE)
        return;
    s += '.';
    if (Replicate(p.swizzle)) {
        s += kXyzw[p.swizzle & 3];
        return;
    }
    // The x select is in the lowest two bits: 0xA4 yields 0, 1, 2, 2 and is written ".xyzz".
    for (unsigned i = 0; i < 4; ++i)
        s += kXyzw[(p.swizzle >> (2 * i)) & 3];
}

std::string InstructionText(const PlatPsInstruction& in, DWORD version) {
    const PsOp* op = FindPsOp(in.opcode);
    if (!op)
        return "?";
    const bool v1x = (version & 0xFFFF) < 0x0104, v20 = (version & 0xFFFF) >= 0x0200;
    std::string s = in.coissue ? "+" : "";
    if (in.opcode == D3DSIO_DCL) {
        if (in.dest.type == D3DSPR_SAMPLER)
            s += in.textureType == D3DSTT_CUBE ? "dcl_cube " : in.textureType == D3DSTT_VOLUME ? "dcl_volume " : "dcl_2d ";
        else
            s += "dcl ";
        AppendRegister(s, in.dest);
        if (in.dest.type != D3DSPR_SAMPLER)
            AppendMask(s, in.dest.mask);
        return s;
    }
    const char* name = op->name;
    // Only ps_2_0 has a separate name for projection. In ps_1_4 the _dz or _dw suffix that
    // AppendSource writes already shows it, so the name stays texld.
    if (in.opcode == D3DSIO_TEX && !v1x)
        name = in.project ? (v20 ? "texldp" : "texld") : in.bias ? "texldb" : "texld";
    else if (in.opcode == D3DSIO_TEXCOORD && !v1x)
        name = "texcrd";
    s += name;
    if (in.opcode == D3DSIO_NOP || in.opcode == D3DSIO_PHASE)
        return s;
    if (in.saturate)
        s += "_sat";
    static const char* const shifts[] = {"_d8", "_d4", "_d2", "", "_x2", "_x4", "_x8"};
    // Index 3 is the unscaled case: a shift of -1 picks "_d2" at 2, a shift of 1 picks "_x2" at 4.
    if (in.shift >= -3 && in.shift <= 3)
        s += shifts[in.shift + 3];
    s += ' ';
    AppendRegister(s, in.dest);
    AppendMask(s, in.dest.mask);
    if (in.opcode == D3DSIO_DEF) {
        for (float value : in.values) {
            s += ", ";
            PlatD3dAppendShaderFloat(s, value);
        }
        return s;
    }
    // Uses the decoded count, not the table's: tex lists two sources there, but has none in ps_1_1
    // and one in ps_1_4.
    for (unsigned i = 0; i < in.sourceCount; ++i) {
        s += ", ";
        AppendSource(s, in.source[i]);
    }
    return s;
}

} // namespace

PlatPsLimits PlatPsLimitsFromCaps(const D3DCAPS9& caps) {
    // The range is at least 1, so caps that report 0 still give ps_1_x registers the span [-1, 1].
    return {caps.PixelShaderVersion, caps.PixelShader1xMaxValue >= 1.0f ? caps.PixelShader1xMaxValue : 1.0f};
}

PlatPsProgram* PlatPsDecode(const DWORD* tokens, UINT count, const PlatPsLimits& limits, const char** rule, UINT* at) {
    PsDecoder decoder(tokens, count, limits);
    return decoder.Run(rule, at);
}

// Releases what PlatPsDecode returned, the instruction array before the program that points to it.
// Null is accepted, so the result of a refused stream can be passed in.
void PlatPsFree(PlatPsProgram* program) {
    if (!program)
        return;
    delete[] program->instructions;
    delete program;
}

// The program must not be null. The text is built in full first, so the length returned does not
// depend on the capacity.
UINT PlatPsDisassemble(const PlatPsProgram* program, char* text, UINT capacity) {
    std::string s =
        "ps_" + std::to_string((program->version >> 8) & 0xFF) + "_" + std::to_string(program->version & 0xFF) + "\n";
    for (UINT i = 0; i < program->count; ++i)
        s += InstructionText(program->instructions[i], program->version) + "\n";
    return PlatD3dCopyText(s, text, capacity);
}

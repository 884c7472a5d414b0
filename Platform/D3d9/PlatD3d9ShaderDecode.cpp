// PlatD3d9ShaderDecode: the vs_1_x decoder, its validation and the disassembler.
//
// A stream is walked once, instruction by instruction (vs_1_x instructions carry no
// length: the opcode says how many parameter tokens follow), and every rule of
// vs_1_1 is checked on the way, so that running a decoded program needs no checks
// of its own beyond the relative constant reads. The first broken rule ends the
// walk; its text goes to the caller and so into the call log.
#include "Platform/D3d9/PlatD3d9Local.h"
#include "Platform/D3d9/PlatD3d9Shader.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// How an opcode reads: its spelling, its source count, whether it reads one
// component of its source, and the rows and row width of a matrix macro.
struct OpInfo {
    DWORD opcode;
    const char* name;
    uint8_t sources;
    // Affects only the text: InstructionText prints a replicated swizzle of such a source as one
    // letter. The decoder does not restrict the swizzle by it.
    bool scalar;
    // Zero for everything but the matrix macros. Source uses it to range-check the whole block of
    // constant rows that the second operand names.
    uint8_t rows;
};
// The source count decides how many parameter tokens the walk consumes, so a wrong entry would
// make the decoder take parameters for instructions from there on. dcl and def list 0 because Dcl
// and Def read their own tokens.
const OpInfo s_ops[] = {
    {D3DSIO_NOP, "nop", 0, false, 0},   {D3DSIO_MOV, "mov", 1, false, 0},   {D3DSIO_ADD, "add", 2, false, 0},
    {D3DSIO_SUB, "sub", 2, false, 0},   {D3DSIO_MAD, "mad", 3, false, 0},   {D3DSIO_MUL, "mul", 2, false, 0},
    {D3DSIO_RCP, "rcp", 1, true, 0},    {D3DSIO_RSQ, "rsq", 1, true, 0},    {D3DSIO_DP3, "dp3", 2, false, 0},
    {D3DSIO_DP4, "dp4", 2, false, 0},   {D3DSIO_MIN, "min", 2, false, 0},   {D3DSIO_MAX, "max", 2, false, 0},
    {D3DSIO_SLT, "slt", 2, false, 0},   {D3DSIO_SGE, "sge", 2, false, 0},   {D3DSIO_EXP, "exp", 1, true, 0},
    {D3DSIO_LOG, "log", 1, true, 0},    {D3DSIO_LIT, "lit", 1, false, 0},   {D3DSIO_DST, "dst", 2, false, 0},
    {D3DSIO_FRC, "frc", 1, false, 0},   {D3DSIO_M4x4, "m4x4", 2, false, 4}, {D3DSIO_M4x3, "m4x3", 2, false, 3},
    {D3DSIO_M3x4, "m3x4", 2, false, 4}, {D3DSIO_M3x3, "m3x3", 2, false, 3}, {D3DSIO_M3x2, "m3x2", 2, false, 2},
    {D3DSIO_DCL, "dcl", 0, false, 0},   {D3DSIO_EXPP, "expp", 1, true, 0},  {D3DSIO_LOGP, "logp", 1, true, 0},
    {D3DSIO_DEF, "def", 0, false, 0},
};

// Null marks an opcode outside the table, such as 18. Callers turn that into a refusal, a null
// name, -1 or "?".
const OpInfo* FindOp(DWORD opcode) {
    for (const OpInfo& op : s_ops)
        if (op.opcode == opcode)
            return &op;
    return nullptr;
}

// Indexed by the usage number of a dcl token, so the order is part of the token format. Dcl
// refuses any number at or past the end, which keeps later lookups inside the array.
const char* const s_usageNames[] = {"position", "blendweight", "blendindices", "normal", "psize", "texcoord", "tangent",
                                    "binormal", "tessfactor",  "positiont",    "color",  "fog",   "depth",    "sample"};
constexpr unsigned kUsages = sizeof(s_usageNames) / sizeof(s_usageNames[0]);

// Zero means not tightened. PlatVsLimitsFromCaps reads these when it builds a PlatVsLimits, so
// limits already built and programs already decoded keep their old values.
UINT s_tightTemps, s_tightConsts;

// The rules, as the call log names them.
const char* const kTruncated = "truncated instruction";
const char* const kNoEnd = "no end token";

// The walk: the state the rules need while tokens are read.
class Decoder {
public:
    // The tokens are borrowed and must outlive the walk; the limits are copied. A decoder serves
    // one stream, since nothing resets its position, rule or collected code.
    Decoder(const DWORD* tokens, UINT count, const PlatVsLimits& limits)
        : m_tokens(tokens), m_count(count), m_limits(limits) {}
    PlatVsProgram* Run(const char** rule, UINT* at);

private:
    // Keeps the first rule only, so a later failure on the way out cannot replace the real cause.
    // It returns false so that checks can be written as "return Fail(...)" or "condition ||
    // Fail(...)". The pointer is handed to the caller as it is, so rules must be string literals
    // or other static text.
    bool Fail(const char* rule) {
        if (!m_rule)
            m_rule = rule;
        return false;
    }
    // Checks the count before each read and leaves m_pos one past the token taken. Parameters and
    // def values all come through here, which is what keeps a cut-off instruction from reading
    // beyond the stream.
    bool Next(DWORD* token) {
        if (m_pos >= m_count)
            return Fail(kTruncated);
        *token = m_tokens[m_pos++];
        return true;
    }
    bool NextParam(DWORD* token) {
        if (!Next(token))
            return false;
        if (!(*token & D3DSP_PARAM_BIT)) // the end token, or the next instruction, came too early
            return Fail(kTruncated);
        return true;
    }
    bool Register(DWORD token, PlatVsParam* p);
    bool Dest(const OpInfo& op, PlatVsParam* p);
    bool Source(const OpInfo& op, unsigned which, PlatVsParam* p);
    bool Dcl(PlatVsInstruction* in);
    bool Def(PlatVsInstruction* in);
    bool Instruction(DWORD token);

    const DWORD* m_tokens;
    UINT m_count;
    PlatVsLimits m_limits;
    UINT m_pos = 0;
    // Null while no rule is broken; Run's loop stops as soon as it is set.
    const char* m_rule = nullptr;
    std::vector<PlatVsInstruction> m_code;
    // Gathers the version and the declared inputs during the walk. Its instruction pointer stays
    // null here; Run fills it in on the heap copy.
    PlatVsProgram m_program = {};
    // Set by a write to oPos with any non-empty mask, so writing oPos.x alone satisfies the rule
    // checked at the end of Run.
    bool m_wrotePosition = false;
};

// Decodes the part shared by destinations, sources, dcl and def: type and index. For example
// 0xA0000005 gives type (0xA0000005 >> 28) & 7 = 2, a constant, and index 5. Mask, swizzle,
// modifiers and the constant range are left to the callers, whose rules differ.
bool Decoder::Register(DWORD token, PlatVsParam* p) {
    if (token & D3DSP_REGTYPE_HIGH)
        return Fail("unknown register type");
    // Bits 14 and 15. Bit 13, the relative flag, is let through because only some callers refuse
    // it.
    if (token & 0xC000)
        return Fail("reserved parameter bits set");
    p->type = (uint8_t)((token >> D3DSP_REGTYPE_SHIFT) & 7);
    p->index = (uint16_t)(token & D3DSP_REGNUM_MASK);
    switch (p->type) {
        case D3DSPR_TEMP:
            return p->index < m_limits.temporaries || Fail("temporary register out of range");
        case D3DSPR_INPUT:
            return p->index < PLAT_VS_INPUTS || Fail("input register out of range");
        case D3DSPR_CONST:
            return true; // its range depends on how it is read
        case D3DSPR_ADDR:
            return p->index == 0 || Fail("address register out of range");
        case D3DSPR_RASTOUT:
            return p->index <= D3DSRO_POINT_SIZE || Fail("output register out of range");
        case D3DSPR_ATTROUT:
            return p->index <= 1 || Fail("output register out of range");
        case D3DSPR_TEXCRDOUT:
            return p->index < PLAT_VS_TEXCOORDS || Fail("output register out of range");
    }
    // Reached by type 7, the one value of the three type bits without a case.
    return Fail("unknown register type");
}

bool Decoder::Dest(const OpInfo& op, PlatVsParam* p) {
    DWORD token;
    if (!NextParam(&token) || !Register(token, p))
        return false;
    if (token & D3DVS_ADDRMODE_RELATIVE)
        return Fail("relative addressing on a destination");
    // Bits 20 to 27, everything between the write mask and the register type.
    if (token & 0x0FF00000)
        return Fail("destination modifier");
    p->mask = (uint8_t)((token >> D3DSP_WRITEMASK_SHIFT) & 0xF);
    if (!p->mask)
        return Fail("empty write mask");
    // Temporaries, oD and oT registers have no case because Register's range check is all they
    // need.
    switch (p->type) {
        case D3DSPR_INPUT:
            return Fail("input register written");
        case D3DSPR_CONST:
            return Fail("constant register written");
        case D3DSPR_ADDR:
            // Mask 1 is .x alone, the only component that relative reads use.
            if (op.opcode != D3DSIO_MOV || p->mask != 1)
                return Fail("address register written other than by mov .x");
            break;
        case D3DSPR_RASTOUT:
            m_wrotePosition |= p->index == D3DSRO_POSITION;
            break;
    }
    return true;
}

// Decodes operand number "which", counted from 0. Register has already bounded the index, so the
// shift by p->index below stays within the 16 input bits.
bool Decoder::Source(const OpInfo& op, unsigned which, PlatVsParam* p) {
    DWORD token;
    if (!NextParam(&token) || !Register(token, p))
        return false;
    const DWORD modifier = (token >> D3DSP_SRCMOD_SHIFT) & 0xF;
    if (modifier > D3DSPSM_NEG)
        return Fail("source modifier other than negation");
    p->negate = (uint8_t)modifier;
    // The cast keeps bits 16 to 23, four selects of two bits. The identity 0xE4 is 11 10 01 00 in
    // binary, which from the low end reads x, y, z, w.
    p->swizzle = (uint8_t)(token >> D3DVS_SWIZZLE_SHIFT);
    p->relative = (token & D3DVS_ADDRMODE_RELATIVE) ? 1 : 0;
    if (p->relative && p->type != D3DSPR_CONST)
        return Fail("relative addressing on a non-constant register");
    switch (p->type) {
        case D3DSPR_INPUT:
            // Declarations count only once the walk has passed them, so a dcl must stand before
            // the first read of its register.
            if (!(m_program.inputsDeclared & (1u << p->index)))
                return Fail("input read before its dcl");
            break;
        case D3DSPR_CONST: {
            // A matrix macro reads rows index .. index + rows - 1; a relative read is
            // checked when it runs, only its offset here.
            const UINT rows = which == 1 && op.rows && !p->relative ? op.rows : 1;
            // With a limit of 96, m4x4 on c92 needs rows 92 to 95 and passes, while c93 gives 93 +
            // 4 = 97 and is refused. For a relative read only the offset itself has to lie below
            // the limit.
            if ((uint64_t)p->index + rows > m_limits.constants)
                return Fail("constant register out of range");
            break;
        }
        case D3DSPR_ADDR:
            return Fail("address register read other than as c[a0.x + n]");
        case D3DSPR_RASTOUT:
        case D3DSPR_ATTROUT:
        case D3DSPR_TEXCRDOUT:
            return Fail("output register read");
    }
    return true;
}

// Reads two parameter tokens, the usage and then the input register, and records the pair in the
// program for matching against a vertex layout.
bool Decoder::Dcl(PlatVsInstruction* in) {
    DWORD usage;
    if (!NextParam(&usage))
        return false;
    // The mask leaves free only bits 0 to 4 (usage), 16 to 19 (usage index) and the parameter bit.
    if (usage & 0x7FF0FFE0)
        return Fail("malformed dcl");
    in->usage = (uint8_t)(usage & 0x1F);
    in->usageIndex = (uint8_t)((usage >> D3DSP_DCL_USAGEINDEX_SHIFT) & 0xF);
    if (in->usage >= kUsages)
        return Fail("unknown dcl usage");
    DWORD token;
    if (!NextParam(&token) || !Register(token, &in->dest))
        return false;
    if (in->dest.type != D3DSPR_INPUT || (token & 0x0FF0E000))
        return Fail("dcl of other than an input register");
    in->dest.mask = (uint8_t)((token >> D3DSP_WRITEMASK_SHIFT) & 0xF);
    if (in->dest.mask != 0xF)
        return Fail("dcl with a partial mask");
    PlatVsProgram& p = m_program;
    // Refuses both a register declared again and a second register with the same usage and index.
    // The declared bit must be tested first: the tables start zeroed, so an undeclared slot would
    // otherwise look like position 0 and clash with the first dcl_position.
    for (unsigned n = 0; n < PLAT_VS_INPUTS; ++n)
        if ((p.inputsDeclared & (1u << n)) &&
            (n == in->dest.index || (p.inputUsage[n] == in->usage && p.inputUsageIndex[n] == in->usageIndex)))
            return Fail("input declared twice");
    p.inputsDeclared |= (uint16_t)(1u << in->dest.index);
    p.inputUsage[in->dest.index] = in->usage;
    p.inputUsageIndex[in->dest.index] = in->usageIndex;
    return true;
}

// Takes a register token and then four raw float tokens. Unlike Source it must check the
// constant's range itself, since Register leaves constants unchecked.
bool Decoder::Def(PlatVsInstruction* in) {
    DWORD token;
    if (!NextParam(&token) || !Register(token, &in->dest))
        return false;
    in->dest.mask = (uint8_t)((token >> D3DSP_WRITEMASK_SHIFT) & 0xF);
    if (in->dest.type != D3DSPR_CONST || (token & 0x0FF0E000) || in->dest.mask != 0xF)
        return Fail("def of other than a whole constant register");
    if (in->dest.index >= m_limits.constants)
        return Fail("constant register out of range");
    for (float& value : in->values) {
        DWORD bits;
        // Next rather than NextParam, because these are plain float bits: 1.0 is 0x3F800000, whose
        // top bit is clear, and NextParam would refuse it.
        if (!Next(&bits))
            return false;
        memcpy(&value, &bits, 4);
    }
    return true;
}

// Decodes one instruction and its parameters, and appends it only when all of them pass. End and
// comment tokens must be sorted out by Run beforehand, as neither is in the opcode table.
bool Decoder::Instruction(DWORD token) {
    if (token & 0xFFFF0000)
        return Fail(token & D3DSP_PARAM_BIT ? "parameter token in place of an instruction"
                                            : "instruction control bits set");
    // The upper half is known to be zero here, so the whole token is the opcode.
    const OpInfo* op = FindOp(token);
    if (!op)
        return Fail("unknown opcode");
    PlatVsInstruction in = {};
    in.opcode = (uint16_t)token;
    in.sourceCount = op->sources;
    bool ok;
    if (op->opcode == D3DSIO_DCL)
        ok = Dcl(&in);
    else if (op->opcode == D3DSIO_DEF)
        ok = Def(&in);
    else if (op->opcode == D3DSIO_NOP)
        ok = true;
    else {
        // Parameters follow in stream order, destination first. The loop tests ok so that nothing
        // more is consumed after a failure.
        ok = Dest(*op, &in.dest);
        for (unsigned i = 0; ok && i < op->sources; ++i)
            ok = Source(*op, i, &in.source[i]);
    }
    if (ok)
        m_code.push_back(in);
    return ok;
}

// Walks the stream from version to end token. On success the caller owns the returned program and
// releases it with PlatVsFree; on failure nothing has been allocated for it.
PlatVsProgram* Decoder::Run(const char** rule, UINT* at) {
    bool ended = false;
    if (!m_count)
        Fail(kTruncated);
    else {
        const DWORD version = m_tokens[m_pos++];
        // Accepts only vertex-shader versions 1.0 and 1.1, and none above the limits' own version.
        // Limits whose version is not a vertex-shader version refuse every stream.
        if ((version & 0xFFFF0000) != D3DVS_VERSION(0, 0) || (version & 0xFF00) != 0x100 || (version & 0xFF) > 1 ||
            (version & 0xFFFF) > (m_limits.version & 0xFFFF) || (m_limits.version & 0xFFFF0000) != D3DVS_VERSION(0, 0))
            Fail("unsupported version");
        m_program.version = version;
    }
    while (!m_rule && !ended) {
        if (m_pos >= m_count) {
            Fail(kNoEnd);
            break;
        }
        const UINT start = m_pos;
        const DWORD token = m_tokens[m_pos++];
        if (token == D3DSIO_END) {
            ended = true;
            // The end token must be the last one counted, so a caller cannot pass a buffer's
            // capacity in place of the stream's length.
            if (m_pos != m_count)
                Fail("tokens after the end token");
        } else if ((token & 0xFFFF) == D3DSIO_COMMENT && !(token & D3DSP_PARAM_BIT)) {
            // The length excludes the comment token itself: 0x0003FFFE skips three words. They are
            // not examined, so they may hold any bits.
            const UINT words = (token >> D3DSI_COMMENTSIZE_SHIFT) & 0x7FFF;
            if ((uint64_t)m_pos + words > m_count)
                Fail("comment runs past the end");
            else
                m_pos += words;
        } else if (!Instruction(token) && m_pos <= start + 1) {
            m_pos = start; // point at the instruction itself
        }
    }
    // Checked only for a stream that is otherwise valid, since a walk cut short may not have
    // reached the write.
    if (!m_rule && !m_wrotePosition)
        Fail("oPos never written");
    if (m_rule) {
        *rule = m_rule;
        if (at)
            *at = m_pos ? m_pos - 1 : 0;
        return nullptr;
    }
    *rule = nullptr;
    PlatVsProgram* program = new PlatVsProgram(m_program);
    program->count = (UINT)m_code.size();
    program->instructions = new PlatVsInstruction[program->count ? program->count : 1];
    if (program->count)
        memcpy(program->instructions, m_code.data(), program->count * sizeof(PlatVsInstruction));
    // Records the limit used for the checks, so the program keeps its constant range even if the
    // limits are tightened later.
    program->constantLimit = m_limits.constants;
    return program;
}

// ---- text ---------------------------------------------------------------------------------------

const char kComponents[] = "xyzw";

void AppendRegister(std::string& s, const PlatVsParam& p) {
    char text[32];
    switch (p.type) {
        case D3DSPR_TEMP:
            snprintf(text, sizeof(text), "r%u", p.index);
            break;
        case D3DSPR_INPUT:
            snprintf(text, sizeof(text), "v%u", p.index);
            break;
        case D3DSPR_CONST:
            if (p.relative)
                snprintf(text, sizeof(text), "c[a0.x + %u]", p.index);
            else
                snprintf(text, sizeof(text), "c%u", p.index);
            break;
        case D3DSPR_ADDR:
            snprintf(text, sizeof(text), "a%u", p.index);
            break;
        case D3DSPR_RASTOUT: {
            static const char* const names[] = {"oPos", "oFog", "oPts"};
            // The fallback spellings here and in the default case serve instructions that did not
            // come from the decoder, which lets no such index or type through.
            snprintf(text, sizeof(text), "%s", p.index < 3 ? names[p.index] : "o?");
            break;
        }
        case D3DSPR_ATTROUT:
            snprintf(text, sizeof(text), "oD%u", p.index);
            break;
        case D3DSPR_TEXCRDOUT:
            snprintf(text, sizeof(text), "oT%u", p.index);
            break;
        default:
            snprintf(text, sizeof(text), "?%u", p.index);
    }
    s += text;
}

// True when all four selects are equal: xxxx, yyyy, zzzz or wwww.
bool Replicate(uint8_t swizzle) {
    return swizzle == 0x00 || swizzle == 0x55 || swizzle == 0xAA || swizzle == 0xFF;
}

// With swizzle 0xAA and negation, r0 becomes "-r0.zzzz", or "-r0.z" when one component is read.
// The identity adds no suffix in either case.
void AppendSource(std::string& s, const PlatVsParam& p, bool oneComponent) {
    if (p.negate)
        s += '-';
    AppendRegister(s, p);
    if (p.swizzle == D3DVS_NOSWIZZLE)
        return;
    s += '.';
    // A one-component read whose selects differ still prints all four letters, so the text does
    // not hide what the token held.
    if (oneComponent && Replicate(p.swizzle)) {
        s += kComponents[p.swizzle & 3];
        return;
    }
    // Select i sits at bits 2i and 2i + 1, so 0x1B prints "wzyx".
    for (unsigned i = 0; i < 4; ++i)
        s += kComponents[(p.swizzle >> (2 * i)) & 3];
}

// Mask 7 prints ".xyz"; a full mask prints nothing.
void AppendDest(std::string& s, const PlatVsParam& p) {
    AppendRegister(s, p);
    if (p.mask == 0xF)
        return;
    s += '.';
    for (unsigned i = 0; i < 4; ++i)
        if (p.mask & (1u << i))
            s += kComponents[i];
}

std::string InstructionText(const PlatVsInstruction& in) {
    const OpInfo* op = FindOp(in.opcode);
    std::string s;
    if (!op)
        return "?";
    // Usage 5 with index 1 on v3 gives "dcl_texcoord1 v3"; index 0 is left out. An unknown usage
    // prints "?" instead of reading past the names.
    if (in.opcode == D3DSIO_DCL) {
        s = "dcl_";
        s += in.usage < kUsages ? s_usageNames[in.usage] : "?";
        if (in.usageIndex)
            s += std::to_string(in.usageIndex);
        s += ' ';
        AppendDest(s, in.dest);
        return s;
    }
    s = op->name;
    if (in.opcode == D3DSIO_NOP)
        return s;
    s += ' ';
    AppendDest(s, in.dest);
    if (in.opcode == D3DSIO_DEF) {
        for (float value : in.values) {
            s += ", ";
            PlatD3dAppendShaderFloat(s, value);
        }
        return s;
    }
    // The mov that loads a0.x uses a single component although mov itself is not a scalar opcode,
    // hence the test on the destination.
    const bool oneComponent = op->scalar || (in.opcode == D3DSIO_MOV && in.dest.type == D3DSPR_ADDR);
    for (unsigned i = 0; i < in.sourceCount; ++i) {
        s += ", ";
        AppendSource(s, in.source[i], oneComponent);
    }
    return s;
}

} // namespace

const char* PlatVsOpcodeName(DWORD opcode) {
    const OpInfo* op = FindOp(opcode);
    return op ? op->name : nullptr;
}

// 0 is a real answer, given for nop, dcl and def; only -1 means an unknown opcode.
int PlatVsOpcodeSources(DWORD opcode) {
    const OpInfo* op = FindOp(opcode);
    return op ? op->sources : -1;
}

// The switch values can only lower a limit: with 12 temporaries, a setting of 8 gives 8, while 0
// or 20 leaves 12.
PlatVsLimits PlatVsLimitsFromCaps(const D3DCAPS9& caps) {
    PlatVsLimits limits = {caps.VertexShaderVersion, PLAT_VS_TEMPS, caps.MaxVertexShaderConst};
    if (s_tightTemps && s_tightTemps < limits.temporaries)
        limits.temporaries = s_tightTemps;
    if (s_tightConsts && s_tightConsts < limits.constants)
        limits.constants = s_tightConsts;
    if (limits.constants > D3D_VS_CONSTANTS) // the device holds no more
        limits.constants = D3D_VS_CONSTANTS;
    return limits;
}

// Replaces both values on every call, so passing 0, 0 restores the caps' limits.
void PlatD3d9SetVertexShaderLimits(UINT temporaries, UINT constants) {
    s_tightTemps = temporaries;
    s_tightConsts = constants;
}

PlatVsProgram* PlatVsDecode(const DWORD* tokens, UINT count, const PlatVsLimits& limits, const char** rule, UINT* at) {
    Decoder decoder(tokens, count, limits);
    return decoder.Run(rule, at);
}

// Null is accepted. The array goes first because its pointer lives in the program.
void PlatVsFree(PlatVsProgram* program) {
    if (!program)
        return;
    delete[] program->instructions;
    delete program;
}

UINT PlatVsInstructionText(const PlatVsInstruction& instruction, char* text, UINT capacity) {
    return PlatD3dCopyText(InstructionText(instruction), text, capacity);
}

// Version 0xFFFE0101 prints as "vs_1_1". Every line, the last included, ends in a newline, and the
// program must not be null.
UINT PlatVsDisassemble(const PlatVsProgram* program, char* text, UINT capacity) {
    std::string s =
        "vs_" + std::to_string((program->version >> 8) & 0xFF) + "_" + std::to_string(program->version & 0xFF) + "\n";
    for (UINT i = 0; i < program->count; ++i)
        s += InstructionText(program->instructions[i]) + "\n";
    return PlatD3dCopyText(s, text, capacity);
}

const char* PlatVsUsageName(DWORD usage) {
    return usage < kUsages ? s_usageNames[usage] : nullptr;
}

// Writes the fewest significant digits that read back as the same float: 1.5 fails with one digit
// and stops at "1.5" with two. Nine digits suffice for any finite float, so the loop ends with an
// exact text.
void PlatD3dAppendShaderFloat(std::string& s, float value) {
    char text[32];
    // NaN never compares equal to itself, so the round-trip test cannot serve here; the bits are
    // printed instead, infinity as 0x7f800000.
    if (!std::isfinite(value)) {
        DWORD bits;
        memcpy(&bits, &value, 4);
        snprintf(text, sizeof(text), "0x%08x", bits);
    } else {
        for (int digits = 1; digits <= 9; ++digits) {
            snprintf(text, sizeof(text), "%.*g", digits, (double)value);
            // The sign is compared separately because -0 equals 0.
            if (strtof(text, nullptr) == value && std::signbit(strtof(text, nullptr)) == std::signbit(value))
                break;
        }
    }
    s += text;
}

UINT PlatD3dCopyText(const std::string& s, char* text, UINT capacity) {
    // With capacity 0 nothing is written, and capacity - 1 below cannot wrap. Ten characters into
    // a capacity of 8 store seven and the terminator.
    if (capacity) {
        const size_t n = s.size() < capacity - 1 ? s.size() : capacity - 1;
        memcpy(text, s.data(), n);
        text[n] = 0;
    }
    // The length leaves out the terminator, so text was cut when the result is at least capacity,
    // and a full copy needs one byte more than the result.
    return (UINT)s.size();
}

// PlatD3d9GlVertex: vs_1_1 programs as GLSL for the OpenGL executor, so that the
// GPU transforms the vertices instead of the interpreter. A decoded program (every
// register inside its file, every static constant read inside the program's
// constants) becomes straight-line GLSL doing what the interpreter does, one
// instruction a statement: the same registers and their starting values, the same
// defaults of outputs never written, the scalar instructions' choice of component,
// rcp and rsq of 0 and 1, min and max taking the second source on NaN, and logp
// split by the float's bits as frexp splits it.
//
// Reads through a0 index the constants as the interpreter does: mov a0.x floors (a
// value beyond 2^24 or NaN addresses nothing), and a read outside the program's
// constants is (0, 0, 0, 0). Such draws come here only when none of their reads falls
// outside (the executor's checks run the part of the program that places a0), since
// the call line counts those reads.
#include "Platform/D3d9/PlatD3d9GlLocal.h"
#include "Platform/D3d9/PlatD3d9Shader.h"

#include <cstring>

namespace {

// A source as the interpreter reads it: register, swizzle, negation.
std::string GlVsSource(const PlatVsParam& p, unsigned row = 0) {
    std::string x;
    const std::string index = std::to_string(p.index + row);
    switch (p.type) {
        case D3DSPR_TEMP:
            x = "r[" + index + "]";
            break;
        case D3DSPR_INPUT:
            x = "aV" + index;
            break;
        case D3DSPR_CONST:
            x = p.relative ? "vsC(a0 + " + index + ")" : "uVc[" + index + "]";
            break;
        default:
            return "vec4(0.0)";
    }
    x += '.';
    for (unsigned i = 0; i < 4; ++i)
        x += "xyzw"[(p.swizzle >> (2 * i)) & 3];
    return p.negate ? "(-" + x + ")" : x;
}

// The scalar a one-component instruction reads: the replicated component, else w.
std::string GlVsScalar(const PlatVsParam& p) {
    const uint8_t s = p.swizzle;
    return GlVsSource(p) + (s == 0x00 || s == 0x55 || s == 0xAA || s == 0xFF ? ".x" : ".w");
}

// The register an instruction writes, or empty for oPts, which nothing here reads (a0
// is written by its own statement).
std::string GlVsTarget(const PlatVsParam& p) {
    const std::string index = std::to_string(p.index);
    switch (p.type) {
        case D3DSPR_TEMP:
            return "r[" + index + "]";
        case D3DSPR_RASTOUT:
            return p.index == D3DSRO_POSITION ? "oPos" : p.index == D3DSRO_FOG ? "oFog" : "";
        case D3DSPR_ATTROUT:
            return p.index ? "oD1" : "oD0";
        case D3DSPR_TEXCRDOUT:
            return "oT[" + index + "]";
    }
    return "";
}

std::string GlVsMask(unsigned mask) {
    std::string m;
    for (unsigned i = 0; i < 4; ++i)
        if (mask & (1u << i))
            m += "xyzw"[i];
    return m;
}

// One instruction: its value into d, then the masked write.
bool GlVsInstruction(const PlatVsInstruction& in, std::string* out) {
    std::string a, b, c;
    if (in.sourceCount > 0)
        a = GlVsSource(in.source[0]);
    if (in.sourceCount > 1)
        b = GlVsSource(in.source[1]);
    if (in.sourceCount > 2)
        c = GlVsSource(in.source[2]);
    std::string d;
    unsigned mask = in.dest.mask;
    switch (in.opcode) {
        case D3DSIO_MOV:
            d = a;
            break;
        case D3DSIO_ADD:
            d = a + " + " + b;
            break;
        case D3DSIO_SUB:
            d = a + " - " + b;
            break;
        case D3DSIO_MUL:
            d = a + " * " + b;
            break;
        case D3DSIO_MAD:
            d = a + " * " + b + " + " + c;
            break;
        case D3DSIO_RCP:
            d = "vec4(vsRcp(" + GlVsScalar(in.source[0]) + "))";
            break;
        case D3DSIO_RSQ:
            d = "vec4(vsRsq(" + GlVsScalar(in.source[0]) + "))";
            break;
        case D3DSIO_DP3:
            d = "vec4(dot(" + a + ".xyz, " + b + ".xyz))";
            break;
        case D3DSIO_DP4:
            d = "vec4(dot(" + a + ", " + b + "))";
            break;
        case D3DSIO_MIN:
            d = "vsMin(" + a + ", " + b + ")";
            break;
        case D3DSIO_MAX:
            d = "vsMax(" + a + ", " + b + ")";
            break;
        case D3DSIO_SLT:
            d = "vec4(lessThan(" + a + ", " + b + "))";
            break;
        case D3DSIO_SGE:
            d = "vec4(greaterThanEqual(" + a + ", " + b + "))";
            break;
        case D3DSIO_EXP:
            d = "vec4(exp2(" + GlVsScalar(in.source[0]) + "))";
            break;
        case D3DSIO_LOG:
            d = "vec4(vsLog(" + GlVsScalar(in.source[0]) + "))";
            break;
        case D3DSIO_EXPP:
            d = "vsExpp(" + GlVsScalar(in.source[0]) + ")";
            break;
        case D3DSIO_LOGP:
            d = "vsLogp(" + GlVsScalar(in.source[0]) + ")";
            break;
        case D3DSIO_LIT:
            d = "vsLit(" + a + ")";
            break;
        case D3DSIO_DST:
            d = "vec4(1.0, " + a + ".y * " + b + ".y, " + a + ".z, " + b + ".w)";
            break;
        case D3DSIO_FRC:
            d = "(" + a + " - floor(" + a + "))";
            break;
        case D3DSIO_M4x4:
        case D3DSIO_M4x3:
        case D3DSIO_M3x4:
        case D3DSIO_M3x3:
        case D3DSIO_M3x2: {
            std::string rows[4];
            for (unsigned k = 0; k < 4; ++k)
                rows[k] = GlVsSource(in.source[1], k);
            unsigned rowCount;
            d = PlatGlMatrixProduct(in.opcode, a, rows, &rowCount);
            mask &= (1u << rowCount) - 1;
            break;
        }
        case D3DSIO_NOP:
        case D3DSIO_DCL:
        case D3DSIO_DEF:
            return true;
        default:
            return false;
    }
    if (in.dest.type == D3DSPR_ADDR) {
        *out += "    a0 = vsAddress((" + d + ").x);\n";
        return true;
    }
    const std::string target = GlVsTarget(in.dest);
    if (target.empty() || !(mask & 0xF))
        return true;
    const std::string m = GlVsMask(mask);
    *out += "    d = " + d + ";\n    " + target + "." + m + " = d." + m + ";\n";
    return true;
}

// The interpreter's special cases as functions.
const char kGlVsHelpers[] = R"(float vsRcp(float x) { return x == 1.0 ? 1.0 : x == 0.0 ? uInf : 1.0 / x; }
float vsRsq(float x) { x = abs(x); return x == 1.0 ? 1.0 : x == 0.0 ? uInf : inversesqrt(x); }
vec4 vsMin(vec4 a, vec4 b) { return mix(b, a, lessThan(a, b)); }
vec4 vsMax(vec4 a, vec4 b) { return mix(b, a, greaterThanEqual(a, b)); }
float vsLog(float x) { x = abs(x); return x == 0.0 ? -uInf : log2(x); }
vec4 vsExpp(float x) { float whole = floor(x); return vec4(exp2(whole), x - whole, exp2(x), 1.0); }
vec4 vsLogp(float x) {
    x = abs(x);
    if (x == 0.0) return vec4(-uInf, -uInf, -uInf, 1.0);
    if (isinf(x) || isnan(x)) return vec4(x, x, x, 1.0);
    int bits = floatBitsToInt(x);
    float exponent = float(((bits >> 23) & 255) - 127);
    float mantissa = intBitsToFloat((bits & 0x007FFFFF) | 0x3F800000);
    return vec4(exponent, mantissa, log2(x), 1.0);
}
int vsAddress(float x) { float f = floor(x); return f >= -16777216.0 && f <= 16777216.0 ? int(f) : (1 << 30); }
vec4 vsLit(vec4 a) {
    float power = clamp(a.w, -127.9961, 127.9961);
    return vec4(1.0, a.x > 0.0 ? a.x : 0.0, a.x > 0.0 && a.y > 0.0 ? pow(a.y, power) : 0.0, 1.0);
}
)";

} // namespace

std::string PlatGlMatrixProduct(DWORD opcode, const std::string& a, const std::string rows[4], unsigned* rowCount) {
    const bool wide = opcode == D3DSIO_M4x4 || opcode == D3DSIO_M4x3;
    *rowCount = opcode == D3DSIO_M4x4 || opcode == D3DSIO_M3x4 ? 4 : opcode == D3DSIO_M3x2 ? 2 : 3;
    std::string d = "vec4(";
    for (unsigned k = 0; k < 4; ++k) {
        if (k)
            d += ", ";
        d += k >= *rowCount ? std::string("0.0")
             : wide         ? "dot(" + a + ", " + rows[k] + ")"
                            : "dot(" + a + ".xyz, " + rows[k] + ".xyz)";
    }
    return d + ")";
}

bool PlatGlTranslateVertexShader(const PlatVsProgram* program, PlatGlVertexText* out) {
    *out = PlatGlVertexText{};
    unsigned rows = 1;
    bool relative = false; // then any constant can be read
    for (UINT i = 0; i < program->count; ++i) {
        const PlatVsInstruction& in = program->instructions[i];
        if (in.opcode == D3DSIO_DCL || in.opcode == D3DSIO_DEF)
            continue;
        for (unsigned s = 0; s < in.sourceCount; ++s) {
            const PlatVsParam& p = in.source[s];
            if (p.type != D3DSPR_CONST)
                continue;
            if (p.relative)
                relative = true;
            const bool matrix = s == 1 && in.opcode >= D3DSIO_M4x4 && in.opcode <= D3DSIO_M3x2;
            const unsigned last = p.index + (matrix ? 4u : 1u);
            rows = last > rows ? last : rows;
        }
    }
    if (relative)
        rows = program->constantLimit;
    rows = rows < program->constantLimit ? rows : program->constantLimit;
    rows = rows < D3D_VS_CONSTANTS ? rows : D3D_VS_CONSTANTS;
    out->constantRows = rows ? rows : 1;
    std::string& decl = out->declarations;
    for (unsigned n = 0; n < PLAT_VS_INPUTS; ++n) {
        if (program->inputsDeclared & (1u << n)) {
            decl += "layout(location = " + std::to_string(n) + ") in vec4 aV" + std::to_string(n) + ";\n";
            out->inputs |= 1u << n;
        } else {
            decl += "const vec4 aV" + std::to_string(n) + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
        }
    }
    decl += "uniform vec4 uVc[" + std::to_string(out->constantRows) + "];\nuniform float uInf;\n";
    decl +=
        "vec4 vsC(int i) { return i >= 0 && i < " + std::to_string(out->constantRows) + " ? uVc[i] : vec4(0.0); }\n";
    decl += kGlVsHelpers;
    std::string& body = out->body;
    body = "    vec4 r[12];\n"
           "    for (int i = 0; i < 12; ++i) r[i] = vec4(0.0);\n"
           "    vec4 oPos = vec4(0.0, 0.0, 0.0, 1.0), oFog = vec4(1.0), oD0 = vec4(1.0), oD1 = vec4(0.0);\n"
           "    vec4 oT[8];\n"
           "    for (int i = 0; i < 8; ++i) oT[i] = vec4(0.0, 0.0, 0.0, 1.0);\n"
           "    vec4 d;\n"
           "    int a0 = 0;\n";
    for (UINT i = 0; i < program->count; ++i)
        if (!GlVsInstruction(program->instructions[i], &body))
            return false;
    return true;
}

void PlatGlVertexConstants(const PlatVsProgram* program, const float (*device)[4], unsigned rows, float (*out)[4]) {
    const UINT limit = program->constantLimit < D3D_VS_CONSTANTS ? program->constantLimit : D3D_VS_CONSTANTS;
    for (unsigned i = 0; i < rows; ++i) {
        if (i < limit)
            memcpy(out[i], device[i], sizeof(out[i]));
        else
            memset(out[i], 0, sizeof(out[i]));
    }
    for (UINT i = 0; i < program->count; ++i) {
        const PlatVsInstruction& in = program->instructions[i];
        if (in.opcode == D3DSIO_DEF && in.dest.index < limit && in.dest.index < rows)
            memcpy(out[in.dest.index], in.values, sizeof(out[0]));
    }
}

bool PlatGlVertexConstantW(const PlatVsProgram* program, const float (*constants)[4], unsigned rows,
                           unsigned inputsWithoutW) {
    constexpr uint8_t kIdentity = 0xE4; // x, y, z, w
    const PlatVsInstruction* writer = nullptr;
    for (UINT i = 0; i < program->count; ++i) {
        const PlatVsInstruction& in = program->instructions[i];
        if (in.opcode == D3DSIO_DCL || in.opcode == D3DSIO_DEF || in.dest.type != D3DSPR_RASTOUT ||
            in.dest.index != D3DSRO_POSITION || !(in.dest.mask & 8))
            continue;
        if (writer)
            return false;
        writer = &in;
    }
    if (!writer || writer->sourceCount < 2 || (writer->opcode != D3DSIO_M4x4 && writer->opcode != D3DSIO_DP4))
        return false;
    const PlatVsParam& a = writer->source[0];
    const PlatVsParam& c = writer->source[1];
    if (a.type != D3DSPR_INPUT || a.negate || a.relative || a.swizzle != kIdentity || a.index >= 32 ||
        !(inputsWithoutW >> a.index & 1))
        return false;
    if (c.type != D3DSPR_CONST || c.negate || c.relative || c.swizzle != kIdentity)
        return false;
    const unsigned row = c.index + (writer->opcode == D3DSIO_M4x4 ? 3u : 0u);
    if (row >= rows)
        return false;
    // w = x * 0 + y * 0 + z * 0 + 1 * c.w: the same for every finite position.
    return constants[row][0] == 0.0f && constants[row][1] == 0.0f && constants[row][2] == 0.0f;
}

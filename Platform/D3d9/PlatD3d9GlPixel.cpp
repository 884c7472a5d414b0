// PlatD3d9GlPixel: pixel shaders as GLSL for the OpenGL executor. A decoded program
// (checked by the decoder: every register inside its file, every read after a write)
// becomes straight-line GLSL that does what the interpreter does, one instruction a
// statement: the same register files, ranges and modifiers, co-issued pairs reading
// before either writes, texkill remembered and acted on at the end (so that the
// screen derivatives of every sample stay defined), and NaN leaving as 0.
//
// Samples follow the interpreter's rule for levels: coordinates straight from a
// texture-coordinate register take their screen derivatives (exact ones at the pixel
// for a plain 2D read, as the interpreter takes them; GL's implicit ones for cube,
// projected and biased reads); a dependent read samples the top level.
#include "Platform/D3d9/PlatD3d9GlLocal.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// t / w and 1 / w (gl_FragCoord.w) are linear on the screen, so their differences
// across a 2 x 2 block are their exact gradients wherever they are taken; the quotient
// rule then gives t's own at this pixel: (d(t / w) - t d(1 / w)) / (1 / w). GL's
// implicit derivatives of t would be its differences across the block instead.
const char g_platGlTexGradients[] = "vec2 texDx(vec2 t) {\n"
                                    "    float q = gl_FragCoord.w;\n"
                                    "    return (dFdx(t * q) - t * dFdx(q)) / q;\n"
                                    "}\n"
                                    "vec2 texDy(vec2 t) {\n"
                                    "    float q = gl_FragCoord.w;\n"
                                    "    return (dFdy(t * q) - t * dFdy(q)) / q;\n"
                                    "}\n";

// A 2D sample under anisotropic minification as the rasteriser takes it, since GL
// drivers choose their own probes (and llvmpipe filters a magnified footprint
// linearly under anisotropy, whatever the magnification filter): magnified (the
// footprint's longer axis within a texel of the top level) it is the magnification
// filter's sample (the texel under the coordinate, wrapped or clamped, for point);
// else ceil(major / minor) probes, at most the sampler's count, spaced evenly along
// the major axis at the level of the major axis over the probes, averaged.
const char g_platGlTexAnisotropic[] =
    "vec4 texAnisotropic(sampler2D s, vec2 t, vec2 dx, vec2 dy, int code) {\n"
    "    ivec2 size = textureSize(s, 0);\n"
    "    vec2 fs = vec2(size);\n"
    "    float px = length(dx * fs), py = length(dy * fs);\n"
    "    float major = max(px, py), minor = min(px, py);\n"
    "    if (!(major > 1.0)) {\n"
    "        if ((code & 64) == 0) return textureLod(s, t, 0.0);\n"
    "        ivec2 i = ivec2(floor(t * fs));\n"
    "        i.x = (code & 16) != 0 ? clamp(i.x, 0, size.x - 1) : (i.x % size.x + size.x) % size.x;\n"
    "        i.y = (code & 32) != 0 ? clamp(i.y, 0, size.y - 1) : (i.y % size.y + size.y) % size.y;\n"
    "        return texelFetch(s, i, 0);\n"
    "    }\n"
    "    float most = float((code & 15) + 1);\n"
    "    float probes = clamp(minor > 0.0 ? ceil(major / minor - 1e-9) : most, 1.0, most);\n"
    "    float lod = max(log2(major / probes), 0.0001);\n" // above 0: GL's minification filter
    "    vec2 axis = px >= py ? dx : dy;\n"
    "    vec4 sum = vec4(0.0);\n"
    "    for (int i = 0; i < int(probes); ++i)\n"
    "        sum += textureLod(s, t + ((float(i) + 0.5) / probes - 0.5) * axis, lod);\n"
    "    return sum / probes;\n"
    "}\n";

uint8_t PlatGlAnisotropy(const IDirect3DBaseTexture9* texture, const DWORD* ss) {
    float lodBias;
    memcpy(&lodBias, &ss[D3DSAMP_MIPMAPLODBIAS], 4);
    if (!texture || texture->m_kind == PLAT_D3D_KIND_CUBE_TEXTURE || ss[D3DSAMP_MINFILTER] != D3DTEXF_ANISOTROPIC ||
        ss[D3DSAMP_MAXANISOTROPY] <= 1 || lodBias != 0.0f)
        return 0;
    const DWORD most = ss[D3DSAMP_MAXANISOTROPY] < 16 ? ss[D3DSAMP_MAXANISOTROPY] : 16;
    const bool point = ss[D3DSAMP_MAGFILTER] == D3DTEXF_POINT || ss[D3DSAMP_MAGFILTER] == D3DTEXF_NONE;
    return (uint8_t)(0x80 | (most - 1) | (ss[D3DSAMP_ADDRESSU] == D3DTADDRESS_CLAMP ? 16 : 0) |
                     (ss[D3DSAMP_ADDRESSV] == D3DTADDRESS_CLAMP ? 32 : 0) | (point ? 64 : 0));
}

namespace {

// A float as a GLSL literal that reads back as the same value.
std::string GlPsFloat(float value) {
    if (std::isnan(value))
        return "(0.0 / 0.0)"; // unreachable for decoded ranges, kept defined
    if (std::isinf(value))
        return value > 0 ? "uInf" : "(-uInf)";
    char text[40];
    snprintf(text, sizeof(text), "%.9g", (double)value);
    std::string s = text;
    if (s.find_first_of(".e") == std::string::npos)
        s += ".0";
    return value < 0 ? "(" + s + ")" : s;
}

// The register a parameter names, row rows further on (matrix instructions).
std::string GlPsRegister(const PlatPsParam& p, unsigned row = 0) {
    const std::string index = std::to_string(p.index + row);
    switch (p.type) {
        case D3DSPR_TEMP:
            return "pR[" + index + "]";
        case D3DSPR_INPUT:
            return "pV[" + index + "]";
        case D3DSPR_CONST:
            return "uC[" + index + "]";
        case D3DSPR_TEXTURE:
            return "pT[" + index + "]";
        case D3DSPR_COLOROUT:
            return "pOC[" + index + "]";
    }
    return "vec4(0.0)";
}

// A source as the interpreter reads it: swizzle, then modifier.
std::string GlPsSource(const PlatPsParam& p, unsigned row = 0) {
    std::string x = GlPsRegister(p, row);
    if (x[0] != 'v') {
        x += '.';
        for (unsigned i = 0; i < 4; ++i)
            x += "xyzw"[(p.swizzle >> (2 * i)) & 3];
    }
    switch (p.modifier) {
        case D3DSPSM_NEG:
            return "(-" + x + ")";
        case D3DSPSM_BIAS:
            return "(" + x + " - 0.5)";
        case D3DSPSM_BIASNEG:
            return "(-(" + x + " - 0.5))";
        case D3DSPSM_SIGN:
            return "(2.0 * (" + x + " - 0.5))";
        case D3DSPSM_SIGNNEG:
            return "(-(2.0 * (" + x + " - 0.5)))";
        case D3DSPSM_COMP:
            return "(1.0 - " + x + ")";
        case D3DSPSM_X2:
            return "(2.0 * " + x + ")";
        case D3DSPSM_X2NEG:
            return "(-(2.0 * " + x + "))";
    }
    return x;
}

class GlPsWriter {
public:
    GlPsWriter(const PlatPsProgram* program, const uint8_t* kinds, const uint8_t* filters, uint8_t projected)
        : m_program(program), m_kinds(kinds), m_filters(filters), m_projected(projected),
          m_v1x((program->version & 0xFFFF) < 0x0104), m_v20((program->version & 0xFFFF) >= 0x0200) {}
    void Translate(PlatGlPixelText* out);

private:
    // "vec4 xN = value;" for an arithmetic instruction.
    std::string Compute(const PlatPsInstruction& in, const std::string& name);
    // The write of value x into the destination, with shift, saturation and range.
    std::string Write(const PlatPsInstruction& in, const std::string& x);
    std::string TextureOp(const PlatPsInstruction& in, unsigned number);
    std::string Sample(unsigned unit, const std::string& coord, bool straight, bool project, const std::string& bias);
    void UseSet(unsigned set) { m_sets |= 1u << set; }

    const PlatPsProgram* m_program;
    const uint8_t* m_kinds;
    const uint8_t* m_filters; // PlatGlAnisotropy's code of each unit
    uint8_t m_projected;
    bool m_v1x, m_v20;
    unsigned m_sets = 0;
};

std::string GlPsWriter::Compute(const PlatPsInstruction& in, const std::string& name) {
    const std::string a = in.sourceCount > 0 ? GlPsSource(in.source[0]) : "vec4(0.0)";
    const bool matrix = in.opcode >= D3DSIO_M4x4 && in.opcode <= D3DSIO_M3x2;
    const std::string b = in.sourceCount > 1 && !matrix ? GlPsSource(in.source[1]) : "vec4(0.0)";
    const std::string c = in.sourceCount > 2 ? GlPsSource(in.source[2]) : "vec4(0.0)";
    std::string s = "    vec4 " + name + ";\n    {\n        vec4 a = " + a + ", b = " + b + ", c = " + c + ";\n";
    std::string value;
    switch (in.opcode) {
        case D3DSIO_MOV:
            value = "a";
            break;
        case D3DSIO_ADD:
            value = "a + b";
            break;
        case D3DSIO_SUB:
            value = "a - b";
            break;
        case D3DSIO_MUL:
            value = "a * b";
            break;
        case D3DSIO_MAD:
            value = "a * b + c";
            break;
        case D3DSIO_LRP:
            value = "a * b + (1.0 - a) * c";
            break;
        case D3DSIO_DP3:
            value = "vec4(a.x * b.x + a.y * b.y + a.z * b.z)";
            break;
        case D3DSIO_DP4:
            value = "vec4(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w)";
            break;
        case D3DSIO_DP2ADD:
            value = "vec4(a.x * b.x + a.y * b.y + c.x)";
            break;
        case D3DSIO_CND:
            value = "mix(c, b, greaterThan(a, vec4(0.5)))";
            break;
        case D3DSIO_CMP:
            value = "mix(c, b, greaterThanEqual(a, vec4(0.0)))";
            break;
        case D3DSIO_MIN:
            value = "mix(b, a, lessThan(a, b))";
            break;
        case D3DSIO_MAX:
            value = "mix(b, a, greaterThanEqual(a, b))";
            break;
        case D3DSIO_RCP:
            value = "vec4(a.x == 0.0 ? uInf : 1.0 / a.x)";
            break;
        case D3DSIO_RSQ:
            value = "vec4(a.x == 0.0 ? uInf : 1.0 / sqrt(abs(a.x)))";
            break;
        case D3DSIO_EXP:
            value = "vec4(exp2(a.x))";
            break;
        case D3DSIO_LOG:
            value = "vec4(a.x == 0.0 ? -uInf : log2(abs(a.x)))";
            break;
        case D3DSIO_POW:
            value = "vec4(pow(abs(a.x), b.x))";
            break;
        case D3DSIO_FRC:
            value = "a - floor(a)";
            break;
        case D3DSIO_ABS:
            value = "abs(a)";
            break;
        case D3DSIO_NRM:
            s += "        float d = a.x * a.x + a.y * a.y + a.z * a.z;\n";
            value = "a * (d == 0.0 ? uInf : 1.0 / sqrt(d))";
            break;
        case D3DSIO_CRS:
            value = "vec4(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0)";
            break;
        case D3DSIO_SINCOS:
            value = "vec4(cos(a.x), sin(a.x), 0.0, 0.0)";
            break;
        case D3DSIO_M4x4:
        case D3DSIO_M4x3:
        case D3DSIO_M3x4:
        case D3DSIO_M3x3:
        case D3DSIO_M3x2: {
            std::string rows[4];
            for (unsigned r = 0; r < 4; ++r)
                rows[r] = GlPsSource(in.source[1], r);
            unsigned rowCount;
            value = PlatGlMatrixProduct(in.opcode, "a", rows, &rowCount);
            break;
        }
        default:
            value = "vec4(0.0)"; // nop and what writes nothing
    }
    return s + "        " + name + " = " + value + ";\n    }\n";
}

std::string GlPsWriter::Write(const PlatPsInstruction& in, const std::string& x) {
    if (in.dest.type == D3DSPR_DEPTHOUT)
        return "    psDepth = " + (in.saturate ? "clamp(" + x + ".x, 0.0, 1.0)" : x + ".x") + ";\n";
    if (in.dest.type != D3DSPR_TEMP && in.dest.type != D3DSPR_TEXTURE && in.dest.type != D3DSPR_COLOROUT)
        return "";
    std::string mask;
    for (unsigned i = 0; i < 4; ++i)
        if (in.dest.mask & (1u << i))
            mask += "xyzw"[i];
    if (mask.empty())
        return "";
    std::string value = x;
    if (in.shift) {
        const float scale = in.shift >= 0 ? (float)(1 << in.shift) : 1.0f / (float)(1 << -in.shift);
        value = "(" + value + " * " + GlPsFloat(scale) + ")";
    }
    if (in.saturate)
        value = "clamp(" + value + ", 0.0, 1.0)";
    else if (!m_v20)
        value = "clamp(" + value + ", " + GlPsFloat(-m_program->maxValue) + ", " + GlPsFloat(m_program->maxValue) + ")";
    return "    " + GlPsRegister(in.dest) + "." + mask + " = (" + value + ")." + mask + ";\n";
}

// A texel of a unit; an unbound unit reads (0, 0, 0, 1).
std::string GlPsWriter::Sample(unsigned unit, const std::string& coord, bool straight, bool project,
                               const std::string& bias) {
    const uint8_t kind = unit < PLAT_PS_SAMPLERS ? m_kinds[unit] : PLAT_GL_UNIT_NONE;
    const uint8_t anisotropy = unit < PLAT_PS_SAMPLERS ? m_filters[unit] : 0;
    if (kind == PLAT_GL_UNIT_NONE)
        return "vec4(0.0, 0.0, 0.0, 1.0)";
    const bool cube = kind == PLAT_GL_UNIT_CUBE;
    std::string at = "(" + coord + ")." + (cube ? "xyz" : "xy");
    if (project)
        at = "(" + at + " / (" + coord + ").w)";
    const std::string sampler = (cube ? "uCube" : "uTex") + std::to_string(unit);
    if (!straight)
        return "textureLod(" + sampler + ", " + at + ", -1000.0)";
    if (!cube && !project && bias.empty() && anisotropy)
        return "texAnisotropic(" + sampler + ", " + at + ", texDx(" + at + "), texDy(" + at + "), " +
               std::to_string(anisotropy) + ")";
    if (!cube && !project && bias.empty())
        return "textureGrad(" + sampler + ", " + at + ", texDx(" + at + "), texDy(" + at + "))";
    return "texture(" + sampler + ", " + at + (bias.empty() ? "" : ", " + bias) + ")";
}

std::string GlPsWriter::TextureOp(const PlatPsInstruction& in, unsigned number) {
    const std::string x = "x" + std::to_string(number);
    switch (in.opcode) {
        case D3DSIO_TEXKILL: {
            std::string tested;
            if (in.dest.type == D3DSPR_TEXTURE && !m_v20) { // ps_1_x tests the coordinates
                tested = "vTex" + std::to_string(in.dest.index);
                UseSet(in.dest.index);
            } else {
                tested = GlPsRegister(in.dest);
            }
            return "    if (any(lessThan(" + tested + (m_v20 ? "" : ".xyz") + ", vec" + (m_v20 ? "4" : "3") +
                   "(0.0)))) psKilled = true;\n";
        }
        case D3DSIO_TEXCOORD:
            if (m_v1x) {
                UseSet(in.dest.index);
                return "    vec4 " + x + " = vec4(clamp(vTex" + std::to_string(in.dest.index) +
                       ".xyz, 0.0, 1.0), 1.0);\n" + Write(in, x);
            } else {
                std::string s = "    vec4 " + x + " = " + GlPsSource(in.source[0]) + ";\n";
                if (in.project)
                    s += "    " + x + ".xyz = " + x + ".xyz / " + x +
                         (in.source[0].modifier == D3DSPSM_DZ ? ".z" : ".w") + ";\n";
                return s + "    " + x + ".w = 1.0;\n" + Write(in, x);
            }
    }
    // tex / texld / texldp / texldb
    if (m_v1x) {
        const unsigned unit = in.dest.index;
        UseSet(unit);
        const bool project = (m_projected >> unit) & 1;
        return "    vec4 " + x + " = " + Sample(unit, "vTex" + std::to_string(unit), true, project, "") + ";\n" +
               Write(in, x);
    }
    const PlatPsParam& src = in.source[0];
    const unsigned unit = m_v20 ? in.source[1].index : in.dest.index;
    const std::string coord = "c" + std::to_string(number);
    std::string s = "    vec4 " + coord + " = " + GlPsSource(src) + ";\n";
    if (!m_v20 && src.modifier == D3DSPSM_DZ)
        s += "    " + coord + ".w = " + coord + ".z;\n";
    const bool straight = src.type == D3DSPR_TEXTURE && (src.modifier == D3DSPSM_NONE || !m_v20);
    s += "    vec4 " + x + " = " + Sample(unit, coord, straight, in.project, in.bias ? coord + ".w" : "") + ";\n";
    return s + Write(in, x);
}

void GlPsWriter::Translate(PlatGlPixelText* out) {
    const PlatPsInstruction* code = m_program->instructions;
    const UINT count = m_program->count;
    std::string body;
    for (UINT i = 0; i < count; ++i) {
        const PlatPsInstruction& in = code[i];
        for (unsigned k = 0; k < in.sourceCount && k < 3; ++k)
            if (in.source[k].type == D3DSPR_TEXTURE)
                UseSet(in.source[k].index);
        switch (in.opcode) {
            case D3DSIO_NOP:
            case D3DSIO_DCL:
            case D3DSIO_DEF:
            case D3DSIO_PHASE:
                continue;
            case D3DSIO_TEX:
            case D3DSIO_TEXCOORD:
            case D3DSIO_TEXKILL:
                body += TextureOp(in, i);
                continue;
        }
        const std::string x = "x" + std::to_string(i);
        body += Compute(in, x);
        if (i + 1 < count && code[i + 1].coissue) {
            // The pair reads its sources before either writes.
            const std::string y = "x" + std::to_string(i + 1);
            body += Compute(code[i + 1], y);
            body += Write(in, x) + Write(code[i + 1], y);
            ++i;
            continue;
        }
        body += Write(in, x);
    }

    std::string head = "    vec4 pR[" + std::to_string(PLAT_PS_TEMPS) + "];\n";
    head += "    for (int i = 0; i < " + std::to_string(PLAT_PS_TEMPS) + "; ++i) pR[i] = vec4(0.0);\n";
    head += "    vec4 pT[" + std::to_string(PLAT_PS_TEXCOORDS) + "];\n";
    for (unsigned set = 0; set < PLAT_PS_TEXCOORDS; ++set) {
        // ps_1_1 .. 1_3 load their texture registers; later versions find the coordinates there.
        const bool loaded = !m_v1x && (m_sets >> set & 1);
        head +=
            "    pT[" + std::to_string(set) + "] = " + (loaded ? "vTex" + std::to_string(set) : "vec4(0.0)") + ";\n";
    }
    head += "    vec4 pV[2] = vec4[2](clamp(vDiffuse, 0.0, 1.0), clamp(vSpecular, 0.0, 1.0));\n"
            "    vec4 pOC[4] = vec4[4](vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0));\n"
            "    float psDepth = 0.0;\n"
            "    bool psKilled = false;\n";
    // What leaves the program is a number: NaN reaches the target as 0.
    body += std::string("    vec4 current = ") + (m_v20 ? "pOC[0]" : "pR[0]") + ";\n" +
            "    current = clamp(mix(current, vec4(0.0), isnan(current)), 0.0, 1.0);\n";
    if (m_program->writesDepth)
        body += "    if (isnan(psDepth)) psDepth = 0.0;\n";

    std::string declarations = "uniform vec4 uC[" + std::to_string(D3D_PS_CONSTANTS) + "];\nuniform float uInf;\n";
    declarations += g_platGlTexGradients;
    declarations += g_platGlTexAnisotropic;
    for (unsigned unit = 0; unit < PLAT_PS_SAMPLERS; ++unit) {
        if (m_kinds[unit] == PLAT_GL_UNIT_2D)
            declarations += "uniform sampler2D uTex" + std::to_string(unit) + ";\n";
        else if (m_kinds[unit] == PLAT_GL_UNIT_CUBE)
            declarations += "uniform samplerCube uCube" + std::to_string(unit) + ";\n";
    }
    out->declarations = declarations;
    out->body = head + body;
    out->sets = m_sets;
    out->depth = m_program->writesDepth;
}

} // namespace

void PlatGlTranslatePixelShader(const PlatPsProgram* program, const uint8_t kinds[PLAT_PS_SAMPLERS],
                                const uint8_t filters[PLAT_PS_SAMPLERS], uint8_t projected, PlatGlPixelText* out) {
    GlPsWriter writer(program, kinds, filters, projected);
    writer.Translate(out);
}

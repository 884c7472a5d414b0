// PlatD3d9PixelShaderRun: the pixel-shader interpreter. The decoder has checked every
// register against its file and every read against a write, so running only follows
// the instructions; values that come from outside (constants, texels, coordinates)
// may be anything, NaN included, and stay inside the registers.
#include "Platform/D3d9/PlatD3d9PixelShader.h"

#include <cmath>
#include <cstring>

namespace {

// Interprets a decoded pixel-shader program for one pixel. The constructor fills these registers
// from the pixel's input. Run then walks the instructions in order, sending texture instructions
// to TextureOp, which calls the caller's sampler, and the rest to Compute, and results reach the
// registers through Write. PlatPsConstants has to prepare the constant table beforehand, because
// the interpreter skips def instructions. A texkill that fires ends the run at once and makes it
// return false.
struct Registers {
    float r[PLAT_PS_TEMPS][4];
    float t[PLAT_PS_TEXCOORDS][4];
    float v[PLAT_PS_COLORS][4];
    float oC[PLAT_PS_OUTPUTS][4];
    float depth;
};

// Both comparisons are false for NaN, so it falls through to x unchanged; infinities are pulled to
// the nearer bound.
float Clamp(float x, float lo, float hi) {
    return x < lo ? lo : x > hi ? hi : x; // NaN passes and quantises to 0 at the target
}

// Serves a single run: registers and m_depthWritten are set up only at construction, so a second
// Run would start from leftovers. It borrows the program, constants and input, which must outlive
// it.
class Machine {
public:
    // The low 16 bits of the version hold major and minor, so 0xFFFF0103 compares as 0x0103 and
    // sets m_v1x, while 0xFFFF0200 sets m_v20.
    Machine(const PlatPsProgram* program, const float (*constants)[4], const PlatPsInput& input, PlatPsSampleFn sample,
            void* context)
        : m_program(program), m_c(constants), m_input(input), m_sample(sample), m_context(context),
          m_v1x((program->version & 0xFFFF) < 0x0104), m_v14((program->version & 0xFFFF) == 0x0104),
          m_v20((program->version & 0xFFFF) >= 0x0200) {
        // Zeroing gives components no instruction writes a defined value, including the output
        // colour and depth that Run copies out at the end.
        memset(&m_reg, 0, sizeof(m_reg));
        for (unsigned i = 0; i < PLAT_PS_COLORS; ++i)
            for (unsigned k = 0; k < 4; ++k)
                m_reg.v[i][k] = Clamp(input.color[i][k], 0.0f, 1.0f);
        if (!m_v1x) // texture registers hold the coordinates; ps_1_1 .. 1_3 load them
            memcpy(m_reg.t, input.texcoord, sizeof(m_reg.t));
    }
    bool Run(PlatPsOutput* output);

private:
    // Register types without a case read as four zeros, so callers never get a null pointer.
    const float* Address(const PlatPsParam& p) const {
        switch (p.type) {
            case D3DSPR_TEMP:
                return m_reg.r[p.index];
            case D3DSPR_INPUT:
                return m_reg.v[p.index];
            case D3DSPR_CONST:
                return m_c[p.index];
            case D3DSPR_TEXTURE:
                return m_reg.t[p.index];
        }
        return m_zero;
    }
    // Works on a copy of the parameter, so adding row leaves the decoded instruction untouched.
    // Row selects consecutive registers for the matrix instructions; the same swizzle and modifier
    // apply to each row.
    void Read(const PlatPsParam& p, float out[4], unsigned row = 0) const {
        PlatPsParam q = p;
        q.index = (uint16_t)(q.index + row);
        const float* at = Address(q);
        for (unsigned i = 0; i < 4; ++i) {
            // Two swizzle bits pick the source of each component, lowest bits first: 0xE4 gives 0,
            // 1, 2, 3 (no change) and 0xFF copies w into all four.
            float x = at[(p.swizzle >> (2 * i)) & 3];
            // With x = 0.75, bias gives 0.25, sign gives 0.5 and comp gives 0.25. Modifiers
            // without a case leave x as it is; D3DSPSM_DZ is one of them, and TextureOp acts on it
            // instead.
            switch (p.modifier) {
                case D3DSPSM_NEG:
                    x = -x;
                    break;
                case D3DSPSM_BIAS:
                    x = x - 0.5f;
                    break;
                case D3DSPSM_BIASNEG:
                    x = -(x - 0.5f);
                    break;
                case D3DSPSM_SIGN:
                    x = 2.0f * (x - 0.5f);
                    break;
                case D3DSPSM_SIGNNEG:
                    x = -(2.0f * (x - 0.5f));
                    break;
                case D3DSPSM_COMP:
                    x = 1.0f - x;
                    break;
                case D3DSPSM_X2:
                    x = 2.0f * x;
                    break;
                case D3DSPSM_X2NEG:
                    x = -(2.0f * x);
                    break;
            }
            out[i] = x;
        }
    }
    // Destinations without a case land in m_scratch, so Write can store unconditionally and the
    // value is dropped. Depth never gets here because Write handles it first.
    float* Target(const PlatPsParam& p) {
        switch (p.type) {
            case D3DSPR_TEMP:
                return m_reg.r[p.index];
            case D3DSPR_TEXTURE:
                return m_reg.t[p.index];
            case D3DSPR_COLOROUT:
                return m_reg.oC[p.index];
        }
        return m_scratch;
    }
    void Write(const PlatPsInstruction& in, const float value[4]) {
        // Depth is a single float taken from the first component; mask, shift and register range
        // play no part in it.
        if (in.dest.type == D3DSPR_DEPTHOUT) {
            m_reg.depth = in.saturate ? Clamp(value[0], 0.0f, 1.0f) : value[0];
            m_depthWritten = true;
            return;
        }
        float* at = Target(in.dest);
        // The shift is a signed power of two: 1 doubles, 2 multiplies by 4, -1 halves. A negative
        // shift needs the reciprocal because shifting by a negative count is undefined.
        const float scale = in.shift >= 0 ? (float)(1 << in.shift) : 1.0f / (float)(1 << -in.shift);
        const float range = m_program->maxValue;
        for (unsigned i = 0; i < 4; ++i) {
            if (!(in.dest.mask & (1u << i)))
                continue;
            // Scaling comes before clamping: 0.7 with shift 1 becomes 1.4 and then saturates to 1.
            // Without saturate, versions below 2.0 limit it to plus or minus maxValue, and from
            // 2.0 on it is stored unclamped.
            float x = in.shift ? value[i] * scale : value[i];
            if (in.saturate)
                x = Clamp(x, 0.0f, 1.0f);
            else if (!m_v20)
                x = Clamp(x, -range, range);
            at[i] = x;
        }
    }
    // The result of an arithmetic instruction; false for texkill's discard.
    void Compute(const PlatPsInstruction& in, float out[4]);
    bool TextureOp(const PlatPsInstruction& in);

    const PlatPsProgram* m_program;
    const float (*m_c)[4];
    const PlatPsInput& m_input;
    PlatPsSampleFn m_sample;
    void* m_context;
    bool m_v1x, m_v14, m_v20;
    bool m_depthWritten = false;
    Registers m_reg;
    // Doubles as the zero matrix for bump mapping without an environment, so it must keep at least
    // four elements.
    float m_zero[4] = {0, 0, 0, 0};
    float m_scratch[4];
};

// Needs n of at least 1, since the first product is taken before the loop.
float Dot(const float* a, const float* b, unsigned n) {
    float s = a[0] * b[0];
    for (unsigned i = 1; i < n; ++i)
        s = s + a[i] * b[i];
    return s;
}

void Machine::Compute(const PlatPsInstruction& in, float out[4]) {
    // Sources are copied into locals, so an instruction may name the same register as source and
    // destination. Absent sources stay zero.
    float a[4] = {0, 0, 0, 0}, b[4] = {0, 0, 0, 0}, c[4] = {0, 0, 0, 0};
    if (in.sourceCount > 0)
        Read(in.source[0], a);
    // The matrix instructions read their second source row by row in their own case. The test
    // relies on their opcodes being consecutive, from D3DSIO_M4x4 to D3DSIO_M3x2.
    if (in.sourceCount > 1 && !(in.opcode >= D3DSIO_M4x4 && in.opcode <= D3DSIO_M3x2))
        Read(in.source[1], b);
    if (in.sourceCount > 2)
        Read(in.source[2], c);
    switch (in.opcode) {
        case D3DSIO_MOV:
            memcpy(out, a, sizeof(a));
            return;
        case D3DSIO_ADD:
            for (unsigned i = 0; i < 4; ++i)
                out[i] = a[i] + b[i];
            return;
        case D3DSIO_SUB:
            for (unsigned i = 0; i < 4; ++i)
                out[i] = a[i] - b[i];
            return;
        case D3DSIO_MUL:
            for (unsigned i = 0; i < 4; ++i)
                out[i] = a[i] * b[i];
            return;
        case D3DSIO_MAD:
            for (unsigned i = 0; i < 4; ++i)
                out[i] = a[i] * b[i] + c[i];
            return;
        case D3DSIO_LRP:
            for (unsigned i = 0; i < 4; ++i)
                out[i] = a[i] * b[i] + (1.0f - a[i]) * c[i];
            return;
        case D3DSIO_DP3:
        case D3DSIO_DP4: {
            const float d = Dot(a, b, in.opcode == D3DSIO_DP3 ? 3 : 4);
            out[0] = out[1] = out[2] = out[3] = d;
            return;
        }
        case D3DSIO_DP2ADD: {
            const float d = a[0] * b[0] + a[1] * b[1] + c[0];
            out[0] = out[1] = out[2] = out[3] = d;
            return;
        }
        // The comparison is strict, so exactly 0.5 selects c, and so does NaN.
        case D3DSIO_CND:
            for (unsigned i = 0; i < 4; ++i)
                out[i] = a[i] > 0.5f ? b[i] : c[i];
            return;
        // Zero, negative zero included, selects b; NaN fails the test and selects c.
        case D3DSIO_CMP:
            for (unsigned i = 0; i < 4; ++i)
                out[i] = a[i] >= 0.0f ? b[i] : c[i];
            return;
        // If either operand is NaN the comparison fails and b is returned, here and in max.
        case D3DSIO_MIN:
            for (unsigned i = 0; i < 4; ++i)
                out[i] = a[i] < b[i] ? a[i] : b[i];
            return;
        case D3DSIO_MAX:
            for (unsigned i = 0; i < 4; ++i)
                out[i] = a[i] >= b[i] ? a[i] : b[i];
            return;
        // The explicit zero test makes negative zero give positive infinity too, where plain
        // division would give negative infinity.
        case D3DSIO_RCP: {
            const float x = a[0] == 0.0f ? INFINITY : 1.0f / a[0];
            out[0] = out[1] = out[2] = out[3] = x;
            return;
        }
        // The sign is dropped first, so 4 and -4 both give 0.5.
        case D3DSIO_RSQ: {
            const float m = std::fabs(a[0]);
            const float x = m == 0.0f ? INFINITY : 1.0f / std::sqrt(m);
            out[0] = out[1] = out[2] = out[3] = x;
            return;
        }
        case D3DSIO_EXP: {
            const float x = std::exp2(a[0]);
            out[0] = out[1] = out[2] = out[3] = x;
            return;
        }
        // Base 2 of the magnitude: 8 and -8 both give 3.
        case D3DSIO_LOG: {
            const float m = std::fabs(a[0]);
            const float x = m == 0.0f ? -INFINITY : std::log2(m);
            out[0] = out[1] = out[2] = out[3] = x;
            return;
        }
        // Taking the magnitude of the base keeps fractional exponents from producing NaN for
        // negative bases; -2 to the power 3 gives 8.
        case D3DSIO_POW: {
            const float x = std::pow(std::fabs(a[0]), b[0]);
            out[0] = out[1] = out[2] = out[3] = x;
            return;
        }
        // Floor rounds downwards, so negative input still gives a non-negative fraction: -0.25
        // becomes 0.75.
        case D3DSIO_FRC:
            for (unsigned i = 0; i < 4; ++i)
                out[i] = a[i] - std::floor(a[i]);
            return;
        case D3DSIO_ABS:
            for (unsigned i = 0; i < 4; ++i)
                out[i] = std::fabs(a[i]);
            return;
        // The length comes from xyz alone, but w is scaled as well: (3, 0, 4, 10) has length 5 and
        // becomes (0.6, 0, 0.8, 2).
        case D3DSIO_NRM: {
            const float d = Dot(a, a, 3);
            const float s = d == 0.0f ? INFINITY : 1.0f / std::sqrt(d);
            for (unsigned i = 0; i < 4; ++i)
                out[i] = a[i] * s;
            return;
        }
        case D3DSIO_CRS:
            out[0] = a[1] * b[2] - a[2] * b[1];
            out[1] = a[2] * b[0] - a[0] * b[2];
            out[2] = a[0] * b[1] - a[1] * b[0];
            out[3] = 0.0f;
            return;
        case D3DSIO_SINCOS:
            out[0] = std::cos(a[0]);
            out[1] = std::sin(a[0]);
            out[2] = out[3] = 0.0f;
            return;
        case D3DSIO_M4x4:
        case D3DSIO_M4x3:
        case D3DSIO_M3x4:
        case D3DSIO_M3x3:
        case D3DSIO_M3x2: {
            // The first digit of the name is the vector width, the second the number of rows. M3x2
            // with c4 as second source puts a.c4 in x and a.c5 in y, using three components each,
            // and leaves z and w zero.
            const unsigned width = in.opcode == D3DSIO_M4x4 || in.opcode == D3DSIO_M4x3 ? 4 : 3;
            const unsigned rows = in.opcode == D3DSIO_M4x4 || in.opcode == D3DSIO_M3x4   ? 4
                                  : in.opcode == D3DSIO_M3x2                            ? 2
                                                                                        : 3;
            out[0] = out[1] = out[2] = out[3] = 0.0f;
            for (unsigned r = 0; r < rows; ++r) {
                Read(in.source[1], b, r);
                out[r] = Dot(a, b, width);
            }
            return;
        }
    }
    out[0] = out[1] = out[2] = out[3] = 0.0f; // nop and what writes nothing
}

// Returns false only when texkill discards the pixel; the other paths end in a Write and return
// true.
bool Machine::TextureOp(const PlatPsInstruction& in) {
    PlatPsSampleRequest request = {};
    float value[4];
    switch (in.opcode) {
        case D3DSIO_TEXKILL: {
            // In ps_1_1 to 1_3 the texture register may hold a sampled colour or still be zero, so
            // the test goes to the input coordinates instead.
            const float* x;
            if (in.dest.type == D3DSPR_TEXTURE && !m_v20) // ps_1_x tests the coordinates
                x = m_input.texcoord[in.dest.index];
            else
                x = Address(in.dest);
            const unsigned n = m_v20 ? 4 : 3;
            // One negative component is enough to discard. Zero, negative zero and NaN do not.
            for (unsigned i = 0; i < n; ++i)
                if (x[i] < 0.0f)
                    return false;
            return true;
        }
        case D3DSIO_TEXCOORD:
            if (m_v1x) {
                const float* t = m_input.texcoord[in.dest.index];
                for (unsigned i = 0; i < 3; ++i)
                    value[i] = Clamp(t[i], 0.0f, 1.0f);
                value[3] = 1.0f;
            } else { // texcrd: the coordinates as they are (the register range applies)
                Read(in.source[0], value);
                if (in.project) {
                    // The divisor is picked before the loop, because the loop overwrites value[2].
                    // With D3DSPSM_DZ, (2, 4, 2) becomes (1, 2, 1), and w is then set to 1.
                    const float w = in.source[0].modifier == D3DSPSM_DZ ? value[2] : value[3];
                    for (unsigned i = 0; i < 3; ++i)
                        value[i] = value[i] / w;
                }
                value[3] = 1.0f;
            }
            Write(in, value);
            return true;
    }
    // tex / texld / texldp / texldb, texbem / texbeml
    const bool bump = in.opcode == D3DSIO_TEXBEM || in.opcode == D3DSIO_TEXBEML;
    if (m_v1x) {
        // Before ps_1_4 the destination index alone names the sampler unit, the coordinate set and
        // the register that receives the result.
        request.unit = in.dest.index;
        memcpy(request.coord, m_input.texcoord[in.dest.index], sizeof(request.coord));
        request.set = (int)in.dest.index;
        request.swizzle = (uint8_t)D3DVS_NOSWIZZLE;
        // One bit per coordinate set: a projected value of 5 marks sets 0 and 2.
        request.project = (m_input.projected >> in.dest.index) & 1;
        if (bump) {
            // u += m00 du + m10 dv, v += m01 du + m11 dv, with the matrix of the
            // destination's stage and du, dv the source register's red and green.
            const float* d = m_reg.t[in.source[0].index];
            const PlatPsBumpEnv* env = m_input.bumpEnv ? &m_input.bumpEnv[in.dest.index] : nullptr;
            const float* m = env ? env->matrix : m_zero;
            request.perturbed = true;
            // With matrix {0.5, 0, 0, 0.25} and du, dv = 1, -1 the offset is (0.5, -0.25). Without
            // a bump environment the zero matrix gives no offset.
            request.offset[0] = m[0] * d[0] + m[2] * d[1];
            request.offset[1] = m[1] * d[0] + m[3] * d[1];
        }
    } else {
        const PlatPsParam& src = in.source[0];
        // From ps_2_0 the sampler is a source of its own; ps_1_4 still takes the unit from the
        // destination.
        request.unit = m_v20 ? in.source[1].index : in.dest.index;
        Read(src, request.coord);
        // Moves the divisor chosen by the modifier into w, the same choice texcrd makes above.
        if (!m_v20)
            request.coord[3] = src.modifier == D3DSPSM_DZ ? request.coord[2] : request.coord[3];
        // The set number is passed on only when the coordinates come directly from a texture
        // register. Anything computed in another register, or changed by a modifier from ps_2_0
        // on, is reported as -1.
        const bool straight = src.type == D3DSPR_TEXTURE && (src.modifier == D3DSPSM_NONE || !m_v20);
        request.set = straight ? (int)src.index : -1;
        request.swizzle = src.swizzle;
        request.project = in.project;
        request.bias = in.bias ? request.coord[3] : 0.0f;
    }
    // The sampler has to fill all four components, since value is not initialised before the call.
    m_sample(m_context, request, value);
    if (in.opcode == D3DSIO_TEXBEML) {
        // The colour (not alpha) scaled by the source's blue through the stage's
        // luminance scale and offset; the register range then applies as to any write.
        const PlatPsBumpEnv* env = m_input.bumpEnv ? &m_input.bumpEnv[in.dest.index] : nullptr;
        // Blue 0.5 with scale 2 and offset 0.25 gives a factor of 1.25. Without an environment the
        // factor is 0, so the colour turns black and alpha stays.
        const float l = env ? m_reg.t[in.source[0].index][2] * env->lscale + env->loffset : 0.0f;
        for (unsigned i = 0; i < 3; ++i)
            value[i] = value[i] * l;
    }
    Write(in, value);
    return true;
}

bool Machine::Run(PlatPsOutput* output) {
    const PlatPsInstruction* code = m_program->instructions;
    const UINT count = m_program->count;
    for (UINT i = 0; i < count; ++i) {
        const PlatPsInstruction& in = code[i];
        switch (in.opcode) {
            // These have no effect at run time; def values are already in the constant table.
            case D3DSIO_NOP:
            case D3DSIO_DCL:
            case D3DSIO_DEF:
            case D3DSIO_PHASE:
                continue;
            case D3DSIO_TEX:
            case D3DSIO_TEXCOORD:
            case D3DSIO_TEXKILL:
            case D3DSIO_TEXBEM:
            case D3DSIO_TEXBEML:
                // A discard leaves output untouched, so the caller must not read it after false.
                if (!TextureOp(in))
                    return false;
                continue;
        }
        float value[4];
        Compute(in, value);
        // The flag sits on the second instruction of a pair, hence the look ahead. If the first
        // writes r0 and the second reads r0, the second must see the old value, so both are
        // computed before either Write. The extra increment then skips the second.
        if (i + 1 < count && code[i + 1].coissue) {
            // The pair reads its sources before either writes.
            float second[4];
            Compute(code[i + 1], second);
            Write(in, value);
            Write(code[i + 1], second);
            ++i;
            continue;
        }
        Write(in, value);
    }
    // What leaves the program is a number: NaN reaches the target as 0.
    const float* colour = m_v20 ? m_reg.oC[0] : m_reg.r[0];
    // Only NaN is replaced; infinities and values outside 0 to 1 go out as they are.
    for (unsigned i = 0; i < 4; ++i)
        output->color[i] = std::isnan(colour[i]) ? 0.0f : colour[i];
    output->depth = std::isnan(m_reg.depth) ? 0.0f : m_reg.depth;
    output->depthWritten = m_depthWritten;
    return true;
}

} // namespace

// Builds the table PlatPsRun expects. Both arrays need D3D_PS_CONSTANTS rows and must not overlap.
// Values from def replace the device's, and if a register is defined twice the later one wins.
void PlatPsConstants(const PlatPsProgram* program, const float (*device)[4], float (*out)[4]) {
    memcpy(out, device, D3D_PS_CONSTANTS * sizeof(float[4]));
    for (UINT i = 0; i < program->count; ++i) {
        const PlatPsInstruction& in = program->instructions[i];
        if (in.opcode == D3DSIO_DEF && in.dest.index < D3D_PS_CONSTANTS)
            memcpy(out[in.dest.index], in.values, sizeof(in.values));
    }
    // Done after the defs so that they are limited too: 2.5 becomes 1 whether it came from the
    // device or the program.
    if ((program->version & 0xFFFF) < 0x0200)
        for (unsigned r = 0; r < D3D_PS_CONSTANTS; ++r)
            for (unsigned k = 0; k < 4; ++k)
                out[r][k] = Clamp(out[r][k], -1.0f, 1.0f);
}

// Each call builds a fresh Machine, so nothing carries over from one pixel to the next. Returns
// false when the pixel is discarded; output is written only on true.
bool PlatPsRun(const PlatPsProgram* program, const float (*constants)[4], const PlatPsInput& input,
               PlatPsSampleFn sample, void* context, PlatPsOutput* output) {
    Machine machine(program, constants, input, sample, context);
    return machine.Run(output);
}

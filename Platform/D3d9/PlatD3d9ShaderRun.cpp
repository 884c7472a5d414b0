// PlatD3d9ShaderRun: the vertex-shader interpreter and the input fetch.
//
// Runs programs the decoder accepted, so register numbers are known to be in range;
// the only check left is the relative constant read, whose index comes from data
// and reads (0, 0, 0, 0) outside the program's constants. Every operation is one
// float operation as written; the functions the vs_1_1 description leaves to the
// implementation's precision (exp, log, expp, logp, lit, frc) are computed in
// double and rounded once, which is the same on every run.
//
// Scalar instructions read one component: the replicated one, or the w of the
// swizzled source when the swizzle is not a replicate.
#include "Platform/D3d9/PlatD3d9Local.h"
#include "Platform/D3d9/PlatD3d9Shader.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
// a0 when its value cannot be an index: every relative read with it is out of range.
constexpr int32_t kBadAddress = 1 << 30;

// State of one PlatVsRunPart call. The constants and the outOfRange count last for the whole
// batch, while v, r, a0, fog and out are set again for each vertex, so no vertex can see what an
// earlier one left in its registers.
struct Machine {
    // Points at PlatVsRunPart's own merged copy, not at the caller's array, so def values are
    // found here too.
    const float (*c)[4];
    // Rows that may be read, which is the program's limit and not the number of rows the caller
    // supplied.
    UINT constants;
    const float* v; // the vertex's inputs, 16 x 4
    float r[PLAT_VS_TEMPS][4];
    int32_t a0;
    float fog[4], points[4];
    PlatVsOutput* out;
    UINT outOfRange;
};

// Fetches one source operand in the order register, swizzle, negate. A constant read outside the
// range leaves reg at kZero and is counted rather than failing, so the program carries on with
// zeros.
void Read(Machine& m, const PlatVsParam& p, UINT row, float value[4]) {
    static const float kZero[4] = {0, 0, 0, 0};
    const float* reg = kZero;
    switch (p.type) {
        case D3DSPR_TEMP:
            reg = m.r[p.index];
            break;
        case D3DSPR_INPUT:
            reg = m.v + 4 * p.index;
            break;
        case D3DSPR_CONST: {
            // Summed in 64 bits so a negative a0 stays negative and kBadAddress cannot wrap. With
            // a0 = -3, register 5 reads row 2; with a0 = -6 the index is -1 and the read counts as
            // out of range.
            const int64_t index = (p.relative ? (int64_t)m.a0 : 0) + p.index + row;
            if (index >= 0 && index < (int64_t)m.constants)
                reg = m.c[index];
            else
                ++m.outOfRange;
            break;
        }
    }
    for (unsigned i = 0; i < 4; ++i) {
        // Two bits per component, x in the lowest pair: 0xE4 leaves the order alone, 0x1B gives w,
        // z, y, x.
        const float x = reg[(p.swizzle >> (2 * i)) & 3];
        value[i] = p.negate ? -x : x;
    }
}

// Fog and point size go to four-float scratch arrays in the Machine, so Write can treat every
// destination alike whatever its mask; PlatVsRunPart copies the fog value out afterwards.
float* Target(Machine& m, const PlatVsParam& p) {
    switch (p.type) {
        case D3DSPR_TEMP:
            return m.r[p.index];
        case D3DSPR_RASTOUT:
            return p.index == D3DSRO_POSITION ? m.out->position : p.index == D3DSRO_FOG ? m.fog : m.points;
        case D3DSPR_ATTROUT:
            return p.index ? m.out->specular : m.out->diffuse;
        case D3DSPR_TEXCRDOUT:
            return m.out->texcoord[p.index];
    }
    return m.points; // not reached for a decoded program
}

// Stores only the masked components, bit 0 being x, so mask 0x5 changes x and z and keeps y and w.
// The address register takes its value from x and ignores the mask.
void Write(Machine& m, const PlatVsParam& dest, const float value[4]) {
    if (dest.type == D3DSPR_ADDR) { // mov a0.x floors, so 768/255 * b gives 3b
        const float f = std::floor(value[0]);
        // The range is tested before the cast because converting a float that does not fit in
        // int32_t is undefined. NaN fails both comparisons and so becomes kBadAddress as well.
        m.a0 = f >= -16777216.0f && f <= 16777216.0f ? (int32_t)f : kBadAddress;
        return;
    }
    float* reg = Target(m, dest);
    for (unsigned i = 0; i < 4; ++i)
        if (dest.mask & (1u << i))
            reg[i] = value[i];
}

// Expects the value Read produced, already swizzled and negated. With swizzle 0x55 all four slots
// hold y; with 0xE4 the result is the register's own w.
float Scalar(const PlatVsParam& p, const float value[4]) {
    const uint8_t s = p.swizzle;
    return s == 0x00 || s == 0x55 || s == 0xAA || s == 0xFF ? value[0] : value[3];
}

// Adds strictly left to right, starting from the first product and not from zero. Float addition
// is not associative, so another order could change the last bit of the result.
float Dot(const float* a, const float* b, unsigned n) {
    float sum = a[0] * b[0];
    for (unsigned i = 1; i < n; ++i)
        sum = sum + a[i] * b[i];
    return sum;
}

void Splat(float out[4], float x) {
    out[0] = out[1] = out[2] = out[3] = x;
}

// Both zeros compare equal to 0.0f, so rcp of -0 gives positive infinity. The root form drops the
// sign first: rsq of -4 is 0.5, while rcp of -4 is -0.25.
void Reciprocal(float out[4], float x, bool root) {
    if (root)
        x = std::fabs(x);
    if (x == 1.0f)
        Splat(out, 1.0f);
    else if (x == 0.0f)
        Splat(out, kInf);
    else
        Splat(out, (float)(1.0 / (root ? std::sqrt((double)x) : (double)x)));
}

// Runs one instruction. All sources are copied to s before anything is written, so an instruction
// may name the same register as source and destination. Most cases fill the whole of d and leave
// the mask to the Write at the end; the matrix case does its own Write.
void Step(Machine& m, const PlatVsInstruction& in) {
    float s[3][4], d[4];
    const unsigned sources = in.sourceCount;
    for (unsigned i = 0; i < sources; ++i)
        Read(m, in.source[i], 0, s[i]);
    const float* a = s[0];
    const float* b = s[1];
    switch (in.opcode) {
        case D3DSIO_MOV:
            memcpy(d, a, sizeof(d));
            break;
        case D3DSIO_ADD:
            for (unsigned i = 0; i < 4; ++i)
                d[i] = a[i] + b[i];
            break;
        case D3DSIO_SUB:
            for (unsigned i = 0; i < 4; ++i)
                d[i] = a[i] - b[i];
            break;
        case D3DSIO_MUL:
            for (unsigned i = 0; i < 4; ++i)
                d[i] = a[i] * b[i];
            break;
        case D3DSIO_MAD:
            for (unsigned i = 0; i < 4; ++i) {
                // Kept in a float of its own so the code spells out two steps, a rounded product
                // and then a rounded sum, as a mul followed by an add would give.
                const float product = a[i] * b[i];
                d[i] = product + s[2][i];
            }
            break;
        case D3DSIO_RCP:
        case D3DSIO_RSQ:
            Reciprocal(d, Scalar(in.source[0], a), in.opcode == D3DSIO_RSQ);
            break;
        case D3DSIO_DP3:
            Splat(d, Dot(a, b, 3));
            break;
        case D3DSIO_DP4:
            Splat(d, Dot(a, b, 4));
            break;
        // The comparison decides ties and NaN: min takes b when the two are equal, max takes a,
        // and both take b when either side is NaN. For equal values this only shows in the sign of
        // a zero.
        case D3DSIO_MIN:
            for (unsigned i = 0; i < 4; ++i)
                d[i] = a[i] < b[i] ? a[i] : b[i];
            break;
        case D3DSIO_MAX:
            for (unsigned i = 0; i < 4; ++i)
                d[i] = a[i] >= b[i] ? a[i] : b[i];
            break;
        // A comparison with NaN is false, so slt and sge both give 0 there and are not each
        // other's complement.
        case D3DSIO_SLT:
            for (unsigned i = 0; i < 4; ++i)
                d[i] = a[i] < b[i] ? 1.0f : 0.0f;
            break;
        case D3DSIO_SGE:
            for (unsigned i = 0; i < 4; ++i)
                d[i] = a[i] >= b[i] ? 1.0f : 0.0f;
            break;
        case D3DSIO_EXP:
            Splat(d, (float)std::exp2((double)Scalar(in.source[0], a)));
            break;
        case D3DSIO_LOG: {
            // The sign is dropped first, so log of -8 is 3.
            const double x = std::fabs((double)Scalar(in.source[0], a));
            Splat(d, x == 0 ? -kInf : (float)std::log2(x));
            break;
        }
        // Splits x so that d[0] times 2 to the power d[1] equals d[2], up to rounding. For x =
        // -1.25 the floor is -2, giving 0.25, 0.75 and about 0.42. Because of the floor, the
        // fraction counts up from the lower integer for negative x too.
        case D3DSIO_EXPP: {
            const double x = Scalar(in.source[0], a);
            const double whole = std::floor(x);
            d[0] = (float)std::exp2(whole);
            d[1] = (float)(x - whole);
            d[2] = (float)std::exp2(x);
            d[3] = 1.0f;
            break;
        }
        case D3DSIO_LOGP: {
            const double x = std::fabs((double)Scalar(in.source[0], a));
            // Zero needs its own branch: frexp gives 0 with exponent 0 for it, which the general
            // case would turn into -1 and 0.
            if (x == 0) {
                d[0] = d[1] = d[2] = -kInf;
            } else if (!std::isfinite(x)) {
                // Infinity and NaN pass straight through, since frexp leaves the exponent
                // unspecified for them.
                d[0] = d[1] = d[2] = (float)x;
            } else {
                int exponent;
                const double mantissa = std::frexp(x, &exponent); // [0.5, 1)
                // Moves frexp's mantissa range to [1, 2), which takes one off the exponent. For x
                // = 12, frexp gives 0.75 and 4, so d[0] is 3, d[1] is 1.5 and d[2] is about 3.585.
                d[0] = (float)(exponent - 1);
                d[1] = (float)(2 * mantissa);
                d[2] = (float)std::log2(x);
            }
            d[3] = 1.0f;
            break;
        }
        case D3DSIO_LIT: {
            const double limit = 127.9961;
            double power = a[3];
            // NaN fails both comparisons and is passed on to pow unchanged.
            power = power < -limit ? -limit : power > limit ? limit : power;
            d[0] = 1.0f;
            d[1] = a[0] > 0 ? a[0] : 0.0f;
            // Needs both x and y positive, so pow never sees a negative base. A source of (0.5,
            // 0.5, any, 2) gives (1, 0.5, 0.25, 1).
            d[2] = a[0] > 0 && a[1] > 0 ? (float)std::pow((double)a[1], power) : 0.0f;
            d[3] = 1.0f;
            break;
        }
        // With d*d in y and z of the first source and 1/d in y and w of the second, the result is
        // (1, d, d*d, 1/d), the terms of a distance attenuation.
        case D3DSIO_DST:
            d[0] = 1.0f;
            d[1] = a[1] * b[1];
            d[2] = a[2];
            d[3] = b[3];
            break;
        case D3DSIO_FRC:
            // Floor rounds towards minus infinity, so -0.25 gives 0.75 and not -0.25.
            for (unsigned i = 0; i < 4; ++i)
                d[i] = (float)((double)a[i] - std::floor((double)a[i]));
            break;
        case D3DSIO_M4x4:
        case D3DSIO_M4x3:
        case D3DSIO_M3x4:
        case D3DSIO_M3x3:
        case D3DSIO_M3x2: {
            // Rows of dot products: row k reads the matrix register k above the first.
            const unsigned width = in.opcode <= D3DSIO_M4x3 ? 4 : 3;
            // The first digit in the opcode name is the width of each dot product, the second the
            // number of rows: m4x3 does three four-component products. The width test above relies
            // on m4x4 and m4x3 having the lowest opcodes of the group.
            const unsigned rows = in.opcode == D3DSIO_M4x4 || in.opcode == D3DSIO_M3x4 ? 4
                                  : in.opcode == D3DSIO_M3x2                           ? 2
                                                                                       : 3;
            Splat(d, 0.0f);
            for (unsigned k = 0; k < rows; ++k) {
                float row[4];
                // Read adds k on top of a0 and checks each row by itself, so a matrix that
                // straddles the end of the constants gives real values for the rows inside and
                // zeros for the rest.
                Read(m, in.source[1], k, row);
                d[k] = Dot(a, row, width);
            }
            PlatVsParam dest = in.dest;
            // Components without a row must keep their old contents: three rows give 0x7, so w is
            // left untouched even if the instruction's mask names it. The mask is changed on a
            // copy because the program is const.
            dest.mask &= (uint8_t)((1u << rows) - 1);
            Write(m, dest, d);
            return;
        }
        default: // nop, dcl and def do nothing when run
            return;
    }
    Write(m, in.dest, d);
}

// The values an output register holds before the program runs, and so what a vertex gets for
// anything the program does not write.
const float kDefaultDiffuse[4] = {1, 1, 1, 1};
const float kDefaultSpecular[4] = {0, 0, 0, 0};
const float kDefaultTexcoord[4] = {0, 0, 0, 1};

} // namespace

UINT PlatVsRun(const PlatVsProgram* program, const float (*constants)[4], UINT constantRows, const PlatVsInput* inputs,
               PlatVsOutput* outputs, UINT count) {
    return PlatVsRunPart(program, nullptr, constants, constantRows, inputs, outputs, count);
}

// Answered from the decoded instructions without running any. When this is false, a0 has no
// influence on which constants are read.
bool PlatVsReadsRelative(const PlatVsProgram* program) {
    for (UINT i = 0; i < program->count; ++i)
        for (unsigned s = 0; s < program->instructions[i].sourceCount; ++s)
            if (program->instructions[i].source[s].relative)
                return true;
    return false;
}

// Fills keep for PlatVsRunPart, one byte per instruction, so that running only the marked ones
// makes the same relative reads as the whole program. For mul r0, v1, c9; mov a0.x, r0.x; dp4 r2,
// v0, c[a0.x]; mov oD0, v2 the result is 1, 1, 1, 0: the dp4 makes a0 live, the mov makes r0 live,
// and the colour write feeds no address.
void PlatVsAddressingPart(const PlatVsProgram* program, std::vector<uint8_t>* keep) {
    // Backwards: a register is live when a kept instruction reads it before anything
    // overwrites it whole. An instruction that writes a live register is needed (and
    // what it reads becomes live); one that reads through a0 is kept for its reads and
    // needs only a0.
    keep->assign(program->count, 0);
    // Bit n stands for temporary n. Liveness is tracked for whole registers, not components, which
    // can keep an instruction too many.
    uint32_t liveTemps = 0;
    bool liveA0 = false;
    for (UINT i = program->count; i-- > 0;) {
        const PlatVsInstruction& in = program->instructions[i];
        if (in.opcode == D3DSIO_DCL || in.opcode == D3DSIO_DEF || in.opcode == D3DSIO_NOP)
            continue;
        const PlatVsParam& d = in.dest;
        const bool needed = (d.type == D3DSPR_TEMP && (liveTemps >> d.index & 1)) || (d.type == D3DSPR_ADDR && liveA0);
        bool relative = false;
        for (unsigned s = 0; s < in.sourceCount; ++s)
            relative = relative || in.source[s].relative;
        if (!needed && !relative)
            continue;
        (*keep)[i] = 1;
        // The destination is cleared before the sources are added. In the other order, add r0, r0,
        // c1 would erase its own need for the earlier r0. A partial write clears nothing, because
        // the remaining components still come from earlier instructions.
        if (needed) {
            if (d.type == D3DSPR_TEMP && (d.mask & 0xF) == 0xF)
                liveTemps &= ~(1u << d.index);
            if (d.type == D3DSPR_ADDR)
                liveA0 = false;
            const bool matrix = in.opcode >= D3DSIO_M4x4 && in.opcode <= D3DSIO_M3x2;
            for (unsigned s = 0; s < in.sourceCount; ++s) {
                const PlatVsParam& p = in.source[s];
                if (p.type == D3DSPR_TEMP)
                    for (unsigned row = 0; row < (matrix && s == 1 ? 4u : 1u); ++row)
                        if (p.index + row < PLAT_VS_TEMPS)
                            liveTemps |= 1u << (p.index + row);
            }
        }
        // Comes after liveA0 is cleared above, so mov a0.x, c[a0.x] still asks for the instruction
        // that set the previous a0.
        if (relative)
            liveA0 = true;
    }
}

// Runs the program over count vertices, skipping instructions whose keep byte is 0; a null keep
// runs them all. Returns the number of out-of-range constant reads over the whole batch.
UINT PlatVsRunPart(const PlatVsProgram* program, const uint8_t* keep, const float (*constants)[4], UINT constantRows,
                   const PlatVsInput* inputs, PlatVsOutput* outputs, UINT count) {
    // The device's constants with this program's def values in their place.
    float c[D3D_VS_CONSTANTS][4];
    const UINT limit = program->constantLimit < D3D_VS_CONSTANTS ? program->constantLimit : D3D_VS_CONSTANTS;
    // Rows between this and limit stay zero but remain in range. With 10 rows supplied and a limit
    // of 96, reading row 50 gives zeros and is not counted.
    const UINT rows = constantRows < limit ? constantRows : limit;
    memset(c, 0, sizeof(c));
    if (rows)
        memcpy(c, constants, rows * sizeof(c[0]));
    // Runs after the copy so a def overrides the caller's constant in the same register. It
    // ignores keep, which leaves def instructions unmarked although their values are still needed.
    for (UINT i = 0; i < program->count; ++i) {
        const PlatVsInstruction& in = program->instructions[i];
        if (in.opcode == D3DSIO_DEF && in.dest.index < limit)
            memcpy(c[in.dest.index], in.values, sizeof(c[0]));
    }
    Machine m;
    m.c = c;
    m.constants = limit;
    m.outOfRange = 0;
    for (UINT vertex = 0; vertex < count; ++vertex) {
        PlatVsOutput& out = outputs[vertex];
        memset(m.r, 0, sizeof(m.r));
        m.a0 = 0;
        m.v = &inputs[vertex].v[0][0];
        m.out = &out;
        const float position[4] = {0, 0, 0, 1};
        memcpy(out.position, position, sizeof(position));
        memcpy(out.diffuse, kDefaultDiffuse, sizeof(kDefaultDiffuse));
        memcpy(out.specular, kDefaultSpecular, sizeof(kDefaultSpecular));
        for (auto& t : out.texcoord)
            memcpy(t, kDefaultTexcoord, sizeof(kDefaultTexcoord));
        // Starting at 1 makes out.fog 1 for a program that never writes fog.
        Splat(m.fog, 1.0f);
        for (UINT i = 0; i < program->count; ++i)
            if (!keep || keep[i])
                Step(m, program->instructions[i]);
        out.fog = m.fog[0];
    }
    return m.outOfRange;
}

// ---- input fetch --------------------------------------------------------------------------------

UINT PlatVsElementBytes(uint8_t type) {
    // A result of 0 means the type is not supported; PlatVsPlanFetch relies on that to pass over
    // such elements.
    switch (type) {
        case D3DDECLTYPE_FLOAT1:
        case D3DDECLTYPE_D3DCOLOR:
        case D3DDECLTYPE_UBYTE4:
            return 4;
        case D3DDECLTYPE_FLOAT2:
            return 8;
        case D3DDECLTYPE_FLOAT3:
            return 12;
        case D3DDECLTYPE_FLOAT4:
            return 16;
    }
    return 0;
}

void PlatVsDecodeElement(uint8_t type, const uint8_t* bytes, float out[4]) {
    // Set first so that short types leave the rest at their defaults: a FLOAT2 of (u, v) becomes
    // (u, v, 0, 1).
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    switch (type) {
        case D3DDECLTYPE_FLOAT1:
        case D3DDECLTYPE_FLOAT2:
        case D3DDECLTYPE_FLOAT3:
        case D3DDECLTYPE_FLOAT4:
            memcpy(out, bytes, PlatVsElementBytes(type));
            break;
        case D3DDECLTYPE_D3DCOLOR: // stored B, G, R, A: x is red, bits 16-23
            out[0] = bytes[2] / 255.0f;
            out[1] = bytes[1] / 255.0f;
            out[2] = bytes[0] / 255.0f;
            out[3] = bytes[3] / 255.0f;
            break;
        // Unlike a colour, these bytes are not scaled: 255 becomes 255.0, which suits matrix
        // indices.
        case D3DDECLTYPE_UBYTE4:
            for (unsigned i = 0; i < 4; ++i)
                out[i] = bytes[i];
            break;
    }
}

// Translates an FVF code into declaration elements on stream 0. The array needs room for 13
// entries: two for position and blend data, normal, diffuse, eight texture sets and the end
// marker. The count returned leaves out the marker. A rejected code returns 0, as does a code with
// no fields.
UINT PlatVsElementsFromFvf(DWORD fvf, D3DVERTEXELEMENT9* elements) {
    // Bits outside this set are refused, including those that give a texture set another size,
    // which is why every set below can be FLOAT2.
    const DWORD known =
        D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEXCOUNT_MASK | D3DFVF_LASTBETA_D3DCOLOR;
    const DWORD textures = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if ((fvf & ~known) || textures > 8 || ((fvf & D3DFVF_LASTBETA_D3DCOLOR) && (fvf & 0xE) != D3DFVF_XYZB1))
        return 0;
    UINT n = 0;
    uint16_t offset = 0;
    // Elements are packed without gaps, so the calls must follow the order of the fields in
    // memory. XYZ, normal and one texture set land at offsets 0, 12 and 24.
    auto add = [&](uint8_t type, uint8_t usage, uint8_t index) {
        elements[n++] = D3DVERTEXELEMENT9{0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index};
        offset = (uint16_t)(offset + PlatVsElementBytes(type));
    };
    switch (fvf & D3DFVF_POSITION_MASK) {
        case 0:
            break;
        case D3DFVF_XYZ:
            add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
            break;
        case D3DFVF_XYZRHW:
            add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0);
            break;
        case D3DFVF_XYZB1:
            add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
            if (fvf & D3DFVF_LASTBETA_D3DCOLOR)
                add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDINDICES, 0);
            else
                add(D3DDECLTYPE_FLOAT1, 1 /* blend weight */, 0);
            break;
        default:
            return 0;
    }
    if (fvf & D3DFVF_NORMAL)
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
    if (fvf & D3DFVF_DIFFUSE)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
    for (DWORD i = 0; i < textures; ++i)
        add(D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, (uint8_t)i);
    elements[n] = D3DDECL_END;
    return n;
}

// Matches each declared input to the first element with the same usage and index, a stream number
// in range and a supported type. On failure it stops at the first unmatched input, leaving the
// plan incomplete and *missing describing that input.
bool PlatVsPlanFetch(const PlatVsProgram* program, const D3DVERTEXELEMENT9* elements, UINT elementCount,
                     PlatVsFetchPlan* plan, const char** missing) {
    // Outlives the call because *missing points at it. Each thread has its own copy, which holds
    // until the next failure on that thread.
    static thread_local char text[48];
    for (unsigned n = 0; n < PLAT_VS_INPUTS; ++n) {
        // Stays -1 for an input the program does not declare, and PlatVsFetch then supplies (0, 0,
        // 0, 1).
        plan->element[n] = -1;
        if (!(program->inputsDeclared & (1u << n)))
            continue;
        for (UINT e = 0; e < elementCount; ++e) {
            const D3DVERTEXELEMENT9& el = elements[e];
            if (el.Usage == program->inputUsage[n] && el.UsageIndex == program->inputUsageIndex[n] &&
                el.Stream < D3D_STREAMS && PlatVsElementBytes(el.Type)) {
                plan->element[n] = (int16_t)e;
                break;
            }
        }
        if (plan->element[n] < 0) {
            const char* name = PlatVsUsageName(program->inputUsage[n]);
            // A precision of zero prints nothing for the value 0, so usage index 0 shows no digit
            // while index 1 shows as a 1 after the name.
            snprintf(text, sizeof(text), "dcl_%s%.0u v%u", name ? name : "?", program->inputUsageIndex[n], n);
            *missing = text;
            return false;
        }
    }
    *missing = nullptr;
    return true;
}

// Gathers one vertex's inputs. The elements must be the array the plan was made from, as the plan
// holds indices into it. When this returns false, input may be partly filled.
bool PlatVsFetch(const PlatVsFetchPlan& plan, const D3DVERTEXELEMENT9* elements, const PlatVsStream* streams,
                 UINT vertex, PlatVsInput* input) {
    for (unsigned n = 0; n < PLAT_VS_INPUTS; ++n) {
        float* v = input->v[n];
        if (plan.element[n] < 0) {
            v[0] = v[1] = v[2] = 0.0f;
            v[3] = 1.0f;
            continue;
        }
        const D3DVERTEXELEMENT9& el = elements[plan.element[n]];
        const PlatVsStream& stream = streams[el.Stream];
        // Widened before multiplying, since a large vertex number times the stride can exceed 32
        // bits.
        const uint64_t at = (uint64_t)vertex * stream.stride + el.Offset;
        // An element may end exactly at the end of the stream: with stride 32, offset 24 and 8
        // bytes, vertex 2 ends at 96 and fits a length of 96.
        if (!stream.bits || at + PlatVsElementBytes(el.Type) > stream.length)
            return false;
        PlatVsDecodeElement(el.Type, stream.bits + at, v);
    }
    return true;
}

// ---- the device's vertex processing -------------------------------------------------------------

UINT PlatD3dLayout(const PlatD3dState& state, D3DVERTEXELEMENT9* buffer, const D3DVERTEXELEMENT9** elements) {
    // A declaration takes precedence over the FVF code. Without one, *elements points into the
    // caller's buffer, which must then live as long as the layout is used.
    if (state.declaration) {
        *elements = state.declaration->m_elements;
        return state.declaration->m_count;
    }
    *elements = buffer;
    return PlatVsElementsFromFvf(state.fvf, buffer);
}

void PlatD3dStreams(const PlatD3dState& state, PlatVsStream* streams) {
    for (unsigned s = 0; s < D3D_STREAMS; ++s) {
        const IDirect3DVertexBuffer9* buffer = state.streams[s];
        streams[s] = {};
        // Checking the offset first keeps the subtraction below from wrapping. A stream with no
        // buffer, or with its offset at or past the end, stays empty, and PlatVsFetch refuses to
        // read from it.
        if (buffer && state.streamOffsets[s] < buffer->m_length)
            streams[s] = {buffer->m_bits + state.streamOffsets[s], buffer->m_length - state.streamOffsets[s],
                          state.streamStrides[s]};
    }
}

namespace {
// One total for the whole process, atomic so that shading on several threads does not lose counts.
std::atomic<uint64_t> s_interpreted{0};
} // namespace

uint64_t PlatD3d9InterpretedVerticesForTests() {
    return s_interpreted.load();
}

// Needs a vertex shader with a decoded program in state. A return of 1 means the layout lacks a
// declared input, named by *missing, and *readsOutside is then not set. As an HRESULT, 1 is not a
// failure code, so callers must compare with it directly.
HRESULT PlatD3dShade(const PlatD3dState& state, const PlatVsStream* streams, uint64_t first, UINT count,
                     PlatVsOutput* outputs, PlatD3dCall& call, const char** missing, UINT* readsOutside) {
    const PlatVsProgram* program = state.vertexShader->m_program;
    D3DVERTEXELEMENT9 fvfElements[D3D_MAX_DECL_ELEMENTS + 1];
    const D3DVERTEXELEMENT9* elements;
    const UINT elementCount = PlatD3dLayout(state, fvfElements, &elements);
    PlatVsFetchPlan plan;
    if (!PlatVsPlanFetch(program, elements, elementCount, &plan, missing))
        return 1;
    // In slices, so a large batch needs no large buffer of inputs.
    constexpr UINT kSlice = 64;
    PlatVsInput inputs[kSlice];
    *readsOutside = 0;
    for (UINT done = 0; done < count;) {
        // A count of 150 runs as 64, 64 and 22.
        const UINT n = count - done < kSlice ? count - done : kSlice;
        for (UINT i = 0; i < n; ++i) {
            const uint64_t vertex = first + done + i;
            // The 32-bit test comes before the cast, which would otherwise wrap to a low vertex
            // number. A failure here stops the batch, but slices already finished have been
            // written to outputs and counted.
            if (vertex > 0xFFFFFFFFu || !PlatVsFetch(plan, elements, streams, (UINT)vertex, &inputs[i])) {
                call.U("vertex", vertex).S("fault", "outside the stream");
                return D3DERR_INVALIDCALL;
            }
        }
        *readsOutside += PlatVsRun(program, state.vsConstants, D3D_VS_CONSTANTS, inputs, outputs + done, n);
        s_interpreted += n;
        done += n;
    }
    return D3D_OK;
}

HRESULT PlatD3d9RunVertexShader(IDirect3DDevice9* device, UINT first, UINT count, PlatVsOutput* outputs) {
    PlatD3dCall call("RunVertexShader");
    call.U("first", first).U("count", count);
    const PlatD3dState& state = device->m_state;
    if (!state.vertexShader || !state.vertexShader->m_program || !outputs)
        return call.S("fault", "no vertex shader").Done(D3DERR_INVALIDCALL);
    PlatVsStream streams[D3D_STREAMS];
    PlatD3dStreams(state, streams);
    const char* missing = nullptr;
    UINT outside = 0;
    const HRESULT result = PlatD3dShade(state, streams, first, count, outputs, call, &missing, &outside);
    if (result == 1)
        return call.S("missing", missing).Done(D3DERR_INVALIDCALL);
    if (result != D3D_OK)
        return call.Done(result);
    // Reads outside the constants are only reported in the call record; they yield zeros, so the
    // call still succeeds.
    if (outside)
        call.U("readsOutside", outside);
    return call.Done(D3D_OK);
}

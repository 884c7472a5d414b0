// PlatD3d9PixelShader: the pixel-shader runtime of the Direct3D 9 stand-in: a decoder
// that checks a ps_1_1 .. ps_1_4 or ps_2_0 stream once and keeps its instructions
// decoded, a disassembler, and an interpreter that runs a program for one pixel.
//
// Guarantees: a stream from outside (a compiled shader of a material file, or fuzzed
// bytes) is never trusted: every refusal names the rule it broke, nothing is read
// past the count given, and a program that decodes runs on any inputs, constants and
// texels without reading outside its registers. Running is deterministic: each
// operation is one float operation, rounded as written.
//
// Precision: ps_1_x registers hold fixed-point values, modelled as floats clamped to
// [-max, max] on every register write (max is the device's PixelShader1xMaxValue)
// and constants clamped to [-1, 1] where they are read; ps_2_0 runs in 32-bit floats.
//
// Our choices where Direct3D 9 leaves the hardware free: a sample whose coordinates
// come straight from a texture-coordinate register takes that register's screen
// derivatives (so mip levels match the fixed-function stages); a dependent read
// (coordinates computed by the program) samples the top level.
//
// The token numbers are those of the public Direct3D 9 shader token format, so a
// compiled shader runs unchanged.
#pragma once

#include "Platform/D3d9/PlatD3d9Shader.h"

// ---- tokens beyond the vertex ones ----------------------------------------------------------------
enum : DWORD {
    D3DSIO_LRP = 18,
    D3DSIO_CRS = 33,
    D3DSIO_POW = 32,
    D3DSIO_ABS = 35,
    D3DSIO_NRM = 36,
    D3DSIO_SINCOS = 37,
    D3DSIO_TEXCOORD = 64, // texcoord (ps_1_1 .. 1_3), texcrd (ps_1_4)
    D3DSIO_TEXKILL = 65,
    D3DSIO_TEX = 66, // tex (ps_1_1 .. 1_3), texld (ps_1_4, ps_2_0)
    D3DSIO_TEXBEM = 67,  // ps_1_1 .. 1_3: a lookup offset by an earlier register's du, dv
    D3DSIO_TEXBEML = 68, // texbem, then scaled by that register's luminance
    D3DSIO_CND = 80,
    D3DSIO_CMP = 88,
    D3DSIO_DP2ADD = 90,
    D3DSIO_PHASE = 0xFFFD,
};
// Pixel register types (bits 28-30 with bits 11-12 above them).
enum : DWORD {
    D3DSPR_TEXTURE = 3,   // t0 .. t7
    D3DSPR_CONSTINT = 7,  // i0 .. i15
    D3DSPR_COLOROUT = 8,  // oC0 .. oC3
    D3DSPR_DEPTHOUT = 9,  // oDepth
    D3DSPR_SAMPLER = 10,  // s0 .. s15
    D3DSPR_CONSTBOOL = 14 // b0 .. b15
};
// The luminance terms of a stage's bump environment (its matrix is D3DTSS_BUMPENVMAT00 ..
// D3DTSS_BUMPENVMAT11), floats as bits.
enum : DWORD { D3DTSS_BUMPENVLSCALE = 22, D3DTSS_BUMPENVLOFFSET = 23 };
constexpr DWORD D3DSI_COISSUE = 0x40000000;
constexpr unsigned D3DSI_INSTLENGTH_SHIFT = 24; // 4 bits, ps_2_0 and later
constexpr DWORD D3DSI_TEXLD_PROJECT = 0x00010000;
constexpr DWORD D3DSI_TEXLD_BIAS = 0x00020000;
constexpr unsigned D3DSP_REGTYPE_SHIFT2 = 8; // bits 11-12 hold type bits 3-4
constexpr DWORD D3DSPDM_SATURATE = 1u << 20;
constexpr DWORD D3DSPDM_PARTIALPRECISION = 2u << 20;
constexpr DWORD D3DSPDM_MSAMPCENTROID = 4u << 20;
constexpr unsigned D3DSP_DSTSHIFT_SHIFT = 24; // 4-bit signed: 1 _x2, 2 _x4, 3 _x8, -1 _d2 ...
constexpr unsigned D3DSP_TEXTURETYPE_SHIFT = 27; // in a sampler's dcl token
enum : DWORD { D3DSTT_2D = 2, D3DSTT_CUBE = 3, D3DSTT_VOLUME = 4 };
// Source modifiers (bits 24-27 of a source token).
enum : DWORD {
    D3DSPSM_NONE = 0,
    D3DSPSM_BIAS = 2,
    D3DSPSM_BIASNEG = 3,
    D3DSPSM_SIGN = 4,
    D3DSPSM_SIGNNEG = 5,
    D3DSPSM_COMP = 6,
    D3DSPSM_X2 = 7,
    D3DSPSM_X2NEG = 8,
    D3DSPSM_DZ = 9,
    D3DSPSM_DW = 10,
};

// Builders of pixel parameter tokens (tests and the fuzz seeds write streams with them).
constexpr DWORD PlatPsReg(DWORD type, DWORD index) {
    return D3DSP_PARAM_BIT | (type & 7) << D3DSP_REGTYPE_SHIFT | (type & 0x18) << D3DSP_REGTYPE_SHIFT2 | index;
}
constexpr DWORD PlatPsDst(DWORD type, DWORD index, DWORD mask = 0xF, DWORD modifiers = 0) {
    return PlatPsReg(type, index) | mask << D3DSP_WRITEMASK_SHIFT | modifiers;
}
constexpr DWORD PlatPsSrc(DWORD type, DWORD index, DWORD swizzle = D3DVS_NOSWIZZLE, DWORD modifier = 0) {
    return PlatPsReg(type, index) | swizzle << D3DVS_SWIZZLE_SHIFT | modifier << D3DSP_SRCMOD_SHIFT;
}
// An instruction token with its ps_2_0 length field.
constexpr DWORD PlatPsOp(DWORD opcode, DWORD length = 0, DWORD control = 0) {
    return opcode | length << D3DSI_INSTLENGTH_SHIFT | control;
}

// ---- decoded programs -----------------------------------------------------------------------------
constexpr unsigned PLAT_PS_TEMPS = 12;    // r0 .. r11 (ps_2_0)
constexpr unsigned PLAT_PS_TEXCOORDS = 8; // t0 .. t7
constexpr unsigned PLAT_PS_COLORS = 2;    // v0, v1
constexpr unsigned PLAT_PS_SAMPLERS = 16; // s0 .. s15
constexpr unsigned PLAT_PS_OUTPUTS = 4;   // oC0 .. oC3

struct PlatPsParam {
    uint8_t type;     // D3DSPR_*
    uint8_t mask;     // destination: write mask
    uint8_t swizzle;  // source: component selects, 2 bits each, x first
    uint8_t modifier; // source: D3DSPSM_*
    uint16_t index;
};

struct PlatPsInstruction {
    uint16_t opcode;
    uint8_t sourceCount;
    uint8_t coissue;     // runs beside the instruction before it (ps_1_x)
    uint8_t saturate;    // destination clamped to [0, 1]
    int8_t shift;        // destination scale: 2^shift
    uint8_t project;     // texld: coordinates divided by w (texldp, or a _dw/_dz source in ps_1_4)
    uint8_t bias;        // texldb
    uint8_t textureType; // dcl of a sampler: D3DSTT_*
    PlatPsParam dest;
    PlatPsParam source[3];
    float values[4]; // def
};

struct PlatPsProgram {
    DWORD version;
    PlatPsInstruction* instructions; // dcl, def and phase included, in stream order
    UINT count;
    uint16_t samplers;     // bit n: sampler / texture unit n is read
    bool writesDepth;      // oDepth written (ps_2_0)
    bool bumps;            // texbem or texbeml used (ps_1_1 .. 1_3)
    float maxValue;        // ps_1_x register range
};

// What a stream is checked against: the caps' version and ps_1_x range.
struct PlatPsLimits {
    DWORD version;
    float maxValue;
};
PlatPsLimits PlatPsLimitsFromCaps(const D3DCAPS9& caps);

// Decodes and checks count tokens (version to end token, nothing after). Null when a
// rule is broken: *rule names it and *at (if given) is the token it was found at.
PlatPsProgram* PlatPsDecode(const DWORD* tokens, UINT count, const PlatPsLimits& limits, const char** rule,
                            UINT* at = nullptr);
void PlatPsFree(PlatPsProgram* program);

// The program as assembly text, one instruction a line, starting with "ps_2_0"; a
// co-issued instruction starts with "+". Writes at most capacity bytes with the
// terminator and returns the full length.
UINT PlatPsDisassemble(const PlatPsProgram* program, char* text, UINT capacity);

// ---- running --------------------------------------------------------------------------------------
// A texture read the program asks for: unit, coordinates (after any division by w
// the request asks for), and, when they come straight from texture-coordinate set
// `set` (else -1), the swizzle they were read through, so the caller can give the
// sample that set's screen derivatives.
struct PlatPsSampleRequest {
    unsigned unit;
    float coord[4];
    int set;
    uint8_t swizzle;
    bool project; // coord is to be divided by its w
    float bias;   // texldb: added to the level of detail
    // texbem and texbeml: offset added to u and v after any division by w (the
    // derivatives stay those of the coordinates).
    bool perturbed;
    float offset[2];
};
typedef void (*PlatPsSampleFn)(void* context, const PlatPsSampleRequest& request, float out[4]);

// One stage's bump environment, as its texture stage states hold it: the matrix
// (00, 01, 10, 11) and the luminance scale and offset.
struct PlatPsBumpEnv {
    float matrix[4];
    float lscale, loffset;
};

struct PlatPsInput {
    float color[PLAT_PS_COLORS][4];
    float texcoord[PLAT_PS_TEXCOORDS][4];
    // For ps_1_1 .. 1_3's tex: whether a unit divides its coordinates by w.
    uint8_t projected; // bit n: unit n
    // texbem and texbeml read the environment of their destination's stage, from
    // PLAT_PS_TEXCOORDS entries by stage; null leaves every lookup unperturbed.
    const PlatPsBumpEnv* bumpEnv = nullptr;
};
struct PlatPsOutput {
    float color[4];
    float depth;
    bool depthWritten;
};

// The constants a draw runs with: the device's c0 .. c31 with the program's def values
// in their place (and, for ps_1_x, clamped to [-1, 1] as the registers hold them).
void PlatPsConstants(const PlatPsProgram* program, const float (*device)[4], float (*out)[4] /* [32] */);

// Runs the program for one pixel with the constants PlatPsConstants made. False when
// texkill discarded the pixel.
bool PlatPsRun(const PlatPsProgram* program, const float (*constants)[4], const PlatPsInput& input,
               PlatPsSampleFn sample, void* context, PlatPsOutput* output);

// PlatD3d9Shader: the vs_1_x vertex-shader runtime of the Direct3D 9 stand-in: the
// token table, a decoder that checks a stream against the vs_1_1 rules once and
// keeps its instructions decoded, a disassembler, the input fetch from vertex
// layouts, and an interpreter that runs a program over vertices in 32-bit floats.
//
// Guarantees: a stream from outside (a shader the caller built, or fuzzed bytes) is
// never trusted: every refusal names the rule it broke, nothing is read past the
// count given, and a program that decodes runs on any inputs and constants without
// reading outside its registers. Running is deterministic: each operation is one
// float operation, rounded as written (mad is a multiply, then an add).
//
// The token numbers below are those of the public vs_1_1 token format; they are
// shared with the shader generator, which writes the same streams.
#pragma once

#include "Platform/D3d9/PlatD3d9.h"

#include <vector>

// ---- tokens ---------------------------------------------------------------------------------------
// Instruction opcodes (bits 0-15 of an instruction token).
enum : DWORD {
    D3DSIO_NOP = 0,
    D3DSIO_MOV = 1,
    D3DSIO_ADD = 2,
    D3DSIO_SUB = 3,
    D3DSIO_MAD = 4,
    D3DSIO_MUL = 5,
    D3DSIO_RCP = 6,
    D3DSIO_RSQ = 7,
    D3DSIO_DP3 = 8,
    D3DSIO_DP4 = 9,
    D3DSIO_MIN = 10,
    D3DSIO_MAX = 11,
    D3DSIO_SLT = 12,
    D3DSIO_SGE = 13,
    D3DSIO_EXP = 14,
    D3DSIO_LOG = 15,
    D3DSIO_LIT = 16,
    D3DSIO_DST = 17,
    D3DSIO_FRC = 19,
    D3DSIO_M4x4 = 20,
    D3DSIO_M4x3 = 21,
    D3DSIO_M3x4 = 22,
    D3DSIO_M3x3 = 23,
    D3DSIO_M3x2 = 24,
    D3DSIO_DCL = 31,
    D3DSIO_EXPP = 78,
    D3DSIO_LOGP = 79,
    D3DSIO_DEF = 81,
};
// Register types (bits 28-30 of a parameter token).
enum : DWORD {
    D3DSPR_TEMP = 0,
    D3DSPR_INPUT = 1,
    D3DSPR_CONST = 2,
    D3DSPR_ADDR = 3,
    D3DSPR_RASTOUT = 4,   // oPos 0, oFog 1, oPts 2
    D3DSPR_ATTROUT = 5,   // oD0, oD1
    D3DSPR_TEXCRDOUT = 6, // oT0 .. oT7
};
enum : DWORD { D3DSRO_POSITION = 0, D3DSRO_FOG = 1, D3DSRO_POINT_SIZE = 2 };
constexpr DWORD D3DSP_PARAM_BIT = 0x80000000;    // every parameter token has it
constexpr DWORD D3DSP_REGNUM_MASK = 0x000007FF;  // bits 0-10
constexpr DWORD D3DSP_REGTYPE_HIGH = 0x00001800; // bits 11-12, the type's upper bits (never in vs_1_x)
constexpr DWORD D3DVS_ADDRMODE_RELATIVE = 0x00002000;
constexpr unsigned D3DSP_WRITEMASK_SHIFT = 16; // 4 bits, x = 1 .. w = 8
constexpr unsigned D3DVS_SWIZZLE_SHIFT = 16;   // 2 bits a component, x first
constexpr unsigned D3DSP_SRCMOD_SHIFT = 24;    // 4 bits
constexpr unsigned D3DSP_REGTYPE_SHIFT = 28;   // 3 bits
constexpr DWORD D3DSPSM_NEG = 1;
constexpr DWORD D3DVS_NOSWIZZLE = 0xE4;
constexpr unsigned D3DSP_DCL_USAGEINDEX_SHIFT = 16; // in the usage token; the usage is bits 0-4
constexpr unsigned D3DSI_COMMENTSIZE_SHIFT = 16;    // comment length in words, bits 16-30

// The opcode table: an opcode's spelling ("m4x4") and its source count; null and -1
// for an opcode vs_1_1 does not have. dcl and def take their own parameters.
const char* PlatVsOpcodeName(DWORD opcode);
int PlatVsOpcodeSources(DWORD opcode);

// Builders of parameter tokens (the generator and the tests write streams with them).
constexpr DWORD PlatVsReg(DWORD type, DWORD index) {
    return D3DSP_PARAM_BIT | type << D3DSP_REGTYPE_SHIFT | index;
}
constexpr DWORD PlatVsDst(DWORD type, DWORD index, DWORD mask = 0xF) {
    return PlatVsReg(type, index) | mask << D3DSP_WRITEMASK_SHIFT;
}
constexpr DWORD PlatVsSrc(DWORD type, DWORD index, DWORD swizzle = D3DVS_NOSWIZZLE, bool negate = false) {
    return PlatVsReg(type, index) | swizzle << D3DVS_SWIZZLE_SHIFT | (negate ? D3DSPSM_NEG << D3DSP_SRCMOD_SHIFT : 0);
}

// ---- decoded programs -----------------------------------------------------------------------------
constexpr unsigned PLAT_VS_TEMPS = 12;    // r0 .. r11
constexpr unsigned PLAT_VS_INPUTS = 16;   // v0 .. v15
constexpr unsigned PLAT_VS_TEXCOORDS = 8; // oT0 .. oT7

// One register operand.
struct PlatVsParam {
    uint8_t type;     // D3DSPR_*
    uint8_t mask;     // destination: write mask (x = 1 .. w = 8)
    uint8_t swizzle;  // source: component selects, 2 bits each, x first
    uint8_t negate;   // source: negated
    uint8_t relative; // source: c[a0.x + index]
    uint16_t index;
};

struct PlatVsInstruction {
    uint16_t opcode;
    uint8_t sourceCount;
    uint8_t usage, usageIndex; // dcl
    PlatVsParam dest;          // dcl: the input; def: the constant
    PlatVsParam source[3];
    float values[4]; // def
};

struct PlatVsProgram {
    DWORD version;
    PlatVsInstruction* instructions; // dcl and def included, in stream order
    UINT count;
    uint8_t inputUsage[PLAT_VS_INPUTS]; // of each declared input
    uint8_t inputUsageIndex[PLAT_VS_INPUTS];
    uint16_t inputsDeclared; // bit n: vn has its dcl
    UINT constantLimit;      // constants c0 .. limit - 1 exist for this program
};

// The limits a program is checked against: the caps' version and constant count,
// and the 12 temporaries, unless the test switch below tightens them.
struct PlatVsLimits {
    DWORD version;
    UINT temporaries;
    UINT constants;
};
PlatVsLimits PlatVsLimitsFromCaps(const D3DCAPS9& caps);
// Tightens the limits of every later check (0 keeps the caps' value), so that the
// generator's fallback ladder can be driven without fault injection.
void PlatD3d9SetVertexShaderLimits(UINT temporaries, UINT constants);

// Decodes and checks count tokens (version to end token, nothing after). Null when
// a rule is broken: *rule names it and *at (if given) is the token it was found at.
PlatVsProgram* PlatVsDecode(const DWORD* tokens, UINT count, const PlatVsLimits& limits, const char** rule,
                            UINT* at = nullptr);
void PlatVsFree(PlatVsProgram* program);

// One instruction as assembly text ("mad r1.xyz, -r0.zzzz, c4, c5"), and the whole
// program one line each, starting with "vs_1_1". Source swizzles print as four
// letters unless they are the identity; a source read as one component (the
// scalar instructions, and the mov that loads a0.x) prints that one letter. Both
// write at most capacity bytes with the terminator and return the full length.
UINT PlatVsInstructionText(const PlatVsInstruction& instruction, char* text, UINT capacity);
UINT PlatVsDisassemble(const PlatVsProgram* program, char* text, UINT capacity);
// The name of a dcl usage ("position", "texcoord"...), null when unknown.
const char* PlatVsUsageName(DWORD usage);

// ---- running --------------------------------------------------------------------------------------
struct PlatVsInput {
    float v[PLAT_VS_INPUTS][4];
};
// What a program leaves for the rasteriser. Outputs it never writes keep their
// defaults: oD0 (1, 1, 1, 1), oD1 (0, 0, 0, 0), oFog 1 (no fog), oTn (0, 0, 0, 1).
struct PlatVsOutput {
    float position[4];
    float fog;
    float diffuse[4];
    float specular[4];
    float texcoord[PLAT_VS_TEXCOORDS][4];
};

// Runs the program over count vertices with the device's constants (constantRows
// rows; its def values take the place of the device's for this run only). Returns
// how many relative constant reads fell outside the program's constant range; they
// read (0, 0, 0, 0).
UINT PlatVsRun(const PlatVsProgram* program, const float (*constants)[4], UINT constantRows, const PlatVsInput* inputs,
               PlatVsOutput* outputs, UINT count);
// Whether the program reads constants through a0.
bool PlatVsReadsRelative(const PlatVsProgram* program);
// The part of a program that decides its relative reads: keep[i] is 1 for the
// instructions that place a0 (and what they read, back to the inputs) and for those
// that read through it. Run alone (PlatVsRunPart with keep), it counts the same reads
// outside the constants as the whole program; its outputs mean nothing.
void PlatVsAddressingPart(const PlatVsProgram* program, std::vector<uint8_t>* keep);
// PlatVsRun with only the kept instructions (keep null: all of them).
UINT PlatVsRunPart(const PlatVsProgram* program, const uint8_t* keep, const float (*constants)[4], UINT constantRows,
                   const PlatVsInput* inputs, PlatVsOutput* outputs, UINT count);

// ---- input fetch ----------------------------------------------------------------------------------
// The element list equivalent to an FVF word (position, XYZB1 with its D3DCOLOR
// blend indices, normal, diffuse, texture sets and XYZRHW); returns the number of
// elements (the end marker follows them), 0 for a word it cannot describe.
UINT PlatVsElementsFromFvf(DWORD fvf, D3DVERTEXELEMENT9* elements /* [D3D_MAX_DECL_ELEMENTS + 1] */);

// Which element feeds each declared input of a program: element[n] for vn, -1 for
// undeclared ones. False, with *missing naming the dcl, when the layout lacks an
// input the program declares (the draw is then refused).
struct PlatVsFetchPlan {
    int16_t element[PLAT_VS_INPUTS];
};
bool PlatVsPlanFetch(const PlatVsProgram* program, const D3DVERTEXELEMENT9* elements, UINT elementCount,
                     PlatVsFetchPlan* plan, const char** missing);

// The vertex streams a fetch reads: memory, its length, and the stride of a vertex.
struct PlatVsStream {
    const uint8_t* bits;
    uint64_t length;
    UINT stride;
};
// Fills a vertex's input registers (undeclared ones (0, 0, 0, 1)); false when an
// element of this vertex lies outside its stream, which is then not read.
bool PlatVsFetch(const PlatVsFetchPlan& plan, const D3DVERTEXELEMENT9* elements, const PlatVsStream* streams,
                 UINT vertex, PlatVsInput* input);
// One element decoded into four floats (the missing components 0, 0, 0, 1).
void PlatVsDecodeElement(uint8_t type, const uint8_t* bytes, float out[4]);
UINT PlatVsElementBytes(uint8_t type); // 0 for an unknown type

// ---- the device's vertex processing -------------------------------------------------------------
// Runs the device's vertex shader over vertices first .. first + count - 1 of its
// streams, read through its declaration or FVF word, with its constants, and writes
// one call-log line. INVALIDCALL (the line says why) without a shader, when the
// layout lacks an input the shader declares ("missing=dcl_normal v2"), or when a
// vertex lies outside its stream, which is then never read. Relative constant reads
// outside the range are counted in the line ("readsOutside=n").
HRESULT PlatD3d9RunVertexShader(IDirect3DDevice9* device, UINT first, UINT count, PlatVsOutput* outputs);

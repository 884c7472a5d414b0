// PlatD3d9GlLocal: what the OpenGL executor's files share: the pixel-shader
// translator that turns a decoded ps_1_1 .. ps_2_0 program into GLSL.
#pragma once

#include "Platform/D3d9/PlatD3d9PixelShader.h"

#include <string>

// Texture kinds a unit has for a pixel shader's reads.
constexpr uint8_t PLAT_GL_UNIT_NONE = 0, PLAT_GL_UNIT_2D = 1, PLAT_GL_UNIT_CUBE = 2;

// The translated program: declarations go before main (uniforms, inputs, samplers
// named uTex<unit> / uCube<unit>, constants as uC[32]); the body, run inside main,
// leaves the colour in `vec4 current` (a number in [0, 1] on every channel), sets
// `bool psKilled` when texkill discards the pixel, and, when depth is set, leaves
// oDepth in `float psDepth`. The inputs are vDiffuse and vSpecular (v0, v1) and
// vTex<n> for each set n in sets.
struct PlatGlPixelText {
    std::string declarations;
    std::string body;
    unsigned sets = 0; // texture-coordinate sets read
    bool depth = false;
};

// GLSL functions texDx(vec2 t) and texDy(vec2 t): the exact screen derivatives of a
// perspective-correct coordinate at the pixel centre, for textureGrad, so that both
// executors take a level of detail from the same footprint.
extern const char g_platGlTexGradients[];

// GLSL function texAnisotropic(sampler2D s, vec2 t, vec2 dx, vec2 dy, int code): a
// 2D sample under anisotropic minification, filtered as the rasteriser filters it;
// code is PlatGlAnisotropy's for the unit's sampler states: 0 when GL's own filtering
// serves (no anisotropy, a cube map, a level-of-detail bias), else bit 7 with the
// probe limit - 1 in bits 0-3, clamped u and v in bits 4 and 5, point magnification
// in bit 6.
extern const char g_platGlTexAnisotropic[];
uint8_t PlatGlAnisotropy(const IDirect3DBaseTexture9* texture, const DWORD* samplerStates);

// Translates a program, with each unit's texture kind (kinds[unit]) and filter code
// (filters[unit], PlatGlAnisotropy's) and, for
// ps_1_1 .. 1_3's tex, the units that divide by w (bit n: unit n). The translation
// follows the interpreter's arithmetic: register ranges, source and destination
// modifiers, co-issued pairs, NaN leaving as 0.
void PlatGlTranslatePixelShader(const PlatPsProgram* program, const uint8_t kinds[PLAT_PS_SAMPLERS],
                                const uint8_t filters[PLAT_PS_SAMPLERS], uint8_t projected, PlatGlPixelText* out);

// A translated vs_1_1 program: declarations go before main (the inputs aV<n> at
// location n for each declared input, the others as constants (0, 0, 0, 1); the
// constants as uVc[constantRows]; uInf); the body, run inside main, leaves the
// outputs in oPos, oFog (x), oD0, oD1 and oT[8].
struct PlatGlVertexText {
    std::string declarations;
    std::string body;
    unsigned inputs = 0;       // bit n: vn is read from the vertex layout
    unsigned constantRows = 1; // c0 .. constantRows - 1 are uploaded
};

// A matrix macro (m4x4, m4x3, m3x4, m3x3, m3x2) of either shader model as a GLSL vec4:
// its rows' dot products of a (all four components, or x, y and z for the m3x forms)
// with rows[k], the components past them 0. *rowCount: how many rows it has.
std::string PlatGlMatrixProduct(DWORD opcode, const std::string& a, const std::string rows[4], unsigned* rowCount);

struct PlatVsProgram;
// Translates a program; false when GLSL cannot say what it does.
bool PlatGlTranslateVertexShader(const PlatVsProgram* program, PlatGlVertexText* out);
// The constants a translated program reads: the device's rows with the program's def
// values in their place, as the interpreter sees them.
void PlatGlVertexConstants(const PlatVsProgram* program, const float (*device)[4], unsigned rows, float (*out)[4]);
// Whether the program's position has the same w at every vertex, given its constants
// (rows of them, PlatGlVertexConstants') and the inputs whose element has no w of its
// own (bit n: vn, read with w = 1): true when the one instruction writing oPos.w is an
// m4x4 (or a dp4 into w) of such an input with a constant row whose x, y and z are 0.
// False says nothing.
bool PlatGlVertexConstantW(const PlatVsProgram* program, const float (*constants)[4], unsigned rows,
                           unsigned inputsWithoutW);

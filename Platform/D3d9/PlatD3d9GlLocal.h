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

// Translates a program, with each unit's texture kind (kinds[unit]) and, for
// ps_1_1 .. 1_3's tex, the units that divide by w (bit n: unit n). The translation
// follows the interpreter's arithmetic: register ranges, source and destination
// modifiers, co-issued pairs, NaN leaving as 0.
void PlatGlTranslatePixelShader(const PlatPsProgram* program, const uint8_t kinds[PLAT_PS_SAMPLERS],
                                uint8_t projected, PlatGlPixelText* out);

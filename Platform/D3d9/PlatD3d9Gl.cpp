// PlatD3d9Gl: the OpenGL executor. A prepared draw is drawn by OpenGL into a
// framebuffer object that holds the render target and depth surface. Its vertices
// come shaded by the shared vertex work, or, for a vertex shader translated by
// PlatD3d9GlVertex, checked but unshaded: GL then reads the vertex streams as they lie
// and runs the shader. The user clip planes cut either kind in clip space. The pixel
// stages (or the pixel shader, translated by PlatD3d9GlPixel), fog and the alpha test
// run in a GLSL program generated for the state that selects them and kept by that
// key; depth, stencil, blending, culling, the write mask, the viewport and fill mode
// are GL state. Clip planes and the stencil test are this executor's alone: the
// rasteriser has no clip planes and refuses stencil draws.
//
// Mapping: Direct3D's pixel centres lie at integer coordinates, OpenGL's at halves:
// every position moves by half a pixel. Rows are kept in memory order (row 0 of a
// surface is row 0 of its GL texture), so nothing is flipped on the way in or out and
// culling compares the same signed area as the rasteriser.
//
// Coherence: each surface drawn into has a GL texture and two marks: GL newer (read
// back before host memory is used) and host newer (uploaded before the next draw).
// Textures are uploaded whole when host memory of any level changed. What this
// executor cannot draw (a format GL is not given, a program the driver refuses)
// returns false, and the rasteriser draws it on host memory after the marks have
// been settled.
//
// Lines: GL's line rule lights other pixels than the rasteriser's diamond-exit rule,
// and no GL state selects that rule. A line draw (or a wireframe one) is therefore
// walked by the rasteriser's own code on the CPU, and each pixel it lights is drawn
// as a small quad around the pixel's centre carrying that pixel's attributes and
// depth: the same pixels, shaded and tested by GL like any other.
//
// Within the comparison tolerance of the rasteriser, not bit for bit: triangle edges
// follow the GL driver's fill rule, and filtering its texture units.
#include "Platform/D3d9/PlatD3d9GlLocal.h"
#include "Platform/D3d9/PlatD3d9Local.h"
#include "Platform/D3d9/PlatD3d9Sample.h"

#include "Base/Rtl/Log.h"
#include "Platform/Gl/PlatGl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr GLenum kDither = 0x0BD0;
// Targets are made and filled on a unit no stage uses, so the stages' bindings stay.
constexpr GLenum kSpareUnit = GL_TEXTURE0 + 31;
constexpr size_t kMostPrograms = 512;
// The most pixels of lines one draw gives GL as squares (a few tens of megabytes of
// vertices at most); a draw lighting more is left to the rasteriser, whose pixels
// are the same.
constexpr size_t kMostLinePixels = 1u << 16;

struct TargetGl {
    GLuint texture = 0;
    bool gpuNewer = false; // GL holds pixels host memory lacks
    bool hostNewer = true; // host memory holds pixels GL lacks
};

// The sampler parameters a texture was last given, in the order Sampling sets them.
constexpr unsigned kSamplingParameters = 8;
struct TextureGl {
    GLuint texture = 0;
    bool stale = true;
    bool sampled = false; // parameters below were given
    float parameters[kSamplingParameters] = {};
};

struct ProgramGl {
    GLuint program = 0;
    GLint target = -1, factor = -1, fogColor = -1, alphaRef = -1, bias = -1;
    GLint bump[D3D_STAGES];
    GLint constants = -1, infinity = -1; // a pixel shader's
    unsigned sets = 0;                   // texture sets the vertices carry, in order after position, diffuse, fog
    bool specular = false;               // and specular after them (pixel shaders read it as v1)
    // A vertex shader's, when the program runs one: its constants, the viewport's
    // placement and depth range, and the clip planes.
    GLint vsConstants = -1, viewport = -1, depthRange = -1, clip = -1;
    unsigned clipPlanes = 0; // the planes that cut its draws
};

// A vertex shader as this executor knows it: translated, or left to the interpreter.
struct VertexGl {
    bool translated = false;
    PlatGlVertexText text;
};

// How a surface format lives in GL.
struct SurfaceFormat {
    GLenum internal, format, type, attachment;
    unsigned bytes;
};
// Draws whose pixels the CPU finds and GL shades as quads of one pixel each.
bool DrawsPixels(const PlatD3dDraw& draw) {
    return draw.type == D3DPT_LINELIST || draw.type == D3DPT_LINESTRIP ||
           draw.state.renderStates[D3DRS_FILLMODE] == D3DFILL_WIREFRAME;
}

bool FormatOf(D3DFORMAT f, SurfaceFormat* out) {
    switch (f) {
        case D3DFMT_A8R8G8B8:
            *out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, GL_COLOR_ATTACHMENT0, 4};
            return true;
        case D3DFMT_X8R8G8B8:
            *out = {GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, GL_COLOR_ATTACHMENT0, 4};
            return true;
        case D3DFMT_R5G6B5:
            *out = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, GL_COLOR_ATTACHMENT0, 2};
            return true;
        case D3DFMT_D16:
            *out = {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, GL_DEPTH_ATTACHMENT, 2};
            return true;
        case D3DFMT_D24S8: // depth in the upper 24 bits, stencil in the lower 8: GL's packing
            *out = {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, GL_DEPTH_STENCIL_ATTACHMENT, 4};
            return true;
        default:
            return false;
    }
}

GLenum CompareOf(DWORD func) {
    switch (func) {
        case D3DCMP_NEVER:
            return GL_NEVER;
        case D3DCMP_LESS:
            return GL_LESS;
        case D3DCMP_EQUAL:
            return GL_EQUAL;
        case D3DCMP_LESSEQUAL:
            return GL_LEQUAL;
        case D3DCMP_GREATER:
            return GL_GREATER;
        case D3DCMP_NOTEQUAL:
            return GL_NOTEQUAL;
        case D3DCMP_GREATEREQUAL:
            return GL_GEQUAL;
    }
    return GL_ALWAYS;
}

// Stencil operations as Direct3D 9 numbers them (1 KEEP .. 8 DECR); the saturating
// INCRSAT and DECRSAT are GL's INCR and DECR.
GLenum StencilOpOf(DWORD op) {
    static const GLenum kOps[] = {GL_KEEP, GL_ZERO,   GL_REPLACE,   GL_INCR,
                                  GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return op >= 1 && op <= 8 ? kOps[op - 1] : GL_KEEP;
}

GLenum BlendOf(DWORD factor) {
    switch (factor) {
        case D3DBLEND_ZERO:
            return GL_ZERO;
        case D3DBLEND_SRCCOLOR:
            return GL_SRC_COLOR;
        case D3DBLEND_INVSRCCOLOR:
            return GL_ONE_MINUS_SRC_COLOR;
        case D3DBLEND_SRCALPHA:
            return GL_SRC_ALPHA;
        case D3DBLEND_INVSRCALPHA:
            return GL_ONE_MINUS_SRC_ALPHA;
        case D3DBLEND_DESTALPHA:
            return GL_DST_ALPHA;
        case D3DBLEND_INVDESTALPHA:
            return GL_ONE_MINUS_DST_ALPHA;
        case D3DBLEND_DESTCOLOR:
            return GL_DST_COLOR;
        case D3DBLEND_INVDESTCOLOR:
            return GL_ONE_MINUS_DST_COLOR;
        case D3DBLEND_SRCALPHASAT:
            return GL_SRC_ALPHA_SATURATE;
    }
    return GL_ONE;
}

// ---- the program for a state -------------------------------------------------------------------

// What every program ends with, after a '|': the alpha test, fog, a depth bias.
void AppendTailKey(const PlatD3dState& state, std::string* key) {
    const DWORD* rs = state.renderStates;
    float bias;
    memcpy(&bias, &rs[D3DRS_DEPTHBIAS], 4);
    *key += '|';
    *key += (char)(rs[D3DRS_ALPHATESTENABLE] ? rs[D3DRS_ALPHAFUNC] : 0);
    *key += (char)(rs[D3DRS_FOGENABLE] != 0);
    *key += (char)(std::isfinite(bias) && bias != 0.0f);
}

// The state that selects the generated program, one byte each. affine: every vertex
// of the draw has the same w, so that texture coordinates are linear on the screen
// (it selects a program only where a stage takes a 2D sample's gradients).
constexpr size_t kStageKeyBytes = 10;
std::string ProgramKey(const PlatD3dState& state, bool affine) {
    std::string key;
    bool gradients = false;
    for (unsigned unit = 0; unit < D3D_STAGES; ++unit) {
        const DWORD* ts = state.stageStates[unit];
        if (ts[D3DTSS_COLOROP] == D3DTOP_DISABLE)
            break;
        const IDirect3DBaseTexture9* texture = state.textures[unit];
        const unsigned set = ts[D3DTSS_TEXCOORDINDEX] & 0xFFFF;
        const char anisotropy = (char)PlatGlAnisotropy(texture, state.samplerStates[unit]);
        const char stage[] = {(char)ts[D3DTSS_COLOROP],
                              (char)ts[D3DTSS_COLORARG1],
                              (char)ts[D3DTSS_COLORARG2],
                              (char)ts[D3DTSS_ALPHAOP],
                              (char)ts[D3DTSS_ALPHAARG1],
                              (char)ts[D3DTSS_ALPHAARG2],
                              (char)(!texture                                        ? 0
                                     : texture->m_kind == PLAT_D3D_KIND_CUBE_TEXTURE ? 2
                                                                                     : 1),
                              (char)(set < 8 ? set : 0),
                              (char)((ts[D3DTSS_TEXTURETRANSFORMFLAGS] & D3DTTFF_PROJECTED) != 0),
                              anisotropy};
        static_assert(sizeof(stage) == kStageKeyBytes);
        key.append(stage, sizeof(stage));
        gradients = gradients || (stage[6] == 1 && !stage[8]);
    }
    AppendTailKey(state, &key);
    key += (char)(affine && gradients);
    return key;
}

struct KeyStage {
    DWORD colorOp, c1, c2, alphaOp, a1, a2, kind, set, projected;
    DWORD anisotropy; // PlatGlAnisotropy's code
};

std::string Arg(DWORD arg) {
    std::string v;
    switch (arg & D3DTA_SELECTMASK) {
        case D3DTA_DIFFUSE:
            v = "diffuse";
            break;
        case D3DTA_TEXTURE:
            v = "tex";
            break;
        case D3DTA_TFACTOR:
            v = "uFactor";
            break;
        default:
            v = "current";
    }
    return arg & D3DTA_COMPLEMENT ? "(vec4(1.0) - " + v + ")" : v;
}

// One operation on the argument expressions a and b (components already selected).
std::string Op(DWORD op, const std::string& a, const std::string& b, const char* one) {
    switch (op) {
        case D3DTOP_SELECTARG1:
            return a;
        case D3DTOP_SELECTARG2:
            return b;
        case D3DTOP_MODULATE:
            return a + " * " + b;
        case D3DTOP_MODULATE2X:
            return "2.0 * (" + a + " * " + b + ")";
        case D3DTOP_ADD:
            return a + " + " + b;
        case D3DTOP_ADDSMOOTH:
            return a + " + " + b + " - " + a + " * " + b;
        case D3DTOP_BLENDTEXTUREALPHA:
            return a + " * tex.a + " + b + " * (" + one + " - tex.a)";
        case D3DTOP_BLENDTEXTUREALPHAPM:
            return a + " + " + b + " * (" + one + " - tex.a)";
        case D3DTOP_BLENDCURRENTALPHA:
            return a + " * current.a + " + b + " * (" + one + " - current.a)";
    }
    return a;
}

std::string AlphaOp(const KeyStage& s) {
    const std::string a1 = Arg(s.a1) + ".a", a2 = Arg(s.a2) + ".a";
    if (s.alphaOp == D3DTOP_MODULATEALPHA_ADDCOLOR)
        return a1 + " + " + a1 + " * " + a2;
    return Op(s.alphaOp, a1, a2, "1.0");
}

// bumped: an earlier stage's bump-map offset moves the coordinates (it varies from
// pixel to pixel with that stage's texture).
std::string Sample(const KeyStage& s, unsigned unit, bool affine, bool bumped) {
    if (!s.kind)
        return "vec4(1.0)";
    const std::string u = std::to_string(unit);
    std::string c = "vTex" + std::to_string(s.set);
    if (s.projected)
        c = "vec4(" + c + ".xyz / " + c + ".w, 1.0)";
    if (s.kind == 2)
        return "texture(uCube" + u + ", " + c + ".xyz + vec3(bump, 0.0))";
    if (s.projected)
        return "texture(uTex" + u + ", " + c + ".xy + bump)";
    // The level of detail from the coordinates' own derivatives at this pixel, as the
    // rasteriser takes it, not from differences across a 2 x 2 block; where w is the
    // same at every vertex the coordinates are linear on the screen, their differences
    // across the block are those derivatives, and the quotient rule has nothing to add.
    // There GL's own implicit sample finds the same level, unless a bump-map offset
    // moves the coordinates from pixel to pixel: given gradients make llvmpipe take a
    // level at every pixel rather than one a block, which cost a textured frame 6-8 %
    // more of the driver's instructions.
    if (affine && !bumped && !s.anisotropy)
        return "texture(uTex" + u + ", " + c + ".xy)";
    const std::string gradients =
        affine ? ", dFdx(" + c + ".xy), dFdy(" + c + ".xy)" : ", texDx(" + c + ".xy), texDy(" + c + ".xy)";
    if (s.anisotropy)
        return "texAnisotropic(uTex" + u + ", " + c + ".xy + bump" + gradients + ", " + std::to_string(s.anisotropy) +
               ")";
    return "textureGrad(uTex" + u + ", " + c + ".xy + bump" + gradients + ")";
}

// The distances of the user clip planes in clipPlanes (bit n: plane n) from a
// clip-space position. Only the enabled planes have distances: llvmpipe cuts by
// distances written for planes GL has not enabled.
void ClipDistances(unsigned clipPlanes, const std::string& position, std::string* declarations, std::string* body) {
    unsigned distances = 0;
    while (clipPlanes >> distances)
        ++distances;
    if (distances)
        *declarations += "uniform vec4 uClip[6];\nout float gl_ClipDistance[" + std::to_string(distances) + "];\n";
    for (unsigned i = 0; i < distances; ++i)
        *body +=
            "    gl_ClipDistance[" + std::to_string(i) + "] = " +
            (clipPlanes >> i & 1 ? "dot(uClip[" + std::to_string(i) + "], " + position + ")" : std::string("1.0")) +
            ";\n";
}

// Where a shaded vertex's clip-space position goes when clip planes cut it.
constexpr GLuint kClipPositionLocation = 12;

// The vertex program: the position as pixel coordinates times w, moved by half a
// pixel to GL's centres; diffuse, fog, the texture sets in `sets` and, when asked
// for, specular, passed on; with clip planes, the clip-space position they cut.
// Attribute locations: 0 position, 1 diffuse, 2 fog, 3 on the sets in order, then
// specular; 12 the clip-space position.
std::string VertexSource(unsigned sets, bool specular, unsigned clipPlanes = 0) {
    std::string v = "#version 330 core\n"
                    "layout(location = 0) in vec4 aPos;\n"
                    "layout(location = 1) in vec4 aDiffuse;\n"
                    "layout(location = 2) in float aFog;\n"
                    "uniform vec4 uTarget;\n"
                    "out vec4 vDiffuse;\nout float vFog;\n";
    std::string body;
    if (clipPlanes) {
        v += "layout(location = " + std::to_string(kClipPositionLocation) + ") in vec4 aClip;\n";
        ClipDistances(clipPlanes, "aClip", &v, &body);
    }
    unsigned location = 3;
    for (unsigned set = 0; set < 8; ++set) {
        if (!(sets >> set & 1))
            continue;
        const std::string n = std::to_string(set);
        v += "layout(location = " + std::to_string(location++) + ") in vec4 aTex" + n + ";\nout vec4 vTex" + n + ";\n";
        body += "    vTex" + n + " = aTex" + n + ";\n";
    }
    if (specular) {
        v += "layout(location = " + std::to_string(location) + ") in vec4 aSpecular;\nout vec4 vSpecular;\n";
        body += "    vSpecular = aSpecular;\n";
    }
    return v +
           "void main() {\n"
           "    float w = aPos.w;\n"
           "    gl_Position = vec4((aPos.x + 0.5 * w) * (2.0 / uTarget.x) - w,\n"
           "                       (aPos.y + 0.5 * w) * (2.0 / uTarget.y) - w, 2.0 * aPos.z - w, w);\n"
           "    vDiffuse = aDiffuse;\n    vFog = aFog;\n" +
           body + "}\n";
}

// The fragment program's inputs and uniforms every program has.
std::string FragmentHead(unsigned sets, bool specular) {
    std::string f = "#version 330 core\n"
                    "in vec4 vDiffuse;\nin float vFog;\n"
                    "uniform vec4 uFactor;\nuniform vec4 uFogColor;\nuniform float uAlphaRef;\nuniform float uBias;\n"
                    "out vec4 oColor;\n";
    for (unsigned set = 0; set < 8; ++set)
        if (sets >> set & 1)
            f += "in vec4 vTex" + std::to_string(set) + ";\n";
    if (specular)
        f += "in vec4 vSpecular;\n";
    return f;
}

// What follows the colour: fog, the alpha test, the depth (a pixel shader's, or the
// interpolated one moved by the bias), the output.
std::string FragmentTail(DWORD alphaFunc, bool fog, bool bias, bool shaderDepth) {
    std::string f;
    if (fog)
        f += "    float f = clamp(vFog, 0.0, 1.0);\n"
             "    current.rgb = f * current.rgb + (1.0 - f) * uFogColor.rgb;\n";
    if (alphaFunc) {
        static const char* const kTests[] = {"", "false", "<", "==", "<=", ">", "!=", ">="};
        f += "    float alpha = floor(clamp(current.a, 0.0, 1.0) * 255.0 + 0.5);\n";
        if (alphaFunc == D3DCMP_NEVER)
            f += "    discard;\n";
        else if (alphaFunc < D3DCMP_ALWAYS)
            f += std::string("    if (!(alpha ") + kTests[alphaFunc] + " uAlphaRef)) discard;\n";
    }
    if (shaderDepth)
        f += "    gl_FragDepth = psDepth;\n";
    else if (bias)
        f += "    gl_FragDepth = gl_FragCoord.z + uBias;\n";
    return f + "    oColor = current;\n}\n";
}

void Sources(const std::string& key, std::string* vs, std::string* fs, unsigned* sets) {
    std::vector<KeyStage> stages;
    size_t at = 0;
    for (; at + kStageKeyBytes <= key.size() && key[at] != '|'; at += kStageKeyBytes) {
        const unsigned char* k = (const unsigned char*)key.data() + at;
        stages.push_back({k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7], k[8], k[9]});
    }
    const unsigned char* tail = (const unsigned char*)key.data() + at + 1;
    const DWORD alphaFunc = tail[0];
    const bool fog = tail[1], bias = tail[2], affine = tail[3];
    *sets = 0;
    for (const KeyStage& s : stages)
        if (s.kind)
            *sets |= 1u << s.set;
    *vs = VertexSource(*sets, false);
    std::string f = FragmentHead(*sets, false) + "uniform mat2 uBump[8];\n";
    for (unsigned unit = 0; unit < stages.size(); ++unit) {
        const std::string u = std::to_string(unit);
        if (stages[unit].kind == 1)
            f += "uniform sampler2D uTex" + u + ";\n";
        else if (stages[unit].kind == 2)
            f += "uniform samplerCube uCube" + u + ";\n";
    }
    // Only the helpers some stage calls: every program is compiled at its first use.
    bool exact = false, anisotropic = false;
    for (const KeyStage& s : stages) {
        exact = exact || (s.kind == 1 && !s.projected && !affine);
        anisotropic = anisotropic || (s.kind == 1 && !s.projected && s.anisotropy);
    }
    if (exact)
        f += g_platGlTexGradients;
    if (anisotropic)
        f += g_platGlTexAnisotropic;
    f += "void main() {\n"
         "    vec4 diffuse = clamp(vDiffuse, 0.0, 1.0);\n"
         "    vec4 current = diffuse;\n"
         "    vec4 tex = vec4(1.0);\n"
         "    vec2 bump = vec2(0.0);\n"
         "    vec4 next;\n";
    bool bumped = false; // the stage before set a bump-map offset
    for (unsigned unit = 0; unit < stages.size(); ++unit) {
        const KeyStage& s = stages[unit];
        const std::string u = std::to_string(unit);
        if (s.colorOp == D3DTOP_BUMPENVMAP) {
            f += "    tex = " + Sample(s, unit, affine, bumped) + ";\n";
            bumped = true;
            f += "    bump = uBump[" + u + "] * tex.xy;\n";
            if (s.alphaOp != D3DTOP_DISABLE && s.alphaOp != D3DTOP_BUMPENVMAP)
                f += "    current.a = clamp(" + AlphaOp(s) + ", 0.0, 1.0);\n";
            continue;
        }
        const auto reads = [](DWORD arg) { return (arg & D3DTA_SELECTMASK) == D3DTA_TEXTURE; };
        const bool sample = reads(s.c1) || reads(s.c2) || reads(s.a1) || reads(s.a2) ||
                            s.colorOp == D3DTOP_BLENDTEXTUREALPHA || s.colorOp == D3DTOP_BLENDTEXTUREALPHAPM;
        f += "    tex = " + (sample ? Sample(s, unit, affine, bumped) : std::string("vec4(1.0)")) + ";\n";
        f += "    bump = vec2(0.0);\n";
        bumped = false;
        const std::string c1 = Arg(s.c1), c2 = Arg(s.c2);
        if (s.colorOp == D3DTOP_MODULATEALPHA_ADDCOLOR)
            f += "    next.rgb = " + c1 + ".rgb + " + c1 + ".a * " + c2 + ".rgb;\n";
        else
            f += "    next.rgb = " + Op(s.colorOp, c1 + ".rgb", c2 + ".rgb", "vec3(1.0)") + ";\n";
        f += s.alphaOp == D3DTOP_DISABLE ? "    next.a = current.a;\n" : "    next.a = " + AlphaOp(s) + ";\n";
        f += "    current = clamp(next, 0.0, 1.0);\n";
    }
    *fs = f + FragmentTail(alphaFunc, fog, bias, false);
}

// A pixel shader's program is keyed by its tokens (so that equal programs share one
// and a freed program's address, used again, finds nothing stale), the ps_1_x range,
// the kinds of the units it reads, the units that divide by w, and the tail.
std::string PixelKey(const PlatD3dState& state, uint8_t kinds[PLAT_PS_SAMPLERS], uint8_t filters[PLAT_PS_SAMPLERS],
                     uint8_t* projected) {
    const IDirect3DPixelShader9* shader = state.pixelShader;
    const PlatPsProgram* program = shader->m_program;
    std::string key = "ps";
    key.append((const char*)shader->m_tokens, shader->m_tokenCount * sizeof(DWORD));
    key.append((const char*)&program->maxValue, sizeof(float));
    for (unsigned unit = 0; unit < PLAT_PS_SAMPLERS; ++unit) {
        const IDirect3DBaseTexture9* texture = unit < D3D_SAMPLERS ? state.textures[unit] : nullptr;
        kinds[unit] = !((program->samplers >> unit) & 1) || !texture  ? PLAT_GL_UNIT_NONE
                      : texture->m_kind == PLAT_D3D_KIND_CUBE_TEXTURE ? PLAT_GL_UNIT_CUBE
                                                                      : PLAT_GL_UNIT_2D;
        filters[unit] = kinds[unit] == PLAT_GL_UNIT_2D ? PlatGlAnisotropy(texture, state.samplerStates[unit]) : 0;
        key += (char)kinds[unit];
        key += (char)filters[unit];
    }
    *projected = 0;
    for (unsigned unit = 0; unit < D3D_STAGES; ++unit)
        if (state.stageStates[unit][D3DTSS_TEXTURETRANSFORMFLAGS] & D3DTTFF_PROJECTED)
            *projected |= (uint8_t)(1u << unit);
    key += (char)*projected;
    AppendTailKey(state, &key);
    return key;
}

// The vertex program of a vs_1_1 shader: its translation, then the position placed
// in the viewport as the rasteriser places it and moved to GL's pixel centres, the
// user clip planes (in clip space, as Direct3D applies them with a vertex shader),
// and the outputs the fragment program reads.
std::string ShaderVertexSource(const PlatGlVertexText& text, unsigned sets, bool specular, unsigned clipPlanes) {
    std::string v = "#version 330 core\n" + text.declarations +
                    "uniform vec4 uTarget;\nuniform vec4 uViewport;\nuniform vec2 uDepthRange;\n"
                    "out vec4 vDiffuse;\nout float vFog;\n";
    std::string outs;
    ClipDistances(clipPlanes, "oPos", &v, &outs);
    for (unsigned set = 0; set < 8; ++set) {
        if (!(sets >> set & 1))
            continue;
        const std::string n = std::to_string(set);
        v += "out vec4 vTex" + n + ";\n";
        outs += "    vTex" + n + " = oT[" + n + "];\n";
    }
    if (specular) {
        v += "out vec4 vSpecular;\n";
        outs += "    vSpecular = oD1;\n";
    }
    return v + "void main() {\n" + text.body +
           "    float w = oPos.w;\n"
           "    vec3 p = vec3(uViewport.x * w + (oPos.x + w) * (uViewport.z * 0.5),\n"
           "                  uViewport.y * w + (w - oPos.y) * (uViewport.w * 0.5),\n"
           "                  uDepthRange.x * w + oPos.z * (uDepthRange.y - uDepthRange.x));\n"
           "    gl_Position = vec4((p.x + 0.5 * w) * (2.0 / uTarget.x) - w,\n"
           "                       (p.y + 0.5 * w) * (2.0 / uTarget.y) - w, 2.0 * p.z - w, w);\n"
           "    vDiffuse = oD0;\n    vFog = oFog.x;\n" +
           outs + "}\n";
}

void PixelSources(const PlatD3dState& state, const std::string& key, const uint8_t* kinds, const uint8_t* filters,
                  uint8_t projected, std::string* vs, std::string* fs, unsigned* sets) {
    PlatGlPixelText text;
    PlatGlTranslatePixelShader(state.pixelShader->m_program, kinds, filters, projected, &text);
    *sets = text.sets;
    *vs = VertexSource(text.sets, true);
    const unsigned char* tail = (const unsigned char*)key.data() + key.size() - 3;
    *fs = FragmentHead(text.sets, true) + text.declarations + "void main() {\n" + text.body +
          "    if (psKilled) discard;\n" + FragmentTail(tail[0], tail[1] != 0, tail[2] != 0, text.depth);
}

// The inputs of a vs_1_1 program (bit n: vn) whose vertex element has no w of its own
// (one to three floats), so that GL and the fetch both read their w as 1.
unsigned WithoutW(const PlatD3dState& state, const PlatVsProgram* program) {
    D3DVERTEXELEMENT9 fvfElements[D3D_MAX_DECL_ELEMENTS + 1];
    const D3DVERTEXELEMENT9* elements;
    const UINT elementCount = PlatD3dLayout(state, fvfElements, &elements);
    PlatVsFetchPlan plan;
    const char* missing = nullptr;
    if (!PlatVsPlanFetch(program, elements, elementCount, &plan, &missing))
        return 0;
    unsigned inputs = 0;
    for (unsigned n = 0; n < PLAT_VS_INPUTS; ++n) {
        if (plan.element[n] < 0)
            continue;
        const auto type = elements[plan.element[n]].Type;
        if (type == D3DDECLTYPE_FLOAT1 || type == D3DDECLTYPE_FLOAT2 || type == D3DDECLTYPE_FLOAT3)
            inputs |= 1u << n;
    }
    return inputs;
}

// ---- the executor -------------------------------------------------------------------------------

class GlExecutor final : public PlatD3dExecutor {
public:
    explicit GlExecutor(const PlatGl* gl) : m_gl(*gl) {
        m_gl.glGenFramebuffers(1, &m_drawFbo);
        m_gl.glGenFramebuffers(1, &m_readFbo);
        m_gl.glGenVertexArrays(1, &m_vao);
        m_gl.glGenBuffers(1, &m_vbo);
        m_gl.glGenBuffers(1, &m_ibo);
        m_gl.glGenVertexArrays(1, &m_streamVao);
        m_gl.glGenBuffers((GLsizei)D3D_STREAMS, m_streamVbo);
    }
    // What draws: once the context is gone, every draw is the rasteriser's.
    const char* Name() const override { return m_lost ? "reference" : "opengl"; }
    // Whether the context still draws (asking finds a loss no draw has met yet).
    bool Alive() { return Current(); }
    bool Draw(const PlatD3dDraw& draw, const PlatD3dPrepared& prepared) override;
    // Lines and wireframe come shaded: their pixels are found on the CPU (DrawsPixels).
    bool ShadesVertices(const PlatD3dDraw& draw) override {
        return !DrawsPixels(draw) && VertexFor(draw.state) != nullptr;
    }
    bool DrawsStencil() const override { return !m_lost; }
    void HostUse(IDirect3DSurface9* surface, bool write, bool whole) override;
    void Forget(const PlatD3dObject* object) override;
    bool Present(IDirect3DSurface9* backBuffer, uint32_t window, unsigned interval) override;

private:
    bool Clear(IDirect3DSurface9* target, IDirect3DSurface9* depth, DWORD flags, D3DCOLOR color, float z, DWORD stencil,
               const RECT* areas, UINT count) override;
    TargetGl* TargetFor(IDirect3DSurface9* surface);
    bool Attach(IDirect3DSurface9* target, TargetGl* color, IDirect3DSurface9* depth, TargetGl* depthGl);
    void Upload(IDirect3DSurface9* surface, TargetGl& t);
    void ReadBack(IDirect3DSurface9* surface, TargetGl& t);
    bool BindTexture(unsigned unit, IDirect3DBaseTexture9* texture, const DWORD* samplerStates);
    // clipPlanes: the user clip planes that cut the draw (bit n: plane n); affine: every
    // vertex of the draw has the same w.
    const ProgramGl* ProgramFor(const PlatD3dState& state, const VertexGl* vertex, unsigned clipPlanes, bool affine);
    // The state's vertex shader, translated; null when it has none or the interpreter
    // runs it.
    const VertexGl* VertexFor(const PlatD3dState& state);
    // Gives GL the draw's vertex range straight from its streams, each element where
    // the shader's inputs read it, and the primitives' corners as indices.
    void StreamVertices(const PlatD3dDraw& draw, const PlatD3dPrepared& prepared, const VertexGl& vertex);
    // Gives GL the shaded vertices, as pixel coordinates times w with what the program reads.
    void ShadedVertices(const PlatD3dDraw& draw, const PlatD3dPrepared& prepared, const ProgramGl& program);
    // Makes the context current; false, said once in the log, when it is gone (its
    // display terminated, the driver lost it): every draw is the rasteriser's then.
    bool Current() {
        if (!m_lost && PlatGlMakeCurrent())
            return true;
        if (!m_lost) {
            m_lost = true;
            LogMsgAnsi(LOG_ERROR, "D3d9: the OpenGL context is lost: the reference rasteriser draws from here on");
        }
        return false;
    }

    const PlatGl& m_gl;
    GLuint m_drawFbo = 0, m_readFbo = 0, m_vao = 0, m_vbo = 0, m_ibo = 0;
    std::unordered_map<const PlatD3dObject*, TargetGl> m_targets;
    std::unordered_map<const PlatD3dObject*, TextureGl> m_textures;
    std::unordered_map<std::string, ProgramGl> m_programs;
    const IDirect3DSurface9* m_boundColor = nullptr;
    const IDirect3DSurface9* m_boundDepth = nullptr;
    bool m_attachAgain = true; // an attached texture went away, or the last check failed
    std::vector<float> m_vertices;
    std::vector<uint32_t> m_indices;
    // The indices are 0, 1, 2 ... in order (a plain triangle list): GL then draws the
    // vertices as they lie, which spares the driver the index buffer and its vertex cache.
    bool m_inOrder = false;
    // Gives GL the draw's indices unless they are in order.
    void UploadIndices();
    bool m_tooManyPixels = false; // the last draw's lines lit more than kMostLinePixels
    std::vector<uint8_t> m_texels;
    bool m_programFailLogged = false;
    bool m_lost = false;
    std::unordered_map<std::string, VertexGl> m_vertexShaders; // by tokens
    GLuint m_streamVao = 0, m_streamVbo[D3D_STREAMS] = {};
};

TargetGl* GlExecutor::TargetFor(IDirect3DSurface9* surface) {
    auto found = m_targets.find(surface);
    if (found != m_targets.end())
        return &found->second;
    SurfaceFormat f;
    if (!surface->m_bits || !FormatOf(surface->m_desc.Format, &f))
        return nullptr;
    TargetGl t;
    m_gl.glGenTextures(1, &t.texture);
    m_gl.glActiveTexture(kSpareUnit);
    m_gl.glBindTexture(GL_TEXTURE_2D, t.texture);
    m_gl.glTexImage2D(GL_TEXTURE_2D, 0, (GLint)f.internal, (GLsizei)surface->m_desc.Width,
                      (GLsizei)surface->m_desc.Height, 0, f.format, f.type, nullptr);
    m_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    m_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    m_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    return &(m_targets[surface] = t);
}

void GlExecutor::ReadBack(IDirect3DSurface9* surface, TargetGl& t) {
    SurfaceFormat f;
    FormatOf(surface->m_desc.Format, &f);
    m_gl.glBindFramebuffer(GL_FRAMEBUFFER, m_readFbo);
    m_gl.glFramebufferTexture2D(GL_FRAMEBUFFER, f.attachment, GL_TEXTURE_2D, t.texture, 0);
    m_gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    m_gl.glPixelStorei(GL_PACK_ROW_LENGTH, (GLint)(surface->m_pitch / f.bytes));
    m_gl.glReadPixels(0, 0, (GLsizei)surface->m_desc.Width, (GLsizei)surface->m_desc.Height, f.format, f.type,
                      surface->m_bits);
    m_gl.glFramebufferTexture2D(GL_FRAMEBUFFER, f.attachment, GL_TEXTURE_2D, 0, 0);
    m_gl.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    t.gpuNewer = false;
}

void GlExecutor::HostUse(IDirect3DSurface9* surface, bool write, bool whole) {
    auto found = m_targets.find(surface);
    if (found != m_targets.end()) {
        TargetGl& t = found->second;
        if (t.gpuNewer) {
            // Pixels only a lost context held are gone: host memory keeps what it had.
            if (write && whole)
                t.gpuNewer = false;
            else if (Current())
                ReadBack(surface, t);
            else
                t.gpuNewer = false;
        }
        if (write)
            t.hostNewer = true;
    }
    if (write && surface->m_container) {
        auto texture = m_textures.find(surface->m_container);
        if (texture != m_textures.end())
            texture->second.stale = true;
    }
}

void GlExecutor::Forget(const PlatD3dObject* object) {
    auto target = m_targets.find(object);
    auto texture = m_textures.find(object);
    if (target == m_targets.end() && texture == m_textures.end())
        return;
    const bool current = Current(); // a lost context took its textures with it
    if (target != m_targets.end()) {
        if (current)
            m_gl.glDeleteTextures(1, &target->second.texture);
        m_targets.erase(target);
    }
    if (texture != m_textures.end()) {
        if (current)
            m_gl.glDeleteTextures(1, &texture->second.texture);
        m_textures.erase(texture);
    }
    if (m_boundColor == object || m_boundDepth == object) {
        // The attachment went with the texture; attach afresh at the next draw.
        m_boundColor = m_boundDepth = nullptr;
        m_attachAgain = true;
    }
}

// Binds a texture to a unit with the unit's sampler states, uploading it first when
// host memory changed; false when its format cannot be given to GL.
bool GlExecutor::BindTexture(unsigned unit, IDirect3DBaseTexture9* texture, const DWORD* ss) {
    if (!texture->m_surfaces || !texture->m_levels)
        return false;
    const bool cube = texture->m_kind == PLAT_D3D_KIND_CUBE_TEXTURE;
    const GLenum target = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    // A level drawn into by GL comes back to host memory, and from there into the texture.
    for (UINT i = 0; i < texture->m_faces * texture->m_levels; ++i) {
        auto drawn = m_targets.find(texture->m_surfaces[i]);
        if (drawn != m_targets.end() && drawn->second.gpuNewer) {
            ReadBack(texture->m_surfaces[i], drawn->second);
            m_textures[texture].stale = true;
        }
    }
    TextureGl& t = m_textures[texture];
    m_gl.glActiveTexture(GL_TEXTURE0 + unit);
    if (!t.texture) {
        m_gl.glGenTextures(1, &t.texture);
        t.stale = true;
    }
    m_gl.glBindTexture(target, t.texture);
    if (t.stale) {
        const D3DFORMAT format = texture->m_format;
        GLenum compressed = 0;
        if (m_gl.s3tc)
            compressed = format == D3DFMT_DXT1   ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
                         : format == D3DFMT_DXT3 ? GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
                         : format == D3DFMT_DXT5 ? GL_COMPRESSED_RGBA_S3TC_DXT5_EXT
                                                 : (GLenum)0;
        // Formats of 8-bit channels keep their exact values in RGBA8; the others
        // (fewer bits, signed, float) go as floats, as the pixel stages read them. So do
        // render targets: post-processing filters them pass after pass, and a driver's
        // 8-bit filter weights (llvmpipe's) would add a level of error at every pass
        // where the rasteriser filters in floats.
        const bool eightBit = format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_R8G8B8 ||
                              format == D3DFMT_A8 || format == D3DFMT_L8 || format == D3DFMT_A8L8;
        const bool bytes = compressed || (eightBit && !(texture->m_usage & D3DUSAGE_RENDERTARGET));
        m_gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (UINT face = 0; face < texture->m_faces; ++face) {
            const GLenum faceTarget = cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
            for (UINT level = 0; level < texture->m_levels; ++level) {
                const IDirect3DSurface9* s = texture->m_surfaces[face * texture->m_levels + level];
                const GLsizei w = (GLsizei)s->m_desc.Width, h = (GLsizei)s->m_desc.Height;
                if (compressed) {
                    m_gl.glCompressedTexImage2D(faceTarget, (GLint)level, compressed, w, h, 0, (GLsizei)s->m_bytes,
                                                s->m_bits);
                    continue;
                }
                const size_t texels = (size_t)w * (size_t)h;
                m_texels.resize(texels * (bytes ? 4 : 16));
                for (GLsizei y = 0; y < h; ++y) {
                    for (GLsizei x = 0; x < w; ++x) {
                        float c[4];
                        PlatD3dReadTexel(format, s->m_bits, s->m_pitch, (UINT)x, (UINT)y, c);
                        const size_t i = (size_t)y * (size_t)w + (size_t)x;
                        if (bytes) {
                            for (unsigned k = 0; k < 4; ++k)
                                m_texels[4 * i + k] =
                                    (uint8_t)std::floor(std::fmin(std::fmax(c[k], 0.0f), 1.0f) * 255.0f + 0.5f);
                        } else {
                            memcpy(&m_texels[16 * i], c, 16);
                        }
                    }
                }
                m_gl.glTexImage2D(faceTarget, (GLint)level, bytes ? (GLint)GL_RGBA8 : (GLint)GL_RGBA32F, w, h, 0,
                                  GL_RGBA, bytes ? GL_UNSIGNED_BYTE : GL_FLOAT, m_texels.data());
            }
        }
        m_gl.glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, (GLint)texture->m_levels - 1);
        t.stale = false;
    }
    // The sampler's states, as the texture units read them. Only changes go to GL: a
    // parameter set on a texture that drawn work still reads can make the driver
    // finish that work first (llvmpipe does), once a draw.
    const auto filter = [](DWORD f) { return f == D3DTEXF_POINT || f == D3DTEXF_NONE ? GL_NEAREST : GL_LINEAR; };
    const GLenum mag = filter(ss[D3DSAMP_MAGFILTER]), min = filter(ss[D3DSAMP_MINFILTER]);
    GLenum minMip = min;
    if (ss[D3DSAMP_MIPFILTER] == D3DTEXF_POINT)
        minMip = min == GL_NEAREST ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_NEAREST;
    else if (ss[D3DSAMP_MIPFILTER] != D3DTEXF_NONE)
        minMip = min == GL_NEAREST ? GL_NEAREST_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_LINEAR;
    const auto address = [](DWORD a) { return a == D3DTADDRESS_CLAMP ? GL_CLAMP_TO_EDGE : GL_REPEAT; };
    DWORD first = ss[D3DSAMP_MAXMIPLEVEL];
    if (texture->m_pool == D3DPOOL_MANAGED && texture->m_lod > first)
        first = texture->m_lod;
    float bias;
    memcpy(&bias, &ss[D3DSAMP_MIPMAPLODBIAS], 4);
    // A sampler the programs filter themselves (PlatGlAnisotropy) reads plain levels:
    // GL's own anisotropy would spread each of their probes again.
    const DWORD probes =
        ss[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC && !PlatGlAnisotropy(texture, ss) ? ss[D3DSAMP_MAXANISOTROPY] : 1;
    const struct {
        GLenum name;
        bool integer;
        float value;
    } wanted[kSamplingParameters] = {
        {GL_TEXTURE_MAG_FILTER, true, (float)mag},
        {GL_TEXTURE_MIN_FILTER, true, (float)minMip},
        {GL_TEXTURE_WRAP_S, true, (float)address(ss[D3DSAMP_ADDRESSU])},
        {GL_TEXTURE_WRAP_T, true, (float)address(ss[D3DSAMP_ADDRESSV])},
        {GL_TEXTURE_WRAP_R, true, (float)address(ss[D3DSAMP_ADDRESSW])},
        {GL_TEXTURE_BASE_LEVEL, true, (float)(first < texture->m_levels ? first : texture->m_levels - 1)},
        {GL_TEXTURE_LOD_BIAS, false, std::isfinite(bias) ? bias : 0.0f},
        {m_gl.anisotropic ? (GLenum)GL_TEXTURE_MAX_ANISOTROPY : 0u, false,
         (float)(probes < 1    ? 1
                 : probes > 16 ? 16
                               : probes)},
    };
    for (unsigned i = 0; i < kSamplingParameters; ++i) {
        const auto& w = wanted[i];
        if (!w.name || (t.sampled && t.parameters[i] == w.value))
            continue;
        if (w.integer)
            m_gl.glTexParameteri(target, w.name, (GLint)w.value);
        else
            m_gl.glTexParameterf(target, w.name, w.value);
        t.parameters[i] = w.value;
    }
    t.sampled = true;
    return true;
}

const VertexGl* GlExecutor::VertexFor(const PlatD3dState& state) {
    const IDirect3DVertexShader9* shader = state.vertexShader;
    if (!shader || !shader->m_program || m_lost)
        return nullptr;
    std::string key((const char*)shader->m_tokens, shader->m_tokenCount * sizeof(DWORD));
    auto found = m_vertexShaders.find(key);
    if (found == m_vertexShaders.end()) {
        if (m_vertexShaders.size() >= kMostPrograms)
            m_vertexShaders.clear();
        VertexGl& v = m_vertexShaders[std::move(key)];
        v.translated = PlatGlTranslateVertexShader(shader->m_program, &v.text);
        return v.translated ? &v : nullptr;
    }
    return found->second.translated ? &found->second : nullptr;
}

const ProgramGl* GlExecutor::ProgramFor(const PlatD3dState& state, const VertexGl* vertex, unsigned clipPlanes,
                                        bool affine) {
    uint8_t kinds[PLAT_PS_SAMPLERS] = {}, filters[PLAT_PS_SAMPLERS] = {};
    uint8_t projected = 0;
    const std::string pixelKey =
        state.pixelShader ? PixelKey(state, kinds, filters, &projected) : ProgramKey(state, affine);
    std::string key = pixelKey;
    if (vertex) { // the same pixel part after another vertex part: its clip planes and tokens follow
        const IDirect3DVertexShader9* shader = state.vertexShader;
        key += "\x01vs";
        key += (char)clipPlanes;
        key.append((const char*)shader->m_tokens, shader->m_tokenCount * sizeof(DWORD));
    } else if (clipPlanes) {
        key += "\x02cp";
        key += (char)clipPlanes;
    }
    auto found = m_programs.find(key);
    if (found != m_programs.end())
        return found->second.program ? &found->second : nullptr;
    // Programs are few in a game; a stream of new ones (fuzzed shaders) starts the
    // cache afresh rather than growing it without end.
    if (m_programs.size() >= kMostPrograms) {
        for (auto& [text, kept] : m_programs)
            if (kept.program)
                m_gl.glDeleteProgram(kept.program);
        m_programs.clear();
    }
    ProgramGl& p = m_programs[key];
    std::string vs, fs;
    if (state.pixelShader) {
        PixelSources(state, pixelKey, kinds, filters, projected, &vs, &fs, &p.sets);
        p.specular = true;
    } else {
        Sources(pixelKey, &vs, &fs, &p.sets);
    }
    if (vertex)
        vs = ShaderVertexSource(vertex->text, p.sets, p.specular, clipPlanes);
    else if (clipPlanes)
        vs = VertexSource(p.sets, p.specular, clipPlanes);
    p.clipPlanes = clipPlanes;
    GLuint shaders[2] = {m_gl.glCreateShader(GL_VERTEX_SHADER), m_gl.glCreateShader(GL_FRAGMENT_SHADER)};
    const char* texts[2] = {vs.c_str(), fs.c_str()};
    GLuint program = m_gl.glCreateProgram();
    bool ok = true;
    char log[1024] = "";
    for (unsigned i = 0; i < 2; ++i) {
        m_gl.glShaderSource(shaders[i], 1, &texts[i], nullptr);
        m_gl.glCompileShader(shaders[i]);
        GLint status = 0;
        m_gl.glGetShaderiv(shaders[i], GL_COMPILE_STATUS, &status);
        if (!status && ok) {
            m_gl.glGetShaderInfoLog(shaders[i], sizeof(log), nullptr, log);
            ok = false;
        }
        m_gl.glAttachShader(program, shaders[i]);
    }
    m_gl.glBindFragDataLocation(program, 0, "oColor");
    if (ok) {
        m_gl.glLinkProgram(program);
        GLint status = 0;
        m_gl.glGetProgramiv(program, GL_LINK_STATUS, &status);
        if (!status) {
            m_gl.glGetProgramInfoLog(program, sizeof(log), nullptr, log);
            ok = false;
        }
    }
    m_gl.glDeleteShader(shaders[0]);
    m_gl.glDeleteShader(shaders[1]);
    if (!ok) {
        m_gl.glDeleteProgram(program);
        if (!m_programFailLogged) {
            m_programFailLogged = true;
            LogMsgAnsi(LOG_ERROR, "D3d9: a generated GL program failed (%s): the rasteriser draws its draws", log);
        }
        return nullptr;
    }
    p.program = program;
    p.target = m_gl.glGetUniformLocation(program, "uTarget");
    p.factor = m_gl.glGetUniformLocation(program, "uFactor");
    p.fogColor = m_gl.glGetUniformLocation(program, "uFogColor");
    p.alphaRef = m_gl.glGetUniformLocation(program, "uAlphaRef");
    p.bias = m_gl.glGetUniformLocation(program, "uBias");
    p.constants = m_gl.glGetUniformLocation(program, "uC");
    p.infinity = m_gl.glGetUniformLocation(program, "uInf");
    p.vsConstants = m_gl.glGetUniformLocation(program, "uVc");
    p.viewport = m_gl.glGetUniformLocation(program, "uViewport");
    p.depthRange = m_gl.glGetUniformLocation(program, "uDepthRange");
    p.clip = m_gl.glGetUniformLocation(program, "uClip");
    m_gl.glUseProgram(program);
    if (p.infinity >= 0)
        m_gl.glUniform1f(p.infinity, INFINITY);
    for (unsigned unit = 0; unit < D3D_SAMPLERS; ++unit) {
        const std::string u = std::to_string(unit);
        if (unit < D3D_STAGES)
            p.bump[unit] = m_gl.glGetUniformLocation(program, ("uBump[" + u + "]").c_str());
        for (const char* name : {"uTex", "uCube"}) {
            const GLint at = m_gl.glGetUniformLocation(program, (name + u).c_str());
            if (at >= 0)
                m_gl.glUniform1i(at, (GLint)unit);
        }
    }
    return &p;
}

// Binds the drawing framebuffer with the target and, when given, the depth surface,
// bringing host changes of both in first; false when GL cannot draw into them.
bool GlExecutor::Attach(IDirect3DSurface9* target, TargetGl* color, IDirect3DSurface9* depth, TargetGl* depthGl) {
    m_gl.glBindFramebuffer(GL_FRAMEBUFFER, m_drawFbo);
    const IDirect3DSurface9* wantColor = color ? target : nullptr;
    const IDirect3DSurface9* wantDepth = depthGl ? depth : nullptr;
    if (m_attachAgain || m_boundColor != wantColor) {
        m_gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color ? color->texture : 0, 0);
        m_boundColor = wantColor;
    }
    if (m_attachAgain || m_boundDepth != wantDepth) {
        m_gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
        m_gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
        if (depthGl) {
            SurfaceFormat f;
            FormatOf(depth->m_desc.Format, &f);
            m_gl.glFramebufferTexture2D(GL_FRAMEBUFFER, f.attachment, GL_TEXTURE_2D, depthGl->texture, 0);
        }
        m_boundDepth = wantDepth;
    }
    m_attachAgain = false;
    if (m_gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        m_attachAgain = true;
        return false;
    }
    if (color)
        Upload(target, *color);
    if (depthGl)
        Upload(depth, *depthGl);
    return true;
}

void GlExecutor::Upload(IDirect3DSurface9* surface, TargetGl& t) {
    if (!t.hostNewer)
        return;
    SurfaceFormat f;
    FormatOf(surface->m_desc.Format, &f);
    m_gl.glActiveTexture(kSpareUnit);
    m_gl.glBindTexture(GL_TEXTURE_2D, t.texture);
    m_gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    m_gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, (GLint)(surface->m_pitch / f.bytes));
    m_gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, (GLsizei)surface->m_desc.Width, (GLsizei)surface->m_desc.Height,
                         f.format, f.type, surface->m_bits);
    m_gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    t.hostNewer = false;
}

// A clear of surfaces GL already holds is made by GL; others are cleared in host
// memory, which the next draw brings in.
bool GlExecutor::Clear(IDirect3DSurface9* target, IDirect3DSurface9* depth, DWORD flags, D3DCOLOR color, float z,
                       DWORD stencil, const RECT* areas, UINT count) {
    const bool colour = (flags & D3DCLEAR_TARGET) != 0,
               depthStencil = (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0;
    auto held = [&](IDirect3DSurface9* s) {
        auto found = m_targets.find(s);
        return found == m_targets.end() ? nullptr : &found->second;
    };
    TargetGl* colorGl = colour ? held(target) : nullptr;
    TargetGl* depthGl = depthStencil ? held(depth) : nullptr;
    if ((colour && !colorGl) || (depthStencil && !depthGl) || !Current())
        return false;
    if (!Attach(target, colorGl, depth, depthGl))
        return false;
    m_gl.glColorMask(1, 1, 1, 1);
    m_gl.glDepthMask(1);
    m_gl.glClearColor((float)(color >> 16 & 0xFF) / 255.0f, (float)(color >> 8 & 0xFF) / 255.0f,
                      (float)(color & 0xFF) / 255.0f, (float)(color >> 24) / 255.0f);
    m_gl.glClearDepth(z);
    m_gl.glClearStencil((GLint)(stencil & 0xFF));
    m_gl.glStencilMask(0xFF);
    const GLbitfield bits = (colour ? (GLbitfield)GL_COLOR_BUFFER_BIT : 0u) |
                            (flags & D3DCLEAR_ZBUFFER ? (GLbitfield)GL_DEPTH_BUFFER_BIT : 0u) |
                            (flags & D3DCLEAR_STENCIL ? (GLbitfield)GL_STENCIL_BUFFER_BIT : 0u);
    m_gl.glEnable(GL_SCISSOR_TEST);
    for (UINT i = 0; i < count; ++i) {
        const RECT& r = areas[i];
        m_gl.glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
        m_gl.glClear(bits);
    }
    if (colorGl)
        colorGl->gpuNewer = true;
    if (depthGl)
        depthGl->gpuNewer = true;
    return true;
}

// Shaded vertices: the position as pixel coordinates times w, diffuse, fog and the
// texture sets the program reads.
void GlExecutor::ShadedVertices(const PlatD3dDraw& draw, const PlatD3dPrepared& prepared, const ProgramGl& program) {
    const D3DVIEWPORT9& vp = draw.state.viewport;
    unsigned setList[8], setCount = 0;
    for (unsigned set = 0; set < 8; ++set)
        if (program.sets >> set & 1)
            setList[setCount++] = set;
    const size_t specularAt = 9 + 4 * (size_t)setCount;
    const size_t clipAt = specularAt + (program.specular ? 4 : 0);
    const size_t stride = clipAt + (program.clipPlanes ? 4 : 0);
    const bool pretransformed = prepared.pretransformed;
    // One vertex: its position as pixel coordinates times w (x, y, z, w), what the
    // program reads of its attributes, and its clip-space position for the planes.
    auto put = [&](const double position[4], const PlatD3dVert& v) {
        const size_t at = m_vertices.size();
        m_vertices.resize(at + stride);
        float* out = m_vertices.data() + at;
        for (unsigned k = 0; k < 4; ++k)
            out[k] = (float)position[k];
        memcpy(out + 4, v.attr + PLAT_D3D_ATTR_DIFFUSE, 4 * sizeof(float));
        out[8] = v.attr[PLAT_D3D_ATTR_FOG];
        for (unsigned k = 0; k < setCount; ++k)
            memcpy(out + 9 + 4 * k, v.attr + PLAT_D3D_ATTR_TEX + 4 * setList[k], 4 * sizeof(float));
        if (program.specular)
            memcpy(out + specularAt, v.attr + PLAT_D3D_ATTR_SPECULAR, 4 * sizeof(float));
        if (program.clipPlanes)
            for (unsigned k = 0; k < 4; ++k)
                out[clipAt + k] = (float)v.clip[k];
    };
    m_vertices.clear();
    m_indices.clear();
    m_tooManyPixels = false;
    if (DrawsPixels(draw)) {
        // A square of half a pixel around each lit centre, its corners alike: the one
        // pixel it covers takes the rasteriser's attributes and depth (and, with
        // nothing varying, the top level of every texture, as the rasteriser samples
        // along lines).
        size_t pixels = 0;
        PlatD3dLinePixels(draw, prepared, [&](const PlatD3dLinePixel& pixel) {
            if (++pixels > kMostLinePixels) {
                m_tooManyPixels = true;
                return;
            }
            const uint32_t first = (uint32_t)(m_vertices.size() / stride);
            for (unsigned corner = 0; corner < 4; ++corner) {
                const double position[4] = {(double)pixel.x + (corner & 1 ? 0.25 : -0.25),
                                            (double)pixel.y + (corner & 2 ? 0.25 : -0.25), pixel.depth, 1.0};
                put(position, pixel.at);
            }
            for (uint32_t k : {0u, 1u, 2u, 2u, 1u, 3u})
                m_indices.push_back(first + k);
        });
    } else {
        m_vertices.reserve(prepared.verts.size() * stride);
        for (const PlatD3dVert& v : prepared.verts) {
            const double w = v.clip[3];
            double position[4] = {v.clip[0], v.clip[1], v.clip[2], w};
            if (!pretransformed) {
                position[0] = vp.X * w + (v.clip[0] + w) * (vp.Width * 0.5);
                position[1] = vp.Y * w + (w - v.clip[1]) * (vp.Height * 0.5);
                position[2] = vp.MinZ * w + v.clip[2] * ((double)vp.MaxZ - vp.MinZ);
            }
            put(position, v);
        }
        for (UINT i = 0; i < draw.primitiveCount; ++i) {
            uint64_t at[3];
            PlatD3dPrimitiveCorners(draw, prepared, i, at);
            bool finite = true; // a position no plane can place draws nothing
            for (unsigned k = 0; k < 3; ++k)
                for (double c : prepared.verts[at[k]].clip)
                    finite = finite && std::isfinite(c);
            if (finite)
                for (unsigned k = 0; k < 3; ++k)
                    m_indices.push_back((uint32_t)at[k]);
        }
    }
    if (m_indices.empty() || m_tooManyPixels)
        return;

    m_gl.glBindVertexArray(m_vao);
    m_gl.glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
    m_gl.glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(m_vertices.size() * sizeof(float)), m_vertices.data(),
                      GL_STREAM_DRAW);
    const GLsizei bytes = (GLsizei)(stride * sizeof(float));
    m_gl.glEnableVertexAttribArray(0);
    m_gl.glVertexAttribPointer(0, 4, GL_FLOAT, 0, bytes, (const void*)0);
    m_gl.glEnableVertexAttribArray(1);
    m_gl.glVertexAttribPointer(1, 4, GL_FLOAT, 0, bytes, (const void*)(4 * sizeof(float)));
    m_gl.glEnableVertexAttribArray(2);
    m_gl.glVertexAttribPointer(2, 1, GL_FLOAT, 0, bytes, (const void*)(8 * sizeof(float)));
    for (unsigned k = 0; k < 9; ++k) {
        if (k < setCount) {
            m_gl.glEnableVertexAttribArray(3 + k);
            m_gl.glVertexAttribPointer(3 + k, 4, GL_FLOAT, 0, bytes, (const void*)((9 + 4 * k) * sizeof(float)));
        } else if (k == setCount && program.specular) {
            m_gl.glEnableVertexAttribArray(3 + k);
            m_gl.glVertexAttribPointer(3 + k, 4, GL_FLOAT, 0, bytes, (const void*)(specularAt * sizeof(float)));
        } else {
            m_gl.glDisableVertexAttribArray(3 + k);
        }
    }
    if (program.clipPlanes) {
        m_gl.glEnableVertexAttribArray(kClipPositionLocation);
        m_gl.glVertexAttribPointer(kClipPositionLocation, 4, GL_FLOAT, 0, bytes, (const void*)(clipAt * sizeof(float)));
    } else {
        m_gl.glDisableVertexAttribArray(kClipPositionLocation);
    }
    UploadIndices();
}

void GlExecutor::UploadIndices() {
    m_inOrder = true;
    for (size_t i = 0; i < m_indices.size() && m_inOrder; ++i)
        m_inOrder = m_indices[i] == i;
    if (m_inOrder)
        return;
    m_gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_ibo);
    m_gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)(m_indices.size() * sizeof(uint32_t)), m_indices.data(),
                      GL_STREAM_DRAW);
}

// Vertices for the translated vertex shader: each stream's bytes of the range as they
// lie (the checks have found the range inside every stream), each declared input
// reading its element as the fetch decodes it: floats as they are, D3DCOLOR as
// normalised bytes in B, G, R, A order, UBYTE4 as whole numbers.
void GlExecutor::StreamVertices(const PlatD3dDraw& draw, const PlatD3dPrepared& prepared, const VertexGl& vertex) {
    const PlatD3dState& state = draw.state;
    m_indices.clear();
    m_indices.reserve((size_t)draw.primitiveCount * 3);
    for (UINT i = 0; i < draw.primitiveCount; ++i) {
        uint64_t at[3];
        PlatD3dPrimitiveCorners(draw, prepared, i, at);
        for (unsigned k = 0; k < 3; ++k)
            m_indices.push_back((uint32_t)at[k]);
    }
    D3DVERTEXELEMENT9 fvfElements[D3D_MAX_DECL_ELEMENTS + 1];
    const D3DVERTEXELEMENT9* elements;
    const UINT elementCount = PlatD3dLayout(state, fvfElements, &elements);
    PlatVsFetchPlan plan;
    const char* missing = nullptr;
    PlatVsPlanFetch(state.vertexShader->m_program, elements, elementCount, &plan, &missing);
    PlatVsStream streams[D3D_STREAMS];
    PlatD3dDrawStreams(draw, streams);
    m_gl.glBindVertexArray(m_streamVao);
    unsigned uploaded = 0;
    for (unsigned n = 0; n < PLAT_VS_INPUTS; ++n) {
        if (!(vertex.text.inputs >> n & 1) || plan.element[n] < 0) {
            m_gl.glDisableVertexAttribArray(n);
            continue;
        }
        const D3DVERTEXELEMENT9& el = elements[plan.element[n]];
        const PlatVsStream& stream = streams[el.Stream];
        if (!(uploaded >> el.Stream & 1)) {
            uploaded |= 1u << el.Stream;
            const uint64_t base = prepared.first * stream.stride;
            const uint64_t wanted = prepared.count * stream.stride, left = stream.length - base;
            m_gl.glBindBuffer(GL_ARRAY_BUFFER, m_streamVbo[el.Stream]);
            m_gl.glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(wanted < left ? wanted : left), stream.bits + base,
                              GL_STREAM_DRAW);
        }
        m_gl.glBindBuffer(GL_ARRAY_BUFFER, m_streamVbo[el.Stream]);
        const GLsizei stride = (GLsizei)stream.stride;
        const void* offset = (const void*)(uintptr_t)el.Offset;
        m_gl.glEnableVertexAttribArray(n);
        switch (el.Type) {
            case D3DDECLTYPE_D3DCOLOR:
                m_gl.glVertexAttribPointer(n, (GLint)GL_BGRA, GL_UNSIGNED_BYTE, 1, stride, offset);
                break;
            case D3DDECLTYPE_UBYTE4:
                m_gl.glVertexAttribPointer(n, 4, GL_UNSIGNED_BYTE, 0, stride, offset);
                break;
            default: // FLOAT1 .. FLOAT4
                m_gl.glVertexAttribPointer(n, (GLint)(PlatVsElementBytes(el.Type) / 4), GL_FLOAT, 0, stride, offset);
        }
    }
    UploadIndices();
}

bool GlExecutor::Draw(const PlatD3dDraw& draw, const PlatD3dPrepared& prepared) {
    const PlatD3dState& state = draw.state;
    const PlatPsProgram* ps = state.pixelShader ? state.pixelShader->m_program : nullptr;
    if ((state.pixelShader && !ps) || !Current())
        return false;
    // The translator has no bump-mapped lookup: such a program is the rasteriser's.
    if (ps && ps->bumps)
        return false;
    IDirect3DSurface9* target = state.renderTarget;
    TargetGl* color = TargetFor(target);
    if (!color)
        return false;
    const VertexGl* vertex = prepared.unshaded ? VertexFor(state) : nullptr;
    if (prepared.unshaded && !vertex)
        return false;
    // The user clip planes cut what a vertex shader placed (in clip space, as Direct3D
    // applies them with a vertex shader, whichever runs it); pre-transformed vertices
    // are not cut.
    const unsigned clipPlanes =
        prepared.pretransformed ? 0 : state.renderStates[D3DRS_CLIPPLANEENABLE] & ((1u << D3D_CLIP_PLANES) - 1);
    // The translated shader's constants as the interpreter sees them: they also say
    // whether its w is the same at every vertex.
    float vsConstants[D3D_VS_CONSTANTS][4];
    bool affine = true; // a line's pixel squares have w = 1
    if (vertex) {
        PlatGlVertexConstants(state.vertexShader->m_program, state.vsConstants, vertex->text.constantRows, vsConstants);
        affine = PlatGlVertexConstantW(state.vertexShader->m_program, vsConstants, vertex->text.constantRows,
                                       WithoutW(state, state.vertexShader->m_program));
    } else if (!DrawsPixels(draw) && !prepared.verts.empty()) {
        const double w = prepared.verts[0].clip[3];
        for (const PlatD3dVert& v : prepared.verts)
            affine = affine && v.clip[3] == w;
    }
    const ProgramGl* program = ProgramFor(state, vertex, clipPlanes, affine);
    if (!program)
        return false;

    // Depth as the rasteriser decides it: a depth surface of a depth format that
    // covers the viewport, with ZENABLE set.
    const D3DVIEWPORT9& vp = state.viewport;
    const UINT tw = target->m_desc.Width, th = target->m_desc.Height;
    const UINT clipRight = std::min<UINT>(vp.X + vp.Width, tw), clipBottom = std::min<UINT>(vp.Y + vp.Height, th);
    // The stencil test needs the surface even without the depth test; on a surface
    // without stencil bits (D16, or none) it passes, as GL's does without a stencil buffer.
    IDirect3DSurface9* depth = state.depthStencil;
    TargetGl* depthGl = nullptr;
    const bool depthTest = state.renderStates[D3DRS_ZENABLE] != 0;
    const bool stencil = state.renderStates[D3DRS_STENCILENABLE] != 0;
    if (depth && depth->m_bits && (depth->m_desc.Format == D3DFMT_D16 || depth->m_desc.Format == D3DFMT_D24S8) &&
        depth->m_desc.Width >= clipRight && depth->m_desc.Height >= clipBottom &&
        (depthTest || (stencil && depth->m_desc.Format == D3DFMT_D24S8))) {
        depthGl = TargetFor(depth);
        if (!depthGl)
            return false;
    }
    // Textures before the framebuffer: a level drawn into is read back through it.
    // A pixel shader reads the units it names; the stages read theirs up to the first
    // disabled one.
    for (unsigned unit = 0; unit < (ps ? D3D_SAMPLERS : D3D_STAGES); ++unit) {
        if (ps ? !((ps->samplers >> unit) & 1) : state.stageStates[unit][D3DTSS_COLOROP] == D3DTOP_DISABLE) {
            if (ps)
                continue;
            break;
        }
        if (state.textures[unit] && !BindTexture(unit, state.textures[unit], state.samplerStates[unit]))
            return false;
    }

    if (!Attach(target, color, depth, depthGl))
        return false;

    const bool pixels = DrawsPixels(draw);
    if (vertex)
        StreamVertices(draw, prepared, *vertex);
    else
        ShadedVertices(draw, prepared, *program);
    if (m_tooManyPixels)
        return false;
    if (m_indices.empty())
        return true;

    const DWORD* rs = state.renderStates;
    m_gl.glUseProgram(program->program);
    m_gl.glUniform4f(program->target, (float)tw, (float)th, 0.0f, 0.0f);
    const DWORD factor = rs[D3DRS_TEXTUREFACTOR], fog = rs[D3DRS_FOGCOLOR];
    m_gl.glUniform4f(program->factor, (float)(factor >> 16 & 0xFF) / 255.0f, (float)(factor >> 8 & 0xFF) / 255.0f,
                     (float)(factor & 0xFF) / 255.0f, (float)(factor >> 24) / 255.0f);
    m_gl.glUniform4f(program->fogColor, (float)(fog >> 16 & 0xFF) / 255.0f, (float)(fog >> 8 & 0xFF) / 255.0f,
                     (float)(fog & 0xFF) / 255.0f, 1.0f);
    m_gl.glUniform1f(program->alphaRef, (float)(rs[D3DRS_ALPHAREF] & 0xFF));
    float bias;
    memcpy(&bias, &rs[D3DRS_DEPTHBIAS], 4);
    m_gl.glUniform1f(program->bias, std::isfinite(bias) ? bias : 0.0f);
    if (ps && program->constants >= 0) {
        float constants[D3D_PS_CONSTANTS][4];
        PlatPsConstants(ps, state.psConstants, constants);
        m_gl.glUniform4fv(program->constants, (GLsizei)D3D_PS_CONSTANTS, &constants[0][0]);
    }
    if (program->clip >= 0)
        m_gl.glUniform4fv(program->clip, (GLsizei)D3D_CLIP_PLANES, &state.clipPlanes[0][0]);
    if (vertex) {
        m_gl.glUniform4fv(program->vsConstants, (GLsizei)vertex->text.constantRows, &vsConstants[0][0]);
        m_gl.glUniform4f(program->viewport, (float)vp.X, (float)vp.Y, (float)vp.Width, (float)vp.Height);
        m_gl.glUniform2f(program->depthRange, vp.MinZ, vp.MaxZ);
    }
    for (unsigned i = 0; i < D3D_CLIP_PLANES; ++i) {
        if (clipPlanes >> i & 1)
            m_gl.glEnable(GL_CLIP_DISTANCE0 + i);
        else
            m_gl.glDisable(GL_CLIP_DISTANCE0 + i);
    }
    for (unsigned unit = 0; unit < D3D_STAGES; ++unit) {
        if (program->bump[unit] < 0)
            continue;
        float m[4]; // 00, 01, 10, 11: the columns of GL's matrix
        memcpy(m, &state.stageStates[unit][D3DTSS_BUMPENVMAT00], sizeof(m));
        m_gl.glUniformMatrix2fv(program->bump[unit], 1, 0, m);
    }

    m_gl.glViewport(0, 0, (GLsizei)tw, (GLsizei)th);
    m_gl.glEnable(GL_SCISSOR_TEST);
    m_gl.glScissor((GLint)vp.X, (GLint)vp.Y, (GLsizei)(clipRight > vp.X ? clipRight - vp.X : 0),
                   (GLsizei)(clipBottom > vp.Y ? clipBottom - vp.Y : 0));
    m_gl.glDisable(kDither);
    if (depthGl && depthTest) {
        m_gl.glEnable(GL_DEPTH_TEST);
        m_gl.glDepthFunc(CompareOf(rs[D3DRS_ZFUNC]));
        m_gl.glDepthMask(rs[D3DRS_ZWRITEENABLE] != 0);
    } else {
        m_gl.glDisable(GL_DEPTH_TEST);
    }
    // The stencil test against a reference of 0 with every bit compared and written
    // (the device keeps no other reference or masks); a failing test or depth test
    // keeps the value, a passing one applies STENCILPASS.
    const GLenum stencilPass = StencilOpOf(rs[D3DRS_STENCILPASS]);
    if (stencil && depthGl) {
        m_gl.glEnable(GL_STENCIL_TEST);
        m_gl.glStencilFunc(CompareOf(rs[D3DRS_STENCILFUNC]), 0, 0xFF);
        m_gl.glStencilOp(GL_KEEP, GL_KEEP, stencilPass);
        m_gl.glStencilMask(0xFF);
    } else {
        m_gl.glDisable(GL_STENCIL_TEST);
    }
    // Pre-transformed vertices are not clipped in depth, only clamped.
    if (prepared.pretransformed)
        m_gl.glEnable(GL_DEPTH_CLAMP);
    else
        m_gl.glDisable(GL_DEPTH_CLAMP);
    if (rs[D3DRS_ALPHABLENDENABLE]) {
        m_gl.glEnable(GL_BLEND);
        m_gl.glBlendFunc(BlendOf(rs[D3DRS_SRCBLEND]), BlendOf(rs[D3DRS_DESTBLEND]));
    } else {
        m_gl.glDisable(GL_BLEND);
    }
    const DWORD mask = rs[D3DRS_COLORWRITEENABLE];
    m_gl.glColorMask(mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, (mask >> 3) & 1);
    // Rows keep memory order, so a positive signed area in pixel coordinates is GL's
    // counter-clockwise: the rasteriser's CW cull drops those.
    // A line's pixel squares face either way; a wireframe polygon was culled on the CPU.
    const DWORD cull = rs[D3DRS_CULLMODE];
    if (!pixels && (cull == D3DCULL_CW || cull == D3DCULL_CCW)) {
        m_gl.glEnable(GL_CULL_FACE);
        m_gl.glFrontFace(GL_CCW);
        m_gl.glCullFace(cull == D3DCULL_CW ? GL_FRONT : GL_BACK);
    } else {
        m_gl.glDisable(GL_CULL_FACE);
    }
    if (m_inOrder)
        m_gl.glDrawArrays(GL_TRIANGLES, 0, (GLsizei)m_indices.size());
    else
        m_gl.glDrawElements(GL_TRIANGLES, (GLsizei)m_indices.size(), GL_UNSIGNED_INT, nullptr);
    color->gpuNewer = true;
    if (depthGl && ((depthTest && rs[D3DRS_ZWRITEENABLE]) || (stencil && stencilPass != GL_KEEP)))
        depthGl->gpuNewer = true;
    return true;
}

// On the desktop's context the back buffer goes to the window's own buffers: copied
// (scaled to the window when the sizes differ, nearest texel, as the picture path
// scales) with its rows turned over, since row 0 of a surface is the top of the
// window and GL's framebuffer 0 counts rows from the bottom, then swapped.
bool GlExecutor::Present(IDirect3DSurface9* backBuffer, uint32_t window, unsigned interval) {
    if (!m_gl.desktop || !backBuffer || !Current())
        return false;
    TargetGl* t = TargetFor(backBuffer);
    int width = 0, height = 0;
    if (!t || !PlatGlShow(window, (int)interval, &width, &height))
        return false;
    Upload(backBuffer, *t); // what the rasteriser or a lock put there
    SurfaceFormat f;
    FormatOf(backBuffer->m_desc.Format, &f);
    m_gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
    m_gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, f.attachment, GL_TEXTURE_2D, t->texture, 0);
    m_gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    m_gl.glDisable(GL_SCISSOR_TEST);
    m_gl.glColorMask(1, 1, 1, 1);
    m_gl.glBlitFramebuffer(0, 0, (GLint)backBuffer->m_desc.Width, (GLint)backBuffer->m_desc.Height, 0, height, width, 0,
                           GL_COLOR_BUFFER_BIT, GL_NEAREST);
    m_gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, f.attachment, GL_TEXTURE_2D, 0, 0);
    m_gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    PlatGlSwap(window);
    return true;
}

} // namespace

PlatD3dExecutor* PlatD3dOpenGlExecutor(const char** why) {
    static GlExecutor* s_executor = nullptr;
    if (s_executor) {
        if (s_executor->Alive())
            return s_executor;
        *why = "the context was lost";
        return nullptr;
    }
    const PlatGl* gl = PlatGlStart(why);
    if (!gl)
        return nullptr;
    if (!gl->s3tc) {
        *why = "OpenGL without S3TC texture compression";
        return nullptr;
    }
    // The executor names its framebuffers, vertex arrays and buffers at once, in the
    // context current now: a context started earlier need not be current any more (the
    // desktop library's own renderer makes its context current to show a picture from
    // host memory, and leaves none current when that renderer goes), and names asked of
    // no context are none, so every later draw would fail and leave only the clears.
    if (!PlatGlMakeCurrent()) {
        *why = "the OpenGL context cannot be made current";
        return nullptr;
    }
    s_executor = new GlExecutor(gl);
    return s_executor;
}

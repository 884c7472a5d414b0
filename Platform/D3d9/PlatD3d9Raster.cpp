// PlatD3d9Raster: the stand-in's software pipeline. A draw's vertices go through the
// bound vertex shader (or pass through when pre-transformed), its primitives are
// clipped in homogeneous space, mapped by the viewport, rasterised by Direct3D 9's
// rules and shaded by the bound pixel shader or, without one, the fixed-function
// pixel stages into the render target.
//
// Guarantees: deterministic (the same scene gives the same pixels and depths on
// every run, on any number of worker threads: a draw's rows are split in 8-row bands
// among them, each pixel written by one thread in primitive order; a draw's triangles
// are set up once, binned by the bands they reach, and drawn by span functions made
// for its target and depth formats, testing depth before shading where the outcome
// cannot depend on it), and on any processor: the spans and texture units also built
// for AVX2 (chosen at run time, never with fused multiply-adds) take each operation
// of the baseline build in the same order, lane by lane; nothing outside
// the bound buffers or surfaces is read or written. A triangle's covered pixels and depths depend only on its
// clip-space positions, the viewport and the depth bias, so a later pass with
// D3DCMP_EQUAL meets exactly the pixels of the first.
//
// Rules: pixel centres lie at integer screen coordinates; triangle edges are
// evaluated in fixed point with 8 sub-pixel bits under the top-left fill rule; a
// line lights the pixels whose diamond (|dx| + |dy| < 1/2 around the centre, with
// its lower edges) it passes through and leaves (the diamond-exit rule, our
// documented choice for lines). Colours, texture coordinates and fog are interpolated perspective-
// correctly, depth linearly in screen space. A pixel shader takes the place of the
// texture stages only: fog, the alpha test, depth and blending follow it as they
// follow the stages, and a draw without one takes exactly the stages' path.
#include "Base/Os/Posix/OsSysInfo.h"
#include "Platform/D3d9/PlatD3d9Local.h"
#include "Platform/D3d9/PlatD3d9PixelShader.h"
#include "Platform/D3d9/PlatD3d9Sample.h"
#include "Platform/D3d9/PlatD3d9Shader.h"


#include <unistd.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

struct PlatD3dIdPlane {
    UINT width = 0, height = 0;
    uint32_t draws = 0; // draws executed since the plane was turned on
    std::vector<uint32_t> draw, primitive;
};

void PlatD3dIdPlaneFree(PlatD3dIdPlane* plane) {
    delete plane;
}

namespace {

constexpr unsigned kDiffuse = PLAT_D3D_ATTR_DIFFUSE, kFog = PLAT_D3D_ATTR_FOG, kTex = PLAT_D3D_ATTR_TEX,
                   kSpecular = PLAT_D3D_ATTR_SPECULAR, kAttrs = PLAT_D3D_ATTRS;
// How far beyond the viewport a triangle may reach before it is clipped, in pixels:
// fixed-point coordinates then stay below 2^24 and edge products below 2^49.
constexpr double kGuardBand = 16384.0;
// What one draw may use, so that a draw's working memory stays bounded (about 180
// bytes a vertex); larger draws are reported as unsupported and draw nothing.
constexpr uint64_t kMaxDrawVertices = 1u << 20, kMaxDrawIndices = 1u << 24;
constexpr unsigned kMaxRasterThreads = 16;
// The pixels (of the triangles' boxes) below which a run of a draw is drawn on the
// calling thread alone.
constexpr uint64_t kParallelPixels = 16384;

typedef PlatD3dVert Vert;
static_assert(PLAT_D3D_ATTR_SPECULAR == 5 + 4 * PLAT_VS_TEXCOORDS, "texture sets of the shared vertex");

struct ScreenVert {
    double x, y, z, q; // pixel coordinates, depth, 1/w
    int64_t fx, fy;    // fixed point, 8 sub-pixel bits
    const float* attr;
};

struct Colour {
    float c[4]; // r, g, b, a
};

// Lanes of doubles and floats for evaluating several attributes at once: each lane
// takes the same operations in the same order as the one-at-a-time code, and IEEE
// arithmetic rounds every lane as it rounds a scalar, so the results are the same
// bits. Built for the baseline instruction set (two lanes a register) and again for
// AVX2 where the processor has it (four); never with fused multiply-adds.
typedef double Double4 __attribute__((vector_size(32)));
typedef float Float4 __attribute__((vector_size(16)));

// Four neighbouring attributes of one pixel, (q0 a0 + q1 a1 + q2 a2) / q each.
inline __attribute__((always_inline)) void InterpolateFour(const float* a0, const float* a1, const float* a2,
                                                           double q0, double q1, double q2, double q, float* out) {
    Float4 f0, f1, f2;
    memcpy(&f0, a0, sizeof(f0));
    memcpy(&f1, a1, sizeof(f1));
    memcpy(&f2, a2, sizeof(f2));
    const Double4 r = (q0 * __builtin_convertvector(f0, Double4) + q1 * __builtin_convertvector(f1, Double4) +
                       q2 * __builtin_convertvector(f2, Double4)) /
                      q;
    const Float4 n = __builtin_convertvector(r, Float4);
    memcpy(out, &n, sizeof(n));
}

float Clamp01(float x) {
    return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x; // NaN stays NaN and quantises to 0
}

// ---- surfaces -----------------------------------------------------------------------------------

// Surfaces hold little-endian words, as this host does: the widths every target and
// depth format has are copied whole.
static_assert(std::endian::native == std::endian::little, "surface words are read in host order");
uint32_t ReadBits(const uint8_t* at, unsigned bytes) {
    if (bytes == 4) {
        uint32_t value;
        memcpy(&value, at, 4);
        return value;
    }
    if (bytes == 2) {
        uint16_t value;
        memcpy(&value, at, 2);
        return value;
    }
    uint32_t value = 0;
    for (unsigned i = 0; i < bytes; ++i)
        value |= (uint32_t)at[i] << (8 * i);
    return value;
}

void WriteBits(uint8_t* at, unsigned bytes, uint32_t value) {
    if (bytes == 4) {
        memcpy(at, &value, 4);
        return;
    }
    if (bytes == 2) {
        const uint16_t low = (uint16_t)value;
        memcpy(at, &low, 2);
        return;
    }
    for (unsigned i = 0; i < bytes; ++i)
        at[i] = (uint8_t)(value >> (8 * i));
}

bool TargetFormat(D3DFORMAT format) {
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_R5G6B5;
}

// n / 31, n / 63 and n / 255 as float divisions give them, looked up.
struct RasterChannelTable {
    float of31[32], of63[64], of255[256];
    RasterChannelTable() {
        for (unsigned n = 0; n < 256; ++n) {
            if (n < 32)
                of31[n] = (float)n / 31.0f;
            if (n < 64)
                of63[n] = (float)n / 63.0f;
            of255[n] = (float)n / 255.0f;
        }
    }
};
const RasterChannelTable kRasterChannels;

inline __attribute__((always_inline)) Colour Unpack(D3DFORMAT format, uint32_t v) {
    Colour c;
    if (format == D3DFMT_R5G6B5) {
        c.c[0] = kRasterChannels.of31[(v >> 11) & 31];
        c.c[1] = kRasterChannels.of63[(v >> 5) & 63];
        c.c[2] = kRasterChannels.of31[v & 31];
        c.c[3] = 1.0f;
        return c;
    }
    c.c[0] = kRasterChannels.of255[(v >> 16) & 0xFF];
    c.c[1] = kRasterChannels.of255[(v >> 8) & 0xFF];
    c.c[2] = kRasterChannels.of255[v & 0xFF];
    c.c[3] = format == D3DFMT_A8R8G8B8 ? kRasterChannels.of255[(v >> 24) & 0xFF] : 1.0f;
    return c;
}

// floor(x max + 1/2) of the clamped channel: the sum is at least 1/2 (or NaN), where
// the conversion's truncation is the floor.
uint32_t Quantise(float x, unsigned max) {
    return (uint32_t)(Clamp01(x) * (float)max + 0.5f);
}

// The colour in the target's format, keeping the channels the write mask leaves out.
inline __attribute__((always_inline)) uint32_t Pack(D3DFORMAT format, const Colour& c, uint32_t old, DWORD mask) {
    uint32_t r, g, b, a, v;
    if (format == D3DFMT_R5G6B5) {
        r = Quantise(c.c[0], 31), g = Quantise(c.c[1], 63), b = Quantise(c.c[2], 31);
        v = (mask & 1 ? r : (old >> 11) & 31) << 11 | (mask & 2 ? g : (old >> 5) & 63) << 5 | (mask & 4 ? b : old & 31);
        return v;
    }
    r = Quantise(c.c[0], 255), g = Quantise(c.c[1], 255), b = Quantise(c.c[2], 255), a = Quantise(c.c[3], 255);
    if (format == D3DFMT_X8R8G8B8)
        a = 0xFF, mask |= 8;
    v = (mask & 1 ? r : (old >> 16) & 0xFF) << 16 | (mask & 2 ? g : (old >> 8) & 0xFF) << 8 |
        (mask & 4 ? b : old & 0xFF) | (mask & 8 ? a : old >> 24) << 24;
    return v;
}

// ---- the pixel stages ---------------------------------------------------------------------------

struct PixelInput {
    float attr[kAttrs];
    double depth;
    // For the analytic derivatives of the attributes: the primitive's vertices, and
    // the barycentric weights with their steps along screen x and y (v null on lines,
    // whose samples take the top level).
    const ScreenVert* const* v;
    double b[3], dbdx[3], dbdy[3];
    double qd, qdx, qdy; // sum b q and its steps, shared by every attribute's derivatives
    // What of the derivatives stays the same over a triangle, for the attributes the
    // draw reads (DerivativeTerms): q a at each vertex and the steps of sum b q a.
    double qa[3][kAttrs];
    double nx[kAttrs], ny[kAttrs];
};

// The sums of the derivatives that do not change across a triangle, in the order
// (and so with the rounding) the per-pixel sums take.
void DerivativeTerms(PixelInput* in, const uint8_t* attrs, unsigned attrCount) {
    double dx = 0, dy = 0;
    for (unsigned k = 0; k < 3; ++k) {
        const double q = in->v[k]->q;
        dx += in->dbdx[k] * q, dy += in->dbdy[k] * q;
    }
    in->qdx = dx, in->qdy = dy;
    for (unsigned j = 0; j < attrCount; ++j) {
        const unsigned i = attrs[j];
        double nx = 0, ny = 0;
        for (unsigned k = 0; k < 3; ++k) {
            const double qa = in->v[k]->q * in->v[k]->attr[i];
            in->qa[k][i] = qa;
            nx += in->dbdx[k] * qa, ny += in->dbdy[k] * qa;
        }
        in->nx[i] = nx, in->ny[i] = ny;
    }
}

void SumQ(PixelInput* in) {
    double d = 0;
    for (unsigned k = 0; k < 3; ++k)
        d += in->b[k] * in->v[k]->q;
    in->qd = d;
}

// The screen-space derivatives of perspective-correct attribute i at the pixel centre.
void Derivatives(const PixelInput& in, unsigned i, float* ddx, float* ddy) {
    *ddx = *ddy = 0.0f;
    if (!in.v)
        return;
    double n = 0;
    for (unsigned k = 0; k < 3; ++k)
        n += in.b[k] * in.qa[k][i];
    const double d = in.qd, dx = in.qdx, dy = in.qdy;
    const double a = n / d;
    *ddx = (float)((in.nx[i] - a * dx) / d);
    *ddy = (float)((in.ny[i] - a * dy) / d);
}

// Derivatives of attributes i and i + 1 together, each exactly as Derivatives gives it.
inline __attribute__((always_inline)) void DerivativesUv(const PixelInput& in, unsigned i, float ddx[2],
                                                         float ddy[2]) {
    if (!in.v) {
        ddx[0] = ddx[1] = ddy[0] = ddy[1] = 0.0f;
        return;
    }
    typedef double Double2 __attribute__((vector_size(16)));
    Double2 n = {0, 0};
    for (unsigned k = 0; k < 3; ++k) {
        const Double2 qa = {in.qa[k][i], in.qa[k][i + 1]};
        n += in.b[k] * qa;
    }
    const double d = in.qd;
    const Double2 a = n / d;
    // Lanes: u along x, u along y, v along x, v along y.
    const Double4 steps = {in.nx[i], in.ny[i], in.nx[i + 1], in.ny[i + 1]};
    const Double4 along = {a[0], a[0], a[1], a[1]};
    const Double4 qs = {in.qdx, in.qdy, in.qdx, in.qdy};
    const Double4 r = (steps - along * qs) / d;
    ddx[0] = (float)r[0], ddy[0] = (float)r[1], ddx[1] = (float)r[2], ddy[1] = (float)r[3];
}

// What unit `unit` reads at the pixel: white without a texture (so untextured draws
// show their diffuse colour). bump offsets u and v (a BUMPENVMAP unit before it).
Colour Sample(const PlatD3dState& state, PlatD3dSampler* samplers, unsigned unit, const PixelInput& in,
              const float bump[2], uint32_t* flags) {
    Colour c = {{1, 1, 1, 1}};
    const IDirect3DBaseTexture9* texture = state.textures[unit];
    if (!texture)
        return c;
    const DWORD* ts = state.stageStates[unit];
    const unsigned set = ts[D3DTSS_TEXCOORDINDEX] & 0xFFFF;
    const unsigned base = kTex + 4 * (set < PLAT_VS_TEXCOORDS ? set : 0);
    PlatD3dSampleAt at;
    float dw[2] = {0, 0};
    // A flat texture's footprint takes the steps of u and v only.
    const unsigned derived = texture->m_kind == PLAT_D3D_KIND_CUBE_TEXTURE ? 3 : 2;
    at.ddx[2] = at.ddy[2] = 0.0f;
    for (unsigned i = 0; i < 3; ++i)
        at.coord[i] = in.attr[base + i];
    DerivativesUv(in, base, at.ddx, at.ddy);
    if (derived > 2)
        Derivatives(in, base + 2, &at.ddx[2], &at.ddy[2]);
    if (ts[D3DTSS_TEXTURETRANSFORMFLAGS] & D3DTTFF_PROJECTED) {
        const float w = in.attr[base + 3];
        Derivatives(in, base + 3, &dw[0], &dw[1]);
        for (unsigned i = 0; i < 3; ++i) {
            // d(c / w) = (dc w - c dw) / w^2
            at.ddx[i] = (at.ddx[i] * w - at.coord[i] * dw[0]) / (w * w);
            at.ddy[i] = (at.ddy[i] * w - at.coord[i] * dw[1]) / (w * w);
            at.coord[i] = at.coord[i] / w;
        }
    }
    at.coord[0] += bump[0];
    at.coord[1] += bump[1];
    *flags |= PlatD3dSamplerRun(&samplers[unit], at, c.c);
    return c;
}

inline Colour Argument(DWORD arg, const Colour& diffuse, const Colour& current, const Colour& texture, const Colour& factor) {
    Colour c;
    switch (arg & D3DTA_SELECTMASK) {
        case D3DTA_DIFFUSE:
            c = diffuse;
            break;
        case D3DTA_TEXTURE:
            c = texture;
            break;
        case D3DTA_TFACTOR:
            c = factor;
            break;
        default: // CURRENT, and what no stage here reads
            c = current;
    }
    if (arg & D3DTA_COMPLEMENT)
        for (float& x : c.c)
            x = 1.0f - x;
    return c;
}

float Operate(DWORD op, float a1, float a2, float textureAlpha, float currentAlpha) {
    switch (op) {
        case D3DTOP_SELECTARG1:
            return a1;
        case D3DTOP_SELECTARG2:
            return a2;
        case D3DTOP_MODULATE:
            return a1 * a2;
        case D3DTOP_MODULATE2X:
            return 2.0f * (a1 * a2);
        case D3DTOP_ADD:
            return a1 + a2;
        case D3DTOP_ADDSMOOTH:
            return a1 + a2 - a1 * a2;
        case D3DTOP_BLENDTEXTUREALPHA:
            return a1 * textureAlpha + a2 * (1.0f - textureAlpha);
        case D3DTOP_BLENDTEXTUREALPHAPM:
            return a1 + a2 * (1.0f - textureAlpha);
        case D3DTOP_BLENDCURRENTALPHA:
            return a1 * currentAlpha + a2 * (1.0f - currentAlpha);
    }
    return a1;
}

// The texture-stage cascade: units 0 .. 7 until the first whose colour op is
// DISABLE; a disabled unit 0 gives the diffuse colour.
Colour Stages(const PlatD3dState& state, PlatD3dSampler* samplers, const PixelInput& in, const Colour& factor,
              uint32_t* flags) {
    Colour diffuse;
    for (unsigned i = 0; i < 4; ++i)
        diffuse.c[i] = Clamp01(in.attr[kDiffuse + i]);
    Colour current = diffuse;
    float bump[2] = {0, 0}; // the offset a BUMPENVMAP unit gives the next unit's coordinates
    for (unsigned unit = 0; unit < D3D_STAGES; ++unit) {
        const DWORD* ts = state.stageStates[unit];
        const DWORD colorOp = ts[D3DTSS_COLOROP];
        if (colorOp == D3DTOP_DISABLE)
            break;
        Colour texture = {{1, 1, 1, 1}};
        const bool reads = (ts[D3DTSS_COLORARG1] & D3DTA_SELECTMASK) == D3DTA_TEXTURE ||
                           (ts[D3DTSS_COLORARG2] & D3DTA_SELECTMASK) == D3DTA_TEXTURE ||
                           (ts[D3DTSS_ALPHAARG1] & D3DTA_SELECTMASK) == D3DTA_TEXTURE ||
                           (ts[D3DTSS_ALPHAARG2] & D3DTA_SELECTMASK) == D3DTA_TEXTURE ||
                           colorOp == D3DTOP_BLENDTEXTUREALPHA || colorOp == D3DTOP_BLENDTEXTUREALPHAPM;
        if (colorOp == D3DTOP_BUMPENVMAP) {
            // The unit's (du, dv) texel through its matrix offsets the next unit's
            // lookup; colour (and alpha under an alpha op of BUMPENVMAP) pass through.
            texture = Sample(state, samplers, unit, in, bump, flags);
            float m[4];
            memcpy(m, &ts[D3DTSS_BUMPENVMAT00], sizeof(m)); // 00, 01, 10, 11
            const float du = texture.c[0], dv = texture.c[1];
            bump[0] = m[0] * du + m[2] * dv;
            bump[1] = m[1] * du + m[3] * dv;
            const DWORD alphaOp = ts[D3DTSS_ALPHAOP];
            if (alphaOp != D3DTOP_DISABLE && alphaOp != D3DTOP_BUMPENVMAP) {
                const float a1 = Argument(ts[D3DTSS_ALPHAARG1], diffuse, current, texture, factor).c[3];
                const float a2 = Argument(ts[D3DTSS_ALPHAARG2], diffuse, current, texture, factor).c[3];
                current.c[3] = Clamp01(alphaOp == D3DTOP_MODULATEALPHA_ADDCOLOR
                                           ? a1 + a1 * a2
                                           : Operate(alphaOp, a1, a2, texture.c[3], current.c[3]));
            }
            continue;
        }
        if (reads)
            texture = Sample(state, samplers, unit, in, bump, flags);
        bump[0] = bump[1] = 0;
        Colour next;
        // A selection reads its one argument only.
        if (colorOp == D3DTOP_SELECTARG1 || colorOp == D3DTOP_SELECTARG2) {
            const DWORD arg = ts[colorOp == D3DTOP_SELECTARG1 ? D3DTSS_COLORARG1 : D3DTSS_COLORARG2];
            next = Argument(arg, diffuse, current, texture, factor);
        } else {
            const Colour c1 = Argument(ts[D3DTSS_COLORARG1], diffuse, current, texture, factor);
            const Colour c2 = Argument(ts[D3DTSS_COLORARG2], diffuse, current, texture, factor);
            for (unsigned i = 0; i < 3; ++i) {
                next.c[i] = colorOp == D3DTOP_MODULATEALPHA_ADDCOLOR
                                ? c1.c[i] + c1.c[3] * c2.c[i]
                                : Operate(colorOp, c1.c[i], c2.c[i], texture.c[3], current.c[3]);
            }
        }
        const DWORD alphaOp = ts[D3DTSS_ALPHAOP];
        if (alphaOp == D3DTOP_DISABLE) {
            next.c[3] = current.c[3];
        } else if (alphaOp == D3DTOP_SELECTARG1 || alphaOp == D3DTOP_SELECTARG2) {
            const DWORD arg = ts[alphaOp == D3DTOP_SELECTARG1 ? D3DTSS_ALPHAARG1 : D3DTSS_ALPHAARG2];
            next.c[3] = Argument(arg, diffuse, current, texture, factor).c[3];
        } else {
            const float a1 = Argument(ts[D3DTSS_ALPHAARG1], diffuse, current, texture, factor).c[3];
            const float a2 = Argument(ts[D3DTSS_ALPHAARG2], diffuse, current, texture, factor).c[3];
            next.c[3] = alphaOp == D3DTOP_MODULATEALPHA_ADDCOLOR ? a1 + a1 * a2
                                                                 : Operate(alphaOp, a1, a2, texture.c[3], current.c[3]);
        }
        for (float& x : next.c)
            x = Clamp01(x);
        current = next;
    }
    return current;
}

inline __attribute__((always_inline)) bool Compare(DWORD func, uint32_t value, uint32_t reference) {
    switch (func) {
        case D3DCMP_NEVER:
            return false;
        case D3DCMP_LESS:
            return value < reference;
        case D3DCMP_EQUAL:
            return value == reference;
        case D3DCMP_LESSEQUAL:
            return value <= reference;
        case D3DCMP_GREATER:
            return value > reference;
        case D3DCMP_NOTEQUAL:
            return value != reference;
        case D3DCMP_GREATEREQUAL:
            return value >= reference;
    }
    return true; // ALWAYS
}

inline __attribute__((always_inline)) float BlendFactor(DWORD factor, unsigned channel, const Colour& src,
                                                        const Colour& dst) {
    switch (factor) {
        case D3DBLEND_ZERO:
            return 0.0f;
        case D3DBLEND_ONE:
            return 1.0f;
        case D3DBLEND_SRCCOLOR:
            return src.c[channel];
        case D3DBLEND_INVSRCCOLOR:
            return 1.0f - src.c[channel];
        case D3DBLEND_SRCALPHA:
            return src.c[3];
        case D3DBLEND_INVSRCALPHA:
            return 1.0f - src.c[3];
        case D3DBLEND_DESTALPHA:
            return dst.c[3];
        case D3DBLEND_INVDESTALPHA:
            return 1.0f - dst.c[3];
        case D3DBLEND_DESTCOLOR:
            return dst.c[channel];
        case D3DBLEND_INVDESTCOLOR:
            return 1.0f - dst.c[channel];
        case D3DBLEND_SRCALPHASAT: {
            const float f = src.c[3] < 1.0f - dst.c[3] ? src.c[3] : 1.0f - dst.c[3];
            return channel == 3 ? 1.0f : f;
        }
    }
    return 1.0f;
}

// Everything one draw needs at each pixel.
struct Pipeline {
    const PlatD3dState* state;
    IDirect3DSurface9* target;
    IDirect3DSurface9* depth; // null: no depth test or writes
    D3DFORMAT targetFormat;
    unsigned targetBytes;
    RECT clip; // viewport within the target
    bool depthTest, depthWrite;
    DWORD depthFunc;
    double depthBias;
    PlatD3dIdPlane* ids;
    uint32_t drawNumber;
    uint32_t primitive;
    uint32_t sampleFlags; // PLAT_D3D_SAMPLE_* met by this draw
    const PlatPsProgram* ps; // null: the texture stages shade
    float psConstants[D3D_PS_CONSTANTS][4];
    uint8_t psProjected; // bit n: unit n divides by w (ps_1_1 .. 1_3's tex)
    PlatPsBumpEnv psBump[PLAT_PS_TEXCOORDS]; // texbem's matrices and luminance by stage
    // The attributes the draw's stages or shader read; the others are never
    // interpolated (and read as 0).
    uint8_t attrs[kAttrs];
    unsigned attrCount;
    // The same attributes as runs of four neighbours and single ones, for
    // interpolating a run's four at once.
    uint8_t attrRuns[kAttrs / 4], attrSingles[kAttrs];
    unsigned runCount, singleCount;
    bool derivatives; // a texture is sampled: the attributes' derivatives are needed
    Colour factor, fogColour; // TEXTUREFACTOR and FOGCOLOR as colours
    // The render states the pixel work reads, decoded once for the draw.
    bool fog, alphaTest, blend;
    DWORD alphaFunc, srcBlend, destBlend, writeMask;
    uint32_t alphaRef;
    unsigned depthBytes; // 2 (D16) or 4 (D24S8) with a depth surface
    // The depth test taken before a pixel's attributes are interpolated and shaded, so
    // that a hidden pixel costs no texture reads: only where its outcome cannot depend
    // on the shading (the stages never move the depth). A rejected pixel writes
    // nothing either way; `sampleFlagsPossible` are the fallbacks this draw's units
    // can report, and until each has been met every pixel is shaded as before, so the
    // draw's log says what it said without the early test.
    bool earlyDepth;
    uint32_t sampleFlagsPossible;
    // The pixel write and the span walk for the draw's target and depth formats.
    void (*shade)(Pipeline& p, int x, int y, const PixelInput& in);
    void (*span)(Pipeline& p, const ScreenVert* const v[3], double inverseArea, int64_t x, int64_t y, int64_t count,
                 int64_t e[3], const int64_t step[3], PixelInput& in);
    // The stages' texture units, prepared once for the draw (each thread its own copy).
    PlatD3dSampler samplers[D3D_STAGES];
    // The rows this pipeline draws: those of the 8-row bands whose number modulo
    // `bands` is `band` (all of them with one band). Each worker thread of a draw owns
    // its bands, so every pixel is written by one thread in primitive order, whatever
    // the number of threads.
    unsigned band, bands;
    bool Owns(int64_t y) const {
        if (bands <= 1)
            return true;
        const uint64_t n = (uint64_t)(y >> 3);
        return ((bands & (bands - 1)) == 0 ? n & (bands - 1) : n % bands) == band; // no division for 2, 4, ...
    }
    // A cascade of one unit whose colour and alpha are selections (or alpha
    // disabled), decided once for the draw: shaded without walking the stages.
    bool oneStage, oneStageReads;
    DWORD oneStageColour, oneStageAlpha, oneStageAlphaOp;
};

// Whether the stages can read the diffuse colour: unless unit 0 replaces the whole
// current colour by a selection of its texture or the texture factor (so no later
// CURRENT is the diffuse colour) and no unit the cascade reaches names DIFFUSE.
bool ReadsDiffuse(const PlatD3dState& state) {
    const DWORD* first = state.stageStates[0];
    auto selectsOther = [&](DWORD op, DWORD arg1, DWORD arg2) {
        if (op != D3DTOP_SELECTARG1 && op != D3DTOP_SELECTARG2)
            return false;
        const DWORD select = first[op == D3DTOP_SELECTARG1 ? arg1 : arg2] & D3DTA_SELECTMASK;
        return select == D3DTA_TEXTURE || select == D3DTA_TFACTOR;
    };
    if (!selectsOther(first[D3DTSS_COLOROP], D3DTSS_COLORARG1, D3DTSS_COLORARG2) ||
        !selectsOther(first[D3DTSS_ALPHAOP], D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2))
        return true;
    for (unsigned unit = 0; unit < D3D_STAGES; ++unit) {
        const DWORD* ts = state.stageStates[unit];
        if (ts[D3DTSS_COLOROP] == D3DTOP_DISABLE)
            break;
        for (DWORD arg : {ts[D3DTSS_COLORARG1], ts[D3DTSS_COLORARG2], ts[D3DTSS_ALPHAARG1], ts[D3DTSS_ALPHAARG2]})
            if ((arg & D3DTA_SELECTMASK) == D3DTA_DIFFUSE)
                return true;
    }
    return false;
}

// Which attributes the pixel work of a draw reads: everything for a pixel shader;
// for the stages the diffuse colour (when it can reach the result), fog when enabled, and the coordinate set of each
// unit the cascade reaches.
void ChooseAttributes(Pipeline& p) {
    const PlatD3dState& state = *p.state;
    bool used[kAttrs] = {};
    if (p.ps) {
        for (bool& u : used)
            u = true;
        p.derivatives = p.ps->samplers != 0;
    } else {
        for (unsigned i = 0; i < 4; ++i)
            used[kDiffuse + i] = ReadsDiffuse(state);
        used[kFog] = state.renderStates[D3DRS_FOGENABLE] != 0;
        for (unsigned unit = 0; unit < D3D_STAGES; ++unit) {
            const DWORD* ts = state.stageStates[unit];
            if (ts[D3DTSS_COLOROP] == D3DTOP_DISABLE)
                break;
            const unsigned set = ts[D3DTSS_TEXCOORDINDEX] & 0xFFFF;
            const unsigned base = kTex + 4 * (set < PLAT_VS_TEXCOORDS ? set : 0);
            if (state.textures[unit]) {
                // The fourth coordinate only divides the others in a projected read.
                for (unsigned i = 0; i < 3; ++i)
                    used[base + i] = true;
                if (ts[D3DTSS_TEXTURETRANSFORMFLAGS] & D3DTTFF_PROJECTED)
                    used[base + 3] = true;
                p.derivatives = true;
            }
        }
    }
    p.attrCount = 0;
    for (unsigned i = 0; i < kAttrs; ++i)
        if (used[i])
            p.attrs[p.attrCount++] = (uint8_t)i;
    p.runCount = p.singleCount = 0;
    for (unsigned i = 0; i < kAttrs;) {
        if (i + 4 <= kAttrs && used[i] && used[i + 1] && used[i + 2] && used[i + 3]) {
            p.attrRuns[p.runCount++] = (uint8_t)i;
            i += 4;
        } else {
            if (used[i])
                p.attrSingles[p.singleCount++] = (uint8_t)i;
            ++i;
        }
    }
}

// Whether the draw's cascade is one unit of selections, and what it selects.
void ChooseOneStage(Pipeline& p) {
    const PlatD3dState& state = *p.state;
    const DWORD* ts = state.stageStates[0];
    const DWORD colorOp = ts[D3DTSS_COLOROP], alphaOp = ts[D3DTSS_ALPHAOP];
    p.oneStage = !p.ps && (colorOp == D3DTOP_SELECTARG1 || colorOp == D3DTOP_SELECTARG2) &&
                 (alphaOp == D3DTOP_SELECTARG1 || alphaOp == D3DTOP_SELECTARG2 || alphaOp == D3DTOP_DISABLE) &&
                 (D3D_STAGES < 2 || state.stageStates[1][D3DTSS_COLOROP] == D3DTOP_DISABLE);
    if (!p.oneStage)
        return;
    p.oneStageColour = ts[colorOp == D3DTOP_SELECTARG1 ? D3DTSS_COLORARG1 : D3DTSS_COLORARG2];
    p.oneStageAlphaOp = alphaOp;
    p.oneStageAlpha = ts[alphaOp == D3DTOP_SELECTARG2 ? D3DTSS_ALPHAARG2 : D3DTSS_ALPHAARG1];
    p.oneStageReads = (ts[D3DTSS_COLORARG1] & D3DTA_SELECTMASK) == D3DTA_TEXTURE ||
                      (ts[D3DTSS_COLORARG2] & D3DTA_SELECTMASK) == D3DTA_TEXTURE ||
                      (ts[D3DTSS_ALPHAARG1] & D3DTA_SELECTMASK) == D3DTA_TEXTURE ||
                      (ts[D3DTSS_ALPHAARG2] & D3DTA_SELECTMASK) == D3DTA_TEXTURE;
}

// Stages for a cascade ChooseOneStage accepted: what Stages does at unit 0 for
// those ops (the current colour there is the diffuse one), and nothing after it.
inline __attribute__((always_inline)) Colour OneStage(Pipeline& p, const PixelInput& in) {
    Colour diffuse;
    for (unsigned i = 0; i < 4; ++i)
        diffuse.c[i] = Clamp01(in.attr[kDiffuse + i]);
    Colour texture = {{1, 1, 1, 1}};
    if (p.oneStageReads) {
        const float bump[2] = {0, 0};
        texture = Sample(*p.state, p.samplers, 0, in, bump, &p.sampleFlags);
    }
    Colour next = Argument(p.oneStageColour, diffuse, diffuse, texture, p.factor);
    next.c[3] = p.oneStageAlphaOp == D3DTOP_DISABLE
                    ? diffuse.c[3]
                    : Argument(p.oneStageAlpha, diffuse, diffuse, texture, p.factor).c[3];
    for (float& x : next.c)
        x = Clamp01(x);
    return next;
}

// Rounded to the nearest step as floor(z max + 1/2), the sum at least 1/2 (or NaN), where
// the conversion's truncation is the floor.
uint32_t QuantiseDepth(D3DFORMAT format, double z) {
    z = z < 0.0 ? 0.0 : z > 1.0 ? 1.0 : z;
    return format == D3DFMT_D16 ? (uint32_t)(z * 65535.0 + 0.5) : (uint32_t)(z * 16777215.0 + 0.5);
}

// A texture read of a pixel shader, through the same units as the stages. An unbound
// unit reads (0, 0, 0, 1).
struct ShaderPixel {
    Pipeline* p;
    const PixelInput* in;
};
void ShaderSample(void* context, const PlatPsSampleRequest& r, float out[4]) {
    const ShaderPixel& px = *(const ShaderPixel*)context;
    const PlatD3dState& state = *px.p->state;
    out[0] = out[1] = out[2] = 0.0f, out[3] = 1.0f;
    const IDirect3DBaseTexture9* texture = r.unit < D3D_SAMPLERS ? state.textures[r.unit] : nullptr;
    if (!texture)
        return;
    PlatD3dSampleAt at;
    float w = r.coord[3], dw[2] = {0, 0};
    for (unsigned i = 0; i < 3; ++i) {
        at.coord[i] = r.coord[i];
        at.ddx[i] = at.ddy[i] = 0.0f;
    }
    if (r.set >= 0 && r.set < (int)PLAT_VS_TEXCOORDS) {
        const unsigned base = kTex + 4 * (unsigned)r.set;
        const unsigned derived = texture->m_kind == PLAT_D3D_KIND_CUBE_TEXTURE ? 3 : 2; // as the stages
        for (unsigned i = 0; i < derived; ++i)
            Derivatives(*px.in, base + ((r.swizzle >> (2 * i)) & 3), &at.ddx[i], &at.ddy[i]);
        if (r.project)
            Derivatives(*px.in, base + ((r.swizzle >> 6) & 3), &dw[0], &dw[1]);
    }
    if (r.project) {
        for (unsigned i = 0; i < 3; ++i) {
            at.ddx[i] = (at.ddx[i] * w - at.coord[i] * dw[0]) / (w * w);
            at.ddy[i] = (at.ddy[i] * w - at.coord[i] * dw[1]) / (w * w);
            at.coord[i] = at.coord[i] / w;
        }
    }
    if (r.perturbed) {
        at.coord[0] += r.offset[0];
        at.coord[1] += r.offset[1];
    }
    const DWORD* states = state.samplerStates[r.unit];
    DWORD biased[D3D_SAMPLER_STATES];
    if (r.bias != 0.0f) {
        memcpy(biased, states, sizeof(biased));
        float lodBias;
        memcpy(&lodBias, &biased[D3DSAMP_MIPMAPLODBIAS], 4);
        lodBias = lodBias + r.bias;
        memcpy(&biased[D3DSAMP_MIPMAPLODBIAS], &lodBias, 4);
        states = biased;
    }
    px.p->sampleFlags |= PlatD3dSample(texture, states, at, out);
}

// The pixel shader's colour; false when it discards the pixel. oDepth, when the
// program writes it, replaces the interpolated depth.
bool ShaderColour(Pipeline& p, const PixelInput& in, Colour* c, double* depth) {
    PlatPsInput input;
    memcpy(input.color[0], in.attr + kDiffuse, sizeof(input.color[0]));
    memcpy(input.color[1], in.attr + kSpecular, sizeof(input.color[1]));
    memcpy(input.texcoord, in.attr + kTex, sizeof(input.texcoord));
    input.projected = p.psProjected;
    input.bumpEnv = p.psBump;
    ShaderPixel context = {&p, &in};
    PlatPsOutput out;
    if (!PlatPsRun(p.ps, p.psConstants, input, ShaderSample, &context, &out))
        return false;
    for (unsigned i = 0; i < 4; ++i)
        c->c[i] = Clamp01(out.color[i]);
    if (out.depthWritten)
        *depth = out.depth;
    return true;
}

// The target formats and depth surfaces a draw's pixel functions are made for: the
// format's switches and the words' widths decided when the draw begins.
enum : unsigned { kTargetX8R8G8B8, kTargetA8R8G8B8, kTargetR5G6B5, kTargetKinds };
constexpr D3DFORMAT kTargetFormats[kTargetKinds] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5};
template <unsigned DepthBytes>
uint32_t QuantiseDepthIn(double z) {
    return QuantiseDepth(DepthBytes == 2 ? D3DFMT_D16 : D3DFMT_D24S8, z);
}

// Whether the depth test passes at (x, y) for depth z; nothing is written.
template <unsigned DepthBytes>
inline __attribute__((always_inline)) bool DepthPasses(const Pipeline& p, int64_t x, int64_t y, double z) {
    const uint8_t* at = p.depth->m_bits + (uint64_t)y * p.depth->m_pitch + (uint64_t)x * DepthBytes;
    const uint32_t old = ReadBits(at, DepthBytes);
    return Compare(p.depthFunc, QuantiseDepthIn<DepthBytes>(z), DepthBytes == 2 ? old : old >> 8);
}

// One pixel's colour through fog, the alpha test, depth and blending into the
// target; DepthBytes is the depth word's width, 0 without depth.
template <unsigned TargetKind, unsigned DepthBytes>
inline __attribute__((always_inline)) void ShadeBody(Pipeline& p, int x, int y, const PixelInput& in) {
    constexpr D3DFORMAT format = kTargetFormats[TargetKind];
    constexpr unsigned targetBytes = TargetKind == kTargetR5G6B5 ? 2 : 4;
    Colour c;
    double pixelDepth = in.depth + p.depthBias;
    if (p.oneStage)
        c = OneStage(p, in);
    else if (!p.ps)
        c = Stages(*p.state, p.samplers, in, p.factor, &p.sampleFlags);
    else if (!ShaderColour(p, in, &c, &pixelDepth))
        return;
    if (p.fog) {
        const float f = Clamp01(in.attr[kFog]);
        const Colour& fog = p.fogColour;
        for (unsigned i = 0; i < 3; ++i)
            c.c[i] = f * c.c[i] + (1.0f - f) * fog.c[i];
    }
    if (p.alphaTest && !Compare(p.alphaFunc, Quantise(c.c[3], 255), p.alphaRef))
        return;
    uint8_t* depthAt = nullptr;
    uint32_t depthValue = 0, depthOld = 0;
    if constexpr (DepthBytes != 0) {
        depthAt = p.depth->m_bits + (uint64_t)y * p.depth->m_pitch + (uint64_t)x * DepthBytes;
        depthOld = ReadBits(depthAt, DepthBytes);
        depthValue = QuantiseDepthIn<DepthBytes>(pixelDepth);
        const uint32_t stored = DepthBytes == 2 ? depthOld : depthOld >> 8;
        if (p.depthTest && !Compare(p.depthFunc, depthValue, stored))
            return;
    }
    uint8_t* at = p.target->m_bits + (uint64_t)y * p.target->m_pitch + (uint64_t)x * targetBytes;
    const uint32_t old = ReadBits(at, targetBytes);
    if (p.blend) {
        const Colour dst = Unpack(format, old);
        const Colour src = c;
        for (unsigned i = 0; i < 4; ++i) {
            const float a = src.c[i] * BlendFactor(p.srcBlend, i, src, dst);
            const float b = dst.c[i] * BlendFactor(p.destBlend, i, src, dst);
            c.c[i] = Clamp01(a + b);
        }
    }
    if constexpr (DepthBytes != 0)
        if (p.depthWrite)
            WriteBits(depthAt, DepthBytes,
                      DepthBytes == 2 ? depthValue : (depthValue << 8) | (depthOld & 0xFF)); // stencil kept
    WriteBits(at, targetBytes, Pack(format, c, old, p.writeMask));
    if (p.ids) {
        const size_t i = (size_t)y * p.ids->width + (size_t)x;
        p.ids->draw[i] = p.drawNumber;
        p.ids->primitive[i] = p.primitive;
    }
}

template <unsigned TargetKind, unsigned DepthBytes>
void ShadeFor(Pipeline& p, int x, int y, const PixelInput& in) {
    ShadeBody<TargetKind, DepthBytes>(p, x, y, in);
}

// Only the attributes the draw reads (p.attrs), each as (sum b q a) / (sum b q) in
// double, summed in vertex order.
inline __attribute__((always_inline)) void Interpolate(const Pipeline& p, const ScreenVert* const v[3],
                                                       const double b[3], PixelInput* in) {
    const double q0 = b[0] * v[0]->q, q1 = b[1] * v[1]->q, q2 = b[2] * v[2]->q;
    const double q = q0 + q1 + q2;
    const float *a0 = v[0]->attr, *a1 = v[1]->attr, *a2 = v[2]->attr;
    for (unsigned k = 0; k < p.runCount; ++k) {
        const unsigned i = p.attrRuns[k];
        InterpolateFour(a0 + i, a1 + i, a2 + i, q0, q1, q2, q, in->attr + i);
    }
    for (unsigned k = 0; k < p.singleCount; ++k) {
        const unsigned i = p.attrSingles[k];
        in->attr[i] = (float)((q0 * a0[i] + q1 * a1[i] + q2 * a2[i]) / q);
    }
    in->depth = b[0] * v[0]->z + b[1] * v[1]->z + b[2] * v[2]->z;
}

// `count` covered pixels of a triangle's row from (x, y): e holds the edge functions
// at x and step their decrease per column.
template <unsigned TargetKind, unsigned DepthBytes>
inline __attribute__((always_inline)) void SpanBody(Pipeline& p, const ScreenVert* const v[3], double inverseArea,
                                                    int64_t x, int64_t y, int64_t count, int64_t e[3],
                                                    const int64_t step[3], PixelInput& in) {
    for (int64_t end = x + count; x < end; ++x) {
        for (unsigned i = 0; i < 3; ++i) {
            in.b[i] = e[i] * inverseArea;
            e[i] -= step[i];
        }
        if constexpr (DepthBytes != 0) {
            if (p.earlyDepth && (p.sampleFlags & p.sampleFlagsPossible) == p.sampleFlagsPossible) {
                // The depth exactly as Interpolate and ShadeFor make it.
                const double z = in.b[0] * v[0]->z + in.b[1] * v[1]->z + in.b[2] * v[2]->z;
                if (!DepthPasses<DepthBytes>(p, x, y, z + p.depthBias))
                    continue;
            }
        }
        Interpolate(p, v, in.b, &in);
        if (p.derivatives)
            SumQ(&in);
        ShadeBody<TargetKind, DepthBytes>(p, (int)x, (int)y, in);
    }
}

template <unsigned TargetKind, unsigned DepthBytes>
void SpanFor(Pipeline& p, const ScreenVert* const v[3], double inverseArea, int64_t x, int64_t y, int64_t count,
             int64_t e[3], const int64_t step[3], PixelInput& in) {
    SpanBody<TargetKind, DepthBytes>(p, v, inverseArea, x, y, count, e, step, in);
}

#if defined(__x86_64__)
// The same span built for AVX2 (without FMA): four attributes a register.
template <unsigned TargetKind, unsigned DepthBytes>
__attribute__((target("avx2"))) void SpanForAvx2(Pipeline& p, const ScreenVert* const v[3], double inverseArea,
                                                 int64_t x, int64_t y, int64_t count, int64_t e[3],
                                                 const int64_t step[3], PixelInput& in) {
    SpanBody<TargetKind, DepthBytes>(p, v, inverseArea, x, y, count, e, step, in);
}

#endif

std::atomic<bool> gRasterWideAllowed{true};

// The draw's render state decoded, and its pixel functions chosen.
void ChoosePixelWork(Pipeline& p) {
    const DWORD* rs = p.state->renderStates;
    ChooseOneStage(p);
    p.fog = rs[D3DRS_FOGENABLE] != 0;
    p.alphaTest = rs[D3DRS_ALPHATESTENABLE] != 0;
    p.alphaFunc = rs[D3DRS_ALPHAFUNC];
    p.alphaRef = rs[D3DRS_ALPHAREF] & 0xFF;
    p.blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
    p.srcBlend = rs[D3DRS_SRCBLEND];
    p.destBlend = rs[D3DRS_DESTBLEND];
    p.writeMask = rs[D3DRS_COLORWRITEENABLE] & 0xF;
    p.depthBytes = p.depth ? (p.depth->m_desc.Format == D3DFMT_D16 ? 2 : 4) : 0;
    p.sampleFlagsPossible = 0;
    if (!p.ps)
        for (const PlatD3dSampler& s : p.samplers)
            if (s.texture && !s.empty)
                p.sampleFlagsPossible |= s.readable ? s.flags : (uint32_t)PLAT_D3D_SAMPLE_FORMAT;
    p.earlyDepth = !p.ps && p.depth && p.depthTest;
    const unsigned target = p.targetFormat == D3DFMT_X8R8G8B8   ? kTargetX8R8G8B8
                            : p.targetFormat == D3DFMT_A8R8G8B8 ? kTargetA8R8G8B8
                                                                : kTargetR5G6B5;
    const unsigned depth = p.depthBytes == 0 ? 0 : p.depthBytes == 2 ? 1 : 2;
    typedef void (*ShadeFn)(Pipeline&, int, int, const PixelInput&);
    typedef decltype(p.span) SpanFn;
    static constexpr ShadeFn kShade[kTargetKinds][3] = {
        {ShadeFor<0, 0>, ShadeFor<0, 2>, ShadeFor<0, 4>},
        {ShadeFor<1, 0>, ShadeFor<1, 2>, ShadeFor<1, 4>},
        {ShadeFor<2, 0>, ShadeFor<2, 2>, ShadeFor<2, 4>},
    };
    static constexpr SpanFn kSpan[kTargetKinds][3] = {
        {SpanFor<0, 0>, SpanFor<0, 2>, SpanFor<0, 4>},
        {SpanFor<1, 0>, SpanFor<1, 2>, SpanFor<1, 4>},
        {SpanFor<2, 0>, SpanFor<2, 2>, SpanFor<2, 4>},
    };
    p.shade = kShade[target][depth];
    p.span = kSpan[target][depth];
#if defined(__x86_64__)
    static constexpr SpanFn kSpanAvx2[kTargetKinds][3] = {
        {SpanForAvx2<0, 0>, SpanForAvx2<0, 2>, SpanForAvx2<0, 4>},
        {SpanForAvx2<1, 0>, SpanForAvx2<1, 2>, SpanForAvx2<1, 4>},
        {SpanForAvx2<2, 0>, SpanForAvx2<2, 2>, SpanForAvx2<2, 4>},
    };
    if (PlatD3dRasterWide())
        p.span = kSpanAvx2[target][depth];
#endif
}

// ---- rasterisation --------------------------------------------------------------------------------

ScreenVert ToScreen(const Vert& v, const D3DVIEWPORT9& vp, bool pretransformed) {
    ScreenVert s;
    const double w = v.clip[3];
    s.q = 1.0 / w;
    if (pretransformed) {
        s.x = v.clip[0] * s.q;
        s.y = v.clip[1] * s.q;
        s.z = v.clip[2] * s.q;
    } else {
        s.x = vp.X + (v.clip[0] * s.q + 1.0) * (vp.Width * 0.5);
        s.y = vp.Y + (1.0 - v.clip[1] * s.q) * (vp.Height * 0.5);
        s.z = vp.MinZ + v.clip[2] * s.q * ((double)vp.MaxZ - vp.MinZ);
    }
    // Clipping keeps what is drawn inside the guard band; the limit only keeps the
    // conversion defined for what is culled anyway.
    const double limit = 1e12;
    s.fx = (int64_t)std::floor(std::fmax(-limit, std::fmin(limit, s.x * 256.0)) + 0.5);
    s.fy = (int64_t)std::floor(std::fmax(-limit, std::fmin(limit, s.y * 256.0)) + 0.5);
    s.attr = v.attr;
    return s;
}

// floor(a / b) for b > 0.
int64_t RasterFloorDiv(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

bool TopLeft(const ScreenVert& a, const ScreenVert& b) {
    const int64_t dx = b.fx - a.fx, dy = b.fy - a.fy;
    return dy < 0 || (dy == 0 && dx > 0);
}

// A hint to fetch the cache line holding `at`; it never faults. An instruction the
// compiler keeps: a function that only prefetches counts as free of effects, and calls
// to it would be dropped.
inline void Prefetch(const void* at) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 %0" : : "m"(*(const char*)at));
#else
    __builtin_prefetch(at, 0);
#endif
}

// A triangle ready for its rows: its corners in clockwise order on the screen, the
// pixel centres of its box within the viewport, and the threads whose bands it reaches
// (bit t for band t; bit 0 alone with one band).
struct SetupTriangle {
    ScreenVert v[3];
    int64_t area, x0, x1, y0, y1;
    uint32_t primitive, bands;
};

// Culling, winding and the box of a triangle; false when it covers no pixel centre of
// the viewport or faces away.
bool SetUp(const Pipeline& p, const ScreenVert& a, const ScreenVert& b0, const ScreenVert& c0, SetupTriangle* t) {
    const ScreenVert* v[3] = {&a, &b0, &c0};
    int64_t area = (v[1]->fx - v[0]->fx) * (v[2]->fy - v[0]->fy) - (v[2]->fx - v[0]->fx) * (v[1]->fy - v[0]->fy);
    if (area == 0)
        return false;
    // Positive area is clockwise on the screen (y down).
    const DWORD cull = p.state->renderStates[D3DRS_CULLMODE];
    if ((cull == D3DCULL_CW && area > 0) || (cull == D3DCULL_CCW && area < 0))
        return false;
    if (area < 0) {
        const ScreenVert* swap = v[1];
        v[1] = v[2];
        v[2] = swap;
        area = -area;
    }
    int64_t minX = v[0]->fx, maxX = minX, minY = v[0]->fy, maxY = minY;
    for (const ScreenVert* s : v) {
        minX = s->fx < minX ? s->fx : minX, maxX = s->fx > maxX ? s->fx : maxX;
        minY = s->fy < minY ? s->fy : minY, maxY = s->fy > maxY ? s->fy : maxY;
    }
    // Pixel centres at integer coordinates: from ceil(min) to floor(max).
    int64_t x0 = (minX + 255) >> 8, x1 = maxX >> 8, y0 = (minY + 255) >> 8, y1 = maxY >> 8;
    x0 = x0 < p.clip.left ? p.clip.left : x0;
    y0 = y0 < p.clip.top ? p.clip.top : y0;
    x1 = x1 > p.clip.right - 1 ? p.clip.right - 1 : x1;
    y1 = y1 > p.clip.bottom - 1 ? p.clip.bottom - 1 : y1;
    if (x0 > x1 || y0 > y1)
        return false;
    uint32_t bands = 1;
    if (p.bands > 1) {
        bands = 0;
        const uint32_t all = p.bands >= 32 ? ~0u : (1u << p.bands) - 1;
        for (int64_t y = y0; y <= y1 && bands != all; y = ((y >> 3) + 1) << 3)
            bands |= 1u << (unsigned)((uint64_t)(y >> 3) % p.bands);
    }
    for (unsigned i = 0; i < 3; ++i)
        t->v[i] = *v[i];
    t->area = area, t->x0 = x0, t->x1 = x1, t->y0 = y0, t->y1 = y1, t->bands = bands;
    return true;
}

// Fetches the target and depth words of the triangle's rows this pipeline owns, ahead of
// drawing it. A hint only; nothing it touches is read or written through it.
void PrefetchTriangle(const Pipeline& p, const SetupTriangle& t) {
    const uint64_t targetSpan = (uint64_t)(t.x1 - t.x0 + 1) * p.targetBytes;
    const uint64_t depthSpan = (uint64_t)(t.x1 - t.x0 + 1) * p.depthBytes;
    for (int64_t y = t.y0; y <= t.y1; ++y) {
        if (!p.Owns(y))
            continue;
        const uint8_t* at = p.target->m_bits + (uint64_t)y * p.target->m_pitch + (uint64_t)t.x0 * p.targetBytes;
        for (uint64_t k = 0; k < targetSpan; k += 64)
            Prefetch(at + k);
        Prefetch(at + targetSpan - 1);
        if (p.depthBytes) {
            at = p.depth->m_bits + (uint64_t)y * p.depth->m_pitch + (uint64_t)t.x0 * p.depthBytes;
            for (uint64_t k = 0; k < depthSpan; k += 64)
                Prefetch(at + k);
            Prefetch(at + depthSpan - 1);
        }
    }
}

void RasterTriangle(Pipeline& p, const SetupTriangle& t) {
    const ScreenVert* v[3] = {&t.v[0], &t.v[1], &t.v[2]};
    const int64_t area = t.area, x0 = t.x0, x1 = t.x1, y0 = t.y0, y1 = t.y1;
    // Edge i is the one opposite vertex i.
    struct Edge {
        int64_t dx, dy, e; // e at the row start
        bool topLeft;
    } edges[3];
    for (unsigned i = 0; i < 3; ++i) {
        const ScreenVert& from = *v[(i + 1) % 3];
        const ScreenVert& to = *v[(i + 2) % 3];
        Edge& e = edges[i];
        e.dx = to.fx - from.fx;
        e.dy = to.fy - from.fy;
        e.topLeft = TopLeft(from, to);
        e.e = e.dx * (y0 * 256 - from.fy) - e.dy * (x0 * 256 - from.fx);
    }
    const double inverseArea = 1.0 / (double)area;
    PixelInput in;
    memset(in.attr, 0, sizeof(in.attr)); // what the draw does not read stays 0
    in.v = v;
    for (unsigned i = 0; i < 3; ++i) {
        in.dbdx[i] = -(double)edges[i].dy * 256.0 * inverseArea;
        in.dbdy[i] = (double)edges[i].dx * 256.0 * inverseArea;
    }
    if (p.derivatives)
        DerivativeTerms(&in, p.attrs, p.attrCount);
    const int64_t lastColumn = x1 - x0;
    for (int64_t y = y0; y <= y1; ++y) {
        if (p.Owns(y)) {
            // The row's covered span, solved from each edge's test e - k s >= t at
            // column x0 + k (s the edge's step, t 0 on a top or left edge, else 1):
            // exact integers, so the same pixels as testing every one.
            int64_t first = 0, last = lastColumn;
            for (unsigned i = 0; i < 3 && first <= last; ++i) {
                const int64_t e = edges[i].e - (edges[i].topLeft ? 0 : 1), step = edges[i].dy * 256;
                if (step == 0) {
                    if (e < 0)
                        last = -1;
                } else if (step > 0) {
                    const int64_t k = RasterFloorDiv(e, step);
                    last = k < last ? k : last;
                } else {
                    const int64_t k = -RasterFloorDiv(e, -step); // ceil(-e / -step)
                    first = k > first ? k : first;
                }
            }
            if (first <= last) {
                int64_t e[3], step[3];
                for (unsigned i = 0; i < 3; ++i) {
                    step[i] = edges[i].dy * 256;
                    e[i] = edges[i].e - step[i] * first;
                }
                p.span(p, v, inverseArea, x0 + first, y, last - first + 1, e, step, in);
            }
        }
        for (unsigned i = 0; i < 3; ++i)
            edges[i].e += edges[i].dx * 256;
    }
}

// A bound n / d (d > 0) on a line parameter, open or closed, for exact comparisons.
struct Bound {
    int64_t n, d;
    bool closed;
};
bool Less(const Bound& a, const Bound& b) {
    return (__int128)a.n * b.d < (__int128)b.n * a.d;
}
bool Equal(const Bound& a, const Bound& b) {
    return (__int128)a.n * b.d == (__int128)b.n * a.d;
}

// Lights the pixels whose diamond the segment passes through and leaves. The
// diamond is half-open, as in later Direct3D versions: its two lower edges and its
// bottom corner belong to it, its upper edges and side corners do not, so a line
// crossing exactly between two pixel centres lights one of them, never both or none.
// Each lit pixel of the clip rectangle in a row that row(y) wants goes to
// lit(x, y, t), t being the centre's projection onto the segment, within [0, 1].
template <class Row, class Lit>
void LinePixels(const ScreenVert& a, const ScreenVert& b, const RECT& clip, Row row, Lit lit) {
    const int64_t dx = b.fx - a.fx, dy = b.fy - a.fy;
    if (!dx && !dy)
        return;
    int64_t x0 = (std::min(a.fx, b.fx) >> 8) - 1, x1 = (std::max(a.fx, b.fx) >> 8) + 1;
    int64_t y0 = (std::min(a.fy, b.fy) >> 8) - 1, y1 = (std::max(a.fy, b.fy) >> 8) + 1;
    x0 = x0 < clip.left ? clip.left : x0;
    y0 = y0 < clip.top ? clip.top : y0;
    x1 = x1 > clip.right - 1 ? clip.right - 1 : x1;
    y1 = y1 > clip.bottom - 1 ? clip.bottom - 1 : y1;
    const double length2 = (double)dx * dx + (double)dy * dy;
    for (int64_t y = y0; y <= y1; ++y) {
        if (!row(y))
            continue;
        for (int64_t x = x0; x <= x1; ++x) {
            // s1 (X - x) + s2 (Y - y) against 1/2 (128 in fixed point) for the four
            // sign pairs, along P(t) = a + t (b - a) for t in [0, 1]; the lower edges
            // (s2 = +1, y down) are closed.
            Bound lo = {0, 1, true}, hi = {1, 1, true};
            bool empty = false, endInside = true;
            for (int s1 = -1; s1 <= 1; s1 += 2) {
                for (int s2 = -1; s2 <= 1; s2 += 2) {
                    const bool closed = s2 > 0;
                    const int64_t c = s1 * (a.fx - x * 256) + s2 * (a.fy - y * 256);
                    const int64_t k = s1 * dx + s2 * dy;
                    endInside = endInside && (closed ? c + k <= 128 : c + k < 128);
                    if (k == 0) {
                        empty = empty || (closed ? c > 128 : c >= 128);
                    } else if (k > 0) { // t below the bound
                        const Bound bound = {128 - c, k, closed};
                        if (Less(bound, hi))
                            hi = bound;
                        else if (Equal(bound, hi))
                            hi.closed = hi.closed && closed;
                    } else { // t above the bound
                        const Bound bound = {c - 128, -k, closed};
                        if (Less(lo, bound))
                            lo = bound;
                        else if (Equal(bound, lo))
                            lo.closed = lo.closed && closed;
                    }
                }
            }
            // The left corner belongs to the diamond too (the right one does not), so a
            // steep line crossing half-way between two centres lights one of them.
            const int64_t cx = x * 256 - 128 - a.fx, cy = y * 256 - a.fy;
            const bool throughCorner =
                dx * cy == dy * cx && dx * cx + dy * cy >= 0 && dx * cx + dy * cy <= dx * dx + dy * dy;
            endInside = endInside || (b.fx == x * 256 - 128 && b.fy == y * 256);
            const bool meets = Less(lo, hi) || (Equal(lo, hi) && lo.closed && hi.closed) || throughCorner;
            if ((empty && !throughCorner) || endInside || !meets)
                continue;
            // Attributes at the centre's projection onto the segment.
            double t = ((double)(x * 256 - a.fx) * dx + (double)(y * 256 - a.fy) * dy) / length2;
            t = t < 0 ? 0 : t > 1 ? 1 : t;
            lit(x, y, t);
        }
    }
}

void Line(Pipeline& p, const ScreenVert& a, const ScreenVert& b) {
    PixelInput in = {};
    in.v = nullptr;
    LinePixels(a, b, p.clip, [&p](int64_t y) { return p.Owns(y); }, [&](int64_t x, int64_t y, double t) {
        const ScreenVert* v[3] = {&a, &b, &b};
        const double w[3] = {1 - t, t, 0};
        Interpolate(p, v, w, &in);
        p.shade(p, (int)x, (int)y, in);
    });
}

// ---- clipping -------------------------------------------------------------------------------------

struct Plane {
    double a[4];
};

// The clipping planes of a draw: at most six, held in place (a draw makes no list).
struct PlaneSet {
    Plane plane[6];
    unsigned count = 0;
    const Plane* begin() const { return plane; }
    const Plane* end() const { return plane + count; }
};

double Distance(const Plane& plane, const Vert& v) {
    return plane.a[0] * v.clip[0] + plane.a[1] * v.clip[1] + plane.a[2] * v.clip[2] + plane.a[3] * v.clip[3];
}

Vert Lerp(const Vert& a, const Vert& b, double t) {
    Vert v;
    for (unsigned i = 0; i < 4; ++i)
        v.clip[i] = a.clip[i] + t * (b.clip[i] - a.clip[i]);
    for (unsigned i = 0; i < kAttrs; ++i)
        v.attr[i] = (float)(a.attr[i] + t * ((double)b.attr[i] - a.attr[i]));
    return v;
}

// The new point of an edge crossing a plane, always computed from the inside end so
// that a shared edge gives the same point whichever triangle it belongs to.
Vert Cross(const Plane& plane, const Vert& in, const Vert& out) {
    const double di = Distance(plane, in), dout = Distance(plane, out);
    return Lerp(in, out, di / (di - dout));
}

// Clips a polygon against every plane (Sutherland-Hodgman).
std::vector<Vert> ClipPolygon(std::vector<Vert> poly, const PlaneSet& planes, bool closed) {
    for (const Plane& plane : planes) {
        std::vector<Vert> out;
        const size_t n = poly.size();
        const size_t edges = closed ? n : (n ? n - 1 : 0);
        if (!closed && n == 2) {
            const double d0 = Distance(plane, poly[0]), d1 = Distance(plane, poly[1]);
            if (d0 < 0 && d1 < 0)
                return {};
            if (d0 < 0)
                poly[0] = Cross(plane, poly[1], poly[0]);
            else if (d1 < 0)
                poly[1] = Cross(plane, poly[0], poly[1]);
            continue;
        }
        for (size_t i = 0; i < edges; ++i) {
            const Vert& a = poly[i];
            const Vert& b = poly[(i + 1) % n];
            const double da = Distance(plane, a), db = Distance(plane, b);
            if (da >= 0)
                out.push_back(a);
            if ((da >= 0) != (db >= 0))
                out.push_back(da >= 0 ? Cross(plane, a, b) : Cross(plane, b, a));
        }
        poly.swap(out);
        if (poly.size() < 3)
            return {};
    }
    return poly;
}

PlaneSet Planes(const D3DVIEWPORT9& vp, bool pretransformed) {
    PlaneSet set;
    if (pretransformed) { // pixel coordinates times w: only the guard band and w > 0
        const double left = vp.X - kGuardBand, right = vp.X + vp.Width + kGuardBand;
        const double top = vp.Y - kGuardBand, bottom = vp.Y + vp.Height + kGuardBand;
        set = {{{{0, 0, 0, 1}}, {{1, 0, 0, -left}}, {{-1, 0, 0, right}}, {{0, 1, 0, -top}}, {{0, -1, 0, bottom}}}, 5};
        return set;
    }
    const double gx = 1.0 + 2.0 * kGuardBand / (vp.Width ? vp.Width : 1);
    const double gy = 1.0 + 2.0 * kGuardBand / (vp.Height ? vp.Height : 1);
    set = {{{{0, 0, 1, 0}}, {{0, 0, -1, 1}}, {{1, 0, 0, gx}}, {{-1, 0, 0, gx}}, {{0, 1, 0, gy}}, {{0, -1, 0, gy}}}, 6};
    return set;
}

bool Inside(const PlaneSet& planes, const Vert& v) {
    for (const Plane& plane : planes)
        if (!(Distance(plane, v) >= 0))
            return false;
    return v.clip[3] > 0;
}

// ---- assembling a draw --------------------------------------------------------------------------

// The vertices of primitive i, as positions in the draw's index list.
void Primitive(D3DPRIMITIVETYPE type, UINT i, UINT at[3]) {
    switch (type) {
        case D3DPT_LINELIST:
            at[0] = 2 * i, at[1] = 2 * i + 1;
            return;
        case D3DPT_LINESTRIP:
            at[0] = i, at[1] = i + 1;
            return;
        case D3DPT_TRIANGLESTRIP: // every other triangle swapped, so all keep one winding
            at[0] = i, at[1] = i & 1 ? i + 2 : i + 1, at[2] = i & 1 ? i + 1 : i + 2;
            return;
        case D3DPT_TRIANGLEFAN:
            at[0] = 0, at[1] = i + 1, at[2] = i + 2;
            return;
        default:
            at[0] = 3 * i, at[1] = 3 * i + 1, at[2] = 3 * i + 2;
    }
}

// A polygon's edges as lines, after the same facing test as a filled triangle.
void DrawWireframe(Pipeline& p, const Vert* const* poly, size_t n, const D3DVIEWPORT9& vp, bool pretransformed) {
    // A triangle clipped by the six planes has at most nine corners: the local array
    // holds every polygon but one rounding could make larger.
    ScreenVert local[16];
    std::vector<ScreenVert> larger;
    ScreenVert* s = local;
    if (n > sizeof(local) / sizeof(local[0])) {
        larger.resize(n);
        s = larger.data();
    }
    for (size_t i = 0; i < n; ++i)
        s[i] = ToScreen(*poly[i], vp, pretransformed);
    const int64_t area = (s[1].fx - s[0].fx) * (s[2].fy - s[0].fy) - (s[2].fx - s[0].fx) * (s[1].fy - s[0].fy);
    const DWORD cull = p.state->renderStates[D3DRS_CULLMODE];
    if ((cull == D3DCULL_CW && area > 0) || (cull == D3DCULL_CCW && area < 0))
        return;
    for (size_t i = 0; i < n; ++i)
        Line(p, s[i], s[(i + 1) % n]);
}

// The filled triangles of a run of a draw's primitives, set up once for all threads:
// clipped corners kept where their attributes stay readable until the run is drawn.
struct TriangleBin {
    std::vector<SetupTriangle> triangles;
    std::deque<Vert> clipped; // a deque: the corners already pointed at never move
    void Clear() {
        triangles.clear();
        clipped.clear();
    }
};

// Fills a vertex from a vertex shader's outputs.
Vert FromOutput(const PlatVsOutput& o) {
    Vert v;
    for (unsigned i = 0; i < 4; ++i) {
        v.clip[i] = o.position[i];
        v.attr[kDiffuse + i] = o.diffuse[i];
    }
    v.attr[kFog] = o.fog;
    memcpy(v.attr + kTex, o.texcoord, sizeof(o.texcoord));
    memcpy(v.attr + kSpecular, o.specular, sizeof(o.specular));
    return v;
}

// A pre-transformed vertex passes through with its colour (white without one) and
// texture coordinates.
bool FetchPretransformed(const D3DVERTEXELEMENT9* elements, UINT count, const PlatVsStream* streams, UINT vertex,
                         Vert* out) {
    const float white[4] = {1, 1, 1, 1};
    memcpy(out->attr + kDiffuse, white, sizeof(white));
    out->attr[kFog] = 1.0f;
    for (unsigned i = 0; i < 4; ++i)
        out->attr[kSpecular + i] = 0.0f;
    for (unsigned t = 0; t < PLAT_VS_TEXCOORDS; ++t) {
        float* at = out->attr + kTex + 4 * t;
        at[0] = at[1] = at[2] = 0, at[3] = 1;
    }
    for (UINT e = 0; e < count; ++e) {
        const D3DVERTEXELEMENT9& el = elements[e];
        float* dest = nullptr;
        float value[4];
        if (el.Usage == D3DDECLUSAGE_POSITIONT && el.UsageIndex == 0)
            dest = value;
        else if (el.Usage == D3DDECLUSAGE_COLOR && el.UsageIndex == 0)
            dest = out->attr + kDiffuse;
        else if (el.Usage == D3DDECLUSAGE_COLOR && el.UsageIndex == 1)
            dest = out->attr + kSpecular;
        else if (el.Usage == D3DDECLUSAGE_TEXCOORD && el.UsageIndex < PLAT_VS_TEXCOORDS)
            dest = out->attr + kTex + 4 * el.UsageIndex;
        const UINT bytes = PlatVsElementBytes(el.Type);
        if (!dest || !bytes || el.Stream >= D3D_STREAMS)
            continue;
        const PlatVsStream& stream = streams[el.Stream];
        const uint64_t at = (uint64_t)vertex * stream.stride + el.Offset;
        if (!stream.bits || at + bytes > stream.length)
            return false;
        PlatVsDecodeElement(el.Type, stream.bits + at, dest);
        if (dest == value) { // x, y, z, 1/w: kept as pixel coordinates times w
            const double w = 1.0 / (double)value[3];
            out->clip[0] = value[0] * w, out->clip[1] = value[1] * w, out->clip[2] = value[2] * w, out->clip[3] = w;
        }
    }
    return true;
}

bool HasPositionT(const D3DVERTEXELEMENT9* elements, UINT count) {
    for (UINT e = 0; e < count; ++e)
        if (elements[e].Usage == D3DDECLUSAGE_POSITIONT)
            return true;
    return false;
}

} // namespace

namespace {

// Whether a unit the cascade reaches (or the pixel shader reads) has the target among
// its texture's levels.
bool SamplesTarget(const PlatD3dState& state, const PlatPsProgram* ps, const IDirect3DSurface9* target) {
    for (unsigned unit = 0; unit < D3D_SAMPLERS; ++unit) {
        if (ps ? !((ps->samplers >> unit) & 1)
               : unit >= D3D_STAGES || state.stageStates[unit][D3DTSS_COLOROP] == D3DTOP_DISABLE) {
            if (ps)
                continue;
            break;
        }
        const IDirect3DBaseTexture9* texture = state.textures[unit];
        if (texture && texture->m_surfaces)
            for (UINT i = 0; i < texture->m_faces * texture->m_levels; ++i)
                if (texture->m_surfaces[i] == target)
                    return true;
    }
    return false;
}

} // namespace

namespace {

// A job of RasterRun by reference: the callable outlives the run and is called in
// place, never copied, so that a run of a draw allocates nothing whatever it captures.
class RasterJob {
public:
    template <class F>
    RasterJob(const F& f) : m_object(&f), m_call([](const void* object, unsigned t) { (*(const F*)object)(t); }) {}
    void operator()(unsigned t) const { m_call(m_object, t); }

private:
    const void* m_object;
    void (*m_call)(const void*, unsigned);
};

// The worker threads that draw a draw's bands beside the calling thread. Made on first
// use and never ended (a process may exit with them waiting); a forked child draws on
// its one thread, since the workers stay behind in the parent.
class RasterWorkers {
public:
    // Runs job(0) .. job(n - 1), job(0) on the calling thread, and returns when all
    // have ended.
    void Run(unsigned n, const RasterJob& job) {
        std::lock_guard<std::mutex> one(m_running); // devices drawing on several threads take turns
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            while (m_threads.size() + 1 < n) {
                const unsigned index = (unsigned)m_threads.size() + 1;
                m_threads.emplace_back([this, index] { Work(index); });
            }
            m_job = &job;
            m_count = n;
            m_pending = n - 1;
            ++m_generation;
        }
        m_start.notify_all();
        job(0);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [this] { return m_pending == 0; });
        m_job = nullptr;
    }

private:
    void Work(unsigned index) {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_start.wait(lock, [&] { return m_generation != seen; });
            seen = m_generation;
            if (index >= m_count)
                continue;
            const RasterJob* job = m_job;
            lock.unlock();
            (*job)(index);
            lock.lock();
            if (--m_pending == 0)
                m_done.notify_one();
        }
    }

    std::mutex m_running, m_mutex;
    std::condition_variable m_start, m_done;
    std::vector<std::thread> m_threads;
    const RasterJob* m_job = nullptr;
    unsigned m_count = 0, m_pending = 0;
    uint64_t m_generation = 0;
};

std::atomic<unsigned> gRasterThreadSetting{0}; // 0: the cores this process may use
std::atomic<pid_t> gRasterWorkersPid{0};

unsigned RasterThreads() {
    unsigned n = gRasterThreadSetting.load(std::memory_order_relaxed);
    if (!n) {
        static const unsigned cores = OsGetUsableProcessorCount();
        n = cores;
    }
    return n < kMaxRasterThreads ? n : kMaxRasterThreads;
}

void RasterRun(unsigned n, const RasterJob& job) {
    static RasterWorkers* workers = new RasterWorkers; // never deleted: see above
    pid_t expected = 0;
    const pid_t self = getpid();
    if (!gRasterWorkersPid.compare_exchange_strong(expected, self) && expected != self) {
        for (unsigned i = 0; i < n; ++i)
            job(i);
        return;
    }
    workers->Run(n, job);
}

uint64_t IndexAt(const PlatD3dDraw& draw, const IDirect3DIndexBuffer9* ib, unsigned indexBytes, uint64_t i) {
    return (uint64_t)ReadBits(ib->m_bits + (draw.startIndex + i) * indexBytes, indexBytes);
}

} // namespace

HRESULT PlatD3dPrepareDraw(const PlatD3dDraw& draw, PlatD3dCall& call, PlatD3dPrepared* prepared) {
    prepared->drawable = false;
    const PlatD3dState& state = draw.state;
    D3DVERTEXELEMENT9 fvfElements[D3D_MAX_DECL_ELEMENTS + 1];
    const D3DVERTEXELEMENT9* elements;
    const UINT elementCount = PlatD3dLayout(state, fvfElements, &elements);
    const bool pretransformed = !state.vertexShader && HasPositionT(elements, elementCount);
    IDirect3DSurface9* target = state.renderTarget;

    // What this pipeline does not draw.
    const char* unsupported = nullptr;
    const PlatPsProgram* ps = state.pixelShader ? state.pixelShader->m_program : nullptr; // decoded at creation
    if (state.renderStates[D3DRS_STENCILENABLE])
        unsupported = "STENCILENABLE set";
    else if (!state.vertexShader && !pretransformed)
        unsupported = "untransformed vertices without a vertex shader";
    else if (draw.type == D3DPT_POINTLIST || !PlatD3dVertexCount(draw.type, draw.primitiveCount))
        unsupported = "point lists";
    else if (!target || !target->m_bits || !TargetFormat(target->m_desc.Format))
        unsupported = "render target format";
    else if (SamplesTarget(state, ps, target))
        unsupported = "samples the texture it renders into";

    // A depth surface smaller than the target is refused, as on Direct3D 9.
    const IDirect3DSurface9* boundDepth = state.depthStencil;
    if (target && boundDepth &&
        (boundDepth->m_desc.Width < target->m_desc.Width || boundDepth->m_desc.Height < target->m_desc.Height)) {
        call.S("fault", "depth surface smaller than the render target");
        return D3DERR_INVALIDCALL;
    }

    // The vertex range the draw uses, and its indices, each checked against it.
    const uint64_t n = PlatD3dVertexCount(draw.type, draw.primitiveCount);
    uint64_t first = 0, count = 0;
    const bool indexed = !strcmp(draw.method, "DrawIndexedPrimitive");
    const IDirect3DIndexBuffer9* ib = state.indices;
    const unsigned indexBytes = ib && ib->m_format == D3DFMT_INDEX32 ? 4 : 2;
    auto indexAt = [&](uint64_t i) { return IndexAt(draw, ib, indexBytes, i); };
    if (!n) {
        // nothing to check
    } else if (!indexed) {
        first = draw.upVertices ? 0 : draw.startVertex;
        count = n;
    } else {
        // The device has checked that the indices lie inside the index buffer.
        const int64_t base = (int64_t)draw.baseVertex + draw.minIndex;
        if (base < 0 || base > 0xFFFFFFFFll) {
            call.S("fault", "base vertex outside the buffer");
            return D3DERR_INVALIDCALL;
        }
        first = (uint64_t)base;
        count = draw.vertexCount;
        for (uint64_t i = 0; i < n; ++i) {
            const uint64_t index = indexAt(i);
            if (index < draw.minIndex || index >= (uint64_t)draw.minIndex + draw.vertexCount) {
                call.U("index", index).S("fault", "outside the vertex range");
                return D3DERR_INVALIDCALL;
            }
        }
    }
    PlatVsStream streams[D3D_STREAMS];
    PlatD3dStreams(state, streams);
    if (draw.upVertices) {
        streams[0] = {draw.upVertices, (uint64_t)draw.vertexCount * draw.upStride, draw.upStride};
        for (unsigned s = 1; s < D3D_STREAMS; ++s)
            streams[s] = {};
    }
    // The last vertex of the range first: when it lies inside its streams, every
    // vertex before it does too, so nothing is allocated for a range the buffers lack.
    if (count && !unsupported) {
        const uint64_t last = first + count - 1;
        Vert probe;
        if (pretransformed &&
            (last > 0xFFFFFFFFu || !FetchPretransformed(elements, elementCount, streams, (UINT)last, &probe))) {
            call.U("vertex", last).S("fault", "outside the stream");
            return D3DERR_INVALIDCALL;
        }
        if (!pretransformed) {
            PlatVsOutput out;
            const char* missing = nullptr;
            UINT outside = 0;
            const HRESULT result = PlatD3dShade(state, streams, last, 1, &out, call, &missing, &outside);
            if (result == D3DERR_INVALIDCALL)
                return result;
            if (result == 1) {
                call.S("unsupported", "the layout lacks a shader input").S("missing", missing);
                return D3D_OK;
            }
        }
    }
    if (!unsupported && (n > kMaxDrawIndices || count > kMaxDrawVertices))
        unsupported = "more vertices than one draw here takes";

    // Vertex processing over the used range.
    std::vector<Vert>& verts = prepared->verts;
    verts.assign(unsupported ? 0 : count, Vert{});
    if (count && !unsupported) {
        if (pretransformed) {
            for (uint64_t i = 0; i < count; ++i)
                FetchPretransformed(elements, elementCount, streams, (UINT)(first + i), &verts[i]);
        } else {
            // In slices, so that no second copy of the range is held.
            constexpr UINT kSlice = 256;
            PlatVsOutput out[kSlice];
            const char* missing = nullptr;
            UINT outside = 0, sliceOutside = 0;
            for (uint64_t done = 0; done < count; done += kSlice) {
                const UINT m = (UINT)(count - done < kSlice ? count - done : kSlice);
                const HRESULT result =
                    PlatD3dShade(state, streams, first + done, m, out, call, &missing, &sliceOutside);
                if (result != D3D_OK) // the probe has ruled both faults out
                    return D3DERR_INVALIDCALL;
                outside += sliceOutside;
                for (UINT i = 0; i < m; ++i)
                    verts[done + i] = FromOutput(out[i]);
            }
            if (outside)
                call.U("readsOutside", outside);
        }
    }
    if (unsupported) {
        call.S("unsupported", unsupported);
        return D3D_OK;
    }
    prepared->drawable = true;
    prepared->pretransformed = pretransformed;
    prepared->indexed = indexed;
    prepared->first = first;
    return D3D_OK;
}

namespace {
std::atomic<bool> s_backBufferFill{true};
}

bool PlatD3d9SetBackBufferFillForTests(bool fill) {
    return s_backBufferFill.exchange(fill, std::memory_order_relaxed);
}

HRESULT PlatD3dRasterExecute(IDirect3DDevice9* device, const PlatD3dDraw& draw, const PlatD3dPrepared& prepared,
                             PlatD3dCall& call) {
    const PlatD3dState& state = draw.state;
    IDirect3DSurface9* target = state.renderTarget;
    if (target == device->m_backBuffer && !device->m_idPlane && !s_backBufferFill.load(std::memory_order_relaxed))
        return D3D_OK;
    const PlatPsProgram* ps = state.pixelShader ? state.pixelShader->m_program : nullptr;
    const bool pretransformed = prepared.pretransformed;

    // The pixel pipeline's fixed part.
    Pipeline p = {};
    p.state = &state;
    p.target = target;
    p.targetFormat = target->m_desc.Format;
    p.targetBytes = PlatD3dFormat(p.targetFormat)->bitsPerPixel / 8;
    if (ps) {
        p.ps = ps;
        PlatPsConstants(ps, state.psConstants, p.psConstants);
        for (unsigned unit = 0; unit < D3D_STAGES; ++unit)
            if (state.stageStates[unit][D3DTSS_TEXTURETRANSFORMFLAGS] & D3DTTFF_PROJECTED)
                p.psProjected |= (uint8_t)(1u << unit);
        static_assert(PLAT_PS_TEXCOORDS <= D3D_STAGES, "a bump environment for every texture register");
        for (unsigned unit = 0; unit < PLAT_PS_TEXCOORDS; ++unit) {
            const DWORD* ts = state.stageStates[unit];
            memcpy(p.psBump[unit].matrix, &ts[D3DTSS_BUMPENVMAT00], sizeof(p.psBump[unit].matrix)); // 00, 01, 10, 11
            memcpy(&p.psBump[unit].lscale, &ts[D3DTSS_BUMPENVLSCALE], 4);
            memcpy(&p.psBump[unit].loffset, &ts[D3DTSS_BUMPENVLOFFSET], 4);
        }
    }
    ChooseAttributes(p);
    if (!ps)
        for (unsigned unit = 0; unit < D3D_STAGES; ++unit)
            if (state.textures[unit])
                PlatD3dSamplerPrepare(&p.samplers[unit], state.textures[unit], state.samplerStates[unit]);
    p.factor = Unpack(D3DFMT_A8R8G8B8, state.renderStates[D3DRS_TEXTUREFACTOR]);
    p.fogColour = Unpack(D3DFMT_X8R8G8B8, state.renderStates[D3DRS_FOGCOLOR]);
    const D3DVIEWPORT9& vp = state.viewport;
    p.clip = {(int32_t)vp.X, (int32_t)vp.Y, (int32_t)(vp.X + vp.Width), (int32_t)(vp.Y + vp.Height)};
    p.clip.right = p.clip.right < (int32_t)target->m_desc.Width ? p.clip.right : (int32_t)target->m_desc.Width;
    p.clip.bottom = p.clip.bottom < (int32_t)target->m_desc.Height ? p.clip.bottom : (int32_t)target->m_desc.Height;
    IDirect3DSurface9* depth = state.depthStencil;
    // Without a depth surface the test and writes are skipped.
    if (depth && depth->m_bits && (depth->m_desc.Format == D3DFMT_D16 || depth->m_desc.Format == D3DFMT_D24S8) &&
        depth->m_desc.Width >= (UINT)p.clip.right && depth->m_desc.Height >= (UINT)p.clip.bottom &&
        state.renderStates[D3DRS_ZENABLE]) {
        p.depth = depth;
        p.depthTest = true;
        p.depthWrite = state.renderStates[D3DRS_ZWRITEENABLE] != 0;
        p.depthFunc = state.renderStates[D3DRS_ZFUNC];
        float bias;
        memcpy(&bias, &state.renderStates[D3DRS_DEPTHBIAS], 4);
        p.depthBias = std::isfinite(bias) ? bias : 0.0;
    }
    if (PlatD3dIdPlane* ids = device->m_idPlane) {
        if (ids->width != target->m_desc.Width || ids->height != target->m_desc.Height) {
            ids->width = target->m_desc.Width, ids->height = target->m_desc.Height;
            ids->draw.assign((size_t)ids->width * ids->height, 0);
            ids->primitive.assign((size_t)ids->width * ids->height, 0);
        }
        p.ids = ids;
        p.drawNumber = ++ids->draws;
    }
    ChoosePixelWork(p);

    const PlaneSet planes = Planes(vp, pretransformed);
    const bool lines = draw.type == D3DPT_LINELIST || draw.type == D3DPT_LINESTRIP;
    const bool wireframe = state.renderStates[D3DRS_FILLMODE] == D3DFILL_WIREFRAME;
    // The corners primitive i is drawn from: its own vertices when inside every plane,
    // else its clipped polygon in `poly`. False when nothing of it can be drawn.
    auto corners = [&](UINT i, std::vector<Vert>& poly, std::vector<const Vert*>& list, const Vert* given[3],
                       const Vert* const** drawn, size_t* count) {
        uint64_t at[3];
        PlatD3dPrimitiveCorners(draw, prepared, i, at);
        const unsigned n = lines ? 2 : 3;
        bool inside = true, finite = true;
        for (unsigned k = 0; k < n; ++k) {
            given[k] = &prepared.verts[at[k]];
            inside = inside && Inside(planes, *given[k]);
            for (double c : given[k]->clip)
                finite = finite && std::isfinite(c);
        }
        if (!finite) // a position no plane can place: nothing of it is drawn
            return false;
        *drawn = given;
        *count = n;
        if (!inside) { // clipped on a copy; one inside every plane is drawn from its vertices as they are
            poly.clear();
            for (unsigned k = 0; k < n; ++k)
                poly.push_back(*given[k]);
            poly = ClipPolygon(poly, planes, !lines);
            bool ahead = poly.size() >= n;
            for (const Vert& v : poly)
                ahead = ahead && v.clip[3] > 0;
            if (!ahead)
                return false;
            list.clear();
            for (const Vert& v : poly)
                list.push_back(&v);
            *drawn = list.data();
            *count = list.size();
        }
        return true;
    };
    // Lines and wireframe: every thread walks all primitives and draws the rows of its bands.
    auto drawBands = [&](Pipeline& q) {
        thread_local std::vector<Vert> poly; // each thread's, kept from draw to draw
        thread_local std::vector<const Vert*> list;
        for (UINT i = 0; i < draw.primitiveCount; ++i) {
            const Vert* given[3];
            const Vert* const* drawn;
            size_t count;
            if (!corners(i, poly, list, given, &drawn, &count))
                continue;
            q.primitive = i;
            if (lines)
                Line(q, ToScreen(*drawn[0], vp, pretransformed), ToScreen(*drawn[1], vp, pretransformed));
            else
                DrawWireframe(q, drawn, count, vp, pretransformed);
        }
    };
    // Filled triangles: each thread sets up a share of a run of primitives once, then
    // every thread draws the triangles of all shares in primitive order, those that
    // reach its bands, each fetching the rows of a triangle a few ahead of the one it
    // draws.
    auto setUpShare = [&](const Pipeline& q, UINT from, UINT to, TriangleBin& bin) {
        bin.Clear();
        thread_local std::vector<Vert> poly; // each thread's, kept from draw to draw
        thread_local std::vector<const Vert*> list;
        thread_local std::vector<ScreenVert> screen;
        for (UINT i = from; i < to; ++i) {
            const Vert* given[3];
            const Vert* const* drawn;
            size_t count;
            if (!corners(i, poly, list, given, &drawn, &count))
                continue;
            screen.resize(count);
            for (size_t k = 0; k < count; ++k) {
                const Vert* corner = drawn[k];
                if (drawn != given) { // a clipped corner: kept for the drawing
                    bin.clipped.push_back(*corner);
                    corner = &bin.clipped.back();
                }
                screen[k] = ToScreen(*corner, vp, pretransformed);
            }
            for (size_t k = 1; k + 1 < count; ++k) {
                SetupTriangle t;
                if (!SetUp(q, screen[0], screen[k], screen[k + 1], &t))
                    continue;
                t.primitive = i;
                bin.triangles.push_back(t);
            }
        }
    };
    constexpr unsigned kAhead = 4;
    auto drawShares = [&](Pipeline& q, const TriangleBin* bins, unsigned shares) {
        const uint32_t mine = 1u << q.band;
        for (unsigned b = 0; b < shares; ++b) {
            const std::vector<SetupTriangle>& triangles = bins[b].triangles;
            const size_t n = triangles.size();
            for (size_t k = 0; k < n && k < kAhead; ++k)
                if (triangles[k].bands & mine)
                    PrefetchTriangle(q, triangles[k]);
            for (size_t k = 0; k < n; ++k) {
                if (k + kAhead < n && (triangles[k + kAhead].bands & mine))
                    PrefetchTriangle(q, triangles[k + kAhead]);
                const SetupTriangle& t = triangles[k];
                if (!(t.bands & mine))
                    continue;
                q.primitive = t.primitive;
                RasterTriangle(q, t);
            }
        }
    };
    const int64_t rows = p.clip.bottom > p.clip.top ? p.clip.bottom - p.clip.top : 0;
    unsigned threads = RasterThreads();
    threads = (int64_t)threads > (rows + 7) / 8 ? (unsigned)((rows + 7) / 8) : threads;
    threads = threads ? threads : 1;
    p.band = 0, p.bands = 1;
    // The bands' pipelines and the set-up triangles are the calling thread's, kept from
    // draw to draw with their room (a draw here never runs inside another).
    // A thread-local is named only here: the workers reach these through the references.
    thread_local std::vector<Pipeline> keptParts;
    std::vector<Pipeline>& parts = keptParts;
    parts.assign(threads, p);
    for (unsigned t = 0; t < threads; ++t)
        parts[t].band = t, parts[t].bands = threads;
    if (lines || wireframe) {
        if (threads <= 1)
            drawBands(parts[0]);
        else
            RasterRun(threads, [&](unsigned t) { drawBands(parts[t]); });
    } else {
        // Runs of primitives, so that a large draw's set-up triangles stay bounded.
        constexpr UINT kRun = 8192, kSharedSetUp = 2048;
        thread_local std::vector<TriangleBin> keptBins;
        std::vector<TriangleBin>& bins = keptBins;
        if (bins.size() < threads)
            bins.resize(threads);
        for (UINT start = 0; start < draw.primitiveCount; start += kRun) {
            const UINT end = draw.primitiveCount - start < kRun ? draw.primitiveCount : start + kRun;
            // A short run is set up on the calling thread alone: waking the workers
            // once more would cost more than its share of the set-up saves.
            const unsigned shares = end - start >= kSharedSetUp ? threads : 1;
            auto share = [&](unsigned t) {
                const UINT from = start + (UINT)((uint64_t)(end - start) * t / shares);
                const UINT to = start + (UINT)((uint64_t)(end - start) * (t + 1) / shares);
                setUpShare(parts[t], from, to, bins[t]);
            };
            if (shares <= 1)
                share(0);
            else
                RasterRun(shares, share);
            // A run that covers few pixels is drawn band after band on the calling thread:
            // waking the workers would cost more than their share saves. Each pixel
            // lies in one band, so the order of the bands changes no pixel.
            uint64_t pixels = 0;
            for (unsigned b = 0; b < shares; ++b)
                for (const SetupTriangle& t : bins[b].triangles)
                    pixels += (uint64_t)(t.x1 - t.x0 + 1) * (uint64_t)(t.y1 - t.y0 + 1);
            if (threads <= 1 || pixels < kParallelPixels)
                for (unsigned t = 0; t < threads; ++t)
                    drawShares(parts[t], bins.data(), shares);
            else
                RasterRun(threads, [&](unsigned t) { drawShares(parts[t], bins.data(), shares); });
        }
    }
    for (const Pipeline& part : parts)
        p.sampleFlags |= part.sampleFlags;
    if (p.sampleFlags & PLAT_D3D_SAMPLE_ADDRESS_MODE)
        call.S("sampler", "address mode read as wrap");
    if (p.sampleFlags & PLAT_D3D_SAMPLE_FORMAT)
        call.S("sampler", "texture format without texels read as black");
    return D3D_OK;
}

void PlatD3dLinePixels(const PlatD3dDraw& draw, const PlatD3dPrepared& prepared,
                       const std::function<void(const PlatD3dLinePixel&)>& visit) {
    const PlatD3dState& state = draw.state;
    const bool lines = draw.type == D3DPT_LINELIST || draw.type == D3DPT_LINESTRIP;
    if (!state.renderTarget || (!lines && state.renderStates[D3DRS_FILLMODE] != D3DFILL_WIREFRAME))
        return;
    const D3DVIEWPORT9& vp = state.viewport;
    const bool pretransformed = prepared.pretransformed;
    RECT clip = {(int32_t)vp.X, (int32_t)vp.Y, (int32_t)(vp.X + vp.Width), (int32_t)(vp.Y + vp.Height)};
    clip.right = std::min(clip.right, (int32_t)state.renderTarget->m_desc.Width);
    clip.bottom = std::min(clip.bottom, (int32_t)state.renderTarget->m_desc.Height);
    const PlaneSet planes = Planes(vp, pretransformed);
    PlatD3dLinePixel pixel = {};
    // The pixel's attributes and clip-space position as the rasteriser interpolates
    // them: weights 1 - t and t in screen space, perspective-correct.
    auto segment = [&](const Vert& va, const Vert& vb) {
        const ScreenVert a = ToScreen(va, vp, pretransformed), b = ToScreen(vb, vp, pretransformed);
        LinePixels(a, b, clip, [](int64_t) { return true; }, [&](int64_t x, int64_t y, double t) {
            const double qa = (1 - t) * a.q, qb = t * b.q, q = qa + qb;
            for (unsigned i = 0; i < kAttrs; ++i)
                pixel.at.attr[i] = (float)((qa * va.attr[i] + qb * vb.attr[i]) / q);
            for (unsigned i = 0; i < 4; ++i)
                pixel.at.clip[i] = (qa * va.clip[i] + qb * vb.clip[i]) / q;
            pixel.x = x, pixel.y = y;
            pixel.depth = (1 - t) * a.z + t * b.z;
            visit(pixel);
        });
    };
    std::vector<Vert> poly;
    for (UINT i = 0; i < draw.primitiveCount; ++i) {
        uint64_t at[3];
        PlatD3dPrimitiveCorners(draw, prepared, i, at);
        const unsigned n = lines ? 2 : 3;
        bool inside = true, finite = true;
        poly.clear();
        for (unsigned k = 0; k < n; ++k) {
            const Vert& v = prepared.verts[at[k]];
            inside = inside && Inside(planes, v);
            for (double c : v.clip)
                finite = finite && std::isfinite(c);
            poly.push_back(v);
        }
        if (!finite)
            continue;
        if (!inside) {
            poly = ClipPolygon(poly, planes, !lines);
            bool ahead = poly.size() >= n;
            for (const Vert& v : poly)
                ahead = ahead && v.clip[3] > 0;
            if (!ahead)
                continue;
        }
        if (lines) {
            segment(poly[0], poly[1]);
            continue;
        }
        // A wireframe polygon: the filled triangle's facing test, then its edges.
        const ScreenVert s0 = ToScreen(poly[0], vp, pretransformed), s1 = ToScreen(poly[1], vp, pretransformed),
                         s2 = ToScreen(poly[2], vp, pretransformed);
        const int64_t area = (s1.fx - s0.fx) * (s2.fy - s0.fy) - (s2.fx - s0.fx) * (s1.fy - s0.fy);
        const DWORD cull = state.renderStates[D3DRS_CULLMODE];
        if ((cull == D3DCULL_CW && area > 0) || (cull == D3DCULL_CCW && area < 0))
            continue;
        for (size_t k = 0; k < poly.size(); ++k)
            segment(poly[k], poly[(k + 1) % poly.size()]);
    }
}

bool PlatD3dRasterWide() {
#if defined(__x86_64__)
    static const bool has = __builtin_cpu_supports("avx2");
    return has && gRasterWideAllowed.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

void PlatD3d9SetRasterWide(bool allowed) {
    gRasterWideAllowed.store(allowed, std::memory_order_relaxed);
}

void PlatD3d9SetRasterThreads(unsigned threads) {
    gRasterThreadSetting.store(threads, std::memory_order_relaxed);
}

unsigned PlatD3d9RasterThreads() {
    return RasterThreads();
}

HRESULT PlatD3dRasterDraw(IDirect3DDevice9* device, const PlatD3dDraw& draw, PlatD3dCall& call) {
    // The prepared vertices are the calling thread's, kept from draw to draw with their
    // room; everything else starts afresh.
    thread_local PlatD3dPrepared kept;
    std::vector<PlatD3dVert> verts;
    verts.swap(kept.verts);
    kept = PlatD3dPrepared{};
    kept.verts.swap(verts);
    PlatD3dPrepared& prepared = kept;
    const HRESULT result = PlatD3dPrepareDraw(draw, call, &prepared);
    if (result != D3D_OK || !prepared.drawable)
        return result;
    return PlatD3dRasterExecute(device, draw, prepared, call);
}

void PlatD3dPrimitiveCorners(const PlatD3dDraw& draw, const PlatD3dPrepared& prepared, UINT i, uint64_t at[3]) {
    const IDirect3DIndexBuffer9* ib = draw.state.indices;
    const unsigned indexBytes = ib && ib->m_format == D3DFMT_INDEX32 ? 4 : 2;
    UINT k3[3];
    Primitive(draw.type, i, k3);
    const unsigned corners = draw.type == D3DPT_LINELIST || draw.type == D3DPT_LINESTRIP ? 2 : 3;
    for (unsigned k = 0; k < corners; ++k) {
        const uint64_t vertex =
            prepared.indexed ? (uint64_t)((int64_t)draw.baseVertex + (int64_t)IndexAt(draw, ib, indexBytes, k3[k]))
                             : prepared.first + k3[k];
        at[k] = vertex - prepared.first;
    }
    if (corners == 2)
        at[2] = at[1];
}

// ---- reading back (tests) -------------------------------------------------------------------------

bool PlatD3d9ReadPixel(IDirect3DSurface9* surface, UINT x, UINT y, D3DCOLOR* color) {
    PlatD3dHostUse(surface, false);
    if (!surface || !surface->m_bits || x >= surface->m_desc.Width || y >= surface->m_desc.Height ||
        !TargetFormat(surface->m_desc.Format))
        return false;
    const unsigned bytes = PlatD3dFormat(surface->m_desc.Format)->bitsPerPixel / 8;
    const uint32_t raw = ReadBits(surface->m_bits + (uint64_t)y * surface->m_pitch + (uint64_t)x * bytes, bytes);
    if (surface->m_desc.Format == D3DFMT_R5G6B5) {
        const uint32_t r = (raw >> 11) & 31, g = (raw >> 5) & 63, b = raw & 31;
        *color = 0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
    } else {
        *color = surface->m_desc.Format == D3DFMT_X8R8G8B8 ? raw | 0xFF000000u : raw;
    }
    return true;
}

bool PlatD3d9ReadDepth(IDirect3DSurface9* surface, UINT x, UINT y, uint32_t* depth) {
    PlatD3dHostUse(surface, false);
    if (!surface || !surface->m_bits || x >= surface->m_desc.Width || y >= surface->m_desc.Height)
        return false;
    const uint8_t* row = surface->m_bits + (uint64_t)y * surface->m_pitch;
    if (surface->m_desc.Format == D3DFMT_D16)
        *depth = ReadBits(row + 2 * (uint64_t)x, 2);
    else if (surface->m_desc.Format == D3DFMT_D24S8)
        *depth = ReadBits(row + 4 * (uint64_t)x, 4) >> 8;
    else
        return false;
    return true;
}

void PlatD3d9SetIdPlane(IDirect3DDevice9* device, bool on) {
    if (!device)
        return;
    PlatD3dIdPlaneFree(device->m_idPlane);
    device->m_idPlane = on ? new PlatD3dIdPlane : nullptr;
}

bool PlatD3d9ReadId(IDirect3DDevice9* device, UINT x, UINT y, uint32_t* draw, uint32_t* primitive) {
    const PlatD3dIdPlane* ids = device ? device->m_idPlane : nullptr;
    if (!ids || x >= ids->width || y >= ids->height)
        return false;
    const size_t i = (size_t)y * ids->width + x;
    *draw = ids->draw[i];
    *primitive = ids->primitive[i];
    return *draw != 0;
}

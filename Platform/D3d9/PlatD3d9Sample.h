// PlatD3d9Sample: the texture units of the stand-in's software pipeline: texels of
// every texture format read as four floats, as Direct3D 9 hands them to the pixel
// stages, and sampling with addressing, filters, mip levels and cube faces.
//
// Rules of our own, where Direct3D 9 leaves the hardware free:
// - Anisotropic minification takes up to MAXANISOTROPY probes spaced evenly along the
//   major axis of the pixel's footprint (the longer of the two screen derivatives in
//   texels) and averages them; the level of detail then comes from the minor axis
//   (the major length divided by the probe count).
// - The level of detail is log2 of the footprint's major length in texels of level 0,
//   plus MIPMAPLODBIAS; at or below 0 (for the whole footprint, before anisotropic
//   probes divide it) the magnification filter applies. MIPFILTER
//   POINT takes the level floor(lod + 0.5), LINEAR blends floor(lod) and the next.
//   The first level used is the larger of MAXMIPLEVEL and, for a managed texture,
//   SetLOD's level.
// - Cube faces: the axis of largest magnitude picks the face (ties go to x, then y);
//   coordinates on the face follow the public face table, and each face clamps at
//   its edges.
// - V8U8 reads (du, dv, 1, 1) with du, dv = value / 127, and -128 held at -1.
#pragma once

#include "Platform/D3d9/PlatD3d9.h"

// One texel (x, y) of a level in its format: r, g, b, a. False, with opaque black, for
// a format the units cannot read (it has no texel meaning here).
bool PlatD3dReadTexel(D3DFORMAT format, const uint8_t* bits, uint32_t pitch, UINT x, UINT y, float out[4]);
// An ARGB colour as one texel of a packed format (a clear's colour): each channel
// narrowed to its width with rounding, absent channels 0, luminance the mean of red,
// green and blue. False for a format without packed texels (blocks, floats, V8U8, P8).
bool PlatD3dPackColor(D3DFORMAT format, uint32_t argb, uint32_t* packed);

// Where a sample is taken: u, v (a direction for cube textures) and the coordinates'
// derivatives along screen x and y.
struct PlatD3dSampleAt {
    float coord[3];
    float ddx[3], ddy[3];
};

// What a sample met that the units read in a documented fallback way.
enum : uint32_t {
    PLAT_D3D_SAMPLE_ADDRESS_MODE = 1, // an address mode other than WRAP and CLAMP, read as WRAP
    PLAT_D3D_SAMPLE_FORMAT = 2,       // a format without texel meaning, read as opaque black
};

// Samples a texture with one sampler's states (D3DSAMP_*); returns the fallback
// bits above. Non-finite coordinates read opaque black.
uint32_t PlatD3dSample(const IDirect3DBaseTexture9* texture, const DWORD* samplerStates, const PlatD3dSampleAt& at,
                       float out[4]);

// One unit's texture and sampler states decided once for a draw: what every sample
// would otherwise work out again (format, address modes, bias, the levels in use),
// and the last level-of-detail choice with the derivatives it came from. A sample
// whose derivatives equal the last one's bit for bit takes that choice as it stands,
// which is what computing it again would give, so the texels are those of
// PlatD3dSample. One per unit and thread: the remembered choice is not shared.
struct PlatD3dSampler {
    const IDirect3DBaseTexture9* texture = nullptr;
    const DWORD* states = nullptr;
    bool cube = false, empty = true, readable = false;
    bool wide = false; // the AVX2 build runs the samples (PlatD3dRasterWide)
    uint32_t flags = 0; // address-mode fallbacks met once a sample reaches the texels
    DWORD addressU = 0, addressV = 0;
    float bias = 0.0f;
    UINT top = 0, last = 0; // the levels in use
    double w0 = 0, h0 = 0;  // level 0's size in texels (flat textures)
    // The remembered choice (flat textures only; a cube's face moves with the coordinates).
    bool remembered = false;
    uint32_t key[4] = {}; // ddx u, ddx v, ddy u, ddy v as bits
    UINT level = 0, next = 0;
    float blend = 0.0f;
    unsigned probes = 1;
    bool linear = false;
    double du = 0, dv = 0;
};
void PlatD3dSamplerPrepare(PlatD3dSampler* sampler, const IDirect3DBaseTexture9* texture, const DWORD* samplerStates);
// PlatD3dSample through a prepared unit.
uint32_t PlatD3dSamplerRun(PlatD3dSampler* sampler, const PlatD3dSampleAt& at, float out[4]);

// The cube face (D3DCUBEMAP_FACES order: +x, -x, +y, -y, +z, -z) a direction points
// at, and its coordinates on that face in 0 .. 1.
unsigned PlatD3dCubeFace(const float direction[3], float* s, float* t);

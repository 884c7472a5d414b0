// PlatD3d9Sample: texel formats and sampling of the stand-in's texture units (see the
// header for the rules of our own). Block-compressed texels are decoded here, as a
// driver decodes them, never by the engine that fills the textures; DXT2 and DXT4 read
// as stored. Presenting turns the back buffer into the window model's picture.
#include "Platform/D3d9/PlatD3d9Sample.h"

#include "Platform/D3d9/PlatD3d9Local.h"

#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Platform/Window/PlatWindow.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Bit fields of a packed texel: shift and width of red, green, blue and alpha (width
// 0: absent). Luminance formats put L in red and copy it to green and blue.
struct Packed {
    D3DFORMAT format;
    unsigned bytes;
    uint8_t shift[4], width[4];
    bool luminance;
};
const Packed kPacked[] = {
    {D3DFMT_A8R8G8B8, 4, {16, 8, 0, 24}, {8, 8, 8, 8}, false}, {D3DFMT_X8R8G8B8, 4, {16, 8, 0, 0}, {8, 8, 8, 0}, false},
    {D3DFMT_R8G8B8, 3, {16, 8, 0, 0}, {8, 8, 8, 0}, false},    {D3DFMT_A4R4G4B4, 2, {8, 4, 0, 12}, {4, 4, 4, 4}, false},
    {D3DFMT_A1R5G5B5, 2, {10, 5, 0, 15}, {5, 5, 5, 1}, false}, {D3DFMT_X1R5G5B5, 2, {10, 5, 0, 0}, {5, 5, 5, 0}, false},
    {D3DFMT_R5G6B5, 2, {11, 5, 0, 0}, {5, 6, 5, 0}, false},    {D3DFMT_L8, 1, {0, 0, 0, 0}, {8, 0, 0, 0}, true},
    {D3DFMT_A8L8, 2, {0, 0, 0, 8}, {8, 0, 0, 8}, true},        {D3DFMT_A4L4, 1, {0, 0, 0, 4}, {4, 0, 0, 4}, true},
    {D3DFMT_A8, 1, {0, 0, 0, 0}, {0, 0, 0, 8}, false},
};

uint32_t ReadLittle(const uint8_t* at, unsigned bytes) {
    uint32_t value = 0;
    for (unsigned i = 0; i < bytes; ++i)
        value |= (uint32_t)at[i] << (8 * i);
    return value;
}

float Signed8(uint32_t byte) {
    const int v = (int)(int8_t)(uint8_t)byte;
    return v == -128 ? -1.0f : (float)v / 127.0f;
}

void Set(float out[4], float r, float g, float b, float a) {
    out[0] = r, out[1] = g, out[2] = b, out[3] = a;
}

// One 8-bit channel narrowed to `width` bits with rounding: (a - a / 2^width +
// 2^(7 - width)) / 2^(8 - width), as the program's own pixel conversions round.
uint32_t Narrow(uint32_t a, unsigned width) {
    if (width == 0)
        return 0;
    if (width == 1)
        return a >= 128 ? 1 : 0;
    if (width == 8)
        return a;
    return (a - (a >> width) + (1u << (7 - width))) >> (8 - width);
}

// ---- block-compressed texels ------------------------------------------------------------------
// A colour block is two RGB 565 endpoints and sixteen 2-bit indices. With color0 above
// color1 the inner colours lie at a third and two thirds; otherwise index 2 is their
// midpoint and index 3, in DXT1, transparent black. DXT2 and DXT3 put sixteen 4-bit
// alphas before it, DXT4 and DXT5 two alpha endpoints and sixteen 3-bit indices.

uint32_t Widen(uint32_t bits, unsigned width) { // by repeating the top bits
    return (bits << (8 - width)) | (bits >> (2 * width - 8));
}

// The interpolated alpha of 3-bit code `code` between endpoints a0 and a1.
uint32_t InterpolatedAlpha(uint32_t a0, uint32_t a1, uint32_t code) {
    if (code < 2)
        return code ? a1 : a0;
    if (a0 > a1)
        return ((8 - code) * a0 + (code - 1) * a1 + 3) / 7;
    if (code < 6)
        return ((6 - code) * a0 + (code - 1) * a1 + 2) / 5;
    return code == 6 ? 0 : 255;
}

// Colour index 0 to 3 of a block whose end points are c0 and c1 (5:6:5), as RGB with no
// alpha: the end points, then two thirds between them, or the midpoint when c0 <= c1.
uint32_t DxtColour(uint32_t c0, uint32_t c1, uint32_t index) {
    const unsigned shift[3] = {11, 5, 0}, width[3] = {5, 6, 5}; // red, green, blue
    uint32_t rgb = 0;
    for (unsigned k = 0; k < 3; ++k) {
        const uint32_t e0 = Widen((c0 >> shift[k]) & ((1u << width[k]) - 1), width[k]);
        const uint32_t e1 = Widen((c1 >> shift[k]) & ((1u << width[k]) - 1), width[k]);
        uint32_t v = index == 0 ? e0 : index == 1 ? e1 : (e0 + e1 + 1) / 2;
        if (index >= 2 && c0 > c1)
            v = index == 2 ? (2 * e0 + e1 + 1) / 3 : (e0 + 2 * e1 + 1) / 3;
        rgb |= v << (16 - 8 * k);
    }
    return rgb;
}

// Texel i (row i / 4, column i % 4) of one block, as ARGB.
uint32_t DxtTexel(D3DFORMAT format, const uint8_t* block, unsigned i) {
    const uint8_t* colour = format == D3DFMT_DXT1 ? block : block + 8;
    const uint32_t c0 = ReadLittle(colour, 2), c1 = ReadLittle(colour + 2, 2);
    const uint32_t index = (ReadLittle(colour + 4, 4) >> (2 * i)) & 3;
    if (format == D3DFMT_DXT1 && c0 <= c1 && index == 3)
        return 0;
    const uint32_t argb = DxtColour(c0, c1, index);
    uint32_t alpha = 255;
    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3)
        alpha = 17 * ((ReadLittle(block + i / 2, 1) >> (4 * (i % 2))) & 15);
    else if (format == D3DFMT_DXT4 || format == D3DFMT_DXT5) {
        const uint64_t codes = ReadLittle(block + 2, 4) | (uint64_t)ReadLittle(block + 6, 2) << 32;
        alpha = InterpolatedAlpha(block[0], block[1], (uint32_t)(codes >> (3 * i)) & 7);
    }
    return alpha << 24 | argb;
}

// All sixteen texels of one block, each as DxtTexel gives it: the four colours and
// eight alphas the indices choose from worked out once.
void DxtBlock(D3DFORMAT format, const uint8_t* block, uint32_t out[16]) {
    const uint8_t* colour = format == D3DFMT_DXT1 ? block : block + 8;
    const uint32_t c0 = ReadLittle(colour, 2), c1 = ReadLittle(colour + 2, 2);
    const uint32_t indices = ReadLittle(colour + 4, 4);
    uint32_t palette[4];
    for (uint32_t index = 0; index < 4; ++index)
        palette[index] = DxtColour(c0, c1, index);
    const bool transparent = format == D3DFMT_DXT1 && c0 <= c1; // index 3 is transparent black
    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
        for (unsigned i = 0; i < 16; ++i) {
            const uint32_t alpha = 17 * ((ReadLittle(block + i / 2, 1) >> (4 * (i % 2))) & 15);
            out[i] = alpha << 24 | palette[(indices >> (2 * i)) & 3];
        }
    } else if (format == D3DFMT_DXT4 || format == D3DFMT_DXT5) {
        uint32_t alphas[8];
        for (uint32_t code = 0; code < 8; ++code)
            alphas[code] = InterpolatedAlpha(block[0], block[1], code);
        const uint64_t codes = ReadLittle(block + 2, 4) | (uint64_t)ReadLittle(block + 6, 2) << 32;
        for (unsigned i = 0; i < 16; ++i)
            out[i] = alphas[(codes >> (3 * i)) & 7] << 24 | palette[(indices >> (2 * i)) & 3];
    } else {
        for (unsigned i = 0; i < 16; ++i) {
            const uint32_t index = (indices >> (2 * i)) & 3;
            out[i] = transparent && index == 3 ? 0 : 255u << 24 | palette[index];
        }
    }
}

} // namespace

bool PlatD3dPackColor(D3DFORMAT format, uint32_t argb, uint32_t* packed) {
    for (const Packed& p : kPacked) {
        if (p.format != format)
            continue;
        uint32_t c[4] = {(argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, argb >> 24};
        if (p.luminance) // grey: the plain mean of the three colours
            c[0] = c[1] = c[2] = (c[0] + c[1] + c[2]) / 3;
        *packed = 0;
        for (unsigned i = 0; i < 4; ++i)
            *packed |= Narrow(c[i], p.width[i]) << p.shift[i];
        return true;
    }
    return false;
}

bool PlatD3dReadTexel(D3DFORMAT format, const uint8_t* bits, uint32_t pitch, UINT x, UINT y, float out[4]) {
    for (const Packed& p : kPacked) {
        if (p.format != format)
            continue;
        const uint32_t v = ReadLittle(bits + (uint64_t)y * pitch + (uint64_t)x * p.bytes, p.bytes);
        float c[4];
        for (unsigned i = 0; i < 4; ++i) {
            const uint32_t max = (1u << p.width[i]) - 1;
            c[i] = p.width[i] ? (float)((v >> p.shift[i]) & max) / (float)max : (i == 3 ? 1.0f : 0.0f);
        }
        if (p.luminance)
            c[1] = c[2] = c[0];
        Set(out, c[0], c[1], c[2], c[3]);
        return true;
    }
    const uint8_t* row = bits + (uint64_t)y * pitch;
    switch (format) {
        case D3DFMT_R32F: {
            float r;
            memcpy(&r, row + 4 * (uint64_t)x, 4);
            Set(out, r, 1, 1, 1);
            return true;
        }
        case D3DFMT_V8U8: {
            const uint8_t* at = row + 2 * (uint64_t)x;
            Set(out, Signed8(at[0]), Signed8(at[1]), 1, 1);
            return true;
        }
        case D3DFMT_DXT1:
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5: {
            const unsigned blockBytes = format == D3DFMT_DXT1 ? 8 : 16;
            // A row of blocks covers four texel rows; pitch is the bytes of one such row.
            const uint8_t* block = bits + (uint64_t)(y / 4) * pitch + (uint64_t)(x / 4) * blockBytes;
            const uint32_t t = DxtTexel(format, block, (y % 4) * 4 + x % 4);
            Set(out, (float)((t >> 16) & 0xFF) / 255.0f, (float)((t >> 8) & 0xFF) / 255.0f, (float)(t & 0xFF) / 255.0f,
                (float)(t >> 24) / 255.0f);
            return true;
        }
        default:
            Set(out, 0, 0, 0, 1);
            return false;
    }
}

unsigned PlatD3dCubeFace(const float d[3], float* s, float* t) {
    const float ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
    unsigned face;
    float ma, sc, tc;
    if (ax >= ay && ax >= az) {
        face = d[0] >= 0 ? 0 : 1, ma = ax, sc = d[0] >= 0 ? -d[2] : d[2], tc = -d[1];
    } else if (ay >= az) {
        face = d[1] >= 0 ? 2 : 3, ma = ay, sc = d[0], tc = d[1] >= 0 ? d[2] : -d[2];
    } else {
        face = d[2] >= 0 ? 4 : 5, ma = az, sc = d[2] >= 0 ? d[0] : -d[0], tc = -d[1];
    }
    if (!(ma > 0)) { // no direction: the face's centre
        *s = *t = 0.5f;
        return face;
    }
    *s = 0.5f * (sc / ma + 1.0f);
    *t = 0.5f * (tc / ma + 1.0f);
    return face;
}

namespace {

struct Face {
    unsigned major;     // axis index
    int sAxis, tAxis;   // axis index of sc and tc
    float sSign, tSign; // their signs
};
// The public face table, in D3DCUBEMAP_FACES order.
const Face kFaces[6] = {
    {0, 2, 1, -1, -1}, {0, 2, 1, 1, -1}, {1, 0, 2, 1, 1}, {1, 0, 2, 1, -1}, {2, 0, 1, 1, -1}, {2, 0, 1, -1, -1},
};

// Where on one level the sample falls: face, level coordinates and the derivatives of
// u and v (in 0 .. 1 units) along screen x and y.
struct Footprint {
    unsigned face;
    double u, v;
    double dudx, dvdx, dudy, dvdy;
};

Footprint CubeFootprint(const PlatD3dSampleAt& at) {
    Footprint f;
    float s, t;
    f.face = PlatD3dCubeFace(at.coord, &s, &t);
    f.u = s, f.v = t;
    const Face& face = kFaces[f.face];
    const double ma = std::fabs((double)at.coord[face.major]);
    const double sign = at.coord[face.major] >= 0 ? 1.0 : -1.0;
    const double sc = face.sSign * at.coord[face.sAxis], tc = face.tSign * at.coord[face.tAxis];
    auto derive = [&](const float* d, double* du, double* dv) {
        if (!(ma > 0)) {
            *du = *dv = 0;
            return;
        }
        const double dma = sign * d[face.major];
        *du = 0.5 * (face.sSign * d[face.sAxis] * ma - sc * dma) / (ma * ma);
        *dv = 0.5 * (face.tSign * d[face.tAxis] * ma - tc * dma) / (ma * ma);
    };
    derive(at.ddx, &f.dudx, &f.dvdx);
    derive(at.ddy, &f.dudy, &f.dvdy);
    return f;
}

// Reduces a coordinate before it is scaled to texels, so that the texel index stays
// far inside int64 for any finite input: wrap keeps the fraction, clamp the range.
double Reduce(double c, DWORD mode) {
    return mode == D3DTADDRESS_CLAMP ? (c < -1.0 ? -1.0 : c > 2.0 ? 2.0 : c) : c - std::floor(c);
}

int Address(int64_t texel, UINT size, DWORD mode) {
    if (mode == D3DTADDRESS_CLAMP)
        return texel < 0 ? 0 : texel >= (int64_t)size ? (int)size - 1 : (int)texel;
    if ((size & (size - 1)) == 0) // a power of two: the same residue without a division
        return (int)(texel & (int64_t)(size - 1));
    const int64_t wrapped = texel % (int64_t)size;
    return (int)(wrapped < 0 ? wrapped + size : wrapped);
}

struct Unit {
    const IDirect3DSurface9* level;
    DWORD addressU, addressV;
};

// byte / 255 as the texel readers compute it, looked up.
struct SampleUnitByteTable {
    float value[256];
    SampleUnitByteTable() {
        for (unsigned i = 0; i < 256; ++i)
            value[i] = (float)i / 255.0f;
    }
};
const SampleUnitByteTable kSampleUnitBytes;

void SampleUnitArgb(uint32_t t, float out[4]) {
    Set(out, kSampleUnitBytes.value[(t >> 16) & 0xFF], kSampleUnitBytes.value[(t >> 8) & 0xFF],
        kSampleUnitBytes.value[t & 0xFF], kSampleUnitBytes.value[t >> 24]);
}

// Decoded compressed blocks, so that the texels a filter reads from one block are
// decoded once: a small direct-mapped table per thread. An entry holds a copy of the
// block's bytes and answers only while they match, so a texture changed or freed
// since never reads stale texels.
struct SampleUnitBlock {
    const uint8_t* at = nullptr;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    uint8_t raw[16] = {};
    uint32_t texel[16];
};
constexpr unsigned kSampleUnitBlocks = 1024;
thread_local SampleUnitBlock tSampleUnitBlocks[kSampleUnitBlocks];

// The sixteen decoded texels of a block, valid until the thread's next lookup.
const uint32_t* SampleUnitDxtBlock(D3DFORMAT format, const uint8_t* block) {
    const unsigned bytes = format == D3DFMT_DXT1 ? 8 : 16;
    SampleUnitBlock& e = tSampleUnitBlocks[((uintptr_t)block >> 3) % kSampleUnitBlocks];
    uint64_t now[2] = {0, 0}, kept[2];
    memcpy(now, block, bytes);
    memcpy(kept, e.raw, sizeof(kept));
    if (e.at != block || e.format != format || now[0] != kept[0] || (bytes > 8 && now[1] != kept[1])) {
        e.at = block, e.format = format;
        memcpy(e.raw, block, bytes);
        DxtBlock(format, block, e.texel);
    }
    return e.texel;
}

uint32_t SampleUnitDxt(D3DFORMAT format, const uint8_t* block, unsigned i) {
    return SampleUnitDxtBlock(format, block)[i];
}

bool SampleUnitIsDxt(D3DFORMAT format) {
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

// PlatD3dReadTexel with the formats the scenes use most read directly.
void SampleUnitReadTexel(D3DFORMAT format, const uint8_t* bits, uint32_t pitch, UINT x, UINT y, float out[4]) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8: {
            uint32_t t;
            memcpy(&t, bits + (uint64_t)y * pitch + (uint64_t)x * 4, 4); // little-endian, as ReadLittle
            SampleUnitArgb(format == D3DFMT_X8R8G8B8 ? t | 0xFF000000u : t, out);
            return;
        }
        case D3DFMT_DXT1:
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5: {
            const unsigned blockBytes = format == D3DFMT_DXT1 ? 8 : 16;
            const uint8_t* block = bits + (uint64_t)(y / 4) * pitch + (uint64_t)(x / 4) * blockBytes;
            SampleUnitArgb(SampleUnitDxt(format, block, (y % 4) * 4 + x % 4), out);
            return;
        }
        default:
            PlatD3dReadTexel(format, bits, pitch, x, y, out);
    }
}

void Texel(const Unit& unit, int64_t x, int64_t y, float out[4]) {
    const IDirect3DSurface9* s = unit.level;
    if (!s->m_bits) { // a level without memory (a device that could not restore it)
        Set(out, 0, 0, 0, 1);
        return;
    }
    SampleUnitReadTexel(s->m_desc.Format, s->m_bits, s->m_pitch, (UINT)Address(x, s->m_desc.Width, unit.addressU),
                        (UINT)Address(y, s->m_desc.Height, unit.addressV), out);
}

// Point or linear filtering of one level at (u, v); texel centres at (i + 0.5) / size.
inline __attribute__((always_inline)) void Filter(const Unit& unit, bool linear, double u, double v, float out[4]) {
    const UINT w = unit.level->m_desc.Width, h = unit.level->m_desc.Height;
    const double x = Reduce(u, unit.addressU) * w, y = Reduce(v, unit.addressV) * h;
    if (!linear) {
        Texel(unit, (int64_t)std::floor(x), (int64_t)std::floor(y), out);
        return;
    }
    const double fx = x - 0.5, fy = y - 0.5;
    const double x0 = std::floor(fx), y0 = std::floor(fy);
    const float a = (float)(fx - x0), b = (float)(fy - y0);
    float t00[4], t10[4], t01[4], t11[4];
    const IDirect3DSurface9* s = unit.level;
    if (!s->m_bits) { // as Texel reads a level without memory
        Set(out, 0, 0, 0, 1);
        return;
    }
    // The two columns and rows addressed once for the four texels.
    const UINT xa = (UINT)Address((int64_t)x0, w, unit.addressU), xb = (UINT)Address((int64_t)x0 + 1, w, unit.addressU);
    const UINT ya = (UINT)Address((int64_t)y0, h, unit.addressV), yb = (UINT)Address((int64_t)y0 + 1, h, unit.addressV);
    const D3DFORMAT format = s->m_desc.Format;
    if (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) {
        // The four words read straight, their format decided once.
        const uint32_t opaque = format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0;
        const uint8_t* rowA = s->m_bits + (uint64_t)ya * s->m_pitch;
        const uint8_t* rowB = s->m_bits + (uint64_t)yb * s->m_pitch;
        uint32_t w00, w10, w01, w11;
        memcpy(&w00, rowA + (uint64_t)xa * 4, 4);
        memcpy(&w10, rowA + (uint64_t)xb * 4, 4);
        memcpy(&w01, rowB + (uint64_t)xa * 4, 4);
        memcpy(&w11, rowB + (uint64_t)xb * 4, 4);
        SampleUnitArgb(w00 | opaque, t00);
        SampleUnitArgb(w10 | opaque, t10);
        SampleUnitArgb(w01 | opaque, t01);
        SampleUnitArgb(w11 | opaque, t11);
    } else if (SampleUnitIsDxt(format)) {
        // Each block the four texels lie in looked up once (one, two or four); a
        // lookup's texels are taken before the next, which may reuse its entry.
        const unsigned blockBytes = format == D3DFMT_DXT1 ? 8 : 16;
        auto texelsOf = [&](UINT x, UINT y) {
            return SampleUnitDxtBlock(format,
                                      s->m_bits + (uint64_t)(y / 4) * s->m_pitch + (uint64_t)(x / 4) * blockBytes);
        };
        const bool oneColumn = xa / 4 == xb / 4, oneRow = ya / 4 == yb / 4;
        const unsigned ra = (ya % 4) * 4, rb = (yb % 4) * 4, ca = xa % 4, cb = xb % 4;
        uint32_t w00, w10 = 0, w01 = 0, w11 = 0;
        const uint32_t* k = texelsOf(xa, ya);
        w00 = k[ra + ca];
        if (oneRow)
            w01 = k[rb + ca];
        if (oneColumn) {
            w10 = k[ra + cb];
            if (oneRow)
                w11 = k[rb + cb];
        } else {
            k = texelsOf(xb, ya);
            w10 = k[ra + cb];
            if (oneRow)
                w11 = k[rb + cb];
        }
        if (!oneRow) {
            k = texelsOf(xa, yb);
            w01 = k[rb + ca];
            if (oneColumn)
                w11 = k[rb + cb];
            else
                w11 = texelsOf(xb, yb)[rb + cb];
        }
        SampleUnitArgb(w00, t00);
        SampleUnitArgb(w10, t10);
        SampleUnitArgb(w01, t01);
        SampleUnitArgb(w11, t11);
    } else {
        SampleUnitReadTexel(format, s->m_bits, s->m_pitch, xa, ya, t00);
        SampleUnitReadTexel(format, s->m_bits, s->m_pitch, xb, ya, t10);
        SampleUnitReadTexel(format, s->m_bits, s->m_pitch, xa, yb, t01);
        SampleUnitReadTexel(format, s->m_bits, s->m_pitch, xb, yb, t11);
    }
    for (unsigned i = 0; i < 4; ++i) {
        const float top = t00[i] + a * (t10[i] - t00[i]), bottom = t01[i] + a * (t11[i] - t01[i]);
        out[i] = top + b * (bottom - top);
    }
}

// One level, with anisotropic probes along the major axis (du, dv) when probes > 1.
inline __attribute__((always_inline)) void FilterLevel(const Unit& unit, bool linear, const Footprint& f,
                                                       unsigned probes, double du, double dv, float out[4]) {
    if (probes <= 1) {
        Filter(unit, linear, f.u, f.v, out);
        return;
    }
    float sum[4] = {0, 0, 0, 0};
    for (unsigned i = 0; i < probes; ++i) {
        const double k = (i + 0.5) / probes - 0.5;
        float c[4];
        Filter(unit, linear, f.u + k * du, f.v + k * dv, c);
        for (unsigned j = 0; j < 4; ++j)
            sum[j] += c[j];
    }
    for (unsigned j = 0; j < 4; ++j)
        out[j] = sum[j] / (float)probes;
}

bool Readable(D3DFORMAT format) {
    switch (format) { // the common formats without a trial read
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_DXT1:
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5:
            return true;
        default:
            break;
    }
    float ignored[4];
    static const uint8_t zeros[16] = {};
    return PlatD3dReadTexel(format, zeros, 0, 0, 0, ignored);
}

} // namespace

namespace {

// Which levels a footprint reads, with what filter and how many probes.
struct Choice {
    UINT level, next;
    float blend;
    unsigned probes;
    bool linear;
    double du, dv;
};

Choice Choose(const PlatD3dSampler& s, const Footprint& f, double w0, double h0) {
    const DWORD* ss = s.states;
    // The footprint in texels of level 0.
    double px = std::hypot(f.dudx * w0, f.dvdx * h0), py = std::hypot(f.dudy * w0, f.dvdy * h0);
    if (!std::isfinite(px) || !std::isfinite(py))
        px = py = 0;
    const double major = px >= py ? px : py, minor = px >= py ? py : px;
    const float bias = s.bias;

    const DWORD minFilter = ss[D3DSAMP_MINFILTER];
    Choice c;
    c.probes = 1;
    double rho = major;
    if (minFilter == D3DTEXF_ANISOTROPIC && ss[D3DSAMP_MAXANISOTROPY] > 1 && major > 0) {
        const double ratio = minor > 0 ? std::ceil(major / minor - 1e-9) : (double)ss[D3DSAMP_MAXANISOTROPY];
        c.probes = (unsigned)(ratio < ss[D3DSAMP_MAXANISOTROPY] ? ratio : ss[D3DSAMP_MAXANISOTROPY]);
        c.probes = c.probes < 1 ? 1 : c.probes;
        rho = major / c.probes;
    }
    const double logRho = rho > 0 ? std::log2(rho) : -1e9;
    const double lod = logRho + bias;
    // Minified or magnified by the whole footprint: an oblique footprint whose probes
    // each cover a texel still needs them.
    const bool magnify = (major > 0 ? (rho == major ? logRho : std::log2(major)) : -1e9) + bias <= 0;
    if (magnify)
        c.probes = 1;
    const DWORD filter = magnify ? ss[D3DSAMP_MAGFILTER] : minFilter;
    c.linear = filter == D3DTEXF_LINEAR || filter == D3DTEXF_ANISOTROPIC;
    // The probes' spacing: the major axis of the footprint in 0 .. 1 units.
    c.du = px >= py ? f.dudx : f.dudy, c.dv = px >= py ? f.dvdx : f.dvdy;

    const UINT top = s.top, last = s.last;
    const DWORD mip = ss[D3DSAMP_MIPFILTER];
    c.level = top, c.next = top;
    c.blend = 0.0f;
    if (mip == D3DTEXF_POINT || mip == D3DTEXF_LINEAR) {
        const double l = lod < top ? top : lod > last ? last : lod;
        if (mip == D3DTEXF_POINT) {
            c.level = (UINT)std::floor(l + 0.5);
            c.level = c.level > last ? last : c.level;
        } else {
            c.level = (UINT)std::floor(l);
            c.blend = (float)(l - c.level);
            c.next = c.level < last ? c.level + 1 : c.level;
        }
    }
    return c;
}

} // namespace

void PlatD3dSamplerPrepare(PlatD3dSampler* s, const IDirect3DBaseTexture9* texture, const DWORD* ss) {
    *s = PlatD3dSampler{};
    s->wide = PlatD3dRasterWide();
    s->texture = texture;
    s->states = ss;
    s->cube = texture->m_kind == PLAT_D3D_KIND_CUBE_TEXTURE;
    s->empty = !texture->m_levels || !texture->m_surfaces;
    if (s->empty)
        return;
    s->readable = Readable(texture->m_format);
    auto mode = [&](DWORD m) {
        if (m == D3DTADDRESS_WRAP || m == D3DTADDRESS_CLAMP)
            return m;
        s->flags |= PLAT_D3D_SAMPLE_ADDRESS_MODE;
        return (DWORD)D3DTADDRESS_WRAP;
    };
    if (s->cube) {
        s->addressU = s->addressV = D3DTADDRESS_CLAMP; // each face ends at its edges
    } else {
        s->addressU = mode(ss[D3DSAMP_ADDRESSU]);
        s->addressV = mode(ss[D3DSAMP_ADDRESSV]);
        s->w0 = texture->m_surfaces[0]->m_desc.Width, s->h0 = texture->m_surfaces[0]->m_desc.Height;
    }
    float bias;
    memcpy(&bias, &ss[D3DSAMP_MIPMAPLODBIAS], 4);
    s->bias = std::isfinite(bias) ? bias : 0.0f;
    // The levels in use: from the top (MAXMIPLEVEL, or SetLOD's for a managed texture).
    s->last = texture->m_levels - 1;
    DWORD top = ss[D3DSAMP_MAXMIPLEVEL];
    if (texture->m_pool == D3DPOOL_MANAGED && texture->m_lod > top)
        top = texture->m_lod;
    s->top = top > s->last ? s->last : top;
}

namespace {

inline __attribute__((always_inline)) uint32_t SamplerRun(PlatD3dSampler* s, const PlatD3dSampleAt& at, float out[4]) {
    Set(out, 0, 0, 0, 1);
    if (s->empty)
        return 0;
    for (unsigned i = 0; i < (s->cube ? 3u : 2u); ++i)
        if (!std::isfinite(at.coord[i]))
            return 0;
    if (!s->readable)
        return PLAT_D3D_SAMPLE_FORMAT;
    const IDirect3DBaseTexture9* texture = s->texture;
    Footprint f;
    Unit unit;
    unit.addressU = s->addressU, unit.addressV = s->addressV;
    Choice c;
    if (s->cube) {
        f = CubeFootprint(at);
        const IDirect3DSurface9* top = texture->m_surfaces[(uint64_t)f.face * texture->m_levels];
        c = Choose(*s, f, top->m_desc.Width, top->m_desc.Height);
    } else {
        f = {0, at.coord[0], at.coord[1], at.ddx[0], at.ddx[1], at.ddy[0], at.ddy[1]};
        uint32_t key[4];
        memcpy(&key[0], &at.ddx[0], 4), memcpy(&key[1], &at.ddx[1], 4);
        memcpy(&key[2], &at.ddy[0], 4), memcpy(&key[3], &at.ddy[1], 4);
        if (s->remembered && !memcmp(key, s->key, sizeof(key))) {
            c = {s->level, s->next, s->blend, s->probes, s->linear, s->du, s->dv};
        } else {
            c = Choose(*s, f, s->w0, s->h0);
            s->remembered = true;
            memcpy(s->key, key, sizeof(key));
            s->level = c.level, s->next = c.next, s->blend = c.blend, s->probes = c.probes, s->linear = c.linear;
            s->du = c.du, s->dv = c.dv;
        }
    }
    const IDirect3DSurface9* const* levels = texture->m_surfaces + (uint64_t)f.face * texture->m_levels;
    unit.level = levels[c.level];
    FilterLevel(unit, c.linear, f, c.probes, c.du, c.dv, out);
    if (c.blend > 0.0f && c.next != c.level) {
        float other[4];
        unit.level = levels[c.next];
        FilterLevel(unit, c.linear, f, c.probes, c.du, c.dv, other);
        for (unsigned i = 0; i < 4; ++i)
            out[i] += c.blend * (other[i] - out[i]);
    }
    return s->flags;
}

uint32_t SamplerRunBaseline(PlatD3dSampler* s, const PlatD3dSampleAt& at, float out[4]) {
    return SamplerRun(s, at, out);
}

#if defined(__x86_64__)
// The same unit built for AVX2 (without FMA): the same operations on the same values,
// so the same texels; the newer set rounds to an integer in one instruction where the
// baseline calls out.
__attribute__((target("avx2"))) uint32_t SamplerRunAvx2(PlatD3dSampler* s, const PlatD3dSampleAt& at, float out[4]) {
    return SamplerRun(s, at, out);
}
#endif

} // namespace

uint32_t PlatD3dSamplerRun(PlatD3dSampler* s, const PlatD3dSampleAt& at, float out[4]) {
#if defined(__x86_64__)
    if (s->wide)
        return SamplerRunAvx2(s, at, out);
#endif
    return SamplerRunBaseline(s, at, out);
}

uint32_t PlatD3dSample(const IDirect3DBaseTexture9* texture, const DWORD* ss, const PlatD3dSampleAt& at, float out[4]) {
    PlatD3dSampler sampler;
    PlatD3dSamplerPrepare(&sampler, texture, ss);
    return PlatD3dSamplerRun(&sampler, at, out);
}

// ---- presenting ------------------------------------------------------------------------------------

namespace {

// Pictures converted for a present: a frame file, or a window whose back buffer's
// format a presenter cannot take as it is.
std::atomic<uint64_t> s_presentConversions{0};

} // namespace

uint64_t PlatD3d9PresentConversionsForTests() {
    return s_presentConversions.load(std::memory_order_relaxed);
}

void PlatD3dPresentPicture(const IDirect3DSurface9* backBuffer, uint32_t window, uint32_t frame) {
    if (!backBuffer || !backBuffer->m_bits)
        return;
    const char* folder = PlatWindowFrameFolder();
    const bool toFile = folder != nullptr;
    // Nobody looks at a window that no presenter shows and whose pictures the model
    // does not keep: the present ends here, every frame of a headless client.
    const bool toWindow = window && PlatWindowPresentWanted(window);
    if (!toWindow && !toFile)
        return;
    IDirect3DSurface9* surface = const_cast<IDirect3DSurface9*>(backBuffer);
    PlatD3dHostUse(surface, false);
    const UINT w = backBuffer->m_desc.Width, h = backBuffer->m_desc.Height;
    const D3DFORMAT format = backBuffer->m_desc.Format;
    const bool words = format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8;
    // The common back buffer formats hold blue, green, red and one more byte in memory
    // order: the window takes their rows as they stand.
    if (toWindow && words)
        PlatWindowPresentPixels(window, surface->m_bits, surface->m_pitch, PLAT_PIXELS_BGRX32, w, h);
    if (words && !toFile)
        return;
    // One picture a thread (a device's commands run on one thread), kept from frame to
    // frame at its size.
    thread_local std::vector<uint8_t> t_picture;
    t_picture.resize((size_t)w * h * 3);
    s_presentConversions.fetch_add(1, std::memory_order_relaxed);
    if (words) {
        for (UINT y = 0; y < h; ++y) {
            const uint8_t* from = surface->m_bits + (uint64_t)y * surface->m_pitch;
            uint8_t* to = &t_picture[(size_t)y * w * 3];
            for (UINT x = 0; x < w; ++x, from += 4, to += 3)
                to[0] = from[0], to[1] = from[1], to[2] = from[2];
        }
    } else
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x) {
                // The 8-bit reading every read-back of targets uses (5- and 6-bit
                // channels widened by repeating their top bits).
                D3DCOLOR c = 0;
                PlatD3d9ReadPixel(surface, x, y, &c);
                uint8_t* at = &t_picture[((size_t)y * w + x) * 3];
                at[0] = (uint8_t)c, at[1] = (uint8_t)(c >> 8), at[2] = (uint8_t)(c >> 16);
            }
    if (toWindow && !words)
        PlatWindowPresent(window, t_picture.data(), w, h);
    if (!toFile)
        return;
    // A relative folder lies under the machine root when one is set.
    char dir[4096];
    if (folder[0] == '/')
        snprintf(dir, sizeof(dir), "%s", folder);
    else if (!OsPathGetMachineFolder(folder, folder, dir, sizeof(dir)))
        dir[0] = 0;
    char path[4200];
    snprintf(path, sizeof(path), "%s/frame%06u.png", dir, frame);
    if (!dir[0] || !PlatWindowWritePngQuick(path, t_picture.data(), w, h))
        LogMsgAnsi(LOG_ERROR, "D3d9: cannot write the presented frame %s", path);
}

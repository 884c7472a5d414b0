// Fuzz target for random draws through the Direct3D 9 stand-in's executor: the
// OpenGL executor when OpenGL draws here (EGL on llvmpipe), else the reference
// rasteriser. The input picks states, a primitive type and count, vertices (any
// floats: NaN, infinities, huge and negative w) and indices, which may lie outside the
// vertices; each draw's target is then read back. The vertices are pre-transformed,
// or positions in clip space through a vertex shader (which the OpenGL executor runs
// itself), with or without clip planes. The sanitizers report any read or write
// outside a buffer, surface or texture.
//
// Input: 10 bytes of states, then vertices of 28 bytes (x, y, z, rhw or w, ARGB, u,
// v), at most 32, then 16-bit indices with what is left.
#include "Platform/D3d9/PlatD3d9.h"
#include "Platform/D3d9/PlatD3d9Shader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// One vertex as it lies in the input: records are copied in with memcpy and never converted, so
// the field order and sizes must agree with both the FVF and the vertex declaration. The fourth
// float is the reciprocal w of a pre-transformed vertex, but plain w when the vertex shader runs.
struct Vertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(Vertex) == 28, "the input's vertex record");

// Width and height of the back buffer; the pixel read at the end of a run is taken modulo this, so
// it stays inside the target.
constexpr UINT kSize = 32;

// Built by the first call of Device() and kept for the whole process. States therefore carry over
// from one input to the next unless a run sets them again.
IDirect3DDevice9* s_device = nullptr;
IDirect3DTexture9* s_textures[2] = {};
IDirect3DVertexShader9* s_shader = nullptr;
IDirect3DVertexDeclaration9* s_declaration = nullptr;
// Volatile, so the store of the pixel read back counts as a use of it.
volatile uint32_t s_sink;

// Creates the device and everything the draws share on the first call, then returns the same
// device. Any creation or lock failure aborts, so callers need no null check.
IDirect3DDevice9* Device() {
    if (s_device)
        return s_device;
    // The final 0 keeps a value already in the environment, so the executor can still be chosen
    // from outside.
    setenv("QV_D3D9_EXECUTOR", "opengl", 0);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p = {};
    p.BackBufferWidth = kSize;
    p.BackBufferHeight = kSize;
    p.BackBufferFormat = D3DFMT_A8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = 1;
    // A depth buffer is needed for the depth function and depth write states to have any effect.
    p.EnableAutoDepthStencil = 1;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    if (!d3d || d3d->CreateDevice(0, D3DDEVTYPE_HAL, 0, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &s_device) != D3D_OK)
        abort();
    d3d->Release();
    const D3DFORMAT formats[2] = {D3DFMT_A8R8G8B8, D3DFMT_DXT1};
    for (unsigned i = 0; i < 2; ++i) {
        if (s_device->CreateTexture(8, 8, 2, 0, formats[i], D3DPOOL_MANAGED, &s_textures[i], nullptr) != D3D_OK)
            abort();
        for (UINT level = 0; level < 2; ++level) {
            D3DLOCKED_RECT locked;
            if (s_textures[i]->LockRect(level, &locked, nullptr, 0) != D3D_OK)
                abort();
            // DXT1 stores blocks of 4 x 4 texels, so the 8 x 8 level has 2 rows to fill and the 4
            // x 4 level 1, against 8 and 4 for the uncompressed format.
            const UINT size = 8u >> level, rows = formats[i] == D3DFMT_DXT1 ? (size + 3) / 4 : size; // block rows
            // Fills whole rows by pitch with a byte that differs between neighbouring rows: at
            // level 0, row 0 gets 0x35 and row 1 gets 0x6A.
            for (UINT row = 0; row < rows; ++row)
                memset((uint8_t*)locked.pBits + row * locked.Pitch, (int)(0x35 * (row + 1 + level)),
                       (size_t)locked.Pitch);
            s_textures[i]->UnlockRect(level);
        }
    }
    // mov oPos, v0; mov oD0, v1; mov oT0, v2; mov oFog, v2.y, over the same 28 bytes.
    const DWORD tokens[] = {D3DVS_VERSION(1, 1),
                            D3DSIO_DCL,
                            D3DSP_PARAM_BIT | D3DDECLUSAGE_POSITION,
                            PlatVsDst(D3DSPR_INPUT, 0),
                            D3DSIO_DCL,
                            D3DSP_PARAM_BIT | D3DDECLUSAGE_COLOR,
                            PlatVsDst(D3DSPR_INPUT, 1),
                            D3DSIO_DCL,
                            D3DSP_PARAM_BIT | D3DDECLUSAGE_TEXCOORD,
                            PlatVsDst(D3DSPR_INPUT, 2),
                            D3DSIO_MOV,
                            PlatVsDst(D3DSPR_RASTOUT, D3DSRO_POSITION),
                            PlatVsSrc(D3DSPR_INPUT, 0),
                            D3DSIO_MOV,
                            PlatVsDst(D3DSPR_ATTROUT, 0),
                            PlatVsSrc(D3DSPR_INPUT, 1),
                            D3DSIO_MOV,
                            PlatVsDst(D3DSPR_TEXCRDOUT, 0),
                            PlatVsSrc(D3DSPR_INPUT, 2),
                            D3DSIO_MOV,
                            PlatVsDst(D3DSPR_RASTOUT, D3DSRO_FOG, 1),
                            PlatVsSrc(D3DSPR_INPUT, 2, 0x55),
                            D3DSIO_END};
    // Offsets 0, 16 and 20 are those of x, color and u in Vertex, and the usages match the
    // shader's three declarations.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                          {0, 20, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END};
    if (s_device->CreateVertexShader(tokens, &s_shader) != D3D_OK ||
        s_device->CreateVertexDeclaration(elements, &s_declaration) != D3D_OK)
        abort();
    // With a vertex shader, planes apply in clip space: the first keeps x >= -0.25w, the second y
    // <= 0.5x + 0.5w. They are set once here and switched on per draw.
    const float planes[2][4] = {{1, 0, 0, 0.25f}, {0.5f, -1, 0, 0.5f}};
    s_device->SetClipPlane(0, planes[0]);
    s_device->SetClipPlane(1, planes[1]);
    return s_device;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The ten state bytes are read without further checks, so shorter inputs must stop here.
    if (size < 10 || size > 4096)
        return 0;
    IDirect3DDevice9* d = Device();
    const uint8_t* s = data;
    // The whole byte picks the cull mode while its high bits are also flags: 0x10 gives 1 + 16 % 3
    // = 2, clockwise culling, together with wireframe.
    d->SetRenderState(D3DRS_CULLMODE, 1 + s[0] % 3);
    d->SetRenderState(D3DRS_FILLMODE, s[0] & 0x10 ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, s[0] >> 5 & 1);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, s[0] >> 6 & 1);
    d->SetRenderState(D3DRS_FOGENABLE, s[0] >> 7);
    // Both blend factors come from one byte and stay in the valid range 1 to 11: 25 gives source 1
    // + 3 = 4 and destination 1 + 2 = 3.
    d->SetRenderState(D3DRS_SRCBLEND, 1 + s[1] % 11);
    d->SetRenderState(D3DRS_DESTBLEND, 1 + s[1] / 11 % 11);
    d->SetRenderState(D3DRS_ALPHAFUNC, 1 + s[2] % 8);
    d->SetRenderState(D3DRS_ALPHAREF, s[3]);
    d->SetRenderState(D3DRS_ZFUNC, 1 + s[2] / 8 % 8);
    d->SetRenderState(D3DRS_ZWRITEENABLE, s[2] >> 6 & 1);
    d->SetRenderState(D3DRS_COLORWRITEENABLE, s[3] & 0xF);
    static const DWORD ops[] = {D3DTOP_DISABLE,
                                D3DTOP_SELECTARG1,
                                D3DTOP_SELECTARG2,
                                D3DTOP_MODULATE,
                                D3DTOP_MODULATE2X,
                                D3DTOP_ADD,
                                D3DTOP_ADDSMOOTH,
                                D3DTOP_BLENDTEXTUREALPHA,
                                D3DTOP_BLENDTEXTUREALPHAPM,
                                D3DTOP_BLENDCURRENTALPHA,
                                D3DTOP_MODULATEALPHA_ADDCOLOR,
                                D3DTOP_BUMPENVMAP};
    for (DWORD unit = 0; unit < 2; ++unit) {
        // One byte picks both operations and the complement flag of the second argument: 128 gives
        // colour entry 128 % 12 = 8, alpha entry 128 / 12 = 10, and bit 7 set.
        const uint8_t b = s[4 + unit];
        d->SetTextureStageState(unit, D3DTSS_COLOROP, ops[b % 12]);
        d->SetTextureStageState(unit, D3DTSS_ALPHAOP, ops[b / 12 % 12]);
        d->SetTextureStageState(unit, D3DTSS_COLORARG1, s[6] >> (2 * unit) & 3);
        d->SetTextureStageState(unit, D3DTSS_COLORARG2, (s[6] >> (4 + 2 * unit) & 3) | (b & 0x80 ? 0x10 : 0));
        // The vertices carry one coordinate set, yet any index from 0 to 15 may be asked for. The
        // same byte picks the textures: 0x05 gives unit 0 set 5 and no texture, and unit 1 set 0
        // and the first texture.
        d->SetTextureStageState(unit, D3DTSS_TEXCOORDINDEX, s[7] >> (4 * unit) & 0xF);
        d->SetTexture(unit, s[7] & (0x4 << unit) ? nullptr : s_textures[(s[7] >> unit) & 1]);
        d->SetSamplerState(unit, D3DSAMP_MINFILTER, s[8] >> (2 * unit) & 3);
        d->SetSamplerState(unit, D3DSAMP_MIPFILTER, s[8] >> (4 + 2 * unit) & 3);
    }
    // Type, count and shading are mixed-radix digits of one byte, as 6 * 16 = 96. For 200: type 1
    // + 2 = 3, a line strip; count 1 + 33 % 16 = 2; shading 2.
    const D3DPRIMITIVETYPE type = (D3DPRIMITIVETYPE)(1 + s[9] % 6);
    const UINT count = 1 + s[9] / 6 % 16;
    const unsigned shading = s[9] / 96; // 0: pre-transformed; 1, 2: a vertex shader, 2 with clip planes
    // Whole vertices are taken first, so fewer than 32 of them leave under 28 bytes, at most 13
    // indices. An input of 100 bytes gives 3 vertices and 3 indices.
    const size_t vertexCount = (size - 10) / sizeof(Vertex) < 32 ? (size - 10) / sizeof(Vertex) : 32;
    std::vector<Vertex> vertices(vertexCount);
    if (vertexCount)
        memcpy(vertices.data(), data + 10, vertexCount * sizeof(Vertex));
    const uint8_t* rest = data + 10 + vertexCount * sizeof(Vertex);
    std::vector<uint16_t> indices((size_t)(data + size - rest) / 2);
    if (!indices.empty())
        memcpy(indices.data(), rest, indices.size() * 2);

    d->BeginScene();
    if (shading) {
        d->SetVertexShader(s_shader);
        d->SetVertexDeclaration(s_declaration);
        // Mask 3 enables planes 0 and 1, the two set up with the device.
        d->SetRenderState(D3DRS_CLIPPLANEENABLE, shading == 2 ? 3 : 0);
    } else {
        d->SetVertexShader(nullptr);
        d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | 1 << D3DFVF_TEXCOUNT_SHIFT);
    }
    if (!vertices.empty()) {
        // A draw from memory reads as many vertices as its primitives use: the caller's
        // part of the contract, so the input's are followed by zeros.
        const UINT used = type == D3DPT_POINTLIST      ? count
                          : type == D3DPT_LINELIST     ? 2 * count
                          : type == D3DPT_LINESTRIP    ? count + 1
                          : type == D3DPT_TRIANGLELIST ? 3 * count
                                                       : count + 2;
        std::vector<Vertex> padded(vertices);
        // Never shrinks the list. A triangle list of 16 needs 48 vertices, more than the 32 an
        // input can give.
        padded.resize(used > padded.size() ? used : padded.size(), Vertex{});
        d->DrawPrimitiveUP(type, count, padded.data(), sizeof(Vertex));
    }
    // Empty arrays would ask for buffers of zero bytes.
    if (!vertices.empty() && !indices.empty()) {
        IDirect3DVertexBuffer9* vb = nullptr;
        IDirect3DIndexBuffer9* ib = nullptr;
        d->CreateVertexBuffer((UINT)(vertices.size() * sizeof(Vertex)), 0, 0, D3DPOOL_MANAGED, &vb, nullptr);
        d->CreateIndexBuffer((UINT)(indices.size() * 2), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
        void* at = nullptr;
        if (vb && vb->Lock(0, 0, &at, 0) == D3D_OK) {
            memcpy(at, vertices.data(), vertices.size() * sizeof(Vertex));
            vb->Unlock();
        }
        if (ib && ib->Lock(0, 0, &at, 0) == D3D_OK) {
            memcpy(at, indices.data(), indices.size() * 2);
            ib->Unlock();
        }
        d->SetStreamSource(0, vb, 0, sizeof(Vertex));
        d->SetIndices(ib);
        // Neither the index values nor their number is fitted to the draw: 16 triangles want 48
        // indices even if the buffer holds 3. Staying within both buffers is left to the executor.
        d->DrawIndexedPrimitive(type, 0, 0, (UINT)vertices.size(), 0, count);
        // Unbinding drops the device's hold on these buffers, so the releases below can free them
        // before the next input.
        d->SetStreamSource(0, nullptr, 0, 0);
        d->SetIndices(nullptr);
        if (vb)
            vb->Release();
        if (ib)
            ib->Release();
    }
    d->EndScene();
    IDirect3DSurface9* back = nullptr;
    d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    D3DCOLOR c = 0;
    // Reads one pixel of the finished target, at a position taken from the first two state bytes.
    PlatD3d9ReadPixel(back, data[0] % kSize, data[1] % kSize, &c);
    s_sink = s_sink + c;
    if (back)
        back->Release();
    // Runs after the readback, leaving the next input an opaque target with data[2] as its blue
    // and depth at the far value 1.
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000 | data[2], 1.0f, 0);
    PlatD3d9LogClear();
    return 0;
}

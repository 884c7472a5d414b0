// The stand-in's software pipeline shading a 1024 x 768 frame of textured triangles
// through a ps_2_0 pixel shader of eight instructions (texld, modulate by the diffuse
// colour, a luminance, a saturation lerp, a scale and bias, clamps, the write) against
// the same frame through the fixed-function stages (texture times diffuse). Both draw
// the same triangles, about 2,000 of them, covering every pixel once, from a 256 x 256
// texture with a full mip chain sampled linearly. Prints ps_2_0 : fixed-function per
// frame; the interpreter's cost shows as the ratio below 1.
#include "Platform/D3d9/PlatD3d9.h"
#include "Platform/D3d9/PlatD3d9PixelShader.h"
#include "Tests/Fixtures/PsText.h"

#include "Bench/BenchRasterDevice.h"
#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Both benchmarks go through one routine that differs only in how a pixel gets its colour: a pixel
// shader with six constants, or the first texture stage. The vertex list is built on first use and
// shared by both, while the device, vertex buffer and texture are made anew for each run. Set-up
// and clean-up stay outside the timed loop, which clears, draws the whole list in one call and
// presents.
constexpr unsigned kWidth = 1024, kHeight = 768, kCell = 24, kTextureSize = 256, kTextureLevels = 9;

// The member order must match the vertex format given to SetFVF: transformed position, diffuse
// colour, then one pair of texture coordinates, 28 bytes in all. With rhw at 1 the texture
// coordinates interpolate without perspective.
struct Vertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};

// Two triangles per 24-pixel cell, with colours and texture spans that vary.
const std::vector<Vertex>& Frame() {
    // The fixed seed gives both benchmarks identical triangles. The grid has 43 columns and 32
    // rows, so 2,752 triangles; the last column starts at 1008 and runs past the right edge.
    static std::vector<Vertex> v;
    if (!v.empty())
        return v;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> origin(0, 1), span(0.02f, 0.5f);
    for (unsigned y = 0; y < kHeight; y += kCell)
        for (unsigned x = 0; x < kWidth; x += kCell) {
            // Direct3D 9 puts pixel centres at whole coordinates, so the half-pixel shift keeps
            // cell edges between pixels and no centre lies on a shared edge.
            const float x0 = (float)x - 0.5f, y0 = (float)y - 0.5f, x1 = x0 + kCell, y1 = y0 + kCell;
            // A span of 0.02 covers about 5 texels over 24 pixels and one of 0.5 covers 128, so
            // some cells magnify the texture and others reach the smaller mip levels.
            const float u = origin(rng), w = origin(rng), s = span(rng);
            const uint32_t c = 0xFF000000u | (uint32_t)(rng() & 0xFFFFFF);
            const Vertex a = {x0, y0, 0.5f, 1, c, u, w}, b = {x1, y0, 0.5f, 1, c, u + s, w},
                         d = {x0, y1, 0.5f, 1, c, u, w + s}, e = {x1, y1, 0.5f, 1, c, u + s, w + s};
            // The two triangles share the diagonal from b to d, which splits the cell without
            // overlap.
            v.insert(v.end(), {a, b, d, b, e, d});
        }
    return v;
}

IDirect3DTexture9* MakeTexture(IDirect3DDevice9* device) {
    IDirect3DTexture9* texture = nullptr;
    if (device->CreateTexture(kTextureSize, kTextureSize, kTextureLevels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                              &texture, nullptr) != D3D_OK)
        return nullptr;
    for (unsigned level = 0; level < kTextureLevels; ++level) {
        D3DLOCKED_RECT locked;
        if (texture->LockRect(level, &locked, nullptr, 0) != D3D_OK)
            continue;
        // No clamp is needed: the ninth level is 256 >> 8 = 1 texel. From 4 x 4 downwards the
        // checker has a single square, so those levels are one flat colour.
        const uint32_t size = kTextureSize >> level;
        for (uint32_t y = 0; y < size; ++y)
            for (uint32_t x = 0; x < size; ++x)
                ((uint32_t*)((uint8_t*)locked.pBits + y * locked.Pitch))[x] =
                    ((x >> 2) ^ (y >> 2)) & 1 ? 0xFFE0C040u : 0x802060A0u;
        texture->UnlockRect(level);
    }
    return texture;
}

void Run(benchmark::State& state, bool shader) {
    const std::vector<Vertex>& v = Frame();
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = BenchRasterDevice(state, kWidth, kHeight, false, &d3d);
    if (!device)
        return;
    IDirect3DVertexBuffer9* buffer = nullptr;
    device->CreateVertexBuffer((UINT)(v.size() * sizeof(Vertex)), 0, 0, D3DPOOL_MANAGED, &buffer, nullptr);
    // This writes straight to the platform layer's own storage member instead of going through
    // Lock and Unlock.
    memcpy(buffer->m_bits, v.data(), v.size() * sizeof(Vertex));
    IDirect3DTexture9* texture = MakeTexture(device);
    IDirect3DPixelShader9* ps = nullptr;
    if (shader) {
        const std::vector<DWORD> tokens = pstext::Assemble("ps_2_0\ndcl t0.xy\ndcl v0\ndcl_2d s0\n"
                                                           "texld r0, t0, s0\n"
                                                           "mul r1, r0, v0\n"
                                                           "dp3 r2, r1, c0\n"
                                                           "lrp r3, c1, r1, r2\n"
                                                           "mad r3, r3, c2, c3\n"
                                                           "max r3, r3, c4\n"
                                                           "min r3, r3, c5\n"
                                                           "mov oC0, r3\n");
        if (device->CreatePixelShader(tokens.data(), &ps) != D3D_OK) {
            state.SkipWithError("pixel shader refused");
            return;
        }
        // Rows load c0 to c5 in order. Pure red has luminance 0.2125, so the lerp gives 0.8 + 0.2
        // * 0.2125 = 0.8425 in red, and the scale and bias make it about 0.877. White reaches 1.05
        // and is clamped to 1. The fourth components carry alpha through unchanged.
        const float constants[6][4] = {{0.2125f, 0.7154f, 0.0721f, 0}, {0.8f, 0.8f, 0.8f, 1}, {1.1f, 1.1f, 1.1f, 1},
                                       {-0.05f, -0.05f, -0.05f, 0},     {0, 0, 0, 0},        {1, 1, 1, 1}};
        device->SetPixelShaderConstantF(0, &constants[0][0], 6);
        device->SetPixelShader(ps);
    } else {
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    }
    device->SetTexture(0, texture);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | 1 << D3DFVF_TEXCOUNT_SHIFT);
    device->SetStreamSource(0, buffer, 0, sizeof(Vertex));
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Without a depth test every triangle is shaded, and clearing the colour target alone is
    // enough.
    device->SetRenderState(D3DRS_ZENABLE, 0);
    for (auto _ : state) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        device->BeginScene();
        device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, (UINT)(v.size() / 3));
        device->EndScene();
        device->Present(nullptr, nullptr, 0, nullptr); // the recorded draws go with the frame
    }
    PlatD3d9LogClear();
    // The shader and texture are unbound before their references are dropped, and the device goes
    // before the interface that created it.
    device->SetPixelShader(nullptr);
    device->SetTexture(0, nullptr);
    if (ps)
        ps->Release();
    if (texture)
        texture->Release();
    buffer->Release();
    device->Release();
    d3d->Release();
}

void BM_PixelShader(benchmark::State& state) {
    Run(state, true);
}

void BM_FixedFunction(benchmark::State& state) {
    Run(state, false);
}

// Here "ours" is the pixel shader row; the fixed-function row runs on the same kind of device.
BENCHMARK(BM_PixelShader)->Name("textured-frame/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixedFunction)->Name("textured-frame/fixed-function")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    BenchRunWithRatios(&argc, argv);
    return BenchExitCode();
}

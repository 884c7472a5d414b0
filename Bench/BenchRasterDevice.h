// A windowed device on the stand-in's software pipeline for the rasteriser benchmarks:
// one back buffer of the given size, with a 24-bit depth buffer when asked for.
#pragma once

#include "Platform/D3d9/PlatD3d9.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The device, with the interface it came from in *d3dOut; null (and the benchmark
// skipped) when the stand-in gives none, or not the executor asked for ("reference":
// the rasteriser, "opengl": the OpenGL executor).
inline IDirect3DDevice9* BenchRasterDevice(benchmark::State& state, unsigned width, unsigned height, bool depth,
                                           IDirect3D9** d3dOut, const char* executor = "reference") {
    setenv("QV_D3D9_EXECUTOR", executor, 1);
    PlatD3d9UseProfile("full");
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p = {};
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = 1;
    if (depth) {
        p.EnableAutoDepthStencil = 1;
        p.AutoDepthStencilFormat = D3DFMT_D24S8;
    }
    IDirect3DDevice9* device = nullptr;
    if (!d3d || d3d->CreateDevice(0, D3DDEVTYPE_HAL, 0, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device) != D3D_OK) {
        state.SkipWithError("no device");
        if (d3d)
            d3d->Release();
        return nullptr;
    }
    unsetenv("QV_D3D9_EXECUTOR");
    if (strcmp(PlatD3d9ExecutorName(device), executor) != 0) {
        state.SkipWithError("the executor cannot draw here");
        device->Release();
        d3d->Release();
        return nullptr;
    }
    *d3dOut = d3d;
    return device;
}

// A 32-bit FNV-1a hash of the back buffer's pixels, printed to stderr with the
// benchmark's label: two builds that draw the same bytes print the same number.
inline void BenchRasterFrameHash(const char* label, IDirect3DDevice9* device) {
    IDirect3DSurface9* back = nullptr;
    D3DLOCKED_RECT locked;
    if (device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK)
        return;
    D3DSURFACE_DESC desc;
    if (back->GetDesc(&desc) == D3D_OK && back->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
        uint32_t hash = 2166136261u;
        for (UINT y = 0; y < desc.Height; ++y) {
            const uint8_t* row = (const uint8_t*)locked.pBits + (size_t)y * locked.Pitch;
            for (UINT x = 0; x < desc.Width * 4; ++x)
                hash = (hash ^ row[x]) * 16777619u;
        }
        back->UnlockRect();
        fprintf(stderr, "%s frame hash %08x\n", label, hash);
    }
    back->Release();
}

// A small device on the Direct3D 9 stand-in for the back end's benchmarks: records
// run through the dispatcher on one context, as the core sends them.
#pragma once

#include "Engine/Gr/Dx9/Dx9.h"
#include "Engine/Gr/Dx9/Dx9Local.h"
#include "Platform/D3d9/PlatD3d9.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace bench_dx9 {

constexpr uint32_t kContext = 1;

inline IDirect3D9* s_d3d;
inline IDirect3DDevice9* s_device;

// A header-only record of the given type and size, with the callback table where the
// record carries one.
inline uint32_t RunRecord(uint32_t type, uint32_t size, const DdiCallback* table = nullptr) {
    std::vector<uint8_t> bytes(size, 0);
    DdiPutU32(bytes.data(), 0, size);
    DdiPutU32(bytes.data(), 4, type);
    if (table)
        DdiPutPtr(bytes.data(), DdiCreateContext::TABLE_PTR, table);
    return Dx9DdiExecute(kContext, size, bytes.data());
}

// A 64 x 64 windowed device in the full caps profile, with the dispatcher's handlers
// cleared; false (and the benchmark skipped) when the stand-in gives none.
inline bool CreateDevice(benchmark::State& state) {
    PlatD3d9UseProfile("full");
    s_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p = {};
    p.BackBufferWidth = 64;
    p.BackBufferHeight = 64;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = 1;
    if (!s_d3d || s_d3d->CreateDevice(0, D3DDEVTYPE_HAL, 0, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &s_device)) {
        state.SkipWithError("no device");
        return false;
    }
    Dx9ClearHandlers();
    return true;
}

inline void Teardown() {
    RunRecord(DDI_CMD_DESTROY_CONTEXT, DDI_HEADER);
    Dx9ClearHandlers();
    s_device->Release();
    s_d3d->Release();
    s_device = nullptr;
    s_d3d = nullptr;
}

} // namespace bench_dx9

// The back end's state and shader caches under a frame's load, on the Direct3D 9
// stand-in: 10,000 draws over 50 stage-shader materials (one to three stages, one or
// two passes, blends, clamps, culling and anisotropy mixed), each pass applied with
// SelectPass and its vertex shader bound with BindVertexShader (light counts vary by
// draw), once with the draws sorted into runs by material as the core sends them and
// once interleaved. No reference library does this job; the programs print the
// device calls per draw beside the calls the same draws would cost without caching
// (every listed state, the vertex shader and the vertex format sent for every draw).
#include "Base/Rtl/Startup.h"
#include "Engine/Gr/Dx9/Dx9.h"
#include "Engine/Gr/Dx9/Dx9Local.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/Img/Img.h"
#include "Platform/D3d9/PlatD3d9.h"
#include "Bench/BenchDx9.h"
#include "Bench/BenchRatio.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr unsigned kMaterials = 50;
constexpr unsigned kDraws = 10000;
constexpr uint32_t kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | (1 << D3DFVF_TEXCOUNT_SHIFT);

using namespace bench_dx9;

GrStageRecord Stage(int32_t layer, int32_t colorOp, int32_t texFlags) {
    return {GR_ARG1_TEXTURE | (layer ? 0 : GR_ARG2_DIFFUSE),
            colorOp,
            (int32_t)GR_TEXOP_CURRENT,
            texFlags,
            layer,
            0,
            -1,
            -1,
            -1};
}

// Material m: (m % 3) + 1 stages, a second pass for every fifth, its blend and flags
// from m.
int GetPass(uint32_t shaderId, unsigned pass, uint32_t* stageCount, GrStageRecord* records, uint32_t* shaderFlags,
            int* last) {
    const uint32_t m = shaderId;
    const unsigned passes = m % 5 == 0 ? 2 : 1, stages = m % 3 + 1;
    if (pass >= passes || stages + 1 > stageCount[pass])
        return 0;
    static const int32_t kOps[] = {GR_TEXOP_MODULATE, GR_TEXOP_ADD, GR_TEXOP_MODULATE_2X};
    static const int32_t kBlends[] = {0, 7, 3, 13, 1, 8, 4};
    for (unsigned s = 0; s < stages; ++s)
        records[s] = Stage((int32_t)s, s ? kOps[(m + s) % 3] : 0, (int32_t)((m & 1 ? 0x80 : 0) | (m & 2 ? 0x2000 : 0)));
    records[stages] = {0, pass ? 3 : kBlends[m % 7], (int32_t)GR_TEXOP_NONE, 0, -1, GR_TEXARRAY_NONE, -1, -1, -1};
    stageCount[pass] = stages + 1;
    *shaderFlags = m % 4 == 0 ? 0x4 : 0;
    *last = pass + 1 == passes;
    return 1;
}
void Mark(uint32_t, uint32_t, uint32_t) {}
int Metric(uint32_t, unsigned, uint32_t* value) {
    *value = 0;
    return 0;
}

uint32_t CreateContext(DxContext* context, const uint8_t*) {
    context->device = s_device;
    s_device->AddRef();
    context->adapter.textureStages = 8;
    context->adapter.devCaps = DX_CAPS_ANISOTROPY_4 | DX_CAPS_ANISOTROPY_8;
    context->hazeEnabled = 1;
    context->hazeColorWord = 0xFF406080;
    context->maxSkinMatrices = 20;
    ResetStates(context);
    return DDI_OK;
}
uint32_t DestroyContext(DxContext* context, const uint8_t*) {
    ReleaseShaders(context);
    context->device->Release();
    context->device = nullptr;
    return DDI_OK;
}

DxContext* Setup(benchmark::State& state) {
    if (!CreateDevice(state))
        return nullptr;
    Dx9SetCmdHandler(DDI_CMD_CREATE_CONTEXT, CreateContext);
    Dx9SetCmdHandler(DDI_CMD_DESTROY_CONTEXT, DestroyContext);
    static DdiCallback table[DDI_CALLBACKS];
    table[DDI_CB_SHADER_GET_PASS] = (DdiCallback)GetPass;
    table[DDI_CB_ID_MARK] = (DdiCallback)Mark;
    table[DDI_CB_DEVICE_GET_METRIC] = (DdiCallback)Metric;
    RunRecord(DDI_CMD_CREATE_CONTEXT, DdiCreateContext::SIZE, table);
    return Dx9GetContext(kContext);
}

// The values each pass's lists name: what an uncached client sends for every draw.
// Measured by applying each pass on a cache that believes the device holds only
// defaults; the caches are reset afterwards.
unsigned s_listed[kMaterials][2];
void MeasureListed(DxContext* context) {
    for (uint32_t shaderId = 0; shaderId < kMaterials; ++shaderId) {
        int last = 0;
        for (unsigned pass = 0; pass < 2 && !last; ++pass) {
            context->rsChanged[0] = context->rsChanged[1] = 0;
            for (DxUnitStates& unit : context->unitStates)
                unit.samplerChanged = unit.stageChanged = 0;
            context->rsValues[D3DRS_FOGCOLOR] = 0x12345678;
            PlatD3d9LogClear();
            Dx9PassInfo info;
            if (!SelectPass(context, shaderId, pass, &info, &last))
                break;
            s_listed[shaderId][pass] = PlatD3d9LogCount();
        }
    }
    ResetStates(context);
    PlatD3d9LogClear();
}

// Draws every material's passes over its draws: sorted = runs of one material.
void Frame(DxContext* context, bool sorted, uint64_t* calls, uint64_t* uncached) {
    int32_t map[SHADER_CONST_COUNT];
    const unsigned perMaterial = kDraws / kMaterials;
    for (unsigned run = 0; run < (sorted ? kMaterials : kDraws); ++run) {
        const uint32_t shaderId = sorted ? run : (run * 7) % kMaterials;
        const unsigned draws = sorted ? perMaterial : 1;
        Dx9PassInfo info;
        int last = 0;
        for (unsigned pass = 0; !last; ++pass) {
            if (!SelectPass(context, shaderId, pass, &info, &last))
                break;
            for (unsigned d = 0; d < draws; ++d) {
                BindVertexShader(context, shaderId, 0, pass, kFvf, (run + d) % 3, (run + d) % 2, nullptr, 0, map);
                *uncached += s_listed[shaderId][pass] + 2;
            }
        }
    }
    *calls += PlatD3d9LogCount();
    PlatD3d9LogClear();
}

void Run(benchmark::State& state, bool sorted) {
    DxContext* context = Setup(state);
    if (!context)
        return;
    uint64_t calls = 0, uncached = 0;
    MeasureListed(context);
    Frame(context, sorted, &calls, &uncached); // generates the vertex shaders
    calls = uncached = 0;
    unsigned frames = 0;
    for (auto _ : state) {
        Frame(context, sorted, &calls, &uncached);
        ++frames;
    }
    state.counters["device calls/draw"] = (double)calls / ((double)frames * kDraws);
    state.counters["uncached calls/draw"] = (double)uncached / ((double)frames * kDraws);
    state.SetItemsProcessed((int64_t)state.iterations() * kDraws);
    Teardown();
}

void BM_DrawsSortedByMaterial(benchmark::State& state) {
    Run(state, true);
}
BENCHMARK(BM_DrawsSortedByMaterial)->Unit(benchmark::kMillisecond);

void BM_DrawsInterleaved(benchmark::State& state) {
    Run(state, false);
}
BENCHMARK(BM_DrawsInterleaved)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupImg, g_startupImgCount);
    StartupRun(g_startupGr, g_startupGrCount);
    benchmark::Initialize(&argc, argv);
    BenchConsoleReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    StartupShutdown();
    return BenchExitCode();
}

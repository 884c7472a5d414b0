// The back end's buffer sub-allocator under load, on the Direct3D 9 stand-in:
// 5,000 static geosets uploaded once into an empty allocator (100 vertices with a
// normal and a texture set, 150 triangles each), and 700 frames of 2,000 per-frame
// allocations (vertex and index data of mixed sizes, each locked, written and
// unlocked) with the frame end after each. No reference library does this job; the
// programs print the stand-in calls per frame and the buffers made, which show the
// packing (few buffers, one discard per dynamic buffer and frame).
#include "Base/Rtl/Startup.h"
#include "Engine/Gr/Dx9/Dx9.h"
#include "Engine/Gr/Dx9/Dx9Local.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Platform/D3d9/PlatD3d9.h"
#include "Bench/BenchDx9.h"
#include "Bench/BenchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned kGeosets = 5000;
constexpr unsigned kVertices = 100;
constexpr unsigned kTriangles = 150;
constexpr unsigned kFrames = 700;
constexpr unsigned kAllocationsPerFrame = 2000;
constexpr uint32_t kFvf = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1);

using namespace bench_dx9;
std::vector<uint8_t> s_vertices;
std::vector<uint16_t> s_indices;

// The id is ignored: every geoset gets the same array by pointer, so the array must not be resized
// during an upload.
void GeosetIndices(uint32_t, uint32_t* count, const uint16_t** indices, uint32_t* inUse) {
    *count = (uint32_t)s_indices.size();
    *indices = s_indices.data();
    *inUse = kVertices;
}
void GeosetVertices(uint32_t, uint32_t* count, const void** vertices, uint32_t* fvf) {
    *count = kVertices;
    *vertices = s_vertices.data();
    *fvf = kFvf;
}
void Mark(uint32_t, uint32_t, uint32_t) {}
void AddCounter(unsigned, uint32_t) {}

// The context gets the stand-in's device directly: no game window is needed here.
uint32_t CreateContext(DxContext* context, const uint8_t*) {
    context->device = s_device;
    s_device->AddRef();
    context->frameNumber = 1;
    return DDI_OK;
}
// The buffers go first, while the context still holds its device. The Release then balances the
// AddRef made in CreateContext.
uint32_t DestroyContext(DxContext* context, const uint8_t*) {
    DxBufferDestroyAll(context);
    context->device->Release();
    context->device = nullptr;
    return DDI_OK;
}

// Returns null if the device cannot be made, and the callers then stop before doing any work. The
// handlers are set before the record runs, because running it is what leads to CreateContext.
DxContext* Setup(benchmark::State& state) {
    if (!CreateDevice(state))
        return nullptr;
    Dx9SetCmdHandler(DDI_CMD_CREATE_CONTEXT, CreateContext);
    Dx9SetCmdHandler(DDI_CMD_DESTROY_CONTEXT, DestroyContext);
    static DdiCallback table[DDI_CALLBACKS];
    table[DDI_CB_GEOSET_INDICES] = (DdiCallback)GeosetIndices;
    table[DDI_CB_GEOSET_VERTICES] = (DdiCallback)GeosetVertices;
    table[DDI_CB_FVF_CONVERT] = (DdiCallback)ConvertFvfSimple;
    table[DDI_CB_ID_MARK] = (DdiCallback)Mark;
    table[DDI_CB_PERF_ADD_COUNTER] = (DdiCallback)AddCounter;
    RunRecord(DDI_CMD_CREATE_CONTEXT, DdiCreateContext::SIZE, table);
    s_vertices.assign((size_t)kVertices * GrFvfGetVertexSize(kFvf), 0);
    for (size_t i = 0; i < s_vertices.size(); ++i)
        s_vertices[i] = (uint8_t)(i * 7);
    s_indices.resize(3 * kTriangles);
    // Since 37 and 100 share no factor, any 100 indices in a row name each vertex once (0, 37, 74,
    // 11 and so on), so the whole vertex range reported as in use really is.
    for (size_t i = 0; i < s_indices.size(); ++i)
        s_indices[i] = (uint16_t)((i * 37) % kVertices);
    PlatD3d9LogClear();
    return Dx9GetContext(kContext);
}

unsigned CountCalls(const char* method) {
    const size_t length = strlen(method);
    unsigned count = 0;
    // The check for the parenthesis keeps a name from matching a longer one that starts with it.
    // It runs only after the prefix has matched, so the index stays within the line.
    for (UINT i = 0; i < PlatD3d9LogCount(); ++i)
        count += strncmp(PlatD3d9LogLine(i), method, length) == 0 && PlatD3d9LogLine(i)[length] == '(';
    return count;
}

void BM_UploadGeosetsOnce(benchmark::State& state) {
    DxContext* context = Setup(state);
    if (!context)
        return;
    double calls = 0, buffers = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Empties the allocator outside the timing, so each pass has to make its buffers anew.
        DxBufferDestroyAll(context);
        PlatD3d9LogClear();
        state.ResumeTiming();
        DxGeometry out;
        for (uint32_t id = 0; id < kGeosets; ++id)
            DxBufferUploadGeoset(context, 0, DxDrawItem{0, 0, id, 0, 0}, &out);
        state.PauseTiming();
        // Overwritten rather than summed, so the counters show the last pass alone.
        calls = PlatD3d9LogCount();
        buffers = CountCalls("CreateVertexBuffer") + CountCalls("CreateIndexBuffer");
        state.ResumeTiming();
    }
    state.counters["stand-in calls"] = calls;
    state.counters["buffers made"] = buffers;
    state.SetItemsProcessed((int64_t)state.iterations() * kGeosets);
    Teardown();
}
BENCHMARK(BM_UploadGeosetsOnce)->Unit(benchmark::kMillisecond);

void BM_DynamicFrames(benchmark::State& state) {
    DxContext* context = Setup(state);
    if (!context)
        return;
    double callsPerFrame = 0, discardsPerFrame = 0;
    for (auto _ : state) {
        uint64_t calls = 0, discards = 0;
        for (unsigned frame = 0; frame < kFrames; ++frame) {
            DxBufferAllocator* allocator = DxBufferGetAllocator(context);
            for (unsigned i = 0; i < kAllocationsPerFrame; ++i) {
                // Every third allocation holds indices, the others vertices with a stride of 12,
                // 20, 28 or 36 bytes. For i = 5 that is a vertex block with stride 20 and count 16
                // + 145 = 161, or 3,220 bytes.
                const int vertex = i % 3 != 0;
                const uint32_t stride = vertex ? 12 + 8 * (i % 4) : 2;
                const uint32_t count = 16 + (i * 29) % 400;
                DxBufferAlloc* alloc = DxBufferAllocate(allocator, context, vertex, stride, count, 1);
                if (!alloc)
                    continue;
                if (void* data = DxBufferLock(allocator, context, alloc)) {
                    memset(data, (int)i, alloc->used);
                    DxBufferUnlock(alloc);
                }
            }
            DxBufferFrameEnd(context);
            state.PauseTiming();
            calls += PlatD3d9LogCount();
            // A discard is recognised by its text in the log, and the closing parenthesis stops
            // longer values such as 0xa0 from matching. If the log's format changed, this count
            // would drop to zero without an error.
            for (UINT line = 0; line < PlatD3d9LogCount(); ++line)
                discards += strstr(PlatD3d9LogLine(line), "flags=0xa)") != nullptr;
            PlatD3d9LogClear();
            state.ResumeTiming();
        }
        callsPerFrame = (double)calls / kFrames;
        discardsPerFrame = (double)discards / kFrames;
    }
    state.counters["stand-in calls/frame"] = callsPerFrame;
    state.counters["discards/frame"] = discardsPerFrame;
    state.SetItemsProcessed((int64_t)state.iterations() * kFrames * kAllocationsPerFrame);
    Teardown();
}
// One pass already makes 1,400,000 allocation requests, so the count is fixed instead of being
// left to the library.
BENCHMARK(BM_DynamicFrames)->Unit(benchmark::kMillisecond)->Iterations(1);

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

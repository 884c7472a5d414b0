// Clouds and lightning at a frame's work: 50 clouds of about 500 particles each, with
// two obstacles, colour and scale ramps and a flipbook, updated by 1/60 s and filled
// into the back end's buffers; and 32 bolts of 16 segments re-jagged and filled every
// frame. No packaged library does this work, so the program prints the cost per
// particle and per bolt (the per-particle and per-bolt counters) instead of a ratio.
#include "Bench/BenchRatio.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Gr/GrEffectLocal.h"
#include "Engine/Gr/Img/Img.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kClouds = 50;
constexpr float kFrame = 1.0f / 60;

struct Buffers {
    std::vector<GrEffectVertex> vertices;
    std::vector<uint16_t> indices;
};

void Fill(CGrDynBase* dyn, Buffers* out, const GrMatrix& view) {
    out->vertices.resize(dyn->GetVertexCount());
    out->indices.resize(dyn->GetIndexCount());
    GrMatrix matrix;
    GrMatrixIdentity(&matrix);
    uint32_t transformed;
    dyn->OutputVertices((unsigned)out->vertices.size(), out->vertices.data(), GR_CLOUD_VERTEX_FVF,
                        (unsigned)out->indices.size(), out->indices.data(), &matrix, &view, &transformed, 0x20000);
}

GrMatrix View() {
    GrMatrix view;
    GrMatrixIdentity(&view);
    view.m[2][3] = 20;
    return view;
}

// A cloud that keeps about 500 particles alive: one birth every 2 ms over a 1 s life.
HGrCloud SteadyCloud() {
    const float gravity[3] = {0, 0, -9.8f}, base[3] = {0, 0, 6};
    HGrCloud cloud = GrCloudCreate(0, 0.5f, nullptr, gravity, 0.2f, {0.8f, 1.2f}, 0, nullptr, 0);
    GrCloudAddEmitter(cloud, GR_CLOUD_SHAPE_RING, 0.002f, {0.5f, 1}, base, {0, 0}, {1, 2}, {0, 1}, {1, 2});
    const float times[3] = {0, 0.5f, 1.2f};
    const uint32_t colors[3] = {0xFFFFFFFF, 0xFF8040C0, 0x00000000};
    const float scales[3] = {0.5f, 1, 2};
    GrCloudSetColorRamp(cloud, 3, times, colors);
    GrCloudSetScaleRamp(cloud, 3, times, scales);
    GrCloudSetFlipbook(cloud, 4, 4, 0, 16, 20);
    const float planes[8] = {0, 0, 1, 0.5f, 0.7071f, 0, 0.7071f, 3};
    const uint32_t types[2] = {GR_CLOUD_OBSTACLE_REFLECT, GR_CLOUD_OBSTACLE_KILL};
    const float frictions[2] = {0.3f, 0};
    GrCloudSetObstacles(cloud, 2, planes, types, frictions);
    const uint32_t on = 1;
    for (int i = 0; i < 120; ++i)
        GrCloudUpdate(cloud, kFrame, nullptr, 1, &on);
    return cloud;
}

void BM_Clouds(benchmark::State& state) {
    RandomCrtSetSeed(1);
    std::vector<HGrCloud> clouds;
    for (int i = 0; i < kClouds; ++i)
        clouds.push_back(SteadyCloud());
    const GrMatrix view = View();
    Buffers buffers;
    const uint32_t on = 1;
    size_t particles = 0;
    for (auto _ : state) {
        for (HGrCloud cloud : clouds) {
            GrCloudUpdate(cloud, kFrame, nullptr, 1, &on);
            CIGrCloud* ptr = IGrCloudDeref(cloud);
            particles += ptr->m_particleArray.Count();
            Fill(ptr, &buffers, view);
            benchmark::DoNotOptimize(buffers.vertices.data());
        }
    }
    state.counters["per-particle"] =
        benchmark::Counter((double)particles, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["particles"] = (double)particles / (double)state.iterations();
    for (HGrCloud cloud : clouds)
        HandleClose(cloud);
}

// 32 bolts that never die, re-jagged on every frame.
void BM_Lightning(benchmark::State& state) {
    RandomCrtSetSeed(1);
    HGrLightning lightning = GrLightningCreate(0, {1e9f, 1e9f}, 60, 16, 2, 4, 0.2f, 0.5f, 1);
    const float from[3] = {-10, 0, 0}, to[3] = {10, 0, 5};
    GrLightningAddTarget(lightning, 1, {0.5f, 1}, to);
    for (int i = 0; i < 32; ++i)
        GrLightningAddSource(lightning, 0, 1, {0, 2}, from, 1);
    for (GrLightningSource& source : IGrLightningDeref(lightning)->m_sources)
        source.timer = 1;
    GrLightningUpdate(lightning, 0.001f, 0xFFFFFFFF, 1);
    CIGrLightning* ptr = IGrLightningDeref(lightning);
    const GrMatrix view = View();
    Buffers buffers;
    for (auto _ : state) {
        GrLightningUpdate(lightning, kFrame, 0, 1);
        Fill(ptr, &buffers, view);
        benchmark::DoNotOptimize(buffers.vertices.data());
    }
    state.counters["per-bolt"] = benchmark::Counter((double)ptr->m_bolts.Count() * (double)state.iterations(),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bolts"] = (double)ptr->m_bolts.Count();
    HandleClose(lightning);
}

BENCHMARK(BM_Clouds)->Name("clouds-50x500/update+fill")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lightning)->Name("bolts-32xN16/update+fill")->Unit(benchmark::kMicrosecond);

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

// Props gather benchmark: 5,000 props over a 64 x 64-chunk map (128 x 128 partition
// cells), gathered every frame from a camera orbiting the map's centre by the visibility
// grid's level-3 masks (a pattern that hides a third of the cells): PropsUpdateVisible
// through the partition, and the render entry (PropsRender's main pass, which makes each
// prop's model the first time it is seen and steps it) after it; beside them the
// reference, a brute-force gather that tests every prop against the same masks. The
// ratio says how many times faster the partition's gather is. Nothing is asserted.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Startup.h"
#include "Bench/BenchArchive.h"
#include "Bench/BenchRatio.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Props/PropsLocal.h"
#include "Engine/Startup/EngineStartup.h"
#include "Engine/Startup/WorldStartup.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

constexpr unsigned kProps = 5000;
constexpr float kHalf = 98304.0f; // 64 chunks of 3,072 units
constexpr float kFar = 30000.0f;
constexpr unsigned kLevel = 3;

Props* s_props;
std::vector<IProps::Prop*> s_refVisible, s_refReflected;

// The camera of orbit step i: 36 steps around the centre at 40,000 units.
void Camera(unsigned step, float camera[3], float focus[3]) {
    const float angle = (float)(step % 36) * 6.2831853f / 36.0f;
    camera[0] = 40000.0f * std::cos(angle);
    camera[1] = 40000.0f * std::sin(angle);
    camera[2] = -1500.0f;
    focus[0] = camera[0] * 0.9f;
    focus[1] = camera[1] * 0.9f;
    focus[2] = 0.0f;
}

void SetUpProps() {
    const float rect[4] = {-kHalf, -kHalf, kHalf, kHalf};
    s_props = PropsCreate(rect);
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (float)(seed >> 8) / 16777216.0f;
    };
    for (unsigned i = 0; i < kProps; ++i) {
        PropRecord record{};
        record.position[0] = (next() * 2 - 1) * (kHalf - 100);
        record.position[1] = (next() * 2 - 1) * (kHalf - 100);
        record.up[2] = -1;
        record.forward[1] = 1;
        record.scale = 1;
        record.radius = 100 + next() * 400;
        record.flags = (uint8_t)(i % 500 == 0 ? PROP_FLAG_GLOBAL : 0u);
        PropsAddProp(s_props, PropsCreateProp(s_props, i, i % 2 ? u"bench-a.mdl" : u"bench-b.mdl", record));
    }
    // Every third cell of the main view hidden, every other one of the reflection.
    for (uint32_t row = 0; row < 50; ++row)
        for (uint32_t column = 0; column < 50; ++column) {
            MapSeamSetVisBit(0, kLevel, column, row, (column + row) % 3 != 0);
            MapSeamSetVisBit(1, kLevel, column, row, (column + row) % 2 == 0);
        }
}

// The reference: every prop's cell tested against the same window and masks.
void BruteForceGather(const float camera[3], float farDistance) {
    s_refVisible.clear();
    s_refReflected.clear();
    const Partition& p = s_props->partition;
    const float reach = std::fmin(s_props->maxDistance, farDistance);
    const int radius = (int)std::ceil(reach / 1536.0f);
    const float px = std::fmax(p.m_worldRect[0], std::fmin(camera[0], p.m_worldRect[2] - 1));
    const float py = std::fmax(p.m_worldRect[1], std::fmin(camera[1], p.m_worldRect[3] - 1));
    const int sampleX = (int)std::floor((px - p.m_worldRect[0]) / 96), sampleY = (int)std::floor((p.m_worldRect[3] - py) / 96);
    const int cellX = sampleX >> 4, cellY = sampleY >> 4, chunkX = sampleX / 32, chunkY = sampleY / 32;
    const uint32_t* normal = MapVisGetLevel(0, kLevel, nullptr);
    const uint32_t* reflected = MapVisGetLevel(1, kLevel, nullptr);
    auto bit = [](const uint32_t* mask, int x, int y) {
        return x >= 0 && y >= 0 && x < 50 && y < 50 && ((mask[y * 2 + x / 32] >> (x % 32)) & 1);
    };
    for (IProps::Prop* prop : s_props->propArray) {
        if (prop->flags & PROP_FLAG_GLOBAL)
            continue;
        const uint8_t* r = prop->partition.rect;
        bool seen = false, mirrored = false;
        for (int y = r[1]; y < r[3]; ++y)
            for (int x = r[0]; x < r[2]; ++x) {
                if (x < cellX - radius || x >= cellX + radius || y < cellY - radius || y >= cellY + radius)
                    continue;
                const int mx = (x & 1) + (((x >> 1) - chunkX + 12) << 1), my = (y & 1) + (((y >> 1) - chunkY + 12) << 1);
                seen = seen || bit(normal, mx < 0 ? 0 : mx, my < 0 ? 0 : my);
                mirrored = mirrored || bit(reflected, mx < 0 ? 0 : mx, my < 0 ? 0 : my);
            }
        if (seen)
            s_refVisible.push_back(prop);
        if (mirrored)
            s_refReflected.push_back(prop);
    }
    for (IProps::Prop* prop : s_props->globals) {
        s_refVisible.push_back(prop);
        s_refReflected.push_back(prop);
    }
}

void Gather(benchmark::State& state) {
    unsigned step = 0;
    for (auto _ : state) {
        float camera[3], focus[3];
        Camera(step++, camera, focus);
        PropsUpdateVisible(s_props, camera, focus, kFar);
        benchmark::DoNotOptimize(s_props->visibleList.Count());
    }
    state.SetItemsProcessed((int64_t)state.iterations());
}
BENCHMARK(Gather)->Name("Gather/partition");

void GatherBruteForce(benchmark::State& state) {
    unsigned step = 0;
    for (auto _ : state) {
        float camera[3], focus[3];
        Camera(step++, camera, focus);
        BruteForceGather(camera, kFar);
        benchmark::DoNotOptimize(s_refVisible.size());
    }
    state.SetItemsProcessed((int64_t)state.iterations());
}
BENCHMARK(GatherBruteForce)->Name("Gather/bruteforce");

void GatherAndRender(benchmark::State& state) {
    unsigned step = 0;
    TArray<HGrModel> models(1024);
    for (auto _ : state) {
        float camera[3], focus[3];
        Camera(step, camera, focus);
        PropsUpdateVisible(s_props, camera, focus, kFar);
        ArraySetCount(&models, 0);
        PropsRender(s_props, 0, 1.0f / 60, step++, &models, nullptr);
        benchmark::DoNotOptimize(models.Count());
    }
    state.SetItemsProcessed((int64_t)state.iterations());
}
BENCHMARK(GatherAndRender)->Name("GatherAndRender/partition");

} // namespace

int main(int argc, char** argv) {
    // The render entry makes the props' models: their files are looked up in an empty
    // default archive of the benchmark's own and found missing, as a map's would be before
    // they arrive.
    const std::string folder = BenchMakeScratchDir("PropsGather");
    if (folder.empty())
        return 1;
    setenv("QV_ROOT", folder.c_str(), 1);
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupImg, g_startupImgCount);
    StartupRun(g_startupGr, g_startupGrCount);
    StartupRun(g_startupEngine, g_startupEngineCount);
    StartupRun(g_startupWorld, g_startupWorldCount);
    ExeIoInitialize();
    HArchive archive = BenchOpenDefaultArchive(folder);
    if (!archive)
        return 1;
    SetUpProps();
    // The two gathers agree on what they list before they are timed.
    float camera[3], focus[3];
    Camera(5, camera, focus);
    PropsUpdateVisible(s_props, camera, focus, kFar);
    BruteForceGather(camera, kFar);
    printf("props listed: partition %u visible, %u reflected; brute force %zu, %zu\n",
           s_props->visibleList.Count(), s_props->reflectList.Count(), s_refVisible.size(), s_refReflected.size());
    benchmark::Initialize(&argc, argv);
    BenchPairRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("props gather, 5,000 props", "Gather/partition", "Gather/bruteforce");
    reporter.PrintRatio("props gather and render entry", "GatherAndRender/partition", "Gather/bruteforce");
    PropsDestroy(s_props);
    benchmark::Shutdown();
    HandleClose(archive);
    StartupShutdown();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return BenchExitCode();
}

// Terrain texturing benchmark: the texture task of one chunk of a 4 x 4 chunk terrain at
// texture levels 0 to 3, phase by phase with an ample budget, and the choice of a
// chunk's material by display mode (no device: the built-in records). It prints the
// nanoseconds per cost unit of each phase and level beside the mean over all of them,
// and the nanoseconds of one material choice. No reference library textures terrain
// this way: the figures are printed, nothing is asserted. The tile-blending phases are
// stood in for today; their figures mean something once the real work is behind them.
#include "Base/Rtl/Startup.h"
#include "Bench/BenchRatio.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using TexClock = std::chrono::steady_clock;
constexpr unsigned kTexPhases = 6;

struct TexPhaseTotals {
    double nanos[TRN_TEX_LEVELS][kTexPhases] = {};
    double units[TRN_TEX_LEVELS][kTexPhases] = {};
};
TexPhaseTotals s_texTotals;

TrnTerrain* TexTerrain() {
    const float rect[4] = {0, 0, 4 * 3072.0f, 4 * 3072.0f};
    TrnTerrain* terrain = TrnCreate(rect, 0);
    const float camera[3] = {6144, 6144, -2000}, look[3] = {6144, 9144, 0};
    TrnUpdateFrame(terrain, camera, look, 0);
    for (unsigned i = 0; i < 10000 && terrain->tasks.total; ++i)
        TrnRunTasks(terrain, 0);
    return terrain;
}

TrnTerrain* s_texTerrain;

TrnChunk* TexChunk() {
    const uint32_t coord[2] = {1, 1};
    return TrnChunkGet(&s_texTerrain->chunkMgr, coord);
}

void TexTaskPhases(benchmark::State& state) {
    const unsigned level = (unsigned)state.range(0);
    TrnChunk* chunk = TexChunk();
    const uint32_t savedFlags = chunk->flags;
    chunk->flags &= ~CHUNK_FLAG_CELLS;
    chunk->textureLevel[1] = (int32_t)level;
    for (auto _ : state) {
        TrnTextureTask task;
        task.coord[0] = chunk->coord[0];
        task.coord[1] = chunk->coord[1];
        task.phase = 1;
        task.step = 0;
        while (task.phase <= 5) {
            const unsigned phase = task.phase;
            int64_t budget = 1000000;
            const TexClock::time_point start = TexClock::now();
            TrnTexRunPhase(s_texTerrain, &task, chunk, &budget);
            s_texTotals.nanos[level][phase] +=
                std::chrono::duration<double, std::nano>(TexClock::now() - start).count();
            s_texTotals.units[level][phase] += (double)(1000000 - budget);
        }
    }
    chunk->flags = savedFlags;
}
BENCHMARK(TexTaskPhases)->ArgName("level")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void TexMaterialChoice(benchmark::State& state) {
    TrnChunk* chunk = TexChunk();
    TrnTex* tex = &s_texTerrain->tex;
    tex->m_displayMode = (uint32_t)state.range(0);
    HGrTexture colour = GrBuildSolidTexture(0xFF808080), light = GrBuildSolidTexture(0);
    for (auto _ : state) {
        HGrMaterial material = TrnTexChunkMaterial(s_texTerrain, chunk, colour, light);
        benchmark::DoNotOptimize(material);
        HandleCloseSafe(material);
    }
    HandleClose(colour);
    HandleClose(light);
    tex->m_displayMode = 0;
}
BENCHMARK(TexMaterialChoice)->ArgName("mode")->Arg(0)->Arg(3)->Arg(4)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    // The image converters and the texture table the chunks' textures and materials need.
    StartupRun(g_startupImg, g_startupImgCount);
    StartupRun(g_startupGr, g_startupGrCount);
    TrnTableInit();
    s_texTerrain = TexTerrain();
    benchmark::Initialize(&argc, argv);
    BenchPairRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    double sum = 0;
    unsigned counted = 0;
    for (unsigned level = 0; level < TRN_TEX_LEVELS; ++level)
        for (unsigned phase = 1; phase < kTexPhases; ++phase)
            if (s_texTotals.units[level][phase] > 0) {
                sum += s_texTotals.nanos[level][phase] / s_texTotals.units[level][phase];
                ++counted;
            }
    const double mean = counted ? sum / counted : 0;
    printf("\nnanoseconds per cost unit of each texture phase (ratio to the mean of all):\n");
    for (unsigned level = 0; level < TRN_TEX_LEVELS; ++level)
        for (unsigned phase = 1; phase < kTexPhases; ++phase) {
            if (s_texTotals.units[level][phase] <= 0)
                continue;
            const double perUnit = s_texTotals.nanos[level][phase] / s_texTotals.units[level][phase];
            printf("  level %u phase %u %10.3f ns/unit  %6.2f\n", level, phase, perUnit, mean > 0 ? perUnit / mean : 0);
            BenchSummaryLine("ns per cost unit, level " + std::to_string(level) + " phase " + std::to_string(phase),
                             "mean of the phases", mean > 0 ? perUnit / mean : 0);
        }
    for (const char* mode : {"0", "3", "4"}) {
        const std::string name = std::string("TexMaterialChoice/mode:") + mode;
        printf("  material choice, display mode %s: %10.1f ns\n", mode, reporter.Times().Measured(name) * 1e9);
    }
    TrnDestroy(s_texTerrain);
    benchmark::Shutdown();
    StartupShutdown();
    return BenchExitCode();
}

// Terrain level-of-detail benchmark: the box errors of every chunk of a 4,096 x 4,096
// fractal height field (16,384 chunks), and the predecimate of a 25 x 25 window along a
// 600-frame fly-through at LOD factors 1 and 10, in microseconds per chunk, with the chain
// pool's peak along the high-detail flight. No reference library makes this decision:
// the figures are printed, nothing is asserted.
#include "Base/Rtl/Startup.h"
#include "Bench/BenchRatio.h"
#include "Bench/TerrainFbm.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

namespace {

// Side in cells. LodErrors divides it by CHUNK_SIZE for the chunks along one edge: 16,384 chunks
// are 128 x 128, so a chunk is 32 cells wide.
constexpr uint32_t kLodSide = 4096;
// Largest number of chain nodes in use after a frame, kept across the runs at both LOD factors; it
// stays 0 when LodFlight is filtered out.
unsigned s_lodPoolPeak;

TrnTerrain* LodTerrain(uint32_t side) {
    return TrnFbmTerrain(side);
}

void LodErrors(benchmark::State& state) {
    // Built once, on the first call and before the timed loop, so making the height field is not
    // part of the figure.
    static TrnTerrain* s_terrain = LodTerrain(kLodSide);
    const uint32_t chunks = kLodSide / CHUNK_SIZE;
    for (auto _ : state)
        for (uint32_t y = 0; y < chunks; ++y)
            for (uint32_t x = 0; x < chunks; ++x) {
                const uint32_t coord[2] = {x, y};
                TrnChunkAcquire(&s_terrain->chunkMgr, coord);
                TrnChunkComputeErrors(s_terrain, coord);
                TrnChunkRelease(&s_terrain->chunkMgr, coord);
            }
    // The rate is chunks times 1e-6 over the time, and kInvert turns it into microseconds for one
    // chunk: 16,384 chunks in 0.5 s give 0.0328, inverted 30.5.
    state.counters["us_per_chunk"] = benchmark::Counter((double)chunks * chunks * state.iterations() * 1e-6,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void LodFlight(benchmark::State& state) {
    const float factor = (float)state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        TrnTerrain* terrain = LodTerrain(1024);
        TrnSetWindowScale(2);
        TrnSetLodFactor(terrain, factor);
        TrnSetBudget(terrain, 2);
        state.ResumeTiming();
        for (unsigned f = 0; f < 600; ++f) {
            // The flight runs from (20,000, 50,000) to (79,900, 73,960), so it stays over the
            // 98,304-unit map. z grows downwards: -3000 is above the zero level.
            const float camera[3] = {20000.0f + 100.0f * (float)f, 50000.0f + 40.0f * (float)f, -3000};
            const float look[3] = {camera[0] + 3000, camera[1], 0};
            TrnUpdateFrame(terrain, camera, look, 1);
            const TrnChainPool& pool = terrain->chunkMgr.chains;
            // Index 0 ends the free list and is no usable node, hence the 1 taken off below: 1,001
            // entries with 200 free leave 800 in use.
            unsigned free = 0;
            for (uint16_t at = pool.freeHead; at; at = pool.m_chunkBuffer[at].next)
                ++free;
            const unsigned inUse = pool.m_chunkBuffer.Count() - 1 - free;
            s_lodPoolPeak = inUse > s_lodPoolPeak ? inUse : s_lodPoolPeak;
        }
        state.PauseTiming();
        TrnDestroy(terrain);
        // The window scale is set without naming a terrain, so it would carry over into the run
        // with the next factor unless put back.
        TrnSetWindowScale(1);
        TrnSetLodFactor(nullptr, 1.0f);
        state.ResumeTiming();
    }
    state.counters["us_per_frame"] = benchmark::Counter(600.0 * state.iterations() * 1e-6,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(LodErrors)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(LodFlight)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    TrnTableInit();
    benchmark::Initialize(&argc, argv);
    BenchConsoleReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\nchain pool peak along the fly-throughs: %u nodes (limit 65,534)\n", s_lodPoolPeak);
    benchmark::Shutdown();
    return BenchExitCode();
}

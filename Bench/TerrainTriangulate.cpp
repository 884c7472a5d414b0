// Terrain triangulation benchmark: over a 2,048 x 2,048 fractal height field (64 x 64
// chunks), a 600-frame fly-through at LOD factors 1 and 0.25, each on a terrain of its
// own; every 20th frame each window chunk is triangulated again, its forced splits
// transferred and its index buffer built, in microseconds per chunk and triangles per millisecond. Beside it
// meshoptimizer's meshopt_simplify reduces the same chunks' full 2,048-triangle meshes to the triangle counts ours
// reached, with the largest vertical error of both meshes. Ratios are printed, nothing is asserted.
#include "Base/Rtl/Startup.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Bench/BenchRatio.h"
#include "Bench/TerrainFbm.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

#include <benchmark/benchmark.h>

#ifdef QV_BENCH_MESHOPT
#include <meshoptimizer.h>
#endif

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr uint32_t kTriSide = 2048;

TrnTerrain* TriTerrain() {
    return TrnFbmTerrain(kTriSide);
}

// A chunk's samples: height of grid point (i, j) of chunk coord.
float TriHeight(TrnTerrain* terrain, const uint32_t coord[2], unsigned i, unsigned j) {
    const uint32_t rect[4] = {32 * coord[0] + i, 32 * coord[1] + j, 32 * coord[0] + i + 1, 32 * coord[1] + j + 1};
    BlockGridCursor<float> cursor;
    TrnMapHeightCursor(&cursor, terrain, rect);
    return *cursor.cell;
}

// The largest |height - surface| over the chunk's 33 x 33 samples for a mesh over the
// grid points (vertex id -> point), by locating each sample in a triangle.
float TriVerticalError(const std::vector<float>& heights, const uint16_t* indices, size_t count) {
    float worst = 0;
    for (unsigned j = 0; j <= 32; ++j)
        for (unsigned i = 0; i <= 32; ++i) {
            const float px = (float)i, py = (float)j;
            for (size_t t = 0; t + 2 < count; t += 3) {
                const uint8_t* a = g_trnIdPoint[indices[t]];
                const uint8_t* b = g_trnIdPoint[indices[t + 1]];
                const uint8_t* c = g_trnIdPoint[indices[t + 2]];
                const float d = (float)((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]));
                if (d == 0)
                    continue;
                const float u = ((px - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (py - a[1])) / d;
                const float v = ((b[0] - a[0]) * (py - a[1]) - (px - a[0]) * (b[1] - a[1])) / d;
                if (u < -1e-5f || v < -1e-5f || u + v > 1 + 1e-5f)
                    continue;
                const float ha = heights[indices[t]], hb = heights[indices[t + 1]], hc = heights[indices[t + 2]];
                const float surface = ha + u * (hb - ha) + v * (hc - ha);
                worst = std::max(worst, std::fabs(surface - heights[g_trnGridId[j][i]]));
                break;
            }
        }
    return worst;
}

struct TriSample {
    uint32_t coord[2];
    unsigned triangles;
    float error;
};
TrnTerrain* s_triTerrain;

// A fly-through's measured work: seconds spent triangulating, chunks and triangles, and the
// sampled chunks of its last frame with their triangle counts and errors.
struct FlyThrough {
    double seconds = 0;
    uint64_t chunks = 0, triangles = 0;
    std::vector<TriSample> samples;
};

// The 600-frame fly-through at a LOD factor on a terrain of its own, so that what one row
// measures does not depend on which rows ran before it.
FlyThrough Fly(float lodFactor) {
    FlyThrough fly;
    static uint16_t s_indices[TRN_QUAD_INDICES];
    TrnTerrain* terrain = TriTerrain();
    TrnSetLodFactor(terrain, lodFactor);
    TrnSetBudget(terrain, 2);
    for (unsigned f = 0; f < 600; ++f) {
        const float camera[3] = {20000.0f + 200.0f * (float)f, 30000.0f + 150.0f * (float)f, -3000};
        const float look[3] = {camera[0] + 3000, camera[1], 0};
        TrnUpdateFrame(terrain, camera, look, 1);
        if (f % 20 != 19)
            continue;
        TrnFlushTasks(terrain);
        TArray<TrnChunkCoord> triangulation;
        TArray<TrnTransfer> transfers;
        std::vector<TrnChunk*> window;
        const uint32_t* w = terrain->update.window;
        for (uint32_t y = w[1]; y < w[3]; ++y)
            for (uint32_t x = w[0]; x < w[2]; ++x) {
                const uint32_t coord[2] = {x, y};
                TrnChunk* chunk = TrnChunkGet(&terrain->chunkMgr, coord);
                if (chunk && ChunkIsBuilt(chunk) && !chunk->FlagTest(CHUNK_FLAG_CELLS))
                    window.push_back(chunk);
            }
        const auto start = std::chrono::steady_clock::now();
        for (TrnChunk* chunk : window) {
            chunk->flags |= CHUNK_FLAG_AWAITING_TRIANGULATION;
            ArrayAdd(&triangulation, TrnChunkCoord{chunk->coord[0], chunk->coord[1]});
        }
        for (unsigned i = 0; i < triangulation.Count(); ++i) {
            const uint32_t coord[2] = {triangulation[i].x, triangulation[i].y};
            TrnChunk* chunk = TrnChunkGet(&terrain->chunkMgr, coord);
            if (!chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION))
                continue;
            TrnChunkTriangulate(chunk, terrain->chunkDims, &triangulation, &transfers);
            TrnQueueNeighbourTransfers(chunk, &transfers);
        }
        for (unsigned i = 0; i < transfers.Count(); ++i) {
            const uint32_t coord[2] = {transfers[i].x, transfers[i].y};
            TrnChunk* chunk = TrnChunkGet(&terrain->chunkMgr, coord);
            TrnSendSplits(chunk, terrain->chunkDims, chunk->neighbours[transfers[i].direction], transfers[i].direction,
                          &transfers);
        }
        for (TrnChunk* chunk : window) {
            unsigned range = 0;
            fly.triangles += TrnChunkEmitIndices(chunk, s_indices, &range) / 3;
        }
        fly.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        fly.chunks += window.size();
        if (f == 599)
            for (size_t k = 0; k < window.size(); k += 7) {
                TrnChunk* chunk = window[k];
                unsigned range = 0;
                const unsigned count = TrnChunkEmitIndices(chunk, s_indices, &range);
                std::vector<float> heights(TRN_GRID_POINTS);
                for (unsigned id = 0; id < TRN_GRID_POINTS; ++id)
                    heights[id] = TriHeight(terrain, chunk->coord, g_trnIdPoint[id][0], g_trnIdPoint[id][1]);
                fly.samples.push_back(
                    {{chunk->coord[0], chunk->coord[1]}, count / 3, TriVerticalError(heights, s_indices, count)});
            }
    }
    TrnDestroy(terrain);
    TrnSetLodFactor(nullptr, 1);
    return fly;
}

// The samples of a factor's fly-through, flown (untimed) when no row has flown it yet.
const std::vector<TriSample>& Samples(unsigned which, float lodFactor) {
    static std::vector<TriSample> s_samples[2];
    static bool s_flown[2];
    if (!s_flown[which]) {
        s_samples[which] = Fly(lodFactor).samples;
        s_flown[which] = true;
    }
    return s_samples[which];
}

// LOD factors in hundredths: the default detail, and a quarter of it, where most chunks
// of the window are still triangulated (at ten times the default every chunk of the
// window is drawn at full detail from its cells and none is triangulated).
float Factor(const benchmark::State& state) {
    return (float)state.range(0) / 100.0f;
}
unsigned Which(const benchmark::State& state) {
    return state.range(0) == 100 ? 0 : 1;
}

void BM_Ours(benchmark::State& state) {
    double seconds = 0;
    uint64_t chunks = 0, triangles = 0;
    std::vector<TriSample> samples;
    for (auto _ : state) {
        FlyThrough fly = Fly(Factor(state));
        seconds += fly.seconds;
        chunks += fly.chunks;
        triangles += fly.triangles;
        samples = std::move(fly.samples);
    }
    if (!chunks) {
        state.SkipWithError("the fly-through triangulated no chunk");
        return;
    }
    // Manual time is per chunk, so that the ratio compares one chunk with one chunk.
    state.SetIterationTime(chunks ? seconds / (double)chunks : 1e-9);
    state.counters["us_per_chunk"] = chunks ? seconds * 1e6 / (double)chunks : 0;
    state.counters["triangles_per_ms"] = seconds > 0 ? (double)triangles / (seconds * 1e3) : 0;
    float worst = 0;
    for (const TriSample& s : samples)
        worst = std::max(worst, s.error);
    state.counters["largest_vertical_error"] = worst;
}
BENCHMARK(BM_Ours)->Arg(100)->Arg(25)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

#ifdef QV_BENCH_MESHOPT
// The same sampled chunks, full detail, reduced to the triangle counts ours reached.
void BM_Meshopt(benchmark::State& state) {
    const std::vector<TriSample>& samples = Samples(Which(state), Factor(state));
    static uint16_t s_full[TRN_QUAD_INDICES];
    double seconds = 0;
    uint64_t chunks = 0;
    float worst = 0;
    for (auto _ : state) {
        for (const TriSample& sample : samples) {
            std::vector<float> positions(3 * TRN_GRID_POINTS), heights(TRN_GRID_POINTS);
            for (unsigned id = 0; id < TRN_GRID_POINTS; ++id) {
                heights[id] = TriHeight(s_triTerrain, sample.coord, g_trnIdPoint[id][0], g_trnIdPoint[id][1]);
                positions[3 * id] = 96.0f * g_trnIdPoint[id][0];
                positions[3 * id + 1] = 96.0f * g_trnIdPoint[id][1];
                positions[3 * id + 2] = heights[id];
            }
            unsigned n = 0;
            for (unsigned j = 0; j < 32; ++j)
                for (unsigned i = 0; i < 32; ++i) {
                    const uint16_t a = g_trnGridId[j][i], b = g_trnGridId[j][i + 1];
                    const uint16_t c = g_trnGridId[j + 1][i], d = g_trnGridId[j + 1][i + 1];
                    const uint16_t quad[6] = {a, b, d, a, d, c};
                    for (uint16_t q : quad)
                        s_full[n++] = q;
                }
            std::vector<unsigned> in(s_full, s_full + n), out(n);
            const auto start = std::chrono::steady_clock::now();
            const size_t count = meshopt_simplify(out.data(), in.data(), in.size(), positions.data(), TRN_GRID_POINTS,
                                                  3 * sizeof(float), 3 * sample.triangles, 1.0f, 0, nullptr);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            ++chunks;
            std::vector<uint16_t> reduced(out.begin(), out.begin() + (ptrdiff_t)count);
            worst = std::max(worst, TriVerticalError(heights, reduced.data(), reduced.size()));
        }
    }
    state.SetIterationTime(chunks ? seconds / (double)chunks : 1e-9);
    state.counters["us_per_chunk"] = chunks ? seconds * 1e6 / (double)chunks : 0;
    state.counters["largest_vertical_error"] = worst;
}
BENCHMARK(BM_Meshopt)->Arg(100)->Arg(25)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
#endif

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    // The image converters and the texture table the chunks' placeholder material is made with.
    StartupRun(g_startupImg, g_startupImgCount);
    StartupRun(g_startupGr, g_startupGrCount);
    TrnTableInit();
    s_triTerrain = TriTerrain();
    benchmark::Initialize(&argc, argv);
    BenchPairRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
#ifdef QV_BENCH_MESHOPT
    reporter.PrintRatio("chunk at LOD factor 1 / meshopt_simplify to the same count",
                        "BM_Ours/100/iterations:1/manual_time", "BM_Meshopt/100/iterations:1/manual_time");
    reporter.PrintRatio("chunk at LOD factor 0.25 / meshopt_simplify to the same count",
                        "BM_Ours/25/iterations:1/manual_time", "BM_Meshopt/25/iterations:1/manual_time");
#endif
    TrnDestroy(s_triTerrain);
    benchmark::Shutdown();
    StartupShutdown();
    return BenchExitCode();
}

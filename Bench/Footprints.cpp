// The footprint store over ten minutes of walking: 20 footprints a second (12,000 in all)
// placed by a character circling one 3,072-unit cell over a rough height field, so the
// cell's chunk fills and then recycles its ring of vertex slots. Beside it the yardstick:
// a plain four-corner quad per footprint, its corners set on the ground and written into a
// ring of the same size, with no cutting along the terrain. Prints the time per footprint
// of each and, through the heap's test seam, how many heap requests the store made once
// its chunk was full (the ring should make none); nothing is asserted.
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Map/Map.h"
#include "Engine/Startup/EngineStartup.h"
#include "Engine/Startup/WorldStartup.h"
#include "Game/AgentView/AvLocal.h"

#include "Bench/BenchArchive.h"
#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned kFootprints = 20 * 600;
constexpr unsigned kSquares = 64; // a field of 64 x 64 squares of 96 units
constexpr float kCentre = 3072.0f * 0.5f;

uint64_t s_heapRequests;
std::thread::id s_storeThread;

// Counts the requests of the store's own thread: the archive's I/O threads allocate
// meanwhile on their own (the footprints' texture is looked up in it), and the store
// runs on the game thread only.
bool CountRequest(size_t) {
    if (std::this_thread::get_id() == s_storeThread)
        ++s_heapRequests;
    return false;
}

// A rough field: heights from a fixed sequence, up to 60 units apart.
void SetField() {
    std::vector<float> heights((kSquares + 1) * (kSquares + 1));
    uint32_t seed = 12345;
    for (float& h : heights) {
        seed = seed * 1664525u + 1013904223u;
        h = -(float)(seed >> 8 & 0xFFFF) / 65535.0f * 60.0f;
    }
    const float origin[2] = {0, 0};
    MapSeamSetHeightField(origin, kSquares, kSquares, heights.data());
    const float rect[4] = {0, 0, 96.0f * kSquares, 96.0f * kSquares};
    MapSeamSetRect(rect);
}

// Step n of the walk: a circle of 1,200 units about the cell's centre, 6 units a step,
// the feet alternating.
void Step(unsigned n, float pos[3], float dir[2]) {
    const float angle = (float)n * 6.0f / 1200.0f;
    pos[0] = kCentre + 1200.0f * std::cos(angle);
    pos[1] = kCentre + 1200.0f * std::sin(angle);
    pos[2] = MapGetAltitude(MapPoint{pos[0], pos[1], 0, 0}, 0);
    dir[0] = -std::sin(angle);
    dir[1] = std::cos(angle);
}

void BM_FootprintStore(benchmark::State& state) {
    uint64_t afterFull = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SetField();
        FootprintInit();
        state.ResumeTiming();
        bool counting = false;
        for (unsigned n = 0; n < kFootprints; ++n) {
            uint32_t chunk[5];
            // Full once the ring took over: a footprint went into recycled slots (the
            // next free slot moved, or freed slots are left over).
            if (!counting && FootprintGetChunk(0, 0, chunk, nullptr) && (chunk[4] != 0 || chunk[3] != 0)) {
                // From here on every request of the heap is counted.
                state.PauseTiming();
                static const ExeHeapTestSeam seam = {false, false, CountRequest};
                s_heapRequests = 0;
                s_storeThread = std::this_thread::get_id();
                ExeHeapSetTestSeam(&seam);
                counting = true;
                state.ResumeTiming();
            }
            float pos[3], dir[2];
            Step(n, pos, dir);
            const MapPoint where = {pos[0], pos[1], 0, 0};
            FootprintPlace(&where, pos, dir, 1.0f, n & 1);
        }
        state.PauseTiming();
        ExeHeapSetTestSeam(nullptr);
        afterFull += s_heapRequests;
        FootprintShutdown();
        state.ResumeTiming();
    }
    state.counters["per_footprint"] =
        benchmark::Counter(kFootprints, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["heap_requests_when_full"] = (double)afterFull / (double)state.iterations();
}

// The yardstick: four corners on the ground per footprint into a ring of 512 vertices.
void BM_PlainQuads(benchmark::State& state) {
    std::vector<float> ring(512 * 5);
    std::vector<uint16_t> indices(768);
    for (auto _ : state) {
        state.PauseTiming();
        SetField();
        state.ResumeTiming();
        unsigned slot = 0;
        for (unsigned n = 0; n < kFootprints; ++n) {
            float pos[3], dir[2];
            Step(n, pos, dir);
            const float side[2] = {-dir[1] * 3.5f, dir[0] * 3.5f}, length[2] = {dir[0] * 7.0f, dir[1] * 7.0f};
            const float corner[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
            for (unsigned c = 0; c < 4; ++c) {
                float* v = &ring[(size_t)slot * 5];
                v[0] = pos[0] + corner[c][0] * side[0] + corner[c][1] * length[0];
                v[1] = pos[1] + corner[c][0] * side[1] + corner[c][1] * length[1];
                v[2] = MapGetAltitude(MapPoint{v[0], v[1], 0, 0}, 0) - 1.0f;
                v[3] = (float)(c == 1 || c == 2) * 0.25f;
                v[4] = (float)(c >= 2) * 0.5f;
                slot = (slot + 1) % 512;
            }
            const unsigned base = (slot + 508) % 512, quad = base / 4 * 6;
            const uint16_t fan[6] = {0, 1, 2, 0, 2, 3};
            for (unsigned i = 0; i < 6; ++i)
                indices[(quad + i) % indices.size()] = (uint16_t)(base + fan[i]);
        }
        benchmark::DoNotOptimize(ring.data());
        benchmark::DoNotOptimize(indices.data());
    }
    state.counters["per_footprint"] =
        benchmark::Counter(kFootprints, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_FootprintStore)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainQuads)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupEngine, g_startupEngineCount);
    StartupRun(g_startupWorld, g_startupWorldCount);
    // An empty archive of its own: the footprints' texture is looked up there and found
    // missing, which the store survives.
    const std::string folder = BenchMakeScratchDir("Footprints");
    if (folder.empty())
        return 1;
    HArchive archive = BenchOpenDefaultArchive(folder);
    if (!archive)
        return 1;
    benchmark::Initialize(&argc, argv);
    BenchPairRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("footprint store / plain quads", "BM_FootprintStore", "BM_PlainQuads");
    benchmark::Shutdown();
    MapSeamSetHeightField(nullptr, 0, 0, nullptr);
    HandleClose(archive);
    StartupShutdown();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return BenchExitCode();
}

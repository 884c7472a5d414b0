// GmCamRigBench: the camera rig's per-frame solve over a rugged synthetic height field,
// 10,000 solves along one walked trace, beside the same trace solved with the terrain
// avoidance switched off; the time per solve of each and their ratio are printed, and
// the ratio goes to the summary (nothing is asserted).
#include "Game/Ui/Game/GmApi.h"

#include "Bench/BenchRatio.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Tests/Fixtures/HeightGridFill.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr unsigned kCells = 128; // grid cells per axis, 96 units each
constexpr float kHalf = kCells * 96.0f / 2.0f;
constexpr int kSolves = 10000;

float Height(float x, float y) {
    // Hills and ridges a few hundred units high on every scale the rig looks over.
    return -300.0f + 120.0f * sinf(x * 0.004f) * cosf(y * 0.003f) + 60.0f * sinf(x * 0.013f + y * 0.011f) +
           25.0f * cosf(x * 0.041f - y * 0.037f);
}

struct Field {
    BlockGrid<float> grid;
    Field() {
        const uint32_t dims[2] = {kCells, kCells};
        BlockGridInit(&grid, dims);
        HeightGridFill(&grid, kCells, Height);
    }
    ~Field() { BlockGridFree(&grid); }
};
Field* s_field;

// The profile: both ends and every crossing of a grid line, as the terrain gives it.
bool Line(const MathVec2& start, const MathVec2& end, TArray<MathVec3>* out) {
    float ts[64];
    unsigned n = 0;
    ts[n++] = 0.0f;
    ts[n++] = 1.0f;
    const float d[2] = {end.x - start.x, end.y - start.y}, a[2] = {start.x, start.y};
    for (int axis = 0; axis < 2; ++axis) {
        if (d[axis] == 0.0f)
            continue;
        const float lo = std::min(a[axis], a[axis] + d[axis]), hi = std::max(a[axis], a[axis] + d[axis]);
        for (float g = ceilf(lo / 96.0f) * 96.0f; g <= hi && n < 64; g += 96.0f)
            ts[n++] = (g - a[axis]) / d[axis];
    }
    std::sort(ts, ts + n);
    for (unsigned i = 0; i < n; ++i) {
        if (i && ts[i] == ts[i - 1])
            continue;
        const float x = start.x + d[0] * ts[i], y = start.y + d[1] * ts[i];
        ArrayAdd(out, MathVec3{x, y, Height(x, y)});
    }
    return true;
}
void VertexRect(uint32_t rect[4]) {
    const uint32_t all[4] = {0, 0, kCells + 1, kCells + 1};
    memcpy(rect, all, sizeof(all));
}
void Cursor(BlockGridCursor<float>* out, const uint32_t rect[4]) {
    *out = BlockGridCursor<float>{};
    out->grid = &s_field->grid;
    memcpy(out->rect, rect, sizeof(out->rect));
    BlockGridCursorSeek(out, rect[0], rect[1]);
}
float Altitude(const MapPoint& point, float) {
    return Height(point.x, point.y);
}
void Rect(float rect[4]) {
    const float r[4] = {-kHalf, -kHalf, kHalf, kHalf};
    memcpy(rect, r, sizeof(r));
}
int Sight(const float*, const float*, uint32_t, float*, float) {
    return 0;
}
const GmCamRigQueries kQueries = {Line, VertexRect, Cursor, Altitude, Rect, Sight};

void Solves(benchmark::State& state, uint32_t flags) {
    Field field;
    s_field = &field;
    GmCamRigSetQueries(&kQueries);
    float sink = 0.0f;
    for (auto _ : state) {
        GmCamRig rig;
        GmCamRigReset(&rig, 1.2f);
        rig.flags = flags;
        rig.pitchKind = GM_CAM_PITCH_CURVE;
        for (int i = 0; i < kSolves; ++i) {
            // A focus walking a wide circle on the ground, turning and zooming as it goes.
            const float a = (float)i * 0.0011f, x = 3000.0f * cosf(a), y = 3000.0f * sinf(a);
            const float focus[3] = {x, y, Height(x, y) - 80.0f};
            const float facing[2] = {-sinf(a), cosf(a)};
            if (i % 500 == 0)
                GmCamRigFaceDirection(&rig, facing);
            if (i % 700 == 0)
                GmCamRigZoom(&rig, (i / 700) % 2 ? 2.0f : -2.0f);
            GmCamRigUpdate(&rig, 1.0f / 60.0f, 6.0f, focus, facing, 1.2f);
            sink += rig.eye.current[2];
        }
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * kSolves);
    GmCamRigSetQueries(nullptr);
    s_field = nullptr;
}

void BM_Solve_Terrain(benchmark::State& state) {
    Solves(state, 0);
}
void BM_Solve_NoTerrain(benchmark::State& state) {
    Solves(state, GM_CAM_FLAG_NO_TERRAIN);
}
BENCHMARK(BM_Solve_Terrain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Solve_NoTerrain)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    BenchPairRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const BenchMedianTimes& times = reporter.Times();
    const double withTerrain = times.Measured("BM_Solve_Terrain"), without = times.Measured("BM_Solve_NoTerrain");
    if (withTerrain > 0 && without > 0)
        printf("\nper solve: %.3f us with the terrain, %.3f us without (%d solves a run)\n",
               withTerrain * 1e6 / kSolves, without * 1e6 / kSolves, kSolves);
    // Below 1: the share of the solve left when the terrain avoidance is switched off.
    reporter.PrintRatio("solve with terrain", "BM_Solve_Terrain", "BM_Solve_NoTerrain");
    benchmark::Shutdown();
    return BenchExitCode();
}

// GmCamRigBench: the camera rig's per-frame solve over a rugged synthetic height field,
// 10,000 solves along one walked trace, beside the same trace solved with the terrain
// avoidance switched off; the time per solve of each and their ratio are printed, and
// the ratio goes to the summary (nothing is asserted).
#include "Game/Ui/Game/GmApi.h"

#include "Bench/BenchRatio.h"
#include "Bench/BenchCamField.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace BenchCamField;
constexpr int kSolves = 10000;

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

// Below 1: the share of the solve left when the terrain avoidance is switched off.
int main(int argc, char** argv) {
    return BenchPairMain(argc, argv, "solve with terrain", "BM_Solve_Terrain", "BM_Solve_NoTerrain",
                         [](double withTerrain, double without) {
                             printf("\nper solve: %.3f us with the terrain, %.3f us without (%d solves a run)\n",
                                    withTerrain * 1e6 / kSolves, without * 1e6 / kSolves, kSolves);
                         });
}

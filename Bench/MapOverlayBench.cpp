// Map overlay and occluder benchmark. Overlays: 200 circles of radius 50 to 400 on an fBm
// terrain of 8 x 8 chunks, every one moved every frame and its mesh rebuilt from the
// terrain (the seconds per rebuild are printed, with SI prefixes), once creeping 2 units a frame, when a
// rebuild often finds the same triangles and keeps its model (the share of such skips is
// printed), and once jumping 300 units a frame, when it never does. Occluders: the
// near-query of a ball tree over 5,000 occluders scattered over 400,000 units square, from
// 1,000 points, beside a linear scan of their centres as the reference; the ratio is
// printed. Nothing is asserted.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Startup.h"
#include "Bench/BenchRatio.h"
#include "Bench/TerrainFbm.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Occluders/Occluders.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kSide = 8 * 32; // samples
constexpr float kExtent = kSide * 96.0f;
constexpr unsigned kOverlays = 200;
constexpr unsigned kOccluders = 5000;
constexpr unsigned kQueries = 1000;

struct Scene {
    PropContext* context = nullptr;
    MapContext* map = nullptr;
    TrnTerrain* terrain = nullptr;
    HGrTexture texture = nullptr;
    std::vector<HMapOverlay> overlays;
    std::vector<MapPoint> home;
    Occluders* occluders = nullptr;
    std::vector<std::array<float, 3>> queries;
};
Scene s_scene;

// Every overlay is placed off its home by `step` along its own direction, alternating
// sides frame by frame, and rebuilt; the share of rebuilds that kept their model comes out.
double MoveAll(float step, unsigned frame, unsigned* rebuilds) {
    unsigned kept = 0;
    const float facing[2] = {0, 1};
    for (unsigned i = 0; i < kOverlays; ++i) {
        const float a = (float)i * 2.399963f, sign = (frame & 1) ? 1.0f : -1.0f;
        MapPoint p = s_scene.home[i];
        p.x += sign * step * std::cos(a);
        p.y += sign * step * std::sin(a);
        MapOverlaySetPosition(s_scene.overlays[i], p, facing);
    }
    std::vector<uint32_t> before(kOverlays);
    MapOverlayState state;
    for (unsigned i = 0; i < kOverlays; ++i)
        before[i] = MapOverlayGetState(s_scene.overlays[i], &state) ? state.geometryHash : 0;
    TArray<HGrModel> models(kOverlays);
    MapOverlayRender(&s_scene.map->overlays, s_scene.map, 1.0f / 60, &models);
    for (unsigned i = 0; i < kOverlays; ++i)
        kept += MapOverlayGetState(s_scene.overlays[i], &state) && state.geometryHash == before[i];
    *rebuilds += kOverlays;
    return kept;
}

void BM_Rebuild(benchmark::State& st, float step) {
    unsigned frame = 0, rebuilds = 0;
    double kept = 0;
    for (auto _ : st)
        kept += MoveAll(step, frame++, &rebuilds);
    st.counters["s_per_rebuild"] = benchmark::Counter(
        (double)kOverlays, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    st.counters["kept_share"] = rebuilds ? kept / rebuilds : 0;
}
BENCHMARK_CAPTURE(BM_Rebuild, creeping, 2.0f)->Name("overlays/creep 2 units")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rebuild, jumping, 300.0f)->Name("overlays/jump 300 units")->Unit(benchmark::kMillisecond);

void BM_FindNearTree(benchmark::State& st) {
    size_t found = 0;
    TArray<const Occluder*> result(256);
    for (auto _ : st)
        for (const auto& q : s_scene.queries) {
            ArraySetCount(&result, 0);
            OccludersFindNear(s_scene.occluders, &result, q.data());
            found += result.Count();
        }
    benchmark::DoNotOptimize(found);
    st.counters["found_per_query"] = (double)found / ((double)st.iterations() * kQueries);
}
BENCHMARK(BM_FindNearTree)->Name("near/ours")->Unit(benchmark::kMicrosecond);

void BM_FindNearScan(benchmark::State& st) {
    size_t found = 0;
    TArray<const Occluder*> result(256);
    const float r2 = OCCLUDERS_NEAR_RADIUS * OCCLUDERS_NEAR_RADIUS;
    for (auto _ : st)
        for (const auto& q : s_scene.queries) {
            ArraySetCount(&result, 0);
            for (const Occluder* o : s_scene.occluders->occluders) {
                const float dx = o->centre[0] - q[0], dy = o->centre[1] - q[1], dz = o->centre[2] - q[2];
                if (dx * dx + dy * dy + dz * dz <= r2)
                    ArrayAdd(&result, o);
            }
            found += result.Count();
        }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_FindNearScan)->Name("near/scan")->Unit(benchmark::kMicrosecond);

void MakeScene() {
    TrnTableInit();
    s_scene.terrain = TrnFbmTerrain(kSide);
    TrnMapUpdateAllChunkRanges(&s_scene.terrain->mapMgr);
    s_scene.context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(s_scene.context);
    s_scene.map = new MapContext;
    s_scene.map->params = {0.0f, 0.0f, kExtent, kExtent, 0, {}};
    s_scene.map->terrain = s_scene.terrain;
    PropContextSetSlot(PROP_SLOT_MAP, s_scene.map);
    // The chunks around the middle built as a camera there draws them.
    const float camera[3] = {kExtent / 2, kExtent / 2 - 1500, -2500}, look[3] = {kExtent / 2, kExtent / 2, 0};
    TrnSetBudget(s_scene.terrain, 2);
    for (unsigned f = 0; f < 200 && (f == 0 || s_scene.terrain->tasks.total); ++f)
        TrnUpdateFrame(s_scene.terrain, camera, look, 1);

    s_scene.texture = GrBuildSolidTexture(0x80FFFFFF);
    std::mt19937 rng(1204);
    std::uniform_real_distribution<float> where(kExtent / 2 - 2000, kExtent / 2 + 2000), radius(50, 400);
    for (unsigned i = 0; i < kOverlays; ++i) {
        s_scene.overlays.push_back(MapOverlayCreateCircle(radius(rng), 1, &s_scene.texture, nullptr));
        s_scene.home.push_back(MapPoint{where(rng), where(rng), 0, 0});
    }

    std::uniform_real_distribution<float> spread(-200000, 200000), height(-3000, 0);
    s_scene.occluders = OccludersCreate();
    for (unsigned i = 0; i < kOccluders; ++i) {
        Occluder* o = new Occluder;
        o->id = i;
        const float c[3] = {spread(rng), spread(rng), height(rng)};
        const float quad[12] = {c[0] - 50, c[1], c[2] - 50, c[0] + 50, c[1], c[2] - 50,
                                c[0] + 50, c[1], c[2] + 50, c[0] - 50, c[1], c[2] + 50};
        ArrayAppend(&o->points, quad, 12);
        for (unsigned k = 0; k < 3; ++k)
            o->centre[k] = c[k];
        ArrayAdd(&s_scene.occluders->occluders, o);
    }
    for (unsigned i = 0; i < kQueries; ++i)
        s_scene.queries.push_back({spread(rng), spread(rng), -500});
}

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupImg, g_startupImgCount);
    StartupRun(g_startupGr, g_startupGrCount);
    ExeIoInitialize();
    GrDdiSetEntry(DDI_INTERFACE_DX9, [](uint32_t, uint32_t, const void*) { return (uint32_t)DDI_OK; });
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    MakeScene();
    benchmark::Initialize(&argc, argv);
    BenchPairRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("OccludersFindNear (5,000) / linear scan", "near/ours", "near/scan");
    for (HMapOverlay overlay : s_scene.overlays)
        HandleClose(overlay);
    HandleClose(s_scene.texture);
    OccludersDestroy(s_scene.occluders);
    PropContextSetSlot(PROP_SLOT_MAP, nullptr);
    MapOverlayManagerDestroy(&s_scene.map->overlays);
    delete s_scene.map;
    TrnDestroy(s_scene.terrain);
    HandleClose(device);
    benchmark::Shutdown();
    StartupShutdown();
    return BenchExitCode();
}

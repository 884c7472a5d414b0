// Visibility grid benchmark: from 30 eye positions over a fractal terrain of 64 x 64
// chunks, the grid's height-grid build with its sweep (every cache slot refilled) and
// the sweep alone, beside GDAL's viewshed (GDALViewshedGenerate) of the same
// 800 x 800-sample window seen from the same point. The programs answer different
// questions: the sweep marks a 2 x 2-sample block as seen when a ray from 50 units above
// the eye passes over its lowest corner (the horizon then rises only to that corner, so
// it errs towards seeing), GDAL marks every sample whose ground point the line of sight
// reaches. Their time ratio and the share of the window's level-0 blocks on which they
// agree (a block seen by GDAL when any of its nine samples is) are printed; nothing is
// asserted. GDAL is linked to this program only, never to the client.
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Startup.h"
#include "Bench/BenchRatio.h"
#include "Bench/TerrainFbm.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Terrain/Terrain.h"

#include <benchmark/benchmark.h>

#ifdef QV_BENCH_GDAL
#include <gdal.h>
#include <gdal_alg.h>
#endif

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kVisChunks = 64;
constexpr uint32_t kVisSide = kVisChunks * MAP_CHUNK_SIZE; // samples
constexpr float kVisSample = 96.0f;
constexpr unsigned kVisEyes = 30;
constexpr unsigned kVisWindow = 2 * MAP_CX; // samples across the window
constexpr float kVisEyeAbove = 250.0f;      // the eye above the ground; the sweep starts 50 higher
constexpr float kVisSweepLift = 50.0f;
constexpr float kVisWaterZ = 1.0e9f; // far below everything: no water seen
constexpr float kVisWaterZOther = 2.0e9f; // as far down, but a change of the water's height

struct VisEye {
    float eye[3];
    int32_t origin[2];  // the window's first sample (column, row from the high-y edge)
    uint32_t column, row; // the eye's sample inside the window
};

struct VisScene {
    TrnTerrain* terrain = nullptr;
    MapContext* map = nullptr;
    PropContext* context = nullptr;
    std::vector<VisEye> eyes;
};

VisScene s_scene;

// The ground's z at a sample (up is -z).
float VisHeight(uint32_t x, uint32_t y) {
    return TrnMapHeightAt(s_scene.terrain, x, y);
}

void VisMakeScene() {
    TrnTableInit();
    s_scene.terrain = TrnFbmTerrain(kVisSide);
    TrnMapUpdateAllChunkRanges(&s_scene.terrain->mapMgr);
    s_scene.context = PropContextCreate(0);
    PropContextSet(s_scene.context);
    s_scene.map = new MapContext;
    s_scene.map->params = {0.0f, 0.0f, kVisSide * kVisSample, kVisSide * kVisSample, 0, {}};
    s_scene.map->terrain = s_scene.terrain;
    PropContextSetSlot(PROP_SLOT_MAP, s_scene.map);
    // The grid's allowance for what stands on the ground would hide nothing GDAL knows of.
    MapVisReset();
    MapVisSetHeightAllowance(0.0f);
    // Eyes whose whole window lies inside the map: camera chunks 13 to 50.
    std::mt19937 rng(178);
    std::uniform_int_distribution<uint32_t> sample(13 * MAP_CHUNK_SIZE, 51 * MAP_CHUNK_SIZE - 1);
    for (unsigned i = 0; i < kVisEyes; ++i) {
        VisEye e;
        const uint32_t sx = sample(rng), sy = sample(rng);
        e.eye[0] = ((float)sx + 0.5f) * kVisSample;
        e.eye[1] = (float)kVisSide * kVisSample - ((float)sy + 0.5f) * kVisSample;
        e.eye[2] = VisHeight(sx, sy) - kVisEyeAbove;
        e.origin[0] = ((int32_t)(sx >> 5) - (int32_t)CAMERA_CHUNK_X) * (int32_t)MAP_CHUNK_SIZE;
        e.origin[1] = ((int32_t)(sy >> 5) - (int32_t)CAMERA_CHUNK_Y) * (int32_t)MAP_CHUNK_SIZE;
        e.column = sx - (uint32_t)e.origin[0];
        e.row = sy - (uint32_t)e.origin[1];
        s_scene.eyes.push_back(e);
    }
}

// One eye's grid from nothing: every cache slot refilled, the height grid built, swept.
void VisBuildAndSweep(const VisEye& e) {
    MapVisReset();
    MapVisSetHeightAllowance(0.0f);
    int changed = 0, reflection = 0;
    MapVisUpdate(e.eye, kVisWaterZ, &changed, &reflection);
}

void BM_GridAndSweep(benchmark::State& state) {
    PropContextSet(s_scene.context);
    unsigned i = 0;
    for (auto _ : state) {
        VisBuildAndSweep(s_scene.eyes[i++ % kVisEyes]);
        benchmark::DoNotOptimize(MapVisGetLevel(0, 0, nullptr)[0]);
    }
    state.counters["eyes_per_s"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_GridAndSweep)->Name("grid+sweep/ours")->Unit(benchmark::kMillisecond);

// The sweep alone: the height grid stays, a change of the water's height redoes the sweep.
void BM_Sweep(benchmark::State& state) {
    PropContextSet(s_scene.context);
    unsigned i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const VisEye& e = s_scene.eyes[i++ % kVisEyes];
        VisBuildAndSweep(e);
        state.ResumeTiming();
        int changed = 0, reflection = 0;
        MapVisUpdate(e.eye, kVisWaterZOther, &changed, &reflection);
        if (!changed) {
            state.SkipWithError("the sweep was not redone");
            break;
        }
        benchmark::DoNotOptimize(MapVisGetLevel(0, 0, nullptr)[0]);
    }
    state.counters["eyes_per_s"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Sweep)->Name("sweep/ours")->Unit(benchmark::kMillisecond);

#ifdef QV_BENCH_GDAL
// Each eye's window as a north-up elevation raster in memory (elevation = -z, 96 units a
// sample), made once.
std::vector<GDALDatasetH> s_rasters;

void VisMakeRasters() {
    GDALAllRegister();
    GDALDriverH mem = GDALGetDriverByName("MEM");
    for (const VisEye& e : s_scene.eyes) {
        GDALDatasetH ds = GDALCreate(mem, "", kVisWindow, kVisWindow, 1, GDT_Float32, nullptr);
        double transform[6] = {0.0, kVisSample, 0.0, kVisWindow * kVisSample, 0.0, -kVisSample};
        GDALSetGeoTransform(ds, transform);
        std::vector<float> rows((size_t)kVisWindow * kVisWindow);
        for (uint32_t r = 0; r < kVisWindow; ++r)
            for (uint32_t c = 0; c < kVisWindow; ++c)
                rows[(size_t)r * kVisWindow + c] = -VisHeight((uint32_t)e.origin[0] + c, (uint32_t)e.origin[1] + r);
        if (GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, kVisWindow, kVisWindow, rows.data(), kVisWindow,
                         kVisWindow, GDT_Float32, 0, 0) != CE_None)
            fprintf(stderr, "GDAL: the window could not be written\n");
        s_rasters.push_back(ds);
    }
}

// GDAL's viewshed of eye i: 255 where seen, 0 where not; null on failure.
GDALDatasetH VisViewshed(unsigned i) {
    const VisEye& e = s_scene.eyes[i];
    const double x = ((double)e.column + 0.5) * kVisSample;
    const double y = ((double)kVisWindow - (double)e.row - 0.5) * kVisSample;
    const double above = kVisEyeAbove + kVisSweepLift;
    return GDALViewshedGenerate(GDALGetRasterBand(s_rasters[i], 1), "MEM", "", nullptr, x, y, above, 0.0, 255.0, 0.0,
                                0.0, -1.0, 0.0, GVM_Edge, 0.0, nullptr, nullptr, GVOT_NORMAL, nullptr);
}

void BM_GdalViewshed(benchmark::State& state) {
    unsigned i = 0;
    for (auto _ : state) {
        GDALDatasetH out = VisViewshed(i++ % kVisEyes);
        if (!out) {
            state.SkipWithError("GDALViewshedGenerate failed");
            break;
        }
        GDALClose(out);
    }
    state.counters["eyes_per_s"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_GdalViewshed)->Name("viewshed/gdal")->Unit(benchmark::kMillisecond);

// The share of the window's inner blocks (the border ring ends every ray) on which the
// two agree, over all eyes, and the share each sees.
void VisAgreement() {
    PropContextSet(s_scene.context);
    uint64_t same = 0, total = 0, oursSeen = 0, gdalSeen = 0;
    std::vector<uint8_t> seen((size_t)kVisWindow * kVisWindow);
    for (unsigned i = 0; i < kVisEyes; ++i) {
        VisBuildAndSweep(s_scene.eyes[i]);
        const uint32_t* level = MapVisGetLevel(0, 0, nullptr);
        GDALDatasetH out = VisViewshed(i);
        if (!out) {
            fprintf(stderr, "GDALViewshedGenerate failed\n");
            return;
        }
        if (GDALRasterIO(GDALGetRasterBand(out, 1), GF_Read, 0, 0, kVisWindow, kVisWindow, seen.data(), kVisWindow,
                         kVisWindow, GDT_Byte, 0, 0) != CE_None) {
            GDALClose(out);
            return;
        }
        GDALClose(out);
        for (uint32_t by = 1; by + 1 < MAP_CY; ++by)
            for (uint32_t bx = 1; bx + 1 < MAP_CX; ++bx) {
                const bool ours = (level[by * MAP_CX_DWORDS + bx / 32] >> (bx % 32)) & 1;
                bool theirs = false;
                for (uint32_t j = 0; j < 3 && !theirs; ++j)
                    for (uint32_t k = 0; k < 3 && !theirs; ++k) {
                        const uint32_t r = 2 * by + j, c = 2 * bx + k;
                        theirs = r < kVisWindow && c < kVisWindow && seen[(size_t)r * kVisWindow + c];
                    }
                same += ours == theirs;
                oursSeen += ours;
                gdalSeen += theirs;
                ++total;
            }
    }
    printf("level-0 blocks: agree on %.1f%% (ours sees %.1f%%, GDAL %.1f%%) over %u eyes\n", 100.0 * same / total,
           100.0 * oursSeen / total, 100.0 * gdalSeen / total, kVisEyes);
}
#endif

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    // The image converters and the texture table the terrain's chunks are made with.
    StartupRun(g_startupImg, g_startupImgCount);
    StartupRun(g_startupGr, g_startupGrCount);
    MapVisStartup();
    VisMakeScene();
#ifdef QV_BENCH_GDAL
    VisMakeRasters();
#endif
    benchmark::Initialize(&argc, argv);
    BenchPairRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
#ifdef QV_BENCH_GDAL
    reporter.PrintRatio("height grid + sweep / GDALViewshedGenerate", "grid+sweep/ours", "viewshed/gdal");
    reporter.PrintRatio("sweep / GDALViewshedGenerate", "sweep/ours", "viewshed/gdal");
    VisAgreement();
    for (GDALDatasetH ds : s_rasters)
        GDALClose(ds);
#else
    printf("GDAL is not installed: our side alone\n");
#endif
    PropContextSetSlot(PROP_SLOT_MAP, nullptr);
    PropContextSet(nullptr);
    benchmark::Shutdown();
    StartupShutdown();
    return BenchExitCode();
}

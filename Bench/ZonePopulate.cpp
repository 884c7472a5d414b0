// Zone population over a map of 16 x 16 terrain chunks (fractal terrain) with 20 zones of
// one definition (grass at level 0, bushes at 2, trees at 4): every cell of every level
// populated at density 1 and 2 (without models, as the placement walk does), the
// placement walk itself, and the window strips of an eye stepping one sample at a time.
// Beside them the zone tests alone: the BSP circle test against GEOS prepared-polygon
// `contains` of the same circles (16-gon buffers) in the same zones. Cells per
// millisecond and the ratios are printed; nothing is asserted.
#include "BenchRatio.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Startup.h"
#include "Bench/BenchArchive.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Startup/EngineStartup.h"
#include "Engine/Startup/WorldStartup.h"
#include "Bench/TerrainFbm.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Zones/ZnLocal.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <cstring>
#include <vector>

#if __has_include(<geos_c.h>)
#include <geos_c.h>
#define QV_BENCH_GEOS 1
#endif

namespace {

using namespace IZones;

constexpr unsigned kChunks = 16;
constexpr float kHalf = kChunks * 3072.0f / 2;
const MapParams kParams = {-kHalf, -kHalf, kHalf, kHalf, 0, {0, 0, 0, 0}};
constexpr unsigned kZones = 20;

// Zone z: an octagon of radius 4,000 on a 5 x 4 grid over the map, clockwise.
std::vector<std::vector<Vertex>> Polygons() {
    std::vector<std::vector<Vertex>> out;
    for (unsigned z = 0; z < kZones; ++z) {
        const float cx = -kHalf + 4915.0f * (float)(z % 5) + 2400, cy = -kHalf + 6144.0f * (float)(z / 5) + 3000;
        std::vector<Vertex> v;
        for (unsigned i = 0; i < 8; ++i) {
            const double a = -2 * M_PI * i / 8;
            v.push_back({cx + (float)(4000 * cos(a)), cy + (float)(4000 * sin(a))});
        }
        out.push_back(v);
    }
    return out;
}

std::vector<std::u16string>& Names() {
    static std::vector<std::u16string> names = {u"grass.mdl", u"flower.mdl", u"bush.mdl", u"tree.mdl"};
    return names;
}

TrnTerrain* Terrain() {
    static TrnTerrain* terrain = [] {
        const float rect[4] = {kParams.x0, kParams.y0, kParams.x1, kParams.y1};
        TrnTerrain* t = TrnCreate(rect, 0);
        const uint32_t all[4] = {0, 0, t->dims[0] + 1, t->dims[1] + 1};
        BlockGridCursor<float> cursor;
        TrnMapHeightCursor(&cursor, t, all);
        for (uint32_t y = 0; y <= t->dims[1]; ++y)
            for (uint32_t x = 0; x <= t->dims[0]; ++x) {
                *cursor.cell = TrnFbmHeight((float)x, (float)y) - 400;
                if (x < t->dims[0] || y < t->dims[1])
                    TrnGridCursorNext(&cursor);
            }
        return t;
    }();
    return terrain;
}

// A client zone set at density q with the 20 zones.
CZoneSet* Make(unsigned q) {
    ZnSetDensity(q);
    CZoneSet* set = new CZoneSet(&kParams, 0, true);
    ZnSetDensity(1);
    const uint32_t cls[3] = {0, 0, 0};
    const float radius[3] = {4, 30, 120}, spacing[3] = {0, 10, 80}, density[3] = {1, 1, 0.8f};
    const float scale[3] = {0.1f, 0.3f, 0.2f};
    const uint8_t pattern[3] = {0, 0, 1};
    const uint32_t modelCount[3] = {2, 1, 1};
    const float cumulative[4] = {0.8f, 1, 1, 1};
    const uint32_t flags[4] = {0, 0, 0, 0x20};
    const char16_t* names[4];
    for (unsigned i = 0; i < 4; ++i)
        names[i] = Names()[i].c_str();
    const DefData data = {1, 3, cls, radius, spacing, density, scale, pattern, modelCount, cumulative, flags, names};
    set->m_defs.Create(set->m_map.m_q, data);
    const uint8_t codes[1] = {0x22};
    set->m_models.RegisterClusterModels(2, names, codes);
    unsigned seed = 1;
    for (const auto& v : Polygons()) {
        Zone* zone = set->m_zones.Add(&set->m_defs, 1, (unsigned)v.size(), v.data(), seed++ * 37 & 255, 0,
                                      0xFFFFFFFF, nullptr);
        set->m_zones.Tag(zone);
    }
    set->m_zones.m_terrain = Terrain();
    return set;
}

// Every cell of every level, levels 4 down to 0, window by window, without models.
unsigned PopulateAll(CZoneSet* set) {
    CMap& map = set->m_map;
    TArray<ZonePlacement> scratch;
    set->m_zones.m_collect = &scratch;
    unsigned cells = 0;
    const int32_t* rect0 = map.m_levelRect[0];
    const int32_t step = (int32_t)map.m_levels[0].width;
    for (int32_t y = rect0[1] + step / 2; y < rect0[3] + step / 2; y += step)
        for (int32_t x = rect0[0] + step / 2; x < rect0[2] + step / 2; x += step) {
            for (int level = (int)ZONE_LEVEL_COUNT - 1; level >= 0; --level) {
                map.MoveWindow((unsigned)level, x >> level, y >> level);
                const int32_t* a = map.m_levels[level].active;
                cells += (unsigned)((a[2] - a[0]) * (a[3] - a[1]));
            }
        }
    for (int level = (int)ZONE_LEVEL_COUNT - 1; level >= 0; --level)
        map.MoveWindow((unsigned)level, 1 << 20, 1 << 20);
    set->m_zones.m_collect = nullptr;
    set->m_zones.m_collected.clear();
    ArraySetCount(&scratch, 0);
    return cells;
}

void BM_Populate(benchmark::State& state) {
    CZoneSet* set = Make((unsigned)state.range(0));
    unsigned cells = 0;
    for (auto _ : state)
        cells += PopulateAll(set);
    state.counters["cells/ms"] = benchmark::Counter((double)cells / 1000, benchmark::Counter::kIsRate);
    delete set;
}
BENCHMARK(BM_Populate)->Name("Populate/ours/q")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Collect(benchmark::State& state) {
    CZoneSet* set = Make(1);
    size_t placed = 0;
    for (auto _ : state) {
        TArray<ZonePlacement> placements;
        ZnCollectPlacements(set, 2, 1, &placements);
        placed += placements.Count();
    }
    state.counters["placements"] = benchmark::Counter((double)placed, benchmark::Counter::kAvgIterations);
    delete set;
}
BENCHMARK(BM_Collect)->Name("Collect/ours")->Unit(benchmark::kMillisecond);

// The eye steps one sample cell east at a time across the map's middle row: each step
// releases and populates the strips that leave and enter the windows.
void BM_WindowStep(benchmark::State& state) {
    CZoneSet* set = Make(1);
    TArray<ZonePlacement> scratch;
    set->m_zones.m_collect = &scratch;
    const float y = 48, x0 = -kHalf + 5000;
    float eye[3] = {x0, y, -800}, target[3] = {x0, y + 1000, -200};
    set->m_map.Update(eye, target);
    unsigned steps = 0;
    for (auto _ : state) {
        eye[0] += 96;
        if (eye[0] > kHalf - 5000)
            eye[0] = x0;
        target[0] = eye[0];
        set->m_map.Update(eye, target);
        set->m_zones.m_collected.clear();
        ArraySetCount(&scratch, 0);
        ++steps;
    }
    state.counters["steps/ms"] = benchmark::Counter((double)steps / 1000, benchmark::Counter::kIsRate);
    set->m_zones.m_collect = nullptr;
    delete set;
}
BENCHMARK(BM_WindowStep)->Name("WindowStep/ours")->Unit(benchmark::kMicrosecond);

// ---- the zone tests alone ------------------------------------------------------------------------
struct Circle {
    unsigned zone;
    float x, y, r;
};

// Candidate circles spread over each zone's box and beyond its border.
const std::vector<Circle>& Circles() {
    static const std::vector<Circle> circles = [] {
        std::vector<Circle> out;
        uint32_t seed = 777;
        const auto polygons = Polygons();
        for (unsigned i = 0; i < 8192; ++i) {
            seed = seed * 1103515245 + 12345;
            const unsigned zone = (seed >> 16) % kZones;
            const Vertex c = {(polygons[zone][0].x + polygons[zone][4].x) / 2,
                              (polygons[zone][0].y + polygons[zone][4].y) / 2};
            seed = seed * 1103515245 + 12345;
            const float dx = (float)((seed >> 8) % 9000) - 4500.0f;
            seed = seed * 1103515245 + 12345;
            const float dy = (float)((seed >> 8) % 9000) - 4500.0f;
            out.push_back({zone, c.x + dx, c.y + dy, i % 2 ? 30.0f : 120.0f});
        }
        return out;
    }();
    return circles;
}

void BM_ZoneTest_Ours(benchmark::State& state) {
    CZoneSet* set = Make(1);
    for (auto _ : state) {
        unsigned inside = 0;
        for (const Circle& c : Circles())
            inside += (unsigned)set->m_zones.BspCircle(set->m_zones.m_zones.Data()[c.zone], c.x, c.y, c.r);
        benchmark::DoNotOptimize(inside);
    }
    delete set;
}
BENCHMARK(BM_ZoneTest_Ours)->Name("ZoneTest/ours")->Unit(benchmark::kMicrosecond);

#ifdef QV_BENCH_GEOS
void BM_ZoneTest_Geos(benchmark::State& state) {
    GEOSContextHandle_t context = GEOS_init_r();
    std::vector<GEOSGeometry*> shapes, circles;
    std::vector<const GEOSPreparedGeometry*> prepared;
    for (const auto& v : Polygons()) {
        GEOSCoordSequence* ring = GEOSCoordSeq_create_r(context, (unsigned)v.size() + 1, 2);
        for (unsigned i = 0; i <= v.size(); ++i)
            GEOSCoordSeq_setXY_r(context, ring, i, v[i % v.size()].x, v[i % v.size()].y);
        shapes.push_back(GEOSGeom_createPolygon_r(context, GEOSGeom_createLinearRing_r(context, ring), nullptr, 0));
        prepared.push_back(GEOSPrepare_r(context, shapes.back()));
    }
    for (const Circle& c : Circles()) {
        GEOSGeometry* point = GEOSGeom_createPointFromXY_r(context, c.x, c.y);
        circles.push_back(GEOSBuffer_r(context, point, c.r, 4));
        GEOSGeom_destroy_r(context, point);
    }
    for (auto _ : state) {
        unsigned inside = 0;
        for (size_t i = 0; i < Circles().size(); ++i)
            inside += GEOSPreparedContains_r(context, prepared[Circles()[i].zone], circles[i]) == 1;
        benchmark::DoNotOptimize(inside);
    }
    for (GEOSGeometry* g : circles)
        GEOSGeom_destroy_r(context, g);
    for (size_t i = 0; i < shapes.size(); ++i) {
        GEOSPreparedGeom_destroy_r(context, prepared[i]);
        GEOSGeom_destroy_r(context, shapes[i]);
    }
    GEOS_finish_r(context);
}
BENCHMARK(BM_ZoneTest_Geos)->Name("ZoneTest/geos")->Unit(benchmark::kMicrosecond);
#endif

} // namespace

int main(int argc, char** argv) {
    // The zone sets make cluster models and textures: their files are looked up in an
    // empty default archive of the benchmark's own and found missing.
    const std::string folder = BenchMakeScratchDir("ZonePopulate");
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
    BenchRunWithRatios(&argc, argv);
    HandleClose(archive);
    StartupShutdown();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return BenchExitCode();
}

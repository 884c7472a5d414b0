// The zone BSP tests the population runs for every candidate instance: point in zone and
// circle wholly inside the zone, over 20 zones of 10 to 100 vertices (star-shaped, so
// concave), beside GEOS prepared geometry `contains` (point) and `covers` (the circle as
// a 16-gon buffer) on the same points and circles. Reported, nothing asserted.
#include "BenchRatio.h"

#include "Base/Rtl/Startup.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Zones/ZnLocal.h"

#include <cmath>
#include <vector>

#if __has_include(<geos_c.h>)
#include <geos_c.h>
// Defined only where the GEOS header is found; without it the two GEOS benchmarks are not compiled
// or registered, and ours run alone.
#define QV_BENCH_GEOS 1
#endif

namespace {

constexpr unsigned kZones = 20;
constexpr unsigned kQueries = 4096;
constexpr float kRadius = 12.0f;

// The bounds must hold all the zones: their centres run from -19000 to 19000 and their points
// reach 800 further.
const MapParams kParams = {-30720, -30720, 30720, 30720, 0, {0, 0, 0, 0}};

struct Query {
    unsigned zone;
    float x, y;
};

// Zone z: a star of 10 + 90·z/19 vertices around (2000 z - 19000, 0), clockwise.
std::vector<std::vector<IZones::Vertex>> Polygons() {
    std::vector<std::vector<IZones::Vertex>> out;
    for (unsigned z = 0; z < kZones; ++z) {
        // Integer division: z = 0 gives 10 vertices, z = 1 gives 14 and z = 19 gives 100.
        const unsigned n = 10 + 90 * z / (kZones - 1);
        const float cx = 2000.0f * (float)z - 19000.0f;
        std::vector<IZones::Vertex> v;
        for (unsigned i = 0; i < n; ++i) {
            // The negative angle makes the order clockwise. The radius alternates between 800 and
            // 500, which makes the notches; where n is odd, the last and first vertices are both
            // outer ones. Centres are 2000 apart, so neighbouring stars stay at least 400 apart.
            const double a = -2 * M_PI * i / n;
            const double r = i % 2 ? 500.0 : 800.0;
            v.push_back({cx + (float)(r * cos(a)), (float)(r * sin(a))});
        }
        out.push_back(v);
    }
    return out;
}

const std::vector<Query>& Queries() {
    static const std::vector<Query> queries = [] {
        std::vector<Query> q;
        uint32_t seed = 12345;
        for (unsigned i = 0; i < kQueries; ++i) {
            // A fixed linear congruential sequence, so each run asks the same queries. The low
            // bits of such a sequence repeat quickly, hence the shifts before each remainder.
            seed = seed * 1103515245 + 12345;
            const unsigned zone = (seed >> 16) % kZones;
            seed = seed * 1103515245 + 12345;
            // Offsets run from -900 to 899 around the zone's centre, 100 past the star's outer
            // radius, so the queries fall inside, in the notches and outside.
            const float dx = (float)((seed >> 8) % 1800) - 900.0f;
            seed = seed * 1103515245 + 12345;
            const float dy = (float)((seed >> 8) % 1800) - 900.0f;
            q.push_back({zone, 2000.0f * (float)zone - 19000.0f + dx, dy});
        }
        return q;
    }();
    return queries;
}

IZones::CZoneSet* Zones() {
    // Made once, on first use, and kept until the process ends. The startup list runs before the
    // zone set is constructed.
    static IZones::CZoneSet* set = [] {
        StartupRun(g_startupBase, g_startupBaseCount);
        IZones::CZoneSet* s = new IZones::CZoneSet(&kParams, 0, false);
        // Zones are added in polygon order because the benchmarks use Query::zone directly as an
        // index into the zone array.
        for (const auto& v : Polygons())
            s->m_zones.Add(&s->m_defs, 0, (unsigned)v.size(), v.data(), 0, 0, 0xFFFFFFFF, nullptr);
        return s;
    }();
    return set;
}

void BM_Point_Ours(benchmark::State& state) {
    // Fetched before the loop, so that startup and the building of the zones are not timed.
    IZones::CZoneSet* set = Zones();
    for (auto _ : state) {
        unsigned inside = 0;
        for (const Query& q : Queries())
            inside += (unsigned)set->m_zones.BspPoint(set->m_zones.m_zones.Data()[q.zone], q.x, q.y);
        benchmark::DoNotOptimize(inside);
    }
}
// One iteration answers all 4096 queries, so 409.6 us would be 0.1 us per query.
BENCHMARK(BM_Point_Ours)->Name("Point/ours")->Unit(benchmark::kMicrosecond);

void BM_Circle_Ours(benchmark::State& state) {
    IZones::CZoneSet* set = Zones();
    for (auto _ : state) {
        unsigned inside = 0;
        for (const Query& q : Queries())
            inside += (unsigned)set->m_zones.BspCircle(set->m_zones.m_zones.Data()[q.zone], q.x, q.y, kRadius);
        benchmark::DoNotOptimize(inside);
    }
}
BENCHMARK(BM_Circle_Ours)->Name("Circle/ours")->Unit(benchmark::kMicrosecond);

#ifdef QV_BENCH_GEOS
struct Geos {
    // Initialised before the constructor body, where every GEOS call needs it.
    GEOSContextHandle_t context = GEOS_init_r();
    std::vector<GEOSGeometry*> shapes;
    std::vector<const GEOSPreparedGeometry*> prepared;
    std::vector<GEOSGeometry*> points, circles;
    Geos() {
        for (const auto& v : Polygons()) {
            // GEOS wants a closed ring, so there is one more coordinate than vertices and the
            // index wraps to repeat the first. The ring takes over the sequence and the polygon
            // the ring, which leaves only the polygon to destroy.
            GEOSCoordSequence* ring = GEOSCoordSeq_create_r(context, (unsigned)v.size() + 1, 2);
            for (unsigned i = 0; i <= v.size(); ++i)
                GEOSCoordSeq_setXY_r(context, ring, i, v[i % v.size()].x, v[i % v.size()].y);
            shapes.push_back(GEOSGeom_createPolygon_r(context, GEOSGeom_createLinearRing_r(context, ring), nullptr, 0));
            prepared.push_back(GEOSPrepare_r(context, shapes.back()));
        }
        for (const Query& q : Queries()) {
            points.push_back(GEOSGeom_createPointFromXY_r(context, q.x, q.y));
            // Four segments per quarter make the 16-gon. Its corners lie on the circle, so its
            // edges come as near as 12 * cos(11.25°) = 11.77 to the centre: slightly smaller than
            // the circle our test gets.
            circles.push_back(GEOSBuffer_r(context, points.back(), kRadius, 4));
        }
    }
    ~Geos() {
        for (GEOSGeometry* g : points)
            GEOSGeom_destroy_r(context, g);
        for (GEOSGeometry* g : circles)
            GEOSGeom_destroy_r(context, g);
        for (size_t i = 0; i < shapes.size(); ++i) {
            // The prepared geometry refers to its polygon without owning it, so it goes first; the
            // context goes after everything made with it.
            GEOSPreparedGeom_destroy_r(context, prepared[i]);
            GEOSGeom_destroy_r(context, shapes[i]);
        }
        GEOS_finish_r(context);
    }
};

void BM_Point_Geos(benchmark::State& state) {
    // Built anew each time the benchmark function is called, but before the loop, so making the
    // shapes, points and buffers is not timed.
    Geos geos;
    for (auto _ : state) {
        unsigned inside = 0;
        // GEOS predicates return 1 for true, 0 for false and 2 for an error; comparing with 1
        // keeps an error from being counted as inside.
        for (size_t i = 0; i < Queries().size(); ++i)
            inside += GEOSPreparedContains_r(geos.context, geos.prepared[Queries()[i].zone], geos.points[i]) == 1;
        benchmark::DoNotOptimize(inside);
    }
}
BENCHMARK(BM_Point_Geos)->Name("Point/geos")->Unit(benchmark::kMicrosecond);

void BM_Circle_Geos(benchmark::State& state) {
    Geos geos;
    for (auto _ : state) {
        unsigned inside = 0;
        for (size_t i = 0; i < Queries().size(); ++i)
            inside += GEOSPreparedCovers_r(geos.context, geos.prepared[Queries()[i].zone], geos.circles[i]) == 1;
        benchmark::DoNotOptimize(inside);
    }
}
BENCHMARK(BM_Circle_Geos)->Name("Circle/geos")->Unit(benchmark::kMicrosecond);
#endif

} // namespace

int main(int argc, char** argv) {
    BenchRunWithRatios(&argc, argv);
    return BenchExitCode();
}

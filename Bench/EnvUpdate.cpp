// The environment's per-frame blend on a 64 x 64-chunk map with 200 circle regions and
// 50 polygon regions of 20 points, the focus crossing the map at 500 units a second
// (60 frames a second). The containment part alone is compared with GEOS prepared
// polygons on the same (point, polygon) pairs the blend tests; the blend as a whole
// has no reference, and prints its time.
#include "Engine/Map/Environment/EnvLocal.h"
#include "Engine/Services/GridWalk/GridWalk.h"
#include "Tests/Fixtures/EnvChunkWriter.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#if __has_include(<geos_c.h>)
#include <geos_c.h>
// Set only when the GEOS header is found. Without it the GEOS half below drops out and the other
// two benchmarks still build and run.
#define QV_BENCH_GEOS 1
#endif

namespace {

// Half the map's side, 64 chunks of 3072 units: 98304, so kRect runs from -98304 to 98304 on both
// axes.
constexpr float kHalf = 64 * 3072 / 2.0f;
const float kRect[4] = {-kHalf, -kHalf, kHalf, kHalf};
constexpr int kFrames = 600; // ten seconds
constexpr float kFrameTime = 1.0f / 60.0f;
constexpr float kSpeed = 500.0f;

// polygons[i] repeats the points written to the chunk for region 200 + i, so the containment
// benchmarks test the same shapes without going through the environment.
struct Scene {
    std::string chunk;
    std::vector<std::vector<MathVec2>> polygons;
    std::vector<MathVec2> focus;
};

// Built on the first call and shared from then on. The seed is fixed, so each benchmark in a run,
// and each later run of the same build, sees the same regions.
const Scene& TheScene() {
    static const Scene scene = [] {
        Scene s;
        std::mt19937 random(250);
        // Centres fall within 5% of the half side, about 4915 units either way. With radii of 300
        // to 3000 the regions overlap heavily, which gives the blend several at once.
        std::uniform_real_distribution<float> place(-kHalf * 0.05f, kHalf * 0.05f);
        std::uniform_real_distribution<float> size(300.0f, 3000.0f);
        EnvChunkWriter w;
        w.hazes.push_back({{1, 2, 3}, 1000, 4000, -10, -20});
        w.lights.push_back({});
        w.waters.push_back({});
        for (int i = 0; i < 250; ++i) {
            EnvChunkWriter::Local local;
            local.x = (int32_t)place(random);
            local.y = (int32_t)place(random);
            local.outer = (uint32_t)size(random);
            local.inner = local.outer / 2;
            local.row.index[2] = 1;
            // Odd regions set entry 3 and even ones entry 6, on top of the entry 2 they share, so
            // consecutive regions do not fill the same entries.
            local.row.index[i % 2 ? 3 : 6] = 1;
            w.locals.push_back(local);
        }
        // The last 50 become polygons of 20 points around their centres.
        for (int i = 200; i < 250; ++i) {
            EnvChunkWriter::Polygon polygon;
            // Ties the polygon to a region by its position in w.locals, so that list must be
            // complete and keep its order.
            polygon.envIndex = (uint16_t)i;
            std::vector<MathVec2> points;
            const float r = (float)w.locals[i].outer;
            for (int k = 0; k < 20; ++k) {
                // Points sit 18 degrees apart and alternate between the full radius and 0.6 of it:
                // a region of outer 1000 gets a ten-pointed star with tips at 1000 and notches at
                // 600. The outline is concave, so a convex-only test would give wrong answers.
                const float a = (float)k * 6.2831853f / 20.0f, radius = k % 2 ? r * 0.6f : r;
                const MathVec2 p = {(float)w.locals[i].x + radius * std::cos(a),
                                    (float)w.locals[i].y + radius * std::sin(a)};
                polygon.xy.push_back(p.x);
                polygon.xy.push_back(p.y);
                points.push_back(p);
            }
            w.polygons.push_back(polygon);
            s.polygons.push_back(points);
        }
        s.chunk = w.Bytes();
        // A diagonal walk through the regions' area.
        for (int f = 0; f < kFrames; ++f) {
            // Each frame advances x by 500 / 60, about 8.33 units, and y by half that. The walk
            // starts at (-4915, -2458) and its last frame, 599, lands near (76, 38).
            const float d = -kHalf * 0.05f + kSpeed * kFrameTime * (float)f;
            s.focus.push_back({d, d * 0.5f});
        }
        return s;
    }();
    return scene;
}

void BM_EnvUpdate(benchmark::State& state) {
    const Scene& s = TheScene();
    // The bytes belong to the static scene, so they outlive the environment whichever way it holds
    // them.
    Environment* env = EnvCreateFromData(kRect, (uint32_t)s.chunk.size(), s.chunk.data(), nullptr, nullptr, nullptr);
    if (!env) {
        state.SkipWithError("the scene did not import");
        return;
    }
    // One iteration is the whole walk, so the printed time covers 600 frames. The environment is
    // kept between iterations, and the focus jumps back to the start at each new one.
    for (auto _ : state)
        for (const MathVec2& focus : s.focus) {
            const float point[3] = {focus.x, focus.y, 0}, view[3] = {0, 1, 0};
            EnvUpdate(env, nullptr, kFrameTime, point, view);
        }
    EnvDestroy(env);
}
BENCHMARK(BM_EnvUpdate)->Name("EnvUpdate600Frames/ours")->Unit(benchmark::kMillisecond);

// The (point, polygon) pairs of the walk whose bounding boxes meet.
struct Pair {
    MathVec2 point;
    unsigned polygon;
};
const std::vector<Pair>& Pairs() {
    static const std::vector<Pair> pairs = [] {
        std::vector<Pair> out;
        const Scene& s = TheScene();
        for (const MathVec2& p : s.focus)
            for (unsigned i = 0; i < s.polygons.size(); ++i) {
                // The box starts inside out, so the first point sets all four sides.
                float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
                for (const MathVec2& q : s.polygons[i]) {
                    x0 = std::fmin(x0, q.x), y0 = std::fmin(y0, q.y);
                    x1 = std::fmax(x1, q.x), y1 = std::fmax(y1, q.y);
                }
                // Edges count as inside the box, so a point level with an extreme corner still
                // reaches the exact test.
                if (p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1)
                    out.push_back({p, i});
            }
        return out;
    }();
    return pairs;
}

void BM_Containment_Ours(benchmark::State& state) {
    const Scene& s = TheScene();
    std::vector<TArray<MathVec2>> polygons(s.polygons.size());
    // Copied into the engine's array type before the timed loop, so the conversion is not
    // measured.
    for (unsigned i = 0; i < s.polygons.size(); ++i)
        ArrayAssign(&polygons[i], s.polygons[i].data(), (unsigned)s.polygons[i].size());
    for (auto _ : state) {
        unsigned inside = 0;
        for (const Pair& pair : Pairs())
            inside += PolygonContainsPoint(pair.point, polygons[pair.polygon]) ? 1 : 0;
        // Using the count keeps the compiler from dropping the tests as dead work.
        benchmark::DoNotOptimize(inside);
    }
}
BENCHMARK(BM_Containment_Ours)->Name("Containment/ours")->Unit(benchmark::kMicrosecond);

#ifdef QV_BENCH_GEOS
void BM_Containment_Geos(benchmark::State& state) {
    GEOSContextHandle_t context = GEOS_init_r();
    const Scene& s = TheScene();
    std::vector<GEOSGeometry*> shapes;
    std::vector<const GEOSPreparedGeometry*> prepared;
    for (const std::vector<MathVec2>& points : s.polygons) {
        // GEOS wants a closed ring, so there is one coordinate more than there are points: for 20
        // points, index 20 wraps to point 0.
        GEOSCoordSequence* ring = GEOSCoordSeq_create_r(context, (unsigned)points.size() + 1, 2);
        for (unsigned i = 0; i <= points.size(); ++i) {
            const MathVec2& p = points[i % points.size()];
            GEOSCoordSeq_setXY_r(context, ring, i, p.x, p.y);
        }
        // The ring takes over the sequence and the polygon takes over the ring, so only the
        // polygon is destroyed at the end.
        GEOSGeometry* shell = GEOSGeom_createLinearRing_r(context, ring);
        shapes.push_back(GEOSGeom_createPolygon_r(context, shell, nullptr, 0));
        prepared.push_back(GEOSPrepare_r(context, shapes.back()));
    }
    std::vector<GEOSGeometry*> points;
    for (const Pair& pair : Pairs())
        points.push_back(GEOSGeom_createPointFromXY_r(context, pair.point.x, pair.point.y));
    for (auto _ : state) {
        unsigned inside = 0;
        // points[i] was made from Pairs()[i], so the two indices must stay in step. GEOS answers 1
        // for inside, 0 for outside and 2 for an error, hence the comparison with 1.
        for (size_t i = 0; i < points.size(); ++i)
            inside += GEOSPreparedContains_r(context, prepared[Pairs()[i].polygon], points[i]) == 1 ? 1 : 0;
        benchmark::DoNotOptimize(inside);
    }
    for (GEOSGeometry* p : points)
        GEOSGeom_destroy_r(context, p);
    for (size_t i = 0; i < shapes.size(); ++i) {
        // A prepared geometry refers to its source polygon, so it goes first; the context goes
        // last because each destroy call needs it.
        GEOSPreparedGeom_destroy_r(context, prepared[i]);
        GEOSGeom_destroy_r(context, shapes[i]);
    }
    GEOS_finish_r(context);
}
BENCHMARK(BM_Containment_Geos)->Name("Containment/geos")->Unit(benchmark::kMicrosecond);
#endif

} // namespace

int main(int argc, char** argv) {
    BenchRunWithRatios(&argc, argv);
    return BenchExitCode();
}

// Point location in the path data: 10,000 seeded points located per iteration on a
// brick maze and on a map of random rectangles of about 1k, 16k and 200k trapezoids,
// through the plane's query graph (FindTrapezoid) and, on the same wall segments, through
// CGAL's trapezoidal-map point location (Arr_trapezoid_ric_point_location) when CGAL is
// installed. Ratios only; nothing about speed is asserted anywhere.
#include "Bench/BenchPathMaps.h"
#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

#if QV_BENCH_CGAL
#include <CGAL/Arr_segment_traits_2.h>
#include <CGAL/Arr_trapezoid_ric_point_location.h>
#include <CGAL/Arrangement_2.h>
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#endif

namespace {

// The values equal the shared map kinds, so GetInput can cast one straight to BenchPathMapKind.
enum MapKind { MAZE = BENCH_PATH_MAZE, RECTANGLES = BENCH_PATH_RECTANGLES };

// The map is borrowed, not owned; the points lie within its width and height.
struct Input {
    const BenchPathMap* map;
    std::vector<MapPoint> points;
};

// Builds each kind and size once, on first use, and returns the same object afterwards, so both
// libraries are asked about identical points. The unique_ptr keeps an Input at a fixed address
// while the map grows, so earlier references stay valid. Nothing locks the cache.
const Input& GetInput(MapKind kind, int size) {
    static std::map<std::pair<int, int>, std::unique_ptr<Input>> inputs;
    std::unique_ptr<Input>& input = inputs[{kind, size}];
    if (!input) {
        input = std::make_unique<Input>();
        input->map = &BenchPathMapGet((BenchPathMapKind)kind, size);
        // The fixed seed repeats the same points in every run. Braced initialisation evaluates
        // left to right, so x takes the first draw and y the second.
        PcwRandom random(1234);
        for (int i = 0; i < 10000; ++i)
            input->points.push_back(
                MapPoint{random.Unit() * input->map->width, random.Unit() * input->map->height, 0, 0});
    }
    return *input;
}

// Imports the path once, outside the timed loop, so only the lookups are measured.
void LocateOurs(benchmark::State& state, MapKind kind) {
    const Input& input = GetInput(kind, (int)state.range(0));
    Path* path = BenchPathImport(*input.map);
    if (!path) {
        state.SkipWithError("the path data did not import");
        return;
    }
    for (auto _ : state) {
        // Summing the returned pointers gives DoNotOptimize one value that depends on every
        // lookup, so none can be dropped.
        uint64_t found = 0;
        for (const MapPoint& p : input.points)
            found += (uintptr_t)FindTrapezoid(path, p);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)input.points.size());
    // Must be read before PathDestroy below.
    state.counters["trapezoids"] = path->staticData->totalTrapezoidCount;
    PathDestroy(path);
}

void BM_Maze_Ours(benchmark::State& state) {
    LocateOurs(state, MAZE);
}
void BM_Rectangles_Ours(benchmark::State& state) {
    LocateOurs(state, RECTANGLES);
}
BENCHMARK(BM_Maze_Ours)->Name("LocateMaze/ours")->Arg(1)->Arg(16)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rectangles_Ours)->Name("LocateRectangles/ours")->Arg(1)->Arg(16)->Arg(200)->Unit(benchmark::kMillisecond);

#if QV_BENCH_CGAL
// CGAL::insert below computes a point wherever walls meet or cross, and this kernel constructs
// such points exactly.
typedef CGAL::Exact_predicates_exact_constructions_kernel Kernel;
typedef CGAL::Arr_segment_traits_2<Kernel> Traits;
typedef CGAL::Arrangement_2<Traits> Arrangement;
typedef CGAL::Arr_trapezoid_ric_point_location<Arrangement> PointLocation;

void LocateCgal(benchmark::State& state, MapKind kind) {
    const Input& input = GetInput(kind, (int)state.range(0));
    std::vector<Traits::X_monotone_curve_2> segments;
    for (const PcwSegment& s : input.map->map.walls)
        segments.push_back(Traits::X_monotone_curve_2(Kernel::Point_2(s[0], s[1]), Kernel::Point_2(s[2], s[3])));
    Arrangement arrangement;
    CGAL::insert(arrangement, segments.begin(), segments.end());
    // Attached after the insertion, so its structure is built once over the finished arrangement.
    // It refers to that arrangement, which is declared first and therefore destroyed last.
    PointLocation locator(arrangement);
    // Converted ahead of the loop to keep number construction out of the timing.
    std::vector<Kernel::Point_2> points;
    for (const MapPoint& p : input.points)
        points.push_back(Kernel::Point_2(p.x, p.y));
    for (auto _ : state) {
        uint64_t found = 0;
        for (const Kernel::Point_2& p : points) {
            const auto result = locator.locate(p);
            // The index of the kind of feature hit (vertex, edge or face), enough to make the sum
            // depend on the result.
            found += result.which();
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)points.size());
    // Includes the unbounded face, and counts faces of the arrangement, not trapezoids, so it
    // won't match the other side's counter.
    state.counters["faces"] = (double)arrangement.number_of_faces();
}

void BM_Maze_Cgal(benchmark::State& state) {
    LocateCgal(state, MAZE);
}
void BM_Rectangles_Cgal(benchmark::State& state) {
    LocateCgal(state, RECTANGLES);
}
BENCHMARK(BM_Maze_Cgal)->Name("LocateMaze/cgal")->Arg(1)->Arg(16)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rectangles_Cgal)->Name("LocateRectangles/cgal")->Arg(1)->Arg(16)->Arg(200)->Unit(benchmark::kMillisecond);
#endif

} // namespace

// The BENCHMARK lines register during static initialisation, before main runs them.
int main(int argc, char** argv) {
    BenchRunWithRatios(&argc, argv);
    return BenchExitCode();
}

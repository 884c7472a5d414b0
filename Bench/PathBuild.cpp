// Building path maps: the trapezoid map builder on grid mazes and on fields of random
// square obstacles of about 1k, 16k and 200k wall segments, beside CGAL's arrangement with
// its trapezoidal-map point location (Arr_trapezoid_ric_point_location, randomised
// incremental construction) on the same segments when CGAL is installed. Counters give
// the trapezoid and node counts, the query-graph depth (mean and max over seeded points)
// and the process's peak resident size. Ratios only; nothing about speed is asserted.
#include "Bench/BenchRatio.h"
#include "Engine/Map/Path/PathBuild.h"
#include "Engine/Map/Path/PathLocal.h"
#include "Engine/Map/Services/MapServices.h"
#include "Tests/Fixtures/OutlineWriter.h"
#include "Tests/Fixtures/PathChunkWriter.h"
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#if QV_BENCH_CGAL
#include <CGAL/Arr_segment_traits_2.h>
#include <CGAL/Arr_trapezoid_ric_point_location.h>
#include <CGAL/Arrangement_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#endif

namespace {

enum Kind { MAZE, SQUARES };

// A field of g x g square obstacles of seeded sizes inside a rectangle.
OwSet Squares(unsigned g, uint32_t seed) {
    OwSet set;
    const double cell = 10.0;
    OwAddRing(&set, 0, {{0, 0}, {g * cell, 0}, {g * cell, g * cell}, {0, g * cell}});
    PcwRandom random(seed);
    for (unsigned j = 0; j < g; ++j)
        for (unsigned i = 0; i < g; ++i) {
            const double size = 2.0 + std::round(random.Unit() * 24.0) / 4.0;
            const double x = i * cell + 1.0, y = j * cell + 1.0;
            OwAddRing(&set, 0, {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}});
        }
    set.seeds.push_back({0.5, 0.5, 0});
    return set;
}

const OwSet& GetSet(Kind kind, int thousands) {
    static std::map<std::pair<int, int>, std::unique_ptr<OwSet>> sets;
    std::unique_ptr<OwSet>& set = sets[{kind, thousands}];
    if (!set) {
        const unsigned side = (unsigned)std::sqrt(thousands * 1000.0 / (kind == MAZE ? 1.0 : 4.0));
        set = std::make_unique<OwSet>(kind == MAZE ? OwMaze(side, side, 10, 77) : Squares(side, 77));
    }
    return *set;
}

// Depth of the single descent over the stored graph, for seeded points.
void Depths(Path* path, double width, double* mean, double* max) {
    const PathMap& plane = path->staticData->map[0];
    PcwRandom random(99);
    double total = 0;
    *max = 0;
    const int points = 2000;
    for (int i = 0; i < points; ++i) {
        const float x = (float)(random.Unit() * width), y = (float)(random.Unit() * width);
        const PathQueryNode* n = plane.root;
        int depth = 0;
        while (n && n->type != SINK_NODE && depth < 100000) {
            ++depth;
            if (n->type == Y_NODE) {
                const PathYNode* y_ = (const PathYNode*)n;
                n = y > y_->y || (y == y_->y && x >= y_->x) ? y_->child0 : y_->child1;
            } else {
                const PathXNode* x_ = (const PathXNode*)n;
                const float d = (y - x_->startY) * x_->vectorX - (x - x_->startX) * x_->vectorY;
                n = d <= 0 ? x_->child0 : x_->child1;
            }
        }
        total += depth;
        *max = std::max(*max, (double)depth);
    }
    *mean = total / points;
}

void BuildOurs(benchmark::State& state, Kind kind) {
    const OwSet& set = GetSet(kind, (int)state.range(0));
    std::vector<uint8_t> content;
    for (auto _ : state) {
        content.clear();
        if (!OwBuildAll(set, &content)) {
            state.SkipWithError("the map did not build");
            return;
        }
        benchmark::DoNotOptimize(content.data());
    }
    state.counters["segments"] = (double)set.segments.size();
    const std::vector<uint8_t> chunk = OwBloatedChunk(set, content);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    const uint32_t guid[4] = {};
    Path* path = PathCreateFromData(guid, (uint32_t)chunk.size(), chunk.data(), &progress);
    if (path) {
        const PathMap& plane = path->staticData->map[0];
        state.counters["trapezoids"] = plane.trapezoidCount;
        state.counters["nodes"] = plane.xNodeCount + plane.yNodeCount + plane.sinkNodeCount;
        double mean = 0, max = 0, width = 0;
        for (const OwRing& ring : set.rings[0])
            for (const OwPoint& p : ring)
                width = std::max(width, p[0]);
        Depths(path, width, &mean, &max);
        state.counters["depthMean"] = mean;
        state.counters["depthMax"] = max;
        PathDestroy(path);
    }
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakKiB"] = (double)usage.ru_maxrss;
}

void BM_Maze_Ours(benchmark::State& state) {
    BuildOurs(state, MAZE);
}
void BM_Squares_Ours(benchmark::State& state) {
    BuildOurs(state, SQUARES);
}
BENCHMARK(BM_Maze_Ours)->Name("BuildMaze/ours")->Arg(1)->Arg(16)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Squares_Ours)->Name("BuildSquares/ours")->Arg(1)->Arg(16)->Arg(200)->Unit(benchmark::kMillisecond);

#if QV_BENCH_CGAL
// Exact predicates on double coordinates, as ours decides on its own coordinates: the
// walls of both fields meet only at their ends, so no construction is needed, and the
// exact-constructions kernel would time number types our builder never pays for.
typedef CGAL::Exact_predicates_inexact_constructions_kernel Kernel;
typedef CGAL::Arr_segment_traits_2<Kernel> Traits;
typedef CGAL::Arrangement_2<Traits> Arrangement;
typedef CGAL::Arr_trapezoid_ric_point_location<Arrangement> PointLocation;

void BuildCgal(benchmark::State& state, Kind kind) {
    const OwSet& set = GetSet(kind, (int)state.range(0));
    std::vector<Traits::X_monotone_curve_2> segments;
    for (const PathSegment& s : set.segments)
        segments.push_back(
            Traits::X_monotone_curve_2(Kernel::Point_2(s.start.x, s.start.y), Kernel::Point_2(s.end.x, s.end.y)));
    size_t faces = 0;
    for (auto _ : state) {
        Arrangement arrangement;
        PointLocation locator(arrangement);
        CGAL::insert_non_intersecting_curves(arrangement, segments.begin(), segments.end());
        faces = arrangement.number_of_faces();
        benchmark::DoNotOptimize(faces);
    }
    state.counters["faces"] = (double)faces;
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakKiB"] = (double)usage.ru_maxrss;
}

void BM_Maze_Cgal(benchmark::State& state) {
    BuildCgal(state, MAZE);
}
void BM_Squares_Cgal(benchmark::State& state) {
    BuildCgal(state, SQUARES);
}
BENCHMARK(BM_Maze_Cgal)->Name("BuildMaze/cgal")->Arg(1)->Arg(16)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Squares_Cgal)->Name("BuildSquares/cgal")->Arg(1)->Arg(16)->Arg(200)->Unit(benchmark::kMillisecond);
#endif

} // namespace

int main(int argc, char** argv) {
    BenchRunWithRatios(&argc, argv);
    return BenchExitCode();
}

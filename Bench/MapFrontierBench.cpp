// MapFrontierBench: one rebuild of the frontier of world 2 (both factions' fields
// sampled on the 25-pixel raster, traced into chains and turned into ribbons) over 60
// synthetic control points, beside the same raster sampled with every control point
// summed (no end-distance cut, no chains). The time of each and their ratio are
// printed, and the ratio goes to the summary (nothing is asserted).
#include "Game/Ui/Game/Map/GmMapLocal.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr unsigned kPoints = 60;

struct Point {
    float x, y;
    uint32_t faction;
};

// Sixty locations over a 6,000 x 4,500 picture, the two factions holding the west and
// the east with a ragged line between them.
std::vector<Point> Points() {
    std::vector<Point> points;
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (float)((seed >> 8) & 0xFFFF) / 65536.0f;
    };
    for (unsigned i = 0; i < kPoints; ++i) {
        const float x = 300 + next() * 5400, y = 300 + next() * 3900;
        const float line = 3000 + 600 * sinf(y * 0.002f);
        points.push_back(Point{x, -y, x < line ? 0u : 1u});
    }
    return points;
}

void Configure(CGmMapFrontierState* state, const std::vector<Point>& points) {
    state->SetFalloff(20, 500, 1000, 0);
    state->SetCellSize(25);
    state->SetAlphaBand(0.17f, 0.18f);
    for (unsigned i = 0; i < points.size(); ++i)
        state->SetControlPoint(i, points[i].faction, points[i].x, points[i].y);
}

void BM_Rebuild(benchmark::State& bench) {
    const std::vector<Point> points = Points();
    CGmMapFrontierState state;
    Configure(&state, points);
    size_t vertices = 0;
    for (auto _ : bench) {
        for (uint32_t faction = 0; faction < GM_MAP_FRONTIER_FACTIONS; ++faction) {
            state.TraceChains(faction);
            TArray<GmMapRibbonVertex> ribbon;
            TArray<uint16_t> indices;
            state.BuildRibbon(0.5f, &ribbon, &indices);
            vertices += ribbon.Count();
            state.FreeChains();
        }
    }
    benchmark::DoNotOptimize(vertices);
}

// The same raster, every sample summing every control point's weight.
void BM_RasterAllPoints(benchmark::State& bench) {
    const std::vector<Point> points = Points();
    CGmMapFrontierState state;
    Configure(&state, points);
    float bounds[4];
    unsigned columns = 0, rows = 0;
    state.CalculateRasterBounds(bounds, &columns, &rows);
    const float k = 1.0f / 20, start = 500, end = 1000;
    const float w0 = 1 / (k * start + 1), m = w0 / (end - start);
    float sink = 0;
    for (auto _ : bench) {
        for (uint32_t faction = 0; faction < GM_MAP_FRONTIER_FACTIONS; ++faction)
            for (unsigned r = 0; r < rows; ++r)
                for (unsigned c = 0; c < columns; ++c) {
                    const float x = bounds[0] + (float)(c + 1) * 25, y = bounds[1] + (float)(r + 1) * 25;
                    float own = 0, other = 0;
                    for (const Point& p : points) {
                        const float d = std::sqrt((p.x - x) * (p.x - x) + (p.y - y) * (p.y - y));
                        const float w = d < start ? 1 / (k * d + 1) : m * end - m * d;
                        (p.faction == faction ? own : other) += w;
                    }
                    sink += own / (own + 1) - other / (other + 1);
                }
    }
    benchmark::DoNotOptimize(sink);
}

BENCHMARK(BM_Rebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RasterAllPoints)->Unit(benchmark::kMillisecond);

} // namespace

// Above 1: the rebuild, chains and ribbons included, is faster than the uncut raster.
int main(int argc, char** argv) {
    return BenchPairMain(argc, argv, "frontier rebuild", "BM_Rebuild", "BM_RasterAllPoints",
                         [](double rebuild, double all) {
                             printf("\nrebuild of both factions: %.2f ms; the raster summing every point: %.2f ms "
                                    "(%u points, cell 25)\n",
                                    rebuild * 1e3, all * 1e3, kPoints);
                         });
}

// Grid walks and the point-in-polygon test: 10,000 segment walks over a 200 x 200 grid
// beside a brute-force walk that samples each segment at a twentieth of a cell and
// keeps the cells it lands in, and 1,000 point-in-polygon queries on a 100-point star.
// The sampler stands in for the reference (no library walks grids); ratios only.
#include "Engine/Services/GridWalk/GridWalk.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kCells = 200;
constexpr float kCellSize = 10.0f;
// Lower x and y, then upper x and y: 200 cells of 10 units give a square from 0 to 2000.
const float kGrid[4] = {0, 0, kCells* kCellSize, kCells* kCellSize};

struct Segment {
    MathVec2 a, b;
};

// Built on the first call and shared, so both walks see the same segments. Ends are drawn from
// -100 to 2100, so a segment may start outside the grid or miss it. Braces evaluate left to right,
// which fixes the order of the draws as a.x, a.y, b.x, b.y.
const std::vector<Segment>& Segments() {
    static const std::vector<Segment> segments = [] {
        std::vector<Segment> s;
        std::mt19937 random(10000);
        std::uniform_real_distribution<float> coordinate(-100.0f, kCells * kCellSize + 100.0f);
        for (int i = 0; i < 10000; ++i)
            s.push_back({{coordinate(random), coordinate(random)}, {coordinate(random), coordinate(random)}});
        return s;
    }();
    return segments;
}

void BM_SegmentWalk_Ours(benchmark::State& state) {
    for (auto _ : state) {
        uint64_t visited = 0;
        for (const Segment& s : Segments()) {
            GridWalk walk;
            GridWalkInit(&walk, kGrid, kCells, kCells);
            if (!GridWalkSegment(&walk, s.a, s.b))
                continue;
            // A successful GridWalkSegment has already put the first cell in walk.cell, so the
            // cell is used before the first GridWalkNext.
            do
                visited += walk.cell[0] ^ walk.cell[1];
            while (GridWalkNext(&walk));
        }
        benchmark::DoNotOptimize(visited);
    }
}
BENCHMARK(BM_SegmentWalk_Ours)->Name("SegmentWalk/ours")->Unit(benchmark::kMillisecond);

void BM_SegmentWalk_Sampled(benchmark::State& state) {
    for (auto _ : state) {
        uint64_t visited = 0;
        for (const Segment& s : Segments()) {
            const float dx = s.b.x - s.a.x, dy = s.b.y - s.a.y;
            // Samples lie at most 0.5 units apart: a length of 100 gives 201 steps. The added 1
            // also keeps a segment of zero length from dividing by zero below.
            const int steps = (int)(std::sqrt(dx * dx + dy * dy) / (kCellSize / 20.0f)) + 1;
            // No cell has this index (the highest is 39999), so the first cell met is counted.
            uint32_t last = 0xFFFFFFFF;
            for (int i = 0; i <= steps; ++i) {
                const float t = (float)i / (float)steps, x = s.a.x + dx * t, y = s.a.y + dy * t;
                // The upper limit is excluded because x = 2000 would give column 200, one past the
                // last.
                if (x < 0 || y < 0 || x >= kGrid[2] || y >= kGrid[3])
                    continue;
                // Rows count down from the upper edge: y = 1995 is in row 0 and y = 5 in row 199.
                const uint32_t column = (uint32_t)(x / kCellSize), row = (uint32_t)((kGrid[3] - y) / kCellSize);
                const uint32_t cell = row * kCells + column;
                // Neighbouring samples often share a cell, which is added once. A cell clipped at
                // a corner between two samples is missed, so this sum need not equal that of the
                // other walk.
                if (cell != last)
                    visited += column ^ row;
                last = cell;
            }
        }
        benchmark::DoNotOptimize(visited);
    }
}
BENCHMARK(BM_SegmentWalk_Sampled)->Name("SegmentWalk/sampled")->Unit(benchmark::kMillisecond);

void BM_PolygonContainsPoint(benchmark::State& state) {
    TArray<MathVec2> star;
    // Even points lie at radius 1000 and odd ones at 400, 3.6 degrees apart, which makes a concave
    // outline with 50 tips. The queries reach out to 1100, so some fall outside it.
    for (int i = 0; i < 100; ++i) {
        const float angle = (float)i * 6.2831853f / 100.0f, radius = i % 2 ? 400.0f : 1000.0f;
        ArrayAdd(&star, MathVec2{radius * std::cos(angle), radius * std::sin(angle)});
    }
    std::vector<MathVec2> points;
    std::mt19937 random(1000);
    std::uniform_real_distribution<float> coordinate(-1100.0f, 1100.0f);
    for (int i = 0; i < 1000; ++i)
        points.push_back({coordinate(random), coordinate(random)});
    for (auto _ : state) {
        unsigned inside = 0;
        for (const MathVec2& p : points)
            inside += PolygonContainsPoint(p, star);
        benchmark::DoNotOptimize(inside);
    }
}
BENCHMARK(BM_PolygonContainsPoint)->Name("PolygonContainsPoint/ours")->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    BenchRunWithRatios(&argc, argv);
    return BenchExitCode();
}

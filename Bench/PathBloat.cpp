// The path chunk's plane build from a terrain: the terrain flood with its trace and
// simplification, then the build of every plane, on seeded hill fields of 512 x 512 and
// 1,024 x 1,024 samples with 100 to 2,000 prop wall segments (square floors of one prop
// layer), beside Recast's navmesh build (rasterise, compact, regions, contours, polygon
// mesh) of the same terrain's triangles when Recast is installed. Counters give the
// terrain segments and the process's peak resident size. Ratios only; nothing about speed
// is asserted.
#include "Bench/BenchRatio.h"
#include "Base/Rtl/Crc.h"
#include "Engine/Map/Path/PathData.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Services/MapServices.h"
#include "Tests/Fixtures/HeightFieldWriter.h"
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

#if QV_BENCH_RECAST
#include <recastnavigation/Recast.h>
#endif

namespace {

const HfwField& Field(uint32_t samples) {
    static std::map<uint32_t, std::unique_ptr<HfwField>> fields;
    std::unique_ptr<HfwField>& f = fields[samples];
    if (!f)
        f = std::make_unique<HfwField>(HfwHillField(samples));
    return *f;
}

double PeakMegabytes() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void BM_Ours(benchmark::State& state) {
    const HfwField& field = Field((uint32_t)state.range(0));
    const HfwOutline outline = HfwSquareFloors(field, (unsigned)state.range(1));
    size_t terrainSegments = 0;
    uint32_t crc = 0;
    for (auto _ : state) {
        PathGatherInput in{};
        in.flood.samples[0] = field.across;
        in.flood.samples[1] = field.down;
        in.flood.heights = field.heights.data();
        in.flood.left = field.left;
        in.flood.top = field.top;
        in.flood.startCount = (unsigned)field.starts.size();
        in.flood.starts = (const float(*)[2])field.starts.data();
        in.collisionPointCount = (unsigned)outline.points.size();
        in.collisionPoints = outline.points.data();
        in.propTableCount = (unsigned)outline.layerProps.size();
        in.propTable = outline.layerProps.data();
        PathGathered gathered;
        PathBloatLog log;
        if (!PathGather(in, &log, &gathered)) {
            state.SkipWithError("gather failed");
            return;
        }
        terrainSegments = 0;
        for (const PathSegment& s : gathered.segments)
            terrainSegments += s.map == 0;
        TArray<uint8_t> content;
        if (!PathBuildAll(MAP_STAGE_BLOAT, gathered, nullptr, &log, &content)) {
            state.SkipWithError("build failed");
            return;
        }
        crc = CrcCompute(0, content.Data(), content.Count());
    }
    state.counters["terrainSegments"] = (double)terrainSegments;
    // The built planes' CRC-32: the dev build's test of the same field expects the same
    // (PathWholeMap.BenchFieldBuildsTheSameBytesInEveryBuild).
    char label[32];
    snprintf(label, sizeof label, "crc %08x", crc);
    state.SetLabel(label);
    state.counters["peakMB"] = PeakMegabytes();
}

constexpr int64_t kSizes[] = {512, 1024};
BENCHMARK(BM_Ours)
    ->Name("PathBloat/ours")
    ->ArgsProduct({{kSizes[0], kSizes[1]}, {100, 2000}})
    ->Unit(benchmark::kMillisecond);

#if QV_BENCH_RECAST
// Recast on the terrain's two triangles a cell (y up: z is the terrain's height negated),
// one tile over the whole field, walkable slope 35 degrees.
void BM_Recast(benchmark::State& state) {
    const HfwField& field = Field((uint32_t)state.range(0));
    const uint32_t n = field.across;
    std::vector<float> verts;
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x)
            for (float v : {field.X(x), -field.heights[(size_t)y * n + x], -field.Y(y)})
                verts.push_back(v);
    std::vector<int> tris;
    for (uint32_t y = 0; y + 1 < n; ++y)
        for (uint32_t x = 0; x + 1 < n; ++x) {
            const int a = (int)(y * n + x), b = a + 1, c = a + (int)n, d = c + 1;
            for (int i : {a, c, b, b, c, d})
                tris.push_back(i);
        }
    for (auto _ : state) {
        rcContext context(false);
        rcConfig cfg{};
        cfg.cs = 96;
        cfg.ch = 8;
        cfg.walkableSlopeAngle = 35;
        cfg.walkableHeight = 4;
        cfg.walkableClimb = 6;
        cfg.maxSimplificationError = 1.3f;
        cfg.mergeRegionArea = 20;
        cfg.maxVertsPerPoly = 6;
        rcCalcBounds(verts.data(), (int)verts.size() / 3, cfg.bmin, cfg.bmax);
        rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
        std::vector<unsigned char> areas(tris.size() / 3, 0);
        rcHeightfield* solid = rcAllocHeightfield();
        rcCompactHeightfield* chf = rcAllocCompactHeightfield();
        rcContourSet* contours = rcAllocContourSet();
        rcPolyMesh* poly = rcAllocPolyMesh();
        rcMarkWalkableTriangles(&context, cfg.walkableSlopeAngle, verts.data(), (int)verts.size() / 3, tris.data(),
                                (int)areas.size(), areas.data());
        const bool ok =
            rcCreateHeightfield(&context, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch) &&
            rcRasterizeTriangles(&context, verts.data(), (int)verts.size() / 3, tris.data(), areas.data(),
                                 (int)areas.size(), *solid, cfg.walkableClimb) &&
            rcBuildCompactHeightfield(&context, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf) &&
            rcBuildDistanceField(&context, *chf) &&
            rcBuildRegions(&context, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea) &&
            rcBuildContours(&context, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *contours) &&
            rcBuildPolyMesh(&context, *contours, cfg.maxVertsPerPoly, *poly);
        benchmark::DoNotOptimize(poly->npolys);
        rcFreePolyMesh(poly);
        rcFreeContourSet(contours);
        rcFreeCompactHeightfield(chf);
        rcFreeHeightField(solid);
        if (!ok) {
            state.SkipWithError("recast failed");
            return;
        }
    }
    state.counters["peakMB"] = PeakMegabytes();
}
BENCHMARK(BM_Recast)
    ->Name("PathBloat/recast")
    ->ArgsProduct({{kSizes[0], kSizes[1]}, {100, 2000}})
    ->Unit(benchmark::kMillisecond);
#endif

} // namespace

int main(int argc, char** argv) {
    BenchRunWithRatios(&argc, argv);
    return BenchExitCode();
}

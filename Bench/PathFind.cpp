// Path search: 10,000 seeded start and goal pairs per iteration on a brick maze and on a
// map of random rectangular rooms joined along shared edges (every room reachable) of
// about 1k, 16k and 200k trapezoids, with search radius 5,000
// and 20,000, through PathFindPath, beside Detour (when Recast and Detour are installed):
// a tiled navmesh that Recast builds from a height field of the same walkable area, walls
// left as gaps of two cells, queried with findNearestPoly, findPath and findStraightPath
// (Detour has no radius; it searches the whole mesh). Reports microseconds per query
// (p50, p99), our nodes expanded per query, the share of our answers that end at their
// goal and the share of our legs that cross a wall (0 expected; the check allows a hair
// at a wall's end) as counters, and prints the ratios; nothing about speed is asserted.
#include "Bench/BenchPathMaps.h"
#include "Bench/BenchRatio.h"
#include "Tests/Engine/Map/Path/PathWallCheck.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#if QV_BENCH_DETOUR
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include <recastnavigation/Recast.h>
#endif

namespace {

enum MapKind { MAZE = BENCH_PATH_MAZE, ROOMS = BENCH_PATH_ROOMS };
constexpr int kQueries = 10000;

// Floor rectangles {x0, y0, x1, y1} of the walkable area with the walls left open.
typedef std::array<float, 4> Floor;

struct Input {
    const PcwPlane* plane;
    float width, height;
    std::vector<std::pair<MapPoint, MapPoint>> queries;
    std::vector<Floor> floors;
};

// Every trapezoid's floor shrunk by `gap` on each side, and a floor across every shared
// stretch of two trapezoids' horizontal edges, so only walls separate the floors.
std::vector<Floor> Floors(const PcwPlane& plane, float gap) {
    std::vector<Floor> floors;
    for (size_t i = 0; i < plane.trapezoids.size(); ++i) {
        const PcwTrapezoid& z = plane.trapezoids[i];
        floors.push_back({z.bottomLeftX + gap, z.bottomY + gap, z.bottomRightX - gap, z.topY - gap});
        for (int32_t a : z.above) {
            if (a < 0)
                continue;
            const PcwTrapezoid& u = plane.trapezoids[a];
            const float x0 = std::max(z.topLeftX, u.bottomLeftX) + gap,
                        x1 = std::min(z.topRightX, u.bottomRightX) - gap;
            if (x1 > x0)
                floors.push_back({x0, z.topY - gap - 1, x1, z.topY + gap + 1});
        }
    }
    return floors;
}

const Input& GetInput(MapKind kind, int size) {
    static std::map<std::pair<int, int>, std::unique_ptr<Input>> inputs;
    std::unique_ptr<Input>& input = inputs[{kind, size}];
    if (!input) {
        input = std::make_unique<Input>();
        const BenchPathMap& map = BenchPathMapGet((BenchPathMapKind)kind, size);
        input->plane = &map.map.plane;
        input->width = map.width;
        input->height = map.height;
        input->floors = Floors(*input->plane, 10);
        PcwRandom random(4321);
        for (int i = 0; i < kQueries; ++i) {
            // Pairs near each other on the map, so the radius matters.
            const float x = random.Unit() * input->width, y = random.Unit() * input->height;
            const float gx = std::clamp(x + (random.Unit() - 0.5f) * 6000, 0.0f, input->width);
            const float gy = std::clamp(y + (random.Unit() - 0.5f) * 6000, 0.0f, input->height);
            input->queries.push_back({MapPoint{x, y, 0, 0}, MapPoint{gx, gy, 0, 0}});
        }
    }
    return *input;
}

void Percentiles(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

void FindOurs(benchmark::State& state, MapKind kind) {
    const Input& input = GetInput(kind, (int)state.range(0));
    const float radius = (float)state.range(1);
    Path* path = BenchPathImport(BenchPathMapGet((BenchPathMapKind)kind, (int)state.range(0)));
    if (!path) {
        state.SkipWithError("the path data did not import");
        return;
    }
    std::vector<MapPoint> points(256);
    std::vector<double> micros;
    uint64_t expanded = 0;
    for (auto _ : state) {
        micros.clear();
        expanded = 0;
        uint64_t found = 0;
        for (const auto& q : input.queries) {
            const auto begin = std::chrono::steady_clock::now();
            unsigned count = 0;
            PathFindPath(path, q.first, q.second, radius, (unsigned)points.size(), &count, points.data());
            micros.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
            found += count;
            expanded += path->lastExpanded;
        }
        benchmark::DoNotOptimize(found);
    }
    Percentiles(state, micros);
    state.counters["nodes"] = (double)expanded / kQueries; // expanded per query
    // Outside the timing: every leg of every answer against the walls of its plane.
    uint64_t legs = 0, crossed = 0, reached = 0;
    for (const auto& q : input.queries) {
        unsigned count = 0;
        PathFindPath(path, q.first, q.second, radius, (unsigned)points.size(), &count, points.data());
        if (count && std::fabs(points[count - 1].x - q.second.x) < 0.5f &&
            std::fabs(points[count - 1].y - q.second.y) < 0.5f)
            ++reached;
        MapPoint from = q.first;
        for (unsigned k = 0; k < count; ++k) {
            const PathMap& plane = path->staticData->map[from.plane < path->staticData->map.Count() ? from.plane : 0];
            crossed += PathLegCrossesWall(plane, from, points[k]) ? 1 : 0;
            ++legs;
            from = points[k];
        }
    }
    state.counters["reached"] = (double)reached / kQueries;                  // answers that end at their goal
    state.counters["crossed"] = legs ? (double)crossed / (double)legs : 0.0; // share of legs through a wall
    state.SetItemsProcessed(state.iterations() * kQueries);
    PathDestroy(path);
}

void BM_Maze_Ours(benchmark::State& state) {
    FindOurs(state, MAZE);
}
void BM_Rooms_Ours(benchmark::State& state) {
    FindOurs(state, ROOMS);
}
const std::vector<std::vector<int64_t>> kArgs = {{1, 16, 200}, {5000, 20000}};
BENCHMARK(BM_Maze_Ours)->Name("FindMaze/ours")->ArgsProduct(kArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rooms_Ours)->Name("FindRooms/ours")->ArgsProduct(kArgs)->Unit(benchmark::kMillisecond);

#if QV_BENCH_DETOUR
constexpr float kCell = 5.0f;
constexpr int kTileCells = 64;
constexpr int kBorder = 3;

struct NavMesh {
    dtNavMesh* mesh = nullptr;
    dtNavMeshQuery* query = nullptr;
    ~NavMesh() {
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(mesh);
    }
};

// One tile of the navmesh from the floors that overlap it; null data for an empty tile.
void BuildTile(const std::vector<Floor>& floors, const float bmin[3], const float bmax[3], int tx, int ty,
               dtNavMesh* mesh) {
    rcContext context(false);
    rcConfig cfg{};
    cfg.cs = kCell;
    cfg.ch = 1;
    cfg.walkableSlopeAngle = 45;
    cfg.walkableHeight = 2;
    cfg.walkableClimb = 1;
    cfg.walkableRadius = 0;
    cfg.maxEdgeLen = 0;
    cfg.maxSimplificationError = 1.3f;
    cfg.minRegionArea = 0;
    cfg.mergeRegionArea = 20;
    cfg.maxVertsPerPoly = 6;
    cfg.tileSize = kTileCells;
    cfg.borderSize = kBorder;
    cfg.width = cfg.height = kTileCells + 2 * kBorder;
    const float tileWorld = kTileCells * kCell;
    cfg.bmin[0] = bmin[0] + tx * tileWorld - kBorder * kCell;
    cfg.bmin[1] = bmin[1];
    cfg.bmin[2] = bmin[2] + ty * tileWorld - kBorder * kCell;
    cfg.bmax[0] = bmin[0] + (tx + 1) * tileWorld + kBorder * kCell;
    cfg.bmax[1] = bmax[1];
    cfg.bmax[2] = bmin[2] + (ty + 1) * tileWorld + kBorder * kCell;

    std::vector<float> verts;
    std::vector<int> tris;
    for (const Floor& f : floors) {
        if (f[2] < cfg.bmin[0] || f[0] > cfg.bmax[0] || f[3] < cfg.bmin[2] || f[1] > cfg.bmax[2] || f[2] <= f[0] ||
            f[3] <= f[1])
            continue;
        const int base = (int)verts.size() / 3;
        for (float v : {f[0], 0.0f, f[1], f[2], 0.0f, f[1], f[2], 0.0f, f[3], f[0], 0.0f, f[3]})
            verts.push_back(v);
        for (int i : {0, 2, 1, 0, 3, 2})
            tris.push_back(base + i);
    }
    if (tris.empty())
        return;
    std::vector<unsigned char> areas(tris.size() / 3, RC_WALKABLE_AREA);
    rcHeightfield* solid = rcAllocHeightfield();
    rcCompactHeightfield* chf = rcAllocCompactHeightfield();
    rcContourSet* contours = rcAllocContourSet();
    rcPolyMesh* poly = rcAllocPolyMesh();
    bool ok = rcCreateHeightfield(&context, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch) &&
              rcRasterizeTriangles(&context, verts.data(), (int)verts.size() / 3, tris.data(), areas.data(),
                                   (int)areas.size(), *solid, cfg.walkableClimb) &&
              rcBuildCompactHeightfield(&context, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf) &&
              rcBuildDistanceField(&context, *chf) &&
              rcBuildRegions(&context, *chf, cfg.borderSize, cfg.minRegionArea, cfg.mergeRegionArea) &&
              rcBuildContours(&context, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *contours) &&
              rcBuildPolyMesh(&context, *contours, cfg.maxVertsPerPoly, *poly);
    if (ok && poly->npolys) {
        for (int i = 0; i < poly->npolys; ++i)
            poly->flags[i] = 1;
        dtNavMeshCreateParams params{};
        params.verts = poly->verts;
        params.vertCount = poly->nverts;
        params.polys = poly->polys;
        params.polyAreas = poly->areas;
        params.polyFlags = poly->flags;
        params.polyCount = poly->npolys;
        params.nvp = poly->nvp;
        // The floors are flat, so the polygons are their own detail: Detour makes it from
        // them. (The distro's rcBuildPolyMeshDetail crashed on these tiles.)
        params.walkableHeight = 2;
        params.walkableRadius = 0;
        params.walkableClimb = 1;
        params.tileX = tx;
        params.tileY = ty;
        rcVcopy(params.bmin, poly->bmin);
        rcVcopy(params.bmax, poly->bmax);
        params.cs = cfg.cs;
        params.ch = cfg.ch;
        params.buildBvTree = true;
        unsigned char* data = nullptr;
        int size = 0;
        if (dtCreateNavMeshData(&params, &data, &size))
            if (dtStatusFailed(mesh->addTile(data, size, DT_TILE_FREE_DATA, 0, nullptr)))
                dtFree(data);
    }
    rcFreePolyMesh(poly);
    rcFreeContourSet(contours);
    rcFreeCompactHeightfield(chf);
    rcFreeHeightField(solid);
}

NavMesh* GetNavMesh(MapKind kind, int size) {
    static std::map<std::pair<int, int>, std::unique_ptr<NavMesh>> meshes;
    std::unique_ptr<NavMesh>& nav = meshes[{kind, size}];
    if (nav)
        return nav.get();
    const Input& input = GetInput(kind, size);
    nav = std::make_unique<NavMesh>();
    const float bmin[3] = {-100, -1, -100}, bmax[3] = {input.width + 100, 5, input.height + 100};
    const float tileWorld = kTileCells * kCell;
    const int tilesX = (int)std::ceil((bmax[0] - bmin[0]) / tileWorld);
    const int tilesY = (int)std::ceil((bmax[2] - bmin[2]) / tileWorld);
    int tileBits = 1;
    while ((1 << tileBits) < tilesX * tilesY)
        ++tileBits;
    dtNavMeshParams params{};
    rcVcopy(params.orig, bmin);
    params.tileWidth = params.tileHeight = tileWorld;
    params.maxTiles = 1 << tileBits;
    params.maxPolys = 1 << (22 - tileBits);
    nav->mesh = dtAllocNavMesh();
    if (dtStatusFailed(nav->mesh->init(&params)))
        return nullptr;
    for (int ty = 0; ty < tilesY; ++ty)
        for (int tx = 0; tx < tilesX; ++tx)
            BuildTile(input.floors, bmin, bmax, tx, ty, nav->mesh);
    nav->query = dtAllocNavMeshQuery();
    if (dtStatusFailed(nav->query->init(nav->mesh, 65535)))
        return nullptr;
    return nav.get();
}

void FindDetour(benchmark::State& state, MapKind kind) {
    const Input& input = GetInput(kind, (int)state.range(0));
    NavMesh* nav = GetNavMesh(kind, (int)state.range(0));
    if (!nav) {
        state.SkipWithError("the navmesh was not built");
        return;
    }
    dtQueryFilter filter;
    const float extents[3] = {20, 4, 20};
    std::vector<dtPolyRef> corridor(4096), straightRefs(256);
    std::vector<float> straight(256 * 3);
    std::vector<unsigned char> straightFlags(256);
    std::vector<double> micros;
    uint64_t reached = 0;
    for (auto _ : state) {
        micros.clear();
        uint64_t found = 0;
        for (const auto& q : input.queries) {
            const auto begin = std::chrono::steady_clock::now();
            const float start[3] = {q.first.x, 0, q.first.y}, goal[3] = {q.second.x, 0, q.second.y};
            float nearStart[3], nearGoal[3];
            dtPolyRef startRef = 0, goalRef = 0;
            nav->query->findNearestPoly(start, extents, &filter, &startRef, nearStart);
            nav->query->findNearestPoly(goal, extents, &filter, &goalRef, nearGoal);
            int count = 0, straightCount = 0;
            dtStatus status = DT_FAILURE;
            if (startRef && goalRef) {
                status = nav->query->findPath(startRef, goalRef, nearStart, nearGoal, &filter, corridor.data(), &count,
                                              (int)corridor.size());
                if (count)
                    nav->query->findStraightPath(nearStart, nearGoal, corridor.data(), count, straight.data(),
                                                 straightFlags.data(), straightRefs.data(), &straightCount, 256);
            }
            micros.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
            found += straightCount;
            // Whether the search reached the goal's polygon (a partial result ends short of it).
            reached += dtStatusSucceed(status) && !dtStatusDetail(status, DT_PARTIAL_RESULT) && straightCount ? 1 : 0;
        }
        benchmark::DoNotOptimize(found);
    }
    Percentiles(state, micros);
    state.counters["reached"] = (double)reached / ((double)kQueries * (double)state.iterations());
    state.SetItemsProcessed(state.iterations() * kQueries);
}

void BM_Maze_Detour(benchmark::State& state) {
    FindDetour(state, MAZE);
}
void BM_Rooms_Detour(benchmark::State& state) {
    FindDetour(state, ROOMS);
}
// Detour searches the whole mesh, so it stands beside our widest radius only: at the
// narrow one ours gives up on the pairs whose way round is longer than the radius, and
// the two rows would not be doing the same work.
const std::vector<std::vector<int64_t>> kDetourArgs = {{1, 16, 200}, {20000}};
BENCHMARK(BM_Maze_Detour)->Name("FindMaze/detour")->ArgsProduct(kDetourArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rooms_Detour)->Name("FindRooms/detour")->ArgsProduct(kDetourArgs)->Unit(benchmark::kMillisecond);
#endif

} // namespace

int main(int argc, char** argv) {
    BenchRunWithRatios(&argc, argv);
    return BenchExitCode();
}

// Terrain query benchmark: one million altitude queries at radii 0, 32, 96 and 300 on a
// 1,024 x 1,024 fractal height field, beside Bullet's btHeightfieldTerrainShape (the
// triangles of the circle's box, their highest corner) and, for radius 0, an Embree
// vertical ray; and 100,000 rays of 5,000 to 40,000 units beside Bullet's ray test on
// the heightfield and an Embree BVH of the same triangles. Queries per second and ratios
// are printed, nothing is asserted.
#include "Base/Rtl/Startup.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Bench/BenchRatio.h"
#include "Bench/TerrainFbm.h"

#include <benchmark/benchmark.h>

#if __has_include(<embree3/rtcore.h>)
#include <embree3/rtcore.h>
// Set when the Embree header is found; it gates the Embree benchmarks and their ratio lines in
// main, so both must stay under the same macro.
#define QV_TRN_EMBREE 1
#endif
#ifdef QV_HAVE_BULLET
#include <btBulletCollisionCommon.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#endif

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Side in cells of 96 units, so the map is 98,304 units wide and has 1,025 height samples along
// each edge.
constexpr uint32_t kQuerySide = 1024;
constexpr int kAltitudes = 1000000;
constexpr int kRays = 100000;

TrnTerrain* s_queryTerrain;
// Filled in main before any benchmark runs. Bullet's shape keeps a pointer into this vector
// instead of copying it, so it must not be resized while a QueryBullet exists.
std::vector<float> s_queryHeights; // row-major (side + 1)^2, as the references read them

struct QueryRay {
    MathVec3 origin, direction;
    float distance;
};

// The fixed seed gives each library the same circles for a given radius. The margin keeps the
// whole circle on the map: at radius 300 the centres lie between 310 and 97,994.
std::vector<MathCircle> QueryCircles(float radius) {
    std::mt19937 rng(137);
    std::uniform_real_distribution<float> where(radius + 10, kQuerySide * 96.0f - radius - 10);
    std::vector<MathCircle> out(kAltitudes);
    for (MathCircle& c : out)
        c = {where(rng), where(rng), radius};
    return out;
}

std::vector<QueryRay> QueryRays() {
    std::mt19937 rng(138);
    std::uniform_real_distribution<float> where(0, kQuerySide * 96.0f), angle(0, 6.2831853f), length(5000, 40000);
    std::vector<QueryRay> out(kRays);
    for (QueryRay& r : out) {
        // The random draws have a fixed order: the angle first, then x, y and the length, since
        // braced lists evaluate from left to right. Changing that order changes the whole ray set.
        const float a = angle(rng);
        // Unit length, as 0.8 squared plus 0.6 squared is 1, so a ray's distance is in world
        // units. z grows downwards: from -4000 a ray reaches z = 0 after about 6,667 units, and
        // the shortest, 5,000 units, ends at -1000.
        const float down[3] = {std::cos(a) * 0.8f, std::sin(a) * 0.8f, 0.6f};
        r = {{where(rng), where(rng), -4000}, {down[0], down[1], down[2]}, length(rng)};
    }
    return out;
}

void BM_Altitude(benchmark::State& state) {
    const std::vector<MathCircle> circles = QueryCircles((float)state.range(0));
    for (auto _ : state) {
        float sum = 0;
        for (const MathCircle& c : circles) {
            float altitude = 0;
            TrnQueryAltitude(s_queryTerrain, c, &altitude, nullptr);
            // The altitudes are summed and the sum handed to DoNotOptimize so that the compiler
            // can't drop the queries.
            sum += altitude;
        }
        benchmark::DoNotOptimize(sum);
    }
    // This counter kind multiplies by the iterations before dividing by the time, so the value is
    // the queries of one pass: a million in 0.2 s reads as 5 million per second.
    state.counters["queries_per_s"] = benchmark::Counter((double)kAltitudes, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Altitude)->Name("altitude/ours")->Arg(0)->Arg(32)->Arg(96)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_Rays(benchmark::State& state) {
    const std::vector<QueryRay> rays = QueryRays();
    for (auto _ : state) {
        unsigned hits = 0;
        for (const QueryRay& r : rays) {
            // A fresh copy for each ray, because the query takes the distance by pointer and the
            // shared ray list must stay the same for the next iteration.
            float distance = r.distance;
            hits += TrnQueryIntersect(s_queryTerrain, r.origin, r.direction, &distance);
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["queries_per_s"] = benchmark::Counter((double)kRays, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Rays)->Name("rays/ours")->Unit(benchmark::kMillisecond);

#ifdef QV_HAVE_BULLET
// The heightfield centred as Bullet keeps it: local x = world x - half width, y likewise.
struct QueryBullet {
    btHeightfieldTerrainShape* shape;
    btCollisionObject* object;
    // config and broadphase are direct members, so they exist before the constructor body hands
    // their addresses to the dispatcher and the world, and outlive both in the destructor.
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher* dispatcher;
    btDbvtBroadphase broadphase;
    btCollisionWorld* world;
    float minZ, maxZ;

    QueryBullet() {
        minZ = *std::min_element(s_queryHeights.begin(), s_queryHeights.end());
        maxZ = *std::max_element(s_queryHeights.begin(), s_queryHeights.end());
        // The 2 makes z the up axis. The samples are raw floats, and the shape wants their true
        // minimum and maximum because it centres itself on the middle of that range.
        shape = new btHeightfieldTerrainShape(kQuerySide + 1, kQuerySide + 1, s_queryHeights.data(), 1, minZ, maxZ, 2,
                                              PHY_FLOAT, false);
        // Samples are one unit apart until scaled: 96 spreads them to the cell size, and z keeps
        // its heights.
        shape->setLocalScaling(btVector3(96, 96, 1));
        object = new btCollisionObject;
        object->setCollisionShape(shape);
        btTransform at;
        at.setIdentity();
        // Undoes the centring in all three axes. With heights from -500 to 100 the shape's local
        // zero stands for world z = -200, so the object is placed there.
        at.setOrigin(btVector3(kQuerySide * 48.0f, kQuerySide * 48.0f, (minZ + maxZ) / 2));
        object->setWorldTransform(at);
        dispatcher = new btCollisionDispatcher(&config);
        world = new btCollisionWorld(dispatcher, &broadphase, &config);
        world->addCollisionObject(object);
        world->updateAabbs();
    }
    ~QueryBullet() {
        // Taken down from user to used: the world first, then the dispatcher it points to, then
        // the object, and last the shape the object refers to.
        world->removeCollisionObject(object);
        delete world;
        delete dispatcher;
        delete object;
        delete shape;
    }
};

// Keeps the smallest z of the triangles visited, which is the highest point as z grows downwards:
// corners at -120, -80 and -200 give -200. Corners outside the box count too, and with no triangle
// the result stays infinity.
struct QueryHighest : btTriangleCallback {
    float highest = std::numeric_limits<float>::infinity();
    void processTriangle(btVector3* triangle, int, int) override {
        for (int i = 0; i < 3; ++i)
            highest = std::min(highest, (float)triangle[i].z());
    }
};

void BM_AltitudeBullet(benchmark::State& state) {
    static QueryBullet s_bullet;
    const std::vector<MathCircle> circles = QueryCircles((float)state.range(0));
    // Radius 0 becomes a box of 2 x 2 units instead of one without area.
    const float r0 = std::max(1.0f, (float)state.range(0));
    for (auto _ : state) {
        float sum = 0;
        for (const MathCircle& c : circles) {
            QueryHighest highest;
            // The box in the shape's own (scaled, centred) space.
            const float lx = c.x - kQuerySide * 48.0f, ly = c.y - kQuerySide * 48.0f;
            // The huge z span leaves the choice of triangles to x and y alone.
            s_bullet.shape->processAllTriangles(&highest, btVector3(lx - r0, ly - r0, -1e9f),
                                                btVector3(lx + r0, ly + r0, 1e9f));
            sum += highest.highest;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["queries_per_s"] = benchmark::Counter((double)kAltitudes, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AltitudeBullet)->Name("altitude/bullet")->Arg(0)->Arg(32)->Arg(96)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_RaysBullet(benchmark::State& state) {
    static QueryBullet s_bullet;
    const std::vector<QueryRay> rays = QueryRays();
    for (auto _ : state) {
        unsigned hits = 0;
        for (const QueryRay& r : rays) {
            // Bullet wants the end point of a segment, not a direction and a length. The cap
            // changes nothing, as QueryRays draws no length above 40,000.
            const float d = std::min(r.distance, 40000.0f);
            const btVector3 from(r.origin.x, r.origin.y, r.origin.z);
            const btVector3 to(r.origin.x + r.direction.x * d, r.origin.y + r.direction.y * d,
                               r.origin.z + r.direction.z * d);
            // Made anew for each ray: it remembers the closest hit so far, so a reused one would
            // still report the hit of an earlier ray.
            btCollisionWorld::ClosestRayResultCallback result(from, to);
            s_bullet.world->rayTest(from, to, result);
            hits += result.hasHit();
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["queries_per_s"] = benchmark::Counter((double)kRays, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RaysBullet)->Name("rays/bullet")->Unit(benchmark::kMillisecond);
#endif

#ifdef QV_TRN_EMBREE
struct QueryEmbree {
    // The scene is made from the device, and members are initialised in the order of their
    // declaration, so these two must not be swapped.
    RTCDevice device = rtcNewDevice(nullptr);
    RTCScene scene = rtcNewScene(device);
    QueryEmbree() {
        const unsigned side = kQuerySide + 1;
        RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        float* v = (float*)rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                   3 * sizeof(float), (size_t)side * side);
        for (unsigned y = 0; y < side; ++y)
            for (unsigned x = 0; x < side; ++x) {
                float* p = v + 3 * ((size_t)y * side + x);
                p[0] = 96.0f * x;
                // Rows run against world y: row 0 lies at 98,304 and row 1,024 at 0.
                p[1] = kQuerySide * 96.0f - 96.0f * y;
                p[2] = s_queryHeights[(size_t)y * side + x];
            }
        unsigned* idx = (unsigned*)rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                           3 * sizeof(unsigned), 2 * (size_t)kQuerySide * kQuerySide);
        for (unsigned y = 0; y < kQuerySide; ++y)
            for (unsigned x = 0; x < kQuerySide; ++x) {
                // Two triangles for each cell, split along the diagonal from tr to bl. The first
                // cell has tl 0, tr 1, bl 1,025 and br 1,026, giving (0, 1, 1025) and (1, 1026,
                // 1025).
                const unsigned tl = y * side + x, tr = tl + 1, bl = tl + side, br = bl + 1;
                const unsigned cell[6] = {tl, tr, bl, tr, br, bl};
                std::copy(cell, cell + 6, idx + 6 * ((size_t)y * kQuerySide + x));
            }
        // The buffers must be filled before this commit. Attaching gives the scene its own
        // reference, so ours can be released, and committing the scene builds the BVH that rays
        // need.
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(scene, geometry);
        rtcReleaseGeometry(geometry);
        rtcCommitScene(scene);
    }
    ~QueryEmbree() {
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }
    bool Hit(const MathVec3& origin, const MathVec3& direction, float distance) {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRayHit rh = {};
        rh.ray.org_x = origin.x, rh.ray.org_y = origin.y, rh.ray.org_z = origin.z;
        rh.ray.dir_x = direction.x, rh.ray.dir_y = direction.y, rh.ray.dir_z = direction.z;
        rh.ray.tfar = distance;
        rh.ray.mask = 0xFFFFFFFF;
        // Embree leaves this field alone on a miss, so it must start as invalid. Left at zero from
        // the clearing above, it would name the scene's only geometry and each miss would count as
        // a hit.
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene, &context, &rh);
        return rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
    }
};

void BM_AltitudeEmbree(benchmark::State& state) {
    static QueryEmbree s_embree;
    const std::vector<MathCircle> circles = QueryCircles(0);
    for (auto _ : state) {
        unsigned hits = 0;
        // Each ray starts at z = -100,000 and runs down to 100,000, through the whole height
        // range. It counts hits, not altitudes.
        for (const MathCircle& c : circles)
            hits += s_embree.Hit(MathVec3{c.x, c.y, -100000}, MathVec3{0, 0, 1}, 200000);
        benchmark::DoNotOptimize(hits);
    }
    state.counters["queries_per_s"] = benchmark::Counter((double)kAltitudes, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AltitudeEmbree)->Name("altitude/embree")->Arg(0)->Unit(benchmark::kMillisecond);

void BM_RaysEmbree(benchmark::State& state) {
    static QueryEmbree s_embree;
    const std::vector<QueryRay> rays = QueryRays();
    for (auto _ : state) {
        unsigned hits = 0;
        for (const QueryRay& r : rays)
            hits += s_embree.Hit(r.origin, r.direction, std::min(r.distance, 40000.0f));
        benchmark::DoNotOptimize(hits);
    }
    state.counters["queries_per_s"] = benchmark::Counter((double)kRays, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RaysEmbree)->Name("rays/embree")->Unit(benchmark::kMillisecond);
#endif

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    // The image converters and the texture table the chunks' placeholder material is made with.
    StartupRun(g_startupImg, g_startupImgCount);
    StartupRun(g_startupGr, g_startupGrCount);
    TrnTableInit();
    s_queryTerrain = TrnFbmTerrain(kQuerySide);
    TrnMapUpdateAllChunkRanges(&s_queryTerrain->mapMgr);
    s_queryHeights.resize((size_t)(kQuerySide + 1) * (kQuerySide + 1));
    // Both loops include the last index, as there is one more corner than cells each way: 1,025 x
    // 1,025 heights.
    for (uint32_t y = 0; y <= kQuerySide; ++y)
        for (uint32_t x = 0; x <= kQuerySide; ++x)
            s_queryHeights[(size_t)y * (kQuerySide + 1) + x] = TrnMapHeightAt(s_queryTerrain, x, y);
    benchmark::Initialize(&argc, argv);
    BenchPairRatioReporter reporter;
    // The terrain and the height copy must be complete by now, since the benchmark bodies read
    // both, and the Bullet and Embree scenes are built from the heights on first use.
    benchmark::RunSpecifiedBenchmarks(&reporter);
#ifdef QV_HAVE_BULLET
    // The names are looked up as registered, the Name followed by a slash and the Arg, such as
    // altitude/ours/32. A changed radius or name must be changed here too.
    for (const char* r : {"0", "32", "96", "300"})
        reporter.PrintRatio((std::string("altitude radius ") + r + " / btHeightfieldTerrainShape").c_str(),
                            (std::string("altitude/ours/") + r).c_str(), (std::string("altitude/bullet/") + r).c_str());
    reporter.PrintRatio("rays / Bullet ray test", "rays/ours", "rays/bullet");
#endif
#ifdef QV_TRN_EMBREE
    reporter.PrintRatio("altitude radius 0 / Embree vertical ray", "altitude/ours/0", "altitude/embree/0");
    reporter.PrintRatio("rays / Embree BVH", "rays/ours", "rays/embree");
#endif
    TrnDestroy(s_queryTerrain);
    benchmark::Shutdown();
    StartupShutdown();
    return BenchExitCode();
}

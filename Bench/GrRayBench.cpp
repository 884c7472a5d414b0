// Geoset ray queries beside Embree: 10,000 downward rays and 10,000 cylinder probes of
// radius 0.5 against one 20,000-triangle height field. Ours walks every triangle of
// the geoset per query (outcodes reject most); Embree traces thin rays through its
// BVH and has no cylinder query, so it stands as an upper bound for both. Prints
// ours : embree.
#include "Base/Rtl/Startup.h"
#include "Engine/Gr/GrGeoLocal.h"
#include "Engine/Gr/Img/Img.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#if __has_include(<embree3/rtcore.h>)
#include <embree3/rtcore.h>
#define QV_HAVE_EMBREE 1
#endif

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// Times the geoset's ray and cylinder queries against Embree on one mesh. HeightField builds the
// mesh once, and Origins gives both sides the same start points. An iteration sends one query
// straight down from each start point and adds up the hits. RunOurs serves both of our cases,
// which differ only in radius, while BM_Embree copies the mesh into its own scene before the
// timing starts.
constexpr int kSide = 100; // 100 x 100 quads: 20,000 triangles
constexpr int kQueries = 10000;

// Three floats per point and three indices per triangle. The 16-bit indices suffice for 101 * 101
// = 10,201 points; a kSide above 255 would need more than 65,536 and wrap.
struct Field {
    std::vector<float> points; // x, y, z
    std::vector<uint16_t> indices;
};

// A height field in x, y with z up; triangles face +z (the rays come from above).
const Field& HeightField() {
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static Field f = [] {
        Field field;
        std::mt19937 rng(126);
        std::uniform_real_distribution<float> height(0, 3);
        for (int y = 0; y <= kSide; ++y)
            for (int x = 0; x <= kSide; ++x) {
                field.points.push_back((float)x);
                field.points.push_back((float)y);
                field.points.push_back(height(rng));
            }
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                // The corners of one quad, with c and d one row further on. The first quad has a =
                // 0, b = 1, c = 101 and d = 102, which gives the triangles 0, 1, 102 and 0, 102,
                // 101.
                const uint16_t a = (uint16_t)(y * (kSide + 1) + x), b = (uint16_t)(a + 1),
                               c = (uint16_t)(a + kSide + 1), d = (uint16_t)(c + 1);
                // Seen from above (looking along -z), clockwise in the ray's frame.
                for (uint16_t i : {a, b, d, a, d, c})
                    field.indices.push_back(i);
            }
        return field;
    }();
    return f;
}

std::vector<float> Origins() {
    std::mt19937 rng(5);
    // The margin of 0.5 equals the cylinder radius, so a probe near the border still lies wholly
    // over the field.
    std::uniform_real_distribution<float> pos(0.5f, kSide - 0.5f);
    std::vector<float> origins;
    for (int i = 0; i < kQueries; ++i) {
        origins.push_back(pos(rng));
        origins.push_back(pos(rng));
        // The field is at most 3 high, so a start at 10 is above all of it.
        origins.push_back(10);
    }
    return origins;
}

HGrGeoset Geoset() {
    const Field& f = HeightField();
    // The first count is in vertices, floats divided by 3, but the second is in indices, 60,000,
    // not in triangles.
    return GrGeosetCreate((unsigned)f.points.size() / 3, GR_FVF_POSITION, f.points.data(), (unsigned)f.indices.size(),
                          f.indices.data(), 0);
}

const float kDown[3] = {0, 0, -1};

void RunOurs(benchmark::State& state, float radius) {
    HGrGeoset geoset = Geoset();
    // With the identity as world transform, the origins and the mesh share one coordinate system.
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    const std::vector<float> origins = Origins();
    for (auto _ : state) {
        unsigned hits = 0;
        for (int i = 0; i < kQueries; ++i) {
            // Reset for each query so that the distance of an earlier hit can't carry over into
            // the next one.
            float dist = std::numeric_limits<float>::infinity();
            hits += GrGeosetIntersectCylinder(geoset, &origins[3 * i], kDown, radius, &dist);
        }
        benchmark::DoNotOptimize(hits);
    }
    HandleClose(geoset);
}

void BM_RaysOurs(benchmark::State& state) {
    // A radius of 0 reduces the cylinder to a thin ray.
    RunOurs(state, 0);
}

void BM_CylindersOurs(benchmark::State& state) {
    RunOurs(state, 0.5f);
}

#ifdef QV_HAVE_EMBREE
void BM_Embree(benchmark::State& state) {
    const Field& f = HeightField();
    RTCDevice device = rtcNewDevice(nullptr);
    RTCScene scene = rtcNewScene(device);
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    float* v = (float*)rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                               3 * sizeof(float), f.points.size() / 3);
    std::copy(f.points.begin(), f.points.end(), v);
    // The indices are widened from 16 to 32 bits to suit the buffer format, and the count here is
    // in triangles.
    unsigned* idx = (unsigned*)rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                       3 * sizeof(unsigned), f.indices.size() / 3);
    std::copy(f.indices.begin(), f.indices.end(), idx);
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(scene, geometry);
    // The scene holds its own reference after the attach, so the local one can go.
    rtcReleaseGeometry(geometry);
    // The commit builds the BVH, which keeps that cost out of the timed loop.
    rtcCommitScene(scene);
    const std::vector<float> origins = Origins();
    for (auto _ : state) {
        unsigned hits = 0;
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        for (int i = 0; i < kQueries; ++i) {
            // Zeroing sets the near distance and the x and y direction to 0, so only the fields
            // that differ are filled in below.
            RTCRayHit rh = {};
            rh.ray.org_x = origins[3 * i];
            rh.ray.org_y = origins[3 * i + 1];
            rh.ray.org_z = origins[3 * i + 2];
            rh.ray.dir_z = -1;
            rh.ray.tfar = std::numeric_limits<float>::infinity();
            rh.ray.mask = 0xFFFFFFFF;
            // Embree writes the hit only when there is one, so the field must start as invalid.
            // Left at 0 it would read as a hit on geometry 0.
            rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(scene, &context, &rh);
            hits += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
        }
        benchmark::DoNotOptimize(hits);
    }
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
}
// The same thin-ray run is registered under both case names, so that our rays and our cylinders
// each have a counterpart.
BENCHMARK(BM_Embree)->Name("rays-10000/embree")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Embree)->Name("cylinders-10000/embree")->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(BM_RaysOurs)->Name("rays-10000/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CylindersOurs)->Name("cylinders-10000/ours")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupImg, g_startupImgCount);
    StartupRun(g_startupGr, g_startupGrCount);
    BenchRunWithRatios(&argc, argv);
    StartupShutdown();
    return BenchExitCode();
}

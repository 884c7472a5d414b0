// Line-of-sight queries beside Embree and beside testing every placement: 2,000 segments
// of up to 600 units through scenes of 5,000 and 50,000 rotated and scaled prisms (the
// same density), thin and with radius 20. Embree traces the thin segments through its BVH
// over the same solids triangulated (rtcIntersect1 with tfar 1); it has no swept query,
// so it stands as an upper bound for the wide ones too. Prints ours : embree and
// ours : brute-force.
#include "Base/Rtl/Startup.h"
#include "Engine/Map/Sight/Sight.h"
#include "Tests/Fixtures/PathChunkWriter.h"
#include "Tests/Fixtures/SightChunkWriter.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#if __has_include(<embree3/rtcore.h>)
#include <embree3/rtcore.h>
// Set only where the Embree 3 header is found; without it Triangulate, BM_Embree and both Embree
// registrations drop out and the other rows still build.
#define QV_HAVE_EMBREE 1
#endif

#include <cmath>
#include <map>
#include <vector>

namespace {

constexpr unsigned kSegments = 2000;

// One scene with the segments asked of it, so that every contender answers the same questions.
struct Bed {
    ScwScene scene;
    std::vector<std::array<float, 6>> segments;
};

// A bed is built on the first call for its count and kept for the rest of the run. The returned
// reference stays good because std::map does not move its elements when others are added.
const Bed& BedOf(unsigned placements) {
    static std::map<unsigned, Bed> beds;
    Bed& bed = beds[placements];
    if (bed.scene.placements.empty()) {
        // The side grows with the square root of the count, so the area grows in step with it:
        // 5,000 placements give a side of 9,000 and 50,000 give about 28,460.
        const float size = 9000.0f * std::sqrt((float)placements / 5000.0f);
        bed.scene = ScwMakeScene(placements, size, 1234 + placements);
        PcwRandom random(99);
        for (unsigned i = 0; i < kSegments; ++i) {
            const float x = random.Unit() * size, y = random.Unit() * size, z = random.Unit() * 60 - 5;
            // The length is measured in the xy plane only, as the end's z is drawn separately. The
            // end is not clamped, so a segment may leave the scene's square.
            const float length = random.Unit() * 600, angle = random.Unit() * 6.2831853f;
            bed.segments.push_back({x, y, z, x + length * std::cos(angle), y + length * std::sin(angle),
                                    random.Unit() * 60 - 5});
        }
    }
    return bed;
}

// The chunk is written and loaded before the timed loop, so only the queries are measured. The
// bytes outlive the StDestroy call.
void BM_Ours(benchmark::State& state) {
    const Bed& bed = BedOf((unsigned)state.range(0));
    const float radius = (float)state.range(1);
    const std::vector<uint8_t> bytes = ScwSceneChunk(bed.scene);
    SightData* sight = StCreateFromData(nullptr, nullptr, (uint32_t)bytes.size(), bytes.data());
    for (auto _ : state) {
        unsigned hits = 0;
        for (const auto& s : bed.segments) {
            float fraction;
            hits += StQueryLine(sight, s.data(), s.data() + 3, 8, &fraction, radius);
        }
        // Without a visible use of the sum the compiler could drop the queries.
        benchmark::DoNotOptimize(hits);
    }
    StDestroy(sight);
}

void BM_BruteForce(benchmark::State& state) {
    const Bed& bed = BedOf((unsigned)state.range(0));
    const float radius = (float)state.range(1);
    for (auto _ : state) {
        unsigned hits = 0;
        // A result below 1 counts as a hit here.
        for (const auto& s : bed.segments)
            hits += ScwBruteForce(bed.scene, s.data(), s.data() + 3, radius) < 1;
        benchmark::DoNotOptimize(hits);
    }
}

#ifdef QV_HAVE_EMBREE
// The prisms' corners in world space: model = rows x world, so world = the rows' inverse.
void Triangulate(const ScwScene& scene, std::vector<float>* points, std::vector<unsigned>* indices) {
    for (const ScwScenePlacement& p : scene.placements) {
        const auto& r = p.rows.rows;
        // The rows are (R / s) with a translation: invert the 3 x 3 part by Cramer's rule.
        const double a = r[0][0], b = r[0][1], c = r[0][2], d = r[1][0], e = r[1][1], f = r[1][2], g = r[2][0],
                     h = r[2][1], i = r[2][2];
        // For a rotation divided by s the determinant is 1 / s cubed, so it is not zero for a
        // finite scale: s = 2 gives 0.125.
        const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
        const double inv[3][3] = {{(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det},
                                  {(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det},
                                  {(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det}};
        const ScwSolid& solid = scene.models[p.rows.model].solids[0];
        // Two of the planes are the caps and the rest are sides, so eight planes make a six-sided
        // prism. The sides must come first, as planes[0] is read below as a side's normal.
        const unsigned sides = (unsigned)solid.planes.size() - 2;
        // points holds three floats a corner, so the size over 3 is the index of this prism's
        // first corner: 36 floats already there give base 12.
        const unsigned base = (unsigned)points->size() / 3;
        const float step = 6.2831853f / (float)sides;
        // A side's normal points at the middle of that side, so the first corner lies half a step
        // back. With six sides and a normal along +x, the corners start at -30 degrees and go on
        // to 30, 90 and so forth.
        const float turn = std::atan2(solid.planes[0][1], solid.planes[0][0]) - step / 2;
        // Each corner is pushed low then high, so corner k has index 2k at z = -50 and 2k + 1 at z
        // = 50. The index lists below rely on this order.
        for (unsigned k = 0; k < sides; ++k)
            for (float z : {-50.0f, 50.0f}) {
                // The translation comes off first and the inverse is applied after it, undoing
                // model = M x world + t in reverse order.
                const double m[3] = {40 * std::cos(turn + step * k) - r[0][3], 40 * std::sin(turn + step * k) - r[1][3],
                                     z - r[2][3]};
                for (unsigned row = 0; row < 3; ++row)
                    points->push_back((float)(inv[row][0] * m[0] + inv[row][1] * m[1] + inv[row][2] * m[2]));
            }
        for (unsigned k = 0; k < sides; ++k) {
            const unsigned n = (k + 1) % sides;
            // Two triangles make up a side: for k = 0 they are 0, 2, 3 and 0, 3, 1. The modulo
            // above joins the last side back to corner 0.
            for (unsigned v : {2 * k, 2 * n, 2 * n + 1, 2 * k, 2 * n + 1, 2 * k + 1})
                indices->push_back(base + v);
            // Both caps are fans around corner 0, so the first and last k are skipped as they
            // would give flat triangles. Six sides give four triangles a cap, 20 for the whole
            // prism.
            if (k >= 1 && k + 1 < sides)
                for (unsigned v : {0u, 2 * k, 2 * n, 1u, 2 * n + 1, 2 * k + 1})
                    indices->push_back(base + v);
        }
    }
}

void BM_Embree(benchmark::State& state) {
    const Bed& bed = BedOf((unsigned)state.range(0));
    std::vector<float> points;
    std::vector<unsigned> indices;
    Triangulate(bed.scene, &points, &indices);
    RTCDevice device = rtcNewDevice(nullptr);
    RTCScene scene = rtcNewScene(device);
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    // Embree allocates and owns this buffer, and it has to be filled before the geometry is
    // committed.
    float* v = (float*)rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                               3 * sizeof(float), points.size() / 3);
    std::copy(points.begin(), points.end(), v);
    unsigned* idx = (unsigned*)rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                       3 * sizeof(unsigned), indices.size() / 3);
    std::copy(indices.begin(), indices.end(), idx);
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(scene, geometry);
    // The scene holds its own reference after the attach, so this gives up only the local one.
    rtcReleaseGeometry(geometry);
    // The commit builds the BVH, which keeps the build outside the timed loop.
    rtcCommitScene(scene);
    for (auto _ : state) {
        unsigned hits = 0;
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        for (const auto& s : bed.segments) {
            RTCRayHit rh = {};
            rh.ray.org_x = s[0];
            rh.ray.org_y = s[1];
            rh.ray.org_z = s[2];
            // The direction is left unnormalised, so the ray parameter is 0 at the segment's start
            // and 1 at its end, whatever its length.
            rh.ray.dir_x = s[3] - s[0];
            rh.ray.dir_y = s[4] - s[1];
            rh.ray.dir_z = s[5] - s[2];
            rh.ray.tfar = 1;
            rh.ray.mask = 0xFFFFFFFF;
            // Embree leaves geomID alone on a miss. The zero from the initialiser is a valid
            // geometry id, so without this line every miss would count as a hit.
            rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(scene, &context, &rh);
            hits += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
        }
        benchmark::DoNotOptimize(hits);
    }
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
}
BENCHMARK(BM_Embree)->Name("thin/embree")->Args({5000, 0})->Args({50000, 0})->Unit(benchmark::kMillisecond);
// BM_Embree never reads its second argument, so these rows repeat the thin work; the 20 only shows
// in their names.
BENCHMARK(BM_Embree)->Name("wide/embree")->Args({5000, 20})->Args({50000, 20})->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(BM_Ours)->Name("thin/ours")->Args({5000, 0})->Args({50000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours)->Name("wide/ours")->Args({5000, 20})->Args({50000, 20})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BruteForce)->Name("thin/brute-force")->Args({5000, 0})->Args({50000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BruteForce)->Name("wide/brute-force")->Args({5000, 20})->Args({50000, 20})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    BenchRunWithRatios(&argc, argv);
    StartupShutdown();
    return BenchExitCode();
}

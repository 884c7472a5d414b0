// View culling and the transform combiner beside plain loops on the same numbers:
// 100,000 bound tests against a frustum with four occluder quads beside a glm
// sphere-against-five-planes test, and one full combiner update per frame for 1,000
// models of 60 world indices in 2- to 4-way blends beside a naive per-group
// averaging loop. Prints ours : glm and ours : naive.
#include "Base/Rtl/Startup.h"
#include "Engine/Gr/GrCombinerLocal.h"
#include "Engine/Gr/GrGeoLocal.h"
#include "Engine/Gr/Img/Img.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <glm/glm.hpp>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Times two engine routines against simple loops: culling bounds against a view, and blending
// world matrices into group matrices. The inputs come from generators with fixed seeds, so both
// sides of a pair work on equal data, and they are built before the timed loops. The culling pair
// shares the plane table and the bounds, while the combining pair builds the same models and
// differs in who does the averaging. main must run the startup tables first, since the models
// create engine objects.
constexpr int kBounds = 100000;
constexpr int kModels = 1000;
constexpr unsigned kWorlds = 60;
constexpr unsigned kGroups = 30;

constexpr float H = 0.70710678f;
// Normals point outward: a sphere is outside when n . c + d exceeds its radius. The four side
// planes pass through the eye at the origin and keep |x| <= z and |y| <= z; the last limits z to
// 100. A centre at (30, 0, 10) gives 0.7071 x 20 = 14.1 on the third plane, so a radius of 4 is
// out.
const float kPlanes[5][4] = {
    {-H, 0, -H, 0}, {0, -H, -H, 0}, {H, 0, -H, 0}, {0, H, -H, 0}, {0, 0, 1, -100},
};

// Four quads at z = 20 side by side, each with its plane and four edge planes.
std::vector<float> Occluders() {
    std::vector<float> planes;
    for (int q = 0; q < 4; ++q) {
        // The quads are 3 wide and start every 4 units, from x = -8 to 7, leaving gaps of 1
        // between them.
        const float x0 = -8 + 4.0f * (float)q, x1 = x0 + 3, y0 = -2, y1 = 2, z = 20;
        // Each edge normal defines a plane through the eye and one side of the quad, positive
        // outside it. For the first quad (x from -8 to -5) the point (-12, 0, 40) gives 20 x -12 +
        // 5 x 40 = -40 and 240 - 320 = -80, so it lies in the shadow between those sides.
        const float edges[4][3] = {{z, 0, -x1}, {-z, 0, x0}, {0, z, -y1}, {0, -z, y0}};
        const float quad[4] = {0, 0, -1, z};
        planes.insert(planes.end(), quad, quad + 4);
        for (const auto& e : edges) {
            // Unit length makes the plane's result a real distance, comparable with a sphere's
            // radius. The constant is 0 because the plane contains the eye.
            const float len = sqrtf(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
            const float p[4] = {e[0] / len, e[1] / len, e[2] / len, 0};
            planes.insert(planes.end(), p, p + 4);
        }
    }
    return planes;
}

std::vector<GrBound> Bounds() {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> pos(-60, 60), depth(-10, 120), size(0.1f, 4);
    std::vector<GrBound> bounds(kBounds);
    for (GrBound& b : bounds) {
        // The radius is the length of the half extents, so the sphere encloses the box: (1, 2, 2)
        // gives 3. Depths run from -10 to 120, which puts some centres behind the eye and some
        // past the far plane.
        const float e[3] = {size(rng), size(rng), size(rng)};
        b = {{pos(rng), pos(rng), depth(rng)}, sqrtf(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]), {e[0], e[1], e[2]}};
    }
    return bounds;
}

void BM_CullOurs(benchmark::State& state) {
    const std::vector<GrBound> bounds = Bounds();
    const std::vector<float> occluders = Occluders();
    for (auto _ : state) {
        unsigned visible = 0;
        float key;
        // The count is in planes, not quads: 80 floats / 4 = 20, five for each of the four quads.
        for (const GrBound& b : bounds)
            visible += GrBoundCullView(b, kPlanes, 100, (unsigned)occluders.size() / 4, occluders.data(), &key);
        benchmark::DoNotOptimize(visible);
    }
}

void BM_CullGlm(benchmark::State& state) {
    const std::vector<GrBound> bounds = Bounds();
    glm::vec4 planes[5];
    for (int p = 0; p < 5; ++p)
        planes[p] = glm::vec4(kPlanes[p][0], kPlanes[p][1], kPlanes[p][2], kPlanes[p][3]);
    for (auto _ : state) {
        unsigned visible = 0;
        for (const GrBound& b : bounds) {
            const glm::vec4 c(b.centre[0], b.centre[1], b.centre[2], 1);
            bool in = true;
            // Only the sphere is tested here, without the box or the occluders. Once a plane
            // rejects it, the && skips the remaining dot products.
            for (const glm::vec4& p : planes)
                in = in && glm::dot(p, c) <= b.m_sphereRadius;
            visible += in;
        }
        benchmark::DoNotOptimize(visible);
    }
}

// The models: one geoset each of 30 groups blending 2 to 4 of 60 world indices.
struct Models {
    Models() {
        std::mt19937 rng(11);
        for (int m = 0; m < kModels; ++m) {
            std::vector<uint32_t> counts(kGroups), indices;
            std::vector<uint8_t> vertices(16 * kGroups);
            for (uint32_t g = 0; g < kGroups; ++g) {
                counts[g] = 2 + rng() % 3;
                // The first index of group 0 is forced to 59, so every geoset refers to the
                // highest world matrix that the loop below fills in.
                for (uint32_t i = 0; i < counts[g]; ++i)
                    indices.push_back(g == 0 && i == 0 ? kWorlds - 1 : (uint32_t)(rng() % kWorlds));
                // One 16-byte vertex per group: the position in the first 12 bytes and the group
                // number in the last 4.
                const float p[3] = {(float)g, 0, 0};
                memcpy(&vertices[16 * g], p, 12);
                memcpy(&vertices[16 * g + 12], &g, 4);
            }
            groups.push_back(counts);
            worldIndices.push_back(indices);
            CIGrIdObject* geoset = IGrGeosetCreateGroups(kGroups, 0x0003, vertices.data(), 0, nullptr, kGroups,
                                                         counts.data(), (unsigned)indices.size(), indices.data(), 0);
            geometry.push_back(geoset);
        }
        // All vectors reach their final size before the combiners are built, because Submodels
        // hands out pointers to their elements.
        bounds.resize(kModels);
        combiners = std::vector<GrCombiner>(kModels);
        for (int m = 0; m < kModels; ++m) {
            GrCombinerBuild(&combiners[m], Submodels(m));
            // World w only moves by w along x, so a blend's result is easy to check: indices 59,
            // 10 and 3 average to a shift of 24.
            for (unsigned w = 0; w < kWorlds; ++w) {
                GrMatrix* matrix = GrCombinerGetWorldMatrix(&combiners[m], w);
                *matrix = GrMatrix{{{1, 0, 0, (float)w}, {0, 1, 0, 0}, {0, 0, 1, 0}}, GR_MATRIX_ROTATION};
            }
        }
    }
    ~Models() {
        for (CIGrIdObject* g : geometry)
            HandleObjectRelease(g);
    }
    // Describes model m as a single submodel. The pointers hold only while geometry and bounds are
    // not resized.
    GrCombinerSubmodels Submodels(int m) { return {1, &geometry[(size_t)m], &bounds[(size_t)m], 0}; }

    std::vector<CIGrIdObject*> geometry;
    std::vector<GrBound> bounds;
    std::vector<GrCombiner> combiners;
    // Copies of the group sizes and the flat index lists, kept for the naive loop.
    std::vector<std::vector<uint32_t>> groups, worldIndices;
};

void BM_CombinerOurs(benchmark::State& state) {
    Models models;
    for (auto _ : state)
        for (int m = 0; m < kModels; ++m) {
            // Nothing in this loop changes the world matrices, so the combiner is marked dirty by
            // hand before each update.
            models.combiners[(size_t)m].m_combinedDirty = 1;
            GrCombinerUpdate(&models.combiners[(size_t)m], models.Submodels(m));
        }
}

void BM_CombinerNaive(benchmark::State& state) {
    Models models;
    std::vector<GrMatrix> world(kWorlds), out(kGroups);
    for (unsigned w = 0; w < kWorlds; ++w)
        world[w] = GrMatrix{{{1, 0, 0, (float)w}, {0, 1, 0, 0}, {0, 0, 1, 0}}, GR_MATRIX_ROTATION};
    for (auto _ : state)
        for (int m = 0; m < kModels; ++m) {
            // The index pointer runs on from group to group: with sizes 3 and 2, the first group
            // reads entries 0 to 2 and the second 3 and 4.
            const uint32_t* index = models.worldIndices[(size_t)m].data();
            for (unsigned g = 0; g < kGroups; ++g) {
                const uint32_t t = models.groups[(size_t)m][g];
                GrMatrix mean = {};
                // Each term is divided by the group's size as it is added, so the sum is already
                // the mean.
                for (uint32_t i = 0; i < t; ++i, ++index)
                    for (int r = 0; r < 3; ++r)
                        for (int k = 0; k < 4; ++k)
                            mean.m[r][k] += world[*index].m[r][k] / (float)t;
                out[g] = mean;
            }
            // The output is overwritten by the next model, so it is marked as used here to keep
            // the compiler from dropping the work.
            benchmark::DoNotOptimize(out.data());
        }
}

BENCHMARK(BM_CullOurs)->Name("cull-100000/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CullGlm)->Name("cull-100000/glm")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CombinerOurs)->Name("combine-1000-models/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CombinerNaive)->Name("combine-1000-models/naive")->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupImg, g_startupImgCount);
    StartupRun(g_startupGr, g_startupGrCount);
    BenchRunWithRatios(&argc, argv);
    StartupShutdown();
    return BenchExitCode();
}

// Matrix work of the graphics core beside glm and Eigen on the same numbers:
// 1,000,000 products of a top with an operation, rigid and general inverses,
// 10,000 points through a transform, and a view snapshot rebuilt per camera change
// (ours only). Prints ours : glm and ours : eigen per case.
#include "Base/Rtl/Startup.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/Img/Img.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wdeprecated-copy"
#include <eigen3/Eigen/Geometry>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_inverse.hpp>
#pragma GCC diagnostic pop

#include <cmath>
#include <vector>

namespace {

constexpr int kProducts = 1000000;
constexpr int kPoints = 10000;

// A turn of 0.3 radians about z, scaled by 2, with the translation (1, 2, 3) in the fourth column:
// x' = 2c·x - 2s·y + 1. The glm and Eigen samples are copied from it, so the three libraries work
// on the same floats.
GrMatrix Sample() {
    GrMatrix m;
    const float c = cosf(0.3f), s = sinf(0.3f);
    const float r0[4] = {2 * c, -2 * s, 0, 1}, r1[4] = {2 * s, 2 * c, 0, 2}, r2[4] = {0, 0, 2, 3};
    GrMatrixFromAxes(&m, r0, r1, r2);
    return m;
}

// glm indexes the column first, hence g[c][r]: the translation m.m[0][3] = 1 lands in g[3][0]. The
// bottom row isn't copied; it stays 0 0 0 1 from the identity.
glm::mat4 SampleGlm() {
    const GrMatrix m = Sample();
    glm::mat4 g(1.0f);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            g[c][r] = m.m[r][c];
    return g;
}

// Eigen's call operator takes row, then column, so the indices aren't swapped as they are for glm.
// The last row comes from Identity().
Eigen::Affine3f SampleEigen() {
    const GrMatrix m = Sample();
    Eigen::Affine3f e = Eigen::Affine3f::Identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            e(r, c) = m.m[r][c];
    return e;
}

// Each product takes the previous one as its input, so the compiler can't lift the work out of the
// loop or run the steps side by side. One pass is a million products: a reported millisecond is a
// nanosecond per product.
void BM_ProductOurs(benchmark::State& state) {
    const GrMatrix op = Sample();
    for (auto _ : state) {
        GrMatrix top;
        GrMatrixIdentity(&top);
        for (int i = 0; i < kProducts; ++i)
            GrMatrixPostMultiplyRows(&top, top, op.m[0], op.m[1], op.m[2], op.flags);
        benchmark::DoNotOptimize(top);
    }
}
void BM_ProductGlm(benchmark::State& state) {
    const glm::mat4 op = SampleGlm();
    for (auto _ : state) {
        glm::mat4 top(1.0f);
        for (int i = 0; i < kProducts; ++i)
            top = top * op;
        benchmark::DoNotOptimize(top);
    }
}
void BM_ProductEigen(benchmark::State& state) {
    const Eigen::Affine3f op = SampleEigen();
    for (auto _ : state) {
        Eigen::Affine3f top = Eigen::Affine3f::Identity();
        for (int i = 0; i < kProducts; ++i)
            top = top * op;
        benchmark::DoNotOptimize(top);
    }
}

// The routine is a template argument, so one loop times both GrMatrixInvert and
// GrMatrixInvertRigid and each registration names its own.
template <void (*Invert)(GrMatrix*)>
void BM_InverseOurs(benchmark::State& state) {
    const GrMatrix m = Sample();
    for (auto _ : state) {
        GrMatrix r = m;
        for (int i = 0; i < kProducts; ++i)
            Invert(&r);
        benchmark::DoNotOptimize(r);
    }
}
void BM_InverseGlm(benchmark::State& state) {
    const glm::mat4 m = SampleGlm();
    for (auto _ : state) {
        glm::mat4 r = m;
        // The result goes back in as the next input: r swings between the sample and its inverse,
        // so the values stay bounded and no step can be skipped.
        for (int i = 0; i < kProducts; ++i)
            r = glm::affineInverse(r);
        benchmark::DoNotOptimize(r);
    }
}
void BM_InverseEigen(benchmark::State& state) {
    const Eigen::Affine3f m = SampleEigen();
    for (auto _ : state) {
        Eigen::Affine3f r = m;
        for (int i = 0; i < kProducts; ++i)
            r = r.inverse(Eigen::Affine);
        benchmark::DoNotOptimize(r);
    }
}

// Packed x, y, z triples with values from 0 to about 9.6, repeating every 97 floats: p[100] is 3 *
// 0.1 = 0.3. 97 isn't a multiple of 3, so the points don't repeat with the same alignment.
std::vector<float> Points() {
    std::vector<float> p(3 * kPoints);
    for (int i = 0; i < 3 * kPoints; ++i)
        p[i] = (float)(i % 97) * 0.1f;
    return p;
}

void BM_PointsOurs(benchmark::State& state) {
    // The world transform outlives this function, and the library may call a benchmark several
    // times to settle its iteration count, so each call starts again from the identity.
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    const GrMatrix m = Sample();
    GrTransformMultiplyBasis(GR_TRANSFORM_WORLD, m.m[0], m.m[1], m.m[2]);
    std::vector<float> p = Points();
    for (auto _ : state) {
        GrTransformPoints(GR_TRANSFORM_WORLD, 0, kPoints, p.data());
        benchmark::DoNotOptimize(p.data());
    }
}
void BM_PointsGlm(benchmark::State& state) {
    const glm::mat4 m = SampleGlm();
    std::vector<float> p = Points();
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) {
            // w = 1 makes the translation count. The product goes to a separate v because y and z
            // still need the old x when x is written.
            glm::vec4 v = m * glm::vec4(p[3 * i], p[3 * i + 1], p[3 * i + 2], 1.0f);
            p[3 * i] = v.x, p[3 * i + 1] = v.y, p[3 * i + 2] = v.z;
        }
        benchmark::DoNotOptimize(p.data());
    }
}
void BM_PointsEigen(benchmark::State& state) {
    const Eigen::Affine3f m = SampleEigen();
    std::vector<float> p = Points();
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) {
            // The map is a view of three floats inside p, so the assignment writes the point back
            // in place.
            Eigen::Map<Eigen::Vector3f> v(&p[3 * i]);
            v = m * v;
        }
        benchmark::DoNotOptimize(p.data());
    }
}

void BM_SnapshotPerCameraChangeOurs(benchmark::State& state) {
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 500, 1.6f, GR_PERSPECTIVE_VERTICAL);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    const float step[3] = {0.01f, 0, 0};
    for (auto _ : state) {
        // The view has to change before each read: a snapshot is rebuilt per camera change, and
        // without the move the loop would ask for the same view again.
        GrTransformTranslate(GR_TRANSFORM_VIEW, step);
        benchmark::DoNotOptimize(GrViewGetCurrent());
    }
}

// The name before the slash is the case, the one after it the implementation. BM_InverseEigen is
// registered under two cases so that both of our inverses have a partner.
BENCHMARK(BM_ProductOurs)->Name("product/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProductGlm)->Name("product/glm")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProductEigen)->Name("product/eigen")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InverseOurs<GrMatrixInvert>)->Name("inverse/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InverseGlm)->Name("inverse/glm")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InverseEigen)->Name("inverse/eigen")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InverseOurs<GrMatrixInvertRigid>)->Name("rigid-inverse/ours")->Unit(benchmark::kMillisecond);
// Eigen has one affine inverse for both shapes.
BENCHMARK(BM_InverseEigen)->Name("rigid-inverse/eigen")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointsOurs)->Name("points/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PointsGlm)->Name("points/glm")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PointsEigen)->Name("points/eigen")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotPerCameraChangeOurs)->Name("snapshot/ours")->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupImg, g_startupImgCount);
    StartupRun(g_startupGr, g_startupGrCount);
    // A device on an entry that accepts everything: snapshots need one.
    GrDdiSetEntry(DDI_INTERFACE_DX9, [](uint32_t, uint32_t, const void*) { return (uint32_t)DDI_OK; });
    // Created after the entry for the same interface is set, and kept open while the benchmarks
    // run, because the snapshot case needs it. It is closed before StartupShutdown.
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    BenchRunWithRatios(&argc, argv);
    HandleClose(device);
    StartupShutdown();
    return BenchExitCode();
}

// Vertex conversion of 100,000 vertices beside memcpy of the same bytes (the floor)
// and a glm loop doing the same work with the same matrices: skinning with packing
// (0x0F37 to 0x0F41 through 60 group matrices), skinning (0x0107 to 0x0105), packing
// alone (0x0135 to 0x0141), and the general path on the first pair; then plane values
// of 100,000 vertices beside a glm dot loop. Prints ours : memcpy, ours : glm and
// ours : general per case.
#include "Base/Rtl/Startup.h"
#include "Engine/Gr/GrGeoLocal.h"
#include "Engine/Gr/Img/Img.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>
#pragma GCC diagnostic pop

#include <cstring>
#include <random>
#include <vector>

namespace {

// Times vertex format conversion through ConvertFvf, through GrFvfConvertGeneral, as a bare byte
// copy and as a glm loop, and then plane evaluation against glm. Source and Matrices use fixed
// seeds, so the variants of a case work on identical vertices and matrices, and GlmMatrices
// carries the same matrices over to the glm side. Buffers are allocated and filled before the
// timed loops, which leaves only the per-vertex work in the measurement. Registered names have the
// form case/variant, which ties together the runs to be compared.
constexpr unsigned kVertices = 100000;
// Bounds the group words written by Source and sizes the matrix and plane arrays, so an index read
// back from a vertex is in range without a check.
constexpr unsigned kGroups = 60;

// The destination comes first, as in ConvertFvf's arguments: kSkin reads 0x0107 vertices and
// writes 0x0105 ones.
struct Pair {
    uint32_t dest, source;
};
constexpr Pair kSkinPack = {0x0F41, 0x0F37}, kSkin = {0x0105, 0x0107}, kPack = {0x0141, 0x0135};

// Random vertices: floats in [-1, 1], group words below the matrix count.
std::vector<uint8_t> Source(uint32_t fvf) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> real(-1, 1);
    const unsigned size = GrFvfGetVertexSize(fvf);
    std::vector<uint8_t> bytes((size_t)size * kVertices);
    for (unsigned i = 0; i < kVertices; ++i) {
        uint8_t* v = &bytes[(size_t)i * size];
        // Fills the vertex a dword at a time, so the vertex size has to be a multiple of 4.
        for (unsigned at = 0; at < size; at += 4) {
            const float f = real(rng);
            memcpy(v + at, &f, 4);
        }
        // The group word sits right after the 12-byte position. It is written after the float fill
        // because random float bits would index far outside the 60 matrices.
        if (fvf & GR_FVF_GROUP) {
            const uint32_t group = rng() % kGroups;
            memcpy(v + 12, &group, 4);
        }
    }
    return bytes;
}

std::vector<GrMatrix> Matrices() {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> real(-1, 1);
    std::vector<GrMatrix> matrices(kGroups);
    for (GrMatrix& m : matrices) {
        for (auto& row : m.m)
            for (float& value : row)
                value = real(rng);
        // The elements are written directly, so the flag has to be set by hand as well. The random
        // rows don't form a true rotation.
        m.flags = GR_MATRIX_ROTATION;
    }
    return matrices;
}

// Turns the three rows of four into glm's column-major layout: m[0][3], the x offset, lands in
// out[i][3][0]. Starting from the identity leaves the fourth row at 0, 0, 0, 1, so a point keeps w
// = 1.
std::vector<glm::mat4> GlmMatrices(const std::vector<GrMatrix>& ours) {
    std::vector<glm::mat4> out(ours.size(), glm::mat4(1.0f));
    for (size_t i = 0; i < ours.size(); ++i)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                out[i][c][r] = ours[i].m[r][c];
    return out;
}

void BM_Convert(benchmark::State& state, Pair pair) {
    const std::vector<uint8_t> source = Source(pair.source);
    const std::vector<GrMatrix> matrices = Matrices();
    std::vector<uint8_t> dest((size_t)GrFvfGetVertexSize(pair.dest) * kVertices);
    for (auto _ : state) {
        ConvertFvf(dest.data(), 0, pair.dest, source.data(), pair.source, kVertices, matrices.data(), false);
        benchmark::DoNotOptimize(dest.data());
    }
}

void BM_General(benchmark::State& state, Pair pair) {
    const std::vector<uint8_t> source = Source(pair.source);
    const std::vector<GrMatrix> matrices = Matrices();
    std::vector<uint8_t> dest((size_t)GrFvfGetVertexSize(pair.dest) * kVertices);
    // The general path has to be told whether to transform, which is the case when the source has
    // a group word and the destination drops it. Going from 0x0107 to 0x0105 drops it, so this is
    // true; the pack pair has none in its source, so it is false.
    const bool transform = (pair.source & GR_FVF_GROUP) && !(pair.dest & GR_FVF_GROUP);
    for (auto _ : state) {
        GrFvfConvertGeneral(dest.data(), pair.dest, source.data(), pair.source, kVertices, matrices.data(), transform);
        benchmark::DoNotOptimize(dest.data());
    }
}

// The floor: moving the destination's bytes and nothing else.
void BM_Memcpy(benchmark::State& state, Pair pair) {
    const std::vector<uint8_t> source = Source(pair.source);
    std::vector<uint8_t> dest((size_t)GrFvfGetVertexSize(pair.dest) * kVertices);
    for (auto _ : state) {
        // The count is the destination's size, since those are the bytes a conversion must write.
        // The read stays inside source because the destination vertex is the smaller one in the
        // pairs used, 32 bytes against 36 for kSkin.
        memcpy(dest.data(), source.data(), dest.size());
        benchmark::DoNotOptimize(dest.data());
    }
}

// Packs a vector into one byte per component, x highest and z lowest, by reading the float's
// mantissa instead of converting to an integer. A component in [-1, 1] is moved into [1, 2), where
// the exponent is constant and the mantissa grows evenly with the value.
uint32_t GlmPack(const glm::vec3& v) {
    // The factor is just under one half so that 1 maps to just under 2. At exactly 2 the mantissa
    // would be zero and the byte would be 0 instead of 255.
    const glm::uvec3 bits = glm::floatBitsToUint(v * 0.4999995231628418f + 1.5f);
    // Bits 15 to 22 are the top eight of the mantissa. A component of 0 becomes 1.5, bits
    // 0x3FC00000, and gives 128; -1 gives 0 and 1 gives 255.
    const glm::uvec3 bytes = (bits >> 15u) & 0xFFu;
    return bytes.x << 16 | bytes.y << 8 | bytes.z;
}

// The same vertex work written with glm types: load, transform, pack, store.
void BM_GlmSkinPack(benchmark::State& state, Pair pair, bool transform, unsigned sets) {
    // The transform flag requires a grouped source, since the loop then takes the dword at offset
    // 12 as a matrix index. The sets argument has to match the number of 8-byte items after the
    // three vectors in both formats.
    const std::vector<uint8_t> source = Source(pair.source);
    const std::vector<glm::mat4> matrices = GlmMatrices(Matrices());
    const unsigned ss = GrFvfGetVertexSize(pair.source), ds = GrFvfGetVertexSize(pair.dest);
    const bool grouped = pair.source & GR_FVF_GROUP;
    std::vector<uint8_t> dest((size_t)ds * kVertices);
    for (auto _ : state) {
        const uint8_t* s = source.data();
        uint8_t* d = dest.data();
        for (unsigned i = 0; i < kVertices; ++i, s += ss, d += ds) {
            glm::vec3 p, n, t, b;
            memcpy(glm::value_ptr(p), s, 12);
            // The vectors follow the 12-byte position, and the 4-byte group word where there is
            // one.
            const uint8_t* vectors = s + (grouped ? 16 : 12);
            memcpy(glm::value_ptr(n), vectors, 12);
            memcpy(glm::value_ptr(t), vectors + 12, 12);
            memcpy(glm::value_ptr(b), vectors + 24, 12);
            if (transform) {
                uint32_t group;
                memcpy(&group, s + 12, 4);
                const glm::mat4& m = matrices[group & 0xFF];
                // The 3x3 part leaves out the offset column, so the three directions are turned
                // but not moved, while the position takes the full matrix with w = 1.
                const glm::mat3 r(m);
                p = glm::vec3(m * glm::vec4(p, 1.0f));
                n = r * n;
                t = r * t;
                b = r * b;
            }
            memcpy(d, glm::value_ptr(p), 12);
            const uint32_t frame[3] = {GlmPack(n), GlmPack(t), GlmPack(b)};
            memcpy(d + 12, frame, 12);
            // The trailing items are copied unchanged. With a group word and four sets, a source
            // vertex ends at 16 + 36 + 32 = 84 bytes and a destination vertex at 24 + 32 = 56.
            memcpy(d + 24, vectors + 36, 8 * sets);
        }
        benchmark::DoNotOptimize(dest.data());
    }
}

// The skin pair's layout is written out as constants: 12 bytes of position, 4 of group, 12 of
// normal and 8 more make 36 in, and the same without the group word makes 32 out. A change to
// kSkin has to be matched here.
void BM_GlmSkin(benchmark::State& state) {
    const std::vector<uint8_t> source = Source(kSkin.source);
    const std::vector<glm::mat4> matrices = GlmMatrices(Matrices());
    std::vector<uint8_t> dest((size_t)32 * kVertices);
    for (auto _ : state) {
        const uint8_t* s = source.data();
        uint8_t* d = dest.data();
        for (unsigned i = 0; i < kVertices; ++i, s += 36, d += 32) {
            glm::vec3 p, n;
            uint32_t group;
            memcpy(glm::value_ptr(p), s, 12);
            memcpy(&group, s + 12, 4);
            memcpy(glm::value_ptr(n), s + 16, 12);
            const glm::mat4& m = matrices[group & 0xFF];
            p = glm::vec3(m * glm::vec4(p, 1.0f));
            n = glm::mat3(m) * n;
            memcpy(d, glm::value_ptr(p), 12);
            memcpy(d + 12, glm::value_ptr(n), 12);
            memcpy(d + 24, s + 28, 8);
        }
        benchmark::DoNotOptimize(dest.data());
    }
}

void BM_PlanesOurs(benchmark::State& state) {
    const std::vector<uint8_t> source = Source(0x0107);
    // One plane of four floats per group, 240 floats in all, and one output value per vertex.
    std::vector<float> planes(4 * kGroups, 0.5f), out(kVertices);
    for (auto _ : state) {
        GrFvfComputePlaneValues(out.data(), source.data(), 0x0107, kVertices, planes.data());
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_PlanesGlm(benchmark::State& state) {
    const std::vector<uint8_t> source = Source(0x0107);
    const std::vector<glm::vec4> planes(kGroups, glm::vec4(0.5f));
    std::vector<float> out(kVertices);
    for (auto _ : state) {
        const uint8_t* s = source.data();
        for (unsigned i = 0; i < kVertices; ++i, s += 36) {
            glm::vec3 p;
            uint32_t group;
            memcpy(glm::value_ptr(p), s, 12);
            memcpy(&group, s + 12, 4);
            // With planes of 0.5 the result is 0.5 * (x + y + z + 1), so a vertex at (1, 0, 0)
            // gives 1. The group is used without a mask, which relies on Source keeping it below
            // kGroups.
            out[i] = glm::dot(glm::vec4(p, 1.0f), planes[group]);
        }
        benchmark::DoNotOptimize(out.data());
    }
}

// The macro only turns its second argument into text, so the subtraction is not evaluated, and
// Name then replaces the generated name.
BENCHMARK_CAPTURE(BM_Convert, skin - pack, kSkinPack)->Name("skin-pack/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_General, skin - pack, kSkinPack)->Name("skin-pack/general")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Memcpy, skin - pack, kSkinPack)->Name("skin-pack/memcpy")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GlmSkinPack, skin - pack, kSkinPack, true, 4)
    ->Name("skin-pack/glm")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Convert, skin, kSkin)->Name("skin/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_General, skin, kSkin)->Name("skin/general")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Memcpy, skin, kSkin)->Name("skin/memcpy")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlmSkin)->Name("skin/glm")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Convert, pack, kPack)->Name("pack/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_General, pack, kPack)->Name("pack/general")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Memcpy, pack, kPack)->Name("pack/memcpy")->Unit(benchmark::kMicrosecond);
// The same loop with the transform off and a single 8-byte set: a vertex shrinks from 12 + 36 + 8
// = 56 bytes to 32.
BENCHMARK_CAPTURE(BM_GlmSkinPack, pack, kPack, false, 1)->Name("pack/glm")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlanesOurs)->Name("planes/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlanesGlm)->Name("planes/glm")->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupImg, g_startupImgCount);
    StartupRun(g_startupGr, g_startupGrCount);
    BenchRunWithRatios(&argc, argv);
    StartupShutdown();
    return BenchExitCode();
}

// The stand-in's vertex-shader interpreter running a skinned, lit, fogged program of
// the generator's shape (bone index, skinned position, one directional and one point
// light, a texture set, distance haze) over 100,000 vertices, beside the same maths
// written as plain C++ loops (the floor). Prints ours : loops.
#include "Platform/D3d9/PlatD3d9Shader.h"
#include "Tests/Fixtures/VsAssembler.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr unsigned kVertices = 100000;
// 67 is the most bones the 256 constant rows can hold: bone b takes three rows from 53 + 3b, so
// bone 66 ends at row 253, while a bone 67 would need row 256.
constexpr unsigned kBones = 67;

struct Scene {
    float c[256][4];
    std::vector<PlatVsInput> inputs;
};

const Scene& TheScene() {
    // Filled by the first call and shared from then on; non-empty inputs mark it as filled. The
    // fixed seed gives both benchmarks the same constants and vertices.
    static Scene scene;
    if (!scene.inputs.empty())
        return scene;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> real(-1, 1);
    for (auto& row : scene.c)
        for (float& value : row)
            value = real(rng);
    scene.c[7][3] = 4.0f;  // point light intensity
    scene.c[8][3] = 1.5f;  // ... and range
    scene.c[9][2] = 0.01f; // haze 1 / (far - near)
    scene.c[9][3] = 1.0f;
    scene.inputs.resize(kVertices);
    for (PlatVsInput& in : scene.inputs) {
        for (auto& v : in.v)
            for (float& value : v)
                value = real(rng);
        // With w = 1, Dot4 against a bone row adds the row's fourth value as the translation.
        in.v[0][3] = 1.0f;
        in.v[1][2] = (float)(rng() % kBones) / 255.0f; // a D3DCOLOR byte
    }
    return scene;
}

void BM_Interpreter(benchmark::State& state) {
    const Scene& scene = TheScene();
    const std::vector<uint32_t> tokens = VsAssembleText(VsGeneratorShapedProgram());
    // Assembling and decoding stay outside the timed loop. A null program ends the benchmark with
    // the reported rule, or with a general text if there is none.
    const char* rule = nullptr;
    PlatVsProgram* program =
        PlatVsDecode(tokens.data(), (UINT)tokens.size(), PlatVsLimits{D3DVS_VERSION(1, 1), 12, 256}, &rule);
    if (!program) {
        state.SkipWithError(rule ? rule : "the program does not assemble");
        return;
    }
    std::vector<PlatVsOutput> out(kVertices);
    for (auto _ : state) {
        PlatVsRun(program, scene.c, 256, scene.inputs.data(), out.data(), kVertices);
        benchmark::DoNotOptimize(out.data());
    }
    PlatVsFree(program);
}

float Dot3(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
float Dot4(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

void BM_Loops(benchmark::State& state) {
    const Scene& scene = TheScene();
    const auto& c = scene.c;
    std::vector<PlatVsOutput> out(kVertices);
    for (auto _ : state) {
        for (unsigned n = 0; n < kVertices; ++n) {
            const PlatVsInput& in = scene.inputs[n];
            PlatVsOutput& o = out[n];
            // The input holds b / 255; times 768 that is slightly over 3b, so floor gives the
            // bone's first row: for b = 66, 198.78 becomes 198 and the row is 251.
            const int bone = 53 + (int)std::floor(in.v[1][2] * 768.0f);
            float pos[4] = {Dot4(in.v[0], c[bone]), Dot4(in.v[0], c[bone + 1]), Dot4(in.v[0], c[bone + 2]), 1.0f};
            for (unsigned k = 0; k < 4; ++k)
                o.position[k] = Dot4(pos, c[k]);
            // Dot3 leaves out the rows' translation, which must not shift a direction. The skinned
            // normal is then scaled back to length 1 for the cosines below.
            float normal[3] = {Dot3(in.v[2], c[bone]), Dot3(in.v[2], c[bone + 1]), Dot3(in.v[2], c[bone + 2])};
            const float inv = 1.0f / std::sqrt(Dot3(normal, normal));
            for (float& x : normal)
                x *= inv;
            float light[4];
            memcpy(light, c[4], sizeof(light));
            const float nl = std::fmax(-Dot3(normal, c[5]), 0.0f);
            for (unsigned k = 0; k < 4; ++k)
                light[k] += nl * c[6][k];
            float to[3] = {c[7][0] - pos[0], c[7][1] - pos[1], c[7][2] - pos[2]};
            const float invDistance = 1.0f / std::sqrt(Dot3(to, to));
            for (float& x : to)
                x *= invDistance;
            // The cosine divided by the distance, times the intensity, and cut to 0 outside the
            // range: a cosine of 0.5 gives 0.5 * 1 * 4 = 2 at distance 1 and 0 at distance 2.
            float point = std::fmax(Dot3(normal, to), 0.0f) * invDistance * c[7][3];
            point *= 1.0f / invDistance < c[8][3] ? 1.0f : 0.0f;
            for (unsigned k = 0; k < 4; ++k)
                light[k] += point * c[8][k];
            // Twelve bytes are the three colour floats. light[3] has also summed the range stored
            // in c[8][3], so it is dropped for a fixed alpha of 1.
            memcpy(o.diffuse, light, 12);
            o.diffuse[3] = 1.0f;
            o.texcoord[0][0] = in.v[7][0];
            o.texcoord[0][1] = in.v[7][1];
            // Starts at 1 and falls by 0.01 per unit of depth: a Dot4 of 30 gives 0.7. Nothing
            // clamps it here.
            o.fog = -Dot4(pos, c[12]) * c[9][2] + c[9][3];
        }
        benchmark::DoNotOptimize(out.data());
    }
}

// One iteration is the whole batch of 100,000 vertices, so 1 ms means 10 ns per vertex.
BENCHMARK(BM_Interpreter)->Name("skinned-lit-fogged/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Loops)->Name("skinned-lit-fogged/loops")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    BenchRunWithRatios(&argc, argv);
    return BenchExitCode();
}

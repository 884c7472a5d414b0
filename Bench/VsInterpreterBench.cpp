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
constexpr unsigned kBones = 67;

const char kProgram[] = R"(vs_1_1
def c13, 768, 1, 0, 0
dcl_position v0
dcl_blendindices v1
dcl_normal v2
dcl_texcoord v7
mul r0.x, v1.z, c13.x
mov a0.x, r0.x
m4x3 r0.xyz, v0, c[a0.x + 53]
mov r0.w, c13.y
m4x4 oPos, r0, c0
mov r1, c4
m3x3 r2.xyz, v2, c[a0.x + 53]
dp3 r2.w, r2, r2
rsq r2.w, r2.w
mul r2.xyz, r2, r2.w
dp3 r3.x, r2, -c5
max r3.x, r3.x, c13.z
mad r1, r3.x, c6, r1
add r5, c7, -r0
dp3 r5.w, r5, r5
rsq r5.w, r5.w
mul r5.xyz, r5, r5.w
dp3 r4, r2, r5
max r4, r4, c13.z
mul r4, r4, r5.w
rcp r5.w, r5.w
mul r4, r4, c7.w
slt r3.x, r5.w, c8.w
mul r4, r4, r3.x
mad r1, r4, c8, r1
mov oD0.xyz, r1
mov oD0.w, c13.y
mov oT0.xy, v7
dp4 r3.z, r0, c12
mad oFog, -r3.z, c9.z, c9.w
)";

struct Scene {
    float c[256][4];
    std::vector<PlatVsInput> inputs;
};

const Scene& TheScene() {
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
        in.v[0][3] = 1.0f;
        in.v[1][2] = (float)(rng() % kBones) / 255.0f; // a D3DCOLOR byte
    }
    return scene;
}

void BM_Interpreter(benchmark::State& state) {
    const Scene& scene = TheScene();
    const std::vector<uint32_t> tokens = VsAssembleText(kProgram);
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
            const int bone = 53 + (int)std::floor(in.v[1][2] * 768.0f);
            float pos[4] = {Dot4(in.v[0], c[bone]), Dot4(in.v[0], c[bone + 1]), Dot4(in.v[0], c[bone + 2]), 1.0f};
            for (unsigned k = 0; k < 4; ++k)
                o.position[k] = Dot4(pos, c[k]);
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
            float point = std::fmax(Dot3(normal, to), 0.0f) * invDistance * c[7][3];
            point *= 1.0f / invDistance < c[8][3] ? 1.0f : 0.0f;
            for (unsigned k = 0; k < 4; ++k)
                light[k] += point * c[8][k];
            memcpy(o.diffuse, light, 12);
            o.diffuse[3] = 1.0f;
            o.texcoord[0][0] = in.v[7][0];
            o.texcoord[0][1] = in.v[7][1];
            o.fog = -Dot4(pos, c[12]) * c[9][2] + c[9][3];
        }
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(BM_Interpreter)->Name("skinned-lit-fogged/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Loops)->Name("skinned-lit-fogged/loops")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    BenchGroupRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

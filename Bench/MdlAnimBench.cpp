// The animation step of many models per frame, beside the same arithmetic written with
// glm as a yardstick:
// - blend-frame: one frame of 500 models of 60 bones, each blending two sequences, with
//   two deformed bones and three linked children (ModelAnimate into a queue); glm does
//   the quaternion blends, rotation matrices and products of the same bones;
// - rest-frame: one frame of 2,000 models at rest (level of detail and queueing only;
//   ours alone, there is no arithmetic to compare);
// - quat-blend: 1,000,000 short-arc blends with normalisation;
// - bone-matrix: 1,000,000 rotation matrices from a quaternion and a translation
//   multiplied onto a transform.
// Times per frame and ratios are printed; nothing is asserted.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Model/MdlAnimLocal.h"
#include "Tests/Fixtures/ModelFileWriter.h"

#include "Bench/BenchModel.h"
#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wdeprecated-copy"
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#pragma GCC diagnostic pop

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr unsigned kBones = 60, kBlendModels = 500, kRestModels = 2000, kChildren = 3;
constexpr int kBlends = 1000000;
constexpr uint32_t kKeyA = 0xA1;
constexpr float kFrame = 1.0f / 60;

std::string s_folder;

uint16_t Code(double angle) {
    return (uint16_t)std::lround(angle / 9.5875264e-5 + 32768);
}

// 60 bones in chains of six, every bone keyed for two sequences (1 and 2) and a third
// (3) whose deformer set moves two bones; three action points for the children.
MdlDesc Body() {
    MdlDesc d;
    MdlDescLayeredMtl layered;
    layered.record = MdlLayeredMtl{0, 0, 0, 0, 0};
    layered.layers = {MdlDescLayer{0, 0, 0, 0, 0, 0}};
    d.geometry.layered = {layered};
    MdlDescGeoset g;
    g.vertices = {
        {{0, 0, 0}, {0, 0}, {0, 0}, {0, 0}}, {{1, 0, 0}, {0, 0}, {0, 0}, {0, 0}}, {{0, 0, 1}, {0, 0}, {0, 0}, {0, 0}}};
    g.levels[0] = {0, 1, 2};
    g.groupRuns = {3};
    g.groupBones = {1};
    g.boneTable = {(uint8_t)(kBones - 1)};
    d.geometry.geosets = {g};
    d.textures = {u"stone.dds"};
    d.skeleton.header.scale = 1;
    const uint32_t times[] = {0, 30000, 60000, 100000, 130000, 160000, 200000, 230000, 260000};
    for (unsigned i = 0; i < kBones; ++i) {
        MdlDescBone b;
        b.pivot[2] = -(float)(i % 6);
        b.flags = i % 6 == 0 && i ? 6 : 0; // a new chain beside the last
        if (i < kChildren)
            b.flags |= 1u << MODEL_BONE_ACTION_SHIFT;
        for (unsigned k = 0; k < 9; ++k) {
            const double a = 0.1 * (double)((i + k) % 7) - 0.3;
            b.positions.push_back({times[k], {(float)a, 0, 0}});
            b.rotations.push_back({times[k], {Code(a), Code(-a), Code(a / 2)}});
        }
        d.skeleton.bones.push_back(b);
    }
    d.skeleton.rootDepth = 6;
    for (unsigned i = 0; i < kChildren; ++i)
        d.skeleton.actionPoints.push_back(MdlActionPoint{kKeyA, {0, 0, -1}, 0, 0});
    d.skeleton.sequences = {MdlPackedSequence{1, 0, 60000, 0, 0, 1, 0},
                            MdlPackedSequence{2, 100000, 160000, 0, 0, 1, 0},
                            MdlPackedSequence{3, 200000, 260000, 0, 0, 1, 0}};
    d.skeleton.deformers = {MdlDescDeformer{0, 3, 0, {10, 40}}};
    return d;
}

// One keyed bone on sequence 1; at rest once its play-once sequence has ended.
MdlDesc Small() {
    MdlDesc d = Body();
    d.skeleton.bones.resize(1);
    d.skeleton.bones[0].flags = 0;
    d.skeleton.rootDepth = 1;
    d.skeleton.actionPoints.clear();
    d.skeleton.deformers.clear();
    d.geometry.geosets[0].boneTable = {0};
    return d;
}

std::u16string Write(const std::string& name, const MdlDesc& desc) {
    return BenchModelWriteFile(s_folder, name, MdlWriteLooseFile(desc));
}

struct Scene {
    std::vector<HModel> models;
    TArray<HGrModel> queue;
    ~Scene() {
        for (HModel model : models)
            HandleClose(model);
    }
    // One frame of every model into the queue.
    void Frame() {
        ArraySetCount(&queue, 0);
        for (HModel model : models)
            ModelAnimate(model, kFrame, &queue, 0);
        benchmark::DoNotOptimize(queue.Count());
    }
};

void BM_BlendFrameOurs(benchmark::State& state) {
    const std::u16string body = Write("body.mdl", Body()), small = Write("small.mdl", Small());
    Scene scene;
    for (unsigned i = 0; i < kBlendModels; ++i) {
        HModel model = ModelCreate(body.c_str(), {(float)i, 0, 0}, 0, nullptr);
        for (unsigned c = 0; c < kChildren; ++c) {
            HModel child = ModelCreate(small.c_str(), {0, 0, 0}, 0, nullptr);
            ModelLink(model, kKeyA, child, MODEL_LINK_OWN_SEQUENCE);
            HandleClose(child); // the link holds it
        }
        ModelPlaySequenceById(model, 1, MODEL_PLAY_NO_FADE);
        ModelBlendSequence(model, 1, 0, 3600, 0, 0, 0.5f); // an hour: w stays 0.5
        ModelAddDeformers(model, 3, 0.5f, 0);
        scene.models.push_back(model);
    }
    if (!ModelIsLoaded(scene.models[0]))
        state.SkipWithError("the model file did not load");
    for (auto _ : state)
        scene.Frame();
}

// The arithmetic of the same frame: per bone two track blends and the blend of the two
// sequences, the rotation matrix and its product with the parent's.
void BM_BlendFrameGlm(benchmark::State& state) {
    const unsigned bones = kBlendModels * (kBones + kChildren);
    std::vector<glm::quat> a(bones), b(bones);
    for (unsigned i = 0; i < bones; ++i) {
        const float x = 0.1f * (float)(i % 7) - 0.3f;
        a[i] = glm::normalize(glm::quat(1, x, -x, x / 2));
        b[i] = glm::normalize(glm::quat(1, -x, x, x));
    }
    std::vector<glm::mat4> out(bones);
    for (auto _ : state) {
        glm::mat4 parent(1.0f);
        for (unsigned i = 0; i < bones; ++i) {
            const glm::quat q1 = glm::normalize(glm::mix(a[i], b[i], 0.3f));
            const glm::quat q2 = glm::normalize(glm::mix(b[i], a[i], 0.6f));
            const glm::quat q = glm::normalize(glm::dot(q1, q2) < 0 ? glm::mix(q1, -q2, 0.5f) : glm::mix(q1, q2, 0.5f));
            glm::mat4 local = glm::mat4_cast(q);
            local[3] = glm::vec4(0.5f, 0, -1, 1);
            parent = i % 6 == 0 ? local : parent * local;
            out[i] = parent;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_RestFrameOurs(benchmark::State& state) {
    const std::u16string small = Write("rest.mdl", Small());
    Scene scene;
    for (unsigned i = 0; i < kRestModels; ++i) {
        HModel model = ModelCreate(small.c_str(), {(float)(i % 50), (float)(i / 50), 0}, 0, nullptr);
        ModelPlaySequenceById(model, 1, MODEL_PLAY_ONCE | MODEL_PLAY_NO_FADE);
        scene.models.push_back(model);
    }
    // Play to the end, then until nothing moves.
    for (int frame = 0; frame < 4; ++frame)
        for (HModel model : scene.models)
            ModelAnimate(model, frame ? kFrame : 1.0f, &scene.queue, 0);
    unsigned moving = 0;
    for (HModel model : scene.models)
        moving += (ModelGetFlags(model) & 0xFC000000) != 0;
    if (moving)
        state.SkipWithError("models still moving after their sequences ended");
    for (auto _ : state)
        scene.Frame();
}

void Quats(float a[4], float b[4]) {
    const glm::quat qa = glm::normalize(glm::quat(0.9f, 0.1f, 0.3f, -0.2f));
    const glm::quat qb = glm::normalize(glm::quat(-0.7f, 0.2f, -0.1f, 0.6f));
    a[0] = qa.x, a[1] = qa.y, a[2] = qa.z, a[3] = qa.w;
    b[0] = qb.x, b[1] = qb.y, b[2] = qb.z, b[3] = qb.w;
}

void BM_QuatBlendOurs(benchmark::State& state) {
    float a[4], b[4], q[4];
    Quats(a, b);
    for (auto _ : state) {
        float f = 0;
        for (int i = 0; i < kBlends; ++i) {
            ModelQuatBlend(a, b, f, q);
            a[0] = q[0]; // a dependency from one blend to the next
            f = f < 0.9f ? f + 1e-6f : 0;
        }
        benchmark::DoNotOptimize(q);
    }
}
void BM_QuatBlendGlm(benchmark::State& state) {
    float fa[4], fb[4];
    Quats(fa, fb);
    glm::quat a(fa[3], fa[0], fa[1], fa[2]), b(fb[3], fb[0], fb[1], fb[2]), q;
    for (auto _ : state) {
        float f = 0;
        for (int i = 0; i < kBlends; ++i) {
            q = glm::normalize(glm::dot(a, b) < 0 ? glm::mix(a, -b, f) : glm::mix(a, b, f));
            a.x = q.x;
            f = f < 0.9f ? f + 1e-6f : 0;
        }
        benchmark::DoNotOptimize(q);
    }
}

void BM_BoneMatrixOurs(benchmark::State& state) {
    float a[4], b[4];
    Quats(a, b);
    const float t[3] = {0.5f, 0, -1};
    for (auto _ : state) {
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        unsigned depth = 0;
        for (int i = 0; i < kBlends; ++i) {
            // Chains of six, as the bone pass climbs: a child of the bone before, or
            // back to the root for the next chain.
            const unsigned climb = i % 6 == 0 ? depth : 0;
            GrTransformRevert(GR_TRANSFORM_WORLD, climb);
            depth = depth - climb + 1;
            float rows[3][4];
            ModelQuatBasis(i & 1 ? a : b, t, rows);
            GrTransformMultiplyBasis(GR_TRANSFORM_WORLD, rows[0], rows[1], rows[2]);
        }
        benchmark::DoNotOptimize(GrTransformGetTop(GR_TRANSFORM_WORLD));
        GrTransformPop(GR_TRANSFORM_WORLD, depth);
    }
}
void BM_BoneMatrixGlm(benchmark::State& state) {
    float fa[4], fb[4];
    Quats(fa, fb);
    const glm::quat a(fa[3], fa[0], fa[1], fa[2]), b(fb[3], fb[0], fb[1], fb[2]);
    for (auto _ : state) {
        glm::mat4 top(1.0f);
        for (int i = 0; i < kBlends; ++i) {
            glm::mat4 local = glm::mat4_cast(i & 1 ? a : b);
            local[3] = glm::vec4(0.5f, 0, -1, 1);
            top = i % 6 == 0 ? local : top * local;
        }
        benchmark::DoNotOptimize(top);
    }
}

BENCHMARK(BM_BlendFrameOurs)->Name("blend-frame/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlendFrameGlm)->Name("blend-frame/glm")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestFrameOurs)->Name("rest-frame/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QuatBlendOurs)->Name("quat-blend/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuatBlendGlm)->Name("quat-blend/glm")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoneMatrixOurs)->Name("bone-matrix/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoneMatrixGlm)->Name("bone-matrix/glm")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return BenchModelMain(&argc, argv, "MdlAnimBench", &s_folder);
}

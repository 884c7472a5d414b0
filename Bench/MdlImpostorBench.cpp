// The impostors of a crowd far from the camera:
// - select-frame: one frame of 2,000 distant models over 300 geometry and skeleton
//   pairs facing all eight ways, with the camera orbiting the crowd (one turn in 600
//   frames): the model clock's upkeep, then ModelAnimate of every model into a queue,
//   which chooses the picture, moves the cross-fade and places the quad; pictures are
//   drawn on first use and the sheets fill and are handed on by the periodic pass;
// - pass: one redistribution pass with every sheet full and every target asked for,
//   the most asked-for pictures without a rectangle (the requests are made outside
//   the timing).
// Times per frame and per pass are printed; nothing is asserted. There is no reference
// library for impostors: ours alone.
#include "Engine/Gr/GrLocal.h"
#include "Engine/Model/MdlAnimLocal.h"
#include "Engine/Model/MdlImpostorLocal.h"
#include "Tests/Fixtures/ModelFileWriter.h"

#include "Bench/BenchModel.h"
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr unsigned kModels = 2000, kPairs = 300;
constexpr float kFrame = 1.0f / 60, kDistance = 500, kOrbit = 4000;

std::string s_folder;

// Two triangles over one layered material, a skeleton that allows impostors at 500
// units, and a cylinder whose size varies with the pair (so picture sizes vary too).
MdlDesc Pair(unsigned i) {
    MdlDesc d;
    MdlDescLayeredMtl layered;
    layered.record = MdlLayeredMtl{0, 0, 0, 0, 0};
    layered.layers = {MdlDescLayer{0, 0, 0, 0, 0, 0}};
    d.geometry.layered = {layered};
    MdlDescGeoset g;
    g.material = 0;
    for (const auto& p : {std::array<float, 3>{0, 0, 0}, {10, 0, 0}, {0, 10, -20}})
        g.vertices.push_back({{p[0], p[1], p[2]}, {0, 0}, {0, 0}, {0, 0}});
    g.levels[0] = {0, 1, 2};
    g.groupRuns = {3};
    g.groupBones = {1};
    g.boneTable = {0};
    d.geometry.geosets = {g, g};
    d.skeleton.header.scale = 1;
    d.skeleton.header.flags |= MDL_SKEL_IMPOSTOR_A;
    d.skeleton.header.impostorDistance = kDistance;
    d.skeleton.bones = {MdlDescBone{}};
    d.skeleton.rootDepth = 1;
    d.skeleton.sequences = {MdlPackedSequence{10, 0, 1000, 0, 0, 1.0f, 0}};
    d.skeleton.cylinders = {MdlCylinder{0, 20.0f + (float)(i % 5) * 15, 60.0f + (float)(i % 3) * 40, 0}};
    d.textures = {u"stone.dds"};
    return d;
}

struct Crowd {
    std::vector<HModel> models;
    TArray<HGrModel> queue;
    Crowd() {
        HGrDevice device = GrDeviceGetDefault();
        if (GrDeviceGetMode(device) >= GR_MODES)
            GrDeviceSetMode(device, GR_MODE_WINDOWED);
        const uint32_t caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
        GrDeviceSetMetricById(GrDeviceGetDefaultId(), GrDeviceGetMode(nullptr), GR_METRIC_CAPS, caps | 0x100000, 0);
        ImpostorStartup();
        std::vector<std::u16string> files;
        for (unsigned i = 0; i < kPairs; ++i)
            files.push_back(
                BenchModelWriteFile(s_folder, "pair" + std::to_string(i) + ".mdl", MdlWriteLooseFile(Pair(i))));
        for (unsigned i = 0; i < kModels; ++i) {
            const MathVec3 at{(float)(i % 50) * 20 - 500, (float)(i / 50) * 20 - 400, 0};
            HModel model = ModelCreate(files[i % kPairs].c_str(), at, 0x20, nullptr);
            const float a = (float)i * 0.7853982f + 0.3f;
            ModelSetPosition(model, at, {std::cos(a), std::sin(a), 0}, {0, 0, -1});
            models.push_back(model);
        }
    }
    ~Crowd() {
        for (HModel model : models)
            HandleClose(model);
        ImpostorReleaseAll();
    }
    void Frame(unsigned frame) {
        const float a = (float)frame * 6.2831853f / 600;
        const float eye[3] = {kOrbit * std::cos(a), kOrbit * std::sin(a), -300};
        ModelViewSet(eye[0], eye[1], eye[2], -std::cos(a), -std::sin(a), 0);
        ModelAdvanceTime(kFrame);
        ArraySetCount(&queue, 0);
        for (HModel model : models)
            ModelAnimate(model, kFrame, &queue, 0);
        benchmark::DoNotOptimize(queue.Count());
    }
};

void BM_SelectFrame(benchmark::State& state) {
    Crowd crowd;
    unsigned frame = 0;
    for (unsigned i = 0; i < 60; ++i)
        crowd.Frame(frame++); // the first pictures
    for (auto _ : state)
        crowd.Frame(frame++);
}

void BM_Pass(benchmark::State& state) {
    Crowd crowd;
    uint32_t now = 1000000;
    for (auto _ : state) {
        state.PauseTiming();
        // Every model asks for the picture of every side; the pictures that found no
        // room are asked for twice.
        now += 60000;
        for (HModel model : crowd.models) {
            const CModel* record = (const CModel*)HandleGetObject(model, MODEL_HANDLE_KEY);
            void* impostor = record->m_impostor;
            const MathVec3 p = record->m_position;
            for (unsigned k = 0; k < MODEL_IMPOSTOR_ANGLES; ++k) {
                const float a = (float)k * 0.7853982f + 0.39f;
                const float eye[3] = {p.x - 3000 * std::cos(a), p.y - 3000 * std::sin(a), p.z};
                int handled = 0;
                if (!ImpostorSelect(impostor, eye, kDistance * kDistance, now, 0, &handled))
                    ImpostorSelect(impostor, eye, kDistance * kDistance, now, 0, &handled);
            }
        }
        state.ResumeTiming();
        ImpostorUpdate(now);
    }
}

BENCHMARK(BM_SelectFrame)->Name("select-frame/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pass)->Name("pass/ours")->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    return BenchModelMain(&argc, argv, "MdlImpostorBench", &s_folder);
}

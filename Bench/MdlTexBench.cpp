// Material-list lookups of many models: 200 models of one geometry each ask for the
// list of one of 30 variant keys per frame (ModelMaterialListGet on a geometry whose
// lists are all cached, the model's old list released), printed per frame. There is no
// reference library for this work: the times are printed alone; nothing is asserted.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Model/MdlTexLocal.h"
#include "Tests/Fixtures/KmetWriter.h"
#include "Tests/Fixtures/ModelFileWriter.h"

#include "Bench/BenchModel.h"
#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr unsigned kModels = 200, kKeys = 30;

std::string s_folder;

std::u16string Write(const std::string& name, const std::string& bytes) {
    return BenchModelWriteFile(s_folder, name, bytes);
}

// One geoset over four layered materials of one to three layers.
MdlDesc Figure() {
    MdlDesc d;
    for (unsigned m = 0; m < 4; ++m) {
        MdlDescLayeredMtl layered;
        layered.layers.assign(1 + m % 3, MdlDescLayer{0, 0, 0, 0, 0, 0});
        d.geometry.layered.push_back(layered);
    }
    MdlDescGeoset g;
    g.vertices = {
        {{0, 0, 0}, {0, 0}, {0, 0}, {0, 0}}, {{1, 0, 0}, {0, 0}, {0, 0}, {0, 0}}, {{0, 0, 1}, {0, 0}, {0, 0}, {0, 0}}};
    g.levels[0] = {0, 1, 2};
    g.groupRuns = {3};
    g.groupBones = {1};
    g.boneTable = {0};
    d.geometry.geosets = {g};
    d.textures = {u"stone.dds"};
    d.skeleton.header.scale = 1;
    d.skeleton.bones = {MdlDescBone{}};
    d.skeleton.sequences = {MdlPackedSequence{1, 0, 1000, 0, 0, 1, 0}};
    return d;
}

// 30 variant keys (one id each), every one adding a glow layer.
KmetFile Variants() {
    KmetFile f;
    f.colors = {0x80FFFF00};
    for (uint32_t id = 1; id <= kKeys; ++id) {
        KmetEffect e;
        e.key = id;
        e.layers = {KmetLayer{4, 0, 0, 0, 0}};
        f.effects.push_back(e);
    }
    return f;
}

void BM_ListLookups(benchmark::State& state) {
    const std::u16string figure = Write("figure.mdl", MdlWriteLooseFile(Figure()));
    const std::vector<uint8_t> effects = KmetWrite(Variants());
    ModelEffectsStartup(0, Write("effects.kmet", std::string(effects.begin(), effects.end())).c_str());
    std::vector<HModel> models;
    for (unsigned i = 0; i < kModels; ++i)
        models.push_back(ModelCreate(figure.c_str(), {(float)i, 0, 0}, MODEL_FLAG_MATERIALS_AT_ONCE, nullptr));
    std::vector<CModel*> records;
    for (HModel model : models)
        records.push_back((CModel*)HandleGetObject(model, MODEL_HANDLE_KEY));
    if (!records[0] || !ModelIsLoaded(models[0]))
        state.SkipWithError("the model file did not load");
    // Every key's list built once, so a frame finds them all in the cache.
    for (unsigned k = 1; k <= kKeys && records[0]; ++k)
        ModelMaterialListGet(records[0]->m_geom, k, records[0]->m_blitTexs, 0, &records[0]->m_mtls,
                             &records[0]->m_flags);
    unsigned frame = 0;
    for (auto _ : state) {
        for (unsigned i = 0; i < kModels && records[i]; ++i) {
            CModel* model = records[i];
            ModelMaterialListGet(model->m_geom, 1 + (i + frame) % kKeys, model->m_blitTexs, 0, &model->m_mtls,
                                 &model->m_flags);
        }
        ++frame;
        benchmark::DoNotOptimize(records[0]);
    }
    for (HModel model : models)
        HandleClose(model);
    ModelEffectsStartup(0, nullptr);
}

BENCHMARK(BM_ListLookups)->Name("list-lookups-frame/ours")->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return BenchModelMain(&argc, argv, "MdlTexBench", &s_folder);
}

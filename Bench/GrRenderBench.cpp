// Render submission: one render call of 10,000 models of three submodels spread over
// the 17 sort groups (cull, bucket, sort, write the batches, flush to an entry that
// accepts everything), and the render calls' quicksort beside std::sort on the same
// 30,000 back-to-front keys. Prints ours : std.
#include "Base/Rtl/Startup.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Engine/Gr/Img/Img.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// Times render submission over a prepared scene, and the record sort on its own. TheScene builds
// the device, materials and models on first use and keeps them, so repeated runs of BM_RenderOurs
// share one setup, and CloseScene releases them before shutdown. The sort benchmarks don't touch
// the scene: RunSort sorts pointers to the synthetic keys from Records, once with
// GrRenderSortRecords and once with std::sort.
constexpr int kModels = 10000;
constexpr unsigned kSubmodels = 3;

uint32_t AcceptAll(uint32_t, uint32_t, const void*) {
    return DDI_OK;
}

// Holds handles but has no destructor, so CloseScene has to close them before the object is
// deleted.
struct Scene {
    HGrDevice device = nullptr;
    std::vector<HGrModel> models;
    std::vector<void*> handles;
};

Scene* s_scene;

Scene& TheScene() {
    if (s_scene)
        return *s_scene;
    // The lambda runs once, on the first call. The benchmark makes that call ahead of its timed
    // loop, so building the scene isn't measured.
    s_scene = new Scene([] {
        Scene s;
        GrDdiSetEntry(DDI_INTERFACE_DX9, AcceptAll);
        s.device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        const float rect[4] = {-100, -100, 100, 100};
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, rect, 1000);
        std::mt19937 rng(104);
        std::uniform_real_distribution<float> pos(-200, 200), depth(10, 900);
        // Eight materials over the groups the opaque orders allow, with their textures.
        std::vector<HGrMaterial> materials;
        for (unsigned m = 0; m < 8; ++m) {
            HGrTexture texture = GrTextureCreateEmpty(0, ImgDims{4, 4}, 0, 0);
            s.handles.push_back(texture);
            const uint32_t op = 0;
            const unsigned orders[8] = {0, 1, 3, 12, 13, 14, 0, 2};
            materials.push_back(
                GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, m & 1 ? 0x80 : 0, orders[m]));
            s.handles.push_back(materials.back());
        }
        const float p[4][3] = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}};
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        // One quad of two triangles serves all submodels of all models, so the load comes from the
        // number of records and not from geometry.
        HGrGeoset quad = GrGeosetCreate(4, GR_FVF_POSITION, p, 6, indices, 0);
        s.handles.push_back(quad);
        for (int i = 0; i < kModels; ++i) {
            const void* geometry[kSubmodels] = {quad, quad, quad};
            HGrMaterial mats[kSubmodels];
            for (unsigned k = 0; k < kSubmodels; ++k)
                mats[k] = materials[rng() % materials.size()];
            HGrModel model = GrModelCreate(kSubmodels, geometry, mats, nullptr, nullptr);
            // Spread the records over all 17 groups, translucent ones included.
            for (unsigned k = 0; k < kSubmodels; ++k)
                IGrModelDeref(model)->m_submodel.Data()[k].sortOrder = (int32_t)(1 + rng() % (GR_SORTS - 1));
            // Scaling x and y by z / 1000 widens the spread with depth: up to 100 either way at z
            // = 500 and 180 at z = 900. The range of 200 is twice the frustum rectangle's 100.
            const float z = depth(rng), at[3] = {pos(rng) * z / 1000, pos(rng) * z / 1000, z};
            // Reset for each model, or the translations would add up from one model to the next.
            GrTransformIdentity(GR_TRANSFORM_WORLD);
            GrTransformTranslate(GR_TRANSFORM_WORLD, at);
            GrModelSetTransform(model, 0);
            s.models.push_back(model);
        }
        // Called once, after all models have their transforms.
        GrModelsSetView((unsigned)s.models.size(), s.models.data());
        return s;
    }());
    return *s_scene;
}

void CloseScene() {
    // The scene doesn't exist when the render benchmark was filtered out of the run.
    if (!s_scene)
        return;
    // Models go first, then the materials, textures and quad they were made from, and the device
    // last.
    for (HGrModel model : s_scene->models)
        HandleClose(model);
    for (void* handle : s_scene->handles)
        HandleClose(handle);
    HandleClose(s_scene->device);
    delete s_scene;
    s_scene = nullptr;
}

void BM_RenderOurs(benchmark::State& state) {
    Scene& s = TheScene();
    for (auto _ : state) {
        // One iteration is two render calls, the second with GR_RENDER_LAST_GROUP_ONLY, and one
        // flush for both.
        GrDeviceRender(s.device, (unsigned)s.models.size(), s.models.data(), 0);
        GrDeviceRender(s.device, (unsigned)s.models.size(), s.models.data(), GR_RENDER_LAST_GROUP_ONLY);
        GrDeviceFlush(s.device);
    }
}

// 30,000 records of back-to-front keys with many equal depths.
std::vector<GrSubmodel> Records() {
    std::mt19937 rng(7);
    std::vector<GrSubmodel> records(kModels * kSubmodels);
    for (GrSubmodel& r : records) {
        // With 2,000 possible depths for 30,000 records, about 15 share each depth, so the
        // comparison often falls through to the shader and texture set.
        r.depth = (float)(rng() % 2000) / 2000.0f;
        r.shaderId = rng() % 16;
        r.texSetId = rng() % 64;
        r.viewId = 1;
    }
    return records;
}

// Puts the greater depth first, 0.75 before 0.25, and settles ties by ascending shader, texture
// set and view. Records equal in all four compare false both ways, as std::sort requires.
bool BackToFront(const GrSubmodel* a, const GrSubmodel* b) {
    if (a->depth != b->depth)
        return a->depth > b->depth;
    if (a->shaderId != b->shaderId)
        return a->shaderId < b->shaderId;
    if (a->texSetId != b->texSetId)
        return a->texSetId < b->texSetId;
    return a->viewId < b->viewId;
}

template <class Sort>
void RunSort(benchmark::State& state, Sort sort) {
    std::vector<GrSubmodel> records = Records();
    std::vector<GrSubmodel*> shuffled;
    // The pointers refer into records, which must not be resized from here on.
    for (GrSubmodel& r : records)
        shuffled.push_back(&r);
    std::vector<GrSubmodel*> work;
    for (auto _ : state) {
        // Restores the unsorted order; without it, later iterations would sort sorted input. The
        // copy is timed too, equally for both sorts.
        work = shuffled;
        sort(work);
        benchmark::DoNotOptimize(work.data());
    }
}

void BM_SortOurs(benchmark::State& state) {
    RunSort(state, [](std::vector<GrSubmodel*>& v) { GrRenderSortRecords(v.data(), (unsigned)v.size(), 2); });
}

void BM_SortStd(benchmark::State& state) {
    RunSort(state, [](std::vector<GrSubmodel*>& v) { std::sort(v.begin(), v.end(), BackToFront); });
}

BENCHMARK(BM_RenderOurs)->Name("render-10000x3/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortOurs)->Name("sort-30000/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortStd)->Name("sort-30000/std")->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupImg, g_startupImgCount);
    StartupRun(g_startupGr, g_startupGrCount);
    BenchRunWithRatios(&argc, argv);
    // The handles are closed while the graphics system is still running, so this has to come
    // before StartupShutdown.
    CloseScene();
    StartupShutdown();
    return BenchExitCode();
}

// GrModelSubmit: the road of a model from a render call to the back end: the render
// list of each device that pins its models until the device's frame ends, the cull
// and bucketing of submodel records into sort groups, and the accessors through which
// a back end executing a draw fetches the matrices it needs.
//
// Guarantees: a model is counted once in its render count per render call that
// queued it, and the device's release gives every count back (a model destroyed while
// queued leaves the lists at once, so no list ever names a dead model). A submitted
// record's depth is never negative or NaN. The accessors write into scratch arrays
// that only grow; their output is valid until the next call of the same accessor.
#include "Engine/Gr/GrModelLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

#include <cmath>
#include <cstring>

namespace {

TArray<TArray<CIGrModel*>> s_rows; // by device id; entries hold no reference

TArray<float> s_worldScratch;
TArray<float> s_deviceScratch;
TArray<float> s_planeScratch;

uint32_t LevelOf(uint32_t deviceId) {
    CIGrDevice* device = GrDeviceDerefId(deviceId);
    if (!device || device->m_mode >= GR_MODES || !(device->m_present[device->m_mode] & (1u << GR_METRIC_SHADER_DETAIL)))
        return 0;
    return device->m_metrics[device->m_mode][GR_METRIC_SHADER_DETAIL];
}

// The submodel's group matrices, or null after the reports of a missing model or a
// submodel out of range.
const GrMatrix* GroupMatrices(uint32_t modelId, uint32_t submodel, unsigned* count) {
    *count = 0;
    CIGrModel* model = IGrModelDerefId(modelId);
    if (!model)
        return nullptr;
    return GrModelGetCombinedMatrices(model, submodel, count);
}

float* Scratch(TArray<float>* scratch, unsigned floats) {
    if (scratch->Count() < floats)
        ArrayResize(scratch, floats, floats);
    return scratch->Data();
}

// Slot k of a model's array for a stage word, or null ("index < transformCount").
const GrMatrix* SlotOf(const TArray<GrMatrix>& slots, uint32_t word) {
    const unsigned k = word & 0xFF;
    ASSERTMSG(k < slots.Count(), "index < transformCount");
    return k < slots.Count() ? &slots.Data()[k] : nullptr;
}

} // namespace

// ---- render lists ------------------------------------------------------------------------------

void GrModelQueueRender(uint32_t deviceId, CIGrModel* model, float* categoryTotals, uint32_t categoryMask,
                        uint32_t passFlags, GrSortGroup* groups) {
    ++model->m_renderRefCount;
    if (s_rows.Count() <= deviceId)
        ArrayResizeOwned(&s_rows, deviceId + 1, deviceId + 1);
    ArrayAdd(&s_rows.Data()[deviceId], model);
    GrModelSubmit(model, deviceId, categoryTotals, categoryMask, passFlags, groups);
}

void GrModelsReleaseRender(uint32_t deviceId) {
    if (deviceId >= s_rows.Count())
        return;
    TArray<CIGrModel*>* row = &s_rows.Data()[deviceId];
    for (CIGrModel* model : *row) {
        ASSERTMSG(model->m_renderRefCount, "m_renderRefCount");
        if (model->m_renderRefCount)
            --model->m_renderRefCount;
    }
    ArrayResize(row, 0, 0);
}

void GrModelsReleaseRenderHook(CIGrDevice* device) {
    GrModelsReleaseRender(device->m_id);
}

void GrModelForgetQueued(CIGrModel* model) {
    for (TArray<CIGrModel*>& row : s_rows) {
        unsigned kept = 0;
        for (CIGrModel* entry : row)
            if (entry != model)
                row.Data()[kept++] = entry;
        ArrayResize(&row, 0, kept);
    }
    model->m_renderRefCount = 0;
}

// ---- submission --------------------------------------------------------------------------------

void GrModelSubmit(CIGrModel* model, uint32_t deviceId, float* categoryTotals, uint32_t categoryMask,
                   uint32_t passFlags, GrSortGroup* groups) {
    if (!(categoryMask & (1u << (model->m_category & 31))))
        return;
    const GrCombinerSubmodels submodels = IGrModelSubmodels(model);
    if (model->m_combiner.m_combinedDirty || model->m_combiner.m_dynasetToBound.Count())
        GrCombinerUpdate(&model->m_combiner, submodels);
    // Without a view there is nothing to cull against: the model is not drawn.
    ASSERTMSG(model->m_frustum, "m_frustum");
    if (!model->m_frustum)
        return;
    uint32_t viewId;
    const float(*planes)[4];
    float viewDepth;
    unsigned occluderPlaneCount;
    const float* occluderPlanes;
    GrViewGetCullData(model->m_frustum, &viewId, &planes, &viewDepth, &occluderPlaneCount, &occluderPlanes);
    const uint32_t level = LevelOf(deviceId);
    CIGrDevice* device = GrDeviceDerefId(deviceId);
    const bool lastGroupOnly = (passFlags & GR_RENDER_LAST_GROUP_ONLY) != 0;

    unsigned submitted = 0;
    for (GrSubmodel& s : model->m_submodel) {
        if (!s.visible || !GrMaterialIsReady(s.material))
            continue;
        float depth;
        if (!GrBoundCullView(s.bound, planes, viewDepth, occluderPlaneCount, occluderPlanes, &depth)) {
            s.depth = depth;
            continue;
        }
        s.depth = depth < 0 || std::isnan(depth) ? 0 : depth;
        if ((s.sortOrder == (int32_t)GR_SORTS - 1) != lastGroupOnly)
            continue;
        uint32_t triangles, vertices;
        if (s.dyn) {
            const uint32_t indices = s.dyn->GetIndexCount();
            vertices = s.dyn->GetVertexCount();
            triangles = (indices ? indices : vertices) / 3;
        } else {
            triangles = IGrGeosetGetIndexCount(s.geoset) / 3;
            vertices = IGrGeosetGetVertexCount(s.geoset);
        }
        if (!triangles)
            continue;
        ASSERTMSG(vertices, "vertexCount");
        s.viewId = viewId;
        s.lightZone = model->m_lightZone;
        s.privateLightZone = model->m_privateLightZone;
        ASSERTMSG((uint32_t)s.sortOrder < GR_SORTS, "submodel->sortOrder < GR_SORTS");
        if ((uint32_t)s.sortOrder >= GR_SORTS)
            continue;
        ArrayAdd(&groups[s.sortOrder], &s);
        GrMaterialMarkResident(s.material, device, level, (int)s.depth);
        if (model->m_category < GR_TRIANGLE_CATEGORIES)
            categoryTotals[model->m_category] += (float)triangles;
        GrPerfRaise(GR_COUNTER_TRIANGLES, triangles);
        GrPerfRaise(GR_COUNTER_VERTICES, vertices);
        ++submitted;
    }
    GrPerfRaise(GR_COUNTER_SUBMODELS_EXAMINED, model->m_submodel.Count());
    GrPerfRaise(GR_COUNTER_SUBMODELS_DRAWN, submitted);
    GrPerfRaise(GR_COUNTER_MODEL_WORK, model->m_texture.Count() + GrCombinerGetWorldCount(&model->m_combiner));
}

// ---- back-end accessors -----------------------------------------------------------------------

const float* GrModelGetWorldMatrices(uint32_t modelId, uint32_t submodel, uint32_t* count) {
    unsigned groups;
    const GrMatrix* matrices = GroupMatrices(modelId, submodel, &groups);
    float* out = Scratch(&s_worldScratch, 12 * groups);
    for (unsigned g = 0; g < groups; ++g)
        memcpy(out + 12 * g, matrices[g].m, 12 * sizeof(float));
    *count = groups;
    return out;
}

const float* GrModelGetDeviceWorldMatrices(uint32_t modelId, uint32_t submodel, uint32_t* count) {
    unsigned groups;
    const GrMatrix* matrices = GroupMatrices(modelId, submodel, &groups);
    float* out = Scratch(&s_deviceScratch, 16 * groups);
    for (unsigned g = 0; g < groups; ++g)
        GrMatrixToDeviceAffine(matrices[g], (float(*)[4])(out + 16 * g));
    *count = groups;
    return out;
}

const float* GrModelGetDepthPlanes(uint32_t viewId, uint32_t modelId, uint32_t submodel, uint32_t* count) {
    *count = 0;
    GrViewSnapshot* view = (GrViewSnapshot*)GrIdDerefId(DDI_KIND_VIEW, viewId);
    if (!view || view->m_type != DDI_KIND_VIEW)
        return nullptr;
    unsigned groups;
    const GrMatrix* matrices = GroupMatrices(modelId, submodel, &groups);
    // The world-space plane of w': the projection's third row applied to the view.
    const GrMatrix& p = view->m_projection;
    const GrMatrix& v = view->m_view;
    float q[4];
    for (int c = 0; c < 4; ++c)
        q[c] = p.m[2][0] * v.m[0][c] + p.m[2][1] * v.m[1][c] + p.m[2][2] * v.m[2][c];
    q[3] += p.m[2][3];
    float* out = Scratch(&s_planeScratch, 4 * groups);
    for (unsigned g = 0; g < groups; ++g) {
        const GrMatrix& m = matrices[g];
        for (int c = 0; c < 4; ++c)
            out[4 * g + c] = q[0] * m.m[0][c] + q[1] * m.m[1][c] + q[2] * m.m[2][c];
        out[4 * g + 3] += q[3];
    }
    *count = groups;
    return out;
}

void GrModelGetPerturbMatrices(uint32_t modelId, unsigned count, const uint32_t* stageWords, float (*out)[4]) {
    CIGrModel* model = IGrModelDerefId(modelId);
    if (!model)
        return;
    for (unsigned i = 0; i < count; ++i) {
        if (stageWords[i] == 0xFFFFFFFF)
            continue;
        if (const GrMatrix* m = SlotOf(model->m_perturb, stageWords[i])) {
            out[i][0] = m->m[0][0];
            out[i][1] = m->m[1][0];
            out[i][2] = m->m[0][1];
            out[i][3] = m->m[1][1];
        }
    }
}

void GrModelGetTextureMatrices(uint32_t modelId, unsigned count, const uint32_t* stageWords, const uint32_t* projected,
                               float (*out)[4][4]) {
    CIGrModel* model = IGrModelDerefId(modelId);
    if (!model)
        return;
    for (unsigned i = 0; i < count; ++i) {
        if (stageWords[i] == 0xFFFFFFFF)
            continue;
        const GrMatrix* m = SlotOf(model->m_texture, stageWords[i]);
        if (!m)
            continue;
        if (projected[i]) {
            GrMatrixToDeviceAffine(*m, out[i]);
            continue;
        }
        // Two coordinates: the translation sits in the third row.
        memset(out[i], 0, sizeof(out[i]));
        out[i][0][0] = m->m[0][0];
        out[i][1][0] = m->m[0][1];
        out[i][2][0] = m->m[0][3];
        out[i][0][1] = m->m[1][0];
        out[i][1][1] = m->m[1][1];
        out[i][2][1] = m->m[1][3];
        out[i][2][2] = 1;
        out[i][3][3] = 1;
    }
}

void GrModelStartup() {
    GrDdiSetCallback(DDI_CB_MODEL_GET_TAG, (DdiCallback)(uint32_t(*)(uint32_t))GrModelGetTag);
    GrDdiSetCallback(DDI_CB_MODEL_DEPTH_PLANES, (DdiCallback)GrModelGetDepthPlanes);
    GrDdiSetCallback(DDI_CB_MODEL_WORLD_MATRICES, (DdiCallback)GrModelGetWorldMatrices);
    GrDdiSetCallback(DDI_CB_MODEL_DEVICE_WORLD_MATRICES, (DdiCallback)GrModelGetDeviceWorldMatrices);
    GrDdiSetCallback(DDI_CB_MODEL_TEXTURE_MATRICES, (DdiCallback)GrModelGetTextureMatrices);
    GrDdiSetCallback(DDI_CB_MODEL_PERTURB_MATRICES, (DdiCallback)GrModelGetPerturbMatrices);
}

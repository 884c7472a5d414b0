// GrDynaset: dynamic geometry: the base that every geometry with changing vertices
// shares (dynasets, cloth, clouds, lightning, streaks), the plain dynaset whose owner
// fills it between a lock and an unlock, and the back end's callbacks that pull the
// current contents of any of them (slots 10 to 13) and of geosets (slots 14 to 17).
//
// Guarantees: the back end keeps no copy of a dynamic geometry; it asks for the
// format and counts and has the object write straight into its buffers, never more
// than the counts it asked with. Arrays grow to exactly what a lock needs and never
// shrink, so a dynaset at its largest size allocates nothing per frame. A box
// beyond +-1,000,000 (an infinite or undefined one included) gives a zero bound.
#include "Engine/Gr/GrGeoLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

#include <cstring>

namespace {

constexpr float BOUND_LIMIT = 1000000.0f;

// Grows an array's allocation to exactly what is needed (never shrinking it) and
// sets its count.
template <class E>
E* ResizeNoShrink(TArray<E>* array, unsigned count) {
    ArrayResizeExact(array, array->Alloc() > count ? array->Alloc() : count, count);
    return array->Data();
}

CGrDynBase* DynById(uint32_t id) {
    return static_cast<CGrDynBase*>(GrIdDerefId(DDI_KIND_DYNASET, id));
}

} // namespace

// ---- the base ----------------------------------------------------------------------------------

uintptr_t CGrDynBase::GetModel() {
    return 0;
}

uint32_t CGrDynBase::GetIndexCount() {
    return 0;
}

void GrDynBaseInit(CGrDynBase* dyn, uint32_t transformIndex) {
    GrIdAssign(dyn, DDI_KIND_DYNASET);
    dyn->m_bound = GrBound{};
    GrGroupTransformsBuild(&dyn->m_groups, 1, nullptr, 1, &transformIndex);
    dyn->m_groupCount = 1;
}

void GrDynBaseInitGroups(CGrDynBase* dyn, unsigned groupCount, const uint32_t* groupTransformCounts,
                         unsigned transformIndexCount, const uint32_t* transformIndices) {
    GrGroupTransformsBuild(&dyn->m_groups, groupCount, groupTransformCounts, transformIndexCount, transformIndices);
    dyn->m_groupCount = groupCount ? groupCount : 1;
}

void GrDynSetBoundsFromBox(CGrDynBase* dyn, const float min[3], const float max[3]) {
    for (int a = 0; a < 3; ++a)
        if (!(min[a] >= -BOUND_LIMIT) || !(max[a] <= BOUND_LIMIT)) {
            GrDynResetBounds(dyn);
            return;
        }
    GrBoundFromBox(&dyn->m_bound, min, max);
}

void GrDynResetBounds(CGrDynBase* dyn) {
    dyn->m_bound = GrBound{};
}

void IGrDynGetGroupBounds(const CGrDynBase* dyn, GrBound* bounds) {
    for (unsigned g = 0; g < dyn->m_groupCount; ++g)
        bounds[g] = dyn->m_bound;
}

void IGrDynGetGroupTransforms(const CGrDynBase* dyn, const uint32_t** groupTransformCounts,
                              const uint32_t** transformIndices) {
    *groupTransformCounts = dyn->m_groups.m_groupTransformCount.Data();
    *transformIndices = dyn->m_groups.m_transformIndex.Data();
}

// ---- the dynaset -------------------------------------------------------------------------------

void CIGrDynaset::OutputVertices(unsigned vertexCount, void* destVertices, uint32_t destFvf, unsigned indexCount,
                                 uint16_t* destIndices, const GrMatrix* matrices, const GrMatrix* view,
                                 uint32_t* transformed, uint32_t extra) {
    ASSERTMSG(indexCount == m_index.Count(), "indexCount == m_index.Count()");
    ASSERTMSG(vertexCount == m_vertexCount, "vertexCount == m_vertexCount");
    // The back end's buffers hold what it asked for: never write more.
    const unsigned vertices = vertexCount < m_vertexCount ? vertexCount : m_vertexCount;
    const unsigned indices = indexCount < m_index.Count() ? indexCount : m_index.Count();
    if (destFvf == m_vertexFvf) {
        if (vertices)
            memcpy(destVertices, m_vertices.Data(), (size_t)vertices * GrFvfGetVertexSize(destFvf));
        *transformed = 0;
    } else {
        ConvertFvf(destVertices, 0, destFvf, m_vertices.Data(), m_vertexFvf, vertices, matrices, false);
        *transformed = (m_vertexFvf & GR_FVF_GROUP) && !(destFvf & GR_FVF_GROUP) ? 1 : 0;
    }
    if (indices)
        memcpy(destIndices, m_index.Data(), indices * sizeof(uint16_t));
}

CIGrDynaset* IGrDynasetDeref(HGrDynaset dynaset) {
    CIGrIdObject* ptr = GrIdDerefHandle(dynaset, GR_KEY_GEOMETRY, DDI_KIND_DYNASET);
    // Cloth and the other effects share the kind; only a dynaset answers here.
    return ptr && ptr->m_type == DDI_KIND_DYNASET ? dynamic_cast<CIGrDynaset*>(ptr) : nullptr;
}

HGrDynaset GrDynasetCreate(uint32_t vertexFvf, uint32_t transformIndex) {
    CIGrDynaset* dyn = new CIGrDynaset;
    GrDynBaseInit(dyn, transformIndex);
    dyn->m_vertexFvf = vertexFvf;
    dyn->m_vertexSize = GrFvfGetStoredVertexSize(vertexFvf);
    return (HGrDynaset)GrHandleCreate(dyn, "HGrDynaset", GR_KEY_GEOMETRY);
}

void* GrDynasetLockVertices(HGrDynaset dynaset, unsigned count) {
    CIGrDynaset* ptr = IGrDynasetDeref(dynaset);
    if (!ptr)
        return nullptr;
    ASSERTMSG(!ptr->m_verticesLocked, "!m_verticesLocked");
    const uint64_t bytes = (uint64_t)count * ptr->m_vertexSize;
    ASSERT(bytes <= 0x7FFFFFFF);
    if (bytes > 0x7FFFFFFF)
        return nullptr;
    ptr->m_verticesLocked = 1;
    ptr->m_vertexCount = count;
    return ResizeNoShrink(&ptr->m_vertices, (unsigned)bytes);
}

void GrDynasetUnlockVertices(HGrDynaset dynaset, const float boxMin[3], const float boxMax[3]) {
    GrNoteChange();
    CIGrDynaset* ptr = IGrDynasetDeref(dynaset);
    if (!ptr)
        return;
    ASSERTMSG(ptr->m_verticesLocked, "m_verticesLocked");
    ptr->m_verticesLocked = 0;
    GrDynSetBoundsFromBox(ptr, boxMin, boxMax);
}

uint16_t* GrDynasetLockIndices(HGrDynaset dynaset, unsigned count) {
    CIGrDynaset* ptr = IGrDynasetDeref(dynaset);
    if (!ptr)
        return nullptr;
    ASSERTMSG(!ptr->m_indicesLocked, "!m_indicesLocked");
    ptr->m_indicesLocked = 1;
    return ResizeNoShrink(&ptr->m_index, count);
}

void GrDynasetUnlockIndices(HGrDynaset dynaset) {
    GrNoteChange();
    CIGrDynaset* ptr = IGrDynasetDeref(dynaset);
    if (!ptr)
        return;
    ASSERTMSG(ptr->m_indicesLocked, "m_indicesLocked");
    ptr->m_indicesLocked = 0;
}

void GrDynasetSetIndices(HGrDynaset dynaset, unsigned count, const uint16_t* indices) {
    GrNoteChange();
    CIGrDynaset* ptr = IGrDynasetDeref(dynaset);
    if (!ptr)
        return;
    ASSERT(indices || !count);
    if (!count || !indices) {
        ArrayClear(&ptr->m_index);
        return;
    }
    ArrayAssign(&ptr->m_index, indices, count);
}

// ---- back-end callbacks ------------------------------------------------------------------------

uint32_t DdiDynGetVertexFvf(uint32_t id) {
    CGrDynBase* dyn = DynById(id);
    return dyn ? dyn->GetVertexFvf() : 0;
}

uint32_t DdiDynGetIndexCount(uint32_t id) {
    CGrDynBase* dyn = DynById(id);
    return dyn ? dyn->GetIndexCount() : 0;
}

uint32_t DdiDynGetVertexCount(uint32_t id) {
    CGrDynBase* dyn = DynById(id);
    return dyn ? dyn->GetVertexCount() : 0;
}

void DdiDynOutput(unsigned vertexCount, void* destVertices, uint32_t destFvf, unsigned indexCount,
                  uint16_t* destIndices, uint32_t id, uint32_t viewId, const GrMatrix* matrices, uint32_t* transformed,
                  uint32_t extra) {
    *transformed = 0;
    CGrDynBase* dyn = DynById(id);
    if (!dyn)
        return;
    // The view matrix is followed by the projection in the snapshot.
    GrViewSnapshot* view = static_cast<GrViewSnapshot*>(GrIdDerefId(DDI_KIND_VIEW, viewId));
    dyn->OutputVertices(vertexCount, destVertices, destFvf, indexCount, destIndices, matrices,
                        view ? &view->m_view : nullptr, transformed, extra);
}

void GrGeometryStartup() {
    GrDdiSetCallback(DDI_CB_DYN_VERTEX_FVF, (DdiCallback)DdiDynGetVertexFvf);
    GrDdiSetCallback(DDI_CB_DYN_INDEX_COUNT, (DdiCallback)DdiDynGetIndexCount);
    GrDdiSetCallback(DDI_CB_DYN_VERTEX_COUNT, (DdiCallback)DdiDynGetVertexCount);
    GrDdiSetCallback(DDI_CB_DYN_OUTPUT, (DdiCallback)DdiDynOutput);
    GrDdiSetCallback(DDI_CB_FVF_PLANE_VALUES, (DdiCallback)GrFvfComputePlaneValues);
    GrDdiSetCallback(DDI_CB_FVF_CONVERT, (DdiCallback)ConvertFvfSimple);
    GrDdiSetCallback(DDI_CB_GEOSET_INDICES, (DdiCallback)DdiGeosetGetIndices);
    GrDdiSetCallback(DDI_CB_GEOSET_VERTICES, (DdiCallback)DdiGeosetGetVertices);
}

// GrModel: models: submodel records pairing geometry with materials, world transforms
// by index through the combiner, texture and perturbation slots, colours, visibility,
// keyed values, the view and light zones, the ray test and destruction.
//
// Guarantees: every submodel holds one reference per geometry field it fills and one
// on its material; a model holds one on its view snapshot and its light zones. While
// a model is queued for render its geometry, materials, view and light zones stay as
// they were queued (a change is reported and refused), because the draws already
// written name them. A geometry or material change frees the model's id on every
// device, so back ends drop what they cached for it, and world matrices survive a
// geometry change for the indices that still exist. Slots that creation or a change
// adds are zero, so nothing a back end reads depends on leftover memory.
#include "Engine/Gr/GrModelLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Limits the log entries for bad transforms across all models together, until
// GrModelResetBadTransformCount starts the count again.
constexpr unsigned BAD_TRANSFORM_MESSAGES = 8;
// Applies to each translation coordinate on its own; a value that reaches it already counts as
// bad.
constexpr float BAD_TRANSLATION = 1000000.0f;
unsigned s_badTransforms;

// The assertion reports a handle that does not resolve, but null is still returned, so callers
// have to test the result.
CIGrIdObject* GeometryDeref(const void* handle) {
    CIGrIdObject* object = (CIGrIdObject*)HandleGetObject(handle, GR_KEY_GEOMETRY);
    ASSERT(object);
    return object;
}

// Null is accepted so that optional fields, such as the unused geometry kind of a submodel, can be
// passed without a test.
void AddRef(CHandleObject* object) {
    if (object)
        HandleObjectAddRef(object);
}

void Release(CHandleObject* object) {
    if (object)
        HandleObjectRelease(object);
}

// Takes the geometry into the record: a geoset in both geoset fields (one reference
// each), anything else as dynamic geometry.
void SetGeometry(GrSubmodel* s, CIGrIdObject* geometry) {
    // Whatever the fields held is overwritten without being released. The record must be new, or
    // ReleaseGeometry must have run first, or the old references leak.
    s->dyn = nullptr;
    s->geoset = s->drawGeoset = nullptr;
    if (geometry->m_type == DDI_KIND_GEOSET) {
        s->geoset = s->drawGeoset = static_cast<CIGrGeoset*>(geometry);
        // Two references for one object, because ReleaseGeometry releases geoset and drawGeoset
        // separately.
        AddRef(s->geoset);
        AddRef(s->drawGeoset);
    } else {
        s->dyn = static_cast<CGrDynBase*>(geometry);
        AddRef(s->dyn);
    }
    // The ids are copies of what the pointers name, so they have to be set together with them. The
    // kind that is not in use gets DDI_INVALID_ID.
    s->dynId = s->dyn ? s->dyn->m_id : DDI_INVALID_ID;
    s->geosetId = s->geoset ? s->geoset->m_id : DDI_INVALID_ID;
}

// Clears the pointers but leaves dynId and geosetId as they were. A caller that keeps the record
// must go on to SetGeometry, which refreshes both.
void ReleaseGeometry(GrSubmodel* s) {
    Release(s->dyn);
    Release(s->geoset);
    Release(s->drawGeoset);
    s->dyn = nullptr;
    s->geoset = s->drawGeoset = nullptr;
}

void SetMaterial(GrSubmodel* s, CIGrMaterial* material) {
    // The new reference is taken before the old one is dropped, so setting the material the record
    // already has cannot destroy it in between. The field must hold null or a counted material on
    // entry.
    AddRef(material);
    Release(s->material);
    s->material = material;
    // The sort order, ids and flags are copied into the record. They describe the material as it
    // is at this call.
    GrMaterialDrawInfo info;
    GrMaterialGetDrawInfo(material, &info);
    s->sortOrder = (int32_t)info.sortOrder;
    s->shaderId = info.shaderId;
    s->shaderFlags = info.shaderFlags;
    s->texSetId = info.texSetId;
    s->materialFlags = info.materialFlags;
}

// Grows a slot array to at least count entries, the new ones zero.
void GrowSlots(TArray<GrMatrix>* slots, unsigned count) {
    // Slots are never taken away, so a smaller count is a no-op and transforms already set are
    // kept. Growing from 2 to 5 clears entries 2, 3 and 4 only.
    const unsigned old = slots->Count();
    if (count <= old)
        return;
    ArrayResize(slots, count, count);
    memset((void*)(slots->Data() + old), 0, (size_t)(count - old) * sizeof(GrMatrix));
}

// Entry k of m_geometry mirrors submodel k. IGrModelSubmodels hands out both arrays side by side,
// so this has to run after each change to the number of submodels or to their geometry, before the
// combiner reads them.
void RefreshGeometryList(CIGrModel* model) {
    const unsigned n = model->m_submodel.Count();
    ArrayResizeExact(&model->m_geometry, n, n);
    for (unsigned k = 0; k < n; ++k) {
        GrSubmodel& s = model->m_submodel.Data()[k];
        model->m_geometry.Data()[k] = s.dyn ? (CIGrIdObject*)s.dyn : (CIGrIdObject*)s.geoset;
    }
}

// Rebuilds the combiner for new geometry with the world matrices carried over, and
// tells the devices to forget the model.
void RebuildForGeometry(CIGrModel* model) {
    // The count and the matrices must be read before GrCombinerBuild sets the combiner up for the
    // new geometry. The scatter afterwards uses the old count, since that is how many matrices
    // were saved.
    const unsigned worlds = GrCombinerGetWorldCount(&model->m_combiner);
    TArray<GrMatrix> kept;
    ArrayResize(&kept, worlds, worlds);
    GrCombinerGather(&model->m_combiner, kept.Data());
    // Has to come before the build, which reads the geometry through this list.
    RefreshGeometryList(model);
    GrCombinerBuild(&model->m_combiner, IGrModelSubmodels(model));
    GrCombinerScatter(&model->m_combiner, worlds, kept.Data());
    GrIdFreeDdiId(DDI_KIND_MODEL, model->m_id);
}

// Reports a bad index and also returns false, so callers can leave without touching the array.
bool IndexOk(const CIGrModel* model, unsigned index) {
    ASSERTMSG(index < model->m_submodel.Count(), "index < m_submodel.Count()");
    return index < model->m_submodel.Count();
}

// Changes that the queued draws would contradict are refused while queued.
bool NotQueued(const CIGrModel* model) {
    ASSERTMSG(model->m_renderRefCount == 0, "m_renderRefCount == 0");
    return model->m_renderRefCount == 0;
}

void ReplaceView(CIGrModel* model, GrViewSnapshot* view) {
    // Taken before the old snapshot is released, because both may be the same object. Null is
    // allowed and leaves the model without a view.
    AddRef(view);
    if (model->m_frustum)
        GrViewRelease(model->m_frustum);
    model->m_frustum = view;
}

void ReplaceZone(CIGrLightZone** slot, CIGrLightZone* zone) {
    // The same order as in ReplaceView, for the same reason. A null zone empties the slot.
    AddRef(zone);
    Release(*slot);
    *slot = zone;
}

// Takes over the caller's reference to the model: once the handle exists that reference is
// released, and the handle keeps the model alive. The caller must not release it again. A null
// model gives a null handle, so a failed creation can be passed straight in.
HGrModel MakeHandle(CIGrModel* model) {
    if (!model)
        return nullptr;
    HGrModel handle = (HGrModel)GrHandleCreate(model, "HGrModel", GR_KEY_MODEL);
    HandleObjectRelease(model);
    return handle;
}

// Walks the models of a list that resolve.
template <class Fn>
void ForModels(unsigned count, const HGrModel* models, Fn fn) {
    // A handle that does not resolve is skipped and the rest of the list is still processed.
    for (unsigned i = 0; i < count; ++i)
        if (CIGrModel* model = IGrModelDeref(models[i]))
            fn(model);
}

} // namespace

// ---- objects ---------------------------------------------------------------------------------

GrCombinerSubmodels IGrModelSubmodels(CIGrModel* model) {
    // Describes the submodels without copying them. The bounds sit inside the records, so the last
    // member gives the record size as the step from one bound to the next. The pointers are good
    // only until m_submodel or m_geometry is resized. An empty model has no first record, hence
    // the null bound pointer.
    GrSubmodel* first = model->m_submodel.Data();
    return {model->m_submodel.Count(), model->m_geometry.Data(), first ? &first->bound : nullptr, model->m_tag,
            (unsigned)sizeof(GrSubmodel)};
}

CIGrModel* IGrModelDeref(HGrModel model) {
    CIGrIdObject* object = GrIdDerefHandle(model, GR_KEY_MODEL, DDI_KIND_MODEL);
    // The type is tested before the cast, because static_cast itself checks nothing.
    return object && object->m_type == DDI_KIND_MODEL ? static_cast<CIGrModel*>(object) : nullptr;
}

CIGrModel* IGrModelDerefId(uint32_t modelId) {
    CIGrIdObject* object = GrIdDerefId(DDI_KIND_MODEL, modelId);
    return object && object->m_type == DDI_KIND_MODEL ? static_cast<CIGrModel*>(object) : nullptr;
}

CIGrModel::~CIGrModel() {
    GrNoteChange();
    // A model that is still queued is reported and then taken out through GrModelForgetQueued, so
    // the queue does not go on naming a destroyed object.
    if (m_renderRefCount) {
        LogMsgAnsi(LOG_ERROR, "Model 0x%x closed while queued for render.\n", m_tag);
        ASSERT_UNREACHABLE("Model closed while in render queue");
        GrModelForgetQueued(this);
    }
    if (m_cachedCount) {
        LogMsgAnsi(LOG_ERROR, "Model 0x%x closed while cached.\n", m_tag);
        ASSERT_UNREACHABLE("Model closed while cached");
    }
    // The records hold bare pointers, so their references have to be dropped by hand before the
    // array is cleared below. The light zone pointers in the records are not counted and are left
    // alone.
    for (unsigned k = m_submodel.Count(); k-- > 0;) {
        GrSubmodel& s = m_submodel.Data()[k];
        Release(s.material);
        s.material = nullptr;
        ReleaseGeometry(&s);
    }
    if (m_frustum)
        GrViewRelease(m_frustum);
    m_frustum = nullptr;
    Release(m_lightZone);
    Release(m_privateLightZone);
    m_lightZone = m_privateLightZone = nullptr;
    ArrayClear(&m_submodel);
}

// Returns the model with one reference that belongs to the caller, which either passes it to
// MakeHandle or releases it. A count of 0 gives a model without submodels.
CIGrModel* IGrModelCreate(unsigned count, CIGrIdObject* const* geometry, CIGrMaterial* const* materials,
                          const uint32_t* visible, const uint32_t* colors) {
    ASSERTMSG(geometry, "geoset");
    ASSERTMSG(materials, "material");
    if (!geometry || !materials)
        return nullptr;
    // All inputs are checked before anything is created, so a failure leaves nothing to undo.
    for (unsigned k = 0; k < count; ++k)
        if (!geometry[k] || !materials[k]) {
            ASSERTMSG(false, "result");
            return nullptr;
        }
    ASSERT(PropIsInteractive());
    CIGrModel* model = new CIGrModel;
    GrIdAssign(model, DDI_KIND_MODEL);
    // This is the caller's reference, the one MakeHandle later releases.
    HandleObjectAddRef(model);
    ArrayResizeExactOwned(&model->m_submodel, count, count);
    unsigned textureSlots = 0, perturbSlots = 0;
    for (unsigned k = 0; k < count; ++k) {
        GrSubmodel& s = model->m_submodel.Data()[k];
        // Each record repeats the model's id, so the id must have been assigned before this loop.
        s.modelId = model->m_id;
        s.index = k;
        s.depth = 0;
        s.viewId = DDI_INVALID_ID;
        // Without a list the colour is white with full alpha, and below it submodels start
        // visible.
        s.color = colors ? colors[k] : 0xFFFFFFFF;
        s.visible = visible ? visible[k] : 1;
        // These are borrowed pointers: no reference is taken for them here, and the destructor
        // releases none.
        s.lightZone = s.privateLightZone = nullptr;
        s.bound = GrBound{};
        s.lightSelection = 0;
        // SetMaterial releases what the field holds, so it has to be null before the first call.
        s.material = nullptr;
        SetGeometry(&s, geometry[k]);
        SetMaterial(&s, materials[k]);
        // The slots are shared by all submodels, so the widest range decides: ranges of 2, 0 and 3
        // give three slots. The perturbation list counts only materials whose shader uses it, and
        // that test reads shaderFlags, which SetMaterial has just filled in.
        const unsigned range = GrMaterialGetTexTransformRange(materials[k]);
        if (range > textureSlots)
            textureSlots = range;
        if ((s.shaderFlags & GR_SHADER_HAS_PERTURBATION) && range > perturbSlots)
            perturbSlots = range;
    }
    GrowSlots(&model->m_texture, textureSlots);
    GrowSlots(&model->m_perturb, perturbSlots);
    // The combiner reads the geometry list, so the list is filled before the build.
    RefreshGeometryList(model);
    GrCombinerBuild(&model->m_combiner, IGrModelSubmodels(model));
    return model;
}

HGrModel GrModelCreate(unsigned count, const void* const* geometry, const HGrMaterial* materials,
                       const uint32_t* visible, const uint32_t* colors) {
    GrNoteChange();
    ASSERTMSG(geometry, "geoset");
    ASSERTMSG(materials, "material");
    if (!geometry || !materials)
        return nullptr;
    // Every handle is resolved before the model is made. The arrays hold plain pointers without
    // references, so the early return has nothing to release.
    TArray<CIGrIdObject*> objects;
    TArray<CIGrMaterial*> mats;
    for (unsigned k = 0; k < count; ++k) {
        CIGrIdObject* g = GeometryDeref(geometry[k]);
        CIGrMaterial* m = GrMaterialDeref(materials[k]);
        if (!g || !m) {
            ASSERTMSG(false, "result");
            return nullptr;
        }
        ArrayAdd(&objects, g);
        ArrayAdd(&mats, m);
    }
    return MakeHandle(IGrModelCreate(count, objects.Data(), mats.Data(), visible, colors));
}

// Merges all the geosets into one, with the world and texture transform of each piece applied to
// its vertices, and makes a model with a single submodel from the result. The axis arrays need one
// entry per geoset.
HGrModel GrModelCreateEx(unsigned count, const HGrGeoset* geosets, HGrMaterial material, const float (*xWorld)[4],
                         const float (*yWorld)[4], const float (*zWorld)[4], const float (*xTexture)[3],
                         const float (*yTexture)[3], uint32_t texCoordModes) {
    GrNoteChange();
    ASSERTMSG(geosets, "geoset");
    ASSERTMSG(xWorld, "xWorldTransform");
    ASSERTMSG(yWorld, "yWorldTransform");
    ASSERTMSG(zWorld, "zWorldTransform");
    ASSERTMSG(xTexture, "xTextureTransform");
    ASSERTMSG(yTexture, "yTextureTransform");
    if (!geosets || !xWorld || !yWorld || !zWorld || !xTexture || !yTexture)
        return nullptr;
    CIGrMaterial* materialPtr = GrMaterialDeref(material);
    TArray<CIGrGeoset*> sources;
    // The totals size the two shared buffers below, so they must count exactly what GrGeosetAppend
    // writes; the assertions after the loop check this.
    unsigned vertexCount = 0, indexCount = 0;
    for (unsigned i = 0; i < count; ++i) {
        CIGrGeoset* g = IGrGeosetDeref(geosets[i]);
        if (!g || !materialPtr) {
            ASSERTMSG(false, "result");
            return nullptr;
        }
        ASSERTMSG(IGrGeosetGetGroupCount(g) <= 1, "IGrGeosetGetGroupCount(**geosetCurr) <= 1");
        ArrayAdd(&sources, g);
        vertexCount += IGrGeosetGetVertexCount(g);
        indexCount += IGrGeosetGetIndexCount(g);
    }
    // The loop tests the material too, but with a count of 0 it never runs.
    if (!materialPtr) {
        ASSERTMSG(false, "result");
        return nullptr;
    }
    // Each texture coordinate set has four bits in texCoordModes, set k starting at bit 4 * k. The
    // result is the highest set with a mode, plus one: 0x20 means mode 2 for set 1 and gives 2,
    // although set 0 has no mode. GR_FVF_TEXCOORD_SETS must not exceed 8, or the shift would leave
    // the 32 bits.
    unsigned setCount = 0;
    for (unsigned k = 0; k < GR_FVF_TEXCOORD_SETS; ++k)
        if ((texCoordModes >> (4 * k)) & 0xF)
            setCount = k + 1;
    const unsigned materialSets = GrMaterialGetTexArrayRange(materialPtr);
    uint32_t fvf, stride;
    // The format gets enough sets for both the modes and the material, whichever needs more.
    GrFvfMake(1, setCount > materialSets ? setCount : materialSets, 1, &fvf, &stride);
    // The extra byte, and the extra index below, keep the sizes above zero when there is nothing
    // to merge.
    uint8_t* vertices = (uint8_t*)MemAlloc((size_t)vertexCount * stride + 1, 0, __FILE__, __LINE__);
    uint16_t* indices = (uint16_t*)MemAlloc((size_t)indexCount * 2 + 2, 0, __FILE__, __LINE__);
    unsigned vertexOffset = 0, indexOffset = 0;
    for (unsigned i = 0; i < count; ++i) {
        GrMatrix world, texture;
        GrMatrixFromAxes(&world, xWorld[i], yWorld[i], zWorld[i]);
        GrMatrixFromTexAxes(&texture, xTexture[i], yTexture[i]);
        // GrGeosetAppend moves vertexOffset on, so the start of this piece is kept for the texture
        // coordinate pass.
        const unsigned first = vertexOffset;
        GrGeosetAppend(sources[i], vertices, fvf, indices, &vertexOffset, &indexOffset, &world, &texture);
        uint8_t* at = vertices + (size_t)first * stride;
        // The piece's world translation in x and y is what mode 1 passes on as texture
        // coordinates. Mode 2 zeroes the set, and other values leave what the append produced.
        const float uv[2] = {world.m[0][3], world.m[1][3]};
        for (unsigned k = 0; k < GR_FVF_TEXCOORD_SETS; ++k) {
            const uint32_t mode = (texCoordModes >> (4 * k)) & 0xF;
            if (mode == 1)
                IGrGeosetFillTexCoord(sources[i], at, fvf, stride, uv, k);
            else if (mode == 2)
                IGrGeosetZeroTexCoord(sources[i], at, fvf, stride, k);
        }
    }
    ASSERTMSG(vertexOffset == vertexCount, "vertexOffset == vertexCount");
    ASSERTMSG(indexOffset == indexCount, "indexOffset == indexCount");
    // The adopt flags hand both buffers to the geoset, so they are not freed here.
    CIGrGeoset* merged = IGrGeosetCreate(vertexCount, fvf, vertices, indexCount, indices,
                                         GR_GEOSET_ADOPT_VERTICES | GR_GEOSET_ADOPT_INDICES);
    if (!merged)
        return nullptr;
    CIGrIdObject* geometry = merged;
    const uint32_t visible = 1, color = 0xFFFFFFFF;
    CIGrModel* model = IGrModelCreate(1, &geometry, &materialPtr, &visible, &color);
    // The model took its own references in SetGeometry, so the one from creation is no longer
    // needed.
    HandleObjectRelease(merged);
    return MakeHandle(model);
}

HGrModel GrModelClone(HGrModel source) {
    GrNoteChange();
    CIGrModel* src = IGrModelDeref(source);
    if (!src)
        return nullptr;
    ASSERT(PropIsInteractive());
    CIGrModel* model = new CIGrModel;
    GrIdAssign(model, DDI_KIND_MODEL);
    HandleObjectAddRef(model);
    // Copies the records with their pointers but without references. The loop has to add one for
    // each pointer, or the two destructors would release the same reference twice.
    model->m_submodel = src->m_submodel;
    for (GrSubmodel& s : model->m_submodel) {
        // The copied records still carry the source's id.
        s.modelId = model->m_id;
        s.lightZone = s.privateLightZone = nullptr; // rewritten at submission
        AddRef(s.dyn);
        AddRef(s.geoset);
        AddRef(s.drawGeoset);
        AddRef(s.material);
    }
    RefreshGeometryList(model);
    // The combiner is copied whole and not rebuilt, since the geometry is the same. The world
    // matrices come with it.
    model->m_combiner = src->m_combiner;
    model->m_texture = src->m_texture;
    model->m_perturb = src->m_perturb;
    ReplaceView(model, src->m_frustum);
    ReplaceZone(&model->m_lightZone, src->m_lightZone);
    // The shared zone above gets another reference, but the private one is duplicated, so the two
    // models do not share it. The clone's reference passes to the model and is released by its
    // destructor.
    if (src->m_privateLightZone)
        model->m_privateLightZone = IGrLightZoneClone(src->m_privateLightZone);
    return MakeHandle(model);
}

// ---- geometry and materials -----------------------------------------------------------------

void GrModelSetGeoset(HGrModel model, unsigned index, const void* geometry) {
    GrNoteChange();
    CIGrModel* ptr = IGrModelDeref(model);
    if (!ptr || !IndexOk(ptr, index) || !NotQueued(ptr))
        return;
    CIGrIdObject* object = GeometryDeref(geometry);
    if (!object)
        return;
    GrSubmodel& s = ptr->m_submodel.Data()[index];
    AddRef(object); // the old geometry may be the new one
    ReleaseGeometry(&s);
    SetGeometry(&s, object);
    Release(object);
    // Runs after the record is complete, because it reads the new geometry from the records.
    RebuildForGeometry(ptr);
}

void GrModelSetGeosets(HGrModel model, unsigned count, const void* const* geometry) {
    GrNoteChange();
    CIGrModel* ptr = IGrModelDeref(model);
    if (!ptr)
        return;
    ASSERTMSG(count <= ptr->m_submodel.Count(), "count <= m_submodel.Count()");
    if (count > ptr->m_submodel.Count() || !NotQueued(ptr))
        return;
    // All handles are resolved before the first record changes, so one bad handle leaves the model
    // as it was. Submodels from count onwards keep their geometry.
    TArray<CIGrIdObject*> objects;
    for (unsigned k = 0; k < count; ++k) {
        CIGrIdObject* object = GeometryDeref(geometry[k]);
        if (!object)
            return;
        ArrayAdd(&objects, object);
    }
    for (unsigned k = 0; k < count; ++k) {
        GrSubmodel& s = ptr->m_submodel.Data()[k];
        AddRef(objects[k]);
        ReleaseGeometry(&s);
        SetGeometry(&s, objects[k]);
        Release(objects[k]);
    }
    // One rebuild covers all the records changed above.
    RebuildForGeometry(ptr);
}

// Expects the caller to have checked the index and that the model is not queued.
static void SetMaterialAt(CIGrModel* model, unsigned index, CIGrMaterial* material) {
    SetMaterial(&model->m_submodel.Data()[index], material);
    const unsigned range = GrMaterialGetTexTransformRange(material);
    GrowSlots(&model->m_texture, range);
    // Grows for any material, whereas creation looks at GR_SHADER_HAS_PERTURBATION first. The list
    // may therefore be longer than a new model with the same materials would have.
    GrowSlots(&model->m_perturb, range);
    GrIdFreeDdiId(DDI_KIND_MODEL, model->m_id);
}

void GrModelSetMaterial(HGrModel model, unsigned index, HGrMaterial material) {
    GrNoteChange();
    CIGrModel* ptr = IGrModelDeref(model);
    if (!ptr || !IndexOk(ptr, index) || !NotQueued(ptr))
        return;
    // A material that does not resolve leaves the old one in place.
    if (CIGrMaterial* materialPtr = GrMaterialDeref(material))
        SetMaterialAt(ptr, index, materialPtr);
}

void GrModelSetMaterialAll(HGrModel model, HGrMaterial material) {
    GrNoteChange();
    CIGrModel* ptr = IGrModelDeref(model);
    if (!ptr || !NotQueued(ptr))
        return;
    CIGrMaterial* materialPtr = GrMaterialDeref(material);
    if (!materialPtr)
        return;
    for (unsigned k = ptr->m_submodel.Count(); k-- > 0;)
        SetMaterialAt(ptr, k, materialPtr);
}

// ---- colours, visibility, keyed values, tag and category ------------------------------------

void GrModelSetColor(HGrModel model, const uint32_t* color) {
    // Colours and visibility can change while the model is queued; unlike the geometry and
    // material setters, these do not call NotQueued.
    GrNoteChange();
    CIGrModel* ptr = IGrModelDeref(model);
    if (!ptr || !color)
        return;
    for (unsigned k = ptr->m_submodel.Count(); k-- > 0;)
        ptr->m_submodel.Data()[k].color = *color;
}

void GrModelSetSubmodelColor(HGrModel model, unsigned index, const uint32_t* color) {
    GrNoteChange();
    CIGrModel* ptr = IGrModelDeref(model);
    if (ptr && color && IndexOk(ptr, index))
        ptr->m_submodel.Data()[index].color = *color;
}

void GrModelSetAlpha(HGrModel model, uint8_t alpha) {
    GrNoteChange();
    CIGrModel* ptr = IGrModelDeref(model);
    if (!ptr)
        return;
    // Alpha is the top byte and the other three are kept: 0x00336699 with alpha 0x80 becomes
    // 0x80336699.
    for (GrSubmodel& s : ptr->m_submodel)
        s.color = (s.color & 0x00FFFFFF) | (uint32_t)alpha << 24;
}

void GrModelSetSubmodelFlag(HGrModel model, uint32_t value) {
    GrNoteChange();
    CIGrModel* ptr = IGrModelDeref(model);
    if (!ptr)
        return;
    for (unsigned k = ptr->m_submodel.Count(); k-- > 0;)
        ptr->m_submodel.Data()[k].visible = value;
}

void GrModelSetSubmodelVisible(HGrModel model, unsigned index, uint32_t value) {
    GrNoteChange();
    CIGrModel* ptr = IGrModelDeref(model);
    if (ptr && IndexOk(ptr, index))
        ptr->m_submodel.Data()[index].visible = value;
}

void GrModelSetSubmodelValue(HGrModel model, unsigned index, uint32_t key, const float value[4]) {
    GrNoteChange();
    CIGrModel* ptr = IGrModelDeref(model);
    if (!ptr || !value || !IndexOk(ptr, index))
        return;
    // The list is kept sorted by key with one entry per key. When the key is absent, the search
    // leaves the place where it belongs in at, and inserting there keeps the order that later
    // searches need. An existing entry is overwritten.
    TArray<GrKeyedValue>* keyed = &ptr->m_submodel.Data()[index].keyed;
    unsigned at;
    GrKeyedValue* entry = ArrayFindSorted(keyed, key, &at);
    if (!entry)
        entry = ArrayInsertAt(keyed, key, at);
    memcpy(entry->value, value, sizeof(entry->value));
}

void GrModelSetTag(HGrModel model, uint32_t tag) {
    if (CIGrModel* ptr = IGrModelDeref(model))
        ptr->m_tag = tag;
}

void GrModelSetCategory(HGrModel model, uint32_t category) {
    GrNoteChange();
    if (CIGrModel* ptr = IGrModelDeref(model))
        IGrModelSetCategory(ptr, category);
}

void IGrModelSetCategory(CIGrModel* model, uint32_t category) {
    model->m_category = category;
}

uint32_t IGrModelGetTag(const CIGrModel* model) {
    return model->m_tag;
}

uint32_t GrModelGetTag(uint32_t modelId) {
    CIGrModel* ptr = IGrModelDerefId(modelId);
    // An id that does not resolve gives 0, which cannot be told apart from a model whose tag is 0.
    return ptr ? ptr->m_tag : 0;
}

CIGrIdObject* IGrModelGetGeometry(CIGrModel* model, unsigned submodel) {
    if (!IndexOk(model, submodel))
        return nullptr;
    GrSubmodel& s = model->m_submodel.Data()[submodel];
    // The pointer is borrowed, with no reference added. A record has either dyn or geoset set, as
    // SetGeometry fills just one kind.
    return s.dyn ? (CIGrIdObject*)s.dyn : (CIGrIdObject*)s.geoset;
}

// ---- transforms -------------------------------------------------------------------------------

void GrModelResetBadTransformCount() {
    s_badTransforms = 0;
}

void GrModelSetTransform(HGrModel model, unsigned worldIndex) {
    GrNoteChange();
    CIGrModel* ptr = IGrModelDeref(model);
    if (!ptr)
        return;
    // A copy, so that replacing a bad matrix below does not alter the one on the transform stack.
    GrMatrix m = *GrTransformGetTop(GR_TRANSFORM_WORLD);
    ASSERTMSG(!(m.flags & GR_MATRIX_SHEAR), "!(m.flags & GR_MATRIX_SHEAR)");
    float lengths[3];
    bool bad = false;
    for (int r = 0; r < 3; ++r) {
        // These are squared lengths, so they become infinite well before the entries do: an entry
        // of 2e19 squares to 4e38, which is more than a float holds.
        lengths[r] = m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2];
        // Against infinity and the limit: a NaN passes both.
        bad = bad || lengths[r] == std::numeric_limits<float>::infinity() || fabsf(m.m[r][3]) >= BAD_TRANSLATION;
    }
    if (bad) {
        // The count goes up for each bad transform, but only the first eight are logged. The
        // lengths printed are the squared ones.
        if (s_badTransforms++ < BAD_TRANSFORM_MESSAGES) {
            LogMsgAnsi(LOG_ERROR, "Bad transform (index %d) set on model 0x%x. (%f, %f, %f)", (int)worldIndex,
                       ptr->m_tag, (double)lengths[0], (double)lengths[1], (double)lengths[2]);
            for (int r = 0; r < 3; ++r)
                LogMsgAnsi(LOG_ERROR, "(%f, %f, %f, %f)", (double)m.m[r][0], (double)m.m[r][1], (double)m.m[r][2],
                           (double)m.m[r][3]);
        }
        // The model still gets a usable matrix in place of the bad one, at the cost of appearing
        // untransformed.
        GrMatrixIdentity(&m);
    }
    // An index without a world matrix gives null and the call has no effect.
    if (GrMatrix* slot = GrCombinerGetWorldMatrix(&ptr->m_combiner, worldIndex)) {
        *slot = m;
        // Tells the combiner that its combined matrices are out of date. GrModelIntersectRay tests
        // this flag and updates before it uses them, so code that writes a world matrix directly
        // has to set it as well.
        ptr->m_combiner.m_combinedDirty = 1;
    }
}

void GrModelGetTransform(HGrModel model, unsigned worldIndex) {
    CIGrModel* ptr = IGrModelDeref(model);
    if (!ptr)
        return;
    // If the index has no matrix, the world transform stays as it was.
    if (const GrMatrix* slot = GrCombinerGetWorldMatrix(&ptr->m_combiner, worldIndex))
        GrTransformLoad(GR_TRANSFORM_WORLD, *slot);
}

void IGrModelSetTransformIdentity(CIGrModel* model, unsigned worldIndex) {
    if (GrMatrix* slot = GrCombinerGetWorldMatrix(&model->m_combiner, worldIndex)) {
        GrMatrixIdentity(slot);
        model->m_combiner.m_combinedDirty = 1;
    }
}

const GrMatrix* IGrModelGetWorldMatrix(CIGrModel* model, unsigned worldIndex) {
    return GrCombinerGetWorldMatrix(&model->m_combiner, worldIndex);
}

const GrMatrix* GrModelGetCombinedMatrices(CIGrModel* model, unsigned submodel, unsigned* count) {
    return GrCombinerGetCombinedMatrices(&model->m_combiner, IGrModelSubmodels(model), submodel, count);
}

static void SetSlot(HGrModel model, bool texture, unsigned slot) {
    CIGrModel* ptr = IGrModelDeref(model);
    if (!ptr)
        return;
    TArray<GrMatrix>* slots = texture ? &ptr->m_texture : &ptr->m_perturb;
    // Slots can be set in any order. Writing slot 3 in a list of one makes it four long, with
    // slots 1 and 2 all zero, which is not the identity.
    GrowSlots(slots, slot + 1);
    slots->Data()[slot] = *GrTransformGetTop(texture ? GR_TRANSFORM_TEXTURE : GR_TRANSFORM_PERTURB);
}

void GrModelSetTextureTransform(HGrModel model, unsigned slot) {
    GrNoteChange();
    SetSlot(model, true, slot);
}

void GrModelSetPerturbTransform(HGrModel model, unsigned slot) {
    GrNoteChange();
    SetSlot(model, false, slot);
}

// ---- view, light zones and caches -----------------------------------------------------------

void GrModelSetView(HGrModel model) {
    GrModelsSetView(1, &model);
}

void GrModelsSetView(unsigned count, const HGrModel* models) {
    if (!count)
        return;
    // One snapshot is shared by all the models in the list, and each takes its own reference in
    // ReplaceView. A queued model is skipped and the others still get the new view.
    GrViewSnapshot* view = GrViewGetCurrent();
    ForModels(count, models, [&](CIGrModel* model) {
        if (NotQueued(model))
            ReplaceView(model, view);
    });
}

static void SetZone(unsigned count, const HGrModel* models, CIGrLightZone* zone) {
    ForModels(count, models, [&](CIGrModel* model) {
        if (NotQueued(model))
            ReplaceZone(&model->m_lightZone, zone);
    });
}

void GrModelsSetLightZone(unsigned count, const HGrModel* models, HGrLightZone zone) {
    GrNoteChange();
    CIGrLightZone* zonePtr = nullptr;
    // A null handle is valid and removes the zone from the models. A handle that is given but does
    // not resolve changes none of them.
    if (zone) {
        zonePtr = IGrLightZoneDeref(zone);
        ASSERT(zonePtr);
        if (!zonePtr)
            return;
    }
    SetZone(count, models, zonePtr);
}

void GrModelsSetCurrentLightZone(unsigned count, const HGrModel* models) {
    GrNoteChange();
    SetZone(count, models, GrLightZoneGetCurrentPtr());
}

void GrModelsCacheAddRef(unsigned count, const HGrModel* models) {
    // Counts once per entry, so a handle listed twice needs two releases. The destructor reports a
    // model whose count is not back at zero.
    ForModels(count, models, [](CIGrModel* model) { ++model->m_cachedCount; });
}

void GrModelsCacheRelease(unsigned count, const HGrModel* models) {
    ForModels(count, models, [](CIGrModel* model) {
        ASSERTMSG(model->m_cachedCount, "m_cachedCount");
        // A release without a matching add is reported, and the count stays at 0.
        if (model->m_cachedCount)
            --model->m_cachedCount;
    });
}

// ---- the ray test and bounds -------------------------------------------------------------------

int GrModelIntersectRay(HGrModel model, const float origin[3], const float direction[3], float radius, float* dist,
                        uint32_t flags) {
    CIGrModel* ptr = IGrModelDeref(model);
    if (!ptr || !dist)
        return 0;
    const float length2 = direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2];
    // The limit is on the squared length, so lengths from about 0.99 to 1.01 pass. The negated
    // form also reports a NaN direction.
    if (!(fabsf(length2 - 1) < 0.02f)) {
        LogMsgAnsi(LOG_ERROR, "(%g, %g, %g) magnitude %g", (double)direction[0], (double)direction[1],
                   (double)direction[2], (double)sqrtf(length2));
        ASSERT_UNREACHABLE("Invalid unit vector");
    }
    GrCombinerSubmodels submodels = IGrModelSubmodels(ptr);
    // Changes to world matrices only set the flag, so they are combined here before the loop uses
    // the results.
    if (ptr->m_combiner.m_combinedDirty)
        GrCombinerUpdate(&ptr->m_combiner, submodels);
    int hit = 0;
    for (unsigned k = ptr->m_submodel.Count(); k-- > 0;) {
        GrSubmodel& s = ptr->m_submodel.Data()[k];
        // Submodels with dynamic geometry have no drawGeoset and can't be hit. Bit 0 of flags
        // leaves out translucent ones as well.
        if (!s.visible || !s.drawGeoset || ((flags & 1) && (s.shaderFlags & GR_SHADER_TRANSLUCENT)))
            continue;
        const float sphere[4] = {s.bound.centre[0], s.bound.centre[1], s.bound.centre[2], s.bound.m_sphereRadius};
        // A cheap test on the bounding sphere comes before the geoset itself. With a radius of 0
        // the sphere must be nearer than *dist, so *dist has to hold the search limit on entry;
        // otherwise a cone test decides. Both are negated, so a NaN distance skips the submodel.
        if (radius == 0 ? !(GrSphereRayDistance(sphere, origin, direction) < *dist)
                        : !GrSphereTestCone(sphere, origin, direction, radius))
            continue;
        unsigned groups;
        const GrMatrix* matrices = GrCombinerGetCombinedMatrices(&ptr->m_combiner, submodels, k, &groups);
        if (matrices && IGrGeosetIntersectRay(s.drawGeoset, matrices, origin, direction, radius, dist))
            hit = 1;
    }
    return hit;
}

void GrBoundModelsCylinder(unsigned count, const HGrModel* models, const float point[3], float* radius,
                           float zRange[2]) {
    *radius = 0;
    // An inverted range, so the first real one replaces both ends. If no model has any spheres,
    // the caller gets a radius of 0 and a range from plus to minus infinity, which is how to
    // recognise an empty result.
    zRange[0] = std::numeric_limits<float>::infinity();
    zRange[1] = -std::numeric_limits<float>::infinity();
    ForModels(count, models, [&](CIGrModel* model) {
        unsigned spheres;
        const GrSphere* bounds = GrCombinerGetTransformedBounds(&model->m_combiner, IGrModelSubmodels(model), &spheres);
        // A model without spheres must not touch the result, and there would be no first sphere to
        // point at below.
        if (!spheres)
            return;
        float r, range[2];
        GrBoundSpheresCylinder(spheres, &bounds->centre[0], point, &r, range);
        *radius = fmaxf(*radius, r);
        // The result covers all the models: radii 2 and 5 with ranges 0 to 3 and -1 to 2 give
        // radius 5 and range -1 to 3.
        zRange[0] = fminf(zRange[0], range[0]);
        zRange[1] = fmaxf(zRange[1], range[1]);
    });
}

// GrModelLocal: the insides of models, shared by the model, submission and render
// files of the core and their tests.
//
// A model is an ordered list of submodel records, each pairing one geometry (a geoset
// or a dynamic geometry) with one material, plus the model-wide state drawing needs:
// the combiner of its world transforms, texture and perturbation matrices by slot, a
// category, an owner tag, a view snapshot and light zones. Sort groups and draw
// batches point at the submodel records, so the record array is sized once at
// creation and never moves while the model lives.
#pragma once

#include "Engine/Gr/GrCombinerLocal.h"
#include "Engine/Gr/GrGeoLocal.h"
#include "Engine/Gr/GrLightLocal.h"
#include "Engine/Gr/GrMaterialLocal.h"

#include <cstdint>

// Shader flags models read: perturbation stages size the perturbation slots; a
// translucent submodel is skipped by ray tests asked to skip them; a vertex-colour
// draw is lit even without a debug mode.
constexpr uint32_t GR_SHADER_HAS_PERTURBATION = GR_SHADER_BUMP;
constexpr uint32_t GR_SHADER_NEEDS_LIGHTS = GR_SHADER_VERTEX_COLOR;
constexpr uint32_t GR_MATERIAL_HALF_COLOR = 0x2000;
constexpr unsigned GR_KEYED_CHUNK = 12;

// A material-constant override of one submodel: the back end reads the entries,
// sorted by key, straight from the array's storage.
struct GrKeyedValue {
    uint32_t key;
    float value[4];
};

struct GrSubmodel {
    uint32_t modelId;
    uint32_t index;
    uint32_t dynId;    // DDI_INVALID_ID without dynamic geometry
    uint32_t geosetId; // DDI_INVALID_ID without a geoset
    int32_t sortOrder;
    float depth; // written at submission: never negative, never NaN
    uint32_t shaderId;
    uint32_t shaderFlags;
    uint32_t texSetId;
    uint32_t materialFlags;
    uint32_t viewId;                 // written at submission
    uint32_t color;                  // ARGB
    CIGrLightZone* lightZone;        // copies of the model's, written at submission
    CIGrLightZone* privateLightZone; // (the model holds the references)
    GrBound bound;                   // world space, kept by the combiner
    uint32_t lightSelection;         // written by render submission
    TArray<GrKeyedValue> keyed{GR_KEYED_CHUNK};
    CGrDynBase* dyn;
    CIGrGeoset* geoset;
    CIGrGeoset* drawGeoset;
    CIGrMaterial* material;
    uint32_t visible;
};

class CIGrModel : public CIGrIdObject {
public:
    ~CIGrModel() override;

    uint32_t m_cachedCount = 0;
    GrCombiner m_combiner;
    uint32_t m_tag = 0;
    GrViewSnapshot* m_frustum = nullptr;
    CIGrLightZone* m_lightZone = nullptr;
    CIGrLightZone* m_privateLightZone = nullptr;
    uint32_t m_category = 0;
    TArray<GrMatrix> m_perturb{4};
    uint32_t m_renderRefCount = 0;
    TArray<GrSubmodel> m_submodel;
    TArray<GrMatrix> m_texture{4};
    TArray<CIGrIdObject*> m_geometry; // each submodel's geometry, as the combiner reads it
};

// The combiner's view of a model's submodels.
GrCombinerSubmodels IGrModelSubmodels(CIGrModel* model);
CIGrModel* IGrModelDeref(HGrModel model); // reported by the lookup when it is none
CIGrModel* IGrModelDerefId(uint32_t modelId);

// Object operations for the font builder and the effect geometries: a model with one
// reference held by the caller and no handle (null after the report of a missing
// array or object).
CIGrModel* IGrModelCreate(unsigned count, CIGrIdObject* const* geometry, CIGrMaterial* const* materials,
                          const uint32_t* visible, const uint32_t* colors);
void IGrModelSetTransformIdentity(CIGrModel* model, unsigned worldIndex);
void IGrModelSetCategory(CIGrModel* model, uint32_t category);
uint32_t IGrModelGetTag(const CIGrModel* model);
// A submodel's dynamic geometry, else its geoset (null when the index is out of range).
CIGrIdObject* IGrModelGetGeometry(CIGrModel* model, unsigned submodel);
const GrMatrix* IGrModelGetWorldMatrix(CIGrModel* model, unsigned worldIndex);
const GrMatrix* GrModelGetCombinedMatrices(CIGrModel* model, unsigned submodel, unsigned* count);

// Tests: the bad-transform messages start over.
void GrModelResetBadTransformCount();

// ---- submission ------------------------------------------------------------------------------
typedef TArray<GrSubmodel*> GrSortGroup;

// Queues the model on the device (pinning it until the device releases its list) and
// submits it.
void GrModelQueueRender(uint32_t deviceId, CIGrModel* model, float* categoryTotals, uint32_t categoryMask,
                        uint32_t passFlags, GrSortGroup* groups);
void GrModelSubmit(CIGrModel* model, uint32_t deviceId, float* categoryTotals, uint32_t categoryMask,
                   uint32_t passFlags, GrSortGroup* groups);
void GrModelsReleaseRender(uint32_t deviceId);
void GrModelsReleaseRenderHook(CIGrDevice* device);
// A model going away takes itself out of every device's list.
void GrModelForgetQueued(CIGrModel* model);

// Back-end accessors by id. Their outputs live in scratch arrays valid until the next
// call of the same accessor.
uint32_t GrModelGetTag(uint32_t modelId);
const float* GrModelGetWorldMatrices(uint32_t modelId, uint32_t submodel, uint32_t* count);       // 12 each
const float* GrModelGetDeviceWorldMatrices(uint32_t modelId, uint32_t submodel, uint32_t* count); // 16 each
const float* GrModelGetDepthPlanes(uint32_t viewId, uint32_t modelId, uint32_t submodel, uint32_t* count);
// Stage words: slot in the low byte, 0xFFFFFFFF for a stage left as it is.
void GrModelGetPerturbMatrices(uint32_t modelId, unsigned count, const uint32_t* stageWords, float (*out)[4]);
void GrModelGetTextureMatrices(uint32_t modelId, unsigned count, const uint32_t* stageWords, const uint32_t* projected,
                               float (*out)[4][4]);

// ---- render submission -----------------------------------------------------------------------
// The sort type of each group: 1 front to back by key group, 2 back to front, 3 state order.
uint32_t GrRenderGetSortType(unsigned group);
// The quicksort of the render calls on any array of records, by a group's sort type
// and the group depth tables as they stand (benchmarks and tests).
void GrRenderSortRecords(GrSubmodel** records, unsigned count, unsigned sortType);
// Sets the group depth tables (tests): nearest depth per first key and per second key.
void GrRenderSetDepthTables(unsigned firstCount, const float* firstDepths, unsigned secondCount,
                            const float* secondDepths);

void GrModelStartup();

// MdlStandIns: STAND-INS for the parts of the model layer that come after the model
// API and the build: materials (every material of a geometry is one shared white solid
// material, ready at once; the appearance entries do nothing), impostors (none are
// available), effect models (none) and the mesh combine (the target stays empty). Each
// part replaces its section here when it exists.
#include "Engine/Model/MdlModelLocal.h"

#include "Base/Rtl/Log.h"

namespace {

ModelSeamState s_seams;
HGrMaterial s_white;

} // namespace

ModelSeamState* ModelSeams() {
    return &s_seams;
}

HGrMaterial ModelSeamMaterial() {
    if (!s_white)
        s_white = GrBuildSolidMaterialDefault(0xFFFFFFFF);
    return s_white;
}

// ---- materials -----------------------------------------------------------------------------------

void ModelLoadTextures(CModelGeometryRecord*, uint32_t, const HGrTexture*, uint32_t) {}

void ModelMaterialListGet(CModelGeometryRecord* geometry, uint32_t, const HGrTexture*, unsigned, ModelMtlList** list,
                          uint32_t*) {
    ModelMaterialListRelease(*list);
    ModelMtlList* made = new ModelMtlList;
    made->count = geometry->m_layeredMtlCount + geometry->m_binaryMtls.mtlCount;
    made->mtls = new HGrMaterial[made->count ? made->count : 1];
    for (unsigned i = 0; i < made->count; ++i)
        made->mtls[i] = ModelSeamMaterial();
    ++s_seams.materialListsLive;
    *list = made;
}

void ModelMaterialListRelease(ModelMtlList* list) {
    if (!list)
        return;
    delete[] list->mtls;
    delete list;
    --s_seams.materialListsLive;
}

void ModelMaterialsShutdown() {
    ++s_seams.materialShutdowns;
    if (s_white) {
        HandleClose(s_white);
        s_white = nullptr;
    }
}

void ModelMaterialsUpdate(uint32_t) {}

int ModelMaterialsReady(CModel*) {
    return !s_seams.materialsLate;
}
void ModelVariantAdd(CModel*, uint32_t) {}
void ModelVariantRemove(CModel*, uint32_t) {}

int ModelSetDebugMaterialMode(CModel* model, uint32_t mode) {
    model->m_debugMode = mode;
    return 0;
}

void ModelMaterialSetColorParam(CModel*, unsigned, const float*) {}
void ModelMaterialSetTextureBlit(CModel*, unsigned, HGrTexture) {}

// ---- impostors -----------------------------------------------------------------------------------

void* ImpostorCreate(CModelGeometryRecord*, CModelSkeletonRecord*, const MathVec3&, const MathVec3&, const MathVec3&,
                     unsigned, uint32_t) {
    return nullptr;
}
int ImpostorsAvailable() {
    return ModelImpostorSeams()->available;
}
void ImpostorSetPosition(void*, const MathVec3&, const MathVec3&, const MathVec3&) {}
void ImpostorDestroy(void*) {}
void ImpostorUpdate(uint32_t) {}

// ---- effect models and the mesh combine ----------------------------------------------------------

int ModelEffectSet(CModel*, uint32_t) {
    return 0;
}
int ModelEffectRebuild(CModel*) {
    return 0;
}

void ModelCombine(CModelGeometryRecord*, unsigned, CModelGeometryRecord* const*, CModelSkeletonRecord*,
                  const HGrTexture*, uint32_t*) {
    ++s_seams.combines;
}

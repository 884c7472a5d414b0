// MdlStandIns: STAND-INS for the parts of the model layer that come after the model
// API and the build: impostors (none are available), effect models (none) and the mesh
// combine (the target stays empty). Each part replaces its section here when it exists.
#include "Engine/Model/MdlModelLocal.h"

#include "Base/Rtl/Log.h"

namespace {

ModelSeamState s_seams;

} // namespace

ModelSeamState* ModelSeams() {
    return &s_seams;
}

// ---- impostors -----------------------------------------------------------------------------------

void* ImpostorCreate(CModelGeometryRecord*, CModelSkeletonRecord*, const MathVec3&, const MathVec3&, const MathVec3&,
                     unsigned, uint32_t) {
    return nullptr;
}
int ImpostorsAvailable() {
    return 0;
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

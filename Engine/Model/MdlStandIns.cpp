// MdlStandIns: STAND-INS for the parts of the model layer that come after the model
// API and the build: effect models (none) and the mesh
// combine (the target stays empty). Each part replaces its section here when it exists.
#include "Engine/Model/MdlModelLocal.h"

#include "Base/Rtl/Log.h"

namespace {

ModelSeamState s_seams;

} // namespace

ModelSeamState* ModelSeams() {
    return &s_seams;
}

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

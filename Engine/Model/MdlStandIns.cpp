// MdlStandIns: STAND-INS for the parts of the model layer that come after the model
// API and the build: effect models (none). Each part replaces its section here when it exists.
#include "Engine/Model/MdlModelLocal.h"

#include "Base/Rtl/Log.h"

namespace {

ModelSeamState s_seams;

} // namespace

ModelSeamState* ModelSeams() {
    return &s_seams;
}

// ---- effect models ----------------------------------------------------------

int ModelEffectSet(CModel*, uint32_t) {
    return 0;
}
int ModelEffectRebuild(CModel*) {
    return 0;
}

// MdlStandIns: STAND-INS for the parts of the model layer that come after the model
// API and the build: the parts not built yet. Each part replaces its section here when it exists.
#include "Engine/Model/MdlModelLocal.h"

#include "Base/Rtl/Log.h"

namespace {

ModelSeamState s_seams;

} // namespace

ModelSeamState* ModelSeams() {
    return &s_seams;
}

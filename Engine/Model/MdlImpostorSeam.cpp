// MdlImpostorSeam: the impostor calls of the animation step's decision, until the
// impostors exist. Unless a test says otherwise, none are available, so the step never
// asks the others; when a test makes them available they answer what it set and
// count the calls.
#include "Engine/Model/MdlModelLocal.h"

namespace {

ModelImpostorSeamState s_impostors;

} // namespace

ModelImpostorSeamState* ModelImpostorSeams() {
    return &s_impostors;
}

int ImpostorSelect(void*, const float*, float, uint32_t, uint32_t, int* handled) {
    ++s_impostors.selects;
    *handled = s_impostors.handled;
    return s_impostors.select;
}

int32_t ImpostorGetFade(void*) {
    return s_impostors.fade;
}

HGrModel ImpostorGetModel(void*) {
    return s_impostors.quad;
}

void ImpostorSetTransform(void*, const float (*)[4], const float direction[2], float scale) {
    ++s_impostors.transforms;
    s_impostors.direction[0] = direction[0];
    s_impostors.direction[1] = direction[1];
    s_impostors.scale = scale;
}

int ImpostorApplyFade(void*, uint8_t, uint8_t* remainingAlpha) {
    ++s_impostors.fades;
    *remainingAlpha = s_impostors.remainingAlpha;
    return s_impostors.applyResult;
}

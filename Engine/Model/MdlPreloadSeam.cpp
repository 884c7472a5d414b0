// MdlPreloadSeam: STAND-IN for the model API's ModelCreateFromFile, which the
// preloader calls. Tests set the procedure that makes the model; without one no
// model is made. The model API replaces this file.
#include "Engine/Model/MdlRecordLocal.h"

namespace {

ModelCreateFromFileSeam s_seam;

} // namespace

HModel ModelCreateFromFile(const char16_t* fileName, const MathVec3&) {
    return s_seam ? s_seam(fileName) : nullptr;
}

void ModelCreateFromFileSetSeam(ModelCreateFromFileSeam seam) {
    s_seam = seam;
}

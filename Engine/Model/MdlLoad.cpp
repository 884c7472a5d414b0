// MdlLoad: the model file loader and its record cache.
#include "Engine/Model/MdlRecordLocal.h"

void ModelFileLoad(const char16_t*, CModelGeometryRecord** geometryOut, CModelSkeletonRecord** skeletonOut,
                   HFile* fileOut) {
    if (geometryOut)
        *geometryOut = nullptr;
    if (skeletonOut)
        *skeletonOut = nullptr;
    if (fileOut)
        *fileOut = nullptr;
}
HFile ModelFileOpenExpanded(const char16_t*, uint32_t) {
    return nullptr;
}
bool ModelFileIsLoaded(const char16_t*) {
    return false;
}
unsigned ModelFileCacheCount() {
    return 0;
}
uint32_t ModelConvertLayerFlags(uint32_t) {
    return 0;
}
uint32_t ModelConvertTexOp(uint32_t) {
    return 0;
}
int32_t ModelConvertTexSet(int32_t fileSet) {
    return fileSet;
}
void ModelConvertMaterialFlags(uint8_t, uint32_t* flags, uint32_t* flags2) {
    *flags = *flags2 = 0;
}
uint32_t ModelConvertSortOrder(uint8_t) {
    return 0;
}
uint32_t ModelConvertBlitSlot(uint8_t, uint8_t) {
    return 6;
}
void ModelEffectsConvertLayers(void*) {}

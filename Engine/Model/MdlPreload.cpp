// MdlPreload: the model preloader.
#include "Engine/Model/MdlRecordLocal.h"

int ModelPreload(const char16_t*) {
    return 1;
}
void ModelPreloadUpdate() {}
void ModelPreloadShutdown() {}
unsigned ModelPreloadCount() {
    return 0;
}
bool ModelPreloadHasModel(uint32_t) {
    return false;
}
bool ModelPreloadIsPending(uint32_t) {
    return false;
}

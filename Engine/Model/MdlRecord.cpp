// MdlRecord: the model file records, their instance counts, the unused list with its
// expiry, skeleton copies and the teardowns.
#include "Engine/Model/MdlRecordLocal.h"

CModelFileRecord::CModelFileRecord(uint32_t kind, const char16_t* name) : m_kind(kind), m_name(name) {}
CModelFileRecord::~CModelFileRecord() {}
void CModelFileRecord::operator delete(void* block) {
    ::operator delete(block);
}
CModelGeometryRecord::~CModelGeometryRecord() {}
CModelSkeletonRecord::~CModelSkeletonRecord() {}

CModelGeometryRecord* ModelGeometryRecordCreate(const char16_t*) {
    return nullptr;
}
CModelSkeletonRecord* ModelSkeletonRecordCreate(const char16_t*) {
    return nullptr;
}
void ModelRecordAcquire(CModelFileRecord*) {}
void ModelRecordRelease(CModelFileRecord*, bool) {}
void ModelPurgeExpired() {}
void ModelRecordDestroyUnused() {}
CModelSkeletonRecord* ModelSkeletonCopy(CModelSkeletonRecord*) {
    return nullptr;
}
void ModelSkeletonRederive(CModelSkeletonRecord*) {}
void ModelSkeletonTeardown(CModelSkeletonRecord*) {}
void ModelGeometryTeardown(CModelGeometryRecord*) {}
void ModelSplitLayerTable(uint32_t* tables[MODEL_LAYER_ARRAYS], uint32_t* base, size_t step) {
    for (unsigned i = 0; i < MODEL_LAYER_ARRAYS; ++i)
        tables[i] = base + i * step;
}
unsigned ModelRecordUnusedCount() {
    return 0;
}

// TerrainSeams: the terrain's answers for its parts still to come (the chunk manager,
// the task queues and the per-frame update, the rest of the texturing, the import of
// the Terrain chunk and the queries' scratch storage). Each answers as an empty
// terrain with no queued work does, and records its call, in call order, for the tests.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::string> s_calls;

} // namespace

void TrnSeamRecord(const char* format, ...) {
    char line[128];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    s_calls.emplace_back(line);
}

unsigned TrnSeamCallCount() {
    return (unsigned)s_calls.size();
}

const char* TrnSeamCall(unsigned index) {
    return index < s_calls.size() ? s_calls[index].c_str() : nullptr;
}

void TrnSeamClearCalls() {
    s_calls.clear();
}

void TrnChunkMgrInit(TrnChunkMgr* mgr, const uint32_t dims[2]) {
    mgr->gridDims[0] = dims[0] / CHUNK_SIZE;
    mgr->gridDims[1] = dims[1] / CHUNK_SIZE;
}
void TrnChunkMgrDestroy(TrnChunkMgr*) {}
void TrnTasksInit(TrnTaskQueues* tasks) {
    tasks->pending = 0;
}
void TrnTasksDestroy(TrnTaskQueues*) {}
void TrnUpdateInit(TrnUpdate* update) {
    *update = TrnUpdate{};
}
void TrnUpdateFreeLists(TrnUpdate*) {}
void TrnTexDestroy(TrnTex* tex) {
    ArrayClear(&tex->tileColors);
}

void TrnTexSetQuality(TrnTex* tex, uint32_t value) {
    TrnSeamRecord("TrnTexSetQuality(%u)", value);
    tex->texQuality = value;
}

void TrnTexSetMaterialVariant(TrnTex* tex, TrnTerrain* terrain, uint32_t value) {
    if (tex->materialVariant == value)
        return;
    TrnSeamRecord("TrnTexSetMaterialVariant(%u)", value);
    TrnFlushTasks(terrain);
    tex->materialVariant = value;
    TrnFlushTasks(terrain);
}

void TrnTexSetTileTextures(TrnTex* tex, TrnTerrain*, unsigned count, const char16_t* const*) {
    TrnSeamRecord("TrnTexSetTileTextures(%u)", count);
    ArrayClear(&tex->tileColors);
}

void TrnTexSetShadowColor(TrnTex*, TrnTerrain*, const uint8_t bgr[3]) {
    TrnSeamRecord("TrnTexSetShadowColor(%u, %u, %u)", bgr[0], bgr[1], bgr[2]);
}

void TrnInvalidateRect(TrnTerrain*, const uint32_t rect[4], uint32_t requestFlags) {
    TrnSeamRecord("TrnInvalidateRect(%u, %u, %u, %u, %u)", rect[0], rect[1], rect[2], rect[3], requestFlags);
}

void TrnFlushTasks(TrnTerrain*) {
    TrnSeamRecord("TrnFlushTasks");
}

TrnTerrain* TrnImportData(const float*, uint32_t flags, uint32_t bytes, const void*, const char16_t*, MsProgress*) {
    TrnSeamRecord("TrnImportData(0x%x, %u)", flags, bytes);
    return nullptr;
}

void TrnReleaseScratch() {
    TrnSeamRecord("TrnReleaseScratch");
}

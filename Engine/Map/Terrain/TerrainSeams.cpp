// TerrainSeams: the terrain's answers for its parts still to come (the chunk manager,
// the task queues and the per-frame update, the rest of the texturing, the import of
// the Terrain chunk and the queries' scratch storage). Each answers as an empty
// terrain with no queued work does, and records its call, in call order, for the tests.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Base/Rtl/Str.h"

#include <cmath>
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
    ArrayClear(&tex->tileNames);
    ArrayClear(&tex->shinyTexture);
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

// The names are kept in order until the tile textures themselves land.
void TrnTexSetTileTextures(TrnTex* tex, TrnTerrain*, unsigned count, const char16_t* const* names) {
    TrnSeamRecord("TrnTexSetTileTextures(%u)", count);
    ArrayClear(&tex->tileColors);
    ArrayClear(&tex->tileNames);
    for (unsigned i = 0; i < count; ++i)
        ArrayAppend(&tex->tileNames, names[i], StrLen(names[i]) + 1);
    tex->tileCount = count;
}

// The lighting settings are stored; the relighting they request comes with the task queues.
void TrnTexSetAmbient(TrnTex* tex, TrnTerrain*, float value) {
    TrnSeamRecord("TrnTexSetAmbient(%g)", (double)value);
    tex->ambient = value;
}

void TrnTexSetDiffuse(TrnTex* tex, TrnTerrain*, float value) {
    TrnSeamRecord("TrnTexSetDiffuse(%g)", (double)value);
    tex->diffuse = value;
}

void TrnTexSetLightAngle(TrnTex* tex, TrnTerrain*, float angle) {
    TrnSeamRecord("TrnTexSetLightAngle(%g)", (double)angle);
    tex->lightAngle = angle;
    tex->lightDir[0] = std::cos(angle);
    tex->lightDir[1] = 0;
    tex->lightDir[2] = std::sin(angle);
}

void TrnTexSetShadowColorWord(TrnTex* tex, TrnTerrain*, uint16_t word) {
    TrnSeamRecord("TrnTexSetShadowColorWord(0x%04x)", word);
    tex->shadowColor = word | (uint32_t)word << 16;
}

void TrnTexSetShiny(TrnTex* tex, TrnTerrain*, float strength, float scale, float nScale, float height,
                    const char16_t* texture) {
    TrnSeamRecord("TrnTexSetShiny(%g, %g, %g, %g, %s)", (double)strength, (double)scale, (double)nScale,
                  (double)height, texture ? "texture" : "none");
    tex->shinyStrength = strength;
    tex->shinyScale = scale;
    tex->shinyNScale = nScale;
    tex->shinyHeight = height;
    if (texture)
        ArrayAssign(&tex->shinyTexture, texture, StrLen(texture) + 1);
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

void TrnReleaseScratch() {
    TrnSeamRecord("TrnReleaseScratch");
}

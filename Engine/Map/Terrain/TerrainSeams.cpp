// TerrainSeams: the terrain's answers for its parts still to come (lighting and the rest
// of the texturing, whose finish gives each chunk a white material lit by its vertex
// colours, and whose light maps are the chunks' own until they are built). Each answers
// as an empty terrain does, records the calls the terrain object's tests follow, in call
// order, and moves a chunk's flags and the update's lists as the per-frame update
// expects of it.

#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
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

void TrnReleaseScratch() {
    TrnSeamRecord("TrnReleaseScratch");
    TrnEdgePoolRelease();
    TrnQueryReleaseScratch();
}

// ---- the chunk work still to come ------------------------------------------------------------------
void TrnIntensityUpdate(TrnTerrain*, const uint32_t*) {}

void TrnTexBeginChunk(TrnTerrain*, TrnChunk*) {}

int TrnTexRunPhase(TrnTerrain*, TrnTextureTask* task, TrnChunk*, int64_t*) {
    ++task->phase;
    return 1;
}

// Until the texturing builds materials, every finished chunk is drawn white, lit by its
// vertex colours, so that the relief shows.
void TrnTexFinishChunk(TrnTerrain*, TrnChunk* chunk) {
    HGrMaterial material = TrnPlaceholderMaterial();
    TrnChunkSetMaterial(chunk, material);
    HandleCloseSafe(material);
}

void TrnTexFreeImages(TrnTerrain*, TrnChunk* chunk) {
    TrnSeamRecord("TrnTexFreeImages(%u, %u)", chunk->coord[0], chunk->coord[1]);
}

void TrnTexReleaseRect(TrnTex*, const uint32_t*) {}

// The light map of a chunk and the texture level it was built for: the one the chunk
// holds (none until the light maps are built), as a handle of the caller's.
HGrTexture TrnTexGetChunkLightMap(TrnTerrain*, TrnChunk* chunk, int32_t* level) {
    *level = chunk->textureLevel[1];
    return chunk->texture ? (HGrTexture)HandleDuplicate(chunk->texture) : nullptr;
}

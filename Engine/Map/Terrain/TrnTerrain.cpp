// TrnTerrain: the terrain object: its size from the map's rectangle, creation empty or
// from the Terrain chunk, destruction, and the two process-wide terrain preferences.
//
// Creation cannot fail: every member is built before the terrain is handed out, so a
// caller never sees a half-made terrain. The preferences are stored apart from every
// terrain; a terrain takes them up when it is made and when the map applies them.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"

#include <cstring>
#include <new>

namespace {

// The initialisers are the only record of the defaults: TrnPrefsResetForTests restores them by
// assigning a fresh TrnPrefs.
struct TrnPrefs {
    uint32_t reflections = 1;
    // TrnPrefsApply compares this with the terrain's own quality; reflections is only stored and
    // handed back here.
    uint32_t texQuality = 2;
};
TrnPrefs s_prefs;

constexpr uint32_t kFlagAltMaterials = 0x20;
constexpr uint32_t kEmptyDims = 64;

// Turns a world extent into a sample count made of whole chunks, rounding up, so that
// TrnConstruct's division by CHUNK_SIZE leaves no remainder. With 32-sample chunks, 70 samples
// become 64 + 32 = 96, while 64 stays 64. The mask works only while CHUNK_SIZE is a power of two.
uint32_t AdjustAxis(float extent) {
    // The extent was asserted not negative; a negative or unordered one counts as empty.
    const uint32_t n = extent > 0 ? MathRoundToUnsigned(extent / (float)XY_DIST) : 0;
    if (n == 0)
        return kEmptyDims;
    return n % CHUNK_SIZE ? (n & ~(CHUNK_SIZE - 1)) + CHUNK_SIZE : n;
}

// Only a null terrain gives false; the type is asserted but does not change the result.
bool TerrainUsable(const TrnTerrain* terrain) {
    ASSERTMSG(terrain, "terrainPtr");
    if (!terrain)
        return false;
    ASSERTMSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    return true;
}

template <class T>
void FillFullBlocks(const BlockGrid<T>* grid, T value) {
    // The bounds leave out the last row and column of blocks. Written as r + 1 < blocksY, they
    // also do nothing on a grid of no blocks, where blocksY - 1 would wrap.
    for (uint32_t r = 0; r + 1 < grid->blocksY; ++r)
        for (uint32_t c = 0; c + 1 < grid->blocksX; ++c) {
            T* block = grid->blocks.Data()[r * grid->blocksX + c];
            for (unsigned i = 0; i < CHUNK_SIZE * CHUNK_SIZE; ++i)
                block[i] = value;
        }
}

} // namespace

void TrnAdjustDims(const float mapRect[4], uint32_t adjDims[2], float rect[4]) {
    ASSERTMSG(mapRect[2] - mapRect[0] >= 0, "mapRect.x1 - mapRect.x0 >= 0");
    ASSERTMSG(mapRect[3] - mapRect[1] >= 0, "mapRect.y1 - mapRect.y0 >= 0");
    adjDims[1] = AdjustAxis(mapRect[3] - mapRect[1]);
    adjDims[0] = AdjustAxis(mapRect[2] - mapRect[0]);
    ASSERTMSG(adjDims[0] <= TRN_MAX_DIMS, "adjDims->x <= 4096");
    ASSERTMSG(adjDims[1] <= TRN_MAX_DIMS, "adjDims->y <= 4096");
    // The rectangle keeps the map's left x and its upper y, and grows from that corner to the
    // rounded size, so index 2 and index 1 are the ones that move. Callers that need only the dims
    // pass null.
    if (rect) {
        rect[0] = mapRect[0];
        rect[3] = mapRect[3];
        rect[2] = mapRect[0] + (float)(adjDims[0] * XY_DIST);
        rect[1] = mapRect[3] - (float)(adjDims[1] * XY_DIST);
    }
}

// TrnCreate and ImportHeader both build through here, with dims that are already whole chunks.
TrnTerrain* TrnConstruct(const uint32_t dims[2], const float rect[4], uint32_t flags) {
    // Placement new puts the object in MEM_ALLOC storage, so TrnDestroy has to run the destructor
    // by hand and then call MemFree; a plain delete would not match.
    TrnTerrain* terrain = new (MEM_ALLOC(sizeof(TrnTerrain), MEM_FLAG_ZERO)) TrnTerrain;
    terrain->type = TERRAIN_TYPE_CLIENT;
    terrain->dims[0] = dims[0];
    terrain->dims[1] = dims[1];
    terrain->chunkDims[0] = dims[0] / CHUNK_SIZE;
    terrain->chunkDims[1] = dims[1] / CHUNK_SIZE;
    terrain->flags = flags;
    memcpy(terrain->rect, rect, sizeof(terrain->rect));

    // TrnDestroy takes these parts down in exactly the reverse order, so a part added here needs
    // its counterpart there.
    TrnMapInit(&terrain->mapMgr, dims);
    terrain->debugOverlay = 0;
    TrnChunkMgrInit(&terrain->chunkMgr, dims);
    TrnTasksInit(&terrain->tasks);
    TrnTexInit(&terrain->tex);
    TrnUpdateInit(&terrain->update);

    // This reads and changes the texture and update state and flushes tasks, so it must come after
    // all the inits above.
    TrnPrefsApply(terrain);
    if (flags & kFlagAltMaterials)
        TrnTexSetMaterialVariant(&terrain->tex, terrain, 1);
    return terrain;
}

TrnTerrain* TrnCreate(const float mapRect[4], uint32_t flags) {
    uint32_t dims[2];
    float rect[4];
    TrnAdjustDims(mapRect, dims, rect);
    TrnTerrain* terrain = TrnConstruct(dims, rect, flags);

    // The packed last row and column keep the storage's zero.
    TrnMapMgr& mgr = terrain->mapMgr;
    FillFullBlocks(&mgr.heights, -100.0f);
    FillFullBlocks(&mgr.tileIds, (uint8_t)0);
    const uint8_t tileType = 0;
    const uint32_t tileFlags = 0;
    // Every tile id was set to 0, and ids index both lists, so each list needs at least one entry.
    TrnMapSetTileTypes(&mgr, 1, &tileType);
    TrnMapSetTileFlags(&mgr, 1, &tileFlags);

    // Flat ground: the normal is straight up.
    float light = terrain->tex.diffuse * terrain->tex.lightDir[2] + terrain->tex.ambient;
    // The clamp keeps the result within a byte: 0.8 gives 204, whereas 1.2 would give 306 and wrap
    // to 50 in the cast.
    light = light > 1.0f ? 1.0f : light < 0.0f ? 0.0f : light;
    FillFullBlocks(&mgr.intensity, (uint8_t)MathRoundToUnsigned(light * 255.0f));

    TrnShadowDataInit(&mgr.shadow);
    TrnTexSetTileTextures(&terrain->tex, terrain, 0, nullptr);
    const uint8_t black[3] = {0, 0, 0};
    TrnTexSetShadowColor(&terrain->tex, terrain, black);
    return terrain;
}

// Takes the bloated form only; stripped data has to go through TrnBloatData first. Returns null
// when the import fails.
TrnTerrain* TrnCreateFromData(const float mapRect[4], uint32_t flags, uint32_t bloatDataLength, const void* bloatData,
                              const char16_t* deps, MsProgress* progress) {
    ASSERTMSG(bloatDataLength, "bloatDataLength");
    ASSERTMSG(bloatData, "bloatData");
    ASSERTMSG(deps, "deps");
    ASSERTMSG(progress, "progress");
    TrnTerrain* terrain = TrnImportData(mapRect, flags, bloatDataLength, bloatData, deps, progress);
    if (!terrain)
        LogMsg(LOG_ERROR, u"Terrain: Failed to import data.");
    return terrain;
}

// Also used by TrnImportData on a terrain whose import stopped halfway, which works because
// TrnConstruct has initialised every part before a later step can fail.
void TrnDestroy(TrnTerrain* terrain) {
    ASSERTMSG(terrain, "terrain");
    if (terrain) {
        // Outstanding tasks are flushed while everything they may refer to still exists.
        TrnFlushTasks(terrain);
        TrnUpdateFreeLists(&terrain->update);
        TrnTexDestroy(&terrain->tex);
        TrnTasksDestroy(&terrain->tasks);
        TrnChunkMgrDestroy(&terrain->chunkMgr);
        TrnMapFree(&terrain->mapMgr);
        terrain->~TrnTerrain();
        MemFree(terrain);
    }
    TrnReleaseScratch();
}

void TrnGetDims(const TrnTerrain* terrain, uint32_t dims[2]) {
    // The output is cleared first, so a null terrain reads as 0 x 0 instead of leaving the
    // caller's array unset.
    dims[0] = dims[1] = 0;
    if (TerrainUsable(terrain)) {
        dims[0] = terrain->dims[0];
        dims[1] = terrain->dims[1];
    }
}

void TrnGetRect(const TrnTerrain* terrain, float rect[4]) {
    memset(rect, 0, 4 * sizeof(float));
    if (TerrainUsable(terrain))
        memcpy(rect, terrain->rect, sizeof(terrain->rect));
}

void TrnSetRange(TrnTerrain* terrain, float range) {
    if (!TerrainUsable(terrain))
        return;
    // A negative, too large or NaN range fails the comparison and counts as 0, which the next
    // lines raise to the smallest radius, 3. A range of ten chunks gives 10, and one of two chunks
    // gives 3.
    const float chunks = range >= 0 && range <= TRN_MAX_RANGE ? range / CHUNK_DIMS : 0.0f;
    const uint32_t radius = MathRoundToUnsigned(chunks);
    terrain->update.windowRadius = radius > 3 ? radius : 3;
}

// ---- preferences ---------------------------------------------------------------------------------
void TrnPrefsSet(unsigned pref, uint32_t value) {
    switch (pref) {
    case TRN_PREF_REFLECTIONS:
        s_prefs.reflections = value;
        ASSERTMSG(s_prefs.reflections < MAP_PREF_REFLECTIONS_TERM, "s_prefs.reflections < MAP_PREF_REFLECTIONS_TERM");
        break;
    case TRN_PREF_TEX_QUALITY:
        s_prefs.texQuality = value;
        ASSERTMSG(s_prefs.texQuality < MAP_PREF_TEX_QUALITY_TERM, "s_prefs.texQuality < MAP_PREF_TEX_QUALITY_TERM");
        break;
    default:
        break;
    }
}

uint32_t TrnPrefsGet(unsigned pref) {
    switch (pref) {
    case TRN_PREF_REFLECTIONS:
        return s_prefs.reflections;
    case TRN_PREF_TEX_QUALITY:
        return s_prefs.texQuality;
    default:
        ASSERTMSG(false, "No valid case for switch variable '\"Invalid pref\"'");
        return s_prefs.texQuality;
    }
}

void TrnPrefsResetForTests() {
    s_prefs = TrnPrefs{};
}

void TrnPrefsApply(TrnTerrain* terrain) {
    if (!TerrainUsable(terrain))
        return;
    // An unchanged quality ends here, so repeated calls cause no invalidation and no flush.
    if (terrain->tex.texQuality == s_prefs.texQuality)
        return;
    TrnTexSetQuality(&terrain->tex, s_prefs.texQuality);
    TrnInvalidateRect(terrain, terrain->update.window, 0);
    terrain->update.flags |= TRN_UPDATE_REEVALUATE;
    TrnFlushTasks(terrain);
}

// MapAccess: the facade's thin forwards to the map's parts. Every one needs a map; a
// prop is named by its 32-bit id and an id that names no prop does nothing.
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLocal.h"

#include "Base/Rtl/Log.h"
#include "Engine/Map/Path/Path.h"

namespace {

// Runs use(map, index) for the prop the id names; nothing when it names none.
template <class F>
void WithProp(const char* entry, uint32_t id, F use) {
    // The entry name comes in as a parameter because __func__ evaluated here would name this
    // helper instead of the public function that was called.
    MapContext* map = MapRequire(entry);
    // Without a map the index becomes -1 and the id is never looked up, so the single test for
    // index >= 0 covers both a missing map and an unknown id.
    const int32_t index = map ? PropsFindById(map->props, id) : -1;
    if (index >= 0)
        use(map, (uint32_t)index);
}

} // namespace

void MapUpdatePropTextureBlit(uint32_t id, uint32_t blitSlot) {
    // The lambda may capture blitSlot by reference because WithProp runs it before returning and
    // keeps no copy. The same holds for the prop forwards below.
    WithProp(__func__, id,
             [&](MapContext* map, uint32_t index) { PropsUpdateTextureBlit(map->props, index, blitSlot); });
}

void MapPlayPropAnimation(uint32_t id, uint32_t sequenceId, uint32_t sequenceFlags) {
    WithProp(__func__, id,
             [&](MapContext* map, uint32_t index) { PropsPlaySequence(map->props, index, sequenceId, sequenceFlags); });
}

void MapSetPropColor(uint32_t id, const float color[5]) {
    WithProp(__func__, id, [&](MapContext* map, uint32_t index) { PropsSetColor(map->props, index, color); });
}

void MapSetPropTextureFunction(uint32_t id, uint32_t textureKey, MapPropTextureProc callback) {
    WithProp(__func__, id, [&](MapContext* map, uint32_t index) {
        PropsSetTextureFunction(map->props, index, textureKey, callback);
    });
}

void MapSetPropPlaneEnabled(uint32_t id, uint32_t layer, uint32_t enabled) {
    WithProp(__func__, id, [&](MapContext* map, uint32_t index) {
        PathData* path = (PathData*)map->path;
        // The prop's index, not its 32-bit id, keys the path data, which is why this runs inside
        // WithProp after the lookup.
        const uint32_t plane = PathFindPropPlane(path, index, layer);
        // Plane 0 is the ground, so a 0 here means the prop has no such layer. Going on would open
        // or close plane 0 instead of a prop's deck.
        if (!plane)
            return;
        if (enabled)
            PathOpenPlane(path, plane);
        else
            PathClosePlane(path, plane);
    });
}

// Takes a prop index rather than a 32-bit id, so it skips WithProp and passes the index on
// unchanged.
const char16_t* MapGetPropModelName(uint32_t index) {
    MapContext* map = MapRequire(__func__);
    return map ? PropsGetModelName(map->props, index) : nullptr;
}

void MapCyclePropVisMode() {
    // The pointer declared in the condition is null when there is no map, which skips the call.
    // The other void forwards that need no prop use the same form.
    if (MapContext* map = MapRequire(__func__))
        PropsCycleVisMode(map->props);
}

void MapDebugPropAction(uint32_t value) {
    if (MapContext* map = MapRequire(__func__))
        PropsSetFadeEnabled(map->props, value);
}

void MapEnvFade(uint32_t tagA, uint32_t tagB, float seconds) {
    if (MapContext* map = MapRequire(__func__))
        EnvFade(map->environment, tagA, tagB, seconds);
}

void MapStartFireworks(HGrTexture texture0, HGrTexture texture1, HGrTexture texture2, HGrTexture texture3,
                       HGrTexture nightSky, const char16_t* soundName, uint32_t colorSet) {
    // Gathers the four handles in parameter order, texture0 at index 0, into the array
    // EnvFireworksStart takes. The array lives on this stack frame, so its address holds only
    // until this function returns.
    const HGrTexture textures[4] = {texture0, texture1, texture2, texture3};
    if (MapContext* map = MapRequire(__func__))
        EnvFireworksStart(map->environment, textures, nightSky, soundName, colorSet);
}

void MapStopFireworks() {
    if (MapContext* map = MapRequire(__func__))
        EnvFireworksStop(map->environment);
}

void MapSelectLightZone(unsigned zone) {
    if (MapContext* map = MapRequire(__func__))
        EnvSelectLightZone(map->environment, zone);
}

uint32_t MapGetWaterType() {
    MapContext* map = MapRequire(__func__);
    // A result of 0 also stands for no map, so a caller cannot tell the two cases apart by the
    // value alone.
    return map ? EnvGetWaterType(map->environment) : 0;
}

HGrTexture MapFindCubeMap(const float position[3]) {
    MapContext* map = MapRequire(__func__);
    return map ? MapCubeMapGetNearest(map->cubeMap, position) : nullptr;
}

HGrTexture MapGetCubeMap(uint32_t kind) {
    MapContext* map = MapRequire(__func__);
    return map ? MapCubeMapGetFirst(map->cubeMap, kind) : nullptr;
}

void MapShowOccluders() {
    if (MapContext* map = MapRequire(__func__))
        OccludersSetDevRender(map->occluders);
}

HGrTexture MapGetTerrainLightTexture(const uint32_t sample[2]) {
    MapContext* map = MapRequire(__func__);
    // The && binds tighter than the ?:, so null comes back both without a map and with a map that
    // has no terrain yet. A texture returned here is the caller's to close.
    return map && map->terrain ? TrnTexGetChunkLightMap((TrnTerrain*)map->terrain, sample, nullptr) : nullptr;
}

// A map whose Terrain chunk was kept but not yet made into a terrain has none to ask.
const uint32_t* MapGetTerrainTileTable(uint32_t* count) {
    *count = 0;
    MapContext* map = MapRequire(__func__);
    // The count was zeroed before the map was looked up, so a null table comes with a count of 0
    // and a loop over it runs no steps.
    return map && map->terrain ? TrnMapGetTileFlagList((TrnTerrain*)map->terrain, count) : nullptr;
}

void MapGetTerrainHeightCursor(BlockGridCursor<float>* out, const uint32_t rect[4]) {
    *out = BlockGridCursor<float>{};
    MapContext* map = MapRequire(__func__);
    // The cursor was reset above, so when this test fails the caller gets an empty one with a null
    // cell instead of leftover values, and must check the cell before walking.
    if (map && map->terrain)
        TrnMapHeightCursor(out, (TrnTerrain*)map->terrain, rect);
}

void MapGetTerrainTileCursor(BlockGridCursor<uint8_t>* out, const uint32_t rect[4]) {
    *out = BlockGridCursor<uint8_t>{};
    MapContext* map = MapRequire(__func__);
    if (map && map->terrain)
        TrnMapTileCursor(out, (TrnTerrain*)map->terrain, rect);
}

const uint16_t* MapGetTerrainTileColors(uint32_t* count) {
    *count = 0;
    MapContext* map = MapRequire(__func__);
    // Entries are indexed by tile id, so an id must be below *count before it is used here.
    // Without terrain the count stays 0 and no id passes.
    return map && map->terrain ? TrnTexGetTileColors((TrnTerrain*)map->terrain, count) : nullptr;
}

void MapSetTerrainUpdates(uint32_t enabled) {
    if (MapContext* map = MapRequire(__func__))
        TrnSetUpdateEnabled((TrnTerrain*)map->terrain, enabled);
}

void MapToggleTerrainDebug() {
    if (MapContext* map = MapRequire(__func__))
        TrnToggleChunkBorders(map->terrain);
}

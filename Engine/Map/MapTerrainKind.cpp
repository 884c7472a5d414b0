// MapTerrainKind: the Terrain chunk kind's handlers. A client map without a Terrain chunk
// gets an empty terrain of its rectangle; a stored one is imported, and a stripped one
// converted, after which the conversion builds the terrain the path data is made on.
// Every terrain is handed to the zones at once. A body that is missing or empty fails
// the kind with the map's own message; it never reaches the terrain's assertions.
#include "Engine/Map/MapLocal.h"

#include "Base/Rtl/Log.h"

void MapTerrainKindCreate(const MapDims&, unsigned type, unsigned, MsProgress*, MapContext* map) {
    ASSERTMSG(!map->terrain, "!map->terrain");
    if (type != MAP_TYPE_CLIENT) {
        ASSERTMSG(false, "Client cannot create server maps");
        return;
    }
    const float rect[4] = {map->params.x0, map->params.y0, map->params.x1, map->params.y1};
    TrnTerrain* terrain = TrnCreate(rect, map->params.flags);
    map->terrain = terrain;
    ZnSetTerrain(map->zones, terrain);
}

void MapTerrainKindDestroy(unsigned, MapContext* map) {
    if (map->terrain) // none only for the map types a client does not make

        TrnDestroy((TrnTerrain*)map->terrain);
    map->terrain = nullptr;
}

namespace {

void Rect(const MapParams& params, float rect[4]) {
    rect[0] = params.x0;
    rect[1] = params.y0;
    rect[2] = params.x1;
    rect[3] = params.y1;
}

} // namespace

int MapTerrainKindLoad(unsigned stage, const char16_t*, unsigned type, uint32_t bytes, const void* data,
                       const char16_t* names, MsProgress* progress, MapContext* map) {
    ASSERTMSG(stage == MAP_STAGE_BLOAT, "No valid case for switch variable 'stage'");
    if (stage != MAP_STAGE_BLOAT)
        return 0;
    if (type == MAP_TYPE_SERVER) {
        ASSERTMSG(false, "Clients cannot create server maps");
        return 0;
    }
    if (!bytes || !data)
        return 0;
    float rect[4];
    Rect(map->params, rect);
    TrnTerrain* terrain = TrnCreateFromData(rect, map->params.flags, bytes, data, names ? names : u"", progress);
    map->terrain = terrain;
    if (terrain)
        ZnSetTerrain(map->zones, terrain);
    return terrain ? 1 : 0;
}

int MapTerrainKindBloat(unsigned stage, unsigned type, uint32_t bytes, const void* data, const char16_t* names,
                        MapBloatState* state, MsProgress* progress, TArray<uint8_t>* buffer) {
    if (stage != MAP_STAGE_BLOAT)
        return 1;
    if (type != MAP_TYPE_CLIENT && type != MAP_TYPE_EDIT_BLOATED) {
        ASSERTMSG(false, "Clients cannot bloat server maps");
        return 0;
    }
    if (!bytes || !data)
        return 0;
    float rect[4];
    Rect(state->params, rect);
    const unsigned at = buffer->Count();
    MsProgressBegin(progress, 0.5f);
    const bool converted = TrnBloatData(rect, bytes, data, progress, buffer);
    MsProgressEnd(progress);
    if (converted) {
        MsProgressBegin(progress, 0.5f);
        TrnTerrain* terrain = TrnCreateFromData(rect, state->params.flags, buffer->Count() - at, buffer->Data() + at,
                                                names ? names : u"", progress);
        state->terrain = terrain;
        ZnSetTerrain(state->zones, terrain);
        MsProgressEnd(progress);
    }
    return converted ? 1 : 0;
}

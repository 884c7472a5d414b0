// MapTerrainKind: the Terrain chunk kind's create and destroy handlers. A client map
// without a Terrain chunk gets an empty terrain of its rectangle, handed to the zones at
// once; the load and conversion of a stored terrain are still the kind's placeholders,
// which keep the body but make no terrain.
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
    // The zones' own check that they exist first lands with them: their kind makes no
    // object yet.
    ZnSetTerrain(map->zones, terrain);
}

void MapTerrainKindDestroy(unsigned, MapContext* map) {
    // A placeholder load keeps a stored Terrain chunk without making a terrain.
    if (map->terrain)
        TrnDestroy((TrnTerrain*)map->terrain);
    map->terrain = nullptr;
}

// MapCubeMapKind: the handlers of the CubeMap chunk kind. A map without the chunk gets
// an empty object (every query answers the grey default); a chunk that does not import
// fails the map's load with no texture left behind.
#include "Engine/Map/CubeMap/CubeMap.h"
#include "Engine/Map/MapLocal.h"

void MapCubeMapKindCreate(const MapDims&, unsigned, unsigned, MsProgress*, MapContext* map) {
    map->cubeMap = MapCubeMapCreate();
}

void MapCubeMapKindDestroy(unsigned, MapContext* map) {
    MapCubeMapDestroy(map->cubeMap);
    map->cubeMap = nullptr;
}

int MapCubeMapKindLoad(unsigned stage, const char16_t*, unsigned, uint32_t bytes, const void* data,
                       const char16_t* names, MsProgress*, MapContext* map) {
    ASSERTMSG(stage == MAP_STAGE_BLOAT, "No valid case for switch variable 'stage'");
    if (stage != MAP_STAGE_BLOAT)
        return 0;
    // A dependency list without a body: the kind has nothing stored, as a map without it.
    if (!data) {
        map->cubeMap = MapCubeMapCreate();
        return 1;
    }
    map->cubeMap = MapCubeMapCreateFromData(bytes, data, names);
    return map->cubeMap ? 1 : 0;
}

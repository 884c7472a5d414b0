// MapOccludersKind: the handlers of the Occluders chunk kind. A map without the chunk
// gets an empty object (the culling is handed no occluders); a chunk that does not
// import fails the map's load with nothing left behind.
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Occluders/Occluders.h"

void MapOccludersKindCreate(const MapDims&, unsigned, unsigned, MsProgress*, MapContext* map) {
    map->occluders = OccludersCreate();
}

void MapOccludersKindDestroy(unsigned, MapContext* map) {
    OccludersDestroy(map->occluders);
    map->occluders = nullptr;
}

int MapOccludersKindLoad(unsigned stage, const char16_t*, unsigned, uint32_t bytes, const void* data, const char16_t*,
                         MsProgress*, MapContext* map) {
    ASSERTMSG(stage == MAP_STAGE_BLOAT, "No valid case for switch variable 'stage'");
    if (stage != MAP_STAGE_BLOAT)
        return 0;
    // A dependency list without a body: the kind has nothing stored, as a map without it.
    if (!data) {
        map->occluders = OccludersCreate();
        return 1;
    }
    map->occluders = OccludersCreateFromData(bytes, data);
    return map->occluders ? 1 : 0;
}

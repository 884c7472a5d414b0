// MapShoreKind: the handlers of the Shore chunk kind. A map without the chunk gets a
// shore with no chains; a chunk that does not import fails the map's load with no
// shore left behind.
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Shore/Shore.h"

void MapShoreKindCreate(const MapDims&, unsigned, unsigned, MsProgress*, MapContext* map) {
    map->shore = ShoreCreate(&map->params.x0);
}

void MapShoreKindDestroy(unsigned, MapContext* map) {
    ShoreDestroy((Shore*)map->shore);
    map->shore = nullptr;
}

int MapShoreKindLoad(unsigned stage, const char16_t*, unsigned, uint32_t bytes, const void* data, const char16_t* names,
                     MsProgress*, MapContext* map) {
    ASSERTMSG(stage == MAP_STAGE_BLOAT, "No valid case for switch variable 'stage'");
    if (stage != MAP_STAGE_BLOAT)
        return 0;
    map->shore = ShoreCreateFromData(&map->params.x0, bytes, data, names);
    return map->shore ? 1 : 0;
}

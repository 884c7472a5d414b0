// MapPropsKind: the handlers of the Props chunk kind. Every map has props: a map without
// the chunk gets empty ones over its rectangle, and so, until the chunk's import reads
// its body, does a map with one.
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Props/Props.h"

void MapPropsKindCreate(const MapDims&, unsigned, unsigned, MsProgress*, MapContext* map) {
    map->props = PropsCreate(&map->params.x0);
}

// Whatever stage the map was made at: props left behind would outlive their map.
void MapPropsKindDestroy(unsigned, MapContext* map) {
    if (map->props)
        PropsDestroy(map->props);
    map->props = nullptr;
}

int MapPropsKindLoad(unsigned stage, const char16_t*, unsigned, uint32_t, const void*, const char16_t*, MsProgress*,
                     MapContext* map) {
    ASSERTMSG(stage == MAP_STAGE_BLOAT, "No valid case for switch variable 'stage'");
    if (stage != MAP_STAGE_BLOAT)
        return 0;
    map->props = PropsCreate(&map->params.x0);
    return map->props ? 1 : 0;
}

// MapZoneKind: the Zones chunk kind's handlers. A map without the chunk gets an empty
// zone set of its rectangle; a stored one is imported, and a stripped one converted and
// then imported again from the converted bytes, so that the kinds after it (terrain,
// path, sight) find the zones the map will have. A body that does not import fails the
// kind with no zone set left behind.
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Zones/Zones.h"

#include "Base/Rtl/Log.h"

void MapZoneKindCreate(const MapDims&, unsigned, unsigned, MsProgress*, MapContext* map) {
    map->zones = ZnCreate(&map->params, map->params.flags);
}

void MapZoneKindDestroy(unsigned, MapContext* map) {
    if (map->zones)
        ZnDestroy((ZoneSet*)map->zones);
    map->zones = nullptr;
}

int MapZoneKindLoad(unsigned stage, const char16_t*, unsigned, uint32_t bytes, const void* data, const char16_t* names,
                    MsProgress*, MapContext* map) {
    ASSERTMSG(stage == MAP_STAGE_BLOAT, "No valid case for switch variable 'stage'");
    if (stage != MAP_STAGE_BLOAT)
        return 0;
    map->zones = ZnCreateFromData(&map->params, map->params.flags, bytes, data, names);
    return map->zones ? 1 : 0;
}

int MapZoneKindBloat(unsigned stage, unsigned, uint32_t bytes, const void* data, const char16_t* names,
                     MapBloatState* state, MsProgress*, TArray<uint8_t>* buffer) {
    if (stage != MAP_STAGE_BLOAT)
        return 1;
    const unsigned at = buffer->Count();
    if (!ZnBloatData(&state->params, state->params.flags, bytes, data, buffer))
        return 0;
    ZoneSet* zones = ZnCreateFromData(&state->params, state->params.flags, buffer->Count() - at, buffer->Data() + at,
                                      names);
    if (!zones)
        return 0;
    state->zones = zones;
    return 1;
}

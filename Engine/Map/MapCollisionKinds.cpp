// MapCollisionKinds: the handlers of the Collision and Locations chunk kinds. A loaded
// map keeps an empty collision object: the lines matter only to the path builder, so a
// conversion parses them into its state; a body that does not parse is still copied and
// simply gives the path builder no lines. The locations are loaded and kept as read.
#include "Engine/Map/MapLocal.h"

#include "Engine/Map/Collision/Collision.h"
#include "Engine/Map/Locations/Locations.h"

namespace {

bool StageIsBloated(unsigned stage) {
    ASSERTMSG(stage == MAP_STAGE_BLOAT, "No valid case for switch variable 'stage'");
    return stage == MAP_STAGE_BLOAT;
}

} // namespace

// ---- Collision ---------------------------------------------------------------------------------------
void MapCollisionKindCreate(const MapDims&, unsigned, unsigned, MsProgress*, MapContext* map) {
    map->collision = CollCreate();
}

void MapCollisionKindDestroy(unsigned stage, MapContext* map) {
    if (!StageIsBloated(stage))
        return;
    CollDestroy((CollisionData*)map->collision);
    map->collision = nullptr;
}

int MapCollisionKindLoad(unsigned stage, const char16_t*, unsigned, uint32_t bytes, const void* data,
                         const char16_t*, MsProgress*, MapContext* map) {
    if (!StageIsBloated(stage))
        return 0;
    map->collision = CollCreateFromData(bytes, data, 0);
    return map->collision ? 1 : 0;
}

int MapCollisionKindBloat(unsigned stage, unsigned type, uint32_t bytes, const void* data, const char16_t*,
                          MapBloatState* state, MsProgress*, TArray<uint8_t>* buffer) {
    if (stage != MAP_STAGE_BLOAT)
        return 1;
    const bool client = type == MAP_TYPE_CLIENT || type == MAP_TYPE_EDIT_BLOATED;
    ASSERTMSG(client, "Cannot bloat server collision data");
    if (!client)
        return 0;
    const unsigned start = buffer->Count();
    if (bytes)
        ArrayAppend(buffer, (const uint8_t*)data, bytes);
    CollDestroy((CollisionData*)state->collision);
    state->collision = CollCreateFromData(buffer->Count() - start, buffer->Data() + start, 1);
    return 1;
}

// ---- Locations ---------------------------------------------------------------------------------------
void MapLocationsKindCreate(const MapDims&, unsigned, unsigned, MsProgress*, MapContext* map) {
    map->locations = LocCreate();
}

void MapLocationsKindDestroy(unsigned, MapContext* map) {
    if (map->locations)
        LocDestroy((Locations*)map->locations);
    map->locations = nullptr;
}

int MapLocationsKindLoad(unsigned stage, const char16_t*, unsigned, uint32_t bytes, const void* data,
                         const char16_t*, MsProgress*, MapContext* map) {
    if (!StageIsBloated(stage))
        return 0;
    map->locations = LocCreateFromData(bytes, data);
    return map->locations ? 1 : 0;
}

int MapLocationsKindBloat(unsigned stage, unsigned type, uint32_t bytes, const void* data, const char16_t*,
                          MapBloatState*, MsProgress*, TArray<uint8_t>* buffer) {
    if (stage != MAP_STAGE_BLOAT)
        return 1;
    ASSERTMSG(type != MAP_TYPE_SERVER, "Only servers can bloat server maps");
    if (type == MAP_TYPE_SERVER)
        return 0;
    return LocBloatData(bytes, data, buffer);
}

// MapSoundKind: the handlers of the Sound chunk kind. A map without the chunk gets an
// empty sound object (no sources, no defaults); a chunk that does not import fails the
// map's load with no sound object and no interned name left behind.
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Sound/MapSound.h"

void MapSoundKindCreate(const MapDims&, unsigned, unsigned, MsProgress*, MapContext* map) {
    // The environment's kind comes first in every map type that has sounds.
    ASSERTMSG(map->environment, "map->environment");
    map->sound = MapSoundCreate();
}

void MapSoundKindDestroy(unsigned, MapContext* map) {
    MapSoundDestroy((MapSound*)map->sound);
    map->sound = nullptr;
}

int MapSoundKindLoad(unsigned stage, const char16_t*, unsigned, uint32_t bytes, const void* data, const char16_t* names,
                     MsProgress*, MapContext* map) {
    ASSERTMSG(stage == MAP_STAGE_BLOAT, "No valid case for switch variable 'stage'");
    if (stage != MAP_STAGE_BLOAT)
        return 0;
    map->sound = MapSoundCreateFromData(bytes, data, names);
    return map->sound ? 1 : 0;
}

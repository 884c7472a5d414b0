// MapEnvKind: the handlers of the Environment chunk kind. A map without the chunk gets
// the built-in default environment; a chunk that does not import fails the map's load
// with nothing of the environment left behind. The environment reads the map's world
// rectangle, hands its wind sway to the zones and drives the water the map holds.
#include "Engine/Map/MapLocal.h"

#include "Base/Rtl/Log.h"

namespace {

bool StageIsBloated(unsigned stage) {
    ASSERTMSG(stage == MAP_STAGE_BLOAT, "No valid case for switch variable 'stage'");
    return stage == MAP_STAGE_BLOAT;
}

} // namespace

void MapEnvKindCreate(const MapDims&, unsigned, unsigned, MsProgress*, MapContext* map) {
    map->environment = EnvCreate(&map->params.x0);
}

void MapEnvKindDestroy(unsigned stage, MapContext* map) {
    if (!StageIsBloated(stage))
        return;
    EnvDestroy(map->environment);
    map->environment = nullptr;
}

int MapEnvKindLoad(unsigned stage, const char16_t*, unsigned, uint32_t bytes, const void* data, const char16_t* names,
                   MsProgress*, MapContext* map) {
    if (!StageIsBloated(stage))
        return 0;
    map->environment = EnvCreateFromData(&map->params.x0, bytes, data, names, map->terrain, map->water);
    if (!map->environment)
        return 0;
    ZnSetEnvironment(map->zones, map->environment);
    return 1;
}

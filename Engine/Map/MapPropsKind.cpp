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

int MapPropsKindLoad(unsigned stage, const char16_t*, unsigned type, uint32_t bytes, const void* data,
                     const char16_t* names, MsProgress*, MapContext* map) {
    ASSERTMSG(stage == MAP_STAGE_BLOAT, "No valid case for switch variable 'stage'");
    if (stage != MAP_STAGE_BLOAT)
        return 0;
    ASSERTMSG(type == MAP_TYPE_CLIENT, "Only clients can bloat client maps");
    if (type != MAP_TYPE_CLIENT)
        return 0;
    // A dependency list without its body reaches here with no bytes: nothing to import.
    map->props = bytes && data ? PropsCreateFromData(&map->params.x0, bytes, data, names, 0) : nullptr;
    return map->props ? 1 : 0;
}

// The props made from the new body keep their collision data, which the path and sight
// builders of the same conversion read.
int MapPropsKindBloat(unsigned stage, unsigned type, uint32_t bytes, const void* data, const char16_t* names,
                      MapBloatState* state, MsProgress* progress, TArray<uint8_t>* buffer) {
    if (stage != MAP_STAGE_BLOAT)
        return 1;
    ASSERTMSG(type != MAP_TYPE_SERVER, "Only servers can bloat server maps");
    if (type == MAP_TYPE_SERVER)
        return 0;
    const unsigned start = buffer->Count();
    MsProgressBegin(progress, 0.9f);
    const int ok = bytes && data ? PropsBloatData(bytes, data, names, progress, buffer) : 0;
    MsProgressEnd(progress);
    MsProgressBegin(progress, 0.1f);
    if (ok) {
        if (state->props)
            PropsDestroy((Props*)state->props);
        state->props =
            PropsCreateFromData(&state->params.x0, buffer->Count() - start, buffer->Data() + start, names, 1);
    }
    MsProgressEnd(progress);
    return ok;
}

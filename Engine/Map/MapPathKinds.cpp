// MapPathKinds: the handlers of the three chunk kinds the path-finding subsystem owns
// (Path, Sight, PathEngine). The map keeps each object as its member and reaches it only
// through Path.h. A conversion of the path and sight data builds on the terrain and
// props the same conversion built before them; without those it fails rather than
// write data made without its ground.
#include "Engine/Map/MapLocal.h"

#include "Base/Rtl/Log.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/PathEngine/PathEngine.h"
#include "Engine/Map/Sight/Sight.h"

namespace {

// Used by the load handlers, where any other stage is an error. The bloat handlers compare the
// stage themselves, because there another stage is ordinary and succeeds with nothing written.
bool StageIsBloated(unsigned stage) {
    ASSERTMSG(stage == MAP_STAGE_BLOAT, "No valid case for switch variable 'stage'");
    return stage == MAP_STAGE_BLOAT;
}

bool ClientBloat(unsigned type) {
    ASSERTMSG(type != MAP_TYPE_SERVER, "Only servers can bloat server maps");
    return type != MAP_TYPE_SERVER;
}

} // namespace

// ---- Path ------------------------------------------------------------------------------------------
void MapPathKindCreate(const MapDims&, unsigned, unsigned, MsProgress*, MapContext* map) {
    // A map without path data gets an object built from the single point (0, 0). It takes the guid
    // from the map's parameters, so those must be set before this runs.
    const float start[1][2] = {{0, 0}};
    map->path = PathCreateFromPoints(map->params.guid, 1, start);
}

void MapPathKindDestroy(unsigned, MapContext* map) {
    // The pointer is cleared because the queries take a non-null path as one they can use.
    PathDestroy((PathData*)map->path);
    map->path = nullptr;
}

int MapPathKindLoad(unsigned stage, const char16_t*, unsigned, uint32_t bytes, const void* data, const char16_t*,
                    MsProgress* progress, MapContext* map) {
    if (!StageIsBloated(stage))
        return 0;
    map->path = PathCreateFromData(map->params.guid, bytes, data, progress);
    // A failed build leaves map->path null and is reported as 0.
    return map->path ? 1 : 0;
}

int MapPathKindBloat(unsigned stage, unsigned type, uint32_t bytes, const void* data, const char16_t*,
                     MapBloatState* state, MsProgress* progress, TArray<uint8_t>* buffer) {
    if (stage != MAP_STAGE_BLOAT)
        return 1;
    // Terrain and props must already be in the conversion state. Zones and collision are handed on
    // below without a check, so the builder receives them even when they are null.
    if (!ClientBloat(type) || !state->terrain || !state->props)
        return 0;
    // The top byte of the flags goes in separately as a level, beside the whole word: 3u << 24
    // gives 3. MapParamsLoad turns a zero top byte into 1, so parameters it accepted give at least
    // 1 here. The last four values are the rectangle in the order x0, y0, x1, y1.
    const PathBloatInputs inputs = {state->params.flags >> 24, &state->params, state->params.flags, state->terrain,
                                    state->props, state->zones, state->collision,
                                    {state->params.x0, state->params.y0, state->params.x1, state->params.y1}};
    return PathBloatData(inputs, bytes, data, progress, buffer);
}

// ---- Sight -----------------------------------------------------------------------------------------
void MapSightKindCreate(const MapDims&, unsigned, unsigned, MsProgress*, MapContext* map) {
    // Sight data is made from the guid and the whole parameters record, so both must be filled in
    // first.
    map->sight = StCreate(map->params.guid, &map->params);
}

void MapSightKindDestroy(unsigned, MapContext* map) {
    StDestroy((SightData*)map->sight);
    map->sight = nullptr;
}

int MapSightKindLoad(unsigned stage, const char16_t*, unsigned, uint32_t bytes, const void* data, const char16_t*,
                     MsProgress*, MapContext* map) {
    if (!StageIsBloated(stage))
        return 0;
    map->sight = StCreateFromData(map->params.guid, &map->params, bytes, data);
    return map->sight ? 1 : 0;
}

int MapSightKindBloat(unsigned stage, unsigned type, uint32_t bytes, const void* data, const char16_t*,
                      MapBloatState* state, MsProgress* progress, TArray<uint8_t>* buffer) {
    if (stage != MAP_STAGE_BLOAT)
        return 1;
    // Only the props are required here: the terrain is not among the inputs of StBloatData, and
    // the zones are passed on as they are.
    if (!ClientBloat(type) || !state->props)
        return 0;
    return StBloatData(&state->params, state->params.flags, bytes, data, state->props, state->zones, progress,
                       buffer);
}

// ---- PathEngine ------------------------------------------------------------------------------------
void MapPeKindCreate(const MapDims&, unsigned, unsigned, MsProgress*, MapContext* map) {
    // Unlike path and sight, the mesh takes nothing from the map's parameters, neither here nor
    // when loaded from a body.
    map->pathEngine = PeCreate();
}

void MapPeKindDestroy(unsigned, MapContext* map) {
    PeDestroy((PeMesh*)map->pathEngine);
    map->pathEngine = nullptr;
}

int MapPeKindLoad(unsigned stage, const char16_t*, unsigned, uint32_t bytes, const void* data, const char16_t*,
                  MsProgress*, MapContext* map) {
    if (!StageIsBloated(stage))
        return 0;
    map->pathEngine = PeCreateFromData(bytes, data);
    return map->pathEngine ? 1 : 0;
}

// The mesh body is copied through as it stands, with no use of the conversion state and no check
// of the map type. An empty body, or another stage, adds nothing and still succeeds.
int MapPeKindBloat(unsigned stage, unsigned, uint32_t bytes, const void* data, const char16_t*, MapBloatState*,
                   MsProgress*, TArray<uint8_t>* buffer) {
    if (stage == MAP_STAGE_BLOAT && bytes)
        ArrayAppend(buffer, (const uint8_t*)data, bytes);
    return 1;
}

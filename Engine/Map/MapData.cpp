// MapData: the map file: the stage, chunk-type and kind tables, the map types with
// their kinds in order, and the three walks over a type's kinds (create an empty map,
// load one from container bytes, convert a stored map one stage up).
//
// What a failure leaves (see MapLocal.h): a load that fails at some kind destroys the
// kinds before it in reverse order and frees the record once, so no half-built map
// escapes; a conversion builds the new container aside and appends it to the caller's
// array only when every kind converted. Every chunk read goes through the container's
// checked lookups and the kinds' own checked readers; bad bytes are logged.
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Collision/Collision.h"
#include "Engine/Map/Water/WaterLocal.h"
#include "Engine/Map/Zones/Zones.h"

#include "Base/Rtl/Endian.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Riff.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Model/Model.h"

#include <cstddef>
#include <new>

// Drives a whole map from tables: a map type picks an ordered list of kinds, a kind's row supplies
// its handlers, and MapChunkId combines kind, chunk type and stage into the id that finds the
// bytes. The walks run forward through that list and teardown runs backward, so a handler may use
// what earlier kinds left in the record. Loading and creating work on a MapContext; conversion has
// none and passes objects between kinds through a MapBloatState. A finished load also sets the
// model texture level, which is shared by the program and reset by MapDataDestroy.
#define arrsize(a) (sizeof(a) / sizeof((a)[0]))

namespace {

// Indexed by stage number. The array takes its size from MAP_STAGES, so a stage added without a
// text here would leave a null entry that the range check in MapDataLogChunk lets through.
const char16_t* const s_stageText[MAP_STAGES] = {u"Raw", u"Stripped", u"Bloated"};
const char16_t* const s_typeText[MAP_CHUNK_TYPES] = {u"Data", u"Dependencies"};

constexpr unsigned kConvertChunk = 131072; // growth of the output and the converted bodies

// ---- the map types ----------------------------------------------------------------------------------
const MapChunkEntry s_clientChunks[] = {
    {MAP_KIND_HEADER, 0},      {MAP_KIND_PARAMS, 0},    {MAP_KIND_PROPS, 0},       {MAP_KIND_ZONES, 0},
    {MAP_KIND_COLLISION, 0},   {MAP_KIND_CUBEMAP, 0},   {MAP_KIND_TERRAIN, 0},     {MAP_KIND_MISSION, 0},
    {MAP_KIND_WATER, 0},       {MAP_KIND_PATH, 0},      {MAP_KIND_ENVIRONMENT, 0}, {MAP_KIND_LOCATIONS, 0},
    {MAP_KIND_LIGHT, 0},       {MAP_KIND_SHORE, 0},     {MAP_KIND_SIGHT, 0},       {MAP_KIND_SOUND, 0},
    {MAP_KIND_VISDATA, 0},     {MAP_KIND_OCCLUDERS, 0}, {MAP_KIND_PATHENGINE, 0},
};
// The client list plus two editor kinds, the old one third and the new one last. Two map types
// share it and differ in the stage they work at.
const MapChunkEntry s_editChunks[] = {
    {MAP_KIND_HEADER, 0},     {MAP_KIND_PARAMS, 0},      {MAP_KIND_EDITOR_OLD, 0}, {MAP_KIND_PROPS, 0},
    {MAP_KIND_ZONES, 0},      {MAP_KIND_COLLISION, 0},   {MAP_KIND_CUBEMAP, 0},    {MAP_KIND_TERRAIN, 0},
    {MAP_KIND_MISSION, 0},    {MAP_KIND_WATER, 0},       {MAP_KIND_PATH, 0},       {MAP_KIND_ENVIRONMENT, 0},
    {MAP_KIND_LOCATIONS, 0},  {MAP_KIND_LIGHT, 0},       {MAP_KIND_SHORE, 0},      {MAP_KIND_SIGHT, 0},
    {MAP_KIND_SOUND, 0},      {MAP_KIND_VISDATA, 0},     {MAP_KIND_OCCLUDERS, 0},  {MAP_KIND_PATHENGINE, 0},
    {MAP_KIND_EDITOR, 0},
};
// Keeps the client order with fewer kinds. The flag on props and terrain is read by MapDataConvert
// alone: it makes the conversion skip their dependency lists, so the converted server map carries
// none for them.
const MapChunkEntry s_serverChunks[] = {
    {MAP_KIND_HEADER, 0},   {MAP_KIND_PARAMS, 0},    {MAP_KIND_PROPS, MAP_CHUNK_NO_DEPENDENCIES},
    {MAP_KIND_TERRAIN, MAP_CHUNK_NO_DEPENDENCIES},    {MAP_KIND_MISSION, 0},
    {MAP_KIND_PATH, 0},     {MAP_KIND_LOCATIONS, 0}, {MAP_KIND_SIGHT, 0},
    {MAP_KIND_PATHENGINE, 0},
};

// Indexed by map type. The last two values are the stage whose chunks a load looks for and the
// container type a conversion writes, which has to be one that RiffTypeIsMap accepts.
const MapTypeInfo s_typeInfo[MAP_TYPES] = {
    {arrsize(s_clientChunks), s_clientChunks, MAP_STAGE_BLOAT, 3},
    {arrsize(s_editChunks), s_editChunks, MAP_STAGE_RAW, 1},
    {arrsize(s_serverChunks), s_serverChunks, MAP_STAGE_BLOAT, 1},
    {arrsize(s_editChunks), s_editChunks, MAP_STAGE_BLOAT, 1},
};

// ---- the Header kind ------------------------------------------------------------------------------
int HeaderLoad(unsigned, const char16_t*, unsigned, uint32_t bytes, const void* data, const char16_t*, MsProgress*,
               MapContext*) {
    // The size test comes before the two 32-bit reads, at offsets 0 and 4. A longer body passes
    // and its extra bytes are ignored.
    if (bytes < MAP_HEADER_BYTES || !data)
        return 0;
    const uint8_t* p = (const uint8_t*)data;
    // A wrong magic gets no log line of its own; MapDataLoad reports the chunk as corrupt.
    if (LoadLe32(p) != MAP_HEADER_MAGIC)
        return 0;
    const uint32_t version = LoadLe32(p + 4);
    if (version != MAP_HEADER_VERSION) {
        LogMsg(LOG_ERROR, u"Map incorrect header version (found %u, expected %u)", version, MAP_HEADER_VERSION);
        return 0;
    }
    return 1;
}

// Writes the layout HeaderLoad checks, byte order fixed by the StoreLe32 calls. Nothing in it
// depends on the map, so the stage, type and context are ignored.
void HeaderSave(unsigned, unsigned, MapContext*, TArray<uint8_t>* buffer) {
    uint8_t body[MAP_HEADER_BYTES];
    StoreLe32(body, MAP_HEADER_MAGIC);
    StoreLe32(body + 4, MAP_HEADER_VERSION);
    ArrayAppend(buffer, body, MAP_HEADER_BYTES);
}

// Handlers stand in the order create, destroy, load, save, bloat, and the row index is the kind
// number. A null slot has meaning: without create, a map lacking the chunk fails to load; without
// bloat, a conversion copies the body unchanged; without destroy, teardown passes the kind by. The
// table is not const because MapDataSwapChunkInfo replaces rows.
MapChunkInfo s_chunkInfo[] = {
    {nullptr, nullptr, HeaderLoad, HeaderSave, nullptr, u"Header"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, u"Editor (old)"},
    {MapTerrainKindCreate, MapTerrainKindDestroy, MapTerrainKindLoad, nullptr, MapTerrainKindBloat, u"Terrain"},
    {MapZoneKindCreate, MapZoneKindDestroy, MapZoneKindLoad, nullptr, MapZoneKindBloat, u"Zones"},
    {MapPropsKindCreate, MapPropsKindDestroy, MapPropsKindLoad, nullptr, MapPropsKindBloat, u"Props"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, u"Obsolete (1)"},
    {MapWaterKindCreate, MapWaterKindDestroy, MapWaterKindLoad, nullptr, nullptr, u"Water"},
    {MapMissionKindCreate, nullptr, MapMissionKindLoad, nullptr, nullptr, u"Mission"},
    {MapPathKindCreate, MapPathKindDestroy, MapPathKindLoad, nullptr, MapPathKindBloat, u"Path"},
    {MapEnvKindCreate, MapEnvKindDestroy, MapEnvKindLoad, nullptr, nullptr, u"Environment"},
    {MapLocationsKindCreate, MapLocationsKindDestroy, MapLocationsKindLoad, nullptr, MapLocationsKindBloat,
     u"Locations"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, u"Obsolete (2)"},
    {MapParamsKindCreate, nullptr, MapParamsKindLoad, nullptr, MapParamsKindBloat, u"Map Parameters"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, u"Editor"},
    {MapCollisionKindCreate, MapCollisionKindDestroy, MapCollisionKindLoad, nullptr, MapCollisionKindBloat,
     u"Collision"},
    {MapLightKindCreate, MapLightKindDestroy, MapLightKindLoad, nullptr, nullptr, u"Light"},
    {MapShoreKindCreate, MapShoreKindDestroy, MapShoreKindLoad, nullptr, nullptr, u"Shore"},
    {MapSightKindCreate, MapSightKindDestroy, MapSightKindLoad, nullptr, MapSightKindBloat, u"Sight"},
    {MapSoundKindCreate, MapSoundKindDestroy, MapSoundKindLoad, nullptr, nullptr, u"Sound"},
    {MapCubeMapKindCreate, MapCubeMapKindDestroy, MapCubeMapKindLoad, nullptr, nullptr, u"CubeMap"},
    {MapVisDataKindCreate, MapVisDataKindDestroy, MapVisDataKindLoad, nullptr, nullptr, u"VisData"},
    {MapOccludersKindCreate, MapOccludersKindDestroy, MapOccludersKindLoad, nullptr, nullptr, u"Occluders"},
    {MapPeKindCreate, MapPeKindDestroy, MapPeKindLoad, nullptr, MapPeKindBloat, u"PathEngine"},
};
// Checks the number of rows, not their order: two rows exchanged would still compile and give both
// kinds the wrong handlers.
static_assert(arrsize(s_chunkInfo) == MAP_CHUNK_KINDS);

// The member each kind keeps its sub-object in (none for the kinds without one).
constexpr size_t kNoMember = (size_t)-1;
// Must follow the row order of s_chunkInfo. An entry left off the end would become offset 0 rather
// than kNoMember, and the compiler would accept it.
const size_t s_chunkMember[MAP_CHUNK_KINDS] = {
    kNoMember,
    kNoMember,
    offsetof(MapContext, terrain),
    offsetof(MapContext, zones),
    offsetof(MapContext, props),
    kNoMember,
    offsetof(MapContext, water),
    kNoMember,
    offsetof(MapContext, path),
    offsetof(MapContext, environment),
    offsetof(MapContext, locations),
    kNoMember,
    kNoMember,
    kNoMember,
    offsetof(MapContext, collision),
    offsetof(MapContext, light),
    offsetof(MapContext, shore),
    offsetof(MapContext, sight),
    offsetof(MapContext, sound),
    offsetof(MapContext, cubeMap),
    offsetof(MapContext, visData),
    offsetof(MapContext, occluders),
    offsetof(MapContext, pathEngine),
};

// Gives the address of the member, not the object, so a caller can see whether a destroy handler
// cleared it. The kind is not range-checked here.
void** ChunkMember(MapContext* map, unsigned kind) {
    return s_chunkMember[kind] == kNoMember ? nullptr : (void**)((uint8_t*)map + s_chunkMember[kind]);
}

// An id past the table asserts and then falls back to a row inside it, so the reference returned
// is valid in either case.
const MapChunkInfo& ChunkInfo(const MapChunkEntry& entry) {
    ASSERTMSG(entry.id < arrsize(s_chunkInfo), "ptr->id < arrsize(s_chunkInfo)");
    return s_chunkInfo[entry.id < arrsize(s_chunkInfo) ? entry.id : MAP_KIND_EDITOR_OLD];
}

// ---- the record -----------------------------------------------------------------------------------
MapContext* MapAlloc(unsigned type) {
    // The record is built by placement new in a MemAlloc block, so it has to end through MapFree,
    // which calls the destructor and MemFree; a plain delete would not match.
    void* block = MemAlloc(sizeof(MapContext), MEM_FLAG_ZERO, __FILE__, __LINE__);
    MapContext* map = new (block) MapContext;
    map->type = type;
    return map;
}

// Releases the overlays and the record but none of the kinds' objects. Callers run the destroy
// handlers first, while the record still holds the pointers.
void MapFree(MapContext* map) {
    MapOverlayManagerDestroy(&map->overlays);
    map->~MapContext();
    MemFree(map);
}

// Width and height from opposite corners: x0 = -100 and x1 = 300 give 400.
MapDims ParamsDims(const MapParams& params) {
    return {params.x1 - params.x0, params.y1 - params.y0};
}

// The dependency list of a kind into names (emptied first): 1 when absent or parsed (a
// parsed list ends with its empty name), 0 when the list is corrupt.
int ReadDependencies(HRiff riff, uint32_t id, TArray<char16_t>* names) {
    ArraySetCount(names, 0);
    uint32_t bytes = 0;
    const void* list = RiffChunkLock(riff, id, &bytes);
    if (!list)
        return 1;
    // The result is kept until after the unlock, so a corrupt list is unlocked too. On failure
    // names may hold a partial list, which the callers do not use.
    const int ok = MapPathRead(bytes, list, names);
    RiffChunkUnlock(riff, id);
    // The closing empty name also makes Count() at least 1 for a list that is present but has no
    // entries. The callers rely on this to tell it from an absent list, which leaves Count() at 0.
    if (ok)
        ArrayAdd(names, (char16_t)0);
    return ok;
}

// Checks only that the container is some kind of map. It is not compared with the map type the
// caller asked for.
bool RiffTypeIsMap(uint32_t dataBytes, const void* data, const char16_t* filename) {
    const uint32_t riffType = RiffGetType(dataBytes, data);
    if (riffType == 1 || riffType == 3)
        return true;
    FileDisplayName display;
    FileDisplayNameInit(&display, filename);
    LogMsg(LOG_ERROR, u"Map '%S' is not a valid riff type", display.text);
    return false;
}

// A load handler that failed must have left its member empty; one that did not is
// logged and its object ended through the kind's destroy, so nothing outlives the map.
void ReleaseAfterFailedLoad(const MapChunkInfo& info, unsigned kind, unsigned stage, MapContext* map) {
    // Kinds without a member, and handlers that cleaned up after themselves, leave here silently.
    // The teardown in MapDataLoad starts below the failed kind, so this is the one place where
    // that kind's leftover object is released.
    void** member = ChunkMember(map, kind);
    if (!member || !*member)
        return;
    LogMsg(LOG_ERROR, u"Map: the %s chunk's load failed but kept its object; releasing it", info.name);
    if (info.destroy)
        info.destroy(stage, map);
    // Still set when the kind has no destroy handler or when the handler returned without clearing
    // the member, as MapEnvKindDestroy does for a stage other than bloated.
    if (*member)
        LogMsg(LOG_ERROR, u"Map: the %s chunk's object could not be released", info.name);
}

} // namespace

// Packs three fields into one number: the kind below TYPE_SHIFT, the chunk type above it and the
// stage from MAP_STAGE_SHIFT up. Nothing is masked, so a value too large for its field would run
// into the next one and name a different chunk.
uint32_t MapChunkId(unsigned baseId, unsigned chunkType, unsigned stage) {
    ASSERT(baseId < (1 << TYPE_SHIFT));
    ASSERT(stage < 16);
    return baseId | chunkType << TYPE_SHIFT | stage << MAP_STAGE_SHIFT;
}

const MapTypeInfo* MapDataGetTypeInfo(unsigned type) {
    ASSERT(type < MAP_TYPES);
    return type < MAP_TYPES ? &s_typeInfo[type] : nullptr;
}

// Points into the live table, so a later MapDataSwapChunkInfo changes what the caller sees through
// it.
const MapChunkInfo* MapDataGetChunkInfo(unsigned kind) {
    ASSERT(kind < MAP_CHUNK_KINDS);
    return kind < MAP_CHUNK_KINDS ? &s_chunkInfo[kind] : nullptr;
}

// Returns the old row so that the caller can put it back with a second call. Handlers are looked
// up at the time of use: a map loaded under one row is destroyed by whichever row is in place
// then. A kind out of range changes nothing and yields an empty row.
MapChunkInfo MapDataSwapChunkInfo(unsigned kind, const MapChunkInfo& row) {
    ASSERT(kind < MAP_CHUNK_KINDS);
    if (kind >= MAP_CHUNK_KINDS)
        return {};
    const MapChunkInfo previous = s_chunkInfo[kind];
    s_chunkInfo[kind] = row;
    return previous;
}

void MapDataLogChunk(int severity, const char16_t* filename, const char* word, const char16_t* kindName,
                     unsigned mapStage, unsigned chunkType) {
    ASSERT(mapStage < arrsize(s_stageText));
    ASSERT(chunkType < arrsize(s_typeText));
    FileDisplayName display;
    FileDisplayNameInit(&display, filename);
    // The word is a narrow string and goes through %S, while the kind name and table texts are
    // char16_t and go through %s. A line reads like: Map 'name' corrupt chunk 'Water Bloated
    // Data'.
    LogMsg(severity, u"Map '%S' %S chunk '%s %s %s'", display.text, word, kindName,
           mapStage < arrsize(s_stageText) ? s_stageText[mapStage] : u"?",
           chunkType < arrsize(s_typeText) ? s_typeText[chunkType] : u"?");
}

// The size comes from the caller because no parameters have been loaded. Create handlers return
// nothing, so this walk has no failure path once the type is valid. The map returned is ended with
// MapDataDestroy.
MapContext* MapDataCreate(unsigned type, MapDims dims, MsProgress* progress) {
    ASSERT(type < MAP_TYPES);
    if (type >= MAP_TYPES)
        return nullptr;
    const MapTypeInfo& typeInfo = s_typeInfo[type];
    MapContext* map = MapAlloc(type);
    for (unsigned i = 0; i < typeInfo.count; ++i) {
        // Kinds share the progress equally, 1/19 each for the 19 client kinds. One without a
        // create handler still takes its share, so the parts add up to the whole.
        MsProgressBegin(progress, 1.0f / (float)typeInfo.count);
        const MapChunkInfo& info = ChunkInfo(typeInfo.chunks[i]);
        if (info.create)
            info.create(dims, type, typeInfo.stage, progress, map);
        MsProgressEnd(progress);
    }
    return map;
}

MapContext* MapDataLoad(unsigned type, const char16_t* filename, uint32_t dataBytes, const void* data,
                        MsProgress* progress) {
    ASSERT(type < MAP_TYPES);
    ASSERT(filename);
    ASSERT(dataBytes);
    ASSERT(data);
    if (type >= MAP_TYPES || !filename)
        return nullptr;
    if (!RiffTypeIsMap(dataBytes, data, filename))
        return nullptr;
    // Opened over the caller's bytes without a copy, so data must stay valid until the handle is
    // closed at the end.
    HRiff riff = RiffOpen(RIFF_CREATE_NOCOPY, dataBytes, data);
    ASSERT(riff);
    if (!riff)
        return nullptr;

    const MapTypeInfo& typeInfo = s_typeInfo[type];
    const unsigned stage = typeInfo.stage;
    MapContext* map = MapAlloc(type);
    TArray<char16_t> names(256);
    const char* failure = nullptr;
    unsigned failedChunkType = MAP_CHUNK_TYPE_DATA;
    unsigned done = 0;
    // The increment still runs after a failing kind and the condition then stops the loop, so done
    // ends one past the kind that failed.
    for (; done < typeInfo.count && !failure; ++done) {
        const unsigned kind = typeInfo.chunks[done].id;
        const MapChunkInfo& info = ChunkInfo(typeInfo.chunks[done]);
        MsProgressBegin(progress, 1.0f / (float)typeInfo.count);
        ASSERT(info.load);
        if (!ReadDependencies(riff, MapChunkId(kind, MAP_CHUNK_TYPE_DEPENDENCIES, stage), &names)) {
            failure = "corrupt";
            failedChunkType = MAP_CHUNK_TYPE_DEPENDENCIES;
        } else {
            const uint32_t id = MapChunkId(kind, MAP_CHUNK_TYPE_DATA, stage);
            uint32_t bytes = 0;
            const void* body = RiffChunkLock(riff, id, &bytes);
            // Only when both body and list are absent does the kind count as not stored. A list
            // alone still goes to the load handler, with null data and zero bytes, and handlers
            // must accept that; MapCubeMapKindLoad answers with an empty object.
            if (!body && !names.Count()) {
                // The size comes from the loaded parameters. This depends on the Params kind
                // standing second in the type lists, ahead of the kinds that need the rectangle.
                if (info.create)
                    info.create(ParamsDims(map->params), type, stage, progress, map);
                else
                    failure = "missing";
            } else if (!info.load) {
                failure = "corrupt";
            } else {
                const char16_t* block = names.Count() ? names.Data() : nullptr;
                if (!info.load(stage, filename, type, bytes, body, block, progress, map)) {
                    failure = "corrupt";
                    ReleaseAfterFailedLoad(info, kind, stage, map);
                }
            }
            // The body stays locked through the handler call and is released whether or not the
            // handler succeeded.
            if (body)
                RiffChunkUnlock(riff, id);
        }
        MsProgressEnd(progress);
    }

    if (failure) {
        // For a failure at index 2 the loop leaves done at 3, so failed is 2 and the teardown
        // below visits 1, then 0. The failed kind itself is left out because its load has already
        // been cleaned up. With failed at 0 nothing is visited.
        const unsigned failed = done - 1;
        MapDataLogChunk(LOG_ERROR, filename, failure, ChunkInfo(typeInfo.chunks[failed]).name, stage,
                        failedChunkType);
        for (unsigned i = failed; i-- > 0;) {
            const MapChunkInfo& info = ChunkInfo(typeInfo.chunks[i]);
            if (info.destroy)
                info.destroy(stage, map);
        }
        MapFree(map);
        map = nullptr;
    } else {
        // The top byte of the flags decides: 0x03000000 gives 3 and level 1, 0x02FFFFFF gives 2
        // and level 0. A failed load does not reach this, so the level in force stays as it was.
        ModelSetTextureLevel((map->params.flags >> 24) >= 3 ? 1 : 0);
    }
    HandleClose(riff);
    return map;
}

int MapDataConvert(const char16_t* filename, uint32_t dataBytes, const void* data, unsigned mapType,
                   unsigned mapStage, MsProgress* progress, TArray<uint8_t>* buffer) {
    ASSERT(filename);
    ASSERT(dataBytes);
    ASSERT(data);
    ASSERT(mapType < MAP_TYPES);
    ASSERT(mapStage < MAP_STAGES);
    // Edit maps convert only at the raw stage.
    ASSERT(mapType != MAP_TYPE_EDIT || mapStage == MAP_STAGE_RAW);
    ASSERT(buffer);
    if (!filename || mapType >= MAP_TYPES || mapStage >= MAP_STAGES || !buffer)
        return 0;
    // Changes the growth step of the caller's own array, and the change remains even when the
    // conversion fails.
    buffer->m_chunkSize = kConvertChunk;
    if (!RiffTypeIsMap(dataBytes, data, filename))
        return 0;
    HRiff srcRiff = RiffOpen(RIFF_CREATE_NOCOPY, dataBytes, data);
    ASSERT(srcRiff);
    if (!srcRiff)
        return 0;
    const MapTypeInfo& typeInfo = s_typeInfo[mapType];
    HRiff dstRiff = RiffCreate(typeInfo.riffType);
    ASSERT(dstRiff);
    if (!dstRiff) {
        HandleClose(srcRiff);
        return 0;
    }

    // Bodies are read one stage below the target: target 2 reads stage 1, target 1 reads stage 0.
    // Target 0 has nothing below it and reads stage 0 itself, which rewrites a raw map at its own
    // stage.
    const unsigned source = mapStage ? mapStage - 1 : 0;
    // Shared by the bloat handlers of this run, so a kind can use what one earlier in the list
    // built. The objects therefore stay alive until the loop is over.
    MapBloatState state = {};
    TArray<char16_t> names(256);
    const char* failure = nullptr;
    unsigned failedChunkType = MAP_CHUNK_TYPE_DATA;
    unsigned done = 0;
    for (; done < typeInfo.count && !failure; ++done) {
        const MapChunkEntry& entry = typeInfo.chunks[done];
        const MapChunkInfo& info = ChunkInfo(entry);
        MsProgressBegin(progress, 1.0f / (float)typeInfo.count);
        ArraySetCount(&names, 0);
        // The flag is tested first, so a skipped list is not even parsed and a corrupt one cannot
        // fail the conversion. With names empty, such a kind counts as stored only if it has a
        // body.
        if (!(entry.flags & MAP_CHUNK_NO_DEPENDENCIES) &&
            !ReadDependencies(srcRiff, MapChunkId(entry.id, MAP_CHUNK_TYPE_DEPENDENCIES, source), &names)) {
            failure = "corrupt";
            failedChunkType = MAP_CHUNK_TYPE_DEPENDENCIES;
            // The continue jumps past the MsProgressEnd at the bottom of the loop, so the step has
            // to be closed here. It still increments done, which keeps done - 1 as the failed
            // kind.
            MsProgressEnd(progress);
            continue;
        }
        const uint32_t srcId = MapChunkId(entry.id, MAP_CHUNK_TYPE_DATA, source);
        uint32_t bytes = 0;
        const void* body = RiffChunkLock(srcRiff, srcId, &bytes);
        if (!body && !names.Count()) {
            // A kind that can be made empty is made so when the map is loaded.
            if (!info.create)
                failure = "missing";
            MsProgressEnd(progress);
            continue;
        }
        const uint32_t dstId = MapChunkId(entry.id, MAP_CHUNK_TYPE_DATA, mapStage);
        TArray<uint8_t>* dstBuffer = RiffChunkWriteBegin(dstRiff, dstId);
        ASSERT(dstBuffer);
        // Stays 0 if the output chunk could not be opened, and the kind is then reported as
        // corrupt.
        int ok = 0;
        if (dstBuffer) {
            dstBuffer->m_chunkSize = kConvertChunk;
            ok = 1;
            if (info.bloat)
                ok = info.bloat(mapStage, mapType, bytes, body, names.Count() ? names.Data() : nullptr, &state,
                                progress, dstBuffer);
            // An empty output after success means "keep the body as it is", whether the kind has
            // no bloat handler or its handler wrote nothing. A 500-byte Water body, which has no
            // handler, is copied as the same 500 bytes. A bloat handler therefore cannot ask for
            // an empty result by writing nothing.
            if (ok && !dstBuffer->Count() && bytes)
                ArrayAppend(dstBuffer, (const uint8_t*)body, bytes);
            // The chunk is closed after a failed handler too. Its partial content goes no further,
            // because a failed conversion is not saved.
            RiffChunkWriteEnd(dstRiff, dstId);
        }
        if (body)
            RiffChunkUnlock(srcRiff, srcId);
        if (!ok) {
            failure = "corrupt";
        } else if (names.Count()) {
            // The names are carried over unchanged under the target stage's id. MapPathWrite gets
            // no count, so it depends on the empty name that ReadDependencies put at the end.
            const uint32_t listId = MapChunkId(entry.id, MAP_CHUNK_TYPE_DEPENDENCIES, mapStage);
            TArray<uint8_t>* list = RiffChunkWriteBegin(dstRiff, listId);
            ASSERT(list);
            if (list) {
                MapPathWrite(names.Data(), list);
                RiffChunkWriteEnd(dstRiff, listId);
            }
        }
        MsProgressEnd(progress);
    }
    // Logs the source stage, since that is where the unusable or absent chunk was looked up.
    if (failure)
        MapDataLogChunk(LOG_ERROR, filename, failure, ChunkInfo(typeInfo.chunks[done - 1]).name, source,
                        failedChunkType);

    // The objects the kinds built for later kinds end with the conversion; each kind that
    // builds one releases it here.
    if (state.terrain) {
        // Runs after success and failure alike, because a later kind may fail when earlier ones
        // have already built their objects. The state holds them untyped, hence the casts.
        TrnDestroy((TrnTerrain*)state.terrain);
        state.terrain = nullptr;
    }
    if (state.zones) {
        ZnDestroy((ZoneSet*)state.zones);
        state.zones = nullptr;
    }
    if (state.props) {
        PropsDestroy((Props*)state.props);
        state.props = nullptr;
    }
    if (state.collision) {
        CollDestroy((CollisionData*)state.collision);
        state.collision = nullptr;
    }
    ASSERT(!state.props && !state.zones && !state.terrain && !state.collision);

    // The only write to the caller's array, made after the last kind. Both containers are closed
    // on either outcome.
    if (!failure)
        RiffSave(dstRiff, buffer);
    HandleClose(dstRiff);
    HandleClose(srcRiff);
    return failure ? 0 : 1;
}

void MapDataDestroy(MapContext* map) {
    ASSERT(map);
    if (!map)
        return;
    // The level belongs to the program rather than to this map, so it returns to 0 whatever the
    // map's own flags asked for.
    ModelSetTextureLevel(0);
    const MapTypeInfo& typeInfo = s_typeInfo[map->type < MAP_TYPES ? map->type : MAP_TYPE_CLIENT];
    // Reverse order lets a kind go before those it was built on: the environment is loaded with
    // the map's terrain and water, and both come earlier in the client list, so they outlive it
    // here.
    for (unsigned i = typeInfo.count; i-- > 0;) {
        const MapChunkInfo& info = ChunkInfo(typeInfo.chunks[i]);
        if (info.destroy)
            info.destroy(typeInfo.stage, map);
    }
    // Has to come last, since the destroy handlers read and clear members of the record.
    MapFree(map);
}

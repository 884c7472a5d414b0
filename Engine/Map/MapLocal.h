// MapLocal: the map module's insides, for its own files, its chunk kinds and their tests.
//
// A map is one chunk container (Base/Services/Riff.h) whose chunk ids say what a chunk
// holds: bits 0-23 the chunk kind (a row of the kind table), bits 24-27 the chunk type
// (0 the kind's body, 1 its dependency list) and bits 28-31 the stage the body is stored
// in (Raw, Stripped, Bloated). Each map type lists the kinds it holds in a fixed order:
// the order of creation, loading and conversion; destruction runs backwards. Each kind
// brings up to five handlers (create, destroy, load, save, bloat) behind the contract
// below. Guarantees of the walks in MapData.cpp:
// - a load either returns a complete map or nothing: when a kind fails, every kind
//   loaded before it is destroyed in reverse order and the record freed once;
// - a conversion either appends the whole converted container to the caller's array or
//   appends nothing;
// - bad bytes (container, header, dependency lists, bodies) are logged with the file's
//   display name and fail softly; assertions guard only what our own code can break.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Map/CubeMap/CubeMap.h"
#include "Engine/Map/Environment/Environment.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Occluders/Occluders.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Services/MapServices.h"
#include "Engine/Map/Sound/MapSound.h"
#include "Engine/Map/Terrain/Terrain.h"

#include <cstdint>

HANDLE_TYPE(HGrGeoset);
HANDLE_TYPE(HGrMaterial);
HANDLE_TYPE(HGrModel);
HANDLE_TYPE(HGrTexture);

// ---- chunk ids ------------------------------------------------------------------------------------
constexpr unsigned TYPE_SHIFT = 24;
constexpr unsigned MAP_STAGE_SHIFT = 28;
enum : unsigned {
    MAP_CHUNK_TYPE_DATA = 0,
    MAP_CHUNK_TYPE_DEPENDENCIES = 1,
    MAP_CHUNK_TYPES = 2,
};
// kind | chunk type << 24 | stage << 28.
uint32_t MapChunkId(unsigned baseId, unsigned chunkType, unsigned stage);

// ---- map types and chunk kinds --------------------------------------------------------------------
enum : unsigned {
    MAP_TYPE_CLIENT = 0,
    MAP_TYPE_EDIT = 1,
    MAP_TYPE_SERVER = 2,
    MAP_TYPE_EDIT_BLOATED = 3,
    MAP_TYPES = 4,
};

enum : unsigned {
    MAP_KIND_HEADER = 0,
    MAP_KIND_EDITOR_OLD = 1,
    MAP_KIND_TERRAIN = 2,
    MAP_KIND_ZONES = 3,
    MAP_KIND_PROPS = 4,
    MAP_KIND_OBSOLETE1 = 5,
    MAP_KIND_WATER = 6,
    MAP_KIND_MISSION = 7,
    MAP_KIND_PATH = 8,
    MAP_KIND_ENVIRONMENT = 9,
    MAP_KIND_LOCATIONS = 10,
    MAP_KIND_OBSOLETE2 = 11,
    MAP_KIND_PARAMS = 12,
    MAP_KIND_EDITOR = 13,
    MAP_KIND_COLLISION = 14,
    MAP_KIND_LIGHT = 15,
    MAP_KIND_SHORE = 16,
    MAP_KIND_SIGHT = 17,
    MAP_KIND_SOUND = 18,
    MAP_KIND_CUBEMAP = 19,
    MAP_KIND_VISDATA = 20,
    MAP_KIND_OCCLUDERS = 21,
    MAP_KIND_PATHENGINE = 22,
    MAP_CHUNK_KINDS = 23,
};

// Entry flag: a conversion ignores the kind's dependency list.
constexpr uint32_t MAP_CHUNK_NO_DEPENDENCIES = 1;

struct MapChunkEntry {
    uint32_t id; // chunk kind
    uint32_t flags;
};

struct MapTypeInfo {
    uint32_t count;
    const MapChunkEntry* chunks;
    uint32_t stage;    // the stage the type's chunks are read at
    uint32_t riffType; // the container type of a converted map
};

// The Header chunk body: {u32 magic; u32 version}.
constexpr uint32_t MAP_HEADER_MAGIC = 0x39871124;
constexpr uint32_t MAP_HEADER_VERSION = 3;
constexpr unsigned MAP_HEADER_BYTES = 8;

// ---- the map record -------------------------------------------------------------------------------
// The world rectangle, flags (bits 24-31 the texture level) and path key; 36 bytes in
// the Map Parameters chunk.
struct MapParams {
    float x0, y0, x1, y1;
    uint32_t flags;
    uint32_t guid[4];
};
static_assert(sizeof(MapParams) == 36);

struct MapMission {
    TArray<MapMissionStart> starts[MAP_MISSION_START_TYPES] = {TArray<MapMissionStart>(16),
                                                               TArray<MapMissionStart>(16),
                                                               TArray<MapMissionStart>(16)};
    float viewEye[3] = {};
    float viewTarget[3] = {};
};

// The live overlays in creation order, the seconds accumulated while any exists (their
// pulses' clock) and the rebuild flag, set when the camera moved (MapOverlay.cpp).
class MapOverlay;
struct MapOverlayManager {
    double time = 0;
    MapOverlay* head = nullptr;
    MapOverlay* tail = nullptr;
    uint32_t rebuild = 0;
};

struct MapDims {
    float x, y;
};

// The loaded map. The sub-objects are owned here and made and ended only by their
// chunk kind's handlers; until a kind lands its member is an untyped pointer.
struct MapContext {
    uint32_t type = 0;
    MapParams params = {};
    void* locations = nullptr;
    MapMission mission;
    void* path = nullptr;
    void* pathEngine = nullptr;
    Props* props = nullptr;
    void* sight = nullptr;
    void* terrain = nullptr;
    void* collision = nullptr;
    uint32_t id = 0;
    uint32_t frameCount = 0;
    float eye[3] = {};
    float target[3] = {};
    float up[3] = {};
    uint32_t paused = 0;
    uint32_t updateFlags = 0;
    MapCubeMap* cubeMap = nullptr;
    uint32_t tileMapShown = 0;
    Environment* environment = nullptr;
    void* light = nullptr;
    MapOverlayManager overlays;
    uint32_t viewFlags = 0xFFFFFFFF;
    TArray<HGrModel> renderModels{64};
    Occluders* occluders = nullptr;
    void* shore = nullptr;
    void* sound = nullptr;
    void* visData = nullptr;
    void* water = nullptr;
    void* zones = nullptr;
};

// The scratch record of one conversion: later kinds build on what earlier ones made.
struct MapBloatState {
    MapParams params;
    void* props;
    void* zones;
    void* terrain;
    void* collision;
};

// ---- the chunk kinds' handlers ---------------------------------------------------------------------
// "stage" is the stage of the chunk being read (for bloat, the target stage).
// create: builds the kind's sub-object empty and stores it in the map.
typedef void (*MapChunkCreateProc)(const MapDims& dims, unsigned type, unsigned stage, MsProgress* progress,
                                   MapContext* map);
// destroy: ends the sub-object and clears the member.
typedef void (*MapChunkDestroyProc)(unsigned stage, MapContext* map);
// load: builds the sub-object from the body (valid during the call only); names is the
// dependency name block (NUL-terminated names, then one empty name) or null. 0 fails
// the load; a handler that answers 0 has released what it made and left its member null.
typedef int (*MapChunkLoadProc)(unsigned stage, const char16_t* filename, unsigned type, uint32_t bytes,
                                const void* data, const char16_t* names, MsProgress* progress, MapContext* map);
// save: appends the kind's body.
typedef void (*MapChunkSaveProc)(unsigned stage, unsigned type, MapContext* map, TArray<uint8_t>* buffer);
// bloat: appends the converted body; 1 with nothing appended keeps the source body.
typedef int (*MapChunkBloatProc)(unsigned stage, unsigned type, uint32_t bytes, const void* data,
                                 const char16_t* names, MapBloatState* state, MsProgress* progress,
                                 TArray<uint8_t>* buffer);

struct MapChunkInfo {
    MapChunkCreateProc create;
    MapChunkDestroyProc destroy;
    MapChunkLoadProc load;
    MapChunkSaveProc save;
    MapChunkBloatProc bloat;
    const char16_t* name;
};

// ---- the map file (MapData.cpp) --------------------------------------------------------------------
// An empty map of the type: every kind of the type's list created.
MapContext* MapDataCreate(unsigned type, MapDims dims, MsProgress* progress);
// The map in a container image (type 1 or 3), or null (logged) when a chunk is missing
// or corrupt. The bytes are read in place and may be freed after the call.
MapContext* MapDataLoad(unsigned type, const char16_t* filename, uint32_t dataBytes, const void* data,
                        MsProgress* progress);
// Converts a stored map one stage up, to mapStage; on success appends the new container
// to buffer and answers 1, else appends nothing and answers 0.
int MapDataConvert(const char16_t* filename, uint32_t dataBytes, const void* data, unsigned mapType,
                   unsigned mapStage, MsProgress* progress, TArray<uint8_t>* buffer);
void MapDataDestroy(MapContext* map);
// "Map '<display name>' <word> chunk '<kind> <stage> <chunk type>'".
void MapDataLogChunk(int severity, const char16_t* filename, const char* word, const char16_t* kindName,
                     unsigned mapStage, unsigned chunkType);

const MapTypeInfo* MapDataGetTypeInfo(unsigned type);
const MapChunkInfo* MapDataGetChunkInfo(unsigned kind);
// Test hook: installs a row for a kind and returns the row it replaces.
MapChunkInfo MapDataSwapChunkInfo(unsigned kind, const MapChunkInfo& row);

// ---- parameters and mission data (MapParams.cpp) -----------------------------------------------
// Map Parameters body: {u32 signature; u8 version; MapParams}, 41 bytes.
constexpr uint32_t MAP_PARAMS_SIGNATURE = 0x5943EEEF;
constexpr uint8_t MAP_PARAMS_VERSION = 2;
constexpr float MAP_CHUNK_DIMS = 3072.0f;
// The largest extent a rectangle may have: 255 partition cells of 1,536 units.
constexpr float MAP_PARAMS_MAX_EXTENT = 391680.0f;
// Mission body: {u32 signature; u8 version; eye; target; lists 0 and 1 of 13-byte
// records {i32 x, i32 y, i8 angle, u32 value}; list 2 of 8-byte records {f32 x, f32 y}}.
constexpr uint32_t MAP_MISSION_SIGNATURE = 0x40010020;
constexpr uint8_t MAP_MISSION_VERSION = 10;
constexpr unsigned MAP_MISSION_RECORD_BYTES = 13;
constexpr unsigned MAP_MISSION_POINT_BYTES = 8;

// The rectangle of dims (multiples of 3,072) around the origin, level 3.
void MapParamsInit(MapParams* params, const MapDims& dims);
// 1 when the body is a current parameters record with a usable rectangle (then stored,
// the key unmasked with the file name); else 0 and *params untouched.
int MapParamsLoad(MapParams* params, const char16_t* filename, uint32_t bytes, const void* data);
void MapMissionInit(MapMission* mission);
// 1 once the header and view were read (truncated start lists do not fail it).
int MapMissionLoad(MapMission* mission, uint32_t bytes, const void* data);

void MapParamsKindCreate(const MapDims& dims, unsigned type, unsigned stage, MsProgress* progress, MapContext* map);
int MapParamsKindLoad(unsigned stage, const char16_t* filename, unsigned type, uint32_t bytes, const void* data,
                      const char16_t* names, MsProgress* progress, MapContext* map);
int MapParamsKindBloat(unsigned stage, unsigned type, uint32_t bytes, const void* data, const char16_t* names,
                       MapBloatState* state, MsProgress* progress, TArray<uint8_t>* buffer);
void MapMissionKindCreate(const MapDims& dims, unsigned type, unsigned stage, MsProgress* progress, MapContext* map);
int MapMissionKindLoad(unsigned stage, const char16_t* filename, unsigned type, uint32_t bytes, const void* data,
                       const char16_t* names, MsProgress* progress, MapContext* map);

// ---- dependency lists (MapPath.cpp) ----------------------------------------------------------------
// Body: {u32 signature; u8 version 1}, then names of 1 to 259 UTF-16 characters, each
// with its NUL, back to back to the end of the chunk.
constexpr uint32_t MAP_PATH_SIGNATURE = 0x29939830;
constexpr uint32_t MAP_PATH_SIGNATURE_ALT = 0x76981124;
constexpr uint8_t MAP_PATH_VERSION = 1;
constexpr unsigned MAP_PATH_HEADER_BYTES = 5;
constexpr unsigned MAP_PATH_MAX_CHARS = 259;

// Appends the list's names, each with its NUL, to filenames (without the final empty
// name); 0 (logged, filenames as it was) for a bad header or name.
int MapPathRead(uint32_t dataLength, const void* data, TArray<char16_t>* filenames);
// Appends the list body of a name block that ends with an empty name.
void MapPathWrite(const char16_t* filenames, TArray<uint8_t>* buffer);

// ---- the path-finding subsystem's kinds (MapPathKinds.cpp) -------------------------------------
#define MAP_KIND_HANDLERS(P)                                                                                    \
    void P##Create(const MapDims& dims, unsigned type, unsigned stage, MsProgress* progress, MapContext* map); \
    void P##Destroy(unsigned stage, MapContext* map);                                                         \
    int P##Load(unsigned stage, const char16_t* filename, unsigned type, uint32_t bytes, const void* data,     \
                const char16_t* names, MsProgress* progress, MapContext* map);                                \
    int P##Bloat(unsigned stage, unsigned type, uint32_t bytes, const void* data, const char16_t* names,       \
                 MapBloatState* state, MsProgress* progress, TArray<uint8_t>* buffer);
MAP_KIND_HANDLERS(MapPathKind)
MAP_KIND_HANDLERS(MapSightKind)
MAP_KIND_HANDLERS(MapPeKind)
#undef MAP_KIND_HANDLERS

// ---- forwards to the map's later parts (MapSeams.cpp) ---------------------------------------------
// Until each part lands, MapSeams.cpp answers for it with the part's failure value and
// records the call (MapSeamCall) for the tests; the part's own code replaces its lines.
// The zones' setters (ZnSetDensity, ZnSetActive, ZnSetTerrain, ZnSetEnvironment) and their
// frame calls (ZnUpdate, ZnRender) are Engine/Map/Zones'.
void MapVisReset();
void MapVisDebugRelease();
void ZnSetDensity(unsigned density);
void ZnSetActive(void* zones, unsigned active);
// The per-frame forwards (MapFrame.cpp). Lists get nothing appended until their part lands;
// the water's (MapWaterGetHeight, MapWaterAddModel, MapWaterRenderReflection) are Engine/Map/Water's.
float MapWaterGetHeight(void* water);
void MapVisUpdate(const float eye[3], float waterLevel, int* changed, int* reflectionVisible);
void MapVisSetAllVisible();
void ZnUpdate(void* zones, const float eye[3], const float target[3]);
void MapVisDebugDraw();
// Pass 0 normal or 1 reflection, the frame's time step, the wind's sway rate and the frame counter.
void ZnRender(void* zones, int pass, float step, float swayRate, uint32_t frame, TArray<HGrModel>* models);
void MapVisDebugAddLineModel(TArray<HGrModel>* models);
void MapVisDebugAddImageModel(TArray<HGrModel>* models);
void MapWaterAddModel(void* water, TArray<HGrModel>* models);
void MapWaterRenderReflection(void* water, unsigned count, const HGrModel* models);
// The access forwards (MapAccess.cpp).
void TrnToggleChunkBorders(void* terrain);

// ---- the overlays (MapOverlay.cpp) ----------------------------------------------------------------
// Marks every overlay's mesh for rebuilding (the camera moved).
void MapOverlayInvalidate(MapOverlayManager* overlays);
// Advances the overlays' clock by elapsed (back to 0 while none exists), rebuilds the
// meshes that need it and appends the models of the shown overlays, animated.
void MapOverlayRender(MapOverlayManager* overlays, MapContext* map, float elapsed, TArray<HGrModel>* models);
// The map ends: overlays still listed are logged and let go (their handles stay safe).
void MapOverlayManagerDestroy(MapOverlayManager* overlays);
// What tests read of an overlay (false for a null handle or an empty world's overlay).
struct MapOverlayState {
    uint32_t flags; // 1 circle, 2 rebuild, 4 hidden
    uint32_t color;
    float radius;
    float rect[4];
    float texScale[2];
    float scale;
    HGrModel model;
    HGrGeoset geoset;
    uint32_t geometryHash;
    HGrMaterial material;
    unsigned layerCount;
    bool listed; // false once the map let it go
};
bool MapOverlayGetState(HMapOverlay overlay, MapOverlayState* state);

// ---- the CubeMap and Occluders kinds (MapCubeMapKind.cpp, MapOccludersKind.cpp) ----------------------
void MapCubeMapKindCreate(const MapDims& dims, unsigned type, unsigned stage, MsProgress* progress, MapContext* map);
void MapCubeMapKindDestroy(unsigned stage, MapContext* map);
int MapCubeMapKindLoad(unsigned stage, const char16_t* filename, unsigned type, uint32_t bytes, const void* data,
                       const char16_t* names, MsProgress* progress, MapContext* map);
void MapOccludersKindCreate(const MapDims& dims, unsigned type, unsigned stage, MsProgress* progress,
                            MapContext* map);
void MapOccludersKindDestroy(unsigned stage, MapContext* map);
int MapOccludersKindLoad(unsigned stage, const char16_t* filename, unsigned type, uint32_t bytes, const void* data,
                         const char16_t* names, MsProgress* progress, MapContext* map);

// ---- the Environment kind (MapEnvKind.cpp) ------------------------------------------------------
void MapEnvKindCreate(const MapDims& dims, unsigned type, unsigned stage, MsProgress* progress, MapContext* map);
void MapEnvKindDestroy(unsigned stage, MapContext* map);
int MapEnvKindLoad(unsigned stage, const char16_t* filename, unsigned type, uint32_t bytes, const void* data,
                   const char16_t* names, MsProgress* progress, MapContext* map);
// The zones read the wind sway of the environment they are given.
void ZnSetEnvironment(void* zones, Environment* environment);

// ---- the Light and VisData kinds (MapLight.cpp) -----------------------------------------------
void MapLightKindCreate(const MapDims& dims, unsigned type, unsigned stage, MsProgress* progress, MapContext* map);
void MapLightKindDestroy(unsigned stage, MapContext* map);
int MapLightKindLoad(unsigned stage, const char16_t* filename, unsigned type, uint32_t bytes, const void* data,
                     const char16_t* names, MsProgress* progress, MapContext* map);
void MapVisDataKindCreate(const MapDims& dims, unsigned type, unsigned stage, MsProgress* progress, MapContext* map);
void MapVisDataKindDestroy(unsigned stage, MapContext* map);
int MapVisDataKindLoad(unsigned stage, const char16_t* filename, unsigned type, uint32_t bytes, const void* data,
                       const char16_t* names, MsProgress* progress, MapContext* map);

// ---- the Props kind (MapPropsKind.cpp); the props themselves are Engine/Map/Props ----------------
void MapPropsKindCreate(const MapDims& dims, unsigned type, unsigned stage, MsProgress* progress, MapContext* map);
void MapPropsKindDestroy(unsigned stage, MapContext* map);
int MapPropsKindLoad(unsigned stage, const char16_t* filename, unsigned type, uint32_t bytes, const void* data,
                     const char16_t* names, MsProgress* progress, MapContext* map);
int MapPropsKindBloat(unsigned stage, unsigned type, uint32_t bytes, const void* data, const char16_t* names,
                      MapBloatState* state, MsProgress* progress, TArray<uint8_t>* buffer);

// ---- the Collision and Locations kinds (MapCollisionKinds.cpp) ------------------------------------
// Their objects are Engine/Map/Collision's and Engine/Map/Locations'; a conversion keeps
// the parsed collision lines in its state for the path builder.
void MapCollisionKindCreate(const MapDims& dims, unsigned type, unsigned stage, MsProgress* progress,
                            MapContext* map);
void MapCollisionKindDestroy(unsigned stage, MapContext* map);
int MapCollisionKindLoad(unsigned stage, const char16_t* filename, unsigned type, uint32_t bytes, const void* data,
                         const char16_t* names, MsProgress* progress, MapContext* map);
int MapCollisionKindBloat(unsigned stage, unsigned type, uint32_t bytes, const void* data, const char16_t* names,
                          MapBloatState* state, MsProgress* progress, TArray<uint8_t>* buffer);
void MapLocationsKindCreate(const MapDims& dims, unsigned type, unsigned stage, MsProgress* progress,
                            MapContext* map);
void MapLocationsKindDestroy(unsigned stage, MapContext* map);
int MapLocationsKindLoad(unsigned stage, const char16_t* filename, unsigned type, uint32_t bytes, const void* data,
                         const char16_t* names, MsProgress* progress, MapContext* map);
int MapLocationsKindBloat(unsigned stage, unsigned type, uint32_t bytes, const void* data, const char16_t* names,
                          MapBloatState* state, MsProgress* progress, TArray<uint8_t>* buffer);

// ---- the Zones kind (MapZoneKind.cpp); the zones themselves are Engine/Map/Zones ----------------
void MapZoneKindCreate(const MapDims& dims, unsigned type, unsigned stage, MsProgress* progress, MapContext* map);
void MapZoneKindDestroy(unsigned stage, MapContext* map);
int MapZoneKindLoad(unsigned stage, const char16_t* filename, unsigned type, uint32_t bytes, const void* data,
                    const char16_t* names, MsProgress* progress, MapContext* map);
int MapZoneKindBloat(unsigned stage, unsigned type, uint32_t bytes, const void* data, const char16_t* names,
                     MapBloatState* state, MsProgress* progress, TArray<uint8_t>* buffer);

// ---- the Sound kind (MapSoundKind.cpp); the sources themselves are Engine/Map/Sound --------------
void MapSoundKindCreate(const MapDims& dims, unsigned type, unsigned stage, MsProgress* progress, MapContext* map);
void MapSoundKindDestroy(unsigned stage, MapContext* map);
int MapSoundKindLoad(unsigned stage, const char16_t* filename, unsigned type, uint32_t bytes, const void* data,
                     const char16_t* names, MsProgress* progress, MapContext* map);

// ---- the Shore kind (MapShoreKind.cpp); the shore itself is Engine/Map/Shore ---------------------
void MapShoreKindCreate(const MapDims& dims, unsigned type, unsigned stage, MsProgress* progress, MapContext* map);
void MapShoreKindDestroy(unsigned stage, MapContext* map);
int MapShoreKindLoad(unsigned stage, const char16_t* filename, unsigned type, uint32_t bytes, const void* data,
                     const char16_t* names, MsProgress* progress, MapContext* map);

// ---- the Terrain kind (MapTerrainKind.cpp) ----------------------------------------------------------
// The terrain itself is Engine/Map/Terrain; each new terrain is handed to the zones.
void MapTerrainKindCreate(const MapDims& dims, unsigned type, unsigned stage, MsProgress* progress, MapContext* map);
void MapTerrainKindDestroy(unsigned stage, MapContext* map);
int MapTerrainKindLoad(unsigned stage, const char16_t* filename, unsigned type, uint32_t bytes, const void* data,
                       const char16_t* names, MsProgress* progress, MapContext* map);
int MapTerrainKindBloat(unsigned stage, unsigned type, uint32_t bytes, const void* data, const char16_t* names,
                        MapBloatState* state, MsProgress* progress, TArray<uint8_t>* buffer);
void ZnSetTerrain(void* zones, TrnTerrain* terrain);

// The tile map's display texels (RGB 565, red only) for a texture of texDims.
void MapTileMapTexels(const uint32_t dims[2], const uint8_t* tiles, const uint32_t texDims[2], uint16_t* texels);
MapContext* MapGetContext(); // the current map or null
// The current map for a facade entry that needs one. Without a map: null and a throttled
// log line naming the entry, not an assertion, since a server's message or a script can
// reach the facade before a map is loaded or after it went.
MapContext* MapRequire(const char* entry);

// ---- the empty world (MapSeams.cpp) ------------------------------------------------------------------
// What the map's queries answer while no map is loaded, as the MapSeamSet* calls of Map.h
// script it.
void MapEmptyGetRect(float rect[4]);
float MapEmptyGetAltitude(const MapPoint& point);
bool MapEmptyQueryAltitude(const MapPoint& point, float* altitude, float normal[3]);
void MapEmptyGetGroundNormal(const MapPoint& point, float normal[3]);
uint32_t MapEmptyGetSurfaceType(const MapPoint& point);
bool MapEmptyIntersectTerrain(const MathVec3& origin, const MathVec3& direction, float* distance);
bool MapEmptyQueryTerrainLine(const MathVec2& start, const MathVec2& end, TArray<MathVec3>* vertices);
bool MapEmptyIsPointWalkable(const MapPoint& point);
// The empty world's overlays (made only while a test asks, MapSeamSetOverlaysMade): the
// overlay operations without a map, and on a handle made without one.
HMapOverlay MapEmptyOverlayCreateRect(const float rect[4], uint32_t layerCount, const HGrTexture* textures,
                                      const uint32_t* layerFlags);
HMapOverlay MapEmptyOverlayCreateCircle(float radius, uint32_t layerCount, const HGrTexture* textures,
                                        const uint32_t* layerFlags);
HGrTexture MapEmptyOverlayGetLayerTexture(HMapOverlay overlay, uint32_t index);
void MapEmptyOverlayHide(HMapOverlay overlay);
void MapEmptyOverlayShow(HMapOverlay overlay);
void MapEmptyOverlaySetColor(HMapOverlay overlay, uint32_t color);
void MapEmptyOverlaySetAlpha(HMapOverlay overlay, uint8_t alpha);
void MapEmptyOverlaySetParams(HMapOverlay overlay, uint32_t count, const MapOverlayParam* params);
void MapEmptyOverlaySetPosition(HMapOverlay overlay, const MapPoint& point, const float facing[2]);
void MapEmptyOverlaySetScale(HMapOverlay overlay, float scale);
void MapEmptyOverlaySetRect(HMapOverlay overlay, const float rect[4]);
void MapEmptyOverlaySetRadius(HMapOverlay overlay, float radius);
void MapEmptyOverlaySetLayerTexture(HMapOverlay overlay, uint32_t index, HGrTexture texture);
// Appends the models of the empty world's shown overlays, each a grid over the ground.
void MapEmptyOverlayRender(TArray<HGrModel>* models);
float MapEmptyQueryPathDistance(const MapPoint& a, const MapPoint& b, float maximum, uint32_t straight);
void MapEmptyWalkDirect(const MapPoint& start, const float direction[2], uint32_t mode, uint32_t maxCount,
                        uint32_t* count, MapPoint* points);
void MapEmptyFindPath(const MapPoint& from, const MapPoint& to, float radius, uint32_t maxCount, uint32_t* count,
                      MapPoint* points);
float MapEmptyQueryObstacle(const MapPoint& start, const float velocity[2], float radius, const float bounds[4],
                            float centre[2], float* obstacleRadius);
int MapEmptyIsPathInSync();

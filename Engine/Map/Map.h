// Map: the map world's face: the one loaded map of a property context, made, updated,
// drawn and ended here, and the services the downloader, the sound system and the game
// layer ask of it. Every call runs on the game thread.
#pragma once

#include "Base/Rtl/Handle.h"

#include <cstdint>

template <class T>
class TArray;

typedef void (*MsProgressProc)(void* value, float fraction);

// ---- lifecycle -------------------------------------------------------------------------------------
// Loads the named map (an archive file id as a pseudo-path, a disk path, or "(null)" for
// an empty 6,144 x 6,144 map) and makes it the current map; a map that fails to load
// gives the default map. 0 only for a null name or when not even that could be made.
int MapCreate(const char16_t* filename, MsProgressProc progressProc, void* progressValue);
// Stops all sound (500 ms fade) and ends the current map.
void MapDestroy();
// 1 when a map is loaded, else 0.
int MapIsCreated();
void MapSetId(uint32_t id);
uint32_t MapGetId();

// Converts a fetched client map file to its fast-loading form and writes it to stream 1
// of the file; out (or a local array when null) receives the converted bytes. 0 when
// the file does not convert or stream 1 cannot be written.
int MapBloatFile(uint32_t fileId, uint32_t bytes, const void* data, TArray<uint8_t>* out,
                 MsProgressProc progressProc, void* progressValue);
// Expands a downloaded terrain tile texture ("KTTX") into its bloated form in newData
// (emptied first; may be null). False, with newData empty, when it cannot be expanded.
bool MapBloatTexture(uint32_t bytes, const void* data, TArray<uint8_t>* newData);

// ---- mission data -----------------------------------------------------------------------------------
// The mission's three lists of start points; a map without its own keeps one point at
// the origin in each. List 1 holds the points a game master's walking steps through.
constexpr unsigned MAP_MISSION_START_TYPES = 3;
struct MapMissionStart {
    float x, y, angle; // angle in radians
    uint32_t value;
};
static_assert(sizeof(MapMissionStart) == 16);
void MapGetMissionView(float eye[3], float target[3]);
// Null when index is past the list's end.
const MapMissionStart* MapGetMissionStart(unsigned type, unsigned index);
unsigned MapGetMissionStartCount(unsigned type);

// ---- preferences (process-wide, kept for the next map) -----------------------------------------
enum : unsigned {
    MAP_PREF_DISPLAY_MODE = 0,    // 1: the visibility display
    MAP_PREF_REFLECTIONS = 1,     // the reflections level 0 to 3 (initially 2)
    MAP_PREF_TEXTURE_QUALITY = 2, // the terrain's texture quality
    MAP_PREF_HIGH_DETAIL = 3,     // non-zero: high detail on (acted on when it changes)
};
constexpr unsigned MAP_TERRAIN_BUDGETS = 3;
void MapSetPref(unsigned pref, uint32_t value); // other prefs are ignored
uint32_t MapGetPref(unsigned pref);             // other prefs are a fault of the caller
void MapApplyTerrainPrefs();                    // the current map's terrain, when a map exists
void MapSetTerrainBudget(unsigned level);       // 0, 1 or 2
// The preferences as the process starts with them, the terrain's too: a test that ran the
// interface's start (which sets them from the profile) leaves them so for the next.
void MapResetPrefsForTests();

// ---- pause ------------------------------------------------------------------------------------------
void MapPause();  // needs a map: slower terrain work, props and zones still, ambient sound off
void MapResume(); // nothing without a map

// ---- one frame --------------------------------------------------------------------------------------
HANDLE_TYPE(HGrModel);
HANDLE_TYPE(HGrTexture);
// The per-frame update from the camera (eye) toward the point the view centres on
// (target); viewDirection (may be null) receives the unit direction eye -> target.
void MapUpdate(float elapsed, const float eye[3], const float target[3], const float up[3], float viewDirection[3]);
// Whole-program tests: while held, the map's own clocks (water, wind, clouds, sky, shore)
// stand still, so a world where nothing moves draws the same picture frame after frame.
void MapHoldAnimationForTests(bool hold);
// Appends the scene's models to models (and to extra, what draws after it) and sets
// their view; with clear, *clear and *clearColor (ARGB) say how to clear the frame.
void MapCollectModels(float time, TArray<HGrModel>* models, TArray<HGrModel>* extra, int* clear,
                      uint32_t* clearColor);
// The water reflection pass, with the caller's extra models.
void MapRenderReflection(float time, unsigned extraCount, const HGrModel* extra);
// Renders the map from another camera into texture (null: the back buffer through
// post-processing), leaving the map's camera and flags as they were.
void MapRenderToTexture(const float eye[3], const float target[3], const float up[3], HGrTexture texture);

// ---- access to the map's parts ------------------------------------------------------------------------
void MapToggleTileMapDisplay();
void MapTogglePathDisplay(uint32_t rgba);
void MapSetSightSolid(uint32_t key, uint32_t value);
// type 0: the applied light, 1: the global one (five words).
void MapGetEnvLight(unsigned type, uint32_t light[5]);
float MapGetWaterLevel();

// Props by their 32-bit id; an id that names no prop does nothing. A texture callback is
// given the texture of the prop model's blit slot 2 (blitSlotFlag 1), else of slot 1 (0).
typedef void (*MapPropTextureProc)(HGrTexture texture, uint32_t textureKey, uint32_t blitSlotFlag);
void MapUpdatePropTextureBlit(uint32_t id, uint32_t blitSlot);
void MapPlayPropAnimation(uint32_t id, uint32_t sequenceId, uint32_t sequenceFlags);
void MapSetPropColor(uint32_t id, const float color[5]);
void MapSetPropTextureFunction(uint32_t id, uint32_t textureKey, MapPropTextureProc callback);
// Opens (enabled) or closes the path plane of the prop's layer; nothing without one.
void MapSetPropPlaneEnabled(uint32_t id, uint32_t layer, uint32_t enabled);
const char16_t* MapGetPropModelName(uint32_t index); // null when none or before its model
void MapCyclePropVisMode();

// ---- a game master's debug switches (the cell cache's is MapVisToggleVisData) -----------------------
// Lets the props fade as the view moves (non-zero) or holds each as it is (0), as a pause
// does until the next resume.
void MapDebugPropAction(uint32_t value);
// One log line of where the map stands: its id, props, display preferences, draw distance
// and pause.
void MapDebugReport();
// The draw distance a game master set, kept for the next map; none (this value) at start.
constexpr float MAP_DRAW_DISTANCE_NONE = 1.4699749e20f;
void MapSetDrawDistance(float distance);
float MapGetDrawDistance();

// The environment.
void MapEnvFade(uint32_t tagA, uint32_t tagB, float seconds);
// An override environment of six content ids with a mode, and its removal. SEAM:
// MapSeams.cpp records the calls until the environment serves them.
void MapEnvOverrideSet(const uint32_t contentIds[6], uint32_t mode);
void MapEnvOverrideClear();
// 0 when the map's path data are out of step with the server's. SEAM: MapSeams.cpp
// answers 1 unless a test says otherwise
// (MapSeamSetPathOutOfSync).
int MapIsPathInSync();
void MapSeamSetPathOutOfSync(bool outOfSync);
void MapStartFireworks(HGrTexture texture0, HGrTexture texture1, HGrTexture texture2, HGrTexture texture3,
                       HGrTexture nightSky, const char16_t* soundName, uint32_t colorSet);
void MapStopFireworks();
void MapSelectLightZone(unsigned zone);
uint32_t MapGetWaterType();

// Cube maps (null when the map has none), occluders.
HGrTexture MapFindCubeMap(const float position[3]);
HGrTexture MapGetCubeMap(uint32_t kind);
void MapShowOccluders(); // a developer build's display only

// The terrain. A cursor (Engine/Map/Terrain/Terrain.h) walks a rectangle {x0, y0, x1, y1}
// of samples (x1 <= dims.x + 1, y1 <= dims.y + 1) from its current cell, with
// TrnGridCursorNext or TrnGridByteCursorNext; its cell is null when the map has no
// terrain. The caller closes the light texture.
template <class T>
struct BlockGridCursor;
HGrTexture MapGetTerrainLightTexture(const uint32_t sample[2]);
const uint32_t* MapGetTerrainTileTable(uint32_t* count);
void MapGetTerrainHeightCursor(BlockGridCursor<float>* out, const uint32_t rect[4]);
void MapGetTerrainTileCursor(BlockGridCursor<uint8_t>* out, const uint32_t rect[4]);
const uint16_t* MapGetTerrainTileColors(uint32_t* count); // RGB 565, one per tile id
void MapSetTerrainUpdates(uint32_t enabled);
void MapToggleTerrainDebug();

// The visibility grid: the first of the level's words (end, when not null, receives the
// address after the last one), and the switch of its VisData use.
const uint32_t* MapVisGetLevel(uint32_t visType, uint32_t level, const uint32_t** end);
void MapVisToggleVisData();

// Ground overlays: textured rectangles and circles laid on the ground or on a prop's
// walkable layer (MapPoint's plane), drawn with the scene while overlays are shown. An
// overlay lives until its last handle is closed; once the map ends, calls on it do nothing.
// A rectangle is widened to at least 1 x 1 and a circle's radius to at least 1 at creation.
struct MapPoint;
HANDLE_TYPE(HMapOverlay);
// Per-layer flags: bit 0 alpha pulse, bit 1 the alternative stage word, bit 2 scale
// pulse, bit 3 carried into the layer's op word, bit 4 rotation.
enum : uint32_t {
    MAP_OVERLAY_LAYER_ALPHA_PULSE = 0x01,
    MAP_OVERLAY_LAYER_ALT_STAGE = 0x02,
    MAP_OVERLAY_LAYER_SCALE_PULSE = 0x04,
    MAP_OVERLAY_LAYER_OP = 0x08,
    MAP_OVERLAY_LAYER_ROTATION = 0x10,
};
// Layer parameters (defaults): 0 alpha pulse depth (0.5), 1 its phase (0), 2 its rate in
// cycles a second (0.5), 3 scale pulse depth (0.1), 4 its phase (0), 5 its rate (2),
// 6 rotation speed in radians a second (pi/4). Every alpha-pulsing layer of an overlay
// pulses alike (they share the one mesh colour); depths lie in (0, 1], rates >= 0.
constexpr unsigned MAP_OVERLAY_PARAMS = 7;
struct MapOverlayParam {
    uint32_t layerIndex;
    uint32_t param;
    float value;
};
// rect {x0, y0, x1, y1} must not be empty; layerFlags may be null. Null when not made.
HMapOverlay MapOverlayCreateRect(const float rect[4], uint32_t layerCount, const HGrTexture* textures,
                                 const uint32_t* layerFlags);
HMapOverlay MapOverlayCreateCircle(float radius, uint32_t layerCount, const HGrTexture* textures,
                                   const uint32_t* layerFlags);
HGrTexture MapOverlayGetLayerTexture(HMapOverlay overlay, uint32_t index); // a new handle
void MapOverlayHide(HMapOverlay overlay);
void MapOverlayShow(HMapOverlay overlay);
void MapOverlaySetColor(HMapOverlay overlay, uint32_t color);
void MapOverlaySetAlpha(HMapOverlay overlay, uint8_t alpha);
void MapOverlaySetParams(HMapOverlay overlay, uint32_t count, const MapOverlayParam* params);
void MapOverlaySetPosition(HMapOverlay overlay, const MapPoint& point, const float facing[2]);
void MapOverlaySetScale(HMapOverlay overlay, float scale); // scale <= 1
void MapOverlaySetRect(HMapOverlay overlay, const float rect[4]);
void MapOverlaySetRadius(HMapOverlay overlay, float radius);
void MapOverlaySetLayerTexture(HMapOverlay overlay, uint32_t index, HGrTexture texture);

// ---- queries (Engine/Map/MapQuery.cpp) ------------------------------------------------------------
// Without a map the ground, path and walk queries answer the empty world below (the
// MapSeamSet* calls script it); the line of sight answers 0.
// Non-zero when the segment from -> to is blocked by the sight data (the query classes in
// flags); *distance receives the hit's fraction of the segment. Flag 0x10 includes the
// terrain, whose nearer hit shortens it. Equal points answer 0 and ask nothing.
int MapQueryLineOfSight(const float from[3], const float to[3], uint32_t flags, float* distance, float radius);
struct MathVec2;
struct MathVec3;
// True when the ray (unit direction) meets the terrain within *distance, which is then
// lowered to the hit's distance; otherwise *distance stays.
bool MapIntersectTerrain(const MathVec3& origin, const MathVec3& direction, float* distance);
// The terrain's profile between two ground points: {x, y, height} at both ends and at
// every crossing of a ground triangle's edge, in order; false off the terrain.
bool MapQueryTerrainLine(const MathVec2& start, const MathVec2& end, TArray<MathVec3>* vertices);
// The pick of a ray (unit direction) within 25,000 units: the visible props' walkable
// layers, then the terrain; 1 with the plane (0 the ground) and the point hit, else 0 with
// plane 0 and (0, 0, 0).
int MapIntersectRay(const float origin[3], const float direction[3], uint32_t* plane, float point[3]);
// The props drawn this frame along the ray (unit direction) within *distance: 1 with the
// index of the last prop whose models were hit and *distance shortened; else 0, index 0.
int MapIntersectProps(const float origin[3], const float direction[3], float* distance, uint32_t* propIndex);
// The terrain's highest ground under the circle; 0, logged, off the terrain.
float MapGetTerrainAltitude(const float point[2], float radius);
// The size of a grid element: 0 a terrain chunk (3,072 units), 1 a sample cell (96);
// another element is a fault of the caller and writes (0, 0).
constexpr unsigned MAP_ELEMENTS = 2;
void MapGetElementSize(float size[2], unsigned element);
// The terrain's whole sample grid {0, 0, dims.x + 1, dims.y + 1}.
void MapGetTerrainVertexRect(uint32_t rect[4]);
// The samples a world rect {x0, y0, x1, y1} covers (TrnGetVertexRect); origin and size may
// be null. 0 when nothing of the terrain is covered.
int MapWorldToVertexRect(const float worldRect[4], uint32_t alignment, uint32_t vertexRect[4], int32_t origin[2],
                         int32_t size[2]);
struct MapPoint;
// 1 when the point can be placed on a plane of the path data.
int MapContainsPoint(const MapPoint& point);

// ---- map points, and the empty world's walkability (tests) ----
// A map position: plane is a walkable plane of the map's path data (0 the ground); the
// path hint belongs to the path queries (0 when none). Copied whole, so it stays 16 bytes.
struct MapPoint {
    float x, y;
    uint32_t plane;
    uint32_t pathHint;
};
static_assert(sizeof(MapPoint) == 16, "MapPoint is copied as a 16-byte value");
// True when the point lies exactly on the walkable area of its plane.
bool MapIsPointWalkable(const MapPoint& point);
void MapSeamSetWalkable(bool walkable); // what MapIsPointWalkable answers without a map
void MapSeamReset();

// ---- seam (tests): the facade's forwards to the map's later parts ------------------------------------
// The calls MapSeams.cpp answered for them, in call order ("TrnSetBudget(1)", ...).
unsigned MapSeamCallCount();
const char* MapSeamCall(unsigned index); // null past the end
void MapSeamClearCalls();
// Forgets every scripted answer (MapSeamSetAnswer).
void MapSeamResetAnswers();
// What a forward answers (0 until set), by its name ("MapVisUpdate.reflectionVisible", ...).
void MapSeamSetAnswer(const char* name, float value);
// Marks one cell of the visibility grid (until the next update redoes the levels); reset
// makes every cell visible, as the grid is before its first sweep.
void MapSeamSetVisBit(uint32_t visType, uint32_t level, uint32_t column, uint32_t row, bool visible);
void MapSeamResetVis();

// ---- the map's path queries; without a map the empty world answers ----------------------
// (straight lines, nothing in the way) unless a test scripts it (MapSeamSetPathQueries).
enum : uint32_t {
    MAP_WALK_SLIDE = 0,       // slides along walls for the rest of the distance
    MAP_WALK_STOP_AT_WALL = 1, // ends on the first wall met
};
// The path distance from a to b, never above maximum + 1 (maximum + 1: no way there);
// with straight set, the straight-line distance.
float MapQueryPathDistance(const MapPoint& a, const MapPoint& b, float maximum, uint32_t straight);
// A straight walk from start along direction (its length the distance): the points
// reached, at most maxCount, in *count.
void MapWalkDirect(const MapPoint& start, const float direction[2], uint32_t mode, uint32_t maxCount, uint32_t* count,
                   MapPoint* points);
// A path from `from` to `to` within the search radius: its points (the last is the
// goal), at most maxCount; count 0 when there is none.
void MapFindPath(const MapPoint& from, const MapPoint& to, float radius, uint32_t maxCount, uint32_t* count,
                 MapPoint* points);
// Seconds until a disc of the radius at start, moving by velocity per second, touches a
// map obstacle of the cells within bounds {x0, y0, x1, y1}: 0 when it touches one now,
// HUGE_VAL when none; the obstacle's centre and radius go out.
float MapQueryObstacle(const MapPoint& start, const float velocity[2], float radius, const float bounds[4],
                       float centre[2], float* obstacleRadius);
// Test answers for the path queries without a map; a null procedure keeps the empty world's.
struct MapSeamPathQueries {
    float (*pathDistance)(const MapPoint& a, const MapPoint& b, float maximum, uint32_t straight);
    void (*walkDirect)(const MapPoint& start, const float direction[2], uint32_t mode, uint32_t maxCount,
                       uint32_t* count, MapPoint* points);
    void (*findPath)(const MapPoint& from, const MapPoint& to, float radius, uint32_t maxCount, uint32_t* count,
                     MapPoint* points);
    float (*obstacle)(const MapPoint& start, const float velocity[2], float radius, const float bounds[4],
                      float centre[2], float* obstacleRadius);
};
void MapSeamSetPathQueries(const MapSeamPathQueries* queries); // null: the empty map again

// ---- the ground and the visible cells the agent views ask for -------------------------------------------
// Without a map the empty world answers a flat ground at altitude 0 with the up normal
// (0, 0, -1) and its own rectangle, unless a test scripts them (MapSeamSet*).
struct Partition;
void MapGetRect(float rect[4]);
// The ground altitude under the point (0 when the query fails); z grows downward.
float MapGetAltitude(const MapPoint& point, float probeRadius);
// The altitude and the ground normal under the point (both outputs may be null); false
// when there is no ground. A point outside the map rectangle is logged and taken one
// unit inside it; on a prop's plane the deck where it lies above the ground, and the
// normal (0, 0, -1).
bool MapQueryAltitude(const MapPoint& point, float probeRadius, float* altitude, float normal[3]);
// Makes the partition's cells around the eye (within its view radius, m_viewRadius) that
// either mask of its visibility level (m_visLevel) marks its result list, each cell's
// flags 1 when seen in visSet0, plus 2 when seen in visSet1 (Engine/Map/Props).
void PartitionQueryVisible(Partition* partition, const float eye[3], const uint32_t* visSet0,
                           const uint32_t* visSet1);
// What the ground answers (found, altitude, normal); the rectangle MapGetRect answers.
void MapSeamSetGround(bool found, float altitude, const float normal[3]);
void MapSeamSetRect(const float rect[4]);
unsigned MapSeamAltitudeQueries(); // MapQueryAltitude calls so far

// ---- the ground's surface, its normal, the light and the overlays the agent views use ----
// Without a map the empty world's ground is flat (as above) unless a test sets a height
// field of 96-unit squares, each split by its diagonal y - x = constant into two planar
// triangles (the terrain's own cut).
// The surface code under the point: on a prop plane 28, 40, 12 or 0 by the prop model's
// file flags; on the terrain its tile's flags & 0x3C, or 4 when they are 0; 0 when the
// query fails.
uint32_t MapGetSurfaceType(const MapPoint& point);
// The unit ground normal under a point of plane 0, averaged over the circle (up is
// (0, 0, -1)); (0, 0, -1) elsewhere.
void MapGetGroundNormal(const MapPoint& point, float radius, float normal[3]);
// Heights of (columns + 1) x (rows + 1) square corners, row-major from origin {x, y}; the
// field holds its edge beyond its rim. Null heights: the flat ground again.
void MapSeamSetHeightField(const float origin[2], unsigned columns, unsigned rows, const float* heights);
// A rectangle {x0, y0, x1, y1} (x0 <= x < x1, y0 <= y < y1) of a plane whose surface is kind;
// the latest added wins. Without one: 4 on plane 0, 0 elsewhere.
void MapSeamAddSurface(uint32_t plane, const float rect[4], uint32_t kind);
void MapSeamResetSurfaces();
// The five light words MapGetEnvLight gives while no map is created (type 0 or 1).
void MapSeamGetLight(unsigned type, uint32_t light[5]);
void MapSeamSetLight(unsigned type, const uint32_t light[5]);
// While no map is loaded: while set, overlays are made as recording objects that keep what
// they were told, and MapEmptyOverlayRender (MapLocal.h) draws each visible one with a
// texture over the ground under it (the caller gives the models their view); otherwise
// none is made (null). With a map loaded the map's own overlays are made.
void MapSeamSetOverlaysMade(bool made);
struct MapSeamOverlay {
    bool circle;
    float rect[4]; // {x0, y0, x1, y1} around the position for a rectangle
    float radius;
    MapPoint position;
    uint32_t color;
    uint32_t layerFlags;
    HGrTexture texture; // layer 0's (the overlay's own reference)
    uint8_t alpha;
    float scale;
    bool hidden;
};
// The record of an overlay (null for a null or unmade one); the overlays alive, oldest first.
const MapSeamOverlay* MapSeamGetOverlay(HMapOverlay overlay);
unsigned MapSeamOverlayCount();
const MapSeamOverlay* MapSeamOverlayAt(unsigned index);

// ---- the zones' placed objects for the path and sight builders (Engine/Map/Zones) ----------------------
// A map without zones appends nothing.
struct ZonePlacement {
    const char16_t* modelName; // valid while the zone set lives
    float x, y, z;
    float forward[3];
    float up[3];
    float radius; // the model's collision radius times the scale
    float scale;
};
// Appends the placements of levels minLevel (1 to 4) and finer; with skipZeroRadius set,
// those whose radius is 0 are left out.
void ZnCollectPlacements(void* zones, uint32_t minLevel, uint32_t skipZeroRadius, TArray<ZonePlacement>* placements);

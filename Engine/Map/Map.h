// Map: the map world's services to the downloader.
//
// STAND-IN: until the map world exists, MapStandIn.cpp serves these calls: each
// expansion succeeds with no new data (or as a test scripts it) and every call is
// logged ("Map: ...") and recorded. The real module replaces MapStandIn.cpp and the
// seam section of this header.
#pragma once

#include <cstdint>

template <class T>
class TArray;

// Expands a downloaded map file (chunk container type 3). With a context the work
// may span several calls: the file is done when *context is 0 again. False when the
// file cannot be expanded.
bool MapBloatFile(uint32_t fileId, uint32_t bytes, const void* data, uintptr_t* context);
// Expands a downloaded map-side texture ("KTTX"); newData receives the expanded form
// when there is one. False when it cannot be expanded.
bool MapBloatTexture(uint32_t bytes, const void* data, TArray<uint8_t>* newData);

// 1 when a map is loaded, else 0.
int MapIsCreated();
// Non-zero when the segment from -> to is blocked; *distance receives the hit's fraction
// of the segment. Flag 0x10 includes the terrain. Equal points answer 0.
int MapQueryLineOfSight(const float from[3], const float to[3], uint32_t flags, float* distance, float radius);

// ---- stand-in seam (tests) --------------------------------------------------------------
struct MapStandInState {
    unsigned bloatFileCalls;
    uint32_t bloatFileId;     // of the last MapBloatFile
    bool bloatFileHadContext; // the last MapBloatFile was given a context
    unsigned bloatFilesDone;  // expansions finished
    unsigned bloatTextureCalls;
    uint32_t bloatTextureBytes; // of the last MapBloatTexture
};
const MapStandInState* MapStandInGetState();
void MapStandInReset();
// How a map file's expansion goes: its result and the calls it takes with a context.
void MapStandInSetBloat(bool succeed, unsigned callsWithContext);
// What the texture expansion answers and the new data it produces (none by default).
void MapStandInSetBloatTexture(bool succeed, const uint8_t* newData, uint32_t bytes);

// ---- seam (tests): MapSeams.cpp answers no map and no hit until the map world lands ----
// A map position: plane is a walkable plane of the map's path data (0 the ground); the
// path hint belongs to the path queries.
struct MapPoint {
    float x, y;
    uint32_t plane;
    const void* pathHint;
};
// True when the point lies on a walkable part of its plane (false while no map is there).
bool MapIsPointWalkable(const MapPoint& point);
void MapSeamSetWalkable(bool walkable); // what MapIsPointWalkable answers
// What MapIsCreated and MapQueryLineOfSight answer (a hit reports the fraction).
void MapSeamSetWorld(bool created, bool hit, float fraction);
unsigned MapSeamRayCount(); // line-of-sight queries asked since the last reset
uint32_t MapSeamLastRayFlags();
void MapSeamReset();

// ---- seam (tests): the map's path queries; MapSeams.cpp answers for an empty map ----------
// (every point walkable, straight lines, nothing in the way) until the path data lands.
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
// Test answers for the path queries; a null procedure keeps the empty map's answer.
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

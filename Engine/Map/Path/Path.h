// Path: the map's path data, as the map creates, loads, converts, queries and ends it
// (the line-of-sight data is Engine/Map/Sight, the outside path-finding library's bridge
// Engine/Map/PathEngine).
//
// The path object's creation from the bloated path chunk, its end and the conversion of
// the stripped chunk are the path module's own (PathImport.cpp, PathBloat.cpp); its
// insides are in PathLocal.h, for the module and its tests only.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Engine/Map/Map.h"

#include <cstdint>

template <class T>
class TArray;
struct MsProgress;
struct MapParams;
HANDLE_TYPE(HGrModel);

struct Path;      // the map's path object
typedef Path PathData;

// What a conversion of the path data builds on: the map's level byte, parameters and
// flags, and the converted terrain, props, zones and collision data of the same
// conversion (the Path kind's bloat handler fills it).
struct PathBloatInputs {
    uint32_t level;
    const MapParams* params;
    uint32_t flags;
    void* terrain;
    void* props;
    void* zones;
    void* collision;
    float mapRect[4]; // the map's rectangle {x0, y0, x1, y1}
};

// ---- path data ------------------------------------------------------------------------------------
PathData* PathCreateFromPoints(const uint32_t key[4], unsigned count, const float (*points)[2]);
PathData* PathCreateFromData(const uint32_t key[4], uint32_t bytes, const void* body, MsProgress* progress);
void PathDestroy(PathData* path);
// Appends the converted body; 1 or 0.
int PathBloatData(const PathBloatInputs& inputs, uint32_t bytes, const void* body, MsProgress* progress,
                  TArray<uint8_t>* out);
int PathWalkDirect(PathData* path, const MapPoint& start, const float direction[2], float distance, uint32_t flags,
                   unsigned maxCount, unsigned* count, MapPoint* points);
void PathFindPath(PathData* path, const MapPoint& from, const MapPoint& to, float radius, unsigned maxCount,
                  unsigned* count, MapPoint* points);
// The time, in lengths of the vector, until a disc of the mover's radius moving from start
// touches a map obstacle of the cells the ray crosses within bounds {x0, y0, x1, y1}: 0 when
// it touches one already, +infinity when none; the obstacle's centre and radius go out.
float PathQueryObstacle(PathData* path, const float mapRect[4], const MapPoint& start, const float vector[2],
                        float moverRadius, const float bounds[4], float center[2], float* radius);
// The tile map: dims {width, height}, one byte a tile.
void PathGetTileMap(PathData* path, uint32_t dims[2], const uint8_t** tiles);
void PathGetProp(PathData* path, uint32_t plane, uint32_t* propIndex, uint32_t* layer);
uint32_t PathFindPropPlane(PathData* path, uint32_t propIndex, uint32_t layer); // 0: none
void PathOpenPlane(PathData* path, uint32_t plane);
void PathClosePlane(PathData* path, uint32_t plane);
// 1 when the point lies in a trapezoid of its plane as given and in no map obstacle.
int PathIsWalkable(PathData* path, const float mapRect[4], const MapPoint& point);
int PathContainsPoint(PathData* path, const MapPoint& point);
int PathIsBuildCurrent(PathData* path);
void PathToggleDebugModel(PathData* path, uint32_t rgba);
void PathAddDebugModel(PathData* path, TArray<HGrModel>* models);

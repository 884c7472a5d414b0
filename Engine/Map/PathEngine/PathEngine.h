// PathEngine: the bridge to the outside path-finding library "PathEngine.dll". When a
// map's PathEngine chunk holds a mesh, the map's walking, path and altitude queries go
// to the library instead of the map's own path data (the map asks PeIsLoaded first).
//
// The library is optional: without it, without its factory, or when it refuses to make
// its interface, the bridge exists but holds nothing, every query answers empty and the
// map keeps its own path data. Map coordinates reach the library rounded to integers;
// points beyond the library's range (±0x1FFFFF) answer nothing.
#pragma once

#include "Engine/Map/Map.h"

#include <cstdint>

struct PeMesh; // the bridge

// A bridge with the library loaded and no mesh (a new map).
PeMesh* PeCreate();
// A bridge with the chunk's mesh loaded; an empty chunk loads nothing and succeeds; null
// (everything freed) when the library refuses the mesh.
PeMesh* PeCreateFromData(uint32_t bytes, const void* body);
void PeDestroy(PeMesh* mesh); // null allowed
int PeIsLoaded(PeMesh* mesh); // 1 when a mesh is loaded
// 1 with the ground altitude (z grows downward) under the point; 0 with altitude 0 off the mesh.
int PeQueryAltitude(PeMesh* mesh, const MapPoint& point, float* altitude);
// A straight walk by the vector: mode 1 stops at the first wall (the contact point), mode
// 0 slides along it once more. At most maxCount points.
void PeWalkDirect(PeMesh* mesh, const MapPoint& start, const float vector[2], uint32_t mode, unsigned maxCount,
                  unsigned* count, MapPoint* points);
// The library's path, the start included; with smoothing its curved path when it makes one.
void PeFindPath(PeMesh* mesh, const MapPoint& start, const MapPoint& goal, uint32_t smoothing, float radius,
                unsigned maxCount, unsigned* count, MapPoint* points);

// ---- tests ----------------------------------------------------------------------------------------
// Where the library is looked for; null restores "PathEngine.dll" in the program folder.
void PeSetLibraryPath(const char16_t* path);
// Where the move from p to t meets the line {x0, y0, x1, y1}, truncated to integers, and
// moved one unit to the line's left side when it lies strictly right of it.
void PeContactPoint(const int32_t p[2], const int32_t t[2], const int32_t line[4], int32_t out[2]);

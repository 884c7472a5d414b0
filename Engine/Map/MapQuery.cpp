// MapQuery: what the rest of the program asks about the loaded map's ground and ways: the
// world rectangle, altitudes, normals and surfaces, rays and segments against props and
// terrain, walks, paths, walkability and lines of sight. Each answer combines the terrain,
// the props, the path and sight data and, when the map carries one, the outside
// path-finding mesh, which then answers altitudes, walks and paths first.
//
// Guarantees: a point outside the world rectangle is logged and clamped one unit inside,
// never refused; a path distance never exceeds the maximum + 1 and does not depend on the
// order of its two points; nothing a query makes outlives the call. Positions come from
// the server, so where they lie is never asserted; the arguments our own callers pass
// (counts, outputs, element numbers) are. While no map is loaded (agent and interface
// tests, the screens before the world) the queries answer the empty world that
// MapSeams.cpp keeps, which a test may script.
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/PathEngine/PathEngine.h"
#include "Engine/Map/Sight/Sight.h"
#include "Engine/Model/Model.h"

#include <cfloat>
#include <cmath>

namespace {

// The farthest hit MapIntersectRay looks for, counted in multiples of the direction it is given;
// it is a distance in units only when that direction has length 1.
constexpr float kRayReach = 25000.0f;
// The size of the point array on the stack in MapQueryPathDistance, and the limit passed to the
// search that fills it.
constexpr unsigned kDistancePoints = 20;
// Added to the caller's maximum for the search only. With a maximum of 1,000 the search is given
// 1,500, yet the answer is still capped at 1,001.
constexpr float kDistanceSearchMargin = 500.0f;
constexpr uint32_t kSightTerrain = 0x10;

const TrnTerrain* Terrain(const MapContext* map) {
    return (const TrnTerrain*)map->terrain;
}
PathData* PathOf(const MapContext* map) {
    return (PathData*)map->path;
}
PeMesh* MeshOf(const MapContext* map) {
    return (PeMesh*)map->pathEngine;
}
// Holding a mesh object is not enough; it must also report itself loaded before it takes over from
// the terrain and path data.
bool MeshLoaded(const MapContext* map) {
    return map->pathEngine && PeIsLoaded(MeshOf(map));
}
// Reads x0, y0, x1 and y1 as an array of four floats, so these fields of MapParams must stay
// adjacent and in this order.
const float* RectOf(const MapContext* map) {
    return &map->params.x0;
}

// Up is negative z, so of two altitudes the smaller is the higher. A null normal is allowed.
void SetUp(float normal[3]) {
    if (normal) {
        normal[0] = normal[1] = 0.0f;
        normal[2] = -1.0f;
    }
}

float Distance2d(const MapPoint& a, const MapPoint& b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace

// ---- the rectangle and the sample grid ------------------------------------------------------------------
void MapGetRect(float rect[4]) {
    const MapContext* map = MapGetContext();
    if (!map) {
        MapEmptyGetRect(rect);
        return;
    }
    for (unsigned i = 0; i < 4; ++i)
        rect[i] = RectOf(map)[i];
}

// Needs no map. An element out of range gives a size of zero.
void MapGetElementSize(float size[2], unsigned element) {
    ASSERTMSG(element < MAP_ELEMENTS, "element < MAP_ELEMENTS");
    if (element >= MAP_ELEMENTS) {
        size[0] = size[1] = 0.0f;
        return;
    }
    TrnGetElementSize(size, element);
}

void MapGetTerrainVertexRect(uint32_t rect[4]) {
    const MapContext* map = MapRequire(__func__);
    // Cleared first, so that a missing map or terrain leaves an empty rectangle.
    for (unsigned i = 0; i < 4; ++i)
        rect[i] = 0;
    if (map && map->terrain)
        TrnGetFullVertexRect(Terrain(map), rect);
}

int MapWorldToVertexRect(const float worldRect[4], uint32_t alignment, uint32_t vertexRect[4], int32_t origin[2],
                         int32_t size[2]) {
    ASSERTMSG(vertexRect, "vertexRect");
    if (!vertexRect)
        return 0;
    const MapContext* map = MapRequire(__func__);
    if (!map || !map->terrain)
        return 0;
    // origin and size are optional for the caller, while the terrain call is always given
    // somewhere to write them; vertexRect is required.
    int32_t originLocal[2], sizeLocal[2];
    return TrnGetVertexRect(Terrain(map), worldRect, alignment, vertexRect, origin ? origin : originLocal,
                            size ? size : sizeLocal)
               ? 1
               : 0;
}

// ---- altitudes, normals and surfaces ----------------------------------------------------------------
bool MapQueryAltitude(const MapPoint& point, float radius, float* altitude, float normal[3]) {
    const MapContext* map = MapGetContext();
    if (!map)
        return MapEmptyQueryAltitude(point, altitude, normal);
    // A loaded mesh answers alone: the radius is not used, the point is not clamped, and the
    // normal is straight up. A miss returns false with an altitude of 0.
    if (MeshLoaded(map)) {
        SetUp(normal);
        float answer = 0.0f;
        const int found = PeQueryAltitude(MeshOf(map), point, &answer);
        if (altitude)
            *altitude = found ? answer : 0.0f;
        return found != 0;
    }

    float x = point.x, y = point.y;
    const MapParams& r = map->params;
    // Written as a negated test so that a NaN coordinate fails it too. fmax then drops the NaN,
    // and the point lands at the low edge plus the margin.
    if (!(x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1)) {
        LogMsgAnsi(LOG_ERROR, "MapQueryAltitude() invalid params point=(%f,%f,%u) mapRect=(%f,%f,%f,%f)", x, y,
                   point.plane, r.x0, r.y0, r.x1, r.y1);
        // With x from 0 to 3,072, an x of 5,000 becomes 3,071 and -5 becomes 1. The margin shrinks
        // to the width of a narrower rectangle, without which the clamp could leave it: from 0 to
        // 0.5, an x of 3 becomes 0.
        const float mx = std::fmin(1.0f, r.x1 - r.x0), my = std::fmin(1.0f, r.y1 - r.y0);
        x = std::fmin(std::fmax(x, r.x0 + mx), r.x1 - mx);
        y = std::fmin(std::fmax(y, r.y0 + my), r.y1 - my);
    }

    float ground = 0.0f;
    MathVec3 groundNormal = {0.0f, 0.0f, -1.0f};
    const bool found =
        map->terrain && TrnQueryAltitude(Terrain(map), MathCircle{x, y, radius}, &ground, &groundNormal);
    if (!found)
        ground = 0.0f;
    // Plane 0 is the terrain itself. On a miss the altitude is 0 and the normal keeps what the
    // caller had in it.
    if (point.plane == 0) {
        if (altitude)
            *altitude = ground;
        if (normal && found) {
            normal[0] = groundNormal.x;
            normal[1] = groundNormal.y;
            normal[2] = groundNormal.z;
        }
        return found;
    }

    // A prop's walkable layer: the deck where it lies above the ground, else the ground.
    SetUp(normal);
    // With no altitude wanted, the deck is not looked up, and the result only says whether there
    // is ground below.
    if (!altitude)
        return found;
    *altitude = ground;
    uint32_t propIndex = 0, layer = 0;
    PathGetProp(PathOf(map), point.plane, &propIndex, &layer);
    // fmin picks the higher of the two surfaces, as up is negative: ground -100 with deck -250
    // gives -250, and with deck -40 gives -100. When the prop gives no altitude the result is
    // false, though the altitude already holds the ground's.
    float deck = 0.0f;
    const float at[3] = {x, y, ground};
    if (!map->props || !PropsQueryAltitude(map->props, propIndex, layer, at, radius, &deck))
        return false;
    *altitude = std::fmin(ground, deck);
    return true;
}

float MapGetAltitude(const MapPoint& point, float radius) {
    if (!MapGetContext())
        return MapEmptyGetAltitude(point);
    float altitude = 0.0f;
    // The result is dropped on purpose: altitude is 0 after a terrain or mesh miss, and the
    // ground's after a prop miss.
    MapQueryAltitude(point, radius, &altitude, nullptr);
    return altitude;
}

// Asks the terrain alone, whatever props or mesh the map has, and does not clamp the point.
float MapGetTerrainAltitude(const float point[2], float radius) {
    const MapContext* map = MapRequire(__func__);
    float altitude = 0.0f;
    if (!map || !map->terrain)
        return altitude;
    // Where the point lies comes from the server: a miss is logged, not asserted.
    if (!TrnQueryAltitude(Terrain(map), MathCircle{point[0], point[1], radius}, &altitude, nullptr))
        LogMsgAnsi(LOG_ERROR, "MapGetTerrainAltitude() found no ground at (%f,%f)", point[0], point[1]);
    return altitude;
}

void MapGetGroundNormal(const MapPoint& point, float radius, float normal[3]) {
    const MapContext* map = MapGetContext();
    if (!map) {
        MapEmptyGetGroundNormal(point, normal);
        return;
    }
    // Straight up is the answer for prop planes and for a map without terrain. normal must not be
    // null, since the terrain case writes to it directly.
    SetUp(normal);
    if (point.plane != 0 || !map->terrain)
        return;
    MathVec3 n = {0.0f, 0.0f, -1.0f};
    TrnQueryNormal(Terrain(map), MathCircle{point.x, point.y, radius}, &n);
    normal[0] = n.x;
    normal[1] = n.y;
    normal[2] = n.z;
}

uint32_t MapGetSurfaceType(const MapPoint& point) {
    const MapContext* map = MapGetContext();
    if (!map)
        return MapEmptyGetSurfaceType(point);
    if (point.plane != 0) {
        // Starts out of range, so that a plane for which no prop is filled in fails the count
        // check below and gives 0.
        uint32_t propIndex = 0xFFFFFFFF, layer = 0;
        PathGetProp(PathOf(map), point.plane, &propIndex, &layer);
        if (!map->props || propIndex >= PropsGetCount(map->props))
            return 0;
        HModel model = PropsGetModel(map->props, propIndex);
        if (!model)
            return 0;
        // The flags are read before the handle is closed, and it is closed before the first return
        // that follows, so no branch leaks it.
        const uint32_t flags = ModelGetFileFlags(model);
        HandleClose(model);
        // The order settles which flag wins when several are set: 0x110 gives 0x1C, not 0x28.
        if (flags & 0x100)
            return 0x1C;
        if (flags & 0x10)
            return 0x28;
        if (flags & 0x80)
            return 0x0C;
        return 0;
    }
    uint32_t sample[2];
    const float at[2] = {point.x, point.y};
    if (!map->terrain || !TrnGetVertexCoord(Terrain(map), at, sample))
        return 0;
    // Keeps bits 2 to 5 of the tile's flags: 0x8D gives 0x0C. A tile with none of them, such as
    // 0x41, gives 4, which keeps it apart from the 0 returned when there is no tile.
    const uint32_t surface = TrnMapGetTileFlags(Terrain(map), sample) & 0x3C;
    return surface ? surface : 4;
}

// ---- rays, segments and lines ---------------------------------------------------------------------------
int MapIntersectProps(const float origin[3], const float direction[3], float* distance, uint32_t* propIndex) {
    ASSERTMSG(distance, "distance");
    ASSERTMSG(propIndex, "propIndex");
    if (!distance || !propIndex)
        return 0;
    *propIndex = 0;
    const MapContext* map = MapRequire(__func__);
    if (!map || !map->props)
        return 0;
    int hit = 0;
    const uint32_t count = PropsGetCount(map->props);
    for (uint32_t i = 0; i < count; ++i) {
        // The bounds test works on a copy. Entering a prop's bounds is not yet a hit, and must not
        // shorten the distance that the model tests share.
        float coarse = *distance;
        if (!PropsIntersectBounds(map->props, i, origin, direction, &coarse))
            continue;
        if (PropsIntersectModel(map->props, i, origin, direction, distance)) {
            *propIndex = i;
            hit = 1;
        }
    }
    return hit;
}

bool MapIntersectTerrain(const MathVec3& origin, const MathVec3& direction, float* distance) {
    const MapContext* map = MapGetContext();
    if (!map)
        return MapEmptyIntersectTerrain(origin, direction, distance);
    return distance && map->terrain && TrnQueryIntersect(Terrain(map), origin, direction, distance);
}

int MapIntersectRay(const float origin[3], const float direction[3], uint32_t* plane, float point[3]) {
    *plane = 0;
    point[0] = point[1] = point[2] = 0.0f;
    const MapContext* map = MapRequire(__func__);
    if (!map)
        return 0;
    // One distance serves both tests: a prop hit shortens it, and the terrain is then asked with
    // what remains. That is why a terrain hit further down replaces the prop's plane with 0.
    float distance = kRayReach;
    bool hit = false;
    uint32_t propIndex = 0, layer = 0;
    // The layer found here counts from one and PathFindPropPlane is asked from zero, so layer 3 is
    // looked up as 2. Without path data a prop hit still counts, but on plane 0.
    if (map->props && PropsIntersectVisible(map->props, origin, direction, &distance, &propIndex, &layer)) {
        *plane = map->path ? PathFindPropPlane(PathOf(map), propIndex, layer - 1) : 0;
        hit = true;
    }
    const MathVec3 from = {origin[0], origin[1], origin[2]};
    const MathVec3 along = {direction[0], direction[1], direction[2]};
    if (map->terrain && TrnQueryIntersect(Terrain(map), from, along, &distance)) {
        *plane = 0;
        hit = true;
    }
    if (!hit)
        return 0;
    // From (5, 5, -300) along (0, 0, 1), a distance of 100 gives (5, 5, -200).
    for (unsigned i = 0; i < 3; ++i)
        point[i] = origin[i] + direction[i] * distance;
    return 1;
}

bool MapQueryTerrainLine(const MathVec2& start, const MathVec2& end, TArray<MathVec3>* vertices) {
    MapContext* map = MapGetContext();
    if (!map)
        return MapEmptyQueryTerrainLine(start, end, vertices);
    return vertices && map->terrain && TrnQueryLine((TrnTerrain*)map->terrain, start, end, vertices);
}

// Returns nonzero when something blocks the line and 0 when it is clear, with distance as the
// fraction of the way from one end to the other. Terrain is tested only when flags has
// kSightTerrain.
int MapQueryLineOfSight(const float from[3], const float to[3], uint32_t flags, float* distance, float radius) {
    // A line of no length is never blocked, and distance is left unwritten.
    if (from[0] == to[0] && from[1] == to[1] && from[2] == to[2])
        return 0;
    const MapContext* map = MapGetContext();
    if (!map)
        return 0;
    // Lets the code below write and compare a fraction even when the caller wants none.
    float fraction = 1.0f;
    float* out = distance ? distance : &fraction;
    int hit = map->sight ? StQueryLine((SightData*)map->sight, from, to, flags, out, radius) : 0;
    if ((flags & kSightTerrain) && map->terrain) {
        float t = 1.0f;
        if (TrnQuerySegment(Terrain(map), MathVec3{from[0], from[1], from[2]}, MathVec3{to[0], to[1], to[2]}, &t)) {
            // The nearer obstacle wins: sight data at 0.6 and terrain at 0.4 give 0.4. Without a
            // sight hit *out may hold anything, so it is replaced without being compared.
            if (!hit || t < *out)
                *out = t;
            hit = 1;
        }
    }
    return hit;
}

// ---- walks and paths -----------------------------------------------------------------------------------
float MapQueryPathDistance(const MapPoint& a, const MapPoint& b, float maximum, uint32_t straight) {
    const MapContext* map = MapGetContext();
    if (!map)
        return MapEmptyQueryPathDistance(a, b, maximum, straight);
    // The search runs one way only, so the answer is the same for (a, b) and (b, a): the
    // higher plane first, then the greater y and, on equal y, the greater x (keeping the
    // argument order there would search from either end and answer two distances).
    const bool aFirst = a.plane != b.plane ? a.plane > b.plane : a.y != b.y ? a.y > b.y : a.x >= b.x;
    const MapPoint& first = aFirst ? a : b;
    const MapPoint& second = aFirst ? b : a;
    const float d = Distance2d(first, second);
    // One more than the maximum means out of reach. A path found but too long gets the same value:
    // with a maximum of 1,000, a path of 1,200 answers 1,001.
    const float none = maximum + 1.0f;
    float result;
    // Points on one plane and within one unit need no search. A nonzero straight skips it as well,
    // even between different planes.
    if ((first.plane == second.plane && d * d <= 1.0f) || straight) {
        result = d;
    } else {
        MapPoint points[kDistancePoints];
        unsigned count = 0;
        if (map->path)
            PathFindPath(PathOf(map), first, second, maximum + kDistanceSearchMargin, kDistancePoints, &count,
                         points);
        if (count) {
            // Adds up the legs from the first point through the path's points to the second. From
            // (0, 0) by (30, 40) and (30, 100) to (30, 110) this is 50 + 60 + 10 = 120. A path
            // that already includes an end point only adds a leg of 0.
            result = Distance2d(first, points[0]);
            for (unsigned i = 1; i < count; ++i)
                result += Distance2d(points[i - 1], points[i]);
            result += Distance2d(points[count - 1], second);
        } else {
            result = none;
        }
    }
    return std::fmin(result, none);
}

// Walks from start along direction, whose length is also the distance to go. count is cleared
// before the other arguments are checked, so a refused call reads as no points.
void MapWalkDirect(const MapPoint& start, const float direction[2], uint32_t mode, uint32_t maxCount, uint32_t* count,
                   MapPoint* points) {
    ASSERTMSG(maxCount, "maxCount");
    ASSERTMSG(count, "pathCount");
    ASSERTMSG(points, "pathArray");
    if (!count)
        return;
    *count = 0;
    if (!maxCount || !points)
        return;
    const MapContext* map = MapGetContext();
    if (!map) {
        // The empty world answers as a test scripts it, faults included.
        MapEmptyWalkDirect(start, direction, mode, maxCount, count, points);
        return;
    }
    // The mesh takes the direction with its length; the path data takes a unit direction and a
    // separate reach.
    if (MeshLoaded(map)) {
        PeWalkDirect(MeshOf(map), start, direction, mode, maxCount, count, points);
    } else {
        const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1]);
        // Dividing by a length of 0 would give no usable direction, so standing still answers with
        // the start alone.
        if (length == 0.0f) {
            points[0] = start;
            *count = 1;
        } else if (map->path) {
            // A direction of (3, 4) has length 5: it becomes (0.6, 0.8) with a reach of 5.5.
            const float unit[2] = {direction[0] / length, direction[1] / length};
            PathWalkDirect(PathOf(map), start, unit, length + 0.5f, mode, maxCount, count, points);
        }
    }
    // Callers use count to index an array of maxCount points, so it is cut back even where the
    // assertion does not stop the program.
    ASSERTMSG(*count <= maxCount, "*pathCount <= maxCount");
    if (*count > maxCount)
        *count = maxCount;
}

// Fills points with a way from one point to the other. The mesh answers alone when loaded;
// otherwise a straight walk is tried first, and the path search runs only if that does not reach
// the goal.
void MapFindPath(const MapPoint& from, const MapPoint& to, float radius, uint32_t maxCount, uint32_t* count,
                 MapPoint* points) {
    ASSERTMSG(maxCount, "maxCount");
    ASSERTMSG(count, "pathCount");
    ASSERTMSG(points, "pathArray");
    if (!count)
        return;
    *count = 0;
    if (!maxCount || !points)
        return;
    const MapContext* map = MapGetContext();
    const float dx = to.x - from.x, dy = to.y - from.y;
    const float d2 = dx * dx + dy * dy;
    if (!map) {
        // The empty world answers as a test scripts it, faults included.
        MapEmptyFindPath(from, to, radius, maxCount, count, points);
        return;
    }
    // Only x and y are compared: two points that differ in plane alone also count as arrived. This
    // also keeps d from being 0 in the division below.
    if (d2 <= FLT_EPSILON) {
        points[0] = to;
        *count = 1;
    } else if (MeshLoaded(map)) {
        PeFindPath(MeshOf(map), from, to, 0, radius, maxCount, count, points);
    } else if (map->path) {
        // A goal in plain sight is reached by walking straight at it.
        const float d = std::sqrt(d2);
        // The walk is given half a unit more than the distance, so that rounding does not end it
        // just short of the goal and fail the test that follows.
        const float unit[2] = {dx / d, dy / d};
        PathWalkDirect(PathOf(map), from, unit, d + 0.5f, MAP_WALK_STOP_AT_WALL, maxCount, count, points);
        const unsigned n = *count;
        // The walk counts only if it went at least as far as the goal, ended on the goal's plane,
        // and the goal itself can be walked on. Stopping at a wall leaves the last point short and
        // fails the distance check.
        const bool straight = n && n <= maxCount && Distance2d(from, points[n - 1]) >= d &&
                              points[n - 1].plane == to.plane && PathIsWalkable(PathOf(map), RectOf(map), to);
        if (straight) {
            // The walk may have gone up to half a unit too far, so its last point is replaced by
            // the exact goal.
            points[n - 1] = to;
            // Points before the last may now lie on the goal as well. They are dropped from the
            // end, so A, goal, goal becomes A, goal, with the goal's own plane kept in the last
            // one.
            while (*count >= 2 && points[*count - 2].x == to.x && points[*count - 2].y == to.y) {
                --*count;
                points[*count - 1] = to;
            }
        } else {
            *count = 0;
            // The count was cleared just above, so no points of the failed walk are reported
            // should the search find nothing.
            PathFindPath(PathOf(map), from, to, radius, maxCount, count, points);
        }
    }
    ASSERTMSG(*count <= maxCount, "*pathCount <= maxCount");
    if (*count > maxCount)
        *count = maxCount;
}

float MapQueryObstacle(const MapPoint& start, const float velocity[2], float radius, const float bounds[4],
                       float centre[2], float* obstacleRadius) {
    ASSERTMSG(centre, "obstacleCenter");
    ASSERTMSG(obstacleRadius, "obstacleRadius");
    const MapContext* map = MapGetContext();
    if (!map)
        return MapEmptyQueryObstacle(start, velocity, radius, bounds, centre, obstacleRadius);
    // Infinity means no obstacle within any distance; centre and obstacleRadius are then left
    // unwritten.
    if (!centre || !obstacleRadius || !map->path)
        return (float)HUGE_VAL;
    return PathQueryObstacle(PathOf(map), RectOf(map), start, velocity, radius, bounds, centre, obstacleRadius);
}

bool MapIsPointWalkable(const MapPoint& point) {
    const MapContext* map = MapGetContext();
    if (!map)
        return MapEmptyIsPointWalkable(point);
    // Without path data no point is walkable. The rectangle goes along with the point, unlike in
    // MapContainsPoint, which asks the path data alone.
    return map->path && PathIsWalkable(PathOf(map), RectOf(map), point);
}

int MapContainsPoint(const MapPoint& point) {
    const MapContext* map = MapRequire(__func__);
    return map && map->path && PathContainsPoint(PathOf(map), point) ? 1 : 0;
}

int MapIsPathInSync() {
    const MapContext* map = MapGetContext();
    if (!map)
        return MapEmptyIsPathInSync();
    // A map without path data counts as in sync, having nothing that could be out of date.
    return !map->path || PathIsBuildCurrent(PathOf(map)) ? 1 : 0;
}

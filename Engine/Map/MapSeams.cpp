// MapSeams: the map facade's answers to its callers until the map world's own code
// replaces each of them, one definition per function.
//
// No map is loaded, so nothing asks the line of sight; a test may script a map and a
// hit and count the queries asked.
#include "Engine/Map/Map.h"

namespace {

bool s_created;
bool s_hit;
float s_fraction = 1.0f;
unsigned s_rays;
uint32_t s_lastFlags;
bool s_walkable;

} // namespace

int MapIsCreated() {
    return s_created ? 1 : 0;
}

int MapQueryLineOfSight(const float from[3], const float to[3], uint32_t flags, float* distance, float) {
    if (from[0] == to[0] && from[1] == to[1] && from[2] == to[2])
        return 0;
    ++s_rays;
    s_lastFlags = flags;
    if (!s_hit)
        return 0;
    if (distance)
        *distance = s_fraction;
    return 1;
}

bool MapIsPointWalkable(const MapPoint&) {
    return s_walkable;
}

void MapSeamSetWalkable(bool walkable) {
    s_walkable = walkable;
}

void MapSeamSetWorld(bool created, bool hit, float fraction) {
    s_created = created;
    s_hit = hit;
    s_fraction = fraction;
}

unsigned MapSeamRayCount() {
    return s_rays;
}

uint32_t MapSeamLastRayFlags() {
    return s_lastFlags;
}

void MapSeamReset() {
    s_created = false;
    s_hit = false;
    s_fraction = 1.0f;
    s_rays = 0;
    s_lastFlags = 0;
    s_walkable = false;
}

// ---- the path queries of an empty map ---------------------------------------------------------
// Nothing stands anywhere: distances are straight, a walk reaches its end, a path is
// its goal alone and no obstacle is ever met. A test may script each answer.
#include <cmath>

namespace {

MapSeamPathQueries s_pathQueries;

} // namespace

float MapQueryPathDistance(const MapPoint& a, const MapPoint& b, float maximum, uint32_t straight) {
    if (s_pathQueries.pathDistance)
        return s_pathQueries.pathDistance(a, b, maximum, straight);
    float dx = a.x - b.x;
    float dy = a.y - b.y;
    float distance = std::sqrt(dx * dx + dy * dy);
    return distance > maximum + 1.0f ? maximum + 1.0f : distance;
}

void MapWalkDirect(const MapPoint& start, const float direction[2], uint32_t mode, uint32_t maxCount, uint32_t* count,
                   MapPoint* points) {
    if (s_pathQueries.walkDirect)
        return s_pathQueries.walkDirect(start, direction, mode, maxCount, count, points);
    *count = 0;
    if (!maxCount || !points)
        return;
    points[0] = MapPoint{start.x + direction[0], start.y + direction[1], start.plane, nullptr};
    *count = 1;
}

void MapFindPath(const MapPoint& from, const MapPoint& to, float radius, uint32_t maxCount, uint32_t* count,
                 MapPoint* points) {
    if (s_pathQueries.findPath)
        return s_pathQueries.findPath(from, to, radius, maxCount, count, points);
    *count = 0;
    if (!maxCount || !points)
        return;
    points[0] = to;
    *count = 1;
}

float MapQueryObstacle(const MapPoint& start, const float velocity[2], float radius, const float bounds[4],
                       float centre[2], float* obstacleRadius) {
    if (s_pathQueries.obstacle)
        return s_pathQueries.obstacle(start, velocity, radius, bounds, centre, obstacleRadius);
    centre[0] = centre[1] = 0.0f;
    *obstacleRadius = 0.0f;
    return (float)HUGE_VAL;
}

void MapSeamSetPathQueries(const MapSeamPathQueries* queries) {
    s_pathQueries = queries ? *queries : MapSeamPathQueries{};
}

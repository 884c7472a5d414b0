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

// PathStandIn: STAND-IN for the path-finding and line-of-sight subsystem (see Path.h).
// Objects keep a copy of what they were made from and are counted, so a test sees that
// every object the map made was ended; nothing here reads past the bodies it is given.
#include "Engine/Map/Path/Path.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"

#include <cstring>
#include <vector>

struct PeMesh {
    std::vector<uint8_t> body;
};

namespace {

PathStandInState s_state;

std::vector<uint8_t> Copy(uint32_t bytes, const void* body) {
    const uint8_t* p = (const uint8_t*)body;
    return body ? std::vector<uint8_t>(p, p + bytes) : std::vector<uint8_t>();
}

// A walk or path: the scripted points, else the one point at the end of the line.
void Line(const MapPoint& end, unsigned maxCount, unsigned* count, MapPoint* points) {
    ASSERTMSG(count, "pathCount");
    ASSERTMSG(points, "pathArray");
    if (!count || !points)
        return;
    if (s_state.scriptedCount) {
        const unsigned n = s_state.scriptedCount < maxCount ? s_state.scriptedCount : maxCount;
        memcpy(points, s_state.scripted, n * sizeof(MapPoint));
        *count = n;
        return;
    }
    *count = 0;
    if (maxCount) {
        points[0] = end;
        *count = 1;
    }
}

MapPoint Along(const MapPoint& start, const float direction[2], float distance) {
    MapPoint end = start;
    end.x += direction[0] * distance;
    end.y += direction[1] * distance;
    return end;
}

} // namespace

PathStandInState* PathStandInGet() {
    return &s_state;
}

void PathStandInReset() {
    const unsigned live = s_state.liveObjects;
    s_state = PathStandInState{};
    s_state.liveObjects = live;
}

// ---- path data ------------------------------------------------------------------------------------
void PathToggleDebugModel(PathData*, uint32_t rgba) {
    ++s_state.debugToggles;
    s_state.lastDebugColor = rgba;
}

void PathAddDebugModel(PathData*, TArray<HGrModel>*) {}

// ---- the outside library's mesh ---------------------------------------------------------------------
PeMesh* PeCreate() {
    ++s_state.liveObjects;
    return new PeMesh;
}

PeMesh* PeCreateFromData(uint32_t bytes, const void* body) {
    PeMesh* mesh = new PeMesh;
    mesh->body = Copy(bytes, body);
    ++s_state.liveObjects;
    return mesh;
}

void PeDestroy(PeMesh* mesh) {
    if (!mesh)
        return;
    --s_state.liveObjects;
    delete mesh;
}

int PeIsLoaded(PeMesh*) {
    return s_state.peLoaded;
}

int PeQueryAltitude(PeMesh*, const MapPoint&, float* altitude) {
    if (!s_state.peAltitudeOk)
        return 0;
    if (altitude)
        *altitude = s_state.peAltitude;
    return 1;
}

int PeWalkDirect(PeMesh*, const MapPoint& start, const float direction[2], float distance, uint32_t, unsigned maxCount,
                 unsigned* count, MapPoint* points) {
    Line(Along(start, direction, distance), maxCount, count, points);
    return 1;
}

void PeFindPath(PeMesh*, const MapPoint&, const MapPoint& to, float, unsigned maxCount, unsigned* count,
                MapPoint* points) {
    Line(to, maxCount, count, points);
}

// PathApi: the path object's answers to the map world beyond walking and searching: the
// build-check flag, the prop planes and their closing, point tests and the tile map.
//
// A plane number or prop layer that names nothing answers the empty value (plane 0, no
// trapezoid, outputs untouched) after its log lines; nothing the map world or the server
// hands in reaches an array without its bound checked first.
#include "Engine/Map/Path/PathLocal.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"

#include <cstring>

int PathIsBuildCurrent(PathData* path) {
    ASSERTMSG(path, "path");
    if (!path)
        return 1;
    return path->staticData->stale ? 0 : 1;
}

uint32_t PathFindPropPlane(PathData* path, uint32_t propIndex, uint32_t layer) {
    ASSERTMSG(path, "path");
    if (!path)
        return 0;
    return PathFindPropLayer(path->staticData, propIndex, layer);
}

// A plane number comes from gadgets the server describes, so one beyond the planes is
// logged and answered with nothing written, never stopped by an assertion.
void PathGetProp(PathData* path, uint32_t plane, uint32_t* propIndex, uint32_t* layer) {
    ASSERTMSG(path, "path");
    if (!path)
        return;
    const PathStaticData* data = path->staticData;
    const bool known = plane < data->map.Count();
    if (!known)
        PathLogMsg(u"PathGetProp: Map=%d (guid=%08x-%08x-%08x-%08x)", plane, data->guid[0], data->guid[1],
                   data->guid[2], data->guid[3]);
    ASSERTMSG(propIndex && layer, "propIndex && propLayer");
    if (!known) {
        PathLogMsg(u"PathGetProp: mission=%d map=%d", PathMapId(), plane);
        return;
    }
    if (propIndex)
        *propIndex = (uint32_t)data->map[plane].propIndex;
    if (layer)
        *layer = (uint32_t)data->map[plane].propLayer;
}

void PathClosePlane(PathData* path, uint32_t plane) {
    ASSERTMSG(path, "path");
    if (path && plane < path->planeFlags.Count())
        path->planeFlags[plane] |= PATH_PLANE_CLOSED;
}

void PathOpenPlane(PathData* path, uint32_t plane) {
    ASSERTMSG(path, "path");
    if (path && plane < path->planeFlags.Count())
        path->planeFlags[plane] &= ~PATH_PLANE_CLOSED;
}

int PathContainsPoint(PathData* path, const MapPoint& point) {
    ASSERTMSG(path, "path");
    if (!path)
        return 0;
    MapPoint located;
    return LocatePoint(path, point, &located) ? 1 : 0;
}

int PathIsWalkable(PathData* path, const float mapRect[4], const MapPoint& point) {
    ASSERTMSG(path, "path");
    if (!path)
        return 0;
    MapPoint located;
    if (!LocatePoint(path, point, &located) || located.x != point.x || located.y != point.y)
        return 0;
    return PathPointInObstacle(path->staticData->obstacles, mapRect, point.x, point.y) ? 0 : 1;
}

void PathGetTileMap(PathData* path, uint32_t dims[2], const uint8_t** tiles) {
    ASSERTMSG(path, "path");
    ASSERTMSG(dims, "tileDims");
    ASSERTMSG(tiles, "tileMap");
    if (!path || !dims || !tiles)
        return;
    float rect[4];
    MapGetRect(rect);
    uint32_t counts[2];
    for (unsigned axis = 0; axis < 2; ++axis) {
        const float tiles96 = (rect[axis + 2] - rect[axis]) / 96.0f;
        // A rectangle too large for the tile map's 32-bit size, or an empty one, gives no tiles.
        counts[axis] = tiles96 >= 0.5f && tiles96 < 65536.0f ? (uint32_t)MathRoundToInt(tiles96) : 0;
    }
    dims[0] = counts[0];
    dims[1] = counts[1];
    const unsigned total = counts[0] * counts[1];
    ArraySetCount(&path->tileMap, total);
    if (total)
        memset(path->tileMap.Data(), 1, total);
    const float origin[2] = {rect[0], rect[3]};
    PathMarkTileMap(path, origin, counts[0], counts[1], path->tileMap.Data());
    *tiles = path->tileMap.Data();
}

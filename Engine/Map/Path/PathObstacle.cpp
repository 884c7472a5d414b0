// PathObstacle: the circular map obstacles (zone placements with a collision radius), their
// grid of 1,024-unit cells over the map rectangle, and the two questions asked of it: is a
// point inside an obstacle, and when does a moving disc first touch one.
//
// The grid's stored widths bound what it can hold (255 obstacles a cell, 65,535 copies in
// all); zone data beyond that keeps what came first and logs one line, so the written
// counts never wrap. Zone data with a negative or non-finite position or radius is left
// out with a line rather than reaching a geometric assertion. Cells are 1,024 units
// exactly from the map's north-western corner whatever the rectangle's size, so the build,
// the point test and the moving query agree on which cell holds a point.
#include "Engine/Map/Path/PathLocal.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Services/GridWalk/GridWalk.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr float OBSTACLE_MARGIN = 100.0f;
constexpr unsigned OBSTACLE_CELL_LIMIT = 255;
constexpr unsigned OBSTACLE_LIST_LIMIT = 65535;

void ObstaclePutU16(TArray<uint8_t>* out, uint32_t v) {
    const uint8_t b[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
    ArrayAppend(out, b, 2);
}

void ObstaclePutF32(TArray<uint8_t>* out, float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    const uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    ArrayAppend(out, b, 4);
}

bool ObstacleFinite(float v) {
    return std::isfinite(v);
}

// The grid's size in cells along an extent; 0 for an empty or unusable rectangle.
uint32_t ObstacleCells(float extent) {
    if (!(extent > 0.0f))
        return 0;
    const float cells = std::ceil(extent / PATH_OBSTACLE_CELL);
    return cells <= 65535.0f ? (uint32_t)cells : 0;
}

bool ObstacleRectUsable(const float rect[4]) {
    for (unsigned i = 0; i < 4; ++i)
        if (!ObstacleFinite(rect[i]))
            return false;
    return rect[2] >= rect[0] && rect[3] >= rect[1];
}

// The cell that holds (x, y), from the north-western corner; false outside the grid.
bool ObstacleCellOf(const PathObstacleGrid& grid, const float rect[4], float x, float y, uint32_t* column,
                    uint32_t* row) {
    const float c = std::floor((x - rect[0]) / PATH_OBSTACLE_CELL);
    const float r = std::floor((rect[3] - y) / PATH_OBSTACLE_CELL);
    if (!(c >= 0.0f && r >= 0.0f && c < (float)grid.width && r < (float)grid.height))
        return false;
    *column = (uint32_t)c;
    *row = (uint32_t)r;
    return true;
}

} // namespace

int PathBuildObstacleGrid(const float rect[4], const ZonePlacement* placements, unsigned count,
                          TArray<uint8_t>* content) {
    const uint32_t width = ObstacleRectUsable(rect) ? ObstacleCells(rect[2] - rect[0]) : 0;
    const uint32_t height = ObstacleRectUsable(rect) ? ObstacleCells(rect[3] - rect[1]) : 0;
    std::vector<std::vector<uint32_t>> cells((size_t)width * height);
    unsigned total = 0;
    bool cellFull = false, listFull = false, badPlacement = false;
    for (unsigned i = 0; i < count; ++i) {
        const ZonePlacement& p = placements[i];
        if (p.radius == 0.0f)
            continue;
        if (!ObstacleFinite(p.x) || !ObstacleFinite(p.y) || !ObstacleFinite(p.radius) || p.radius < 0.0f) {
            badPlacement = true;
            continue;
        }
        const float grow = p.radius + OBSTACLE_MARGIN;
        const float xmin = std::max(p.x - grow, rect[0]), xmax = std::min(p.x + grow, rect[2]);
        const float ymin = std::max(p.y - grow, rect[1]), ymax = std::min(p.y + grow, rect[3]);
        if (!(xmin < xmax && ymin < ymax))
            continue;
        const uint32_t c0 = (uint32_t)std::floor((xmin - rect[0]) / PATH_OBSTACLE_CELL);
        const uint32_t c1 = std::min(width, (uint32_t)std::ceil((xmax - rect[0]) / PATH_OBSTACLE_CELL));
        const uint32_t r0 = (uint32_t)std::floor((rect[3] - ymax) / PATH_OBSTACLE_CELL);
        const uint32_t r1 = std::min(height, (uint32_t)std::ceil((rect[3] - ymin) / PATH_OBSTACLE_CELL));
        for (uint32_t r = r0; r < r1; ++r)
            for (uint32_t c = c0; c < c1; ++c) {
                std::vector<uint32_t>& cell = cells[(size_t)r * width + c];
                if (cell.size() >= OBSTACLE_CELL_LIMIT) {
                    cellFull = true;
                    continue;
                }
                if (total >= OBSTACLE_LIST_LIMIT) {
                    listFull = true;
                    continue;
                }
                cell.push_back(i);
                ++total;
            }
    }
    if (badPlacement)
        LogMsg(LOG_ERROR, u"Path: obstacles with a negative or invalid radius or centre were left out");
    if (cellFull)
        LogMsg(LOG_ERROR, u"Path: an obstacle cell holds more than %u obstacles; the rest were left out",
               OBSTACLE_CELL_LIMIT);
    if (listFull)
        LogMsg(LOG_ERROR, u"Path: the obstacle grid holds more than %u entries; the rest were left out",
               OBSTACLE_LIST_LIMIT);
    ObstaclePutU16(content, width);
    ObstaclePutU16(content, height);
    ObstaclePutU16(content, total);
    uint32_t first = 0;
    for (const std::vector<uint32_t>& cell : cells) {
        const uint8_t n = (uint8_t)cell.size();
        ArrayAppend(content, &n, 1);
        ObstaclePutU16(content, cell.empty() ? 0 : first);
        first += (uint32_t)cell.size();
    }
    for (const std::vector<uint32_t>& cell : cells)
        for (uint32_t index : cell) {
            ObstaclePutF32(content, placements[index].x);
            ObstaclePutF32(content, placements[index].y);
            ObstaclePutF32(content, placements[index].radius);
        }
    return 1;
}

int PathBuildObstaclesFromZones(const PathBloatInputs& inputs, TArray<uint8_t>* content) {
    TArray<ZonePlacement> placements;
    if (inputs.zones)
        ZnCollectPlacements(inputs.zones, 2, 1, &placements);
    return PathBuildObstacleGrid(inputs.mapRect, placements.Data(), placements.Count(), content);
}

bool PathPointInObstacle(const PathObstacleGrid& grid, const float rect[4], float x, float y) {
    if (!(x > rect[0] && x < rect[2] && y > rect[1] && y < rect[3]))
        return false;
    uint32_t column, row;
    if (!ObstacleCellOf(grid, rect, x, y, &column, &row))
        return false;
    const PathObstacleCell& cell = grid.cells[row * grid.width + column];
    for (uint32_t i = 0; i < cell.count; ++i) {
        const PathObstacle& o = cell.first[i];
        const float dx = x - o.x, dy = y - o.y;
        if (o.radius * o.radius > dx * dx + dy * dy)
            return true;
    }
    return false;
}

float PathQueryObstacle(PathData* path, const float mapRect[4], const MapPoint& start, const float vector[2],
                        float moverRadius, const float bounds[4], float center[2], float* radius) {
    ASSERTMSG(path, "path");
    ASSERTMSG(center, "obstacleCenter");
    ASSERTMSG(radius, "obstacleRadius");
    if (!path || !center || !radius)
        return INFINITY;
    center[0] = center[1] = INFINITY;
    *radius = 0.0f;
    const float vx = vector[0], vy = vector[1];
    if (vx == 0.0f && vy == 0.0f)
        return INFINITY;
    const PathObstacleGrid& grid = path->staticData->obstacles;
    if (!grid.width || !grid.height || !ObstacleRectUsable(mapRect))
        return INFINITY;
    // The walk's cells are the build's: 1,024 units from the north-western corner.
    const float gridRect[4] = {mapRect[0], mapRect[3] - (float)grid.height * PATH_OBSTACLE_CELL,
                               mapRect[0] + (float)grid.width * PATH_OBSTACLE_CELL, mapRect[3]};
    GridWalk walk;
    GridWalkInit(&walk, gridRect, grid.width, grid.height);
    if (!GridWalkRay(&walk, MathVec2{start.x, start.y}, MathVec2{vx, vy}, bounds))
        return INFINITY;
    const float vv = vx * vx + vy * vy;
    do {
        const PathObstacleCell& cell = grid.cells[walk.cell[1] * grid.width + walk.cell[0]];
        float best = INFINITY;
        for (uint32_t i = 0; i < cell.count; ++i) {
            const PathObstacle& o = cell.first[i];
            const float dx = start.x - o.x, dy = start.y - o.y;
            const float b = dx * vx + dy * vy;
            if (b >= 0.0f)
                continue;
            const float reach = o.radius + moverRadius;
            const float dd = dx * dx + dy * dy;
            if (dd < reach * reach) {
                center[0] = o.x;
                center[1] = o.y;
                *radius = o.radius;
                return 0.0f;
            }
            const float discriminant = b * b - vv * (dd - reach * reach);
            if (!(discriminant > 0.0f))
                continue;
            const float t = (-b - std::sqrt(discriminant)) / vv;
            if (t >= 0.0f && t < best) {
                best = t;
                center[0] = o.x;
                center[1] = o.y;
                *radius = o.radius;
            }
        }
        if (best != INFINITY)
            return best;
    } while (GridWalkNext(&walk));
    return INFINITY;
}

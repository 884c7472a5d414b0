// PathTileMap: the rasteriser behind the tile map: clears the 96-unit tiles that the
// terrain plane's trapezoids reach, row by row from each trapezoid's top.
//
// The rule is a span rule, not an exact cover: a row's span starts from the trapezoid's
// top values, steps by one row's slope per row, and clears from the left x's column one
// tile per 96 units of width plus one (running on into the next row as the array lies).
// No tile outside the array is written: a tile beyond it ends the row, logged once.
#include "Engine/Map/Path/PathData.h"

#include <cmath>

namespace {

constexpr double kTile = 96.0;

// The floor of offset / 96, negative offsets as 0, capped at `cap`.
uint64_t TileIndex(double offset, uint64_t cap) {
    if (!(offset > 0))
        return 0;
    const double cells = std::floor(offset / kTile);
    return cells >= (double)cap ? cap : (uint64_t)cells;
}

} // namespace

void PathRasteriseTiles(const PathMap& map, const float origin[2], uint32_t columns, uint32_t rows, uint8_t* tiles,
                        PathBloatLog* log) {
    const uint64_t total = (uint64_t)columns * rows;
    if (!total || !tiles)
        return;
    for (uint32_t i = 0; i < map.trapezoidCount; ++i) {
        const PathTrapezoid& t = map.trapezoids[i];
        const float values[] = {t.topY, t.bottomY, t.topLeftX, t.topRightX, t.bottomLeftX, t.bottomRightX};
        bool finite = true;
        for (float v : values)
            finite = finite && std::isfinite(v);
        if (!finite || t.topY == t.bottomY)
            continue;
        const double height = (double)t.topY - t.bottomY;
        const double stepLeft = kTile * ((double)t.bottomLeftX - t.topLeftX) / height;
        const double stepRight = kTile * ((double)t.bottomRightX - t.topRightX) / height;
        double left = t.topLeftX, right = t.topRightX;
        const double bottomOffset = (double)origin[1] - t.bottomY;
        for (uint64_t row = TileIndex((double)origin[1] - t.topY, rows); (double)row * kTile < bottomOffset;
             ++row, left += stepLeft, right += stepRight) {
            if (row >= rows) {
                PathBloatReport(log, PATH_FAULT_TILE_RANGE, u"trapezoid %u reaches below the tile map", i);
                break;
            }
            // A column right of the map runs on into the rows below, as the array lies.
            const uint64_t column = TileIndex(left - origin[0], total);
            const uint64_t count = TileIndex(right - left, total) + 1;
            const uint64_t first = row * columns + column;
            for (uint64_t k = 0; k < count; ++k) {
                if (first + k >= total) {
                    PathBloatReport(log, PATH_FAULT_TILE_RANGE, u"trapezoid %u reaches past the tile map", i);
                    break;
                }
                tiles[first + k] = 0;
            }
        }
    }
}

void PathMarkTileMap(Path* path, const float origin[2], uint32_t columns, uint32_t rows, uint8_t* tiles) {
    if (!path || !path->staticData || !path->staticData->map.Count())
        return;
    PathBloatLog log;
    PathRasteriseTiles(path->staticData->map[0], origin, columns, rows, tiles, &log);
}

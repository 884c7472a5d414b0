// HeightGridFill: writes a terrain vertex grid's heights from a function of the world
// point, for the tests and benchmarks that stand a height field in for a map's terrain.
#pragma once

#include "Engine/Map/Map.h"
#include "Engine/Map/Terrain/Terrain.h"

#include <cstdint>
#include <cstring>

// The grid holds cells x cells cells of 96 units centred on the origin; its
// (cells + 1)^2 vertices are written row by row, row 0 at the top (the largest y).
template <class HeightOf>
void HeightGridFill(BlockGrid<float>* grid, uint32_t cells, HeightOf height) {
    const float half = (float)cells * 96.0f / 2.0f;
    BlockGridCursor<float> cursor;
    cursor.grid = grid;
    const uint32_t all[4] = {0, 0, cells + 1, cells + 1};
    memcpy(cursor.rect, all, sizeof(all));
    BlockGridCursorSeek(&cursor, 0, 0);
    for (uint32_t y = 0; y <= cells; ++y)
        for (uint32_t x = 0; x <= cells; ++x) {
            *cursor.cell = height(-half + 96.0f * (float)x, half - 96.0f * (float)y);
            if (x < cells || y < cells)
                TrnGridCursorNext(&cursor);
        }
}

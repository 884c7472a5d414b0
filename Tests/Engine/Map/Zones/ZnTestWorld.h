// ZnTestWorld: zone sets with a terrain for the zone map and population suites: a Zones
// chunk written by the chunk writer, converted and imported as a map would, over a
// terrain whose heights and tiles a test gives by function.
#pragma once

#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Terrain/TerrainLocal.h"
#include "Engine/Map/Zones/ZnLocal.h"
#include "Tests/Fixtures/ZoneChunkWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

// A zone set from the writer's Stripped chunk through the conversion; null (after a
// failed expectation) when either step refuses it.
inline ZoneSet* ZnTestZoneSet(const ZoneChunkWriter& writer, const MapParams& params) {
    const std::vector<uint8_t> stripped = writer.Stripped();
    TArray<uint8_t> bloated;
    EXPECT_EQ(ZnBloatData(&params, params.flags, (uint32_t)stripped.size(), stripped.data(), &bloated), 1);
    const std::u16string names = writer.Names();
    ZoneSet* set = ZnCreateFromData(&params, params.flags, bloated.Count(), bloated.Data(), names.c_str());
    EXPECT_NE(set, nullptr);
    return set;
}

// A terrain over the map rectangle with height(x, y) at every sample (column x from the
// left, row y from the top, edges included) and tile(x, y) as its tile id.
inline TrnTerrain* ZnTestTerrain(const MapParams& params, const std::function<float(uint32_t, uint32_t)>& height,
                                 const std::function<uint8_t(uint32_t, uint32_t)>& tile = nullptr) {
    const float rect[4] = {params.x0, params.y0, params.x1, params.y1};
    TrnTerrain* terrain = TrnCreate(rect, 0);
    const uint32_t all[4] = {0, 0, terrain->dims[0] + 1, terrain->dims[1] + 1};
    BlockGridCursor<float> heights;
    TrnMapHeightCursor(&heights, terrain, all);
    for (uint32_t y = 0; y <= terrain->dims[1]; ++y)
        for (uint32_t x = 0; x <= terrain->dims[0]; ++x) {
            *heights.cell = height(x, y);
            if (x < terrain->dims[0] || y < terrain->dims[1])
                TrnGridCursorNext(&heights);
        }
    if (tile) {
        BlockGridCursor<uint8_t> tiles;
        TrnMapTileCursor(&tiles, terrain, all);
        for (uint32_t y = 0; y <= terrain->dims[1]; ++y)
            for (uint32_t x = 0; x <= terrain->dims[0]; ++x) {
                *tiles.cell = tile(x, y);
                if (x < terrain->dims[0] || y < terrain->dims[1])
                    TrnGridByteCursorNext(&tiles);
            }
    }
    return terrain;
}

// Tile 0 plain, 1 flagged 0x2 (kept clear), 2 flagged 0x40 (marked).
inline void ZnTestTileFlags(TrnTerrain* terrain) {
    const uint32_t flags[3] = {0, 0x2, 0x40};
    TrnMapSetTileFlags(&terrain->mapMgr, 3, flags);
    const uint8_t types[3] = {0, 1, 2};
    TrnMapSetTileTypes(&terrain->mapMgr, 3, types);
}

// The records a cell holds now.
inline std::vector<IZones::Prop> ZnTestCell(ZoneSet* set, unsigned level, int32_t cx, int32_t cy) {
    const IZones::Prop* first;
    uint32_t occupied;
    const unsigned n = set->m_map.CellRead(level, cx, cy, &first, &occupied);
    return std::vector<IZones::Prop>(first, first + n);
}

// What a record is, less what follows the eye (opacity, fade) and the model handle.
inline std::string ZnTestRecordText(const IZones::Prop& p) {
    char line[256];
    snprintf(line, sizeof(line), "L%u m%u p(%.9g %.9g %.9g) f(%.9g %.9g %.9g) u(%.9g %.9g %.9g)", p.mipLevel,
             p.modelIndex, p.position[0], p.position[1], p.position[2], p.forward[0], p.forward[1], p.forward[2],
             p.up[0], p.up[1], p.up[2]);
    return line;
}

// Every record of every held cell of a level, cell by cell, with the cell's coordinates.
inline std::vector<std::string> ZnTestLevelText(ZoneSet* set, unsigned level) {
    std::vector<std::string> out;
    const IZones::LevelWindow& w = set->m_map.m_levels[level];
    for (int32_t cy = w.active[1]; cy < w.active[3]; ++cy)
        for (int32_t cx = w.active[0]; cx < w.active[2]; ++cx)
            for (const IZones::Prop& p : ZnTestCell(set, level, cx, cy))
                out.push_back(std::to_string(cx) + "," + std::to_string(cy) + " " + ZnTestRecordText(p));
    return out;
}

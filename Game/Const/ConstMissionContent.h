// ConstMissionContent: PLACEHOLDER map rows, world-mission lists and world-map tile
// files, generated.
//
// The rows of s_missionClientData, the lists of s_worldMissions (beyond their first
// ids) and the tile files are game content this client does not carry. These have
// the right layouts, counts and first entries; every tile has a distinct archive
// path. Replace this file with the game's content data (literal tables of the same
// types and names); nothing else changes. Included by ConstMission.cpp only.
#pragma once

#include "Game/Const/ConstLocal.h"
#include "Game/Const/ConstMission.h"

namespace ConstContent {

struct MissionTable {
    ConstMissionClientData rows[MISSIONS];
};

constexpr MissionTable MakeMissionTable() {
    MissionTable t{};
    for (uint32_t i = 0; i < MISSIONS; ++i) {
        ConstMissionClientData& m = t.rows[i];
        m.chapter = i % 6;
        m.mapType = i % 10;
        m.region = i % 28;
        m.type = i % 22;
        m.flags = 0;
        m.fileId = 300000 + i;
        m.figure6 = m.figure7 = m.figure8 = m.figure9 = 1;
        m.figure12 = 1;
        m.figure13 = 10;
        m.bitNumber = 1440;
        m.successor = MISSIONS;
        m.name = TEXT_STRING_NONE;
        m.description = TEXT_STRING_NONE;
    }
    return t;
}

// The world-mission lists: counts 362, 15, 168, 183, 123, 24.
struct WorldMissionLists {
    uint32_t kind0[362];
    uint32_t kind1[15];
    uint32_t kind2[168];
    uint32_t kind3[183];
    uint32_t kind4[123];
    uint32_t kind5[24];
};

constexpr WorldMissionLists MakeWorldMissionLists() {
    WorldMissionLists w{};
    for (uint32_t i = 0; i < 362; ++i)
        w.kind0[i] = 10 + i;
    uint32_t kind1[15] = {143, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158};
    for (uint32_t i = 0; i < 15; ++i)
        w.kind1[i] = kind1[i];
    for (uint32_t i = 0; i < 168; ++i)
        w.kind2[i] = 372 + i;
    for (uint32_t i = 0; i < 183; ++i)
        w.kind3[i] = i;
    for (uint32_t i = 0; i < 123; ++i)
        w.kind4[i] = 540 + i;
    for (uint32_t i = 0; i < 24; ++i)
        w.kind5[i] = 663 + i;
    return w;
}

// Tile files of worlds 0 to 6: chunks, parchment tiles and satellite tiles.
constexpr unsigned s_chunkCount[WORLD_TILED] = {512, 32, 192, 32, 192, 32, 128};
constexpr unsigned s_parchmentCount[WORLD_TILED] = {32, 2, 12, 8, 12, 8, 8};
constexpr unsigned s_satelliteCount[WORLD_TILED] = {8, 2, 4, 2, 4, 2, 8};
constexpr unsigned TILE_PATHS = 1120 + 82 + 30;

struct TilePaths {
    ConstFilePath path[TILE_PATHS];
};

constexpr TilePaths MakeTilePaths() {
    TilePaths t{};
    for (uint32_t i = 0; i < TILE_PATHS; ++i)
        t.path[i] = ConstFileIdToPath(400000 + i);
    return t;
}

} // namespace ConstContent

// ConstMission, ConstChapter, ConstWorld and ConstWorldMap: the game's maps,
// chapters, the worlds of the world map and the image tiles of each world map.
//
// Rows are read-only; a map id of 877 (MISSIONS) is no map. The tile lookups return
// the archive path of a tile's image, or null for a tile without one and for the
// worlds (7 and 8) that have no tiles.
#pragma once

#include "Game/Const/Const.h"

#include <cstdint>

constexpr unsigned WORLD_KINDS = 6;
constexpr uint32_t MISSION_FLAG_HAS_SUCCESSOR = 0x8000000;
constexpr unsigned WORLD_TILED = 7; // worlds below this have tile lists

struct ConstMissionClientData {
    uint32_t chapter; // 0..5
    uint32_t mapType; // 0..9
    uint32_t region;  // 0..27
    uint32_t type;    // 0..21
    uint32_t flags;   // MISSION_FLAG_*
    uint32_t fileId;  // the map's archive file
    uint32_t figure6, figure7, figure8, figure9, figure10, figure11, figure12, figure13;
    uint32_t bitNumber;   // 1440 for none
    uint32_t successor;   // map id of the next map; never MISSIONS with the successor flag
    int32_t x, y;         // icon on the world map
    int32_t rect[4];      // world-map rectangle, 0 when none
    int32_t rect2[4];     // a second rectangle, 0 when none
    uint32_t imageFileId; // or 0
    uint32_t figure27, figure28;
    uint32_t name, description; // string ids, TEXT_STRING_NONE for none
};
static_assert(sizeof(ConstMissionClientData) == 124);

struct ConstMissionChapterData {
    uint32_t map[3]; // map ids, MISSIONS for none
    uint32_t count;
    const uint32_t* list; // count 32-bit values
};
static_assert(sizeof(ConstMissionChapterData) == 16 + sizeof(void*));

struct ConstWorldData {
    uint32_t kind;
    uint32_t chunkCX, chunkCY;
    uint32_t parchmentCX, parchmentCY;
    uint32_t tileSize;
    uint32_t satelliteCX, satelliteCY;
    int32_t originX, originY;
    uint32_t width, height;
};
static_assert(sizeof(ConstWorldData) == 48);

struct ConstWorldTile {
    unsigned x, y;
};

const ConstMissionClientData* ConstMissionGetClientData(unsigned index);
const ConstMissionChapterData* ConstMissionGetChapterData(unsigned index);
// The map ids of a world kind (0..5).
const uint32_t* ConstMissionGetWorldMissions(unsigned index, unsigned* count);

uint32_t ConstChapterGetTextId1(unsigned chapter);
uint32_t ConstChapterGetTextId2(unsigned chapter);
uint32_t ConstChapterGetTextId3(unsigned chapter);

const ConstWorldData* ConstWorldGetData(unsigned index);
// The archive path of a world-map tile, or null.
const char16_t* ConstWorldMapGetChunkFile(unsigned world, ConstWorldTile chunk);
const char16_t* ConstWorldMapGetParchmentFile(unsigned world, ConstWorldTile parchment);
const char16_t* ConstWorldMapGetSatelliteFile(unsigned world, ConstWorldTile satellite);
// The whole tile list of a world (for the map window's preloading); null and 0 for
// the worlds without tiles.
const char16_t* const* ConstWorldMapGetChunkFiles(unsigned world, unsigned* count);

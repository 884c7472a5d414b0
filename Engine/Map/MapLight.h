// MapLight: the point lights a map places in the world ("Light" chunk). Each record
// becomes an omni light of the graphics core that lives as long as the map.
//
// "Light" body (little-endian, unaligned): "LITE", u8 version 2, u16 count, then count
// records of 24 bytes {i32 x, y, z; u32 range 1, range 2; 3 colour bytes (blue, green,
// red); u8 intensity code}; intensity = code x 0.234375 - 30.
#pragma once

#include "Engine/Gr/Gr.h"

#include <cstdint>

constexpr unsigned MAP_LIGHT_FILE_RECORD_BYTES = 24;

struct MapLightRecord {
    float x, y, z;
    uint8_t color[4]; // blue, green, red, 0
    float intensity;
    float range1, range2;
};
static_assert(sizeof(MapLightRecord) == 28);

struct MapLightList;

MapLightList* MapLightCreate();
// Closes every light and frees the list (null does nothing).
void MapLightDestroy(MapLightList* list);
// 1 when the body is a whole version-2 Light body (its lights added in file order);
// 0 adds nothing.
int MapLightLoad(MapLightList* list, uint32_t bytes, const void* data);
// Appends the record and its light (colour, intensity, position untransformed, ranges).
unsigned MapLightAdd(MapLightList* list, const MapLightRecord& record);
unsigned MapLightCount(const MapLightList* list);
const MapLightRecord* MapLightGet(const MapLightList* list, unsigned index);
HGrLight MapLightGetHandle(const MapLightList* list, unsigned index);

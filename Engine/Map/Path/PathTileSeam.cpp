// PathTileSeam: the tile map's marking until the terrain-flood rasteriser of the path
// builder lands: it marks no tile, so every tile stays "not walkable ground".
#include "Engine/Map/Path/PathLocal.h"

void PathMarkTileMap(Path*, const float[2], uint32_t, uint32_t, uint8_t*) {}

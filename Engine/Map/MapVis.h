// MapVis: what the camera can see of the ground, and what it can see mirrored in the
// water, as bit grids over a 400 x 400-block window (a block is 2 x 2 terrain samples)
// centred on the camera's terrain chunk. One map at a time; game thread only.
//
// Guarantees: the grids and tables are sized once at start-up and never move, so the
// words MapVisGetLevel hands out stay valid for the life of the process; a level holds
// no bit past its last column; the height grid and the sweep are redone only when the
// window moves, the eye rises by more than 50 units or the water's height changes.
// The map facade (Map.h, MapLocal.h) declares the calls the rest of the client uses;
// this header adds what the map's own files and the tests need.
#pragma once

#include <cstdint>

constexpr unsigned MAP_CX = 400; // blocks across the window
constexpr unsigned MAP_CY = 400;
constexpr unsigned MAP_CX_DWORDS = 13;
constexpr unsigned MAP_VIS_MIP_LEVELS = 5;
constexpr unsigned MAP_VIS_TILES_PER_BIT_XY = 2;
constexpr unsigned MAP_VIS_TILES_PER_BIT_XY_LOG2 = 1;
constexpr unsigned MAP_CHUNK_SIZE = 32;
constexpr unsigned BLOCKS_PER_CHUNK_X = 16;
constexpr unsigned BLOCKS_PER_CHUNK_Y = 16;
constexpr unsigned CAMERA_CHUNK_X = 12;
constexpr unsigned CAMERA_CHUNK_Y = 12;
constexpr unsigned MAP_VIS_CACHE_SIDE = 26; // chunks per side of the chunk cache
constexpr unsigned MAP_VIS_GRID_STRIDE = 416; // height-grid entries per row
constexpr float MAP_VIS_DEFAULT_ALLOWANCE = 240.0f;
// Blocks inside the window but outside the map: the most negative finite float.
constexpr float MAP_VIS_NO_GROUND = -3.4028235e38f;

// The height range of a block: top the highest corner sample less the allowance (up is
// -z, so top <= bottom), bottom the lowest.
struct MapVisBlock {
    float top;
    float bottom;
};

// Builds the pair-reduction table and sizes the grids (the world start-up table).
void MapVisStartup();
// Sets the margin subtracted from every block's top (the VisData chunk's value).
void MapVisSetHeightAllowance(float allowance);

// ---- the visibility data of a map (MapLight.cpp) -------------------------------------------------
// Per terrain chunk, the heights of what stands on the ground, on the sweep's block grid.
struct MapVisData;
struct MapParams;
// The record of a "VisData" body, or null (logged) when the body is malformed; sets the
// height allowance from the body.
MapVisData* MapVisDataLoad(const MapParams* params, uint32_t bytes, const void* data);
void MapVisDataFree(MapVisData* visData);
// Raises the tops of the 256 blocks (row by row) of terrain chunk coord = (x, y) where the
// data says something stands higher; a chunk without a usable record is left alone.
void MapVisDataApply(MapVisData* visData, const uint32_t coord[2], MapVisBlock blocks[256]);

// ---- the developer view (MapVisDebug.cpp) ---------------------------------------------------------
// Paints the 256 x 256 RGB 565 picture: 0x5555 outside the map, the tile's colour where
// the ground stands above the water, 0x3391 below it, dimmed where the normal grid's
// level 0 and level 4 cells are clear.
void MapVisDebugPaint(const int32_t origin[2], const int32_t intersection[4], float waterZ);
void MapVisDebugUpload();
const uint16_t* MapVisDebugImage();
// The boxes of the 32 x 32 blocks around the camera's, as lines: green where the normal
// grid sees the block, red where not, blue for the camera's own.
void MapVisDebugBuildLines(const float corner[2], const uint32_t cameraBlock[2]);
unsigned MapVisDebugLineVertexCount();
uint16_t MapVisDebugDim(uint16_t texel);

// ---- tests --------------------------------------------------------------------------------------------
struct MapVisTestState {
    int32_t origin[2];       // window origin in samples
    int32_t intersection[4]; // the window clipped to the map, in samples
    uint32_t cameraBlock[2];
    float sweepHeight;
    float minTop;
    float heightAllowance;
    uint32_t visDataUsed;
    int32_t cullX0;
    unsigned heightGridBuilds; // times the height grid was built
    unsigned sweeps;           // times the sweep ran
    unsigned slotRefills;      // cache slots refilled since the last reset
};
void MapVisGetTestState(MapVisTestState* state);
const MapVisBlock* MapVisGetBlock(unsigned x, unsigned y); // the height grid's block
const uint32_t* MapVisGetSweepGrid(uint32_t visType); // 400 rows of 13 words
uint16_t MapVisPairReduce(uint16_t value);

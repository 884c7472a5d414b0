// PathData: the input of the path chunk's conversion, for the path module and its tests:
// the gather of every walkable plane's outlines (the terrain's from the terrain flood, the
// props' and the map's from their pathing records), the build of all planes from them,
// and the rasteriser behind the tile map.
//
// Everything here reads data that came from map and model files, so nothing that data
// can hold ends in an assertion: what cannot be used is dropped or fails the conversion,
// each kind of fault logged once per conversion at severity 2 with the plane being built.
#pragma once

#include "Engine/Map/Path/PathBuild.h"
#include "Engine/Map/Path/PathLocal.h"

#include <cstdint>
#include <vector>

struct PropCollisionPoint;
struct PropPortalPoint;

// The faults one conversion logs once each.
enum PathBloatFault : unsigned {
    PATH_FAULT_START_RANGE,    // a start point outside +-131071: the conversion fails
    PATH_FAULT_ODD_PORTALS,    // an unpaired last portal point: dropped
    PATH_FAULT_NO_TERRAIN,     // the flood gave no terrain segment: the conversion fails
    PATH_FAULT_MISSING_EDGE,   // a traced loop lost its next edge: the loop is dropped
    PATH_FAULT_NO_CONTINUATION,// a traced loop cannot go on: the loop is dropped
    PATH_FAULT_DUPLICATE_POINT,// a simplified loop repeats a point: the point is dropped
    PATH_FAULT_ZERO_SEGMENT,   // a segment of zero length: dropped
    PATH_FAULT_TILE_RANGE,     // a tile beyond the tile array: the row ends
    PATH_FAULT_MAP_GAP,        // the segments skip a map index: the build ends there
    PATH_FAULT_NO_HEIGHTS,     // no terrain samples: the conversion fails
    PATH_FAULT_COUNT
};

// One conversion's log-once record.
struct PathBloatLog {
    uint32_t logged = 0;
    unsigned mapIndex = 0; // the plane being built, printed in every line
};
// Logs "Path: map index %u: <text>" at severity 2 the first time `fault` is met.
void PathBloatReport(PathBloatLog* log, PathBloatFault fault, const char16_t* format, ...);

// ---- the terrain flood (PathFlood.cpp) -----------------------------------------------------------
struct PathFloodInput {
    uint32_t terrainKind;   // 0 and 1: steep above 30 degrees, blocked above 35, step 15; others 40, 45, 10
    uint32_t mapFlags;      // bit 0: triangles whose first vertex lies at height 0 or above are walkable
    uint32_t samples[2];    // across, down
    const float* heights;   // row by row, 96 units apart, from the map rectangle's top-left corner
    float left, top;        // the map rectangle's left x and top y
    unsigned startCount;
    const float (*starts)[2];
    unsigned portalPointCount; // pairs; an unpaired last point is dropped (logged)
    const PropPortalPoint* portalPoints;
};

// A vertex of a traced loop: map position and the bordering triangle's flags (0x40 closes a loop).
struct PathLoopVertex {
    float x, y;
    uint32_t flags;
};
constexpr uint32_t PATH_LOOP_END = 0x40;

// Triangle flags of the flood grid.
enum : uint32_t {
    PATH_TRI_BLOCKED = 1,
    PATH_TRI_STEEP = 2,
    PATH_TRI_FLOODED = 4,
    PATH_TRI_FORCED = 0x10,
    PATH_TRI_NEAR_FORCED = 0x20,
};

// The largest terrain the flood takes (4,096 x 4,096 samples); a larger one gives no segment.
constexpr uint64_t PATH_FLOOD_MAX_SAMPLES = 4096ull * 4096ull;

// What a flood leaves for inspection (tests, tools).
struct PathFloodTrace {
    uint32_t columns = 0, rows = 0; // cells of the grid, border ring included
    std::vector<uint32_t> flags;    // per triangle (2 a cell, row by row), after the last flood
    std::vector<float> slopes;
    std::vector<std::vector<PathLoopVertex>> traced; // every chained loop before simplification
    std::vector<PathLoopVertex> loops;               // the simplified loops, each with its closing record
};

// Floods the terrain from the start points and appends the terrain plane's segments (map
// 0, no portal), shuffled, to `segments`; `trace` (may be null) gets the grid and loops.
void PathFloodTerrain(const PathFloodInput& input, PathBloatLog* log, std::vector<PathSegment>* segments,
                      PathFloodTrace* trace);

// The simplification of one closed traced loop (last vertex equal to the first), in place;
// cellFlagged tells whether the chord from a to b crosses a cell with flag 0x10 (may be
// null: none does). Returns false when the loop disappears.
typedef bool (*PathChordCrossesForced)(void* context, const PathLoopVertex& a, const PathLoopVertex& b);
bool PathSimplifyLoop(std::vector<PathLoopVertex>* loop, PathChordCrossesForced crosses, void* context,
                      PathBloatLog* log);

// The shuffle that gives the builder its expected query depth: from the MINSTD seed
// object started with 0, element i (from the last down) swaps with element r mod n.
void PathShuffleSegments(std::vector<PathSegment>* segments);

// ---- the gather and the build of all planes (PathData.cpp) ----------------------------------------
struct PathGatherInput {
    PathFloodInput flood; // its portal points are filled by the gather
    unsigned collisionPointCount;
    const PropCollisionPoint* collisionPoints; // the map's, then the props'
    unsigned portalPointCount;
    const PropPortalPoint* portalPoints;
    unsigned propTableCount;
    const uint16_t* propTable;
};

struct PathGathered {
    std::vector<PathSegment> segments; // sorted by map
    std::vector<PathPortalDef> portals;
    std::vector<PathSeed> seeds;
    std::vector<uint16_t> propTable;
};

// 1, or 0 (logged) when a start point is out of range or the terrain gave no segment.
int PathGather(const PathGatherInput& input, PathBloatLog* log, PathGathered* out);
// Tag 8's content: the count of maps built, then every map in increasing index. 0 (logged,
// nothing appended) when a map fails, a map index is skipped or fewer maps were built than
// the props' path-map table announces.
int PathBuildAll(unsigned stage, const PathGathered& gathered, MsProgress* progress, PathBloatLog* log,
                 TArray<uint8_t>* content);

// The conversion's built-in plane builder (PathBloat.cpp's seam): gather, then build all.
int PathBuildPlanesFromMap(const PathBloatInputs& inputs, const TArray<PathPoint>& starts, MsProgress* progress,
                           TArray<uint8_t>* content, TArray<uint16_t>* propList);

// The seed of a start point: rounded, then cut toward zero to a multiple of 4 as a 16-bit quantity.
float PathTerrainSeedCoordinate(float v);

// ---- the tile map's rasteriser (PathTileMap.cpp) ---------------------------------------------------
// Clears to 0 the tiles of map 0's trapezoids by the span rule (see the .cpp).
void PathRasteriseTiles(const PathMap& map, const float origin[2], uint32_t columns, uint32_t rows, uint8_t* tiles,
                        PathBloatLog* log);

// PathLocal: the insides of the path module, for its own files and its tests only.
//
// The in-memory model of a map's walkable planes (trapezoids, the query graph that
// locates a point in them, portals between planes, the obstacle grid), the path object
// with the scratch its queries reuse, the point location, and the two seams through
// which the conversion of the stored path data reaches the plane builder and the
// obstacle-grid build.
//
// Guarantees of the model an import produced: every reference (neighbours, children,
// sink trapezoids, portal runs, pairs, cell runs) points into the arrays of the plane
// or grid that holds it, so a walk over it never leaves the data; every coordinate is
// finite. Between queries the descent stack is empty and the node cache holds no id.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Pool.h"
#include "Base/Services/IdCache.h"
#include "Engine/Map/Path/Path.h"

#include <cstdint>
#include <vector>

// ---- stored forms -----------------------------------------------------------------------------
constexpr uint32_t PATH_MAGIC = 0xEEFE704C;
constexpr uint32_t PATH_VERSION = 12;
constexpr uint32_t PATH_SEQUENCE_FAST_SAVE = 0xFFFFFFFF;

constexpr unsigned PATH_STRIPPED_HEADER_BYTES = 9;
constexpr unsigned PATH_BLOATED_HEADER_BYTES = 12;
constexpr unsigned PATH_STORED_COUNTS_BYTES = 32;
constexpr unsigned PATH_STORED_TRAPEZOID_BYTES = 44;
constexpr unsigned PATH_STORED_XNODE_BYTES = 16;
constexpr unsigned PATH_STORED_YNODE_BYTES = 12;
constexpr unsigned PATH_STORED_PORTAL_BYTES = 9;
constexpr unsigned PATH_STORED_CELL_BYTES = 3;
constexpr unsigned PATH_STORED_OBSTACLE_BYTES = 12;
constexpr unsigned PATH_STORED_POINT_BYTES = 8;

enum : unsigned {
    PATH_TAG_COUNTS = 0,
    PATH_TAG_VERTICES = 1,
    PATH_TAG_TRAPEZOIDS = 2,
    PATH_TAG_ROOT_KIND = 3,
    PATH_TAG_XNODES = 4,
    PATH_TAG_YNODES = 5,
    PATH_TAG_SINKS = 6,
    PATH_TAG_SEED_POINTS = 7,
    PATH_TAG_PATH_MAPS = 8,
    PATH_TAG_PORTALS = 9,
    PATH_TAG_PORTAL_TRAPEZOIDS = 10,
    PATH_TAG_PLANE_SEEDS = 11,
    PATH_TAG_PROP_LIST = 12,
    PATH_TAG_OBSTACLES = 13,
    PATH_TAG_BUILD_CHECK = 14,
    PATH_TAG_END = 255,
};

// Node ids in the stored query graph carry their kind in their range.
constexpr uint32_t FIRST_X_NODE_INDEX = 0;
constexpr uint32_t FIRST_Y_NODE_INDEX = 0x40000000;
constexpr uint32_t FIRST_SINK_NODE_INDEX = 0x80000000;
constexpr uint32_t PATH_NO_NODE = 0xFFFFFFFF;
constexpr uint16_t PATH_NO_PORTAL = 0xFFFF;

// A portal's run of trapezoids stays below this length.
constexpr uint32_t PATH_MAX_PORTAL_TRAPEZOIDS = 1024;
constexpr unsigned PATH_NODE_CACHE_IDS = 512;
// The descents give up on the pop after this many.
constexpr unsigned PATH_MAX_DESCENT_POPS = 49999;
// How far outside the walkable area the tolerant location still looks.
constexpr float PATH_BUFFER_DISTANCE = 50.0f;
constexpr float PATH_BUFFER_DISTANCE_SQ = 2500.0f;
// The obstacle grid's cell edge in map units.
constexpr float PATH_OBSTACLE_CELL = 1024.0f;

enum : uint32_t {
    X_NODE = 0,
    Y_NODE = 1,
    SINK_NODE = 2,
};

constexpr uint32_t PATH_PLANE_CLOSED = 1;

// ---- the model ----------------------------------------------------------------------------------
struct PathPoint {
    float x, y;
};

class PathStaticData;
struct PathPortal;

struct PathTrapezoid {
    uint32_t index; // global over all planes
    PathTrapezoid* above[2];
    PathTrapezoid* below[2];
    uint16_t portalLeft, portalRight; // PATH_NO_PORTAL: none
    float topLeftX, topRightX, topY;
    float bottomLeftX, bottomRightX, bottomY;
};

struct PathQueryNode {
    uint32_t type; // X_NODE, Y_NODE, SINK_NODE
    uint32_t id;   // running from 1 over all planes
};

struct PathXNode : PathQueryNode {
    float startX, startY;
    float vectorX, vectorY;
    PathQueryNode* child0; // the left side
    PathQueryNode* child1; // the right side
};

struct PathYNode : PathQueryNode {
    float x, y;
    PathQueryNode* child0; // above
    PathQueryNode* child1; // below
};

struct PathSinkNode : PathQueryNode {
    PathTrapezoid* trapezoid;
};

struct PathPortal {
    uint16_t plane;
    uint16_t targetPlane;
    uint8_t flags; // PATH_PORTAL_NO_SEARCH: the search does not cross
    PathPortal* pair;
    uint32_t trapezoidCount;
    PathTrapezoid** trapezoids; // the run in the plane's portal trapezoid list
};
constexpr uint8_t PATH_PORTAL_NO_SEARCH = 4;

struct PathMap {
    int32_t propIndex;
    int32_t propLayer;
    void* block; // seeds, trapezoids, X, Y and sink nodes, portal trapezoid list, portals
    uint32_t seedCount;
    PathPoint* seeds;
    uint32_t trapezoidCount;
    PathTrapezoid* trapezoids;
    uint32_t sinkNodeCount;
    PathSinkNode* sinkNodes;
    uint32_t xNodeCount;
    PathXNode* xNodes;
    uint32_t yNodeCount;
    PathYNode* yNodes;
    uint32_t portalTrapezoidCount;
    PathTrapezoid** portalTrapezoids;
    uint32_t portalCount;
    PathPortal* portals;
    PathQueryNode* root; // null: the plane locates nothing
};

struct PathObstacle {
    float x, y, radius;
};

struct PathObstacleCell {
    uint32_t count;
    PathObstacle* first;
};

struct PathObstacleGrid {
    void* block; // the cells, then the obstacles
    uint32_t width, height;
    PathObstacleCell* cells; // width x height, row 0 the northern edge
    uint32_t obstacleCount;
    PathObstacle* obstacles;
};

// One prop plane: key propIndex << 16 | propLayer; the table is sorted by key.
struct PathPropLayer {
    uint32_t key;
    uint32_t plane;
};
// The plane of a prop layer, 0 when the table has none.
uint32_t PathFindPropLayer(const PathStaticData* data, uint32_t propIndex, uint32_t propLayer);

class PathStaticData : public CHandleObject {
public:
    PathStaticData();
    ~PathStaticData() override;

    uint32_t guid[4];
    TFArray<PathMap> map;
    PathObstacleGrid obstacles;
    TArray<PathPropLayer> propLayers;
    TArray<PathPoint> seedPoints;
    uint32_t totalTrapezoidCount;
    bool stale;
    // The map's rectangle {x0, y0, x1, y1}; unbounded until the map world gives it.
    float mapRect[4];
    TLink links[2];
};

namespace IPath {
// A node of the path search: one per trapezoid reached, from the path object's pool.
struct PathNode {
    uint32_t closed;
    float cost;        // the walked length from the start to the entry point
    uint32_t queued;   // 1 while in the open queue
    unsigned position; // in the open queue's heap
    float priority;    // -(cost + estimate): the greatest comes first
    MapPoint entry;    // where the search entered the trapezoid
    PathTrapezoid* trapezoid;
    PathNode* parent;
    PathNode* next; // the parent chain reversed once the destination is reached
};
} // namespace IPath

// A portal crossing passed since the path's last emitted corner.
struct PathCrossing {
    float startX, startY, vectorX, vectorY;
    uint32_t plane;
    PathTrapezoid* trapezoid;
};

struct Path {
    PathStaticData* staticData;
    TFArray<uint32_t> planeFlags;
    TFArray<IPath::PathNode*> nodeTable; // by global trapezoid index
    IdCache nodeCache;
    TArray<IPath::PathNode*> openQueue; // an array heap on the priority
    TPool nodePool;
    TArray<IPath::PathNode*> liveNodes{64};
    TArray<PathCrossing> crossings{10};
    TArray<const PathQueryNode*> descentStack{64};
    HGrModel debugModel;
    TArray<uint8_t> tileMap; // the last PathGetTileMap answer
    uint32_t lastExpanded = 0; // nodes the last search expanded, for measurements
};

// ---- creation (PathImport.cpp) ------------------------------------------------------------------
// A path object with empty planes and scratch; the GUID copied in (zeros for none).
Path* PathAllocObject(const uint32_t guid[4]);
// Sizes the scratch to the planes: flags and node table zeroed, node cache for 512 ids.
void PathSizeScratch(Path* path);

// A map point's path hint: the trapezoid's global index + 1 (0: none). The hint is a
// 32-bit word of the 16-byte map point, so it names the trapezoid instead of pointing at it.
inline uint32_t PathHintOf(const PathTrapezoid* trapezoid) {
    return trapezoid ? trapezoid->index + 1 : 0;
}

// ---- point location (PathLocate.cpp) ------------------------------------------------------------
PathTrapezoid* FindTrapezoid(Path* path, const MapPoint& point);
PathTrapezoid* FindBufferTrapezoid(Path* path, const MapPoint& point);
PathTrapezoid* LocatePoint(Path* path, const MapPoint& point, MapPoint* out);
bool TrapezoidContains(const MapPoint& point, const PathTrapezoid* trapezoid);
float TrapezoidDistanceSq(const MapPoint& point, const PathTrapezoid* trapezoid);

// ---- walking and searching (PathWalk.cpp, PathSearch.cpp) -----------------------------------------
// The straight walk after the facade's checks: mode 1 stops at the first wall, mode 0 slides.
int PathWalkDirectImpl(Path* path, const MapPoint& start, const float direction[2], float distance, uint32_t mode,
                       unsigned maxCount, unsigned* count, MapPoint* points);
void PathFindPathImpl(Path* path, const MapPoint& start, const MapPoint& goal, float radius, unsigned maxCount,
                      unsigned* count, MapPoint* points);
// Tests: lets the walk's limit messages be logged again, and lowers the emission's step limit.
void PathWalkResetMessages();
void PathSearchSetStepLimit(unsigned steps); // 0 restores 3,000

// ---- messages ---------------------------------------------------------------------------------
// Logs one "Path..." diagnostic line at severity 1, unless a recording plays back.
void PathLogMsg(const char16_t* format, ...);
// The loaded map's id for those lines; 0 while no map is loaded (a map being converted).
uint32_t PathMapId();

// ---- conversion seams (PathBloat.cpp) ------------------------------------------------------------
// The plane builder: from the map inputs and the seed points, the content of tag 8 (the
// plane count and every plane's ten fields) and the prop index of every built plane.
// 0 when it cannot build a plane.
typedef int (*PathBuildPlanesProc)(const PathBloatInputs& inputs, const TArray<PathPoint>& seeds, MsProgress* progress,
                                   TArray<uint8_t>* content, TArray<uint16_t>* propList);
// The obstacle-grid build: the content of tag 13 from the map inputs; 0 on failure.
typedef int (*PathBuildObstaclesProc)(const PathBloatInputs& inputs, TArray<uint8_t>* content);
// Installs the two builds. Null restores the built-in one: for the planes the terrain
// flood and the props' outlines (PathBuildPlanesFromMap), for the obstacles the zones'
// placements (PathBuildObstaclesFromZones).
void PathSetBuildSeams(PathBuildPlanesProc planes, PathBuildObstaclesProc obstacles);

// ---- obstacles (PathObstacle.cpp) -----------------------------------------------------------------
// Appends tag 13's content for the placements over the rectangle {x0, y0, x1, y1}: every
// placement with a radius lands in each cell its square grown by radius + 100 touches,
// rows from the north, in placement order. Always 1; what the stored widths cannot hold
// and placements with a negative or non-finite radius or centre are left out and logged.
int PathBuildObstacleGrid(const float rect[4], const ZonePlacement* placements, unsigned count,
                          TArray<uint8_t>* content);
// The bloat's obstacle step: the zones' placements of level 2 and finer over the map's rectangle.
int PathBuildObstaclesFromZones(const PathBloatInputs& inputs, TArray<uint8_t>* content);
// True when the point lies strictly inside the map rectangle and strictly inside one of
// its cell's obstacles; planes play no part.
bool PathPointInObstacle(const PathObstacleGrid& grid, const float rect[4], float x, float y);

// ---- the wall drawing (PathDebug.cpp) --------------------------------------------------------------
// A stretch of outline between walkable and unwalkable ground.
struct PathWallStretch {
    float x0, y0, x1, y1;
};
// Every plane's walls: side edges without a portal, and the parts of top and bottom edges
// the neighbours across them leave uncovered.
void PathCollectWalls(const Path* path, std::vector<PathWallStretch>* out);
// The stretches as ribbons of one colour one unit above the ground; null for none.
HGrModel PathBuildWallModel(const std::vector<PathWallStretch>& stretches, uint32_t rgba);

// ---- the tile map's marking (PathTileMap.cpp) ------------------------------------------------------
// Sets to 0 every tile of the columns x rows map of 96-unit tiles (row 0 the northern one,
// origin the rectangle's north-western corner) that a trapezoid of plane 0 covers.
void PathMarkTileMap(Path* path, const float origin[2], uint32_t columns, uint32_t rows, uint8_t* tiles);

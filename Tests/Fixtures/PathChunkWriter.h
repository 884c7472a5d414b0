// PathChunkWriter: writes the map's path chunk, stripped and bloated, from a plain
// description (planes of trapezoids with their query graph, portals, the prop list, the
// obstacle grid and the build check), and makes whole planes: a single trapezoid with its
// four bounding tests, a maze of bricks and a map of random rectangles.
//
// The writer writes what it is given: counts may be overridden and ids may point
// anywhere, so tests can make every kind of corrupt chunk. Random shapes come from a
// seeded generator of our own, so a seed gives the same plane on every machine.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

constexpr uint32_t PCW_NONE = 0xFFFFFFFF;
inline uint32_t PcwX(uint32_t n) {
    return n;
}
inline uint32_t PcwY(uint32_t n) {
    return 0x40000000 + n;
}
inline uint32_t PcwSink(uint32_t n) {
    return 0x80000000 + n;
}

typedef std::array<float, 2> PcwPoint;

struct PcwTrapezoid {
    int32_t above[2] = {-1, -1};
    int32_t below[2] = {-1, -1};
    uint16_t portalLeft = 0xFFFF, portalRight = 0xFFFF;
    float topY = 0, bottomY = 0;
    float topLeftX = 0, topRightX = 0, bottomLeftX = 0, bottomRightX = 0;
};

struct PcwXNode {
    uint32_t start, end, child0, child1;
};

struct PcwYNode {
    uint32_t vertex, child0, child1;
};

struct PcwPortal {
    uint16_t trapezoidCount, first, targetPlane, pairId;
    uint8_t flags;
};

struct PcwPlane {
    std::vector<PcwPoint> seeds;
    std::vector<PcwPoint> vertices;
    std::vector<PcwTrapezoid> trapezoids;
    uint8_t rootKind = 0; // 0 X node, 1 Y node, 2 sink node
    std::vector<PcwXNode> xNodes;
    std::vector<PcwYNode> yNodes;
    std::vector<uint32_t> sinks;
    std::vector<uint32_t> portalTrapezoids;
    std::vector<PcwPortal> portals;
    // Written in place of the true counts when set: seeds, vertices, trapezoids, X nodes,
    // Y nodes, sink nodes, portals, portal trapezoids.
    std::optional<std::array<uint32_t, 8>> counts;
};

struct PcwObstacleGrid {
    uint16_t width = 0, height = 0;
    std::vector<std::pair<uint8_t, uint16_t>> cells; // {count, first}
    std::vector<std::array<float, 3>> obstacles;     // {x, y, radius}
};

struct PcwChunk {
    uint32_t sequence = 1;
    std::vector<PcwPoint> seeds;
    std::vector<PcwPlane> planes;
    std::vector<uint16_t> propList;
    PcwObstacleGrid obstacles;
    uint32_t checksum = 0;
    uint8_t stale = 0;
};

// The contents (without field header) of tag 8 and tag 13.
std::vector<uint8_t> PcwPathMapsContent(const std::vector<PcwPlane>& planes);
std::vector<uint8_t> PcwObstaclesContent(const PcwObstacleGrid& grid);
std::vector<uint8_t> PcwBloated(const PcwChunk& chunk);
std::vector<uint8_t> PcwStripped(uint32_t sequence, const std::vector<PcwPoint>& seeds, uint32_t checksum);

// Adds the trapezoid and the five nodes that locate it: Y above its top (nothing above),
// Y below its bottom, X along its left side, X along its right side, then its sink.
// Returns the id of its first node.
uint32_t PcwAddBoxedTrapezoid(PcwPlane* plane, const PcwTrapezoid& trapezoid);
// One plane of one trapezoid, rooted at its Y node.
PcwPlane PcwSingleTrapezoidPlane(const PcwTrapezoid& trapezoid);
PcwPlane PcwSquarePlane(float x0, float y0, float x1, float y1);
// An axis-aligned trapezoid without neighbours or portals.
PcwTrapezoid PcwRect(float x0, float y0, float x1, float y1);
// Plane 0 {0, 0, 100, 100} and plane 1 {100, 0, 200, 100}, one trapezoid each, joined by a
// portal on their shared side (pair id 5 on plane 0; `secondPairId` on plane 1, so any
// other value leaves both unpaired), both portals with `flags`.
PcwChunk PcwPortalPlanes(uint16_t secondPairId = 5, uint8_t flags = 0);

// Segments of the walls of a generated plane {x0, y0, x1, y1}, none overlapping another.
typedef std::array<float, 4> PcwSegment;

// Rows of rectangular bricks, each row offset from the one below by half a brick, so a
// brick touches at most two bricks above and two below. Joints between rows are closed
// by a seeded spanning tree (every brick reachable, one way between two bricks); borders
// inside a row are walls. The plane spans {0, 0, columns x brickWidth, rows x brickHeight};
// its graph is Y nodes over the rows and X nodes over the brick borders.
struct PcwMaze {
    PcwPlane plane;
    std::vector<PcwSegment> walls;
};
PcwMaze PcwMakeMaze(unsigned columns, unsigned rows, float brickWidth, float brickHeight, uint32_t seed);

// `count` rectangles that neither overlap nor touch, in {0, 0, size, size}, from
// guillotine cuts of the square; the graph follows the cuts.
PcwMaze PcwMakeRectangles(unsigned count, float size, uint32_t seed);

// About `count` rectangular rooms filling {0, 0, size, size}: rows of seeded heights, each
// row's borders interleaved with the row's below (so a room touches at most two rooms
// above and two below), joined along a seeded spanning tree and then each further shared
// stretch with even chance: every room is reachable, often in more than one way; the
// other stretches and the borders inside a row are walls. The graph is the maze's.
PcwMaze PcwMakeRooms(unsigned count, float size, uint32_t seed);

// A small seeded generator (xorshift), the same on every machine.
struct PcwRandom {
    uint32_t state;
    explicit PcwRandom(uint32_t seed) : state(seed ? seed : 0x9E3779B9u) {}
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // In [0, 1).
    float Unit() { return (float)(Next() >> 8) * (1.0f / 16777216.0f); }
    uint32_t Below(uint32_t n) { return Next() % n; }
};

// OutlineWriter: walkable outlines for the path builder, as the lists it takes (wall
// segments sorted by map, portal definitions, seeds), with the rings that define each
// map's walkable area so tests can check a built map against brute force.
//
// Shapes: seeded star polygons with square holes, grid mazes whose walls are the cell
// borders a seeded spanning tree leaves closed, and a bridge deck (map 1) joined by two
// portals to the two banks of a river (map 0). Coordinates lie on a quarter-unit grid so
// collinear and touching walls meet exactly. A seed gives the same outline everywhere.
#pragma once

#include "Engine/Map/Path/PathBuild.h"

#include <array>
#include <cstdint>
#include <vector>

typedef std::array<double, 2> OwPoint;
typedef std::vector<OwPoint> OwRing;

struct OwSet {
    std::vector<PathSegment> segments; // sorted by map
    std::vector<PathPortalDef> portals;
    std::vector<PathSeed> seeds;
    // Per map, the rings whose even-odd interior is the walkable area.
    std::vector<std::vector<OwRing>> rings;
};

// Adds the closed ring's edges as walls of `map`; `portalEdges` lists (edge index, portal
// index within the map) pairs that are portals instead of walls.
void OwAddRing(OwSet* set, uint16_t map, const OwRing& ring,
               const std::vector<std::pair<unsigned, int16_t>>& portalEdges = {});
void OwAddWall(OwSet* set, uint16_t map, double x0, double y0, double x1, double y1, int16_t portal = -1);

// A star polygon about (0, 0) with up to `holes` square holes inside, one seed.
OwSet OwPolygonWithHoles(uint32_t seed, unsigned holes);
// columns x rows cells of `cell` units from (0, 0); every cell reachable; one seed.
OwSet OwMaze(unsigned columns, unsigned rows, double cell, uint32_t seed);
// Banks {0..100} and {200..300} x {0..100} on map 0, deck {100..200} x {40..60} on map 1;
// portals pair 1 at x = 100 and pair 2 at x = 200, y 40..60; seeds on both banks and the deck.
OwSet OwBridge();

// Even-odd containment in the map's rings, and the distance to the nearest ring edge.
bool OwInside(const OwSet& set, unsigned map, double x, double y);
double OwEdgeDistance(const OwSet& set, unsigned map, double x, double y);

// Builds every map of the set into tag 8's content (plane count, then each plane's ten
// fields); 0 when a map fails.
int OwBuildAll(const OwSet& set, std::vector<uint8_t>* content);
// A bloated path chunk around that content (one prop-list entry a plane, empty obstacle grid).
std::vector<uint8_t> OwBloatedChunk(const OwSet& set, const std::vector<uint8_t>& content);

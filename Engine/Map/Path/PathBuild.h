// PathBuild: the conversion-time builder of the path module, for its own files and tests.
//
// The segment BSP cuts every new wall segment where it meets walls stored before it, and
// the trapezoid map builder threads the pieces into a trapezoidal decomposition with its
// point-location graph and writes one plane's ten stored fields. Both run in f64 with
// exact arithmetic choices fixed by creation and input order, so the same input gives the
// same bytes on every run. Nothing an outline can hold ends in an assertion: bad input
// makes a logged failed map.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Pool.h"

#include <cstdint>
#include <vector>

struct MsProgress;

struct PathVec2 {
    double x, y;
};

// A wall segment: start is the upper end (greater y, then greater x).
struct PathSegment {
    PathVec2 start;
    PathVec2 end;
    PathVec2 vector; // end - start; never zero
    uint16_t map;
    int16_t portal; // -1, or the index of the portal this segment is within its map
};

// Orders the two ends of a wall and fills the vector; false when the ends coincide.
bool PathSegmentMake(double x0, double y0, double x1, double y1, uint16_t map, int16_t portal, PathSegment* out);

struct PathSeed {
    double x, y;
    uint16_t map;
};

struct PathPortalDef {
    uint16_t map;         // the map that owns it
    uint16_t targetPlane; // the map on the other side
    uint16_t pairId;      // shared by both sides
    uint8_t flags;        // bits 1 and 2; 4 closes the portal to searches
};

struct SplitPoint {
    double t;
    uint32_t newVertex;
    // The stretch from this point to the next lies on walls stored before (only between
    // two points; the last point's is 0).
    uint32_t coveredAfter;
};

namespace IPath {
struct BspNode {
    PathVec2 start, end, vector;
    uint32_t hasPortal;
    BspNode* child[2]; // the negative side, the positive side
};
} // namespace IPath

struct PathBspRange {
    double lo, hi;
};

// An auto-partition of the walls stored so far in one map build.
struct PathBsp {
    unsigned map = 0;
    IPath::BspNode* root = nullptr;
    TPool nodePool;
    std::vector<PathBspRange> ranges; // sorted by lo, disjoint, not touching
    struct Visit {
        IPath::BspNode* node;
        bool store; // the queried segment is stored in the empty slots met below
    };
    std::vector<Visit> stack;                 // work stack
    std::vector<SplitPoint> candidates;       // of the current query
    std::vector<IPath::BspNode**> emptySlots; // met by the current query
};

PathBsp* PathBspCreate(unsigned map);
void PathBspDestroy(PathBsp* bsp);
// Appends S's split points, sorted by fraction, to `out` and stores S. Nothing appended:
// S lies wholly on stored collinear walls and is not stored. `trimmed` gets S cut to run
// from its first to its last split point.
void PathBspSplitInsert(PathBsp* bsp, const PathSegment& segment, PathSegment* trimmed, std::vector<SplitPoint>* out);

// ---- the trapezoid map builder (PathBuild.cpp) ------------------------------------------------------

// The registered ends of portals of earlier maps, shared by every map of one chunk build.
struct PortalSpanTable;
PortalSpanTable* PortalSpanCreate();
void PortalSpanDestroy(PortalSpanTable* table);

// Builds one map and appends its ten fields to `out` (stage gives the field headers); 1 on
// success, 0 on a failed map, which logs its "Failure:" line and appends nothing.
int PathBuildMap(unsigned stage, unsigned mapIndex, unsigned segmentCount, const PathSegment* segments,
                 unsigned portalCount, const PathPortalDef* portals, unsigned seedCount, const PathSeed* seeds,
                 MsProgress* progress, PortalSpanTable* spans, TArray<uint8_t>* out);

// Builds maps 0 to mapCount - 1 (segments, portals and seeds name their map; a segment's
// portal indexes its own map's portals in list order) with one shared portal-span table,
// and appends tag 8's content: the plane count, then every plane. 0 when a map fails,
// with "Failed to build path map for map index %d" logged and nothing appended.
int PathBuildAllMaps(unsigned stage, unsigned mapCount, unsigned segmentCount, const PathSegment* segments,
                     unsigned portalCount, const PathPortalDef* portals, unsigned seedCount, const PathSeed* seeds,
                     MsProgress* progress, TArray<uint8_t>* content);

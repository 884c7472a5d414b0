// GridWalk: the map-plane routines that sit beside the partition grid: the walk of
// the cells of a regular grid that a segment or ray crosses, in order (terrain line
// queries, path flood and obstacle searches), a winding-number point-in-polygon test
// and a centroid bounding circle (map data), and the conversion of a visibility-bit
// rectangle into the window of chunks around the viewer.
//
// World coordinates: x to the right, y up; a grid's rows count downward from its top
// edge (largest y), so row 0 is the top row. Cell rectangles are half-open.
//
// Guarantees: a walk visits cells that share an edge, one step at a time, and never
// leaves the grid (or the clip window of a ray); where it passes exactly through a
// cell corner it moves vertically first and horizontally on the next step. A walk is a
// plain stack record of its caller; nothing here allocates or locks.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"

#include <cstdint>

// One cell edge: start point and the vector to its end.
struct GridWalkEdge {
    float x, y, dx, dy;
};

enum : unsigned {
    GRID_WALK_EDGE_TOP = 0,    // from (x0, y1) by (w, 0)
    GRID_WALK_EDGE_BOTTOM = 1, // from (x1, y0) by (-w, 0)
    GRID_WALK_EDGE_LEFT = 2,   // from (x0, y0) by (0, h)
    GRID_WALK_EDGE_RIGHT = 3,  // from (x1, y1) by (0, -h)
};

struct GridWalk {
    uint32_t clipped;   // 1 when started by GridWalkRay
    uint32_t clip[4];   // cell rectangle a clipped walk stays in
    float remaining;    // distance the walk may still travel
    uint32_t counts[2]; // columns, rows
    float rect[4];      // the grid's world rectangle {x0, y0, x1, y1}
    MathVec2 position;  // where the walk entered the current cell
    MathVec2 direction; // unit (segments) or the caller's vector (rays); zero for a point
    uint32_t cell[2];   // column, row (row 0 at the top)
    GridWalkEdge edges[4];
    float cellSize[2]; // w, h
};

// A grid of columns x rows cells over the world rectangle {x0, y0, x1, y1}.
void GridWalkInit(GridWalk* walk, const float rect[4], uint32_t columns, uint32_t rows);
// Starts a walk along start-end; false when the segment does not reach the grid. The
// walk stops at the segment's end.
bool GridWalkSegment(GridWalk* walk, const MathVec2& start, const MathVec2& end);
// Starts an endless walk from start along direction, kept within the cells of the clip
// world rectangle; false when it does not reach the grid inside the clip window.
bool GridWalkRay(GridWalk* walk, const MathVec2& start, const MathVec2& direction, const float clip[4]);
// Moves into the next cell; false when the walk ends or would leave the grid (or the
// clip window). Callers process the current cell, then call this until it fails.
bool GridWalkNext(GridWalk* walk);
// The current cell's world rectangle {x0, y0, x1, y1}.
void GridWalkGetCellRect(const GridWalk* walk, float rect[4]);

// Winding number of the closed polygon around the point, nonzero = inside. Each edge's
// cross product with the point is truncated toward zero first, so an edge passing
// within less than one unit of cross product counts as running through the point and
// is not counted. An empty polygon contains nothing.
bool PolygonContainsPoint(const MathVec2& point, const TArray<MathVec2>& polygon);
// Centre = the mean of the points; squared radius = the largest squared distance of a
// point from it. No points: centre (0, 0), squared radius 0.
void PointsBoundingCircle(const TArray<MathVec2>& points, MathVec2* centre, float* radiusSquared);

// A rectangle of visibility bits {x0, y0, x1, y1} at a visibility mip level (0 to 4;
// 2^(4 - level) bits per chunk) made relative to the window of 25 x 25 chunks whose
// centre chunk (cx, cy) sits at index 12. A start left of or above the window is set
// to 0; the size is kept.
void PartitionVisRectToWindow(const int32_t rect[4], int32_t cx, int32_t cy, unsigned level, int32_t out[4]);

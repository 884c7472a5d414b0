// GridWalk: the cell walk. The current cell is carried as four edges that shift by one
// cell size per step, so a long walk never recomputes its cell from the position and
// cannot skip or repeat a cell through rounding; only entering the grid divides.
#include "Engine/Services/GridWalk/GridWalk.h"

#include <cmath>
#include <limits>

namespace {

void SetEdges(GridWalkEdge edges[4], float x0, float y0, float x1, float y1) {
    const float w = x1 - x0, h = y1 - y0;
    edges[GRID_WALK_EDGE_TOP] = {x0, y1, w, 0.0f};
    edges[GRID_WALK_EDGE_BOTTOM] = {x1, y0, -w, 0.0f};
    edges[GRID_WALK_EDGE_LEFT] = {x0, y0, 0.0f, h};
    edges[GRID_WALK_EDGE_RIGHT] = {x1, y1, 0.0f, -h};
}

// Where the ray meets the edge: its distance t along the direction and the position u
// along the edge (0 at its start, 1 at its end); false when they are parallel.
bool HitEdge(const GridWalk* walk, const GridWalkEdge& edge, float* t, float* u) {
    return MathIntersectLines2(MathVec2{edge.x, edge.y}, MathVec2{edge.dx, edge.dy}, walk->position, walk->direction, u,
                               t);
}

// Moves the walk to where it crosses the edge, within what it may still travel.
bool GridWalkCrossEdge(GridWalk* walk, const GridWalkEdge& edge) {
    float t, u;
    if (!HitEdge(walk, edge, &t, &u))
        return false;
    if (!(u >= 0.0f && u <= 1.0f && t >= 0.0f && t <= walk->remaining))
        return false;
    walk->position.x += t * walk->direction.x;
    walk->position.y += t * walk->direction.y;
    walk->remaining -= t;
    return true;
}

void ShiftEdges(GridWalk* walk, float dx, float dy) {
    for (GridWalkEdge& edge : walk->edges) {
        edge.x += dx;
        edge.y += dy;
    }
}

// Finds the cell the walk starts in, first moving a start outside the grid to where
// the ray meets the grid's border.
bool GridWalkEnter(GridWalk* walk) {
    const float gx0 = walk->rect[0], gy0 = walk->rect[1], gx1 = walk->rect[2], gy1 = walk->rect[3];
    MathVec2& p = walk->position;
    if (!(p.x >= gx0 && p.x < gx1 && p.y >= gy0 && p.y < gy1)) {
        if (walk->direction.x == 0.0f && walk->direction.y == 0.0f)
            return false;
        GridWalkEdge border[4];
        SetEdges(border, gx0, gy0, gx1, gy1);
        static const unsigned order[4] = {GRID_WALK_EDGE_TOP, GRID_WALK_EDGE_BOTTOM, GRID_WALK_EDGE_RIGHT,
                                          GRID_WALK_EDGE_LEFT};
        float limit = walk->remaining;
        bool hit = false;
        for (unsigned e : order) {
            float t, u;
            if (HitEdge(walk, border[e], &t, &u) && u >= 0.0f && u <= 1.0f && t >= 0.0f && t <= limit) {
                limit = t;
                hit = true;
            }
        }
        if (!hit)
            return false;
        walk->remaining -= limit;
        p.x += limit * walk->direction.x;
        p.y += limit * walk->direction.y;
    }
    p.x = p.x < gx0 ? gx0 : p.x > gx1 ? gx1 : p.x;
    p.y = p.y < gy0 ? gy0 : p.y > gy1 ? gy1 : p.y;
    const float w = walk->cellSize[0], h = walk->cellSize[1];
    uint32_t column = MathFloorToUnsigned((p.x - gx0) / w), row = MathFloorToUnsigned((gy1 - p.y) / h);
    column = column < walk->counts[0] - 1 ? column : walk->counts[0] - 1;
    row = row < walk->counts[1] - 1 ? row : walk->counts[1] - 1;
    walk->cell[0] = column;
    walk->cell[1] = row;
    if (walk->clipped &&
        !(column >= walk->clip[0] && column < walk->clip[2] && row >= walk->clip[1] && row < walk->clip[3]))
        return false;
    const float x0 = w * (float)column + gx0, y1 = gy1 - h * (float)row;
    SetEdges(walk->edges, x0, y1 - h, x0 + w, y1);
    return true;
}

} // namespace

void GridWalkInit(GridWalk* walk, const float rect[4], uint32_t columns, uint32_t rows) {
    walk->clipped = 0;
    for (uint32_t& c : walk->clip)
        c = 0;
    walk->counts[0] = columns;
    walk->counts[1] = rows;
    for (unsigned i = 0; i < 4; ++i)
        walk->rect[i] = rect[i];
    walk->cellSize[0] = (rect[2] - rect[0]) / (float)columns;
    walk->cellSize[1] = (rect[3] - rect[1]) / (float)rows;
}

bool GridWalkSegment(GridWalk* walk, const MathVec2& start, const MathVec2& end) {
    MathVec2 d;
    MathVec2Sub(&d, end, start);
    if (d.x == 0.0f && d.y == 0.0f) {
        walk->remaining = 0.0f;
        walk->direction = {0.0f, 0.0f};
    } else {
        walk->remaining = std::sqrt(d.x * d.x + d.y * d.y);
        MathVec2Scale(&walk->direction, d, 1.0f / walk->remaining);
    }
    walk->position = start;
    return GridWalkEnter(walk);
}

bool GridWalkRay(GridWalk* walk, const MathVec2& start, const MathVec2& direction, const float clip[4]) {
    walk->clipped = 1;
    walk->position = start;
    walk->direction = direction;
    walk->remaining = std::numeric_limits<float>::infinity();
    // The clip rectangle's cells: its overlap with the grid, rows counted from the top.
    MathRect overlap;
    MathRectIntersect(&overlap, MathRect{clip[0], clip[1], clip[2], clip[3]},
                      MathRect{walk->rect[0], walk->rect[1], walk->rect[2], walk->rect[3]});
    const float w = walk->cellSize[0], h = walk->cellSize[1];
    if (!MathRectIsValid(overlap))
        return false;
    walk->clip[0] = MathFloorToUnsigned((overlap.left - walk->rect[0]) / w);
    walk->clip[1] = MathFloorToUnsigned((walk->rect[3] - overlap.bottom) / h);
    walk->clip[2] = MathCeilToUnsigned((overlap.right - walk->rect[0]) / w);
    walk->clip[3] = MathCeilToUnsigned((walk->rect[3] - overlap.top) / h);
    return GridWalkEnter(walk);
}

bool GridWalkNext(GridWalk* walk) {
    const float w = walk->cellSize[0], h = walk->cellSize[1];
    bool moved = false;
    if (walk->direction.y > 0.0f && GridWalkCrossEdge(walk, walk->edges[GRID_WALK_EDGE_TOP])) {
        walk->cell[1] -= 1;
        ShiftEdges(walk, 0.0f, h);
        moved = true;
    } else if (walk->direction.y < 0.0f && GridWalkCrossEdge(walk, walk->edges[GRID_WALK_EDGE_BOTTOM])) {
        walk->cell[1] += 1;
        ShiftEdges(walk, 0.0f, -h);
        moved = true;
    }
    if (!moved) {
        if (walk->direction.x > 0.0f && GridWalkCrossEdge(walk, walk->edges[GRID_WALK_EDGE_RIGHT])) {
            walk->cell[0] += 1;
            ShiftEdges(walk, w, 0.0f);
        } else if (walk->direction.x < 0.0f && GridWalkCrossEdge(walk, walk->edges[GRID_WALK_EDGE_LEFT])) {
            walk->cell[0] -= 1;
            ShiftEdges(walk, -w, 0.0f);
        } else {
            return false;
        }
    }
    // Column or row -1 wraps to a huge unsigned number and fails like any step out.
    if (walk->clipped)
        return walk->cell[0] >= walk->clip[0] && walk->cell[0] < walk->clip[2] && walk->cell[1] >= walk->clip[1] &&
               walk->cell[1] < walk->clip[3];
    return walk->cell[0] < walk->counts[0] && walk->cell[1] < walk->counts[1];
}

void GridWalkGetCellRect(const GridWalk* walk, float rect[4]) {
    const GridWalkEdge& top = walk->edges[GRID_WALK_EDGE_TOP];
    rect[0] = top.x;
    rect[1] = top.y - walk->cellSize[1];
    rect[2] = top.x + walk->cellSize[0];
    rect[3] = top.y;
}

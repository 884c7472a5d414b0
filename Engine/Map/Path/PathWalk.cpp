// PathWalk: the straight walk over the walkable planes. A point moves along a direction
// for a distance, trapezoid by trapezoid, through shared horizontal edges and portals;
// at a wall it stops (mode 1) or slides along the boundary (mode 0). The points where
// the movement bends are emitted.
//
// Every loop is bounded (500 crossings per free walk, 500 slide cycles, 500 wall pieces
// per slide, 21 boundary steps per piece); a walk that reaches a bound fails with no
// points, and its message is logged once per run. Path data is outside data: a portal
// without a pair is a wall, and a missing trapezoid ends the walk with a failure.
#include "Engine/Map/Path/PathLocal.h"

#include "Base/Rtl/RtlMath.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace {

// Moves a Walker in turns: Walker::FreeWalk follows the direction until the distance is spent or a
// wall is met, and Walker::Slide follows walls until the direction leads back into open ground.
// The wall is handed over in the walker's piece, which CrossTopOrBottom and CrossSide set and
// NextPiece continues around the boundary. After a change of trapezoid the edges must be reloaded
// before the next free walk. PathWalkDirectImpl drives the turns and hands out the point count at
// the end, so a failed walk reports none.
constexpr unsigned EDGE_TOP = 0, EDGE_RIGHT = 1, EDGE_BOTTOM = 2, EDGE_LEFT = 3, EDGES = 4, EDGE_NONE = 4;
constexpr unsigned MAX_CROSSINGS = 500;
constexpr unsigned MAX_CYCLES = 500;
constexpr unsigned MAX_PIECES = 500;
constexpr unsigned MAX_BOUNDARY_STEPS = 20;

std::atomic<bool> s_limitLogged{false};

uint32_t Bits(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

struct Vec {
    float x, y;
};

float Dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y;
}

float CrossV(Vec a, Vec b) {
    return a.x * b.y - a.y * b.x;
}

// The zero vector stays zero, so a dot product with it gives 0 and nothing is divided by zero.
Vec Unit(Vec v) {
    float r = v.x * v.x + v.y * v.y;
    if (r == 0)
        return {0, 0};
    MathFastRecipSqrt(&r);
    return {v.x * r, v.y * r};
}

struct Edge {
    Vec start, vector;
};

struct Piece {
    // Start to end runs clockwise around the walkable ground, whichever way the walker goes, so
    // that ground lies to the right of the vector. Slide relies on this to tell when the walk can
    // leave the wall.
    Vec start, end;
    unsigned edge;
    PathTrapezoid* trapezoid;
    uint32_t plane;
    Vec vector;
    bool flag; // the walker runs towards the start
};

struct Walker {
    Path* path;
    Vec pos;
    uint32_t plane;
    PathTrapezoid* trapezoid;
    Vec dir;
    // Distance still to go. Exactly 0 ends the walk, and the loops compare against that value.
    float remaining;
    Edge edges[EDGES];
    unsigned leftBy = EDGE_NONE;
    Piece piece{};
    bool hasPiece = false;
    MapPoint start;
    // Output.
    MapPoint* points;
    unsigned count = 0, maxCount;

    // The edges run clockwise: top eastwards, right downwards, bottom westwards, left upwards.
    // Their indices follow the same order, so the edge opposite e is (e + 2) % 4.
    void LoadEdges() {
        const PathTrapezoid* t = trapezoid;
        edges[EDGE_TOP] = {{t->topLeftX, t->topY}, {t->topRightX - t->topLeftX, 0}};
        edges[EDGE_RIGHT] = {{t->topRightX, t->topY}, {t->bottomRightX - t->topRightX, t->bottomY - t->topY}};
        edges[EDGE_BOTTOM] = {{t->bottomRightX, t->bottomY}, {t->bottomLeftX - t->bottomRightX, 0}};
        edges[EDGE_LEFT] = {{t->bottomLeftX, t->bottomY}, {t->topLeftX - t->bottomLeftX, t->topY - t->bottomY}};
    }

    void Emit() { EmitAs(plane, trapezoid); }
    void EmitAs(uint32_t p, const PathTrapezoid* t) {
        if (count >= maxCount)
            return;
        if (count) {
            MapPoint& last = points[count - 1];
            // A repeated position adds no point. In a new plane it overwrites the last one, as
            // when the walker passes a portal without moving.
            if (last.x == pos.x && last.y == pos.y) {
                if (last.plane != p)
                    last = MapPoint{pos.x, pos.y, p, PathHintOf(t)};
                return;
            }
        }
        points[count++] = MapPoint{pos.x, pos.y, p, PathHintOf(t)};
    }

    bool Closed(uint32_t target) const {
        // A plane number past the end of the flag table counts as open.
        return target < path->planeFlags.Count() && (path->planeFlags[target] & PATH_PLANE_CLOSED);
    }

    void LimitReached(unsigned limit) {
        // The exchange returns the old value, so even with concurrent walks one caller gets to log
        // until PathWalkResetMessages clears the flag.
        if (s_limitLogged.exchange(true))
            return;
        PathLogMsg(u"PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)  value < %d", (int)PathMapId(), Bits(start.x),
                   Bits(start.y), (int)start.plane, Bits(dir.x), Bits(dir.y), (int)limit);
    }

    void Misplaced() {
        PathLogMsg(u"PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)", (int)PathMapId(), Bits(start.x), Bits(start.y),
                   (int)start.plane, Bits(dir.x), Bits(dir.y));
    }

    void SetWall(Vec a, Vec b, unsigned edge) {
        piece.start = a;
        piece.end = b;
        piece.edge = edge;
        piece.trapezoid = trapezoid;
        piece.plane = plane;
        piece.vector = {b.x - a.x, b.y - a.y};
        // Chooses the way to slide. A top wall from (0, 10) to (20, 10) met with direction (-0.6,
        // 0.8) gives -0.6, so the walker slides to the start at (0, 10). A wall met head-on gives
        // 0 and also leads to the start.
        piece.flag = Dot(Unit(piece.vector), dir) <= 0;
        hasPiece = true;
    }

    int FreeWalk();
    int CrossTopOrBottom(unsigned edge);
    int CrossSide(unsigned edge);
    int Slide(bool* leftWalls);
    int NextPiece(Piece* next);
};

// 1: crossed into a neighbour; 0: reached a wall (piece set).
int Walker::CrossTopOrBottom(unsigned edge) {
    const PathTrapezoid* t = trapezoid;
    const bool top = edge == EDGE_TOP;
    PathTrapezoid* const* n = top ? t->above : t->below;
    const float left = top ? t->topLeftX : t->bottomLeftX, right = top ? t->topRightX : t->bottomRightX;
    const float y = top ? t->topY : t->bottomY;
    struct Overlap {
        float start, end;
    } o[2];
    unsigned count = 0;
    for (unsigned i = 0; i < 2; ++i) {
        if (!n[i])
            continue;
        const float nl = top ? n[i]->bottomLeftX : n[i]->topLeftX, nr = top ? n[i]->bottomRightX : n[i]->topRightX;
        const float ny = top ? n[i]->bottomY : n[i]->topY;
        // A neighbour whose edge is off by 0.01 or more is logged, but the walk still uses it.
        if (std::fabs(ny - y) >= 0.01f)
            Misplaced();
        o[count++] = {std::fmax(left, nl), std::fmin(right, nr)};
    }
    // The neighbours are taken as ordered from west to east. On an edge of 0..30 with overlaps
    // 5..10 and 20..30, x = 3 meets the wall 0..5, x = 7 enters n[0] and x = 15 meets the wall
    // 10..20.
    PathTrapezoid* into = nullptr;
    Vec wallA{}, wallB{};
    const float x = pos.x;
    // The overlaps are packed while n keeps its gaps: with n[0] null, o[0] describes n[1].
    PathTrapezoid* first = n[0] ? n[0] : n[1];
    if (count == 0) {
        wallA = {left, y};
        wallB = {right, y};
    } else if (x < o[0].start) {
        wallA = {left, y};
        wallB = {o[0].start, y};
    } else if (x > o[count - 1].end) {
        wallA = {o[count - 1].end, y};
        wallB = {right, y};
    } else if (count == 1) {
        into = first;
    } else if (x == o[0].end && x == o[1].start) {
        // On the seam of two touching neighbours the direction decides. This has to come before
        // the next test, which would give the seam to n[0] each time.
        into = dir.x > 0 ? n[1] : n[0];
    } else if (x <= o[0].end) {
        into = n[0];
    } else if (x >= o[1].start) {
        into = n[1];
    } else {
        wallA = {o[0].end, y};
        wallB = {o[1].start, y};
    }
    if (into) {
        // No point is written: plane and direction stay the same, so the line does not bend here.
        trapezoid = into;
        LoadEdges();
        return 1;
    }
    // Walls along the top run west to east, along the bottom east to west.
    if (top)
        SetWall(wallA, wallB, edge);
    else
        SetWall(wallB, wallA, edge);
    return 0;
}

// Enters the first partner trapezoid whose facing edge covers the position. Without a usable
// portal or a fitting partner the whole side edge becomes the wall, including any part that a
// partner does cover.
int Walker::CrossSide(unsigned edge) {
    const PathTrapezoid* t = trapezoid;
    const bool leftSide = edge == EDGE_LEFT;
    const uint16_t index = leftSide ? t->portalLeft : t->portalRight;
    const PathMap& m = path->staticData->map[plane];
    if (index != PATH_NO_PORTAL && index < m.portalCount) {
        const PathPortal& portal = m.portals[index];
        if (portal.pair && !Closed(portal.targetPlane)) {
            const PathPortal* pair = portal.pair;
            for (uint32_t i = 0; i < pair->trapezoidCount; ++i) {
                PathTrapezoid* u = pair->trapezoids[i];
                // The partner's facing edge: its right edge behind a left portal, and the reverse.
                const Vec a = leftSide ? Vec{u->topRightX, u->topY} : Vec{u->bottomLeftX, u->bottomY};
                const Vec b = leftSide ? Vec{u->bottomRightX, u->bottomY} : Vec{u->topLeftX, u->topY};
                const Vec v{b.x - a.x, b.y - a.y};
                const float lengthSq = Dot(v, v);
                // The position projected onto the partner's edge, 0 at a and 1 at b, with one
                // percent of slack. An edge from (50, 20) to (50, 0) and a walker at (50, 20.1)
                // give -0.005, which still enters. An edge without length counts as 0 and is
                // accepted.
                const float f = lengthSq ? Dot({pos.x - a.x, pos.y - a.y}, v) / lengthSq : 0;
                if (f >= -0.01f && f <= 1.01f) {
                    trapezoid = u;
                    plane = pair->plane;
                    // The plane changes here, so the crossing gets its own point although the line
                    // runs on straight.
                    Emit();
                    LoadEdges();
                    return 1;
                }
            }
        }
    }
    if (leftSide)
        SetWall({t->bottomLeftX, t->bottomY}, {t->topLeftX, t->topY}, edge);
    else
        SetWall({t->topRightX, t->topY}, {t->bottomRightX, t->bottomY}, edge);
    return 0;
}

// 1: the walk ended or met a wall; 0: the crossing limit.
int Walker::FreeWalk() {
    for (unsigned crossings = 0;; ++crossings) {
        if (crossings > MAX_CROSSINGS) {
            LimitReached(MAX_CROSSINGS);
            return 0;
        }
        // The edge just entered through is left out, or the walk could pick it again at a distance
        // near 0. Leaving by the top (0) means entering by the bottom (2).
        const unsigned enteredBy = leftBy == EDGE_NONE ? EDGE_NONE : (leftBy + 2) % EDGES;
        // PathWalkDirectImpl keeps dir.y away from 0, so one horizontal edge lies ahead and the
        // other behind; the one behind is not tested.
        const unsigned order[3] = {dir.y > 0 ? EDGE_TOP : EDGE_BOTTOM, EDGE_LEFT, EDGE_RIGHT};
        float t[EDGES], s[EDGES];
        bool hit[EDGES] = {}, tested[EDGES] = {};
        int best = -1;
        for (unsigned e : order) {
            if (e == enteredBy)
                continue;
            const Edge& g = edges[e];
            const float denom = CrossV(dir, g.vector);
            if (denom == 0)
                continue;
            const Vec d{g.start.x - pos.x, g.start.y - pos.y};
            // Solves pos + t * dir = start + s * vector. As dir has about unit length, t is a
            // distance, and s between 0 and 1 lies on the edge.
            t[e] = CrossV(d, g.vector) / denom;
            s[e] = CrossV(d, dir) / denom;
            tested[e] = true;
            hit[e] = s[e] >= -0.001f && s[e] <= 1.001f;
            // The line also meets the boundary behind the walker; the greatest t is the exit
            // ahead.
            if (hit[e] && (best < 0 || t[e] > t[best]))
                best = (int)e;
        }
        unsigned exit;
        // Rounding can make the line miss each edge narrowly. The edge missed by the least is
        // taken: s = 1.004 is off by 0.003 and beats s = -0.006, which is off by 0.005.
        if (best < 0) {
            float nearest = INFINITY;
            int chosen = -1;
            for (unsigned e : order) {
                if (!tested[e])
                    continue;
                const float off = s[e] < -0.001f ? -0.001f - s[e] : s[e] - 1.001f;
                if (off < nearest) {
                    nearest = off;
                    chosen = (int)e;
                }
            }
            if (chosen < 0) {
                Misplaced();
                return 0;
            }
            exit = (unsigned)chosen;
        } else {
            exit = (unsigned)best;
            unsigned ties = 0;
            for (unsigned e : order)
                ties += hit[e] && t[e] >= t[best] - 0.01f;
            // At a corner the edge that runs away from it closest to the walk's direction wins. In
            // a square of 0..10, from (7, 6) with direction (0.6, 0.8), top and right are both met
            // at t = 5. From (10, 10) they lead along (-1, 0) and (0, -1), giving -0.6 and -0.8,
            // so the top is taken.
            if (ties > 1) {
                const PathTrapezoid* z = trapezoid;
                const bool nearTop = std::fabs(z->topY - pos.y) < std::fabs(z->bottomY - pos.y);
                const float y = nearTop ? z->topY : z->bottomY;
                const float l = nearTop ? z->topLeftX : z->bottomLeftX, r = nearTop ? z->topRightX : z->bottomRightX;
                const Vec corner{std::fabs(l - pos.x) < std::fabs(r - pos.x) ? l : r, y};
                float bestDot = -INFINITY;
                for (unsigned e : order) {
                    if (!hit[e] || t[e] < t[best] - 0.01f)
                        continue;
                    if ((e == EDGE_LEFT || e == EDGE_RIGHT) && z->topY == z->bottomY)
                        continue;
                    const Edge& g = edges[e];
                    const Vec a = g.start, b{g.start.x + g.vector.x, g.start.y + g.vector.y};
                    const Vec da{a.x - corner.x, a.y - corner.y}, db{b.x - corner.x, b.y - corner.y};
                    const Vec away = Dot(da, da) <= Dot(db, db) ? Vec{b.x - a.x, b.y - a.y} : Vec{a.x - b.x, a.y - b.y};
                    const float d = Dot(Unit(away), dir);
                    if (d > bestDot) {
                        bestDot = d;
                        exit = e;
                    }
                }
            }
        }

        // The exit point, clamped onto the edge.
        const PathTrapezoid* z = trapezoid;
        const float te = t[exit];
        Vec point;
        bool clamped = false;
        if (exit == EDGE_TOP || exit == EDGE_BOTTOM) {
            // The height is read from the trapezoid and not computed, so rounding does not build
            // up from crossing to crossing.
            const float y = exit == EDGE_TOP ? z->topY : z->bottomY;
            const float l = exit == EDGE_TOP ? z->topLeftX : z->bottomLeftX;
            const float r = exit == EDGE_TOP ? z->topRightX : z->bottomRightX;
            float x = pos.x + te * dir.x;
            clamped = x < l || x > r;
            x = x < l ? l : x > r ? r : x;
            point = {x, y};
        } else {
            point = {pos.x + te * dir.x, pos.y + te * dir.y};
            const Edge& g = edges[exit];
            const Vec a = g.start, b{g.start.x + g.vector.x, g.start.y + g.vector.y};
            const Vec topCorner = a.y >= b.y ? a : b, bottomCorner = a.y >= b.y ? b : a;
            if (point.y > z->topY) {
                point = topCorner;
                clamped = true;
            } else if (point.y < z->bottomY) {
                point = bottomCorner;
                clamped = true;
            }
        }
        // A walker slightly beyond the edge gets a negative t, which must not add to the remaining
        // distance.
        float travelled = te < 0 ? 0 : te;
        // Clamping moved the point off the line, so t no longer measures the way to it.
        if (clamped) {
            const Vec d{point.x - pos.x, point.y - pos.y};
            travelled = std::sqrt(Dot(d, d));
        }
        if (travelled > remaining) {
            pos = {pos.x + remaining * dir.x, pos.y + remaining * dir.y};
            remaining = 0;
        } else {
            pos = point;
            remaining -= travelled;
        }
        if (remaining == 0) {
            const float* rect = path->staticData->mapRect;
            // A walk that ends more than 1024 units outside the map rectangle still succeeds, but
            // its end point is not written.
            if (pos.x >= rect[0] - 1024 && pos.x < rect[2] + 1024 && pos.y >= rect[1] - 1024 && pos.y < rect[3] + 1024)
                Emit();
            return 1;
        }
        leftBy = exit;
        const int crossed = exit == EDGE_TOP || exit == EDGE_BOTTOM ? CrossTopOrBottom(exit) : CrossSide(exit);
        if (!crossed) {
            Emit();
            return 1;
        }
    }
}

// The next wall piece along the boundary from the walker's position, in the sense of the
// current piece's flag (0 clockwise). 1 with *next set; 0 at the step limit.
int Walker::NextPiece(Piece* next) {
    const bool ccw = piece.flag;
    // The edge that follows each edge at a corner: first column clockwise, second
    // counter-clockwise.
    static const unsigned after[EDGES][2] = {
        {EDGE_RIGHT, EDGE_LEFT}, {EDGE_BOTTOM, EDGE_TOP}, {EDGE_LEFT, EDGE_RIGHT}, {EDGE_TOP, EDGE_BOTTOM}};
    PathTrapezoid* t = piece.trapezoid;
    uint32_t p = piece.plane;
    unsigned edge = after[piece.edge][ccw];
    for (unsigned steps = 0;; ++steps) {
        if (steps > MAX_BOUNDARY_STEPS) {
            LimitReached(MAX_BOUNDARY_STEPS);
            return 0;
        }
        if (!t) {
            Misplaced();
            return 0;
        }
        const bool top = edge == EDGE_TOP;
        if (edge == EDGE_TOP || edge == EDGE_BOTTOM) {
            PathTrapezoid* const* n = top ? t->above : t->below;
            const float l = top ? t->topLeftX : t->bottomLeftX, r = top ? t->topRightX : t->bottomRightX;
            const float y = top ? t->topY : t->bottomY;
            // The tip of a triangle has no width and no neighbour, so the boundary goes straight
            // on to the next side.
            if (!n[0] && !n[1] && l == r) {
                edge = top ? (ccw ? EDGE_LEFT : EDGE_RIGHT) : (ccw ? EDGE_RIGHT : EDGE_LEFT);
                continue;
            }
            // Stretches in x order: walls and overlaps.
            struct Stretch {
                // At most five: wall, opening, wall, opening, wall. A null neighbour marks a wall,
                // and walls may have no width.
                float a, b;
                PathTrapezoid* into;
            } stretches[5];
            unsigned count = 0;
            float at = l;
            for (unsigned i = 0; i < 2; ++i) {
                if (!n[i])
                    continue;
                const float nl = top ? n[i]->bottomLeftX : n[i]->topLeftX;
                const float nr = top ? n[i]->bottomRightX : n[i]->topRightX;
                const float os = std::fmax(l, nl), oe = std::fmin(r, nr);
                stretches[count++] = {at, os, nullptr};
                stretches[count++] = {os, oe, n[i]};
                at = oe;
            }
            stretches[count++] = {at, r, nullptr};
            // The travel runs east along the top with flag 0 and along the bottom with flag 1.
            const bool east = top != ccw;
            const Stretch* s = nullptr;
            for (unsigned i = 0; i < count && !s; ++i) {
                const Stretch& c = stretches[i];
                // A point between two stretches belongs to the one ahead. With a wall 0..10 and an
                // opening 10..20, x = 10 takes the opening going east and the wall going west.
                // Stretches without width are left to the looser test below.
                if (pos.x > c.a && pos.x < c.b)
                    s = &c;
                else if (east ? pos.x == c.a && c.b > c.a : pos.x == c.b && c.b > c.a)
                    s = &c;
            }
            if (!s)
                for (unsigned i = 0; i < count && !s; ++i)
                    if (pos.x >= stretches[i].a && pos.x <= stretches[i].b)
                        s = &stretches[i];
            if (!s)
                s = pos.x < l ? &stretches[0] : &stretches[count - 1];
            if (s->into) {
                // At an opening the boundary turns into the neighbour and follows its near side;
                // going east along a top, that is the neighbour's left edge.
                t = s->into;
                edge = top != ccw ? EDGE_LEFT : EDGE_RIGHT;
                continue;
            }
            const Vec a{s->a, y}, b{s->b, y};
            *next = {top ? a : b, top ? b : a, edge, t, p, {}, ccw};
            next->vector = {next->end.x - next->start.x, next->end.y - next->start.y};
            return 1;
        }
        const bool leftSide = edge == EDGE_LEFT;
        const Vec cTop = leftSide ? Vec{t->topLeftX, t->topY} : Vec{t->topRightX, t->topY};
        const Vec cBottom = leftSide ? Vec{t->bottomLeftX, t->bottomY} : Vec{t->bottomRightX, t->bottomY};
        auto near = [this](Vec c) { return std::fabs(c.x - pos.x) <= 0.01f && std::fabs(c.y - pos.y) <= 0.01f; };
        // Having come through a portal, the walker may stand away from both corners of this side.
        // The boundary then goes on along the top or bottom: clockwise through a right portal,
        // that is the partner's top.
        if (!near(cTop) && !near(cBottom)) {
            edge = leftSide == ccw ? EDGE_TOP : EDGE_BOTTOM;
            continue;
        }
        const uint16_t index = leftSide ? t->portalLeft : t->portalRight;
        const PathMap& m = path->staticData->map[p];
        if (index != PATH_NO_PORTAL && index < m.portalCount && m.portals[index].pair &&
            !Closed(m.portals[index].targetPlane)) {
            const PathPortal* pair = m.portals[index].pair;
            // Down the edge: the right edge clockwise, the left edge counter-clockwise.
            const bool down = leftSide == ccw;
            PathTrapezoid* chosen = nullptr;
            for (uint32_t i = 0; i < pair->trapezoidCount && !chosen; ++i) {
                PathTrapezoid* u = pair->trapezoids[i];
                // The first partner in list order that reaches down to the walker is taken. Going
                // up, one whose bottom is exactly at the walker's height is accepted in the second
                // pass, when nothing lower was found.
                if (down ? u->bottomY <= pos.y : u->bottomY < pos.y)
                    chosen = u;
            }
            if (!down && !chosen)
                for (uint32_t i = 0; i < pair->trapezoidCount; ++i)
                    if (pair->trapezoids[i]->bottomY == pos.y)
                        chosen = pair->trapezoids[i];
            if (chosen) {
                // The same side again: the pair's own portal edge leads straight back
                // here, and the boundary beyond goes on from the far side's corner.
                t = chosen;
                p = pair->plane;
                continue;
            }
        }
        *next = {leftSide ? cBottom : cTop, leftSide ? cTop : cBottom, edge, t, p, {}, ccw};
        next->vector = {next->end.x - next->start.x, next->end.y - next->start.y};
        return 1;
    }
}

// 1: the walk goes on (leftWalls set when a free walk follows) or ended; 0: failure.
int Walker::Slide(bool* leftWalls) {
    *leftWalls = false;
    for (unsigned pieces = 0;; ++pieces) {
        if (pieces > MAX_PIECES) {
            LimitReached(MAX_PIECES);
            return 0;
        }
        // Clockwise pieces are followed to their end, the others to their start.
        const Vec target = piece.flag ? piece.start : piece.end;
        const Vec way{target.x - pos.x, target.y - pos.y};
        const float length = std::sqrt(Dot(way, way));
        if (remaining < length) {
            // Sliding spends the distance at full length and does not reduce it by the angle to
            // the wall. With 5 left and a way of (6, 8), length 10, the share is 0.5 and the
            // walker moves by (3, 4).
            const float share = remaining / length;
            pos = {pos.x + share * way.x, pos.y + share * way.y};
            remaining = 0;
        } else {
            pos = target;
            remaining -= length;
        }
        if (remaining == 0) {
            Emit();
            return 1;
        }
        Piece next;
        if (!NextPiece(&next))
            return 0;
        const float lengthSq = Dot(next.vector, next.vector);
        if (lengthSq == 0 && !next.trapezoid) {
            Emit();
            remaining = 0;
            return 1;
        }
        // Pieces shorter than 0.01 skip these direction tests, so a tiny edge neither frees nor
        // stops the walker.
        if (lengthSq >= 0.0001f) {
            const Vec w = Unit(next.vector);
            // Negative means the direction points to the right of the clockwise wall, into
            // walkable ground. On a top wall w = (1, 0), a direction of (0.6, -0.8) gives -0.8 and
            // the walker leaves. A piece in another plane also ends the slide.
            if (w.x * dir.y - w.y * dir.x < 0 || next.plane != plane) {
                plane = next.plane;
                trapezoid = next.trapezoid;
                Emit();
                LoadEdges();
                // The walker stands on the boundary without having entered by an edge, so the next
                // free walk has to test each edge ahead.
                leftBy = EDGE_NONE;
                *leftWalls = true;
                return 1;
            }
            const float along = next.flag ? -Dot(w, dir) : Dot(w, dir);
            // The next wall would carry the walker back against its direction, so it stops in the
            // corner. Counter-clockwise with w = (1, 0) and direction (0.6, 0.8), the value is
            // -0.6.
            if (along < 0) {
                Emit();
                remaining = 0;
                return 1;
            }
        }
        // A point is written where two walls meet at an angle; pieces in one line pass without
        // one.
        if (lengthSq != 0 && CrossV(Unit(next.vector), Unit(piece.vector)) != 0) {
            plane = next.plane;
            trapezoid = next.trapezoid;
            Emit();
        }
        plane = next.plane;
        trapezoid = next.trapezoid;
        piece = next;
    }
}

} // namespace

void PathWalkResetMessages() {
    s_limitLogged = false;
}

// Returns 0 for a failed walk and 1 otherwise, also when the start lies on no trapezoid, which
// gives no points. After a failure the array may hold entries that the count does not report. The
// direction should have length 1, since distances are measured with it. The start gets no point of
// its own.
int PathWalkDirectImpl(Path* path, const MapPoint& start, const float direction[2], float distance, uint32_t mode,
                       unsigned maxCount, unsigned* count, MapPoint* points) {
    *count = 0;
    MapPoint located;
    PathTrapezoid* t = LocatePoint(path, start, &located);
    if (!t)
        return 1;
    Walker w;
    w.path = path;
    w.pos = {located.x, located.y};
    w.plane = located.plane;
    w.trapezoid = t;
    w.start = start;
    w.points = points;
    w.maxCount = maxCount;
    w.remaining = distance;
    float dx = direction[0], dy = direction[1];
    // Keeps both components away from 0, because FreeWalk chooses top or bottom by the sign of
    // dir.y and finds no crossing with parallel edges. (1, 0) becomes (0.999999, 0.001). An almost
    // flat direction tilts up even if it pointed slightly down.
    if (std::fabs(dy) < 0.001f) {
        dx = dx > 0 ? 0.999999f : -0.999999f;
        dy = 0.001f;
    } else if (std::fabs(dx) < 0.001f) {
        dx = 0.001f;
        dy = dy > 0 ? 0.999999f : -0.999999f;
    }
    w.dir = {dx, dy};
    w.LoadEdges();
    if (!w.FreeWalk())
        return 0;
    if (mode == 1) {
        *count = w.count;
        return 1;
    }
    const PathTrapezoid* previous = nullptr;
    for (unsigned cycles = 0; w.remaining != 0; ++cycles) {
        if (cycles > MAX_CYCLES) {
            w.LimitReached(MAX_CYCLES);
            return 0;
        }
        // A turn of slide and free walk that ends in the trapezoid it began in counts as no
        // progress; the walk then ends successfully with the points so far.
        if (cycles && w.trapezoid == previous)
            break;
        previous = w.trapezoid;
        if (!w.hasPiece)
            break;
        bool leftWalls = false;
        if (!w.Slide(&leftWalls))
            return 0;
        // The slide spent the distance or stopped in a corner, so no free walk follows.
        if (!leftWalls)
            break;
        if (!w.FreeWalk())
            return 0;
    }
    *count = w.count;
    return 1;
}

int PathWalkDirect(PathData* path, const MapPoint& start, const float direction[2], float distance, uint32_t flags,
                   unsigned maxCount, unsigned* count, MapPoint* points) {
    ASSERTMSG(path, "path");
    ASSERTMSG(count, "pathCount");
    ASSERTMSG(points, "pathArray");
    ASSERTMSG(maxCount, "maxCount");
    if (!path || !count || !points || !maxCount) {
        if (count)
            *count = 0;
        return 0;
    }
    // The flags are the mode of the walk: 1 stops at the first wall, other values slide along it.
    return PathWalkDirectImpl(path, start, direction, distance, flags, maxCount, count, points);
}

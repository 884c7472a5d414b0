// PathFlood: the walkable part of the terrain, found by flooding its triangle grid from
// the map's start points across triangles that are not too steep; the flooded area's
// boundary is traced into closed loops, simplified, cut into the terrain plane's wall
// segments and shuffled.
//
// The grid has a ring of blocked border cells around the terrain, so the flood never
// leaves it and every traced loop closes. Each triangle is visited once through a FIFO
// queue; traced edges are found by hash on their vertex pair. Every index computed from
// outside data is checked against the grid: a walk that would leave it ends the loop it
// was tracing (logged once), never reads outside.
#include "Engine/Map/Path/PathData.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Services/GridWalk/GridWalk.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <deque>

namespace {

constexpr float kCell = 96.0f;
constexpr float kRightAngle = 1.5707964f;
// One grid cell's diagonal squared is 96 * 96 * 2 = 18432, just under this limit, so a vertex a
// whole cell diagonal away from a chord still passes.
constexpr double kChordDistanceSq = 18496.0; // 136 units
constexpr double kChordSum = 300.0;
// Counts failures in a row: an accepted candidate sets the count back to zero, so a chord can
// reach past a few bad vertices to a good one farther on.
constexpr unsigned kChordFailures = 7;
// Compared with the squared cosine of a corner, not the cosine: 0.75 is cos 30 degrees squared, so
// corners sharper than 30 degrees count as spikes whatever the length of their arms.
constexpr double kSpikeCos = 0.75;
// Also a squared cosine: 0.5 belongs to 45 degrees, the angle between a grid line and a cell
// diagonal. Lying just below 0.5, it lets the strict comparison take in an exact 45 degree corner.
constexpr double kSpikeCosShort = (double)0.49999997f; // the float just below 0.5

// Angles in radians. A triangle sloping more than steep can be entered only from one whose slope
// differs by less than step; one sloping more than blocked is not entered at all.
struct Thresholds {
    float steep, blocked, step;
};

Thresholds ThresholdsOf(uint32_t kind) {
    if (kind == 0 || kind == 1)
        return {0.5235988f, 0.6108653f, 0.2617994f};
    return {0.69813174f, 0.7853982f, 0.17453294f};
}

// The slope is the angle between the triangle and the horizontal, in radians; the flags are the
// PATH_TRI_ bits.
struct Triangle {
    float slope;
    uint32_t flags;
};

// Direction steps in (column, row).
constexpr int kStep[6][2] = {{1, 0}, {-1, 0}, {0, -1}, {0, 1}, {1, -1}, {-1, 1}};

// One way to go on from the end of a boundary edge. An offset pair {a, b} stands for a + b * W
// triangles from the current one. With W = 20, {3, -1} takes triangle 46 (row 2, column 3, first
// half) to 29 (row 1, column 4, second half). The way is taken when the triangle at testOffset is
// not flooded; the one at moveOffset then borders the new edge.
struct Continuation {
    int direction;
    int testOffset[2]; // constant, times W
    int moveOffset[2];
};

// Per current direction, the five continuations, sharpest right turn first.
constexpr Continuation kContinue[6][5] = {
    {{5, {1, 0}, {0, 0}}, {3, {2, 0}, {1, 0}}, {0, {3, -1}, {2, 0}}, {4, {2, -1}, {3, -1}}, {2, {1, -1}, {2, -1}}},
    {{4, {-1, 0}, {0, 0}}, {2, {-2, 0}, {-1, 0}}, {1, {-3, 1}, {-2, 0}}, {5, {-2, 1}, {-3, 1}}, {3, {-1, 1}, {-2, 1}}},
    {{0, {1, -1}, {0, 0}}, {4, {0, -1}, {1, -1}}, {2, {-1, -1}, {0, -1}}, {1, {-2, 0}, {-1, -1}}, {5, {-1, 0}, {-2, 0}}},
    {{1, {-1, 1}, {0, 0}}, {5, {0, 1}, {-1, 1}}, {3, {1, 1}, {0, 1}}, {0, {2, 0}, {1, 1}}, {4, {1, 0}, {2, 0}}},
    {{3, {1, 0}, {0, 0}}, {0, {2, -1}, {1, 0}}, {4, {1, -1}, {2, -1}}, {2, {0, -1}, {1, -1}}, {1, {-1, 0}, {0, -1}}},
    {{2, {-1, 0}, {0, 0}}, {1, {-2, 1}, {-1, 0}}, {5, {-1, 1}, {-2, 1}}, {3, {0, 1}, {-1, 1}}, {0, {1, 0}, {0, 1}}},
};

} // namespace

namespace IPath {
// A directed boundary edge between two grid vertices, in columns and rows. The flooded triangle it
// belongs to lies on its right when walking from (x0, y0) to (x1, y1).
struct TraceEdge {
    int32_t x0, y0, x1, y1;
    uint32_t direction;
    uint32_t triangle;
    int32_t next; // hash link, -1 ends
    bool removed;
};
} // namespace IPath

namespace {

// The traced edges of one trace, in creation order, with a hash table on their vertex pair.
class CEdgeTable {
public:
    // The bucket count stays a power of two because lookups mask the key with size - 1. It is at
    // least twice the expected number of edges: 100 expected edges give 256 buckets.
    void Clear(unsigned expected) {
        m_edges.clear();
        unsigned size = 64;
        while (size < expected * 2)
            size *= 2;
        m_buckets.assign(size, -1);
        m_first = 0;
        m_live = 0;
    }
    // The sums don't depend on the edge's direction, so an edge and its reverse land in one
    // bucket; Take tells them apart by comparing the ordered vertices.
    static uint32_t Key(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        return (uint32_t)(x0 + x1) ^ ((uint32_t)(y0 + y1) << 8);
    }
    void Add(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t direction, uint32_t triangle) {
        const uint32_t bucket = Key(x0, y0, x1, y1) & (uint32_t)(m_buckets.size() - 1);
        m_edges.push_back({x0, y0, x1, y1, direction, triangle, m_buckets[bucket], false});
        m_buckets[bucket] = (int32_t)m_edges.size() - 1;
        ++m_live;
    }
    bool Empty() const { return m_live == 0; }
    // The first live edge in creation order, taken out of the table.
    IPath::TraceEdge TakeFirst() {
        // The caller checks Empty first, or this scan would run off the end. m_first only moves
        // forward within a trace, so all scans together pass over each edge once.
        while (m_edges[m_first].removed)
            ++m_first;
        IPath::TraceEdge edge = m_edges[m_first];
        Remove(m_first);
        return edge;
    }
    // Finds and takes out the edge from (x0, y0) to (x1, y1); false when there is none.
    bool Take(int32_t x0, int32_t y0, int32_t x1, int32_t y1, IPath::TraceEdge* out) {
        const uint32_t bucket = Key(x0, y0, x1, y1) & (uint32_t)(m_buckets.size() - 1);
        for (int32_t i = m_buckets[bucket]; i >= 0; i = m_edges[i].next) {
            const IPath::TraceEdge& e = m_edges[i];
            if (!e.removed && e.x0 == x0 && e.y0 == y0 && e.x1 == x1 && e.y1 == y1) {
                *out = e;
                Remove((unsigned)i);
                return true;
            }
        }
        return false;
    }

private:
    // The edge leaves its bucket chain but stays in m_edges, so the indices held by other links
    // remain valid. The removed flag is what TakeFirst's scan goes by, as that scan doesn't follow
    // the chains.
    void Remove(unsigned index) {
        IPath::TraceEdge& e = m_edges[index];
        const uint32_t bucket = Key(e.x0, e.y0, e.x1, e.y1) & (uint32_t)(m_buckets.size() - 1);
        int32_t* link = &m_buckets[bucket];
        while (*link != (int32_t)index)
            link = &m_edges[*link].next;
        *link = e.next;
        e.removed = true;
        --m_live;
    }

    std::vector<IPath::TraceEdge> m_edges;
    std::vector<int32_t> m_buckets;
    unsigned m_first = 0;
    unsigned m_live = 0;
};

class CFlood {
public:
    CFlood(const PathFloodInput& input, PathBloatLog* log) : m_in(input), m_log(log) {}
    void Run(std::vector<PathSegment>* segments, PathFloodTrace* trace);

    // The chord test of the simplification: does the chord cross a cell with flag 0x10?
    bool ChordCrossesForced(const PathLoopVertex& a, const PathLoopVertex& b);

private:
    // Each cell holds two triangles side by side in its row: half 0 has the top-left corner, half
    // 1 the bottom-right one. A row has an even number of triangles, so the lowest bit of an index
    // is the half. The arguments are not checked here.
    Triangle& Tri(unsigned column, unsigned row, unsigned half) { return m_tri[(size_t)row * m_w + 2 * column + half]; }
    void Classify();
    void ForceCell(uint32_t column, uint32_t row);
    void ForcePortals();
    void ForceStarts();
    void Border();
    bool StartTriangle(const float p[2], uint32_t* triangle) const;
    void Flood(uint32_t start);
    void Trace();
    void Chain(std::vector<PathSegment>* segments, PathFloodTrace* trace);
    // An index outside the grid counts as not flooded, so offsets can be tested before anything
    // else is known about them.
    bool Flooded(int64_t triangle) const {
        return triangle >= 0 && (uint64_t)triangle < m_tri.size() && (m_tri[(size_t)triangle].flags & PATH_TRI_FLOODED);
    }
    void Emit(std::vector<PathLoopVertex>& loop, std::vector<PathSegment>* segments, PathFloodTrace* trace);

    // Held by reference: the input has to outlive the flood object.
    const PathFloodInput& m_in;
    PathBloatLog* m_log;
    uint32_t m_columns = 0, m_rows = 0, m_w = 0; // cells across, down; triangles a row
    float m_originX = 0, m_originY = 0;
    std::vector<Triangle> m_tri;
    CEdgeTable m_edges;
    // One walk state serves both the portal forcing and the chord test. They run one after the
    // other; nesting two walks would overwrite the outer one's position.
    GridWalk m_walk{};
};

// Gives each terrain triangle its slope and its first flags. Cell (c, r) has sample (c - 1, r - 1)
// at its top-left corner, because column 0 and row 0 belong to the border ring.
void CFlood::Classify() {
    const Thresholds t = ThresholdsOf(m_in.terrainKind);
    const uint32_t across = m_in.samples[0], down = m_in.samples[1];
    const float* h = m_in.heights;
    for (uint32_t r = 1; r <= down - 1; ++r)
        for (uint32_t c = 1; c <= across - 1; ++c) {
            const float h00 = h[(size_t)(r - 1) * across + c - 1], h10 = h[(size_t)(r - 1) * across + c];
            const float h01 = h[(size_t)r * across + c - 1], h11 = h[(size_t)r * across + c];
            // Normals of (v1 - v0) x (v2 - v0): first (0,0,h00) (96,0,h10) (0,-96,h01),
            // second (96,0,h10) (96,-96,h11) (0,-96,h01).
            const float normals[2][3] = {{kCell * (h10 - h00), -kCell * (h01 - h00), -kCell * kCell},
                                         {kCell * ((h11 - h10) - (h01 - h10)), -kCell * (h11 - h10), -kCell * kCell}};
            const float first[2] = {h00, h10};
            const float heights[2][3] = {{h00, h10, h01}, {h10, h11, h01}};
            for (unsigned half = 0; half < 2; ++half) {
                const float* n = normals[half];
                float scale = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
                MathFastRecipSqrt(&scale);
                float cosine = -n[2] * scale;
                // acos gives NaN outside [-1, 1], and rounding in the reciprocal root can push the
                // cosine of level ground slightly over 1.
                cosine = cosine > 1.0f ? 1.0f : cosine < -1.0f ? -1.0f : cosine;
                Triangle& tri = Tri(c, r, half);
                tri.slope = std::acos(cosine);
                // The order of the cases matters: the map flag wins over both height and slope.
                // For the slope cases, a rise of 60 over one 96 unit cell is about 32 degrees,
                // which is steep for terrain kinds 0 and 1 but plain walkable for the others.
                if ((m_in.mapFlags & 1) && first[half] >= 0.0f)
                    tri.flags = 0;
                else if (heights[half][0] > 40.0f && heights[half][1] > 40.0f && heights[half][2] > 40.0f)
                    tri.flags = PATH_TRI_BLOCKED;
                else if (tri.slope > t.blocked)
                    tri.flags = PATH_TRI_BLOCKED;
                else if (tri.slope > t.steep)
                    tri.flags = PATH_TRI_STEEP;
                else
                    tri.flags = 0;
            }
        }
    // The last interior column and row have no samples beyond them: they copy their neighbours.
    for (uint32_t r = 1; r <= down - 1; ++r)
        for (unsigned half = 0; half < 2; ++half)
            Tri(across, r, half) = Tri(across - 1, r, half);
    // Runs after the column copy and includes column `across`, so the corner cell, which neither
    // samples nor the first copy reach, gets its values here too.
    for (uint32_t c = 1; c <= across; ++c)
        for (unsigned half = 0; half < 2; ++half)
            Tri(c, down, half) = Tri(c, down - 1, half);
}

// Makes a cell walkable whatever its slope and marks the cells up to two away, cut off at the
// grid's edges. The near mark lets the simplification run its costly chord walk just where a
// forced cell may be close. The caller passes a cell inside the grid.
void CFlood::ForceCell(uint32_t column, uint32_t row) {
    const uint32_t c0 = column >= 2 ? column - 2 : 0, r0 = row >= 2 ? row - 2 : 0;
    const uint32_t c1 = column + 2 < m_columns ? column + 2 : m_columns - 1;
    const uint32_t r1 = row + 2 < m_rows ? row + 2 : m_rows - 1;
    for (uint32_t r = r0; r <= r1; ++r)
        for (uint32_t c = c0; c <= c1; ++c)
            for (unsigned half = 0; half < 2; ++half)
                Tri(c, r, half).flags |= PATH_TRI_NEAR_FORCED;
    // An assignment, not an OR: it wipes the blocked and steep bits that Classify set.
    for (unsigned half = 0; half < 2; ++half)
        Tri(column, row, half).flags = PATH_TRI_FORCED | PATH_TRI_NEAR_FORCED;
}

void CFlood::ForcePortals() {
    unsigned count = m_in.portalPointCount;
    if (count % 2) {
        PathBloatReport(m_log, PATH_FAULT_ODD_PORTALS, u"%u portal points, the last one unpaired is dropped", count);
        --count;
    }
    for (unsigned i = 0; i + 1 < count; i += 2) {
        const PropPortalPoint& a = m_in.portalPoints[i];
        const PropPortalPoint& b = m_in.portalPoints[i + 1];
        // A NaN or infinite coordinate cannot be walked through the grid, so such a pair is
        // skipped without a log line.
        if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y))
            continue;
        if (!GridWalkSegment(&m_walk, MathVec2{a.x, a.y}, MathVec2{b.x, b.y}))
            continue;
        do {
            if (m_walk.cell[0] < m_columns && m_walk.cell[1] < m_rows)
                ForceCell(m_walk.cell[0], m_walk.cell[1]);
        } while (GridWalkNext(&m_walk));
    }
}

// The cell of a coordinate offset (in cells) clamped into [0, count - 1].
uint32_t ClampCell(double cells, uint32_t count) {
    // Written as a negation so that NaN also gives 0; converting NaN, a negative or an oversized
    // double to an unsigned integer is undefined.
    if (!(cells >= 0))
        return 0;
    if (cells >= (double)(count - 1))
        return count - 1;
    return (uint32_t)cells;
}

// Forces the cell under each start point, so steep ground there cannot stop the flood before it
// begins. A start outside the grid is clamped onto the ring, which Border then blocks again.
void CFlood::ForceStarts() {
    for (unsigned i = 0; i < m_in.startCount; ++i) {
        const double cx = std::floor(((double)m_in.starts[i][0] - m_originX) / kCell);
        const double cy = std::floor(((double)m_originY - m_in.starts[i][1]) / kCell);
        ForceCell(ClampCell(cx, m_columns), ClampCell(cy, m_rows));
    }
}

// Has to follow the forcing steps, since a portal or a start may have opened ring cells. With the
// ring blocked, the neighbour offsets of flooded triangles cannot wrap from one row's end to the
// next row.
void CFlood::Border() {
    for (uint32_t r = 0; r < m_rows; ++r)
        for (uint32_t c = 0; c < m_columns; ++c)
            if (r == 0 || c == 0 || r + 1 == m_rows || c + 1 == m_columns)
                for (unsigned half = 0; half < 2; ++half)
                    Tri(c, r, half) = {kRightAngle, PATH_TRI_BLOCKED};
}

// Finds the triangle under a point; false when the point is outside the grid or NaN.
bool CFlood::StartTriangle(const float p[2], uint32_t* triangle) const {
    const double fx = ((double)p[0] - m_originX) / kCell, fy = ((double)m_originY - p[1]) / kCell;
    if (!(fx >= 0 && fy >= 0 && fx < m_columns && fy < m_rows))
        return false;
    const uint32_t c = (uint32_t)fx, r = (uint32_t)fy;
    // The diagonal runs from the cell's top-right to its bottom-left corner, where the two
    // fractions add up to 1. At cell offsets (2.25, 3.875) they give 0.25 + 0.875 = 1.125, hence
    // the second half; a point on the diagonal goes to the first.
    const unsigned half = (fx - c) + (fy - r) > 1.0 ? 1 : 0;
    *triangle = r * m_w + 2 * c + half;
    return true;
}

void CFlood::Flood(uint32_t start) {
    const float stepLimit = ThresholdsOf(m_in.terrainKind).step;
    std::deque<uint32_t> queue;
    queue.push_back(start);
    while (!queue.empty()) {
        const uint32_t t = queue.front();
        queue.pop_front();
        Triangle& tri = m_tri[t];
        // Triangles are marked when they leave the queue, so one may be queued by several
        // neighbours first; the later copies end here.
        if (tri.flags & PATH_TRI_FLOODED)
            continue;
        tri.flags |= PATH_TRI_FLOODED;
        const bool second = t & 1;
        // The neighbour over the horizontal side: the second half meets the first half of the cell
        // below, the first half meets the second half of the cell above. Signed 64-bit arithmetic
        // lets an index before the grid show up as negative.
        const int64_t across = second ? (int64_t)t + m_w - 1 : (int64_t)t - m_w + 1;
        const int64_t neighbours[3] = {(int64_t)t - 1, (int64_t)t + 1, across};
        for (int64_t n : neighbours) {
            if (n < 0 || (uint64_t)n >= m_tri.size())
                continue;
            const Triangle& next = m_tri[(size_t)n];
            if (next.flags & (PATH_TRI_BLOCKED | PATH_TRI_FLOODED))
                continue;
            // For terrain kind 0 the limit is 15 degrees: a 32 degree triangle is entered from one
            // of 20 degrees (difference 12) but not from level ground. Leaving a steep triangle
            // for a gentler one is not tested, so the rule depends on direction.
            if ((next.flags & PATH_TRI_STEEP) && !(std::fabs(next.slope - tri.slope) < stepLimit))
                continue;
            queue.push_back((uint32_t)n);
        }
    }
}

// Records each side of a flooded triangle whose other side is not flooded. Sides run clockwise
// around their triangle, which keeps flooded ground on the right; Chain's turn table and the side
// test in PathSimplifyLoop rely on that.
void CFlood::Trace() {
    unsigned flooded = 0;
    for (const Triangle& t : m_tri)
        flooded += (t.flags & PATH_TRI_FLOODED) ? 1 : 0;
    // Three edges a triangle is the upper bound, so the hash table is sized once and does not need
    // to grow.
    m_edges.Clear(flooded * 3);
    for (uint32_t r = 1; r + 1 < m_rows; ++r)
        for (uint32_t c = 1; c + 1 < m_columns; ++c) {
            const uint32_t first = r * m_w + 2 * c, second = first + 1;
            const int32_t x = (int32_t)c, y = (int32_t)r;
            if (m_tri[first].flags & PATH_TRI_FLOODED) {
                if (!Flooded((int64_t)first - m_w + 1))
                    m_edges.Add(x, y, x + 1, y, 0, first); // top
                if (!Flooded(second))
                    m_edges.Add(x + 1, y, x, y + 1, 5, first); // diagonal
                if (!Flooded((int64_t)first - 1))
                    m_edges.Add(x, y + 1, x, y, 2, first); // left
            }
            if (m_tri[second].flags & PATH_TRI_FLOODED) {
                if (!Flooded((int64_t)second + 1))
                    m_edges.Add(x + 1, y, x + 1, y + 1, 3, second); // right
                if (!Flooded(first))
                    m_edges.Add(x, y + 1, x + 1, y, 4, second); // diagonal
                if (!Flooded((int64_t)second + m_w - 1))
                    m_edges.Add(x + 1, y + 1, x, y + 1, 1, second); // bottom
            }
        }
}

// Joins the recorded edges into loops, starting each from the oldest edge left and taking edges
// out as it uses them. Edges of a loop that breaks off are not put back, so the outer loop comes
// to an end.
void CFlood::Chain(std::vector<PathSegment>* segments, PathFloodTrace* trace) {
    std::vector<PathLoopVertex> loop;
    const int64_t w = m_w;
    while (!m_edges.Empty()) {
        const IPath::TraceEdge first = m_edges.TakeFirst();
        auto vertex = [&](int32_t x, int32_t y, uint32_t triangle) {
            return PathLoopVertex{m_originX + kCell * (float)x, m_originY - kCell * (float)y, m_tri[triangle].flags};
        };
        loop.clear();
        loop.push_back(vertex(first.x0, first.y0, first.triangle));
        loop.push_back(vertex(first.x1, first.y1, first.triangle));
        int32_t endX = first.x1, endY = first.y1;
        uint32_t direction = first.direction;
        int64_t triangle = first.triangle;
        bool closed = false;
        for (;;) {
            const Continuation* chosen = nullptr;
            // Turns around the edge's end vertex through adjoining flooded triangles until one has
            // an unflooded neighbour. Areas that touch only at this vertex therefore stay in
            // separate turns. The fifth test looks at the triangle across the edge just walked,
            // which is unflooded for an edge that Trace recorded.
            for (const Continuation& next : kContinue[direction])
                if (!Flooded(triangle + next.testOffset[0] + next.testOffset[1] * w)) {
                    chosen = &next;
                    break;
                }
            if (!chosen) {
                PathBloatReport(m_log, PATH_FAULT_NO_CONTINUATION, u"a traced loop has no adjacent edge at (%g, %g)",
                                (double)loop.back().x, (double)loop.back().y);
                break;
            }
            const int32_t nextX = endX + kStep[chosen->direction][0], nextY = endY + kStep[chosen->direction][1];
            // The whole first edge is compared, not just its start, because a loop may pass
            // through the same vertex twice. The test comes before Take, as the first edge is
            // already out of the table. On closing, the last vertex pushed equals the first.
            if (endX == first.x0 && endY == first.y0 && nextX == first.x1 && nextY == first.y1) {
                closed = true;
                break;
            }
            IPath::TraceEdge edge;
            if (!m_edges.Take(endX, endY, nextX, nextY, &edge)) {
                PathBloatReport(m_log, PATH_FAULT_MISSING_EDGE, u"a traced loop misses its edge at (%g, %g)",
                                (double)loop.back().x, (double)loop.back().y);
                break;
            }
            direction = (uint32_t)chosen->direction;
            triangle = triangle + chosen->moveOffset[0] + chosen->moveOffset[1] * w;
            endX = nextX;
            endY = nextY;
            // A vertex carries the flags of the triangle whose edge ends in it; the simplification
            // reads the near-forced bit from there.
            loop.push_back(vertex(endX, endY, edge.triangle));
        }
        if (trace)
            trace->traced.push_back(loop);
        if (closed)
            Emit(loop, segments, trace);
    }
}

// Lets the plain function pointer of PathSimplifyLoop reach the flood object that Emit passes as
// context.
bool ChordTest(void* context, const PathLoopVertex& a, const PathLoopVertex& b) {
    return ((CFlood*)context)->ChordCrossesForced(a, b);
}

void CFlood::Emit(std::vector<PathLoopVertex>& loop, std::vector<PathSegment>* segments, PathFloodTrace* trace) {
    if (!PathSimplifyLoop(&loop, ChordTest, this, m_log))
        return;
    if (trace) {
        trace->loops.insert(trace->loops.end(), loop.begin(), loop.end());
        trace->loops.push_back({0, 0, PATH_LOOP_END});
    }
    // The last vertex repeats the first, so consecutive pairs already include the closing segment.
    for (size_t i = 0; i + 1 < loop.size(); ++i) {
        PathSegment s;
        if (!PathSegmentMake(loop[i].x, loop[i].y, loop[i + 1].x, loop[i + 1].y, 0, -1, &s)) {
            PathBloatReport(m_log, PATH_FAULT_ZERO_SEGMENT, u"a terrain segment of zero length at (%g, %g) is dropped",
                            (double)loop[i].x, (double)loop[i].y);
            continue;
        }
        segments->push_back(s);
    }
}

bool CFlood::ChordCrossesForced(const PathLoopVertex& a, const PathLoopVertex& b) {
    if (!GridWalkSegment(&m_walk, MathVec2{a.x, a.y}, MathVec2{b.x, b.y}))
        return false;
    do {
        const uint32_t c = m_walk.cell[0], r = m_walk.cell[1];
        // Either half counts, and the range is checked first because the walk may report a cell
        // beyond the grid.
        if (c < m_columns && r < m_rows && ((Tri(c, r, 0).flags | Tri(c, r, 1).flags) & PATH_TRI_FORCED))
            return true;
    } while (GridWalkNext(&m_walk));
    return false;
}

void CFlood::Run(std::vector<PathSegment>* segments, PathFloodTrace* trace) {
    const uint32_t across = m_in.samples[0], down = m_in.samples[1];
    // Fewer than two samples in a direction leave no cell to classify. The product is taken in 64
    // bits so that huge counts cannot wrap below the limit.
    if (across < 2 || down < 2 || !m_in.heights || (uint64_t)across * down > PATH_FLOOD_MAX_SAMPLES)
        return;
    m_columns = across + 2;
    m_rows = down + 2;
    m_w = 2 * m_columns;
    // The origin lies one cell outside the terrain's corner to make room for the ring, which puts
    // sample (0, 0) at grid vertex (1, 1).
    m_originX = m_in.left - kCell;
    m_originY = m_in.top + kCell;
    m_tri.assign((size_t)m_w * m_rows, Triangle{0, 0});
    const float rect[4] = {m_originX, m_originY - kCell * (float)m_rows, m_originX + kCell * (float)m_columns,
                           m_originY};
    GridWalkInit(&m_walk, rect, m_columns, m_rows);

    Classify();
    ForcePortals();
    ForceStarts();
    Border();
    const size_t firstSegment = segments->size();
    for (unsigned i = 0; i < m_in.startCount; ++i) {
        uint32_t start = 0;
        // ForceStarts has cleared the blocked bit of the starts within the terrain, so the second
        // test turns away those that lie in the ring.
        if (!StartTriangle(m_in.starts[i], &start) || (m_tri[start].flags & PATH_TRI_BLOCKED))
            continue;
        Flood(start);
        Trace();
        Chain(segments, trace);
    }
    if (trace) {
        trace->columns = m_columns;
        trace->rows = m_rows;
        for (const Triangle& t : m_tri) {
            trace->flags.push_back(t.flags);
            trace->slopes.push_back(t.slope);
        }
    }
    // Only the segments added by this run are shuffled; those the caller already had keep their
    // places.
    std::vector<PathSegment> terrain(segments->begin() + (ptrdiff_t)firstSegment, segments->end());
    PathShuffleSegments(&terrain);
    std::copy(terrain.begin(), terrain.end(), segments->begin() + (ptrdiff_t)firstSegment);
}

bool SamePoint(const PathLoopVertex& a, const PathLoopVertex& b) {
    return a.x == b.x && a.y == b.y;
}

// Twice the signed area of triangle abc: zero when the points are in line, positive when c lies
// left of the line from a to b.
double Cross(const PathLoopVertex& a, const PathLoopVertex& b, const PathLoopVertex& c) {
    return ((double)b.x - a.x) * ((double)c.y - a.y) - ((double)b.y - a.y) * ((double)c.x - a.x);
}

} // namespace

// Each fault has one bit in the record, set at its first report, so later ones cost no formatting.
// A null record silences the report entirely.
void PathBloatReport(PathBloatLog* log, PathBloatFault fault, const char16_t* format, ...) {
    if (!log || (log->logged & (1u << fault)))
        return;
    log->logged |= 1u << fault;
    char16_t text[512];
    va_list args;
    va_start(args, format);
    StrPrintfV(text, 512, format, args);
    va_end(args);
    LogMsg(LOG_ERROR, u"Path: map index %u: %s", log->mapIndex, text);
}

bool PathSimplifyLoop(std::vector<PathLoopVertex>* loop, PathChordCrossesForced crosses, void* context,
                      PathBloatLog* log) {
    std::vector<PathLoopVertex>& v = *loop;
    const size_t n = v.size();
    if (n < 3) {
        v.clear();
        return false;
    }
    // a. Greedy chords, written into out.
    std::vector<PathLoopVertex> out;
    out.reserve(n);
    auto write = [&](const PathLoopVertex& p) {
        if (!out.empty() && SamePoint(out.back(), p)) {
            PathBloatReport(log, PATH_FAULT_DUPLICATE_POINT, u"a simplified loop repeats the point (%g, %g)",
                            (double)p.x, (double)p.y);
            return;
        }
        // A point in line with the last two replaces the last one, so a straight run becomes a
        // single segment.
        if (out.size() >= 2 && Cross(out[out.size() - 2], out.back(), p) == 0.0) {
            out.back() = p;
            return;
        }
        out.push_back(p);
    };
    out.push_back(v[0]);
    size_t anchor = 0;
    while (anchor + 1 < n) {
        const PathLoopVertex& a = v[anchor];
        size_t accepted = anchor + 1;
        unsigned failures = 0;
        // The next vertex skips nothing and so passes, which guarantees progress. Farther
        // candidates are tried until seven in a row fail, and the farthest accepted one becomes
        // the new anchor.
        for (size_t c = anchor + 1; c < n && failures < kChordFailures; ++c) {
            const PathLoopVertex& e = v[c];
            const double cx = (double)e.x - a.x, cy = (double)e.y - a.y;
            const double lengthSq = cx * cx + cy * cy;
            double sum = 0;
            bool ok = true;
            for (size_t p = anchor + 1; p < c && ok; ++p) {
                const double px = (double)v[p].x - a.x, py = (double)v[p].y - a.y;
                // A skipped vertex may not lie right of the chord, the flooded side, so a chord
                // gives up walkable ground rather than taking in ground beyond the boundary. For a
                // chord from (0, 0) to (192, 0), a vertex at (96, 96) gives 18432 and passes; one
                // at (96, -96) gives -18432 and fails.
                if (py * cx - px * cy < 0) {
                    ok = false;
                    break;
                }
                // The length is zero when the closing vertex is tried from the first one;
                // distances are then measured from the anchor itself. The two other corners of a
                // single triangle can pass that way, 96 + 96 = 192, and the loop collapses.
                double t = lengthSq > 0 ? (px * cx + py * cy) / lengthSq : 0;
                t = t < 0 ? 0 : t > 1 ? 1 : t;
                const double dx = px - t * cx, dy = py - t * cy;
                const double distSq = dx * dx + dy * dy;
                if (distSq > kChordDistanceSq) {
                    ok = false;
                    break;
                }
                sum += std::sqrt(distSq);
                if (sum > kChordSum) {
                    ok = false;
                    break;
                }
                if ((v[p].flags & PATH_TRI_NEAR_FORCED) && crosses && crosses(context, a, e))
                    ok = false;
            }
            if (ok) {
                accepted = c;
                failures = 0;
            } else {
                ++failures;
            }
        }
        anchor = accepted;
        write(v[anchor]);
    }
    // b. Spikes.
    const size_t m = out.size();
    // The first and last points are left alone, so they stay equal and the loop stays closed.
    // Points are moved in place, so the next corner already sees the moved one as its predecessor.
    for (size_t i = 1; i + 1 < m; ++i) {
        PathLoopVertex& q = out[i];
        const PathLoopVertex& before = out[i - 1];
        const PathLoopVertex& after = i + 2 == m ? out[0] : out[i + 1];
        const double ux = (double)before.x - q.x, uy = (double)before.y - q.y;
        const double wx = (double)after.x - q.x, wy = (double)after.y - q.y;
        const double dot = ux * wx + uy * wy;
        const double uu = ux * ux + uy * uy, ww = wx * wx + wy * wy;
        // A corner of 90 degrees or more is no spike. An arm can have zero length after the
        // previous point was moved, and would divide by zero below.
        if (!(dot > 0) || uu == 0 || ww == 0)
            continue;
        const double ratio = dot * dot / (uu * ww);
        if (!(ratio > kSpikeCos || (ratio > kSpikeCosShort && (uu <= kChordDistanceSq || ww <= kChordDistanceSq))))
            continue;
        double x, y;
        // Moves the tip to the foot of the shorter arm's end on the longer arm, which keeps it
        // within that arm. With arms (96, 0) and (96, 96) the ratio is 0.5, dot / ww is 9216 /
        // 18432, and the tip moves by (48, 48).
        if (uu <= ww) {
            x = q.x + wx * (dot / ww);
            y = q.y + wy * (dot / ww);
        } else {
            x = q.x + ux * (dot / uu);
            y = q.y + uy * (dot / uu);
        }
        // Rounding to whole units can put the tip exactly on a neighbour, which is why repeats are
        // removed afterwards.
        q.x = (float)std::nearbyint(x);
        q.y = (float)std::nearbyint(y);
    }
    // c. Repeats.
    std::vector<PathLoopVertex> kept;
    kept.reserve(out.size());
    for (const PathLoopVertex& p : out)
        if (kept.empty() || !SamePoint(kept.back(), p))
            kept.push_back(p);
    // The smallest closed outline has three corners plus the repeated first one.
    if (kept.size() < 4) {
        v.clear();
        return false;
    }
    v.swap(kept);
    return true;
}

void PathShuffleSegments(std::vector<PathSegment>* segments) {
    const size_t n = segments->size();
    if (!n)
        return;
    RandomSeed seed;
    RandomSeedInit(&seed, 0);
    // The partner is drawn from all n elements, not just those still to come, so an element may
    // move several times. The fixed seed makes the order repeatable for the same input.
    for (size_t i = n; i-- > 0;) {
        const uint32_t r = RandomSeedNext(&seed);
        std::swap((*segments)[i], (*segments)[r % n]);
    }
}

void PathFloodTerrain(const PathFloodInput& input, PathBloatLog* log, std::vector<PathSegment>* segments,
                      PathFloodTrace* trace) {
    CFlood flood(input, log);
    flood.Run(segments, trace);
}

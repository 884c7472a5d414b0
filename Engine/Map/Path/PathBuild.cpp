// PathBuild: the trapezoid map builder. One map's wall segments, inserted in input order,
// become a trapezoidal decomposition swept in y, with the history graph that locates a
// point in it; the regions no seed reaches are dropped, portals are attached, and the ten
// stored fields of the plane are written.
//
// Guarantees: nothing the outline can hold ends in an assertion or a read outside; a map
// the builder cannot make logs one "Failure:" line at severity 2 and appends nothing. The
// written bytes depend only on the input: every order comes from creation numbers, input
// order or the graph walk, never from addresses.
#include "Engine/Map/Path/PathBuild.h"

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Path/PathLocal.h"
#include "Engine/Map/Services/MapServices.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <unordered_map>

namespace {

// Absolute tolerance, in map units, for the trapezoid map's own comparisons; the BSP that cuts the
// walls beforehand compares exactly. It equals the grid step in Snap, so changing one without the
// other alters which points count as the same place.
constexpr double TOLERANCE = 0.01;

// Two equal infinities are not near: their difference is NaN and the comparison is false. The
// tests on the first, unbounded trapezoid depend on this, because they then fall through to the
// plain less-than comparisons.
bool Near(double a, double b) {
    return std::fabs(a - b) <= TOLERANCE;
}

// Cuts toward zero onto a grid of 0.01, so 1.239 becomes 1.23 and -1.239 becomes -1.23. Stored
// vertices and the points looked up later both pass through here, which lets a full-precision
// point find its vertex again.
double Snap(double c) {
    return std::trunc(c / 0.01) * 0.01;
}

struct Node;

// One cell of the decomposition. The top and bottom are whole points, not just heights, so that x
// can break ties between corners at the same y. A null left or right wall means the cell is
// unbounded on that side. Neighbour slots fill from index 0 and run left to right. A cell that is
// split or merged away stays in the pool with alive false, so pointers to it remain readable.
struct Trap {
    uint32_t creation;
    uint32_t index;
    Trap* above[2];
    Trap* below[2];
    const PathSegment* left;
    const PathSegment* right;
    double leftXTop, rightXTop;
    PathVec2 top;
    double leftXBottom, rightXBottom;
    PathVec2 bottom;
    Node* sink;
    bool alive;
    bool reached;
    bool zeroRemoved;
    bool leftPortalLost, rightPortalLost;
    uint16_t portalLeft, portalRight;
};

// None of these bits is ever cleared. FLAG_VISITED belongs to the marking walk in CleanUp and
// FLAG_NUMBERED to the walk in Write, so each of those walks works once per builder.
enum : uint8_t { FLAG_DEAD = 2, FLAG_NUMBERED = 8, FLAG_VISITED = 0x10 };

// A node of the history graph that Locate descends. A sink is turned into an X or Y node in place
// when its trapezoid is divided, so parents that point at it need no update. After merging,
// several parents can share one sink, which makes this a graph and not a tree.
struct Node {
    uint8_t type;
    uint8_t flags;
    uint32_t id;
    PathSegment segment; // X_NODE
    PathVec2 point;      // Y_NODE
    Node* child[2];      // X_NODE: left, right; Y_NODE: above, below
    Trap* trapezoid;     // SINK_NODE
    uint32_t number;
};

struct Vertex {
    double x, y;
    uint32_t hash;
};

struct PortalSide {
    std::vector<Trap*> list;
    uint32_t count = 0, first = 0;
};

// Each side lists the trapezoids lying on that side of the portal's wall. AttachPortals makes sure
// that at most one side is still filled when the portal is written, since the stored record has
// room for one run.
struct Portal {
    uint16_t targetPlane, pairId;
    uint8_t flags;
    PortalSide side[2]; // SIDE_LEFT, SIDE_RIGHT
};
enum { SIDE_LEFT = 0, SIDE_RIGHT = 1 };

struct Span {
    double topX, topY, bottomX, bottomY;
};

struct Piece {
    Trap* crossed;
    Trap* left;
    Trap* right;
};

} // namespace

// Carries the extent of each portal from one map's build to those of later maps. AttachPortals
// writes an entry under its own map number, and Trim reads it back under the target plane's
// number, so map 1 with pair id 5 is stored and found as 0x10005.
struct PortalSpanTable {
    std::unordered_map<uint32_t, Span> spans; // keyed by pair id | map << 16; looked up only
};

PortalSpanTable* PortalSpanCreate() {
    PortalSpanTable* table = new PortalSpanTable;
    table->spans.reserve(1024);
    return table;
}

void PortalSpanDestroy(PortalSpanTable* table) {
    delete table;
}

namespace {

// Builds one map: construct it, call Build once, and call Write only if Build succeeded.
// Trapezoids and nodes belong to the two pools and die with the builder, while the span table is
// borrowed from the caller and must outlive it.
class Builder {
public:
    Builder(unsigned mapIndex, PortalSpanTable* spans) : m_map(mapIndex), m_spans(spans) {
        PoolInit(&m_trapPool);
        PoolInit(&m_nodePool);
        m_bsp = PathBspCreate(mapIndex);
    }
    ~Builder() {
        PathBspDestroy(m_bsp);
        PoolDestroy(&m_trapPool);
        PoolDestroy(&m_nodePool);
    }

    bool Build(unsigned segmentCount, const PathSegment* segments, unsigned portalCount, const PathPortalDef* portals,
               unsigned seedCount, const PathSeed* seeds, MsProgress* progress);
    bool Write(unsigned stage, TArray<uint8_t>* out);

private:
    // ---- failure ----
    bool Fail(const char* check) {
        if (!m_failed)
            LogMsg(LOG_ERROR, u"Failure: %S", check);
        m_failed = true;
        return false;
    }

    // ---- allocation ----
    Trap* NewTrap() {
        // Each trapezoid is born with its own sink node, which the splitting code relies on when
        // it hooks pieces into the graph. The memset leaves links and walls null, but the portal
        // fields need an explicit value because 0 is a valid portal index.
        Trap* t = (Trap*)PoolAlloc(&m_trapPool, sizeof(Trap), "IPath::IBuild::Trapezoid");
        memset((void*)t, 0, sizeof(Trap));
        t->creation = ++m_trapCounter;
        t->alive = true;
        t->portalLeft = t->portalRight = PATH_NO_PORTAL;
        t->sink = NewNode(SINK_NODE);
        t->sink->trapezoid = t;
        m_traps.push_back(t);
        return t;
    }
    Node* NewNode(uint8_t type) {
        Node* n = (Node*)PoolAlloc(&m_nodePool, sizeof(Node), "IPath::IBuild::QueryNodeContainer");
        memset((void*)n, 0, sizeof(Node));
        n->type = type;
        n->id = ++m_nodeCounter;
        m_nodes.push_back(n);
        return n;
    }

    // ---- vertices ----
    uint32_t RegisterVertex(PathVec2 p) {
        int32_t found = FindVertex(p);
        if (found >= 0)
            return (uint32_t)found;
        Vertex v;
        v.x = Snap(p.x);
        v.y = Snap(p.y);
        v.hash = KeyHash(v.x, v.y);
        m_vertices.push_back(v);
        m_vertexHash.emplace(v.hash, (uint32_t)m_vertices.size() - 1);
        return (uint32_t)m_vertices.size() - 1;
    }
    int32_t FindVertex(PathVec2 p) const {
        const double x = Snap(p.x), y = Snap(p.y);
        const uint32_t hash = KeyHash(x, y);
        // Different positions can share a hash, so each candidate's snapped coordinates are
        // compared as well. The result is -1 when none matches.
        auto range = m_vertexHash.equal_range(hash);
        for (auto it = range.first; it != range.second; ++it) {
            const Vertex& v = m_vertices[it->second];
            if (v.x == x && v.y == y)
                return (int32_t)it->second;
        }
        return -1;
    }
    static uint32_t KeyHash(double x, double y) {
        uint8_t bytes[16];
        memcpy(bytes, &x, 8);
        memcpy(bytes + 8, &y, 8);
        return HashKeyBytes(bytes, 16);
    }

    // ---- geometry ----
    static double SegX(const PathSegment& s, double y) {
        if (y == s.start.y)
            return s.start.x;
        if (y == s.end.y)
            return s.end.x;
        return (y - s.start.y) / s.vector.y * s.vector.x + s.start.x;
    }
    // x of a trapezoid side at the line through `at`.
    static double SideX(const PathSegment* s, PathVec2 at, bool leftSide) {
        if (!s)
            return leftSide ? -INFINITY : INFINITY;
        if (Near(s->end.y, s->start.y))
            return at.x;
        return SegX(*s, at.y);
    }
    // Tells by its sign on which side of the wall q lies. For a wall going down from (0,10) with
    // vector (0,-8), the point (3,5) gives 24 and (-3,5) gives -24, so positive is right and
    // negative is left. A horizontal wall runs toward smaller x, and points above it count as
    // left.
    static double D(const PathSegment& s, PathVec2 q) {
        return (q.y - s.start.y) * s.vector.x - (q.x - s.start.x) * s.vector.y;
    }

    // Tests whether S passes down through the trapezoid's bottom line between its two sides.
    // Heights within the tolerance are ordered by x, as if the larger x were higher, so corners at
    // one height still have a definite order. A nearly horizontal S never counts as crossing,
    // which also keeps SegX from dividing by almost nothing.
    static bool CrossesBottom(const Trap* t, const PathSegment& S) {
        if (Near(S.start.y, S.end.y))
            return false;
        const PathVec2 B = t->bottom;
        const bool a = !Near(B.y, S.start.y) ? B.y < S.start.y : B.x < S.start.x;
        const bool b = !Near(B.y, S.end.y) ? !(B.y < S.end.y) : B.x > S.end.x;
        if (!a || !b)
            return false;
        const double x = SegX(S, B.y);
        return x <= t->rightXBottom + TOLERANCE && x >= t->leftXBottom - TOLERANCE;
    }
    static bool CrossesTop(const Trap* t, const PathSegment& S) {
        if (Near(S.start.y, S.end.y))
            return false;
        const PathVec2 V = t->top;
        const bool a = Near(V.y, S.end.y) ? V.x > S.end.x : !(S.start.y < V.y);
        const bool b = Near(V.y, S.start.y) ? V.x < S.end.x : !(V.y < S.end.y);
        if (!a || !b)
            return false;
        const double x = SegX(S, V.y);
        return x >= t->leftXTop - TOLERANCE && x <= t->rightXTop + TOLERANCE;
    }
    // The top is exclusive while a level bottom is decided by x, so a start exactly on a shared
    // line is not claimed by the trapezoid below it. Both side tests accept a point lying on the
    // wall itself.
    static bool HoldsStart(const Trap* t, const PathSegment& S) {
        const PathVec2 s = S.start;
        if (!(s.y < t->top.y))
            return false;
        if (Near(s.y, t->bottom.y) ? !(t->bottom.x <= s.x) : s.y < t->bottom.y)
            return false;
        if (t->left && D(*t->left, s) < 0)
            return false;
        if (t->right && D(*t->right, s) > 0)
            return false;
        return true;
    }

    Trap* Locate(PathVec2 q) const {
        // Descends from the root to a sink. At a Y node a point at equal height goes up when its x
        // is at least the node's x; at an X node a point on the wall's line goes left. Null comes
        // back when a pruned child is met, or when more steps were taken than there are nodes, so
        // the walk ends even on a damaged graph.
        Node* n = m_root;
        for (size_t guard = 0; n && guard <= m_nodes.size(); ++guard) {
            if (n->type == SINK_NODE)
                return n->trapezoid;
            if (n->type == Y_NODE)
                n = (q.y > n->point.y || (q.y == n->point.y && q.x >= n->point.x)) ? n->child[0] : n->child[1];
            else
                n = D(n->segment, q) <= 0 ? n->child[0] : n->child[1];
        }
        return nullptr;
    }

    // ---- links ----
    // Replaces `from` in a two-slot neighbour list by the given entries, keeping the order;
    // false when `from` is not there or the result does not fit.
    bool ReplaceSlot(Trap* slots[2], const Trap* from, Trap* const* with, int count) {
        // At most one other neighbour plus two replacements can gather here, so the array cannot
        // overflow. Three entries are refused before the slots are touched: {c, x} with c replaced
        // by both l and r would need l, r and x. Null replacements simply drop the old entry and
        // close the gap, and a neighbour listed twice collapses into one.
        Trap* result[4];
        int n = 0;
        bool found = false;
        for (int i = 0; i < 2; ++i) {
            if (!slots[i])
                continue;
            if (slots[i] == from && !found) {
                found = true;
                for (int k = 0; k < count; ++k)
                    if (with[k])
                        result[n++] = with[k];
            } else {
                result[n++] = slots[i];
            }
        }
        if (!found || n > 2)
            return false;
        slots[0] = n > 0 ? result[0] : nullptr;
        slots[1] = n > 1 ? result[1] : nullptr;
        if (slots[0] && slots[0] == slots[1])
            slots[1] = nullptr;
        return true;
    }
    bool Replace(Trap* slots[2], const Trap* from, Trap* with) { return ReplaceSlot(slots, from, &with, 1); }

    // Splits t by the horizontal line through p; the upper and lower pieces replace it.
    bool SplitH(Trap* t, PathVec2 p, Trap** upperOut, Trap** lowerOut) {
        // The new line lies inside t, so the pieces keep t's walls and lost-portal marks, and
        // their shared edge gets its x values from those walls at p. The upper piece inherits the
        // neighbours above, the lower piece those below.
        Trap* up = NewTrap();
        Trap* lo = NewTrap();
        up->left = lo->left = t->left;
        up->right = lo->right = t->right;
        up->leftPortalLost = lo->leftPortalLost = t->leftPortalLost;
        up->rightPortalLost = lo->rightPortalLost = t->rightPortalLost;
        up->top = t->top;
        up->leftXTop = t->leftXTop;
        up->rightXTop = t->rightXTop;
        up->bottom = p;
        up->leftXBottom = lo->leftXTop = SideX(t->left, p, true);
        up->rightXBottom = lo->rightXTop = SideX(t->right, p, false);
        lo->top = p;
        lo->bottom = t->bottom;
        lo->leftXBottom = t->leftXBottom;
        lo->rightXBottom = t->rightXBottom;
        up->above[0] = t->above[0];
        up->above[1] = t->above[1];
        up->below[0] = lo;
        lo->above[0] = up;
        lo->below[0] = t->below[0];
        lo->below[1] = t->below[1];
        // Neighbours outside still point at t, so their back links are moved to the piece they now
        // touch. Leaving one behind would send later walks into a trapezoid that is no longer
        // alive.
        for (Trap* a : up->above)
            if (a && !Replace(a->below, t, up))
                return Fail("above->below[0] == orig");
        for (Trap* b : lo->below)
            if (b && !Replace(b->above, t, lo))
                return Fail("below->above[0]");
        // The old sink becomes the Y node testing against p, so every path that led to t now leads
        // on to one of its two pieces. The old trapezoid pointer is cleared because only sinks
        // carry one.
        Node* sink = t->sink;
        sink->type = Y_NODE;
        sink->point = p;
        sink->child[0] = up->sink;
        sink->child[1] = lo->sink;
        sink->trapezoid = nullptr;
        t->alive = false;
        *upperOut = up;
        *lowerOut = lo;
        return true;
    }

    bool InsertSubsegment(const PathSegment* S);
    bool LinkPieces(std::vector<Piece>& pieces, const PathSegment* S);
    void MergePieces(std::vector<Piece>& pieces, bool leftSide);
    bool CleanUp(unsigned seedCount, const PathSeed* seeds);
    bool AttachPortals();
    bool Trim();

    unsigned m_map;
    PortalSpanTable* m_spans;
    bool m_failed = false;
    PathBsp* m_bsp;
    TPool m_trapPool, m_nodePool;
    std::vector<Trap*> m_traps; // creation order
    std::vector<Node*> m_nodes; // creation order
    uint32_t m_trapCounter = 0, m_nodeCounter = 0;
    Node* m_root = nullptr;
    // New trapezoids keep pointers to these entries as their left and right walls, and MergePieces
    // compares those pointers. A deque keeps existing elements in place on push_back, which a
    // vector would not.
    std::deque<PathSegment> m_subsegments; // addresses stay put as it grows
    std::vector<SplitPoint> m_splits;
    std::vector<Piece> m_pieces;
    std::vector<Vertex> m_vertices;
    std::unordered_multimap<uint32_t, uint32_t> m_vertexHash; // looked up only, never walked
    std::vector<PathSeed> m_seeds;
    std::vector<Portal> m_portals;
    std::vector<Trap*> m_portalTraps;
};

// Threads one wall piece through the map: the trapezoids holding its ends are split at those ends,
// then each trapezoid it passes is replaced by a left and a right part. S must run downward, or
// toward smaller x when level, must cross no wall already present, and must stay at its address,
// because the new trapezoids point to it.
bool Builder::InsertSubsegment(const PathSegment* S) {
    const PathVec2 s = S->start, e = S->end, v = S->vector;
    // Bounds the walks by the number of trapezoids that exist now, so a ring of bad links ends the
    // loop instead of hanging it.
    const size_t guard = m_traps.size() + 2;
    // a. Find the trapezoid that holds the start, walking up from a point just below it.
    Trap* t = Locate({s.x + 0.1 * v.x, s.y + 0.1 * v.y});
    if (!t)
        return Fail("trapezoid->above[0]");
    for (size_t loop = 0; loop < guard; ++loop) {
        Trap* a0 = t->above[0];
        Trap* a1 = t->above[1];
        // Locate was given a point a tenth of the way along S, so the start may lie in a trapezoid
        // further up.
        if (!a0)
            break;
        Trap* pick = nullptr;
        // With two upper neighbours, a crossed bottom line is the strongest evidence that S comes
        // from there, so it is tried on both before the crossed top and the contained start.
        // Testing slot by slot instead could pick the left neighbour on weaker grounds.
        if (!a1) {
            if (CrossesTop(a0, *S) || CrossesBottom(a0, *S) || HoldsStart(a0, *S))
                pick = a0;
        } else if (CrossesBottom(a0, *S))
            pick = a0;
        else if (CrossesBottom(a1, *S))
            pick = a1;
        else if (CrossesTop(a0, *S))
            pick = a0;
        else if (CrossesTop(a1, *S))
            pick = a1;
        else if (HoldsStart(a0, *S))
            pick = a0;
        else if (HoldsStart(a1, *S))
            pick = a1;
        if (!pick)
            break;
        // The climb goes on only while the candidate's bottom is still below the start, with x
        // deciding at equal height. Otherwise the start already lies at the top of t or inside it.
        const bool below = pick->bottom.y < s.y || (Near(pick->bottom.y, s.y) && s.x > pick->bottom.x);
        if (!below)
            break;
        t = pick;
    }
    // b. The start becomes a top vertex.
    if (!(t->top.x == s.x && t->top.y == s.y)) {
        // Reached only when the start is not already the exact top corner. Walls that share an
        // endpoint therefore do not split the same place twice, which would leave an empty slice.
        Trap *up, *lo;
        if (!SplitH(t, s, &up, &lo))
            return false;
    }
    // c. The same for the end, walking down.
    t = Locate({e.x - 0.1 * v.x, e.y - 0.1 * v.y});
    // The lookup is repeated rather than reusing the earlier result, since the split at the start
    // may have replaced the trapezoid that also holds the end.
    if (!t)
        return Fail("trapezoid->above[0]");
    for (size_t loop = 0; loop < guard; ++loop) {
        Trap* b0 = t->below[0];
        Trap* b1 = t->below[1];
        if (!b0)
            break;
        Trap* pick = nullptr;
        if (CrossesTop(b0, *S))
            pick = b0;
        else if (b1 && CrossesTop(b1, *S))
            pick = b1;
        else if (CrossesBottom(b0, *S))
            pick = b0;
        else if (b1 && CrossesBottom(b1, *S))
            pick = b1;
        else if (HoldsStart(b0, *S))
            pick = b0;
        else if (b1 && HoldsStart(b1, *S))
            pick = b1;
        if (!pick)
            break;
        // Mirror of the upward walk: a lower neighbour is entered only while its top is still
        // above the end.
        const bool above = pick->top.y > e.y || (Near(pick->top.y, e.y) && e.x < pick->top.x);
        if (!above)
            break;
        t = pick;
    }
    if (!(t->bottom.x == e.x && t->bottom.y == e.y)) {
        Trap *up, *lo;
        if (!SplitH(t, e, &up, &lo))
            return false;
        // The upper piece now has the end as its bottom corner, so the threading below starts in
        // the lowest trapezoid that S passes through.
        t = up;
    }
    // d. Thread upwards from the end to the start.
    m_pieces.clear();
    // Collects the crossed trapezoids from bottom to top, and LinkPieces and MergePieces depend on
    // that order. The loop ends at the trapezoid whose top is at the start's height, and running
    // past the guard fails the map.
    for (size_t loop = 0;; ++loop) {
        if (loop > guard)
            return Fail("orig->above[1] == next.orig");
        m_pieces.push_back({t, nullptr, nullptr});
        if (Near(t->top.y, s.y) && t->top.x >= s.x)
            break;
        // The left upper neighbour is taken if S crosses its bottom line, otherwise the right one.
        // A nearly horizontal S crosses no bottom line by that test, so the last fallback to the
        // left neighbour keeps it moving when there is no right one.
        Trap* next = t->above[0] && CrossesBottom(t->above[0], *S) ? t->above[0] : t->above[1];
        if (!next)
            next = t->above[0];
        if (!next)
            return Fail("trapezoid->above[0]");
        t = next;
    }
    // e. Left and right pieces.
    for (Piece& p : m_pieces) {
        Trap* c = p.crossed;
        // S becomes the inner wall of both parts, while the outer walls and their lost-portal
        // marks come from the crossed trapezoid. The left part is created before the right, which
        // fixes their order in m_traps and so in the written list.
        Trap* l = NewTrap();
        Trap* r = NewTrap();
        l->left = c->left;
        l->leftPortalLost = c->leftPortalLost;
        l->right = S;
        r->left = S;
        r->right = c->right;
        r->rightPortalLost = c->rightPortalLost;
        l->top = r->top = c->top;
        l->bottom = r->bottom = c->bottom;
        l->leftXTop = c->leftXTop;
        l->leftXBottom = c->leftXBottom;
        r->rightXTop = c->rightXTop;
        r->rightXBottom = c->rightXBottom;
        // Both parts meet along S, so they share its x at the top and bottom lines. The side flag
        // passed here has no effect because S is never null.
        l->rightXTop = r->leftXTop = SideX(S, c->top, true);
        l->rightXBottom = r->leftXBottom = SideX(S, c->bottom, true);
        p.left = l;
        p.right = r;
    }
    if (!LinkPieces(m_pieces, S))
        return false;
    // f. The crossed trapezoids' sinks test the sub-segment; equal pieces merge.
    MergePieces(m_pieces, true);
    MergePieces(m_pieces, false);
    // Runs after merging, so p.left and p.right already name the surviving trapezoids. Several
    // crossed sinks may then lead to the same child, and no edge is made to a part that was merged
    // away.
    for (Piece& p : m_pieces) {
        Node* n = p.crossed->sink;
        n->type = X_NODE;
        n->segment = *S;
        n->child[0] = p.left->sink;
        n->child[1] = p.right->sink;
        n->trapezoid = nullptr;
        p.crossed->alive = false;
    }
    return true;
}

bool Builder::LinkPieces(std::vector<Piece>& pieces, const PathSegment*) {
    const size_t n = pieces.size();
    // Joins each crossed trapezoid to the next one up. Slot 0 is the left neighbour and slot 1 the
    // right: if S goes on through slot 0, a second neighbour in slot 1 lies wholly to the right of
    // S and goes to the right part; if S goes through slot 1, the one in slot 0 goes to the left
    // part.
    for (size_t i = 0; i + 1 < n; ++i) {
        Trap* ci = pieces[i].crossed;
        Trap* cj = pieces[i + 1].crossed;
        Trap *li = pieces[i].left, *ri = pieces[i].right;
        Trap *lj = pieces[i + 1].left, *rj = pieces[i + 1].right;
        if (ci->above[0] == cj) {
            li->above[0] = lj;
            ri->above[0] = rj;
            ri->above[1] = ci->above[1];
            if (ci->above[1] && !Replace(ci->above[1]->below, ci, ri))
                return Fail("above->below[0] == orig");
        } else if (ci->above[1] == cj) {
            li->above[0] = ci->above[0];
            li->above[1] = lj;
            ri->above[0] = rj;
            if (ci->above[0] && !Replace(ci->above[0]->below, ci, li))
                return Fail("above->below[0] == orig");
        } else {
            return Fail("orig->above[1] == next.orig");
        }
        // The same link seen from above. The two directions are decided separately, because a
        // lower trapezoid with one upper neighbour may be one of two neighbours below it.
        if (cj->below[0] == ci) {
            lj->below[0] = li;
            rj->below[0] = ri;
            rj->below[1] = cj->below[1];
            if (cj->below[1] && !Replace(cj->below[1]->above, cj, rj))
                return Fail("below->above[0]");
        } else if (cj->below[1] == ci) {
            lj->below[0] = cj->below[0];
            lj->below[1] = li;
            rj->below[0] = ri;
            if (cj->below[0] && !Replace(cj->below[0]->above, cj, lj))
                return Fail("below->above[0]");
        } else {
            return Fail("orig->below[1] == prev.orig");
        }
    }
    // The ends: a piece that is flat at the outer edge takes no neighbour there.
    for (int end = 0; end < 2; ++end) {
        const bool bottom = end == 0;
        Piece& p = bottom ? pieces.front() : pieces.back();
        Trap* c = p.crossed;
        Trap** cs = bottom ? c->below : c->above;
        Trap** ls = bottom ? p.left->below : p.left->above;
        Trap** rs = bottom ? p.right->below : p.right->above;
        // Where S ends on a corner of the trapezoid, the part on that side narrows to nothing at
        // this edge. Such a flat part touches no neighbour, so the other part takes them. With no
        // flat part, a single neighbour is shared by both and two are divided left and right.
        const bool lFlat = bottom ? std::fabs(p.left->leftXBottom - p.left->rightXBottom) <= TOLERANCE
                                  : std::fabs(p.left->leftXTop - p.left->rightXTop) <= TOLERANCE;
        const bool rFlat = bottom ? std::fabs(p.right->leftXBottom - p.right->rightXBottom) <= TOLERANCE
                                  : std::fabs(p.right->leftXTop - p.right->rightXTop) <= TOLERANCE;
        Trap* const outer[2] = {cs[0], cs[1]};
        if (lFlat && rFlat) {
        } else if (lFlat) {
            rs[0] = outer[0];
            rs[1] = outer[1];
        } else if (rFlat) {
            ls[0] = outer[0];
            ls[1] = outer[1];
        } else {
            ls[0] = outer[0];
            rs[0] = outer[1] ? outer[1] : outer[0];
        }
        // Makes the links mutual: the neighbour's entry for the crossed trapezoid is replaced by
        // whichever parts now list that neighbour, or removed if neither does. It fails when the
        // neighbour would end up with three.
        for (Trap* b : outer) {
            if (!b)
                continue;
            Trap* with[2] = {nullptr, nullptr};
            if (ls[0] == b || ls[1] == b)
                with[0] = p.left;
            if (rs[0] == b || rs[1] == b)
                with[1] = p.right;
            Trap** back = bottom ? b->above : b->below;
            if (!ReplaceSlot(back, c, with, 2))
                return Fail(bottom ? "below->above[1] == orig" : "above->below[1] == orig");
        }
    }
    return true;
}

void Builder::MergePieces(std::vector<Piece>& pieces, bool leftSide) {
    // Joins stacked parts on one side of S that have no reason to be separate. The lower part
    // survives and grows upward, so a run of several collapses into the first. LinkPieces must
    // have run before, since the test below reads the new links.
    Trap* lower = leftSide ? pieces[0].left : pieces[0].right;
    for (size_t i = 1; i < pieces.size(); ++i) {
        Trap*& slot = leftSide ? pieces[i].left : pieces[i].right;
        Trap* upper = slot;
        if (upper == lower)
            continue;
        // Two parts merge only when they have the very same wall pointers and are each other's
        // sole neighbour. An extra neighbour means a horizontal line from another vertex still
        // ends there, and merging would lose that corner.
        if (upper->left != lower->left || upper->right != lower->right || upper->below[0] != lower || upper->below[1] ||
            lower->above[0] != upper || lower->above[1]) {
            lower = upper;
            continue;
        }
        lower->top = upper->top;
        lower->leftXTop = upper->leftXTop;
        lower->rightXTop = upper->rightXTop;
        lower->above[0] = upper->above[0];
        lower->above[1] = upper->above[1];
        for (Trap* a : lower->above)
            if (a)
                Replace(a->below, upper, lower);
        // The absorbed part stays in m_traps but is skipped from now on, and the piece entry is
        // redirected to the survivor so that the X nodes made afterwards point at it.
        upper->alive = false;
        upper->sink->flags |= FLAG_DEAD;
        slot = lower;
    }
}

// Works in three stages that must keep their order: insert the walls, clean up from the seeds,
// attach portals. Failures within the wall loop are read from m_failed rather than from return
// values.
bool Builder::Build(unsigned segmentCount, const PathSegment* segments, unsigned portalCount,
                    const PathPortalDef* portals, unsigned seedCount, const PathSeed* seeds, MsProgress* progress) {
    for (unsigned i = 0; i < portalCount; ++i) {
        Portal p;
        p.targetPlane = portals[i].targetPlane;
        p.pairId = portals[i].pairId;
        p.flags = portals[i].flags;
        m_portals.push_back(p);
    }
    for (unsigned i = 0; i < seedCount; ++i)
        m_seeds.push_back(seeds[i]);

    // The map begins as one trapezoid covering the whole plane, without walls. Its sink is the
    // root, and m_root stays right as walls are added because sinks are converted in place.
    Trap* first = NewTrap();
    first->top = {INFINITY, INFINITY};
    first->bottom = {-INFINITY, -INFINITY};
    first->leftXTop = first->leftXBottom = -INFINITY;
    first->rightXTop = first->rightXBottom = INFINITY;
    m_root = first->sink;

    if (progress)
        MsProgressBegin(progress, 0.8f);
    for (unsigned k = 0; k < segmentCount && !m_failed; ++k) {
        const PathSegment& in = segments[k];
        // NaN or infinite coordinates would upset the ordering tests and the vertex grid, so the
        // map fails before such a wall reaches the BSP.
        if (!std::isfinite(in.start.x) || !std::isfinite(in.start.y) || !std::isfinite(in.end.x) ||
            !std::isfinite(in.end.y)) {
            Fail("segment bounds");
            break;
        }
        PathSegment seg;
        if (!PathSegmentMake(in.start.x, in.start.y, in.end.x, in.end.y, in.map, in.portal, &seg))
            continue; // a point bounds nothing
        // The index counts within the portals handed to this build. One outside that range turns
        // the segment into a plain wall, which keeps the later lookups in m_portals within bounds.
        if (seg.portal < 0 || seg.portal >= (int)m_portals.size())
            seg.portal = -1;
        m_splits.clear();
        PathSegment trimmed;
        PathBspSplitInsert(m_bsp, seg, &trimmed, &m_splits);
        std::vector<PathVec2> points;
        // The ends are taken from the segment itself rather than computed, so they match their
        // vertices bit for bit. Points next to covered stretches are registered too, which makes
        // the vertex order follow the split order. A wall that is wholly covered yields no points
        // and adds nothing.
        for (const SplitPoint& sp : m_splits) {
            const PathVec2 p = sp.t == 0 ? seg.start
                               : sp.t == 1
                                   ? seg.end
                                   : PathVec2{seg.start.x + sp.t * seg.vector.x, seg.start.y + sp.t * seg.vector.y};
            RegisterVertex(p);
            points.push_back(p);
        }
        for (size_t i = 0; i + 1 < points.size() && !m_failed; ++i) {
            if (m_splits[i].coveredAfter)
                continue; // lies on a wall already in the map
            PathSegment sub = seg;
            sub.start = points[i];
            sub.end = points[i + 1];
            sub.vector = {sub.end.x - sub.start.x, sub.end.y - sub.start.y};
            if (sub.vector.x == 0 && sub.vector.y == 0)
                continue;
            if (!(sub.vector.y < 0 || (sub.vector.y == 0 && sub.vector.x < 0)))
                continue; // rounding turned a sliver around: it bounds nothing
            // Stored before insertion so that the trapezoids can hold its address. A failed
            // insertion has already set m_failed, and both loops test that flag.
            m_subsegments.push_back(sub);
            InsertSubsegment(&m_subsegments.back());
        }
        if (progress)
            MsProgressSet(progress, (float)(k + 1) / (float)segmentCount);
    }
    if (progress)
        MsProgressEnd(progress);
    if (m_failed)
        return false;

    if (progress)
        MsProgressBegin(progress, 0.1f);
    const bool cleaned = CleanUp(seedCount, seeds);
    if (progress)
        MsProgressEnd(progress);
    if (!cleaned)
        return false;

    if (progress)
        MsProgressBegin(progress, 0.1f);
    const bool attached = AttachPortals();
    if (progress)
        MsProgressEnd(progress);
    return attached && !m_failed;
}

bool Builder::CleanUp(unsigned seedCount, const PathSeed* seeds) {
    // 1. Zero-height trapezoids that join nothing.
    auto removable = [](const Trap* t) {
        return t->alive && t->top.y == t->bottom.y && !t->above[1] && !t->below[1] &&
               !(t->left && t->left->portal != -1) && !(t->right && t->right->portal != -1);
    };
    std::vector<Trap*> removedNow;
    // Repeats until nothing is removed, because unhooking one slice can reduce a neighbour's two
    // links to one and so make that neighbour removable.
    for (;;) {
        removedNow.clear();
        for (size_t i = 0; i < m_traps.size(); ++i) {
            Trap* z = m_traps[i];
            if (!removable(z))
                continue;
            z->alive = false;
            z->zeroRemoved = true;
            removedNow.push_back(z);
            // The neighbours above and below are joined directly across the slice. If one of them
            // is missing, the other simply loses its link.
            Trap* a = z->above[0];
            Trap* b = z->below[0];
            if (a && !Replace(a->below, z, b))
                return Fail("above->below[0] == orig");
            if (b && !Replace(b->above, z, a))
                return Fail("below->above[0]");
        }
        if (removedNow.empty())
            break;
        // Edges into a removed sink: an X node's is dropped, a Y node's goes on to the
        // nearest kept trapezoid on the far side of the removed line.
        for (Node* n : m_nodes) {
            if (n->type == SINK_NODE)
                continue;
            for (int c = 0; c < 2; ++c) {
                Node* child = n->child[c];
                if (!child || child->type != SINK_NODE || !child->trapezoid || !child->trapezoid->zeroRemoved)
                    continue;
                if (n->type == X_NODE) {
                    n->child[c] = nullptr;
                    continue;
                }
                Trap* walk = child->trapezoid;
                // Skips slices already removed and those the next pass would remove, so the edge
                // lands on a trapezoid that lasts. The step limit ends the walk on circular links,
                // and the edge becomes null if nothing suitable is found.
                for (size_t g = 0; walk && (!walk->alive || removable(walk)) && g <= m_traps.size(); ++g)
                    walk = c == 0 ? walk->below[0] : walk->above[0];
                n->child[c] = walk && walk->alive && !removable(walk) ? walk->sink : nullptr;
            }
        }
        for (Trap* z : removedNow)
            if (m_root == z->sink)
                m_root = nullptr;
    }
    // 2. Reachability from the seeds.
    std::vector<Trap*> stack;
    for (unsigned i = 0; i < seedCount; ++i) {
        // Floods outward from each seed through the upper and lower links. Walls stop the flood
        // because trapezoids hold no links across them, so an area enclosed without a seed remains
        // unreached. A seed that finds no trapezoid is ignored.
        Trap* t = Locate({seeds[i].x, seeds[i].y});
        if (!t || !t->alive || t->reached)
            continue;
        t->reached = true;
        stack.push_back(t);
        while (!stack.empty()) {
            Trap* c = stack.back();
            stack.pop_back();
            Trap* next[4] = {c->above[0], c->above[1], c->below[0], c->below[1]};
            for (Trap* n : next)
                if (n && n->alive && !n->reached) {
                    n->reached = true;
                    stack.push_back(n);
                }
        }
    }
    // 3. Dead marking bottom-up, 4. pruning.
    if (!m_root)
        return Fail("No seeded trapezoid");
    // A walk with its own stack that finishes children before their parent: each inner node is
    // pushed back as expanded and handled once its children are done. Shared nodes may be queued
    // several times, and FLAG_VISITED makes the repeats harmless.
    std::vector<std::pair<Node*, bool>> work;
    work.push_back({m_root, false});
    while (!work.empty()) {
        auto [n, expanded] = work.back();
        work.pop_back();
        if (n->flags & FLAG_VISITED)
            continue;
        if (n->type == SINK_NODE) {
            n->flags |= FLAG_VISITED;
            if (!n->trapezoid || !n->trapezoid->reached || !n->trapezoid->alive)
                n->flags |= FLAG_DEAD;
            continue;
        }
        if (!expanded) {
            work.push_back({n, true});
            for (Node* c : n->child)
                if (c && !(c->flags & FLAG_VISITED))
                    work.push_back({c, false});
            continue;
        }
        n->flags |= FLAG_VISITED;
        bool live = false;
        // Edges to dead children are cut, and a node left with none is dead too, so deadness
        // climbs toward the root. A node with one live child is kept, and its other edge is null.
        for (Node*& c : n->child) {
            if (c && (c->flags & FLAG_DEAD))
                c = nullptr;
            if (c)
                live = true;
        }
        if (!live)
            n->flags |= FLAG_DEAD;
    }
    // No seed reached a trapezoid, so nothing would be left to write. A map without seeds fails
    // here as well.
    if (m_root->flags & FLAG_DEAD)
        return Fail("No seeded trapezoid");
    for (Trap* t : m_traps)
        if (t->alive && !t->reached)
            t->alive = false;
    return true;
}

// Cuts this map's portal trapezoids to the height of the matching portal in the map at the other
// end. For a trapezoid from 0 to 10 and a span from 3 to 7, the first split marks 7 to 10 as lost,
// the second marks 0 to 3, and 3 to 7 keeps the portal.
bool Builder::Trim() {
    const size_t count = m_traps.size();
    for (size_t i = 0; i < count; ++i) {
        Trap* t = m_traps[i];
        for (int side = 0; side < 2 && t->alive; ++side) {
            const PathSegment* seg = side == 0 ? t->left : t->right;
            bool& lost = side == 0 ? t->leftPortalLost : t->rightPortalLost;
            if (!seg || seg->portal < 0 || lost)
                continue;
            const Portal& portal = m_portals[(size_t)seg->portal];
            // The entry exists only if the target map was built earlier and its portal touched a
            // live trapezoid. Without one the trapezoid keeps its full height, and the later map
            // does the trimming against this map's span.
            auto it = m_spans->spans.find(((uint32_t)portal.targetPlane << 16) | portal.pairId);
            if (it == m_spans->spans.end())
                continue;
            const Span span = it->second;
            const double upper = std::min(t->top.y, span.topY), lower = std::max(t->bottom.y, span.bottomY);
            if (upper < lower) {
                lost = true;
                continue;
            }
            Trap* cur = t;
            if (span.topY < cur->top.y) {
                const PathVec2 p = {span.topX, span.topY};
                // The split creates a Y node at this point, and Write fails the map if its vertex
                // cannot be found, so the point is registered first.
                RegisterVertex(p);
                Trap *up, *lo;
                if (!SplitH(cur, p, &up, &lo))
                    return false;
                (side == 0 ? up->leftPortalLost : up->rightPortalLost) = true;
                up->reached = lo->reached = true;
                if (lo->below[1])
                    return Fail("!topTrapezoid->below[1]");
                cur = lo;
            }
            if (span.bottomY > cur->bottom.y) {
                const PathVec2 p = {span.bottomX, span.bottomY};
                RegisterVertex(p);
                Trap *up, *lo;
                if (!SplitH(cur, p, &up, &lo))
                    return false;
                (side == 0 ? lo->leftPortalLost : lo->rightPortalLost) = true;
                up->reached = lo->reached = true;
                if (up->below[1])
                    return Fail("!trapezoid->below[1]");
            }
        }
    }
    return true;
}

bool Builder::AttachPortals() {
    // Map 0 is built first, so the table holds no spans it could be trimmed against. For other
    // maps trimming must come before the side lists, which leave out trapezoids marked as lost.
    if (m_map != 0 && !Trim())
        return false;
    // 2. Side lists, in list order.
    for (Trap* t : m_traps) {
        if (!t->alive)
            continue;
        // A trapezoid whose left wall is the portal lies to the right of it, hence the crossed
        // sides here. One trapezoid can join two lists when both its walls are portals.
        if (t->left && t->left->portal >= 0 && !t->leftPortalLost) {
            t->portalLeft = (uint16_t)t->left->portal;
            m_portals[(size_t)t->left->portal].side[SIDE_RIGHT].list.push_back(t);
        }
        if (t->right && t->right->portal >= 0 && !t->rightPortalLost) {
            t->portalRight = (uint16_t)t->right->portal;
            m_portals[(size_t)t->right->portal].side[SIDE_LEFT].list.push_back(t);
        }
    }
    // 3 and 4.
    for (size_t k = 0; k < m_portals.size(); ++k) {
        Portal& portal = m_portals[k];
        const bool both = !portal.side[SIDE_LEFT].list.empty() && !portal.side[SIDE_RIGHT].list.empty();
        // A portal within a single map that has trapezoids on both sides becomes two records: the
        // original keeps the left side and an appended copy takes the right. The copy needs an
        // index below PATH_NO_PORTAL, which is reserved to mean none.
        if (both && portal.targetPlane == m_map) {
            if (m_portals.size() >= PATH_NO_PORTAL)
                return Fail("portal count");
            Portal copy = portal;
            copy.side[SIDE_LEFT].list.clear();
            portal.side[SIDE_RIGHT].list.clear();
            const bool bit1 = portal.flags & 2, bit2 = portal.flags & 4;
            // When just one of the two bits is set, the halves are given flags of their own: with
            // flags 2 the original stays 2 and the copy gets 4. With both or neither set, both
            // halves keep the same flags.
            if (bit1 != bit2) {
                if (bit1)
                    copy.flags = 4;
                if (bit2)
                    portal.flags = 4;
            }
            const uint16_t copyIndex = (uint16_t)m_portals.size();
            // These trapezoids still name the original portal from the first loop, so they are
            // pointed at the copy, which now owns their side.
            for (Trap* t : copy.side[SIDE_RIGHT].list)
                t->portalLeft = copyIndex;
            m_portals.push_back(copy); // `portal` may move: processed again by index
            // Handles the same index again, now with one side left. At k = 0 the unsigned value
            // wraps and the loop's increment brings it back to 0. The copy is visited later
            // because the size is read anew each turn.
            --k;
            continue;
        }
        // A portal to another map may be entered from one side only. The failure is recorded
        // without stopping, so further portals of this kind are logged too, and the function
        // returns false at the end.
        if (both) {
            const Trap* t = portal.side[SIDE_RIGHT].list.front();
            LogMsg(LOG_ERROR, u"Failure: Dual-sided portal singleton at (%f, %f)", t->leftXTop, t->top.y);
            m_failed = true;
            portal.side[SIDE_LEFT].list.clear();
            portal.side[SIDE_RIGHT].list.clear();
            continue;
        }
        for (int side = 0; side < 2; ++side) {
            PortalSide& ps = portal.side[side];
            if (ps.list.empty())
                continue;
            // Orders the trapezoids from top to bottom so the run below can be followed. Being
            // stable, the sort leaves full ties in list order, which keeps the output dependent on
            // the input alone.
            std::stable_sort(ps.list.begin(), ps.list.end(), [](const Trap* a, const Trap* b) {
                if (a->top.y != b->top.y)
                    return a->top.y > b->top.y;
                return a->leftXTop > b->leftXTop;
            });
            // Keeps the unbroken stack from the top down. For heights 10 to 6, 6 to 2 and 1 to 0,
            // the third starts 1 below the second's bottom, so the run is 2 and the list drops the
            // third.
            size_t run = 1;
            while (run < ps.list.size() && Near(ps.list[run]->top.y, ps.list[run - 1]->bottom.y))
                ++run;
            ps.list.resize(run);
            if (run >= PATH_MAX_PORTAL_TRAPEZOIDS)
                return Fail("def->trapezoidCount < 1024");
            // The runs of the portals lie one after another in a single list, and each portal
            // stores just its start and length.
            ps.first = (uint32_t)m_portalTraps.size();
            ps.count = (uint32_t)run;
            m_portalTraps.insert(m_portalTraps.end(), ps.list.begin(), ps.list.end());
            // Leaves the covered extent for maps built later, whose Trim cuts the other end to
            // fit. The x values come from the edge that lies on the portal: the right edge for
            // trapezoids on its left, the left edge for the others.
            if (portal.targetPlane != m_map) {
                const Trap* top = ps.list.front();
                const Trap* bottom = ps.list.back();
                Span span;
                span.topX = side == SIDE_LEFT ? top->rightXTop : top->leftXTop;
                span.topY = top->top.y;
                span.bottomX = side == SIDE_LEFT ? bottom->rightXBottom : bottom->leftXBottom;
                span.bottomY = bottom->bottom.y;
                m_spans->spans[(uint32_t)portal.pairId | ((uint32_t)m_map << 16)] = span;
            }
        }
    }
    return !m_failed;
}

// Lowest byte first whatever the machine's own byte order, matching the count that
// PathBuildAllMaps writes in front.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back((uint8_t)(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}
void PutF(std::vector<uint8_t>& b, float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    Put32(b, v);
}

// The length in the tag is taken from the finished body, so each field is collected completely
// before being written. An empty field still gets its tag.
void Field(unsigned stage, unsigned tag, const std::vector<uint8_t>& body, TArray<uint8_t>* out) {
    MsChunkWriteTag(stage, tag, (uint32_t)body.size(), nullptr, out);
    if (!body.empty())
        ArrayAppend(out, body.data(), (unsigned)body.size());
}

bool Builder::Write(unsigned stage, TArray<uint8_t>* out) {
    // Trapezoid indices in list order.
    std::vector<Trap*> traps;
    // Numbers the live trapezoids without gaps. This comes first because the neighbour links,
    // sinks and portal lists below are all written as these indices.
    for (Trap* t : m_traps)
        if (t->alive) {
            t->index = (uint32_t)traps.size();
            traps.push_back(t);
        }
    // Depth-first numbering of the graph.
    std::vector<Node*> order[3];
    // Numbers each kind of node separately, in the order of the walk. The flag keeps a shared node
    // from being numbered twice. Numbering must finish before nodes are written, since a node can
    // refer to one that comes later.
    std::vector<Node*> stack{m_root};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (!n || (n->flags & FLAG_NUMBERED))
            continue;
        n->flags |= FLAG_NUMBERED;
        if (n->type > SINK_NODE)
            return Fail("node->type == SINK_NODE");
        // CleanUp has pruned the edges to dropped trapezoids, so a sink without a live one means
        // the graph and the list disagree, and writing its index would name the wrong trapezoid.
        if (n->type == SINK_NODE && (!n->trapezoid || !n->trapezoid->alive))
            return Fail("curr->type == SINK_NODE");
        n->number = (uint32_t)order[n->type].size();
        order[n->type].push_back(n);
        if (n->type != SINK_NODE) {
            // Pushed first, popped last: the left (above) child is pushed first.
            stack.push_back(n->child[0]);
            stack.push_back(n->child[1]);
        }
    }
    auto idOf = [](const Node* n) -> uint32_t {
        if (!n)
            return PATH_NO_NODE;
        // The three kinds share one id space: the base identifies the kind and the number gives
        // the place within it. A pruned child is written as PATH_NO_NODE.
        const uint32_t base[3] = {FIRST_X_NODE_INDEX, FIRST_Y_NODE_INDEX, FIRST_SINK_NODE_INDEX};
        return base[n->type] + n->number;
    };

    std::vector<uint8_t> body;
    TArray<uint8_t> plane;
    // 1. Counts.
    body.clear();
    Put32(body, (uint32_t)m_seeds.size());
    Put32(body, (uint32_t)m_vertices.size());
    Put32(body, (uint32_t)traps.size());
    Put32(body, (uint32_t)order[X_NODE].size());
    Put32(body, (uint32_t)order[Y_NODE].size());
    Put32(body, (uint32_t)order[SINK_NODE].size());
    Put32(body, (uint32_t)m_portals.size());
    Put32(body, (uint32_t)m_portalTraps.size());
    Field(stage, PATH_TAG_COUNTS, body, &plane);
    // 2. Seeds, 3. vertices.
    body.clear();
    for (const PathSeed& s : m_seeds) {
        PutF(body, (float)s.x);
        PutF(body, (float)s.y);
    }
    Field(stage, PATH_TAG_PLANE_SEEDS, body, &plane);
    body.clear();
    for (const Vertex& v : m_vertices) {
        PutF(body, (float)v.x);
        PutF(body, (float)v.y);
    }
    Field(stage, PATH_TAG_VERTICES, body, &plane);
    // 4. Trapezoids.
    body.clear();
    bool infinite = false;
    for (const Trap* t : traps) {
        // Links to trapezoids dropped by cleanup are still present in memory, so a neighbour that
        // is not alive is written as none, the same as an empty slot.
        for (const Trap* n : {t->above[0], t->above[1], t->below[0], t->below[1]})
            Put32(body, n && n->alive ? n->index : 0xFFFFFFFF);
        Put16(body, t->portalLeft);
        Put16(body, t->portalRight);
        // An infinite bound means a seed's region leaks out past the walls. The remaining fields
        // are still assembled, but the failure set further down keeps the plane from being handed
        // over.
        if (std::isinf(t->leftXTop) || std::isinf(t->leftXBottom) || std::isinf(t->rightXTop) ||
            std::isinf(t->rightXBottom) || std::isinf(t->top.y) || std::isinf(t->bottom.y))
            infinite = true;
        float topY = (float)t->top.y, bottomY = (float)t->bottom.y;
        float lt = (float)t->leftXTop, rt = (float)t->rightXTop;
        float lb = (float)t->leftXBottom, rb = (float)t->rightXBottom;
        // Narrow trapezoids can have edges that differ by rounding, so each right edge is raised
        // to at least its left edge and the top to at least the bottom. The stored shape is never
        // turned inside out.
        rt = std::max(rt, lt);
        rb = std::max(rb, lb);
        topY = std::max(topY, bottomY);
        PutF(body, topY);
        PutF(body, bottomY);
        PutF(body, lt);
        PutF(body, rt);
        PutF(body, lb);
        PutF(body, rb);
    }
    Field(stage, PATH_TAG_TRAPEZOIDS, body, &plane);
    if (infinite) {
        LogMsg(LOG_ERROR, u"Failure: Infinite trapezoid bounds");
        m_failed = true;
    }
    // 5. Root kind; 6-8. nodes.
    body.assign(1, m_root->type);
    Field(stage, PATH_TAG_ROOT_KIND, body, &plane);
    body.clear();
    for (const Node* n : order[X_NODE]) {
        // Looks up the full-precision ends, which snap to the same grid positions as when Build
        // registered them. A miss fails the map, since a node has no way to refer to an
        // unregistered point.
        const int32_t a = FindVertex(n->segment.start), b = FindVertex(n->segment.end);
        if (a < 0)
            return Fail("start");
        if (b < 0)
            return Fail("end");
        Put32(body, (uint32_t)a);
        Put32(body, (uint32_t)b);
        Put32(body, idOf(n->child[0]));
        Put32(body, idOf(n->child[1]));
    }
    Field(stage, PATH_TAG_XNODES, body, &plane);
    body.clear();
    for (const Node* n : order[Y_NODE]) {
        const int32_t a = FindVertex(n->point);
        if (a < 0)
            return Fail("vertex");
        Put32(body, (uint32_t)a);
        Put32(body, idOf(n->child[0]));
        Put32(body, idOf(n->child[1]));
    }
    Field(stage, PATH_TAG_YNODES, body, &plane);
    body.clear();
    for (const Node* n : order[SINK_NODE])
        Put32(body, n->trapezoid->index);
    Field(stage, PATH_TAG_SINKS, body, &plane);
    // 9. Portal trapezoid list, 10. portals.
    body.clear();
    for (const Trap* t : m_portalTraps)
        Put32(body, t->index);
    Field(stage, PATH_TAG_PORTAL_TRAPEZOIDS, body, &plane);
    body.clear();
    for (const Portal& p : m_portals) {
        // After AttachPortals at most one side holds a run. When neither does, the right side is
        // written with a count of 0.
        const PortalSide& side = p.side[SIDE_LEFT].count ? p.side[SIDE_LEFT] : p.side[SIDE_RIGHT];
        Put16(body, (uint16_t)side.count);
        Put16(body, (uint16_t)side.first);
        Put16(body, p.targetPlane);
        Put16(body, p.pairId);
        body.push_back(p.flags);
    }
    Field(stage, PATH_TAG_PORTALS, body, &plane);
    // The plane was gathered in a local buffer, so a failed map leaves the caller's buffer as it
    // was.
    if (m_failed)
        return false;
    ArrayAppend(out, plane.Data(), plane.Count());
    return true;
}

} // namespace

// Builds a single plane from lists already narrowed to this map. The span table is shared between
// calls: this build reads the spans left by earlier ones and adds its own. Missing input returns 0
// without a log line.
int PathBuildMap(unsigned stage, unsigned mapIndex, unsigned segmentCount, const PathSegment* segments,
                 unsigned portalCount, const PathPortalDef* portals, unsigned seedCount, const PathSeed* seeds,
                 MsProgress* progress, PortalSpanTable* spans, TArray<uint8_t>* out) {
    if ((segmentCount && !segments) || (portalCount && !portals) || (seedCount && !seeds) || !spans || !out)
        return 0;
    Builder builder(mapIndex, spans);
    if (!builder.Build(segmentCount, segments, portalCount, portals, seedCount, seeds, progress))
        return 0;
    return builder.Write(stage, out) ? 1 : 0;
}

// Builds the planes in ascending order and returns them behind a 32-bit plane count. Ascending
// order matters because Trim finds the other end of a portal only if that map is already done.
// With no maps the result is the count alone.
int PathBuildAllMaps(unsigned stage, unsigned mapCount, unsigned segmentCount, const PathSegment* segments,
                     unsigned portalCount, const PathPortalDef* portals, unsigned seedCount, const PathSeed* seeds,
                     MsProgress* progress, TArray<uint8_t>* content) {
    if ((segmentCount && !segments) || (portalCount && !portals) || (seedCount && !seeds) || !content)
        return 0;
    // The reader refuses a whole chunk with a portal into a map it does not hold, so such a
    // set fails here rather than building what can never load.
    for (unsigned i = 0; i < portalCount; ++i)
        if (portals[i].map < mapCount && portals[i].targetPlane >= mapCount) {
            LogMsg(LOG_ERROR, u"Path portal %u of map %u leads to map %u of %u", i, (unsigned)portals[i].map,
                   (unsigned)portals[i].targetPlane, mapCount);
            return 0;
        }
    TArray<uint8_t> planes;
    const uint8_t count[4] = {(uint8_t)mapCount, (uint8_t)(mapCount >> 8), (uint8_t)(mapCount >> 16),
                              (uint8_t)(mapCount >> 24)};
    ArrayAppend(&planes, count, 4);
    PortalSpanTable* spans = PortalSpanCreate();
    int ok = 1;
    std::vector<PathSegment> mapSegments;
    std::vector<PathPortalDef> mapPortals;
    std::vector<PathSeed> mapSeeds;
    for (unsigned map = 0; map < mapCount && ok; ++map) {
        mapSegments.clear();
        mapPortals.clear();
        mapSeeds.clear();
        // Each list is filtered in input order, which keeps the output repeatable. A segment's
        // portal index is then read against this filtered portal list, so it has to count within
        // its own map's portals.
        for (unsigned i = 0; i < segmentCount; ++i)
            if (segments[i].map == map)
                mapSegments.push_back(segments[i]);
        for (unsigned i = 0; i < portalCount; ++i)
            if (portals[i].map == map)
                mapPortals.push_back(portals[i]);
        for (unsigned i = 0; i < seedCount; ++i)
            if (seeds[i].map == map)
                mapSeeds.push_back(seeds[i]);
        // Each map takes an equal share of the progress, which Build divides further into 0.8, 0.1
        // and 0.1. The loop body runs only when mapCount is above 0, so the division is defined.
        if (progress)
            MsProgressBegin(progress, 1.0f / (float)mapCount);
        ok = PathBuildMap(stage, map, (unsigned)mapSegments.size(), mapSegments.data(), (unsigned)mapPortals.size(),
                          mapPortals.data(), (unsigned)mapSeeds.size(), mapSeeds.data(), progress, spans, &planes);
        if (progress)
            MsProgressEnd(progress);
        if (!ok)
            LogMsg(LOG_ERROR, u"Failed to build path map for map index %d", (int)map);
    }
    // Released on success and failure alike, since the loop ends normally in both cases. The
    // planes are then passed on only if every map succeeded, so the caller never receives a
    // partial set.
    PortalSpanDestroy(spans);
    if (ok)
        ArrayAppend(content, planes.Data(), planes.Count());
    return ok;
}

// TrnTri: turns the leaf boxes of a chunk into a crack-free triangle mesh. Every leaf is
// cut by a right-triangle bintree whose triangles along the leaf's sides are split as far
// as the finer boxes on the other side need, inside the chunk and across chunk edges
// (through the edge lists a neighbour receives as transfers), and the leaf triangles
// become the chunk's 16-bit index buffer. Also the fixed tables built at start that the
// triangulation, the geometry and the queries read.
//
// Guarantees: a triangulated chunk's triangles cover its square once; a vertex one chunk
// uses on a shared side is used by the neighbour once every queued transfer has run; all
// per-chunk work uses process-wide scratch (game thread only) and no per-triangle
// allocation. The tables never change after start-up.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Base/Rtl/Mem.h"

#include <cstring>
#include <unordered_map>

// Node t has the children 2t + 2 and 2t + 3, so a node above 1 has the parent node / 2 - 1. Nodes
// 0 and 1 are the two halves of the square. The numbering is the same in a leaf box of any size,
// which reads these chunk-sized entries as a scaled picture of itself.
TrnTriInfo g_trnTris[TRN_TRI_NODES];
// Indexed [y][x], while g_trnIdPoint, its inverse, stores x first.
uint16_t g_trnGridId[TRN_GRID_SIDE][TRN_GRID_SIDE];
uint8_t g_trnIdPoint[TRN_GRID_POINTS][2];
// Slot 0 holds the half with a leg on the box's left side, slot 1 the other half; TrnForceSplit
// relies on this order.
uint16_t g_trnHalfTris[TRN_SPLIT_BOXES][2];
float g_trnTexCoord[TRN_GRID_SIDE];
uint32_t g_trnLightMapRecip[TRN_LIGHTMAP_RECIPS];
uint16_t g_trnDxtRecip[3][TRN_DXT_RECIPS][4];

namespace {

constexpr unsigned kTriSide = CHUNK_SIZE;
constexpr unsigned kTriParents = TRN_TRI_NODES / 2 - 1; // nodes 0 to 2,045 have children
constexpr uint16_t kTriNoId = 0xFFFF;

struct TriPoint {
    int x, y;
};
// The vertices (apex, left, right) of every node while the tables are built.
TriPoint s_triCorner[TRN_TRI_NODES][3];

// The result indexes the neighbour arrays and the edge masks. A value that is not exactly one of
// the four flags gives DIRECTIONS, which callers must test before indexing.
unsigned TriDirection(uint32_t edge) {
    switch (edge) {
    case EDGE_LEFT:
        return 0;
    case EDGE_RIGHT:
        return 1;
    case EDGE_TOP:
        return 2;
    case EDGE_BOTTOM:
        return 3;
    default:
        return DIRECTIONS;
    }
}

constexpr uint32_t kTriEdgeOfDirection[DIRECTIONS] = {EDGE_LEFT, EDGE_RIGHT, EDGE_TOP, EDGE_BOTTOM};
// The edge the neighbour in direction d receives.
constexpr uint32_t kTriReceivedEdge[DIRECTIONS] = {EDGE_RIGHT, EDGE_LEFT, EDGE_BOTTOM, EDGE_TOP};

// Both ends must lie on the same side of the square at (u, v). Direction 2, the top, is the side
// with the smaller y.
bool TriOnLine(TriPoint a, TriPoint b, unsigned direction, int u, int v, int size) {
    switch (direction) {
    case 0:
        return a.x == u && b.x == u;
    case 1:
        return a.x == u + size && b.x == u + size;
    case 2:
        return a.y == v && b.y == v;
    default:
        return a.y == v + size && b.y == v + size;
    }
}

TriPoint TriPointOf(uint16_t id) {
    return TriPoint{g_trnIdPoint[id][0], g_trnIdPoint[id][1]};
}

// A leg (apex to left or apex to right) of the node on side d of the canonical box r.
bool TriHasLegOn(unsigned node, unsigned r, unsigned d) {
    // Only nodes of an even level have legs along the axes. On odd levels the legs are diagonal,
    // so the answer is false for every side.
    const TrnBoxInfo& box = g_trnBoxes[r];
    const TriPoint apex = TriPointOf(g_trnTris[node].vertex[0]);
    for (unsigned k = 1; k < 3; ++k)
        if (TriOnLine(apex, TriPointOf(g_trnTris[node].vertex[k]), d, box.u, box.v, box.size))
            return true;
    return false;
}

// The base (left to right) of the node on side d of the canonical box r.
bool TriHasBaseOn(unsigned node, unsigned r, unsigned d) {
    // The counterpart for odd levels, whose base runs along an axis; an even node's base is a
    // diagonal and never matches.
    const TrnBoxInfo& box = g_trnBoxes[r];
    return TriOnLine(TriPointOf(g_trnTris[node].vertex[1]), TriPointOf(g_trnTris[node].vertex[2]), d, box.u, box.v,
                     box.size);
}

// Bits count from the lowest of each byte: k = 10 is bit 2 of byte 1.
bool TriBit(const uint8_t* bits, unsigned k) {
    return (bits[k >> 3] >> (k & 7)) & 1;
}
void TriSetBit(uint8_t* bits, unsigned k) {
    bits[k >> 3] = (uint8_t)(bits[k >> 3] | 1u << (k & 7));
}

// dims counts chunks, so the last column is dims[0] - 1 and the last row dims[1] - 1.
bool TriAtTerrainBorder(const TrnChunk* chunk, const uint32_t dims[2], unsigned d) {
    switch (d) {
    case 0:
        return chunk->coord[0] == 0;
    case 1:
        return chunk->coord[0] + 1 >= dims[0];
    case 2:
        return chunk->coord[1] == 0;
    default:
        return chunk->coord[1] + 1 >= dims[1];
    }
}

// ---- the edge-node pool ----------------------------------------------------------------------------
constexpr unsigned kEdgeBlockNodes = 32;
// Nodes are carved out of whole blocks and are not freed one by one; the previous links let
// TrnEdgePoolRelease find every block again.
struct EdgeBlock {
    EdgeBlock* previous;
    TrnEdgeNode nodes[kEdgeBlockNodes];
};
EdgeBlock* s_edgeBlock;      // the newest block
unsigned s_edgeBlockUsed;    // nodes handed out of the newest block
TrnEdgeNode* s_edgeFree;     // nodes given back
unsigned s_edgeBlocks;
// Counted in lists, DIRECTIONS to a user. The blocks may be freed only when the count is back at
// this start value.
unsigned s_edgeUsers = DIRECTIONS; // the four saved lists

// Takes a returned node first, then an unused one of the newest block, and allocates only when
// neither is left. The node keeps its old contents, so the caller must set both box and next.
TrnEdgeNode* EdgeNodeAlloc() {
    if (TrnEdgeNode* node = s_edgeFree) {
        s_edgeFree = node->next;
        return node;
    }
    if (!s_edgeBlock || s_edgeBlockUsed == kEdgeBlockNodes) {
        EdgeBlock* block = (EdgeBlock*)MEM_ALLOC(sizeof(EdgeBlock), 0);
        block->previous = s_edgeBlock;
        s_edgeBlock = block;
        s_edgeBlockUsed = 0;
        ++s_edgeBlocks;
    }
    return &s_edgeBlock->nodes[s_edgeBlockUsed++];
}

// ---- process-wide scratch -------------------------------------------------------------------------
struct TriWork {
    // Numbered inside the leaf being triangulated, and always on an even level.
    uint32_t node;
    // Numbered in the chunk. It starts as the leaf and then names quarters inside it, which the
    // box map itself does not hold as leaves.
    uint32_t box;
    // The side of box along which the node has a leg.
    uint32_t edge;
};
TArray<TriWork> s_triWork{64};
TrnPendingList s_triPending{64};
// Holds a chunk's former edge lists while TrnChunkTriangulate runs and is empty between calls.
TrnEdgeList s_triSaved[DIRECTIONS];
uint16_t s_triIndices[TRN_QUAD_INDICES];

// A linear search, as the list has no order and may name the same box more than once.
bool EdgeListHas(const TrnEdgeList& list, uint32_t box) {
    for (const TrnEdgeNode* node = list.head; node; node = node->next)
        if (node->box == box)
            return true;
    return false;
}

} // namespace

// ---- tables ------------------------------------------------------------------------------------------
unsigned TrnTriLevel(unsigned node) {
    // Level L holds the nodes (2 << L) - 2 to (4 << L) - 3, so node + 2 is compared with the power
    // of two that starts the next level. Node 5 gives 7, below 8, and stays on level 1; node 6
    // gives 8 and is on level 2.
    unsigned level = 0;
    while (node + 2 >= (4u << level))
        ++level;
    return level;
}

void TrnLightMapRecipInit() {
    // Index 0 has no quotient and is set by hand. The others are rounded down: entry 3 is 458752 /
    // 3 = 152917.
    g_trnLightMapRecip[0] = 0;
    for (unsigned i = 1; i < TRN_LIGHTMAP_RECIPS; ++i)
        g_trnLightMapRecip[i] = 458752u / i;
}

void TrnDxtRecipInit() {
    for (unsigned i = 0; i < TRN_DXT_RECIPS; ++i) {
        // The quotient is capped to fit 16 bits: index 2 gives 98304 and stores 65535, index 4
        // stores 49152. Index 0 takes 1, since it cannot be divided by.
        const uint32_t a = i ? (196608u / i < 65535u ? 196608u / i : 65535u) : 1u;
        // For index 12, a is 16384 and the second value 2. From 1 to 5, a is above 32768 and the
        // second value is 0. Each value is then repeated in four lanes.
        const uint32_t values[3] = {a, i ? 32768u / a : 32768u, i};
        for (unsigned t = 0; t < 3; ++t)
            for (unsigned lane = 0; lane < 4; ++lane)
                g_trnDxtRecip[t][i][lane] = (uint16_t)values[t];
    }
}

void TrnTableInit() {
    // Must come first, because TriHasLegOn reads g_trnBoxes further down.
    TrnBoxTablesInit();

    // The nodes' corners, level by level.
    s_triCorner[0][0] = {0, 0};
    // The two roots share the diagonal from (32, 0) to (0, 32) as their base and have their right
    // angles at opposite corners.
    s_triCorner[0][1] = {(int)kTriSide, 0};
    s_triCorner[0][2] = {0, (int)kTriSide};
    s_triCorner[1][0] = {(int)kTriSide, (int)kTriSide};
    s_triCorner[1][1] = {0, (int)kTriSide};
    s_triCorner[1][2] = {(int)kTriSide, 0};
    // A parent has a smaller number than its children, so one ascending pass finds the corners of
    // each parent already filled in.
    for (unsigned t = 0; t < kTriParents; ++t) {
        const TriPoint apex = s_triCorner[t][0], left = s_triCorner[t][1], right = s_triCorner[t][2];
        // A split runs from the apex to the middle of the base, and that point is the apex of both
        // children.
        const TriPoint mid = {(left.x + right.x) / 2, (left.y + right.y) / 2};
        TriPoint* first = s_triCorner[2 * t + 2];
        TriPoint* second = s_triCorner[2 * t + 3];
        // The order of the children changes with the level to keep numbers tied to sides. Node 0
        // gets 2 on the left side and 3 on the top, node 1 gets 4 on the right and 5 on the
        // bottom. TrnBoxTriangulate and the table in TrnRecordEdgeSplit depend on this.
        if (TrnTriLevel(t) % 2 == 0) {
            first[0] = mid, first[1] = right, first[2] = apex;
            second[0] = mid, second[1] = apex, second[2] = left;
        } else {
            first[0] = mid, first[1] = apex, first[2] = left;
            second[0] = mid, second[1] = right, second[2] = apex;
        }
    }

    // Vertex ids: the corners, then each node's split point in node order.
    for (auto& row : g_trnGridId)
        for (uint16_t& id : row)
            id = kTriNoId;
    // These take the ids 0 to 3 in this order; the centre (16, 16), the split point of node 0,
    // follows as 4.
    const TriPoint corners[4] = {{0, (int)kTriSide}, {0, 0}, {(int)kTriSide, 0}, {(int)kTriSide, (int)kTriSide}};
    uint16_t next = 0;
    for (const TriPoint& p : corners)
        g_trnGridId[p.y][p.x] = next++;
    for (unsigned t = 0; t < kTriParents; ++t) {
        const TriPoint left = s_triCorner[t][1], right = s_triCorner[t][2];
        ASSERTMSG((left.x + right.x) % 2 == 0 && (left.y + right.y) % 2 == 0, "No hypotenuse found\n");
        const TriPoint mid = {(left.x + right.x) / 2, (left.y + right.y) / 2};
        // Two triangles on one base share its midpoint, so the second finds the id already given:
        // node 1 meets the 4 that node 0 set.
        if (g_trnGridId[mid.y][mid.x] == kTriNoId)
            g_trnGridId[mid.y][mid.x] = next++;
    }
    // Every point of the 33 by 33 grid must have been a corner or a split point by now.
    ASSERTMSG(next == TRN_GRID_POINTS, "next == TRN_GRID_POINTS");
    for (unsigned y = 0; y < TRN_GRID_SIDE; ++y)
        for (unsigned x = 0; x < TRN_GRID_SIDE; ++x) {
            const uint16_t id = g_trnGridId[y][x];
            if (id < TRN_GRID_POINTS) {
                g_trnIdPoint[id][0] = (uint8_t)x;
                g_trnIdPoint[id][1] = (uint8_t)y;
            }
        }

    // Per node: ids, boundary flag, orientation, level size. The partners come after.
    static const int8_t kOrientation[3][3] = {{0, 6, 2}, {7, -1, 5}, {3, 4, 1}}; // [dx + 1][dy + 1]
    for (unsigned t = 0; t < TRN_TRI_NODES; ++t) {
        TrnTriInfo& info = g_trnTris[t];
        const TriPoint* c = s_triCorner[t];
        for (unsigned k = 0; k < 3; ++k)
            info.vertex[k] = g_trnGridId[c[k].y][c[k].x];
        info.onBoundary = 0;
        // A side counts only when both its ends lie on the same side of the square; touching it
        // with one corner is not enough.
        for (unsigned k = 0; k < 3; ++k)
            for (unsigned d = 0; d < DIRECTIONS; ++d)
                if (TriOnLine(c[k], c[(k + 1) % 3], d, 0, 0, (int)kTriSide))
                    info.onBoundary = 1;
        // The vector from the middle of the base to the apex, doubled to stay whole. Node 0 has
        // (-32, -32) and reads entry [0][0]; node 2 has (32, 0) and reads [2][1], which is 4. The
        // centre entry is not reached, since an apex never sits on the middle of its base.
        const int dx = 2 * c[0].x - c[1].x - c[2].x, dy = 2 * c[0].y - c[1].y - c[2].y;
        info.orientation = (uint8_t)kOrientation[(dx > 0) - (dx < 0) + 1][(dy > 0) - (dy < 0) + 1];
        // Two levels halve the size once: levels 0 and 1 give 32, levels 2 and 3 give 16, level 10
        // gives 1.
        info.levelSize = (uint8_t)(kTriSide >> (TrnTriLevel(t) / 2));
        info.partner = TRN_TRI_NO_PARTNER;
    }
    // Partners: the node of the same level with the same base, or the base moved one box
    // width across the side it lies on.
    std::unordered_multimap<uint32_t, uint16_t> byBase;
    // Point numbers end at 33 * 33 - 1 = 1088 and so fit 11 bits each, with the level above them.
    // The smaller goes first because partners name their shared base in opposite directions.
    auto baseKey = [](unsigned level, TriPoint a, TriPoint b) {
        const uint32_t ia = (uint32_t)(a.y * (int)TRN_GRID_SIDE + a.x), ib = (uint32_t)(b.y * (int)TRN_GRID_SIDE + b.x);
        return (uint32_t)level << 22 | (ia < ib ? ia : ib) << 11 | (ia < ib ? ib : ia);
    };
    for (unsigned t = 0; t < TRN_TRI_NODES; ++t)
        byBase.emplace(baseKey(TrnTriLevel(t), s_triCorner[t][1], s_triCorner[t][2]), (uint16_t)t);
    for (unsigned t = 0; t < TRN_TRI_NODES; ++t) {
        const unsigned level = TrnTriLevel(t);
        TriPoint a = s_triCorner[t][1], b = s_triCorner[t][2];
        // The first round looks for the base where it is. If only t itself has it, the base lies
        // on the square's side, and the second round looks on the opposite side: node 2, with its
        // base on x = 0, gets node 4, with its base on x = 32.
        for (unsigned k = 0; k < 2 && g_trnTris[t].partner == TRN_TRI_NO_PARTNER; ++k) {
            auto found = byBase.equal_range(baseKey(level, a, b));
            for (auto it = found.first; it != found.second; ++it)
                if (it->second != t)
                    g_trnTris[t].partner = it->second;
            if (a.x == b.x && (a.x == 0 || a.x == (int)kTriSide))
                a.x = b.x = a.x ? 0 : (int)kTriSide;
            else if (a.y == b.y && (a.y == 0 || a.y == (int)kTriSide))
                a.y = b.y = a.y ? 0 : (int)kTriSide;
            else
                break;
        }
    }
    // Half triangles: the two nodes of level 2k that fill each box of depth k.
    for (auto& pair : g_trnHalfTris)
        pair[0] = pair[1] = TRN_TRI_NO_PARTNER;
    // Nodes of level 2k have their legs on the sides of a box, so the smallest x and y of their
    // corners give its position. Boxes of size 1 are left out, as they cannot be split.
    for (unsigned k = 0; k < CHUNK_SIZE_LOG2; ++k) {
        const unsigned level = 2 * k, first = (2u << level) - 2, end = (4u << level) - 2;
        for (unsigned t = first; t < end; ++t) {
            const TriPoint* c = s_triCorner[t];
            int u = c[0].x, v = c[0].y;
            for (unsigned i = 1; i < 3; ++i) {
                u = c[i].x < u ? c[i].x : u;
                v = c[i].y < v ? c[i].y : v;
            }
            const unsigned r = TrnBoxAt(k, (unsigned)u, (unsigned)v);
            // TriHasLegOn reads the vertex ids in g_trnTris, so this loop must come after the one
            // that fills them.
            g_trnHalfTris[r][TriHasLegOn(t, r, 0) ? 0 : 1] = (uint16_t)t;
        }
    }

    const float t0 = 1.0f / 2048.0f, t32 = 2047.0f / 2048.0f;
    // The coordinates run from 1/2048 to 2047/2048 rather than from 0 to 1; the middle, i = 16, is
    // 0.5.
    for (unsigned i = 0; i < TRN_GRID_SIDE; ++i)
        g_trnTexCoord[i] = i == 0 ? t0 : i == kTriSide ? t32 : t0 + (float)i / 32.0f * (t32 - t0);
}

// ---- triangle bits ----------------------------------------------------------------------------------
TrnTriMapView TrnTriMapOf(TrnBoxMap* map, unsigned box) {
    // A box of size s has 4 * s * s - 2 nodes: 2 for size 1, 14 for size 2, 4094 for size 32. The
    // view points into the map's own bits, so a split through it changes the map.
    const TrnBoxInfo& info = g_trnBoxes[box];
    return TrnTriMapView{map->triangleBits, info.triangleBit, 4u * info.size * info.size - 2};
}

// A bit stays set when its node is split, so an existing node is a leaf triangle only if
// TrnTriIsSplit is false as well.
bool TrnTriExists(const TrnTriMapView& view, unsigned node) {
    return node < view.nodeCount && TriBit(view.bits, view.offset + node);
}

bool TrnTriIsSplit(const TrnTriMapView& view, unsigned node) {
    if (node >= view.nodeCount / 2 - 1)
        return false; // the finest level has no children in this box
    // TrnTriSplit sets the bits of both children together, so being split needs no bit of its own.
    return TriBit(view.bits, view.offset + 2 * node + 2) || TriBit(view.bits, view.offset + 2 * node + 3);
}

// Splits a node of one box, first creating the node if its ancestors are not split yet; forced
// reports that case, and the caller must then match it on the far side. With firstChild and
// edgeChild the result is the number of children with a side on the box's rim, and edgeChild is
// the last of them. With firstChild alone it is 2, without firstChild 0.
unsigned TrnTriSplit(TrnTriMapView* view, unsigned node, unsigned* firstChild, unsigned* edgeChild, int* forced) {
    if (forced)
        *forced = 0;
    const bool hasChildren = node < view->nodeCount / 2 - 1;
    ASSERTMSG(hasChildren, "triIndex < nodeCount / 2 - 1");
    if (!hasChildren)
        return 0;
    ASSERTMSG(!TrnTriIsSplit(*view, node), "!triMap.IsTriSplit(triIndex)");
    if (node > 1 && !TrnTriExists(*view, node)) {
        // Split down from the deepest existing ancestor so that the node exists; each
        // split is one the caller did not ask for.
        unsigned path[2 * CHUNK_SIZE_LOG2 + 1];
        unsigned depth = 0;
        // With only nodes 0 to 3 present, a split of node 14 collects 6 and then 2. Working back,
        // 2 gets its children 6 and 7, and 6 gets 14 and 15.
        unsigned p = node / 2 - 1;
        path[depth++] = p;
        while (p > 1 && !TrnTriExists(*view, p)) {
            p = p / 2 - 1;
            path[depth++] = p;
        }
        while (depth) {
            const unsigned at = path[--depth];
            TriSetBit(view->bits, view->offset + 2 * at + 2);
            TriSetBit(view->bits, view->offset + 2 * at + 3);
        }
        if (forced)
            *forced = 1;
    }
    TriSetBit(view->bits, view->offset + 2 * node + 2);
    TriSetBit(view->bits, view->offset + 2 * node + 3);
    if (!firstChild)
        return 0;
    *firstChild = 2 * node + 2;
    if (!edgeChild)
        return 2;
    unsigned count = 0;
    for (unsigned c = 2 * node + 2; c <= 2 * node + 3; ++c)
        if (g_trnTris[c].onBoundary) {
            ++count;
            *edgeChild = c;
        }
    return count;
}

// ---- the edge-node pool ------------------------------------------------------------------------------
void TrnEdgePoolJoin() {
    // Called once for each holder of a set of four edge lists; until it leaves again,
    // TrnEdgePoolRelease does nothing.
    s_edgeUsers += DIRECTIONS;
}

void TrnEdgePoolLeave() {
    // The share of the saved lists must remain, so the count may not fall below DIRECTIONS.
    ASSERTMSG(s_edgeUsers >= 2 * DIRECTIONS, "m_users");
    if (s_edgeUsers >= 2 * DIRECTIONS)
        s_edgeUsers -= DIRECTIONS;
}

// The nodes go to the free list, not to the heap, and the emptied list can be filled again at
// once.
void TrnEdgeListFree(TrnEdgeList* list) {
    while (TrnEdgeNode* node = list->head) {
        list->head = node->next;
        node->next = s_edgeFree;
        s_edgeFree = node;
    }
    list->count = 0;
}

void TrnEdgeListPush(TrnEdgeList* list, uint32_t box) {
    TrnEdgeNode* node = EdgeNodeAlloc();
    node->box = box;
    node->next = list->head;
    list->head = node;
    ++list->count;
}

void TrnEdgePoolRelease() {
    if (s_edgeUsers > DIRECTIONS)
        return; // chunk records still hold lists
    // The saved lists point into the blocks, so they must be emptied before the blocks go.
    for (TrnEdgeList& saved : s_triSaved)
        TrnEdgeListFree(&saved);
    while (EdgeBlock* block = s_edgeBlock) {
        s_edgeBlock = block->previous;
        MemFree(block);
    }
    s_edgeBlockUsed = 0;
    // The free list ran through the blocks just freed, so it must be forgotten with them.
    s_edgeFree = nullptr;
    s_edgeBlocks = 0;
    ArrayClear(&s_triWork);
    ArrayClear(&s_triPending);
}

unsigned TrnEdgePoolBlockCount() {
    return s_edgeBlocks;
}

// ---- triangulation -----------------------------------------------------------------------------------
void TrnRecordEdgeSplit(TrnChunk* chunk, unsigned box, unsigned node, const uint32_t dims[2], TrnPendingList* pending,
                        TArray<TrnTransfer>* transfers) {
    if (!box)
        return; // the roots' partners always exist: nothing is ever forced for box 0
    // The side of the box's parent on which the forced split lies.
    static const unsigned kSide[4][2] = {{0, 2}, {2, 1}, {3, 0}, {1, 3}}; // [position][parity]: direction
    // The position of the box in its parent and the parity of the node tell which side got the new
    // midpoint. In box 1, at the top left of a leaf 0, a split of node 7 forces its partner 8 into
    // being and so splits node 3 at (16, 0): position 0 with parity 1 gives direction 2, the top.
    const unsigned d = kSide[(box - 1) % 4][node % 2];
    const TrnBoxInfo& info = g_trnBoxes[box];
    // For a box on the chunk's side, this is the number of the box that lies there in the
    // neighbour chunk.
    const unsigned across = info.neighbour[d];
    if (info.edgeMask & (1u << d)) {
        if (TriAtTerrainBorder(chunk, dims, d))
            return;
        // Recorded even if the neighbour is not built, so that the list names all the splits on
        // this side.
        TrnEdgeListPush(&chunk->edges[d], across);
        TrnChunk* neighbour = chunk->neighbours[d];
        if (neighbour && ChunkIsBuilt(neighbour)) {
            // d ^ 1 is the opposite direction, as 0 pairs with 1 and 2 with 3.
            // TrnQueueNeighbourTransfers reads this bit to learn from which sides a chunk receives
            // splits.
            neighbour->receiveBits = (uint8_t)(neighbour->receiveBits | 1u << (d ^ 1));
            // One transfer carries the whole list, so later splits on this side simply join it
            // until TrnSendSplits clears the bit.
            if (!(chunk->m_splitsToBeSent & (1u << d))) {
                chunk->m_splitsToBeSent = (uint8_t)(chunk->m_splitsToBeSent | 1u << d);
                ArrayAdd(transfers, TrnTransfer{chunk->coord[0], chunk->coord[1], d});
            }
        }
        return;
    }
    // Postponed rather than done here, because the leaf across may still await its turn in this
    // pass, and TrnBoxTriangulate would wipe the split out again.
    if (!TrnBoxIsSplit(&chunk->boxMaps[0], across))
        ArrayAdd(pending, TrnPendingSplit{across, kTriEdgeOfDirection[d ^ 1]});
}

// Rebuilds one leaf's triangle bits from nothing and then follows its four sides. Where the box
// across is split, the side gets a vertex at its middle, and the two halves of the side are
// examined in the same way.
void TrnBoxTriangulate(TrnChunk* chunk, unsigned leaf, const uint32_t dims[2], TrnPendingList* pending,
                       TArray<TrnTransfer>* transfers) {
    TrnBoxMap* map = &chunk->boxMaps[0];
    TrnTriMapView view = TrnTriMapOf(map, leaf);
    // Clear the box's node bits.
    if (view.offset % 8) {
        // Two boxes of size 1 can share a byte, one in each half, so only the upper four bits may
        // be cleared here.
        ASSERTMSG(view.offset % 8 == 4, "m_bitOffset % 8 == 4");
        ASSERTMSG(view.nodeCount == 2, "nodeCount == 2");
        view.bits[view.offset / 8] &= 0x0F;
    } else {
        // The 14 bits of a box of size 2 are one whole byte and the low 6 bits of the next, whose
        // upper bits are left as they are.
        memset(view.bits + view.offset / 8, 0, view.nodeCount / 8);
        if (view.nodeCount % 8)
            view.bits[view.offset / 8 + view.nodeCount / 8] &= (uint8_t)(0xFF << (view.nodeCount % 8));
    }
    TriSetBit(view.bits, view.offset);
    TriSetBit(view.bits, view.offset + 1);
    // The two roots are the whole mesh of a box of size 1, as no box across can be finer.
    if (g_trnBoxes[leaf].size == 1)
        return;

    ArraySetCount(&s_triWork, 0);
    // Node 0 has its legs on the left and top sides, node 1 on the right and bottom.
    ArrayAdd(&s_triWork, TriWork{0, leaf, EDGE_LEFT});
    ArrayAdd(&s_triWork, TriWork{0, leaf, EDGE_TOP});
    ArrayAdd(&s_triWork, TriWork{1, leaf, EDGE_RIGHT});
    ArrayAdd(&s_triWork, TriWork{1, leaf, EDGE_BOTTOM});
    for (unsigned i = 0; i < s_triWork.Count(); ++i) {
        // Copied, because the loop adds to the array it is reading.
        const TriWork work = s_triWork[i];
        const unsigned d = TriDirection(work.edge);
        if (d >= DIRECTIONS) {
            ASSERT_UNREACHABLE("Unknown edge type.");
            continue;
        }
        const TrnBoxInfo& info = g_trnBoxes[work.box];
        const TrnBoxMap* acrossMap = map;
        // On the chunk's side the neighbour's box map is asked instead. At the terrain's border,
        // or beside a chunk that is not built, there is nothing to match.
        if (info.edgeMask & (1u << d)) {
            const TrnChunk* neighbour = TriAtTerrainBorder(chunk, dims, d) ? nullptr : chunk->neighbours[d];
            if (!neighbour || !ChunkIsBuilt(neighbour))
                continue;
            acrossMap = &neighbour->boxMaps[0];
        }
        if (!TrnBoxIsSplit(acrossMap, info.neighbour[d]))
            continue;

        const unsigned t = work.node;
        // Two splits reach the middle of a side: t along its diagonal, then the child whose base
        // is that side. On the left side of box 0, node 0 gives 2 and 3, and node 2 gives 6 and 7
        // with the new vertex at (0, 16).
        unsigned first = 2 * t + 2, edgeChild = first, boundary = 0;
        // Work on another side, or a split of the partner, may have split t already; then its
        // children on the rim are only looked up.
        if (TrnTriIsSplit(view, t)) {
            for (unsigned c = first; c <= first + 1; ++c)
                if (g_trnTris[c].onBoundary) {
                    ++boundary;
                    edgeChild = c;
                }
        } else {
            boundary = TrnTriSplit(&view, t, &first, &edgeChild, nullptr);
            const unsigned partner = g_trnTris[t].partner;
            // The partner shares the diagonal of t. Left whole, it would have the new vertex in
            // the middle of its base, which is a crack.
            if (partner < view.nodeCount && !TrnTriIsSplit(view, partner)) {
                int forced = 0;
                TrnTriSplit(&view, partner, nullptr, nullptr, &forced);
                if (forced)
                    TrnRecordEdgeSplit(chunk, work.box, t, dims, pending, transfers);
            }
        }
        if (!boundary)
            continue;
        // After the split of a root both children lie on the rim, the first on the vertical side
        // and the second on the horizontal one.
        const unsigned child = boundary == 2 ? (work.edge & EDGE_VERTICAL ? first : first + 1) : edgeChild;
        if (!TrnTriIsSplit(view, child))
            TrnTriSplit(&view, child, nullptr, nullptr, nullptr);
        const unsigned c = 2 * child + 2;
        // The next boxes would have size 1, and a box of that size across the side cannot be
        // split.
        if (info.size <= 2)
            continue;
        // Quarters are numbered top left, top right, bottom left, bottom right. Each grandchild
        // goes with the quarter along its half of the side: in box 0, node 6 covers y = 16 to 32
        // of the left side and goes with box 3.
        const unsigned b4 = 4 * work.box;
        switch (work.edge) {
        case EDGE_LEFT:
            ArrayAdd(&s_triWork, TriWork{c, b4 + 3, EDGE_LEFT});
            ArrayAdd(&s_triWork, TriWork{c + 1, b4 + 1, EDGE_LEFT});
            break;
        case EDGE_RIGHT:
            ArrayAdd(&s_triWork, TriWork{c, b4 + 2, EDGE_RIGHT});
            ArrayAdd(&s_triWork, TriWork{c + 1, b4 + 4, EDGE_RIGHT});
            break;
        case EDGE_TOP:
            ArrayAdd(&s_triWork, TriWork{c, b4 + 1, EDGE_TOP});
            ArrayAdd(&s_triWork, TriWork{c + 1, b4 + 2, EDGE_TOP});
            break;
        default:
            ArrayAdd(&s_triWork, TriWork{c, b4 + 4, EDGE_BOTTOM});
            ArrayAdd(&s_triWork, TriWork{c + 1, b4 + 3, EDGE_BOTTOM});
            break;
        }
    }
}

// Gives the leaf that covers box a vertex at the middle of one side of box's parent, where box
// would have a corner. Splits forced on the way are recorded for the parent, one size larger than
// box, so a chain of requests moves to ever larger boxes and ends.
void TrnForceSplit(TrnChunk* chunk, unsigned box, uint32_t edge, const uint32_t dims[2], TrnPendingList* pending,
                   TArray<TrnTransfer>* transfers) {
    TrnBoxMap* map = &chunk->boxMaps[0];
    const unsigned d = TriDirection(edge);
    if (d >= DIRECTIONS || !box || box >= TRN_BOXES) {
        ASSERT_UNREACHABLE("Unknown edge type.");
        return;
    }
    const unsigned leaf = TrnBoxMapFindLeaf(map, box);
    // If box is itself a leaf, its parent is already cut into quarters and the wanted vertex is a
    // corner.
    if (leaf == box || TrnBoxIsSplit(map, leaf))
        return;
    // A box has a smaller number than the boxes inside it, so an enclosing leaf must come before
    // box.
    ASSERTMSG(leaf < box, "leafBoxIndex < boxIndex");
    if (leaf > box)
        return;
    const unsigned parent = (box - 1) / 4;
    TrnTriMapView view = TrnTriMapOf(map, leaf);
    unsigned node;
    unsigned relative = 0;
    if (leaf == parent) {
        // The parent is the leaf itself, so its halves are the two roots.
        node = d == 0 || d == 2 ? 0 : 1;
    } else {
        unsigned steps[CHUNK_SIZE_LOG2];
        unsigned count = 0;
        // Notes which quarter each step up from the parent leaves; read backwards, the steps
        // number the parent as if the leaf were box 0. For leaf 1 and box 26 the parent is 6, the
        // only step is 1, and relative becomes 2.
        for (unsigned at = parent; at != leaf; at = (at - 1) / 4) {
            ASSERTMSG(count < CHUNK_SIZE_LOG2, "pathPtr - s_path < CHUNK_SIZE_LOG2");
            if (count >= CHUNK_SIZE_LOG2 || !at)
                return;
            steps[count++] = (at - 1) % 4;
        }
        while (count)
            relative = 4 * relative + 1 + steps[--count];
        const uint16_t* halves = g_trnHalfTris[relative];
        // The slots tell left from right. Which half touches the top or bottom depends on the
        // box's diagonal, so it has to be tested.
        node = d == 0 ? halves[0] : d == 1 ? halves[1] : TriHasLegOn(halves[0], relative, d) ? halves[0] : halves[1];
        if (TrnTriLevel(node) >= 2) {
            // The half of the box twice as large has to be split before this one. The recursion
            // asks for that one box size up and ends where the parent is the leaf.
            const unsigned grandparent = (node / 2 - 1) / 2 - 1;
            if (!TrnTriIsSplit(view, grandparent))
                TrnForceSplit(chunk, parent, edge, dims, pending, transfers);
        }
    }
    // The finest nodes have no children; a leaf of size 1 always ends here.
    if (node >= view.nodeCount / 2 - 1)
        return;
    if (!TrnTriIsSplit(view, node)) {
        int forced = 0;
        TrnTriSplit(&view, node, nullptr, nullptr, &forced);
        if (forced)
            TrnRecordEdgeSplit(chunk, parent, node, dims, pending, transfers);
        const unsigned partner = g_trnTris[node].partner;
        if (partner < view.nodeCount && !TrnTriIsSplit(view, partner)) {
            TrnTriSplit(&view, partner, nullptr, nullptr, &forced);
            if (forced)
                TrnRecordEdgeSplit(chunk, parent, node, dims, pending, transfers);
        }
    }
    // The child whose base is the requested side; splitting it creates the wanted vertex.
    const unsigned child = TriHasBaseOn(2 * node + 2, relative, d) ? 2 * node + 2 : 2 * node + 3;
    if (child < view.nodeCount / 2 - 1 && !TrnTriIsSplit(view, child))
        TrnTriSplit(&view, child, nullptr, nullptr, nullptr);
}

// Replays the chunk's list for one side on the neighbour, then the splits which that forces inside
// the neighbour. The list itself is kept, so the same transfer can be repeated later.
void TrnSendSplits(TrnChunk* chunk, const uint32_t dims[2], TrnChunk* neighbour, unsigned direction,
                   TArray<TrnTransfer>* transfers) {
    // Cleared even when there is no neighbour, so that this side can be queued again.
    chunk->m_splitsToBeSent = (uint8_t)(chunk->m_splitsToBeSent & ~(1u << direction));
    ArraySetCount(&s_triPending, 0);
    ASSERTMSG(direction < DIRECTIONS, "direction < DIRECTIONS");
    if (direction >= DIRECTIONS || !neighbour)
        return;
    const uint32_t edge = kTriReceivedEdge[direction];
    for (const TrnEdgeNode* node = chunk->edges[direction].head; node; node = node->next)
        TrnForceSplit(neighbour, node->box, edge, dims, &s_triPending, transfers);
    // TrnForceSplit may add to the list, so the count is read anew in each round.
    for (unsigned i = 0; i < s_triPending.Count(); ++i) {
        const TrnPendingSplit split = s_triPending[i];
        TrnForceSplit(neighbour, split.box, split.edge, dims, &s_triPending, transfers);
    }
}

// Has the neighbours whose splits reach into this chunk send their whole lists again. A side whose
// transfer is still queued is skipped.
void TrnQueueNeighbourTransfers(TrnChunk* chunk, TArray<TrnTransfer>* transfers) {
    for (unsigned d = 0; d < DIRECTIONS; ++d) {
        if (!(chunk->receiveBits & (1u << d)))
            continue;
        TrnChunk* neighbour = chunk->neighbours[d];
        const unsigned back = d ^ 1;
        if (!neighbour || !ChunkIsBuilt(neighbour) || (neighbour->m_splitsToBeSent & (1u << back)))
            continue;
        neighbour->m_splitsToBeSent = (uint8_t)(neighbour->m_splitsToBeSent | 1u << back);
        ArrayAdd(transfers, TrnTransfer{neighbour->coord[0], neighbour->coord[1], back});
    }
}

// Rebuilds the mesh bits from the box map: first the leaves, then the pending splits, then a
// comparison with the former edge lists. transfers receives the sides to be sent,
// triangulationList the neighbours that must be rebuilt.
void TrnChunkTriangulate(TrnChunk* chunk, const uint32_t dims[2], TArray<TrnChunkCoord>* triangulationList,
                         TArray<TrnTransfer>* transfers) {
    ASSERTMSG(chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION), "FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION)");
    TrnBoxMap* map = &chunk->boxMaps[0];
    TrnBoxMapBuildLeaves(map);

    for (unsigned d = 0; d < DIRECTIONS; ++d) {
        ASSERTMSG(!s_triSaved[d].count, "!m_count");
        TrnEdgeListFree(&s_triSaved[d]);
        // Copying the list hands its nodes over; the chunk's own list must be reset, or the same
        // nodes would be given back twice.
        s_triSaved[d] = chunk->edges[d];
        chunk->edges[d] = TrnEdgeList{};
        // The neighbour receives nothing from here for now; TrnRecordEdgeSplit sets the bit again
        // once a split crosses this side.
        if (TrnChunk* neighbour = chunk->neighbours[d])
            neighbour->receiveBits = (uint8_t)(neighbour->receiveBits & ~(1u << (d ^ 1)));
    }

    // A full-detail chunk records no splits, so its edge lists stay empty.
    if (!chunk->FlagTest(CHUNK_FLAG_FULL_DETAIL)) {
        ArraySetCount(&s_triPending, 0);
        TrnChainCursor cursor;
        TrnChainCursorStart(&cursor, &map->chain);
        uint16_t leaf;
        while (TrnChainCursorNext(&cursor, &leaf))
            TrnBoxTriangulate(chunk, leaf, dims, &s_triPending, transfers);
        for (unsigned i = 0; i < s_triPending.Count(); ++i) {
            const TrnPendingSplit split = s_triPending[i];
            TrnForceSplit(chunk, split.box, split.edge, dims, &s_triPending, transfers);
        }
    }

    for (unsigned d = 0; d < DIRECTIONS; ++d) {
        TrnChunk* neighbour = chunk->neighbours[d];
        const TrnEdgeList& now = chunk->edges[d];
        const TrnEdgeList& saved = s_triSaved[d];
        // A transfer can add splits but not take them back. If a split once sent is gone from the
        // new list, the neighbour must be rebuilt from its own boxes. One that already waits for
        // this is not listed twice.
        if (neighbour && ChunkIsBuilt(neighbour) && !neighbour->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION)) {
            bool lost = now.count < saved.count;
            for (const TrnEdgeNode* node = saved.head; node && !lost; node = node->next)
                lost = !EdgeListHas(now, node->box);
            if (lost) {
                neighbour->flags |= CHUNK_FLAG_AWAITING_TRIANGULATION;
                ArrayAdd(triangulationList, TrnChunkCoord{neighbour->coord[0], neighbour->coord[1]});
            }
        }
        TrnEdgeListFree(&s_triSaved[d]);
    }

    chunk->flags &= ~(CHUNK_FLAG_AWAITING_TRIANGULATION | CHUNK_FLAG_NEW);
    chunk->liveBoxMap = map;
    TrnChainRelease(&chunk->boxMaps[1].chain);
}

// Writes three vertex ids for each unsplit triangle, leaf by leaf. range becomes the largest id
// plus 1, or 1 without triangles, and out needs room for TRN_QUAD_INDICES entries.
unsigned TrnChunkEmitIndices(TrnChunk* chunk, uint16_t* out, unsigned* range) {
    TrnBoxMap* map = &chunk->boxMaps[0];
    unsigned count = 0;
    unsigned largest = 0;
    TrnChainCursor cursor;
    TrnChainCursorStart(&cursor, &map->chain);
    uint16_t leaf;
    while (TrnChainCursorNext(&cursor, &leaf)) {
        const TrnBoxInfo& info = g_trnBoxes[leaf];
        const TrnTriMapView view = TrnTriMapOf(map, leaf);
        // Table points are chunk-sized, and the shift shrinks them to the box. For size 8 it is 2,
        // so in a box at (16, 8) the point (32, 0) becomes (24, 8).
        unsigned shift = 0;
        while ((kTriSide >> shift) > info.size)
            ++shift;
        // This is 0 for a box of size 1, whose two roots are therefore written without a look at
        // its bits.
        const unsigned finestFirst = view.nodeCount / 2 - 1;
        // Each split node gives up one entry and adds two, so the 11 levels need at most 12
        // entries.
        unsigned stack[2 * 11 + 2];
        unsigned depth = 0;
        // Pushed in reverse, so that node 0 and each first child come out first.
        stack[depth++] = 1;
        stack[depth++] = 0;
        while (depth) {
            const unsigned t = stack[--depth];
            if (t < finestFirst && TrnTriExists(view, t) && TrnTriIsSplit(view, t)) {
                stack[depth++] = 2 * t + 3;
                stack[depth++] = 2 * t + 2;
                continue;
            }
            if (count + 3 > TRN_QUAD_INDICES)
                break;
            for (unsigned k = 0; k < 3; ++k) {
                const uint8_t* p = g_trnIdPoint[g_trnTris[t].vertex[k]];
                const uint16_t id = g_trnGridId[info.v + (p[1] >> shift)][info.u + (p[0] >> shift)];
                out[count++] = id;
                largest = id > largest ? id : largest;
            }
        }
    }
    *range = count ? largest + 1 : 1;
    return count;
}

// Builds in the scratch array and then copies into a buffer of the exact size that the chunk owns.
// A chunk with cells gets its two counts and no buffer.
void TrnChunkBuildIndices(TrnChunk* chunk) {
    ASSERTMSG(chunk->FlagTest(CHUNK_FLAG_AWAITING_MODELING), "FlagTest(CHUNK_FLAG_AWAITING_MODELING)");
    chunk->flags &= ~CHUNK_FLAG_AWAITING_MODELING;
    // Two decimations of one priority run without an installation between them: the
    // buffer the first one left gives way to the new one.
    MemFree(chunk->m_indexBuffer.indices);
    chunk->m_indexBuffer.indices = nullptr;
    if (chunk->FlagTest(CHUNK_FLAG_CELLS)) {
        chunk->indexCount = TRN_CELL_VERTICES;
        chunk->indexRange = TRN_CELL_VERTICES;
        return;
    }
    unsigned range = 1;
    const unsigned count = TrnChunkEmitIndices(chunk, s_triIndices, &range);
    chunk->indexCount = count;
    chunk->indexRange = range;
    // An empty mesh still gets one entry, so the allocation is never for zero bytes.
    chunk->m_indexBuffer.indices = (uint16_t*)MEM_ALLOC(count ? count * sizeof(uint16_t) : sizeof(uint16_t), 0);
    memcpy(chunk->m_indexBuffer.indices, s_triIndices, count * sizeof(uint16_t));
}

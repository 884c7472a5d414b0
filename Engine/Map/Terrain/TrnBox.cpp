// TrnBox: the fixed quadtree of square boxes over a chunk's 32 x 32 cells with its
// per-box tables and the closed space-filling curve that orders the leaves; the box map
// (which boxes are split, a leaf count and a hash that tell a change) and the box chain
// (the leaves in drawing order, in 16-bit node lists from the chunk manager's pool).
//
// The tables are built once at start-up and only read afterwards. A chain never holds a
// node another chain holds: every node is either in exactly one list or in the pool's
// free list, and the pool never grows past what 16-bit node indices can name.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Base/Rtl/Mem.h"
#include "Base/Services/Space.h"

#include <cstring>

// Divides a chunk into ever smaller squares and turns the current division into an ordered list of
// leaves. TrnBoxTablesInit has to run first, because TrnBoxMapBuildLeaves finds its order through
// the entryChild and next links in this table. Splits change only a map's bits, leaf count and
// hash; its chain keeps the old leaves until TrnBoxMapBuildLeaves stores new ones. Box 0 is the
// whole chunk and box b has children 4b + 1 to 4b + 4, so a parent is (b - 1) / 4.
TrnBoxInfo g_trnBoxes[TRN_BOXES];

namespace {

constexpr unsigned kTrnBoxLevels = CHUNK_SIZE_LOG2 + 1; // sizes 32, 16, 8, 4, 2, 1
// Ample for the depth-first walk: each of the five possible splits on a path takes one entry and
// adds four, so at most 16 are pending.
constexpr unsigned kTrnBoxStackBytes = 5460;
// Room for 1024 16-bit box numbers, one per cell, which is the leaf count of a fully split chunk.
constexpr unsigned kTrnLeafBytes = 2048;

// Puts the bits of u at even and those of v at odd positions: u = 3, v = 1 gives binary 0111, or
// 7.
uint16_t TrnInterleave(unsigned u, unsigned v) {
    unsigned m = 0;
    for (unsigned bit = 0; bit < CHUNK_SIZE_LOG2; ++bit)
        m |= ((u >> bit) & 1) << (2 * bit) | ((v >> bit) & 1) << (2 * bit + 1);
    return (uint16_t)m;
}

// The Moore curve over the 32 x 32 cells: four U-shaped Hilbert curves, one per quarter.
// Coordinates are doubled so that every cell centre is a whole number.
struct TrnCurveBuilder {
    uint16_t cells[CHUNK_SIZE * CHUNK_SIZE][2];
    unsigned count = 0;

    // Walks a square from corner (x0, y0), spanned by the vectors (xi, xj) and (yi, yj), as four
    // half-size squares. The first and last calls swap the vectors, the last also negating them,
    // so that each part ends next to where the following one starts.
    void Hilbert(int x0, int y0, int xi, int xj, int yi, int yj, unsigned n) {
        if (!n) {
            // The vectors are 2 long by now, so the centre is an odd number and halving rounds
            // down to the cell: the first call of Build reaches x = 1, y = 31 and stores (0, 15).
            cells[count][0] = (uint16_t)((x0 + (xi + yi) / 2) / 2);
            cells[count][1] = (uint16_t)((y0 + (xj + yj) / 2) / 2);
            ++count;
            return;
        }
        Hilbert(x0, y0, yi / 2, yj / 2, xi / 2, xj / 2, n - 1);
        Hilbert(x0 + xi / 2, y0 + xj / 2, xi / 2, xj / 2, yi / 2, yj / 2, n - 1);
        Hilbert(x0 + xi / 2 + yi / 2, y0 + xj / 2 + yj / 2, xi / 2, xj / 2, yi / 2, yj / 2, n - 1);
        Hilbert(x0 + xi / 2 + yi, y0 + xj / 2 + yj, -yi / 2, -yj / 2, -xi / 2, -xj / 2, n - 1);
    }
    void Build() {
        const int h = (int)CHUNK_SIZE; // half the doubled side
        // Top quarters run up from their bottom-left cell to their bottom-right one, bottom
        // quarters down from their top-right to their top-left: the curve starts at (0, 15)
        // and closes at (0, 16).
        Hilbert(0, h, 0, -h, h, 0, CHUNK_SIZE_LOG2 - 1);
        Hilbert(h, h, 0, -h, h, 0, CHUNK_SIZE_LOG2 - 1);
        Hilbert(2 * h, h, 0, h, -h, 0, CHUNK_SIZE_LOG2 - 1);
        Hilbert(h, h, 0, h, -h, 0, CHUNK_SIZE_LOG2 - 1);
    }
};

// Index 0 passes this check although it means "no node" in a list, so callers test for it
// themselves.
TrnChainNode* TrnChainNodeAt(const TrnChainPool* pool, uint16_t index) {
    ASSERTMSG(index < pool->m_chunkBuffer.Count(), "index < m_chunkBuffer.Count()");
    return index < pool->m_chunkBuffer.Count() ? &pool->m_chunkBuffer.Data()[index] : nullptr;
}

} // namespace

// Takes one bit of u and v per level, highest first, so any cell inside a box finds it. Level 2
// with u = 8, v = 16 goes to box 3, then to 4 * 3 + 1 + 1 = 14.
unsigned TrnBoxAt(unsigned level, unsigned u, unsigned v) {
    unsigned box = 0;
    for (unsigned l = 1; l <= level; ++l) {
        const unsigned shift = CHUNK_SIZE_LOG2 - l;
        box = 4 * box + 1 + (((u >> shift) & 1) | ((v >> shift) & 1) << 1);
    }
    return box;
}

void TrnBoxTablesInit() {
    for (unsigned level = 0; level < kTrnBoxLevels; ++level) {
        const unsigned size = CHUNK_SIZE >> level;
        for (unsigned v = 0; v < CHUNK_SIZE; v += size)
            for (unsigned u = 0; u < CHUNK_SIZE; u += size) {
                TrnBoxInfo& box = g_trnBoxes[TrnBoxAt(level, u, v)];
                box.size = (uint8_t)size;
                box.u = (uint8_t)u;
                box.v = (uint8_t)v;
                box.triangleBit = (uint16_t)(4 * TrnInterleave(u, v));
                // Bits 0 to 3 mark the low u, high u, low v and high v sides, in the same order as
                // the neighbour entries.
                box.edgeMask = (uint8_t)((u == 0) | (u + size == CHUNK_SIZE) << 1 | (v == 0) << 2 |
                                         (v + size == CHUNK_SIZE) << 3);
                const unsigned mask = CHUNK_SIZE - 1;
                // The mask wraps past the chunk's side: for u = 0 and size 8 it gives 24, the box
                // at the opposite side. edgeMask tells such a wrapped neighbour from one inside
                // the chunk.
                box.neighbour[0] = (uint16_t)TrnBoxAt(level, (u - size) & mask, v);
                box.neighbour[1] = (uint16_t)TrnBoxAt(level, (u + size) & mask, v);
                box.neighbour[2] = (uint16_t)TrnBoxAt(level, u, (v - size) & mask);
                box.neighbour[3] = (uint16_t)TrnBoxAt(level, u, (v + size) & mask);
            }
    }

    // Every level's order is the order in which the finest curve first enters its boxes;
    // the curve fills each box before it leaves it, so the orders nest.
    static TrnCurveBuilder s_curve; // 4 KB: kept off the stack
    // Build appends at count, so a repeated call would write past the end of cells without this
    // reset.
    s_curve.count = 0;
    s_curve.Build();
    for (unsigned level = 0; level < kTrnBoxLevels; ++level) {
        const unsigned size = CHUNK_SIZE >> level;
        // A box of this size covers size * size consecutive curve cells, so each step lands on the
        // first cell of the next box. At level 1 the order is 1, 2, 4, 3 and back to 1.
        const unsigned step = size * size;
        unsigned first = TRN_BOXES, previous = TRN_BOXES;
        for (unsigned i = 0; i < s_curve.count; i += step) {
            const unsigned box = TrnBoxAt(level, s_curve.cells[i][0], s_curve.cells[i][1]);
            if (previous != TRN_BOXES)
                g_trnBoxes[previous].next = (uint16_t)box;
            else
                first = box;
            previous = box;
            if (level + 1 < kTrnBoxLevels)
                g_trnBoxes[box].entryChild =
                    (uint8_t)(TrnBoxAt(level + 1, s_curve.cells[i][0], s_curve.cells[i][1]) - (4 * box + 1));
        }
        g_trnBoxes[previous].next = (uint16_t)first; // the curve is closed
    }
}

// ---- box maps ----------------------------------------------------------------------------------------
void TrnBoxMapInit(TrnBoxMap* map) {
    *map = TrnBoxMap{};
    map->data = (uint8_t*)MEM_ALLOC(TRN_BOX_MAP_BYTES, 0);
    // Only the box bits are cleared; the triangle bits behind them stay unset.
    memset(map->data, 0, TRN_BOX_BITS_BYTES);
    map->data[0] = 0xFF;
    map->triangleBits = map->data + TRN_BOX_BITS_BYTES;
    map->leafCount = 1;
    map->hash = 0;
}

// Needs a map that TrnBoxMapInit has set up. The chain is not released here, so if it still holds
// nodes they must come from this same pool, or a later release would return them to the wrong one.
void TrnBoxMapReset(TrnBoxMap* map, TrnChainPool* pool) {
    map->chain.m_allocator = pool;
    map->leafCount = 1;
    map->hash = 0;
    memset(map->data, 0, TRN_BOX_BITS_BYTES);
    map->data[0] = 0xFF;
}

// The pool must still exist at this point, since the chain's nodes go back to it.
void TrnBoxMapFree(TrnBoxMap* map) {
    TrnChainRelease(&map->chain);
    MemFree(map->data);
    map->data = nullptr;
    map->triangleBits = nullptr;
}

bool TrnBoxExists(const TrnBoxMap* map, unsigned box) {
    if (!box)
        return true;
    // The root has no bit here, so box 1 is bit 0 of byte 1, and box 7 is bit 6 of that byte.
    const unsigned bit = box - 1;
    return bit < 8 * (TRN_BOX_BITS_BYTES - 1) && (map->data[1 + bit / 8] >> (bit % 8) & 1);
}

// A box is split when its children exist, and their four bits always share one half of a byte. Box
// 5 has children 21 to 24, the high half of byte 3. One-cell boxes have no children and give
// false.
bool TrnBoxIsSplit(const TrnBoxMap* map, unsigned box) {
    return box < TRN_SPLIT_BOXES && (map->data[1 + box / 2] >> (4 * (box % 2)) & 0xF);
}

// Meant for a box that is still a leaf: a second split would leave the bits alone but count three
// more leaves.
void TrnBoxMapSplit(TrnBoxMap* map, unsigned box) {
    if (box > 0)
        ASSERTMSG(TrnBoxExists(map, box), "m_boxMap[offset] & mask");
    ASSERTMSG(box < TRN_SPLIT_BOXES, "index < (MathRaise4(CHUNK_SIZE_LOG2) - 1) / 3");
    if (box >= TRN_SPLIT_BOXES)
        return;
    map->data[1 + box / 2] |= (uint8_t)(0xF << (4 * (box % 2)));
    map->leafCount += 3;
    // The leaf count makes the hash depend on the order of splits as well. After the root,
    // splitting 1 then 2 adds 6 and 8 in the low part, while 2 then 1 adds 5 and 11.
    map->hash += (box ^ map->leafCount) | box << 16;
}

void TrnBoxMapSplitAll(TrnBoxMap* map) {
    // Sets the triangle bits too, as they share the allocation.
    memset(map->data, 0xFF, TRN_BOX_MAP_BYTES);
    map->leafCount = CHUNK_SIZE * CHUNK_SIZE;
    map->hash = 0xFFFFFFFF;
}

// Climbs to the nearest box that exists: with only the root split, box 14 gives 3. A box that
// exists is returned as it is, even when it is split.
unsigned TrnBoxMapFindLeaf(const TrnBoxMap* map, unsigned box) {
    while (box && !TrnBoxExists(map, box))
        box = (box - 1) / 4;
    return box;
}

// The bits are copied but the chain is moved, so the source keeps its division and ends with an
// empty chain. Both chains must use the same pool.
void TrnBoxMapCopy(TrnBoxMap* to, TrnBoxMap* from) {
    ASSERTMSG(to != from, "rhs != this");
    if (to == from)
        return;
    to->leafCount = from->leafCount;
    TrnChainMove(&to->chain, &from->chain);
    memcpy(to->data, from->data, TRN_BOX_MAP_BYTES);
    to->hash = from->hash;
}

void TrnBoxMapMoveChain(TrnBoxMap* to, TrnBoxMap* from) {
    ASSERTMSG(to != from, "rhs != this");
    if (to != from)
        TrnChainMove(&to->chain, &from->chain);
}

void TrnBoxMapBuildLeaves(TrnBoxMap* map) {
    uint16_t* stack = (uint16_t*)SpaceAlloc(kTrnBoxStackBytes, 0);
    uint16_t* leaves = (uint16_t*)SpaceAlloc(kTrnLeafBytes, 0);
    unsigned depth = 0, count = 0;
    stack[depth++] = 0;
    while (depth) {
        const unsigned box = stack[--depth];
        if (TrnBoxIsSplit(map, box)) {
            // The siblings follow one another in their level's order, so three next links from the
            // entry child reach the other children.
            const unsigned c0 = 4 * box + 1 + g_trnBoxes[box].entryChild;
            const unsigned c1 = g_trnBoxes[c0].next, c2 = g_trnBoxes[c1].next, c3 = g_trnBoxes[c2].next;
            // Pushed last to first, so that c0 is popped first and its whole subtree comes before
            // c1. With the root and box 1 split, the leaves are 7, 5, 6, 8, 2, 4, 3.
            stack[depth++] = (uint16_t)c3;
            stack[depth++] = (uint16_t)c2;
            stack[depth++] = (uint16_t)c1;
            stack[depth++] = (uint16_t)c0;
        } else if (count < kTrnLeafBytes / 2) {
            leaves[count++] = (uint16_t)box;
        }
    }

    TrnChainStore(&map->chain, leaves, count);
    SpaceFree(leaves);
    SpaceFree(stack);
}

// ---- chains ------------------------------------------------------------------------------------------
void TrnChainStore(TrnChain* chain, const uint16_t* values, unsigned count) {
    // Returning the old nodes first lets the allocation below reuse them.
    TrnChainRelease(chain);
    uint16_t first = 0;
    if (count > TRN_CHAIN_INLINE && chain->m_allocator)
        first = TrnChainAlloc(chain->m_allocator, count - TRN_CHAIN_INLINE);
    if (count > TRN_CHAIN_INLINE && !first) // no pool, or a full one (reported): what fits inline
        count = TRN_CHAIN_INLINE;
    chain->first = chain->cursorNode = first;
    chain->count = (uint16_t)count;
    chain->cursorPos = (uint16_t)(count < TRN_CHAIN_INLINE ? count : TRN_CHAIN_INLINE);
    for (unsigned i = 0; i < count && i < TRN_CHAIN_INLINE; ++i)
        chain->inlineValues[i] = values[i];
    uint16_t node = first;
    for (unsigned i = TRN_CHAIN_INLINE; i < count; i += TRN_CHAIN_NODE_VALUES) {
        TrnChainNode* at = TrnChainNodeAt(chain->m_allocator, node);
        if (!at)
            break;
        for (unsigned k = 0; k < TRN_CHAIN_NODE_VALUES && i + k < count; ++k)
            at->values[k] = values[i + k];
        node = at->next;
    }
}

// Returns the head of a list with room for n values, taking free nodes before growing the buffer.
// The result 0 means failure, so the buffer must already hold a node 0 that is never handed out.
uint16_t TrnChainAlloc(TrnChainPool* pool, unsigned n) {
    const unsigned nodes = (n + TRN_CHAIN_NODE_VALUES - 1) / TRN_CHAIN_NODE_VALUES;
    uint16_t first = 0;
    for (unsigned i = 0; i < nodes; ++i) {
        uint16_t index = pool->freeHead;
        if (index) {
            pool->freeHead = pool->m_chunkBuffer.Data()[index].next;
        } else {
            const bool room = pool->m_chunkBuffer.Count() < (1u << 16) - 1;
            ASSERTMSG(room, "m_chunkBuffer.Count() < (1 << 16) - 1");
            if (!room) {
                // Gives back the nodes gathered so far, so a failed request keeps none.
                TrnChainFree(pool, first);
                return 0;
            }
            index = (uint16_t)ArrayAdd(&pool->m_chunkBuffer, TrnChainNode{});
        }
        // Each node goes in front of the earlier ones, and the first one taken, linked to 0, ends
        // the list.
        pool->m_chunkBuffer.Data()[index].next = first;
        first = index;
    }
    return first;
}

void TrnChainFree(TrnChainPool* pool, uint16_t first) {
    while (first) {
        TrnChainNode* node = TrnChainNodeAt(pool, first);
        if (!node)
            return;
        // Read before the link is overwritten. Freeing 5, 6 onto a free list headed by 9 leaves 6,
        // 5, 9.
        const uint16_t next = node->next;
        node->next = pool->freeHead;
        pool->freeHead = first;
        first = next;
    }
}

void TrnChainRelease(TrnChain* chain) {
    if (chain->first && chain->m_allocator)
        TrnChainFree(chain->m_allocator, chain->first);
    // Forgetting the list keeps a second release from freeing its nodes again; the allocator
    // stays, so the chain can be filled anew.
    chain->first = chain->cursorNode = 0;
    chain->count = chain->cursorPos = 0;
}

// Node indices mean something only within one pool, hence the check. The two chains must differ,
// as releasing the target would otherwise empty the source.
void TrnChainMove(TrnChain* to, TrnChain* from) {
    ASSERTMSG(from->m_allocator == to->m_allocator, "rhs->m_allocator == m_allocator");
    TrnChainRelease(to);
    to->first = from->first;
    to->cursorNode = from->cursorNode;
    to->count = from->count;
    to->cursorPos = from->cursorPos;
    memcpy(to->inlineValues, from->inlineValues, sizeof(to->inlineValues));
    // Leaves the nodes with a single owner; otherwise releasing both chains would free them twice.
    from->first = from->cursorNode = 0;
    from->count = from->cursorPos = 0;
}

// The cursor refers to the chain itself, so storing, moving or releasing that chain during a walk
// makes the cursor stale.
void TrnChainCursorStart(TrnChainCursor* cursor, const TrnChain* chain) {
    cursor->chain = chain;
    cursor->index = 0;
    cursor->node = chain->first;
}

bool TrnChainCursorNext(TrnChainCursor* cursor, uint16_t* value) {
    const TrnChain* chain = cursor->chain;
    if (cursor->index >= chain->count)
        return false;
    if (cursor->index < TRN_CHAIN_INLINE) {
        *value = chain->inlineValues[cursor->index++];
        return true;
    }
    // Position within the current node, counted after the inline values.
    const unsigned at = (cursor->index - TRN_CHAIN_INLINE) % TRN_CHAIN_NODE_VALUES;
    const TrnChainNode* node = TrnChainNodeAt(chain->m_allocator, cursor->node);
    if (!node || !cursor->node)
        return false;
    *value = node->values[at];
    ++cursor->index;
    // The last value of this node has been read, so the next call starts in the following one.
    if (at == TRN_CHAIN_NODE_VALUES - 1)
        cursor->node = node->next;
    return true;
}

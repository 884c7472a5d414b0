// The box tree of a chunk: its fixed tables and curve, the box maps (splits, leaf count,
// hash, leaves in curve order) and the chains that hold the leaves in pool nodes.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace TrnBoxTestLocal {

namespace {

using Origin = std::pair<unsigned, unsigned>;

Origin OriginOf(unsigned box) {
    return {g_trnBoxes[box].u, g_trnBoxes[box].v};
}

// A pool that already holds entry 0. Index 0 ends the free list and, as a chain's first, means no
// node, so the tests expect Count() - 1 free nodes once everything has been released.
struct BoxPool {
    TrnChainPool pool;
    BoxPool() { ArraySetCount(&pool.m_chunkBuffer, 1); }
    unsigned FreeNodes() const {
        unsigned n = 0;
        for (uint16_t at = pool.freeHead; at; at = pool.m_chunkBuffer[at].next)
            ++n;
        return n;
    }
};

// Frees its map on leaving scope, which hands the map's chain nodes back. The pool must therefore
// outlive the holder, and the tests close the holder's scope before they count free nodes.
struct BoxMapHolder {
    TrnBoxMap map;
    explicit BoxMapHolder(TrnChainPool* pool) {
        TrnBoxMapInit(&map);
        TrnBoxMapReset(&map, pool);
    }
    ~BoxMapHolder() { TrnBoxMapFree(&map); }
    BoxMapHolder(const BoxMapHolder&) = delete;
    BoxMapHolder& operator=(const BoxMapHolder&) = delete;
};

std::vector<uint16_t> ChainValues(const TrnChain* chain) {
    std::vector<uint16_t> out;
    TrnChainCursor cursor;
    TrnChainCursorStart(&cursor, chain);
    uint16_t value;
    while (TrnChainCursorNext(&cursor, &value))
        out.push_back(value);
    return out;
}

} // namespace

TEST(TrnBoxTables, EdgesTrianglesAndNeighbours) {
    // Bits 0 to 3 stand for the left, right, low-v and high-v side, in the order of the neighbour
    // array. The root touches all four (15); box 1, in the low corner, touches left and low v (1 +
    // 4 = 5).
    const uint8_t masks[5] = {15, 5, 6, 9, 10};
    for (unsigned box = 0; box < 5; ++box)
        EXPECT_EQ(g_trnBoxes[box].edgeMask, masks[box]) << box;

    for (unsigned level = 0; level <= CHUNK_SIZE_LOG2; ++level) {
        SCOPED_TRACE(level);
        std::vector<std::pair<unsigned, unsigned>> spans;
        // A level's boxes are stored together, after those of the coarser levels: level 2 runs
        // from (16 - 1) / 3 = 5 up to, but not including, (64 - 1) / 3 = 21.
        for (unsigned box = (MathRaise4(level) - 1) / 3; box < (MathRaise4(level + 1) - 1) / 3; ++box) {
            const unsigned size = g_trnBoxes[box].size;
            EXPECT_EQ(size, CHUNK_SIZE >> level);
            // Four triangle bits for each unit square, so an 8-sample box owns 256 bits and the 16
            // boxes of its level fill 4,096.
            spans.emplace_back(g_trnBoxes[box].triangleBit, 4 * size * size);
        }
        // Box order need not be bit order. Once the spans are sorted, a gap or an overlap shows up
        // as a start that differs from the previous end.
        std::sort(spans.begin(), spans.end());
        unsigned next = 0;
        for (const auto& span : spans) {
            EXPECT_EQ(span.first, next) << "the level's boxes cover the 4,096 bits once";
            next = span.first + span.second;
        }
        EXPECT_EQ(next, 4096u);
    }

    // An 8-sample box on the left edge finds its left neighbour at the chunk's right edge
    // (in the chunk to the left); an inner one finds the box beside it.
    const unsigned edge = TrnBoxAt(2, 0, 8);
    EXPECT_EQ(OriginOf(g_trnBoxes[edge].neighbour[0]), Origin(24, 8));
    EXPECT_EQ(g_trnBoxes[edge].edgeMask & 1, 1);
    EXPECT_EQ(OriginOf(g_trnBoxes[edge].neighbour[2]), Origin(0, 0));
    const unsigned inner = TrnBoxAt(3, 8, 12);
    EXPECT_EQ(OriginOf(g_trnBoxes[inner].neighbour[1]), Origin(12, 12));
    EXPECT_EQ(OriginOf(g_trnBoxes[inner].neighbour[3]), Origin(8, 16));
    EXPECT_EQ(g_trnBoxes[inner].edgeMask, 0);
}

TEST(TrnBoxTables, TheCurveVisitsEveryLevelInOneClosedWalk) {
    EXPECT_EQ(g_trnBoxes[1].next, 2);
    EXPECT_EQ(g_trnBoxes[2].next, 4);
    EXPECT_EQ(g_trnBoxes[4].next, 3);
    EXPECT_EQ(g_trnBoxes[3].next, 1);

    // Origins in units of 8 samples. The walk starts at the level's first box on the curve, (0, 8)
    // in samples, and ends at (0, 16) just below it.
    const std::vector<Origin> level2 = {{0, 1}, {0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 0}, {3, 0}, {3, 1},
                                        {3, 2}, {3, 3}, {2, 3}, {2, 2}, {1, 2}, {1, 3}, {0, 3}, {0, 2}};
    std::vector<Origin> walked;
    unsigned box = TrnBoxAt(2, 0, 8);
    for (unsigned i = 0; i < 16; ++i, box = g_trnBoxes[box].next)
        walked.emplace_back(g_trnBoxes[box].u / 8, g_trnBoxes[box].v / 8);
    EXPECT_EQ(walked, level2);

    for (unsigned level = 1; level <= CHUNK_SIZE_LOG2; ++level) {
        SCOPED_TRACE(level);
        const unsigned size = CHUNK_SIZE >> level;
        const unsigned boxes = MathRaise4(level);
        // The first box lies on the left edge directly above the middle line v = 16, and the last
        // directly below it. They share a side, which is what lets the walk close at any box size.
        const unsigned start = TrnBoxAt(level, 0, 16 - size);
        std::vector<bool> seen(TRN_BOXES, false);
        unsigned at = start, last = start;
        for (unsigned i = 0; i < boxes; ++i) {
            EXPECT_FALSE(seen[at]) << "each box once";
            seen[at] = true;
            last = at;
            const unsigned next = g_trnBoxes[at].next;
            const int du = std::abs((int)g_trnBoxes[next].u - (int)g_trnBoxes[at].u);
            const int dv = std::abs((int)g_trnBoxes[next].v - (int)g_trnBoxes[at].v);
            EXPECT_EQ(du + dv, (int)size) << "consecutive boxes share a side, the last and the first too";
            EXPECT_EQ(g_trnBoxes[next].size, size);
            at = next;
        }
        EXPECT_EQ(at, start) << "closed";
        EXPECT_EQ(OriginOf(last), Origin(0, 16));
        if (level < CHUNK_SIZE_LOG2) { // the curve enters a box at the child it visits first
            // The children of box b are 4b + 1 to 4b + 4. Box 1 starts level 1 and is entered at
            // child 2, giving box 7 at (0, 8), the start of level 2. The finest level has no
            // children and is left out.
            EXPECT_EQ(4 * start + 1 + g_trnBoxes[start].entryChild, TrnBoxAt(level + 1, 0, 16 - size / 2));
        }
    }
}

TEST(TrnBoxMap, SplitsLeavesHashesAndCopies) {
    BoxPool pool;
    {
        BoxMapHolder root(&pool.pool);
        TrnBoxMapBuildLeaves(&root.map);
        EXPECT_EQ(ChainValues(&root.map.chain), (std::vector<uint16_t>{0}));
        EXPECT_EQ(root.map.chain.first, 0) << "inline, no node";
        EXPECT_EQ(pool.pool.m_chunkBuffer.Count(), 1u);
        // Box 341 is the first of the finest level. Its ancestors are 85, 21, 5, 1 and 0, and the
        // answer is the one that is a leaf: 0 here, then 1 once the root is split.
        EXPECT_EQ(TrnBoxMapFindLeaf(&root.map, 341), 0u);
    }
    {
        BoxMapHolder two(&pool.pool);
        TrnBoxMapSplit(&two.map, 0);
        EXPECT_EQ(TrnBoxMapFindLeaf(&two.map, 341), 1u);
        TrnBoxMapSplit(&two.map, 1);
        // A split puts four leaves in place of one, so each adds three: 1, 4, 7.
        EXPECT_EQ(two.map.leafCount, 7u);
        EXPECT_EQ(two.map.hash, 65546u);
        EXPECT_TRUE(TrnBoxIsSplit(&two.map, 1));
        EXPECT_FALSE(TrnBoxIsSplit(&two.map, 2));
        TrnBoxMapBuildLeaves(&two.map);
        // The curve visits the level-1 boxes as 1, 2, 4, 3. Box 1 is split, so its children stand
        // in its place, themselves in curve order from the entry child: 7, 5, 6, 8.
        EXPECT_EQ(ChainValues(&two.map.chain), (std::vector<uint16_t>{7, 5, 6, 8, 2, 4, 3}));

        BoxMapHolder copy(&pool.pool);
        TrnBoxMapCopy(&copy.map, &two.map);
        EXPECT_EQ(ChainValues(&copy.map.chain), (std::vector<uint16_t>{7, 5, 6, 8, 2, 4, 3}));
        EXPECT_EQ(two.map.chain.count, 0u) << "the chain moved";
        EXPECT_EQ(two.map.chain.first, 0u);
        EXPECT_EQ(two.map.leafCount, 7u) << "bits and counts stay";
        EXPECT_TRUE(TrnBoxIsSplit(&two.map, 1));
        EXPECT_EQ(copy.map.hash, 65546u);
    }
    {
        BoxMapHolder all(&pool.pool);
        TrnBoxMapSplitAll(&all.map);
        EXPECT_EQ(all.map.hash, 0xFFFFFFFFu);
        EXPECT_EQ(all.map.leafCount, 1024u);
        TrnBoxMapBuildLeaves(&all.map);
        const std::vector<uint16_t> leaves = ChainValues(&all.map.chain);
        ASSERT_EQ(leaves.size(), 1024u);
        for (uint16_t leaf : leaves)
            EXPECT_EQ(g_trnBoxes[leaf].size, 1u);
        EXPECT_EQ(OriginOf(leaves.front()), Origin(0, 15));
        EXPECT_EQ(OriginOf(leaves.back()), Origin(0, 16));
    }
    // The holders' scopes have closed by now, so only entry 0 is missing from the free list. A
    // chain that leaked a node would make the count too small.
    EXPECT_EQ(pool.FreeNodes(), pool.pool.m_chunkBuffer.Count() - 1) << "every node came back";
}

TEST(TrnChain, ValuesComeBackInOrderAndNodesAreReused) {
    BoxPool pool;
    // From an empty chain up to 1024 values, the leaf count of a fully split map.
    const unsigned counts[] = {0, 1, 4, 5, 19, 20, 21, 100, 1024};
    unsigned grown = 0;
    for (unsigned round = 0; round < 2; ++round)
        for (unsigned n : counts) {
            SCOPED_TRACE(n);
            std::vector<uint16_t> values(n);
            // The round is part of the value, so nodes reused in round 1 cannot pass with what
            // round 0 left in them.
            for (unsigned i = 0; i < n; ++i)
                values[i] = (uint16_t)(i * 7 + round);
            TrnChain from{}, to{};
            // Both chains draw on one pool, since a move hands nodes from one to the other.
            from.m_allocator = to.m_allocator = &pool.pool;
            TrnChainStore(&from, values.data(), n);
            EXPECT_EQ(ChainValues(&from), values);
            TrnChainStore(&to, values.data(), n > 3 ? 3 : n); // replaced by the move
            TrnChainMove(&to, &from);
            EXPECT_EQ(ChainValues(&from), std::vector<uint16_t>{});
            EXPECT_EQ(ChainValues(&to), values);
            // The move left the source empty, so releasing the target alone must bring back every
            // node.
            TrnChainRelease(&to);
            EXPECT_EQ(pool.FreeNodes(), pool.pool.m_chunkBuffer.Count() - 1);
            if (round == 0)
                grown = pool.pool.m_chunkBuffer.Count();
            else
                EXPECT_EQ(pool.pool.m_chunkBuffer.Count(), grown) << "the second round takes no new node";
        }
}

TEST(TrnChain, AFullPoolIsReported) {
    BoxPool pool;
    // Links are 16 bits wide, so the pool stops at 65,535 entries. Nothing has been freed here, so
    // the allocation has no node to reuse and must try to grow.
    ArraySetCount(&pool.pool.m_chunkBuffer, (1u << 16) - 1);
    EXPECT_ASSERT_DEATH(TrnChainAlloc(&pool.pool, 1), "m_chunkBuffer.Count() < (1 << 16) - 1");
}

} // namespace TrnBoxTestLocal

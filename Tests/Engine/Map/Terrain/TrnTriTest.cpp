// Chunk triangulation: the canonical bintree tables, the reciprocal tables, the cases at
// the edges of a chunk (coarse neighbours, a finer neighbour, forced splits toward a
// neighbour that is not built, a lost forced split, full detail), and the main property:
// on random height fields and camera paths the runner leaves every chunk crack-free,
// without T-junctions and covering its square exactly once, by brute-force oracles.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Tests/Engine/Map/Terrain/TrnImportFixture.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace TrnTriTestLocal {

namespace {

// Table tests turn vertex ids back into points of a 33 x 33 grid and judge the static tables as
// plain geometry. The edge tests drive single chunks by hand through TriRig: neighbours are built
// first, then the chunk is triangulated, then its indices or queues are read. The last test runs
// whole frames until no task is left, turns the emitted indices into a TriMesh per chunk and
// compares the grid points used along shared sides. The mesh checks use integer arithmetic on grid
// points, so no tolerance can hide a gap.
struct TriPt {
    int x, y;
};
// The point table stores x first, while g_trnGridId is indexed row first, as [y][x]. Id 0 sits at
// g_trnGridId[32][0], so it comes back here as x 0, y 32.
TriPt TriPtOf(unsigned id) {
    return TriPt{g_trnIdPoint[id][0], g_trnIdPoint[id][1]};
}
// Accepts the end points in either order, since two triangles that share a side may list its ends
// the opposite way round.
bool TriSameSegment(TriPt a, TriPt b, TriPt c, TriPt d) {
    return (a.x == c.x && a.y == c.y && b.x == d.x && b.y == d.y) || (a.x == d.x && a.y == d.y && b.x == c.x && b.y == c.y);
}

// A 4 x 4-chunk flat terrain whose chunks the test builds, splits and triangulates by hand.
struct TriRig {
    // Owned by the rig: created in the constructor and destroyed with it, so chunk pointers taken
    // from Build must not outlive the rig.
    TrnTerrain* t;
    // Receives the coordinates of neighbours that a triangulation marks to be triangulated again.
    TArray<TrnChunkCoord> triangulation;
    // Queue of chunk coordinates with a direction: splits waiting to be sent across that side of
    // the chunk.
    TArray<TrnTransfer> transfers;

    TriRig() {
        const float rect[4] = {0, 0, 4 * 3072.0f, 4 * 3072.0f};
        t = TrnCreate(rect, 0);
    }
    ~TriRig() { TrnDestroy(t); }
    // The rig frees its terrain in the destructor, so a copy would destroy the same terrain twice.
    TriRig(const TriRig&) = delete;
    TriRig& operator=(const TriRig&) = delete;

    // Brings a chunk to the built state without running any task. Linking comes after the
    // coordinate is set, and the built flag is raised by hand; the tests build a neighbour before
    // the chunk that has to see it.
    TrnChunk* Build(uint32_t x, uint32_t y) {
        const uint32_t coord[2] = {x, y};
        TrnChunk* chunk = TrnChunkAcquire(&t->chunkMgr, coord);
        TrnChunkSetCoord(chunk, coord, t->rect);
        TrnLinkNeighbours(&t->chunkMgr, t->chunkDims, coord);
        chunk->flags |= CHUNK_FLAG_BUILT;
        return chunk;
    }
    // Raises the awaiting flag by hand, then triangulates and queues the transfers. Both arrays
    // keep growing over calls, so a test that counts entries needs a fresh rig.
    void Triangulate(TrnChunk* chunk) {
        chunk->flags |= CHUNK_FLAG_AWAITING_TRIANGULATION;
        TrnChunkTriangulate(chunk, t->chunkDims, &triangulation, &transfers);
        TrnQueueNeighbourTransfers(chunk, &transfers);
    }
    void RunTransfers() {
        for (unsigned i = 0; i < transfers.Count(); ++i) {
            const TrnTransfer at = transfers[i];
            const uint32_t coord[2] = {at.x, at.y};
            TrnChunk* chunk = TrnChunkGet(&t->chunkMgr, coord);
            TrnSendSplits(chunk, t->chunkDims, chunk->neighbours[at.direction], at.direction, &transfers);
        }
        ArraySetCount(&transfers, 0);
    }
    // Raises the awaiting-modeling flag, lets the chunk fill its own index buffer and returns a
    // copy. The optional range receives the chunk's indexRange from the same build.
    static std::vector<uint16_t> Indices(TrnChunk* chunk, unsigned* range = nullptr) {
        chunk->flags |= CHUNK_FLAG_AWAITING_MODELING;
        TrnChunkBuildIndices(chunk);
        std::vector<uint16_t> out(chunk->m_indexBuffer.indices, chunk->m_indexBuffer.indices + chunk->indexCount);
        if (range)
            *range = chunk->indexRange;
        // The copy is already taken, so the buffer can go; clearing the pointer keeps the chunk
        // from holding freed memory.
        MemFree(chunk->m_indexBuffer.indices);
        chunk->m_indexBuffer.indices = nullptr;
        return out;
    }
};

} // namespace

TEST(TrnTriTables, CornersMidpointsAndIdsFollowTheCanonicalNumbering) {
    // Indexed [y][x], so the corner ids run: 0 at x 0, y 32; 1 at the origin; 2 at x 32, y 0; 3 at
    // x 32, y 32.
    EXPECT_EQ(g_trnGridId[32][0], 0u);
    EXPECT_EQ(g_trnGridId[0][0], 1u);
    EXPECT_EQ(g_trnGridId[0][32], 2u);
    EXPECT_EQ(g_trnGridId[32][32], 3u);
    EXPECT_EQ(g_trnGridId[16][16], 4u);
    // The midpoint of the left side. The edge test with a finer left neighbour looks for this id
    // in its indices.
    EXPECT_EQ(g_trnGridId[16][0], 5u);
    // With each id in range and none seen twice, the numbering is one to one, and the lookups
    // below confirm that the point table is its inverse.
    std::vector<bool> seen(TRN_GRID_POINTS, false);
    for (unsigned y = 0; y <= 32; ++y)
        for (unsigned x = 0; x <= 32; ++x) {
            const unsigned id = g_trnGridId[y][x];
            // Must be an ASSERT, because the id indexes the seen vector on the next line.
            ASSERT_LT(id, TRN_GRID_POINTS);
            EXPECT_FALSE(seen[id]) << x << ", " << y;
            seen[id] = true;
            EXPECT_EQ(g_trnIdPoint[id][0], x);
            EXPECT_EQ(g_trnIdPoint[id][1], y);
        }
}

TEST(TrnTriTables, EveryNodeObeysTheBintreeRules) {
    for (unsigned t = 0; t < TRN_TRI_NODES; ++t) {
        SCOPED_TRACE(t);
        const TrnTriInfo& node = g_trnTris[t];
        const TriPt apex = TriPtOf(node.vertex[0]), left = TriPtOf(node.vertex[1]), right = TriPtOf(node.vertex[2]);
        const unsigned level = TrnTriLevel(t);
        // A right isosceles triangle with its right angle at the apex.
        const int ax = left.x - apex.x, ay = left.y - apex.y, bx = right.x - apex.x, by = right.y - apex.y;
        // A zero dot product of the two legs means a right angle at the apex; equal squared
        // lengths then make it isosceles.
        EXPECT_EQ(ax * bx + ay * by, 0);
        EXPECT_EQ(ax * ax + ay * ay, bx * bx + by * by);
        const int legSquared = ax * ax + ay * ay;
        // A split halves the area and so the squared leg. Multiplication binds before the shift:
        // level 0 gives 1024 (leg 32), level 1 gives 512, level 2 gives 256 (leg 16).
        EXPECT_EQ(legSquared, 32 * 32 >> level);
        // The box size halves once per two levels: 32 for levels 0 and 1, 16 for levels 2 and 3.
        EXPECT_EQ(node.levelSize, 32u >> (level / 2));
        // Orientation: from the base's midpoint to the apex.
        static const int kDir[8][2] = {{-1, -1}, {1, 1}, {-1, 1}, {1, -1}, {1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        // Twice the vector from the base's midpoint to the apex, which avoids fractions; just the
        // signs are compared. Apex (0, 0) with base (32, 0) to (0, 32) gives (-32, -32), the
        // table's direction (-1, -1).
        const int dx = 2 * apex.x - left.x - right.x, dy = 2 * apex.y - left.y - right.y;
        EXPECT_EQ(kDir[node.orientation][0], (dx > 0) - (dx < 0));
        EXPECT_EQ(kDir[node.orientation][1], (dy > 0) - (dy < 0));
        // Children: apex at the base's midpoint, bases on the parent's legs.
        if (t < TRN_TRI_NODES / 2 - 1) {
            // Children of t are 2t + 2 and 2t + 3, and (c - 2) / 2 leads back: t = 1 has 4 and 5,
            // and both return 1. The bound above keeps 2t + 3 inside the table, as nodes of the
            // last level have no children.
            for (unsigned c = 2 * t + 2; c <= 2 * t + 3; ++c) {
                EXPECT_EQ((c - 2) / 2, t);
                const TriPt ca = TriPtOf(g_trnTris[c].vertex[0]);
                // Compared doubled, so the check stays exact in integers.
                EXPECT_EQ(2 * ca.x, left.x + right.x);
                EXPECT_EQ(2 * ca.y, left.y + right.y);
                const TriPt cl = TriPtOf(g_trnTris[c].vertex[1]), cr = TriPtOf(g_trnTris[c].vertex[2]);
                EXPECT_TRUE(TriSameSegment(cl, cr, apex, left) || TriSameSegment(cl, cr, apex, right));
            }
            const TriPt first = TriPtOf(g_trnTris[2 * t + 2].vertex[2]);
            // Even levels hand the right leg to the first child, odd levels the left.
            EXPECT_TRUE(level % 2 ? first.x == left.x && first.y == left.y : first.x == apex.x && first.y == apex.y);
        }
        // The partner shares the base, or the base moved one box width across its side.
        ASSERT_NE(node.partner, TRN_TRI_NO_PARTNER);
        const TrnTriInfo& partner = g_trnTris[node.partner];
        // Partnership has to be mutual, also where the partner lies across a side of the chunk,
        // since a split on one side forces the other.
        EXPECT_EQ(partner.partner, t);
        EXPECT_EQ(TrnTriLevel(node.partner), level);
        TriPt pl = TriPtOf(partner.vertex[1]), pr = TriPtOf(partner.vertex[2]);
        // A base on a side of the box has its partner at the opposite side of the same table,
        // standing for the triangle in the next chunk. For a base at x = 0 the partner's base is
        // at x = 32, and the shift of -32 brings it back to 0.
        if (!TriSameSegment(left, right, pl, pr)) {
            const bool vertical = left.x == right.x && (left.x == 0 || left.x == 32);
            const bool horizontal = left.y == right.y && (left.y == 0 || left.y == 32);
            ASSERT_TRUE(vertical || horizontal);
            const int shiftX = vertical ? (left.x ? 32 : -32) : 0, shiftY = horizontal ? (left.y ? 32 : -32) : 0;
            pl = {pl.x + shiftX, pl.y + shiftY};
            pr = {pr.x + shiftX, pr.y + shiftY};
            EXPECT_TRUE(TriSameSegment(left, right, pl, pr));
        }
        // On the boundary: one side on a side of the box.
        bool onBoundary = false;
        // A whole side must lie along the box's border. A triangle that merely touches the border
        // with one corner does not count.
        const TriPt corners[3] = {apex, left, right};
        for (unsigned k = 0; k < 3; ++k) {
            const TriPt a = corners[k], b = corners[(k + 1) % 3];
            onBoundary |= (a.x == b.x && (a.x == 0 || a.x == 32)) || (a.y == b.y && (a.y == 0 || a.y == 32));
        }
        EXPECT_EQ(node.onBoundary != 0, onBoundary);
    }
}

TEST(TrnTriTables, HalfTrianglesFillTheirBoxLeftLegFirst) {
    for (unsigned r = 0; r < TRN_SPLIT_BOXES; ++r) {
        SCOPED_TRACE(r);
        const TrnBoxInfo& box = g_trnBoxes[r];
        int area = 0;
        for (unsigned k = 0; k < 2; ++k) {
            // The pair of nodes that covers box r when it is drawn as two triangles.
            const TrnTriInfo& node = g_trnTris[g_trnHalfTris[r][k]];
            const TriPt a = TriPtOf(node.vertex[0]), l = TriPtOf(node.vertex[1]), rt = TriPtOf(node.vertex[2]);
            for (TriPt p : {a, l, rt}) {
                EXPECT_GE(p.x, box.u);
                EXPECT_LE(p.x, box.u + box.size);
                EXPECT_GE(p.y, box.v);
                EXPECT_LE(p.y, box.v + box.size);
            }
            // The cross product is twice a triangle's area. In a box of size 32 each half adds
            // 1024, which makes 2048 for the pair.
            area += std::abs((l.x - a.x) * (rt.y - a.y) - (rt.x - a.x) * (l.y - a.y));
            // The first node must have a vertical leg on the box's left side, the second on its
            // right side.
            const int side = k == 0 ? box.u : box.u + box.size;
            const bool leg = (a.x == side && l.x == side) || (a.x == side && rt.x == side);
            EXPECT_TRUE(leg) << "node " << g_trnHalfTris[r][k];
        }
        EXPECT_EQ(area, 2 * box.size * box.size); // twice the box's area: the pair fills it
    }
}

TEST(TrnTriTables, TextureCoordinatesAndReciprocals) {
    // These are 1/2048 and 2047/2048, which a float holds exactly, so equality is fair here. The
    // values between are rounded and get a tolerance; entry 16 lies at 0.5.
    EXPECT_EQ(g_trnTexCoord[0], 0.00048828125f);
    EXPECT_EQ(g_trnTexCoord[32], 0.99951171875f);
    for (unsigned i = 1; i < 32; ++i) {
        EXPECT_GT(g_trnTexCoord[i], g_trnTexCoord[i - 1]);
        EXPECT_NEAR(g_trnTexCoord[i], 0.00048828125 + i / 32.0 * (0.99951171875 - 0.00048828125), 1e-6);
    }
    struct {
        unsigned i;
        // The expected values follow 7 x 65536 / i, truncated: 458752 / 255 is 1799.03, stored as
        // 1799. Entry 0 is 0, as there is nothing to divide by.
        uint32_t r7;
    } lightMap[] = {{0, 0}, {1, 458752}, {7, 65536}, {255, 1799}};
    for (const auto& c : lightMap)
        EXPECT_EQ(g_trnLightMapRecip[c.i], c.r7) << c.i;
    struct {
        unsigned i;
        // For the nonzero rows, a is 3 x 65536 / i truncated and capped at 65535 to fit 16 bits, b
        // is i / 6 truncated and c is i itself: 439 gives 447, 73 and 439. Entry 0 has values of
        // its own.
        uint16_t a, b, c;
    } dxt[] = {{0, 1, 32768, 0}, {1, 65535, 0, 1}, {3, 65535, 0, 3}, {4, 49152, 0, 4}, {439, 447, 73, 439}};
    for (const auto& c : dxt)
        for (unsigned lane = 0; lane < 4; ++lane) {
            // Each value is repeated in four lanes, so a wrong lane fails even when the first one
            // is right.
            EXPECT_EQ(g_trnDxtRecip[0][c.i][lane], c.a) << c.i;
            EXPECT_EQ(g_trnDxtRecip[1][c.i][lane], c.b) << c.i;
            EXPECT_EQ(g_trnDxtRecip[2][c.i][lane], c.c) << c.i;
        }
}

TEST(TrnTriEdges, ChunkEdgeCases) {
    // The root leaf beside neighbours as coarse: two triangles.
    {
        TriRig rig;
        rig.Build(0, 1);
        TrnChunk* chunk = rig.Build(1, 1);
        rig.Triangulate(chunk);
        unsigned range = 0;
        // Two triangles that share the diagonal between ids 2 and 0, using just the four corners.
        EXPECT_EQ(TriRig::Indices(chunk, &range), (std::vector<uint16_t>{1, 2, 0, 3, 0, 2}));
        // One more than the highest id used, here 3 + 1.
        EXPECT_EQ(range, 4u);
    }
    // A size-32 leaf beside a left neighbour with a split: the midpoint of the shared side.
    {
        TriRig rig;
        TrnChunk* left = rig.Build(0, 1);
        // The neighbour is split before the chunk is triangulated, because the chunk reads its
        // neighbour's detail during that step.
        TrnBoxMapSplit(&left->boxMaps[0], 0);
        TrnChunk* chunk = rig.Build(1, 1);
        rig.Triangulate(chunk);
        const TrnTriMapView view = TrnTriMapOf(&chunk->boxMaps[0], 0);
        // Reaching the midpoint of the left side takes three splits: node 2, whose base is that
        // side, its parent 0, and node 1, which shares the diagonal with 0.
        EXPECT_TRUE(TrnTriIsSplit(view, 0));
        EXPECT_TRUE(TrnTriIsSplit(view, 1));
        EXPECT_TRUE(TrnTriIsSplit(view, 2));
        const std::vector<uint16_t> indices = TriRig::Indices(chunk);
        // Id 5 is the point x 0, y 16, the vertex that the finer neighbour uses on the shared
        // side.
        EXPECT_NE(std::find(indices.begin(), indices.end(), 5), indices.end());
        EXPECT_EQ(indices.size() % 3, 0u);
    }
    // A full-detail chunk: every cell in two triangles.
    {
        TriRig rig;
        TrnChunk* chunk = rig.Build(2, 2);
        chunk->flags |= CHUNK_FLAG_FULL_DETAIL;
        TrnBoxMapSplitAll(&chunk->boxMaps[0]);
        rig.Triangulate(chunk);
        unsigned range = 0;
        const std::vector<uint16_t> indices = TriRig::Indices(chunk, &range);
        // 32 x 32 cells with two triangles of three indices each make 6144.
        EXPECT_EQ(indices.size(), 6144u);
        // 33 x 33 grid points, so the whole id range is in use.
        EXPECT_EQ(range, 1089u);
    }
}

TEST(TrnTriEdges, ForcedSplitsTowardANeighbourAreQueuedOnlyWhenItIsBuilt) {
    for (bool built : {false, true}) {
        SCOPED_TRACE(built);
        TriRig rig;
        TrnChunk* left = built ? rig.Build(0, 1) : nullptr;
        TrnChunk* chunk = rig.Build(1, 1);
        TrnPendingList pending;
        // Box 1 (top-left, size 16) and an even node: the split lies on the left side.
        TrnRecordEdgeSplit(chunk, 1, 6, rig.t->chunkDims, &pending, &rig.transfers);
        // The split is recorded on side 0 whether or not the neighbour exists, so it is not
        // forgotten when there is nobody to send it to.
        EXPECT_EQ(chunk->edges[0].count, 1u);
        // The entry names the box on the neighbour's side of the border, not the chunk's own box
        // 1.
        EXPECT_EQ(chunk->edges[0].head->box, g_trnBoxes[1].neighbour[0]);
        // The partner lies outside this chunk, so nothing is left to split within it.
        EXPECT_EQ(pending.Count(), 0u);
        EXPECT_EQ(rig.transfers.Count(), built ? 1u : 0u);
        EXPECT_EQ(chunk->m_splitsToBeSent, built ? 1u : 0u);
        if (left) {
            // The bit is set from the receiver's point of view: the chunk sends across its side 0,
            // and the neighbour marks bit 1.
            EXPECT_EQ(left->receiveBits, 2u);
        }
    }
}

TEST(TrnTriEdges, ReTriangulatingAChunkThatLostAnEdgeEntryMarksItsNeighbour) {
    for (bool lost : {false, true}) {
        SCOPED_TRACE(lost);
        TriRig rig;
        TrnChunk* left = rig.Build(0, 1);
        TrnChunk* chunk = rig.Build(1, 1);
        // Cleared first, so that a flag seen after the triangulation can come from nothing but
        // that triangulation.
        left->flags &= ~CHUNK_FLAG_AWAITING_TRIANGULATION;
        if (lost)
            TrnEdgeListPush(&chunk->edges[0], g_trnBoxes[1].neighbour[0]);
        rig.Triangulate(chunk);
        // The old entry stands for a split once forced on the neighbour. The flat chunk does not
        // force it again, so the neighbour has to be triangulated anew to drop it.
        EXPECT_EQ(left->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION), lost);
        EXPECT_EQ(rig.triangulation.Count(), lost ? 1u : 0u);
        // The list is rebuilt by each triangulation, so the stale entry is gone in both cases.
        EXPECT_EQ(chunk->edges[0].count, 0u);
    }
}

// ---- the main property ---------------------------------------------------------------------------------
namespace {

struct TriMesh {
    std::vector<std::array<TriPt, 3>> tris;
    // Indexed [y][x]; true where some triangle has a corner.
    bool used[33][33] = {};
};

TriMesh TriMeshOf(TrnChunk* chunk) {
    // Shared scratch space, overwritten by each call; the triangles are copied into the mesh
    // before returning.
    static uint16_t s_out[TRN_QUAD_INDICES];
    unsigned range = 0;
    const unsigned count = TrnChunkEmitIndices(chunk, s_out, &range);
    TriMesh mesh;
    for (unsigned i = 0; i + 2 < count; i += 3) {
        std::array<TriPt, 3> tri = {TriPtOf(s_out[i]), TriPtOf(s_out[i + 1]), TriPtOf(s_out[i + 2])};
        for (const TriPt& p : tri)
            mesh.used[p.y][p.x] = true;
        mesh.tris.push_back(tri);
    }
    return mesh;
}

// Gives the number of equal whole-grid steps along a side: (16, -16) gives 16, and (0, 16) also
// gives 16, since a zero leaves the other length.
int TriGcd(int a, int b) {
    a = std::abs(a), b = std::abs(b);
    while (b) {
        const int t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// "" when the chunk's own mesh has no T-junction and covers its square exactly once.
std::string TriCheckChunk(const TriMesh& mesh) {
    // Kept doubled so that half cells stay whole numbers.
    long twiceArea = 0;
    for (const auto& tri : mesh.tris) {
        const long cross = (long)(tri[1].x - tri[0].x) * (tri[2].y - tri[0].y) -
                           (long)(tri[2].x - tri[0].x) * (tri[1].y - tri[0].y);
        twiceArea += std::labs(cross);
        for (unsigned k = 0; k < 3; ++k) {
            const TriPt a = tri[k], b = tri[(k + 1) % 3];
            // Visits the grid points strictly between the ends: a side from (0, 0) to (0, 32) has
            // 32 steps and 31 inner points. If one of them is a corner of some triangle, that
            // triangle meets this side in a T-junction.
            const int steps = TriGcd(b.x - a.x, b.y - a.y);
            for (int s = 1; s < steps; ++s) {
                const int x = a.x + (b.x - a.x) / steps * s, y = a.y + (b.y - a.y) / steps * s;
                if (mesh.used[y][x])
                    return "T-junction at " + std::to_string(x) + ", " + std::to_string(y);
            }
        }
    }
    // Two root triangles of doubled area 1024 each make 2048. The sum alone could still balance a
    // gap with an overlap, which is why the raster check follows.
    if (twiceArea != 2 * 32 * 32)
        return "area " + std::to_string(twiceArea / 2.0) + " cells";
    // A raster of 256 x 256 points that lie on no grid line or diagonal: each inside exactly one triangle.
    static int s_hits[256][256];
    // The counters are static and keep the last chunk's hits, so they are cleared first.
    for (auto& row : s_hits)
        for (int& h : row)
            h = 0;
    for (const auto& tri : mesh.tris) {
        int x0 = 32, y0 = 32, x1 = 0, y1 = 0;
        for (const TriPt& p : tri) {
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        }
        // Eight samples per cell along each axis, limited to the triangle's bounding box to keep
        // the count of tests small.
        for (int b = 8 * y0; b < 8 * y1; ++b)
            for (int a = 8 * x0; a < 8 * x1; ++a) {
                // Point ((a + 0.3) / 8, (b + 0.55) / 8) in units of 1/80 cell.
                const long px = 10 * a + 3, py = 20 * b + 11;
                // Modulo 20 these leave 6 and 11, their sum leaves 17 and their difference 15.
                // None is 0, so a sample cannot fall on a grid line or a diagonal.
                const long qx = 2 * px, qy = py; // both in 1/160 cell
                bool inside = true;
                int sign = 0;
                for (unsigned k = 0; k < 3 && inside; ++k) {
                    const TriPt u = tri[k], v = tri[(k + 1) % 3];
                    // The side's cross product with the sample, with corners scaled by 160 to
                    // match its units. The sign tells on which side of the edge the sample lies.
                    const long e = (long)(v.x - u.x) * (qy - 160L * u.y) - (long)(v.y - u.y) * (qx - 160L * u.x);
                    const int s = (e > 0) - (e < 0);
                    // A sample is inside when the three signs agree, whichever way the triangle
                    // winds.
                    if (!s || (sign && s != sign))
                        inside = false;
                    sign = s;
                }
                if (inside)
                    ++s_hits[b][a];
            }
    }
    // A count of 0 is a gap and a count of 2 or more an overlap.
    for (int b = 0; b < 256; ++b)
        for (int a = 0; a < 256; ++a)
            if (s_hits[b][a] != 1)
                return "raster point " + std::to_string(a) + ", " + std::to_string(b) + " hit " +
                       std::to_string(s_hits[b][a]) + " times";
    return "";
}

// Random rolling heights with a few sharp bumps, row-major (dims + 0) samples.
TrnTerrain* TriRandomTerrain(std::mt19937* rng) {
    // 4 x 4 chunks of 32 samples a side give 128, and the range below matches 3072 units per
    // chunk.
    TerrainBloated bloated = TerrainBloated::Flat(128, 128, -100);
    bloated.range = 4 * 3072.0f;
    std::uniform_real_distribution<double> phase(0, 6.28), amp(50, 900);
    const double p1 = phase(*rng), p2 = phase(*rng), a1 = amp(*rng), a2 = amp(*rng);
    std::vector<double> bumps;
    for (unsigned k = 0; k < 6; ++k)
        bumps.insert(bumps.end(), {phase(*rng) * 20, phase(*rng) * 20, amp(*rng)});
    for (uint32_t cy = 0; cy < 4; ++cy)
        for (uint32_t cx = 0; cx < 4; ++cx)
            for (uint32_t j = 0; j < 32; ++j)
                for (uint32_t i = 0; i < 32; ++i) {
                    // Position in samples over the whole map, so the height function runs on
                    // smoothly across chunk borders.
                    const double x = 32.0 * cx + i, y = 32.0 * cy + j;
                    double h = a1 * std::sin(x / 11.0 + p1) * std::cos(y / 17.0 + p2) + a2 * std::sin((x + y) / 29.0);
                    for (size_t k = 0; k < bumps.size(); k += 3) {
                        const double dx = x - bumps[k], dy = y - bumps[k + 1];
                        // A narrow bell: full height at its centre, about 0.22 of it three samples
                        // away, which calls for fine detail in a small spot.
                        h += bumps[k + 2] * std::exp(-(dx * dx + dy * dy) / 6.0);
                    }
                    // Samples are stored chunk by chunk, each as a block of 32 x 32: the first
                    // sample of chunk (1, 0) is at 1024. The height is negated because up is
                    // negative z.
                    bloated.heights[((cy * 4 + cx) * 32 + j) * 32 + i] = (float)-h;
                }
    return TrnImportFixture(bloated);
}

} // namespace

TEST(TrnTriCrackFree, RandomTerrainsAndFlightsLeaveEveryChunkCrackFree) {
    // One generator with a fixed seed feeds terrains and cameras, so an added draw changes
    // everything that follows it.
    std::mt19937 rng(190);
    for (unsigned run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        // A failed ASSERT returns from the test early; the owner still destroys the terrain then.
        std::unique_ptr<TrnTerrain, void (*)(TrnTerrain*)> owner(TriRandomTerrain(&rng), TrnDestroy);
        TrnTerrain* terrain = owner.get();
        ASSERT_NE(terrain, nullptr);
        TrnSetBudget(terrain, 2);
        // The map spans 0 to 12288, so some cameras stand outside it.
        std::uniform_real_distribution<float> where(-2000, 14000), height(-9000, -150);
        const float lodFactors[3] = {1.0f, 0.4f, 3.0f};
        TrnSetLodFactor(terrain, lodFactors[run]);
        for (unsigned frame = 0; frame < 12; ++frame) {
            SCOPED_TRACE(frame);
            const float camera[3] = {where(rng), where(rng), height(rng)};
            const float look[3] = {camera[0], camera[1] + 2000, 0};
            TrnUpdateFrame(terrain, camera, look, 1);
            // One update may leave tasks behind, so the same camera is repeated until the queue is
            // empty. Sides are compared after that, as neighbours may disagree while work is
            // pending. The limit of 100 turns an endless queue into a failure.
            for (unsigned extra = 0; extra < 100 && terrain->tasks.total; ++extra)
                TrnUpdateFrame(terrain, camera, look, 1);
            ASSERT_EQ(terrain->tasks.total, 0u);

            TriMesh meshes[4][4];
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 4; ++x) {
                    const uint32_t coord[2] = {x, y};
                    TrnChunk* chunk = TrnChunkGet(&terrain->chunkMgr, coord);
                    ASSERT_TRUE(chunk && ChunkIsBuilt(chunk));
                    // Such a chunk skips the mesh check but still takes part in the side
                    // comparison, so its neighbours must use each point of the shared side.
                    if (chunk->FlagTest(CHUNK_FLAG_CELLS)) {
                        // The per-cell variant draws every cell: its sides use every grid point.
                        for (auto& row : meshes[y][x].used)
                            for (bool& used : row)
                                used = true;
                        continue;
                    }
                    meshes[y][x] = TriMeshOf(chunk);
                    EXPECT_EQ(TriCheckChunk(meshes[y][x]), "") << "chunk " << x << ", " << y;
                }
            // Shared sides: a vertex one chunk uses there, the other uses too.
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 4; ++x)
                    for (unsigned k = 0; k <= 32; ++k) {
                        // Column 32 of a chunk and column 0 of the next are the same points. A
                        // vertex used by one alone would open a crack when the heights differ
                        // there.
                        if (x + 1 < 4) {
                            EXPECT_EQ(meshes[y][x].used[k][32], meshes[y][x + 1].used[k][0])
                                << "side " << x << "|" << x + 1 << " row " << y << " at " << k;
                        }
                        // The same for row 32 and row 0 of the chunk at y + 1; k runs to 32 so
                        // that the corners are compared too.
                        if (y + 1 < 4) {
                            EXPECT_EQ(meshes[y][x].used[32][k], meshes[y + 1][x].used[0][k])
                                << "side " << y << "/" << y + 1 << " column " << x << " at " << k;
                        }
                    }
        }
        TrnSetLodFactor(terrain, 1.0f);
    }
    TrnLodResetForTests(); // the later tests of the program start from the process's scale
}

} // namespace TrnTriTestLocal

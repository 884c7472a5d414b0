// Level of detail: the box errors, the choice of the boxes to split, the predecimate step
// and the classification of a chunk by its distance from the camera.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace TrnLodTestLocal {

namespace {

// Checks each stage of choosing a chunk's detail by calling it directly, without running frames.
// Box errors computed by the engine are compared with a slow double-precision reference; error
// bytes written by hand then drive the splitting, and the later tests follow a changed box map
// into the triangulation list and a camera distance into flags and a texture level. A small
// terrain owner supplies chunks that are marked built without going through a build. The LOD scale
// is shared by the process, so the last test resets it when it ends.
constexpr unsigned kLodSide = 33;

// The double-precision error of a box, straight from the definition.
double ReferenceBoxError(const std::vector<float>& block, unsigned u, unsigned v, unsigned s) {
    // Row j lies at negative y, as rows run downwards from the chunk's origin. The block is 33
    // samples wide because 32 cells need both of their outer edges.
    auto point = [&](unsigned i, unsigned j, double p[3]) {
        p[0] = 96.0 * i;
        p[1] = -96.0 * j;
        p[2] = block[(v + j) * kLodSide + u + i];
    };
    // Gives the plane through three points with a unit normal, so that putting a point into it
    // yields its distance in units. The sign depends on the corner order, which does not matter as
    // the distances are squared.
    auto plane = [](const double a[3], const double b[3], const double c[3], double out[4]) {
        const double e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double f[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        double n[3] = {e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2], e[0] * f[1] - e[1] * f[0]};
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (double& x : n)
            x /= length;
        out[0] = n[0], out[1] = n[1], out[2] = n[2];
        out[3] = -(n[0] * a[0] + n[1] * a[1] + n[2] * a[2]);
    };
    double p00[3], p10[3], p01[3], p11[3], first[4], second[4];
    point(0, 0, p00), point(s, 0, p10), point(0, s, p01), point(s, s, p11);
    plane(p00, p10, p01, first);
    plane(p11, p01, p10, second);
    double sum = 0;
    for (unsigned j = 0; j <= s; ++j)
        for (unsigned i = 0; i <= s; ++i) {
            double p[3];
            point(i, j, p);
            // The box is cut along the diagonal from p10 to p01, where i + j = s. Samples on it
            // lie in both planes, so either choice gives the same distance.
            const double* q = i + j <= s ? first : second;
            const double d = q[0] * p[0] + q[1] * p[1] + q[2] * p[2] + q[3];
            sum += d * d;
        }
    // The error is four times the root of the summed squares over the number of samples. A lone
    // sample 200 units off a flat box of size 2, at its middle, gives 4 * 200 / 9 = 88.9, so 89;
    // in the box of size 32 the same sample gives 4 * 200 / 1,089, so 1.
    return std::min(255.0, std::round(4 * std::sqrt(sum) / ((s + 1.0) * (s + 1.0))));
}

unsigned ErrorOfBox(const std::vector<float>& block, unsigned box) {
    const TrnBoxInfo& info = g_trnBoxes[box];
    return TrnBoxError(info.u, info.v, info.size, 96.0f * info.size, block.data(), kLodSide);
}

// Owns a square terrain of `chunks` a side for the length of a test. It cannot be copied, since
// two owners would destroy the same terrain.
struct LodWorld {
    TrnTerrain* t;
    explicit LodWorld(uint32_t chunks) {
        const float rect[4] = {0, 0, 3072.0f * chunks, 3072.0f * chunks};
        t = TrnCreate(rect, 0);
    }
    ~LodWorld() { TrnDestroy(t); }
    LodWorld(const LodWorld&) = delete;
    LodWorld& operator=(const LodWorld&) = delete;
    // A built chunk with flat corners and error bytes all 0, linked to its built neighbours.
    TrnChunk* Built(uint32_t x, uint32_t y) const {
        const uint32_t coord[2] = {x, y};
        TrnChunk* chunk = TrnChunkAcquire(&t->chunkMgr, coord);
        TrnChunkSetCoord(chunk, coord, t->rect);
        TrnLinkNeighbours(&t->chunkMgr, t->chunkDims, coord);
        // The flag is set by hand because no build runs here; without it the chunk would count as
        // unbuilt and its neighbours would not pass edges on to it.
        chunk->flags |= CHUNK_FLAG_BUILT;
        memset(chunk->m_errorField, 0, TRN_SPLIT_BOXES);
        return chunk;
    }
    // Writes the position straight into the update state, so no frame runs and only the function
    // under test responds.
    void Camera(float x, float y, float z) const {
        t->update.camera[0] = x;
        t->update.camera[1] = y;
        t->update.camera[2] = z;
    }
};

// Keeps the list's order and any repeats, so that the tests can check who joined first and that
// nobody joined twice.
std::vector<std::pair<uint32_t, uint32_t>> TriangulationList(const TrnTerrain* t) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const TrnChunkCoord& at : t->update.triangulationList)
        out.emplace_back(at.x, at.y);
    return out;
}

} // namespace

TEST(TrnBoxError, FlatTiltedRaisedAndSpiked) {
    std::vector<float> block(kLodSide * kLodSide, -100.0f);
    for (unsigned box = 0; box < TRN_SPLIT_BOXES; ++box)
        ASSERT_EQ(ErrorOfBox(block, box), 0u) << box;

    // A tilted plane passes through all its samples, so the true error is 0; the bound of 1 leaves
    // room for float rounding.
    for (unsigned j = 0; j < kLodSide; ++j)
        for (unsigned i = 0; i < kLodSide; ++i)
            block[j * kLodSide + i] = 3.0f * i - 5.0f * j;
    for (unsigned box = 0; box < TRN_SPLIT_BOXES; ++box)
        ASSERT_LE(ErrorOfBox(block, box), 1u) << box;

    std::fill(block.begin(), block.end(), -100.0f);
    block[5 * kLodSide + 9] = 100.0f; // sample (9, 5)
    for (unsigned box = 0; box < TRN_SPLIT_BOXES; ++box) {
        const TrnBoxInfo& info = g_trnBoxes[box];
        // The far edges count as inside, because a box of size s reads s + 1 samples a side. A
        // sample on a shared edge therefore raises the error of the boxes on both sides.
        const bool holds = 9 >= info.u && 9 <= info.u + info.size && 5 >= info.v && 5 <= info.v + info.size;
        const double expected = holds ? ReferenceBoxError(block, info.u, info.v, info.size) : 0.0;
        EXPECT_NEAR((double)ErrorOfBox(block, box), expected, 1.0) << box;
    }

    // Uncapped, the root's error would be about 4 * 1,000,100 / 1,089 = 3,673, far more than a
    // byte holds.
    block[5 * kLodSide + 9] = 1.0e6f;
    EXPECT_EQ(ErrorOfBox(block, 0), 255u) << "capped";
}

TEST(TrnRefineBoxes, TheSplitsFollowDistanceAndErrors) {
    LodWorld world(3);
    TrnChunk* chunk = world.Built(1, 1);
    // The origin is the chunk's corner with the lowest x and highest y, so the centre lies at plus
    // half a chunk in x and minus half in y.
    const float x = chunk->origin[0] + 1536, y = chunk->origin[1] - 1536;
    const float centre[3] = {x, y, -100};
    const float far[3] = {x + 100000, y, -2000};
    // 3,000 units from every corner of the chunk.
    const float threeThousand[3] = {x, y, -(float)std::sqrt(3000.0 * 3000.0 - 2.0 * 1536.0 * 1536.0)};
    const float corner[3] = {chunk->origin[0], chunk->origin[1], 0};
    // The expected value is about 0.60, which pins the distance scale that the cases below depend
    // on.
    EXPECT_NEAR(TrnLodDistance(threeThousand, corner), (8.1 + 3000) / 5000, 0.01);

    enum Errors { kFlat, kRoot41, kRoot40, kRising };
    struct Case {
        const char* what;
        Errors errors;
        const float* point;
        uint32_t leaves;
    } cases[] = {
        {"flat, camera over it", kFlat, centre, 1},
        {"flat, camera far", kFlat, far, 1},
        {"error 41 at the wanted size splits", kRoot41, far, 4},
        {"error 40 does not", kRoot40, far, 1},
        {"errors that stop the coarsening, camera 3,000 away", kRising, threeThousand, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        memset(chunk->m_errorField, 0, TRN_SPLIT_BOXES);
        // Only the root has an error, so once it splits its children stop at once: 4 leaves. The
        // pair 41 and 40 shows that the limit itself does not split.
        if (c.errors == kRoot41 || c.errors == kRoot40)
            chunk->m_errorField[0] = c.errors == kRoot41 ? 41 : 40;
        // The size's highest bit sets the byte: 0 for size 32, 8 for 16, 16 for 8, 24 for 4 and 32
        // for 2.
        if (c.errors == kRising) // every child above its parent
            for (unsigned box = 0; box < TRN_SPLIT_BOXES; ++box)
                chunk->m_errorField[box] = (uint8_t)(8 * (5 - MathHighBitPos(g_trnBoxes[box].size)));
        // Map 1 is the shown map that the new choice is compared with. Resetting it to a single
        // root leaf makes "changed" mean "split" in every case.
        TrnBoxMapReset(&chunk->boxMaps[1], &world.t->chunkMgr.chains);
        // Starts at a value the function cannot produce, since a mask has one bit for each of four
        // edges, so a result left unwritten would show.
        uint32_t edgeMask = 99;
        bool changed = false;
        TrnChunkRefineBoxes(chunk, c.point, &edgeMask, &changed);
        EXPECT_EQ(chunk->boxMaps[0].leafCount, c.leaves);
        EXPECT_EQ(changed, c.leaves != 1);
        EXPECT_EQ(edgeMask, c.leaves != 1 ? 15u : 0u);
    }

    // From split to split: unchanged, no edge; back to the root: changed, every edge.
    memset(chunk->m_errorField, 0, TRN_SPLIT_BOXES);
    chunk->m_errorField[0] = 41;
    uint32_t edgeMask;
    bool changed;
    TrnChunkRefineBoxes(chunk, far, &edgeMask, &changed);
    // Copying map 0 over map 1 stands in for installing the new map, so the next call compares
    // with the split just made.
    TrnBoxMapCopy(&chunk->boxMaps[1], &chunk->boxMaps[0]);
    TrnChunkRefineBoxes(chunk, far, &edgeMask, &changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(edgeMask, 0u);
    TrnBoxMapCopy(&chunk->boxMaps[1], &chunk->boxMaps[0]);
    // The root no longer has a reason to split, so the map falls back to one leaf. That is a
    // change for all four neighbours, even though the new map is itself unsplit.
    chunk->m_errorField[0] = 0;
    TrnChunkRefineBoxes(chunk, far, &edgeMask, &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(edgeMask, 15u);
}

TEST(TrnChunkPredecimate, MarksChangedChunksAndTheirNeighboursOnce) {
    LodWorld world(4);
    TrnChunk* left = world.Built(0, 0);
    TrnChunk* middle = world.Built(1, 0);
    TrnChunk* right = world.Built(2, 0);
    const uint32_t unbuiltAt[2] = {1, 1};
    TrnChunkAcquire(&world.t->chunkMgr, unbuiltAt); // below the middle, not built
    // A new chunk sends out every edge whether or not its map changed. The flag is cleared first
    // so that what follows comes from the change alone.
    for (TrnChunk* chunk : {left, middle, right})
        chunk->flags &= ~CHUNK_FLAG_NEW;
    // At this distance and with zero errors nothing would split by itself, so the full-detail flag
    // alone causes the 1,024 leaves.
    world.Camera(100000, 100000, -2000);

    // Full detail: everything splits, the hash changes, every edge goes to the neighbours.
    middle->flags |= CHUNK_FLAG_FULL_DETAIL;
    TrnChunkPredecimate(world.t, middle);
    EXPECT_EQ(middle->boxMaps[0].leafCount, 1024u);
    EXPECT_EQ(middle->liveBoxMap, &middle->boxMaps[1]) << "the shown map stays until the new one is installed";
    // The chunk lists itself first, then its built neighbours. There is none above row 0, and the
    // one below is not built.
    EXPECT_EQ(TriangulationList(world.t), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}, {0, 0}, {2, 0}}));
    EXPECT_NE(left->flags & CHUNK_FLAG_AWAITING_TRIANGULATION, 0u);

    // Once more: nothing changed, nobody joins again, and the leaves come back.
    TrnBoxMapBuildLeaves(&middle->boxMaps[0]);
    // The leaves were built just before so that this call has a chain to preserve. All three
    // chunks still carry the awaiting flag, which keeps them from being listed again.
    TrnChunkPredecimate(world.t, middle);
    EXPECT_EQ(TriangulationList(world.t).size(), 3u);
    EXPECT_EQ(middle->boxMaps[0].chain.count, 1024u) << "the chain moved back";
    EXPECT_EQ(middle->boxMaps[1].chain.count, 0u);

    // A new chunk sends every edge, to built neighbours only and once each.
    ArrayClear(&world.t->update.triangulationList);
    // Clearing the list is not enough: a chunk still flagged as awaiting would be taken as listed
    // and would not join.
    for (TrnChunk* chunk : {left, middle, right})
        chunk->flags &= ~CHUNK_FLAG_AWAITING_TRIANGULATION;
    middle->flags &= ~CHUNK_FLAG_FULL_DETAIL;
    right->flags |= CHUNK_FLAG_AWAITING_TRIANGULATION; // already listed elsewhere
    middle->flags |= CHUNK_FLAG_NEW;
    TrnChunkPredecimate(world.t, middle);
    EXPECT_EQ(TriangulationList(world.t), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}, {0, 0}}))
        << "changed back to one leaf, then the left neighbour; the right one is listed, the one below not built";
}

TEST(TrnChunkClassify, DistanceGivesDetailAndTextureLevel) {
    struct Case {
        const char* what;
        uint32_t quality;
        float dx; // camera x beyond the chunk's right edge (0: over its centre)
        uint32_t flagsBefore;
        int32_t levelBefore;
        int32_t level;
        uint32_t flagsAfter; // of CELLS, FULL_DETAIL, DETAIL_PENDING
        // In these cases 1 means the per-cell flag was switched on or off, 2 that only the texture
        // level changed, and 0 that neither did. When both change, as on leaving full detail at
        // quality 3, the result is 1.
        int result;
    } cases[] = {
        {"inside, quality 2, first time", 2, 0, 0, -1, 0,
         CHUNK_FLAG_CELLS | CHUNK_FLAG_FULL_DETAIL | CHUNK_FLAG_DETAIL_PENDING, 1},
        {"inside, quality 2, already per cell", 2, 0, CHUNK_FLAG_CELLS | CHUNK_FLAG_FULL_DETAIL, 0, 0,
         CHUNK_FLAG_CELLS | CHUNK_FLAG_FULL_DETAIL, 0},
        {"5,000 away, quality 3, leaving full detail", 3, 5000, CHUNK_FLAG_CELLS | CHUNK_FLAG_FULL_DETAIL, 0, 1, 0,
         1},
        {"5,000 away, quality 3, a new level", 3, 5000, 0, 0, 1, 0, 2},
        {"5,000 away, quality 3, the same level", 3, 5000, 0, 1, 1, 0, 0},
        {"inside, quality 1: no per-cell variant", 1, 0, 0, -1, 0, CHUNK_FLAG_FULL_DETAIL, 2},
        {"far, quality 0", 0, 40000, CHUNK_FLAG_FULL_DETAIL, 0, 3, 0, 2},
    };
    TrnSetLodFactor(nullptr, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LodWorld world(3);
        TrnChunk* chunk = world.Built(1, 1);
        world.t->tex.texQuality = c.quality;
        // Only these two flags are replaced, so the chunk keeps the built flag it was given above.
        chunk->flags = (chunk->flags & ~(CHUNK_FLAG_CELLS | CHUNK_FLAG_FULL_DETAIL)) | c.flagsBefore;
        chunk->textureLevel[0] = c.levelBefore;
        const float x = c.dx ? chunk->origin[0] + 3072 + c.dx : chunk->origin[0] + 1536;
        world.Camera(x, chunk->origin[1] - 1536, -500);
        EXPECT_EQ(TrnChunkClassify(world.t, chunk), c.result);
        EXPECT_EQ(chunk->textureLevel[0], c.level);
        EXPECT_EQ(chunk->flags & (CHUNK_FLAG_CELLS | CHUNK_FLAG_FULL_DETAIL | CHUNK_FLAG_DETAIL_PENDING),
                  c.flagsAfter);
        // The distance is exactly 0 while the camera is over the chunk and positive once it is
        // past the edge.
        EXPECT_EQ(chunk->lodDistance == 0, c.dx == 0);
    }

    LodWorld world(2);
    // Cleared so that the checks below show which call sets a flag: with a null terrain only the
    // process's scale changes, and with a terrain a re-evaluation is requested as well.
    world.t->update.flags = 0;
    TrnSetLodFactor(nullptr, 0.05f);
    // The scale is the reciprocal of the factor, so 0.05 raised to 0.1 gives 10 and not 20.
    EXPECT_NEAR(TrnGetLodScale(), 10.0f, 0.05f) << "the factor is at least 0.1";
    EXPECT_EQ(world.t->update.flags, 0u);
    TrnSetLodFactor(world.t, 1.0f);
    EXPECT_EQ(world.t->update.flags, TRN_UPDATE_REEVALUATE);
    // A factor of 1 is the fast reciprocal's scale, a hair from the process's 1: the
    // later tests of the program start from the process's scale.
    TrnLodResetForTests();
}

} // namespace TrnLodTestLocal

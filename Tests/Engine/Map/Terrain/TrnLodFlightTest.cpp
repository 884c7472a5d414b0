// Level of detail through the whole runner: the leaves every window chunk ends with for
// three cameras over an imported ridge (against a golden text), and the chain pool's use
// with a high-detail window of fully split chunks.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Tests/Engine/Map/Terrain/TrnImportFixture.h"
#include "Tests/Support/GoldenFile.h"

#include <cmath>
#include <string>
#include <vector>

namespace TrnLodFlightTestLocal {

namespace {

// 16 x 16 chunks: a ridge 1,500 units high along sample column 256 on gently rolling ground.
TrnTerrain* ImportRidgeTerrain() {
    TerrainBloated bloated = TerrainBloated::Flat(512, 512, 0);
    // A chunk is 32 samples of 96 units, 3,072 units wide, so this is five chunks.
    bloated.range = 5 * 3072.0f;
    // The samples are stored chunk by chunk, so the position has to be worked out from the index.
    // For i = 17,441 the chunk is 17, at column 1 and row 1, and `within` is 33, giving x = 33 and
    // y = 33.
    for (size_t i = 0; i < bloated.heights.size(); ++i) {
        const size_t chunk = i / 1024, within = i % 1024;
        const double x = (double)((chunk % 16) * 32 + within % 32);
        const double y = (double)((chunk / 16) * 32 + within / 32);
        const double ridge = 1500.0 * std::exp(-((x - 256) / 40) * ((x - 256) / 40));
        // Heights are negated because up is negative here, as in the cameras' z below.
        bloated.heights[i] = (float)-(ridge + 120.0 * std::sin(x / 23.0) * std::cos(y / 31.0));
    }
    return TrnImportFixture(bloated);
}

// Runs frames until no task is left. The first two run regardless, because the count can be zero
// before an update has queued work. The cap of 2,000 ends a run that never settles and does not
// report it, so a caller that relies on a settled terrain must check `tasks.total` itself.
void RunUntilDry(TrnTerrain* terrain, const float camera[3]) {
    const float look[3] = {camera[0], camera[1] + 3000, 0};
    for (unsigned frame = 0; frame < 2000 && (frame < 2 || terrain->tasks.total); ++frame)
        TrnUpdateFrame(terrain, camera, look, 1);
}

std::string LeafText(const TrnTerrain* terrain) {
    std::string text;
    // The window is half open: columns [0] up to but not including [2], rows [1] up to [3].
    const uint32_t* window = terrain->update.window;
    for (uint32_t y = window[1]; y < window[3]; ++y)
        for (uint32_t x = window[0]; x < window[2]; ++x) {
            const uint32_t coord[2] = {x, y};
            const TrnChunk* chunk = TrnChunkGet(&terrain->chunkMgr, coord);
            if (!chunk) {
                text += GoldenLine("%2u,%2u none", x, y);
                continue;
            }
            // The live map is the one being shown, so the text records what was installed, not a
            // map still being prepared.
            const TrnBoxMap* map = chunk->liveBoxMap;
            std::string leaves;
            uint32_t digest = 2166136261u; // FNV-1a over the whole list
            TrnChainCursor cursor;
            TrnChainCursorStart(&cursor, &map->chain);
            uint16_t leaf;
            unsigned listed = 0;
            while (TrnChainCursorNext(&cursor, &leaf)) {
                // Every leaf enters the digest in list order, while only the first 24 are printed.
                // A change later in a long list, or a change of order, therefore still alters the
                // line.
                digest = (digest ^ leaf) * 16777619u;
                if (listed++ < 24)
                    leaves += " " + std::to_string(leaf);
            }
            text += GoldenLine("%2u,%2u leaves %4u hash %08x list %08x%s%s%s", x, y, map->leafCount, map->hash, digest,
                               chunk->FlagTest(CHUNK_FLAG_FULL_DETAIL) ? " full" : "", leaves.c_str(),
                               listed > 24 ? " ..." : "");
        }
    return text;
}

std::string RidgeRun() {
    struct Camera {
        const char* what;
        float at[3];
    } cameras[] = {
        {"inside chunk (3, 4)", {3.5f * 3072, 512 * 96 - 4.5f * 3072, -400}},
        {"five chunks from the ridge", {256 * 96 - 5 * 3072, 512 * 96 - 8.5f * 3072, -1000}},
        {"3,000 units above the ridge", {256 * 96, 512 * 96 - 8.5f * 3072, -4500}},
    };
    std::string text;
    for (const Camera& camera : cameras) {
        // Each camera gets a freshly imported terrain, so its leaves do not depend on where the
        // camera before it had been.
        TrnTerrain* terrain = ImportRidgeTerrain();
        EXPECT_NE(terrain, nullptr);
        if (!terrain)
            return text;
        RunUntilDry(terrain, camera.at);
        EXPECT_EQ(terrain->tasks.total, 0u) << camera.what;
        text += GoldenLine("== %s", camera.what);
        text += LeafText(terrain);
        TrnDestroy(terrain);
    }
    return text;
}

// Walks the free list by index. Index 0 ends the list and so cannot be a node, which is why one
// slot is taken off the total: with 101 slots and 30 free, 70 are in use.
unsigned NodesInUse(const TrnChainPool* pool) {
    unsigned free = 0;
    for (uint16_t at = pool->freeHead; at; at = pool->m_chunkBuffer[at].next)
        ++free;
    return pool->m_chunkBuffer.Count() - 1 - free;
}

} // namespace

TEST(TrnLodFlight, ThreeCamerasGiveTheGoldenLeavesTwice) {
    TrnSetLodFactor(nullptr, 1.0f);
    const std::string first = RidgeRun();
    ExpectSourceFile("Tests/Engine/Map/Terrain/Golden/RidgeLeaves.txt", first);
    EXPECT_EQ(RidgeRun(), first) << "a second run gives the same bytes";
    TrnLodResetForTests(); // the later tests of the program start from the process's scale
}

TEST(TrnLodFlight, AHighDetailWindowStaysWithinTheChainPool) {
    const float rect[4] = {0, 0, 32 * 3072.0f, 32 * 3072.0f};
    TrnTerrain* terrain = TrnCreate(rect, 0);
    TrnSetWindowScale(2);
    TrnSetLodFactor(terrain, 10.0f);
    TrnSetBudget(terrain, 2);
    unsigned peak = 0, fullChunks = 0;
    // The camera moves 0, 1,000 and 2,000 units from a chunk's left edge, so it stays within that
    // one chunk's width. Use is sampled after each run has settled, so `peak` is the highest of
    // three resting values.
    for (unsigned step = 0; step < 3; ++step) {
        const float camera[3] = {16 * 3072.0f + 1000.0f * step, 16 * 3072.0f, -1000};
        RunUntilDry(terrain, camera);
        const unsigned inUse = NodesInUse(&terrain->chunkMgr.chains);
        peak = inUse > peak ? inUse : peak;
    }
    for (TrnChunk* chunk : terrain->chunkMgr.grid)
        if (chunk && chunk->FlagTest(CHUNK_FLAG_FULL_DETAIL)) {
            ++fullChunks;
            EXPECT_EQ(chunk->liveBoxMap->chain.count, 1024u);
        }
    EXPECT_GT(fullChunks, 400u) << "most of the 625 window chunks: those within ten chunks";
    EXPECT_LT(peak, 65534u);
    // This bound is 40,000 nodes. A chunk has two box maps, and if both kept a full chain the
    // window would need 80,000, more than 16-bit indexes can address.
    EXPECT_LE(NodesInUse(&terrain->chunkMgr.chains), 64 * 625u) << "one chain of 64 nodes per chunk";
    TrnDestroy(terrain);
    // The window scale and the LOD scale belong to the process, not the terrain, so both are put
    // back for the tests that follow.
    TrnSetWindowScale(1);
    TrnLodResetForTests();
}

} // namespace TrnLodFlightTestLocal

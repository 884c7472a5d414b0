// A scripted flight over an imported terrain of 16 x 16 chunks: the per-frame step trace
// at each budget level against a golden text, and the state the queues leave behind once
// they run dry.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Tests/Engine/Map/Terrain/TrnImportFixture.h"
#include "Tests/Support/GoldenFile.h"

#include <string>
#include <vector>

namespace TrnFlightTestLocal {

namespace {

// Step counts by task queue, their summed cost, and the allowance after the last step. A step
// overwrites left instead of adding to it, so a frame without steps shows 0 there.
struct FlightFrame {
    unsigned steps[TASKS];
    int64_t cost;
    int64_t left;
};
FlightFrame s_flightFrame;
// The hook is handed the step and no context, so the tally lives in s_flightFrame, which the frame
// loop clears before each update.
void CountFlightStep(const TrnStepTrace& step) {
    ++s_flightFrame.steps[step.queue];
    s_flightFrame.cost += step.cost;
    s_flightFrame.left = step.allowanceLeft;
}

// 512 samples at 32 a chunk make 16 chunks a side, and the range spans five chunk widths. The
// heights run from 0 down to -1499: sample 1 gets -(7919 % 1500) = -419, so neighbouring samples
// differ sharply and the ground is rough everywhere.
TrnTerrain* ImportFlightTerrain() {
    TerrainBloated bloated = TerrainBloated::Flat(512, 512, -100);
    bloated.range = 5 * 3072.0f;
    for (size_t i = 0; i < bloated.heights.size(); ++i)
        bloated.heights[i] = -(float)((i * 7919) % 1500);
    return TrnImportFixture(bloated);
}

// The camera at frame f: east along a row, then diagonally, a 20,000-unit jump back west,
// and a slow drift to the end.
void FlightCamera(unsigned f, float camera[3]) {
    float x = 9000, y = 25000;
    if (f < 200) {
        x += 150.0f * (float)f;
    } else if (f < 400) {
        // Starts where the first leg ends: 9000 + 150 * 200 = 39000.
        x += 30000.0f - 60.0f * (float)(f - 200);
        y += 90.0f * (float)(f - 200);
    } else {
        // The second leg would reach x = 27000 at frame 400; less the 20,000-unit jump, the drift
        // begins at x = 7000, y = 43000.
        x += 30000.0f - 12000.0f - 20000.0f + 10.0f * (float)(f - 400);
        y += 18000.0f;
    }
    camera[0] = x;
    camera[1] = y;
    camera[2] = -2000;
}

} // namespace

TEST(TrnFlight, AScriptedFlightFollowsTheGoldenTraceAndLeavesEveryWindowChunkInstalled) {
    std::string text;
    struct Run {
        const char* name;
        int level; // -1: no budget set
    } runs[] = {{"budget unset", -1}, {"budget 0", 0}, {"budget 1", 1}, {"budget 2", 2}};
    // The detail scale decides how far each chunk decimates, and so every decimation's
    // cost: the flight starts from the process's own scale.
    TrnLodResetForTests();
    TrnSetStepTraceHook(CountFlightStep);
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        TrnTerrain* terrain = ImportFlightTerrain();
        ASSERT_NE(terrain, nullptr);
        ASSERT_EQ(terrain->chunkMgr.m_gridDims[0], 16u);
        if (run.level >= 0)
            TrnSetBudget(terrain, (unsigned)run.level);
        text += GoldenLine("== %s", run.name);
        float camera[3];
        for (unsigned f = 0; f < 600; ++f) {
            FlightCamera(f, camera);
            const float look[3] = {camera[0], camera[1] + 3000, 0};
            // Cleared before the update, since the hook adds to it while TrnUpdateFrame runs.
            s_flightFrame = FlightFrame{};
            TrnUpdateFrame(terrain, camera, look, f % 50 != 49); // every 50th frame runs nothing
            const FlightFrame& ff = s_flightFrame;
            // Texture steps are tested apart from the cost, so a frame whose texture steps cost
            // nothing still gets its line. Frames with no work and nothing queued are left out of
            // the golden.
            if (ff.cost || ff.steps[TASK_TEXTURE] || terrain->tasks.total)
                text += GoldenLine("%3u window %u %u %u %u b%u p%u d%u l%u t%u cost %lld left %lld queued %u", f,
                                   terrain->update.window[0], terrain->update.window[1], terrain->update.window[2],
                                   terrain->update.window[3], ff.steps[0], ff.steps[1], ff.steps[2], ff.steps[3],
                                   ff.steps[4], (long long)ff.cost, (long long)ff.left, terrain->tasks.total);
        }
        // The camera stays where frame 599 left it. The count goes into the golden, so a change in
        // how fast the queues drain shows up too; the cap of 1000 ends the loop if they never do,
        // and the check on tasks.total then fails.
        unsigned extra = 0;
        for (; extra < 1000 && terrain->tasks.total; ++extra) {
            const float look[3] = {camera[0], camera[1] + 3000, 0};
            TrnUpdateFrame(terrain, camera, look, 1);
        }
        text += GoldenLine("dry after %u more frames", extra);

        EXPECT_EQ(terrain->tasks.total, 0u);
        EXPECT_EQ(terrain->update.installList.Count(), 0u);
        const uint32_t* window = terrain->update.window;
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) {
                const uint32_t coord[2] = {x, y};
                const TrnChunk* chunk = TrnChunkGet(&terrain->chunkMgr, coord);
                // The window is half-open: entries 0 and 1 are the first column and row inside, 2
                // and 3 the first ones past it.
                const bool inside = x >= window[0] && x < window[2] && y >= window[1] && y < window[3];
                if (!inside) {
                    EXPECT_EQ(chunk, nullptr) << x << ", " << y;
                    continue;
                }
                ASSERT_NE(chunk, nullptr) << x << ", " << y;
                // Of the masked flags only BUILT may be set: nothing is still new, queued or
                // awaiting installation. Flags outside the mask are not looked at.
                EXPECT_EQ(chunk->flags & (CHUNK_FLAG_BUILT | CHUNK_FLAG_NEW | CHUNK_FLAG_AWAITING_INSTALL |
                                          CHUNK_FLAG_BUILD_QUEUED | CHUNK_FLAG_PREDECIMATE_QUEUED |
                                          CHUNK_FLAG_TEXTURE_QUEUED | CHUNK_FLAG_LIGHT_QUEUED),
                          CHUNK_FLAG_BUILT)
                    << x << ", " << y;
                EXPECT_EQ(chunk->coord[0], x);
                EXPECT_EQ(chunk->coord[1], y);
            }
        // Chunks the window has left are not found by TrnChunkGet any more, but their records stay
        // on the free list, marked destroyed.
        unsigned released = 0;
        for (TrnChunk* chunk = terrain->chunkMgr.freeList.Head(); chunk; chunk = terrain->chunkMgr.freeList.Next(chunk)) {
            EXPECT_NE(chunk->flags & CHUNK_FLAG_DESTROYED, 0u);
            ++released;
        }
        EXPECT_GT(released, 0u) << "the flight left chunks behind";
        text += GoldenLine("released records %u", released);
        TrnDestroy(terrain);
    }
    // The hook is set without naming a terrain, so it has to be taken out before other tests
    // update theirs.
    TrnSetStepTraceHook(nullptr);
    ExpectSourceFile("Tests/Engine/Map/Terrain/Golden/Flight.txt", text);
}

} // namespace TrnFlightTestLocal

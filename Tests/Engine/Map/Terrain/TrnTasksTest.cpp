// The terrain's task queues and per-frame update: the order the queues are served in, the
// camera's urgency and window, the allowance and the cost of each step, releases of
// chunks with work in flight, completing a chunk on demand and collecting the models.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Engine/Gr/Img/Img.h"
#include "Engine/Map/Map.h"
#include "Tests/Support/TestSupport.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace TrnTasksTestLocal {

namespace {

// The trace hook is a plain function with no argument for a context, so the steps have to land in
// one file-level list. Each new StepTrace empties it, so an index into it holds only until the
// next one is made.
std::vector<TrnStepTrace> s_steps;
void CollectStep(const TrnStepTrace& step) {
    s_steps.push_back(step);
}
// Collects steps for as long as it is in scope. The destructor sets the hook to null and does not
// restore an earlier one, so two of these must not be nested: the inner one's end would stop the
// outer one. The steps already collected stay readable afterwards.
struct StepTrace {
    StepTrace() {
        s_steps.clear();
        TrnSetStepTraceHook(CollectStep);
    }
    ~StepTrace() { TrnSetStepTraceHook(nullptr); }
    StepTrace(const StepTrace&) = delete;
    StepTrace& operator=(const StepTrace&) = delete;
};

// {queue, x, y, phase, cost} of the steps traced so far, as text.
std::vector<std::string> Steps(size_t from = 0) {
    // A test passes the size of s_steps it noted earlier as from, and then sees only the steps
    // that ran since. The text "2 1,0 p2 101" means queue 2, chunk (1, 0), phase 2, cost 101.
    std::vector<std::string> out;
    for (size_t i = from; i < s_steps.size(); ++i) {
        const TrnStepTrace& s = s_steps[i];
        out.push_back(std::to_string(s.queue) + " " + std::to_string(s.coord[0]) + "," + std::to_string(s.coord[1]) +
                      " p" + std::to_string(s.phase) + " " + std::to_string(s.cost));
    }
    return out;
}

// Filters the recorded calls by how they start: rfind with position 0 can match only at the front,
// so a prefix found later in the text does not count. The order of the calls is kept.
std::vector<std::string> SeamCalls(const char* prefix) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < TrnSeamCallCount(); ++i)
        if (std::string(TrnSeamCall(i)).rfind(prefix, 0) == 0)
            out.push_back(TrnSeamCall(i));
    return out;
}

// Owns one terrain of chunksX by chunksY chunks, each 3,072 units a side, with its corner at the
// origin. Copying is barred because the destructor destroys the terrain, and a copy would destroy
// it a second time.
struct World {
    TrnTerrain* t;
    World(uint32_t chunksX, uint32_t chunksY) {
        const float rect[4] = {0, 0, 3072.0f * chunksX, 3072.0f * chunksY};
        t = TrnCreate(rect, 0);
        // Drops the calls recorded while the terrain was created, so that a test sees only those
        // it causes itself.
        TrnSeamClearCalls();
    }
    ~World() { TrnDestroy(t); }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Gives null for a chunk that was never requested or has been released, which the release
    // tests rely on. Other callers use the result unchecked, so they must have requested the chunk
    // first.
    TrnChunk* Get(uint32_t x, uint32_t y) const {
        const uint32_t coord[2] = {x, y};
        return TrnChunkGet(&t->chunkMgr, coord);
    }
    // The camera over world point (x, y).
    void Frame(float x, float y, int run = 1) const {
        const float camera[3] = {x, y, -500};
        const float look[3] = {x, y + 100, 0};
        // With run 0 the frame still moves the window, releases chunks and queues work, but no
        // step runs. Tests use that to look at the queues before anything is taken from them.
        TrnUpdateFrame(t, camera, look, run);
    }
    // The camera over the centre of chunk (cx, cy) plus an offset.
    void FrameAtChunk(float cx, float cy, int run = 1, float dx = 0, float dy = 0) const {
        // Chunk rows count down from the top edge, rect[3], so y is subtracted. In a 16 by 16
        // world the top is 49,152 and the centre of chunk (8, 8) is x = 26,112, y = 49,152 -
        // 26,112 = 23,040. A positive dy therefore moves the camera towards lower row numbers.
        Frame(3072.0f * (cx + 0.5f) + dx, t->rect[3] - 3072.0f * (cy + 0.5f) + dy, run);
    }
    void Request(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t flags = 0) const {
        // The upper edges are exclusive: {1, 0, 2, 1} is the single chunk (1, 0).
        const uint32_t rect[4] = {x0, y0, x1, y1};
        TrnRequestRect(t, rect, flags);
    }
    unsigned Records() const {
        unsigned n = 0;
        for (TrnChunk* chunk : t->chunkMgr.grid)
            n += chunk != nullptr;
        return n;
    }
    // Runs frames at the last camera until the queues are dry (at most limit frames).
    void RunDry(unsigned limit = 1000) const {
        // Override 0 leaves each run with the allowance that budget and urgency give it. The limit
        // keeps a queue that never empties from hanging the test, so a test that depends on dry
        // queues has to check tasks.total itself.
        for (unsigned i = 0; i < limit && t->tasks.total; ++i)
            TrnRunTasks(t, 0);
    }
};

// allowanceLeft is taken after the step was charged, so adding the cost back gives what was there
// before the step. That is the whole frame's allowance only for the first step of a run: 2,000
// left after a step of 1,000 means 3,000.
int64_t AllowanceOf(const TrnStepTrace& first) {
    return first.allowanceLeft + first.cost;
}

} // namespace

// ---- queues --------------------------------------------------------------------------------------------
TEST(TrnTaskQueues, TheOldestPriorityIsServedFirstInQueueOrder) {
    // A lower number is an older priority and goes first; among equal priorities the lower queue
    // number wins. In the third case priority 1 stands in queues 0, 1, 2 and 4 and priority 2 in
    // queues 0, 3 and 4, which gives 0, 1, 2, 4 and then 0, 3, 4.
    struct Case {
        const char* what;
        std::vector<std::pair<unsigned, uint32_t>> tasks; // {queue, priority} in adding order
        std::vector<unsigned> served;
    } cases[] = {
        {"build before texture at one priority", {{4, 7}, {0, 7}}, {0, 4}},
        {"an older predecimate head first", {{0, 7}, {4, 7}, {1, 6}}, {1, 0, 4}},
        {"every queue of the oldest priority before a younger one",
         {{0, 1}, {0, 2}, {4, 1}, {4, 2}, {1, 1}, {2, 1}, {3, 2}},
         {0, 1, 2, 4, 0, 3, 4}},
        {"light and texture before a younger build", {{0, 4}, {4, 3}, {3, 3}}, {3, 4, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrnTaskQueues tasks;
        TrnTasksInit(&tasks);
        const uint32_t coord[2] = {1, 2};
        // Decimation tasks carry no coordinate and have an add function of their own. TrnTaskAdd
        // asserts on that queue, as the next test shows.
        for (const auto& task : c.tasks)
            if (task.first == TASK_DECIMATE)
                TrnTaskAddDecimate(&tasks, TASK_DECIMATE, task.second);
            else
                TrnTaskAdd(&tasks, task.first, task.second, coord);
        std::vector<unsigned> served;
        while (tasks.total) {
            // Called before activeQueue is read, because adding tasks alone is not relied on here
            // to choose the queue.
            TrnTaskActivePriority(&tasks);
            served.push_back(tasks.activeQueue);
            TrnTaskRemoveHead(&tasks, tasks.activeQueue);
        }
        EXPECT_EQ(served, c.served);
        EXPECT_EQ(TrnTaskActivePriority(&tasks), 0u) << "no task: priority 0";
        TrnTaskMgrDestroy(&tasks);
    }
}

TEST(TrnTaskQueues, RemovingByCoordinateTakesEveryMatchAndPassesTheTurnOn) {
    TrnTaskQueues tasks;
    TrnTasksInit(&tasks);
    const uint32_t a[2] = {1, 1}, b[2] = {2, 1};
    // Coordinate a is queued on both sides of b, so a removal that stopped at its first match
    // would leave two texture tasks and not one.
    TrnTaskAdd(&tasks, TASK_TEXTURE, 1, a);
    TrnTaskAdd(&tasks, TASK_TEXTURE, 1, b);
    TrnTaskAdd(&tasks, TASK_TEXTURE, 1, a);
    TrnTaskAdd(&tasks, TASK_BUILD, 2, a);
    EXPECT_EQ(TrnTaskActivePriority(&tasks), 1u);
    EXPECT_EQ(tasks.activeQueue, (uint32_t)TASK_TEXTURE);

    // Takes the head and the third task. What is left is b, also at priority 1, so the texture
    // queue keeps its turn.
    TrnTaskRemoveAt(&tasks, TASK_TEXTURE, a);
    EXPECT_EQ(tasks.queues[TASK_TEXTURE].count, 1u);
    EXPECT_EQ(((TrnCoordTask*)tasks.queues[TASK_TEXTURE].list.Head())->coord[0], 2u);
    EXPECT_EQ(tasks.activeQueue, (uint32_t)TASK_TEXTURE) << "its head still carries the active priority";

    TrnTaskRemoveAt(&tasks, TASK_TEXTURE, b);
    // An emptied queue reports head priority 0, which is also the priority of real work in the
    // first generation. Whether a queue is empty has to be read from its count.
    EXPECT_EQ(tasks.queues[TASK_TEXTURE].headPriority, 0u);
    EXPECT_EQ(tasks.activeQueue, (uint32_t)TASK_BUILD) << "emptied: the next best queue";
    EXPECT_EQ(tasks.activePriority, 2u);

    // Removing the head of a queue that is not active leaves the active one alone.
    TrnTaskAdd(&tasks, TASK_LIGHT, 2, b);
    TrnTaskRemoveHead(&tasks, TASK_LIGHT);
    EXPECT_EQ(tasks.activeQueue, (uint32_t)TASK_BUILD);

    // The capture lets the run go on past the assertion, so the test can check that the refused
    // task was not added: the build task is still the only one.
    AssertCapture asserts;
    TrnTaskAdd(&tasks, TASK_DECIMATE, 3, a);
    EXPECT_TRUE(asserts.Saw("No valid case for switch variable 'taskType'"));
    EXPECT_EQ(tasks.total, 1u);
    TrnTaskMgrDestroy(&tasks);
}

TEST(TrnUpdate, DryQueuesRestartTheGeneration) {
    World world(20, 20);
    world.FrameAtChunk(10, 10);
    world.RunDry();
    // Once nothing is queued the generation returns to 0 and lastPriority to all ones. The column
    // queued by the next frame then gets priority 1, so the numbering starts low again after each
    // dry spell.
    EXPECT_EQ(world.t->tasks.total, 0u);
    EXPECT_EQ(world.t->update.generation, 0u);
    EXPECT_EQ(world.t->update.lastPriority, 0xFFFFFFFFu);

    world.FrameAtChunk(11, 10, 0); // a new half cell and chunk: the new column is queued
    ASSERT_GT(world.t->tasks.total, 0u);
    EXPECT_EQ(world.t->tasks.queues[TASK_BUILD].headPriority, 1u);
}

// ---- camera and window -----------------------------------------------------------------------------------
TEST(TrnUpdate, AJumpRaisesTheUrgencyForTheNextFrameThatRuns) {
    World world(16, 16);
    // At level 0 the usual allowance with urgency 3 is 3,000,000. The 5,000,000 expected below can
    // then come only from the jump.
    TrnSetBudget(world.t, 0);
    world.FrameAtChunk(8, 8);
    world.RunDry();
    {
        StepTrace trace;
        // From the centre to the chunk's edge is 1,536 units, so this move also takes the camera
        // into chunk (9, 8).
        world.FrameAtChunk(8, 8, 1, 2000, 0); // 2,000 units in one frame
        ASSERT_FALSE(s_steps.empty());
        EXPECT_EQ(AllowanceOf(s_steps[0]), 5000000);
        EXPECT_EQ(world.t->update.urgency, 3u) << "straight back to 3";
    }
    world.RunDry();
    {
        StepTrace trace;
        // The same distance back, but without a run: the urgency is not used up and the skipped
        // flag records the frame. The next frame moves only 10 units, so its 5,000,000 must come
        // from the urgency carried over.
        world.FrameAtChunk(8, 8, 0, 0, 0); // jumps back without running
        EXPECT_TRUE(s_steps.empty());
        EXPECT_NE(world.t->update.flags & TRN_UPDATE_SKIPPED, 0u);
        world.FrameAtChunk(8, 8, 1, 10, 0); // runs: the carried urgency counts
        ASSERT_FALSE(s_steps.empty());
        EXPECT_EQ(AllowanceOf(s_steps[0]), 5000000);
        EXPECT_EQ(world.t->update.flags & TRN_UPDATE_SKIPPED, 0u);
    }
}

TEST(TrnUpdate, ADetailPendingChunkBesideTheCameraRaisesTheUrgency) {
    // An offset of 700 stays inside chunk (4, 4), whose edges are 1,536 from its centre, and only
    // picks the quadrant. Positive dy is up, towards lower rows, so (-700, 700) looks at chunk (3,
    // 3) and (700, -700) at chunk (5, 5). The third case has a pending chunk on the far side, and
    // the urgency stays at 3.
    struct Case {
        const char* what;
        float dx, dy; // from the centre of chunk (4, 4): quadrant 0 is up and left
        uint32_t pending[2];
        uint32_t urgency;
    } cases[] = {
        {"quadrant 0, the chunk up and left", -700, 700, {3, 3}, 10},
        {"quadrant 3, the chunk down and right", 700, -700, {5, 5}, 10},
        {"quadrant 0 does not look down and right", -700, 700, {5, 5}, 3},
        {"the camera's own chunk", 700, 700, {4, 4}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World world(9, 9);
        world.FrameAtChunk(4, 4, 1, c.dx, c.dy);
        world.RunDry();
        // Set by hand once the queues are dry, so this is the only pending chunk the frame can
        // find through this test's own doing.
        world.Get(c.pending[0], c.pending[1])->flags |= CHUNK_FLAG_DETAIL_PENDING;
        // A frame that ran would put the urgency back to 3 before it could be read, hence run 0.
        // The move of one unit is not itself a jump: the third case makes the same move and stays
        // at 3.
        world.FrameAtChunk(4, 4, 0, c.dx + 1, c.dy);
        EXPECT_EQ(world.t->update.urgency, c.urgency);
    }
}

TEST(TrnUpdate, TheWindowIsCappedMovesByColumnsAndEmptiesOffTheTerrain) {
    World world(32, 32);
    // The scale takes no terrain, so it outlives this world. It is put back to 1 directly after
    // each frame that needs it, or later tests would get wider windows.
    TrnSetWindowScale(2); // radius 8 x 2 is capped at 12
    world.FrameAtChunk(15, 15);
    TrnSetWindowScale(1);
    // The first edges are 15 - 12 = 3 and the exclusive last ones 15 + 12 + 1 = 28, which makes 25
    // chunks each way.
    const uint32_t expected[4] = {3, 3, 28, 28};
    EXPECT_EQ(std::vector<uint32_t>(world.t->update.window, world.t->update.window + 4),
              std::vector<uint32_t>(expected, expected + 4));
    EXPECT_EQ(world.Records(), 25u * 25u);
    world.RunDry();
    TrnChunk* kept = world.Get(10, 10);

    TrnSetWindowScale(2);
    // The window becomes columns 4 to 28: column 3 goes, column 28 comes, and the total stays at
    // 625. Run 0 leaves the new column's tasks in the queue for the checks below.
    world.FrameAtChunk(16, 15, 0);
    TrnSetWindowScale(1);
    EXPECT_EQ(world.Records(), 25u * 25u);
    EXPECT_EQ(world.Get(10, 10), kept) << "chunks in both windows are untouched";
    for (uint32_t y = 3; y < 28; ++y) {
        EXPECT_EQ(world.Get(3, y), nullptr) << "the old left column is released";
        EXPECT_NE(world.Get(28, y), nullptr) << "the new right column is requested";
    }
    for (const TrnTask* task = world.t->tasks.queues[TASK_BUILD].list.Head(); task;
         task = world.t->tasks.queues[TASK_BUILD].list.Next(task))
        EXPECT_EQ(((const TrnCoordTask*)task)->coord[0], 28u) << "only the new column is queued";
    EXPECT_EQ(world.t->tasks.queues[TASK_BUILD].count, 25u);

    // Far outside the terrain the window is all zeros, so every chunk is released along with its
    // tasks. Decimation tasks name no chunk and may remain, which is why the total is compared
    // with their count and not with 0.
    world.Frame(-500000, 500000, 0);
    for (uint32_t edge : world.t->update.window)
        EXPECT_EQ(edge, 0u);
    EXPECT_EQ(world.Records(), 0u);
    EXPECT_EQ(world.t->tasks.total, world.t->tasks.queues[TASK_DECIMATE].count)
        << "the released chunks took their work with them";

    // A range of 3,000 is less than one chunk and still gives radius 3, while 50,000 is about 16.3
    // chunks and gives 16.
    TrnSetRange(world.t, 3000);
    EXPECT_EQ(world.t->update.windowRadius, 3u);
    TrnSetRange(world.t, 50000);
    EXPECT_EQ(world.t->update.windowRadius, 16u);
}

// ---- allowance and costs -----------------------------------------------------------------------------------
TEST(TrnRunTasks, TheAllowanceIsTheLevelTimesAThousand) {
    // In these cases the allowance is 1,000 times the larger of budget and urgency, unless an
    // override is given, which replaces both. Level 1 stands for 5,000, so urgency 10 changes
    // nothing there; at level 0, which stands for 3,000, an urgency of 5,000 wins. Override 3
    // gives 3,000 even though both others are 5,000.
    struct Case {
        const char* what;
        int budget; // -1: never set
        uint32_t urgency;
        uint32_t override;
        // Has to be 64 bits wide: level 2 gives 5,000,000,000, more than 32 bits can hold.
        int64_t allowance;
    } cases[] = {
        {"before any budget", -1, 3, 0, 3000},
        {"before any budget, detail pending", -1, 10, 0, 10000},
        {"level 0", 0, 3, 0, 3000000},
        {"level 1", 1, 10, 0, 5000000},
        {"level 2", 2, 3, 0, 5000000000},
        {"a jump at level 0", 0, 5000, 0, 5000000},
        {"an override below the budget", 1, 5000, 3, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World world(2, 2);
        if (c.budget >= 0)
            TrnSetBudget(world.t, (unsigned)c.budget);
        world.Request(0, 0, 1, 1);
        // Written directly, so that the case does not depend on a camera move to produce it.
        world.t->update.urgency = c.urgency;
        StepTrace trace;
        TrnRunTasks(world.t, c.override);
        ASSERT_FALSE(s_steps.empty());
        EXPECT_EQ(AllowanceOf(s_steps[0]), c.allowance);
    }
    World world(2, 2);
    TrnSetBudget(world.t, 1);
    AssertCapture asserts;
    // 3 is the first level past the end. It is reported and the earlier budget stays in force,
    // here the 5,000 of level 1.
    TrnSetBudget(world.t, 3);
    EXPECT_TRUE(asserts.Saw("budget < MAP_TERRAIN_BUDGETS"));
    EXPECT_EQ(world.t->update.budget, 5000u) << "unchanged";
}

// A chunk marked built before its first build step keeps the detail flags a test gives it:
// the first build's classification does not run.
void MarkBuilt(const World& world, uint32_t x, uint32_t y, uint32_t flags) {
    // The chunk must have been requested already, since the pointer is used without a check.
    TrnChunk* chunk = world.Get(x, y);
    const uint32_t coord[2] = {x, y};
    TrnChunkSetCoord(chunk, coord, world.t->rect);
    chunk->flags |= CHUNK_FLAG_BUILT | flags;
    if (flags & CHUNK_FLAG_CELLS)
        chunk->textureLevel[0] = 0; // per-cell chunks are textured at level 0 only
}

TEST(TrnRunTasks, EachStepIsChargedItsCost) {
    // Texturing at level 3, or at level 0 for a per-cell chunk (no colour phases).
    // Phase 2 is one row step and packing at level 3, two row steps and packing at level 0.
    const std::vector<std::string> texture = {"4 0,0 p0 0",    "4 0,0 p1 300",  "4 0,0 p2 125", "4 0,0 p2 38",
                                              "4 0,0 p3 1000", "4 0,0 p4 265", "4 0,0 p5 50"};
    const std::vector<std::string> cellTexture = {"4 0,0 p0 0",    "4 0,0 p1 300",  "4 0,0 p2 1000",
                                                  "4 0,0 p2 1000", "4 0,0 p2 1000", "4 0,0 p5 500"};
    // Computing the errors adds 870 to build phase 1: from 100 to 970 for an ordinary chunk and
    // from 130 to 1,000 for a per-cell one. The two decimation steps depend on the leaves instead:
    // 201 and 101 for a single leaf, 1,000 each when all 1,024 are there.
    struct Case {
        const char* what;
        bool cells;
        bool errors;
        bool full; // every box split: 1,024 leaves; else the flat chunk's one
        std::vector<std::string> steps; // then the light and texture steps
    } cases[] = {
        {"errors to compute, one leaf", false, true, false,
         {"0 0,0 p0 120", "0 0,0 p1 970", "1 0,0 p0 45", "2 0,0 p0 201", "2 0,0 p2 101"}},
        {"per cell, every leaf", true, true, true,
         {"0 0,0 p0 1000", "0 0,0 p1 1000", "1 0,0 p0 45", "2 0,0 p0 1000", "2 0,0 p2 1000"}},
        {"errors known, every leaf", false, false, true,
         {"0 0,0 p0 120", "0 0,0 p1 100", "1 0,0 p0 45", "2 0,0 p0 1000", "2 0,0 p2 1000"}},
        {"per cell, errors known, one leaf", true, false, false,
         {"0 0,0 p0 1000", "0 0,0 p1 130", "1 0,0 p0 45", "2 0,0 p0 201", "2 0,0 p2 101"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World world(2, 1);
        world.Request(0, 0, 1, 1, TRN_REQUEST_LIGHT);
        MarkBuilt(world, 0, 0, (c.cells ? CHUNK_FLAG_CELLS : 0) | (c.full ? CHUNK_FLAG_FULL_DETAIL : 0));
        TrnChunk* chunk = world.Get(0, 0);
        if (!c.cells)
            chunk->textureLevel[0] = 3;
        if (!c.errors) { // known: the flat chunk's, all 0
            // With the flag cleared the build takes the error field as it stands, so the field has
            // to be filled here. Zeros describe flat ground, which needs no splits.
            chunk->flags &= ~CHUNK_FLAG_NEEDS_ERRORS;
            memset(chunk->m_errorField, 0, TRN_SPLIT_BOXES);
        }
        StepTrace trace;
        // An override of 5,000 allows 5,000,000, far more than all the steps together, so the
        // whole chain runs in one call and appears in queue order.
        TrnRunTasks(world.t, 5000);
        std::vector<std::string> expected = c.steps;
        expected.push_back("3 0,0 p0 1000");
        const std::vector<std::string>& textured = c.cells ? cellTexture : texture;
        expected.insert(expected.end(), textured.begin(), textured.end());
        EXPECT_EQ(Steps(), expected);
        EXPECT_EQ(world.t->tasks.total, 0u);
        EXPECT_EQ(chunk->flags & (CHUNK_FLAG_NEW | CHUNK_FLAG_AWAITING_INSTALL | CHUNK_FLAG_LIGHT_QUEUED), 0u);
        EXPECT_EQ(chunk->boxMaps[0].leafCount, c.full ? 1024u : 1u);
    }
}

TEST(TrnRunTasks, AStepThatDoesNotFitEndsTheFramesWork) {
    World world(3, 1);
    world.Request(0, 0, 1, 1, TRN_REQUEST_LIGHT);
    MarkBuilt(world, 0, 0, CHUNK_FLAG_CELLS);
    StepTrace trace;
    TrnRunTasks(world.t, 3); // 3,000 units: 1,000 + 1,000 + 45 + 201 + 101 spent, the light step does not fit
    EXPECT_EQ(Steps(), (std::vector<std::string>{"0 0,0 p0 1000", "0 0,0 p1 1000", "1 0,0 p0 45", "2 0,0 p0 201",
                                                 "2 0,0 p2 101"}));
    // The five steps cost 2,347, which leaves 3,000 - 2,347 = 653. The light step costs 1,000; it
    // is neither split nor run into debt, and its task stays queued.
    EXPECT_EQ(s_steps.back().allowanceLeft, 653);
    EXPECT_EQ(world.t->tasks.queues[TASK_LIGHT].count, 1u);
    TrnRunTasks(world.t, 3);
    // Skips the five steps of the first run, so the front is the first step of the second.
    EXPECT_EQ(Steps(5).front(), "3 0,0 p0 1000") << "the next frame starts with it";
}

namespace {
void RecordStep(const TrnStepTrace& step) {
    // Written to the same log as the install calls, because two separate lists could not show
    // which steps came before which installation.
    TrnSeamRecord("step %u,%u", step.coord[0], step.coord[1]);
}
} // namespace

TEST(TrnRunTasks, TheInstallListIsInstalledInOrderWhenThePriorityChanges) {
    World world(3, 1);
    world.Request(1, 0, 2, 1); // priority 0
    // Raised by hand, so that the second request gets a younger priority than the first and chunk
    // (1, 0) is worked off completely before the others.
    ++world.t->update.generation;
    world.Request(0, 0, 3, 1); // priority 1: (0, 0) and (2, 0); (1, 0) is queued already
    TrnSetStepTraceHook(RecordStep);
    TrnSeamClearCalls();
    TrnRunTasks(world.t, 5000);
    TrnSetStepTraceHook(nullptr);
    std::vector<std::string> calls;
    for (unsigned i = 0; i < TrnSeamCallCount(); ++i)
        calls.push_back(TrnSeamCall(i));
    // (1, 0): build twice, predecimate, triangulate, index buffer, texture phases 0 to 5
    // with phase 2 in a row step and packing (level 3).
    std::vector<std::string> expected(12, "step 1,0");
    expected.push_back("TrnChunkInstall(1, 0)");
    // Guards the range below, which reads 13 entries: 2 build, 1 predecimate, 2 decimation and 7
    // texture steps make 12, and the install call is the thirteenth.
    ASSERT_GT(calls.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 13), expected);
    // The rest come once the queues ran dry, in list order: the two new chunks as they were
    // built, then (1, 0), triangulated again beside its new neighbours.
    EXPECT_EQ(SeamCalls("TrnChunkInstall"), (std::vector<std::string>{"TrnChunkInstall(1, 0)", "TrnChunkInstall(0, 0)",
                                                                      "TrnChunkInstall(2, 0)", "TrnChunkInstall(1, 0)"}));
    // The last entry being an installation shows that no step runs after the list has been emptied
    // at the end.
    EXPECT_EQ(calls.back(), "TrnChunkInstall(1, 0)");
}

// ---- releases ------------------------------------------------------------------------------------------
TEST(TrnRelease, AChunkAwaitingInstallationLeavesTheInstallList) {
    World world(4, 1);
    world.Request(0, 0, 4, 1);
    for (uint32_t x = 0; x < 3; ++x) {
        TrnChunk* chunk = world.Get(x, 0);
        const uint32_t coord[2] = {x, 0};
        TrnChunkSetCoord(chunk, coord, world.t->rect);
        chunk->flags |= CHUNK_FLAG_BUILT;
        // The list now holds chunks 0, 1, 2 in that order. Chunk 3 is left out for the second half
        // of the test.
        TrnUpdateAddInstall(&world.t->update, chunk);
    }
    const uint32_t first[4] = {0, 0, 1, 1};
    // Removal moves the last entry into the gap, so {0, 1, 2} becomes {2, 1}. The order of the
    // list does not survive a release.
    TrnReleaseRect(world.t, first);
    const TArray<TrnChunkCoord>& list = world.t->update.installList;
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list[0].x, 2u) << "the last entry takes its place";
    EXPECT_EQ(list[1].x, 1u);

    AssertCapture asserts;
    // Flag and list must agree. Here the search for the chunk runs to the end of the list and
    // asserts, and the other two entries are left as they were.
    world.Get(3, 0)->flags |= CHUNK_FLAG_AWAITING_INSTALL; // flagged but missing from the list
    const uint32_t last[4] = {3, 0, 4, 1};
    TrnReleaseRect(world.t, last);
    EXPECT_TRUE(asserts.Saw("ptr != term"));
    EXPECT_EQ(list.Count(), 2u);
}

TEST(TrnRelease, ADecimationInProgressFinishesFirst) {
    World world(3, 1);
    world.Request(0, 0, 3, 1);
    StepTrace trace;
    // Three builds at 120 + 970 make 3,270, three predecimations at 45 make 135 and two
    // triangulations at 201 make 402, together 3,807. The 193 left of 4,000 do not cover another
    // 201, so the run stops between the chunks of one decimation.
    TrnRunTasks(world.t, 4); // builds 3,270, predecimates 135, two triangulations 402: the third does not fit
    ASSERT_EQ(world.t->tasks.activeQueue, (uint32_t)TASK_DECIMATE);
    const size_t ran = s_steps.size();
    const uint32_t first[4] = {0, 0, 1, 1};
    // The release itself runs the four remaining steps, without waiting for a frame or its
    // allowance. They still include (0, 0), so the chunk has to exist until they are done.
    TrnReleaseRect(world.t, first);
    EXPECT_EQ(Steps(ran), (std::vector<std::string>{"2 2,0 p0 201", "2 0,0 p2 101", "2 1,0 p2 101", "2 2,0 p2 101"}))
        << "the decimation covers (0, 0) too, before its release";
    EXPECT_EQ(world.Get(0, 0), nullptr);
    EXPECT_EQ(world.t->tasks.queues[TASK_DECIMATE].count, 0u);
    EXPECT_EQ(world.t->update.triangulationList.Count(), 0u);
    EXPECT_EQ(world.Get(1, 0)->neighbours[0], nullptr);
}

TEST(TrnRelease, WorkInFlightIsDroppedWithTheChunk) {
    World world(2, 1);
    world.Request(0, 0, 2, 1, TRN_REQUEST_LIGHT);
    StepTrace trace;
    // Of 1,000 units 880 are left after phase 0, less than the 970 of phase 1. The chunk is caught
    // between its two build phases.
    TrnRunTasks(world.t, 1); // 120 then 970 does not fit: (0, 0) holds its vertices
    TrnChunk* ready = world.Get(0, 0);
    ASSERT_NE(ready->flags & CHUNK_FLAG_GEOMETRY_READY, 0u);
    const uint32_t first[4] = {0, 0, 1, 1};
    TrnReleaseRect(world.t, first);
    ASSERT_EQ(world.t->tasks.queues[TASK_BUILD].count, 1u);
    EXPECT_EQ(((TrnBuildTask*)world.t->tasks.queues[TASK_BUILD].list.Head())->coord[0], 1u)
        << "its head build task went";
    // Two chunks were requested and each had one task of these kinds, so one left means that only
    // the released chunk's work was taken out.
    for (unsigned kind : {TASK_PREDECIMATE, TASK_LIGHT, TASK_TEXTURE})
        EXPECT_EQ(world.t->tasks.queues[kind].count, 1u) << kind;
    EXPECT_EQ(world.t->update.vertexCoord[0], -1) << "its vertices are forgotten";

    // A chunk being textured has its texturing cancelled.
    TrnChunk* texturing = world.Get(1, 0);
    const uint32_t at[2] = {1, 0};
    TrnChunkSetCoord(texturing, at, world.t->rect);
    // Imitates a chunk in the middle of texturing: its own task is replaced by one at priority 0,
    // and the queued flag gives way to the texturing flag. The two images allocated next play the
    // buffers such work holds.
    TrnTaskRemoveAt(&world.t->tasks, TASK_TEXTURE, texturing->coord);
    TrnTaskAdd(&world.t->tasks, TASK_TEXTURE, 0, texturing->coord);
    texturing->flags = (texturing->flags & ~CHUNK_FLAG_TEXTURE_QUEUED) | CHUNK_FLAG_TEXTURING | CHUNK_FLAG_BUILT;
    world.t->tex.m_lightMap = GrImageAlloc(19, ImgDims{64, 64}, 0, nullptr);
    world.t->tex.m_loResBuffer = GrImageAlloc(15, ImgDims{256, 256}, 0, nullptr);
    const uint32_t second[4] = {1, 0, 2, 1};
    TrnReleaseRect(world.t, second);
    EXPECT_EQ(world.t->tex.m_lightMap, nullptr) << "freed (the leak check sees it)";
    EXPECT_EQ(world.t->tex.m_loResBuffer, nullptr);
    EXPECT_EQ(world.t->tasks.total, world.t->tasks.queues[TASK_DECIMATE].count) << "only the decimation is left";
}

// ---- completing a chunk, collecting models ---------------------------------------------------------------
TEST(TrnCompleteChunk, EndsWithTheChunkTriangulatedOrWithNothingQueued) {
    World world(3, 3);
    world.Request(0, 0, 3, 3);
    TrnChunk* centre = world.Get(1, 1);
    // Completing a chunk has to work even while updates are off, and must leave them off again.
    TrnSetUpdateEnabled(world.t, 0);
    TrnCompleteChunk(world.t, centre, 3);
    EXPECT_EQ(centre->flags & CHUNK_FLAG_NEW, 0u);
    EXPECT_NE(world.t->update.flags & TRN_UPDATE_SUSPENDED, 0u) << "suspended again afterwards";

    World idle(2, 2);
    const uint32_t coord[2] = {0, 0};
    TrnChunk* lonely = TrnChunkAcquire(&idle.t->chunkMgr, coord); // new, with no work queued
    // Nothing is queued that could ever clear the new flag, so the call has to return when the
    // queues are empty and not wait for the flag.
    TrnCompleteChunk(idle.t, lonely, 3);
    EXPECT_NE(lonely->flags & CHUNK_FLAG_NEW, 0u);
}

namespace {
// Only the identity of a model matters to the collecting, so an empty handle object cast to the
// model type will do.
class ModelProbe : public CHandleObject {};
HGrModel NewModel() {
    return (HGrModel)HandleCreate(new ModelProbe, "HGrModel", HANDLE_KEY_ANY, nullptr, nullptr);
}
} // namespace

TEST(TrnCollectModels, OnlyVisibleBuiltChunksAddTheirModels) {
    World world(5, 5);
    // The range reaches past the terrain's edge from chunk (2, 2), so all 25 chunks exist,
    // including the corner (0, 4) used below.
    TrnSetRange(world.t, 3 * 3072);
    world.FrameAtChunk(2, 2);
    world.RunDry();
    // The chunks installed models of their own: probes stand in for them.
    for (TrnChunk* chunk : world.t->chunkMgr.grid)
        if (chunk) {
            // Closed before the pointer is dropped, so that the handle does not leak. After this
            // only the chunks given a probe have a model to collect.
            HandleCloseSafe(chunk->model);
            chunk->model = nullptr;
        }
    TrnChunk* plain = world.Get(1, 1);
    TrnChunk* withOverlay = world.Get(3, 1);
    // Grid column and row 12 stand for chunk (2, 2), so chunk (2, 3) is column 12, row 13, the one
    // bit cleared below.
    TrnChunk* hidden = world.Get(2, 3);
    TrnChunk* unbuilt = world.Get(0, 4);
    plain->model = NewModel();
    withOverlay->model = NewModel();
    withOverlay->overlayModel = NewModel();
    hidden->model = NewModel();
    unbuilt->model = NewModel();
    unbuilt->flags &= ~CHUNK_FLAG_BUILT;
    // Level 4 row and column 12 are the camera's chunk (2, 2).
    MapSeamSetVisBit(0, 4, 12, 13, false);

    TArray<HGrModel> models;
    TrnCollectModels(world.t, 0, &models);
    // With the debug overlay off, collecting closes an overlay a chunk still had.
    EXPECT_EQ(std::vector<HGrModel>(models.begin(), models.end()),
              (std::vector<HGrModel>{plain->model, withOverlay->model}));
    EXPECT_EQ(withOverlay->overlayModel, nullptr);

    ArrayClear(&models);
    // The list was cleared first, so the count is this call's alone: plain, withOverlay and the
    // chunk hidden in the other grid. The unbuilt one is still left out, since that does not
    // depend on visibility.
    TrnCollectModels(world.t, 1, &models); // the reflection grid has every bit
    EXPECT_EQ(models.Count(), 3u);
    // The visibility bits are not part of this world, so they are reset here for the tests that
    // follow.
    MapSeamResetVis();
    unbuilt->flags |= CHUNK_FLAG_BUILT;

    AssertCapture asserts;
    TrnCollectModels(world.t, 0, nullptr);
    EXPECT_TRUE(asserts.Saw("models"));
}

} // namespace TrnTasksTestLocal

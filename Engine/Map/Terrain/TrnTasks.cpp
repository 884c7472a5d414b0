// TrnTasks: the terrain's expensive work cut into small steps in five queues (build,
// predecimate, decimate, light, texture), the window of chunks kept around the camera,
// and the per-frame runner that spends an allowance of cost units on those steps.
//
// Guarantees: a step is charged before its work and never starts when its cost does not
// fit; the oldest priority is served before any younger one, in queue order among the
// queues whose heads share it; a chunk that leaves the window loses all its queued work
// before its record is released, and a decimation in progress is finished first, so no
// step ever finds a released chunk in its lists. Game thread only; the window scale is
// process-wide and unlocked.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/Map.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Multiplies windowRadius in TrnMoveWindow. That function runs only when the camera enters another
// chunk, so a new scale shows at the next such crossing and not at once.
uint32_t s_trnWindowScale = 1;
// A null hook turns tracing off; TrnTrace checks it before building a record.
TrnStepTraceProc s_trnStepTrace;

// The pools sit in the order Build, Decimate, Light, Predecimate, Texture.
constexpr unsigned kTrnPoolOfKind[TASKS] = {0, 3, 1, 2, 4};
constexpr const char* kTrnTaskTag[TASKS] = {"ITerrain::BuildTask", "ITerrain::PredecimateTask",
                                             "ITerrain::DecimateTask", "ITerrain::LightTask",
                                             "ITerrain::TextureTask"};
// Allocation size for each queue, indexed by task kind. TrnQueueNew allocates and zeroes by this
// table, so an entry must match the struct that the kind's step casts its queue head to.
constexpr unsigned kTrnTaskBytes[TASKS] = {sizeof(TrnBuildTask), sizeof(TrnCoordTask), sizeof(TrnDecimateTask),
                                           sizeof(TrnCoordTask), sizeof(TrnTextureTask)};
constexpr uint32_t kTrnBudgetValue[TRN_BUDGETS] = {3000, 5000, 5000000};
// Ceiling on the scaled radius, which makes the window at most 25 chunks wide. TrnCollectModels
// uses the same number as the centre of the visibility grid, so the two uses have to change
// together.
constexpr uint32_t kTrnMaxWindowRadius = 12;
// Cost units granted for one level of budget or urgency. The step costs charged in this file stop
// at 1000, so even a run at level 1 can start one of them.
constexpr uint32_t kTrnUnits = 1000;
// Allowance for finishing a decimation during a release. TrnReleaseRectExcept refills it when it
// runs short, so it never stops that work.
constexpr int64_t kTrnFinishAllowance = 5000000;
constexpr float kTrnHalfCell = 1536.0f;
constexpr float kTrnJumpSquared = 1536.0f * 1536.0f;

// ---- queues --------------------------------------------------------------------------------------------
void TrnQueuePickBest(TrnTaskQueues* tasks) {
    // With nothing queued only the priority is reset; activeQueue is left as the caller set it.
    if (!tasks->total) {
        tasks->activePriority = 0;
        return;
    }
    unsigned best = TASK_NONE;
    uint32_t bestPriority = TRN_PRIORITY_NONE;
    const TrnTaskQueue& build = tasks->queues[0];
    // The build queue seeds the search, and later queues replace it only with a strictly smaller
    // number. With heads 4, 6 and 4 in queues 0, 1 and 2, queue 0 wins the tie.
    if (build.count && build.headPriority != TRN_PRIORITY_NONE) {
        best = 0;
        bestPriority = build.headPriority;
    }
    for (unsigned i = 1; i < TASKS; ++i) {
        const TrnTaskQueue& queue = tasks->queues[i];
        if (queue.count && queue.headPriority < bestPriority) {
            best = i;
            bestPriority = queue.headPriority;
        }
    }
    ASSERTMSG(best != TASK_NONE, "bestTask != TASK_NONE");
    tasks->activeQueue = best;
    tasks->activePriority = best != TASK_NONE ? bestPriority : 0;
}

// Passes the turn to the next later queue whose head has the active priority. When there is none
// the turn becomes TASK_NONE and the best head over all queues is picked again. The turn changes
// only when tasks are removed or when no queue holds it, so a task with several phases keeps it
// until it is done.
void TrnQueueAdvance(TrnTaskQueues* tasks) {
    ASSERTMSG(tasks->activeQueue < TASKS, "m_activeTask < TASKS");
    unsigned next = tasks->activeQueue < TASKS ? tasks->activeQueue + 1 : TASK_NONE;
    while (next < TASK_NONE &&
           (!tasks->queues[next].count || tasks->queues[next].headPriority != tasks->activePriority))
        ++next;
    ASSERTMSG(next <= TASK_NONE, "m_activeTask <= TASK_NONE");
    tasks->activeQueue = next;
    if (next == TASK_NONE)
        TrnQueuePickBest(tasks);
}

// Frees the task and refreshes the cached head priority, but leaves the turn alone. Callers that
// go on running tasks must follow it with TrnQueueAfterRemoval; TrnTaskMgrDestroy has no need to.
void TrnQueueUnlink(TrnTaskQueues* tasks, unsigned kind, TrnTask* task) {
    TrnTaskQueue& queue = tasks->queues[kind];
    queue.list.Unlink(task);
    PoolFree(&tasks->pools[kTrnPoolOfKind[kind]], task);
    --queue.count;
    --tasks->total;
    const TrnTask* head = queue.list.Head();
    // An empty queue caches 0, which would look like the oldest priority. Readers therefore have
    // to test count before they trust headPriority.
    queue.headPriority = head ? head->priority : 0;
}

// A queue left empty or with a younger head passes the turn on, when it had it.
void TrnQueueAfterRemoval(TrnTaskQueues* tasks, unsigned kind) {
    const TrnTaskQueue& queue = tasks->queues[kind];
    if (tasks->activeQueue == kind && (!queue.count || queue.headPriority != tasks->activePriority))
        TrnQueueAdvance(tasks);
}

// The returned task is not yet in a list or in the counts; TrnQueueAppend does that once the
// caller has filled it in.
TrnTask* TrnQueueNew(TrnTaskQueues* tasks, unsigned kind, uint32_t priority) {
    TrnTask* task = (TrnTask*)PoolAlloc(&tasks->pools[kTrnPoolOfKind[kind]], kTrnTaskBytes[kind], kTrnTaskTag[kind]);
    // Zeroing puts the task in phase 0, where the multi-phase steps begin. It wipes the link as
    // well, so the link is constructed afterwards in place.
    memset((void*)task, 0, kTrnTaskBytes[kind]);
    new (&task->link) TLink;
    task->priority = priority;
    return task;
}

void TrnQueueAppend(TrnTaskQueues* tasks, unsigned kind, TrnTask* task) {
    TrnTaskQueue& queue = tasks->queues[kind];
    // Only a task entering an empty queue becomes the head, so only then does the cached priority
    // change. Tasks join at the tail in the order they are requested, and since the generation
    // only rises while work is queued, the head is also the oldest of its queue.
    if (!queue.count)
        queue.headPriority = task->priority;
    queue.list.LinkBefore(task); // at the tail
    ++queue.count;
    ++tasks->total;
}

} // namespace

void TrnTasksInit(TrnTaskQueues* tasks) {
    for (TPool& pool : tasks->pools)
        PoolInit(&pool);
    tasks->activePriority = 0;
    // No queue has the turn yet. Adding tasks does not hand it out either; the first
    // TrnTaskActivePriority call picks a queue.
    tasks->activeQueue = TASK_NONE;
    tasks->total = 0;
}

// Queues a task that names a chunk. The caller keeps the matching CHUNK_FLAG_*_QUEUED bit in step,
// since this function neither sets the bit nor looks for a task already queued for the same chunk.
void TrnTaskAdd(TrnTaskQueues* tasks, unsigned kind, uint32_t priority, const uint32_t coord[2]) {
    if (kind == TASK_DECIMATE || kind >= TASKS) {
        ASSERT_UNREACHABLE("No valid case for switch variable 'taskType'");
        return;
    }
    // Build and texture tasks are filled through this cast too, so their coord has to sit at the
    // same place as in TrnCoordTask.
    TrnCoordTask* task = (TrnCoordTask*)TrnQueueNew(tasks, kind, priority);
    task->coord[0] = coord[0];
    task->coord[1] = coord[1];
    TrnQueueAppend(tasks, kind, task);
}

// A decimate task names no chunk. Its work comes from the lists in TrnUpdate, so one task serves a
// whole batch of requested chunks.
void TrnTaskAddDecimate(TrnTaskQueues* tasks, unsigned kind, uint32_t priority) {
    ASSERTMSG(kind == TASK_DECIMATE, "taskType == TASK_DECIMATE");
    TrnQueueAppend(tasks, TASK_DECIMATE, TrnQueueNew(tasks, TASK_DECIMATE, priority));
}

uint32_t TrnTaskActivePriority(TrnTaskQueues* tasks) {
    // Picks a queue when none has the turn. TrnRunTasks relies on this, because TrnRunStep
    // dispatches on activeQueue straight afterwards.
    if (tasks->total && tasks->activeQueue == TASK_NONE)
        TrnQueuePickBest(tasks);
    return tasks->activePriority;
}

void TrnTaskRemoveHead(TrnTaskQueues* tasks, unsigned kind) {
    if (kind >= TASKS)
        return;
    TrnTask* head = tasks->queues[kind].list.Head();
    if (!head)
        return;
    TrnQueueUnlink(tasks, kind, head);
    TrnQueueAfterRemoval(tasks, kind);
}

// Removes the tasks of one kind that name the chunk. The walk goes on after a match because a
// chunk can have more than one task of a kind in the queue.
void TrnTaskRemoveAt(TrnTaskQueues* tasks, unsigned kind, const uint32_t coord[2]) {
    if (kind == TASK_DECIMATE || kind >= TASKS)
        return; // decimate tasks carry no coordinate
    TrnTaskQueue& queue = tasks->queues[kind];
    TrnTask* task = queue.list.Head();
    while (task) {
        // Read before the task can be unlinked, since unlinking returns its memory to the pool.
        TrnTask* next = queue.list.Next(task);
        const TrnCoordTask* at = (const TrnCoordTask*)task;
        if (at->coord[0] == coord[0] && at->coord[1] == coord[1]) {
            TrnQueueUnlink(tasks, kind, task);
            TrnQueueAfterRemoval(tasks, kind);
        }
        task = next;
    }
}

void TrnTaskMgrDestroy(TrnTaskQueues* tasks) {
    // The queues are emptied before the pools are destroyed, because the tasks live in pool memory
    // and unlinking still touches them.
    for (unsigned kind = 0; kind < TASKS; ++kind) {
        TrnTaskQueue& queue = tasks->queues[kind];
        while (TrnTask* task = queue.list.Head())
            TrnQueueUnlink(tasks, kind, task);
        ASSERTMSG(!queue.list.Head(), "!m_queue.Head()");
    }
    for (TPool& pool : tasks->pools)
        PoolDestroy(&pool);
    tasks->activeQueue = TASK_NONE;
    tasks->activePriority = 0;
}

// ---- update state ----------------------------------------------------------------------------------------
void TrnUpdateInit(TrnUpdate* update) {
    update->lastPriority = 0;
    memset(update->window, 0, sizeof(update->window));
    update->generation = 0;
    update->urgency = TRN_URGENCY_IDLE;
    update->budget = 3;
    // -1 means that no chunk's vertices are held; TrnReleaseRectExcept tests the first value for
    // this before comparing coordinates.
    update->vertexCoord[0] = update->vertexCoord[1] = -1;
    // A position far off, so that a first camera more than 1536 units away from it counts as a
    // jump and gets the highest urgency.
    update->camera[0] = -50000.0f;
    update->camera[1] = 50000.0f;
    update->camera[2] = 0;
    memset(update->lookPoint, 0, sizeof(update->lookPoint));
    // A value no real camera cell has, so the first update sees a change of half cell and of
    // chunk. That sets up the window and asks for a re-evaluation.
    update->cameraChunk[0] = update->cameraChunk[1] = INT32_MIN;
    update->cameraHalfCell[0] = update->cameraHalfCell[1] = INT32_MIN;
    update->flags = 0;
    memset(update->cursors, 0, sizeof(update->cursors));
    update->cellVertices = nullptr;
    update->windowRadius = 8;
}

void TrnUpdateFreeLists(TrnUpdate* update) {
    ArrayClear(&update->installList);
    ArrayClear(&update->modelingList);
    ArrayClear(&update->transferList);
    ArrayClear(&update->triangulationList);
    // The cursors index the lists just cleared. Left as they were, they would make the next
    // decimation skip its first entries.
    memset(update->cursors, 0, sizeof(update->cursors));
}

void TrnUpdateAddInstall(TrnUpdate* update, TrnChunk* chunk) {
    // The flag keeps a chunk to one entry in installList, and the release code depends on that
    // when it removes a single entry.
    if (chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL))
        return;
    chunk->flags |= CHUNK_FLAG_AWAITING_INSTALL;
    ArrayAdd(&update->installList, TrnChunkCoord{chunk->coord[0], chunk->coord[1]});
}

void TrnSetStepTraceHook(TrnStepTraceProc proc) {
    s_trnStepTrace = proc;
}

void TrnSetWindowScale(unsigned scale) {
    // A scale of 0 counts as 1, since it would otherwise shrink the window to the camera's own
    // chunk.
    s_trnWindowScale = scale ? scale : 1;
}

unsigned TrnGetWindowScale() {
    return s_trnWindowScale;
}

void TrnSetBudget(TrnTerrain* terrain, unsigned level) {
    ASSERTMSG(level < TRN_BUDGETS, "budget < MAP_TERRAIN_BUDGETS");
    if (!terrain || level >= TRN_BUDGETS)
        return;
    terrain->update.budget = kTrnBudgetValue[level];
}

// Suspension stops TrnRunTasks at its first test. The camera and the window are still followed and
// work is still queued, so it piles up until updates are enabled again.
void TrnSetUpdateEnabled(TrnTerrain* terrain, unsigned enabled) {
    if (!terrain)
        return;
    if (enabled)
        terrain->update.flags &= ~TRN_UPDATE_SUSPENDED;
    else
        terrain->update.flags |= TRN_UPDATE_SUSPENDED;
}

// ---- requesting, refreshing, releasing -------------------------------------------------------------------
namespace {

// Rectangles are half open: {2, 2, 5, 5} holds columns 2 to 4. An all-zero rectangle holds
// nothing, which is how an empty window excludes no chunk from a request.
bool TrnRectContains(const uint32_t rect[4], uint32_t x, uint32_t y) {
    return x >= rect[0] && x < rect[2] && y >= rect[1] && y < rect[3];
}

// Queues the whole chain for one chunk under the current generation. The flags set here are what
// the release code reads to learn which queues to search, so a flag and its task must be added
// together. The decimate task is left to the caller, who adds one for the batch.
void TrnQueueChunkWork(TrnTerrain* terrain, TrnChunk* chunk, const uint32_t coord[2], bool light, bool errors) {
    TrnTaskQueues* tasks = &terrain->tasks;
    const uint32_t priority = terrain->update.generation;
    chunk->flags |= CHUNK_FLAG_BUILD_QUEUED | CHUNK_FLAG_PREDECIMATE_QUEUED | CHUNK_FLAG_TEXTURE_QUEUED;
    if (light)
        chunk->flags |= CHUNK_FLAG_LIGHT_QUEUED;
    if (errors)
        chunk->flags |= CHUNK_FLAG_NEEDS_ERRORS;
    TrnTaskAdd(tasks, TASK_BUILD, priority, coord);
    TrnTaskAdd(tasks, TASK_PREDECIMATE, priority, coord);
    TrnTaskAdd(tasks, TASK_TEXTURE, priority, coord);
    if (light)
        TrnTaskAdd(tasks, TASK_LIGHT, priority, coord);
}

// Requests every chunk of rect that does not lie in except.
void TrnRequestRectExcept(TrnTerrain* terrain, const uint32_t rect[4], const uint32_t except[4],
                          uint32_t requestFlags) {
    TrnChunkCursor cursor;
    TrnChunkCursorStart(&cursor, &terrain->chunkMgr, rect);
    TrnChunk* chunk;
    uint32_t coord[2];
    bool queued = false;
    while (TrnChunkCursorNext(&cursor, &chunk, coord)) {
        if (except && TrnRectContains(except, coord[0], coord[1]))
            continue;
        // Creates the record if there is none. A chunk with a build still queued is passed over,
        // so overlapping requests do not queue it twice.
        chunk = TrnChunkAcquire(&terrain->chunkMgr, coord);
        if (!chunk || chunk->FlagTest(CHUNK_FLAG_BUILD_QUEUED))
            continue;
        TrnQueueChunkWork(terrain, chunk, coord, (requestFlags & TRN_REQUEST_LIGHT) != 0,
                          (requestFlags & TRN_REQUEST_ERRORS) != 0);
        queued = true;
    }
    // Added last and only if some chunk was queued. Its priority equals that of the batch, so
    // queue order runs it after the builds and predecimations it depends on.
    if (queued)
        TrnTaskAddDecimate(&terrain->tasks, TASK_DECIMATE, terrain->update.generation);
}

void TrnTrace(unsigned queue, const uint32_t* coord, unsigned phase, uint32_t cost, int64_t allowance) {
    if (!s_trnStepTrace)
        return;
    TrnStepTrace step{queue, {coord ? coord[0] : 0, coord ? coord[1] : 0}, phase, cost, allowance};
    s_trnStepTrace(step);
}

// Charges cost before the work; false, with nothing charged, when it does not fit.
bool TrnCharge(int64_t* allowance, uint32_t cost, unsigned queue, const uint32_t* coord, unsigned phase) {
    // The allowance lives only as long as one run, so a refused step does not save up for the next
    // one. A cost above the whole allowance would block its queue for good, which is why the
    // larger costs are capped at 1000.
    if (*allowance < (int64_t)cost)
        return false;
    *allowance -= cost;
    TrnTrace(queue, coord, phase, cost, *allowance);
    return true;
}

// The chunk of a list entry when it exists and is built.
TrnChunk* TrnBuiltChunkAt(TrnTerrain* terrain, uint32_t x, uint32_t y) {
    const uint32_t coord[2] = {x, y};
    // Tested before the lookup because list entries are plain coordinates and may lie outside the
    // grid.
    if (x >= terrain->chunkMgr.m_gridDims[0] || y >= terrain->chunkMgr.m_gridDims[1])
        return nullptr;
    TrnChunk* chunk = TrnChunkGet(&terrain->chunkMgr, coord);
    return chunk && ChunkIsBuilt(chunk) ? chunk : nullptr;
}

uint32_t TrnLeaves(const TrnChunk* chunk) {
    return chunk->boxMaps[0].leafCount;
}

// Caps a computed cost so that a run at the lowest level can still pay for it.
uint32_t TrnMin1000(uint32_t cost) {
    return cost < 1000 ? cost : 1000;
}

void TrnAppendModeling(TrnUpdate* update, TrnChunk* chunk) {
    // The flag keeps a chunk to one entry in modelingList, however many splits reach it, so its
    // indices are not rebuilt again for each of them.
    if (chunk->FlagTest(CHUNK_FLAG_AWAITING_MODELING))
        return;
    chunk->flags |= CHUNK_FLAG_AWAITING_MODELING;
    ArrayAdd(&update->modelingList, TrnChunkCoord{chunk->coord[0], chunk->coord[1]});
}

// ---- steps -----------------------------------------------------------------------------------------------
int TrnStepBuild(TrnTerrain* terrain, int64_t* allowance) {
    TrnTaskQueues* tasks = &terrain->tasks;
    TrnBuildTask* task = (TrnBuildTask*)tasks->queues[TASK_BUILD].list.Head();
    ASSERTMSG(task, "task");
    if (!task)
        return 0;
    TrnChunk* chunk = TrnChunkGet(&terrain->chunkMgr, task->coord);
    if (!chunk) { // released chunks lose their tasks; nothing left to build
        TrnTaskRemoveHead(tasks, TASK_BUILD);
        return 1;
    }
    const bool cells = chunk->FlagTest(CHUNK_FLAG_CELLS);
    switch (task->phase) {
    case 0: {
        if (!TrnCharge(allowance, cells ? 1000 : 120, TASK_BUILD, task->coord, 0))
            return 0;
        // Placement, neighbour links, corner heights and the first classification happen once. A
        // rebuild of a built chunk goes straight to the vertices.
        if (!ChunkIsBuilt(chunk)) {
            TrnChunkSetCoord(chunk, task->coord, terrain->rect);
            TrnLinkNeighbours(&terrain->chunkMgr, terrain->chunkDims, task->coord);
            const uint32_t x = task->coord[0] * CHUNK_SIZE;
            const uint32_t y = task->coord[1] * CHUNK_SIZE;
            TrnChunkSetCorners(chunk, TrnMapHeightAt(terrain, x, y), TrnMapHeightAt(terrain, x + CHUNK_SIZE, y),
                               TrnMapHeightAt(terrain, x, y + CHUNK_SIZE),
                               TrnMapHeightAt(terrain, x + CHUNK_SIZE, y + CHUNK_SIZE));
            // Comes after the coordinate and the corners are set, and before the chunk is marked
            // built, because other steps and the re-evaluation take a built chunk as ready for
            // use.
            TrnChunkClassify(terrain, chunk);
            chunk->flags |= CHUNK_FLAG_BUILT;
        }
        if (cells)
            TrnBuildCellVertices(&terrain->update, terrain, task->coord);
        else
            TrnBuildVertices(&terrain->update, terrain, task->coord);
        // From here the chunk no longer counts as queued for a build although its task is still at
        // the head. GEOMETRY_READY stands for that half-done state, and a release uses it to drop
        // the head task instead of searching for it.
        chunk->flags &= ~CHUNK_FLAG_BUILD_QUEUED;
        chunk->flags |= CHUNK_FLAG_GEOMETRY_READY;
        task->phase = 1;
        return 1;
    }
    case 1: {
        // Computing errors makes up most of the price: 970 instead of 100 for a plain chunk, and
        // 1000 instead of 130 for one with cells.
        const uint32_t cost = chunk->FlagTest(CHUNK_FLAG_NEEDS_ERRORS) ? (cells ? 1000 : 970) : (cells ? 130 : 100);
        if (!TrnCharge(allowance, cost, TASK_BUILD, task->coord, 1))
            return 0;
        TrnMakeGeoset(terrain, chunk);
        TrnTaskRemoveHead(tasks, TASK_BUILD);
        return 1;
    }
    default:
        ASSERT_UNREACHABLE("No valid case for switch variable 'task->phase'");
        TrnTaskRemoveHead(tasks, TASK_BUILD);
        return 1;
    }
}

int TrnStepPredecimate(TrnTerrain* terrain, int64_t* allowance) {
    TrnTaskQueues* tasks = &terrain->tasks;
    TrnCoordTask* task = (TrnCoordTask*)tasks->queues[TASK_PREDECIMATE].list.Head();
    ASSERTMSG(task, "task");
    if (!task)
        return 0;
    // Charged before the chunk is looked up, so a task whose chunk has gone still costs 45.
    if (!TrnCharge(allowance, 45, TASK_PREDECIMATE, task->coord, 0))
        return 0;
    TrnChunk* chunk = TrnChunkGet(&terrain->chunkMgr, task->coord);
    if (chunk && ChunkIsBuilt(chunk)) {
        chunk->flags &= ~CHUNK_FLAG_PREDECIMATE_QUEUED;
        TrnChunkPredecimate(terrain, chunk);
    }
    TrnTaskRemoveHead(tasks, TASK_PREDECIMATE);
    return 1;
}

// Works through three lists in turn: triangulate chunks, carry splits over to neighbours, rebuild
// indices. The cursors live in TrnUpdate, so when a charge fails the step returns with the cursor
// on the unpaid entry and the next run resumes exactly there.
int TrnStepDecimate(TrnTerrain* terrain, int64_t* allowance) {
    TrnTaskQueues* tasks = &terrain->tasks;
    TrnUpdate* update = &terrain->update;
    TrnDecimateTask* task = (TrnDecimateTask*)tasks->queues[TASK_DECIMATE].list.Head();
    ASSERTMSG(task, "task");
    if (!task)
        return 0;
    switch (task->phase) {
    case 0: {
        // The cursors run opposite to the phases: 2 for triangulation, 1 for transfers, 0 for
        // modeling.
        uint32_t& cursor = update->cursors[2];
        for (; cursor < update->triangulationList.Count(); ++cursor) {
            // Copied out, not referenced, because the same list is handed to TrnChunkTriangulate
            // below and may move if it grows. For the same reason the loop reads Count() again on
            // each pass.
            const TrnChunkCoord at = update->triangulationList[cursor];
            TrnChunk* chunk = TrnBuiltChunkAt(terrain, at.x, at.y);
            if (!chunk)
                continue;
            const uint32_t coord[2] = {at.x, at.y};
            // About 1.4 units per leaf on top of 200. A chunk of 100 leaves costs (143300 +
            // 204800) / 1024 = 339, and from 572 leaves on the cap of 1000 applies.
            if (!TrnCharge(allowance, TrnMin1000((TrnLeaves(chunk) * 1433 + 204800) / 1024), TASK_DECIMATE, coord, 0))
                return 0;
            TrnChunkTriangulate(chunk, terrain->chunkDims, &update->triangulationList, &update->transferList);
            TrnQueueNeighbourTransfers(chunk, &update->transferList);
            TrnAppendModeling(update, chunk);
            TrnUpdateAddInstall(update, chunk);
        }
        // Without transfers the second phase is skipped, so the next step goes straight to the
        // indices.
        task->phase = update->transferList.Count() ? 1 : 2;
        return 1;
    }
    case 1: {
        uint32_t& cursor = update->cursors[1];
        // Sending splits can add further transfers to this list. The phase ends only when the
        // cursor has caught up with them, so splits can spread over several chunks.
        for (; cursor < update->transferList.Count(); ++cursor) {
            const TrnTransfer at = update->transferList[cursor];
            const uint32_t coord[2] = {at.x, at.y};
            TrnChunk* chunk = TrnBuiltChunkAt(terrain, at.x, at.y);
            // The direction is checked before it is used as an index, and an entry without a built
            // neighbour is passed over at no cost.
            TrnChunk* neighbour = chunk && at.direction < DIRECTIONS ? chunk->neighbours[at.direction] : nullptr;
            if (!neighbour || !ChunkIsBuilt(neighbour))
                continue;
            if (!TrnCharge(allowance, 5, TASK_DECIMATE, coord, 1))
                return 0;
            TrnSendSplits(chunk, terrain->chunkDims, neighbour, at.direction, &update->transferList);
            // The neighbour's triangles changed, not the sender's, so it is the neighbour that
            // needs new indices and a new install.
            TrnAppendModeling(update, neighbour);
            TrnUpdateAddInstall(update, neighbour);
        }
        task->phase = 2;
        return 1;
    }
    case 2: {
        uint32_t& cursor = update->cursors[0];
        // Index building waits until the transfers are done, since a late split would make indices
        // built earlier out of date. A chunk of 300 leaves costs 400 here, and the cap is reached
        // at 900.
        for (; cursor < update->modelingList.Count(); ++cursor) {
            const TrnChunkCoord at = update->modelingList[cursor];
            TrnChunk* chunk = TrnBuiltChunkAt(terrain, at.x, at.y);
            if (!chunk)
                continue;
            const uint32_t coord[2] = {at.x, at.y};
            if (!TrnCharge(allowance, TrnMin1000(TrnLeaves(chunk) + 100), TASK_DECIMATE, coord, 2))
                return 0;
            TrnChunkBuildIndices(chunk);
        }
        // The lists and their cursors are reset together, before the task goes, so the next
        // decimate task starts from empty lists.
        ArrayClear(&update->triangulationList);
        ArrayClear(&update->transferList);
        ArrayClear(&update->modelingList);
        memset(update->cursors, 0, sizeof(update->cursors));
        TrnTaskRemoveHead(tasks, TASK_DECIMATE);
        return 1;
    }
    default:
        ASSERT_UNREACHABLE("No valid case for switch variable 'phase'");
        TrnTaskRemoveHead(tasks, TASK_DECIMATE);
        return 1;
    }
}

int TrnStepLight(TrnTerrain* terrain, int64_t* allowance) {
    TrnTaskQueues* tasks = &terrain->tasks;
    TrnCoordTask* task = (TrnCoordTask*)tasks->queues[TASK_LIGHT].list.Head();
    ASSERTMSG(task, "task");
    if (!task)
        return 0;
    if (!TrnCharge(allowance, 1000, TASK_LIGHT, task->coord, 0))
        return 0;
    TrnChunk* chunk = TrnChunkGet(&terrain->chunkMgr, task->coord);
    if (chunk && ChunkIsBuilt(chunk)) {
        chunk->flags &= ~CHUNK_FLAG_LIGHT_QUEUED;
        chunk->flags |= CHUNK_FLAG_LIGHTING;
        const uint32_t x = task->coord[0] * CHUNK_SIZE;
        const uint32_t y = task->coord[1] * CHUNK_SIZE;
        // The rectangle spans CHUNK_SIZE + 1 samples each way and so takes in the far edge, the
        // same edge whose corner heights the build reads at x + CHUNK_SIZE.
        const uint32_t samples[4] = {x, y, x + CHUNK_SIZE + 1, y + CHUNK_SIZE + 1};
        TrnIntensityRect(&terrain->tex, terrain, samples);
        chunk->flags &= ~CHUNK_FLAG_LIGHTING;
    }
    TrnTaskRemoveHead(tasks, TASK_LIGHT);
    return 1;
}

// Textures one chunk in a free opening phase and five paid ones. TrnTexRunPhase does its own
// charging on the allowance it is given, so the cost traced here is the difference it leaves.
int TrnStepTexture(TrnTerrain* terrain, int64_t* allowance) {
    TrnTaskQueues* tasks = &terrain->tasks;
    TrnTextureTask* task = (TrnTextureTask*)tasks->queues[TASK_TEXTURE].list.Head();
    ASSERTMSG(task, "task");
    if (!task)
        return 0;
    TrnChunk* chunk = TrnChunkGet(&terrain->chunkMgr, task->coord);
    switch (task->phase) {
    case 0:
        if (!chunk || !ChunkIsBuilt(chunk)) {
            TrnTaskRemoveHead(tasks, TASK_TEXTURE);
            return 1;
        }
        // Phase 0 costs nothing, but it is traced with cost 0 so that the trace shows where a
        // chunk's texturing begins.
        TrnTrace(TASK_TEXTURE, task->coord, 0, 0, *allowance);
        chunk->textureLevel[1] = chunk->textureLevel[0];
        // Swapping the flags shows that the task has moved from waiting to running. From here a
        // release must free the chunk's images and drop the head task, as TrnReleaseRectExcept
        // does for a chunk that is texturing.
        chunk->flags &= ~CHUNK_FLAG_TEXTURE_QUEUED;
        chunk->flags |= CHUNK_FLAG_TEXTURING;
        TrnTexBeginChunk(terrain, chunk);
        task->phase = 1;
        return 1;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5: {
        // Kept because TrnTexRunPhase receives the task and is the one to move its phase on; the
        // trace and the final test need the phase that was just run.
        const unsigned phase = task->phase;
        if (!chunk) { // a texturing chunk loses its task before it is released
            TrnTaskRemoveHead(tasks, TASK_TEXTURE);
            return 1;
        }
        const int64_t before = *allowance;
        if (!TrnTexRunPhase(terrain, task, chunk, allowance))
            return 0;
        TrnTrace(TASK_TEXTURE, task->coord, phase, (uint32_t)(before - *allowance), *allowance);
        if (phase == 5) {
            // The finished texture reaches the screen by the same install list as new geometry, so
            // both wait for the next install.
            TrnUpdateAddInstall(&terrain->update, chunk);
            chunk->flags &= ~CHUNK_FLAG_TEXTURING;
            TrnTaskRemoveHead(tasks, TASK_TEXTURE);
        }
        return 1;
    }
    default:
        ASSERT_UNREACHABLE("No valid case for switch variable 'task->phase'");
        TrnTaskRemoveHead(tasks, TASK_TEXTURE);
        return 1;
    }
}

int TrnRunStep(TrnTerrain* terrain, int64_t* allowance) {
    switch (terrain->tasks.activeQueue) {
    case TASK_BUILD:
        return TrnStepBuild(terrain, allowance);
    case TASK_PREDECIMATE:
        return TrnStepPredecimate(terrain, allowance);
    case TASK_DECIMATE:
        return TrnStepDecimate(terrain, allowance);
    case TASK_LIGHT:
        return TrnStepLight(terrain, allowance);
    case TASK_TEXTURE:
        return TrnStepTexture(terrain, allowance);
    default:
        ASSERT_UNREACHABLE("No valid case for switch variable 'taskType'");
        // Returning 0 ends the loop in TrnRunTasks, which would otherwise spin without spending
        // anything.
        return 0;
    }
}

// Installs whatever waits in one go. TrnRunTasks calls it when the active priority changes or the
// queues run dry, so the chunks finished under one generation are installed together and not one
// by one.
void TrnInstallList(TrnTerrain* terrain) {
    TrnUpdate* update = &terrain->update;
    for (const TrnChunkCoord& at : update->installList) {
        const uint32_t coord[2] = {at.x, at.y};
        TrnChunk* chunk = TrnChunkGet(&terrain->chunkMgr, coord);
        if (!chunk)
            continue;
        ASSERTMSG(ChunkIsBuilt(chunk) && chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL),
                  "ChunkIsBuilt(chunk) && chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL)");
        TrnChunkInstall(chunk, terrain);
    }
    ArrayClear(&update->installList);
}

// Classifies the built chunks of the window again after the camera has moved and queues only what
// the result calls for. Predecimation is wanted for all of them, with one decimate task behind
// them.
void TrnReevaluate(TrnTerrain* terrain) {
    TrnUpdate* update = &terrain->update;
    // Cleared at the start, so the request counts as served even if no chunk in the window is
    // built.
    update->flags &= ~TRN_UPDATE_REEVALUATE;
    TrnChunkCursor cursor;
    TrnChunkCursorStart(&cursor, &terrain->chunkMgr, update->window);
    TrnChunk* chunk;
    uint32_t coord[2];
    bool visited = false;
    const uint32_t priority = update->generation;
    while (TrnChunkCursorNext(&cursor, &chunk, coord)) {
        if (!chunk || !ChunkIsBuilt(chunk))
            continue;
        visited = true;
        const int result = TrnChunkClassify(terrain, chunk);
        if (result == TRN_CLASSIFY_REBUILD && !chunk->FlagTest(CHUNK_FLAG_BUILD_QUEUED))
            TrnQueueChunkWork(terrain, chunk, coord, false, false);
        else if (result == TRN_CLASSIFY_RETEXTURE && !chunk->FlagTest(CHUNK_FLAG_TEXTURE_QUEUED)) {
            chunk->flags |= CHUNK_FLAG_TEXTURE_QUEUED;
            TrnTaskAdd(&terrain->tasks, TASK_TEXTURE, priority, coord);
        }
        // A rebuild queued just above has already set this flag, so the chunk does not get a
        // second predecimate task.
        if (!chunk->FlagTest(CHUNK_FLAG_PREDECIMATE_QUEUED)) {
            chunk->flags |= CHUNK_FLAG_PREDECIMATE_QUEUED;
            TrnTaskAdd(&terrain->tasks, TASK_PREDECIMATE, priority, coord);
        }
    }
    if (visited)
        TrnTaskAddDecimate(&terrain->tasks, TASK_DECIMATE, priority);
}

// Releases every chunk of rect outside except.
void TrnReleaseRectExcept(TrnTerrain* terrain, const uint32_t rect[4], const uint32_t except[4]) {
    TrnTaskQueues* tasks = &terrain->tasks;
    TrnUpdate* update = &terrain->update;
    // The decimation's lists may name these chunks: it ends before any of them goes.
    int64_t allowance = kTrnFinishAllowance;
    // A decimation in progress keeps the turn, so testing activeQueue is enough to find it. The
    // step returns 0 when the allowance is used up; refilling it then lets the loop run to the end
    // whatever the cost.
    while (tasks->activeQueue == TASK_DECIMATE)
        if (!TrnStepDecimate(terrain, &allowance))
            allowance = kTrnFinishAllowance;
    // Forgets the held vertices when their chunk is among those released. Otherwise a later chunk
    // at the same coordinate could be taken for the one they were built for.
    if (update->vertexCoord[0] >= 0 && TrnRectContains(rect, (uint32_t)update->vertexCoord[0],
                                                       (uint32_t)update->vertexCoord[1]) &&
        !(except && TrnRectContains(except, (uint32_t)update->vertexCoord[0], (uint32_t)update->vertexCoord[1])))
        update->vertexCoord[0] = update->vertexCoord[1] = -1;
    TrnTexReleaseRect(&terrain->tex, rect);

    TrnChunkCursor cursor;
    TrnChunkCursorStart(&cursor, &terrain->chunkMgr, rect);
    TrnChunk* chunk;
    uint32_t coord[2];
    while (TrnChunkCursorNext(&cursor, &chunk, coord)) {
        if (!chunk || (except && TrnRectContains(except, coord[0], coord[1])))
            continue;
        // A chunk between its two build phases, or in the middle of texturing, owns the head task
        // of that queue. Its queued flag is already clear, so the search by flag below would not
        // find that task.
        if (chunk->FlagTest(CHUNK_FLAG_GEOMETRY_READY)) {
            TrnTaskRemoveHead(tasks, TASK_BUILD);
            chunk->flags &= ~CHUNK_FLAG_GEOMETRY_READY;
        } else if (chunk->FlagTest(CHUNK_FLAG_TEXTURING)) {
            TrnTexFreeImages(terrain, chunk);
            TrnTaskRemoveHead(tasks, TASK_TEXTURE);
            chunk->flags &= ~CHUNK_FLAG_TEXTURING;
        }
        static const struct {
            uint32_t flag;
            unsigned kind;
        } kQueued[] = {{CHUNK_FLAG_BUILD_QUEUED, TASK_BUILD},
                       {CHUNK_FLAG_PREDECIMATE_QUEUED, TASK_PREDECIMATE},
                       {CHUNK_FLAG_LIGHT_QUEUED, TASK_LIGHT},
                       {CHUNK_FLAG_TEXTURE_QUEUED, TASK_TEXTURE}};
        // Tasks that have not started are found by coordinate. The flags save a walk through
        // queues that hold nothing for the chunk.
        for (const auto& queued : kQueued)
            if (chunk->FlagTest(queued.flag)) {
                TrnTaskRemoveAt(tasks, queued.kind, coord);
                chunk->flags &= ~queued.flag;
            }
        if (chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL)) {
            TArray<TrnChunkCoord>& list = update->installList;
            unsigned i = 0;
            while (i < list.Count() && (list[i].x != coord[0] || list[i].y != coord[1]))
                ++i;
            ASSERTMSG(i < list.Count(), "ptr != term");
            if (i < list.Count()) {
                // The last entry fills the gap, which loses the order of the list; installing does
                // not depend on it. Removing one entry is enough, because the flag lets a chunk in
                // only once.
                list[i] = list[list.Count() - 1];
                ArraySetCount(&list, list.Count() - 1);
            }
            chunk->flags &= ~CHUNK_FLAG_AWAITING_INSTALL;
        }
        // The links go before the record, since the decimate step follows neighbour pointers and
        // would otherwise reach freed memory.
        TrnUnlinkNeighbours(&terrain->chunkMgr, coord);
        TrnChunkRelease(&terrain->chunkMgr, coord);
    }
}

// Centres the window on a camera chunk, clips it to the grid, releases what fell out and requests
// what came in. Chunks in both the old and the new window are left alone.
void TrnMoveWindow(TrnTerrain* terrain, int32_t cx, int32_t cy) {
    TrnUpdate* update = &terrain->update;
    uint32_t radius = update->windowRadius * s_trnWindowScale;
    if (radius > kTrnMaxWindowRadius)
        radius = kTrnMaxWindowRadius;
    const int64_t r = radius;
    // Worked out in 64 bits so that a camera far off the map cannot overflow. The far edges are
    // exclusive: camera chunk 3 with radius 8 gives -5 to 12, clipped to columns 0 to 11.
    const int64_t edges[4] = {(int64_t)cx - r, (int64_t)cy - r, (int64_t)cx + r + 1, (int64_t)cy + r + 1};
    uint32_t rect[4];
    for (unsigned i = 0; i < 4; ++i) {
        // Entries 0 and 2 are columns, 1 and 3 are rows, so the low bit of i picks the grid
        // dimension.
        const int64_t limit = terrain->chunkMgr.m_gridDims[i & 1];
        const int64_t value = edges[i] < 0 ? 0 : edges[i];
        rect[i] = (uint32_t)(value > limit ? limit : value);
    }
    // A window wholly off the map is stored as zeros, so two empty windows compare equal below and
    // no work is done for them.
    if (rect[0] >= rect[2] || rect[1] >= rect[3])
        rect[0] = rect[1] = rect[2] = rect[3] = 0;
    if (!memcmp(rect, update->window, sizeof(rect)))
        return;
    uint32_t old[4];
    memcpy(old, update->window, sizeof(old));
    // The old chunks go first, so the request starts with their records released, and the request
    // leaves out the old rectangle because its overlap with the new one is still loaded.
    TrnReleaseRectExcept(terrain, old, rect);
    memcpy(update->window, rect, sizeof(rect));
    TrnRequestRectExcept(terrain, rect, old, 0);
}

void TrnUpdateCamera(TrnTerrain* terrain, const float camera[3], const float lookPoint[3], int run) {
    TrnUpdate* update = &terrain->update;
    const float* rect = terrain->rect;
    // Columns count from the left edge of the map and rows from its top edge, so a growing world y
    // gives a smaller row.
    const int32_t hx = (int32_t)std::floor((camera[0] - rect[0]) / kTrnHalfCell);
    const int32_t hy = (int32_t)std::floor((rect[3] - camera[1]) / kTrnHalfCell);
    const int32_t chunkX = hx / 2;
    const int32_t chunkY = hy / 2;
    const int32_t quadrant = hx % 2 + 2 * (hy % 2);

    // For each quarter of a chunk, the three neighbours nearest to it and then the chunk itself.
    // With hx 5 and hy 2 the camera is in chunk (2, 1), quadrant 1, so the chunks above, above
    // right and right are tested, then its own.
    static const int kOffsets[4][4][2] = {{{-1, -1}, {0, -1}, {-1, 0}, {0, 0}},
                                          {{0, -1}, {1, -1}, {1, 0}, {0, 0}},
                                          {{-1, 0}, {-1, 1}, {0, 1}, {0, 0}},
                                          {{1, 0}, {0, 1}, {1, 1}, {0, 0}}};
    update->flags &= ~TRN_UPDATE_DETAIL_NEAR;
    // Off the map the remainders can be negative, and then the quadrant cannot index the table.
    if (quadrant >= 0 && quadrant < 4)
        for (const auto& offset : kOffsets[quadrant]) {
            const int64_t x = (int64_t)chunkX + offset[0];
            const int64_t y = (int64_t)chunkY + offset[1];
            if (x < 0 || y < 0 || x >= terrain->chunkMgr.m_gridDims[0] || y >= terrain->chunkMgr.m_gridDims[1])
                continue;
            const uint32_t coord[2] = {(uint32_t)x, (uint32_t)y};
            const TrnChunk* chunk = TrnChunkGet(&terrain->chunkMgr, coord);
            if (chunk && chunk->FlagTest(CHUNK_FLAG_DETAIL_PENDING)) {
                update->flags |= TRN_UPDATE_DETAIL_NEAR;
                break;
            }
        }

    const float dx = camera[0] - update->camera[0];
    const float dy = camera[1] - update->camera[1];
    // Only horizontal movement counts, and it must exceed 1536 units since the last update. A jump
    // takes precedence over nearby detail.
    uint32_t urgency = dx * dx + dy * dy > kTrnJumpSquared      ? TRN_URGENCY_JUMP
                       : update->flags & TRN_UPDATE_DETAIL_NEAR ? TRN_URGENCY_DETAIL
                                                                : TRN_URGENCY_IDLE;
    // The previous update ran no tasks, so its urgency was never spent. The greater of the two is
    // kept; otherwise a jump made on such an update would be lost, as the camera position is
    // stored every time.
    if (update->flags & TRN_UPDATE_SKIPPED) {
        urgency = urgency > update->urgency ? urgency : update->urgency;
        update->flags &= ~TRN_UPDATE_SKIPPED;
    }
    update->urgency = urgency;
    if (!run)
        update->flags |= TRN_UPDATE_SKIPPED;

    if (hx != update->cameraHalfCell[0] || hy != update->cameraHalfCell[1]) {
        // A larger number is a younger priority, so work queued from here on waits behind what was
        // already queued.
        ++update->generation;
        update->cameraHalfCell[0] = hx;
        update->cameraHalfCell[1] = hy;
        // Floor keeps positions left of or above the map at negative chunk numbers, where hx / 2
        // would round -1 to 0.
        const int32_t cx = (int32_t)std::floor((camera[0] - rect[0]) / CHUNK_DIMS);
        const int32_t cy = (int32_t)std::floor((rect[3] - camera[1]) / CHUNK_DIMS);
        if (cx != update->cameraChunk[0] || cy != update->cameraChunk[1]) {
            update->cameraChunk[0] = cx;
            update->cameraChunk[1] = cy;
            TrnMoveWindow(terrain, cx, cy);
        }
        // The classification is not done here. TrnRunTasks does it once the queues are empty or
        // the active priority changes, so several moves in between lead to a single pass.
        update->flags |= TRN_UPDATE_REEVALUATE;
    }
    memcpy(update->camera, camera, sizeof(update->camera));
    memcpy(update->lookPoint, lookPoint, sizeof(update->lookPoint));
}

} // namespace

void TrnRequestRect(TrnTerrain* terrain, const uint32_t rect[4], uint32_t requestFlags) {
    TrnRequestRectExcept(terrain, rect, nullptr, requestFlags);
}

void TrnReleaseRect(TrnTerrain* terrain, const uint32_t rect[4]) {
    TrnReleaseRectExcept(terrain, rect, nullptr);
}

// Queues new work for the built chunks of an area under a fresh generation; chunks not yet built
// are skipped. Chunks with cells get a full rebuild when asked for, the others only a new texture.
// A decimate task is added only if something is rebuilt, since textures alone leave the triangles
// as they are.
void TrnRefreshArea(TrnTerrain* terrain, const uint32_t rect[4], uint32_t refreshFlags) {
    TrnUpdate* update = &terrain->update;
    ++update->generation;
    const uint32_t priority = update->generation;
    TrnChunkCursor cursor;
    TrnChunkCursorStart(&cursor, &terrain->chunkMgr, rect);
    TrnChunk* chunk;
    uint32_t coord[2];
    bool rebuilt = false;
    while (TrnChunkCursorNext(&cursor, &chunk, coord)) {
        if (!chunk || !ChunkIsBuilt(chunk))
            continue;
        if (refreshFlags & TRN_REFRESH_LIGHT)
            TrnTaskAdd(&terrain->tasks, TASK_LIGHT, priority, coord);
        if ((refreshFlags & TRN_REFRESH_CELLS) && chunk->FlagTest(CHUNK_FLAG_CELLS) &&
            !chunk->FlagTest(CHUNK_FLAG_BUILD_QUEUED)) {
            TrnQueueChunkWork(terrain, chunk, coord, false, false);
            rebuilt = true;
        } else if (!chunk->FlagTest(CHUNK_FLAG_TEXTURE_QUEUED)) {
            chunk->flags |= CHUNK_FLAG_TEXTURE_QUEUED;
            TrnTaskAdd(&terrain->tasks, TASK_TEXTURE, priority, coord);
        }
    }
    if (rebuilt)
        TrnTaskAddDecimate(&terrain->tasks, TASK_DECIMATE, priority);
}

// Requests the rectangle again and then refreshes a strip two chunks wide along its right side, as
// far as that lies in the window. With columns 0 to 16 in the window and a rectangle ending at 5,
// the strip is columns 5 and 6. The strip gets a later generation than the request, so it is
// served after it.
void TrnInvalidateRect(TrnTerrain* terrain, const uint32_t rect[4], uint32_t requestFlags) {
    if (!terrain)
        return;
    TrnUpdate* update = &terrain->update;
    ++update->generation;
    TrnRequestRect(terrain, rect, requestFlags);
    const uint32_t* window = update->window;
    if (rect[2] < window[2]) {
        const uint32_t strip[4] = {rect[2] > window[0] ? rect[2] : window[0], rect[1] > window[1] ? rect[1] : window[1],
                                   rect[2] + 2 < window[2] ? rect[2] + 2 : window[2],
                                   rect[3] < window[3] ? rect[3] : window[3]};
        // A rectangle beside the window leaves no strip inside it.
        if (strip[0] < strip[2] && strip[1] < strip[3])
            TrnRefreshArea(terrain, strip, TRN_REFRESH_CELLS);
    }
}

// Spends one allowance. The loop ends when it is used up, when a step does not fit or when the
// queues are empty. An override level other than 0 replaces both the budget and the urgency.
void TrnRunTasks(TrnTerrain* terrain, uint32_t overrideLevel) {
    TrnUpdate* update = &terrain->update;
    TrnTaskQueues* tasks = &terrain->tasks;
    if (update->flags & TRN_UPDATE_SUSPENDED)
        return;
    // With empty queues there is no change of priority to trigger the re-evaluation, so it is done
    // here and may itself supply the work for this run.
    if (!tasks->total && (update->flags & TRN_UPDATE_REEVALUATE))
        TrnReevaluate(terrain);
    if (!tasks->total)
        return;
    // Read before the urgency decays below, so this run still gets the full level.
    const uint32_t level = overrideLevel ? overrideLevel : update->budget > update->urgency ? update->budget
                                                                                            : update->urgency;
    // A level of 3 gives 3000 units, enough for three steps at the highest cost.
    int64_t allowance = (int64_t)level * kTrnUnits;
    // A jump is worth one large run and then drops straight to idle, while a lower urgency fades
    // by one with each run.
    if (update->urgency == TRN_URGENCY_JUMP)
        update->urgency = TRN_URGENCY_IDLE;
    else if (update->urgency > TRN_URGENCY_IDLE)
        --update->urgency;

    int ran = 1;
    while (allowance > 0 && ran) {
        const uint32_t priority = TrnTaskActivePriority(tasks);
        // A new priority means the work of the previous generation is finished, so its chunks are
        // installed before any younger work is begun. It is also the point where a pending
        // re-evaluation can queue its tasks without splitting a generation.
        if (priority != update->lastPriority) {
            TrnInstallList(terrain);
            update->lastPriority = priority;
            if (update->flags & TRN_UPDATE_REEVALUATE)
                TrnReevaluate(terrain);
        }
        ran = TrnRunStep(terrain, &allowance);
        if (!tasks->total) {
            // Running dry changes the active priority too: what waits is installed now.
            TrnInstallList(terrain);
            // Restarting the count is possible only now, as no queued task holds an older number
            // it could be compared with. TRN_PRIORITY_NONE makes the next priority count as a
            // change.
            update->generation = 0;
            update->lastPriority = TRN_PRIORITY_NONE;
            break;
        }
    }
}

// One run at the jump level, not a loop: work beyond that allowance stays queued for later frames.
void TrnFlushTasks(TrnTerrain* terrain) {
    if (terrain && terrain->tasks.total)
        TrnRunTasks(terrain, TRN_URGENCY_JUMP);
}

// Pushes work forward until the given chunk is no longer new. The queues are served in their usual
// order, so older work for other chunks is done on the way.
void TrnCompleteChunk(TrnTerrain* terrain, TrnChunk* chunk, uint32_t overrideLevel) {
    TrnUpdate* update = &terrain->update;
    // Suspension is lifted only for this call, because TrnRunTasks would otherwise return at once
    // and the loop below would not end.
    const uint32_t saved = update->flags;
    update->flags &= ~TRN_UPDATE_SUSPENDED;
    if (update->urgency == TRN_URGENCY_JUMP)
        TrnRunTasks(terrain, TRN_URGENCY_JUMP);
    else
        // Only queued work can triangulate the chunk: with none left the loop ends.
        while (terrain->tasks.total && chunk->FlagTest(CHUNK_FLAG_NEW))
            TrnRunTasks(terrain, overrideLevel);
    update->flags = saved;
}

void TrnUpdateFrame(TrnTerrain* terrain, const float camera[3], const float lookPoint[3], int run) {
    if (!terrain)
        return;
    // The camera is followed even when no tasks are run, so the window and the queues stay up to
    // date and the next run knows what it missed.
    TrnUpdateCamera(terrain, camera, lookPoint, run);
    if (run)
        TrnRunTasks(terrain, 0);
}

// Adds the models of the visible, built chunks in the window to the list. Entries already in the
// list stay, as this function only appends.
void TrnCollectModels(TrnTerrain* terrain, int view, TArray<HGrModel>* models) {
    ASSERTMSG(models, "models");
    if (!terrain || !models)
        return;
    const TrnUpdate* update = &terrain->update;
    const uint32_t* window = update->window;
    ASSERTMSG(window[2] >= window[0] && window[3] >= window[1], "MathRectIsValid(rect)");
    if (window[2] <= window[0] || window[3] <= window[1])
        return;
    // Room for two models per chunk, its own and its overlay.
    ArrayReserveMore(models, 2 * (window[2] - window[0]) * (window[3] - window[1]));
    const uint32_t* end = nullptr;
    const uint32_t* rows = MapVisGetLevel(view ? 1u : 0u, 4, &end);
    for (uint32_t y = window[1]; y < window[3]; ++y)
        for (uint32_t x = window[0]; x < window[2]; ++x) {
            // The grid is centred on the camera's chunk, with row and bit 12 in the middle. For
            // camera chunk (20, 30), chunk (18, 31) is bit 10 of row 13. The 64-bit sums keep
            // chunks to the left of or above the grid negative, so the test below rejects them.
            const int64_t row = (int64_t)y - update->cameraChunk[1] + (int64_t)kTrnMaxWindowRadius;
            const int64_t bit = (int64_t)x - update->cameraChunk[0] + (int64_t)kTrnMaxWindowRadius;
            // Without a grid everything counts as visible; outside it nothing does.
            bool visible = !rows;
            // One 32-bit word holds a row, so the bit is checked before the shift and the row
            // against end before it is read.
            if (rows && row >= 0 && bit >= 0 && bit < 32 && rows + row < end)
                visible = (rows[row] >> bit) & 1;
            if (!visible)
                continue;
            const uint32_t coord[2] = {x, y};
            TrnChunk* chunk = TrnChunkGet(&terrain->chunkMgr, coord);
            if (!chunk || !ChunkIsBuilt(chunk))
                continue;
            TrnChunkDebugOverlay(chunk, terrain);
            if (chunk->model)
                ArrayAdd(models, chunk->model);
            if (chunk->overlayModel)
                ArrayAdd(models, chunk->overlayModel);
        }
}

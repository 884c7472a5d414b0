// The terrain's texturing: corner orders, the settings and the work they request, the
// texture task's phases and costs, the tile texture list, the material each chunk gets
// by display mode, device capabilities, validation answers, shininess and quality, and
// the shader constants.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Base/Rtl/File.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrMaterialFileLocal.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Gr/Img/Img.h"
#include "Tests/Fixtures/GrRecordingEntry.h"
#include "Tests/Fixtures/GrTestDevice.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace TrnTexTestLocal {

namespace {

// The trace hook takes a plain function with no context argument, so the steps land in this shared
// vector. TexTrace empties it on construction, and the tests read it afterwards.
std::vector<TrnStepTrace> s_texSteps;
void TexCollectStep(const TrnStepTrace& step) {
    s_texSteps.push_back(step);
}

// A terrain of chunksX x 1 chunks with every chunk built and textured once.
struct TexWorld {
    // Owned: the constructor creates the terrain and the destructor destroys it. Copying is
    // deleted because two copies would destroy the same terrain twice.
    TrnTerrain* t;
    explicit TexWorld(uint32_t chunksX = 2) {
        const float rect[4] = {0, 0, 3072.0f * chunksX, 3072.0f};
        t = TrnCreate(rect, 0);
        // The camera stands over the middle of the first chunk (1536 is half of 3072). Its z of
        // -500 is above the ground, because smaller z is higher here.
        const float camera[3] = {1536, 1536, -500}, look[3] = {1536, 1636, 0};
        TrnUpdateFrame(t, camera, look, 0);
        // Runs tasks until the queues are empty, so a test starts with no leftover work and can
        // count exactly what it causes itself. The limit of 1,000 rounds makes a queue that does
        // not drain end in a failed expectation instead of a hang.
        for (unsigned i = 0; i < 1000 && t->tasks.total; ++i)
            TrnRunTasks(t, 0);
    }
    ~TexWorld() { TrnDestroy(t); }
    TexWorld(const TexWorld&) = delete;
    TexWorld& operator=(const TexWorld&) = delete;

    TrnChunk* Get(uint32_t x, uint32_t y = 0) const {
        const uint32_t coord[2] = {x, y};
        return TrnChunkGet(&t->chunkMgr, coord);
    }
    unsigned Queued(unsigned kind) const { return t->tasks.queues[kind].count; }
};

// Records texture steps for the length of a scope. Create it after the TexWorld, or the steps of
// the initial build are recorded too. The destructor sets the hook to null instead of restoring an
// earlier one, so two of these must not overlap.
struct TexTrace {
    TexTrace() {
        s_texSteps.clear();
        TrnSetStepTraceHook(TexCollectStep);
    }
    ~TexTrace() { TrnSetStepTraceHook(nullptr); }
    TexTrace(const TexTrace&) = delete;
    TexTrace& operator=(const TexTrace&) = delete;
};

// Fills in a task by hand, outside the queues, so that a test can call TrnTexRunPhase itself with
// a budget of its choosing. The tests start at phase 1, past the first step that the task runner
// takes.
void TexTaskInit(TrnTextureTask* task, const TrnChunk* chunk, uint32_t phase) {
    task->coord[0] = chunk->coord[0];
    task->coord[1] = chunk->coord[1];
    task->phase = phase;
    task->step = 0;
}

// Runs phases 1 until the task reaches `until` with an ample budget.
void TexRunUntil(TrnTerrain* t, TrnTextureTask* task, TrnChunk* chunk, uint32_t until) {
    // The budget is renewed for each step, so a refusal here can't come from a lack of units. The
    // limit of 100 stops a task that makes no progress. A failed ASSERT_EQ returns only from this
    // helper, not from the test that called it.
    for (unsigned i = 0; i < 100 && task->phase != until; ++i) {
        int64_t budget = 100000;
        ASSERT_EQ(TrnTexRunPhase(t, task, chunk, &budget), 1);
    }
}

} // namespace

// ---- corner orders ---------------------------------------------------------------------------------------
TEST(TrnTexCorners, TheByteListsTheCornersInTheFixedCompareExchangeOrder) {
    // The byte holds four corner numbers of two bits each, the lowest type in the lowest bits.
    // 0x6C is 01 10 11 00 in binary, so it reads 0, 3, 2, 1 from the low end and {0, 1, 1, 0}
    // comes out as types 0, 0, 1, 1. The equal corners 1 and 2 appear as 2, 1: the order among
    // equals is that of the fixed exchanges, not of a stable sort, and a different sort would
    // change these bytes.
    struct Case {
        uint8_t types[4];
        uint8_t byte;
    } cases[] = {{{2, 2, 2, 2}, 0xE4}, {{0, 1, 1, 0}, 0x6C}, {{3, 2, 1, 0}, 0x1B}, {{1, 0, 0, 0}, 0x39}};
    for (const Case& c : cases) {
        EXPECT_EQ(TrnTexCornerOrderByte(c.types), c.byte)
            << (int)c.types[0] << (int)c.types[1] << (int)c.types[2] << (int)c.types[3];
    }
}

TEST(TrnTexCorners, EveryTupleOfFourCornerTypesComesOutAscending) {
    // Four corners with four possible types give 4^4 = 256 tuples, so the low eight bits of the
    // counter, two per corner, cover the whole input range.
    for (unsigned tuple = 0; tuple < 256; ++tuple) {
        const uint8_t types[4] = {(uint8_t)(tuple & 3), (uint8_t)(tuple >> 2 & 3), (uint8_t)(tuple >> 4 & 3),
                                  (uint8_t)(tuple >> 6)};
        const uint8_t byte = TrnTexCornerOrderByte(types);
        unsigned seen = 0;
        for (unsigned k = 0; k < 4; ++k) {
            const unsigned corner = byte >> (2 * k) & 3;
            // One bit for each corner met. Ascending types alone would also hold for a byte that
            // names one corner twice; the mask reaches 0xF only if the byte is a permutation of
            // the four corners.
            seen |= 1u << corner;
            if (k) {
                EXPECT_LE(types[byte >> (2 * (k - 1)) & 3], types[corner]) << "tuple " << tuple;
            }
        }
        EXPECT_EQ(seen, 0xFu) << "every corner once, tuple " << tuple;
    }
}

TEST(TrnTexCorners, AChunksCellsReadTheirCornersTileTypesOncePerChunk) {
    TexWorld world(1);
    TrnMapMgr& mgr = world.t->mapMgr;
    const uint8_t types[2] = {0, 1};
    TrnMapSetTileTypes(&mgr, 2, types);
    // Tile 1 at sample (1, 0) and (0, 1): cell (0, 0) has types {0, 1, 1, 0}.
    for (const uint32_t* at : {(const uint32_t[2]){1, 0}, (const uint32_t[2]){0, 1}}) {
        // A rectangle of one sample, with its upper bounds exclusive, so the cursor stands on
        // exactly the tile to be changed.
        const uint32_t rect[4] = {at[0], at[1], at[0] + 1, at[1] + 1};
        BlockGridCursor<uint8_t> cursor;
        TrnMapTileCursor(&cursor, world.t, rect);
        ASSERT_NE(cursor.cell, nullptr);
        *cursor.cell = 1;
    }
    TrnTex* tex = &world.t->tex;
    const uint32_t chunk[2] = {0, 0};
    // UINT32_MAX in the key means that no chunk's orders are held. Without this the orders worked
    // out while the world was built, before the tiles changed, could be taken as current.
    tex->cornerChunk[0] = tex->cornerChunk[1] = UINT32_MAX;
    TrnTexComputeCornerOrder(tex, world.t, chunk);
    EXPECT_EQ(tex->cornerOrder[0], 0x6C);
    // Cell 2 touches neither changed sample, so its four corners are all type 0 and keep their
    // natural order: 0xE4 reads 0, 1, 2, 3.
    EXPECT_EQ(tex->cornerOrder[2], 0xE4) << "a cell of one type";
    // Zero is not a possible order, since it would name corner 0 four times. If it survives the
    // second call, the orders were not worked out again for the same chunk.
    tex->cornerOrder[0] = 0;
    TrnTexComputeCornerOrder(tex, world.t, chunk);
    EXPECT_EQ(tex->cornerOrder[0], 0) << "the chunk's orders are kept";
    // This rectangle takes in chunk (0, 0), whose orders are held, so releasing it must reset the
    // key. Otherwise a later request for that chunk would get orders from tiles that are gone.
    const uint32_t released[4] = {0, 0, 1, 1};
    TrnTexReleaseRect(tex, released);
    EXPECT_EQ(tex->cornerChunk[0], UINT32_MAX) << "forgotten with its chunk";
}

// ---- settings ---------------------------------------------------------------------------------------------
TEST(TrnTexSettings, TheDefaultsAndTheShadowColourWord) {
    TexWorld world(1);
    TrnTex* tex = &world.t->tex;
    // The default direction is the cosine and sine of 40 degrees in x and z. The call below passes
    // the same angle in radians, 0.6981317, and must arrive at the same vector.
    EXPECT_FLOAT_EQ(tex->lightDir[0], 0.7660444f);
    EXPECT_EQ(tex->lightDir[1], 0.0f);
    EXPECT_FLOAT_EQ(tex->lightDir[2], 0.6427876f);
    // 1 is the state before the back end has been asked. The validation test further down sees 2
    // after an acceptance and 0 after a refusal.
    EXPECT_EQ(tex->programState[0], 1u);
    TrnTexSetLightAngle(tex, nullptr, 0.6981317f);
    EXPECT_FLOAT_EQ(tex->lightDir[0], 0.7660444f);
    EXPECT_FLOAT_EQ(tex->lightDir[2], 0.6427876f);

    struct Case {
        uint8_t bgr[3];
        uint16_t word;
    } cases[] = {
        {{255, 255, 255}, 5 << 11 | 9 << 5 | 5}, // every byte scaled to 38
        {{10, 20, 30}, (30 * 31 + 128) / 255 << 11 | (20 * 63 + 128) / 255 << 5 | (10 * 31 + 128) / 255},
        {{0, 0, 0}, 0},
    };
    // The bytes come in as blue, green, red and are rounded into a 5-6-5 word. For {10, 20, 30},
    // red is (930 + 128) / 255 = 4, green (1260 + 128) / 255 = 5 and blue (310 + 128) / 255 = 1,
    // which makes 0x20A1. The setting keeps the word in both halves, 0x20A120A1.
    for (const Case& c : cases) {
        TrnTexSetShadowColor(tex, nullptr, c.bgr);
        EXPECT_EQ(tex->shadowColor, (uint32_t)c.word | (uint32_t)c.word << 16) << (int)c.bgr[0];
    }
    TrnTexSetShadowColorWord(tex, nullptr, 0x1234);
    EXPECT_EQ(tex->shadowColor, 0x12341234u);
}

TEST(TrnTexSettings, RelightingQueuesLightAndTextureWorkForEveryBuiltWindowChunk) {
    TexWorld world(2);
    ASSERT_EQ(world.t->tasks.total, 0u);
    TrnChunk* first = world.Get(0);
    first->flags |= CHUNK_FLAG_TEXTURE_QUEUED; // already queued: no second texture task
    // Changing the ambient light only queues work; nothing runs inside the call. Both chunks get a
    // light task, but the flag set above holds back the first chunk's texture task, which leaves
    // one.
    TrnTexSetAmbient(&world.t->tex, world.t, 0.4f);
    EXPECT_EQ(world.Queued(TASK_LIGHT), 2u);
    EXPECT_EQ(world.Queued(TASK_TEXTURE), 1u);
    EXPECT_EQ(world.t->tex.ambient, 0.4f);
    // The flag was set by hand with no task behind it. Left in place, it would go on holding back
    // texture tasks for this chunk while the flush below runs.
    first->flags &= ~CHUNK_FLAG_TEXTURE_QUEUED;
    TrnFlushTasks(world.t);
}

TEST(TrnTexSettings, DisplayModeAndVariantChangesFlushAroundTheRetexturing) {
    TexWorld world(2);
    TrnTerrain* t = world.t;
    TexTrace trace;
    // The world starts in mode 0, so this request changes nothing and must return before it
    // flushes or queues.
    TrnTexSetDisplayMode(t, 0);
    EXPECT_TRUE(s_texSteps.empty()) << "the same mode flushes nothing";
    EXPECT_EQ(t->tasks.total, 0u) << "and retextures nothing";

    // Work queued before the change is finished under the old mode, the retexturing
    // under the new one, all before the call returns.
    const uint32_t coord[2] = {1, 0};
    // A light task for chunk (1, 0) stands for work still waiting when the variant changes. It
    // shows up in the trace ahead of the first texture step only if the queues are flushed before
    // the retexturing is requested.
    TrnTaskAdd(&t->tasks, TASK_LIGHT, 1, coord);
    TrnTexSetMaterialVariant(&t->tex, t, 1);
    EXPECT_EQ(t->tasks.total, 0u);
    unsigned light = 0, finishes = 0;
    for (const TrnStepTrace& step : s_texSteps) {
        light += step.queue == TASK_LIGHT;
        // Phase 5 is the last phase of a texture task, so counting it counts finished chunks,
        // however many steps each one took.
        finishes += step.queue == TASK_TEXTURE && step.phase == 5;
        if (step.queue == TASK_TEXTURE) {
            EXPECT_GT(light, 0u) << "the queued light task ran first";
        }
    }
    EXPECT_EQ(finishes, 2u) << "both chunks retextured";
    EXPECT_EQ(t->tex.materialVariant, 1u);

    // Drops the steps of the variant change, so that the last check can only be met by the mode
    // change.
    s_texSteps.clear();
    TrnTexSetDisplayMode(t, 3);
    EXPECT_EQ(t->tex.m_displayMode, 3u);
    EXPECT_EQ(t->tasks.total, 0u);
    EXPECT_FALSE(s_texSteps.empty());
}

// ---- the task's phases ----------------------------------------------------------------------------------
TEST(TrnTexPhases, AChunkNotBuiltWhenItsTaskStartsLosesTheTask) {
    TexWorld world(2);
    TrnChunk* chunk = world.Get(1);
    // Empties the chunk's material and light texture first. If the task ran after all, it would
    // put new ones in, and the null checks below would catch it.
    TrnChunkSetMaterial(chunk, nullptr);
    TrnChunkSetLightTexture(chunk, nullptr);
    chunk->flags &= ~CHUNK_FLAG_BUILT;
    TexTrace trace;
    TrnTaskAdd(&world.t->tasks, TASK_TEXTURE, 1, chunk->coord);
    TrnRunTasks(world.t, 0);
    EXPECT_EQ(world.Queued(TASK_TEXTURE), 0u);
    EXPECT_TRUE(s_texSteps.empty()) << "nothing charged";
    EXPECT_EQ(chunk->newMaterial, nullptr);
    EXPECT_EQ(chunk->texture, nullptr);
    chunk->flags |= CHUNK_FLAG_BUILT;
}

// Drives a task by hand through its whole list of steps at each of the four texture levels. Each
// step is tried first with one unit too few, which must change nothing, and then with exactly
// enough.
TEST(TrnTexPhases, EachPhaseChargesItsCostOrLeavesEverythingAsItWas) {
    TexWorld world(1);
    TrnTerrain* t = world.t;
    TrnChunk* chunk = world.Get(0);
    // A per-cell chunk makes no colour image and pays a different finishing cost, so the flag must
    // be off for this table to hold.
    chunk->flags &= ~CHUNK_FLAG_CELLS;
    for (int32_t level = 0; level < 4; ++level) {
        SCOPED_TRACE(level);
        chunk->textureLevel[1] = level;
        TrnTextureTask task;
        TexTaskInit(&task, chunk, 1);
        struct Step {
            uint32_t phase, cost;
        };
        // Phase 2: the row steps (1,500 and 1,300 taken as 1,000), then packing.
        const uint32_t rows[4] = {1000, 1000, 210, 125}, pack[4] = {1000, 601, 151, 38};
        const uint32_t finish[4] = {1300, 900, 90, 50};
        // The expected steps in order. Phase 3 goes through each level from the chunk's own down
        // to 3 in 32, 8, 2 and 1 steps. Level 0 therefore has 43 of them and 49 steps in total,
        // while level 3 has one and 5 in total.
        std::vector<Step> steps = {{1, 300}};
        for (unsigned i = 0; i < (level == 0 ? 2u : 1u); ++i)
            steps.push_back({2, rows[level]});
        steps.push_back({2, pack[level]});
        for (int32_t b = level; b < 4; ++b)
            for (uint32_t row = 0; row < 32; row += (b == 0 ? 1 : b == 1 ? 4 : b == 2 ? 16 : 32))
                steps.push_back({3, 1000});
        steps.push_back({4, 265});
        steps.push_back({5, finish[level]});
        for (const Step& step : steps) {
            ASSERT_EQ(task.phase, step.phase);
            // A step may start once 1,000 units are left, even if it costs more, and then takes
            // the budget below zero. The level 0 finish costs 1,300, starts at 1,000 and leaves
            // -300. If the full cost were required, a frame allowance of 1,000 could never start
            // it.
            const uint32_t needed = step.cost < 1000 ? step.cost : 1000;
            // One unit short: the call must return 0 and leave the budget, the phase and the step
            // word alone, so that the same step can be tried again in a later frame.
            int64_t budget = needed - 1;
            const uint32_t phase = task.phase, word = task.step;
            EXPECT_EQ(TrnTexRunPhase(t, &task, chunk, &budget), 0);
            EXPECT_EQ(budget, (int64_t)needed - 1);
            EXPECT_EQ(task.phase, phase);
            EXPECT_EQ(task.step, word);
            budget = needed;
            EXPECT_EQ(TrnTexRunPhase(t, &task, chunk, &budget), 1);
            EXPECT_EQ(budget, (int64_t)needed - step.cost) << "phase " << step.phase;
        }
        // After the finish the working buffers are empty again, which the next level's task relies
        // on as it goes through the same TrnTex.
        EXPECT_EQ(t->tex.m_lightMap, nullptr) << "handed to the chunk's light texture";
        EXPECT_EQ(t->tex.m_loResBuffer, nullptr);
        const CIGrTexture2dData* light = GrTextureDataOf(chunk->texture);
        ASSERT_NE(light, nullptr);
        // The width halves with each level: 256, 128, 64, 32.
        EXPECT_EQ(light->m_dims.x, 256u >> level);
        EXPECT_EQ(light->m_format, (uint32_t)GR_FORMAT_DXT5);
    }
}

TEST(TrnTexPhases, APerCellChunkSkipsTheColourAndFinishesForFiveHundred) {
    TexWorld world(1);
    TrnChunk* chunk = world.Get(0);
    chunk->flags |= CHUNK_FLAG_CELLS;
    chunk->textureLevel[1] = 0;
    TrnTextureTask task;
    TexTaskInit(&task, chunk, 1);
    TexRunUntil(world.t, &task, chunk, 5);
    EXPECT_EQ(world.t->tex.m_loResBuffer, nullptr) << "no colour image";
    // 600 is above the 500 that this finish costs, so the remaining 100 shows the exact charge. A
    // chunk with a colour image would pay 1,300 at the same level.
    int64_t budget = 600;
    ASSERT_EQ(TrnTexRunPhase(world.t, &task, chunk, &budget), 1);
    EXPECT_EQ(budget, 100);
    const CIGrTexture2dData* light = GrTextureDataOf(chunk->texture);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->m_dims.x, 256u);
    EXPECT_EQ(light->m_dims.y, 256u);
    // A full mip chain from 256 down to 1 has 9 levels.
    EXPECT_EQ(light->m_levels, 9u);
    EXPECT_EQ(light->m_format, (uint32_t)GR_FORMAT_DXT5);
    chunk->flags &= ~CHUNK_FLAG_CELLS;
}

TEST(TrnTexPhases, TheRunnerTracesALevelZeroFinishBelowZero) {
    TexWorld world(1);
    TrnChunk* chunk = world.Get(0);
    chunk->textureLevel[0] = 0;
    chunk->flags &= ~CHUNK_FLAG_CELLS;
    TexTrace trace;
    chunk->flags |= CHUNK_FLAG_TEXTURE_QUEUED;
    TrnTaskAdd(&world.t->tasks, TASK_TEXTURE, 1, chunk->coord);
    // No step needs more than 1,000 units to start, so a frame's allowance is enough for at least
    // one. The 49 steps of a level 0 task thus fit well within 100 frames.
    for (unsigned i = 0; i < 100 && world.t->tasks.total; ++i)
        TrnRunTasks(world.t, 1); // 1,000 units a frame
    const TrnStepTrace& last = s_texSteps.back();
    EXPECT_EQ(last.phase, 5u);
    EXPECT_EQ(last.cost, 1300u);
    // The finish started with the whole allowance of 1,000 and cost 1,300. The trace reports the
    // overdraft as it is, not cut off at zero.
    EXPECT_EQ(last.allowanceLeft, -300);
    // Index 1, because the runner takes one step before phase 1. Tests that call TrnTexRunPhase
    // themselves begin after that step.
    EXPECT_EQ(s_texSteps[1].cost, 300u) << "phase 1";
}

// ---- tile textures ---------------------------------------------------------------------------------------
TEST(TrnTexTiles, NamesShareRecordsAndEveryHandleIsClosed) {
    TexWorld world(1);
    TrnTex* tex = &world.t->tex;
    const std::string dir = TestTempDir();
    const std::string path = dir + "/grass.dds";
    // The content is not a valid image. The test needs only a file that can be opened, to set
    // against the missing one.
    ASSERT_TRUE(TestWriteFile(path, "tile"));
    std::u16string file(path.begin(), path.end());
    std::u16string upper = file;
    // Raises only the last nine characters, the length of "grass.dds", and leaves the directory in
    // its own case.
    for (char16_t& c : upper)
        if (c >= u'a' && c <= u'z' && &c >= &upper[upper.size() - 9])
            c = (char16_t)(c - 32);
    const unsigned handlesBefore = HandleGetAllocCount();
    // Two pairs: one existing file named twice in the same way, and one missing file named in two
    // letter cases. Four tiles must come out, backed by two records.
    const char16_t* names[4] = {file.c_str(), u"missing.dds", file.c_str(), u"Missing.DDS"};
    TrnTexSetTileTextures(tex, world.t, 4, names);
    EXPECT_EQ(HandleGetAllocCount(), handlesBefore) << "every file handle closed";
    ASSERT_EQ(tex->atlas.tiles.Count(), 4u);
    EXPECT_EQ(tex->atlas.tiles[0], tex->atlas.tiles[2]) << "the same name, one record";
    EXPECT_EQ(tex->atlas.tiles[1], tex->atlas.tiles[3]) << "names differing in case are one";
    EXPECT_NE(tex->atlas.tiles[0], tex->atlas.tiles[1]) << "a file that cannot be opened gets its own entry";
    ASSERT_EQ(tex->tileColors.Count(), 4u);
    EXPECT_EQ(tex->tileColors[0], 0xFFFF);

    TrnTileTexture* grass = tex->atlas.tiles[0];
    // The new list replaces the old one, yet the grass record must still be found, by a name that
    // differs from the first only in letter case.
    const char16_t* again[1] = {upper.c_str()};
    TrnTexSetTileTextures(tex, world.t, 1, again);
    EXPECT_EQ(tex->atlas.tiles[0], grass) << "a cached record of another letter case is reused";

    TrnTexSetTileTextures(tex, world.t, 0, nullptr);
    ASSERT_EQ(tex->atlas.tiles.Count(), 1u);
    EXPECT_EQ(std::u16string(tex->atlas.tiles[0]->name.Data()), u"SolidWhite");
    EXPECT_EQ(tex->tileColors.Count(), 0u);
    // Starts at a value other than 0, so that the check shows the call really wrote the count.
    uint32_t count = 7;
    EXPECT_EQ(TrnTexGetTileColors(world.t, &count), tex->tileColors.Data());
    EXPECT_EQ(count, 0u);
}

// ---- materials -------------------------------------------------------------------------------------------
namespace {

// The variant a material was made as: its record, its program passes, its stages or layers.
std::string TexVariant(HGrMaterial material) {
    if (!material)
        return "none";
    const CIGrMaterial* object = GrMaterialDeref(material);
    const CIGrMatShader* shader = object->m_shader;
    switch (shader->m_kind) {
    case GR_SHADER_KIND_LAYERS:
        return "layers " + std::to_string(((const CIGrMatShaderLayers*)shader)->m_layers.layerCount);
    case GR_SHADER_KIND_PASSES:
        return "single pass";
    case GR_SHADER_KIND_PROGRAMS: {
        const CIGrMatShaderPrograms* programs = (const CIGrMatShaderPrograms*)shader;
        // One pass is the plain program. With more, the texture count of the second pass tells the
        // two shiny programs apart: 4 is the bumped one, other counts the reflecting one.
        if (programs->m_textureCount.Count() == 1)
            return "program";
        return programs->m_textureCount[1] == 4 ? "program bumped" : "program reflect";
    }
    case GR_SHADER_KIND_FILE: {
        // The names stand in the order of g_trnRecords, because the index of the matching record
        // picks the name. A change in the order of that table must be made here too.
        static const char* const kNames[TRN_RECORDS] = {"record",         "record alt",    "record shiny",
                                                        "record reflect", "record diag",   "record diag alt",
                                                        "record0",        "record0 alt",   "record0 shiny",
                                                        "record0 reflect", "record0 diag", "record0 diag alt"};
        // A file shader is recognised by comparing its bytes with each record. The sizes are
        // compared first, so memcmp does not read past the shorter of the two.
        const CIGrMatDataHolder* holder = ((const CIGrMatShaderFile*)shader)->m_holder;
        for (unsigned i = 0; i < TRN_RECORDS; ++i)
            if (holder->m_data.Count() == g_trnRecords[i].count &&
                !memcmp(holder->m_data.Data(), g_trnRecords[i].bytes, g_trnRecords[i].count))
                return kNames[i];
        return "unknown record";
    }
    default:
        return "unknown";
    }
}

struct TexMaterialScene {
    // Members are built before the constructor's body runs, so the terrain and both textures exist
    // before the device is created. On the way out the destructor's body closes the textures and
    // resets the device first, and the terrain goes last.
    TexWorld world{1};
    HGrTexture colour = GrBuildSolidTexture(0xFF406080);
    HGrTexture light = GrBuildSolidTexture(0x80000000);
    // valid: the back end's answer to a validation (1 accepts, as the device's "no
    // error" does; 0 refuses).
    TexMaterialScene(uint32_t caps, unsigned valid) {
        const GrTestMetric metrics[1] = {{GR_METRIC_CAPS, caps}};
        GrTestCreateDevice(GR_MODE_WINDOWED, metrics, 1);
        Validate(valid);
    }
    static void Validate(unsigned valid) { GrRecordingSetResult(DDI_CMD_VALIDATE_SHADER, valid ? 0 : 1); }
    ~TexMaterialScene() {
        HandleCloseSafe(colour);
        HandleCloseSafe(light);
        GrTestReset();
    }
    TexMaterialScene(const TexMaterialScene&) = delete;
    TexMaterialScene& operator=(const TexMaterialScene&) = delete;

    std::string Chunk(bool cells, float lowest = -20) {
        TrnChunk* chunk = world.Get(0);
        chunk->flags = cells ? chunk->flags | CHUNK_FLAG_CELLS : chunk->flags & ~CHUNK_FLAG_CELLS;
        chunk->heightRange[0] = lowest; // the larger z: the lowest ground
        // Asks for the material directly, without running a task. A per-cell chunk passes no
        // colour texture, matching the texture phases, which make no colour image for it.
        HGrMaterial material = TrnTexChunkMaterial(world.t, chunk, cells ? nullptr : colour, light);
        const std::string name = TexVariant(material);
        // The name is a string of its own, so the material can be closed here and the caller has
        // nothing to release.
        HandleCloseSafe(material);
        chunk->flags &= ~CHUNK_FLAG_CELLS;
        return name;
    }
};

} // namespace

TEST(TrnTexMaterials, EachDisplayModeCapabilityAnswerAndShininessGivesItsVariant) {
    // kAll and kShiny share the bit 0x8000, but kAll lacks 0x800000. That is why a shiny chunk
    // with kAll alone still gets the plain program: both shiny bits are required.
    constexpr uint32_t kPrograms = 0x200, kAll = 0x200 | 0x8000 | 0x400000, kShiny = 0x808000;
    struct Case {
        const char* what;
        uint32_t mode, caps, validation;
        float strength;
        uint32_t quality;
        bool cells;
        const char* variant;
    } cases[] = {
        {"no pixel programs", 0, 0, 1, 0, 2, false, "record"},
        {"no pixel programs, per-cell", 0, 0, 1, 0, 2, true, "record0"},
        {"pixel programs alone: layers", 0, kPrograms, 1, 0, 2, false, "layers 1"},
        {"pixel programs alone, per-cell: one pass", 0, kPrograms, 1, 0, 2, true, "single pass"},
        {"validated program", 0, kAll, 1, 0, 2, false, "program"},
        {"validated program, per-cell", 0, kAll, 1, 0, 2, true, "program"},
        {"refused program, per-cell: one pass refused too", 0, kAll, 0, 0, 2, true, "layers 3"},
        {"refused program", 0, kAll, 0, 0, 2, false, "layers 1"},
        {"shiny without the shiny bits", 0, kAll, 1, 1, 2, false, "program"},
        {"shiny at quality 3 without the shiny bits", 0, 0, 1, 1, 3, false, "record"},
        {"shiny, quality 2, programs", 0, kAll | kShiny, 1, 1, 2, false, "program reflect"},
        {"shiny, quality 3, programs", 0, kAll | kShiny, 1, 1, 3, true, "program bumped"},
        {"shiny, quality 2, no programs", 0, kShiny, 1, 1, 2, false, "record reflect"},
        {"shiny, quality 3, no programs, per-cell", 0, kShiny, 1, 1, 3, true, "record0 shiny"},
        {"mode 2 with strength 0", 2, 0, 1, 0, 2, false, "record"},
        {"mode 2 with a shiny chunk", 2, kShiny, 1, 1, 2, false, "layers 2"},
        {"mode 2 with a shiny chunk, per-cell", 2, kShiny, 1, 1, 2, true, "layers 4"},
        {"mode 3", 3, kAll, 1, 0, 3, false, "layers 2"},
        {"mode 4", 4, kAll, 1, 0, 2, false, "record diag"},
        {"mode 4, per-cell", 4, 0, 1, 0, 2, true, "record0 diag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new scene for each case, because a terrain remembers validation answers. A refusal in
        // one case would otherwise decide the variants of the cases after it.
        TexMaterialScene scene(c.caps, c.validation);
        TrnTex* tex = &scene.world.t->tex;
        // Written straight into the field: TrnTexSetDisplayMode would also flush the queues and
        // retexture the chunk, which this test has no use for.
        tex->m_displayMode = c.mode;
        TrnTexSetQuality(tex, c.quality);
        tex->shinyStrength = c.strength;
        tex->shinyHeight = 50; // above the chunk's lowest ground (20): shiny
        EXPECT_EQ(scene.Chunk(c.cells), c.variant);
    }
}

TEST(TrnTexMaterials, TheShinyTestComparesTheShinyHeightWithTheChunksTop) {
    TexMaterialScene scene(0x808000, 1);
    TrnTex* tex = &scene.world.t->tex;
    tex->shinyStrength = 1;
    // Heights count upwards while z counts downwards, so the setting is compared with the negated
    // z. A lowest z of 100 is a height of -100: 150 lies above it and makes the chunk shiny, -150
    // lies below it and does not.
    tex->shinyHeight = 150;
    EXPECT_EQ(scene.Chunk(false, 100), "record reflect") << "a chunk reaching down to z 100";
    tex->shinyHeight = -150;
    EXPECT_EQ(scene.Chunk(false, 100), "record") << "-150 < -100: the whole chunk lies above the shiny height";
    tex->materialVariant = 1;
    EXPECT_EQ(scene.Chunk(false, 100), "record alt");
    EXPECT_EQ(scene.Chunk(true, 100), "record0 alt");
}

TEST(TrnTexMaterials, AVariantIsValidatedOnceAndARefusalLastsForTheTerrainsLife) {
    TexMaterialScene scene(0x200 | 0x8000 | 0x400000, 1);
    TrnTex* tex = &scene.world.t->tex;
    // Counts the validation commands in the recording. The recording is cleared before each count,
    // so a result covers only the calls made since.
    auto validations = [] {
        unsigned n = 0;
        for (uint32_t type : GrRecordingTypes())
            n += type == DDI_CMD_VALIDATE_SHADER;
        return n;
    };
    GrRecordingClearBuffers();
    EXPECT_EQ(scene.Chunk(false), "program");
    EXPECT_EQ(scene.Chunk(false), "program");
    EXPECT_EQ(validations(), 1u) << "a validated variant is not validated twice";
    EXPECT_EQ(tex->programState[2], 2u);

    TexMaterialScene::Validate(0);
    GrRecordingClearBuffers();
    // Falls back step by step: the program is refused, then the single pass, and the chunk ends up
    // with layers, which are not validated here.
    EXPECT_EQ(scene.Chunk(true), "layers 3");
    EXPECT_EQ(validations(), 2u) << "the program and the one pass, each refused";
    EXPECT_EQ(tex->programState[0], 0u);
    EXPECT_EQ(tex->programState[1], 0u);
    // The back end would accept from here on. The result must stay the same with no command sent,
    // which shows that the stored 0 decides and not a new answer.
    TexMaterialScene::Validate(1);
    GrRecordingClearBuffers();
    EXPECT_EQ(scene.Chunk(true), "layers 3");
    EXPECT_EQ(validations(), 0u) << "a refused variant is never asked again";
}

TEST(TrnTexMaterials, OverlayAndUnknownModesAreReported) {
    TexMaterialScene scene(0, 1);
    TrnTex* tex = &scene.world.t->tex;
    tex->m_displayMode = 1;
    {
        // Mode 1 needs an overlay texture and none is set yet. The capture takes the assertion so
        // that the test can look for its text; its scope ends before the valid overlay is tried.
        AssertCapture asserts;
        scene.Chunk(false);
        EXPECT_TRUE(asserts.Saw("m_overlayTexture"));
    }
    HGrTexture overlay = GrBuildSolidTexture(0x8000FF00);
    TrnTexSetOverlayTexture(scene.world.t, overlay);
    // The test gives up its handle at once. The two materials that follow still need the overlay,
    // so the terrain has to hold a reference of its own.
    HandleClose(overlay);
    EXPECT_EQ(scene.Chunk(false), "layers 2");
    EXPECT_EQ(scene.Chunk(true), "layers 4");
    tex->m_displayMode = 5;
    AssertCapture asserts;
    EXPECT_EQ(scene.Chunk(false), "none");
    EXPECT_TRUE(asserts.Saw("No valid case for switch variable 'm_displayMode'"));
    // Back to a valid mode before the scene is torn down.
    tex->m_displayMode = 0;
}

// ---- shader constants ---------------------------------------------------------------------------------
namespace {

// Reads a shader constant back from the current device. Without a device, or for an id beyond its
// table, the result is empty, which makes a comparison with four values fail instead of reading
// out of bounds.
std::vector<float> TexConstant(const char* name) {
    const CIGrDevice* device = GrDeviceDeref(nullptr);
    const uint32_t id = GrMatConstGetId(name);
    if (!device || id >= device->m_constants.Count())
        return {};
    const float* v = device->m_constants[id].value;
    return {v[0], v[1], v[2], v[3]};
}

} // namespace

TEST(TrnTexConstants, TheShinyAndLightConstants) {
    TexMaterialScene scene(0, 1);
    TrnTex* tex = &scene.world.t->tex;
    // The arguments are strength, scale, normal scale and height. The strength fills all four
    // components of its constant, the scale goes in as its reciprocal, 1/64, and 1.5 lands in the
    // first component of trnNScale.
    TrnTexSetShiny(tex, scene.world.t, 0.75f, 64, 1.5f, 100, nullptr);
    EXPECT_EQ(TexConstant("trnShinyStep"), (std::vector<float>{-0.472f, 17.857141f, -2, 3}));
    EXPECT_EQ(TexConstant("trnShinyHeight"), (std::vector<float>{-1.0f / 200.0f, 0, 0, 0}));
    EXPECT_EQ(TexConstant("trnConst0"), (std::vector<float>{1, 0, 0, 0}));
    EXPECT_EQ(TexConstant("trnNScale"), (std::vector<float>{1.5f, 0, 0, 0}));
    EXPECT_EQ(TexConstant("trnShinyStrength"), (std::vector<float>(4, 0.75f)));
    EXPECT_EQ(TexConstant("trnShinyScale"), (std::vector<float>(4, 1.0f / 64)));
    // A scale of 0 has no reciprocal. The constant must become 0, not infinity.
    TrnTexSetShiny(tex, scene.world.t, 0.75f, 0, 1.5f, 100, nullptr);
    EXPECT_EQ(TexConstant("trnShinyScale"), (std::vector<float>(4, 0.0f))) << "scale 0";

    struct Case {
        uint8_t diffuse[3], ambient[3];
        float diffuseScale, ambientScale, z;
        float sum[3];
    } cases[] = {
        {{0, 0, 255}, {255, 0, 0}, 1, 0.5f, 0.5f, {0.5f, 0, 0.5f}},
        {{255, 255, 255}, {255, 255, 255}, 2, 0.5f, 1, {1, 1, 1}}, // clamped at 1
    };
    // The sum is diffuse times its scale times the direction's z, plus the scaled ambient. In the
    // first case red is 1 * 1 * 0.5 = 0.5 and blue is 0.5 from the ambient alone. In the second
    // each channel reaches 2 + 0.5 = 2.5 and is held at 1.
    for (const Case& c : cases) {
        const float direction[3] = {0, 0, c.z};
        TrnTexSetLightConstants(nullptr, c.diffuse, c.diffuseScale, c.ambient, c.ambientScale, direction);
        const std::vector<float> ambient = TexConstant("lightAmbient"), sum = TexConstant("lightDiffusePlusAmbient");
        // Checked before the elements are read, since TexConstant may return an empty vector.
        ASSERT_EQ(sum.size(), 4u);
        EXPECT_FLOAT_EQ(ambient[0], c.ambientScale * c.ambient[2] / 255.0f) << "red from the third byte";
        EXPECT_FLOAT_EQ(ambient[2], c.ambientScale * c.ambient[0] / 255.0f);
        for (unsigned k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(sum[k], c.sum[k]) << k;
        EXPECT_EQ(sum[3], 1.0f);
    }
}

TEST(TrnTexConstants, WithoutADeviceTheShinySettingsAreOnlyStored) {
    TexWorld world(1);
    TrnTexSetShiny(&world.t->tex, world.t, 0.5f, 2, 3, 4, nullptr);
    EXPECT_EQ(world.t->tex.shinyStrength, 0.5f);
    // The field keeps the scale as given; only the shader constant holds the reciprocal.
    EXPECT_EQ(world.t->tex.shinyScale, 2.0f);
    EXPECT_EQ(world.t->tex.nScale, 3.0f);
    EXPECT_EQ(world.t->tex.shinyHeight, 4.0f);
    EXPECT_EQ(world.t->tex.shinyTexture, nullptr);
}

TEST(TrnTexLifetime, DestroyingATexturedTerrainLeavesNoTextureBehind) {
    // The final count is compared with this one, not with zero, so textures that were already
    // alive do not matter.
    const uint32_t before = GrTextureGetDataCount();
    {
        TexWorld world(3);
        // Makes sure that the terrain did create textures; otherwise the check after the scope
        // would pass without proving anything.
        EXPECT_GT(GrTextureGetDataCount(), before);
    }
    EXPECT_EQ(GrTextureGetDataCount(), before);
}

} // namespace TrnTexTestLocal

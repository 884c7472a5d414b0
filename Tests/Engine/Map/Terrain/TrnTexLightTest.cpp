// The light maps of the ground: the interpolation of the corner intensities over each cell,
// the shading by the shadow bits around each texel, the DXT5 packing of every level, the
// costs of texture phase 2, the chunk's light texture as the map asks for it, the shadow
// step, the light task's intensities and the opaque test of the basic queries.
#include "Engine/Gr/Img/Img.h"
#include "Engine/Map/Terrain/TerrainLocal.h"
#include "Tests/Engine/Map/Terrain/TrnImportFixture.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace TrnTexLightTestLocal {

// A terrain of chunksX x chunksY chunks made empty, with chunk records acquired on demand.
struct LightWorld {
    TrnTerrain* t;
    // No frame is run here, so a chunk record appears when Chunk() asks for it or when Settle()
    // runs frames.
    explicit LightWorld(uint32_t chunksX = 1, uint32_t chunksY = 1) {
        const float rect[4] = {0, 0, 3072.0f * chunksX, 3072.0f * chunksY};
        t = TrnCreate(rect, 0);
    }
    ~LightWorld() { TrnDestroy(t); }
    LightWorld(const LightWorld&) = delete;
    LightWorld& operator=(const LightWorld&) = delete;

    // Returns the record that a frame or an earlier call has made. A newly acquired one is given
    // its coordinate and place in the terrain before it is handed out.
    TrnChunk* Chunk(uint32_t x, uint32_t y) const {
        const uint32_t coord[2] = {x, y};
        TrnChunk* chunk = TrnChunkGet(&t->chunkMgr, coord);
        if (!chunk) {
            chunk = TrnChunkAcquire(&t->chunkMgr, coord);
            TrnChunkSetCoord(chunk, coord, t->rect);
        }
        return chunk;
    }
    // Points straight into the intensity grid, for reading and writing. The grid holds corners,
    // one more row and column than there are cells: a terrain of one chunk takes 0 to 32.
    uint8_t* IntensityCell(uint32_t x, uint32_t y) const {
        BlockGridCursor<uint8_t> cursor;
        cursor.grid = &t->mapMgr.intensity;
        const uint32_t rect[4] = {x, y, x + 1, y + 1};
        memcpy(cursor.rect, rect, sizeof(rect));
        BlockGridCursorSeek(&cursor, x, y);
        return cursor.cell;
    }
    // The mask has 4 bytes for each row of 32 cells, the leftmost cell in the top bit: cell (5, 7)
    // is byte 28, bit 0x04.
    uint8_t* Mask(uint32_t cx, uint32_t cy) const {
        return t->mapMgr.shadow.entries[cy * t->mapMgr.shadow.chunks[0] + cx].mask;
    }
    // Every row step of phase 2 at a level; the 8-bit map is then in the light scratch.
    void BuildRows(TrnChunk* chunk, int32_t level) const {
        // The loop ends when the step reaches TRN_TEX_STEP_PACK, with the packing itself not yet
        // done. The scratch belongs to the terrain, so the next call overwrites the rows, and
        // Texel() must be asked with the level built last.
        chunk->textureLevel[1] = level;
        TrnTextureTask task = {};
        task.coord[0] = chunk->coord[0];
        task.coord[1] = chunk->coord[1];
        task.phase = 2;
        for (unsigned i = 0; i < 4 && task.step < TRN_TEX_STEP_PACK; ++i) {
            int64_t budget = 100000;
            ASSERT_EQ(TrnTexLightRows(&t->tex, t, &task, chunk, &budget), 1);
        }
        ASSERT_EQ(task.step, TRN_TEX_STEP_PACK);
    }
    uint8_t Texel(int32_t level, unsigned x, unsigned y) const { return t->tex.lightScratch[(256u >> level) * y + x]; }
};

// Bits run from the top of each byte: x = 10 is mask 0x20 of byte 1, which Bit() reads back with a
// shift of 5.
void SetBit(uint8_t* bitmap, unsigned x, unsigned y) {
    bitmap[y * TRN_SHADOW_STRIDE + x / 8] |= (uint8_t)(0x80 >> (x % 8));
}

unsigned Bit(const uint8_t* bitmap, unsigned x, unsigned y) {
    return bitmap[y * TRN_SHADOW_STRIDE + x / 8] >> (7 - x % 8) & 1;
}

// Runs the step trace into a list for a scope.
std::vector<TrnStepTrace> s_lightSteps;
// The hook is a plain function with no context argument, so the steps go into a list shared by the
// whole file.
void LightCollectStep(const TrnStepTrace& step) {
    s_lightSteps.push_back(step);
}
// Starts with an empty list and removes the hook when the scope ends. List and hook are shared, so
// two traces must not overlap.
struct LightTrace {
    LightTrace() {
        s_lightSteps.clear();
        TrnSetStepTraceHook(LightCollectStep);
    }
    ~LightTrace() { TrnSetStepTraceHook(nullptr); }
    LightTrace(const LightTrace&) = delete;
    LightTrace& operator=(const LightTrace&) = delete;
};

// Frames over the middle of the terrain until the queues are dry.
void Settle(TrnTerrain* t) {
    const float camera[3] = {t->rect[2] / 2, t->rect[3] / 2, -3000}, look[3] = {t->rect[2] / 2, t->rect[3] / 2, 0};
    // The first frame runs even with empty queues, because the frame itself can put new work into
    // them. The limit of 400 ends the loop if they do not dry, and the assertion then reports it.
    for (unsigned frame = 0; frame < 400 && (frame == 0 || t->tasks.total); ++frame)
        TrnUpdateFrame(t, camera, look, 1);
    ASSERT_EQ(t->tasks.total, 0u);
}

// ---- the cells ---------------------------------------------------------------------------------------------
TEST(TrnLightMapCells, TheEdgeCasesOfInterpolationShadingAndTheMask) {
    // With 32 of the 64 bits set, (64 - 32) * 255 / 64 rounds down to 127. At level 2 a cell has 2
    // x 2 texels: from corners 0, 100, 50 and 200 come 0, 100 / 2 = 50, 50 / 2 = 25 and (100 + 50)
    // / 2 = 75. The bottom right corner has no weight in any of the four.
    struct Case {
        const char* what;
        std::vector<int32_t> levels;
        uint8_t corners[4]; // TL, TR, BL, BR
        unsigned shadowRows; // rows of the cell's own 8 x 8 bits set
        bool masked;
        std::vector<uint8_t> texels; // row by row; one value: every texel
    } cases[] = {
        {"clear, corners 200", {0, 1, 2, 3}, {200, 200, 200, 200}, 0, false, {200}},
        {"masked", {0, 1, 2, 3}, {90, 180, 30, 250}, 0, true, {0}},
        {"all 64 bits", {3}, {255, 255, 255, 255}, 8, false, {0}},
        {"32 bits", {3}, {255, 255, 255, 255}, 4, false, {127}},
        {"two triangles at level 2", {2}, {0, 100, 50, 200}, 0, false, {0, 50, 25, 75}},
    };
    const uint32_t cx = 5, cy = 7;
    for (const Case& c : cases)
        for (int32_t level : c.levels) {
            SCOPED_TRACE(std::string(c.what) + ", level " + std::to_string(level));
            // A new world for each level keeps the shadow and mask bits of one case out of the
            // next.
            LightWorld world;
            TrnChunk* chunk = world.Chunk(0, 0);
            *world.IntensityCell(cx, cy) = c.corners[0];
            *world.IntensityCell(cx + 1, cy) = c.corners[1];
            *world.IntensityCell(cx, cy + 1) = c.corners[2];
            *world.IntensityCell(cx + 1, cy + 1) = c.corners[3];
            uint8_t* bits = world.t->tex.shadowBits;
            memset(bits, 0, TRN_SHADOW_BITMAP_BYTES);
            // The bitmap has a border of one cell, 8 bits, before the chunk's own bits, so cell
            // (5, 7) starts at bit row 64 and in byte 6 of the row.
            for (unsigned r = 0; r < c.shadowRows; ++r)
                bits[(8 * (cy + 1) + r) * TRN_SHADOW_STRIDE + cx + 1] = 0xFF;
            if (c.masked)
                world.Mask(0, 0)[4 * cy + cx / 8] |= (uint8_t)(0x80 >> (cx % 8));
            world.BuildRows(chunk, level);
            const unsigned n = 8u >> level;
            for (unsigned j = 0; j < n; ++j)
                for (unsigned i = 0; i < n; ++i) {
                    const uint8_t want = c.texels.size() == 1 ? c.texels[0] : c.texels[j * n + i];
                    EXPECT_EQ(world.Texel(level, n * cx + i, n * cy + j), want) << i << ", " << j;
                }
        }
}

TEST(TrnLightMapCells, TexelsInterpolateTheCornersOverTwoTriangles) {
    LightWorld world;
    TrnChunk* chunk = world.Chunk(0, 0);
    std::mt19937 random(7);
    uint8_t corners[33][33];
    for (uint32_t y = 0; y < 33; ++y)
        for (uint32_t x = 0; x < 33; ++x)
            *world.IntensityCell(x, y) = corners[y][x] = (uint8_t)random();
    // Without shadow bits the shading leaves the intensities as they are, so the texels show the
    // interpolation alone.
    memset(world.t->tex.shadowBits, 0, TRN_SHADOW_BITMAP_BYTES);
    for (int32_t level = 0; level < 4; ++level) {
        SCOPED_TRACE(level);
        world.BuildRows(chunk, level);
        // Adding h, half of n, makes the division round to nearest. At level 3, n is 1 and h is 0,
        // and the single texel is the top left corner.
        const int n = 8 >> level, h = n / 2;
        for (uint32_t cy = 0; cy < 32; ++cy)
            for (uint32_t cx = 0; cx < 32; ++cx) {
                const int tl = corners[cy][cx], tr = corners[cy][cx + 1];
                const int bl = corners[cy + 1][cx], br = corners[cy + 1][cx + 1];
                // The three weights add up to n in both triangles. At n = 8, texel (6, 5) lies
                // past the diagonal and takes (3 * br + 3 * tr + 2 * bl + 4) / 8. On the diagonal,
                // i + j = n, both formulas give the same value.
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i < n; ++i) {
                        // Barycentric weights of the texel's triangle, in n-ths, rounded down.
                        const int want = i + j <= n ? ((n - i - j) * tl + i * tr + j * bl + h) / n
                                                    : ((i + j - n) * br + (n - j) * tr + (n - i) * bl + h) / n;
                        ASSERT_EQ(world.Texel(level, n * cx + i, n * cy + j), want)
                            << "cell " << cx << ", " << cy << " texel " << i << ", " << j;
                    }
            }
    }
}

TEST(TrnLightMapCells, ShadingIsTheWeightedShareOfShadowBitsAroundEachTexel) {
    LightWorld world;
    TrnChunk* chunk = world.Chunk(0, 0);
    for (uint32_t y = 0; y < 33; ++y)
        for (uint32_t x = 0; x < 33; ++x)
            *world.IntensityCell(x, y) = 255;
    // Sparse random shadow everywhere, the border cells included.
    std::mt19937 random(11);
    // ANDing two draws sets about one bit in four, so texels come out partly shaded.
    uint8_t* bits = world.t->tex.shadowBits;
    for (unsigned i = 0; i < TRN_SHADOW_BITMAP_BYTES; ++i)
        bits[i] = (uint8_t)(random() & random());
    // The window weights of each level, from the window's first bit, and its side.
    struct Window {
        // A window's weight is the product of its row and column weights. At level 0, 1 2 1 adds
        // up to 4, squared 16 = 1 << 4; at level 1, 1 1 2 2 1 1 adds up to 8, squared 64 = 1 << 6.
        // These two windows reach past the texel's own bits; those of levels 2 and 3 cover just
        // these bits.
        int offset, side, weightLog2;
        int (*weight)(int);
    } windows[4] = {
        {-1, 3, 4, [](int d) { return d == 1 ? 2 : 1; }},
        {-2, 6, 6, [](int d) { return d == 2 || d == 3 ? 2 : 1; }},
        {0, 4, 4, [](int) { return 1; }},
        {0, 8, 6, [](int) { return 1; }},
    };
    for (int32_t level = 0; level < 4; ++level) {
        SCOPED_TRACE(level);
        world.BuildRows(chunk, level);
        const Window& w = windows[level];
        const int n = 8 >> level, cover = 1 << level;
        for (int ty = 0; ty < 32 * n; ++ty)
            for (int tx = 0; tx < 32 * n; ++tx) {
                // Texel (tx, ty) covers bits from (8 + cover tx, 8 + cover ty): past the border cell.
                const int bx = 8 + cover * tx + w.offset, by = 8 + cover * ty + w.offset;
                int count = 0;
                // The first texel of level 1 reads from bit 6 on, and bits 6 and 7 belong to the
                // border cell, which is why the border is filled too.
                for (int dy = 0; dy < w.side; ++dy)
                    for (int dx = 0; dx < w.side; ++dx)
                        count += w.weight(dx) * w.weight(dy) * (int)Bit(bits, bx + dx, by + dy);
                // A single shadow bit in the middle of the level 0 window weighs 2 * 2 = 4, which
                // leaves (16 - 4) * 255 >> 4 = 191.
                const int want = (((1 << w.weightLog2) - count) * 255) >> w.weightLog2;
                ASSERT_EQ(world.Texel(level, tx, ty), want) << "texel " << tx << ", " << ty;
            }
    }
}

// ---- packing -------------------------------------------------------------------------------------------------
TEST(TrnLightMapPacking, AUniformLitBlockIsAllZero) {
    uint8_t values[16];
    memset(values, 255, sizeof(values));
    uint8_t block[16];
    // Alpha is 255 minus the light, so full light gives zero for both end values and all the
    // indices. The colour argument holds two 565 words, here equal, stored low byte first.
    TrnDxt5AlphaBlock(values, 4, 0x12341234, block);
    for (unsigned b = 0; b < 8; ++b)
        EXPECT_EQ(block[b], 0u) << b;
    EXPECT_EQ(block[8], 0x34u);
    EXPECT_EQ(block[9], 0x12u);
    EXPECT_EQ(block[10], 0x34u);
    EXPECT_EQ(block[11], 0x12u);
}

TEST(TrnLightMapPacking, EveryLevelDecodesToTheReducedMapInTheShadowColour) {
    unsigned alphaEnc = 0, alphaMode = 0;
    ASSERT_TRUE(ImgDxtGetFormatCoding(GR_FORMAT_DXT5, &alphaEnc, &alphaMode));
    const uint16_t word = 0x39E7; // a grey-blue: 7, 15, 7
    std::mt19937 random(5);
    for (int32_t level = 0; level < 4; ++level) {
        SCOPED_TRACE(level);
        LightWorld world;
        TrnTexSetShadowColorWord(&world.t->tex, nullptr, word);
        TrnChunk* chunk = world.Chunk(0, 0);
        for (uint32_t y = 0; y < 33; ++y)
            for (uint32_t x = 0; x < 33; ++x)
                *world.IntensityCell(x, y) = (uint8_t)random();
        for (unsigned i = 0; i < TRN_SHADOW_BITMAP_BYTES; ++i)
            world.t->tex.shadowBits[i] = (uint8_t)(random() & random() & random());
        world.BuildRows(chunk, level);
        unsigned side = 256u >> level;
        // The map is copied before the pack step runs, so the reference does not depend on what
        // packing leaves in the scratch.
        std::vector<uint8_t> map(world.t->tex.lightScratch, world.t->tex.lightScratch + side * side);

        TrnTextureTask task = {};
        task.phase = 2;
        task.step = TRN_TEX_STEP_PACK;
        int64_t budget = 1000;
        ASSERT_EQ(TrnTexLightPack(&world.t->tex, &task, chunk, &budget), 1);
        void** image = world.t->tex.m_lightMap;
        ASSERT_NE(image, nullptr);
        const unsigned levels = GrImageCalcLevelCount(ImgDims{side, side});
        for (unsigned k = 0; k < levels; ++k, side /= 2) {
            SCOPED_TRACE(k);
            if (k) { // the reference of this level: the 2 x 2 reduction of the one above
                std::vector<uint8_t> next(side * side);
                for (unsigned y = 0; y < side; ++y)
                    for (unsigned x = 0; x < side; ++x) {
                        // The level above is 2 * side texels wide, so p[2 * side] lies directly
                        // below p[0]. The shift rounds the average down: 1, 2, 2, 2 gives 7 >> 2 =
                        // 1.
                        const uint8_t* p = &map[2 * y * 2 * side + 2 * x];
                        next[y * side + x] = (uint8_t)((p[0] + p[1] + p[2 * side] + p[2 * side + 1]) >> 2);
                    }
                map.swap(next);
            }
            const unsigned blocks = side > 4 ? side / 4 : 1;
            const uint8_t* bytes = (const uint8_t*)image[k];
            for (unsigned by = 0; by < blocks; ++by)
                for (unsigned bx = 0; bx < blocks; ++bx) {
                    const uint8_t* block = bytes + 16 * (by * blocks + bx);
                    uint32_t texels[16];
                    ImgDxtDecodeBlock(texels, block, alphaEnc, alphaMode);
                    // When the first end value is larger, DXT5 alpha has eight evenly spaced
                    // values with seven gaps. The nearest one is then at most half a gap away, a
                    // fourteenth of the range, and the 1 covers rounding: ends 150 and 10 allow
                    // 140 / 14 + 1 = 11.
                    const int step = (block[0] - block[1]) / 14 + 1;
                    for (unsigned t = 0; t < 16; ++t) {
                        const unsigned x = 4 * bx + t % 4, y = 4 * by + t / 4;
                        if (x >= side || y >= side)
                            continue; // past a small level's own texels
                        const int alpha = (int)(texels[t] >> 24);
                        ASSERT_LE(std::abs(alpha - (255 - map[y * side + x])), step) << x << ", " << y;
                        // Decoding fills the low bits of each channel, so the masks compare just
                        // the 5, 6 and 5 bits that a block stores.
                        const uint32_t rgb = texels[t] & 0xFFFFFF;
                        ASSERT_EQ(rgb >> 16 & 0xF8, 7u << 3) << "red";
                        ASSERT_EQ(rgb >> 8 & 0xFC, 15u << 2) << "green";
                        ASSERT_EQ(rgb & 0xF8, 7u << 3) << "blue";
                    }
                }
        }
    }
}

// ---- phase 2's costs --------------------------------------------------------------------------------------
TEST(TrnLightMapSteps, ALevelZeroChunkTakesTwoRowStepsAndPackingBeforeTheColour) {
    LightWorld world;
    // Draining the queues first keeps other work out of the trace taken below.
    Settle(world.t);
    TrnChunk* chunk = world.Chunk(0, 0);
    chunk->textureLevel[0] = 0;
    chunk->flags &= ~CHUNK_FLAG_CELLS;
    // Three calls of phase 2 with ample budget.
    TrnTextureTask task = {};
    task.coord[0] = task.coord[1] = 0;
    task.phase = 2;
    chunk->textureLevel[1] = 0;
    // The images made while settling are freed, so phase 2 starts without a light map from before.
    TrnTexFreeImages(world.t, chunk);
    unsigned calls = 0;
    for (; calls < 10 && task.phase == 2; ++calls) {
        // With this budget each call completes one step, so the calls count the steps: two of
        // rows, then the packing, which moves the task to phase 3.
        int64_t budget = 100000;
        ASSERT_EQ(TrnTexRunPhase(world.t, &task, chunk, &budget), 1);
    }
    EXPECT_EQ(calls, 3u);
    EXPECT_EQ(task.phase, 3u);
    TrnTexFreeImages(world.t, chunk);

    // Through the runner at 1,000 units a frame: each row step takes a frame of its own.
    LightTrace trace;
    chunk->flags |= CHUNK_FLAG_TEXTURE_QUEUED;
    TrnTaskAdd(&world.t->tasks, TASK_TEXTURE, 1, chunk->coord);
    for (unsigned i = 0; i < 100 && world.t->tasks.total; ++i)
        TrnRunTasks(world.t, 1);
    std::vector<std::pair<unsigned, uint32_t>> phases;
    // Keeps the first six texture steps. The 300 is the shadow step of phase 1, the three steps of
    // phase 2 are the two row steps and the packing, and the last is the first step of the colour
    // image.
    for (const TrnStepTrace& step : s_lightSteps)
        if (step.queue == TASK_TEXTURE && step.phase <= 3 && phases.size() < 6)
            phases.push_back({step.phase, step.cost});
    const std::vector<std::pair<unsigned, uint32_t>> want = {{0, 0},    {1, 300},  {2, 1000},
                                                             {2, 1000}, {2, 1000}, {3, 1000}};
    EXPECT_EQ(phases, want);
}

TEST(TrnLightMapSteps, AStepWordBeyondPackingIsReported) {
    LightWorld world;
    TrnChunk* chunk = world.Chunk(0, 0);
    TrnTextureTask task = {};
    task.phase = 2;
    task.step = 2 * TRN_TEX_STEP_PACK;
    int64_t budget = 100000;
    EXPECT_ASSERT_DEATH(TrnTexRunPhase(world.t, &task, chunk, &budget),
                        "No valid case for switch variable 'task->step'");
}

// ---- the chunk's light texture ------------------------------------------------------------------------------
constexpr uint32_t kLightTextureKey = HandleKey('g', 'r', 't', 'x');

TEST(TrnLightMapTexture, TheMapGetsANewReferenceAndTheBuiltLevel) {
    LightWorld world(2, 1);
    const uint32_t sample[2] = {40, 7}; // chunk (1, 0)
    // 9 is not a level these tests use, so a 0 read back must have been written by the call, which
    // sets the level even when it returns null.
    int32_t level = 9;
    EXPECT_EQ(TrnTexGetChunkLightMap(world.t, sample, &level), nullptr) << "no record";
    EXPECT_EQ(level, 0);
    TrnChunk* chunk = world.Chunk(1, 0);
    level = 9;
    EXPECT_EQ(TrnTexGetChunkLightMap(world.t, sample, &level), nullptr) << "no light texture";
    HGrTexture light = GrBuildSolidTexture(0x80000000);
    TrnChunkSetLightTexture(chunk, light);
    chunk->textureLevel[1] = 2;
    // Counted after the chunk has been given the texture, so the rise below is due to the query
    // alone.
    const int32_t before = HandleGetObject(light, kLightTextureKey)->m_refCount;
    HGrTexture got = TrnTexGetChunkLightMap(world.t, sample, &level);
    ASSERT_NE(got, nullptr);
    // The objects are compared, not the handles, since two handles can refer to one object.
    EXPECT_EQ(HandleGetObject(got, kLightTextureKey), HandleGetObject(light, kLightTextureKey));
    EXPECT_EQ(HandleGetObject(light, kLightTextureKey)->m_refCount, before + 1);
    EXPECT_EQ(level, 2);
    HandleClose(got);
    EXPECT_EQ(HandleGetObject(light, kLightTextureKey)->m_refCount, before) << "closed by the caller";
    HandleClose(light);
}

TEST(TrnLightMapTexture, ACoordinateBeyondTheDimsIsReported) {
    LightWorld world(2, 1);
    const uint32_t beyond[2] = {64, 0};
    EXPECT_ASSERT_DEATH(TrnTexGetChunkLightMap(world.t, beyond, nullptr),
                        "coord.x < terrainPtr->dims.x && coord.y < terrainPtr->dims.y");
}

// ---- shadows and intensity ------------------------------------------------------------------------------------
TEST(TrnLightShadows, AChunkDecodesItsOwnBitmapAndACorruptEntryTexturesClear) {
    LightWorld world(2, 1);
    world.Chunk(1, 0);
    // Chunk 1's stored bitmap: a square of shadow; chunk 0 keeps the shared clear one.
    std::vector<uint8_t> bitmap(TRN_SHADOW_BITMAP_BYTES, 0);
    for (unsigned y = 40; y < 60; ++y)
        for (unsigned x = 30; x < 90; ++x)
            SetBit(bitmap.data(), x, y);
    std::vector<uint8_t> packed(TRN_SHADOW_BITMAP_BYTES);
    unsigned size = 0;
    TrnShadowEncode(bitmap.data(), TRN_SHADOW_TEXELS, TRN_SHADOW_STRIDE, TRN_SHADOW_TEXELS, TRN_SHADOW_BITMAP_BYTES,
                    packed.data(), &size);
    // Entries run in rows of chunks, so entry 1 is chunk (1, 0). It is pointed at a local buffer,
    // which must stay in place until the step has decoded it.
    TrnShadowEntry& entry = world.t->mapMgr.shadow.entries[1];
    entry.byteCount = size;
    entry.bytes = packed.data();

    TrnTextureTask task = {};
    task.coord[0] = 1;
    task.phase = 1;
    // One unit less than the step costs: it must return 0 and leave the phase alone, so that the
    // task can try again with a larger budget.
    int64_t budget = 299;
    EXPECT_EQ(TrnTexShadowStep(&world.t->tex, world.t, &task, &budget), 0);
    EXPECT_EQ(task.phase, 1u);
    budget = 300;
    ASSERT_EQ(TrnTexShadowStep(&world.t->tex, world.t, &task, &budget), 1);
    EXPECT_EQ(budget, 0);
    EXPECT_EQ(task.phase, 2u);
    EXPECT_EQ(task.step, 0u);
    EXPECT_EQ(memcmp(world.t->tex.shadowBits, bitmap.data(), TRN_SHADOW_BITMAP_BYTES), 0);

    // A row that stops short: the bitmap left by the last chunk must not shade this one.
    const uint8_t corrupt[3] = {0, 5, 7};
    entry.byteCount = sizeof(corrupt);
    entry.bytes = corrupt;
    LogCapture log;
    task.phase = 1;
    budget = 300;
    ASSERT_EQ(TrnTexShadowStep(&world.t->tex, world.t, &task, &budget), 1);
    EXPECT_EQ(task.phase, 2u);
    // The scratch still held the square from the first decode, so zeros throughout show that the
    // failed entry cleared it.
    for (unsigned i = 0; i < TRN_SHADOW_BITMAP_BYTES; ++i)
        ASSERT_EQ(world.t->tex.shadowBits[i], 0u) << i;
    unsigned reported = 0;
    for (const std::string& line : g_logged)
        reported += line.find("Shadow decompression failure") != std::string::npos;
    EXPECT_EQ(reported, 1u);
}

// Heights of a 64 x 64 terrain in chunk order: a slope, a bump and some roughness.
TerrainBloated LitTerrain(float angle) {
    TerrainBloated bloated = TerrainBloated::Flat(64, 64, 0);
    bloated.lightAngle = angle;
    bloated.range = 4 * 3072.0f;
    for (uint32_t cy = 0; cy < 2; ++cy)
        for (uint32_t cx = 0; cx < 2; ++cx)
            for (uint32_t j = 0; j < 32; ++j)
                for (uint32_t i = 0; i < 32; ++i) {
                    const float x = (float)(32 * cx + i), y = (float)(32 * cy + j);
                    const float bump = 900.0f * std::exp(-((x - 40) * (x - 40) + (y - 20) * (y - 20)) / 60.0f);
                    // Heights lie chunk after chunk, each in 32 rows of 32: point (33, 2) is in
                    // chunk (1, 0), at index (32 + 2) * 32 + 1 = 1089.
                    bloated.heights[((cy * 2 + cx) * 32 + j) * 32 + i] =
                        -(15.0f * x + bump + 30.0f * std::sin(x * 1.3f + y * 0.7f));
                }
    const uint32_t dims[2] = {64, 64};
    const float lightDir[3] = {std::cos(angle), 0, std::sin(angle)};
    TArray<uint8_t> intensity;
    // The stored bytes are computed for the same angle that goes into the terrain data, which lets
    // a test expect them back after relighting.
    TrnIntensityBuild(dims, lightDir, bloated.heights.data(), &intensity);
    bloated.intensity.assign((const char*)intensity.Data(), intensity.Count());
    return bloated;
}

std::vector<uint8_t> IntensityRows(const LightWorld& world) {
    std::vector<uint8_t> rows;
    for (uint32_t y = 0; y < world.t->dims[1]; ++y)
        for (uint32_t x = 0; x < world.t->dims[0]; ++x)
            rows.push_back(*world.IntensityCell(x, y));
    return rows;
}

struct ImportedWorld : LightWorld {
    explicit ImportedWorld(const TerrainBloated& bloated) : LightWorld(1, 1) {
        // The base constructor has already made an empty terrain, which has to go before the
        // pointer is replaced. The base destructor then destroys the imported one.
        TrnDestroy(t);
        t = TrnImportFixture(bloated);
    }
};

TEST(TrnLightIntensity, RelightingUnderTheSameLightRewritesTheImportedBytes) {
    const TerrainBloated bloated = LitTerrain(0.7f);
    ImportedWorld world(bloated);
    ASSERT_NE(world.t, nullptr);
    const std::vector<uint8_t> imported = IntensityRows(world);
    // The data is in chunk order and the grid is read in rows, but the first 32 bytes are the same
    // cells in both.
    ASSERT_EQ(std::string(imported.begin(), imported.begin() + 32), bloated.intensity.substr(0, 32));
    // Scribble over the grid so that nothing passes by being left alone.
    for (uint32_t y = 0; y <= 64; ++y)
        for (uint32_t x = 0; x <= 64; ++x)
            *world.IntensityCell(x, y) = 3;
    for (uint32_t cy = 0; cy < 2; ++cy)
        for (uint32_t cx = 0; cx < 2; ++cx) {
            // Each rectangle is 33 corners a side, so neighbours share a row or column and the
            // last ones reach index 64. IntensityRows stops at 63, so the corner (64, 64) gets a
            // check of its own.
            const uint32_t rect[4] = {32 * cx, 32 * cy, 32 * cx + 33, 32 * cy + 33};
            TrnIntensityRect(&world.t->tex, world.t, rect);
        }
    EXPECT_EQ(IntensityRows(world), imported);
    EXPECT_NE(*world.IntensityCell(64, 64), 3u) << "the last row and column are computed too";
}

TEST(TrnLightIntensity, ANewLightAngleRelightsEveryWindowChunkBeforeItsTexturing) {
    TerrainBloated bloated = LitTerrain(0.7f);
    ImportedWorld world(bloated);
    ASSERT_NE(world.t, nullptr);
    // The first texturing is finished before the trace starts, so the recorded steps are those
    // that the new angle causes.
    Settle(world.t);
    LightTrace trace;
    TrnTexSetLightAngle(&world.t->tex, world.t, 0.3f);
    Settle(world.t);
    // Per chunk: the light step comes before the first texture step.
    for (uint32_t cy = 0; cy < 2; ++cy)
        for (uint32_t cx = 0; cx < 2; ++cx) {
            // -1 means not seen. A missing light step fails the first check below, and a missing
            // texture step fails the second, because -1 is not greater than the light step's
            // index.
            int light = -1, texture = -1;
            for (size_t i = 0; i < s_lightSteps.size(); ++i) {
                const TrnStepTrace& step = s_lightSteps[i];
                if (step.coord[0] != cx || step.coord[1] != cy)
                    continue;
                if (step.queue == TASK_LIGHT && light < 0)
                    light = (int)i;
                if (step.queue == TASK_TEXTURE && texture < 0)
                    texture = (int)i;
            }
            EXPECT_GE(light, 0) << cx << ", " << cy;
            EXPECT_GT(texture, light) << cx << ", " << cy;
        }
    const uint32_t dims[2] = {64, 64};
    const float lightDir[3] = {std::cos(0.3f), 0, std::sin(0.3f)};
    TArray<uint8_t> chunkOrder;
    TrnIntensityBuild(dims, lightDir, bloated.heights.data(), &chunkOrder);
    std::vector<uint8_t> want(64 * 64);
    // Turns chunk order into rows: for c = 3 and j = 0, the 32 bytes at 96 * 32 = 3072 go to 32 *
    // 64 + 32 = 2080.
    for (uint32_t c = 0; c < 4; ++c)
        for (uint32_t j = 0; j < 32; ++j)
            memcpy(&want[(32 * (c / 2) + j) * 64 + 32 * (c % 2)], chunkOrder.Data() + (c * 32 + j) * 32, 32);
    EXPECT_EQ(IntensityRows(world), want);
}

// ---- the opaque test ------------------------------------------------------------------------------------
TEST(TrnLightOpaque, AMaskedCellIsOpaqueAndLitGroundIsNot) {
    LightWorld world;
    // Cells 8 to 15 of rows 8 to 15 fully shaded by the mask.
    for (uint32_t y = 8; y < 16; ++y)
        world.Mask(0, 0)[4 * y + 1] = 0xFF;
    // The mask has to be set before this, because the texture that the query reads is made while
    // settling.
    Settle(world.t);
    const TrnChunk* chunk = world.Chunk(0, 0);
    ASSERT_NE(chunk->texture, nullptr);
    // World y runs against the cell rows, so it is measured down from the top edge: the centre of
    // row 12 is 12.5 * 96 = 1200 below it, at y = 3072 - 1200 = 1872.
    const float top = world.t->rect[3];
    EXPECT_TRUE(TrnQueryTextureOpaque(world.t, MathVec2{12.5f * 96, top - 12.5f * 96}));
    EXPECT_FALSE(TrnQueryTextureOpaque(world.t, MathVec2{25.5f * 96, top - 25.5f * 96}));
}

} // namespace TrnTexLightTestLocal

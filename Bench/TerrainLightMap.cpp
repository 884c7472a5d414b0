// Terrain light-map benchmark: one chunk's light map at texture levels 0 to 3 (its row
// steps and its packing; milliseconds per light map), and the DXT5 alpha blocks of the
// light maps per second beside libsquish compressing the same 8-bit maps as DXT5 alpha.
// The chunk's intensities come from a fractal terrain and its shadow bitmap holds a few
// discs, so the maps have smooth slopes and hard shadow edges.
//
// libsquish encodes the colour half too; every texel has the one shadow colour, which it
// takes in its single-colour path. Beside the speed ratio the program prints the alpha
// error of both (sum of squared differences from 255 - value after decoding with the
// image library's decoder) as a ratio: below 1, ours is closer. Nothing is asserted.
#include "Base/Rtl/Startup.h"
#include "Bench/BenchRatio.h"
#include "Bench/TerrainFbm.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Map/Terrain/TerrainLocal.h"
#include "Engine/Startup/WorldStartup.h"

#include <benchmark/benchmark.h>
#include <squish.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kLightShadowWord = 0x3010;

TrnTerrain* s_lightTerrain;
TrnChunk* s_lightChunk;
std::vector<std::vector<uint8_t>> s_lightMaps; // the 8-bit map of each level

// A one-chunk terrain with fractal intensities and shadow discs, its chunk record made.
void LightSetUp() {
    const float rect[4] = {0, 0, 3072.0f, 3072.0f};
    s_lightTerrain = TrnCreate(rect, 0);
    TrnTexSetShadowColorWord(&s_lightTerrain->tex, nullptr, (uint16_t)kLightShadowWord);
    const uint32_t coord[2] = {0, 0};
    s_lightChunk = TrnChunkAcquire(&s_lightTerrain->chunkMgr, coord);
    TrnChunkSetCoord(s_lightChunk, coord, s_lightTerrain->rect);

    const float lightDir[3] = {0.7660444f, 0, 0.6427876f};
    BlockGridCursor<uint8_t> cursor;
    cursor.grid = &s_lightTerrain->mapMgr.intensity;
    const uint32_t all[4] = {0, 0, 33, 33};
    memcpy(cursor.rect, all, sizeof(all));
    BlockGridCursorSeek(&cursor, 0, 0);
    for (uint32_t y = 0; y < 33; ++y)
        for (uint32_t x = 0; x < 33; ++x, TrnGridByteCursorNext(&cursor)) {
            const float fx = (float)x, fy = (float)y;
            *cursor.cell = TrnIntensityCompute(TrnFbmHeight(fx, fy), TrnFbmHeight(fx, fy - 1), TrnFbmHeight(fx - 1, fy),
                                               TrnFbmHeight(fx + 1, fy), TrnFbmHeight(fx, fy + 1), lightDir);
        }
    uint8_t* bits = s_lightTerrain->tex.shadowBits;
    memset(bits, 0, TRN_SHADOW_BITMAP_BYTES);
    const int discs[4][3] = {{60, 70, 30}, {190, 120, 45}, {100, 220, 20}, {250, 250, 35}};
    for (const auto& d : discs)
        for (int y = 0; y < (int)TRN_SHADOW_TEXELS; ++y)
            for (int x = 0; x < (int)TRN_SHADOW_TEXELS; ++x)
                if ((x - d[0]) * (x - d[0]) + (y - d[1]) * (y - d[1]) < d[2] * d[2])
                    bits[y * TRN_SHADOW_STRIDE + x / 8] |= (uint8_t)(0x80 >> (x % 8));
}

// Phase 2 of the chunk at a level: its row steps, then (pack) its packing.
void LightBuild(unsigned level, bool pack) {
    s_lightChunk->textureLevel[1] = (int32_t)level;
    TrnTextureTask task = {};
    task.phase = 2;
    while (task.phase == 2 && (pack || task.step < TRN_TEX_STEP_PACK)) {
        int64_t budget = 100000;
        TrnTexLightStep(&s_lightTerrain->tex, s_lightTerrain, &task, s_lightChunk, &budget);
    }
    GrImageFree(s_lightTerrain->tex.m_lightMap);
    s_lightTerrain->tex.m_lightMap = nullptr;
}

void LightMapLevel(benchmark::State& state) {
    for (auto _ : state)
        LightBuild((unsigned)state.range(0), true);
}
BENCHMARK(LightMapLevel)->ArgName("level")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

size_t LightBlocks() {
    size_t blocks = 0;
    for (const std::vector<uint8_t>& map : s_lightMaps)
        blocks += map.size() / 16;
    return blocks;
}

// Every 4 x 4 block of every level's map, encoded by one of the two.
void LightEncodeAll(bool squishing, std::vector<uint8_t>* out) {
    out->resize(LightBlocks() * 16);
    uint8_t* at = out->data();
    for (const std::vector<uint8_t>& map : s_lightMaps) {
        const unsigned side = (unsigned)std::sqrt((double)map.size());
        for (unsigned by = 0; by < side / 4; ++by)
            for (unsigned bx = 0; bx < side / 4; ++bx, at += 16) {
                const uint8_t* values = &map[4 * by * side + 4 * bx];
                if (!squishing) {
                    TrnDxt5AlphaBlock(values, side, kLightShadowWord | kLightShadowWord << 16, at);
                    continue;
                }
                uint8_t rgba[64];
                for (unsigned t = 0; t < 16; ++t) {
                    rgba[4 * t] = (uint8_t)((kLightShadowWord >> 11 & 31) << 3);
                    rgba[4 * t + 1] = (uint8_t)((kLightShadowWord >> 5 & 63) << 2);
                    rgba[4 * t + 2] = (uint8_t)((kLightShadowWord & 31) << 3);
                    rgba[4 * t + 3] = (uint8_t)(255 - values[(t / 4) * side + t % 4]);
                }
                squish::Compress(rgba, at, squish::kDxt5 | squish::kColourRangeFit);
            }
    }
}

double LightAlphaError(const std::vector<uint8_t>& blocks) {
    unsigned alphaEnc = 0, alphaMode = 0;
    ImgDxtGetFormatCoding(GR_FORMAT_DXT5, &alphaEnc, &alphaMode);
    double sum = 0;
    const uint8_t* at = blocks.data();
    for (const std::vector<uint8_t>& map : s_lightMaps) {
        const unsigned side = (unsigned)std::sqrt((double)map.size());
        for (unsigned by = 0; by < side / 4; ++by)
            for (unsigned bx = 0; bx < side / 4; ++bx, at += 16) {
                uint32_t texels[16];
                ImgDxtDecodeBlock(texels, at, alphaEnc, alphaMode);
                for (unsigned t = 0; t < 16; ++t) {
                    const double d = (double)(texels[t] >> 24) - (255.0 - map[(4 * by + t / 4) * side + 4 * bx + t % 4]);
                    sum += d * d;
                }
            }
    }
    return sum;
}

void AlphaBlocks(benchmark::State& state, bool squishing) {
    std::vector<uint8_t> out;
    for (auto _ : state) {
        LightEncodeAll(squishing, &out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed((int64_t)(state.iterations() * LightBlocks()));
}
BENCHMARK_CAPTURE(AlphaBlocks, ours, false)->Name("AlphaBlocks/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AlphaBlocks, squish, true)->Name("AlphaBlocks/squish")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupImg, g_startupImgCount);
    StartupRun(g_startupGr, g_startupGrCount);
    StartupRun(g_startupWorld, g_startupWorldCount); // the light map's reciprocals among them
    TrnTableInit();
    LightSetUp();
    // The 8-bit maps of the four levels, as the row steps leave them in the scratch.
    for (unsigned level = 0; level < TRN_TEX_LEVELS; ++level) {
        LightBuild(level, false);
        const unsigned side = 256u >> level;
        s_lightMaps.emplace_back(s_lightTerrain->tex.lightScratch, s_lightTerrain->tex.lightScratch + side * side);
    }
    benchmark::Initialize(&argc, argv);
    BenchPairRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    printf("\nmilliseconds per light map (row steps and packing):\n");
    for (unsigned level = 0; level < TRN_TEX_LEVELS; ++level)
        printf("  level %u %8.3f ms\n", level,
               reporter.Times().Measured("LightMapLevel/level:" + std::to_string(level)) * 1e3);
    reporter.PrintRatio("DXT5 alpha blocks per second", "AlphaBlocks/ours", "AlphaBlocks/squish");
    std::vector<uint8_t> ours, theirs;
    LightEncodeAll(false, &ours);
    LightEncodeAll(true, &theirs);
    const double ourError = LightAlphaError(ours), theirError = LightAlphaError(theirs);
    printf("alpha squared error: ours %.0f, squish %.0f, ratio ours / squish %.2f (below 1: ours is closer)\n",
           ourError, theirError, theirError > 0 ? ourError / theirError : 0);
    BenchSummaryLine("DXT5 alpha error (ours / squish, lower is better)", "squish",
                     theirError > 0 ? ourError / theirError : 0);

    GrImageFree(s_lightTerrain->tex.m_lightMap);
    s_lightTerrain->tex.m_lightMap = nullptr;
    TrnDestroy(s_lightTerrain);
    benchmark::Shutdown();
    StartupShutdown();
    return BenchExitCode();
}

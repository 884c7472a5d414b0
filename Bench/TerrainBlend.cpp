// The ground's DXT1 block arithmetic beside libsquish: blocks per second for blending three
// tile layers into one DXT1 block and for reducing 2 x 2 blocks to the next level, against
// libsquish's range fit and cluster fit encoding the same blended (or averaged) texels,
// which the reference is handed ready made. After the speeds, the RGB error of each
// encoder's blocks against the exact texels (RMSE in 8-bit units, decoded by the image
// library). Then a whole level-0 colour texture of a chunk (texture phases 3 and 4: the
// cells' layers composed at levels 0 to 3, the rest reduced) in milliseconds, beside
// libsquish encoding the same texels, blended exactly from the decoded tile layers, for
// every level, with the RMSE of each at level 0. Reported only; nothing here is a pass mark.
#include "Engine/Gr/Img/Img.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Base/Rtl/Startup.h"
#include "Bench/BenchRatio.h"
#include "Tests/Fixtures/TileTextureWriter.h"
#include <benchmark/benchmark.h>
#include <squish.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Every blend, reduce and squish pass produces this many output blocks, so items per second means
// finished DXT1 blocks in all of them.
constexpr unsigned kBlocks = 4096;

// A layer is 16 bytes: 8 bytes of coverage at 4 bits a texel, then an 8-byte colour block of two
// 5/6/5 endpoints and sixteen 2-bit indices.
struct Stack {
    uint8_t layers[3][16];
};

// BuildInputs fills these four arrays once, before any benchmark is registered. Afterwards they
// are only read, so the speed runs and PrintErrors work on identical data.
std::vector<Stack> s_stacks;
std::vector<uint8_t> s_blended;  // RGBA8, 64 bytes a stack: the exact blend of each stack
std::vector<uint8_t> s_sources;  // kBlocks x 4 DXT1 blocks, rows of 2
std::vector<uint8_t> s_averaged; // RGBA8, the exact 2 x 2 averages of each group

inline unsigned Expand5(unsigned v) {
    return v << 3 | v >> 2;
}
inline unsigned Expand6(unsigned v) {
    return v << 2 | v >> 4;
}

// The block's texels at 5/6/5 bits, four-colour palette in integer thirds.
void Texels565(const uint8_t* block, unsigned out[16][3]) {
    unsigned p[4][3];
    for (unsigned i = 0; i < 2; ++i) {
        const unsigned w = block[2 * i] | block[2 * i + 1] << 8;
        p[i][0] = w >> 11, p[i][1] = w >> 5 & 0x3F, p[i][2] = w & 0x1F;
    }
    for (unsigned ch = 0; ch < 3; ++ch) {
        // Adding 1 before dividing rounds to the nearest third: for endpoints 31 and 0 the entries
        // are 63 / 3 = 21 and 32 / 3 = 10. The palette is always the four-colour one, whatever the
        // order of the endpoints.
        p[2][ch] = (2 * p[0][ch] + p[1][ch] + 1) / 3;
        p[3][ch] = (p[0][ch] + 2 * p[1][ch] + 1) / 3;
    }
    // Without the cast, block[7] would be shifted as a signed int and could reach the sign bit.
    // Texel 0 owns the lowest two bits, texel 15 the highest two.
    const uint32_t indices = block[4] | block[5] << 8 | block[6] << 16 | (uint32_t)block[7] << 24;
    for (unsigned t = 0; t < 16; ++t)
        memcpy(out[t], p[indices >> (2 * t) & 3], sizeof out[t]);
}

// Takes channels in 5/6/5 units that may be fractional and rounds them once, at the end, so the
// blend or average before it loses nothing to 8-bit steps. A red of 15.5 becomes 127.5 and is
// stored as 128.
void ToRgba(const double texels[16][3], uint8_t* rgba) {
    for (unsigned t = 0; t < 16; ++t) {
        rgba[4 * t + 0] = (uint8_t)std::lround(texels[t][0] * 255.0 / 31.0);
        rgba[4 * t + 1] = (uint8_t)std::lround(texels[t][1] * 255.0 / 63.0);
        rgba[4 * t + 2] = (uint8_t)std::lround(texels[t][2] * 255.0 / 31.0);
        rgba[4 * t + 3] = 255;
    }
}

// Tile-like blocks: a colour ramp per block, smooth coverage shapes per layer.
void BuildInputs() {
    // The fixed seed gives the same blocks on every run. Stacks and reduction groups draw from
    // this one generator in turn, so an extra draw in the first loop also changes every group made
    // in the second.
    std::mt19937 random(2024);
    auto block = [&](uint8_t* out) {
        const unsigned r = random() % 32, g = random() % 64, b = random() % 32;
        const uint16_t c0 = (uint16_t)(r << 11 | g << 5 | b);
        const uint16_t c1 = (uint16_t)((r / 2) << 11 | (g / 2) << 5 | (b / 2));
        const uint32_t indices = (uint32_t)random();
        // A DXT1 block is read with four colours only when its first endpoint is the larger.
        // Halving each channel keeps c0 above c1 except for black, where both are 0 and every
        // palette entry is black anyway.
        const uint16_t hi = c0 > c1 ? c0 : c1, lo = c0 > c1 ? c1 : c0;
        out[0] = (uint8_t)hi, out[1] = (uint8_t)(hi >> 8), out[2] = (uint8_t)lo, out[3] = (uint8_t)(lo >> 8);
        memcpy(out + 4, &indices, 4);
    };
    s_stacks.resize(kBlocks);
    s_blended.resize(kBlocks * 64);
    for (unsigned i = 0; i < kBlocks; ++i) {
        Stack& s = s_stacks[i];
        for (unsigned l = 0; l < 3; ++l) {
            uint64_t coverage = 0;
            // The edge lies between -2 and 5 and shifts a diagonal ramp across the block. With
            // edge 1, texels where x + y is 2, 3 and 4 get 5, 10 and 15; smaller sums clamp to 0
            // and larger ones to 15. Layer 0 is fully covered everywhere.
            const int edge = (int)(random() % 8) - 2;
            for (unsigned t = 0; t < 16; ++t) {
                const int v = l == 0 ? 15 : std::min(15, std::max(0, ((int)(t % 4) + (int)(t / 4) - edge) * 5));
                // The value is widened before the shift because texel 15 lands at bit 60. The
                // blend below reads the nibbles back with the same shifts.
                coverage |= (uint64_t)v << (4 * t);
            }
            memcpy(s.layers[l], &coverage, 8);
            block(s.layers[l] + 8);
        }
        double work[16][3];
        unsigned texels[16][3];
        Texels565(s.layers[0] + 8, texels);
        // The base layer is copied without looking at its coverage, which is 15 for every texel.
        // The two layers above are then composited over it in order, so swapping them would change
        // the result.
        for (unsigned t = 0; t < 16; ++t)
            for (unsigned ch = 0; ch < 3; ++ch)
                work[t][ch] = texels[t][ch];
        for (unsigned l = 1; l < 3; ++l) {
            uint64_t coverage;
            memcpy(&coverage, s.layers[l], 8);
            Texels565(s.layers[l] + 8, texels);
            for (unsigned t = 0; t < 16; ++t) {
                // Fifteen is full cover, so a nibble of 5 weighs the layer by one third and leaves
                // two thirds of what lies beneath.
                const double a = (double)(coverage >> (4 * t) & 0xF) / 15.0;
                for (unsigned ch = 0; ch < 3; ++ch)
                    work[t][ch] = a * texels[t][ch] + (1 - a) * work[t][ch];
            }
        }
        ToRgba(work, &s_blended[(size_t)i * 64]);
    }
    s_sources.resize((size_t)kBlocks * 4 * 8);
    s_averaged.resize(kBlocks * 64);
    for (unsigned i = 0; i < kBlocks; ++i) {
        // A group is 32 bytes: upper left, upper right, lower left and lower right block, 8 bytes
        // each. ReduceOurs and PrintErrors step through s_sources by the same 32.
        uint8_t* group = &s_sources[(size_t)i * 32];
        for (unsigned q = 0; q < 4; ++q)
            block(group + 8 * q);
        unsigned quads[4][16][3];
        for (unsigned q = 0; q < 4; ++q)
            Texels565(group + 8 * q, quads[q]);
        double averaged[16][3];
        for (unsigned y = 0; y < 4; ++y)
            for (unsigned x = 0; x < 4; ++x) {
                // Each output texel averages a 2 x 2 square inside one source block. For x = 3, y
                // = 1 that is block 1 with t = 10, so texels 10, 11, 14 and 15 are summed.
                const unsigned(&from)[16][3] = quads[(y / 2) * 2 + x / 2];
                const unsigned t = 2 * (y % 2) * 4 + 2 * (x % 2);
                for (unsigned ch = 0; ch < 3; ++ch)
                    averaged[y * 4 + x][ch] =
                        (from[t][ch] + from[t + 1][ch] + from[t + 4][ch] + from[t + 5][ch]) / 4.0;
            }
        ToRgba(averaged, &s_averaged[(size_t)i * 64]);
    }
}

void BlendOurs(benchmark::State& state) {
    uint8_t out[8];
    for (auto _ : state) {
        for (const Stack& s : s_stacks) {
            // The layers go in bottom to top, as a pointer to the first and a pointer past the
            // last.
            const uint8_t* layers[3] = {s.layers[0], s.layers[1], s.layers[2]};
            TrnDxtBlend(layers, layers + 3, out);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed((int64_t)state.iterations() * kBlocks);
}

void ReduceOurs(benchmark::State& state) {
    uint8_t out[8];
    for (auto _ : state) {
        // Each group is stored as two rows of two blocks.
        for (unsigned i = 0; i < kBlocks; ++i) {
            TrnDxtReduce(&s_sources[(size_t)i * 32], 2, out);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed((int64_t)state.iterations() * kBlocks);
}

// The texels arrive by pointer, so registering a benchmark binds an address and not a copy of the
// whole vector. Each source block is 64 bytes of RGBA8, sixteen texels row by row, the layout
// squish::Compress reads.
void Squish(benchmark::State& state, const std::vector<uint8_t>* texels, int fit) {
    uint8_t out[8];
    for (auto _ : state) {
        for (unsigned i = 0; i < kBlocks; ++i) {
            squish::Compress(&(*texels)[(size_t)i * 64], out, squish::kDxt1 | fit);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed((int64_t)state.iterations() * kBlocks);
}

double Rmse(const std::vector<uint8_t>& exact, const std::vector<uint8_t>& blocks) {
    unsigned kind = 0, mode = 0;
    ImgDxtGetFormatCoding(GR_FORMAT_DXT1, &kind, &mode);
    double sum = 0;
    for (unsigned i = 0; i < kBlocks; ++i) {
        uint32_t texels[16];
        ImgDxtDecodeBlock(texels, &blocks[(size_t)i * 8], kind, mode);
        for (unsigned t = 0; t < 16; ++t) {
            const uint8_t* want = &exact[(size_t)i * 64 + 4 * t];
            // The decoder packs red at bit 16, green at 8 and blue at 0, while the exact bytes
            // start with red. The differences are taken as int, so a negative one doesn't wrap
            // before it is squared.
            const int got[3] = {(int)(texels[t] >> 16 & 0xFF), (int)(texels[t] >> 8 & 0xFF), (int)(texels[t] & 0xFF)};
            for (unsigned ch = 0; ch < 3; ++ch)
                sum += (double)(got[ch] - want[ch]) * (got[ch] - want[ch]);
        }
    }
    // Each block adds 48 squares, 16 texels by 3 channels. Alpha is left out.
    return std::sqrt(sum / (kBlocks * 48.0));
}

// Encodes everything once more outside the timed loops, since those overwrite a single 8-byte
// output and keep no blocks to measure.
void PrintErrors() {
    std::vector<uint8_t> ours(kBlocks * 8), range(kBlocks * 8), cluster(kBlocks * 8);
    const struct {
        const char* name;
        const std::vector<uint8_t>* exact;
        bool blend;
    } cases[] = {{"Blend", &s_blended, true}, {"Reduce", &s_averaged, false}};
    printf("RGB RMSE against the exact texels (8-bit units; ratio = squish's / ours, above 1: ours is closer)\n");
    for (const auto& c : cases) {
        for (unsigned i = 0; i < kBlocks; ++i) {
            if (c.blend) {
                const Stack& s = s_stacks[i];
                const uint8_t* layers[3] = {s.layers[0], s.layers[1], s.layers[2]};
                TrnDxtBlend(layers, layers + 3, &ours[(size_t)i * 8]);
            } else {
                TrnDxtReduce(&s_sources[(size_t)i * 32], 2, &ours[(size_t)i * 8]);
            }
            squish::Compress(&(*c.exact)[(size_t)i * 64], &range[(size_t)i * 8], squish::kDxt1 | squish::kColourRangeFit);
            squish::Compress(&(*c.exact)[(size_t)i * 64], &cluster[(size_t)i * 8],
                             squish::kDxt1 | squish::kColourClusterFit);
        }
        const double e[3] = {Rmse(*c.exact, ours), Rmse(*c.exact, range), Rmse(*c.exact, cluster)};
        printf("  %-7s ours %.2f  squish range %.2f (%.2f)  squish cluster %.2f (%.2f)\n", c.name, e[0], e[1],
               e[1] / e[0], e[2], e[2] / e[0]);
    }
}

// ---- a chunk's colour texture ------------------------------------------------------------------------
TrnTerrain* s_terrain;
std::vector<std::vector<uint8_t>> s_chunkTexels; // RGBA8 of each level, the exact composition
std::vector<std::vector<uint8_t>> s_chunkOurs;   // our DXT1 levels

// The arguments are already in 5/6/5 units: red and blue go up to 31, green up to 63. Larger
// values would spill into the neighbouring channel.
uint16_t Rgb(unsigned r, unsigned g, unsigned b) {
    return (uint16_t)(r << 11 | g << 5 | b);
}

// A terrain of one chunk, four tile textures of four types in patches, cell bits unset.
void BuildTerrain() {
    // A cell is 96 units wide, so 3,072 units make 32 cells and exactly one chunk.
    const float rect[4] = {0, 0, 3072.0f, 3072.0f};
    s_terrain = TrnCreate(rect, 0);
    const float camera[3] = {1536, 1536, -500}, look[3] = {1536, 1636, 0};
    TrnUpdateFrame(s_terrain, camera, look, 0);
    // Drains the tasks queued by the frame update before the tile data is written. The cap of
    // 1,000 passes ends the loop even if the queue never empties.
    for (unsigned i = 0; i < 1000 && s_terrain->tasks.total; ++i)
        TrnRunTasks(s_terrain, 0);
    const uint8_t types[4] = {0, 1, 2, 3};
    TrnMapSetTileTypes(&s_terrain->mapMgr, 4, types);
    std::mt19937 random(9);
    // The bound is inclusive because a cell takes its layers from four corners: the last row and
    // column of cells read the samples at index 32.
    for (uint32_t y = 0; y <= CHUNK_SIZE; ++y)
        for (uint32_t x = 0; x <= CHUNK_SIZE; ++x) {
            const uint32_t rc[4] = {x, y, x + 1, y + 1};
            BlockGridCursor<uint8_t> cursor;
            TrnMapTileCursor(&cursor, s_terrain, rc);
            // The wave runs from about -2 to 2.7, so the sum is clamped to the four tile ids
            // before the cast truncates it. A wave of 0.8 gives 2.3 and therefore tile 2.
            const double wave = std::sin(x * 0.35) + std::cos(y * 0.27) + (random() % 100) / 150.0;
            *cursor.cell = (uint8_t)std::min(3.0, std::max(0.0, 1.5 + wave));
        }
    const TileQuadrant tiles[4][4] = {
        {{Rgb(6, 30, 4)}, {Rgb(8, 36, 6)}, {Rgb(5, 26, 3)}, {Rgb(9, 40, 5)}},
        {{Rgb(20, 36, 10)}, {Rgb(22, 40, 12)}, {Rgb(18, 32, 9)}, {Rgb(24, 44, 14)}},
        {{Rgb(16, 30, 16)}, {Rgb(18, 34, 18)}, {Rgb(14, 26, 14)}, {Rgb(20, 38, 20)}},
        {{Rgb(28, 56, 28)}, {Rgb(30, 60, 30)}, {Rgb(26, 52, 26)}, {Rgb(31, 63, 31)}},
    };
    TrnTileAtlas* atlas = &s_terrain->tex.atlas;
    // The array must have its four entries before the loop assigns tiles[i] by index.
    ArraySetCount(&atlas->tiles, 4);
    TrnTileAtlasReset(atlas, 4);
    for (unsigned i = 0; i < 4; ++i) {
        const std::vector<uint8_t> file = TileTextureFile(tiles[i]);
        TArray<uint8_t> bloated;
        TrnTileTextureBloat((uint32_t)file.size(), file.data(), &bloated);
        TrnTileTexture* record = new (MEM_ALLOC(sizeof(TrnTileTexture), MEM_FLAG_ZERO)) TrnTileTexture;
        const char16_t name[2] = {(char16_t)(u'a' + i), 0};
        // The count of 2 includes the terminator, which StrHashI needs to find the end of the
        // name. The names differ, "a" to "d", so each record goes into the cache under its own
        // name's hash.
        ArrayAssign(&record->name, name, 2);
        TrnTileReadBloated(record, bloated.Count(), bloated.Data());
        atlas->cache.Add(record, StrHashI(record->name.Data()));
        // The cache and the tile array refer to the same record, which BuildChunkTexels later
        // reads through tiles for its decoded layers.
        atlas->tiles[i] = record;
        TrnTileAtlasAdd(atlas, record);
    }
}

TrnChunk* Chunk() {
    const uint32_t coord[2] = {0, 0};
    return TrnChunkGet(&s_terrain->chunkMgr, coord);
}

// Phases 3 and 4 of a level-0 chunk; the image stays in the texturing state.
void ComposeChunk() {
    TrnChunk* chunk = Chunk();
    chunk->textureLevel[1] = 0;
    // Drops the image of the previous call first; otherwise every benchmark pass would leave one
    // behind. The image made here is read by BuildChunkTexels, and main frees the last one.
    GrImageFree(s_terrain->tex.m_loResBuffer);
    s_terrain->tex.m_loResBuffer = nullptr;
    TrnTextureTask task = {};
    task.phase = 3;
    // A phase may need more than one call, so the loop watches the phase number and hands out a
    // fresh budget each time. It relies on TrnTexRunPhase moving the phase on to 5.
    while (task.phase < 5) {
        int64_t budget = 1000000;
        TrnTexRunPhase(s_terrain, &task, chunk, &budget);
    }
}

unsigned LevelSide(unsigned k) {
    return 1024u >> k;
}

// The exact texels: every layer block of every cell decoded, composited by its alpha in
// floating point at levels 0 to 3, then 2 x 2 averages.
void BuildChunkTexels() {
    // The composition has to run first, because the loop below copies its levels out of
    // m_loResBuffer. The copies are needed since the timed passes free that image again.
    ComposeChunk();
    unsigned kind3 = 0, mode3 = 0;
    ImgDxtGetFormatCoding(GR_FORMAT_DXT3, &kind3, &mode3);
    const unsigned levels = 11;
    s_chunkTexels.assign(levels, {});
    s_chunkOurs.assign(levels, {});
    TrnTex* tex = &s_terrain->tex;
    for (unsigned k = 0; k < levels; ++k) {
        // Eleven levels run from 1,024 texels down to 1. Sides of 4, 2 and 1 all take one whole
        // block, as DXT1 stores nothing smaller.
        const uint32_t side = LevelSide(k), blocks = side > 4 ? side / 4 : 1;
        const uint8_t* bits = (const uint8_t*)tex->m_loResBuffer[k];
        s_chunkOurs[k].assign(bits, bits + (size_t)blocks * blocks * 8);
        s_chunkTexels[k].assign((size_t)blocks * blocks * 64, 0);
    }
    // Levels 0 to 3 from the layers, with the same variants the composition drew.
    uint8_t ids[33][33];
    for (uint32_t y = 0; y <= CHUNK_SIZE; ++y)
        for (uint32_t x = 0; x <= CHUNK_SIZE; ++x) {
            const uint32_t rc[4] = {x, y, x + 1, y + 1};
            BlockGridCursor<uint8_t> cursor;
            TrnMapTileCursor(&cursor, s_terrain, rc);
            ids[y][x] = *cursor.cell;
        }
    const uint32_t coord[2] = {0, 0};
    TrnTexComputeCornerOrder(tex, s_terrain, coord);
    for (unsigned b = 0; b < 4; ++b) {
        // Seeding again for each level restarts the variant sequence, so a cell gets the same base
        // variant at all four levels. This holds only while each cell draws once and the cells are
        // visited in the same order.
        TrnTexSeedChunk(tex, coord);
        // n is the number of blocks along a cell's side: 8, 4, 2 and 1 at levels 0 to 3. Level 3
        // is the last where a cell still fills a whole block, so the averaging takes over at level
        // 4.
        const uint32_t n = 8u >> b, rowBlocks = 256u >> b;
        for (uint32_t y = 0; y < CHUNK_SIZE; ++y)
            for (uint32_t x = 0; x < CHUNK_SIZE; ++x) {
                const uint8_t corners[4] = {ids[y][x], ids[y][x + 1], ids[y + 1][x], ids[y + 1][x + 1]};
                uint8_t types[4];
                for (unsigned c = 0; c < 4; ++c)
                    types[c] = s_terrain->mapMgr.tileTypes[corners[c]];
                const unsigned variant = TrnTexCellVariant(tex, 0);
                TrnCellLayer layers[4];
                unsigned count = TrnTexCellLayers(corners, types, tex->cornerOrder[32 * y + x], layers);
                // A cell can have up to four layers, but only the first three are composited.
                count = count < 3 ? count : 3;
                for (uint32_t j = 0; j < n; ++j)
                    for (uint32_t i = 0; i < n; ++i) {
                        double texels[16][3] = {};
                        for (unsigned e = 0; e < count; ++e) {
                            const TrnTileTexture* tile = tex->atlas.tiles[layers[e].tileId];
                            // The lowest layer takes its picture from the cell's variant and
                            // ignores alpha; the layers above are picked by their mask and blended
                            // by their decoded alpha.
                            const unsigned t = e ? layers[e].mask : g_trnBaseVariantTile[variant];
                            uint32_t decoded[16];
                            // Each picture is n x n blocks of 16 bytes, stored one after another.
                            // At level 1, picture 2, row 1, column 3 is block 2 * 16 + 4 + 3 = 39,
                            // at byte 624.
                            ImgDxtDecodeBlock(decoded, (const uint8_t*)tile->loRes[b] + 16 * (t * n * n + j * n + i),
                                              kind3, mode3);
                            for (unsigned q = 0; q < 16; ++q) {
                                const double a = e ? (decoded[q] >> 24) / 255.0 : 1.0;
                                for (unsigned ch = 0; ch < 3; ++ch) {
                                    const double c = decoded[q] >> (16 - 8 * ch) & 0xFF;
                                    texels[q][ch] = a * c + (1 - a) * texels[q][ch];
                                }
                            }
                        }
                        // Blocks are laid out row by row over the whole chunk, not cell by cell.
                        // At level 0, cell (2, 1) with i = 4 and j = 3 is block 11 * 256 + 20 =
                        // 2836.
                        uint8_t* out = &s_chunkTexels[b][64 * ((size_t)(y * n + j) * rowBlocks + x * n + i)];
                        for (unsigned q = 0; q < 16; ++q) {
                            for (unsigned ch = 0; ch < 3; ++ch)
                                out[4 * q + ch] = (uint8_t)std::lround(texels[q][ch]);
                            out[4 * q + 3] = 255;
                        }
                    }
            }
    }
    // Levels 4 on: 2 x 2 averages of the level above (stored block by block).
    auto at = [](std::vector<uint8_t>& level, uint32_t side, uint32_t x, uint32_t y) {
        const uint32_t blocks = side > 4 ? side / 4 : 1;
        return &level[64 * ((size_t)(y / 4) * blocks + x / 4) + 4 * ((y % 4) * 4 + x % 4)];
    };
    for (unsigned k = 4; k < levels; ++k) {
        const uint32_t side = LevelSide(k), above = LevelSide(k - 1);
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x)
                for (unsigned ch = 0; ch < 4; ++ch) {
                    unsigned sum = 0;
                    for (unsigned d = 0; d < 4; ++d)
                        sum += at(s_chunkTexels[k - 1], above, 2 * x + d % 2, 2 * y + d / 2)[ch];
                    // Adding 2 rounds to nearest, so a sum of 10 gives 3. Each level averages the
                    // already rounded bytes of the one above, and an alpha of 255 stays 255.
                    at(s_chunkTexels[k], side, x, y)[ch] = (uint8_t)((sum + 2) / 4);
                }
    }
}

void TextureOurs(benchmark::State& state) {
    for (auto _ : state)
        ComposeChunk();
    // One item is a whole texture with all its levels, in contrast to the single blocks counted by
    // the blend and reduce benchmarks.
    state.SetItemsProcessed((int64_t)state.iterations());
}

void TextureSquish(benchmark::State& state, int fit) {
    std::vector<uint8_t> out(8);
    for (auto _ : state)
        for (const std::vector<uint8_t>& level : s_chunkTexels)
            for (size_t at = 0; at < level.size(); at += 64) {
                squish::Compress(&level[at], out.data(), squish::kDxt1 | fit);
                benchmark::DoNotOptimize(out.data());
            }
    state.SetItemsProcessed((int64_t)state.iterations());
}

// Takes the block count from the encoded data, because levels differ in size, where Rmse assumes
// kBlocks.
double LevelRmse(const std::vector<uint8_t>& exact, const std::vector<uint8_t>& blocks) {
    unsigned kind = 0, mode = 0;
    ImgDxtGetFormatCoding(GR_FORMAT_DXT1, &kind, &mode);
    double sum = 0;
    const size_t count = blocks.size() / 8;
    for (size_t i = 0; i < count; ++i) {
        uint32_t texels[16];
        ImgDxtDecodeBlock(texels, &blocks[i * 8], kind, mode);
        for (unsigned t = 0; t < 16; ++t)
            for (unsigned ch = 0; ch < 3; ++ch) {
                const double d = (double)(texels[t] >> (16 - 8 * ch) & 0xFF) - exact[i * 64 + 4 * t + ch];
                sum += d * d;
            }
    }
    return std::sqrt(sum / ((double)count * 48.0));
}

void PrintTextureErrors() {
    printf("Level-0 chunk texture, RGB RMSE at levels 0 and 4 against the exact composition "
           "(ratio = squish's / ours)\n");
    // Level 0 is composed straight from the layers, while level 4 is the first one made by
    // reduction, so the pair shows the error of both ways.
    for (unsigned k : {0u, 4u}) {
        const std::vector<uint8_t>& exact = s_chunkTexels[k];
        std::vector<uint8_t> range(exact.size() / 8), cluster(exact.size() / 8);
        // Sixteen RGBA8 texels take 64 bytes and their DXT1 block 8, hence the two step sizes.
        for (size_t at = 0, i = 0; at < exact.size(); at += 64, i += 8) {
            squish::Compress(&exact[at], &range[i], squish::kDxt1 | squish::kColourRangeFit);
            squish::Compress(&exact[at], &cluster[i], squish::kDxt1 | squish::kColourClusterFit);
        }
        const double e[3] = {LevelRmse(exact, s_chunkOurs[k]), LevelRmse(exact, range), LevelRmse(exact, cluster)};
        printf("  level %u ours %.2f  squish range %.2f (%.2f)  squish cluster %.2f (%.2f)\n", k, e[0], e[1],
               e[1] / e[0], e[2], e[2] / e[0]);
    }
}

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupImg, g_startupImgCount);
    StartupRun(g_startupGr, g_startupGrCount);
    // The start-up lists and terrain tables come before the builders that call into the engine.
    // BuildTerrain must in turn precede BuildChunkTexels, which composes and reads that terrain's
    // chunk.
    TrnTableInit();
    BuildInputs();
    BuildTerrain();
    BuildChunkTexels();
    benchmark::RegisterBenchmark("Blend/ours", BlendOurs);
    benchmark::RegisterBenchmark("Blend/squish range", Squish, &s_blended, (int)squish::kColourRangeFit);
    benchmark::RegisterBenchmark("Blend/squish cluster", Squish, &s_blended, (int)squish::kColourClusterFit);
    benchmark::RegisterBenchmark("Reduce/ours", ReduceOurs);
    benchmark::RegisterBenchmark("Reduce/squish range", Squish, &s_averaged, (int)squish::kColourRangeFit);
    benchmark::RegisterBenchmark("Reduce/squish cluster", Squish, &s_averaged, (int)squish::kColourClusterFit);
    benchmark::RegisterBenchmark("Texture/ours", TextureOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Texture/squish range", TextureSquish, (int)squish::kColourRangeFit)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Texture/squish cluster", TextureSquish, (int)squish::kColourClusterFit)
        ->Unit(benchmark::kMillisecond);
    BenchRunWithRatios(&argc, argv);
    PrintErrors();
    PrintTextureErrors();
    // The image of the last ComposeChunk call is released while the terrain still exists, and the
    // pointer is cleared so that TrnDestroy finds no stale image.
    GrImageFree(s_terrain->tex.m_loResBuffer);
    s_terrain->tex.m_loResBuffer = nullptr;
    TrnDestroy(s_terrain);
    return BenchExitCode();
}

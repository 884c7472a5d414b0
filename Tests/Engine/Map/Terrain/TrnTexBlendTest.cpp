// The ground's tile blending: a cell's layers and base variant, the colour image of a
// chunk composed in phases 3 and 4 (costs, steps, levels) and checked against a compositor
// of this file that works from the fixture tiles' own shapes and colours, the tile atlas's
// slots, and the atlas coordinates of per-cell vertices.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Gr/Img/Img.h"
#include "Tests/Fixtures/TileTextureWriter.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace TrnTexBlendTestLocal {

// A terrain of one chunk, built and textured once.
struct BlendWorld {
    TrnTerrain* t;
    BlendWorld() {
        // A side of 3072 units is 32 cells of 96 units, so the terrain has exactly one chunk, at
        // coordinate {0, 0}.
        const float rect[4] = {0, 0, 3072.0f, 3072.0f};
        t = TrnCreate(rect, 0);
        const float camera[3] = {1536, 1536, -500}, look[3] = {1536, 1636, 0};
        // One frame queues the chunk's work and the loop drains it, so tests start with nothing
        // pending. The limit of 1000 rounds ends the loop even if the queue does not empty.
        TrnUpdateFrame(t, camera, look, 0);
        for (unsigned i = 0; i < 1000 && t->tasks.total; ++i)
            TrnRunTasks(t, 0);
    }
    ~BlendWorld() { TrnDestroy(t); }
    BlendWorld(const BlendWorld&) = delete;
    BlendWorld& operator=(const BlendWorld&) = delete;
    TrnChunk* Chunk() const {
        const uint32_t coord[2] = {0, 0};
        return TrnChunkGet(&t->chunkMgr, coord);
    }
    // Writes one corner's tile id straight into the map's grid. Corners run from 0 to CHUNK_SIZE
    // inclusive, because the last cells take their right and bottom corners from index 32.
    void SetId(uint32_t x, uint32_t y, uint8_t id) {
        const uint32_t rect[4] = {x, y, x + 1, y + 1};
        BlockGridCursor<uint8_t> cursor;
        TrnMapTileCursor(&cursor, t, rect);
        ASSERT_NE(cursor.cell, nullptr);
        *cursor.cell = id;
    }
    // Four cells share a byte, two bits each, the lowest x in the lowest bits. Cell (5, 0) is in
    // byte 1 at shift 2, and its old value is cleared before the new one goes in. The value must
    // be 0 to 3, or it runs into the neighbouring cell.
    void SetCellBits(uint32_t x, uint32_t y, unsigned bits) {
        TrnCellBits& cells = t->mapMgr.cellBits;
        uint8_t& byte = cells.bits[y * (cells.width / 4) + x / 4];
        byte = (uint8_t)((byte & ~(3u << (2 * (x % 4)))) | bits << (2 * (x % 4)));
    }
    // Tile textures made from the fixture's quadrants, placed as the tile list places them.
    void SetTiles(const std::vector<std::vector<TileQuadrant>>& tiles) {
        TrnTileAtlas* atlas = &t->tex.atlas;
        ArraySetCount(&atlas->tiles, (unsigned)tiles.size());
        // The reset has to come before the loop: it lays out the slots for this number of tiles,
        // and TrnTileAtlasAdd then places the records in them one by one.
        TrnTileAtlasReset(atlas, (unsigned)tiles.size());
        ArraySetCount(&t->tex.tileColors, (unsigned)tiles.size());
        for (unsigned i = 0; i < tiles.size(); ++i) {
            const std::vector<uint8_t> file = TileTextureFile(tiles[i].data());
            TArray<uint8_t> bloated;
            ASSERT_TRUE(TrnTileTextureBloat((uint32_t)file.size(), file.data(), &bloated));
            TrnTileTexture* record = new (MEM_ALLOC(sizeof(TrnTileTexture), MEM_FLAG_ZERO)) TrnTileTexture;
            // The names (tilea, tileb, ...) must differ because the cache below is keyed by the
            // hash of the name. The stored count includes the terminating zero.
            const std::u16string name = u"tile" + std::u16string(1, (char16_t)(u'a' + i));
            ArrayAssign(&record->name, name.c_str(), (unsigned)name.size() + 1);
            ASSERT_TRUE(TrnTileReadBloated(record, bloated.Count(), bloated.Data()));
            atlas->cache.Add(record, StrHashI(record->name.Data()));
            atlas->tiles[i] = record;
            TrnTileAtlasAdd(atlas, record);
            t->tex.tileColors[i] = record->color;
        }
    }
};

// Packs a 5:6:5 colour with red on top: Rgb(31, 0, 0) is 0xF800. Nothing is masked, so red and
// blue must stay within 31 and green within 63, or they spill into the next field.
uint16_t Rgb(unsigned r, unsigned g, unsigned b) {
    return (uint16_t)(r << 11 | g << 5 | b);
}
// Three tile textures whose quadrants all differ.
const std::vector<std::vector<TileQuadrant>> kTiles = {
    {{Rgb(31, 0, 0)}, {Rgb(24, 8, 0)}, {Rgb(16, 16, 0)}, {Rgb(8, 24, 0)}},
    {{Rgb(0, 63, 0)}, {Rgb(0, 48, 8)}, {Rgb(0, 32, 16)}, {Rgb(0, 16, 24)}},
    {{Rgb(0, 0, 31)}, {Rgb(8, 0, 24)}, {Rgb(16, 8, 16)}, {Rgb(31, 63, 31)}},
};

// ---- layers and variants -------------------------------------------------------------------------------
TEST(TrnTexBlendLayers, CornersGroupByTypeIntoLayersWithTheirMasks) {
    // Corners are listed top left, top right, bottom left, bottom right, and corner k sets bit k
    // of its layer's mask. With types {0, 1, 1, 0}, type 0 holds corners 0 and 3, mask 1 + 8 = 9,
    // and type 1 holds corners 1 and 2, mask 2 + 4 = 6. Layers come in rising type order, and the
    // masks of a case add up to 15.
    struct Case {
        const char* what;
        uint8_t ids[4], types[4];
        unsigned count;
        TrnCellLayer layers[4];
    } cases[] = {
        {"one type", {5, 6, 7, 8}, {2, 2, 2, 2}, 1, {{5, 15}}},
        // Order 0, 3, 2, 1: BL is the first corner of type 1 and names the overlay.
        {"types 0 1 1 0", {1, 2, 3, 1}, {0, 1, 1, 0}, 2, {{1, 9}, {3, 6}}},
        {"one higher corner", {4, 4, 4, 9}, {0, 0, 0, 3}, 2, {{4, 7}, {9, 8}}},
        {"three types", {1, 2, 3, 3}, {0, 1, 2, 2}, 3, {{1, 1}, {2, 2}, {3, 12}}},
        {"four types", {1, 2, 3, 4}, {3, 2, 1, 0}, 4, {{4, 8}, {3, 4}, {2, 2}, {1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrnCellLayer layers[4] = {};
        ASSERT_EQ(TrnTexCellLayers(c.ids, c.types, TrnTexCornerOrderByte(c.types), layers), c.count);
        for (unsigned i = 0; i < c.count; ++i) {
            EXPECT_EQ(layers[i].tileId, c.layers[i].tileId) << i;
            EXPECT_EQ(layers[i].mask, c.layers[i].mask) << i;
        }
    }
    // Mask 6 draws the BL corner (quadrant 1 turned), then the TR corner over it.
    EXPECT_EQ(g_trnTileVar[6][0], 1 | TRN_PIECE_TURNED);
    EXPECT_EQ(g_trnTileVar[6][1], 1);
}

TEST(TrnTexBlendLayers, CellBitsChooseTheVariantAndStillDrawANumber) {
    TrnTex tex;
    for (unsigned bits = 0; bits < 4; ++bits) {
        // Both generators start from seed 77, so the reference foretells the number that
        // TrnTexCellVariant draws. With bits 0 the variant is the low two bits of that number.
        RandomSeed reference;
        RandomSeedInit(&reference, 77);
        RandomSeedInit(&tex.random, 77);
        const uint32_t first = RandomSeedNext(&reference);
        EXPECT_EQ(TrnTexCellVariant(&tex, bits), bits ? bits : first & 3) << bits;
        // Compares the second number of each generator. If the call skipped its draw for a cell
        // with bits, tex.random would still give the first number here, and in a chunk the
        // variants of the later cells would shift.
        EXPECT_EQ(RandomSeedNext(&tex.random), RandomSeedNext(&reference)) << "one number drawn, bits " << bits;
    }
}

// ---- phases 3 and 4 ------------------------------------------------------------------------------------
void RunPhase(TrnTerrain* t, TrnTextureTask* task, TrnChunk* chunk, uint32_t until, std::vector<uint32_t>* costs,
              std::vector<uint32_t>* steps) {
    // The limit is well above the longest run: at level 0, phase 3 takes 32 + 8 + 2 + 1 steps and
    // phase 4 one more, 44 in all.
    for (unsigned i = 0; i < 200 && task->phase != until; ++i) {
        int64_t budget = 100000;
        if (steps)
            steps->push_back(task->step);
        // The step word is recorded before the call, which advances it, and the cost after it, so
        // entry i of both lists belongs to the same call.
        ASSERT_EQ(TrnTexRunPhase(t, task, chunk, &budget), 1);
        if (costs)
            costs->push_back((uint32_t)(100000 - budget));
    }
}

// Composes the chunk's colour image at level L; its levels, as bytes.
std::vector<std::vector<uint8_t>> Compose(BlendWorld& world, unsigned level, std::vector<uint32_t>* costs = nullptr,
                                          std::vector<uint32_t>* steps = nullptr) {
    // The former image is freed and its pointer cleared so that the phases build a new one at this
    // level's size. Starting at phase 3 leaves out the shadow and light steps, which the colour
    // image does not need.
    TrnChunk* chunk = world.Chunk();
    chunk->textureLevel[1] = (int32_t)level;
    TrnTextureTask task = {};
    task.phase = 3;
    GrImageFree(world.t->tex.m_loResBuffer);
    world.t->tex.m_loResBuffer = nullptr;
    RunPhase(world.t, &task, chunk, 5, costs, steps);
    std::vector<std::vector<uint8_t>> levels;
    // The top level has 1024 texels a side at level 0 and 128 at level 3, which gives 11 and 8
    // levels down to one texel. Levels under 4 texels still take a whole block of 8 bytes. The
    // bytes are copied because the next call frees the image.
    const uint32_t top = 1024u >> level;
    for (unsigned k = 0; (top >> k) >= 1; ++k) {
        const uint32_t side = top >> k, blocks = side > 4 ? side / 4 : 1;
        const uint8_t* bits = (const uint8_t*)world.t->tex.m_loResBuffer[k];
        levels.emplace_back(bits, bits + (size_t)blocks * blocks * 8);
    }
    return levels;
}

// Tiles 0 to 2 of types 0 to 2 laid out in bands and spots, so cells show one to three
// layers, and cell bits on a few cells.
void Layout(BlendWorld& world) {
    const uint8_t types[3] = {0, 1, 2};
    TrnMapSetTileTypes(&world.t->mapMgr, 3, types);
    for (uint32_t y = 0; y <= CHUNK_SIZE; ++y)
        for (uint32_t x = 0; x <= CHUNK_SIZE; ++x) {
            // Later rules win. Corner (3, 4) is a spot, since 3 * 7 + 4 * 3 = 33, but row 4 is a
            // band row, so it ends as id 1 and not 2.
            uint8_t id = x >= 20 ? 1 : 0;
            if ((x * 7 + y * 3) % 11 == 0)
                id = 2;
            if (y % 9 == 4 && x < 20)
                id = 1;
            world.SetId(x, y, id);
        }
    world.SetCellBits(3, 0, 1);
    world.SetCellBits(4, 0, 2);
    world.SetCellBits(5, 0, 3);
    world.SetCellBits(30, 31, 2);
    // The only chunk is {0, 0}, so this coordinate matches no chunk, and corner data gathered
    // before the ids changed is not taken for current.
    world.t->tex.cornerChunk[0] = world.t->tex.cornerChunk[1] = UINT32_MAX;
}

TEST(TrnTexBlendPhases, PhaseThreeCostsAThousandAndStepsByRowGroupsThenPhaseFourBuildsTheRest) {
    BlendWorld world;
    world.SetTiles(kTiles);
    Layout(world);
    // Indexed by the tile level b = level + k, not by the image level k.
    const uint32_t rowsPerStep[4] = {1, 4, 16, 32};
    for (unsigned level = 0; level < 4; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        std::vector<uint32_t> costs, steps;
        Compose(world, level, &costs, &steps);
        // The expected step words: every row group of every level b = L + k.
        std::vector<uint32_t> want;
        // A step word holds the image level in its high half and the first cell row in its low
        // half. At level 2 the list is 0, 0x10, 0x10000: rows 0 and 16 of image level 0, then row
        // 0 of image level 1.
        for (unsigned k = 0; level + k < 4; ++k)
            for (uint32_t row = 0; row < CHUNK_SIZE; row += rowsPerStep[level + k])
                want.push_back(k << 16 | row);
        ASSERT_EQ(costs.size(), want.size() + 1);
        for (size_t i = 0; i + 1 < costs.size(); ++i)
            EXPECT_EQ(costs[i], 1000u) << "phase 3 step " << i;
        EXPECT_EQ(costs.back(), 265u) << "phase 4";
        // The last word was recorded ahead of the single phase 4 call, so it is dropped before the
        // comparison with the phase 3 list.
        steps.pop_back();
        EXPECT_EQ(steps, want);
    }
}

TEST(TrnTexBlendPhases, PhaseFourWritesLevelsFourMinusLToTheLastFromTheLevelAbove) {
    BlendWorld world;
    world.SetTiles(kTiles);
    Layout(world);
    for (unsigned level = 0; level < 4; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        // Compose runs both phases through, but this test has to stop between them to keep a copy
        // of the levels and overwrite some.
        TrnChunk* chunk = world.Chunk();
        chunk->textureLevel[1] = (int32_t)level;
        TrnTextureTask task = {};
        task.phase = 3;
        GrImageFree(world.t->tex.m_loResBuffer);
        world.t->tex.m_loResBuffer = nullptr;
        RunPhase(world.t, &task, chunk, 4, nullptr, nullptr);
        void** image = world.t->tex.m_loResBuffer;
        const uint32_t top = 1024u >> level;
        unsigned levels = 0;
        while ((top >> levels) >= 1)
            ++levels;
        std::vector<std::vector<uint8_t>> before;
        for (unsigned k = 0; k < levels; ++k) {
            const uint32_t side = top >> k, blocks = side > 4 ? side / 4 : 1;
            // At level 1, phase 3 writes image levels 0 to 2, so the levels from 3 on get the
            // pattern. A block that phase 4 fails to write keeps it and differs from the expected
            // bytes.
            if (k >= 4 - level)
                memset(image[k], 0xAB, (size_t)blocks * blocks * 8);
            before.emplace_back((uint8_t*)image[k], (uint8_t*)image[k] + (size_t)blocks * blocks * 8);
        }
        RunPhase(world.t, &task, chunk, 5, nullptr, nullptr);
        for (unsigned k = 0; k < levels; ++k) {
            const uint32_t side = top >> k, blocks = side > 4 ? side / 4 : 1;
            const uint8_t* now = (const uint8_t*)image[k];
            if (k < 4 - level) {
                EXPECT_EQ(0, memcmp(now, before[k].data(), before[k].size())) << "level " << k << " kept";
                continue;
            }
            for (uint32_t y = 0; y < blocks; ++y)
                for (uint32_t x = 0; x < blocks; ++x) {
                    uint8_t want[8];
                    const uint32_t above = (top >> (k - 1)) > 4 ? (top >> (k - 1)) / 4 : 1;
                    const uint8_t* source = (const uint8_t*)image[k - 1];
                    // Each block comes from 2 x 2 blocks of the level above: with 8 blocks a row
                    // there, block (1, 2) starts at source block 2 * 2 * 8 + 2 = 34. A single
                    // block above has no neighbours and is passed with stride 0. TrnDxtReduce is
                    // its own reference here, so the test checks which blocks it is fed, not its
                    // arithmetic.
                    TrnDxtReduce(above > 1 ? source + 8 * (2 * y * above + 2 * x) : source, above > 1 ? above : 0, want);
                    EXPECT_EQ(0, memcmp(now + 8 * (y * blocks + x), want, 8)) << "level " << k << " block " << x << ","
                                                                              << y;
                }
        }
        GrImageFree(world.t->tex.m_loResBuffer);
        world.t->tex.m_loResBuffer = nullptr;
    }
}

// ---- composition against a compositor of this file ---------------------------------------------------
struct Rgb8 {
    int r, g, b;
};
// Widens each field to 8 bits by repeating its top bits at the bottom, so the largest value
// becomes 255: red 31 gives 248 | 7 = 255, and red 16 gives 128 | 4 = 132.
Rgb8 Expand(uint16_t c) {
    const int r = c >> 11, g = c >> 5 & 63, b = c & 31;
    return {r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2};
}

// Texel (x, y) of a cell drawn at `side` texels, in the fixture's own terms: the base is
// the variant quadrant's colour; each overlay's mask covers the texels its pieces' shapes
// cover (the second piece's colour over the first's).
Rgb8 ExpectedTexel(const BlendWorld& world, const uint8_t ids[4], unsigned variant, uint32_t x, uint32_t y,
                   uint32_t side) {
    const TrnMapMgr& mgr = world.t->mapMgr;
    uint8_t types[4];
    for (unsigned k = 0; k < 4; ++k)
        types[k] = mgr.tileTypes[ids[k]];
    Rgb8 colour = Expand(kTiles[ids[0]][0].color); // replaced below
    bool based = false;
    // Walking the types upward gives the order of the layers: the lowest type present is the base
    // and fills the cell whatever its mask, and each higher type is painted over it.
    for (int type = 0; type < 256; ++type) {
        unsigned mask = 0, id = 0;
        for (unsigned k = 0; k < 4; ++k)
            if (types[k] == type) {
                mask |= 1u << k;
                id = ids[k]; // every corner of a type has one id in this layout
            }
        if (!mask)
            continue;
        if (!based) {
            colour = Expand(kTiles[id][variant].color);
            based = true;
            continue;
        }
        for (unsigned p = 0; p < 2; ++p) {
            const uint16_t piece = g_trnTileVar[mask][p];
            if (piece == TRN_PIECE_NONE)
                continue;
            uint32_t px = x, py = y;
            // A turned piece is rotated by half a turn, so the texel is looked up from the
            // opposite corner: at side 8, texel (1, 2) is read at (6, 5).
            if (piece & TRN_PIECE_TURNED) {
                px = side - 1 - x;
                py = side - 1 - y;
            }
            const unsigned q = piece & 3;
            // Coordinates are scaled to a quadrant of 128 texels before the lookup: at side 8, 6
            // becomes 96. The second piece is tested last, so its colour stays where both cover.
            if (TileShapeCovers(q, px * 128 / side, py * 128 / side))
                colour = Expand(kTiles[id][q].color);
        }
    }
    return colour;
}

TEST(TrnTexBlendCompose, TheColourImageAgreesWithAnIndependentCompositorAtEveryLevel) {
    BlendWorld world;
    world.SetTiles(kTiles);
    Layout(world);
    // The layout gives every corner of one type one tile id: check it holds.
    uint8_t ids[33][33];
    for (uint32_t y = 0; y <= CHUNK_SIZE; ++y)
        for (uint32_t x = 0; x <= CHUNK_SIZE; ++x) {
            const uint32_t rect[4] = {x, y, x + 1, y + 1};
            BlockGridCursor<uint8_t> cursor;
            TrnMapTileCursor(&cursor, world.t, rect);
            ids[y][x] = *cursor.cell;
        }
    unsigned kind = 0, mode = 0;
    ImgDxtGetFormatCoding(GR_FORMAT_DXT1, &kind, &mode);
    for (unsigned level = 0; level < 4; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        const std::vector<std::vector<uint8_t>> image = Compose(world, level);
        // The variants as the generator gives them, one number per cell in rows.
        RandomSeed random;
        RandomSeedInit(&random, 0);
        unsigned variants[32][32];
        for (uint32_t y = 0; y < CHUNK_SIZE; ++y)
            for (uint32_t x = 0; x < CHUNK_SIZE; ++x) {
                // The number is drawn before the bits are looked at. Cells with a forced variant
                // use one up too, which keeps the cells after them in step.
                const uint32_t n = RandomSeedNext(&random);
                const TrnCellBits& cells = world.t->mapMgr.cellBits;
                const unsigned bits = cells.bits[y * (cells.width / 4) + x / 4] >> (2 * (x % 4)) & 3;
                variants[y][x] = bits ? bits : n & 3;
            }
        for (unsigned k = 0; level + k < 4; ++k) {
            const unsigned b = level + k;
            // At b = 0 a cell is 32 texels, or 8 blocks, a side and the image 256 blocks. At b = 3
            // a cell is a single block and the image 32 blocks.
            const uint32_t cellSide = 32u >> b, rowBlocks = 256u >> b;
            unsigned far = 0, blocksOf3 = 0;
            for (uint32_t by = 0; by < rowBlocks; ++by)
                for (uint32_t bx = 0; bx < rowBlocks; ++bx) {
                    uint32_t texels[16];
                    ImgDxtDecodeBlock(texels, &image[k][8 * (by * rowBlocks + bx)], kind, mode);
                    Rgb8 want[16];
                    std::vector<uint32_t> distinct;
                    for (unsigned t = 0; t < 16; ++t) {
                        // Texel t runs through the block in rows. At b = 1, with cells of 16
                        // texels, bx = 9 and t = 6 give px = 36 + 2 = 38, which is texel 6 of cell
                        // 2.
                        const uint32_t px = 4 * bx + t % 4, py = 4 * by + t / 4;
                        const uint32_t cx = px / cellSide, cy = py / cellSide;
                        const uint8_t corners[4] = {ids[cy][cx], ids[cy][cx + 1], ids[cy + 1][cx], ids[cy + 1][cx + 1]};
                        want[t] = ExpectedTexel(world, corners, variants[cy][cx], px % cellSide, py % cellSide, cellSide);
                        const uint32_t key = (uint32_t)(want[t].r << 16 | want[t].g << 8 | want[t].b);
                        if (std::find(distinct.begin(), distinct.end(), key) == distinct.end())
                            distinct.push_back(key);
                    }
                    blocksOf3 += distinct.size() > 2;
                    for (unsigned t = 0; t < 16; ++t) {
                        const Rgb8 got = {(int)(texels[t] >> 16 & 0xFF), (int)(texels[t] >> 8 & 0xFF),
                                          (int)(texels[t] & 0xFF)};
                        const int dr = std::abs(got.r - want[t].r), dg = std::abs(got.g - want[t].g),
                                  db = std::abs(got.b - want[t].b);
                        if (distinct.size() <= 2) {
                            // Two colours are the block's two ends: one 565 step at most.
                            far += dr > 8 || dg > 4 || db > 8;
                        } else {
                            // More colours: a texel lies within the block's colour range.
                            int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
                            // A DXT1 block stores two end colours and blends between them, so
                            // three or more colours cannot in general all be kept. Each channel is
                            // held to the range of the wanted colours, widened by 8.
                            for (const Rgb8& w : want) {
                                const int c[3] = {w.r, w.g, w.b};
                                for (unsigned i = 0; i < 3; ++i) {
                                    lo[i] = std::min(lo[i], c[i]);
                                    hi[i] = std::max(hi[i], c[i]);
                                }
                            }
                            const int g3[3] = {got.r, got.g, got.b};
                            for (unsigned i = 0; i < 3; ++i)
                                far += g3[i] < lo[i] - 8 || g3[i] > hi[i] + 8;
                        }
                    }
                }
            EXPECT_EQ(far, 0u) << "image level " << k;
            // At b = 3 a whole cell shares one block, so three layers can bring three colours
            // together in it. Below that a cell has at least 2 x 2 blocks.
            if (b < 3) {
                EXPECT_EQ(blocksOf3, 0u) << "shape edges fall on block edges above tile level 3";
            }
        }
        // The same chunk composed again is the same image.
        EXPECT_EQ(Compose(world, level), image);
    }
}

TEST(TrnTexBlendCompose, OneLayerCopiesTheVariantTilesBlocks) {
    BlendWorld world;
    world.SetTiles(kTiles);
    const uint8_t types[3] = {0, 1, 2};
    TrnMapSetTileTypes(&world.t->mapMgr, 3, types);
    for (uint32_t y = 0; y <= CHUNK_SIZE; ++y)
        for (uint32_t x = 0; x <= CHUNK_SIZE; ++x)
            world.SetId(x, y, 2);
    // Cell 0 gets bits 0, which leaves its variant to the generator, so the comparison below
    // starts at v = 1.
    for (unsigned v = 0; v < 4; ++v)
        world.SetCellBits(v, 0, v);
    world.t->tex.cornerChunk[0] = UINT32_MAX;
    const std::vector<std::vector<uint8_t>> image = Compose(world, 0);
    const TrnTileTexture* tile = world.t->tex.atlas.tiles[2];
    for (unsigned v = 1; v < 4; ++v)
        for (uint32_t j = 0; j < 8; ++j)
            for (uint32_t i = 0; i < 8; ++i) {
                // A variant is 64 consecutive blocks of 16 bytes, with the colour in the last 8
                // bytes of each. The image stores those 8 bytes alone: v = 2, j = 1, i = 3 is its
                // block 256 + 16 + 3 = 275.
                const uint8_t* source = (const uint8_t*)tile->loRes[0] + 16 * (g_trnBaseVariantTile[v] * 64 + j * 8 + i);
                EXPECT_EQ(0, memcmp(&image[0][8 * (j * 256 + v * 8 + i)], source + 8, 8))
                    << "variant " << v << " block " << i << "," << j;
            }
}

// ---- the tile atlas ------------------------------------------------------------------------------------
TEST(TrnTexBlendAtlas, SlotsFollowTheTileCount) {
    // The blank takes a slot of its own, so n tiles need n + 1: 7 tiles and the blank fill 4 x 2
    // exactly. An empty list still gets 2 x 1.
    struct Case {
        unsigned count;
        uint32_t dims[2];
    } cases[] = {{0, {2, 1}}, {1, {2, 1}}, {3, {2, 2}}, {7, {4, 2}}, {15, {4, 4}}, {31, {8, 4}}, {63, {8, 8}}};
    for (const Case& c : cases) {
        TrnTileAtlas atlas;
        TrnTileAtlasReset(&atlas, c.count);
        EXPECT_EQ(atlas.m_tileDims[0], c.dims[0]) << c.count;
        EXPECT_EQ(atlas.m_tileDims[1], c.dims[1]) << c.count;
        EXPECT_EQ(atlas.m_advTilePos[0], 1u) << "slot {0, 0} is the blank";
        EXPECT_FLOAT_EQ(atlas.blankCentreU, 0.5f / (float)c.dims[0]);
        EXPECT_FLOAT_EQ(atlas.blankCentreV, 0.5f / (float)c.dims[1]);
        TrnTileCacheClear(&atlas);
    }
}

// A missing object or one without data gives {0, 0}, so the caller's comparison fails and no null
// pointer is read.
ImgDims AtlasDims(HGrTexture texture) {
    CIGrTexture* object = (CIGrTexture*)HandleGetObject(texture, GR_KEY_TEXTURE);
    if (!object || !object->m_data)
        return {0, 0};
    return ((CIGrTextureImageData*)object->m_data)->m_dims;
}

TEST(TrnTexBlendAtlas, TileIdsTakeTheSlotsAfterTheBlankInRows) {
    BlendWorld world;
    TrnTex* tex = &world.t->tex;
    const char16_t* names[5] = {u"a.dds", u"b.dds", u"c.dds", u"d.dds", u"e.dds"};
    TrnTexSetTileTextures(tex, world.t, 5, names);
    // Five tiles and the blank need six slots, which takes a grid of 4 x 2 with 256 texels a slot.
    // Tile 3 has slot index 4, the first of the second row, hence U 0 and V 0.5.
    EXPECT_EQ(tex->atlas.m_tileDims[0], 4u);
    EXPECT_EQ(tex->atlas.m_tileDims[1], 2u);
    const ImgDims dims = AtlasDims(tex->atlas.atlas);
    EXPECT_EQ(dims.x, 1024u);
    EXPECT_EQ(dims.y, 512u);
    EXPECT_FLOAT_EQ(tex->atlas.tiles[0]->slotU, 0.25f);
    EXPECT_FLOAT_EQ(tex->atlas.tiles[0]->slotV, 0.0f);
    EXPECT_FLOAT_EQ(tex->atlas.tiles[3]->slotU, 0.0f);
    EXPECT_FLOAT_EQ(tex->atlas.tiles[3]->slotV, 0.5f);
    EXPECT_EQ(tex->atlas.tiles[4]->hiRes, nullptr) << "the image went to the atlas";

    // An empty list is replaced by one white tile, so index 0 still has something to draw.
    TrnTexSetTileTextures(tex, world.t, 0, nullptr);
    ASSERT_EQ(tex->atlas.tiles.Count(), 1u);
    EXPECT_EQ(std::u16string(tex->atlas.tiles[0]->name.Data()), u"SolidWhite");
    EXPECT_EQ(tex->atlas.tiles[0]->color, 0xFFFF);
    EXPECT_EQ(tex->atlas.m_tileDims[0], 2u);
    EXPECT_EQ(tex->atlas.m_tileDims[1], 1u);
    EXPECT_EQ(AtlasDims(tex->atlas.atlas).x, 512u);
}

TEST(TrnTexBlendAtlas, PerCellVerticesAddressTheirPiecesAndTheBlank) {
    BlendWorld world;
    TrnTex* tex = &world.t->tex;
    world.SetTiles({kTiles[0], kTiles[1], kTiles[2]}); // 2 x 2 slots: tiles in {1, 0}, {0, 1}, {1, 1}
    const uint8_t types[3] = {0, 1, 2};
    TrnMapSetTileTypes(&world.t->mapMgr, 3, types);
    // The atlas is 512 texels a side, a slot 256 and a quadrant 128. A piece is pulled in by 8.5
    // texels on each side, so its corners span 128 - 17 = 111 texels.
    const double texel = 1.0 / 512, slot = 0.5, piece = 0.25 - 17 * texel;
    struct Vertex {
        double u, v;
    };
    auto check = [&](const TrnCellVertex* vertices, unsigned set, const Vertex want[4], const char* what) {
        for (unsigned k = 0; k < 4; ++k) {
            EXPECT_NEAR(vertices[k].tex[set][0], want[k].u, 1e-6) << what << " vertex " << k;
            EXPECT_NEAR(vertices[k].tex[set][1], want[k].v, 1e-6) << what << " vertex " << k;
        }
    };
    // Types {0, 1, 1, 0}: base tile 0 as variant 2 (cell bits), then tile 1's mask 6:
    // quadrant 1 turned, then quadrant 1.
    TrnCellVertex cell[4] = {};
    // Id i has type i in this map, so the order byte can be made from the ids directly.
    const uint8_t ids[4] = {0, 1, 1, 0};
    const uint8_t order = TrnTexCornerOrderByte(ids);
    TrnTexBlendHiCell(tex, world.t, ids, order, 2, cell);
    const double a0 = slot + 8.5 * texel, b0 = slot / 2 + 8.5 * texel; // tile 0 in {1, 0}, quadrant 2
    const Vertex base[4] = {{a0, b0}, {a0 + piece, b0}, {a0, b0 + piece}, {a0 + piece, b0 + piece}};
    check(cell, 0, base, "base, unturned");
    const double a1 = 0 + slot / 2 + 8.5 * texel, b1 = slot + 8.5 * texel; // tile 1 in {0, 1}, quadrant 1
    // Half a turn swaps opposite corners: vertex 0 takes the coordinates of the unturned vertex 3,
    // and vertex 1 those of vertex 2.
    const Vertex turned[4] = {{a1 + piece, b1 + piece}, {a1, b1 + piece}, {a1 + piece, b1}, {a1, b1}};
    check(cell, 1, turned, "overlay, turned");
    const Vertex unturned[4] = {{a1, b1}, {a1 + piece, b1}, {a1, b1 + piece}, {a1 + piece, b1 + piece}};
    check(cell, 2, unturned, "overlay, unturned");

    // One layer: the other two entries sample the blank's centre, a texel apart.
    const uint8_t flat[4] = {2, 2, 2, 2};
    // The vertices still hold the entries of the cell above, so the check also shows that unused
    // overlay entries are overwritten.
    TrnTexBlendHiCell(tex, world.t, flat, TrnTexCornerOrderByte(flat), 1, cell);
    const double c = slot / 2;
    const Vertex blank[4] = {{c, c}, {c + texel, c}, {c, c + texel}, {c + texel, c + texel}};
    check(cell, 1, blank, "empty entry 1");
    check(cell, 2, blank, "empty entry 2");
}

// What terrain data beyond the limits gets: each limit logged once per terrain, drawn as
// far as it fits, never an assertion.
size_t LoggedLines(const char* text) {
    size_t n = 0;
    for (const std::string& line : g_logged)
        n += line.find(text) != std::string::npos;
    return n;
}

TEST(TrnTexBlendLimits, DataBeyondTheLimitsIsLoggedOnceAndDrawnAsFarAsItFits) {
    BlendWorld world;
    TrnTex* tex = &world.t->tex;
    LogCapture capture;
    // 70 tile ids: the first 63 placed, the rest draw white.
    std::vector<std::u16string> names;
    std::vector<const char16_t*> pointers;
    for (unsigned i = 0; i < 70; ++i)
        names.push_back(u"tile" + std::u16string(1, (char16_t)(u'0' + i / 10)) + std::u16string(1, (char16_t)(u'0' + i % 10)));
    // The pointers are taken after the last push_back to names, because a growing vector moves its
    // strings and can leave earlier c_str() pointers dangling.
    for (const std::u16string& name : names)
        pointers.push_back(name.c_str());
    TrnTexSetTileTextures(tex, world.t, 70, pointers.data());
    // 63 tiles and the blank fill the 8 x 8 slots. The colours keep all 70 entries, so the ids
    // that were not placed still have one.
    EXPECT_EQ(tex->atlas.tiles.Count(), 63u);
    EXPECT_EQ(tex->tileColors.Count(), 70u);
    EXPECT_EQ(tex->atlas.m_tileDims[0], 8u);
    EXPECT_EQ(tex->atlas.m_tileDims[1], 8u);
    EXPECT_EQ(LoggedLines("70 tile textures, the first 63 placed"), 1u);

    // A record placed before: its image went to the earlier atlas, its new slot is white.
    TrnTileTexture* third = tex->atlas.tiles[2];
    g_logged.clear();
    const char16_t* again[1] = {pointers[2]};
    TrnTexSetTileTextures(tex, world.t, 1, again);
    // The name leads back to the record already made, and that record gets a slot in the new atlas
    // of 2 x 1.
    EXPECT_EQ(tex->atlas.tiles[0], third);
    EXPECT_FLOAT_EQ(third->slotU, 0.5f) << "slot {1, 0} of the new atlas";
    EXPECT_EQ(LoggedLines("placed a second time"), 1u);

    // Four tile types meeting in one cell, and a tile id past the list: the first three
    // layers drawn, each limit logged once for the whole chunk.
    world.SetTiles(kTiles);
    const uint8_t types[5] = {0, 1, 2, 3, 4};
    TrnMapSetTileTypes(&world.t->mapMgr, 5, types);
    // The corners of a cell are n, n + 1, n + 2 and n + 3 modulo 5, for example 0, 1, 2, 3 in the
    // first cell, so all 1024 cells show four types.
    for (uint32_t y = 0; y <= CHUNK_SIZE; ++y)
        for (uint32_t x = 0; x <= CHUNK_SIZE; ++x)
            world.SetId(x, y, (uint8_t)((x + 2 * y) % 5)); // tile 3 and 4 have no texture
    world.t->tex.cornerChunk[0] = UINT32_MAX;
    // The terrain remembers which limits it has logged, so the marks are reset before the lines of
    // this part are counted.
    tex->limitsLogged = 0;
    g_logged.clear();
    Compose(world, 2);
    EXPECT_EQ(LoggedLines("more than three layers"), 1u);
    EXPECT_EQ(LoggedLines("without a tile texture"), 1u);
    GrImageFree(world.t->tex.m_loResBuffer);
    world.t->tex.m_loResBuffer = nullptr;
}

} // namespace TrnTexBlendTestLocal

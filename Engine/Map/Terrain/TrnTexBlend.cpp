// TrnTexBlend: the ground's tile blending. Each cell shows a base tile with up to two
// higher tiles drawn over it through shaped masks taken from the tile textures. Ordinary
// chunks get a DXT1 colour texture composed block by block from the tile sets (texture
// phases 3 and 4); per-cell chunks get three layers of tile atlas coordinates per vertex.
//
// Guarantees: both paths choose a cell's layers and its base variant by one rule, and the
// variant of a cell never depends on what else ran in between: the generator is seeded
// from the chunk coordinate and wound to the cell row a step starts at, so every level
// (and a second composition) sees the same variants. Terrain data beyond the limits
// (more layers than a cell holds, more than 63 tile ids, a tile id without a tile
// texture) is logged once per terrain and drawn as far as it fits; a missing tile
// composes as the white substitute. Composition works on compressed blocks only.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/Img/Img.h"

#include <cstring>

namespace {

// A price per 1024 blocks, by tile level.
constexpr uint32_t kBlendA[TILE_LEVELS] = {700, 748, 983, 1147};
// DXT blocks in one row of 32 cells: a cell has 8 x 8 blocks at level 0, so 2048, and one block at
// level 3, so 32.
constexpr uint32_t kBlendB[TILE_LEVELS] = {2048, 512, 128, 32};
// Cell rows composed per step. Each count divides 32, so the steps of a level end exactly at the
// chunk's edge.
constexpr uint32_t kBlendRows[TILE_LEVELS] = {1, 4, 16, 32};
constexpr uint32_t kMipsCost = 265;
constexpr unsigned kLayerEntries = 3; // tileVar: the base and two overlays
constexpr unsigned kIdSide = CHUNK_SIZE + 1;
// One 16-byte source block that stands in for a layer the cell does not have.
constexpr uint8_t kZeroBlock[16] = {};
constexpr uint32_t kAtlasFlags = 0x350;
constexpr unsigned kAtlasLevels = 6;
constexpr uint16_t kBlankGrey = 0x8410;

unsigned Log2(uint32_t value) {
    unsigned n = 0;
    while (value > 1) {
        value >>= 1;
        ++n;
    }
    return n;
}

void LogOnce(TrnTex* tex, uint32_t bit, const char* text) {
    // The bit stays set for the life of the terrain's texturing state, so later tile sets with the
    // same problem are not logged again.
    if (tex->limitsLogged & bit)
        return;
    tex->limitsLogged |= bit;
    LogMsgAnsi(LOG_ERROR, "Terrain: %s", text);
}

// The tile ids of a chunk's 33 x 33 samples, rows top to bottom.
void ReadChunkIds(const TrnTerrain* terrain, const uint32_t coord[2], uint8_t ids[kIdSide * kIdSide]) {
    const uint32_t x0 = coord[0] * CHUNK_SIZE, y0 = coord[1] * CHUNK_SIZE;
    const uint32_t rect[4] = {x0, y0, x0 + kIdSide, y0 + kIdSide};
    BlockGridCursor<uint8_t> cursor;
    TrnMapTileCursor(&cursor, terrain, rect);
    for (unsigned i = 0; i < kIdSide * kIdSide; ++i) {
        ids[i] = cursor.cell ? *cursor.cell : 0;
        if (cursor.cell)
            TrnGridByteCursorNext(&cursor);
    }
}

// Two bits per cell, four cells to a byte, rows of width / 4 bytes, so the width has to be a
// multiple of four. With width 64, cell (6, 1) is in byte 17, bits 4 and 5. Cells outside the map
// return 0, which leaves the variant to the generator.
unsigned CellBitsAt(const TrnTerrain* terrain, uint32_t x, uint32_t y) {
    const TrnCellBits& cells = terrain->mapMgr.cellBits;
    if (x >= cells.width || y >= cells.height)
        return 0;
    const size_t at = (size_t)y * (cells.width / 4) + x / 4;
    return at < cells.bits.Count() ? cells.bits[(unsigned)at] >> (2 * (x % 4)) & 3 : 0;
}

// Bit 0 of a corner number means the right column and bit 1 the lower row. Order bytes, layer
// masks and vertex order all rely on this numbering.
void CellCorners(const uint8_t* ids, uint32_t x, uint32_t y, uint8_t corners[4]) {
    corners[0] = ids[y * kIdSide + x];
    corners[1] = ids[y * kIdSide + x + 1];
    corners[2] = ids[(y + 1) * kIdSide + x];
    corners[3] = ids[(y + 1) * kIdSide + x + 1];
}

// The record a tile id draws with: its tile texture, or the white substitute.
const TrnTileTexture* TileOf(TrnTex* tex, unsigned id) {
    const TrnTileAtlas& atlas = tex->atlas;
    // The compressed set is tested as well as the record, since the block composer reads loRes
    // without a further check.
    if (id < atlas.tiles.Count() && atlas.tiles[id] && atlas.tiles[id]->loRes)
        return atlas.tiles[id];
    LogOnce(tex, TRN_TEX_LOGGED_MISSING, "a tile id without a tile texture draws white");
    if (!tex->missingTile)
        tex->missingTile = TrnTileTextureSolid();
    return tex->missingTile;
}

// Seeds the generator for the chunk and draws the numbers of the cells before `row`.
void SeedAtRow(TrnTex* tex, const uint32_t coord[2], uint32_t row) {
    TrnTexSeedChunk(tex, coord);
    // One number per cell, because TrnTexCellVariant draws exactly one each time. Starting at row
    // 4 skips 4 * 32 = 128 numbers.
    for (uint32_t i = 0; i < row * CHUNK_SIZE; ++i)
        RandomSeedNext(&tex->random);
}

// Moves left to right, then down. After the last slot the row equals m_tileDims[1], which is how
// TrnTileAtlasAdd and TrnTileAtlasSkip recognise a full atlas.
void Advance(TrnTileAtlas* atlas) {
    ASSERTMSG(atlas->m_advTilePos[0] < atlas->m_tileDims[0], "m_advTilePos.x < m_tileDims.x");
    ASSERTMSG(atlas->m_advTilePos[1] < atlas->m_tileDims[1], "m_advTilePos.y < m_tileDims.y");
    ++atlas->m_advTilePos[0];
    atlas->slotU += atlas->slotSizeU;
    if (atlas->m_advTilePos[0] >= atlas->m_tileDims[0]) {
        atlas->m_advTilePos[0] = 0;
        atlas->slotU = 0;
        ++atlas->m_advTilePos[1];
        atlas->slotV += atlas->slotSizeV;
    }
}

// A 256 x 256 DXT3 image of the full chain whose every block is `block`.
void** UniformTile(const uint8_t block[16]) {
    void** image = GrImageAlloc(GR_FORMAT_DXT3, ImgDims{HTILE_TEXEL_CX, HTILE_TEXEL_CY}, HTILE_LEVELS, nullptr);
    for (unsigned level = 0; image && level < HTILE_LEVELS; ++level) {
        // Levels of side 4 or less still occupy one whole block.
        const uint32_t side = HTILE_TEXEL_CX >> level, blocks = side > 4 ? side / 4 : 1;
        for (uint32_t i = 0; i < blocks * blocks; ++i)
            memcpy((uint8_t*)image[level] + 16 * i, block, 16);
    }
    return image;
}

// Copies a whole 256 x 256 image into the atlas slot at the next position.
void BlitIntoSlot(TrnTileAtlas* atlas, void** image, uint32_t flags) {
    if (!atlas->atlas || !image) {
        GrImageFree(image);
        return;
    }
    HGrTexture texture =
        GrTextureCreate(image, GR_FORMAT_DXT3, ImgDims{HTILE_TEXEL_CX, HTILE_TEXEL_CY}, HTILE_LEVELS, flags);
    if (!texture)
        return;
    // The target is in texels, so slot {2, 1} starts at 512, 256.
    GrTextureBltAll(atlas->atlas, ImgDims{HTILE_TEXEL_CX * atlas->m_advTilePos[0], HTILE_TEXEL_CY * atlas->m_advTilePos[1]},
                    texture, 0);
    HandleClose(texture);
}

} // namespace

// ---- layers -----------------------------------------------------------------------------------------------
unsigned TrnTexCellLayers(const uint8_t ids[4], const uint8_t types[4], uint8_t order, TrnCellLayer layers[4]) {
    unsigned count = 0;
    uint8_t type = 0;
    for (unsigned k = 0; k < 4; ++k) {
        const unsigned corner = order >> (2 * k) & 3;
        // The test for k == 0 opens the first layer even when its type is 0, the starting value of
        // type. Without it the mask line would index before the array.
        if (k == 0 || types[corner] != type) {
            layers[count++] = TrnCellLayer{ids[corner], 0};
            type = types[corner];
        }
        layers[count - 1].mask = (uint8_t)(layers[count - 1].mask | 1u << corner);
    }
    return count;
}

unsigned TrnTexCellVariant(TrnTex* tex, unsigned cellBits) {
    // Drawn even when the map fixes the variant and the number is thrown away. Skipping it would
    // shift the variants of later cells and break the count SeedAtRow relies on.
    const uint32_t number = RandomSeedNext(&tex->random);
    return cellBits ? cellBits & 3 : number & 3;
}

static void CellTypes(const TrnTerrain* terrain, const uint8_t ids[4], uint8_t types[4]) {
    const TrnMapMgr& mgr = terrain->mapMgr;
    for (unsigned k = 0; k < 4; ++k)
        types[k] = ids[k] < mgr.tileTypes.Count() ? mgr.tileTypes[ids[k]] : 0;
}

// ---- phase 3 and 4 ----------------------------------------------------------------------------------------
int TrnTexBlendLoStep(TrnTerrain* terrain, TrnTextureTask* task, const TrnChunk* chunk, int64_t* budget) {
    TrnTex* tex = &terrain->tex;
    const int32_t wanted = chunk->textureLevel[1];
    // Has to settle on the same level as TrnTexFinish, which derives the image's side from it
    // again.
    const unsigned level = wanted >= 0 && wanted < (int32_t)TILE_LEVELS ? (unsigned)wanted : TILE_LEVELS - 1;
    const uint32_t row = task->step & 0xFFFF, k = task->step >> 16;
    ASSERTMSG(level + k < TILE_LEVELS, "level < TILE_LEVELS");
    const unsigned b = level + k < TILE_LEVELS ? level + k : TILE_LEVELS - 1;
    // The four products are 1400, 1496, 1966 and 1147, so with these tables the cap makes every
    // step cost 1000.
    const uint32_t product = (kBlendA[b] * kBlendB[b] * kBlendRows[b]) >> 10;
    const uint32_t cost = product < 1000 ? product : 1000;
    if (*budget < (int64_t)cost)
        return 0;
    *budget -= cost;
    TrnTexComputeCornerOrder(tex, terrain, chunk->coord);
    if (task->step == 0) {
        ASSERTMSG(!tex->m_loResBuffer, "!m_loResBuffer");
        GrImageFree(tex->m_loResBuffer);
        const uint32_t side = 1024u >> level;
        // The whole chain is allocated at once, though only the first levels are composed here;
        // TrnTexBlendLoMips fills the rest.
        tex->m_loResBuffer = GrImageAlloc(GR_FORMAT_DXT1, ImgDims{side, side}, Log2(side) + 1, nullptr);
    }
    const uint32_t rows = kBlendRows[b];
    // If the allocation failed, the steps still count through to the next phase, and the chunk is
    // finished without a colour texture.
    if (tex->m_loResBuffer && level + k < TILE_LEVELS) {
        ASSERTMSG(terrain->mapMgr.tileTypes.Count(), "tileType");
        SeedAtRow(tex, chunk->coord, row);
        uint8_t ids[kIdSide * kIdSide];
        ReadChunkIds(terrain, chunk->coord, ids);
        // At tile level 1 a cell is 4 x 4 blocks and the image row has 128, which is 32 cells of
        // 4.
        const uint32_t n = 8u >> b, rowBlocks = 256u >> b;
        const uint32_t tileBlocks = n * n;
        uint8_t* out = (uint8_t*)tex->m_loResBuffer[k];
        for (uint32_t y = row; y < row + rows && y < CHUNK_SIZE; ++y)
            for (uint32_t x = 0; x < CHUNK_SIZE; ++x) {
                uint8_t corners[4], types[4];
                CellCorners(ids, x, y, corners);
                CellTypes(terrain, corners, types);
                const unsigned variant =
                    TrnTexCellVariant(tex, CellBitsAt(terrain, CHUNK_SIZE * chunk->coord[0] + x,
                                                      CHUNK_SIZE * chunk->coord[1] + y));
                TrnCellLayer layers[4];
                unsigned count = TrnTexCellLayers(corners, types, tex->cornerOrder[CHUNK_SIZE * y + x], layers);
                if (count > kLayerEntries) {
                    LogOnce(tex, TRN_TEX_LOGGED_LAYERS, "a cell of more than three layers draws its first three");
                    // Layers are sorted by type, so the one dropped is the highest.
                    count = kLayerEntries;
                }
                // An unused layer keeps a step of 0 and so reads the same zero block for every
                // position in the cell.
                const uint8_t* sources[kLayerEntries] = {kZeroBlock, kZeroBlock, kZeroBlock};
                size_t steps[kLayerEntries] = {0, 0, 0};
                for (unsigned e = 0; e < count; ++e) {
                    const TrnTileTexture* tile = TileOf(tex, layers[e].tileId);
                    // The base takes one of the full tiles by variant, an overlay the tile whose
                    // index is its corner mask. That mask is between 1 and 14, since the base
                    // holds at least one corner. At level 1, mask 6 starts 6 * 16 * 16 = 1536
                    // bytes in.
                    const unsigned t = e == 0 ? g_trnBaseVariantTile[variant] : layers[e].mask;
                    sources[e] = (const uint8_t*)tile->loRes[b] + (size_t)t * tileBlocks * 16;
                    steps[e] = 16;
                }
                for (uint32_t j = 0; j < n; ++j)
                    for (uint32_t i = 0; i < n; ++i) {
                        const uint8_t* blocks[kLayerEntries];
                        for (unsigned e = 0; e < kLayerEntries; ++e)
                            blocks[e] = sources[e] + steps[e] * (j * n + i);
                        // DXT1 output blocks are 8 bytes, half the size of the source blocks.
                        TrnDxtBlendChoose(blocks, out + 8 * ((size_t)(y * n + j) * rowBlocks + x * n + i));
                    }
            }
    }
    if (row + rows < CHUNK_SIZE) {
        task->step = k << 16 | (row + rows);
        return 1;
    }
    TrnTexSeedChunk(tex, chunk->coord);
    // After the coarsest tile level there is nothing left to compose from, so the remaining mips
    // are reduced from the image itself.
    if (b == TILE_LEVELS - 1) {
        task->step = 0;
        task->phase = 4;
    } else {
        task->step = (k + 1) << 16;
    }
    return 1;
}

int TrnTexBlendLoMips(TrnTerrain* terrain, TrnTextureTask* task, const TrnChunk* chunk, int64_t* budget) {
    if (*budget < (int64_t)kMipsCost)
        return 0;
    *budget -= kMipsCost;
    const int32_t wanted = chunk->textureLevel[1];
    const unsigned level = wanted >= 0 && wanted < (int32_t)TILE_LEVELS ? (unsigned)wanted : TILE_LEVELS - 1;
    const uint32_t top = 1024u >> level;
    const unsigned last = Log2(top);
    void** image = terrain->tex.m_loResBuffer;
    // Starts at the first level the composer did not write: 3 for a chunk at level 1, 1 for a
    // chunk at level 3. Each pass reads the level above it, so the order must run from large to
    // small.
    for (unsigned m = TILE_LEVELS - level; image && m <= last; ++m) {
        const uint32_t sourceSide = top >> (m - 1), side = top >> m;
        const uint32_t sourceBlocks = sourceSide > 4 ? sourceSide / 4 : 1, blocks = side > 4 ? side / 4 : 1;
        const uint8_t* source = (const uint8_t*)image[m - 1];
        uint8_t* out = (uint8_t*)image[m];
        // A source of a single block has no neighbours to combine, which a stride of 0 tells
        // TrnDxtReduce. Otherwise the 2 x 2 source blocks at (2x, 2y) make one output block.
        const unsigned stride = sourceBlocks > 1 ? sourceBlocks : 0;
        for (uint32_t y = 0; y < blocks; ++y)
            for (uint32_t x = 0; x < blocks; ++x) {
                const uint8_t* from = stride ? source + 8 * ((size_t)2 * y * sourceBlocks + 2 * x) : source;
                TrnDxtReduce(from, stride, out + 8 * ((size_t)y * blocks + x));
            }
    }
    // The phase moves on even without an image, so a failed allocation does not hold up the task.
    task->phase = 5;
    return 1;
}

// ---- the per-cell path ------------------------------------------------------------------------------------
void TrnTexBlendHiCell(TrnTex* tex, TrnTerrain* terrain, const uint8_t ids[4], uint8_t order, unsigned cellBits,
                       TrnCellVertex vertices[4]) {
    const unsigned variant = TrnTexCellVariant(tex, cellBits);
    uint8_t types[4];
    CellTypes(terrain, ids, types);
    TrnCellLayer layers[4];
    const unsigned count = TrnTexCellLayers(ids, types, order, layers);
    struct Entry {
        unsigned tileId;
        uint16_t piece;
    } entries[kLayerEntries];
    unsigned used = 0;
    entries[used++] = Entry{layers[0].tileId, (uint16_t)variant};
    // One overlay mask can need more than one piece, and each piece takes an entry, so even a cell
    // of fewer than four layers can run out of room.
    for (unsigned l = 1; l < count; ++l)
        for (uint16_t piece : g_trnTileVar[layers[l].mask]) {
            if (piece == TRN_PIECE_NONE)
                continue;
            if (used < kLayerEntries)
                entries[used++] = Entry{layers[l].tileId, piece};
            else
                LogOnce(tex, TRN_TEX_LOGGED_LAYERS, "a cell of more than three layers draws its first three");
        }
    const TrnTileAtlas& atlas = tex->atlas;
    for (unsigned e = 0; e < kLayerEntries; ++e) {
        float uv[4][2];
        const TrnTileTexture* tile = nullptr;
        if (e < used) {
            const unsigned id = entries[e].tileId;
            if (id < atlas.tiles.Count() && atlas.tiles[id])
                tile = atlas.tiles[id];
            else
                LogOnce(tex, TRN_TEX_LOGGED_MISSING, "a tile id without a tile texture draws white");
        }
        // An entry without a tile samples the middle of the blank slot. The vertices are one texel
        // apart there, well away from the neighbouring slots.
        if (!tile) {
            const float u = atlas.blankCentreU, v = atlas.blankCentreV;
            for (unsigned k = 0; k < 4; ++k) {
                uv[k][0] = u + (k & 1 ? atlas.texelU : 0.0f);
                uv[k][1] = v + (k & 2 ? atlas.texelV : 0.0f);
            }
        } else {
            const unsigned q = entries[e].piece & 3;
            // The low two bits of a piece select a quadrant of the tile's slot, whose origin is
            // already moved inwards by TrnTileAtlasReset.
            const float a = tile->slotU + atlas.quadrantOrigin[q][0], b = tile->slotV + atlas.quadrantOrigin[q][1];
            const float a2 = a + atlas.pieceSizeU, b2 = b + atlas.pieceSizeV;
            const bool turned = (entries[e].piece & TRN_PIECE_TURNED) != 0;
            const float unturned[4][2] = {{a, b}, {a2, b}, {a, b2}, {a2, b2}};
            for (unsigned k = 0; k < 4; ++k) {
                // Reading the corners as 3 - k swaps both axes, which turns the piece by 180
                // degrees.
                uv[k][0] = unturned[turned ? 3 - k : k][0];
                uv[k][1] = unturned[turned ? 3 - k : k][1];
            }
        }
        for (unsigned k = 0; k < 4; ++k) {
            vertices[k].tex[e][0] = uv[k][0];
            vertices[k].tex[e][1] = uv[k][1];
        }
    }
}

// Writes four vertices per cell in row order, so the caller's buffer needs 4 * 32 * 32 = 4096.
// Seeding once and drawing one number per cell gives the same variants SeedAtRow reaches for the
// composed chunks.
void TrnTexBlendHiChunk(TrnTerrain* terrain, const uint32_t coord[2], TrnCellVertex* cells) {
    TrnTex* tex = &terrain->tex;
    uint8_t ids[kIdSide * kIdSide];
    ReadChunkIds(terrain, coord, ids);
    TrnTexSeedChunk(tex, coord);
    for (uint32_t y = 0; y < CHUNK_SIZE; ++y)
        for (uint32_t x = 0; x < CHUNK_SIZE; ++x) {
            uint8_t corners[4];
            CellCorners(ids, x, y, corners);
            // The corner orders must already be those of this chunk; TrnTexBeginChunk builds them.
            TrnTexBlendHiCell(tex, terrain, corners, tex->cornerOrder[CHUNK_SIZE * y + x],
                              CellBitsAt(terrain, CHUNK_SIZE * coord[0] + x, CHUNK_SIZE * coord[1] + y),
                              cells + 4 * (y * CHUNK_SIZE + x));
        }
}

// ---- the tile atlas ---------------------------------------------------------------------------------------
void TrnTileAtlasReset(TrnTileAtlas* atlas, unsigned count) {
    HandleCloseSafe(atlas->atlas);
    atlas->atlas = nullptr;
    atlas->slotU = atlas->slotV = 0;
    atlas->m_advTilePos[0] = atlas->m_advTilePos[1] = 0;
    if (count > MAP_TILE_MAX_COUNT)
        count = MAP_TILE_MAX_COUNT; // the caller logs it; slot {0, 0} is the blank
    // The extra slot is for the blank. Five tiles need six slots and get eight, laid out 4 x 2; an
    // odd power of two puts the extra factor in the width.
    uint32_t n = 2;
    while (n < count + 1)
        n <<= 1;
    const unsigned s = Log2(n);
    atlas->m_tileDims[0] = 1u << (s - s / 2);
    atlas->m_tileDims[1] = 1u << (s / 2);
    atlas->slotSizeU = 1.0f / (float)atlas->m_tileDims[0];
    atlas->slotSizeV = 1.0f / (float)atlas->m_tileDims[1];
    atlas->texelU = 1.0f / (float)(HTILE_TEXEL_CX * atlas->m_tileDims[0]);
    atlas->texelV = 1.0f / (float)(HTILE_TEXEL_CY * atlas->m_tileDims[1]);
    // A quadrant is 128 texels. The piece starts 8.5 texels in and spans 111, which leaves another
    // 8.5 at the far side as a border against bleeding from neighbours.
    atlas->pieceSizeU = atlas->slotSizeU / 2 - 17 * atlas->texelU;
    atlas->pieceSizeV = atlas->slotSizeV / 2 - 17 * atlas->texelV;
    for (unsigned q = 0; q < 4; ++q) {
        atlas->quadrantOrigin[q][0] = (q & 1 ? atlas->slotSizeU / 2 : 0.0f) + 8.5f * atlas->texelU;
        atlas->quadrantOrigin[q][1] = (q & 2 ? atlas->slotSizeV / 2 : 0.0f) + 8.5f * atlas->texelV;
    }
    // Without interactive mode there is no texture, but slots and coordinates are still worked out
    // the same way.
    if (PropIsInteractive())
        atlas->atlas = GrTextureCreateEmpty(
            GR_FORMAT_DXT3, ImgDims{HTILE_TEXEL_CX * atlas->m_tileDims[0], HTILE_TEXEL_CY * atlas->m_tileDims[1]},
            kAtlasLevels, kAtlasFlags);
    // Slot {0, 0}: transparent mid grey, what an empty layer samples.
    uint8_t blank[16] = {};
    // Bytes 8 to 11 of a DXT3 block are its two end colours, low byte first. The alpha bytes
    // before them and the index bytes after them stay zero.
    blank[8] = blank[10] = (uint8_t)kBlankGrey;
    blank[9] = blank[11] = (uint8_t)(kBlankGrey >> 8);
    BlitIntoSlot(atlas, atlas->atlas ? UniformTile(blank) : nullptr, GR_TEXTURE_BLIT_SOURCE | GR_TEXTURE_TRANSFER_OWNERSHIP);
    atlas->blankU = atlas->slotU;
    atlas->blankV = atlas->slotV;
    atlas->blankCentreU = atlas->slotU + atlas->slotSizeU / 2;
    atlas->blankCentreV = atlas->slotV + atlas->slotSizeV / 2;
    Advance(atlas);
}

void TrnTileAtlasAdd(TrnTileAtlas* atlas, TrnTileTexture* tile) {
    // Returns before touching the tile, so a full atlas does not take its image or change its
    // slot.
    if (atlas->m_advTilePos[1] >= atlas->m_tileDims[1]) {
        LogMsgAnsi(LOG_ERROR, "Terrain: the tile atlas is full");
        return;
    }
    tile->slotU = atlas->slotU;
    tile->slotV = atlas->slotV;
    void** image = tile->hiRes;
    // The image leaves the record here and is used up by the copy, so a cached tile has none to
    // give to a later atlas.
    tile->hiRes = nullptr;
    if (!image) {
        // Placed before: the image went to an earlier atlas.
        FileDisplayName shown;
        FileDisplayNameInit(&shown, tile->name.Count() ? tile->name.Data() : u"");
        LogMsgAnsi(LOG_ERROR, "Terrain: tile texture '%s' placed a second time draws white", shown.text);
        uint8_t white[16] = {};
        // Ten bytes cover the eight of opaque alpha and the first end colour. The indices stay
        // zero and so pick that white.
        memset(white, 0xFF, 10);
        image = atlas->atlas ? UniformTile(white) : nullptr;
    }
    BlitIntoSlot(atlas, image, GR_TEXTURE_TRANSFER_OWNERSHIP | GR_TEXTURE_BLIT_SOURCE);
    // Moves on even when nothing could be copied, which keeps later tiles at their expected
    // positions.
    Advance(atlas);
}

void TrnTileAtlasSkip(TrnTileAtlas* atlas) {
    if (atlas->m_advTilePos[1] < atlas->m_tileDims[1])
        Advance(atlas);
}

// TrnTex: the terrain's texturing state and its texture task. Every built chunk gets a
// colour texture (none for per-cell chunks, which sample the tile atlas) and a light map,
// made in six phases with fixed costs, and then its material by display mode.
//
// Guarantees: a phase whose cost does not fit the budget changes nothing and runs again
// later; one chunk is textured at a time, and the two images it owns while being
// textured are either handed to its textures (no copy) or freed when it leaves the
// window. Settings that change how chunks look flush the queued work around the change
// so that no chunk mixes the old and new settings. Game thread only; the texture layer
// flag word is process-wide.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Img/Img.h"

#include <cmath>
#include <cstring>

namespace {

// Starts at the word TrnTexSetQuality gives for values below 3. There is one copy for the process,
// so the last quality set on one terrain applies to the others too.
uint32_t s_trnTexLayerFlags = 0x180;

// Colour blocks per cell side, light texels per cell side and the finish cost per level.
constexpr uint32_t kTrnTexFinishCost[TRN_TEX_LEVELS] = {1300, 900, 90, 50};
constexpr uint32_t kTrnTexFinishCells = 500;

// Rounds down to the power of two: 1024 gives 10, while 1 and 0 both give 0. The callers add 1 to
// get the length of a full mip chain.
unsigned TrnTexLog2(uint32_t value) {
    unsigned n = 0;
    while (value > 1) {
        value >>= 1;
        ++n;
    }
    return n;
}

// The level the chunk's texturing is built for; a chunk whose detail was never chosen
// is textured at the coarsest level.
unsigned TrnTexLevelOf(const TrnChunk* chunk) {
    const int32_t level = chunk->textureLevel[1];
    return level >= 0 && level < (int32_t)TRN_TEX_LEVELS ? (unsigned)level : TRN_TEX_LEVELS - 1;
}

// Only tests; the caller subtracts the cost itself once it is sure to do the work. An allowance
// already below zero affords nothing.
bool TrnTexAfford(const int64_t* allowance, uint32_t cost) {
    return *allowance >= (int64_t)cost;
}

// A null terrain is accepted, in which case the setter has only stored its value and nothing is
// refreshed.
void TrnTexRelight(TrnTerrain* terrain) {
    if (terrain)
        TrnRefreshArea(terrain, terrain->update.window, TRN_REFRESH_LIGHT);
}

void TrnTexRetexture(TrnTerrain* terrain) {
    if (terrain)
        TrnRefreshArea(terrain, terrain->update.window, TRN_REFRESH_CELLS);
}

// Both failures assert and also return false, so a build that runs on past the assertion still
// leaves the caller early.
bool TrnTexTerrainUsable(const TrnTerrain* terrain) {
    ASSERTMSG(terrain, "terrainPtr");
    if (!terrain)
        return false;
    ASSERTMSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    return terrain->type == TERRAIN_TYPE_CLIENT;
}

// Takes over the two texture handles. The material is made from them first, the chunk is given its
// light map and material, and only then are the local references closed, so the caller must not
// use or close them afterwards. The colour is null for a per-cell chunk.
void TrnTexInstall(TrnTerrain* terrain, TrnChunk* chunk, HGrTexture colour, HGrTexture lightMap) {
    HGrMaterial material = TrnTexChunkMaterial(terrain, chunk, colour, lightMap);
    TrnChunkSetLightTexture(chunk, lightMap);
    TrnChunkSetMaterial(chunk, material);
    HandleCloseSafe(material);
    HandleCloseSafe(colour);
    HandleCloseSafe(lightMap);
}

// Phase 5 of a per-cell chunk.
int TrnTexFinishLevel0(TrnTerrain* terrain, TrnTextureTask* task, TrnChunk* chunk, int64_t* allowance) {
    ASSERTMSG(task, "task");
    ASSERTMSG(chunk->textureLevel[1] == 0, "level == 0");
    if (!TrnTexAfford(allowance, kTrnTexFinishCells))
        return 0;
    *allowance -= kTrnTexFinishCells;
    TrnTex* tex = &terrain->tex;
    HGrTexture lightMap = nullptr;
    // The light map is 256 texels a side, the size TrnTexFinish also gets at level 0 (1024 / 4),
    // and nine levels take it down to 1 x 1.
    if (tex->m_lightMap)
        lightMap = GrTextureCreate(tex->m_lightMap, GR_FORMAT_DXT5, ImgDims{256, 256}, 9,
                                   GR_TEXTURE_TRANSFER_OWNERSHIP);
    // The image went to the texture with the ownership flag. Clearing the pointer keeps
    // TrnTexFreeImages and TrnTexDestroy from freeing it a second time.
    tex->m_lightMap = nullptr;
    TrnTexInstall(terrain, chunk, nullptr, lightMap);
    task->phase = 6;
    return 1;
}

// Phase 5 of another chunk: its cost may take the budget below zero.
int TrnTexFinish(TrnTerrain* terrain, TrnTextureTask* task, TrnChunk* chunk, int64_t* allowance) {
    ASSERTMSG(task, "task");
    const unsigned level = TrnTexLevelOf(chunk);
    const uint32_t cost = kTrnTexFinishCost[level];
    // Level 0 costs 1300 but starts from an allowance of 1000, leaving -300 for the caller to
    // carry. With the full cost as the condition, a budget that tops out at 1000 would never reach
    // this phase's work.
    if (!TrnTexAfford(allowance, cost < 1000 ? cost : 1000))
        return 0;
    *allowance -= cost;
    TrnTex* tex = &terrain->tex;
    // Level 2 gives a 256 texel colour image with nine levels. Its light map has a quarter of the
    // side, 64 texels, and so two levels fewer, seven.
    const uint32_t size = 1024u >> level;
    const unsigned levels = TrnTexLog2(size) + 1;
    HGrTexture colour = nullptr, lightMap = nullptr;
    if (tex->m_loResBuffer)
        colour = GrTextureCreate(tex->m_loResBuffer, GR_FORMAT_DXT1, ImgDims{size, size}, levels,
                                 GR_TEXTURE_TRANSFER_OWNERSHIP | GR_TEXTURE_FULL_DETAIL);
    if (tex->m_lightMap)
        lightMap = GrTextureCreate(tex->m_lightMap, GR_FORMAT_DXT5, ImgDims{size / 4, size / 4}, levels - 2,
                                   GR_TEXTURE_TRANSFER_OWNERSHIP);
    tex->m_loResBuffer = nullptr;
    tex->m_lightMap = nullptr;
    TrnTexInstall(terrain, chunk, colour, lightMap);
    // TrnTexRunPhase has no case for 6, so a task that got here is done and must not be run again
    // until its phase is reset.
    task->phase = 6;
    return 1;
}

} // namespace

uint32_t TrnTexLayerFlags() {
    return s_trnTexLayerFlags;
}

// ---- state -------------------------------------------------------------------------------------------
void TrnTexInit(TrnTex* tex) {
    tex->m_displayMode = 0;
    tex->materialVariant = 0;
    tex->m_overlayTexture = nullptr;
    tex->blackTexture = nullptr;
    // Besides filling texQuality this rewrites the process-wide layer flags, so setting up another
    // terrain's state can change them.
    TrnTexSetQuality(tex, TrnPrefsGet(TRN_PREF_TEX_QUALITY));
    tex->ambient = 0.55f;
    tex->diffuse = 0.7f;
    tex->shadowColor = 0;
    tex->lightAngle = 0.6981317f; // 40 degrees
    // These are the cosine, zero and sine of the angle above, the same triple TrnTexSetLightAngle
    // computes. Change the default angle and these together.
    tex->lightDir[0] = 0.7660444f;
    tex->lightDir[1] = 0.0f;
    tex->lightDir[2] = 0.6427876f;
    RandomSeedInit(&tex->random, 0);
    // No chunk has this coordinate, so the first TrnTexComputeCornerOrder call builds the table
    // instead of taking the unset one as current.
    tex->cornerChunk[0] = tex->cornerChunk[1] = UINT32_MAX;
    tex->m_lightMap = tex->m_loResBuffer = nullptr;
    for (uint32_t& state : tex->programState)
        state = 1;
    tex->nScale = 1.0f;
    tex->shinyHeight = tex->shinyScale = tex->shinyStrength = 0;
    tex->shinyTexture = nullptr;
    tex->limitsLogged = 0;
    tex->missingTile = nullptr;
    // The solid texture and the light scratch buffer are made only in interactive mode, so code
    // that also runs without it must not count on them.
    if (!PropIsInteractive())
        return;
    tex->blackTexture = GrBuildSolidTexture(0);
    tex->lightScratch = (uint8_t*)MEM_ALLOC(TRN_LIGHT_SCRATCH_BYTES, 0);
}

void TrnTexDestroy(TrnTex* tex) {
    HandleCloseSafe(tex->m_overlayTexture);
    HandleCloseSafe(tex->blackTexture);
    HandleCloseSafe(tex->shinyTexture);
    tex->m_overlayTexture = tex->blackTexture = tex->shinyTexture = nullptr;
    MemFree(tex->lightScratch);
    tex->lightScratch = nullptr;
    // A chunk may still be half textured here. Images already handed to textures have had their
    // pointers cleared, so only those still owned are released.
    GrImageFree(tex->m_lightMap);
    GrImageFree(tex->m_loResBuffer);
    tex->m_lightMap = tex->m_loResBuffer = nullptr;
    TrnTileCacheClear(&tex->atlas);
    // The substitute tile is made on demand by the blending code and is not put in the tile cache,
    // so clearing the cache does not reach it. It is destroyed by hand: destructor first, then its
    // memory.
    if (tex->missingTile) {
        tex->missingTile->~TrnTileTexture();
        MemFree(tex->missingTile);
        tex->missingTile = nullptr;
    }
    ArrayClear(&tex->tileColors);
}

void TrnTexSetQuality(TrnTex* tex, uint32_t value) {
    tex->texQuality = value;
    // Values 0 to 2 share one word; 3 and above add the bit 0x2000. No refresh is started here.
    s_trnTexLayerFlags = value < 3 ? 0x180 : 0x2180;
}

// ---- settings ----------------------------------------------------------------------------------------
void TrnTexSetAmbient(TrnTex* tex, TrnTerrain* terrain, float value) {
    tex->ambient = value;
    TrnTexRelight(terrain);
}

void TrnTexSetDiffuse(TrnTex* tex, TrnTerrain* terrain, float value) {
    tex->diffuse = value;
    TrnTexRelight(terrain);
}

// The angle is in radians and lifts the light within the x/z plane, so y stays 0 and the direction
// keeps unit length.
void TrnTexSetLightAngle(TrnTex* tex, TrnTerrain* terrain, float angle) {
    tex->lightAngle = angle;
    tex->lightDir[0] = std::cos(angle);
    tex->lightDir[1] = 0;
    tex->lightDir[2] = std::sin(angle);
    TrnTexRelight(terrain);
}

// Limits the brightest channel to 15% of full and scales the others by the same factor, which
// keeps the hue. For b, g, r = 51, 102, 204 the peak is 0.8 and the scale 0.1875, giving 10, 19,
// 38, then the 5:6:5 fields 1, 5, 5 and the word 0x28A1.
void TrnTexSetShadowColor(TrnTex* tex, TrnTerrain* terrain, const uint8_t bgr[3]) {
    uint32_t b = bgr[0], g = bgr[1], r = bgr[2];
    const uint32_t top = b > g ? (b > r ? b : r) : (g > r ? g : r);
    const float m = (float)top / 255.0f;
    // Black has a peak of 0 and skips this branch, so the division by m cannot be by zero.
    if (m > 0.15f) {
        const float scale = 0.15f / m;
        b = (uint32_t)std::lround((float)b * scale);
        g = (uint32_t)std::lround((float)g * scale);
        r = (uint32_t)std::lround((float)r * scale);
    }
    // Adding 128 before dividing by 255 rounds to the nearest step rather than down.
    const uint32_t word = ((r * 31 + 128) / 255) << 11 | ((g * 63 + 128) / 255) << 5 | (b * 31 + 128) / 255;
    tex->shadowColor = word | word << 16;
    TrnTexRelight(terrain);
}

// Stores the word as given, without the 15% limit of TrnTexSetShadowColor, and repeats it in both
// halves in the same way.
void TrnTexSetShadowColorWord(TrnTex* tex, TrnTerrain* terrain, uint16_t word) {
    tex->shadowColor = word | (uint32_t)word << 16;
    TrnTexRelight(terrain);
}

void TrnTexSetMaterialVariant(TrnTex* tex, TrnTerrain* terrain, uint32_t value) {
    if (tex->materialVariant == value)
        return;
    // The order matters: flush, store, refresh, flush. Storing the value ahead of the first flush
    // would let work queued under the old variant pick up the new one halfway.
    TrnFlushTasks(terrain);
    tex->materialVariant = value;
    TrnTexRetexture(terrain);
    TrnFlushTasks(terrain);
}

void TrnTexSetDisplayMode(TrnTerrain* terrain, uint32_t mode) {
    // The usability test has to come first, since the comparison reads through the terrain
    // pointer. Setting the current mode again returns without the cost of two flushes.
    if (!TrnTexTerrainUsable(terrain) || terrain->tex.m_displayMode == mode)
        return;
    TrnFlushTasks(terrain);
    terrain->tex.m_displayMode = mode;
    TrnTexRetexture(terrain);
    TrnFlushTasks(terrain);
}

void TrnTexSetOverlayTexture(TrnTerrain* terrain, HGrTexture texture) {
    if (!TrnTexTerrainUsable(terrain))
        return;
    HandleCloseSafe(terrain->tex.m_overlayTexture);
    // Keeps its own duplicate, so the caller still has to close the handle it passed. Null removes
    // the overlay.
    terrain->tex.m_overlayTexture = texture ? (HGrTexture)HandleDuplicate(texture) : nullptr;
    TrnTexRetexture(terrain);
}

const uint16_t* TrnTexGetTileColors(TrnTerrain* terrain, uint32_t* count) {
    *count = 0;
    if (!TrnTexTerrainUsable(terrain))
        return nullptr;
    *count = terrain->tex.tileColors.Count();
    // Points into the array itself, with one entry per tile id, including those past the atlas.
    // The next TrnTexSetTileTextures or TrnTexDestroy can invalidate it.
    return terrain->tex.tileColors.Data();
}

// ---- tile textures -------------------------------------------------------------------------------------
void TrnTexSetTileTextures(TrnTex* tex, TrnTerrain*, unsigned count, const char16_t* const* names) {
    TrnTileAtlas* atlas = &tex->atlas;
    struct Entry {
        TrnTileTexture* tile; // an existing record, or null for a new one
        HFile file;
        bool writable;
        unsigned sameAs; // the earlier index of the same name, or count
    };
    // Tile ids past the atlas's slots draw as tile ids without a tile texture.
    const unsigned placed = count < MAP_TILE_MAX_COUNT ? count : MAP_TILE_MAX_COUNT;
    if (count > MAP_TILE_MAX_COUNT && !(tex->limitsLogged & TRN_TEX_LOGGED_COUNT)) {
        tex->limitsLogged |= TRN_TEX_LOGGED_COUNT;
        LogMsgAnsi(LOG_ERROR, "Terrain: %u tile textures, the first %u placed", count, MAP_TILE_MAX_COUNT);
    }
    TArray<Entry> entries;
    ArraySetCount(&entries, placed);
    for (unsigned i = 0; i < placed; ++i) {
        Entry& entry = entries[i];
        // The value placed in sameAs means no earlier match, as real indices are smaller.
        entry = Entry{nullptr, nullptr, false, placed};
        // Stops at the first match, so sameAs names an entry that is not a repeat itself. For
        // names A, B, a, A the last two both refer to 0, whose record is already filled in when
        // the placing loop reaches them.
        for (unsigned j = 0; j < i && entry.sameAs == placed; ++j)
            if (!StrCmpI(names[j], names[i]))
                entry.sameAs = j;
        if (entry.sameAs != placed)
            continue;
        entry.tile = TrnTileCacheFind(&atlas->cache, names[i]);
        if (entry.tile)
            continue;
        uint32_t error = 0;
        // A failed open leaves the file null and the entry in place. TrnTileTextureLoad gets it
        // that way, so later tile ids do not shift.
        entry.file = FileOpen(names[i], FILE_OPEN_READ, &error);
        if (entry.file) {
            // Write access lets the loader store the bloated form of the file back.
            HFile both = FileOpen(names[i], FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
            if (both) {
                HandleClose(entry.file);
                entry.file = both;
                entry.writable = true;
            }
        }
    }

    // At least one tile entry is kept, so an empty list still has a tile 0 to draw with.
    ArraySetCount(&atlas->tiles, placed ? placed : 1);
    TrnTileAtlasReset(atlas, placed ? placed : 1);
    if (!placed) {
        TrnTileTexture* white = TrnTileCacheFind(&atlas->cache, u"SolidWhite");
        if (!white) {
            white = TrnTileTextureSolid();
            atlas->cache.Add(white, StrHashI(white->name.Data()));
        }
        atlas->tiles[0] = white;
        TrnTileAtlasAdd(atlas, white);
    }
    ArraySetCount(&tex->tileColors, count);
    // The colour array covers the whole requested count, so readers can index it with ids that got
    // no atlas slot.
    for (unsigned i = placed; i < count; ++i)
        tex->tileColors[i] = 0xFFFF;
    for (unsigned i = 0; i < placed; ++i) {
        Entry& entry = entries[i];
        if (entry.sameAs != placed) {
            // One record, one slot: the later tile id uses the earlier one's.
            entry.tile = entries[entry.sameAs].tile;
            atlas->tiles[i] = entry.tile;
            // Leaving the slot unused keeps tile id i at atlas position i + 1, just after the
            // blank slot, whether or not names repeat.
            TrnTileAtlasSkip(atlas);
        } else {
            if (!entry.tile) {
                entry.tile = TrnTileTextureLoad(names[i], entry.file, entry.writable);
                atlas->cache.Add(entry.tile, StrHashI(entry.tile->name.Data()));
            }
            atlas->tiles[i] = entry.tile;
            TrnTileAtlasAdd(atlas, entry.tile);
        }
        tex->tileColors[i] = entry.tile->color;
    }
    for (Entry& entry : entries)
        HandleCloseSafe(entry.file);
}

// ---- corner orders ---------------------------------------------------------------------------------------
uint8_t TrnTexCornerOrderByte(const uint8_t types[4]) {
    struct Pair {
        uint8_t type, corner;
    };
    const Pair p[4] = {{types[0], 0}, {types[1], 1}, {types[2], 2}, {types[3], 3}};
    Pair lo = p[0], hi = p[1];
    if (lo.type > hi.type) {
        const Pair t = lo;
        lo = hi;
        hi = t;
    }
    Pair mid2, mid3;
    if (lo.type > p[2].type) {
        mid2 = lo;
        lo = p[2];
    } else
        mid2 = p[2];
    if (lo.type > p[3].type) {
        mid3 = lo;
        lo = p[3];
    } else
        mid3 = p[3];
    // Equal types do not always keep corner order: 3, 3, 1, 9 yields corners 2, 1, 0, 3.
    // TrnTexCellLayers takes a layer's tile id from the first corner of its type, so a different
    // sort could change which tile is drawn.
    Pair x = hi, y = mid2;
    if (x.type > y.type) {
        const Pair t = x;
        x = y;
        y = t;
    }
    Pair second, z;
    if (x.type > mid3.type) {
        second = mid3;
        z = x;
    } else {
        second = x;
        z = mid3;
    }
    Pair third, fourth;
    if (y.type > z.type) {
        third = z;
        fourth = y;
    } else {
        third = y;
        fourth = z;
    }
    return (uint8_t)(fourth.corner << 6 | third.corner << 4 | second.corner << 2 | lo.corner);
}

void TrnTexComputeCornerOrder(TrnTex* tex, const TrnTerrain* terrain, const uint32_t coord[2]) {
    // The table holds one chunk at a time, so repeated calls from the blend steps cost only this
    // test. After the tile data changes, TrnTexReleaseRect has to drop the entry.
    if (tex->cornerChunk[0] == coord[0] && tex->cornerChunk[1] == coord[1])
        return;
    const TrnMapMgr& mgr = terrain->mapMgr;
    ASSERTMSG(mgr.tileTypes.Count(), "tileTypes");
    const uint32_t x0 = coord[0] * CHUNK_SIZE, y0 = coord[1] * CHUNK_SIZE;
    // The cells on the right and bottom edges need the samples of the next column and row, hence
    // one more than the cell count.
    constexpr uint32_t kSide = CHUNK_SIZE + 1;
    uint8_t types[kSide * kSide];
    const uint32_t rect[4] = {x0, y0, x0 + kSide, y0 + kSide};
    BlockGridCursor<uint8_t> cursor;
    TrnMapTileCursor(&cursor, terrain, rect);
    const unsigned typeCount = mgr.tileTypes.Count();
    for (uint32_t i = 0; i < kSide * kSide; ++i) {
        // A sample without a cell counts as tile id 0, and an id past the type table gets type 0.
        // CellTypes in the blending code uses the same fallback, which keeps this order valid for
        // the types used there.
        const unsigned id = cursor.cell ? *cursor.cell : 0;
        types[i] = id < typeCount ? mgr.tileTypes[id] : 0;
        if (cursor.cell)
            TrnGridByteCursorNext(&cursor);
    }
    for (uint32_t y = 0; y < CHUNK_SIZE; ++y)
        for (uint32_t x = 0; x < CHUNK_SIZE; ++x) {
            const uint8_t corners[4] = {types[y * kSide + x], types[y * kSide + x + 1], types[(y + 1) * kSide + x],
                                        types[(y + 1) * kSide + x + 1]};
            tex->cornerOrder[CHUNK_SIZE * y + x] = TrnTexCornerOrderByte(corners);
        }
    // The key is written after the table is filled, so it does not name a chunk whose orders are
    // still incomplete.
    tex->cornerChunk[0] = coord[0];
    tex->cornerChunk[1] = coord[1];
}

// ---- the texture task ------------------------------------------------------------------------------------
void TrnTexBeginChunk(TrnTerrain* terrain, TrnChunk* chunk) {
    TrnTexComputeCornerOrder(&terrain->tex, terrain, chunk->coord);
}

// Returns 0 when a step could not pay its cost. The steps move task->phase on themselves, so the
// same call is repeated until the task is through.
int TrnTexRunPhase(TrnTerrain* terrain, TrnTextureTask* task, TrnChunk* chunk, int64_t* allowance) {
    TrnTex* tex = &terrain->tex;
    switch (task->phase) {
    case 1:
        return TrnTexShadowStep(tex, terrain, task, allowance);
    case 2:
        return TrnTexLightStep(tex, terrain, task, chunk, allowance);
    case 3:
        return TrnTexBlendLoStep(terrain, task, chunk, allowance);
    case 4:
        return TrnTexBlendLoMips(terrain, task, chunk, allowance);
    case 5:
        return chunk->FlagTest(CHUNK_FLAG_CELLS) ? TrnTexFinishLevel0(terrain, task, chunk, allowance)
                                                 : TrnTexFinish(terrain, task, chunk, allowance);
    default:
        ASSERT_UNREACHABLE("No valid case for switch variable 'task->phase'");
        return 0;
    }
}

// For a chunk given up midway. The pointers are cleared because the first blend step of the next
// chunk expects to find no colour image.
void TrnTexFreeImages(TrnTerrain* terrain, TrnChunk*) {
    TrnTex* tex = &terrain->tex;
    GrImageFree(tex->m_lightMap);
    GrImageFree(tex->m_loResBuffer);
    tex->m_lightMap = tex->m_loResBuffer = nullptr;
}

void TrnTexReleaseRect(TrnTex* tex, const uint32_t rect[4]) {
    const uint32_t x = tex->cornerChunk[0], y = tex->cornerChunk[1];
    // The rectangle is in chunk coordinates with exclusive far edges: {0, 0, 4, 4} covers chunk 3
    // but not 4. The empty key UINT32_MAX cannot be below a far edge, so it does not match.
    if (x >= rect[0] && x < rect[2] && y >= rect[1] && y < rect[3])
        tex->cornerChunk[0] = tex->cornerChunk[1] = UINT32_MAX;
}

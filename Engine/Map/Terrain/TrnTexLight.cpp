// TrnTexLight: the light map of a chunk being textured (texture task phase 2). The corner
// intensities of every cell are interpolated over its light texels, the chunk's shadow
// bitmap darkens them by the share of shadow bits around each texel, and the 8-bit map is
// packed into a DXT5 image whose alpha is the shade and whose colour is the shadow colour.
//
// Guarantees: a step whose cost does not fit the budget changes nothing; the 8-bit map in
// the light scratch is complete before packing starts, and packing produces every level
// of the image in one pass, reducing the scratch in place. Integer arithmetic only, so a
// light map is the same bytes on every machine. Game thread only.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Engine/Gr/Img/Img.h"

#include <cstring>

namespace {

// Per level: row steps, cell rows per step, the cost of a row step and of packing.
constexpr uint32_t kTrnLightRowSteps[TRN_TEX_LEVELS] = {2, 1, 1, 1};
constexpr uint32_t kTrnLightRowCost[TRN_TEX_LEVELS] = {1500, 1300, 210, 125};
constexpr uint32_t kTrnLightPackCost[TRN_TEX_LEVELS] = {1000, 601, 151, 38};

uint8_t s_trnLightPop[256];
bool s_trnLightPopReady = false;

void TrnLightPopInit() {
    if (s_trnLightPopReady)
        return;
    for (unsigned i = 0; i < 256; ++i)
        s_trnLightPop[i] = (uint8_t)MathBitCount(i);
    s_trnLightPopReady = true;
}

unsigned TrnLightLevelOf(const TrnChunk* chunk) {
    const int32_t level = chunk->textureLevel[1];
    return level >= 0 && level < (int32_t)TRN_TEX_LEVELS ? (unsigned)level : TRN_TEX_LEVELS - 1;
}

// k bits (k <= 8) of a bitmap row from bit column x, the leftmost in the highest place.
inline unsigned TrnLightBits(const uint8_t* row, unsigned x, unsigned k) {
    const unsigned byte = x >> 3;
    const unsigned word = (unsigned)row[byte] << 8 | (byte + 1 < TRN_SHADOW_STRIDE ? row[byte + 1] : 0u);
    return (word >> (16 - (x & 7) - k)) & ((1u << k) - 1);
}

// The work of one cell: its four corner intensities, its texels in the scratch and the
// first bit of its own 8 x 8 block in the shadow bitmap.
struct TrnTileShadeContext {
    int tl, tr, bl, br;
    uint8_t* texels;
    unsigned stride;
    const uint8_t* bitmap;
    unsigned bitX, bitY;
};

// Interpolation over the two triangles of the cell (upper-left TL, TR, BL; lower-right
// TR, BR, BL), n texels a side.
template <unsigned N>
void TrnLightInterpolate(const TrnTileShadeContext& c) {
    constexpr int n = (int)N;
    constexpr int s = N == 8 ? 3 : N == 4 ? 2 : N == 2 ? 1 : 0;
    constexpr int h = (int)N / 2;
    for (int j = 0; j < n; ++j) {
        uint8_t* row = c.texels + (size_t)j * c.stride;
        for (int i = 0; i < n; ++i) {
            const int v = i + j <= n ? (n * c.tl + h + i * (c.tr - c.tl) + j * (c.bl - c.tl)) >> s
                                     : (n * c.br + h - (n - i) * (c.br - c.bl) - (n - j) * (c.br - c.tr)) >> s;
            row[i] = (uint8_t)v;
        }
    }
}

inline uint8_t TrnLightShade(uint8_t value, unsigned count, unsigned weightLog2) {
    return (uint8_t)((((1u << weightLog2) - count) * value) >> weightLog2);
}

// Level 0: one bit a texel, a 3 x 3 window weighted (1, 2, 1) x (1, 2, 1), W = 16.
void TrnTileShader0(const TrnTileShadeContext& c) {
    TrnLightInterpolate<8>(c);
    for (unsigned j = 0; j < 8; ++j) {
        const uint8_t* rows[3];
        for (unsigned r = 0; r < 3; ++r)
            rows[r] = c.bitmap + (size_t)(c.bitY + j + r - 1) * TRN_SHADOW_STRIDE;
        uint8_t* out = c.texels + (size_t)j * c.stride;
        for (unsigned i = 0; i < 8; ++i) {
            const unsigned x = c.bitX + i;
            unsigned count = 0;
            for (unsigned r = 0; r < 3; ++r) {
                const unsigned bits = TrnLightBits(rows[r], x - 1, 3);
                count += (s_trnLightPop[bits] + ((bits >> 1) & 1)) << (r == 1);
            }
            out[i] = TrnLightShade(out[i], count, 4);
        }
    }
}

// Level 1: 2 x 2 bits a texel, a 6 x 6 window weighted (1, 1, 2, 2, 1, 1) both ways, W = 64.
void TrnTileShader1(const TrnTileShadeContext& c) {
    TrnLightInterpolate<4>(c);
    for (unsigned j = 0; j < 4; ++j) {
        uint8_t* out = c.texels + (size_t)j * c.stride;
        for (unsigned i = 0; i < 4; ++i) {
            const unsigned x = c.bitX + 2 * i - 2, y = c.bitY + 2 * j - 2;
            unsigned count = 0;
            for (unsigned r = 0; r < 6; ++r) {
                const uint8_t* row = c.bitmap + (size_t)(y + r) * TRN_SHADOW_STRIDE;
                const unsigned bits = TrnLightBits(row, x, 6);
                count += (s_trnLightPop[bits] + s_trnLightPop[(bits >> 2) & 3]) << (r == 2 || r == 3);
            }
            out[i] = TrnLightShade(out[i], count, 6);
        }
    }
}

// Level 2: 4 x 4 bits a texel, its own block, W = 16.
void TrnTileShader2(const TrnTileShadeContext& c) {
    TrnLightInterpolate<2>(c);
    for (unsigned j = 0; j < 2; ++j) {
        uint8_t* out = c.texels + (size_t)j * c.stride;
        for (unsigned i = 0; i < 2; ++i) {
            unsigned count = 0;
            for (unsigned r = 0; r < 4; ++r) {
                const uint8_t byte = c.bitmap[(size_t)(c.bitY + 4 * j + r) * TRN_SHADOW_STRIDE + c.bitX / 8];
                count += s_trnLightPop[i ? byte & 0x0F : byte >> 4];
            }
            out[i] = TrnLightShade(out[i], count, 4);
        }
    }
}

// Level 3: one texel for the cell's 8 x 8 bits, W = 64.
void TrnTileShader3(const TrnTileShadeContext& c) {
    TrnLightInterpolate<1>(c);
    unsigned count = 0;
    for (unsigned r = 0; r < 8; ++r)
        count += s_trnLightPop[c.bitmap[(size_t)(c.bitY + r) * TRN_SHADOW_STRIDE + c.bitX / 8]];
    c.texels[0] = TrnLightShade(c.texels[0], count, 6);
}

typedef void (*TrnTileShaderProc)(const TrnTileShadeContext& context);
const TrnTileShaderProc s_tileShader[TRN_TEX_LEVELS] = {TrnTileShader0, TrnTileShader1, TrnTileShader2,
                                                        TrnTileShader3};

} // namespace

// ---- the row steps -------------------------------------------------------------------------------------
int TrnTexLightRows(TrnTex* tex, TrnTerrain* terrain, TrnTextureTask* task, const TrnChunk* chunk, int64_t* budget) {
    const unsigned level = TrnLightLevelOf(chunk);
    const uint32_t cost = kTrnLightRowCost[level] < 1000 ? kTrnLightRowCost[level] : 1000;
    if (*budget < (int64_t)cost)
        return 0;
    *budget -= cost;
    TrnLightPopInit();

    const uint32_t steps = kTrnLightRowSteps[level];
    const uint32_t rows = CHUNK_SIZE / steps;
    const uint32_t first = rows * task->step;
    if (tex->lightScratch) {
        // The corner intensities of the step's cells: rows + 1 sample rows of 33.
        constexpr uint32_t kSide = CHUNK_SIZE + 1;
        uint8_t corners[kSide * (CHUNK_SIZE + 1)];
        const uint32_t x0 = chunk->coord[0] * CHUNK_SIZE, y0 = chunk->coord[1] * CHUNK_SIZE + first;
        const uint32_t rect[4] = {x0, y0, x0 + kSide, y0 + rows + 1};
        BlockGridCursor<uint8_t> cursor;
        cursor.grid = &terrain->mapMgr.intensity;
        memcpy(cursor.rect, rect, sizeof(rect));
        BlockGridCursorSeek(&cursor, rect[0], rect[1]);
        for (uint32_t i = 0; i < kSide * (rows + 1); ++i, TrnGridByteCursorNext(&cursor))
            corners[i] = *cursor.cell;

        const uint8_t* mask = terrain->mapMgr.shadow.masks.Data() +
                              (size_t)(chunk->coord[1] * terrain->mapMgr.shadow.chunks[0] + chunk->coord[0]) *
                                  TRN_SHADOW_MASK_BYTES;
        const unsigned n = 8u >> level;
        const unsigned stride = CHUNK_SIZE * n;
        ASSERTMSG(level < sizeof(s_tileShader) / sizeof(s_tileShader[0]), "context.level < arrsize(s_tileShader)");
        TrnTileShadeContext context;
        context.stride = stride;
        context.bitmap = tex->shadowBits;
        for (uint32_t r = 0; r < rows; ++r) {
            const uint32_t y = first + r;
            const uint8_t* top = corners + kSide * r;
            for (uint32_t x = 0; x < CHUNK_SIZE; ++x) {
                uint8_t* texels = tex->lightScratch + (size_t)n * y * stride + n * x;
                if (mask[4 * y + x / 8] & (0x80 >> (x & 7))) {
                    for (unsigned j = 0; j < n; ++j)
                        memset(texels + (size_t)j * stride, 0, n);
                    continue;
                }
                context.tl = top[x];
                context.tr = top[x + 1];
                context.bl = top[kSide + x];
                context.br = top[kSide + x + 1];
                context.texels = texels;
                context.bitX = 8 * (x + 1);
                context.bitY = 8 * (y + 1);
                s_tileShader[level](context);
            }
        }
    }
    task->step = task->step + 1 == steps ? TRN_TEX_STEP_PACK : task->step + 1;
    return 1;
}

// ---- packing -------------------------------------------------------------------------------------------
void TrnDxt5AlphaBlock(const uint8_t* values, unsigned stride, uint32_t shadowColor, uint8_t block[16]) {
    static const uint8_t kIndex[8] = {0, 2, 3, 4, 5, 6, 7, 1};
    unsigned mx = 0, mn = 255;
    for (unsigned j = 0; j < 4; ++j)
        for (unsigned i = 0; i < 4; ++i) {
            const unsigned v = values[(size_t)j * stride + i];
            mx = v > mx ? v : mx;
            mn = v < mn ? v : mn;
        }
    block[0] = (uint8_t)(255 - mn);
    block[1] = (uint8_t)(255 - mx);
    // q = (k v + base) >> 16 = 8 (v - mn) / 7 (mx - mn) rounded, so 0 at mn and 7 at mx;
    // unsigned arithmetic wraps through the negative base to the exact result.
    const uint32_t k = g_trnLightMapRecip[mx - mn];
    const uint32_t base = 0x8000u - mn * k;
    uint64_t indices = 0;
    for (unsigned t = 0; t < 16; ++t) {
        const uint32_t v = values[(size_t)(t / 4) * stride + t % 4];
        const uint32_t q = (k * v + base) >> 16;
        indices |= (uint64_t)kIndex[q & 7] << (3 * t);
    }
    for (unsigned b = 0; b < 6; ++b)
        block[2 + b] = (uint8_t)(indices >> (8 * b));
    // The colour half: the shadow colour in both words, every index 0.
    block[8] = block[10] = (uint8_t)shadowColor;
    block[9] = block[11] = (uint8_t)(shadowColor >> 8);
    memset(block + 12, 0, 4);
}

int TrnTexLightPack(TrnTex* tex, TrnTextureTask* task, const TrnChunk* chunk, int64_t* budget) {
    const unsigned level = TrnLightLevelOf(chunk);
    const uint32_t cost = kTrnLightPackCost[level];
    if (*budget < (int64_t)cost)
        return 0;
    *budget -= cost;
    ASSERTMSG(!tex->m_lightMap, "!m_lightMap");
    GrImageFree(tex->m_lightMap);
    tex->m_lightMap = nullptr;
    const uint32_t side = 256u >> level;
    const ImgDims dims = {side, side};
    const unsigned levels = GrImageCalcLevelCount(dims);
    if (tex->lightScratch)
        tex->m_lightMap = GrImageAlloc(GR_FORMAT_DXT5, dims, levels, nullptr);
    if (tex->m_lightMap) {
        uint8_t* scratch = tex->lightScratch;
        const unsigned stride = side;
        uint32_t blocks = side / 4;
        for (unsigned k = 0; k < levels; ++k) {
            uint8_t* out = (uint8_t*)tex->m_lightMap[k];
            for (uint32_t by = 0; by < blocks; ++by)
                for (uint32_t bx = 0; bx < blocks; ++bx, out += 16) {
                    const uint8_t* in = scratch + (size_t)4 * by * stride + 4 * bx;
                    TrnDxt5AlphaBlock(in, stride, tex->shadowColor, out);
                    // The block's 2 x 2 reduction goes where the next level's map reads it;
                    // it never lands on a block still to be encoded.
                    uint8_t reduced[4];
                    for (unsigned q = 0; q < 4; ++q) {
                        const uint8_t* p = in + (size_t)2 * (q / 2) * stride + 2 * (q % 2);
                        reduced[q] = (uint8_t)((p[0] + p[1] + p[stride] + p[stride + 1]) >> 2);
                    }
                    uint8_t* to = scratch + (size_t)2 * by * stride + 2 * bx;
                    to[0] = reduced[0];
                    to[1] = reduced[1];
                    to[stride] = reduced[2];
                    to[stride + 1] = reduced[3];
                }
            blocks = blocks > 1 ? blocks / 2 : 1;
        }
    }
    task->step = 0;
    task->phase = chunk->FlagTest(CHUNK_FLAG_CELLS) ? 5 : 3;
    return 1;
}

int TrnTexLightStep(TrnTex* tex, TrnTerrain* terrain, TrnTextureTask* task, const TrnChunk* chunk, int64_t* budget) {
    ASSERTMSG(task, "task");
    if (!task)
        return 0;
    if (task->step < TRN_TEX_STEP_PACK)
        return TrnTexLightRows(tex, terrain, task, chunk, budget);
    if (task->step < 2 * TRN_TEX_STEP_PACK)
        return TrnTexLightPack(tex, task, chunk, budget);
    ASSERT_UNREACHABLE("No valid case for switch variable 'task->step'");
    return 0;
}

// ---- the chunk's light texture ---------------------------------------------------------------------------
HGrTexture TrnTexGetChunkLightMap(TrnTerrain* terrain, const uint32_t sample[2], int32_t* level) {
    ASSERTMSG(terrain, "terrainPtr");
    if (!terrain)
        return nullptr;
    ASSERTMSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    ASSERTMSG(sample[0] < terrain->dims[0] && sample[1] < terrain->dims[1],
              "coord.x < terrainPtr->dims.x && coord.y < terrainPtr->dims.y");
    if (level)
        *level = 0;
    if (terrain->type != TERRAIN_TYPE_CLIENT || sample[0] >= terrain->dims[0] || sample[1] >= terrain->dims[1])
        return nullptr;
    const uint32_t coord[2] = {sample[0] / CHUNK_SIZE, sample[1] / CHUNK_SIZE};
    TrnChunk* chunk = TrnChunkGet(&terrain->chunkMgr, coord);
    if (!chunk)
        return nullptr;
    if (level)
        *level = chunk->textureLevel[1];
    return chunk->texture ? (HGrTexture)HandleDuplicate(chunk->texture) : nullptr;
}

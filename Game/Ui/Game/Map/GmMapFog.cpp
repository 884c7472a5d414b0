// GmMapFog: the explored-map fog of the map picture view. The character's explored map
// is one bit per 32 x 32 picture pixels; the view turns it into alpha in its two detailed
// layers: the chunks carry an explored value per vertex that the fog ramp turns into
// alpha, and the satellite tiles get their DXT3 alpha rewritten block by block. Each
// corner is the mean of the four cells that meet there, so the edge of explored ground
// is soft.
//
// Guarantees: the grid comes from the server: cells outside it, or whose word it lacks,
// read as unexplored, and a grid whose width does not match the satellite layer is
// logged (once a view) and used as it is. Every satellite alpha blit stays inside its
// tile's texture: the power-of-two pieces are clipped to the tile. Picture rectangles of
// any value (huge, negative, not a number) give bounded loops and no overflow.
#include "Game/Ui/Game/Map/GmMapLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Img/Img.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Char/Cli/CharCli.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The game's own readers, in force until a caller installs others. The fog code below uses only
// the map data and its dimensions.
const GmMapViewSources s_defaultSources = {
    CharCliGetMapData,
    CharCliGetMapDims,
    AvGetFootprintGrid,
};
// Not null at any time: the setter swaps null for the defaults, so callers use it unchecked.
const GmMapViewSources* s_sources = &s_defaultSources;
void (*s_blitHook)(const CGmMapView*, const GmMapSatelliteRegion&) = nullptr;

// Four cells of 32 pixels. A newly explored cell also changes the corner values of the cells
// around it, so chunks just past the rectangle may need new vertices.
constexpr float CHUNK_MARGIN = 128;   // picture pixels around an explored rectangle
// Four DXT blocks, each standing for one cell.
constexpr float SATELLITE_MARGIN = 16; // texels
// The uploaded pieces have zeroed colour, so a blit without this flag would wipe the tile's
// picture.
constexpr uint32_t ALPHA_ONLY_BLIT = GR_BLT_PRESERVE_DEST_RGB;

// Rounds up: 40 gives 64, while 0 and 1 give 1. The second loop condition stops at the top bit,
// since one more shift would make p zero and the loop endless; a larger value therefore gets
// 0x80000000, less than itself.
uint32_t NextPowerOfTwo(uint32_t value) {
    uint32_t p = 1;
    while (p < value && p < 0x80000000u)
        p <<= 1;
    return p;
}

} // namespace

// Keeps the pointer, not a copy, so the record must stay alive until other sources are set.
void GmMapSetViewSources(const GmMapViewSources* sources) {
    s_sources = sources ? sources : &s_defaultSources;
}

const GmMapViewSources* GmMapGetViewSources() {
    return s_sources;
}

// The hook runs just before each satellite blit; null turns it off.
void GmMapSetSatelliteBlitHook(void (*hook)(const CGmMapView*, const GmMapSatelliteRegion&)) {
    s_blitHook = hook;
}

GmMapExploredGrid GmMapExploredGridGet() {
    GmMapExploredGrid grid = {};
    uint32_t dims[2] = {0, 0};
    s_sources->mapDims(dims);
    grid.words = s_sources->mapData(&grid.wordCount);
    // Readers test only the word count, so a missing map must count as zero words.
    if (!grid.words)
        grid.wordCount = 0;
    grid.width = dims[0];
    grid.height = dims[1];
    return grid;
}

// Gathers the cell and its eight neighbours, row by row from the top left, so bit 4 is the cell
// itself. Cells off the grid leave their bit clear, which softens the fog at the map's edge too.
unsigned GmMapExploredMaskOf(const GmMapExploredGrid& grid, int64_t cellX, int64_t cellY) {
    if (!grid.wordCount)
        return 0;
    // Each row starts on a fresh 32-bit word: a width of 33 takes two. The sum is done in 64 bits
    // so that a huge width cannot wrap.
    const uint64_t rowWords = ((uint64_t)grid.width + 31) / 32;
    unsigned mask = 0;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            const int64_t x = cellX - 1 + column, y = cellY - 1 + row;
            // Must come before the word index is formed: a negative x or y would turn into a huge
            // unsigned value, and an x past the width would read padding or the next row.
            if (x < 0 || y < 0 || x >= (int64_t)grid.width || y >= (int64_t)grid.height)
                continue;
            // With a width of 40, cell (35, 2) is in word 2 * 2 + 1 = 5, at bit 3.
            const uint64_t word = (uint64_t)y * rowWords + (uint64_t)x / 32;
            // The dimensions and the word count arrive separately, so a grid may promise more rows
            // than its words hold.
            if (word < grid.wordCount && grid.words[word] >> (x % 32) & 1)
                mask |= 1u << (3 * row + column);
        }
    return mask;
}

// Corners run top-left, top-right, bottom-left, bottom-right. Adjacent cells average the same four
// bits for a corner they share, so no seam shows between them. Mask 0x1B (bits 0, 1, 3 and 4)
// gives 1, 0.5, 0.5 and 0.25.
void GmMapCornerValues(unsigned mask, float corners[4]) {
    auto b = [mask](unsigned i) { return (float)(mask >> i & 1); };
    corners[0] = (b(0) + b(1) + b(3) + b(4)) / 4;
    corners[1] = (b(1) + b(2) + b(4) + b(5)) / 4;
    corners[2] = (b(3) + b(4) + b(6) + b(7)) / 4;
    corners[3] = (b(4) + b(5) + b(7) + b(8)) / 4;
}

// Every quad owns four vertices, as its corners carry their own explored values: 16 x 16 quads
// fill 1024 vertices and 1536 indices, and both arrays must have that room.
void GmMapChunkVertices(const GmMapExploredGrid& grid, const float rect[4], uint32_t cellX0, uint32_t cellY0,
                        GmMapChunkVertex vertices[GM_MAP_CHUNK_VERTICES], uint16_t indices[GM_MAP_CHUNK_INDICES]) {
    const unsigned n = GM_MAP_CHUNK_CELLS;
    const float stepX = (rect[2] - rect[0]) / (float)n, stepY = (rect[3] - rect[1]) / (float)n;
    for (unsigned j = 0; j < n; ++j)
        for (unsigned i = 0; i < n; ++i) {
            float e[4];
            GmMapCornerValues(GmMapExploredMaskOf(grid, (int64_t)cellX0 + i, (int64_t)cellY0 + j), e);
            const unsigned quad = j * n + i;
            GmMapChunkVertex* v = &vertices[quad * 4];
            // Top-left, top-right, bottom-left, bottom-right.
            for (unsigned corner = 0; corner < 4; ++corner) {
                // Bit 0 of the corner number steps right and bit 1 steps down, matching the order
                // of GmMapCornerValues.
                const unsigned ci = i + (corner & 1), cj = j + (corner >> 1);
                // Computed from the grid index instead of added up, so neighbouring quads get
                // identical edge positions and leave no cracks.
                const float x = rect[0] + stepX * (float)ci, y = rect[1] + stepY * (float)cj;
                // y is negated to go from picture space to model space.
                v[corner] = GmMapChunkVertex{x, -y, 0, (float)ci / (float)n, (float)cj / (float)n, e[corner], e[corner]};
            }
            const uint16_t base = (uint16_t)(quad * 4);
            // Two triangles sharing the diagonal from top-left to bottom-right, both wound the
            // same way.
            const uint16_t order[6] = {0, 3, 2, 0, 1, 3};
            for (unsigned k = 0; k < 6; ++k)
                indices[quad * 6 + k] = (uint16_t)(base + order[k]);
        }
}

// Writes one DXT3 block, whose first eight bytes hold 4-bit alpha for 16 texels and whose rest is
// colour, left zero here. The alpha is blended between the cell's four corner values.
void GmMapSatelliteAlphaBlock(unsigned mask, uint8_t block[GM_MAP_DXT3_BLOCK_BYTES]) {
    memset(block, 0, GM_MAP_DXT3_BLOCK_BYTES);
    if (!mask)
        return;
    float c[4];
    GmMapCornerValues(mask, c);
    for (unsigned j = 0; j < 4; ++j)
        for (unsigned k = 0; k < 4; ++k) {
            // The weights stop at 0.75, because the next block starts with the shared corner at
            // weight 0.
            const float wj = (float)j / 4, wk = (float)k / 4;
            const float left = c[0] * (1 - wj) + c[2] * wj;
            const float right = c[1] * (1 - wj) + c[3] * wj;
            const float value = left + (right - left) * wk;
            // Rounded down, so only full exploration reaches 15. With corners 1, 0.5, 0.5 and
            // 0.25, texel j = 1, k = 2 blends 0.875 and 0.4375 to 0.65625, giving alpha 9.
            const unsigned alpha = std::min(15u, (unsigned)std::floor(value * 15));
            const unsigned texel = j * 4 + k;
            // Two texels share a byte, the even one in the low half.
            block[texel / 2] |= (uint8_t)(alpha << (4 * (texel % 2)));
        }
}

// Splits a texel rectangle into at most one piece per tile, replacing the list's contents. Pieces
// are in layer coordinates, not tile coordinates, and start and end on block borders.
void GmMapSatelliteRegions(const uint32_t rect[4], uint32_t tilesX, uint32_t tilesY, uint32_t tileSize,
                           TArray<GmMapSatelliteRegion>* regions) {
    ArrayClear(regions);
    const uint32_t block = GM_MAP_DXT_BLOCK;
    // Tile edges must fall on block borders, or the pieces cut at them would split a DXT block.
    if (!tileSize || tileSize % block)
        return;
    const uint64_t layerW = (uint64_t)tilesX * tileSize, layerH = (uint64_t)tilesY * tileSize;
    const uint64_t x0 = rect[0] / block * block, y0 = rect[1] / block * block;
    const uint64_t x1 = rect[2], y1 = rect[3];
    for (uint32_t ty = 0; ty < tilesY; ++ty)
        for (uint32_t tx = 0; tx < tilesX; ++tx) {
            const uint64_t tileX0 = (uint64_t)tx * tileSize, tileY0 = (uint64_t)ty * tileSize;
            const uint64_t tileX1 = tileX0 + tileSize, tileY1 = tileY0 + tileSize;
            const uint64_t ix0 = std::max(x0, tileX0), ix1 = std::min(x1, tileX1);
            const uint64_t iy0 = std::max(y0, tileY0), iy1 = std::min(y1, tileY1);
            if (ix0 >= ix1 || iy0 >= iy1)
                continue;
            uint64_t x = ix0, y = iy0;
            uint64_t w = std::clamp<uint64_t>(NextPowerOfTwo((uint32_t)(ix1 - ix0)), block, tileSize);
            uint64_t h = std::clamp<uint64_t>(NextPowerOfTwo((uint32_t)(iy1 - iy0)), block, tileSize);
            // Only a piece in the last column can pass the layer's edge. It slides left instead of
            // shrinking: in a 512-texel layer, 460 to 500 grows from 40 to 64 wide and moves to
            // 448. As w is at most a tile, x stays within that tile.
            if (x + w > layerW)
                x = layerW - w;
            if (y + h > layerH)
                y = layerH - h;
            // A power of two from inside a tile may reach past it: the blit would write
            // outside the tile's texture. The piece keeps to its tile.
            w = std::min(x + w, tileX1) - x;
            // The same trim as for the width: with 256-texel tiles, a piece starting at 200 and
            // grown to 64 is cut to 56.
            h = std::min(y + h, tileY1) - y;
            ArrayAdd(regions, GmMapSatelliteRegion{ty * tilesX + tx, (uint32_t)x, (uint32_t)y, (uint32_t)w,
                                                   (uint32_t)h});
        }
}

// ---- the view's fog ------------------------------------------------------------------------------

unsigned CGmMapView::ExploredMask(int64_t cellX, int64_t cellY) const {
    // Fetches the grid on every call; loops over many cells should fetch it once and use
    // GmMapExploredMaskOf.
    return GmMapExploredMaskOf(GmMapExploredGridGet(), cellX, cellY);
}

HGrGeoset CGmMapView::BuildChunkGeoset(const float rect[4], uint32_t cellX0, uint32_t cellY0) const {
    std::vector<GmMapChunkVertex> vertices(GM_MAP_CHUNK_VERTICES);
    std::vector<uint16_t> indices(GM_MAP_CHUNK_INDICES);
    GmMapChunkVertices(GmMapExploredGridGet(), rect, cellX0, cellY0, vertices.data(), indices.data());
    return GrGeosetCreate(GM_MAP_CHUNK_VERTICES, GM_MAP_CHUNK_VERTEX_FVF, vertices.data(), GM_MAP_CHUNK_INDICES,
                          indices.data(), 0);
}

// Brings both detailed layers up to date around a picture rectangle: chunks get new geosets,
// satellite tiles new alpha.
void CGmMapView::UpdateExplored(const float rect[4]) {
    // Chunks within the margin of the rectangle.
    const int64_t columnLimit = m_chunkCX, rowLimit = m_chunkCY;
    // Ends are exclusive. For x from 600 to 640, the start is floor(472 / 512) = 0 and the end
    // ceil(768 / 512) = 2, so columns 0 and 1 are rebuilt.
    const int64_t c0 = GmMapClampToInt(std::floor(((double)rect[0] - CHUNK_MARGIN) / GM_MAP_CHUNK_SIZE), 0, columnLimit);
    const int64_t r0 = GmMapClampToInt(std::floor(((double)rect[1] - CHUNK_MARGIN) / GM_MAP_CHUNK_SIZE), 0, rowLimit);
    const int64_t c1 = GmMapClampToInt(std::ceil(((double)rect[2] + CHUNK_MARGIN) / GM_MAP_CHUNK_SIZE), 0, columnLimit);
    const int64_t r1 = GmMapClampToInt(std::ceil(((double)rect[3] + CHUNK_MARGIN) / GM_MAP_CHUNK_SIZE), 0, rowLimit);
    for (GmMapChunk* chunk = m_chunks->Head(); chunk; chunk = m_chunks->Next(chunk)) {
        if (!chunk->model || chunk->x < c0 || chunk->x >= c1 || chunk->y < r0 || chunk->y >= r1)
            continue;
        const float chunkRect[4] = {(float)(chunk->x * GM_MAP_CHUNK_SIZE), (float)(chunk->y * GM_MAP_CHUNK_SIZE),
                                    (float)((chunk->x + 1) * GM_MAP_CHUNK_SIZE),
                                    (float)((chunk->y + 1) * GM_MAP_CHUNK_SIZE)};
        HGrGeoset geoset = BuildChunkGeoset(chunkRect, chunk->x * GM_MAP_CHUNK_CELLS, chunk->y * GM_MAP_CHUNK_CELLS);
        // On failure the chunk keeps its old geoset and the others still get theirs.
        if (!geoset)
            continue;
        GrModelSetGeoset(chunk->model, 0, geoset);
        HandleClose(geoset);
    }

    // Satellite texels within the margin.
    if (!m_satelliteCX || !m_satelliteTile)
        return;
    // Picture pixels per satellite texel, taken from the width and used for both axes: an
    // 8192-pixel picture over 1024 texels gives 8.
    const double scale = (double)m_width / ((double)m_satelliteTile * m_satelliteCX);
    const int64_t limitX = (int64_t)m_satelliteCX * m_satelliteTile, limitY = (int64_t)m_satelliteCY * m_satelliteTile;
    const uint32_t x0 = (uint32_t)GmMapClampToInt(std::floor(rect[0] / scale - SATELLITE_MARGIN), 0, limitX);
    const uint32_t y0 = (uint32_t)GmMapClampToInt(std::floor(rect[1] / scale - SATELLITE_MARGIN), 0, limitY);
    const uint32_t x1 = (uint32_t)GmMapClampToInt(std::ceil(rect[2] / scale + SATELLITE_MARGIN), 0, limitX);
    const uint32_t y1 = (uint32_t)GmMapClampToInt(std::ceil(rect[3] / scale + SATELLITE_MARGIN), 0, limitY);
    UpdateSatelliteAlpha(x0, y0, x1, y1);
}

// Expects layer texels. Each region is built as a small DXT3 texture and copied into its tile, one
// block per explored cell.
void CGmMapView::UpdateSatelliteAlpha(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    const GmMapExploredGrid grid = GmMapExploredGridGet();
    const uint64_t layerWidth = (uint64_t)m_satelliteCX * m_satelliteTile;
    // One cell matches one block of four texels, so 512 cells fit a layer of 2048.
    if (layerWidth != (uint64_t)grid.width * GM_MAP_DXT_BLOCK && !m_widthMismatchLogged) {
        // The grid's size comes from the server: the fog is drawn from what it holds.
        LogMsg(LOG_ERROR, u"GmMap: the explored map is %u cells wide, the satellite layer of world %u %u texels",
               grid.width, m_world, (uint32_t)layerWidth);
        m_widthMismatchLogged = true;
    }
    // Region tile numbers index this array directly, so a partly filled set cannot be used.
    if (m_satelliteTextures.Count() != m_satelliteCX * m_satelliteCY)
        return;
    const uint32_t rect[4] = {x0, y0, x1, y1};
    TArray<GmMapSatelliteRegion> regions;
    GmMapSatelliteRegions(rect, m_satelliteCX, m_satelliteCY, m_satelliteTile, &regions);
    for (const GmMapSatelliteRegion& region : regions) {
        ASSERTMSG(region.x % GM_MAP_DXT_BLOCK == 0, "updateRect.x0 % DXT_BLOCK_SIZE == 0");
        ASSERTMSG(region.y % GM_MAP_DXT_BLOCK == 0, "updateRect.y0 % DXT_BLOCK_SIZE == 0");
        const ImgDims dims = {region.width, region.height};
        void** bits = GrImageAlloc(GR_FORMAT_DXT3, dims, 1, nullptr);
        if (!bits)
            continue;
        uint8_t* out = (uint8_t*)bits[0];
        const uint32_t blocksX = region.width / GM_MAP_DXT_BLOCK, blocksY = region.height / GM_MAP_DXT_BLOCK;
        for (uint32_t by = 0; by < blocksY; ++by)
            for (uint32_t bx = 0; bx < blocksX; ++bx) {
                // Region positions count from the layer's corner, so dividing by the block size
                // gives the map cell: x = 448 starts at cell 112.
                const int64_t cellX = bx + region.x / GM_MAP_DXT_BLOCK, cellY = by + region.y / GM_MAP_DXT_BLOCK;
                GmMapSatelliteAlphaBlock(GmMapExploredMaskOf(grid, cellX, cellY),
                                         out + ((size_t)by * blocksX + bx) * GM_MAP_DXT3_BLOCK_BYTES);
            }
        HGrTexture piece = GrTextureCreate(bits, GR_FORMAT_DXT3, dims, 1, GR_TEXTURE_NO_MIPS);
        // Released before the check below, so a failed texture does not leak the image.
        GrImageFree(bits);
        if (!piece)
            continue;
        const uint32_t tileX = region.tile % m_satelliteCX, tileY = region.tile / m_satelliteCX;
        // The blit wants a position inside the tile: with 256-texel tiles, x = 448 in column 1
        // becomes 192.
        const ImgDims at = {region.x - tileX * m_satelliteTile, region.y - tileY * m_satelliteTile};
        if (s_blitHook)
            s_blitHook(this, region);
        GrTextureBltAll(m_satelliteTextures.Data()[region.tile], at, piece, ALPHA_ONLY_BLIT);
        HandleClose(piece);
    }
}

// The explored-map fog as tables: the neighbourhood masks of a bit grid (cells outside
// it, or whose word it lacks, unexplored), the DXT3 alpha of a cell's block (a lone
// explored cell 3 over its block and 3, 2, 1, 0 across the next; a fully explored
// neighbourhood 15; nothing explored: all zero), the pieces of a satellite alpha write
// (widened to the block boundary, raised to a power of two, moved back from the layer's
// edge and never past the tile's), and a chunk's vertices for a known pattern: every one
// equal to a stored table (Golden/ChunkVertices.txt), the telling ones worked out by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Gr/GrGeoLocal.h"
#include "Game/Ui/Game/Map/GmMapLocal.h"
#include "Tests/Game/Ui/Game/Map/GmMapViewWorld.h"
#include "Tests/Support/TestSupport.h"

namespace GmMapFogTestLocal {

struct Cell {
    // Column and row in whole grid cells, with y growing downwards.
    uint32_t x, y;
};

// The 16 four-bit alphas of a block, row by row.
std::vector<unsigned> Alphas(const uint8_t block[GM_MAP_DXT3_BLOCK_BYTES]) {
    std::vector<unsigned> alphas;
    // Texel t sits in byte t / 2, the even texel in the low four bits and the odd one in the high
    // four. A row of 3, 2, 1, 0 is therefore the bytes 0x23, 0x01. Sixteen texels use up the first
    // eight bytes, so the colour half is not read here.
    for (unsigned t = 0; t < 16; ++t)
        alphas.push_back(block[t / 2] >> (4 * (t % 2)) & 0xF);
    return alphas;
}

TEST(GmMapFogTest, SatelliteBlocksFadeFromExploredCells) {
    struct Case {
        const char* name;
        std::vector<Cell> explored;
        Cell read;
        std::vector<unsigned> alphas;
    };
    const std::vector<unsigned> lone(16, 3), full(16, 15), none(16, 0);
    // The expected rows fit this arithmetic: each corner of the block is the mean of the four
    // cells meeting there, times 15, blended across the block at steps of a quarter with the
    // fraction dropped. In the grid's corner case the corners are 3.75, 7.5, 7.5 and 15, because
    // cells outside count as unexplored. The top row is then 3.75, 4.69, 5.63, 6.56, stored as 3,
    // 4, 5, 6, and the last texel is 11.48, stored as 11.
    const Case cases[] = {
        {"a lone explored cell: a quarter over its block", {{5, 5}}, {5, 5}, lone},
        {"its right neighbour: 3, 2, 1, 0 across", {{5, 5}}, {6, 5}, {3, 2, 1, 0, 3, 2, 1, 0, 3, 2, 1, 0, 3, 2, 1, 0}},
        {"its lower neighbour: 3, 2, 1, 0 down", {{5, 5}}, {5, 6}, {3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0}},
        {"its lower right neighbour: from the corner", {{5, 5}}, {6, 6}, {3, 2, 1, 0, 2, 2, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0}},
        {"two cells away: nothing", {{5, 5}}, {7, 5}, none},
        {"a fully explored neighbourhood", {{4, 4}, {5, 4}, {6, 4}, {4, 5}, {5, 5}, {6, 5}, {4, 6}, {5, 6}, {6, 6}},
         {5, 5}, full},
        {"the grid's corner cell, explored with its inside neighbours", {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {0, 0},
         {3, 4, 5, 6, 4, 5, 7, 8, 5, 7, 8, 9, 6, 8, 9, 11}},
    };
    for (const Case& c : cases) {
        // A new world for each case, so no explored cell carries over from the one before.
        GmMapViewWorld w;
        w.SetGrid(64, 16);
        for (const Cell& cell : c.explored)
            w.Explore(cell.x, cell.y);
        uint8_t block[GM_MAP_DXT3_BLOCK_BYTES];
        // The filler is nonzero so that a byte the function leaves unwritten shows up, in the
        // alpha half as well as in the colour half that must come out zero.
        memset(block, 0xCD, sizeof(block));
        GmMapSatelliteAlphaBlock(GmMapExploredMaskOf(w.Grid(), c.read.x, c.read.y), block);
        EXPECT_EQ(Alphas(block), c.alphas) << c.name;
        for (unsigned i = 8; i < GM_MAP_DXT3_BLOCK_BYTES; ++i)
            EXPECT_EQ(block[i], 0) << c.name << ": the colour half stays zero";
    }
}

TEST(GmMapFogTest, MasksCountOnlyCellsInsideTheGrid) {
    struct Case {
        const char* name;
        uint32_t width, height;
        size_t words; // kept of the grid's words
        // Signed, so that a case can name a cell left of or above the grid.
        int64_t x, y;
        unsigned mask;
    };
    // The mask has three bits a row, from the upper left neighbour in bit 0 to the lower right one
    // in bit 8, with the cell itself in bit 4. For cell (-1, 1) only the right column lies inside,
    // which is bits 2, 5 and 8, or 0x124. A row of 64 cells takes two words, so six words hold
    // rows 0 to 2; around cell (10, 2) row 3 is lacking and bits 6 to 8 stay clear, leaving 0x3F.
    const Case cases[] = {
        {"middle of an explored grid: all nine", 64, 4, 8, 10, 2, 0x1FF},
        {"top-left corner: the inside four", 64, 4, 8, 0, 0, 0x1B0},
        {"bottom-right corner: the inside four", 64, 4, 8, 63, 3, 0x1B},
        {"a cell outside the grid: only its inside neighbours", 64, 4, 8, -1, 1, 0x124},
        {"far outside: nothing", 64, 4, 8, 1000, -1000, 0},
        {"an empty grid", 64, 4, 0, 10, 2, 0},
        {"a grid whose words end early: the missing row unexplored", 64, 4, 6, 10, 2, 0x3F},
    };
    for (const Case& c : cases) {
        // With every stored bit set, a clear bit in the mask can only come from the bounds of the
        // grid or of its words.
        std::vector<uint32_t> words(c.words, 0xFFFFFFFF);
        // The grid points into the vector rather than owning a copy, so the vector must outlive
        // the call. Its word count is the shortened one, while width and height still describe the
        // full grid.
        const GmMapExploredGrid grid = {words.data(), (uint32_t)words.size(), c.width, c.height};
        EXPECT_EQ(GmMapExploredMaskOf(grid, c.x, c.y), c.mask) << c.name;
    }
}

std::string Text(const TArray<GmMapSatelliteRegion>& regions) {
    std::string text;
    // The positions are printed as they come, in pixels of the whole layer and not of the tile:
    // tile 1 of a one-wide layer starts at 0,256. Each piece ends in "; ", so an empty list gives
    // the empty string.
    for (const GmMapSatelliteRegion& r : regions)
        text += "tile " + std::to_string(r.tile) + " at " + std::to_string(r.x) + "," + std::to_string(r.y) + " " +
                std::to_string(r.width) + "x" + std::to_string(r.height) + "; ";
    return text;
}

TEST(GmMapFogTest, SatellitePiecesAreBlockAlignedPowersOfTwoInsideTheirTiles) {
    struct Case {
        const char* name;
        // Left, top, right, bottom in layer pixels, the last two exclusive: {8, 8, 9, 9} is a
        // single pixel.
        uint32_t rect[4];
        uint32_t tilesX, tilesY, tile;
        const char* pieces;
    };
    // In the first case 5 and 9 drop to 4 and 8, and the remaining 7 by 6 pixels grow to 8 by 8. A
    // tile edge inside the layer limits the growth: from 200 to 250 the width 50 would become 64
    // and end at 264, so it is cut to 56 and is no longer a power of two. At the layer's own edge
    // the size is kept and the start moves: from 500 to 512 the height 12 becomes 16, so the piece
    // starts at 496.
    const Case cases[] = {
        {"an odd start widens to the block boundary", {5, 9, 11, 14}, 1, 2, 256, "tile 0 at 4,8 8x8; "},
        {"the smallest piece is one block", {8, 8, 9, 9}, 1, 2, 256, "tile 0 at 8,8 4x4; "},
        {"a rectangle across two tiles is cut at the tile edge", {0, 240, 40, 270}, 1, 2, 256,
         "tile 0 at 0,240 64x16; tile 1 at 0,256 64x16; "},
        {"a power of two from near the tile's edge stays in the tile", {200, 100, 250, 140}, 2, 2, 256,
         "tile 0 at 200,100 56x64; "},
        {"and down, where the tile ends before the layer", {260, 500, 270, 510}, 2, 3, 256, "tile 3 at 260,500 16x12; "},
        {"at the layer's edge the piece moves back", {480, 500, 512, 512}, 2, 2, 256, "tile 3 at 480,496 32x16; "},
        {"the whole layer: one tile each", {0, 0, 256, 512}, 1, 2, 256, "tile 0 at 0,0 256x256; tile 1 at 0,256 256x256; "},
        {"a rectangle past the layer is cut to it", {0, 0, 0xFFFFFFFF, 0xFFFFFFFF}, 1, 1, 64, "tile 0 at 0,0 64x64; "},
        {"a rectangle beyond the layer gives nothing", {600, 0, 700, 10}, 2, 2, 256, ""},
        {"an empty rectangle gives nothing", {20, 20, 20, 40}, 1, 1, 256, ""},
    };
    for (const Case& c : cases) {
        TArray<GmMapSatelliteRegion> regions;
        GmMapSatelliteRegions(c.rect, c.tilesX, c.tilesY, c.tile, &regions);
        EXPECT_EQ(Text(regions), c.pieces) << c.name;
        for (const GmMapSatelliteRegion& r : regions) {
            // Tiles are numbered row by row, so the remainder gives the column and the quotient
            // the row. Tile 3 of a layer two tiles wide starts at (256, 256) when tiles are 256
            // pixels.
            const uint32_t tx = r.tile % c.tilesX * c.tile, ty = r.tile / c.tilesX * c.tile;
            EXPECT_TRUE(r.x >= tx && r.x + r.width <= tx + c.tile && r.y >= ty && r.y + r.height <= ty + c.tile)
                << c.name;
            // DXT3 stores blocks of 4 by 4 pixels, so even a piece cut at a tile edge, such as
            // 56x64, has to keep whole blocks.
            EXPECT_TRUE(r.x % 4 == 0 && r.y % 4 == 0 && r.width % 4 == 0 && r.height % 4 == 0) << c.name;
        }
    }
}

// ---- a chunk's vertices -----------------------------------------------------------------------
// Chunk (1, 2) of world 1 (cells 16..31 across, 32..47 down, picture pixels (512, 1024) to
// (1024, 1536)) over a known pattern: cell (17, 33) alone; the block (30..31, 46..47) in
// the chunk's bottom-right corner; an L of three cells (24, 40), (25, 40), (24, 41); and
// two cells just outside the chunk, (15, 40) left of it and (24, 31) above it.
const char kChunkVerticesGolden[] = "Tests/Game/Ui/Game/Map/Golden/ChunkVertices.txt";

// Left, top, right, bottom in picture pixels; 512 pixels over 16 cells make 32 pixels a cell.
const float kPatternChunk[4] = {512, 1024, 1024, 1536};

void ExplorePattern(GmMapViewWorld* w) {
    w->SetGrid(GM_MAP_VIEW_CELLS_X, GM_MAP_VIEW_CELLS_Y);
    w->Explore(17, 33);
    w->ExploreRect(30, 46, 32, 48);
    w->Explore(24, 40);
    w->Explore(25, 40);
    w->Explore(24, 41);
    // This cell and the next lie outside the chunk but touch corners on its border, so they fail a
    // build that looks only at the chunk's own 16 by 16 cells.
    w->Explore(15, 40);
    w->Explore(24, 31);
}

std::string VertexText(const GmMapChunkVertex& v) {
    char text[160];
    // Nine significant digits are enough to bring a finite float back bit for bit, which the
    // memcmp against the parsed file relies on. Fewer digits would make equal vertices differ.
    snprintf(text, sizeof text, "%.9g %.9g %.9g %.9g %.9g %.9g %.9g", v.x, v.y, v.z, v.u0, v.v0, v.u1, v.v1);
    return text;
}

// One line a quad: "quad q: " then its four vertices (x y z u0 v0 u1 v1; top-left,
// top-right, bottom-left, bottom-right) apart by " | ", then " ; " and its six indices.
std::string ChunkVerticesText(const std::vector<GmMapChunkVertex>& vertices, const std::vector<uint16_t>& indices) {
    // The leading # makes ReadChunkVertices skip this line. The separators written below must
    // likewise stay in step with the ones it expects.
    std::string text = "# BuildChunkGeoset's quads of chunk (1, 2) of world 1 over GmMapFogTest's pattern\n";
    for (unsigned quad = 0; quad < GM_MAP_CHUNK_CELLS * GM_MAP_CHUNK_CELLS; ++quad) {
        text += "quad " + std::to_string(quad) + ":";
        for (unsigned k = 0; k < 4; ++k)
            text += (k ? " | " : " ") + VertexText(vertices[quad * 4 + k]);
        text += " ;";
        for (unsigned k = 0; k < 6; ++k)
            text += " " + std::to_string(indices[quad * 6 + k]);
        text += "\n";
    }
    return text;
}

// The quads the golden file holds, by number; false with a reason when a line does not read.
struct GoldenQuad {
    GmMapChunkVertex v[4];
    uint16_t indices[6];
};
// Parses what ChunkVerticesText writes, moving through each line by the character counts that %n
// reports. On failure the quads read before the bad line remain in the map, so the caller has to
// check the result first.
bool ReadChunkVertices(const std::string& text, std::map<unsigned, GoldenQuad>* quads, std::string* fault) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        GoldenQuad q = {};
        unsigned quad = 0;
        int used = 0;
        // %n does not count towards the result, so 1 means the number was read. If the colon is
        // missing, used stays 0 and the vertex parse starts again at the word "quad", where it
        // fails.
        if (sscanf(line.c_str(), "quad %u:%n", &quad, &used) != 1) {
            *fault = "not a quad: " + line;
            return false;
        }
        const char* at = line.c_str() + used;
        for (unsigned k = 0; k < 4; ++k) {
            GmMapChunkVertex& v = q.v[k];
            if (sscanf(at, "%f %f %f %f %f %f %f%n", &v.x, &v.y, &v.z, &v.u0, &v.v0, &v.u1, &v.v1, &used) != 7) {
                *fault = "vertex " + std::to_string(k) + " does not read: " + line;
                return false;
            }
            at += used;
            const char* separator = k < 3 ? " |" : " ;";
            // The comparison stops at the end of a short line, and the step of two characters
            // below is taken only after both have matched.
            if (strncmp(at, separator, 2) != 0) {
                *fault = "no separator after vertex " + std::to_string(k) + ": " + line;
                return false;
            }
            at += 2;
        }
        for (unsigned k = 0; k < 6; ++k) {
            unsigned index = 0;
            // The range check comes before the narrowing cast, which would otherwise turn 65536
            // into a valid-looking 0.
            if (sscanf(at, "%u%n", &index, &used) != 1 || index > 0xFFFF) {
                *fault = "index " + std::to_string(k) + " does not read: " + line;
                return false;
            }
            q.indices[k] = (uint16_t)index;
            at += used;
        }
        // emplace leaves an existing entry alone and reports it, so a repeated quad is an error
        // instead of silently replacing the first.
        if (!quads->emplace(quad, q).second) {
            *fault = "quad " + std::to_string(quad) + " twice";
            return false;
        }
    }
    return true;
}

// Every vertex and index of the geoset a view builds for the pattern's chunk equals the
// golden file (written by QV_UPDATE_GOLDEN=1; read by a person against the rows of the
// next test before it is kept).
class GmMapFogGeosetTest : public GmMapGraphicsTest {};

TEST_F(GmMapFogGeosetTest, ChunkVerticesEqualTheStoredTable) {
    // Neither the view nor BuildChunkGeoset is handed this world, yet the stored table depends on
    // its pattern, so it must exist and be filled before the geoset is built.
    GmMapViewWorld w;
    ExplorePattern(&w);
    CGmMapView view(GM_MAP_VIEW_WORLD, 0);
    HGrGeoset geoset = view.BuildChunkGeoset(kPatternChunk, 16, 32);
    ASSERT_TRUE(geoset);
    const CIGrGeosetData* data = IGrGeosetDeref(geoset)->m_data;
    ASSERT_TRUE(data);
    EXPECT_EQ(data->m_vertexFvf, GM_MAP_CHUNK_VERTEX_FVF);
    // m_vertices counts bytes, not vertices. This check and the next one stop the test on a
    // mismatch because the copies below take their sizes on trust.
    ASSERT_EQ(data->m_vertices.Count(), GM_MAP_CHUNK_VERTICES * sizeof(GmMapChunkVertex));
    ASSERT_EQ(data->m_index.Count(), GM_MAP_CHUNK_INDICES);
    std::vector<GmMapChunkVertex> vertices(GM_MAP_CHUNK_VERTICES);
    std::vector<uint16_t> indices(data->m_index.Data(), data->m_index.Data() + GM_MAP_CHUNK_INDICES);
    memcpy(vertices.data(), data->m_vertices.Data(), data->m_vertices.Count());
    // The vertices and indices were copied out first, since data belongs to the geoset and must
    // not be used after this.
    HandleClose(geoset);

    const char* source = getenv("QV_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "QV_SOURCE_DIR names the source tree";
    const std::string path = std::string(source) + "/" + kChunkVerticesGolden;
    const char* update = getenv("QV_UPDATE_GOLDEN");
    // An update run goes on to read the file back and compare it, so it also tests that the text
    // form loses nothing.
    if (update && *update == '1') {
        ASSERT_TRUE(TestWriteFile(path, ChunkVerticesText(vertices, indices))) << path;
    }
    std::string text;
    ASSERT_TRUE(TestReadFile(path, &text)) << "no golden file " << path;
    std::map<unsigned, GoldenQuad> golden;
    std::string fault;
    ASSERT_TRUE(ReadChunkVertices(text, &golden, &fault)) << fault;
    ASSERT_FALSE(golden.empty()) << path;
    for (unsigned quad = 0; quad < GM_MAP_CHUNK_CELLS * GM_MAP_CHUNK_CELLS; ++quad) {
        const auto found = golden.find(quad);
        if (found == golden.end()) {
            ADD_FAILURE() << "the golden file lacks quad " << quad;
            // Going on to the next quad lets a single run report each one that is lacking.
            continue;
        }
        for (unsigned k = 0; k < 4; ++k) {
            const GmMapChunkVertex& got = vertices[quad * 4 + k];
            // The comparison is of bits, with no tolerance: even 0 and -0 count as different.
            EXPECT_EQ(memcmp(&got, &found->second.v[k], sizeof(got)), 0)
                << "quad " << quad << " corner " << k << ": " << VertexText(got) << ", stored "
                << VertexText(found->second.v[k]);
        }
        EXPECT_EQ(memcmp(&indices[quad * 6], found->second.indices, sizeof(found->second.indices)), 0)
            << "quad " << quad << "'s indices";
    }
    // The map is ordered by number, so its last key is the highest quad. Together with the loop
    // above, which found each number from 0 up, this leaves no room for extra ones.
    EXPECT_EQ(golden.rbegin()->first, GM_MAP_CHUNK_CELLS * GM_MAP_CHUNK_CELLS - 1) << "no quad past the chunk's";
}

// Rows worked out by hand for the quads where the pattern shows, the witnesses of the
// stored table: each corner is the mean of the four cells that meet there.
TEST(GmMapFogTest, ChunkVerticesCarryTheCornerValuesOfTheirQuads) {
    GmMapViewWorld w;
    ExplorePattern(&w);
    std::vector<GmMapChunkVertex> vertices(GM_MAP_CHUNK_VERTICES);
    std::vector<uint16_t> indices(GM_MAP_CHUNK_INDICES);
    // Calls the vertex function directly on the grid, so this test needs no graphics device and no
    // stored file.
    GmMapChunkVertices(w.Grid(), kPatternChunk, 16, 32, vertices.data(), indices.data());
    struct Row {
        const char* name;
        unsigned quad; // j * 16 + i
        // In each vertex y is the picture's y negated, u0 and v0 run from 0 to 1 across the chunk,
        // and u1 and v1 both hold the corner's explored share.
        GmMapChunkVertex v[4];
    };
    // Quad 9 * 16 + 9 is cell (25, 41), whose left edge is 512 + 9 * 32 = 800 and whose u0 is 9 /
    // 16 = 0.5625. Its top-left corner touches (24, 40), (25, 40) and (24, 41), all explored, and
    // itself, which is not: 0.75. Its top-right corner touches only (25, 40) of the explored
    // cells: 0.25.
    const Row table[] = {
        {"the chunk's first quad, beside the lone cell",
         0,
         {{512, -1024, 0, 0, 0, 0, 0},
          {544, -1024, 0, 0.0625f, 0, 0, 0},
          {512, -1056, 0, 0, 0.0625f, 0, 0},
          {544, -1056, 0, 0.0625f, 0.0625f, 0.25f, 0.25f}}},
        {"the lone cell: a quarter at each corner",
         1 * 16 + 1,
         {{544, -1056, 0, 0.0625f, 0.0625f, 0.25f, 0.25f},
          {576, -1056, 0, 0.125f, 0.0625f, 0.25f, 0.25f},
          {544, -1088, 0, 0.0625f, 0.125f, 0.25f, 0.25f},
          {576, -1088, 0, 0.125f, 0.125f, 0.25f, 0.25f}}},
        {"right of the lone cell",
         1 * 16 + 2,
         {{576, -1056, 0, 0.125f, 0.0625f, 0.25f, 0.25f},
          {608, -1056, 0, 0.1875f, 0.0625f, 0, 0},
          {576, -1088, 0, 0.125f, 0.125f, 0.25f, 0.25f},
          {608, -1088, 0, 0.1875f, 0.125f, 0, 0}}},
        {"unexplored ground",
         5 * 16 + 5,
         {{672, -1184, 0, 0.3125f, 0.3125f, 0, 0},
          {704, -1184, 0, 0.375f, 0.3125f, 0, 0},
          {672, -1216, 0, 0.3125f, 0.375f, 0, 0},
          {704, -1216, 0, 0.375f, 0.375f, 0, 0}}},
        {"the cell above, outside the chunk",
         8,
         {{768, -1024, 0, 0.5f, 0, 0.25f, 0.25f},
          {800, -1024, 0, 0.5625f, 0, 0.25f, 0.25f},
          {768, -1056, 0, 0.5f, 0.0625f, 0, 0},
          {800, -1056, 0, 0.5625f, 0.0625f, 0, 0}}},
        {"the cell to the left, outside the chunk",
         8 * 16,
         {{512, -1280, 0, 0, 0.5f, 0.25f, 0.25f},
          {544, -1280, 0, 0.0625f, 0.5f, 0, 0},
          {512, -1312, 0, 0, 0.5625f, 0.25f, 0.25f},
          {544, -1312, 0, 0.0625f, 0.5625f, 0, 0}}},
        {"the L's missing cell: three quarters at the inner corner",
         9 * 16 + 9,
         {{800, -1312, 0, 0.5625f, 0.5625f, 0.75f, 0.75f},
          {832, -1312, 0, 0.625f, 0.5625f, 0.25f, 0.25f},
          {800, -1344, 0, 0.5625f, 0.625f, 0.25f, 0.25f},
          {832, -1344, 0, 0.625f, 0.625f, 0, 0}}},
        {"the corner of the bottom-right block",
         13 * 16 + 13,
         {{928, -1440, 0, 0.8125f, 0.8125f, 0, 0},
          {960, -1440, 0, 0.875f, 0.8125f, 0, 0},
          {928, -1472, 0, 0.8125f, 0.875f, 0, 0},
          {960, -1472, 0, 0.875f, 0.875f, 0.25f, 0.25f}}},
        {"the chunk's last quad, the block's edge at the chunk's",
         15 * 16 + 15,
         {{992, -1504, 0, 0.9375f, 0.9375f, 1, 1},
          {1024, -1504, 0, 1, 0.9375f, 0.5f, 0.5f},
          {992, -1536, 0, 0.9375f, 1, 0.5f, 0.5f},
          {1024, -1536, 0, 1, 1, 0.25f, 0.25f}}},
    };
    for (const Row& row : table)
        for (unsigned k = 0; k < 4; ++k) {
            // The expected numbers are whole pixels, sixteenths and quarters, which a float holds
            // exactly, so values worked out by hand can be compared bit by bit.
            const GmMapChunkVertex& got = vertices[row.quad * 4 + k];
            EXPECT_EQ(memcmp(&got, &row.v[k], sizeof(got)), 0)
                << row.name << ", quad " << row.quad << " corner " << k << ": " << VertexText(got);
        }
    // Both triangles of a quad share the diagonal from top-left to bottom-right. Quad q starts at
    // vertex 4 * q, so the last one, 255, starts at 1020.
    const uint16_t firstQuad[6] = {0, 3, 2, 0, 1, 3}, lastQuad[6] = {1020, 1023, 1022, 1020, 1021, 1023};
    EXPECT_EQ(memcmp(indices.data(), firstQuad, sizeof(firstQuad)), 0);
    EXPECT_EQ(memcmp(&indices[GM_MAP_CHUNK_INDICES - 6], lastQuad, sizeof(lastQuad)), 0);
}

} // namespace GmMapFogTestLocal

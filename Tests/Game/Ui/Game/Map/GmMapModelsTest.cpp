// The shared map models and the mission-picture layer: the tile quads (plain and
// overlapping), the border shading's vertices and indices, its ramp, the cut of a DXT1
// picture into 256 x 256 tiles compared byte for byte with blocks made by the image
// library's encoder, the pictures that make no model, and the shading rebuilt only when
// the view leaves the rectangle it was built for.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Engine/Gr/GrGeoLocal.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Engine/Gr/Img/Img.h"
#include "Game/Ui/Game/Map/GmMapLocal.h"
#include "Tests/Fixtures/ImgFileWriter.h"
#include "Tests/Game/Ui/Game/Map/GmMapGraphicsTest.h"
#include "Tests/Game/Ui/Game/Map/GmMapTestViewport.h"
#include "Tests/Game/Ui/Game/Map/GmMapTestWorld.h"

namespace GmMapModelsTestLocal {

// A DXT1 picture of width x height pixels whose block (column, row) is the encoding of
// a gradient of its own, made by the image library's block encoder.
std::vector<uint8_t> Picture(uint32_t width, uint32_t height) {
    // Partial blocks count as whole ones: 300 x 40 gives 75 columns and 10 rows, 6000 bytes at 8
    // bytes a block.
    const uint32_t columns = (width + 3) / 4, rows = (height + 3) / 4;
    unsigned alphaEnc = 0, alphaMode = 0;
    ImgDxtGetFormatCoding(GR_FORMAT_DXT1, &alphaEnc, &alphaMode);
    std::vector<uint8_t> bytes((size_t)columns * rows * 8);
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < columns; ++c) {
            uint32_t texels[IMG_DXT_TEXELS];
            // Red follows the block column, green the block row and blue the texel within the
            // block. Alpha stays 0xFF so that the block is opaque.
            for (unsigned i = 0; i < IMG_DXT_TEXELS; ++i)
                texels[i] = 0xFF000000 | (c * 3 % 256) << 16 | (r * 40 % 256) << 8 | (i * 16);
            uint32_t block[IMG_DXT_MAX_BLOCK_WORDS];
            unsigned words = 0;
            ImgDxtEncodeBlock(block, &words, texels, alphaEnc, alphaMode);
            // The copy below takes a fixed 8 bytes, which is right only for a block of two words.
            EXPECT_EQ(words, 2u);
            memcpy(&bytes[((size_t)r * columns + c) * 8], block, 8);
        }
    return bytes;
}

TEST(GmMapModelsTest, TileCutCopiesThePictureBlocksAndZeroFillsTheRest) {
    struct Case {
        const char* name;
        uint32_t width, height;
        unsigned tileX, tileY;
        unsigned dataColumns, dataRows; // blocks of picture in the tile
    };
    // A tile spans 64 blocks each way. A width of 300 has 75 block columns, so the second tile
    // gets 75 - 64 = 11; a width of 302 rounds up to 76 and leaves 12. A height of 1030 has 258
    // block rows, and tile row 4 starts at 256, leaving 2.
    const Case cases[] = {
        {"300 wide, second column: 44 pixels", 300, 40, 1, 0, 11, 10},
        {"302 wide: the partial block column is kept", 302, 6, 1, 0, 12, 2},
        {"first tile of a tall picture", 20, 1030, 0, 0, 5, 64},
        {"last row of a tall picture", 20, 1030, 0, 4, 5, 2},
        {"a tile beyond the picture", 20, 20, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> source = Picture(c.width, c.height);
        const uint32_t sourceColumns = (c.width + 3) / 4;
        // The 0xCD filling exposes any byte the cut leaves unwritten, since the expected remainder
        // is zero.
        std::vector<uint8_t> tile(GM_MAP_TILE_BYTES, 0xCD);
        GmMapCutDxt1Tile(source.data(), c.width, c.height, c.tileX, c.tileY, tile.data());
        std::vector<uint8_t> want(GM_MAP_TILE_BYTES, 0);
        // A tile row is 64 blocks of 8 bytes, hence the step of 512, while the source steps by its
        // own column count. For the tile beyond the picture dataRows is 0, so no source index is
        // formed and the expected tile stays all zero.
        for (unsigned r = 0; r < c.dataRows; ++r)
            memcpy(&want[(size_t)r * 512],
                   &source[(((size_t)c.tileY * 64 + r) * sourceColumns + (size_t)c.tileX * 64) * 8],
                   (size_t)c.dataColumns * 8);
        EXPECT_TRUE(tile == want) << c.name;
    }
    // Tile counts round up per axis: 512 fits exactly in 2 tiles, and 513 needs a third for its
    // single extra pixel.
    unsigned tiles[2];
    GmMapTileCount(300, 40, tiles);
    EXPECT_EQ(tiles[0], 2u);
    EXPECT_EQ(tiles[1], 1u);
    GmMapTileCount(512, 513, tiles);
    EXPECT_EQ(tiles[0], 2u);
    EXPECT_EQ(tiles[1], 3u);
}

TEST(GmMapModelsTest, TileQuadsAdvanceByTheTileOrOneTexelLessWithOverlap) {
    struct Case {
        const char* name;
        float rect[4];
        unsigned tileSize;
        bool overlap;
        unsigned column, row;
        float left, top, right, bottom;
    };
    // The rectangle is left, bottom, right, top, with rows running down towards negative y. In the
    // last case 2048 units cover 2 x 512 texels, so a texel is 2 units: column 1 starts at 10 +
    // 511 * 2 = 1032 and ends 1024 further on, at 2056. With overlap the last tile therefore ends
    // one texel short of the rectangle.
    const Case cases[] = {
        {"first tile", {0, -512, 512, 0}, 256, false, 0, 0, 0, 0, 256, -256},
        {"second column and row", {0, -512, 512, 0}, 256, false, 1, 1, 256, -256, 512, -512},
        {"overlap: 512 texels advance by 511", {0, -1024, 1024, 0}, 512, true, 1, 1, 511, -511, 1023, -1023},
        {"texel of two units", {10, -2048, 2058, 0}, 512, true, 1, 0, 1032, 0, 2056, -1024},
    };
    for (const Case& c : cases) {
        const unsigned tiles[2] = {2, 2}, size[2] = {c.tileSize, c.tileSize};
        GmMapTexVertex quad[4];
        GmMapTileQuad(c.rect, tiles, size, c.overlap, c.column, c.row, quad);
        // Texture coordinates run between the centres of the outermost texels, half a texel in
        // from each edge, whether or not the tiles overlap.
        const float lo = 0.5f / (float)c.tileSize, hi = 1 - lo;
        const GmMapTexVertex want[4] = {{c.left, c.top, 0, lo, lo},
                                        {c.left, c.bottom, 0, lo, hi},
                                        {c.right, c.top, 0, hi, lo},
                                        {c.right, c.bottom, 0, hi, hi}};
        // The comparison is bitwise, so coordinates must match exactly and a negative zero would
        // not equal the expected 0.
        EXPECT_EQ(memcmp(quad, want, sizeof(want)), 0) << c.name;
    }
    // The two triangles share the edge between vertices 1 and 2, which relies on the order top
    // left, bottom left, top right, bottom right.
    EXPECT_EQ(std::vector<uint16_t>(g_gmMapQuadIndices, g_gmMapQuadIndices + 6),
              (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
}

TEST(GmMapModelsTest, BorderGeosetIsTheShadingTable) {
    const float inner[4] = {100, -300, 400, -50}, outer[4] = {0, -500, 600, 0};
    const float b = 32, lo = 0.5f / 32, hi = 31.5f / 32;
    // Vertices 0 to 11 lie on the inner rectangle or 32 units inside it, such as 100 + 32 = 132
    // and -50 - 32 = -82; the last four are the outer corners. The coordinates lo and hi hit the
    // centres of the first and last ramp texels: the inner edge and everything outside it take lo,
    // and the shading runs to hi inside.
    const float want[16][3] = {
        {100, -50, lo},  {132, -50, hi},  {100, -300, lo}, {132, -300, hi}, {368, -50, hi},  {400, -50, lo},
        {368, -300, hi}, {400, -300, lo}, {100, -82, hi},  {400, -82, hi},  {100, -268, hi}, {400, -268, hi},
        {0, 0, lo},      {600, 0, lo},    {0, -500, lo},   {600, -500, lo},
    };
    GmMapTexVertex vertices[GM_MAP_BORDER_VERTICES];
    GmMapBorderVertices(inner, b, outer, 32, vertices);
    for (unsigned i = 0; i < GM_MAP_BORDER_VERTICES; ++i) {
        const GmMapTexVertex w = {want[i][0], want[i][1], 0, want[i][2], want[i][2]};
        EXPECT_EQ(memcmp(&vertices[i], &w, sizeof(w)), 0) << "vertex " << i;
    }
    // The first eight triangles are the four fading strips along the inner edges, which overlap at
    // the corners. The other eight fill the area between the inner and outer rectangles.
    // Reordering vertices means rewriting this table too.
    const std::vector<uint16_t> indices = {0,  1, 3,  0,  3,  2,  4,  5,  7, 4,  7,  6, 0,  5, 9, 0, 9,  8,
                                           10, 11, 7, 10, 7,  2,  12, 0,  2, 12, 2,  14, 13, 15, 5, 5, 15, 7,
                                           12, 13, 5, 12, 5,  0,  14, 2,  15, 2,  7,  15};
    EXPECT_EQ(std::vector<uint16_t>(g_gmMapBorderIndices, g_gmMapBorderIndices + GM_MAP_BORDER_INDICES), indices);

    // The value depends on the row alone. The floor comes before the subtraction: row 1 gives 255
    // * 1 / 31 = 8.2, floored to 8, so 247; truncating after subtracting would give 246.
    uint8_t ramp[32 * 32];
    GmMapBorderRamp(ramp);
    for (unsigned row = 0; row < 32; ++row)
        for (unsigned x = 0; x < 32; ++x)
            ASSERT_EQ(ramp[row * 32 + x], (uint8_t)(255 - (unsigned)std::floor(row / 31.0 * 255))) << row;
    EXPECT_EQ(ramp[0], 255);
    EXPECT_EQ(ramp[31 * 32], 0);
}

using GmMapLayerTest = GmMapGraphicsTest;

// A picture of 300 x 40 needs 2 x 1 tiles, and the model has one submodel for each. File 0x5003 is
// never written, and neither a missing file nor another format makes the constructor fail: the
// layer just has no picture model.
TEST_F(GmMapLayerTest, OnlyADxt1PictureMakesAPictureModel) {
    GmMapTestWorld w;
    const std::vector<uint8_t> blocks = Picture(300, 40);
    WriteFileId(0x5001, DdsWrite(DdsDxtSpec("DXT1", 300, 40, 1), ImgFileBytes(blocks.begin(), blocks.end())));
    WriteFileId(0x5002, DdsWrite(DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 4, 4),
                                 ImgFileBytes(64, 0x80)));
    struct Case {
        const char* name;
        uint32_t fileId;
        unsigned submodels; // 0: no picture model
    };
    const Case cases[] = {
        {"DXT1, two tiles", 0x5001, 2},
        {"ARGB picture", 0x5002, 0},
        {"missing file", 0x5003, 0},
        {"no picture", 0, 0},
    };
    for (const Case& c : cases) {
        // The file id has to be in the row before the layer is constructed, because the picture
        // model is expected right after construction.
        w.rows[20].imageFileId = c.fileId;
        GmMapTestViewport viewport(400, 300, 1, 150, 20);
        CGmMapLayerMission layer(&viewport, 20);
        if (!c.submodels) {
            EXPECT_FALSE(layer.m_pictureModel) << c.name;
            continue;
        }
        ASSERT_TRUE(layer.m_pictureModel) << c.name;
        EXPECT_EQ(IGrModelDeref(layer.m_pictureModel)->m_submodel.Count(), c.submodels) << c.name;
    }
}

TEST_F(GmMapLayerTest, ShadingIsRebuiltOnlyWhenTheViewLeavesItsRectangle) {
    GmMapTestWorld w;
    // 400 x 200 pixels at zoom 2 show 200 x 100 units around (500, 300), so x runs from 400 to 600
    // and y from 250 to 350. Model space negates y, which gives the rectangle {400, -350, 600,
    // -250} expected below.
    GmMapTestViewport viewport(400, 200, 2, 500, 300); // 200 x 100 picture units visible
    viewport.SetBounds(100, 150, 900, 700);
    CGmMapLayerMission layer(&viewport, 20);
    ASSERT_TRUE(layer.m_shadingModel);
    const float built[4] = {400, -350, 600, -250};
    EXPECT_EQ(memcmp(layer.m_shadedRect, built, sizeof(built)), 0);
    // The geoset's address serves as its identity: the same pointer later means nothing was
    // rebuilt.
    const CIGrIdObject* geoset = IGrModelDeref(layer.m_shadingModel)->m_geometry[0];

    // Zooming in keeps the view inside: nothing is rebuilt.
    viewport.m_zoom = 4;
    // At zoom 4 the view is 100 x 50 units, x 450 to 550 and y -325 to -275, well within the built
    // rectangle.
    layer.Update(0.016f);
    EXPECT_EQ(memcmp(layer.m_shadedRect, built, sizeof(built)), 0);
    EXPECT_EQ(IGrModelDeref(layer.m_shadingModel)->m_geometry[0], geoset);

    // Moving out rebuilds with the new visible rectangle; the inner one is the bounds.
    viewport.m_zoom = 2;
    // Moving 20 units right puts the view's right edge at 620, past the built 600. The new
    // rectangle replaces the old one rather than being merged with it, so its left edge becomes
    // 420.
    viewport.SetCenter(MathVec2{520, 300}, 1);
    layer.Update(0.016f);
    const float moved[4] = {420, -350, 620, -250};
    EXPECT_EQ(memcmp(layer.m_shadedRect, moved, sizeof(moved)), 0);
    const CIGrIdObject* rebuilt = IGrModelDeref(layer.m_shadingModel)->m_geometry[0];
    EXPECT_NE(rebuilt, geoset);
    const CIGrGeosetData* data = ((const CIGrGeoset*)rebuilt)->m_data;
    GmMapTexVertex vertices[GM_MAP_BORDER_VERTICES];
    // These are the bounds (100, 150, 900, 700) with y negated and the two y values swapped, so
    // that the lower one comes first.
    const float inner[4] = {100, -700, 900, -150};
    GmMapBorderVertices(inner, 32, moved, 32, vertices);
    // The count is in bytes, hence sizeof. It is asserted before the memcmp so that the comparison
    // cannot read past the stored vertices.
    ASSERT_EQ(data->m_vertices.Count(), sizeof(vertices));
    EXPECT_EQ(memcmp(data->m_vertices.Data(), vertices, sizeof(vertices)), 0);
}

} // namespace GmMapModelsTestLocal

// TileTextureWriter: terrain tile textures for tests, built block by block.
//
// A tile texture is a 256 x 256 DXT3 image whose four 128 x 128 quadrants carry, in
// their alpha, the shapes the ground's tile blending relies on (by the cell corners
// they cover): quadrant 0 the lower half, 1 the top-right corner, 2 the left half, 3 the
// bottom-right corner. Each quadrant here is one solid RGB565 colour; its shape has the
// quadrant's alpha and the rest alpha 0. Every 4 x 4 block is uniform and every shape
// edge lies on a 64-texel line, so the image's levels, the tile file's KTTX form and the
// tile set cut from its 64 x 64 level keep every block exact, and tile sets and blends
// can be checked texel by texel.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Tests/Fixtures/ImgFileWriter.h"

#include <cstdint>
#include <cstring>
#include <vector>

struct TileQuadrant {
    uint16_t color;      // RGB565
    uint8_t alpha = 15;  // of the shape; 0 outside it
};

// Whether texel (x, y) of a 128 x 128 quadrant lies in quadrant q's shape.
inline bool TileShapeCovers(unsigned q, uint32_t x, uint32_t y) {
    switch (q & 3) {
    case 0:
        return y >= 64;
    case 1:
        return x >= 64 && y < 64;
    case 2:
        return x < 64;
    default:
        return x >= 64 && y >= 64;
    }
}

// A DXT3 block of one alpha and one colour (both end colours the colour, indices 0).
inline void TileSolidBlock(uint8_t out[16], unsigned alpha, uint16_t color) {
    const uint64_t word = 0x1111111111111111ull * (alpha & 15);
    memcpy(out, &word, 8);
    out[8] = out[10] = (uint8_t)color;
    out[9] = out[11] = (uint8_t)(color >> 8);
    memset(out + 12, 0, 4);
}

// Level 0 of a tile texture: 64 x 64 blocks, rows top to bottom.
inline std::vector<uint8_t> TileTextureLevel0(const TileQuadrant quadrants[4]) {
    std::vector<uint8_t> level(64 * 64 * 16);
    for (uint32_t by = 0; by < 64; ++by)
        for (uint32_t bx = 0; bx < 64; ++bx) {
            const unsigned q = (bx >= 32 ? 1 : 0) | (by >= 32 ? 2 : 0);
            const uint32_t x = (bx % 32) * 4, y = (by % 32) * 4;
            TileSolidBlock(&level[(by * 64 + bx) * 16], TileShapeCovers(q, x, y) ? quadrants[q].alpha : 0,
                           quadrants[q].color);
        }
    return level;
}

// The tile texture as an image file: "dds" or "kttx" (the levels made by the image
// library from level 0), `levels` levels (1 to 9).
inline std::vector<uint8_t> TileTextureFile(const TileQuadrant quadrants[4], const char16_t* extension = u"dds",
                                            unsigned levels = 9) {
    const ImgDims dims = {256, 256};
    void** image = GrImageAlloc(GR_FORMAT_DXT3, dims, 9, nullptr);
    const std::vector<uint8_t> level0 = TileTextureLevel0(quadrants);
    memcpy(image[0], level0.data(), level0.size());
    GrImageGenerateMips(image, nullptr, GR_FORMAT_DXT3, dims, 1, 9, 0.0f);
    TArray<uint8_t> file;
    const int saved = GrImageSaveToMemory(&file, extension, image, nullptr, GR_FORMAT_DXT3, dims, levels);
    GrImageFree(image);
    if (!saved)
        return {};
    return std::vector<uint8_t>(file.Data(), file.Data() + file.Count());
}

// The same tile texture as a DDS file written block by block, without the image
// library: levels 0 to 4 are exact (each block lies inside one shape); a block of a
// smaller level that spans shapes takes its quadrant's colour and the mean of the alpha
// it covers, as a box filter gives. For programs that make content without the
// graphics core's start-up.
inline std::vector<uint8_t> TileTextureDds(const TileQuadrant quadrants[4]) {
    constexpr unsigned kLevels = 9;
    std::vector<uint8_t> payload;
    for (unsigned level = 0; level < kLevels; ++level) {
        const uint32_t side = 256u >> level, blocks = side < 4 ? 1 : side / 4;
        const uint32_t span = 256 / blocks; // level-0 texels a block covers
        for (uint32_t by = 0; by < blocks; ++by)
            for (uint32_t bx = 0; bx < blocks; ++bx) {
                const uint32_t x0 = bx * span, y0 = by * span;
                const unsigned q = (x0 >= 128 ? 1 : 0) | (y0 >= 128 ? 2 : 0);
                uint32_t covered = 0, total = 0;
                for (uint32_t y = y0; y < y0 + span; y += 4)
                    for (uint32_t x = x0; x < x0 + span; x += 4) {
                        const unsigned at = (x >= 128 ? 1 : 0) | (y >= 128 ? 2 : 0);
                        covered += TileShapeCovers(at, x % 128, y % 128) ? quadrants[at].alpha : 0;
                        ++total;
                    }
                uint8_t block[16];
                TileSolidBlock(block, (covered + total / 2) / total, quadrants[q].color);
                payload.insert(payload.end(), block, block + 16);
            }
    }
    const ImgFileBytes file = DdsWrite(DdsDxtSpec("DXT3", 256, 256, kLevels), ImgFileBytes(payload.begin(), payload.end()));
    return std::vector<uint8_t>(file.begin(), file.end());
}

// Four quadrants of distinct colours from a seed colour (the shapes fully opaque).
inline void TileQuadrantsOf(uint16_t base, TileQuadrant out[4]) {
    static const uint16_t steps[4] = {0x0000, 0x0841, 0x1082, 0x18C3};
    for (unsigned q = 0; q < 4; ++q)
        out[q] = TileQuadrant{(uint16_t)(base ^ steps[q]), 15};
}

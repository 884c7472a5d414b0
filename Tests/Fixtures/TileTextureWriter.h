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

// Four quadrants of distinct colours from a seed colour (the shapes fully opaque).
inline void TileQuadrantsOf(uint16_t base, TileQuadrant out[4]) {
    static const uint16_t steps[4] = {0x0000, 0x0841, 0x1082, 0x18C3};
    for (unsigned q = 0; q < 4; ++q)
        out[q] = TileQuadrant{(uint16_t)(base ^ steps[q]), 15};
}

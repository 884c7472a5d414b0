// AvMarkerTextures: the two marker textures the character views read at start-up, as
// DDS files of 32-bit pixels. The bar's atlas is 256 x 128 in rows 32 pixels high whose
// pictures start 2 pixels in: row 0 and row 1 the frame of the bar in its small and
// large size (the second texture set), row 2 the full bar, row 3 the empty one. The
// pointer's 64 x 32 picture holds an arrow in its right half and the arrow's outline
// in its left half; its tip is in the top row, which the pointer shows at the bottom.
#pragma once

#include "Tests/Fixtures/ImgFileWriter.h"

#include <cstdint>
#include <cstdlib>
#include <functional>

namespace {

inline ImgFileBytes AvMarkerDds(unsigned width, unsigned height,
                                const std::function<uint32_t(unsigned x, unsigned y)>& colour) {
    ImgFileBytes pixels;
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            const uint32_t c = colour(x, y);
            for (unsigned k = 0; k < 4; ++k)
                pixels.push_back((uint8_t)(c >> (8 * k)));
        }
    }
    return DdsWrite(DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, width, height), pixels);
}

inline ImgFileBytes AvMarkerBarTexture() {
    return AvMarkerDds(256, 128, [](unsigned x, unsigned y) -> uint32_t {
        const unsigned row = y / 32, inY = y % 32;
        if (inY < 2 || inY >= 30 || x < 2 || x >= 254)
            return 0;
        const unsigned dy = inY - 2, dx = x - 2; // 0..27, 0..251
        switch (row) {
        case 0:
        case 1: { // the frame: dark edges of 3 (small) or 2 (large) pixels, clear inside
            const unsigned edge = row == 0 ? 3 : 2;
            const bool border = dy < edge || dy >= 28 - edge || dx < edge || dx >= 252 - edge;
            return border ? 0xFF101010u : 0u;
        }
        case 2: { // full: white, shaded toward its long edges
            const unsigned shade = 255 - 6 * (unsigned)std::abs((int)dy - 14);
            return 0xFF000000u | shade << 16 | shade << 8 | shade;
        }
        default: // empty: a dark, half-clear trough
            return 0xA0303030u;
        }
    });
}

inline ImgFileBytes AvMarkerPointerTexture() {
    return AvMarkerDds(64, 32, [](unsigned x, unsigned y) -> uint32_t {
        const int cx = x < 32 ? (int)x : (int)x - 32; // both halves hold the same arrow
        const int half = (int)y / 2;                  // the tip in row 0, widening downward
        const int d = std::abs(cx - 16);
        if (d > half || y >= 30)
            return 0;
        const bool edge = d >= half - 1 || y >= 28;
        if (x < 32)
            return edge ? 0xFF101010u : 0u; // the outline
        return 0xFFFFFFFFu;                 // the arrow, coloured by the name colour
    });
}

} // namespace

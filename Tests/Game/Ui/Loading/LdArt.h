// LdArt: DDS art for the loading screen's and the bars' pictures, written into the
// test archive.
#pragma once

#include "Tests/Fixtures/ImgFileWriter.h"

#include <cstdint>
#include <string>

namespace LdArt {

// Art of a size: a horizontal gradient between two colours with a darker band across
// the middle rows, so stretching and cutting show; clear from column clearFrom on.
inline std::string Art(uint32_t w, uint32_t h, uint32_t from, uint32_t to, uint32_t clearFrom = 0xFFFFFFFF) {
    ImgFileBytes pixels;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t c[4];
            for (unsigned k = 0; k < 4; ++k) {
                const uint32_t a = (from >> (8 * k)) & 0xFF, b = (to >> (8 * k)) & 0xFF;
                c[k] = (uint8_t)(a + (int)((int)b - (int)a) * (int)x / (int)(w > 1 ? w - 1 : 1));
            }
            if (y >= h * 3 / 8 && y < h * 5 / 8 && c[3] == 0xFF)
                for (unsigned k = 0; k < 3; ++k)
                    c[k] = (uint8_t)(c[k] * 3 / 4);
            if (x >= clearFrom)
                c[3] = 0;
            pixels.insert(pixels.end(), {c[0], c[1], c[2], c[3]});
        }
    const ImgFileBytes dds = DdsWrite(DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, w, h), pixels);
    return std::string(dds.begin(), dds.end());
}

// The bar's 32 x 32 frame: a light ring 3 texels wide round a clear middle.
inline std::string FrameArt() {
    ImgFileBytes pixels;
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            const bool ring = x < 3 || y < 3 || x >= 29 || y >= 29;
            pixels.insert(pixels.end(), {0x90, 0xB0, 0xC0, (uint8_t)(ring ? 0xFF : 0)});
        }
    const ImgFileBytes dds = DdsWrite(DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 32, 32), pixels);
    return std::string(dds.begin(), dds.end());
}

// A square ring of a colour, width texels thick round a clear middle.
inline std::string RingArt(uint32_t size, uint32_t width, uint32_t color = 0xFFA0B0C0) {
    ImgFileBytes pixels;
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            const bool ring = x < width || y < width || x >= size - width || y >= size - width;
            pixels.insert(pixels.end(), {(uint8_t)color, (uint8_t)(color >> 8), (uint8_t)(color >> 16),
                                         (uint8_t)(ring ? color >> 24 : 0)});
        }
    const ImgFileBytes dds =
        DdsWrite(DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, size, size), pixels);
    return std::string(dds.begin(), dds.end());
}

} // namespace LdArt

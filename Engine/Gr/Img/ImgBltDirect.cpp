// ImgBltDirect: three conversions between packed formats that spare a blit the two
// passes through ARGB 8888: RGB 888 from P 8, ARGB 4444 from A 8 and RGB 565 from L 8.
//
// Guarantees: each stores what the two passes would store, pixel for pixel: RGB 888
// takes the palette entry's colour bytes (its alpha dropped), ARGB 4444 is white with
// the rounded alpha nibble, RGB 565 is the grey narrowed by the precision table. All
// three sources are one byte a pixel, so each routine first fills a local table of the
// 256 results and then only looks them up. Nothing is allocated.
#include "Engine/Gr/Img/ImgBltLocal.h"

#include <cstring>

namespace {

// The 256 destination values of a one-byte source.
typedef void (*ResultTable)(uint32_t* table, const uint32_t* sourcePalette);

void Rgb888FromP8(uint32_t* table, const uint32_t* sourcePalette) {
    for (unsigned i = 0; i < 256; ++i)
        table[i] = sourcePalette[i] & 0xffffff;
}

void Argb4444FromA8(uint32_t* table, const uint32_t*) {
    for (unsigned a = 0; a < 256; ++a)
        table[a] = EQ_DN(4, 8, a) << 12 | 0xfff;
}

void Rgb565FromL8(uint32_t* table, const uint32_t*) {
    for (unsigned g = 0; g < 256; ++g)
        table[g] = EQ_DN(5, 8, g) << 11 | EQ_DN(6, 8, g) << 5 | EQ_DN(5, 8, g);
}

template <unsigned kDestBytes, ResultTable kTable>
void LookUpRows(const ImgBltRoutine*, uint8_t* dest, const uint32_t*, const uint8_t*, size_t destPitch,
                const uint8_t* source, const uint32_t* sourcePalette, size_t sourcePitch, ImgDims dims) {
    uint32_t table[256];
    kTable(table, sourcePalette);
    for (uint32_t y = 0; y < dims.y; ++y, dest += destPitch, source += sourcePitch)
        for (uint32_t x = 0; x < dims.x; ++x)
            std::memcpy(dest + kDestBytes * x, &table[source[x]], kDestBytes); // little-endian: the low bytes
}

} // namespace

const ImgBltRow g_imgBltDirectRows[] = {
    {GR_FORMAT_RGB888, GR_FORMAT_P8, 0, LookUpRows<3, Rgb888FromP8>},
    {GR_FORMAT_ARGB4444, GR_FORMAT_A8, 0, LookUpRows<2, Argb4444FromA8>},
    {GR_FORMAT_RGB565, GR_FORMAT_L8, 0, LookUpRows<2, Rgb565FromL8>},
};
const unsigned g_imgBltDirectRowCount = sizeof(g_imgBltDirectRows) / sizeof(g_imgBltDirectRows[0]);

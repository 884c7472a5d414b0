// ImgBltFromArgb: the blit routines that narrow ARGB 8888 into every packed format
// but R 32F, the second half of the two-pass path and the direct conversions out of
// the hub format.
//
// Guarantees: channels are narrowed by the precision table's rounding (never by
// truncation), so widening a packed value and narrowing it again gives the value back
// (RGB 555 with bit 15 clear); one-bit alpha (ARGB 1555, P 8) is set from 128 up;
// luminance is (14443 R + 46649 G + 4701 B) >> 16, white 255 and black 0; P 8 takes
// colours at RGB 565 precision through the destination's inverse palette and every
// pixel below alpha 128 takes its one transparent index. Nothing is allocated.
#include "Engine/Gr/Img/ImgBltLocal.h"

#include <cstring>

namespace {

template <unsigned kBytes>
void StorePixel(uint8_t* p, uint32_t v) {
    if constexpr (kBytes == 1) {
        p[0] = (uint8_t)v;
    } else if constexpr (kBytes == 2) {
        const uint16_t w = (uint16_t)v;
        std::memcpy(p, &w, 2);
    } else if constexpr (kBytes == 3) {
        p[0] = (uint8_t)v;
        p[1] = (uint8_t)(v >> 8);
        p[2] = (uint8_t)(v >> 16);
    } else {
        std::memcpy(p, &v, 4);
    }
}

uint32_t LoadArgb(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint32_t ToXrgb8888(uint32_t v);

// One routine per destination format: a row walker around its pixel map.
template <unsigned kBytes, uint32_t (*kMap)(uint32_t)>
void NarrowRows(const ImgBltRoutine*, uint8_t* dest, const uint32_t*, const uint8_t*, size_t destPitch,
                const uint8_t* source, const uint32_t*, size_t sourcePitch, ImgDims dims) {
    if constexpr (kMap == ToXrgb8888) {
        // The words are stored unchanged: row copies.
        for (uint32_t y = 0; y < dims.y; ++y, dest += destPitch, source += sourcePitch)
            std::memcpy(dest, source, (size_t)dims.x * 4);
        return;
    }
    for (uint32_t y = 0; y < dims.y; ++y, dest += destPitch, source += sourcePitch)
        for (uint32_t x = 0; x < dims.x; ++x)
            StorePixel<kBytes>(dest + kBytes * x, kMap(LoadArgb(source + 4 * x)));
}

uint32_t A(uint32_t v) {
    return v >> 24;
}
uint32_t R(uint32_t v) {
    return (v >> 16) & 0xff;
}
uint32_t G(uint32_t v) {
    return (v >> 8) & 0xff;
}
uint32_t B(uint32_t v) {
    return v & 0xff;
}
uint32_t Luminance(uint32_t v) {
    return (14443 * R(v) + 46649 * G(v) + 4701 * B(v)) >> 16;
}

uint32_t ToXrgb8888(uint32_t v) {
    return v;
}
uint32_t ToArgb4444(uint32_t v) {
    return EQ_DN(4, 8, A(v)) << 12 | EQ_DN(4, 8, R(v)) << 8 | EQ_DN(4, 8, G(v)) << 4 | EQ_DN(4, 8, B(v));
}
uint32_t ToRgb555(uint32_t v) {
    return EQ_DN(5, 8, R(v)) << 10 | EQ_DN(5, 8, G(v)) << 5 | EQ_DN(5, 8, B(v));
}
uint32_t ToArgb1555(uint32_t v) {
    return ToRgb555(v) | (A(v) >= 128 ? 0x8000 : 0);
}
uint32_t ToRgb888(uint32_t v) {
    return v & 0xffffff;
}
uint32_t ToRgb565(uint32_t v) {
    return EQ_DN(5, 8, R(v)) << 11 | EQ_DN(6, 8, G(v)) << 5 | EQ_DN(5, 8, B(v));
}
uint32_t ToAl88(uint32_t v) {
    return A(v) << 8 | Luminance(v);
}
uint32_t ToAl44(uint32_t v) {
    return EQ_DN(4, 8, A(v)) << 4 | EQ_DN(4, 8, Luminance(v));
}
uint32_t ToA8(uint32_t v) {
    return A(v);
}
// The exact inverse of the widening: offset form back to signed bytes.
uint32_t ToVu88(uint32_t v) {
    return (R(v) ^ 0x80) | (G(v) ^ 0x80) << 8;
}

void NarrowP8(const ImgBltRoutine*, uint8_t* dest, const uint32_t*, const uint8_t* destInverse, size_t destPitch,
              const uint8_t* source, const uint32_t*, size_t sourcePitch, ImgDims dims) {
    for (uint32_t y = 0; y < dims.y; ++y, dest += destPitch, source += sourcePitch)
        for (uint32_t x = 0; x < dims.x; ++x)
            dest[x] = ImgBltInverseIndex(destInverse, LoadArgb(source + 4 * x));
}

} // namespace

uint8_t ImgBltInverseIndex(const uint8_t* inverse, uint32_t color) {
    return inverse[A(color) >= 128 ? ToRgb565(color) : IMG_PAL_INVERSE_BYTES - 1];
}

const ImgBltRow g_imgBltFromArgbRows[] = {
    {GR_FORMAT_XRGB8888, GR_FORMAT_ARGB8888, 0, NarrowRows<4, ToXrgb8888>},
    {GR_FORMAT_ARGB4444, GR_FORMAT_ARGB8888, 0, NarrowRows<2, ToArgb4444>},
    {GR_FORMAT_ARGB1555, GR_FORMAT_ARGB8888, 0, NarrowRows<2, ToArgb1555>},
    {GR_FORMAT_RGB888, GR_FORMAT_ARGB8888, 0, NarrowRows<3, ToRgb888>},
    {GR_FORMAT_RGB565, GR_FORMAT_ARGB8888, 0, NarrowRows<2, ToRgb565>},
    {GR_FORMAT_RGB555, GR_FORMAT_ARGB8888, 0, NarrowRows<2, ToRgb555>},
    {GR_FORMAT_AL88, GR_FORMAT_ARGB8888, 0, NarrowRows<2, ToAl88>},
    {GR_FORMAT_AL44, GR_FORMAT_ARGB8888, 0, NarrowRows<1, ToAl44>},
    // AL 8 keeps luminance only: the zero alpha of a white pixel is not carried.
    {GR_FORMAT_AL8, GR_FORMAT_ARGB8888, 0, NarrowRows<1, Luminance>},
    {GR_FORMAT_L8, GR_FORMAT_ARGB8888, 0, NarrowRows<1, Luminance>},
    {GR_FORMAT_A8, GR_FORMAT_ARGB8888, 0, NarrowRows<1, ToA8>},
    {GR_FORMAT_P8, GR_FORMAT_ARGB8888, 0, NarrowP8},
    {GR_FORMAT_VU88, GR_FORMAT_ARGB8888, 0, NarrowRows<2, ToVu88>},
};
const unsigned g_imgBltFromArgbRowCount = sizeof(g_imgBltFromArgbRows) / sizeof(g_imgBltFromArgbRows[0]);

ImgBltPixelMap ImgBltNarrowMap(unsigned destFormat) {
    switch (destFormat) {
        case GR_FORMAT_ARGB8888:
        case GR_FORMAT_XRGB8888:
            return ToXrgb8888;
        case GR_FORMAT_ARGB4444:
            return ToArgb4444;
        case GR_FORMAT_ARGB1555:
            return ToArgb1555;
        case GR_FORMAT_RGB888:
            return ToRgb888;
        case GR_FORMAT_RGB565:
            return ToRgb565;
        case GR_FORMAT_RGB555:
            return ToRgb555;
        case GR_FORMAT_AL88:
            return ToAl88;
        case GR_FORMAT_AL44:
            return ToAl44;
        case GR_FORMAT_AL8:
        case GR_FORMAT_L8:
            return Luminance;
        case GR_FORMAT_A8:
            return ToA8;
        case GR_FORMAT_VU88:
            return ToVu88;
    }
    return nullptr;
}

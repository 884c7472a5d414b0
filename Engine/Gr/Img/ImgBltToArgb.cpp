// ImgBltToArgb: the blit routines that widen every packed format into ARGB 8888, the
// first half of the two-pass path and the direct conversions into the hub format.
//
// Guarantees: every channel is widened by the precision table (the top bits repeated
// into the new low bits), so white stays 255 and black 0 in every format; a P 8
// image takes its palette's entries as stored, alpha included. An R 32F value is
// scaled by 255 in single precision and floored; only the low 8 bits are kept, so
// values just above 1 wrap. A negative or NaN value reads as 0 and one too large for
// the floor (255 x value above 4,194,303) as 255: such floats come from files and
// are never treated as a broken invariant. Nothing is allocated.
#include "Engine/Gr/Img/ImgBltLocal.h"

#include "Base/Rtl/RtlMath.h"

#include <cstring>

namespace {

template <unsigned kBytes>
uint32_t LoadPixel(const uint8_t* p) {
    if constexpr (kBytes == 1) {
        return p[0];
    } else if constexpr (kBytes == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    } else if constexpr (kBytes == 3) {
        return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
    } else {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
}

void StoreArgb(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

// One routine per source format: a row walker around its pixel map.
template <unsigned kBytes, uint32_t (*kMap)(uint32_t)>
void WidenRows(const ImgBltRoutine*, uint8_t* dest, const uint32_t*, const uint8_t*, size_t destPitch,
               const uint8_t* source, const uint32_t*, size_t sourcePitch, ImgDims dims) {
    for (uint32_t y = 0; y < dims.y; ++y, dest += destPitch, source += sourcePitch)
        for (uint32_t x = 0; x < dims.x; ++x)
            StoreArgb(dest + 4 * x, kMap(LoadPixel<kBytes>(source + kBytes * x)));
}

constexpr uint32_t OPAQUE = 0xff000000;
constexpr uint32_t GREY = 0x010101; // one byte into red, green and blue

uint32_t FromXrgb8888(uint32_t v) {
    return v | OPAQUE;
}
uint32_t FromArgb4444(uint32_t v) {
    return EQ_UP(8, 4, v >> 12) << 24 | EQ_UP(8, 4, (v >> 8) & 15) << 16 | EQ_UP(8, 4, (v >> 4) & 15) << 8 |
           EQ_UP(8, 4, v & 15);
}
uint32_t FromRgb555(uint32_t v) {
    return OPAQUE | EQ_UP(8, 5, (v >> 10) & 31) << 16 | EQ_UP(8, 5, (v >> 5) & 31) << 8 | EQ_UP(8, 5, v & 31);
}
uint32_t FromArgb1555(uint32_t v) {
    return (FromRgb555(v) & 0xffffff) | (v & 0x8000 ? OPAQUE : 0);
}
uint32_t FromRgb888(uint32_t v) {
    return v | OPAQUE;
}
uint32_t FromRgb565(uint32_t v) {
    return OPAQUE | EQ_UP(8, 5, v >> 11) << 16 | EQ_UP(8, 6, (v >> 5) & 63) << 8 | EQ_UP(8, 5, v & 31);
}
uint32_t FromAl88(uint32_t v) {
    return (v >> 8) << 24 | (v & 0xff) * GREY;
}
uint32_t FromAl44(uint32_t v) {
    return EQ_UP(8, 4, v >> 4) << 24 | EQ_UP(8, 4, v & 15) * GREY;
}
uint32_t FromAl8(uint32_t v) {
    return v * 0x01010101;
}
uint32_t FromL8(uint32_t v) {
    return OPAQUE | v * GREY;
}
uint32_t FromA8(uint32_t v) {
    return v << 24 | 0xffffff;
}
// The signed bytes in offset form: 0 becomes 128; blue and alpha full.
uint32_t FromVu88(uint32_t v) {
    return OPAQUE | ((v & 0xff) ^ 0x80) << 16 | ((v >> 8) ^ 0x80) << 8 | 0xff;
}

uint32_t FloatGrey(float value) {
    const float scaled = 255.0f * value;
    if (scaled >= 0.0f && scaled <= 4194303.0f)
        return MathFloorToUnsigned(scaled) & 0xff;
    return scaled > 0.0f ? 0xff : 0; // NaN fails both tests and reads as 0
}

void WidenR32f(const ImgBltRoutine*, uint8_t* dest, const uint32_t*, const uint8_t*, size_t destPitch,
               const uint8_t* source, const uint32_t*, size_t sourcePitch, ImgDims dims) {
    for (uint32_t y = 0; y < dims.y; ++y, dest += destPitch, source += sourcePitch)
        for (uint32_t x = 0; x < dims.x; ++x) {
            float value;
            std::memcpy(&value, source + 4 * x, 4);
            StoreArgb(dest + 4 * x, OPAQUE | FloatGrey(value) * GREY);
        }
}

void WidenP8(const ImgBltRoutine*, uint8_t* dest, const uint32_t*, const uint8_t*, size_t destPitch,
             const uint8_t* source, const uint32_t* sourcePalette, size_t sourcePitch, ImgDims dims) {
    // A local copy: the palette may sit anywhere, and the look-ups stay in one table.
    uint32_t palette[256];
    std::memcpy(palette, sourcePalette, sizeof(palette));
    for (uint32_t y = 0; y < dims.y; ++y, dest += destPitch, source += sourcePitch)
        for (uint32_t x = 0; x < dims.x; ++x)
            StoreArgb(dest + 4 * x, palette[source[x]]);
}

} // namespace

const ImgBltRow g_imgBltToArgbRows[] = {
    {GR_FORMAT_ARGB8888, GR_FORMAT_XRGB8888, 0, WidenRows<4, FromXrgb8888>},
    {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB4444, 0, WidenRows<2, FromArgb4444>},
    {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB1555, 0, WidenRows<2, FromArgb1555>},
    {GR_FORMAT_ARGB8888, GR_FORMAT_RGB888, 0, WidenRows<3, FromRgb888>},
    {GR_FORMAT_ARGB8888, GR_FORMAT_RGB565, 0, WidenRows<2, FromRgb565>},
    {GR_FORMAT_ARGB8888, GR_FORMAT_RGB555, 0, WidenRows<2, FromRgb555>},
    {GR_FORMAT_ARGB8888, GR_FORMAT_R32F, 0, WidenR32f},
    {GR_FORMAT_ARGB8888, GR_FORMAT_AL88, 0, WidenRows<2, FromAl88>},
    {GR_FORMAT_ARGB8888, GR_FORMAT_AL44, 0, WidenRows<1, FromAl44>},
    {GR_FORMAT_ARGB8888, GR_FORMAT_AL8, 0, WidenRows<1, FromAl8>},
    {GR_FORMAT_ARGB8888, GR_FORMAT_L8, 0, WidenRows<1, FromL8>},
    {GR_FORMAT_ARGB8888, GR_FORMAT_A8, 0, WidenRows<1, FromA8>},
    {GR_FORMAT_ARGB8888, GR_FORMAT_P8, 0, WidenP8},
    {GR_FORMAT_ARGB8888, GR_FORMAT_VU88, 0, WidenRows<2, FromVu88>},
};
const unsigned g_imgBltToArgbRowCount = sizeof(g_imgBltToArgbRows) / sizeof(g_imgBltToArgbRows[0]);

ImgBltPixelMap ImgBltWidenMap(unsigned sourceFormat) {
    switch (sourceFormat) {
        case GR_FORMAT_ARGB8888:
            return [](uint32_t v) { return v; };
        case GR_FORMAT_XRGB8888:
            return FromXrgb8888;
        case GR_FORMAT_ARGB4444:
            return FromArgb4444;
        case GR_FORMAT_ARGB1555:
            return FromArgb1555;
        case GR_FORMAT_RGB888:
            return FromRgb888;
        case GR_FORMAT_RGB565:
            return FromRgb565;
        case GR_FORMAT_RGB555:
            return FromRgb555;
        case GR_FORMAT_AL88:
            return FromAl88;
        case GR_FORMAT_AL44:
            return FromAl44;
        case GR_FORMAT_AL8:
            return FromAl8;
        case GR_FORMAT_L8:
            return FromL8;
        case GR_FORMAT_A8:
            return FromA8;
        case GR_FORMAT_VU88:
            return FromVu88;
    }
    return nullptr;
}

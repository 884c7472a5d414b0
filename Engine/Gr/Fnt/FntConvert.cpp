// FntConvert: the converters that colour a rasterised band into its page, and their
// registration by (bytes per destination pixel, effect bits).
//
// Each converter reads 8-bit coverage and writes ramp entries (the low byte, the low
// 16 bits or the whole entry for 1, 2 and 4 bytes per pixel). The shadow and outline
// converters choose a blended row of the ramp by the coverage around the pixel,
// looking only inside the band. A lookup takes the first registration of its key;
// effects without a converter of their own are logged and drawn plain.
#include "Engine/Gr/Fnt/Fnt.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"

#include <cstring>

namespace {

struct FntConverter {
    unsigned bytes;
    uint32_t effects;
    FntConvertProc routine;
};

// Searched from the front, so the order of registration decides which routine serves a repeated
// key.
TArray<FntConverter> s_converters;

// x counts pixels, not bytes. The wider sizes go through memcpy, so the destination need not be
// aligned, and are stored in the machine's byte order.
template <unsigned Bytes>
void Put(uint8_t* dest, uint32_t x, uint32_t value) {
    if constexpr (Bytes == 1)
        dest[x] = (uint8_t)value;
    else if constexpr (Bytes == 2) {
        const uint16_t v = (uint16_t)value;
        memcpy(dest + 2 * x, &v, 2);
    } else
        memcpy(dest + 4 * x, &value, 4);
}

// Runs pixel(x, y, coverage) -> entry over the band into the destination.
template <unsigned Bytes, class Pixel>
void Each(void* dest, uint32_t destPitch, const uint8_t* source, uint32_t sourcePitch, uint32_t width, uint32_t height,
          Pixel pixel) {
    for (uint32_t y = 0; y < height; ++y) {
        // The destination pitch is in pixels and is scaled by Bytes, while the source pitch is in
        // bytes of coverage. Widening y first keeps the products out of 32-bit arithmetic.
        uint8_t* row = (uint8_t*)dest + (size_t)y * destPitch * Bytes;
        const uint8_t* in = source + (size_t)y * sourcePitch;
        for (uint32_t x = 0; x < width; ++x)
            Put<Bytes>(row, x, pixel(x, y, in[x]));
    }
}

// Indexes row 0 of the ramp only.
template <unsigned Bytes>
void ConvertPlain(void* dest, uint32_t destPitch, const uint8_t* source, uint32_t sourcePitch, uint32_t width,
                  uint32_t height, const uint32_t* ramp) {
    Each<Bytes>(dest, destPitch, source, sourcePitch, width, height,
                [&](uint32_t, uint32_t, uint8_t c) { return ramp[c]; });
}

// Bold: the coverage spreads to the right.
template <unsigned Bytes>
void ConvertBold(void* dest, uint32_t destPitch, const uint8_t* source, uint32_t sourcePitch, uint32_t width,
                 uint32_t height, const uint32_t* ramp) {
    // Takes the larger of the texel and its left neighbour. It reads the untouched source, so ink
    // grows by exactly one texel: coverage 0, 200, 50, 0 becomes 0, 200, 200, 50. The first column
    // has no left neighbour and keeps its own value.
    Each<Bytes>(dest, destPitch, source, sourcePitch, width, height, [&](uint32_t x, uint32_t y, uint8_t c) {
        const uint8_t left = x ? source[(size_t)y * sourcePitch + x - 1] : 0;
        return ramp[left && left >= c ? left : c];
    });
}

// Empty texels map to ramp[255], so the whole converted area is filled, including the band's
// unused margin.
template <unsigned Bytes>
void ConvertInverse(void* dest, uint32_t destPitch, const uint8_t* source, uint32_t sourcePitch, uint32_t width,
                    uint32_t height, const uint32_t* ramp) {
    Each<Bytes>(dest, destPitch, source, sourcePitch, width, height,
                [&](uint32_t, uint32_t, uint8_t c) { return ramp[255 - c]; });
}

// The sum of the (2 r + 1)^2 square about (x, y) that lies inside the band.
uint32_t SquareSum(const uint8_t* source, uint32_t pitch, uint32_t width, uint32_t height, uint32_t x, uint32_t y,
                   int32_t r) {
    // At most 25 texels of 255 are added for r = 2, 6375 in all, so the sum cannot overflow.
    uint32_t sum = 0;
    for (int32_t dy = -r; dy <= r; ++dy) {
        // Signed 64-bit coordinates let a position left of or above the band turn negative and be
        // skipped, where unsigned ones would wrap. Texels outside count as 0.
        const int64_t sy = (int64_t)y + dy;
        if (sy < 0 || sy >= height)
            continue;
        for (int32_t dx = -r; dx <= r; ++dx) {
            const int64_t sx = (int64_t)x + dx;
            if (sx >= 0 && sx < width)
                sum += source[sy * pitch + sx];
        }
    }
    return sum;
}

template <unsigned Bytes>
void ConvertOutline(void* dest, uint32_t destPitch, const uint8_t* source, uint32_t sourcePitch, uint32_t width,
                    uint32_t height, const uint32_t* ramp) {
    Each<Bytes>(dest, destPitch, source, sourcePitch, width, height, [&](uint32_t x, uint32_t y, uint8_t c) {
        const uint32_t s = SquareSum(source, sourcePitch, width, height, x, y, 1);
        // The 3 x 3 sum includes the texel itself. A sum of 300 gives 300 / 32 + 1 = row 10, and
        // two fully covered texels (510) already reach row 16. The cap is needed because the sum
        // can reach 2295, which would index past the ramp's last row.
        const unsigned row = s >= 512 ? 16 : s > 1 ? s / 32 + 1 : 0;
        return ramp[row * 256 + c];
    });
}

// Shadows from the neighbour up and left (0x10) or down and right (0x20).
template <unsigned Bytes, int Direction>
void ConvertShadow(void* dest, uint32_t destPitch, const uint8_t* source, uint32_t sourcePitch, uint32_t width,
                   uint32_t height, const uint32_t* ramp) {
    // The neighbour picks the ramp row and the texel's own coverage picks the column, so ink stays
    // on top of its shadow. A neighbour of 100 gives 100 / 16 + 1 = row 7; 255 gives row 16, the
    // last one. At the band's edge the missing neighbour counts as 0 and selects the plain row.
    Each<Bytes>(dest, destPitch, source, sourcePitch, width, height, [&](uint32_t x, uint32_t y, uint8_t c) {
        uint8_t n = 0;
        if (Direction < 0 && x && y)
            n = source[(size_t)(y - 1) * sourcePitch + x - 1];
        else if (Direction > 0 && x + 1 < width && y + 1 < height)
            n = source[(size_t)(y + 1) * sourcePitch + x + 1];
        return ramp[(n ? n / 16 + 1 : 0) * 256 + c];
    });
}

template <unsigned Bytes>
void ConvertSoftShadow(void* dest, uint32_t destPitch, const uint8_t* source, uint32_t sourcePitch, uint32_t width,
                       uint32_t height, const uint32_t* ramp) {
    Each<Bytes>(dest, destPitch, source, sourcePitch, width, height, [&](uint32_t x, uint32_t y, uint8_t c) {
        // Dividing the 5 x 5 sum by 12 rather than 25 makes the shadow saturate when about half
        // the square is covered. A sum of 1200 gives 100 and row 7; a full square gives 531, which
        // the cap holds at row 16.
        const uint32_t s = SquareSum(source, sourcePitch, width, height, x, y, 2) / 12;
        const unsigned row = s >= 256 ? 16 : s ? s / 16 + 1 : 0;
        return ramp[row * 256 + c];
    });
}

} // namespace

// Appends without looking for the key, so registering a key again does not replace the earlier
// routine.
void FntConvertRegister(unsigned bytesPerPixel, uint32_t effects, FntConvertProc routine) {
    ArrayAdd(&s_converters, FntConverter{bytesPerPixel, effects, routine});
}

// The effect bits must match exactly. A combination such as 0x5 is not assembled from the
// converters for 0x1 and 0x4; it yields nullptr.
FntConvertProc FntConvertFind(unsigned bytesPerPixel, uint32_t effects) {
    for (const FntConverter& converter : s_converters)
        if (converter.bytes == bytesPerPixel && converter.effects == effects)
            return converter.routine;
    return nullptr;
}

// Clearing first keeps a repeated start from doubling the table, but it also drops converters
// registered before the call. Extra converters must be added afterwards, and can serve only keys
// not listed here.
void FntConvertStartup() {
    ArrayClear(&s_converters);
    const FntConverter table[] = {
        {1, 0x0, ConvertPlain<1>},       {2, 0x0, ConvertPlain<2>},       {4, 0x0, ConvertPlain<4>},
        {4, 0x0, ConvertPlain<4>},       {2, 0x1, ConvertBold<2>},        {1, 0x4, ConvertInverse<1>},
        {2, 0x4, ConvertInverse<2>},     {4, 0x4, ConvertInverse<4>},     {4, 0x4, ConvertInverse<4>},
        {2, 0x8, ConvertOutline<2>},     {1, 0x10, ConvertShadow<1, -1>}, {2, 0x10, ConvertShadow<2, -1>},
        {4, 0x10, ConvertShadow<4, -1>}, {4, 0x10, ConvertShadow<4, -1>}, {2, 0x20, ConvertShadow<2, 1>},
        {2, 0x40, ConvertSoftShadow<2>},
    };
    for (const FntConverter& row : table)
        FntConvertRegister(row.bytes, row.effects, row.routine);
}

void FntConvertShutdown() {
    ArrayClear(&s_converters);
}

// Each band level must be packed tightly, since its width is also passed as its pitch. Both
// pageLevels and bandLevels need an entry for every level.
void FontConvert(void* const* pageLevels, const uint32_t bandPos[2], uint32_t pageWidth,
                 const uint8_t* const* bandLevels, const uint32_t bandDims[2], unsigned levels, uint32_t effects,
                 const uint32_t* ramp, unsigned bytesPerPixel) {
    ASSERTMSG(pageWidth >= bandDims[0], "destWidth >= bandDims.x");
    // A band wider than the page would run each row into the next one, so nothing is written when
    // execution continues past the assertion.
    if (pageWidth < bandDims[0])
        return;
    const uint32_t masked = effects & FNT_EFFECT_MASK;
    FntConvertProc convert = FntConvertFind(bytesPerPixel, masked);
    // The fallback keeps text visible: bold at 4 bytes per pixel, for example, has no entry in the
    // startup table and is drawn plain.
    if (!convert) {
        LogMsgAnsi(LOG_ERROR, "FontConvert(): No converter available for effects 0x%x", masked);
        convert = FntConvertFind(bytesPerPixel, 0);
        ASSERTMSG(convert, "conv");
        if (!convert)
            return;
    }
    for (unsigned l = 0; l < levels; ++l) {
        // Sizes halve per level but stay at least 1. For a 256-wide page and a 64 x 32 band at (0,
        // 32), level 2 has pitch 64 and size 16 x 8, and starts at row 8, which is pixel 512.
        const uint32_t pitch = pageWidth >> l ? pageWidth >> l : 1;
        const uint32_t sizeX = bandDims[0] >> l ? bandDims[0] >> l : 1;
        const uint32_t sizeY = bandDims[1] >> l ? bandDims[1] >> l : 1;
        uint8_t* dest =
            (uint8_t*)pageLevels[l] + (size_t)bytesPerPixel * ((size_t)(bandPos[1] >> l) * pitch + (bandPos[0] >> l));
        convert(dest, pitch, bandLevels[l], sizeX, sizeX, sizeY, ramp);
    }
}

// ImgSample: the alpha of a DXT5 texture at a texture coordinate, for hit tests on
// drawn images: the one texel's 3-bit index is read straight out of its block.
//
// Guarantees: only the 8 bytes of the one alpha block are read, and that block lies
// inside the level for every accepted argument, whatever the level's width (blocks
// are counted per row by the rounded-up width). Bad arguments are reported and
// answered with 255, so a caller that goes on treats the point as opaque.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/Img/Img.h"

unsigned ImgSampleUv(const void* bits, unsigned format, ImgDims dims, const MathVec2& uv) {
    constexpr unsigned kOpaque = 255;
    ASSERT(bits);
    ASSERT(format == GR_FORMAT_DXT5);
    ASSERT(dims.x && dims.y);
    ASSERT(uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1);
    if (!bits || format != GR_FORMAT_DXT5 || !dims.x || !dims.y || !(uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1))
        return kOpaque;

    // Products in single precision, as the renderer forms its coordinates.
    unsigned x = MathFloorToUnsigned(uv.x * (float)(dims.x - 1));
    unsigned y = MathFloorToUnsigned(uv.y * (float)(dims.y - 1));
    if (x >= dims.x || y >= dims.y) // only for sides beyond exact float range
        return kOpaque;

    size_t blocksPerRow = (dims.x + 3) / 4;
    const uint8_t* block = (const uint8_t*)bits + 16 * (x / 4 + (size_t)(y / 4) * blocksPerRow);
    unsigned t = (y % 4) * 4 + x % 4;
    unsigned alpha0 = block[0];
    unsigned alpha1 = block[1];
    const uint8_t* half = t < 8 ? block + 2 : block + 5;
    unsigned bits24 = half[0] | (half[1] << 8) | (half[2] << 16);
    unsigned index = (bits24 >> (3 * (t % 8))) & 7;

    if (index == 0)
        return alpha0;
    if (index == 1)
        return alpha1;
    if (alpha0 > alpha1)
        return ((index - 1) * alpha1 + (8 - index) * alpha0 + 3) / 7;
    if (index == 6)
        return 0;
    if (index == 7)
        return 255;
    return ((index - 1) * alpha1 + (6 - index) * alpha0 + 3) / 5;
}
